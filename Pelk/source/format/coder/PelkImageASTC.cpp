// ASTC coder: the formats it accepts and the drivers that walk an image block
// by block. Decoding runs on the calling thread; encoding is one task per
// worker taking spans of a few blocks of a row in turn (FlagFast LDR: whole
// rows; a pool of one: the calling thread). HDR endpoint modes are used when the source has half floats,
// whatever the target variant; sRGB blocks are coded like linear ones.

#include <core/PelkAsync.h>
#include <core/PelkLog.h>

#include "PelkImageASTC.h"
#include "PelkImageBlockRows.h"

namespace Pelk {

	namespace {

		// blocks per span of a row handed out at a time (not FlagFast LDR)
		constexpr uint32_t SpanBlocks = 4;

		// the pixel format of decoded blocks
		Format get_decode_target(Format src, Format requested) {
			if(!isASTCFormat(src)) return FormatUnknown;
			if(isSRGBFormat(src)) {
				if(requested == FormatRGBu8ns || requested == FormatRGBAu8ns) return requested;
				return FormatRGBAu8ns;
			}
			switch(requested) {
				case FormatRu8n: case FormatRGu8n: case FormatRGBu8n: case FormatRGBAu8n:
				case FormatRf16: case FormatRGf16: case FormatRGBf16: case FormatRGBAf16:
					return requested;
				default: return FormatRGBAf16;
			}
		}

		// the block format of pixels
		Format get_encode_target(Format src, Format requested) {
			Format ret = FormatUnknown;
			switch(src) {
				case FormatRu8n: case FormatRGu8n: case FormatRGBu8n: case FormatRGBAu8n: ret = FormatASTC44RGBAu8n; break;
				case FormatRGBu8ns: case FormatRGBAu8ns: ret = FormatASTC44RGBAu8ns; break;
				case FormatRf16: case FormatRGf16: case FormatRGBf16: case FormatRGBAf16: ret = FormatASTC44RGBAf16; break;
				default: return FormatUnknown;
			}
			if(isASTCFormat(requested) && isSRGBFormat(requested) == isSRGBFormat(ret)) return requested;
			return ret;
		}

		const char *get_name(Format format) {
			return (isValidFormat(format)) ? getFormatName(format) : "Unknown";
		}

	} // namespace

	/*
	 */
	ImageCoderASTC::ImageCoderASTC() : ImageCoder(FlagDecodeEncode, {
		FormatASTC44RGBAu8n, FormatASTC44RGBAu8ns, FormatASTC44RGBAf16,
		FormatASTC54RGBAu8n, FormatASTC54RGBAu8ns, FormatASTC54RGBAf16,
		FormatASTC55RGBAu8n, FormatASTC55RGBAu8ns, FormatASTC55RGBAf16,
		FormatASTC65RGBAu8n, FormatASTC65RGBAu8ns, FormatASTC65RGBAf16,
		FormatASTC66RGBAu8n, FormatASTC66RGBAu8ns, FormatASTC66RGBAf16,
		FormatASTC85RGBAu8n, FormatASTC85RGBAu8ns, FormatASTC85RGBAf16,
		FormatASTC86RGBAu8n, FormatASTC86RGBAu8ns, FormatASTC86RGBAf16,
		FormatASTC88RGBAu8n, FormatASTC88RGBAu8ns, FormatASTC88RGBAf16,
	}) {

	}

	ImageCoderASTC::~ImageCoderASTC() {

	}

	/*
	 */
	Image ImageCoderASTC::decode(Format format, const Image &src, Image::Flags, Async *) {
		PELK_ASSERT(src.isAllocated(), "ImageCoderASTC::decode(): image is not allocated");
		Image ret;
		Format target = get_decode_target(src.getFormat(), format);
		if(target == FormatUnknown) {
			Log::printf(Log::Error, "ImageCoderASTC::decode(): can't decode %s\n", src.getDescription().get());
			return ret;
		}
		if(format != FormatUnknown && format != target) Log::printf(Log::Warning, "ImageCoderASTC::decode(): decode to %s instead of %s\n", getFormatName(target), get_name(format));
		if(!ImageBlockRows::create_result(ret, target, src)) return Image();
		uint32_t block_width = getFormatBlockWidth(src.getFormat()), block_height = getFormatBlockHeight(src.getFormat());
		bool hdr = isf16Format(target);
		uint32_t components = getFormatComponents(target), pixel_size = getFormatPixelSize(target);
		ImageBlockRows::for_block_rows(const_cast<Image&>(src), ret, [&](uint8_t *pixels, size_t stride, const uint8_t *block, uint32_t width, uint32_t height) {
			for(uint32_t x = 0; x < width; x += block_width, block += 16) {
				decode_color(pixels + (size_t)pixel_size * x, Pelk::min(block_width, width - x), height, stride, components, block_width, block_height, hdr, block);
			}
		}, block_height);
		return ret;
	}

	Image ImageCoderASTC::encode(Format format, const Image &src, Image::Flags flags, Async *async) {
		PELK_ASSERT(src.isAllocated(), "ImageCoderASTC::encode(): image is not allocated");
		Image ret;
		Format target = get_encode_target(src.getFormat(), format);
		if(target == FormatUnknown) {
			Log::printf(Log::Error, "ImageCoderASTC::encode(): can't encode %s to %s\n", src.getDescription().get(), get_name(format));
			return ret;
		}
		if(format != FormatUnknown && format != target) Log::printf(Log::Warning, "ImageCoderASTC::encode(): encode to %s instead of %s\n", getFormatName(target), get_name(format));

		// a pool for this call when the caller gives none
		Async pool;
		async = ImageBlockRows::get_pool(async, pool, "ImageCoderASTC::encode()");
		if(async == nullptr) return ret;
		if(!ImageBlockRows::create_result(ret, target, src)) return Image();
		uint32_t block_width = getFormatBlockWidth(target), block_height = getFormatBlockHeight(target);
		bool hdr = isf16Format(src.getFormat());
		uint32_t components = getFormatComponents(src.getFormat()), pixel_size = getFormatPixelSize(src.getFormat());
		Image::Flags coder_flags = (Image::Flags)(flags & (Image::FlagFast | Image::FlagBest));
		auto encode_row = [&](const uint8_t *row, size_t stride, uint8_t *block, uint32_t width, uint32_t height) {
			for(uint32_t x = 0; x < width; x += block_width, block += 16) {
				encode_color(block, Pelk::min(block_width, width - x), height, stride, components, block_width, block_height, hdr, coder_flags, row + (size_t)pixel_size * x);
			}
		};
		// FlagFast LDR rows are short work, the others go out in spans of a few blocks; a pool
		// of one worker leaves them to the caller
		bool fast = (hdr == false && (coder_flags & Image::FlagFast));
		ImageBlockRows::run_short_rows(ret, src, *async, encode_row, block_height, (fast) ? 0 : SpanBlocks, block_width);
		return ret;
	}

} // namespace Pelk
