// BC6H block coding.
//
// The encoder works in the integer domain of the format, the inverse of its
// final scaling: endpoints are quantised to a mode's precision there and
// interpolated there, and the error is measured on the resulting halves read
// as floats. Endpoints on the principal axis of the block are tried in the
// finest mode whose deltas hold them (FlagBest: two precisions, and the
// bounding box), then those of the two partitions whose regions lie nearest
// to lines (FlagBest: four; FlagFast: one, and none when one region is close
// enough); the best endpoints are refitted by least squares from their indices.
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>

#include <core/PelkLog.h>

#include "PelkImageBC67.h"
#include "PelkImageBC67Block.h"
#include "PelkImageEndpointFit.h"

namespace Pelk {

	namespace {

		using namespace BC67;
		using BC6Mode = ImageCoderBC67::BC6Mode;

		constexpr uint32_t BlockSize = ImageCoderBC67::BlockSize;
		constexpr uint32_t BlockSize2 = ImageCoderBC67::BlockSize2;

		struct Color6 {
			int32_t c[4];
		};

		struct Color6f {
			float c[4];
		};

		struct BC6ColorBlock {
			Color6 src[BlockSize2];
			Color6f srcf[BlockSize2];
			float error = FLT_MAX;
			Color6 colors[4] = {};				// best endpoints, two per region
		};

		// a source half with infinities at the largest finite value and NaN at 0;
		// unsigned blocks have no negative values
		uint32_t get_finite_half(uint32_t h, bool sign) {
			if((h & 0x7c00) == 0x7c00) h = (h & 0x3ff) ? 0 : (h & 0x8000) | 0x7bff;
			if(!sign && (h & 0x8000)) h = 0;
			return h;
		}

		// the integer value that the final scaling maps back to h: rounded up, as the
		// scaling truncates
		int32_t get_integer(uint32_t h, bool sign) {
			if(!sign) return (int32_t)(((h << 6) + 30) / 31);
			int32_t ret = (int32_t)((((h & 0x7fff) << 5) + 30) / 31);
			return (h & 0x8000) ? -ret : ret;
		}

		// half bits as a float without special cases
		float get_float(uint32_t h) {
			uint32_t bits = ((h & 0x8000) << 16) | (((h & 0x7fff) << 13) + 0x38000000u);
			float ret;
			memcpy(&ret, &bits, sizeof(ret));
			return ret;
		}

		// interpolated integer value to half bits
		uint32_t get_half(int32_t v, bool sign) {
			if(!sign) return (uint32_t)((v * 31) >> 6);
			if(v < 0) return (uint32_t)(((-v) * 31) >> 5) | 0x8000;
			return (uint32_t)((v * 31) >> 5);
		}

		int32_t sign_extend(int32_t v, uint32_t bits) {
			uint32_t shift = 32 - bits;
			return (int32_t)((uint32_t)v << shift) >> shift;
		}

		int32_t quantize(int32_t x, uint32_t bits, bool sign) {
			if(bits >= 16) return x;
			int32_t ret = 0;
			if(!sign) {
				if(x == 0) ret = 0;
				else if(x >= 0xffff) ret = (int32_t)((1u << bits) - 1);
				else ret = (int32_t)((((uint32_t)x << bits) + 0x1000) >> 16);
			} else {
				int32_t m = (x < 0) ? -x : x;
				if(m == 0) ret = 0;
				else if(m >= 0x7fff) ret = (int32_t)((1u << (bits - 1)) - 1);
				else ret = (int32_t)((((uint32_t)m << bits) + 0x1000) >> 16);
				if(x < 0) ret = -ret;
			}
			return ret;
		}

		int32_t unquantize(int32_t x, uint32_t bits, bool sign) {
			if(!sign) {
				if(bits >= 15) return x;
				if(x == 0) return 0;
				if(x == (int32_t)((1u << bits) - 1)) return 0xffff;
				return (int32_t)((((uint32_t)x << 16) + 0x8000) >> bits);
			}
			if(bits >= 16) return x;
			int32_t m = (x < 0) ? -x : x;
			int32_t ret = 0;
			if(m == 0) ret = 0;
			else if(m >= (int32_t)((1u << (bits - 1)) - 1)) ret = 0x7fff;
			else ret = (int32_t)((((uint32_t)m << 15) + 0x4000) >> (bits - 1));
			return (x < 0) ? -ret : ret;
		}

		bool is_transformed(const BC6Mode &mode) {
			return (mode.bits[0] != mode.bits[1]);
		}

		// endpoints to the fields of the block: deltas from the first for transformed modes
		bool quantize_colors(Color6 *colors, const BC6Mode &mode, bool sign) {
			uint32_t precision = mode.bits[0], mask = (1u << precision) - 1;
			int32_t first[3];
			for(uint32_t c = 0; c < 3; c++) first[c] = quantize(colors[0].c[c], precision, sign);
			for(uint32_t e = 1; e < mode.colors; e++) {
				for(uint32_t c = 0; c < 3; c++) {
					int32_t value = quantize(colors[e].c[c], precision, sign);
					if(!is_transformed(mode)) {
						colors[e].c[c] = (int32_t)((uint32_t)value & mask);
						continue;
					}
					uint32_t width = mode.bits[1 + c];
					int32_t delta = value - first[c];
					if(sign_extend(delta, width) != delta) return false;
					colors[e].c[c] = (int32_t)((uint32_t)delta & ((1u << width) - 1));
				}
			}
			for(uint32_t c = 0; c < 3; c++) colors[0].c[c] = (int32_t)((uint32_t)first[c] & mask);
			return true;
		}

		// fields of the block back to the integer domain
		void unquantize_colors(Color6 *colors, const BC6Mode &mode, bool sign) {
			uint32_t precision = mode.bits[0], mask = (1u << precision) - 1;
			for(uint32_t c = 0; c < 3; c++) {
				int32_t first = colors[0].c[c];
				if(sign) first = sign_extend(first, precision);
				for(uint32_t e = 1; e < mode.colors; e++) {
					int32_t value = colors[e].c[c];
					if(is_transformed(mode)) value = (int32_t)((uint32_t)(first + sign_extend(value, mode.bits[1 + c])) & mask);
					if(sign) value = sign_extend(value, precision);
					colors[e].c[c] = unquantize(value, precision, sign);
				}
				colors[0].c[c] = unquantize(first, precision, sign);
			}
		}

		bool check_colors(const Color6 *colors, const BC6Mode &mode, bool sign) {
			if(!is_transformed(mode)) return true;
			Color6 copy[4];
			memcpy(copy, colors, sizeof(Color6) * mode.colors);
			return quantize_colors(copy, mode, sign);
		}

		// calls func(endpoint, channel, position, width, reversed) for every field of a mode's row
		template <class Func> void for_fields(const BC6Mode &mode, [[maybe_unused]] const char *message, const Func &func) {
			const int8_t *row = ImageCoderBC67::bc6_offsets[mode.offset];
			uint32_t index = 0;
			for(uint32_t e = 0; e < mode.colors; e++) {
				for(uint32_t c = 0; c < 3; c++) {
					[[maybe_unused]] uint32_t width = (e == 0 || !is_transformed(mode)) ? mode.bits[0] : mode.bits[1 + c];
					uint32_t shift = 0;
					for(;;) {
						PELK_ASSERT(index < 48 && row[index] != 0, message);
						if(index >= 48 || row[index] == 0) return;
						int32_t position = row[index], count = row[index + 1];
						index += 2;
						uint32_t bits = (uint32_t)((count < 0) ? -count : count);
						func(e, c, shift, (position < 0) ? -position : position, bits, position < 0);
						shift += bits;
						if(count < 0) break;
					}
					PELK_ASSERT(shift == width, message);
				}
			}
			PELK_ASSERT(index == 48 || row[index] == 0, message);
		}

		// palette of one region in halves
		void create_palette(uint32_t *dest, const Color6 &c0, const Color6 &c1, uint32_t bits, bool sign) {
			const uint8_t *weights = ImageCoderBC67::bc67_weights[bits - 2];
			for(uint32_t i = 0; i < (1u << bits); i++) {
				int32_t w = weights[i];
				for(uint32_t c = 0; c < 3; c++) dest[3 * i + c] = get_half((c0.c[c] * (64 - w) + c1.c[c] * w + 32) >> 6, sign);
			}
		}

		// palette entries channel by channel, four at a time
		using Float4 = float __attribute__((vector_size(16)));

		struct Palette6 {
			Float4 values[3][4];
		};

		// the entries four at a time, as get_half and get_float give them one by one
		void create_palette(Palette6 &dest, const Color6 &c0, const Color6 &c1, uint32_t bits, bool sign) {
			using Int4 = int32_t __attribute__((vector_size(16)));
			using UInt4 = uint32_t __attribute__((vector_size(16)));
			const uint8_t *weights = ImageCoderBC67::bc67_weights[bits - 2];
			for(uint32_t g = 0; g < (1u << bits) / 4; g++) {
				Int4 w = { weights[4 * g], weights[4 * g + 1], weights[4 * g + 2], weights[4 * g + 3] };
				for(uint32_t c = 0; c < 3; c++) {
					Int4 v = (c0.c[c] * (64 - w) + c1.c[c] * w + 32) >> 6;
					UInt4 h;
					if(!sign) h = (UInt4)((v * 31) >> 6);
					else {
						Int4 negative = v < 0;
						h = (UInt4)((((negative) ? -v : v) * 31) >> 5) | ((UInt4)negative & 0x8000u);
					}
					UInt4 f = ((h & 0x8000u) << 16) | (((h & 0x7fffu) << 13) + 0x38000000u);
					memcpy(&dest.values[c][g], &f, sizeof(f));
				}
			}
		}

		// squared distances of a pixel to the Groups * 4 entries
		template <uint32_t Groups> void get_distances(Float4 *dest, const Color6f &pixel, const Palette6 &palette) {
			for(uint32_t g = 0; g < Groups; g++) {
				Float4 dr = pixel.c[0] - palette.values[0][g], dg = pixel.c[1] - palette.values[1][g], db = pixel.c[2] - palette.values[2][g];
				dest[g] = dr * dr + dg * dg + db * db;
			}
		}

		// the nearest entry, the first of equal ones
		template <uint32_t Groups> uint32_t get_index(const Color6f &pixel, const Palette6 &palette, float &distance) {
			Float4 d[Groups];
			get_distances<Groups>(d, pixel, palette);
			Float4 low = d[0];
			for(uint32_t g = 1; g < Groups; g++) low = (d[g] < low) ? d[g] : low;
			distance = Pelk::min(Pelk::min(low[0], low[1]), Pelk::min(low[2], low[3]));
			uint32_t ret = 0;
			while(d[ret / 4][ret % 4] != distance) ret++;
			return ret;
		}

		uint32_t get_index(const Color6f &pixel, const Palette6 &palette, uint32_t num, float &distance) {
			return (num == 16) ? get_index<4>(pixel, palette, distance) : get_index<2>(pixel, palette, distance);
		}

		template <uint32_t Groups> float get_min_distance(const Color6f &pixel, const Palette6 &palette) {
			Float4 d[Groups];
			get_distances<Groups>(d, pixel, palette);
			Float4 low = d[0];
			for(uint32_t g = 1; g < Groups; g++) low = (d[g] < low) ? d[g] : low;
			return Pelk::min(Pelk::min(low[0], low[1]), Pelk::min(low[2], low[3]));
		}

		uint32_t get_region(uint32_t partition, uint32_t pixel) {
			return (ImageCoderBC67::bc67_partitions[0][partition] >> (2 * pixel)) & 1;
		}

		// error of integer endpoints quantised in a mode, summed while below bound; an anchor in
		// the upper half of its palette swaps its region's ends, which must still quantise
		float get_color_error(const BC6ColorBlock &block, Color6 *colors, const BC6Mode &mode, uint32_t partition, bool sign, float bound) {
			Color6 fields[4];
			memcpy(fields, colors, sizeof(fields));
			quantize_colors(fields, mode, sign);
			unquantize_colors(fields, mode, sign);
			uint32_t bits = (mode.subsets == 1) ? 4 : 3, num = 1u << bits;
			Palette6 palettes[2];
			for(uint32_t s = 0; s < mode.subsets; s++) create_palette(palettes[s], fields[2 * s], fields[2 * s + 1], bits, sign);
			uint32_t anchor = (mode.subsets == 2) ? ImageCoderBC67::bc67_anchors[0][partition] : BlockSize2;
			bool swapped = false;
			float ret = 0.0f, distance = 0.0f;
			for(uint32_t i = 0; i < BlockSize2 && ret < bound; i++) {
				uint32_t s = (mode.subsets == 2) ? get_region(partition, i) : 0;
				if(i == 0 || i == anchor) {
					uint32_t index = get_index(block.srcf[i], palettes[s], num, distance);
					ret += distance;
					if(index < num / 2) continue;
					Pelk::swap(colors[2 * s], colors[2 * s + 1]);
					swapped = true;
					continue;
				}
				ret += (num == 16) ? get_min_distance<4>(block.srcf[i], palettes[s]) : get_min_distance<2>(block.srcf[i], palettes[s]);
			}
			if(swapped && !check_colors(colors, mode, sign)) return FLT_MAX;
			return ret;
		}

		// endpoints on the principal axis of the pixels of each region (one region of every
		// pixel when partition is ~0u), every region's sums in the order of its pixels
		void get_axis_colors(Color6 *dest, const BC6ColorBlock &block, const int32_t *min, const int32_t *max, uint32_t partition) {
			float means[2][3] = {}, matrices[2][6] = {};
			uint32_t sizes[2] = {}, regions[BlockSize2];
			const float scale = 1.0f / 65535.0f;
			for(uint32_t i = 0; i < BlockSize2; i++) {
				uint32_t r = regions[i] = (partition != ~0u) ? get_region(partition, i) : 0;
				float x = (float)block.src[i].c[0] * scale, y = (float)block.src[i].c[1] * scale, z = (float)block.src[i].c[2] * scale;
				float *mean = means[r], *matrix = matrices[r];
				mean[0] += x;
				mean[1] += y;
				mean[2] += z;
				matrix[0] += x * x;
				matrix[1] += x * y;
				matrix[2] += x * z;
				matrix[3] += y * y;
				matrix[4] += y * z;
				matrix[5] += z * z;
				sizes[r]++;
			}
			uint32_t num = (partition != ~0u) ? 2 : 1;
			float axes[2][3], lows[2] = {}, highs[2] = {};
			for(uint32_t r = 0; r < num; r++) {
				for(uint32_t c = 0; c < 3; c++) axes[r][c] = (float)(max[c] - min[c]) * scale;
				get_principal_axis(axes[r], matrices[r], means[r], sizes[r], 8, 65535.0f);
			}
			bool first[2] = { true, true };
			for(uint32_t i = 0; i < BlockSize2; i++) {
				uint32_t r = regions[i];
				const float *mean = means[r], *axis = axes[r];
				float t = ((float)block.src[i].c[0] - mean[0]) * axis[0] + ((float)block.src[i].c[1] - mean[1]) * axis[1] + ((float)block.src[i].c[2] - mean[2]) * axis[2];
				if(first[r] || t < lows[r]) lows[r] = t;
				if(first[r] || t > highs[r]) highs[r] = t;
				first[r] = false;
			}
			for(uint32_t r = 0; r < num; r++) {
				float low = lows[r] * 0.984375f, high = highs[r] * 0.984375f;
				for(uint32_t c = 0; c < 3; c++) {
					dest[2 * r].c[c] = Pelk::clamp((int32_t)(means[r][c] + axes[r][c] * low), min[c], max[c]);
					dest[2 * r + 1].c[c] = Pelk::clamp((int32_t)(means[r][c] + axes[r][c] * high), min[c], max[c]);
				}
				dest[2 * r].c[3] = dest[2 * r + 1].c[3] = 0;
			}
		}

		// table entries by endpoint precision, finest first: entries of one precision
		// decode alike and differ only in the delta widths they allow
		const uint8_t bc6_one_region_order[4][4] = { { 13, 0xff }, { 12, 0xff }, { 11, 0xff }, { 10, 0xff } };
		const uint8_t bc6_two_region_order[6][4] = { { 2, 3, 4, 0xff }, { 0, 0xff }, { 5, 0xff }, { 6, 7, 8, 0xff }, { 1, 0xff }, { 9, 0xff } };

		// two-region partitions tried, the nearest to lines first
		constexpr uint32_t BC6Tries = 2, BC6BestTries = 4, BC6FastTries = 1;
		// the share of a block's sum of squared values within which FlagFast codes it in one region
		constexpr float BC6FastRegionError = 0.01f;

		// channels and their products (xx, xy, xz, yy, yz, zz) of every pixel, then of the
		// block: the partitions' regions summed exactly in any order
		struct BC6Sums {
			int64_t quads[4][16][9];		// the sums of the pixels 4q + b for the bits b of n
			int64_t total[9];
		};

		void get_bc6_sums(BC6Sums &sums, const BC6ColorBlock &block) {
			int64_t values[BlockSize2][9];
			for(uint32_t i = 0; i < BlockSize2; i++) {
				int64_t r = block.src[i].c[0], g = block.src[i].c[1], b = block.src[i].c[2];
				int64_t v[9] = { r, g, b, r * r, r * g, r * b, g * g, g * b, b * b };
				for(uint32_t j = 0; j < 9; j++) values[i][j] = v[j];
			}
			for(uint32_t j = 0; j < 9; j++) {
				sums.total[j] = 0;
				for(uint32_t i = 0; i < BlockSize2; i++) sums.total[j] += values[i][j];
			}
			for(uint32_t q = 0; q < 4; q++) {
				for(uint32_t j = 0; j < 9; j++) sums.quads[q][0][j] = 0;
				for(uint32_t n = 1; n < 16; n++) {
					uint32_t low = n & (0u - n), b = (uint32_t)std::countr_zero(n);
					for(uint32_t j = 0; j < 9; j++) sums.quads[q][n][j] = sums.quads[q][n ^ low][j] + values[4 * q + b][j];
				}
			}
		}

		// the pixels of the second region of every partition, one bit each
		struct RegionMasks {
			uint16_t masks[ImageCoderBC67::BC6Partitions];
			RegionMasks() {
				for(uint32_t p = 0; p < ImageCoderBC67::BC6Partitions; p++) {
					uint32_t mask = 0;
					for(uint32_t i = 0; i < BlockSize2; i++) mask |= ((ImageCoderBC67::bc67_partitions[0][p] >> (2 * i)) & 1) << i;
					masks[p] = (uint16_t)mask;
				}
			}
		};
		// built on first use, as an encoder may run from another file's static constructor
		const RegionMasks &get_region_masks() {
			static const RegionMasks ret;
			return ret;
		}

		// squared distances of a partition's pixels from the principal axes of their regions: the
		// spread of each region less the Rayleigh quotient of two power steps from its widest column
		float get_bc6_partition_error(const BC6Sums &sums, uint32_t partition) {
			uint32_t mask = get_region_masks().masks[partition];
			int64_t size = std::popcount(mask);
			int64_t regions[2][9];
			for(uint32_t j = 0; j < 9; j++) {
				int64_t sum = sums.quads[0][mask & 15][j] + sums.quads[1][(mask >> 4) & 15][j] + sums.quads[2][(mask >> 8) & 15][j] + sums.quads[3][mask >> 12][j];
				regions[1][j] = sum;
				regions[0][j] = sums.total[j] - sum;
			}
			float ret = 0.0f;
			for(uint32_t r = 0; r < 2; r++) {
				int64_t num = (r == 0) ? (int64_t)BlockSize2 - size : size;
				if(num < 2) continue;
				// num squared times the covariance, in units of the integer range
				const int64_t *v = regions[r];
				const float scale = 1.0f / 4294967296.0f;
				float xx = (float)(num * v[3] - v[0] * v[0]) * scale, xy = (float)(num * v[4] - v[0] * v[1]) * scale, xz = (float)(num * v[5] - v[0] * v[2]) * scale;
				float yy = (float)(num * v[6] - v[1] * v[1]) * scale, yz = (float)(num * v[7] - v[1] * v[2]) * scale, zz = (float)(num * v[8] - v[2] * v[2]) * scale;
				float a[3] = { xx, xy, xz };
				if(yy > xx && yy >= zz) a[0] = xy, a[1] = yy, a[2] = yz;
				else if(zz > xx && zz > yy) a[0] = xz, a[1] = yz, a[2] = zz;
				float b[3] = { xx * a[0] + xy * a[1] + xz * a[2], xy * a[0] + yy * a[1] + yz * a[2], xz * a[0] + yz * a[1] + zz * a[2] };
				float c[3] = { xx * b[0] + xy * b[1] + xz * b[2], xy * b[0] + yy * b[1] + yz * b[2], xz * b[0] + yz * b[1] + zz * b[2] };
				float bb = b[0] * b[0] + b[1] * b[1] + b[2] * b[2];
				float along = (bb > 0.0f) ? (b[0] * c[0] + b[1] * c[1] + b[2] * c[2]) / bb : 0.0f;
				ret += Pelk::max(xx + yy + zz - along, 0.0f) / (float)num;
			}
			return ret;
		}

		// least-squares endpoints of the indices that the best endpoints give, in the integer domain
		bool get_bc6_refit_colors(Color6 *dest, const BC6ColorBlock &block, const BC6Mode &mode, uint32_t partition, const int32_t *min, const int32_t *max, bool sign) {
			Color6 fields[4];
			memcpy(fields, block.colors, sizeof(fields));
			memcpy(dest, block.colors, sizeof(fields));
			quantize_colors(fields, mode, sign);
			unquantize_colors(fields, mode, sign);
			uint32_t bits = (mode.subsets == 1) ? 4 : 3, num = 1u << bits;
			Palette6 palettes[2];
			for(uint32_t s = 0; s < mode.subsets; s++) create_palette(palettes[s], fields[2 * s], fields[2 * s + 1], bits, sign);
			const uint8_t *weights = ImageCoderBC67::bc67_weights[bits - 2];
			float t[BlockSize2];
			for(uint32_t i = 0; i < BlockSize2; i++) {
				uint32_t s = (mode.subsets == 2) ? get_region(partition, i) : 0;
				float distance = 0.0f;
				t[i] = (float)weights[get_index(block.srcf[i], palettes[s], num, distance)] * (1.0f / 64.0f);
			}
			// every region's sums in one pass, each in the order of its pixels
			ImageEndpointFit fits[2][3];
			for(uint32_t i = 0; i < BlockSize2; i++) {
				uint32_t s = (mode.subsets == 2) ? get_region(partition, i) : 0;
				for(uint32_t c = 0; c < 3; c++) fits[s][c].add(t[i], (float)block.src[i].c[c]);
			}
			bool ret = false;
			for(uint32_t s = 0; s < mode.subsets; s++) {
				for(uint32_t c = 0; c < 3; c++) {
					float e0 = 0.0f, e1 = 0.0f;
					if(!fits[s][c].solve(e0, e1)) continue;
					int32_t v0 = (int32_t)std::floor(Pelk::clamp(e0 + 0.5f, (float)min[c], (float)max[c]));
					int32_t v1 = (int32_t)std::floor(Pelk::clamp(e1 + 0.5f, (float)min[c], (float)max[c]));
					ret |= (v0 != dest[2 * s].c[c] || v1 != dest[2 * s + 1].c[c]);
					dest[2 * s].c[c] = v0;
					dest[2 * s + 1].c[c] = v1;
				}
			}
			return ret;
		}

	} // namespace

	/*
	 */
	namespace BC67 {

		void encode_color6(uint8_t *data, uint32_t width, uint32_t height, size_t stride, uint32_t components, bool sign, Image::Flags flags, const uint16_t *src, Trials *trials) {
			BC6ColorBlock block;
			auto load = [&](uint32_t i, const uint16_t *s) {
				for(uint32_t c = 0; c < 3; c++) {
					uint32_t h = get_finite_half(s[Pelk::min(components - 1, c)], sign);
					block.src[i].c[c] = get_integer(h, sign);
					block.srcf[i].c[c] = get_float(h);
				}
				block.src[i].c[3] = 0;
				block.srcf[i].c[3] = 0.0f;
			};
			for(uint32_t i = 0; i < BlockSize2; i++) load(i, src);
			for(uint32_t y = 0; y < height; y++) {
				for(uint32_t x = 0; x < width; x++) load(y * BlockSize + x, src + stride * y + (size_t)components * x);
			}
			bool fast = (flags & Image::FlagFast) != 0, wide = (flags & Image::FlagBest) != 0 && !fast;

			int32_t min[3] = { 0x7fffffff, 0x7fffffff, 0x7fffffff }, max[3] = { -0x7fffffff, -0x7fffffff, -0x7fffffff };
			for(uint32_t i = 0; i < BlockSize2; i++) {
				for(uint32_t c = 0; c < 3; c++) {
					min[c] = Pelk::min(min[c], block.src[i].c[c]);
					max[c] = Pelk::max(max[c], block.src[i].c[c]);
				}
			}

			uint32_t best_mode = ImageCoderBC67::BC6Modes, best_partition = 0;
			// the error of endpoints in one table entry, FLT_MAX when they don't fit it;
			// refits replace endpoints of equal error too
			bool refitted = false;
			auto trial = [&](uint32_t entry, uint32_t partition, const Color6 *colors) {
				const BC6Mode &mode = ImageCoderBC67::bc6_modes[entry];
				if(trials) trials->modes[entry]++;
				Color6 copy[4];
				memcpy(copy, colors, sizeof(Color6) * mode.colors);
				float bound = (refitted) ? std::nextafter(block.error, FLT_MAX) : block.error;
				float error = get_color_error(block, copy, mode, partition, sign, bound);
				if(error == FLT_MAX || !(error < bound)) return error;
				block.error = error;
				memcpy(block.colors, copy, sizeof(Color6) * mode.colors);
				best_mode = entry;
				best_partition = partition;
				return error;
			};
			// the endpoints in the finest precisions whose deltas hold them, levels of them at most
			auto try_modes = [&](uint32_t partition, const Color6 *colors, uint32_t subsets, uint32_t levels) {
				const uint8_t (*order)[4] = (subsets == 1) ? bc6_one_region_order : bc6_two_region_order;
				uint32_t num = (subsets == 1) ? 4 : 6;
				for(uint32_t l = 0; l < num && levels > 0 && block.error != 0.0f; l++) {
					for(uint32_t j = 0; j < 4 && order[l][j] != 0xff; j++) {
						const BC6Mode &mode = ImageCoderBC67::bc6_modes[order[l][j]];
						if(!check_colors(colors, mode, sign)) continue;
						if(trial(order[l][j], partition, colors) == FLT_MAX) continue;
						levels--;
						break;
					}
				}
			};
			// least-squares endpoints of the best indices, tried again
			auto refit = [&](uint32_t refits, uint32_t levels) {
				for(uint32_t r = 0; r < refits && best_mode != ImageCoderBC67::BC6Modes && block.error != 0.0f; r++) {
					const BC6Mode &mode = ImageCoderBC67::bc6_modes[best_mode];
					Color6 colors[4];
					if(!get_bc6_refit_colors(colors, block, mode, best_partition, min, max, sign)) return;
					float error = block.error;
					refitted = true;
					try_modes(best_partition, colors, mode.subsets, levels);
					refitted = false;
					if(!(block.error < error)) return;
				}
			};

			// one region: the axis, and the bounding box beside it
			Color6 bounds[2], axis[2];
			for(uint32_t c = 0; c < 3; c++) {
				bounds[0].c[c] = min[c];
				bounds[1].c[c] = max[c];
			}
			bounds[0].c[3] = bounds[1].c[3] = 0;
			get_axis_colors(axis, block, min, max, ~0u);
			try_modes(0, axis, 1, (wide) ? 2 : 1);
			if(wide) try_modes(0, bounds, 1, 1);
			refit((wide) ? 2 : 1, 1);

			// two regions: the partitions ranked by the spread of their regions off their axes
			uint32_t num_partitions = (fast) ? ImageCoderBC67::BC6FastPartitions : ImageCoderBC67::BC6Partitions;
			uint32_t num_tries = (fast) ? BC6FastTries : ((wide) ? BC6BestTries : BC6Tries);
			uint32_t ranked[BC6BestTries];
			float errors[BC6BestTries];
			uint32_t num_ranked = 0;
			// FlagFast keeps one region when its error is within a small part of the block's energy
			if(fast && block.error != 0.0f) {
				float energy = 0.0f;
				for(uint32_t i = 0; i < BlockSize2; i++) for(uint32_t c = 0; c < 3; c++) energy += block.srcf[i].c[c] * block.srcf[i].c[c];
				if(block.error <= energy * BC6FastRegionError) num_partitions = 0;
			}
			if(block.error != 0.0f) {
				BC6Sums sums;
				get_bc6_sums(sums, block);
				for(uint32_t p = 0; p < num_partitions; p++) {
					float error = get_bc6_partition_error(sums, p);
					if(trials) {
						trials->num_partitions[0]++;
						trials->last_partition = Pelk::max(trials->last_partition, p);
					}
					// kept in order of error, the lower index first among equal ones
					uint32_t k = num_ranked;
					while(k > 0 && error < errors[k - 1]) k--;
					if(k >= num_tries) continue;
					for(uint32_t j = Pelk::min(num_ranked, num_tries - 1); j > k; j--) {
						ranked[j] = ranked[j - 1];
						errors[j] = errors[j - 1];
					}
					ranked[k] = p;
					errors[k] = error;
					num_ranked = Pelk::min(num_ranked + 1, num_tries);
				}
			}
			uint32_t one_mode = best_mode;
			for(uint32_t k = 0; k < num_ranked && block.error != 0.0f; k++) {
				Color6 colors[4];
				get_axis_colors(colors, block, min, max, ranked[k]);
				try_modes(ranked[k], colors, 2, 1);
			}
			if(best_mode != one_mode) refit((wide) ? 2 : 1, (fast) ? 1 : 2);

			memset(data, 0, 16);
			if(best_mode == ImageCoderBC67::BC6Modes) return;

			// the block
			const BC6Mode &mode = ImageCoderBC67::bc6_modes[best_mode];
			Color6 fields[4];
			memcpy(fields, block.colors, sizeof(fields));
			quantize_colors(fields, mode, sign);
			set_bits(data, 0, mode.index, (mode.index < 2) ? 2 : 5);
			for_fields(mode, "ImageCoderBC67::encode_color6(): invalid bits count", [&](uint32_t e, uint32_t c, uint32_t shift, int32_t position, uint32_t bits, bool reversed) {
				uint32_t value = (uint32_t)fields[e].c[c] >> shift;
				if(reversed) set_bits(data, position + (int32_t)bits - 1, value, -(int32_t)bits);
				else set_bits(data, position, value, (int32_t)bits);
			});
			unquantize_colors(fields, mode, sign);
			uint32_t bits = (mode.subsets == 1) ? 4 : 3;
			Palette6 palettes[2];
			for(uint32_t s = 0; s < mode.subsets; s++) create_palette(palettes[s], fields[2 * s], fields[2 * s + 1], bits, sign);
			int32_t offset = (mode.subsets == 1) ? 65 : 82;
			uint32_t anchor = (mode.subsets == 2) ? ImageCoderBC67::bc67_anchors[0][best_partition] : 0;
			if(mode.subsets == 2) set_bits(data, 77, best_partition, 5);
			for(uint32_t i = 0; i < BlockSize2; i++) {
				uint32_t s = (mode.subsets == 2) ? get_region(best_partition, i) : 0;
				float distance = 0.0f;
				uint32_t index = get_index(block.srcf[i], palettes[s], 1u << bits, distance);
				uint32_t num = bits - (i == 0 || i == anchor);
				set_bits(data, offset, index, (int32_t)num);
				offset += (int32_t)num;
			}
		}

		void decode_color6(uint16_t *data, uint32_t width, uint32_t height, size_t stride, uint32_t components, bool sign, const uint8_t *src) {
			uint16_t pixels[BlockSize2][3];
			uint32_t value = get_bits(src, 0, 2);
			if(value >= 2) value = get_bits(src, 0, 5);
			const BC6Mode *mode = nullptr;
			for(const BC6Mode &m : ImageCoderBC67::bc6_modes) {
				if(m.index == value) mode = &m;
			}
			if(mode == nullptr) {
				// no such mode: (1, 0, 1) and alpha 1
				for(uint32_t i = 0; i < BlockSize2; i++) {
					pixels[i][0] = 0x3c00;
					pixels[i][1] = 0;
					pixels[i][2] = 0x3c00;
				}
			} else {
				Color6 fields[4] = {};
				for_fields(*mode, "ImageCoderBC67::decode_color6(): invalid bits count", [&](uint32_t e, uint32_t c, uint32_t shift, int32_t position, uint32_t bits, bool reversed) {
					uint32_t v = (reversed) ? get_bits(src, position + (int32_t)bits - 1, -(int32_t)bits) : get_bits(src, position, (int32_t)bits);
					fields[e].c[c] = (int32_t)((uint32_t)fields[e].c[c] | (v << shift));
				});
				unquantize_colors(fields, *mode, sign);
				uint32_t bits = (mode->subsets == 1) ? 4 : 3;
				uint32_t palettes[2][16 * 3];
				for(uint32_t s = 0; s < mode->subsets; s++) create_palette(palettes[s], fields[2 * s], fields[2 * s + 1], bits, sign);
				uint32_t partition = (mode->subsets == 2) ? get_bits(src, 77, 5) : 0;
				uint32_t anchor = (mode->subsets == 2) ? ImageCoderBC67::bc67_anchors[0][partition] : 0;
				int32_t offset = (mode->subsets == 1) ? 65 : 82;
				for(uint32_t i = 0; i < BlockSize2; i++) {
					uint32_t num = bits - (i == 0 || i == anchor);
					uint32_t index = get_bits(src, offset, (int32_t)num);
					offset += (int32_t)num;
					uint32_t s = (mode->subsets == 2) ? get_region(partition, i) : 0;
					for(uint32_t c = 0; c < 3; c++) pixels[i][c] = (uint16_t)palettes[s][3 * index + c];
				}
			}
			uint32_t channels = Pelk::min(components, 3u);
			for(uint32_t y = 0; y < height; y++) {
				for(uint32_t x = 0; x < width; x++) {
					uint16_t *d = data + stride * y + (size_t)components * x;
					for(uint32_t c = 0; c < channels; c++) d[c] = pixels[y * BlockSize + x][c];
					if(components == 4) d[3] = 0x3c00;
				}
			}
		}

	} // namespace BC67

} // namespace Pelk
