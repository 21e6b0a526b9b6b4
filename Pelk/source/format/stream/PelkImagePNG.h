// PNG files through libpng: 8-bit and 16-bit gray, gray-alpha, RGB and RGBA;
// palettes, transparency chunks and low bit depths are expanded on load.
#pragma once

#include <foundation/PelkImageStream.h>

namespace Pelk {

	class ImageStreamPNG : public ImageStream {
	public:
		enum : uint32_t {
			Magic = 0x474e5089,		// 0x89 "PNG"
		};

		ImageStreamPNG();

		bool info(Stream &stream, Image &image, Image::Flags flags, uint32_t offset, Async *async) override;
		bool load(Stream &stream, Image &image, Image::Flags flags, uint32_t offset, Async *async) override;
		/// Mipmap 0 of a 2D image with one layer; no metadata chunks.
		bool save(Stream &stream, const Image &image, Image::Flags flags, uint32_t quality) override;
	};

	/// The registered format object.
	extern ImageStreamPNG image_stream_png;

} // namespace Pelk
