// BC1 to BC5, BC6H and BC7 coders against the GL driver's block decoder and
// encoder: the shared GL 4.5 core context (llvmpipe in CI) uploads
// blocks with glCompressedTexImage2D and reads the pixels back with
// glGetTexImage (BC6H as half floats). The tests skip when EGL finds no
// device, as under emulation.
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <NorvaneTest.h>

#include <format/coder/PelkImageBC15.h>
#include <format/coder/PelkImageBC67.h>
#include <foundation/PelkImageElements.h>

#if NORVANE_TEST_EGL

#include "ImageCoderGL.h"

using namespace Pelk;
using namespace ImageCoderGL;

namespace {

	struct Target { Format format; GLenum internal; GLenum read; GLenum type; Format pixels; };
	const Target targets[] = {
		{ FormatBC1RGBu8n, 0x83f0, GL_RGB, GL_UNSIGNED_BYTE, FormatRGBu8n },
		{ FormatBC1RGBAu8n, 0x83f1, GL_RGBA, GL_UNSIGNED_BYTE, FormatRGBAu8n },
		{ FormatBC2RGBAu8n, 0x83f2, GL_RGBA, GL_UNSIGNED_BYTE, FormatRGBAu8n },
		{ FormatBC3RGBAu8n, 0x83f3, GL_RGBA, GL_UNSIGNED_BYTE, FormatRGBAu8n },
		{ FormatBC4Ru8n, 0x8dbb, GL_RED, GL_UNSIGNED_BYTE, FormatRu8n },
		{ FormatBC4Ri8n, 0x8dbc, GL_RED, GL_BYTE, FormatRi8n },
		{ FormatBC5RGu8n, 0x8dbd, GL_RG, GL_UNSIGNED_BYTE, FormatRGu8n },
		{ FormatBC5RGi8n, 0x8dbe, GL_RG, GL_BYTE, FormatRGi8n },
	};

	// the driver's pixels of a block image
	Bytes gl_decode(Context &c, const Target &t, const Image &blocks) {
		GLuint texture = 0;
		c.gl.GenTextures(1, &texture);
		c.gl.BindTexture(GL_TEXTURE_2D, texture);
		c.gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
		c.gl.CompressedTexImage2D(GL_TEXTURE_2D, 0, t.internal, blocks.getWidth(), blocks.getHeight(), 0, (GLsizei)blocks.getDataSize(), blocks.getData());
		Bytes ret((size_t)blocks.getWidth() * blocks.getHeight() * getFormatPixelSize(t.pixels));
		c.gl.GetTexImage(GL_TEXTURE_2D, 0, t.read, t.type, ret.data());
		EXPECT_EQ(c.gl.GetError(), 0u);
		c.gl.DeleteTextures(1, &texture);
		return ret;
	}

	// the driver's own blocks of a pixel image
	Image gl_encode(Context &c, const Target &t, const Image &pixels) {
		GLuint texture = 0;
		c.gl.GenTextures(1, &texture);
		c.gl.BindTexture(GL_TEXTURE_2D, texture);
		c.gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
		c.gl.TexImage2D(GL_TEXTURE_2D, 0, (GLint)t.internal, pixels.getWidth(), pixels.getHeight(), 0, t.read, t.type, pixels.getData());
		Image ret;
		EXPECT_TRUE(ret.create2D(t.format, pixels.getWidth(), pixels.getHeight()));
		GLint size = 0;
		c.gl.GetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, &size);
		EXPECT_EQ((size_t)size, ret.getDataSize());
		if((size_t)size == ret.getDataSize()) c.gl.GetCompressedTexImage(GL_TEXTURE_2D, 0, ret.getData());
		EXPECT_EQ(c.gl.GetError(), 0u);
		c.gl.DeleteTextures(1, &texture);
		return ret;
	}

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

	uint64_t squared_error(const Image &a, const Image &b) {
		uint64_t ret = 0;
		bool is_signed = a.isSignedFormat();
		for(size_t i = 0; i < a.getDataSize(); i++) {
			int32_t va = (is_signed) ? (int32_t)(int8_t)a.getData()[i] : a.getData()[i];
			int32_t vb = (is_signed) ? (int32_t)(int8_t)b.getData()[i] : b.getData()[i];
			ret += (uint64_t)((va - vb) * (va - vb));
		}
		return ret;
	}

	// random bytes into a block image, smooth values with noise into a pixel image
	void fill(Image &image, uint32_t seed) {
		uint32_t state = seed * 2654435761u + 1;
		if(image.isBlockFormat()) {
			for(size_t i = 0; i < image.getDataSize(); i++) {
				state = state * 1664525u + 1013904223u;
				image.getData()[i] = (uint8_t)(state >> 24);
			}
			return;
		}
		uint32_t components = image.getComponents();
		uint8_t *d = image.getData();
		for(uint32_t y = 0; y < image.getHeight(); y++) {
			for(uint32_t x = 0; x < image.getWidth(); x++) {
				for(uint32_t c = 0; c < components; c++) {
					state = state * 1664525u + 1013904223u;
					uint32_t value = Pelk::min((x * 9 + y * (c + 2) * 5 + c * 60) % 250 + (state >> 29), 255u);
					*d++ = (uint8_t)value;
				}
			}
		}
		if(image.isSignedFormat()) for(size_t i = 0; i < image.getDataSize(); i++) image.getData()[i] ^= 0x80;
	}

} // namespace

TEST(ImageBC15GLTest, DecodeRandomBlocks) {
	IMAGE_CODER_GL_CONTEXT();
	for(const Target &t : targets) {
		SCOPED_TRACE(getFormatName(t.format));
		// random blocks cover both palette modes of every sub-block
		Image blocks;
		ASSERT_TRUE(blocks.create2D(t.format, 64, 32));
		fill(blocks, (uint32_t)t.format);
		Bytes peer = gl_decode(*context, t, blocks);
		Image ours = image_coder_bc15.decode(t.pixels, blocks, Image::FlagNone, nullptr);
		ASSERT_EQ(ours.getFormat(), t.pixels);
		ASSERT_EQ(ours.getDataSize(), peer.size());
		// the driver takes a signed end of −128 as it is; the formats read it as −127
		size_t num_minus = 0;
		if(ours.isSignedFormat()) {
			uint32_t components = ours.getComponents();
			for(size_t i = 0; i < peer.size(); i++) {
				uint32_t pixel = (uint32_t)(i / components), x = pixel % blocks.getWidth(), y = pixel / blocks.getWidth();
				const uint8_t *block = blocks.getData() + ((y / 4) * (blocks.getWidth() / 4) + x / 4) * 8 * components + 8 * (i % components);
				if(block[0] != 0x80 && block[1] != 0x80) continue;
				peer[i] = ours.getData()[i];
				num_minus++;
			}
		}
		// interpolated entries may round differently by 1, in at most half the values
		size_t num_different = 0;
		EXPECT_LE(compare(ours.getData(), peer.data(), peer.size(), ours.isSignedFormat(), num_different), 1);
		EXPECT_LE(num_different, peer.size() / 2);
		printf("%s: %zu of %zu values differ by 1 from the driver, %zu with a -128 end not compared\n", getFormatName(t.format), num_different, peer.size(), num_minus);
	}
}

TEST(ImageBC15GLTest, DriverBlocks) {
	// the driver's encoder makes the blocks: our decoder reads them as the driver
	// does, and our encoder's error is not above the driver's
	IMAGE_CODER_GL_CONTEXT();
	for(const Target &t : targets) {
		SCOPED_TRACE(getFormatName(t.format));
		Image pixels;
		ASSERT_TRUE(pixels.create2D(t.pixels, 32, 24));
		fill(pixels, 7 + (uint32_t)t.format);
		if(t.format == FormatBC1RGBAu8n) for(size_t i = 3; i < pixels.getDataSize(); i += 4) pixels.getData()[i] = (i % 44 < 8) ? 0 : 255;
		Image blocks = gl_encode(*context, t, pixels);
		Bytes peer = gl_decode(*context, t, blocks);
		Image ours = image_coder_bc15.decode(t.pixels, blocks, Image::FlagNone, nullptr);
		ASSERT_EQ(ours.getDataSize(), peer.size());
		size_t num_different = 0;
		EXPECT_LE(compare(ours.getData(), peer.data(), peer.size(), ours.isSignedFormat(), num_different), 1);

		Image encoded = image_coder_bc15.encode(t.format, pixels, Image::FlagNone, nullptr);
		Image decoded = image_coder_bc15.decode(t.pixels, encoded, Image::FlagNone, nullptr);
		uint64_t our_error = squared_error(decoded, pixels), peer_error = squared_error(ours, pixels);
		printf("%s: squared error %llu, the driver's encoder %llu\n", getFormatName(t.format), (unsigned long long)our_error, (unsigned long long)peer_error);
		EXPECT_LE(our_error, peer_error);
	}
}

TEST(ImageBC15GLTest, OurBlocks) {
	// our encoder's blocks as the driver reads them, signed channels as signed RGTC
	IMAGE_CODER_GL_CONTEXT();
	for(const Target &t : targets) {
		SCOPED_TRACE(getFormatName(t.format));
		Image pixels;
		ASSERT_TRUE(pixels.create2D(t.pixels, 20, 12));
		fill(pixels, 3 + (uint32_t)t.format);
		Image blocks = image_coder_bc15.encode(t.format, pixels, Image::FlagNone, nullptr);
		ASSERT_EQ(blocks.getFormat(), t.format);
		Bytes peer = gl_decode(*context, t, blocks);
		Image ours = image_coder_bc15.decode(t.pixels, blocks, Image::FlagNone, nullptr);
		size_t num_different = 0;
		EXPECT_LE(compare(ours.getData(), peer.data(), peer.size(), ours.isSignedFormat(), num_different), 1);
	}
}

namespace {

	const Target bptc_targets[] = {
		{ FormatBC7RGBAu8n, 0x8e8c, GL_RGBA, GL_UNSIGNED_BYTE, FormatRGBAu8n },
		{ FormatBC7RGBAu8ns, 0x8e8d, GL_RGBA, GL_UNSIGNED_BYTE, FormatRGBAu8ns },
		{ FormatBC6RGBf16s, 0x8e8e, GL_RGB, GL_HALF_FLOAT, FormatRGBf16 },
		{ FormatBC6RGBf16u, 0x8e8f, GL_RGB, GL_HALF_FLOAT, FormatRGBf16 },
	};

	// whether a block has a mode: BC7 needs a set bit in its first byte, BC6H a listed mode field
	bool is_valid_block(Format format, const uint8_t *block) {
		if(format == FormatBC7RGBAu8n || format == FormatBC7RGBAu8ns) return (block[0] != 0);
		uint32_t mode = block[0] & 3;
		if(mode >= 2) mode = block[0] & 31;
		for(const ImageCoderBC67::BC6Mode &m : ImageCoderBC67::bc6_modes) if(m.index == mode) return true;
		return false;
	}

	// the number of pixels of valid blocks that differ, and the blocks compared
	size_t compare_valid(const Target &t, const Image &blocks, const uint8_t *ours, const uint8_t *peer, size_t &num_blocks) {
		size_t pixel_size = getFormatPixelSize(t.pixels), ret = 0;
		uint32_t width = blocks.getWidth(), height = blocks.getHeight();
		num_blocks = 0;
		for(uint32_t by = 0; by < height; by += 4) {
			for(uint32_t bx = 0; bx < width; bx += 4) {
				const uint8_t *block = blocks.getData() + ((size_t)(by / 4) * ((width + 3) / 4) + bx / 4) * 16;
				if(!is_valid_block(t.format, block)) continue;
				num_blocks++;
				for(uint32_t y = by; y < std::min(by + 4, height); y++) {
					for(uint32_t x = bx; x < std::min(bx + 4, width); x++) {
						size_t offset = ((size_t)y * width + x) * pixel_size;
						if(memcmp(ours + offset, peer + offset, pixel_size) != 0) {
							if(ret < 4) ADD_FAILURE() << "pixel " << x << "," << y << " of block mode byte " << (uint32_t)block[0];
							ret++;
						}
					}
				}
			}
		}
		return ret;
	}

	// smooth half values with noise: 0 to about 8, or -4 to 4 for the signed format
	void fill_halves(Image &image, uint32_t seed, bool sign) {
		uint32_t state = seed * 2654435761u + 1;
		uint16_t *d = (uint16_t*)image.getData();
		for(uint32_t y = 0; y < image.getHeight(); y++) {
			for(uint32_t x = 0; x < image.getWidth(); x++) {
				for(uint32_t c = 0; c < image.getComponents(); c++) {
					state = state * 1664525u + 1013904223u;
					float value = (float)((x * 7 + y * (c + 3) * 5 + c * 40) % 97) / 12.0f + (float)(state >> 28) / 64.0f;
					if(sign) value -= 4.0f;
					*d++ = toHalfRounded(value);
				}
			}
		}
	}

	double squared_error_halves(const Image &a, const Image &b) {
		double ret = 0.0;
		const uint16_t *x = (const uint16_t*)a.getData(), *y = (const uint16_t*)b.getData();
		for(size_t i = 0; i < a.getDataSize() / 2; i++) {
			double d = (double)fromHalf(x[i]) - (double)fromHalf(y[i]);
			ret += d * d;
		}
		return ret;
	}

	bool is_bc7(Format format) {
		return (format == FormatBC7RGBAu8n || format == FormatBC7RGBAu8ns);
	}

} // namespace

TEST(ImageBC67GLTest, DecodeRandomBlocks) {
	// random blocks reach every mode, partition and rotation; only blocks with a mode compare
	IMAGE_CODER_GL_CONTEXT();
	for(const Target &t : bptc_targets) {
		SCOPED_TRACE(getFormatName(t.format));
		Image blocks;
		ASSERT_TRUE(blocks.create2D(t.format, 128, 64));
		fill(blocks, 11 + (uint32_t)t.format);
		// half of the BC6H blocks get a mode field that exists
		if(!is_bc7(t.format)) {
			for(size_t i = 0; i < blocks.getDataSize(); i += 32) {
				const ImageCoderBC67::BC6Mode &mode = ImageCoderBC67::bc6_modes[(i / 32) % ImageCoderBC67::BC6Modes];
				blocks.getData()[i] = (uint8_t)((blocks.getData()[i] & ((mode.index < 2) ? 0xfc : 0xe0)) | mode.index);
			}
		}
		Bytes peer = gl_decode(*context, t, blocks);
		Image ours = image_coder_bc67.decode(t.pixels, blocks, Image::FlagNone, nullptr);
		ASSERT_EQ(ours.getFormat(), t.pixels);
		ASSERT_EQ(ours.getDataSize(), peer.size());
		size_t num_blocks = 0;
		EXPECT_EQ(compare_valid(t, blocks, ours.getData(), peer.data(), num_blocks), 0u);
		EXPECT_GT(num_blocks, (size_t)32 * 16 / 2);
	}
}

TEST(ImageBC67GLTest, DriverBlocks) {
	// the driver's encoder makes the blocks and our decoder reads them as the driver does
	IMAGE_CODER_GL_CONTEXT();
	for(const Target &t : bptc_targets) {
		SCOPED_TRACE(getFormatName(t.format));
		bool sign = (t.format == FormatBC6RGBf16s);
		Image pixels;
		ASSERT_TRUE(pixels.create2D((is_bc7(t.format)) ? t.pixels : FormatRGBf16, 32, 24));
		if(is_bc7(t.format)) {
			fill(pixels, 5 + (uint32_t)t.format);
			for(size_t i = 3; i < pixels.getDataSize(); i += 4) if(i % 40 > 20) pixels.getData()[i] = 255;
		} else {
			fill_halves(pixels, 5 + (uint32_t)t.format, sign);
		}
		Image blocks = gl_encode(*context, t, pixels);
		Bytes peer = gl_decode(*context, t, blocks);
		Image ours = image_coder_bc67.decode(t.pixels, blocks, Image::FlagNone, nullptr);
		ASSERT_EQ(ours.getDataSize(), peer.size());
		EXPECT_TRUE(memcmp(ours.getData(), peer.data(), peer.size()) == 0);

		// the error of our encoder beside the driver's, for the record
		Image encoded = image_coder_bc67.encode(t.format, pixels, Image::FlagNone, nullptr);
		Image decoded = image_coder_bc67.decode(t.pixels, encoded, Image::FlagNone, nullptr);
		if(is_bc7(t.format)) printf("%s: squared error %llu, the driver's encoder %llu\n", getFormatName(t.format), (unsigned long long)squared_error(decoded, pixels), (unsigned long long)squared_error(ours, pixels));
		else printf("%s: squared error %.4f, the driver's encoder %.4f\n", getFormatName(t.format), squared_error_halves(decoded, pixels), squared_error_halves(ours, pixels));
	}
}

TEST(ImageBC67GLTest, OurBlocks) {
	// our encoder's blocks as the driver reads them, every mode among them
	IMAGE_CODER_GL_CONTEXT();
	for(const Target &t : bptc_targets) {
		SCOPED_TRACE(getFormatName(t.format));
		bool sign = (t.format == FormatBC6RGBf16s);
		Image pixels;
		ASSERT_TRUE(pixels.create2D((is_bc7(t.format)) ? t.pixels : FormatRGBf16, 40, 28));
		if(is_bc7(t.format)) {
			fill(pixels, 3 + (uint32_t)t.format);
			for(size_t i = 3; i < pixels.getDataSize(); i += 4) if((i / 4) % 40 < 20) pixels.getData()[i] = 255;
		} else {
			fill_halves(pixels, 3 + (uint32_t)t.format, sign);
		}
		Image blocks = image_coder_bc67.encode(t.format, pixels, Image::FlagNone, nullptr);
		ASSERT_EQ(blocks.getFormat(), t.format);
		Bytes peer = gl_decode(*context, t, blocks);
		Image ours = image_coder_bc67.decode(t.pixels, blocks, Image::FlagNone, nullptr);
		ASSERT_EQ(ours.getDataSize(), peer.size());
		size_t num_blocks = 0;
		EXPECT_EQ(compare_valid(t, blocks, ours.getData(), peer.data(), num_blocks), 0u);
		EXPECT_EQ(num_blocks, (size_t)10 * 7);
	}
}

#endif
