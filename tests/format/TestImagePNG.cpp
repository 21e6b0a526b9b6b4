// PNG stream: files made by Pillow and ImageMagick load to the expected formats
// and pixels, every writable format saves files the peers read back equal and
// pngcheck accepts, and refused or broken input gives its lines.
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>
#include <TempDirectory.h>

#include <core/PelkBlob.h>
#include <format/stream/PelkImagePNG.h>

#include "../core/StreamTest.h"
#include "../foundation/ImageTest.h"

using namespace Pelk;
using NorvaneTest::LogLines;

namespace {

	// Checks the PNG stream in both directions against other programs, then its behaviour on bad
	// input, failing output and several threads. The peer tests and the Python script exchange
	// files through a temporary directory: files.txt lists name, format, width and height, and
	// each name has a .png and a .raw with the bare pixel bytes. For loading, the script makes the
	// files and the stream reads them; for saving, the stream writes them and the script prints a
	// verdict for each. The remaining tests stay in memory, break or extend a file the stream
	// saved itself, and compare the exact log lines.
	struct Fixture {
		std::string name;
		std::string format;
		uint32_t width = 0, height = 0;
	};

	std::string script() { return NorvaneTest::sourcePath("tests/format/TestImagePNG.py"); }

	// Reads records until one is incomplete or does not parse. A missing file gives an empty list
	// and no error, so the caller has to check the count.
	std::vector<Fixture> read_files(const TempDirectory::Directory &directory) {
		std::vector<Fixture> ret;
		std::ifstream file(directory.path("files.txt"));
		Fixture fixture;
		while(file >> fixture.name >> fixture.format >> fixture.width >> fixture.height) ret.push_back(fixture);
		return ret;
	}

	// Writes the layout read_files() takes, one record a line such as "Ru8 Ru8n 13 7". Names must
	// hold no spaces, as they are the separators.
	void write_files(const TempDirectory::Directory &directory, const std::vector<Fixture> &fixtures) {
		std::string text;
		for(const Fixture &fixture : fixtures) text += fixture.name + " " + fixture.format + " " + std::to_string(fixture.width) + " " + std::to_string(fixture.height) + "\n";
		EXPECT_TRUE(NorvaneTest::writeFile(directory.path("files.txt"), text));
	}

} // namespace

/*
 */
TEST(ImagePNGTest, LoadsPeerFilesAsTheirArrays) {
	TempDirectory::Directory directory;
	int status = 0;
	NorvaneTest::commandOutput("/usr/bin/python3 " + script() + " make " + directory.root, &status);
	ASSERT_EQ(status, 0);
	std::vector<Fixture> fixtures = read_files(directory);
	// Without the count, a script that made fewer files or no list at all would pass with the loop
	// below checking little or nothing.
	ASSERT_EQ(fixtures.size(), 14u);
	for(const Fixture &fixture : fixtures) {
		std::string path = directory.path((fixture.name + ".png").c_str());
		Image info;
		ASSERT_TRUE(info.info(path.c_str())) << fixture.name;
		// info() has to give the format from the file without allocating pixels.
		EXPECT_FALSE(info.isAllocated()) << fixture.name;
		EXPECT_EQ(info.getFormatName(), fixture.format) << fixture.name;

		Image image;
		// Collects the lines logged from here on, so it stands right before the load it watches.
		LogLines log(Log::Warning);
		ASSERT_TRUE(image.load(path.c_str())) << fixture.name;
		EXPECT_TRUE(log.lines.empty()) << fixture.name << ": " << log.text();
		EXPECT_TRUE(image.is2DType());
		EXPECT_EQ(image.getFormatName(), fixture.format) << fixture.name;
		EXPECT_EQ(image.getWidth(), fixture.width) << fixture.name;
		EXPECT_EQ(image.getHeight(), fixture.height) << fixture.name;
		EXPECT_EQ(image.getMipmaps(), 1u);
		// Comparing inside EXPECT_TRUE makes a failure print the name and not two whole pixel
		// arrays.
		EXPECT_TRUE(ImageTest::bytes(image) == StreamTest::read_file(directory.path((fixture.name + ".raw").c_str()))) << fixture.name;
	}
}

TEST(ImagePNGTest, SavesEveryWritableFormat) {
	const Format formats[] = {
		FormatRu8, FormatRu8n, FormatRGu8, FormatRGu8n, FormatRGBu8, FormatRGBu8n, FormatRGBAu8, FormatRGBAu8n,
		FormatRu16, FormatRu16n, FormatRGu16, FormatRGu16n, FormatRGBu16, FormatRGBu16n, FormatRGBAu16, FormatRGBAu16n,
	};
	TempDirectory::Directory directory;
	std::vector<Fixture> fixtures;
	for(Format format : formats) {
		Image image;
		ASSERT_TRUE(image.create2D(format, 13, 7));
		// The format doubles as the seed, so the pictures differ from one format to the next and a
		// mixed-up file shows.
		ImageTest::fill(image, format);
		std::string name = getFormatName(format);
		std::string path = directory.path((name + ".png").c_str());
		// a mipmap chain: only level 0 is written
		Image chain;
		ASSERT_TRUE(chain.create2D(format, 13, 7, Image::FlagMipmaps));
		ImageTest::fill(chain, 1);
		// Puts the picture over the chain's own fill. The load below must return exactly these
		// pixels, so nothing else of the chain may reach the file.
		ASSERT_TRUE(chain.copy(image, Slice(), Slice()));
		ASSERT_TRUE(chain.save(path.c_str())) << name;
		Image loaded;
		ASSERT_TRUE(loaded.load(path.c_str())) << name;
		// the normalized variant of the format, the same bytes
		std::string expected = name.back() == 'n' ? name : name + "n";
		// PNG stores channels and bit depth but no mark for plain integers, so Ru8 comes back as
		// Ru8n, while Ru8n keeps its name.
		EXPECT_EQ(loaded.getFormatName(), expected);
		EXPECT_TRUE(ImageTest::bytes(loaded) == ImageTest::bytes(image)) << name;
		// The script compares against the source image and not against what our loader returned,
		// so an error made alike in saving and loading can't cancel out. The size is passed
		// because pixel bytes may be zero.
		EXPECT_TRUE(NorvaneTest::writeFile(directory.path((name + ".raw").c_str()), std::string((const char*)image.getData(), image.getDataSize())));
		fixtures.push_back({ name, expected, 13, 7 });

		int status = 0;
		// The redirection brings pngcheck's complaints into output, where the failure message
		// shows them.
		std::string output = NorvaneTest::commandOutput("pngcheck -v " + path + " 2>&1", &status);
		EXPECT_EQ(status, 0) << name << ":\n" << output;
		EXPECT_NE(output.find("No errors detected"), std::string::npos) << name << ":\n" << output;
	}
	// The list has to be there before the script's check run, which covers all 16 files at once.
	write_files(directory, fixtures);
	std::string output = NorvaneTest::commandOutput("/usr/bin/python3 " + script() + " check " + directory.root);
	std::string expected;
	for(const Fixture &fixture : fixtures) expected += fixture.name + " ok\n";
	// One "ok" line per file in list order, so a missing, extra or failed file all break the
	// comparison.
	EXPECT_EQ(output, expected);
}

TEST(ImagePNGTest, RefusesImagesItCannotWrite) {
	struct Case {
		Image::Type type;
		Format format;
		uint32_t layers;
		const char *error;
	};
	// The first three are refused for their format (sRGB, float, signed), the next two for their
	// type, the last for its second layer although type and format would do.
	const Case cases[] = {
		{ Image::Type2D, FormatRGBAu8ns, 1, "ImageStreamPNG::save(): can't save RGBAu8ns image\n" },
		{ Image::Type2D, FormatRf32, 1, "ImageStreamPNG::save(): can't save Rf32 image\n" },
		{ Image::Type2D, FormatRGBAi8n, 1, "ImageStreamPNG::save(): can't save RGBAi8n image\n" },
		{ Image::TypeCube, FormatRGBAu8n, 1, "ImageStreamPNG::save(): can't save Cube image\n" },
		{ Image::Type3D, FormatRGBAu8n, 1, "ImageStreamPNG::save(): can't save 3D image\n" },
		{ Image::Type2D, FormatRGBAu8n, 2, "ImageStreamPNG::save(): can't save 2D array image\n" },
	};
	for(const Case &test : cases) {
		Image image;
		ASSERT_TRUE(image.create(test.type, test.format, Size(4, 4, 4), test.layers));
		Blob blob;
		LogLines log;
		EXPECT_FALSE(image_stream_png.save(blob, image, Image::FlagNone, 0)) << test.error;
		EXPECT_EQ(log.lines, std::vector<std::string>({ test.error }));
		// The refusal has to come before the first write, leaving the caller's stream untouched.
		EXPECT_EQ(blob.getSize(), 0u) << test.error;
	}
}

TEST(ImagePNGTest, RefusesBrokenFiles) {
	Image image;
	ASSERT_TRUE(image.create2D(FormatRGBAu8n, 40, 30));
	ImageTest::fill(image, 3);
	Blob blob;
	ASSERT_TRUE(image_stream_png.save(blob, image, Image::FlagNone, 0));
	// Each broken file but the empty one is derived from this good one, so a single fault explains
	// each result.
	StreamTest::Bytes bytes(blob.getData(), blob.getData() + blob.getSize());
	StreamTest::Bytes truncated(bytes.begin(), bytes.begin() + bytes.size() / 2);
	StreamTest::Bytes bad_crc = bytes;
	// The signature takes 8 bytes, then come the chunk's length (4), type (4) and data (13), so
	// its CRC starts at 8 + 21 = 29 and the chunk ends at 33.
	bad_crc[29] ^= 1;	// inside the header chunk's CRC
	StreamTest::Bytes signature = bytes;
	signature[1] = 'Q';
	// chunks libpng would allocate whole by their length, each claiming 1.7 GB in a short file
	auto huge = [&](const char *type) {
		// Keeps the signature and the intact header chunk, so reading gets as far as the chunk
		// added here.
		StreamTest::Bytes ret(bytes.begin(), bytes.begin() + 33);
		// Big-endian 0x66000000 is 1711276032, still under PNG's limit of 2^31 - 1, so the length
		// is valid in itself and only its size can be objected to.
		const uint8_t length[] = { 0x66, 0, 0, 0 };
		ret.insert(ret.end(), length, length + 4);
		ret.insert(ret.end(), type, type + 4);
		ret.insert(ret.end(), 1700, 'x');
		return ret;
	};
	// The oversized chunk is only a warning. Reading goes on past it and runs out of data, which
	// gives the error, and the stream's own line closes the list.
	auto too_large = [](const char *type, const char *op) {
		return std::vector<std::string>({ std::string("ImageStreamPNG::warning(): ") + type + ": chunk data is too large\n", "ImageStreamPNG::error(): read error\n",
			std::string("ImageStreamPNG::") + op + "(): can't " + op + " image\n" });
	};

	struct Case {
		const char *name;
		StreamTest::Bytes bytes;
		// An empty list means the call has to succeed without a word. The truncated file is such a
		// case for info, which gets by with the front of the file, while load needs the lost
		// pixels.
		std::vector<std::string> load, info;
	};
	const Case cases[] = {
		{ "empty", {}, { "ImageStreamPNG::load(): can't read signature\n" }, { "ImageStreamPNG::info(): can't read signature\n" } },
		{ "signature", signature, { "ImageStreamPNG::load(): invalid signature 0x89514e47\n" }, { "ImageStreamPNG::info(): invalid signature\n" } },
		{ "truncated", truncated, { "ImageStreamPNG::error(): read error\n", "ImageStreamPNG::load(): can't load image\n" }, {} },
		{ "header crc", bad_crc, { "ImageStreamPNG::error(): IHDR: CRC error\n", "ImageStreamPNG::load(): can't load image\n" },
			{ "ImageStreamPNG::error(): IHDR: CRC error\n", "ImageStreamPNG::info(): can't info image\n" } },
		{ "huge tEXt", huge("tEXt"), too_large("tEXt", "load"), too_large("tEXt", "info") },
		{ "huge zTXt", huge("zTXt"), too_large("zTXt", "load"), too_large("zTXt", "info") },
		{ "huge iTXt", huge("iTXt"), too_large("iTXt", "load"), too_large("iTXt", "info") },
		{ "huge sPLT", huge("sPLT"), too_large("sPLT", "load"), too_large("sPLT", "info") },
		{ "huge pCAL", huge("pCAL"), too_large("pCAL", "load"), too_large("pCAL", "info") },
		{ "huge sCAL", huge("sCAL"), too_large("sCAL", "load"), too_large("sCAL", "info") },
	};
	for(const Case &test : cases) {
		for(bool info : { false, true }) {
			Image loaded;
			// Starts from a valid image, so that a failed call can be seen to have dropped it.
			loaded.create2D(FormatRu8n, 2, 2);
			// A new stream for each run, since reading moves the position.
			Blob stream(test.bytes.data(), test.bytes.size());
			LogLines log(Log::Warning);
			bool ret = (info) ? image_stream_png.info(stream, loaded, Image::FlagNone, 0, nullptr) : image_stream_png.load(stream, loaded, Image::FlagNone, 0, nullptr);
			const std::vector<std::string> &expected = (info) ? test.info : test.load;
			EXPECT_EQ(ret, expected.empty()) << test.name;
			EXPECT_EQ(log.lines, expected) << test.name << ((info) ? " info" : " load");
			// Failures with a single line are the ones at the signature, and for them the state of
			// the image is left unchecked. Later failures have at least two lines and must leave
			// no image loaded.
			if(!ret && expected.size() > 1) {
				EXPECT_FALSE(loaded.isLoaded()) << test.name;
			}
		}
	}
}

TEST(ImagePNGTest, LogsWarningsAndLoads) {
	Image image;
	ASSERT_TRUE(image.create2D(FormatRGu8n, 9, 5));
	ImageTest::fill(image, 6);
	Blob blob;
	ASSERT_TRUE(image_stream_png.save(blob, image, Image::FlagNone, 0));
	// an ancillary chunk with a wrong CRC after the header chunk is dropped with a warning
	StreamTest::Bytes bytes(blob.getData(), blob.getData() + blob.getSize());
	// Length 3, type tEXt, the data "a", 0, "b", then four bytes of CRC: 15 in all. The lower-case
	// first letter marks the chunk as ancillary, which lets a reader go on without it.
	const uint8_t text[] = { 0, 0, 0, 3, 't', 'E', 'X', 't', 'a', 0, 'b', 1, 2, 3, 4 };
	bytes.insert(bytes.begin() + 33, text, text + sizeof(text));
	Blob stream(bytes.data(), bytes.size());
	Image loaded;
	LogLines log(Log::Warning);
	ASSERT_TRUE(image_stream_png.load(stream, loaded, Image::FlagNone, 0, nullptr));
	EXPECT_TRUE(ImageTest::sameImages(image, loaded));
	EXPECT_EQ(log.lines, std::vector<std::string>({ "ImageStreamPNG::warning(): tEXt: CRC error\n" }));
}

TEST(ImagePNGTest, ReportsFailedWrites) {
	Image image;
	ASSERT_TRUE(image.create2D(FormatRGBu16n, 32, 32));
	ImageTest::fill(image, 4);
	StreamTest::VectorStream stream;
	// Little room against 32 x 32 x 6 = 6144 bytes of pixels, so the save runs into a failing
	// write. The write error is logged first, then the line of save() itself.
	stream.room = 100;
	LogLines log;
	EXPECT_FALSE(image_stream_png.save(stream, image, Image::FlagNone, 0));
	EXPECT_EQ(log.lines, std::vector<std::string>({ "ImageStreamPNG::error(): write error\n", "ImageStreamPNG::save(): can't save image\n" }));
}

TEST(ImagePNGTest, LoadsOnThreadsAtOnce) {
	Image image;
	ASSERT_TRUE(image.create2D(FormatRGBAu16n, 64, 48));
	ImageTest::fill(image, 5);
	Blob blob;
	ASSERT_TRUE(image_stream_png.save(blob, image, Image::FlagNone, 0));
	StreamTest::Bytes bytes(blob.getData(), blob.getData() + blob.getSize());
	// Each thread adds to its own element, so no lock is needed. A vector of bool would pack the
	// elements into shared words and make these writes race.
	std::vector<int> results(8, 0);
	std::vector<std::thread> threads;
	for(uint32_t i = 0; i < results.size(); i++) {
		// i is captured by value because the loop changes it while the threads run; the rest is
		// shared and only read, apart from results.
		threads.emplace_back([&, i]() {
			for(uint32_t j = 0; j < 4; j++) {
				Blob stream(bytes.data(), bytes.size());
				Image loaded;
				// Adds 1 for each load that succeeds with equal pixels, so a thread without
				// failures ends at 4.
				results[i] += (image_stream_png.load(stream, loaded, Image::FlagNone, 0, nullptr) && ImageTest::sameImages(image, loaded));
			}
		});
	}
	// The joins come before results is read, so all the counts are final and visible here.
	for(std::thread &thread : threads) thread.join();
	EXPECT_EQ(results, std::vector<int>(8, 4));
}
