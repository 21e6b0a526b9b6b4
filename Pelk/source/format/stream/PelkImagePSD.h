// The merged image of Photoshop documents: grayscale, RGB, indexed and
// multichannel at 8, 16 and 32 bits, raw or PackBits at 8 bits; written as
// flat documents without layers.
#pragma once

#include <foundation/PelkImageStream.h>

namespace Pelk {

	class ImageStreamPSD : public ImageStream {
	public:
		enum : uint32_t {
			Magic = 0x53504238,		// "8BPS"
			ModeBitmap = 0,
			ModeGrayscale = 1,
			ModeIndexed = 2,
			ModeRGB = 3,
			ModeCMYK = 4,
			ModeMultichannel = 7,
			ModeDuotone = 8,
			ModeLab = 9,
		};

		struct Header {
			uint16_t version;
			uint16_t reserved[3];
			uint16_t channels;
			uint32_t rows;
			uint32_t columns;
			uint16_t depth;
			uint16_t mode;
		};

		ImageStreamPSD();

		bool info(Stream &stream, Image &image, Image::Flags flags, uint32_t offset, Async *async) override;
		bool load(Stream &stream, Image &image, Image::Flags flags, uint32_t offset, Async *async) override;
		/// Needs a seekable stream at 8 bits per channel.
		bool save(Stream &stream, const Image &image, Image::Flags flags, uint32_t quality) override;

	private:
		static bool create(Stream &stream, Header &header, Image &image, Image::Flags flags);
	};

	extern ImageStreamPSD image_stream_psd;

} // namespace Pelk
