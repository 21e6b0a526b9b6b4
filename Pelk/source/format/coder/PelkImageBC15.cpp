// BC1 to BC5 coder.
//
// A 4x4 block is made of 8-byte sub-blocks in the order red, green, alpha
// (interpolated), alpha (explicit), colour. The encoder searches endpoints
// around a few candidates and keeps the best error found so far; every colour
// error sum stops once it reaches that value. Colour ends come from the principal
// axis, refitted by least squares and searched one step around, with three
// colours only where they are likely to help (FlagBest: a wide search around the
// axis, the bounds and the farthest pairs); a block of one colour takes its
// ends from tables. Alpha ends come from the extremes, refitted and searched
// around. Errors and sums are of integers below 2^24, exact in single
// precision; the principal axis and the refits run in single precision without
// contraction, so the bytes do not depend on the pool or the processor.
//
// Signed channels are read as the published signed formats: a byte is a
// two's complement value with -128 read as -127. They are coded on the value
// plus 128 (1..255), where the unsigned palette rules give the same results.
#include <cstdlib>
#include <cstring>

#include <core/PelkAsync.h>
#include <core/PelkLog.h>

#include "PelkImageBC15.h"
#include "PelkImageBlockRows.h"
#include "PelkImageEndpointFit.h"

namespace Pelk {

	namespace {

		enum Job : uint32_t {
			HasR8 = 1 << 0,
			HasG8 = 1 << 1,
			HasA8 = 1 << 2,
			HasA4 = 1 << 3,
			HasA1 = 1 << 4,
			HasRGB8 = 1 << 5,
			HasBlack = 1 << 6,
			HasRG8 = HasR8 | HasG8,
			HasRGBA8 = HasRGB8 | HasA8,
			HasRGB8A4 = HasRGB8 | HasA4,
			HasRGB8A1 = HasRGB8 | HasA1,
		};

		enum Mode : uint32_t {
			ModeBounds = 0,
			ModeCovariance,
			ModeLuminance,
			ModeColor,
			NumModes,
		};

		constexpr uint32_t BlockSize = ImageCoderBC15::BlockSize;
		constexpr uint32_t BlockSize2 = ImageCoderBC15::BlockSize2;
		constexpr uint32_t AlphaThreshold = ImageCoderBC15::AlphaThreshold;

		// the 16 values of a channel, and 4 values of a colour channel or of a palette
		using UInt8x16 = uint8_t __attribute__((vector_size(16)));
		using UInt16x16 = uint16_t __attribute__((vector_size(32)));
		using UInt32x16 = uint32_t __attribute__((vector_size(64)));
		using UInt32x4 = uint32_t __attribute__((vector_size(16)));
		using Float4 = float __attribute__((vector_size(16)));
		using Int32x4 = int32_t __attribute__((vector_size(16)));

		inline UInt8x16 min(UInt8x16 a, UInt8x16 b) {
			return (a < b) ? a : b;
		}
		inline UInt8x16 max(UInt8x16 a, UInt8x16 b) {
			return (a > b) ? a : b;
		}
		inline Float4 min(Float4 a, Float4 b) {
			return (a < b) ? a : b;
		}
		inline Float4 max(Float4 a, Float4 b) {
			return (a > b) ? a : b;
		}

		// the least and the largest of 16 values
		inline uint8_t get_min(UInt8x16 v) {
			v = min(v, __builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7));
			v = min(v, __builtin_shufflevector(v, v, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3));
			v = min(v, __builtin_shufflevector(v, v, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1));
			return Pelk::min(v[0], v[1]);
		}
		inline uint8_t get_max(UInt8x16 v) {
			v = max(v, __builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7));
			v = max(v, __builtin_shufflevector(v, v, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3));
			v = max(v, __builtin_shufflevector(v, v, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1));
			return Pelk::max(v[0], v[1]);
		}

		// one channel of a block during the search
		struct AlphaBlock {
			uint8_t src[BlockSize2];
			UInt8x16 values;				// src in one vector
			uint32_t error = 0xffffffffu;
			uint8_t alpha_0 = 0;
			uint8_t alpha_1 = 0;
		};

		struct ColorBlock {
			bool alpha = false;
			uint8_t src[BlockSize2][4];
			// the weighted channels of the counted pixels row by row, and a lane
			// mask of 0 for the pixels that don't count; every value is an integer
			// and every sum stays below 2^24, so float arithmetic is exact
			Float4 rows[BlockSize][3];
			Float4 raw[BlockSize][3];			// the channels unweighted
			Float4 counted[BlockSize];
			// the ordered endpoint pairs scored so far: a pair scored again can't
			// beat the best, which is at most its error
			// (2^tried_bits slots: the wide search scores far more pairs than the
			// default, whose table is cheaper to clear)
			static constexpr uint32_t MaxTriedBits = 11;
			uint32_t tried_bits = MaxTriedBits;
			uint32_t num_tried = 0;
			uint64_t tried[1 << MaxTriedBits];
			explicit ColorBlock(uint32_t bits) : tried_bits(bits) {
				memset(tried, 0, sizeof(uint64_t) << bits);
			}
			// whether a pair was scored; else it is recorded while there is room
			bool isTried(uint32_t color_0, uint32_t color_1) {
				uint64_t key = ((uint64_t)1 << 32) | (color_0 << 16) | color_1;
				uint32_t slots = 1u << tried_bits;
				uint32_t slot = ((uint32_t)key * 0x9e3779b1u) >> (32 - tried_bits);
				for(; tried[slot] != 0; slot = (slot + 1) & (slots - 1)) {
					if(tried[slot] == key) return true;
				}
				if(num_tried < slots * 3 / 4) {
					tried[slot] = key;
					num_tried++;
				}
				return false;
			}
			uint32_t error = 0xffffffffu;
			uint32_t color_0 = 0;
			uint32_t color_1 = 0;
		};

		// what one conversion reads and writes
		struct Layout {
			uint32_t job = 0;
			bool is_signed = false;				// BC4 and BC5 channels are two's complement
			bool perceptual = false;
			bool fast = false;
			bool best = false;					// the wide colour search
			uint32_t components = 0;			// of the pixel image
		};

		uint32_t read_u16(const uint8_t *s) { return s[0] | ((uint32_t)s[1] << 8); }
		void write_u16(uint8_t *d, uint32_t v) { d[0] = (uint8_t)v; d[1] = (uint8_t)(v >> 8); }

		/*
		 */
		// Interpolated alpha palettes from tables of the steps above the lower end
		// for every range d: with weights that sum to 7 (or 5) the entry
		// (w0·a0 + w1·a1 + 3) / 7 is the lower end plus (w·d + 3) / 7, an exact
		// identity, so an entry is a byte add with no carry into its neighbour.
		struct AlphaSteps {
			uint64_t eight[256], six[256];
			constexpr AlphaSteps() : eight(), six() {
				for(uint64_t d = 0; d < 256; d++) {
					// a0 = low + d, a1 = low, then the six weights of a0
					uint64_t e = d;
					for(uint64_t k = 0; k < 6; k++) e |= ((d * (6 - k) + 3) / 7) << (16 + 8 * k);
					eight[d] = e;
					// a0 = low, a1 = low + d, then the four weights of a1
					uint64_t s = d << 8;
					for(uint64_t k = 0; k < 4; k++) s |= ((d * (k + 1) + 1) / 5) << (16 + 8 * k);
					six[d] = s;
				}
			}
		};
		constexpr AlphaSteps alpha_steps;

		// palette of an interpolated channel (biased values for signed channels)
		void create_alphas(uint8_t *alphas, uint32_t a0, uint32_t a1, bool is_signed) {
			uint64_t word = 0;
			if(a0 > a1) {
				word = a1 * 0x0101010101010101ull + alpha_steps.eight[a0 - a1];
			} else {
				word = a0 * 0x0000010101010101ull + alpha_steps.six[a1 - a0];
				word |= (uint64_t)((is_signed) ? 1 : 0) << 48 | (uint64_t)255 << 56;
			}
			for(uint32_t i = 0; i < 8; i++) alphas[i] = (uint8_t)(word >> (8 * i));
		}

		// palette of a colour block, RGBA
		void create_colors(uint8_t (*colors)[4], uint32_t c0, uint32_t c1, bool black) {
			auto expand = [](uint8_t *d, uint32_t c) {
				uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
				d[0] = (uint8_t)((r << 3) | (r >> 2));
				d[1] = (uint8_t)((g << 2) | (g >> 4));
				d[2] = (uint8_t)((b << 3) | (b >> 2));
				d[3] = 255;
			};
			expand(colors[0], c0);
			expand(colors[1], c1);
			if(c0 > c1 || !black) {
				for(uint32_t i = 0; i < 3; i++) {
					colors[2][i] = (uint8_t)((2 * colors[0][i] + colors[1][i] + 1) / 3);
					colors[3][i] = (uint8_t)((colors[0][i] + 2 * colors[1][i] + 1) / 3);
				}
				colors[2][3] = colors[3][3] = 255;
			} else {
				for(uint32_t i = 0; i < 3; i++) colors[2][i] = (uint8_t)((colors[0][i] + colors[1][i] + 1) / 2);
				colors[2][3] = 255;
				colors[3][0] = colors[3][1] = colors[3][2] = colors[3][3] = 0;
			}
		}

		uint32_t encode_color565(uint32_t r, uint32_t g, uint32_t b) {
			return (((r * 31 + 124) / 255) << 11) | (((g * 63 + 126) / 255) << 5) | ((b * 31 + 124) / 255);
		}

		/*
		 */
		// every pixel against the 8 entries at once: the smallest absolute
		// difference per pixel, squared and summed
		uint32_t get_alpha_error(const AlphaBlock &block, const uint8_t *alphas) {
			UInt8x16 best = {};
			for(uint32_t j = 0; j < 8; j++) {
				UInt8x16 entry = UInt8x16{} + alphas[j];
				UInt8x16 d = max(block.values, entry) - min(block.values, entry);
				best = (j == 0) ? d : min(best, d);
			}
			UInt16x16 wide = __builtin_convertvector(best, UInt16x16);
			wide *= wide;
			// the rows in four vectors, added lane by lane
			UInt32x16 squares = __builtin_convertvector(wide, UInt32x16);
			UInt32x4 rows[4];
			memcpy(rows, &squares, sizeof(rows));
			UInt32x4 sum = (rows[0] + rows[1]) + (rows[2] + rows[3]);
			return sum[0] + sum[1] + sum[2] + sum[3];
		}

		// weighted squared distance of two colours
		uint32_t get_distance(const uint8_t *a, const uint8_t *b, bool perceptual) {
			int32_t dr = (int32_t)a[0] - b[0], dg = (int32_t)a[1] - b[1], db = (int32_t)a[2] - b[2];
			if(perceptual) {
				dr *= 3;
				dg *= 6;
			}
			return (uint32_t)(dr * dr + dg * dg + db * db);
		}

		// the weighted channels of the four entries of a palette, each in every lane;
		// a palette without its transparent entry (an opaque pixel of a block with
		// one-bit alpha can't take it) repeats the first entry there, which wins ties
		struct Palette {
			Float4 entries[4][3];
		};

		// the palette of a pair as create_colors() makes it, the channels in the
		// lanes of a vector: the interpolated values are below 2^10, and a third
		// rounded up truncates to the same integers as the division by 3
		// the 5- and 6-bit values widened to 8 bits
		struct Widths {
			float five[32], six[64];
			constexpr Widths() : five(), six() {
				for(uint32_t v = 0; v < 32; v++) five[v] = (float)((v << 3) | (v >> 2));
				for(uint32_t v = 0; v < 64; v++) six[v] = (float)((v << 2) | (v >> 4));
			}
		};
		constexpr Widths widths;

		[[gnu::always_inline]] inline void create_palette(Palette &ret, uint32_t c0, uint32_t c1, bool black, bool alpha, bool perceptual) {
			auto expand = [](uint32_t c) { return Float4{ widths.five[(c >> 11) & 31], widths.six[(c >> 5) & 63], widths.five[c & 31], 0.0f }; };
			auto truncate = [](Float4 v) { return __builtin_convertvector(__builtin_convertvector(v, Int32x4), Float4); };
			Float4 colors[4];
			colors[0] = expand(c0);
			colors[1] = expand(c1);
			if(c0 > c1 || !black) {
				colors[2] = truncate((colors[0] * 2.0f + colors[1] + 1.0f) * 0.33333334f);
				colors[3] = truncate((colors[0] + colors[1] * 2.0f + 1.0f) * 0.33333334f);
			} else {
				colors[2] = truncate((colors[0] + colors[1] + 1.0f) * 0.5f);
				colors[3] = (alpha) ? colors[0] : Float4{};
			}
			if(perceptual) {
				for(Float4 &c : colors) c *= Float4{ 3.0f, 6.0f, 1.0f, 0.0f };
			}
			for(uint32_t j = 0; j < 4; j++) {
				Float4 c = colors[j];
				ret.entries[j][0] = __builtin_shufflevector(c, c, 0, 0, 0, 0);
				ret.entries[j][1] = __builtin_shufflevector(c, c, 1, 1, 1, 1);
				ret.entries[j][2] = __builtin_shufflevector(c, c, 2, 2, 2, 2);
			}
		}

		// the squared distances of a row's four pixels to one entry
		inline Float4 get_row_distances(const Float4 *row, const Float4 *entry) {
			Float4 dr = row[0] - entry[0], dg = row[1] - entry[1], db = row[2] - entry[2];
			return dr * dr + dg * dg + db * db;
		}

		// four pixels of a row against every palette entry at once, row by row
		// until the sum reaches the best so far
		uint32_t get_color_error(const ColorBlock &block, const Palette &palette) {
			uint32_t ret = 0;
			for(uint32_t y = 0; y < BlockSize && ret < block.error; y++) {
				const Float4 *row = block.rows[y];
				Float4 best = min(min(get_row_distances(row, palette.entries[0]), get_row_distances(row, palette.entries[1])),
					min(get_row_distances(row, palette.entries[2]), get_row_distances(row, palette.entries[3])));
				best *= block.counted[y];
				ret += (uint32_t)best[0] + (uint32_t)best[1] + (uint32_t)best[2] + (uint32_t)best[3];
			}
			return ret;
		}

		/*
		 */
		// the nearest entry of an alpha palette for every pixel, the first on ties
		UInt8x16 get_alpha_indices(const AlphaBlock &block, const uint8_t *alphas) {
			UInt8x16 best = {}, index = {};
			for(uint32_t j = 0; j < 8; j++) {
				UInt8x16 entry = UInt8x16{} + alphas[j];
				UInt8x16 d = max(block.values, entry) - min(block.values, entry);
				if(j == 0) {
					best = d;
					continue;
				}
				auto closer = d < best;
				best = closer ? d : best;
				index = closer ? UInt8x16{} + (uint8_t)j : index;
			}
			return index;
		}

		// one interpolated channel: src points to the channel of the first pixel
		void encode_alpha(uint8_t *dest, const uint8_t *src, uint32_t width, uint32_t height, size_t stride, uint32_t step, const Layout &layout) {
			AlphaBlock block;
			uint32_t bias = (layout.is_signed) ? 128 : 0;
			// the pixels past the image's edge repeat the first one
			if(width < BlockSize || height < BlockSize) memset(block.src, src[0], sizeof(block.src));
			for(uint32_t y = 0; y < height; y++) {
				const uint8_t *s = src + stride * y;
				for(uint32_t x = 0; x < width; x++) block.src[y * BlockSize + x] = s[step * x];
			}
			memcpy(&block.values, block.src, sizeof(block.src));
			// a signed byte plus 128 is the byte with its top bit flipped; -128 reads as -127
			if(layout.is_signed) {
				block.values = max(block.values ^ 0x80, UInt8x16{} + 1);
				memcpy(block.src, &block.values, sizeof(block.src));
			}
			// the extreme values of the six-value palette
			uint32_t low = (layout.is_signed) ? 1 : 0;
			auto inner = (block.values != (uint8_t)low) & (block.values != 255);
			int32_t min = get_min(block.values), max = get_max(block.values);
			int32_t min5 = get_min(inner ? block.values : UInt8x16{} + 255), max5 = get_max(inner ? block.values : UInt8x16{});
			uint64_t indices = 0;
			if(min == max) {
				block.alpha_0 = block.alpha_1 = (uint8_t)min;
			} else {
				uint8_t alphas[8];
				// lower bound of the error of a palette: eight values lie between
				// alpha_1 and alpha_0, so min and max (two pixels) are at least
				// that far from them; six values lie between alpha_0 and alpha_1
				// or are low and 255, the nearest of which bounds min5 and max5
				auto bound = [&](int32_t alpha_0, int32_t alpha_1, bool eight) -> uint32_t {
					auto square = [](int32_t d) { return (uint32_t)(d * d); };
					if(eight) return square(Pelk::max(max - alpha_0, 0)) + square(Pelk::max(alpha_1 - min, 0));
					if(min5 == max5) return 0;
					auto extremes = [&](int32_t v) { return Pelk::min(square(v - (int32_t)low), square(255 - v)); };
					uint32_t lower = Pelk::min(square(Pelk::max(alpha_0 - min5, 0)), extremes(min5));
					uint32_t upper = Pelk::min(square(Pelk::max(max5 - alpha_1, 0)), extremes(max5));
					return lower + upper;
				};
				auto search = [&](int32_t base_0, int32_t base_1, int32_t radius, bool eight) {
					for(int32_t a0 = -radius; a0 <= radius && block.error != 0; a0++) {
						for(int32_t a1 = -radius; a1 <= radius && block.error != 0; a1++) {
							uint32_t alpha_0 = (uint32_t)(base_0 + a0) & 0xff;
							uint32_t alpha_1 = (uint32_t)(base_1 + a1) & 0xff;
							if(eight ? (alpha_1 >= alpha_0) : (alpha_0 >= alpha_1)) continue;
							// -128 is no value of its own in a signed block
							if(alpha_0 < low || alpha_1 < low) continue;
							// a trial that can't be better: the pixels at the extremes
							// are farther from the palette than the best error
							if(bound(alpha_0, alpha_1, eight) >= block.error) continue;
							create_alphas(alphas, alpha_0, alpha_1, layout.is_signed);
							uint32_t error = get_alpha_error(block, alphas);
							if(error >= block.error) continue;
							block.error = error;
							block.alpha_0 = (uint8_t)alpha_0;
							block.alpha_1 = (uint8_t)alpha_1;
						}
					}
				};
				// each palette from the extremes, refitted by least squares for the indices
				// it gives, then searched near the refit
				uint32_t refits = (layout.fast) ? 1 : 2;
				UInt32x16 wide_values = __builtin_convertvector(block.values, UInt32x16);
				UInt32x4 value_lanes[4];
				memcpy(value_lanes, &wide_values, sizeof(value_lanes));
				Float4 values[4];
				for(uint32_t k = 0; k < 4; k++) values[k] = __builtin_convertvector(value_lanes[k], Float4);
				auto refit = [&](int32_t &alpha_0, int32_t &alpha_1, bool eight) {
					for(uint32_t pass = 0; pass < refits; pass++) {
						create_alphas(alphas, (uint32_t)alpha_0, (uint32_t)alpha_1, layout.is_signed);
						// the sums of the fit four pixels at a time; the fixed entries of
						// the six-value palette hold no endpoint
						UInt8x16 indices = get_alpha_indices(block, alphas);
						UInt32x16 wide = __builtin_convertvector(indices, UInt32x16);
						UInt32x4 lanes[4];
						memcpy(lanes, &wide, sizeof(lanes));
						float step = (eight) ? 1.0f / 7.0f : 1.0f / 5.0f;
						Float4 aa = {}, ab = {}, bb = {}, ax = {}, bx = {};
						for(uint32_t k = 0; k < 4; k++) {
							Float4 index = __builtin_convertvector(lanes[k], Float4);
							Float4 t = (index == 0.0f) ? Float4{} : (index == 1.0f) ? Float4{} + 1.0f : (index - 1.0f) * step;
							Float4 mask = (!eight && index >= 6.0f) ? Float4{} : Float4{} + 1.0f;
							Float4 u = 1.0f - t;
							Float4 mu = mask * u, mt = mask * t;
							aa += mu * u, ab += mu * t, bb += mt * t;
							ax += mu * values[k], bx += mt * values[k];
						}
						auto sum = [](Float4 v) { return (v[0] + v[1]) + (v[2] + v[3]); };
						ImageEndpointFit fit = { sum(aa), sum(ab), sum(bb), sum(ax), sum(bx) };
						float e0 = 0.0f, e1 = 0.0f;
						if(!fit.solve(e0, e1)) return;
						int32_t fit_0 = (int32_t)Pelk::clamp(e0 + 0.5f, (float)low, 255.0f);
						int32_t fit_1 = (int32_t)Pelk::clamp(e1 + 0.5f, (float)low, 255.0f);
						if(eight ? (fit_1 >= fit_0) : (fit_0 >= fit_1)) return;
						if(fit_0 == alpha_0 && fit_1 == alpha_1) return;
						alpha_0 = fit_0, alpha_1 = fit_1;
					}
				};
				int32_t radius = (layout.fast) ? 0 : 1;
				int32_t alpha_0 = max, alpha_1 = min;
				search(alpha_0, alpha_1, 0, true);
				refit(alpha_0, alpha_1, true);
				search(alpha_0, alpha_1, radius, true);
				// the six-value palette only for values at its fixed entries: without
				// them it is the eight-value palette's range in coarser steps
				bool extremes = (min5 != min || max5 != max);
				if(block.error != 0 && min5 < max5 && extremes) {
					alpha_0 = min5, alpha_1 = max5;
					search(alpha_0, alpha_1, 0, false);
					refit(alpha_0, alpha_1, false);
					search(alpha_0, alpha_1, radius, false);
				}
				create_alphas(alphas, block.alpha_0, block.alpha_1, layout.is_signed);
				UInt8x16 nearest = get_alpha_indices(block, alphas);
				for(uint32_t i = 0; i < BlockSize2; i++) indices |= (uint64_t)nearest[i] << (3 * i);
			}
			dest[0] = (uint8_t)(block.alpha_0 - bias);
			dest[1] = (uint8_t)(block.alpha_1 - bias);
			for(uint32_t i = 0; i < 6; i++) dest[2 + i] = (uint8_t)(indices >> (8 * i));
		}

		void decode_alpha(uint8_t *dest, const uint8_t *src, uint32_t width, uint32_t height, size_t stride, uint32_t step, const Layout &layout) {
			uint32_t bias = (layout.is_signed) ? 128 : 0;
			auto value = [&](uint8_t v) -> uint32_t {
				if(!layout.is_signed) return v;
				return (uint32_t)(Pelk::max((int32_t)(int8_t)v, -127) + 128);
			};
			uint8_t alphas[8];
			create_alphas(alphas, value(src[0]), value(src[1]), layout.is_signed);
			uint64_t indices = 0;
			for(uint32_t i = 0; i < 6; i++) indices |= (uint64_t)src[2 + i] << (8 * i);
			for(uint32_t y = 0; y < height; y++) {
				for(uint32_t x = 0; x < width; x++) {
					dest[stride * y + step * x] = (uint8_t)(alphas[(indices >> (3 * (y * BlockSize + x))) & 7] - bias);
				}
			}
		}

		/*
		 */
		void encode_alpha4(uint8_t *dest, const uint8_t *src, uint32_t width, uint32_t height, size_t stride, uint32_t step) {
			memset(dest, 0, 8);
			for(uint32_t y = 0; y < height; y++) {
				uint32_t row = 0;
				for(uint32_t x = 0; x < width; x++) row |= ((src[stride * y + step * x] + 8u) / 17u) << (4 * x);
				write_u16(dest + 2 * y, row);
			}
		}

		void decode_alpha4(uint8_t *dest, const uint8_t *src, uint32_t width, uint32_t height, size_t stride, uint32_t step) {
			for(uint32_t y = 0; y < height; y++) {
				uint32_t row = read_u16(src + 2 * y);
				for(uint32_t x = 0; x < width; x++) dest[stride * y + step * x] = (uint8_t)(((row >> (4 * x)) & 15) * 17);
			}
		}

		/*
		 */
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

		// the moves of one end in a search: every channel by -1 to +1 together with
		// each one 1 higher (wide), or one channel or all three by one step (narrow);
		// a step of r 2 ends the list
		struct Step {
			int8_t r, g, b;
		};
		struct Steps {
			Step wide[25];
			Step narrow[9];
			constexpr Steps() : wide(), narrow() {
				uint32_t n = 0, k = 0;
				for(int32_t l = -1; l <= 1; l++) {
					for(int32_t s = 0; s < 8; s++) {
						Step step = { (int8_t)(l + ((s >> 2) & 1)), (int8_t)(l + ((s >> 1) & 1)), (int8_t)(l + (s & 1)) };
						wide[n++] = step;
						if((l == 0 && (s == 1 || s == 2 || s == 4 || s == 7)) || (l == -1 && (s == 3 || s == 5 || s == 6 || s == 0))) narrow[k++] = step;
					}
				}
				wide[n] = { 2, 0, 0 };
				narrow[k] = { 2, 0, 0 };
			}
		};
		constexpr Steps steps;

		// one colour search from a pair of 5:6:5 endpoints; four-colour when !three
		void search_colors(ColorBlock &block, uint32_t first, uint32_t second, bool three, bool alpha, bool black, bool perceptual, uint32_t passes = 16, bool narrow = false) {
			uint32_t ends[2] = { first, second };
			Palette palette;
			uint32_t patience = 2;
			for(uint32_t pass = 0; pass < passes && block.error != 0; pass++) {
				uint32_t current = ends[pass & 1];
				uint32_t fixed = ends[(pass & 1) ^ 1];
				uint32_t next = current;
				uint32_t error = block.error;
				int32_t r = (int32_t)(current >> 11), g = (int32_t)((current >> 5) & 63), b = (int32_t)(current & 31);
				for(const Step *step = (narrow) ? steps.narrow : steps.wide; step->r <= 1; step++) {
					int32_t tr = r + step->r, tg = g + step->g, tb = b + step->b;
					if(tr < 0 || tr > 31 || tg < 0 || tg > 63 || tb < 0 || tb > 31) continue;
					uint32_t trial = ((uint32_t)tr << 11) | ((uint32_t)tg << 5) | (uint32_t)tb;
					if(!three && black && trial == fixed) continue;
					// the pair in the order of its mode: the larger end first for four colours
					uint32_t color_0 = fixed, color_1 = trial;
					if((three) ? (color_1 < color_0) : (color_1 > color_0)) Pelk::swap(color_0, color_1);
					if(block.isTried(color_0, color_1)) continue;
					create_palette(palette, color_0, color_1, black, alpha, perceptual);
					uint32_t e = get_color_error(block, palette);
					if(e >= block.error) continue;
					block.error = e;
					block.color_0 = color_0;
					block.color_1 = color_1;
					next = trial;
				}
				ends[pass & 1] = next;
				// after two passes without a change the next one would repeat the
				// trials of the first of them, which can't improve either
				if(block.error < error) patience = 2;
				else if(--patience == 0) break;
			}
		}

		// a pair scored as it stands: its own bytes choose four or three colours;
		// a block with transparent pixels takes only three-colour pairs
		void score_colors(ColorBlock &block, uint32_t color_0, uint32_t color_1, bool alpha, bool black, bool perceptual) {
			if(block.alpha && color_0 > color_1) Pelk::swap(color_0, color_1);
			if(block.isTried(color_0, color_1)) return;
			Palette palette;
			create_palette(palette, color_0, color_1, black, alpha, perceptual);
			uint32_t e = get_color_error(block, palette);
			if(e >= block.error) return;
			block.error = e;
			block.color_0 = color_0;
			block.color_1 = color_1;
		}

		// the pair in the order of its mode: the larger end first for four colours
		void order_colors(uint32_t &color_0, uint32_t &color_1, bool three) {
			if((three) ? (color_0 > color_1) : (color_0 < color_1)) Pelk::swap(color_0, color_1);
		}

		// the nearest usable entry of every pixel, four at a time, the first on
		// ties; the values are integers, so the distances are exact
		void get_color_indices(const ColorBlock &block, const Palette &palette, Float4 *indices) {
			for(uint32_t y = 0; y < BlockSize; y++) {
				const Float4 *row = block.rows[y];
				Float4 best = get_row_distances(row, palette.entries[0]), index = {};
				for(uint32_t j = 1; j < 4; j++) {
					Float4 d = get_row_distances(row, palette.entries[j]);
					auto closer = d < best;
					best = closer ? d : best;
					index = closer ? Float4{} + (float)j : index;
				}
				indices[y] = index;
			}
		}

		// least-squares ends for the palette indices a pair gives the pixels; false
		// when every pixel takes one end
		bool refit_colors(const ColorBlock &block, uint32_t &color_0, uint32_t &color_1, bool three, bool alpha, bool black, bool perceptual) {
			bool four = (color_0 > color_1 || !black);
			Palette palette;
			create_palette(palette, color_0, color_1, black, alpha, perceptual);
			Float4 nearest[BlockSize];
			get_color_indices(block, palette, nearest);
			// the sums of one fit per channel, four pixels in the lanes of a vector;
			// the weight sums are the same in all three channels
			Float4 aa = {}, ab = {}, bb = {}, count = {}, first = {}, second = {};
			Float4 ax[3] = {}, bx[3] = {};
			for(uint32_t y = 0; y < BlockSize; y++) {
				Float4 index = nearest[y], mask = block.counted[y];
				Float4 t;
				if(four) {
					t = (index == 1.0f) ? Float4{} + 1.0f : (index == 2.0f) ? Float4{} + (1.0f / 3.0f) : (index == 3.0f) ? Float4{} + (2.0f / 3.0f) : Float4{};
				} else {
					// the black entry of three colours holds no endpoint
					t = (index == 1.0f) ? Float4{} + 1.0f : (index == 2.0f) ? Float4{} + 0.5f : Float4{};
					mask = (index == 3.0f) ? Float4{} : mask;
				}
				Float4 u = 1.0f - t;
				Float4 mu = mask * u, mt = mask * t;
				aa += mu * u, ab += mu * t, bb += mt * t;
				for(uint32_t c = 0; c < 3; c++) {
					ax[c] += mu * block.raw[y][c];
					bx[c] += mt * block.raw[y][c];
				}
				count += mask;
				first += (index == 0.0f) ? mask : Float4{};
				second += (index == 1.0f) ? mask : Float4{};
			}
			auto sum = [](Float4 v) { return (v[0] + v[1]) + (v[2] + v[3]); };
			// every pixel at one end: nothing to fit
			float n = sum(count);
			if(n == 0.0f || sum(first) == n || sum(second) == n) return false;
			float saa = sum(aa), sab = sum(ab), sbb = sum(bb);
			uint32_t ends[2][3];
			for(uint32_t c = 0; c < 3; c++) {
				ImageEndpointFit fit = { saa, sab, sbb, sum(ax[c]), sum(bx[c]) };
				float e0 = 0.0f, e1 = 0.0f;
				if(!fit.solve(e0, e1)) return false;
				ends[0][c] = (uint32_t)Pelk::clamp(e0 + 0.5f, 0.0f, 255.0f);
				ends[1][c] = (uint32_t)Pelk::clamp(e1 + 0.5f, 0.0f, 255.0f);
			}
			color_0 = encode_color565(ends[0][0], ends[0][1], ends[0][2]);
			color_1 = encode_color565(ends[1][0], ends[1][1], ends[1][2]);
			order_colors(color_0, color_1, three);
			return true;
		}

		// the ends of 5 or 6 bits whose two-thirds (or half) point is nearest to
		// each value, the first pair in index order on ties
		struct SolidTable {
			uint8_t ends[2][2][256][2];			// [six bits][half][value][end]
			SolidTable() {
				for(uint32_t six = 0; six < 2; six++) {
					uint32_t size = (six) ? 64 : 32;
					auto expand = [six](uint32_t v) { return (six) ? ((v << 2) | (v >> 4)) : ((v << 3) | (v >> 2)); };
					for(uint32_t half = 0; half < 2; half++) {
						for(uint32_t value = 0; value < 256; value++) {
							uint32_t best = 0xffffffffu;
							for(uint32_t a = 0; a < size; a++) {
								for(uint32_t b = 0; b < size; b++) {
									uint32_t x = (half) ? (expand(a) + expand(b) + 1) / 2 : (2 * expand(a) + expand(b) + 1) / 3;
									uint32_t d = (uint32_t)std::abs((int32_t)x - (int32_t)value);
									if(d >= best) continue;
									best = d;
									ends[six][half][value][0] = (uint8_t)a;
									ends[six][half][value][1] = (uint8_t)b;
								}
							}
						}
					}
				}
			}
		};

		// a block of one colour: the palette entry next to the first end matches
		// every channel as nearly as 5:6:5 ends allow
		void score_solid(ColorBlock &block, const uint8_t *p, bool alpha, bool black, bool perceptual) {
			static const SolidTable table;
			for(uint32_t half = 0; half < 2; half++) {
				if(half && !black) break;
				const uint8_t *r = table.ends[0][half][p[0]], *g = table.ends[1][half][p[1]], *b = table.ends[0][half][p[2]];
				uint32_t color_0 = ((uint32_t)r[0] << 11) | ((uint32_t)g[0] << 5) | b[0];
				uint32_t color_1 = ((uint32_t)r[1] << 11) | ((uint32_t)g[1] << 5) | b[1];
				score_colors(block, color_0, color_1, alpha, black, perceptual);
				score_colors(block, color_1, color_0, alpha, black, perceptual);
			}
		}

		// one colour block: src points to the first pixel
		void encode_color(uint8_t *dest, const uint8_t *src, uint32_t width, uint32_t height, size_t stride, uint32_t components, bool alpha, bool black, const Layout &layout) {
			ColorBlock block((layout.best) ? ColorBlock::MaxTriedBits : 7);
			bool perceptual = layout.perceptual;
			// the pixels as RGBA, the rows past the image's edge repeating the first pixel
			uint8_t *d = block.src[0];
			if(width < BlockSize || height < BlockSize) {
				uint8_t first[4] = { src[0], (components > 1) ? src[1] : (uint8_t)0, (components > 2) ? src[2] : (uint8_t)0, (alpha && components > 3) ? src[3] : (uint8_t)255 };
				for(uint32_t i = 0; i < BlockSize2; i++) memcpy(block.src[i], first, 4);
			}
			for(uint32_t y = 0; y < height; y++) {
				const uint8_t *s = src + stride * y;
				uint8_t *row = d + 4 * BlockSize * y;
				if(components == 4 && alpha) {
					memcpy(row, s, 4 * width);
					continue;
				}
				for(uint32_t x = 0; x < width; x++, s += components) {
					row[4 * x + 0] = s[0];
					row[4 * x + 1] = (components > 1) ? s[1] : 0;
					row[4 * x + 2] = (components > 2) ? s[2] : 0;
					row[4 * x + 3] = 255;
				}
			}

			// the channels of four pixels in the lanes of a vector: a pixel's bytes
			// as one little-endian word
			static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixels are read as little-endian words");
			float wr = (perceptual) ? 3.0f : 1.0f, wg = (perceptual) ? 6.0f : 1.0f;
			Int32x4 transparent[BlockSize];
			Int32x4 any_transparent = {};
			for(uint32_t y = 0; y < BlockSize; y++) {
				UInt32x4 words;
				memcpy(&words, block.src[y * BlockSize], sizeof(words));
				Float4 *raw = block.raw[y];
				for(uint32_t c = 0; c < 3; c++) raw[c] = __builtin_convertvector((Int32x4)((words >> (8 * c)) & 0xff), Float4);
				transparent[y] = (alpha) ? (Int32x4)((words >> 24) < AlphaThreshold) : Int32x4{};
				any_transparent |= transparent[y];
			}
			block.alpha = (any_transparent[0] | any_transparent[1] | any_transparent[2] | any_transparent[3]) != 0;
			// the pixels of the fit: counted ones, and not near black when black is an entry
			Float4 fitted[BlockSize];
			for(uint32_t y = 0; y < BlockSize; y++) {
				Float4 *row = block.rows[y];
				const Float4 *raw = block.raw[y];
				row[0] = raw[0] * wr;
				row[1] = raw[1] * wg;
				row[2] = raw[2];
				block.counted[y] = (transparent[y] != 0) ? Float4{} : Float4{} + 1.0f;
				auto dark = (raw[0] <= 4.0f) & (raw[1] <= 2.0f) & (raw[2] <= 4.0f);
				fitted[y] = (black && dark) ? Float4{} : block.counted[y];
			}
			// a block of dark pixels only fits them all
			Float4 any_fitted = fitted[0] + fitted[1] + fitted[2] + fitted[3];
			if(any_fitted[0] + any_fitted[1] + any_fitted[2] + any_fitted[3] == 0.0f) {
				for(uint32_t y = 0; y < BlockSize; y++) fitted[y] = block.counted[y];
			}

			// candidate endpoints, the minimum side first
			uint8_t ends[NumModes][2][3] = {};
			// the bounds, the sums of the channels and of their products: integers below 2^24, exact
			Float4 low[3], high[3], sums[3] = {}, products[6] = {}, count = {};
			static const uint32_t pairs[6][2] = { { 0, 0 }, { 0, 1 }, { 0, 2 }, { 1, 1 }, { 1, 2 }, { 2, 2 } };
			for(uint32_t y = 0; y < BlockSize; y++) {
				const Float4 *raw = block.raw[y];
				auto out = fitted[y] == 0.0f;
				for(uint32_t c = 0; c < 3; c++) {
					Float4 l = out ? Float4{} + 255.0f : raw[c], h = out ? Float4{} : raw[c];
					low[c] = (y == 0) ? l : min(low[c], l);
					high[c] = (y == 0) ? h : max(high[c], h);
					sums[c] += raw[c] * fitted[y];
				}
				for(uint32_t k = 0; k < 6; k++) products[k] += raw[pairs[k][0]] * raw[pairs[k][1]] * fitted[y];
				count += fitted[y];
			}
			auto sum = [](Float4 v) { return (v[0] + v[1]) + (v[2] + v[3]); };
			uint8_t *bounds_min = ends[ModeBounds][0], *bounds_max = ends[ModeBounds][1];
			for(uint32_t c = 0; c < 3; c++) {
				bounds_min[c] = (uint8_t)Pelk::min(Pelk::min(low[c][0], low[c][1]), Pelk::min(low[c][2], low[c][3]));
				bounds_max[c] = (uint8_t)Pelk::max(Pelk::max(high[c][0], high[c][1]), Pelk::max(high[c][2], high[c][3]));
			}
			uint32_t num_fit = (uint32_t)sum(count);

			// the farthest pairs are candidates of the wide search only
			if(layout.best) {
				uint32_t fit[BlockSize2];
				uint32_t n = 0;
				for(uint32_t i = 0; i < BlockSize2; i++) if(fitted[i / BlockSize][i % BlockSize] != 0.0f) fit[n++] = i;
				uint32_t color_distance = 0, luminance_distance = 0;
				for(uint32_t i = 0; i < n; i++) {
					const uint8_t *p = block.src[fit[i]];
					for(uint32_t j = i + 1; j < n; j++) {
						const uint8_t *q = block.src[fit[j]];
						uint32_t distance = get_distance(p, q, perceptual);
						if(distance >= color_distance) {
							color_distance = distance;
							memcpy(ends[ModeColor][0], p, 3);
							memcpy(ends[ModeColor][1], q, 3);
						}
						int32_t dr = std::abs((int32_t)p[0] - q[0]), dg = std::abs((int32_t)p[1] - q[1]), db = std::abs((int32_t)p[2] - q[2]);
						distance = (perceptual) ? (uint32_t)(dr * 3 + dg * 6 + db) : (uint32_t)(dr + dg + db);
						if(distance >= luminance_distance) {
							luminance_distance = distance;
							memcpy(ends[ModeLuminance][0], p, 3);
							memcpy(ends[ModeLuminance][1], q, 3);
						}
					}
				}
			}
			if(num_fit) {
				// the covariance matrix times the squared count
				float n = (float)num_fit;
				float channel_sums[3] = { sum(sums[0]), sum(sums[1]), sum(sums[2]) };
				float covariance[6];
				for(uint32_t k = 0; k < 6; k++) covariance[k] = n * sum(products[k]) - channel_sums[pairs[k][0]] * channel_sums[pairs[k][1]];
				float axis[3];
				for(uint32_t c = 0; c < 3; c++) axis[c] = (float)(bounds_max[c] - bounds_min[c]);
				// the box diagonal turned to the channels' correlation with the widest one:
				// a diagonal across anti-correlated channels is nearly orthogonal to the axis
				if(!layout.best) {
					static const uint32_t rows[3][3] = { { 0, 1, 2 }, { 1, 3, 4 }, { 2, 4, 5 } };
					uint32_t widest = 0;
					for(uint32_t c = 1; c < 3; c++) if(covariance[rows[c][c]] > covariance[rows[widest][widest]]) widest = c;
					for(uint32_t c = 0; c < 3; c++) if(covariance[rows[widest][c]] < 0.0f) axis[c] = -axis[c];
				}
				// the matrix by columns: each lane sums its row in the same order
				Float4 columns[3] = {
					{ covariance[0], covariance[1], covariance[2], 0.0f },
					{ covariance[1], covariance[3], covariance[4], 0.0f },
					{ covariance[2], covariance[4], covariance[5], 0.0f },
				};
				Float4 direction = { axis[0], axis[1], axis[2], 0.0f };
				uint32_t power = (layout.best) ? 16 : 4;
				for(uint32_t i = 0; i < power; i++) {
					Float4 v = columns[0] * direction[0] + columns[1] * direction[1] + columns[2] * direction[2];
					float length = rsqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + 1e-32f);
					direction = v * length;
				}
				for(uint32_t c = 0; c < 3; c++) axis[c] = direction[c];
				float scale = 1.0f / n;
				float center[3] = { channel_sums[0] * scale, channel_sums[1] * scale, channel_sums[2] * scale };
				// the extreme projections of the fitted pixels on the axis
				Float4 lowest = {}, highest = {};
				for(uint32_t y = 0; y < BlockSize; y++) {
					const Float4 *raw = block.raw[y];
					Float4 t = (raw[0] - center[0]) * axis[0] + (raw[1] - center[1]) * axis[1] + (raw[2] - center[2]) * axis[2];
					auto out = fitted[y] == 0.0f;
					Float4 l = out ? Float4{} + 1e30f : t, h = out ? Float4{} - 1e30f : t;
					lowest = (y == 0) ? l : min(lowest, l);
					highest = (y == 0) ? h : max(highest, h);
				}
				float low_t = Pelk::min(Pelk::min(lowest[0], lowest[1]), Pelk::min(lowest[2], lowest[3]));
				float high_t = Pelk::max(Pelk::max(highest[0], highest[1]), Pelk::max(highest[2], highest[3]));
				for(uint32_t c = 0; c < 3; c++) {
					ends[ModeCovariance][0][c] = (uint8_t)Pelk::clamp((int32_t)(center[c] + axis[c] * low_t), 0, 255);
					ends[ModeCovariance][1][c] = (uint8_t)Pelk::clamp((int32_t)(center[c] + axis[c] * high_t), 0, 255);
				}
			}

			// every fitted pixel of one colour
			bool solid = (num_fit > 0 && memcmp(bounds_min, bounds_max, 3) == 0);
			if(solid) score_solid(block, bounds_min, alpha, black, perceptual);

			if(layout.best) {
				// endpoint searches around every candidate
				for(uint32_t mode = 0; mode < NumModes; mode++) {
					uint32_t first = encode_color565(ends[mode][0][0], ends[mode][0][1], ends[mode][0][2]);
					uint32_t second = encode_color565(ends[mode][1][0], ends[mode][1][1], ends[mode][1][2]);
					if(!block.alpha && block.error != 0) search_colors(block, first, second, false, alpha, black, perceptual);
					if(black && block.error != 0) search_colors(block, first, second, true, alpha, black, perceptual);
				}
			} else if(!solid) {
				// the principal axis refitted once by least squares, then a short
				// search around the best pair of each palette size; three colours
				// only for blocks with near-black pixels, which the black entry
				// serves, or with large errors in four
				uint32_t passes = (layout.fast) ? 1u : 2u;
				Float4 counted_sum = block.counted[0] + block.counted[1] + block.counted[2] + block.counted[3];
				bool dark = ((uint32_t)sum(counted_sum) > num_fit);
				uint32_t large = ((perceptual) ? 15u : 1u) * 128u * BlockSize2;
				for(uint32_t three = (block.alpha) ? 1 : 0; three < ((black) ? 2u : 1u) && block.error != 0; three++) {
					if(three && !block.alpha && !dark && block.error < large) break;
					// the search starts from the best pair of this size, or else from the refit
					uint32_t start_error = block.error;
					uint32_t color_0 = encode_color565(ends[ModeCovariance][0][0], ends[ModeCovariance][0][1], ends[ModeCovariance][0][2]);
					uint32_t color_1 = encode_color565(ends[ModeCovariance][1][0], ends[ModeCovariance][1][1], ends[ModeCovariance][1][2]);
					order_colors(color_0, color_1, three != 0);
					score_colors(block, color_0, color_1, alpha, black, perceptual);
					if(block.error != 0 && refit_colors(block, color_0, color_1, three != 0, alpha, black, perceptual)) score_colors(block, color_0, color_1, alpha, black, perceptual);
					if(block.error < start_error) color_0 = block.color_0, color_1 = block.color_1;
					if(block.error != 0) search_colors(block, color_0, color_1, three != 0, alpha, black, perceptual, passes, true);
				}
			}

			Palette palette;
			create_palette(palette, block.color_0, block.color_1, black, alpha, perceptual);
			Float4 nearest[BlockSize];
			get_color_indices(block, palette, nearest);
			// a transparent pixel takes the transparent entry; each row's indices in one byte
			uint32_t indices = 0;
			for(uint32_t y = 0; y < BlockSize; y++) {
				Float4 index = (block.counted[y] == 0.0f) ? Float4{} + 3.0f : nearest[y];
				index *= Float4{ 1.0f, 4.0f, 16.0f, 64.0f };
				indices |= (uint32_t)((index[0] + index[1]) + (index[2] + index[3])) << (8 * y);
			}
			write_u16(dest, block.color_0);
			write_u16(dest + 2, block.color_1);
			for(uint32_t i = 0; i < 4; i++) dest[4 + i] = (uint8_t)(indices >> (8 * i));
		}

		void decode_color(uint8_t *dest, const uint8_t *src, uint32_t width, uint32_t height, size_t stride, uint32_t components, bool alpha, bool black) {
			uint8_t colors[4][4];
			create_colors(colors, read_u16(src), read_u16(src + 2), black);
			uint32_t indices = src[4] | ((uint32_t)src[5] << 8) | ((uint32_t)src[6] << 16) | ((uint32_t)src[7] << 24);
			bool write_alpha = (alpha && components == 4);
			for(uint32_t y = 0; y < height; y++) {
				for(uint32_t x = 0; x < width; x++) {
					const uint8_t *color = colors[(indices >> (2 * (y * BlockSize + x))) & 3];
					uint8_t *d = dest + stride * y + (size_t)components * x;
					d[0] = color[0];
					d[1] = color[1];
					d[2] = color[2];
					if(write_alpha) d[3] = color[3];
				}
			}
		}

		/*
		 */
		// one block between the pixels at pixels and the block at block
		void decode_block(uint8_t *pixels, const uint8_t *block, uint32_t width, uint32_t height, size_t stride, const Layout &layout) {
			uint32_t components = layout.components;
			if(layout.job & HasR8) decode_alpha(pixels, block, width, height, stride, components, layout), block += 8;
			if(layout.job & HasG8) decode_alpha(pixels + 1, block, width, height, stride, components, layout), block += 8;
			if(layout.job & HasA8) {
				if(components == 4) decode_alpha(pixels + 3, block, width, height, stride, components, layout);
				block += 8;
			}
			if(layout.job & HasA4) {
				if(components == 4) decode_alpha4(pixels + 3, block, width, height, stride, components);
				block += 8;
			}
			if(layout.job & HasRGB8) decode_color(pixels, block, width, height, stride, components, (layout.job & HasA1) != 0, (layout.job & HasBlack) != 0);
		}

		void encode_block(uint8_t *block, const uint8_t *pixels, uint32_t width, uint32_t height, size_t stride, const Layout &layout) {
			uint32_t components = layout.components;
			if(layout.job & HasR8) encode_alpha(block, pixels, width, height, stride, components, layout), block += 8;
			if(layout.job & HasG8) encode_alpha(block, pixels + 1, width, height, stride, components, layout), block += 8;
			if(layout.job & HasA8) encode_alpha(block, pixels + 3, width, height, stride, components, layout), block += 8;
			if(layout.job & HasA4) encode_alpha4(block, pixels + 3, width, height, stride, components), block += 8;
			if(layout.job & HasRGB8) encode_color(block, pixels, width, height, stride, components, (layout.job & HasA1) != 0, (layout.job & HasBlack) != 0, layout);
		}

		/*
		 */
		// the pixel format and job of a block format, FormatUnknown when it isn't one of ours
		Format get_decode_target(Format src, Format requested, uint32_t &job) {
			bool srgb = isSRGBFormat(src);
			Format rgb = (srgb) ? FormatRGBu8ns : FormatRGBu8n;
			Format rgba = (srgb) ? FormatRGBAu8ns : FormatRGBAu8n;
			auto rgba_target = [&]() { return (requested == rgb) ? rgb : rgba; };
			switch(src) {
				case FormatBC1RGBu8n: case FormatBC1RGBu8ns: job = HasRGB8 | HasBlack; return rgb;
				case FormatBC1RGBAu8n: case FormatBC1RGBAu8ns: job = HasRGB8A1 | HasBlack; return rgba_target();
				case FormatBC2RGBAu8n: case FormatBC2RGBAu8ns: job = HasRGB8A4; return rgba_target();
				case FormatBC3RGBAu8n: case FormatBC3RGBAu8ns: job = HasRGBA8; return rgba_target();
				case FormatBC4Ri8n: job = HasR8; return FormatRi8n;
				case FormatBC4Ru8n: job = HasR8; return FormatRu8n;
				case FormatBC5RGi8n: job = HasRG8; return FormatRGi8n;
				case FormatBC5RGu8n: job = HasRG8; return FormatRGu8n;
				default: return FormatUnknown;
			}
		}

		// the block format and job of a pixel format; warn is set for the rows whose result is fixed
		Format get_encode_target(Format src, Format requested, uint32_t &job, bool &warn) {
			warn = true;
			switch(src) {
				case FormatRi8n: job = HasR8; return FormatBC4Ri8n;
				case FormatRu8n: job = HasR8; return FormatBC4Ru8n;
				case FormatRGi8n: job = HasRG8; return FormatBC5RGi8n;
				case FormatRGu8n: job = HasRG8; return FormatBC5RGu8n;
				case FormatRGBu8n: job = HasRGB8 | HasBlack; return FormatBC1RGBu8n;
				case FormatRGBu8ns: job = HasRGB8 | HasBlack; return FormatBC1RGBu8ns;
				case FormatRGBAu8n: case FormatRGBAu8ns: break;
				default: return FormatUnknown;
			}
			warn = false;
			bool srgb = (src == FormatRGBAu8ns);
			if(requested == ((srgb) ? FormatBC1RGBu8ns : FormatBC1RGBu8n)) job = HasRGB8 | HasBlack;
			else if(requested == ((srgb) ? FormatBC1RGBAu8ns : FormatBC1RGBAu8n)) job = HasRGB8A1 | HasBlack;
			else if(requested == ((srgb) ? FormatBC2RGBAu8ns : FormatBC2RGBAu8n)) job = HasRGB8A4;
			else {
				job = HasRGBA8;
				return (srgb) ? FormatBC3RGBAu8ns : FormatBC3RGBAu8n;
			}
			return requested;
		}

		using ImageBlockRows::create_result;
		using ImageBlockRows::for_block_rows;

		uint32_t get_block_bytes(uint32_t job) {
			uint32_t ret = 0;
			for(uint32_t bit : { HasR8, HasG8, HasA8, HasA4, HasRGB8 }) ret += (job & bit) ? 8 : 0;
			return ret;
		}

	} // namespace

	/*
	 */
	ImageCoderBC15::ImageCoderBC15() : ImageCoder(FlagDecodeEncode, {
		FormatBC1RGBu8n, FormatBC1RGBu8ns, FormatBC1RGBAu8n, FormatBC1RGBAu8ns,
		FormatBC2RGBAu8n, FormatBC2RGBAu8ns, FormatBC3RGBAu8n, FormatBC3RGBAu8ns,
		FormatBC4Ri8n, FormatBC4Ru8n, FormatBC5RGi8n, FormatBC5RGu8n,
	}) {

	}

	ImageCoderBC15::~ImageCoderBC15() {

	}

	/*
	 */
	Image ImageCoderBC15::decode(Format format, const Image &src, Image::Flags, Async *) {
		PELK_ASSERT(src.isAllocated(), "ImageCoderBC15::decode(): image is not allocated");
		Image ret;
		Layout layout;
		Format target = get_decode_target(src.getFormat(), format, layout.job);
		if(target == FormatUnknown) {
			Log::printf(Log::Error, "ImageCoderBC15::decode(): can't decode %s\n", src.getDescription().get());
			return ret;
		}
		if(format != FormatUnknown && format != target) Log::printf(Log::Warning, "ImageCoderBC15::decode(): decode to %s instead of %s\n", getFormatName(target), getFormatName(format));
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

	Image ImageCoderBC15::encode(Format format, const Image &src, Image::Flags flags, Async *async) {
		PELK_ASSERT(src.isAllocated(), "ImageCoderBC15::encode(): image is not allocated");
		Image ret;
		Layout layout;
		bool warn = false;
		Format target = get_encode_target(src.getFormat(), format, layout.job, warn);
		if(target == FormatUnknown) {
			Log::printf(Log::Error, "ImageCoderBC15::encode(): can't encode %s to %s\n", src.getDescription().get(), (isValidFormat(format)) ? getFormatName(format) : "Unknown");
			return ret;
		}
		if(warn && format != FormatUnknown && format != target) Log::printf(Log::Warning, "ImageCoderBC15::encode(): encode to %s instead of %s\n", getFormatName(target), getFormatName(format));

		// a pool for this call when the caller gives none
		Async pool;
		async = ImageBlockRows::get_pool(async, pool, "ImageCoderBC15::encode()");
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
