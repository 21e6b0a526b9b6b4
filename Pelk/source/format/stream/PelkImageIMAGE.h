// The library's own image container: every type, format, layer and mipmap
// level the image model holds, each level stored raw or as zlib blocks.
#pragma once

#include <foundation/PelkImageStream.h>

namespace Pelk {

	class ImageStreamIMAGE : public ImageStream {
	public:
		enum : uint32_t {
			Magic = 0x67616d69,		// "imag"
			Version_00 = 20200315,
			Version = Version_00,
		};

		ImageStreamIMAGE();

		bool info(Stream &stream, Image &image, Image::Flags flags, uint32_t offset, Async *async) override;
		bool load(Stream &stream, Image &image, Image::Flags flags, uint32_t offset, Async *async) override;
		/// FlagFast, FlagBest or both deflate the levels; the stream is left at the end of the data.
		bool save(Stream &stream, const Image &image, Image::Flags flags, uint32_t quality) override;

		struct Header {
			uint32_t version = 0;
			uint32_t width = 0;
			uint32_t height = 0;
			uint32_t depth = 0;
			uint32_t layers = 0;
			uint32_t mipmaps = 0;
		};

	private:
		static bool check_version(uint32_t version) { return (version == Version_00); }
		/// Reads the fields up to the mipmap count and creates the image from
		/// level offset on (clamped in place to the last stored level).
		static bool create(Stream &stream, Header &header, Image &image, Image::Flags flags, uint32_t &offset);
	};

	/// The registered format object.
	extern ImageStreamIMAGE image_stream_image;

} // namespace Pelk
