/*
 * Checks how String turns numbers into text, reads them back and scans text with format strings.
 * Most expectations are literals in tables, and the others come from the C library: c_fmt() and
 * to_chars() for writing, strtod() for reading. Fixed-seed generators add sampled values, so a
 * failing value turns up again in the next run. Results are copied into std::string with their
 * full size before they are compared. The death tests at the end pin down which arguments stop the
 * program.
 */
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <NorvaneTest.h>

#include <core/PelkString.h>

using namespace Pelk;

namespace {

	// Formats through String::vformat() and copies the result by size, not up to the first zero. A
	// stray zero byte in the output would therefore make a comparison fail instead of hiding the
	// rest of the text.
	std::string fmt(const char *format, ...) {
		va_list args;
		va_start(args, format);
		String s = String::vformat(format, args);
		va_end(args);
		return std::string(s.get(), s.size());
	}

	// the C library's answer; the format is not a literal, so %b passes unchecked
	std::string c_fmt(const char *format, ...) {
		// Longer output would be cut to 1023 characters by vsnprintf(). The longest text asked for
		// here is 1e300 with %f: 301 integer digits, the point and six decimals, 308 characters in
		// all.
		char buffer[1024];
		va_list args;
		va_start(args, format);
		vsnprintf(buffer, sizeof(buffer), format, args);
		va_end(args);
		return buffer;
	}

	std::string str(const String &s) {
		return std::string(s.get(), s.size());
	}

	// Gives the expected digits for radices printf has no conversion for. std::to_chars() writes
	// no terminating zero, so the string is built from the returned end pointer.
	template <class Type> std::string to_chars(Type value, int radix) {
		// Room for the longest 64-bit result, 64 binary digits, and a sign.
		char buffer[80];
		auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, radix);
		return std::string(buffer, result.ptr);
	}

	// small deterministic generator for sampled values
	struct Random {
		// The state must not be zero: shifts and exclusive-ors of zero give zero again, and the
		// sequence would stay there.
		uint64_t state = 0x9e3779b97f4a7c15ull;
		uint64_t next() {
			state ^= state << 13;
			state ^= state >> 7;
			state ^= state << 17;
			return state;
		}
	};

} // namespace

// Covers conversions without flags, whose results may differ from C: %g writes 12345.0 as
// "1.2345e4", and %lf writes twelve decimals where %f writes six. A null text writes nothing, and
// so does a %c with the value 0, which leaves "[A]" and no zero byte.
TEST(StringFormat, OwnConversions) {
	// The texts are made while the table is filled, because arguments of different types could not
	// be kept in one row type and passed on later.
	struct { std::string result; const char *expected; } cases[] = {
		{ fmt("%d|%u|%x|%b", -5, 5u, 255u, 5u), "-5|5|ff|101" },
		{ fmt("%i %o", -7, 8u), "-7 10" },
		{ fmt("[%c%c]", 'A', 0), "[A]" },
		{ fmt("[%s|%s]", "text", (const char*)nullptr), "[text|]" },
		{ fmt("100%%"), "100%" },
		{ fmt("%ld %lld", (long)INT64_MIN, (long long)-1), "-9223372036854775808 -1" },
		{ fmt("%lu %lx %lo", (unsigned long)UINT64_MAX, 0xdeadbeefcafeul, 8ul), "18446744073709551615 deadbeefcafe 10" },
		{ fmt("%llu %llx %llb %lb", 1ull << 63, 255ull, 6ull, 5ul), "9223372036854775808 ff 110 101" },
		{ fmt("%zu %zx", (size_t)1 << 40, (size_t)4095), "1099511627776 fff" },
		{ fmt("%f", 3.14159265), "3.141593" },
		{ fmt("%g %g %g", 12345.0, 0.0001, 100.0), "1.2345e4 1.0e-4 100.0" },
		{ fmt("%lf", 0.1), "0.100000000000" },
		{ fmt("%lg", 123456789012345.0), "1.234567890123e14" },
		// a conversion cut short by the end of the format is dropped
		{ fmt("abc%"), "abc" },
		{ fmt("abc%5"), "abc" },
		{ fmt("abc%-l"), "abc" },
		{ fmt("plain"), "plain" },
	};
	for(const auto &c : cases) EXPECT_EQ(c.result, c.expected);
	// format() takes the arguments directly, while fmt() goes in through vformat(), so this is the
	// check of the variadic entry.
	EXPECT_EQ(str(String::format("%d-%s", 7, "x")), "7-x");
}

// A flag, width or precision makes the result follow C in full. %.0f of 2.5 has to equal the
// library's answer here, although fromf64() with no digits writes "3" for the same value.
TEST(StringFormat, CLibraryConversions) {
	EXPECT_EQ(fmt("%08x", 0x1fu), "0000001f");
	EXPECT_EQ(fmt("%5.2f", 3.14159), " 3.14");
	// The last row compares with a literal, since C does not define %% with a width. It also shows
	// that "%5%" takes no argument: the 3 is still there for %d.
	struct { std::string ours; std::string theirs; } cases[] = {
		{ fmt("%-6d|", 42), c_fmt("%-6d|", 42) },
		{ fmt("%+d", 42), c_fmt("%+d", 42) },
		{ fmt("%X", 0xabcu), c_fmt("%X", 0xabcu) },
		{ fmt("%.3e", 12345.678), c_fmt("%.3e", 12345.678) },
		{ fmt("%10s|%.3s", "right", "truncate"), c_fmt("%10s|%.3s", "right", "truncate") },
		{ fmt("%3c|", 'z'), c_fmt("%3c|", 'z') },
		{ fmt("%p", (void*)0x1234), c_fmt("%p", (void*)0x1234) },
		{ fmt("%012lld", -5ll), c_fmt("%012lld", -5ll) },
		{ fmt("%.0f", 2.5), c_fmt("%.0f", 2.5) },
		{ fmt("%5%|%d", 3), "%|3" },
	};
	for(const auto &c : cases) EXPECT_EQ(c.ours, c.theirs);

	// one conversion writes at most 1023 characters
	EXPECT_EQ(fmt("%2000d", 1).size(), 1023u);
}

// A conversion that took too few arguments, or one of the wrong size, would make the next %s read
// a wrong pointer. A star takes an int of its own, so "%-*.*f" uses up 10, 2 and 3.14159 before
// "end" is reached.
TEST(StringFormat, CLibraryArgumentsStayAligned) {
	// each conversion is followed by a text argument that must still be found
	struct { std::string ours; std::string theirs; } cases[] = {
		{ fmt("%8ld|%s", (long)1 << 40, "end"), c_fmt("%8ld|%s", (long)1 << 40, "end") },
		{ fmt("%-12lu|%s", (unsigned long)UINT64_MAX, "end"), c_fmt("%-12lu|%s", (unsigned long)UINT64_MAX, "end") },
		{ fmt("%5zu|%s", (size_t)1 << 35, "end"), c_fmt("%5zu|%s", (size_t)1 << 35, "end") },
		{ fmt("%-5zx|%s", (size_t)1 << 36, "end"), c_fmt("%-5zx|%s", (size_t)1 << 36, "end") },
		{ fmt("%*d|%s", 7, 42, "end"), c_fmt("%*d|%s", 7, 42, "end") },
		{ fmt("%-*.*f|%s", 10, 2, 3.14159, "end"), c_fmt("%-*.*f|%s", 10, 2, 3.14159, "end") },
		{ fmt("%.*s|%s", 2, "abcdef", "end"), c_fmt("%.*s|%s", 2, "abcdef", "end") },
		{ fmt("%a|%s", 1.0, "end"), c_fmt("%a|%s", 1.0, "end") },
		{ fmt("%A|%s", 0.5, "end"), c_fmt("%A|%s", 0.5, "end") },
		{ fmt("%e|%s", 1e-7, "end"), c_fmt("%e|%s", 1e-7, "end") },
		{ fmt("%E|%s", 2e20, "end"), c_fmt("%E|%s", 2e20, "end") },
		{ fmt("%F|%s", 1.5, "end"), c_fmt("%F|%s", 1.5, "end") },
		{ fmt("%G|%s", 1e-10, "end"), c_fmt("%G|%s", 1e-10, "end") },
		{ fmt("%8b|%s", 5u, "end"), c_fmt("%8b|%s", 5u, "end") },
	};
	for(const auto &c : cases) EXPECT_EQ(c.ours, c.theirs);

	// %n writes nothing, but its pointer is taken
	int written = -1;
	EXPECT_EQ(fmt("ab%ncd|%s", &written, "end"), "abcd|end");
	EXPECT_EQ(fmt("ab%5ncd|%s", &written, "end"), "abcd|end");
	// The C library would have stored 2 here, the number of characters in front of %n. The value
	// set before both calls has to survive them.
	EXPECT_EQ(written, -1);

	// text that is no C conversion stands for itself and takes nothing
	EXPECT_EQ(fmt("%5.3.2d|%s", "end"), "%5.3.2d|end");
	// C knows l and ll but no third l, and z goes with integers only. The whole sequence is copied
	// to the output, and %s still finds the first argument.
	EXPECT_EQ(fmt("%lllx|%s", "end"), "%lllx|end");
	EXPECT_EQ(fmt("%zf|%s", "end"), "%zf|end");
	EXPECT_EQ(fmt("%y|%s", "end"), "%y|end");
}

// Compares the integer writers with the C library and std::to_chars() for the edge values first
// and sampled values after them.
TEST(StringFormat, IntegersMatchTheCLibrary) {
	Random random;
	for(int i = 0; i < 400; i++) {
		uint64_t bits = random.next();
		// mix small, medium and full-width values, with both signs
		uint64_t u64 = bits >> (bits % 64);
		// The first eight rounds use these instead of the sample: zero, small values and both
		// sides of the places where the signed and unsigned 32-bit and 64-bit ranges end.
		static const uint64_t edges[] = { 0, 1, 2, 0x7fffffff, 0x80000000, 0xffffffff, 0x8000000000000000ull, ~0ull };
		if(i < 8) u64 = edges[i];
		// The narrow and signed values are taken from the same bits, so 0xffffffff is also tested
		// as -1.
		uint32_t u32 = (uint32_t)u64;
		int32_t i32 = (int32_t)u32;
		int64_t i64 = (int64_t)u64;
		// The second pass repeats the checks with i32 and i64 negated at the end of the first one.
		// The unsigned values stay as they are.
		for(int sign = 0; sign < 2; sign++) {
			EXPECT_EQ(str(String::fromi32(i32)), c_fmt("%d", i32));
			EXPECT_EQ(str(String::fromi64(i64)), c_fmt("%lld", (long long)i64));
			EXPECT_EQ(str(String::fromu32(u32)), c_fmt("%u", u32));
			EXPECT_EQ(str(String::fromu64(u64)), c_fmt("%llu", (unsigned long long)u64));
			// other radices show the two's complement bits, as %x, %o and %b do
			EXPECT_EQ(str(String::fromi32(i32, 16)), c_fmt("%x", (uint32_t)i32));
			EXPECT_EQ(str(String::fromi32(i32, 8)), c_fmt("%o", (uint32_t)i32));
			EXPECT_EQ(str(String::fromi32(i32, 2)), c_fmt("%b", (uint32_t)i32));
			EXPECT_EQ(str(String::fromi64(i64, 16)), c_fmt("%llx", (unsigned long long)i64));
			EXPECT_EQ(str(String::fromi64(i64, 8)), c_fmt("%llo", (unsigned long long)i64));
			EXPECT_EQ(str(String::fromi64(i64, 2)), c_fmt("%llb", (unsigned long long)i64));
			EXPECT_EQ(str(String::fromu32(u32, 16)), c_fmt("%x", u32));
			EXPECT_EQ(str(String::fromu64(u64, 2)), c_fmt("%llb", (unsigned long long)u64));
			EXPECT_EQ(fmt("%d %u %x %o %b", i32, u32, u32, u32, u32), c_fmt("%d %u %x %o %b", i32, u32, u32, u32, u32));
			EXPECT_EQ(fmt("%lld %llu %llx %llo", (long long)i64, (unsigned long long)u64, (unsigned long long)u64, (unsigned long long)u64),
				c_fmt("%lld %llu %llx %llo", (long long)i64, (unsigned long long)u64, (unsigned long long)u64, (unsigned long long)u64));
			// Radices 2 and 16 are compared with %b and %x above. The ones between them have
			// std::to_chars() as their reference.
			for(uint32_t radix = 3; radix <= 15; radix++) {
				EXPECT_EQ(str(String::fromu64(u64, radix)), to_chars(u64, (int)radix));
				// Only decimal writes a minus sign. For -1 radix 10 gives "-1", while radix 3
				// gives the digits of 4294967295.
				EXPECT_EQ(str(String::fromi32(i32, radix)), (radix == 10) ? to_chars(i32, 10) : to_chars((uint32_t)i32, (int)radix));
			}
			// The negation is done in unsigned arithmetic, because negating INT32_MIN as a signed
			// value overflows. 0x80000000 maps to itself this way and is tested twice.
			i32 = (int32_t)(0u - (uint32_t)i32);
			i64 = (int64_t)(0u - (uint64_t)i64);
		}
	}
	EXPECT_EQ(str(String::fromi32(-1, 16)), "ffffffff");
	EXPECT_EQ(str(String::fromi64(-1, 16)), "ffffffffffffffff");

	// radix 1 cannot end: it writes decimal
	EXPECT_EQ(str(String::fromu32(5, 1)), "5");
	// The overloads with a destination append to the text already in it and return that same
	// object, so calls can be chained.
	String d("x=");
	EXPECT_EQ(&String::fromi32(d, -42), &d);
	EXPECT_EQ(str(d), "x=-42");
}

// Pins down the rules of fromf64() and fromf32(), which are not those of printf. Halves round away
// from zero, so 2.5 without decimals is "3" where C gives "2". The largest finite value is written
// as "inf", just like infinity.
TEST(StringFormat, FloatRules) {
	// Compact drops trailing zeros but keeps one decimal, so 2.0 gives "2.0" and not "2". The
	// exponent flag does not force an exponent: 100.0 stays "100.0" while 12345.0 becomes
	// "1.2345e4". The row with 24 digits is the upper limit, as the death test shows 25 being
	// refused.
	struct { double value; uint32_t digits; bool compact; bool exponent; const char *text; } cases[] = {
		{ 3.14159265, 6, false, false, "3.141593" },
		{ 12345.0, 6, true, true, "1.2345e4" },
		{ 0.0001, 6, true, true, "1.0e-4" },
		{ 0.00001, 6, true, true, "1.0e-5" },
		{ 100.0, 6, true, true, "100.0" },
		{ 0.1, 12, false, false, "0.100000000000" },
		{ 0.5, 0, false, false, "1" },
		{ 2.5, 0, false, false, "3" },
		{ 2.4, 0, false, false, "2" },
		{ 2.9999999, 6, false, false, "3.000000" },
		{ 0.25, 1, false, false, "0.3" },
		{ 1.5, 6, true, false, "1.5" },
		{ 2.0, 6, true, false, "2.0" },
		{ -1.5, 2, false, false, "-1.50" },
		{ 0.0, 3, false, true, "0.000" },
		{ 0.0, 6, true, true, "0.0" },
		{ 0.5, 24, false, false, "0.500000000000000000000000" },
		{ 1e-310, 6, true, true, "1.0e-310" },
		{ 1e30, 6, true, true, "1.0e30" },
		{ -2.5e-8, 6, true, true, "-2.5e-8" },
		// the fraction rounding up to a whole unit carries into the integer
		{ 0.95, 1, false, false, "1.0" },
		{ 9.9999996, 6, false, false, "10.000000" },
		{ DBL_MAX, 6, false, false, "inf" },
		{ INFINITY, 6, false, false, "inf" },
		{ -INFINITY, 6, false, false, "-inf" },
		{ NAN, 6, false, false, "-nan" },
	};
	for(const auto &c : cases) {
		EXPECT_EQ(str(String::fromf64(c.value, c.digits, c.compact, c.exponent)), c.text) << c.value << " " << c.digits;
	}
	// A double holds about 16 correct decimals of 1/3, so just "0." and the first 16 digits are
	// compared. The total of 22 characters shows that all 20 decimals were written.
	EXPECT_EQ(str(String::fromf64(1.0 / 3.0, 20)).substr(0, 18), "0.3333333333333333");
	EXPECT_EQ(str(String::fromf64(1.0 / 3.0, 20)).size(), 22u);

	// beyond the 64-bit integer range the true value is written
	EXPECT_EQ(str(String::fromf64(1e30, 6)), c_fmt("%.6f", 1e30));
	EXPECT_EQ(str(String::fromf64(1e30, 0)), c_fmt("%.0f", 1e30));
	// 3e25 is not exactly a double, so the digits are those of the nearest one. Compact leaves a
	// single zero of the six decimals.
	EXPECT_EQ(str(String::fromf64(-3e25, 6, true)), "-30000000000000000570425344.0");
	EXPECT_EQ(fmt("%f|%s", 1e300, "end"), c_fmt("%f|%s", 1e300, "end"));

	// 5e9 is exact as a float but lies beyond 32 bits, so a 32-bit integer part would fail here.
	// The row with 16 digits is at the limit of fromf32(), which refuses 17.
	struct { float value; uint32_t digits; bool compact; bool exponent; const char *text; } floats[] = {
		{ 3.14159265f, 6, false, false, "3.141593" },
		{ 0.1f, 6, false, false, "0.100000" },
		{ 12345.0f, 6, true, true, "1.2345e4" },
		{ 0.5f, 0, false, false, "1" },
		{ 5e9f, 2, false, false, "5000000000.00" },
		{ FLT_MAX, 6, false, false, "inf" },
		{ -0.0625f, 4, false, false, "-0.0625" },
		{ 0.5f, 16, false, false, "0.5000000000000000" },
	};
	for(const auto &c : floats) {
		EXPECT_EQ(str(String::fromf32(c.value, c.digits, c.compact, c.exponent)), c.text) << c.value;
	}
	// Widening a float to double is exact, so both sides write the same value.
	EXPECT_EQ(str(String::fromf32(1e30f, 2)), c_fmt("%.2f", (double)1e30f));
}

TEST(StringFormat, FixedOutputAgreesWithTheCLibrary) {
	// exact binary fractions have one right answer
	const double exact[] = { 0.0, 1.0, 0.25, -42.125, 65536.0625, 1e15 + 0.5, 123456789.015625 };
	for(double v : exact) EXPECT_EQ(str(String::fromf64(v, 6)), c_fmt("%.6f", v)) << v;

	// elsewhere the written value is within half a unit of the last digit
	Random random;
	for(int i = 0; i < 2000; i++) {
		// The top 53 bits divided by 2^53 give a value from 0 up to but not including 1. Moved
		// down by one half and scaled, the samples reach from single units to about 5e11 on both
		// sides of zero.
		double v = ((double)(random.next() >> 11) / 9007199254740992.0 - 0.5) * std::pow(10.0, (double)(i % 13));
		String s = String::fromf64(v, 6);
		double back = strtod(s.get(), nullptr);
		// The first term is half of the sixth decimal with a little slack. The second allows for
		// the spacing of doubles, which is larger than that for big values: about 6e-5 near 5e11.
		EXPECT_LE(std::fabs(back - v), 0.5e-6 * (1.0 + 1e-9) + std::fabs(v) * 1e-15) << s.get() << " " << c_fmt("%.6f", v);
	}
}

// Covers prefixes, saturation and the reported size, which counts what was consumed from the start
// of the text, with leading white space, sign and prefix included.
TEST(StringFormat, IntegerParsers) {
	const char *thirty = "123456789012345678901234567890";
	// A 0x prefix overrides radix 10 and 8, and 0b overrides radix 10. In radix 16 the b is a
	// digit, so "0b1" is 0xb1. A digit too large for the radix ends the number: "789" in radix 8
	// reads 7 and consumes one character.
	struct { const char *text; uint32_t radix; uint32_t value; uint32_t size; } u32s[] = {
		{ "0x1F", 10, 31, 4 },
		{ "0b101", 10, 5, 5 },
		{ "  42abc", 10, 42, 4 },
		{ "\t\n\r 7", 10, 7, 5 },
		{ "ff", 16, 255, 2 },
		{ "0xFF", 16, 255, 4 },
		{ "0b1", 16, 0xb1, 3 },
		{ "777", 8, 511, 3 },
		{ "789", 8, 7, 1 },
		{ "0x10", 8, 16, 4 },
		{ "1012", 2, 5, 3 },
		{ "0b11", 2, 3, 4 },
		{ "", 10, 0, 0 },
		{ "abc", 10, 0, 0 },
		{ "4294967295", 10, 0xffffffffu, 10 },
		// past the range the value saturates and every digit is consumed
		{ "4294967296", 10, 0xffffffffu, 10 },
		{ thirty, 10, 0xffffffffu, 30 },
		{ "0x123456789abcdef", 10, 0xffffffffu, 17 },
	};
	for(const auto &c : u32s) {
		// Starts at a value no row expects, so a parser that leaves the size untouched fails even
		// where 0 is expected.
		uint32_t size = 99;
		EXPECT_EQ(String::tou32(c.text, c.radix, &size), c.value) << c.text;
		EXPECT_EQ(size, c.size) << c.text;
	}
	uint32_t size = 0;
	EXPECT_EQ(String::tou64(thirty, &size), UINT64_MAX);
	EXPECT_EQ(size, 30u);
	// The largest value and the one above it give the same result, the first by fitting and the
	// second by saturating.
	EXPECT_EQ(String::tou64("18446744073709551615"), UINT64_MAX);
	EXPECT_EQ(String::tou64("18446744073709551616"), UINT64_MAX);
	EXPECT_EQ(String::tou64("0xffffffffffffffff", 16), UINT64_MAX);
	EXPECT_EQ(String::tou64("4294967296"), 4294967296ull);

	// Both widths read the same text. Each clamps to its own range, but both consume the whole
	// number, so they share one expected size.
	struct { const char *text; int64_t i32; int64_t i64; uint32_t size; } signeds[] = {
		{ "-12", -12, -12, 3 },
		{ "+7", 7, 7, 2 },
		{ " -0x10", -16, -16, 6 },
		{ "2147483647", INT32_MAX, 2147483647, 10 },
		{ "2147483648", INT32_MAX, 2147483648ll, 10 },
		{ "-2147483648", INT32_MIN, -2147483648ll, 11 },
		{ "-9000000000", INT32_MIN, -9000000000ll, 11 },
		{ "-9223372036854775808", INT32_MIN, INT64_MIN, 20 },
		{ "9223372036854775808", INT32_MAX, INT64_MAX, 19 },
		{ "123456789012345678901234567890", INT32_MAX, INT64_MAX, 30 },
		{ "-123456789012345678901234567890", INT32_MIN, INT64_MIN, 31 },
	};
	for(const auto &c : signeds) {
		uint32_t size32 = 0;
		uint32_t size64 = 0;
		EXPECT_EQ(String::toi32(c.text, 10, &size32), c.i32) << c.text;
		EXPECT_EQ(String::toi64(c.text, 10, &size64), c.i64) << c.text;
		EXPECT_EQ(size32, c.size) << c.text;
		EXPECT_EQ(size64, c.size) << c.text;
	}
	EXPECT_EQ(String::toi32("-12"), -12);

	// members parse from a position and report from there
	String s("x=42 y=-0x1f");
	EXPECT_EQ(s.toi32(10, 2, &size), 42);
	EXPECT_EQ(size, 2u);
	EXPECT_EQ(s.toi64(10, 7, &size), -31);
	EXPECT_EQ(size, 5u);
	EXPECT_EQ(s.tou32(16, 10), 0x1fu);
	// Starts at the 'x', which is no digit, and so gives zero.
	EXPECT_EQ(s.tou64(), 0u);
}

TEST(StringFormat, FloatParsers) {
	// Texts with far more digits than a double or a 64-bit integer can hold. Reading has to go on
	// to the end, with sizes of 402 and 401.
	std::string third = "0." + std::string(400, '3');
	std::string huge = "1" + std::string(400, '0');
	// The word "inf" gives the largest finite value, while a number too large, such as "1e400",
	// gives infinity. An 'e' without digits is consumed but changes nothing: "1e" is 1.0 with size
	// 2. Of "infinity" just the first three letters are taken.
	struct { const char *text; double value; uint32_t size; } cases[] = {
		{ "1.5e3", 1500.0, 5 },
		{ "inf", DBL_MAX, 3 },
		{ "-inf", -DBL_MAX, 4 },
		{ "infinity", DBL_MAX, 3 },
		{ "abc", 0.0, 0 },
		{ "ix", 0.0, 0 },
		{ "  -2.25e-2x", -0.0225, 10 },
		{ ".5", 0.5, 2 },
		{ ".", 0.0, 1 },
		{ "1e", 1.0, 2 },
		{ "12", 12.0, 2 },
		{ "1.25E+2", 125.0, 7 },
		{ "0.1", 0.1, 3 },
		{ "1e400", INFINITY, 5 },
		{ "1e-400", 0.0, 6 },
		{ "0e99999999999", 0.0, 13 },
		{ third.c_str(), 1.0 / 3.0, 402 },
		{ huge.c_str(), INFINITY, 401 },
	};
	for(const auto &c : cases) {
		uint32_t size = 99;
		double value = String::tof64(c.text, &size);
		// Infinity needs the exact comparison, since the difference of two infinities is not a
		// number and would fail a tolerance check.
		if(std::isinf(c.value) || c.value == 0.0 || std::fabs(c.value) == DBL_MAX) EXPECT_EQ(value, c.value) << c.text;
		else EXPECT_NEAR(value, c.value, std::fabs(c.value) * 1e-15) << c.text;
		EXPECT_EQ(size, c.size) << c.text;
	}
	// The tolerance is less than one part in 10^14 of the value, enough for the rounding of thirty
	// digits.
	EXPECT_NEAR(String::tof64("123456789012345678901234567890"), 1.2345678901234568e29, 1e15);

	EXPECT_EQ(String::tof32("1.5e3"), 1500.0f);
	EXPECT_EQ(String::tof32("inf"), FLT_MAX);
	EXPECT_EQ(String::tof32("-inf"), -FLT_MAX);
	// 1e39 is above the largest float, about 3.4e38, and becomes infinity, unlike the word "inf"
	// above.
	EXPECT_EQ(String::tof32("1e39"), INFINITY);
	EXPECT_FLOAT_EQ(String::tof32("3.14159"), 3.14159f);

	// Position 2 is the space, which counts towards the size of 4. Position 3 is the digit itself.
	String s("v: 2.5");
	uint32_t size = 0;
	EXPECT_EQ(s.tof64(2, &size), 2.5);
	EXPECT_EQ(size, 4u);
	EXPECT_EQ(s.tof32(3), 2.5f);

	// decimal texts read back to within a couple of units of the last place
	Random random;
	for(int i = 0; i < 2000; i++) {
		char text[64];
		// Scales by powers of ten from 10^-20 to 10^19.
		double v = (double)(random.next() >> 11) / 9007199254740992.0 * std::pow(10.0, (double)(i % 40) - 20.0);
		// The precision runs from 6 to 17 significant digits. The expected value is read from this
		// text and not taken from v, so the digits lost in printing do not matter.
		snprintf(text, sizeof(text), "%.*g", 6 + i % 12, v);
		double expected = strtod(text, nullptr);
		EXPECT_NEAR(String::tof64(text), expected, std::fabs(expected) * 6e-16) << text;
	}
}

// scanf() returns the number of conversions that read something, and the destinations show what
// was stored.
TEST(StringFormat, Scan) {
	int32_t i = 0;
	float f = 0.0f;
	char name[16] = {};
	EXPECT_EQ(String("12,3.5 name").scanf("%d,%f %s", &i, &f, name), 3u);
	EXPECT_EQ(i, 12);
	EXPECT_EQ(f, 3.5f);
	EXPECT_STREQ(name, "name");

	// The types have to match what scanf() stores: 64 bits for the l and ll integers, a double for
	// %lf and a float for %f. A smaller variable would be written past its end.
	uint64_t lu = 0, llx = 0;
	uint32_t x = 0, b = 0, o = 0, u = 0;
	double lf = 0.0;
	int64_t ld = 0;
	EXPECT_EQ(String("18446744073709551615 ff 2.5 123456789abcdef 101 17 -5 7").scanf("%lu %x %lf %llx %b %o %ld %u", &lu, &x, &lf, &llx, &b, &o, &ld, &u), 8u);
	EXPECT_EQ(lu, UINT64_MAX);
	EXPECT_EQ(x, 0xffu);
	EXPECT_EQ(lf, 2.5);
	EXPECT_EQ(llx, 0x123456789abcdefull);
	EXPECT_EQ(b, 5u);
	EXPECT_EQ(o, 15u);
	EXPECT_EQ(ld, -5);
	EXPECT_EQ(u, 7u);

	// a width bounds what %s writes; the rest of the token is left for the next one
	char buffer[64 + 1];
	// The marks show where writing stops: 63 letters and the zero fill indexes 0 to 63, and index
	// 64 must still hold its mark.
	memset(buffer, '#', sizeof(buffer));
	String text(std::string(100, 'n').c_str());
	EXPECT_EQ(text.scanf("%63s", buffer), 1u);
	EXPECT_EQ(strlen(buffer), 63u);
	EXPECT_EQ(buffer[64], '#');
	// The first array has room for exactly the three letters of %3s and the zero.
	char first[4], second[8];
	EXPECT_EQ(String("abcdef").scanf("%3s%s", first, second), 2u);
	EXPECT_STREQ(first, "abc");
	EXPECT_STREQ(second, "def");
	int32_t a = 0, c = 0;
	// The width alone splits the digits here, as nothing separates the two numbers.
	EXPECT_EQ(String("1234").scanf("%2d%2d", &a, &c), 2u);
	EXPECT_EQ(a, 12);
	EXPECT_EQ(c, 34);

	// a mismatch ends the scan; a conversion that reads nothing is not counted
	a = -1;
	c = -1;
	// After the 1 the format wants ';' but the text has ',', so the scan ends and the second
	// variable keeps its -1.
	EXPECT_EQ(String("a=1,b=2").scanf("a=%d;b=%d", &a, &c), 1u);
	EXPECT_EQ(a, 1);
	EXPECT_EQ(c, -1);
	// The first %d finds no number in "x": it stores 0 and is not counted, and the second one
	// still reaches the 5.
	EXPECT_EQ(String("x 5").scanf("%d %d", &a, &c), 1u);
	EXPECT_EQ(a, 0);
	EXPECT_EQ(c, 5);
	// an unknown conversion takes no argument
	a = -1;
	EXPECT_EQ(String("zz 9").scanf("%q %d", &a), 1u);
	EXPECT_EQ(a, 9);
	EXPECT_EQ(String("").scanf("%d", &a), 0u);
	EXPECT_EQ(String("5").scanf("", &a), 0u);
}

// The argument may point into the string that printf() replaces, so the new text has to be
// complete before the old one is overwritten or freed.
TEST(StringFormat, PrintfMayReadItsOwnText) {
	String s("abc");
	EXPECT_EQ(str(s.printf("%s/%s", s.get(), "x")), "abc/x");
	EXPECT_EQ(str(s.printf("%d", 5)), "5");
	// 300 characters make s own allocated memory, as the allocator() check confirms. The next
	// printf() then reads from the very block it is about to replace.
	std::string expected(300, 'p');
	s.printf("%s", expected.c_str());
	EXPECT_EQ(str(s), expected);
	EXPECT_TRUE(s.allocator());
	s.printf("[%s]", s.get());
	EXPECT_EQ(str(s), "[" + expected + "]");
}

// The messages are regular expressions, hence the escaped parentheses. Writers refuse radix 0 and
// 17, while the parsers refuse 3 and 5. A position beyond the end of the text is refused as well.
TEST(StringFormatDeathTest, InvariantChecks) {
	String d;
	EXPECT_CHECK_DEATH(String::fromi32(d, 1, 0), "String::fromi32\\(\\): invalid radix");
	EXPECT_CHECK_DEATH(String::fromu64(d, 1, 17), "String::fromu64\\(\\): invalid radix");
	EXPECT_CHECK_DEATH(String::fromf64(d, 1.0, 25), "String::fromf64\\(\\): invalid digits");
	EXPECT_CHECK_DEATH(String::fromf32(d, 1.0f, 17), "String::fromf32\\(\\): invalid digits");
	EXPECT_CHECK_DEATH(String("1").toi32(10, 2), "String::toi32\\(\\): invalid position");
	EXPECT_CHECK_DEATH(String("1").tof64(5), "String::tof64\\(\\): invalid position");
	EXPECT_CHECK_DEATH(String::tou32("12", 3), "String::tou32\\(\\): unknown radix");
	// The message names tou64(), although the call is to toi64().
	EXPECT_CHECK_DEATH(String::toi64("12", 5), "String::tou64\\(\\): unknown radix");
}
