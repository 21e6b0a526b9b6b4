// ASTC LDR decoding against the GL driver's decoder: astcenc's blocks of a
// small image at every block size, and our encoder's blocks, uploaded as the
// ASTC formats and read back as bytes, within 1 of ours (counted).
#include <cstdio>
#include <iostream>
#include <string>

#include <NorvaneTest.h>
#include <TempDirectory.h>

#include <core/PelkAsync.h>
#include <format/coder/PelkImageASTC.h>

#include "ImageCoderGL.h"
#include "TestImagePeer.h"

#if NORVANE_TEST_EGL

using namespace Pelk;
using namespace ImageCoderGL;

namespace {

	// 48 is a multiple of 4, 6 and 8 but not of 5, so the sizes with a 5 also test partial blocks:
	// at 5x4 the tenth column of blocks holds only 3 texels of the image.
	constexpr uint32_t Extent = 48;

	// The name is both the label in messages and the block size argument given to astcenc; format
	// and internal must describe the same block size, since both decoders read the same bytes.
	struct Target { const char *name; Format format; GLenum internal; };
	const Target targets[] = {
		{ "4x4", FormatASTC44RGBAu8n, 0x93B0 }, { "5x4", FormatASTC54RGBAu8n, 0x93B1 }, { "5x5", FormatASTC55RGBAu8n, 0x93B2 }, { "6x5", FormatASTC65RGBAu8n, 0x93B3 },
		{ "6x6", FormatASTC66RGBAu8n, 0x93B4 }, { "8x5", FormatASTC85RGBAu8n, 0x93B5 }, { "8x6", FormatASTC86RGBAu8n, 0x93B6 }, { "8x8", FormatASTC88RGBAu8n, 0x93B7 },
	};

	void check(Context &context, const Target &t, const Image &blocks, const char *what) {
		Bytes peer = context.decode(t.internal, blocks.getWidth(), blocks.getHeight(), blocks.getData(), blocks.getDataSize(), GL_RGBA, GL_UNSIGNED_BYTE, 4);
		Image ours = image_coder_astc.decode(FormatRGBAu8n, blocks, Image::FlagNone, nullptr);
		// The loop below indexes our pixels by the peer's size, so a mismatch has to stop here.
		// The assertion leaves only this function; the caller goes on with the next target.
		ASSERT_EQ(ours.getDataSize(), peer.size()) << t.name;
		size_t num_different = 0;
		uint32_t largest = 0;
		for(size_t i = 0; i < peer.size(); i++) {
			uint32_t d = (uint32_t)std::abs((int32_t)ours.getData()[i] - (int32_t)peer[i]);
			largest = std::max(largest, d);
			num_different += (d != 0);
		}
		// Not fatal, so the counts are still printed when a value is off by more than 1.
		EXPECT_LE(largest, 1u) << t.name << " " << what;
		printf("%s %s: %zu of %zu values differ from the driver, by at most %u\n", t.name, what, num_different, peer.size(), largest);
	}

} // namespace

TEST(ImageASTCGLTest, AstcencBlocks) {
	IMAGE_CODER_GL_CONTEXT();
	REQUIRE_IMAGE_PEERS("astcenc");
	TempDirectory::Directory directory;
	ASSERT_TRUE(ImagePeer::writePNG(directory, "source.png", Extent, Extent, ImagePeer::pattern(Extent, Extent, 4, 12)));
	const char *presets[] = { "-fastest", "-medium", "-thorough" };
	uint32_t index = 0;
	for(const Target &t : targets) {
		std::string path = directory.path((std::string(t.name) + ".astc").c_str());
		std::string output;
		// Each size gets one preset in turn: 4x4 -fastest, 5x4 -medium, 5x5 -thorough, 6x5
		// -fastest again, up to 8x8 with -medium.
		ASSERT_EQ(ImagePeer::run("astcenc -cl '" + directory.path("source.png") + "' '" + path + "' " + t.name + " " + presets[index++ % 3] + " -j 1 -silent", &output), 0) << output;
		Image blocks;
		ASSERT_TRUE(blocks.load(path.c_str())) << t.name;
		ASSERT_EQ(blocks.getFormat(), t.format);
		check(*context, t, blocks, "astcenc blocks");
	}
}

TEST(ImageASTCGLTest, OurBlocks) {
	IMAGE_CODER_GL_CONTEXT();
	Async pool;
	ASSERT_TRUE(pool.init(4, 1024 * 1024));
	Image pixels;
	ASSERT_TRUE(pixels.create2D(FormatRGBAu8n, Extent, Extent));
	std::vector<uint8_t> pattern = ImagePeer::pattern(Extent, Extent, 4, 5);
	// The length comes from the pattern, which must not exceed the 48 * 48 * 4 = 9216 bytes of the
	// image.
	memcpy(pixels.getData(), pattern.data(), pattern.size());
	for(const Target &t : targets) {
		Image blocks = image_coder_astc.encode(t.format, pixels, Image::FlagFast, &pool);
		ASSERT_EQ(blocks.getFormat(), t.format);
		check(*context, t, blocks, "our blocks");
	}
}

#endif
