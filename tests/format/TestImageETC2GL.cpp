// ETC2 and EAC coder against the GL driver's decoder: random blocks and our
// encoder's blocks, uploaded as the ETC2 and EAC formats and read back as
// bytes. ETC2 colour and its 8-bit alpha are exact; the driver decodes EAC
// channels in 11 bits, so those may differ by a little, and are bounded and
// counted.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <NorvaneTest.h>

#include <core/PelkAsync.h>
#include <format/coder/PelkImageETC2.h>

#include "ImageCoderGL.h"

#if NORVANE_TEST_EGL

using namespace Pelk;
using namespace ImageCoderGL;

namespace {

	struct Target { Format format; GLenum internal; GLenum read; GLenum type; Format pixels; bool eac; };
	const Target targets[] = {
		{ FormatEACRu8n, 0x9270, GL_RED, GL_UNSIGNED_BYTE, FormatRu8n, true },
		{ FormatEACRi8n, 0x9271, GL_RED, GL_BYTE, FormatRi8n, true },
		{ FormatEACRGu8n, 0x9272, GL_RG, GL_UNSIGNED_BYTE, FormatRGu8n, true },
		{ FormatEACRGi8n, 0x9273, GL_RG, GL_BYTE, FormatRGi8n, true },
		{ FormatETC2RGBu8n, 0x9274, GL_RGB, GL_UNSIGNED_BYTE, FormatRGBu8n, false },
		{ FormatETC2RGBu8ns, 0x9275, GL_RGB, GL_UNSIGNED_BYTE, FormatRGBu8ns, false },
		{ FormatETC2RGBu8Au1n, 0x9276, GL_RGBA, GL_UNSIGNED_BYTE, FormatRGBAu8n, false },
		{ FormatETC2RGBu8Au1ns, 0x9277, GL_RGBA, GL_UNSIGNED_BYTE, FormatRGBAu8ns, false },
		{ FormatETC2RGBAu8n, 0x9278, GL_RGBA, GL_UNSIGNED_BYTE, FormatRGBAu8n, false },
		{ FormatETC2RGBAu8ns, 0x9279, GL_RGBA, GL_UNSIGNED_BYTE, FormatRGBAu8ns, false },
	};

	// largest difference and the number of differing values, signed bytes read as signed
	int32_t compare(const uint8_t *a, const uint8_t *b, size_t size, bool is_signed, size_t &num_different) {
		int32_t ret = 0;
		num_different = 0;
		for(size_t i = 0; i < size; i++) {
			int32_t va = (is_signed) ? (int32_t)(int8_t)a[i] : a[i];
			int32_t vb = (is_signed) ? (int32_t)(int8_t)b[i] : b[i];
			ret = std::max(ret, std::abs(va - vb));
			num_different += (va != vb);
		}
		return ret;
	}

	// the driver's pixels; ETC2 RGB is read as RGBA (the driver can't give it as RGB)
	Bytes gl_decode(Context &c, const Target &t, const Image &blocks) {
		if(t.read != GL_RGB) return c.decode(t.internal, blocks.getWidth(), blocks.getHeight(), blocks.getData(), blocks.getDataSize(), t.read, t.type, getFormatComponents(t.pixels));
		Bytes rgba = c.decode(t.internal, blocks.getWidth(), blocks.getHeight(), blocks.getData(), blocks.getDataSize(), GL_RGBA, t.type, 4);
		Bytes ret;
		for(size_t i = 0; i < rgba.size(); i += 4) ret.insert(ret.end(), rgba.begin() + i, rgba.begin() + i + 3);
		return ret;
	}

	void check(const Target &t, const Image &ours, const Bytes &peer, const char *what) {
		ASSERT_EQ(ours.getFormat(), t.pixels);
		ASSERT_EQ(ours.getDataSize(), peer.size());
		size_t num_different = 0;
		int32_t largest = compare(ours.getData(), peer.data(), peer.size(), ours.isSignedFormat(), num_different);
		if(t.eac) {
			// 8-bit arithmetic against the driver's 11 bits: within 2, in at most half the values
			EXPECT_LE(largest, 2);
			EXPECT_LE(num_different, peer.size() / 2);
		} else {
			EXPECT_EQ(largest, 0);
		}
		printf("%s %s: %zu of %zu values differ from the driver, by at most %d\n", getFormatName(t.format), what, num_different, peer.size(), largest);
	}

} // namespace

TEST(ImageETC2GLTest, DecodeRandomBlocks) {
	// random bytes reach every mode of the colour block and every EAC table and multiplier
	IMAGE_CODER_GL_CONTEXT();
	for(const Target &t : targets) {
		SCOPED_TRACE(getFormatName(t.format));
		Image blocks;
		ASSERT_TRUE(blocks.create2D(t.format, 64, 64));
		uint32_t state = (uint32_t)t.format * 2654435761u + 1;
		for(size_t i = 0; i < blocks.getDataSize(); i++) {
			state = state * 1664525u + 1013904223u;
			blocks.getData()[i] = (uint8_t)(state >> 24);
		}
		// signed bases of −128 are read as −127 by both; EAC multipliers of 0 scale the
		// modifier by 1/8 in 11 bits, which the 8-bit arithmetic leaves out: such blocks
		// are compared below, not here
		if(t.eac) for(size_t i = 0; i < blocks.getDataSize(); i += 8) if((blocks.getData()[i + 1] >> 4) == 0) blocks.getData()[i + 1] |= 0x10;
		Bytes peer = gl_decode(*context, t, blocks);
		Image ours = image_coder_etc2.decode(t.pixels, blocks, Image::FlagNone, nullptr);
		check(t, ours, peer, "random");
	}
}

TEST(ImageETC2GLTest, DecodeZeroMultiplier) {
	// multiplier 0: the base alone in 8 bits, the base plus an eighth of the modifier in 11
	IMAGE_CODER_GL_CONTEXT();
	for(const Target &t : targets) {
		if(!t.eac) continue;
		SCOPED_TRACE(getFormatName(t.format));
		Image blocks;
		ASSERT_TRUE(blocks.create2D(t.format, 16, 16));
		uint32_t state = (uint32_t)t.format;
		for(size_t i = 0; i < blocks.getDataSize(); i++) {
			state = state * 1664525u + 1013904223u;
			blocks.getData()[i] = (uint8_t)(state >> 24);
			if(i % 8 == 1) blocks.getData()[i] &= 0x0f;
		}
		Bytes peer = gl_decode(*context, t, blocks);
		Image ours = image_coder_etc2.decode(t.pixels, blocks, Image::FlagNone, nullptr);
		ASSERT_EQ(ours.getDataSize(), peer.size());
		size_t num_different = 0;
		int32_t largest = compare(ours.getData(), peer.data(), peer.size(), ours.isSignedFormat(), num_different);
		EXPECT_LE(largest, 2);
		printf("%s multiplier 0: %zu of %zu values differ from the driver, by at most %d\n", getFormatName(t.format), num_different, peer.size(), largest);
	}
}

TEST(ImageETC2GLTest, OurBlocks) {
	// our encoder's blocks as the driver reads them, signed channels as signed EAC
	IMAGE_CODER_GL_CONTEXT();
	Async pool;
	ASSERT_TRUE(pool.init(4, 1024 * 1024));
	for(const Target &t : targets) {
		SCOPED_TRACE(getFormatName(t.format));
		Image pixels;
		ASSERT_TRUE(pixels.create2D(t.pixels, 32, 24));
		uint32_t components = pixels.getComponents(), state = (uint32_t)t.format;
		uint8_t *d = pixels.getData();
		for(uint32_t y = 0; y < 24; y++) {
			for(uint32_t x = 0; x < 32; x++) {
				for(uint32_t c = 0; c < components; c++) {
					state = state * 1664525u + 1013904223u;
					uint32_t value = (x * 9 + y * (c + 2) * 5 + c * 60) % 250 + (state >> 29);
					// alpha with transparent spots for the punch-through formats
					if(c == 3) value = ((x + y) % 7 == 0) ? 0 : 255 - (state >> 28);
					*d++ = (uint8_t)value;
				}
			}
		}
		// signed values straddle zero
		if(pixels.isSignedFormat()) for(size_t i = 0; i < pixels.getDataSize(); i++) pixels.getData()[i] ^= 0x80;
		for(Image::Flags flags : { Image::FlagFast, Image::FlagNone }) {
			Image blocks = image_coder_etc2.encode(t.format, pixels, flags, &pool);
			ASSERT_EQ(blocks.getFormat(), t.format);
			Bytes peer = gl_decode(*context, t, blocks);
			Image ours = image_coder_etc2.decode(t.pixels, blocks, Image::FlagNone, nullptr);
			check(t, ours, peer, (flags == Image::FlagFast) ? "ours fast" : "ours");
		}
	}
}

#endif
