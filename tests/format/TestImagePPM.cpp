// PPM and height map streams: text and binary maps, scaling by the maximum,
// 16-bit samples most significant byte first, comments, saves that Pillow
// reads, tile sizes, and the lines of refused input.
#include <string>
#include <vector>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>
#include <TempDirectory.h>

#include <format/stream/PelkImageHGT.h>
#include <format/stream/PelkImagePPM.h>

#include "../foundation/ImageTest.h"
#include "TestImageStreamsBuilder.h"

using namespace Pelk;
using StreamsTest::Bytes;

/*
 */
TEST(ImagePPMTest, MapsLoadScaledToTheFullRange) {
	// Every map here is one row high, so width and pixels describe the result fully. Pixels are
	// bytes in memory order, which puts the low byte of a 16-bit sample first.
	struct Case {
		const char *name;
		std::vector<uint8_t> file;
		Format format;
		uint32_t width;
		std::vector<uint8_t> pixels;
	};
	// Samples scale as value x full / maximum, rounded down: 50 of 100 gives 12750 / 100 = 127.
	// Values over the maximum are clamped first, so 200 of 100 gives 255. In P1 and P4 a set bit
	// is black, so 1 becomes 0. A maximum over 255 selects 16 bits: 512 of 1023 gives 32799, or
	// 0x801F, stored as 0x1F, 0x80.
	const Case cases[] = {
		{ "P2 100", Bytes().text("P2\n2 1\n100\n50 100\n").data, FormatRu8n, 2, { 127, 255 } },
		{ "P2 15", Bytes().text("P2 2 1 15 15 1").data, FormatRu8n, 2, { 255, 17 } },
		{ "P2 1", Bytes().text("P2 2 1 1 0 1").data, FormatRu8n, 2, { 0, 255 } },
		{ "P2 clamped", Bytes().text("P2 2 1 100 200 7").data, FormatRu8n, 2, { 255, 17 } },
		{ "P1", Bytes().text("P1\n# a comment\n3 1\n1 0 1\n").data, FormatRu8n, 3, { 0, 255, 0 } },
		{ "P3", Bytes().text("P3 1 1 255 1 2 3").data, FormatRGBu8n, 1, { 1, 2, 3 } },
		// 10 pixels in 2 bytes per row, most significant bit first
		{ "P4", Bytes().text("P4 10 1\n").bytes({ 0x80, 0x40 }).data, FormatRu8n, 10, { 0, 255, 255, 255, 255, 255, 255, 255, 255, 0 } },
		{ "P5", Bytes().text("P5\n# comment\n# another\n2 1 255\n").bytes({ 7, 9 }).data, FormatRu8n, 2, { 7, 9 } },
		// 129 stored most significant byte first
		{ "P5 16", Bytes().text("P5 1 1 65535\n").bytes({ 0, 129 }).data, FormatRu16n, 1, { 129, 0 } },
		// 1023 scales to 65535
		{ "P6 1023", Bytes().text("P6 1 1 1023\n").bytes({ 3, 255, 0, 1, 2, 0 }).data, FormatRGBu16n, 1, { 255, 255, 64, 0, 0x1F, 0x80 } },
		{ "P3 300", Bytes().text("P3 1 1 300 300 150 0").data, FormatRGBu16n, 1, { 255, 255, 255, 127, 0, 0 } },
	};
	for(const Case &test : cases) {
		Image image;
		NorvaneTest::LogLines log;
		// Stops on a failed load, since the checks below would read an image that isn't there.
		ASSERT_TRUE(StreamsTest::load(image_stream_ppm, test.file, image)) << test.name << ": " << log.text();
		EXPECT_EQ(image.getFormat(), test.format) << test.name;
		EXPECT_EQ(image.getWidth(), test.width) << test.name;
		EXPECT_EQ(StreamsTest::pixels(image), test.pixels) << test.name;
	}
}

TEST(ImagePPMTest, SavesThatPillowReads) {
	TempDirectory::Directory directory;
	const Format formats[] = { FormatRu8n, FormatRGBu8, FormatRu16n, FormatRGBu16n };
	for(Format format : formats) {
		Image image;
		ASSERT_TRUE(image.create2D(format, 5, 3));
		ImageTest::fill(image, format);
		std::vector<uint8_t> file = StreamsTest::save(image_stream_ppm, image);
		std::string kind = (image.getComponents() == 1) ? "P5\n" : "P6\n";
		// The header is compared byte for byte, comment line included, so a change to what the
		// stream writes there has to be made here too. Its length also gives the offset of the
		// first sample.
		std::string header = kind + "# Pelk::ImageStreamPPM\n5 3\n" + (image.is16BitFormat() ? "65535" : "255") + "\n";
		EXPECT_EQ(std::string(file.begin(), file.begin() + header.size()), header);
		// most significant byte first
		if(image.is16BitFormat()) {
			// In memory the high byte of the first sample is at index 1, in the file it comes
			// first.
			EXPECT_EQ(file[header.size()], image.getData()[1]);
		}
		Image loaded;
		ASSERT_TRUE(StreamsTest::load(image_stream_ppm, file, loaded));
		// Only the pixels are compared, because the plain integer RGBu8 need not come back under
		// the same format name.
		EXPECT_EQ(StreamsTest::pixels(loaded), StreamsTest::pixels(image)) << getFormatName(format);
		// The file is named after the format, and the checks after the loop open Ru8n.ppm,
		// RGBu8.ppm and Ru16n.ppm by these names. The gray ones carry .ppm too, as their kind is
		// told by the P5 inside.
		NorvaneTest::writeFile(directory.path((std::string(getFormatName(format)) + ".ppm").c_str()), std::string(file.begin(), file.end()));
	}
	// Pillow reads 16-bit maps as 32-bit integers: compare the 8-bit ones there
	std::vector<Image> images(2);
	ASSERT_TRUE(StreamsTest::load(image_stream_ppm, StreamsTest::readFile(directory.path("Ru8n.ppm")), images[0]));
	ASSERT_TRUE(StreamsTest::load(image_stream_ppm, StreamsTest::readFile(directory.path("RGBu8.ppm")), images[1]));
	EXPECT_EQ(StreamsTest::checkWithPeer("ppm", { { "Ru8n", &images[0] }, { "RGBu8", &images[1] } }, directory), "Ru8n ok\nRGBu8 ok\n");
	int status = 0;
	// For the 16-bit gray map one pixel is enough to show the byte order: swapped bytes would
	// print another number unless both happen to be equal.
	std::string output = NorvaneTest::commandOutput("/usr/bin/python3 -c \"from PIL import Image; im = Image.open('" + directory.path("Ru16n.ppm") + "'); print(im.getpixel((0, 0)))\"", &status);
	Image wide;
	ASSERT_TRUE(StreamsTest::load(image_stream_ppm, StreamsTest::readFile(directory.path("Ru16n.ppm")), wide));
	EXPECT_EQ(output, std::to_string(((const uint16_t*)wide.getData())[0]) + "\n");
}

TEST(ImagePPMTest, BadInputGivesOneLine) {
	// Header faults log two lines, the reason from create() and then this one from load(). Faults
	// in the samples come after the image is created and log only the data line.
	const std::string create = "ImageStreamPPM::load(): can't create image\n";
	const std::string data = "ImageStreamPPM::load(): can't read data\n";
	struct Case {
		const char *name;
		std::string file;
		std::vector<std::string> lines;
	};
	// "short" has 3 of its 4 bytes, and "tokens" has a word where a number belongs. In "overflow"
	// 65536 x 65536 is 2^32, which is 0 in 32 bits, so a size computed that way would ask for no
	// data and the load would seem to work.
	const Case cases[] = {
		{ "empty", "  # only a comment\n", { "ImageStreamPPM::create(): can't read format\n", create } },
		{ "kind", "P7 1 1 255\n", { "ImageStreamPPM::create(): unsupported format P7\n", create } },
		{ "dimension", "P5 0 1 255\n", { "ImageStreamPPM::create(): can't read dimension\n", create } },
		{ "maxval 0", "P5 1 1 0\n", { "ImageStreamPPM::create(): can't read colors\n", create } },
		{ "maxval", "P6 1 1 70000\n", { "ImageStreamPPM::create(): unsupported format 6 70000\n", create } },
		{ "short", "P5 2 2 255\nabc", { data } },
		{ "tokens", "P2 2 1 255 1 x", { data } },
		{ "overflow", "P5 65536 65536 255\n", { data } },
	};
	for(const Case &test : cases) EXPECT_EQ(StreamsTest::loadErrors(image_stream_ppm, StreamsTest::Bytes().text(test.file).data), test.lines) << test.name;

	Image half;
	ASSERT_TRUE(half.create2D(FormatRGf16, 2, 2));
	EXPECT_EQ(StreamsTest::saveErrors(image_stream_ppm, half), std::vector<std::string>({ "ImageStreamPPM::save(): can't save RGf16 image\n" }));
}

TEST(ImageHGTTest, TileSizesGiveTheGrid) {
	TempDirectory::Directory directory;
	// A height map has no header, so the grid must follow from the file size at 2 bytes a sample:
	// 1201 x 1201 x 2 = 2884802. The last size, 4800 x 6000 x 2 = 57600000, is not a square grid
	// and has to be known as such.
	const std::pair<uint64_t, std::pair<uint32_t, uint32_t>> cases[] = {
		{ 2884802, { 1201, 1201 } }, { 25934402, { 3601, 3601 } }, { 57600000, { 4800, 6000 } },
	};
	for(const auto &test : cases) {
		// sparse files: info reads no data
		std::string path = directory.path(("tile" + std::to_string(test.first) + ".hgt").c_str());
		FILE *file = fopen(path.c_str(), "wb");
		ASSERT_NE(file, nullptr);
		// Seeks to one byte before the end, and the single byte written there brings the file to
		// the exact size.
		ASSERT_EQ(fseek(file, (long)test.first - 1, SEEK_SET), 0);
		fputc(0, file);
		fclose(file);
		Image image;
		ASSERT_TRUE(image.info(path.c_str())) << test.first;
		EXPECT_EQ(image.getFormat(), FormatRi16n);
		EXPECT_EQ(image.getWidth(), test.second.first) << test.first;
		EXPECT_EQ(image.getHeight(), test.second.second) << test.first;
	}
	// heights are big-endian
	Image image;
	// 8 bytes are 4 samples, so a 2x2 grid. 0xFF 0xFE reads as -2, which shows that the sign
	// survives the byte swap.
	ASSERT_TRUE(StreamsTest::load(image_stream_hgt, { 0x01, 0x02, 0xFF, 0xFE, 0, 0, 0, 7 }, image));
	EXPECT_EQ(image.getWidth(), 2u);
	const int16_t *heights = (const int16_t*)image.getData();
	EXPECT_EQ(std::vector<int16_t>(heights, heights + 4), std::vector<int16_t>({ 0x0102, -2, 0, 7 }));
	// 1000 bytes are 500 samples, between 22 x 22 = 484 and 23 x 23 = 529, so no square grid fits.
	std::vector<std::string> lines = StreamsTest::loadErrors(image_stream_hgt, std::vector<uint8_t>(1000));
	ASSERT_EQ(lines.size(), 2u);
	// Only the start of the line is compared, so the rest of it is free to vary.
	EXPECT_EQ(lines[0].rfind("ImageStreamHGT::create(): invalid image size ", 0), 0u) << lines[0];
	EXPECT_EQ(lines[1], "ImageStreamHGT::load(): can't create image\n");
}

TEST(ImagePPMTest, NetpbmToolsAgree) {
	TempDirectory::Directory directory;
	Image gray, rgb, wide;
	ASSERT_TRUE(gray.create2D(FormatRu8n, 9, 4));
	ASSERT_TRUE(rgb.create2D(FormatRGBu8n, 140, 3));
	ASSERT_TRUE(wide.create2D(FormatRGBu16n, 7, 3));
	ImageTest::fill(gray, 1);
	ImageTest::fill(rgb, 2);
	ImageTest::fill(wide, 3);
	// Makes the first 130 pixels of the top row equal, leaving 10 of the pattern. That is longer
	// than one run can be in TGA (128 pixels) or SGI (127), so a run-length writer has to split it
	// and our readers have to join the pieces.
	memset(rgb.getData(), 5, 3 * 130);
	std::string dir = directory.root + "/";
	ASSERT_TRUE(gray.save((dir + "gray.pgm").c_str()));
	ASSERT_TRUE(rgb.save((dir + "rgb.ppm").c_str()));
	ASSERT_TRUE(wide.save((dir + "wide.ppm").c_str()));
	int status = 0;
	// The && chain stops at the first tool that fails and passes its status on, and the brackets
	// let the redirection collect the messages of all of them.
	std::string output = NorvaneTest::commandOutput("(cd " + dir + " && pamdepth 65535 gray.pgm > gray16.pgm && ppmtotga -rgb rgb.ppm > rgb.tga && ppmtobmp rgb.ppm > rgb.bmp && pnmtosgi rgb.ppm > rgb.sgi && pnmtosgi wide.ppm > wide.sgi && pamtopnm < wide.ppm > wide-back.ppm) 2>&1", &status);
	ASSERT_EQ(status, 0) << output;

	// 8-bit samples scaled to 16 bits are most significant byte first: v x 257
	Image gray16;
	ASSERT_TRUE(gray16.load((dir + "gray16.pgm").c_str()));
	ASSERT_EQ(gray16.getFormat(), FormatRu16n);
	// 65535 / 255 is exactly 257, so scaling up has no rounding: 100 becomes 25700 and 255 becomes
	// 65535.
	for(uint32_t i = 0; i < 9 * 4; i++) EXPECT_EQ(((const uint16_t*)gray16.getData())[i], gray.getData()[i] * 257u) << i;
	Image back;
	ASSERT_TRUE(back.load((dir + "wide-back.ppm").c_str()));
	// Our 16-bit file has to pass through pamtopnm and come back unchanged, so the tool must have
	// read the samples as we meant them.
	EXPECT_TRUE(ImageTest::sameImages(back, wide));
	// The same picture in three other formats, so the readers of TGA, BMP and SGI are held to the
	// source pixels, whatever row or channel order each file uses.
	for(const char *name : { "rgb.tga", "rgb.bmp", "rgb.sgi" }) {
		Image image;
		ASSERT_TRUE(image.load((dir + name).c_str())) << name;
		EXPECT_TRUE(ImageTest::sameImages(image, rgb)) << name;
	}
	Image sgi16;
	ASSERT_TRUE(sgi16.load((dir + "wide.sgi").c_str()));
	// Samples of 16 bits must keep both bytes through SGI, in the right order, to equal the
	// source.
	EXPECT_TRUE(ImageTest::sameImages(sgi16, wide));
}
