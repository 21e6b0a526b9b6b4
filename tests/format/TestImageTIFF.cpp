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

	// One line of manifest.txt, with the fields in the order make() reads them. The name is also
	// the stem of the .tif file and of the .raw file with its expected pixels.
	struct Fixture {
		std::string name;
		std::string format;
		uint32_t width = 0, height = 0, mipmaps = 0;
	};

	// the peers' files, made once for all the checks that read them
	struct Peers {
		// Has to run before path() or any check, since it creates the directory they use. A
		// failing script leaves made false and its output is printed, because the caller's
		// assertion shows only the flag.
		static void make() {
			directory = std::make_unique<TempDirectory::Directory>();
			int status = 0;
			std::string output = NorvaneTest::commandOutput("/usr/bin/python3 " + NorvaneTest::sourcePath("tests/format/TestImageTIFF.py") + " " + directory->root + " 2>&1", &status);
			made = (status == 0);
			if(!made) printf("%s\n", output.c_str());
			std::ifstream file(directory->path("manifest.txt"));
			Fixture fixture;
			while(file >> fixture.name >> fixture.format >> fixture.width >> fixture.height >> fixture.mipmaps) fixtures.push_back(fixture);
		}
		// The members are static and outlive the test, so the list and the directory are dropped
		// by hand. After this, path() has no directory to work on until make() runs again.
		static void clear() {
			fixtures.clear();
			directory.reset();
		}

		static std::string path(const std::string &name) { return directory->path(name.c_str()); }

		static std::unique_ptr<TempDirectory::Directory> directory;
		static std::vector<Fixture> fixtures;
		static bool made;
	};

	std::unique_ptr<TempDirectory::Directory> Peers::directory;
	std::vector<Fixture> Peers::fixtures;
	bool Peers::made = false;

	std::string path(const std::string &name) { return Peers::path(name); }

	// A file that can't be opened gives an empty string, which expect_levels then reports as a
	// size mismatch.
	std::string read_bytes(const std::string &path) {
		std::ifstream file(path, std::ios::binary);
		return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
	}

	// every level of the image against the expected bytes, level after level
	void expect_levels(const Image &image, const std::string &expected, const std::string &name) {
		// The expected file holds the levels back to back with no header, so offset is the sum of
		// the sizes of the levels before.
		size_t offset = 0;
		for(uint32_t m = 0; m < image.getMipmaps(); m++) {
			size_t size = image.getMipmapSize(m);
			// Checked before the memcmp, which would otherwise read past the end of a short
			// expected file.
			ASSERT_LE(offset + size, expected.size()) << name << " level " << m;
			const uint8_t *data = image.getData(image.getSlice(m));
			EXPECT_EQ(memcmp(data, expected.data() + offset, size), 0) << name << " level " << m;
			offset += size;
		}
		// Catches expected data left over, for example when the image has fewer levels than the
		// file was made with.
		EXPECT_EQ(offset, expected.size()) << name;
	}

	void loads_as_the_peers_read() {
		// Guards against a short manifest, which would let the loop pass with fewer files. A
		// failed ASSERT here leaves this function, not the test that called it.
		ASSERT_EQ(Peers::fixtures.size(), 65u);
		for(const Fixture &fixture : Peers::fixtures) {
			std::string file = path(fixture.name + ".tif");
			// info() must give the same format and level count as a full load while leaving the
			// image without pixel memory.
			Image info;
			ASSERT_TRUE(info.info(file.c_str())) << fixture.name;
			EXPECT_FALSE(info.isAllocated()) << fixture.name;
			EXPECT_EQ(info.getFormatName(), fixture.format) << fixture.name;
			EXPECT_EQ(info.getMipmaps(), fixture.mipmaps) << fixture.name;

			Image image;
			LogLines log(Log::Warning);
			ASSERT_TRUE(image.load(file.c_str())) << fixture.name << ": " << log.text();
			// A load that succeeds but logs a warning fails here as well.
			EXPECT_TRUE(log.lines.empty()) << fixture.name << ": " << log.text();
			ASSERT_EQ(image.getFormatName(), fixture.format) << fixture.name;
			ASSERT_EQ(image.getWidth(), fixture.width) << fixture.name;
			ASSERT_EQ(image.getHeight(), fixture.height) << fixture.name;
			ASSERT_EQ(image.getMipmaps(), fixture.mipmaps) << fixture.name;
			expect_levels(image, read_bytes(path(fixture.name + ".raw")), fixture.name);
		}
	}

	// the registered object keeps no state: eight threads load as one does
	void loads_on_eight_threads() {
		const char *names[] = { "rose-lzw2", "rose16-big", "f3-zip3", "rose-maketx", "gray-jpeg", "rose-palette4", "rose-tiles", "bilevel-white" };
		// The expected bytes are read before the threads start, and the threads only read them.
		std::vector<std::string> expected;
		for(const char *name : names) expected.push_back(read_bytes(path(std::string(name) + ".raw")));
		std::vector<std::thread> threads;
		// Each thread writes to its own element, so the counters need no lock. They are compared
		// on the main thread after the joins.
		std::vector<int> failures(8, 0);
		for(uint32_t t = 0; t < 8; t++) {
			// t is captured by value because the loop changes it while earlier threads run. The
			// rest is captured by reference and stays alive until the joins below.
			threads.emplace_back([&, t] {
				for(uint32_t i = 0; i < 8; i++) {
					// Each thread loads all eight files but starts at a different one: thread 3
					// goes 3, 4, ... 7, 0, 1, 2. Different decoders can so run at the same time
					// through the one registered object.
					uint32_t index = (i + t) % 8;
					Image image;
					if(!image.load(path(std::string(names[index]) + ".tif").c_str())) {
						failures[t]++;
						continue;
					}
					size_t offset = 0;
					for(uint32_t m = 0; m < image.getMipmaps(); m++) {
						size_t size = image.getMipmapSize(m);
						// The size test comes first, so memcmp isn't reached when the level would
						// run past the expected bytes.
						if(offset + size > expected[index].size() || memcmp(image.getData(image.getSlice(m)), expected[index].data() + offset, size)) failures[t]++;
						offset += size;
					}
				}
			});
		}
		for(std::thread &thread : threads) thread.join();
		for(uint32_t t = 0; t < 8; t++) EXPECT_EQ(failures[t], 0) << "thread " << t;
	}

	void refuses_ycbcr() {
		Image image;
		LogLines log;
		EXPECT_FALSE(image.load(path("rose-ycbcr.tif").c_str()));
		// Two lines must exist before they are indexed; lines after them are allowed and not
		// compared.
		ASSERT_GE(log.lines.size(), 2u) << log.text();
		EXPECT_EQ(log.lines[0], "ImageStreamTIFF::create(): unsupported photometric YCbCr (6) 8x3 1\n");
		EXPECT_EQ(log.lines[1], "ImageStreamTIFF::load(): can't create image\n");
	}

	void reads_meta_info() {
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
		// A full load must collect the same meta info as the info() call above.
		Image loaded;
		ASSERT_TRUE(loaded.load(path("meta.tif").c_str()));
		EXPECT_EQ(loaded.getMetaInfo(), image.getMetaInfo());
	}

	/*
	 * Writing.
	 */
	Image make_image(Format format, uint32_t width, uint32_t height, uint32_t layers, bool mipmaps, uint32_t seed) {
		// create2D is checked with EXPECT because a fatal ASSERT can't be used in a function that
		// returns a value.
		Image image;
		EXPECT_TRUE(image.create2D(format, width, height, layers, (mipmaps) ? Image::FlagMipmaps : Image::FlagNone));
		ImageTest::fill(image, seed);
		return image;
	}

	// saved files of every writable kind pass tiffinfo and tiffdump without a
	// warning and read back identically in our loader and in Pillow
	TEST(ImageTIFFPeer, SavesForThePeers) {
		TempDirectory::Directory directory;
		// Hides the path() of the peers, whose directory need not exist while this test runs.
		auto path = [&](const std::string &name) { return directory.path(name.c_str()); };
		struct Case {
			Format format;
			Image::Flags flags;
			const char *pillow;		// the mode Pillow opens the file in, null when it cannot
			bool same = true;		// Pillow's bytes are ours (not narrowed to 8 bits)
		};
		const Case cases[] = {
			{ FormatRu8n, Image::FlagNone, "L" },
			{ FormatRGu8n, Image::FlagNone, "LA" },
			{ FormatRGBu8n, Image::FlagNone, "RGB" },
			{ FormatRGBAu8n, Image::FlagNone, "RGBA" },
			{ FormatRGBAu8n, Image::FlagFast, "RGBA" },
			{ FormatRu16n, Image::FlagNone, "I;16" },
			{ FormatRGBu16n, Image::FlagNone, "RGB", false },
			{ FormatRGBAu16n, Image::FlagFast, "RGBA", false },
			{ FormatRi8n, Image::FlagNone, nullptr },
			{ FormatRGi16n, Image::FlagNone, nullptr },
			{ FormatRf16, Image::FlagNone, nullptr },
			{ FormatRf32, Image::FlagNone, "F" },
			{ FormatRGBf32, Image::FlagFast, nullptr },
			{ FormatRGBAu32, Image::FlagNone, nullptr },
		};
		std::vector<Image> images;
		std::string files;
		for(const Case &c : cases) {
			// Taken before the push_back, so the number in the file name is the position in both
			// images and cases. The comparison loop at the end relies on that.
			uint32_t index = (uint32_t)images.size();
			images.push_back(make_image(c.format, 13, 7, 1, true, 5 + index));
			// The reference is good for this pass of the loop only, as the next push_back may move
			// the images.
			const Image &image = images.back();
			std::string file = path("saved" + std::to_string(index) + ".tif");
			ASSERT_TRUE(image.save(file.c_str(), c.flags)) << getFormatName(c.format);
			files += " " + file;

			Image loaded;
			ASSERT_TRUE(loaded.load(file.c_str())) << getFormatName(c.format);
			EXPECT_TRUE(ImageTest::sameImages(image, loaded)) << getFormatName(c.format);
		}

		// no warning of tiffinfo or tiffdump on any file
		int status = 0;
		// The tools' normal output is dropped and their error output kept, so any warning makes
		// the output non-empty. A tool that fails prints "failed" with the file name, but the echo
		// itself succeeds, so it is the output and not the status that shows it.
		std::string output = NorvaneTest::commandOutput("for file in" + files + "; do tiffinfo -D $file >/dev/null && tiffdump $file >/dev/null || echo failed $file; done 2>&1", &status);
		EXPECT_EQ(status, 0);
		EXPECT_EQ(output, "");

		// Pillow reads level 0 in its own mode: the mode of every file it opens, and its bytes
		output = NorvaneTest::commandOutput("/usr/bin/python3 -c \"import sys; from PIL import Image\n"
			"for name in sys.argv[1:]:\n"
			"  try: i = Image.open(name); i.load()\n"
			"  except Exception: print('-'); continue\n"
			"  print(i.mode); open(name + '.raw', 'wb').write(i.tobytes())\"" + files + " 2>&1");
		// One line per file in the order of cases, with "-" where Pillow is expected to raise an
		// exception.
		std::string expected;
		for(const Case &c : cases) expected += std::string((c.pillow) ? c.pillow : "-") + "\n";
		EXPECT_EQ(output, expected);
		for(uint32_t i = 0; i < images.size(); i++) {
			if(cases[i].pillow == nullptr || !cases[i].same) continue;
			std::string bytes = read_bytes(path("saved" + std::to_string(i) + ".tif.raw"));
			// The sizes must agree before memcmp may read them. Pillow wrote level 0 alone, so the
			// size is that of level 0 and not of the whole chain.
			ASSERT_EQ(bytes.size(), images[i].getMipmapSize(0)) << getFormatName(cases[i].format);
			EXPECT_EQ(memcmp(bytes.data(), images[i].getData(), bytes.size()), 0) << getFormatName(cases[i].format);
		}
	}

	// a peer's file loaded and saved again holds the same image for tiffcmp
	void saved_equals_the_source() {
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
			// one strip of the whole height, as we write it
			std::string command = "tiffcp -r " + std::to_string(image.getHeight()) + " " + path(std::string(name) + ".tif") + " " + source;
			// The steps are joined with && so that one failing leaves a non-zero status. tiffset
			// -u removes the tags from the copy, and -s gives it the resolution 72 by 72 per inch,
			// so that tiffcmp finds no difference in tags.
			for(const char *tag : { "266", "270", "274", "297", "305" }) command += std::string(" && tiffset -u ") + tag + " " + source;
			for(const char *tag : { "282 72", "283 72", "296 2" }) command += std::string(" && tiffset -s ") + tag + " " + source;
			NorvaneTest::commandOutput(command, &status);
			ASSERT_EQ(status, 0) << name;
			// tiffcmp reports differences as text, so both a zero status and empty output are
			// required.
			std::string output = NorvaneTest::commandOutput("tiffcmp " + source + " " + saved + " 2>&1", &status);
			EXPECT_EQ(status, 0) << name << ": " << output;
			EXPECT_EQ(output, "") << name;
		}
	}

	// ImageMagick takes the last sample of our RGBA files as unassociated alpha
	// and keeps the colour of semi-transparent pixels
	TEST(ImageTIFFPeer, AlphaForImageMagick) {
		TempDirectory::Directory directory;
		auto path = [&](const std::string &name) { return directory.path(name.c_str()); };
		Image image = make_image(FormatRGBAu8n, 5, 3, 1, false, 9);
		// Steps over two 4-byte pixels at a time from the first alpha byte: 3, 11, 19 and so on.
		// Every second pixel becomes opaque and the others keep the alpha of the fill.
		for(size_t i = 3; i < image.getDataSize(); i += 8) image.getData()[i] = 255;
		std::string file = path("alpha.tif");
		ASSERT_TRUE(image.save(file.c_str()));
		std::string output = NorvaneTest::commandOutput("/usr/bin/convert " + file + " -format '%[channels]' info:- 2>&1");
		EXPECT_EQ(output.substr(0, 4), "srgb") << output;
		// "srgb" holds no letter a, so finding one means that an alpha channel is listed.
		EXPECT_NE(output.find("a"), std::string::npos) << output;
		// The output is the pixels themselves, so error text must not be mixed into it as in the
		// call above.
		output = NorvaneTest::commandOutput("/usr/bin/convert " + file + " -depth 8 rgba:- 2>/dev/null");
		ASSERT_EQ(output.size(), image.getDataSize());
		for(size_t i = 0; i < output.size(); i++) {
			if((uint8_t)output[i] != image.getData()[i]) {
				ADD_FAILURE() << "byte " << i << ": " << (uint32_t)(uint8_t)output[i] << " instead of " << (uint32_t)image.getData()[i];
				// One differing byte is enough to report; without the break a shifted image would
				// give a failure for nearly all its bytes.
				break;
			}
		}
	}

	// one run of the fixture script for every check of the peers' files
	TEST(ImageTIFFPeer, PeerFiles) {
		Peers::make();
		// Ends the test before any check reads files that the script didn't finish.
		ASSERT_TRUE(Peers::made);
		struct Check {
			const char *name;
			void (*run)();
		};
		const Check checks[] = {
			{ "loads as the peers read", loads_as_the_peers_read },
			{ "loads on eight threads", loads_on_eight_threads },
			{ "refuses YCbCr", refuses_ycbcr },
			{ "reads meta info", reads_meta_info },
			{ "saved equals the source", saved_equals_the_source },
		};
		for(const Check &check : checks) {
			// Puts the name of the check into the failures below it. A fatal assertion returns
			// from that check's function only, so the checks after it still run.
			SCOPED_TRACE(check.name);
			check.run();
		}
		Peers::clear();
	}

} // namespace
