// ASTC coder against astcenc, run on files: its blocks of small LDR and HDR
// images (all eight block sizes, its presets and its four profiles) decode
// like its own decoder (half floats bit-exact, bytes within 1, counted);
// random blocks are error blocks exactly where it writes its error colour;
// our blocks decode in astcenc as in our decoder; and the default preset on
// smooth ramps stays within 1 dB of its -medium.
#include <cmath>
#include <cstdio>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include <NorvaneTest.h>
#include <TempDirectory.h>

#include <core/PelkAsync.h>
#include <foundation/PelkImage.h>
#include <format/coder/PelkImageASTC.h>
#include <math/PelkFloat.h>

#include "TestImagePeer.h"

using namespace Pelk;

namespace {

	constexpr uint32_t Extent = 64;

	struct BlockSize { const char *name; Format format; uint32_t width, height; };
	const BlockSize block_sizes[] = {
		{ "4x4", FormatASTC44RGBAu8n, 4, 4 }, { "5x4", FormatASTC54RGBAu8n, 5, 4 }, { "5x5", FormatASTC55RGBAu8n, 5, 5 }, { "6x5", FormatASTC65RGBAu8n, 6, 5 },
		{ "6x6", FormatASTC66RGBAu8n, 6, 6 }, { "8x5", FormatASTC85RGBAu8n, 8, 5 }, { "8x6", FormatASTC86RGBAu8n, 8, 6 }, { "8x8", FormatASTC88RGBAu8n, 8, 8 },
	};

	std::string quote(const std::string &path) { return "'" + path + "'"; }

	int astcenc(const std::string &arguments) {
		std::string output;
		int ret = ImagePeer::run("astcenc " + arguments + " -silent", &output);
		if(ret != 0) std::cout << "astcenc " << arguments << ": " << output;
		return ret;
	}

	std::vector<uint8_t> tail(const std::vector<uint8_t> &bytes, size_t size) {
		if(bytes.size() < size) return {};
		return std::vector<uint8_t>(bytes.end() - size, bytes.end());
	}

	// astcenc's decoding of a .astc file as the raw pixels of its uncompressed KTX output (rows top-down)
	std::vector<uint8_t> peer_decode(const std::string &path, const char *mode, uint32_t width, uint32_t height, uint32_t pixel_size) {
		std::string output = path + mode + ".ktx";
		if(astcenc(std::string(mode) + " " + quote(path) + " " + quote(output)) != 0) return {};
		std::vector<uint8_t> file = StreamsTest::readFile(output);
		// it writes RGB when alpha is 1 everywhere: alpha goes back in
		if(file.size() < 28 || file[24] != 0x07 || file[25] != 0x19) return tail(file, (size_t)width * height * pixel_size);
		size_t size = (size_t)width * height * pixel_size / 4 * 3;
		std::vector<uint8_t> rgb = tail(file, size), ret;
		const uint8_t one[2][2] = { { 0xFF, 0xFF }, { 0x00, 0x3C } };
		uint32_t value = pixel_size / 4;
		for(size_t i = 0; i < rgb.size(); i += 3 * value) {
			ret.insert(ret.end(), rgb.begin() + i, rgb.begin() + i + 3 * value);
			ret.insert(ret.end(), one[value - 1], one[value - 1] + value);
		}
		return ret;
	}

	// a .astc file of blocks
	bool write_astc(const std::string &path, const Image &blocks, uint32_t block_width, uint32_t block_height) {
		std::vector<uint8_t> file = { 0x13, 0xAB, 0xA1, 0x5C, (uint8_t)block_width, (uint8_t)block_height, 1 };
		for(uint32_t v : { blocks.getWidth(), blocks.getHeight(), 1u }) file.insert(file.end(), { (uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16) });
		file.insert(file.end(), blocks.getData(), blocks.getData() + blocks.getDataSize());
		FILE *f = fopen(path.c_str(), "wb");
		if(f == nullptr) return false;
		bool ret = (fwrite(file.data(), 1, file.size(), f) == file.size());
		return (fclose(f) == 0 && ret);
	}

	// LDR source: gradients with noise, a flat square (void extents) and a transparent corner
	std::vector<uint8_t> ldr_pixels() {
		std::vector<uint8_t> ret = ImagePeer::pattern(Extent, Extent, 4, 28);
		for(uint32_t y = 0; y < Extent; y++) {
			for(uint32_t x = 0; x < Extent; x++) {
				uint8_t *p = ret.data() + (y * Extent + x) * 4;
				if(x >= 40 && y >= 40) p[0] = 200, p[1] = 30, p[2] = 90;
				if(x >= 40 || y >= 40) p[3] = 255;
				else if(x < 16 && y < 16) p[3] = (uint8_t)(x * 16);
			}
		}
		return ret;
	}

	// HDR source: values from 1/64 to 64 in half floats, with a flat square and HDR alpha in a corner
	Image hdr_image() {
		Image ret;
		EXPECT_TRUE(ret.create2D(FormatRGBAf16, Extent, Extent));
		std::vector<uint8_t> noise = ImagePeer::pattern(Extent, Extent, 4, 7);
		float16_t *d = reinterpret_cast<float16_t*>(ret.getData());
		for(uint32_t i = 0; i < Extent * Extent * 4; i++) {
			uint32_t x = (i / 4) % Extent, y = (i / 4) / Extent;
			float v = exp2f(((float)noise[i] - 128.0f) / 21.0f);
			if(x >= 40 && y >= 40) v = (i & 1) ? 3.0f : 0.25f;
			if((i & 3) == 3) v = (x < 16 && y < 16) ? exp2f((float)x / 5.0f - 1.0f) : 1.0f;
			d[i] = float16_t(v);
		}
		return ret;
	}

	// largest byte difference and their count
	uint32_t compare(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, size_t &num_different) {
		uint32_t ret = 0;
		num_different = 0;
		for(size_t i = 0; i < a.size() && i < b.size(); i++) {
			uint32_t d = (a[i] > b[i]) ? a[i] - b[i] : b[i] - a[i];
			ret = std::max(ret, d);
			num_different += (d != 0);
		}
		return ret;
	}

	std::vector<uint8_t> bytes(const Image &image) {
		return std::vector<uint8_t>(image.getData(), image.getData() + image.getDataSize());
	}

} // namespace

namespace {

	struct Profile { const char *mode, *source, *half, *byte; };

	// astcenc's blocks of one profile at every block size, its presets in turn
	void decode_like_astcenc(const Profile &profile, uint32_t index) {
		TempDirectory::Directory directory;
		if(profile.source == std::string("ldr.png")) ASSERT_TRUE(ImagePeer::writePNG(directory, "ldr.png", Extent, Extent, ldr_pixels()));
		else ASSERT_TRUE(hdr_image().save(directory.path("hdr.exr").c_str()));
		const char *presets[] = { "-fastest", "-fast", "-medium", "-thorough" };
		for(const BlockSize &size : block_sizes) {
			// one preset per block size and profile, in turn
			for(uint32_t p = index % 4; p == index % 4; p++) {
				std::string name = std::string(size.name) + profile.mode + presets[p];
				std::string path = directory.path((name + ".astc").c_str());
				ASSERT_EQ(astcenc(std::string(profile.mode) + " " + quote(directory.path(profile.source)) + " " + quote(path) + " " + size.name + " " + presets[p] + " -j 1"), 0) << name;
				Image blocks;
				ASSERT_TRUE(blocks.load(path.c_str())) << name;
				bool srgb = blocks.isSRGBFormat();
				Image half = image_coder_astc.decode(srgb ? FormatUnknown : FormatRGBAf16, blocks, Image::FlagNone, nullptr);
				if(!srgb) {
					ASSERT_EQ(half.getFormat(), FormatRGBAf16) << name;
					std::vector<uint8_t> expected = peer_decode(path, profile.half, Extent, Extent, 8);
					ASSERT_EQ(expected.size(), half.getDataSize()) << name;
					EXPECT_TRUE(bytes(half) == expected) << name;
				}
				if(profile.byte) {
					Image byte = image_coder_astc.decode(srgb ? FormatRGBAu8ns : FormatRGBAu8n, blocks, Image::FlagNone, nullptr);
					std::vector<uint8_t> expected = peer_decode(path, profile.byte, Extent, Extent, 4);
					ASSERT_EQ(expected.size(), byte.getDataSize()) << name;
					size_t num_different = 0;
					EXPECT_LE(compare(bytes(byte), expected, num_different), 1u) << name;
					if(num_different) printf("%s: %zu of %zu bytes differ from astcenc by 1\n", name.c_str(), num_different, expected.size());
				}
			}
			index++;
		}
	}

} // namespace

TEST(ImageASTCPeer, AstcencLinearBlocksDecodeLikeAstcenc) {
	REQUIRE_IMAGE_PEERS("astcenc");
	decode_like_astcenc({ "-cl", "ldr.png", "-dh", "-dl" }, 0);
}

TEST(ImageASTCPeer, AstcencSRGBBlocksDecodeLikeAstcenc) {
	REQUIRE_IMAGE_PEERS("astcenc");
	decode_like_astcenc({ "-cs", "ldr.png", "-dH", "-ds" }, 1);
}

TEST(ImageASTCPeer, AstcencHDRBlocksDecodeLikeAstcenc) {
	// HDR colour with LDR alpha, and HDR alpha
	REQUIRE_IMAGE_PEERS("astcenc");
	decode_like_astcenc({ "-ch", "hdr.exr", "-dh", nullptr }, 2);
	decode_like_astcenc({ "-cH", "hdr.exr", "-dH", nullptr }, 3);
}

TEST(ImageASTCPeer, RandomBlocksAreErrorBlocksLikeAstcenc) {
	// any 128 bits: magenta exactly where astcenc writes its error colour
	REQUIRE_IMAGE_PEERS("astcenc");
	TempDirectory::Directory directory;
	std::mt19937 random(28);
	for(const BlockSize &size : { block_sizes[0], block_sizes[4], block_sizes[7] }) {
		Image blocks;
		ASSERT_TRUE(blocks.create2D(size.format, size.width * 32, size.height * 16));
		for(size_t i = 0; i < blocks.getDataSize(); i++) blocks.getData()[i] = (uint8_t)random();
		// some blocks with a valid layout more often: single-plane modes with a small range
		for(size_t i = 0; i < blocks.getDataSize(); i += 32) blocks.getData()[i] = (uint8_t)((blocks.getData()[i] & 0xF0) | 0x02);
		std::string path = directory.path((std::string(size.name) + ".astc").c_str());
		ASSERT_TRUE(write_astc(path, blocks, size.width, size.height));
		uint32_t width = blocks.getWidth(), height = blocks.getHeight();
		std::vector<uint8_t> expected = peer_decode(path, "-dl", width, height, 4);
		Image ours = image_coder_astc.decode(FormatRGBAu8n, blocks, Image::FlagNone, nullptr);
		ASSERT_EQ(expected.size(), ours.getDataSize());
		size_t num_errors = 0, num_mismatches = 0, num_blocks = 0, num_hdr = 0;
		for(uint32_t by = 0; by < height; by += size.height) {
			for(uint32_t bx = 0; bx < width; bx += size.width, num_blocks++) {
				// a block is an error block when all its texels are magenta
				auto error = [&](const uint8_t *pixels) {
					for(uint32_t y = 0; y < size.height; y++) for(uint32_t x = 0; x < size.width; x++) {
						const uint8_t *p = pixels + ((by + y) * width + bx + x) * 4;
						if(p[0] != 255 || p[1] != 0 || p[2] != 255 || p[3] != 255) return false;
					}
					return true;
				};
				bool theirs = error(expected.data()), mine = error(ours.getData());
				num_errors += theirs;
				num_mismatches += (theirs && !mine);
				// astcenc decodes HDR endpoint modes in LDR blocks, which we make error blocks:
				// those blocks decode in the HDR profile
				if(mine && !theirs) {
					num_hdr++;
					const uint8_t *b = blocks.getData() + 16 * ((by / size.height) * (width / size.width) + bx / size.width);
					std::vector<uint8_t> halfs((size_t)size.width * size.height * 8);
					ImageCoderASTC::decode_color(halfs.data(), size.width, size.height, size.width * 8, 4, size.width, size.height, true, b);
					bool magenta = true;
					for(size_t t = 0; t < halfs.size() && magenta; t += 8) magenta = (halfs[t] == 0 && halfs[t + 1] == 0x3C && halfs[t + 2] == 0 && halfs[t + 3] == 0);
					EXPECT_FALSE(magenta) << size.name;
				}
			}
		}
		EXPECT_EQ(num_mismatches, 0u) << size.name;
		EXPECT_GT(num_errors, 0u) << size.name;
		EXPECT_LT(num_errors, num_blocks) << size.name;
		printf("%s: %zu of %zu random blocks are error blocks in astcenc, %zu more here (HDR modes in LDR)\n", size.name, num_errors, num_blocks, num_hdr);
	}
}

TEST(ImageASTCPeer, OurBlocksDecodeAlikeInAstcenc) {
	// every block we write decodes in astcenc exactly as in our decoder, and none is an error block
	REQUIRE_IMAGE_PEERS("astcenc");
	TempDirectory::Directory directory;
	Async pool;
	ASSERT_TRUE(pool.init(4, 1024 * 1024));
	constexpr uint32_t Small = 32;
	Image ldr;
	ASSERT_TRUE(ldr.create2D(FormatRGBAu8n, Small, Small));
	std::vector<uint8_t> pattern = ldr_pixels();
	for(uint32_t y = 0; y < Small; y++) memcpy(ldr.getData() + y * Small * 4, pattern.data() + (y * Extent + 24) * 4, Small * 4);
	Image hdr = hdr_image().getRegion(Region(Origin(4, 4, 0), Pelk::Size(Small, Small, 1)));
	uint32_t index = 0;
	for(const BlockSize &size : block_sizes) {
		for(const Image *src : { &ldr, &hdr }) {
			Image::Flags flags = (index++ % 3 == 0) ? Image::FlagNone : Image::FlagFast;
			Image blocks = image_coder_astc.encode(size.format, *src, flags, &pool);
			ASSERT_EQ(blocks.getFormat(), size.format);
			std::string name = std::string(size.name) + ((src == &hdr) ? "-hdr" : "-ldr");
			std::string path = directory.path((name + ".astc").c_str());
			ASSERT_TRUE(write_astc(path, blocks, size.width, size.height));
			Image ours = image_coder_astc.decode(FormatRGBAf16, blocks, Image::FlagNone, nullptr);
			std::vector<uint8_t> expected = peer_decode(path, "-dh", Small, Small, 8);
			ASSERT_EQ(expected.size(), ours.getDataSize()) << name;
			EXPECT_TRUE(bytes(ours) == expected) << name;
			size_t num_errors = 0;
			for(size_t i = 0; i < blocks.getDataSize(); i += 16) {
				std::vector<uint8_t> one((size_t)size.width * size.height * 8);
				ImageCoderASTC::decode_color(one.data(), size.width, size.height, size.width * 8, 4, size.width, size.height, true, blocks.getData() + i);
				bool magenta = true;
				for(size_t t = 0; t < one.size() && magenta; t += 8) magenta = (one[t] == 0 && one[t + 1] == 0x3C && one[t + 2] == 0 && one[t + 3] == 0 && one[t + 5] == 0x3C);
				num_errors += magenta;
			}
			EXPECT_EQ(num_errors, 0u) << name;
		}
	}
}

namespace {

	// a ramp per component over the image, folded back at 0 and 1 (a smooth
	// gradient whose folds cross the blocks)
	struct Ramp { float x, y, offset; };
	Image folded_ramps(const Ramp *ramps, uint32_t width, uint32_t height) {
		Image ret;
		EXPECT_TRUE(ret.create2D(FormatRGBAu8n, width, height));
		for(uint32_t y = 0; y < height; y++) {
			for(uint32_t x = 0; x < width; x++) {
				for(uint32_t c = 0; c < 4; c++) {
					float v = ramps[c].offset + ramps[c].x * (float)x / (float)(width - 1) + ramps[c].y * (float)y / (float)(height - 1);
					v -= floorf(v);
					v = (v > 0.5f) ? 2.0f - 2.0f * v : 2.0f * v;
					ret.getData()[((size_t)y * width + x) * 4 + c] = (uint8_t)lrintf(255.0f * v);
				}
			}
		}
		return ret;
	}

	// PSNR of the RGBA bytes
	double psnr(const Image &src, const Image &decoded) {
		double sum = 0.0;
		for(size_t i = 0; i < src.getDataSize(); i++) {
			double d = (double)src.getData()[i] - (double)decoded.getData()[i];
			sum += d * d;
		}
		return (sum > 0.0) ? 10.0 * std::log10(255.0 * 255.0 * (double)src.getDataSize() / sum) : 99.0;
	}

} // namespace

TEST(ImageASTCPeer, DefaultNearAstcencMediumOnRamps) {
	// 66x50 (partial blocks at every size) through toFormat on a pool of 4 workers: at
	// least the floor, and with astcenc present within 1 dB of its -medium (which reaches
	// 40.6, 38.5, 38.1, 35.1 dB on the first and 42.4, 41.8, 41.2, 38.6 dB on the second;
	// without the one-partition farthest pair on 4x4 blocks ours fell to 39.7 and 39.9)
	static const Ramp ramps[2][4] = {
		{ { -0.557f, -0.486f, 0.903f }, { -0.857f, 0.32f, 0.884f }, { 0.243f, 0.071f, 0.942f }, { -0.258f, -0.8f, 0.363f } },
		{ { 0.07f, 0.693f, 0.734f }, { -0.127f, -0.036f, 0.757f }, { 0.94f, -0.459f, 0.668f }, { -0.534f, 0.327f, 0.686f } },
	};
	struct Case { uint32_t image; const BlockSize &size; double floor; } cases[] = {
		{ 0, block_sizes[0], 41.5 }, { 0, block_sizes[2], 39.5 }, { 0, block_sizes[4], 38.0 }, { 0, block_sizes[7], 35.0 },
		{ 1, block_sizes[0], 47.0 }, { 1, block_sizes[2], 43.5 }, { 1, block_sizes[4], 42.0 }, { 1, block_sizes[7], 39.0 },
	};
	bool peer = ImagePeer::hasTool("astcenc");
	if(!peer) std::cout << "astcenc is missing: the floors only\n";
	TempDirectory::Directory directory;
	Async pool;
	ASSERT_TRUE(pool.init(4, 1024 * 1024));
	for(const Case &c : cases) {
		Image src = folded_ramps(ramps[c.image], 66, 50);
		std::string name = std::string("ramps") + std::to_string(c.image) + "-" + c.size.name;
		Image blocks = src.toFormat(c.size.format, &pool);
		ASSERT_EQ(blocks.getFormat(), c.size.format) << name;
		double ours = psnr(src, image_coder_astc.decode(FormatRGBAu8n, blocks, Image::FlagNone, nullptr));
		EXPECT_GE(ours, c.floor) << name;
		if(!peer) continue;
		std::string png = directory.path((name + ".png").c_str()), path = directory.path((name + ".astc").c_str());
		ASSERT_TRUE(src.save(png.c_str())) << name;
		ASSERT_EQ(astcenc("-cl " + quote(png) + " " + quote(path) + " " + c.size.name + " -medium -j 1"), 0) << name;
		Image theirs;
		ASSERT_TRUE(theirs.load(path.c_str())) << name;
		double medium = psnr(src, image_coder_astc.decode(FormatRGBAu8n, theirs, Image::FlagNone, nullptr));
		EXPECT_GE(ours, medium - 1.0) << name;
		printf("%s: ours %.2f dB, astcenc -medium %.2f dB\n", name.c_str(), ours, medium);
	}
}
