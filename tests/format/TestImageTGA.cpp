// TGA stream: Pillow's raw, run-length and colour-mapped files load to their
// pixels, the run-length writer splits long runs, saves read back in Pillow,
// and broken colour maps and packets are handled.
#include <string>
#include <vector>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>
#include <TempDirectory.h>

#include <core/PelkBlob.h>
#include <format/stream/PelkImageTGA.h>

#include "../foundation/ImageTest.h"
#include "TestImageStreamsBuilder.h"

using namespace Pelk;
using StreamsTest::Bytes;

namespace {

	// The fields add up to the 18-byte header, so whatever is appended next is the colour map or
	// pixel data. The colour map flag follows map_length: a map of 0 entries leaves the flag at 0.
	Bytes tga(uint32_t type, uint32_t width, uint32_t height, uint32_t depth, uint32_t descriptor, uint32_t map_length = 0, uint32_t map_depth = 0, uint32_t map_offset = 0) {
		Bytes ret;
		ret.u8(0).u8(map_length ? 1 : 0).u8(type).u16(map_offset).u16(map_length).u8(map_depth).u16(0).u16(0).u16(width).u16(height).u8(depth).u8(descriptor);
		return ret;
	}

} // namespace

/*
 */
TEST(ImageTGATest, LoadsPeerFiles) {
	TempDirectory::Directory directory;
	std::vector<StreamsTest::PeerFile> files = StreamsTest::makePeerFiles("tga", directory);
	// makePeerFiles returns an empty list when its script fails, and without this count the loop
	// below would then pass with nothing checked.
	ASSERT_EQ(files.size(), 11u);
	for(const StreamsTest::PeerFile &file : files) {
		Image image;
		NorvaneTest::LogLines log(Log::Warning);
		ASSERT_TRUE(image.load(directory.path((file.name + ".tga").c_str()).c_str())) << file.name << ": " << log.text();
		EXPECT_EQ(image.getFormatName(), file.format) << file.name;
		EXPECT_EQ(image.getWidth(), file.width) << file.name;
		EXPECT_EQ(image.getHeight(), file.height) << file.name;
		EXPECT_EQ(StreamsTest::pixels(image), StreamsTest::readFile(directory.path((file.name + ".raw").c_str()))) << file.name;
	}
}

TEST(ImageTGATest, SavesReadBackInPillow) {
	TempDirectory::Directory directory;
	// All four images exist before pointers to them go into saved, so no later growth of the
	// vector can leave those pointers dangling.
	std::vector<Image> images(4);
	std::vector<std::pair<std::string, const Image*>> saved;
	const Format formats[] = { FormatRu8n, FormatRGu8, FormatRGBu8n, FormatRGBAu8n };
	for(uint32_t i = 0; i < 4; i++) {
		ASSERT_TRUE(images[i].create2D(formats[i], 150, 5));
		// runs and noise
		ImageTest::fill(images[i], i);
		// This must come after the fill. The first 140 of the 150 pixels in row 0 become equal,
		// one run longer than the 127 pixels a packet holds, and the remaining pixels keep their
		// filled values.
		memset(images[i].getData(), 7, images[i].getPixelSize() * 140);
		std::string name = getFormatName(formats[i]);
		ASSERT_TRUE(images[i].save(directory.path((name + ".tga").c_str()).c_str())) << name;
		Image loaded;
		ASSERT_TRUE(loaded.load(directory.path((name + ".tga").c_str()).c_str()));
		EXPECT_EQ(StreamsTest::pixels(loaded), StreamsTest::pixels(images[i])) << name;
		saved.push_back({ name, &images[i] });
	}
	// checkWithPeer picks L, LA, RGB or RGBA from the component count and prints one line per file
	// in the order of saved, so the expected text follows the order of formats.
	EXPECT_EQ(StreamsTest::checkWithPeer("tga", saved, directory), "Ru8n ok\nRGu8 ok\nRGBu8n ok\nRGBAu8n ok\n");
}

TEST(ImageTGATest, RunsAreSplitAt127Pixels) {
	Image image;
	ASSERT_TRUE(image.create2D(FormatRu8n, 200, 1));
	memset(image.getData(), 9, 200);
	std::vector<uint8_t> file = StreamsTest::save(image_stream_tga, image);
	// Skipping the 18 header bytes leaves the packets. A packet's low bits hold its length less
	// one and 0x80 marks a run: 200 equal pixels become 127 (126) and 73 (72).
	EXPECT_EQ(std::vector<uint8_t>(file.begin() + 18, file.end()), std::vector<uint8_t>({ 0x80 | 126, 9, 0x80 | 72, 9 }));

	// literal pixels between runs, at most 127 in a packet
	uint8_t row[140];
	for(uint32_t i = 0; i < 140; i++) row[i] = (uint8_t)i;
	Blob blob;
	ASSERT_TRUE(ImageStreamTGA::write_data(blob, row, 140, 1));
	std::vector<uint8_t> packed(blob.getData(), blob.getData() + blob.getSize());
	// 140 different pixels take two literal packets of 127 and 13, each with one header byte,
	// which gives 142 bytes.
	ASSERT_EQ(packed.size(), 140u + 2);
	EXPECT_EQ(packed[0], 126);
	// The second packet header follows the first header and its 127 pixels, at 1 + 127 = 128, and
	// stores 13 - 1.
	EXPECT_EQ(packed[128], 12);
	// Reading has to begin at the first packet header, not at the position after the last byte
	// written.
	blob.seek(0);
	uint8_t unpacked[140];
	ASSERT_TRUE(ImageStreamTGA::read_data(blob, unpacked, 140, 1));
	EXPECT_EQ(memcmp(unpacked, row, 140), 0);
}

TEST(ImageTGATest, OrientationBitsFlip) {
	// 2 x 2 gray: stored rows 1 2 / 3 4
	const std::pair<uint32_t, std::vector<uint8_t>> cases[] = {
		{ 0x00, { 3, 4, 1, 2 } }, { 0x20, { 1, 2, 3, 4 } }, { 0x10, { 4, 3, 2, 1 } }, { 0x30, { 2, 1, 4, 3 } },
	};
	for(const auto &test : cases) {
		// With descriptor 0 the first stored row is the bottom one, so 1 2 / 3 4 loads as 3 4 / 1
		// 2. Bit 0x20 keeps the stored row order, and bit 0x10 swaps the columns.
		Bytes file = tga(ImageStreamTGA::GrayscaleRaw, 2, 2, 8, test.first).bytes({ 1, 2, 3, 4 });
		Image image;
		ASSERT_TRUE(StreamsTest::load(image_stream_tga, file.data, image));
		EXPECT_EQ(StreamsTest::pixels(image), test.second) << test.first;
	}
}

TEST(ImageTGATest, ColorIndicesOutsideTheMapGiveBlack) {
	// two BGRA entries at offset 1: index 0 maps to entry 1, index 1 is past the map
	Bytes file = tga(ImageStreamTGA::ColorMappedRaw, 3, 1, 8, 0x20, 2, 32, 1).bytes({ 10, 20, 30, 40, 50, 60, 70, 80 }).bytes({ 0, 1, 200 });
	Image image;
	ASSERT_TRUE(StreamsTest::load(image_stream_tga, file.data, image));
	EXPECT_EQ(image.getFormat(), FormatRGBAu8n);
	// Index 0 gives the second stored entry, 50 60 70 80, with blue and red exchanged. The other
	// two pixels are zero in all four bytes, alpha included.
	EXPECT_EQ(StreamsTest::pixels(image), std::vector<uint8_t>({ 70, 60, 50, 80, 0, 0, 0, 0, 0, 0, 0, 0 }));
}

TEST(ImageTGATest, BadInputGivesOneLine) {
	struct Case {
		const char *name;
		std::vector<uint8_t> file;
		std::vector<std::string> lines;
	};
	// The overrun packet 0x84 asks for 5 pixels where 2 x 2 holds 4. In the short run, 0x83 gives
	// 4 of 16 pixels and 0x02 then needs 3 bytes where one is left. The raw case needs 100 * 100 *
	// 3 = 30000 bytes and has 1000.
	const Case cases[] = {
		{ "header", Bytes().zeros(10).data, { "ImageStreamTGA::create(): can't read header\n", "ImageStreamTGA::load(): can't create image\n" } },
		{ "type", tga(5, 1, 1, 8, 0).zeros(4).data, { "ImageStreamTGA::create(): unknown data type 5\n", "ImageStreamTGA::load(): can't create image\n" } },
		{ "depth", tga(2, 1, 1, 16, 0).zeros(4).data, { "ImageStreamTGA::create(): unsupported truecolor pixel depth 16\n", "ImageStreamTGA::load(): can't create image\n" } },
		{ "map depth", tga(1, 1, 1, 8, 0, 1, 15).zeros(4).data, { "ImageStreamTGA::create(): unsupported colormap depth 15\n", "ImageStreamTGA::load(): can't create image\n" } },
		{ "overrun", tga(11, 2, 2, 8, 0).bytes({ 0x84, 1 }).data, { "ImageStreamTGA::read_data(): invalid run-length data\n", "ImageStreamTGA::load(): can't read grayscale image\n" } },
		{ "short run", tga(11, 4, 4, 8, 0).bytes({ 0x83, 1, 0x02, 1 }).data, { "ImageStreamTGA::read_data(): can't read run-length data\n", "ImageStreamTGA::load(): can't read grayscale image\n" } },
		{ "raw", tga(2, 100, 100, 24, 0).zeros(1000).data, { "ImageStreamTGA::load(): can't read 30000 bytes of data\n" } },
		{ "indices", tga(9, 64, 64, 8, 0, 2, 24).zeros(6).u8(0x80).data, { "ImageStreamTGA::load(): can't read 70 bytes of data\n" } },
	};
	// A load that succeeds returns the single line "loaded", so it fails this comparison too.
	for(const Case &test : cases) EXPECT_EQ(StreamsTest::loadErrors(image_stream_tga, test.file), test.lines) << test.name;

	// The writer refuses by image type as well as by pixel format: the cube has a format that a 2D
	// image could be saved in, while the half-float image is 2D.
	Image cube;
	ASSERT_TRUE(cube.createCube(FormatRGBu8n, 2));
	EXPECT_EQ(StreamsTest::saveErrors(image_stream_tga, cube), std::vector<std::string>({ "ImageStreamTGA::save(): can't save Cube image\n" }));
	Image half;
	ASSERT_TRUE(half.create2D(FormatRGBf16, 2, 2));
	EXPECT_EQ(StreamsTest::saveErrors(image_stream_tga, half), std::vector<std::string>({ "ImageStreamTGA::save(): can't save RGBf16 image\n" }));
}
