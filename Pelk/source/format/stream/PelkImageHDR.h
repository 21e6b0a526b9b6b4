// Radiance RGBE files into half-float RGB images; RGB half-float and float
// images written as run-length encoded RGBE.
#pragma once

#include <foundation/PelkImageStream.h>

namespace Pelk {

	class ImageStreamHDR : public ImageStream {
	public:
		enum : uint32_t {
			MagicRadiance = 0x41523F23,		// "#?RA"
			MagicRGBE = 0x47523F23,			// "#?RG"
			FormatRGBE = 1,
			FormatXYZE = 2,
		};

		struct Header {
			uint32_t format = FormatRGBE;
			uint32_t flags = 0;		// orientation: 0x20 -Y, 0x10 +Y, 0x08 -X, 0x04 +X, 0x02 Y first, 0x01 X first
			uint32_t width = 0;
			uint32_t height = 0;
			float32_t gamma = 1.0f;
			float32_t exposure = 1.0f;
		};

		ImageStreamHDR();

		bool info(Stream &stream, Image &image, Image::Flags flags, uint32_t offset, Async *async) override;
		bool load(Stream &stream, Image &image, Image::Flags flags, uint32_t offset, Async *async) override;
		bool save(Stream &stream, const Image &image, Image::Flags flags, uint32_t quality) override;

	private:
		static bool create(Stream &stream, Header &header, Image &image, Image::Flags flags);
	};

	extern ImageStreamHDR image_stream_hdr;

} // namespace Pelk
