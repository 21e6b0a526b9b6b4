// ETC2 and EAC coder: every block mode decoded from hand-made blocks, the
// encoder's choices on small blocks, round trips over every format and layout,
// determinism across pools, and the refusals.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include <NorvaneTest.h>

#include <core/PelkAsync.h>
#include <format/coder/PelkImageETC2.h>

#include <NorvaneTestLog.h>

#include "AddressSpace.h"
#include "BlockCoderImage.h"
#include "WideBlockImage.h"

using namespace Pelk;
using NorvaneTest::LogLines;

namespace {

	using Bytes = std::vector<uint8_t>;
	using Mode = ImageCoderETC2::Mode;

	Image make_image(Format format, uint32_t width, uint32_t height, const Bytes &bytes) {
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
		return image_coder_etc2.decode(format, blocks, Image::FlagNone, nullptr);
	}

	Image encode(const Image &pixels, Format format, Image::Flags flags = Image::FlagNone, Async *async = nullptr) {
		return image_coder_etc2.encode(format, pixels, flags, async);
	}

	// the mode a decoder finds in an 8-byte colour block
	Mode get_mode(const uint8_t *b, bool punch_through) {
		auto sum = [&](uint32_t byte) {
			int32_t delta = b[byte] & 7;
			return (int32_t)(b[byte] >> 3) + ((delta & 4) ? delta - 8 : delta);
		};
		if(!punch_through && (b[3] & 2) == 0) return ImageCoderETC2::ModeI;
		if(sum(0) < 0 || sum(0) > 31) return ImageCoderETC2::ModeT;
		if(sum(1) < 0 || sum(1) > 31) return ImageCoderETC2::ModeH;
		if(sum(2) < 0 || sum(2) > 31) return ImageCoderETC2::ModeP;
		return ImageCoderETC2::ModeD;
	}

	uint64_t squared_error(const Image &a, const Image &b) {
		uint64_t ret = 0;
		for(size_t i = 0; i < a.getDataSize(); i++) {
			int32_t d = (int32_t)a.getData()[i] - b.getData()[i];
			ret += (uint64_t)(d * d);
		}
		return ret;
	}

	// the pixel at (x, y) of a 4x4 decoded block
	Bytes pixel(const Image &image, uint32_t x, uint32_t y) {
		uint32_t components = image.getComponents();
		const uint8_t *p = image.getData() + (size_t)(y * image.getWidth() + x) * components;
		return Bytes(p, p + components);
	}

} // namespace

TEST(ImageETC2Test, Registered) {
	for(Format format : { FormatEACRi8n, FormatEACRu8n, FormatEACRGi8n, FormatEACRGu8n, FormatETC2RGBu8n, FormatETC2RGBu8ns,
		FormatETC2RGBAu8n, FormatETC2RGBAu8ns, FormatETC2RGBu8Au1n, FormatETC2RGBu8Au1ns }) {
		EXPECT_EQ(ImageCoder::get(format), &image_coder_etc2) << getFormatName(format);
	}
}

TEST(ImageETC2Test, Tables) {
	// the intensity tables are +a, +b, −a, −b with the published first and last rows
	for(uint32_t t = 0; t < 8; t++) {
		EXPECT_EQ(etc_modifiers[t][2], -etc_modifiers[t][0]) << t;
		EXPECT_EQ(etc_modifiers[t][3], -etc_modifiers[t][1]) << t;
		EXPECT_LT(etc_modifiers[t][0], etc_modifiers[t][1]) << t;
		if(t) {
			EXPECT_LT(etc_modifiers[t - 1][1], etc_modifiers[t][1]) << t;
		}
	}
	EXPECT_EQ(etc_modifiers[0][0], 2);
	EXPECT_EQ(etc_modifiers[0][1], 8);
	EXPECT_EQ(etc_modifiers[7][0], 47);
	EXPECT_EQ(etc_modifiers[7][1], 183);
	// every EAC row is four negative steps and their mirror images less one
	for(uint32_t t = 0; t < 16; t++) {
		for(uint32_t i = 0; i < 4; i++) {
			EXPECT_LT(eac_modifiers[t][i], 0) << t;
			EXPECT_EQ(eac_modifiers[t][4 + i], -eac_modifiers[t][i] - 1) << t << " " << i;
			if(i) {
				EXPECT_LT(eac_modifiers[t][i], eac_modifiers[t][i - 1]) << t << " " << i;
			}
		}
	}
	EXPECT_EQ(Bytes(etc_distances, etc_distances + 8), Bytes({ 3, 6, 11, 16, 23, 32, 41, 64 }));
	// the weight pairs come in mirrored couples, the first taking the two axis ends as they are
	for(uint32_t r = 0; r < 12; r += 2) {
		EXPECT_EQ(etc_t_modes[r][0], etc_t_modes[r + 1][1]) << r;
		EXPECT_EQ(etc_t_modes[r][2], etc_t_modes[r + 1][3]) << r;
		EXPECT_EQ(etc_t_modes[r][3], etc_t_modes[r + 1][2]) << r;
	}
	EXPECT_EQ(Bytes(etc_t_modes[2], etc_t_modes[2] + 4), Bytes({ 1, 0, 1, 7 }));
	EXPECT_EQ(Bytes(etc_t_modes[11], etc_t_modes[11] + 4), Bytes({ 0, 1, 3, 1 }));
	for(uint32_t r = 0; r < 8; r++) {
		EXPECT_GT(etc_h_modes[r][0] + etc_h_modes[r][1], 0) << r;
		EXPECT_GT(etc_h_modes[r][2] + etc_h_modes[r][3], 0) << r;
	}
	EXPECT_EQ(Bytes(etc_h_modes[5], etc_h_modes[5] + 4), Bytes({ 3, 1, 1, 5 }));
}

TEST(ImageETC2Test, DecodeColorModes) {
	// hand-packed blocks of every mode; "rest" is the colour of the pixels not listed
	struct Pixel { uint32_t x, y; Bytes value; };
	struct Case { const char *name; Format format; Bytes block; std::vector<Pixel> pixels; Bytes rest; } cases[] = {
		// individual, flip 0: tables 0 and 7 around (255, 136, 17) and (0, 34, 238), clamped
		{ "individual", FormatETC2RGBu8n, { 0xf0, 0x82, 0x1e, 0x1c, 0x01, 0x22, 0x01, 0x30 },
			{ { 0, 0, { 255, 138, 19 } }, { 1, 0, { 255, 144, 25 } }, { 0, 1, { 253, 134, 15 } }, { 1, 1, { 247, 128, 9 } },
			  { 2, 0, { 0, 0, 55 } }, { 3, 0, { 47, 81, 255 } }, { 0, 2, { 255, 138, 19 } }, { 1, 3, { 255, 138, 19 } }, { 3, 3, { 47, 81, 255 } } }, {} },
		// differential, flip 1: (16, 0, 31) and (16 − 3, 0 + 3, 31 − 4) in 5 bits, tables 1 and 2
		{ "differential", FormatETC2RGBu8n, { 0x85, 0x03, 0xfc, 0x2b, 0x00, 0x08, 0x10, 0x00 },
			{ { 0, 0, { 137, 5, 255 } }, { 3, 0, { 149, 17, 255 } }, { 2, 1, { 137, 5, 255 } }, { 0, 3, { 98, 15, 213 } }, { 3, 2, { 116, 33, 231 } } }, {} },
		// T: red overflows; A = (10, 5, 3), B = (2, 12, 15), distance 32
		{ "T", FormatETC2RGBu8n, { 0xf2, 0x53, 0x2c, 0xfb, 0x00, 0x0c, 0x00, 0x0a },
			{ { 0, 1, { 66, 236, 255 } }, { 0, 2, { 34, 204, 255 } }, { 0, 3, { 2, 172, 223 } } }, { 170, 85, 51 } },
		// H: green overflows; A = (4, 9, 10), B = (1, 2, 3), the order carries the distance's low bit (32)
		{ "H", FormatETC2RGBu8n, { 0x24, 0xf9, 0x09, 0x1e, 0x00, 0x0c, 0x00, 0x0a },
			{ { 0, 1, { 36, 121, 138 } }, { 0, 2, { 49, 66, 83 } }, { 0, 3, { 0, 2, 19 } } }, { 100, 185, 202 } },
		// planar: blue overflows; O, H and V in 6:7:6 bits
		{ "planar", FormatETC2RGBu8n, { 0x7e, 0x01, 0x04, 0x02, 0xfe, 0x52, 0x90, 0x3f },
			{ { 0, 0, { 255, 0, 130 } }, { 3, 0, { 64, 191, 63 } }, { 1, 1, { 148, 96, 139 } }, { 0, 3, { 125, 97, 224 } },
			  { 2, 3, { 0, 224, 179 } }, { 3, 3, { 0, 255, 156 } } }, {} },
		// punch-through: a clear opaque bit takes the modifier off entries 0 and 2, and 2 is transparent
		{ "differential transparent", FormatETC2RGBu8Au1n, { 0x85, 0x03, 0xfc, 0x29, 0x00, 0x0c, 0x10, 0x00 },
			{ { 0, 0, { 132, 0, 255, 255 } }, { 3, 0, { 149, 17, 255, 255 } }, { 0, 2, { 0, 0, 0, 0 } }, { 0, 3, { 0, 0, 0, 0 } }, { 3, 3, { 107, 24, 222, 255 } } }, {} },
		{ "differential opaque", FormatETC2RGBu8Au1n, { 0x85, 0x03, 0xfc, 0x2b, 0x00, 0x08, 0x10, 0x00 },
			{ { 0, 0, { 137, 5, 255, 255 } }, { 3, 0, { 149, 17, 255, 255 } }, { 0, 3, { 98, 15, 213, 255 } }, { 3, 3, { 116, 33, 231, 255 } } }, {} },
		{ "T transparent", FormatETC2RGBu8Au1n, { 0xf2, 0x53, 0x2c, 0xf9, 0x00, 0x0c, 0x00, 0x0a },
			{ { 0, 1, { 66, 236, 255, 255 } }, { 0, 2, { 0, 0, 0, 0 } }, { 0, 3, { 2, 172, 223, 255 } } }, { 170, 85, 51, 255 } },
		// without punch-through a clear difference bit is the individual mode whatever the rest says
		{ "T bits as individual", FormatETC2RGBu8n, { 0xf2, 0x53, 0x2c, 0xf9, 0x00, 0x00, 0x00, 0x00 }, { { 0, 0, { 255, 132, 81 } }, { 3, 3, { 67, 84, 237 } } }, {} },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Image image = decode(make_image(c.format, 4, 4, c.block));
		ASSERT_TRUE(image.isLoaded());
		for(uint32_t y = 0; y < 4; y++) {
			for(uint32_t x = 0; x < 4; x++) {
				const Bytes *expected = &c.rest;
				for(const Pixel &p : c.pixels) if(p.x == x && p.y == y) expected = &p.value;
				if(!expected->empty()) {
					EXPECT_EQ(pixel(image, x, y), *expected) << x << " " << y;
				}
			}
		}
	}
	// a decoded RGB block of a punch-through format keeps transparent pixels black
	Image rgb = decode(make_image(FormatETC2RGBu8Au1n, 4, 4, cases[5].block), FormatRGBu8n);
	ASSERT_EQ(rgb.getFormat(), FormatRGBu8n);
	EXPECT_EQ(pixel(rgb, 0, 2), Bytes({ 0, 0, 0 }));
}

TEST(ImageETC2Test, DecodeChannelBlocks) {
	// the index of pixel (x, y) is at bit 45 − 3·(4x + y): here indices 0..7 down the first two columns
	const Bytes indices = { 0x05, 0x39, 0x77, 0x00, 0x00, 0x00 };
	auto block = [&](uint8_t base, uint8_t code) { Bytes ret = { base, code }; ret.insert(ret.end(), indices.begin(), indices.end()); return ret; };
	auto values = [](const Image &image, uint32_t step, uint32_t offset) {
		Bytes ret;
		for(uint32_t i = 0; i < 8; i++) ret.push_back(image.getData()[(4 * (i % 4) + i / 4) * step + offset]);
		return ret;
	};
	auto s = [](int32_t v) { return (uint8_t)(int8_t)v; };
	struct Case { Format format; Bytes block; Bytes expected; } cases[] = {
		// base + multiplier·modifier: 100 + 3·table 13
		{ FormatEACRu8n, block(100, 0x3d), { 97, 94, 91, 70, 100, 103, 106, 127 } },
		// clamped to 0..255
		{ FormatEACRu8n, block(250, 0xf0), { 205, 160, 115, 25, 255, 255, 255, 255 } },
		// multiplier 0 gives the base everywhere
		{ FormatEACRu8n, block(42, 0x07), { 42, 42, 42, 42, 42, 42, 42, 42 } },
		// signed: −128 reads as −127 and the values stay in −127..127
		{ FormatEACRi8n, block(0x80, 0xa0), { s(-127), s(-127), s(-127), s(-127), s(-107), s(-77), s(-47), 13 } },
		{ FormatEACRi8n, block(120, 0xf0), { 75, 30, s(-15), s(-105), 127, 127, 127, 127 } },
		// a block straddling zero decodes around zero, not around 128
		{ FormatEACRi8n, block(0xfe, 0x2d), { s(-4), s(-6), s(-8), s(-22), s(-2), 0, 2, 16 } },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(getFormatName(c.format));
		Image image = decode(make_image(c.format, 4, 4, c.block));
		ASSERT_TRUE(image.isLoaded());
		EXPECT_EQ(values(image, 1, 0), c.expected);
		EXPECT_EQ(image.getData()[3], c.expected[0]);
	}
	// RG is red then green; RGBA puts its EAC block in alpha
	Bytes rg = block(100, 0x3d);
	Bytes green = block(42, 0x07);
	rg.insert(rg.end(), green.begin(), green.end());
	Image image = decode(make_image(FormatEACRGu8n, 4, 4, rg));
	ASSERT_EQ(image.getFormat(), FormatRGu8n);
	EXPECT_EQ(values(image, 2, 0), Bytes({ 97, 94, 91, 70, 100, 103, 106, 127 }));
	EXPECT_EQ(values(image, 2, 1), Bytes(8, 42));
	Bytes rgba = block(100, 0x3d);
	const Bytes white = { 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0 };
	rgba.insert(rgba.end(), white.begin(), white.end());
	image = decode(make_image(FormatETC2RGBAu8n, 4, 4, rgba));
	ASSERT_EQ(image.getFormat(), FormatRGBAu8n);
	EXPECT_EQ(values(image, 4, 3), Bytes({ 97, 94, 91, 70, 100, 103, 106, 127 }));
}

TEST(ImageETC2Test, Targets) {
	struct Decode { Format format; Format requested; Format target; const char *warning; } decodes[] = {
		{ FormatEACRi8n, FormatUnknown, FormatRi8n, "" },
		{ FormatEACRGu8n, FormatRGu8n, FormatRGu8n, "" },
		{ FormatETC2RGBu8ns, FormatUnknown, FormatRGBu8ns, "" },
		{ FormatETC2RGBAu8n, FormatRGBu8n, FormatRGBu8n, "" },
		{ FormatETC2RGBu8Au1n, FormatRGBu8n, FormatRGBu8n, "" },
		{ FormatETC2RGBu8Au1n, FormatUnknown, FormatRGBAu8n, "" },
		{ FormatETC2RGBAu8ns, FormatRGBu8ns, FormatRGBAu8ns, "ImageCoderETC2::decode(): decode to RGBAu8ns instead of RGBu8ns\n" },
		{ FormatETC2RGBu8n, FormatRGBAu8n, FormatRGBu8n, "ImageCoderETC2::decode(): decode to RGBu8n instead of RGBAu8n\n" },
		{ FormatEACRGi8n, FormatRGBAf32, FormatRGi8n, "ImageCoderETC2::decode(): decode to RGi8n instead of RGBAf32\n" },
	};
	for(const Decode &c : decodes) {
		SCOPED_TRACE(std::string(getFormatName(c.format)) + " to " + getFormatName(c.requested));
		Image blocks;
		ASSERT_TRUE(blocks.create2D(c.format, 4, 4));
		LogLines log(Log::Warning);
		EXPECT_EQ(decode(blocks, c.requested).getFormat(), c.target);
		EXPECT_EQ(log.text(), c.warning);
	}
	struct Encode { Format src; Format requested; Format target; size_t block_size; const char *warning; } encodes[] = {
		{ FormatRu8n, FormatEACRu8n, FormatEACRu8n, 8, "" },
		{ FormatRi8n, FormatUnknown, FormatEACRi8n, 8, "" },
		{ FormatRGi8n, FormatETC2RGBu8n, FormatEACRGi8n, 16, "ImageCoderETC2::encode(): encode to EACRGi8n instead of ETC2RGBu8n\n" },
		{ FormatRGBu8ns, FormatUnknown, FormatETC2RGBu8ns, 8, "" },
		{ FormatRGBAu8n, FormatETC2RGBu8n, FormatETC2RGBu8n, 8, "" },
		{ FormatRGBAu8ns, FormatETC2RGBu8Au1ns, FormatETC2RGBu8Au1ns, 8, "" },
		{ FormatRGBAu8n, FormatUnknown, FormatETC2RGBAu8n, 16, "" },
		// the RGBA rows fall back to ETC2 RGBA of the source's colour space, with the warning
		{ FormatRGBAu8n, FormatETC2RGBu8ns, FormatETC2RGBAu8n, 16, "ImageCoderETC2::encode(): encode to ETC2RGBAu8n instead of ETC2RGBu8ns\n" },
		{ FormatRGBAu8ns, FormatEACRu8n, FormatETC2RGBAu8ns, 16, "ImageCoderETC2::encode(): encode to ETC2RGBAu8ns instead of EACRu8n\n" },
	};
	for(const Encode &c : encodes) {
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

TEST(ImageETC2Test, Refusals) {
	Image rgba;
	ASSERT_TRUE(rgba.create2D(FormatRGBAf32, 4, 4));
	Image bc7;
	ASSERT_TRUE(bc7.create2D(FormatBC7RGBAu8n, 4, 4));
	LogLines log;
	EXPECT_FALSE(encode(rgba, FormatETC2RGBu8n).isLoaded());
	EXPECT_FALSE(decode(bc7).isLoaded());
	EXPECT_FALSE(encode(bc7, FormatETC2RGBAu8n).isLoaded());
	EXPECT_EQ(log.text(),
		"ImageCoderETC2::encode(): can't encode 2D RGBAf32 4x4 to ETC2RGBu8n\n"
		"ImageCoderETC2::decode(): can't decode 2D BC7RGBAu8n 4x4\n"
		"ImageCoderETC2::encode(): can't encode 2D BC7RGBAu8n 4x4 to ETC2RGBAu8n\n");
}

TEST(ImageETC2Test, UnallocatedDeath) {
	Image empty;
	EXPECT_CHECK_DEATH(encode(empty, FormatETC2RGBu8n), "ImageCoderETC2::encode\\(\\): image is not allocated");
	EXPECT_CHECK_DEATH(decode(empty), "ImageCoderETC2::decode\\(\\): image is not allocated");
}

namespace {

	// the smallest EAC error over every base from the minimum up to the maximum, as the widest sweep sees it
	uint32_t best_eac_error(const Bytes &values) {
		int32_t min = 255, max = 0;
		for(uint8_t v : values) min = Pelk::min(min, (int32_t)v), max = Pelk::max(max, (int32_t)v);
		uint32_t ret = 0xffffffffu;
		for(int32_t base = min; base < max; base++) {
			for(int32_t multiplier = 1; multiplier < 16; multiplier++) {
				for(uint32_t table = 0; table < 16; table++) {
					uint32_t error = 0;
					for(uint8_t v : values) {
						uint32_t best = 0xffffffffu;
						for(uint32_t i = 0; i < 8; i++) {
							int32_t d = v - Pelk::clamp(base + multiplier * eac_modifiers[table][i], 0, 255);
							best = Pelk::min(best, (uint32_t)(d * d));
						}
						error += best;
					}
					ret = Pelk::min(ret, error);
				}
			}
		}
		return ret;
	}

} // namespace

TEST(ImageETC2Test, EncodeChannelBlocks) {
	// a flat block: the value as base, multiplier 0, table 0, indices 0
	for(Format format : { FormatRu8n, FormatRi8n }) {
		Image flat = encode(make_image(format, 4, 4, Bytes(16, 0xb3)), FormatUnknown);
		EXPECT_EQ(bytes(flat), Bytes({ 0xb3, 0, 0, 0, 0, 0, 0, 0 })) << getFormatName(format);
	}
	// the widest sweep finds the smallest error of all bases; the narrower ones are not better
	struct Case { const char *name; Bytes values; } cases[] = {
		{ "spread", { 0, 10, 30, 60, 100, 150, 200, 255, 5, 15, 25, 35, 45, 55, 65, 75 } },
		{ "skewed", { 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 250 } },
		{ "two levels", { 40, 40, 40, 40, 40, 40, 40, 40, 200, 200, 200, 200, 200, 200, 200, 201 } },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Image pixels = make_image(FormatRu8n, 4, 4, c.values);
		uint64_t fast = squared_error(decode(encode(pixels, FormatEACRu8n, Image::FlagFast)), pixels);
		uint64_t normal = squared_error(decode(encode(pixels, FormatEACRu8n)), pixels);
		uint64_t best = squared_error(decode(encode(pixels, FormatEACRu8n, Image::FlagBest)), pixels);
		EXPECT_EQ(best, best_eac_error(c.values));
		EXPECT_LE(best, normal);
		EXPECT_LE(normal, fast);
	}
	// signed values around zero stay around zero, and −128 comes back as −127
	Bytes ramp(16);
	for(uint32_t i = 0; i < 16; i++) ramp[i] = (uint8_t)(int8_t)(-40 + (int32_t)i * 5);
	Image pixels = make_image(FormatRi8n, 4, 4, ramp);
	Image blocks = encode(pixels, FormatEACRi8n);
	EXPECT_LE(NorvaneTest::maxDifference(decode(blocks), pixels), 8);
	Bytes extremes(16);
	for(uint32_t i = 0; i < 16; i++) extremes[i] = (i & 1) ? 0x80 : 0x7f;
	Image decoded = decode(encode(make_image(FormatRi8n, 4, 4, extremes), FormatEACRi8n));
	for(uint32_t i = 0; i < 16; i++) EXPECT_EQ((int8_t)decoded.getData()[i], (i & 1) ? -127 : 127) << i;
}

TEST(ImageETC2Test, EncodeColorBlocks) {
	auto block_of = [](std::initializer_list<uint32_t> colors) {
		Bytes ret;
		for(uint32_t i = 0; i < 16; i++) {
			uint32_t c = colors.begin()[i % colors.size()];
			ret.insert(ret.end(), { (uint8_t)(c >> 16), (uint8_t)(c >> 8), (uint8_t)c });
		}
		return ret;
	};
	struct Case { const char *name; Bytes pixels; Mode mode; int32_t bound; } cases[] = {
		// a colour that 4 bits hold: exact in T (and planar, which loses the tie)
		{ "uniform", block_of({ 0x336699 }), ImageCoderETC2::ModeT, 0 },
		// black and white: T and H both exact, T wins
		{ "black and white", block_of({ 0x000000, 0xffffff }), ImageCoderETC2::ModeT, 0 },
		// a smooth gradient is planar
		{ "gradient", [] { Bytes b; for(uint32_t i = 0; i < 16; i++) b.insert(b.end(), { (uint8_t)(40 + 12 * (i % 4)), (uint8_t)(90 + 9 * (i / 4)), (uint8_t)(200 - 5 * (i % 4) - 5 * (i / 4)) }); return b; }(), ImageCoderETC2::ModeP, 2 },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Image pixels = make_image(FormatRGBu8n, 4, 4, c.pixels);
		Image blocks = encode(pixels, FormatETC2RGBu8n);
		EXPECT_EQ(get_mode(blocks.getData(), false), c.mode);
		EXPECT_LE(NorvaneTest::maxDifference(decode(blocks), pixels), c.bound);
	}

	// every mode is written so that a decoder finds it, and each comes back close
	Image pixels;
	ASSERT_TRUE(pixels.create2D(FormatRGBu8n, 64, 64));
	NorvaneTest::fillSmooth(pixels, 5);
	// blocks of two far colours, each half with its own brightness steps, beside the smooth ones
	for(uint32_t y = 0; y < 16; y++) {
		for(uint32_t x = 0; x < 16; x++) {
			uint8_t *p = pixels.getData() + (y * 64 + x) * 3;
			uint8_t k = (uint8_t)((y % 4) * 9 + (x % 2) * 4);
			p[0] = (uint8_t)(((x % 4) < 2) ? 200 + k : 10 + k);
			p[1] = (uint8_t)(((x % 4) < 2) ? 20 + k : 200 + k);
			p[2] = (uint8_t)(((x % 4) < 2) ? 20 + k : 10 + k);
		}
	}
	uint32_t counts[6] = {};
	for(Image::Flags flags : { Image::FlagFast, Image::FlagNone, Image::FlagPerceptual }) {
		Image blocks = encode(pixels, FormatETC2RGBu8n, flags);
		for(size_t i = 0; i < blocks.getDataSize(); i += 8) counts[get_mode(blocks.getData() + i, false)]++;
		double mean = 0.0;
		EXPECT_LE(NorvaneTest::maxDifference(decode(blocks), pixels, &mean), 40) << flags;
		EXPECT_LE(mean, 3.0) << flags;
	}
	for(Mode mode : { ImageCoderETC2::ModeI, ImageCoderETC2::ModeD, ImageCoderETC2::ModeT, ImageCoderETC2::ModeH, ImageCoderETC2::ModeP }) {
		EXPECT_GT(counts[mode], 0u) << mode;
	}
	printf("modes: individual %u, differential %u, T %u, H %u, planar %u\n", counts[1], counts[2], counts[3], counts[4], counts[5]);

	// the wider searches are not worse than the narrower ones
	Image small;
	ASSERT_TRUE(small.create2D(FormatRGBu8n, 16, 16));
	NorvaneTest::fillSmooth(small, 17);
	uint64_t fast = squared_error(decode(encode(small, FormatETC2RGBu8n, Image::FlagFast)), small);
	uint64_t normal = squared_error(decode(encode(small, FormatETC2RGBu8n)), small);
	uint64_t best = squared_error(decode(encode(small, FormatETC2RGBu8n, Image::FlagBest)), small);
	EXPECT_LE(best, normal);
	EXPECT_LE(normal, fast);
}

TEST(ImageETC2Test, SubBlockSources) {
	// pixels that individual and differential blocks decode to, each half with both outer
	// entries of its table, bases from black to white whose palettes clamp by up to 8 (a
	// half starts between its outer colours): every search codes them exactly
	constexpr uint32_t Blocks = 64;
	Bytes source(Blocks * 8);
	uint32_t state = 7;
	auto next = [&](uint32_t range) {
		state = state * 1664525u + 1013904223u;
		return (state >> 8) % range;
	};
	auto overshoot = [](int32_t base, uint32_t table) {
		int32_t m = etc_modifiers[table][1];
		return Pelk::max(0, Pelk::max(base + m - 255, m - base));
	};
	for(uint32_t i = 0; i < Blocks; i++) {
		uint8_t *b = source.data() + 8 * i;
		bool differential = (i % 4 != 3);
		uint32_t tables[2] = { next(7), next(7) };
		for(uint32_t c = 0; c < 3; c++) {
			for(uint32_t attempt = 0; ; attempt++) {
				int32_t bases[2];
				if(differential) {
					int32_t base = (int32_t)next(32), delta = (int32_t)next(8) - 4;
					if(base + delta < 0 || base + delta > 31) continue;
					bases[0] = (base << 3) | (base >> 2);
					bases[1] = ((base + delta) << 3) | ((base + delta) >> 2);
					b[c] = (uint8_t)(base << 3 | (delta & 7));
				} else {
					int32_t high = (int32_t)next(16), low = (int32_t)next(16);
					bases[0] = high * 17;
					bases[1] = low * 17;
					b[c] = (uint8_t)(high << 4 | low);
				}
				// one channel a block clamps the first half's palette where its table lets it
				bool clamps = (c != i % 3 || overshoot(bases[0], tables[0]) > 0 || attempt > 1000);
				if(clamps && overshoot(bases[0], tables[0]) <= 8 && overshoot(bases[1], tables[1]) <= 8) break;
			}
		}
		uint32_t flip = next(2);
		b[3] = (uint8_t)(tables[0] << 5 | tables[1] << 2 | (differential ? ImageCoderETC2::DiffBit : 0) | flip);
		// random indices but +m1 (index 1) and -m1 (index 3) at pixels 0 and 1 of each half
		uint32_t indices = next(1u << 16) | next(1u << 16) << 16;
		for(uint32_t half = 0; half < 2; half++) {
			for(uint32_t k = 0; k < 2; k++) {
				uint32_t x = (flip) ? k : 2 * half + k, y = (flip) ? 2 * half : 0;
				uint32_t position = 4 * x + y;
				indices = (indices & ~(1u << position) & ~(1u << (position + 16))) | (1u << position) | ((uint32_t)k << (position + 16));
			}
		}
		for(uint32_t k = 0; k < 4; k++) b[4 + k] = (uint8_t)(indices >> (24 - 8 * k));
	}
	// the blocks side by side, 4 rows of 16
	Image pixels = decode(make_image(FormatETC2RGBu8n, 64, 16, source));
	ASSERT_TRUE(pixels.isAllocated());
	for(Image::Flags flags : { Image::FlagFast, Image::FlagNone, Image::FlagBest, Image::FlagPerceptual }) {
		Image decoded = decode(encode(pixels, FormatETC2RGBu8n, flags));
		for(uint32_t by = 0; by < 4; by++) {
			for(uint32_t bx = 0; bx < 16; bx++) {
				uint64_t error = 0;
				for(uint32_t y = 0; y < 4; y++) {
					for(uint32_t x = 0; x < 4; x++) {
						Bytes a = pixel(pixels, 4 * bx + x, 4 * by + y), d = pixel(decoded, 4 * bx + x, 4 * by + y);
						for(uint32_t c = 0; c < 3; c++) error += (uint64_t)((a[c] - d[c]) * (a[c] - d[c]));
					}
				}
				EXPECT_EQ(error, 0u) << "flags " << flags << ", block " << by * 16 + bx;
			}
		}
	}
}

TEST(ImageETC2Test, PunchThrough) {
	// one transparent pixel: no planar or individual block, the opaque bit clear, the pixel
	// transparent black and the others opaque
	Bytes rgba(64);
	for(uint32_t i = 0; i < 16; i++) {
		rgba[4 * i + 0] = (uint8_t)(60 + (i % 4) * 20);
		rgba[4 * i + 1] = (uint8_t)(80 + (i / 4) * 20);
		rgba[4 * i + 2] = 150;
		rgba[4 * i + 3] = 255;
	}
	for(uint32_t transparent : { 0u, 5u, 15u }) {
		SCOPED_TRACE(transparent);
		Bytes block = rgba;
		block[4 * transparent + 3] = 127;
		block[4 * ((transparent + 1) % 16) + 3] = 128;
		Image pixels = make_image(FormatRGBAu8n, 4, 4, block);
		for(Image::Flags flags : { Image::FlagFast, Image::FlagNone, Image::FlagBest }) {
			Image blocks = encode(pixels, FormatETC2RGBu8Au1n, flags);
			Mode mode = get_mode(blocks.getData(), true);
			EXPECT_NE(mode, ImageCoderETC2::ModeP);
			EXPECT_EQ(blocks.getData()[3] & ImageCoderETC2::OpaqueBit, 0);
			Image decoded = decode(blocks);
			for(uint32_t i = 0; i < 16; i++) {
				const uint8_t *p = decoded.getData() + 4 * i;
				if(i == transparent) {
					EXPECT_EQ(Bytes(p, p + 4), Bytes({ 0, 0, 0, 0 }));
				} else {
					EXPECT_EQ(p[3], 255) << i;
					for(uint32_t c = 0; c < 3; c++) EXPECT_LE(std::abs(p[c] - block[4 * i + c]), 48) << i;
				}
			}
		}
	}
	// the same block opaque sets the opaque bit; a wholly transparent block decodes transparent
	Image blocks = encode(make_image(FormatRGBAu8n, 4, 4, rgba), FormatETC2RGBu8Au1n);
	EXPECT_NE(blocks.getData()[3] & ImageCoderETC2::OpaqueBit, 0);
	Bytes clear(64, 0);
	Image decoded = decode(encode(make_image(FormatRGBAu8n, 4, 4, clear), FormatETC2RGBu8Au1n));
	EXPECT_EQ(bytes(decoded), clear);
}

TEST(ImageETC2Test, RoundTrips) {
	struct Case { Format src; Format format; int32_t bound; double mean; } cases[] = {
		{ FormatRGBu8n, FormatETC2RGBu8n, 48, 4.5 },
		{ FormatRGBAu8ns, FormatETC2RGBAu8ns, 48, 4.5 },
		{ FormatRGBAu8n, FormatETC2RGBu8Au1n, 48, 4.5 },
		{ FormatRu8n, FormatEACRu8n, 6, 2.0 },
		{ FormatRi8n, FormatEACRi8n, 6, 2.0 },
		{ FormatRGu8n, FormatEACRGu8n, 6, 2.0 },
		{ FormatRGi8n, FormatEACRGi8n, 6, 2.0 },
	};
	struct Layout { Image::Type type; uint32_t width, height, depth, layers; Image::Flags flags; } layouts[] = {
		{ Image::Type2D, 1, 1, 1, 1, Image::FlagNone },
		{ Image::Type2D, 2, 3, 1, 1, Image::FlagNone },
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
			if(long_row && c.format != FormatETC2RGBAu8ns && c.format != FormatEACRi8n) continue;
			SCOPED_TRACE(std::string(getFormatName(c.format)) + " " + std::to_string(l.type) + " " + std::to_string(l.width) + "x" + std::to_string(l.height));
			Image pixels;
			ASSERT_TRUE(pixels.create(l.type, c.src, Size(l.width, l.height, l.depth), l.layers, l.flags));
			NorvaneTest::fillSmooth(pixels, (uint32_t)c.format);
			// one-bit alpha: opaque pixels only, so that the colours compare
			if(c.format == FormatETC2RGBu8Au1n) for(size_t i = 3; i < pixels.getDataSize(); i += 4) pixels.getData()[i] = 255;
			Image blocks = encode(pixels, c.format, (long_row) ? Image::FlagFast : Image::FlagNone, &pool);
			ASSERT_EQ(blocks.getFormat(), c.format);
			EXPECT_EQ(blocks.getType(), pixels.getType());
			EXPECT_EQ(blocks.getSize().depth, l.depth);
			EXPECT_EQ(blocks.getLayers(), pixels.getLayers());
			EXPECT_EQ(blocks.getFaces(), pixels.getFaces());
			EXPECT_EQ(blocks.getMipmaps(), pixels.getMipmaps());
			Image decoded = decode(blocks, c.src);
			ASSERT_EQ(decoded.getFormat(), c.src);
			double mean = 0.0;
			EXPECT_LE(NorvaneTest::maxDifference(decoded, pixels, &mean), c.bound);
			EXPECT_LE(mean, c.mean);
		}
	}
}

TEST(ImageETC2Test, Deterministic) {
	// the same bytes with no pool, four and eight workers, and on every processor
	Image rgba;
	ASSERT_TRUE(rgba.create2D(FormatRGBAu8n, 37, 29, Image::FlagMipmaps));
	NorvaneTest::fillSmooth(rgba, 9);
	Image rg;
	ASSERT_TRUE(rg.create2D(FormatRGi8n, 21, 10));
	NorvaneTest::fillSmooth(rg, 4);
	// two colours with noise, where T and H blocks win
	Image noise;
	ASSERT_TRUE(noise.create2D(FormatRGBu8n, 32, 32));
	uint32_t state = 7;
	for(size_t i = 0; i < noise.getDataSize(); i += 3) {
		state = state * 1664525u + 1013904223u;
		bool second = (state >> 31) != 0;
		for(uint32_t c = 0; c < 3; c++) {
			state = state * 1664525u + 1013904223u;
			noise.getData()[i + c] = (uint8_t)(((second) ? 60 + 50 * c : 190 - 40 * c) + (state >> 27));
		}
	}
	Async four, eight;
	ASSERT_TRUE(four.init(4, 1024 * 1024));
	ASSERT_TRUE(eight.init(8, 1024 * 1024));
	struct Case { const Image *src; Format format; Image::Flags flags; uint64_t hash; } cases[] = {
		{ &rgba, FormatETC2RGBAu8n, Image::FlagNone, 12862861602947234175ull },
		{ &rgba, FormatETC2RGBu8Au1n, Image::FlagFast, 3407007703975801869ull },
		{ &rgba, FormatETC2RGBu8n, Image::FlagPerceptual, 359565765929676435ull },
		{ &rgba, FormatETC2RGBu8n, Image::FlagBest, 3031102282468322890ull },
		{ &rg, FormatEACRGi8n, Image::FlagNone, 3632643108120006531ull },
		{ &noise, FormatETC2RGBu8n, Image::FlagNone, 10421529304294443406ull },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(getFormatName(c.format));
		Image a = encode(*c.src, c.format, c.flags);
		Image b = encode(*c.src, c.format, c.flags, &four);
		Image d = encode(*c.src, c.format, c.flags, &eight);
		ASSERT_TRUE(a.isAllocated());
		EXPECT_EQ(bytes(a), bytes(b));
		EXPECT_EQ(bytes(a), bytes(d));
		uint64_t hash = 0xcbf29ce484222325ull;
		for(size_t i = 0; i < a.getDataSize(); i++) hash = (hash ^ a.getData()[i]) * 0x100000001b3ull;
		EXPECT_EQ(hash, c.hash);
	}
}

TEST(ImageETC2Test, ThroughToFormat) {
	Image pixels;
	ASSERT_TRUE(pixels.create2D(FormatRGBAu8n, 8, 8));
	NorvaneTest::fillSmooth(pixels, 3);
	LogLines log(Log::Warning);
	Image blocks = pixels.toFormat(FormatETC2RGBAu8n);
	ASSERT_EQ(blocks.getFormat(), FormatETC2RGBAu8n);
	Image back = blocks.toFormat(FormatRGBAu8n);
	EXPECT_LE(NorvaneTest::maxDifference(back, pixels), 32);
	EXPECT_EQ(blocks.toFormat(FormatETC2RGBu8n).getFormat(), FormatETC2RGBu8n);
	EXPECT_EQ(log.text(), "");
}

TEST(ImageETC2Test, RandomBlocks) {
	// any bytes decode into the source's layout, partial edge blocks included, and encode again
	const Format formats[] = { FormatEACRi8n, FormatEACRu8n, FormatEACRGi8n, FormatEACRGu8n, FormatETC2RGBu8n, FormatETC2RGBu8ns,
		FormatETC2RGBAu8n, FormatETC2RGBAu8ns, FormatETC2RGBu8Au1n, FormatETC2RGBu8Au1ns };
	Async pool;
	ASSERT_TRUE(pool.init(4, 1024 * 1024));
	for(Format format : formats) {
		SCOPED_TRACE(getFormatName(format));
		Image blocks;
		ASSERT_TRUE(blocks.create(Image::Type2D, format, Size(13, 7, 1), 2, Image::FlagMipmaps));
		uint32_t state = (uint32_t)format;
		for(size_t i = 0; i < blocks.getDataSize(); i++) {
			state = state * 1664525u + 1013904223u;
			blocks.getData()[i] = (uint8_t)(state >> 24);
		}
		Image pixels = decode(blocks);
		ASSERT_TRUE(pixels.isAllocated());
		EXPECT_EQ(pixels.getWidth(), 13u);
		EXPECT_EQ(pixels.getHeight(), 7u);
		EXPECT_EQ(pixels.getLayers(), 2u);
		EXPECT_EQ(pixels.getMipmaps(), blocks.getMipmaps());
		Image again = encode(pixels, format, Image::FlagFast, &pool);
		ASSERT_EQ(again.getFormat(), format);
		EXPECT_EQ(again.getDataSize(), blocks.getDataSize());
	}
}

TEST(ImageETC2Test, WidestImage) {
	NorvaneTest::checkWidestImage(image_coder_etc2, FormatETC2RGBAu8n, FormatRGBAu8n);
	NorvaneTest::checkWidestImage(image_coder_etc2, FormatEACRGi8n, FormatRGi8n);
}

#if NORVANE_TEST_ADDRESS_SPACE
TEST(ImageETC2Test, PrivatePoolFails) {
	// without a pool the encoder starts one; when no thread can start (no address space
	// left for its stack) it logs and gives an empty image
	if(!NorvaneTest::canUseUpAddressSpace()) GTEST_SKIP() << "the address space limit does not hold here";
	EXPECT_EXIT(NorvaneTest::encodeWithoutRoom(image_coder_etc2, { { FormatRGBu8n, FormatETC2RGBu8n } }), testing::ExitedWithCode(0), "ImageCoderETC2::encode\\(\\): can't init Async");
}
#endif
