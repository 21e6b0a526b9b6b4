// Pixel, block and depth formats of images, textures, buffers and vertex
// attributes, with their properties. A format number outside the enumeration
// is taken as FormatUnknown (with an Error line).
#pragma once

#include <core/NorvaneBase.h>

namespace Norvane {

	// Numbers every texel layout the library names and declares the free functions that answer
	// questions about one. Callers pass a plain Format value: the predicates sort it into
	// families, the to... functions map it to a related Format, and the size functions give what
	// is needed to lay out memory. Image builds on them by forwarding its own format queries here.
	// Only the two value functions at the end touch pixel data.
	enum Format : uint32_t {
		FormatUnknown,
		// Values follow declaration order from 1, so FormatRi8 is 1 and FormatRu8 is 2. Inserting
		// or moving an entry renumbers all those after it, which breaks numbers already stored and
		// tables indexed by Format.
		FormatRi8,
		FormatRu8,
		FormatRi8n,
		FormatRu8n,
		FormatRGi8,
		FormatRGu8,
		FormatRGi8n,
		FormatRGu8n,
		FormatRGBi8,
		FormatRGBu8,
		FormatRGBi8n,
		FormatRGBu8n,
		// Among the uncompressed formats, u8ns variants exist only for RGB, RGBA and BGRA; the R
		// and RG groups have none.
		FormatRGBu8ns,
		FormatRGBAi8,
		FormatRGBAu8,
		FormatRGBAi8n,
		FormatRGBAu8n,
		FormatRGBAu8ns,
		FormatBGRAu8n,
		FormatBGRAu8ns,
		FormatRi16,
		FormatRu16,
		FormatRi16n,
		FormatRu16n,
		FormatRf16,
		FormatRGi16,
		FormatRGu16,
		FormatRGi16n,
		FormatRGu16n,
		FormatRGf16,
		FormatRGBi16,
		FormatRGBu16,
		FormatRGBi16n,
		FormatRGBu16n,
		FormatRGBf16,
		FormatRGBAi16,
		FormatRGBAu16,
		FormatRGBAi16n,
		FormatRGBAu16n,
		FormatRGBAf16,
		// The 32-bit and 64-bit groups have no normalised variants, unlike the 8-bit and 16-bit
		// ones.
		FormatRi32,
		FormatRu32,
		FormatRf32,
		FormatRGi32,
		FormatRGu32,
		FormatRGf32,
		FormatRGBi32,
		FormatRGBu32,
		FormatRGBf32,
		FormatRGBAi32,
		FormatRGBAu32,
		FormatRGBAf32,
		FormatRi64,
		FormatRu64,
		FormatRf64,
		FormatRGi64,
		FormatRGu64,
		FormatRGf64,
		FormatRGBi64,
		FormatRGBu64,
		FormatRGBf64,
		FormatRGBAi64,
		FormatRGBAu64,
		FormatRGBAf64,
		// From here to FormatRGBf21 components are bit fields sharing a word: 5+5+5+1 fills 16
		// bits, 11+11+10 fills 32.
		FormatRGBAu4n,
		FormatRGBu5Au1n,
		FormatRu5Gu6Bu5n,
		FormatRGBu10Au2,
		FormatRGBu10Au2n,
		FormatRGf11Bf10,
		FormatRGBf21,
		// Block-compressed formats start here. Sizes count whole blocks: BC1 stores 4x4 texels in
		// 8 bytes, so 256x128 takes 64 * 32 * 8 = 16384 bytes, and a width of 5 still needs two
		// blocks.
		FormatBC1RGBu8n,
		FormatBC1RGBu8ns,
		FormatBC1RGBAu8n,
		FormatBC1RGBAu8ns,
		FormatBC2RGBAu8n,
		FormatBC2RGBAu8ns,
		FormatBC3RGBAu8n,
		FormatBC3RGBAu8ns,
		FormatBC4Ri8n,
		FormatBC4Ru8n,
		FormatBC5RGi8n,
		FormatBC5RGu8n,
		// The last letter tells signed from unsigned half floats here, unlike the s of u8ns.
		FormatBC6RGBf16s,
		FormatBC6RGBf16u,
		FormatBC7RGBAu8n,
		FormatBC7RGBAu8ns,
		FormatEACRi8n,
		FormatEACRu8n,
		FormatEACRGi8n,
		FormatEACRGu8n,
		FormatETC2RGBu8n,
		FormatETC2RGBu8ns,
		FormatETC2RGBAu8n,
		FormatETC2RGBAu8ns,
		FormatETC2RGBu8Au1n,
		FormatETC2RGBu8Au1ns,
		// The two digits are block width and height. Each block takes 16 bytes whatever its
		// footprint, so 4x4 costs 8 bits per texel and 8x8 only 2.
		FormatASTC44RGBAu8n,
		FormatASTC44RGBAu8ns,
		FormatASTC44RGBAf16,
		FormatASTC54RGBAu8n,
		FormatASTC54RGBAu8ns,
		FormatASTC54RGBAf16,
		FormatASTC55RGBAu8n,
		FormatASTC55RGBAu8ns,
		FormatASTC55RGBAf16,
		FormatASTC65RGBAu8n,
		FormatASTC65RGBAu8ns,
		FormatASTC65RGBAf16,
		FormatASTC66RGBAu8n,
		FormatASTC66RGBAu8ns,
		FormatASTC66RGBAf16,
		FormatASTC85RGBAu8n,
		FormatASTC85RGBAu8ns,
		FormatASTC85RGBAf16,
		FormatASTC86RGBAu8n,
		FormatASTC86RGBAu8ns,
		FormatASTC86RGBAf16,
		FormatASTC88RGBAu8n,
		FormatASTC88RGBAu8ns,
		FormatASTC88RGBAf16,
		FormatDu16,
		FormatDu16Su8,
		FormatDu24,
		FormatDu24Su8,
		FormatDf32,
		FormatDf32Su8,
		// Equals 128, the count including FormatUnknown; it must stay last to serve as a bound.
		NumFormats,
	};

	NORVANE_API const char *getFormatName(Format format);
	NORVANE_API Format findFormatName(const char *name);
	NORVANE_API const char *getGLSLFormatName(Format format);
	NORVANE_API Format findGLSLFormatName(const char *name);

	// Image wraps each predicate down to isASTCFormat through a macro that reuses the name, so
	// renaming one here breaks that list.
	NORVANE_API bool isColorFormat(Format format);
	NORVANE_API bool isDepthFormat(Format format);
	NORVANE_API bool isStencilFormat(Format format);
	NORVANE_API bool isPixelFormat(Format format);
	NORVANE_API bool isPlainFormat(Format format);
	NORVANE_API bool isMixedFormat(Format format);
	NORVANE_API bool isBlockFormat(Format format);
	NORVANE_API bool isSignedFormat(Format format);
	NORVANE_API bool isUnsignedFormat(Format format);
	NORVANE_API bool isIntegerFormat(Format format);
	NORVANE_API bool isFloatFormat(Format format);
	NORVANE_API bool isNormFormat(Format format);
	NORVANE_API bool isSRGBFormat(Format format);
	NORVANE_API bool is8BitFormat(Format format);
	NORVANE_API bool is16BitFormat(Format format);
	NORVANE_API bool is32BitFormat(Format format);
	NORVANE_API bool is64BitFormat(Format format);
	NORVANE_API bool isi8Format(Format format);
	NORVANE_API bool isu8Format(Format format);
	NORVANE_API bool isi16Format(Format format);
	NORVANE_API bool isu16Format(Format format);
	NORVANE_API bool isf16Format(Format format);
	NORVANE_API bool isi32Format(Format format);
	NORVANE_API bool isu32Format(Format format);
	NORVANE_API bool isf32Format(Format format);
	NORVANE_API bool isi64Format(Format format);
	NORVANE_API bool isu64Format(Format format);
	NORVANE_API bool isf64Format(Format format);
	NORVANE_API bool isBC15Format(Format format);
	NORVANE_API bool isBC67Format(Format format);
	NORVANE_API bool isETC2Format(Format format);
	NORVANE_API bool isASTCFormat(Format format);

	// These conversions change only the Format value; Image::toFormat() is what yields converted
	// texels.
	NORVANE_API Format toPixelFormat(Format format);
	NORVANE_API Format toNormFormat(Format format);
	NORVANE_API Format toSRGBFormat(Format format);
	NORVANE_API Format toSignedFormat(Format format);
	NORVANE_API Format toUnsignedFormat(Format format);
	NORVANE_API Format toFloatFormat(Format format);
	NORVANE_API Format to8BitFormat(Format format);
	NORVANE_API Format to16BitFormat(Format format);
	NORVANE_API Format to32BitFormat(Format format);

	NORVANE_API uint32_t getFormatComponents(Format format);
	NORVANE_API Format toFormatComponents(Format format, uint32_t components);
	NORVANE_API uint32_t getFormatPixelSize(Format format);
	// Compressed layouts need this rather than a per-pixel size, since a texel may take less than
	// a byte.
	NORVANE_API uint32_t getFormatBlockSize(Format format);
	NORVANE_API uint32_t getFormatBlockWidth(Format format);
	// Asked apart from the width because blocks need not be square: ASTC85 is 8 wide and 5 high.
	NORVANE_API uint32_t getFormatBlockHeight(Format format);

	/// Decodes one pixel into floats; stride is the byte distance between
	/// components (0: packed). Returns the component count, 0 when unsupported.
	NORVANE_API uint32_t getPixelFormatValue(Format format, float *value, const void *src, uint32_t stride);
	/// Encodes one pixel from floats (truncating); returns the count written.
	NORVANE_API uint32_t setPixelFormatValue(Format format, void *dest, const float *value, uint32_t stride);

} // namespace Norvane
