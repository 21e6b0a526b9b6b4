/*
 * Drives Json through its public calls and compares saved text, getter results and logged lines
 * with literals. The usual path is create() or load() to build a tree, edits through setData() and
 * addChild(), and save() into a blob whose text is checked. A LogLines object collects messages
 * while it lives, so it is declared before the call that should log. TextStream takes the place of
 * a stream of unknown size or limited room. Later tests write temporary files, hand them to Python
 * or jq where these are installed, and check that Xml and Fbx report a full device as Json does.
 */
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>
#include <TempDirectory.h>

#include <core/PelkBlob.h>
#include <core/PelkLog.h>
#include <format/PelkFbx.h>
#include <format/PelkJson.h>
#include <format/PelkXml.h>

using Pelk::Json;

namespace {

	// Built from pointer and size, so a zero byte inside the string is kept and counts in
	// comparisons.
	std::string str(const Pelk::String &s) {
		return std::string(s.get(), s.size());
	}

	/// Error and warning lines logged while it lives; they are not printed.
	struct LogLines : NorvaneTest::LogLines {
		// Has the name of its base class, so a plain LogLines in the tests below means this one
		// with its Warning level. The base is reached as NorvaneTest::LogLines.
		LogLines() : NorvaneTest::LogLines(Pelk::Log::Warning) {}
	};

	std::string save(const Json &json, bool compact = false) {
		Pelk::Blob blob;
		// The default is the pretty form; tests that compare structure pass true for the compact
		// one.
		EXPECT_TRUE(json.save(blob, compact));
		return std::string((const char*)blob.getData(), blob.getSize());
	}

	// the Error line of a failed parse of text (size 0: up to the zero byte)
	std::string parse_error(const char *text, size_t size = 0) {
		LogLines log;
		Json json;
		EXPECT_FALSE(json.create(text, size)) << text;
		// A failed parse must leave an empty node, not the part of the tree read so far. Every
		// text given to this helper checks that too.
		EXPECT_TRUE(json.isUnknown());
		EXPECT_EQ(json.getNumChildren(), 0u);
		return log.text();
	}

	/// Input stream of unknown size that delivers a text in small reads.
	class TextStream : public Pelk::Stream {
	public:
		explicit TextStream(const std::string &text, size_t step) : text(text), step(step) {}

		Stream *move() override { return nullptr; }
		bool isOpened() const override { return true; }
		bool isMapped() const override { return false; }
		bool isAvailable() const override { return (position < text.size()); }
		// Zero tells the loader nothing about the length, so it has to read until the data ends
		// and enlarge its buffer on the way. The seeks above refuse, which rules out measuring the
		// stream or going back.
		size_t getSize() const override { return 0; }
		const Pelk::String &getName() const override { return name; }
		size_t tell() override { return position; }
		bool seek(size_t) override { return false; }
		bool seekBack(size_t) override { return false; }
		bool seekCur(int64_t) override { return false; }
		const uint8_t *getData() const override { return nullptr; }
		size_t read(void *dest, size_t size) override {
			// Delivers the least of what is left, what is asked for and step. With 2500 bytes and
			// a step of 1000, large requests get 1000, 1000, 500 and then 0.
			size_t num = text.size() - position;
			if(num > size) num = size;
			if(num > step) num = step;
			memcpy(dest, text.data() + position, num);
			position += num;
			return num;
		}
		/// Accepts room bytes in all.
		size_t write(const void *src, size_t size) override {
			// A write beyond the room is cut short, and later ones return 0. With a room of 4 and
			// a write of 6 bytes, 4 are kept and the caller sees 4.
			if(size > room) size = room;
			room -= size;
			written.append((const char*)src, size);
			return size;
		}
		bool flush() override { return true; }

		std::string text;
		size_t step;
		size_t position = 0;
		size_t room = SIZE_MAX;
		std::string written;
		// Shows up in the messages of load(), which the tests compare.
		Pelk::String name = "text.json";
	};

	std::string temp_path(const char *name) {
		// The process id keeps test processes that run at the same time off each other's files.
		// Inside one process the name has to differ.
		return std::string(testing::TempDir()) + "TestJson." + std::to_string(getpid()) + "." + name;
	}

	// a scene document of about size bytes in the shape of a glTF file:
	// nodes with names, matrices and children, accessors, escaped strings
	std::string make_scene(size_t size) {
		std::string ret = "{\"asset\": {\"version\": \"2.0\", \"generator\": \"test \\u00e9\\ud83d\\ude00\"},\n\"nodes\": [";
		// A fixed seed makes the same document on every run. It must not be zero, because the
		// shifts and xors below would then give zero for ever.
		uint64_t state = 0x2545f4914f6cdd1dull;
		auto next = [&state]() {
			state ^= state << 13;
			state ^= state >> 7;
			state ^= state << 17;
			return state;
		};
		// The size is checked between nodes, so the text ends somewhat above it and is never cut
		// inside a node.
		for(uint32_t i = 0; ret.size() < size; i++) {
			if(i) ret += ",";
			ret += "\n\t{\"name\": \"node\\t" + std::to_string(i) + " \\\"x\\\"\", \"matrix\": [";
			for(uint32_t j = 0; j < 16; j++) {
				uint64_t r = next();
				if(j) ret += ", ";
				// Three kinds of number. r >> 40 leaves 24 bits, which gives integers from
				// -8388608 to 8388607; the second kind has exponents from 0 to -29; the last
				// divides 53 random bits by 2^53 and lands between -0.5 and 0.5.
				if(r % 5 == 0) ret += std::to_string((int64_t)(r >> 40) - (1 << 23));
				else if(r % 5 == 1) ret += "1.5e-" + std::to_string(r % 30);
				else ret += std::to_string((double)(r >> 11) / 9007199254740992.0 - 0.5);
			}
			ret += "], \"children\": [" + std::to_string(i + 1) + ", " + std::to_string(i + 2) + "]";
			ret += ", \"extras\": {\"visible\": " + std::string((i & 1) ? "true" : "false") + ", \"tag\": null, \"empty\": {}, \"list\": []}}";
		}
		// The count is above 32 bits and must come through unchanged.
		ret += "\n],\n\"accessors\": [{\"bufferView\": 0, \"componentType\": 5126, \"count\": 123456789012, \"type\": \"VEC3\", \"max\": [1.0, 2.0, 3.0]}]}\n";
		return ret;
	}

} // namespace

TEST(Json, NumbersKeepTheirText) {
	Json json;
	ASSERT_TRUE(json.create("{\"a\": 1.50, \"b\": -0, \"c\": - 5, \"d\": [1e3, 2E-2, 123456789012345678901234567890]}"));
	// Numbers are kept as their source text and converted when a getter asks. So 1.50 keeps its
	// zero, the blank in "- 5" stays, and 30 digits survive although no integer type holds them.
	EXPECT_EQ(save(json, true), "{\"a\":1.50,\"b\":-0,\"c\":- 5,\"d\":[1e3,2E-2,123456789012345678901234567890]}");
	EXPECT_EQ(json.getChild("a")->getDataf64(), 1.5);
	EXPECT_EQ(json.getChild("c")->getDatai32(), -5);
	EXPECT_EQ(json.getChild("d")->getChild(1)->getDataf32(), 0.02f);
	EXPECT_TRUE(json.getChild("d")->getChild(0)->isNumber());
}

// plain numbers and the other forms the float scanner takes, each after escapes
// that decode shorter, so that the number is copied onto bytes it still reads
TEST(Json, NumberFormsKeepTheScannedText) {
	struct Case { const char *text, *data; };
	const Case cases[] = {
		{ "0", "0" }, { "-0", "-0" }, { "00012", "00012" }, { "-3.25", "-3.25" }, { "-4.5e+10", "-4.5e+10" }, { "2E-3", "2E-3" },
		{ "7.", "7." }, { "8.e3", "8.e3" }, { "9e", "9e" }, { "-1e+", "-1e+" },
		{ "1f", "1f" }, { "2.5F", "2.5F" }, { "3hf", "3hf" }, { "4lf", "4lf" }, { "5HF", "5HF" }, { "6LF", "6LF" },
		{ "- 9", "- 9" }, { "-\t1.5", "-\t1.5" }, { "-.5", "-.5" },
	};
	for(const Case &test : cases) {
		// The first string shrinks from 14 source bytes to 5, two for each of the two letters and
		// one for the line feed. The number stands twice so that it is read once before a comma
		// and once before the closing bracket.
		std::string text = "[\"\\u00e9\\u00e9\\n\", " + std::string(test.text) + ", " + std::string(test.text) + "]";
		Json json;
		ASSERT_TRUE(json.create(text.c_str())) << text;
		ASSERT_EQ(json.getNumChildren(), 3u) << text;
		for(uint32_t i = 1; i < 3; i++) {
			EXPECT_TRUE(json.getChild(i)->isNumber()) << text;
			EXPECT_EQ(str(json.getChild(i)->getData()), test.data) << text;
		}
	}
}

TEST(Json, PrettyAndCompactForms) {
	// In these cases an object with two or more members and an array that holds an object spread
	// over several lines, and so does what encloses them. Arrays of scalars, also nested ones,
	// stay on one line, as does an object whose one member fits on it.
	struct { const char *text; const char *pretty; const char *compact; } cases[] = {
		{ "{\"a\":1,\"b\":[1,2],\"c\":{\"d\":true}}",
			"{\n\t\"a\": 1,\n\t\"b\": [ 1, 2 ],\n\t\"c\": { \"d\": true }\n}",
			"{\"a\":1,\"b\":[1,2],\"c\":{\"d\":true}}" },
		{ " [ ] ", "[ ]", "[]" },
		{ "{}", "{ }", "{}" },
		{ "[{\"a\":1},{\"b\":null}]", "[\n\t{ \"a\": 1 },\n\t{ \"b\": null }\n]", "[{\"a\":1},{\"b\":null}]" },
		{ "{\"x\":{\"a\":1,\"b\":\"s\"}}", "{\n\t\"x\": {\n\t\t\"a\": 1,\n\t\t\"b\": \"s\"\n\t}\n}", "{\"x\":{\"a\":1,\"b\":\"s\"}}" },
		{ "[1,[2,3]]", "[ 1, [ 2, 3 ] ]", "[1,[2,3]]" },
		{ "[1,{\"a\":1,\"b\":2}]", "[\n\t1,\n\t{\n\t\t\"a\": 1,\n\t\t\"b\": 2\n\t}\n]", "[1,{\"a\":1,\"b\":2}]" },
		{ "[[],{}]", "[\n\t[ ],\n\t{ }\n]", "[[],{}]" },
		{ "{\"a\":[{\"b\":[]}]}", "{\n\t\"a\": [\n\t\t{ \"b\": [ ] }\n\t]\n}", "{\"a\":[{\"b\":[]}]}" },
	};
	for(const auto &c : cases) {
		Json json;
		ASSERT_TRUE(json.create(c.text)) << c.text;
		EXPECT_EQ(save(json), c.pretty) << c.text;
		EXPECT_EQ(save(json, true), c.compact) << c.text;
	}

	// a named object goes out as the one member of an object
	Json named("root", Json::TypeObject);
	// The object added around a named root breaks its lines even when the root itself fits on one.
	named.setData("a", 1);
	EXPECT_EQ(save(named), "{\n\t\"root\": { \"a\": 1 }\n}");
	EXPECT_EQ(save(named, true), "{\"root\":{\"a\":1}}");
	named.setData("b", 2);
	EXPECT_EQ(save(named), "{\n\t\"root\": {\n\t\t\"a\": 1,\n\t\t\"b\": 2\n\t}\n}");

	// scalars write their text alone
	Json scalar;
	scalar.setData("q\"");
	EXPECT_EQ(save(scalar), "\"q\\\"\"");
}

TEST(Json, StringsAndEscapes) {
	Json json;
	ASSERT_TRUE(json.create("[\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\", \"\\u0001\\u001f\", \"\\u00e9ab\", \"\\ud83d\\ude00\", \"\\ud83d\", \"\\ude00x\", \"\\u41\", \"\\u0000z\", \"raw\ttab\"]"));
	const char *decoded[] = {
		"a\"b\\c/d\b\f\n\r\t", "\x01\x1f", "\xc3\xa9\x61\x62", "\xf0\x9f\x98\x80", "\xed\xa0\xbd", "\xed\xb8\x80x", "A", "", "raw\ttab",
	};
	ASSERT_EQ(json.getNumChildren(), 9u);
	for(uint32_t i = 0; i < 9; i++) {
		// The expected texts are C strings, and one that begins with a zero byte would read as
		// empty. That element is compared below with an explicit length.
		if(i == 7) continue;
		EXPECT_EQ(str(json.getChild(i)->getData()), decoded[i]) << i;
	}
	// an escaped zero is a byte of the string
	EXPECT_EQ(str(json.getChild(7)->getData()), std::string("\0z", 2));

	// control bytes and surrogate halves go out as escapes, other bytes raw
	EXPECT_EQ(save(json, true), "[\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\",\"\\u0001\\u001f\",\"\xc3\xa9" "ab\",\"\xf0\x9f\x98\x80\",\"\\ud83d\",\"\\ude00x\",\"A\",\"\\u0000z\",\"raw\\ttab\"]");

	// names decode the same way; invalid UTF-8 is copied raw both ways
	ASSERT_TRUE(json.create("{\"n\\u00e9\": \"\xff\xfe\x80\"}"));
	EXPECT_EQ(str(json.getChild(0)->getName()), "n\xc3\xa9");
	// The name went in as an escape and comes out as raw UTF-8: saving does not restore the way
	// the input spelled a character.
	EXPECT_EQ(save(json, true), "{\"n\xc3\xa9\":\"\xff\xfe\x80\"}");
}

TEST(Json, ParseErrors) {
	// A message is the reason, a line feed, then the line number and that line's text. The text
	// leaves out the indentation: an error in the third line of the document that spans four lines
	// shows as 3: "b" 2 without its tabs.
	struct { const char *text; const char *line; } cases[] = {
		{ "1", "invalid symbol\n1: 1\n" },
		{ "\"s\"", "invalid symbol\n1: \"s\"\n" },
		{ "true", "invalid symbol\n1: true\n" },
		{ ",,", "invalid symbol\n1: ,,\n" },
		{ "{1}", "invalid symbol\n1: {1}\n" },
		{ "[1,]", "extra ',' symbol\n1: [1,]\n" },
		{ "{\"a\":1,}", "extra ',' symbol\n1: {\"a\":1,}\n" },
		{ "[[1],,2]", "extra ',' symbol\n1: [[1],,2]\n" },
		{ "[1,,2]", "unexpected token \",2]\"\n1: [1,,2]\n" },
		{ "{\"a\":1 \"b\":2}", "expecting ','\n1: {\"a\":1 \"b\":2}\n" },
		{ "[1 2]", "expecting ','\n1: [1 2]\n" },
		{ "[truex]", "expecting ','\n1: [truex]\n" },
		{ "[] x", "expecting ','\n1: [] x\n" },
		{ "{\"a\" 1}", "expecting ':'\n1: {\"a\" 1}\n" },
		{ "[1", "expecting ','\n1: [1\n" },
		{ "[[]", "premature end of file\n1: [[]\n" },
		{ "{\"a\":", "premature end of file\n1: {\"a\":\n" },
		{ "[1.", "expecting ','\n1: [1.\n" },
		{ "]", "expecting array\n1: ]\n" },
		{ "[]]", "expecting array\n1: []]\n" },
		{ "{\"a\":[}", "expecting object\n1: {\"a\":[}\n" },
		{ "{\"a\":1}}", "expecting object\n1: {\"a\":1}}\n" },
		{ "{{}}", "expecting string\n1: {{}}\n" },
		{ "{\"ab", "can't read string\n1: {\"ab\n" },
		{ "[-", "can't skip float\n-\n1: [-\n" },
		{ "[-x]", "can't skip float\n-x]\n1: [-x]\n" },
		{ "[--1]", "can't skip float\n--1]\n1: [--1]\n" },
		{ "[- ]", "can't skip float\n- ]\n1: [- ]\n" },
		{ "[7h]", "expecting ','\n1: [7h]\n" },
		{ "[8lF]", "expecting ','\n1: [8lF]\n" },
		{ "[tru]", "unexpected token \"tru]\"\n1: [tru]\n" },
		{ "[.5]", "unexpected token \".5]\"\n1: [.5]\n" },
		{ "[\"\\x\"]", "unexpected token \"\\x\"]\"\n1: [\"\\x\"]\n" },
		{ "[\"\\u\"]", "unexpected token \"\\u\"]\"\n1: [\"\\u\"]\n" },
		{ "[\"\\uZ1\"]", "unexpected token \"\\uZ1\"]\"\n1: [\"\\uZ1\"]\n" },
		// an escaped line feed counts before the error
		{ "[\"a\\\nb\"]", "unexpected token \"\\b\"]\"\n2: b\"]\n" },
		{ "{\n\t\"a\": 1,\n\t\t\"b\" 2\n}", "expecting ':'\n3: \"b\" 2\n" },
		{ "[\n1,\n\n", "premature end of file\n4: \n" },
	};
	// The common prefix is added here, so the table holds what differs.
	for(const auto &c : cases) EXPECT_EQ(parse_error(c.text), std::string("Json::create(): ") + c.line) << c.text;

	// empty or blank text fails without a message
	for(const char *text : { "", " \n\t\r " }) {
		LogLines log;
		Json json;
		EXPECT_FALSE(json.create(text));
		EXPECT_TRUE(log.lines.empty());
	}
	Json json;
	// A null text is refused by the return value and does not crash.
	EXPECT_FALSE(json.create(nullptr));
}

TEST(Json, NestingLimit) {
	auto nested = [](uint32_t depth, const char *inner) {
		return std::string(depth, '[') + inner + std::string(depth, ']');
	};
	// The limit of 2048 counts every open value, scalars too. 2047 brackets around 1 make 2048
	// levels and pass, 2048 around 1 do not; an object with a member adds two, so it fits inside
	// 2046 brackets but not inside 2047.
	struct { uint32_t depth; const char *inner; bool ok; } cases[] = {
		{ 2048, "", true },
		{ 2049, "", false },
		{ 2047, "1", true },
		{ 2048, "1", false },
		{ 2047, "{\"a\":1}", false },
		{ 2046, "{\"a\":1}", true },
	};
	for(const auto &c : cases) {
		std::string text = nested(c.depth, c.inner);
		LogLines log;
		Json json;
		EXPECT_EQ(json.create(text.c_str()), c.ok) << c.depth << c.inner;
		if(c.ok) {
			const Json *node = &json;
			uint32_t depth = 1;
			// Walks down the first children and counts arrays, the root being the first. An object
			// or a number inside ends the walk, so the result is the number of brackets.
			while(node->getNumChildren() && node->getChild(0u)->isArray()) {
				node = node->getChild(0u);
				depth++;
			}
			EXPECT_EQ(depth, c.depth);
			EXPECT_EQ(save(json, true), text);
		} else {
			ASSERT_EQ(log.lines.size(), 1u);
			// 35 characters cover the message, the line number and the first bracket. How much of
			// the very long line is shown after that is left open.
			EXPECT_EQ(log.lines[0].substr(0, 35), "Json::create(): stack overflow\n1: [");
		}
	}

	// far beyond the limit: one clean error
	LogLines log;
	Json json;
	EXPECT_FALSE(json.create(std::string(100000, '[').c_str()));
	ASSERT_EQ(log.lines.size(), 1u);
	EXPECT_EQ(log.lines[0].substr(0, 31), "Json::create(): stack overflow\n");
}

TEST(Json, DocumentReopensAfterRoot) {
	// A comma after the closed root opens it again, and the members of the next container join it:
	// "[1],[2]" is one array of two numbers, not two documents. A comma with nothing behind it
	// changes nothing.
	struct { const char *text; const char *compact; } cases[] = {
		{ "{},{\"a\":1}", "{\"a\":1}" },
		{ "{\"a\":1} , {\"b\":2}", "{\"a\":1,\"b\":2}" },
		{ "[1],[2]", "[1,2]" },
		{ "{},", "{}" },
	};
	for(const auto &c : cases) {
		Json json;
		ASSERT_TRUE(json.create(c.text)) << c.text;
		EXPECT_EQ(save(json, true), c.compact) << c.text;
	}
}

TEST(Json, BadInputNeverReadsPastTheText) {
	// exact-size copies without a terminator: the parser gets size bytes only
	const char *texts[] = {
		"{\"a\": \"abc", "{\"a\": 12", "{\"a\": -", "{\"a\"", "{\"a\":", "{\"a\": [1, {", "[\"\\u12", "[\"\\", "[tr", "[1,\0 2]",
	};
	// Written by hand because the last text has a zero byte inside, where strlen() would stop. The
	// list runs parallel to texts, so a new text needs its size at the same place.
	size_t sizes[] = { 10, 8, 7, 4, 5, 11, 6, 3, 3, 7 };
	for(size_t i = 0; i < sizeof(sizes) / sizeof(sizes[0]); i++) {
		// The vector holds exactly the given bytes, so a memory checker can catch a read of even
		// one byte more.
		std::vector<char> buffer(texts[i], texts[i] + sizes[i]);
		std::string line = parse_error(buffer.data(), buffer.size());
		EXPECT_EQ(line.substr(0, 16), "Json::create(): ") << i;
		// At least two line feeds: one ends the reason and one ends the quoted source line, which
		// is there even when the text breaks off.
		EXPECT_EQ(std::count(line.begin(), line.end(), '\n') >= 2, true) << line;
	}
	// A zero byte ends the text although the given size goes on. The parser sees "[1," and the
	// quoted line stops there as well.
	EXPECT_EQ(parse_error("[1,\0 2]", 7), "Json::create(): premature end of file\n1: [1,\n");

	// texts shorter than a byte-order mark
	std::vector<char> one(1, '\xef');
	// 0xef could start the three-byte UTF-8 mark, but the other two bytes are not there to look
	// at. It has to be taken as ordinary text.
	EXPECT_EQ(parse_error(one.data(), one.size()), "Json::create(): invalid symbol\n1: \xef\n");
	std::vector<char> mark = { '\xff', '\xfe' };
	LogLines log;
	Json json;
	// These two bytes are a whole UTF-16 mark with nothing after it. What is left is an empty
	// text, which fails without a message.
	EXPECT_FALSE(json.create(mark.data(), mark.size()));
	EXPECT_TRUE(log.lines.empty());
}

TEST(Json, ByteOrderMarks) {
	const std::u16string text = u"{\"a\": \"\u00e9\U0001F600\", \"b\": [1]}";
	const std::string expected = "\xc3\xa9\xf0\x9f\x98\x80";
	// The same document as UTF-8 and as UTF-16 in both byte orders. The last one ends in half a
	// UTF-16 unit, which must be dropped without harm to the rest.
	std::string documents[] = {
		"\xef\xbb\xbf{\"a\": \"\xc3\xa9\xf0\x9f\x98\x80\", \"b\": [1]}",
		NorvaneTest::utf16(text, true),
		NorvaneTest::utf16(text, false),
		NorvaneTest::utf16(text, true) + " ",	// an odd byte count
	};
	for(const std::string &document : documents) {
		// an exact-size copy: the conversion must stop at its end
		std::vector<char> buffer(document.begin(), document.end());
		Json json;
		ASSERT_TRUE(json.create(buffer.data(), buffer.size())) << document.size();
		EXPECT_EQ(json.getData("a", Pelk::String::null), expected.c_str());
		// Whatever the input encoding, saving gives UTF-8 without a mark.
		EXPECT_EQ(save(json, true), "{\"a\":\"" + expected + "\",\"b\":[1]}");

		// loading owns the buffer it reads into
		Pelk::Blob blob((const uint8_t*)document.data(), document.size(), "bom.json");
		Json loaded;
		ASSERT_TRUE(loaded.load(blob));
		EXPECT_EQ(save(loaded, true), save(json, true));
	}
}

TEST(Json, ErrorLineOfALoadedDocument) {
	// the decoded names and values overwrite the start of the loaded buffer;
	// the error line still shows the text of the failing line
	const std::string text = "[\"aaaaaaaa\",\n\"bbbbbbbbbb\",\n\"cc\" \"dd\"]";
	Pelk::Blob blob((const uint8_t*)text.data(), text.size(), "lines.json");
	LogLines log;
	Json json;
	EXPECT_FALSE(json.load(blob));
	// Two messages in this order: the parser's with the failing line, then the one of load() with
	// the name of the stream.
	EXPECT_EQ(log.text(), "Json::create(): expecting ','\n3: \"cc\" \"dd\"]\nJson::load(): can't load \"lines.json\" stream\n");
	EXPECT_EQ(parse_error(text.c_str()), "Json::create(): expecting ','\n3: \"cc\" \"dd\"]\n");
}

TEST(Json, ValuesOfEveryLengthBesideTheirNeighbours) {
	// strings and numbers of 0 to 24 bytes, after blanks of 0 to 9 bytes (the
	// decoded text trails its source by more or less than a word) and as the
	// last value of an exactly sized buffer
	for(uint32_t length = 0; length <= 24; length++) {
		// The number starts as a minus sign, so it is one byte longer than the string beside it.
		std::string chars, digits = "-";
		for(uint32_t i = 0; i < length; i++) {
			chars += (char)('a' + i);
			// Steps of 7 modulo 10 go through all ten digits before one repeats: 1, 8, 5, 2, 9, 6,
			// 3, 0, 7, 4. A byte copied from the wrong place therefore shows.
			digits += (char)('0' + (i * 7 + 1) % 10);
		}
		// A minus sign without digits is not a number and would fail the parse.
		if(length == 0) digits = "0";
		for(uint32_t blanks = 0; blanks <= 9; blanks++) {
			const std::string pad(blanks, ' ');
			// Each string and number stands next to others that must stay whole: a plain string, a
			// number, the string again with an escape at its end, a short string, and the number
			// just before the closing bracket.
			const std::string text = "[" + pad + "\"" + chars + "\"," + pad + digits + ",\"" + chars + "\\n\", \"x\"," + digits + "]";
			Json json;
			ASSERT_TRUE(json.create(text.data(), text.size())) << text;
			ASSERT_EQ(json.getNumChildren(), 5u) << text;
			EXPECT_EQ(str(json.getChild(0)->getData()), chars) << text;
			EXPECT_EQ(str(json.getChild(1)->getData()), digits) << text;
			EXPECT_EQ(str(json.getChild(2)->getData()), chars + "\n") << text;
			EXPECT_EQ(str(json.getChild(3)->getData()), "x") << text;
			EXPECT_EQ(str(json.getChild(4)->getData()), digits) << text;
		}
		// the bytes behind the decoded text keep the source, which an error
		// line of a loaded buffer shows from the decoded text's end on
		for(const std::string &value : { "\"" + chars + "\"", digits }) {
			const std::string text = "[" + value + " 5]";
			Pelk::Blob blob((const uint8_t*)text.data(), text.size(), "run.json");
			LogLines log;
			Json json;
			EXPECT_FALSE(json.load(blob));
			// Decoded text is laid down from the first byte of the buffer, and one more byte after
			// it is used up. For "abc" that is 4 bytes of ["abc" 5], so the line shows c" 5]. A
			// number has no quotes to drop: [-185 5] loses 5 bytes and shows 5].
			std::string rest = text.substr(((value[0] == '"') ? chars.size() : digits.size()) + 1);
			// The quoted line begins at the first byte that is not blank, so blanks left at the
			// cut are taken off.
			rest.erase(0, rest.find_first_not_of(' '));
			ASSERT_EQ(log.lines.size(), 2u) << text;
			EXPECT_EQ(log.lines[0], "Json::create(): expecting ','\n1: " + rest + "\n") << text;
		}
	}
}

TEST(Json, LoadGrowsItsBuffer) {
	std::string text = "[";
	// Every entry ends in a comma, which is why a null is put behind the last one. It is the
	// 20001st child.
	for(uint32_t i = 0; i < 20000; i++) text += "{\"key\": \"value " + std::to_string(i) + "\", \"n\": " + std::to_string(i) + "},\n";
	text += "null]";
	// At most 1000 bytes a read and no known size, for a text of several hundred thousand bytes:
	// the buffer has to grow many times with nothing lost at the joins.
	TextStream stream(text, 1000);
	Json json;
	ASSERT_TRUE(json.load(stream));
	ASSERT_EQ(json.getNumChildren(), 20001u);
	EXPECT_EQ(json.getChild(19999u)->getData("n", 0), 19999);
	EXPECT_EQ(json.getChild(12345u)->getData("key", Pelk::String::null), "value 12345");

	// an empty stream fails with the stream's name
	TextStream empty("", 1000);
	LogLines log;
	EXPECT_FALSE(json.load(empty));
	EXPECT_TRUE(json.isUnknown());
	// An empty text gives no parser message, so the line with the stream's name is the only one.
	EXPECT_EQ(log.text(), "Json::load(): can't load \"text.json\" stream\n");
}

TEST(Json, Paths) {
	Json json;
	// The names are chosen for the paths: "x.y" holds a separator, and the empty name is one that
	// two separators in a row can reach.
	ASSERT_TRUE(json.create("{\"a\": {\"b\": {\"c\": 1}, \"x.y\": 2, \"\": {\"e\": 3}}, \"d\": [1, 2]}"));
	Json *a = json.getChild("a");
	Json *b = json.getChild("a/b");
	Json *c = json.getChild("a.b.c");
	ASSERT_TRUE(a && b && c);
	EXPECT_EQ(str(c->getData()), "1");
	// Dot and slash both separate names. "../" at the root stays there, a leading slash starts
	// from the root, and a trailing one is ignored. "a//e" goes through the member with the empty
	// name, while "a/x.y" looks for x and then y and finds nothing.
	struct { Json *from; const char *path; const Json *result; } cases[] = {
		{ &json, "a/b/c", c },
		{ &json, "./a", a },
		{ &json, "././a.b", b },
		{ &json, "../a", a },
		{ b, "../b", b },
		{ c, "../../b/c", c },
		{ c, "/a", a },
		{ c, "/", &json },
		{ &json, "", &json },
		{ &json, "a/", a },
		{ &json, "a//e", json.getChild("a")->getChild(2u)->getChild(0u) },
		{ &json, "a/x.y", nullptr },
		{ &json, "missing", nullptr },
		{ b, "c/d", nullptr },
		// after "../" a "./" is an empty name and a separator
		{ b, ".././b", nullptr },
		{ b, "./../b", b },
	};
	for(const auto &t : cases) EXPECT_EQ(t.from->getChild(t.path), t.result) << t.path;

	// The path starts with the root's own slash, followed by a slash and a name for each level,
	// hence two at the front.
	EXPECT_EQ(str(c->getPathName()), "//a/b/c");
	EXPECT_EQ(str(json.getPathName()), "/");
	EXPECT_EQ(json.getChildren("d").size(), 2u);
	// An unknown name gives the node's own list of children and not an empty one. The addresses
	// are compared because it must be the same list.
	EXPECT_EQ(&json.getChildren("missing"), &json.getChildren());
	EXPECT_EQ(json.findChild("d"), 1u);
	// The search covers direct children. c lies two levels further down, and Maxu32 stands for not
	// found.
	EXPECT_EQ(json.findChild(c), Pelk::Maxu32);
	// A null name matches the member whose name is empty, here the third.
	EXPECT_EQ(a->findChild((const char*)nullptr), 2u);
	EXPECT_TRUE(a->isChild(b));
}

TEST(Json, ArrayGetters) {
	Json json;
	ASSERT_TRUE(json.create("{\"n\": [1, 2.5, \"x\", 16], \"s\": \"ff 10 zz\", \"f\": \"1.5 -2e1\", \"t\": [\"p\", 2, true], \"one\": 5}"));
	const Json *n = json.getChild("n"), *s = json.getChild("s"), *t = json.getChild("t");

	int32_t ints[4] = { 9, 9, 9, 9 };
	// The radix does not touch elements that are numbers: 16 stays 16. 2.5 is cut to 2, and the
	// string "x" gives 0 but still counts as an element.
	EXPECT_EQ(n->getData(ints, 4, 16), 4u);
	EXPECT_EQ(std::vector<int32_t>(ints, ints + 4), (std::vector<int32_t> { 1, 2, 0, 16 }));
	// A string is split at blanks and read in the given radix: ff is 255 and 10 is 16. "zz" has no
	// such digits, so the count stops at 2.
	EXPECT_EQ(s->getData(ints, 4, 16), 2u);
	EXPECT_EQ(ints[0], 255);
	EXPECT_EQ(ints[1], 16);
	EXPECT_EQ(n->getData(ints, 2), 2u);
	// A single number is neither an array nor a list in a string and yields no values.
	EXPECT_EQ(json.getChild("one")->getData(ints, 4), 0u);

	uint32_t uints[4] = {};
	EXPECT_EQ(json.getData("n", uints, 4), 4u);
	EXPECT_EQ(uints[3], 16u);
	EXPECT_EQ(json.getData("missing", uints, 4), 0u);

	float floats[4] = {};
	EXPECT_EQ(json.getChild("f")->getData(floats, 4), 2u);
	EXPECT_EQ(floats[0], 1.5f);
	EXPECT_EQ(floats[1], -20.0f);
	double doubles[4] = {};
	EXPECT_EQ(json.getData<double>("n", doubles, 4), 4u);
	EXPECT_EQ(doubles[1], 2.5);
	EXPECT_EQ(doubles[2], 0.0);

	Pelk::String strings[3];
	EXPECT_EQ(t->getData(strings, 3), 3u);
	EXPECT_EQ(str(strings[0]) + str(strings[1]) + str(strings[2]), "p2true");
	// The array has room for two, so the third word is left out.
	EXPECT_EQ(s->getData(strings, 2), 2u);
	EXPECT_EQ(str(strings[0]) + "|" + str(strings[1]), "ff|10");
	// With no destination the call counts, so a caller can learn the size it needs first.
	EXPECT_EQ(s->getData((Pelk::String*)nullptr, 10), 3u);
}

TEST(Json, ArraySetters) {
	static const char *texts[] = { "a", "b", "c" };
	static const int32_t ints[] = { 1, -2, 30 };
	static const uint32_t uints[] = { 255, 16 };
	static const float floats[] = { 1.5f, -0.25f };
	static const double doubles[] = { 0.125, 1e20 };
	static const Pelk::String strings[] = { "x y", "z" };
	// The lambdas capture nothing and so convert to plain function pointers. That is why the data
	// above are static: a local variable would need a capture.
	struct { void (*set)(Json&); const char *array; const char *other; } cases[] = {
		{ [](Json &j) { j.setData(texts, 3); }, "[\"a\",\"b\",\"c\"]", "\"a b c\"" },
		{ [](Json &j) { j.setData(strings, 2); }, "[\"x y\",\"z\"]", "\"x y z\"" },
		{ [](Json &j) { j.setData(ints, 3); }, "[1,-2,30]", "\"1 -2 30\"" },
		{ [](Json &j) { j.setData(uints, 2, 16); }, "[ff,10]", "\"ff 10\"" },
		{ [](Json &j) { j.setData(floats, 2); }, "[1.5,-0.25]", "\"1.5 -0.25\"" },
		{ [](Json &j) { j.setData(doubles, 2); }, "[0.125,1.0e20]", "\"0.125 1.0e20\"" },
	};
	for(const auto &c : cases) {
		Json array(Json::TypeArray);
		// This child must be gone afterwards, since a setter replaces the contents of an array and
		// does not append.
		array.addChild("old");
		c.set(array);
		EXPECT_TRUE(array.isArray());
		EXPECT_EQ(save(array, true), c.array);
		Json other;
		// A node that is not an array takes the values as one string with blanks between them. The
		// bounds of the elements are lost there: "x y" and "z" become "x y z".
		c.set(other);
		EXPECT_TRUE(other.isString());
		EXPECT_EQ(save(other, true), c.other);
	}

	// the named array form creates an array child
	Json json;
	json.setData("v", floats, 2);
	// The type given at the end overrides the array form, so even a single number is stored as
	// text in quotes.
	json.setData("w", doubles, 1, Json::TypeString);
	EXPECT_EQ(save(json, true), "{\"v\":[1.5,-0.25],\"w\":\"0.125\"}");
}

TEST(Json, Values) {
	Json json;
	ASSERT_TRUE(json.create("{\"b\": true, \"i\": -7, \"u\": 4000000000, \"big\": 18446744073709551615, \"f\": 0.25, \"s\": \"text\", \"n\": null, \"h\": 1f}"));
	EXPECT_TRUE(json.getData("b", false));
	EXPECT_TRUE(json.getData("missing", true));
	// The default is for a member that is not there. A member of another type gives the zero of
	// the requested type: false here, 0 for an integer, an empty string for a String.
	EXPECT_FALSE(json.getData("s", true));
	EXPECT_EQ(json.getData("i", 0), -7);
	EXPECT_EQ(json.getData("s", 5), 0);
	EXPECT_EQ(json.getData("missing", 5), 5);
	EXPECT_EQ(json.getData("u", 0u), 4000000000u);
	// The largest 64-bit value comes back exactly, which a detour through double would not give.
	EXPECT_EQ(json.getData("big", (uint64_t)0), UINT64_MAX);
	EXPECT_EQ(json.getData("f", 1.0f), 0.25f);
	EXPECT_EQ(json.getData("f", 1.0), 0.25);
	EXPECT_EQ(json.getData("h", 0), 1);
	EXPECT_EQ(json.getData("s", Pelk::String("d")), "text");
	EXPECT_EQ(json.getData("i", Pelk::String("d")), "");
	EXPECT_EQ(json.getData("missing", Pelk::String("d")), "d");
	EXPECT_EQ(str(json.getChild("n")->getData()), "null");
	EXPECT_TRUE(json.getChild("n")->isNull());
	EXPECT_EQ(str(json.getChild("i")->getNumber()), "-7");
	// getNumber() and getString() answer for their own type and are otherwise empty, while
	// getData() returns the text of any scalar.
	EXPECT_EQ(str(json.getChild("i")->getString()), "");

	// setting values on parsed nodes: in place when the text fits, else owned
	Json *s = json.getChild("s");
	// Four bytes replace the four of "text". The next call needs more room than the document has
	// at that place.
	s->setData("tiny");
	s->setData(Pelk::String("a longer text than the original"));
	json.getChild("i")->setData(123456789);
	json.getChild("b")->setData(false);
	// A null pointer empties the text but leaves the type, so the node still saves as null.
	json.getChild("n")->setData((const char*)nullptr);
	EXPECT_EQ(save(json, true), "{\"b\":false,\"i\":123456789,\"u\":4000000000,\"big\":18446744073709551615,\"f\":0.25,\"s\":\"a longer text than the original\",\"n\":null,\"h\":1f}");
	EXPECT_EQ(str(json.getChild("n")->getData()), "");

	enum Kind { KindNegative = -3 };
	Json built;
	built.setData("x", 5);
	built.setData("s", "txt");
	built.setData("f", 1.5f);
	built.setData("d", 0.1);
	built.setData("b", true);
	built.setData("u", 7u);
	// A plain enum takes the integer overload and keeps its sign.
	built.setData("e", KindNegative);
	built.setData("t", Pelk::String("str"));
	built.setData("k", Pelk::StringStack<64>("stack"));
	// Setting a name that exists changes that member in place and returns it, so its position
	// stays 0 and no second "x" appears.
	EXPECT_EQ(built.setData("x", 6), built.getChild(0u));
	EXPECT_TRUE(built.isObject());
	EXPECT_EQ(save(built, true), "{\"x\":6,\"s\":\"txt\",\"f\":1.5,\"d\":0.1,\"b\":true,\"u\":7,\"e\":-3,\"t\":\"str\",\"k\":\"stack\"}");

	Json list;
	// With a null name a child is appended on each call and nothing is overwritten. The first such
	// child turns an untyped node into an array.
	list.setData((const char*)nullptr, 1);
	list.setData((const char*)nullptr, "two");
	EXPECT_TRUE(list.isArray());
	EXPECT_EQ(save(list, true), "[1,\"two\"]");

	// numbers in other radixes and formats
	Json number;
	number.setData(255u, 16);
	EXPECT_EQ(str(number.getData()), "ff");
	// The radix is not stored with the number. A reader has to pass the one it was written with.
	EXPECT_EQ(number.getDatau32(16), 255u);
	number.setData((uint64_t)1 << 40);
	EXPECT_EQ(number.getDatau64(), (uint64_t)1 << 40);
	number.setData(-1);
	EXPECT_EQ(number.getDatai32(), -1);
	EXPECT_EQ(Json::getTypeName(Json::TypeArray), std::string("Array"));
	EXPECT_EQ(number.getTypeName(), std::string("Number"));
}

TEST(Json, NotFiniteNumbersSaveAsNull) {
	Json json;
	json.setData("inf", INFINITY);
	json.setData("ninf", -INFINITY);
	json.setData("nan", NAN);
	json.setData("one", 1.0f);
	// Opened after the values are set, because the warnings come from save().
	LogLines log;
	std::string text = save(json, true);
	EXPECT_EQ(text, "{\"inf\":null,\"ninf\":null,\"nan\":null,\"one\":1.0}");
	// One warning for each of the three values that JSON cannot express. 1.0f is written as 1.0
	// without one.
	ASSERT_EQ(log.lines.size(), 3u);
	EXPECT_EQ(log.lines[0], "Json::save(): number \"inf\" saved as null\n");
	Json loaded;
	EXPECT_TRUE(loaded.create(text.c_str()));
}

TEST(Json, TreeEditing) {
	Json object;
	Json *a = object.addChild("a");
	EXPECT_TRUE(object.isObject());
	// With true as the last argument an existing member of that name is returned. The next call
	// leaves it out and gets a second member "a".
	EXPECT_EQ(object.addChild("a", Json::TypeNumber, true), a);
	EXPECT_NE(object.addChild("a", Json::TypeNumber), a);
	EXPECT_EQ(object.getNumChildren(), 2u);

	Json array;
	// The array takes ownership of the new node. A child without a name makes an untyped parent an
	// array, one with a name makes it an object.
	array.addChild(new Json(Json::TypeNull));
	EXPECT_TRUE(array.isArray());
	Json unnamed;
	unnamed.addChild((const char*)nullptr);
	EXPECT_TRUE(unnamed.isArray());

	// with check a child keeps its place, without it moves to the end
	Json *b = new Json(&object, "b", Json::TypeNull);
	EXPECT_EQ(object.addChild(a, true), 0u);
	// Taken out and put back at the end: the order goes from a, second a, b to second a, b, a,
	// which is why b is then found at 1.
	EXPECT_EQ(object.addChild(a), 2u);
	EXPECT_EQ(object.getChild(2u), a);
	EXPECT_EQ(object.getChild(1u), b);
	EXPECT_EQ(b->getParent(), &object);

	// moving between trees
	EXPECT_EQ(b->setParent(&array), 1u);
	EXPECT_EQ(object.getNumChildren(), 2u);
	EXPECT_EQ(b->setParent(&array), Pelk::Maxu32);
	EXPECT_FALSE(object.removeChild(b));
	EXPECT_TRUE(array.removeChild(b));
	EXPECT_EQ(b->getParent(), nullptr);
	// A removed node has no owner any more, so the test has to delete it.
	delete b;

	// a node never becomes its own descendant
	LogLines log;
	Json *c = a->addChild("c", Json::TypeObject);
	// Each of these four calls would close a ring: a below its own child, a below itself, the same
	// by way of setParent(), and the root below its grandchild. They are refused with one message
	// each, and the links stay as they were.
	EXPECT_EQ(c->addChild(a), Pelk::Maxu32);
	EXPECT_EQ(a->addChild(a), Pelk::Maxu32);
	EXPECT_EQ(a->setParent(c), Pelk::Maxu32);
	EXPECT_EQ(c->addChild(&object), Pelk::Maxu32);
	EXPECT_EQ(log.lines.size(), 4u);
	EXPECT_EQ(log.lines[0], "Json::addChild(): child is an ancestor\n");
	EXPECT_EQ(a->getParent(), &object);
	EXPECT_EQ(c->getParent(), a);
	EXPECT_EQ(c->getRoot(), &object);

	Json *d = new Json(&object, "d", 4);
	EXPECT_EQ(str(d->getData()), "4");
	Json *e = new Json(&array, 7u);
	EXPECT_TRUE(e->getName().empty());
	Json named("n", 8u);
	// The wrapping of a named node is for objects. A named number saves its bare text.
	EXPECT_EQ(save(named, true), "8");
	object.releaseChildren();
	EXPECT_EQ(object.getNumChildren(), 0u);
}

TEST(Json, DetachedNodesOutliveTheirDocument) {
	Json *doc = new Json();
	ASSERT_TRUE(doc->create("{\"a\": {\"name\": \"x\", \"list\": [1, 2, 3]}, \"b\": \"y\", \"c\": [true], \"d\": {\"e\": \"f\"}}"));
	Json *a = doc->getChild("a");
	Json *b = doc->getChild("b");
	Json *c = doc->getChild("c");
	EXPECT_TRUE(doc->removeChild(a));
	// Detaches the node. There is no new parent to have an index in, so the result is Maxu32.
	EXPECT_EQ(b->setParent(nullptr), Pelk::Maxu32);
	Json other;
	other.addChild(c);
	Json moved;
	moved.copy(std::move(*doc->getChild("d")));
	// Four parts left the tree in four ways: by removal, by a null parent, into another tree and
	// by a move. The texts they still refer to must outlive the document.
	delete doc;

	EXPECT_EQ(a->getData("name", Pelk::String::null), "x");
	Json *list = a->getChild("list");
	for(uint32_t i = 0; i < 3; i++) {
		// Nodes made in code go into a list that came from the parser, so both kinds must work
		// side by side and be freed together.
		Json *number = new Json();
		number->setData(i);
		list->addChild(number);
	}
	// a named object is saved as the one member of an object
	EXPECT_EQ(save(*a, true), "{\"a\":{\"name\":\"x\",\"list\":[1,2,3,0,1,2]}}");
	EXPECT_EQ(str(b->getData()), "y");
	EXPECT_EQ(save(other, true), "{\"c\":[true]}");
	EXPECT_EQ(save(moved, true), "{\"d\":{\"e\":\"f\"}}");
	// a and b were detached and belong to the test; c goes with the tree it was moved to.
	delete a;
	delete b;
}

TEST(Json, MemberNamesOfADocument) {
	// names repeat, share prefixes or differ past a zero byte; each node reads its own
	Json json;
	ASSERT_TRUE(json.create("[{\"ab\": 1, \"abc\": 2, \"a\\u0000b\": 3, \"a\": 4, \"\": 5}, {\"abc\": 6, \"ab\": 7, \"a\": 8, \"\": 9, \"a\\u0000b\": 10}]"));
	for(uint32_t i = 0; i < 2; i++) {
		const Json *object = json.getChild(i);
		ASSERT_EQ(object->getNumChildren(), 5u);
		for(const Json *member : object->getChildren()) {
			const char *expected = "";
			// The value tells which name a member must have. 5 and 9 have no case and keep the
			// empty name set above.
			switch(member->getDatau32()) {
				case 1: case 7: expected = "ab"; break;
				case 2: case 6: expected = "abc"; break;
				case 4: case 8: expected = "a"; break;
				case 3: case 10: expected = "a\0b"; break;
			}
			// strlen() would stop at the zero byte of "a\0b", so the two members of that name get
			// their length of 3 by hand.
			size_t length = (member->getDatau32() == 3 || member->getDatau32() == 10) ? 3 : strlen(expected);
			EXPECT_EQ(str(member->getName()), std::string(expected, length)) << member->getDatau32();
		}
	}
	// renaming one member leaves the others of that name alone; a member
	// taken out keeps its name after the document is gone
	Json *first = json.getChild(0u)->getChild("ab");
	// Both objects have a member "ab". The new name must not show through in the second one, even
	// if the two names share storage.
	first->setName("renamed");
	EXPECT_EQ(str(json.getChild(1u)->getChild(1u)->getName()), "ab");
	Json *taken = json.getChild(1u)->getChild("abc");
	EXPECT_TRUE(json.getChild(1u)->removeChild(taken));
	json.clear();
	EXPECT_EQ(str(taken->getName()), "abc");
	EXPECT_EQ(save(*taken, true), "6");
	delete taken;

	// more distinct names than the parser keeps a table of
	std::string text = "{";
	for(uint32_t i = 0; i < 3000; i++) text += ((i) ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i % 7);
	text += "}";
	ASSERT_TRUE(json.create(text.c_str()));
	ASSERT_EQ(json.getNumChildren(), 3000u);
	// Every i here is a multiple of 7, so the expected value is 0. The default of 99 cannot be
	// taken for it if a name is not found.
	for(uint32_t i = 0; i < 3000; i += 7) {
		EXPECT_EQ(json.getData(("k" + std::to_string(i)).c_str(), 99u), i % 7) << i;
	}
	EXPECT_EQ(save(json, true), text);

	// a parse that fails with closed containers inside open ones frees every node
	LogLines log;
	EXPECT_FALSE(json.create("{\"a\": [1, {\"b\": [2, 3]}, [4, {\"c\": 5}"));
	EXPECT_TRUE(json.isUnknown());
	EXPECT_EQ(log.lines.size(), 1u);
}

TEST(Json, NodesWithDataAndChildren) {
	// a node may hold a value and children at once, parsed or made in code,
	// in either order; the writer refuses it, copies and moves keep both
	LogLines log;
	Json parsed;
	ASSERT_TRUE(parsed.create("{\"list\": [1, 2], \"text\": \"t\", \"empty\": {}}"));
	Json made;
	made.setData("v");
	made.addChild("c", Json::TypeNull);
	// An array, a string and an empty object from the parser, and a node made in code. The array
	// and the object get their data after parsing, the string gets a child after its value.
	Json *nodes[] = { parsed.getChild("list"), parsed.getChild("text"), parsed.getChild("empty"), &made };
	nodes[0]->setData("x");
	nodes[1]->addChild(new Json(Json::TypeNull));
	nodes[2]->setData(7u);
	nodes[2]->addChild("in", Json::TypeBool);
	const char *data[] = { "x", "t", "7", "v" };
	const uint32_t children[] = { 2, 1, 1, 1 };
	for(uint32_t i = 0; i < 4; i++) {
		Json *node = nodes[i];
		EXPECT_EQ(str(node->getData()), data[i]) << i;
		ASSERT_EQ(node->getNumChildren(), children[i]) << i;
		EXPECT_EQ(node->getChild(0u)->getParent(), node) << i;
		Json copy(*node);
		EXPECT_EQ(str(copy.getData()), data[i]) << i;
		EXPECT_EQ(copy.getNumChildren(), children[i]) << i;
		Json moved;
		moved.copy(std::move(copy));
		EXPECT_EQ(str(moved.getData()), data[i]) << i;
		ASSERT_EQ(moved.getNumChildren(), children[i]) << i;
		// A move has to point the children at their new parent, or getParent() would lead to the
		// emptied source.
		EXPECT_EQ(moved.getChild(0u)->getParent(), &moved) << i;
		EXPECT_TRUE(copy.getData().empty() && copy.getNumChildren() == 0) << i;
	}
	// the writer still refuses such a node
	nodes[1]->setType(Json::TypeString);
	Pelk::Blob blob;
	EXPECT_FALSE(parsed.save(blob, true));
	EXPECT_EQ(log.lines.back(), "Json::save(): can't save element with children and data\n");
	// once the children go, the value saves alone
	nodes[1]->releaseChildren();
	nodes[0]->releaseChildren();
	nodes[0]->setType(Json::TypeString);
	nodes[2]->releaseChildren();
	nodes[2]->setData("s");
	EXPECT_EQ(save(parsed, true), "{\"list\":\"x\",\"text\":\"t\",\"empty\":\"s\"}");
	// a container emptied of children and data takes children again
	Json *list = parsed.getChild("list");
	list->setData((const char*)nullptr);
	// The node is first linked into parsed by its constructor and then moved to list, where it
	// ends up as the one child.
	list->addChild(new Json(&parsed, 3u));
	EXPECT_EQ(list->getNumChildren(), 1u);
}

TEST(Json, Copies) {
	Json json;
	ASSERT_TRUE(json.create("{\"a\": {\"b\": [1, \"s\"]}, \"c\": true}"));
	Json copy(json);
	Json assigned;
	assigned = json;
	// The source is cleared before the comparisons, so a copy that still leaned on its nodes or
	// text would fail.
	json.clear();
	EXPECT_EQ(save(copy, true), "{\"a\":{\"b\":[1,\"s\"]},\"c\":true}");
	EXPECT_EQ(save(assigned, true), save(copy, true));
	Json &self = assigned;
	// Assigning a tree to itself must not free the nodes it is about to read.
	assigned = self;
	EXPECT_EQ(save(assigned, true), save(copy, true));

	// copying from an own descendant
	copy.copy(*copy.getChild("a"));
	EXPECT_EQ(str(copy.getName()), "a");
	EXPECT_EQ(save(copy, true), "{\"a\":{\"b\":[1,\"s\"]}}");
	// The same with a move. The target is now named "b", but an array is saved without a wrapper.
	copy.copy(std::move(*copy.getChild("b")));
	EXPECT_EQ(save(copy, true), "[1,\"s\"]");

	// moving keeps the document storage alive
	Json parsed;
	ASSERT_TRUE(parsed.create("[\"x\", {\"y\": 2}]"));
	Json target;
	target.copy(std::move(parsed));
	EXPECT_TRUE(parsed.isUnknown());
	EXPECT_EQ(save(target, true), "[\"x\",{\"y\":2}]");
	EXPECT_EQ(target.getChild(1u)->getParent(), &target);

	// a copy of a node deep in a document is independent of it
	Json *clone = new Json(*target.getChild(1u));
	// The clone was made from a node inside the tree. Clearing the tree takes that node and its
	// document away, and the clone must still save.
	target.clear();
	EXPECT_EQ(save(*clone, true), "{\"y\":2}");
	delete clone;
}

TEST(Json, DeepTreesBuiltInCode) {
	// far deeper than a parse may go: saved, copied, cleared and destroyed
	// without a call per level
	constexpr uint32_t Depth = 100000;
	auto repeat = [](const std::string &text, uint32_t count) {
		std::string ret;
		for(uint32_t i = 0; i < count; i++) ret += text;
		return ret;
	};
	std::string objects = repeat("{\"a\":", Depth) + "[]" + repeat("}", Depth);
	std::string spaced = repeat("{ \"a\": ", Depth) + "[ ]" + repeat(" }", Depth);
	std::string arrays = repeat("[", Depth) + "1" + repeat("]", Depth);
	Json object(Json::TypeObject), array(Json::TypeArray);
	Json *node = &object;
	// The root is the first level and the loop adds Depth - 1 more, so there are Depth objects and
	// the array goes into the innermost. The false skips the search for an existing member of that
	// name.
	for(uint32_t i = 1; i < Depth; i++) node = node->addChild("a", Json::TypeObject, false);
	node->addChild("a", Json::TypeArray, false);
	node = &array;
	for(uint32_t i = 1; i < Depth; i++) node = node->addChild(nullptr, Json::TypeArray, false);
	node->addChild(nullptr, Json::TypeNumber, false)->setData(1u, 10u);
	// Compared with == inside EXPECT_TRUE, so that a failure does not print strings of several
	// hundred thousand characters.
	EXPECT_TRUE(save(object, true) == objects);
	// Even the pretty form stays on one line here, since every object has a single member.
	EXPECT_TRUE(save(object, false) == spaced);
	EXPECT_TRUE(save(array, true) == arrays);

	Json copy(object);
	EXPECT_TRUE(save(copy, true) == objects);
	copy.clear();
	EXPECT_EQ(copy.getNumChildren(), 0u);
	// a deep subtree taken out of its tree and deleted on its own
	Json *inner = object.getChild(0u);
	EXPECT_TRUE(object.removeChild(inner));
	// Frees all but one of the levels in one call, without help from the tree it came from.
	delete inner;
	EXPECT_EQ(save(object, true), "{}");
}

TEST(Json, SaveErrors) {
	// Each builder makes one state that JSON cannot express. The last puts an untyped node two
	// levels down, so the error has to travel up to the caller of save().
	struct { void (*build)(Json&); const char *line; } cases[] = {
		{ [](Json &) {}, "Json::save(): unknown element type\n" },
		{ [](Json &j) { j.setType(Json::TypeArray); j.addChild("named", Json::TypeNull); }, "Json::save(): non-empty array element name\n" },
		{ [](Json &j) { j.setType(Json::TypeObject); j.addChild(new Json(Json::TypeNull)); }, "Json::save(): empty object element name\n" },
		{ [](Json &j) { j.addChild("x", Json::TypeNull); j.setType(Json::TypeString); }, "Json::save(): can't save element with children and data\n" },
		{ [](Json &j) { j.addChild("x", Json::TypeObject)->addChild("y"); }, "Json::save(): unknown element type\n" },
	};
	for(const auto &c : cases) {
		Json json;
		c.build(json);
		Pelk::Blob blob;
		LogLines log;
		EXPECT_FALSE(json.save(blob));
		EXPECT_EQ(log.text(), c.line);
	}

	// a stream that takes only a few bytes
	Json json;
	ASSERT_TRUE(json.create("[\"abcdef\", 2]"));
	TextStream stream("", 1);
	// Four bytes are accepted and the next write falls short, which must make save() fail and not
	// pass for a complete document.
	stream.room = 4;
	LogLines log;
	// Starts from a cleared errno, so no value left by an earlier call is around when the failure
	// is reported.
	errno = 0;
	EXPECT_FALSE(json.save(stream, true));
	EXPECT_EQ(log.text(), "Json::save(): can't write stream\n");
	EXPECT_EQ(stream.written, "[\"ab");
}

TEST(Json, Files) {
	std::string path = temp_path("file.json");
	Json json;
	ASSERT_TRUE(json.create("{\"a\": [1, 2], \"b\": \"c\"}"));
	ASSERT_TRUE(json.save(path.c_str()));
	// The file must hold the same bytes as a save into memory.
	EXPECT_EQ(NorvaneTest::readFileText(path), save(json));
	Json loaded;
	ASSERT_TRUE(loaded.load(path.c_str()));
	EXPECT_EQ(save(loaded, true), "{\"a\":[1,2],\"b\":\"c\"}");

	// an empty file
	ASSERT_TRUE(NorvaneTest::writeFile(path, ""));
	{
		LogLines log;
		EXPECT_FALSE(loaded.load(path.c_str()));
		EXPECT_EQ(log.text(), "Json::load(): can't load \"" + path + "\" stream\n");
	}
	unlink(path.c_str());

	LogLines log;
	EXPECT_FALSE(loaded.load(path.c_str()));
	// Searched for and not compared whole, since the failed open may log lines of its own beside
	// this one.
	EXPECT_NE(log.text().find("Json::load(): can't open \"" + path + "\" file\n"), std::string::npos);
	log.lines.clear();
	EXPECT_FALSE(json.save("/nonexistent-directory/file.json"));
	EXPECT_NE(log.text().find("Json::save(): can't create \"/nonexistent-directory/file.json\" file\n"), std::string::npos);
}

// Every document we save is read by the standard strict reader of Python and
// equals what it reads from the input, numbers compared as text.
TEST(Json, SavedDocumentsReadAsTheInput) {
	const char *python = "/usr/bin/python3";
	if(access(python, X_OK) != 0) GTEST_SKIP() << "no " << python;
	std::string script = NorvaneTest::sourcePath("tests/format/TestJsonCompare.py");

	// 500 levels stay below our limit of 2048 and below Python's default recursion limit of 1000.
	std::string deep = std::string(500, '[') + "\"deep\"" + std::string(500, ']');
	std::string documents[] = {
		"{\"a\": 1, \"b\": [1, 2], \"c\": {\"d\": true}}",
		"[1.50, -0, 1e3, 2E-2, -12.5e+7, 123456789012345678901234567890, 0]",
		"{\"s\": \"quote \\\" backslash \\\\ slash \\/ \\b\\f\\n\\r\\t\", \"u\": \"\\u0001\\u001F\\u007f\\u0000\"}",
		"{\"utf8\": \"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\", \"escaped\": \"\\u00e9\\u20ac\\ud83d\\ude00\", \"lone\": \"\\ud83d \\ude00\"}",
		"{\"empty\": {}, \"list\": [], \"nested\": [[], [{}], {\"x\": []}], \"null\": null, \"false\": false}",
		"{\"dup\": 1, \"dup\": 2, \"\\u00e9\": \"name\"}",
		"\xef\xbb\xbf[\"after a mark\"]",
		deep,
	};
	std::string input = temp_path("input.json"), output = temp_path("output.json");
	for(const std::string &document : documents) {
		Json json;
		ASSERT_TRUE(json.create(document.c_str())) << document;
		ASSERT_TRUE(NorvaneTest::writeFile(input, document));
		for(bool compact : { false, true }) {
			ASSERT_TRUE(json.save(output.c_str(), compact));
			// Runs the script on the input and on our output; anything but "equal" fails, an error
			// of the script included.
			EXPECT_EQ(NorvaneTest::commandOutput(std::string(python) + " " + script + " " + input + " " + output), "equal\n") << document << "\n" << NorvaneTest::readFileText(output);
		}
	}

	// built documents, with a number that has no JSON form
	Json built;
	built.setData("f", 0.1f);
	built.setData("nan", NAN);
	built.setData("ctl", "\x01\x7f");
	{
		// Takes the warning about the value that is saved as null, so it does not end up in the
		// test output.
		LogLines log;
		ASSERT_TRUE(built.save(output.c_str()));
	}
	// Written by hand as what the built document should read as. Numbers are compared as text, so
	// 0.1f must be saved as 0.1 and not with the further digits of its double value.
	ASSERT_TRUE(NorvaneTest::writeFile(input, "{\"f\": 0.1, \"nan\": null, \"ctl\": \"\\u0001\\u007f\"}"));
	EXPECT_EQ(NorvaneTest::commandOutput(std::string(python) + " " + script + " " + input + " " + output), "equal\n") << NorvaneTest::readFileText(output);
	unlink(input.c_str());
	unlink(output.c_str());
}

// Large scene documents, saved in both forms, hold what the input holds when
// another reader sorts and prints both.
TEST(Json, LargeDocumentsCompareUnderSortedReprint) {
	if(system("jq --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no jq";
	std::string document = make_scene(4 << 20);
	std::string input = temp_path("scene.json"), output = temp_path("scene.out.json");
	ASSERT_TRUE(NorvaneTest::writeFile(input, document));
	std::string expected = NorvaneTest::commandOutput("jq -S . " + input);
	// Makes sure that jq did print the document. If it failed on both files, two empty outputs
	// would compare equal.
	ASSERT_GT(expected.size(), document.size() / 2);
	Json json;
	ASSERT_TRUE(json.load(input.c_str()));
	for(bool compact : { false, true }) {
		ASSERT_TRUE(json.save(output.c_str(), compact));
		// Both texts run to megabytes, so a failure reports the form and not the contents.
		EXPECT_TRUE(NorvaneTest::commandOutput("jq -S . " + output) == expected) << "compact " << compact;
	}
	unlink(input.c_str());
	unlink(output.c_str());
}

// A document of 200 MB with one long string parses and keeps its size; cut
// short, it fails with the error line. A long flat array saves again.
TEST(Json, HugeDocuments) {
	const size_t size = 200u << 20;
	std::string text = "{\"data\": \"";
	text.append(size, 'a');
	text += "\"}";
	{
		Json json;
		ASSERT_TRUE(json.create(text.c_str(), text.size()));
		const Json *data = json.getChild("data");
		ASSERT_NE(data, nullptr);
		EXPECT_EQ(data->getString().size(), size);
	}
	// Takes off the closing quote and brace, so the string runs to the end of the text.
	text.resize(text.size() - 2);
	std::string line = parse_error(text.c_str(), text.size());
	// The 39 characters cover the reason and the start of the quoted line. The rest could be very
	// long and is not compared.
	EXPECT_EQ(line.substr(0, 39), "Json::create(): can't read string\n1: {\"");

	// a million numbers in one array
	text = "[";
	while(text.size() < (2u << 20)) text += "7,";
	text += "7]";
	Json json;
	ASSERT_TRUE(json.create(text.c_str(), text.size()));
	// Every number takes two characters with its comma or bracket, and the opening bracket is lost
	// in the division: "[7,7]" has 5 characters and 5 / 2 = 2 numbers.
	EXPECT_EQ(json.getNumChildren(), text.size() / 2);
	EXPECT_EQ(json.getChild(json.getNumChildren() - 1)->getDatai32(), 7);
	EXPECT_EQ(save(json, true), text);
}

TEST(Json, MostlyBlankDocuments) {
	// the decoded text fills a sliver of the buffer: the pages behind it are
	// given back, and every value still reads, edits and saves
	std::string text = "{\"list\": [";
	std::string compact = "{\"list\":[";
	for(uint32_t i = 0; i < 4000; i++) {
		std::string value = "\"v" + std::to_string(i) + "\"";
		// 1000 blanks before values of a few bytes: about 4 MB of source for some 30 KB of text
		// worth keeping.
		text += ((i) ? "," : "") + std::string(1000, ' ') + value;
		compact += ((i) ? "," : "") + value;
	}
	text += "], \"end\": 1}";
	compact += "],\"end\":1}";
	// The first round parses from memory, the second reads a stream in pieces of up to 70000
	// bytes, so both ways of filling the buffer are covered.
	for(uint32_t from_stream = 0; from_stream < 2; from_stream++) {
		Json json;
		if(from_stream) {
			TextStream stream(text, 70000);
			ASSERT_TRUE(json.load(stream));
		} else {
			ASSERT_TRUE(json.create(text.c_str(), text.size()));
		}
		EXPECT_EQ(save(json, true), compact);
		Json *list = json.getChild("list");
		ASSERT_EQ(list->getNumChildren(), 4000u);
		Json *last = list->getChild(3999u);
		EXPECT_TRUE(list->removeChild(last));
		list->getChild(0u)->setData("w");
		// The removed node still refers to text of this document and must read the same after the
		// rest is gone.
		json.clear();
		EXPECT_EQ(str(last->getData()), "v3999");
		delete last;
	}
}

TEST(JsonDeathTest, Invariants) {
	Json json;
	// The cast picks the overload that takes a node, as a bare nullptr would also fit a name. The
	// messages are regular expressions, hence the escaped brackets.
	EXPECT_CHECK_DEATH(json.addChild((Json*)nullptr), "Json::addChild\\(\\): child is null");
	// Without the third argument a size of 0 means up to the zero byte. With it the size has to be
	// given.
	EXPECT_CHECK_DEATH(json.create("[]", 0, true), "Json::create\\(\\): invalid size");
	EXPECT_CHECK_DEATH(json.getChild(3u), "Array::operator\\[\\]\\(\\): invalid index");
}

// the documents saved by name into a full device: the bytes held back by the
// stream are lost at close, which the save reports
TEST(Json, DocumentsIntoAFullDeviceFail) {
	TempDirectory::Directory directory;
	std::string name = directory.path("full");
	// Writes to /dev/full fail for lack of space. The link lets save() open it under a name in the
	// temporary directory.
	ASSERT_EQ(symlink("/dev/full", name.c_str()), 0);
	Json json(Json::TypeObject);
	json.setData("value", 1u);
	Pelk::Xml xml("root");
	Pelk::Fbx fbx;
	struct Case {
		const char *line;
		// One signature for three classes: each lambda uses the object it needs and ignores the
		// other two.
		bool (*save)(const char *name, const Json &json, const Pelk::Xml &xml, const Pelk::Fbx &fbx);
	};
	const Case cases[] = {
		{ "Json::save(): can't write \"%s\" file\n", [](const char *n, const Json &j, const Pelk::Xml&, const Pelk::Fbx&) { return j.save(n); } },
		{ "Xml::save(): can't write \"%s\" file\n", [](const char *n, const Json&, const Pelk::Xml &x, const Pelk::Fbx&) { return x.save(n); } },
		{ "Fbx::save(): can't write \"%s\" file\n", [](const char *n, const Json&, const Pelk::Xml&, const Pelk::Fbx &f) { return f.save(n); } },
	};
	for(const Case &c : cases) {
		NorvaneTest::LogLines log;
		EXPECT_FALSE(c.save(name.c_str(), json, xml, fbx));
		char line[512];
		// The path is known only at run time, so the %s of the table is filled in here.
		snprintf(line, sizeof(line), c.line, name.c_str());
		ASSERT_FALSE(log.lines.empty());
		// The report of save() has to come last; lines from the stream below it may stand before
		// it.
		EXPECT_EQ(log.lines.back(), line);
	}
}
