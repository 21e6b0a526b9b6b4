// KTX 1.1 files, little-endian: 2D, 3D, cube and array images with mipmaps in
// every format that has an OpenGL internal format. Block data is carried
// unchanged; uncompressed rows are padded to 4 bytes as the format defines.
#pragma once

#include <foundation/PelkImageStream.h>

namespace Pelk {

	class ImageStreamKTX : public ImageStream {
	public:
		enum : uint32_t {
			Magic = 0x58544BAB,		// 0xAB "KTX"
			Magic1 = 0xBB313120,
			Magic2 = 0x0A1A0A0D,
			KTX_ENDIANNESS = 0x04030201,
		};

		struct Header {
			uint32_t gl_type;
			uint32_t gl_size;
			uint32_t gl_format;
			uint32_t gl_internal_format;
			uint32_t gl_base_internal_format;
			uint32_t pixel_width;
			uint32_t pixel_height;
			uint32_t pixel_depth;
			uint32_t num_layers;
			uint32_t num_faces;
			uint32_t num_mipmaps;
			uint32_t key_values_size;
		};
		static_assert(sizeof(Header) == 48);

		ImageStreamKTX();

		bool info(Stream &stream, Image &image, Image::Flags flags, uint32_t offset, Async *async) override;
		bool load(Stream &stream, Image &image, Image::Flags flags, uint32_t offset, Async *async) override;
		bool save(Stream &stream, const Image &image, Image::Flags flags, uint32_t quality) override;

		/// OpenGL internal format, format and type of each format, 0 where there is none.
		static const uint16_t (&gl_internal_formats)[NumFormats];
		static const uint16_t (&gl_formats)[NumFormats];
		static const uint16_t (&gl_types)[NumFormats];

	private:
		static bool create(Stream &stream, Header &header, Image &image, Image::Flags flags, uint32_t offset);
	};

	extern ImageStreamKTX image_stream_ktx;

} // namespace Pelk
