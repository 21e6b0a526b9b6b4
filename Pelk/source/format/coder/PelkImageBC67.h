// CPU coder of the BC6H and BC7 block formats (BPTC): decoding on the calling
// thread, encoding one task per block row.
#pragma once

#include <foundation/PelkImageCoder.h>

namespace Pelk {

	class ImageCoderBC67 : public ImageCoder {

		public:

			static constexpr uint32_t BlockSize = 4;
			static constexpr uint32_t BlockSize2 = BlockSize * BlockSize;
			static constexpr uint32_t BlockBits = 128;

			static constexpr uint32_t BC6Modes = 14;
			static constexpr uint32_t BC6Subsets = 2;
			static constexpr uint32_t BC6Partitions = 32;
			static constexpr uint32_t BC6FastPartitions = 16;
			static constexpr uint32_t BC6PartitionModes = 10;

			static constexpr uint32_t BC7Modes = 8;
			static constexpr uint32_t BC7Subsets = 3;
			static constexpr uint32_t BC7Partitions = 64;
			static constexpr uint32_t BC7FastPartitions = 16;

			struct BC7Mode {
				uint8_t colors;				// endpoints, two per subset
				uint8_t subsets;
				uint8_t partition_bits;
				uint8_t rotation_bits;
				uint8_t selection_bits;
				uint8_t color_bits;
				uint8_t alpha_bits;
				uint8_t value_pbits;		// one p-bit per endpoint
				uint8_t shared_pbits;		// one p-bit per subset
				uint8_t index_bits[2];
			};

			struct BC6Mode {
				uint8_t index;				// value of the mode field
				uint8_t offset;				// row of bc6_offsets
				uint8_t colors;
				uint8_t subsets;
				uint8_t bits[4];			// endpoint precision, red, green and blue delta widths
			};

			/// Published mode tables, in the formats' mode order.
			static const BC7Mode bc7_modes[BC7Modes];
			static const BC6Mode bc6_modes[BC6Modes];

			/// Endpoint bit layout of every BC6H mode: (position, count) pairs,
			/// endpoint by endpoint, red, green, blue, each field from the low
			/// value bits upward. A negative count ends one channel of one endpoint
			/// (the width is its absolute value); a negative position -p is a field
			/// in bits p and up whose value bit 0 is the highest; position 0 ends
			/// the row.
			static const int8_t bc6_offsets[BC6Modes][48];

			/// Two- and three-subset partitions, pixel p in bits 2p and 2p + 1.
			static const uint32_t bc67_partitions[2][BC7Partitions];
			/// Second-subset anchors of the two-subset table, then the second- and
			/// third-subset anchors of the three-subset table.
			static const uint8_t bc67_anchors[3][BC7Partitions];
			/// 2-, 3- and 4-bit interpolation weights out of 64.
			static constexpr uint8_t bc67_weights[3][16] = {
				{ 0, 21, 43, 64 },
				{ 0, 9, 18, 27, 37, 46, 55, 64 },
				{ 0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64 },
			};

			ImageCoderBC67();
			~ImageCoderBC67() override;

			Image decode(Format format, const Image &image, Image::Flags flags, Async *async) override;
			Image encode(Format format, const Image &image, Image::Flags flags, Async *async) override;
	};

	/// The registered coder object.
	extern ImageCoderBC67 image_coder_bc67;

} // namespace Pelk
