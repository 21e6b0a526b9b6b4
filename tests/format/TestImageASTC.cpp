// ASTC coder: the published tables and the ones derived from them, blocks
// built bit by bit for the decoder's error and edge rules, the formats and
// warnings of the drivers, and the layouts of 3D, cube and mipmapped images.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include <core/PelkAsync.h>
#include <format/coder/PelkImageASTC.h>
#include <math/PelkFloat.h>

#include "AddressSpace.h"

using namespace Pelk;
using NorvaneTest::LogLines;

namespace {

	using Bytes = std::vector<uint8_t>;
	using Coder = ImageCoderASTC;

	// Copies the whole data of an image, all layers and levels, into a vector, so two images
	// compare by value in one EXPECT_EQ.
	Bytes bytes(const Image &image) {
		return Bytes(image.getData(), image.getData() + image.getDataSize());
	}

	// a block of fields: (offset, value, bits), negative bits downwards from the offset
	struct Field { uint32_t offset, value; int32_t bits; };
	// Fields not listed stay zero, and the tests lean on that: with bits 11 and 12 left out, the
	// block has one partition.
	Bytes make_block(std::initializer_list<Field> fields) {
		Bytes ret(16, 0);
		for(const Field &f : fields) Coder::set_bits(ret.data(), f.offset, f.value, f.bits);
		return ret;
	}

	// decoded pixels of one block
	Bytes decode_block(const Bytes &block, uint32_t block_width, uint32_t block_height, bool hdr, uint32_t components = 4) {
		// Bytes per pixel: bytes for the LDR output, half floats for HDR, so four components take
		// 4 or 8.
		uint32_t size = components * (hdr ? 2 : 1);
		// The 0xAA fill differs from every byte of a magenta pixel, so a pixel the decoder fails
		// to write can't pass for an error colour.
		Bytes ret((size_t)block_width * block_height * size, 0xAA);
		// The region equals the block and the stride is a tight row, so nothing is clipped here.
		// WeightsAndOutput calls decode_color() directly for clipping and wider strides.
		Coder::decode_color(ret.data(), block_width, block_height, (size_t)block_width * size, components, block_width, block_height, hdr, block.data());
		return ret;
	}

	// Expects four components per pixel, the default of decode_block(); with fewer, the steps of 4
	// or 8 bytes would straddle pixels.
	bool all_magenta(const Bytes &pixels, bool hdr) {
		static const uint8_t byte[4] = { 255, 0, 255, 255 };
		// 0x3C00 is 1.0 as a half float, so this is the same colour as the bytes above.
		static const uint16_t half[4] = { 0x3C00, 0, 0x3C00, 0x3C00 };
		for(size_t i = 0; i < pixels.size(); i += (hdr ? 8 : 4)) {
			if(memcmp(pixels.data() + i, hdr ? (const void*)half : (const void*)byte, hdr ? 8 : 4) != 0) return false;
		}
		return true;
	}

	// The index counts half floats, not pixels: green of pixel n is 4 * n + 1 in RGBA output.
	// memcpy reads the two bytes without assuming that the buffer is aligned for uint16_t.
	uint16_t half_at(const Bytes &pixels, size_t index) {
		uint16_t ret;
		memcpy(&ret, pixels.data() + 2 * index, 2);
		return ret;
	}

	// a one-partition 4x4 block: 4x4 grid of 4-level weights, luminance endpoints 0 and 255
	// in the 256-level colour range, weights given per texel (levels 0..3)
	Bytes luminance_block(const uint32_t *levels, uint32_t mode_bits = 0x042) {
		// Sixteen 2-bit weights take the top 32 bits and the header ends at bit 16, which leaves
		// 128 - 32 - 17 = 79 bits for two endpoint values. That is enough for the 256-level range,
		// so both endpoints can be written as plain bytes at 17 and 25.
		Bytes ret = make_block({ { 0, mode_bits, 11 }, { 13, Coder::ModeL8Direct, 4 }, { 17, 0, 8 }, { 25, 255, 8 } });
		// Weights are stored from the top of the block downwards: texel 0 takes bits 127 and 126,
		// texel 15 bits 97 and 96.
		for(uint32_t i = 0; i < 16; i++) Coder::set_bits(ret.data(), 127 - 2 * i, levels[i], -2);
		return ret;
	}

} // namespace

TEST(ImageASTCTest, Registered) {
	// The loop needs the ASTC formats to be consecutive enumerators, with 4x4 u8n first and 8x8
	// f16 last.
	for(uint32_t f = FormatASTC44RGBAu8n; f <= FormatASTC88RGBAf16; f++) {
		// the coder registry test may have put a fresh object of the class in its place
		EXPECT_NE(dynamic_cast<ImageCoderASTC*>(ImageCoder::get((Format)f)), nullptr) << getFormatName((Format)f);
	}
	EXPECT_EQ(image_coder_astc.getFlags(), ImageCoder::FlagDecodeEncode);
}

// Checks each range against its row, then its lookup tables for a round trip. The level count of a
// row is 2^bits * 3^trits * 5^quints: 48 levels are 4 bits and a trit, 16 * 3.
TEST(ImageASTCTest, RangeTables) {
	// levels, bits/trits/quints and step of every integer sequence range
	const uint16_t rows[21][5] = {
		{ 2, 1, 0, 0, 255 }, { 3, 0, 1, 0, 127 }, { 4, 2, 0, 0, 85 }, { 5, 0, 0, 1, 63 }, { 6, 1, 1, 0, 51 }, { 8, 3, 0, 0, 36 }, { 10, 1, 0, 1, 28 },
		{ 12, 2, 1, 0, 23 }, { 16, 4, 0, 0, 17 }, { 20, 2, 0, 1, 13 }, { 24, 3, 1, 0, 11 }, { 32, 5, 0, 0, 8 }, { 40, 3, 0, 1, 6 }, { 48, 4, 1, 0, 5 },
		{ 64, 6, 0, 0, 4 }, { 80, 4, 0, 1, 3 }, { 96, 5, 1, 0, 2 }, { 128, 7, 0, 0, 2 }, { 160, 5, 0, 1, 1 }, { 192, 6, 1, 0, 1 }, { 256, 8, 0, 0, 1 },
	};
	for(uint32_t i = 0; i < Coder::RangeModes; i++) {
		const Coder::RangeMode &r = astc_range_modes[i];
		SCOPED_TRACE(i);
		EXPECT_EQ(r.range, rows[i][0]);
		EXPECT_EQ(r.bits, rows[i][1]);
		EXPECT_EQ(r.trits, rows[i][2]);
		EXPECT_EQ(r.quints, rows[i][3]);
		// The step is 255 / (levels - 1) rounded down: 48 levels give 255 / 47, so 5.
		EXPECT_EQ(r.step, rows[i][4]);
		EXPECT_EQ(r.index, i);
		// colour ranges: levels unquantise to distinct values spanning 0..255, and quantise back
		if(i >= 4) {
			// Colour ranges begin at index 4, with 6 levels. The set sorts the values and merges
			// equal ones, so its size shows whether they are distinct and its ends show the span.
			std::set<uint32_t> values;
			for(uint32_t v = 0; v < r.range; v++) {
				values.insert(r.unquantize_color[v]);
				// quantize_color is indexed by the unquantised 8-bit value and has to lead back to
				// the same level.
				EXPECT_EQ(r.quantize_color[r.unquantize_color[v]], v);
			}
			EXPECT_EQ(values.size(), r.range);
			EXPECT_EQ(*values.begin(), 0u);
			EXPECT_EQ(*values.rbegin(), 255u);
		}
		// weight ranges: 0..64, 32 never skipped to 33
		if(i < Coder::IndexModes) {
			std::set<uint32_t> values;
			for(uint32_t v = 0; v < r.range; v++) {
				values.insert(r.unquantize_index[v]);
				EXPECT_EQ(r.quantize_index[r.unquantize_index[v]], v);
				// Unquantising adds 1 to weights above 32 so that the top one reaches 64 instead
				// of 63. That leaves a gap at 33, which no level may land on.
				EXPECT_NE(r.unquantize_index[v], 33);
			}
			EXPECT_EQ(values.size(), r.range);
			EXPECT_EQ(*values.rbegin(), 64u);
		}
	}
	// the standard's unquantisation of the 6-level ranges
	const uint8_t colors6[6] = { 0, 255, 51, 204, 102, 153 }, weights6[6] = { 0, 64, 12, 52, 25, 39 };
	// In the 6-level range the levels are not in rising order: the lowest bit picks the mirrored
	// value. Levels 0 and 1 are 0 and 255, 2 and 3 are 51 and 204, and each pair adds up to 255;
	// the weight pairs add up to 64.
	EXPECT_EQ(Bytes(astc_range_modes[4].unquantize_color, astc_range_modes[4].unquantize_color + 6), Bytes(colors6, colors6 + 6));
	EXPECT_EQ(Bytes(astc_range_modes[4].unquantize_index, astc_range_modes[4].unquantize_index + 6), Bytes(weights6, weights6 + 6));
	// Ranges made of bits alone repeat the bits: level 5 of 16 is 0101, which fills a byte as
	// 01010101.
	EXPECT_EQ(astc_range_modes[8].unquantize_color[5], 0x55);
	EXPECT_EQ(astc_range_modes[11].unquantize_index[31], 64);
	// 16 is 10000 in 5 bits. Repeating its top bit gives 100001, which is 33, and the step over
	// the gap makes it 34.
	EXPECT_EQ(astc_range_modes[11].unquantize_index[16], 34);
}

// The colour range of a block is the largest one whose sequence fits the bits left over. 18 values
// need 18 + 29 = 47 bits at 6 levels, the smallest colour range, so 46 bits give none and 47 give
// index 4.
TEST(ImageASTCTest, ColorRanges) {
	struct Case { uint32_t values, bits; int32_t index; } cases[] = {
		{ 2, 5, -1 }, { 2, 6, 5 }, { 2, 16, 20 }, { 2, 127, 20 },
		{ 4, 22, 12 }, { 6, 44, 18 }, { 8, 63, 19 },
		{ 18, 46, -1 }, { 18, 47, 4 }, { 18, 99, 12 },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(std::to_string(c.values) + " values in " + std::to_string(c.bits) + " bits");
		// Endpoint values come in pairs, so the table has one row per pair: 2 values are row 0 and
		// 18 values row 8. The column is the number of free bits.
		EXPECT_EQ(astc_color_ranges[c.values / 2 - 1][c.bits], c.index);
		const Coder::RangeMode *range = Coder::get_color_range(c.values, c.bits);
		// The function reports "no range" as nullptr where the table holds -1; both have to agree.
		EXPECT_EQ(range ? (int32_t)range->index : -1, c.index);
		if(range) {
			EXPECT_LE(Coder::get_sequence_bits(c.values, range), c.bits);
			// The next larger range must not fit, or the choice was not the largest. Index 20 is
			// the last range and has no successor to look at.
			if(range->index < 20) {
				EXPECT_GT(Coder::get_sequence_bits(c.values, range + 1), c.bits);
			}
		}
	}
	// 20 values and 128 bits lie just past the largest cases above, 18 values and 127 bits, and
	// both get nullptr.
	EXPECT_EQ(Coder::get_color_range(20, 127), nullptr);
	EXPECT_EQ(Coder::get_color_range(2, 128), nullptr);
	// sizes of the standard's sequences: 5 trits in 8 bits, 3 quints in 7
	EXPECT_EQ(Coder::get_sequence_bits(5, &astc_range_modes[1]), 8u);
	EXPECT_EQ(Coder::get_sequence_bits(3, &astc_range_modes[3]), 7u);
	// Seven trits cut the second pack of five short: 7 * 8 / 5 = 11.2 bits, rounded up to 12,
	// beside 3 plain bits per value.
	EXPECT_EQ(Coder::get_sequence_bits(7, &astc_range_modes[10]), 7 * 3 + 12u);
	// Four quints take 4 * 7 / 3 = 9.3 bits, rounded up to 10.
	EXPECT_EQ(Coder::get_sequence_bits(4, &astc_range_modes[12]), 4 * 3 + 10u);
}

// First the decoding tables by themselves, then whole sequences encoded and decoded at several
// places of a block, with a look at the bits around them.
TEST(ImageASTCTest, TritAndQuintTables) {
	// every combination of five trits and of three quints has a packing, and the first packings are the standard's
	std::set<uint32_t> trits(astc_trit_values, astc_trit_values + 256), quints(astc_quint_values, astc_quint_values + 128);
	// Five trits have 3^5 = 243 combinations in 256 codes, and three quints 5^3 = 125 in 128. Some
	// codes therefore repeat a combination, and the sets count each once.
	EXPECT_EQ(trits.size(), 243u);
	EXPECT_EQ(quints.size(), 125u);
	// A table entry holds its five trits in 2 bits each, the first one lowest, so 3 would be an
	// invalid digit.
	for(uint32_t t : trits) for(uint32_t i = 0; i < 5; i++) EXPECT_LT((t >> (2 * i)) & 3, 3u);
	// Quints take 3 bits each in an entry, where 5 to 7 would be invalid.
	for(uint32_t q : quints) for(uint32_t i = 0; i < 3; i++) EXPECT_LT((q >> (3 * i)) & 7, 5u);
	EXPECT_EQ(astc_trit_values[0x00], 0u);
	EXPECT_EQ(astc_trit_values[0x01], 1u);
	EXPECT_EQ(astc_trit_values[0x02], 2u);
	EXPECT_EQ(astc_trit_values[0x1C], 0x280u);	// T[4:2] = 7: t4 = t3 = 2
	EXPECT_EQ(astc_quint_values[0x06], 0x24u);	// Q[2:1] = 3, Q[6:5] = 0: q1 = q0 = 4
	EXPECT_EQ(astc_quint_values[0x05], 0x20u);	// C[2:0] = 5: q1 = 4, q0 = 0

	// sequences of every range go out and come back at any offset, both directions
	std::mt19937 random(7);
	// The generator has a fixed seed, so a failure comes back with the same values on the next
	// run.
	for(uint32_t r = 0; r < Coder::RangeModes; r++) {
		const Coder::RangeMode *range = &astc_range_modes[r];
		// None of these sizes is a multiple of five or three, so the last pack of trits or quints
		// is cut short each time: 7 is 5 + 2 trits, or 3 + 3 + 1 quints.
		for(uint32_t size : { 1u, 4u, 7u, 11u }) {
			uint32_t bits = Coder::get_sequence_bits(size, range);
			// Up to 100 bits a sequence fits at all four offsets below; the highest of the inner
			// ones, 13 + bits, is then at most 113.
			if(bits > 100) continue;
			uint8_t values[16], again[16] = {};
			for(uint32_t i = 0; i < size; i++) values[i] = (uint8_t)(random() % range->range);
			// at the block's ends and off the byte boundaries inside it
			for(uint32_t n = 0; n < 4; n++) {
				bool reverse = (n & 1) != 0;
				// Forward sequences start at the offset and reverse ones end there as their
				// highest bit. So n = 0 finishes at bit 127, n = 1 starts down from 127, n = 2
				// starts at bit 3, and n = 3 runs down from 13 + bits to bit 14.
				uint32_t offset = (n == 0) ? 128 - bits : (n == 1) ? 127 : (n == 2) ? 3 : 13 + bits;
				uint8_t block[16] = {};
				Coder::encode_sequence(block, values, offset, size, range, reverse);
				Coder::decode_sequence(again, block, offset, size, range, reverse);
				EXPECT_EQ(Bytes(again, again + size), Bytes(values, values + size)) << r << " " << size << " " << reverse << " at " << offset;
				// nothing outside the sequence's bits
				for(uint32_t b = 0; b < 128; b++) {
					// A reverse sequence covers the bits above offset - bits up to offset itself.
					// The test is written as a sum because the unsigned difference could wrap.
					bool inside = (reverse) ? (b <= offset && b + bits > offset) : (b >= offset && b < offset + bits);
					if(!inside) {
						EXPECT_EQ((block[b >> 3] >> (b & 7)) & 1, 0) << r << " " << size << " at " << offset << " bit " << b;
					}
				}
			}
		}
	}
}

// get_bits() and set_bits() are what the other tests build and inspect blocks with, so a fault in
// them would show up all over this suite.
TEST(ImageASTCTest, BitFields) {
	uint8_t block[16] = {};
	Coder::set_bits(block, 5, 0x2D, 7);
	EXPECT_EQ(Coder::get_bits(block, 5, 7), 0x2Du);
	// A field across a byte boundary: 0x2D << 5 is 0x5A0, so byte 0 takes 0xA0 and byte 1 takes 5,
	// which is 0x2D >> 3.
	EXPECT_EQ(block[0], (uint8_t)(0x2D << 5));
	EXPECT_EQ(block[1], 0x2D >> 3);
	Coder::set_bits(block, 127, 0x5, -3);
	// A negative count runs down from the offset: three bits at 127 use bits 127 to 125, and 101
	// sets the first and the last of them, 0x80 + 0x20.
	EXPECT_EQ(block[15], 0xA0);
	EXPECT_EQ(Coder::get_bits(block, 127, -3), 0x5u);
	// fields past the block are ignored
	Coder::set_bits(block, 125, 0xFF, 8);
	Coder::set_bits(block, 128, 0xFF, 8);
	// The field at 125 would need bits up to 132. It is dropped as a whole and not clipped, or bit
	// 126 would be set now.
	EXPECT_EQ(block[15], 0xA0);
	// Reading follows the same rule: the result is 0 although bits 125 and 127 are set.
	EXPECT_EQ(Coder::get_bits(block, 125, 8), 0u);
	EXPECT_EQ(Coder::get_bits(block, 128, 1), 0u);
}

// Finds the table row for each mode as a decoder does, then works out the weight grid from that
// row. By the standard's first layout, 0x042 has 2 in its height field and 0 in its width field,
// which gives a grid of 4 + 0 by 2 + 2.
TEST(ImageASTCTest, BlockModes) {
	// the layouts of the standard's block mode table
	struct Case { uint32_t mode; int32_t row; uint32_t width, height; } cases[] = {
		{ 0x042, 0, 4, 4 }, { 0x1E6, 1, 11, 5 }, { 0x0EA, 2, 5, 9 }, { 0x0EE, 3, 5, 7 }, { 0x1EE, 4, 3, 5 },
		{ 0x074, 5, 12, 5 }, { 0x0F4, 6, 5, 12 }, { 0x194, 7, 6, 10 }, { 0x1B4, 8, 10, 6 }, { 0x774, 9, 9, 9 },
	};
	for(const Case &c : cases) {
		int32_t row = -1;
		for(uint32_t i = 0; i < Coder::BlockModes && row < 0; i++) {
			const Coder::BlockMode &m = astc_block_modes[i];
			// Collects the three bits of the weight range, lowest first, from the positions this
			// row names.
			uint32_t r = ((c.mode >> m.index_bits[0]) & 1) | (((c.mode >> m.index_bits[1]) & 1) << 1) | (((c.mode >> m.index_bits[2]) & 1) << 2);
			// Matching the masked bits is not enough: range values 0 and 1 are no weight range,
			// and such modes belong to other layouts or are reserved.
			if((c.mode & m.mask) == m.value && r >= 2) row = (int32_t)i;
		}
		// Has to be an ASSERT, since a row of -1 would index in front of the table below.
		ASSERT_EQ(row, c.row) << std::hex << c.mode;
		const Coder::BlockMode &m = astc_block_modes[row];
		// Position 0 in the table means that the layout has no such bit, so it counts as 0 and bit
		// 0 of the mode is not read.
		auto bit = [&](uint32_t p) { return p ? (c.mode >> p) & 1 : 0u; };
		// Width and height are each an offset plus a field of up to two bits, which need not be
		// next to each other in the mode.
		EXPECT_EQ(m.width_offset + bit(m.width_bits[0]) + 2 * bit(m.width_bits[1]), c.width) << std::hex << c.mode;
		EXPECT_EQ(m.height_offset + bit(m.height_bits[0]) + 2 * bit(m.height_bits[1]), c.height) << std::hex << c.mode;
	}
}

// Checks the seed lists the encoder tries for each block size. The order of a list matters as well
// as its content, hence the fixed prefixes for the smallest and the largest size.
TEST(ImageASTCTest, Patterns) {
	// the tuned prefixes lead, every list holds distinct seeds that leave no partition empty
	const uint32_t sizes[8][2] = { { 4, 4 }, { 5, 4 }, { 5, 5 }, { 6, 5 }, { 6, 6 }, { 8, 5 }, { 8, 6 }, { 8, 8 } };
	const uint32_t prefix44[3][12] = { { 39, 17, 16, 78, 28, 20, 53, 2, 10, 210, 43, 24 }, { 74, 156, 183, 0 }, { 2, 9, 73, 16 } };
	const uint32_t prefix88[3][4] = { { 28, 182, 120, 333 }, { 15, 74, 156, 23 }, { 2, 1021, 9, 20 } };
	for(uint32_t i = 0; i < 8; i++) {
		// The entry at i must be the size at i: the prefix checks below pick 4x4 and 8x8 by
		// position alone.
		const Coder::Pattern &p = astc_patterns[i];
		EXPECT_EQ(p.width, sizes[i][0]);
		EXPECT_EQ(p.height, sizes[i][1]);
		const uint32_t *lists[3] = { p.seed2, p.seed3, p.seed4 };
		const uint32_t counts[3] = { 256, 64, 64 };
		for(uint32_t l = 0; l < 3; l++) {
			SCOPED_TRACE(std::to_string(p.width) + "x" + std::to_string(p.height) + " " + std::to_string(l + 2) + " partitions");
			std::set<uint32_t> seeds(lists[l], lists[l] + counts[l]);
			EXPECT_EQ(seeds.size(), counts[l]);
			// A partition seed has 10 bits in a block, so it must stay below 1024.
			EXPECT_LT(*seeds.rbegin(), 1024u);
			for(uint32_t s = 0; s < counts[l]; s++) {
				std::set<uint32_t> used;
				// The last argument marks small blocks, those under 32 texels, for which the
				// standard scales the coordinates. 6x5 with 30 texels is still small, 6x6 with 36
				// is not.
				for(uint32_t y = 0; y < p.height; y++) for(uint32_t x = 0; x < p.width; x++) used.insert(Coder::get_partition(lists[l][s], x, y, l + 2, p.width * p.height < 32));
				// A seed that leaves a partition without texels would spend endpoint bits on
				// nothing, so every partition has to turn up.
				EXPECT_EQ(used.size(), l + 2) << lists[l][s];
			}
		}
		// The condition on i sits in the loop header, so the loop only runs for the 4x4 entry; the
		// next one only runs for 8x8.
		for(uint32_t l = 0; l < 3 && i == 0; l++) {
			// Only the two-partition row of prefix44 names 12 seeds. The others name 4, and the
			// zeros the compiler fills in behind them must not be compared.
			for(uint32_t s = 0; s < ((l == 0) ? 12u : 4u); s++) EXPECT_EQ(lists[l][s], prefix44[l][s]);
		}
		for(uint32_t l = 0; l < 3 && i == 7; l++) {
			for(uint32_t s = 0; s < 4; s++) EXPECT_EQ(lists[l][s], prefix88[l][s]);
		}
	}
}

// Some of the sums behind the cases: 0x041 has 16 weights of 1 bit, under the minimum of 24. 0x11C
// has a 6x6 grid of 3-bit weights, 108 bits and over 96. 0x5E1 has a 7x5 grid on two planes, 70
// weights and over 64.
TEST(ImageASTCTest, ErrorBlocks) {
	// layouts and configurations the standard makes error blocks: all magenta, bytes and half floats
	struct Case { const char *name; Bytes block; uint32_t width, height; } cases[] = {
		{ "all-zero block", Bytes(16, 0), 4, 4 },
		{ "reserved mode", make_block({ { 0, 0x1C3, 11 } }), 4, 4 },
		{ "weight bits below 24", make_block({ { 0, 0x041, 11 }, { 17, 0xFFFF, 16 } }), 4, 4 },
		{ "weight bits above 96", make_block({ { 0, 0x11C, 11 } }), 6, 6 },
		{ "more than 64 weights", make_block({ { 0, 0x5E1, 11 } }), 8, 8 },
		{ "dual plane with 4 partitions", make_block({ { 0, 0x442, 11 }, { 11, 3, 2 } }), 4, 4 },
		{ "6x6 grid in a 4x4 block", make_block({ { 0, 0x104, 11 } }), 4, 4 },
		{ "HDR mode in LDR", make_block({ { 0, 0x042, 11 }, { 13, Coder::ModeRGB16Direct, 4 } }), 4, 4 },
		{ "18 values do not fit", make_block({ { 0, 0x042 | 0x200, 11 }, { 11, 3, 2 }, { 25, Coder::ModeRGBA8Direct, 4 } }), 4, 4 },
	};
	// Each block has to fail in both output kinds, and over the whole block, not just in the
	// texels that a bad field touches.
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_TRUE(all_magenta(decode_block(c.block, c.width, c.height, false), false));
		// An HDR endpoint mode is an error only for LDR output, so this one case is left out of
		// the HDR check.
		if(std::string(c.name) != "HDR mode in LDR") {
			EXPECT_TRUE(all_magenta(decode_block(c.block, c.width, c.height, true), true));
		}
	}
	// the same 6x6 grid fits a 6x6 block
	EXPECT_FALSE(all_magenta(decode_block(make_block({ { 0, 0x104, 11 } }), 6, 6, false), false));
}

// A void extent holds one colour for the whole block: a 12-bit header, four extent coordinates,
// then 16 bits each for red, green, blue and alpha from bit 64 on. Bit 9 of the header tells half
// floats (0xFFC) from unorm values (0xDFC); coordinates of all ones mean no extent.
TEST(ImageASTCTest, VoidExtents) {
	Bytes ldr = make_block({ { 0, 0xDFC, 12 }, { 12, 0xFFFFF, 20 }, { 32, 0xFFFFFFFF, 32 }, { 64, 0xFFFF, 16 }, { 80, 0x8000, 16 }, { 96, 0x0000, 16 }, { 112, 0x1234, 16 } });
	Bytes bytes = decode_block(ldr, 5, 4, false);
	// LDR output keeps the high byte of each 16-bit value, so 0x1234 becomes 0x12 and 0x8000
	// becomes 0x80.
	for(size_t i = 0; i < bytes.size(); i += 4) ASSERT_EQ(Bytes(bytes.begin() + i, bytes.begin() + i + 4), (Bytes{ 0xFF, 0x80, 0x00, 0x12 }));
	Bytes halfs = decode_block(ldr, 5, 4, true);
	// unorm 16-bit values as c / 65535: 0xFFFF is exactly 1.0
	EXPECT_EQ(half_at(halfs, 0), 0x3C00);
	EXPECT_EQ(half_at(halfs, 1), float16_t(32768.0f / 65535.0f).bits);
	EXPECT_EQ(half_at(halfs, 2), 0);
	// HDR: half floats as they are, an error block as bytes
	Bytes hdr = make_block({ { 0, 0xFFC, 12 }, { 12, 0xFFFFF, 20 }, { 32, 0xFFFFFFFF, 32 }, { 64, 0x4200, 16 }, { 80, 0x3C00, 16 }, { 96, 0x7BFF, 16 }, { 112, 0x3C00, 16 } });
	halfs = decode_block(hdr, 8, 8, true);
	// Steps by four half floats, one pixel; red and blue are compared with the bits that went into
	// the block.
	for(size_t i = 0; i < halfs.size() / 2; i += 4) {
		ASSERT_EQ(half_at(halfs, i), 0x4200);
		ASSERT_EQ(half_at(halfs, i + 2), 0x7BFF);
	}
	// Half-float colours can't be given as LDR bytes, so the same block is an error block there.
	EXPECT_TRUE(all_magenta(decode_block(hdr, 8, 8, false), false));
}

// Decodes one hand-made block to bytes and half floats, then uses these two results as the
// reference for single-component and clipped output.
TEST(ImageASTCTest, WeightsAndOutput) {
	const uint32_t levels[16] = { 0, 1, 2, 3, 3, 2, 1, 0, 0, 0, 3, 3, 1, 1, 2, 2 };
	Bytes block = luminance_block(levels);
	// 4 levels unquantise to 0, 21, 43, 64; bytes are c >> 8 of c = (e0 (64 - w) + e1 w + 32) >> 6
	const uint32_t weights[4] = { 0, 21, 43, 64 };
	Bytes pixels = decode_block(block, 4, 4, false);
	Bytes halfs = decode_block(block, 4, 4, true);
	for(uint32_t i = 0; i < 16; i++) {
		// The lower endpoint is 0, so its term drops out, and 255 widens to 0xFFFF. Level 1 with
		// weight 21 gives (65535 * 21 + 32) >> 6 = 21504, which is 0x5400, so the byte is 0x54.
		uint32_t c = (0xFFFF * weights[levels[i]] + 32) >> 6;
		EXPECT_EQ(Bytes(pixels.begin() + 4 * i, pixels.begin() + 4 * i + 4), (Bytes{ (uint8_t)(c >> 8), (uint8_t)(c >> 8), (uint8_t)(c >> 8), 255 })) << i;
		EXPECT_EQ(half_at(halfs, 4 * i), float16_t((float)c / 65535.0f).bits) << i;
		// Luminance endpoints carry no alpha, which has to come out as 1.0.
		EXPECT_EQ(half_at(halfs, 4 * i + 3), 0x3C00) << i;
	}
	// Texel 3 has weight 64, where c is 0xFFFF, and dividing by 65535 makes it exactly 1.0.
	EXPECT_EQ(half_at(halfs, 4 * 3), 0x3C00);

	// one component: only red, one value per pixel, nothing after the region's row
	for(bool hdr : { false, true }) {
		uint32_t size = hdr ? 2 : 1;
		const Bytes &full = hdr ? halfs : pixels;
		// The rows are 8 values wide for a block of 4, so the right half of each must keep the
		// fill and shows any write past the region.
		Bytes red(4 * 8 * size, 0xAA);
		Coder::decode_color(red.data(), 4, 4, 8 * size, 1, 4, 4, hdr, block.data());
		for(uint32_t y = 0; y < 4; y++) {
			for(uint32_t x = 0; x < 4; x++) {
				// The full output has four components per pixel, so its red values lie 4 * size
				// bytes apart, against size bytes in the red-only one.
				EXPECT_EQ(Bytes(red.begin() + (8 * y + x) * size, red.begin() + (8 * y + x + 1) * size), Bytes(full.begin() + (4 * y + x) * 4 * size, full.begin() + ((4 * y + x) * 4 + 1) * size));
			}
			EXPECT_EQ(Bytes(red.begin() + (8 * y + 4) * size, red.begin() + (8 * y + 8) * size), Bytes(4 * size, 0xAA));
		}
	}

	// a clipped region writes only its texels
	Bytes clipped(4 * 4 * 4, 0xAA);
	// A region of 2x3 texels out of a 4x4 block, as at the right and bottom edges of an image
	// whose size is no multiple of the block.
	Coder::decode_color(clipped.data(), 2, 3, 16, 4, 4, 4, false, block.data());
	for(uint32_t y = 0; y < 4; y++) for(uint32_t x = 0; x < 4; x++) {
		Bytes texel(clipped.begin() + 16 * y + 4 * x, clipped.begin() + 16 * y + 4 * x + 4);
		// Inside the region the texels equal those of the full decode; outside, the 0xAA fill is
		// untouched.
		if(x < 2 && y < 3) EXPECT_EQ(texel, Bytes(pixels.begin() + 16 * y + 4 * x, pixels.begin() + 16 * y + 4 * x + 4));
		else EXPECT_EQ(texel, Bytes(4, 0xAA));
	}
}

// When the weight grid is smaller than the block, each texel's weight is interpolated from the
// grid. The test looks at the shape of the result, rising along x and constant along y, and not at
// exact values in between.
TEST(ImageASTCTest, Infill) {
	// a 2x2 dual-plane grid of 8-level weights in an 8x8 block: plane 0 runs 0 to 64 left to right,
	// so red and green rise across each row from endpoint 0 to endpoint 1, evenly in both rows
	Bytes block = make_block({ { 0, 0x51F, 11 }, { 13, Coder::ModeRGB8Direct, 4 }, { 17, 0, 8 }, { 25, 255, 8 }, { 33, 0, 8 }, { 41, 255, 8 }, { 49, 0, 8 }, { 57, 255, 8 }, { 126 - 24, 2, 2 } });
	const uint32_t levels[8] = { 0, 7, 7, 7, 0, 7, 7, 7 };	// plane 0, plane 1 interleaved; blue on plane 1 (all 64)
	// Eight 3-bit weights fill bits 127 down to 104. The 2-bit plane selector follows directly
	// below at 102, which is the 126 - 24 in the block above; its value 2 puts blue on the second
	// plane.
	for(uint32_t i = 0; i < 8; i++) Coder::set_bits(block.data(), 127 - 3 * i, levels[i], -3);
	Bytes pixels = decode_block(block, 8, 8, false);
	ASSERT_FALSE(all_magenta(pixels, false));
	for(uint32_t y = 0; y < 8; y++) {
		// A row is 8 * 4 = 32 bytes, so byte 28 is red of its last pixel. The outermost texels
		// must hit the endpoints exactly.
		EXPECT_EQ(pixels[32 * y], 0) << y;
		EXPECT_EQ(pixels[32 * y + 28], 255) << y;
		for(uint32_t x = 1; x < 8; x++) {
			EXPECT_GT(pixels[32 * y + 4 * x], pixels[32 * y + 4 * (x - 1)]) << x << " " << y;
			EXPECT_EQ(pixels[32 * y + 4 * x], pixels[4 * x]) << x << " " << y;
			EXPECT_EQ(pixels[32 * y + 4 * x + 1], pixels[32 * y + 4 * x]) << x << " " << y;
			// Both ends of plane 1 have the top weight, so blue stays at its upper endpoint. A
			// mix-up of the planes would make it rise like red.
			EXPECT_EQ(pixels[32 * y + 4 * x + 2], 255) << x << " " << y;
		}
	}
}

// With no format requested the default is RGBAf16 for the u8n blocks and RGBAu8ns for the u8ns
// ones. A request the blocks can't be decoded to falls back to that default with a warning, and
// the image is still decoded.
TEST(ImageASTCTest, DecodeTargets) {
	struct Case { Format format, requested, target; const char *warning; } cases[] = {
		{ FormatASTC44RGBAu8n, FormatUnknown, FormatRGBAf16, "" },
		{ FormatASTC44RGBAu8n, FormatRGBAu8n, FormatRGBAu8n, "" },
		{ FormatASTC55RGBAf16, FormatRu8n, FormatRu8n, "" },
		{ FormatASTC88RGBAf16, FormatRGf16, FormatRGf16, "" },
		{ FormatASTC66RGBAu8n, FormatRGBAf32, FormatRGBAf16, "ImageCoderASTC::decode(): decode to RGBAf16 instead of RGBAf32\n" },
		{ FormatASTC86RGBAu8ns, FormatUnknown, FormatRGBAu8ns, "" },
		{ FormatASTC86RGBAu8ns, FormatRGBu8ns, FormatRGBu8ns, "" },
		{ FormatASTC44RGBAu8ns, FormatRGBAu8n, FormatRGBAu8ns, "ImageCoderASTC::decode(): decode to RGBAu8ns instead of RGBAu8n\n" },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(std::string(getFormatName(c.format)) + " to " + getFormatName(c.requested));
		Image blocks;
		// 13x7 is no multiple of any block size here, so the result must have the image's size and
		// not the one rounded up to blocks. The blocks are left as created, all zero.
		ASSERT_TRUE(blocks.create2D(c.format, 13, 7));
		LogLines log(Log::Warning);
		Image pixels = image_coder_astc.decode(c.requested, blocks, Image::FlagNone, nullptr);
		EXPECT_EQ(pixels.getFormat(), c.target);
		EXPECT_EQ(pixels.getWidth(), 13u);
		EXPECT_EQ(pixels.getHeight(), 7u);
		EXPECT_EQ(log.text(), c.warning);
		// zero blocks are error blocks: magenta in every component written
		if(getFormatComponents(c.target) == 4) {
			// Brings the half-float targets to bytes as well, so one comparison serves every
			// four-component target.
			Image rgba = pixels.toFormat(FormatRGBAu8n);
			for(size_t i = 0; i < rgba.getDataSize(); i += 4) ASSERT_EQ(Bytes(rgba.getData() + i, rgba.getData() + i + 4), (Bytes{ 255, 0, 255, 255 })) << i;
		}
	}
	// An image that is not ASTC is refused by decode(), and encode() refuses compressed and 32-bit
	// float sources. These are failures and not fallbacks: the result is an image that is not
	// loaded.
	Image bc7;
	ASSERT_TRUE(bc7.create2D(FormatBC7RGBAu8n, 4, 4));
	Image rgba;
	ASSERT_TRUE(rgba.create2D(FormatRGBAf32, 4, 4));
	LogLines log;
	EXPECT_FALSE(image_coder_astc.decode(FormatUnknown, bc7, Image::FlagNone, nullptr).isLoaded());
	EXPECT_FALSE(image_coder_astc.encode(FormatASTC44RGBAu8n, rgba, Image::FlagNone, nullptr).isLoaded());
	EXPECT_FALSE(image_coder_astc.encode(FormatUnknown, bc7, Image::FlagNone, nullptr).isLoaded());
	// The whole log is compared, so each failed call must write exactly one line, in the order of
	// the calls.
	EXPECT_EQ(log.text(),
		"ImageCoderASTC::decode(): can't decode 2D BC7RGBAu8n 4x4\n"
		"ImageCoderASTC::encode(): can't encode 2D RGBAf32 4x4 to ASTC44RGBAu8n\n"
		"ImageCoderASTC::encode(): can't encode 2D BC7RGBAu8n 4x4 to Unknown\n");
}

// An unallocated image is treated as a mistake of the caller: the check ends the process, where a
// wrong format only returns an empty image. The message is a regular expression, hence the escaped
// parentheses.
TEST(ImageASTCTest, UnallocatedDeath) {
	Image empty;
	EXPECT_CHECK_DEATH(image_coder_astc.encode(FormatASTC44RGBAu8n, empty, Image::FlagNone, nullptr), "ImageCoderASTC::encode\\(\\): image is not allocated");
	EXPECT_CHECK_DEATH(image_coder_astc.decode(FormatUnknown, empty, Image::FlagNone, nullptr), "ImageCoderASTC::decode\\(\\): image is not allocated");
}

TEST(ImageASTCTest, DecodeLayouts) {
	// every slice, face, layer and level: one distinct void-extent colour per block, read back per texel
	struct Case { Image::Type type; Format format; uint32_t width, height, depth, layers; Image::Flags flags; } cases[] = {
		{ Image::Type3D, FormatASTC54RGBAu8n, 11, 6, 3, 1, Image::FlagNone },
		{ Image::TypeCube, FormatASTC66RGBAu8n, 13, 13, 1, 1, Image::FlagMipmaps },
		{ Image::Type2D, FormatASTC85RGBAu8n, 17, 9, 1, 2, Image::FlagMipmaps },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(getFormatName(c.format));
		Image blocks;
		ASSERT_TRUE(blocks.create(c.type, c.format, Size(c.width, c.height, c.depth), c.layers, c.flags));
		for(size_t i = 0; i < blocks.getDataSize(); i += 16) {
			// The number of the block goes into the high byte of red and its overflow past 255
			// into green, as decoding to bytes keeps only the high bytes. Block 17 is stored as
			// 0x1100 and reads back as red 17.
			Bytes b = make_block({ { 0, 0xDFC, 12 }, { 12, 0xFFFFF, 20 }, { 32, 0xFFFFFFFF, 32 }, { 64, (uint32_t)(i / 16) << 8, 16 }, { 80, (uint32_t)(i / 16 / 256) << 8, 16 }, { 112, 0xFF00, 16 } });
			memcpy(blocks.getData() + i, b.data(), 16);
		}
		Image pixels = image_coder_astc.decode(FormatRGBAu8n, blocks, Image::FlagNone, nullptr);
		// The loops below take faces, levels and sizes from the decoded image and use them on the
		// blocks, so a mismatch has to stop the test here.
		ASSERT_EQ(pixels.getType(), c.type);
		ASSERT_EQ(pixels.getMipmaps(), blocks.getMipmaps());
		ASSERT_EQ(pixels.getLayers(), blocks.getLayers());
		uint32_t bw = getFormatBlockWidth(c.format), bh = getFormatBlockHeight(c.format);
		for(uint32_t l = 0; l < c.layers; l++) for(uint32_t f = 0; f < pixels.getFaces(); f++) for(uint32_t m = 0; m < pixels.getMipmaps(); m++) {
			// The slice is given as pairs of a start and a count: one face, one layer and one
			// level.
			Slice slice(f, 1, l, 1, m, 1);
			const uint8_t *p = pixels.getData(slice), *b = blocks.getData(slice);
			uint32_t w = pixels.getWidth(m), h = pixels.getHeight(m);
			// Partial blocks count as whole ones: 13 texels in blocks of 6 are (13 + 5) / 6 = 3
			// columns.
			uint32_t columns = (w + bw - 1) / bw, rows = (h + bh - 1) / bh;
			for(uint32_t z = 0; z < pixels.getDepth(m); z++) for(uint32_t y = 0; y < h; y++) for(uint32_t x = 0; x < w; x++) {
				// The blocks of a level run along x, then y, then z. In the 11x6x3 image with 5x4
				// blocks there are 3 columns and 2 rows, so texel (10, 5, 2) lies in block (2 * 2
				// + 1) * 3 + 2 = 17, the last.
				const uint8_t *block = b + 16 * ((size_t)(z * rows + y / bh) * columns + x / bw);
				const uint8_t *texel = p + pixels.getStride(m) * ((size_t)z * h + y) + 4 * x;
				// Red starts at bit 64, byte 8, with its low byte first; its high byte is 9, and
				// that of green is 11.
				ASSERT_EQ(texel[0], block[9]) << l << " " << f << " " << m << " " << x << " " << y << " " << z;
				ASSERT_EQ(texel[1], block[11]);
				ASSERT_EQ(texel[3], 0xFF);
			}
		}
	}
}

namespace {

	// Makes a repeatable test image, a smooth ramp with a little noise. The noise state moves on
	// once per value, so the content depends on the seed, the size and the number of components.
	// The hashes in PinnedBlocks rest on this function, and a change here changes them all.
	Image make_pixels(Format format, uint32_t width, uint32_t height, uint32_t seed) {
		Image ret;
		EXPECT_TRUE(ret.create2D(format, width, height));
		uint32_t components = getFormatComponents(format);
		uint32_t state = seed * 2654435761u + 1;
		for(uint32_t y = 0; y < height; y++) {
			for(uint32_t x = 0; x < width; x++) {
				for(uint32_t c = 0; c < components; c++) {
					state = state * 1664525u + 1013904223u;
					// Odd components rise along x and even ones along y, so the channels of a
					// pixel don't follow one line. The max() keeps images one pixel wide or high
					// from dividing by zero.
					uint32_t smooth = (c & 1) ? x * 255 / Pelk::max(width - 1, 1u) : y * 255 / Pelk::max(height - 1, 1u);
					// Fifteen parts ramp and one part noise. The largest sum is (255 * 15 + 255) /
					// 16 = 255, so the value still fits a byte.
					uint32_t v = (smooth * 15 + (state >> 24)) / 16;
					size_t i = ((size_t)y * width + x) * components + c;
					// Half-float sources hold v / 64, from 0 to just under 4, so they go well
					// above 1.0.
					if(isf16Format(format)) reinterpret_cast<uint16_t*>(ret.getData())[i] = float16_t((float)v / 64.0f).bits;
					else ret.getData()[i] = (uint8_t)v;
				}
			}
		}
		return ret;
	}

	// mean squared error per value of two RGBAu8n images
	double mse(const Image &a, const Image &b) {
		// Both images must have the same format and size, as only the data size of the first is
		// looked at. Unused channels would count too, so callers decode to the format of their
		// source.
		double ret = 0.0;
		for(size_t i = 0; i < a.getDataSize(); i++) {
			double d = (double)a.getData()[i] - (double)b.getData()[i];
			ret += d * d;
		}
		return ret / (double)a.getDataSize();
	}

	// Decodes as HDR on purpose: with LDR output a valid block with HDR endpoints would count as
	// an error. A block that is truly plain magenta would be reported as well, so the sources must
	// not contain one.
	bool any_magenta_block(const Image &blocks) {
		uint32_t bw = getFormatBlockWidth(blocks.getFormat()), bh = getFormatBlockHeight(blocks.getFormat());
		for(size_t i = 0; i < blocks.getDataSize(); i += 16) {
			Bytes block(blocks.getData() + i, blocks.getData() + i + 16);
			if(all_magenta(decode_block(block, bw, bh, true), true)) return true;
		}
		return false;
	}

	// the tests' pool of 4 workers
	struct Pool {
		Async async;
		// A constructor can't use ASSERT_TRUE, which returns from the function when it fails, so
		// this is an EXPECT.
		Pool() { EXPECT_TRUE(async.init(4, 1024 * 1024)); }
	};

} // namespace

// The u8ns sources only go to u8ns blocks, and the other sources to u8n or f16 ones. On a
// mismatch, or a format that is not ASTC, the encoder drops the requested block size too and takes
// 4x4 in the kind of the source, with a warning.
TEST(ImageASTCTest, EncodeTargets) {
	Pool pool;
	struct Case { Format src, requested, target; const char *warning; } cases[] = {
		{ FormatRGBAu8n, FormatUnknown, FormatASTC44RGBAu8n, "" },
		{ FormatRu8n, FormatASTC88RGBAu8n, FormatASTC88RGBAu8n, "" },
		{ FormatRGBu8n, FormatASTC65RGBAf16, FormatASTC65RGBAf16, "" },
		{ FormatRGBAf16, FormatASTC55RGBAu8n, FormatASTC55RGBAu8n, "" },
		{ FormatRGBAu8ns, FormatASTC86RGBAu8ns, FormatASTC86RGBAu8ns, "" },
		{ FormatRGBAu8n, FormatASTC66RGBAu8ns, FormatASTC44RGBAu8n, "ImageCoderASTC::encode(): encode to ASTC44RGBAu8n instead of ASTC66RGBAu8ns\n" },
		{ FormatRGBu8ns, FormatASTC54RGBAu8n, FormatASTC44RGBAu8ns, "ImageCoderASTC::encode(): encode to ASTC44RGBAu8ns instead of ASTC54RGBAu8n\n" },
		{ FormatRGf16, FormatBC7RGBAu8n, FormatASTC44RGBAf16, "ImageCoderASTC::encode(): encode to ASTC44RGBAf16 instead of BC7RGBAu8n\n" },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(std::string(getFormatName(c.src)) + " to " + getFormatName(c.requested));
		// 9x6 leaves partial blocks at the edges for every block size in the list.
		Image pixels = make_pixels(c.src, 9, 6, 1);
		LogLines log(Log::Warning);
		Image blocks = image_coder_astc.encode(c.requested, pixels, Image::FlagFast, &pool.async);
		EXPECT_EQ(blocks.getFormat(), c.target);
		EXPECT_EQ(log.text(), c.warning);
		EXPECT_FALSE(any_magenta_block(blocks));
	}
}

TEST(ImageASTCTest, ConstantBlocks) {
	Pool pool;
	// one colour: a void extent with no extent, 16-bit unorm or half-float values
	Image ldr;
	ASSERT_TRUE(ldr.create2D(FormatRGBAu8n, 4, 4));
	const uint8_t color[4] = { 10, 200, 30, 40 };
	for(size_t i = 0; i < ldr.getDataSize(); i += 4) memcpy(ldr.getData() + i, color, 4);
	Image blocks = image_coder_astc.encode(FormatUnknown, ldr, Image::FlagNone, &pool.async);
	ASSERT_EQ(blocks.getDataSize(), 16u);
	// The LDR header with bit 9 clear, followed by coordinates of all ones.
	EXPECT_EQ(Coder::get_bits(blocks.getData(), 0, 12), 0xDFCu);
	EXPECT_EQ(Coder::get_bits(blocks.getData(), 12, 20), 0xFFFFFu);
	// A byte widens to 16 bits by 257, which repeats it: 10 becomes 0x0A0A. Its high byte is again
	// 10, so decoding to bytes gives the colour back exactly.
	EXPECT_EQ(Coder::get_bits(blocks.getData(), 64, 16), 10u * 257);
	EXPECT_EQ(Coder::get_bits(blocks.getData(), 80, 16), 200u * 257);
	EXPECT_EQ(Coder::get_bits(blocks.getData(), 112, 16), 40u * 257);
	Image hdr;
	ASSERT_TRUE(hdr.create2D(FormatRf16, 6, 5));
	for(size_t i = 0; i < 30; i++) reinterpret_cast<uint16_t*>(hdr.getData())[i] = 0x3C00;
	blocks = image_coder_astc.encode(FormatASTC65RGBAf16, hdr, Image::FlagNone, &pool.async);
	ASSERT_EQ(blocks.getDataSize(), 16u);
	EXPECT_EQ(Coder::get_bits(blocks.getData(), 0, 12), 0xFFCu);
	// The source has red only, yet all four channels of the block must hold a value, here 1.0.
	for(uint32_t c = 0; c < 4; c++) EXPECT_EQ(Coder::get_bits(blocks.getData(), 64 + 16 * c, 16), 0x3C00u) << c;
}

TEST(ImageASTCTest, OpaqueBlocksAsRGB) {
	Pool pool;
	// alpha 255 everywhere: RGB endpoint modes, opaque output
	Image pixels = make_pixels(FormatRGBAu8n, 16, 16, 3);
	for(size_t i = 3; i < pixels.getDataSize(); i += 4) pixels.getData()[i] = 255;
	Image blocks = image_coder_astc.encode(FormatASTC44RGBAu8n, pixels, Image::FlagNone, &pool.async);
	for(size_t i = 0; i < blocks.getDataSize(); i += 16) {
		const uint8_t *b = blocks.getData() + i;
		// Only blocks with one partition have their endpoint mode at bits 13 to 16. The test on
		// bits 11 and 12 also passes over void extents, where both are set.
		if(Coder::get_bits(b, 11, 2) == 0) {
			uint32_t mode = Coder::get_bits(b, 13, 4);
			// These are the LDR modes without alpha. Any other would spend bits on an alpha that
			// is 255 everywhere.
			EXPECT_TRUE(mode == Coder::ModeRGB8Direct || mode == Coder::ModeRGB8Offset || mode == Coder::ModeRGB8Scale || mode == Coder::ModeL8Direct || mode == Coder::ModeL8Offset) << mode;
		}
	}
	Image decoded = image_coder_astc.decode(FormatRGBAu8n, blocks, Image::FlagNone, nullptr);
	// Without alpha endpoints the decoder supplies 255, so alpha has to be exact here although the
	// colours are lossy.
	for(size_t i = 3; i < decoded.getDataSize(); i += 4) ASSERT_EQ(decoded.getData()[i], 255) << i;
	EXPECT_LT(mse(decoded, pixels), 40.0);
}

TEST(ImageASTCTest, EdgeBlocks) {
	Pool pool;
	// a 5x5 image as 4x4 blocks: 2x2 blocks, the right and bottom ones from 1-pixel regions
	Image pixels;
	ASSERT_TRUE(pixels.create2D(FormatRGBAu8n, 5, 5));
	for(uint32_t i = 0; i < 25; i++) {
		uint8_t v = (uint8_t)((i % 5) * 40 + (i / 5) * 9);
		const uint8_t color[4] = { v, (uint8_t)(v / 2), (uint8_t)(255 - v), 255 };
		memcpy(pixels.getData() + 4 * i, color, 4);
	}
	Image blocks = image_coder_astc.encode(FormatUnknown, pixels, Image::FlagNone, &pool.async);
	// Five texels in blocks of 4 round up to 2 columns and 2 rows, so four blocks of 16 bytes.
	ASSERT_EQ(blocks.getDataSize(), 4u * 16);
	Image decoded = image_coder_astc.decode(FormatRGBAu8n, blocks, Image::FlagNone, nullptr);
	ASSERT_EQ(decoded.getWidth(), 5u);
	EXPECT_LT(mse(decoded, pixels), 4.0);
	// the corner block holds one pixel: the whole block repeats it, a void extent
	EXPECT_EQ(Coder::get_bits(blocks.getData() + 48, 0, 9), 0x1FCu);
	// 1x1 images at every block size
	for(Format f : { FormatASTC44RGBAu8n, FormatASTC66RGBAu8n, FormatASTC88RGBAf16 }) {
		Image one = make_pixels(FormatRGBu8n, 1, 1, 2);
		Image b = image_coder_astc.encode(f, one, Image::FlagNone, &pool.async);
		ASSERT_EQ(b.getDataSize(), 16u);
		Image d = image_coder_astc.decode(FormatRGBu8n, b, Image::FlagNone, nullptr);
		// A single pixel is a constant block, so it has to come back unchanged at every size,
		// through the half-float format too.
		EXPECT_EQ(bytes(d), bytes(one));
	}
}

TEST(ImageASTCTest, Flags) {
	Pool pool;
	Image pixels = make_pixels(FormatRGBAu8n, 16, 12, 4);
	Image fast = image_coder_astc.encode(FormatASTC44RGBAu8n, pixels, Image::FlagFast, &pool.async);
	// The bitwise or of two enumerators yields an integer, which has to be cast back to the flags
	// type.
	Image both = image_coder_astc.encode(FormatASTC44RGBAu8n, pixels, (Image::Flags)(Image::FlagFast | Image::FlagBest), &pool.async);
	Image other = image_coder_astc.encode(FormatASTC44RGBAu8n, pixels, (Image::Flags)(Image::FlagFast | Image::FlagPerceptual | Image::FlagMipmaps), &pool.async);
	Image normal = image_coder_astc.encode(FormatASTC44RGBAu8n, pixels, Image::FlagNone, &pool.async);
	Image best = image_coder_astc.encode(FormatASTC44RGBAu8n, pixels, Image::FlagBest, &pool.async);
	// both flags behave as FlagFast; other bits are ignored
	EXPECT_EQ(bytes(both), bytes(fast));
	EXPECT_EQ(bytes(other), bytes(fast));
	// Compares the coders by what comes out of decoding, since blocks of equal quality may differ
	// in their bits.
	auto error = [&](const Image &blocks) { return mse(image_coder_astc.decode(FormatRGBAu8n, blocks, Image::FlagNone, nullptr), pixels); };
	double e_fast = error(fast), e_normal = error(normal), e_best = error(best);
	// The 2 % of slack lets a slower setting lose slightly on a single image without failing the
	// test.
	EXPECT_LE(e_best, e_normal * 1.02);
	EXPECT_LE(e_normal, e_fast * 1.02);
	// Equal blocks would mean that the flags have no effect, and the error comparisons above would
	// hold without testing anything.
	EXPECT_NE(bytes(fast), bytes(best));
	printf("mse fast %.3f, default %.3f, best %.3f\n", e_fast, e_normal, e_best);
}

TEST(ImageASTCTest, FlagsOnLargerBlocks) {
	Pool pool;
	// blocks over 16 texels search modes from their coded endpoints: FlagBest no worse
	// than the default, the default no worse than FlagFast, on a smooth ramp with noise
	Image pixels = make_pixels(FormatRGBAu8n, 32, 32, 9);
	for(Format format : { FormatASTC55RGBAu8n, FormatASTC66RGBAu8n, FormatASTC86RGBAu8n, FormatASTC88RGBAu8n }) {
		double e[3];
		Image::Flags flags[3] = { Image::FlagFast, Image::FlagNone, Image::FlagBest };
		for(uint32_t i = 0; i < 3; i++) {
			Image blocks = image_coder_astc.encode(format, pixels, flags[i], &pool.async);
			// An error block would show in the error too, but this names the cause directly.
			EXPECT_FALSE(any_magenta_block(blocks));
			e[i] = mse(image_coder_astc.decode(FormatRGBAu8n, blocks, Image::FlagNone, nullptr), pixels);
		}
		EXPECT_LE(e[1], e[0] * 1.02) << getFormatName(format);
		EXPECT_LE(e[2], e[1] * 1.02) << getFormatName(format);
	}
}

TEST(ImageASTCTest, FastKeepsAChannelApart) {
	Pool pool;
	// one channel running across the others (on its own plane it is nearly exact, on
	// the others' line far off, mse 25 to 60): FlagFast finds it, whichever it is
	struct Case { Format src; uint32_t apart; } cases[] = {
		{ FormatRGBAu8n, 3 }, { FormatRGBu8n, 0 }, { FormatRGBu8n, 2 }, { FormatRGu8n, 1 },
	};
	for(const Case &c : cases) {
		Image pixels;
		ASSERT_TRUE(pixels.create2D(c.src, 16, 16));
		uint32_t components = getFormatComponents(c.src);
		for(uint32_t y = 0; y < 16; y++) {
			for(uint32_t x = 0; x < 16; x++) {
				uint8_t *texel = pixels.getData() + ((size_t)y * 16 + x) * components;
				// The channel that stands apart falls from 255 at the top row to 0 at the bottom
				// one, while the others rise along x together. Inside a block, one line through
				// colour space can't follow both directions.
				for(uint32_t i = 0; i < components; i++) texel[i] = (uint8_t)((i == c.apart) ? 255 - y * 17 : 40 + x * 12 + i * 20);
			}
		}
		for(Format format : { FormatASTC44RGBAu8n, FormatASTC55RGBAu8n }) {
			auto error = [&](Image::Flags flags) {
				Image blocks = image_coder_astc.encode(format, pixels, flags, &pool.async);
				// Decoding to the format of the source leaves out channels it doesn't have, which
				// would thin out the error.
				return mse(image_coder_astc.decode(c.src, blocks, Image::FlagNone, nullptr), pixels);
			};
			double e_fast = error(Image::FlagFast), e_normal = error(Image::FlagNone);
			EXPECT_LE(e_fast, 16.0) << getFormatName(c.src) << " " << c.apart << " " << getFormatName(format);
			EXPECT_LE(e_normal, 16.0) << getFormatName(c.src) << " " << c.apart << " " << getFormatName(format);
		}
	}
}

// The result must not depend on how many workers there are or which of them codes which block. A
// null pool makes the encoder set up its own.
TEST(ImageASTCTest, Deterministic) {
	Pool pool;
	// the same blocks on a private pool, a 1-worker, a 4-worker and an 8-worker pool
	Image ldr = make_pixels(FormatRGBAu8n, 24, 20, 5), hdr = make_pixels(FormatRGBAf16, 24, 20, 6);
	Async one, eight;
	ASSERT_TRUE(one.initExact(1, 1024 * 1024));
	ASSERT_TRUE(eight.init(8, 1024 * 1024));
	for(Format f : { FormatASTC55RGBAu8n, FormatASTC86RGBAu8n }) {
		for(const Image *src : { &ldr, &hdr }) {
			Image a = image_coder_astc.encode(f, *src, Image::FlagFast, nullptr);
			Image b = image_coder_astc.encode(f, *src, Image::FlagFast, &pool.async);
			Image c = image_coder_astc.encode(f, *src, Image::FlagFast, &eight);
			Image d = image_coder_astc.encode(f, *src, Image::FlagFast, &one);
			EXPECT_EQ(bytes(a), bytes(b));
			EXPECT_EQ(bytes(a), bytes(c));
			EXPECT_EQ(bytes(a), bytes(d));
			EXPECT_FALSE(any_magenta_block(a));
			// The default search is compared as well, between the two extremes of one and eight
			// workers.
			EXPECT_EQ(bytes(image_coder_astc.encode(f, *src, Image::FlagNone, &one)), bytes(image_coder_astc.encode(f, *src, Image::FlagNone, &eight)));
		}
	}
}

TEST(ImageASTCTest, SpansOfLayersAndLevels) {
	// rows handed out in spans of blocks on many workers give the blocks of rows coded in
	// order on one: every layer and level, rows of several spans and a short last one
	Async one, eight;
	ASSERT_TRUE(one.initExact(1, 1024 * 1024));
	ASSERT_TRUE(eight.init(8, 1024 * 1024));
	for(Format src : { FormatRGBAu8n, FormatRGBAf16 }) {
		Image pixels;
		// 45 texels in blocks of 5 are 9 columns, and 7 texels are 2 rows with the second one
		// partial. The smaller levels go down to a single block, so spans of several lengths
		// occur.
		ASSERT_TRUE(pixels.create(Image::Type2D, src, Size(45, 7, 1), 2, Image::FlagMipmaps));
		uint32_t state = 7;
		bool hdr = (src == FormatRGBAf16);
		for(uint32_t l = 0; l < 2; l++) for(uint32_t m = 0; m < pixels.getMipmaps(); m++) {
			// The stride and height of the level give its size in bytes, so the fill covers
			// exactly one level of one layer.
			uint8_t *p = pixels.getData(Slice(0, 1, l, 1, m, 1));
			size_t size = pixels.getStride(m) * pixels.getHeight(m);
			for(size_t i = 0; i < size; i += (hdr) ? 2 : 1) {
				state = state * 1664525u + 1013904223u;
				if(hdr) {
					// The top byte of the state divided by 32 spreads the values from 0 to just
					// under 8, past the range of LDR.
					uint16_t h = float16_t((float)(state >> 24) / 32.0f).bits;
					memcpy(p + i, &h, 2);
				} else {
					p[i] = (uint8_t)(state >> 24);
				}
			}
		}
		Image::Flags flags = (hdr) ? Image::FlagFast : Image::FlagNone;
		Image a = image_coder_astc.encode(FormatASTC55RGBAu8n, pixels, flags, &one);
		Image b = image_coder_astc.encode(FormatASTC55RGBAu8n, pixels, flags, &eight);
		ASSERT_EQ(a.getMipmaps(), pixels.getMipmaps());
		EXPECT_EQ(bytes(a), bytes(b)) << getFormatName(src);
		// Equal images could still be equally broken, so one of them is checked for error blocks.
		EXPECT_FALSE(any_magenta_block(a));
	}
}

TEST(ImageASTCTest, PinnedBlocks) {
	Pool pool;
	// the blocks of fixed sources hashed: speed work keeps every block, and the
	// cross build gives the same blocks as the host
	struct Case { Format src, format; uint32_t width, height; Image::Flags flags; uint64_t hash; } cases[] = {
		{ FormatRGBAu8n, FormatASTC44RGBAu8n, 16, 12, Image::FlagFast, 0x55502d8d6177d45bull },
		{ FormatRGBAu8n, FormatASTC44RGBAu8n, 16, 12, Image::FlagNone, 0xa92f70c9b22bcfb8ull },
		{ FormatRGBAu8n, FormatASTC44RGBAu8n, 8, 8, Image::FlagBest, 0x8b5a2ad7f1182b56ull },
		{ FormatRGBu8n, FormatASTC55RGBAu8n, 20, 15, Image::FlagNone, 0x8a6973c1faa05ad9ull },
		{ FormatRGu8n, FormatASTC65RGBAu8n, 18, 10, Image::FlagNone, 0xbc768cf2f3544bf8ull },
		{ FormatRu8n, FormatASTC66RGBAu8n, 18, 12, Image::FlagNone, 0x52ab8b3614e70b59ull },
		{ FormatRGBAu8n, FormatASTC86RGBAu8n, 16, 12, Image::FlagNone, 0x2b677feb09466c74ull },
		{ FormatRGBu8n, FormatASTC88RGBAu8n, 24, 16, Image::FlagFast, 0xf6fd3fcc65e4b37bull },
		{ FormatRGBAu8n, FormatASTC88RGBAu8n, 16, 16, Image::FlagNone, 0x3c9ee653643b009eull },
		{ FormatRGBAf16, FormatASTC44RGBAf16, 12, 8, Image::FlagNone, 0x6393511f8243cadbull },
		{ FormatRGBf16, FormatASTC66RGBAf16, 12, 12, Image::FlagFast, 0x2d89486d93b028c5ull },
		{ FormatRGBf16, FormatASTC88RGBAf16, 16, 8, Image::FlagNone, 0x60743819c9c3ce4full },
		{ FormatRGBAu8n, FormatASTC66RGBAu8n, 18, 12, Image::FlagBest, 0xc4cb6fb6e1f2a87dull },
	};
	// The seed goes up with each case, so a case put in or taken out in the middle changes the
	// sources, and with them the hashes, of all that follow. New cases belong at the end.
	uint32_t seed = 20;
	for(const Case &c : cases) {
		Image blocks = image_coder_astc.encode(c.format, make_pixels(c.src, c.width, c.height, seed++), c.flags, &pool.async);
		// The 64-bit FNV-1a hash with its usual start value and prime: each byte is mixed in by
		// xor first and multiplied after.
		uint64_t hash = 0xCBF29CE484222325ull;
		for(uint8_t b : bytes(blocks)) hash = (hash ^ b) * 0x100000001B3ull;
		// The message prints the new hash, which is what goes into the table when a change of the
		// blocks is intended.
		EXPECT_EQ(hash, c.hash) << getFormatName(c.src) << " to " << getFormatName(c.format) << " flags " << c.flags << std::hex << " hash 0x" << hash;
	}
}

TEST(ImageASTCTest, HalfFloatSpecials) {
	Pool pool;
	// NaN and infinities are taken as finite values: never an error block
	Image pixels = make_pixels(FormatRGBAf16, 8, 8, 8);
	uint16_t *h = reinterpret_cast<uint16_t*>(pixels.getData());
	// In order: a NaN, plus and minus infinity, a NaN with the sign set, and -2.0. The indices
	// count values, so they hit red, green and blue of the first three pixels, then green of pixel
	// 20 and red of pixel 40, in other blocks.
	h[0] = 0x7E00, h[5] = 0x7C00, h[10] = 0xFC00, h[4 * 20 + 1] = 0xFFFF, h[4 * 40] = 0xC000;
	Image blocks = image_coder_astc.encode(FormatASTC44RGBAf16, pixels, Image::FlagNone, &pool.async);
	EXPECT_FALSE(any_magenta_block(blocks));
	Image decoded = image_coder_astc.decode(FormatRGBAf16, blocks, Image::FlagNone, nullptr);
	const uint16_t *d = reinterpret_cast<const uint16_t*>(decoded.getData());
	// An exponent of all ones marks infinity or NaN, so no decoded value may have it.
	for(size_t i = 0; i < decoded.getDataSize() / 2; i++) EXPECT_NE(d[i] & 0x7C00, 0x7C00) << i;
}

TEST(ImageASTCTest, EncodeLayouts) {
	Pool pool;
	// every slice, face, layer and level: a constant colour each, back from decoding
	struct Case { Image::Type type; uint32_t width, height, depth, layers; Image::Flags flags; } cases[] = {
		{ Image::Type3D, 9, 7, 3, 1, Image::FlagNone },
		{ Image::TypeCube, 8, 8, 1, 1, Image::FlagMipmaps },
		{ Image::Type2D, 13, 6, 1, 2, Image::FlagMipmaps },
	};
	for(const Case &c : cases) {
		Image pixels;
		ASSERT_TRUE(pixels.create(c.type, FormatRGBAu8n, Size(c.width, c.height, c.depth), c.layers, c.flags));
		uint32_t n = 0;
		for(uint32_t l = 0; l < c.layers; l++) for(uint32_t f = 0; f < pixels.getFaces(); f++) for(uint32_t m = 0; m < pixels.getMipmaps(); m++) {
			uint8_t *p = pixels.getData(Slice(f, 1, l, 1, m, 1));
			// The colour number moves on with every depth slice and not just every level, so
			// swapped slices, faces or layers show up. As 7 is odd, n * 7 stays distinct in a byte
			// for up to 256 slices.
			for(uint32_t z = 0; z < pixels.getDepth(m); z++, n++) {
				size_t size = pixels.getStride(m) * pixels.getHeight(m);
				const uint8_t color[4] = { (uint8_t)(n * 7), (uint8_t)(255 - n), 0, 255 };
				for(size_t i = 0; i < size; i += 4) memcpy(p + size * z + i, color, 4);
			}
		}
		Image blocks = image_coder_astc.encode(FormatASTC54RGBAu8n, pixels, Image::FlagFast, &pool.async);
		ASSERT_EQ(blocks.getMipmaps(), pixels.getMipmaps());
		Image decoded = image_coder_astc.decode(FormatRGBAu8n, blocks, Image::FlagNone, nullptr);
		// The images have to match exactly: each block holds one colour and is stored as a void
		// extent, which loses nothing for byte values.
		EXPECT_EQ(bytes(decoded), bytes(pixels)) << c.type;
	}
}

#if NORVANE_TEST_ADDRESS_SPACE
TEST(ImageASTCTest, PrivatePoolFails) {
	if(!NorvaneTest::canUseUpAddressSpace()) GTEST_SKIP() << "the address space limit does not hold here";
	// EXPECT_EXIT runs its statement in a process of its own, so using up the address space there
	// doesn't touch the other tests. The child has to end normally, with code 0, and have logged
	// the message.
	EXPECT_EXIT(NorvaneTest::encodeWithoutRoom(image_coder_astc, { { FormatRGBu8n, FormatUnknown } }), testing::ExitedWithCode(0), "ImageCoderASTC::encode\\(\\): can't init Async");
}
#endif

TEST(ImageASTCTest, LargeGridsInLargeBlocks) {
	// 8x8 blocks: grids of 6x6 or more use the layout without precision and plane bits,
	// so one plane and at most 8 weight levels
	// texels of two colours in a random pattern: per-texel weights of two levels fit best
	Pool pool;
	Image pixels;
	ASSERT_TRUE(pixels.create2D(FormatRGBu8n, 32, 32));
	std::mt19937 random(11);
	for(size_t i = 0; i < pixels.getDataSize(); i += 3) {
		const uint8_t colors[2][3] = { { 20, 40, 60 }, { 220, 200, 180 } };
		// Each texel takes one of the two colours at random, so neighbours are unrelated and a
		// coarse weight grid can't describe them.
		memcpy(pixels.getData() + i, colors[random() & 1], 3);
	}
	Image blocks = image_coder_astc.encode(FormatASTC88RGBAu8n, pixels, Image::FlagFast, &pool.async);
	Image decoded = image_coder_astc.decode(FormatRGBu8n, blocks, Image::FlagNone, nullptr);
	EXPECT_LT(mse(decoded, pixels), 2.0);
	uint32_t num_large = 0;
	for(size_t i = 0; i < blocks.getDataSize(); i += 16) {
		uint32_t mode = Coder::get_bits(blocks.getData() + i, 0, 11);
		// Void extents have no weight grid, and their low bits must not be looked up as a mode.
		if((mode & 0x1FF) == 0x1FC) continue;
		for(uint32_t row = 0; row < 10; row++) {
			const Coder::BlockMode &m = astc_block_modes[row];
			uint32_t r = ((mode >> m.index_bits[0]) & 1) | (((mode >> m.index_bits[1]) & 1) << 1) | (((mode >> m.index_bits[2]) & 1) << 2);
			// The same search as in BlockModes: the first row that matches with a valid weight
			// range is the layout, and the break below ends the search there.
			if((mode & m.mask) != m.value || r < 2) continue;
			auto bit = [&](uint32_t p) { return p ? (mode >> p) & 1 : 0u; };
			uint32_t w = m.width_offset + bit(m.width_bits[0]) + 2 * bit(m.width_bits[1]);
			uint32_t h = m.height_offset + bit(m.height_bits[0]) + 2 * bit(m.height_bits[1]);
			if(w > 5 && h > 5) {
				// Row 9 is the only one whose width and height can both exceed 5.
				EXPECT_EQ(row, 9u) << std::hex << mode;
				num_large++;
			}
			break;
		}
	}
	// Without a large grid in any block the check in the loop would never have run, and the test
	// would pass without showing anything.
	EXPECT_GT(num_large, 0u);
}

TEST(ImageASTCTest, HDRGradients) {
	// smooth HDR colours from 1/8 to 8: the HDR direct submodes keep them within a few percent
	Pool pool;
	Image pixels;
	ASSERT_TRUE(pixels.create2D(FormatRGBf16, 16, 16));
	uint16_t *h = reinterpret_cast<uint16_t*>(pixels.getData());
	for(uint32_t y = 0; y < 16; y++) for(uint32_t x = 0; x < 16; x++) {
		// The exponent runs from -1.6 at the top left to 2.15 at the bottom right. Green stays in
		// proportion to red, while the 0.1 added to blue shifts the hue in the dark part.
		float v = exp2f(((float)x - 8.0f) * 0.2f + (float)y * 0.05f);
		h[(y * 16 + x) * 3 + 0] = float16_t(v).bits;
		h[(y * 16 + x) * 3 + 1] = float16_t(v * 0.6f).bits;
		h[(y * 16 + x) * 3 + 2] = float16_t(v * 0.3f + 0.1f).bits;
	}
	Image blocks = image_coder_astc.encode(FormatASTC44RGBAf16, pixels, Image::FlagNone, &pool.async);
	Image decoded = image_coder_astc.decode(FormatRGBf16, blocks, Image::FlagNone, nullptr);
	const uint16_t *d = reinterpret_cast<const uint16_t*>(decoded.getData());
	double sum = 0.0;
	for(uint32_t i = 0; i < 16 * 16 * 3; i++) {
		float a = float16_t(h[i]).get(), b = float16_t(d[i]).get();
		// The error is relative to the source, which is at least 0.1 in every channel, so the
		// division is sound.
		sum += std::fabs(a - b) / a;
	}
	double mean = sum / (16 * 16 * 3);
	uint32_t modes[16] = {};
	for(size_t i = 0; i < blocks.getDataSize(); i += 16) {
		if(Coder::get_bits(blocks.getData() + i, 11, 2) == 0) modes[Coder::get_bits(blocks.getData() + i, 13, 4)]++;
	}
	printf("mean relative error %.4f, blocks of HDR RGB direct %u, base and scale %u, luminance %u\n", mean, modes[Coder::ModeRGB16Direct], modes[Coder::ModeRGB16Scale], modes[Coder::ModeL16Large]);
	// 16x16 texels are 16 blocks of 4x4. The sum of 16 means that every block has a single
	// partition and one of these HDR modes without alpha.
	EXPECT_EQ(modes[Coder::ModeRGB16Direct] + modes[Coder::ModeRGB16Scale] + modes[Coder::ModeL16Large] + modes[Coder::ModeL16Small], 16u);
	EXPECT_LT(mean, 0.02);
}

TEST(ImageASTCTest, HDRDarkBesideBright) {
	// ramps from 2^-6 to 2^6 across every 8 texels: dark texels keep their relative
	// precision beside bright ones in the same block
	Pool pool;
	Image pixels;
	ASSERT_TRUE(pixels.create2D(FormatRGBf16, 24, 24));
	uint16_t *h = reinterpret_cast<uint16_t*>(pixels.getData());
	for(uint32_t y = 0; y < 24; y++) for(uint32_t x = 0; x < 24; x++) {
		// Eight texels cover exponents -6 to 6 in seven steps of 12 / 7. The ramp restarts every 8
		// texels, so an 8x8 block holds the whole range and a 4x4 block about half. 24 is a
		// multiple of all three block widths, so no block is partial.
		float v = exp2f(-6.0f + (float)(x % 8) * (12.0f / 7.0f) + (float)(y % 8) * 0.05f);
		h[(y * 24 + x) * 3 + 0] = float16_t(v).bits;
		h[(y * 24 + x) * 3 + 1] = float16_t(v * 0.5f).bits;
		h[(y * 24 + x) * 3 + 2] = float16_t(v * 0.25f).bits;
	}
	for(Format format : { FormatASTC44RGBAf16, FormatASTC66RGBAf16, FormatASTC88RGBAf16 }) {
		for(Image::Flags flags : { Image::FlagFast, Image::FlagNone }) {
			Image blocks = image_coder_astc.encode(format, pixels, flags, &pool.async);
			Image decoded = image_coder_astc.decode(FormatRGBf16, blocks, Image::FlagNone, nullptr);
			const uint16_t *d = reinterpret_cast<const uint16_t*>(decoded.getData());
			// the mean and largest error in stops (log2 of the ratio); a linear error measure
			// leaves the dark end of the larger blocks 1 to 5 stops off
			double sum = 0.0, largest = 0.0;
			for(uint32_t i = 0; i < 24 * 24 * 3; i++) {
				// One stop is a factor of two, so an error counts the same in dark and bright
				// texels: 0.5 for 0.45 weighs as much as 50 for 45.
				double e = std::fabs(std::log2((double)float16_t(d[i]).get() / (double)float16_t(h[i]).get()));
				// A negative value makes the logarithm NaN, and std::max() would pass over it
				// without a trace. It counts as 100 stops instead, which fails both limits.
				if(!(e == e)) e = 100.0;
				sum += e, largest = std::max(largest, e);
			}
			EXPECT_LT(sum / (24 * 24 * 3), 0.12) << getFormatName(format) << " flags " << flags;
			EXPECT_LT(largest, 0.5) << getFormatName(format) << " flags " << flags;
		}
	}
}

TEST(ImageASTCTest, HDRAlpha) {
	// HDR alpha from 1/2 to 4 beside HDR colour: RGBA HDR endpoints keep it within a few percent
	Pool pool;
	Image pixels;
	ASSERT_TRUE(pixels.create2D(FormatRGBAf16, 8, 8));
	uint16_t *h = reinterpret_cast<uint16_t*>(pixels.getData());
	for(uint32_t i = 0; i < 64; i++) {
		float v = exp2f((float)(i % 8) * 0.25f - 1.0f);
		h[4 * i + 0] = float16_t(v * 2.0f).bits;
		h[4 * i + 1] = float16_t(v).bits;
		h[4 * i + 2] = float16_t(0.5f).bits;
		// Alpha changes from row to row and the colour from column to column, so neither can be
		// derived from the other. The exponent goes from -1 to 1.8, alpha from 0.5 to about 3.5.
		h[4 * i + 3] = float16_t(exp2f((float)(i / 8) * 0.4f - 1.0f)).bits;
	}
	Image blocks = image_coder_astc.encode(FormatASTC44RGBAf16, pixels, Image::FlagNone, &pool.async);
	EXPECT_FALSE(any_magenta_block(blocks));
	Image decoded = image_coder_astc.decode(FormatRGBAf16, blocks, Image::FlagNone, nullptr);
	const uint16_t *d = reinterpret_cast<const uint16_t*>(decoded.getData());
	double sum = 0.0;
	// Only alpha is measured here; the error is relative, and alpha is at least 0.5.
	for(uint32_t i = 0; i < 64; i++) sum += std::fabs(float16_t(h[4 * i + 3]).get() - float16_t(d[4 * i + 3]).get()) / float16_t(h[4 * i + 3]).get();
	printf("mean relative alpha error %.4f\n", sum / 64);
	EXPECT_LT(sum / 64, 0.03);
}

namespace {

	// mean squared difference in stops (log2) of the RGB of two RGB half-float images, values under 2^-10 taken as 2^-10
	double stops_mse(const Image &a, const Image &b) {
		const uint16_t *x = reinterpret_cast<const uint16_t*>(a.getData()), *y = reinterpret_cast<const uint16_t*>(b.getData());
		size_t count = a.getDataSize() / 2;
		double ret = 0.0;
		for(size_t i = 0; i < count; i++) {
			// The floor of 1 / 1024 takes care of zero and negative values, which have no
			// logarithm. A NaN comes through std::max() as the first argument and is caught on the
			// next line.
			double d = std::log2(std::max((double)float16_t(x[i]).get(), 1.0 / 1024.0)) - std::log2(std::max((double)float16_t(y[i]).get(), 1.0 / 1024.0));
			// A difference that is NaN counts as 1e6, so a broken value can't hide in the mean.
			ret += (d == d) ? d * d : 1e6;
		}
		return ret / (double)count;
	}

} // namespace

TEST(ImageASTCTest, HDRMapsBeyondListedSeeds) {
	// one block of two HDR colour ramps, one in brightness, one in hue, laid out as the
	// partition map farthest from every map the block size's listed seeds make (in texels,
	// either partition first): the encoder finds the map, its texels a mean 0.1 to 0.16
	// stops off
	Pool pool;
	for(Format format : { FormatASTC55RGBAf16, FormatASTC66RGBAf16, FormatASTC88RGBAf16 }) {
		uint32_t width = getFormatBlockWidth(format), height = getFormatBlockHeight(format), size = width * height;
		const Coder::Pattern *pattern = nullptr;
		// Finds the seed lists of this block size; the ASSERT below must come before pattern is
		// used.
		for(const Coder::Pattern &p : astc_patterns) if(p.width == width && p.height == height) pattern = &p;
		ASSERT_NE(pattern, nullptr);
		// a map as the mask of its second partition's texels (blocks of at most 64)
		auto map_of = [&](uint32_t seed) {
			uint64_t ret = 0;
			// The cast comes before the shift because i goes up to 63 in an 8x8 block, more than
			// an int can hold.
			for(uint32_t i = 0; i < size; i++) ret |= (uint64_t)Coder::get_partition(seed, i % width, i / width, 2, size < 32) << i;
			return ret;
		};
		std::vector<uint64_t> listed;
		for(uint32_t n = 0; n < 256; n++) listed.push_back(map_of(pattern->seed2[n]));
		uint64_t map = 0;
		uint32_t farthest = 0;
		for(uint32_t seed = 0; seed < 1024; seed++) {
			uint64_t m = map_of(seed);
			uint32_t nearest = size;
			for(uint64_t l : listed) {
				// The xor marks the texels on which two maps disagree. Swapping the two partitions
				// gives the same division, so the distance is the smaller of differ and size -
				// differ: 23 of 25 texels apart is really 2.
				uint32_t differ = (uint32_t)std::popcount(m ^ l);
				nearest = std::min(nearest, std::min(differ, size - differ));
			}
			// Keeps the map whose nearest listed neighbour is farthest away, and the lowest seed
			// among equals.
			if(nearest > farthest) farthest = nearest, map = m;
		}
		// With a distance of 0 a listed seed would make the very same map, and the test would say
		// nothing about the others.
		ASSERT_GE(farthest, 2u) << getFormatName(format);
		Image pixels;
		ASSERT_TRUE(pixels.create2D(FormatRGBf16, width, height));
		uint16_t *h = reinterpret_cast<uint16_t*>(pixels.getData());
		for(uint32_t i = 0; i < size; i++) {
			float t = (float)(i % width) / (float)(width - 1) - 0.5f, u = (float)(i / width) / (float)(height - 1) - 0.5f;
			// The first ramp keeps its hue and changes in brightness by a factor of 2 along x. The
			// second changes its hue along y: red rises from 0.025 to 0.1 while blue falls from
			// 0.4 to 0.1. One pair of endpoints can't follow both.
			float ramp[2][3] = { { 3.0f * exp2f(t), 1.5f * exp2f(t), 0.75f * exp2f(t) }, { 0.05f * exp2f(2.0f * u), 0.1f, 0.2f * exp2f(-2.0f * u) } };
			// The map's bit for the texel picks its ramp, so the ideal partitioning of the block
			// is known exactly.
			for(uint32_t c = 0; c < 3; c++) h[3 * i + c] = float16_t(ramp[(map >> i) & 1][c]).bits;
		}
		for(Image::Flags flags : { Image::FlagFast, Image::FlagNone, Image::FlagBest }) {
			Image blocks = image_coder_astc.encode(format, pixels, flags, &pool.async);
			Image decoded = image_coder_astc.decode(FormatRGBf16, blocks, Image::FlagNone, nullptr);
			const uint16_t *d = reinterpret_cast<const uint16_t*>(decoded.getData());
			double sum = 0.0;
			for(uint32_t i = 0; i < 3 * size; i++) {
				double e = std::fabs(std::log2((double)float16_t(d[i]).get() / (double)float16_t(h[i]).get()));
				// A NaN counts as 100 stops, which pushes the mean over the limit in blocks of
				// these sizes.
				sum += (e == e) ? e : 100.0;
			}
			// in the listed maps' partitions every flag stays 0.27 to 0.54 stops off
			EXPECT_LT(sum / (3 * size), 0.2) << getFormatName(format) << " flags " << flags;
		}
	}
}

TEST(ImageASTCTest, HDRFlagsOnLargerBlocks) {
	// HDR blocks over 16 texels: FlagBest no worse than the default, the default no worse
	// than FlagFast, in stops on a ramp with noise (FlagBest fills every coder, whose
	// smoothing estimates take three groups of lanes; without them it lost 20 % here). The
	// 16 blocks of 8x8 are too few: which map a coder keeps swings their error either way
	Pool pool;
	Image pixels = make_pixels(FormatRGBf16, 32, 32, 11);
	for(Format format : { FormatASTC55RGBAf16, FormatASTC66RGBAf16 }) {
		double e[3];
		Image::Flags flags[3] = { Image::FlagFast, Image::FlagNone, Image::FlagBest };
		for(uint32_t i = 0; i < 3; i++) {
			Image blocks = image_coder_astc.encode(format, pixels, flags[i], &pool.async);
			// Measured in stops and not with mse(), which works on bytes and would misread half
			// floats.
			e[i] = stops_mse(image_coder_astc.decode(FormatRGBf16, blocks, Image::FlagNone, nullptr), pixels);
		}
		// The 2 % of slack is the same as for the LDR blocks in FlagsOnLargerBlocks.
		EXPECT_LE(e[1], e[0] * 1.02) << getFormatName(format);
		EXPECT_LE(e[2], e[1] * 1.02) << getFormatName(format);
	}
}
