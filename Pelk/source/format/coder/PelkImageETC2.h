// CPU coder of the ETC2 colour and EAC channel block formats: decoding on the
// calling thread, encoding one task per block row.
#pragma once

#include <foundation/PelkImageCoder.h>

namespace Pelk {

	class ImageCoderETC2 : public ImageCoder {

		public:

			static constexpr uint32_t BlockSize = 4;
			static constexpr uint32_t BlockSize2 = BlockSize * BlockSize;
			static constexpr uint32_t AlphaThreshold = 128;

			// bits of the fourth byte of a colour block
			static constexpr uint32_t FlipBit = 1 << 0;
			static constexpr uint32_t DiffBit = 1 << 1;
			static constexpr uint32_t OpaqueBit = 1 << 1;

			enum Mode : uint32_t {
				ModeUnknown = 0,
				ModeI,			// individual
				ModeD,			// differential
				ModeT,
				ModeH,
				ModeP,			// planar
			};

			ImageCoderETC2();
			~ImageCoderETC2() override;

			Image decode(Format format, const Image &image, Image::Flags flags, Async *async) override;
			Image encode(Format format, const Image &image, Image::Flags flags, Async *async) override;
	};

	/// The published tables, and the encoder's weight pairs of the T and H colours.
	extern const int16_t etc_modifiers[8][4];
	extern const uint8_t etc_distances[8];
	extern const int8_t eac_modifiers[16][8];
	extern const uint8_t etc_t_modes[12][4];
	extern const uint8_t etc_h_modes[8][4];

	/// The registered coder object.
	extern ImageCoderETC2 image_coder_etc2;

} // namespace Pelk
