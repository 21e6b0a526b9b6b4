// Typed input and output of the stream base: byte layouts of the numbers,
// status rules, strings, tokens, lines (cached and uncached) and copies.
#include <cfloat>
#include <cmath>
#include <cstring>

#include <NorvaneTest.h>

#include <core/PelkBlob.h>

#include "StreamTest.h"

using namespace Pelk;
using namespace StreamTest;

namespace {

	Bytes bytes_of(Blob &blob) {
		return Bytes(blob.getData(), blob.getData() + blob.getSize());
	}

	Blob blob_of(const Bytes &bytes) {
		return Blob(bytes.data(), bytes.size());
	}

	Blob blob_of(const char *text) {
		return Blob((const uint8_t*)text, strlen(text));
	}

} // namespace

TEST(Stream, UnsignedVarintLayouts) {
	struct Case { uint64_t value; Bytes u32e; Bytes u64e; } cases[] = {
		{ 0, { 0x80 }, { 0x80 } },
		{ 127, { 0xff }, { 0xff } },
		{ 128, { 0x00, 0x81 }, { 0x00, 0x81 } },
		{ 300, { 0x2c, 0x82 }, { 0x2c, 0x82 } },
		{ 0x3fff, { 0x7f, 0xff }, { 0x7f, 0xff } },
		{ 0x4000, { 0x00, 0x00, 0x81 }, { 0x00, 0x00, 0x81 } },
		{ 0x0fffffff, { 0x7f, 0x7f, 0x7f, 0xff }, { 0x7f, 0x7f, 0x7f, 0xff } },
		{ 0x10000000, { 0x00, 0x00, 0x00, 0x00, 0x81 }, { 0x00, 0x00, 0x00, 0x00, 0x81 } },
		{ 0xffffffff, { 0x7f, 0x7f, 0x7f, 0x7f, 0x8f }, { 0x7f, 0x7f, 0x7f, 0x7f, 0x8f } },
		// u64e only: eight marked groups, then a ninth byte holding bits 56 to 63 whole
		{ (1ull << 56) - 1, {}, { 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0xff } },
		{ 1ull << 56, {}, { 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01 } },
		{ 0xffffffffffffffffull, {}, { 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0xff } },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.value);
		if(!c.u32e.empty()) {
			Blob blob;
			EXPECT_TRUE(blob.writeu32e((uint32_t)c.value));
			EXPECT_EQ(bytes_of(blob), c.u32e);
			blob.seek(0);
			bool status = true;
			EXPECT_EQ(blob.readu32e(&status), (uint32_t)c.value);
			EXPECT_TRUE(status);
			EXPECT_FALSE(blob.isAvailable());
		}
		Blob blob;
		EXPECT_TRUE(blob.writeu64e(c.value));
		EXPECT_EQ(bytes_of(blob), c.u64e);
		blob.seek(0);
		bool status = true;
		EXPECT_EQ(blob.readu64e(&status), c.value);
		EXPECT_TRUE(status);
		EXPECT_FALSE(blob.isAvailable());
	}
}

TEST(Stream, SignedVarintLayouts) {
	struct Case { int64_t value; Bytes bytes; } cases[] = {
		{ 0, { 0x80 } },
		{ 1, { 0x82 } },
		{ -1, { 0x83 } },
		{ 63, { 0xfe } },
		{ -64, { 0x01, 0x81 } },
		{ INT32_MAX, { 0x7e, 0x7f, 0x7f, 0x7f, 0x8f } },
		{ -INT32_MAX, { 0x7f, 0x7f, 0x7f, 0x7f, 0x8f } },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.value);
		Blob blob32;
		EXPECT_TRUE(blob32.writei32e((int32_t)c.value));
		EXPECT_EQ(bytes_of(blob32), c.bytes);
		blob32.seek(0);
		EXPECT_EQ(blob32.readi32e(), (int32_t)c.value);
		Blob blob64;
		EXPECT_TRUE(blob64.writei64e(c.value));
		blob64.seek(0);
		EXPECT_EQ(blob64.readi64e(), c.value);
	}
	for(int64_t value : { (int64_t)INT64_MAX, -(int64_t)INT64_MAX, (int64_t)1 << 62, -((int64_t)1 << 55) }) {
		Blob blob;
		EXPECT_TRUE(blob.writei64e(value));
		blob.seek(0);
		EXPECT_EQ(blob.readi64e(), value);
	}

	// the code 1 is never written and reads as 0
	Blob one = blob_of(Bytes { 0x81 });
	EXPECT_EQ(one.readi32e(), 0);

	// the most negative value of each width has no code: refused, nothing written
	Blob refused;
	EXPECT_FALSE(refused.writei32e(INT32_MIN));
	EXPECT_FALSE(refused.writei64e(INT64_MIN));
	EXPECT_EQ(refused.getSize(), 0u);
}

TEST(Stream, VarintLastByteIsTakenWhole) {
	// the fifth (u32e) or ninth (u64e) byte is not examined for a marker: a
	// garbage byte there contributes only the bits that fit, and reading stops
	struct Case { Bytes bytes; uint32_t u32; } cases[] = {
		{ { 0x7f, 0x7f, 0x7f, 0x7f, 0x0f, 0xaa }, 0xffffffff },
		{ { 0x7f, 0x7f, 0x7f, 0x7f, 0xff, 0xaa }, 0xffffffff },
		{ { 0x00, 0x00, 0x00, 0x00, 0x73, 0xaa }, 0x30000000 },
		{ { 0x01, 0x00, 0x00, 0x00, 0x40, 0xaa }, 0x00000001 },
	};
	for(const Case &c : cases) {
		Blob blob = blob_of(c.bytes);
		bool status = true;
		EXPECT_EQ(blob.readu32e(&status), c.u32);
		EXPECT_TRUE(status);
		EXPECT_EQ(blob.tell(), 5u);
		EXPECT_EQ(blob.readu8(), 0xaa);
	}
	Blob blob = blob_of(Bytes { 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xfe, 0xaa });
	EXPECT_EQ(blob.readu64e(), 0xfe00000000000000ull);
	EXPECT_EQ(blob.tell(), 9u);
}

TEST(Stream, NumbersMatchStructLayouts) {
	// the values of make_stream.py, in its order
	Bytes expected = data_file("stream/numbers.bin");
	Blob blob;
	EXPECT_TRUE(blob.writei8(-128));
	EXPECT_TRUE(blob.writei8(127));
	EXPECT_TRUE(blob.writeu8(0xa5));
	EXPECT_TRUE(blob.writei16(-12345));
	EXPECT_TRUE(blob.writeu16(0xbeef));
	EXPECT_TRUE(blob.writei32(-123456789));
	EXPECT_TRUE(blob.writeu32(0xdeadbeef));
	EXPECT_TRUE(blob.writei64(-1234567890123456789ll));
	EXPECT_TRUE(blob.writeu64(0xfedcba9876543210ull));
	EXPECT_TRUE(blob.writef32(3.25f));
	EXPECT_TRUE(blob.writef32(-0.1f));
	EXPECT_TRUE(blob.writef64(2.718281828459045));
	EXPECT_TRUE(blob.writef64(-1e300));
	EXPECT_EQ(bytes_of(blob), expected);

	Blob file = blob_of(expected);
	bool status = true;
	EXPECT_EQ(file.readi8(&status), -128);
	EXPECT_EQ(file.readi8(&status), 127);
	EXPECT_EQ(file.readu8(&status), 0xa5);
	EXPECT_EQ(file.readi16(&status), -12345);
	EXPECT_EQ(file.readu16(&status), 0xbeef);
	EXPECT_EQ(file.readi32(&status), -123456789);
	EXPECT_EQ(file.readu32(&status), 0xdeadbeefu);
	EXPECT_EQ(file.readi64(&status), -1234567890123456789ll);
	EXPECT_EQ(file.readu64(&status), 0xfedcba9876543210ull);
	EXPECT_EQ(file.readf32(&status), 3.25f);
	EXPECT_EQ(file.readf32(&status), -0.1f);
	EXPECT_EQ(file.readf64(&status), 2.718281828459045);
	EXPECT_EQ(file.readf64(&status), -1e300);
	EXPECT_TRUE(status);
	EXPECT_FALSE(file.isAvailable());
}

TEST(Stream, BigEndianNumbersAreTheLittleEndianBytesReversed) {
	// each field of the struct layout above, its bytes in reverse order
	Blob blob;
	Bytes reversed;
	auto field = [&](auto write) {
		size_t begin = blob.getSize();
		EXPECT_TRUE(write());
		Bytes bytes(blob.getData() + begin, blob.getData() + blob.getSize());
		reversed.insert(reversed.end(), bytes.rbegin(), bytes.rend());
	};
	field([&] { return blob.writei16(-12345); });
	field([&] { return blob.writeu16(0xbeef); });
	field([&] { return blob.writei32(-123456789); });
	field([&] { return blob.writeu32(0xdeadbeef); });
	field([&] { return blob.writei64(-1234567890123456789ll); });
	field([&] { return blob.writeu64(0xfedcba9876543210ull); });
	field([&] { return blob.writef32(-0.1f); });
	field([&] { return blob.writef64(-1e300); });
	Blob file = blob_of(reversed);
	bool status = true;
	EXPECT_EQ(file.readi16b(&status), -12345);
	EXPECT_EQ(file.readu16b(&status), 0xbeef);
	EXPECT_EQ(file.readi32b(&status), -123456789);
	EXPECT_EQ(file.readu32b(&status), 0xdeadbeefu);
	EXPECT_EQ(file.readi64b(&status), -1234567890123456789ll);
	EXPECT_EQ(file.readu64b(&status), 0xfedcba9876543210ull);
	EXPECT_EQ(file.readf32b(&status), -0.1f);
	EXPECT_EQ(file.readf64b(&status), -1e300);
	EXPECT_TRUE(status);
	// a short read keeps the bytes that arrived in their places
	Blob shorter = blob_of(Bytes { 0x12, 0x34, 0x56 });
	EXPECT_EQ(shorter.readu32b(&status), 0x12345600u);
	EXPECT_FALSE(status);
}

TEST(Stream, NumberStatusIsSticky) {
	Blob blob = blob_of(Bytes { 0x34, 0x12, 0x78, 0x56 });
	bool status = true;
	EXPECT_EQ(blob.readu16(&status), 0x1234);
	EXPECT_TRUE(status);
	// a short read returns what arrived, the missing high bytes zero
	EXPECT_EQ(blob.readu32(&status), 0x5678u);
	EXPECT_FALSE(status);
	// a later success does not set it again
	blob.seek(0);
	EXPECT_EQ(blob.readu16(&status), 0x1234);
	EXPECT_FALSE(status);
	// an exhausted stream reads 0
	blob.seekBack(0);
	bool other = true;
	EXPECT_EQ(blob.readu64e(&other), 0u);
	EXPECT_FALSE(other);
	EXPECT_EQ(blob.readf64(), 0.0);
}

TEST(Stream, LengthPrefixedStrings) {
	Blob blob;
	EXPECT_TRUE(blob.writeString(String("hello")));
	EXPECT_TRUE(blob.writeString((const char*)nullptr));
	EXPECT_TRUE(blob.writeString(""));
	String long_text(300, 'x');
	EXPECT_TRUE(blob.writeString(long_text));
	EXPECT_EQ(blob.getData()[0], 0x85);
	EXPECT_EQ(blob.getData()[6], 0x80);
	blob.seek(0);
	bool status = true;
	EXPECT_EQ(blob.readString(&status), "hello");
	EXPECT_EQ(blob.readString(&status), "");
	EXPECT_EQ(blob.readString(&status), "");
	EXPECT_EQ(blob.readString(&status), long_text);
	EXPECT_TRUE(status);
	// nothing left: the prefix itself fails
	EXPECT_EQ(blob.readString(&status), "");
	EXPECT_FALSE(status);
}

TEST(Stream, StringPrefixBeyondTheContentFailsAtOnce) {
	// a mapped stream: refused before anything is allocated or read
	Blob mapped = blob_of(Bytes { 0x7f, 0x7f, 0x7f, 0x8f, 'a', 'b' });
	NorvaneTest::Counters counters;
	bool status = true;
	EXPECT_EQ(mapped.readString(&status), "");
	EXPECT_FALSE(status);
	EXPECT_EQ(mapped.tell(), 4u);
	EXPECT_EQ(counters.allocationsDelta(), 0u);

	// a stream of unknown size: the text grows only with what arrives
	VectorStream stream(Bytes { 0x7f, 0x7f, 0x7f, 0x87, 'a', 'b', 'c' });
	status = true;
	EXPECT_EQ(stream.readString(&status), "");
	EXPECT_FALSE(status);
	EXPECT_LE(stream.largest_read, 65536u);

	// a long text from such a stream arrives whole
	String text(200000, 'q');
	VectorStream source;
	source.writeString(text);
	source.seek(0);
	status = true;
	EXPECT_EQ(source.readString(&status), text);
	EXPECT_TRUE(status);
	EXPECT_FALSE(source.isAvailable());
}

TEST(Stream, TerminatedStrings) {
	struct Case { const char *input; size_t length; uint32_t size; const char *text; bool status; size_t consumed; } cases[] = {
		{ "abc\0rest", 8, 4, "abc", true, 4 },
		{ "abc\0rest", 8, Maxu32, "abc", true, 4 },
		// exactly size characters before the terminator: size + 1 bytes are consumed, and it fails
		{ "abcd\0", 5, 4, "abcd", false, 5 },
		{ "abcdef", 6, Maxu32, "abcdef", false, 6 },
		{ "", 0, Maxu32, "", false, 0 },
		{ "\0", 1, 0, "", false, 1 },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.input);
		Blob blob((const uint8_t*)c.input, c.length);
		bool status = true;
		EXPECT_EQ(blob.readString(0, &status, c.size), c.text);
		EXPECT_EQ(status, c.status);
		EXPECT_EQ(blob.tell(), c.consumed);
	}
	Blob blob;
	EXPECT_TRUE(blob.writeString("key", '='));
	EXPECT_TRUE(blob.writeString(String("value"), '\n'));
	EXPECT_TRUE(blob.writeString((const char*)nullptr, ';'));
	EXPECT_EQ(to_string(bytes_of(blob)), "key=value\n;");
	blob.seek(0);
	EXPECT_EQ(blob.readString('='), "key");
	EXPECT_EQ(blob.readString('\n'), "value");
}

TEST(Stream, TextOutputAndGets) {
	Blob blob;
	EXPECT_TRUE(blob.puts("one "));
	EXPECT_TRUE(blob.puts((const char*)nullptr));
	EXPECT_TRUE(blob.puts(String("two ")));
	EXPECT_TRUE(blob.printf("%d-%s", 3, "three"));
	// longer than the formatter's stack buffer
	String wide(5000, 'w');
	EXPECT_TRUE(blob.printf("[%s]", wide.get()));
	blob.seek(0);
	bool status = true;
	String all = blob.gets(&status);
	EXPECT_TRUE(status);
	EXPECT_EQ(all, String("one two 3-three[") + wide + "]");
	EXPECT_EQ(blob.gets(&status), "");
	EXPECT_FALSE(status);
}

TEST(Stream, TokensAndLines) {
	Blob tokens = blob_of("  foo\r\nbar");
	bool status = false;
	EXPECT_EQ(tokens.readToken(&status), "foo");
	EXPECT_TRUE(status);
	EXPECT_EQ(tokens.readToken(&status), "bar");
	EXPECT_TRUE(status);
	EXPECT_EQ(tokens.readToken(&status), "");
	EXPECT_FALSE(status);

	// a carriage return inside a token is dropped; other control bytes belong to it
	Blob mixed = blob_of("a\rb\x01 \t\xff\xfe");
	String token;
	EXPECT_TRUE(mixed.readToken(token));
	EXPECT_EQ(token, "ab\x01");
	EXPECT_TRUE(mixed.readToken(token, false));
	EXPECT_EQ(token, "ab\x01\xff\xfe");

	Blob blank = blob_of(" \t\r\n ");
	EXPECT_FALSE(blank.readToken(token));
	EXPECT_TRUE(token.empty());

	// with empty lines visible, and skipped
	Blob lines = blob_of("a\n\nb");
	String line;
	EXPECT_TRUE(lines.readLine(line, true));
	EXPECT_EQ(line, "a");
	EXPECT_TRUE(lines.readLine(line, true));
	EXPECT_EQ(line, "");
	EXPECT_TRUE(lines.readLine(line, true));
	EXPECT_EQ(line, "b");
	EXPECT_FALSE(lines.readLine(line, true));
	lines.seek(0);
	EXPECT_EQ(lines.readLine(&status), "a");
	EXPECT_EQ(lines.readLine(&status), "b");
	EXPECT_TRUE(status);
	EXPECT_EQ(lines.readLine(&status), "");
	EXPECT_FALSE(status);

	Blob crlf = blob_of("\r\n\r\nfirst line\r\nlast");
	EXPECT_EQ(crlf.readLine(), "first line");
	EXPECT_EQ(crlf.readLine(), "last");
}

TEST(Stream, CachedReadersEqualUncachedOnes) {
	// texts shorter and much longer than the 4096-byte cache, with tokens and
	// lines across cache boundaries, CR LF pairs, empty lines and tabs
	std::string long_text;
	uint32_t state = 7;
	while(long_text.size() < 20000) {
		state = state * 1664525u + 1013904223u;
		static const char *pieces[] = { "word", " ", "\t", "\r\n", "\n", "\n\n", "x", "longer_token_text", "  ", "\r", "" };
		uint32_t piece = (state >> 24) % 11;
		// a zero byte inside a word is dropped by both forms
		if(piece == 10) long_text += std::string("ze\0ro", 5);
		else long_text += pieces[piece];
	}
	long_text += "tail";
	for(const std::string &text : { std::string("a b\nc\n\nd"), long_text }) {
		for(bool empty : { false, true }) {
			Blob direct(to_bytes(text).data(), text.size());
			Blob cached(to_bytes(text).data(), text.size());
			String cache;
			uint32_t offset = Maxu32;
			String a, b;
			uint32_t count = 0;
			while(true) {
				bool ra = direct.readLine(a, empty);
				bool rb = cached.readLine(b, cache, offset, empty);
				ASSERT_EQ(ra, rb) << "line " << count;
				ASSERT_EQ(a, b) << "line " << count;
				if(!ra) break;
				count++;
			}
			EXPECT_GT(count, (text.size() > 4096) ? 100u : 2u);
		}
		Blob direct(to_bytes(text).data(), text.size());
		Blob cached(to_bytes(text).data(), text.size());
		String cache;
		uint32_t offset = Maxu32;
		String a, b;
		while(true) {
			bool ra = direct.readToken(a);
			bool rb = cached.readToken(b, cache, offset);
			ASSERT_EQ(ra, rb);
			ASSERT_EQ(a, b);
			if(!ra) break;
		}
	}
}

// Over memory the uncached readers take a block and give back what they read
// past the value; a stream without memory is read byte by byte. Both leave the
// stream at the same position after every line, token and varint, including
// a varint cut short by the end of the data.
TEST(Stream, MemoryReadersStopWhereByteReadersStop) {
	Bytes bytes;
	uint32_t state = 11;
	for(uint32_t i = 0; i < 400; i++) {
		state = state * 1664525u + 1013904223u;
		// texts, blanks, line ends and lines longer than a block
		static const char *pieces[] = { "word ", "\t", "\r\n", "\n", "\n\n", "", "  t ", "\r" };
		uint32_t index = (state >> 24) % 8;
		std::string piece = (index == 5) ? std::string(300, 'y') : pieces[index];
		bytes.insert(bytes.end(), piece.begin(), piece.end());
		// a varint of 1 to 5 bytes between the texts
		Blob code;
		code.writeu32e(state >> (state & 31));
		bytes.insert(bytes.end(), code.getData(), code.getData() + code.getSize());
	}
	// the last varint lacks its final byte
	bytes.push_back(0x01);
	Blob memory(bytes.data(), bytes.size());
	VectorStream plain(bytes);
	ASSERT_NE(memory.getData(), nullptr);
	for(uint32_t i = 0; i < 2000; i++) {
		String a, b;
		bool ra = false, rb = false;
		switch(i % 4) {
			case 0: ra = memory.readLine(a); rb = plain.readLine(b); break;
			case 1: ra = memory.readLine(a, true); rb = plain.readLine(b, true); break;
			case 2: ra = memory.readToken(a); rb = plain.readToken(b); break;
			default: {
				bool sa = true, sb = true;
				EXPECT_EQ(memory.readu32e(&sa), plain.readu32e(&sb)) << i;
				ra = sa;
				rb = sb;
			}
		}
		ASSERT_EQ(ra, rb) << i;
		ASSERT_EQ(a, b) << i;
		ASSERT_EQ(memory.tell(), plain.tell()) << i;
		ASSERT_EQ(memory.isAvailable(), plain.isAvailable()) << i;
	}
	EXPECT_FALSE(memory.isAvailable());
}

TEST(Stream, CachedReadersTakeOnlyDeliveredBytes) {
	// short reads of 3 bytes: the cache never holds more than the stream gave
	std::string text = "alpha beta\ngamma\n";
	VectorStream stream(to_bytes(text));
	stream.read_step = 3;
	String cache;
	uint32_t offset = Maxu32;
	String token;
	std::vector<std::string> tokens;
	while(stream.readToken(token, cache, offset)) tokens.push_back(token.get());
	EXPECT_EQ(tokens, (std::vector<std::string> { "alpha", "beta", "gamma" }));
	EXPECT_LE(stream.largest_read, 4096u);
}

TEST(Stream, CopiesBetweenStreams) {
	Bytes data(100000);
	for(size_t i = 0; i < data.size(); i++) data[i] = (uint8_t)(i * 31 + (i >> 9));
	Blob src = blob_of(data);
	src.seek(1000);
	Blob dest;
	bool status = true;
	EXPECT_EQ(src.readStream(dest, 0, &status), data.size() - 1000);
	EXPECT_TRUE(status);
	EXPECT_EQ(bytes_of(dest), Bytes(data.begin() + 1000, data.end()));

	// nothing left: 0 and the status untouched, no message
	ErrorLines errors;
	status = true;
	EXPECT_EQ(src.readStream(dest, 0, &status), 0u);
	EXPECT_TRUE(status);
	EXPECT_TRUE(errors.lines.empty());

	Blob copy;
	src.seek(0);
	EXPECT_EQ(copy.writeStream(src, 40000, &status), 40000u);
	EXPECT_EQ(bytes_of(copy), Bytes(data.begin(), data.begin() + 40000));
}

TEST(Stream, CopyFailuresCountCompletedBlocks) {
	ErrorLines errors;
	Bytes data(70000, 0x5a);
	Blob src = blob_of(data);
	Blob dest;
	bool status = true;
	// asks for more than there is: the third block comes up short
	EXPECT_EQ(src.readStream(dest, 100000, &status), 65536u);
	EXPECT_FALSE(status);
	EXPECT_EQ(dest.getSize(), 65536u);
	EXPECT_EQ(errors.text(), "Stream::readStream(): can't read stream\n");

	errors.lines.clear();
	src.seek(0);
	VectorStream full;
	full.room = 40000;
	status = true;
	EXPECT_EQ(full.writeStream(src, 0, &status), 32768u);
	EXPECT_FALSE(status);
	EXPECT_EQ(errors.text(), "Stream::writeStream(): can't write stream\n");

	errors.lines.clear();
	src.seek(0);
	VectorStream shorter;
	shorter.room = 100;
	EXPECT_EQ(src.readStream(shorter, 0, nullptr), 0u);
	EXPECT_EQ(errors.text(), "Stream::readStream(): can't write stream\n");
}
