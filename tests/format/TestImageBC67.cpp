// BC6H and BC7 coder: the tables against the formats' invariants, hand-made
// blocks, the encoders' searches on small blocks, round trips over every
// layout, determinism across pools, the refusals, and Pillow's DDS decoder as
// a peer.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include <NorvaneTest.h>

#include <core/PelkAsync.h>
#include <format/coder/PelkImageBC67.h>
#include <format/coder/PelkImageBC67Block.h>
#include <foundation/PelkImageElements.h>

#include <NorvaneTestLog.h>

#include "AddressSpace.h"
#include "WideBlockImage.h"

using namespace Pelk;
using NorvaneTest::LogLines;

namespace {

	using Bytes = std::vector<uint8_t>;
	using Halves = std::vector<uint16_t>;
	using Coder = ImageCoderBC67;

	Image make_image(Format format, uint32_t width, uint32_t height, const void *data) {
		Image ret;
		EXPECT_TRUE(ret.create2D(format, width, height));
		if(ret.isAllocated()) memcpy(ret.getData(), data, ret.getDataSize());
		return ret;
	}

	Bytes bytes(const Image &image) {
		return Bytes(image.getData(), image.getData() + image.getDataSize());
	}

	const uint16_t *halves(const Image &image) {
		return (const uint16_t*)image.getData();
	}

	// smooth values with a little noise over every slice: bytes, or halves from 0.5
	// to about 6.6 (negated when signed: the sign-magnitude halves code badly across 0)
	void fill_smooth(Image &image, uint32_t seed, bool sign = false) {
		uint32_t state = seed * 2654435761u + 1;
		uint32_t components = image.getComponents();
		bool half = isf16Format(image.getFormat());
		for(uint32_t l = 0; l < image.getLayers(); l++) {
			for(uint32_t f = 0; f < image.getFaces(); f++) {
				for(uint32_t m = 0; m < image.getMipmaps(); m++) {
					uint8_t *d = image.getData(Slice(f, 1, l, 1, m, 1));
					uint16_t *h = (uint16_t*)d;
					uint32_t width = image.getWidth(m), height = image.getHeight(m), depth = image.getDepth(m);
					for(uint32_t z = 0; z < depth; z++) {
						for(uint32_t y = 0; y < height; y++) {
							for(uint32_t x = 0; x < width; x++) {
								for(uint32_t c = 0; c < components; c++) {
									state = state * 1664525u + 1013904223u;
									uint32_t base = (x * 5 + y * 3 + z * 7 + c * 40 + l * 50 + f * 30 + m * 20 + seed) & 0xff;
									base = (base > 127) ? 255 - base : base;
									uint32_t value = Pelk::min(base * 2 + (state >> 29), 255u);
									if(half) *h++ = toHalfRounded(((sign) ? -1.0f : 1.0f) * ((float)value / 42.0f + 0.5f));
									else *d++ = (uint8_t)value;
								}
							}
						}
					}
				}
			}
		}
	}

	// random bytes with the fixed noise of the seed
	void fill_random(uint8_t *data, size_t size, uint32_t seed) {
		uint32_t state = seed * 2654435761u + 1;
		for(size_t i = 0; i < size; i++) {
			state = state * 1664525u + 1013904223u;
			data[i] = (uint8_t)(state >> 24);
		}
	}

	int32_t max_difference(const Image &a, const Image &b) {
		EXPECT_EQ(a.getDataSize(), b.getDataSize());
		if(a.getDataSize() != b.getDataSize()) return 1000;
		int32_t ret = 0;
		for(size_t i = 0; i < a.getDataSize(); i++) ret = Pelk::max(ret, std::abs((int32_t)a.getData()[i] - b.getData()[i]));
		return ret;
	}

	// largest and mean difference of two half images relative to max(1, |value|)
	float max_relative(const Image &a, const Image &b, float *mean = nullptr) {
		EXPECT_EQ(a.getDataSize(), b.getDataSize());
		if(a.getDataSize() != b.getDataSize()) return 1000.0f;
		float ret = 0.0f;
		double sum = 0.0;
		for(size_t i = 0; i < a.getDataSize() / 2; i++) {
			float x = fromHalf(halves(a)[i]), y = fromHalf(halves(b)[i]);
			float d = std::fabs(x - y) / Pelk::max(1.0f, std::fabs(x));
			ret = Pelk::max(ret, d);
			sum += d;
		}
		if(mean) *mean = (float)(sum / (double)(a.getDataSize() / 2));
		return ret;
	}

	Image decode(const Image &blocks, Format format = FormatUnknown) {
		return image_coder_bc67.decode(format, blocks, Image::FlagNone, nullptr);
	}

	Image encode(const Image &pixels, Format format, Image::Flags flags = Image::FlagNone, Async *async = nullptr) {
		return image_coder_bc67.encode(format, pixels, flags, async);
	}

	// a shared pool of four workers for one test
	struct TestPool {
		TestPool() { EXPECT_TRUE(async.init(4, 1024 * 1024)); }
		Async *get() { return &async; }
		Async async;
	};

	// one block: pixels of the block functions in their own format
	BC67::Trials encode7(uint8_t *block, const Bytes &pixels, uint32_t components, Image::Flags flags = Image::FlagNone) {
		BC67::Trials ret;
		BC67::encode_color7(block, 4, 4, 4 * components, components, flags, pixels.data(), &ret);
		return ret;
	}

	BC67::Trials encode6(uint8_t *block, const Halves &pixels, bool sign, Image::Flags flags = Image::FlagNone) {
		BC67::Trials ret;
		BC67::encode_color6(block, 4, 4, 12, 3, sign, flags, pixels.data(), &ret);
		return ret;
	}

	Bytes decode7(const uint8_t *block, uint32_t components = 4) {
		Bytes ret(16 * components);
		BC67::decode_color7(ret.data(), 4, 4, 4 * components, components, block);
		return ret;
	}

	Halves decode6(const uint8_t *block, bool sign, uint32_t components = 3) {
		Halves ret(16 * components);
		BC67::decode_color6(ret.data(), 4, 4, 4 * components, components, sign, block);
		return ret;
	}

	uint32_t bc7_mode(const uint8_t *block) {
		for(uint32_t m = 0; m < 8; m++) if((block[0] >> m) & 1) return m;
		return 8;
	}

	/// squared error of a BC7 block's four channels against its pixels
	uint32_t bc7_error(const uint8_t *block, const Bytes &pixels) {
		Bytes decoded = decode7(block);
		uint32_t ret = 0;
		for(size_t i = 0; i < pixels.size(); i++) ret += (uint32_t)((decoded[i] - pixels[i]) * (decoded[i] - pixels[i]));
		return ret;
	}

} // namespace

TEST(ImageBC67Test, Registered) {
	for(Format format : { FormatBC6RGBf16s, FormatBC6RGBf16u, FormatBC7RGBAu8n, FormatBC7RGBAu8ns }) {
		EXPECT_EQ(ImageCoder::get(format), &image_coder_bc67) << getFormatName(format);
	}
}

TEST(ImageBC67Test, BC7Tables) {
	// every mode fills the 128 bits exactly
	for(uint32_t m = 0; m < Coder::BC7Modes; m++) {
		const Coder::BC7Mode &mode = Coder::bc7_modes[m];
		EXPECT_EQ(mode.colors, 2 * mode.subsets) << m;
		uint32_t bits = m + 1 + mode.partition_bits + mode.rotation_bits + mode.selection_bits;
		bits += mode.colors * (3 * mode.color_bits + mode.alpha_bits + mode.value_pbits) + mode.subsets * mode.shared_pbits;
		bits += 16 * mode.index_bits[0] - mode.subsets;
		if(mode.index_bits[1]) bits += 16 * mode.index_bits[1] - 1;
		EXPECT_EQ(bits, Coder::BlockBits) << m;
	}
	// pixel 0 is in subset 0, every anchor in its own subset, no partition twice
	for(uint32_t t = 0; t < 2; t++) {
		std::set<uint32_t> seen;
		for(uint32_t p = 0; p < Coder::BC7Partitions; p++) {
			uint32_t word = Coder::bc67_partitions[t][p];
			EXPECT_EQ(word & 3, 0u) << t << " " << p;
			EXPECT_TRUE(seen.insert(word).second) << t << " " << p;
			uint32_t counts[4] = {};
			for(uint32_t i = 0; i < 16; i++) counts[(word >> (2 * i)) & 3]++;
			EXPECT_EQ(counts[3], 0u);
			for(uint32_t s = 1; s < t + 2; s++) {
				uint32_t anchor = Coder::bc67_anchors[(t == 0) ? 0 : s][p];
				EXPECT_EQ((word >> (2 * anchor)) & 3, s) << t << " " << p;
				EXPECT_GT(counts[s], 0u);
			}
		}
	}
	// weights run from 0 to 64, symmetric about 32
	for(uint32_t b = 0; b < 3; b++) {
		uint32_t num = 4u << b;
		for(uint32_t i = 0; i < num; i++) {
			EXPECT_EQ(Coder::bc67_weights[b][i] + Coder::bc67_weights[b][num - 1 - i], 64) << b << " " << i;
			if(i) { EXPECT_GT(Coder::bc67_weights[b][i], Coder::bc67_weights[b][i - 1]); }
		}
	}
}

TEST(ImageBC67Test, BC6Tables) {
	const uint8_t indices[] = { 0, 1, 2, 6, 10, 14, 18, 22, 26, 30, 3, 7, 11, 15 };
	for(uint32_t m = 0; m < Coder::BC6Modes; m++) {
		SCOPED_TRACE(m);
		const Coder::BC6Mode &mode = Coder::bc6_modes[m];
		EXPECT_EQ(mode.index, indices[m]);
		EXPECT_EQ(mode.offset, m);
		EXPECT_EQ(mode.subsets, (m < Coder::BC6PartitionModes) ? 2 : 1);
		EXPECT_EQ(mode.colors, 2 * mode.subsets);
		// the fields cover every bit between the mode field and the partition or the
		// indices once, each channel with its precision or delta width
		bool transformed = (mode.bits[0] != mode.bits[1]);
		uint32_t first = (mode.index < 2) ? 2 : 5, end = (mode.subsets == 2) ? 77 : 65;
		std::vector<uint32_t> covered(128, 0);
		const int8_t *row = Coder::bc6_offsets[mode.offset];
		uint32_t index = 0;
		for(uint32_t e = 0; e < mode.colors; e++) {
			for(uint32_t c = 0; c < 3; c++) {
				uint32_t width = 0;
				for(;;) {
					ASSERT_LT(index, 48u);
					int32_t position = row[index], count = row[index + 1];
					ASSERT_NE(position, 0);
					index += 2;
					uint32_t bits = (uint32_t)std::abs(count), start = (uint32_t)std::abs(position);
					for(uint32_t i = 0; i < bits; i++) covered[start + i]++;
					width += bits;
					if(count < 0) break;
				}
				EXPECT_EQ(width, (e == 0 || !transformed) ? mode.bits[0] : mode.bits[1 + c]) << e << " " << c;
			}
		}
		EXPECT_TRUE(index == 48 || row[index] == 0);
		for(uint32_t i = 0; i < 128; i++) EXPECT_EQ(covered[i], (i >= first && i < end) ? 1u : 0u) << i;
	}
}

TEST(ImageBC67Test, Bits) {
	uint8_t block[16] = {};
	BC67::set_bits(block, 3, 0x2d, 6);
	BC67::set_bits(block, 126, 0xff, 4);		// bits 128 and 129 are dropped
	BC67::set_bits(block, 20, 0x1, -3);			// reversed: value bit 0 at bit 20
	BC67::set_bits(block, 40, 0x6, -3);			// value bits 1 and 2 at bits 39 and 38
	EXPECT_EQ(block[0], 0x68);
	EXPECT_EQ(block[1], 0x01);
	EXPECT_EQ(block[2], 0x10);
	EXPECT_EQ(block[4], 0xc0);
	EXPECT_EQ(block[15], 0xc0);
	EXPECT_EQ(BC67::get_bits(block, 3, 6), 0x2du);
	EXPECT_EQ(BC67::get_bits(block, 126, 4), 0x3u);
	EXPECT_EQ(BC67::get_bits(block, 20, -3), 0x1u);
	EXPECT_EQ(BC67::get_bits(block, 40, -3), 0x6u);
	EXPECT_EQ(BC67::get_bits(block, 38, 3), 0x3u);
}

TEST(ImageBC67Test, DecodeBlocks) {
	// mode 6: red 0 to 255, blue 0 to 1 (the p-bit), alpha 254 to 255; pixel i takes index i
	uint8_t block[16] = {};
	int32_t offset = 0;
	auto write = [&](uint32_t value, int32_t bits) { BC67::set_bits(block, offset, value, bits); offset += bits; };
	write(0x40, 7);
	for(uint32_t value : { 0, 127, 0, 127, 0, 0, 127, 127 }) write(value, 7);
	write(0, 1);
	write(1, 1);
	for(uint32_t i = 0; i < 16; i++) write(i, (i == 0) ? 3 : 4);
	Bytes pixels = decode7(block);
	const uint8_t ramp[16] = { 0, 16, 36, 52, 68, 84, 104, 120, 135, 151, 171, 187, 203, 219, 239, 255 };
	for(uint32_t i = 0; i < 16; i++) {
		SCOPED_TRACE(i);
		EXPECT_EQ(pixels[4 * i + 0], ramp[i]);
		EXPECT_EQ(pixels[4 * i + 1], ramp[i]);
		EXPECT_EQ(pixels[4 * i + 2], (i < 8) ? 0 : 1);
		EXPECT_EQ(pixels[4 * i + 3], (i < 8) ? 254 : 255);
	}
	// a red-only target takes the first channel
	Image image = decode(make_image(FormatBC7RGBAu8n, 4, 4, block), FormatRu8n);
	ASSERT_EQ(image.getFormat(), FormatRu8n);
	EXPECT_EQ(bytes(image), Bytes(ramp, ramp + 16));

	// no mode bit: magenta, and only red for a red-only target
	const uint8_t zero[16] = {};
	EXPECT_EQ(decode7(zero), Bytes({ 255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255, 255,
		255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255, 255,
		255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255, 255,
		255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255, 255 }));
	EXPECT_EQ(bytes(decode(make_image(FormatBC7RGBAu8n, 4, 4, zero), FormatRu8n)), Bytes(16, 255));

	// the 16.4 mode keeps the high bits of its first endpoint in reverse order:
	// red 0x8001 is bit 5 and bit 39 (bit 15 of the value)
	uint8_t wide[16] = {};
	BC67::set_bits(wide, 0, 15, 5);
	BC67::set_bits(wide, 5, 1, 1);
	BC67::set_bits(wide, 39, 1, 1);
	EXPECT_EQ(decode6(wide, false, 3)[0], 0x3e00);		// (0x8001·31) >> 6 is 1.5
	EXPECT_EQ(decode6(wide, true, 3)[0], 0xfbff);		// −32767 is −65504
	EXPECT_EQ(decode6(wide, false, 3)[1], 0);

	// a mode field that no mode has: (1, 0, 1), alpha 1
	for(uint32_t mode : { 19, 23, 27, 31 }) {
		uint8_t invalid[16] = {};
		invalid[0] = (uint8_t)mode;
		invalid[5] = 0x5a;
		EXPECT_EQ(decode6(invalid, false, 4), Halves({ 0x3c00, 0, 0x3c00, 0x3c00, 0x3c00, 0, 0x3c00, 0x3c00, 0x3c00, 0, 0x3c00, 0x3c00, 0x3c00, 0, 0x3c00, 0x3c00,
			0x3c00, 0, 0x3c00, 0x3c00, 0x3c00, 0, 0x3c00, 0x3c00, 0x3c00, 0, 0x3c00, 0x3c00, 0x3c00, 0, 0x3c00, 0x3c00,
			0x3c00, 0, 0x3c00, 0x3c00, 0x3c00, 0, 0x3c00, 0x3c00, 0x3c00, 0, 0x3c00, 0x3c00, 0x3c00, 0, 0x3c00, 0x3c00,
			0x3c00, 0, 0x3c00, 0x3c00, 0x3c00, 0, 0x3c00, 0x3c00, 0x3c00, 0, 0x3c00, 0x3c00, 0x3c00, 0, 0x3c00, 0x3c00 })) << mode;
	}
}

TEST(ImageBC67Test, DecodeTargets) {
	struct Case { Format format; Format requested; Format target; const char *warning; } cases[] = {
		{ FormatBC7RGBAu8n, FormatUnknown, FormatRGBAu8n, "" },
		{ FormatBC7RGBAu8n, FormatRGu8n, FormatRGu8n, "" },
		{ FormatBC7RGBAu8n, FormatRGBu8n, FormatRGBu8n, "" },
		{ FormatBC7RGBAu8ns, FormatRGBu8ns, FormatRGBu8ns, "" },
		{ FormatBC7RGBAu8ns, FormatRGBu8n, FormatRGBAu8ns, "ImageCoderBC67::decode(): decode to RGBAu8ns instead of RGBu8n\n" },
		{ FormatBC7RGBAu8n, FormatRGBf16, FormatRGBAu8n, "ImageCoderBC67::decode(): decode to RGBAu8n instead of RGBf16\n" },
		{ FormatBC6RGBf16u, FormatUnknown, FormatRGBf16, "" },
		{ FormatBC6RGBf16s, FormatRf16, FormatRf16, "" },
		{ FormatBC6RGBf16u, FormatRGBAf16, FormatRGBAf16, "" },
		{ FormatBC6RGBf16u, FormatRGBAu8n, FormatRGBf16, "ImageCoderBC67::decode(): decode to RGBf16 instead of RGBAu8n\n" },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(std::string(getFormatName(c.format)) + " to " + getFormatName(c.requested));
		Image blocks;
		ASSERT_TRUE(blocks.create2D(c.format, 5, 3));
		LogLines log(Log::Warning);
		Image image = decode(blocks, c.requested);
		EXPECT_EQ(image.getFormat(), c.target);
		EXPECT_EQ(image.getWidth(), 5u);
		EXPECT_EQ(log.text(), c.warning);
	}
}

TEST(ImageBC67Test, EncodeTargets) {
	TestPool pool;
	struct Case { Format src; Format requested; Format target; const char *warning; } cases[] = {
		{ FormatRu8n, FormatBC7RGBAu8n, FormatBC7RGBAu8n, "" },
		{ FormatRGBAu8n, FormatUnknown, FormatBC7RGBAu8n, "" },
		{ FormatRGBu8ns, FormatBC7RGBAu8ns, FormatBC7RGBAu8ns, "" },
		{ FormatRGBAu8n, FormatBC7RGBAu8ns, FormatBC7RGBAu8n, "ImageCoderBC67::encode(): encode to BC7RGBAu8n instead of BC7RGBAu8ns\n" },
		{ FormatRGu8n, FormatBC6RGBf16u, FormatBC7RGBAu8n, "ImageCoderBC67::encode(): encode to BC7RGBAu8n instead of BC6RGBf16u\n" },
		{ FormatRGBf16, FormatUnknown, FormatBC6RGBf16u, "" },
		{ FormatRf16, FormatBC6RGBf16s, FormatBC6RGBf16s, "" },
		{ FormatRGBAf16, FormatBC7RGBAu8n, FormatBC6RGBf16u, "ImageCoderBC67::encode(): encode to BC6RGBf16u instead of BC7RGBAu8n\n" },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(std::string(getFormatName(c.src)) + " to " + getFormatName(c.requested));
		Image pixels;
		ASSERT_TRUE(pixels.create2D(c.src, 8, 4));
		LogLines log(Log::Warning);
		Image blocks = encode(pixels, c.requested, Image::FlagNone, pool.get());
		EXPECT_EQ(blocks.getFormat(), c.target);
		EXPECT_EQ(blocks.getDataSize(), 32u);
		EXPECT_EQ(log.text(), c.warning);
	}
}

TEST(ImageBC67Test, Refusals) {
	Image rgba;
	ASSERT_TRUE(rgba.create2D(FormatRGBAf32, 4, 4));
	Image signed_bytes;
	ASSERT_TRUE(signed_bytes.create2D(FormatRGBAi8n, 4, 4));
	Image bc1;
	ASSERT_TRUE(bc1.create2D(FormatBC1RGBu8n, 4, 4));
	LogLines log;
	EXPECT_FALSE(encode(rgba, FormatBC7RGBAu8n).isLoaded());
	EXPECT_FALSE(encode(signed_bytes, FormatUnknown).isLoaded());
	EXPECT_FALSE(decode(bc1).isLoaded());
	EXPECT_EQ(log.text(),
		"ImageCoderBC67::encode(): can't encode 2D RGBAf32 4x4 to BC7RGBAu8n\n"
		"ImageCoderBC67::encode(): can't encode 2D RGBAi8n 4x4 to Unknown\n"
		"ImageCoderBC67::decode(): can't decode 2D BC1RGBu8n 4x4\n");
}

TEST(ImageBC67Test, Unallocated) {
	Image empty;
	EXPECT_CHECK_DEATH(decode(empty), "ImageCoderBC67::decode\\(\\): image is not allocated");
	EXPECT_CHECK_DEATH(encode(empty, FormatBC7RGBAu8n), "ImageCoderBC67::encode\\(\\): image is not allocated");
}

TEST(ImageBC67Test, EncodeBC7Searches) {
	uint8_t block[16];

	// an opaque uniform block that mode 6 holds with alpha 255 tries nothing else
	Bytes uniform(64);
	for(uint32_t i = 0; i < 16; i++) memcpy(&uniform[4 * i], "\x51\xa1\x31\xff", 4);
	BC67::Trials trials = encode7(block, uniform, 4);
	EXPECT_EQ(bc7_mode(block), 6u);
	EXPECT_EQ(trials.modes[6], 1u);
	for(uint32_t m : { 0, 1, 2, 3, 4, 5, 7 }) EXPECT_EQ(trials.modes[m], 0u) << m;
	EXPECT_EQ(trials.num_partitions[0] + trials.num_partitions[1], 0u);
	EXPECT_EQ(decode7(block), uniform);
	// even values in mode 6 would need p-bit 0 and so alpha 254: another mode codes them
	for(uint32_t i = 0; i < 16; i++) memcpy(&uniform[4 * i], "\x50\xa0\x30\xff", 4);
	encode7(block, uniform, 4);
	EXPECT_EQ(decode7(block), uniform);

	// noise that no mode codes exactly reaches every stage, on the 2 two-subset and
	// 2 three-subset partitions ranked best (FlagBest: 8 and 4)
	Bytes noise(64);
	fill_random(noise.data(), noise.size(), 5);
	for(uint32_t i = 0; i < 16; i++) noise[4 * i + 3] = 255;
	trials = encode7(block, noise, 4);
	EXPECT_EQ(trials.num_partitions[0], 2u);
	EXPECT_EQ(trials.num_partitions[1], 2u);
	trials = encode7(block, noise, 4, Image::FlagBest);
	EXPECT_EQ(trials.num_partitions[0], 8u);
	EXPECT_EQ(trials.num_partitions[1], 4u);
	EXPECT_EQ(trials.modes[7], 0u);
	EXPECT_GT(trials.modes[0], 0u);
	// FlagFast ranks the partitions up to 15 and tries one of each
	trials = encode7(block, noise, 4, Image::FlagFast);
	EXPECT_EQ(trials.num_partitions[0], 1u);
	EXPECT_LE(trials.last_partition, 15u);

	// one pixel of alpha 254: only mode 7 of the partitioned modes, two subsets only
	Bytes translucent = noise;
	translucent[4 * 9 + 3] = 254;
	trials = encode7(block, translucent, 4);
	EXPECT_EQ(trials.num_partitions[1], 0u);
	EXPECT_GT(trials.num_partitions[0], 0u);
	for(uint32_t m : { 0, 1, 2, 3 }) EXPECT_EQ(trials.modes[m], 0u) << m;
	EXPECT_GT(trials.modes[7], 0u);

	// a red-only source: green and blue copy red, alpha 255
	Bytes red(16);
	for(uint32_t i = 0; i < 16; i++) red[i] = (uint8_t)(i * 17);
	encode7(block, red, 1);
	Bytes decoded = decode7(block);
	for(uint32_t i = 0; i < 16; i++) {
		SCOPED_TRACE(i);
		EXPECT_LE(std::abs((int32_t)decoded[4 * i] - red[i]), 2);
		EXPECT_EQ(decoded[4 * i + 1], decoded[4 * i]);
		EXPECT_EQ(decoded[4 * i + 2], decoded[4 * i]);
		EXPECT_EQ(decoded[4 * i + 3], 255);
	}
}

TEST(ImageBC67Test, EncodeBC7FlatBlocks) {
	// one colour over the block, whole or in a corner: every pixel decodes the same, within 1
	// of the colour (channels of one parity, of mixed parities, translucent, transparent)
	const uint8_t colors[][4] = {
		{ 0x51, 0xa1, 0x31, 0xff }, { 0x50, 0xa1, 0x30, 0xff }, { 0x80, 0x40, 0x20, 0x7f },
		{ 0x12, 0x34, 0x56, 0x78 }, { 0, 0, 0, 0 }, { 255, 255, 255, 255 }, { 0xfe, 0x01, 0x80, 0xff },
	};
	for(const uint8_t *color : colors) {
		for(Image::Flags flags : { Image::FlagNone, Image::FlagBest, Image::FlagFast }) {
			for(uint32_t size : { 4u, 2u }) {
				SCOPED_TRACE(testing::Message() << (uint32_t)color[0] << " " << (uint32_t)color[1] << " " << (uint32_t)color[2] << " " << (uint32_t)color[3] << " flags " << (uint32_t)flags << " size " << size);
				Bytes pixels(64);
				for(uint32_t i = 0; i < 16; i++) memcpy(&pixels[4 * i], color, 4);
				uint8_t block[16];
				BC67::encode_color7(block, size, size, 4 * size, 4, flags, pixels.data(), nullptr);
				Bytes decoded = decode7(block);
				for(uint32_t i = 0; i < 16; i++) {
					for(uint32_t c = 0; c < 4; c++) EXPECT_EQ(decoded[4 * i + c], decoded[c]) << i;
				}
				for(uint32_t c = 0; c < 4; c++) EXPECT_LE(std::abs((int32_t)decoded[c] - color[c]), 1) << c;
			}
		}
	}
}

TEST(ImageBC67Test, EncodeBC7ThreeFlatRegions) {
	// three flat colours laid out as each three-subset partition: the partition ranking
	// finds a layout that codes them within a squared error of 48 over the block (the
	// ranking once counted the first subset's pixels twice and missed some of them)
	uint32_t state = 7, missed = 0;
	for(uint32_t p = 0; p < Coder::BC7Partitions; p++) {
		for(uint32_t k = 0; k < 2; k++) {
			uint8_t colors[3][4];
			for(auto &color : colors) {
				for(uint32_t c = 0; c < 3; c++) {
					state = state * 1664525u + 1013904223u;
					color[c] = (uint8_t)(state >> 24);
				}
				color[3] = 255;
			}
			Bytes pixels(64);
			uint32_t bits = Coder::bc67_partitions[1][p];
			for(uint32_t i = 0; i < 16; i++) memcpy(&pixels[4 * i], colors[(bits >> (2 * i)) & 3], 4);
			uint8_t block[16];
			encode7(block, pixels, 4);
			Bytes decoded = decode7(block);
			uint32_t error = 0;
			for(uint32_t i = 0; i < 64; i++) error += (uint32_t)((decoded[i] - pixels[i]) * (decoded[i] - pixels[i]));
			if(error > 48) missed++;
		}
	}
	EXPECT_EQ(missed, 0u);
}

TEST(ImageBC67Test, EncodeBC7Effort) {
	auto total = [](const BC67::Trials &trials) {
		uint32_t ret = 0;
		for(uint32_t m = 0; m < 8; m++) ret += trials.modes[m];
		return ret;
	};
	// FlagBest steps the endpoints further than the default from where it stops: more
	// trials, never a worse block
	for(uint32_t seed : { 5u, 6u, 7u }) {
		SCOPED_TRACE(seed);
		Bytes noise(64);
		fill_random(noise.data(), noise.size(), seed);
		for(uint32_t i = 0; i < 16; i++) noise[4 * i + 3] = 255;
		uint8_t normal[16], best[16];
		uint32_t normal_trials = total(encode7(normal, noise, 4)), best_trials = total(encode7(best, noise, 4, Image::FlagBest));
		EXPECT_GT(best_trials, normal_trials);
		EXPECT_LE(bc7_error(best, noise), bc7_error(normal, noise));
	}
}

TEST(ImageBC67Test, EncodeBC7FastQuality) {
	// blocks whose channels run apart (where only a rotation mode codes one channel on
	// its own) and blocks of one hue: FlagFast stays within 1.5 dB of the default
	auto psnr = [](const Bytes &pixels, Image::Flags flags) {
		double sum = 0.0;
		for(size_t b = 0; b < pixels.size(); b += 64) {
			Bytes block(pixels.begin() + (ptrdiff_t)b, pixels.begin() + (ptrdiff_t)b + 64);
			uint8_t data[16];
			encode7(data, block, 4, flags);
			Bytes decoded = decode7(data);
			for(size_t i = 0; i < 64; i++) sum += (double)((decoded[i] - block[i]) * (decoded[i] - block[i]));
		}
		return 10.0 * std::log10(255.0 * 255.0 * (double)pixels.size() / std::max(sum, 1e-3));
	};
	Bytes noise(64 * 64);
	fill_random(noise.data(), noise.size(), 9);
	for(bool grey : { false, true }) {
		SCOPED_TRACE(grey);
		Bytes pixels(noise.size());
		for(size_t i = 0; i < pixels.size(); i++) {
			uint32_t p = (uint32_t)(i / 4) % 16, c = (uint32_t)(i % 4), x = p % 4, y = p / 4;
			uint32_t slope = (grey) ? 1 : c + 1;
			pixels[i] = (uint8_t)(x * slope * 8 + y * ((grey) ? 1 : 3 - c) * 8 + (uint32_t)(i / 64) % 16 * 4 + (noise[i] >> 5));
		}
		double normal = psnr(pixels, Image::FlagNone), fast = psnr(pixels, Image::FlagFast);
		EXPECT_GE(fast, normal - 1.5) << normal;
	}
}

TEST(ImageBC67Test, EncodeBC7FastLayouts) {
	// FlagFast on blocks that one subset can't code: two pairs of colours apart in each
	// of its two-subset layouts (opaque: mode 1, translucent: mode 7, whose ends swap where
	// an anchor lands in the upper half) and blocks with one channel running against the
	// others (modes 4 and 5 with each rotation); every one within a small error
	uint32_t state = 3;
	auto next = [&state]() {
		state = state * 1664525u + 1013904223u;
		return (uint8_t)(state >> 24);
	};
	for(uint32_t p = 0; p < Coder::BC7FastPartitions; p++) {
		for(bool translucent : { false, true }) {
			SCOPED_TRACE(testing::Message() << p << " " << translucent);
			// a dark pair and a light one, each pixel of a subset taking one of its pair
			uint8_t colors[2][2][4];
			for(uint32_t k = 0; k < 2; k++) {
				for(uint32_t c = 0; c < 4; c++) {
					colors[0][k][c] = (uint8_t)(next() / 4);
					colors[1][k][c] = (uint8_t)(192 + next() / 4);
				}
				if(!translucent) colors[0][k][3] = colors[1][k][3] = 255;
			}
			// the first pixel in the light pair every other layout
			if(p & 1) std::swap(colors[0], colors[1]);
			Bytes pixels(64);
			uint32_t bits = Coder::bc67_partitions[0][p];
			for(uint32_t i = 0; i < 16; i++) memcpy(&pixels[4 * i], colors[(bits >> (2 * i)) & 3][(i ^ (i >> 2)) & 1], 4);
			uint8_t block[16];
			encode7(block, pixels, 4, Image::FlagFast);
			EXPECT_EQ(bc7_mode(block), (translucent) ? 7u : 1u);
			EXPECT_LE(bc7_error(block, pixels), 16u * 4u * 9u);
		}
	}
	// four levels across in three channels, four down in the one apart: a rotation mode
	// with the channel apart in alpha's place codes them nearly exactly
	for(uint32_t apart = 0; apart < 4; apart++) {
		SCOPED_TRACE(apart);
		Bytes pixels(64);
		for(uint32_t i = 0; i < 16; i++) {
			for(uint32_t c = 0; c < 4; c++) pixels[4 * i + c] = (uint8_t)((c == apart) ? 220 - 60 * (i / 4) : 30 + 60 * (i % 4));
		}
		uint8_t block[16];
		encode7(block, pixels, 4, Image::FlagFast);
		uint32_t mode = bc7_mode(block);
		EXPECT_TRUE(mode == 4 || mode == 5) << mode;
		EXPECT_EQ(BC67::get_bits(block, (int32_t)mode + 1, 2), (apart + 1) % 4);
		EXPECT_LE(bc7_error(block, pixels), 16u * 4u * 4u);
	}
}

TEST(ImageBC67Test, EncodeBC7Alpha) {
	uint8_t block[16];
	// opaque blocks stay opaque, also in mode 6 whose p-bits reach alpha
	uint32_t num_checked = 0;
	for(uint32_t seed = 0; seed < 40; seed++) {
		Bytes pixels(64);
		fill_random(pixels.data(), pixels.size(), seed);
		for(uint32_t i = 0; i < 16; i++) {
			// every other seed: a smooth block that mode 6 takes
			if(seed & 1) for(uint32_t c = 0; c < 3; c++) pixels[4 * i + c] = (uint8_t)(40 + i * 3 + c * 20 + seed);
			pixels[4 * i + 3] = 255;
		}
		encode7(block, pixels, 4);
		// the rotation modes weigh alpha like any channel
		uint32_t mode = bc7_mode(block);
		if(mode == 4 || mode == 5) continue;
		num_checked += (mode == 6);
		Bytes decoded = decode7(block);
		for(uint32_t i = 0; i < 16; i++) ASSERT_EQ(decoded[4 * i + 3], 255) << seed << " " << i;
	}
	EXPECT_GE(num_checked, 10u);
	// alpha that differs where the colour does not: the indices follow alpha too
	Bytes cutout(64);
	for(uint32_t i = 0; i < 16; i++) {
		memcpy(&cutout[4 * i], "\x80\x40\x20", 3);
		cutout[4 * i + 3] = (i % 3) ? 255 : 0;
	}
	encode7(block, cutout, 4);
	Bytes decoded = decode7(block);
	for(uint32_t i = 0; i < 16; i++) {
		SCOPED_TRACE(i);
		EXPECT_LE(std::abs((int32_t)decoded[4 * i + 3] - cutout[4 * i + 3]), 4);
		for(uint32_t c = 0; c < 3; c++) EXPECT_LE(std::abs((int32_t)decoded[4 * i + c] - cutout[4 * i + c]), 4);
	}
}

TEST(ImageBC67Test, EncodeBC7Extremes) {
	// ramps and steps at the ends of the byte range, opaque and translucent, alpha
	// following the colours or running against them: the default's ends and their
	// steps stay in range and the blocks come back closely (the squared error over
	// the block's channels within the bound)
	struct Case { const char *name; uint32_t bound; uint8_t (*pixel)(uint32_t i, uint32_t c); } cases[] = {
		{ "grey ramp, opaque", 64, [](uint32_t i, uint32_t c) { return (uint8_t)((c < 3) ? i * 17 : 255); } },
		{ "alpha against the ramp", 128, [](uint32_t i, uint32_t c) { return (uint8_t)((c < 3) ? i * 17 : 255 - i * 17); } },
		{ "alpha against red", 128, [](uint32_t i, uint32_t c) { return (uint8_t)((c == 0) ? i * 17 : ((c == 3) ? 255 - i * 17 : 40)); } },
		{ "alpha with the ramp", 128, [](uint32_t i, uint32_t) { return (uint8_t)(255 - i * 17); } },
		{ "black and white", 0, [](uint32_t i, uint32_t c) { return (uint8_t)((c < 3 && (i & 5)) ? 255 : ((c == 3) ? 255 : 0)); } },
		{ "black and white, clear and solid", 0, [](uint32_t i, uint32_t) { return (uint8_t)((i & 6) ? 255 : 0); } },
		{ "primaries in three regions", 16, [](uint32_t i, uint32_t c) { return (uint8_t)((c == 3 || c == (i * 3) / 16) ? 255 : 0); } },
	};
	for(const Case &k : cases) {
		SCOPED_TRACE(k.name);
		Bytes pixels(64);
		for(uint32_t i = 0; i < 16; i++) for(uint32_t c = 0; c < 4; c++) pixels[4 * i + c] = k.pixel(i, c);
		uint8_t block[16];
		encode7(block, pixels, 4);
		EXPECT_LE(bc7_error(block, pixels), k.bound) << "mode " << bc7_mode(block);
	}
}

TEST(ImageBC67Test, EncodeBC6Searches) {
	uint8_t block[16];

	// equal pixels: exact in the first one-region mode, no partitions
	Halves uniform(48);
	for(uint32_t i = 0; i < 16; i++) {
		uniform[3 * i + 0] = 0x3c00;
		uniform[3 * i + 1] = 0x3800;
		uniform[3 * i + 2] = 0x4000;
	}
	for(bool sign : { false, true }) {
		SCOPED_TRACE(sign);
		BC67::Trials trials = encode6(block, uniform, sign);
		EXPECT_EQ(trials.num_partitions[0], 0u);
		for(uint32_t m = 0; m < 10; m++) EXPECT_EQ(trials.modes[m], 0u) << m;
		// the 16-bit mode holds every half, the narrower ones may not
		EXPECT_EQ(trials.modes[13], 1u);
		EXPECT_EQ(decode6(block, sign), uniform);
	}

	// noise in red and green (its spread off the axis flat) ranks the first 16 partitions,
	// every one with FlagBest, none with FlagFast
	Halves noise(48);
	fill_random((uint8_t*)noise.data(), 96, 3);
	for(uint32_t i = 0; i < 48; i++) noise[i] = (i % 3 == 2) ? 0x3c00 : (noise[i] & 0x47ff);
	BC67::Trials trials = encode6(block, noise, false);
	EXPECT_EQ(trials.num_partitions[0], 16u);
	EXPECT_EQ(trials.last_partition, 15u);
	trials = encode6(block, noise, false, Image::FlagBest);
	EXPECT_EQ(trials.num_partitions[0], 32u);
	EXPECT_EQ(trials.last_partition, 31u);
	trials = encode6(block, noise, false, Image::FlagFast);
	EXPECT_EQ(trials.num_partitions[0], 0u);
	for(uint32_t m = 0; m < Coder::BC6PartitionModes; m++) EXPECT_EQ(trials.modes[m], 0u) << m;

	// a grey ramp with a round spread off it (each channel moved by its own sign pattern,
	// unrelated to the ramp and to the others): no partition takes that up, only FlagBest
	// ranks them
	Halves round(48);
	for(uint32_t i = 0; i < 16; i++) {
		for(uint32_t c = 0; c < 3; c++) {
			uint32_t pattern = (c == 0) ? 3 : (c == 1) ? 5 : 6;
			round[3 * i + c] = (uint16_t)(0x3c00 + 0x20 * i + ((std::popcount(pattern & i) & 1) ? 8 : -8));
		}
	}
	for(bool sign : { false, true }) {
		SCOPED_TRACE(sign);
		EXPECT_EQ(encode6(block, round, sign).num_partitions[0], 0u);
		EXPECT_EQ(encode6(block, round, sign, Image::FlagBest).num_partitions[0], 32u);
	}
}

TEST(ImageBC67Test, EncodeBC6Trials) {
	auto total = [](const BC67::Trials &trials) {
		uint32_t ret = 0;
		for(uint32_t m = 0; m < Coder::BC6Modes; m++) ret += trials.modes[m];
		return ret;
	};
	uint8_t block[16];

	// a red ramp too wide for the 4-bit deltas of the 16-bit mode: that mode is never
	// tried, a finer one than the untransformed 10 bits holds it closely
	Halves ramp(48);
	for(uint32_t i = 0; i < 16; i++) {
		ramp[3 * i + 0] = (uint16_t)(0x3c00 + 8 * i);
		ramp[3 * i + 1] = 0x3800;
		ramp[3 * i + 2] = 0x3400;
	}
	for(Image::Flags flags : { Image::FlagNone, Image::FlagFast }) {
		SCOPED_TRACE(flags);
		BC67::Trials trials = encode6(block, ramp, false, flags);
		EXPECT_EQ(trials.modes[13], 0u);
		EXPECT_GT(trials.modes[12] + trials.modes[11], 0u);
		Halves decoded = decode6(block, false);
		for(uint32_t i = 0; i < 48; i++) EXPECT_NEAR(fromHalf(decoded[i]), fromHalf(ramp[i]), 0.004f) << i;
	}

	// noise: a handful of trials a block, not every mode on every partition
	Halves noise(48);
	fill_random((uint8_t*)noise.data(), 96, 5);
	for(uint16_t &h : noise) h &= 0x47ff;
	for(bool sign : { false, true }) {
		SCOPED_TRACE(sign);
		uint32_t normal = total(encode6(block, noise, sign)), fast = total(encode6(block, noise, sign, Image::FlagFast));
		EXPECT_LE(normal, 20u);
		EXPECT_LE(fast, 2u);
		EXPECT_LE(fast, normal);
		// FlagBest keeps a wider search: more refits and every partition ranked
		EXPECT_GT(total(encode6(block, noise, sign, Image::FlagBest)), normal);
	}
}

TEST(ImageBC67Test, EncodeBC6TwoRegions) {
	// a red ramp over the first region of partition 13 and a flat colour over its second:
	// no line holds the three colours, two regions hold them up to the quantisation of their
	// endpoints; FlagFast keeps one region. From 1 to 1.25 beside (1, 1.25, 1), and from
	// 2^-11 to 2^8 beside (2^-11, 2^14, 2^-11), whose spread overflowed the axes' floats
	struct Case { uint16_t base, step, flat; uint32_t largest; double gain; } cases[] = {
		{ 0x3c00, 0x20, 0x3d00, 24, 16.0 },
		{ 0x1000, 0x500, 0x7400, 600, 8.0 },
	};
	uint32_t mask = (uint32_t)Coder::bc67_partitions[0][13];
	for(const Case &c : cases) {
		SCOPED_TRACE(c.base);
		Halves pixels(48);
		for(uint32_t i = 0; i < 16; i++) {
			bool second = ((mask >> (2 * i)) & 1) != 0;
			pixels[3 * i + 0] = (second) ? c.base : (uint16_t)(c.base + c.step * i);
			pixels[3 * i + 1] = (second) ? c.flat : c.base;
			pixels[3 * i + 2] = c.base;
		}
		// squared error in half steps, close to the logarithm's
		auto error = [&](const Halves &decoded, uint32_t &largest) {
			double ret = 0.0;
			largest = 0;
			for(uint32_t i = 0; i < 48; i++) {
				uint32_t d = (uint32_t)std::abs((int32_t)decoded[i] - (int32_t)pixels[i]);
				largest = std::max(largest, d);
				ret += (double)d * d;
			}
			return ret;
		};
		for(bool sign : { false, true }) {
			SCOPED_TRACE(sign);
			uint8_t block[16];
			uint32_t largest = 0;
			encode6(block, pixels, sign, Image::FlagFast);
			double fast = error(decode6(block, sign), largest);
			for(Image::Flags flags : { Image::FlagNone, Image::FlagBest }) {
				SCOPED_TRACE(flags);
				BC67::Trials trials = encode6(block, pixels, sign, flags);
				uint32_t partitioned = 0;
				for(uint32_t m = 0; m < Coder::BC6PartitionModes; m++) partitioned += trials.modes[m];
				EXPECT_GT(partitioned, 0u);
				// the one-region modes' fields end in two set bits
				EXPECT_NE(BC67::get_bits(block, 0, 2), 3u);
				EXPECT_EQ(BC67::get_bits(block, 77, 5), 13u);
				EXPECT_LT(error(decode6(block, sign), largest) * c.gain, fast);
				EXPECT_LE(largest, c.largest);
			}
		}
	}
}

TEST(ImageBC67Test, EncodeBC6Specials) {
	// negative halves in unsigned blocks are 0; infinities are the largest finite
	// value (0 when negative and unsigned), NaN is 0
	struct Case { uint16_t value; bool sign; float low, high; } cases[] = {
		{ 0xc000, false, 0.0f, 0.0f },			// -2
		{ 0x8000, false, 0.0f, 0.0f },			// -0
		{ 0x7c00, false, 65000.0f, 65504.0f },	// +inf
		{ 0xfc00, false, 0.0f, 0.0f },			// -inf
		{ 0x7e00, false, 0.0f, 0.0f },			// NaN
		{ 0xfe01, true, 0.0f, 0.0f },
		{ 0x7c00, true, 65000.0f, 65504.0f },
		{ 0xfc00, true, -65504.0f, -65000.0f },
		{ 0xc000, true, -2.05f, -1.95f },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(std::to_string(c.value) + " " + std::to_string(c.sign));
		// one special pixel among ordinary ones
		Halves pixels(48, 0x3c00);
		for(uint32_t i = 0; i < 3; i++) pixels[3 * 5 + i] = c.value;
		uint8_t block[16];
		encode6(block, pixels, c.sign);
		Halves decoded = decode6(block, c.sign);
		for(uint32_t i = 0; i < 3; i++) {
			float value = fromHalf(decoded[3 * 5 + i]);
			EXPECT_TRUE(std::isfinite(value));
			EXPECT_GE(value, c.low);
			EXPECT_LE(value, c.high);
		}
		// the outlier's region spans its value and 1
		for(uint32_t p : { 0, 15 }) EXPECT_NEAR(fromHalf(decoded[3 * p]), 1.0f, 0.3f) << p;
	}
}

TEST(ImageBC67Test, PartialBlock) {
	TestPool pool;
	// 2×3 pixels make one block whose missing pixels repeat the first one: a
	// block of two colours where the first one fills the rest
	Bytes rgba = { 200, 10, 10, 255, 10, 200, 10, 255, 200, 10, 10, 255, 10, 200, 10, 255, 200, 10, 10, 255, 10, 200, 10, 255 };
	Image pixels = make_image(FormatRGBAu8n, 2, 3, rgba.data());
	Image blocks = encode(pixels, FormatBC7RGBAu8n, Image::FlagNone, pool.get());
	ASSERT_EQ(blocks.getDataSize(), 16u);
	Bytes full = decode7(blocks.getData());
	for(uint32_t i : { 2, 3, 6, 7, 10, 11, 12, 13, 14, 15 }) EXPECT_EQ(Bytes(&full[4 * i], &full[4 * i + 4]), Bytes(&full[0], &full[4])) << i;
	EXPECT_LE(max_difference(decode(blocks), pixels), 2);
}

TEST(ImageBC67Test, RoundTrips) {
	TestPool pool;
	struct Case { Format src; Format format; float bound; } cases[] = {
		{ FormatRGBAu8n, FormatBC7RGBAu8n, 24.0f },
		{ FormatRGBu8ns, FormatBC7RGBAu8ns, 24.0f },
		{ FormatRGu8n, FormatBC7RGBAu8n, 12.0f },
		{ FormatRGBf16, FormatBC6RGBf16u, 0.3f },
		{ FormatRGBAf16, FormatBC6RGBf16s, 0.3f },
		{ FormatRf16, FormatBC6RGBf16u, 0.1f },
	};
	struct Layout { Image::Type type; uint32_t width, height, depth, layers; Image::Flags flags; } layouts[] = {
		{ Image::Type2D, 1, 1, 1, 1, Image::FlagNone },
		{ Image::Type2D, 4097, 3, 1, 1, Image::FlagNone },
		{ Image::Type2D, 13, 6, 1, 2, Image::FlagMipmaps },
		{ Image::Type3D, 6, 5, 3, 1, Image::FlagMipmaps },
		{ Image::TypeCube, 5, 5, 1, 1, Image::FlagNone },
	};
	for(const Case &c : cases) {
		for(const Layout &l : layouts) {
			// the long row costs most under emulation: one format, the fast search
			bool long_row = (l.width > 4096);
			if(long_row && c.src != FormatRGBAu8n) continue;
			SCOPED_TRACE(std::string(getFormatName(c.src)) + " " + std::to_string(l.type) + " " + std::to_string(l.width) + "x" + std::to_string(l.height));
			bool sign = (c.format == FormatBC6RGBf16s);
			Image pixels;
			ASSERT_TRUE(pixels.create(l.type, c.src, Size(l.width, l.height, l.depth), l.layers, l.flags));
			fill_smooth(pixels, (uint32_t)c.format, sign);
			Image blocks = encode(pixels, c.format, (long_row) ? Image::FlagFast : Image::FlagNone, pool.get());
			ASSERT_EQ(blocks.getFormat(), c.format);
			EXPECT_EQ(blocks.getType(), pixels.getType());
			EXPECT_EQ(blocks.getSize().depth, l.depth);
			EXPECT_EQ(blocks.getLayers(), pixels.getLayers());
			EXPECT_EQ(blocks.getFaces(), pixels.getFaces());
			EXPECT_EQ(blocks.getMipmaps(), pixels.getMipmaps());
			LogLines log(Log::Warning);
			Image decoded = decode(blocks, c.src);
			ASSERT_EQ(decoded.getFormat(), c.src);
			if(isf16Format(c.src)) {
				// alpha of four channels is 1, then compared as the source's
				if(c.src == FormatRGBAf16) {
					for(size_t i = 3; i < decoded.getDataSize() / 2; i += 4) {
						ASSERT_EQ(halves(decoded)[i], 0x3c00);
						((uint16_t*)decoded.getData())[i] = halves(pixels)[i];
					}
				}
				// blocks of noise on steep ramps: a loose largest error, a tight mean
				float mean = 0.0f;
				EXPECT_LE(max_relative(decoded, pixels, &mean), c.bound * ((long_row) ? 1.5f : 1.0f));
				EXPECT_LE(mean, 0.025f);
			} else {
				EXPECT_LE(max_difference(decoded, pixels), (int32_t)c.bound);
			}
		}
	}
}

TEST(ImageBC67Test, Deterministic) {
	TestPool pool;
	// the same bytes with no pool, four and eight workers
	Async eight;
	ASSERT_TRUE(eight.init(8, 1024 * 1024));
	for(Format src : { FormatRGBAu8n, FormatRGBf16 }) {
		Image pixels;
		ASSERT_TRUE(pixels.create2D(src, 29, 21, Image::FlagMipmaps));
		fill_smooth(pixels, 9);
		for(Image::Flags flags : { Image::FlagNone, Image::FlagFast }) {
			Image a = encode(pixels, FormatUnknown, flags);
			Image b = encode(pixels, FormatUnknown, flags, pool.get());
			Image c = encode(pixels, FormatUnknown, flags, &eight);
			ASSERT_TRUE(a.isAllocated());
			EXPECT_EQ(bytes(a), bytes(b));
			EXPECT_EQ(bytes(a), bytes(c));
		}
	}
}

TEST(ImageBC67Test, ThroughToFormat) {
	Image pixels;
	ASSERT_TRUE(pixels.create2D(FormatRGBAu8n, 8, 8));
	fill_smooth(pixels, 3);
	LogLines log(Log::Warning);
	Image blocks = pixels.toFormat(FormatBC7RGBAu8n);
	ASSERT_EQ(blocks.getFormat(), FormatBC7RGBAu8n);
	EXPECT_LE(max_difference(blocks.toFormat(FormatRGBAu8n), pixels), 24);
	Image hdr;
	ASSERT_TRUE(hdr.create2D(FormatRGBf16, 8, 8));
	fill_smooth(hdr, 4);
	Image bc6 = hdr.toFormat(FormatBC6RGBf16u);
	ASSERT_EQ(bc6.getFormat(), FormatBC6RGBf16u);
	EXPECT_LE(max_relative(bc6.toFormat(FormatRGBf16), hdr), 0.3f);
	EXPECT_EQ(log.text(), "");
}

TEST(ImageBC67Test, SameBytesEverywhere) {
	TestPool pool;
	// the encoders' bytes of a fixed image, the same on every processor; the rough images
	// (every other pixel noise) reach the partition ranking and the partitioned modes
	struct Case { Format src; Format format; Image::Flags flags; bool rough; uint64_t hash; } cases[] = {
		{ FormatRGBAu8n, FormatBC7RGBAu8n, Image::FlagNone, false, 16663355808860821972ull },
		{ FormatRGBu8n, FormatBC7RGBAu8n, Image::FlagFast, false, 9998487118365362951ull },
		{ FormatRGBf16, FormatBC6RGBf16u, Image::FlagNone, false, 17243839615307616357ull },
		{ FormatRGBf16, FormatBC6RGBf16s, Image::FlagFast, false, 4937664530251940406ull },
		{ FormatRGBAu8n, FormatBC7RGBAu8n, Image::FlagNone, true, 11756113421634382956ull },
		{ FormatRGBu8n, FormatBC7RGBAu8n, Image::FlagNone, true, 10606174899135390915ull },
		{ FormatRGBu8n, FormatBC7RGBAu8n, Image::FlagFast, true, 7305563951033581811ull },
		{ FormatRGBf16, FormatBC6RGBf16u, Image::FlagNone, true, 18141009698507543656ull },
	};
	for(const Case &c : cases) {
		Image pixels;
		ASSERT_TRUE(pixels.create2D(c.src, 24, 20));
		fill_smooth(pixels, 11, c.format == FormatBC6RGBf16s);
		if(c.rough) {
			uint32_t size = getFormatPixelSize(c.src), components = pixels.getComponents();
			Bytes noise(pixels.getDataSize());
			fill_random(noise.data(), noise.size(), 12);
			for(size_t i = 0; i < pixels.getDataSize() / size; i += 2) {
				uint8_t *d = pixels.getData() + i * size;
				for(uint32_t k = 0; k < components; k++) {
					if(size == components) d[k] = noise[i * size + k];
					else ((uint16_t*)d)[k] = toHalfRounded((float)noise[i * size + k] / 32.0f);
				}
			}
		}
		Image blocks = encode(pixels, c.format, c.flags, pool.get());
		uint64_t hash = 0xcbf29ce484222325ull;
		for(size_t i = 0; i < blocks.getDataSize(); i++) hash = (hash ^ blocks.getData()[i]) * 0x100000001b3ull;
		EXPECT_EQ(hash, c.hash) << getFormatName(c.format);
	}
}

namespace {

	const char *python = "/usr/bin/python3";

	bool has_pillow() {
		if(access(python, X_OK) != 0) return false;
		return (system((std::string(python) + " -c 'import PIL' 2>/dev/null").c_str()) == 0);
	}

	std::string temp_path(const char *name) {
		return std::string(testing::TempDir()) + "TestImageBC67." + std::to_string(getpid()) + "." + name;
	}

	void put_u32(Bytes &d, uint32_t v) {
		for(uint32_t i = 0; i < 4; i++) d.push_back((uint8_t)(v >> (8 * i)));
	}

	// Pillow's pixels of a block image written as a DDS file with a DX10 header
	Bytes pillow_decode(const Image &blocks, uint32_t dxgi_format, size_t size) {
		Bytes file = { 'D', 'D', 'S', ' ' };
		put_u32(file, 124);
		put_u32(file, 0x81007);			// caps, height, width, pixel format, linear size
		put_u32(file, blocks.getHeight());
		put_u32(file, blocks.getWidth());
		put_u32(file, (uint32_t)blocks.getDataSize());
		for(uint32_t i = 0; i < 13; i++) put_u32(file, 0);
		put_u32(file, 32);
		put_u32(file, 4);				// four-character code
		file.insert(file.end(), { 'D', 'X', '1', '0' });
		for(uint32_t i = 0; i < 5; i++) put_u32(file, 0);
		put_u32(file, 0x1000);
		for(uint32_t i = 0; i < 4; i++) put_u32(file, 0);
		for(uint32_t value : { dxgi_format, 3u, 0u, 1u, 0u }) put_u32(file, value);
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

TEST(ImageBC67Test, AgainstPillow) {
	if(!has_pillow()) GTEST_SKIP() << "no python3-pil";
	TestPool pool;
	// random blocks and our own; BC7 must match exactly, BC6H is compared after Pillow's
	// conversion to 8 bits
	for(bool ours : { false, true }) {
		SCOPED_TRACE(ours);
		Image blocks;
		if(ours) {
			Image pixels;
			ASSERT_TRUE(pixels.create2D(FormatRGBAu8n, 32, 16));
			fill_smooth(pixels, 21);
			blocks = encode(pixels, FormatBC7RGBAu8n, Image::FlagNone, pool.get());
		} else {
			ASSERT_TRUE(blocks.create2D(FormatBC7RGBAu8n, 32, 16));
			fill_random(blocks.getData(), blocks.getDataSize(), 17);
			for(size_t i = 0; i < blocks.getDataSize(); i += 16) blocks.getData()[i] |= (uint8_t)(1u << ((i / 16) % 8));
		}
		Bytes peer = pillow_decode(blocks, 98, (size_t)32 * 16 * 4);
		ASSERT_FALSE(peer.empty());
		EXPECT_EQ(bytes(decode(blocks)), peer);
	}
	for(bool sign : { false, true }) {
		SCOPED_TRACE(sign);
		Image pixels;
		ASSERT_TRUE(pixels.create2D(FormatRGBf16, 32, 16));
		// values of 0 to 1 where the 8-bit conversion tells them apart (the peer
		// turns negative values to 255)
		fill_smooth(pixels, 23);
		for(size_t i = 0; i < pixels.getDataSize() / 2; i++) ((uint16_t*)pixels.getData())[i] = toHalfRounded(fromHalf(halves(pixels)[i]) / 6.0f);
		Image blocks = encode(pixels, (sign) ? FormatBC6RGBf16s : FormatBC6RGBf16u, Image::FlagNone, pool.get());
		Image decoded = decode(blocks);
		Bytes peer = pillow_decode(blocks, (sign) ? 96 : 95, (size_t)32 * 16 * 3);
		ASSERT_FALSE(peer.empty());
		size_t num_different = 0;
		int32_t largest = 0;
		for(size_t i = 0; i < peer.size(); i++) {
			float value = Pelk::clamp(fromHalf(halves(decoded)[i]), 0.0f, 1.0f) * 255.0f;
			int32_t d = std::abs((int32_t)std::lround(value) - peer[i]);
			largest = Pelk::max(largest, d);
			num_different += (d != 0);
		}
		EXPECT_LE(largest, 1);
		printf("BC6H %s: %zu of %zu values differ by 1 from Pillow\n", (sign) ? "signed" : "unsigned", num_different, peer.size());
	}
}

TEST(ImageBC67Test, WidestImage) {
	NorvaneTest::checkWidestImage(image_coder_bc67, FormatBC7RGBAu8n, FormatRGBAu8n);
	NorvaneTest::checkWidestImage(image_coder_bc67, FormatBC6RGBf16s, FormatRGBf16);
}

#if NORVANE_TEST_ADDRESS_SPACE
TEST(ImageBC67Test, PrivatePoolFails) {
	// without a pool the encoder starts one; when no thread can start it logs and gives an empty image
	if(!NorvaneTest::canUseUpAddressSpace()) GTEST_SKIP() << "the address space limit does not hold here";
	EXPECT_EXIT(NorvaneTest::encodeWithoutRoom(image_coder_bc67, { { FormatRGBAu8n, FormatBC7RGBAu8n }, { FormatRGBf16, FormatBC6RGBf16u }, { FormatRGBAf16, FormatBC6RGBf16s } }),
		testing::ExitedWithCode(0), "(ImageCoderBC67::encode\\(\\): can't init Async\n.*){3}");
}
#endif
