// ETC2 and EAC coder.
//
// A 4x4 block is made of 8-byte sub-blocks in the order red, green, alpha
// (each an EAC block) and colour. EAC channels use the 8-bit arithmetic
// base + multiplier·modifier; signed channels are two's complement bytes with
// -128 read as -127, their values clamped to -127..127. The colour encoder
// tries the T, H, planar, individual and differential modes with one shared
// early-exit bound (twice the best block error so far) and keeps the smallest
// error. All arithmetic is integer except the principal axis and the planar
// fit, which run in single precision without contraction, and the vector error
// sums, whose terms are integers below 2^24 (exact in single precision) summed
// in integers, so the bytes do not depend on the pool or the processor.
#include <cstring>
#include <utility>

#include <core/PelkAsync.h>
#include <core/PelkLog.h>

#include "PelkImageETC2.h"
#include "PelkImageBlockRows.h"

namespace Pelk {

	const int16_t etc_modifiers[8][4] = {
		{ 2, 8, -2, -8 },
		{ 5, 17, -5, -17 },
		{ 9, 29, -9, -29 },
		{ 13, 42, -13, -42 },
		{ 18, 60, -18, -60 },
		{ 24, 80, -24, -80 },
		{ 33, 106, -33, -106 },
		{ 47, 183, -47, -183 },
	};

	const uint8_t etc_distances[8] = { 3, 6, 11, 16, 23, 32, 41, 64 };

	const int8_t eac_modifiers[16][8] = {
		{ -3, -6, -9, -15, 2, 5, 8, 14 },
		{ -3, -7, -10, -13, 2, 6, 9, 12 },
		{ -2, -5, -8, -13, 1, 4, 7, 12 },
		{ -2, -4, -6, -13, 1, 3, 5, 12 },
		{ -3, -6, -8, -12, 2, 5, 7, 11 },
		{ -3, -7, -9, -11, 2, 6, 8, 10 },
		{ -4, -7, -8, -11, 3, 6, 7, 10 },
		{ -3, -5, -8, -11, 2, 4, 7, 10 },
		{ -2, -6, -8, -10, 1, 5, 7, 9 },
		{ -2, -5, -8, -10, 1, 4, 7, 9 },
		{ -2, -4, -8, -10, 1, 3, 7, 9 },
		{ -2, -5, -7, -10, 1, 4, 6, 9 },
		{ -3, -4, -7, -10, 2, 3, 6, 9 },
		{ -1, -2, -3, -10, 0, 1, 2, 9 },
		{ -4, -6, -8, -9, 3, 5, 7, 8 },
		{ -3, -5, -7, -9, 2, 4, 6, 8 },
	};

	const uint8_t etc_t_modes[12][4] = {
		{ 1, 0, 0, 1 }, { 0, 1, 1, 0 }, { 1, 0, 1, 7 }, { 0, 1, 7, 1 },
		{ 1, 0, 1, 6 }, { 0, 1, 6, 1 }, { 1, 0, 1, 5 }, { 0, 1, 5, 1 },
		{ 1, 0, 1, 4 }, { 0, 1, 4, 1 }, { 1, 0, 1, 3 }, { 0, 1, 3, 1 },
	};

	const uint8_t etc_h_modes[8][4] = {
		{ 1, 0, 0, 1 }, { 7, 1, 1, 7 }, { 7, 1, 1, 5 }, { 5, 1, 1, 7 },
		{ 5, 1, 1, 5 }, { 3, 1, 1, 5 }, { 5, 1, 1, 3 }, { 3, 1, 1, 3 },
	};

	namespace {

		enum Job : uint32_t {
			HasR8 = 1 << 0,
			HasG8 = 1 << 1,
			HasA8 = 1 << 2,
			HasA1 = 1 << 3,
			HasRGB8 = 1 << 4,
			HasRG8 = HasR8 | HasG8,
			HasRGBA8 = HasRGB8 | HasA8,
			HasRGB8A1 = HasRGB8 | HasA1,
		};

		enum SubBlock : uint32_t {
			Block2x4L = 0,
			Block2x4R,
			Block4x2T,
			Block4x2B,
			NumBlocks,
		};

		using Mode = ImageCoderETC2::Mode;

		constexpr uint32_t BlockSize = ImageCoderETC2::BlockSize;
		constexpr uint32_t BlockSize2 = ImageCoderETC2::BlockSize2;
		constexpr uint32_t AlphaThreshold = ImageCoderETC2::AlphaThreshold;
		constexpr uint32_t FlipBit = ImageCoderETC2::FlipBit;
		constexpr uint32_t DiffBit = ImageCoderETC2::DiffBit;

		// pixels (row order) of the whole block and of the four sub-blocks
		const uint8_t block_pixels[BlockSize2] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 };
		const uint8_t sub_pixels[NumBlocks][8] = {
			{ 0, 1, 4, 5, 8, 9, 12, 13 },
			{ 2, 3, 6, 7, 10, 11, 14, 15 },
			{ 0, 1, 2, 3, 4, 5, 6, 7 },
			{ 8, 9, 10, 11, 12, 13, 14, 15 },
		};

		// one EAC channel of a block during the search
		struct AlphaBlock {
			int32_t src[BlockSize2];
			uint32_t error = 0xffffffffu;
			int32_t multiplier = 0;
			uint32_t table = 0;
			int32_t alpha = 0;
		};

		// eight pixels of a channel
		using Float8 = float __attribute__((vector_size(32)));
		using Int8 = int32_t __attribute__((vector_size(32)));
		using Float4 = float __attribute__((vector_size(16)));
		using Int4 = int32_t __attribute__((vector_size(16)));

		// a = the lower lanes of a and b, half by half in the units every target has
		void lower8(Float8 &a, const Float8 &b) {
			Float4 a0, a1, b0, b1;
			memcpy(&a0, &a, sizeof(a0));
			memcpy(&a1, (const float*)&a + 4, sizeof(a1));
			memcpy(&b0, &b, sizeof(b0));
			memcpy(&b1, (const float*)&b + 4, sizeof(b1));
			a0 = (b0 < a0) ? b0 : a0;
			a1 = (b1 < a1) ? b1 : a1;
			memcpy(&a, &a0, sizeof(a0));
			memcpy((float*)&a + 4, &a1, sizeof(a1));
		}

		struct ColorBlock {
			bool alpha = false;
			uint8_t src[BlockSize2][4];
			uint32_t error = 0xffffffffu;
		};

		// what one conversion reads and writes
		struct Layout {
			uint32_t job = 0;
			bool is_signed = false;				// EAC channels are two's complement
			bool perceptual = false;
			bool fast = false;
			bool best = false;
			uint32_t components = 0;			// of the pixel image
		};

		int32_t clamp255(int32_t v) { return Pelk::clamp(v, 0, 255); }
		bool is_inside(int32_t v, int32_t low, int32_t high) { return (v >= low && v <= high); }

		/*
		 */
		// a signed byte as the formats read it
		int32_t read_signed(uint8_t v) { return Pelk::max((int32_t)(int8_t)v, -127); }

		void create_eac(int32_t *values, int32_t base, int32_t multiplier, uint32_t table, int32_t low, int32_t high) {
			for(uint32_t i = 0; i < 8; i++) values[i] = Pelk::clamp(base + multiplier * eac_modifiers[table][i], low, high);
		}

		uint32_t get_alpha_error(const AlphaBlock &block, const int32_t *values) {
			uint32_t ret = 0;
			for(uint32_t i = 0; i < BlockSize2 && ret < block.error; i++) {
				uint32_t best = 0xffffffffu;
				for(uint32_t j = 0; j < 8; j++) {
					int32_t d = block.src[i] - values[j];
					best = Pelk::min(best, (uint32_t)(d * d));
				}
				ret += best;
			}
			return ret;
		}

		// one EAC channel: src points to the channel of the first pixel
		void encode_alpha(uint8_t *dest, const uint8_t *src, uint32_t width, uint32_t height, size_t stride, uint32_t step, bool is_signed, const Layout &layout) {
			AlphaBlock block;
			int32_t low = (is_signed) ? -127 : 0, high = (is_signed) ? 127 : 255;
			auto value = [&](const uint8_t *s) -> int32_t { return (is_signed) ? read_signed(*s) : (int32_t)*s; };
			for(uint32_t i = 0; i < BlockSize2; i++) block.src[i] = value(src);
			int32_t min = high, max = low;
			for(uint32_t y = 0; y < height; y++) {
				for(uint32_t x = 0; x < width; x++) {
					int32_t v = value(src + stride * y + step * x);
					block.src[y * BlockSize + x] = v;
					min = Pelk::min(min, v);
					max = Pelk::max(max, v);
				}
			}
			uint64_t indices = 0;
			if(min == max) {
				block.alpha = min;
			} else {
				int32_t values[8];
				uint32_t reset = (layout.fast) ? 4 : 16;
				uint32_t patience = 16;
				for(int32_t base = (layout.best) ? min : (min + max) >> 1; base < max && block.error != 0; base++) {
					uint32_t error = block.error;
					for(int32_t multiplier = 1; multiplier <= 15 && block.error != 0; multiplier++) {
						for(uint32_t table = 0; table < 16 && block.error != 0; table++) {
							create_eac(values, base, multiplier, table, low, high);
							uint32_t e = get_alpha_error(block, values);
							if(e >= block.error) continue;
							block.error = e;
							block.alpha = base;
							block.multiplier = multiplier;
							block.table = table;
						}
					}
					if(block.error < error) patience = reset;
					else if(layout.best) continue;
					else if(patience == 0) break;
					else patience--;
				}
				create_eac(values, block.alpha, block.multiplier, block.table, low, high);
				for(uint32_t y = 0; y < BlockSize; y++) {
					for(uint32_t x = 0; x < BlockSize; x++) {
						int32_t v = block.src[y * BlockSize + x];
						uint32_t index = 0, best = 0xffffffffu;
						for(uint32_t j = 0; j < 8; j++) {
							uint32_t d = (uint32_t)((v - values[j]) * (v - values[j]));
							if(d < best) {
								best = d;
								index = j;
							}
						}
						indices |= (uint64_t)index << (45 - 3 * (4 * x + y));
					}
				}
			}
			dest[0] = (uint8_t)block.alpha;
			dest[1] = (uint8_t)((block.multiplier << 4) | block.table);
			for(uint32_t i = 0; i < 6; i++) dest[2 + i] = (uint8_t)(indices >> (40 - 8 * i));
		}

		void decode_alpha(uint8_t *dest, const uint8_t *src, uint32_t width, uint32_t height, size_t stride, uint32_t step, bool is_signed) {
			int32_t base = (is_signed) ? read_signed(src[0]) : (int32_t)src[0];
			int32_t values[8];
			create_eac(values, base, src[1] >> 4, src[1] & 15, (is_signed) ? -127 : 0, (is_signed) ? 127 : 255);
			uint64_t indices = 0;
			for(uint32_t i = 0; i < 6; i++) indices = (indices << 8) | src[2 + i];
			for(uint32_t y = 0; y < height; y++) {
				for(uint32_t x = 0; x < width; x++) {
					dest[stride * y + step * x] = (uint8_t)values[(indices >> (45 - 3 * (4 * x + y))) & 7];
				}
			}
		}

		/*
		 */
		int32_t expand4(int32_t q) { return q * 17; }
		int32_t expand5(int32_t q) { return (q << 3) | (q >> 2); }
		int32_t expand6(int32_t q) { return (q << 2) | (q >> 4); }
		int32_t expand7(int32_t q) { return (q << 1) | (q >> 6); }
		int32_t quantize4(int32_t c) { return (c * 15 + 120) / 255; }
		int32_t quantize5(int32_t c) { return (c * 31 + 124) / 255; }
		int32_t quantize6(int32_t c) { return (c * 63 + 126) / 255; }
		int32_t quantize7(int32_t c) { return (c * 127 + 127) / 255; }

		int32_t sign3(uint32_t v) { return (v & 4) ? (int32_t)v - 8 : (int32_t)v; }

		// palettes of the modes; colours are quantised values
		void create_t(int32_t (*colors)[3], const int32_t *a, const int32_t *b, uint32_t distance) {
			int32_t d = etc_distances[distance];
			for(uint32_t c = 0; c < 3; c++) {
				colors[0][c] = expand4(a[c]);
				colors[1][c] = clamp255(expand4(b[c]) + d);
				colors[2][c] = expand4(b[c]);
				colors[3][c] = clamp255(expand4(b[c]) - d);
			}
		}

		void create_h(int32_t (*colors)[3], const int32_t *a, const int32_t *b, uint32_t distance) {
			int32_t d = etc_distances[distance];
			for(uint32_t c = 0; c < 3; c++) {
				colors[0][c] = clamp255(expand4(a[c]) + d);
				colors[1][c] = clamp255(expand4(a[c]) - d);
				colors[2][c] = clamp255(expand4(b[c]) + d);
				colors[3][c] = clamp255(expand4(b[c]) - d);
			}
		}

		// a sub-block palette from an expanded base; transparent blocks of the
		// punch-through formats have no modifier at entries 0 and 2
		void create_sub(int32_t (*colors)[3], const int32_t *base, uint32_t table, bool transparent) {
			for(uint32_t i = 0; i < 4; i++) {
				int32_t m = (transparent && (i & 1) == 0) ? 0 : etc_modifiers[table][i];
				for(uint32_t c = 0; c < 3; c++) colors[i][c] = clamp255(base[c] + m);
			}
		}

		// the colour of a planar pixel from expanded O, H, V
		int32_t get_planar(const int32_t *o, const int32_t *h, const int32_t *v, uint32_t c, int32_t x, int32_t y) {
			return clamp255((4 * o[c] + x * (h[c] - o[c]) + y * (v[c] - o[c]) + 2) >> 2);
		}

		/*
		 */
		uint32_t get_distance(const uint8_t *p, const int32_t *color, bool perceptual) {
			int32_t dr = p[0] - color[0], dg = p[1] - color[1], db = p[2] - color[2];
			if(perceptual) {
				dr *= 3;
				dg *= 6;
			}
			return (uint32_t)(dr * dr + dg * dg + db * db);
		}

		// error of a palette over some pixels, stopping at the block's bound
		uint32_t get_color_error(const ColorBlock &block, const int32_t (*colors)[3], const uint8_t *pixels, uint32_t num, bool perceptual) {
			uint32_t ret = 0;
			for(uint32_t i = 0; i < num && ret < block.error; i++) {
				const uint8_t *p = block.src[pixels[i]];
				if(block.alpha && p[3] < AlphaThreshold) continue;
				uint32_t best = 0xffffffffu;
				for(uint32_t j = 0; j < 4; j++) {
					if(block.alpha && j == 2) continue;
					best = Pelk::min(best, get_distance(p, colors[j], perceptual));
				}
				ret += best;
			}
			return ret;
		}

		// palette indices of some pixels into the two index planes
		void get_color_indices(uint32_t &indices, const ColorBlock &block, const int32_t (*colors)[3], const uint8_t *pixels, uint32_t num, bool perceptual) {
			for(uint32_t i = 0; i < num; i++) {
				uint32_t pixel = pixels[i];
				const uint8_t *p = block.src[pixel];
				uint32_t index = 2;
				if(!block.alpha || p[3] >= AlphaThreshold) {
					uint32_t best = 0xffffffffu;
					for(uint32_t j = 0; j < 4; j++) {
						if(block.alpha && j == 2) continue;
						uint32_t d = get_distance(p, colors[j], perceptual);
						if(d < best) {
							best = d;
							index = j;
						}
					}
				}
				uint32_t position = 4 * (pixel % BlockSize) + pixel / BlockSize;
				indices |= ((index & 1) << position) | ((index >> 1) << (position + 16));
			}
		}

		// fast reciprocal square root refined by two Newton steps
		float rsqrt(float x) {
			uint32_t i;
			memcpy(&i, &x, sizeof(i));
			i = 0x5f3759dfu - (i >> 1);
			float y;
			memcpy(&y, &i, sizeof(y));
			y = y * (1.5f - 0.5f * x * y * y);
			y = y * (1.5f - 0.5f * x * y * y);
			return y;
		}

		// calls func(trial) for the refinement trials around a quantised colour; the
		// colour itself, which the caller has scored, and the corner each step
		// shares with the one before are skipped
		template <class Func> void for_trials(const int32_t *color, const int32_t *range, int32_t radius, const Func &func) {
			for(int32_t l = -radius; l <= radius; l++) {
				for(int32_t s = (l == -radius && radius != 0) ? 0 : 1; s < 8; s++) {
					int32_t trial[3] = { color[0] + l + ((s >> 2) & 1), color[1] + l + ((s >> 1) & 1), color[2] + l + (s & 1) };
					uint32_t inside = ((uint32_t)trial[0] <= (uint32_t)range[0]) & ((uint32_t)trial[1] <= (uint32_t)range[1]) & ((uint32_t)trial[2] <= (uint32_t)range[2]);
					if(inside) func(trial);
				}
			}
		}

		// the T or H candidate of a block
		struct PaintMode {
			uint32_t error = 0xffffffffu;
			int32_t a[3] = { 0, 0, 0 };
			int32_t b[3] = { 0, 0, 0 };
			uint32_t distance = 0;
		};

		struct PlanarMode {
			uint32_t error = 0xffffffffu;
			int32_t colors[3][3] = {};			// O, H, V in 6:7:6 bits
		};

		struct SubMode {
			uint32_t error = 0xffffffffu;
			int32_t color[3] = { 0, 0, 0 };		// 4 or 5 bits
			uint32_t table = 0;
		};

		// the search of one colour block
		class ColorSearch {

			public:

				ColorSearch(ColorBlock &block, const Layout &layout, bool punch_through) : block(block), perceptual(layout.perceptual), punch_through(punch_through) {
					radius = (layout.fast) ? 0 : (layout.best) ? 2 : 1;
					sub_radius = (layout.best) ? 2 : (layout.fast) ? 0 : 1;
					reset = (layout.fast) ? 2 : 4;
					endless = layout.best;
					mean_start = !layout.fast;
					neighbours = (layout.best) ? 3 : (layout.fast) ? 0 : 1;
					paint_passes = (layout.fast) ? 4 : 16;
					// the default cuts the T and H searches short; FlagFast and FlagBest search as before
					bool shortened = (!layout.fast && !layout.best);
					distance_stop = (shortened) ? 2 : 0;
					refine_limit = (shortened) ? 12 : 0;
					paint_rows[0] = (layout.fast) ? 4 : 12;
					paint_rows[1] = (layout.fast) ? 2 : 8;
					weights[0] = (perceptual) ? 9 : 1;
					weights[1] = (perceptual) ? 36 : 1;
					weights[2] = 1;
					weight = weights[0] + weights[1] + weights[2];
					for(uint32_t k = 0; k < 2; k++) {
						for(uint32_t t = 0; t < 8; t++) {
							int32_t m = etc_modifiers[t][k];
							table_k[k][t] = (float)(m * m * weight);
							table_m[k][t] = (float)(2 * m);
						}
					}
					for(uint32_t c = 0; c < 3; c++) {
						scales[c] = (!perceptual) ? 1 : (c == 0) ? 3 : (c == 1) ? 6 : 1;
						for(uint32_t i = 0; i < BlockSize2; i++) planes[c][i] = (float)(block.src[i][c] * scales[c]);
						for(uint32_t i = 0; i < BlockSize2; i++) channels[c][i] = block.src[i][c];
					}
					for(uint32_t i = 0; i < BlockSize2; i++) weighted[i] = (float)(weights[0] * block.src[i][0] + weights[1] * block.src[i][1] + block.src[i][2]);
				}

				// the error of a palette of clamped colours over N pixels of scaled channel
				// planes, summed to the end; the distances are exact in single precision
				// (below 2^24), their sums are taken in integers
				template <uint32_t N> uint32_t errorDirect(const float (*q)[N], const int32_t (*colors)[3]) const {
					static_assert(N % 8 == 0, "whole vectors");
					float scaled[4][3];
					for(uint32_t j = 0; j < 4; j++) {
						for(uint32_t c = 0; c < 3; c++) scaled[j][c] = (float)(colors[j][c] * scales[c]);
					}
					Int8 sum = {};
					for(uint32_t i = 0; i < N; i += 8) {
						Float8 r, g, b;
						memcpy(&r, q[0] + i, sizeof(r));
						memcpy(&g, q[1] + i, sizeof(g));
						memcpy(&b, q[2] + i, sizeof(b));
						Float8 best = {};
						for(uint32_t j = 0; j < 4; j++) {
							Float8 dr = r - scaled[j][0], dg = g - scaled[j][1], db = b - scaled[j][2];
							Float8 e = dr * dr + dg * dg + db * db;
							if(j == 0) best = e;
							else lower8(best, e);
						}
						sum += __builtin_convertvector(best, Int8);
					}
					int32_t ret = 0;
					for(uint32_t i = 0; i < 8; i++) ret += sum[i];
					return (uint32_t)ret;
				}

				// Per pixel, the weighted squared distance e to a colour and the magnitude
				// s of its weighted sum of differences, four pixels a vector: the distance
				// to the colour moved by ±m along grey is at best e - 2·m·s + m²·weight
				// while no channel clamps, so a palette of grey steps is scored without
				// its colours. Every term is an integer below 2^24, exact in single
				// precision; sums are taken in integers.
				struct Parts {
					Float4 e[BlockSize2 / 4];
					Float4 s[BlockSize2 / 4];
				};

				static Float4 lower4(const Float4 &a, const Float4 &b) { return (b < a) ? b : a; }

				static uint32_t sum4(const Int4 &v) { return (uint32_t)(v[0] + v[1] + v[2] + v[3]); }

				void fillParts(Parts &parts, const int32_t *color) const {
					float x = (float)(weights[0] * color[0] + weights[1] * color[1] + weights[2] * color[2]);
					float scaled[3];
					for(uint32_t c = 0; c < 3; c++) scaled[c] = (float)(color[c] * scales[c]);
					for(uint32_t q = 0; q < BlockSize2 / 4; q++) {
						Float4 r, g, b, sum;
						memcpy(&r, planes[0] + 4 * q, sizeof(r));
						memcpy(&g, planes[1] + 4 * q, sizeof(g));
						memcpy(&b, planes[2] + 4 * q, sizeof(b));
						memcpy(&sum, weighted + 4 * q, sizeof(sum));
						r -= scaled[0];
						g -= scaled[1];
						b -= scaled[2];
						sum -= x;
						parts.e[q] = r * r + g * g + b * b;
						parts.s[q] = lower4(sum, -sum) * -1.0f;
					}
				}

				// whether a colour moved by ±d along grey stays inside every channel
				static bool isUnclamped(const int32_t *color, int32_t d) {
					int32_t low = Pelk::min(color[0], Pelk::min(color[1], color[2]));
					int32_t high = Pelk::max(color[0], Pelk::max(color[1], color[2]));
					return (low >= d && high + d <= 255);
				}

				// errors as get_color_error() gives them, or the sum of the first half
				// when that reaches bound
				uint32_t errorT(const Parts &a, const Parts &b, int32_t d, uint32_t bound) const {
					float k = (float)(d * d * weight), m = (float)(2 * d);
					Int4 ret = {};
					for(uint32_t q = 0; q < BlockSize2 / 4; q++) {
						Float4 v = lower4(k - m * b.s[q], Float4{});
						ret += __builtin_convertvector(lower4(a.e[q], b.e[q] + v), Int4);
						if(q == 1 && sum4(ret) >= bound) break;
					}
					return sum4(ret);
				}

				uint32_t errorH(const Parts &a, const Parts &b, int32_t d, uint32_t bound) const {
					float k = (float)(d * d * weight), m = (float)(2 * d);
					Int4 ret = {};
					for(uint32_t q = 0; q < BlockSize2 / 4; q++) {
						ret += __builtin_convertvector(k + lower4(a.e[q] - m * a.s[q], b.e[q] - m * b.s[q]), Int4);
						if(q == 1 && sum4(ret) >= bound) break;
					}
					return sum4(ret);
				}

				// the error of a sub-block palette of which some colours clamp over the
				// scaled planes of its 8 pixels: entries that don't clamp from the
				// distances e to the base and their weighted sums s (e - 2·m·s + m²·weight),
				// the others directly, all exact in single precision (below 2^24)
				uint32_t errorClamped(const Float8 &e, const Float8 &s, const Float8 *q, const int32_t *base, uint32_t table) const {
					Float8 best;
					for(uint32_t j = 0; j < 4; j++) {
						int32_t m = etc_modifiers[table][j];
						Float8 v;
						bool inside = true;
						for(uint32_t c = 0; c < 3; c++) inside &= is_inside(base[c] + m, 0, 255);
						if(inside) {
							v = e + s * (float)(-2 * m) + (float)(m * m * weight);
						} else {
							Float8 dr = q[0] - (float)(clamp255(base[0] + m) * scales[0]);
							Float8 dg = q[1] - (float)(clamp255(base[1] + m) * scales[1]);
							Float8 db = q[2] - (float)(clamp255(base[2] + m) * scales[2]);
							v = dr * dr + dg * dg + db * db;
						}
						if(j == 0) best = v;
						else lower8(best, v);
					}
					Int8 sum = __builtin_convertvector(best, Int8);
					int32_t ret = 0;
					for(uint32_t i = 0; i < 8; i++) ret += sum[i];
					return (uint32_t)ret;
				}

				// the error of a T or H palette of quantised colours
				uint32_t errorPaint(const int32_t *a, const int32_t *b, uint32_t distance, bool h, const Parts &pa, const Parts &pb, uint32_t bound) const {
					int32_t d = etc_distances[distance];
					int32_t ea[3], eb[3];
					for(uint32_t c = 0; c < 3; c++) ea[c] = expand4(a[c]), eb[c] = expand4(b[c]);
					if(!block.alpha && isUnclamped(eb, d) && (!h || isUnclamped(ea, d))) return (h) ? errorH(pa, pb, d, bound) : errorT(pa, pb, d, bound);
					int32_t colors[4][3];
					if(h) create_h(colors, a, b, distance);
					else create_t(colors, a, b, distance);
					if(block.alpha) return get_color_error(block, colors, block_pixels, BlockSize2, perceptual);
					return errorDirect<BlockSize2>(planes, colors);
				}

				// errorPaint() of a refinement trial: the moved colour's parts are taken when it doesn't clamp
				uint32_t errorTrial(const int32_t *a, const int32_t *b, uint32_t distance, bool h, const Parts &fixed, bool moved_a, uint32_t bound) const {
					int32_t d = etc_distances[distance];
					int32_t ea[3], eb[3];
					for(uint32_t c = 0; c < 3; c++) ea[c] = expand4(a[c]), eb[c] = expand4(b[c]);
					if(block.alpha || !isUnclamped(eb, d) || (h && !isUnclamped(ea, d))) return errorPaint(a, b, distance, h, fixed, fixed, bound);
					Parts moved;
					fillParts(moved, (moved_a) ? ea : eb);
					const Parts &pa = (moved_a) ? moved : fixed, &pb = (moved_a) ? fixed : moved;
					return (h) ? errorH(pa, pb, d, bound) : errorT(pa, pb, d, bound);
				}

				void fillPaint(Parts &parts, const int32_t *color) const {
					if(block.alpha) return;
					int32_t expanded[3];
					for(uint32_t c = 0; c < 3; c++) expanded[c] = expand4(color[c]);
					fillParts(parts, expanded);
				}

				void measure(uint32_t error) {
					if(error == 0 && !exact_bound) return;
					if(error < 0x80000000u) block.error = Pelk::min(block.error, 2 * error);
				}

				// from now on an exact mode ends the search
				void setExactBound() { exact_bound = true; }

				// T (h false) or H mode from the axis ends
				void searchPaint(PaintMode &mode, const int32_t *lo, const int32_t *hi, bool h) {
					uint32_t rows = (h) ? paint_rows[1] : paint_rows[0];
					Parts pa, pb;
					for(uint32_t row = 0; row < rows && block.error != 0; row++) {
						const uint8_t *w = (h) ? etc_h_modes[row] : etc_t_modes[row];
						int32_t a[3], b[3];
						for(uint32_t c = 0; c < 3; c++) {
							a[c] = quantize4((lo[c] * w[0] + hi[c] * w[1]) / (w[0] + w[1]));
							b[c] = quantize4((lo[c] * w[2] + hi[c] * w[3]) / (w[2] + w[3]));
						}
						fillPaint(pa, a);
						fillPaint(pb, b);
						// the error over the distances mostly falls to one low: a row ends
						// after distance_stop distances that don't improve on it
						uint32_t row_best = 0xffffffffu, worse = 0;
						for(uint32_t distance = 0; distance < 8 && block.error != 0; distance++) {
							if(h && !isPaintable(a, b, distance)) continue;
							uint32_t e = errorPaint(a, b, distance, h, pa, pb, Pelk::min(block.error, mode.error));
							store(mode, a, b, distance, e);
							if(e < row_best) row_best = e, worse = 0;
							else if(distance_stop && ++worse >= distance_stop) break;
						}
					}
					// no refinement when the start is more than refine_limit / 8 times the best
					// error so far (block.error is twice it): it seldom closes that gap
					if(refine_limit && (uint64_t)mode.error * 16 > (uint64_t)block.error * refine_limit) return;
					// refinement of A on even passes and B on odd ones
					const int32_t range[3] = { 15, 15, 15 };
					// two passes that keep the mode leave it where every later pass would
					uint32_t patience = 4, unchanged = 0;
					for(uint32_t pass = 0; pass < paint_passes && block.error != 0 && mode.error != 0xffffffffu && unchanged < 2; pass++) {
						uint32_t error = mode.error;
						int32_t current[3];
						memcpy(current, (pass & 1) ? mode.b : mode.a, sizeof(current));
						int32_t other[3];
						memcpy(other, (pass & 1) ? mode.a : mode.b, sizeof(other));
						Parts &fixed = (pass & 1) ? pa : pb;
						fillPaint(fixed, other);
						uint32_t distance = mode.distance;
						for_trials(current, range, radius, [&](const int32_t *trial) {
							if(block.error == 0) return;
							const int32_t *a = (pass & 1) ? other : trial;
							const int32_t *b = (pass & 1) ? trial : other;
							if(h && !isPaintable(a, b, distance)) return;
							store(mode, a, b, distance, errorTrial(a, b, distance, h, fixed, (pass & 1) == 0, Pelk::min(block.error, mode.error)));
						});
						unchanged = (mode.error < error) ? 0 : unchanged + 1;
						if(!next(patience, mode.error < error)) break;
					}
				}

				void searchPlanar(PlanarMode &mode) {
					if(block.alpha || block.error == 0) return;
					int32_t colors[3][3];
					for(uint32_t c = 0; c < 3; c++) {
						int32_t s0 = 0, s1 = 0, s2 = 0;
						for(int32_t y = 0; y < 4; y++) {
							for(int32_t x = 0; x < 4; x++) {
								int32_t v = block.src[y * 4 + x][c];
								s0 += x * v;
								s1 += y * v;
								s2 += (4 - x - y) * v;
							}
						}
						float f0 = (float)s0, f1 = (float)s1, f2 = (float)s2;
						float o = ((f0 + f1) * -0.0125f + f2 * 0.2875f) * 0.25f + 0.5f;
						float h = (f0 * 0.4875f + f1 * -0.3125f + f2 * -0.0125f) * 0.25f + 0.5f;
						float v = (f0 * -0.3125f + f1 * 0.4875f + f2 * -0.0125f) * 0.25f + 0.5f;
						int32_t values[3] = { clamp255((int32_t)o), clamp255((int32_t)h), clamp255((int32_t)v) };
						for(uint32_t k = 0; k < 3; k++) colors[k][c] = (c == 1) ? quantize7(values[k]) : quantize6(values[k]);
					}
					// the channels of a planar block are independent: each pass moves one of
					// O, H, V to the best value of each channel from one step below to two above
					const int32_t range[3] = { 63, 127, 63 };
					uint32_t errors[3];
					for(uint32_t c = 0; c < 3; c++) errors[c] = getPlanarError(colors, c);
					uint32_t error = errors[0] + errors[1] + errors[2];
					measure(error);
					uint32_t patience = 4, unchanged = 0;
					for(uint32_t pass = 0; pass < 9 && block.error != 0 && unchanged < 3; pass++) {
						uint32_t k = pass % 3;
						bool improved = false;
						for(uint32_t c = 0; c < 3; c++) {
							int32_t current = colors[k][c], best = current;
							for(int32_t value = Pelk::max(current - 1, 0); value <= Pelk::min(current + 2, range[c]); value++) {
								if(value == current) continue;
								colors[k][c] = value;
								uint32_t e = getPlanarError(colors, c);
								if(e >= errors[c]) continue;
								errors[c] = e;
								best = value;
							}
							colors[k][c] = best;
							improved |= (best != current);
						}
						error = errors[0] + errors[1] + errors[2];
						measure(error);
						unchanged = (improved) ? 0 : unchanged + 1;
						if(!next(patience, improved)) break;
					}
					mode.error = error;
					memcpy(mode.colors, colors, sizeof(mode.colors));
				}

				// the weighted error of one channel of a planar block of quantised O, H, V
				uint32_t getPlanarError(const int32_t (*colors)[3], uint32_t c) const {
					auto expand = (c == 1) ? expand7 : expand6;
					int32_t o = expand(colors[0][c]), h = expand(colors[1][c]) - o, v = expand(colors[2][c]) - o;
					// a row of four pixels a vector
					Int4 row = { 4 * o + 2, 4 * o + 2 + h, 4 * o + 2 + 2 * h, 4 * o + 2 + 3 * h };
					Int4 ret = {};
					for(uint32_t y = 0; y < 4; y++, row += v) {
						Int4 value = row >> 2;
						value = (value < 0) ? 0 : value;
						value = (value > 255) ? 255 : value;
						Int4 d;
						memcpy(&d, channels[c] + 4 * y, sizeof(d));
						d -= value;
						ret += d * d;
					}
					return sum4(ret) * (uint32_t)weights[c];
				}

				// Sums of one opaque sub-block that score a base colour b with every table
				// at once. The error of b and table t is |p - b|² over the pixels, taken
				// from the channel sums, plus g_t(X) = Σ min(k0 - 2·m0·|y - X|, k1 - 2·m1·|y - X|)
				// with y = w·p, X = w·b and k = m²·weight, while no entry clamps: g depends
				// on X alone, so it is kept per X for all tables, shared by the
				// individual and differential searches of the sub-block.
				static constexpr uint32_t CacheSize = 64;
				struct SubSums {
					bool ready = false;
					int32_t y[8];
					int32_t sums[3];
					int32_t squares;
					int64_t sy, syy;
					Float8 planes[3];
					Float8 yv;
					int32_t keys[CacheSize];
					Int8 g[CacheSize];
				};

				SubSums &getSums(SubBlock sub) {
					SubSums &ret = sub_sums[sub];
					if(ret.ready) return ret;
					ret.ready = true;
					ret.squares = 0;
					ret.sy = ret.syy = 0;
					for(uint32_t c = 0; c < 3; c++) ret.sums[c] = 0;
					for(uint32_t i = 0; i < 8; i++) {
						const uint8_t *p = block.src[sub_pixels[sub][i]];
						int32_t y = 0;
						for(uint32_t c = 0; c < 3; c++) {
							ret.sums[c] += p[c];
							ret.squares += weights[c] * p[c] * p[c];
							ret.planes[c][i] = planes[c][sub_pixels[sub][i]];
							y += weights[c] * p[c];
						}
						ret.y[i] = y;
						ret.yv[i] = (float)y;
						ret.sy += y;
						ret.syy += (int64_t)y * y;
					}
					for(uint32_t i = 0; i < CacheSize; i++) ret.keys[i] = -1;
					return ret;
				}

				// g_t(X) of every table; the terms are exact in single precision (below 2^24), the sums integers
				const Int8 &getTables(SubSums &sums, int32_t x) const {
					uint32_t slot = (uint32_t)x & (CacheSize - 1);
					Int8 &ret = sums.g[slot];
					if(sums.keys[slot] == x) return ret;
					sums.keys[slot] = x;
					// in 4-lane halves, which every target has: |y - X| of the 8 pixels,
					// each spread over the tables' lanes by a shuffle (wider vectors and
					// scalars are spread through memory)
					Float4 k0[2], m0[2], k1[2], m1[2];
					Int4 d[2];
					for(uint32_t h = 0; h < 2; h++) {
						memcpy(&k0[h], (const float*)&table_k[0] + 4 * h, sizeof(Float4));
						memcpy(&m0[h], (const float*)&table_m[0] + 4 * h, sizeof(Float4));
						memcpy(&k1[h], (const float*)&table_k[1] + 4 * h, sizeof(Float4));
						memcpy(&m1[h], (const float*)&table_m[1] + 4 * h, sizeof(Float4));
						memcpy(&d[h], sums.y + 4 * h, sizeof(Int4));
						d[h] -= x;
						d[h] = (d[h] < 0) ? -d[h] : d[h];
					}
					Float4 distances[2] = { __builtin_convertvector(d[0], Float4), __builtin_convertvector(d[1], Float4) };
					Int4 acc[2] = {};
					auto add = [&](const Float4 &a) {
						for(uint32_t h = 0; h < 2; h++) {
							Float4 v0 = k0[h] - m0[h] * a;
							Float4 v1 = k1[h] - m1[h] * a;
							v0 = (v1 < v0) ? v1 : v0;
							acc[h] += __builtin_convertvector(v0, Int4);
						}
					};
					[&]<uint32_t... I>(std::integer_sequence<uint32_t, I...>) {
						(add(__builtin_shufflevector(distances[I / 4], distances[I / 4], I % 4, I % 4, I % 4, I % 4)), ...);
					}(std::make_integer_sequence<uint32_t, 8>());
					memcpy(&ret, &acc[0], sizeof(Int4));
					memcpy((int32_t*)&ret + 4, &acc[1], sizeof(Int4));
					return ret;
				}

				// the best table and base of one sub-block in 4 (individual) or 5 bits
				void searchSub(SubMode &mode, SubBlock sub, const int32_t *base, bool individual, bool refine) {
					int32_t colors[4][3];
					SubSums *sums = (block.alpha) ? nullptr : &getSums(sub);
					auto store = [&](uint32_t e, const int32_t *color, uint32_t table) {
						if(e >= mode.error) return;
						mode.error = e;
						memcpy(mode.color, color, sizeof(mode.color));
						mode.table = table;
					};
					// every table of a colour that doesn't clamp, the clamping ones of first..last,
					// in the tables' order; bound passes a colour that no unclamped table brings below it
					auto score = [&](const int32_t *color, uint32_t first, uint32_t last, uint32_t bound) {
						int32_t expanded[3];
						for(uint32_t c = 0; c < 3; c++) expanded[c] = (individual) ? expand4(color[c]) : expand5(color[c]);
						if(block.alpha) {
							for(uint32_t table = first; table <= last; table++) {
								create_sub(colors, expanded, table, punch_through);
								store(get_color_error(block, colors, sub_pixels[sub], 8, perceptual), color, table);
							}
							return;
						}
						// the tables up to open don't clamp (the modifiers grow with the table)
						int32_t low = Pelk::min(expanded[0], Pelk::min(expanded[1], expanded[2]));
						int32_t high = Pelk::max(expanded[0], Pelk::max(expanded[1], expanded[2]));
						int32_t room = Pelk::min(low, 255 - high);
						uint32_t open = 0;
						while(open < 8 && etc_modifiers[open][1] <= room) open++;
						int32_t x = 0, error = sums->squares;
						for(uint32_t c = 0; c < 3; c++) {
							x += weights[c] * expanded[c];
							error += weights[c] * expanded[c] * (8 * expanded[c] - 2 * sums->sums[c]);
						}
						const Int8 *g = nullptr;
						if(open) {
							// g_t(X) >= -Σ(y - X)²/weight for every table
							int64_t spread = sums->syy - 2 * (int64_t)x * sums->sy + 8 * (int64_t)x * x;
							if((int64_t)error * weight - spread < (int64_t)bound * weight) {
								g = &getTables(*sums, x);
								for(uint32_t table = 0; table < open; table++) store((uint32_t)(error + (*g)[table]), color, table);
							}
						}
						if(Pelk::max(first, open) > last) return;
						if(bound != 0xffffffffu) {
							int64_t spread = sums->syy - 2 * (int64_t)x * sums->sy + 8 * (int64_t)x * x;
							if((int64_t)error * weight - spread >= (int64_t)Pelk::min(bound, mode.error) * weight * ClampedSlack) return;
						}
						// the clamping tables from the distances to the colour (e) and their weighted sums (s)
						Float8 e = {}, s = sums->yv - (float)x;
						for(uint32_t c = 0; c < 3; c++) {
							Float8 d = sums->planes[c] - (float)(expanded[c] * scales[c]);
							e += d * d;
						}
						for(uint32_t table = Pelk::max(first, open); table <= last; table++) store(errorClamped(e, s, sums->planes, expanded, table), color, table);
					};
					int32_t color[3];
					for(uint32_t c = 0; c < 3; c++) color[c] = (individual) ? quantize4(base[c]) : quantize5(base[c]);
					score(color, 0, 7, 0xffffffffu);
					// the sub-block's mean, where the bounds' midpoint is pulled aside by a few pixels
					if(mean_start && sums) {
						int32_t mean[3];
						for(uint32_t c = 0; c < 3; c++) mean[c] = (individual) ? quantize4((sums->sums[c] + 4) / 8) : quantize5((sums->sums[c] + 4) / 8);
						if(mean[0] != color[0] || mean[1] != color[1] || mean[2] != color[2]) score(mean, 0, 7, 0xffffffffu);
					}
					if(!refine) return;
					const int32_t range4[3] = { 15, 15, 15 }, range5[3] = { 31, 31, 31 };
					uint32_t best = mode.table;
					int32_t center[3];
					memcpy(center, mode.color, sizeof(center));
					for_trials(center, (individual) ? range4 : range5, sub_radius, [&](const int32_t *trial) {
						score(trial, (best > neighbours) ? best - neighbours : 0, Pelk::min(best + neighbours, 7u), Pelk::min(mode.error, block.error));
					});
				}

				// the palette of every pixel of a chosen mode and the index word
				template <class Palette> uint32_t getIndices(const Palette &palette) const {
					uint32_t ret = 0;
					int32_t colors[4][3];
					palette(colors);
					get_color_indices(ret, block, colors, block_pixels, BlockSize2, perceptual);
					return ret;
				}

				uint32_t getSubIndices(const SubMode *modes, const SubBlock *subs, bool individual) const {
					uint32_t ret = 0;
					int32_t colors[4][3];
					for(uint32_t i = 0; i < 2; i++) {
						int32_t expanded[3];
						for(uint32_t c = 0; c < 3; c++) expanded[c] = (individual) ? expand4(modes[i].color[c]) : expand5(modes[i].color[c]);
						create_sub(colors, expanded, modes[i].table, punch_through && block.alpha);
						get_color_indices(ret, block, colors, sub_pixels[subs[i]], 8, perceptual);
					}
					return ret;
				}

				// the error of a sub-block pair, measured as a block error
				uint32_t measurePair(uint32_t a, uint32_t b) {
					if(a == 0xffffffffu || b == 0xffffffffu) return 0xffffffffu;
					uint32_t ret = a + b;
					measure(ret);
					return ret;
				}

				// an H palette whose distance the colour order can carry
				static bool isPaintable(const int32_t *a, const int32_t *b, uint32_t distance) {
					return (pack12(a) != pack12(b) || (distance & 1));
				}

				static int32_t pack12(const int32_t *c) { return (c[0] << 8) | (c[1] << 4) | c[2]; }

			private:

				bool next(uint32_t &patience, bool improved) const {
					if(improved) patience = reset;
					else if(endless) return true;
					else if(patience == 0) return false;
					else patience--;
					return true;
				}

				void store(PaintMode &mode, const int32_t *a, const int32_t *b, uint32_t distance, uint32_t e) {
					measure(e);
					if(e >= mode.error) return;
					mode.error = e;
					memcpy(mode.a, a, sizeof(mode.a));
					memcpy(mode.b, b, sizeof(mode.b));
					mode.distance = distance;
				}

				ColorBlock &block;
				bool perceptual;
				bool punch_through;
				int32_t radius = 1;					// of the T and H refinements
				int32_t sub_radius = 2;				// of the sub-block refinements
				static constexpr int32_t ClampedSlack = 4;	// clamping tables tried below this many times the bound
				uint32_t reset = 4;
				bool endless = false;
				bool mean_start = true;				// sub-blocks searched from their mean as well
				int32_t weights[3] = { 1, 1, 1 };
				int32_t weight = 3;
				bool exact_bound = false;
				uint32_t paint_rows[2] = { 12, 8 };	// weightings of the axis ends tried for T and H
				uint32_t neighbours = 1;			// tables beside the best one refined
				uint32_t paint_passes = 16;			// refinements of T and H
				uint32_t distance_stop = 0;			// distances without gain that end a start row, 0 none
				uint32_t refine_limit = 0;			// in eighths of the best error, 0 always refine
				int32_t scales[3] = { 1, 1, 1 };		// square roots of the weights
				float planes[3][BlockSize2];		// the pixels' channels times the scales
				float weighted[BlockSize2];			// the pixels' weighted channel sums
				int32_t channels[3][BlockSize2];
				Float8 table_k[2];					// m²·weight of the two modifiers of each table
				Float8 table_m[2];					// 2·m
				SubSums sub_sums[NumBlocks];
		};

		/*
		 */
		uint64_t read_u64(const uint8_t *s) {
			uint64_t ret = 0;
			for(uint32_t i = 0; i < 8; i++) ret = (ret << 8) | s[i];
			return ret;
		}

		void write_u64(uint8_t *d, uint64_t v) {
			for(uint32_t i = 0; i < 8; i++) d[i] = (uint8_t)(v >> (56 - 8 * i));
		}

		uint32_t bits(uint64_t v, uint32_t high, uint32_t count) { return (uint32_t)(v >> (high + 1 - count)) & ((1u << count) - 1); }

		Mode get_mode(uint64_t v, bool punch_through) {
			if(!punch_through && (v & ((uint64_t)DiffBit << 32)) == 0) return ImageCoderETC2::ModeI;
			if(!is_inside((int32_t)bits(v, 63, 5) + sign3(bits(v, 58, 3)), 0, 31)) return ImageCoderETC2::ModeT;
			if(!is_inside((int32_t)bits(v, 55, 5) + sign3(bits(v, 50, 3)), 0, 31)) return ImageCoderETC2::ModeH;
			if(!is_inside((int32_t)bits(v, 47, 5) + sign3(bits(v, 42, 3)), 0, 31)) return ImageCoderETC2::ModeP;
			return ImageCoderETC2::ModeD;
		}

		// sets the free bits of a T, H or planar block so that the decoder finds the mode
		uint64_t set_free_bits(uint64_t v, const uint32_t *free, uint32_t num, Mode mode, bool punch_through) {
			for(uint32_t pattern = 0; pattern < (1u << num); pattern++) {
				uint64_t trial = v;
				for(uint32_t i = 0; i < num; i++) trial |= (uint64_t)((pattern >> (num - 1 - i)) & 1) << free[i];
				if(get_mode(trial, punch_through) == mode) return trial;
			}
			PELK_ASSERT(0, "ImageCoderETC2::encode(): can't set mode");
			return v;
		}

		// one colour block: src points to the first pixel
		void encode_color(uint8_t *dest, const uint8_t *src, uint32_t width, uint32_t height, size_t stride, uint32_t components, bool punch_through, const Layout &layout) {
			ColorBlock block;
			auto load = [&](uint8_t *d, const uint8_t *s) {
				d[0] = s[0];
				d[1] = (components > 1) ? s[1] : 0;
				d[2] = (components > 2) ? s[2] : 0;
				d[3] = (punch_through && components > 3) ? s[3] : 255;
			};
			for(uint32_t i = 0; i < BlockSize2; i++) load(block.src[i], src);
			for(uint32_t y = 0; y < height; y++) {
				for(uint32_t x = 0; x < width; x++) {
					uint8_t *d = block.src[y * BlockSize + x];
					load(d, src + stride * y + (size_t)components * x);
					if(punch_through && d[3] < AlphaThreshold) block.alpha = true;
				}
			}
			auto is_opaque = [&](uint32_t i) { return (!block.alpha || block.src[i][3] >= AlphaThreshold); };

			// bounds of the block and its sub-blocks, mean, covariance, principal axis
			int32_t sub_min[NumBlocks][3], sub_max[NumBlocks][3];
			int32_t max[3] = { 0, 0, 0 };
			for(uint32_t s = 0; s < NumBlocks; s++) {
				for(uint32_t c = 0; c < 3; c++) {
					sub_min[s][c] = 255;
					sub_max[s][c] = 0;
				}
				for(uint32_t i = 0; i < 8; i++) {
					uint32_t pixel = sub_pixels[s][i];
					if(!is_opaque(pixel)) continue;
					for(uint32_t c = 0; c < 3; c++) {
						sub_min[s][c] = Pelk::min(sub_min[s][c], (int32_t)block.src[pixel][c]);
						sub_max[s][c] = Pelk::max(sub_max[s][c], (int32_t)block.src[pixel][c]);
					}
				}
			}
			uint32_t num = 0;
			float mean[3] = { 0.0f, 0.0f, 0.0f };
			for(uint32_t i = 0; i < BlockSize2; i++) {
				if(!is_opaque(i)) continue;
				num++;
				for(uint32_t c = 0; c < 3; c++) {
					max[c] = Pelk::max(max[c], (int32_t)block.src[i][c]);
					mean[c] += (float)block.src[i][c] / 255.0f;
				}
			}
			int32_t lo[3] = { 0, 0, 0 }, hi[3] = { 0, 0, 0 };
			if(num) {
				float scale = 1.0f / (float)num;
				for(uint32_t c = 0; c < 3; c++) mean[c] *= scale;
				float covariance[6] = { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
				for(uint32_t i = 0; i < BlockSize2; i++) {
					if(!is_opaque(i)) continue;
					const uint8_t *p = block.src[i];
					float r = (float)p[0] / 255.0f - mean[0], g = (float)p[1] / 255.0f - mean[1], b = (float)p[2] / 255.0f - mean[2];
					covariance[0] += r * r;
					covariance[1] += r * g;
					covariance[2] += r * b;
					covariance[3] += g * g;
					covariance[4] += g * b;
					covariance[5] += b * b;
				}
				float axis[3];
				for(uint32_t c = 0; c < 3; c++) axis[c] = (float)max[c] / 255.0f;
				for(uint32_t i = 0; i < 16; i++) {
					float x = covariance[0] * axis[0] + covariance[1] * axis[1] + covariance[2] * axis[2];
					float y = covariance[1] * axis[0] + covariance[3] * axis[1] + covariance[4] * axis[2];
					float z = covariance[2] * axis[0] + covariance[4] * axis[1] + covariance[5] * axis[2];
					float length = rsqrt(x * x + y * y + z * z + 1e-32f);
					axis[0] = x * length;
					axis[1] = y * length;
					axis[2] = z * length;
				}
				float center[3] = { mean[0] * 255.0f, mean[1] * 255.0f, mean[2] * 255.0f };
				float low = 0.0f, high = 0.0f;
				bool first = true;
				for(uint32_t i = 0; i < BlockSize2; i++) {
					if(!is_opaque(i)) continue;
					const uint8_t *p = block.src[i];
					float t = ((float)p[0] - center[0]) * axis[0] + ((float)p[1] - center[1]) * axis[1] + ((float)p[2] - center[2]) * axis[2];
					if(first || t < low) low = t;
					if(first || t > high) high = t;
					first = false;
				}
				for(uint32_t c = 0; c < 3; c++) {
					lo[c] = clamp255((int32_t)(center[c] + axis[c] * low));
					hi[c] = clamp255((int32_t)(center[c] + axis[c] * high));
				}
			}

			// the modes, each keeping its best error
			ColorSearch search(block, layout, punch_through);
			PaintMode t, h;
			PlanarMode planar;
			SubMode individual[NumBlocks], differential[NumBlocks];
			const SubBlock flips[2][2] = { { Block2x4L, Block2x4R }, { Block4x2T, Block4x2B } };
			uint32_t individual_error[2], differential_error[2];
			// planar and the sub-block modes first: their errors bound the T and H
			// searches; an exact one does not end them, T and H win its ties
			search.searchPlanar(planar);
			int32_t bases[NumBlocks][3];
			for(uint32_t s = 0; s < NumBlocks; s++) {
				for(uint32_t c = 0; c < 3; c++) bases[s][c] = (sub_min[s][c] + sub_max[s][c]) / 2;
				search.searchSub(differential[s], (SubBlock)s, bases[s], false, true);
			}
			for(uint32_t f = 0; f < 2; f++) {
				const SubMode *d = differential;
				differential_error[f] = 0xffffffffu;
				bool fits = true;
				for(uint32_t c = 0; c < 3; c++) fits &= is_inside(d[flips[f][1]].color[c] - d[flips[f][0]].color[c], -4, 3);
				if(fits) differential_error[f] = search.measurePair(d[flips[f][0]].error, d[flips[f][1]].error);
				// individual mode only when the differential bases are too far apart, but under FlagBest
				if(!punch_through && (layout.best || !fits)) {
					for(uint32_t k = 0; k < 2; k++) search.searchSub(individual[flips[f][k]], flips[f][k], bases[flips[f][k]], true, true);
				}
				individual_error[f] = search.measurePair(individual[flips[f][0]].error, individual[flips[f][1]].error);
			}
			search.setExactBound();
			search.searchPaint(t, lo, hi, false);
			if(block.error != 0) search.searchPaint(h, lo, hi, true);

			// the smallest error; ties go to T, H, individual, differential, planar
			Mode mode = ImageCoderETC2::ModeT;
			uint32_t error = t.error, flip = 0;
			if(h.error < error) mode = ImageCoderETC2::ModeH, error = h.error;
			for(uint32_t f = 0; f < 2; f++) {
				if(!punch_through && individual_error[f] < error) mode = ImageCoderETC2::ModeI, error = individual_error[f], flip = f;
			}
			for(uint32_t f = 0; f < 2; f++) {
				if(differential_error[f] < error) mode = ImageCoderETC2::ModeD, error = differential_error[f], flip = f;
			}
			if(planar.error < error) mode = ImageCoderETC2::ModeP, error = planar.error;

			// packing
			uint64_t v = 0;
			uint64_t opaque = (!punch_through || !block.alpha) ? (uint64_t)DiffBit << 32 : 0;
			if(mode == ImageCoderETC2::ModeT) {
				const int32_t *a = t.a, *b = t.b;
				v |= (uint64_t)(a[0] >> 2) << 59 | (uint64_t)(a[0] & 3) << 56 | (uint64_t)a[1] << 52 | (uint64_t)a[2] << 48;
				v |= (uint64_t)b[0] << 44 | (uint64_t)b[1] << 40 | (uint64_t)b[2] << 36;
				v |= (uint64_t)(t.distance >> 1) << 34 | (uint64_t)(t.distance & 1) << 32 | opaque;
				v |= search.getIndices([&](int32_t (*colors)[3]) { create_t(colors, a, b, t.distance); });
				const uint32_t free[] = { 63, 62, 61, 58 };
				v = set_free_bits(v, free, 4, ImageCoderETC2::ModeT, punch_through);
			} else if(mode == ImageCoderETC2::ModeH) {
				// the lowest distance bit is 1 when the first colour is not below the second
				const int32_t *a = h.a, *b = h.b;
				if((uint32_t)(ColorSearch::pack12(a) >= ColorSearch::pack12(b)) != (h.distance & 1)) Pelk::swap(a, b);
				v |= (uint64_t)a[0] << 59 | (uint64_t)(a[1] >> 1) << 56 | (uint64_t)(a[1] & 1) << 52;
				v |= (uint64_t)(a[2] >> 3) << 51 | (uint64_t)(a[2] & 7) << 47;
				v |= (uint64_t)b[0] << 43 | (uint64_t)b[1] << 39 | (uint64_t)b[2] << 35;
				v |= (uint64_t)((h.distance >> 2) & 1) << 34 | (uint64_t)((h.distance >> 1) & 1) << 32 | opaque;
				v |= search.getIndices([&](int32_t (*colors)[3]) { create_h(colors, a, b, h.distance); });
				const uint32_t free[] = { 63, 55, 54, 53, 50 };
				v = set_free_bits(v, free, 5, ImageCoderETC2::ModeH, punch_through);
			} else if(mode == ImageCoderETC2::ModeP) {
				const int32_t (*c)[3] = planar.colors;
				v |= (uint64_t)c[0][0] << 57 | (uint64_t)(c[0][1] >> 6) << 56 | (uint64_t)(c[0][1] & 63) << 49;
				v |= (uint64_t)(c[0][2] >> 5) << 48 | (uint64_t)((c[0][2] >> 3) & 3) << 43 | (uint64_t)(c[0][2] & 7) << 39;
				v |= (uint64_t)(c[1][0] >> 1) << 34 | (uint64_t)(c[1][0] & 1) << 32 | opaque;
				v |= (uint64_t)c[1][1] << 25 | (uint64_t)c[1][2] << 19;
				v |= (uint64_t)c[2][0] << 13 | (uint64_t)c[2][1] << 6 | (uint64_t)c[2][2];
				const uint32_t free[] = { 63, 55, 47, 46, 45, 42 };
				v = set_free_bits(v, free, 6, ImageCoderETC2::ModeP, punch_through);
			} else {
				bool is_individual = (mode == ImageCoderETC2::ModeI);
				const SubMode *modes = (is_individual) ? individual : differential;
				const SubMode *first = &modes[flips[flip][0]], *second = &modes[flips[flip][1]];
				for(uint32_t c = 0; c < 3; c++) {
					uint32_t high = (uint32_t)first->color[c], low = (uint32_t)second->color[c];
					uint32_t value = (is_individual) ? (high << 4 | low) : (high << 3 | ((low - high) & 7));
					v |= (uint64_t)value << (56 - 8 * c);
				}
				v |= (uint64_t)first->table << 37 | (uint64_t)second->table << 34 | (uint64_t)flip << 32;
				if(!is_individual) v |= opaque;
				const SubMode pair[2] = { *first, *second };
				v |= search.getSubIndices(pair, flips[flip], is_individual);
			}
			write_u64(dest, v);
		}

		void decode_color(uint8_t *dest, const uint8_t *src, uint32_t width, uint32_t height, size_t stride, uint32_t components, bool punch_through) {
			uint64_t v = read_u64(src);
			Mode mode = get_mode(v, punch_through);
			bool transparent = (punch_through && (v & ((uint64_t)DiffBit << 32)) == 0 && mode != ImageCoderETC2::ModeP);
			uint32_t indices = (uint32_t)v;
			int32_t o[3], h[3], p[3];
			int32_t palettes[2][4][3];
			if(mode == ImageCoderETC2::ModeP) {
				o[0] = expand6(bits(v, 62, 6));
				o[1] = expand7(bits(v, 56, 1) << 6 | bits(v, 54, 6));
				o[2] = expand6(bits(v, 48, 1) << 5 | bits(v, 44, 2) << 3 | bits(v, 41, 3));
				h[0] = expand6(bits(v, 38, 5) << 1 | bits(v, 32, 1));
				h[1] = expand7(bits(v, 31, 7));
				h[2] = expand6(bits(v, 24, 6));
				p[0] = expand6(bits(v, 18, 6));
				p[1] = expand7(bits(v, 12, 7));
				p[2] = expand6(bits(v, 5, 6));
			} else if(mode == ImageCoderETC2::ModeT) {
				int32_t a[3] = { (int32_t)(bits(v, 60, 2) << 2 | bits(v, 57, 2)), (int32_t)bits(v, 55, 4), (int32_t)bits(v, 51, 4) };
				int32_t b[3] = { (int32_t)bits(v, 47, 4), (int32_t)bits(v, 43, 4), (int32_t)bits(v, 39, 4) };
				create_t(palettes[0], a, b, bits(v, 35, 2) << 1 | bits(v, 32, 1));
			} else if(mode == ImageCoderETC2::ModeH) {
				int32_t a[3] = { (int32_t)bits(v, 62, 4), (int32_t)(bits(v, 58, 3) << 1 | bits(v, 52, 1)), (int32_t)(bits(v, 51, 1) << 3 | bits(v, 49, 3)) };
				int32_t b[3] = { (int32_t)bits(v, 46, 4), (int32_t)bits(v, 42, 4), (int32_t)bits(v, 38, 4) };
				uint32_t distance = bits(v, 34, 1) << 2 | bits(v, 32, 1) << 1 | (uint32_t)(ColorSearch::pack12(a) >= ColorSearch::pack12(b));
				create_h(palettes[0], a, b, distance);
			} else {
				int32_t bases[2][3];
				for(uint32_t c = 0; c < 3; c++) {
					uint32_t byte = bits(v, 63 - 8 * c, 8);
					if(mode == ImageCoderETC2::ModeI) {
						bases[0][c] = expand4((int32_t)(byte >> 4));
						bases[1][c] = expand4((int32_t)(byte & 15));
					} else {
						bases[0][c] = expand5((int32_t)(byte >> 3));
						bases[1][c] = expand5((int32_t)(byte >> 3) + sign3(byte & 7));
					}
				}
				create_sub(palettes[0], bases[0], bits(v, 39, 3), transparent);
				create_sub(palettes[1], bases[1], bits(v, 36, 3), transparent);
			}
			bool flip = (v >> 32) & FlipBit;
			bool write_alpha = (punch_through && components == 4);
			for(uint32_t y = 0; y < height; y++) {
				for(uint32_t x = 0; x < width; x++) {
					uint32_t position = 4 * x + y;
					uint32_t index = ((indices >> position) & 1) | (((indices >> (position + 16)) & 1) << 1);
					uint8_t *d = dest + stride * y + (size_t)components * x;
					int32_t color[3];
					if(mode == ImageCoderETC2::ModeP) {
						for(uint32_t c = 0; c < 3; c++) color[c] = get_planar(o, h, p, c, (int32_t)x, (int32_t)y);
					} else {
						bool second = (mode == ImageCoderETC2::ModeI || mode == ImageCoderETC2::ModeD) && ((flip) ? y >= 2 : x >= 2);
						memcpy(color, palettes[second][index], sizeof(color));
					}
					bool clear = (transparent && index == 2);
					for(uint32_t c = 0; c < 3; c++) d[c] = (clear) ? 0 : (uint8_t)color[c];
					if(write_alpha) d[3] = (clear) ? 0 : 255;
				}
			}
		}

		/*
		 */
		// one block between the pixels at pixels and the block at block
		void decode_block(uint8_t *pixels, const uint8_t *block, uint32_t width, uint32_t height, size_t stride, const Layout &layout) {
			uint32_t components = layout.components;
			if(layout.job & HasR8) decode_alpha(pixels, block, width, height, stride, components, layout.is_signed), block += 8;
			if(layout.job & HasG8) decode_alpha(pixels + 1, block, width, height, stride, components, layout.is_signed), block += 8;
			if(layout.job & HasA8) {
				if(components == 4) decode_alpha(pixels + 3, block, width, height, stride, components, false);
				block += 8;
			}
			if(layout.job & HasRGB8) decode_color(pixels, block, width, height, stride, components, (layout.job & HasA1) != 0);
		}

		void encode_block(uint8_t *block, const uint8_t *pixels, uint32_t width, uint32_t height, size_t stride, const Layout &layout) {
			uint32_t components = layout.components;
			if(layout.job & HasR8) encode_alpha(block, pixels, width, height, stride, components, layout.is_signed, layout), block += 8;
			if(layout.job & HasG8) encode_alpha(block, pixels + 1, width, height, stride, components, layout.is_signed, layout), block += 8;
			if(layout.job & HasA8) encode_alpha(block, pixels + 3, width, height, stride, components, false, layout), block += 8;
			if(layout.job & HasRGB8) encode_color(block, pixels, width, height, stride, components, (layout.job & HasA1) != 0, layout);
		}

		/*
		 */
		// the pixel format and job of a block format, FormatUnknown when it isn't one of ours
		Format get_decode_target(Format src, Format requested, uint32_t &job) {
			bool srgb = isSRGBFormat(src);
			Format rgb = (srgb) ? FormatRGBu8ns : FormatRGBu8n;
			Format rgba = (srgb) ? FormatRGBAu8ns : FormatRGBAu8n;
			switch(src) {
				case FormatEACRi8n: job = HasR8; return FormatRi8n;
				case FormatEACRu8n: job = HasR8; return FormatRu8n;
				case FormatEACRGi8n: job = HasRG8; return FormatRGi8n;
				case FormatEACRGu8n: job = HasRG8; return FormatRGu8n;
				case FormatETC2RGBu8n: case FormatETC2RGBu8ns: job = HasRGB8; return rgb;
				case FormatETC2RGBAu8n: job = HasRGBA8; return (requested == FormatRGBu8n) ? rgb : rgba;
				case FormatETC2RGBu8Au1n: job = HasRGB8A1; return (requested == FormatRGBu8n) ? rgb : rgba;
				case FormatETC2RGBAu8ns: job = HasRGBA8; return rgba;
				case FormatETC2RGBu8Au1ns: job = HasRGB8A1; return rgba;
				default: return FormatUnknown;
			}
		}

		// the block format and job of a pixel format
		Format get_encode_target(Format src, Format requested, uint32_t &job) {
			switch(src) {
				case FormatRi8n: job = HasR8; return FormatEACRi8n;
				case FormatRu8n: job = HasR8; return FormatEACRu8n;
				case FormatRGi8n: job = HasRG8; return FormatEACRGi8n;
				case FormatRGu8n: job = HasRG8; return FormatEACRGu8n;
				case FormatRGBu8n: job = HasRGB8; return FormatETC2RGBu8n;
				case FormatRGBu8ns: job = HasRGB8; return FormatETC2RGBu8ns;
				case FormatRGBAu8n: case FormatRGBAu8ns: break;
				default: return FormatUnknown;
			}
			bool srgb = (src == FormatRGBAu8ns);
			if(requested == ((srgb) ? FormatETC2RGBu8ns : FormatETC2RGBu8n)) job = HasRGB8;
			else if(requested == ((srgb) ? FormatETC2RGBu8Au1ns : FormatETC2RGBu8Au1n)) job = HasRGB8A1;
			else {
				job = HasRGBA8;
				return (srgb) ? FormatETC2RGBAu8ns : FormatETC2RGBAu8n;
			}
			return requested;
		}

		using ImageBlockRows::create_result;
		using ImageBlockRows::for_block_rows;

		uint32_t get_block_bytes(uint32_t job) {
			uint32_t ret = 0;
			for(uint32_t bit : { HasR8, HasG8, HasA8, HasRGB8 }) ret += (job & bit) ? 8 : 0;
			return ret;
		}

	} // namespace

	/*
	 */
	ImageCoderETC2::ImageCoderETC2() : ImageCoder(FlagDecodeEncode, {
		FormatEACRi8n, FormatEACRu8n, FormatEACRGi8n, FormatEACRGu8n,
		FormatETC2RGBu8n, FormatETC2RGBu8ns, FormatETC2RGBAu8n, FormatETC2RGBAu8ns,
		FormatETC2RGBu8Au1n, FormatETC2RGBu8Au1ns,
	}) {

	}

	ImageCoderETC2::~ImageCoderETC2() {

	}

	/*
	 */
	Image ImageCoderETC2::decode(Format format, const Image &src, Image::Flags, Async *) {
		PELK_ASSERT(src.isAllocated(), "ImageCoderETC2::decode(): image is not allocated");
		Image ret;
		Layout layout;
		Format target = get_decode_target(src.getFormat(), format, layout.job);
		if(target == FormatUnknown) {
			Log::printf(Log::Error, "ImageCoderETC2::decode(): can't decode %s\n", src.getDescription().get());
			return ret;
		}
		if(format != FormatUnknown && format != target) Log::printf(Log::Warning, "ImageCoderETC2::decode(): decode to %s instead of %s\n", getFormatName(target), (isValidFormat(format)) ? getFormatName(format) : "Unknown");
		if(!create_result(ret, target, src)) return Image();
		layout.is_signed = isSignedFormat(target);
		layout.components = getFormatComponents(target);
		uint32_t block_bytes = get_block_bytes(layout.job);
		Image &blocks = const_cast<Image&>(src);
		for_block_rows(blocks, ret, [&](uint8_t *pixels, size_t stride, const uint8_t *block, uint32_t width, uint32_t height) {
			for(uint32_t x = 0; x < width; x += BlockSize, block += block_bytes) {
				decode_block(pixels + (size_t)layout.components * x, block, Pelk::min(BlockSize, width - x), height, stride, layout);
			}
		});
		return ret;
	}

	Image ImageCoderETC2::encode(Format format, const Image &src, Image::Flags flags, Async *async) {
		PELK_ASSERT(src.isAllocated(), "ImageCoderETC2::encode(): image is not allocated");
		Image ret;
		Layout layout;
		Format target = get_encode_target(src.getFormat(), format, layout.job);
		if(target == FormatUnknown) {
			Log::printf(Log::Error, "ImageCoderETC2::encode(): can't encode %s to %s\n", src.getDescription().get(), (isValidFormat(format)) ? getFormatName(format) : "Unknown");
			return ret;
		}
		if(format != FormatUnknown && format != target) Log::printf(Log::Warning, "ImageCoderETC2::encode(): encode to %s instead of %s\n", getFormatName(target), (isValidFormat(format)) ? getFormatName(format) : "Unknown");

		// a pool for this call when the caller gives none
		Async pool;
		async = ImageBlockRows::get_pool(async, pool, "ImageCoderETC2::encode()");
		if(async == nullptr) return ret;
		if(!create_result(ret, target, src)) return Image();
		layout.is_signed = isSignedFormat(src.getFormat());
		layout.components = src.getComponents();
		layout.fast = (flags & Image::FlagFast) != 0;
		layout.best = (flags & Image::FlagBest) != 0 && !layout.fast;
		layout.perceptual = (flags & Image::FlagPerceptual) != 0;
		uint32_t block_bytes = get_block_bytes(layout.job);

		ImageBlockRows::run_block_rows(ret, src, *async, [&layout, block_bytes](const uint8_t *row, size_t stride, uint8_t *block, uint32_t width, uint32_t height) {
			uint8_t *b = block;
			for(uint32_t x = 0; x < width; x += BlockSize, b += block_bytes) {
				encode_block(b, row + (size_t)layout.components * x, Pelk::min(BlockSize, width - x), height, stride, layout);
			}
		});
		return ret;
	}

} // namespace Pelk
