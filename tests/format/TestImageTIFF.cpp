// TIFF files made by the peers (ImageMagick, tiffcp, raw2tiff, gdal_translate,
// maketx, tifffile, exiftool) load to the pixels tifffile or Pillow read;
// saved files pass tiffinfo, tiffdump and tiffcmp and read back in Pillow.
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>
#include <TempDirectory.h>

#include <core/PelkBlob.h>
#include <core/PelkFile.h>
#include <format/stream/PelkImageTIFF.h>

#include "../foundation/ImageTest.h"

using namespace Pelk;
using NorvaneTest::LogLines;

namespace {

	struct Fixture {
		std::string name;
		std::string format;
		uint32_t width = 0, height = 0, mipmaps = 0;
	};

	class ImageTIFFPeer : public ::testing::Test {
	public:
		static void SetUpTestSuite() {
			directory = std::make_unique<TempDirectory::Directory>();
			int status = 0;
			std::string output = NorvaneTest::commandOutput("/usr/bin/python3 " + NorvaneTest::sourcePath("tests/format/TestImageTIFF.py") + " " + directory->root + " 2>&1", &status);
			made = (status == 0);
			if(!made) printf("%s\n", output.c_str());
			std::ifstream file(directory->path("manifest.txt"));
			Fixture fixture;
			while(file >> fixture.name >> fixture.format >> fixture.width >> fixture.height >> fixture.mipmaps) fixtures.push_back(fixture);
		}
		static void TearDownTestSuite() {
			fixtures.clear();
			directory.reset();
		}

		static std::string path(const std::string &name) { return directory->path(name.c_str()); }

		static std::unique_ptr<TempDirectory::Directory> directory;
		static std::vector<Fixture> fixtures;
		static bool made;
	};

	std::unique_ptr<TempDirectory::Directory> ImageTIFFPeer::directory;
	std::vector<Fixture> ImageTIFFPeer::fixtures;
	bool ImageTIFFPeer::made = false;

	std::string read_bytes(const std::string &path) {
		std::ifstream file(path, std::ios::binary);
		return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
	}

	// every level of the image against the expected bytes, level after level
	void expect_levels(const Image &image, const std::string &expected, const std::string &name) {
		size_t offset = 0;
		for(uint32_t m = 0; m < image.getMipmaps(); m++) {
			size_t size = image.getMipmapSize(m);
			ASSERT_LE(offset + size, expected.size()) << name << " level " << m;
			const uint8_t *data = image.getData(image.getSlice(m));
			EXPECT_EQ(memcmp(data, expected.data() + offset, size), 0) << name << " level " << m;
			offset += size;
		}
		EXPECT_EQ(offset, expected.size()) << name;
	}

	TEST_F(ImageTIFFPeer, LoadsAsThePeersRead) {
		ASSERT_TRUE(made);
		ASSERT_EQ(fixtures.size(), 65u);
		for(const Fixture &fixture : fixtures) {
			std::string file = path(fixture.name + ".tif");
			Image info;
			ASSERT_TRUE(info.info(file.c_str())) << fixture.name;
			EXPECT_FALSE(info.isAllocated()) << fixture.name;
			EXPECT_EQ(info.getFormatName(), fixture.format) << fixture.name;
			EXPECT_EQ(info.getMipmaps(), fixture.mipmaps) << fixture.name;

			Image image;
			LogLines log(Log::Warning);
			ASSERT_TRUE(image.load(file.c_str())) << fixture.name << ": " << log.text();
			EXPECT_TRUE(log.lines.empty()) << fixture.name << ": " << log.text();
			ASSERT_EQ(image.getFormatName(), fixture.format) << fixture.name;
			ASSERT_EQ(image.getWidth(), fixture.width) << fixture.name;
			ASSERT_EQ(image.getHeight(), fixture.height) << fixture.name;
			ASSERT_EQ(image.getMipmaps(), fixture.mipmaps) << fixture.name;
			expect_levels(image, read_bytes(path(fixture.name + ".raw")), fixture.name);
		}
	}

	// the registered object keeps no state: eight threads load as one does
	TEST_F(ImageTIFFPeer, LoadsOnEightThreads) {
		ASSERT_TRUE(made);
		const char *names[] = { "rose-lzw2", "rose16-big", "f3-zip3", "rose-maketx", "gray-jpeg", "rose-palette4", "rose-tiles", "bilevel-white" };
		std::vector<std::string> expected;
		for(const char *name : names) expected.push_back(read_bytes(path(std::string(name) + ".raw")));
		std::vector<std::thread> threads;
		std::vector<int> failures(8, 0);
		for(uint32_t t = 0; t < 8; t++) {
			threads.emplace_back([&, t] {
				for(uint32_t i = 0; i < 8; i++) {
					uint32_t index = (i + t) % 8;
					Image image;
					if(!image.load(path(std::string(names[index]) + ".tif").c_str())) {
						failures[t]++;
						continue;
					}
					size_t offset = 0;
					for(uint32_t m = 0; m < image.getMipmaps(); m++) {
						size_t size = image.getMipmapSize(m);
						if(offset + size > expected[index].size() || memcmp(image.getData(image.getSlice(m)), expected[index].data() + offset, size)) failures[t]++;
						offset += size;
					}
				}
			});
		}
		for(std::thread &thread : threads) thread.join();
		for(uint32_t t = 0; t < 8; t++) EXPECT_EQ(failures[t], 0) << "thread " << t;
	}

	TEST_F(ImageTIFFPeer, RefusesYCbCr) {
		ASSERT_TRUE(made);
		Image image;
		LogLines log;
		EXPECT_FALSE(image.load(path("rose-ycbcr.tif").c_str()));
		ASSERT_GE(log.lines.size(), 2u) << log.text();
		EXPECT_EQ(log.lines[0], "ImageStreamTIFF::create(): unsupported photometric YCbCr (6) 8x3 1\n");
		EXPECT_EQ(log.lines[1], "ImageStreamTIFF::load(): can't create image\n");
	}

	TEST_F(ImageTIFFPeer, MetaInfo) {
		ASSERT_TRUE(made);
		Image image;
		ASSERT_TRUE(image.info(path("meta.tif").c_str()));
		EXPECT_STREQ(image.getMetaInfo().get(),
			"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
			"<meta>\n"
			"\t<orientation>6</orientation>\n"
			"\t<resolution_x>300 1</resolution_x>\n"
			"\t<resolution_y>300 1</resolution_y>\n"
			"\t<exif>\n"
			"\t\t<ExposureTime>1/200</ExposureTime>\n"
			"\t\t<FNumber>2.8</FNumber>\n"
			"\t\t<ExifVersion>48 50 51 50</ExifVersion>\n"
			"\t\t<ColorSpace>65535</ColorSpace>\n"
			"\t</exif>\n"
			"\t<gps>\n"
			"\t\t<GPSVersionID>2 3 0 0</GPSVersionID>\n"
			"\t\t<GPSLatitudeRef>N</GPSLatitudeRef>\n"
			"\t\t<GPSLatitude>52.0 30.0 0.0</GPSLatitude>\n"
			"\t</gps>\n"
			"</meta>\n");
		Image loaded;
		ASSERT_TRUE(loaded.load(path("meta.tif").c_str()));
		EXPECT_EQ(loaded.getMetaInfo(), image.getMetaInfo());
	}

	/*
	 * Writing.
	 */
	Image make_image(Format format, uint32_t width, uint32_t height, uint32_t layers, bool mipmaps, uint32_t seed) {
		Image image;
		EXPECT_TRUE(image.create2D(format, width, height, layers, (mipmaps) ? Image::FlagMipmaps : Image::FlagNone));
		ImageTest::fill(image, seed);
		return image;
	}

	// saved files of every writable kind pass tiffinfo and tiffdump without a
	// warning and read back identically in our loader and in Pillow
	TEST_F(ImageTIFFPeer, SavesForThePeers) {
		ASSERT_TRUE(made);
		struct Case {
			Format format;
			Image::Flags flags;
			const char *pillow;		// the mode Pillow opens the file in, null when it cannot
		};
		const Case cases[] = {
			{ FormatRu8n, Image::FlagNone, "L" },
			{ FormatRGu8n, Image::FlagNone, "LA" },
			{ FormatRGBu8n, Image::FlagNone, "RGB" },
			{ FormatRGBAu8n, Image::FlagNone, "RGBA" },
			{ FormatRGBAu8n, Image::FlagFast, "RGBA" },
			{ FormatRu16n, Image::FlagNone, "I;16" },
			{ FormatRGBu16n, Image::FlagNone, nullptr },
			{ FormatRGBAu16n, Image::FlagFast, nullptr },
			{ FormatRi8n, Image::FlagNone, nullptr },
			{ FormatRGi16n, Image::FlagNone, nullptr },
			{ FormatRf16, Image::FlagNone, nullptr },
			{ FormatRf32, Image::FlagNone, "F" },
			{ FormatRGBf32, Image::FlagFast, nullptr },
			{ FormatRGBAu32, Image::FlagNone, nullptr },
		};
		uint32_t index = 0;
		for(const Case &c : cases) {
			Image image = make_image(c.format, 13, 7, 1, true, 5 + index);
			std::string name = "saved" + std::to_string(index++) + ".tif";
			std::string file = path(name);
			ASSERT_TRUE(image.save(file.c_str(), c.flags)) << getFormatName(c.format);

			int status = 0;
			std::string output = NorvaneTest::commandOutput("tiffinfo -D " + file + " 2>&1 >/dev/null", &status);
			EXPECT_EQ(status, 0) << getFormatName(c.format);
			EXPECT_EQ(output, "") << getFormatName(c.format);
			output = NorvaneTest::commandOutput("tiffdump " + file + " 2>&1 >/dev/null", &status);
			EXPECT_EQ(status, 0) << getFormatName(c.format);
			EXPECT_EQ(output, "") << getFormatName(c.format);

			Image loaded;
			ASSERT_TRUE(loaded.load(file.c_str())) << getFormatName(c.format);
			EXPECT_TRUE(ImageTest::sameImages(image, loaded)) << getFormatName(c.format);

			if(c.pillow) {
				// Pillow reads level 0, in its own mode
				std::string raw = path((name + ".raw").c_str());
				output = NorvaneTest::commandOutput("/usr/bin/python3 -c \"import sys; from PIL import Image; i = Image.open(sys.argv[1]); print(i.mode); open(sys.argv[2], 'wb').write(i.tobytes())\" " + file + " " + raw + " 2>&1");
				EXPECT_EQ(output, std::string(c.pillow) + "\n") << getFormatName(c.format);
				std::string bytes = read_bytes(raw);
				ASSERT_EQ(bytes.size(), image.getMipmapSize(0)) << getFormatName(c.format);
				EXPECT_EQ(memcmp(bytes.data(), image.getData(), bytes.size()), 0) << getFormatName(c.format);
			}
		}
	}

	// a peer's file loaded and saved again holds the same image for tiffcmp
	TEST_F(ImageTIFFPeer, SavedEqualsTheSource) {
		ASSERT_TRUE(made);
		// the sources of the same compression and predictor as the saved files
		struct Case {
			const char *name;
			Image::Flags flags;
		};
		const Case cases[] = {
			{ "rose-zip2", Image::FlagNone },
			{ "rgba-zip2", Image::FlagNone },
			{ "gray16-zip2", Image::FlagNone },
			{ "f3-zip", Image::FlagNone },
		};
		for(const Case &c : cases) {
			const char *name = c.name;
			Image image;
			ASSERT_TRUE(image.load(path(std::string(name) + ".tif").c_str())) << name;
			std::string saved = path(std::string(name) + "-saved.tif");
			ASSERT_TRUE(image.save(saved.c_str(), c.flags)) << name;
			// without the tags that we do not write
			std::string source = path(std::string(name) + "-source.tif");
			int status = 0;
			std::string command = "tiffcp -r 1000 " + path(std::string(name) + ".tif") + " " + source;
			for(const char *tag : { "266", "270", "274", "278", "297", "305" }) command += std::string(" && tiffset -u ") + tag + " " + source;
			for(const char *tag : { "282 72", "283 72", "296 2" }) command += std::string(" && tiffset -s ") + tag + " " + source;
			NorvaneTest::commandOutput(command, &status);
			ASSERT_EQ(status, 0) << name;
			std::string output = NorvaneTest::commandOutput("tiffcmp " + source + " " + saved + " 2>&1", &status);
			EXPECT_EQ(status, 0) << name << ": " << output;
			EXPECT_EQ(output, "") << name;
		}
	}

	// ImageMagick takes the last sample of our RGBA files as alpha; it reads
	// files without a rows-per-strip tag through libtiff's RGBA interface,
	// which multiplies the colour by the alpha, so the pixels here are opaque
	TEST_F(ImageTIFFPeer, AlphaForImageMagick) {
		ASSERT_TRUE(made);
		Image image = make_image(FormatRGBAu8n, 5, 3, 1, false, 9);
		for(size_t i = 3; i < image.getDataSize(); i += 4) image.getData()[i] = 255;
		std::string file = path("alpha.tif");
		ASSERT_TRUE(image.save(file.c_str()));
		std::string output = NorvaneTest::commandOutput("/usr/bin/convert " + file + " -format '%[channels]' info:- 2>&1");
		EXPECT_EQ(output.substr(0, 4), "srgb") << output;
		EXPECT_NE(output.find("a"), std::string::npos) << output;
		output = NorvaneTest::commandOutput("/usr/bin/convert " + file + " -depth 8 rgba:- 2>/dev/null");
		ASSERT_EQ(output.size(), image.getDataSize());
		for(size_t i = 0; i < output.size(); i++) {
			if((uint8_t)output[i] != image.getData()[i]) {
				ADD_FAILURE() << "byte " << i << ": " << (uint32_t)(uint8_t)output[i] << " instead of " << (uint32_t)image.getData()[i];
				break;
			}
		}
	}

} // namespace
