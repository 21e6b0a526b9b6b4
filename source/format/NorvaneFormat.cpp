// Public format functions: each checks the format number where it enters
// and forwards to the implementation table.
#include <core/PelkLog.h>
#include <foundation/PelkFormat.h>

#include <format/NorvaneFormat.h>

namespace Norvane {

	// both enumerations name the same values
	#define PELK_FORMAT(NAME) static_assert((uint32_t)Format ## NAME == (uint32_t)Pelk::Format ## NAME);
	#include <PelkFormatList.inc>
	#undef PELK_FORMAT
	// The list only proves the names it contains. Equal totals also catch a value added to one
	// enumeration and forgotten in the other, which the plain casts below depend on.
	static_assert((uint32_t)NumFormats == (uint32_t)Pelk::NumFormats);

	// Gate for format numbers coming from the application. It does not stop the call: a bad number
	// is logged and replaced by FormatUnknown, so the implementation still runs, but with a value
	// it knows. function is the public name shown in the log.
	static Pelk::Format to_format(Format format, const char *function) {
		// NumFormats is a count and not a format, so it is refused as well: the last accepted
		// number is NumFormats - 1.
		if(format < NumFormats) return (Pelk::Format)format;
		Pelk::Log::printf(Pelk::Log::Error, "%s(): invalid format %u\n", function, (uint32_t)format);
		return Pelk::FormatUnknown;
	}

	// For a bad number the caller gets the name the implementation gives FormatUnknown, after the
	// log message.
	const char *getFormatName(Format format) { return Pelk::getFormatName(to_format(format, "getFormatName")); }
	// The input is a name, so there is no number to check, and the result is cast back directly
	// because both enumerations have the same values.
	Format findFormatName(const char *name) { return (Format)Pelk::findFormatName(name); }
	const char *getGLSLFormatName(Format format) { return Pelk::getGLSLFormatName(to_format(format, "getGLSLFormatName")); }
	Format findGLSLFormatName(const char *name) { return (Format)Pelk::findGLSLFormatName(name); }

	// The tests from here to isASTCFormat share one pattern. For a number out of range, such as
	// NumFormats, the log reads "isColorFormat(): invalid format" with the number, and the answer
	// is the one the implementation gives for FormatUnknown.
	bool isColorFormat(Format format) { return Pelk::isColorFormat(to_format(format, "isColorFormat")); }
	bool isDepthFormat(Format format) { return Pelk::isDepthFormat(to_format(format, "isDepthFormat")); }
	bool isStencilFormat(Format format) { return Pelk::isStencilFormat(to_format(format, "isStencilFormat")); }
	bool isPixelFormat(Format format) { return Pelk::isPixelFormat(to_format(format, "isPixelFormat")); }
	bool isPlainFormat(Format format) { return Pelk::isPlainFormat(to_format(format, "isPlainFormat")); }
	bool isMixedFormat(Format format) { return Pelk::isMixedFormat(to_format(format, "isMixedFormat")); }
	bool isBlockFormat(Format format) { return Pelk::isBlockFormat(to_format(format, "isBlockFormat")); }
	bool isSignedFormat(Format format) { return Pelk::isSignedFormat(to_format(format, "isSignedFormat")); }
	bool isUnsignedFormat(Format format) { return Pelk::isUnsignedFormat(to_format(format, "isUnsignedFormat")); }
	bool isIntegerFormat(Format format) { return Pelk::isIntegerFormat(to_format(format, "isIntegerFormat")); }
	bool isFloatFormat(Format format) { return Pelk::isFloatFormat(to_format(format, "isFloatFormat")); }
	bool isNormFormat(Format format) { return Pelk::isNormFormat(to_format(format, "isNormFormat")); }
	bool isSRGBFormat(Format format) { return Pelk::isSRGBFormat(to_format(format, "isSRGBFormat")); }
	bool is8BitFormat(Format format) { return Pelk::is8BitFormat(to_format(format, "is8BitFormat")); }
	bool is16BitFormat(Format format) { return Pelk::is16BitFormat(to_format(format, "is16BitFormat")); }
	bool is32BitFormat(Format format) { return Pelk::is32BitFormat(to_format(format, "is32BitFormat")); }
	bool is64BitFormat(Format format) { return Pelk::is64BitFormat(to_format(format, "is64BitFormat")); }
	// The text given to to_format repeats the function's name by hand, so a wrapper made by
	// copying a line needs its name changed in all three places, or the log blames the wrong
	// function.
	bool isi8Format(Format format) { return Pelk::isi8Format(to_format(format, "isi8Format")); }
	bool isu8Format(Format format) { return Pelk::isu8Format(to_format(format, "isu8Format")); }
	bool isi16Format(Format format) { return Pelk::isi16Format(to_format(format, "isi16Format")); }
	bool isu16Format(Format format) { return Pelk::isu16Format(to_format(format, "isu16Format")); }
	bool isf16Format(Format format) { return Pelk::isf16Format(to_format(format, "isf16Format")); }
	bool isi32Format(Format format) { return Pelk::isi32Format(to_format(format, "isi32Format")); }
	bool isu32Format(Format format) { return Pelk::isu32Format(to_format(format, "isu32Format")); }
	bool isf32Format(Format format) { return Pelk::isf32Format(to_format(format, "isf32Format")); }
	bool isi64Format(Format format) { return Pelk::isi64Format(to_format(format, "isi64Format")); }
	bool isu64Format(Format format) { return Pelk::isu64Format(to_format(format, "isu64Format")); }
	bool isf64Format(Format format) { return Pelk::isf64Format(to_format(format, "isf64Format")); }
	bool isBC15Format(Format format) { return Pelk::isBC15Format(to_format(format, "isBC15Format")); }
	bool isBC67Format(Format format) { return Pelk::isBC67Format(to_format(format, "isBC67Format")); }
	bool isETC2Format(Format format) { return Pelk::isETC2Format(to_format(format, "isETC2Format")); }
	bool isASTCFormat(Format format) { return Pelk::isASTCFormat(to_format(format, "isASTCFormat")); }

	// The conversions cast in both directions. Only the argument is checked; the result comes from
	// the implementation's own enumeration and is returned as it is.
	Format toPixelFormat(Format format) { return (Format)Pelk::toPixelFormat(to_format(format, "toPixelFormat")); }
	Format toNormFormat(Format format) { return (Format)Pelk::toNormFormat(to_format(format, "toNormFormat")); }
	Format toSRGBFormat(Format format) { return (Format)Pelk::toSRGBFormat(to_format(format, "toSRGBFormat")); }
	Format toSignedFormat(Format format) { return (Format)Pelk::toSignedFormat(to_format(format, "toSignedFormat")); }
	Format toUnsignedFormat(Format format) { return (Format)Pelk::toUnsignedFormat(to_format(format, "toUnsignedFormat")); }
	Format toFloatFormat(Format format) { return (Format)Pelk::toFloatFormat(to_format(format, "toFloatFormat")); }
	Format to8BitFormat(Format format) { return (Format)Pelk::to8BitFormat(to_format(format, "to8BitFormat")); }
	Format to16BitFormat(Format format) { return (Format)Pelk::to16BitFormat(to_format(format, "to16BitFormat")); }
	Format to32BitFormat(Format format) { return (Format)Pelk::to32BitFormat(to_format(format, "to32BitFormat")); }

	// The size queries return bare numbers with no error value of their own, so the log message is
	// the only sign that the answer belongs to FormatUnknown and not to the format asked for.
	uint32_t getFormatComponents(Format format) { return Pelk::getFormatComponents(to_format(format, "getFormatComponents")); }
	uint32_t getFormatPixelSize(Format format) { return Pelk::getFormatPixelSize(to_format(format, "getFormatPixelSize")); }
	uint32_t getFormatBlockSize(Format format) { return Pelk::getFormatBlockSize(to_format(format, "getFormatBlockSize")); }
	uint32_t getFormatBlockWidth(Format format) { return Pelk::getFormatBlockWidth(to_format(format, "getFormatBlockWidth")); }
	uint32_t getFormatBlockHeight(Format format) { return Pelk::getFormatBlockHeight(to_format(format, "getFormatBlockHeight")); }

	// Only format is checked here; components reaches the implementation as given.
	Format toFormatComponents(Format format, uint32_t components) { return (Format)Pelk::toFormatComponents(to_format(format, "toFormatComponents"), components); }

	// The pointers and the stride are forwarded unchecked, and a bad format does not return early:
	// the implementation still receives them, together with FormatUnknown. The destination comes
	// before the source, so value is written and src is read.
	uint32_t getPixelFormatValue(Format format, float *value, const void *src, uint32_t stride) {
		return Pelk::getPixelFormatValue(to_format(format, "getPixelFormatValue"), value, src, stride);
	}
	// The reverse direction with the same order of arguments: dest is written from value. The
	// implementation's return value is passed back unchanged in both functions.
	uint32_t setPixelFormatValue(Format format, void *dest, const float *value, uint32_t stride) {
		return Pelk::setPixelFormatValue(to_format(format, "setPixelFormatValue"), dest, value, stride);
	}

} // namespace Norvane
