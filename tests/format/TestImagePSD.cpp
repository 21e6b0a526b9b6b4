// PSD stream: raw and PackBits planes, channel counts to formats, indexed
// documents through their colour map, multichannel layers, saves that load
// back and that Pillow reads, the lines of refused input and of every cut of
// a document.
#include <string>
#include <vector>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>
#include <TempDirectory.h>

#include <format/stream/PelkImagePSD.h>

#include "../foundation/ImageTest.h"
#include "TestImageStreamsBuilder.h"

using namespace Pelk;
using StreamsTest::Bytes;

namespace {

	// header, empty sections but for the colour mode data, and the compression
	Bytes psd(uint32_t mode, uint32_t depth, uint32_t channels, uint32_t width, uint32_t height, uint32_t compression, const std::vector<uint8_t> &colors = {}) {
		// Height goes before width here, the reverse of the parameters. The header takes 26 bytes
		// and the three section lengths 12, so without colors the compression is at offset 38 and
		// whatever a caller appends starts at offset 40.
		Bytes ret;
		ret.text("8BPS").u16be(1).zeros(6).u16be(channels).u32be(height).u32be(width).u16be(depth).u16be(mode);
		ret.u32be((uint32_t)colors.size()).bytes(colors).u32be(0).u32be(0).u16be(compression);
		return ret;
	}

	// A 7 x 5 RGB document laid out as ImageMagick writes it: image resources
	// and a layer section to skip, then the planes; every byte is needed
	struct Document {
		Bytes file;
		std::vector<uint8_t> pixels;
		size_t resources = 0, layers = 0;	// where each section ends
	};

	Document document(uint32_t channels, bool packbits) {
		constexpr uint32_t width = 7, height = 5;
		Document ret;
		// The header and the empty colour map length take 30 bytes. The resources then end at 46
		// (a length and 12 bytes) and the layers at 60 (a length and 10 bytes). cutErrors() tells
		// the sections apart by these ends.
		ret.file.text("8BPS").u16be(1).zeros(6).u16be(channels).u32be(height).u32be(width).u16be(8).u16be(3).u32be(0);
		ret.file.u32be(12).text("8BIM").u16be(0x3ED).zeros(6);
		ret.resources = ret.file.size();
		ret.file.u32be(10).zeros(10);
		ret.layers = ret.file.size();
		ret.file.u16be((packbits) ? 1 : 0);
		// The byte counts of all rows of all channels stand before the first packed row, so counts
		// and data grow apart and are joined after the loops.
		Bytes counts, data;
		ret.pixels.resize(width * height * channels);
		for(uint32_t c = 0; c < channels; c++) {
			for(uint32_t y = 0; y < height; y++) {
				uint8_t row[width];
				uint8_t base = (uint8_t)(c * 60 + y * 11);
				// The start of this row in data, from which its packed byte count is taken below.
				size_t begin = data.size();
				// rows from the end: a run with ImageMagick's 0x80 pad, a literal, a literal and a run
				uint32_t kind = (packbits) ? (channels * height - 1 - (c * height + y)) % 3 : 1;
				// The row has to match the packets that encode it: kind 0 is one value 7 times
				// (0xFA), kind 1 is 7 rising values, and kind 2 is 3 rising values, then 4 equal
				// ones (0xFD). The largest value is 180 + 44 + 6 = 230, so nothing wraps.
				for(uint32_t x = 0; x < width; x++) row[x] = (kind == 0) ? base : (kind == 1 || x < 3) ? (uint8_t)(base + x) : (uint8_t)(base + 3);
				if(!packbits) data.bytes(std::vector<uint8_t>(row, row + width));
				else if(kind == 0) data.bytes({ 0xFA, base, 0x80 });
				else if(kind == 1) data.u8(6).bytes(std::vector<uint8_t>(row, row + width));
				else data.bytes({ 2, row[0], row[1], row[2], 0xFD, row[3] });
				// The 0x80 pad counts too, so the kinds take 3, 8 and 6 bytes. As the last row is
				// of kind 0, a PackBits document ends in a pad that adds no pixel but may not be
				// cut off.
				counts.u16be((uint32_t)(data.size() - begin));
				// The file holds plane after plane, the image interleaved pixels. With 4 channels,
				// x = 3, y = 1 of channel 2 lands at (7 + 3) * 4 + 2 = 42.
				for(uint32_t x = 0; x < width; x++) ret.pixels[((size_t)y * width + x) * channels + c] = row[x];
			}
		}
		if(packbits) ret.file.bytes(counts.data);
		ret.file.bytes(data.data);
		return ret;
	}

	// the line of a document cut to its first n bytes (two in the header, which create refuses)
	std::vector<std::string> cutErrors(const Document &document, bool packbits, size_t n) {
		// The tests go up through the offsets, so the first that holds names the section in which
		// the cut falls. A refusal in create gives its own line and then one of load.
		const std::string load = "ImageStreamPSD::load(): ";
		if(n < 4) return { "ImageStreamPSD::create(): can't read magic\n", load + "can't create image\n" };
		if(n < 26) return { "ImageStreamPSD::create(): can't read header\n", load + "can't create image\n" };
		if(n < 30) return { load + "can't read colormap\n" };
		// A cut inside the length field and one inside the bytes it announces give the same line,
		// here and for the layer section.
		if(n < document.resources) return { load + "can't skip resources\n" };
		if(n < document.layers) return { load + "can't skip miscellaneous\n" };
		// the missing bytes of a short field read as zeros
		if(n < document.layers + 2) return { load + "unsupported compression 0\n" };
		// A cut in the table of row counts is reported like one in the packed rows. In a raw
		// document the line says 0 wherever the cut falls: cut to 100 bytes, the 35-byte plane
		// that starts at 62 is whole, yet the text is the same.
		return { load + ((packbits) ? "can't read run-length data\n" : "can't read 0 channel\n") };
	}

} // namespace

/*
 */
TEST(ImagePSDTest, ChannelsBecomeComponentsOrLayers) {
	struct Case {
		const char *name;
		std::vector<uint8_t> file;
		Format format;
		uint32_t layers;
		std::vector<uint8_t> pixels;
	};
	// 2 x 1 documents, one plane per channel
	std::vector<uint8_t> colors(768, 0);
	// The colour map is planar, 256 reds, then 256 greens, then 256 blues, so these three bytes
	// make entry 1 the colour 10, 20, 30.
	colors[1] = 10;
	colors[256 + 1] = 20;
	colors[512 + 1] = 30;
	// Samples of 16 and 32 bits are big-endian in the file and little-endian in the expected
	// pixels, so 0x3F 0x80 0 0 becomes 0 0 0x80 0x3F. The expected pixels of a layered image list
	// one layer after the other. The short map of 514 bytes ends with the blue of entry 1 at 513,
	// so index 1 keeps its colour and index 2 lacks its blue at 514.
	const Case cases[] = {
		{ "RGBA", psd(3, 8, 4, 2, 1, 0).bytes({ 1, 2, 3, 4, 5, 6, 7, 8 }).data, FormatRGBAu8n, 1, { 1, 3, 5, 7, 2, 4, 6, 8 } },
		{ "gray alpha", psd(1, 8, 2, 2, 1, 0).bytes({ 1, 2, 3, 4 }).data, FormatRGu8n, 1, { 1, 3, 2, 4 } },
		{ "gray 16", psd(1, 16, 1, 2, 1, 0).bytes({ 1, 2, 3, 4 }).data, FormatRu16n, 1, { 2, 1, 4, 3 } },
		{ "multichannel", psd(7, 16, 3, 1, 1, 0).bytes({ 0, 1, 0, 2, 0, 3 }).data, FormatRu16n, 3, { 1, 0, 2, 0, 3, 0 } },
		{ "float", psd(1, 32, 1, 1, 1, 0).bytes({ 0x3F, 0x80, 0, 0 }).data, FormatRf32, 1, { 0, 0, 0x80, 0x3F } },
		{ "indexed", psd(2, 8, 2, 2, 1, 0, colors).bytes({ 1, 0, 9, 8 }).data, FormatRGBAu8n, 1, { 10, 20, 30, 9, 0, 0, 0, 8 } },
		// a short colour map: indices past its data are black with alpha 0
		{ "short map", psd(2, 8, 2, 2, 1, 0, std::vector<uint8_t>(colors.begin(), colors.begin() + 514)).bytes({ 1, 2, 9, 8 }).data, FormatRGBAu8n, 1, { 10, 20, 30, 9, 0, 0, 0, 0 } },
		// PackBits: a literal of 2, then 0xFE 7 is a run of three 7
		{ "packbits", psd(1, 8, 1, 5, 1, 1).u16be(5).bytes({ 1, 4, 5, 0xFE, 7 }).data, FormatRu8n, 1, { 4, 5, 7, 7, 7 } },
	};
	for(const Case &test : cases) {
		Image image;
		NorvaneTest::LogLines log;
		ASSERT_TRUE(StreamsTest::load(image_stream_psd, test.file, image)) << test.name << ": " << log.text();
		EXPECT_EQ(image.getFormat(), test.format) << test.name;
		EXPECT_EQ(image.getLayers(), test.layers) << test.name;
		EXPECT_EQ(StreamsTest::pixels(image), test.pixels) << test.name;
	}
}

TEST(ImagePSDTest, SavesLoadBackAndPillowReadsThem) {
	TempDirectory::Directory directory;
	struct Case {
		Format format;
		uint32_t layers;
		uint32_t compression;
	};
	// The last number is the compression the save must choose: 1 (PackBits) for the 8-bit formats,
	// 0 (raw) for the wider ones.
	const Case cases[] = {
		{ FormatRu8n, 1, 1 }, { FormatRGBu8, 1, 1 }, { FormatRGBAu8n, 1, 1 }, { FormatRGBu16n, 1, 0 }, { FormatRGBAf32, 1, 0 }, { FormatRu16n, 3, 0 }, { FormatRGu8n, 1, 1 },
	};
	// The vector gets its full size at once because peer keeps pointers to its elements, which
	// growth would leave dangling. A new case needs both this 7 and the one in the loop raised.
	std::vector<Image> images(7);
	std::vector<std::pair<std::string, const Image*>> peer;
	for(uint32_t i = 0; i < 7; i++) {
		const Case &test = cases[i];
		Image &image = images[i];
		// A PackBits packet covers at most 128 bytes, so a row 300 wide cannot fit in one. The run
		// of 290 equal pixels set below needs at least three packets per plane, such as 128 + 128
		// + 34.
		ASSERT_TRUE(image.create2D(test.format, 300, 5, test.layers, Image::FlagNone));
		ImageTest::fill(image, i);
		// runs longer than a packet
		memset(image.getData(), 3, image.getPixelSize() * 290);
		std::string name = getFormatName(test.format) + std::string((test.layers > 1) ? "-layers" : "");
		std::string path = directory.path((name + ".psd").c_str());
		ASSERT_TRUE(image.save(path.c_str())) << name;
		std::vector<uint8_t> file = StreamsTest::readFile(path);
		// Offset 25 is the low byte of the colour mode: 7 for layers, 1 for one or two components,
		// 3 for three or four.
		EXPECT_EQ(file[25], (test.layers > 1) ? 7 : (image.getComponents() <= 2) ? 1 : 3) << name;
		// Offset 39 is the low byte of the compression only while the save leaves all three
		// sections before it empty.
		EXPECT_EQ(file[39], test.compression) << name;
		Image loaded;
		ASSERT_TRUE(loaded.load(path.c_str())) << name;
		std::string expected = getFormatName(test.format);
		// The file does not keep whether integers were normalized, so they load as normalized: a
		// saved RGBu8 comes back as RGBu8n. Float formats keep their name.
		if(expected.back() != 'n' && !image.isFloatFormat()) expected += "n";
		EXPECT_EQ(loaded.getFormatName(), expected) << name;
		EXPECT_EQ(StreamsTest::pixels(loaded), StreamsTest::pixels(image)) << name;
		// The 16-bit, float and two-component images are checked by our own loader alone, which
		// leaves three names in the expected text below.
		if(image.is8BitFormat() && image.getComponents() != 2) peer.push_back({ name, &image });
	}
	EXPECT_EQ(StreamsTest::checkWithPeer("psd", peer, directory), "Ru8n ok\nRGBu8 ok\nRGBAu8n ok\n");
}

// PackBits files as ImageMagick writes them, against its own decoding of the
// composite image (frame 0); a 0x80 header byte is a no-op, not a run of 129
TEST(ImagePSDTest, LoadsImageMagickRunLengthFiles) {
	// The run 0xFE 7 fills the row of 3 by itself. The 0x80 on either side adds no pixel but is
	// part of the row's count of 4.
	Image image;
	ASSERT_TRUE(StreamsTest::load(image_stream_psd, psd(1, 8, 1, 3, 1, 1).u16be(4).bytes({ 0x80, 0xFE, 7, 0x80 }).data, image));
	EXPECT_EQ(StreamsTest::pixels(image), std::vector<uint8_t>({ 7, 7, 7 }));

	// The command prints the path of the tool, or nothing when it is missing. ADD_FAILURE does not
	// end the test, hence the return.
	if(NorvaneTest::commandOutput("command -v convert").empty()) {
		ADD_FAILURE() << "ImageMagick's convert is not installed";
		return;
	}
	TempDirectory::Directory directory;
	// Each source draws a flat rectangle over a gradient, so its rows hold long runs as well as
	// changing values. The raw field is the format prefix for the reference pixels.
	const struct {
		const char *name;
		const char *source;
		const char *raw;
		uint32_t components;
	} cases[] = {
		{ "rgb", "-size 300x20 gradient:red-blue -fill white -draw 'rectangle 0,0 200,5' -type TrueColor", "rgb", 3 },
		{ "gray", "-size 300x20 gradient:black-white -fill black -draw 'rectangle 0,0 200,5' -colorspace Gray -type Grayscale", "gray", 1 },
	};
	for(const auto &test : cases) {
		std::string psd_path = directory.path((std::string(test.name) + ".psd").c_str());
		std::string raw_path = directory.path((std::string(test.name) + ".raw").c_str());
		int status = 0;
		// The && keeps the second convert from running after a failed first one, and both send
		// their errors to output for the message of the assertion.
		std::string output = NorvaneTest::commandOutput(std::string("convert ") + test.source + " -depth 8 -compress RLE " + psd_path + " 2>&1 && convert " + psd_path + "[0] -depth 8 " + test.raw + ":" + raw_path + " 2>&1", &status);
		ASSERT_EQ(status, 0) << test.name << ": " << output;
		Image loaded;
		NorvaneTest::LogLines log;
		ASSERT_TRUE(loaded.load(psd_path.c_str())) << test.name << ": " << log.text();
		EXPECT_EQ(loaded.getComponents(), test.components) << test.name;
		EXPECT_EQ(loaded.getWidth(), 300u) << test.name;
		EXPECT_EQ(StreamsTest::pixels(loaded), StreamsTest::readFile(raw_path)) << test.name;
		std::vector<uint8_t> cut = StreamsTest::readFile(psd_path);
		// One byte less has to be an error, whether that byte is pixel data or only a pad.
		cut.pop_back();
		EXPECT_EQ(StreamsTest::loadErrors(image_stream_psd, cut), std::vector<std::string>({ "ImageStreamPSD::load(): can't read run-length data\n" })) << test.name;
	}
}

// every cut of a document short of its end fails with one line
TEST(ImagePSDTest, CutDocumentsFail) {
	for(bool packbits : { true, false }) {
		const char *name = (packbits) ? "PackBits" : "raw";
		// Four channels and three, so that the two passes also cover RGB with and without alpha.
		uint32_t channels = (packbits) ? 4 : 3;
		Document test = document(channels, packbits);
		Image image;
		NorvaneTest::LogLines log;
		// The whole document has to load first; otherwise the failures below would not prove that
		// the cut causes them.
		ASSERT_TRUE(StreamsTest::load(image_stream_psd, test.file.data, image)) << name << ": " << log.text();
		EXPECT_EQ(image.getFormat(), (packbits) ? FormatRGBAu8n : FormatRGBu8n) << name;
		EXPECT_EQ(StreamsTest::pixels(image), test.pixels) << name;
		for(size_t n = 1; n < test.file.size(); n++) {
			std::vector<uint8_t> cut(test.file.data.begin(), test.file.data.begin() + n);
			EXPECT_EQ(StreamsTest::loadErrors(image_stream_psd, cut), cutErrors(test, packbits, n)) << name << " cut to " << n << " of " << test.file.size();
		}
	}
}

TEST(ImagePSDTest, BadInputGivesOneLine) {
	const std::string create = "ImageStreamPSD::load(): can't create image\n";
	struct Case {
		const char *name;
		std::vector<uint8_t> file;
		std::vector<std::string> lines;
	};
	// The version is the big-endian field after the 4-byte magic, so data[5] is its low byte.
	Bytes version = psd(3, 8, 3, 1, 1, 0);
	version.data[5] = 2;
	// In "run", 0xFD repeats 4 times in a row of 2. In "short row", 0xFE gives 3 of 4 pixels; in
	// "long row", a literal is left after the row is full. In "run across rows", 4 values would
	// fill both rows, but a run may not leave its own. In "run past its row", the first row has 1
	// byte, so the value of its run lies outside its count.
	const Case cases[] = {
		{ "magic", Bytes().text("8BPX").zeros(30).data, { "ImageStreamPSD::create(): invalid magic 0x58504238\n", create } },
		{ "header", Bytes().text("8BPS").zeros(10).data, { "ImageStreamPSD::create(): can't read header\n", create } },
		{ "version", version.data, { "ImageStreamPSD::create(): unsupported version 2\n", create } },
		{ "5 channels", psd(3, 8, 5, 1, 1, 0).data, { "ImageStreamPSD::create(): unsupported format 3 8 5\n", create } },
		{ "CMYK", psd(4, 8, 4, 1, 1, 0).data, { "ImageStreamPSD::create(): unsupported format 4 8 4\n", create } },
		{ "0 channels", psd(1, 8, 0, 1, 1, 0).data, { "ImageStreamPSD::create(): unsupported format 1 8 0\n", create } },
		{ "compression", psd(1, 16, 1, 1, 1, 1).zeros(8).data, { "ImageStreamPSD::load(): unsupported compression 1\n" } },
		{ "colormap", psd(2, 8, 1, 1, 1, 0).data, { "ImageStreamPSD::load(): can't read 0 channel\n" } },
		{ "raw", psd(3, 8, 3, 100, 100, 0).zeros(100).data, { "ImageStreamPSD::load(): can't read 0 channel\n" } },
		{ "run", psd(1, 8, 1, 2, 1, 1).u16be(3).bytes({ 0xFD, 7 }).data, { "ImageStreamPSD::load(): invalid run-length data\n" } },
		{ "short run", psd(1, 8, 1, 4, 1, 1).u16be(3).bytes({ 3, 7 }).data, { "ImageStreamPSD::load(): can't read run-length data\n" } },
		// a PackBits row decodes to its width from its byte count exactly
		{ "short row", psd(1, 8, 1, 4, 1, 1).u16be(3).bytes({ 0xFE, 7, 0x80 }).data, { "ImageStreamPSD::load(): invalid run-length data\n" } },
		{ "long row", psd(1, 8, 1, 3, 1, 1).u16be(4).bytes({ 0xFE, 7, 0, 9 }).data, { "ImageStreamPSD::load(): invalid run-length data\n" } },
		{ "run across rows", psd(1, 8, 1, 2, 2, 1).u16be(2).u16be(0).bytes({ 0xFD, 7 }).data, { "ImageStreamPSD::load(): invalid run-length data\n" } },
		{ "run past its row", psd(1, 8, 1, 3, 2, 1).u16be(1).u16be(3).bytes({ 0xFE, 7, 0xFE, 8 }).data, { "ImageStreamPSD::load(): can't read run-length data\n" } },
		{ "short channel", psd(1, 8, 1, 3, 1, 1).u16be(3).bytes({ 0xFE, 7 }).data, { "ImageStreamPSD::load(): can't read run-length data\n" } },
	};
	for(const Case &test : cases) EXPECT_EQ(StreamsTest::loadErrors(image_stream_psd, test.file), test.lines) << test.name;

	Image half;
	ASSERT_TRUE(half.create2D(FormatRGBf16, 2, 2));
	EXPECT_EQ(StreamsTest::saveErrors(image_stream_psd, half), std::vector<std::string>({ "ImageStreamPSD::save(): can't save RGBf16 image\n" }));
	// RGBu8n is a format the stream handles, so it is the cube type that is refused here.
	Image cube;
	ASSERT_TRUE(cube.createCube(FormatRGBu8n, 2));
	EXPECT_EQ(StreamsTest::saveErrors(image_stream_psd, cube), std::vector<std::string>({ "ImageStreamPSD::save(): can't save Cube image\n" }));
}
