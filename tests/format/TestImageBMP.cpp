// BMP stream: Pillow's 1, 8, 24 and 32-bit bitmaps load to their pixels,
// saves use padded strides and read back in Pillow, bit fields, colour-map
// alpha, top-down rows, RLE8 and the lines of refused input.
#include <string>
#include <vector>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>
#include <TempDirectory.h>

#include <format/stream/PelkImageBMP.h>

#include "../foundation/ImageTest.h"
#include "TestImageStreamsBuilder.h"

using namespace Pelk;
using StreamsTest::Bytes;

namespace {

	// The defaults give a valid one-pixel, 24-bit, uncompressed header, so a test sets just the
	// fields it is about. size goes out unchanged as the file size field, 0 unless a test sets it.
	// masks are written only when info_size is above 40.
	struct Info {
		int32_t width = 1, height = 1;
		uint32_t bits = 24, compression = 0, colors = 0, size = 0;
		uint32_t info_size = 40;
		uint32_t masks[4] = {};
	};

	// file and info headers; the data offset counts the colour map of colors entries
	Bytes bmp(const Info &info) {
		Bytes ret;
		// The caller must append exactly colors * 4 map bytes before the rows for this offset to
		// hold: two entries after a 40-byte header give 14 + 40 + 8 = 62. The product wraps in 32
		// bits, so 0x40000000 colors add 0 and the offset stays 54.
		uint32_t offset = 14 + info.info_size + info.colors * 4;
		// Written low byte first, 0x4D42 comes out as the letters BM.
		ret.u16(0x4D42).u32(info.size).u32(0).u32(offset);
		ret.u32(info.info_size).u32((uint32_t)info.width).u32((uint32_t)info.height).u16(1).u16(info.bits).u32(info.compression);
		ret.u32(0).u32(0).u32(0).u32(info.colors).u32(0);
		if(info.info_size > 40) {
			for(uint32_t mask : info.masks) ret.u32(mask);
			// 56 is the 40 basic bytes plus four masks of 4, so a size of 108 gets 52 zeros.
			// info_size must be 40 or at least 56; a value between them would wrap this unsigned
			// subtraction to a huge count.
			ret.zeros(info.info_size - 56);
		}
		return ret;
	}

} // namespace

/*
 */
TEST(ImageBMPTest, LoadsPeerFiles) {
	TempDirectory::Directory directory;
	// The directory must outlive the loop, since each entry is read back from it twice: the .bmp
	// through the loader and the .raw as the expected bytes.
	std::vector<StreamsTest::PeerFile> files = StreamsTest::makePeerFiles("bmp", directory);
	ASSERT_EQ(files.size(), 5u);
	for(const StreamsTest::PeerFile &file : files) {
		Image image;
		NorvaneTest::LogLines log(Log::Warning);
		ASSERT_TRUE(image.load(directory.path((file.name + ".bmp").c_str()).c_str())) << file.name << ": " << log.text();
		EXPECT_EQ(image.getFormatName(), file.format) << file.name;
		EXPECT_EQ(image.getWidth(), file.width) << file.name;
		EXPECT_EQ(image.getHeight(), file.height) << file.name;
		EXPECT_EQ(StreamsTest::pixels(image), StreamsTest::readFile(directory.path((file.name + ".raw").c_str()))) << file.name;
	}
}

TEST(ImageBMPTest, SavesPaddedRowsThatPillowReads) {
	TempDirectory::Directory directory;
	Image rgb, rgba;
	ASSERT_TRUE(rgb.create2D(FormatRGBu8n, 3, 5));
	ASSERT_TRUE(rgba.create2D(FormatRGBAu8, 7, 2));
	ImageTest::fill(rgb, 1);
	ImageTest::fill(rgba, 2);
	std::vector<uint8_t> file = StreamsTest::save(image_stream_bmp, rgb);
	// 3 pixels of 3 bytes padded to 12
	EXPECT_EQ(file.size(), 54u + 12 * 5);
	// Offset 2, just after the two magic bytes, holds the file size field, which has to count the
	// row padding too: 54 + 60 = 114.
	EXPECT_EQ(StreamsTest::readu32(file, 2), 54u + 12 * 5);
	// Going through files and the generic save and load also covers the choice of stream by
	// extension. The 7-pixel rgba rows take 28 bytes and need no padding, and their fourth byte
	// must survive the round trip.
	for(const auto &entry : { std::make_pair("rgb", &rgb), std::make_pair("rgba", &rgba) }) {
		std::string path = directory.path((std::string(entry.first) + ".bmp").c_str());
		ASSERT_TRUE(entry.second->save(path.c_str()));
		Image loaded;
		ASSERT_TRUE(loaded.load(path.c_str()));
		EXPECT_EQ(StreamsTest::pixels(loaded), StreamsTest::pixels(*entry.second)) << entry.first;
	}
	EXPECT_EQ(StreamsTest::checkWithPeer("bmp", { { "rgb", &rgb } }, directory), "rgb ok\n");
	// Pillow takes the fourth byte of 32-bit rows for padding
	EXPECT_EQ(StreamsTest::checkWithPeer("bmp", { { "rgba", &rgba } }, directory, "RGBX"), "rgba ok\n");
}

TEST(ImageBMPTest, HeadersChooseLayoutAndOrder) {
	struct Case {
		const char *name;
		Info info;
		std::vector<uint8_t> map;
		std::vector<uint8_t> data;
		Format format;
		std::vector<uint8_t> pixels;
	};
	// Bytes 1 2 3 4 form the little-endian value 0x04030201, so the mask 0xFF0000 picks 3 for red,
	// 0xFF00 picks 2, 0xFF picks 1 and 0xFF000000 picks 4 for alpha.
	Info fields;
	fields.width = 2;
	fields.bits = 32;
	fields.compression = 3;
	fields.info_size = 108;
	fields.masks[0] = 0xFF0000;
	fields.masks[1] = 0xFF00;
	fields.masks[2] = 0xFF;
	fields.masks[3] = 0xFF000000;
	Info fields_rgb = fields;
	// A zero alpha mask makes the result three-component, and the fourth byte of each pixel is
	// dropped.
	fields_rgb.masks[3] = 0;
	Info top;
	top.width = 1;
	// A negative height means the first stored row is the top one. Each row here is one 3-byte
	// pixel padded to 4 bytes.
	top.height = -2;
	Info bottom = top;
	bottom.height = 2;
	Info flipped = top;
	// A negative width mirrors the row: stored pixels 1 2 3 and 4 5 6 come out as 6 5 4, then 3 2
	// 1. The 6 bytes are padded to 8.
	flipped.width = -2;
	flipped.height = -1;
	Info map8;
	map8.width = 3;
	map8.bits = 8;
	map8.colors = 2;
	// Two indices share a byte, high half first: 0x10 gives entries 1 and 0, and 0x30 gives 3,
	// which is past the two-entry map and so black.
	Info bits4 = map8;
	bits4.bits = 4;
	// The larger header declares an alpha mask while compression stays 0, so the mask alone
	// decides that the fourth byte of the map entries is alpha.
	Info map8_alpha = map8;
	map8_alpha.info_size = 108;
	map8_alpha.masks[3] = 0xFF000000;
	const Case cases[] = {
		{ "bitfields", fields, {}, { 1, 2, 3, 4, 5, 6, 7, 8 }, FormatRGBAu8n, { 3, 2, 1, 4, 7, 6, 5, 8 } },
		{ "bitfields rgb", fields_rgb, {}, { 1, 2, 3, 4, 5, 6, 7, 8 }, FormatRGBu8n, { 3, 2, 1, 7, 6, 5 } },
		{ "top-down", top, {}, { 1, 2, 3, 0, 4, 5, 6, 0 }, FormatRGBu8n, { 3, 2, 1, 6, 5, 4 } },
		{ "bottom-up", bottom, {}, { 1, 2, 3, 0, 4, 5, 6, 0 }, FormatRGBu8n, { 6, 5, 4, 3, 2, 1 } },
		{ "right-left", flipped, {}, { 1, 2, 3, 4, 5, 6, 0, 0 }, FormatRGBu8n, { 6, 5, 4, 3, 2, 1 } },
		{ "map opaque", map8, { 1, 2, 3, 255, 4, 5, 6, 255 }, { 1, 0, 1, 0 }, FormatRGBu8n, { 6, 5, 4, 3, 2, 1, 6, 5, 4 } },
		{ "map zero", map8, { 1, 2, 3, 0, 4, 5, 6, 0 }, { 1, 0, 1, 0 }, FormatRGBu8n, { 6, 5, 4, 3, 2, 1, 6, 5, 4 } },
		{ "map alpha", map8, { 1, 2, 3, 9, 4, 5, 6, 255 }, { 1, 0, 1, 0 }, FormatRGBAu8n, { 6, 5, 4, 255, 3, 2, 1, 9, 6, 5, 4, 255 } },
		// 0 and 255 only are the reserved byte as Pillow writes it, alpha with a declared mask
		{ "map reserved 0 and 255", map8, { 0, 0, 0, 0, 255, 255, 255, 255 }, { 1, 0, 1, 0 }, FormatRGBu8n, { 255, 255, 255, 0, 0, 0, 255, 255, 255 } },
		{ "map alpha mask", map8_alpha, { 0, 0, 0, 0, 255, 255, 255, 255 }, { 1, 0, 1, 0 }, FormatRGBAu8n, { 255, 255, 255, 255, 0, 0, 0, 0, 255, 255, 255, 255 } },
		// indices past the map give black
		{ "map past", map8, { 1, 2, 3, 255, 4, 5, 6, 255 }, { 1, 7, 255, 0 }, FormatRGBu8n, { 6, 5, 4, 0, 0, 0, 0, 0, 0 } },
		{ "4 bits", bits4, { 1, 2, 3, 255, 4, 5, 6, 255 }, { 0x10, 0x30, 0, 0 }, FormatRGBu8n, { 6, 5, 4, 3, 2, 1, 0, 0, 0 } },
	};
	for(const Case &test : cases) {
		// The map has to come straight after the headers and the rows straight after the map, as
		// the data offset in the header assumes.
		Bytes file = bmp(test.info).bytes(test.map).bytes(test.data);
		Image image;
		NorvaneTest::LogLines log;
		ASSERT_TRUE(StreamsTest::load(image_stream_bmp, file.data, image)) << test.name << ": " << log.text();
		EXPECT_EQ(image.getFormat(), test.format) << test.name;
		EXPECT_EQ(StreamsTest::pixels(image), test.pixels) << test.name;
	}
}

TEST(ImageBMPTest, SizesBelowTheDataReadTheRows) {
	// bfSize 0 reads stride x height; a bfSize inside the rows leaves the rest zero
	Info info;
	info.width = 1;
	info.height = -2;
	Image image;
	ASSERT_TRUE(StreamsTest::load(image_stream_bmp, bmp(info).bytes({ 1, 2, 3, 0, 4, 5, 6, 0 }).data, image));
	EXPECT_EQ(StreamsTest::pixels(image), std::vector<uint8_t>({ 3, 2, 1, 6, 5, 4 }));
	// The declared size ends after the first 4-byte row, so the second stays zero although its
	// bytes are present in the stream.
	info.size = 54 + 4;
	ASSERT_TRUE(StreamsTest::load(image_stream_bmp, bmp(info).bytes({ 1, 2, 3, 0, 4, 5, 6, 0 }).data, image));
	EXPECT_EQ(StreamsTest::pixels(image), std::vector<uint8_t>({ 3, 2, 1, 0, 0, 0 }));
}

TEST(ImageBMPTest, RunLengthRowsAndDeltas) {
	Info info;
	info.width = 4;
	info.height = -3;
	info.bits = 8;
	info.compression = 1;
	info.colors = 3;
	std::vector<uint8_t> map = { 0, 0, 10, 255, 0, 20, 0, 255, 30, 0, 0, 255 };
	// row 0: two runs; end of line; row 1: literal 1 2 1 (padded); down a row to x 3: one 2; end;
	// pixels not written take entry 0
	Bytes file = bmp(info).bytes(map).bytes({ 2, 1, 2, 2, 0, 0, 0, 3, 1, 2, 1, 0, 0, 2, 0, 1, 1, 2, 0, 1 });
	Image image;
	NorvaneTest::LogLines log;
	ASSERT_TRUE(StreamsTest::load(image_stream_bmp, file.data, image)) << log.text();
	// each entry has one non-zero component: 10, 20 or 30
	std::vector<uint8_t> sums;
	// The sum identifies the map entry whatever the channel order: 10 is entry 0, 20 is entry 1
	// and 30 is entry 2.
	for(uint32_t i = 0; i < 12; i++) sums.push_back(image.getData()[i * 3] + image.getData()[i * 3 + 1] + image.getData()[i * 3 + 2]);
	EXPECT_EQ(sums, std::vector<uint8_t>({ 20, 20, 30, 30, 20, 30, 20, 10, 10, 10, 10, 30 }));

	struct Case {
		const char *name;
		std::vector<uint8_t> data;
		const char *line;
	};
	// The image is 4 by 3, so a delta of 255, 255 and a literal of 20 both leave it. The literal's
	// bytes are absent as well, yet the bounds error is the one expected. In the last case the run
	// fills row 0 and the escape byte lacks its second byte.
	const Case cases[] = {
		{ "delta", { 0, 2, 255, 255 }, "ImageStreamBMP::load(): invalid run-length data\n" },
		{ "literal", { 0, 20 }, "ImageStreamBMP::load(): invalid run-length data\n" },
		{ "short", { 4, 1, 0 }, "ImageStreamBMP::load(): can't read run-length data\n" },
	};
	for(const Case &test : cases) {
		EXPECT_EQ(StreamsTest::loadErrors(image_stream_bmp, bmp(info).bytes(map).bytes(test.data).data), std::vector<std::string>({ test.line })) << test.name;
	}
}

TEST(ImageBMPTest, BadInputGivesOneLine) {
	Info planes;
	Info bits;
	bits.bits = 16;
	Info compression;
	compression.compression = 2;
	Info rle;
	rle.compression = 1;
	rle.bits = 4;
	rle.colors = 2;
	Info tall;
	// This height has no positive counterpart in 32 bits, so negating it as an int would overflow.
	// The header is still accepted, and the failure comes from the rows, which would need far more
	// than the 64 bytes given.
	tall.height = INT32_MIN;
	Info wide;
	wide.width = 100000;
	wide.height = 100;
	// The map size in bytes wraps to 0 in 32 bits, but the count itself is stored whole, and the
	// 64 bytes that follow can't fill the map.
	Info colors;
	colors.bits = 8;
	colors.colors = 0x40000000;
	struct Case {
		const char *name;
		std::vector<uint8_t> file;
		std::vector<std::string> lines;
	};
	Bytes no_planes = bmp(planes);
	// The plane count is at byte 26: 14 for the file header, then 4 each for info size, width and
	// height.
	no_planes.data[26] = 2;
	// A header refused in create() gives two lines in order, the cause and then the one from
	// load(). Where the header passes and the rows run short, load() alone reports.
	const Case cases[] = {
		{ "magic", Bytes().text("MB").zeros(60).data, { "ImageStreamBMP::create(): invalid magic 0x424d\n", "ImageStreamBMP::load(): can't create image\n" } },
		{ "header", Bytes().text("BM").zeros(20).data, { "ImageStreamBMP::create(): can't read header\n", "ImageStreamBMP::load(): can't create image\n" } },
		{ "planes", no_planes.zeros(4).data, { "ImageStreamBMP::create(): invalid number of planes 2\n", "ImageStreamBMP::load(): can't create image\n" } },
		{ "bits", bmp(bits).zeros(4).data, { "ImageStreamBMP::create(): unsupported rgb bit count 16\n", "ImageStreamBMP::load(): can't create image\n" } },
		{ "compression", bmp(compression).zeros(4).data, { "ImageStreamBMP::create(): unsupported compression 2\n", "ImageStreamBMP::load(): can't create image\n" } },
		{ "rle bits", bmp(rle).zeros(12).data, { "ImageStreamBMP::create(): unsupported rle8 bit count 4\n", "ImageStreamBMP::load(): can't create image\n" } },
		{ "colormap", bmp(colors).zeros(64).data, { "ImageStreamBMP::create(): can't read colormap\n", "ImageStreamBMP::load(): can't create image\n" } },
		{ "INT_MIN", bmp(tall).zeros(64).data, { "ImageStreamBMP::load(): can't read image data\n" } },
		{ "data", bmp(wide).zeros(64).data, { "ImageStreamBMP::load(): can't read image data\n" } },
	};
	for(const Case &test : cases) EXPECT_EQ(StreamsTest::loadErrors(image_stream_bmp, test.file), test.lines) << test.name;

	Image gray;
	ASSERT_TRUE(gray.create2D(FormatRu8n, 2, 2));
	EXPECT_EQ(StreamsTest::saveErrors(image_stream_bmp, gray), std::vector<std::string>({ "ImageStreamBMP::save(): can't save Ru8n image\n" }));
	Image layers;
	ASSERT_TRUE(layers.create2D(FormatRGBu8n, 2, 2, 2, Image::FlagNone));
	EXPECT_EQ(StreamsTest::saveErrors(image_stream_bmp, layers), std::vector<std::string>({ "ImageStreamBMP::save(): can't save 2D array image\n" }));
}
