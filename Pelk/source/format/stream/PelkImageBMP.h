// Windows bitmaps: 1, 4, 8, 24 and 32 bits, uncompressed, RLE8 and 32-bit
// bit fields, into 8-bit RGB or RGBA images; written uncompressed with 24 or
// 32 bits.
#pragma once

#include <core/PelkArray.h>
#include <foundation/PelkImageStream.h>

namespace Pelk {

	class ImageStreamBMP : public ImageStream {
	public:
		enum : uint32_t {
			FileHeaderSize = 14,
			InfoHeaderSize = 40,
			Magic = 0x4D42,		// "BM"
		};

		struct Header {
			uint32_t bfSize = 0;
			uint32_t bfReserved = 0;
			uint32_t bfOffBits = 0;
			uint32_t biSize = 0;
			int32_t biWidth = 0;
			int32_t biHeight = 0;
			uint16_t biPlanes = 0;
			uint16_t biBitCount = 0;
			uint32_t biCompression = 0;
			uint32_t biSizeImage = 0;
			int32_t biXPelsPerMeter = 0;
			int32_t biYPelsPerMeter = 0;
			uint32_t biClrUsed = 0;
			uint32_t biClrImportant = 0;
			uint32_t biRedMask = 0;
			uint32_t biGreenMask = 0;
			uint32_t biBlueMask = 0;
			uint32_t biAlphaMask = 0;
			bool bcHasColorMapAlpha = false;
			Array<uint8_t> bcColorMap;		// B, G, R, A per entry
		};

		ImageStreamBMP();

		bool info(Stream &stream, Image &image, Image::Flags flags, uint32_t offset, Async *async) override;
		bool load(Stream &stream, Image &image, Image::Flags flags, uint32_t offset, Async *async) override;
		bool save(Stream &stream, const Image &image, Image::Flags flags, uint32_t quality) override;

		/// The byte position of an 8-bit channel mask, index for other masks.
		static uint32_t get_component(uint32_t mask, uint32_t index);

	private:
		static bool create(Stream &stream, Header &header, Image &image, Image::Flags flags);
	};

	extern ImageStreamBMP image_stream_bmp;

} // namespace Pelk
