/*
 * Checks the text parser at two levels: the internal Pelk::Parser, driven largely by tables of
 * input, expected copy and consumed count, and the public Norvane::Parser. A table row names a
 * reader through an enum, and read() turns that into the call while comparing the reader's count
 * with the matching skipper's. Failures arrive as thrown strings, which raised() turns into plain
 * text so that messages can be compared whole. Table rows that read text start from a fresh
 * destination and don't depend on their order, while the append and public-layer checks carry one
 * destination from call to call.
 */
#include <string>

#include <NorvaneTest.h>

#include <format/NorvaneParser.h>
#include <format/PelkParser.h>

using Pelk::Parser;

namespace {

	// Copies by size instead of up to a terminator, so a zero byte inside the result would show up
	// as a difference.
	std::string str(const Pelk::String &s) {
		return std::string(s.get(), s.size());
	}

	// Selects a reader together with its options, so that one table can cover them. The Enclose
	// entries keep the quotes and leave escapes as written; their plain counterparts strip and
	// decode.
	enum Reader {
		Float,
		Decimal,
		Hexadecimal,
		Number,
		Token,
		TokenTerm,		// terminator set ";"
		Name,
		NamePass,		// pass set "-."
		String,
		StringEnclose,
		Symbol,
		SymbolEnclose,
		Line,
		LineEscape,
	};

	// the reader's count; the matching skipper must consume the same
	uint32_t read(Reader reader, const char *text, Pelk::String &dest) {
		// The reader runs twice in the cases that compare, and the second run produces the result.
		// That works because a read without the append flag replaces what dest holds.
		switch(reader) {
			case Float: EXPECT_EQ(Parser::skipFloat(text), Parser::readFloat(text, dest)); return Parser::readFloat(text, dest);
			case Decimal: EXPECT_EQ(Parser::skipDecimal(text), Parser::readDecimal(text, dest)); return Parser::readDecimal(text, dest);
			case Hexadecimal: EXPECT_EQ(Parser::skipHexadecimal(text), Parser::readHexadecimal(text, dest)); return Parser::readHexadecimal(text, dest);
			case Number: EXPECT_EQ(Parser::skipNumber(text), Parser::readNumber(text, dest)); return Parser::readNumber(text, dest);
			case Token: EXPECT_EQ(Parser::skipToken(text), Parser::readToken(text, dest)); return Parser::readToken(text, dest);
			case TokenTerm: EXPECT_EQ(Parser::skipToken(text, ";"), Parser::readToken(text, dest, ";")); return Parser::readToken(text, dest, ";");
			case Name: EXPECT_EQ(Parser::skipName(text), Parser::readName(text, dest)); return Parser::readName(text, dest);
			case NamePass: EXPECT_EQ(Parser::skipName(text, "-."), Parser::readName(text, dest, "-.")); return Parser::readName(text, dest, "-.");
			// The comparison runs with enclose set and the returned call without it. The count
			// covers the quotes in both modes, so the table's count holds for either, while dest
			// ends up with the decoded text of the second call.
			case String: EXPECT_EQ(Parser::skipString(text), Parser::readString(text, dest, true)); return Parser::readString(text, dest, false);
			case StringEnclose: return Parser::readString(text, dest, true);
			case Symbol: EXPECT_EQ(Parser::skipSymbol(text), Parser::readSymbol(text, dest, true)); return Parser::readSymbol(text, dest, false);
			case SymbolEnclose: return Parser::readSymbol(text, dest, true);
			case Line: EXPECT_EQ(Parser::skipLine(text, false), Parser::readLine(text, dest, false)); return Parser::readLine(text, dest, false);
			case LineEscape: EXPECT_EQ(Parser::skipLine(text, true), Parser::readLine(text, dest, true)); return Parser::readLine(text, dest, true);
		}
		// No enumerator gets here; the return gives the function a value on the path after the
		// switch.
		return 0;
	}

	// the message a call raises, or "" when it returns
	template <class Function> std::string raised(Function function) {
		// Pelk::String is the one type caught. Anything else leaves the function and fails the
		// test, and an empty result means that the call returned normally.
		try {
			function();
		} catch(const Pelk::String &message) {
			return str(message);
		}
		return "";
	}

} // namespace

TEST(Parser, Classes) {
	// The counter is wider than a byte: an 8-bit one would wrap from 255 to 0 and the loop would
	// not end.
	for(uint32_t c = 0; c < 256; c++) {
		// Tab, line feed, carriage return and space are blank. Vertical tab (11) and form feed
		// (12) are not, unlike in the C library's isspace().
		bool blank = (c == 9 || c == 10 || c == 13 || c == 32);
		bool letter = ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
		bool digit = (c >= '0' && c <= '9');
		bool hexadecimal = (digit || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'));
		EXPECT_EQ(Parser::isSpace((uint8_t)c), blank) << c;
		EXPECT_EQ(Parser::isAlpha((uint8_t)c), letter) << c;
		EXPECT_EQ(Parser::isDecimal((uint8_t)c), digit) << c;
		EXPECT_EQ(Parser::isHexadecimal((uint8_t)c), hexadecimal) << c;
		// Bytes from 128 up belong to no class, so a UTF-8 letter is not part of a name.
		EXPECT_EQ(Parser::isLiteral((uint8_t)c), letter || digit || c == '_') << c;
		// the public classifiers take a char of either signedness
		EXPECT_EQ(Norvane::Parser::isSpace((char)c), blank) << c;
		EXPECT_EQ(Norvane::Parser::isHexadecimal((char)c), hexadecimal) << c;
	}
}

TEST(Parser, Predicates) {
	// The classes are not complements of each other. "-1u" counts as signed in spite of its
	// suffix, "+1u" is a number but neither signed nor unsigned, and "5f" is no float, since that
	// takes a point or an exponent. "0x" still passes as a number through its leading zero.
	struct { const char *text; bool number, floating, is_signed, is_unsigned; } cases[] = {
		{ "-1u", true, false, true, false },
		{ "1u", true, false, false, true },
		{ "+1u", true, false, false, false },
		{ "1.5", true, true, false, false },
		{ "1", true, false, true, false },
		{ "5f", true, false, true, false },
		{ ".5", true, true, false, false },
		{ "5.", true, true, false, false },
		{ "5e3", true, true, false, false },
		{ " - \t 7", true, false, true, false },
		{ "0x1fu", true, false, false, true },
		{ "-0X1f", true, false, true, false },
		{ "0x", true, false, true, false },
		{ ".", false, false, false, false },
		{ "-", false, false, false, false },
		{ "x1", false, false, false, false },
		{ "", false, false, false, false },
	};
	for(const auto &c : cases) {
		EXPECT_EQ(Parser::isNumber(c.text), c.number) << c.text;
		EXPECT_EQ(Parser::isFloat(c.text), c.floating) << c.text;
		EXPECT_EQ(Parser::isSigned(c.text), c.is_signed) << c.text;
		EXPECT_EQ(Parser::isUnsigned(c.text), c.is_unsigned) << c.text;
	}
	// Blanks and newlines may precede a comment, but the two characters that open it must be
	// adjacent.
	EXPECT_TRUE(Parser::isComment(" \n// x"));
	EXPECT_TRUE(Parser::isComment("/*"));
	EXPECT_FALSE(Parser::isComment("/ /"));
	EXPECT_TRUE(Parser::isBom("\xef\xbb\xbf"));
	EXPECT_TRUE(Parser::isBom("\xff\xfe"));
	EXPECT_TRUE(Parser::isBom("\xfe\xff"));
	// A mark counts at the very first byte and when complete: a leading blank or a missing third
	// byte makes it ordinary text.
	EXPECT_FALSE(Parser::isBom(" \xef\xbb\xbf"));
	EXPECT_FALSE(Parser::isBom("\xef\xbb"));
	// The first byte after the blanks is returned, and 0 stands for a text that ends before one is
	// found.
	EXPECT_EQ(Parser::getSymbol(" \t\n;x"), ';');
	EXPECT_EQ(Parser::getSymbol("  "), 0);
}

TEST(Parser, Identifiers) {
	// the length decides, not a terminator: a zero byte inside is no identifier
	struct { const char *text; uint32_t length; bool identifier; } cases[] = {
		{ "a", 1, true },
		{ "_", 1, true },
		{ "_a9Z", 4, true },
		{ "ab(", 2, true },
		{ "9a", 2, false },
		{ "a-b", 3, false },
		{ "a b", 3, false },
		{ "a\nb", 3, false },
		{ "ab\0cd", 5, false },
		{ "a", 0, false },
		{ "\xc3\xa9", 2, false },
	};
	for(const auto &c : cases) {
		// The printed text stops at a zero byte, so the row with one inside shows up as "ab" in a
		// failure.
		EXPECT_EQ(Parser::isIdentifier(c.text, c.length), c.identifier) << c.text;
	}
}

TEST(Parser, Readers) {
	// count is the bytes consumed from the input, copy the text stored. "- 1.5e+3f" consumes 9
	// bytes and stores 8, because the blank after the sign is dropped. Suffixes are matched by
	// exact spelling: "1LF" is read whole, while "1lF" stops after the "1". Line reading skips
	// leading blank lines and drops a carriage return, so "\n\n  ab\r c" consumes 9 bytes for "ab
	// c".
	struct { Reader reader; const char *text; const char *copy; uint32_t count; } cases[] = {
		{ Float, "- 1.5e+3f", "-1.5e+3f", 9 },
		{ Float, "7", "7", 1 },
		{ Float, " .5", ".5", 3 },
		{ Float, "5.e", "5.e", 3 },
		{ Float, "2e-", "2e-", 3 },
		{ Float, "1hf,", "1hf", 3 },
		{ Float, "1LF", "1LF", 3 },
		{ Float, "1lF", "1", 1 },
		{ Float, "1.5.5", "1.5", 3 },
		{ Decimal, "12ul", "12ul", 4 },
		{ Decimal, "12uL", "12u", 3 },
		{ Decimal, "+ 3S", "+3S", 4 },
		{ Decimal, "12.5", "12", 2 },
		{ Hexadecimal, "0XfF", "0xfF", 4 },
		{ Hexadecimal, "ff", "ff", 2 },
		{ Hexadecimal, "-0x1Fus", "-0x1Fus", 7 },
		{ Number, "0X1F", "0X1F", 4 },
		{ Number, "0x", "0", 1 },
		{ Number, "0xg", "0", 1 },
		{ Number, "12UL", "12UL", 4 },
		{ Number, "1.5f", "1.5f", 4 },
		{ Number, "3e2", "3e2", 3 },
		{ Number, ".25e-1lf", ".25e-1lf", 8 },
		{ Number, "- 8;", "-8", 3 },
		{ Token, "  abc def", "abc", 5 },
		{ Token, "\t", "", 1 },
		{ TokenTerm, " ;abc", ";", 2 },
		{ TokenTerm, " ab;c", "ab", 3 },
		{ Name, " _a1 b", "_a1", 4 },
		{ Name, "ab-c", "ab", 2 },
		{ NamePass, "ab-c.d e", "ab-c.d", 6 },
		{ String, " \"a\\\"b\\n\\t\\r\" x", "a\"b\n\t\r", 13 },
		{ StringEnclose, "\"a\\q\"", "\"a\\q\"", 5 },
		{ Symbol, "'x'", "x", 3 },
		{ Symbol, "'xyz\\''", "xyz'", 7 },
		{ SymbolEnclose, " 'a\\'b'", "'a\\'b'", 7 },
		{ Line, "\n\n  ab\r c\n d", "ab c", 9 },
		{ Line, "a\\\nb", "a\\", 2 },
		{ LineEscape, "a\\\nb\n", "a\nb", 4 },
		{ LineEscape, "a\\\r\nb", "a\nb", 5 },
		{ LineEscape, "a\\b", "a\\b", 3 },
	};
	for(const auto &c : cases) {
		Pelk::String dest;
		EXPECT_EQ(read(c.reader, c.text, dest), c.count) << c.text;
		EXPECT_EQ(str(dest), c.copy) << c.text;
	}

	// append keeps what the destination holds
	Pelk::String dest("x");
	// Without the flag the "x" would be lost; the next read, which leaves the flag out, replaces
	// "xy" by "q".
	Parser::readToken("y z", dest, true);
	EXPECT_EQ(str(dest), "xy");
	Parser::readToken("q", dest);
	EXPECT_EQ(str(dest), "q");
}

TEST(Parser, Regions) {
	// A from of 0 means that no opening byte is expected. Then the closing byte stays unread
	// unless enclose is set: " a ;" consumes 3 bytes without it and 4 with it. With an opening
	// byte the closing one is consumed in both modes, so "(a))" gives 3. Closing bytes inside
	// nested brackets, strings and comments don't count, and the end of the text also ends a
	// region, as "(a" shows.
	struct { const char *text; char from, to; bool enclose; const char *copy; uint32_t count; } cases[] = {
		// nested list, a string holding ')' and comments inside
		{ " (a (b) \")\" /* ) */ c // )\n d)x", '(', ')', false, "a (b) \")\" /* ) */ c // )\n d", 30 },
		{ "(a (b) \")\")", '(', ')', true, "(a (b) \")\")", 11 },
		{ "(a))", '(', ')', false, "a", 3 },
		{ "(a", '(', ')', false, "a", 2 },
		{ " a ;", 0, ';', false, "a ", 3 },
		{ " a ;", 0, ';', true, "a ;", 4 },
		{ "f(x;y); z", 0, ';', false, "f(x;y)", 6 },
		{ "{a{b}c} d", '{', '}', false, "a{b}c", 7 },
		{ "[a[b]c]", '[', ']', false, "a[b]c", 7 },
		{ "|a|b", '|', '|', false, "a", 3 },
		{ "  ", 0, ';', false, "", 2 },
	};
	for(const auto &c : cases) {
		Pelk::String dest;
		EXPECT_EQ(Parser::readRegion(c.text, dest, c.from, c.to, c.enclose), c.count) << c.text;
		EXPECT_EQ(str(dest), c.copy) << c.text;
	}
}

TEST(Parser, CommentsLinesAndSymbols) {
	struct { const char *text; uint32_t count; uint32_t lines; } comments[] = {
		{ " \n// a\nb", 7, 1 },
		{ "// a", 4, 0 },
		{ "/* a\n b */c", 10, 1 },
		{ "/*/c", 3, 0 },
		{ "/* open\n", 8, 1 },
		{ "  x", 2, 0 },
		{ "/ /", 0, 0 },
	};
	for(const auto &c : comments) {
		// The line counter is added to, not set, so it has to start at zero for each row.
		uint32_t line = 0;
		EXPECT_EQ(Parser::skipComment(c.text, line), c.count) << c.text;
		EXPECT_EQ(Parser::skipComment(c.text), c.count) << c.text;
		EXPECT_EQ(line, c.lines) << c.text;
	}

	EXPECT_EQ(Parser::skipLines("a\nb", 0), 0u);
	// Asking for more lines than there are stops at the end of the text: 3 bytes for "a\nb". Empty
	// lines count as lines, which is why two lines of " a\n\nb" take 4 bytes.
	EXPECT_EQ(Parser::skipLines("a\nb", 5), 3u);
	EXPECT_EQ(Parser::skipLines(" a\n\nb", 2), 4u);

	uint32_t line = 0;
	EXPECT_EQ(Parser::skipSpaces(" \n\t\n x", line), 5u);
	EXPECT_EQ(line, 2u);

	// A newline is normally skipped as a blank, but it is found when it is the symbol asked for.
	// As a match it does not advance the line counter; skipped on the way to 'x' it adds one.
	EXPECT_EQ(Parser::expectSymbol(" \n x", '\n'), 2u);
	EXPECT_EQ(Parser::expectSymbol(" \n x", 'x'), 4u);
	line = 0;
	EXPECT_EQ(Parser::expectSymbol(" \n x", '\n', line), 2u);
	EXPECT_EQ(line, 0u);
	EXPECT_EQ(Parser::expectSymbol(" \n x", 'x', line), 4u);
	EXPECT_EQ(line, 1u);
	EXPECT_EQ(Parser::expectToken(" end;", "end;"), 5u);
	// The terminator set ends the token before the semicolon, which stays unread: one blank and
	// three letters make 4.
	EXPECT_EQ(Parser::expectToken(" end;", "end", ";"), 4u);
	EXPECT_EQ(Parser::expectName(" a-b", "a-b", "-"), 4u);
}

TEST(Parser, ByteOrderMarks) {
	// count is in bytes of the source, mark included, not of the UTF-8 result. For the first row
	// that is 2 bytes of mark and 2 for the one unit; the zero unit that ends the text is not
	// counted. size serves as the label of a failure, since these texts don't print.
	struct { const char *text; size_t size; const char *copy; uint32_t count; } cases[] = {
		{ "\xff\xfe\x41\x00\x00\x00", 6, "A", 4 },
		{ "\xfe\xff\x00\x41\x00\xe9\x00\x00", 8, "A\xc3\xa9", 6 },
		{ "\xef\xbb\xbf{}", 5, "{}", 5 },
		{ "{}", 2, "{}", 2 },
		// a surrogate pair is one character; lone halves keep three bytes
		{ "\xff\xfe\x3d\xd8\x00\xde\x00\x00", 8, "\xf0\x9f\x98\x80", 6 },
		{ "\xff\xfe\x3d\xd8\x41\x00\x00\x00", 8, "\xed\xa0\xbd" "A", 6 },
		{ "\xff\xfe\x00\xde\x00\x00", 6, "\xed\xb8\x80", 4 },
	};
	for(const auto &c : cases) {
		Pelk::String dest;
		EXPECT_EQ(Parser::readBom(c.text, dest), c.count) << c.size;
		EXPECT_EQ(str(dest), c.copy) << c.size;
	}
}

TEST(Parser, Errors) {
	// The calls are plain function pointers, so the lambdas can't capture and each declares its
	// own destination. A read failure's message ends with the line it stopped at, taken after the
	// leading blanks: "  x = 1;\nnext" reports "x = 1;". The expect functions name what they
	// wanted instead.
	struct { const char *message; std::string (*call)(); } cases[] = {
		{ "can't skip float\nx = 1;\n", [] { return raised([] { Parser::skipFloat("  x = 1;\nnext"); }); } },
		{ "can't read float\n-x\n", [] { return raised([] { Pelk::String d; Parser::readFloat("-x", d); }); } },
		{ "can't skip decimal\nabc\n", [] { return raised([] { Parser::skipDecimal("abc"); }); } },
		{ "can't read decimal\n.5\n", [] { return raised([] { Pelk::String d; Parser::readDecimal(".5", d); }); } },
		{ "can't skip hexadecimal\n0xg\n", [] { return raised([] { Parser::skipHexadecimal("0xg"); }); } },
		{ "can't read hexadecimal\ng\n", [] { return raised([] { Pelk::String d; Parser::readHexadecimal("g", d); }); } },
		{ "can't skip number\n.e\n", [] { return raised([] { Parser::skipNumber(".e"); }); } },
		{ "can't read number\n\n", [] { return raised([] { Pelk::String d; Parser::readNumber("", d); }); } },
		{ "can't skip name\n1a\n", [] { return raised([] { Parser::skipName("1a"); }); } },
		{ "can't read name\n-a\n", [] { return raised([] { Pelk::String d; Parser::readName("-a", d); }); } },
		// the line text joins continuation lines
		{ "can't skip string\n\"a\nb\n", [] { return raised([] { Parser::skipString("\"a\\\nb"); }); } },
		{ "can't skip string\nabc\n", [] { return raised([] { Parser::skipString("abc"); }); } },
		{ "can't read string\n\"a\\q\"\n", [] { return raised([] { Pelk::String d; Parser::readString("\"a\\q\"", d); }); } },
		{ "can't read string\n\"a\\\\\"\n", [] { return raised([] { Pelk::String d; Parser::readString("\"a\\\\\"", d); }); } },
		{ "can't read string\n\"open\n", [] { return raised([] { Pelk::String d; Parser::readString("\"open\nx\"", d, true); }); } },
		{ "can't skip symbol\n'a\n", [] { return raised([] { Parser::skipSymbol("'a"); }); } },
		{ "can't read symbol\n'\\n\\x'\n", [] { return raised([] { Pelk::String d; Parser::readSymbol("'\\n\\x'", d); }); } },
		{ "can't read '(' to ')' region\na)\n", [] { return raised([] { Pelk::String d; Parser::readRegion("a)", d, '(', ')'); }); } },
		{ "invalid count of '(' and ')' symbols\na) ;\n", [] { return raised([] { Pelk::String d; Parser::readRegion("a) ;", d, 0, ';'); }); } },
		{ "invalid count of '{' and '}' symbols\n(a})\n", [] { return raised([] { Pelk::String d; Parser::readRegion("(a})", d, '(', ')'); }); } },
		{ "invalid count of '[' and ']' symbols\n[(]]\n", [] { return raised([] { Pelk::String d; Parser::readRegion("[(]]", d, '[', ']'); }); } },
		{ "can't read string\n\"x\n", [] { return raised([] { Pelk::String d; Parser::readRegion("(\"x", d, '(', ')'); }); } },
		{ "expecting ':'\n", [] { return raised([] { Parser::expectSymbol(" ;", ':'); }); } },
		{ "expecting '\n'\n", [] { return raised([] { Parser::expectSymbol(" x\n", '\n'); }); } },
		{ "expecting \"end\"\n", [] { return raised([] { Parser::expectToken(" ending", "end"); }); } },
		{ "expecting \"a\"\n", [] { return raised([] { Parser::expectName(" ab", "a"); }); } },
		{ "can't read name\n9\n", [] { return raised([] { Parser::expectName(" 9", "a"); }); } },
		{ "value 7 of x\n", [] { return raised([] { Parser::error("value %d of %s\n", 7, "x"); }); } },
	};
	for(const auto &c : cases) EXPECT_EQ(c.call(), c.message);

	// without a start byte the end byte closes the region and stays in the text
	Pelk::String dest;
	EXPECT_EQ(Parser::readRegion("a]b", dest, 0, ']'), 1u);
	EXPECT_EQ(str(dest), "a");
}

TEST(Parser, PublicLayer) {
	Norvane::String dest("old");
	// Nine bytes are consumed up to the semicolon, blanks included, and the seven stored ones
	// replace "old".
	EXPECT_EQ(Norvane::Parser::readFloat(" - 2.5e1f;", dest), 9u);
	EXPECT_STREQ(dest.get(), "-2.5e1f");
	EXPECT_EQ(Norvane::Parser::readToken("x", dest, true), 1u);
	EXPECT_STREQ(dest.get(), "-2.5e1fx");
	EXPECT_EQ(Norvane::Parser::readRegion("(a, (b))", dest, '(', ')'), 8u);
	EXPECT_STREQ(dest.get(), "a, (b)");
	EXPECT_EQ(Norvane::Parser::readBom("\xff\xfe\x41\x00\x00\x00", dest), 4u);
	EXPECT_STREQ(dest.get(), "A");
	EXPECT_EQ(Norvane::Parser::skipLines("a\nb\nc", 2), 4u);
	EXPECT_TRUE(Norvane::Parser::isSigned("-1u"));

	// the implementation's message comes out as a public string
	std::string message;
	try {
		Norvane::Parser::readString("\"a\\q\"", dest);
	} catch(const Norvane::String &s) {
		message = s.get();
	}
	EXPECT_EQ(message, "can't read string\n\"a\\q\"\n");
	// Cleared so that a second call that raises nothing shows as an empty message instead of the
	// first one's text.
	message.clear();
	try {
		Norvane::Parser::error("at %u\n", 3u);
	} catch(const Norvane::String &s) {
		message = s.get();
	}
	EXPECT_EQ(message, "at 3\n");
}
