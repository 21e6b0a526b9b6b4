// Image file format registry: lookups by extension and magic, replacement and
// removal, format lists, and loading, reading the layout and saving through it.
#include <cstdio>
#include <string>

#include <NorvaneTest.h>

#include <core/PelkBlob.h>
#include <foundation/PelkImageStream.h>

#include <NorvaneTestLog.h>

using namespace Pelk;
using NorvaneTest::LogLines;

namespace {

	// A format that checks its stream starts with its magic and makes a 2x1 image.
	class TestStream : public ImageStream {
		public:
			// Constructing a TestStream is enough to register it and destroying it takes it out
			// again, so each test keeps its formats alive for as long as it looks them up.
			TestStream(Flags flags, const InitializerList<const char*> &names, const InitializerList<uint32_t> &magics) : ImageStream(flags, names, magics) {}

			bool info(Stream &stream, Image &image, Image::Flags, uint32_t, Async *) override {
				if(!read_magic(stream)) return false;
				// FlagNoAllocate gives the image its type, format and size but no texel storage:
				// isLoaded() turns true while isAllocated() stays false.
				return image.create2D(FormatRu8, 2, 1, Image::FlagNoAllocate);
			}
			bool load(Stream &stream, Image &image, Image::Flags, uint32_t offset, Async *) override {
				if(!read_magic(stream)) return false;
				// Counted after the magic check, so a stream refused by read_magic() leaves loads
				// unchanged.
				loads++;
				last_offset = offset;
				return image.create2D(FormatRu8, 2, 1);
			}
			bool save(Stream &stream, const Image &image, Image::Flags, uint32_t quality) override {
				last_quality = quality;
				return (stream.write(image.getData(), image.getDataSize()) == image.getDataSize());
			}

			// A zero magic accepts any stream and consumes nothing from it; otherwise four bytes
			// are read.
			bool read_magic(Stream &stream) {
				if(magic == 0) return true;
				bool status = true;
				// The left operand of && runs first, so status already holds the outcome of the
				// read when it is tested.
				return (stream.readu32(&status) == magic && status);
			}

			// Separate from the magics given to the constructor: those drive the registry lookup,
			// this one only the check in read_magic().
			uint32_t magic = 0;
			uint32_t loads = 0;
			uint32_t last_offset = 0;
			uint32_t last_quality = 0;
	};

	// The first four bytes of png_bytes as a little-endian word: 89 50 4E 47 reads as 0x474E5089.
	constexpr uint32_t PngMagic = 0x474E5089;
	const uint8_t png_bytes[8] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };

	// registered from this file's static initialisation, before any test runs
	TestStream static_format(ImageStream::FlagLoad, { "teststatic" }, {});

} // namespace

TEST(ImageStreamTest, StaticRegistration) {
	EXPECT_EQ(ImageStream::get(String("picture.teststatic"), 0), &static_format);
	EXPECT_TRUE(ImageStream::check(String("TESTSTATIC"), 0));
}

TEST(ImageStreamTest, LookupByName) {
	TestStream png(ImageStream::FlagLoadSave, { "testpng" }, { PngMagic });
	// Upper and mixed case, a directory prefix and a bare name without a dot must all reach the
	// same format.
	const char *names[] = { "picture.TESTPNG", "dir/picture.testpng", "testpng", "/a.b/c/x.TestPng" };
	LogLines log;
	for(const char *name : names) EXPECT_EQ(ImageStream::get(String(name), 0), &png) << name;
	EXPECT_TRUE(log.lines.empty());
	// the dot of a directory is no extension: the whole name is looked up
	EXPECT_EQ(ImageStream::get(String("archive.testpng/file"), 0), nullptr);
	EXPECT_EQ(ImageStream::get(String("picture.Unknown"), 0), nullptr);
	// a known name is not tried by its magic; an unknown one is
	EXPECT_EQ(ImageStream::get(String(), PngMagic), &png);
	// The name is tried first and its failure logged, then the magic finds the format, so even
	// this successful lookup leaves a line in the log.
	EXPECT_EQ(ImageStream::get(String("x.nothing"), PngMagic), &png);
	EXPECT_EQ(ImageStream::get(String(), 0x12345678), nullptr);
	// Four lines for five lookups: the one with an empty name and a known magic logs nothing.
	std::vector<std::string> expected = {
		"ImageStream::get(): can't find \"archive.testpng/file\" image format\n",
		"ImageStream::get(): can't find \"Unknown\" image format\n",
		"ImageStream::get(): can't find \"nothing\" image format\n",
		"ImageStream::get(): can't find 0x12345678 image format\n",
	};
	EXPECT_EQ(log.lines, expected);
}

TEST(ImageStreamTest, Check) {
	TestStream loader(ImageStream::FlagLoad, { "testload" }, { 0x11111111 });
	TestStream saver(ImageStream::FlagSave, { "testsave" }, { 0x22222222 });
	LogLines log;
	EXPECT_TRUE(ImageStream::check(String("a.TESTLOAD"), 0));
	// check() answers for loading only, so a format registered with just FlagSave is refused by
	// name here and by magic below.
	EXPECT_FALSE(ImageStream::check(String("a.testsave"), 0));
	// Unlike get(), check() does not fall back to the magic when a name is given but unknown.
	EXPECT_FALSE(ImageStream::check(String("a.testnone"), 0x11111111));
	EXPECT_TRUE(ImageStream::check(String(), 0x11111111));
	EXPECT_FALSE(ImageStream::check(String(), 0x22222222));
	EXPECT_FALSE(ImageStream::check(String(), 0));
	EXPECT_TRUE(log.lines.empty());
}

TEST(ImageStreamTest, ReplaceThenRemove) {
	// Allocated with new so that the replaced format can be destroyed before its replacement.
	TestStream *first = new TestStream(ImageStream::FlagLoad, { "testdup" }, { 0x33333333 });
	TestStream *second = new TestStream(ImageStream::FlagLoad, { "testdup" }, { 0x33333333 });
	EXPECT_EQ(ImageStream::get(String("testdup"), 0), second);
	// The name and the magic now belong to second, so destroying first must leave both entries in
	// place.
	delete first;
	EXPECT_EQ(ImageStream::get(String("testdup"), 0), second);
	EXPECT_EQ(ImageStream::get(String(), 0x33333333), second);
	delete second;
	LogLines log;
	EXPECT_EQ(ImageStream::get(String("testdup"), 0x33333333), nullptr);
	// One line for the failed name and one for the failed magic.
	EXPECT_EQ(log.lines.size(), 2u);
}

TEST(ImageStreamTest, FormatLists) {
	// Taken before the block so that the lists can be compared once its formats are gone; formats
	// registered elsewhere, such as static_format, may be in them.
	String load = ImageStream::getLoadFormats();
	String save = ImageStream::getSaveFormats();
	{
		// The names are given in reverse order to show that the list is sorted, not kept in
		// registration order.
		TestStream both(ImageStream::FlagLoadSave, { "testzb", "testza" }, {});
		TestStream heights(ImageStream::FlagLoad, { "testzc" }, {});
		std::string loads = ImageStream::getLoadFormats().get();
		std::string saves = ImageStream::getSaveFormats().get();
		EXPECT_NE(loads.find(".testza.testzb.testzc"), std::string::npos) << loads;
		EXPECT_NE(saves.find(".testza.testzb"), std::string::npos) << saves;
		EXPECT_EQ(saves.find(".testzc"), std::string::npos) << saves;
	}
	EXPECT_EQ(ImageStream::getLoadFormats(), load);
	EXPECT_EQ(ImageStream::getSaveFormats(), save);
}

TEST(ImageStreamTest, LoadByMagicRewinds) {
	TestStream png(ImageStream::FlagLoadSave, { "testpng" }, { PngMagic });
	// Makes load() read the magic itself. Without a rewind after the lookup it would get the next
	// four bytes, 0x0A1A0A0D, and fail.
	png.magic = PngMagic;
	Blob blob(png_bytes, sizeof(png_bytes));
	Image image;
	EXPECT_TRUE(image.load(blob, Image::FlagNone, 3));
	EXPECT_EQ(png.loads, 1u);
	EXPECT_EQ(png.last_offset, 3u);
	EXPECT_TRUE(image.isAllocated());
	Blob again(png_bytes, sizeof(png_bytes));
	EXPECT_TRUE(image.info(again));
	EXPECT_TRUE(image.isLoaded());
	EXPECT_FALSE(image.isAllocated());
}

TEST(ImageStreamTest, LoadFailures) {
	TestStream png(ImageStream::FlagLoadSave, { "testpng" }, { PngMagic });
	png.magic = PngMagic;
	// Starts out loaded, so the isLoaded() check below proves that a failed load clears the image.
	Image image(Image::Type2D, FormatRu8, Size(4, 4));
	LogLines log;
	// Three bytes, one short of the four a magic takes.
	Blob shorter(png_bytes, 3);
	EXPECT_FALSE(image.load(shorter));
	EXPECT_FALSE(image.isLoaded());
	Blob info_short(png_bytes, 2);
	EXPECT_FALSE(image.info(info_short));
	// a named stream goes by its extension even when the bytes are a known format
	Blob named(png_bytes, sizeof(png_bytes), "picture.testother");
	EXPECT_FALSE(image.load(named));
	const uint8_t unknown[4] = { 1, 2, 3, 4 };
	Blob nameless(unknown, sizeof(unknown));
	EXPECT_FALSE(image.load(nameless));
	Blob named_info(png_bytes, sizeof(png_bytes), "picture.testother");
	EXPECT_FALSE(image.info(named_info));
	EXPECT_FALSE(image.load("/nonexistent/dir/picture.testpng"));
	EXPECT_EQ(png.loads, 0u);
	std::vector<std::string> expected = {
		"Image::load(): can't read magic\n",
		"Image::info(): can't read magic\n",
		"ImageStream::get(): can't find \"testother\" image format\n",
		"Image::load(): can't load \"picture.testother\" stream\n",
		"ImageStream::get(): can't find 0x04030201 image format\n",
		"Image::load(): can't load \"\" 0x04030201 stream\n",
		"ImageStream::get(): can't find \"testother\" image format\n",
		"Image::info(): can't info \"picture.testother\" 0x00000000 stream\n",
	};
	// Must hold before the next line, whose end iterator would otherwise pass the end of the log.
	// Opening the missing file may add lines of its own, so only the first eight and the last are
	// compared.
	ASSERT_GE(log.lines.size(), expected.size());
	EXPECT_EQ(std::vector<std::string>(log.lines.begin(), log.lines.begin() + (long)expected.size()), expected);
	EXPECT_EQ(log.lines.back(), "Image::load(): can't open \"/nonexistent/dir/picture.testpng\" file\n");
}

TEST(ImageStreamTest, Save) {
	TestStream png(ImageStream::FlagLoadSave, { "testpng" }, { PngMagic });
	Image image;
	ASSERT_TRUE(image.create2D(FormatRu8, 2, 1));
	image.getData()[0] = 'o';
	image.getData()[1] = 'k';
	Blob out("out.TESTPNG");
	EXPECT_TRUE(image.save(out, Image::FlagNone, 80));
	EXPECT_EQ(png.last_quality, 80u);
	// A 2x1 image of one-byte texels.
	EXPECT_EQ(out.getSize(), 2u);
	LogLines log;
	Blob other("out.testother");
	EXPECT_FALSE(image.save(other));
	EXPECT_EQ(other.getSize(), 0u);
	std::vector<std::string> expected = {
		"ImageStream::get(): can't find \"testother\" image format\n",
		"Image::save(): can't save \"out.testother\" stream\n",
	};
	EXPECT_EQ(log.lines, expected);
	// through a file and back by its name
	std::string path = testing::TempDir() + "norvane_image_stream.testpng";
	// png.magic is still 0 here, so the file, which holds just the texels "ok", is accepted when
	// loaded back.
	ASSERT_TRUE(image.save(path.c_str()));
	Image loaded;
	EXPECT_TRUE(loaded.load(path.c_str()));
	EXPECT_EQ(png.loads, 1u);
	std::remove(path.c_str());
}
