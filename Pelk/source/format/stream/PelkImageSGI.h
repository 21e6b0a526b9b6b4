// Silicon Graphics image files: raw or run-length encoded, 1 or 2 bytes per
// channel, 1 to 4 channels; written raw.
#pragma once

#include <foundation/PelkImageStream.h>

namespace Pelk {

	// Declares the SGI reader and writer, whose info() and load() both go through the private
	// create(), so they accept the same headers.
	class ImageStreamSGI : public ImageStream {
	public:
		enum : uint32_t {
			Magic = 474,
			// Pixel data or the row tables start this many bytes after the start of the image,
			// well beyond the fields of Header.
			HeaderSize = 512,
			StorageRaw = 0,
			StorageRle = 1,
		};

		struct Header {
			uint16_t magic;
			uint8_t storage;
			uint8_t bytes_per_channel;
			uint16_t dimension;
			uint16_t size_x;
			uint16_t size_y;
			uint16_t size_z;
			uint32_t min_value;
			uint32_t max_value;
			uint32_t padding;
			char name[80];
			uint32_t colormap;
		};

		ImageStreamSGI();

		bool info(Stream &stream, Image &image, Image::Flags flags, uint32_t offset, Async *async) override;
		bool load(Stream &stream, Image &image, Image::Flags flags, uint32_t offset, Async *async) override;
		bool save(Stream &stream, const Image &image, Image::Flags flags, uint32_t quality) override;

	private:
		static bool create(Stream &stream, Header &header, Image &image, Image::Flags flags);
	};

	extern ImageStreamSGI image_stream_sgi;

} // namespace Pelk
