// ASTC block encoder.
//
// A block is loaded in 16-bit units (LDR bytes as v * 257, half floats as
// their log-encoded values) and as floats: LDR as bytes / 255, HDR as the
// log-encoded values / 65535, so that HDR errors are measured in a log-like
// domain where the decoded levels lie on a line as LDR ones do. Constant
// blocks become void extents. Otherwise up to seven endpoint candidates
// (coders) are built for one to four partitions and one or two planes, the
// partition maps ranked first by the error of a line through each partition
// (HDR blocks over 16 texels: of every distinct map those sharing the most
// texels with clusters of the block; their RGB also gets coders of lines in
// equal steps on every component, the base and scale mode's shape; blocks
// that one partition already fits closely get none: the default over 16
// texels, FlagFast on LDR ones over 16 texels of two or more components).
// Every weight grid, weight range and coder then gets an estimate from the
// texels' ideal weights (their projections on the endpoints) and the error of
// its endpoints once coded at the bits left (FlagFast and blocks of 16 texels: a
// noise model of the direct mode's colour range); the best few
// are coded in full (LDR blocks over 16 texels, HDR 4x4 under FlagFast: none
// far behind the kept errors),
// grid weights computed directly from the ideal weights, and the least
// squared errors are kept. Their endpoints are refitted by
// least squares for the chosen weights, the best refitted one taken, its
// colour values refined by local search (not under FlagFast on blocks of up to
// 36 texels) and its grid weights by single level steps (reduced grids; under
// FlagFast one pass on LDR blocks over 16 texels only). FlagFast
// on LDR blocks puts only the component least correlated with the others on a
// plane of its own; on 4x4 it starts from the bounding box alone, keeps two
// planes where they halve the error (tried only where one leaves enough),
// ranks only the full grid where one partition fits closely, codes two modes
// in full and refits none already close. Texels take the nearest weight
// level next to their projection on the endpoints. All
// arithmetic is integer or single precision without contraction, summed in
// one order, so equal input gives equal blocks on every pool and processor.
#include <algorithm>
#include <bit>
#include <cfloat>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include <core/PelkLog.h>

#include "PelkImageASTC.h"
#include "PelkImageEndpointFit.h"

namespace Pelk {

	using Color = ImageCoderASTC::Color;
	using RangeMode = ImageCoderASTC::RangeMode;
	using Coder = ImageCoderASTC;
	// a colour is read as four lanes at once
	static_assert(sizeof(Color) == 4 * sizeof(int32_t));

	namespace {


		constexpr float Threshold = 1e-6f;
		// partition maps ranked per partition count (blocks of more than 16 texels: Large)
		constexpr uint32_t Patterns2 = 64, Patterns3 = 16, Patterns4 = 0, LargePatterns2 = 256, LargePatterns3 = 64;
		constexpr uint32_t FastPatterns2 = 32, FastPatterns3 = 0, FastPatterns4 = 0;
		constexpr uint32_t BestPatterns2 = 256, BestPatterns3 = 64, BestPatterns4 = 64;
		// FlagBest on blocks of 16 texels: maps of four partitions (their colours get few bits)
		constexpr uint32_t SmallBestPatterns4 = 8;
		constexpr uint32_t NumCoders = 9;
		// partition maps tried per partition count, the nearest to the texels' clusters
		constexpr uint32_t FastTries = 2, Tries2 = 8, Tries3 = 4, BestTries = 32;
		// FlagBest on LDR blocks over 16 texels (the trials' estimates gain more than further maps)
		constexpr uint32_t LargeBestTries = 16;
		// the default on blocks of 16 texels (the later maps rarely won)
		constexpr uint32_t SmallTries2 = 6, SmallTries3 = 2;
		// of the two-partition maps the first ranked also tried on two planes (FlagBest: every one,
		// on LDR blocks over 16 texels TwoPlaneTries as the default; the default on blocks of 16 texels: the first)
		constexpr uint32_t TwoPlaneTries = 2, SmallTwoPlaneTries = 1;
		// the default on LDR blocks over 16 texels without alpha: none (there they rarely won)
		constexpr uint32_t LargeTwoPlaneTries = 0;
		// the default on LDR blocks of 17 to 36 texels: maps of two and of three partitions tried
		constexpr uint32_t MidTries2 = 6, MidTries3 = 2;
		// the default on LDR blocks over 16 texels: no partition maps where the one-partition
		// error is under this per texel, and partition coders kept only with an error under a
		// share of the one-partition coder's (blocks of 26 to 36 texels: MidPartitionShare);
		// the others rarely won, and their estimates need the most endpoint codings
		constexpr float SmoothError = 1e-4f, PartitionShare = 0.7f, MidPartitionShare = 0.5f;
		// FlagFast on LDR blocks over 16 texels of two or more components: no partition maps where the
		// one-partition error is under this per texel and component (their one map rarely won there, and
		// ranking the maps took a fifth of the time; on one component they gain more)
		constexpr float FastSmoothError = 3.3e-4f;
		// FlagFast on LDR blocks of 16 texels: no partition maps and no reduced grids where one partition's
		// error is under this per texel and component (the full weight grid fits such blocks; maps gained
		// nothing there)
		constexpr float SmallFastSmoothError = 2e-5f;
		// FlagFast on LDR blocks of 16 texels: no two-plane coder where one partition on one plane leaves an
		// error under SmallFastPlaneError per texel and component (there two planes rarely won), and no
		// endpoint refinement of a coded mode under SmallFastFlatError (it gained little there)
		constexpr float SmallFastPlaneError = 1e-5f, SmallFastFlatError = 1e-6f;
		// FlagFast on LDR blocks over 16 texels that fit closely, per texel and component: where the bounding
		// box's one plane is under FastOneError no two planes nor axis endpoints tried; two planes kept only
		// where they halve one plane's error under FastTwoPlaneError; where the one-plane coder's smoothing
		// on the smallest grid is under FastSmoothGridError every reduced grid's estimate takes the
		// smoothings of that grid (larger ones smooth less; measuring each took the most of the search);
		// a first coded trial under FastFlatError ends the search (no more trials, endpoint refinement,
		// colour value steps or grid weight pass: those gained little there)
		constexpr float FastOneError = 1e-5f, FastTwoPlaneError = 3e-5f, FastSmoothGridError = 1e-5f, FastFlatError = 1e-5f;
		// FlagFast on LDR blocks over this many texels: the grids searched in order of their estimates'
		// bounds (on fewer the bounds cost more than the smoothings they spare)
		constexpr uint32_t FastOrderTexels = 36;
		// FlagBest on blocks of 16 texels: maps of two, of three and of four partitions tried,
		// two-partition maps on two planes (the later ones rarely won)
		constexpr uint32_t SmallBestTries2 = 16, SmallBestTries = 4, SmallBestTwoPlaneTries = 4;
		// FlagFast on LDR blocks of 16 texels
		constexpr uint32_t SmallFastPatterns2 = 8, SmallFastTries = 1, SmallFastTrials = 2;
		// FlagFast on LDR blocks over 16 texels: the first ranked map of two partitions, on two planes only
		// with one or two components (with more they were never taken on photos), no grid two points
		// wide or high (their estimates kept them ahead of better ones), two endpoint refinement passes,
		// a pass over the final grid weights of reduced grids, and no colour value steps on blocks of up
		// to 36 texels (the weight pass gains more there for its time)
		constexpr uint32_t LargeFastTries = 1, LargeFastGrid = 3, LargeFastRefines = 2, FastWeightPasses = 1, FastStepTexels = 36;
		// trials refined after the mode search (FlagFast: 1; blocks over 16 texels: BestKept, the
		// default on LDR ones LargeKept)
		constexpr uint32_t Kept = 3, BestKept = 6, LargeKept = 4;
		// passes over the final grid weights of reduced grids (FlagFast: on LDR blocks over 16 texels, FastWeightPasses)
		constexpr uint32_t WeightPasses = 2, BestWeightPasses = 4;
		// FlagBest on LDR blocks over 16 texels: the kept whose refined error is within this factor of
		// the least final error so far are made in full too, each in at most FinishRounds rounds of
		// endpoints fitted to the final weights (after the first, only those already below that error)
		constexpr float FinishRatio = 1.15f;
		constexpr uint32_t FinishRounds = 2;
		// modes coded in full after the estimates (HDR blocks under FlagFast: Trials)
		constexpr uint32_t FastTrials = 4, Trials = 32, BestTrials = 64, SmallBestTrials = 40;
		// the default on LDR blocks of 16 texels, whose trials are the most of their time, and over 16
		// texels; FlagBest over 16 texels, whose search takes every grid
		constexpr uint32_t SmallTrials = 16, LargeTrials = 32, LargeBestTrials = 96;
		// the default on HDR blocks of 16 texels (their estimates take in the base and scale mode)
		constexpr uint32_t HDRSmallTrials = 24;
		// HDR blocks over this many texels under FlagFast estimate from coded endpoints, as
		// the default does, and code fewer trials
		constexpr uint32_t FastHDRCodedTexels = 36, FastHDRCodedTrials = 16;
		// HDR RGB blocks over 16 texels: coders of lines in equal steps on every component (the
		// shape of the base and scale mode) for one, two and three partitions
		constexpr uint32_t ScaleCoders[3] = { 5, 7, 8 };
		// HDR blocks over 16 texels rank every distinct partition map, first kept the ones
		// sharing the most texels with clusters of the block (FlagFast, default, FlagBest; per
		// partition count)
		constexpr uint32_t HDRPicks[3][3] = { { 32, 0, 0 }, { 32, 32, 0 }, { 48, 48, 32 } };
		// FlagBest on those: maps tried per partition count and trials (the maps come nearer the texels;
		// four partitions: HDRBestTries4, two partitions on two planes: HDRBestTwoPlaneTries, the later
		// ones rarely won), and passes over the final grid weights of reduced grids
		constexpr uint32_t HDRBestTries = 16, HDRBestTries4 = 2, HDRBestTwoPlaneTries = 8, HDRBestTrials = 40, HDRBestWeightPasses = 2;
		// the coder of one partition's endpoints drawn in by this factor towards their middle
		constexpr uint32_t DrawnCoder = 5;
		constexpr float Drawn = 0.7f;
		// the same for the default on LDR blocks of up to 36 texels
		constexpr float MidDrawn = 0.85f;
		// LDR blocks over 16 texels: trials whose estimate is past this many times the last kept
		// error are not coded (their estimates, from the coded endpoints, rarely miss by as much)
		constexpr float FarTrials = 2.0f;
		// HDR blocks of 16 texels under FlagFast: the same past four times (they code as many trials as the default)
		constexpr float FastHDRFarTrials = 4.0f;

		// the standard's infill records of a grid: per texel four grid points and their
		// weights (sixteenths), and the weights' sums per grid point
		struct Infill {
			uint8_t indices[Coder::BlockSize2][4];
			uint8_t weights[Coder::BlockSize2][4];
			// the same weights as floats: a weight of 0 adds nothing to a sum of products of
			// non-negative values, so sums over all four match those over the records below
			float quads[Coder::BlockSize2][4];
			float norms[Coder::MaxIndices];
			// the texel under every grid point
			uint8_t under[Coder::MaxIndices];
			// the same records without the grid points of weight 0, in texel order: a
			// texel's from starts[i] to starts[i + 1], weights also as floats
			uint16_t starts[Coder::BlockSize2 + 1];
			uint8_t points[4 * Coder::BlockSize2];
			uint8_t shares[4 * Coder::BlockSize2];
			float floats[4 * Coder::BlockSize2];
			// and per grid point, from reaches[g] to reaches[g + 1]: the texels it reaches and
			// their weights, in texel order (the order of the records above)
			uint16_t reaches[Coder::MaxIndices + 1];
			uint8_t texels[4 * Coder::BlockSize2];
			float shared[4 * Coder::BlockSize2];
			// the mean over texels of the squares of their infill weights (in whole units): the
			// share of the grid points' independent errors that reaches a texel
			float spread;
		};

		struct ColorBlock {
			bool alpha;
			bool hdr;
			uint32_t width, height, size;
			uint32_t components;
			Color src[Coder::BlockSize2];
			float srcf[Coder::BlockSize2][4];
			// the infill records of the current grid (get_weights), the block size's place in the patterns
			const Infill *infill;
			uint32_t pattern;
			float error;
			Color colors[8];
		};

		struct ColorCoder {
			uint32_t plane = 0, planes = 1, partition = 0, partitions = 1;
			uint8_t indices[Coder::BlockSize2] = {};
			float error = FLT_MAX;
			Color colors[8] = {};
		};

		// per colour range, endpoint mode and partition the squared error of coding a
		// coder's endpoints (-1 when the mode can't code them); a bit per entry once known
		struct ColorDistances {
			float values[Coder::RangeModes][Coder::NumModes][Coder::Partitions];
			uint64_t known[Coder::RangeModes];
			void clear() { memset(known, 0, sizeof(known)); }
		};
		static_assert(Coder::NumModes * Coder::Partitions == 64);

		void set_component(Color &c, uint32_t i, int32_t value) {
			switch(i) {
				case 0: c.r = value; break;
				case 1: c.g = value; break;
				case 2: c.b = value; break;
				default: c.a = value; break;
			}
		}

		int32_t component(const Color &c, uint32_t i) {
			switch(i) {
				case 0: return c.r;
				case 1: return c.g;
				case 2: return c.b;
				default: return c.a;
			}
		}

		// a 16-bit endpoint value in the texel float space: LDR as the decoded byte,
		// HDR as the log-encoded value itself (errors in a log-like domain, linear in the
		// weights); values that decode to infinity or NaN lie far from every texel
		constexpr int32_t MaxFinite = 0xF7FF;
		[[gnu::always_inline]] inline float to_float(int32_t value, bool hdr) {
			if(hdr) return (value <= MaxFinite) ? (float)value * (1.0f / 65535.0f) : 16.0f;
			return (float)(value >> 8) * (1.0f / 255.0f);
		}

		// per weight range its levels in order of weight, the place of each level in that
		// order, the weights in that order, and per weight 0 to 64 the place of its nearest level
		struct LevelOrder {
			uint8_t order[Coder::IndexModes][32], rank[Coder::IndexModes][32], weight[Coder::IndexModes][32], closest[Coder::IndexModes][65];
			LevelOrder() {
				for(uint32_t r = 0; r < Coder::IndexModes; r++) {
					const RangeMode &range = astc_range_modes[r];
					uint32_t n = 0;
					for(uint32_t w = 0; w <= 64; w++) {
						for(uint32_t k = 0; k < range.range; k++) {
							if(range.unquantize_index[k] == w) order[r][n] = (uint8_t)k, rank[r][k] = (uint8_t)n++;
						}
					}
					for(uint32_t j = 0; j < range.range; j++) weight[r][j] = range.unquantize_index[order[r][j]];
					for(uint32_t w = 0; w <= 64; w++) closest[r][w] = rank[r][range.quantize_index[w]];
				}
			}
		};

		const LevelOrder &get_level_order() {
			static const LevelOrder ret;
			return ret;
		}

		// the endpoints of a block's partitions for the nearest level of texels: as
		// integers and floats
		struct Palette {
			float ends[Coder::Partitions][4][2];
			int32_t ints[Coder::Partitions][4][2];
			uint32_t levels;
			const RangeMode *range;
			bool hdr;
			const uint8_t *order, *rank, *weight, *closest;
			void build(const ColorBlock &block, const Color *endpoints, const RangeMode *range, uint32_t partitions) {
				levels = range->range;
				this->range = range;
				hdr = block.hdr;
				const LevelOrder &level_order = get_level_order();
				order = level_order.order[range->index];
				rank = level_order.rank[range->index];
				weight = level_order.weight[range->index];
				closest = level_order.closest[range->index];
				for(uint32_t p = 0; p < partitions; p++) {
					for(uint32_t c = 0; c < block.components; c++) {
						int32_t e0 = component(endpoints[2 * p], c), e1 = component(endpoints[2 * p + 1], c);
						ints[p][c][0] = e0, ints[p][c][1] = e1;
						ends[p][c][0] = to_float(e0, block.hdr);
						ends[p][c][1] = to_float(e1, block.hdr);
					}
				}
			}
		};

		// the number of partitions the texels' indices use
		uint32_t get_partitions(const ColorBlock &block, const uint8_t *indices) {
			// eight indices (0 to 3) a word: bit 1 of a byte for 2 and 3, both bits for 3
			uint64_t any = 0, three = 0;
			uint32_t i = 0;
			for(; i + 8 <= block.size; i += 8) {
				uint64_t w;
				memcpy(&w, indices + i, sizeof(w));
				any |= w, three |= w & (w >> 1);
			}
			uint32_t ret = (three & 0x0101010101010101ull) ? 4 : (any & 0x0202020202020202ull) ? 3 : (any & 0x0101010101010101ull) ? 2 : 1;
			for(; i < block.size; i++) ret = Pelk::max(ret, (uint32_t)indices[i] + 1);
			return ret;
		}

		using Float4 = float __attribute__((vector_size(16)));

		// the weight of a texel's projection on its partition's endpoints over N components, 0 to 1
		template <uint32_t N> [[gnu::always_inline]] inline float project_of(const Palette &palette, uint32_t p, const float *texel, const uint32_t *list) {
			float num = 0.0f, den = 0.0f;
			for(uint32_t j = 0; j < N; j++) {
				const float *e = palette.ends[p][list[j]];
				float d = e[1] - e[0];
				num += (texel[list[j]] - e[0]) * d;
				den += d * d;
			}
			return (den > 0.0f) ? Pelk::clamp(num / den, 0.0f, 1.0f) : 0.0f;
		}

		// nearest level over N components: the levels lie on a line (LDR bytes, HDR
		// log-encoded values), so the level nearest the texel's projection in weight and
		// its two neighbours in weight order are tried. Ties go to the lower level.
		// value(j, l, c) is component c of the level l, the j-th in weight order.
		// the search around the projection t: distance(j, l) of the j-th level in weight order, the level l
		template <class Distance> [[gnu::always_inline]] inline float nearest_around(const Palette &palette, float t, uint32_t &level, Distance &&distance) {
			uint32_t r = palette.closest[(uint32_t)(t * 64.0f + 0.5f)];
			uint32_t first = (r > 0) ? r - 1 : 0, last = Pelk::min(r + 1, palette.levels - 1);
			float best = FLT_MAX;
			uint32_t found = 0;
			for(uint32_t j = first; j <= last; j++) {
				uint32_t l = palette.order[j];
				float d = distance(j, l);
				if(d < best || (d == best && l < found)) best = d, found = l;
			}
			level = found;
			return best;
		}

		template <uint32_t N, class Value> [[gnu::always_inline]] inline float nearest_by(const Palette &palette, uint32_t p, const float *texel, const uint32_t *list, uint32_t &level, Value &&value) {
			float t = project_of<N>(palette, p, texel, list);
			return nearest_around(palette, t, level, [&](uint32_t j, uint32_t l) {
				float d = 0.0f;
				for(uint32_t c = 0; c < N; c++) {
					float v = texel[list[c]] - value(j, l, list[c]);
					d += v * v;
				}
				return d;
			});
		}

		template <uint32_t N> [[gnu::always_inline]] inline float nearest_of(const Palette &palette, uint32_t p, const float *texel, const uint32_t *list, uint32_t &level) {
			return nearest_by<N>(palette, p, texel, list, level, [&](uint32_t j, uint32_t, uint32_t c) {
				int32_t w = palette.weight[j];
				const int32_t *e = palette.ints[p][c];
				return to_float((e[0] * (64 - w) + e[1] * w + 32) >> 6, palette.hdr);
			});
		}

		uint32_t get_mask_list(uint32_t components, uint32_t mask, uint32_t *list) {
			uint32_t n = 0;
			for(uint32_t c = 0; c < components; c++) {
				if((mask >> c) & 1) list[n++] = c;
			}
			return n;
		}

		// nearest level of a texel over the given component mask; ties go to the lower level
		float nearest(const Palette &palette, uint32_t p, const float *texel, uint32_t components, uint32_t mask, uint32_t &level) {
			uint32_t list[4];
			switch(get_mask_list(components, mask, list)) {
				case 1: return nearest_of<1>(palette, p, texel, list, level);
				case 2: return nearest_of<2>(palette, p, texel, list, level);
				case 3: return nearest_of<3>(palette, p, texel, list, level);
				case 4: return nearest_of<4>(palette, p, texel, list, level);
				default: level = 0; return 0.0f;
			}
		}

		using Ints4 = int32_t __attribute__((vector_size(16)));

		// the values of the level of weight w on four components, each as to_float of
		// (e0 * (64 - w) + e1 * w + 32) >> 6 (base: e0 * 64 + 32, delta: e1 - e0)
		[[gnu::always_inline]] inline Float4 level_values(Ints4 base, Ints4 delta, Ints4 w, bool hdr) {
			Ints4 v = (base + delta * w) >> 6;
			if(hdr) {
				Float4 f = __builtin_convertvector(v, Float4) * (1.0f / 65535.0f), far = { 16.0f, 16.0f, 16.0f, 16.0f };
				return (v <= MaxFinite) ? f : far;
			}
			return __builtin_convertvector(v >> 8, Float4) * (1.0f / 255.0f);
		}

		// the endpoints of every partition over the components of the first plane and then
		// of the second (list), with each line's direction and squared length summed as
		// project_of sums them, and the levels' values in that order (table: where they are
		// fewer than the texels)
		template <uint32_t N0, uint32_t N1> struct Lines {
			static constexpr uint32_t N = N0 + N1;
			float den[Coder::Partitions][2];
			Float4 e0[Coder::Partitions], d[Coder::Partitions];
			Ints4 base[Coder::Partitions], delta[Coder::Partitions];
			Float4 values[Coder::Partitions][32];
			// without the table: the levels whose values are made, per partition
			uint32_t made[Coder::Partitions];
			// the level nearest took last
			uint32_t level;
			void build(const Palette &palette, uint32_t partitions, const uint32_t *list, bool table) {
				for(uint32_t p = 0; p < partitions; p++) {
					made[p] = 0;
					float s0 = 0.0f, s1 = 0.0f;
					base[p] = Ints4 {}, delta[p] = Ints4 {}, e0[p] = Float4 {}, d[p] = Float4 {};
					for(uint32_t j = 0; j < N; j++) {
						const float *e = palette.ends[p][list[j]];
						float dd = e[1] - e[0];
						e0[p][j] = e[0], d[p][j] = dd;
						if(j < N0) s0 += dd * dd;
						else s1 += dd * dd;
						const int32_t *ints = palette.ints[p][list[j]];
						base[p][j] = ints[0] * 64 + 32, delta[p][j] = ints[1] - ints[0];
					}
					den[p][0] = s0, den[p][1] = s1;
					if(!table) continue;
					for(uint32_t j = 0; j < palette.levels; j++) values[p][j] = level_values(base[p], delta[p], Ints4 {} + (int32_t)palette.weight[j], palette.hdr);
				}
			}
			// nearest_by over the components Lo to Hi of the list, x the texel's in list order (four floats)
			template <uint32_t Lo, uint32_t Hi, bool Table> [[gnu::always_inline]] inline float nearest(const Palette &palette, uint32_t p, const float *x) {
				Float4 xv;
				memcpy(&xv, x, sizeof(xv));
				// the products a lane each, summed in component order
				Float4 m = (xv - e0[p]) * d[p];
				float num = 0.0f;
				for(uint32_t j = Lo; j < Hi; j++) num += m[j];
				float length = den[p][(Lo) ? 1 : 0];
				float t = (length > 0.0f) ? Pelk::clamp(num / length, 0.0f, 1.0f) : 0.0f;
				return nearest_around(palette, t, level, [&](uint32_t j, uint32_t) {
					float e = 0.0f;
					// without the table a level's values are made at its first use
					if(!Table && !(made[p] & (1u << j))) {
						values[p][j] = level_values(base[p], delta[p], Ints4 {} + (int32_t)palette.weight[j], palette.hdr);
						made[p] |= 1u << j;
					}
					// the squares a lane each, summed in component order
					Float4 v = xv - values[p][j];
					v *= v;
					for(uint32_t c = Lo; c < Hi; c++) e += v[c];
					return e;
				});
			}
		};

		// full-resolution error: every texel takes its nearest level (the plane component its own on two planes)
		template <uint32_t N0, uint32_t N1, bool Table> float color_error_lines(const ColorBlock &block, const Palette &palette, Lines<N0, N1> &lines, const uint8_t *indices, const uint32_t *list) {
			float ret = 0.0f;
			for(uint32_t i = 0; i < block.size && ret < block.error; i++) {
				// one plane: the list is every component in order
				float gathered[4] = {};
				const float *x = block.srcf[i];
				if(N1) {
					for(uint32_t c = 0; c < N0 + N1; c++) gathered[c] = block.srcf[i][list[c]];
					x = gathered;
				}
				ret += lines.template nearest<0, N0, Table>(palette, indices[i], x);
				if(N1) ret += lines.template nearest<N0, N0 + N1, Table>(palette, indices[i], x);
			}
			return ret;
		}

		template <uint32_t N0, uint32_t N1> float color_error_of(const ColorBlock &block, const Palette &palette, uint32_t partitions, const uint8_t *indices, const uint32_t *list0, const uint32_t *list1) {
			uint32_t list[4];
			for(uint32_t c = 0; c < N0; c++) list[c] = list0[c];
			if(N1) list[N0] = list1[0];
			bool table = (palette.levels * partitions <= block.size);
			Lines<N0, N1> lines;
			lines.build(palette, partitions, list, table);
			if(table) return color_error_lines<N0, N1, true>(block, palette, lines, indices, list);
			return color_error_lines<N0, N1, false>(block, palette, lines, indices, list);
		}

		float get_color_error(const ColorBlock &block, const Color *colors, const RangeMode *range, uint32_t planes, uint32_t plane, const uint8_t *indices) {
			Palette palette;
			uint32_t partitions = get_partitions(block, indices);
			palette.build(block, colors, range, partitions);
			uint32_t all = (1u << block.components) - 1;
			uint32_t mask0 = (planes == 2) ? (all & ~(1u << plane)) : all;
			uint32_t list0[4], list1[1] = { plane };
			uint32_t n0 = get_mask_list(block.components, mask0, list0);
			switch(n0 * 2 + ((planes == 2) ? 1 : 0)) {
				case 2: return color_error_of<1, 0>(block, palette, partitions, indices, list0, list1);
				case 3: return color_error_of<1, 1>(block, palette, partitions, indices, list0, list1);
				case 4: return color_error_of<2, 0>(block, palette, partitions, indices, list0, list1);
				case 5: return color_error_of<2, 1>(block, palette, partitions, indices, list0, list1);
				case 6: return color_error_of<3, 0>(block, palette, partitions, indices, list0, list1);
				case 7: return color_error_of<3, 1>(block, palette, partitions, indices, list0, list1);
				case 8: return color_error_of<4, 0>(block, palette, partitions, indices, list0, list1);
				default: return 0.0f;
			}
		}

		// a texel's infilled value of non-negative grid values (times 16), summed in record order
		[[gnu::always_inline]] inline float infill_of(const Infill &r, uint32_t i, const float *grid) {
			const uint8_t *at = r.indices[i];
			const float *w = r.quads[i];
			return w[0] * grid[at[0]] + w[1] * grid[at[1]] + w[2] * grid[at[2]] + w[3] * grid[at[3]];
		}

		[[gnu::always_inline]] inline uint32_t infill(const ColorBlock &block, uint32_t i, const uint8_t *grid) {
			const Infill &r = *block.infill;
			const uint8_t *at = r.indices[i], *w = r.weights[i];
			uint32_t sum = w[0] * grid[at[0]] + w[1] * grid[at[1]] + w[2] * grid[at[2]] + w[3] * grid[at[3]];
			return (sum + 8) >> 4;
		}

		// reduced-grid error: texel weights infilled from the grid weights (colors: all 8 endpoints)
		float get_grid_error(const ColorBlock &block, const Color *colors, uint32_t partitions, uint32_t planes, uint32_t plane, const uint8_t *indices, const uint8_t *weights_0, const uint8_t *weights_1) {
			// per partition its endpoints as level_values takes them (the endpoints past the block's partitions are not set)
			Ints4 base[Coder::Partitions] = {}, delta[Coder::Partitions] = {};
			for(uint32_t p = 0; p < partitions; p++) {
				for(uint32_t c = 0; c < 4; c++) {
					int32_t e0 = component(colors[2 * p], c), e1 = component(colors[2 * p + 1], c);
					base[p][c] = e0 * 64 + 32, delta[p][c] = e1 - e0;
				}
			}
			// the component of the second plane (a lane mask), none past the last
			uint32_t second = (planes == 2) ? plane : 4;
			Ints4 lanes = { 0, 1, 2, 3 }, on_second = (lanes == (int32_t)second);
			auto error_of = [&]<uint32_t C, bool Hdr>() {
				float ret = 0.0f;
				for(uint32_t i = 0; i < block.size && ret < block.error; i++) {
					int32_t w0 = (int32_t)infill(block, i, weights_0);
					int32_t w1 = (planes == 2) ? (int32_t)infill(block, i, weights_1) : w0;
					Ints4 w = (on_second) ? (Ints4 {} + w1) : (Ints4 {} + w0);
					uint32_t p = indices[i];
					Float4 texel;
					memcpy(&texel, block.srcf[i], sizeof(texel));
					Float4 d = texel - level_values(base[p], delta[p], w, Hdr);
					d *= d;
					for(uint32_t c = 0; c < C; c++) ret += d[c];
				}
				return ret;
			};
			switch(block.components * 2 + ((block.hdr) ? 1 : 0)) {
				case 2: return error_of.template operator()<1, false>();
				case 3: return error_of.template operator()<1, true>();
				case 4: return error_of.template operator()<2, false>();
				case 5: return error_of.template operator()<2, true>();
				case 6: return error_of.template operator()<3, false>();
				case 7: return error_of.template operator()<3, true>();
				case 8: return error_of.template operator()<4, false>();
				case 9: return error_of.template operator()<4, true>();
				default: return 0.0f;
			}
		}

		uint32_t get_scale(uint32_t size) {
			return (size > 1) ? (size / 2 + 1024) / (size - 1) : 0;
		}

		// grid weights from the ideal weights of the texels (their projections on the
		// endpoints): each grid point first takes the texel under it, then two rounds
		// move every point by the infill-weighted mean of its texels' residuals; the
		// result quantised to the nearest level of the range. The block's infill records
		// (get_weights) are the grid's.
		// the projections of a texel map's last endpoints: a partition whose endpoints are the
		// same keeps its texels' projections
		struct Projections {
			const uint8_t *indices = nullptr;
			uint32_t planes = 0, plane = 0, partitions = 0;
			float ends[Coder::Partitions][4][2];
			float ideal[Coder::Planes][Coder::BlockSize2];
		};

		// the grid weights before quantisation (unquantised, per plane) are kept there, or taken
		// from there when ready (made for the same endpoints, texels and grid)
		void get_color_weights(const ColorBlock &block, const Color *colors, const RangeMode *range, uint32_t planes, uint32_t plane, const uint8_t *indices, uint32_t width, uint32_t height, uint8_t *weights_0, uint8_t *weights_1, Projections *known = nullptr, float (*unquantised)[Coder::MaxIndices] = nullptr, bool ready = false) {
			if(ready) {
				for(uint32_t l = 0; l < planes; l++) {
					uint8_t *weights = (l == 0) ? weights_0 : weights_1;
					for(uint32_t g = 0; g < width * height; g++) weights[g] = range->unquantize_index[range->quantize_index[(uint32_t)(unquantised[l][g] * 64.0f + 0.5f)]];
				}
				return;
			}
			Palette palette;
			uint32_t partitions = get_partitions(block, indices);
			palette.build(block, colors, range, partitions);
			uint32_t all = (1u << block.components) - 1;
			uint32_t mask0 = (planes == 2) ? (all & ~(1u << plane)) : all;
			uint32_t size = width * height;
			const float *norms = block.infill->norms;
			const uint8_t *under = block.infill->under;
			// the partitions whose projections are known
			bool same[Coder::Partitions] = {};
			if(known) {
				if(known->indices == indices && known->planes == planes && known->plane == plane && known->partitions == partitions) {
					for(uint32_t p = 0; p < partitions; p++) same[p] = (memcmp(known->ends[p], palette.ends[p], block.components * sizeof(palette.ends[p][0])) == 0);
				}
				known->indices = indices, known->planes = planes, known->plane = plane, known->partitions = partitions;
				for(uint32_t p = 0; p < partitions; p++) memcpy(known->ends[p], palette.ends[p], block.components * sizeof(palette.ends[p][0]));
			}
			for(uint32_t l = 0; l < planes; l++) {
				uint32_t mask = (l == 0) ? mask0 : (1u << plane);
				uint8_t *weights = (l == 0) ? weights_0 : weights_1;
				float grid[Coder::MaxIndices];
				float own[Coder::BlockSize2], *ideal = (known) ? known->ideal[l] : own;
				uint32_t list[4];
				// project_of with each partition's line and squared length taken once
				auto project_all = [&]<uint32_t N>() {
					float starts[Coder::Partitions][N], dirs[Coder::Partitions][N], lengths[Coder::Partitions];
					for(uint32_t p = 0; p < partitions; p++) {
						float den = 0.0f;
						for(uint32_t j = 0; j < N; j++) {
							const float *e = palette.ends[p][list[j]];
							float d = e[1] - e[0];
							starts[p][j] = e[0], dirs[p][j] = d;
							den += d * d;
						}
						lengths[p] = den;
					}
					for(uint32_t i = 0; i < block.size; i++) {
						uint32_t p = indices[i];
						if(same[p]) continue;
						const float *texel = block.srcf[i];
						float num = 0.0f;
						for(uint32_t j = 0; j < N; j++) num += (texel[list[j]] - starts[p][j]) * dirs[p][j];
						float den = lengths[p];
						ideal[i] = (den > 0.0f) ? Pelk::clamp(num / den, 0.0f, 1.0f) : 0.0f;
					}
				};
				switch(get_mask_list(block.components, mask, list)) {
					case 1: project_all.template operator()<1>(); break;
					case 2: project_all.template operator()<2>(); break;
					case 3: project_all.template operator()<3>(); break;
					case 4: project_all.template operator()<4>(); break;
					default: for(uint32_t i = 0; i < block.size; i++) ideal[i] = 0.0f;
				}
				for(uint32_t g = 0; g < size; g++) grid[g] = ideal[under[g]];
				const uint16_t *reaches = block.infill->reaches;
				const uint8_t *texels = block.infill->texels;
				const float *shared = block.infill->shared;
				for(uint32_t round = 0; round < 2; round++) {
					float residuals[Coder::BlockSize2];
					for(uint32_t i = 0; i < block.size; i++) residuals[i] = ideal[i] - infill_of(*block.infill, i, grid) * (1.0f / 16.0f);
					// each point moved by its texels' residuals summed in texel order
					for(uint32_t g = 0; g < size; g++) {
						float move = 0.0f;
						for(uint32_t k = reaches[g]; k < reaches[g + 1]; k++) move += shared[k] * residuals[texels[k]];
						if(norms[g] > 0.0f) grid[g] = Pelk::clamp(grid[g] + move / norms[g], 0.0f, 1.0f);
					}
				}
				for(uint32_t g = 0; g < size; g++) weights[g] = range->unquantize_index[range->quantize_index[(uint32_t)(grid[g] * 64.0f + 0.5f)]];
				if(unquantised) memcpy(unquantised[l], grid, size * sizeof(float));
			}
		}

		// grid weights moved one level up or down, a point at a time, where that lowers the
		// error of the texels the point reaches; passes end early when nothing moves
		void refine_grid_weights(const ColorBlock &block, const Color *colors, const RangeMode *range, uint32_t planes, uint32_t plane, const uint8_t *indices, uint32_t width, uint32_t height, uint32_t passes, uint8_t (*grid)[Coder::MaxIndices]) {
			int32_t ends[2 * Coder::Partitions][4];
			for(uint32_t e = 0; e < 2 * Coder::Partitions; e++) {
				for(uint32_t c = 0; c < 4; c++) ends[e][c] = component(colors[e], c);
			}
			uint32_t second = (planes == 2) ? plane : 4;
			auto texel_error = [&](uint32_t i, uint32_t l) {
				int32_t w = (int32_t)infill(block, i, grid[l]);
				const int32_t *e0 = ends[2 * indices[i]], *e1 = ends[2 * indices[i] + 1];
				const float *texel = block.srcf[i];
				float ret = 0.0f;
				for(uint32_t c = 0; c < block.components; c++) {
					if((c == second) != (l == 1)) continue;
					float d = texel[c] - to_float((e0[c] * (64 - w) + e1[c] * w + 32) >> 6, block.hdr);
					ret += d * d;
				}
				return ret;
			};
			// the texels every grid point reaches, in texel order
			uint32_t size = width * height;
			uint16_t starts[Coder::MaxIndices + 1] = {};
			uint8_t texels[4 * Coder::BlockSize2];
			for(uint32_t i = 0; i < block.size; i++) {
				for(uint32_t j = 0; j < 4; j++) if(block.infill->weights[i][j]) starts[block.infill->indices[i][j] + 1]++;
			}
			for(uint32_t g = 0; g < size; g++) starts[g + 1] = (uint16_t)(starts[g + 1] + starts[g]);
			uint16_t fill[Coder::MaxIndices];
			memcpy(fill, starts, sizeof(fill));
			for(uint32_t i = 0; i < block.size; i++) {
				for(uint32_t j = 0; j < 4; j++) {
					uint32_t g = block.infill->indices[i][j];
					if(!block.infill->weights[i][j] || (fill[g] > starts[g] && texels[fill[g] - 1] == i)) continue;
					texels[fill[g]++] = (uint8_t)i;
				}
			}
			const LevelOrder &level_order = get_level_order();
			const uint8_t *order = level_order.order[range->index], *rank = level_order.rank[range->index];
			float errors[Coder::Planes][Coder::BlockSize2], next[Coder::BlockSize2];
			for(uint32_t l = 0; l < planes; l++) for(uint32_t i = 0; i < block.size; i++) errors[l][i] = texel_error(i, l);
			for(uint32_t pass = 0; pass < passes; pass++) {
				bool moved = false;
				for(uint32_t l = 0; l < planes; l++) {
					for(uint32_t g = 0; g < size; g++) {
						uint8_t saved = grid[l][g];
						uint32_t r = rank[range->quantize_index[saved]];
						for(int32_t step : { -1, 1 }) {
							int32_t n = (int32_t)r + step;
							if(n < 0 || n >= (int32_t)range->range) continue;
							grid[l][g] = range->unquantize_index[order[n]];
							float delta = 0.0f;
							for(uint32_t k = starts[g]; k < fill[g]; k++) {
								uint32_t i = texels[k];
								next[i] = texel_error(i, l);
								delta += next[i] - errors[l][i];
							}
							if(delta < 0.0f) {
								for(uint32_t k = starts[g]; k < fill[g]; k++) errors[l][texels[k]] = next[texels[k]];
								moved = true;
								break;
							}
							grid[l][g] = saved;
						}
					}
				}
				if(!moved) break;
			}
		}

		// the weight of every texel (0 to 64) per plane: infilled from the grid weights, or its nearest level
		// every texel's weight of its nearest level on the full grid (the plane component its own on two planes)
		template <uint32_t N0, uint32_t N1> void texel_levels(const ColorBlock &block, const Palette &palette, uint32_t partitions, const uint8_t *indices, const uint32_t *list0, const uint32_t *list1, uint8_t (*weights)[Coder::BlockSize2]) {
			uint32_t list[4];
			for(uint32_t c = 0; c < N0; c++) list[c] = list0[c];
			if(N1) list[N0] = list1[0];
			Lines<N0, N1> lines;
			lines.build(palette, partitions, list, false);
			const uint8_t *unquantize = palette.range->unquantize_index;
			for(uint32_t i = 0; i < block.size; i++) {
				float gathered[4] = {};
				const float *x = block.srcf[i];
				if(N1) {
					for(uint32_t c = 0; c < N0 + N1; c++) gathered[c] = block.srcf[i][list[c]];
					x = gathered;
				}
				lines.template nearest<0, N0, false>(palette, indices[i], x);
				weights[0][i] = unquantize[lines.level];
				if(N1) {
					lines.template nearest<N0, N0 + N1, false>(palette, indices[i], x);
					weights[1][i] = unquantize[lines.level];
				}
			}
		}

		void get_texel_weights(ColorBlock &block, const Color *colors, const RangeMode *range, uint32_t planes, uint32_t plane, const uint8_t *indices, bool reduced, uint32_t width, uint32_t height, uint8_t (*weights)[Coder::BlockSize2]) {
			if(reduced) {
				uint8_t grid[2][Coder::MaxIndices];
				get_color_weights(block, colors, range, planes, plane, indices, width, height, grid[0], grid[1]);
				for(uint32_t l = 0; l < planes; l++) {
					for(uint32_t i = 0; i < block.size; i++) weights[l][i] = (uint8_t)infill(block, i, grid[l]);
				}
				return;
			}
			Palette palette;
			uint32_t partitions = get_partitions(block, indices);
			palette.build(block, colors, range, partitions);
			uint32_t all = (1u << block.components) - 1;
			uint32_t mask0 = (planes == 2) ? (all & ~(1u << plane)) : all;
			uint32_t list0[4], list1[1] = { plane };
			uint32_t n0 = get_mask_list(block.components, mask0, list0);
			switch(n0 * 2 + ((planes == 2) ? 1 : 0)) {
				case 2: return texel_levels<1, 0>(block, palette, partitions, indices, list0, list1, weights);
				case 3: return texel_levels<1, 1>(block, palette, partitions, indices, list0, list1, weights);
				case 4: return texel_levels<2, 0>(block, palette, partitions, indices, list0, list1, weights);
				case 5: return texel_levels<2, 1>(block, palette, partitions, indices, list0, list1, weights);
				case 6: return texel_levels<3, 0>(block, palette, partitions, indices, list0, list1, weights);
				case 7: return texel_levels<3, 1>(block, palette, partitions, indices, list0, list1, weights);
				case 8: return texel_levels<4, 0>(block, palette, partitions, indices, list0, list1, weights);
				default: break;
			}
			for(uint32_t i = 0; i < block.size; i++) {
				uint32_t level = 0;
				nearest(palette, indices[i], block.srcf[i], block.components, mask0, level);
				weights[0][i] = range->unquantize_index[level];
				if(planes == 2) {
					nearest(palette, indices[i], block.srcf[i], block.components, 1u << plane, level);
					weights[1][i] = range->unquantize_index[level];
				}
			}
		}

		// least-squares endpoints of every partition for the texels' weights (16-bit units);
		// components past the block's repeat its last one, alpha stays when not coded
		void fit_endpoints(const ColorBlock &block, uint32_t planes, uint32_t plane, const uint8_t *indices, uint32_t partitions, const uint8_t (*weights)[Coder::BlockSize2], Color *colors) {
			uint32_t second = (planes == 2) ? plane : 4;
			for(uint32_t p = 0; p < partitions; p++) {
				int32_t fitted[2][4];
				for(uint32_t c = 0; c < block.components; c++) {
					fitted[0][c] = component(colors[2 * p], c), fitted[1][c] = component(colors[2 * p + 1], c);
					const uint8_t *w = weights[(c == second) ? 1 : 0];
					ImageEndpointFit fit;
					for(uint32_t i = 0; i < block.size; i++) {
						if(indices[i] == p) fit.add((float)w[i] * (1.0f / 64.0f), (float)component(block.src[i], c));
					}
					float e0 = 0.0f, e1 = 0.0f;
					if(!fit.solve(e0, e1)) continue;
					float limit = (block.hdr) ? (float)MaxFinite : 65535.0f;
					fitted[0][c] = (int32_t)Pelk::clamp(e0 + 0.5f, 0.0f, limit);
					fitted[1][c] = (int32_t)Pelk::clamp(e1 + 0.5f, 0.0f, limit);
				}
				for(uint32_t e = 0; e < 2; e++) {
					Color &color = colors[2 * p + e];
					int32_t last = fitted[e][block.components - 1];
					color.r = fitted[e][0];
					color.g = (block.components > 1) ? fitted[e][1] : last;
					color.b = (block.components > 2) ? fitted[e][2] : last;
					if(block.components == 4) color.a = fitted[e][3];
				}
			}
		}

		// the texels' ideal weights on their partitions' endpoints, per plane, with the
		// squared endpoint distance that scales a weight error into a colour error
		struct IdealWeights {
			float weights[2][Coder::BlockSize2];
			float scales[2][Coder::BlockSize2];
			float scale;
			float residual;
		};

		// per plane its components in order (on one plane: all of them)
		template <uint32_t N, bool Two> void ideal_weights_of(const ColorBlock &block, const float (*ends)[4][2], uint32_t second, const uint8_t *indices, IdealWeights &ideal) {
			uint32_t lists[2][4] = {}, counts[2] = {};
			for(uint32_t c = 0; c < N; c++) {
				uint32_t l = (Two && c == second) ? 1 : 0;
				lists[l][counts[l]++] = c;
			}
			float scale = 0.0f, residual = 0.0f;
			for(uint32_t i = 0; i < block.size; i++) {
				const float *texel = block.srcf[i];
				const float (*e)[2] = ends[indices[i]];
				for(uint32_t l = 0; l < ((Two) ? 2u : 1u); l++) {
					uint32_t n = (Two) ? counts[l] : N;
					float num = 0.0f, den = 0.0f;
					for(uint32_t j = 0; j < n; j++) {
						uint32_t c = (Two) ? lists[l][j] : j;
						float d = e[c][1] - e[c][0];
						num += (texel[c] - e[c][0]) * d;
						den += d * d;
					}
					float t = (den > 0.0f) ? Pelk::clamp(num / den, 0.0f, 1.0f) : 0.0f;
					for(uint32_t j = 0; j < n; j++) {
						uint32_t c = (Two) ? lists[l][j] : j;
						float r = texel[c] - (e[c][0] + (e[c][1] - e[c][0]) * t);
						residual += r * r;
					}
					ideal.weights[l][i] = t;
					ideal.scales[l][i] = den;
					scale += den;
				}
			}
			ideal.scale = scale, ideal.residual = residual;
		}

		void get_ideal_weights(const ColorBlock &block, const Color *colors, uint32_t planes, uint32_t plane, const uint8_t *indices, IdealWeights &ideal) {
			float ends[Coder::Partitions][4][2];
			uint32_t partitions = get_partitions(block, indices);
			for(uint32_t p = 0; p < partitions; p++) {
				for(uint32_t c = 0; c < block.components; c++) {
					ends[p][c][0] = to_float(component(colors[2 * p], c), block.hdr);
					ends[p][c][1] = to_float(component(colors[2 * p + 1], c), block.hdr);
				}
			}
			uint32_t second = (planes == 2) ? plane : 4;
			switch(block.components * 2 + ((planes == 2) ? 1 : 0)) {
				case 2: return ideal_weights_of<1, false>(block, ends, second, indices, ideal);
				case 3: return ideal_weights_of<1, true>(block, ends, second, indices, ideal);
				case 4: return ideal_weights_of<2, false>(block, ends, second, indices, ideal);
				case 5: return ideal_weights_of<2, true>(block, ends, second, indices, ideal);
				case 6: return ideal_weights_of<3, false>(block, ends, second, indices, ideal);
				case 7: return ideal_weights_of<3, true>(block, ends, second, indices, ideal);
				case 8: return ideal_weights_of<4, false>(block, ends, second, indices, ideal);
				case 9: return ideal_weights_of<4, true>(block, ends, second, indices, ideal);
				default: ideal.scale = 0.0f, ideal.residual = 0.0f; return;
			}
		}

		// the colour error the smoothing of ideal weights by a reduced grid adds (grid points
		// as the infill-weighted means of the texels they reach), of every coder at once: a
		// lane per plane of ideal weights, four a vector, each summed in texel order; a
		// coder's second plane goes on from the sum of its first
		struct SmoothingLanes {
			static constexpr uint32_t MaxGroups = 2 * ((NumCoders + 3) / 4);
			static_assert(MaxGroups == 6);
			// the groups of the first planes, then those of the second planes
			uint32_t groups = 0, second = 0;
			// per lane its coder (none: NumCoders), per coder the lane of its last plane
			uint8_t coder[4 * MaxGroups];
			uint8_t last[NumCoders];
			Float4 weights[Coder::BlockSize2][MaxGroups];
			Float4 scales[Coder::BlockSize2][MaxGroups];

			// the coders of planes[k] planes (0: not taken)
			void build(const ColorBlock &block, const IdealWeights *ideal, const uint32_t *planes, uint32_t num) {
				uint32_t lanes = 0;
				for(uint32_t l = 0; l < 2; l++) {
					for(uint32_t k = 0; k < num; k++) {
						if(planes[k] <= l) continue;
						coder[lanes] = (uint8_t)k, last[k] = (uint8_t)lanes;
						for(uint32_t i = 0; i < block.size; i++) {
							weights[i][lanes / 4][lanes % 4] = ideal[k].weights[l][i];
							scales[i][lanes / 4][lanes % 4] = ideal[k].scales[l][i];
						}
						lanes++;
					}
					for(; lanes % 4; lanes++) {
						coder[lanes] = NumCoders;
						for(uint32_t i = 0; i < block.size; i++) weights[i][lanes / 4][lanes % 4] = 0.0f, scales[i][lanes / 4][lanes % 4] = 0.0f;
					}
					if(l == 0) second = lanes / 4;
				}
				groups = lanes / 4;
			}

			// per grid point its texels' weighted sums (G groups), in texel order
			template <uint32_t G> [[gnu::always_inline]] inline void get_sums(const Infill &infill, uint32_t size, Float4 (*sums)[MaxGroups]) const {
				for(uint32_t g = 0; g < size; g++) {
					Float4 sum[G] = {};
					for(uint32_t k = infill.reaches[g]; k < infill.reaches[g + 1]; k++) {
						const Float4 *w = weights[infill.texels[k]];
						float s = infill.shared[k];
						for(uint32_t n = 0; n < G; n++) sum[n] += s * w[n];
					}
					float norm = infill.norms[g];
					for(uint32_t n = 0; n < G; n++) sums[g][n] = (norm > 0.0f) ? sum[n] / norm : Float4 {};
				}
			}

			// the errors of the G groups from the first, summed over the texels onto ret
			template <uint32_t G> [[gnu::always_inline]] inline void add_errors(const ColorBlock &block, const Float4 (*sums)[MaxGroups], uint32_t first, Float4 *ret) const {
				Float4 r[G];
				for(uint32_t n = 0; n < G; n++) r[n] = ret[first + n];
				for(uint32_t i = 0; i < block.size; i++) {
					const uint8_t *at = block.infill->indices[i];
					const float *q = block.infill->quads[i];
					const Float4 *s0 = sums[at[0]] + first, *s1 = sums[at[1]] + first, *s2 = sums[at[2]] + first, *s3 = sums[at[3]] + first;
					for(uint32_t n = 0; n < G; n++) {
						Float4 d = (q[0] * s0[n] + q[1] * s1[n] + q[2] * s2[n] + q[3] * s3[n]) * (1.0f / 16.0f) - weights[i][first + n];
						r[n] += scales[i][first + n] * d * d;
					}
				}
				for(uint32_t n = 0; n < G; n++) ret[first + n] = r[n];
			}

			// the smoothing error of every coder taken on the block's grid
			void get(const ColorBlock &block, uint32_t width, uint32_t height, float *smoothing) const {
				Float4 sums[Coder::MaxIndices][MaxGroups];
				uint32_t size = width * height;
				switch(groups) {
					case 1: get_sums<1>(*block.infill, size, sums); break;
					case 2: get_sums<2>(*block.infill, size, sums); break;
					case 3: get_sums<3>(*block.infill, size, sums); break;
					case 4: get_sums<4>(*block.infill, size, sums); break;
					case 5: get_sums<5>(*block.infill, size, sums); break;
					case 6: get_sums<6>(*block.infill, size, sums); break;
					default: break;
				}
				Float4 ret[MaxGroups] = {};
				auto add = [&](uint32_t first, uint32_t count) {
					if(count == 1) add_errors<1>(block, sums, first, ret);
					else if(count == 2) add_errors<2>(block, sums, first, ret);
					else if(count == 3) add_errors<3>(block, sums, first, ret);
				};
				add(0, second);
				// a second plane's sum starts from its first's
				for(uint32_t lane = 4 * second; lane < 4 * groups; lane++) {
					if(coder[lane] < NumCoders) ret[lane / 4][lane % 4] = first_of(ret, coder[lane]);
				}
				add(second, groups - second);
				for(uint32_t lane = 0; lane < 4 * groups; lane++) {
					uint32_t k = coder[lane];
					if(k < NumCoders && last[k] == lane) smoothing[k] = ret[lane / 4][lane % 4];
				}
			}

			float first_of(const Float4 *ret, uint32_t k) const {
				for(uint32_t lane = 0; lane < 4 * second; lane++) if(coder[lane] == k) return ret[lane / 4][lane % 4];
				return 0.0f;
			}
		};

		// made once per block size and grid
		void get_weights(ColorBlock &block, uint32_t width, uint32_t height) {
			static std::once_flag made[8][Coder::BlockSize - 1][Coder::BlockSize - 1];
			static Infill records[8][Coder::BlockSize - 1][Coder::BlockSize - 1];
			Infill &ret = records[block.pattern][height - 2][width - 2];
			std::call_once(made[block.pattern][height - 2][width - 2], [&ret, &block, width, height] {
				uint32_t ds = get_scale(block.width), dt = get_scale(block.height), size = block.width * block.height;
				for(uint32_t y = 0; y < block.height; y++) {
					uint32_t gt = dt * (height - 1) * y + 32, jt = gt >> 10, ft = (gt >> 6) & 15;
					for(uint32_t x = 0; x < block.width; x++) {
						uint32_t gs = ds * (width - 1) * x + 32, js = gs >> 10, fs = (gs >> 6) & 15;
						uint32_t w11 = (fs * ft + 8) >> 4;
						uint32_t i = y * block.width + x, g = jt * width + js;
						uint32_t last = width * height - 1;
						ret.indices[i][0] = (uint8_t)g;
						ret.indices[i][1] = (uint8_t)Pelk::min(g + 1, last);
						ret.indices[i][2] = (uint8_t)Pelk::min(g + width, last);
						ret.indices[i][3] = (uint8_t)Pelk::min(g + width + 1, last);
						ret.weights[i][0] = (uint8_t)(16 - fs - ft + w11);
						ret.weights[i][1] = (uint8_t)(fs - w11);
						ret.weights[i][2] = (uint8_t)(ft - w11);
						ret.weights[i][3] = (uint8_t)w11;
						for(uint32_t j = 0; j < 4; j++) ret.quads[i][j] = (float)ret.weights[i][j];
					}
				}
				uint32_t sx = get_scale(block.width) * (width - 1), sy = get_scale(block.height) * (height - 1);
				for(uint32_t y = 0; y < height; y++) {
					uint32_t ty = (sy) ? Pelk::min((y * 1024 + sy / 2) / sy, block.height - 1) : 0;
					for(uint32_t x = 0; x < width; x++) {
						uint32_t tx = (sx) ? Pelk::min((x * 1024 + sx / 2) / sx, block.width - 1) : 0;
						ret.under[y * width + x] = (uint8_t)(ty * block.width + tx);
					}
				}
				memset(ret.norms, 0, sizeof(ret.norms));
				for(uint32_t i = 0; i < size; i++) {
					for(uint32_t j = 0; j < 4; j++) ret.norms[ret.indices[i][j]] += (float)ret.weights[i][j];
				}
				uint32_t n = 0;
				for(uint32_t i = 0; i < size; i++) {
					ret.starts[i] = (uint16_t)n;
					for(uint32_t j = 0; j < 4; j++) {
						if(ret.weights[i][j] == 0) continue;
						ret.points[n] = ret.indices[i][j], ret.shares[n] = ret.weights[i][j], ret.floats[n] = (float)ret.weights[i][j];
						n++;
					}
				}
				ret.starts[size] = (uint16_t)n;
				float spread = 0.0f;
				for(uint32_t i = 0; i < size; i++) {
					float sum = 0.0f;
					for(uint32_t j = 0; j < 4; j++) sum += (float)(ret.weights[i][j] * ret.weights[i][j]) * (1.0f / 256.0f);
					spread += sum;
				}
				ret.spread = spread / (float)size;
				uint32_t grid_size = width * height;
				memset(ret.reaches, 0, sizeof(ret.reaches));
				for(uint32_t k = 0; k < n; k++) ret.reaches[ret.points[k] + 1]++;
				for(uint32_t g = 0; g < grid_size; g++) ret.reaches[g + 1] = (uint16_t)(ret.reaches[g + 1] + ret.reaches[g]);
				uint16_t fill[Coder::MaxIndices];
				memcpy(fill, ret.reaches, sizeof(fill));
				for(uint32_t i = 0; i < size; i++) {
					for(uint32_t k = ret.starts[i]; k < ret.starts[i + 1]; k++) {
						uint32_t at = fill[ret.points[k]]++;
						ret.texels[at] = (uint8_t)i, ret.shared[at] = ret.floats[k];
					}
				}
			});
			block.infill = &ret;
		}

		/*
		 * endpoint encoding
		 */
		int32_t top(int32_t v) { return Pelk::clamp(v, 0, 0xFFFF) >> 8; }

		int32_t luminance(const Color &c) { return Pelk::max(c.r, Pelk::max(c.g, c.b)); }

		// the bit transfer of an 8-bit base and second value: quantised values out
		[[gnu::always_inline]] inline void encode_bit_transfer(const RangeMode *range, int32_t &a, int32_t &b) {
			uint32_t base = range->quantize_color[(a & 0x7F) * 2];
			int32_t d = ((int32_t)range->unquantize_color[base] >> 1) | (a & 0x80);
			int32_t best = 0, best_error = INT32_MAX;
			uint32_t tried = ~0u;
			for(int32_t offset : { 2 * (b - a), 2 * (b - d) }) {
				int32_t o = Pelk::clamp(offset, -64, 63);
				uint32_t q = range->quantize_color[((o & 0x7F) | (a & 0x80)) & 0xFF];
				// the same value again keeps the first
				if(q == tried) continue;
				tried = q;
				int32_t x = (int32_t)base, y = (int32_t)q;
				Coder::decode_bit_transfer(range, x, y);
				int32_t e = std::abs(y - b);
				if(e <= best_error) best_error = e, best = (int32_t)q;
			}
			a = (int32_t)base;
			b = best;
		}

		// error of red and green of decoded endpoints (bytes times 257) against wanted ones (8-bit)
		[[gnu::always_inline]] inline int32_t rg_error(const Color *decoded, const int32_t *r, const int32_t *g) {
			int32_t ret = 0;
			for(uint32_t i = 0; i < 2; i++) {
				int32_t dr = (component(decoded[i], 0) >> 8) - r[i], dg = (component(decoded[i], 1) >> 8) - g[i];
				ret += dr * dr + dg * dg;
			}
			return ret;
		}

		int32_t rgb_sum(const Color &c) { return top(c.r) + top(c.g) + top(c.b); }

		// rgb_sum of decoded endpoints (bytes times 257, no clamp needed)
		int32_t decoded_sum(const Color &c) { return (c.r >> 8) + (c.g >> 8) + (c.b >> 8); }

		// the decoding of the direct forms of bytes (the decoder's endpoints), inline
		void set_byte_color(Color &c, const int32_t *p, int32_t a) {
			c.r = Pelk::clamp(p[0], 0, 255) * 257, c.g = Pelk::clamp(p[1], 0, 255) * 257;
			c.b = Pelk::clamp(p[2], 0, 255) * 257, c.a = Pelk::clamp(a, 0, 255) * 257;
		}

		[[gnu::always_inline]] inline void set_byte_pair(Color *colors, int32_t *p0, int32_t *p1, int32_t a0, int32_t a1, bool ordered) {
			if(ordered) {
				set_byte_color(colors[0], p0, a0);
				set_byte_color(colors[1], p1, a1);
			} else {
				for(int32_t *p : { p0, p1 }) p[0] = (p[0] + p[2]) >> 1, p[1] = (p[1] + p[2]) >> 1;
				set_byte_color(colors[0], p1, a1);
				set_byte_color(colors[1], p0, a0);
			}
		}

		[[gnu::always_inline]] inline void decode_direct(Color *colors, const uint8_t *values, bool alpha, const RangeMode *range) {
			const uint8_t *unq = range->unquantize_color;
			int32_t p0[3] = { unq[values[0]], unq[values[2]], unq[values[4]] }, p1[3] = { unq[values[1]], unq[values[3]], unq[values[5]] };
			int32_t a0 = (alpha) ? unq[values[6]] : 255, a1 = (alpha) ? unq[values[7]] : 255;
			set_byte_pair(colors, p0, p1, a0, a1, p1[0] + p1[1] + p1[2] >= p0[0] + p0[1] + p0[2]);
		}

		[[gnu::always_inline]] inline void decode_offset(Color *colors, const uint8_t *values, bool alpha, const RangeMode *range) {
			int32_t v[8];
			for(uint32_t i = 0; i < ((alpha) ? 8u : 6u); i += 2) {
				v[i] = values[i], v[i + 1] = values[i + 1];
				Coder::decode_bit_transfer(range, v[i], v[i + 1]);
			}
			int32_t a0 = (alpha) ? v[6] : 255, a1 = (alpha) ? v[7] : 255;
			int32_t p0[3] = { v[0], v[2], v[4] }, p1[3] = { v[1], v[3], v[5] };
			set_byte_pair(colors, p0, p1, a0, a1, (p1[0] - p0[0]) + (p1[1] - p0[1]) + (p1[2] - p0[2]) >= 0);
		}

		// the squared RGB distance of decoded HDR endpoints to wanted ones, either order
		// the decoder's HDR RGB direct endpoints, inline (12-bit endpoints: shifted, never clamped)
		[[gnu::always_inline]] inline void decode_rgb16_direct(Color *d, const uint8_t *v, const RangeMode *range) {
			int32_t u[6], e0[3], e1[3];
			for(uint32_t i = 0; i < 6; i++) u[i] = range->unquantize_color[v[i]];
			Coder::decode_hdr_rgb(e0, e1, u);
			d[0] = Color { e0[0] << 4, e0[1] << 4, e0[2] << 4, 0x7800 };
			d[1] = Color { e1[0] << 4, e1[1] << 4, e1[2] << 4, 0x7800 };
		}

		int64_t hdr_rgb_error(const Color *colors, const uint8_t *v, uint32_t mode, const RangeMode *range) {
			Color d[2];
			if(mode == Coder::ModeRGB16Direct) decode_rgb16_direct(d, v, range);
			else if(Coder::decode_colors(d, v, mode, range, true) == 0) return INT64_MAX;
			int64_t direct = 0, swapped = 0;
			for(uint32_t c = 0; c < 3; c++) {
				int64_t a0 = component(colors[0], c) - component(d[0], c), a1 = component(colors[1], c) - component(d[1], c);
				int64_t b0 = component(colors[0], c) - component(d[1], c), b1 = component(colors[1], c) - component(d[0], c);
				direct += a0 * a0 + a1 * a1, swapped += b0 * b0 + b1 * b1;
			}
			return Pelk::min(direct, swapped);
		}

		// the standard's HDR RGB direct submodes 7 down to 0 whose fields hold the values and
		// the direct form of 8-bit red and green and 7-bit blue: the least error once
		// quantised to the range (ties to the first)
		uint32_t encode_hdr_rgb_direct(const Color *colors, uint8_t *v, const RangeMode *range) {
			int64_t best = INT64_MAX;
			int32_t e[2][3];
			for(uint32_t i = 0; i < 2; i++) e[i][0] = colors[i].r >> 4, e[i][1] = colors[i].g >> 4, e[i][2] = colors[i].b >> 4;
			// the major component is the largest value; its endpoint goes second
			uint32_t major = 0, second = 1;
			int32_t largest = -1;
			for(uint32_t i = 0; i < 2; i++) for(uint32_t c = 0; c < 3; c++) if(e[i][c] > largest) largest = e[i][c], major = c, second = i;
			const int32_t *e0 = e[1 - second], *e1 = e[second];
			auto at = [major](const int32_t *c, uint32_t i) { uint32_t k = (i == 0) ? major : (i == major) ? 0 : i; return c[k]; };
			static const uint8_t va_bits[8] = { 9, 9, 10, 10, 11, 11, 12, 12 };
			static const uint8_t vb_bits[8] = { 7, 8, 6, 7, 8, 6, 7, 6 };
			static const uint8_t vc_bits[8] = { 6, 6, 7, 7, 6, 8, 7, 7 };
			static const uint8_t vd_bits[8] = { 7, 6, 7, 6, 5, 6, 5, 6 };
			for(int32_t mode = 7; mode >= 0; mode--) {
				int32_t shift = (mode >> 1) ^ 3;
				int32_t va = at(e1, 0), vb0 = va - at(e1, 1), vb1 = va - at(e1, 2), vc = va - at(e0, 0);
				int32_t vd0 = at(e1, 1) - vc - at(e0, 1), vd1 = at(e1, 2) - vc - at(e0, 2);
				va >>= shift, vb0 >>= shift, vb1 >>= shift, vc >>= shift, vd0 >>= shift, vd1 >>= shift;
				int32_t dmax = 1 << (vd_bits[mode] - 1);
				if(va >= (1 << va_bits[mode]) || vb0 < 0 || vb1 < 0 || vb0 >= (1 << vb_bits[mode]) || vb1 >= (1 << vb_bits[mode])) continue;
				if(vc < 0 || vc >= (1 << vc_bits[mode]) || vd0 < -dmax || vd0 >= dmax || vd1 < -dmax || vd1 >= dmax) continue;
				uint32_t m = (uint32_t)mode, ohm = 1u << m;
				auto bit = [](int32_t value, uint32_t b) { return (uint32_t)(value >> b) & 1; };
				uint32_t x0 = (ohm & 0xA4) ? bit(va, 9) : bit(vb0, 6);
				uint32_t x1 = (ohm & 0xA0) ? bit(va, 10) : (ohm & 0x04) ? bit(vc, 6) : bit(vb1, 6);
				uint32_t x2 = (ohm & 0x12) ? bit(vb0, 7) : (ohm & 0x08) ? bit(va, 9) : (ohm & 0x20) ? bit(vc, 7) : (ohm & 0xC0) ? bit(va, 11) : bit(vd0, 6);
				uint32_t x3 = (ohm & 0x12) ? bit(vb1, 7) : (ohm & 0xE8) ? bit(vc, 6) : bit(vd1, 6);
				uint32_t x4 = (ohm & 0x50) ? bit(va, 9) : bit(vd0, 5);
				uint32_t x5 = (ohm & 0x50) ? bit(va, 10) : bit(vd1, 5);
				uint32_t low = (vd_bits[mode] >= 7) ? 0x7Fu : (vd_bits[mode] == 6) ? 0x3Fu : 0x1Fu;
				uint32_t raw[6];
				raw[0] = (uint32_t)va & 0xFF;
				raw[1] = ((uint32_t)vc & 0x3F) | (bit(va, 8) << 6) | ((m & 1) << 7);
				raw[2] = ((uint32_t)vb0 & 0x3F) | (x0 << 6) | (((m >> 1) & 1) << 7);
				raw[3] = ((uint32_t)vb1 & 0x3F) | (x1 << 6) | (((m >> 2) & 1) << 7);
				raw[4] = ((uint32_t)vd0 & low) | (x4 << 5) | (x2 << 6) | ((major & 1) << 7);
				raw[5] = ((uint32_t)vd1 & low) | (x5 << 5) | (x3 << 6) | ((major >> 1) << 7);
				if(vd_bits[mode] >= 6) raw[4] = (raw[4] & ~0x20u) | ((uint32_t)vd0 & 0x20), raw[5] = (raw[5] & ~0x20u) | ((uint32_t)vd1 & 0x20);
				if(vd_bits[mode] == 7) raw[4] = (raw[4] & ~0x40u) | ((uint32_t)vd0 & 0x40), raw[5] = (raw[5] & ~0x40u) | ((uint32_t)vd1 & 0x40);
				uint8_t q[6];
				for(uint32_t i = 0; i < 6; i++) q[i] = range->quantize_color[raw[i]];
				int64_t error = hdr_rgb_error(colors, q, Coder::ModeRGB16Direct, range);
				if(error < best) best = error, memcpy(v, q, 6);
				if(best == 0) return 6;
			}
			uint8_t q[6];
			q[0] = range->quantize_color[colors[0].r >> 8];
			q[1] = range->quantize_color[colors[1].r >> 8];
			q[2] = range->quantize_color[colors[0].g >> 8];
			q[3] = range->quantize_color[colors[1].g >> 8];
			q[4] = range->quantize_color[0x80 | (colors[0].b >> 9)];
			q[5] = range->quantize_color[0x80 | (colors[1].b >> 9)];
			if(hdr_rgb_error(colors, q, Coder::ModeRGB16Direct, range) < best) memcpy(v, q, 6);
			return 6;
		}

		// the standard's HDR RGB base and scale submodes 0 to 4 whose fields hold the values and
		// submode 5 (values clamped): the least error once quantised to the range (ties to the first)
		uint32_t encode_hdr_rgb_scale(const Color *colors, uint8_t *v, const RangeMode *range) {
			int64_t best = INT64_MAX;
			int32_t e[2][3];
			for(uint32_t i = 0; i < 2; i++) e[i][0] = colors[i].r >> 4, e[i][1] = colors[i].g >> 4, e[i][2] = colors[i].b >> 4;
			uint32_t major = 0, second = 1;
			int32_t largest = -1;
			for(uint32_t i = 0; i < 2; i++) for(uint32_t c = 0; c < 3; c++) if(e[i][c] > largest) largest = e[i][c], major = c, second = i;
			const int32_t *e0 = e[1 - second], *e1 = e[second];
			uint32_t c1 = (major == 1) ? 0 : 1, c2 = (major == 2) ? 0 : 2;
			static const uint8_t red_bits[6] = { 11, 11, 10, 9, 8, 7 }, color_bits[6] = { 5, 6, 5, 6, 7, 7 }, scale_bits[6] = { 7, 5, 8, 7, 6, 7 };
			static const uint8_t shifts[6] = { 1, 1, 2, 3, 4, 5 };
			for(uint32_t mode = 0; mode < 6; mode++) {
				if(mode == 5 && major != 0) break;
				int32_t shift = shifts[mode];
				int32_t red = e1[major], scale = Pelk::max(e1[major] - e0[major], 0);
				int32_t green = (mode == 5) ? e1[c1] : red - e1[c1], blue = (mode == 5) ? e1[c2] : red - e1[c2];
				red >>= shift, green >>= shift, blue >>= shift, scale >>= shift;
				if(mode < 5 && (red >= (1 << red_bits[mode]) || green < 0 || blue < 0 || green >= (1 << color_bits[mode]) || blue >= (1 << color_bits[mode]) || scale >= (1 << scale_bits[mode]))) continue;
				red = Pelk::min(red, (1 << red_bits[mode]) - 1), green = Pelk::clamp(green, 0, (1 << color_bits[mode]) - 1);
				blue = Pelk::clamp(blue, 0, (1 << color_bits[mode]) - 1), scale = Pelk::min(scale, (1 << scale_bits[mode]) - 1);
				auto bit = [](int32_t value, uint32_t b) { return (uint32_t)(value >> b) & 1; };
				uint32_t x[7] = {};
				switch(mode) {
					case 0: x[0] = bit(red, 9), x[1] = bit(red, 8), x[2] = bit(red, 7), x[3] = bit(red, 10), x[4] = bit(red, 6), x[5] = bit(scale, 6), x[6] = bit(scale, 5); break;
					case 1: x[0] = bit(red, 8), x[1] = bit(green, 5), x[2] = bit(red, 7), x[3] = bit(blue, 5), x[4] = bit(red, 6), x[5] = bit(red, 10), x[6] = bit(red, 9); break;
					case 2: x[0] = bit(red, 9), x[1] = bit(red, 8), x[2] = bit(red, 7), x[3] = bit(red, 6), x[4] = bit(scale, 7), x[5] = bit(scale, 6), x[6] = bit(scale, 5); break;
					case 3: x[0] = bit(red, 8), x[1] = bit(green, 5), x[2] = bit(red, 7), x[3] = bit(blue, 5), x[4] = bit(red, 6), x[5] = bit(scale, 6), x[6] = bit(scale, 5); break;
					default: x[0] = bit(green, 6), x[1] = bit(green, 5), x[2] = bit(blue, 6), x[3] = bit(blue, 5), x[4] = bit(red, 6), x[5] = (mode == 4) ? bit(red, 7) : bit(scale, 6), x[6] = bit(scale, 5); break;
				}
				uint32_t modeval = (mode < 4) ? (mode | (major << 2)) : (mode == 4) ? (0xC | major) : 0xF;
				uint32_t raw[4];
				raw[0] = ((uint32_t)red & 0x3F) | ((modeval & 3) << 6);
				raw[1] = ((uint32_t)green & 0x1F) | (x[1] << 5) | (x[0] << 6) | (((modeval >> 2) & 1) << 7);
				raw[2] = ((uint32_t)blue & 0x1F) | (x[3] << 5) | (x[2] << 6) | (((modeval >> 3) & 1) << 7);
				raw[3] = ((uint32_t)scale & 0x1F) | (x[6] << 5) | (x[5] << 6) | (x[4] << 7);
				uint8_t q[4];
				for(uint32_t i = 0; i < 4; i++) q[i] = range->quantize_color[raw[i]];
				int64_t error = hdr_rgb_error(colors, q, Coder::ModeRGB16Scale, range);
				if(error < best) best = error, memcpy(v, q, 4);
				if(best == 0) break;
			}
			return (best != INT64_MAX) ? 4 : 0;
		}

	} // namespace

	// out (the direct and offset forms of bytes): what the values decode to, as they were decoded to choose them
	static uint32_t encode_colors(const Color *colors, uint8_t *values, uint32_t mode, const RangeMode *range, bool hdr, Color *out = nullptr) {
		const uint8_t *q = range->quantize_color;
		const uint8_t *unq = range->unquantize_color;
		(void)hdr;
		switch(mode) {
			case Coder::ModeL8Direct: {
				values[0] = q[top(luminance(colors[0]))];
				values[1] = q[top(luminance(colors[1]))];
				return 2;
			}
			case Coder::ModeL8Offset: {
				int32_t l0 = top(luminance(colors[0])), l1 = top(luminance(colors[1]));
				int32_t lo = Pelk::min(l0, l1), hi = Pelk::max(l0, l1);
				values[0] = q[(lo & 0x3F) * 4];
				values[1] = q[((hi - unq[values[0]] / 4) & 0x3F) | (lo & 0xC0)];
				return 2;
			}
			case Coder::ModeLA8Direct: {
				values[0] = q[top(luminance(colors[0]))];
				values[1] = q[top(luminance(colors[1]))];
				values[2] = q[top(colors[0].a)];
				values[3] = q[top(colors[1].a)];
				return 4;
			}
			case Coder::ModeLA8Offset: {
				int32_t l0 = top(luminance(colors[0])), l1 = top(luminance(colors[1]));
				int32_t a0 = top(colors[0].a), a1 = top(colors[1].a);
				encode_bit_transfer(range, l0, l1);
				encode_bit_transfer(range, a0, a1);
				values[0] = (uint8_t)l0, values[1] = (uint8_t)l1, values[2] = (uint8_t)a0, values[3] = (uint8_t)a1;
				return 4;
			}
			case Coder::ModeRGB8Scale:
			case Coder::ModeRGBAA8Scale: {
				int32_t sums[2] = { rgb_sum(colors[0]), rgb_sum(colors[1]) };
				uint32_t base = (sums[1] > sums[0]) ? 1 : 0;
				const Color &b = colors[base], &o = colors[1 - base];
				int32_t scale = Pelk::clamp(((sums[1 - base] + 1) * 256) / (sums[base] + 1), 0, 255);
				values[0] = q[top(b.r)], values[1] = q[top(b.g)], values[2] = q[top(b.b)], values[3] = q[scale];
				if(mode == Coder::ModeRGB8Scale) return 4;
				values[4] = q[top(o.a)];
				values[5] = q[top(b.a)];
				return 6;
			}
			case Coder::ModeRGB8Direct:
			case Coder::ModeRGBA8Direct: {
				uint32_t num = (mode == Coder::ModeRGBA8Direct) ? 8 : 6;
				int32_t r[2] = { top(colors[0].r), top(colors[1].r) }, g[2] = { top(colors[0].g), top(colors[1].g) }, b[2] = { top(colors[0].b), top(colors[1].b) };
				int32_t a[2] = { top(colors[0].a), top(colors[1].a) };
				// plain form, the endpoint with the smaller decoded sum first
				uint8_t plain[8];
				auto write = [&](uint8_t *v, const int32_t *rr, const int32_t *gg, const int32_t *bb, const int32_t *aa, uint32_t first) {
					uint32_t second = 1 - first;
					v[0] = q[rr[first]], v[1] = q[rr[second]], v[2] = q[gg[first]], v[3] = q[gg[second]], v[4] = q[bb[first]], v[5] = q[bb[second]];
					v[6] = q[aa[first]], v[7] = q[aa[second]];
				};
				write(plain, r, g, b, a, 0);
				if(unq[plain[1]] + unq[plain[3]] + unq[plain[5]] < unq[plain[0]] + unq[plain[2]] + unq[plain[4]]) write(plain, r, g, b, a, 1);
				Color decoded[2];
				decode_direct(decoded, plain, num == 8, range);
				int32_t plain_error = rg_error(decoded, r, g);
				// blue-contracted form
				int32_t cr[2] = { 2 * r[0] - b[0], 2 * r[1] - b[1] }, cg[2] = { 2 * g[0] - b[0], 2 * g[1] - b[1] };
				if(cr[0] >= 0 && cr[0] <= 255 && cr[1] >= 0 && cr[1] <= 255 && cg[0] >= 0 && cg[0] <= 255 && cg[1] >= 0 && cg[1] <= 255) {
					uint8_t contracted[8];
					int32_t s0 = unq[q[cr[0]]] + unq[q[cg[0]]] + unq[q[b[0]]], s1 = unq[q[cr[1]]] + unq[q[cg[1]]] + unq[q[b[1]]];
					if(s0 != s1) {
						// the decoder contracts when the second sum is smaller: the larger sum goes first
						uint32_t first = (s1 > s0) ? 1 : 0;
						write(contracted, cr, cg, b, a, first);
						Color again[2];
						decode_direct(again, contracted, num == 8, range);
						int32_t rr[2] = { r[first], r[1 - first] }, gg[2] = { g[first], g[1 - first] };
						// contracted decoding swaps back: endpoint 0 is the second written
						int32_t er[2] = { rr[1], rr[0] }, eg[2] = { gg[1], gg[0] };
						if(rg_error(again, er, eg) < plain_error) {
							memcpy(values, contracted, num);
							if(out) out[0] = again[0], out[1] = again[1];
							return num;
						}
					}
				}
				memcpy(values, plain, num);
				if(out) out[0] = decoded[0], out[1] = decoded[1];
				return num;
			}
			case Coder::ModeRGB8Offset:
			case Coder::ModeRGBA8Offset: {
				uint32_t num = (mode == Coder::ModeRGBA8Offset) ? 8 : 6;
				auto pack = [&](uint8_t *v, const int32_t *e0, const int32_t *e1) {
					for(uint32_t c = 0; c < num / 2; c++) {
						int32_t x = e0[c], y = e1[c];
						encode_bit_transfer(range, x, y);
						v[2 * c] = (uint8_t)x, v[2 * c + 1] = (uint8_t)y;
					}
				};
				int32_t e[2][4];
				for(uint32_t i = 0; i < 2; i++) for(uint32_t c = 0; c < 4; c++) e[i][c] = top(component(colors[i], c));
				uint8_t plain[8];
				Color decoded[2];
				pack(plain, e[0], e[1]);
				decode_offset(decoded, plain, num == 8, range);
				if(decoded_sum(decoded[1]) < decoded_sum(decoded[0])) {
					pack(plain, e[1], e[0]);
					decode_offset(decoded, plain, num == 8, range);
				}
				int32_t r[2] = { e[0][0], e[1][0] }, g[2] = { e[0][1], e[1][1] }, rs[2] = { r[1], r[0] }, gs[2] = { g[1], g[0] };
				int32_t plain_error = std::min(rg_error(decoded, r, g), rg_error(decoded, rs, gs));
				int32_t c[2][4];
				for(uint32_t i = 0; i < 2; i++) c[i][0] = 2 * e[i][0] - e[i][2], c[i][1] = 2 * e[i][1] - e[i][2], c[i][2] = e[i][2], c[i][3] = e[i][3];
				if(c[0][0] >= 0 && c[0][0] <= 255 && c[0][1] >= 0 && c[0][1] <= 255 && c[1][0] >= 1 && c[1][0] <= 255 && c[1][1] >= 1 && c[1][1] <= 255) {
					// the base is the endpoint with the larger sum, so that the offsets sum below zero
					uint8_t contracted[8];
					uint32_t base = (c[1][0] + c[1][1] + c[1][2] > c[0][0] + c[0][1] + c[0][2]) ? 1 : 0;
					pack(contracted, c[base], c[1 - base]);
					Color again[2];
					decode_offset(again, contracted, num == 8, range);
					int32_t err = std::min(rg_error(again, r, g), rg_error(again, rs, gs));
					if(err < plain_error && decoded_sum(again[0]) != decoded_sum(again[1])) {
						memcpy(values, contracted, num);
						if(out) out[0] = again[0], out[1] = again[1];
						return num;
					}
				}
				memcpy(values, plain, num);
				if(out) out[0] = decoded[0], out[1] = decoded[1];
				return num;
			}
			case Coder::ModeL16Large: {
				int32_t l0 = luminance(colors[0]), l1 = luminance(colors[1]);
				int32_t lo = Pelk::min(l0, l1), hi = Pelk::max(l0, l1);
				uint8_t direct[2] = { q[lo >> 8], q[hi >> 8] };
				// crossed form: y0 = (v1 << 4) + 8, y1 = (v0 << 4) - 8 in 12 bits
				uint8_t crossed[2] = { q[Pelk::clamp(((hi >> 4) + 8) >> 4, 0, 255)], q[Pelk::clamp(((lo >> 4) - 8) >> 4, 0, 255)] };
				auto error = [&](const uint8_t *v) {
					Color d[2];
					Coder::decode_colors(d, v, Coder::ModeL16Large, range, true);
					int64_t a = d[0].r - lo, b = d[1].r - hi;
					return a * a + b * b;
				};
				const uint8_t *best = direct;
				if(crossed[0] != crossed[1] && unq[crossed[1]] < unq[crossed[0]] && error(crossed) < error(direct)) best = crossed;
				values[0] = best[0], values[1] = best[1];
				return 2;
			}
			case Coder::ModeL16Small: {
				int32_t l0 = luminance(colors[0]), l1 = luminance(colors[1]);
				int32_t lo = Pelk::min(l0, l1) >> 4, diff = (Pelk::max(l0, l1) - Pelk::min(l0, l1));
				if(diff <= 480) {
					int32_t y = Pelk::min(lo >> 1, 0x7FF), d = Pelk::min((diff >> 4) >> 1, 15);
					values[0] = q[y & 0x7F];
					values[1] = q[((y >> 7) << 4) | d];
				} else if(diff <= 1984) {
					int32_t y = Pelk::min(lo >> 2, 0x3FF), d = Pelk::min((diff >> 4) >> 2, 31);
					values[0] = q[0x80 | (y & 0x7F)];
					values[1] = q[((y >> 7) << 5) | d];
				} else {
					return 0;
				}
				return 2;
			}
			case Coder::ModeRGB16Direct:
				return encode_hdr_rgb_direct(colors, values, range);
			case Coder::ModeRGB16Scale:
				return encode_hdr_rgb_scale(colors, values, range);
			case Coder::ModeRGBA16Direct: {
				encode_hdr_rgb_direct(colors, values, range);
				// alpha submodes 0 to 2: a base of 7 to 10 bits and a signed difference, else 7-bit values
				int32_t a0 = colors[0].a >> 4, a1 = colors[1].a >> 4;
				for(int32_t selector = 0; selector < 3; selector++) {
					int32_t shift = 4 - selector, base = a0 >> shift, d = (a1 - a0) >> shift, limit = 32 >> selector;
					bool fits = (selector == 2) ? (a0 >= 2048) : (a0 < 2048);
					if(!fits || d < -limit || d >= limit) continue;
					values[6] = q[(base & 0x7F) | ((selector & 1) << 7)];
					values[7] = q[(d & (0x3F >> selector)) | ((base >> 7) << (6 - selector))];
					return 8;
				}
				values[6] = q[0x80 | (colors[0].a >> 9)];
				values[7] = q[0x80 | (colors[1].a >> 9)];
				return 8;
			}
			default:
				return 0;
		}
	}

	namespace {

		// candidate endpoint modes in order of preference (a static list)
		const uint32_t *get_candidates(uint32_t &num, uint32_t components, bool hdr) {
			static const uint32_t hdr1[] = { Coder::ModeL16Large, Coder::ModeL16Small };
			static const uint32_t hdr4[] = { Coder::ModeRGBA16Direct };
			static const uint32_t hdr3[] = { Coder::ModeRGB16Direct, Coder::ModeRGB16Scale, Coder::ModeL16Large, Coder::ModeL16Small };
			static const uint32_t ldr1[] = { Coder::ModeL8Direct, Coder::ModeL8Offset };
			static const uint32_t ldr4[] = { Coder::ModeRGBA8Direct, Coder::ModeRGBA8Offset, Coder::ModeRGBAA8Scale };
			static const uint32_t ldr3[] = { Coder::ModeRGB8Direct, Coder::ModeRGB8Offset, Coder::ModeRGB8Scale, Coder::ModeLA8Direct, Coder::ModeLA8Offset, Coder::ModeL8Direct, Coder::ModeL8Offset };
			const uint32_t *list = nullptr;
			num = 0;
			auto set = [&](const uint32_t *l, uint32_t n) { list = l, num = n; };
			if(hdr) {
				if(components == 1) set(hdr1, 2);
				else if(components == 4) set(hdr4, 1);
				else set(hdr3, 4);
			} else {
				if(components == 1) set(ldr1, 2);
				else if(components == 4) set(ldr4, 3);
				else set(ldr3, 7);
			}
			return list;
		}

		// per candidate list and partition count the choices of one endpoint mode per
		// partition whose classes lie within one of each other, in the order of an odometer
		// over the candidates (the last partition's fastest), with their value counts
		struct ModeChoices {
			struct Choice {
				uint8_t modes[Coder::Partitions];
				uint8_t same;
				uint8_t values;
			};
			static constexpr uint32_t Lists = 8, Capacity = 8192;
			Choice choices[Capacity];
			uint32_t starts[Lists][Coder::Partitions + 1], ends[Lists][Coder::Partitions + 1];
			static uint32_t list_of(uint32_t components, bool hdr) { return ((hdr) ? 4 : 0) + components - 1; }
			ModeChoices() {
				uint32_t used = 0;
				for(uint32_t l = 0; l < Lists; l++) {
					uint32_t num = 0;
					const uint32_t *candidates = get_candidates(num, (l & 3) + 1, l >= 4);
					for(uint32_t partitions = 2; partitions <= Coder::Partitions; partitions++) {
						starts[l][partitions] = used;
						uint32_t digits[Coder::Partitions] = {}, total = 1;
						for(uint32_t p = 0; p < partitions; p++) total *= num;
						for(uint32_t n = 0; n < total; n++) {
							if(n) {
								for(uint32_t p = partitions; p-- > 0;) {
									if(++digits[p] < num) break;
									digits[p] = 0;
								}
							}
							uint32_t choice[Coder::Partitions] = {};
							for(uint32_t p = 0; p < partitions; p++) choice[p] = candidates[digits[p]];
							uint32_t lo = 3, hi = 0;
							bool same = true;
							for(uint32_t p = 0; p < partitions; p++) {
								lo = Pelk::min(lo, choice[p] / 4), hi = Pelk::max(hi, choice[p] / 4);
								same = same && (choice[p] == choice[0]);
							}
							if(hi - lo > 1) continue;
							PELK_ASSERT(used < Capacity, "ModeChoices(): too many choices");
							Choice &c = choices[used++];
							for(uint32_t p = 0; p < Coder::Partitions; p++) c.modes[p] = (uint8_t)choice[p];
							c.same = (same) ? 1 : 0;
							c.values = (uint8_t)Coder::get_color_values(choice, partitions);
						}
						ends[l][partitions] = used;
					}
				}
			}
		};

		const ModeChoices &get_mode_choices() {
			static const ModeChoices ret;
			return ret;
		}

		// the coded components' squared distance of 16-bit endpoint pairs, either order
		template <uint32_t N> float pair_error_of(const Color *e, const Color *d, uint32_t components) {
			float direct = 0.0f, swapped = 0.0f;
			for(uint32_t c = 0; c < ((N) ? N : components); c++) {
				float a0 = (float)(component(e[0], c) - component(d[0], c)), a1 = (float)(component(e[1], c) - component(d[1], c));
				float b0 = (float)(component(e[0], c) - component(d[1], c)), b1 = (float)(component(e[1], c) - component(d[0], c));
				direct += a0 * a0 + a1 * a1;
				swapped += b0 * b0 + b1 * b1;
			}
			return Pelk::min(direct, swapped);
		}

		float pair_error(const Color *e, const Color *d, uint32_t components) {
			switch(components) {
				case 1: return pair_error_of<1>(e, d, 1);
				case 2: return pair_error_of<2>(e, d, 2);
				case 3: return pair_error_of<3>(e, d, 3);
				case 4: return pair_error_of<4>(e, d, 4);
				default: return pair_error_of<0>(e, d, components);
			}
		}

		// the values of endpoints and what they decode to; 0 when the mode can't code them
		uint32_t encode_decoded(const Color *colors, uint8_t *values, Color *decoded, uint32_t mode, const RangeMode *range, bool hdr) {
			bool own = (mode == Coder::ModeRGB8Direct || mode == Coder::ModeRGBA8Direct || mode == Coder::ModeRGB8Offset || mode == Coder::ModeRGBA8Offset);
			uint32_t num = encode_colors(colors, values, mode, range, hdr, (own) ? decoded : nullptr);
			if(num == 0 || own) return num;
			// the decoder's endpoints of the other byte modes, inline
			const uint8_t *unq = range->unquantize_color;
			auto set = [](Color &c, int32_t r, int32_t g, int32_t b, int32_t a) {
				c.r = Pelk::clamp(r, 0, 255) * 257, c.g = Pelk::clamp(g, 0, 255) * 257, c.b = Pelk::clamp(b, 0, 255) * 257, c.a = Pelk::clamp(a, 0, 255) * 257;
			};
			switch(mode) {
				case Coder::ModeL8Direct: {
					int32_t l0 = unq[values[0]], l1 = unq[values[1]];
					set(decoded[0], l0, l0, l0, 255), set(decoded[1], l1, l1, l1, 255);
					return num;
				}
				case Coder::ModeL8Offset: {
					int32_t v0 = unq[values[0]], v1 = unq[values[1]];
					int32_t l0 = (v0 >> 2) | (v1 & 0xC0), l1 = Pelk::min(l0 + (v1 & 0x3F), 255);
					set(decoded[0], l0, l0, l0, 255), set(decoded[1], l1, l1, l1, 255);
					return num;
				}
				case Coder::ModeLA8Direct: {
					int32_t l0 = unq[values[0]], l1 = unq[values[1]];
					set(decoded[0], l0, l0, l0, unq[values[2]]), set(decoded[1], l1, l1, l1, unq[values[3]]);
					return num;
				}
				case Coder::ModeLA8Offset: {
					int32_t l0 = values[0], l1 = values[1], a0 = values[2], a1 = values[3];
					Coder::decode_bit_transfer(range, l0, l1);
					Coder::decode_bit_transfer(range, a0, a1);
					set(decoded[0], l0, l0, l0, a0), set(decoded[1], l1, l1, l1, a1);
					return num;
				}
				case Coder::ModeRGB8Scale:
				case Coder::ModeRGBAA8Scale: {
					int32_t r = unq[values[0]], g = unq[values[1]], b = unq[values[2]], scale = unq[values[3]];
					bool alpha = (mode == Coder::ModeRGBAA8Scale);
					set(decoded[0], (r * scale) >> 8, (g * scale) >> 8, (b * scale) >> 8, (alpha) ? unq[values[4]] : 255);
					set(decoded[1], r, g, b, (alpha) ? unq[values[5]] : 255);
					return num;
				}
				case Coder::ModeRGB16Direct:
					if(!hdr) return Coder::decode_colors(decoded, values, mode, range, hdr);
					decode_rgb16_direct(decoded, values, range);
					return 6;
				default:
					return Coder::decode_colors(decoded, values, mode, range, hdr);
			}
		}

		[[gnu::noinline]] float find_distance(ColorDistances &distances, const Color *colors, uint32_t p, uint32_t mode, const RangeMode *range, uint32_t components, bool hdr) {
			float &ret = distances.values[range->index][mode][p];
			distances.known[range->index] |= 1ull << (mode * Coder::Partitions + p);
			uint8_t values[8];
			Color decoded[2];
			if(encode_decoded(colors + 2 * p, values, decoded, mode, range, hdr) == 0) ret = -1.0f;
			else ret = pair_error(colors + 2 * p, decoded, components);
			return ret;
		}

		// modes whose endpoints decode grey (the same value in every colour component)
		constexpr bool is_grey_mode(uint32_t mode) {
			return mode == Coder::ModeL8Direct || mode == Coder::ModeL8Offset || mode == Coder::ModeLA8Direct || mode == Coder::ModeLA8Offset || mode == Coder::ModeL16Large || mode == Coder::ModeL16Small;
		}

		// the least error of a partition's endpoints under a grey mode: each endpoint's distance
		// to its grey mean over the coded colour components, a little under the exact value (no
		// order of float sums makes it pass the error pair_error gives)
		float grey_bound(const Color *e, uint32_t components) {
			if(components < 2 || components > 3) return 0.0f;
			double ret = 0.0;
			for(uint32_t i = 0; i < 2; i++) {
				double mean = 0.0;
				for(uint32_t c = 0; c < components; c++) mean += (double)component(e[i], c);
				mean /= (double)components;
				for(uint32_t c = 0; c < components; c++) ret += ((double)component(e[i], c) - mean) * ((double)component(e[i], c) - mean);
			}
			return (float)(ret * 0.999);
		}

		[[gnu::always_inline]] inline float get_distance(ColorDistances &distances, const Color *colors, uint32_t p, uint32_t mode, const RangeMode *range, uint32_t components, bool hdr) {
			if(distances.known[range->index] & (1ull << (mode * Coder::Partitions + p))) return distances.values[range->index][mode][p];
			return find_distance(distances, colors, p, mode, range, components, hdr);
		}

		// get_color_range inline (the same tables)
		[[gnu::always_inline]] inline const RangeMode *color_range_of(uint32_t num_values, uint32_t bits) {
			if(num_values < 2 || num_values > Coder::MaxColors || bits > 127) return nullptr;
			int32_t index = astc_color_ranges[num_values / 2 - 1][bits];
			return (index >= 0) ? &astc_range_modes[index] : nullptr;
		}

		// endpoint modes and colour range for the bits; the endpoints become what the encoding decodes to.
		// With error: one mode for every partition, the endpoints kept, and the error the sum of the
		// partitions' endpoint errors times weights
		const RangeMode *compress_colors(Color *colors, uint32_t *modes, ColorDistances &distances, uint32_t components, uint32_t partitions, int32_t bits, bool hdr, const float *grey, const uint32_t *weights = nullptr, float *error = nullptr) {
			if(partitions < 1 || partitions > Coder::Partitions) return nullptr;
			uint32_t num = 0;
			const uint32_t *candidates = get_candidates(num, components, hdr);
			const RangeMode *ret = nullptr;
			float best = FLT_MAX;
			// grey modes are not coded where their least error can't beat the best (the same choices);
			// grey: per partition grey_bound of the colours
			if(partitions == 1) {
				int32_t b = bits - 4;
				if(b < 0 || b > 127) return nullptr;
				for(uint32_t i = 0; i < num; i++) {
					if(is_grey_mode(candidates[i]) && grey[0] >= best) continue;
					const RangeMode *range = color_range_of(2 * (candidates[i] / 4 + 1), (uint32_t)b);
					if(range == nullptr) continue;
					float e = get_distance(distances, colors, 0, candidates[i], range, components, hdr);
					if(e >= 0.0f && e < best) best = e, ret = range, modes[0] = candidates[i];
				}
			} else if(error) {
				// estimates: one endpoint mode for every partition
				int32_t b = bits - 4;
				if(b < 0 || b > 127) return nullptr;
				// the weighted grey bound at its first use (no less than 0)
				float grey_lower = -1.0f;
				for(uint32_t i = 0; i < num; i++) {
					uint32_t values = 2 * (candidates[i] / 4 + 1) * partitions;
					if(values > Coder::MaxColors) continue;
					if(is_grey_mode(candidates[i]) && best != FLT_MAX) {
						if(grey_lower < 0.0f) {
							float lower = 0.0f;
							for(uint32_t p = 0; p < partitions; p++) lower += (float)weights[p] * grey[p];
							grey_lower = lower * 0.999f;
						}
						if(grey_lower >= best) continue;
					}
					const RangeMode *range = color_range_of(values, (uint32_t)b);
					if(range == nullptr) continue;
					float sum = 0.0f;
					for(uint32_t p = 0; p < partitions && sum < best; p++) {
						float e = get_distance(distances, colors, p, candidates[i], range, components, hdr);
						sum = (e < 0.0f) ? FLT_MAX : sum + (float)weights[p] * e;
					}
					if(sum < best) {
						best = sum, ret = range;
						for(uint32_t p = 0; p < partitions; p++) modes[p] = candidates[i];
					}
				}
				if(ret) *error = best;
				return ret;
			} else {
				// the first partition's candidate in the outermost loop
				const ModeChoices &mode_choices = get_mode_choices();
				uint32_t list = ModeChoices::list_of(components, hdr);
				// the colour range per value count, of one mode in every partition and of mixed ones
				const RangeMode *ranges[2][Coder::MaxColors + 1] = {};
				for(uint32_t same = 0; same < 2; same++) {
					int32_t b = bits - (int32_t)((same) ? 4 : 3 * partitions);
					if(b < 0 || b > 127) continue;
					for(uint32_t values = 2; values <= Coder::MaxColors; values += 2) ranges[same][values] = color_range_of(values, (uint32_t)b);
				}
				uint32_t found = ~0u;
				for(uint32_t n = mode_choices.starts[list][partitions]; n < mode_choices.ends[list][partitions]; n++) {
					const ModeChoices::Choice &c = mode_choices.choices[n];
					if(c.values > Coder::MaxColors) continue;
					const RangeMode *range = ranges[c.same][c.values];
					if(range == nullptr) continue;
					if(best != FLT_MAX) {
						float lower = 0.0f;
						for(uint32_t p = 0; p < partitions; p++) if(is_grey_mode(c.modes[p])) lower += grey[p];
						if(lower * 0.999f >= best) continue;
					}
					if(range == nullptr) continue;
					float sum = 0.0f;
					uint32_t p = 0;
					for(; p < partitions; p++) {
						float e = get_distance(distances, colors, p, c.modes[p], range, components, hdr);
						if(e < 0.0f) break;
						sum += e;
						// the sum only grows: past the best this choice can't win
						if(sum >= best) break;
					}
					if(p == partitions) best = sum, ret = range, found = n;
				}
				if(ret) for(uint32_t p = 0; p < Coder::Partitions; p++) modes[p] = mode_choices.choices[found].modes[p];
			}
			if(ret == nullptr) return nullptr;
			if(error) {
				*error = 0.0f;
				for(uint32_t p = 0; p < partitions; p++) *error += (float)weights[p] * get_distance(distances, colors, p, modes[p], ret, components, hdr);
				return ret;
			}
			for(uint32_t p = 0; p < partitions; p++) {
				uint8_t values[8];
				Color decoded[2];
				if(encode_decoded(colors + 2 * p, values, decoded, modes[p], ret, hdr)) colors[2 * p] = decoded[0], colors[2 * p + 1] = decoded[1];
			}
			return ret;
		}

		/*
		 * principal axis
		 */
		float rsqrt(float x) {
			uint32_t i = std::bit_cast<uint32_t>(x);
			i = 0x5F3759DF - (i >> 1);
			float y = std::bit_cast<float>(i);
			float h = 0.5f * x;
			y = y * (1.5f - h * y * y);
			y = y * (1.5f - h * y * y);
			return y;
		}

		void get_principal_axis(float *axis, float matrix[3][3], float *mean, uint32_t size, uint32_t steps) {
			float inv = 1.0f / (float)size;
			for(uint32_t i = 0; i < 3; i++) mean[i] *= inv;
			float c[3][3];
			for(uint32_t i = 0; i < 3; i++) for(uint32_t j = 0; j < 3; j++) c[i][j] = matrix[i][j] * inv - mean[i] * mean[j];
			for(uint32_t s = 0; s < steps; s++) {
				float a[3];
				for(uint32_t i = 0; i < 3; i++) a[i] = c[i][0] * axis[0] + c[i][1] * axis[1] + c[i][2] * axis[2];
				float r = rsqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2] + 1e-32f);
				for(uint32_t i = 0; i < 3; i++) axis[i] = a[i] * r;
			}
			for(uint32_t i = 0; i < 3; i++) mean[i] *= 65535.0f;
		}

		float get_axis_distance(const float *axis, const float *mean, const Color &color) {
			return axis[0] * ((float)color.r - mean[0]) + axis[1] * ((float)color.g - mean[1]) + axis[2] * ((float)color.b - mean[2]);
		}

		void get_axis_color(Color &color, const float *axis, const float *mean, float d) {
			color.r = Pelk::clamp((int32_t)(mean[0] + axis[0] * d), 0, 0xFFFF);
			color.g = Pelk::clamp((int32_t)(mean[1] + axis[1] * d), 0, 0xFFFF);
			color.b = Pelk::clamp((int32_t)(mean[2] + axis[2] * d), 0, 0xFFFF);
		}

		// endpoints along the principal axis of the texels of one partition (all when partition is ~0)
		void get_axis_endpoints(const ColorBlock &block, const uint8_t *indices, uint32_t partition, uint32_t steps, Color *endpoints) {
			// the sums a row of lanes at a time, each lane summed as alone
			Float4 rows[3] = {}, sums = {};
			Ints4 lo = { 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF }, hi = {}, rgb = { -1, -1, -1, 0 };
			uint32_t size = 0;
			for(uint32_t i = 0; i < block.size; i++) {
				if(indices && indices[i] != partition) continue;
				Ints4 c;
				memcpy(&c, &block.src[i], sizeof(c));
				// the lanes divided as one: the same quotients, alpha's lane 0
				Float4 v = __builtin_convertvector(c & rgb, Float4) / 65535.0f;
				sums += v;
				for(uint32_t j = 0; j < 3; j++) rows[j] += v[j] * v;
				lo = (c < lo) ? c : lo, hi = (c > hi) ? c : hi;
				size++;
			}
			float matrix[3][3], mean[3];
			for(uint32_t j = 0; j < 3; j++) {
				mean[j] = sums[j];
				for(uint32_t k = 0; k < 3; k++) matrix[j][k] = rows[j][k];
			}
			float axis[3] = { (float)(hi[0] - lo[0]), (float)(hi[1] - lo[1]), (float)(hi[2] - lo[2]) };
			get_principal_axis(axis, matrix, mean, size, steps);
			float dmin = FLT_MAX, dmax = -FLT_MAX;
			for(uint32_t i = 0; i < block.size; i++) {
				if(indices && indices[i] != partition) continue;
				float d = get_axis_distance(axis, mean, block.src[i]);
				dmin = Pelk::min(dmin, d), dmax = Pelk::max(dmax, d);
			}
			get_axis_color(endpoints[0], axis, mean, dmin);
			get_axis_color(endpoints[1], axis, mean, dmax);
			endpoints[0].a = lo[3];
			endpoints[1].a = hi[3];
		}

		// endpoints on the line through the mean of one partition's texels (all when indices is
		// null) in equal steps on every colour component, the shape the HDR base and scale mode
		// codes, as far along it as the texels reach
		void get_scale_endpoints(const ColorBlock &block, const uint8_t *indices, uint32_t partition, Color *endpoints) {
			int64_t sums[3] = {};
			int32_t lo = 0xFFFF, hi = 0;
			uint32_t size = 0;
			for(uint32_t i = 0; i < block.size; i++) {
				if(indices && indices[i] != partition) continue;
				for(uint32_t c = 0; c < 3; c++) sums[c] += component(block.src[i], c);
				lo = Pelk::min(lo, block.src[i].a), hi = Pelk::max(hi, block.src[i].a);
				size++;
			}
			if(size == 0) return;
			int32_t mean[3];
			for(uint32_t c = 0; c < 3; c++) mean[c] = (int32_t)((sums[c] + size / 2) / size);
			int32_t dmin = INT32_MAX, dmax = INT32_MIN;
			for(uint32_t i = 0; i < block.size; i++) {
				if(indices && indices[i] != partition) continue;
				int32_t d = 0;
				for(uint32_t c = 0; c < 3; c++) d += component(block.src[i], c) - mean[c];
				dmin = Pelk::min(dmin, d), dmax = Pelk::max(dmax, d);
			}
			for(uint32_t c = 0; c < 3; c++) {
				set_component(endpoints[0], c, Pelk::clamp(mean[c] + dmin / 3, 0, 0xFFFF));
				set_component(endpoints[1], c, Pelk::clamp(mean[c] + dmax / 3, 0, 0xFFFF));
			}
			endpoints[0].a = lo;
			endpoints[1].a = hi;
		}

		void copy_colors(Color *dest, const Color *src, uint32_t partitions) {
			memcpy(dest, src, sizeof(Color) * 2 * partitions);
		}

		const RangeMode *const range8 = &astc_range_modes[5];

		// the partition maps of a block size's seeds (256 of two, 64 of three and 64 of four partitions), made once
		constexpr uint32_t PatternSeeds = 256 + 64 + 64;
		const uint8_t *get_pattern_map(const Coder::Pattern *pattern, uint32_t partitions, uint32_t s, const uint8_t **list = nullptr, bool *empty = nullptr) {
			static std::once_flag made[8];
			static uint8_t maps[8][PatternSeeds][Coder::BlockSize2];
			static uint8_t lists[8][PatternSeeds][Coder::BlockSize2 + 1];
			static bool empties[8][PatternSeeds];
			uint32_t index = (uint32_t)(pattern - astc_patterns);
			std::call_once(made[index], [pattern, index] {
				uint32_t size = pattern->width * pattern->height;
				for(uint32_t n = 0; n < PatternSeeds; n++) {
					uint32_t count = (n < 256) ? 2 : (n < 320) ? 3 : 4;
					uint32_t seed = (n < 256) ? pattern->seed2[n] : (n < 320) ? pattern->seed3[n - 256] : pattern->seed4[n - 320];
					for(uint32_t y = 0; y < pattern->height; y++) {
						for(uint32_t x = 0; x < pattern->width; x++) maps[index][n][y * pattern->width + x] = Coder::get_partition(seed, x, y, count, size < 32);
					}
					// the texels off the first partition, in texel order, after their count
					uint32_t num = 0;
					for(uint32_t i = 0; i < size; i++) if(maps[index][n][i]) lists[index][n][1 + num++] = (uint8_t)i;
					lists[index][n][0] = (uint8_t)num;
					uint32_t used[Coder::Partitions] = {};
					for(uint32_t i = 0; i < size; i++) used[maps[index][n][i]]++;
					empties[index][n] = false;
					for(uint32_t p = 0; p < count; p++) empties[index][n] = empties[index][n] || (used[p] == 0);
				}
			});
			uint32_t first = (partitions == 2) ? 0 : (partitions == 3) ? 256 : 320;
			if(list) *list = lists[index][first + s], *empty = empties[index][first + s];
			return maps[index][first + s];
		}

		// every distinct partition map of a block size per partition count (the listed seeds'
		// first, then the first seed of each further one), as its seed and the texel masks of
		// its partitions but the last; made once
		struct WideMaps {
			static constexpr uint32_t Words = (Coder::BlockSize2 + 63) / 64;
			uint32_t count[3];
			uint16_t seeds[3][1024];
			uint64_t masks[3][1024][Coder::Partitions - 1][Words];
		};
		const WideMaps &get_wide_maps(const Coder::Pattern *pattern) {
			static std::once_flag made[8];
			static WideMaps wide[8];
			uint32_t index = (uint32_t)(pattern - astc_patterns);
			std::call_once(made[index], [pattern, index] {
				WideMaps &w = wide[index];
				uint32_t size = pattern->width * pattern->height;
				for(uint32_t l = 0; l < 3; l++) {
					uint32_t partitions = l + 2;
					const uint32_t *listed = (l == 0) ? pattern->seed2 : (l == 1) ? pattern->seed3 : pattern->seed4;
					uint32_t num_listed = (l == 0) ? 256 : 64, n = 0;
					// the maps with their partitions numbered in order of first texel
					std::vector<uint8_t> known(1024 * size);
					for(uint32_t k = 0; k < num_listed + 1024 && n < 1024; k++) {
						uint32_t seed = (k < num_listed) ? listed[k] : k - num_listed;
						uint8_t map[Coder::BlockSize2], numbered[Coder::BlockSize2], label[Coder::Partitions] = { 0xFF, 0xFF, 0xFF, 0xFF }, next = 0;
						for(uint32_t y = 0; y < pattern->height; y++) {
							for(uint32_t x = 0; x < pattern->width; x++) map[y * pattern->width + x] = Coder::get_partition(seed, x, y, partitions, size < 32);
						}
						for(uint32_t i = 0; i < size; i++) {
							if(label[map[i]] == 0xFF) label[map[i]] = next++;
							numbered[i] = label[map[i]];
						}
						if(next != partitions) continue;
						bool seen = false;
						for(uint32_t j = 0; j < n && !seen; j++) seen = (memcmp(&known[j * size], numbered, size) == 0);
						if(seen) continue;
						memcpy(&known[n * size], numbered, size);
						w.seeds[l][n] = (uint16_t)seed;
						memset(w.masks[l][n], 0, sizeof(w.masks[l][n]));
						for(uint32_t i = 0; i < size; i++) if(map[i] + 1u < partitions) w.masks[l][n][map[i]][i / 64] |= 1ull << (i % 64);
						n++;
					}
					w.count[l] = n;
				}
			});
			return wide[index];
		}

		// a wide map as a texel map and the list of texels off its first partition (as get_pattern_map gives)
		void get_wide_map(const WideMaps &wide, uint32_t l, uint32_t n, uint32_t size, uint8_t *map, uint8_t *list) {
			uint32_t num = 0;
			for(uint32_t i = 0; i < size; i++) {
				uint32_t p = 0;
				while(p <= l && !((wide.masks[l][n][p][i / 64] >> (i % 64)) & 1)) p++;
				map[i] = (uint8_t)p;
				if(p) list[1 + num++] = (uint8_t)i;
			}
			list[0] = (uint8_t)num;
		}

		// set bits of a word, inline (std::popcount is a library call on the baseline x86-64 instruction set)
		inline uint32_t count_bits(uint64_t x) {
			x = x - ((x >> 1) & 0x5555555555555555ull);
			x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
			x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
			return (uint32_t)((x * 0x0101010101010101ull) >> 56);
		}

		// the texels' masks of k clusters of the block (farthest points first, then a few rounds
		// of moving each texel to its nearest centre), the last cluster's left out
		void get_clusters(const ColorBlock &block, uint32_t k, uint64_t (*masks)[WideMaps::Words], uint32_t *sizes) {
			uint32_t n = block.components;
			float centers[Coder::Partitions][4] = {};
			auto distance = [&](uint32_t i, const float *c) {
				float d = 0.0f;
				for(uint32_t j = 0; j < n; j++) {
					float e = block.srcf[i][j] - c[j];
					d += e * e;
				}
				return d;
			};
			float mean[4] = {};
			for(uint32_t i = 0; i < block.size; i++) for(uint32_t j = 0; j < n; j++) mean[j] += block.srcf[i][j];
			for(uint32_t j = 0; j < n; j++) mean[j] /= (float)block.size;
			float nearest[Coder::BlockSize2];
			for(uint32_t i = 0; i < block.size; i++) nearest[i] = distance(i, mean);
			for(uint32_t c = 0; c < k; c++) {
				uint32_t far = 0;
				float d = -1.0f;
				for(uint32_t i = 0; i < block.size; i++) if(nearest[i] > d) d = nearest[i], far = i;
				for(uint32_t j = 0; j < n; j++) centers[c][j] = block.srcf[far][j];
				for(uint32_t i = 0; i < block.size; i++) nearest[i] = (c == 0) ? distance(i, centers[0]) : Pelk::min(nearest[i], distance(i, centers[c]));
			}
			uint8_t labels[Coder::BlockSize2] = {};
			for(uint32_t round = 0; round < 3; round++) {
				float sums[Coder::Partitions][4] = {};
				uint32_t counts[Coder::Partitions] = {};
				for(uint32_t i = 0; i < block.size; i++) {
					uint32_t best = 0;
					float d = distance(i, centers[0]);
					for(uint32_t c = 1; c < k; c++) {
						float e = distance(i, centers[c]);
						if(e < d) d = e, best = c;
					}
					labels[i] = (uint8_t)best;
					counts[best]++;
					for(uint32_t j = 0; j < n; j++) sums[best][j] += block.srcf[i][j];
				}
				for(uint32_t c = 0; c < k; c++) if(counts[c]) for(uint32_t j = 0; j < n; j++) centers[c][j] = sums[c][j] / (float)counts[c];
			}
			memset(masks, 0, sizeof(uint64_t) * WideMaps::Words * (Coder::Partitions - 1));
			for(uint32_t c = 0; c < k; c++) sizes[c] = 0;
			for(uint32_t i = 0; i < block.size; i++) {
				if(labels[i] + 1u < k) masks[labels[i]][i / 64] |= 1ull << (i % 64);
				sizes[labels[i]]++;
			}
		}

		// the most texels the partitions share with the clusters over every numbering of the
		// partitions as clusters (three or four partitions)
		uint32_t get_best_order(const uint32_t (*shared)[Coder::Partitions], uint32_t k) {
			const uint32_t *s0 = shared[0], *s1 = shared[1], *s2 = shared[2];
			if(k == 3) {
				uint32_t a = Pelk::max(s0[0] + Pelk::max(s1[1] + s2[2], s1[2] + s2[1]), s0[1] + Pelk::max(s1[0] + s2[2], s1[2] + s2[0]));
				return Pelk::max(a, s0[2] + Pelk::max(s1[0] + s2[1], s1[1] + s2[0]));
			}
			// the last two partitions' best on each pair of clusters left to them
			const uint32_t *s3 = shared[3];
			uint32_t pairs[4][4];
			for(uint32_t c = 0; c < 4; c++) for(uint32_t d = c + 1; d < 4; d++) pairs[c][d] = pairs[d][c] = Pelk::max(s2[c] + s3[d], s2[d] + s3[c]);
			uint32_t ret = 0;
			for(uint32_t a = 0; a < 4; a++) {
				for(uint32_t b = 0; b < 4; b++) {
					if(a == b) continue;
					// the two clusters neither a nor b
					uint32_t rest = 0xF & ~((1u << a) | (1u << b)), c = (uint32_t)std::countr_zero(rest), d = 31u - (uint32_t)std::countl_zero(rest);
					ret = Pelk::max(ret, s0[a] + s1[b] + pairs[c][d]);
				}
			}
			return ret;
		}

		// the texels a map's partitions share with the clusters, the partitions numbered as
		// the clusters they share most with
		uint32_t get_cluster_match(const uint64_t (*map)[WideMaps::Words], const uint64_t (*clusters)[WideMaps::Words], const uint32_t *sizes, uint32_t k, uint32_t words, uint32_t size) {
			if(k == 2) {
				uint32_t x = 0;
				for(uint32_t w = 0; w < words; w++) x += count_bits(map[0][w] ^ clusters[0][w]);
				return Pelk::max(x, size - x);
			}
			// the shared texels of each partition and cluster, the last row and column from the others
			uint32_t shared[Coder::Partitions][Coder::Partitions] = {}, rows[Coder::Partitions] = {};
			rows[k - 1] = size;
			for(uint32_t p = 0; p + 1 < k; p++) {
				for(uint32_t c = 0; c + 1 < k; c++) for(uint32_t w = 0; w < words; w++) shared[p][c] += count_bits(map[p][w] & clusters[c][w]);
				for(uint32_t w = 0; w < words; w++) rows[p] += count_bits(map[p][w]);
				rows[k - 1] -= rows[p];
				shared[p][k - 1] = rows[p];
				for(uint32_t c = 0; c + 1 < k; c++) shared[p][k - 1] -= shared[p][c];
			}
			for(uint32_t c = 0; c < k; c++) {
				shared[k - 1][c] = sizes[c];
				for(uint32_t p = 0; p + 1 < k; p++) shared[k - 1][c] -= shared[p][c];
			}
			return get_best_order(shared, k);
		}

		// per texel its components and their products, summed per partition to rank maps
		struct Moments {
			Float4 values[Coder::BlockSize2][4];
			// the sums over the block, in texel order
			Float4 total[4];
			void build(const ColorBlock &block) {
				for(uint32_t k = 0; k < 4; k++) total[k] = Float4 {};
				for(uint32_t i = 0; i < block.size; i++) {
					const float *x = block.srcf[i];
					float m[16] = {};
					for(uint32_t c = 0; c < 4; c++) m[c] = (c < block.components) ? x[c] : 0.0f;
					for(uint32_t c = 0, k = 4; c < 4; c++) for(uint32_t d = c; d < 4; d++) m[k++] = m[c] * m[d];
					memcpy(values[i], m, sizeof(m));
					for(uint32_t k = 0; k < 4; k++) total[k] += values[i][k];
				}
			}
		};

		// per partition of a map the sums of its texels' moments, four lanes at a time, each
		// summed in texel order; the first partition's sums are the block's less the others'
		void get_line_sums(const ColorBlock &block, const Moments &moments, uint32_t partitions, const uint8_t *map, const uint8_t *list, Float4 (*lanes)[4], uint32_t *sizes) {
			for(uint32_t p = 1; p < partitions; p++) {
				sizes[p] = 0;
				for(uint32_t k = 0; k < 4; k++) lanes[p][k] = Float4 {};
			}
			if(partitions == 2) {
				// every listed texel in the second partition: its sums kept in registers
				Float4 s0 = {}, s1 = {}, s2 = {}, s3 = {};
				for(uint32_t n = 1; n <= list[0]; n++) {
					const Float4 *m = moments.values[list[n]];
					s0 += m[0], s1 += m[1], s2 += m[2], s3 += m[3];
				}
				lanes[1][0] = s0, lanes[1][1] = s1, lanes[1][2] = s2, lanes[1][3] = s3;
				sizes[1] = list[0];
			} else {
				for(uint32_t n = 1; n <= list[0]; n++) {
					uint32_t i = list[n];
					Float4 *sum = lanes[map[i]];
					const Float4 *m = moments.values[i];
					for(uint32_t k = 0; k < 4; k++) sum[k] += m[k];
					sizes[map[i]]++;
				}
			}
			// (the partitions past the map's would take nothing away: x - 0 is x)
			sizes[0] = block.size - list[0];
			for(uint32_t k = 0; k < 4; k++) {
				Float4 t = moments.total[k] - lanes[1][k];
				if(partitions > 2) t -= lanes[2][k];
				if(partitions > 3) t -= lanes[3][k];
				lanes[0][k] = t;
			}
		}

		using Int4 = uint32_t __attribute__((vector_size(16)));

		// rsqrt of every lane
		Float4 rsqrt4(Float4 x) {
			Int4 i = std::bit_cast<Int4>(x);
			i = 0x5F3759DFu - (i >> 1);
			Float4 y = std::bit_cast<Float4>(i);
			Float4 h = 0.5f * x;
			y = y * (1.5f - h * y * y);
			y = y * (1.5f - h * y * y);
			return y;
		}

		// the squared errors of the best lines through every partition of up to four maps
		// (a lane each): each partition's scatter less its largest eigenvalue (a few power
		// steps), every lane the operations of one map alone in the same order
		void get_line_errors(const ColorBlock &block, const Moments &moments, uint32_t partitions, const uint8_t *const *maps, const uint8_t *const *lists, uint32_t count, float *errors) {
			Float4 lanes[4][Coder::Partitions][4];
			uint32_t sizes[4][Coder::Partitions];
			for(uint32_t n = 0; n < 4; n++) get_line_sums(block, moments, partitions, maps[(n < count) ? n : 0], lists[(n < count) ? n : 0], lanes[n], sizes[n]);
			Float4 ret = {};
			for(uint32_t p = 0; p < partitions; p++) {
				// the sums' components across the maps: S[k][j] is component j of sum k
				Float4 S[4][4];
				for(uint32_t k = 0; k < 4; k++) {
					Float4 a = lanes[0][p][k], b = lanes[1][p][k], c = lanes[2][p][k], d = lanes[3][p][k];
					Float4 ab0 = __builtin_shufflevector(a, b, 0, 4, 1, 5), ab1 = __builtin_shufflevector(a, b, 2, 6, 3, 7);
					Float4 cd0 = __builtin_shufflevector(c, d, 0, 4, 1, 5), cd1 = __builtin_shufflevector(c, d, 2, 6, 3, 7);
					S[k][0] = __builtin_shufflevector(ab0, cd0, 0, 1, 4, 5), S[k][1] = __builtin_shufflevector(ab0, cd0, 2, 3, 6, 7);
					S[k][2] = __builtin_shufflevector(ab1, cd1, 0, 1, 4, 5), S[k][3] = __builtin_shufflevector(ab1, cd1, 2, 3, 6, 7);
				}
				Float4 inv = { 1.0f / (float)sizes[0][p], 1.0f / (float)sizes[1][p], 1.0f / (float)sizes[2][p], 1.0f / (float)sizes[3][p] };
				Int4 used = { sizes[0][p] != 0, sizes[1][p] != 0, sizes[2][p] != 0, sizes[3][p] != 0 };
				const Float4 *m = S[0];
				// the products in the order of the sums: 00 01 02 03, 11 12 13 22, 23 33
				Float4 c1[4], c2[4], c3[2];
				for(uint32_t j = 0; j < 4; j++) c1[j] = S[1][j] - (m[0] * m[j]) * inv;
				c2[0] = S[2][0] - (m[1] * m[1]) * inv, c2[1] = S[2][1] - (m[1] * m[2]) * inv;
				c2[2] = S[2][2] - (m[1] * m[3]) * inv, c2[3] = S[2][3] - (m[2] * m[2]) * inv;
				c3[0] = S[3][0] - (m[2] * m[3]) * inv, c3[1] = S[3][1] - (m[3] * m[3]) * inv;
				Float4 rows[4][4] = {
					{ c1[0], c1[1], c1[2], c1[3] },
					{ c1[1], c2[0], c2[1], c2[2] },
					{ c1[2], c2[1], c2[3], c3[0] },
					{ c1[3], c2[2], c3[0], c3[1] },
				};
				Float4 trace = ((rows[0][0] + rows[1][1]) + rows[2][2]) + rows[3][3];
				// the row of the largest diagonal entry, ties to the first
				Float4 largest = rows[0][0], v[4] = { rows[0][0], rows[0][1], rows[0][2], rows[0][3] };
				for(uint32_t a = 1; a < 4; a++) {
					auto more = rows[a][a] > largest;
					largest = (more) ? rows[a][a] : largest;
					for(uint32_t i = 0; i < 4; i++) v[i] = (more) ? rows[a][i] : v[i];
				}
				auto times = [&rows](const Float4 *x, Float4 *w) {
					for(uint32_t i = 0; i < 4; i++) w[i] = rows[0][i] * x[0] + rows[1][i] * x[1] + rows[2][i] * x[2] + rows[3][i] * x[3];
				};
				for(uint32_t step = 0; step < 3; step++) {
					Float4 w[4];
					times(v, w);
					Float4 n = w[0] * w[0] + w[1] * w[1] + w[2] * w[2] + w[3] * w[3];
					Float4 r = (n > 0.0f) ? rsqrt4(n) : Float4 {};
					for(uint32_t i = 0; i < 4; i++) v[i] = w[i] * r;
				}
				Float4 w[4];
				times(v, w);
				Float4 cv = v[0] * w[0] + v[1] * w[1] + v[2] * w[2] + v[3] * w[3];
				Float4 e = trace - cv;
				e = (e > 0.0f) ? e : Float4 {};
				ret = (used != 0) ? ret + e : ret;
			}
			for(uint32_t n = 0; n < count; n++) errors[n] = ret[n];
		}

		// the count components least explained by the others (the least sums of their
		// squared correlations with them, ties to the lower component), the likeliest to
		// gain a plane of their own, as a mask; 0 when none varies
		uint32_t get_plane_components(const ColorBlock &block, uint32_t count) {
			float mean[4] = {}, cov[4][4] = {};
			uint32_t n = block.components;
			for(uint32_t i = 0; i < block.size; i++) for(uint32_t c = 0; c < n; c++) mean[c] += block.srcf[i][c];
			for(uint32_t c = 0; c < n; c++) mean[c] *= 1.0f / (float)block.size;
			for(uint32_t i = 0; i < block.size; i++) {
				float d[4];
				for(uint32_t c = 0; c < n; c++) d[c] = block.srcf[i][c] - mean[c];
				for(uint32_t c = 0; c < n; c++) for(uint32_t e = c; e < n; e++) cov[c][e] += d[c] * d[e];
			}
			float scores[4];
			uint32_t order[4], num = 0;
			for(uint32_t c = 0; c < n; c++) {
				if(cov[c][c] <= 0.0f) continue;
				float score = 0.0f;
				for(uint32_t e = 0; e < n; e++) {
					if(e == c) continue;
					float v = (c < e) ? cov[c][e] : cov[e][c], var = cov[e][e];
					if(var > 0.0f) score += v * v / (cov[c][c] * var);
				}
				uint32_t i = num++;
				while(i > 0 && scores[i - 1] > score) scores[i] = scores[i - 1], order[i] = order[i - 1], i--;
				scores[i] = score, order[i] = c;
			}
			uint32_t ret = 0;
			for(uint32_t i = 0; i < Pelk::min(num, count); i++) ret |= 1u << order[i];
			return ret;
		}

		// a pair's error on two planes (each component of the mask on a plane of its own), kept by the coder
		void try_two_planes(ColorBlock &block, ColorCoder &two, const Color *endpoints, uint32_t seed, uint32_t partitions, const uint8_t *indices, uint32_t plane_mask) {
			for(uint32_t plane = 0; plane < block.components && two.error > Threshold; plane++) {
				if(!((plane_mask >> plane) & 1)) continue;
				block.error = two.error;
				float e2 = get_color_error(block, endpoints, range8, 2, plane, indices);
				if(e2 < two.error) {
					two.error = e2, two.partition = seed, two.partitions = partitions, two.planes = 2, two.plane = plane;
					copy_colors(two.colors, endpoints, partitions);
					memcpy(two.indices, indices, block.size);
				}
			}
		}

		// a pair's error on one plane and on two planes, kept by coders one and two
		// two planes only where the one-plane coder's error is not under one_enough
		void try_candidate(ColorBlock &block, ColorCoder *coders, uint32_t index, const Color *endpoints, uint32_t seed, uint32_t partitions, const uint8_t *indices, bool two_planes, uint32_t plane_mask, float one_enough = 0.0f) {
			// each error is cut short past the error its coder keeps (the same choices)
			ColorCoder &one = coders[index];
			block.error = one.error;
			float e = get_color_error(block, endpoints, range8, 1, 0, indices);
			bool reached = false;
			if(e < one.error) {
				one.error = e, one.partition = seed, one.partitions = partitions, one.planes = 1, one.plane = 0;
				copy_colors(one.colors, endpoints, partitions);
				memcpy(one.indices, indices, block.size);
				reached = (e <= Threshold);
			}
			if(!two_planes || block.components < 2 || reached || one.error < one_enough) return;
			try_two_planes(block, coders[index + 1], endpoints, seed, partitions, indices, plane_mask);
		}

		// the block mode field of a grid: null when no layout holds it
		bool write_block_mode(uint8_t *data, uint32_t width, uint32_t height, uint32_t planes, uint32_t index) {
			for(uint32_t i = 0; i < 10; i++) {
				const Coder::BlockMode &m = astc_block_modes[i];
				uint32_t nw = (m.width_bits[0] != 0) + (m.width_bits[1] != 0), nh = (m.height_bits[0] != 0) + (m.height_bits[1] != 0);
				if(width < m.width_offset || width >= m.width_offset + (1u << nw) || height < m.height_offset || height >= m.height_offset + (1u << nh)) continue;
				if(m.plane_bit == 0 && (planes != 1 || index > 5)) continue;
				uint32_t mode = m.value;
				uint32_t r = index % 6 + 2;
				if(index >= 6) mode |= 1u << m.precision_bit;
				for(uint32_t b = 0; b < 3; b++) mode |= ((r >> b) & 1) << m.index_bits[b];
				uint32_t dw = width - m.width_offset, dh = height - m.height_offset;
				for(uint32_t b = 0; b < 2; b++) {
					if(m.width_bits[b]) mode |= ((dw >> b) & 1) << m.width_bits[b];
					if(m.height_bits[b]) mode |= ((dh >> b) & 1) << m.height_bits[b];
				}
				if(planes == 2) mode |= 1u << m.plane_bit;
				Coder::set_bits(data, 0, mode, 11);
				return true;
			}
			return false;
		}

		// per plane count, grid and weight range the bits a block has left beside its
		// weights and its block mode, -1 when no block mode holds them; made once
		struct GridBits {
			int16_t bits[Coder::Planes][Coder::BlockSize + 1][Coder::BlockSize + 1][Coder::IndexModes];
			GridBits() {
				for(uint32_t planes = 1; planes <= Coder::Planes; planes++) {
					for(uint32_t gh = 0; gh <= Coder::BlockSize; gh++) {
						for(uint32_t gw = 0; gw <= Coder::BlockSize; gw++) {
							for(uint32_t r = 0; r < Coder::IndexModes; r++) {
								int16_t &ret = bits[planes - 1][gh][gw][r];
								ret = -1;
								uint32_t num_weights = gw * gh * planes;
								uint32_t weight_bits = Coder::get_sequence_bits(num_weights, &astc_range_modes[r]);
								if(num_weights > Coder::MaxIndices || weight_bits < Coder::MinIndexBits || weight_bits > Coder::MaxIndexBits) continue;
								if(gw > 5 && gh > 5 && (r > 5 || planes != 1)) continue;
								uint8_t field[16] = {};
								if(!write_block_mode(field, gw, gh, planes, r)) continue;
								ret = (int16_t)(128 - (int32_t)weight_bits - ((planes == 2) ? 2 : 0));
							}
						}
					}
				}
			}
		};

		const GridBits &get_grid_bits() {
			static const GridBits ret;
			return ret;
		}

		struct Best {
			float error = FLT_MAX;
			uint32_t plane = 0, planes = 1, seed = 0, partitions = 1;
			Color colors[8] = {};
			uint8_t indices[Coder::BlockSize2] = {};
			uint32_t modes[4] = {};
			const RangeMode *color_range = nullptr;
			uint32_t index = 0, width = 0, height = 0;
			// reduced grids: the grid weights of the coded endpoints the error was measured with
			uint8_t grid[2][Coder::MaxIndices] = {};
		};

		// the endpoint modes and colours a coder gets depend only on the bits left
		// for them: results kept per coder and bit count
		struct ColorMemo {
			struct Entry {
				const RangeMode *range;
				uint32_t modes[4];
				Color colors[8];
			};
			static constexpr uint32_t Bits = 128, Entries = 128;
			int16_t slots[NumCoders][Bits];
			Entry entries[Entries];
			uint32_t used = 0;
			ColorMemo() { memset(slots, 0xFF, sizeof(slots)); }
		};

	} // namespace

	/*
	 */
	void ImageCoderASTC::encode_color(uint8_t *data, uint32_t width, uint32_t height, size_t stride, uint32_t components, uint32_t block_width, uint32_t block_height, bool hdr, Image::Flags flags, const uint8_t *src) {
		const Pattern *pattern = nullptr;
		for(const Pattern &p : astc_patterns) if(p.width == block_width && p.height == block_height) pattern = &p;
		PELK_ASSERT(pattern != nullptr, "ImageCoderASTC::encode_color(): unknown format");
		if(pattern == nullptr) return;
		bool fast = (flags & Image::FlagFast) != 0, best_flag = (flags & Image::FlagBest) != 0 && !fast;

		// loading: every position first takes the region's first pixel
		ColorBlock block;
		block.hdr = hdr;
		block.infill = nullptr;
		block.pattern = (uint32_t)(pattern - astc_patterns);
		block.width = block_width;
		block.height = block_height;
		block.size = block_width * block_height;
		block.alpha = false;
		uint32_t pixel_size = components * ((hdr) ? 2 : 1);
		for(uint32_t y = 0; y < block_height; y++) {
			for(uint32_t x = 0; x < block_width; x++) {
				bool inside = (x < width && y < height);
				const uint8_t *s = (inside) ? src + stride * y + pixel_size * x : src;
				Color &c = block.src[y * block_width + x];
				float *f = block.srcf[y * block_width + x];
				int32_t v[4];
				for(uint32_t i = 0; i < 4; i++) {
					if(i < components) {
						if(hdr) {
							uint16_t h;
							memcpy(&h, s + 2 * i, 2);
							// NaN and infinities are clamped to the finite range
							if((h & 0x7C00) == 0x7C00) h = (h & 0x3FF) ? 0 : (uint16_t)((h & 0x8000) | 0x7BFF);
							v[i] = (int32_t)half_to_lns(h);
							f[i] = to_float(v[i], true);
							if(i == 3 && inside && h != 0x3C00) block.alpha = true;
						} else {
							f[i] = (float)s[i] * (1.0f / 255.0f);
							v[i] = s[i] * 257;
							if(i == 3 && inside && s[i] != 255) block.alpha = true;
						}
					} else if(i < 3) {
						v[i] = v[components - 1];
						f[i] = f[components - 1];
					} else {
						v[i] = (hdr) ? 0x7800 : 0xFFFF;
						f[i] = to_float(v[i], hdr);
					}
				}
				c.r = v[0], c.g = v[1], c.b = v[2], c.a = v[3];
			}
		}
		block.components = (components == 4 && !block.alpha) ? 3 : components;
		bool small_fast = fast && !hdr && block.size <= 16, large_fast = fast && !hdr && block.size > 16;

		// statistics
		int32_t lo[4] = { INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX }, hi[4] = { INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN };
		for(uint32_t i = 0; i < block.size; i++) {
			for(uint32_t c = 0; c < 4; c++) lo[c] = Pelk::min(lo[c], component(block.src[i], c)), hi[c] = Pelk::max(hi[c], component(block.src[i], c));
		}
		bool constant = true;
		for(uint32_t c = 0; c < block.components; c++) constant = constant && (lo[c] == hi[c]);

		// constant block: void extent with no extent
		if(constant) {
			set_bits(data, 0, 0x1FC | ((hdr) ? 0x200 : 0) | 0xC00, 12);
			set_bits(data, 12, 0xFFFFF, 20);
			set_bits(data, 32, 0xFFFFFFFF, 32);
			const Color &c = block.src[0];
			int32_t a = (block.components == 4) ? c.a : ((hdr) ? 0x7800 : 0xFFFF);
			int32_t values[4] = { c.r, c.g, c.b, a };
			for(uint32_t i = 0; i < 4; i++) set_bits(data, 64 + 16 * i, (hdr) ? lns_to_half((uint32_t)values[i]) : (uint32_t)values[i], 16);
			return;
		}

		// one-partition candidates
		// the components tried on a plane of their own: every one, FlagFast on LDR blocks the least correlated
		// (on those of 16 texels found below, where one plane leaves enough error)
		uint32_t plane_mask = (fast && !hdr && !small_fast) ? get_plane_components(block, 1) : (small_fast) ? 0u : (1u << block.components) - 1;
		ColorCoder coders[NumCoders];
		uint8_t zero_map[BlockSize2] = {};
		{
			Color pairs[3][2];
			pairs[0][0] = Color { lo[0], lo[1], lo[2], lo[3] };
			pairs[0][1] = Color { hi[0], hi[1], hi[2], hi[3] };
			// the farthest pair (on HDR blocks of 16 texels it rarely won; on LDR ones it wins on
			// two planes where smooth ramps fold or cross, without it the default lost 1 to 8 dB there)
			float farthest = -1.0f;
			for(uint32_t i = 0; i < block.size && !fast && (block.size > 16 || !hdr); i++) {
				for(uint32_t j = i + 1; j < block.size; j++) {
					float d = 0.0f;
					for(uint32_t c = 0; c < block.components; c++) {
						float e = (float)(component(block.src[i], c) - component(block.src[j], c));
						d += e * e;
					}
					if(d >= farthest) farthest = d, pairs[1][0] = block.src[i], pairs[1][1] = block.src[j];
				}
			}
			if(!small_fast && !large_fast) get_axis_endpoints(block, nullptr, 0, 4, pairs[2]);
			// FlagFast: no farthest pair; on small blocks the bounding box alone, two planes with one component apart only;
			// on LDR blocks over 16 texels the axis endpoints on one plane (on two they rarely won over the bounding box)
			for(uint32_t p = 0; p < ((small_fast) ? 1u : 3u); p++) {
				if(p == 1 && farthest < 0.0f) continue;
				float one_enough = (large_fast) ? FastOneError * (float)(block.size * block.components) : 0.0f;
				if(large_fast && p == 2) {
					if(coders[0].error < one_enough) continue;
					get_axis_endpoints(block, nullptr, 0, 4, pairs[2]);
				}
				block.error = FLT_MAX;
				try_candidate(block, coders, 0, pairs[p], 0, 1, zero_map, plane_mask != 0 && !(large_fast && p == 2), plane_mask, one_enough);
			}
			// FlagFast on small blocks: two planes only where one leaves more than SmallFastPlaneError
			if(small_fast && block.components >= 2 && coders[0].error > Threshold && !(coders[0].error / (float)(block.size * block.components) < SmallFastPlaneError)) {
				plane_mask = get_plane_components(block, 1);
				try_two_planes(block, coders[1], pairs[0], 0, 1, zero_map, plane_mask);
			}
		}

		// FlagFast on small blocks keeps two planes only where they halve the error of one at the candidates' range
		if(small_fast && coders[1].error != FLT_MAX && !(coders[1].error < 0.5f * coders[0].error)) coders[1].error = FLT_MAX;
		// the same over 16 texels where one plane fits closely
		if(large_fast && coders[0].error < FastTwoPlaneError * (float)(block.size * block.components) && coders[1].error != FLT_MAX && !(coders[1].error < 0.5f * coders[0].error)) coders[1].error = FLT_MAX;

		// HDR RGB blocks over 16 texels: a line in equal steps on every component, the base and
		// scale mode's shape, as a coder of its own
		bool scale_lines = (hdr && block.components == 3 && block.size > 16);
		if(scale_lines) {
			Color line[2];
			get_scale_endpoints(block, nullptr, 0, line);
			try_candidate(block, coders, ScaleCoders[0], line, 0, 1, zero_map, false, 0);
		}

		// estimates from the coded endpoints on blocks over 16 texels (not FlagFast), whose
		// grids and ranges leave the endpoints bit counts far apart
		bool coded_estimates = (!fast && block.size > 16) || (fast && hdr && block.size > FastHDRCodedTexels);

		// partition candidates
		uint32_t num_coders = 2;
		uint32_t counts[3] = { (block.size > 16) ? LargePatterns2 : Patterns2, (block.size > 16) ? LargePatterns3 : Patterns3, Patterns4 };
		if(fast) counts[0] = (small_fast) ? SmallFastPatterns2 : FastPatterns2, counts[1] = FastPatterns3, counts[2] = FastPatterns4;
		else if(best_flag) counts[0] = BestPatterns2, counts[1] = BestPatterns3, counts[2] = (block.size > 16) ? BestPatterns4 : SmallBestPatterns4;
		Moments moments;
		bool done = false, smooth = (coded_estimates && !hdr && !best_flag && coders[0].error < SmoothError * (float)block.size) || (large_fast && block.components >= 2 && coders[0].error < FastSmoothError * (float)(block.size * block.components)) ||
			(small_fast && coders[0].error / (float)(block.size * block.components) < SmallFastSmoothError);
		// the moments serve only the ranking of the maps
		if(!smooth) moments.build(block);
		for(uint32_t l = 0; l < 3 && !done && !smooth; l++) {
			uint32_t partitions = l + 2;
			const uint32_t *seeds = (l == 0) ? pattern->seed2 : (l == 1) ? pattern->seed3 : pattern->seed4;
			// the seeds ranked by the error of a line through each of their partitions
			// only the first ones tried are kept, in the order of a stable sort of all
			uint32_t best_tries = (block.size <= 16) ? ((l == 0) ? SmallBestTries2 : SmallBestTries) : (hdr) ? ((l == 2) ? HDRBestTries4 : HDRBestTries) : LargeBestTries;
			uint32_t limit = (small_fast) ? SmallFastTries : (large_fast) ? LargeFastTries : (fast) ? FastTries : (best_flag) ? best_tries : (block.size <= 16) ? ((l == 0) ? SmallTries2 : SmallTries3) : (!hdr && block.size <= 36) ? ((l == 0) ? MidTries2 : MidTries3) : (l == 0) ? Tries2 : Tries3;
			// HDR blocks over 16 texels: of every distinct map those sharing the most texels with
			// clusters of the block (the first in order among equals), in order
			const WideMaps *wide = (hdr && block.size > 16 && counts[l] > 0) ? &get_wide_maps(pattern) : nullptr;
			uint32_t count = counts[l];
			uint16_t picks[1024];
			if(wide) {
				uint32_t keep = HDRPicks[(fast) ? 0 : (best_flag) ? 2 : 1][l];
				uint64_t clusters[Coder::Partitions - 1][WideMaps::Words];
				uint32_t sizes[Coder::Partitions], words = (block.size + 63) / 64;
				get_clusters(block, partitions, clusters, sizes);
				uint8_t shares[1024];
				uint32_t histogram[BlockSize2 + 1] = {};
				for(uint32_t n = 0; n < wide->count[l]; n++) {
					shares[n] = (uint8_t)get_cluster_match(wide->masks[l][n], clusters, sizes, partitions, words, block.size);
					histogram[shares[n]]++;
				}
				uint32_t least = block.size, above = 0;
				while(least > 0 && above + histogram[least] < keep) above += histogram[least--];
				uint32_t equal = keep - above;
				count = 0;
				for(uint32_t n = 0; n < wide->count[l]; n++) {
					if(shares[n] < least || (shares[n] == least && equal == 0)) continue;
					if(shares[n] == least) equal--;
					picks[count++] = (uint16_t)n;
				}
			}
			uint8_t wide_maps[4][BlockSize2], wide_lists[4][BlockSize2 + 1];
			uint32_t ranked[BestTries + 1];
			float ranks[BestTries + 1];
			uint32_t num_ranked = 0;
			// the line errors of the maps four at a time, in order
			uint32_t queued[4], num_queued = 0, next = 0;
			float queue[4];
			for(uint32_t s = 0; s < count && limit; s++) {
				if(next == num_queued) {
					const uint8_t *maps[4], *lists[4];
					num_queued = 0, next = 0;
					for(uint32_t n = s; n < count && num_queued < 4; n++) {
						bool empty = false;
						if(wide) {
							get_wide_map(*wide, l, picks[n], block.size, wide_maps[num_queued], wide_lists[num_queued]);
							maps[num_queued] = wide_maps[num_queued], lists[num_queued] = wide_lists[num_queued];
						} else {
							maps[num_queued] = get_pattern_map(pattern, partitions, n, &lists[num_queued], &empty);
						}
						if(!empty) queued[num_queued++] = n;
					}
					if(num_queued == 0) break;
					get_line_errors(block, moments, partitions, maps, lists, num_queued, queue);
				}
				s = queued[next];
				float e = queue[next++];
				if(num_ranked == limit && !(ranks[limit - 1] > e)) {
					// a NaN past the kept ones holds every later seed behind it
					if(e != e) break;
					continue;
				}
				uint32_t i = num_ranked;
				num_ranked = Pelk::min(num_ranked + 1, limit);
				while(i > 0 && ranks[i - 1] > e) ranked[i] = ranked[i - 1], ranks[i] = ranks[i - 1], i--;
				ranked[i] = s, ranks[i] = e;
			}
			uint32_t tries = num_ranked;
			for(uint32_t t = 0; t < tries && !done; t++) {
				uint32_t s = ranked[t], seed = 0;
				uint8_t map[BlockSize2], list[BlockSize2 + 1];
				if(wide) get_wide_map(*wide, l, picks[s], block.size, map, list), seed = wide->seeds[l][picks[s]];
				else memcpy(map, get_pattern_map(pattern, partitions, s), block.size), seed = seeds[s];
				Color endpoints[8];
				for(uint32_t p = 0; p < partitions; p++) get_axis_endpoints(block, map, p, 2, endpoints + 2 * p);
				block.error = FLT_MAX;
				uint32_t index = 2 * partitions - 2;
				// two planes on two partitions (FlagFast on small blocks: the one component apart only)
				uint32_t two_plane_tries = (best_flag && block.size > 16 && !hdr) ? TwoPlaneTries : (!best_flag) ? ((block.size <= 16 && !fast) ? SmallTwoPlaneTries : (!fast && !hdr && block.components < 4) ? LargeTwoPlaneTries : TwoPlaneTries) : (block.size > 16) ? ((hdr) ? HDRBestTwoPlaneTries : best_tries) : SmallBestTwoPlaneTries;
				if(large_fast && block.components >= 3) two_plane_tries = 0;
				bool two_planes = (partitions == 2 && plane_mask != 0 && t < two_plane_tries);
				try_candidate(block, coders, index, endpoints, seed, partitions, map, two_planes, plane_mask);
				num_coders = Pelk::max(num_coders, index + 1);
				if(scale_lines && partitions <= 3) {
					Color lines[6];
					for(uint32_t p = 0; p < partitions; p++) get_scale_endpoints(block, map, p, lines + 2 * p);
					try_candidate(block, coders, ScaleCoders[partitions - 1], lines, seed, partitions, map, false, 0);
				}
				if(two_planes && block.components >= 2) num_coders = Pelk::max(num_coders, 4u);
				for(uint32_t c = 0; c < NumCoders; c++) done = done || (coders[c].error <= Threshold);
			}
		}

		// the default on LDR blocks over 16 texels: partition coders well under the one-partition error only
		if(coded_estimates && !hdr && !best_flag) {
			float share = (block.size > 25 && block.size <= 36) ? MidPartitionShare : PartitionShare;
			for(uint32_t k = 2; k < NumCoders; k++) if(coders[k].error != FLT_MAX && !(coders[k].error < share * coders[0].error)) coders[k].error = FLT_MAX;
		}
		if(scale_lines) num_coders = NumCoders;

		// LDR blocks over 16 texels (not FlagFast): the one-partition endpoints drawn in
		// towards their middle as a coder of their own, for grids whose weights smooth the
		// texels' (its place is that of three partitions on two planes, which none takes)
		if(coded_estimates && !hdr && coders[0].error != FLT_MAX && coders[0].error > Threshold) {
			ColorCoder &drawn = coders[DrawnCoder];
			drawn = coders[0];
			float factor = (!best_flag && block.size <= 36) ? MidDrawn : Drawn;
			for(uint32_t c = 0; c < 4; c++) {
				int32_t e0 = component(drawn.colors[0], c), e1 = component(drawn.colors[1], c);
				float middle = 0.5f * (float)(e0 + e1);
				set_component(drawn.colors[0], c, (int32_t)(middle + ((float)e0 - middle) * factor + 0.5f));
				set_component(drawn.colors[1], c, (int32_t)(middle + ((float)e1 - middle) * factor + 0.5f));
			}
			num_coders = Pelk::max(num_coders, DrawnCoder + 1);
		}

		// mode search: every grid, weight range and coder gets an estimate from the
		// texels' ideal weights (the residual off the coded endpoints, the weight
		// quantisation and the grid's smoothing); the best estimates are coded in full
		Best best;
		block.error = FLT_MAX;
		// per coder the first of the same endpoints (itself when none): they share the endpoint
		// errors per colour range, mode and partition and the codings per bit count (which
		// depend on nothing else)
		uint32_t twins[NumCoders];
		ColorDistances distance_sets[NumCoders];
		ColorDistances *distances[NumCoders];
		for(uint32_t k = 0; k < num_coders; k++) {
			twins[k] = k;
			for(uint32_t j = 0; j < k && twins[k] == k; j++) {
				if(coders[j].error == FLT_MAX || coders[k].error == FLT_MAX || coders[j].partitions != coders[k].partitions) continue;
				if(memcmp(coders[j].colors, coders[k].colors, 2 * coders[k].partitions * sizeof(Color)) == 0) twins[k] = twins[j];
			}
			if(twins[k] == k) distance_sets[k].clear();
			distances[k] = &distance_sets[twins[k]];
		}
		ColorMemo memo;
		uint8_t weights_0[MaxIndices], weights_1[MaxIndices];
		// the grey bounds of every coder's partitions, whose endpoints every coding starts from
		float greys[NumCoders][Partitions] = {};
		for(uint32_t k = 0; k < num_coders; k++) {
			for(uint32_t p = 0; p < coders[k].partitions && p < Partitions; p++) greys[k][p] = grey_bound(coders[k].colors + 2 * p, block.components);
		}
		auto get_colors = [&](uint32_t k, int32_t bits, Color *colors, uint32_t *modes) -> const RangeMode * {
			const ColorCoder &coder = coders[k];
			int16_t *slot = (bits >= 0 && bits < (int32_t)ColorMemo::Bits) ? &memo.slots[twins[k]][bits] : nullptr;
			if(slot && *slot >= 0) {
				const ColorMemo::Entry &entry = memo.entries[*slot];
				memcpy(modes, entry.modes, sizeof(entry.modes));
				memcpy(colors, entry.colors, sizeof(entry.colors));
				return entry.range;
			}
			copy_colors(colors, coder.colors, coder.partitions);
			const RangeMode *range = compress_colors(colors, modes, *distances[k], block.components, coder.partitions, bits, hdr, greys[k]);
			if(slot && memo.used < ColorMemo::Entries) {
				ColorMemo::Entry &entry = memo.entries[memo.used];
				entry.range = range;
				memcpy(entry.modes, modes, sizeof(entry.modes));
				memcpy(entry.colors, colors, sizeof(entry.colors));
				*slot = (int16_t)memo.used++;
			}
			return range;
		};
		// the bits left for the endpoints of a coder on a grid and range, -1 when none fit
		const GridBits &grid_bits = get_grid_bits();
		auto get_color_bits = [&](uint32_t k, uint32_t gw, uint32_t gh, uint32_t r) -> int32_t {
			const ColorCoder &coder = coders[k];
			int32_t bits = grid_bits.bits[coder.planes - 1][gh][gw][r];
			if(bits < 0) return -1;
			bits -= (coder.partitions == 1) ? 13 : 25;
			return (bits >= 0) ? bits : -1;
		};
		IdealWeights ideal[NumCoders];
		// (of the coders taken only: no estimate reads the others')
		for(uint32_t k = 0; k < num_coders; k++) if(coders[k].error != FLT_MAX) get_ideal_weights(block, coders[k].colors, coders[k].planes, coders[k].plane, coders[k].indices, ideal[k]);
		// the smoothing of every coder on a grid at once, at its first use
		SmoothingLanes smoothing_lanes;
		bool lanes_built = false;
		// FlagFast over 16 texels: the smoothings on the smallest grid, once measured, and whether they are
		// taken for every reduced grid
		float smallest[NumCoders] = {};
		bool smallest_known = false, smallest_taken = false;

		struct Trial {
			float estimate;
			uint32_t order;
			uint8_t width, height, range, coder;
		};
		Trial trials[LargeBestTrials];
		static_assert(LargeBestTrials >= BestTrials && LargeBestTrials >= SmallBestTrials);
		// HDR blocks under FlagFast code as many as the default where their estimates are rougher
		uint32_t fast_trials = (hdr) ? ((coded_estimates) ? FastHDRCodedTrials : Trials) : FastTrials;
		uint32_t best_trials = (block.size > 16) ? ((hdr) ? HDRBestTrials : LargeBestTrials) : SmallBestTrials;
		bool hdr_small = (hdr && block.size <= 16 && !fast && !best_flag);
		uint32_t num_trials = 0, limit = (small_fast) ? SmallFastTrials : (fast) ? fast_trials : (best_flag) ? best_trials : (hdr_small) ? HDRSmallTrials : (block.size <= 16 && !hdr) ? SmallTrials : (coded_estimates && !hdr) ? LargeTrials : Trials;
		// the grids, each estimate indexed by its grid's place, its weight range and coder
		struct Grid {
			uint8_t width, height;
			uint32_t order;
		};
		Grid grids[BlockSize2];
		uint32_t num_grids = 0;
		uint32_t direct = (block.components == 4) ? 8 : (block.components == 1) ? 2 : 6;
		// the default on HDR RGB blocks of 16 texels: where the direct mode's values don't fit, the
		// range of the base and scale mode's four (else those grids and ranges got no estimate), and a
		// quarter of the noise (the HDR modes' fields lose less than the step of the whole value)
		uint32_t scaled = (hdr_small && block.components != 1 && block.components != 4) ? 4 : 0;
		// the colour range the estimate takes for a coder, grid and weight range, null when none fits
		auto get_estimate_range = [&](uint32_t k, uint32_t gw, uint32_t gh, uint32_t r) -> const RangeMode * {
			int32_t bits = get_color_bits(k, gw, gh, r);
			if(bits < 0) return nullptr;
			uint32_t values = direct * coders[k].partitions;
			if(values > MaxColors || bits > 131) return nullptr;
			int32_t index = astc_color_ranges[values / 2 - 1][Pelk::max(bits - 4, 0)];
			if(index < 0 && scaled) index = astc_color_ranges[scaled * coders[k].partitions / 2 - 1][Pelk::max(bits - 4, 0)];
			return (index >= 0) ? &astc_range_modes[index] : nullptr;
		};
		// LDR: the same from tables made per block: per coder the colour ranges by bits left
		// (null when its values never fit) and the bits it leaves aside; per colour range its
		// noise (every estimate without coded endpoints)
		const int8_t *estimate_ranges[NumCoders] = {};
		int32_t estimate_aside[NumCoders] = {};
		float noises[RangeModes] = {};
		if(!coded_estimates && !hdr) {
			for(uint32_t k = 0; k < num_coders; k++) {
				uint32_t values = direct * coders[k].partitions;
				estimate_ranges[k] = (values <= MaxColors) ? astc_color_ranges[values / 2 - 1] : nullptr;
				estimate_aside[k] = (coders[k].partitions == 1) ? 13 : 25;
			}
		}
		if(!coded_estimates) {
			for(uint32_t i = 0; i < RangeModes; i++) {
				float step = 1.0f / (float)(astc_range_modes[i].range - 1);
				noises[i] = (float)(block.size * block.components) * step * step * (1.0f / 18.0f);
			}
		}
		for(uint32_t gh = 2; gh <= block_height; gh++) {
			for(uint32_t gw = 2; gw <= block_width; gw++) {
				int32_t dw = (int32_t)(block_width - gw), dh = (int32_t)(block_height - gh);
				// grids far from square in their reduction only under FlagBest on blocks over 16 texels
				bool any = (best_flag && block.size > 16);
				if(gw * gh > MaxIndices || (!any && dw != 0 && dh != 0 && std::abs(dw - dh) > ((fast) ? 0 : 1))) continue;
				if(large_fast && (gw < LargeFastGrid || gh < LargeFastGrid)) continue;
				// FlagFast on LDR blocks of 16 texels one partition fits closely: the full grid only (there the
				// reduced grids' estimates kept them ahead of better full ones)
				if(small_fast && smooth && (gw != block_width || gh != block_height)) continue;
				grids[num_grids] = Grid { (uint8_t)gw, (uint8_t)gh, num_grids * IndexModes * NumCoders };
				num_grids++;
			}
		}
		// the kept estimates are the least by estimate and index whatever the order of
		// the grids: the largest grids first, whose estimates need no smoothing or little
		for(uint32_t n = 1; n < num_grids; n++) {
			Grid grid = grids[n];
			uint32_t i = n;
			for(; i > 0 && grids[i - 1].width * grids[i - 1].height < grid.width * grid.height; i--) grids[i] = grids[i - 1];
			grids[i] = grid;
		}
		// per coder its partitions' texel counts and the coding error per bit count (-1: none fits)
		uint32_t sizes[NumCoders][Partitions] = {};
		for(uint32_t k = 0; k < num_coders; k++) for(uint32_t i = 0; i < block.size; i++) sizes[k][coders[k].indices[i]]++;
		constexpr float Unknown = -2.0f;
		float coded[NumCoders][ColorMemo::Bits];
		for(uint32_t k = 0; k < num_coders; k++) for(uint32_t b = 0; b < ColorMemo::Bits; b++) coded[k][b] = Unknown;
		// twins of the same partitions' texel counts share these too
		uint32_t coded_twins[NumCoders];
		for(uint32_t k = 0; k < num_coders; k++) coded_twins[k] = (memcmp(sizes[twins[k]], sizes[k], sizeof(sizes[k])) == 0) ? twins[k] : k;
		auto less = [](float e0, uint32_t o0, float e1, uint32_t o1) { return e0 < e1 || (e0 == e1 && o0 < o1); };
		// the weights' quantisation reaches the texels of reduced grids through the infill (blocks over
		// 16 texels, whose infill is made here; those of 16 keep the full noise)
		auto get_spread = [&](uint32_t gw, uint32_t gh) {
			if((gw == block_width && gh == block_height) || block.size <= 16) return 1.0f;
			get_weights(block, gw, gh);
			return block.infill->spread;
		};
		auto get_quantisation = [](float spread, uint32_t r) {
			uint32_t levels = astc_range_modes[r].range;
			return spread / (12.0f * (float)((levels - 1) * (levels - 1)));
		};
		// LDR estimates without coded endpoints: the noise entry of coder k's endpoints at the bits a grid's
		// range r leaves, -1 when none
		auto get_noise_index = [&](uint32_t k, const int16_t *const *plane_bits, uint32_t r) {
			int32_t bits = plane_bits[coders[k].planes - 1][r];
			if(bits < 0 || estimate_ranges[k] == nullptr) return -1;
			bits -= estimate_aside[k];
			if(bits < 0 || bits > 131) return -1;
			return (int32_t)estimate_ranges[k][Pelk::max(bits - 4, 0)];
		};
		// LDR estimates without coded endpoints: the least on a grid before its smoothing, FLT_MAX when none
		// (the same terms in the same order as the search below)
		auto get_grid_bound = [&](uint32_t gw, uint32_t gh) {
			float spread = get_spread(gw, gh), ret = FLT_MAX;
			const int16_t *plane_bits[Planes] = { grid_bits.bits[0][gh][gw], grid_bits.bits[1][gh][gw] };
			for(uint32_t r = 0; r < IndexModes; r++) {
				if(plane_bits[0][r] < 0 && plane_bits[1][r] < 0) continue;
				float quantisation = get_quantisation(spread, r);
				for(uint32_t k = 0; k < num_coders; k++) {
					if(coders[k].error == FLT_MAX) continue;
					int32_t index = get_noise_index(k, plane_bits, r);
					if(index < 0) continue;
					float weighting = ideal[k].scale * quantisation;
					ret = Pelk::min(ret, ideal[k].residual + noises[index] + weighting);
				}
			}
			return ret;
		};
		// HDR blocks over 16 texels on full grids: the weights' quantisation error itself per
		// coder and weight range (few levels on texels near their ends lose far less than the
		// noise of evenly spread weights)
		bool exact_levels = (hdr && block.size > 16);
		float level_errors[NumCoders][IndexModes];
		bool levels_known[NumCoders][IndexModes] = {};
		auto level_error = [&](uint32_t k, uint32_t r) {
			if(!levels_known[k][r]) {
				const RangeMode &range = astc_range_modes[r];
				float sum = 0.0f;
				for(uint32_t l = 0; l < coders[k].planes; l++) {
					for(uint32_t i = 0; i < block.size; i++) {
						float t = ideal[k].weights[l][i];
						float d = t - (float)range.unquantize_index[range.quantize_index[(uint32_t)(t * 64.0f + 0.5f)]] * (1.0f / 64.0f);
						sum += ideal[k].scales[l][i] * d * d;
					}
				}
				level_errors[k][r] = sum, levels_known[k][r] = true;
			}
			return level_errors[k][r];
		};
		// FlagFast on LDR blocks over FastOrderTexels: per grid the least estimate without the smoothing
		// (its bound), the grids in order of it (stable), and none taken once the bound is over the last
		// kept estimate (the kept are the same, with fewer smoothings made)
		bool ordered = large_fast && block.size > FastOrderTexels;
		float bounds[BlockSize2];
		if(ordered) {
			for(uint32_t n = 0; n < num_grids; n++) bounds[n] = get_grid_bound(grids[n].width, grids[n].height);
			for(uint32_t n = 1; n < num_grids; n++) {
				Grid grid = grids[n];
				float bound = bounds[n];
				uint32_t i = n;
				for(; i > 0 && bounds[i - 1] > bound; i--) grids[i] = grids[i - 1], bounds[i] = bounds[i - 1];
				grids[i] = grid, bounds[i] = bound;
			}
		}
		for(uint32_t n = 0; n < num_grids; n++) {
			if(ordered && num_trials == limit && bounds[n] > trials[num_trials - 1].estimate) break;
			uint32_t gw = grids[n].width, gh = grids[n].height;
			bool reduced = (gw != block_width || gh != block_height), infilled = (reduced && block.size > 16);
			float smoothing[NumCoders] = {};
			bool smoothed = false;
			float spread = get_spread(gw, gh);
			const int16_t *plane_bits[Planes] = { grid_bits.bits[0][gh][gw], grid_bits.bits[1][gh][gw] };
			for(uint32_t r = 0; r < IndexModes; r++) {
				// no block mode holds the grid at this range
				if(plane_bits[0][r] < 0 && plane_bits[1][r] < 0) continue;
				float quantisation = get_quantisation(spread, r);
				for(uint32_t k = 0; k < num_coders; k++) {
					if(coders[k].error == FLT_MAX) continue;
					uint32_t id = grids[n].order + r * NumCoders + k;
					float coding = 0.0f, weighting = (exact_levels && !reduced) ? level_error(k, r) : ideal[k].scale * quantisation;
					if(coded_estimates) {
						// the endpoints' error once coded at the bits left (one endpoint mode for every
						// partition), a third of it per texel; the other terms bound the estimate first
						float bound = ideal[k].residual + weighting;
						if(num_trials == limit && !less(bound, id, trials[num_trials - 1].estimate, trials[num_trials - 1].order)) continue;
						int32_t bits = get_color_bits(k, gw, gh, r);
						if(bits < 0 || bits >= (int32_t)ColorMemo::Bits) continue;
						float &known = coded[coded_twins[k]][bits];
						if(known == Unknown) {
							Color colors[8];
							uint32_t modes[4];
							float error = 0.0f;
							copy_colors(colors, coders[k].colors, coders[k].partitions);
							bool fits = compress_colors(colors, modes, *distances[k], block.components, coders[k].partitions, bits, hdr, greys[k], sizes[k], &error) != nullptr;
							known = (fits) ? error * (1.0f / (65535.0f * 65535.0f * 3.0f)) : -1.0f;
						}
						if(known < 0.0f) continue;
						coding = known;
					} else if(!hdr) {
						int32_t index = get_noise_index(k, plane_bits, r);
						if(index < 0) continue;
						coding = noises[index];
					} else {
						// the endpoints' quantisation as if coded by the direct mode: the values'
						// levels give a noise of step^2 / 12 per endpoint, 2/3 of it per texel
						const RangeMode *color_range = get_estimate_range(k, gw, gh, r);
						if(color_range == nullptr) continue;
						coding = noises[color_range - astc_range_modes];
						if(hdr_small) coding *= 0.25f;
					}
					// the smoothing (never negative) only for estimates it may keep among the best
					float estimate = ideal[k].residual + coding + weighting;
					if(num_trials == limit && !less(estimate, id, trials[num_trials - 1].estimate, trials[num_trials - 1].order)) continue;
					if(reduced && !smoothed) {
						if(!infilled) get_weights(block, gw, gh), infilled = true;
						if(!lanes_built) {
							uint32_t planes[NumCoders] = {};
							for(uint32_t j = 0; j < num_coders; j++) planes[j] = (coders[j].error == FLT_MAX) ? 0 : coders[j].planes;
							smoothing_lanes.build(block, ideal, planes, num_coders), lanes_built = true;
						}
						if(large_fast && !smallest_known) {
							get_weights(block, LargeFastGrid, LargeFastGrid);
							smoothing_lanes.get(block, LargeFastGrid, LargeFastGrid, smallest), smallest_known = true;
							smallest_taken = smallest[0] < FastSmoothGridError * (float)(block.size * block.components);
							get_weights(block, gw, gh);
						}
						if(smallest_taken) memcpy(smoothing, smallest, sizeof(smoothing)), smoothed = true;
						else smoothing_lanes.get(block, gw, gh, smoothing), smoothed = true;
					}
					estimate += smoothing[k];
					Trial trial = { estimate, id, (uint8_t)gw, (uint8_t)gh, (uint8_t)r, (uint8_t)k };
					if(num_trials == limit && !less(estimate, id, trials[num_trials - 1].estimate, trials[num_trials - 1].order)) continue;
					// its place among the kept (a strict order: every id differs), the last dropped when full
					uint32_t n = (num_trials < limit) ? num_trials++ : num_trials - 1, lo = 0, hi = n;
					while(lo < hi) {
						uint32_t mid = (lo + hi) / 2;
						if(less(trials[mid].estimate, trials[mid].order, estimate, id)) lo = mid + 1;
						else hi = mid;
					}
					memmove(trials + lo + 1, trials + lo, (n - lo) * sizeof(Trial));
					trials[lo] = trial;
				}
			}
		}
		// the projections of the trials' coders, then of the kept
		Projections projections[NumCoders];
		// the last grid weights made for trials before quantisation
		constexpr uint32_t NumGridFloats = 8;
		struct GridFloats {
			uint32_t coder, width, height;
			Color colors[8];
			float floats[Coder::Planes][Coder::MaxIndices];
		};
		GridFloats grid_floats[NumGridFloats];
		uint32_t num_floats = 0, next_floats = 0;
		// the least errors kept (the first least by error and trial order), each refined below
		Best kept[BestKept];
		bool skip_far = (coded_estimates && !hdr && !best_flag) || (fast && hdr && block.size <= 16);
		float far_trials = (hdr) ? FastHDRFarTrials : FarTrials;
		uint32_t num_kept = 0, keep = (fast) ? 1 : (best_flag || (block.size > 16 && hdr)) ? BestKept : (block.size > 16) ? LargeKept : Kept;
		// FlagFast on LDR blocks over 16 texels: a first coded trial under FastFlatError ends the search
		float flat_error = FastFlatError * (float)(block.size * block.components);
		bool flat = false;
		for(uint32_t t = 0; t < num_trials && (num_kept == 0 || kept[0].error > Threshold) && !flat; t++) {
			const Trial &trial = trials[t];
			// the trials come by estimate: the rest are as far behind
			if(skip_far && num_kept == keep && trial.estimate > far_trials * block.error) break;
			const ColorCoder &coder = coders[trial.coder];
			uint32_t gw = trial.width, gh = trial.height;
			const RangeMode *index_range = &astc_range_modes[trial.range];
			Color colors[8];
			uint32_t modes[4];
			const RangeMode *color_range = get_colors(trial.coder, get_color_bits(trial.coder, gw, gh, trial.range), colors, modes);
			if(color_range == nullptr) continue;
			bool reduced = (gw != block_width || gh != block_height);
			float e = 0.0f;
			if(!reduced) e = get_color_error(block, colors, index_range, coder.planes, coder.plane, coder.indices);
			else {
				get_weights(block, gw, gh);
				// the grid weights of a coder's endpoints on a grid are the same for every weight range
				uint32_t partitions = coder.partitions;
				GridFloats *entry = nullptr;
				bool ready = false;
				for(uint32_t c = 0; c < num_floats && !ready; c++) {
					GridFloats &f = grid_floats[c];
					if(f.coder == trial.coder && f.width == gw && f.height == gh && memcmp(f.colors, colors, 2 * partitions * sizeof(Color)) == 0) entry = &f, ready = true;
				}
				if(!ready) {
					entry = &grid_floats[next_floats];
					next_floats = (next_floats + 1) % NumGridFloats, num_floats = Pelk::min(num_floats + 1, NumGridFloats);
					entry->coder = trial.coder, entry->width = gw, entry->height = gh;
					memcpy(entry->colors, colors, 2 * partitions * sizeof(Color));
				}
				get_color_weights(block, colors, index_range, coder.planes, coder.plane, coder.indices, gw, gh, weights_0, weights_1, &projections[trial.coder], entry->floats, ready);
				e = get_grid_error(block, colors, coder.partitions, coder.planes, coder.plane, coder.indices, weights_0, weights_1);
			}
			if(!(e < block.error)) continue;
			uint32_t i = (num_kept < keep) ? num_kept++ : num_kept - 1;
			while(i > 0 && e < kept[i - 1].error) kept[i] = kept[i - 1], i--;
			Best &b = kept[i];
			b.error = e, b.plane = coder.plane, b.planes = coder.planes, b.seed = coder.partition, b.partitions = coder.partitions;
			copy_colors(b.colors, coder.colors, coder.partitions);
			memcpy(b.indices, coder.indices, block.size);
			memcpy(b.modes, modes, sizeof(modes));
			b.color_range = color_range, b.index = trial.range, b.width = gw, b.height = gh;
			if(reduced) memcpy(b.grid[0], weights_0, gw * gh), memcpy(b.grid[1], weights_1, gw * gh);
			// later trials only matter below the last kept error
			if(num_kept == keep) block.error = kept[num_kept - 1].error;
			flat = large_fast && kept[0].error < flat_error;
		}
		if(num_kept == 0) return;

		// the error of endpoints for a mode, grid weights made for them on reduced grids
		auto error_of = [&](const Best &b, const Color *colors) {
			const RangeMode *index_range = &astc_range_modes[b.index];
			if(b.width == block_width && b.height == block_height) return get_color_error(block, colors, index_range, b.planes, b.plane, b.indices);
			get_color_weights(block, colors, index_range, b.planes, b.plane, b.indices, b.width, b.height, weights_0, weights_1, &projections[0]);
			return get_grid_error(block, colors, b.partitions, b.planes, b.plane, b.indices, weights_0, weights_1);
		};
		Color decoded[8] = {};

		// endpoint refinement: least squares for the texels' weights, coded again, while the error falls
		auto refine = [&](Best &b) {
			const RangeMode *index_range = &astc_range_modes[b.index], *color_range = b.color_range;
			bool reduced = (b.width != block_width || b.height != block_height);
			if(reduced) get_weights(block, b.width, b.height);
			block.error = b.error;
			auto code = [&](uint32_t p, const Color *endpoints) {
				uint8_t v[8];
				return encode_decoded(endpoints + 2 * p, v, decoded + 2 * p, b.modes[p], color_range, hdr) != 0;
			};
			for(uint32_t p = 0; p < b.partitions; p++) code(p, b.colors);
			// the grid weights of the decoded endpoints: those of the trial (the same coding), then
			// those error_of made for the last candidate taken
			const uint8_t *grid_0 = b.grid[0], *grid_1 = b.grid[1];
			for(uint32_t pass = 0; pass < ((flat) ? 0u : (large_fast) ? LargeFastRefines : (fast) ? 1u : 3u) && block.error > Threshold; pass++) {
				uint8_t texel_weights[2][BlockSize2];
				if(reduced) {
					for(uint32_t i = 0; i < block.size; i++) texel_weights[0][i] = (uint8_t)infill(block, i, grid_0);
					if(b.planes == 2) for(uint32_t i = 0; i < block.size; i++) texel_weights[1][i] = (uint8_t)infill(block, i, grid_1);
				} else {
					get_texel_weights(block, decoded, index_range, b.planes, b.plane, b.indices, false, b.width, b.height, texel_weights);
				}
				Color candidate[8];
				copy_colors(candidate, b.colors, b.partitions);
				fit_endpoints(block, b.planes, b.plane, b.indices, b.partitions, texel_weights, candidate);
				bool coded = true;
				for(uint32_t p = 0; p < b.partitions; p++) coded = coded && code(p, candidate);
				float err = (coded) ? error_of(b, decoded) : FLT_MAX;
				if(err >= block.error) break;
				block.error = err;
				copy_colors(b.colors, candidate, b.partitions);
				grid_0 = weights_0, grid_1 = weights_1;
				// FlagFast over 16 texels: the grid weights of the endpoints taken (the final weights below)
				if(large_fast && reduced) memcpy(b.grid[0], weights_0, b.width * b.height), memcpy(b.grid[1], weights_1, b.width * b.height);
			}
			b.error = block.error;
		};
		uint32_t chosen = 0;
		// (FlagFast on LDR blocks of 16 texels: those not already within SmallFastFlatError)
		float refined = (small_fast) ? SmallFastFlatError * (float)(block.size * block.components) : Threshold;
		for(uint32_t k = 0; k < num_kept; k++) {
			if(kept[k].error > refined && !flat) refine(kept[k]);
			if(kept[k].error < kept[chosen].error) chosen = k;
		}

		// FlagBest on LDR blocks over 16 texels: the colour values and weights of the least refined
		// errors made in full (value steps, endpoints fitted to the final weights, grid weights
		// refined, while the error falls), the least final error taken
		struct Finished {
			uint8_t values[MaxColors];
			uint8_t grid[2][MaxIndices];
			float error;
		};
		// steps of one and three levels each way (steps[first] to steps[last - 1]) on every coded
		// value of b's partitions, each step's partition decoded into ends and kept while
		// measure(error) falls (then accepted()); the least error
		auto step_values = [&](const Best &b, uint8_t *values, Color *ends, const uint32_t *offsets, uint32_t first, uint32_t last, float error, auto &&measure, auto &&accepted) {
			static const int32_t steps[4] = { -3, -1, 1, 3 };
			const RangeMode *color_range = b.color_range;
			for(uint32_t p = 0; p < b.partitions; p++) {
				for(uint32_t i = offsets[p]; i < offsets[p + 1] && error > Threshold; i++) {
					for(uint32_t o = first; o < last && error > Threshold; o++) {
						uint8_t saved = values[i];
						values[i] = color_range->quantize_color[Pelk::clamp((int32_t)color_range->unquantize_color[saved] + steps[o] * (int32_t)color_range->step, 0, 255)];
						if(values[i] == saved) continue;
						// the partition's endpoints of the saved values, put back where the step loses
						Color saved_ends[2] = { ends[2 * p], ends[2 * p + 1] };
						decode_colors(ends + 2 * p, values + offsets[p], b.modes[p], color_range, hdr);
						float e = measure(error);
						if(e < error) {
							error = e;
							accepted();
							o--;
						} else {
							values[i] = saved;
							ends[2 * p] = saved_ends[0], ends[2 * p + 1] = saved_ends[1];
						}
					}
				}
			}
			return error;
		};
		auto nothing = [] {};
		bool finishing = best_flag && !hdr && block.size > 16;
		auto finish = [&](const Best &b, Finished &f, float bound) {
			const RangeMode *index_range = &astc_range_modes[b.index], *color_range = b.color_range;
			bool reduced = (b.width != block_width || b.height != block_height);
			if(reduced) get_weights(block, b.width, b.height);
			uint32_t offsets[Partitions + 1] = {};
			for(uint32_t p = 0, v = 0; p < b.partitions; p++) {
				offsets[p] = v;
				v += encode_colors(b.colors + 2 * p, f.values + v, b.modes[p], color_range, hdr);
				offsets[p + 1] = v;
			}
			Color ends[8] = {};
			for(uint32_t p = 0; p < b.partitions; p++) decode_colors(ends + 2 * p, f.values + offsets[p], b.modes[p], color_range, hdr);
			memset(f.grid, 0, sizeof(f.grid));
			// the value steps, each measured on grid weights of its own
			if(b.error > Threshold) {
				block.error = FLT_MAX;
				step_values(b, f.values, ends, offsets, 0, 4, error_of(b, ends), [&](float error) {
					block.error = error;
					return error_of(b, ends);
				}, nothing);
			}
			auto error_below = [&](const Color *colors, float below) {
				block.error = below;
				if(!reduced) return get_color_error(block, colors, index_range, b.planes, b.plane, b.indices);
				return get_grid_error(block, colors, b.partitions, b.planes, b.plane, b.indices, f.grid[0], f.grid[1]);
			};
			if(reduced) {
				get_color_weights(block, ends, index_range, b.planes, b.plane, b.indices, b.width, b.height, f.grid[0], f.grid[1], &projections[0]);
				refine_grid_weights(block, ends, index_range, b.planes, b.plane, b.indices, b.width, b.height, BestWeightPasses, f.grid);
			}
			float error = error_below(ends, FLT_MAX);
			for(uint32_t round = 0; round < FinishRounds && error > Threshold && error < bound; round++) {
				float start = error;
				// least squares for the weights, coded with the same modes
				uint8_t texel_weights[2][BlockSize2];
				if(reduced) {
					for(uint32_t l = 0; l < b.planes; l++) for(uint32_t i = 0; i < block.size; i++) texel_weights[l][i] = (uint8_t)infill(block, i, f.grid[l]);
				} else {
					get_texel_weights(block, ends, index_range, b.planes, b.plane, b.indices, false, b.width, b.height, texel_weights);
				}
				Color candidate[8], fitted_ends[8] = {};
				copy_colors(candidate, ends, b.partitions);
				fit_endpoints(block, b.planes, b.plane, b.indices, b.partitions, texel_weights, candidate);
				uint8_t fitted[MaxColors] = {};
				bool coded = true;
				for(uint32_t p = 0; p < b.partitions && coded; p++) coded = (encode_decoded(candidate + 2 * p, fitted + offsets[p], fitted_ends + 2 * p, b.modes[p], color_range, hdr) == offsets[p + 1] - offsets[p]);
				if(coded) {
					float e = error_below(fitted_ends, error);
					if(e < error) error = e, memcpy(f.values, fitted, offsets[b.partitions]), copy_colors(ends, fitted_ends, b.partitions);
				}
				// the steps on the same weights
				error = step_values(b, f.values, ends, offsets, 0, 4, error, [&](float below) { return error_below(ends, below); }, nothing);
				if(reduced) {
					refine_grid_weights(block, ends, index_range, b.planes, b.plane, b.indices, b.width, b.height, BestWeightPasses, f.grid);
					error = error_below(ends, FLT_MAX);
				}
				if(!(error < start)) break;
			}
			f.error = error;
		};
		Finished finished;
		if(finishing) {
			// the kept by refined error (the first kept first where equal)
			uint32_t order[BestKept], num_order = 0;
			for(uint32_t k = 0; k < num_kept; k++) {
				uint32_t i = num_order++;
				while(i > 0 && kept[k].error < kept[order[i - 1]].error) order[i] = order[i - 1], i--;
				order[i] = k;
			}
			finished.error = FLT_MAX;
			for(uint32_t n = 0; n < num_order; n++) {
				if(n > 0 && kept[order[n]].error > FinishRatio * finished.error) break;
				Finished f;
				finish(kept[order[n]], f, (n > 0) ? finished.error : FLT_MAX);
				if(n == 0 || f.error < finished.error) finished = f, chosen = order[n];
			}
		}
		best = kept[chosen];
		block.error = best.error;

		// block mode, partitions and endpoint modes
		bool written = write_block_mode(data, best.width, best.height, best.planes, best.index);
		PELK_ASSERT(written, "ImageCoderASTC::encode_color(): invalid mode");
		if(!written) return;
		const RangeMode *index_range = &astc_range_modes[best.index];
		uint32_t num_weights = best.width * best.height * best.planes;
		uint32_t weight_bits = get_sequence_bits(num_weights, index_range);
		uint32_t below = BlockBits - weight_bits;
		set_bits(data, 11, best.partitions - 1, 2);
		if(best.partitions == 1) {
			set_bits(data, 13, best.modes[0], 4);
		} else {
			set_bits(data, 13, best.seed, 10);
			bool same = true;
			uint32_t smallest = 3;
			for(uint32_t p = 0; p < best.partitions; p++) same = same && (best.modes[p] == best.modes[0]), smallest = Pelk::min(smallest, best.modes[p] / 4);
			if(same) {
				set_bits(data, 25, best.modes[0], 4);
			} else {
				uint32_t selector = Pelk::min(smallest, 2u) + 1;
				uint32_t value = 0, n = best.partitions;
				for(uint32_t p = 0; p < n; p++) {
					value |= ((best.modes[p] / 4 - (selector - 1)) & 1) << p;
					value |= (best.modes[p] & 3) << (n + 2 * p);
				}
				set_bits(data, 23, selector, 2);
				set_bits(data, 25, value & 0xF, 4);
				uint32_t extra = 3 * n - 4;
				below -= extra;
				set_bits(data, below, value >> 4, (int32_t)extra);
			}
		}
		if(best.planes == 2) {
			below -= 2;
			set_bits(data, below, best.plane, 2);
		}
		bool reduced = (best.width != block_width || best.height != block_height);
		if(reduced) get_weights(block, best.width, best.height);
		const RangeMode *color_range = best.color_range;
		uint8_t values[MaxColors] = {};

		// colour values
		uint32_t offsets[Partitions + 1] = {};
		for(uint32_t p = 0, v = 0; p < best.partitions; p++) {
			offsets[p] = v;
			v += encode_colors(best.colors + 2 * p, values + v, best.modes[p], color_range, hdr);
			offsets[p + 1] = v;
		}
		uint32_t num_values = offsets[best.partitions];
		auto decode_all = [&]() {
			for(uint32_t p = 0; p < best.partitions; p++) decode_colors(decoded + 2 * p, values + offsets[p], best.modes[p], color_range, hdr);
		};

		// the grid weights of the values taken last (error_of made them), those of the final endpoints
		uint8_t taken[2][MaxIndices];
		bool grid_taken = false;
		auto keep_grid = [&]() {
			if(!reduced) return;
			memcpy(taken[0], weights_0, best.width * best.height), memcpy(taken[1], weights_1, best.width * best.height);
			grid_taken = true;
		};

		// value refinement (not on the small blocks of FlagFast, whose errors lie mostly in the weights,
		// nor on its LDR blocks of up to 36 texels, which take the weight pass instead)
		bool stepped = false;
		if(!(fast && block.size < 36) && !(large_fast && block.size <= FastStepTexels) && block.error > Threshold && !finishing && !flat) {
			// steps of one level only under FlagFast and the default on blocks of 16 texels
			bool single = fast || (!best_flag && block.size <= 16);
			stepped = true;
			uint32_t first = (single) ? 1 : 0, last = (single) ? 3 : 4;
			decode_all();
			block.error = FLT_MAX;
			block.error = error_of(best, decoded);
			keep_grid();
			// LDR blocks over 16 texels (not FlagBest) measure the steps on grid weights made before:
			// the default on those of the first values (the values taken get their own below),
			// FlagFast on those of the values taken last, a step that gains there measured again
			// on grid weights of its own
			bool fixed = reduced && !best_flag && !hdr && block.size > 16, checked = fixed && fast;
			auto step_error = [&]() {
				if(!fixed) return error_of(best, decoded);
				return get_grid_error(block, decoded, best.partitions, best.planes, best.plane, best.indices, taken[0], taken[1]);
			};
			block.error = step_values(best, values, decoded, offsets, first, last, block.error, [&](float error) {
				block.error = error;
				float err = step_error();
				if(checked && err < error) err = error_of(best, decoded);
				return err;
			}, [&] {
				if(fixed && !checked) grid_taken = false;
				else keep_grid();
			});
		}

		// FlagBest on LDR blocks over 16 texels: the values and grid weights made above
		if(finishing) {
			memcpy(values, finished.values, num_values);
			decode_all();
			if(reduced) memcpy(taken[0], finished.grid[0], best.width * best.height), memcpy(taken[1], finished.grid[1], best.width * best.height), grid_taken = true;
			block.error = finished.error;
		}

		// the colour values and the final endpoints
		encode_sequence(data, values, (best.partitions == 1) ? 17 : 29, num_values, color_range, false);
		decode_all();

		// FlagFast over 16 texels without value steps: the grid weights made for the endpoints taken
		if(large_fast && reduced && !stepped) memcpy(taken[0], best.grid[0], best.width * best.height), memcpy(taken[1], best.grid[1], best.width * best.height), grid_taken = true;
		// grid weights
		uint8_t grid[2][MaxIndices] = {};
		uint8_t full[2][BlockSize2] = {};
		if(reduced) {
			if(grid_taken) memcpy(grid[0], taken[0], best.width * best.height), memcpy(grid[1], taken[1], best.width * best.height);
			else get_color_weights(block, decoded, index_range, best.planes, best.plane, best.indices, best.width, best.height, grid[0], grid[1], &projections[0]);
			if((!fast || large_fast) && !finishing && !flat) refine_grid_weights(block, decoded, index_range, best.planes, best.plane, best.indices, best.width, best.height, (best_flag) ? ((hdr && block.size > 16) ? HDRBestWeightPasses : BestWeightPasses) : (fast) ? FastWeightPasses : WeightPasses, grid);
		} else {
			get_texel_weights(block, decoded, index_range, best.planes, best.plane, best.indices, false, best.width, best.height, full);
		}

		// weights, planes interleaved, downwards from bit 127
		uint8_t levels[MaxIndices];
		uint32_t grid_size = best.width * best.height;
		for(uint32_t i = 0; i < grid_size; i++) {
			for(uint32_t plane = 0; plane < best.planes; plane++) {
				uint8_t w = (reduced) ? grid[plane][i] : full[plane][i];
				levels[i * best.planes + plane] = index_range->quantize_index[w];
			}
		}
		encode_sequence(data, levels, BlockBits - 1, num_weights, index_range, true);
	}

} // namespace Pelk
