// EXIF reader: value texts by type, the EXIF, GPS and maker note
// sub-directories, both byte orders, and broken blocks; the metadata writer.
#include <string>
#include <vector>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include <core/PelkBlob.h>
#include <format/PelkExif.h>

#include "TestImageTIFFBuilder.h"

using namespace Pelk;
using NorvaneTest::LogLines;
using TiffBuilder::Block;
using TiffBuilder::Entry;

namespace {

	struct Result {
		bool status;
		std::string text;
	};

	// reads a block from the stream offset 3, so that offsets count from there
	Result read_block(const Block &block, uint32_t depth = 1) {
		// These three bytes are not part of the block. A reader that counted offsets from the
		// start of the stream would land three bytes early and fail the tests.
		std::vector<uint8_t> bytes = { 0xAA, 0xBB, 0xCC };
		bytes.insert(bytes.end(), block.bytes.begin(), block.bytes.end());
		Blob blob(bytes.data(), bytes.size());
		// The stream position and the base offset passed to readTIFF() have to agree: both are 3,
		// the first byte of the block.
		blob.seek(3);
		String text;
		bool status = Exif::readTIFF(blob, 3, depth, text);
		return Result { status, text.get() };
	}

	class ExifOrder : public ::testing::TestWithParam<bool> {
	};

	INSTANTIATE_TEST_SUITE_P(ByteOrder, ExifOrder, ::testing::Values(false, true), [](const ::testing::TestParamInfo<bool> &info) {
		return std::string((info.param) ? "BigEndian" : "LittleEndian");
	});

	TEST_P(ExifOrder, ValuesByType) {
		struct Case {
			const char *name;
			// A plain function pointer, so the lambdas in the tables capture nothing. They get the
			// block as an argument because the entries they make depend on its byte order.
			Entry (*make)(const Block &);
			const char *expected;
		};
		// TIFF keeps values of up to four bytes in the entry itself and longer ones at an offset,
		// so the cases come in pairs: "abc" with its zero fills the field exactly, "Canon" needs
		// an offset. Rationals print as a fraction for 1/200, as a quotient for 28/10 = 2.8 and
		// with ".0" for 5/1; -2/3 gives -0.666667. Bytes print as decimal numbers, so the
		// character '0' becomes 48. An unknown type or a tag that is left out still counts as
		// success and logs nothing.
		const Case cases[] = {
			{ "ascii at offset", [](const Block &b) { return b.ascii(0x010F, "Canon"); }, "\t<Make>Canon</Make>\n" },
			{ "ascii in field", [](const Block &b) { return b.ascii(0x010F, "abc"); }, "\t<Make>abc</Make>\n" },
			{ "ascii escaped in field", [](const Block &b) { return b.ascii(0x010F, "</a"); }, "\t<Make>&lt;/a</Make>\n" },
			{ "ascii escaped at offset", [](const Block &b) { return b.ascii(0x0110, "R&D <x>"); }, "\t<Model>R&amp;D &lt;x&gt;</Model>\n" },
			{ "ascii of count 0", [](const Block &) { return Entry { 0x010F, 2, 0, { 'x', 'y', 0, 0 } }; }, "\t<Make></Make>\n" },
			{ "rational 1/n", [](const Block &b) { return b.rational(0x829A, 1, 200); }, "\t<ExposureTime>1/200</ExposureTime>\n" },
			{ "rational quotient", [](const Block &b) { return b.rational(0x829D, 28, 10); }, "\t<FNumber>2.8</FNumber>\n" },
			{ "rational n/1", [](const Block &b) { return b.rational(0x920A, 5, 1); }, "\t<FocalLength>5.0</FocalLength>\n" },
			{ "signed rational", [](const Block &b) { return b.rational(0x9204, (uint32_t)-2, 3, 10); }, "\t<ExposureBiasValue>-0.666667</ExposureBiasValue>\n" },
			{ "signed rational n/1", [](const Block &b) { return b.rational(0x9204, (uint32_t)-1, 1, 10); }, "\t<ExposureBiasValue>-1.0</ExposureBiasValue>\n" },
			{ "undefined in field", [](const Block &b) { return b.undefined(0x9000, { '0', '2', '3', '0' }); }, "\t<ExifVersion>48 50 51 48</ExifVersion>\n" },
			{ "bytes at offset", [](const Block &) { return Entry { 0x9000, 7, 5, { 2, 3, 0, 0, 9 } }; }, "\t<ExifVersion>2 3 0 0 9</ExifVersion>\n" },
			{ "one short", [](const Block &b) { return b.shorts(0x0112, { 6 }); }, "\t<Orientation>6</Orientation>\n" },
			{ "two shorts in field", [](const Block &b) { return b.shorts(0x0102, { 8, 16 }); }, "\t<BitsPerSample>8 16</BitsPerSample>\n" },
			{ "three shorts at offset", [](const Block &b) { return b.shorts(0x0102, { 8, 8, 65535 }); }, "\t<BitsPerSample>8 8 65535</BitsPerSample>\n" },
			{ "one long", [](const Block &b) { return b.longs(0x0100, { 4000000000u }); }, "\t<ImageWidth>4000000000</ImageWidth>\n" },
			{ "two longs at offset", [](const Block &b) { return b.longs(0x0100, { 1, 2 }); }, "\t<ImageWidth>1 2</ImageWidth>\n" },
			{ "unknown type", [](const Block &) { return Entry { 0x0100, 11, 1, { 0, 0, 0x80, 0x3F } }; }, "\t<ImageWidth>unknown 11x1</ImageWidth>\n" },
			{ "EXIF pointer of type short", [](const Block &b) { return b.shorts(0x8769, { 8 }); }, "" },
			{ "tag outside the table", [](const Block &b) { return b.undefined(0x9286, { 'A', 'S', 'C', 'I', 'I', 0, 0, 0, 'h', 'i' }); }, "" },
			{ "maker note of another size", [](const Block &b) { return b.undefined(0x927C, std::vector<uint8_t>(100, 0)); }, "" },
		};
		for(const Case &c : cases) {
			Block block(GetParam());
			block.setFirst(block.directory({ c.make(block) }));
			LogLines log;
			Result result = read_block(block);
			EXPECT_TRUE(result.status) << c.name;
			EXPECT_EQ(result.text, c.expected) << c.name;
			EXPECT_TRUE(log.lines.empty()) << c.name << ": " << log.text();
		}
	}

	// main directory, EXIF and GPS sub-directories and a maker note read as a directory
	TEST_P(ExifOrder, SubDirectories) {
		Block block(GetParam());
		// The sub-directories are built before the main one, which needs their offsets for its
		// pointer entries. The three rationals are 52/1, 30/1 and 1234/100, printed as 52.0 30.0
		// 12.34.
		uint32_t gps = block.directory({ Entry { 0, 1, 4, { 2, 3, 0, 0 } }, block.ascii(1, "N"), Entry { 2, 5, 3, block.encode32({ 52, 1, 30, 1, 1234, 100 }) } });
		uint32_t exif = block.directory({
			block.rational(0x829A, 1, 200),
			block.rational(0x829D, 28, 10),
			block.shorts(0x8827, { 100 }),
			block.undefined(0x9000, { '0', '2', '3', '0' }),
			block.undefined(0x9286, { 1, 2, 3, 4, 5, 6, 7, 8 }),
		});
		uint32_t main = block.directory({
			block.ascii(0x010F, "Canon"),
			block.shorts(0x0112, { 6 }),
			block.rational(0x011A, 300, 1),
			block.longs(0x8769, { exif }),
			block.longs(0x8825, { gps }),
		});
		block.setFirst(main);

		LogLines log;
		Result result = read_block(block);
		EXPECT_TRUE(result.status);
		// Entries of a sub-directory stand one tab deeper than its element. The undefined value of
		// tag 0x9286 leaves no line at all, and the log stays empty for it.
		EXPECT_EQ(result.text,
			"\t<Make>Canon</Make>\n"
			"\t<Orientation>6</Orientation>\n"
			"\t<XResolution>300.0</XResolution>\n"
			"\t<exif>\n"
			"\t\t<ExposureTime>1/200</ExposureTime>\n"
			"\t\t<FNumber>2.8</FNumber>\n"
			"\t\t<ISOSpeedRatings>100</ISOSpeedRatings>\n"
			"\t\t<ExifVersion>48 50 51 48</ExifVersion>\n"
			"\t</exif>\n"
			"\t<gps>\n"
			"\t\t<GPSVersionID>2 3 0 0</GPSVersionID>\n"
			"\t\t<GPSLatitudeRef>N</GPSLatitudeRef>\n"
			"\t\t<GPSLatitude>52.0 30.0 12.34</GPSLatitude>\n"
			"\t</gps>\n");
		EXPECT_TRUE(log.lines.empty()) << log.text();
	}

	// only a maker note of exactly 4709 bytes is read, as a directory at the same depth
	TEST_P(ExifOrder, MakerNote) {
		for(uint32_t size : { 4709u, 4708u }) {
			Block block(GetParam());
			size_t next = 0;
			// The offset 0 is a placeholder. The note's position is known only after this
			// directory has been written, so it is patched in below.
			uint32_t main = block.directory({ Entry { 0x927C, 7, size, block.encode32({ 0 }) } }, &next);
			block.setFirst(main);
			// the note's directory right after the main one
			uint32_t note = (uint32_t)block.bytes.size();
			// The value field is found by skipping the two-byte entry count and then the tag (2),
			// type (2) and count (4) of the first entry.
			block.set32(main + 2 + 8, note);
			block.directory({ block.ascii(7, "Firmware 1.1") });
			// Pads the block until the note really has the size its entry claims, so the 4708-byte
			// case is left out for its size and not for running past the end.
			block.bytes.resize(note + size, 0);
			Result result = read_block(block);
			EXPECT_TRUE(result.status) << size;
			EXPECT_EQ(result.text, (size == 4709) ? "\t<CanonFirmware>Firmware 1.1</CanonFirmware>\n" : "") << size;
		}
	}

	// sub-directories never recurse into a directory on their own path, and stop at depth 4
	TEST_P(ExifOrder, SubDirectoryLoops) {
		Block block(GetParam());
		size_t next = 0;
		// The pointer is written as 0, because the directory's own offset is known only once
		// directory() returns. The patch below skips the entry count (2), the first entry (12) and
		// 8 bytes of the second.
		uint32_t exif = block.directory({ block.shorts(0x0112, { 1 }), block.longs(0x8769, { 0 }) }, &next);
		// the EXIF directory points at itself
		block.set32(exif + 2 + 12 + 8, exif);
		uint32_t main = block.directory({ block.longs(0x8769, { exif }) });
		block.setFirst(main);
		Result result = read_block(block);
		EXPECT_TRUE(result.status);
		EXPECT_EQ(result.text, "\t<exif>\n\t\t<Orientation>1</Orientation>\n\t</exif>\n");

		// a chain of distinct directories, each pointing at the next
		Block chain(GetParam());
		uint32_t previous = 0;
		// Built from the innermost directory outwards: number 0 has no pointer, and number 7, made
		// last, becomes the first directory. Reading therefore meets the orientations 7, 6, 5, 4
		// and 3 before the limit cuts off the rest.
		for(uint32_t i = 0; i < 8; i++) {
			std::vector<Entry> entries = { chain.shorts(0x0112, { i }) };
			if(i) entries.push_back(chain.longs(0x8769, { previous }));
			previous = chain.directory(entries);
		}
		chain.setFirst(previous);
		// Starting at depth 0 leaves the first directory without tabs, where the other tests start
		// at 1. Reaching the limit is no error, so the status stays true.
		result = read_block(chain, 0);
		EXPECT_TRUE(result.status);
		// the first directory and four levels below it
		std::string expected;
		for(uint32_t depth = 0; depth < 5; depth++) {
			expected += std::string(depth, '\t') + "<Orientation>" + std::to_string(7 - depth) + "</Orientation>\n";
			// The directory at depth 4 also has a pointer, but it is not followed and leaves no
			// empty <exif> element.
			if(depth < 4) expected += std::string(depth, '\t') + "<exif>\n";
		}
		for(uint32_t depth = 4; depth-- > 0;) expected += std::string(depth, '\t') + "</exif>\n";
		EXPECT_EQ(result.text, expected);
	}

	TEST_P(ExifOrder, BrokenBlocks) {
		struct Case {
			const char *name;
			Entry (*make)(const Block &);
			const char *expected;
		};
		// The field bytes 0, 0, 0, 26 are offset 26 in big-endian order and 0x1A000000 in
		// little-endian order, so one order fails by the count and the other by the offset. The
		// count 0x80000000 of two-byte shorts makes 2^32 bytes, which 32-bit arithmetic would wrap
		// to 0.
		const Case cases[] = {
			{ "ascii past the end", [](const Block &) { return Entry { 0x010F, 2, 1000, { 0, 0, 0, 26 } }; }, "\t<Make></Make>\n" },
			{ "ascii of count 2^32 - 1", [](const Block &) { return Entry { 0x010F, 2, 0xFFFFFFFFu, { 0, 0, 0, 26 } }; }, "\t<Make></Make>\n" },
			{ "bytes past the end", [](const Block &) { return Entry { 0x9000, 7, 0xFFFFFFFFu, { 0, 0, 0, 26 } }; }, "\t<ExifVersion></ExifVersion>\n" },
			{ "shorts past the end", [](const Block &) { return Entry { 0x0102, 3, 0x80000000u, { 0, 0, 0, 8 } }; }, "\t<BitsPerSample></BitsPerSample>\n" },
			{ "rational offset past the end", [](const Block &) { return Entry { 0x829A, 5, 1, { 0xFF, 0xFF, 0xFF, 0xF0 } }; }, "\t<ExposureTime></ExposureTime>\n" },
			{ "sub-directory past the end", [](const Block &b) { return b.longs(0x8825, { 100000 }); }, "" },
		};
		for(const Case &c : cases) {
			Block block(GetParam());
			// The valid orientation after the broken entry is missing from the expected texts:
			// reading ends at the first entry that fails, while the element already begun for it
			// is still closed.
			block.setFirst(block.directory({ c.make(block), block.shorts(0x0112, { 3 }) }));
			LogLines log;
			Result result = read_block(block);
			EXPECT_FALSE(result.status) << c.name;
			EXPECT_EQ(result.text, c.expected) << c.name;
			ASSERT_EQ(log.lines.size(), 1u) << c.name << ": " << log.text();
			char line[64];
			// The tag is taken from the entry itself, so 0x010F is expected in the message as
			// "0x010f".
			snprintf(line, sizeof(line), "Exif::read_tags(): can't read IFD parameter 0x%04x\n", c.make(block).tag);
			EXPECT_EQ(log.lines[0], line) << c.name;
		}

	}

	TEST(Exif, Headers) {
		struct Case {
			std::vector<uint8_t> bytes;
			const char *line;
		};
		// The magic is read as one 32-bit number: 'I', 'I', 43, 0 gives 0x002b4949. An offset of
		// 256 in an eight-byte block fails with the same line as an offset cut short. The last
		// case promises one entry and ends before it.
		const Case cases[] = {
			{ { 'I', 'I' }, "Exif::readTIFF(): can't read magic\n" },
			{ { 'I', 'I', 43, 0, 8, 0, 0, 0 }, "Exif::readTIFF(): invalid magic 0x002b4949\n" },
			{ { 'M', 'M', 0, 42, 0, 0 }, "Exif::readTIFF(): can't read IFD offset\n" },
			{ { 'I', 'I', 42, 0, 0, 1, 0, 0 }, "Exif::readTIFF(): can't read IFD offset\n" },
			{ { 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0 }, "Exif::read_tags(): can't read IFD tag ID\n" },
		};
		for(const Case &c : cases) {
			Blob blob(c.bytes.data(), c.bytes.size());
			String text;
			LogLines log;
			EXPECT_FALSE(Exif::readTIFF(blob, 0, 1, text)) << c.line;
			ASSERT_EQ(log.lines.size(), 1u) << c.line << log.text();
			EXPECT_EQ(log.lines[0], c.line);
		}
		// an empty directory
		std::vector<uint8_t> bytes = { 'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0 };
		// The same header with an entry count of 0 succeeds and writes nothing.
		Blob blob(bytes.data(), bytes.size());
		String text;
		EXPECT_TRUE(Exif::readTIFF(blob, 0, 1, text));
		EXPECT_TRUE(text.empty());
	}

	TEST(Exif, MetaInfo) {
		String body;
		Exif::writeElement(body, 1, "orientation", String("6"));
		Exif::openElement(body, 1, "exif");
		// writeText() adds neither tabs nor a line break, so the closing tag, with its own tab,
		// follows on the same line as the text.
		Exif::writeText(body, "a<b>&c", 6);
		Exif::closeElement(body, 1, "exif");
		EXPECT_STREQ(Exif::getMetaInfo(body).get(), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<meta>\n\t<orientation>6</orientation>\n\t<exif>\na&lt;b&gt;&amp;c\t</exif>\n</meta>\n");
		// An empty body gives an empty string, not a <meta> element without content.
		EXPECT_TRUE(Exif::getMetaInfo(String()).empty());
	}

} // namespace
