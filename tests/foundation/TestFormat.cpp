// Format table: the compiled tables against their source file, the name
// lookups, component changes and the per-pixel float codecs.
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <NorvaneTest.h>

#include <foundation/PelkFormat.h>
#include <format/NorvaneFormat.h>

#include <NorvaneTestLog.h>

using namespace Pelk;
using NorvaneTest::LogLines;

namespace {

	// Checks the pixel format functions against the tab-separated source table and against
	// hand-written cases. read_table() turns the file into rows, and the first test walks them,
	// comparing names, sizes, flags and conversions with what the compiled functions return, using
	// cell_format() to resolve conversion cells. Later tests cover predicates, name searches,
	// component changes and the conversion of single pixels to and from floats. The last tests
	// contrast the internal functions, which stop the process on a number out of range, with the
	// public ones, which log it and go on.
	struct Row {
		uint32_t value;
		std::vector<std::string> cells;
	};

	std::vector<Row> read_table() {
		std::vector<Row> rows;
		// If the file can't be opened the loop reads nothing and the result is empty, which the
		// caller's row count check then reports.
		std::ifstream file(NorvaneTest::sourcePath("Pelk/source/foundation/PelkFormat.tsv"));
		std::string line;
		while(std::getline(file, line)) {
			if(line.empty() || line[0] == '#') continue;
			Row row;
			std::stringstream stream(line);
			std::string cell;
			while(std::getline(stream, cell, '\t')) row.cells.push_back(cell);
			// The first cell is the numeric format value. std::stoul throws if it is not a number,
			// so a malformed row ends the test rather than being skipped.
			row.value = (uint32_t)std::stoul(row.cells[0]);
			// the VkFormat column belongs to the Vulkan back end's tests
			row.cells.erase(row.cells.begin() + 3);
			rows.push_back(row);
		}
		return rows;
	}

	// a conversion cell names a format, "." the format itself
	Format cell_format(const Row &row, uint32_t index) {
		const std::string &cell = row.cells[index];
		if(cell == ".") return (Format)row.value;
		// Searches with getFormatName() instead of findFormatName(), so resolving a cell does not
		// depend on the lookup that the same test checks.
		for(uint32_t i = 0; i < NumFormats; i++) {
			if(cell == getFormatName((Format)i)) return (Format)i;
		}
		// Records a failure without stopping, so the remaining cells and rows are still compared.
		ADD_FAILURE() << "unknown format " << cell;
		return FormatUnknown;
	}

} // namespace

TEST(FormatTest, CompiledTablesMatchSource) {
	std::vector<Row> rows = read_table();
	// The table must have as many rows as there are formats. Being fatal, this also keeps an
	// unreadable file from passing as a loop over nothing.
	ASSERT_EQ(rows.size(), (size_t)NumFormats);
	// The order must follow the conversion columns of the table: map i is compared with cell 9 + i
	// below.
	Format (*const maps[])(Format) = {
		toPixelFormat, toNormFormat, toSRGBFormat, toSignedFormat, toUnsignedFormat,
		toFloatFormat, to8BitFormat, to16BitFormat, to32BitFormat,
	};
	for(const Row &row : rows) {
		Format format = (Format)row.value;
		SCOPED_TRACE(row.cells[1]);
		// After the Vulkan column is removed, the cells are: 0 value, 1 name, 2 GLSL name, 3
		// components, 4 bytes, 5 and 6 block width and height, 7 flags, 8 storage class, 9 to 17
		// the nine conversions. A new column shifts these indices.
		ASSERT_EQ(row.cells.size(), 18u);
		EXPECT_STREQ(getFormatName(format), row.cells[1].c_str());
		EXPECT_STREQ(getGLSLFormatName(format), (row.cells[2] == "-") ? "unknown" : row.cells[2].c_str());
		EXPECT_EQ(getFormatComponents(format), std::stoul(row.cells[3]));
		// The flags are written in hexadecimal, unlike the other numeric columns.
		uint32_t flags = (uint32_t)std::stoul(row.cells[7], nullptr, 16);
		EXPECT_EQ(getFormatFlags(format), flags);
		uint32_t bytes = (uint32_t)std::stoul(row.cells[4]);
		bool block = (flags & FormatFlagBlock);
		// One byte column serves two functions. For a block format it is the size of a block and
		// the pixel size is 0; for other formats it is the size of a pixel and the block size is
		// 0.
		EXPECT_EQ(getFormatPixelSize(format), block ? 0 : bytes);
		EXPECT_EQ(getFormatBlockSize(format), block ? bytes : 0);
		EXPECT_EQ(getFormatBlockWidth(format), std::stoul(row.cells[5]));
		EXPECT_EQ(getFormatBlockHeight(format), std::stoul(row.cells[6]));
		for(uint32_t i = 0; i < 9; i++) EXPECT_EQ(maps[i](format), cell_format(row, 9 + i)) << "map " << i;
		// storage classes: equal exactly when the storage column is equal
		for(const Row &other : rows) {
			// Compares every pair in both orders, so a result that depended on the order of the
			// arguments would show.
			EXPECT_EQ(isSameFormats(format, (Format)other.value), row.cells[8] == other.cells[8]) << other.cells[1];
		}
		// every name is found again, in any letter case
		if(format != FormatUnknown && !isMixedFormat(format)) {
			// The unknown and mixed formats are left out of this round trip. The cast to unsigned
			// char is needed because toupper() is undefined for negative values.
			std::string upper = row.cells[1];
			for(char &c : upper) c = (char)toupper((unsigned char)c);
			EXPECT_EQ(findFormatName(upper.c_str()), format);
		}
	}
}

TEST(FormatTest, Predicates) {
	EXPECT_TRUE(isPlainFormat(FormatDu24));
	EXPECT_FALSE(isPixelFormat(FormatRGBu10Au2n));
	EXPECT_FALSE(isColorFormat(FormatDu16));
	EXPECT_TRUE(is64BitFormat(FormatRGBAf64));
	// The u8 and u16 predicates go by storage and not by exact layout: normalized, reordered and
	// packed 4-bit formats count as u8, and a combined depth and stencil format counts as u16
	// through its depth part.
	EXPECT_TRUE(isu8Format(FormatBGRAu8n));
	EXPECT_TRUE(isu8Format(FormatRGBAu4n));
	EXPECT_TRUE(isu16Format(FormatDu16Su8));
	EXPECT_TRUE(isIntegerFormat(FormatRi8));
	EXPECT_FALSE(isIntegerFormat(FormatBC6RGBf16s));
	EXPECT_TRUE(isBC15Format(FormatBC5RGu8n));
	EXPECT_FALSE(isBC15Format(FormatBC6RGBf16s));
	EXPECT_TRUE(isBC67Format(FormatBC7RGBAu8ns));
	EXPECT_TRUE(isETC2Format(FormatEACRi8n));
	EXPECT_TRUE(isASTCFormat(FormatASTC88RGBAf16));
	EXPECT_FALSE(isASTCFormat(FormatDu16));
	// 127 is the last valid number, so this pair has to move when a format is added.
	EXPECT_TRUE(isValidFormat(127));
	EXPECT_FALSE(isValidFormat(128));
}

TEST(FormatTest, FindFormatName) {
	// The search ignores letter case but needs the whole name: a single letter, an unknown prefix
	// or one extra character at the end gives FormatUnknown.
	struct Case { const char *name; Format format; } cases[] = {
		{ "", FormatUnknown }, { "r", FormatUnknown }, { "x8", FormatUnknown }, { "ab", FormatUnknown },
		{ "bc7rgbau8ns", FormatBC7RGBAu8ns }, { "DF32SU8", FormatDf32Su8 }, { "RGBAu8", FormatRGBAu8 },
		{ "rgbau8n", FormatRGBAu8n }, { "RGBAu8nsx", FormatUnknown }, { "BGRAu8ns", FormatBGRAu8ns },
		{ "astc85rgbau8n", FormatASTC85RGBAu8n }, { "ETC2RGBu8Au1n", FormatETC2RGBu8Au1n },
		// the letters choose one range: a depth name never finds a colour format
		{ "du16", FormatDu16 }, { "Unknown", FormatUnknown },
	};
	for(const Case &c : cases) EXPECT_EQ(findFormatName(c.name), c.format) << c.name;
	// A null name is accepted and treated like one that isn't found.
	EXPECT_EQ(findFormatName(nullptr), FormatUnknown);
}

TEST(FormatTest, FindGLSLFormatName) {
	struct Case { const char *name; Format format; } cases[] = {
		{ "R8I", FormatRi8 }, { "rgba8", FormatRGBAu8n }, { "r11f_g11f_b10f", FormatRGf11Bf10 },
		{ "unknown", FormatUnknown }, { "", FormatUnknown }, { "rgb10_a2", FormatRGBu10Au2n }, { "r64f", FormatRf64 },
	};
	for(const Case &c : cases) EXPECT_EQ(findGLSLFormatName(c.name), c.format) << c.name;
	// Two formats share the name rgba8, and the search above returns FormatRGBAu8n for it. Going
	// from format to GLSL name and back therefore does not always return the starting format.
	EXPECT_STREQ(getGLSLFormatName(FormatRGBAu8ns), "rgba8");
	EXPECT_STREQ(getGLSLFormatName(FormatBC1RGBu8n), "unknown");
	EXPECT_STREQ(getFormatName(FormatUnknown), "Unknown");
}

TEST(FormatTest, ToFormatComponents) {
	// The component type is kept where a matching format exists. Otherwise a near one is chosen:
	// RGBAu8ns with one component becomes Ru8n, ten-bit colour becomes Ru16n, a depth format
	// becomes its colour equivalent and a block format an uncompressed one. Counts outside 1 to 4
	// give FormatUnknown.
	struct Case { Format format; uint32_t components; Format result; } cases[] = {
		{ FormatRGBAu8ns, 3, FormatRGBu8ns }, { FormatRGBAu8ns, 1, FormatRu8n }, { FormatRf16, 4, FormatRGBAf16 },
		{ FormatRGBAu8n, 0, FormatUnknown }, { FormatRGBAu8n, 5, FormatUnknown }, { FormatRGBu10Au2n, 1, FormatRu16n },
		{ FormatDf32, 1, FormatRf32 }, { FormatRi16n, 2, FormatRGi16n }, { FormatRGBAi32, 1, FormatRi32 },
		{ FormatBC5RGu8n, 4, FormatRGBAu8n },
	};
	for(const Case &c : cases) EXPECT_EQ(toFormatComponents(c.format, c.components), c.result) << getFormatName(c.format) << " " << c.components;
}

TEST(FormatTest, GetPixelValue) {
	// The value 7 marks components that a call did not write.
	float v[4] = { 7.0f, 7.0f, 7.0f, 7.0f };
	int8_t i8[2] = { -128, 127 };
	// The return value is the number of components, and a stride of 0 means they are tightly
	// packed. Both ends of the signed range must decode to exactly -1 and 1.
	EXPECT_EQ(getPixelFormatValue(FormatRGi8n, v, i8, 0), 2u);
	EXPECT_EQ(v[0], -1.0f);
	EXPECT_EQ(v[1], 1.0f);
	uint16_t u16 = 65535;
	EXPECT_EQ(getPixelFormatValue(FormatRu16n, v, &u16, 0), 1u);
	EXPECT_EQ(v[0], 1.0f);
	// strides: components 4 bytes apart, 16-bit strides rounded down to 2
	uint8_t spaced[8] = { 10, 0, 0, 0, 20, 0, 0, 0 };
	EXPECT_EQ(getPixelFormatValue(FormatRGu8, v, spaced, 4), 2u);
	EXPECT_EQ(v[0], 10.0f);
	EXPECT_EQ(v[1], 20.0f);
	// A stride of 5 is rounded down to 4, so the second component is read from halves[2]. These
	// are half floats: 0x3c00 is 1 and 0xc000 is -2, while 0xffff between them is a NaN that would
	// show up if the stride were wrong.
	uint16_t halves[3] = { 0x3c00, 0xffff, 0xc000 };
	EXPECT_EQ(getPixelFormatValue(FormatRGf16, v, halves, 5), 2u);
	EXPECT_EQ(v[0], 1.0f);
	EXPECT_EQ(v[1], -2.0f);
	// 64-bit classes are not decoded and leave the output alone
	float untouched[4] = { 7.0f, 7.0f, 7.0f, 7.0f };
	uint64_t wide[4] = {};
	EXPECT_EQ(getPixelFormatValue(FormatRGBAu64, untouched, wide, 0), 0u);
	EXPECT_EQ(untouched[0], 7.0f);
	EXPECT_EQ(untouched[3], 7.0f);
	// no source or a block format: zeros, one per component
	EXPECT_EQ(getPixelFormatValue(FormatBC1RGBu8n, untouched, wide, 0), 3u);
	EXPECT_EQ(untouched[0], 0.0f);
	EXPECT_EQ(untouched[2], 0.0f);
	// The format has three components, so the fourth float keeps its old value.
	EXPECT_EQ(untouched[3], 7.0f);
	EXPECT_EQ(getPixelFormatValue(FormatRGBAf32, v, nullptr, 0), 4u);
	EXPECT_EQ(v[3], 0.0f);
}

TEST(FormatTest, SetPixelValue) {
	// Values are clamped to the range of the component and then cut towards zero, not rounded: 0.5
	// * 255 = 127.5 is stored as 127, and -7.9 as -7. A NaN becomes 0. In the signed normalized
	// formats -1 maps to the lowest integer, -128 or -32768.
	struct Case { Format format; float value; int64_t stored; } cases[] = {
		{ FormatRu8, 300.0f, 255 }, { FormatRu8, -5.0f, 0 }, { FormatRi8n, -1.0f, -128 }, { FormatRi8n, 1.0f, 127 },
		{ FormatRu8n, 0.5f, 127 }, { FormatRi8, -300.0f, -128 }, { FormatRu16n, 1.0f, 65535 }, { FormatRi16n, -1.0f, -32768 },
		{ FormatRu16, 70000.0f, 65535 }, { FormatRu32, -1.0f, 0 }, { FormatRu32, 1e20f, 4294967295ll },
		{ FormatRi32, 1e20f, 2147483647 }, { FormatRi32, -1e20f, -2147483648ll }, { FormatRi32, -7.9f, -7 },
		{ FormatRu8, NAN, 0 },
	};
	for(const Case &c : cases) {
		uint8_t data[8] = {};
		EXPECT_EQ(setPixelFormatValue(c.format, data, &c.value, 0), 1u) << getFormatName(c.format);
		// Wide enough for both 4294967295 and -2147483648. The bytes are read back with the
		// signedness and width of the format, through memcpy since the buffer is a plain byte
		// array.
		int64_t stored = 0;
		if(isu8Format(c.format)) stored = data[0];
		else if(isi8Format(c.format)) stored = (int8_t)data[0];
		else if(isu16Format(c.format)) { uint16_t x; memcpy(&x, data, 2); stored = x; }
		else if(isi16Format(c.format)) { int16_t x; memcpy(&x, data, 2); stored = x; }
		else if(isu32Format(c.format)) { uint32_t x; memcpy(&x, data, 4); stored = x; }
		else if(isi32Format(c.format)) { int32_t x; memcpy(&x, data, 4); stored = x; }
		EXPECT_EQ(stored, c.stored) << getFormatName(c.format) << " " << c.value;
	}
	float one[4] = { 1.0f, 1.0f, 1.0f, 1.0f };
	// The pattern shows whether a refused call wrote to the destination. Block, packed ten-bit and
	// 64-bit formats all return 0 and must leave the first byte alone.
	uint8_t data[16] = { 0xaa, 0xaa, 0xaa, 0xaa };
	EXPECT_EQ(setPixelFormatValue(FormatBC1RGBu8n, data, one, 0), 0u);
	EXPECT_EQ(setPixelFormatValue(FormatRGBu10Au2n, data, one, 0), 0u);
	EXPECT_EQ(setPixelFormatValue(FormatRGBAf64, data, one, 0), 0u);
	EXPECT_EQ(data[0], 0xaa);
	// a half float round trip with spaced components
	float halves[2] = { 0.5f, -3.0f }, back[2] = {};
	// Both values are exactly representable as half floats, so the round trip can be compared for
	// equality. With a stride of 4 they are stored at bytes 0 and 4.
	EXPECT_EQ(setPixelFormatValue(FormatRGf16, data, halves, 4), 2u);
	EXPECT_EQ(getPixelFormatValue(FormatRGf16, back, data, 4), 2u);
	EXPECT_EQ(back[0], 0.5f);
	EXPECT_EQ(back[1], -3.0f);
}

TEST(FormatDeathTest, FormatOutOfRange) {
	// NumFormats is the first number past the valid range. Here the internal function ends the
	// process, while the public one tested below returns a name.
	EXPECT_CHECK_DEATH(getFormatName((Format)NumFormats), "invalid format");
}

TEST(FormatTest, PublicFunctions) {
	// Pins the public number of a format, so inserting a format before it would be noticed here.
	EXPECT_EQ((uint32_t)Norvane::FormatRGBAu8n, 17u);
	EXPECT_EQ(Norvane::findFormatName("rgbau8ns"), Norvane::FormatRGBAu8ns);
	EXPECT_STREQ(Norvane::getGLSLFormatName(Norvane::FormatRGBAu8ns), "rgba8");
	EXPECT_EQ(Norvane::toFormatComponents(Norvane::FormatRf16, 4), Norvane::FormatRGBAf16);
	EXPECT_TRUE(Norvane::isASTCFormat(Norvane::FormatASTC66RGBAf16));
	EXPECT_EQ(Norvane::getFormatBlockWidth(Norvane::FormatASTC85RGBAu8n), 8u);
	float v = 0.5f;
	uint8_t byte = 0;
	EXPECT_EQ(Norvane::setPixelFormatValue(Norvane::FormatRu8n, &byte, &v, 0), 1u);
	EXPECT_EQ(byte, 127);
	// numbers beyond the enumeration are taken as FormatUnknown
	LogLines log;
	Norvane::Format bad = (Norvane::Format)1000;
	EXPECT_STREQ(Norvane::getFormatName(bad), "Unknown");
	EXPECT_EQ(Norvane::getFormatComponents(bad), 0u);
	EXPECT_FALSE(Norvane::isColorFormat(bad));
	// Each of the three calls logs its own line, even the one that just returns false.
	ASSERT_EQ(log.lines.size(), 3u);
	EXPECT_EQ(log.lines[0], "getFormatName(): invalid format 1000\n");
}
