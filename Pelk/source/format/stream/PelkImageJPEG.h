// JPEG files through libjpeg: 8-bit images of one to four components, with
// the EXIF block of the file as the image's metadata text.
#pragma once

#include <foundation/PelkImageStream.h>

namespace Pelk {

	class ImageStreamJPEG : public ImageStream {
	public:
		enum : uint32_t {
			BufferSize = 8192,		// bytes of the source and destination buffers
		};

		ImageStreamJPEG();

		bool info(Stream &stream, Image &image, Image::Flags flags, uint32_t offset, Async *async) override;
		bool load(Stream &stream, Image &image, Image::Flags flags, uint32_t offset, Async *async) override;
		/// Mipmap 0 of a 2D image with one layer at quality (libjpeg's 1 to 100);
		/// the metadata text is not written.
		bool save(Stream &stream, const Image &image, Image::Flags flags, uint32_t quality) override;

		/// The EXIF block of the markers before the first scan as metadata text
		/// (left empty without one); the stream returns to its position.
		static bool read_meta_info(Stream &stream, String &meta_info);
	};

	/// The registered format object.
	extern ImageStreamJPEG image_stream_jpeg;

} // namespace Pelk
