// BC6H block coding.
//
// The encoder works in the integer domain of the format, the inverse of its
// final scaling: endpoints are quantised to a mode's precision there,
// interpolated there, and the error is measured there (halves' bits, close to
// their logarithm). Endpoints on the principal axis of the block are coded in
// the finest mode whose deltas hold them, pixels take the index of their
// projection on the quantised ends, and the ends are refitted by least squares
// from those indices. Blocks that one region leaves with more than a small
// error, off a spread that is not round (FlagBest: any error and spread), rank
// the first sixteen partitions (FlagBest: all 32) by closed-form estimates of
// their regions' distances from lines, from sums shared by all partitions, and
// try the nearest (FlagBest: six) while the estimate lies well below the error
// kept. FlagFast codes one region.
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>

#include <core/PelkLog.h>

#include "PelkImageBC67.h"
#include "PelkImageBC67Block.h"

namespace Pelk {

	namespace {

		using namespace BC67;
		using BC6Mode = ImageCoderBC67::BC6Mode;

		constexpr uint32_t BlockSize = ImageCoderBC67::BlockSize;
		constexpr uint32_t BlockSize2 = ImageCoderBC67::BlockSize2;

		struct Color6 {
			int32_t c[4];
		};

		// interpolated integer value to half bits
		uint32_t get_half(int32_t v, bool sign) {
			if(!sign) return (uint32_t)((v * 31) >> 6);
			if(v < 0) return (uint32_t)(((-v) * 31) >> 5) | 0x8000;
			return (uint32_t)((v * 31) >> 5);
		}

		using Float4 = float __attribute__((vector_size(16)));
		using Int4 = int32_t __attribute__((vector_size(16)));
		using UInt4 = uint32_t __attribute__((vector_size(16)));

		Int4 splat(int32_t v) {
			return Int4{ v, v, v, v };
		}

		Int4 load(const Color6 &color) {
			Int4 ret;
			memcpy(&ret, color.c, sizeof(ret));
			return ret;
		}

		void store(Color6 &color, Int4 v) {
			memcpy(color.c, &v, sizeof(v));
		}

		// fields below twice half, half their top bit, sign-extended
		Int4 sign_extend(Int4 v, Int4 half) {
			return (v ^ half) - half;
		}

		// integer values to a precision of bits (below 16), rounded; magnitudes for signed
		Int4 quantize(Int4 x, uint32_t bits, bool sign) {
			if(!sign) {
				Int4 top = splat((int32_t)((1u << bits) - 1));
				Int4 ret = (Int4)((((UInt4)x << bits) + 0x1000) >> 16);
				return (x < 0xffff) ? ((ret < top) ? ret : top) : top;
			}
			Int4 top = splat((int32_t)((1u << (bits - 1)) - 1));
			Int4 m = (x < 0) ? -x : x;
			Int4 ret = (Int4)((((UInt4)m << bits) + 0x1000) >> 16);
			ret = (m < 0x7fff) ? ((ret < top) ? ret : top) : top;
			return (x < 0) ? -ret : ret;
		}

		// fields of a precision back to the integer domain
		Int4 unquantize(Int4 x, uint32_t bits, bool sign) {
			if(!sign) {
				if(bits >= 15) return x;
				Int4 ret = (Int4)((((UInt4)x << 16) + 0x8000) >> bits);
				ret = (x == (int32_t)((1u << bits) - 1)) ? splat(0xffff) : ret;
				return (x == 0) ? splat(0) : ret;
			}
			if(bits >= 16) return x;
			Int4 m = (x < 0) ? -x : x;
			Int4 ret = (Int4)((((UInt4)m << 15) + 0x4000) >> (bits - 1));
			ret = (m >= (int32_t)((1u << (bits - 1)) - 1)) ? splat(0x7fff) : ret;
			ret = (m == 0) ? splat(0) : ret;
			return (x < 0) ? -ret : ret;
		}

		bool is_transformed(const BC6Mode &mode) {
			return (mode.bits[0] != mode.bits[1]);
		}

		// the top bits of a mode's delta fields, channel by channel
		Int4 get_delta_halves(const BC6Mode &mode) {
			return Int4{ 1 << (mode.bits[1] - 1), 1 << (mode.bits[2] - 1), 1 << (mode.bits[3] - 1), 1 << 15 };
		}

		// endpoints to the fields of the block: deltas from the first for transformed modes
		bool quantize_colors(Color6 *colors, const BC6Mode &mode, bool sign) {
			uint32_t precision = mode.bits[0];
			Int4 mask = splat((int32_t)((1u << precision) - 1)), halves = get_delta_halves(mode);
			Int4 first = load(colors[0]);
			if(precision < 16) first = quantize(first, precision, sign);
			for(uint32_t e = 1; e < mode.colors; e++) {
				Int4 value = load(colors[e]);
				if(precision < 16) value = quantize(value, precision, sign);
				if(!is_transformed(mode)) {
					store(colors[e], value & mask);
					continue;
				}
				Int4 delta = value - first;
				Int4 wrong = (delta < -halves) | (delta >= halves);
				if(wrong[0] | wrong[1] | wrong[2]) return false;
				store(colors[e], delta & (2 * halves - 1));
			}
			store(colors[0], first & mask);
			return true;
		}

		// fields of the block back to the integer domain
		void unquantize_colors(Color6 *colors, const BC6Mode &mode, bool sign) {
			uint32_t precision = mode.bits[0];
			Int4 mask = splat((int32_t)((1u << precision) - 1)), halves = get_delta_halves(mode), half = splat(1 << (precision - 1));
			Int4 first = load(colors[0]);
			if(sign) first = sign_extend(first, half);
			for(uint32_t e = 1; e < mode.colors; e++) {
				Int4 value = load(colors[e]);
				if(is_transformed(mode)) value = (first + sign_extend(value, halves)) & mask;
				if(sign) value = sign_extend(value, half);
				store(colors[e], unquantize(value, precision, sign));
			}
			store(colors[0], unquantize(first, precision, sign));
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

		// every mode's fields as runs of bits: the field (four a colour), its value's bits from
		// shift at position, reversed or not
		struct FieldRun {
			uint8_t field, shift, position, bits;
			bool reversed;
		};
		struct FieldRuns {
			FieldRun runs[ImageCoderBC67::BC6Modes][24];
			uint32_t counts[ImageCoderBC67::BC6Modes] = {};
			FieldRuns() {
				for(uint32_t m = 0; m < ImageCoderBC67::BC6Modes; m++) {
					for_fields(ImageCoderBC67::bc6_modes[m], "ImageCoderBC67::encode_color6(): invalid bits count", [&](uint32_t e, uint32_t c, uint32_t shift, int32_t position, uint32_t bits, bool reversed) {
						if(counts[m] < 24) runs[m][counts[m]++] = { (uint8_t)(4 * e + c), (uint8_t)shift, (uint8_t)position, (uint8_t)bits, reversed };
					});
				}
			}
		};
		// built on first use, as an encoder may run from another file's static constructor
		const FieldRuns &get_field_runs() {
			static const FieldRuns ret;
			return ret;
		}

		// palette of one region in halves
		void create_palette(uint32_t *dest, const Color6 &c0, const Color6 &c1, uint32_t bits, bool sign) {
			const uint8_t *weights = ImageCoderBC67::bc67_weights[bits - 2];
			for(uint32_t i = 0; i < (1u << bits); i++) {
				int32_t w = weights[i];
				for(uint32_t c = 0; c < 3; c++) dest[3 * i + c] = get_half((c0.c[c] * (64 - w) + c1.c[c] * w + 32) >> 6, sign);
			}
		}

		// horizontal sums and bounds in a fixed order, the same on every processor
		float get_sum(Float4 v) {
			return (v[0] + v[1]) + (v[2] + v[3]);
		}

		float get_min(Float4 v) {
			return Pelk::min(Pelk::min(v[0], v[1]), Pelk::min(v[2], v[3]));
		}

		float get_max(Float4 v) {
			return Pelk::max(Pelk::max(v[0], v[1]), Pelk::max(v[2], v[3]));
		}

		Float4 to_float(Int4 v) {
			return __builtin_convertvector(v, Float4);
		}

		// truncated toward zero
		Int4 to_int(Float4 v) {
			return __builtin_convertvector(v, Int4);
		}

		Float4 splat(float v) {
			return Float4{ v, v, v, v };
		}

		// rows to columns
		void transpose(Float4 &a, Float4 &b, Float4 &c, Float4 &d) {
			Float4 t0 = __builtin_shufflevector(a, b, 0, 4, 1, 5), t1 = __builtin_shufflevector(a, b, 2, 6, 3, 7);
			Float4 t2 = __builtin_shufflevector(c, d, 0, 4, 1, 5), t3 = __builtin_shufflevector(c, d, 2, 6, 3, 7);
			a = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
			b = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
			c = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
			d = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
		}

		Float4 clamp(Float4 v, Float4 low, Float4 high) {
			v = (v > low) ? v : low;
			return (v < high) ? v : high;
		}

		uint32_t get_region(uint32_t partition, uint32_t pixel) {
			return (ImageCoderBC67::bc67_partitions[0][partition] >> (2 * pixel)) & 1;
		}

		// the pixels of the second region of every partition, as a bit each and as
		// lanes of four pixels a vector (the first table row is the one-region block);
		// the highest index each pixel may take, the anchors' halved
		struct RegionMasks {
			uint16_t masks[ImageCoderBC67::BC6Partitions];
			Int4 lanes[ImageCoderBC67::BC6Partitions + 1][4];
			Float4 limits[ImageCoderBC67::BC6Partitions + 1][4];
			Float4 sizes[ImageCoderBC67::BC6Partitions / 4];		// the second regions' pixels
			RegionMasks() {
				for(uint32_t p = 0; p <= ImageCoderBC67::BC6Partitions; p++) {
					bool one = (p == ImageCoderBC67::BC6Partitions);
					uint32_t mask = 0, anchor = (one) ? 0 : ImageCoderBC67::bc67_anchors[0][p];
					float limit = (one) ? 15.0f : 7.0f;
					for(uint32_t i = 0; i < BlockSize2; i++) {
						uint32_t r = (one) ? 0 : get_region(p, i);
						mask |= r << i;
						lanes[p][i / 4][i % 4] = (r) ? -1 : 0;
						limits[p][i / 4][i % 4] = (i == 0 || i == anchor) ? std::floor(limit * 0.5f) : limit;
					}
					if(one) continue;
					masks[p] = (uint16_t)mask;
					sizes[p / 4][p % 4] = (float)std::popcount(mask);
				}
			}
		};
		// built on first use, as an encoder may run from another file's static constructor
		const RegionMasks &get_region_masks() {
			static const RegionMasks ret;
			return ret;
		}

		// the pixels in the integer domain, channel by channel, four a vector
		struct Block6 {
			Float4 values[3][4];
			int32_t min[3], max[3];
			bool sign = false;
		};

		// a coding of the block: endpoints in the integer domain (two per region) and as
		// the entry's fields, the table entry, every pixel's index and weight out of 64,
		// the squared error
		struct Coding6 {
			Color6 colors[4] = {};
			Color6 fields[4] = {};
			uint32_t entry = ImageCoderBC67::BC6Modes;
			uint32_t partition = 0;
			uint32_t subsets = 1;
			float error = FLT_MAX;
			Int4 indices[4];
			Float4 weights[4];
		};

		// endpoints on the principal axis of the pixels select holds (1 or 0 each), the
		// ends of their projections pulled in by 1/64; with roundness, how evenly the spread
		// off the axis shares its two directions: 4 l2 l3 / (l2 + l3)^2 of the eigenvalues
		// below the axis's, 1 for a round spread, 0 for a flat one or none
		void get_line_ends(float *low, float *high, const Block6 &block, const Float4 *select, uint32_t steps, float *roundness = nullptr) {
			Float4 n = select[0] + select[1] + select[2] + select[3];
			Float4 sums[3] = {};
			for(uint32_t g = 0; g < 4; g++) {
				for(uint32_t c = 0; c < 3; c++) sums[c] += block.values[c][g] * select[g];
			}
			float inv = 1.0f / get_sum(n), mean[3];
			for(uint32_t c = 0; c < 3; c++) mean[c] = get_sum(sums[c]) * inv;
			// covariance from the values less their mean: xx, xy, xz, yy, yz, zz
			Float4 products[6] = {}, centered[3][4];
			for(uint32_t g = 0; g < 4; g++) {
				Float4 x = block.values[0][g] - mean[0], y = block.values[1][g] - mean[1], z = block.values[2][g] - mean[2];
				centered[0][g] = x, centered[1][g] = y, centered[2][g] = z;
				x *= select[g], y *= select[g], z *= select[g];
				products[0] += x * x, products[1] += x * y, products[2] += x * z;
				products[3] += y * y, products[4] += y * z, products[5] += z * z;
			}
			float m[6];
			for(uint32_t j = 0; j < 6; j++) m[j] = get_sum(products[j]);
			// power steps from the widest column
			float axis[3] = { m[0], m[1], m[2] };
			if(m[3] > m[0] && m[3] >= m[5]) axis[0] = m[1], axis[1] = m[3], axis[2] = m[4];
			else if(m[5] > m[0] && m[5] > m[3]) axis[0] = m[2], axis[1] = m[4], axis[2] = m[5];
			// scaled to at most 1, as the products of a wide block's column overflow floats
			float widest = Pelk::max(Pelk::max(std::fabs(axis[0]), std::fabs(axis[1])), std::fabs(axis[2]));
			float scale = (widest > 0.0f) ? 1.0f / widest : 0.0f;
			for(uint32_t c = 0; c < 3; c++) axis[c] *= scale;
			for(uint32_t i = 0; i < steps; i++) {
				float x = m[0] * axis[0] + m[1] * axis[1] + m[2] * axis[2];
				float y = m[1] * axis[0] + m[3] * axis[1] + m[4] * axis[2];
				float z = m[2] * axis[0] + m[4] * axis[1] + m[5] * axis[2];
				float length = rsqrt(x * x + y * y + z * z + 1e-30f);
				axis[0] = x * length, axis[1] = y * length, axis[2] = z * length;
			}
			if(roundness) {
				// l1 as the axis's Rayleigh quotient; l2 l3 from the sum of the 2x2 minors, l1 l2 + l1 l3 + l2 l3
				double x = m[0] * axis[0] + m[1] * axis[1] + m[2] * axis[2];
				double y = m[1] * axis[0] + m[3] * axis[1] + m[4] * axis[2];
				double z = m[2] * axis[0] + m[4] * axis[1] + m[5] * axis[2];
				double l1 = x * axis[0] + y * axis[1] + z * axis[2], off = (double)m[0] + m[3] + m[5] - l1;
				double minors = (double)m[0] * m[3] - (double)m[1] * m[1] + (double)m[0] * m[5] - (double)m[2] * m[2] + (double)m[3] * m[5] - (double)m[4] * m[4];
				*roundness = (off > 0.0) ? (float)Pelk::clamp(4.0 * (minors - l1 * off) / (off * off), 0.0, 1.0) : 0.0f;
			}
			Float4 lows = splat(FLT_MAX), highs = splat(-FLT_MAX);
			for(uint32_t g = 0; g < 4; g++) {
				Float4 t = centered[0][g] * axis[0] + centered[1][g] * axis[1] + centered[2][g] * axis[2];
				Int4 inside = select[g] > 0.0f;
				lows = (inside & (t < lows)) ? t : lows;
				highs = (inside & (t > highs)) ? t : highs;
			}
			float t0 = get_min(lows) * 0.984375f, t1 = get_max(highs) * 0.984375f;
			for(uint32_t c = 0; c < 3; c++) {
				low[c] = mean[c] + axis[c] * t0;
				high[c] = mean[c] + axis[c] * t1;
			}
		}

		// table entries by endpoint precision, finest first: entries of one precision
		// decode alike and differ only in the delta widths they allow
		const uint8_t bc6_one_region_order[] = { 13, 12, 11, 10 };
		const uint8_t bc6_two_region_order[] = { 2, 3, 4, 0, 5, 6, 7, 8, 1, 9 };

		// endpoints rounded into the block's range, each region's turned so that its anchor
		// takes an index of the palette's first half, in the finest entry whose deltas hold
		// them; indices from the pixels' projections on the quantised ends
		void code_ends(Coding6 &dest, const Block6 &block, const float (*ends)[3], uint32_t subsets, uint32_t partition, Trials *trials) {
			const RegionMasks &masks = get_region_masks();
			uint32_t row = (subsets == 1) ? ImageCoderBC67::BC6Partitions : partition;
			Color6 colors[4] = {};
			Float4 low = to_float(Int4{ block.min[0], block.min[1], block.min[2], 0 });
			Float4 high = to_float(Int4{ block.max[0], block.max[1], block.max[2], 0 });
			for(uint32_t e = 0; e < 2 * subsets; e++) {
				// rounded to nearest, the offset keeping the truncation a floor
				Float4 v = { ends[e][0], ends[e][1], ends[e][2], 0.0f };
				store(colors[e], to_int(clamp(v, low, high) + 65536.5f) - 65536);
			}
			for(uint32_t s = 0; s < subsets; s++) {
				uint32_t anchor = (s == 0) ? 0 : ImageCoderBC67::bc67_anchors[0][partition];
				float along = 0.0f, length = 0.0f;
				for(uint32_t c = 0; c < 3; c++) {
					float d = (float)(colors[2 * s + 1].c[c] - colors[2 * s].c[c]);
					along += (block.values[c][anchor / 4][anchor % 4] - (float)colors[2 * s].c[c]) * d;
					length += d * d;
				}
				if(2.0f * along > length) Pelk::swap(colors[2 * s], colors[2 * s + 1]);
			}
			const uint8_t *order = (subsets == 1) ? bc6_one_region_order : bc6_two_region_order;
			uint32_t num = (subsets == 1) ? sizeof(bc6_one_region_order) : sizeof(bc6_two_region_order), entry = order[num - 1];
			// the widest distance of an endpoint from the first, channel by channel: a precision
			// of p bits quantises it to at least (distance >> (16 - p)) - 2 steps
			Int4 distances = {};
			for(uint32_t e = 1; e < 2 * subsets; e++) {
				Int4 d = load(colors[e]) - load(colors[0]);
				d = (d < 0) ? -d : d;
				distances = (d > distances) ? d : distances;
			}
			// the first entry that holds the deltas: quantised once, the untransformed last one always
			Color6 fields[4];
			for(uint32_t l = 0; l < num; l++) {
				const BC6Mode &mode = ImageCoderBC67::bc6_modes[order[l]];
				uint32_t shift = 16 - Pelk::min(mode.bits[0], (uint8_t)16);
				if(is_transformed(mode)) {
					int32_t slack = (shift) ? 2 : 0;
					bool wide = ((distances[0] >> shift) - slack > (1 << (mode.bits[1] - 1)));
					wide |= ((distances[1] >> shift) - slack > (1 << (mode.bits[2] - 1)));
					wide |= ((distances[2] >> shift) - slack > (1 << (mode.bits[3] - 1)));
					if(wide) continue;
				}
				memcpy(fields, colors, sizeof(fields));
				if(!quantize_colors(fields, mode, block.sign)) continue;
				entry = order[l];
				break;
			}
			if(trials) trials->modes[entry]++;
			memcpy(dest.fields, fields, sizeof(fields));
			unquantize_colors(fields, ImageCoderBC67::bc6_modes[entry], block.sign);

			float steps = (subsets == 1) ? 15.0f : 7.0f, scale = 64.0f / steps;
			Float4 error = {};
			Int4 indices[4];
			Float4 weights[4];
			Float4 region_ends[2][3], region_deltas[2][3];
			for(uint32_t s = 0; s < subsets; s++) {
				for(uint32_t c = 0; c < 3; c++) {
					region_ends[s][c] = splat((float)fields[2 * s].c[c]);
					region_deltas[s][c] = splat((float)(fields[2 * s + 1].c[c] - fields[2 * s].c[c]));
				}
			}
			for(uint32_t g = 0; g < 4; g++) {
				Float4 first_ends[3], deltas[3];
				for(uint32_t c = 0; c < 3; c++) {
					first_ends[c] = region_ends[0][c];
					deltas[c] = region_deltas[0][c];
				}
				if(subsets == 2) {
					Int4 second = masks.lanes[row][g];
					for(uint32_t c = 0; c < 3; c++) {
						first_ends[c] = second ? region_ends[1][c] : first_ends[c];
						deltas[c] = second ? region_deltas[1][c] : deltas[c];
					}
				}
				Float4 length = deltas[0] * deltas[0] + deltas[1] * deltas[1] + deltas[2] * deltas[2];
				Float4 along = (block.values[0][g] - first_ends[0]) * deltas[0] + (block.values[1][g] - first_ends[1]) * deltas[1] + (block.values[2][g] - first_ends[2]) * deltas[2];
				length = (length > 0.0f) ? length : splat(1.0f);
				Float4 k = clamp(along / length * steps + 0.5f, Float4{}, masks.limits[row][g]);
				indices[g] = to_int(k);
				Float4 w = to_float(to_int(to_float(indices[g]) * scale + 0.5f));
				weights[g] = w;
				for(uint32_t c = 0; c < 3; c++) {
					// (e0 * (64 - w) + e1 * w + 32) >> 6, exact in floats: offset to stay positive
					Float4 value = to_float(to_int((first_ends[c] * 64.0f + deltas[c] * w + 4194336.0f) * (1.0f / 64.0f)) - 65536);
					Float4 d = block.values[c][g] - value;
					error += d * d;
				}
			}
			dest.error = get_sum(error);
			memcpy(dest.colors, colors, sizeof(colors));
			dest.entry = entry;
			dest.partition = partition;
			dest.subsets = subsets;
			memcpy(dest.indices, indices, sizeof(indices));
			memcpy(dest.weights, weights, sizeof(weights));
		}

		// least-squares endpoints of a coding's weights, its own where the weights don't
		// tell the ends apart
		void get_refit_ends(float (*dest)[3], const Coding6 &coding, const Block6 &block) {
			const RegionMasks &masks = get_region_masks();
			uint32_t row = (coding.subsets == 1) ? ImageCoderBC67::BC6Partitions : coding.partition;
			for(uint32_t s = 0; s < coding.subsets; s++) {
				Float4 aa = {}, ab = {}, bb = {}, ax[3] = {}, bx[3] = {};
				for(uint32_t g = 0; g < 4; g++) {
					Int4 second = masks.lanes[row][g];
					Float4 inside = (Float4)(((s == 1) ? second : ~second) & (Int4)splat(1.0f));
					Float4 t = coding.weights[g] * (1.0f / 64.0f) * inside, u = inside - t;
					aa += u * u, ab += u * t, bb += t * t;
					for(uint32_t c = 0; c < 3; c++) {
						ax[c] += u * block.values[c][g];
						bx[c] += t * block.values[c][g];
					}
				}
				float saa = get_sum(aa), sab = get_sum(ab), sbb = get_sum(bb);
				float det = saa * sbb - sab * sab;
				bool solved = (det > 1e-3f * (saa + sbb) * (saa + sbb));
				for(uint32_t c = 0; c < 3; c++) {
					if(solved) {
						float sax = get_sum(ax[c]), sbx = get_sum(bx[c]);
						dest[2 * s][c] = (sbb * sax - sab * sbx) / det;
						dest[2 * s + 1][c] = (saa * sbx - sab * sax) / det;
					} else {
						dest[2 * s][c] = (float)coding.colors[2 * s].c[c];
						dest[2 * s + 1][c] = (float)coding.colors[2 * s + 1].c[c];
					}
				}
			}
		}

		// squared distances of every partition's pixels from lines through their regions: each
		// region's spread less its largest eigenvalue, taken as the Rayleigh quotient after one
		// power step from its widest column; the regions' sums built from four-pixel tables
		void get_partition_errors(float *dest, const Block6 &block, uint32_t num_partitions) {
			// values less the block's mean, then their products: x, y, z, xx, xy, xz, yy, yz, zz,
			// turned to three vectors a pixel
			float mean[3];
			for(uint32_t c = 0; c < 3; c++) mean[c] = get_sum(block.values[c][0] + block.values[c][1] + block.values[c][2] + block.values[c][3]) * (1.0f / 16.0f);
			// with the sums of the pixels 4q + b for the bits b of n, the pixels of a vector at a time
			Float4 quads[4][16][3];
			Float4 total[3] = {};
			for(uint32_t q = 0; q < 4; q++) {
				Float4 x = block.values[0][q] - mean[0], y = block.values[1][q] - mean[1], z = block.values[2][q] - mean[2];
				Float4 v[12] = { x, y, z, x * x, x * y, x * z, y * y, y * z, z * z, {}, {}, {} };
				for(uint32_t k = 0; k < 3; k++) {
					Float4 *p = v + 4 * k;
					transpose(p[0], p[1], p[2], p[3]);
					auto d = [&](uint32_t n) -> Float4 & { return quads[q][n][k]; };
					d(0) = Float4{}, d(1) = p[0], d(2) = p[1], d(3) = p[0] + p[1];
					for(uint32_t n = 0; n < 4; n++) d(4 + n) = d(n) + p[2];
					for(uint32_t n = 0; n < 8; n++) d(8 + n) = d(n) + p[3];
					total[k] += d(15);
				}
			}
			Float4 totals[9];
			for(uint32_t j = 0; j < 9; j++) totals[j] = splat(total[j / 4][j % 4]);
			const RegionMasks &masks = get_region_masks();
			for(uint32_t p = 0; p < num_partitions; p += 4) {
				// four partitions a vector: the second regions' sums turned to lanes by partition
				Float4 v[12];
				for(uint32_t l = 0; l < 4; l++) {
					uint32_t mask = masks.masks[p + l];
					const Float4 *q0 = quads[0][mask & 15], *q1 = quads[1][(mask >> 4) & 15], *q2 = quads[2][(mask >> 8) & 15], *q3 = quads[3][mask >> 12];
					for(uint32_t k = 0; k < 3; k++) v[4 * k + l] = (q0[k] + q1[k]) + (q2[k] + q3[k]);
				}
				for(uint32_t k = 0; k < 3; k++) transpose(v[4 * k], v[4 * k + 1], v[4 * k + 2], v[4 * k + 3]);
				// each region's spread off its line
				auto get_error = [](const Float4 *u, Float4 num) {
					Float4 inv = 1.0f / num;
					Float4 mx = u[0] * inv, my = u[1] * inv, mz = u[2] * inv;
					Float4 xx = u[3] - u[0] * mx, xy = u[4] - u[0] * my, xz = u[5] - u[0] * mz;
					Float4 yy = u[6] - u[1] * my, yz = u[7] - u[1] * mz, zz = u[8] - u[2] * mz;
					Int4 wide_y = (yy > xx) & (yy >= zz), wide_z = ~wide_y & (zz > xx) & (zz > yy);
					Float4 a0 = wide_y ? xy : (wide_z ? xz : xx);
					Float4 a1 = wide_y ? yy : (wide_z ? yz : xy);
					Float4 a2 = wide_y ? yz : (wide_z ? zz : xz);
					// the column over its diagonal entry, its largest: a wide region's squares stay finite
					Float4 widest = wide_y ? yy : (wide_z ? zz : xx);
					Float4 scale = (widest > 0.0f) ? 1.0f / ((widest > 0.0f) ? widest : splat(1.0f)) : Float4{};
					a0 *= scale, a1 *= scale, a2 *= scale;
					Float4 b0 = xx * a0 + xy * a1 + xz * a2, b1 = xy * a0 + yy * a1 + yz * a2, b2 = xz * a0 + yz * a1 + zz * a2;
					// (M a)'(M a) / a'M a: the Rayleigh quotient of M^1/2 a, at most the largest eigenvalue
					Float4 ab = a0 * b0 + a1 * b1 + a2 * b2, bb = b0 * b0 + b1 * b1 + b2 * b2;
					Float4 positive = (ab > 0.0f) ? ab : splat(1.0f);
					Float4 along = (ab > 0.0f) ? bb / positive : Float4{};
					Float4 off = xx + yy + zz - along;
					return (off > 0.0f) ? off : Float4{};
				};
				Float4 sizes = masks.sizes[p / 4], first[9];
				for(uint32_t j = 0; j < 9; j++) first[j] = totals[j] - v[j];
				Float4 ret = get_error(first, 16.0f - sizes) + get_error(v, sizes);
				memcpy(dest + p, &ret, sizeof(ret));
			}
		}

		// two-region partitions tried, the nearest to lines first, and refits of every trial
		constexpr uint32_t BC6Tries = 1, BC6BestTries = 6;
		constexpr uint32_t BC6Refits = 1, BC6BestRefits = 3;
		// power steps of the principal axes
		constexpr uint32_t BC6Steps = 3, BC6BestSteps = 8;
		// the squared error a pixel's channel (integer domain) within which a block keeps one
		// region (not FlagBest): an RMS of about 1.5 % of the value, below which a second region
		// seldom takes off more than a tiny share of the error; a quarter of it in signed
		// blocks, whose integers take half the steps
		constexpr float BC6RegionError = 2048.0f, BC6BestRegionError = 1.0f;
		// the roundness of the spread off the axis from which a block keeps one region (not
		// FlagBest): a second line takes up a spread with one direction, seldom a round one
		constexpr float BC6RoundSpread = 0.5f;
		// a partition is tried while its regions' distance from lines, times this, is below the best
		// error: the quantised coding of two regions seldom wins from less
		constexpr float BC6PartitionShare = 3.0f, BC6BestPartitionShare = 1.0f;
		// a trial is refitted while its error is below the best one's times this (not FlagBest):
		// a refit seldom takes off more
		constexpr float BC6RefitShare = 1.5f;

	} // namespace

	/*
	 */
	namespace BC67 {

		void encode_color6(uint8_t *data, uint32_t width, uint32_t height, size_t stride, uint32_t components, bool sign, Image::Flags flags, const uint16_t *src, Trials *trials) {
			Block6 block;
			block.sign = sign;
			// the halves channel by channel, the first pixel's past a partial block's edge
			alignas(16) int32_t halves[3][BlockSize2];
			uint32_t green = Pelk::min(components - 1, 1u), blue = Pelk::min(components - 1, 2u);
			auto load = [&](uint32_t i, const uint16_t *s) {
				halves[0][i] = s[0];
				halves[1][i] = s[green];
				halves[2][i] = s[blue];
			};
			if(width < BlockSize || height < BlockSize) {
				for(uint32_t i = 0; i < BlockSize2; i++) load(i, src);
			}
			for(uint32_t y = 0; y < height; y++) {
				for(uint32_t x = 0; x < width; x++) load(y * BlockSize + x, src + stride * y + (size_t)components * x);
			}
			// infinities at the largest finite value, NaN at 0, no negative values in unsigned
			// blocks; then the integer values that the final scaling maps back to the halves,
			// rounded up as the scaling truncates (the division is exact in floats)
			for(uint32_t c = 0; c < 3; c++) {
				Int4 low = splat(0x7fffffff), high = splat(-0x7fffffff);
				for(uint32_t g = 0; g < 4; g++) {
					Int4 h;
					memcpy(&h, &halves[c][4 * g], sizeof(h));
					Int4 special = (h & 0x7c00) == 0x7c00;
					h = special ? (((h & 0x3ff) != 0) ? splat(0) : ((h & 0x8000) | 0x7bff)) : h;
					Int4 negative = (h & 0x8000) != 0;
					Float4 magnitude;
					if(!sign) {
						h = negative ? splat(0) : h;
						magnitude = to_float((h << 6) + 30);
					} else magnitude = to_float(((h & 0x7fff) << 5) + 30);
					Int4 v = to_int(magnitude / 31.0f);
					if(sign) v = negative ? -v : v;
					block.values[c][g] = to_float(v);
					low = (v < low) ? v : low;
					high = (v > high) ? v : high;
				}
				block.min[c] = Pelk::min(Pelk::min(low[0], low[1]), Pelk::min(low[2], low[3]));
				block.max[c] = Pelk::max(Pelk::max(high[0], high[1]), Pelk::max(high[2], high[3]));
			}
			bool fast = (flags & Image::FlagFast) != 0, wide = (flags & Image::FlagBest) != 0 && !fast;
			uint32_t refits = (wide) ? BC6BestRefits : BC6Refits, steps = (wide) ? BC6BestSteps : BC6Steps;

			// a coding refitted from its weights while that lowers its error
			Coding6 best, trial;
			float ends[4][3];
			auto refit = [&](Coding6 &coding) {
				for(uint32_t r = 0; r < refits && coding.error != 0.0f; r++) {
					get_refit_ends(ends, coding, block);
					code_ends(trial, block, ends, coding.subsets, coding.partition, trials);
					if(!(trial.error < coding.error)) break;
					coding = trial;
				}
			};

			// one region on the block's principal axis
			const Float4 all[4] = { splat(1.0f), splat(1.0f), splat(1.0f), splat(1.0f) };
			float roundness = 0.0f;
			get_line_ends(ends[0], ends[1], block, all, steps, &roundness);
			code_ends(best, block, ends, 1, 0, trials);
			refit(best);

			// two regions when one leaves more than a small error off a spread that is not round:
			// the partitions ranked by the spread of their regions off lines, the nearest tried on
			// their regions' axes
			float region_error = (wide) ? BC6BestRegionError : BC6RegionError * ((sign) ? 0.25f : 1.0f);
			if(!fast && best.error > region_error * (float)(3 * BlockSize2) && (wide || roundness < BC6RoundSpread)) {
				uint32_t num_partitions = (wide) ? ImageCoderBC67::BC6Partitions : ImageCoderBC67::BC6FastPartitions;
				uint32_t num_tries = (wide) ? BC6BestTries : BC6Tries;
				float errors[ImageCoderBC67::BC6Partitions];
				get_partition_errors(errors, block, num_partitions);
				if(trials) {
					trials->num_partitions[0] += num_partitions;
					trials->last_partition = Pelk::max(trials->last_partition, num_partitions - 1);
				}
				// kept in order of error, the lower index first among equal ones
				uint32_t ranked[BC6BestTries], num_ranked = 0;
				for(uint32_t p = 0; p < num_partitions; p++) {
					uint32_t k = num_ranked;
					while(k > 0 && errors[p] < errors[ranked[k - 1]]) k--;
					if(k >= num_tries) continue;
					for(uint32_t j = Pelk::min(num_ranked, num_tries - 1); j > k; j--) ranked[j] = ranked[j - 1];
					ranked[k] = p;
					num_ranked = Pelk::min(num_ranked + 1, num_tries);
				}
				const RegionMasks &masks = get_region_masks();
				// a partition whose regions lie no nearer to lines than the one region's coded error can't win
				float share = (wide) ? BC6BestPartitionShare : BC6PartitionShare;
				for(uint32_t k = 0; k < num_ranked && errors[ranked[k]] * share < best.error; k++) {
					for(uint32_t s = 0; s < 2; s++) {
						Float4 select[4];
						for(uint32_t g = 0; g < 4; g++) {
							Int4 second = masks.lanes[ranked[k]][g];
							select[g] = (Float4)(((s == 1) ? second : ~second) & (Int4)splat(1.0f));
						}
						get_line_ends(ends[2 * s], ends[2 * s + 1], block, select, steps);
					}
					Coding6 coding;
					code_ends(coding, block, ends, 2, ranked[k], trials);
					if(wide || coding.error < BC6RefitShare * best.error) refit(coding);
					if(coding.error < best.error) best = coding;
				}
			}

			// the block, least significant bit first
			const BC6Mode &mode = ImageCoderBC67::bc6_modes[best.entry];
			const Color6 *fields = best.fields;
			uint64_t words[2] = {};
			auto put = [&](uint32_t position, uint32_t value, uint32_t bits) {
				uint64_t v = value & ((1u << bits) - 1);
				words[position >> 6] |= v << (position & 63);
				if((position & 63) + bits > 64) words[1] |= v >> (64 - (position & 63));
			};
			put(0, mode.index, (mode.index < 2) ? 2 : 5);
			const FieldRuns &runs = get_field_runs();
			for(uint32_t r = 0; r < runs.counts[best.entry]; r++) {
				const FieldRun &run = runs.runs[best.entry][r];
				uint32_t value = (uint32_t)fields[run.field / 4].c[run.field % 4] >> run.shift;
				// a reversed field holds its value's bit 0 at its highest position
				if(run.reversed) {
					uint32_t forward = value;
					value = 0;
					for(uint32_t i = 0; i < run.bits; i++) value |= ((forward >> i) & 1) << (run.bits - 1 - i);
				}
				put(run.position, value, run.bits);
			}
			uint32_t bits = (mode.subsets == 1) ? 4 : 3;
			uint32_t offset = (mode.subsets == 1) ? 65 : 82;
			uint32_t anchor = (mode.subsets == 2) ? ImageCoderBC67::bc67_anchors[0][best.partition] : 0;
			if(mode.subsets == 2) put(77, best.partition, 5);
			if(mode.subsets == 1) {
				// 4 bits a pixel, the first one's top bit (always 0) left out: 63 bits from 65
				uint64_t packed = 0;
				for(uint32_t i = 0; i < BlockSize2; i++) packed |= (uint64_t)best.indices[i / 4][i % 4] << (4 * i);
				packed = (packed & 7) | ((packed >> 4) << 3);
				words[1] |= packed << 1;
			} else {
				for(uint32_t i = 0; i < BlockSize2; i++) {
					uint32_t num = bits - (i == 0 || i == anchor);
					put(offset, (uint32_t)best.indices[i / 4][i % 4], num);
					offset += num;
				}
			}
			for(uint32_t i = 0; i < 8; i++) {
				data[i] = (uint8_t)(words[0] >> (8 * i));
				data[8 + i] = (uint8_t)(words[1] >> (8 * i));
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
