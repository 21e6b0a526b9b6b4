// SGI and ASTC file streams: raw and run-length SGI rows bottom to top,
// saves that Pillow reads, ASTC headers and block data, refused input.
#include <string>
#include <vector>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>
#include <TempDirectory.h>

#include <format/stream/PelkImageSGI.h>

#include "../foundation/ImageTest.h"
#include "TestImageStreamsBuilder.h"

using namespace Pelk;
using StreamsTest::Bytes;

namespace {

	Bytes sgi(uint32_t storage, uint32_t bytes, uint32_t width, uint32_t height, uint32_t channels) {
		Bytes ret;
		// The fields take 12 bytes, and the third is the number of dimensions: 2 for a single
		// channel, 3 for several planes.
		ret.u16be(474).u8(storage).u8(bytes).u16be(channels == 1 ? 2 : 3).u16be(width).u16be(height).u16be(channels);
		// The header is padded to 512 bytes, so what a caller appends starts at offset 512.
		ret.zeros(512 - 12);
		return ret;
	}

} // namespace

/*
 */
TEST(ImageSGITest, RawPlanesRunBottomToTop) {
	// 1 x 2 RGB: red plane 1 2, green 3 4, blue 5 6 (file row 0 is the bottom)
	Bytes file = sgi(0, 1, 1, 2, 3).bytes({ 1, 2, 3, 4, 5, 6 });
	Image image;
	ASSERT_TRUE(StreamsTest::load(image_stream_sgi, file.data, image));
	EXPECT_EQ(image.getFormat(), FormatRGBu8n);
	// Memory starts with the top row, which is the second byte of each plane: 2, 4, 6, then 1, 3,
	// 5.
	EXPECT_EQ(StreamsTest::pixels(image), std::vector<uint8_t>({ 2, 4, 6, 1, 3, 5 }));
}

TEST(ImageSGITest, RunLengthRowsDecode) {
	// one row of 5: 0x83 a b c, 0x02 d, 0x00
	Bytes file = sgi(1, 1, 5, 1, 1);
	// A table of row offsets and one of row lengths precede the data. For one row that is 4 + 4
	// bytes, so the data starts at 520. The high bit marks literals, the reverse of PackBits: 0x83
	// copies 3 values, 0x02 repeats 40 twice, and 0 ends the row.
	file.u32be(512 + 8).u32be(7).bytes({ 0x83, 10, 20, 30, 0x02, 40, 0x00 });
	Image image;
	ASSERT_TRUE(StreamsTest::load(image_stream_sgi, file.data, image));
	EXPECT_EQ(StreamsTest::pixels(image), std::vector<uint8_t>({ 10, 20, 30, 40, 40 }));
	// 2 bytes per channel: counts and values are 16-bit
	Bytes wide = sgi(1, 2, 2, 1, 1);
	// The count is in the low byte of each 16-bit word: 0x81 copies one value and 0x01 repeats the
	// next one once, which fills the row of 2.
	wide.u32be(512 + 8).u32be(8).u16be(0x81).u16be(0x1234).u16be(0x01).u16be(0xABCD).u16be(0);
	ASSERT_TRUE(StreamsTest::load(image_stream_sgi, wide.data, image));
	EXPECT_EQ(image.getFormat(), FormatRu16n);
	EXPECT_EQ(StreamsTest::pixels(image), std::vector<uint8_t>({ 0x34, 0x12, 0xCD, 0xAB }));

	// The first case copies 6 values into a row of 5. The second announces 3 literals, but the
	// file ends after one.
	const std::pair<const char*, std::vector<uint8_t>> cases[] = {
		{ "ImageStreamSGI::load(): invalid run-length data\n", { 0x86, 1, 2, 3, 4, 5, 6, 0 } },
		{ "ImageStreamSGI::load(): can't read run-length data\n", { 0x83, 1 } },
	};
	for(const auto &test : cases) {
		Bytes bad = sgi(1, 1, 5, 1, 1);
		bad.u32be(512 + 8).u32be(8).bytes(test.second);
		EXPECT_EQ(StreamsTest::loadErrors(image_stream_sgi, bad.data), std::vector<std::string>({ test.first }));
	}
	// The tables are complete, but the offset lies far past the end of the file, so the load fails
	// before it decodes anything.
	Bytes past = sgi(1, 1, 5, 1, 1);
	past.u32be(100000).u32be(8);
	EXPECT_EQ(StreamsTest::loadErrors(image_stream_sgi, past.data), std::vector<std::string>({ "ImageStreamSGI::load(): can't seek to 0 0 scanline\n" }));
}

TEST(ImageSGITest, SavesThatPillowReads) {
	TempDirectory::Directory directory;
	const Format formats[] = { FormatRu8n, FormatRGBu8, FormatRGBAu8n, FormatRGBAu16n };
	// The vector has its full size from the start because saved points into it.
	std::vector<Image> images(4);
	std::vector<std::pair<std::string, const Image*>> saved;
	for(uint32_t i = 0; i < 4; i++) {
		ASSERT_TRUE(images[i].create2D(formats[i], 6, 4));
		ImageTest::fill(images[i], i + 9);
		std::string name = getFormatName(formats[i]);
		std::string path = directory.path((name + ".sgi").c_str());
		ASSERT_TRUE(images[i].save(path.c_str()));
		// recognised by its magic in a stream without a name
		std::vector<uint8_t> file = StreamsTest::readFile(path);
		Blob blob(file.data(), file.size());
		Image loaded;
		ASSERT_TRUE(loaded.load(blob)) << name;
		EXPECT_EQ(StreamsTest::pixels(loaded), StreamsTest::pixels(images[i])) << name;
		// The 16-bit image is checked only by the load above, so the expected text has three
		// names.
		if(!images[i].is16BitFormat()) saved.push_back({ name, &images[i] });
	}
	EXPECT_EQ(StreamsTest::checkWithPeer("sgi", saved, directory), "Ru8n ok\nRGBu8 ok\nRGBAu8n ok\n");
}

TEST(ImageSGITest, BadInputGivesOneLine) {
	Bytes storage = sgi(2, 1, 1, 1, 1);
	const std::string create = "ImageStreamSGI::load(): can't create image\n";
	struct Case {
		const char *name;
		std::vector<uint8_t> file;
		std::vector<std::string> lines;
	};
	// The first four are refused in create, which adds the line of load. The last two have a valid
	// header and fail on their data: 100 bytes of a 10000-byte plane, and 100 bytes of an offset
	// table that needs 4 for each of 300 rows.
	const Case cases[] = {
		{ "magic", Bytes().u16be(475).zeros(600).data, { "ImageStreamSGI::create(): invalid magic 0x01db\n", create } },
		{ "header", Bytes().u16be(474).zeros(20).data, { "ImageStreamSGI::create(): can't read header\n", create } },
		{ "channels", sgi(0, 1, 1, 1, 5).zeros(8).data, { "ImageStreamSGI::create(): unsupported format 1 5\n", create } },
		{ "storage", storage.zeros(8).data, { "ImageStreamSGI::create(): unsupported storage 2\n", create } },
		{ "raw", sgi(0, 1, 100, 100, 3).zeros(100).data, { "ImageStreamSGI::load(): can't read 0 channel\n" } },
		{ "tables", sgi(1, 1, 100, 100, 3).zeros(100).data, { "ImageStreamSGI::load(): can't read scanline offsets\n" } },
	};
	for(const Case &test : cases) EXPECT_EQ(StreamsTest::loadErrors(image_stream_sgi, test.file), test.lines) << test.name;

	// Half floats have no SGI form here, so the save must refuse them with a line that names the
	// format.
	Image half;
	ASSERT_TRUE(half.create2D(FormatRf16, 2, 2));
	EXPECT_EQ(StreamsTest::saveErrors(image_stream_sgi, half), std::vector<std::string>({ "ImageStreamSGI::save(): can't save Rf16 image\n" }));
}
