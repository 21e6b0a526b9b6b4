// Format table lookups and the per-pixel float decoding and encoding.
#include <cstring>

#include <math/PelkFloat.h>
#include <math/PelkScalar.h>

#include "PelkFormat.h"

namespace Pelk {

	#include <PelkFormatTables.inc>

	// The widths are indexed by format minus FormatBlockBegin, and FormatBlockBack is inclusive,
	// hence the + 1. sizeof counts bytes, so the check stands for a number of entries while each
	// takes one byte. The table of heights is indexed the same way and has to keep the same
	// length.
	static_assert(sizeof(block_format_widths) == FormatBlockBack - FormatBlockBegin + 1);

	// FUNCTION must be a string literal, because it is joined to the rest of the message by
	// literal concatenation. The macro reads a variable called format, so the calling function
	// needs a parameter of that name.
	#define PELK_FORMAT_CHECK(FUNCTION) PELK_ASSERT(format < NumFormats, FUNCTION "(): invalid format")

	uint32_t getFormatFlags(Format format) {
		PELK_FORMAT_CHECK("getFormatFlags");
		return format_flags[format];
	}

	/*
	 */
	const char *getFormatName(Format format) {
		PELK_FORMAT_CHECK("getFormatName");
		return format_names[format];
	}

	static char lower_char(char c) {
		// Only A to Z change, whatever the locale: 'R' is 82, and 82 - 65 + 97 gives 114, 'r'.
		// Other bytes are returned as they are.
		return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
	}

	// whole-string comparison of two ASCII texts ignoring letter case
	static bool equal_lower(const char *a, const char *b) {
		for(; *a && *b; a++, b++) {
			if(lower_char(*a) != lower_char(*b)) return false;
		}
		// The loop ends when either text does, so the two are equal only if both are at their
		// terminator: "ru8" and "ru" differ here.
		return (*a == *b);
	}

	Format findFormatName(const char *name) {
		// Two letters are read below, so shorter names are turned away first.
		if(name == nullptr || name[0] == '\0' || name[1] == '\0') return FormatUnknown;
		char c0 = lower_char(name[0]);
		char c1 = lower_char(name[1]);
		// the leading letters choose the one group that is searched
		uint32_t begin = 0, back = 0;
		// The "bc" test has to come before the single 'b' of the colour group, or block compressed
		// names would be searched for among the colour formats. A name starting with "bg" passes
		// this test by and reaches the colour group.
		if(c0 == 'b' && c1 == 'c') { begin = FormatBCBegin; back = FormatBCBack; }
		else if(c0 == 'a' && c1 == 's') { begin = FormatASTCBegin; back = FormatASTCBack; }
		else if(c0 == 'e') { begin = FormatETCBegin; back = FormatETCBack; }
		else if(c0 == 'd') { begin = FormatDepthBegin; back = FormatDepthBack; }
		else if(c0 == 'r' || c0 == 'b') { begin = FormatColorBegin; back = FormatColorBack; }
		else return FormatUnknown;
		// back is the last format of the group and is included.
		for(uint32_t i = begin; i <= back; i++) {
			if(equal_lower(name, format_names[i])) return (Format)i;
		}
		return FormatUnknown;
	}

	const char *getGLSLFormatName(Format format) {
		PELK_FORMAT_CHECK("getGLSLFormatName");
		const char *name = glsl_format_names[format];
		// Formats without a GLSL name have a null entry in the table; callers get a printable text
		// and never null.
		return (name) ? name : "unknown";
	}

	Format findGLSLFormatName(const char *name) {
		if(name == nullptr || name[0] == '\0') return FormatUnknown;
		// The search ends with FormatRGf11Bf10, so a GLSL name given to a later format would not
		// be found unless this bound moves too. Null entries are skipped, and the first match
		// wins.
		for(uint32_t i = 0; i <= FormatRGf11Bf10; i++) {
			if(glsl_format_names[i] && equal_lower(name, glsl_format_names[i])) return (Format)i;
		}
		return FormatUnknown;
	}

	/*
	 */
	Format toPixelFormat(Format format) { PELK_FORMAT_CHECK("toPixelFormat"); return to_pixel_format[format]; }
	Format toNormFormat(Format format) { PELK_FORMAT_CHECK("toNormFormat"); return to_norm_format[format]; }
	Format toSRGBFormat(Format format) { PELK_FORMAT_CHECK("toSRGBFormat"); return to_srgb_format[format]; }
	Format toSignedFormat(Format format) { PELK_FORMAT_CHECK("toSignedFormat"); return to_signed_format[format]; }
	Format toUnsignedFormat(Format format) { PELK_FORMAT_CHECK("toUnsignedFormat"); return to_unsigned_format[format]; }
	Format toFloatFormat(Format format) { PELK_FORMAT_CHECK("toFloatFormat"); return to_float_format[format]; }
	Format to8BitFormat(Format format) { PELK_FORMAT_CHECK("to8BitFormat"); return to_8bit_format[format]; }
	Format to16BitFormat(Format format) { PELK_FORMAT_CHECK("to16BitFormat"); return to_16bit_format[format]; }
	Format to32BitFormat(Format format) { PELK_FORMAT_CHECK("to32BitFormat"); return to_32bit_format[format]; }

	/*
	 */
	uint32_t getFormatComponents(Format format) {
		PELK_FORMAT_CHECK("getFormatComponents");
		return format_components[format];
	}

	Format toFormatComponents(Format format, uint32_t components) {
		PELK_FORMAT_CHECK("toFormatComponents");
		static const Format base_formats[] = { FormatUnknown, FormatRu8, FormatRGu8, FormatRGBu8, FormatRGBAu8 };
		// Starts from the 8-bit unsigned format with the wanted number of components, then takes
		// on the traits of the given format one by one. A count outside 1 to 4 starts from
		// FormatUnknown and goes through the same tables.
		Format ret = (components >= 1 && components <= 4) ? base_formats[components] : FormatUnknown;
		uint32_t flags = format_flags[format];
		// the order matters: Ru8 -> Rf32 -> Rf16 for half floats
		if(flags & FormatFlagFloat) ret = to_float_format[ret];
		if(flags & FormatFlagSigned) ret = to_signed_format[ret];
		if(flags & FormatFlagUnsigned) ret = to_unsigned_format[ret];
		if(flags & FormatFlag16Bit) ret = to_16bit_format[ret];
		if(flags & FormatFlag32Bit) ret = to_32bit_format[ret];
		if(flags & FormatFlagNorm) ret = to_norm_format[ret];
		if(flags & FormatFlagSRGB) ret = to_srgb_format[ret];
		return ret;
	}

	/*
	 */
	uint32_t getFormatPixelSize(Format format) {
		PELK_FORMAT_CHECK("getFormatPixelSize");
		// format_sizes holds bytes per pixel or bytes per block, depending on the format. The flag
		// tells which, so a block format gives 0 here and a pixel format gives 0 from
		// getFormatBlockSize().
		return (format_flags[format] & FormatFlagBlock) ? 0 : format_sizes[format];
	}

	uint32_t getFormatBlockSize(Format format) {
		PELK_FORMAT_CHECK("getFormatBlockSize");
		return (format_flags[format] & FormatFlagBlock) ? format_sizes[format] : 0;
	}

	uint32_t getFormatBlockWidth(Format format) {
		PELK_FORMAT_CHECK("getFormatBlockWidth");
		// The flag is tested before the subtraction: for a format below FormatBlockBegin the index
		// would fall outside the table. Only formats of the block range may carry the flag.
		return (format_flags[format] & FormatFlagBlock) ? block_format_widths[format - FormatBlockBegin] : 0;
	}

	uint32_t getFormatBlockHeight(Format format) {
		PELK_FORMAT_CHECK("getFormatBlockHeight");
		return (format_flags[format] & FormatFlagBlock) ? block_format_heights[format - FormatBlockBegin] : 0;
	}

	bool isSameFormats(Format format_0, Format format_1) {
		PELK_ASSERT(format_0 < NumFormats && format_1 < NumFormats, "isSameFormats(): invalid format");
		// Compares the format_data entries and not the formats, so two different formats count as
		// the same when these are equal.
		return (format_data[format_0] == format_data[format_1]);
	}

	/*
	 */
	template <class Type> static Type load_value(const uint8_t *src) {
		// Copied bytewise because src may have any alignment; reading through a cast pointer would
		// need an aligned address.
		Type ret;
		memcpy(&ret, src, sizeof(Type));
		return ret;
	}

	template <class Type> static void store_value(uint8_t *dest, Type value) {
		memcpy(dest, &value, sizeof(Type));
	}

	// component step of a class: the stride rounded down to the component size
	static uint32_t get_step(uint32_t stride, uint32_t size) {
		// The mask works because size is a power of two: with size 4, a stride of 6 becomes 4, and
		// a stride of 3 becomes 0 and so falls back to 4. A stride of 0 therefore means tightly
		// packed components.
		uint32_t step = stride & ~(size - 1);
		return (step) ? step : size;
	}

	uint32_t getPixelFormatValue(Format format, float32_t *value, const void *src, uint32_t stride) {
		PELK_FORMAT_CHECK("getPixelFormatValue");
		uint32_t flags = format_flags[format];
		uint32_t num = format_components[format];
		// With no source, or a format that is not a plain pixel one, the caller still gets defined
		// values: zeros for as many components as are returned. value must have room for that
		// many.
		if(src == nullptr || (flags & FormatFlagPixel) == 0) {
			for(uint32_t i = 0; i < num; i++) value[i] = 0.0f;
			return num;
		}
		const uint8_t *s = (const uint8_t*)src;
		bool norm = (flags & FormatFlagNorm);
		bool is_signed = (flags & FormatFlagSigned);
		if(flags & FormatFlag8Bit) {
			uint32_t step = get_step(stride, 1);
			for(uint32_t i = 0; i < num; i++, s += step) {
				if(is_signed) {
					float32_t v = (float32_t)(int8_t)s[0];
					// Maps the full signed range evenly onto -1 to 1: -128 gives (-256 + 1) / 255
					// = -1 and 127 gives (254 + 1) / 255 = 1. Zero therefore decodes to 1/255, not
					// to 0.
					value[i] = (norm) ? fmaf(v, 2.0f / 255.0f, 1.0f / 255.0f) : v;
				} else {
					float32_t v = (float32_t)s[0];
					value[i] = (norm) ? v * (1.0f / 255.0f) : v;
				}
			}
			return num;
		}
		if(flags & FormatFlag16Bit) {
			uint32_t step = get_step(stride, 2);
			for(uint32_t i = 0; i < num; i++, s += step) {
				if(flags & FormatFlagFloat) {
					float16_t h;
					memcpy(&h, s, sizeof(h));
					value[i] = h.get();
				} else if(is_signed) {
					float32_t v = (float32_t)load_value<int16_t>(s);
					// The same mapping for 16 bits: -32768 gives -1 and 32767 gives 1.
					value[i] = (norm) ? fmaf(v, 2.0f / 65535.0f, 1.0f / 65535.0f) : v;
				} else {
					float32_t v = (float32_t)load_value<uint16_t>(s);
					value[i] = (norm) ? v * (1.0f / 65535.0f) : v;
				}
			}
			return num;
		}
		if(flags & FormatFlag32Bit) {
			uint32_t step = get_step(stride, 4);
			for(uint32_t i = 0; i < num; i++, s += step) {
				// The norm flag plays no part at 32 bits. Integers beyond 2^24 lose low bits in a
				// float: 16777217 is read as 16777216.
				if(flags & FormatFlagFloat) value[i] = load_value<float32_t>(s);
				else if(is_signed) value[i] = (float32_t)load_value<int32_t>(s);
				else value[i] = (float32_t)load_value<uint32_t>(s);
			}
			return num;
		}
		// A pixel format with none of the three widths: value is left untouched and 0 tells the
		// caller so.
		return 0;
	}

	uint32_t setPixelFormatValue(Format format, void *dest, const float32_t *value, uint32_t stride) {
		PELK_FORMAT_CHECK("setPixelFormatValue");
		uint32_t flags = format_flags[format];
		// Returns 0 with dest untouched, where getPixelFormatValue() would return the component
		// count and zeros.
		if((flags & FormatFlagPixel) == 0) return 0;
		uint32_t num = format_components[format];
		uint8_t *d = (uint8_t*)dest;
		bool norm = (flags & FormatFlagNorm);
		bool is_signed = (flags & FormatFlagSigned);
		if(flags & FormatFlag8Bit) {
			uint32_t step = get_step(stride, 1);
			for(uint32_t i = 0; i < num; i++, d += step) {
				// The inverse of the decoding: 1 gives 127.5 - 0.5 = 127 and -1 gives -128. Values
				// out of range are held at the limits, so 2 also ends as 127.
				if(is_signed) d[0] = (uint8_t)(int8_t)toIntegerSaturated<int8_t>((norm) ? fmaf(value[i], 127.5f, -0.5f) : value[i]);
				else d[0] = toIntegerSaturated<uint8_t>((norm) ? value[i] * 255.0f : value[i]);
			}
			return num;
		}
		if(flags & FormatFlag16Bit) {
			uint32_t step = get_step(stride, 2);
			for(uint32_t i = 0; i < num; i++, d += step) {
				if(flags & FormatFlagFloat) {
					float16_t h(value[i]);
					memcpy(d, &h, sizeof(h));
				} else if(is_signed) {
					// The 16-bit inverse: 1 gives 32767 and -1 gives -32768.
					store_value<int16_t>(d, toIntegerSaturated<int16_t>((norm) ? fmaf(value[i], 32767.5f, -0.5f) : value[i]));
				} else {
					store_value<uint16_t>(d, toIntegerSaturated<uint16_t>((norm) ? value[i] * 65535.0f : value[i]));
				}
			}
			return num;
		}
		if(flags & FormatFlag32Bit) {
			uint32_t step = get_step(stride, 4);
			for(uint32_t i = 0; i < num; i++, d += step) {
				if(flags & FormatFlagFloat) store_value<float32_t>(d, value[i]);
				else if(is_signed) store_value<int32_t>(d, toIntegerSaturated<int32_t>(value[i]));
				else store_value<uint32_t>(d, toIntegerSaturated<uint32_t>(value[i]));
			}
			return num;
		}
		return 0;
	}

} // namespace Pelk
