// three's KTXLoader (under node, from tests/tools/ktx) as the reader of our
// KTX saves: block images with mipmap chains parse to our extents, internal
// formats and level bytes, and uncompressed images, which it walks level by
// level without decoding, show rows padded to 4 bytes inside each level's
// imageSize as KTX 1.1 lays them out; saves of every format name its base
// format.
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <NorvaneTest.h>
#include <TempDirectory.h>

#include <format/stream/PelkImageKTX.h>
#include <foundation/PelkImage.h>

#include "TestImagePeer.h"

using namespace Pelk;

namespace {

	// These tests save images as KTX, let three's KTXLoader read the files under node, and compare
	// its report with the image still held in memory. A test fills and saves its images first,
	// then hands every path to parse() at once, which runs the script and turns its text output
	// into one Parsed per path, in the order of the paths. The loader tests skip or fail early
	// when node or three is missing. The last test needs neither, since it reads the base format
	// straight from the saved header.
	struct Level {
		uint32_t width = 0, height = 0;
		std::vector<uint8_t> bytes;
	};

	// The header line is kept whole in line, and an empty one is the sign that the loader gave no
	// result for that path. The numbers are then still zero, so tests check line before anything
	// else.
	struct Parsed {
		std::string line;
		uint32_t width = 0, height = 0, format = 0, mipmaps = 0, cube = 0;
		std::vector<Level> levels;
		std::vector<std::string> warnings;
	};

	// Takes two digits at a time, so "0aff" gives 10 and 255. Writing the bound as i + 1 keeps an
	// empty string from underflowing, and an odd last digit is dropped. std::stoul throws on a
	// pair that does not start with a hex digit.
	std::vector<uint8_t> unhex(const std::string &text) {
		std::vector<uint8_t> ret;
		for(size_t i = 0; i + 1 < text.size(); i += 2) ret.push_back((uint8_t)std::stoul(text.substr(i, 2), nullptr, 16));
		return ret;
	}

	// the loader's view of each file, in one run of node; a file it failed on has
	// an empty line
	std::vector<Parsed> parse(const std::vector<std::string> &paths, std::string &output) {
		// Sized up front and never grown, because current points into it while the lines are read.
		std::vector<Parsed> ret(paths.size());
		std::string command = "node " + NorvaneTest::sourcePath("tests/tools/ktx/parse.mjs");
		// The quotes keep the shell from splitting a path, but the output is split at whitespace,
		// so a path with a space would not be matched below.
		for(const std::string &path : paths) command += " '" + path + "'";
		ImagePeer::run(command, &output);
		std::istringstream lines(output);
		std::string line;
		Parsed *current = nullptr;
		while(std::getline(lines, line)) {
			std::istringstream words(line);
			std::string first;
			words >> first;
			if(first == "level" && current) {
				Level level;
				size_t size = 0;
				std::string hex;
				words >> level.width >> level.height >> size >> hex;
				level.bytes = unhex(hex);
				// A size that disagrees with the decoded bytes is recorded as a failure without
				// stopping, so the remaining files are still parsed.
				if(level.bytes.size() != size) ADD_FAILURE() << line;
				current->levels.push_back(level);
			} else if(first == "warning" && current) {
				// Skips "warning " (7 letters and a space) and keeps the rest of the line with its
				// inner spaces, which reading word by word would lose.
				current->warnings.push_back(line.substr(8));
			} else {
				// Any other line ends the current file. If its first word is none of our paths,
				// current stays null and the level or warning lines after it are ignored instead
				// of landing on the previous file.
				current = nullptr;
				for(size_t i = 0; i < paths.size(); i++) {
					if(first == paths[i]) current = &ret[i];
				}
				if(current == nullptr) continue;
				std::string width;
				words >> width;
				// The path was found but the loader failed on it: line is left empty, and "error"
				// never reaches std::stoul, which would throw.
				if(width == "error") continue;
				current->line = line;
				current->width = (uint32_t)std::stoul(width);
				size_t warnings = 0;
				words >> current->height >> current->format >> current->mipmaps >> current->cube >> warnings;
			}
		}
		return ret;
	}

	bool has_loader() {
		struct stat st;
		return (stat(NorvaneTest::sourcePath("tests/tools/ktx/node_modules/three/examples/jsm/loaders/KTXLoader.js").c_str(), &st) == 0);
	}

// A macro and not a function, because FAIL and GTEST_SKIP return from the function they stand in,
// and that has to be the test itself. With CI set a missing loader is a failure, so the peer check
// can't drop out there unnoticed.
#define REQUIRE_KTX_LOADER() \
	do { \
		REQUIRE_IMAGE_PEERS("node"); \
		if(!has_loader()) { \
			if(getenv("CI")) { FAIL() << "three is not installed in tests/tools/ktx: run scripts/setup.sh"; } \
			GTEST_SKIP() << "three is not installed in tests/tools/ktx"; \
		} \
	} while(0)

	// Copies one level as it lies in the image, without the row padding KTX adds, so pixel formats
	// have to be padded before they are compared with the file.
	std::vector<uint8_t> level_bytes(const Image &image, uint32_t mipmap) {
		const uint8_t *data = image.getData(Slice(Mipmap(mipmap)));
		return std::vector<uint8_t>(data, data + image.getMipmapSize(mipmap));
	}

	// Asks for the pattern as one long row over the whole data size, so block formats can be
	// filled without knowing their layout, and the levels of a chain along with the first.
	void fill(Image &image, uint32_t seed) {
		std::vector<uint8_t> bytes = ImagePeer::pattern((uint32_t)image.getDataSize(), 1, 1, seed);
		memcpy(image.getData(), bytes.data(), bytes.size());
	}

} // namespace

TEST(ImageKTXPeer, BlockSavesParseInThree) {
	REQUIRE_KTX_LOADER();
	TempDirectory::Directory directory;
	struct Case {
		const char *name;
		Format format;
		uint32_t width, height;
		Image::Flags flags;
		uint32_t internal;
	};
	// 13x7 and 17x9 are not multiples of their block sizes, so partial blocks have to be stored
	// whole: 13x7 in 4x4 blocks takes 4 x 2 blocks of 16 bytes, 128 bytes for the first level.
	const Case cases[] = {
		{ "bc1", FormatBC1RGBAu8n, 20, 12, Image::FlagMipmaps, 0x83F1 }, { "bc3-srgb", FormatBC3RGBAu8ns, 13, 7, Image::FlagMipmaps, 0x8C4F },
		{ "bc5", FormatBC5RGu8n, 8, 8, Image::FlagNone, 0x8DBD }, { "astc6x6", FormatASTC66RGBAu8n, 100, 60, Image::FlagMipmaps, 0x93B4 },
		{ "astc8x5-srgb", FormatASTC85RGBAu8ns, 17, 9, Image::FlagMipmaps, 0x93D5 },
	};
	// The images outlive the saving loop, since their bytes are what the parsed levels are
	// compared with.
	std::vector<Image> images(std::size(cases));
	std::vector<std::string> paths;
	for(size_t i = 0; i < std::size(cases); i++) {
		ASSERT_TRUE(images[i].create2D(cases[i].format, cases[i].width, cases[i].height, 1, cases[i].flags)) << cases[i].name;
		fill(images[i], 41);
		paths.push_back(directory.path((std::string(cases[i].name) + ".ktx").c_str()));
		ASSERT_TRUE(images[i].save(paths.back().c_str())) << cases[i].name;
	}
	std::string output;
	std::vector<Parsed> files = parse(paths, output);
	for(size_t c = 0; c < std::size(cases); c++) {
		const Case &test = cases[c];
		const Image &image = images[c];
		const Parsed &parsed = files[c];
		ASSERT_FALSE(parsed.line.empty()) << output;
		EXPECT_TRUE(parsed.warnings.empty()) << output;
		EXPECT_EQ(parsed.width, test.width) << test.name;
		EXPECT_EQ(parsed.height, test.height) << test.name;
		EXPECT_EQ(parsed.format, test.internal) << test.name;
		EXPECT_EQ(parsed.mipmaps, image.getMipmaps()) << test.name;
		EXPECT_EQ(parsed.cube, 0u) << test.name;
		// Has to stop the test on a mismatch, because the loop below indexes levels by the image's
		// own mipmap count.
		ASSERT_EQ(parsed.levels.size(), image.getMipmaps()) << test.name;
		for(uint32_t i = 0; i < image.getMipmaps(); i++) {
			EXPECT_EQ(parsed.levels[i].width, image.getWidth(i)) << test.name << " " << i;
			EXPECT_EQ(parsed.levels[i].height, image.getHeight(i)) << test.name << " " << i;
			EXPECT_EQ(parsed.levels[i].bytes, level_bytes(image, i)) << test.name << " " << i;
		}
	}
}

// the loader does not decode pixel formats (it says so once) but walks their
// levels by imageSize: each level's bytes are its rows, each padded to 4 bytes
TEST(ImageKTXPeer, PixelSavesHavePaddedRows) {
	REQUIRE_KTX_LOADER();
	TempDirectory::Directory directory;
	struct Case {
		const char *name;
		Format format;
		uint32_t width, height;
		Image::Flags flags;
	};
	// Most rows here need padding: r8-3 goes from 3 to 4 bytes a row, so its 5 rows take 20 bytes
	// and not 15. The rows of rgba8 are multiples of 4 already and must gain nothing.
	const Case cases[] = {
		{ "r8-3", FormatRu8n, 3, 5, Image::FlagNone }, { "rgb8-3", FormatRGBu8n, 3, 2, Image::FlagNone }, { "r8-chain", FormatRu8n, 4, 1, Image::FlagMipmaps },
		{ "rg8-chain", FormatRGu8n, 5, 3, Image::FlagMipmaps }, { "rgba8", FormatRGBAu8n, 6, 3, Image::FlagMipmaps }, { "r16f-3", FormatRf16, 3, 3, Image::FlagNone },
	};
	std::vector<Image> images(std::size(cases));
	std::vector<std::string> paths;
	for(size_t i = 0; i < std::size(cases); i++) {
		ASSERT_TRUE(images[i].create2D(cases[i].format, cases[i].width, cases[i].height, 1, cases[i].flags)) << cases[i].name;
		fill(images[i], 43);
		paths.push_back(directory.path((std::string(cases[i].name) + ".ktx").c_str()));
		ASSERT_TRUE(images[i].save(paths.back().c_str())) << cases[i].name;
	}
	std::string output;
	std::vector<Parsed> files = parse(paths, output);
	for(size_t c = 0; c < std::size(cases); c++) {
		const Case &test = cases[c];
		const Image &image = images[c];
		const Parsed &parsed = files[c];
		ASSERT_FALSE(parsed.line.empty()) << output;
		EXPECT_EQ(parsed.warnings, std::vector<std::string>({ "only compressed formats currently supported" })) << output;
		EXPECT_EQ(parsed.width, test.width) << test.name;
		EXPECT_EQ(parsed.height, test.height) << test.name;
		ASSERT_EQ(parsed.levels.size(), image.getMipmaps()) << test.name;
		for(uint32_t i = 0; i < image.getMipmaps(); i++) {
			std::vector<uint8_t> expected;
			std::vector<uint8_t> tight = level_bytes(image, i);
			size_t stride = image.getStride(i);
			for(size_t row = 0; row < tight.size(); row += stride) {
				expected.insert(expected.end(), tight.begin() + row, tight.begin() + row + stride);
				// Rounds the total size up, which pads just the new row because all rows before it
				// ended on a multiple of 4. With rows of 10 bytes the size goes 10 to 12, then 22
				// to 24.
				expected.resize((expected.size() + 3) / 4 * 4, 0);
			}
			EXPECT_EQ(parsed.levels[i].bytes, expected) << test.name << " " << i;
		}
	}
}

// KTX 1.1 asks block formats for their base format too (astcenc refuses ASTC
// files without it); pixel formats repeat glFormat there
TEST(ImageKTXPeer, SavesNameTheBaseFormat) {
	struct Case {
		Format format;
		uint32_t base;
	};
	// The base follows the channels and not the compression: BC4 and plain R8 both expect 0x1903,
	// and the sRGB BC7 the same 0x1908 as plain RGBA.
	const Case cases[] = {
		{ FormatBC1RGBu8n, 0x1907 }, { FormatBC1RGBAu8n, 0x1908 }, { FormatBC4Ru8n, 0x1903 }, { FormatBC5RGu8n, 0x8227 },
		{ FormatBC7RGBAu8ns, 0x1908 }, { FormatASTC66RGBAu8n, 0x1908 }, { FormatRGBAu8n, 0x1908 }, { FormatRu8n, 0x1903 },
	};
	for(const Case &test : cases) {
		Image image;
		ASSERT_TRUE(image.create2D(test.format, 8, 8)) << getFormatName(test.format);
		std::vector<uint8_t> bytes = StreamsTest::save(image_stream_ktx, image);
		// 64 bytes is the whole KTX 1.1 header, 12 of identifier and 13 fields of 4, so the read
		// at 32 stays inside the file.
		ASSERT_GE(bytes.size(), 64u) << getFormatName(test.format);
		// after the identifier (12 bytes), endianness, type, type size, format and internal format
		EXPECT_EQ(StreamsTest::readu32(bytes, 32), test.base) << getFormatName(test.format);
	}
}
