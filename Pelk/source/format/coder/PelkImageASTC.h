// CPU coder of the 2D ASTC block formats (LDR and HDR profiles): decoding on
// the calling thread, encoding one task per block row.
#pragma once

#include <utility>

#include <foundation/PelkImageCoder.h>
#include <math/PelkScalar.h>

namespace Pelk {

	class ImageCoderASTC : public ImageCoder {

		public:

			static constexpr uint32_t BlockSize = 12;
			static constexpr uint32_t BlockSize2 = BlockSize * BlockSize;
			static constexpr uint32_t BlockBits = 128;
			static constexpr uint32_t BlockModes = 12;
			static constexpr uint32_t RangeModes = 21;
			static constexpr uint32_t Partitions = 4;
			static constexpr uint32_t Planes = 2;

			// colour endpoint modes
			enum : uint32_t {
				ModeL8Direct = 0,
				ModeL8Offset,
				ModeL16Large,
				ModeL16Small,
				ModeLA8Direct,
				ModeLA8Offset,
				ModeRGB8Scale,
				ModeRGB16Scale,
				ModeRGB8Direct,
				ModeRGB8Offset,
				ModeRGBAA8Scale,
				ModeRGB16Direct,
				ModeRGBA8Direct,
				ModeRGBA8Offset,
				ModeRGB16A8Direct,
				ModeRGBA16Direct,
				NumModes,
			};

			static constexpr uint32_t MaxColors = 18;
			static constexpr uint32_t IndexModes = 12;
			static constexpr uint32_t MaxIndices = 64;
			static constexpr uint32_t MinIndexBits = 24;
			static constexpr uint32_t MaxIndexBits = 96;

			static constexpr bool is_hdr_mode(uint32_t mode) {
				return (mode == ModeL16Large || mode == ModeL16Small || mode == ModeRGB16Scale || mode == ModeRGB16Direct || mode == ModeRGB16A8Direct || mode == ModeRGBA16Direct);
			}

			/// endpoint in 16-bit units: LDR bytes as v * 257, HDR as log-encoded values
			struct Color {
				int32_t r, g, b, a;
				void set_ldr_color(int32_t r, int32_t g, int32_t b, int32_t a);
				void set_hdr_color(int32_t r, int32_t g, int32_t b, int32_t a);
			};

			/// one weight-grid layout of the 11-bit block mode field (bit position 0 = no such bit)
			struct BlockMode {
				uint32_t mask;
				uint32_t value;
				uint8_t index_bits[3];
				uint8_t precision_bit;
				uint8_t width_offset;
				uint8_t width_bits[2];
				uint8_t height_offset;
				uint8_t height_bits[2];
				uint8_t plane_bit;
			};

			/// one integer sequence range
			struct RangeMode {
				uint16_t range;
				uint8_t step;
				uint8_t index;
				uint8_t bits;
				uint8_t trits;
				uint8_t quints;
				uint8_t quantize_color[256];
				uint8_t unquantize_color[256];
				uint8_t quantize_index[65];
				uint8_t unquantize_index[32];
			};

			/// partition seeds to try per block size, in order of preference
			struct Pattern {
				uint32_t width;
				uint32_t height;
				uint32_t seed2[256];
				uint32_t seed3[64];
				uint32_t seed4[64];
			};

			ImageCoderASTC();
			~ImageCoderASTC() override;

			Image decode(Format format, const Image &image, Image::Flags flags, Async *async) override;
			Image encode(Format format, const Image &image, Image::Flags flags, Async *async) override;

			/// fields of a 128-bit block, least significant bit first; negative counts go downwards
			static uint32_t get_bits(const uint8_t *src, uint32_t offset, int32_t bits);
			static void set_bits(uint8_t *dest, uint32_t offset, uint32_t value, int32_t bits);

			/// integer sequences of size values at a bit offset (reverse: downwards, for weights)
			static void decode_sequence(uint8_t *dest, const uint8_t *src, uint32_t offset, uint32_t size, const RangeMode *range, bool reverse);
			static void encode_sequence(uint8_t *dest, const uint8_t *src, uint32_t offset, uint32_t size, const RangeMode *range, bool reverse);
			static uint32_t get_sequence_bits(uint32_t size, const RangeMode *range);

			static uint32_t get_color_values(const uint32_t *modes, uint32_t partitions);
			/// the highest colour range of num_values values in bits, null when none fits
			static const RangeMode *get_color_range(uint32_t num_values, uint32_t bits);

			/// the bit transfer of two quantised values (inline: the encoder's endpoint search decodes with it)
			static void decode_bit_transfer(const RangeMode *range, int32_t &a, int32_t &b) {
				a = range->unquantize_color[a & 0xFF];
				b = range->unquantize_color[b & 0xFF];
				int32_t base = (a >> 1) | (b & 0x80);
				int32_t offset = (b >> 1) & 0x3F;
				if(offset & 0x20) offset -= 0x40;
				a = base;
				b = base + offset;
			}
			/// the standard's HDR RGB direct form on six values: 12-bit endpoints (inline for the encoder's search)
			static void decode_hdr_rgb(int32_t *e0, int32_t *e1, const int32_t *v) {
				int32_t majcomp = ((v[4] & 0x80) >> 7) | ((v[5] & 0x80) >> 6);
				if(majcomp == 3) {
					e0[0] = v[0] << 4; e0[1] = v[2] << 4; e0[2] = (v[4] & 0x7F) << 5;
					e1[0] = v[1] << 4; e1[1] = v[3] << 4; e1[2] = (v[5] & 0x7F) << 5;
					return;
				}
				int32_t mode = ((v[1] & 0x80) >> 7) | ((v[2] & 0x80) >> 6) | ((v[3] & 0x80) >> 5);
				int32_t va = v[0] | ((v[1] & 0x40) << 2);
				int32_t vb0 = v[2] & 0x3F, vb1 = v[3] & 0x3F, vc = v[1] & 0x3F;
				int32_t vd0 = v[4] & 0x7F, vd1 = v[5] & 0x7F;
				static const int32_t dbits_table[8] = { 7, 6, 7, 6, 5, 6, 5, 6 };
				int32_t dbits = dbits_table[mode];
				int32_t sign = 1 << (dbits - 1);
				vd0 = ((vd0 & ((1 << dbits) - 1)) ^ sign) - sign;
				vd1 = ((vd1 & ((1 << dbits) - 1)) ^ sign) - sign;
				int32_t x0 = (v[2] >> 6) & 1, x1 = (v[3] >> 6) & 1, x2 = (v[4] >> 6) & 1, x3 = (v[5] >> 6) & 1, x4 = (v[4] >> 5) & 1, x5 = (v[5] >> 5) & 1;
				int32_t ohm = 1 << mode;
				if(ohm & 0xA4) va |= x0 << 9;
				if(ohm & 0x08) va |= x2 << 9;
				if(ohm & 0x50) va |= x4 << 9;
				if(ohm & 0x50) va |= x5 << 10;
				if(ohm & 0xA0) va |= x1 << 10;
				if(ohm & 0xC0) va |= x2 << 11;
				if(ohm & 0x04) vc |= x1 << 6;
				if(ohm & 0xE8) vc |= x3 << 6;
				if(ohm & 0x20) vc |= x2 << 7;
				if(ohm & 0x5B) vb0 |= x0 << 6;
				if(ohm & 0x5B) vb1 |= x1 << 6;
				if(ohm & 0x12) vb0 |= x2 << 7;
				if(ohm & 0x12) vb1 |= x3 << 7;
				int32_t scale = 1 << ((mode >> 1) ^ 3);
				va *= scale; vb0 *= scale; vb1 *= scale; vc *= scale; vd0 *= scale; vd1 *= scale;
				e1[0] = Pelk::clamp(va, 0, 0xFFF);
				e1[1] = Pelk::clamp(va - vb0, 0, 0xFFF);
				e1[2] = Pelk::clamp(va - vb1, 0, 0xFFF);
				e0[0] = Pelk::clamp(va - vc, 0, 0xFFF);
				e0[1] = Pelk::clamp(va - vb0 - vc - vd0, 0, 0xFFF);
				e0[2] = Pelk::clamp(va - vb1 - vc - vd1, 0, 0xFFF);
				if(majcomp == 1) std::swap(e0[0], e0[1]), std::swap(e1[0], e1[1]);
				else if(majcomp == 2) std::swap(e0[0], e0[2]), std::swap(e1[0], e1[2]);
			}
			/// one partition's endpoint pair; the number of values used, 0 when the mode is not available
			static uint32_t decode_colors(Color *colors, const uint8_t *values, uint32_t mode, const RangeMode *range, bool hdr);

			static uint8_t get_partition(uint32_t seed, uint32_t x, uint32_t y, uint32_t partitions, bool block_small);
			/// bilinear infill at x, y in 1/16 grid units
			static uint32_t get_weight(const uint8_t *weights, uint32_t width, uint32_t x, uint32_t y, uint32_t planes, uint32_t plane);

			/// the width x height pixels of one block; hdr gives half floats instead of bytes
			static void decode_color(uint8_t *data, uint32_t width, uint32_t height, size_t stride, uint32_t components, uint32_t block_width, uint32_t block_height, bool hdr, const uint8_t *src);

			/// one block of the width x height pixels at src; data must be zero
			static void encode_color(uint8_t *data, uint32_t width, uint32_t height, size_t stride, uint32_t components, uint32_t block_width, uint32_t block_height, bool hdr, Image::Flags flags, const uint8_t *src);

			/// the log-encoded value to half-float bits
			static uint32_t lns_to_half(uint32_t value);
			/// half-float bits to the log-encoded value (0 for negatives)
			static uint32_t half_to_lns(uint32_t value);
	};

	/// The block-mode layouts, the integer sequence ranges and the tables derived from them.
	extern const ImageCoderASTC::BlockMode astc_block_modes[ImageCoderASTC::BlockModes];
	extern const ImageCoderASTC::RangeMode astc_range_modes[ImageCoderASTC::RangeModes];
	extern const int8_t astc_color_ranges[9][128];
	extern const uint16_t astc_trit_values[256];
	extern const uint16_t astc_quint_values[128];
	extern const ImageCoderASTC::Pattern astc_patterns[8];

	/// The registered coder object.
	extern ImageCoderASTC image_coder_astc;

} // namespace Pelk
