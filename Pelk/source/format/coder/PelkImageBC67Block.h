// Block coding of BC6H and BC7, shared by the coder's drivers and its tests.
#pragma once

#include <cstddef>
#include <cstdint>

#include <foundation/PelkImage.h>

namespace Pelk {

	namespace BC67 {

		/// What a block search tried, for tests: trials per mode and the
		/// partitions visited.
		struct Trials {
			uint32_t modes[16] = {};		// by BC7 mode, or by BC6H table entry
			uint32_t num_partitions[2] = {};	// partitions visited with 2 and 3 subsets
			uint32_t last_partition = 0;		// the highest one
		};

		/// Bits of a 128-bit block, least significant first from offset; a
		/// negative count reads |count| bits with value bit i at offset - i.
		/// Bits past 128 read as 0 and are not written; set_bits only sets bits.
		uint32_t get_bits(const uint8_t *src, int32_t offset, int32_t bits);
		void set_bits(uint8_t *dest, int32_t offset, uint32_t value, int32_t bits);

		/// The fast reciprocal square root with two Newton steps.
		float rsqrt(float x);

		/// mean holds the sum of size colours and matrix (xx, xy, xz, yy, yz, zz)
		/// the sums of their products: they become the mean and the covariance,
		/// axis goes through steps power iterations and the mean is scaled.
		void get_principal_axis(float *axis, float *matrix, float *mean, uint32_t size, uint32_t steps, float scale);

		/// BC7: 8-bit pixels with components channels, stride in bytes.
		void encode_color7(uint8_t *data, uint32_t width, uint32_t height, size_t stride, uint32_t components, Image::Flags flags, const uint8_t *src, Trials *trials = nullptr);
		void decode_color7(uint8_t *data, uint32_t width, uint32_t height, size_t stride, uint32_t components, const uint8_t *src);

		/// BC6H: half pixels with components channels, stride in halves.
		void encode_color6(uint8_t *data, uint32_t width, uint32_t height, size_t stride, uint32_t components, bool sign, Image::Flags flags, const uint16_t *src, Trials *trials = nullptr);
		void decode_color6(uint16_t *data, uint32_t width, uint32_t height, size_t stride, uint32_t components, bool sign, const uint8_t *src);

	} // namespace BC67

} // namespace Pelk
