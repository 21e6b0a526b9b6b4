// ASTC block layer shared by the decoder and the encoder: bit fields of a
// 128-bit block, integer sequences of trits and quints, the weight-grid
// layouts, the quantisation ranges, the partition hash, the weight infill,
// the colour endpoint decoder of all 16 modes (LDR and HDR) and the block
// decoder. It follows the published ASTC format (2D blocks); endpoints are
// held in 16-bit units (LDR bytes as v * 257, HDR as log-encoded values).
#include <array>
#include <cstring>
#include <utility>

#include <core/PelkLog.h>
#include <math/PelkFloat.h>

#include "PelkImageASTC.h"

namespace Pelk {

	using BlockMode = ImageCoderASTC::BlockMode;
	using RangeMode = ImageCoderASTC::RangeMode;
	using Color = ImageCoderASTC::Color;

	// decode_color scans these rows in order and takes the first whose masked mode bits match and
	// whose weight range r is at least 2, so the order of rows matters. Mode 0x042 matches the
	// first row: r = 4 from bit 1, grid width 4, height 2 + 2 * bit 6 = 4, giving 16 weights of
	// two bits. The rows that need bits 0 and 1 clear are reached because the first five come to r
	// < 2 there. The last two come to r = 0 when the scan gets to them, so they yield no layout.
	const BlockMode astc_block_modes[ImageCoderASTC::BlockModes] = {
		{ 0x00C, 0x000, { 4, 0, 1 }, 9, 4, { 7, 8 }, 2, { 5, 6 }, 10 },
		{ 0x00C, 0x004, { 4, 0, 1 }, 9, 8, { 7, 8 }, 2, { 5, 6 }, 10 },
		{ 0x00C, 0x008, { 4, 0, 1 }, 9, 2, { 5, 6 }, 8, { 7, 8 }, 10 },
		{ 0x10C, 0x00C, { 4, 0, 1 }, 9, 2, { 5, 6 }, 6, { 7, 0 }, 10 },
		{ 0x10C, 0x10C, { 4, 0, 1 }, 9, 2, { 7, 0 }, 2, { 5, 6 }, 10 },
		{ 0x183, 0x000, { 4, 2, 3 }, 9, 12, { 0, 0 }, 2, { 5, 6 }, 10 },
		{ 0x183, 0x080, { 4, 2, 3 }, 9, 2, { 5, 6 }, 12, { 0, 0 }, 10 },
		{ 0x1E3, 0x180, { 4, 2, 3 }, 9, 6, { 0, 0 }, 10, { 0, 0 }, 10 },
		{ 0x1E3, 0x1A0, { 4, 2, 3 }, 9, 10, { 0, 0 }, 6, { 0, 0 }, 10 },
		{ 0x183, 0x100, { 4, 2, 3 }, 0, 6, { 5, 6 }, 6, { 9, 10 }, 0 },
		{ 0x1FC, 0x1FC, { 0, 0, 0 }, 0, 0, { 0, 0 }, 0, { 0, 0 }, 0 },
		{ 0x1C3, 0x1C0, { 0, 0, 0 }, 0, 0, { 0, 0 }, 0, { 0, 0 }, 0 },
	};

	namespace {

		/*
		 * tables derived from the standard's rules
		 */
		struct RangeRow { uint16_t range; uint8_t bits, trits, quints; };
		// Rows ascend by range, and range = 2^bits * 3^trits * 5^quints, for example 12 = 4 * 3.
		// The position of a row is its index everywhere else: weights use the first twelve rows,
		// colour ranges start at row 4, so rows can't be moved or inserted without changing how
		// blocks are read.
		constexpr RangeRow range_rows[ImageCoderASTC::RangeModes] = {
			{ 2, 1, 0, 0 }, { 3, 0, 1, 0 }, { 4, 2, 0, 0 }, { 5, 0, 0, 1 }, { 6, 1, 1, 0 }, { 8, 3, 0, 0 }, { 10, 1, 0, 1 },
			{ 12, 2, 1, 0 }, { 16, 4, 0, 0 }, { 20, 2, 0, 1 }, { 24, 3, 1, 0 }, { 32, 5, 0, 0 }, { 40, 3, 0, 1 }, { 48, 4, 1, 0 },
			{ 64, 6, 0, 0 }, { 80, 4, 0, 1 }, { 96, 5, 1, 0 }, { 128, 7, 0, 0 }, { 160, 5, 0, 1 }, { 192, 6, 1, 0 }, { 256, 8, 0, 0 },
		};

		// Widens a value to more bits by repeating its pattern downwards, so that zero stays zero
		// and the largest value maps to the largest.
		constexpr uint32_t replicate(uint32_t value, uint32_t bits, uint32_t to) {
			uint32_t ret = 0;
			// The last copy may be cut off, hence the negative shift. Value 5 of 3 bits widened to
			// 8 uses shifts 5, 2 and -1: 160 | 20 | 2 = 182, which is 101 101 10 in binary.
			for(int32_t shift = (int32_t)to - (int32_t)bits; shift > -(int32_t)bits; shift -= (int32_t)bits) {
				ret |= (shift >= 0) ? (value << shift) : (value >> -shift);
			}
			return ret & ((1u << to) - 1);
		}

		// the standard's colour unquantisation of level v to 0..255
		constexpr uint32_t unquantize_color(const RangeRow &r, uint32_t v) {
			// Plain bit ranges need no trit or quint arithmetic.
			if(r.trits == 0 && r.quints == 0) return replicate(v, r.bits, 8);
			// A lone trit or quint has no low bit to mirror with, so its levels are spaced
			// directly: 0, 127, 255 or 0, 63, 127, 191, 255.
			if(r.bits == 0) return (r.range == 3) ? (v * 255 / 2) : (v * 255 / 4);
			// The lowest bit of v selects the half of the scale, and d is the trit or quint.
			// Levels are therefore not in ascending order of v: in the range of 6, levels 0 to 5
			// give 0, 255, 51, 204, 102, 153.
			uint32_t a = (v & 1) ? 0x1FF : 0, d = v >> r.bits;
			// bb holds the plain bits above the lowest one. Below, c is the step of one trit or
			// quint and b spreads bb over the 9-bit sum.
			uint32_t b = 0, c = 0, bb = (v & ((1u << r.bits) - 1)) >> 1;
			auto bit = [bb](uint32_t i) { return (bb >> i) & 1; };
			if(r.trits) {
				switch(r.bits) {
					case 1: c = 204; break;
					case 2: c = 93; b = (bit(0) << 8) | (bit(0) << 4) | (bit(0) << 2) | (bit(0) << 1); break;
					case 3: c = 44; b = (bb << 7) | (bb << 2) | bb; break;
					case 4: c = 22; b = (bb << 6) | bb; break;
					case 5: c = 11; b = (bb << 5) | (bb >> 2); break;
					case 6: c = 5; b = (bb << 4) | (bb >> 4); break;
				}
			} else {
				switch(r.bits) {
					case 1: c = 113; break;
					case 2: c = 54; b = (bit(0) << 8) | (bit(0) << 3) | (bit(0) << 2); break;
					case 3: c = 26; b = (bb << 7) | (bb << 1) | (bb >> 1); break;
					case 4: c = 13; b = (bb << 6) | (bb >> 1); break;
					case 5: c = 6; b = (bb << 5) | (bb >> 3); break;
				}
			}
			// The XOR with a mirrors the result, so v and v ^ 1 add up to 255. In the range of 12,
			// level 4 has d = 1 and c = 93, giving 93 >> 2 = 23; level 5 gives 128 | (418 >> 2) =
			// 232.
			uint32_t t = ((d * c + b) ^ a) & 0x1FF;
			return (a & 0x80) | (t >> 2);
		}

		// the standard's weight unquantisation of level v to 0..64
		constexpr uint32_t unquantize_index(const RangeRow &r, uint32_t v) {
			uint32_t t = 0;
			// Works like the colour version but on 6 bits, so t is 0..63 until the return
			// stretches it.
			if(r.trits == 0 && r.quints == 0) t = replicate(v, r.bits, 6);
			else if(r.bits == 0) t = (r.range == 3) ? ((const uint8_t[]){ 0, 32, 63 })[v] : ((const uint8_t[]){ 0, 16, 32, 47, 63 })[v];
			else {
				uint32_t a = (v & 1) ? 0x7F : 0, d = v >> r.bits, bb = (v & ((1u << r.bits) - 1)) >> 1;
				uint32_t b = 0, c = 0;
				if(r.trits) {
					switch(r.bits) {
						case 1: c = 50; break;
						case 2: c = 23; b = (bb << 6) | (bb << 2) | bb; break;
						case 3: c = 11; b = (bb << 5) | bb; break;
					}
				} else {
					switch(r.bits) {
						case 1: c = 28; break;
						case 2: c = 13; b = (bb << 6) | (bb << 1); break;
					}
				}
				// The same mirroring on 7 bits. In the range of 6, level 2 gives 50 >> 2 = 12 and
				// level 3 gives 32 | (77 >> 2) = 51, which the return makes 52, so the pair adds
				// up to 64.
				uint32_t x = ((d * c + b) ^ a) & 0x7F;
				t = (a & 0x20) | (x >> 2);
			}
			// Opens a gap after 32 so that the top level 63 becomes 64. Blending divides by 64,
			// and without this the second endpoint could not be reached exactly.
			return (t > 32) ? t + 1 : t;
		}

		// packed value of level index k of a trit or quint range: bits low, trit or quint above
		constexpr RangeMode make_range(uint32_t index) {
			// Builds both directions of the lookup for one row, with the unquantised levels first
			// because the nearest-level searches read them.
			const RangeRow &r = range_rows[index];
			RangeMode ret = {};
			ret.range = r.range;
			ret.step = (uint8_t)(255 / (r.range - 1));
			ret.index = (uint8_t)index;
			ret.bits = r.bits;
			ret.trits = r.trits;
			ret.quints = r.quints;
			for(uint32_t v = 0; v < r.range; v++) ret.unquantize_color[v] = (uint8_t)unquantize_color(r, v);
			// Finds the nearest level for each byte by trying them all, since levels are not
			// sorted by v. In the range of 6, byte 128 is 26 from level 4 (102) and 25 from level
			// 5 (153), so it maps to 5. On a tie the strict comparison keeps the lower v.
			for(uint32_t i = 0; i < 256; i++) {
				uint32_t best = 0, best_d = 0xFFFF;
				for(uint32_t v = 0; v < r.range; v++) {
					uint32_t d = (ret.unquantize_color[v] > i) ? ret.unquantize_color[v] - i : i - ret.unquantize_color[v];
					if(d < best_d) best = v, best_d = d;
				}
				ret.quantize_color[i] = (uint8_t)best;
			}
			// Weight tables exist for the first twelve ranges, the largest of which has 32 levels,
			// exactly the size of unquantize_index. Higher ranges would overrun it, so their
			// weight tables stay zero.
			if(index < ImageCoderASTC::IndexModes) {
				for(uint32_t v = 0; v < r.range; v++) ret.unquantize_index[v] = (uint8_t)unquantize_index(r, v);
				for(uint32_t i = 0; i <= 64; i++) {
					uint32_t best = 0, best_d = 0xFFFF;
					for(uint32_t v = 0; v < r.range; v++) {
						uint32_t d = (ret.unquantize_index[v] > i) ? ret.unquantize_index[v] - i : i - ret.unquantize_index[v];
						if(d < best_d) best = v, best_d = d;
					}
					ret.quantize_index[i] = (uint8_t)best;
				}
			}
			return ret;
		}

		template <size_t... I> constexpr auto make_ranges(std::index_sequence<I...>) {
			return std::array<RangeMode, sizeof...(I)> { make_range(I)... };
		}

		// Five trits share 8 bits and three quints share 7, with a partial last group rounded up
		// to whole bits. Seven values of the range of 6 take 7 plain bits plus (56 + 4) / 5 = 12
		// trit bits, 19 in all.
		constexpr uint32_t sequence_bits(uint32_t size, const RangeRow &r) {
			return size * r.bits + (8 * size * r.trits + 4) / 5 + (7 * size * r.quints + 2) / 3;
		}

		// Row k serves 2 * (k + 1) colour values and column b a budget of b bits; the entry is the
		// highest range index that fits, or -1. For six values, range index 4 needs 16 bits and
		// index 5 needs 18, so columns 16 and 17 hold 4 and column 15 holds -1.
		constexpr auto make_color_ranges() {
			std::array<std::array<int8_t, 128>, 9> ret = {};
			for(uint32_t k = 0; k < 9; k++) {
				for(uint32_t b = 0; b < 128; b++) {
					int8_t best = -1;
					// Starting at row 4 keeps colours at six levels or more. The loop runs
					// upwards, so the last range that fits wins.
					for(uint32_t i = 4; i < ImageCoderASTC::RangeModes; i++) {
						if(sequence_bits(2 * (k + 1), range_rows[i]) <= b) best = (int8_t)i;
					}
					ret[k][b] = best;
				}
			}
			return ret;
		}

		// the standard's unpacking of an 8-bit trit block into five trits (2 bits each)
		constexpr uint16_t unpack_trits(uint32_t t) {
			auto bits = [t](uint32_t hi, uint32_t lo) { return (t >> lo) & ((1u << (hi - lo + 1)) - 1); };
			uint32_t c = 0, t0 = 0, t1 = 0, t2 = 0, t3 = 0, t4 = 0;
			// Ones in bits 4..2 are an escape for the last two trits both being 2, with the other
			// three packed in the remaining bits. Code 0x1C therefore unpacks to 0, 0, 0, 2, 2.
			if(bits(4, 2) == 7) {
				c = (bits(7, 5) << 2) | bits(1, 0);
				t4 = 2;
				t3 = 2;
			} else {
				c = bits(4, 0);
				// The value 3 is no trit, so it marks t4 = 2 and the top bit then carries t3.
				if(bits(6, 5) == 3) {
					t4 = 2;
					t3 = bits(7, 7);
				} else {
					t4 = bits(7, 7);
					t3 = bits(6, 5);
				}
			}
			auto cb = [c](uint32_t i) { return (c >> i) & 1; };
			// c holds the first three trits in five bits, again using the impossible pair 3 as an
			// escape for t2 = 2.
			if((c & 3) == 3) {
				t2 = 2;
				t1 = cb(4);
				// The low bit is ignored when the high one is set, which keeps t0 at 2 or less.
				// Distinct codes can thus unpack alike: 0x0B and 0x0F both give 2, 0, 2, 0, 0.
				t0 = (cb(3) << 1) | (cb(2) & ~cb(3) & 1);
			} else if(((c >> 2) & 3) == 3) {
				t2 = 2;
				t1 = 2;
				t0 = c & 3;
			} else {
				t2 = cb(4);
				t1 = (c >> 2) & 3;
				t0 = (cb(1) << 1) | (cb(0) & ~cb(1) & 1);
			}
			return (uint16_t)(t0 | (t1 << 2) | (t2 << 4) | (t3 << 6) | (t4 << 8));
		}

		// the standard's unpacking of a 7-bit quint block into three quints (3 bits each)
		constexpr uint16_t unpack_quints(uint32_t q) {
			auto bits = [q](uint32_t hi, uint32_t lo) { return (q >> lo) & ((1u << (hi - lo + 1)) - 1); };
			uint32_t q0 = 0, q1 = 0, q2 = 0;
			// This escape stands for q0 = q1 = 4, and the other bits give q2. Code 0x06 unpacks to
			// 4, 4, 0. Masking with ~q0b keeps q2 from exceeding 4.
			if(bits(2, 1) == 3 && bits(6, 5) == 0) {
				uint32_t q0b = q & 1;
				q2 = (q0b << 2) | ((bits(4, 4) & ~q0b & 1) << 1) | (bits(3, 3) & ~q0b & 1);
				q1 = 4;
				q0 = 4;
			} else {
				uint32_t c = 0;
				// Here bits 2..1 mark q2 = 4, and c is rebuilt with bits 6..5 inverted. Those bits
				// are not zero in this branch, so the low three bits of c stay at 5 or less.
				if(bits(2, 1) == 3) {
					q2 = 4;
					c = (bits(4, 3) << 3) | ((~bits(6, 5) & 3) << 1) | bits(0, 0);
				} else {
					q2 = bits(6, 5);
					c = bits(4, 0);
				}
				// 5 is no quint, so it marks q1 = 4 and the upper two bits carry q0. Code 5
				// unpacks to 0, 4, 0.
				if((c & 7) == 5) {
					q1 = 4;
					q0 = (c >> 3) & 3;
				} else {
					q1 = (c >> 3) & 3;
					q0 = c & 7;
				}
			}
			return (uint16_t)(q0 | (q1 << 3) | (q2 << 6));
		}

		template <size_t N, class Func> constexpr auto make_table(Func func) {
			std::array<uint16_t, N> ret = {};
			for(uint32_t i = 0; i < N; i++) ret[i] = func(i);
			return ret;
		}

		// built at start-up: too many steps for a constant expression
		const auto range_table = make_ranges(std::make_index_sequence<ImageCoderASTC::RangeModes>());
		// The tables from here on are constant expressions, which lets packed_codes below invert
		// the trit and quint tables at compile time.
		constexpr auto color_range_table = make_color_ranges();
		constexpr auto trit_table = make_table<256>(unpack_trits);
		constexpr auto quint_table = make_table<128>(unpack_quints);

	} // namespace

	// Copies range_table, which must stay defined above it because objects in one source file are
	// initialised in order of definition. Static initialisers in other source files can't rely on
	// this table being filled yet.
	const RangeMode astc_range_modes[ImageCoderASTC::RangeModes] = {
		range_table[0], range_table[1], range_table[2], range_table[3], range_table[4], range_table[5], range_table[6],
		range_table[7], range_table[8], range_table[9], range_table[10], range_table[11], range_table[12], range_table[13],
		range_table[14], range_table[15], range_table[16], range_table[17], range_table[18], range_table[19], range_table[20],
	};

	// A plain array can't be initialised from a std::array, so the columns are written out. All
	// 128 must be listed: a missing one would become 0, which names the first range, whereas -1
	// means that nothing fits.
	#define ASTC_ROW(K) { \
		color_range_table[K][0], color_range_table[K][1], color_range_table[K][2], color_range_table[K][3], color_range_table[K][4], color_range_table[K][5], color_range_table[K][6], color_range_table[K][7], \
		color_range_table[K][8], color_range_table[K][9], color_range_table[K][10], color_range_table[K][11], color_range_table[K][12], color_range_table[K][13], color_range_table[K][14], color_range_table[K][15], \
		color_range_table[K][16], color_range_table[K][17], color_range_table[K][18], color_range_table[K][19], color_range_table[K][20], color_range_table[K][21], color_range_table[K][22], color_range_table[K][23], \
		color_range_table[K][24], color_range_table[K][25], color_range_table[K][26], color_range_table[K][27], color_range_table[K][28], color_range_table[K][29], color_range_table[K][30], color_range_table[K][31], \
		color_range_table[K][32], color_range_table[K][33], color_range_table[K][34], color_range_table[K][35], color_range_table[K][36], color_range_table[K][37], color_range_table[K][38], color_range_table[K][39], \
		color_range_table[K][40], color_range_table[K][41], color_range_table[K][42], color_range_table[K][43], color_range_table[K][44], color_range_table[K][45], color_range_table[K][46], color_range_table[K][47], \
		color_range_table[K][48], color_range_table[K][49], color_range_table[K][50], color_range_table[K][51], color_range_table[K][52], color_range_table[K][53], color_range_table[K][54], color_range_table[K][55], \
		color_range_table[K][56], color_range_table[K][57], color_range_table[K][58], color_range_table[K][59], color_range_table[K][60], color_range_table[K][61], color_range_table[K][62], color_range_table[K][63], \
		color_range_table[K][64], color_range_table[K][65], color_range_table[K][66], color_range_table[K][67], color_range_table[K][68], color_range_table[K][69], color_range_table[K][70], color_range_table[K][71], \
		color_range_table[K][72], color_range_table[K][73], color_range_table[K][74], color_range_table[K][75], color_range_table[K][76], color_range_table[K][77], color_range_table[K][78], color_range_table[K][79], \
		color_range_table[K][80], color_range_table[K][81], color_range_table[K][82], color_range_table[K][83], color_range_table[K][84], color_range_table[K][85], color_range_table[K][86], color_range_table[K][87], \
		color_range_table[K][88], color_range_table[K][89], color_range_table[K][90], color_range_table[K][91], color_range_table[K][92], color_range_table[K][93], color_range_table[K][94], color_range_table[K][95], \
		color_range_table[K][96], color_range_table[K][97], color_range_table[K][98], color_range_table[K][99], color_range_table[K][100], color_range_table[K][101], color_range_table[K][102], color_range_table[K][103], \
		color_range_table[K][104], color_range_table[K][105], color_range_table[K][106], color_range_table[K][107], color_range_table[K][108], color_range_table[K][109], color_range_table[K][110], color_range_table[K][111], \
		color_range_table[K][112], color_range_table[K][113], color_range_table[K][114], color_range_table[K][115], color_range_table[K][116], color_range_table[K][117], color_range_table[K][118], color_range_table[K][119], \
		color_range_table[K][120], color_range_table[K][121], color_range_table[K][122], color_range_table[K][123], color_range_table[K][124], color_range_table[K][125], color_range_table[K][126], color_range_table[K][127] }
	// Rows are selected by num_values / 2 - 1, so ASTC_ROW(0) serves two colour values and
	// ASTC_ROW(8) eighteen.
	const int8_t astc_color_ranges[9][128] = { ASTC_ROW(0), ASTC_ROW(1), ASTC_ROW(2), ASTC_ROW(3), ASTC_ROW(4), ASTC_ROW(5), ASTC_ROW(6), ASTC_ROW(7), ASTC_ROW(8) };
	#undef ASTC_ROW

	// Indexed by the 8-bit code of a group; trit j of the group sits at bits 2 * j.
	const uint16_t astc_trit_values[256] = {
		#define ASTC_T(I) trit_table[I], trit_table[I + 1], trit_table[I + 2], trit_table[I + 3], trit_table[I + 4], trit_table[I + 5], trit_table[I + 6], trit_table[I + 7]
		ASTC_T(0), ASTC_T(8), ASTC_T(16), ASTC_T(24), ASTC_T(32), ASTC_T(40), ASTC_T(48), ASTC_T(56),
		ASTC_T(64), ASTC_T(72), ASTC_T(80), ASTC_T(88), ASTC_T(96), ASTC_T(104), ASTC_T(112), ASTC_T(120),
		ASTC_T(128), ASTC_T(136), ASTC_T(144), ASTC_T(152), ASTC_T(160), ASTC_T(168), ASTC_T(176), ASTC_T(184),
		ASTC_T(192), ASTC_T(200), ASTC_T(208), ASTC_T(216), ASTC_T(224), ASTC_T(232), ASTC_T(240), ASTC_T(248),
		#undef ASTC_T
	};

	// Indexed by the 7-bit code of a group; quint j of the group sits at bits 3 * j.
	const uint16_t astc_quint_values[128] = {
		#define ASTC_Q(I) quint_table[I], quint_table[I + 1], quint_table[I + 2], quint_table[I + 3], quint_table[I + 4], quint_table[I + 5], quint_table[I + 6], quint_table[I + 7]
		ASTC_Q(0), ASTC_Q(8), ASTC_Q(16), ASTC_Q(24), ASTC_Q(32), ASTC_Q(40), ASTC_Q(48), ASTC_Q(56),
		ASTC_Q(64), ASTC_Q(72), ASTC_Q(80), ASTC_Q(88), ASTC_Q(96), ASTC_Q(104), ASTC_Q(112), ASTC_Q(120),
		#undef ASTC_Q
	};

	/*
	 * endpoints
	 */
	void Color::set_ldr_color(int32_t r_, int32_t g_, int32_t b_, int32_t a_) {
		// Multiplying by 257 puts the byte in both halves, so 255 becomes 65535 and 128 becomes
		// 0x8080, and a shift right by 8 restores it. The clamp is needed because the offset modes
		// can pass sums below 0 or above 255.
		r = Pelk::clamp(r_, 0, 255) * 257;
		g = Pelk::clamp(g_, 0, 255) * 257;
		b = Pelk::clamp(b_, 0, 255) * 257;
		a = Pelk::clamp(a_, 0, 255) * 257;
	}

	void Color::set_hdr_color(int32_t r_, int32_t g_, int32_t b_, int32_t a_) {
		// Values arrive already in 16-bit units, so they are clamped without scaling.
		r = Pelk::clamp(r_, 0, 0xFFFF);
		g = Pelk::clamp(g_, 0, 0xFFFF);
		b = Pelk::clamp(b_, 0, 0xFFFF);
		a = Pelk::clamp(a_, 0, 0xFFFF);
	}

	/*
	 * bit fields
	 */
	uint32_t ImageCoderASTC::get_bits(const uint8_t *src, uint32_t offset, int32_t bits) {
		// An upward field that would cross the end of the block reads as 0 as a whole, while a
		// downward one stops at bit 0 and returns the bits it found.
		if(bits == 0 || offset >= BlockBits) return 0;
		uint32_t ret = 0;
		if(bits > 0) {
			if(offset + (uint32_t)bits > BlockBits) return 0;
			// Takes as many bits as the current byte still has. Ten bits at offset 13 come as
			// three from byte 1 and seven from byte 2.
			for(uint32_t i = 0; i < (uint32_t)bits; ) {
				uint32_t o = offset + i, n = Pelk::min(8 - (o & 7), (uint32_t)bits - i);
				ret |= ((src[o >> 3] >> (o & 7)) & ((1u << n) - 1)) << i;
				i += n;
			}
		} else {
			// Bit i of the result comes from position offset - i, so the field is read mirrored
			// and its lowest bit lies highest in the block.
			for(uint32_t i = 0; i < (uint32_t)-bits && i <= offset; i++) {
				uint32_t o = offset - i;
				ret |= ((src[o >> 3] >> (o & 7)) & 1u) << i;
			}
		}
		return ret;
	}

	// Bits are ORed in, so the destination field must be zero beforehand; writing twice merges the
	// values. Fields that get_bits would refuse are dropped without a sign to the caller.
	void ImageCoderASTC::set_bits(uint8_t *dest, uint32_t offset, uint32_t value, int32_t bits) {
		if(bits == 0 || offset >= BlockBits) return;
		if(bits > 0) {
			if(offset + (uint32_t)bits > BlockBits) return;
			for(uint32_t i = 0; i < (uint32_t)bits; ) {
				uint32_t o = offset + i, n = Pelk::min(8 - (o & 7), (uint32_t)bits - i);
				dest[o >> 3] |= (uint8_t)(((value >> i) & ((1u << n) - 1)) << (o & 7));
				i += n;
			}
		} else {
			for(uint32_t i = 0; i < (uint32_t)-bits && i <= offset; i++) {
				uint32_t o = offset - i;
				dest[o >> 3] |= (uint8_t)(((value >> i) & 1u) << (o & 7));
			}
		}
	}

	/*
	 * integer sequences
	 */
	uint32_t ImageCoderASTC::get_sequence_bits(uint32_t size, const RangeMode *range) {
		// Must agree with sequence_bits above, which built the colour range table. If they
		// differed, a range chosen as fitting could take more bits than its budget.
		return size * range->bits + (8 * size * range->trits + 4) / 5 + (7 * size * range->quints + 2) / 3;
	}

	namespace {

		// A group's shared code is cut into pieces stored after the plain bits of its values. The
		// shifts are running sums of the piece sizes: 2, 2, 1, 2, 1 make the 8 trit bits and 3, 2,
		// 2 the 7 quint bits.
		constexpr uint8_t trit_shifts[5] = { 0, 2, 4, 5, 7 };
		constexpr uint8_t trit_bits[5] = { 2, 2, 1, 2, 1 };
		constexpr uint8_t quint_shifts[3] = { 0, 3, 5 };
		constexpr uint8_t quint_bits[3] = { 3, 2, 2 };

		// a stream of the first size bits of a sequence, forwards or downwards
		struct SequenceBits {
			// size is the length actually stored in the block, and position is the progress
			// through the sequence, which may run beyond it.
			uint32_t offset, size, position;
			bool reverse;
			uint32_t read(const uint8_t *src, uint32_t bits) {
				uint32_t ret = 0;
				for(uint32_t i = 0; i < bits; i++, position++) {
					// A partial last group is stored without its tail, so the bits past size count
					// as zero while position still moves on. Seven trits store 12 code bits,
					// leaving 4 of the second group's 8 in the block.
					if(position >= size) continue;
					uint32_t o = (reverse) ? offset - position : offset + position;
					ret |= ((src[o >> 3] >> (o & 7)) & 1u) << i;
				}
				return ret;
			}
		};

		// the same written: the bits gathered in order, then put in place a byte at a time
		struct SequenceWriter {
			SequenceBits sequence;
			// Sixteen bytes for a full block, plus slack because write also touches the byte after
			// the current one.
			uint8_t gathered[ImageCoderASTC::BlockBits / 8 + 2] = {};
			// values of up to 8 bits
			void write(uint32_t value, uint32_t bits) {
				// A value that starts past the end is dropped. One that straddles it may leave
				// surplus bits here, which put masks off.
				uint32_t &position = sequence.position;
				if(position < sequence.size) {
					// A value of 8 bits shifted by up to 7 spans two bytes at most, hence the two
					// ORs below.
					uint32_t v = (value & ((1u << bits) - 1)) << (position & 7);
					gathered[position >> 3] |= (uint8_t)v;
					gathered[(position >> 3) + 1] |= (uint8_t)(v >> 8);
				}
				position += bits;
			}
			// ORs into dest, so the bits of the sequence must be zero there before the call.
			void put(uint8_t *dest) const {
				uint32_t offset = sequence.offset, size = sequence.size;
				for(uint32_t p = 0; p < size; p += 8) {
					// n is below 8 just for a last short chunk, and the mask removes anything
					// gathered past the end.
					uint32_t n = Pelk::min(8u, size - p), chunk = gathered[p >> 3] & ((1u << n) - 1), o = offset + p;
					// downwards: the chunk's bits in reverse order, its last at the lowest position
					if(sequence.reverse) {
						// Three swaps reverse the eight bits, and the final shift drops the empty
						// places of a short chunk: three bits 110 become 01100000 and then 011.
						chunk = ((chunk & 0xF0) >> 4) | ((chunk & 0x0F) << 4);
						chunk = ((chunk & 0xCC) >> 2) | ((chunk & 0x33) << 2);
						chunk = (((chunk & 0xAA) >> 1) | ((chunk & 0x55) << 1)) >> (8 - n);
						// A downward chunk covers offset - p to offset - p - (n - 1), and o is its
						// lowest position. From offset 127 the first full chunk starts at bit 120.
						o = offset - p - (n - 1);
					}
					dest[o >> 3] |= (uint8_t)(chunk << (o & 7));
					// The second byte is touched just when the chunk crosses into it, which keeps
					// a sequence ending at bit 127 from writing past the 16-byte block.
					if((o & 7) + n > 8) dest[(o >> 3) + 1] |= (uint8_t)(chunk >> (8 - (o & 7)));
				}
			}
		};

		// the first code of every packed group of five trits (two bits each) and of three quints
		// (three bits each); 0 for groups no code makes
		struct PackedCodes {
			// The index is laid out like the entries of the trit and quint tables: five 2-bit
			// digits make 1024 entries, three 3-bit digits make 512.
			uint8_t trits[1024], quints[512];
		};

		constexpr PackedCodes make_packed_codes() {
			PackedCodes ret = {};
			// Counting down lets the lowest of several equal codes be stored last and win, so the
			// group 2, 0, 2, 0, 0 gets 0x0B rather than 0x0F.
			for(uint32_t k = 256; k-- > 0; ) ret.trits[trit_table[k]] = (uint8_t)k;
			for(uint32_t k = 128; k-- > 0; ) ret.quints[quint_table[k]] = (uint8_t)k;
			return ret;
		}
		constexpr PackedCodes packed_codes = make_packed_codes();

		// the sequence bits clipped to the block
		SequenceBits make_sequence(uint32_t offset, uint32_t size, const RangeMode *range, bool reverse) {
			// Limits the stored length so that readers and writers stay within the block.
			// Downwards there are offset + 1 bits left, counting bit 0; that offset must itself be
			// below 128.
			uint32_t bits = ImageCoderASTC::get_sequence_bits(size, range);
			uint32_t room = (reverse) ? offset + 1 : ImageCoderASTC::BlockBits - Pelk::min(offset, ImageCoderASTC::BlockBits);
			return SequenceBits { offset, Pelk::min(bits, room), 0, reverse };
		}

	} // namespace

	// Gives packed quantised levels, with the plain bits low and the trit or quint above them.
	// They still have to go through an unquantise table of the same range.
	void ImageCoderASTC::decode_sequence(uint8_t *dest, const uint8_t *src, uint32_t offset, uint32_t size, const RangeMode *range, bool reverse) {
		SequenceBits s = make_sequence(offset, size, range, reverse);
		uint32_t bits = range->bits;
		if(range->trits) {
			for(uint32_t i = 0; i < size; i += 5) {
				// Plain bits and code pieces alternate, so the digits can't be known until the
				// whole group has been read.
				uint32_t m[5] = {}, t = 0;
				for(uint32_t j = 0; j < 5; j++) {
					m[j] = s.read(src, bits);
					t |= s.read(src, trit_bits[j]) << trit_shifts[j];
				}
				uint32_t trits = astc_trit_values[t];
				// The digit goes above the plain bits: trit 1 with plain bits 01 in the range of
				// 12 is level 5. A partial group writes no more than size values.
				for(uint32_t j = 0; j < 5 && i + j < size; j++) dest[i + j] = (uint8_t)((((trits >> (2 * j)) & 3) << bits) | m[j]);
			}
		} else if(range->quints) {
			for(uint32_t i = 0; i < size; i += 3) {
				uint32_t m[3] = {}, q = 0;
				for(uint32_t j = 0; j < 3; j++) {
					m[j] = s.read(src, bits);
					q |= s.read(src, quint_bits[j]) << quint_shifts[j];
				}
				uint32_t quints = astc_quint_values[q];
				for(uint32_t j = 0; j < 3 && i + j < size; j++) dest[i + j] = (uint8_t)((((quints >> (3 * j)) & 7) << bits) | m[j]);
			}
		} else {
			for(uint32_t i = 0; i < size; i++) dest[i] = (uint8_t)s.read(src, bits);
		}
	}

	// The inverse of decode_sequence: src holds packed levels below range->range, and dest must be
	// zero in the bits to be written.
	void ImageCoderASTC::encode_sequence(uint8_t *dest, const uint8_t *src, uint32_t offset, uint32_t size, const RangeMode *range, bool reverse) {
		SequenceWriter s = { make_sequence(offset, size, range, reverse) };
		uint32_t bits = range->bits, mask = (1u << bits) - 1;
		if(range->trits) {
			for(uint32_t i = 0; i < size; i += 5) {
				uint32_t trits = 0;
				for(uint32_t j = 0; j < 5 && i + j < size; j++) trits |= (uint32_t)(src[i + j] >> bits) << (2 * j);
				uint32_t t = 0;
				// The bound keeps oversized levels from indexing past the table; such groups are
				// written with code 0.
				if(trits < 1024) t = packed_codes.trits[trits];
				// All five slots are written even for a partial group, with zeros for the absent
				// values. The pieces beyond the sequence length are discarded by the writer, which
				// matches how the reader fills them in.
				for(uint32_t j = 0; j < 5; j++) {
					s.write((i + j < size) ? (src[i + j] & mask) : 0, bits);
					s.write(t >> trit_shifts[j], trit_bits[j]);
				}
			}
		} else if(range->quints) {
			for(uint32_t i = 0; i < size; i += 3) {
				uint32_t quints = 0;
				for(uint32_t j = 0; j < 3 && i + j < size; j++) quints |= (uint32_t)(src[i + j] >> bits) << (3 * j);
				uint32_t q = 0;
				// The same bound as for trits, here for three 3-bit digits.
				if(quints < 512) q = packed_codes.quints[quints];
				for(uint32_t j = 0; j < 3; j++) {
					s.write((i + j < size) ? (src[i + j] & mask) : 0, bits);
					s.write(q >> quint_shifts[j], quint_bits[j]);
				}
			}
		} else {
			for(uint32_t i = 0; i < size; i++) s.write(src[i], bits);
		}
		s.put(dest);
	}

	/*
	 * colour ranges
	 */
	uint32_t ImageCoderASTC::get_color_values(const uint32_t *modes, uint32_t partitions) {
		uint32_t ret = 0;
		// Each step of four modes adds one pair of values, so modes 0..3 use 2, 4..7 use 4, 8..11
		// use 6 and 12..15 use 8.
		for(uint32_t i = 0; i < partitions; i++) ret += 2 * (modes[i] / 4 + 1);
		return ret;
	}

	const RangeMode *ImageCoderASTC::get_color_range(uint32_t num_values, uint32_t bits) {
		// These limits match the nine rows and 128 columns of the table. Several partitions with
		// rich modes can exceed 18 values, and null then makes the block invalid.
		if(num_values < 2 || num_values > MaxColors || bits > 127) return nullptr;
		int32_t index = astc_color_ranges[num_values / 2 - 1][bits];
		if(index < 0) return nullptr;
		return &astc_range_modes[index];
	}

	/*
	 * endpoint decoding
	 */
	namespace {

		// Averages red and green with blue, which stays as it is: (100, 60, 20) becomes (60, 40,
		// 20).
		void blue_contract(int32_t *c) {
			c[0] = (c[0] + c[2]) >> 1;
			c[1] = (c[1] + c[2]) >> 1;
		}

		// an LDR endpoint pair as given, or blue-contracted and swapped
		template <class Color> void set_ldr_pair(Color &c0, Color &c1, int32_t *p0, int32_t *p1, int32_t a0, int32_t a1, bool ordered) {
			// The order in which the endpoints were stored acts as an extra flag. When it is
			// reversed, both are contracted and they change places together with their alphas, so
			// each weight still blends towards the intended end. p0 and p1 are modified in that
			// case.
			if(ordered) {
				c0.set_ldr_color(p0[0], p0[1], p0[2], a0);
				c1.set_ldr_color(p1[0], p1[1], p1[2], a1);
			} else {
				blue_contract(p0);
				blue_contract(p1);
				c0.set_ldr_color(p1[0], p1[1], p1[2], a1);
				c1.set_ldr_color(p0[0], p0[1], p0[2], a0);
			}
		}

		// the standard's HDR RGB base and scale form: 12-bit endpoints
		void decode_hdr_rgb_scale(int32_t *e0, int32_t *e1, const int32_t *v) {
			// Gathers a 4-bit selector from the top bits of the first three values.
			int32_t modeval = ((v[0] & 0xC0) >> 6) | ((v[1] & 0x80) >> 5) | ((v[2] & 0x80) >> 4);
			int32_t majcomp = 0, mode = 0;
			// Upper two bits other than 3 name the major component and the lower two the mode; 3
			// is an escape to modes 4 and 5. Selector 0x9 gives component 2 in mode 1, 0xD gives
			// component 1 in mode 4.
			if((modeval & 0xC) != 0xC) majcomp = modeval >> 2, mode = modeval & 3;
			else if(modeval != 0xF) majcomp = modeval & 3, mode = 4;
			else majcomp = 0, mode = 5;
			int32_t red = v[0] & 0x3F, green = v[1] & 0x1F, blue = v[2] & 0x1F, scale = v[3] & 0x1F;
			int32_t x0 = (v[1] >> 6) & 1, x1 = (v[1] >> 5) & 1, x2 = (v[2] >> 6) & 1, x3 = (v[2] >> 5) & 1;
			int32_t x4 = (v[3] >> 7) & 1, x5 = (v[3] >> 6) & 1, x6 = (v[3] >> 5) & 1;
			// With the mode as a single set bit, each mask below lists the modes in which a spare
			// bit belongs to that field. For example, 0x30 means modes 4 and 5.
			int32_t ohm = 1 << mode;
			if(ohm & 0x30) green |= x0 << 6;
			if(ohm & 0x3A) green |= x1 << 5;
			if(ohm & 0x30) blue |= x2 << 6;
			if(ohm & 0x3A) blue |= x3 << 5;
			if(ohm & 0x3D) scale |= x6 << 5;
			if(ohm & 0x2D) scale |= x5 << 6;
			if(ohm & 0x04) scale |= x4 << 7;
			if(ohm & 0x3B) red |= x4 << 6;
			if(ohm & 0x04) red |= x3 << 6;
			if(ohm & 0x10) red |= x5 << 7;
			if(ohm & 0x0F) red |= x2 << 7;
			if(ohm & 0x05) red |= x1 << 8;
			if(ohm & 0x0A) red |= x0 << 8;
			if(ohm & 0x05) red |= x0 << 9;
			if(ohm & 0x02) red |= x6 << 9;
			if(ohm & 0x01) red |= x3 << 10;
			if(ohm & 0x02) red |= x5 << 10;
			static const int32_t shamts[6] = { 1, 1, 2, 3, 4, 5 };
			int32_t shamt = shamts[mode];
			// Modes trade precision between fields, and this shift brings them all to 12-bit
			// scale. It has to come before the subtractions.
			red <<= shamt; green <<= shamt; blue <<= shamt; scale <<= shamt;
			// Except in mode 5, green and blue are stored as distances below red.
			if(mode != 5) green = red - green, blue = red - blue;
			// The fields were read as if red were the largest component, so the swap to the real
			// one must wait until the differences are resolved.
			if(majcomp == 1) std::swap(red, green);
			else if(majcomp == 2) std::swap(red, blue);
			e1[0] = Pelk::clamp(red, 0, 0xFFF);
			e1[1] = Pelk::clamp(green, 0, 0xFFF);
			e1[2] = Pelk::clamp(blue, 0, 0xFFF);
			// The low endpoint is the high one minus the same amount in all channels. The clamp
			// catches channels that would drop below zero.
			e0[0] = Pelk::clamp(red - scale, 0, 0xFFF);
			e0[1] = Pelk::clamp(green - scale, 0, 0xFFF);
			e0[2] = Pelk::clamp(blue - scale, 0, 0xFFF);
		}

		// the standard's HDR alpha pair: 12-bit values
		void decode_hdr_alpha(int32_t &a0, int32_t &a1, int32_t v6, int32_t v7) {
			// The two top bits choose how precision is split between the base and its offset.
			int32_t selector = ((v6 >> 7) & 1) | ((v7 >> 6) & 2);
			v6 &= 0x7F;
			v7 &= 0x7F;
			// Selector 3 stores two independent 7-bit values, with no offset.
			if(selector == 3) {
				a0 = v6 << 5;
				a1 = v7 << 5;
				return;
			}
			// The base takes its extra high bits from v7, so this must run before v7 is masked
			// down to the offset.
			v6 |= (v7 << (selector + 1)) & 0x780;
			v7 &= (0x3F >> selector);
			// Flipping and then subtracting the sign bit extends the offset to a signed number.
			// With selector 0, v6 = 16 and v7 = 63 the offset is 31 - 32 = -1, so a0 = 256 and a1
			// = 256 - 16 = 240.
			v7 ^= 32 >> selector;
			v7 -= 32 >> selector;
			v6 <<= (4 - selector);
			v7 *= 1 << (4 - selector);
			v7 += v6;
			a0 = v6;
			a1 = Pelk::clamp(v7, 0, 0xFFF);
		}

	} // namespace

	uint32_t ImageCoderASTC::decode_colors(Color *colors, const uint8_t *values, uint32_t mode, const RangeMode *range, bool hdr) {
		if(mode >= NumModes) return 0;
		uint32_t num = 2 * (mode / 4 + 1);
		// Returning 0 makes decode_color paint the whole block in the error colour, since an HDR
		// mode has no meaning for byte output.
		if(is_hdr_mode(mode) && !hdr) return 0;
		int32_t v[8];
		// decode_bit_transfer unquantises by itself, so the offset modes hand it raw levels.
		// Unquantising beforehand would apply the table twice.
		if(mode == ModeL8Offset || mode == ModeLA8Offset || mode == ModeRGB8Offset || mode == ModeRGBA8Offset) {
			for(uint32_t i = 0; i < num; i += 2) {
				v[i] = values[i];
				v[i + 1] = values[i + 1];
				if(mode != ModeL8Offset) decode_bit_transfer(range, v[i], v[i + 1]);
			}
			// The luminance offset mode splits its bits in its own way and takes plain unquantised
			// values.
			if(mode == ModeL8Offset) {
				v[0] = range->unquantize_color[values[0]];
				v[1] = range->unquantize_color[values[1]];
			}
		} else {
			for(uint32_t i = 0; i < num; i++) v[i] = range->unquantize_color[values[i]];
		}
		Color &c0 = colors[0], &c1 = colors[1];
		switch(mode) {
			case ModeL8Direct:
				c0.set_ldr_color(v[0], v[0], v[0], 255);
				c1.set_ldr_color(v[1], v[1], v[1], 255);
				break;
			case ModeL8Offset: {
				// v[0] gives six bits of the base and v[1] its top two, with the remaining six as
				// the offset. Values 128 and 0x45 give 32 | 64 = 96 and 96 + 5 = 101.
				int32_t l0 = (v[0] >> 2) | (v[1] & 0xC0);
				int32_t l1 = Pelk::min(l0 + (v[1] & 0x3F), 255);
				c0.set_ldr_color(l0, l0, l0, 255);
				c1.set_ldr_color(l1, l1, l1, 255);
				break;
			}
			case ModeLA8Direct:
				c0.set_ldr_color(v[0], v[0], v[0], v[2]);
				c1.set_ldr_color(v[1], v[1], v[1], v[3]);
				break;
			case ModeLA8Offset:
				// v[1] and v[3] already are base plus offset after the bit transfer, and
				// set_ldr_color clamps them.
				c0.set_ldr_color(v[0], v[0], v[0], v[2]);
				c1.set_ldr_color(v[1], v[1], v[1], v[3]);
				break;
			case ModeRGB8Scale:
				// The first endpoint is the second scaled by v[3] / 256, so 200 with a scale of
				// 128 becomes 100.
				c0.set_ldr_color((v[0] * v[3]) >> 8, (v[1] * v[3]) >> 8, (v[2] * v[3]) >> 8, 255);
				c1.set_ldr_color(v[0], v[1], v[2], 255);
				break;
			case ModeRGBAA8Scale:
				c0.set_ldr_color((v[0] * v[3]) >> 8, (v[1] * v[3]) >> 8, (v[2] * v[3]) >> 8, v[4]);
				c1.set_ldr_color(v[0], v[1], v[2], v[5]);
				break;
			case ModeRGB8Direct:
			case ModeRGBA8Direct: {
				int32_t a0 = (mode == ModeRGBA8Direct) ? v[6] : 255, a1 = (mode == ModeRGBA8Direct) ? v[7] : 255;
				int32_t p0[3] = { v[0], v[2], v[4] }, p1[3] = { v[1], v[3], v[5] };
				// A second endpoint with a smaller RGB sum than the first signals blue
				// contraction; alpha has no part in the test.
				set_ldr_pair(c0, c1, p0, p1, a0, a1, p1[0] + p1[1] + p1[2] >= p0[0] + p0[1] + p0[2]);
				break;
			}
			case ModeRGB8Offset:
			case ModeRGBA8Offset: {
				int32_t a0 = (mode == ModeRGBA8Offset) ? v[6] : 255, a1 = (mode == ModeRGBA8Offset) ? v[7] : 255;
				int32_t p0[3] = { v[0], v[2], v[4] }, p1[3] = { v[1], v[3], v[5] };
				// The second endpoint is base plus offset, so d is the sum of the signed offsets,
				// and a negative sum signals blue contraction.
				int32_t d = (p1[0] - p0[0]) + (p1[1] - p0[1]) + (p1[2] - p0[2]);
				set_ldr_pair(c0, c1, p0, p1, a0, a1, d >= 0);
				break;
			}
			case ModeL16Large: {
				int32_t y0, y1;
				// Reversed order selects a pair moved inwards by half a step at both ends: 0x20
				// and 0x10 give 264 and 504 instead of 256 and 512.
				if(v[1] >= v[0]) y0 = v[0] << 4, y1 = v[1] << 4;
				else y0 = (v[1] << 4) + 8, y1 = (v[0] << 4) - 8;
				// The shift by 4 turns 12-bit values into 16-bit units. Alpha 0x7800 passes
				// through lns_to_half as 0x3C00, which is 1.0.
				c0.set_hdr_color(y0 << 4, y0 << 4, y0 << 4, 0x7800);
				c1.set_hdr_color(y1 << 4, y1 << 4, y1 << 4, 0x7800);
				break;
			}
			case ModeL16Small: {
				int32_t y0, d;
				// The top bit of v[0] chooses steps of 4 with a 5-bit offset, otherwise steps of 2
				// with a 4-bit one. Values 0x85 and 0x23 give y0 = 0x200 | 0x14 = 532 and d = 12.
				if(v[0] & 0x80) y0 = ((v[1] & 0xE0) << 4) | ((v[0] & 0x7F) << 2), d = (v[1] & 0x1F) << 2;
				else y0 = ((v[1] & 0xF0) << 4) | ((v[0] & 0x7F) << 1), d = (v[1] & 0x0F) << 1;
				int32_t y1 = Pelk::min(y0 + d, 0xFFF);
				c0.set_hdr_color(y0 << 4, y0 << 4, y0 << 4, 0x7800);
				c1.set_hdr_color(y1 << 4, y1 << 4, y1 << 4, 0x7800);
				break;
			}
			case ModeRGB16Scale: {
				int32_t e0[3], e1[3];
				decode_hdr_rgb_scale(e0, e1, v);
				c0.set_hdr_color(e0[0] << 4, e0[1] << 4, e0[2] << 4, 0x7800);
				c1.set_hdr_color(e1[0] << 4, e1[1] << 4, e1[2] << 4, 0x7800);
				break;
			}
			case ModeRGB16Direct:
			case ModeRGB16A8Direct:
			case ModeRGBA16Direct: {
				int32_t e0[3], e1[3];
				ImageCoderASTC::decode_hdr_rgb(e0, e1, v);
				int32_t a0 = 0x7800, a1 = 0x7800;
				// This alpha is linear, not log-encoded, so it gets the byte scale of 257, and
				// decode_color has to convert it apart from the colour.
				if(mode == ModeRGB16A8Direct) a0 = v[6] * 257, a1 = v[7] * 257;
				else if(mode == ModeRGBA16Direct) {
					decode_hdr_alpha(a0, a1, v[6], v[7]);
					a0 <<= 4;
					a1 <<= 4;
				}
				c0.set_hdr_color(e0[0] << 4, e0[1] << 4, e0[2] << 4, a0);
				c1.set_hdr_color(e1[0] << 4, e1[1] << 4, e1[2] << 4, a1);
				break;
			}
		}
		return num;
	}

	/*
	 * partitions and weights
	 */
	uint8_t ImageCoderASTC::get_partition(uint32_t seed, uint32_t x, uint32_t y, uint32_t partitions, bool block_small) {
		if(partitions <= 1) return 0;
		// Doubles the coordinates of small blocks so that the pattern varies enough over their few
		// pixels.
		if(block_small) x <<= 1, y <<= 1;
		// Mixes the partition count in, so the same seed gives unrelated patterns for two, three
		// and four partitions.
		seed += (partitions - 1) * 1024;
		uint32_t p = seed;
		// The steps depend on 32-bit unsigned wraparound and on their exact order. Any change
		// would assign pixels to other partitions than the block was encoded with.
		p ^= p >> 15; p -= p << 17; p += p << 7; p += p << 4;
		p ^= p >> 5; p += p << 16; p ^= p >> 7; p ^= p >> 3;
		p ^= p << 6; p ^= p >> 17;
		uint32_t s[12];
		for(uint32_t i = 0; i < 8; i++) s[i] = (p >> (4 * i)) & 0xF;
		s[8] = (p >> 18) & 0xF;
		s[9] = (p >> 22) & 0xF;
		s[10] = (p >> 26) & 0xF;
		s[11] = ((p >> 30) | (p << 2)) & 0xF;
		// Squaring spreads the 4-bit numbers over 0..225, and the shifts chosen below from the
		// seed bring them down to usable slopes for x and y.
		for(uint32_t i = 0; i < 12; i++) s[i] *= s[i];
		uint32_t sh1, sh2;
		if(seed & 1) {
			sh1 = (seed & 2) ? 4 : 5;
			sh2 = (partitions == 3) ? 6 : 5;
		} else {
			sh1 = (partitions == 3) ? 6 : 5;
			sh2 = (seed & 2) ? 4 : 5;
		}
		for(uint32_t i = 0; i < 8; i += 2) s[i] >>= sh1, s[i + 1] >>= sh2;
		// Each partition has a linear function of the position, taken modulo 64, and the pixel
		// belongs to the one with the greatest value.
		uint32_t a = (s[0] * x + s[1] * y + (p >> 14)) & 0x3F;
		uint32_t b = (s[2] * x + s[3] * y + (p >> 10)) & 0x3F;
		uint32_t c = (s[4] * x + s[5] * y + (p >> 6)) & 0x3F;
		uint32_t d = (s[6] * x + s[7] * y + (p >> 2)) & 0x3F;
		// Partitions that don't exist are set to 0. Since ties go to the lower index, they can't
		// win.
		if(partitions < 4) d = 0;
		if(partitions < 3) c = 0;
		if(a >= b && a >= c && a >= d) return 0;
		if(b >= c && b >= d) return 1;
		if(c >= d) return 2;
		return 3;
	}

	uint32_t ImageCoderASTC::get_weight(const uint8_t *weights, uint32_t width, uint32_t x, uint32_t y, uint32_t planes, uint32_t plane) {
		uint32_t js = x >> 4, fs = x & 15, jt = y >> 4, ft = y & 15;
		// The four shares add up to 16: with both fractions 8 they are 4, 4, 4 and 4. w10 belongs
		// to the row below and w01 to the column to the right.
		uint32_t w11 = (fs * ft + 8) >> 4, w10 = ft - w11, w01 = fs - w11, w00 = 16 - fs - ft + w11;
		uint32_t i = js + jt * width;
		auto at = [&](uint32_t index) -> uint32_t { return weights[index * planes + plane]; };
		// Neighbours with no share are not read, which avoids going past the grid in its last
		// column or row. The planes are interleaved, so one step in the grid is planes bytes.
		uint32_t p00 = at(i), p01 = (w01 || w11) ? at(i + 1) : 0;
		uint32_t p10 = (w10 || w11) ? at(i + width) : 0, p11 = (w11) ? at(i + width + 1) : 0;
		return (p00 * w00 + p01 * w01 + p10 * w10 + p11 * w11 + 8) >> 4;
	}

	uint32_t ImageCoderASTC::lns_to_half(uint32_t value) {
		// The top 5 bits are the exponent, and the 11-bit mantissa follows three straight pieces
		// that approximate the logarithm. The pieces meet at 512 (1536) and 1536 (5632). For
		// example, 0x7C00 has m = 1024, giving 3584 >> 3 = 448 and the half 0x3DC0.
		uint32_t m = value & 0x7FF;
		if(m < 512) m *= 3;
		else if(m < 1536) m = 4 * m - 512;
		else m = 5 * m - 2048;
		return ((value >> 11) << 10) | (m >> 3);
	}

	uint32_t ImageCoderASTC::half_to_lns(uint32_t value) {
		if(value & 0x8000) return 0;
		uint32_t m = (value & 0x3FF) << 3;
		// Inverts the three pieces, so the bounds are the values at their joints. The half 0x3DC0
		// gives m = 3584, then (3584 + 512) / 4 = 1024, and so 0x7C00 again. The divisions round
		// down.
		if(m < 1536) m = m / 3;
		else if(m < 5632) m = (m + 512) / 4;
		else m = (m + 2048) / 5;
		return ((value >> 10) << 11) | m;
	}

	/*
	 * block decoding
	 */
	namespace {

		// Fills the area with one colour, taking the first components channels. For byte output
		// the colours must already be 0..255, because just the low byte is stored.
		void write_pixels(uint8_t *data, uint32_t width, uint32_t height, size_t stride, uint32_t components, bool hdr, const uint16_t *color) {
			for(uint32_t y = 0; y < height; y++) {
				uint8_t *d = data + stride * y;
				for(uint32_t x = 0; x < width; x++) {
					if(hdr) {
						for(uint32_t c = 0; c < components; c++, d += 2) memcpy(d, &color[c], 2);
					} else {
						for(uint32_t c = 0; c < components; c++) *d++ = (uint8_t)color[c];
					}
				}
			}
		}

		void write_error(uint8_t *data, uint32_t width, uint32_t height, size_t stride, uint32_t components, bool hdr) {
			// Opaque magenta in both forms, where 0x3C00 is the half float 1.0.
			const uint16_t bytes[4] = { 255, 0, 255, 255 }, halfs[4] = { 0x3C00, 0, 0x3C00, 0x3C00 };
			write_pixels(data, width, height, stride, components, hdr, (hdr) ? halfs : bytes);
		}

		uint16_t unorm_to_half(uint32_t value) {
			float16_t h;
			h.set((float32_t)value / 65535.0f);
			return h.bits;
		}

	} // namespace

	void ImageCoderASTC::decode_color(uint8_t *data, uint32_t width, uint32_t height, size_t stride, uint32_t components, uint32_t block_width, uint32_t block_height, bool hdr, const uint8_t *src) {
		// Channels index arrays of four below, so the count must stay within 1..4.
		components = Pelk::clamp(components, 1u, 4u);
		uint32_t mode = get_bits(src, 0, 11);

		// void extent
		if((mode & 0x1FF) == 0x1FC) {
			uint16_t color[4];
			// A constant colour block keeps four 16-bit channels in its upper half, from bit 64.
			for(uint32_t c = 0; c < 4; c++) color[c] = (uint16_t)get_bits(src, 64 + 16 * c, 16);
			// Bit 9 marks half-float channels, which are copied as they are and can't be given as
			// bytes. Otherwise they are 16-bit fractions that need converting.
			if(mode & 0x200) {
				if(!hdr) return write_error(data, width, height, stride, components, hdr);
			} else {
				for(uint32_t c = 0; c < 4; c++) color[c] = (hdr) ? unorm_to_half(color[c]) : (uint16_t)(color[c] >> 8);
			}
			return write_pixels(data, width, height, stride, components, hdr, color);
		}

		// weight grid
		const BlockMode *layout = nullptr;
		uint32_t r = 0;
		for(uint32_t i = 0; i < BlockModes; i++) {
			const BlockMode &m = astc_block_modes[i];
			if((mode & m.mask) != m.value) continue;
			// r is gathered from scattered bits whose positions depend on the layout.
			r = ((mode >> m.index_bits[0]) & 1) | (((mode >> m.index_bits[1]) & 1) << 1) | (((mode >> m.index_bits[2]) & 1) << 2);
			// Values below 2 name no range. Going on with the scan, rather than failing, is what
			// lets the later layouts be found.
			if(r < 2) continue;
			layout = &m;
			break;
		}
		if(layout == nullptr) return write_error(data, width, height, stride, components, hdr);
		auto bit = [mode](uint32_t position) { return (position) ? (mode >> position) & 1 : 0u; };
		uint32_t grid_width = layout->width_offset + bit(layout->width_bits[0]) + 2 * bit(layout->width_bits[1]);
		uint32_t grid_height = layout->height_offset + bit(layout->height_bits[0]) + 2 * bit(layout->height_bits[1]);
		uint32_t planes = (bit(layout->plane_bit)) ? 2 : 1;
		// r is 2..7, giving ranges 0..5, and the precision bit moves on to 6..11, so the index
		// stays within the weight ranges.
		uint32_t index_mode = r - 2 + 6 * bit(layout->precision_bit);
		uint32_t num_weights = grid_width * grid_height * planes;
		const RangeMode *index_range = &astc_range_modes[index_mode];
		uint32_t weight_bits = get_sequence_bits(num_weights, index_range);
		// These checks must come before the weights are decoded, as the weight buffer is sized for
		// MaxIndices values. They also bound weight_bits, from which the positions of other fields
		// are computed.
		if(grid_width > block_width || grid_height > block_height || num_weights > MaxIndices || weight_bits < MinIndexBits || weight_bits > MaxIndexBits) {
			return write_error(data, width, height, stride, components, hdr);
		}

		// partitions and endpoint modes
		uint32_t partitions = get_bits(src, 11, 2) + 1;
		// This combination is treated as an invalid block.
		if(planes == 2 && partitions == 4) return write_error(data, width, height, stride, components, hdr);
		uint32_t modes[Partitions] = {};
		// Weights fill the block from the top downwards, and below marks their lowest bit. Fields
		// placed under them move it down in turn.
		uint32_t seed = 0, color_offset = 17, below = BlockBits - weight_bits;
		int32_t color_bits = 0;
		if(partitions == 1) {
			modes[0] = get_bits(src, 13, 4);
			// 17 header bits leave 128 - 17 = 111 for weights and colours.
			color_bits = 111 - (int32_t)weight_bits;
		} else {
			seed = get_bits(src, 13, 10);
			color_offset = 29;
			uint32_t selector = get_bits(src, 23, 2);
			// Selector 0 gives all partitions the same mode, with 128 - 29 = 99 bits left.
			if(selector == 0) {
				uint32_t m = get_bits(src, 25, 4);
				for(uint32_t i = 0; i < partitions; i++) modes[i] = m;
				color_bits = 99 - (int32_t)weight_bits;
			} else {
				// Separate modes take 3 bits per partition, of which 4 sit in the header and the
				// rest just under the weights: 2, 5 or 8 bits.
				uint32_t extra = 3 * partitions - 4;
				below -= extra;
				uint32_t value = get_bits(src, 25, 4) | (get_bits(src, below, (int32_t)extra) << 4);
				// The first bits of value choose between two neighbouring mode classes, then two
				// bits per partition choose the mode within the class. With two partitions,
				// selector 1 and value 33, the modes are 4 and 2.
				for(uint32_t i = 0; i < partitions; i++) modes[i] = (selector - 1 + ((value >> i) & 1)) << 2;
				for(uint32_t i = 0; i < partitions; i++) modes[i] |= (value >> (partitions + 2 * i)) & 3;
				color_bits = 103 - (int32_t)weight_bits - 3 * (int32_t)partitions;
			}
		}
		// 4 matches no channel, so with a single plane all channels use the first weight.
		uint32_t plane_component = 4;
		if(planes == 2) {
			// The channel number lies under the extra mode bits, so this must follow their
			// subtraction.
			below -= 2;
			plane_component = get_bits(src, below, 2);
			color_bits -= 2;
		}
		uint32_t num_values = get_color_values(modes, partitions);
		// The budget can go below zero: four partitions with separate modes and 96 weight bits
		// leave 103 - 96 - 12 = -5. Without the test, the cast would turn that into a huge number.
		const RangeMode *color_range = (color_bits >= 0) ? get_color_range(num_values, (uint32_t)color_bits) : nullptr;
		if(color_range == nullptr) return write_error(data, width, height, stride, components, hdr);

		// endpoints
		uint8_t values[MaxColors] = {};
		// A non-null range means num_values is at most MaxColors, so values can hold them all.
		decode_sequence(values, src, color_offset, num_values, color_range, false);
		Color colors[2 * Partitions];
		for(uint32_t i = 0, v = 0; i < partitions; i++) {
			uint32_t num = decode_colors(colors + 2 * i, values + v, modes[i], color_range, hdr);
			if(num == 0) return write_error(data, width, height, stride, components, hdr);
			v += num;
		}

		// weights, zero past the grid for the infill's edge taps
		uint8_t weights[2 * MaxIndices + 2 * BlockSize + 2] = {};
		decode_sequence(weights, src, BlockBits - 1, num_weights, index_range, true);
		for(uint32_t i = 0; i < num_weights; i++) weights[i] = index_range->unquantize_index[weights[i]];
		bool infill = (grid_width != block_width || grid_height != block_height);
		// Scales a pixel position to about 0..1024 across the block. For width 8, ds = 1028 / 7 =
		// 146, and pixel 7 on a grid 4 wide gives (7 * 146 * 3 + 32) >> 6 = 48, exactly column 3
		// in sixteenths.
		uint32_t ds = (block_width > 1) ? (block_width / 2 + 1024) / (block_width - 1) : 0;
		uint32_t dt = (block_height > 1) ? (block_height / 2 + 1024) / (block_height - 1) : 0;
		bool block_small = (block_width * block_height < 32);

		for(uint32_t y = 0; y < height; y++) {
			uint8_t *d = data + stride * y;
			uint32_t gt = (y * dt * (grid_height - 1) + 32) >> 6;
			for(uint32_t x = 0; x < width; x++) {
				uint32_t p = (partitions > 1) ? get_partition(seed, x, y, partitions, block_small) : 0;
				uint32_t w[Planes];
				for(uint32_t plane = 0; plane < planes; plane++) {
					// A grid as large as the block has one weight per pixel and plane, and needs
					// no interpolation.
					if(infill) w[plane] = get_weight(weights, grid_width, (x * ds * (grid_width - 1) + 32) >> 6, gt, planes, plane);
					else w[plane] = weights[(y * grid_width + x) * planes + plane];
				}
				const Color &e0 = colors[2 * p], &e1 = colors[2 * p + 1];
				const int32_t c0[4] = { e0.r, e0.g, e0.b, e0.a }, c1[4] = { e1.r, e1.g, e1.b, e1.a };
				bool hdr_mode = is_hdr_mode(modes[p]);
				for(uint32_t c = 0; c < components; c++) {
					// With two planes, one channel follows the second weight while the others keep
					// the first.
					uint32_t weight = w[(c == plane_component) ? 1 : 0];
					// Blends in 64ths with rounding: from 0 to 65535 at weight 32 gives (2097120 +
					// 32) >> 6 = 32768, which is 128 as a byte.
					uint32_t value = (uint32_t)(c1[c] * (int32_t)weight + c0[c] * (64 - (int32_t)weight) + 32) >> 6;
					if(!hdr) *d++ = (uint8_t)(value >> 8);
					else {
						uint16_t h = 0;
						// HDR endpoints are blended while still log-encoded and converted
						// afterwards. LDR modes in an HDR decode, and the linear alpha of
						// ModeRGB16A8Direct, are fractions of 65535 instead. The choice is made
						// per partition, so one block can mix both kinds.
						if(hdr_mode && !(c == 3 && modes[p] == ModeRGB16A8Direct)) h = (uint16_t)lns_to_half(value);
						else h = unorm_to_half(value);
						memcpy(d, &h, 2);
						d += 2;
					}
				}
			}
		}
	}

} // namespace Pelk
