// Pixel, block and depth formats: the enumeration and the constant table that
// answers every question about a format by one lookup. The table is generated
// at build time from PelkFormat.tsv.
#pragma once

#include <math/PelkScalar.h>

namespace Pelk {

	// Values count up from 0 in the order of the included list, so moving an entry renumbers the
	// formats after it. The names behind NumFormats add no formats; they are second names for
	// entries of the list and mark ranges of it.
	enum Format : uint32_t {
		// Each list entry is pasted into an enumerator, so PELK_FORMAT(RGBAu8n) becomes
		// FormatRGBAu8n followed by a comma. The macro is undefined right after the include, which
		// lets the name be defined again for another expansion.
		#define PELK_FORMAT(NAME) Format ## NAME,
		#include <PelkFormatList.inc>
		#undef PELK_FORMAT
		// Stands directly behind the list and so takes the number of entries; isValidFormat()
		// relies on it as the first value that is not a format.
		NumFormats,
		// Begin and Back are both inclusive, so a range test needs >= and <=. The ranges overlap
		// on purpose: the block range starts where BC starts and ends where ASTC ends.
		FormatColorBegin = FormatRi8,
		FormatColorBack = FormatRGBAf64,
		FormatMixedBegin = FormatRGBAu4n,
		FormatMixedBack = FormatRGBf21,
		FormatBCBegin = FormatBC1RGBu8n,
		FormatBCBack = FormatBC7RGBAu8ns,
		FormatETCBegin = FormatEACRi8n,
		FormatETCBack = FormatETC2RGBu8Au1ns,
		FormatASTCBegin = FormatASTC44RGBAu8n,
		FormatASTCBack = FormatASTC88RGBAf16,
		FormatBlockBegin = FormatBC1RGBu8n,
		FormatBlockBack = FormatASTC88RGBAf16,
		FormatDepthBegin = FormatDu16,
		FormatDepthBack = FormatDf32Su8,
	};
	// Pins a few positions of the included list, so adding or removing an entry stops the build
	// until these numbers are looked at again. Two entries swapped between the pinned positions
	// still pass.
	static_assert(NumFormats == 128 && FormatRGBAu8n == 17 && FormatBlockBegin == 72 && FormatDepthBegin == 122);

	/// Property bits of a format.
	enum FormatFlags : uint32_t {
		// Every property has its own bit, so properties combine with | into one mask; 16 bit
		// float, for example, is 0x1000 | 0x0100 = 0x1100.
		FormatFlagColor = 0x0001,
		FormatFlagDepth = 0x0002,
		FormatFlagStencil = 0x0004,
		FormatFlagPixel = 0x0008,
		FormatFlagMixed = 0x0010,
		FormatFlagBlock = 0x0020,
		FormatFlagSigned = 0x0040,
		FormatFlagUnsigned = 0x0080,
		FormatFlagFloat = 0x0100,
		FormatFlagNorm = 0x0200,
		FormatFlagSRGB = 0x0400,
		FormatFlag8Bit = 0x0800,
		FormatFlag16Bit = 0x1000,
		FormatFlag24Bit = 0x2000,
		FormatFlag32Bit = 0x4000,
		FormatFlag64Bit = 0x8000,
	};

	/// Property bits of the format; the format must be below NumFormats.
	uint32_t getFormatFlags(Format format);

	/// Whether a number from a file or a caller names a format.
	inline bool isValidFormat(uint32_t format) { return (format < NumFormats); }

	const char *getFormatName(Format format);
	Format findFormatName(const char *name);
	const char *getGLSLFormatName(Format format);
	Format findGLSLFormatName(const char *name);

	// True when at least one bit of the mask is set, while is_format_flags() below wants all of
	// them. With the mask Signed | Unsigned = 0x00c0, a format that has only 0x0080 passes here
	// and fails there. Both need a format below NumFormats, as getFormatFlags() does.
	inline bool is_format_flag(Format format, uint32_t flag) { return ((getFormatFlags(format) & flag) != 0); }
	inline bool is_format_flags(Format format, uint32_t flags) { return ((getFormatFlags(format) & flags) == flags); }

	inline bool isColorFormat(Format format) { return is_format_flag(format, FormatFlagColor); }
	inline bool isDepthFormat(Format format) { return is_format_flag(format, FormatFlagDepth); }
	inline bool isStencilFormat(Format format) { return is_format_flag(format, FormatFlagStencil); }
	inline bool isPixelFormat(Format format) { return is_format_flag(format, FormatFlagPixel); }
	// Masks out the three storage bits, 0x0008 | 0x0010 | 0x0020 = 0x0038, and accepts only
	// 0x0008. A format with the pixel bit and the mixed bit gives 0x0018 and is refused, although
	// isPixelFormat() accepts it.
	inline bool isPlainFormat(Format format) { return ((getFormatFlags(format) & (FormatFlagPixel | FormatFlagMixed | FormatFlagBlock)) == FormatFlagPixel); }
	inline bool isMixedFormat(Format format) { return is_format_flag(format, FormatFlagMixed); }
	inline bool isBlockFormat(Format format) { return is_format_flag(format, FormatFlagBlock); }
	inline bool isSignedFormat(Format format) { return is_format_flag(format, FormatFlagSigned); }
	inline bool isUnsignedFormat(Format format) { return is_format_flag(format, FormatFlagUnsigned); }
	// Either sign bit is enough. The norm bit is not looked at, so a normalized format that
	// carries a sign bit counts as well.
	inline bool isIntegerFormat(Format format) { return is_format_flag(format, FormatFlagSigned | FormatFlagUnsigned); }
	inline bool isFloatFormat(Format format) { return is_format_flag(format, FormatFlagFloat); }
	inline bool isNormFormat(Format format) { return is_format_flag(format, FormatFlagNorm); }
	inline bool isSRGBFormat(Format format) { return is_format_flag(format, FormatFlagSRGB); }
	inline bool is8BitFormat(Format format) { return is_format_flag(format, FormatFlag8Bit); }
	inline bool is16BitFormat(Format format) { return is_format_flag(format, FormatFlag16Bit); }
	inline bool is32BitFormat(Format format) { return is_format_flag(format, FormatFlag32Bit); }
	inline bool is64BitFormat(Format format) { return is_format_flag(format, FormatFlag64Bit); }

	// The tests from here to isf64Format() need the width bit and the number type bit together,
	// hence is_format_flags(); with is_format_flag() any 8 bit format would pass this one. Norm
	// and sRGB bits do not change the answer.
	inline bool isi8Format(Format format) { return is_format_flags(format, FormatFlag8Bit | FormatFlagSigned); }
	inline bool isu8Format(Format format) { return is_format_flags(format, FormatFlag8Bit | FormatFlagUnsigned); }
	inline bool isi16Format(Format format) { return is_format_flags(format, FormatFlag16Bit | FormatFlagSigned); }
	inline bool isu16Format(Format format) { return is_format_flags(format, FormatFlag16Bit | FormatFlagUnsigned); }
	inline bool isf16Format(Format format) { return is_format_flags(format, FormatFlag16Bit | FormatFlagFloat); }
	inline bool isi32Format(Format format) { return is_format_flags(format, FormatFlag32Bit | FormatFlagSigned); }
	inline bool isu32Format(Format format) { return is_format_flags(format, FormatFlag32Bit | FormatFlagUnsigned); }
	inline bool isf32Format(Format format) { return is_format_flags(format, FormatFlag32Bit | FormatFlagFloat); }
	inline bool isi64Format(Format format) { return is_format_flags(format, FormatFlag64Bit | FormatFlagSigned); }
	inline bool isu64Format(Format format) { return is_format_flags(format, FormatFlag64Bit | FormatFlagUnsigned); }
	inline bool isf64Format(Format format) { return is_format_flags(format, FormatFlag64Bit | FormatFlagFloat); }

	// These four tests compare enumeration values instead of reading flags, so they depend on the
	// order of the list: a format added to a family has to stand between its first and last entry.
	// No lookup is made, so a number beyond the formats just gives false.
	inline bool isBC15Format(Format format) { return (format >= FormatBC1RGBu8n && format <= FormatBC5RGu8n); }
	inline bool isBC67Format(Format format) { return (format >= FormatBC6RGBf16s && format <= FormatBC7RGBAu8ns); }
	inline bool isETC2Format(Format format) { return (format >= FormatETCBegin && format <= FormatETCBack); }
	inline bool isASTCFormat(Format format) { return (format >= FormatASTCBegin && format <= FormatASTCBack); }

	Format toPixelFormat(Format format);
	Format toNormFormat(Format format);
	Format toSRGBFormat(Format format);
	Format toSignedFormat(Format format);
	Format toUnsignedFormat(Format format);
	Format toFloatFormat(Format format);
	Format to8BitFormat(Format format);
	Format to16BitFormat(Format format);
	Format to32BitFormat(Format format);

	uint32_t getFormatComponents(Format format);
	Format toFormatComponents(Format format, uint32_t components);

	/// Bytes per pixel; 0 for block formats.
	uint32_t getFormatPixelSize(Format format);
	/// Bytes per block of a block format; 0 otherwise.
	uint32_t getFormatBlockSize(Format format);
	// row_bytes() and row_count() in PelkImage.cpp divide by the block width and height, and ask
	// for them only after isBlockFormat() has said yes.
	uint32_t getFormatBlockWidth(Format format);
	uint32_t getFormatBlockHeight(Format format);

	/// Whether both formats store their bits in the same layout.
	bool isSameFormats(Format format_0, Format format_1);

	/// Decodes one pixel into floats; stride is the byte distance between
	/// components (0: packed). Returns the component count, 0 when unsupported.
	uint32_t getPixelFormatValue(Format format, float32_t *value, const void *src, uint32_t stride);
	/// Encodes one pixel from floats (truncating); returns the count written.
	uint32_t setPixelFormatValue(Format format, void *dest, const float32_t *value, uint32_t stride);

} // namespace Pelk
