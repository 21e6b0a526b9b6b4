// Truevision TGA files: colour-mapped, true-colour and grayscale, raw or
// run-length encoded, into 8-bit images; written run-length encoded.
#pragma once

#include <foundation/PelkImageStream.h>

namespace Pelk {

	class ImageStreamTGA : public ImageStream {
	public:
		enum DataType : uint8_t {
			ColorMappedRaw = 1,
			TrueColorRaw = 2,
			GrayscaleRaw = 3,
			ColorMappedRle = 9,
			TrueColorRle = 10,
			GrayscaleRle = 11,
		};

		struct Header {
			uint8_t id_length;
			uint8_t colormap_type;
			uint8_t data_type;
			uint16_t colormap_offset;
			uint16_t colormap_length;
			uint8_t colormap_depth;
			uint16_t origin_x;
			uint16_t origin_y;
			uint16_t width;
			uint16_t height;
			uint8_t pixel_depth;
			uint8_t descriptor;
		};

		ImageStreamTGA();

		bool info(Stream &stream, Image &image, Image::Flags flags, uint32_t offset, Async *async) override;
		bool load(Stream &stream, Image &image, Image::Flags flags, uint32_t offset, Async *async) override;
		bool save(Stream &stream, const Image &image, Image::Flags flags, uint32_t quality) override;

		/// Raw bytes for stride 0, else run-length packets of stride-byte pixels.
		static bool read_data(Stream &stream, uint8_t *data, size_t size, uint32_t stride);
		/// Run-length packets of at most 127 stride-byte pixels.
		static bool write_data(Stream &stream, const uint8_t *data, size_t size, uint32_t stride);

	private:
		static bool create(Stream &stream, Header &header, Image &image, Image::Flags flags);
	};

	extern ImageStreamTGA image_stream_tga;

} // namespace Pelk
