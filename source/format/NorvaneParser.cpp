// Public tokenizer: every function forwards to the implementation tokenizer,
// writing into the own storage of the destination, and raises a message of
// the implementation layer again as a public string.
#include <format/NorvaneParser.h>

#include <core/NorvaneStringPelk.h>
#include <format/NorvaneParserPelk.h>
#include <format/PelkParser.h>

namespace Norvane {

	using Impl = Pelk::Parser;

	using ParserPelk::forward;

	// Chooses the implementation string inside dest that a reader writes into, so no result has to
	// be copied back afterwards. The append flag given here must be the same one handed to the
	// reader, because the two paths treat the old text differently.
	static Pelk::String &dest_of(String &dest, bool append) {
		// an empty destination is about to be written whole
		if(!append) return StringImpl::record(dest).own_discard();
		// Appending builds on the text that dest already holds: with "ab" in dest and a token
		// "cd", the result is "abcd". This path therefore must not take the discarding form.
		return StringImpl::PL(dest);
	}

	// The cast matters where char is signed. There the byte 0xE9 has the value -23 and would widen
	// to 0xFFFFFFE9 in a 32-bit unsigned parameter, while through uint8_t it arrives as 233.
	bool Parser::isSpace(char c) { return Impl::isSpace((uint8_t)c); }
	bool Parser::isAlpha(char c) { return Impl::isAlpha((uint8_t)c); }
	bool Parser::isLower(char c) { return Impl::isLower((uint8_t)c); }
	bool Parser::isUpper(char c) { return Impl::isUpper((uint8_t)c); }
	bool Parser::isLiteral(char c) { return Impl::isLiteral((uint8_t)c); }
	bool Parser::isDecimal(char c) { return Impl::isDecimal((uint8_t)c); }
	bool Parser::isHexadecimal(char c) { return Impl::isHexadecimal((uint8_t)c); }

	// Called without forward(), so a message raised in one of these tests would not be converted.
	// If an implementation test starts to raise messages, wrap its call as skipName() does.
	bool Parser::isComment(const char *str) { return Impl::isComment(str); }
	bool Parser::isNumber(const char *str) { return Impl::isNumber(str); }
	bool Parser::isFloat(const char *str) { return Impl::isFloat(str); }
	bool Parser::isSigned(const char *str) { return Impl::isSigned(str); }
	bool Parser::isUnsigned(const char *str) { return Impl::isUnsigned(str); }
	bool Parser::isBom(const char *str) { return Impl::isBom(str); }
	char Parser::getSymbol(const char *str) { return Impl::getSymbol(str); }

	uint32_t Parser::skipSpaces(const char *str) { return Impl::skipSpaces(str); }
	// The counter is passed on by reference, so the implementation updates the caller's own
	// variable and nothing is written back here.
	uint32_t Parser::skipSpaces(const char *str, uint32_t &line) { return Impl::skipSpaces(str, line); }
	uint32_t Parser::skipComment(const char *str) { return Impl::skipComment(str); }
	uint32_t Parser::skipComment(const char *str, uint32_t &line) { return Impl::skipComment(str, line); }
	uint32_t Parser::skipToken(const char *str) { return Impl::skipToken(str); }
	uint32_t Parser::skipToken(const char *str, const char *term) { return Impl::skipToken(str, term); }
	// From here to skipString() the calls go through forward(), which turns a thrown Pelk::String
	// into a public String. Capturing by reference is enough, since forward() runs the lambda
	// before it returns.
	uint32_t Parser::skipName(const char *str, const char *pass) { return forward([&] { return Impl::skipName(str, pass); }); }
	uint32_t Parser::skipFloat(const char *str) { return forward([&] { return Impl::skipFloat(str); }); }
	uint32_t Parser::skipDecimal(const char *str) { return forward([&] { return Impl::skipDecimal(str); }); }
	uint32_t Parser::skipHexadecimal(const char *str) { return forward([&] { return Impl::skipHexadecimal(str); }); }
	uint32_t Parser::skipNumber(const char *str) { return forward([&] { return Impl::skipNumber(str); }); }
	uint32_t Parser::skipSymbol(const char *str) { return forward([&] { return Impl::skipSymbol(str); }); }
	uint32_t Parser::skipString(const char *str) { return forward([&] { return Impl::skipString(str); }); }
	uint32_t Parser::skipLine(const char *str, bool escape) { return Impl::skipLine(str, escape); }
	uint32_t Parser::skipLines(const char *str, uint32_t lines) { return Impl::skipLines(str, lines); }

	// dest_of() runs while the arguments are evaluated, before the reader looks at str. With
	// append false, str must therefore not point into the text of dest.
	uint32_t Parser::readToken(const char *str, String &dest, bool append) {
		return Impl::readToken(str, dest_of(dest, append), append);
	}
	// A string literal as third argument selects this overload, because a pointer match beats a
	// conversion to bool; true or false selects the shorter one.
	uint32_t Parser::readToken(const char *str, String &dest, const char *term, bool append) {
		return Impl::readToken(str, dest_of(dest, append), term, append);
	}
	// dest_of() sits inside the lambda, so a message raised while preparing dest is converted too.
	// Nothing restores dest after a throw, so a caller that catches the message must not count on
	// its former text.
	uint32_t Parser::readName(const char *str, String &dest, bool append) {
		return forward([&] { return Impl::readName(str, dest_of(dest, append), append); });
	}
	uint32_t Parser::readName(const char *str, String &dest, const char *pass, bool append) {
		return forward([&] { return Impl::readName(str, dest_of(dest, append), pass, append); });
	}
	uint32_t Parser::readFloat(const char *str, String &dest, bool append) {
		return forward([&] { return Impl::readFloat(str, dest_of(dest, append), append); });
	}
	uint32_t Parser::readDecimal(const char *str, String &dest, bool append) {
		return forward([&] { return Impl::readDecimal(str, dest_of(dest, append), append); });
	}
	uint32_t Parser::readHexadecimal(const char *str, String &dest, bool append) {
		return forward([&] { return Impl::readHexadecimal(str, dest_of(dest, append), append); });
	}
	uint32_t Parser::readNumber(const char *str, String &dest, bool append) {
		return forward([&] { return Impl::readNumber(str, dest_of(dest, append), append); });
	}
	// enclose and append are neighbouring bools: swapping them in the call would still compile, so
	// keep their order in step with the implementation.
	uint32_t Parser::readSymbol(const char *str, String &dest, bool enclose, bool append) {
		return forward([&] { return Impl::readSymbol(str, dest_of(dest, append), enclose, append); });
	}
	uint32_t Parser::readString(const char *str, String &dest, bool enclose, bool append) {
		return forward([&] { return Impl::readString(str, dest_of(dest, append), enclose, append); });
	}
	uint32_t Parser::readLine(const char *str, String &dest, bool escape, bool append) {
		return Impl::readLine(str, dest_of(dest, append), escape, append);
	}
	uint32_t Parser::readRegion(const char *str, String &dest, char from, char to, bool enclose, bool append) {
		return forward([&] { return Impl::readRegion(str, dest_of(dest, append), from, to, enclose, append); });
	}
	uint32_t Parser::readBom(const char *str, String &dest, bool append) {
		return Impl::readBom(str, dest_of(dest, append), append);
	}

	uint32_t Parser::expectSymbol(const char *str, char c) { return forward([&] { return Impl::expectSymbol(str, c); }); }
	uint32_t Parser::expectSymbol(const char *str, char c, uint32_t &line) { return forward([&] { return Impl::expectSymbol(str, c, line); }); }
	uint32_t Parser::expectToken(const char *str, const char *token) { return forward([&] { return Impl::expectToken(str, token); }); }
	uint32_t Parser::expectToken(const char *str, const char *token, const char *term) { return forward([&] { return Impl::expectToken(str, token, term); }); }
	uint32_t Parser::expectName(const char *str, const char *name, const char *pass) { return forward([&] { return Impl::expectName(str, name, pass); }); }

	// Does not return to its caller. It throws the same public String type that forward()
	// produces, so one catch clause handles both.
	void Parser::error(const char *format, ...) {
		va_list args;
		va_start(args, format);
		// The text is built at once, because args can be used only between va_start and va_end.
		String message = String::vformat(format, args);
		// Has to come before the throw, which leaves the function and would skip it.
		va_end(args);
		throw message;
	}

} // namespace Norvane
