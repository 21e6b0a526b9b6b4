// BC6H and BC7 coder: the tables, the bit and axis helpers, BC7 block coding
// and the drivers. BC6H block coding is in PelkImageBC6H.cpp.
//
// The BC7 encoder tries mode 6 on a few endpoint candidates, then modes 4 and
// 5 on the rotation whose other channels lie nearest a line (FlagBest: every
// rotation), then, unless one subset already codes the block closely (a
// translucent block: within a wider error, as mode 7 spends alpha precision),
// the partitioned modes on the few partitions whose subsets lie nearest to
// lines (unless FlagBest, the three-subset ones and those of translucent
// blocks preselected by clusters of the pixels along their principal axis).
// The ends of the best mode are then refitted on the lattice of its codes
// (least squares for the indices held, the nearest codes of either p-bit
// weighed channel by channel) and stepped a code level at a time, to the other
// p-bit and (outside the rotation modes) along the grey diagonal, each step
// coded with new indices (FlagBest: least-squares refits before quantisation
// and wider steps); every error sum stops once it reaches the best error so far.
// The principal axes and the line errors run in single precision without
// contraction (the line errors on exact integer sums), the refits on exact
// integer sums, so the bytes do not depend on the pool, the vector width or the
// processor.
//
// FlagFast has a path of its own: mode 6 on the block's principal axis and
// modes 5 and 4 on the rotation whose other channels lie nearest a line, the
// one of the lower estimated error first (the distance off the line, the
// levels' rounding along it and the ends' rounding), the others only where
// the estimate beats the error so far; indices from projections on the
// decoded ends; mode 1 or 7 on the partition nearest two clusters along the
// axis when one subset leaves a large error and the estimate allows.
#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>

#include <core/PelkAsync.h>
#include <core/PelkLog.h>

#include "PelkImageBC67.h"
#include "PelkImageBlockRows.h"
#include "PelkImageBC67Block.h"
#include "PelkImageEndpointFit.h"

namespace Pelk {

	using BC7Mode = ImageCoderBC67::BC7Mode;
	using BC6Mode = ImageCoderBC67::BC6Mode;

	/*
	 */
	const BC7Mode ImageCoderBC67::bc7_modes[BC7Modes] = {
		// colors, subsets, partition, rotation, selection, color, alpha, value p-bits, shared p-bits, index bits
		{ 6, 3, 4, 0, 0, 4, 0, 1, 0, { 3, 0 } },
		{ 4, 2, 6, 0, 0, 6, 0, 0, 1, { 3, 0 } },
		{ 6, 3, 6, 0, 0, 5, 0, 0, 0, { 2, 0 } },
		{ 4, 2, 6, 0, 0, 7, 0, 1, 0, { 2, 0 } },
		{ 2, 1, 0, 2, 1, 5, 6, 0, 0, { 2, 3 } },
		{ 2, 1, 0, 2, 0, 7, 8, 0, 0, { 2, 2 } },
		{ 2, 1, 0, 0, 0, 7, 7, 1, 0, { 4, 0 } },
		{ 4, 2, 6, 0, 0, 5, 5, 1, 0, { 2, 0 } },
	};

	const BC6Mode ImageCoderBC67::bc6_modes[BC6Modes] = {
		// index, offset, colors, subsets, precision and delta widths
		{ 0, 0, 4, 2, { 10, 5, 5, 5 } },
		{ 1, 1, 4, 2, { 7, 6, 6, 6 } },
		{ 2, 2, 4, 2, { 11, 5, 4, 4 } },
		{ 6, 3, 4, 2, { 11, 4, 5, 4 } },
		{ 10, 4, 4, 2, { 11, 4, 4, 5 } },
		{ 14, 5, 4, 2, { 9, 5, 5, 5 } },
		{ 18, 6, 4, 2, { 8, 6, 5, 5 } },
		{ 22, 7, 4, 2, { 8, 5, 6, 5 } },
		{ 26, 8, 4, 2, { 8, 5, 5, 6 } },
		{ 30, 9, 4, 2, { 6, 6, 6, 6 } },
		{ 3, 10, 2, 1, { 10, 10, 10, 10 } },
		{ 7, 11, 2, 1, { 11, 9, 9, 9 } },
		{ 11, 12, 2, 1, { 12, 8, 8, 8 } },
		{ 15, 13, 2, 1, { 16, 4, 4, 4 } },
	};

	const int8_t ImageCoderBC67::bc6_offsets[BC6Modes][48] = {
		{ 5, -10, 15, -10, 25, -10, 35, -5, 45, -5, 55, -5, 65, -5, 41, 4, 2, -1, 61, 4, 3, -1, 71, -5, 51, 4, 40, -1, 50, 1, 60, 1, 70, 1, 76, 1, 4, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 },	// 0
		{ 5, -7, 15, -7, 25, -7, 35, -6, 45, -6, 55, -6, 65, -6, 41, 4, 24, 1, 2, -1, 61, 4, 14, 1, 22, -1, 71, -6, 51, 4, 3, -2, 12, 2, 23, 1, 32, 1, -33, -2, 0, 0, 0, 0, 0, 0, 0, 0 },	// 1
		{ 5, 10, 40, -1, 15, 10, 49, -1, 25, 10, 59, -1, 35, -5, 45, -4, 55, -4, 65, -5, 41, -4, 61, -4, 71, -5, 51, -4, 50, 1, 60, 1, 70, 1, 76, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 },	// 2
		{ 5, 10, 39, -1, 15, 10, 50, -1, 25, 10, 59, -1, 35, -4, 45, -5, 55, -4, 65, -4, 41, 4, 75, -1, 61, -4, 71, -4, 51, 4, 40, -1, 69, 1, 60, 1, 70, 1, 76, -1, 0, 0, 0, 0, 0, 0, 0, 0 },	// 6
		{ 5, 10, 39, -1, 15, 10, 49, -1, 25, 10, 60, -1, 35, -4, 45, -4, 55, -5, 65, -4, 41, -4, 61, 4, 40, -1, 71, -4, 51, -4, 50, 1, 69, 2, -75, -2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 },	// 10
		{ 5, -9, 15, -9, 25, -9, 35, -5, 45, -5, 55, -5, 65, -5, 41, 4, 24, -1, 61, 4, 14, -1, 71, -5, 51, 4, 40, -1, 50, 1, 60, 1, 70, 1, 76, 1, 34, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 },	// 14
		{ 5, -8, 15, -8, 25, -8, 35, -6, 45, -5, 55, -5, 65, -6, 41, 4, 24, -1, 61, 4, 14, -1, 71, -6, 51, 4, 13, -1, 50, 1, 60, 1, 23, 1, 33, -2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 },	// 18
		{ 5, -8, 15, -8, 25, -8, 35, -5, 45, -6, 55, -5, 65, -5, 41, 4, -23, -2, 61, 4, 14, -1, 71, -5, 51, 4, 40, 1, 33, -1, 13, 1, 60, 1, 70, 1, 76, 1, 34, -1, 0, 0, 0, 0, 0, 0, 0, 0 },	// 22
		{ 5, -8, 15, -8, 25, -8, 35, -5, 45, -5, 55, -6, 65, -5, 41, 4, 24, -1, 61, 4, 14, 1, 23, -1, 71, -5, 51, 4, 40, -1, 50, 1, 13, 1, 70, 1, 76, 1, -33, -2, 0, 0, 0, 0, 0, 0, 0, 0 },	// 26
		{ 5, -6, 15, -6, 25, -6, 35, -6, 45, -6, 55, -6, 65, -6, 41, 4, 24, 1, 21, -1, 61, 4, 14, 1, 22, -1, 71, -6, 51, 4, 11, 1, 31, -1, 12, 2, 23, 1, 32, 1, -33, -2, 0, 0, 0, 0, 0, 0 },	// 30
		{ 5, -10, 15, -10, 25, -10, 35, -10, 45, -10, 55, -10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 },	// 3
		{ 5, 10, 44, -1, 15, 10, 54, -1, 25, 10, 64, -1, 35, -9, 45, -9, 55, -9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 },	// 7
		{ 5, 10, -43, -2, 15, 10, -53, -2, 25, 10, -63, -2, 35, -8, 45, -8, 55, -8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 },	// 11
		{ 5, 10, -39, -6, 15, 10, -49, -6, 25, 10, -59, -6, 35, -4, 45, -4, 55, -4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 },	// 15
	};

	const uint32_t ImageCoderBC67::bc67_partitions[2][BC7Partitions] = {
		{
			0x50505050, 0x40404040, 0x54545454, 0x54505040, 0x50404000, 0x55545450, 0x55545040, 0x54504000,
			0x50400000, 0x55555450, 0x55544000, 0x54400000, 0x55555440, 0x55550000, 0x55555500, 0x55000000,
			0x55150100, 0x00004054, 0x15010000, 0x00405054, 0x00004050, 0x15050100, 0x05010000, 0x40505054,
			0x00404050, 0x05010100, 0x14141414, 0x05141450, 0x01155440, 0x00555500, 0x15014054, 0x05414150,
			0x44444444, 0x55005500, 0x11441144, 0x05055050, 0x05500550, 0x11114444, 0x41144114, 0x44111144,
			0x15055054, 0x01055040, 0x05041050, 0x05455150, 0x14414114, 0x50050550, 0x41411414, 0x00141400,
			0x00041504, 0x00105410, 0x10541000, 0x04150400, 0x50410514, 0x41051450, 0x05415014, 0x14054150,
			0x41050514, 0x41505014, 0x40011554, 0x54150140, 0x50505500, 0x00555050, 0x15151010, 0x54540404,
		},
		{
			0xaa685050, 0x6a5a5040, 0x5a5a4200, 0x5450a0a8, 0xa5a50000, 0xa0a05050, 0x5555a0a0, 0x5a5a5050,
			0xaa550000, 0xaa555500, 0xaaaa5500, 0x90909090, 0x94949494, 0xa4a4a4a4, 0xa9a59450, 0x2a0a4250,
			0xa5945040, 0x0a425054, 0xa5a5a500, 0x55a0a0a0, 0xa8a85454, 0x6a6a4040, 0xa4a45000, 0x1a1a0500,
			0x0050a4a4, 0xaaa59090, 0x14696914, 0x69691400, 0xa08585a0, 0xaa821414, 0x50a4a450, 0x6a5a0200,
			0xa9a58000, 0x5090a0a8, 0xa8a09050, 0x24242424, 0x00aa5500, 0x24924924, 0x24499224, 0x50a50a50,
			0x500aa550, 0xaaaa4444, 0x66660000, 0xa5a0a5a0, 0x50a050a0, 0x69286928, 0x44aaaa44, 0x66666600,
			0xaa444444, 0x54a854a8, 0x95809580, 0x96969600, 0xa85454a8, 0x80959580, 0xaa141414, 0x96960000,
			0xaaaa1414, 0xa05050a0, 0xa0a5a5a0, 0x96000000, 0x40804080, 0xa9a8a9a8, 0xaaaaaa44, 0x2a4a5254,
		},
	};

	const uint8_t ImageCoderBC67::bc67_anchors[3][BC7Partitions] = {
		{
			15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15,
			15, 2, 8, 2, 2, 8, 8, 15, 2, 8, 2, 2, 8, 8, 2, 2,
			15, 15, 6, 8, 2, 8, 15, 15, 2, 8, 2, 2, 2, 15, 15, 6,
			6, 2, 6, 8, 15, 15, 2, 2, 15, 15, 15, 15, 15, 2, 2, 15,
		},
		{
			3, 3, 15, 15, 8, 3, 15, 15, 8, 8, 6, 6, 6, 5, 3, 3,
			3, 3, 8, 15, 3, 3, 6, 10, 5, 8, 8, 6, 8, 5, 15, 15,
			8, 15, 3, 5, 6, 10, 8, 15, 15, 3, 15, 5, 15, 15, 15, 15,
			3, 15, 5, 5, 5, 8, 5, 10, 5, 10, 8, 13, 15, 12, 3, 3,
		},
		{
			15, 8, 8, 3, 15, 15, 3, 8, 15, 15, 15, 15, 15, 15, 15, 8,
			15, 8, 15, 3, 15, 8, 15, 8, 3, 15, 6, 10, 15, 15, 10, 8,
			15, 3, 15, 10, 10, 8, 9, 10, 6, 15, 8, 15, 3, 6, 6, 8,
			15, 3, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 3, 15, 15, 8,
		},
	};

	/*
	 */
	namespace BC67 {

		static uint64_t read_u64(const uint8_t *src) {
			uint64_t ret = 0;
			for(uint32_t i = 0; i < 8; i++) ret |= (uint64_t)src[i] << (8 * i);
			return ret;
		}

		uint32_t get_bits(const uint8_t *src, int32_t offset, int32_t bits) {
			uint32_t ret = 0;
			if(bits > 0 && bits <= 32 && offset >= 0 && offset + bits <= (int32_t)ImageCoderBC67::BlockBits) {
				// inside the block: from the two 64-bit halves
				uint64_t value = 0;
				if(offset >= 64) value = read_u64(src + 8) >> (offset - 64);
				else if(offset == 0) value = read_u64(src);
				else value = (read_u64(src) >> offset) | (read_u64(src + 8) << (64 - offset));
				return (uint32_t)(value & ((1ull << bits) - 1));
			}
			if(bits >= 0) {
				for(int32_t i = 0; i < bits;) {
					int32_t pos = offset + i;
					if(pos < 0 || pos >= (int32_t)ImageCoderBC67::BlockBits) break;
					int32_t shift = pos & 7;
					int32_t num = Pelk::min(8 - shift, bits - i);
					ret |= ((uint32_t)(src[pos >> 3] >> shift) & ((1u << num) - 1)) << i;
					i += num;
				}
			} else {
				for(int32_t i = 0; i < -bits; i++) {
					int32_t pos = offset - i;
					if(pos < 0 || pos >= (int32_t)ImageCoderBC67::BlockBits) continue;
					ret |= (uint32_t)((src[pos >> 3] >> (pos & 7)) & 1) << i;
				}
			}
			return ret;
		}

		void set_bits(uint8_t *dest, int32_t offset, uint32_t value, int32_t bits) {
			if(bits >= 0) {
				for(int32_t i = 0; i < bits;) {
					int32_t pos = offset + i;
					if(pos < 0 || pos >= (int32_t)ImageCoderBC67::BlockBits) break;
					int32_t shift = pos & 7;
					int32_t num = Pelk::min(8 - shift, bits - i);
					dest[pos >> 3] |= (uint8_t)(((value >> i) & ((1u << num) - 1)) << shift);
					i += num;
				}
			} else {
				for(int32_t i = 0; i < -bits; i++) {
					int32_t pos = offset - i;
					if(pos < 0 || pos >= (int32_t)ImageCoderBC67::BlockBits) continue;
					dest[pos >> 3] |= (uint8_t)(((value >> i) & 1) << (pos & 7));
				}
			}
		}

		// 1 / sqrt(x) of a float or of float lanes (Bits their integers)
		template <typename Type, typename Bits> [[gnu::always_inline]] inline Type get_rsqrt(Type x) {
			Bits i;
			memcpy(&i, &x, sizeof(i));
			i = 0x5f3759dfu - (i >> 1);
			Type y;
			memcpy(&y, &i, sizeof(y));
			y = y * (1.5f - 0.5f * x * y * y);
			y = y * (1.5f - 0.5f * x * y * y);
			return y;
		}

		float rsqrt(float x) {
			return get_rsqrt<float, uint32_t>(x);
		}

		// the sums of the products (xx, xy, xz, yy, yz, zz) and of the channels into the
		// covariances and the means, of a float or of float lanes
		template <typename Type> [[gnu::always_inline]] inline void get_covariances(Type *matrix, Type *mean, Type inv) {
			for(uint32_t i = 0; i < 3; i++) mean[i] *= inv;
			matrix[0] = matrix[0] * inv - mean[0] * mean[0];
			matrix[1] = matrix[1] * inv - mean[0] * mean[1];
			matrix[2] = matrix[2] * inv - mean[0] * mean[2];
			matrix[3] = matrix[3] * inv - mean[1] * mean[1];
			matrix[4] = matrix[4] * inv - mean[1] * mean[2];
			matrix[5] = matrix[5] * inv - mean[2] * mean[2];
		}

		// (inlined where the coder calls it)
		[[gnu::always_inline]] inline void get_axis(float *axis, float *matrix, float *mean, uint32_t size, uint32_t steps, float scale) {
			get_covariances(matrix, mean, 1.0f / (float)Pelk::max(size, 1u));
			// the steps on the columns in lanes, each lane's products added in the same order
			using Lanes4 = float __attribute__((vector_size(16)));
			Lanes4 columns[3] = { { matrix[0], matrix[1], matrix[2], 0.0f }, { matrix[1], matrix[3], matrix[4], 0.0f }, { matrix[2], matrix[4], matrix[5], 0.0f } };
			Lanes4 v = { axis[0], axis[1], axis[2], 0.0f };
			for(uint32_t i = 0; i < steps; i++) {
				Lanes4 w = columns[0] * v[0] + columns[1] * v[1] + columns[2] * v[2];
				float length = rsqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2] + 1e-32f);
				v = w * length;
			}
			for(uint32_t i = 0; i < 3; i++) axis[i] = v[i];
			for(uint32_t i = 0; i < 3; i++) mean[i] *= scale;
		}

		void get_principal_axis(float *axis, float *matrix, float *mean, uint32_t size, uint32_t steps, float scale) {
			get_axis(axis, matrix, mean, size, steps, scale);
		}

	} // namespace BC67

	/*
	 */
	namespace {

		using namespace BC67;

		constexpr uint32_t BlockSize = ImageCoderBC67::BlockSize;
		constexpr uint32_t BlockSize2 = ImageCoderBC67::BlockSize2;

		// partitions tried of two and three subsets, the nearest to lines; refits of the best
		// endpoints on the lattice of the codes and passes of code steps after them (FlagBest:
		// least-squares refits before quantisation and passes of wider steps)
		constexpr uint32_t BC7Tries[2] = { 2, 2 }, BC7BestTries[2] = { 8, 4 };
		constexpr uint32_t BC7LatticeFits = 1, BC7Steps = 1, BC7BestRefits = 3, BC7BestSteps = 2;
		// a translucent block tries mode 7 only past this squared error of one subset (below it
		// the partition spends the alpha precision the one-subset modes keep)
		constexpr uint32_t BC7AlphaSubsetError = 1024;
		// an opaque block tries three subsets only past this squared error of the best so far
		// (below it their coarser ends and indices rarely gain)
		constexpr uint32_t BC7ThreeSubsetError = 128;
		// lost quantised ends remembered while the endpoint steps of FlagBest run
		constexpr uint32_t BC7LostEnds = 4;
		// rotations of modes 4 and 5 tried, those whose other channels lie nearest to a line first
		constexpr uint32_t BC7Rotations = 1;
		// partitions kept by the clusters of the projections before the line errors rank them:
		// of two subsets with alpha, of two subsets without (where a subset of two flat colours
		// lies on a line the clusters miss, and a third subset is the other choice), of three
		constexpr uint32_t BC7Selected[3] = { 4, 64, 16 }, BC7BestSelected = 64;
		// FlagFast: a two-subset mode only past this squared error over the block, a rotation
		// mode on an opaque block only past this one (a further mode only when its estimated
		// error is below the error to beat; each mode coded once, on the line's ends)
		constexpr uint32_t BC7FastSubsetError = 1024, BC7FastRotationError = 64;
		// line errors (squared 8-bit units over the block) taken as equal
		constexpr float BC7Tie = 4.0f;

		struct BC7ColorBlock {
			bool alpha = false;					// some covered pixel is not opaque
			bool flat = false;					// every pixel the same
			uint8_t src[BlockSize2][4];
			uint32_t error = 0xffffffffu;
			uint8_t colors[6][4] = {};			// best endpoints before quantisation
		};

		// what a trial codes beside its endpoints
		struct BC7Setting {
			uint32_t mode = 6;
			uint32_t partition = 0;
			uint32_t rotation = 0;
			uint32_t selection = 0;
		};

		uint32_t get_subset(const BC7Mode &mode, uint32_t partition, uint32_t pixel) {
			if(mode.subsets == 1) return 0;
			return (ImageCoderBC67::bc67_partitions[mode.subsets - 2][partition] >> (2 * pixel)) & 3;
		}

		// the anchor pixel of a subset, whose index has one bit less
		uint32_t get_anchor(const BC7Mode &mode, uint32_t partition, uint32_t subset) {
			if(subset == 0) return 0;
			if(mode.subsets == 2) return ImageCoderBC67::bc67_anchors[0][partition];
			return ImageCoderBC67::bc67_anchors[subset][partition];
		}


		// every byte quantised to 1 to 8 bits, and every value of 1 to 8 bits expanded back by
		// bit replication
		struct LevelTables {
			uint8_t quantized[9][256] = {}, expanded[9][256] = {}, below[9][256] = {};
			constexpr LevelTables() {
				for(uint32_t bits = 1; bits <= 8; bits++) {
					for(uint32_t x = 0; x < 256; x++) {
						quantized[bits][x] = (bits >= 8) ? (uint8_t)x : (uint8_t)(((1u << bits) - 1) * (x + (128u >> bits)) / 255);
						// the modes' endpoints have 5 bits or more
						expanded[bits][x] = (bits >= 4 && x < (1u << bits)) ? (uint8_t)((x << (8 - bits)) | (x >> (2 * bits - 8))) : 0;
					}
					// the highest code decoding to at most each value (the decoded values rise)
					for(uint32_t x = 0, code = 0; x < 256 && bits >= 4; x++) {
						while(code + 1 < (1u << bits) && expanded[bits][code + 1] <= x) code++;
						below[bits][x] = (uint8_t)code;
					}
				}
			}
		};
		// built at compile time, so an encoder may run from another file's static constructor
		constexpr LevelTables level_tables;
		const LevelTables &get_level_tables() {
			return level_tables;
		}

		// function.template operator()<Colors, Alpha>() with the mode's ends and alpha known at
		// compile time (the three-subset modes have no alpha)
		template <typename Function> [[gnu::always_inline]] inline void with_mode_colors(const BC7Mode &mode, bool alpha, const Function &function) {
			if(mode.colors == 2) {
				if(alpha) function.template operator()<2, true>();
				else function.template operator()<2, false>();
			} else if(mode.colors == 4) {
				if(alpha) function.template operator()<4, true>();
				else function.template operator()<4, false>();
			} else {
				function.template operator()<6, false>();
			}
		}

		// endpoints quantised to the mode's precision, p-bits in the lowest bit of every channel;
		// an opaque block keeps its p-bit at 1 in the modes with alpha, so alpha stays 255
		void encode_colors(uint8_t (*dest)[4], const uint8_t (*src)[4], const BC7Mode &mode, bool opaque) {
			uint32_t pbits = mode.value_pbits + mode.shared_pbits;
			uint32_t color_bits = mode.color_bits + pbits;
			uint32_t alpha_bits = (mode.alpha_bits) ? mode.alpha_bits + pbits : 0;
			const LevelTables &tables = get_level_tables();
			const uint8_t *color_levels = tables.quantized[color_bits], *alpha_levels = tables.quantized[alpha_bits];
			// (the ends and alpha known at compile time)
			auto encode = [&]<uint32_t Colors, bool Alpha>() {
				constexpr uint32_t channels = (Alpha) ? 4 : 3;
				for(uint32_t e = 0; e < Colors; e++) {
					for(uint32_t c = 0; c < 3; c++) dest[e][c] = color_levels[src[e][c]];
					dest[e][3] = (Alpha) ? alpha_levels[src[e][3]] : 0;
				}
				auto force = [&](uint8_t *color, uint32_t bit) {
					for(uint32_t c = 0; c < channels; c++) color[c] = (uint8_t)((color[c] & ~1u) | bit);
				};
				if(mode.value_pbits) {
					for(uint32_t e = 0; e < Colors; e++) {
						uint32_t bit = (opaque && Alpha) ? 1 : ((dest[e][0] + dest[e][1] + dest[e][2]) & 1);
						force(dest[e], bit);
					}
				}
				if(mode.shared_pbits) {
					for(uint32_t s = 0; s < Colors / 2; s++) {
						uint8_t *c0 = dest[2 * s], *c1 = dest[2 * s + 1];
						uint32_t bit = ((c0[0] + c0[1] + c0[2]) | (c1[0] + c1[1] + c1[2])) & 1;
						force(c0, bit);
						force(c1, bit);
					}
				}
			};
			with_mode_colors(mode, alpha_bits != 0, encode);
		}

		// quantised endpoints back to 8 bits by bit replication
		void decode_colors(uint8_t (*dest)[4], const uint8_t (*src)[4], const BC7Mode &mode) {
			uint32_t pbits = mode.value_pbits + mode.shared_pbits;
			uint32_t color_bits = mode.color_bits + pbits;
			uint32_t alpha_bits = (mode.alpha_bits) ? mode.alpha_bits + pbits : 0;
			const LevelTables &tables = get_level_tables();
			const uint8_t *color_values = tables.expanded[color_bits], *alpha_values = tables.expanded[alpha_bits];
			auto decode = [&]<uint32_t Colors, bool Alpha>() {
				for(uint32_t e = 0; e < Colors; e++) {
					for(uint32_t c = 0; c < 3; c++) dest[e][c] = color_values[src[e][c]];
					dest[e][3] = (Alpha) ? alpha_values[src[e][3]] : 255;
				}
			};
			// (the ends and alpha known at compile time)
			with_mode_colors(mode, alpha_bits != 0, decode);
		}

		uint32_t get_distance(const uint8_t *a, const uint8_t *b, bool alpha) {
			int32_t dr = (int32_t)a[0] - b[0], dg = (int32_t)a[1] - b[1], db = (int32_t)a[2] - b[2];
			uint32_t ret = (uint32_t)(dr * dr + dg * dg + db * db);
			if(alpha) {
				int32_t da = (int32_t)a[3] - b[3];
				ret += (uint32_t)(da * da);
			}
			return ret;
		}

		// palette entries channel by channel, so that a pixel meets every entry at once;
		// held as floats, which are exact for these integer distances and sums (all
		// below 2^24) and have a vector minimum
		struct Palette {
			float values[4][16];
		};

		// the interpolation weights of 2, 3 and 4 index bits and 64 less them, as floats, repeated
		// to 16 entries
		struct PaletteWeights {
			float weights[3][16] = {}, others[3][16] = {};
			constexpr PaletteWeights() {
				for(uint32_t b = 0; b < 3; b++) {
					for(uint32_t i = 0; i < 16; i++) {
						uint32_t w = ImageCoderBC67::bc67_weights[b][i & ((4u << b) - 1)];
						weights[b][i] = (float)w, others[b][i] = (float)(64 - w);
					}
				}
			}
		};
		constexpr PaletteWeights palette_weights;
		const PaletteWeights &get_palette_weights() {
			return palette_weights;
		}

		// the entries of the byte palette, four at a time: the interpolation in floats is exact
		// (integers below 2^15), the division by 64 too, and the conversion rounds down
		// (only the channels [first, last), each with the entries of its own index bits)
		[[gnu::always_inline]] inline void create_palette(Palette &dest, const uint8_t *c0, const uint8_t *c1, uint32_t color_bits, uint32_t alpha_bits, uint32_t first = 0, uint32_t last = 4) {
			using Int4 = int32_t __attribute__((vector_size(16)));
			using Float4 = float __attribute__((vector_size(16)));
			const PaletteWeights &table = get_palette_weights();
			const float *weights[2] = { table.weights[color_bits - 2], table.weights[alpha_bits - 2] };
			const float *others[2] = { table.others[color_bits - 2], table.others[alpha_bits - 2] };
			for(uint32_t c = first; c < last; c++) {
				uint32_t num = 1u << ((c == 3) ? alpha_bits : color_bits);
				for(uint32_t i = 0; i < num; i += 4) {
					Float4 w, o;
					memcpy(&w, weights[c == 3] + i, sizeof(w));
					memcpy(&o, others[c == 3] + i, sizeof(o));
					Float4 v = ((float)c0[c] * o + (float)c1[c] * w + 32.0f) * (1.0f / 64.0f);
					Float4 values = __builtin_convertvector(__builtin_convertvector(v, Int4), Float4);
					memcpy(&dest.values[c][i], &values, sizeof(values));
				}
			}
		}

		// the same with the entries of colour and alpha known at compile time
		template <uint32_t Colors, uint32_t Alphas> [[gnu::always_inline]] inline void create_palette(Palette &dest, const uint8_t *c0, const uint8_t *c1, uint32_t first, uint32_t last) {
			using Int4 = int32_t __attribute__((vector_size(16)));
			using Float4 = float __attribute__((vector_size(16)));
			constexpr uint32_t color_bits = (Colors == 4) ? 2 : ((Colors == 8) ? 3 : 4), alpha_bits = (Alphas == 4) ? 2 : ((Alphas == 8) ? 3 : 4);
			const PaletteWeights &table = get_palette_weights();
			for(uint32_t c = first; c < last; c++) {
				auto fill = [&](const float *weights, const float *others, uint32_t i) {
					Float4 w, o;
					memcpy(&w, weights + i, sizeof(w));
					memcpy(&o, others + i, sizeof(o));
					Float4 v = ((float)c0[c] * o + (float)c1[c] * w + 32.0f) * (1.0f / 64.0f);
					Float4 values = __builtin_convertvector(__builtin_convertvector(v, Int4), Float4);
					memcpy(&dest.values[c][i], &values, sizeof(values));
				};
				if(c == 3) for(uint32_t i = 0; i < Alphas; i += 4) fill(table.weights[alpha_bits - 2], table.others[alpha_bits - 2], i);
				else for(uint32_t i = 0; i < Colors; i += 4) fill(table.weights[color_bits - 2], table.others[color_bits - 2], i);
			}
		}

		using Float4 = float __attribute__((vector_size(16)));
		using Int4 = int32_t __attribute__((vector_size(16)));

		Float4 load4(const float *src) {
			Float4 ret;
			memcpy(&ret, src, sizeof(ret));
			return ret;
		}

		// the smallest of four lanes
		[[gnu::always_inline]] inline float get_min4(Float4 v) {
			Float4 s = __builtin_shufflevector(v, v, 2, 3, 0, 1);
			v = (s < v) ? s : v;
			s = __builtin_shufflevector(v, v, 1, 0, 3, 2);
			v = (s < v) ? s : v;
			return v[0];
		}

		// the smallest squared distance of a pixel to Num entries, alpha counted when Alpha,
		// four entries at a time (exact integers, so the order of the minimum does not matter)
		template <uint32_t Num, bool Alpha> [[gnu::always_inline]] inline uint32_t get_min_distance(const uint8_t *pixel, const Palette &palette) {
			float r = (float)pixel[0], g = (float)pixel[1], b = (float)pixel[2], a = (float)pixel[3];
			auto get = [&](uint32_t j) {
				Float4 dr = r - load4(&palette.values[0][4 * j]), dg = g - load4(&palette.values[1][4 * j]), db = b - load4(&palette.values[2][4 * j]);
				Float4 d = dr * dr + dg * dg + db * db;
				if(Alpha) {
					Float4 da = a - load4(&palette.values[3][4 * j]);
					d += da * da;
				}
				return d;
			};
			Float4 low = get(0);
			#pragma GCC unroll 16
			for(uint32_t j = 1; j < Num / 4; j++) {
				Float4 d = get(j);
				low = (d < low) ? d : low;
			}
			return (uint32_t)get_min4(low);
		}

		// the pixels of a subset of a partition word (two bits a pixel), one bit each
		inline uint32_t get_subset_pixels(uint32_t subsets, uint32_t subset) {
			uint32_t low = subsets & 0x55555555u, high = (subsets >> 1) & 0x55555555u;
			uint32_t x = (subset == 0) ? ~(low | high) & 0x55555555u : ((subset == 1) ? low & ~high : high & ~low);
			x = (x | (x >> 1)) & 0x33333333u;
			x = (x | (x >> 2)) & 0x0f0f0f0fu;
			x = (x | (x >> 4)) & 0x00ff00ffu;
			return (x | (x >> 8)) & 0xffffu;
		}

		// the error of every subset into errors, those whose bit is set in known kept as they are;
		// the sums stop once the whole reaches the error to beat (integer sums: any order gives
		// the same whole)
		template <uint32_t Num, bool Alpha> uint32_t get_color_error(const BC7ColorBlock &block, const BC7Mode &mode, uint32_t partition, const uint8_t (*colors)[4], uint32_t *errors, uint32_t known) {
			// the alpha entries only where alpha counts
			Palette palettes[3];
			for(uint32_t s = 0; s < mode.subsets; s++) if(!(known & (1u << s))) create_palette<Num, Num>(palettes[s], colors[2 * s], colors[2 * s + 1], 0, (Alpha) ? 4 : 3);
			if(mode.subsets == 1) {
				uint32_t ret = 0;
				if(block.flat) ret = BlockSize2 * get_min_distance<Num, Alpha>(block.src[0], palettes[0]);
				else for(uint32_t i = 0; i < BlockSize2 && ret < block.error; i++) ret += get_min_distance<Num, Alpha>(block.src[i], palettes[0]);
				return errors[0] = ret;
			}
			uint32_t subsets = ImageCoderBC67::bc67_partitions[mode.subsets - 2][partition], ret = 0;
			for(uint32_t s = 0; s < mode.subsets; s++) if(known & (1u << s)) ret += errors[s];
			for(uint32_t s = 0; s < mode.subsets && ret < block.error; s++) {
				if(known & (1u << s)) continue;
				uint32_t error = 0;
				for(uint32_t m = get_subset_pixels(subsets, s); m != 0 && ret + error < block.error; m &= m - 1) {
					error += get_min_distance<Num, Alpha>(block.src[std::countr_zero(m)], palettes[s]);
				}
				errors[s] = error;
				ret += error;
			}
			return ret;
		}

		// error of expanded endpoints: single subset or partitioned, alpha counted when the block
		// has it; the subsets in known keep their errors and need no palette
		// function.template operator()<Num, Alpha>() with the entries of a mode's first indices and
		// alpha known at compile time
		template <typename Function> [[gnu::always_inline]] inline uint32_t with_index_entries(const BC7Mode &mode, bool alpha, const Function &function) {
			switch(mode.index_bits[0] * 2 + alpha) {
				case 4: return function.template operator()<4, false>();
				case 5: return function.template operator()<4, true>();
				case 6: return function.template operator()<8, false>();
				case 7: return function.template operator()<8, true>();
				case 8: return function.template operator()<16, false>();
				default: return function.template operator()<16, true>();
			}
		}

		uint32_t get_color_error(const BC7ColorBlock &block, const BC7Mode &mode, uint32_t partition, const uint8_t (*colors)[4], uint32_t *errors, uint32_t known) {
			return with_index_entries(mode, block.alpha, [&]<uint32_t Num, bool Alpha>() { return get_color_error<Num, Alpha>(block, mode, partition, colors, errors, known); });
		}

		// the 16 pixels of a block channel by channel
		struct PixelLanes {
			float channels[4][16];
		};

		void get_pixel_lanes(PixelLanes &dest, const uint8_t (*pixels)[4]) {
			using Byte16 = uint8_t __attribute__((vector_size(16)));
			using Byte4 = uint8_t __attribute__((vector_size(4)));
			using Lanes = float __attribute__((vector_size(16)));
			// four pixels at a time, their bytes turned channel by channel
			for(uint32_t q = 0; q < BlockSize2; q += 4) {
				Byte16 v;
				memcpy(&v, pixels[q], sizeof(v));
				Byte4 channels[4] = { __builtin_shufflevector(v, v, 0, 4, 8, 12), __builtin_shufflevector(v, v, 1, 5, 9, 13), __builtin_shufflevector(v, v, 2, 6, 10, 14), __builtin_shufflevector(v, v, 3, 7, 11, 15) };
				for(uint32_t c = 0; c < 4; c++) {
					Lanes values = __builtin_convertvector(channels[c], Lanes);
					memcpy(&dest.channels[c][q], &values, sizeof(values));
				}
			}
		}

		// four pixels in lanes, channel by channel
		struct PixelQuad {
			Float4 r, g, b, a;
		};

		[[gnu::always_inline]] inline PixelQuad get_pixel_quad(const PixelLanes &pixels, uint32_t q) {
			return { load4(&pixels.channels[0][q]), load4(&pixels.channels[1][q]), load4(&pixels.channels[2][q]), load4(&pixels.channels[3][q]) };
		}

		// the subsets of pixels q to q + 3 in a partition word
		[[gnu::always_inline]] inline Int4 get_subset_quad(uint32_t words, uint32_t q) {
			return (Int4){ (int32_t)((words >> (2 * q)) & 3), (int32_t)((words >> (2 * q + 2)) & 3), (int32_t)((words >> (2 * q + 4)) & 3), (int32_t)((words >> (2 * q + 6)) & 3) };
		}

		// the subset of every pixel of every partition of two and three subsets, four pixels a row
		struct SubsetLanes {
			Int4 lanes[2][ImageCoderBC67::BC7Partitions][BlockSize2 / 4];
			SubsetLanes() {
				for(uint32_t t = 0; t < 2; t++) {
					for(uint32_t p = 0; p < ImageCoderBC67::BC7Partitions; p++) {
						for(uint32_t q = 0; q < BlockSize2; q += 4) lanes[t][p][q / 4] = get_subset_quad(ImageCoderBC67::bc67_partitions[t][p], q);
					}
				}
			}
		};
		const SubsetLanes &get_subset_lanes() {
			static const SubsetLanes ret;
			return ret;
		}

		[[gnu::always_inline]] inline void store4(uint32_t *dest, Int4 values) {
			for(uint32_t k = 0; k < 4; k++) dest[k] = (uint32_t)values[k];
		}

		// the squared distances of four pixels to entry j of a palette, alpha counted when Alpha
		template <bool Alpha> [[gnu::always_inline]] inline Float4 get_distance(const PixelQuad &quad, const Palette &palette, uint32_t j) {
			Float4 dr = quad.r - palette.values[0][j], dg = quad.g - palette.values[1][j], db = quad.b - palette.values[2][j];
			Float4 d = dr * dr + dg * dg + db * db;
			if(Alpha) {
				Float4 da = quad.a - palette.values[3][j];
				d += da * da;
			}
			return d;
		}

		// the nearest of num entries by distance(j) in every lane: the first on ties into index and,
		// when Last, the last into index_last; returns the nearest distances (the loop unrolled
		// when Unroll)
		template <bool Last, bool Unroll = true, typename Distance> [[gnu::always_inline]] inline Float4 get_nearest(Int4 &index, Int4 &index_last, uint32_t num, const Distance &distance) {
			Float4 low = distance(0);
			index = (Int4){}, index_last = (Int4){};
			auto step = [&](uint32_t j) {
				Float4 d = distance(j);
				if(Last) index_last = (d <= low) ? (Int4){} + (int32_t)j : index_last;
				Int4 closer = (d < low);
				low = (closer) ? d : low;
				index = (closer) ? (Int4){} + (int32_t)j : index;
			};
			if(Unroll) {
				#pragma GCC unroll 16
				for(uint32_t j = 1; j < num; j++) step(j);
			} else {
				for(uint32_t j = 1; j < num; j++) step(j);
			}
			return low;
		}

		// the nearest scalar alpha entries of four pixels
		template <bool Last, bool Unroll = true> [[gnu::always_inline]] inline Float4 get_nearest_alpha(Int4 &index, Int4 &index_last, uint32_t num, Float4 a, const Palette &palette) {
			return get_nearest<Last, Unroll>(index, index_last, num, [&](uint32_t j) {
				Float4 da = a - palette.values[3][j];
				return da * da;
			});
		}

		// the nearest entries stored at dest (and at last when Last)
		template <bool Last, typename Distance> [[gnu::always_inline]] inline void put_nearest(uint32_t *dest, uint32_t *last, uint32_t num, const Distance &distance) {
			Int4 index, index_last;
			get_nearest<Last>(index, index_last, num, distance);
			store4(dest, index);
			if(Last) store4(last, index_last);
		}

		// the nearest colour entries of four pixels in the palettes of their subsets (as from
		// get_subset_quad), the first on ties into found and, when Last, the last into found_last;
		// each(s, in, low) gets the lanes in subset s and their nearest distances
		template <bool Alpha, bool Last, typename Each> [[gnu::always_inline]] inline void get_subset_nearest(Int4 &found, Int4 &found_last, const PixelQuad &quad, Int4 subsets, uint32_t count, const Palette *palettes, uint32_t num, const Each &each) {
			found = (Int4){}, found_last = (Int4){};
			for(uint32_t s = 0; s < count; s++) {
				Int4 in = (subsets == (int32_t)s);
				if(in[0] == 0 && in[1] == 0 && in[2] == 0 && in[3] == 0) continue;
				const Palette &palette = palettes[s];
				Int4 index, index_last;
				Float4 low = get_nearest<Last>(index, index_last, num, [&](uint32_t j) { return get_distance<Alpha>(quad, palette, j); });
				found = (in) ? index : found;
				if(Last) found_last = (in) ? index_last : found_last;
				each(s, in, low);
			}
		}

		// the colour and the alpha error apart (parts[0] and parts[1]), four pixels at a time, a
		// part whose bit is set in known kept as it is; the distances and their sums are
		// integers below 2^24, exact in any order
		template <uint32_t Colors, uint32_t Alphas> uint32_t get_rotation_error(const PixelLanes &pixels, const uint8_t (*colors)[4], uint32_t *parts, uint32_t known) {
			// the entries of the parts not known
			Palette palette;
			create_palette<Colors, Alphas>(palette, colors[0], colors[1], (known & 1) ? 3 : 0, (known & 2) ? 3 : 4);
			auto get_sum = [](Float4 v) { return (uint32_t)((v[0] + v[1]) + (v[2] + v[3])); };
			if(!(known & 1)) {
				// each entry's channels in every lane once, not at every four pixels
				Float4 entries[Colors][3];
				for(uint32_t j = 0; j < Colors; j++) for(uint32_t c = 0; c < 3; c++) entries[j][c] = (Float4){} + palette.values[c][j];
				Float4 total = {};
				for(uint32_t q = 0; q < BlockSize2; q += 4) {
					Float4 r = load4(&pixels.channels[0][q]), g = load4(&pixels.channels[1][q]), b = load4(&pixels.channels[2][q]);
					auto distance = [&](uint32_t j) {
						Float4 dr = r - entries[j][0], dg = g - entries[j][1], db = b - entries[j][2];
						return dr * dr + dg * dg + db * db;
					};
					Int4 index, index_last;
					total += get_nearest<false>(index, index_last, Colors, distance);
				}
				parts[0] = get_sum(total);
			}
			if(!(known & 2)) {
				Float4 total = {};
				for(uint32_t q = 0; q < BlockSize2; q += 4) {
					Int4 index, index_last;
					total += get_nearest_alpha<false>(index, index_last, Alphas, load4(&pixels.channels[3][q]), palette);
				}
				parts[1] = get_sum(total);
			}
			return parts[0] + parts[1];
		}

		// the nearest entries of the 16 pixels, the first on ties, four pixels in lanes: colour
		// entries (alpha counted when Alpha) of each pixel's subset, and when scalars the alpha
		// entries of the first palette apart (the distances are exact integers in floats); only
		// the first num pixels (a multiple of 4). Last gives the last entries on ties too (into
		// lasts[0] and lasts[1])
		// the same for the rotation modes (one palette, scalar indices), the entries known at
		// compile time
		template <uint32_t Colors, uint32_t Alphas, bool Last> void get_rotation_indices(uint32_t *colors, uint32_t *alphas, uint32_t *const *lasts, const PixelLanes &pixels, const Palette &palette, uint32_t num) {
			for(uint32_t q = 0; q < num; q += 4) {
				PixelQuad quad = get_pixel_quad(pixels, q);
				put_nearest<Last>(colors + q, (Last) ? lasts[0] + q : nullptr, Colors, [&](uint32_t j) { return get_distance<false>(quad, palette, j); });
				Int4 index, index_last;
				get_nearest_alpha<Last>(index, index_last, Alphas, quad.a, palette);
				store4(alphas + q, index);
				if(Last) store4(lasts[1] + q, index_last);
			}
		}

		template <bool Alpha, bool Last, uint32_t Colors> void get_lane_indices(uint32_t *colors, uint32_t *alphas, uint32_t *const *lasts, const PixelLanes &pixels, const BC7Mode &mode, uint32_t partition, const Palette *palettes, uint32_t num_colors, uint32_t num_alphas, uint32_t num, int);

		template <bool Alpha, bool Last> void get_lane_indices(uint32_t *colors, uint32_t *alphas, uint32_t *const *lasts, const PixelLanes &pixels, const BC7Mode &mode, uint32_t partition, const Palette *palettes, uint32_t num_colors, uint32_t num_alphas, uint32_t num) {
			if(!Alpha && alphas && mode.subsets == 1) {
				if(num_colors == 4 && num_alphas == 4) get_rotation_indices<4, 4, Last>(colors, alphas, lasts, pixels, palettes[0], num);
				else if(num_colors == 4 && num_alphas == 8) get_rotation_indices<4, 8, Last>(colors, alphas, lasts, pixels, palettes[0], num);
				else if(num_colors == 8 && num_alphas == 4) get_rotation_indices<8, 4, Last>(colors, alphas, lasts, pixels, palettes[0], num);
				else get_lane_indices<Alpha, Last, 0>(colors, alphas, lasts, pixels, mode, partition, palettes, num_colors, num_alphas, num, 0);
				return;
			}
			// (the entries of colour known at compile time)
			if(num_colors == 4) get_lane_indices<Alpha, Last, 4>(colors, alphas, lasts, pixels, mode, partition, palettes, num_colors, num_alphas, num, 0);
			else if(num_colors == 8) get_lane_indices<Alpha, Last, 8>(colors, alphas, lasts, pixels, mode, partition, palettes, num_colors, num_alphas, num, 0);
			else if(num_colors == 16) get_lane_indices<Alpha, Last, 16>(colors, alphas, lasts, pixels, mode, partition, palettes, num_colors, num_alphas, num, 0);
			else get_lane_indices<Alpha, Last, 0>(colors, alphas, lasts, pixels, mode, partition, palettes, num_colors, num_alphas, num, 0);
		}

		template <bool Alpha, bool Last, uint32_t Colors> void get_lane_indices(uint32_t *colors, uint32_t *alphas, uint32_t *const *lasts, const PixelLanes &pixels, const BC7Mode &mode, uint32_t partition, const Palette *palettes, uint32_t num_colors, uint32_t num_alphas, uint32_t num, int) {
			if(Colors) num_colors = Colors;
			const Int4 *subsets = (mode.subsets > 1) ? get_subset_lanes().lanes[mode.subsets - 2][partition] : nullptr;
			for(uint32_t q = 0; q < num; q += 4) {
				PixelQuad quad = get_pixel_quad(pixels, q);
				Int4 found, found_last;
				get_subset_nearest<Alpha, Last>(found, found_last, quad, (subsets) ? subsets[q / 4] : (Int4){}, mode.subsets, palettes, num_colors, [](uint32_t, Int4, Float4) {});
				store4(colors + q, found);
				if(Last) store4(lasts[0] + q, found_last);
				if(!alphas) continue;
				Int4 index, index_last;
				get_nearest_alpha<Last, false>(index, index_last, num_alphas, quad.a, palettes[0]);
				store4(alphas + q, index);
				if(Last) store4(lasts[1] + q, index_last);
			}
		}

		// the nearest colour entries of the 16 pixels (the first on ties, as get_lane_indices) and
		// the error of every subset, alpha counted when Alpha (exact integers in any order)
		template <uint32_t Num, bool Alpha> uint32_t get_lane_errors(uint32_t *indices, uint32_t *errors, const PixelLanes &pixels, const BC7Mode &mode, uint32_t partition, const uint8_t (*colors)[4]) {
			Palette palettes[3];
			for(uint32_t s = 0; s < mode.subsets; s++) create_palette<Num, Num>(palettes[s], colors[2 * s], colors[2 * s + 1], 0, (Alpha) ? 4 : 3);
			const Int4 *subsets = (mode.subsets > 1) ? get_subset_lanes().lanes[mode.subsets - 2][partition] : nullptr;
			Float4 totals[3] = {};
			for(uint32_t q = 0; q < BlockSize2; q += 4) {
				Int4 found, found_last;
				get_subset_nearest<Alpha, false>(found, found_last, get_pixel_quad(pixels, q), (subsets) ? subsets[q / 4] : (Int4){}, mode.subsets, palettes, Num, [&](uint32_t s, Int4 in, Float4 low) { totals[s] += (in) ? low : (Float4){}; });
				store4(indices + q, found);
			}
			uint32_t ret = 0;
			for(uint32_t s = 0; s < mode.subsets; s++) ret += errors[s] = (uint32_t)((totals[s][0] + totals[s][1]) + (totals[s][2] + totals[s][3]));
			return ret;
		}

		uint32_t get_lane_errors(uint32_t *indices, uint32_t *errors, const PixelLanes &pixels, const BC7Mode &mode, uint32_t partition, const uint8_t (*colors)[4], bool alpha) {
			return with_index_entries(mode, alpha, [&]<uint32_t Num, bool Alpha>() { return get_lane_errors<Num, Alpha>(indices, errors, pixels, mode, partition, colors); });
		}

		void get_lane_indices(uint32_t *colors, uint32_t *alphas, const PixelLanes &pixels, const BC7Mode &mode, uint32_t partition, const Palette *palettes, uint32_t num_colors, uint32_t num_alphas, bool alpha) {
			if(alpha) get_lane_indices<true, false>(colors, alphas, nullptr, pixels, mode, partition, palettes, num_colors, num_alphas, BlockSize2);
			else get_lane_indices<false, false>(colors, alphas, nullptr, pixels, mode, partition, palettes, num_colors, num_alphas, BlockSize2);
		}

		// a lower bound of the error of any one-subset palette of four channels: the entries lie
		// within 1 of the line through the ends (half a level a channel of rounding), so with R the
		// squared distances of the pixels to their best line (the scatter's trace less its largest
		// eigenvalue) the error is at least R - 8 sqrt(R) (from the sum of (d_i - 1)^2 over the
		// pixels' distances d_i, as their sum is at most 4 sqrt(R)). The scatter from integer sums
		// (exact), its largest eigenvalue bounded from above by Newton steps on the characteristic
		// polynomial from above its roots (which stay above the largest)
		double get_line_bound(const PixelLanes &pixels, double error) {
			auto get = [](Float4 v) { return (double)((v[0] + v[1]) + (v[2] + v[3])); };
			// the trace first: R is at most a sixteenth of it
			Float4 sums[4] = {}, squares[4] = {};
			for(uint32_t q = 0; q < BlockSize2; q += 4) {
				for(uint32_t c = 0; c < 4; c++) {
					Float4 x = load4(&pixels.channels[c][q]);
					sums[c] += x, squares[c] += x * x;
				}
			}
			// 16 times the scatter
			double m[4][4], means[4], trace = 0.0;
			for(uint32_t c = 0; c < 4; c++) means[c] = get(sums[c]), m[c][c] = 16.0 * get(squares[c]) - means[c] * means[c], trace += m[c][c];
			if(trace / 16.0 - 8.0 * std::sqrt(trace / 16.0) < error) return 0.0;
			Float4 products[6] = {};
			for(uint32_t q = 0; q < BlockSize2; q += 4) {
				Float4 x[4];
				for(uint32_t c = 0; c < 4; c++) x[c] = load4(&pixels.channels[c][q]);
				products[0] += x[0] * x[1], products[1] += x[0] * x[2], products[2] += x[0] * x[3];
				products[3] += x[1] * x[2], products[4] += x[1] * x[3], products[5] += x[2] * x[3];
			}
			double norm = 0.0;
			for(uint32_t a = 0, k = 0; a < 4; a++) {
				for(uint32_t b = a + 1; b < 4; b++, k++) m[a][b] = m[b][a] = 16.0 * get(products[k]) - means[a] * means[b], norm += 2.0 * m[a][b] * m[a][b];
				norm += m[a][a] * m[a][a];
			}
			// x^4 - c1 x^3 + c2 x^2 - c3 x + c4: sums of the principal minors
			auto minor3 = [&](uint32_t a, uint32_t b, uint32_t c) {
				return m[a][a] * (m[b][b] * m[c][c] - m[b][c] * m[b][c]) - m[a][b] * (m[a][b] * m[c][c] - m[b][c] * m[a][c]) + m[a][c] * (m[a][b] * m[b][c] - m[b][b] * m[a][c]);
			};
			double c2 = 0.0;
			for(uint32_t a = 0; a < 4; a++) for(uint32_t b = a + 1; b < 4; b++) c2 += m[a][a] * m[b][b] - m[a][b] * m[a][b];
			double c3 = minor3(0, 1, 2) + minor3(0, 1, 3) + minor3(0, 2, 3) + minor3(1, 2, 3);
			double c4 = m[0][0] * minor3(1, 2, 3) - m[0][1] * (m[1][0] * (m[2][2] * m[3][3] - m[2][3] * m[3][2]) - m[1][2] * (m[2][0] * m[3][3] - m[2][3] * m[3][0]) + m[1][3] * (m[2][0] * m[3][2] - m[2][2] * m[3][0])) + m[0][2] * (m[1][0] * (m[2][1] * m[3][3] - m[2][3] * m[3][1]) - m[1][1] * (m[2][0] * m[3][3] - m[2][3] * m[3][0]) + m[1][3] * (m[2][0] * m[3][1] - m[2][1] * m[3][0])) - m[0][3] * (m[1][0] * (m[2][1] * m[3][2] - m[2][2] * m[3][1]) - m[1][1] * (m[2][0] * m[3][2] - m[2][2] * m[3][0]) + m[1][2] * (m[2][0] * m[3][1] - m[2][1] * m[3][0]));
			// the Frobenius norm is at least the largest eigenvalue
			double x = std::sqrt(norm) * (1.0 + 1e-9) + 1.0;
			for(uint32_t i = 0; i < 8; i++) {
				double p = (((x - trace) * x + c2) * x - c3) * x + c4, d = ((4.0 * x - 3.0 * trace) * x + 2.0 * c2) * x - c3;
				if(!(d > 0.0) || !(p > 0.0)) break;
				double next = x - p / d;
				if(!(next < x)) break;
				x = next;
			}
			// a margin for the rounding of the steps
			double residual = (trace - (x * (1.0 + 1e-7) + 1e-3)) / 16.0;
			if(residual <= 64.0) return 0.0;
			return residual - 8.0 * std::sqrt(residual);
		}

		// error of modes 4 and 5 on rotated pixels: colour and scalar indices apart
		[[gnu::always_inline]] inline uint32_t get_rotation_error(const PixelLanes &pixels, const BC7Mode &mode, uint32_t selection, const uint8_t (*colors)[4], uint32_t *parts, uint32_t known) {
			uint32_t color_bits = mode.index_bits[selection], alpha_bits = mode.index_bits[selection ^ 1];
			if(color_bits == 2 && alpha_bits == 2) return get_rotation_error<4, 4>(pixels, colors, parts, known);
			if(color_bits == 2) return get_rotation_error<4, 8>(pixels, colors, parts, known);
			return get_rotation_error<8, 4>(pixels, colors, parts, known);
		}

		void rotate(uint8_t (*dest)[4], const uint8_t (*src)[4], uint32_t rotation) {
			memcpy(dest, src, sizeof(uint8_t) * 4 * BlockSize2);
			if(rotation == 0) return;
			for(uint32_t i = 0; i < BlockSize2; i++) Pelk::swap(dest[i][rotation - 1], dest[i][3]);
		}

		void get_axis_color(uint8_t *dest, const float *mean, const float *axis, float distance) {
			for(uint32_t c = 0; c < 3; c++) dest[c] = (uint8_t)Pelk::clamp((int32_t)(mean[c] + axis[c] * distance), 0, 255);
		}

		// every byte value divided by 255, as the division gives it
		struct UnitValues {
			float values[256] = {};
			constexpr UnitValues() {
				for(uint32_t i = 0; i < 256; i++) values[i] = (float)i / 255.0f;
			}
		};
		// built at compile time, so an encoder may run from another file's static constructor
		constexpr UnitValues unit_values_table;
		const UnitValues &get_unit_values() {
			return unit_values_table;
		}

		// the principal axis of a subset's sums and its spread off the axis (the covariance's
		// trace less the variance along the axis, in units of 1/255)
		struct AxisLine {
			float mean[3], axis[3], residual;
		};

		void get_axis_line(AxisLine &line, const uint8_t *bounds_min, const uint8_t *bounds_max, float *mean, float *matrix, uint32_t size) {
			const UnitValues &unit_values = get_unit_values();
			for(uint32_t c = 0; c < 3; c++) line.axis[c] = unit_values.values[bounds_max[c] - bounds_min[c]];
			const float *axis = line.axis;
			get_axis(line.axis, matrix, mean, size, 4, 255.0f);
			float along = axis[0] * (matrix[0] * axis[0] + matrix[1] * axis[1] + matrix[2] * axis[2]) + axis[1] * (matrix[1] * axis[0] + matrix[3] * axis[1] + matrix[4] * axis[2]) + axis[2] * (matrix[2] * axis[0] + matrix[4] * axis[1] + matrix[5] * axis[2]);
			line.residual = matrix[0] + matrix[3] + matrix[5] - along;
			memcpy(line.mean, mean, sizeof(line.mean));
		}

		// the ends of the pixels' projections on a line, four pixels at a time
		void get_line_colors(uint8_t *low, uint8_t *high, const PixelLanes &pixels, const AxisLine &line) {
			const float *mean = line.mean, *axis = line.axis;
			auto get = [&](uint32_t q) { return (load4(&pixels.channels[0][q]) - mean[0]) * axis[0] + (load4(&pixels.channels[1][q]) - mean[1]) * axis[1] + (load4(&pixels.channels[2][q]) - mean[2]) * axis[2]; };
			Float4 min = get(0), max = min;
			for(uint32_t q = 4; q < BlockSize2; q += 4) {
				Float4 t = get(q);
				min = (t < min) ? t : min;
				max = (t > max) ? t : max;
			}
			get_axis_color(low, mean, axis, get_min4(min));
			get_axis_color(high, mean, axis, -get_min4(-max));
		}

		// each pixel's channels in units of 1/255 (alpha zero) and their products: r r, r g, r b,
		// g g, then g b, b b (zero past them), as the subsets' sums of every partition read them
		struct AxisProducts {
			Float4 values[BlockSize2], products[BlockSize2][2];
		};

		void get_axis_products(AxisProducts &dest, const uint8_t (*pixels)[4]) {
			const UnitValues &unit_values = get_unit_values();
			for(uint32_t i = 0; i < BlockSize2; i++) {
				Float4 v = { unit_values.values[pixels[i][0]], unit_values.values[pixels[i][1]], unit_values.values[pixels[i][2]], 0.0f };
				dest.values[i] = v;
				dest.products[i][0] = __builtin_shufflevector(v, v, 0, 0, 0, 1) * __builtin_shufflevector(v, v, 0, 1, 2, 1);
				dest.products[i][1] = __builtin_shufflevector(v, v, 1, 2, 3, 3) * __builtin_shufflevector(v, v, 2, 2, 3, 3);
			}
		}

		// get_principal_axis on four sets of sums at once, one a lane (the same operations in the
		// same order, so the same axes and means; the means not scaled): axis[c] holds channel c
		// of the starting axes and then of the axes, matrix the sums of the products (xx, xy, xz,
		// yy, yz, zz), mean the sums of the channels, sizes the sizes (at least 1)
		void get_principal_axes(Float4 *axis, Float4 *matrix, Float4 *mean, Float4 sizes, uint32_t steps) {
			using UInt4 = uint32_t __attribute__((vector_size(16)));
			Float4 *m = matrix, *v = axis;
			get_covariances(m, mean, 1.0f / sizes);
			for(uint32_t step = 0; step < steps; step++) {
				Float4 w[3] = { m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[1] * v[0] + m[3] * v[1] + m[4] * v[2], m[2] * v[0] + m[4] * v[1] + m[5] * v[2] };
				Float4 y = get_rsqrt<Float4, UInt4>(w[0] * w[0] + w[1] * w[1] + w[2] * w[2] + 1e-32f);
				for(uint32_t c = 0; c < 3; c++) v[c] = w[c] * y;
			}
		}

		// axis endpoints of every subset of a partition, alpha from the subset's range: the same
		// sums as subset by subset (each in the order of the pixels), in one pass over the pixels;
		// the ends of the projections and of alpha four pixels at a time
		void get_partition_axis_colors(uint8_t (*colors)[4], const PixelLanes &lanes, const AxisProducts &products, const uint8_t *bounds_min, const uint8_t *bounds_max, const BC7Mode &mode, uint32_t partition) {
			const UnitValues &unit_values = get_unit_values();
			uint32_t words = ImageCoderBC67::bc67_partitions[mode.subsets - 2][partition];
			Float4 sums[3][3] = {};
			uint32_t sizes[3] = {};
			for(uint32_t i = 0; i < BlockSize2; i++) {
				uint32_t s = (words >> (2 * i)) & 3;
				sums[s][0] += products.values[i];
				sums[s][1] += products.products[i][0];
				sums[s][2] += products.products[i][1];
				sizes[s]++;
			}
			// the subsets' sums in lanes (an unused lane stays zero)
			auto transpose = [](Float4 *dest, const Float4 &r0, const Float4 &r1, const Float4 &r2) {
				Float4 r3 = {}, t0 = __builtin_shufflevector(r0, r1, 0, 4, 1, 5), t1 = __builtin_shufflevector(r0, r1, 2, 6, 3, 7);
				Float4 t2 = __builtin_shufflevector(r2, r3, 0, 4, 1, 5), t3 = __builtin_shufflevector(r2, r3, 2, 6, 3, 7);
				dest[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5), dest[1] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
				dest[2] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5), dest[3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
			};
			Float4 mean[4], m[8];
			transpose(mean, sums[0][0], sums[1][0], sums[2][0]);
			transpose(m, sums[0][1], sums[1][1], sums[2][1]);
			transpose(m + 4, sums[0][2], sums[1][2], sums[2][2]);
			Float4 counts = { (float)Pelk::max(sizes[0], 1u), (float)Pelk::max(sizes[1], 1u), (float)Pelk::max(sizes[2], 1u), 1.0f }, v[3];
			for(uint32_t c = 0; c < 3; c++) v[c] = Float4{} + unit_values.values[bounds_max[c] - bounds_min[c]];
			get_principal_axes(v, m, mean, counts, 4);
			float means[3][3], axes[3][3];
			for(uint32_t s = 0; s < mode.subsets; s++) {
				for(uint32_t c = 0; c < 3; c++) means[s][c] = mean[c][s] * 255.0f, axes[s][c] = v[c][s];
			}
			// the projections on each subset's line of its pixels, the others left out of the ends
			// (the alpha values are integers, so their least and largest are exact)
			const Int4 *subsets = get_subset_lanes().lanes[mode.subsets - 2][partition];
			for(uint32_t s = 0; s < mode.subsets; s++) {
				const float *mean = means[s], *axis = axes[s];
				Float4 low = {}, high = {}, alpha_low = {}, alpha_high = {};
				low += FLT_MAX, high -= FLT_MAX, alpha_low += 255.0f;
				for(uint32_t q = 0; q < BlockSize2; q += 4) {
					Float4 t = (load4(&lanes.channels[0][q]) - mean[0]) * axis[0] + (load4(&lanes.channels[1][q]) - mean[1]) * axis[1] + (load4(&lanes.channels[2][q]) - mean[2]) * axis[2];
					Float4 a = load4(&lanes.channels[3][q]);
					Int4 in = (subsets[q / 4] == (int32_t)s);
					low = (in & (t < low)) ? t : low;
					high = (in & (t > high)) ? t : high;
					alpha_low = (in & (a < alpha_low)) ? a : alpha_low;
					alpha_high = (in & (a > alpha_high)) ? a : alpha_high;
				}
				get_axis_color(colors[2 * s], mean, axis, get_min4(low));
				get_axis_color(colors[2 * s + 1], mean, axis, -get_min4(-high));
				colors[2 * s][3] = (uint8_t)get_min4(alpha_low);
				colors[2 * s + 1][3] = (uint8_t)-get_min4(-alpha_high);
			}
		}

		// the sums of every channel and of every product of two over the whole block, in the
		// order of the pixels: the sums of any three channels, as the rotations need them
		struct BlockMoments {
			float mean[4] = {};
			float matrix[4][4] = {};
		};

		// (a row of four products at a time, each sum in the same order; the rows' entries below
		// the diagonal are sums too, never read)
		void get_block_moments(BlockMoments &dest, const uint8_t (*pixels)[4]) {
			const UnitValues &unit_values = get_unit_values();
			Float4 mean = {}, rows[4] = {};
			for(uint32_t i = 0; i < BlockSize2; i++) {
				Float4 v = { unit_values.values[pixels[i][0]], unit_values.values[pixels[i][1]], unit_values.values[pixels[i][2]], unit_values.values[pixels[i][3]] };
				mean += v;
				for(uint32_t c = 0; c < 4; c++) rows[c] += v[c] * v;
			}
			memcpy(dest.mean, &mean, sizeof(dest.mean));
			for(uint32_t c = 0; c < 4; c++) memcpy(dest.matrix[c], &rows[c], sizeof(dest.matrix[c]));
		}

		// the line of the whole block with the channel rotation - 1 and alpha swapped
		void get_rotated_line(AxisLine &line, const uint8_t *bounds_min, const uint8_t *bounds_max, const BlockMoments &moments, uint32_t rotation) {
			uint32_t channels[3] = { 0, 1, 2 };
			if(rotation) channels[rotation - 1] = 3;
			float mean[3], matrix[6];
			auto get = [&](uint32_t a, uint32_t b) { return moments.matrix[Pelk::min(channels[a], channels[b])][Pelk::max(channels[a], channels[b])]; };
			for(uint32_t c = 0; c < 3; c++) mean[c] = moments.mean[channels[c]];
			matrix[0] = get(0, 0), matrix[1] = get(0, 1), matrix[2] = get(0, 2);
			matrix[3] = get(1, 1), matrix[4] = get(1, 2), matrix[5] = get(2, 2);
			get_axis_line(line, bounds_min, bounds_max, mean, matrix, BlockSize2);
		}

	} // namespace

	/*
	 */
	namespace BC67 {

		// the pixels of every subset past the first of every partition, one bit each: the
		// second subset of the two-subset table, then the second and third of the three-subset one
		struct SubsetMasks {
			uint16_t masks[3][ImageCoderBC67::BC7Partitions];
			// their sizes
			float sizes[3][ImageCoderBC67::BC7Partitions];
			SubsetMasks() {
				for(uint32_t p = 0; p < ImageCoderBC67::BC7Partitions; p++) {
					uint32_t two = 0, second = 0, third = 0;
					for(uint32_t i = 0; i < BlockSize2; i++) {
						two |= (uint32_t)(((ImageCoderBC67::bc67_partitions[0][p] >> (2 * i)) & 3) == 1) << i;
						second |= (uint32_t)(((ImageCoderBC67::bc67_partitions[1][p] >> (2 * i)) & 3) == 1) << i;
						third |= (uint32_t)(((ImageCoderBC67::bc67_partitions[1][p] >> (2 * i)) & 3) == 2) << i;
					}
					masks[0][p] = (uint16_t)two, masks[1][p] = (uint16_t)second, masks[2][p] = (uint16_t)third;
					for(uint32_t t = 0; t < 3; t++) sizes[t][p] = (float)std::popcount(masks[t][p]);
				}
			}
		};
		const SubsetMasks &get_subset_masks() {
			static const SubsetMasks ret;
			return ret;
		}

		// the bits set in 16 bits, without a library call where the processor has no instruction
		inline uint32_t get_count(uint32_t x) {
			x = x - ((x >> 1) & 0x5555u);
			x = (x & 0x3333u) + ((x >> 2) & 0x3333u);
			x = (x + (x >> 4)) & 0x0f0fu;
			return (x + (x >> 8)) & 0x1fu;
		}

		// the partitions of a shape ranked by the squared error of the best line through
		// each subset (its scatter less the largest eigenvalue, a few power steps), over
		// colour and, when the block has any, alpha; the errors in the same order, the
		// earlier candidate first on equal errors (in order: the first `first` and every one within
		// BC7Tie; the others after them in no order). The subsets' moments are integer sums,
		// exact in any order: they are read from the sums of every subset of each four
		// pixels. The line errors then run partition by partition in lanes.
		template <uint32_t Dims> void rank_partitions(const BC7ColorBlock &block, const BC7Mode &shape, const uint32_t *candidates, uint32_t num, uint32_t first, uint32_t *ranked, float *errors) {
			const SubsetMasks &subset_masks = get_subset_masks();
			// static: the lambdas below use them without a capture. Each pixel's moments in lanes:
			// its channels (zero past Dims), their squares, then the products with the channels
			// turned by one and, for four channels, by two (lanes repeated there are not read)
			static constexpr uint32_t Turns = Dims - 2, Width = 8 + 4 * Turns, Moments = Width;
			constexpr uint32_t Lanes = ImageCoderBC67::BC7Partitions;
			// the moment of each product of two channels
			struct Pairs {
				uint8_t index[Dims][Dims];
				constexpr Pairs() : index() {
					for(uint32_t c = 0; c < Dims; c++) {
						for(uint32_t d = 0; d < Dims; d++) {
							uint32_t low = Pelk::min(c, d), turn = (Pelk::max(c, d) - low) % Dims;
							// a pair turned past the last channel sits at the lane of the higher one
							if(turn > Dims / 2) low = Pelk::max(c, d), turn = Dims - turn;
							index[c][d] = (uint8_t)(4 + 4 * turn + low);
						}
					}
				}
			};
			static constexpr Pairs pairs;
			using Int4 = int32_t __attribute__((vector_size(16)));
			// the moments in floats: integers below 2^24, as are all their sums, so exact in any order
			using Byte4 = uint8_t __attribute__((vector_size(4)));
			float moments[BlockSize2][Width], total[Width];
			Float4 totals[Width / 4] = {}, keep = { 1.0f, 1.0f, 1.0f, (Dims == 4) ? 1.0f : 0.0f };
			for(uint32_t i = 0; i < BlockSize2; i++) {
				// the channels twice in a row: the turned channels are read from one past and two past
				// the first (the lane past three channels is not read: its channel is zero)
				Byte4 bytes;
				memcpy(&bytes, block.src[i], sizeof(bytes));
				Float4 v = __builtin_convertvector(__builtin_convertvector(bytes, Int4), Float4);
				float twice[8] = {};
				memcpy(twice, &v, sizeof(v));
				memcpy(twice + Dims, &v, sizeof(v));
				v *= keep;
				Float4 rows[4] = { v, v * v, v * load4(twice + 1), v * load4(twice + 2) };
				#pragma GCC unroll 4
				for(uint32_t k = 0; k < Width / 4; k++) totals[k] += rows[k];
				memcpy(moments[i], rows, sizeof(moments[i]));
			}
			memcpy(total, totals, sizeof(total));
			// quads[q][n]: the sums of the pixels 4q + b for the bits b of n, built when many
			// candidates share them; a few candidates sum their pixels directly
			float quads[4][16][Width];
			bool direct = (num <= 16);
			for(uint32_t q = 0; q < 4 && !direct; q++) {
				for(uint32_t k = 0; k < Width; k++) quads[q][0][k] = 0.0f;
				#pragma GCC unroll 16
				for(uint32_t n = 1; n < 16; n++) {
					uint32_t low = n & (0u - n), b = (uint32_t)std::countr_zero(n);
					#pragma GCC unroll 4
					for(uint32_t k = 0; k < Width; k += 4) {
						Float4 v = load4(&quads[q][n ^ low][k]) + load4(&moments[4 * q + b][k]);
						memcpy(&quads[q][n][k], &v, sizeof(v));
					}
				}
			}
			auto get_sums = [&quads, &moments, direct](float *sums, uint32_t mask) {
				if(direct) {
					Float4 sum[Width / 4] = {};
					for(uint32_t m = mask; m != 0; m &= m - 1) {
						const float *pixel = moments[std::countr_zero(m)];
						#pragma GCC unroll 4
						for(uint32_t k = 0; k < Width / 4; k++) {
							sum[k] += load4(pixel + 4 * k);
						}
					}
					memcpy(sums, sum, sizeof(sum));
					return;
				}
				#pragma GCC unroll 4
				for(uint32_t k = 0; k < Width; k += 4) {
					Float4 v = load4(&quads[0][mask & 15][k]) + load4(&quads[1][(mask >> 4) & 15][k]) + load4(&quads[2][(mask >> 8) & 15][k]) + load4(&quads[3][mask >> 12][k]);
					memcpy(sums + k, &v, sizeof(v));
				}
			};
			// the line error of one subset in four lanes: the scatter in units of 2^16
			auto get_line = [](const Float4 *sums, Float4 size) -> Float4 {
				Float4 zero = {};
				Float4 scale = (size > zero) ? 1.0f / (65536.0f * size) : zero;
				Float4 c[Dims][Dims], trace;
				#pragma GCC unroll 4
				for(uint32_t a = 0; a < Dims; a++) {
					#pragma GCC unroll 4
					for(uint32_t b = a; b < Dims; b++) c[a][b] = c[b][a] = (size * sums[pairs.index[a][b]] - sums[a] * sums[b]) * scale;
				}
				// the power steps from the widest column, the first of equal ones (the sums start from
				// their first term: from zero they differ only in the sign of a zero, which no later
				// sum, quotient or test here tells apart)
				Float4 v[Dims], w[Dims], x[Dims], widest = c[0][0];
				#pragma GCC unroll 4
				for(uint32_t a = 0; a < Dims; a++) v[a] = c[0][a];
				trace = c[0][0];
				#pragma GCC unroll 4
				for(uint32_t a = 1; a < Dims; a++) trace += c[a][a];
				#pragma GCC unroll 4
				for(uint32_t a = 1; a < Dims; a++) {
					auto wider = c[a][a] > widest;
					widest = (wider) ? c[a][a] : widest;
					#pragma GCC unroll 4
					for(uint32_t b = 0; b < Dims; b++) v[b] = (wider) ? c[a][b] : v[b];
				}
				#pragma GCC unroll 4
				for(uint32_t a = 0; a < Dims; a++) {
					w[a] = c[a][0] * v[0];
					#pragma GCC unroll 4
					for(uint32_t b = 1; b < Dims; b++) w[a] += c[a][b] * v[b];
				}
				#pragma GCC unroll 4
				for(uint32_t a = 0; a < Dims; a++) {
					x[a] = c[a][0] * w[0];
					#pragma GCC unroll 4
					for(uint32_t b = 1; b < Dims; b++) x[a] += c[a][b] * w[b];
				}
				// the Rayleigh quotient of the second step
				Float4 ww = w[0] * w[0], wx = w[0] * x[0], tiny = zero + FLT_MIN;
				#pragma GCC unroll 4
				for(uint32_t a = 1; a < Dims; a++) ww += w[a] * w[a], wx += w[a] * x[a];
				Float4 cv = (ww > zero) ? wx / ((ww > tiny) ? ww : tiny) : zero;
				Float4 line = trace - cv;
				return ((line > zero) ? line : zero) * 65536.0f;
			};
			Float4 totals4[Moments];
			for(uint32_t k = 0; k < Moments; k++) totals4[k] = Float4{} + total[k];
			// four candidates at a time: the sums of the subsets past the first turned into their
			// lanes (zero past the candidates), the first subset's what they leave of the total
			// (the products of the scatter are integers below 2^24 too, so exact), then the line
			// errors of the subsets in lanes
			Float4 lines[Lanes / 4];
			uint32_t groups = (num + 3) / 4;
			for(uint32_t g = 0; g < groups; g++) {
				float sum[4][2][Width];
				Float4 sums[3][Moments], sizes[3] = {};
				Float4 counts[2] = {};
				// (four candidates of two subsets, the usual case, without the tests)
				if(shape.subsets == 2 && 4 * g + 4 <= num) {
					#pragma GCC unroll 4
					for(uint32_t j = 0; j < 4; j++) {
						uint32_t p = candidates[4 * g + j];
						get_sums(sum[j][0], subset_masks.masks[0][p]);
						counts[0][j] = subset_masks.sizes[0][p];
					}
				} else {
					for(uint32_t j = 0; j < 4; j++) {
						if(4 * g + j >= num) {
							memset(sum[j], 0, sizeof(sum[j]));
							continue;
						}
						uint32_t p = candidates[4 * g + j];
						uint32_t masks[2] = { subset_masks.masks[shape.subsets - 2][p], (shape.subsets == 3) ? subset_masks.masks[2][p] : 0u };
						get_sums(sum[j][0], masks[0]);
						if(shape.subsets == 3) get_sums(sum[j][1], masks[1]);
						counts[0][j] = subset_masks.sizes[shape.subsets - 2][p], counts[1][j] = (shape.subsets == 3) ? subset_masks.sizes[2][p] : 0.0f;
					}
				}
				for(uint32_t t = 1; t < shape.subsets; t++) {
					sizes[t] = counts[t - 1];
					#pragma GCC unroll 4
					for(uint32_t k = 0; k < Moments; k += 4) {
						Float4 r0 = load4(&sum[0][t - 1][k]), r1 = load4(&sum[1][t - 1][k]), r2 = load4(&sum[2][t - 1][k]), r3 = load4(&sum[3][t - 1][k]);
						Float4 t0 = __builtin_shufflevector(r0, r1, 0, 4, 1, 5), t1 = __builtin_shufflevector(r0, r1, 2, 6, 3, 7);
						Float4 t2 = __builtin_shufflevector(r2, r3, 0, 4, 1, 5), t3 = __builtin_shufflevector(r2, r3, 2, 6, 3, 7);
						sums[t][k + 0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5), sums[t][k + 1] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
						sums[t][k + 2] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5), sums[t][k + 3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
					}
				}
				// zero past the candidates in the first subset too
				Float4 live = {};
				for(uint32_t j = 0; j < 4; j++) live[j] = (4 * g + j < num) ? 1.0f : 0.0f;
				sizes[0] = (Float4{} + (float)BlockSize2) * live - counts[0] - counts[1];
				if(shape.subsets == 3) {
					#pragma GCC unroll 16
					for(uint32_t k = 0; k < Moments; k++) sums[0][k] = totals4[k] * live - sums[1][k] - sums[2][k];
				} else {
					#pragma GCC unroll 16
					for(uint32_t k = 0; k < Moments; k++) sums[0][k] = totals4[k] * live - sums[1][k];
				}
				Float4 error = {};
				for(uint32_t s = 0; s < shape.subsets; s++) error += get_line(sums[s], sizes[s]);
				// (the lanes past the candidates left out of the least)
				lines[g] = (live > Float4{}) ? error : Float4{} + FLT_MAX;
			}
			if(num == 0) return;
			Float4 least = Float4{} + FLT_MAX;
			for(uint32_t g = 0; g < groups; g++) least = (lines[g] < least) ? lines[g] : least;
			// ranked by error, then by candidate. Only the first few and those within BC7Tie are read
			// in order: all sorted when the least is within BC7Tie, else the first few picked, in one
			// pass (the earlier first on equal errors), and swapped to the front in turn
			float flat[Lanes];
			for(uint32_t g = 0; g < groups; g++) memcpy(flat + 4 * g, &lines[g], sizeof(lines[g]));
			if(get_min4(least) <= BC7Tie) {
				// the errors are not negative, so their bits order them
				uint64_t keys[Lanes];
				for(uint32_t n = 0; n < num; n++) {
					uint32_t bits = 0;
					memcpy(&bits, &flat[n], sizeof(bits));
					keys[n] = ((uint64_t)bits << 32) | n;
				}
				std::sort(keys, keys + num);
				for(uint32_t n = 0; n < num; n++) {
					uint32_t i = (uint32_t)keys[n];
					ranked[n] = candidates[i], errors[n] = flat[i];
				}
				return;
			}
			uint32_t count = Pelk::max(Pelk::min(first, num), 1u), found = 0, top[Lanes];
			float top_errors[Lanes];
			for(uint32_t n = 0; n < num; n++) {
				float error = flat[n];
				if(found == count && !(error < top_errors[count - 1])) continue;
				uint32_t j = (found < count) ? found++ : count - 1;
				for(; j > 0 && error < top_errors[j - 1]; j--) top[j] = top[j - 1], top_errors[j] = top_errors[j - 1];
				top[j] = n, top_errors[j] = error;
			}
			// the candidates at each place and the place of each candidate
			struct Places {
				uint8_t values[Lanes];
				constexpr Places() : values() {
					for(uint32_t n = 0; n < Lanes; n++) values[n] = (uint8_t)n;
				}
			};
			static constexpr Places places;
			uint8_t order[Lanes], where[Lanes];
			memcpy(order, places.values, sizeof(order));
			memcpy(where, places.values, sizeof(where));
			memcpy(ranked, candidates, sizeof(uint32_t) * num);
			memcpy(errors, flat, sizeof(float) * num);
			for(uint32_t i = 0; i < count; i++) {
				uint32_t n = top[i], p = where[n], other = order[i];
				std::swap(ranked[i], ranked[p]);
				std::swap(errors[i], errors[p]);
				order[i] = (uint8_t)n, order[p] = (uint8_t)other;
				where[n] = (uint8_t)i, where[other] = (uint8_t)p;
			}
		}

		// the partitions of a shape nearest to clusters of the pixels along their principal
		// axis (the pixels whose subset differs from their cluster, under the best matching)
		uint32_t select_partitions(const BC7ColorBlock &block, const BC7Mode &shape, uint32_t num, uint32_t keep, uint32_t *selected) {
			const SubsetMasks &subset_masks = get_subset_masks();
			if(keep >= num) {
				for(uint32_t p = 0; p < num; p++) selected[p] = p;
				return num;
			}
			// the channels in lanes (alpha zero in opaque blocks), each lane summed in the order
			// of the pixels: the accumulators start at zero, so the zero lanes change nothing
			uint32_t dims = (block.alpha) ? 4 : 3;
			using Byte4 = uint8_t __attribute__((vector_size(4)));
			using Int4 = int32_t __attribute__((vector_size(16)));
			Float4 values[BlockSize2], total = {}, zero = {};
			for(uint32_t i = 0; i < BlockSize2; i++) {
				Byte4 v;
				memcpy(&v, block.src[i], sizeof(v));
				values[i] = __builtin_convertvector(__builtin_convertvector(v, Int4), Float4);
				total += values[i];
			}
			// the sums are integers, so the mean is exact in any order
			Float4 mean = total * (1.0f / (float)BlockSize2);
			if(dims == 3) mean[3] = 0.0f;
			Float4 centred[BlockSize2], c0 = {}, c1 = {}, c2 = {}, c3 = {};
			for(uint32_t i = 0; i < BlockSize2; i++) {
				centred[i] = values[i] - mean;
				if(dims == 3) centred[i][3] = 0.0f;
			}
			// the scatter, row by row (each product as often as before, the matrix exactly symmetric)
			for(uint32_t i = 0; i < BlockSize2; i++) {
				Float4 v = centred[i];
				c0 += v[0] * v, c1 += v[1] * v, c2 += v[2] * v, c3 += v[3] * v;
			}
			Float4 c[4] = { c0, c1, c2, c3 };
			uint32_t largest = 0;
			for(uint32_t a = 1; a < dims; a++) if(c[a][a] > c[largest][largest]) largest = a;
			Float4 axis = c[largest];
			for(uint32_t step = 0; step < 3; step++) {
				// the columns are the rows: the products of each lane in the order of the channels
				Float4 w = zero;
				for(uint32_t b = 0; b < 4; b++) w += c[b] * axis[b];
				Float4 squares = w * w;
				float n = 0.0f;
				for(uint32_t a = 0; a < 4; a++) n += squares[a];
				float r = (n > 0.0f) ? rsqrt(n) : 0.0f;
				axis = w * r;
			}
			// clusters of the projections, from centres spread over their range
			float t[BlockSize2], lo = FLT_MAX, hi = -FLT_MAX;
			for(uint32_t i = 0; i < BlockSize2; i++) {
				Float4 products = centred[i] * axis;
				t[i] = 0.0f;
				for(uint32_t a = 0; a < 4; a++) t[i] += products[a];
				lo = Pelk::min(lo, t[i]), hi = Pelk::max(hi, t[i]);
			}
			uint32_t k = shape.subsets;
			float centres[3];
			for(uint32_t j = 0; j < k; j++) centres[j] = lo + (hi - lo) * ((float)j + 0.5f) / (float)k;
			// the labels four pixels at a time; each cluster's sum in the order of the pixels (the
			// other clusters add zero to theirs, which starts at zero)
			using Mask4 = decltype(zero < zero);
			uint8_t labels[BlockSize2] = {};
			for(uint32_t round = 0; round < 3; round++) {
				Float4 found[BlockSize2 / 4];
				for(uint32_t g = 0; g < BlockSize2 / 4; g++) {
					Float4 v = load4(&t[4 * g]), label = zero;
					Float4 nearest = (v - centres[0] < zero) ? centres[0] - v : v - centres[0];
					for(uint32_t j = 1; j < k; j++) {
						Float4 distance = (v - centres[j] < zero) ? centres[j] - v : v - centres[j];
						Mask4 nearer = distance < nearest;
						nearest = (nearer) ? distance : nearest;
						label = (nearer) ? zero + (float)j : label;
					}
					found[g] = label;
				}
				// lane j: the sum and the size of cluster j
				Float4 sums = {}, sizes = {}, clusters = { 0.0f, 1.0f, 2.0f, 3.0f };
				for(uint32_t i = 0; i < BlockSize2; i++) {
					Mask4 member = (clusters == found[i / 4][i % 4]);
					sums += (member) ? zero + t[i] : zero;
					sizes += (member) ? zero + 1.0f : zero;
				}
				for(uint32_t j = 0; j < k; j++) if(sizes[j] > 0.0f) centres[j] = sums[j] / sizes[j];
				if(round == 2) for(uint32_t i = 0; i < BlockSize2; i++) labels[i] = (uint8_t)found[i / 4][i % 4];
			}
			// two clusters: the pixels whose label differs from their subset, or their complement
			uint32_t label_mask = 0, cluster_pixels[3] = {};
			for(uint32_t i = 0; i < BlockSize2; i++) label_mask |= (uint32_t)labels[i] << i, cluster_pixels[labels[i]] |= 1u << i;
			// eight partitions at a time: the bits counted in each 16-bit lane
			using Short8 = uint16_t __attribute__((vector_size(16)));
			auto get_counts = [](Short8 x) {
				x = x - ((x >> 1) & 0x5555u);
				x = (x & 0x3333u) + ((x >> 2) & 0x3333u);
				x = (x + (x >> 4)) & 0x0f0fu;
				return (x + (x >> 8)) & 0x1fu;
			};
			auto load8 = [](const uint16_t *src) {
				Short8 ret;
				memcpy(&ret, src, sizeof(ret));
				return ret;
			};
			uint8_t distances[ImageCoderBC67::BC7Partitions];
			static_assert(ImageCoderBC67::BC7Partitions % 8 == 0);
			for(uint32_t g = 0; g < (num + 7) / 8; g++) {
				Short8 d;
				if(k == 2) {
					Short8 differ = get_counts(load8(&subset_masks.masks[0][8 * g]) ^ (uint16_t)label_mask);
					Short8 other = (uint16_t)BlockSize2 - differ;
					d = (other < differ) ? other : differ;
				} else {
					// pixels of each cluster in each subset, by their bits, under the best matching
					Short8 second = load8(&subset_masks.masks[1][8 * g]), third = load8(&subset_masks.masks[2][8 * g]);
					Short8 subset_pixels[3] = { ~(second | third), second, third }, counts[3][3];
					for(uint32_t j = 0; j < 3; j++) for(uint32_t t = 0; t < 3; t++) counts[j][t] = get_counts(subset_pixels[t] & (uint16_t)cluster_pixels[j]);
					uint32_t perm[3] = { 0, 1, 2 };
					Short8 matched = {};
					do {
						Short8 m = counts[0][perm[0]] + counts[1][perm[1]] + counts[2][perm[2]];
						matched = (m > matched) ? m : matched;
					} while(std::next_permutation(perm, perm + 3));
					d = (uint16_t)BlockSize2 - matched;
				}
				for(uint32_t l = 0; l < 8; l++) distances[8 * g + l] = (uint8_t)d[l];
			}
			// the nearest keep, the lower index first among equal distances: the partitions
			// of each distance as bits
			static_assert(ImageCoderBC67::BC7Partitions <= 64);
			uint64_t at[BlockSize2 + 1] = {};
			for(uint32_t p = 0; p < num; p++) at[distances[p]] |= (uint64_t)1 << p;
			for(uint32_t d = 0, i = 0; d <= BlockSize2 && i < keep; d++) {
				for(uint64_t m = at[d]; m != 0 && i < keep; m &= m - 1) selected[i++] = (uint32_t)std::countr_zero(m);
			}
			return keep;
		}

		// least-squares endpoints of every subset for the pixels' interpolation weights (out of 64);
		// colour channels on the colour weights, alpha on its own
		void fit_colors(uint8_t (*colors)[4], const uint8_t (*pixels)[4], const BC7Mode &mode, uint32_t partition, const uint32_t *color_weights, const uint32_t *alpha_weights, bool move_alpha) {
			// the sums of every subset with the channels in lanes (alpha's weights in the last), each
			// lane added in the order of the pixels as the sums of one channel
			using Lanes = float __attribute__((vector_size(16)));
			struct Sums {
				Lanes aa, ab, bb, ax, bx;
			};
			Sums sums[3] = {};
			for(uint32_t i = 0; i < BlockSize2; i++) {
				float t = (float)color_weights[i] * (1.0f / 64.0f), ta = (float)alpha_weights[i] * (1.0f / 64.0f);
				Lanes ts = { t, t, t, ta }, us = 1.0f - ts, xs = { (float)pixels[i][0], (float)pixels[i][1], (float)pixels[i][2], (float)pixels[i][3] };
				Sums &sum = sums[get_subset(mode, partition, i)];
				sum.aa += us * us, sum.ab += us * ts, sum.bb += ts * ts, sum.ax += us * xs, sum.bx += ts * xs;
			}
			for(uint32_t s = 0; s < mode.subsets; s++) {
				for(uint32_t c = 0; c < ((move_alpha) ? 4u : 3u); c++) {
					const Sums &sum = sums[s];
					ImageEndpointFit fit;
					fit.aa = sum.aa[c], fit.ab = sum.ab[c], fit.bb = sum.bb[c], fit.ax = sum.ax[c], fit.bx = sum.bx[c];
					float e0 = 0.0f, e1 = 0.0f;
					if(!fit.solve(e0, e1)) continue;
					colors[2 * s][c] = (uint8_t)Pelk::clamp(e0 + 0.5f, 0.0f, 255.0f);
					colors[2 * s + 1][c] = (uint8_t)Pelk::clamp(e1 + 0.5f, 0.0f, 255.0f);
				}
			}
		}

		// the bits of a block from its setting, its quantised ends (p-bits in the lowest bit of
		// every channel) and its colour and alpha indices, anchors already below the half
		void write_block(uint8_t *data, const BC7Setting &best, const uint8_t (*quantized)[4], const uint32_t *colors, const uint32_t *alphas) {
			const BC7Mode &mode = ImageCoderBC67::bc7_modes[best.mode];
			// the bits from the lowest up in two words, every field below 32 bits
			uint64_t words[2] = { 0, 0 };
			int32_t offset = 0;
			auto write = [&](uint32_t value, uint32_t bits) {
				if(bits == 0) return;
				uint64_t v = value & ((1ull << bits) - 1);
				if(offset >= 64) words[1] |= v << (offset - 64);
				else {
					words[0] |= v << offset;
					if(offset + (int32_t)bits > 64) words[1] |= v >> (64 - offset);
				}
				offset += (int32_t)bits;
			};
			write(1u << best.mode, best.mode + 1);
			write(best.partition, mode.partition_bits);
			write(best.rotation, mode.rotation_bits);
			write(best.selection, mode.selection_bits);
			uint32_t pbits = mode.value_pbits + mode.shared_pbits;
			// the fields of a channel (at most 30 bits) in one word
			for(uint32_t c = 0; c < ((mode.alpha_bits) ? 4u : 3u); c++) {
				uint32_t bits = (c < 3) ? mode.color_bits : mode.alpha_bits, field = 0;
				for(uint32_t e = 0; e < mode.colors; e++) field |= (uint32_t)(quantized[e][c] >> pbits) << (bits * e);
				write(field, bits * mode.colors);
			}
			uint32_t pvalues = 0;
			if(mode.value_pbits) for(uint32_t e = 0; e < mode.colors; e++) pvalues |= (uint32_t)(quantized[e][0] & 1) << e;
			if(mode.shared_pbits) for(uint32_t s = 0; s < mode.subsets; s++) pvalues |= (uint32_t)(quantized[2 * s][0] & 1) << s;
			write(pvalues, (mode.value_pbits) ? mode.colors : ((mode.shared_pbits) ? mode.subsets : 0u));
			const uint32_t *sets[2] = { colors, alphas };
			if(best.selection) Pelk::swap(sets[0], sets[1]);
			// each index field gathered in a word, the anchors' top bits (zero) then taken out
			// from the highest down, written in two halves
			uint32_t anchors = 1;
			for(uint32_t s = 1; s < mode.subsets; s++) anchors |= 1u << get_anchor(mode, best.partition, s);
			for(uint32_t k = 0; k < 2 && mode.index_bits[k]; k++) {
				uint32_t bits = mode.index_bits[k], mask = (1u << bits) - 1;
				uint64_t field = 0;
				for(uint32_t i = 0; i < BlockSize2; i++) field |= (uint64_t)(sets[k][i] & mask) << (bits * i);
				uint32_t taken = (k) ? 1u : anchors, size = BlockSize2 * bits;
				for(uint32_t m = taken; m != 0; m &= ~(1u << (31 - std::countl_zero(m)))) {
					uint32_t pos = (31 - (uint32_t)std::countl_zero(m)) * bits + bits - 1;
					field = (field & ((1ull << pos) - 1)) | ((pos < 63) ? (field >> (pos + 1)) << pos : 0);
					size--;
				}
				write((uint32_t)field, Pelk::min(size, 32u));
				if(size > 32) write((uint32_t)(field >> 32), size - 32);
			}
			PELK_ASSERT(offset == (int32_t)ImageCoderBC67::BlockBits, "ImageCoderBC67::encode_color7(): invalid bits count");
			if(std::endian::native == std::endian::little) memcpy(data, words, sizeof(words));
			else for(uint32_t i = 0; i < 16; i++) data[i] = (uint8_t)(words[i >> 3] >> (8 * (i & 7)));
		}

		namespace {

		// FlagFast: the one-subset modes from the principal axis, their ends refitted once by
		// least squares, indices from the pixels' projections on the decoded ends; one
		// two-subset mode on the partition nearest to two clusters along the block's axis when
		// one subset leaves a large error. The pixels are 16 lanes of single precision, every
		// sum in a fixed order and exact where it decides (integers below 2^24).

		using Float16 = float __attribute__((vector_size(64)));
		using Int16 = int32_t __attribute__((vector_size(64)));

		// the lanes' sum, in the same order everywhere, and their least and largest
		inline void split(Float4 *parts, const Float16 &v) {
			memcpy(parts, &v, sizeof(v));
		}
		inline float get_sum(const Float16 &v) {
			Float4 p[4];
			split(p, v);
			Float4 s = (p[0] + p[1]) + (p[2] + p[3]);
			return (s[0] + s[1]) + (s[2] + s[3]);
		}
		inline float get_min(const Float16 &v) {
			Float4 p[4];
			split(p, v);
			Float4 a = (p[1] < p[0]) ? p[1] : p[0], b = (p[3] < p[2]) ? p[3] : p[2];
			a = (b < a) ? b : a;
			return Pelk::min(Pelk::min(a[0], a[1]), Pelk::min(a[2], a[3]));
		}
		inline float get_max(const Float16 &v) {
			Float4 p[4];
			split(p, v);
			Float4 a = (p[1] > p[0]) ? p[1] : p[0], b = (p[3] > p[2]) ? p[3] : p[2];
			a = (b > a) ? b : a;
			return Pelk::max(Pelk::max(a[0], a[1]), Pelk::max(a[2], a[3]));
		}
		inline void get_lanes(Float16 &lanes, uint32_t mask) {
			for(uint32_t i = 0; i < 16; i++) lanes[i] = (float)((mask >> i) & 1);
		}

		// nearest codes of every byte value at a width of 5 to 8 bits with the low bit 0, 1 or
		// either, and the decoded value of every code
		struct FastTables {
			uint8_t codes[4][3][256];
			uint8_t values[4][256];
			FastTables() {
				for(uint32_t n = 5; n <= 8; n++) {
					uint32_t num = 1u << n;
					for(uint32_t x = 0; x < num; x++) values[n - 5][x] = (uint8_t)((x << (8 - n)) | (x >> (2 * n - 8)));
					// the decoded values rise with the codes: a walk up the codes of each low bit
					for(uint32_t p = 0; p < 3; p++) {
						uint32_t first = (p == 1) ? 1 : 0, step = (p < 2) ? 2 : 1, found = first;
						for(uint32_t v = 0; v < 256; v++) {
							while(found + step < num && std::abs((int32_t)values[n - 5][found + step] - (int32_t)v) < std::abs((int32_t)values[n - 5][found] - (int32_t)v)) found += step;
							codes[n - 5][p][v] = (uint8_t)found;
						}
					}
				}
			}
		};
		const FastTables &get_fast_tables() {
			static const FastTables ret;
			return ret;
		}

		// a block's channels, in the order of a rotation
		struct FastPixels {
			Float16 values[4];
			const Float16 *channels[4];
			void rotate(uint32_t rotation) {
				for(uint32_t c = 0; c < 4; c++) channels[c] = &values[c];
				if(rotation) Pelk::swap(channels[rotation - 1], channels[3]);
			}
		};

		// the sums of the lanes of a mask, of every channel and of every product of two
		// and their scatter (the size squared times the covariance, exact)
		struct FastMoments {
			float size = 0.0f, sums[4] = {}, products[4][4] = {};
			Float4 scatter[4];
			void create(const Float16 *channels, const Float16 &lanes) {
				size = get_sum(lanes);
				Float16 masked[4];
				for(uint32_t a = 0; a < 4; a++) {
					masked[a] = channels[a] * lanes;
					sums[a] = get_sum(masked[a]);
				}
				for(uint32_t a = 0; a < 4; a++) for(uint32_t b = a; b < 4; b++) products[a][b] = products[b][a] = get_sum(masked[a] * channels[b]);
				finish();
			}
			void finish() {
				Float4 s = load4(sums);
				for(uint32_t a = 0; a < 4; a++) scatter[a] = load4(products[a]) * size - s * sums[a];
			}
		};

		struct FastTrial {
			BC7Setting setting;
			uint32_t error = 0xffffffffu;
			uint8_t codes[6][4];				// p-bits in the lowest bit of every channel
			uint32_t colors[BlockSize2], alphas[BlockSize2];
		};

		// float ends to a mode's codes and their decoded values, the p-bits of the least error;
		// an opaque block keeps p-bit 1 in the modes with alpha, and modes without alpha decode 255
		void fast_quantize(uint8_t (*codes)[4], uint8_t (*values)[4], const float (*ends)[4], const BC7Mode &mode, bool opaque) {
			const FastTables &tables = get_fast_tables();
			uint32_t pbits = mode.value_pbits + mode.shared_pbits;
			uint32_t widths[4] = { mode.color_bits + pbits - 5u, mode.color_bits + pbits - 5u, mode.color_bits + pbits - 5u, (mode.alpha_bits) ? mode.alpha_bits + pbits - 5u : 0u };
			uint32_t channels = (mode.alpha_bits) ? 4 : 3;
			uint32_t targets[6][4];
			for(uint32_t e = 0; e < mode.colors; e++) {
				for(uint32_t c = 0; c < channels; c++) targets[e][c] = (uint32_t)Pelk::clamp(ends[e][c] + 0.5f, 0.0f, 255.0f);
			}
			auto code = [&](uint32_t e, uint32_t p) {
				uint32_t ret = 0;
				for(uint32_t c = 0; c < channels; c++) {
					uint32_t x = codes[e][c] = tables.codes[widths[c]][p][targets[e][c]];
					int32_t d = (int32_t)(values[e][c] = tables.values[widths[c]][x]) - (int32_t)targets[e][c];
					ret += (uint32_t)(d * d);
				}
				return ret;
			};
			for(uint32_t e = 0; e < mode.colors; e++) {
				if(pbits == 0) code(e, 2);
				else if(mode.value_pbits && opaque && mode.alpha_bits) code(e, 1);
				else if(mode.value_pbits) {
					uint32_t one = code(e, 1);
					if(one < code(e, 0)) code(e, 1);
				} else if(e & 1) {
					// a p-bit shared by the subset's two ends
					uint32_t one = code(e - 1, 1);
					one += code(e, 1);
					uint32_t zero = code(e - 1, 0);
					zero += code(e, 0);
					if(one < zero) code(e - 1, 1), code(e, 1);
				}
			}
			if(!mode.alpha_bits) for(uint32_t e = 0; e < mode.colors; e++) codes[e][3] = 0, values[e][3] = 255;
		}

		// indices (bits 2 to 4) of the pixels in channels [First, Last) from their projections on
		// the decoded ends of their subsets (the lanes of second in the second subset), and the
		// squared error of those channels; weights out of 64 are round(64 k / (2^bits - 1))
		template <uint32_t First, uint32_t Last> uint32_t fast_assign(uint32_t *indices, const FastPixels &pixels, const Float16 &second, uint32_t num_subsets, const uint8_t (*values)[4], uint32_t bits) {
			using Int4 = int32_t __attribute__((vector_size(16)));
			float steps = (float)((1u << bits) - 1), scales[2] = {}, bases[2][4] = {}, deltas[2][4] = {};
			for(uint32_t s = 0; s < num_subsets; s++) {
				int32_t dd = 0;
#pragma GCC unroll 4
				for(uint32_t c = First; c < Last; c++) {
					int32_t d = (int32_t)values[2 * s + 1][c] - values[2 * s][c];
					bases[s][c] = (float)values[2 * s][c];
					deltas[s][c] = (float)d;
					dd += d * d;
				}
				scales[s] = (dd) ? steps / (float)dd : 0.0f;
			}
			// four lanes at a time, in registers
			Float4 error = {}, zero = {};
#pragma GCC unroll 4
			for(uint32_t g = 0; g < 4; g++) {
				Float4 lanes = (num_subsets == 2) ? load4((const float*)&second + 4 * g) : zero;
				Float4 base[4], delta[4], x[4], dot = {};
#pragma GCC unroll 4
				for(uint32_t c = First; c < Last; c++) {
					x[c] = load4((const float*)pixels.channels[c] + 4 * g);
					base[c] = bases[0][c] + (bases[1][c] - bases[0][c]) * lanes;
					delta[c] = deltas[0][c] + (deltas[1][c] - deltas[0][c]) * lanes;
					dot += (x[c] - base[c]) * delta[c];
				}
				// the nearest level: dot / dd of the way, rounded, clamped
				Float4 t = dot * (scales[0] + (scales[1] - scales[0]) * lanes) + 0.5f;
				t = (t > zero) ? t : zero;
				t = (t < steps) ? t : steps;
				Int4 k = __builtin_convertvector(t, Int4);
				Float4 w = __builtin_convertvector(__builtin_convertvector((__builtin_convertvector(k, Float4) * 128.0f + steps) * (0.5f / steps), Int4), Float4);
#pragma GCC unroll 4
				for(uint32_t c = First; c < Last; c++) {
					Float4 v = __builtin_convertvector(__builtin_convertvector((base[c] * 64.0f + delta[c] * w + 32.0f) * (1.0f / 64.0f), Int4), Float4);
					Float4 d = x[c] - v;
					error += d * d;
				}
				memcpy(indices + 4 * g, &k, sizeof(k));
			}
			return (uint32_t)((error[0] + error[1]) + (error[2] + error[3]));
		}

		// the largest eigenvector of a symmetric matrix (rows and columns past Dims zero) by
		// power steps, and the spread off it (the trace less the Rayleigh
		// quotient); variance gets the quotient
		template <uint32_t Dims> float fast_axis(Float4 &axis, const Float4 *c, float *variance = nullptr) {
			auto dot = [](Float4 a, Float4 b) {
				Float4 p = a * b;
				return (p[0] + p[1]) + (p[2] + p[3]);
			};
			// the longest column starts the steps (the widest one can be an eigenvector of a
			// smaller eigenvalue, as a channel apart from the others is)
			uint32_t longest = 0;
			float trace = 0.0f, length = -1.0f;
			for(uint32_t a = 0; a < Dims; a++) {
				trace += c[a][a];
				float l = dot(c[a], c[a]);
				if(l > length) length = l, longest = a;
			}
			if(!(trace > 1e-6f)) {
				// no spread: any axis
				axis = Float4{};
				for(uint32_t a = 0; a < Dims; a++) axis[a] = 0.5f;
				if(variance) *variance = 0.0f;
				return 0.0f;
			}
			// the matrix over its trace, whose largest eigenvalue lies in [1 / Dims, 1], so that
			// the steps need no scaling in between
			float scale = 1.0f / trace;
			Float4 m[Dims];
			for(uint32_t a = 0; a < Dims; a++) m[a] = c[a] * scale;
			Float4 v = m[longest], w = {};
			for(uint32_t step = 0; step < 3; step++) {
				w = m[0] * v[0];
				for(uint32_t a = 1; a < Dims; a++) w += m[a] * v[a];
				if(step < 2) v = w;
			}
			float vv = dot(v, v), ww = dot(w, w);
			if(!(vv > 1e-30f && ww > 1e-30f)) {
				axis = Float4{};
				for(uint32_t a = 0; a < Dims; a++) axis[a] = 0.5f;
				if(variance) *variance = 0.0f;
				return trace;
			}
			float along = dot(w, v) / vv * trace;
			axis = w * rsqrt(ww);
			if(variance) *variance = along;
			return trace - along;
		}

		// the scatter of channels of moments (times the size squared, exact), zero past Dims
		template <uint32_t Dims> void get_scatter(Float4 *c, const FastMoments &moments, const uint32_t *channels) {
			for(uint32_t a = 0; a < 4; a++) {
				c[a] = Float4{};
				for(uint32_t b = 0; b < Dims && a < Dims; b++) c[a][b] = moments.scatter[channels[a]][channels[b]];
			}
		}

		// the principal axis of channels of moments [0, Dims) and their mean; the squared
		// distances of the pixels to the axis and along it from the mean
		struct FastLine {
			Float4 axis;
			float mean[4] = {}, spread = 0.0f, along = 0.0f;
		};
		template <uint32_t Dims> void get_line(FastLine &line, const FastMoments &moments, const uint32_t *channels) {
			Float4 c[4];
			get_scatter<Dims>(c, moments, channels);
			line.spread = fast_axis<Dims>(line.axis, c, &line.along);
			// the scatter is the size squared times the covariance
			float inv = 1.0f / Pelk::max(moments.size, 1.0f);
			for(uint32_t a = 0; a < Dims; a++) line.mean[a] = moments.sums[channels[a]] * inv;
			line.spread *= inv, line.along *= inv;
		}

		// the ends of the projections of the lanes of a mask on a line in the pixels' channels
		// [0, Dims), the projections kept when asked
		template <uint32_t Dims> void get_line_ends(float (*ends)[4], const FastLine &line, const FastPixels &pixels, const Float16 &lanes, Float16 *projections = nullptr) {
			Float16 t = {}, zero = {};
			for(uint32_t a = 0; a < Dims; a++) t += (*pixels.channels[a] - line.mean[a]) * line.axis[a];
			if(projections) *projections = t;
			float low = get_min((lanes > zero) ? t : FLT_MAX), high = get_max((lanes > zero) ? t : -FLT_MAX);
			if(!(low <= high)) low = high = 0.0f;
			for(uint32_t a = 0; a < Dims; a++) {
				ends[0][a] = Pelk::clamp(line.mean[a] + line.axis[a] * low, 0.0f, 255.0f);
				ends[1][a] = Pelk::clamp(line.mean[a] + line.axis[a] * high, 0.0f, 255.0f);
			}
		}

		// both, the squared distance to the line returned and along it in along
		template <uint32_t Dims> float fast_line(float (*ends)[4], const FastPixels &pixels, const FastMoments &moments, const uint32_t *channels, const Float16 &lanes, float *along) {
			FastLine line;
			get_line<Dims>(line, moments, channels);
			get_line_ends<Dims>(ends, line, pixels, lanes);
			*along = line.along;
			return line.spread;
		}

		// the codes of a width (p-bit in the lowest bit) whose decoded values lie nearest below and
		// above a value, of one p-bit (parity 0 or 1) or of any (parity 2); the current code too
		// when it has that p-bit and is neither
		uint32_t get_near_codes(uint32_t *codes, double value, uint32_t width, uint32_t parity, uint32_t current) {
			const uint8_t *expanded = get_level_tables().expanded[width];
			uint32_t top = (1u << width) - 1, step = (parity < 2) ? 2 : 1;
			// (the decoded values are integers: those at most the value are at most its floor)
			uint32_t low = get_level_tables().below[width][Pelk::clamp((int32_t)value, 0, 255)];
			if(parity < 2 && (low & 1) != parity) low = (low > 0) ? low - 1 : low + 1;
			uint32_t num = 0;
			codes[num++] = low;
			if(low + step <= top && (double)expanded[low] < value) codes[num++] = low + step;
			if((parity == 2 || (current & 1) == parity) && current != codes[0] && (num == 1 || current != codes[1])) codes[num++] = current;
			return num;
		}

		// the indices of a setting's ends (the first of equal distance; scalar ones in the rotation
		// modes) and the ends they belong to
		struct EndIndices {
			uint8_t codes[6][4];
			uint32_t colors[BlockSize2], alphas[BlockSize2];
		};

		// the ends of a setting refitted on the lattice of its mode's codes (the indices of the
		// current ends into found): with the indices of the current ends held, each subset's channels fitted by least squares, then of the codes
		// next to each fitted end (and the current ones) the pair of the least exact error channel
		// by channel, under the p-bits of the least error over the channels. The current ends are
		// among the choices, so their error under these indices never rises; false when no code moves
		bool fit_lattice(uint8_t (*quantized)[4], float (*targets)[4], EndIndices &found, const PixelLanes &lanes, const BC7Mode &mode, const BC7Setting &setting, bool alpha) {
			uint32_t pbits = mode.value_pbits + mode.shared_pbits;
			uint32_t color_bits = mode.index_bits[setting.selection];
			uint32_t alpha_bits = (mode.rotation_bits) ? mode.index_bits[setting.selection ^ 1] : color_bits;
			bool with_alpha = (alpha && !mode.rotation_bits);
			// alpha of an opaque block stays 255 outside the rotation modes
			uint32_t channels = (mode.alpha_bits != 0 && (alpha || mode.rotation_bits != 0)) ? 4 : 3;
			uint32_t widths[4] = { mode.color_bits + pbits, mode.color_bits + pbits, mode.color_bits + pbits, (mode.alpha_bits) ? mode.alpha_bits + pbits : 0u };
			const uint8_t *values[4];
			for(uint32_t c = 0; c < 4; c++) values[c] = get_level_tables().expanded[widths[c]];
			uint8_t expanded[6][4];
			decode_colors(expanded, quantized, mode);
			Palette palettes[3];
			for(uint32_t s = 0; s < mode.subsets; s++) create_palette(palettes[s], expanded[2 * s], expanded[2 * s + 1], color_bits, alpha_bits);
			// the least-squares sums of every subset and channel for the indices of the current ends
			// (weights w of the second end out of 64, o = 64 - w of the first): integers
			struct Sums {
				int32_t oo[2], ow[2], ww[2], xo[4], xw[4], sx[4], xx[4], num;
			};
			Sums sums[3] = {};
			memcpy(found.codes, quantized, sizeof(found.codes));
			const uint32_t *color_indices = found.colors, *alpha_indices = found.alphas;
			get_lane_indices(found.colors, (mode.rotation_bits) ? found.alphas : nullptr, lanes, mode, setting.partition, palettes, 1u << color_bits, 1u << alpha_bits, with_alpha);
			// four pixels at a time in floats, a subset's lanes weighed by 1 and the others' by 0:
			// the sums are integers below 2^24, exact in any order
			{
				struct Lanes {
					Float4 oo[2], ow[2], ww[2], xo[4], xw[4], sx[4], xx[4], num;
				};
				Lanes parts[3];
				for(uint32_t s = 0; s < mode.subsets; s++) parts[s] = Lanes{};
				const float *color_weights = get_palette_weights().weights[color_bits - 2], *alpha_weights = get_palette_weights().weights[alpha_bits - 2];
				const Int4 *partition_lanes = (mode.subsets > 1) ? get_subset_lanes().lanes[mode.subsets - 2][setting.partition] : nullptr;
				// (one subset: every lane in it; the weights of alpha apart only in the rotation modes)
				auto add = [&]<bool One, bool Scalars>() {
					for(uint32_t q = 0; q < BlockSize2; q += 4) {
						Float4 w = { color_weights[color_indices[q]], color_weights[color_indices[q + 1]], color_weights[color_indices[q + 2]], color_weights[color_indices[q + 3]] };
						Float4 a = (Scalars) ? (Float4){ alpha_weights[alpha_indices[q]], alpha_weights[alpha_indices[q + 1]], alpha_weights[alpha_indices[q + 2]], alpha_weights[alpha_indices[q + 3]] } : w;
						Int4 subsets = {};
						if(!One) subsets = partition_lanes[q / 4];
						Float4 x[4];
						for(uint32_t c = 0; c < channels; c++) x[c] = load4(&lanes.channels[c][q]);
						for(uint32_t s = 0; s < ((One) ? 1 : mode.subsets); s++) {
							Float4 in = (Float4){} + 1.0f;
							if(!One) {
								Int4 mask = (subsets == (int32_t)s);
								in = (mask) ? in : (Float4){};
							}
							Lanes &part = parts[s];
							Float4 weights[2] = { w, a }, others[2] = { 64.0f - w, 64.0f - a };
							if(!One) weights[0] *= in, weights[1] *= in, others[0] *= in, others[1] *= in;
							for(uint32_t k = 0; k < ((Scalars) ? 2u : 1u); k++) {
								part.oo[k] += others[k] * others[k], part.ow[k] += others[k] * weights[k], part.ww[k] += weights[k] * weights[k];
							}
							for(uint32_t c = 0; c < channels; c++) {
								Float4 xs = (One) ? x[c] : x[c] * in;
								part.xo[c] += xs * others[c == 3 && Scalars], part.xw[c] += xs * weights[c == 3 && Scalars], part.sx[c] += xs, part.xx[c] += xs * x[c];
							}
							part.num += in;
						}
					}
				};
				if(mode.rotation_bits) add.template operator()<true, true>();
				else if(mode.subsets == 1) add.template operator()<true, false>();
				else add.template operator()<false, false>();
				auto get = [](Float4 v) { return (int32_t)((v[0] + v[1]) + (v[2] + v[3])); };
				for(uint32_t s = 0; s < mode.subsets; s++) {
					Lanes &part = parts[s];
					Sums &sum = sums[s];
					if(!mode.rotation_bits) part.oo[1] = part.oo[0], part.ow[1] = part.ow[0], part.ww[1] = part.ww[0];
					for(uint32_t k = 0; k < 2; k++) sum.oo[k] = get(part.oo[k]), sum.ow[k] = get(part.ow[k]), sum.ww[k] = get(part.ww[k]);
					for(uint32_t c = 0; c < channels; c++) sum.xo[c] = get(part.xo[c]), sum.xw[c] = get(part.xw[c]), sum.sx[c] = get(part.sx[c]), sum.xx[c] = get(part.xx[c]);
					sum.num = get(part.num);
				}
			}
			// the p-bits of each end tried: of its own, of the subset, none, or 1 (an opaque block
			// in a mode with alpha)
			bool forced = (mode.value_pbits && !alpha && mode.alpha_bits);
			auto allowed = [&](uint32_t p0, uint32_t p1) { return !(forced && (p0 & p1) == 0) && !(mode.shared_pbits && p0 != p1); };
			bool moved = false;
			for(uint32_t s = 0; s < mode.subsets; s++) {
				const Sums &sum = sums[s];
				// per channel and p-bits of the two ends: the least error and its codes
				uint64_t errors[4][2][2];
				uint32_t codes[4][2][2][2];
				uint32_t parities = (pbits) ? 2 : 1;
				for(uint32_t c = 0; c < channels; c++) {
					uint32_t k = (c == 3);
					int64_t oo = sum.oo[k], ow = sum.ow[k], ww = sum.ww[k], xo = sum.xo[c], xw = sum.xw[c], xx = sum.xx[c];
					// 4096 times the squared error between two decoded ends, exact in integers (the
					// rounding of the interpolation left out)
					auto get_error = [=](int64_t a, int64_t b) {
						return (uint64_t)(4096 * xx - 128 * (a * xo + b * xw) + a * a * oo + 2 * a * b * ow + b * b * ww);
					};
					int64_t det = oo * ww - ow * ow;
					double ends[2];
					if(det > 0) {
						ends[0] = 64.0 * (double)(ww * xo - ow * xw) / (double)det;
						ends[1] = 64.0 * (double)(oo * xw - ow * xo) / (double)det;
					} else {
						ends[0] = ends[1] = (double)sum.sx[c] / (double)sum.num;
					}
					uint32_t near[2][2][3], num[2][2];
					for(uint32_t e = 0; e < 2; e++) {
						double value = Pelk::clamp(ends[e], 0.0, 255.0);
						targets[2 * s + e][c] = (float)value;
						for(uint32_t p = 0; p < parities; p++) num[e][p] = get_near_codes(near[e][p], value, widths[c], (pbits) ? p : 2, quantized[2 * s + e][c]);
					}
					for(uint32_t p0 = 0; p0 < parities; p0++) {
						for(uint32_t p1 = 0; p1 < parities; p1++) {
							errors[c][p0][p1] = ~0ull;
							if(!allowed(p0, p1)) continue;
							for(uint32_t i = 0; i < num[0][p0]; i++) {
								for(uint32_t j = 0; j < num[1][p1]; j++) {
									uint32_t a = near[0][p0][i], b = near[1][p1][j];
									uint64_t error = get_error(values[c][a], values[c][b]);
									if(error >= errors[c][p0][p1]) continue;
									errors[c][p0][p1] = error;
									codes[c][p0][p1][0] = a, codes[c][p0][p1][1] = b;
								}
							}
						}
					}
				}
				// the p-bits of the least error over the channels, the first of equal ones
				uint64_t least = ~0ull;
				uint32_t found[2] = { 1, 1 };
				for(uint32_t p0 = 0; p0 < parities; p0++) {
					for(uint32_t p1 = 0; p1 < parities; p1++) {
						if(!allowed(p0, p1)) continue;
						uint64_t total = 0;
						for(uint32_t c = 0; c < channels; c++) total += errors[c][p0][p1];
						if(total < least) least = total, found[0] = p0, found[1] = p1;
					}
				}
				for(uint32_t e = 0; e < 2; e++) {
					for(uint32_t c = 0; c < channels; c++) {
						uint8_t code = (uint8_t)codes[c][found[0]][found[1]][e];
						moved |= (code != quantized[2 * s + e][c]);
						quantized[2 * s + e][c] = code;
					}
				}
			}
			return moved;
		}
		} // namespace

		void encode_fast7(uint8_t *data, const BC7ColorBlock &block, Trials *trials) {
			const SubsetMasks &subset_masks = get_subset_masks();
			bool opaque = !block.alpha;
			FastPixels pixels;
			if(std::endian::native == std::endian::little) {
				// the channels of whole pixels by shifts
				Int16 words;
				memcpy(&words, block.src, sizeof(words));
				for(uint32_t c = 0; c < 4; c++) pixels.values[c] = __builtin_convertvector((words >> (8 * c)) & 255, Float16);
			} else {
				for(uint32_t i = 0; i < BlockSize2; i++) for(uint32_t c = 0; c < 4; c++) pixels.values[c][i] = (float)block.src[i][c];
			}
			pixels.rotate(0);
			FastTrial best, trial;
			Float16 second = {}, ones = 1.0f + Float16{};
			static constexpr uint32_t identity[4] = { 0, 1, 2, 3 };

			// a setting on float ends, coded once; the better kept
			auto code = [&](float (*ends)[4], uint32_t num_subsets) {
				if(best.error == 0) return;
				const BC7Mode &mode = ImageCoderBC67::bc7_modes[trial.setting.mode];
				uint32_t color_bits = mode.index_bits[trial.setting.selection], alpha_bits = mode.index_bits[trial.setting.selection ^ 1];
				if(trials) trials->modes[trial.setting.mode]++;
				uint8_t values[6][4];
				fast_quantize(trial.codes, values, ends, mode, opaque);
				if(mode.rotation_bits) {
					trial.error = fast_assign<0, 3>(trial.colors, pixels, second, 1, values, color_bits);
					trial.error += fast_assign<3, 4>(trial.alphas, pixels, second, 1, values, alpha_bits);
				} else if(opaque) trial.error = fast_assign<0, 3>(trial.colors, pixels, second, num_subsets, values, color_bits);
				else trial.error = fast_assign<0, 4>(trial.colors, pixels, second, num_subsets, values, color_bits);
				if(trial.error < best.error) best = trial;
			};

			// the block's axis (of colour for an opaque block, alpha 255)
			FastMoments moments;
			moments.create(pixels.values, ones);
			FastLine line6;
			if(opaque) get_line<3>(line6, moments, identity);
			else get_line<4>(line6, moments, identity);
			float spread6 = line6.spread, along6 = line6.along, axis[4] = { line6.axis[0], line6.axis[1], line6.axis[2], line6.axis[3] };
			// the pixels' projections on it, when a mode needs them
			Float16 projections;
			float ends6[2][4] = {};
			bool projected = false;
			auto project = [&]() {
				if(projected) return;
				projected = true;
				if(opaque) {
					get_line_ends<3>(ends6, line6, pixels, ones, &projections);
					ends6[0][3] = ends6[1][3] = 255.0f;
				} else {
					get_line_ends<4>(ends6, line6, pixels, ones, &projections);
				}
			};

			// the rotation of mode 5 whose other three channels lie nearest to a line along the
			// block's axis (alpha apart or a colour channel, for an opaque block the only choice)
			const Float4 *c4 = moments.scatter;
			uint32_t rotation = 0;
			float spread5 = FLT_MAX, along5 = 0.0f;
			for(uint32_t r = (opaque) ? 1 : 0; r < 4; r++) {
				uint32_t apart = (r) ? r - 1 : 3;
				float along = 0.0f, length = 0.0f, trace = 0.0f;
				for(uint32_t a = 0; a < 4; a++) {
					if(a == apart) continue;
					trace += c4[a][a];
					length += axis[a] * axis[a];
					for(uint32_t b = 0; b < 4; b++) if(b != apart) along += axis[a] * c4[a][b] * axis[b];
				}
				along = (length > 1e-6f) ? along / length : 0.0f;
				float spread = trace - along;
				if(spread < spread5) spread5 = spread, along5 = along, rotation = r;
			}
			// in squared distances over the pixels
			float apart5 = c4[(rotation) ? rotation - 1 : 3][(rotation) ? rotation - 1 : 3] * (1.0f / (float)BlockSize2);
			spread5 *= 1.0f / (float)BlockSize2;
			along5 *= 1.0f / (float)BlockSize2;

			// estimates of the modes' errors: the distance to their lines and, for pixels spread
			// evenly along a line, their distance to the nearest of n levels, 1 / (n - 1)^2 of
			// their distance along it; mode 6 on the axis and modes 5 and 4 on the rotation, the
			// lower estimate first, the others only where their estimate beats the error so far
			auto mode6 = [&]() {
				float ends[2][4];
				project();
				memcpy(ends, ends6, sizeof(ends));
				trial.setting = BC7Setting();
				code(ends, 1);
			};
			// the ends' rounding adds about step^2 / 24 a channel of each pixel
			float estimate6 = spread6 + along6 * (1.0f / 225.0f) + 2.7f * (float)(opaque ? 3 : 4), estimate5 = spread5 + (along5 + apart5) * (1.0f / 9.0f) + 8.0f;
			float estimates4[2] = { spread5 + along5 * (1.0f / 9.0f) + apart5 * (1.0f / 49.0f) + 139.0f, spread5 + along5 * (1.0f / 49.0f) + apart5 * (1.0f / 9.0f) + 139.0f };
			auto mode5 = [&]() {
				uint32_t rotated[4] = { 0, 1, 2, 3 };
				if(rotation) Pelk::swap(rotated[rotation - 1], rotated[3]);
				pixels.rotate(rotation);
				float ends[2][4], along = 0.0f;
				fast_line<3>(ends, pixels, moments, rotated, ones, &along);
				ends[0][3] = get_min(*pixels.channels[3]), ends[1][3] = get_max(*pixels.channels[3]);
				float line[2][4];
				memcpy(line, ends, sizeof(line));
				trial.setting = BC7Setting();
				trial.setting.rotation = rotation;
				if(estimate5 < (float)best.error) {
					trial.setting.mode = 5;
					code(ends, 1);
				}
				// mode 4 with three index bits for the part that it estimates better
				uint32_t selection = (estimates4[1] < estimates4[0]);
				if(best.error > BC7FastRotationError && estimates4[selection] < (float)best.error) {
					trial.setting.mode = 4;
					trial.setting.selection = selection;
					code(line, 1);
				}
				pixels.rotate(0);
			};
			if(opaque || estimate6 <= estimate5) {
				mode6();
				if(best.error > BC7FastRotationError || block.alpha) mode5();
			} else {
				mode5();
				if(estimate6 < (float)best.error) mode6();
			}

			// mode 1 (mode 7 for a translucent block) on the partition nearest to two clusters
			// of the projections on the block's axis, unless its subsets' distances to their
			// lines alone come near the error to beat
			if(best.error > BC7FastSubsetError) {
				project();
				float low = get_min(projections), high = get_max(projections);
				float centres[2] = { low + (high - low) * 0.25f, high - (high - low) * 0.25f };
				uint32_t labels = 0;
				for(uint32_t round = 0; round < 2; round++) {
					Float16 far = projections - centres[0], near = projections - centres[1];
					auto upper = (near * near < far * far);
					Float16 lanes = (upper) ? ones : Float16{};
					labels = 0;
					for(uint32_t i = 0; i < BlockSize2; i++) labels |= (uint32_t)(upper[i] != 0) << i;
					float size = get_sum(lanes), sum = get_sum(projections * lanes), total = get_sum(projections);
					if(size > 0.0f) centres[1] = sum / size;
					if(size < 16.0f) centres[0] = (total - sum) / (16.0f - size);
				}
				uint32_t partition = 0, distance = BlockSize2 + 1;
				for(uint32_t p = 0; p < ImageCoderBC67::BC7FastPartitions; p++) {
					uint32_t differ = get_count(labels ^ subset_masks.masks[0][p]);
					differ = Pelk::min(differ, BlockSize2 - differ);
					if(differ < distance) distance = differ, partition = p;
				}
				uint32_t mask = subset_masks.masks[0][partition];
				get_lanes(second, mask);
				FastMoments upper;
				upper.create(pixels.values, second);
				FastMoments lower = moments;
				lower.size -= upper.size;
				for(uint32_t a = 0; a < 4; a++) {
					lower.sums[a] -= upper.sums[a];
					for(uint32_t b = 0; b < 4; b++) lower.products[a][b] -= upper.products[a][b];
				}
				lower.finish();
				float ends[4][4] = {}, spread = 0.0f, along[2] = {};
				if(opaque) {
					spread = fast_line<3>(ends, pixels, lower, identity, ones - second, &along[0]);
					spread += fast_line<3>(ends + 2, pixels, upper, identity, second, &along[1]);
					spread += (along[0] + along[1]) * (1.0f / 49.0f) + 8.0f;
				} else {
					spread = fast_line<4>(ends, pixels, lower, identity, ones - second, &along[0]);
					spread += fast_line<4>(ends + 2, pixels, upper, identity, second, &along[1]);
					spread += (along[0] + along[1]) * (1.0f / 9.0f) + 43.0f;
				}
				if(trials) {
					trials->num_partitions[0]++;
					trials->last_partition = Pelk::max(trials->last_partition, partition);
				}
				if(spread < (float)best.error) {
					trial.setting = BC7Setting();
					trial.setting.mode = (opaque) ? 1 : 7;
					trial.setting.partition = partition;
					code(ends, 2);
				}
			}

			// anchors in the lower half of their subsets' indices: else the ends swap and the
			// indices turn over
			const BC7Mode &mode = ImageCoderBC67::bc7_modes[best.setting.mode];
			uint32_t color_bits = mode.index_bits[best.setting.selection], alpha_bits = mode.index_bits[best.setting.selection ^ 1];
			uint32_t color_max = (1u << color_bits) - 1;
			for(uint32_t s = 0; s < mode.subsets; s++) {
				if(best.colors[get_anchor(mode, best.setting.partition, s)] <= color_max / 2) continue;
				for(uint32_t c = 0; c < ((mode.rotation_bits) ? 3u : 4u); c++) Pelk::swap(best.codes[2 * s][c], best.codes[2 * s + 1][c]);
				for(uint32_t i = 0; i < BlockSize2; i++) if(get_subset(mode, best.setting.partition, i) == s) best.colors[i] = color_max - best.colors[i];
			}
			if(mode.rotation_bits && best.alphas[0] > ((1u << alpha_bits) - 1) / 2) {
				Pelk::swap(best.codes[0][3], best.codes[1][3]);
				for(uint32_t i = 0; i < BlockSize2; i++) best.alphas[i] = (1u << alpha_bits) - 1 - best.alphas[i];
			}
			write_block(data, best.setting, best.codes, best.colors, best.alphas);
		}

		void encode_color7(uint8_t *data, uint32_t width, uint32_t height, size_t stride, uint32_t components, Image::Flags flags, const uint8_t *src, Trials *trials) {
			BC7ColorBlock block;
			auto load = [&](uint8_t *d, const uint8_t *s) {
				d[0] = s[0];
				d[1] = s[Pelk::min(components - 1, 1u)];
				d[2] = s[Pelk::min(components - 1, 2u)];
				d[3] = (components == 4) ? s[3] : 255;
			};
			if(components == 4 && width == BlockSize && height == BlockSize) {
				// whole rows
				uint32_t low = 255;
				for(uint32_t y = 0; y < BlockSize; y++) memcpy(block.src[y * BlockSize], src + stride * y, 4 * BlockSize);
				for(uint32_t i = 0; i < BlockSize2; i++) low &= block.src[i][3];
				block.alpha = (low != 255);
			} else {
				for(uint32_t i = 0; i < BlockSize2; i++) load(block.src[i], src);
				for(uint32_t y = 0; y < height; y++) {
					for(uint32_t x = 0; x < width; x++) {
						uint8_t *d = block.src[y * BlockSize + x];
						load(d, src + stride * y + (size_t)components * x);
						if(d[3] != 255) block.alpha = true;
					}
				}
			}
			if(flags & Image::FlagFast) {
				encode_fast7(data, block, trials);
				return;
			}
			bool opaque = !block.alpha;
			bool best_flag = (flags & Image::FlagBest) != 0;

			// the bounding box and the farthest pair (FlagBest)
			uint8_t pair[2][4], bounds[2][4] = { { 255, 255, 255, 255 }, { 0, 0, 0, 0 } };
			memcpy(pair[0], block.src[0], 4);
			memcpy(pair[1], block.src[0], 4);
			uint32_t pair_distance = 0;
			for(uint32_t i = 0; i < BlockSize2; i++) {
				const uint8_t *p = block.src[i];
				for(uint32_t c = 0; c < 4; c++) {
					bounds[0][c] = Pelk::min(bounds[0][c], p[c]);
					bounds[1][c] = Pelk::max(bounds[1][c], p[c]);
				}
				for(uint32_t j = i + 1; j < BlockSize2 && best_flag; j++) {
					uint32_t distance = get_distance(p, block.src[j], block.alpha);
					if(distance < pair_distance) continue;
					pair_distance = distance;
					memcpy(pair[0], p, 4);
					memcpy(pair[1], block.src[j], 4);
				}
			}
			uint8_t axis[2][4];
			BlockMoments moments;
			get_block_moments(moments, block.src);
			AxisLine axis_lines[4];
			// the unrotated pixels in lanes, for the axis and every other mode's refits and final
			// indices
			PixelLanes src_lanes;
			get_pixel_lanes(src_lanes, block.src);
			get_rotated_line(axis_lines[0], bounds[0], bounds[1], moments, 0);
			get_line_colors(axis[0], axis[1], src_lanes, axis_lines[0]);
			axis[0][3] = bounds[0][3];
			axis[1][3] = bounds[1][3];

			// rotated pixels of modes 4 and 5
			uint8_t rotated[4][BlockSize2][4];
			for(uint32_t r = 0; r < 4; r++) rotate(rotated[r], block.src, r);
			PixelLanes rotated_lanes[4];

			BC7Setting best;
			uint8_t best_quantized[6][4] = {};
			uint32_t best_errors[3] = {};
			bool has_best = false;
			// quantised ends of the best's setting that lost: the error to beat only falls, so
			// they lose again (kept while the steps of FlagBest run, which all use the best's setting)
			struct Lost {
				uint64_t words[3];
			};
			Lost lost[BC7LostEnds];
			uint32_t num_lost = 0, next_lost = 0;
			bool keep_lost = false;
			// a setting on quantised ends, and on the ends before quantisation (kept for the steps
			// of FlagBest) when given
			// (outside the rotation modes, the indices of every pixel into indices when given, and
			// then true in *indexed)
			auto trial_codes = [&](const BC7Setting &setting, const uint8_t (*quantized)[4], const uint8_t (*colors)[4], uint32_t *indices = nullptr, bool *indexed = nullptr) {
				const BC7Mode &mode = ImageCoderBC67::bc7_modes[setting.mode];
				uint8_t expanded[6][4];
				// the best endpoints again (as most refinement steps give) can't be better: the pairs of
				// ends equal to the best's, a bit each
				size_t size = sizeof(uint8_t) * 4 * mode.colors;
				bool best_setting = (has_best && setting.mode == best.mode && setting.partition == best.partition && setting.rotation == best.rotation && setting.selection == best.selection);
				uint32_t same = 0;
				for(uint32_t s = 0; s < mode.colors / 2 && best_setting; s++) {
					uint64_t a, b;
					memcpy(&a, quantized[2 * s], sizeof(a));
					memcpy(&b, best_quantized[2 * s], sizeof(b));
					same |= (uint32_t)(a == b) << s;
				}
				if(best_setting && same == (1u << (mode.colors / 2)) - 1) return false;
				Lost ends;
				if(keep_lost) {
					memcpy(ends.words, quantized, sizeof(ends.words));
					for(uint32_t k = 0; k < num_lost; k++) {
						if(((lost[k].words[0] ^ ends.words[0]) | (lost[k].words[1] ^ ends.words[1]) | (lost[k].words[2] ^ ends.words[2])) == 0) return false;
					}
				}
				decode_colors(expanded, quantized, mode);
				// the subsets whose ends are the best's keep their errors, as do the colour or the
				// alpha part of the rotation modes
				uint32_t errors[3] = { best_errors[0], best_errors[1], best_errors[2] }, known = 0;
				if(best_setting) {
					if(mode.rotation_bits) {
						bool colors_kept = true, alphas_kept = true;
						for(uint32_t e = 0; e < 2; e++) {
							for(uint32_t c = 0; c < 3; c++) colors_kept &= (quantized[e][c] == best_quantized[e][c]);
							alphas_kept &= (quantized[e][3] == best_quantized[e][3]);
						}
						known = (uint32_t)colors_kept | ((uint32_t)alphas_kept << 1);
					} else if(mode.subsets > 1) {
						known = same;
					}
				}
				uint32_t error;
				if(mode.rotation_bits) error = get_rotation_error(rotated_lanes[setting.rotation], mode, setting.selection, expanded, errors, known);
				else if(indices) error = get_lane_errors(indices, errors, src_lanes, mode, setting.partition, expanded, block.alpha), *indexed = true;
				else error = get_color_error(block, mode, setting.partition, expanded, errors, known);
				if(error >= block.error) {
					if(keep_lost) {
						lost[next_lost] = ends;
						next_lost = (next_lost + 1) % BC7LostEnds;
						num_lost = Pelk::min(num_lost + 1, BC7LostEnds);
					}
					return false;
				}
				block.error = error;
				best = setting;
				if(colors) memcpy(block.colors, colors, size);
				memcpy(best_quantized, quantized, size);
				memcpy(best_errors, errors, sizeof(errors));
				has_best = true;
				return true;
			};
			auto trial = [&](const BC7Setting &setting, const uint8_t (*colors)[4], uint32_t *indices = nullptr, bool *indexed = nullptr) {
				if(block.error == 0) return false;
				if(trials) trials->modes[setting.mode]++;
				uint8_t quantized[6][4] = {};
				encode_colors(quantized, colors, ImageCoderBC67::bc7_modes[setting.mode], opaque);
				return trial_codes(setting, quantized, colors, indices, indexed);
			};

			// least-squares endpoints for the weights that endpoints give in a setting
			// (outside the rotation modes, with the indices of the ends when given)
			auto refit = [&](const BC7Setting &setting, uint8_t (*colors)[4], const uint32_t *indices = nullptr) {
				const BC7Mode &mode = ImageCoderBC67::bc7_modes[setting.mode];
				// alpha of an opaque block stays 255 outside the rotation modes
				bool move_alpha = (mode.alpha_bits != 0 && (block.alpha || mode.rotation_bits != 0));
				const uint8_t (*pixels)[4] = (mode.rotation_bits) ? rotated[setting.rotation] : block.src;
				uint32_t color_bits = mode.index_bits[setting.selection];
				uint32_t alpha_bits = (mode.rotation_bits) ? mode.index_bits[setting.selection ^ 1] : color_bits;
				bool with_alpha = (block.alpha && !mode.rotation_bits);
				uint32_t color_weights[BlockSize2], alpha_weights[BlockSize2];
				if(indices) {
					memcpy(color_weights, indices, sizeof(color_weights));
				} else {
					uint8_t quantized[6][4], expanded[6][4];
					encode_colors(quantized, colors, mode, opaque);
					decode_colors(expanded, quantized, mode);
					Palette palettes[3];
					for(uint32_t s = 0; s < mode.subsets; s++) create_palette(palettes[s], expanded[2 * s], expanded[2 * s + 1], color_bits, alpha_bits);
					PixelLanes rotated_pixels;
					if(mode.rotation_bits) get_pixel_lanes(rotated_pixels, pixels);
					const PixelLanes &lanes = (mode.rotation_bits) ? rotated_pixels : src_lanes;
					get_lane_indices(color_weights, (mode.rotation_bits) ? alpha_weights : nullptr, lanes, mode, setting.partition, palettes, 1u << color_bits, 1u << alpha_bits, with_alpha);
				}
				for(uint32_t i = 0; i < BlockSize2; i++) {
					color_weights[i] = ImageCoderBC67::bc67_weights[color_bits - 2][color_weights[i]];
					alpha_weights[i] = (mode.rotation_bits) ? ImageCoderBC67::bc67_weights[alpha_bits - 2][alpha_weights[i]] : color_weights[i];
				}
				fit_colors(colors, pixels, mode, setting.partition, color_weights, alpha_weights, move_alpha);
			};

			// mode 6 on the bounding box, the farthest pair (FlagBest) and the axis: first for
			// FlagBest and a flat block whose channels share their parity (which it codes exactly),
			// otherwise after modes 4 and 5, where its error sums stop early; there mode 6 wins the ties it won when first
			// (the bound one higher while another mode is the best), but is not tried after an
			// exact block
			BC7Setting setting;
			auto trial6 = [&](const uint8_t (*colors)[4]) {
				bool ties = (has_best && best.mode != 6 && block.error != 0);
				if(ties) block.error++;
				if(!trial(setting, colors) && ties) block.error--;
			};
			auto try_mode6 = [&]() {
				setting = BC7Setting();
				trial6(bounds);
				if(best_flag) trial6(pair);
				if(!best_flag && block.alpha) {
					// the default in place of the pair: alpha's ends along the axis as alpha follows it
					// (the sign of its covariance with the colours along the axis, from the moments)
					uint8_t oriented[2][4];
					memcpy(oriented, axis, sizeof(oriented));
					float covariance = 0.0f;
					for(uint32_t c = 0; c < 3; c++) covariance += axis_lines[0].axis[c] * (moments.matrix[c][3] * (float)BlockSize2 - moments.mean[c] * moments.mean[3]);
					if(covariance < 0.0f) Pelk::swap(oriented[0][3], oriented[1][3]);
					trial6(oriented);
				} else {
					trial6(axis);
				}
			};
			block.flat = (memcmp(bounds[0], bounds[1], 4) == 0);
			const uint8_t *low = bounds[0];
			bool mode6_first = (best_flag || (block.flat && (((low[0] ^ low[1]) | (low[0] ^ low[2]) | (low[0] ^ low[3])) & 1) == 0));
			if(mode6_first) try_mode6();

			// modes 4 and 5 on the rotations whose other three channels lie nearest to a line
			// (FlagBest: every rotation)
			for(uint32_t r = 1; r < 4; r++) get_rotated_line(axis_lines[r], bounds[0], bounds[1], moments, r);
			uint32_t order[4] = { 0, 1, 2, 3 }, num_rotations = (best_flag) ? 4 : BC7Rotations;
			if(num_rotations < 4) std::stable_sort(order, order + 4, [&axis_lines](uint32_t a, uint32_t b) { return axis_lines[a].residual < axis_lines[b].residual; });
			// the pixels in lanes of the rotations tried
			// (the unrotated lanes with a channel and alpha swapped)
			for(uint32_t k = 0; k < num_rotations; k++) {
				uint32_t r = order[k];
				rotated_lanes[r] = src_lanes;
				if(r) memcpy(rotated_lanes[r].channels[r - 1], src_lanes.channels[3], sizeof(src_lanes.channels[3])), memcpy(rotated_lanes[r].channels[3], src_lanes.channels[r - 1], sizeof(src_lanes.channels[3]));
			}
			for(uint32_t k = 0; k < num_rotations && block.error != 0; k++) {
				uint32_t r = order[k];
				uint8_t colors[2][4];
				if(r == 0) memcpy(colors, axis, sizeof(colors));
				else get_line_colors(colors[0], colors[1], rotated_lanes[r], axis_lines[r]);
				colors[0][3] = 255;
				colors[1][3] = 0;
				for(uint32_t i = 0; i < BlockSize2; i++) {
					colors[0][3] = Pelk::min(colors[0][3], rotated[r][i][3]);
					colors[1][3] = Pelk::max(colors[1][3], rotated[r][i][3]);
				}
				setting.rotation = r;
				setting.mode = 4;
				setting.selection = 0;
				trial(setting, colors);
				setting.selection = 1;
				trial(setting, colors);
				setting.mode = 5;
				setting.selection = 0;
				trial(setting, colors);
			}
			setting.rotation = 0;
			// (not where no palette on a line comes near the error to beat: a translucent block, whose
			// rotation modes code alpha apart)
			if(!mode6_first && (!block.alpha || block.error == 0 || get_line_bound(src_lanes, (double)block.error + 1.0) < (double)block.error + 1.0)) try_mode6();

			// the partitioned modes: 0 to 3 for opaque blocks, 7 for the others, on the
			// partitions whose subsets lie nearest to lines; none when one subset codes the
			// block within a squared error of 4 over its pixels, two subsets only within 128
			// (FlagBest tries them all the same)
			uint32_t num_partitions = ImageCoderBC67::BC7Partitions;
			AxisProducts axis_products;
			bool has_products = false;
			for(uint32_t subsets = 2; subsets <= 3 && block.error != 0; subsets++) {
				if(subsets == 3 && (block.alpha || (!best_flag && block.error <= BC7ThreeSubsetError))) break;
				if(subsets == 2 && !best_flag && block.error <= ((block.alpha) ? BC7AlphaSubsetError : 4u)) break;
				const BC7Mode &shape = ImageCoderBC67::bc7_modes[(subsets == 2) ? 1 : 0];
				uint32_t selected[ImageCoderBC67::BC7Partitions], ranked[ImageCoderBC67::BC7Partitions];
				float errors[ImageCoderBC67::BC7Partitions];
				selected[0] = 0;
				uint32_t num_selected = select_partitions(block, shape, num_partitions, (best_flag) ? BC7BestSelected : BC7Selected[(subsets == 3) ? 2 : !block.alpha], selected);
				uint32_t keep = (best_flag) ? BC7BestTries[subsets - 2] : BC7Tries[subsets - 2];
				auto rank = [&]() {
					if(num_selected == 1) ranked[0] = selected[0], errors[0] = FLT_MAX;
					else if(block.alpha) rank_partitions<4>(block, shape, selected, num_selected, keep, ranked, errors);
					else rank_partitions<3>(block, shape, selected, num_selected, keep, ranked, errors);
				};
				rank();
				// a subset on a line leaves the clusters no choice: then every partition is ranked
				if(num_selected < num_partitions && errors[0] <= BC7Tie) {
					num_selected = select_partitions(block, shape, num_partitions, num_partitions, selected);
					rank();
				}
				// when every subset lies on a line whatever the partition (as on exact gradients)
				// and one subset does not code the block, the lines tell nothing: all are tried,
				// each refitted, as they differ only in how their ends quantise
				uint32_t tries = Pelk::min(num_selected, keep);
				bool lines = (errors[0] <= BC7Tie && block.error > 2 * BlockSize2);
				while(lines && tries < num_selected && errors[tries] <= BC7Tie) tries++;
				for(uint32_t t = 0; t < tries && block.error != 0; t++) {
					uint32_t p = ranked[t];
					uint8_t colors[6][4];
					if(!has_products) get_axis_products(axis_products, block.src), has_products = true;
					get_partition_axis_colors(colors, src_lanes, axis_products, bounds[0], bounds[1], shape, p);
					if(trials) {
						trials->num_partitions[subsets - 2]++;
						trials->last_partition = Pelk::max(trials->last_partition, p);
					}
					setting.partition = p;
					for(uint32_t m : { 0u, 1u, 2u, 3u, 7u }) {
						const BC7Mode &mode = ImageCoderBC67::bc7_modes[m];
						if(mode.subsets != subsets || p >= (1u << mode.partition_bits)) continue;
						if((m == 7) != block.alpha) continue;
						setting.mode = m;
						if(!lines) {
							trial(setting, colors);
							continue;
						}
						// the refit with the trial's indices when it worked them out
						uint32_t indices[BlockSize2];
						bool indexed = false;
						trial(setting, colors, indices, &indexed);
						uint8_t fitted[6][4];
						memcpy(fitted, colors, sizeof(fitted));
						refit(setting, fitted, (indexed) ? indices : nullptr);
						trial(setting, fitted);
					}
				}
			}

			// refinement of the best endpoints
			const BC7Mode &mode = ImageCoderBC67::bc7_modes[best.mode];
			int32_t color_step = 128 >> mode.color_bits, alpha_step = 128 >> mode.alpha_bits;
			bool move_alpha = (mode.alpha_bits != 0 && (block.alpha || mode.rotation_bits != 0));
			uint32_t channels = (move_alpha) ? 4 : 3;
			uint32_t color_bits = mode.index_bits[best.selection];
			uint32_t alpha_bits = (mode.rotation_bits) ? mode.index_bits[best.selection ^ 1] : color_bits;
			bool with_alpha = (block.alpha && !mode.rotation_bits);
			// the pixels in lanes (those of the rotation modes made for their trials)
			const PixelLanes *pixel_lanes = (mode.rotation_bits) ? &rotated_lanes[best.rotation] : &src_lanes;
			// the indices of the best's ends at the lattice refit
			EndIndices end_indices;
			bool has_indices = false;
			if(!best_flag) {
				// the default: a least-squares refit on the lattice of the mode's codes, then steps of
				// the codes while they lower the error (each a trial with the indices found anew)
				float targets[6][4] = {};
				for(uint32_t pass = 0; pass < BC7LatticeFits && block.error != 0; pass++) {
					uint8_t codes[6][4];
					memcpy(codes, best_quantized, sizeof(codes));
					has_indices = true;
					if(!fit_lattice(codes, targets, end_indices, *pixel_lanes, mode, best, block.alpha)) break;
					if(trials) trials->modes[best.mode]++;
					if(!trial_codes(best, codes, nullptr)) break;
				}
				uint32_t pbits = mode.value_pbits + mode.shared_pbits;
				uint32_t widths[4] = { mode.color_bits + pbits, mode.color_bits + pbits, mode.color_bits + pbits, (mode.alpha_bits) ? mode.alpha_bits + pbits : 0u };
				const uint8_t *values[4];
				for(uint32_t c = 0; c < 4; c++) values[c] = get_level_tables().expanded[widths[c]];
				// a level keeps the p-bits; an opaque block keeps p-bit 1 in the modes with alpha
				int32_t unit = (pbits) ? 2 : 1;
				bool flips = (pbits != 0 && !(mode.value_pbits && opaque && mode.alpha_bits));
				auto step = [&](const uint8_t (*codes)[4]) {
					if(trials) trials->modes[best.mode]++;
					return trial_codes(best, codes, nullptr);
				};
				for(uint32_t pass = 0, improved = 1; improved && pass < BC7Steps && block.error != 0; pass++) {
					improved = false;
					for(uint32_t e = 0; e < mode.colors && block.error != 0; e++) {
						// a subset (or a part of the rotation modes) without error gains nothing
						if(!mode.rotation_bits && best_errors[e / 2] == 0) continue;
						// a level down and up of one channel (not up once down won: that is the
						// ends that lost to it)
						for(uint32_t c = 0; c < channels; c++) {
							if(mode.rotation_bits && best_errors[c == 3] == 0) continue;
							for(int32_t l : { -1, 1 }) {
								int32_t v = (int32_t)best_quantized[e][c] + l * unit;
								if(v < 0 || v >= (1 << widths[c])) continue;
								// the codes of the rotation modes only toward their fitted values, and
								// only from an eighth of the level to the next one away
								if(mode.rotation_bits) {
									float current = (float)values[c][best_quantized[e][c]], offset = targets[e][c] - current;
									if(((offset > 0.0f) ? 1 : -1) != l || std::fabs(offset) < 0.125f * std::fabs((float)values[c][v] - current)) continue;
								}
								uint8_t codes[6][4];
								memcpy(codes, best_quantized, sizeof(codes));
								codes[e][c] = (uint8_t)v;
								if(!step(codes)) continue;
								improved = true;
								break;
							}
						}
						// the other p-bit (of the end, or of both ends of a subset sharing it): every
						// channel to its next code toward its fitted value, then all down and all up
						for(int32_t l : { 0, -1, 1 }) {
							if(!flips || (mode.shared_pbits && (e & 1))) break;
							uint8_t codes[6][4];
							memcpy(codes, best_quantized, sizeof(codes));
							for(uint32_t k = e; k < ((mode.shared_pbits) ? e + 2 : e + 1); k++) {
								for(uint32_t c = 0; c < channels; c++) {
									int32_t v = codes[k][c], up = (l) ? l : ((targets[k][c] > (float)values[c][v]) ? 1 : -1);
									if(v + up < 0 || v + up >= (1 << widths[c])) up = -up;
									codes[k][c] = (uint8_t)(v + up);
								}
							}
							if(step(codes)) improved = true;
						}
						// a level of the whole end along the grey diagonal (not in the rotation modes,
						// whose colour and scalar parts step apart); not up once a down of every
						// channel won
						for(int32_t l : { -1, 1 }) {
							if(mode.rotation_bits) break;
							uint8_t codes[6][4];
							memcpy(codes, best_quantized, sizeof(codes));
							uint32_t moved = 0;
							for(uint32_t c = 0; c < channels; c++) {
								int32_t v = (int32_t)codes[e][c] + l * unit;
								if(v < 0 || v >= (1 << widths[c])) continue;
								codes[e][c] = (uint8_t)v;
								moved++;
							}
							if(moved == 0 || !step(codes)) continue;
							improved = true;
							if(moved == channels) break;
						}
					}
				}
			} else {
				// FlagBest: least-squares refits while they lower the error, then steps of up to two
				// quantisation levels of the ends before quantisation: of one channel of one endpoint
				// at a time and along the grey diagonal, then of every combination of channels
				for(uint32_t pass = 0; pass < BC7BestRefits && block.error != 0; pass++) {
					uint8_t colors[6][4];
					memcpy(colors, block.colors, sizeof(colors));
					refit(best, colors);
					if(!trial(best, colors)) break;
				}
				keep_lost = true;
				// the levels of colour and alpha values before the p-bits (alpha of no bits: any
				// value the same)
				uint32_t level_pbits = mode.value_pbits + mode.shared_pbits;
				const uint8_t *levels[2] = { get_level_tables().quantized[mode.color_bits + level_pbits], get_level_tables().quantized[(mode.alpha_bits) ? mode.alpha_bits + level_pbits : 0] };
				for(uint32_t pass = 0, improved = 1; improved && pass < BC7BestSteps && block.error != 0; pass++) {
					improved = false;
					for(uint32_t e = 0; e < mode.colors && block.error != 0; e++) {
						for(uint32_t c = 0; c < channels; c++) {
							int32_t step = (c < 3) ? color_step : alpha_step;
							for(int32_t l : { -2, -1, 1, 2 }) {
								uint8_t colors[6][4];
								memcpy(colors, block.colors, sizeof(colors));
								colors[e][c] = (uint8_t)Pelk::clamp((int32_t)colors[e][c] + step * l, 0, 255);
								// the same level as the best's own end (so the same p-bits too)
								if(levels[c == 3][colors[e][c]] == levels[c == 3][block.colors[e][c]]) continue;
								if(trial(best, colors)) improved = true;
							}
						}
						for(int32_t l : { -1, 1 }) {
							uint8_t colors[6][4];
							memcpy(colors, block.colors, sizeof(colors));
							for(uint32_t c = 0; c < channels; c++) colors[e][c] = (uint8_t)Pelk::clamp((int32_t)colors[e][c] + ((c < 3) ? color_step : alpha_step) * l, 0, 255);
							bool same = true;
							for(uint32_t c = 0; c < 4; c++) same &= (levels[c == 3][colors[e][c]] == levels[c == 3][block.colors[e][c]]);
							if(same) continue;
							if(trial(best, colors)) improved = true;
						}
					}
				}
				for(uint32_t pass = 0, improved = 1; improved && pass < BC7BestSteps && block.error != 0; pass++) {
					improved = false;
					for(uint32_t e = 0; e < mode.colors && block.error != 0; e++) {
						uint8_t base[4];
						memcpy(base, block.colors[e], 4);
						for(int32_t l = -2; l <= 1; l++) {
							for(uint32_t m = 0; m < 16; m++) {
								if(!move_alpha && (m & 1)) continue;
								uint8_t colors[6][4];
								memcpy(colors, block.colors, sizeof(colors));
								for(uint32_t c = 0; c < 3; c++) colors[e][c] = (uint8_t)Pelk::clamp((int32_t)base[c] + color_step * (l + (int32_t)((m >> (3 - c)) & 1)), 0, 255);
								colors[e][3] = (move_alpha) ? (uint8_t)Pelk::clamp((int32_t)base[3] + alpha_step * (l + (int32_t)(m & 1)), 0, 255) : base[3];
								if(trial(best, colors)) improved = true;
							}
						}
					}
				}
			}

			// indices of the final endpoints; an anchor in the upper half swaps its subset's ends.
			// The entries of swapped ends are the others reversed (the weights are symmetric), so
			// the indices of swapped ends are the reversed last ones of equal distance
			uint8_t quantized[6][4], expanded[6][4];
			memcpy(quantized, best_quantized, sizeof(quantized));
			// those of the lattice refit when the ends have not moved since and no ends swap
			bool kept = (has_indices && memcmp(end_indices.codes, quantized, sizeof(quantized)) == 0);
			for(uint32_t s = 0; s < mode.subsets && kept; s++) kept = (end_indices.colors[get_anchor(mode, best.partition, s)] < (1u << (color_bits - 1)));
			if(kept && mode.rotation_bits) kept = (end_indices.alphas[0] < (1u << (alpha_bits - 1)));
			if(kept) {
				write_block(data, best, quantized, end_indices.colors, end_indices.alphas);
				return;
			}
			uint32_t colors[BlockSize2], alphas[BlockSize2] = {}, last_colors[BlockSize2], last_alphas[BlockSize2] = {};
			uint32_t *lasts[2] = { last_colors, last_alphas };
			decode_colors(expanded, quantized, mode);
			Palette palettes[3];
			for(uint32_t s = 0; s < mode.subsets; s++) create_palette(palettes[s], expanded[2 * s], expanded[2 * s + 1], color_bits, alpha_bits);
			// a flat block in one subset: every pixel takes the first pixel's indices; only the
			// rotation modes write scalar indices
			bool same = (block.flat && mode.subsets == 1);
			uint32_t *scalars = (mode.rotation_bits) ? alphas : nullptr, num = (same) ? 4 : BlockSize2;
			if(with_alpha) get_lane_indices<true, true>(colors, scalars, lasts, *pixel_lanes, mode, best.partition, palettes, 1u << color_bits, 1u << alpha_bits, num);
			else get_lane_indices<false, true>(colors, scalars, lasts, *pixel_lanes, mode, best.partition, palettes, 1u << color_bits, 1u << alpha_bits, num);
			for(uint32_t i = 4; i < BlockSize2 && same; i++) colors[i] = colors[0], alphas[i] = alphas[0], last_colors[i] = last_colors[0], last_alphas[i] = last_alphas[0];
			uint32_t swapped = 0;
			for(uint32_t s = 0; s < mode.subsets; s++) {
				if(colors[get_anchor(mode, best.partition, s)] < (1u << (color_bits - 1))) continue;
				for(uint32_t c = 0; c < ((mode.rotation_bits) ? 3u : 4u); c++) Pelk::swap(quantized[2 * s][c], quantized[2 * s + 1][c]);
				swapped |= 1u << s;
			}
			for(uint32_t i = 0; i < BlockSize2 && swapped; i++) {
				if(swapped & (1u << get_subset(mode, best.partition, i))) colors[i] = (1u << color_bits) - 1 - last_colors[i];
			}
			if(mode.rotation_bits && alphas[0] >= (1u << (alpha_bits - 1))) {
				Pelk::swap(quantized[0][3], quantized[1][3]);
				for(uint32_t i = 0; i < BlockSize2; i++) alphas[i] = (1u << alpha_bits) - 1 - last_alphas[i];
			}

			write_block(data, best, quantized, colors, alphas);
		}

		// the 128 bits of a block in two halves
		struct BC7Bits {
			uint64_t low, high;
			explicit BC7Bits(const uint8_t *src) : low(read_u64(src)), high(read_u64(src + 8)) {}
			// the 64 bits from offset up, zeros past the end
			uint64_t get64(uint32_t offset) const {
				if(offset >= 64) return high >> (offset - 64);
				if(offset == 0) return low;
				return (low >> offset) | (high << (64 - offset));
			}
			// num below 64
			uint32_t get(uint32_t offset, uint32_t num) const {
				return (uint32_t)(get64(offset) & ((1ull << num) - 1));
			}
		};

		// 16 indices of bits each from a field whose anchors (pixels ascending) have one bit less
		uint64_t expand_indices(uint64_t value, uint32_t bits, const uint32_t *anchors, uint32_t num) {
			for(uint32_t i = 0; i < num; i++) {
				uint32_t pos = anchors[i] * bits + bits - 1;
				uint64_t low = value & ((1ull << pos) - 1);
				value = low | ((value >> pos) << (pos + 1));
			}
			return value;
		}

		void decode_color7(uint8_t *data, uint32_t width, uint32_t height, size_t stride, uint32_t components, const uint8_t *src) {
			uint32_t pixels[BlockSize2];
			if(src[0] == 0) {
				// no mode bit: magenta
				const uint8_t magenta[4] = { 255, 0, 255, 255 };
				uint32_t value;
				memcpy(&value, magenta, 4);
				for(uint32_t i = 0; i < BlockSize2; i++) pixels[i] = value;
			} else {
				uint32_t m = (uint32_t)std::countr_zero((uint32_t)src[0]);
				const BC7Mode &mode = ImageCoderBC67::bc7_modes[m];
				BC7Bits bits(src);
				uint32_t offset = m + 1;
				uint32_t partition = bits.get(offset, mode.partition_bits);
				offset += mode.partition_bits;
				uint32_t rotation = bits.get(offset, mode.rotation_bits);
				offset += mode.rotation_bits;
				uint32_t selection = bits.get(offset, mode.selection_bits);
				offset += mode.selection_bits;

				// endpoints: every channel's fields at once, then the p-bits
				uint32_t colors = mode.colors, channels = (mode.alpha_bits) ? 4 : 3;
				uint32_t fields[4];
				for(uint32_t c = 0; c < channels; c++) {
					uint32_t num = (c < 3) ? mode.color_bits : mode.alpha_bits;
					fields[c] = bits.get(offset, num * colors);
					offset += num * colors;
				}
				uint32_t pbits = mode.value_pbits + mode.shared_pbits, pvalues = 0;
				if(mode.value_pbits) {
					pvalues = bits.get(offset, colors);
					offset += colors;
				} else if(mode.shared_pbits) {
					uint32_t shared = bits.get(offset, mode.subsets);
					offset += mode.subsets;
					for(uint32_t e = 0; e < colors; e++) pvalues |= ((shared >> (e >> 1)) & 1) << e;
				}
				uint8_t expanded[6][4];
				for(uint32_t c = 0; c < 4; c++) {
					uint32_t num = (c < 3) ? mode.color_bits : mode.alpha_bits;
					uint32_t total = num + pbits;
					for(uint32_t e = 0; e < colors; e++) {
						if(num == 0) {
							expanded[e][c] = 255;
							continue;
						}
						uint32_t q = (((fields[c] >> (e * num)) & ((1u << num) - 1)) << pbits) | ((pvalues >> e) & 1);
						expanded[e][c] = (uint8_t)((q << (8 - total)) | (q >> (2 * total - 8)));
					}
				}

				// index fields fill the end of the block
				uint32_t color_bits = mode.index_bits[selection];
				uint32_t alpha_bits = (mode.index_bits[1]) ? mode.index_bits[selection ^ 1] : color_bits;
				uint32_t sizes[2] = { 16u * mode.index_bits[0] - mode.subsets, (mode.index_bits[1]) ? 16u * mode.index_bits[1] - 1 : 0 };
				uint32_t start = ImageCoderBC67::BlockBits - sizes[0] - sizes[1];
				uint32_t anchors[3] = { 0, 0, 0 };
				if(mode.subsets == 2) anchors[1] = ImageCoderBC67::bc67_anchors[0][partition];
				else if(mode.subsets == 3) {
					anchors[1] = Pelk::min<uint32_t>(ImageCoderBC67::bc67_anchors[1][partition], ImageCoderBC67::bc67_anchors[2][partition]);
					anchors[2] = Pelk::max<uint32_t>(ImageCoderBC67::bc67_anchors[1][partition], ImageCoderBC67::bc67_anchors[2][partition]);
				}
				uint64_t sets[2];
				sets[0] = expand_indices(bits.get64(start) & ((1ull << sizes[0]) - 1), mode.index_bits[0], anchors, mode.subsets);
				sets[1] = (sizes[1]) ? expand_indices(bits.get64(start + sizes[0]) & ((1ull << sizes[1]) - 1), mode.index_bits[1], anchors, 1) : 0;
				uint64_t color_set = sets[selection], alpha_set = (mode.index_bits[1]) ? sets[selection ^ 1] : 0;

				// palettes of whole pixels, the rotation applied: colour entries by subset, and alpha
				// entries when alpha has indices of its own
				uint8_t palette[3 * 16][4] = {}, alpha_palette[8][4] = {};
				uint32_t alpha_byte = (rotation) ? rotation - 1 : 3;
				const uint8_t *color_weights = ImageCoderBC67::bc67_weights[color_bits - 2];
				uint32_t color_channels = (mode.index_bits[1]) ? 3 : 4;
				for(uint32_t s = 0; s < mode.subsets; s++) {
					const uint8_t *c0 = expanded[2 * s], *c1 = expanded[2 * s + 1];
					for(uint32_t k = 0; k < (1u << color_bits); k++) {
						uint32_t w = color_weights[k];
						for(uint32_t c = 0; c < color_channels; c++) {
							uint32_t byte = (c + 1 == rotation) ? 3 : c;
							palette[16 * s + k][byte] = (uint8_t)((c0[c] * (64 - w) + c1[c] * w + 32) >> 6);
						}
					}
				}
				if(mode.index_bits[1]) {
					const uint8_t *alpha_weights = ImageCoderBC67::bc67_weights[alpha_bits - 2];
					for(uint32_t k = 0; k < (1u << alpha_bits); k++) {
						uint32_t w = alpha_weights[k];
						alpha_palette[k][alpha_byte] = (uint8_t)((expanded[0][3] * (64 - w) + expanded[1][3] * w + 32) >> 6);
					}
				}
				uint32_t subsets = (mode.subsets > 1) ? ImageCoderBC67::bc67_partitions[mode.subsets - 2][partition] : 0;
				uint32_t color_mask = (1u << color_bits) - 1, alpha_mask = (1u << alpha_bits) - 1;
				for(uint32_t i = 0; i < BlockSize2; i++) {
					uint32_t s = (subsets >> (2 * i)) & 3;
					uint32_t color, alpha;
					memcpy(&color, palette[16 * s + ((color_set >> (i * color_bits)) & color_mask)], 4);
					memcpy(&alpha, alpha_palette[(alpha_set >> (i * alpha_bits)) & alpha_mask], 4);
					pixels[i] = color | alpha;
				}
			}
			if(components == 4 && width == BlockSize) {
				for(uint32_t y = 0; y < height; y++) memcpy(data + stride * y, pixels + y * BlockSize, 4 * BlockSize);
				return;
			}
			const uint8_t *bytes = (const uint8_t*)pixels;
			for(uint32_t y = 0; y < height; y++) {
				for(uint32_t x = 0; x < width; x++) memcpy(data + stride * y + (size_t)components * x, bytes + 4 * (y * BlockSize + x), components);
			}
		}

	} // namespace BC67

	/*
	 */
	namespace {

		Format get_decode_target(Format src, Format requested) {
			switch(src) {
				case FormatBC6RGBf16s: case FormatBC6RGBf16u:
					if(requested == FormatRf16 || requested == FormatRGf16 || requested == FormatRGBAf16) return requested;
					return FormatRGBf16;
				case FormatBC7RGBAu8n:
					if(requested == FormatRu8n || requested == FormatRGu8n || requested == FormatRGBu8n) return requested;
					return FormatRGBAu8n;
				case FormatBC7RGBAu8ns:
					if(requested == FormatRGBu8ns) return requested;
					return FormatRGBAu8ns;
				default: return FormatUnknown;
			}
		}

		Format get_encode_target(Format src, Format requested) {
			switch(src) {
				case FormatRf16: case FormatRGf16: case FormatRGBf16: case FormatRGBAf16:
					return (requested == FormatBC6RGBf16s) ? FormatBC6RGBf16s : FormatBC6RGBf16u;
				case FormatRu8n: case FormatRGu8n: case FormatRGBu8n: case FormatRGBAu8n: return FormatBC7RGBAu8n;
				case FormatRGBu8ns: case FormatRGBAu8ns: return FormatBC7RGBAu8ns;
				default: return FormatUnknown;
			}
		}

		using ImageBlockRows::create_result;
		using ImageBlockRows::for_block_rows;

	} // namespace

	/*
	 */
	ImageCoderBC67::ImageCoderBC67() : ImageCoder(FlagDecodeEncode, { FormatBC6RGBf16s, FormatBC6RGBf16u, FormatBC7RGBAu8n, FormatBC7RGBAu8ns }) {

	}

	ImageCoderBC67::~ImageCoderBC67() {

	}

	/*
	 */
	Image ImageCoderBC67::decode(Format format, const Image &src, Image::Flags, Async *) {
		PELK_ASSERT(src.isAllocated(), "ImageCoderBC67::decode(): image is not allocated");
		Image ret;
		Format target = get_decode_target(src.getFormat(), format);
		if(target == FormatUnknown) {
			Log::printf(Log::Error, "ImageCoderBC67::decode(): can't decode %s\n", src.getDescription().get());
			return ret;
		}
		if(format != FormatUnknown && format != target) Log::printf(Log::Warning, "ImageCoderBC67::decode(): decode to %s instead of %s\n", getFormatName(target), getFormatName(format));
		if(!create_result(ret, target, src)) return Image();
		uint32_t components = getFormatComponents(target);
		bool bc7 = is8BitFormat(target);
		bool sign = (src.getFormat() == FormatBC6RGBf16s);
		Image &blocks = const_cast<Image&>(src);
		for_block_rows(blocks, ret, [&](uint8_t *pixels, size_t stride, const uint8_t *block, uint32_t width, uint32_t height) {
			for(uint32_t x = 0; x < width; x += BlockSize, block += 16) {
				uint32_t w = Pelk::min(BlockSize, width - x);
				if(bc7) decode_color7(pixels + (size_t)components * x, w, height, stride, components, block);
				else decode_color6((uint16_t*)pixels + (size_t)components * x, w, height, stride / 2, components, sign, block);
			}
		});
		return ret;
	}

	Image ImageCoderBC67::encode(Format format, const Image &src, Image::Flags flags, Async *async) {
		PELK_ASSERT(src.isAllocated(), "ImageCoderBC67::encode(): image is not allocated");
		Image ret;
		Format target = get_encode_target(src.getFormat(), format);
		if(target == FormatUnknown) {
			Log::printf(Log::Error, "ImageCoderBC67::encode(): can't encode %s to %s\n", src.getDescription().get(), (isValidFormat(format)) ? getFormatName(format) : "Unknown");
			return ret;
		}
		if(format != FormatUnknown && format != target) Log::printf(Log::Warning, "ImageCoderBC67::encode(): encode to %s instead of %s\n", getFormatName(target), getFormatName(format));

		// a pool for this call when the caller gives none
		Async pool;
		async = ImageBlockRows::get_pool(async, pool, "ImageCoderBC67::encode()");
		if(async == nullptr) return ret;
		if(!create_result(ret, target, src)) return Image();
		uint32_t components = src.getComponents();
		bool bc7 = is8BitFormat(src.getFormat());
		bool sign = (target == FormatBC6RGBf16s);

		auto encode_row = [&components, &flags, bc7, sign](const uint8_t *row, size_t stride, uint8_t *block, uint32_t width, uint32_t height) {
			uint8_t *b = block;
			for(uint32_t x = 0; x < width; x += BlockSize, b += 16) {
				uint32_t w = Pelk::min(BlockSize, width - x);
				if(bc7) encode_color7(b, w, height, stride, components, flags, row + (size_t)components * x);
				else encode_color6(b, w, height, stride / 2, components, sign, flags, (const uint16_t*)row + (size_t)components * x);
			}
		};
		if(!bc7 || !(flags & Image::FlagFast)) {
			ImageBlockRows::run_block_rows(ret, src, *async, encode_row);
			return ret;
		}

		// FlagFast rows are short work; a pool of one worker leaves every row to the caller
		ImageBlockRows::run_short_rows(ret, src, *async, encode_row);
		return ret;
	}

} // namespace Pelk
