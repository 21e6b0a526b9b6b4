// DDS files of outside writers: nvcompress (BC1 to BC5 and RGB, with mipmap
// chains) and ImageMagick (DXT1, DXT5 and uncompressed, with and without
// mipmaps) load with the file's bytes as they are and decode to what the
// writer's own decoder gives; our DX10 saves are read by nvddsinfo and by
// Pillow.
#include <string>
#include <vector>

#include <NorvaneTest.h>
#include <TempDirectory.h>

#include <foundation/PelkImage.h>
#include <foundation/PelkImageCoder.h>

#include "TestImagePeer.h"

using namespace Pelk;

namespace {

	constexpr size_t HeaderSize = 128;

	// the data after the header; pixels of BGRA masks with blue and red exchanged,
	// as they load
	std::vector<uint8_t> tail(const std::vector<uint8_t> &bytes, size_t offset, bool bgra) {
		if(bytes.size() < offset) return {};
		std::vector<uint8_t> ret(bytes.begin() + offset, bytes.end());
		for(size_t i = 0; bgra && i + 3 < ret.size(); i += 4) std::swap(ret[i], ret[i + 2]);
		return ret;
	}

	// the RGBA8 pixels of level 0, decoded by our block coders when the format has blocks
	std::vector<uint8_t> rgba(const Image &image) {
		Image level;
		if(!level.create2D(image.getFormat(), image.getWidth(), image.getHeight())) return {};
		memcpy(level.getData(), image.getData(), image.getMipmapSize(0));
		if(level.isBlockFormat()) {
			ImageCoder *coder = ImageCoder::get(level.getFormat());
			if(coder == nullptr) return {};
			level = coder->decode(FormatUnknown, level, Image::FlagNone, nullptr);
		}
		Image ret = level.toFormat(FormatRGBAu8n);
		if(ret.getFormat() != FormatRGBAu8n) return {};
		return StreamsTest::pixels(ret);
	}

	// BC4 and BC5 decode to red (and green) only; the peers fill blue, green and alpha
	// in their own ways
	void keep_channels(std::vector<uint8_t> &pixels, uint32_t channels) {
		for(size_t i = 0; i < pixels.size(); i++) {
			if(i % 4 >= channels) pixels[i] = 0;
		}
	}

} // namespace

TEST(ImageDDSPeer, NvcompressFilesLoad) {
	REQUIRE_IMAGE_PEERS("nvcompress", "nvdecompress");
	TempDirectory::Directory directory;
	constexpr uint32_t Width = 20, Height = 12;
	std::vector<uint8_t> source = ImagePeer::pattern(Width, Height, 4, 3);
	ASSERT_TRUE(ImagePeer::writePNG(directory, "source.png", Width, Height, source));
	struct Case {
		const char *option, *format;
		uint32_t channels, tolerance;
	};
	// tolerances: the peer rounds the interpolated colours of a block its own way
	const Case cases[] = {
		{ "bc1", "BC1RGBAu8n", 3, 3 }, { "bc1a", "BC1RGBAu8n", 4, 3 }, { "bc2", "BC2RGBAu8n", 4, 3 }, { "bc3", "BC3RGBAu8n", 4, 3 },
		{ "bc4", "BC4Ru8n", 1, 1 }, { "bc5", "BC5RGu8n", 2, 1 }, { "rgb", "RGBAu8n", 4, 0 },
	};
	for(const Case &test : cases) {
		std::string path = directory.path((std::string(test.option) + ".dds").c_str());
		ASSERT_EQ(ImagePeer::run("nvcompress -" + std::string(test.option) + " '" + directory.path("source.png") + "' '" + path + "'"), 0) << test.option;
		Image image;
		ASSERT_TRUE(image.load(path.c_str())) << test.option;
		EXPECT_STREQ(image.getFormatName(), test.format) << test.option;
		EXPECT_EQ(image.getWidth(), Width) << test.option;
		EXPECT_EQ(image.getHeight(), Height) << test.option;
		// 20x12 down to 1x1
		EXPECT_EQ(image.getMipmaps(), 5u) << test.option;
		// blocks and pixels carried as the file holds them, level after level
		EXPECT_EQ(StreamsTest::pixels(image), tail(StreamsTest::readFile(path), HeaderSize, test.tolerance == 0)) << test.option;

		ASSERT_EQ(ImagePeer::run("cd '" + directory.root + "' && nvdecompress '" + path + "'"), 0) << test.option;
		// its TGA output read by our TGA stream (checked against its own peers)
		std::vector<uint8_t> expected = ImagePeer::ourPixels(directory.path((std::string(test.option) + ".tga").c_str()));
		std::vector<uint8_t> ours = rgba(image);
		keep_channels(expected, test.channels);
		keep_channels(ours, test.channels);
		EXPECT_LE(ImagePeer::maxDifference(ours, expected), test.tolerance) << test.option;
		if(test.tolerance == 0) {
			EXPECT_EQ(ours, source) << test.option;
		}
	}
}

TEST(ImageDDSPeer, ImageMagickFilesLoad) {
	REQUIRE_IMAGE_PEERS("/usr/bin/convert");
	TempDirectory::Directory directory;
	struct Case {
		const char *name, *compression;
		uint32_t width, height, mipmaps;
		const char *format;
		uint32_t tolerance;
	};
	// ImageMagick writes mipmaps for sides that are powers of two only
	const Case cases[] = {
		{ "dxt1", "dxt1", 16, 8, 5, "BC1RGBAu8n", 3 }, { "dxt1-odd", "dxt1", 13, 6, 1, "BC1RGBAu8n", 3 },
		{ "dxt5", "dxt5", 16, 8, 5, "BC3RGBAu8n", 3 },
		{ "none", "none", 16, 8, 5, "RGBAu8n", 0 }, { "none-odd", "none", 7, 5, 1, "RGBAu8n", 0 },
	};
	for(const Case &test : cases) {
		std::vector<uint8_t> source = ImagePeer::pattern(test.width, test.height, 4, 5);
		std::string png = std::string(test.name) + ".png";
		ASSERT_TRUE(ImagePeer::writePNG(directory, png.c_str(), test.width, test.height, source));
		std::string path = directory.path((std::string(test.name) + ".dds").c_str());
		std::string mipmaps = (test.mipmaps == 1) ? " -define dds:mipmaps=0" : "";
		ASSERT_EQ(ImagePeer::run("/usr/bin/convert '" + directory.path(png.c_str()) + "' -define dds:compression=" + test.compression + mipmaps + " '" + path + "'"), 0) << test.name;
		Image image;
		ASSERT_TRUE(image.load(path.c_str())) << test.name;
		EXPECT_STREQ(image.getFormatName(), test.format) << test.name;
		EXPECT_EQ(image.getWidth(), test.width) << test.name;
		EXPECT_EQ(image.getHeight(), test.height) << test.name;
		EXPECT_EQ(image.getMipmaps(), test.mipmaps) << test.name;
		EXPECT_EQ(StreamsTest::pixels(image), tail(StreamsTest::readFile(path), HeaderSize, test.tolerance == 0)) << test.name;
		// blocks decode as ImageMagick decodes them, pixels are the source's
		std::vector<uint8_t> ours = rgba(image);
		if(test.tolerance == 0) {
			EXPECT_EQ(ours, source) << test.name;
		} else {
			EXPECT_LE(ImagePeer::maxDifference(ours, ImagePeer::magickPixels(path)), test.tolerance) << test.name;
		}
	}
}

// nvddsinfo reads the layout of our DX10 files (it can't decode them: the peers
// here that decode DX10 data are Pillow's, for RGBA8, BC5 and BC7)
TEST(ImageDDSPeer, SavesReadByPeers) {
	REQUIRE_IMAGE_PEERS("nvddsinfo", "/usr/bin/python3");
	TempDirectory::Directory directory;
	struct Case {
		const char *name;
		Image::Type type;
		Format format;
		uint32_t size, layers;
		const char *dxgi;
	};
	const Case cases[] = {
		{ "bc1", Image::Type2D, FormatBC1RGBAu8n, 20, 1, "71 (BC1_UNORM)" }, { "bc3", Image::Type2D, FormatBC3RGBAu8ns, 13, 1, "78 (BC3_UNORM_SRGB)" },
		{ "bc5", Image::Type2D, FormatBC5RGu8n, 16, 1, "83 (BC5_UNORM)" }, { "rgba", Image::Type2D, FormatRGBAu8n, 9, 1, "28 (R8G8B8A8_UNORM)" },
		{ "cube", Image::TypeCube, FormatBC1RGBAu8n, 8, 1, "71 (BC1_UNORM)" }, { "array", Image::Type2D, FormatRGBAu8n, 4, 3, "28 (R8G8B8A8_UNORM)" },
	};
	for(const Case &test : cases) {
		Image image;
		ASSERT_TRUE(image.create(test.type, test.format, Size(test.size, test.size, 1), test.layers, Image::FlagMipmaps)) << test.name;
		std::vector<uint8_t> bytes = ImagePeer::pattern((uint32_t)image.getDataSize(), 1, 1, 9);
		memcpy(image.getData(), bytes.data(), bytes.size());
		std::string path = directory.path((std::string(test.name) + ".dds").c_str());
		ASSERT_TRUE(image.save(path.c_str())) << test.name;
		std::string info;
		ASSERT_EQ(ImagePeer::run("nvddsinfo '" + path + "'", &info), 0) << test.name;
		EXPECT_NE(info.find("Width: " + std::to_string(test.size) + "\n"), std::string::npos) << info;
		EXPECT_NE(info.find("Height: " + std::to_string(test.size) + "\n"), std::string::npos) << info;
		EXPECT_NE(info.find("Mipmap count: " + std::to_string(image.getMipmaps()) + "\n"), std::string::npos) << info;
		EXPECT_NE(info.find("DXGI Format: " + std::string(test.dxgi) + "\n"), std::string::npos) << info;
		EXPECT_NE(info.find("Array size: " + std::to_string(test.layers) + "\n"), std::string::npos) << info;
		EXPECT_EQ(info.find("DDSCAPS2_CUBEMAP_ALL_FACES") != std::string::npos, test.type == Image::TypeCube) << info;
	}

	// Pillow decodes level 0 of RGBA8 and BC5 files
	const Format formats[] = { FormatRGBAu8n, FormatBC5RGu8n };
	std::vector<Image> images(2);
	std::string arguments;
	for(uint32_t i = 0; i < 2; i++) {
		ASSERT_TRUE(images[i].create2D(formats[i], 12, 8));
		std::vector<uint8_t> bytes = ImagePeer::pattern((uint32_t)images[i].getDataSize(), 1, 1, 11);
		memcpy(images[i].getData(), bytes.data(), bytes.size());
		std::string path = directory.path(("pillow" + std::to_string(i) + ".dds").c_str());
		ASSERT_TRUE(images[i].save(path.c_str()));
		arguments += " '" + path + "'";
	}
	std::string output;
	ASSERT_EQ(ImagePeer::run("/usr/bin/python3 -c 'import sys; from PIL import Image; [open(p + \".raw\", \"wb\").write(Image.open(p).convert(\"RGBA\").tobytes()) for p in sys.argv[1:]]'" + arguments, &output), 0) << output;
	for(uint32_t i = 0; i < 2; i++) {
		std::vector<uint8_t> expected = StreamsTest::readFile(directory.path(("pillow" + std::to_string(i) + ".dds.raw").c_str()));
		std::vector<uint8_t> ours = rgba(images[i]);
		uint32_t channels = (formats[i] == FormatBC5RGu8n) ? 2 : 4;
		keep_channels(expected, channels);
		keep_channels(ours, channels);
		EXPECT_LE(ImagePeer::maxDifference(ours, expected), (channels == 2) ? 1u : 0u) << getFormatName(formats[i]);
	}
}
