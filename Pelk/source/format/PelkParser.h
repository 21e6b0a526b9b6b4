// Stateless tokenizer over zero-terminated byte text, shared by every text
// format: each function looks at the text from a position, recognises one
// lexical element, optionally copies it and returns the bytes it consumed,
// leading blanks included. Malformed input raises the message as a String
// (by value), which the calling parser catches and reports with its line.
//
// Blanks are tab, line feed, carriage return and space; bytes are unsigned
// and no locale is used. No function reads past the terminating zero, except
// that UTF-16 text after a byte-order mark runs to a zero 16-bit unit.
#pragma once

#include <core/PelkString.h>

namespace Pelk {

	class Parser {
	public:
		// character classes

		static bool isSpace(uint8_t c) {
			// one bit test against {9, 10, 13, 32}
			constexpr uint64_t mask = (1ull << 9) | (1ull << 10) | (1ull << 13) | (1ull << 32);
			return (c <= 32 && ((mask >> c) & 1) != 0);
		}
		static bool isAlpha(uint8_t c) { return ((uint8_t)((c | 0x20) - 'a') < 26); }
		static bool isLower(uint8_t c) { return ((uint8_t)(c - 'a') < 26); }
		static bool isUpper(uint8_t c) { return ((uint8_t)(c - 'A') < 26); }
		static bool isDecimal(uint8_t c) { return ((uint8_t)(c - '0') < 10); }
		static bool isHexadecimal(uint8_t c) { return (isDecimal(c) || (uint8_t)((c | 0x20) - 'a') < 6); }
		static bool isLiteral(uint8_t c) { return (isAlpha(c) || isDecimal(c) || c == '_'); }

		// predicates: consume nothing, never raise

		/// "//" or "/*" after blanks.
		static bool isComment(const char *str);
		/// A digit, or '.' and a digit, after blanks, an optional sign and blanks.
		static bool isNumber(const char *str);
		/// A number whose leading digit run is followed by '.', 'e' or 'E'.
		static bool isFloat(const char *str);
		/// An integer not followed by '.', 'e' or 'E'; with a 'u' suffix only when negative.
		static bool isSigned(const char *str);
		/// An integer without sign followed by 'u' or 'U'.
		static bool isUnsigned(const char *str);
		/// EF BB BF, FF FE or FE FF at the very start.
		static bool isBom(const char *str);
		/// The length bytes at str are one identifier, [A-Za-z_][A-Za-z0-9_]*.
		static bool isIdentifier(const char *str, uint32_t length);

		/// The first byte after the blanks (zero at the end).
		static char getSymbol(const char *str);

		// skippers: return the count, copy nothing

		static uint32_t skipSpaces(const char *str);
		/// Counts every line feed passed into line.
		static uint32_t skipSpaces(const char *str, uint32_t &line);
		/// Blanks and at most one comment.
		static uint32_t skipComment(const char *str);
		/// Counts the line feeds inside the comment (not those of the blanks before it).
		static uint32_t skipComment(const char *str, uint32_t &line);
		static uint32_t skipToken(const char *str);
		/// A token that also ends at a byte of term; such a byte met first is a token of its own.
		static uint32_t skipToken(const char *str, const char *term);
		static uint32_t skipName(const char *str, const char *pass = nullptr);
		static uint32_t skipFloat(const char *str);
		static uint32_t skipDecimal(const char *str);
		static uint32_t skipHexadecimal(const char *str);
		static uint32_t skipNumber(const char *str);
		static uint32_t skipSymbol(const char *str);
		static uint32_t skipString(const char *str);
		/// Blanks and the rest of the line, up to the line feed or the end.
		static uint32_t skipLine(const char *str, bool escape = false);
		/// Everything up to and including the lines-th line feed; no blanks passed.
		static uint32_t skipLines(const char *str, uint32_t lines);

		// readers: consume what the matching skipper consumes

		static uint32_t readToken(const char *str, String &dest, bool append = false);
		static uint32_t readToken(const char *str, String &dest, const char *term, bool append = false);
		static uint32_t readName(const char *str, String &dest, bool append = false);
		static uint32_t readName(const char *str, String &dest, const char *pass, bool append = false);
		/// The literal as written, without blanks between sign and digits.
		static uint32_t readFloat(const char *str, String &dest, bool append = false);
		static uint32_t readDecimal(const char *str, String &dest, bool append = false);
		/// Writes a prefix as "0x" whatever its case in the text.
		static uint32_t readHexadecimal(const char *str, String &dest, bool append = false);
		static uint32_t readNumber(const char *str, String &dest, bool append = false);
		/// With enclose the literal is copied raw with its quotes, else its escapes are resolved.
		static uint32_t readSymbol(const char *str, String &dest, bool enclose = false, bool append = false);
		static uint32_t readString(const char *str, String &dest, bool enclose = false, bool append = false);
		/// Carriage returns are dropped; with escape a backslash before a line feed joins the lines.
		static uint32_t readLine(const char *str, String &dest, bool escape = false, bool append = false);
		/// A region from the byte from to the byte to, balanced over parentheses,
		/// braces and from/to, skipping over quoted literals and comments.
		static uint32_t readRegion(const char *str, String &dest, char from, char to, bool enclose = false, bool append = false);
		/// The whole text converted to UTF-8 after a byte-order mark (or copied).
		static uint32_t readBom(const char *str, String &dest, bool append = false);

		// expecters: raise when the text does not match

		/// Blanks (without line feeds when c is a line feed), then the byte c.
		static uint32_t expectSymbol(const char *str, char c);
		static uint32_t expectSymbol(const char *str, char c, uint32_t &line);
		static uint32_t expectToken(const char *str, const char *token);
		static uint32_t expectToken(const char *str, const char *token, const char *term);
		static uint32_t expectName(const char *str, const char *name, const char *pass = nullptr);

		/// Formats the message and raises it as a String.
		[[noreturn]] static void error(const char *format, ...) __attribute__((format(printf, 1, 2)));

	private:
		Parser() = delete;
	};

} // namespace Pelk
