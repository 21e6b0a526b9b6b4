// Plain ASTC files: a 16-byte header and the 16-byte blocks of one 2D image
// or of the slices of a 3D image, carried unchanged.
#pragma once

#include <foundation/PelkImageStream.h>

namespace Pelk {

	class ImageStreamARM : public ImageStream {
	public:
		enum : uint32_t {
			Magic = 0x5CA1AB13,
		};

		struct Header {
			uint32_t block_width;
			uint32_t block_height;
			uint32_t block_depth;
			uint32_t width;
			uint32_t height;
			uint32_t depth;
		};

		ImageStreamARM();

		bool info(Stream &stream, Image &image, Image::Flags flags, uint32_t offset, Async *async) override;
		bool load(Stream &stream, Image &image, Image::Flags flags, uint32_t offset, Async *async) override;
		/// All levels one after the other; the file has no field for them.
		bool save(Stream &stream, const Image &image, Image::Flags flags, uint32_t quality) override;

		static uint32_t readu24(Stream &stream, bool &status);
		static bool writeu24(Stream &stream, uint32_t value);

	private:
		static bool create(Stream &stream, Header &header, Image &image, Image::Flags flags);
	};

	extern ImageStreamARM image_stream_arm;

} // namespace Pelk
