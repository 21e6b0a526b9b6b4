// DDS stream: the DXGI table, legacy mask layouts reordered into RGB(A),
// FourCC and DX10 headers, partial mipmap chains, saves that load back and
// that Pillow reads, and the lines of refused input.
#include <string>
#include <vector>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>
#include <TempDirectory.h>

#include <format/stream/PelkImageDDS.h>

#include "../foundation/ImageTest.h"
#include "TestImageStreamsBuilder.h"

using namespace Pelk;
using StreamsTest::Bytes;

namespace {

	// Builds DDS files byte by byte and checks what the stream makes of them, then checks the
	// bytes it writes itself. Most load tests describe a pixel layout in a Legacy, let dds() or
	// dx10() turn it into headers, append pixel data and pass the bytes to the StreamsTest
	// helpers, which load, save or collect log lines. Save tests go the other way and read header
	// fields back at fixed offsets, so the layout in dds() and dx10() and those offsets have to
	// agree. Each test builds its own input, so their order doesn't matter.
	struct Legacy {
		uint32_t flags = 0x40, fourcc = 0, bits = 0, r = 0, g = 0, b = 0, a = 0;
	};

	// magic, header and optionally the DX10 header
	Bytes dds(uint32_t width, uint32_t height, uint32_t mipmaps, const Legacy &pf, uint32_t caps2 = 0, uint32_t depth = 0) {
		// Writes 128 bytes: the magic at 0, then a 124-byte header with height before width.
		// Within the header the depth lies at 20, the mipmap count at 24, the pixelformat at 72
		// and caps2 at 108; tests below patch or read these places. The flags word stays 0x1007
		// whatever the mipmap count, so the chain tests rest on the count field alone.
		Bytes ret;
		ret.u32(ImageStreamDDS::Magic).u32(124).u32(0x1007).u32(height).u32(width).u32(0).u32(depth).u32(mipmaps).zeros(44);
		ret.u32(32).u32(pf.flags).u32(pf.fourcc).u32(pf.bits).u32(pf.r).u32(pf.g).u32(pf.b).u32(pf.a);
		ret.u32(0x1000).u32(caps2).u32(0).u32(0).u32(0);
		return ret;
	}

	Bytes dx10(uint32_t width, uint32_t height, uint32_t code, uint32_t dimension = 3, uint32_t misc = 0, uint32_t layers = 1, uint32_t mipmaps = 0) {
		Legacy pf;
		pf.flags = ImageStreamDDS::DDPF_FOURCC;
		// The bytes "DX10" in little-endian order, which announce the 20-byte extension written
		// below, directly after the 128 header bytes. Pixel data of such a file therefore starts
		// at 148.
		pf.fourcc = 0x30315844;
		Bytes ret = dds(width, height, mipmaps, pf);
		ret.u32(code).u32(dimension).u32(misc).u32(layers).u32(0);
		return ret;
	}

} // namespace

/*
 */
TEST(ImageDDSTest, DXGITableHoldsTheCodes) {
	const std::pair<Format, uint32_t> codes[] = {
		{ FormatRi8, 64 }, { FormatRu8, 62 }, { FormatRi8n, 63 }, { FormatRu8n, 61 }, { FormatRGi8, 52 }, { FormatRGu8, 50 }, { FormatRGi8n, 51 }, { FormatRGu8n, 49 },
		{ FormatRGBi8, 32 }, { FormatRGBu8, 30 }, { FormatRGBi8n, 31 }, { FormatRGBu8n, 28 }, { FormatRGBu8ns, 29 }, { FormatRGBAi8, 32 }, { FormatRGBAu8, 30 },
		{ FormatRGBAi8n, 31 }, { FormatRGBAu8n, 28 }, { FormatRGBAu8ns, 29 }, { FormatBGRAu8n, 87 }, { FormatBGRAu8ns, 91 }, { FormatRi16, 59 }, { FormatRu16, 57 },
		{ FormatRi16n, 58 }, { FormatRu16n, 56 }, { FormatRf16, 54 }, { FormatRGi16, 38 }, { FormatRGu16, 36 }, { FormatRGi16n, 37 }, { FormatRGu16n, 35 },
		{ FormatRGf16, 34 }, { FormatRGBi16, 14 }, { FormatRGBu16, 12 }, { FormatRGBi16n, 13 }, { FormatRGBu16n, 11 }, { FormatRGBf16, 10 }, { FormatRGBAi16, 14 },
		{ FormatRGBAu16, 12 }, { FormatRGBAi16n, 13 }, { FormatRGBAu16n, 11 }, { FormatRGBAf16, 10 }, { FormatRi32, 43 }, { FormatRu32, 42 }, { FormatRf32, 41 },
		{ FormatRGi32, 18 }, { FormatRGu32, 17 }, { FormatRGf32, 16 }, { FormatRGBi32, 8 }, { FormatRGBu32, 7 }, { FormatRGBf32, 6 }, { FormatRGBAi32, 4 },
		{ FormatRGBAu32, 3 }, { FormatRGBAf32, 2 }, { FormatRi64, 18 }, { FormatRu64, 17 }, { FormatRf64, 16 }, { FormatRGi64, 4 }, { FormatRGu64, 3 },
		{ FormatRGf64, 2 }, { FormatRGBAu4n, 115 }, { FormatRGBu5Au1n, 86 }, { FormatRu5Gu6Bu5n, 85 }, { FormatRGBu10Au2, 25 }, { FormatRGBu10Au2n, 24 },
		{ FormatRGf11Bf10, 26 }, { FormatBC1RGBu8n, 71 }, { FormatBC1RGBu8ns, 72 }, { FormatBC1RGBAu8n, 71 }, { FormatBC1RGBAu8ns, 72 }, { FormatBC2RGBAu8n, 74 },
		{ FormatBC2RGBAu8ns, 75 }, { FormatBC3RGBAu8n, 77 }, { FormatBC3RGBAu8ns, 78 }, { FormatBC4Ri8n, 81 }, { FormatBC4Ru8n, 80 }, { FormatBC5RGi8n, 84 },
		{ FormatBC5RGu8n, 83 }, { FormatBC6RGBf16s, 96 }, { FormatBC6RGBf16u, 95 }, { FormatBC7RGBAu8n, 98 }, { FormatBC7RGBAu8ns, 99 },
	};
	// Formats not in the list stay at 0, so the loop also proves that the table has no code for
	// them. A new format with a code fails here until it is listed.
	uint32_t expected[NumFormats] = {};
	for(const auto &code : codes) expected[code.first] = code.second;
	for(uint32_t i = 0; i < NumFormats; i++) EXPECT_EQ(ImageStreamDDS::dxgi_formats[i], expected[i]) << getFormatName((Format)i);
}

TEST(ImageDDSTest, DX10CodesGiveTheHighestFormat) {
	// Several formats share a code, so a load has to pick one. Code 28 belongs to RGBu8n and
	// RGBAu8n and loads as RGBAu8n; code 16 belongs to RGf32 and Rf64 and loads as Rf64.
	const std::pair<uint32_t, Format> cases[] = {
		{ 28, FormatRGBAu8n }, { 10, FormatRGBAf16 }, { 71, FormatBC1RGBAu8n }, { 2, FormatRGf64 }, { 3, FormatRGu64 }, { 4, FormatRGi64 },
		{ 16, FormatRf64 }, { 17, FormatRu64 }, { 18, FormatRi64 }, { 6, FormatRGBf32 }, { 87, FormatBGRAu8n },
	};
	for(const auto &test : cases) {
		Image image;
		// The file ends after its headers, with no pixels behind them. The load can succeed only
		// because of the last argument; without it, missing data is an error, as the "data" case
		// of BadInputGivesOneLine shows.
		ASSERT_TRUE(StreamsTest::load(image_stream_dds, dx10(4, 4, test.first).data, image, true)) << test.first;
		EXPECT_EQ(image.getFormat(), test.second) << test.first;
	}
}

TEST(ImageDDSTest, LegacyMasksLoadInComponentOrder) {
	struct Case {
		const char *name;
		Legacy pf;
		std::vector<uint8_t> pixel;
		Format format;
		std::vector<uint8_t> loaded;
	};
	// Masks apply to the pixel read as a little-endian number. For BGRA the red mask 0xFF0000
	// picks byte 2, so { 1, 2, 3, 4 } loads as { 3, 2, 1, 4 }. BGRX has no alpha mask, so its
	// fourth byte is dropped and alpha becomes 255. Packed 16-bit and 10-bit layouts keep their
	// bytes, as do the block and half float data.
	const Case cases[] = {
		{ "BGRA", { 0x41, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000 }, { 1, 2, 3, 4 }, FormatRGBAu8n, { 3, 2, 1, 4 } },
		{ "BGRX", { 0x40, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0 }, { 1, 2, 3, 4 }, FormatRGBAu8n, { 3, 2, 1, 255 } },
		{ "RGBA", { 0x41, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000 }, { 1, 2, 3, 4 }, FormatRGBAu8n, { 1, 2, 3, 4 } },
		{ "BGR", { 0x40, 0, 24, 0xFF0000, 0xFF00, 0xFF, 0 }, { 1, 2, 3 }, FormatRGBu8n, { 3, 2, 1 } },
		{ "565", { 0x40, 0, 16, 0xF800, 0x7E0, 0x1F, 0 }, { 0x34, 0x12 }, FormatRu5Gu6Bu5n, { 0x34, 0x12 } },
		{ "4444", { 0x41, 0, 16, 0xF00, 0xF0, 0xF, 0xF000 }, { 0x34, 0x12 }, FormatRGBAu4n, { 0x34, 0x12 } },
		{ "1555", { 0x41, 0, 16, 0x7C00, 0x3E0, 0x1F, 0x8000 }, { 0x34, 0x12 }, FormatRGBu5Au1n, { 0x34, 0x12 } },
		{ "1010102", { 0x41, 0, 32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000 }, { 1, 2, 3, 4 }, FormatRGBu10Au2n, { 1, 2, 3, 4 } },
		{ "L8", { 0x20000, 0, 8, 0xFF, 0, 0, 0 }, { 7 }, FormatRu8n, { 7 } },
		{ "A8L8", { 0x20001, 0, 16, 0xFF, 0, 0, 0xFF00 }, { 7, 9 }, FormatRGu8n, { 7, 9 } },
		{ "G16R16", { 0x40, 0, 32, 0xFFFF, 0xFFFF0000, 0, 0 }, { 1, 2, 3, 4 }, FormatRGu16n, { 1, 2, 3, 4 } },
		{ "DXT1", { 4, 0x31545844, 0, 0, 0, 0, 0 }, { 1, 2, 3, 4, 5, 6, 7, 8 }, FormatBC1RGBAu8n, { 1, 2, 3, 4, 5, 6, 7, 8 } },
		{ "half", { 4, 113, 0, 0, 0, 0, 0 }, { 1, 2, 3, 4, 5, 6, 7, 8 }, FormatRGBAf16, { 1, 2, 3, 4, 5, 6, 7, 8 } },
	};
	for(const Case &test : cases) {
		// 2 x 1 pixels (one block for DXT1), the second pixel repeats the first
		bool block = (test.format == FormatBC1RGBAu8n);
		// A width of 2 shows that rows are read without padding: the 24-bit case has 6 bytes in
		// its only row, not 8.
		Bytes file = dds(block ? 4 : 2, block ? 4 : 1, 1, test.pf);
		file.bytes(test.pixel);
		if(!block) file.bytes(test.pixel);
		Image image;
		NorvaneTest::LogLines log;
		ASSERT_TRUE(StreamsTest::load(image_stream_dds, file.data, image)) << test.name << ": " << log.text();
		EXPECT_EQ(image.getFormat(), test.format) << test.name;
		std::vector<uint8_t> expected = test.loaded;
		if(!block) expected.insert(expected.end(), test.loaded.begin(), test.loaded.end());
		EXPECT_EQ(StreamsTest::pixels(image), expected) << test.name;
	}
}

TEST(ImageDDSTest, CubeChainsReadWholeOrPartly) {
	Image cube;
	ASSERT_TRUE(cube.createCube(FormatRGBAu8n, 64, Image::FlagMipmaps));
	// 64, 32, 16, 8, 4, 2 and 1 make seven levels; the partial file below stops after the level of
	// 8.
	ASSERT_EQ(cube.getMipmaps(), 7u);
	ImageTest::fill(cube, 3);
	Legacy pf { 0x41, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000 };

	// 0xFE00 in caps2 marks a cube map with all six faces present. The masks in pf are already in
	// RGBA order, so the file's pixels can be compared with the cube unchanged.
	Bytes whole = dds(64, 64, 7, pf, 0xFE00);
	whole.bytes(StreamsTest::pixels(cube));
	Image image;
	ASSERT_TRUE(StreamsTest::load(image_stream_dds, whole.data, image));
	EXPECT_TRUE(ImageTest::sameImages(image, cube));

	// 4 levels per face in the file, the rest of the chain zero
	Bytes part = dds(64, 64, 4, pf, 0xFE00);
	// A face's levels lie together, so the face loop must be the outer one. With a short chain the
	// reader has to go on to the next face after 4 levels; skipping or reading 7 would shift every
	// face after the first.
	for(uint32_t face = 0; face < 6; face++) {
		for(uint32_t m = 0; m < 4; m++) {
			const uint8_t *data = cube.getData(Slice(face, 1, 0, 1, m, 1));
			part.bytes(std::vector<uint8_t>(data, data + cube.getMipmapSize(m)));
		}
	}
	// The image still holds the whole cube from the load above, so zeros in its last levels have
	// to come from this load.
	ASSERT_TRUE(StreamsTest::load(image_stream_dds, part.data, image));
	ASSERT_EQ(image.getMipmaps(), 7u);
	for(uint32_t face = 0; face < 6; face++) {
		for(uint32_t m = 0; m < 7; m++) {
			const uint8_t *data = image.getData(Slice(face, 1, 0, 1, m, 1));
			std::vector<uint8_t> level(data, data + image.getMipmapSize(m));
			const uint8_t *src = cube.getData(Slice(face, 1, 0, 1, m, 1));
			std::vector<uint8_t> expected = (m < 4) ? std::vector<uint8_t>(src, src + cube.getMipmapSize(m)) : std::vector<uint8_t>(level.size(), 0);
			EXPECT_EQ(level, expected) << face << " " << m;
		}
	}
}

TEST(ImageDDSTest, SavesLoadBackUnchanged) {
	struct Case {
		Image::Type type;
		Format format;
		uint32_t layers;
		Image::Flags flags;
	};
	// Formats that share a code are usable here only if loading picks them again. RGf64 is saved
	// as code 2 and comes back as RGf64, while RGBAf32 has the same code and would come back as
	// RGf64 too.
	const Case cases[] = {
		{ Image::Type2D, FormatRGBAu8n, 1, Image::FlagMipmaps }, { Image::Type2D, FormatRGBf32, 1, Image::FlagNone },
		{ Image::Type2D, FormatRGf64, 2, Image::FlagNone }, { Image::TypeCube, FormatRGBAf16, 1, Image::FlagMipmaps },
		{ Image::Type3D, FormatRu16n, 1, Image::FlagMipmaps }, { Image::Type2D, FormatBC1RGBAu8n, 6, Image::FlagMipmaps },
		{ Image::Type2D, FormatBC7RGBAu8ns, 1, Image::FlagNone }, { Image::Type2D, FormatRGBu10Au2n, 1, Image::FlagNone },
	};
	for(const Case &test : cases) {
		Image image;
		ASSERT_TRUE(image.create(test.type, test.format, Size(12, 12, 5), test.layers, test.flags));
		ImageTest::fill(image, test.format);
		bool status = false;
		std::vector<uint8_t> file = StreamsTest::save(image_stream_dds, image, &status);
		ASSERT_TRUE(status) << getFormatName(test.format);
		Image loaded;
		ASSERT_TRUE(StreamsTest::load(image_stream_dds, file, loaded)) << getFormatName(test.format);
		EXPECT_TRUE(ImageTest::sameImages(loaded, image)) << getFormatName(test.format);
		// header fields other readers look at
		EXPECT_EQ(StreamsTest::readu32(file, 4 + 124), (uint32_t)ImageStreamDDS::dxgi_formats[test.format]);
		// The DX10 header starts at 128: code, dimension at 132, misc at 136 and array size at
		// 140. Dimension 4 is a 3D texture and 3 a 2D one, cubes included.
		EXPECT_EQ(StreamsTest::readu32(file, 4 + 124 + 4), (test.type == Image::Type3D) ? 4u : 3u);
		EXPECT_EQ(StreamsTest::readu32(file, 4 + 124 + 12), image.getLayers());
		EXPECT_EQ(StreamsTest::readu32(file, 4 + 108), (test.type == Image::TypeCube) ? 0xFE00u : (test.type == Image::Type3D) ? 0x200000u : 0u);
		// An image without a chain is saved with the count 0, not 1.
		EXPECT_EQ(StreamsTest::readu32(file, 4 + 24), image.hasMipmaps() ? image.getMipmaps() : 0u);
		// 148 bytes of headers and then the image data, with nothing between levels or after them.
		EXPECT_EQ(file.size(), 4 + 124 + 20 + image.getDataSize());
	}
}

TEST(ImageDDSTest, RefusesFormatsWithoutCodes) {
	// RGBu8n and RGBu16 do have table entries, 28 and 12, but share them with RGBAu8n and RGBAu16,
	// whose pixels have a fourth component. A nonzero code is thus not enough for a save.
	// ETC2RGBu8n has the code 0, and Df32 is refused with a message of its own.
	const std::pair<Format, const char*> cases[] = {
		{ FormatRGBu8n, "ImageStreamDDS::save(): unsupported format RGBu8n\n" },
		{ FormatRGBu16, "ImageStreamDDS::save(): unsupported format RGBu16\n" },
		{ FormatETC2RGBu8n, "ImageStreamDDS::save(): unsupported format ETC2RGBu8n\n" },
		{ FormatDf32, "ImageStreamDDS::save(): can't save Df32 image\n" },
	};
	for(const auto &test : cases) {
		Image image;
		ASSERT_TRUE(image.create2D(test.first, 8, 8));
		EXPECT_EQ(StreamsTest::saveErrors(image_stream_dds, image), std::vector<std::string>({ test.second }));
	}
}

TEST(ImageDDSTest, BadInputGivesOneLine) {
	Legacy rgba { 0x41, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000 };
	Bytes short_data = dds(4, 4, 1, rgba);
	// A 4x4 image of 4-byte pixels needs 64 bytes, so this is one short.
	short_data.zeros(63);
	Bytes bad_size = dds(4, 4, 1, rgba);
	// The low byte of the header size, 124 in a valid file. The pixelformat size, 32, is patched
	// the same way below at 4 + 72.
	bad_size.data[4] = 100;
	Bytes bad_pf = dds(4, 4, 1, rgba);
	bad_pf.data[4 + 72] = 31;
	Bytes mipmaps = dds(4, 4, 255, rgba);
	// 1024 bytes are far more than the 84 of a full 4x4 chain, so the count itself is what gets
	// refused.
	mipmaps.zeros(1024);
	// Red and green masks in 32 bits without a blue one match no supported layout.
	Legacy odd { 0x40, 0, 32, 0xFF, 0xFF00, 0, 0 };
	Legacy cc { 4, 0x12345678, 0, 0, 0, 0, 0 };
	struct Case {
		const char *name;
		std::vector<uint8_t> file;
		const char *line;
	};
	// The two layer cases fail at different stages. 0x80000000 layers are refused when the image
	// is created. 60000 layers of 64x64 at 4 bytes a pixel need 983040000 bytes, and the expected
	// line comes from reading, since only 64 follow the headers.
	const Case cases[] = {
		{ "magic", Bytes().text("DDS!").zeros(200).data, "ImageStreamDDS::create(): invalid magic 0x21534444\n" },
		{ "header", Bytes().text("DDS ").zeros(100).data, "ImageStreamDDS::create(): can't read header\n" },
		{ "size", bad_size.data, "ImageStreamDDS::create(): invalid header size 100\n" },
		{ "pixelformat", bad_pf.data, "ImageStreamDDS::create(): invalid pixelformat size 31\n" },
		{ "masks", dds(4, 4, 1, odd).zeros(64).data, "ImageStreamDDS::create(): unsupported format 32 0x000000ff 0x0000ff00 0x00000000 0x00000000\n" },
		{ "fourcc", dds(4, 4, 1, cc).zeros(64).data, "ImageStreamDDS::create(): unsupported dwFourCC 0x12345678\n" },
		{ "dxgi", dx10(4, 4, 0).zeros(64).data, "ImageStreamDDS::create(): unsupported dwDXGIFormat 0\n" },
		{ "mipmaps", mipmaps.data, "ImageStreamDDS::create(): invalid mipmap count 255\n" },
		{ "data", short_data.data, "ImageStreamDDS::load(): can't read image\n" },
		{ "layers", dx10(4, 4, 28, 3, 0, 0x80000000u).zeros(64).data, "Image::create(): invalid image parameters 4x4x1 l2147483648\n" },
		{ "array", dx10(64, 64, 28, 3, 0, 60000).zeros(64).data, "ImageStreamDDS::load(): can't read image\n" },
	};
	for(const Case &test : cases) {
		std::vector<std::string> lines = StreamsTest::loadErrors(image_stream_dds, test.file);
		// Has to stop the test here, because front() and back() of an empty vector are undefined.
		ASSERT_FALSE(lines.empty()) << test.name;
		EXPECT_EQ(lines.front(), test.line) << test.name;
		// a header fault also fails the operation
		std::string last = (std::string(test.line).find("::load()") != std::string::npos) ? test.line : "ImageStreamDDS::load(): can't create image\n";
		// A fault found while reading pixels is reported by load() itself, so first and last line
		// are the same. Other faults give their cause first and "can't create image" last.
		EXPECT_EQ(lines.back(), last) << test.name;
	}
}

TEST(ImageDDSTest, PillowFilesAndSaves) {
	TempDirectory::Directory directory;
	std::vector<StreamsTest::PeerFile> files = StreamsTest::makePeerFiles("dds", directory);
	// Guards the files[0] accesses below. The entry's name leads to two files: the .dds to load
	// and a .raw with the pixels expected from it.
	ASSERT_EQ(files.size(), 1u);
	Image image;
	ASSERT_TRUE(image.load(directory.path((files[0].name + ".dds").c_str()).c_str()));
	EXPECT_EQ(image.getFormatName(), files[0].format);
	EXPECT_EQ(StreamsTest::pixels(image), StreamsTest::readFile(directory.path((files[0].name + ".raw").c_str())));
	// our DX10 form of the same pixels
	ASSERT_TRUE(image.save(directory.path("ours.dds").c_str()));
	EXPECT_EQ(StreamsTest::checkWithPeer("dds", { { "ours", &image } }, directory), "ours ok\n");
}
