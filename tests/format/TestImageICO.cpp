// ICO stream: the entry choice, PNG and bitmap entries handed to their
// streams, the mask rows of bitmap entries cut away, icons and cursors
// written with a PNG that Pillow reads, and the lines of refused input.
#include <string>
#include <vector>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>
#include <TempDirectory.h>

#include <format/stream/PelkImageBMP.h>
#include <format/stream/PelkImageICO.h>
#include <format/stream/PelkImagePNG.h>

#include "../foundation/ImageTest.h"
#include "TestImageStreamsBuilder.h"

using namespace Pelk;
using StreamsTest::Bytes;

namespace {

	// One directory entry and its payload. The size and bits go to the directory as given and need
	// not agree with the data, which lets a test describe an image differently from what it holds.
	struct Entry {
		uint32_t width, height, bits;
		std::vector<uint8_t> data;
	};

	// Writes the 6-byte header, 16 bytes for each entry and then the payloads in the same order.
	// With two entries the first payload starts at 6 + 2 * 16 = 38. Type 1 is an icon and 2 a
	// cursor.
	Bytes ico(const std::vector<Entry> &entries, uint32_t type = 1) {
		Bytes ret;
		ret.u16(0).u16(type).u16((uint32_t)entries.size());
		uint32_t offset = 6 + 16 * (uint32_t)entries.size();
		for(const Entry &entry : entries) {
			// Sizes are stored in one byte, so 256 would become 0. In a file's first entry the
			// payload size lands at byte 14 and its offset at byte 18, which the tests below rely
			// on when they patch bytes.
			ret.u8(entry.width & 0xFF).u8(entry.height & 0xFF).u8(0).u8(0).u16(1).u16(entry.bits).u32((uint32_t)entry.data.size()).u32(offset);
			offset += (uint32_t)entry.data.size();
		}
		for(const Entry &entry : entries) ret.bytes(entry.data);
		return ret;
	}

	// Different seeds give different pixels, so a test can tell which entry was loaded. The
	// optional image receives the pixels that were encoded.
	std::vector<uint8_t> png(uint32_t size, uint32_t seed, Image *image = nullptr) {
		Image source;
		source.create2D(FormatRGBAu8n, size, size);
		ImageTest::fill(source, seed);
		if(image) image->copy(source);
		return StreamsTest::save(image_stream_png, source);
	}

} // namespace

/*
 */
TEST(ImageICOTest, TheLargestDeepestLastEntryLoads) {
	Image expected;
	std::vector<uint8_t> last = png(32, 3, &expected);
	// The first entry loses by size and the second by depth. Both 32 x 32 payloads are valid but
	// come from different seeds, so only the pixels show which was taken.
	Bytes file = ico({ { 16, 16, 32, png(16, 1) }, { 32, 32, 8, png(32, 2) }, { 32, 32, 32, last } });
	Image image;
	ASSERT_TRUE(StreamsTest::load(image_stream_ico, file.data, image, true));
	EXPECT_EQ(image.getWidth(), 32u);
	EXPECT_EQ(image.getFormat(), FormatRGBAu8n);
	NorvaneTest::LogLines log;
	ASSERT_TRUE(StreamsTest::load(image_stream_ico, file.data, image)) << log.text();
	EXPECT_TRUE(ImageTest::sameImages(image, expected));
	// a shallower entry after a deeper one does not replace it
	Bytes shallow = ico({ { 32, 32, 32, last }, { 32, 32, 8, png(32, 2) } });
	ASSERT_TRUE(StreamsTest::load(image_stream_ico, shallow.data, image));
	EXPECT_TRUE(ImageTest::sameImages(image, expected));
}

TEST(ImageICOTest, BitmapEntriesDropTheirMaskRows) {
	// 32 x 64 rows: the colour rows come first in the file, so they are the image's lower half
	Image both;
	ASSERT_TRUE(both.create2D(FormatRGBAu8n, 32, 64));
	ImageTest::fill(both, 7);
	std::vector<uint8_t> bitmap = StreamsTest::save(image_stream_bmp, both);
	// Entries hold a bitmap without its 14-byte file header and start at the info header.
	bitmap.erase(bitmap.begin(), bitmap.begin() + 14);
	// The directory says 32 rows while the bitmap's own header says 64, the doubled height that
	// covers colour and mask. Type 2 takes the same path through a cursor file.
	Bytes file = ico({ { 32, 32, 32, bitmap } }, 2);
	Image image;
	NorvaneTest::LogLines log;
	ASSERT_TRUE(StreamsTest::load(image_stream_ico, file.data, image)) << log.text();
	EXPECT_EQ(image.getWidth(), 32u);
	EXPECT_EQ(image.getHeight(), 32u);
	EXPECT_TRUE(ImageTest::sameImages(image, both.getRegion(Region(0, 32, 32, 32))));
}

TEST(ImageICOTest, SavesIconsAndCursors) {
	TempDirectory::Directory directory;
	Image image;
	ASSERT_TRUE(image.create2D(FormatRGBAu8n, 48, 48));
	ImageTest::fill(image, 9);
	// The upper case suffix checks that the choice of a cursor does not depend on letter case.
	std::string icon = directory.path("icon.ico"), cursor = directory.path("pointer.CUR");
	ASSERT_TRUE(image.save(icon.c_str()));
	ASSERT_TRUE(image.save(cursor.c_str()));
	std::vector<uint8_t> icon_file = StreamsTest::readFile(icon), cursor_file = StreamsTest::readFile(cursor);
	// The first four bytes are a zero word and the type word, read together in little-endian
	// order, so an icon gives 0x00010000.
	EXPECT_EQ(StreamsTest::readu32(icon_file, 0), 0x00010000u);
	EXPECT_EQ(StreamsTest::readu32(cursor_file, 0), 0x00020000u);
	// With a single entry the payload must start right after the directory, at 6 + 16 = 22.
	EXPECT_EQ(StreamsTest::readu32(icon_file, 18), 22u);
	Image loaded;
	ASSERT_TRUE(loaded.load(icon.c_str()));
	EXPECT_TRUE(ImageTest::sameImages(loaded, image));
	EXPECT_EQ(StreamsTest::checkWithPeer("ico", { { "icon", &image } }, directory), "icon ok\n");

	Image big;
	// A directory entry cannot express a side above 256.
	ASSERT_TRUE(big.create2D(FormatRGBAu8n, 300, 300));
	EXPECT_EQ(StreamsTest::saveErrors(image_stream_ico, big), std::vector<std::string>({ "ImageStreamICO::save(): can't save 300x300 image\n" }));
}

TEST(ImageICOTest, BadInputGivesOneLine) {
	std::vector<uint8_t> entry = png(16, 1);
	Bytes inside = ico({ { 16, 16, 32, entry } });
	// Lowers the payload offset from 22 to 10, which points into the directory itself.
	inside.data[18] = 10;
	Bytes past = ico({ { 16, 16, 32, entry } });
	// Sets the third offset byte, adding 65536 and moving the payload far past the end of this
	// small file.
	past.data[20] = 1;
	Bytes huge = ico({ { 16, 16, 32, entry } });
	// Sets the top byte of the payload size, claiming over 2 GiB that the file does not have.
	huge.data[17] = 0x80;
	Bytes broken = ico({ { 16, 16, 32, entry } });
	// The payload starts at 22, and byte 20 of a PNG is the top byte of the height in its header
	// chunk. The directory stays valid, so the failure comes from the embedded stream.
	broken.data[22 + 20] ^= 0xFF;
	const std::string create = "ImageStreamICO::load(): can't create image\n";
	struct Case {
		const char *name;
		std::vector<uint8_t> file;
		std::vector<std::string> lines;
	};
	const Case cases[] = {
		{ "magic", Bytes().u32(0x00030000).u16(0).data, { "ImageStreamICO::create(): invalid magic 0x00030000\n", create } },
		{ "empty", Bytes().u32(0x00010000).u16(0).data, { "ImageStreamICO::create(): empty image\n", create } },
		{ "header", Bytes().u32(0x00010000).u16(2).zeros(20).data, { "ImageStreamICO::create(): can't read header\n", create } },
		{ "inside", inside.data, { "ImageStreamICO::load(): can't seek to data\n" } },
		{ "past", past.data, { "ImageStreamICO::load(): can't seek to data\n" } },
		{ "size", huge.data, { "ImageStreamICO::load(): can't read image data\n" } },
	};
	for(const Case &test : cases) EXPECT_EQ(StreamsTest::loadErrors(image_stream_ico, test.file), test.lines) << test.name;
	// the embedded stream's lines come first
	std::vector<std::string> lines = StreamsTest::loadErrors(image_stream_ico, broken.data);
	// At least one line from the PNG stream and then the closing one. The PNG wording is left open
	// here.
	ASSERT_GE(lines.size(), 2u);
	EXPECT_EQ(lines.back(), "ImageStreamICO::load(): can't load image\n");
}

TEST(ImageICOTest, IcotoolFilesLoad) {
	TempDirectory::Directory directory;
	Image small, large;
	ASSERT_TRUE(small.create2D(FormatRGBAu8n, 16, 16));
	ASSERT_TRUE(large.create2D(FormatRGBAu8n, 48, 48));
	ImageTest::fill(small, 1);
	ImageTest::fill(large, 2);
	// icotool clears the colour of transparent pixels
	for(Image *image : { &small, &large }) {
		// Sets the lowest alpha bit of every pixel, so none is fully transparent and the colours
		// survive for an exact comparison.
		for(size_t i = 3; i < image->getDataSize(); i += 4) image->getData()[i] |= 1;
	}
	std::string dir = directory.root + "/";
	ASSERT_TRUE(small.save((dir + "small.png").c_str()));
	ASSERT_TRUE(large.save((dir + "large.png").c_str()));
	// bitmap entries, and the large one stored as a PNG
	int status = 0;
	std::string output = NorvaneTest::commandOutput("(cd " + dir + " && icotool -c -o bitmaps.ico large.png small.png && icotool -c -o mixed.ico small.png -r large.png && icotool -c --cursor -o pointer.cur small.png) 2>&1", &status);
	ASSERT_EQ(status, 0) << output;
	// The large image is named first for one file and last for the other, and must be chosen in
	// both.
	for(const char *name : { "bitmaps.ico", "mixed.ico" }) {
		Image image;
		NorvaneTest::LogLines log(Log::Warning);
		ASSERT_TRUE(image.load((dir + name).c_str())) << name << ": " << log.text();
		EXPECT_TRUE(ImageTest::sameImages(image, large)) << name;
	}
	Image cursor;
	ASSERT_TRUE(cursor.load((dir + "pointer.cur").c_str()));
	EXPECT_TRUE(ImageTest::sameImages(cursor, small));
	// icotool takes our files apart again
	ASSERT_TRUE(large.save((dir + "ours.ico").c_str()));
	output = NorvaneTest::commandOutput("icotool -l " + dir + "ours.ico 2>&1", &status);
	EXPECT_EQ(status, 0) << output;
	// The listing must show the real size and depth, not just an exit status of zero.
	EXPECT_NE(output.find("--width=48 --height=48 --bit-depth=32"), std::string::npos) << output;
}
