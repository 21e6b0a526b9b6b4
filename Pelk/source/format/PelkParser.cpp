/*
 * Turns a position in zero-terminated text into the end of one lexical element, and that end into
 * a byte count the caller adds to its own position. Static scanners do the matching on unsigned
 * bytes and report a mismatch as null or false; the skipping and reading methods are thin layers
 * over the same scanners, so both agree on where an element ends. On a mismatch these layers throw
 * through Parser::error, usually quoting the line at the caller's position, which line_text gets
 * from readLine. readRegion builds on the quoted readers, the comment scanners and copy_line.
 * Nothing is kept between calls, so the caller must carry the position and any line counter.
 */
#include <cstring>

#include "PelkParser.h"

namespace Pelk {

	using Byte = uint8_t;

	// The unsigned view lets bytes above 127 compare equal to constants such as 0xef in isBom,
	// whatever the signedness of char.
	static const Byte *bytes(const char *str) { return reinterpret_cast<const Byte*>(str); }
	// Both pointers must lie in the same text, with end at or after str. The distance is cut to 32
	// bits, so one element must stay below 4 GiB.
	static uint32_t count(const char *str, const Byte *end) { return (uint32_t)(end - bytes(str)); }

	// The terminating zero is not a blank, so the loop stops there without a length check.
	static const Byte *skip_blanks(const Byte *s) {
		while(Parser::isSpace(*s)) s++;
		return s;
	}

	static const Byte *skip_blanks(const Byte *s, uint32_t &line) {
		for(; Parser::isSpace(*s); s++) {
			if(*s == '\n') line++;
		}
		return s;
	}

	// the text of the line at str for an error message: leading blanks and
	// blank lines skipped, continuation lines joined
	static String line_text(const char *str) {
		String ret;
		Parser::readLine(str, ret, true, false);
		return ret;
	}

	// The format must hold exactly one %s. The temporary String behind get() lives until the full
	// expression ends, so it is still valid while error() formats the message.
	[[noreturn]] static void raise_line(const char *format, const char *str) {
		Parser::error(format, line_text(str).get());
	}

	static bool is_name_start(Byte c) {
		return (Parser::isAlpha(c) || c == '_');
	}

	// "L", "S", "l", "s", "U", "u", "UL", "US", "ul", "us"
	static const Byte *skip_integer_suffix(const Byte *s) {
		Byte c = *s;
		// The two-letter forms go first; otherwise "UL" would match as a lone 'U' and leave the
		// 'L' in the text. Mixed case such as "Ul" is no pair, so just the 'U' is taken.
		if(c == 'U' && (s[1] == 'L' || s[1] == 'S')) return s + 2;
		if(c == 'u' && (s[1] == 'l' || s[1] == 's')) return s + 2;
		if(c == 'L' || c == 'S' || c == 'l' || c == 's' || c == 'U' || c == 'u') return s + 1;
		return s;
	}

	// "f", "F", "hf", "lf", "HF", "LF"
	static const Byte *skip_float_suffix(const Byte *s) {
		Byte c = *s;
		if(c == 'f' || c == 'F') return s + 1;
		// 'h' and 'l' count only together with an 'f' of the same case, so "1.0h" ends before the
		// 'h'.
		if((c == 'h' || c == 'l') && s[1] == 'f') return s + 2;
		if((c == 'H' || c == 'L') && s[1] == 'F') return s + 2;
		return s;
	}

	static const Byte *skip_digits(const Byte *s) {
		while(Parser::isDecimal(*s)) s++;
		return s;
	}

	static const Byte *skip_hexadecimal_digits(const Byte *s) {
		while(Parser::isHexadecimal(*s)) s++;
		return s;
	}

	// 'e' or 'E', an optional sign and digits that may be missing
	static const Byte *skip_exponent(const Byte *s) {
		if(*s != 'e' && *s != 'E') return s;
		s++;
		if(*s == '+' || *s == '-') s++;
		return skip_digits(s);
	}

	static bool starts_number(const Byte *s) {
		// ".5" and "5." start a number, a lone "." does not. s[1] is read only when s[0] is '.',
		// so the read never passes the terminating zero.
		return (Parser::isDecimal(s[0]) || (s[0] == '.' && Parser::isDecimal(s[1])));
	}

	static bool is_hexadecimal_prefix(const Byte *s) {
		// Tests the two prefix bytes alone; a caller that needs a digit after them has to check
		// s[2] itself.
		return (s[0] == '0' && (s[1] == 'x' || s[1] == 'X'));
	}

	/// A numeric literal found in the text: the sign (or zero), the body after
	/// the sign and its blanks, the end, and where the hexadecimal digits start.
	struct Literal {
		Byte sign = 0;
		const Byte *body = nullptr;
		// Differs from body only when scan_hexadecimal has passed a prefix; readHexadecimal relies
		// on that difference. scan_number leaves it at body even for a hexadecimal literal.
		const Byte *digits = nullptr;
		// Stays null until a scan succeeds, so it must not be used after a scanner returned false.
		const Byte *end = nullptr;
	};

	// blanks, then an optional sign followed by optional blanks
	static Literal scan_sign(const char *str) {
		Literal ret;
		const Byte *s = skip_blanks(bytes(str));
		if(*s == '+' || *s == '-') {
			ret.sign = *s;
			s = skip_blanks(s + 1);
		}
		ret.body = s;
		ret.digits = s;
		return ret;
	}

	// "- 12UL," gives sign '-', a body at '1' and an end at the comma. "0x10" matches just the
	// "0", and ".5" is refused because a digit must come first.
	static bool scan_decimal(const char *str, Literal &literal) {
		literal = scan_sign(str);
		const Byte *s = literal.body;
		if(!Parser::isDecimal(*s)) return false;
		literal.end = skip_integer_suffix(skip_digits(s));
		return true;
	}

	static bool scan_hexadecimal(const char *str, Literal &literal) {
		literal = scan_sign(str);
		const Byte *s = literal.body;
		// The prefix is optional, so "ff" and "0xff" both match, but "0x" with no digit after it
		// fails.
		if(is_hexadecimal_prefix(s)) s += 2;
		if(!Parser::isHexadecimal(*s)) return false;
		literal.digits = s;
		// No suffix letter is a hexadecimal digit, so the digit run cannot swallow part of the
		// suffix.
		literal.end = skip_integer_suffix(skip_hexadecimal_digits(s));
		return true;
	}

	// Point and exponent are both optional, so "12" and "12f" are accepted here. In ".5" the first
	// digit run is simply empty.
	static bool scan_float(const char *str, Literal &literal) {
		literal = scan_sign(str);
		const Byte *s = literal.body;
		if(!starts_number(s)) return false;
		s = skip_digits(s);
		if(*s == '.') s = skip_digits(s + 1);
		literal.end = skip_float_suffix(skip_exponent(s));
		return true;
	}

	static bool scan_number(const char *str, Literal &literal) {
		literal = scan_sign(str);
		const Byte *s = literal.body;
		// This goes before the decimal case so that the 'e' in "0x1e" is a digit and not an
		// exponent. When no digit follows the prefix, as in "0xg", the decimal case takes the "0"
		// and stops at 'x'.
		if(is_hexadecimal_prefix(s) && Parser::isHexadecimal(s[2])) {
			literal.end = skip_integer_suffix(skip_hexadecimal_digits(s + 2));
			return true;
		}
		if(!starts_number(s)) return false;
		s = skip_digits(s);
		// The form decides which suffix may follow: "1.5f" is taken whole, while "12f" is an
		// integer and ends before the 'f'. A caller expecting a float written that way needs
		// scan_float.
		if(*s == '.') literal.end = skip_float_suffix(skip_exponent(skip_digits(s + 1)));
		else if(*s == 'e' || *s == 'E') literal.end = skip_float_suffix(skip_exponent(s));
		else literal.end = skip_integer_suffix(s);
		return true;
	}

	// the literal without the blanks between sign and body
	static void copy_literal(const Literal &literal, String &dest, bool append) {
		// "- 12" is copied as "-12", three bytes, although the count returned to the caller still
		// covers all four.
		if(!append) dest.clear();
		if(literal.sign) dest.append((char)literal.sign);
		dest.append((const char*)literal.body, (uint32_t)(literal.end - literal.body));
	}

	// a name start and name characters, with the bytes of pass; null when no name starts here
	static const Byte *scan_name(const Byte *s, const char *pass) {
		// The bytes of pass are not tried for the first character: with pass "." the text "a.b" is
		// one name, but ".a" is none.
		if(!is_name_start(*s)) return nullptr;
		for(s++; *s; s++) {
			if(Parser::isLiteral(*s)) continue;
			// strchr also finds the terminating zero of pass, so the loop condition must keep a
			// zero *s from getting here.
			if(pass && strchr(pass, *s)) continue;
			break;
		}
		return s;
	}

	// blanks and a token ending at a blank, the end, or a byte of term
	static const Byte *scan_token(const Byte *s, const char *term, const Byte **begin) {
		s = skip_blanks(s);
		*begin = s;
		// With term "=" the text "a=b" gives the tokens "a", "=" and "b" in turn. The test of *s
		// is needed because strchr would match the terminating zero and the scan would step past
		// the end. An empty token therefore means the end of the text.
		if(term && *s && strchr(term, *s)) return s + 1;
		while(*s && !Parser::isSpace(*s)) {
			if(term && strchr(term, *s)) break;
			s++;
		}
		return s;
	}

	// a quoted literal from its opening quote: the end after the closing quote,
	// the first one not preceded by a backslash; null when it is not closed on its line
	static const Byte *scan_quoted(const Byte *s, Byte quote) {
		if(*s != quote) return nullptr;
		for(const Byte *p = s + 1;; p++) {
			if(*p == 0 || *p == '\n') return nullptr;
			// On the first pass p[-1] is the opening quote, so an empty literal closes at once.
			if(*p == quote && p[-1] != '\\') return p + 1;
		}
	}

	// the literal's text with its escapes resolved; null on a bad escape or an unclosed literal
	static const Byte *decode_quoted(const Byte *s, Byte quote, String &dest) {
		if(*s != quote) return nullptr;
		const Byte *p = s + 1;
		for(;;) {
			const Byte *run = p;
			while(*p && *p != '\n' && *p != quote && *p != '\\') p++;
			// Plain stretches are appended as they are found, so dest already holds the text
			// before a bad escape when null is returned.
			if(p != run) dest.append((const char*)run, (uint32_t)(p - run));
			if(*p == quote) return p + 1;
			if(*p != '\\') return nullptr;
			// *p is a backslash here, so p[1] is at worst the terminating zero, which matches no
			// escape.
			Byte c = p[1];
			if(c == quote) dest.append((char)quote);
			else if(c == 'n') dest.append('\n');
			else if(c == 'r') dest.append('\r');
			else if(c == 't') dest.append('\t');
			else return nullptr;
			p += 2;
		}
	}

	// the end of a block comment from its opening slash: through the first "*/"
	// from the slash on, or the end of the text
	static const Byte *skip_block_comment(const Byte *s, uint32_t *line) {
		for(const Byte *p = s + 1; *p; p++) {
			if(p[0] == '*' && p[1] == '/') return p + 2;
			if(*p == '\n' && line) (*line)++;
		}
		return s + strlen((const char*)s);
	}

	// the end of a line comment: through the line feed, or the end of the text
	static const Byte *skip_line_comment(const Byte *s, uint32_t *line) {
		const Byte *p = s + 2;
		while(*p && *p != '\n') p++;
		if(*p == '\n') {
			if(line) (*line)++;
			p++;
		}
		return p;
	}

	// the rest of the line from s (no blanks passed): carriage returns dropped,
	// with escape a backslash before a line feed replaced by one line feed
	static const Byte *copy_line(const Byte *s, String *dest, bool escape) {
		// A null dest turns off the appends and nothing else, so skipLine and readLine return the
		// same count for the same text.
		const Byte *p = s;
		for(;;) {
			const Byte *run = p;
			while(*p && *p != '\n' && *p != '\r' && (!escape || *p != '\\')) p++;
			if(dest && p != run) dest->append((const char*)run, (uint32_t)(p - run));
			Byte c = *p;
			// The line feed is not consumed: "ab\r\n" copies "ab" and returns the position of the
			// line feed.
			if(c == 0 || c == '\n') return p;
			if(c == '\r') {
				p++;
				continue;
			}
			// a backslash with escape
			if(p[1] == '\n') {
				if(dest) dest->append('\n');
				p += 2;
			} else if(p[1] == '\r' && p[2] == '\n') {
				if(dest) dest->append('\n');
				p += 3;
			} else {
				// Any other backslash is kept and passed alone, so the byte after it is examined
				// afresh. Of two backslashes before a line feed, the first is copied and the
				// second joins the lines.
				if(dest) dest->append('\\');
				p++;
			}
		}
	}

	// the low surrogate after a high one; the code point of the pair
	static bool is_high_surrogate(uint32_t code) { return (code >= 0xd800 && code < 0xdc00); }
	// Both ranges are half-open and meet at 0xdc00, so no unit is high and low at once.
	static bool is_low_surrogate(uint32_t code) { return (code >= 0xdc00 && code < 0xe000); }

	/*****************************************************************************\
	 *
	 * Predicates
	 *
	\*****************************************************************************/

	bool Parser::isComment(const char *str) {
		const Byte *s = skip_blanks(bytes(str));
		return (s[0] == '/' && (s[1] == '/' || s[1] == '*'));
	}

	bool Parser::isNumber(const char *str) {
		Literal literal = scan_sign(str);
		return starts_number(literal.body);
	}

	bool Parser::isIdentifier(const char *str, uint32_t length) {
		// The loop below accepts digits in any position, so a leading digit has to be refused
		// here. The test of length comes first, so str is not read when length is zero.
		if(length == 0 || isDecimal(str[0])) return false;
		for(uint32_t i = 0; i < length; i++) {
			if(!isLiteral(str[i])) return false;
		}
		return true;
	}

	bool Parser::isFloat(const char *str) {
		Literal literal = scan_sign(str);
		if(!starts_number(literal.body)) return false;
		// Only the byte after the leading decimal run decides: "1e5" and ".5" are floats, "12f" is
		// not, and "0x1e" is not because its run is "0" and the next byte is 'x'.
		Byte c = *skip_digits(literal.body);
		return (c == '.' || c == 'e' || c == 'E');
	}

	bool Parser::isSigned(const char *str) {
		Literal literal = scan_sign(str);
		const Byte *s = literal.body;
		// Hexadecimal digits are passed first so that the 'e' of "0x1e" is not taken for an
		// exponent below.
		if(is_hexadecimal_prefix(s) && isHexadecimal(s[2])) s = skip_hexadecimal_digits(s + 2);
		else if(isDecimal(*s)) s = skip_digits(s);
		else return false;
		Byte c = *s;
		if(c == '.' || c == 'e' || c == 'E') return false;
		// "7" is signed, "7u" is not, and "-7u" is, because the minus sign outweighs the suffix.
		if(c == 'u' || c == 'U') return (literal.sign == '-');
		return true;
	}

	bool Parser::isUnsigned(const char *str) {
		// Only blanks are passed, not a sign, so "+7u" and "-7u" both fail the digit tests.
		const Byte *s = skip_blanks(bytes(str));
		if(is_hexadecimal_prefix(s) && isHexadecimal(s[2])) s = skip_hexadecimal_digits(s + 2);
		else if(isDecimal(*s)) s = skip_digits(s);
		else return false;
		return (*s == 'u' || *s == 'U');
	}

	bool Parser::isBom(const char *str) {
		const Byte *s = bytes(str);
		// Each later byte is read only after the earlier ones matched nonzero values, so a short
		// text is not read past its end.
		if(s[0] == 0xef) return (s[1] == 0xbb && s[2] == 0xbf);
		if(s[0] == 0xff) return (s[1] == 0xfe);
		if(s[0] == 0xfe) return (s[1] == 0xff);
		return false;
	}

	char Parser::getSymbol(const char *str) {
		return (char)*skip_blanks(bytes(str));
	}

	/*****************************************************************************\
	 *
	 * Skippers
	 *
	\*****************************************************************************/

	uint32_t Parser::skipSpaces(const char *str) {
		return count(str, skip_blanks(bytes(str)));
	}

	uint32_t Parser::skipSpaces(const char *str, uint32_t &line) {
		return count(str, skip_blanks(bytes(str), line));
	}

	static uint32_t skip_comment(const char *str, uint32_t *line) {
		const Byte *s = skip_blanks(bytes(str));
		if(s[0] == '/' && s[1] == '/') s = skip_line_comment(s, line);
		else if(s[0] == '/' && s[1] == '*') s = skip_block_comment(s, line);
		return count(str, s);
	}

	uint32_t Parser::skipComment(const char *str) {
		return skip_comment(str, nullptr);
	}

	uint32_t Parser::skipComment(const char *str, uint32_t &line) {
		return skip_comment(str, &line);
	}

	uint32_t Parser::skipToken(const char *str) {
		const Byte *begin = nullptr;
		return count(str, scan_token(bytes(str), nullptr, &begin));
	}

	uint32_t Parser::skipToken(const char *str, const char *term) {
		const Byte *begin = nullptr;
		return count(str, scan_token(bytes(str), term, &begin));
	}

	uint32_t Parser::skipName(const char *str, const char *pass) {
		const Byte *end = scan_name(skip_blanks(bytes(str)), pass);
		if(end == nullptr) raise_line("can't skip name\n%s\n", str);
		return count(str, end);
	}

	uint32_t Parser::skipFloat(const char *str) {
		Literal literal;
		if(!scan_float(str, literal)) raise_line("can't skip float\n%s\n", str);
		return count(str, literal.end);
	}

	uint32_t Parser::skipDecimal(const char *str) {
		Literal literal;
		if(!scan_decimal(str, literal)) raise_line("can't skip decimal\n%s\n", str);
		return count(str, literal.end);
	}

	uint32_t Parser::skipHexadecimal(const char *str) {
		Literal literal;
		if(!scan_hexadecimal(str, literal)) raise_line("can't skip hexadecimal\n%s\n", str);
		return count(str, literal.end);
	}

	uint32_t Parser::skipNumber(const char *str) {
		Literal literal;
		if(!scan_number(str, literal)) raise_line("can't skip number\n%s\n", str);
		return count(str, literal.end);
	}

	uint32_t Parser::skipSymbol(const char *str) {
		const Byte *end = scan_quoted(skip_blanks(bytes(str)), '\'');
		if(end == nullptr) raise_line("can't skip symbol\n%s\n", str);
		return count(str, end);
	}

	uint32_t Parser::skipString(const char *str) {
		const Byte *end = scan_quoted(skip_blanks(bytes(str)), '"');
		if(end == nullptr) raise_line("can't skip string\n%s\n", str);
		return count(str, end);
	}

	uint32_t Parser::skipLine(const char *str, bool escape) {
		return count(str, copy_line(skip_blanks(bytes(str)), nullptr, escape));
	}

	uint32_t Parser::skipLines(const char *str, uint32_t lines) {
		const Byte *s = bytes(str);
		// For "a\nb\nc" and two lines the result is 4, the position of "c". Asking for more lines
		// than there are stops at the terminating zero.
		for(uint32_t i = 0; i < lines && *s; i++) {
			while(*s && *s != '\n') s++;
			if(*s == '\n') s++;
		}
		return count(str, s);
	}

	/*****************************************************************************\
	 *
	 * Readers
	 *
	\*****************************************************************************/

	static uint32_t read_token(const char *str, String &dest, const char *term, bool append) {
		if(!append) dest.clear();
		const Byte *begin = nullptr;
		const Byte *end = scan_token(bytes(str), term, &begin);
		// Leading blanks are left out of dest but counted in the result: "  ab c" copies "ab" and
		// returns 4.
		dest.append((const char*)begin, (uint32_t)(end - begin));
		return count(str, end);
	}

	uint32_t Parser::readToken(const char *str, String &dest, bool append) {
		return read_token(str, dest, nullptr, append);
	}

	uint32_t Parser::readToken(const char *str, String &dest, const char *term, bool append) {
		return read_token(str, dest, term, append);
	}

	static uint32_t read_name(const char *str, String &dest, const char *pass, bool append) {
		// The clearing comes before the scan, so without append a failed read leaves dest empty
		// and not with its former text.
		if(!append) dest.clear();
		const Byte *begin = skip_blanks(bytes(str));
		const Byte *end = scan_name(begin, pass);
		if(end == nullptr) raise_line("can't read name\n%s\n", str);
		dest.append((const char*)begin, (uint32_t)(end - begin));
		return count(str, end);
	}

	uint32_t Parser::readName(const char *str, String &dest, bool append) {
		return read_name(str, dest, nullptr, append);
	}

	uint32_t Parser::readName(const char *str, String &dest, const char *pass, bool append) {
		return read_name(str, dest, pass, append);
	}

	uint32_t Parser::readFloat(const char *str, String &dest, bool append) {
		Literal literal;
		if(!scan_float(str, literal)) raise_line("can't read float\n%s\n", str);
		copy_literal(literal, dest, append);
		return count(str, literal.end);
	}

	uint32_t Parser::readDecimal(const char *str, String &dest, bool append) {
		Literal literal;
		if(!scan_decimal(str, literal)) raise_line("can't read decimal\n%s\n", str);
		copy_literal(literal, dest, append);
		return count(str, literal.end);
	}

	uint32_t Parser::readHexadecimal(const char *str, String &dest, bool append) {
		Literal literal;
		if(!scan_hexadecimal(str, literal)) raise_line("can't read hexadecimal\n%s\n", str);
		if(!append) dest.clear();
		if(literal.sign) dest.append((char)literal.sign);
		// digits has moved past body only if a prefix was read, so "0XfF" becomes "0xfF" and "fF"
		// stays as it is.
		if(literal.digits != literal.body) dest.append("0x", 2);
		dest.append((const char*)literal.digits, (uint32_t)(literal.end - literal.digits));
		return count(str, literal.end);
	}

	uint32_t Parser::readNumber(const char *str, String &dest, bool append) {
		Literal literal;
		if(!scan_number(str, literal)) raise_line("can't read number\n%s\n", str);
		copy_literal(literal, dest, append);
		return count(str, literal.end);
	}

	static uint32_t read_quoted(const char *str, String &dest, Byte quote, bool enclose, bool append, const char *message) {
		if(!append) dest.clear();
		const Byte *begin = skip_blanks(bytes(str));
		const Byte *end = nullptr;
		if(enclose) {
			// The raw copy only looks for the closing quote and appends nothing on failure. The
			// decoding branch checks escapes too and may leave a partial text in dest when the
			// error is raised.
			end = scan_quoted(begin, quote);
			if(end) dest.append((const char*)begin, (uint32_t)(end - begin));
		} else {
			end = decode_quoted(begin, quote, dest);
		}
		if(end == nullptr) raise_line(message, str);
		return count(str, end);
	}

	uint32_t Parser::readSymbol(const char *str, String &dest, bool enclose, bool append) {
		return read_quoted(str, dest, '\'', enclose, append, "can't read symbol\n%s\n");
	}

	uint32_t Parser::readString(const char *str, String &dest, bool enclose, bool append) {
		return read_quoted(str, dest, '"', enclose, append, "can't read string\n%s\n");
	}

	uint32_t Parser::readLine(const char *str, String &dest, bool escape, bool append) {
		if(!append) dest.clear();
		return count(str, copy_line(skip_blanks(bytes(str)), &dest, escape));
	}

	// Scans byte by byte with three counters and ends at the byte to where all of them are zero.
	// With a zero from there is no opening byte to match, and the region runs from the first
	// non-blank byte to the first to outside parentheses and braces.
	uint32_t Parser::readRegion(const char *str, String &dest, char from, char to, bool enclose, bool append) {
		if(!append) dest.clear();
		const Byte *s = skip_blanks(bytes(str));
		Byte begin = (Byte)from, end = (Byte)to;
		int32_t brackets = 0, parentheses = 0, braces = 0;
		if(begin && end) {
			if(*s != begin) error("can't read '%c' to '%c' region\n%s\n", from, to, line_text(str).get());
			if(enclose) dest.append(from);
			s++;
			// The opening byte is already passed, so it is counted here, and also as a parenthesis
			// or brace if it is one. Both counters then fall together at the closing byte.
			brackets = 1;
			if(begin == '(') parentheses = 1;
			if(begin == '{') braces = 1;
		}
		// blanks are dropped while the destination is empty; the other bytes
		// are copied in runs, from copy up to the current byte
		if(dest.empty()) s = skip_blanks(s);
		const Byte *copy = s;
		// Must run before s jumps over a literal or comment and before each successful return, or
		// the pending run is lost. After a jump copy has to be set to s again, or those bytes
		// would be copied twice.
		auto flush = [&]() {
			if(s > copy) dest.append((const char*)copy, (uint32_t)(s - copy));
		};
		for(;;) {
			Byte c = *s;
			if(c == 0) {
				flush();
				return count(str, s);
			}
			if(c == '"' || c == '\'' || (c == '/' && (s[1] == '/' || s[1] == '*'))) {
				flush();
				if(c == '"') {
					// Literals are copied raw with their quotes, so brackets inside them are not
					// counted. An unclosed literal raises from the reader called here.
					s += Parser::readString((const char*)s, dest, true, true);
				} else if(c == '\'') {
					s += Parser::readSymbol((const char*)s, dest, true, true);
				} else if(s[1] == '/') {
					// copy_line stops before the line feed, which the next run then copies, so the
					// comment still ends where its line does.
					s = copy_line(s, &dest, true);
				} else {
					const Byte *e = skip_block_comment(s, nullptr);
					dest.append((const char*)s, (uint32_t)(e - s));
					s = e;
				}
				copy = s;
				continue;
			}
			if(c == '(') parentheses++;
			if(c == '{') braces++;
			// When from and to are the same byte there is no nesting, and the next such byte
			// closes the region.
			if(end && end != begin && c == begin) brackets++;
			if(c == ')') {
				if(parentheses <= 0) raise_line("invalid count of '(' and ')' symbols\n%s\n", str);
				parentheses--;
			}
			if(c == '}') {
				if(braces <= 0) raise_line("invalid count of '{' and '}' symbols\n%s\n", str);
				braces--;
			}
			if(begin && c == end) {
				// The count can reach zero before the region ends: in "[(])]" the first ']' takes
				// it to zero while a parenthesis is open, and the second ']' raises.
				if(brackets <= 0) error("invalid count of '%c' and '%c' symbols\n%s\n", from, to, line_text(str).get());
				brackets--;
			}
			// For "(a(b))" brackets and parentheses go 1, 2, 1, 0 together, so the inner ')' does
			// not end the region and the outer one does.
			if(c == end && brackets == 0 && parentheses == 0 && braces == 0) {
				flush();
				if(enclose) {
					dest.append((char)c);
					s++;
				} else if(begin) {
					// The closing byte is passed when it pairs with an opening one. Without from
					// it stays for the caller: reading "a,b" up to ',' copies "a" and returns 1.
					s++;
				}
				return count(str, s);
			}
			s++;
		}
	}

	uint32_t Parser::readBom(const char *str, String &dest, bool append) {
		if(!append) dest.clear();
		const Byte *s = bytes(str);
		if(s[0] == 0xef && s[1] == 0xbb && s[2] == 0xbf) {
			// The three mark bytes are left out of dest but belong to the count.
			size_t length = strlen(str + 3);
			dest.append(str + 3, (uint32_t)length);
			return (uint32_t)length + 3;
		}
		bool little = (s[0] == 0xff && s[1] == 0xfe);
		bool big = (s[0] == 0xfe && s[1] == 0xff);
		if(!little && !big) {
			size_t length = strlen(str);
			dest.append(str, (uint32_t)length);
			return (uint32_t)length;
		}
		// 16-bit units up to a zero unit; a surrogate pair is one character,
		// a lone half keeps its three-byte form
		auto unit = [little](const Byte *p) -> uint32_t {
			// Joins the two bytes by the order the mark gave: 41 00 after FF FE and 00 41 after FE
			// FF are both 0x41.
			return (little) ? (uint32_t)(p[0] | (p[1] << 8)) : (uint32_t)((p[0] << 8) | p[1]);
		};
		// Text after a 16-bit mark must end in a zero unit, that is two zero bytes, since nothing
		// else stops the loop.
		const Byte *p = s + 2;
		for(uint32_t code; (code = unit(p)) != 0;) {
			p += 2;
			if(is_high_surrogate(code)) {
				// Reading ahead stays inside the text: the unit just taken was not zero, so at
				// least the zero unit follows.
				uint32_t low = unit(p);
				if(is_low_surrogate(low)) {
					// The units D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Each
					// half carries ten bits.
					code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
					p += 2;
				}
			}
			String::fromUtf32(dest, code);
		}
		// The count includes the two mark bytes but not the closing zero unit.
		return count(str, p);
	}

	/*****************************************************************************\
	 *
	 * Expecters
	 *
	\*****************************************************************************/

	static uint32_t expect_symbol(const char *str, char c, uint32_t *line) {
		const Byte *s = bytes(str);
		// A line feed is itself a blank, so the general loop would run past the very byte expected
		// here.
		if(c == '\n') {
			while(*s == '\t' || *s == '\r' || *s == ' ') s++;
		} else {
			for(; Parser::isSpace(*s); s++) {
				if(*s == '\n' && line) (*line)++;
			}
		}
		// A zero c is refused even at the end of the text, because a match would return a position
		// beyond the terminating zero.
		if(*s != (Byte)c || c == 0) Parser::error("expecting '%c'\n", c);
		return count(str, s + 1);
	}

	uint32_t Parser::expectSymbol(const char *str, char c) {
		return expect_symbol(str, c, nullptr);
	}

	uint32_t Parser::expectSymbol(const char *str, char c, uint32_t &line) {
		return expect_symbol(str, c, &line);
	}

	static uint32_t expect_token(const char *str, const char *token, const char *term) {
		const Byte *begin = nullptr;
		const Byte *end = scan_token(bytes(str), term, &begin);
		size_t length = (size_t)(end - begin);
		// A null token acts as an empty one, which matches only at the end of the text, where
		// scan_token finds nothing.
		if(token == nullptr) token = "";
		// Comparing lengths first demands the whole token: "ab" does not match "abc". It also
		// keeps memcmp within both texts.
		if(strlen(token) != length || memcmp(begin, token, length) != 0) Parser::error("expecting \"%s\"\n", token);
		return count(str, end);
	}

	uint32_t Parser::expectToken(const char *str, const char *token) {
		return expect_token(str, token, nullptr);
	}

	uint32_t Parser::expectToken(const char *str, const char *token, const char *term) {
		return expect_token(str, token, term);
	}

	uint32_t Parser::expectName(const char *str, const char *name, const char *pass) {
		const Byte *begin = skip_blanks(bytes(str));
		const Byte *end = scan_name(begin, pass);
		if(end == nullptr) raise_line("can't read name\n%s\n", str);
		size_t length = (size_t)(end - begin);
		if(name == nullptr) name = "";
		// A scanned name has at least one byte, so a null or empty name always raises.
		if(strlen(name) != length || memcmp(begin, name, length) != 0) error("expecting \"%s\"\n", name);
		return count(str, end);
	}

	void Parser::error(const char *format, ...) {
		va_list args;
		va_start(args, format);
		String message = String::vformat(format, args);
		// The argument list has to be closed before the throw, which leaves the function at once.
		va_end(args);
		throw message;
	}

} // namespace Pelk
