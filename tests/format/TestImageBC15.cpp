// BC1 to BC5 coder: palettes of hand-made blocks, encoder choices on small
// blocks, round trips over every format and layout, determinism across pools,
// the refusals, and Pillow's DDS decoder as a peer.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include <NorvaneTest.h>

#include <core/PelkAsync.h>
#include <format/coder/PelkImageBC15.h>

#include <NorvaneTestLog.h>

#include "AddressSpace.h"
#include "BlockCoderImage.h"
#include "WideBlockImage.h"

using namespace Pelk;
using NorvaneTest::LogLines;

namespace {

	using Bytes = std::vector<uint8_t>;

	Image make_blocks(Format format, uint32_t width, uint32_t height, const Bytes &bytes) {
		Image ret;
		EXPECT_TRUE(ret.create2D(format, width, height));
		EXPECT_EQ(ret.getDataSize(), bytes.size());
		if(ret.isAllocated()) memcpy(ret.getData(), bytes.data(), Pelk::min(bytes.size(), ret.getDataSize()));
		return ret;
	}

	Image make_pixels(Format format, uint32_t width, uint32_t height, const Bytes &bytes) {
		Image ret;
		EXPECT_TRUE(ret.create2D(format, width, height));
		EXPECT_EQ(ret.getDataSize(), bytes.size());
		if(ret.isAllocated()) memcpy(ret.getData(), bytes.data(), Pelk::min(bytes.size(), ret.getDataSize()));
		return ret;
	}

	Bytes bytes(const Image &image, size_t offset = 0, size_t size = ~(size_t)0) {
		size = Pelk::min(size, image.getDataSize() - offset);
		return Bytes(image.getData() + offset, image.getData() + offset + size);
	}

	Image decode(const Image &blocks, Format format = FormatUnknown) {
		return image_coder_bc15.decode(format, blocks, Image::FlagNone, nullptr);
	}

	Image encode(const Image &pixels, Format format, Image::Flags flags = Image::FlagNone, Async *async = nullptr) {
		return image_coder_bc15.encode(format, pixels, flags, async);
	}

} // namespace

TEST(ImageBC15Test, Registered) {
	for(Format format : { FormatBC1RGBu8n, FormatBC1RGBu8ns, FormatBC1RGBAu8n, FormatBC1RGBAu8ns, FormatBC2RGBAu8n, FormatBC2RGBAu8ns,
		FormatBC3RGBAu8n, FormatBC3RGBAu8ns, FormatBC4Ri8n, FormatBC4Ru8n, FormatBC5RGi8n, FormatBC5RGu8n }) {
		EXPECT_EQ(ImageCoder::get(format), &image_coder_bc15) << getFormatName(format);
	}
	EXPECT_NE(ImageCoder::get(FormatBC7RGBAu8n), &image_coder_bc15);
}

TEST(ImageBC15Test, DecodePalettes) {
	// pixels 0..3 (or 0..7) take indices 0..3 (0..7), the others index 0
	const Bytes four = { 0x34, 0x12, 0x42, 0x08, 0xe4, 0, 0, 0 };
	const Bytes three = { 0x42, 0x08, 0x34, 0x12, 0xe4, 0, 0, 0 };
	const Bytes eight = { 200, 10, 0x88, 0xc6, 0xfa, 0, 0, 0 };
	const Bytes six = { 10, 200, 0x88, 0xc6, 0xfa, 0, 0, 0 };
	auto concat = [](Bytes a, const Bytes &b) { a.insert(a.end(), b.begin(), b.end()); return a; };
	struct Case { Format format; Bytes block; Format target; Bytes pixels; } cases[] = {
		// (2·c0 + c1 + 1)/3 and (c0 + 2·c1 + 1)/3 from the replicated 5:6:5 ends
		{ FormatBC1RGBu8n, four, FormatRGBu8n, { 16, 69, 165, 8, 8, 16, 13, 49, 115, 11, 28, 66 } },
		// color_0 <= color_1: the mean and transparent black
		{ FormatBC1RGBu8n, three, FormatRGBu8n, { 8, 8, 16, 16, 69, 165, 12, 39, 91, 0, 0, 0 } },
		{ FormatBC1RGBAu8n, three, FormatRGBAu8n, { 8, 8, 16, 255, 16, 69, 165, 255, 12, 39, 91, 255, 0, 0, 0, 0 } },
		// the colour block of BC2 and BC3 always has four colours
		{ FormatBC3RGBAu8n, concat({ 255, 255, 0, 0, 0, 0, 0, 0 }, three), FormatRGBAu8n, { 8, 8, 16, 255, 16, 69, 165, 255, 11, 28, 66, 255, 13, 49, 115, 255 } },
		{ FormatBC2RGBAu8n, concat({ 0x10, 0xf2, 0, 0, 0, 0, 0, 0 }, three), FormatRGBAu8n, { 8, 8, 16, 0, 16, 69, 165, 17, 11, 28, 66, 34, 13, 49, 115, 255 } },
		// ((7 − i)·a0 + i·a1 + 3)/7, and ((5 − i)·a0 + i·a1 + 1)/5 with 0 and 255
		{ FormatBC4Ru8n, eight, FormatRu8n, { 200, 10, 173, 146, 119, 91, 64, 37 } },
		{ FormatBC4Ru8n, six, FormatRu8n, { 10, 200, 48, 86, 124, 162, 0, 255 } },
		{ FormatBC3RGBAu8n, concat(eight, four), FormatRGBAu8n, { 16, 69, 165, 200, 8, 8, 16, 10, 13, 49, 115, 173, 11, 28, 66, 146 } },
		// signed ends compare as signed: 127 > −127 is the eight-value palette
		{ FormatBC4Ri8n, { 0x7f, 0x81, 0x88, 0xc6, 0xfa, 0, 0, 0 }, FormatRi8n, { 0x7f, 0x81, 91, 54, 18, (uint8_t)-18, (uint8_t)-54, (uint8_t)-91 } },
		// and −100 < 50 the six-value one, whose extremes are −127 and 127
		{ FormatBC4Ri8n, { (uint8_t)-100, 50, 0x88, 0xc6, 0xfa, 0, 0, 0 }, FormatRi8n, { (uint8_t)-100, 50, (uint8_t)-70, (uint8_t)-40, (uint8_t)-10, 20, 0x81, 0x7f } },
		// −128 reads as −127
		{ FormatBC4Ri8n, { 0x80, 0x80, 0x88, 0xc6, 0xfa, 0, 0, 0 }, FormatRi8n, { 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0x7f } },
		// BC5 is red then green
		{ FormatBC5RGu8n, concat(eight, six), FormatRGu8n, { 200, 10, 10, 200, 173, 48, 146, 86 } },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(getFormatName(c.format));
		LogLines log(Log::Warning);
		Image image = decode(make_blocks(c.format, 4, 4, c.block));
		ASSERT_EQ(image.getFormat(), c.target);
		EXPECT_EQ(bytes(image, 0, c.pixels.size()), c.pixels);
		EXPECT_EQ(log.text(), "");
	}
}

TEST(ImageBC15Test, DecodeEveryAlphaPalette) {
	// a block per pair of ends, its pixels taking indices 0..7 twice: every
	// entry against ((7 − i)·a0 + i·a1 + 3)/7, or ((5 − i)·a0 + i·a1 + 1)/5 with 0 and 255
	Bytes blocks;
	for(uint32_t a0 = 0; a0 < 256; a0++) {
		for(uint32_t a1 = 0; a1 < 256; a1++) {
			const Bytes block = { (uint8_t)a0, (uint8_t)a1, 0x88, 0xc6, 0xfa, 0x88, 0xc6, 0xfa };
			blocks.insert(blocks.end(), block.begin(), block.end());
		}
	}
	Image image = decode(make_blocks(FormatBC4Ru8n, 1024, 1024, blocks));
	ASSERT_EQ(image.getFormat(), FormatRu8n);
	size_t wrong = 0;
	for(uint32_t a0 = 0; a0 < 256; a0++) {
		for(uint32_t a1 = 0; a1 < 256; a1++) {
			uint32_t block = a0 * 256 + a1;
			for(uint32_t i = 0; i < 8; i++) {
				uint32_t expected = 0;
				if(a0 > a1) expected = (i == 0) ? a0 : (i == 1) ? a1 : ((8 - i) * a0 + (i - 1) * a1 + 3) / 7;
				else expected = (i == 0) ? a0 : (i == 1) ? a1 : (i == 6) ? 0 : (i == 7) ? 255 : ((6 - i) * a0 + (i - 1) * a1 + 1) / 5;
				// pixel i of the block: row i / 4, column i % 4
				uint32_t x = (block % 256) * 4 + i % 4, y = (block / 256) * 4 + i / 4;
				wrong += (image.getData()[(size_t)y * 1024 + x] != expected);
			}
		}
	}
	EXPECT_EQ(wrong, 0u);
}

TEST(ImageBC15Test, DecodeTargets) {
	const Bytes bc1(8, 0);
	struct Case { Format format; Format requested; Format target; const char *warning; } cases[] = {
		{ FormatBC1RGBAu8n, FormatRGBu8n, FormatRGBu8n, "" },
		{ FormatBC3RGBAu8ns, FormatRGBu8ns, FormatRGBu8ns, "" },
		{ FormatBC1RGBAu8n, FormatRGBAu8n, FormatRGBAu8n, "" },
		{ FormatBC2RGBAu8ns, FormatUnknown, FormatRGBAu8ns, "" },
		{ FormatBC1RGBu8n, FormatRGBAu8n, FormatRGBu8n, "ImageCoderBC15::decode(): decode to RGBu8n instead of RGBAu8n\n" },
		{ FormatBC1RGBAu8ns, FormatRGBu8n, FormatRGBAu8ns, "ImageCoderBC15::decode(): decode to RGBAu8ns instead of RGBu8n\n" },
		{ FormatBC5RGi8n, FormatRGBAf32, FormatRGi8n, "ImageCoderBC15::decode(): decode to RGi8n instead of RGBAf32\n" },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(getFormatName(c.format));
		Image blocks;
		ASSERT_TRUE(blocks.create2D(c.format, 4, 4));
		LogLines log(Log::Warning);
		EXPECT_EQ(decode(blocks, c.requested).getFormat(), c.target);
		EXPECT_EQ(log.text(), c.warning);
	}
	// a BC3 image decoded as RGB leaves the alpha block unread
	Image rgb = decode(make_blocks(FormatBC3RGBAu8n, 4, 4, { 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0 }), FormatRGBu8n);
	EXPECT_EQ(bytes(rgb, 0, 3), Bytes({ 255, 255, 255 }));
}

TEST(ImageBC15Test, EncodeTargets) {
	struct Case { Format src; Format requested; Format target; size_t block_size; const char *warning; } cases[] = {
		{ FormatRu8n, FormatBC4Ru8n, FormatBC4Ru8n, 8, "" },
		{ FormatRi8n, FormatUnknown, FormatBC4Ri8n, 8, "" },
		{ FormatRGu8n, FormatBC1RGBu8n, FormatBC5RGu8n, 16, "ImageCoderBC15::encode(): encode to BC5RGu8n instead of BC1RGBu8n\n" },
		{ FormatRGBu8ns, FormatBC3RGBAu8ns, FormatBC1RGBu8ns, 8, "ImageCoderBC15::encode(): encode to BC1RGBu8ns instead of BC3RGBAu8ns\n" },
		{ FormatRGBAu8n, FormatBC1RGBu8n, FormatBC1RGBu8n, 8, "" },
		{ FormatRGBAu8n, FormatBC1RGBAu8n, FormatBC1RGBAu8n, 8, "" },
		{ FormatRGBAu8ns, FormatBC2RGBAu8ns, FormatBC2RGBAu8ns, 16, "" },
		// the RGBA rows take anything else as BC3 of the source's colour space
		{ FormatRGBAu8n, FormatBC1RGBu8ns, FormatBC3RGBAu8n, 16, "" },
		{ FormatRGBAu8ns, FormatBC4Ru8n, FormatBC3RGBAu8ns, 16, "" },
		{ FormatRGBAu8n, FormatUnknown, FormatBC3RGBAu8n, 16, "" },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(std::string(getFormatName(c.src)) + " to " + getFormatName(c.requested));
		Image pixels;
		ASSERT_TRUE(pixels.create2D(c.src, 8, 4));
		LogLines log(Log::Warning);
		Image blocks = encode(pixels, c.requested);
		EXPECT_EQ(blocks.getFormat(), c.target);
		EXPECT_EQ(blocks.getDataSize(), 2 * c.block_size);
		EXPECT_EQ(log.text(), c.warning);
	}
}

TEST(ImageBC15Test, Refusals) {
	Image rgba;
	ASSERT_TRUE(rgba.create2D(FormatRGBAf32, 4, 4));
	Image bc7;
	ASSERT_TRUE(bc7.create2D(FormatBC7RGBAu8n, 4, 4));
	LogLines log;
	EXPECT_FALSE(encode(rgba, FormatBC1RGBu8n).isLoaded());
	EXPECT_FALSE(decode(bc7).isLoaded());
	EXPECT_FALSE(encode(bc7, FormatBC3RGBAu8n).isLoaded());
	EXPECT_EQ(log.text(),
		"ImageCoderBC15::encode(): can't encode 2D RGBAf32 4x4 to BC1RGBu8n\n"
		"ImageCoderBC15::decode(): can't decode 2D BC7RGBAu8n 4x4\n"
		"ImageCoderBC15::encode(): can't encode 2D BC7RGBAu8n 4x4 to BC3RGBAu8n\n");
}

TEST(ImageBC15Test, EncodeChannelBlocks) {
	// a uniform block: equal ends and index 0 everywhere
	Image uniform = encode(make_pixels(FormatRu8n, 4, 4, Bytes(16, 77)), FormatBC4Ru8n);
	EXPECT_EQ(bytes(uniform), Bytes({ 77, 77, 0, 0, 0, 0, 0, 0 }));

	// only 0 and 255: exact in the eight-value palette
	Bytes extremes(16);
	for(uint32_t i = 0; i < 16; i++) extremes[i] = (i * 7 % 3) ? 255 : 0;
	Image pixels = make_pixels(FormatRu8n, 4, 4, extremes);
	Image blocks = encode(pixels, FormatBC4Ru8n);
	EXPECT_GT(blocks.getData()[0], blocks.getData()[1]);
	EXPECT_EQ(NorvaneTest::maxDifference(decode(blocks), pixels), 0);

	// eight or fewer values spread over the range come back within the rounding
	Bytes ramp(16);
	for(uint32_t i = 0; i < 16; i++) ramp[i] = (uint8_t)(20 + (i % 8) * 30);
	pixels = make_pixels(FormatRu8n, 4, 4, ramp);
	EXPECT_LE(NorvaneTest::maxDifference(decode(encode(pixels, FormatBC4Ru8n)), pixels), 2);
	EXPECT_LE(NorvaneTest::maxDifference(decode(encode(pixels, FormatBC4Ru8n, Image::FlagFast)), pixels), 4);

	// values next to 0 and 255 fit the six-value palette better
	Bytes edges = { 0, 255, 100, 110, 0, 255, 100, 110, 0, 255, 100, 110, 0, 255, 100, 110 };
	pixels = make_pixels(FormatRu8n, 4, 4, edges);
	blocks = encode(pixels, FormatBC4Ru8n);
	EXPECT_LE(blocks.getData()[0], blocks.getData()[1]);
	EXPECT_LE(NorvaneTest::maxDifference(decode(blocks), pixels), 1);

	// signed values use the whole −127..127 range and never write −128
	Bytes signed_ramp(16);
	for(uint32_t i = 0; i < 16; i++) signed_ramp[i] = (uint8_t)(int8_t)(-128 + (int32_t)i * 17);
	pixels = make_pixels(FormatRi8n, 4, 4, signed_ramp);
	blocks = encode(pixels, FormatBC4Ri8n);
	EXPECT_NE(blocks.getData()[0], 0x80);
	EXPECT_NE(blocks.getData()[1], 0x80);
	EXPECT_LE(NorvaneTest::maxDifference(decode(blocks), pixels), 12);
}

TEST(ImageBC15Test, EncodeColorBlocks) {
	// one pixel of alpha 127 makes the block transparent there; 128 is opaque
	Bytes rgba(64);
	for(uint32_t i = 0; i < 16; i++) {
		rgba[4 * i + 0] = (uint8_t)(100 + i * 4);
		rgba[4 * i + 1] = 100;
		rgba[4 * i + 2] = (uint8_t)(200 - i * 4);
		rgba[4 * i + 3] = 255;
	}
	rgba[4 * 5 + 3] = 127;
	rgba[4 * 6 + 3] = 128;
	Image blocks = encode(make_pixels(FormatRGBAu8n, 4, 4, rgba), FormatBC1RGBAu8n);
	const uint8_t *b = blocks.getData();
	EXPECT_LE(b[0] | (b[1] << 8), b[2] | (b[3] << 8));
	Image decoded = decode(blocks);
	ASSERT_EQ(decoded.getFormat(), FormatRGBAu8n);
	for(uint32_t i = 0; i < 16; i++) {
		SCOPED_TRACE(i);
		const uint8_t *p = decoded.getData() + 4 * i;
		if(i == 5) {
			EXPECT_EQ(Bytes(p, p + 4), Bytes({ 0, 0, 0, 0 }));
		} else {
			EXPECT_EQ(p[3], 255);
			for(uint32_t c = 0; c < 3; c++) EXPECT_LE(std::abs(p[c] - rgba[4 * i + c]), 24);
		}
	}

	// opaque black beside other colours stays opaque in BC1 with alpha
	Bytes dark(64, 0);
	for(uint32_t i = 0; i < 16; i++) {
		dark[4 * i + 0] = dark[4 * i + 1] = dark[4 * i + 2] = (i < 8) ? 0 : 200;
		dark[4 * i + 3] = 255;
	}
	decoded = decode(encode(make_pixels(FormatRGBAu8n, 4, 4, dark), FormatBC1RGBAu8n));
	for(uint32_t i = 0; i < 16; i++) EXPECT_EQ(decoded.getData()[4 * i + 3], 255) << i;
	// without alpha the black entry serves the dark pixels exactly
	Image rgb = make_pixels(FormatRGBAu8n, 4, 4, dark).toFormat(FormatRGBu8n);
	EXPECT_LE(NorvaneTest::maxDifference(decode(encode(rgb, FormatBC1RGBu8n)), rgb), 2);

	// two colours that 5:6:5 holds exactly come back exactly (the fast search starts its
	// axis on the bounding-box diagonal, which misses anti-correlated channels)
	Bytes two(48);
	for(uint32_t i = 0; i < 16; i++) {
		const uint8_t *color = (i & 1) ? (const uint8_t*)"\xff\x00\x00" : (const uint8_t*)"\x00\x00\xff";
		memcpy(&two[3 * i], color, 3);
	}
	Image pixels = make_pixels(FormatRGBu8n, 4, 4, two);
	for(Image::Flags flags : { Image::FlagNone, Image::FlagPerceptual }) {
		EXPECT_EQ(NorvaneTest::maxDifference(decode(encode(pixels, FormatBC1RGBu8n, flags)), pixels), 0) << flags;
	}

	// red, blue and their midpoint, no dark pixel: four colours miss the midpoint by
	// about 42 per channel, three colours hold all of them exactly
	Bytes three(48);
	for(uint32_t i = 0; i < 16; i++) {
		const uint8_t *color = (i % 3 == 0) ? (const uint8_t*)"\xff\x00\x00" : (i % 3 == 1) ? (const uint8_t*)"\x00\x00\xff" : (const uint8_t*)"\x80\x00\x80";
		memcpy(&three[3 * i], color, 3);
	}
	pixels = make_pixels(FormatRGBu8n, 4, 4, three);
	for(Image::Flags flags : { Image::FlagNone, Image::FlagFast, Image::FlagPerceptual }) {
		EXPECT_EQ(NorvaneTest::maxDifference(decode(encode(pixels, FormatBC1RGBu8n, flags)), pixels), 0) << flags;
	}
}

TEST(ImageBC15Test, SolidBlocksAtTheLeastError) {
	// a block of one colour takes, in every channel, the nearest value any pair of
	// 5:6:5 ends gives at one palette entry (two-thirds, or half with three colours)
	auto least = [](uint32_t value, uint32_t bits, bool half) {
		uint32_t ret = 0xffffffffu;
		auto expand = [bits](uint32_t v) { return (bits == 6) ? ((v << 2) | (v >> 4)) : ((v << 3) | (v >> 2)); };
		for(uint32_t a = 0; a < (1u << bits); a++) {
			for(uint32_t b = 0; b < (1u << bits); b++) {
				uint32_t x = (half) ? (expand(a) + expand(b) + 1) / 2 : (2 * expand(a) + expand(b) + 1) / 3;
				uint32_t d = (uint32_t)std::abs((int32_t)x - (int32_t)value);
				ret = Pelk::min(ret, d * d);
			}
		}
		return ret;
	};
	static const uint8_t colors[][3] = { { 1, 2, 3 }, { 200, 100, 37 }, { 255, 254, 253 }, { 127, 128, 129 }, { 6, 250, 91 } };
	for(const uint8_t *color : colors) {
		Bytes rgba(64);
		for(uint32_t i = 0; i < 16; i++) memcpy(&rgba[4 * i], color, 3), rgba[4 * i + 3] = 255;
		Image pixels = make_pixels(FormatRGBAu8n, 4, 4, rgba);
		for(Format format : { FormatBC1RGBAu8n, FormatBC3RGBAu8n }) {
			uint32_t bound = least(color[0], 5, false) + least(color[1], 6, false) + least(color[2], 5, false);
			if(format == FormatBC1RGBAu8n) bound = Pelk::min(bound, least(color[0], 5, true) + least(color[1], 6, true) + least(color[2], 5, true));
			for(Image::Flags flags : { Image::FlagNone, Image::FlagFast, Image::FlagBest }) {
				Image decoded = decode(encode(pixels, format, flags), FormatRGBAu8n);
				for(uint32_t i = 0; i < 16; i++) {
					uint32_t error = 0;
					for(uint32_t c = 0; c < 3; c++) {
						int32_t d = (int32_t)decoded.getData()[4 * i + c] - color[c];
						error += (uint32_t)(d * d);
					}
					EXPECT_LE(error, bound) << getFormatName(format) << " flags " << flags << " colour " << (int)color[0] << "," << (int)color[1] << "," << (int)color[2];
				}
			}
		}
	}
}

TEST(ImageBC15Test, WideSearchNoWorseThanDefault) {
	// the wide search starts where the default does and tries more pairs: on smooth
	// content it codes at least as well (a search whose fixed end drifted to the
	// trials it ordered lost to the default here)
	Image pixels;
	ASSERT_TRUE(pixels.create2D(FormatRGBu8n, 64, 64));
	NorvaneTest::fillSmooth(pixels, 5);
	auto error = [&](Image::Flags flags) {
		Image decoded = decode(encode(pixels, FormatBC1RGBu8n, flags), FormatRGBu8n);
		uint64_t ret = 0;
		for(size_t i = 0; i < pixels.getDataSize(); i++) {
			int32_t d = (int32_t)decoded.getData()[i] - pixels.getData()[i];
			ret += (uint64_t)(d * d);
		}
		return ret;
	};
	uint64_t best = error(Image::FlagBest), normal = error(Image::FlagNone), fast = error(Image::FlagFast);
	EXPECT_LE(best, normal);
	EXPECT_LE(normal, fast);
}

TEST(ImageBC15Test, PartialBlock) {
	// 2×3 pixels make one block; the missing pixels repeat the first one
	Bytes rgba = { 10, 20, 30, 0, 30, 40, 50, 60, 50, 60, 70, 120, 70, 80, 90, 180, 90, 100, 110, 240, 110, 120, 130, 255 };
	Image pixels = make_pixels(FormatRGBAu8n, 2, 3, rgba);
	Image bc3 = encode(pixels, FormatBC3RGBAu8n);
	ASSERT_EQ(bc3.getDataSize(), 16u);
	uint64_t indices = 0;
	for(uint32_t i = 0; i < 6; i++) indices |= (uint64_t)bc3.getData()[2 + i] << (8 * i);
	for(uint32_t i : { 2, 3, 6, 7, 10, 11, 12, 13, 14, 15 }) EXPECT_EQ((indices >> (3 * i)) & 7, indices & 7) << i;
	uint32_t colors = bc3.getData()[12] | (bc3.getData()[13] << 8) | (bc3.getData()[14] << 16) | ((uint32_t)bc3.getData()[15] << 24);
	for(uint32_t i : { 2, 3, 6, 7, 10, 11, 12, 13, 14, 15 }) EXPECT_EQ((colors >> (2 * i)) & 3, colors & 3) << i;
	EXPECT_LE(NorvaneTest::maxDifference(decode(bc3), pixels), 24);

	// explicit alpha: (a + 8)/17 per covered pixel, zero beyond the edges
	Image bc2 = encode(pixels, FormatBC2RGBAu8n);
	EXPECT_EQ(bytes(bc2, 0, 8), Bytes({ 0x40, 0x00, 0xb7, 0x00, 0xfe, 0x00, 0x00, 0x00 }));
	Image decoded = decode(bc2);
	for(uint32_t i = 0; i < 6; i++) EXPECT_EQ(decoded.getData()[4 * i + 3], (rgba[4 * i + 3] + 8) / 17 * 17) << i;
}

TEST(ImageBC15Test, RoundTrips) {
	// colour blocks across the folds of the pattern are far from a line: a loose
	// largest difference, a tight mean
	struct Case { Format src; Format format; int32_t bound; } cases[] = {
		{ FormatRGBu8n, FormatBC1RGBu8n, 48 },
		{ FormatRGBAu8ns, FormatBC1RGBAu8ns, 48 },
		{ FormatRGBAu8n, FormatBC2RGBAu8n, 48 },
		{ FormatRGBAu8n, FormatBC3RGBAu8n, 48 },
		{ FormatRu8n, FormatBC4Ru8n, 6 },
		{ FormatRi8n, FormatBC4Ri8n, 6 },
		{ FormatRGu8n, FormatBC5RGu8n, 6 },
		{ FormatRGi8n, FormatBC5RGi8n, 6 },
	};
	struct Layout { Image::Type type; uint32_t width, height, depth, layers; Image::Flags flags; } layouts[] = {
		{ Image::Type2D, 1, 1, 1, 1, Image::FlagNone },
		{ Image::Type2D, 4097, 3, 1, 1, Image::FlagNone },
		{ Image::Type2D, 13, 6, 1, 2, Image::FlagMipmaps },
		{ Image::Type3D, 6, 5, 3, 1, Image::FlagMipmaps },
		{ Image::TypeCube, 5, 5, 1, 1, Image::FlagNone },
	};
	Async pool;
	ASSERT_TRUE(pool.init(4, 1024 * 1024));
	for(const Case &c : cases) {
		for(const Layout &l : layouts) {
			// the long row costs most under emulation: one format of each sub-block kind
			bool long_row = (l.width > 4096);
			if(long_row && c.format != FormatBC1RGBu8n && c.format != FormatBC3RGBAu8n && c.format != FormatBC4Ri8n) continue;
			SCOPED_TRACE(std::string(getFormatName(c.format)) + " " + std::to_string(l.type) + " " + std::to_string(l.width) + "x" + std::to_string(l.height));
			Image pixels;
			ASSERT_TRUE(pixels.create(l.type, c.src, Size(l.width, l.height, l.depth), l.layers, l.flags));
			NorvaneTest::fillSmooth(pixels, (uint32_t)c.format);
			Image blocks = encode(pixels, c.format, Image::FlagNone, &pool);
			ASSERT_EQ(blocks.getFormat(), c.format);
			EXPECT_EQ(blocks.getType(), pixels.getType());
			EXPECT_EQ(blocks.getSize().depth, l.depth);
			EXPECT_EQ(blocks.getLayers(), pixels.getLayers());
			EXPECT_EQ(blocks.getFaces(), pixels.getFaces());
			EXPECT_EQ(blocks.getMipmaps(), pixels.getMipmaps());
			Image decoded = decode(blocks, c.src);
			ASSERT_EQ(decoded.getFormat(), c.src);
			if(c.format == FormatBC1RGBAu8ns) {
				// one-bit alpha: compare colours of opaque pixels only
				for(size_t i = 0; i < pixels.getDataSize(); i += 4) {
					const uint8_t *s = pixels.getData() + i, *d = decoded.getData() + i;
					EXPECT_EQ(d[3], (s[3] < 128) ? 0 : 255);
					if(s[3] < 128) continue;
					for(uint32_t k = 0; k < 3; k++) ASSERT_LE(std::abs(s[k] - d[k]), c.bound) << i;
				}
			} else {
				double mean = 0.0;
				EXPECT_LE(NorvaneTest::maxDifference(decoded, pixels, &mean), c.bound);
				EXPECT_LE(mean, 6.0);
			}
		}
	}
}

TEST(ImageBC15Test, Deterministic) {
	// the same bytes with no pool, four and eight workers
	Image pixels;
	ASSERT_TRUE(pixels.create2D(FormatRGBAu8n, 37, 29, Image::FlagMipmaps));
	NorvaneTest::fillSmooth(pixels, 9);
	Async four, eight;
	ASSERT_TRUE(four.init(4, 1024 * 1024));
	ASSERT_TRUE(eight.init(8, 1024 * 1024));
	for(Format format : { FormatBC1RGBAu8n, FormatBC3RGBAu8n, FormatBC1RGBu8n }) {
		for(Image::Flags flags : { Image::FlagNone, Image::FlagFast, Image::FlagPerceptual }) {
			Image a = encode(pixels, format, flags);
			Image b = encode(pixels, format, flags, &four);
			Image c = encode(pixels, format, flags, &eight);
			ASSERT_TRUE(a.isAllocated());
			EXPECT_EQ(bytes(a), bytes(b));
			EXPECT_EQ(bytes(a), bytes(c));
		}
	}
}

TEST(ImageBC15Test, ThroughToFormat) {
	Image pixels;
	ASSERT_TRUE(pixels.create2D(FormatRGBAu8n, 8, 8));
	NorvaneTest::fillSmooth(pixels, 3);
	LogLines log(Log::Warning);
	Image blocks = pixels.toFormat(FormatBC3RGBAu8n);
	ASSERT_EQ(blocks.getFormat(), FormatBC3RGBAu8n);
	Image bc1 = blocks.toFormat(FormatBC1RGBu8n);
	EXPECT_EQ(bc1.getFormat(), FormatBC1RGBu8n);
	Image back = blocks.toFormat(FormatRGBAu8n);
	EXPECT_LE(NorvaneTest::maxDifference(back, pixels), 24);
	EXPECT_EQ(log.text(), "");
}

namespace {

	const char *python = "/usr/bin/python3";

	bool has_pillow() {
		if(access(python, X_OK) != 0) return false;
		return (system((std::string(python) + " -c 'import PIL' 2>/dev/null").c_str()) == 0);
	}

	std::string temp_path(const char *name) {
		return std::string(testing::TempDir()) + "TestImageBC15." + std::to_string(getpid()) + "." + name;
	}

	void put_u32(Bytes &d, uint32_t v) {
		for(uint32_t i = 0; i < 4; i++) d.push_back((uint8_t)(v >> (8 * i)));
	}

	// Pillow's pixels of a block image written as a DDS file with a four-character code
	Bytes pillow_decode(const Image &blocks, const char *fourcc, size_t size) {
		Bytes file = { 'D', 'D', 'S', ' ' };
		put_u32(file, 124);
		put_u32(file, 0x81007);			// caps, height, width, pixel format, linear size
		put_u32(file, blocks.getHeight());
		put_u32(file, blocks.getWidth());
		put_u32(file, (uint32_t)blocks.getDataSize());
		for(uint32_t i = 0; i < 13; i++) put_u32(file, 0);
		put_u32(file, 32);
		put_u32(file, 4);				// four-character code
		file.insert(file.end(), fourcc, fourcc + 4);
		for(uint32_t i = 0; i < 5; i++) put_u32(file, 0);
		put_u32(file, 0x1000);
		for(uint32_t i = 0; i < 4; i++) put_u32(file, 0);
		file.insert(file.end(), blocks.getData(), blocks.getData() + blocks.getDataSize());
		std::string input = temp_path("input.dds"), output = temp_path("output.raw");
		Bytes ret;
		FILE *f = fopen(input.c_str(), "wb");
		if(f == nullptr) return ret;
		fwrite(file.data(), 1, file.size(), f);
		fclose(f);
		std::string command = std::string(python) + " " + NorvaneTest::sourcePath("tests/format/TestImageBC15Peer.py") + " " + input + " " + output;
		if(system(command.c_str()) == 0 && (f = fopen(output.c_str(), "rb")) != nullptr) {
			ret.resize(size);
			if(fread(ret.data(), 1, size, f) != size) ret.clear();
			fclose(f);
		}
		unlink(input.c_str());
		unlink(output.c_str());
		return ret;
	}

} // namespace

TEST(ImageBC15Test, AgainstPillow) {
	if(!has_pillow()) GTEST_SKIP() << "no python3-pil";
	// Pillow gives BC4 as one channel and BC5 as RGB with blue 0
	struct Case { Format format; const char *fourcc; uint32_t peer_components; } cases[] = {
		{ FormatBC1RGBAu8n, "DXT1", 4 },
		{ FormatBC2RGBAu8n, "DXT3", 4 },
		{ FormatBC3RGBAu8n, "DXT5", 4 },
		{ FormatBC4Ru8n, "ATI1", 1 },
		{ FormatBC5RGu8n, "ATI2", 3 },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(getFormatName(c.format));
		// random blocks: both palette modes of every sub-block
		Image blocks;
		ASSERT_TRUE(blocks.create2D(c.format, 32, 16));
		uint32_t state = (uint32_t)c.format;
		for(size_t i = 0; i < blocks.getDataSize(); i++) {
			state = state * 1664525u + 1013904223u;
			blocks.getData()[i] = (uint8_t)(state >> 24);
		}
		Image ours = decode(blocks);
		uint32_t components = ours.getComponents();
		Bytes peer = pillow_decode(blocks, c.fourcc, (size_t)32 * 16 * c.peer_components);
		ASSERT_FALSE(peer.empty());
		// the peer truncates where the formats round: interpolated values differ by at most 1
		size_t num_different = 0;
		int32_t largest = 0;
		for(size_t p = 0; p < (size_t)32 * 16; p++) {
			for(uint32_t k = 0; k < components; k++) {
				int32_t d = std::abs((int32_t)ours.getData()[p * components + k] - peer[p * c.peer_components + k]);
				largest = Pelk::max(largest, d);
				num_different += (d != 0);
			}
		}
		EXPECT_LE(largest, 1);
		EXPECT_LE(num_different, ours.getDataSize() / 2);
		printf("%s: %zu of %zu values differ by 1 from Pillow\n", getFormatName(c.format), num_different, ours.getDataSize());
	}
}

TEST(ImageBC15Test, SameBytesEverywhere) {
	// the encoder's bytes of a fixed image, the same on every processor
	struct Case { Format src; Format format; Image::Flags flags; uint64_t hash; } cases[] = {
		{ FormatRGBAu8n, FormatBC1RGBAu8n, Image::FlagNone, 17798597589045536313ull },
		{ FormatRGBAu8n, FormatBC3RGBAu8n, Image::FlagPerceptual, 3773613275039120059ull },
		{ FormatRGBu8n, FormatBC1RGBu8n, Image::FlagFast, 15143963126848696566ull },
		{ FormatRGi8n, FormatBC5RGi8n, Image::FlagNone, 3417426012496677338ull },
	};
	for(const Case &c : cases) {
		Image pixels;
		ASSERT_TRUE(pixels.create2D(c.src, 24, 20));
		NorvaneTest::fillSmooth(pixels, 11);
		Image blocks = encode(pixels, c.format, c.flags);
		uint64_t hash = 0xcbf29ce484222325ull;
		for(size_t i = 0; i < blocks.getDataSize(); i++) hash = (hash ^ blocks.getData()[i]) * 0x100000001b3ull;
		EXPECT_EQ(hash, c.hash) << getFormatName(c.format);
	}
}

TEST(ImageBC15Test, WidestImage) {
	NorvaneTest::checkWidestImage(image_coder_bc15, FormatBC1RGBAu8n, FormatRGBAu8n);
	NorvaneTest::checkWidestImage(image_coder_bc15, FormatBC3RGBAu8n, FormatRGBAu8n);
	NorvaneTest::checkWidestImage(image_coder_bc15, FormatBC5RGi8n, FormatRGi8n);
}

TEST(ImageBC15Test, Unallocated) {
	Image empty;
	EXPECT_CHECK_DEATH(decode(empty), "ImageCoderBC15::decode\\(\\): image is not allocated");
	EXPECT_CHECK_DEATH(encode(empty, FormatBC1RGBu8n), "ImageCoderBC15::encode\\(\\): image is not allocated");
}

#if NORVANE_TEST_ADDRESS_SPACE
TEST(ImageBC15Test, PrivatePoolFails) {
	// without a pool the encoder starts one; when no thread can start it logs and gives an empty image
	if(!NorvaneTest::canUseUpAddressSpace()) GTEST_SKIP() << "the address space limit does not hold here";
	EXPECT_EXIT(NorvaneTest::encodeWithoutRoom(image_coder_bc15, { { FormatRGBAu8n, FormatBC3RGBAu8n }, { FormatRu8n, FormatBC4Ru8n } }),
		testing::ExitedWithCode(0), "(ImageCoderBC15::encode\\(\\): can't init Async\n.*){2}");
}
#endif
