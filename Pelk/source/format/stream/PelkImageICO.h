// Icon and cursor files: the largest entry's embedded bitmap or PNG is
// loaded by the BMP or PNG stream; written as one entry holding a PNG.
#pragma once

#include <foundation/PelkImageStream.h>

namespace Pelk {

	class ImageStreamICO : public ImageStream {
	public:
		enum : uint32_t {
			MagicIcon = 0x00010000,
			MagicCursor = 0x00020000,
			IcoHeaderSize = 16,
			BmpHeaderSize = 14,
			BmpMagic = 0x4D42,
			PngMagic = 0x474E5089,
		};

		struct Header {
			uint32_t bWidth = 0;		// 0 on disk means 256
			uint32_t bHeight = 0;
			uint8_t bColorCount = 0;
			uint8_t bReserved = 0;
			uint16_t wPlanes = 0;
			uint16_t wBitCount = 0;
			uint32_t dwBytesInRes = 0;
			uint32_t dwImageOffset = 0;
		};

		ImageStreamICO();

		/// The chosen entry's size in FormatRGBAu8n, whatever the entry holds.
		bool info(Stream &stream, Image &image, Image::Flags flags, uint32_t offset, Async *async) override;
		bool load(Stream &stream, Image &image, Image::Flags flags, uint32_t offset, Async *async) override;
		bool save(Stream &stream, const Image &image, Image::Flags flags, uint32_t quality) override;

	private:
		static bool create(Stream &stream, Header &header, Image &image, Image::Flags flags, uint32_t &directory);
	};

	extern ImageStreamICO image_stream_ico;

} // namespace Pelk
