// TIFF decoding on hand-made data: PackBits, LZW, the predictors, the sample
// layouts of set_data, the choice of format and mipmap chain, broken files,
// and compressed strips decoded into the image rows.
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <zlib.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include <core/PelkBlob.h>
#include <format/stream/PelkImageTIFF.h>

#include "../core/StreamTest.h"
#include "../foundation/ImageTest.h"
#include "TestImageTIFFBuilder.h"

using namespace Pelk;
using NorvaneTest::LogLines;
using TiffBuilder::Block;
using TiffBuilder::Entry;
using Header = ImageStreamTIFF::Header;
using Bytes = std::vector<uint8_t>;

namespace {

	// Fields not set here keep the defaults of Header. PhotometricWhite stores grey samples as
	// they are, while PhotometricBlack inverts them, and predictor 1 means none.
	Header make_header(uint32_t compression, std::initializer_list<uint32_t> bits, uint32_t photometric = ImageStreamTIFF::PhotometricWhite, uint32_t predictor = 1) {
		Header header;
		header.compression = compression;
		header.photometric = photometric;
		header.predictor = predictor;
		header.bits_per_sample = bits;
		return header;
	}

	struct Decoded {
		bool status;
		Bytes data;
	};

	// size is the room given to the decoder. Uncompressed cases pass 0 and still get their data
	// back, so the result is read with the size dest has after the call. Width and height tell the
	// predictor how long a row is.
	Decoded decode(const Header &header, const Bytes &src, uint32_t size, uint32_t width = 1, uint32_t height = 1) {
		Array<uint8_t> source(src.size(), src.data());
		// Zero-filled, so bytes that a short stream doesn't reach compare as 0.
		Array<uint8_t> dest(size, (uint8_t)0);
		bool status = ImageStreamTIFF::uncompress(dest, source, header, width, height);
		return Decoded { status, Bytes(dest.get(), dest.get() + dest.size()) };
	}

	// LZW codes most significant bit first, with the widths a decoder uses
	Bytes lzw_encode(const std::vector<uint32_t> &codes) {
		Bytes ret;
		// Bits already written out stay in the upper part and are shifted away in time; only the
		// lowest bits of the count in bits are still pending. At most 7 remain before a code of up
		// to 12 is added.
		uint64_t accumulator = 0;
		uint32_t bits = 0, width = 9, next = 258;
		bool first = true;
		for(uint32_t code : codes) {
			accumulator = (accumulator << width) | code;
			bits += width;
			while(bits >= 8) {
				bits -= 8;
				ret.push_back((uint8_t)(accumulator >> bits));
			}
			// Clear itself has been written with the old width by now; the codes after it go back
			// to 9 bits.
			if(code == 256) {
				width = 9;
				next = 258;
				first = true;
			} else if(first) {
				// The first code after Clear makes no table entry, since there is no string before
				// it to extend.
				first = false;
			} else if(next < 4096) {
				next++;
				// The width grows one entry early, as TIFF does it: at 9 bits the change comes
				// when next reaches 511, not 512. It stops at 12 bits even when the table is full.
				if(next >= (1u << width) - 1 && width < 12) width++;
			}
		}
		// The last bits are moved to the top of their byte and padded with zeros: 3 pending bits
		// are shifted left by 5.
		if(bits) ret.push_back((uint8_t)(accumulator << (8 - bits)));
		return ret;
	}

	// the codes of a plain LZW coder: longest known string, one entry per code,
	// Clear before the table is full
	std::vector<uint32_t> lzw_codes(const Bytes &data) {
		std::vector<uint32_t> ret = { 256 };
		std::map<std::string, uint32_t> table;
		uint32_t next = 258;
		std::string w;
		// A single byte is its own code, and the cast keeps bytes above 127 from turning negative.
		// A longer string is in the table, because w grows only into strings found there.
		auto code = [&](const std::string &s) { return (s.size() == 1) ? (uint8_t)s[0] : table[s]; };
		for(uint8_t c : data) {
			std::string wc = w + (char)c;
			// While the longer string is known, nothing is written. An empty w happens just for
			// the first byte.
			if(w.empty() || table.count(wc)) {
				w = wc;
				continue;
			}
			ret.push_back(code(w));
			// Entries get the codes 258 to 4093. The next string that would need one brings a
			// Clear instead, written after the code of w, and the table starts again from 258.
			if(next < 4094) table[wc] = next++;
			else {
				ret.push_back(256);
				table.clear();
				next = 258;
			}
			w = std::string(1, (char)c);
		}
		// The string still being matched has not been written yet. Empty data skips this and gives
		// just Clear and the end code.
		if(!w.empty()) ret.push_back(code(w));
		ret.push_back(257);
		return ret;
	}

	TEST(ImageTIFFDecode, PackBits) {
		Header header = make_header(ImageStreamTIFF::CompressionRLE, { 8 });
		struct Case {
			const char *name;
			Bytes src;
			uint32_t size;
			bool status;
			Bytes expected;
		};
		// A count byte n below 0x80 copies n + 1 literal bytes; one above it repeats the next byte
		// 257 - n times. So 0xFE gives 3 copies and 0xFF gives 2, while 0xF0 asks for 17 where 8
		// fit. 0x80 is skipped.
		const Case cases[] = {
			{ "run and literal", { 0xFE, 0xAA, 0x02, 0x01, 0x02, 0x03 }, 6, true, { 0xAA, 0xAA, 0xAA, 0x01, 0x02, 0x03 } },
			{ "no-op byte", { 0x80, 0xFF, 0x07, 0x80, 0x00, 0x09 }, 3, true, { 0x07, 0x07, 0x09 } },
			{ "short data keep the rest", { 0x00, 0x05 }, 3, true, { 0x05, 0x00, 0x00 } },
			{ "literal past the input", { 0x04, 0x01, 0x02 }, 8, false, {} },
			{ "run without its byte", { 0xFE }, 8, false, {} },
			{ "run past the output", { 0xF0, 0x01 }, 8, false, {} },
			{ "literal past the output", { 0x03, 1, 2, 3, 4 }, 3, false, {} },
		};
		for(const Case &c : cases) {
			LogLines log;
			Decoded result = decode(header, c.src, c.size);
			EXPECT_EQ(result.status, c.status) << c.name;
			// Input that ends early between packets is accepted without a message, while a packet
			// that would read or write out of bounds fails the whole block.
			if(c.status) {
				EXPECT_EQ(result.data, c.expected) << c.name;
				EXPECT_TRUE(log.lines.empty()) << c.name;
			} else {
				ASSERT_EQ(log.lines.size(), 1u) << c.name;
				EXPECT_EQ(log.lines[0], "ImageStreamTIFF::uncompress(): invalid run-length data\n") << c.name;
			}
		}
	}

	TEST(ImageTIFFDecode, LZW) {
		Header header = make_header(ImageStreamTIFF::CompressionLZW, { 8 });

		// "ab", then the entry made of them, and the entry being made (KwKwK)
		Bytes src = lzw_encode({ 256, 'a', 'b', 258, 260, 257 });
		LogLines log;
		Decoded result = decode(header, src, 16);
		EXPECT_TRUE(result.status);
		Bytes expected = { 'a', 'b', 'a', 'b', 'a', 'b', 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0 };
		EXPECT_EQ(result.data, expected);
		EXPECT_TRUE(log.lines.empty()) << log.text();

		// cut before the end code: what it holds, then zeros
		src = lzw_encode({ 256, 'x', 'y', 258 });
		// Four 9-bit codes are 36 bits in 5 bytes. Without the last byte, 32 bits are left and
		// code 258 has 5 of its 9, so decoding stops after x and y.
		src.pop_back();
		result = decode(header, src, 6);
		EXPECT_TRUE(result.status);
		EXPECT_EQ(result.data, Bytes({ 'x', 'y', 0, 0, 0, 0 }));
		ASSERT_EQ(log.lines.size(), 1u);
		EXPECT_EQ(log.lines[0], "ImageStreamTIFF::lzw_decode(): not terminated data\n");
		// One log serves the whole test; clearing it lets each part count its own lines.
		log.lines.clear();

		// a code beyond the table: the rest is zero
		result = decode(header, lzw_encode({ 256, 'x', 300, 257 }), 4);
		EXPECT_TRUE(result.status);
		EXPECT_EQ(result.data, Bytes({ 'x', 0, 0, 0 }));
		ASSERT_EQ(log.lines.size(), 1u);
		EXPECT_EQ(log.lines[0], "ImageStreamTIFF::lzw_decode(): empty code length\n");
		log.lines.clear();

		// the old bit-reversed variant
		result = decode(header, { 0x00, 0x01, 0x02 }, 4);
		EXPECT_FALSE(result.status);
		ASSERT_EQ(log.lines.size(), 1u);
		EXPECT_EQ(log.lines[0], "ImageStreamTIFF::uncompress(): invalid LZW data\n");
		log.lines.clear();

		// a table filled without Clear goes on decoding without new entries
		std::vector<uint32_t> codes = { 256 };
		Bytes bytes;
		// Only plain bytes are coded, each after the first adding an entry. The table is full
		// after 3839 of them (4096 - 258 + 1), so the remaining 2161 are decoded with 12-bit codes
		// and no new entries.
		for(uint32_t i = 0; i < 6000; i++) {
			codes.push_back((i * 7) & 0xFF);
			bytes.push_back((uint8_t)((i * 7) & 0xFF));
		}
		codes.push_back(257);
		result = decode(header, lzw_encode(codes), (uint32_t)bytes.size());
		EXPECT_TRUE(result.status);
		EXPECT_EQ(result.data, bytes);
		EXPECT_TRUE(log.lines.empty()) << log.text();
	}

	TEST(ImageTIFFDecode, LZWStrings) {
		// strings repeating at short and long distances, entries being added
		// (a run of one byte), tables that fill up, outputs cut short and padded
		Header header = make_header(ImageStreamTIFF::CompressionLZW, { 8 });
		uint32_t state = 7;
		// A fixed seed gives the same data on every run. The upper bits are used because the low
		// bits of such a generator repeat after short periods.
		auto random = [&state](uint32_t range) { state = state * 1664525u + 1013904223u; return (state >> 16) % range; };
		struct Case { const char *name; Bytes data; } cases[] = {
			{ "run", Bytes(3000, 'a') },
			{ "period 5", {} },
			{ "period 37", {} },
			{ "four symbols", {} },
			{ "bytes", {} },
		};
		for(uint32_t i = 0; i < 4000; i++) cases[1].data.push_back((uint8_t)("abcde"[i % 5]));
		for(uint32_t i = 0; i < 4000; i++) cases[2].data.push_back((uint8_t)(i % 37 * 5));
		// Four symbols make long matches, and 60000 of them need enough codes to fill the table
		// more than once, so the Clear in the middle of the data is covered too.
		for(uint32_t i = 0; i < 60000; i++) cases[3].data.push_back((uint8_t)random(4));
		for(uint32_t i = 0; i < 20000; i++) cases[4].data.push_back((uint8_t)random(256));
		for(const Case &c : cases) {
			Bytes src = lzw_encode(lzw_codes(c.data));
			// Exact room, room that ends 3 bytes before the data, and room for 5 bytes more than
			// the data. All must succeed without a message.
			for(int32_t extra : { 0, -3, 5 }) {
				SCOPED_TRACE(std::string(c.name) + " " + std::to_string(extra));
				LogLines log;
				uint32_t size = (uint32_t)((int32_t)c.data.size() + extra);
				Decoded result = decode(header, src, size);
				EXPECT_TRUE(result.status);
				// The part of the data that fits, then zeros up to size.
				Bytes expected(c.data.begin(), c.data.begin() + Pelk::min<uint32_t>(size, (uint32_t)c.data.size()));
				expected.resize(size, 0);
				// Compared inside EXPECT_TRUE, so a failure doesn't print thousands of bytes.
				EXPECT_TRUE(result.data == expected);
				EXPECT_TRUE(log.lines.empty()) << log.text();
			}
		}
	}

	TEST(ImageTIFFDecode, Predictors) {
		// 8-bit RGB: each sample adds the same sample of the pixel before
		Header rgb = make_header(ImageStreamTIFF::CompressionNone, { 8, 8, 8 }, ImageStreamTIFF::PhotometricRGB, ImageStreamTIFF::PredictorHorizontal);
		// The differences after the first pixel are all 1, so red runs 10, 11, 12 and green and
		// blue follow from their own start values.
		Decoded result = decode(rgb, { 10, 20, 30, 1, 1, 1, 1, 1, 1 }, 0, 3, 1);
		EXPECT_TRUE(result.status);
		EXPECT_EQ(result.data, Bytes({ 10, 20, 30, 11, 21, 31, 12, 22, 32 }));

		// 16-bit big-endian samples wrap modulo 65536 in the file's byte order
		Header big = make_header(ImageStreamTIFF::CompressionNone, { 16 }, ImageStreamTIFF::PhotometricWhite, ImageStreamTIFF::PredictorHorizontal);
		// swap marks samples stored in the other byte order. 0xFFFF + 0x0002 wraps to 0x0001, and
		// adding 0x0100 gives 0x0101. The result keeps the file's order, so the bytes are not
		// exchanged at this stage.
		big.swap = true;
		result = decode(big, { 0xFF, 0xFF, 0x00, 0x02, 0x01, 0x00 }, 0, 3, 1);
		EXPECT_TRUE(result.status);
		EXPECT_EQ(result.data, Bytes({ 0xFF, 0xFF, 0x00, 0x01, 0x01, 0x01 }));

		// a short Deflate strip: the predictor runs over the rows it holds
		Header zip = make_header(ImageStreamTIFF::CompressionZIP, { 8 }, ImageStreamTIFF::PhotometricWhite, ImageStreamTIFF::PredictorHorizontal);
		Bytes deflated = { 0x78, 0x9C, 0x63, 0x64, 0x62, 0x06, 0x00, 0x00, 0x0D, 0x00, 0x07 };	// 1 2 3
		// The block could hold 3 x 4 bytes but the strip inflates to 3. The output shrinks to that
		// one row, and the differences 1 2 3 add up to 1 3 6.
		result = decode(zip, deflated, 12, 3, 4);
		EXPECT_TRUE(result.status);
		EXPECT_EQ(result.data, Bytes({ 1, 3, 6 }));

		// Sample sizes that differ, or that the predictor has no sum for, are refused, even though
		// the data is not compressed.
		LogLines log;
		Header mixed = make_header(ImageStreamTIFF::CompressionNone, { 8, 16 }, ImageStreamTIFF::PhotometricRGB, ImageStreamTIFF::PredictorHorizontal);
		EXPECT_FALSE(decode(mixed, { 1, 2, 3 }, 0).status);
		Header wide = make_header(ImageStreamTIFF::CompressionNone, { 32 }, ImageStreamTIFF::PhotometricWhite, ImageStreamTIFF::PredictorHorizontal);
		EXPECT_FALSE(decode(wide, { 1, 2, 3, 4 }, 0).status);
		EXPECT_EQ(log.text(), "ImageStreamTIFF::uncompress(): mixed predictor bits 8 and 16\nImageStreamTIFF::uncompress(): unsupported predictor bits 32\n");
	}

	// rows of random differences against a running sum kept per sample, for
	// every sample count the decoder has a loop of its own and one past them
	TEST(ImageTIFFDecode, PredictorRows) {
		struct Case { uint32_t bits, samples; bool swap; };
		const Case cases[] = {
			{ 8, 1, false }, { 8, 2, false }, { 8, 3, false }, { 8, 4, false }, { 8, 5, false },
			{ 16, 1, false }, { 16, 3, true }, { 16, 4, false }, { 16, 4, true }, { 16, 6, true },
		};
		constexpr uint32_t Width = 37, Height = 3;
		uint32_t seed = 12345;
		for(const Case &c : cases) {
			SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.samples << " samples, swap " << c.swap);
			uint32_t bytes = c.bits / 8;
			Bytes src(Width * Height * c.samples * bytes);
			for(uint8_t &value : src) {
				seed = seed * 1664525u + 1013904223u;
				value = (uint8_t)(seed >> 24);
			}
			// the expected rows: values in the file's byte order, summed modulo their size
			Bytes expected = src;
			for(uint32_t y = 0; y < Height; y++) {
				// Starts at the second pixel, so the first one of each row is kept and no sum
				// carries over from the row above. Going left to right, the value at left is
				// already a finished sum.
				for(uint32_t i = c.samples; i < Width * c.samples; i++) {
					uint8_t *value = expected.data() + (y * Width * c.samples + i) * bytes;
					const uint8_t *left = value - c.samples * bytes;
					if(bytes == 1) {
						value[0] = (uint8_t)(value[0] + left[0]);
					} else {
						// With swap the high byte comes first, otherwise second. The carry has to
						// go from the low to the high byte in either order.
						uint32_t hi = (c.swap) ? 0 : 1, lo = 1 - hi;
						uint32_t sum = ((value[hi] << 8) | value[lo]) + ((left[hi] << 8) | left[lo]);
						value[hi] = (uint8_t)(sum >> 8);
						value[lo] = (uint8_t)sum;
					}
				}
			}
			Header header = make_header(ImageStreamTIFF::CompressionNone, {}, ImageStreamTIFF::PhotometricWhite, ImageStreamTIFF::PredictorHorizontal);
			// The number of samples is the length of this list, so a pixel of 5 samples takes five
			// equal entries.
			for(uint32_t k = 0; k < c.samples; k++) header.bits_per_sample.append(c.bits);
			header.swap = c.swap;
			Decoded result = decode(header, src, 0, Width, Height);
			EXPECT_TRUE(result.status);
			EXPECT_TRUE(result.data == expected);
		}
	}

	// one block of raw samples through set_data into a fresh image
	Image set_block(Format format, const Header &header, const Bytes &src, uint32_t width, uint32_t height, uint32_t image_width, uint32_t image_height, uint32_t x = 0, uint32_t y = 0, bool *status = nullptr) {
		Image image;
		EXPECT_TRUE(image.create2D(format, image_width, image_height));
		Array<uint8_t> data(src.size(), src.data());
		bool ret = ImageStreamTIFF::set_data(image, 0, image.getSlice(0), data, header, x, y, width, height);
		// A caller that passes status expects a refusal and tests it itself; without it the block
		// has to be accepted.
		if(status) *status = ret;
		else EXPECT_TRUE(ret);
		return image;
	}

	TEST(ImageTIFFDecode, Samples) {
		// 1 bit, zero is white: a set bit is black after the inversion
		Header bilevel = make_header(ImageStreamTIFF::CompressionNone, { 1 }, ImageStreamTIFF::PhotometricBlack);
		// Nine pixels need a second byte, of which just the top bit is used. The two set bits,
		// pixels 0 and 8, come out as 0.
		Image image = set_block(FormatRu8n, bilevel, { 0x80, 0x80 }, 9, 1, 9, 1);
		EXPECT_EQ(ImageTest::bytes(image), Bytes({ 0, 255, 255, 255, 255, 255, 255, 255, 0 }));

		// 4-bit grey: the first pixel in the high bits, scaled by 17
		Header gray4 = make_header(ImageStreamTIFF::CompressionNone, { 4 }, ImageStreamTIFF::PhotometricWhite);
		// 0x1F holds 1 and 15, and the high half of 0x80 is 8, which gives 17, 255 and 136. The
		// low half of the last byte is padding.
		image = set_block(FormatRu8n, gray4, { 0x1F, 0x80 }, 3, 1, 3, 1);
		EXPECT_EQ(ImageTest::bytes(image), Bytes({ 17, 255, 136 }));

		// 4-bit palette: indices 1 and 2, and an index beyond the map is black
		Header palette = make_header(ImageStreamTIFF::CompressionNone, { 4 }, ImageStreamTIFF::PhotometricPalette);
		// The map holds all reds, then all greens, then all blues: with three entries, index 1
		// takes elements 1, 4 and 7, that is 11 21 31.
		palette.color_map = { 10, 11, 12, 20, 21, 22, 30, 31, 32 };
		image = set_block(FormatRGBu8n, palette, { 0x12, 0x30 }, 4, 1, 4, 1);
		EXPECT_EQ(ImageTest::bytes(image), Bytes({ 11, 21, 31, 12, 22, 32, 0, 0, 0, 10, 20, 30 }));

		// 16-bit zero is white inverts; signed samples do not
		Header white16 = make_header(ImageStreamTIFF::CompressionNone, { 16 }, ImageStreamTIFF::PhotometricBlack);
		image = set_block(FormatRu16n, white16, { 0x00, 0x01, 0xFF, 0xFF }, 2, 1, 2, 1);
		EXPECT_EQ(ImageTest::bytes(image), Bytes({ 0xFF, 0xFE, 0x00, 0x00 }));
		// The same header and bytes as before; here the signed image format alone turns the
		// inversion off.
		image = set_block(FormatRi16n, white16, { 0x00, 0x01, 0xFF, 0xFF }, 2, 1, 2, 1);
		EXPECT_EQ(ImageTest::bytes(image), Bytes({ 0x00, 0x01, 0xFF, 0xFF }));

		// LogL: Y = 2^((v + 0.5) / 256 - 64), bit 15 the sign
		Header logl = make_header(ImageStreamTIFF::CompressionNone, { 16 }, ImageStreamTIFF::PhotometricLOGL);
		// The samples are taken high byte first: 0x4000 is 16384, and 16384.5 / 256 - 64 leaves
		// 0.5 / 256. In 0xC000 the same value has bit 15 set, so the result is negative.
		image = set_block(FormatRf32, logl, { 0x40, 0x00, 0xC0, 0x00 }, 2, 1, 2, 1);
		const float *values = (const float*)image.getData();
		EXPECT_NEAR(values[0], std::exp2(0.5 / 256.0), 1e-6);
		EXPECT_NEAR(values[1], -std::exp2(0.5 / 256.0), 1e-6);

		// a tile past the right and bottom edges writes only the pixels inside
		Header gray = make_header(ImageStreamTIFF::CompressionNone, { 8 }, ImageStreamTIFF::PhotometricWhite);
		Bytes tile(16);
		for(uint32_t i = 0; i < 16; i++) tile[i] = (uint8_t)(i + 1);
		// A 4 x 4 tile at (4, 2) of a 6 x 5 image leaves room for 2 columns and 3 rows.
		image = set_block(FormatRu8n, gray, tile, 4, 4, 6, 5, 4, 2);
		Bytes expected(30, 0);
		for(uint32_t j = 0; j < 3; j++) {
			// Source rows are still 4 apart although 2 pixels of each are used: the image gets 1
			// 2, then 5 6, then 9 10.
			for(uint32_t i = 0; i < 2; i++) expected[(2 + j) * 6 + 4 + i] = (uint8_t)(j * 4 + i + 1);
		}
		EXPECT_EQ(ImageTest::bytes(image), expected);

		// rows that the decoded data do not hold
		LogLines log;
		bool status = true;
		// Four pixels need four bytes and three are given. The two calls after it use 2-bit
		// samples, which neither the plain nor the palette path takes.
		set_block(FormatRu8n, gray, { 1, 2, 3 }, 2, 2, 2, 2, 0, 0, &status);
		EXPECT_FALSE(status);
		set_block(FormatRu8n, make_header(ImageStreamTIFF::CompressionNone, { 2 }), { 1, 2 }, 2, 1, 2, 1, 0, 0, &status);
		EXPECT_FALSE(status);
		set_block(FormatRGBu8n, make_header(ImageStreamTIFF::CompressionNone, { 2 }, ImageStreamTIFF::PhotometricPalette), { 1, 2 }, 2, 1, 2, 1, 0, 0, &status);
		EXPECT_FALSE(status);
		EXPECT_EQ(log.text(), "ImageStreamTIFF::set_data(): invalid data\nImageStreamTIFF::set_data(): unsupported bits 2\nImageStreamTIFF::set_data(): unsupported palette bits 2\n");
	}

	TEST(ImageTIFFDecode, JPEGStream) {
		Header header = make_header(ImageStreamTIFF::CompressionJPEG7, { 8 });
		// These tables don't begin with the JPEG start marker 0xFF 0xD8, so they can't be joined
		// with the strip.
		header.jpeg_tables = { 0x00, 0xD8 };
		LogLines log;
		EXPECT_FALSE(decode(header, { 0xFF, 0xD8, 0xFF, 0xD9 }, 4).status);
		// The start marker is right here, but the table segment gives its length as 1, and a JPEG
		// length counts its own two bytes.
		header.jpeg_tables = { 0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x01 };
		EXPECT_FALSE(decode(header, { 0xFF, 0xD8, 0xFF, 0xD9 }, 4).status);
		// Without tables the strip has to be a complete JPEG, and this one ends right after its
		// start marker.
		header.jpeg_tables.clear();
		EXPECT_FALSE(decode(header, { 0xFF, 0xD8, 0xFF, 0xD9 }, 4).status);
		Header old = make_header(ImageStreamTIFF::CompressionJPEG6, { 8 });
		old.jpeg_proc = ImageStreamTIFF::JPEGProcLossless;
		EXPECT_FALSE(decode(old, { 0xFF, 0xD8 }, 4).status);
		// The first three lines and the last are compared; the messages between them are not fixed
		// by this test.
		ASSERT_GE(log.lines.size(), 6u) << log.text();
		EXPECT_EQ(log.lines[0], "ImageStreamTIFF::jpeg_decode(): invalid JPEG stream\n");
		EXPECT_EQ(log.lines[1], "ImageStreamTIFF::uncompress(): can't uncompress data\n");
		EXPECT_EQ(log.lines[2], "ImageStreamTIFF::jpeg_decode(): invalid JPEG stream\n");
		EXPECT_EQ(log.lines.back(), "ImageStreamTIFF::uncompress(): unsupported compression JPEG6 (6)\n");
	}

	/*
	 * Whole files.
	 */
	struct File {
		Block block;
		std::vector<Entry> entries;

		File(bool big_endian = false) : block(big_endian) {}

		// a directory of the entries with each strip's offset and size; returns its offset
		uint32_t add(const std::vector<Bytes> &strips, std::vector<Entry> extra = {}, size_t *next = nullptr) {
			// The strips are appended before the directory, so their offsets are known when the
			// entries are made.
			std::vector<uint32_t> offsets, sizes;
			for(const Bytes &strip : strips) {
				offsets.push_back((uint32_t)block.bytes.size());
				sizes.push_back((uint32_t)strip.size());
				block.bytes.insert(block.bytes.end(), strip.begin(), strip.end());
			}
			Entry offset_entry { 273, 4, (uint32_t)offsets.size(), {} };
			Entry size_entry { 279, 4, (uint32_t)sizes.size(), {} };
			// The values go through encode32, so the offsets follow the byte order of the block
			// like any other entry.
			for(uint32_t value : offsets) for(uint8_t byte : block.encode32({ value })) offset_entry.data.push_back(byte);
			for(uint32_t value : sizes) for(uint8_t byte : block.encode32({ value })) size_entry.data.push_back(byte);
			// The two strip entries come after extra whatever their tags, so a directory may be
			// out of tag order. The size entry is the last one, which the patches in BrokenFiles
			// count on.
			extra.push_back(offset_entry);
			extra.push_back(size_entry);
			return block.directory(extra, next);
		}
	};

	struct Loaded {
		bool status;
		Image image;
		std::string log;
	};

	Loaded load(const Bytes &bytes, bool info = false) {
		Blob blob(bytes.data(), bytes.size());
		Loaded ret;
		// Set up before the load, so warnings of a load that succeeds are returned as well.
		LogLines log(Log::Warning);
		ret.status = (info) ? image_stream_tiff.info(blob, ret.image, Image::FlagNone, 0, nullptr) : image_stream_tiff.load(blob, ret.image, Image::FlagNone, 0, nullptr);
		ret.log = log.text();
		return ret;
	}

	std::vector<Entry> gray_entries(const Block &b, uint32_t width, uint32_t height) {
		// Width, height, 8 bits and photometric 1. With no compression, sample format or rows per
		// strip given, the loader has to use its defaults for them.
		return { b.longs(256, { width }), b.longs(257, { height }), b.shorts(258, { 8 }), b.shorts(262, { 1 }) };
	}

	TEST(ImageTIFFFile, MipmapChain) {
		for(bool big_endian : { false, true }) {
			// 4x4, 2x2, 1x1: a full chain
			File file(big_endian);
			size_t next = 0;
			// add() stores in next the position of the directory's link, which is 0 until the
			// following directory is known. set32 then patches it, and the last directory keeps 0
			// as the end of the chain.
			file.block.setFirst(file.add({ Bytes(16, 4) }, gray_entries(file.block, 4, 4), &next));
			size_t next2 = 0;
			file.block.set32(next, file.add({ Bytes(4, 2) }, gray_entries(file.block, 2, 2), &next2));
			file.block.set32(next2, file.add({ Bytes(1, 1) }, gray_entries(file.block, 1, 1)));
			Loaded loaded = load(file.block.bytes);
			ASSERT_TRUE(loaded.status) << loaded.log;
			EXPECT_EQ(loaded.image.getMipmaps(), 3u);
			// Each level is filled with its own value, so swapped or missing levels would show.
			EXPECT_EQ(ImageTest::bytes(loaded.image), Bytes({ 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 2, 2, 2, 2, 1 }));

			// a second directory of another size is a thumbnail, and ignored
			File thumbnail(big_endian);
			thumbnail.block.setFirst(thumbnail.add({ Bytes(16, 4) }, gray_entries(thumbnail.block, 4, 4), &next));
			// Half of 4 x 4 is 2 x 2, so 3 x 3 can't be the next level. The load still succeeds,
			// with one level.
			thumbnail.block.set32(next, thumbnail.add({ Bytes(9, 2) }, gray_entries(thumbnail.block, 3, 3)));
			loaded = load(thumbnail.block.bytes);
			ASSERT_TRUE(loaded.status) << loaded.log;
			EXPECT_EQ(loaded.image.getMipmaps(), 1u);
		}
	}

	TEST(ImageTIFFFile, Formats) {
		struct Case {
			const char *name;
			// A function taking the block, as the values have to be encoded in that block's byte
			// order.
			std::vector<Entry> (*entries)(const Block &);
			const char *format;		// null when refused
			const char *line;
		};
		// Of five samples the first four are kept as RGBA. The palettes have two entries; one
		// value above 255 in the map, 256 here, is enough to choose the 16-bit format. In the
		// refusal lines the numbers are bits, sample count and sample format, the last being 1
		// where the tag is absent.
		const Case cases[] = {
			{ "signed 16-bit RGB", [](const Block &b) { return std::vector<Entry> { b.shorts(258, { 16, 16, 16 }), b.shorts(262, { 2 }), b.shorts(339, { 2, 2, 2 }) }; }, "RGBi16n", nullptr },
			{ "8-bit float", [](const Block &b) { return std::vector<Entry> { b.shorts(258, { 8 }), b.shorts(262, { 1 }), b.shorts(339, { 3 }) }; }, nullptr, "ImageStreamTIFF::create(): unsupported photometric White (1) 8x1 3\n" },
			{ "five 8-bit samples", [](const Block &b) { return std::vector<Entry> { b.shorts(258, { 8, 8, 8, 8, 8 }), b.shorts(262, { 2 }) }; }, "RGBAu8n", nullptr },
			{ "CMYK", [](const Block &b) { return std::vector<Entry> { b.shorts(258, { 8, 8, 8, 8 }), b.shorts(262, { 5 }) }; }, nullptr, "ImageStreamTIFF::create(): unsupported photometric CMYK (5) 8x4 1\n" },
			{ "palette of 8-bit values", [](const Block &b) { return std::vector<Entry> { b.shorts(258, { 8 }), b.shorts(262, { 3 }), b.shorts(320, { 0, 255, 1, 2, 3, 4 }) }; }, "RGBu8n", nullptr },
			{ "palette of 16-bit values", [](const Block &b) { return std::vector<Entry> { b.shorts(258, { 8 }), b.shorts(262, { 3 }), b.shorts(320, { 0, 256, 1, 2, 3, 4 }) }; }, "RGBu16n", nullptr },
			{ "palette without a map", [](const Block &b) { return std::vector<Entry> { b.shorts(258, { 8 }), b.shorts(262, { 3 }) }; }, nullptr, "ImageStreamTIFF::create(): color map is not defined\n" },
			{ "no photometric", [](const Block &b) { return std::vector<Entry> { b.shorts(258, { 8 }) }; }, nullptr, "ImageStreamTIFF::create(): photometric is not defined\n" },
			{ "no bits per sample", [](const Block &b) { return std::vector<Entry> { b.shorts(262, { 1 }) }; }, nullptr, "ImageStreamTIFF::create(): bits per sample is not defined\n" },
			{ "planar configuration 3", [](const Block &b) { return std::vector<Entry> { b.shorts(258, { 8 }), b.shorts(262, { 1 }), b.shorts(284, { 3 }) }; }, nullptr, "ImageStreamTIFF::create(): unsupported configuration 3\n" },
			{ "fax compression", [](const Block &b) { return std::vector<Entry> { b.shorts(258, { 1 }), b.shorts(262, { 1 }), b.shorts(259, { 3 }) }; }, nullptr, "ImageStreamTIFF::create(): unsupported compression ITU4 (3)\n" },
			{ "unknown tags skipped", [](const Block &b) { return std::vector<Entry> { b.shorts(258, { 8 }), b.shorts(262, { 1 }), b.ascii(305, "software name"), Entry { 700, 1, 3, { 1, 2, 3 } } }; }, "Ru8n", nullptr },
		};
		for(const Case &c : cases) {
			File file;
			std::vector<Entry> entries = c.entries(file.block);
			entries.insert(entries.begin(), { file.block.longs(256, { 2 }), file.block.longs(257, { 2 }) });
			// 128 bytes are more than any case that loads needs; the largest, three 16-bit
			// samples, takes 24. The value 1 is also a valid index into the two-entry palettes.
			file.block.setFirst(file.add({ Bytes(128, 1) }, entries));
			Loaded loaded = load(file.block.bytes);
			if(c.format) {
				EXPECT_TRUE(loaded.status) << c.name << ": " << loaded.log;
				EXPECT_STREQ(loaded.image.getFormatName(), c.format) << c.name;
				EXPECT_EQ(loaded.log, "") << c.name;
			} else {
				EXPECT_FALSE(loaded.status) << c.name;
				// create() gives the reason and load() adds its own line; nothing else may be
				// logged.
				EXPECT_EQ(loaded.log, std::string(c.line) + "ImageStreamTIFF::load(): can't create image\n") << c.name;
			}
		}
	}

	TEST(ImageTIFFFile, BrokenFiles) {
		struct Case {
			const char *name;
			Bytes (*make)();
			bool status;
			// The start of the log for a file that loads, and the complete log for one that is
			// refused.
			const char *log;
		};
		const Case cases[] = {
			{ "directory loop", [] {
				File file;
				size_t next = 0;
				uint32_t first = file.add({ Bytes(4, 9) }, gray_entries(file.block, 2, 2), &next);
				file.block.setFirst(first);
				// The link of the directory points back at the directory itself. The loader has to
				// notice this, stop there and keep the image it has.
				file.block.set32(next, first);
				return file.block.bytes;
			}, true, "ImageStreamTIFF::create(): IFD loop at offset " },
			{ "rows per strip 0", [] {
				File file;
				std::vector<Entry> entries = gray_entries(file.block, 2, 3);
				entries.push_back(file.block.longs(278, { 0 }));
				file.block.setFirst(file.add({ Bytes(6, 9) }, entries));
				return file.block.bytes;
			}, true, "" },
			{ "strip past the end", [] {
				File file;
				file.block.setFirst(file.add({ Bytes(4, 9) }, gray_entries(file.block, 2, 2)));
				// Counted from the end: 4 bytes of next link, the 12-byte size entry and the
				// 4-byte value of the entry before it, which is the strip offset. This holds
				// because the values of all entries fit into their fields, so nothing follows the
				// directory.
				file.block.set32(file.block.bytes.size() - 12 - 4 - 4, 0x7FFFFFF0);
				return file.block.bytes;
			}, false, "ImageStreamTIFF::load(): can't seek to 0 strip\n" },
			{ "strip longer than the file", [] {
				File file;
				file.block.setFirst(file.add({ Bytes(4, 9) }, gray_entries(file.block, 2, 2), nullptr));
				// the size field of the last entry
				file.block.set32(file.block.bytes.size() - 4 - 4, 0x7FFFFFF0);
				return file.block.bytes;
			}, false, "ImageStreamTIFF::load(): can't read 0 strip\n" },
			{ "short strip table", [] {
				File file;
				std::vector<Entry> entries = gray_entries(file.block, 2, 4);
				entries.push_back(file.block.longs(278, { 1 }));
				// Two strips of one row each for an image of four rows.
				file.block.setFirst(file.add({ Bytes(2, 9), Bytes(2, 8) }, entries));
				return file.block.bytes;
			}, true, "" },
			{ "image beyond 4 GiB", [] {
				File file;
				// 70000 * 70000 is 4.9 billion bytes, above the 4294967296 that 32 bits can count.
				file.block.setFirst(file.add({ Bytes(4, 9) }, { file.block.longs(256, { 70000 }), file.block.longs(257, { 70000 }), file.block.shorts(258, { 8 }), file.block.shorts(262, { 1 }) }));
				return file.block.bytes;
			}, false, "ImageStreamTIFF::create(): unsupported image size 70000x70000\nImageStreamTIFF::load(): can't create image\n" },
			{ "tile beyond 4 GiB", [] {
				File file;
				std::vector<Entry> entries = gray_entries(file.block, 2, 2);
				// 65536 * 65536 is exactly 2^32, which a 32-bit size would hold as 0. The image
				// itself is 2 x 2, so the block size has to be tested on its own.
				entries.push_back(file.block.longs(322, { 0x10000 }));
				entries.push_back(file.block.longs(323, { 0x10000 }));
				file.block.setFirst(file.add({ Bytes(4, 9) }, entries));
				return file.block.bytes;
			}, false, "ImageStreamTIFF::create(): unsupported block size 65536x65536\nImageStreamTIFF::load(): can't create image\n" },
			{ "raw data beyond the file", [] {
				File file;
				// 200 x 200 raw pixels need 40000 bytes, more than the whole file holds, so the
				// image is refused before any strip is read.
				file.block.setFirst(file.add({ Bytes(4, 9) }, gray_entries(file.block, 200, 200)));
				return file.block.bytes;
			}, false, "ImageStreamTIFF::create(): image data is out of the stream 200x200\nImageStreamTIFF::load(): can't create image\n" },
			{ "no strips", [] {
				Block block(false);
				block.setFirst(block.directory(gray_entries(block, 2, 2)));
				return block.bytes;
			}, false, "ImageStreamTIFF::create(): image data is not defined\nImageStreamTIFF::load(): can't create image\n" },
			{ "array past the end", [] {
				Block block(false);
				// The count asks for nearly 8 GiB of 16-bit values, so it has to be held against
				// the stream's size.
				block.setFirst(block.directory({ Entry { 258, 3, 0xFFFFFFFFu, { 0, 0, 0, 0 } } }));
				return block.bytes;
			}, false, "ImageStreamTIFF::create(): can't read IFD parameter 0x0102\nImageStreamTIFF::load(): can't create image\n" },
			{ "wrong value type", [] {
				Block block(false);
				// Type 5 is a rational, which isn't accepted as a width.
				block.setFirst(block.directory({ Entry { 256, 5, 1, { 0, 0, 0, 0 } } }));
				return block.bytes;
			}, false, "ImageStreamTIFF::read_uvalue(): can't read 5 1 value\nImageStreamTIFF::create(): can't read IFD parameter 0x0100\nImageStreamTIFF::load(): can't create image\n" },
			{ "directory past the end", [] {
				Block block(false);
				block.setFirst(1000);
				return block.bytes;
			}, false, "ImageStreamTIFF::create(): can't seek to IFD\nImageStreamTIFF::load(): can't create image\n" },
			{ "BigTIFF offset size 4", [] {
				return Bytes { 'I', 'I', 43, 0, 4, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0 };
			}, false, "ImageStreamTIFF::create(): invalid BigTIFF header 4 0\nImageStreamTIFF::load(): can't create image\n" },
			{ "magic", [] {
				// The message shows the first four bytes as one little-endian number: 0x49 0x49
				// 0x2C 0x00 gives 0x002c4949.
				return Bytes { 'I', 'I', 44, 0, 8, 0, 0, 0 };
			}, false, "ImageStreamTIFF::create(): invalid magic 0x002c4949\nImageStreamTIFF::load(): can't create image\n" },
		};
		for(const Case &c : cases) {
			Loaded loaded = load(c.make());
			EXPECT_EQ(loaded.status, c.status) << c.name << ": " << loaded.log;
			// Compares just the beginning, because the loop message goes on with an offset.
			// Refused files are compared in full below.
			EXPECT_EQ(loaded.log.substr(0, strlen(c.log)), c.log) << c.name;
			if(!c.status) {
				EXPECT_EQ(loaded.log, c.log) << c.name;
			}
		}

		// rows per strip 0 means the whole height; rows no strip covers are zero
		Loaded loaded = load(cases[1].make());
		EXPECT_EQ(ImageTest::bytes(loaded.image), Bytes(6, 9));
		// These indices are positions in cases, so a case added further up moves them: 1 is rows
		// per strip 0, 4 the short strip table and 7 the raw data beyond the file.
		loaded = load(cases[4].make());
		EXPECT_EQ(ImageTest::bytes(loaded.image), Bytes({ 9, 9, 8, 8, 0, 0, 0, 0 }));
		// info does not allocate even for raw data beyond the file
		loaded = load(cases[7].make(), true);
		EXPECT_TRUE(loaded.status) << loaded.log;
		EXPECT_FALSE(loaded.image.isAllocated());
	}

	TEST(ImageTIFFFile, CompressedStripsDecodeInPlace) {
		// 4x2 grey, one row per strip: rows the data does not reach are zero,
		// a Deflate strip that inflates short is refused
		auto deflate = [](const Bytes &raw) {
			uLongf size = compressBound((uLong)raw.size());
			Bytes ret(size);
			// size goes in as the room available and comes back as the length written, to which
			// the buffer is then cut.
			compress(ret.data(), &size, raw.data(), (uLong)raw.size());
			ret.resize(size);
			return ret;
		};
		struct Case {
			const char *name;
			uint32_t compression, predictor;
			std::vector<Bytes> strips;
			Bytes pixels;
			const char *log;
		};
		// 0x01 copies 7 and 8 and leaves two zeros, and 0xFD repeats 5 four times. With the
		// predictor, adding 255 is subtracting 1 modulo 256, so 4 255 255 255 becomes 4 3 2 1. A
		// case without pixels is one that must be refused.
		const Case cases[] = {
			{ "PackBits", 32773, 1, { { 0x01, 7, 8 }, { 0xFD, 5 } }, { 7, 8, 0, 0, 5, 5, 5, 5 }, "" },
			{ "LZW ended early", 5, 1, { lzw_encode({ 256, 9, 257 }), lzw_encode({ 256, 1, 2, 3, 4, 257 }) }, { 9, 0, 0, 0, 1, 2, 3, 4 }, "" },
			{ "Deflate and predictor", 8, 2, { deflate({ 1, 1, 1, 1 }), deflate({ 4, 255, 255, 255 }) }, { 1, 2, 3, 4, 4, 3, 2, 1 }, "" },
			{ "Deflate short", 8, 1, { deflate({ 1, 2 }), deflate({ 1, 2, 3, 4 }) }, {}, "ImageStreamTIFF::set_data(): invalid data\nImageStreamTIFF::load(): can't set 0 strip\n" },
		};
		for(const Case &c : cases) {
			File file;
			std::vector<Entry> entries = gray_entries(file.block, 4, 2);
			entries.push_back(file.block.shorts(259, { c.compression }));
			entries.push_back(file.block.shorts(317, { c.predictor }));
			entries.push_back(file.block.longs(278, { 1 }));
			file.block.setFirst(file.add(c.strips, entries));
			// from a mapping and from a stream that has none, into an image that held other pixels
			for(bool mapped : { true, false }) {
				Blob blob(file.block.bytes.data(), file.block.bytes.size());
				StreamTest::VectorStream stream(file.block.bytes);
				Image image;
				image.create2D(FormatRu8n, 4, 2);
				// A byte that the decoder leaves alone stays 0xEE, so the zeros expected after
				// short data must really have been written.
				memset(image.getData(), 0xEE, image.getDataSize());
				LogLines log(Log::Warning);
				// The casts give both branches the common type Stream, which the conditional needs
				// to pick one by reference.
				bool status = image_stream_tiff.load((mapped) ? (Stream&)blob : (Stream&)stream, image, Image::FlagNone, 0, nullptr);
				EXPECT_EQ(log.text(), c.log) << c.name << " " << mapped;
				EXPECT_EQ(status, c.pixels.size() != 0) << c.name << " " << mapped;
				if(status) {
					EXPECT_EQ(ImageTest::bytes(image), c.pixels) << c.name << " " << mapped;
				}
			}
		}
	}

} // namespace
