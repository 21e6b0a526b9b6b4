// KTX stream: the OpenGL tables, the orientation rule, the KTX 1.1 layout of
// rows, faces and levels (and the tight form of older files), saves that load
// back, and the lines of refused input.
#include <string>
#include <vector>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include <format/stream/PelkImageKTX.h>

#include "../foundation/ImageTest.h"
#include "TestImageStreamsBuilder.h"

using namespace Pelk;
using StreamsTest::Bytes;

namespace {

	// The defaults describe a 1 x 1 file that loads as RGBAu8n: one face, one level, no key/value
	// data. Tests change just the fields they are about. A depth or layers of 0 means that the
	// file has no such dimension.
	struct Fields {
		uint32_t type = 0x1401, size = 1, format = 0x1908, internal = 0x8058;
		uint32_t width = 1, height = 1, depth = 0, layers = 0, faces = 1, mipmaps = 1, key_values = 0;
	};

	// Writes 16 words, 64 bytes, with the format repeated as the base internal format. The words
	// from type on start at offset 16, which gives the offsets used below: layers at 16 + 32,
	// faces at 16 + 36, levels at 16 + 40. Nothing checks the fields, so broken headers can be
	// built too.
	Bytes ktx(const Fields &f) {
		Bytes ret;
		ret.u32(ImageStreamKTX::Magic).u32(ImageStreamKTX::Magic1).u32(ImageStreamKTX::Magic2).u32(ImageStreamKTX::KTX_ENDIANNESS);
		ret.u32(f.type).u32(f.size).u32(f.format).u32(f.internal).u32(f.format).u32(f.width).u32(f.height).u32(f.depth);
		ret.u32(f.layers).u32(f.faces).u32(f.mipmaps).u32(f.key_values);
		return ret;
	}

	Bytes key_value(const std::string &key, const std::string &value) {
		std::string pair = key + std::string(1, '\0') + value + std::string(1, '\0');
		Bytes ret;
		ret.u32((uint32_t)pair.size()).text(pair);
		// The size word leaves this padding out. "KTXorientation" with "S=r,T=d" is 14 + 1 + 7 + 1
		// = 23 bytes, padded by 1, so the entry takes 4 + 23 + 1 = 28. The outer % 4 keeps a pair
		// that is already aligned from getting 4 extra bytes.
		ret.zeros((4 - pair.size() % 4) % 4);
		return ret;
	}

	// a 1 x 2 RGBA8 file with rows 1, 2, 3, 4 and 5, 6, 7, 8
	Bytes rgba_rows(const Bytes &pairs) {
		Fields f;
		f.height = 2;
		// The header counts the key/value data in bytes, with size words and padding included. A
		// wrong count would make the loader look for the image size in the wrong place.
		f.key_values = (uint32_t)pairs.size();
		return ktx(f).bytes(pairs.data).u32(8).bytes({ 1, 2, 3, 4, 5, 6, 7, 8 });
	}

} // namespace

/*
 */
TEST(ImageKTXTest, TablesHoldTheGLValues) {
	struct Row {
		Format format;
		uint32_t internal, format_, type;
	};
	// Some codes are shared. RGBAu8n and BGRAu8n both have 0x8058 and differ in the second value,
	// and RGf64 is described as four 32-bit floats, which fill the same 16 bytes. Zeros in all
	// three columns mark a format that KTX can't hold here.
	const Row rows[] = {
		{ FormatRi8, 0x8231, 0x8D94, 0x1400 }, { FormatRu8n, 0x8229, 0x1903, 0x1401 }, { FormatRGi8n, 0x8F95, 0x8227, 0x1400 },
		{ FormatRGBu8, 0x8D7D, 0x8D98, 0x1401 }, { FormatRGBu8ns, 0x8C41, 0x1907, 0x1401 }, { FormatRGBAi8n, 0x8F97, 0x1908, 0x1400 },
		{ FormatRGBAu8n, 0x8058, 0x1908, 0x1401 }, { FormatBGRAu8n, 0x8058, 0x80E1, 0x1401 }, { FormatBGRAu8ns, 0x8C43, 0x80E1, 0x1401 },
		{ FormatRu16, 0x8234, 0x8D94, 0x1403 }, { FormatRf16, 0x822D, 0x1903, 0x140B }, { FormatRGu16n, 0x822C, 0x8227, 0x1403 },
		{ FormatRGBi16n, 0x8F9A, 0x1907, 0x1402 }, { FormatRGBAf16, 0x881A, 0x1908, 0x140B }, { FormatRu32, 0x8236, 0x8D94, 0x1405 },
		{ FormatRf32, 0x822E, 0x1903, 0x1406 }, { FormatRGf32, 0x8230, 0x8227, 0x1406 }, { FormatRGBi32, 0x8D83, 0x8D98, 0x1404 },
		{ FormatRGBAf32, 0x8814, 0x1908, 0x1406 }, { FormatRi64, 0x823B, 0x8228, 0x1404 }, { FormatRGf64, 0x8814, 0x1908, 0x1406 },
		{ FormatRGBAu4n, 0x8056, 0x1908, 0x8365 }, { FormatRu5Gu6Bu5n, 0x8D62, 0x1907, 0x8364 }, { FormatRGBu10Au2, 0x906F, 0x1908, 0x8368 },
		{ FormatRGf11Bf10, 0x8C3A, 0x1907, 0x8C3B }, { FormatBC1RGBAu8n, 0x83F1, 0, 0 }, { FormatBC3RGBAu8ns, 0x8C4F, 0, 0 },
		{ FormatBC4Ri8n, 0x8DBC, 0, 0 }, { FormatBC6RGBf16u, 0x8E8F, 0, 0 }, { FormatBC7RGBAu8ns, 0x8E8D, 0, 0 }, { FormatEACRGi8n, 0x9273, 0, 0 },
		{ FormatETC2RGBu8Au1ns, 0x9277, 0, 0 }, { FormatASTC44RGBAf16, 0x93B0, 0, 0 }, { FormatASTC88RGBAu8n, 0x93B7, 0, 0 },
		{ FormatASTC65RGBAu8ns, 0x93D3, 0, 0 }, { FormatRGBf21, 0, 0, 0 }, { FormatRGBAf64, 0, 0, 0 }, { FormatDu16, 0, 0, 0 },
	};
	for(const Row &row : rows) {
		EXPECT_EQ(ImageStreamKTX::gl_internal_formats[row.format], row.internal) << getFormatName(row.format);
		EXPECT_EQ(ImageStreamKTX::gl_formats[row.format], row.format_) << getFormatName(row.format);
		EXPECT_EQ(ImageStreamKTX::gl_types[row.format], row.type) << getFormatName(row.format);
	}
	// every pixel format with an internal format has a format and a type, no block format has
	uint32_t count = 0;
	for(uint32_t i = 1; i < NumFormats; i++) {
		Format format = (Format)i;
		if(ImageStreamKTX::gl_internal_formats[i] == 0) continue;
		count++;
		bool block = isBlockFormat(format);
		EXPECT_EQ(ImageStreamKTX::gl_formats[i] == 0, block) << getFormatName(format);
		EXPECT_EQ(ImageStreamKTX::gl_types[i] == 0, block) << getFormatName(format);
	}
	// Pins how many formats can be written, so adding or dropping a table entry means changing
	// this number as well.
	EXPECT_EQ(count, 114u);
}

TEST(ImageKTXTest, InternalFormatsGiveTheLowestFormat) {
	// The reverse lookup is ambiguous where formats share a code: 0x823B is written for both RGi32
	// and Ri64, and 0x93B0 for the u8n and f16 kinds of ASTC44. The format that comes first in the
	// enumeration has to win.
	const std::pair<uint32_t, Format> cases[] = {
		{ 0x8058, FormatRGBAu8n }, { 0x93B0, FormatASTC44RGBAu8n }, { 0x823B, FormatRGi32 }, { 0x8814, FormatRGBAf32 }, { 0x8D64, FormatETC2RGBu8n },
	};
	for(const auto &test : cases) {
		Fields f;
		f.internal = test.first;
		Image image;
		// The file ends right after its header, so with this last argument the load must succeed
		// without any pixel data.
		ASSERT_TRUE(StreamsTest::load(image_stream_ktx, ktx(f).data, image, true)) << test.first;
		EXPECT_EQ(image.getFormat(), test.second) << test.first;
	}
	// unsized internal formats by their type
	const std::pair<std::pair<uint32_t, uint32_t>, Format> fallbacks[] = {
		{ { 0x1909, 0x1401 }, FormatRu8n }, { { 0x1909, 0x140B }, FormatRf16 }, { { 0x1907, 0x1402 }, FormatRGBi16n }, { { 0x1908, 0x1406 }, FormatRGBAf32 },
	};
	for(const auto &test : fallbacks) {
		Fields f;
		// The format field keeps its default 0x1908 even for the one and three component cases, so
		// the result has to come from the internal format and the type.
		f.internal = test.first.first;
		f.type = test.first.second;
		Image image;
		ASSERT_TRUE(StreamsTest::load(image_stream_ktx, ktx(f).data, image, true));
		EXPECT_EQ(image.getFormat(), test.second) << test.first.first;
	}
	// a 64-bit format comes back as the 32-bit pair it was written as
	Image wide;
	ASSERT_TRUE(wide.create2D(FormatRu64, 3, 2));
	ImageTest::fill(wide, 5);
	Image loaded;
	ASSERT_TRUE(StreamsTest::load(image_stream_ktx, StreamsTest::save(image_stream_ktx, wide), loaded));
	EXPECT_EQ(loaded.getFormat(), FormatRGu32);
	// The formats differ, so just the bytes are compared: 3 * 2 pixels of 8 bytes, 48 on both
	// sides.
	EXPECT_EQ(StreamsTest::pixels(loaded), StreamsTest::pixels(wide));
}

TEST(ImageKTXTest, RowsRunUpwardsUnlessTheFileSaysDown) {
	struct Case {
		const char *name;
		Bytes pairs;
		std::vector<uint8_t> pixels;
	};
	// The file holds row 1, 2, 3, 4 first. With no orientation pair that is the bottom row, so it
	// ends up last in the image, and T=d keeps the file's order. In the last case T=d under
	// another key must not count, and the search has to go on to the second pair.
	const Case cases[] = {
		{ "none", Bytes(), { 5, 6, 7, 8, 1, 2, 3, 4 } },
		{ "down", key_value("KTXorientation", "S=r,T=d"), { 1, 2, 3, 4, 5, 6, 7, 8 } },
		{ "capital", key_value("KTXOrientation", "S=r,T=d"), { 1, 2, 3, 4, 5, 6, 7, 8 } },
		{ "up", key_value("KTXorientation", "S=r,T=u"), { 5, 6, 7, 8, 1, 2, 3, 4 } },
		{ "other key", Bytes(key_value("Author", "T=d")).bytes(key_value("KTXorientation", "S=r,T=d").data), { 1, 2, 3, 4, 5, 6, 7, 8 } },
	};
	for(const Case &test : cases) {
		Image image;
		ASSERT_TRUE(StreamsTest::load(image_stream_ktx, rgba_rows(test.pairs).data, image)) << test.name;
		EXPECT_EQ(StreamsTest::pixels(image), test.pixels) << test.name;
	}
	// blocks are never flipped
	Fields f;
	f.type = 0;
	f.format = 0;
	f.internal = 0x83F1;
	f.width = 4;
	f.height = 8;
	// Two BC1 blocks of 8 bytes, one above the other. No orientation is given, which would flip
	// pixel rows, yet the blocks must stay in file order.
	Bytes file = ktx(f).u32(16).bytes({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 });
	Image image;
	ASSERT_TRUE(StreamsTest::load(image_stream_ktx, file.data, image));
	EXPECT_EQ(StreamsTest::pixels(image), std::vector<uint8_t>({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 }));
}

TEST(ImageKTXTest, WritesTheStandardPaddings) {
	// This relies on the saver writing a single 28 byte orientation pair. Another key in saved
	// files would move the offset here and the one in CubesCountOneFaceUnlessArrays.
	const size_t data = 64 + 28;		// identifier, header, orientation pair
	struct Case {
		const char *name;
		Format format;
		uint32_t width, height;
		Image::Flags flags;
		std::vector<uint8_t> levels;	// what follows the key/value data, pixels filled 1, 2, 3, ...
	};
	// Each row is padded to 4 bytes and imageSize counts the padding: two R8 rows of 3 give 8. In
	// the chain the levels are 4, 2 and 1 pixels wide, and all of them take 4 bytes.
	const Case cases[] = {
		// one row of 3 bytes padded to 4, counted in imageSize
		{ "RGB8 1x1", FormatRGBu8n, 1, 1, Image::FlagNone, { 4, 0, 0, 0, 1, 2, 3, 0 } },
		{ "R8 3x2", FormatRu8n, 3, 2, Image::FlagNone, { 8, 0, 0, 0, 1, 2, 3, 0, 4, 5, 6, 0 } },
		{ "RGB8 3x1", FormatRGBu8n, 3, 1, Image::FlagNone, { 12, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0 } },
		{ "R8 4x1 chain", FormatRu8n, 4, 1, Image::FlagMipmaps, { 4, 0, 0, 0, 1, 2, 3, 4, 4, 0, 0, 0, 5, 6, 0, 0, 4, 0, 0, 0, 7, 0, 0, 0 } },
	};
	for(const Case &test : cases) {
		Image image;
		ASSERT_TRUE(image.create2D(test.format, test.width, test.height, test.flags));
		// The data size covers all levels, so the numbering runs on through the chain and the
		// second level starts with 5.
		for(size_t i = 0; i < image.getDataSize(); i++) image.getData()[i] = (uint8_t)(i + 1);
		std::vector<uint8_t> file = StreamsTest::save(image_stream_ktx, image);
		// Guards the iterator arithmetic in the next check, which would be undefined for a shorter
		// file.
		ASSERT_GE(file.size(), data) << test.name;
		EXPECT_EQ(std::vector<uint8_t>(file.begin() + data, file.end()), test.levels) << test.name;
		EXPECT_EQ(StreamsTest::readu32(file, 16 + 40), image.getMipmaps()) << test.name;
		Image loaded;
		ASSERT_TRUE(StreamsTest::load(image_stream_ktx, file, loaded)) << test.name;
		EXPECT_TRUE(ImageTest::sameImages(loaded, image)) << test.name;
	}
}

TEST(ImageKTXTest, ReadsTheTightFormOfOlderFiles) {
	// 1x1 RGB8: imageSize 3, the pixel, one byte to pad the slice, one of level padding
	Fields f;
	f.type = 0x1401;
	f.format = 0x1907;
	f.internal = 0x8051;
	f.key_values = 28;
	// An imageSize of 3 instead of 4 is what tells this form from the padded one. The slice is
	// filled from 3 to 4 bytes, and the level padding, worked out from the 3, adds one more, so 5
	// bytes follow the size word.
	Bytes file = ktx(f).bytes(key_value("KTXorientation", "S=r,T=d").data).u32(3).bytes({ 9, 8, 7, 0, 0 });
	Image image;
	ASSERT_TRUE(StreamsTest::load(image_stream_ktx, file.data, image));
	EXPECT_EQ(StreamsTest::pixels(image), std::vector<uint8_t>({ 9, 8, 7 }));
	// without the last padding byte the file is short
	file.data.pop_back();
	// The pixel itself was read by then, so the missing byte is reported as padding and not as
	// image data.
	EXPECT_EQ(StreamsTest::loadErrors(image_stream_ktx, file.data), std::vector<std::string>({ "ImageStreamKTX::load(): can't skip padding\n" }));
}

TEST(ImageKTXTest, CubesCountOneFaceUnlessArrays) {
	for(uint32_t layers : { 1u, 2u }) {
		Image cube;
		ASSERT_TRUE(cube.createCube(FormatRGBAu8n, 4, layers, Image::FlagMipmaps));
		ImageTest::fill(cube, layers);
		std::vector<uint8_t> file = StreamsTest::save(image_stream_ktx, cube);
		size_t level = 64 + 28;
		// A face is 4 * 4 * 4 = 64 bytes. A single cube states the size of one face although six
		// follow, while two layers state 64 * 6 * 2 = 768. A reader that mixes up the two rules
		// loses its place at the next level.
		EXPECT_EQ(StreamsTest::readu32(file, level), (layers == 1) ? 64u : 64u * 6 * layers) << layers;
		// A cube that isn't an array stores 0 layers, not 1, and that is how a reader can tell
		// which size rule applies.
		EXPECT_EQ(StreamsTest::readu32(file, 16 + 32), (layers == 1) ? 0u : layers);
		EXPECT_EQ(StreamsTest::readu32(file, 16 + 36), 6u);
		Image loaded;
		ASSERT_TRUE(StreamsTest::load(image_stream_ktx, file, loaded)) << layers;
		EXPECT_TRUE(ImageTest::sameImages(loaded, cube)) << layers;
	}
}

TEST(ImageKTXTest, SavesLoadBackUnchanged) {
	struct Case {
		Image::Type type;
		Format format;
		uint32_t layers;
	};
	const Case cases[] = {
		{ Image::Type2D, FormatRGBu8n, 3 }, { Image::Type3D, FormatRGu16n, 1 }, { Image::Type2D, FormatBC1RGBAu8n, 1 },
		{ Image::Type2D, FormatASTC66RGBAu8n, 2 }, { Image::Type2D, FormatRGBAf32, 1 }, { Image::Type2D, FormatETC2RGBAu8n, 1 },
	};
	for(const Case &test : cases) {
		Image image;
		// 13 x 7 fits neither the 4 byte rows of RGB8 nor whole blocks: an RGB8 row of 39 bytes is
		// padded to 40, and 4 x 4 blocks need 4 x 2 to cover the picture. The smaller levels
		// repeat this with other remainders.
		ASSERT_TRUE(image.create(test.type, test.format, Size(13, 7, 3), test.layers, Image::FlagMipmaps));
		ImageTest::fill(image, test.format);
		Image loaded;
		ASSERT_TRUE(StreamsTest::load(image_stream_ktx, StreamsTest::save(image_stream_ktx, image), loaded)) << getFormatName(test.format);
		EXPECT_TRUE(ImageTest::sameImages(loaded, image)) << getFormatName(test.format);
	}
}

TEST(ImageKTXTest, MissingLevelsStayZero) {
	// a 4x4 file holding 2 of its 3 levels, and one that holds none of its chain (num_mipmaps 0)
	Fields f;
	f.width = 4;
	f.height = 4;
	f.mipmaps = 2;
	// The levels are 4 * 4 * 4 = 64 and 2 * 2 * 4 = 16 bytes, filled with 1 and 2 so that a level
	// read into the wrong place is noticed.
	Bytes file = ktx(f).u32(64).bytes(std::vector<uint8_t>(64, 1)).u32(16).bytes(std::vector<uint8_t>(16, 2));
	Image image;
	ASSERT_TRUE(StreamsTest::load(image_stream_ktx, file.data, image));
	// The image gets its full chain of 4, 2 and 1 pixels although the file counts two levels. The
	// one pixel of the last level must be cleared, not left with whatever the memory held.
	ASSERT_EQ(image.getMipmaps(), 3u);
	EXPECT_EQ(image.getData(Slice(0, 1, 0, 1, 1, 1))[0], 2);
	EXPECT_EQ(std::vector<uint8_t>(image.getData(Slice(0, 1, 0, 1, 2, 1)), image.getData(Slice(0, 1, 0, 1, 2, 1)) + 4), std::vector<uint8_t>(4, 0));
	// A count of 0 still comes with the data of the base level, and the image gets that level
	// alone. The same object is loaded again, so its former chain has to go.
	f.mipmaps = 0;
	Bytes one = ktx(f).u32(64).bytes(std::vector<uint8_t>(64, 3));
	ASSERT_TRUE(StreamsTest::load(image_stream_ktx, one.data, image));
	EXPECT_EQ(image.getMipmaps(), 1u);
	EXPECT_EQ(StreamsTest::pixels(image), std::vector<uint8_t>(64, 3));
}

TEST(ImageKTXTest, BadInputGivesOneLine) {
	Bytes swapped;
	// Four words and 48 zeros make a full 64 byte header, so the refusal is due to the endianness
	// word and not to a short read.
	swapped.u32be(ImageStreamKTX::Magic).u32be(ImageStreamKTX::Magic1).u32be(ImageStreamKTX::Magic2).u32be(ImageStreamKTX::KTX_ENDIANNESS).zeros(48);
	Fields overflow;
	// The 8 bytes are a pair size of 0xFFFFFFFF and one more word. Rounding that size up to a
	// multiple of 4 wraps to 0 in 32 bits, and a valid 4 byte image follows, so a loader that lets
	// the size wrap could accept the file.
	overflow.key_values = 8;
	Fields chain;
	chain.width = 4;
	// A 4 x 1 image has three levels, 4, 2 and 1 pixels wide, so a count of 4 is one too many.
	chain.mipmaps = 4;
	Fields size;
	Fields unknown;
	unknown.internal = 0x1234;
	Fields big;
	// 4096 * 4096 * 4 is 0x4000000, the size given in the file, so the size check passes and the
	// load fails on the data, of which just 100 bytes are there.
	big.width = 4096;
	big.height = 4096;
	struct Case {
		const char *name;
		std::vector<uint8_t> file;
		std::vector<std::string> lines;
	};
	const Case cases[] = {
		{ "magic", Bytes().text("KTX 11").zeros(60).data, { "ImageStreamKTX::create(): invalid magic 0x2058544b 0x00003131 0x00000000\n", "ImageStreamKTX::load(): can't create image\n" } },
		{ "big-endian", swapped.data, { "ImageStreamKTX::create(): unsupported endianness 0x01020304\n", "ImageStreamKTX::load(): can't create image\n" } },
		{ "format", ktx(unknown).data, { "ImageStreamKTX::create(): unsupported internal format 0x1234\n", "ImageStreamKTX::load(): can't create image\n" } },
		{ "chain", ktx(chain).data, { "ImageStreamKTX::create(): invalid image size\n", "ImageStreamKTX::load(): can't create image\n" } },
		{ "key value", ktx(overflow).u32(0xFFFFFFFF).u32(0).u32(4).zeros(4).data, { "ImageStreamKTX::load(): can't read key value size\n" } },
		{ "image size", ktx(size).u32(8).zeros(8).data, { "ImageStreamKTX::load(): invalid image size\n" } },
		{ "short", ktx(big).u32(0x4000000).zeros(100).data, { "ImageStreamKTX::load(): can't read image\n" } },
	};
	// Lines are compared in full and in order. A header refused in create() is followed by a
	// second line from load(), while errors after it give one line.
	for(const Case &test : cases) EXPECT_EQ(StreamsTest::loadErrors(image_stream_ktx, test.file), test.lines) << test.name;
}
