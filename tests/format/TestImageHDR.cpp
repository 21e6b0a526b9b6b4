// Radiance HDR stream: header lines, the eight dimension lines, flat and
// run-length scan lines with the old repeat pixel, RGBE rounding on save,
// files made and read by oiiotool, and the lines of broken input.
#include <cmath>
#include <string>
#include <vector>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>
#include <TempDirectory.h>

#include <format/stream/PelkImageHDR.h>
#include <math/PelkFloat.h>

#include "../foundation/ImageTest.h"
#include "TestImageStreamsBuilder.h"

using namespace Pelk;
using StreamsTest::Bytes;

namespace {

	// Joins the magic, the given header lines, an empty line and the dimension line. Every entry
	// in lines must carry its own newline, because the one added here makes the empty line that
	// ends the header. Callers append the pixel bytes to the result.
	Bytes hdr(const std::string &dimension, const std::string &lines = "FORMAT=32-bit_rle_rgbe\n") {
		return Bytes().text("#?RADIANCE\n" + lines + "\n" + dimension + "\n");
	}

	// Reads component c of one pixel as a half float and widens it, so it only suits images with
	// 16-bit float components such as the RGBf16 that a load gives.
	float value(const Image &image, uint32_t x, uint32_t y, uint32_t c) {
		return float16_t(((const uint16_t*)image.getData(Origin(x, y, 0), Slice()))[c]).get();
	}

	// red components of a row
	std::vector<float> reds(const Image &image, uint32_t y = 0) {
		std::vector<float> ret;
		for(uint32_t x = 0; x < image.getWidth(); x++) ret.push_back(value(image, x, y, 0));
		return ret;
	}

} // namespace

/*
 */
TEST(ImageHDRTest, ExposureLinesScaleValues) {
	// mantissa 127 at exponent 129: (127 + 0.5) / 128
	const std::pair<std::string, float> cases[] = {
		{ "", 0.99609375f }, { "EXPOSURE=2\n", 1.9921875f }, { "EXPOSURE=2\nEXPOSURE=2\n", 3.984375f }, { "EXPOSURE=-1\n", 0.99609375f }, { "GAMMA=2.2\n", 0.99609375f },
	};
	// Exposure lines multiply: two lines of 2 give 0.99609375 * 4 = 3.984375. A negative exposure
	// and a gamma line leave the values as they are.
	for(const auto &test : cases) {
		Bytes file = hdr("-Y 1 +X 1", "FORMAT=32-bit_rle_rgbe\n" + test.first).bytes({ 127, 0, 0, 129 });
		Image image;
		ASSERT_TRUE(StreamsTest::load(image_stream_hdr, file.data, image)) << test.first;
		EXPECT_EQ(image.getFormat(), FormatRGBf16);
		EXPECT_FLOAT_EQ(value(image, 0, 0, 0), test.second) << test.first;
		// The green byte is 0, which decodes to 0.5 / 128 and not to zero. That is 1 / 255 of the
		// red value 127.5 / 128, and the division is exact in a float, so the plain comparison
		// holds.
		EXPECT_EQ(value(image, 0, 0, 1), test.second / 255) << test.first;
	}
}

TEST(ImageHDRTest, DimensionLinesOrientTheImage) {
	// 3 x 2 stored with red 1 .. 6 in file order
	struct Case {
		// The line is the dimension line under test. The sizes and the two rows are what the
		// loaded image must show, with row 0 as top.
		const char *line;
		uint32_t width, height;
		std::vector<float> top, bottom;
	};
	const Case cases[] = {
		{ "-Y 2 +X 3", 3, 2, { 1, 2, 3 }, { 4, 5, 6 } },
		{ "-Y 2 -X 3", 3, 2, { 3, 2, 1 }, { 6, 5, 4 } },
		{ "+Y 2 +X 3", 3, 2, { 4, 5, 6 }, { 1, 2, 3 } },
		{ "+Y 2 -X 3", 3, 2, { 6, 5, 4 }, { 3, 2, 1 } },
		// column-first forms are taken as stored
		{ "+X 3 -Y 2", 3, 2, { 1, 2, 3 }, { 4, 5, 6 } },
		{ "-X 3 +Y 2", 3, 2, { 1, 2, 3 }, { 4, 5, 6 } },
	};
	for(const Case &test : cases) {
		Bytes file = hdr(test.line);
		// Exponent 131 gives steps of 1 / 32, so byte i * 32 decodes to i + 1 / 64. The largest, 6
		// * 32 = 192, still fits a byte.
		for(uint32_t i = 1; i <= 6; i++) file.bytes({ (uint8_t)(i * 32), 0, 0, 131 });
		Image image;
		ASSERT_TRUE(StreamsTest::load(image_stream_hdr, file.data, image)) << test.line;
		EXPECT_EQ(image.getWidth(), test.width) << test.line;
		EXPECT_EQ(image.getHeight(), test.height) << test.line;
		std::vector<float> top = reds(image, 0), bottom = reds(image, 1);
		// Drops the 1 / 64 that the half step adds, leaving the whole file order numbers to
		// compare.
		for(float &v : top) v = std::floor(v);
		for(float &v : bottom) v = std::floor(v);
		EXPECT_EQ(top, test.top) << test.line;
		EXPECT_EQ(bottom, test.bottom) << test.line;
	}
}

TEST(ImageHDRTest, OldRepeatPixelsGrowByteByByte) {
	// one pixel, 3 repeats, then 256 more from the shifted count
	Bytes file = hdr("-Y 1 +X 260").bytes({ 64, 0, 0, 129, 1, 1, 1, 3, 1, 1, 1, 1 });
	Image image;
	ASSERT_TRUE(StreamsTest::load(image_stream_hdr, file.data, image));
	std::vector<float> row = reds(image);
	// The first count is taken as it is and the one right after it is shifted by 8 bits: 1 + 3 +
	// (1 << 8) = 260 pixels, exactly the row. Without the shift the row would end at 5 pixels with
	// no data left.
	EXPECT_EQ(row, std::vector<float>(260, (64.5f / 128)));
	// before any pixel a repeat copies zeros
	Bytes first = hdr("-Y 1 +X 3").bytes({ 1, 1, 1, 2, 64, 0, 0, 129 });
	ASSERT_TRUE(StreamsTest::load(image_stream_hdr, first.data, image));
	EXPECT_EQ(reds(image), std::vector<float>({ 0, 0, (64.5f / 128) }));
}

TEST(ImageHDRTest, SavesRunLengthLinesFromWidth8) {
	// Width 7 is stored flat, 8 is the smallest run-length width, and 300 needs both width bytes
	// of the scan line marker.
	for(uint32_t width : { 7u, 8u, 300u }) {
		Image image;
		ASSERT_TRUE(image.create2D(FormatRGBf32, width, 3));
		float *data = (float*)image.getData();
		// Mixes ones with values from 0 to 3.7, so scan lines hold both equal neighbours and
		// changing ones.
		for(uint32_t i = 0; i < width * 3 * 3; i++) data[i] = (i % 7 < 4) ? 1.0f : (float)(i % 11) * 0.37f;
		std::vector<uint8_t> file = StreamsTest::save(image_stream_hdr, image);
		std::string header = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\nEXPOSURE=1.0\n\n-Y 3 +X " + std::to_string(width) + "\n";
		ASSERT_EQ(std::string(file.begin(), file.begin() + header.size()), header);
		// A flat line takes 4 bytes a pixel, so width 7 gives 7 * 3 * 4 = 84 bytes after the
		// header. Run-length size depends on the data, so there only the first marker is compared:
		// 300 is stored as 2 2 1 44.
		if(width < 8) EXPECT_EQ(file.size(), header.size() + width * 3 * 4);
		else EXPECT_EQ(std::vector<uint8_t>(file.begin() + header.size(), file.begin() + header.size() + 4), std::vector<uint8_t>({ 2, 2, (uint8_t)(width >> 8), (uint8_t)width }));
		Image loaded;
		ASSERT_TRUE(StreamsTest::load(image_stream_hdr, file, loaded)) << width;
		// within one step of an 8-bit mantissa
		for(uint32_t y = 0; y < 3; y++) {
			for(uint32_t x = 0; x < width; x++) {
				for(uint32_t c = 0; c < 3; c++) {
					float expected = data[(y * width + x) * 3 + c];
					// The largest value, 3.7, lies below 4, so the shared exponent gives steps of
					// at most 4 / 256 = 1 / 64.
					EXPECT_NEAR(value(loaded, x, y, c), expected, 1.0f / 64) << width << " " << x << " " << y;
				}
			}
		}
	}
}

TEST(ImageHDRTest, PixelsBecomeRGBE) {
	Image image;
	ASSERT_TRUE(image.create2D(FormatRGBf32, 2, 1));
	float *data = (float*)image.getData();
	const float values[6] = { 0, 0, 0, 1, 0.5f, 0.25f };
	memcpy(data, values, sizeof(values));
	std::vector<uint8_t> file = StreamsTest::save(image_stream_hdr, image);
	// A row of 2 is stored flat, so the last 8 bytes are the two pixels. Black is four zero bytes.
	// For the other pixel the largest component sets the shared exponent: 1 = 0.5 * 2^1, giving
	// 128 + 1 = 129.
	EXPECT_EQ(std::vector<uint8_t>(file.end() - 8, file.end()), std::vector<uint8_t>({ 0, 0, 0, 0, 127, 63, 31, 129 }));
}

TEST(ImageHDRTest, PeerFilesAgree) {
	TempDirectory::Directory directory;
	// the same floats through our save and oiiotool's reader, and through oiiotool's writer and our load
	Image image;
	ASSERT_TRUE(image.create2D(FormatRGBf32, 37, 5));
	float *data = (float*)image.getData();
	// Spreads the values over 0 to 9.99. 7919 and 1000 share no factor, so the 555 components all
	// differ and a swapped pixel or channel shows.
	for(uint32_t i = 0; i < 37 * 5 * 3; i++) data[i] = (float)((i * 7919) % 1000) / 100.0f;
	std::string ours = directory.path("ours.hdr"), back = directory.path("back.tif"), source = directory.path("source.tif"), peer = directory.path("peer.hdr");
	ASSERT_TRUE(image.save(ours.c_str()));
	ASSERT_TRUE(image.save(source.c_str()));
	int status = 0;
	std::string output = NorvaneTest::commandOutput("oiiotool " + ours + " -d float -o " + back + " && oiiotool " + source + " -o " + peer + " 2>&1", &status);
	ASSERT_EQ(status, 0) << output;
	Image read_back, peer_file;
	ASSERT_TRUE(read_back.load(back.c_str()));
	ASSERT_TRUE(peer_file.load(peer.c_str()));
	ASSERT_EQ(read_back.getFormat(), FormatRGBf32);
	ASSERT_EQ(peer_file.getFormat(), FormatRGBf16);
	for(uint32_t i = 0; i < 37 * 5 * 3; i++) {
		// The values stay below 10, so the tolerance is 10 / 128 = 0.078. A pixel's largest
		// component may need exponent 2^4, with steps of 16 / 256 = 0.0625, and a small component
		// beside it is just as coarse. A tolerance scaled to the small value alone would fail.
		float expected = data[i], tolerance = std::max(expected, 10.0f) / 128;
		EXPECT_NEAR(((const float*)read_back.getData())[i], expected, tolerance) << i;
		EXPECT_NEAR(float16_t(((const uint16_t*)peer_file.getData())[i]).get(), expected, tolerance) << i;
	}
}

TEST(ImageHDRTest, BadInputGivesOneLine) {
	struct Case {
		const char *name;
		std::vector<uint8_t> file;
		std::vector<std::string> lines;
	};
	const std::string create = "ImageStreamHDR::load(): can't create image\n";
	// Code 137 is a run of 137 - 128 = 9 in a row of 8. In the literal case 5 bytes and then 4
	// more also make 9. The repeat case asks for 1 + 4 pixels in a row of 4. In the last case six
	// zero counts raise the shift before a count of 1 arrives, which must be refused and not
	// wrapped.
	const Case cases[] = {
		{ "empty", {}, { "ImageStreamHDR::create(): can't read magic\n", create } },
		{ "magic", Bytes().text("#?OTHER\n").data, { "ImageStreamHDR::create(): invalid magic \"#?OTHER\"\n", create } },
		{ "format", hdr("-Y 1 +X 1", "FORMAT=16-bit\n").data, { "ImageStreamHDR::create(): unsupported format \"16-bit\"\n", create } },
		{ "no dimension", Bytes().text("#?RGBE\n\n").data, { "ImageStreamHDR::create(): can't read dimension\n", create } },
		{ "dimension", hdr("-Y 1 *X 1").data, { "ImageStreamHDR::create(): unsupported dimension -Y 1 *X 1\n", create } },
		{ "negative", hdr("-Y -1 +X 1").data, { "ImageStreamHDR::create(): unsupported dimension -Y -1 +X 1\n", create } },
		{ "lines", hdr("-Y 100 +X 8").zeros(100).data, { "ImageStreamHDR::load(): can't read 0 scanline\n" } },
		{ "width", hdr("-Y 1 +X 8").bytes({ 2, 2, 0, 9 }).zeros(40).data, { "ImageStreamHDR::load(): invalid scanline 2 2 0 9\n" } },
		{ "count 0", hdr("-Y 1 +X 8").bytes({ 2, 2, 0, 8, 0 }).zeros(40).data, { "ImageStreamHDR::load(): invalid run-length data\n" } },
		{ "run", hdr("-Y 1 +X 8").bytes({ 2, 2, 0, 8, 137, 1 }).zeros(40).data, { "ImageStreamHDR::load(): invalid run-length data\n" } },
		{ "literal", hdr("-Y 1 +X 8").bytes({ 2, 2, 0, 8, 5, 1, 2, 3, 4, 5, 4 }).zeros(3).data, { "ImageStreamHDR::load(): invalid run-length data\n" } },
		{ "short", hdr("-Y 1 +X 8").bytes({ 2, 2, 0, 8, 8, 1 }).data, { "ImageStreamHDR::load(): can't read 0 scanline\n" } },
		// the end of the file where a run code belongs (this looped forever)
		{ "no code", hdr("-Y 2 +X 8").bytes({ 2, 2, 0, 8, 136, 1, 136, 2, 136, 3, 136, 4, 2, 2, 0, 8 }).data, { "ImageStreamHDR::load(): can't read 1 scanline\n" } },
		{ "repeat", hdr("-Y 1 +X 4").bytes({ 9, 9, 9, 130, 1, 1, 1, 4 }).data, { "ImageStreamHDR::load(): invalid run-length data\n" } },
		{ "zero repeats", hdr("-Y 1 +X 40000").bytes({ 9, 9, 9, 130, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 1 }).data, { "ImageStreamHDR::load(): invalid run-length data\n" } },
	};
	// The whole list of lines is compared, so an extra or repeated message fails as well as a
	// wrong one.
	for(const Case &test : cases) EXPECT_EQ(StreamsTest::loadErrors(image_stream_hdr, test.file), test.lines) << test.name;

	// RGBE has no place for alpha, so the save refuses the image instead of dropping a channel.
	Image rgba;
	ASSERT_TRUE(rgba.create2D(FormatRGBAf16, 2, 2));
	EXPECT_EQ(StreamsTest::saveErrors(image_stream_hdr, rgba), std::vector<std::string>({ "ImageStreamHDR::save(): can't save RGBAf16 image\n" }));
}
