// CPU coder of the BC1 to BC5 block formats (S3TC and RGTC): decoding on the
// calling thread, encoding one task per block row.
#pragma once

#include <foundation/PelkImageCoder.h>

namespace Pelk {

	class ImageCoderBC15 : public ImageCoder {

		public:

			static constexpr uint32_t BlockSize = 4;
			static constexpr uint32_t BlockSize2 = BlockSize * BlockSize;
			static constexpr uint32_t AlphaThreshold = 128;

			ImageCoderBC15();
			~ImageCoderBC15() override;

			Image decode(Format format, const Image &image, Image::Flags flags, Async *async) override;
			Image encode(Format format, const Image &image, Image::Flags flags, Async *async) override;
	};

	/// The registered coder object.
	extern ImageCoderBC15 image_coder_bc15;

} // namespace Pelk
