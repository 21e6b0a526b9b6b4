// Portable any-maps: bitmaps, gray maps and pixel maps as text or binary
// (P1 to P6) on load; binary gray and pixel maps on save. 16-bit samples are
// most significant byte first, as the format defines.
#pragma once

#include <core/PelkString.h>
#include <foundation/PelkImageStream.h>

namespace Pelk {

	class ImageStreamPPM : public ImageStream {
	public:
		enum : uint32_t {
			FormatP1 = 1,
			FormatP2,
			FormatP3,
			FormatP4,
			FormatP5,
			FormatP6,
		};

		struct Header {
			uint32_t format = 0;
			uint32_t width = 0;
			uint32_t height = 0;
			uint32_t colors = 0;
		};

		ImageStreamPPM();

		bool info(Stream &stream, Image &image, Image::Flags flags, uint32_t offset, Async *async) override;
		bool load(Stream &stream, Image &image, Image::Flags flags, uint32_t offset, Async *async) override;
		bool save(Stream &stream, const Image &image, Image::Flags flags, uint32_t quality) override;

		/// The next whitespace-separated token; "#" starts a comment to the line end.
		static StringStack<64> read_token(Stream &stream);
		template <class Type> static bool read_data(Stream &stream, Type *data, size_t size);

	private:
		static bool create(Stream &stream, Header &header, Image &image, Image::Flags flags);
	};

	extern ImageStreamPPM image_stream_ppm;

} // namespace Pelk
