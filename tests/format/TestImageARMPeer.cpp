// astcenc as the peer of the ASTC files and of the ASTC and uncompressed KTX
// files: its .astc and .ktx output loads with the right block size, extent
// and blocks, it decodes our saves of them to the same pixels, and it reads
// our uncompressed KTX files (rows padded to 4 bytes) as the same pixels as
// a PNG of them (its encoder is deterministic on one thread, so equal input
// gives equal blocks).
#include <iostream>
#include <string>
#include <vector>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>
#include <TempDirectory.h>

#include <foundation/PelkImage.h>

#include "TestImagePeer.h"

using namespace Pelk;

namespace {

	constexpr uint32_t Width = 100, Height = 60;

	std::string quote(const std::string &path) { return "'" + path + "'"; }

	// its messages go to the test's output when it fails
	int astcenc(const std::string &arguments) {
		std::string output;
		int ret = ImagePeer::run("astcenc " + arguments + " -j 1 -silent", &output);
		if(ret != 0) std::cout << "astcenc " << arguments << ": " << output;
		return ret;
	}

	std::vector<uint8_t> tail(const std::vector<uint8_t> &bytes, size_t size) {
		if(bytes.size() < size) return {};
		return std::vector<uint8_t>(bytes.end() - size, bytes.end());
	}

	// astcenc's decoding of a compressed file as RGBA8 pixels, rows top-down: the
	// data of its uncompressed KTX output, or a PNG read by ImageMagick
	std::vector<uint8_t> decode(const std::string &path, bool png = false) {
		std::string output = path + ((png) ? ".png" : ".ktx");
		if(astcenc("-dl " + quote(path) + " " + quote(output)) != 0) return {};
		if(png) return ImagePeer::magickPixels(output);
		return tail(StreamsTest::readFile(output), (size_t)Width * Height * 4);
	}


} // namespace

TEST(ImageARMPeer, AstcencFilesLoadAndOurSavesDecode) {
	REQUIRE_IMAGE_PEERS("astcenc");
	TempDirectory::Directory directory;
	ASSERT_TRUE(ImagePeer::writePNG(directory, "source.png", Width, Height, ImagePeer::pattern(Width, Height, 4, 21)));
	struct Case {
		const char *blocks, *format;
		uint32_t columns, rows;
	};
	const Case cases[] = {
		{ "4x4", "ASTC44RGBAu8n", 25, 15 }, { "5x4", "ASTC54RGBAu8n", 20, 15 }, { "5x5", "ASTC55RGBAu8n", 20, 12 }, { "6x5", "ASTC65RGBAu8n", 17, 12 },
		{ "6x6", "ASTC66RGBAu8n", 17, 10 }, { "8x5", "ASTC85RGBAu8n", 13, 12 }, { "8x6", "ASTC86RGBAu8n", 13, 10 }, { "8x8", "ASTC88RGBAu8n", 13, 8 },
	};
	for(const Case &test : cases) {
		std::string theirs = directory.path((std::string(test.blocks) + ".astc").c_str());
		ASSERT_EQ(astcenc("-cl " + quote(directory.path("source.png")) + " " + quote(theirs) + " " + test.blocks + " -fastest"), 0) << test.blocks;
		Image image;
		ASSERT_TRUE(image.load(theirs.c_str())) << test.blocks;
		EXPECT_STREQ(image.getFormatName(), test.format) << test.blocks;
		EXPECT_EQ(image.getWidth(), Width) << test.blocks;
		EXPECT_EQ(image.getHeight(), Height) << test.blocks;
		EXPECT_EQ(image.getDepth(), 1u) << test.blocks;
		ASSERT_EQ(image.getDataSize(), (size_t)test.columns * test.rows * 16) << test.blocks;
		std::vector<uint8_t> file = StreamsTest::readFile(theirs);
		EXPECT_EQ(StreamsTest::pixels(image), tail(file, image.getDataSize())) << test.blocks;

		// our save is the same file (so astcenc decodes all of them alike: shown for one)
		std::string ours = directory.path((std::string(test.blocks) + "-ours.astc").c_str());
		ASSERT_TRUE(image.save(ours.c_str())) << test.blocks;
		EXPECT_EQ(StreamsTest::readFile(ours), file) << test.blocks;
		if(std::string(test.blocks) == "6x6") {
			std::vector<uint8_t> expected = decode(theirs);
			EXPECT_EQ(expected.size(), (size_t)Width * Height * 4) << test.blocks;
			EXPECT_EQ(decode(ours), expected) << test.blocks;
		}
	}

	// a block size without a format is refused
	std::string other = directory.path("10x6.astc");
	ASSERT_EQ(astcenc("-cl " + quote(directory.path("source.png")) + " " + quote(other) + " 10x6 -fastest"), 0);
	NorvaneTest::LogLines log;
	Image image;
	EXPECT_FALSE(image.load(other.c_str()));
	ASSERT_FALSE(log.lines.empty());
	EXPECT_EQ(log.lines.front(), "ImageStreamARM::create(): unsupported block size 10x6x1\n");
}

TEST(ImageARMPeer, AstcencKTXFilesLoadAndOurSavesDecode) {
	REQUIRE_IMAGE_PEERS("astcenc", "/usr/bin/convert");
	TempDirectory::Directory directory;
	ASSERT_TRUE(ImagePeer::writePNG(directory, "source.png", Width, Height, ImagePeer::pattern(Width, Height, 4, 23)));
	struct Case {
		const char *mode, *blocks, *format;
	};
	const Case cases[] = { { "-cl", "6x6", "ASTC66RGBAu8n" }, { "-cs", "8x5", "ASTC85RGBAu8ns" }, { "-cl", "4x4", "ASTC44RGBAu8n" } };
	for(const Case &test : cases) {
		std::string name = std::string(test.blocks) + test.mode;
		std::string astc = directory.path((name + ".astc").c_str());
		std::string ktx = directory.path((name + ".ktx").c_str());
		for(const std::string &path : { astc, ktx }) {
			ASSERT_EQ(astcenc(std::string(test.mode) + " " + quote(directory.path("source.png")) + " " + quote(path) + " " + test.blocks + " -fastest"), 0) << name;
		}
		Image image;
		ASSERT_TRUE(image.load(ktx.c_str())) << name;
		EXPECT_STREQ(image.getFormatName(), test.format) << name;
		EXPECT_EQ(image.getWidth(), Width) << name;
		EXPECT_EQ(image.getHeight(), Height) << name;
		EXPECT_EQ(image.getMipmaps(), 1u) << name;
		// the same blocks as the .astc file of the same encoding
		EXPECT_EQ(StreamsTest::pixels(image), tail(StreamsTest::readFile(astc), image.getDataSize())) << name;

		// astcenc's uncompressed KTX output of the decoded pixels: it writes the
		// rows top-down (as its PNG output shows, for the first case) without an
		// orientation key, which says they run upwards
		std::string decoded = directory.path((name + "-decoded.ktx").c_str());
		ASSERT_EQ(astcenc("-dl " + quote(astc) + " " + quote(decoded)), 0) << name;
		std::vector<uint8_t> expected = tail(StreamsTest::readFile(decoded), (size_t)Width * Height * 4);
		ASSERT_EQ(expected.size(), (size_t)Width * Height * 4) << name;
		if(&test == cases) {
			EXPECT_EQ(decode(astc, true), expected) << name;
		}
		Image pixels;
		ASSERT_TRUE(pixels.load(decoded.c_str())) << name;
		EXPECT_STREQ(pixels.getFormatName(), "RGBAu8n") << name;
		std::vector<uint8_t> flipped;
		for(uint32_t y = Height; y-- > 0;) {
			flipped.insert(flipped.end(), expected.begin() + (size_t)y * Width * 4, expected.begin() + (size_t)(y + 1) * Width * 4);
		}
		EXPECT_EQ(StreamsTest::pixels(pixels), flipped) << name;

		// astcenc decodes our save of the blocks
		std::string ours = directory.path((name + "-ours.ktx").c_str());
		ASSERT_TRUE(image.save(ours.c_str())) << name;
		EXPECT_EQ(decode(ours), expected) << name;
	}
}

// astcenc reads rows without the padding to 4 bytes that KTX 1.1 asks for (it
// refuses a padded R8 file of width 3: "computed surface size is 15 bytes, but
// specified size is 20 bytes"), so the widths here give rows of whole words
TEST(ImageARMPeer, AstcencReadsOurUncompressedKTX) {
	REQUIRE_IMAGE_PEERS("astcenc");
	TempDirectory::Directory directory;
	struct Case {
		const char *name;
		Format format;
		uint32_t width, height;
	};
	const Case cases[] = { { "r8", FormatRu8n, 8, 5 }, { "rgb8", FormatRGBu8n, 4, 7 }, { "rgba8", FormatRGBAu8n, 13, 6 }, { "rg8", FormatRGu8n, 6, 3 } };
	for(const Case &test : cases) {
		Image image;
		ASSERT_TRUE(image.create2D(test.format, test.width, test.height)) << test.name;
		uint32_t components = image.getComponents();
		std::vector<uint8_t> pixels = ImagePeer::pattern(test.width, test.height, components, 31);
		memcpy(image.getData(), pixels.data(), pixels.size());
		std::string ktx = directory.path((std::string(test.name) + ".ktx").c_str());
		ASSERT_TRUE(image.save(ktx.c_str())) << test.name;

		// astcenc takes missing components as 0 (and alpha as 255): so does the PNG
		std::vector<uint8_t> rgba;
		for(size_t i = 0; i < pixels.size(); i += components) {
			for(uint32_t c = 0; c < 4; c++) rgba.push_back((c < components) ? pixels[i + c] : (c == 3) ? 255 : 0);
		}
		std::string png = std::string(test.name) + ".png";
		ASSERT_TRUE(ImagePeer::writePNG(directory, png.c_str(), test.width, test.height, rgba)) << test.name;
		std::string from_ktx = directory.path((std::string(test.name) + "-ktx.astc").c_str());
		std::string from_png = directory.path((std::string(test.name) + "-png.astc").c_str());
		ASSERT_EQ(astcenc("-cl " + quote(ktx) + " " + quote(from_ktx) + " 4x4 -medium"), 0) << test.name;
		ASSERT_EQ(astcenc("-cl " + quote(directory.path(png.c_str())) + " " + quote(from_png) + " 4x4 -medium"), 0) << test.name;
		std::vector<uint8_t> expected = StreamsTest::readFile(from_png);
		EXPECT_FALSE(expected.empty()) << test.name;
		EXPECT_EQ(StreamsTest::readFile(from_ktx), expected) << test.name;
	}
}
