// ASTC file stream: headers of every block size, 2D and 3D block data,
// saves of every variant, and refused input.
#include <string>
#include <vector>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include <format/stream/PelkImageARM.h>

#include "../foundation/ImageTest.h"
#include "TestImageStreamsBuilder.h"

using namespace Pelk;
using StreamsTest::Bytes;

namespace {

	// Builds the 16-byte header alone: 4 bytes of magic, 3 of block size, then each extent as 24
	// bits with the low byte first, so a width of 300 becomes 0x2c 0x01 0x00. Callers append block
	// data themselves when a test needs it.
	Bytes astc(uint32_t bw, uint32_t bh, uint32_t bd, uint32_t width, uint32_t height, uint32_t depth) {
		Bytes ret;
		ret.u32(ImageStreamARM::Magic).u8(bw).u8(bh).u8(bd);
		for(uint32_t v : { width, height, depth }) ret.u8(v).u8(v >> 8).u8(v >> 16);
		return ret;
	}

} // namespace

/*
 */
TEST(ImageARMTest, BlockSizesGiveFormats) {
	struct Case {
		uint32_t bw, bh;
		Format format;
	};
	const Case cases[] = {
		{ 4, 4, FormatASTC44RGBAu8n }, { 5, 4, FormatASTC54RGBAu8n }, { 5, 5, FormatASTC55RGBAu8n }, { 6, 5, FormatASTC65RGBAu8n },
		{ 6, 6, FormatASTC66RGBAu8n }, { 8, 5, FormatASTC85RGBAu8n }, { 8, 6, FormatASTC86RGBAu8n }, { 8, 8, FormatASTC88RGBAu8n },
	};
	for(const Case &test : cases) {
		Image image;
		// No blocks follow the header here, so with the last argument true the load has to succeed
		// from these 16 bytes.
		ASSERT_TRUE(StreamsTest::load(image_stream_arm, astc(test.bw, test.bh, 1, 100, 60, 1).data, image, true)) << test.bw << "x" << test.bh;
		EXPECT_EQ(image.getFormat(), test.format);
		EXPECT_TRUE(image.is2DType());
	}
	// 6x6 blocks of 100 x 60 texels: 17 x 10 blocks
	Bytes file = astc(6, 6, 1, 100, 60, 1).zeros(17 * 10 * 16);
	// A nonzero last byte among zeros shows below that the data was read right to its end.
	file.data.back() = 5;
	Image image;
	ASSERT_TRUE(StreamsTest::load(image_stream_arm, file.data, image));
	EXPECT_EQ(image.getDataSize(), 17u * 10 * 16);
	EXPECT_EQ(image.getData()[image.getDataSize() - 1], 5);
	// With 2719 of the 2720 block bytes left, the header is still good and the failure comes from
	// reading the image.
	file.data.pop_back();
	EXPECT_EQ(StreamsTest::loadErrors(image_stream_arm, file.data), std::vector<std::string>({ "ImageStreamARM::load(): can't read image\n" }));
}

TEST(ImageARMTest, SavesLoadBack) {
	// 3D: 4 slices of 2D blocks
	Image volume;
	ASSERT_TRUE(volume.create3D(FormatASTC44RGBAu8n, 8, 8, 4));
	ImageTest::fill(volume, 1);
	std::vector<uint8_t> file = StreamsTest::save(image_stream_arm, volume);
	// The slices count as image depth 4 while the block depth stays 1: 2 x 2 blocks in each of 4
	// slices, 256 bytes after the header.
	EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 16), astc(4, 4, 1, 8, 8, 4).data);
	Image loaded;
	ASSERT_TRUE(StreamsTest::load(image_stream_arm, file, loaded));
	EXPECT_TRUE(ImageTest::sameImages(loaded, volume));

	// sRGB and HDR blocks write the same header and load as the linear variant
	for(Format format : { FormatASTC85RGBAf16, FormatASTC85RGBAu8ns }) {
		Image image;
		// Neither extent is a multiple of the 8x5 block, so partial blocks round up to 3 x 2, or
		// 96 bytes.
		ASSERT_TRUE(image.create2D(format, 17, 9));
		ImageTest::fill(image, format);
		file = StreamsTest::save(image_stream_arm, image);
		EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 16), astc(8, 5, 1, 17, 9, 1).data);
		ASSERT_TRUE(StreamsTest::load(image_stream_arm, file, loaded));
		EXPECT_EQ(loaded.getFormat(), FormatASTC85RGBAu8n);
		// The formats differ after the round trip, so only the block bytes are compared.
		EXPECT_EQ(StreamsTest::pixels(loaded), StreamsTest::pixels(image));
	}
}

TEST(ImageARMTest, BadInputGivesOneLine) {
	// Ends the expected lines of every case, after the line that gives the cause.
	const std::string create = "ImageStreamARM::load(): can't create image\n";
	struct Case {
		const char *name;
		std::vector<uint8_t> file;
		std::vector<std::string> lines;
	};
	// Each file breaks one thing: "magic" has all 16 bytes, "header" stops after 9, "depth" pairs
	// a supported 4x4 with depth 3, and "zero" gets past the block size check to be refused by
	// Image::create().
	const Case cases[] = {
		{ "magic", Bytes().u32(0x5CA1AB14).zeros(12).data, { "ImageStreamARM::create(): invalid magic 0x5ca1ab14\n", create } },
		{ "header", Bytes().u32(ImageStreamARM::Magic).zeros(5).data, { "ImageStreamARM::create(): can't read header\n", create } },
		{ "depth", astc(4, 4, 3, 4, 4, 1).data, { "ImageStreamARM::create(): unsupported block size 4x4x3\n", create } },
		{ "size", astc(7, 7, 1, 4, 4, 1).data, { "ImageStreamARM::create(): unsupported block size 7x7x1\n", create } },
		{ "zero", astc(4, 4, 1, 0, 4, 1).data, { "Image::create(): invalid image parameters 0x4x1 l1\n", create } },
	};
	for(const Case &test : cases) EXPECT_EQ(StreamsTest::loadErrors(image_stream_arm, test.file), test.lines) << test.name;

	// The cube and the array use a block format that saves as 2D and 3D, so their type alone is
	// refused; the last image is plain 2D, so there it is the format.
	Image cube;
	ASSERT_TRUE(cube.createCube(FormatASTC44RGBAu8n, 4));
	EXPECT_EQ(StreamsTest::saveErrors(image_stream_arm, cube), std::vector<std::string>({ "ImageStreamARM::save(): can't save Cube image\n" }));
	Image layers;
	ASSERT_TRUE(layers.create2D(FormatASTC44RGBAu8n, 4, 4, 2, Image::FlagNone));
	EXPECT_EQ(StreamsTest::saveErrors(image_stream_arm, layers), std::vector<std::string>({ "ImageStreamARM::save(): can't save 2D array image\n" }));
	Image plain;
	ASSERT_TRUE(plain.create2D(FormatRGBAu8n, 4, 4));
	EXPECT_EQ(StreamsTest::saveErrors(image_stream_arm, plain), std::vector<std::string>({ "ImageStreamARM::save(): can't save RGBAu8n image\n" }));
}
