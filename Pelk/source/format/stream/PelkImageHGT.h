// Elevation tiles: headerless square grids (or the 4800 x 6000 tile) of
// big-endian signed 16-bit heights. Load only.
#pragma once

#include <foundation/PelkImageStream.h>

namespace Pelk {

	class ImageStreamHGT : public ImageStream {
	public:
		ImageStreamHGT();

		bool info(Stream &stream, Image &image, Image::Flags flags, uint32_t offset, Async *async) override;
		bool load(Stream &stream, Image &image, Image::Flags flags, uint32_t offset, Async *async) override;

	private:
		static bool create(Stream &stream, Image &image, Image::Flags flags);
	};

	extern ImageStreamHGT image_stream_hgt;

} // namespace Pelk
