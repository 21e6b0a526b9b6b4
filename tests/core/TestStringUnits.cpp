/*
 * Checks how String turns quantities into text and back, mostly through tables of literal cases
 * that a loop in each test walks. Formatter output is compared as exact text, while the parser
 * tables check both the value and the number of characters consumed. A round-trip test feeds
 * formatter output back to the parsers. The remaining tests pin hash values, the byte layout of
 * parsed colours and the fatal check on positions past the end.
 */
#include <string>

#include <NorvaneTest.h>

#include <core/PelkString.h>

using namespace Pelk;

namespace {

	// Copies by size() instead of stopping at the first null, so a wrong stored length shows up as
	// a mismatch.
	std::string str(const String &s) {
		return std::string(s.get(), s.size());
	}

	// Times are in microseconds. A year is a flat 365 days, or 31536000000000 us, which needs 64
	// bits.
	constexpr uint64_t Second = 1000000;
	constexpr uint64_t Day = 86400 * Second;
	constexpr uint64_t Year = 365 * Day;

} // namespace

/*****************************************************************************\
 *
 * Readable forms
 *
\*****************************************************************************/

TEST(StringUnits, FromTime) {
	// The form depends on the magnitude. 3723 seconds are 1 h 2 m 3 s and print as "1:02",
	// dropping the seconds. Exactly one day is still "24:00", and one second more switches to the
	// form with days.
	struct { uint64_t usec; uint32_t digits; const char *text; } cases[] = {
		{ 0, 2, "0 us" },
		{ 999, 2, "999 us" },
		{ 1500, 2, "1.50 ms" },
		{ 2500000, 1, "2.5 s" },
		{ 60 * Second, 2, "1 m" },
		{ 90 * Second, 2, "1 m 30 s" },
		{ 3723 * Second, 2, "1:02" },
		{ 36000 * Second, 2, "10:00" },
		{ Day, 2, "24:00" },
		{ Day + Second, 2, "1 day 1.00 s" },
		{ 2 * Day, 0, "2 days" },
		{ 3 * Year, 0, "3 years" },
		{ Year + 2 * Day + 90 * Second, 0, "1 year 2 days 1 m 30 s" },
	};
	for(const auto &c : cases) {
		EXPECT_EQ(str(String::fromTime(c.usec, c.digits)), c.text) << c.usec;
	}
}

TEST(StringUnits, FromBytesAndNumbers) {
	// The byte column scales by 1024 and the other two by 1000, so 44100 gives 43.1 KB but 44.1 K.
	// The unit is chosen before rounding: 0xffffffffff is one below 2^40, stays in GB and rounds
	// to "1024 GB". In the number column B stands for 10^9.
	struct { uint64_t value; uint32_t digits; const char *bytes; const char *number; const char *frequency; } cases[] = {
		{ 440, 0, "440 B", "440", "440 Hz" },
		{ 999, 1, "999 B", "999", "999 Hz" },
		{ 1023, 2, "1023 B", "1.02 K", "1.02 KHz" },
		{ 1536, 1, "1.5 KB", "1.5 K", "1.5 KHz" },
		{ 44100, 1, "43.1 KB", "44.1 K", "44.1 KHz" },
		{ 2500000, 1, "2.4 MB", "2.5 M", "2.5 MHz" },
		{ 0x40000000, 2, "1.00 GB", "1.07 B", "1.07 GHz" },
		{ 2400000000ull, 1, "2.2 GB", "2.4 B", "2.4 GHz" },
		{ 0xffffffffffull, 0, "1024 GB", "1 T", "1 THz" },
		{ 0x10000000000ull, 2, "1.00 TB", "1.10 T", "1.10 THz" },
		{ 999999999999ull, 0, "931 GB", "1000 B", "1000 GHz" },
	};
	for(const auto &c : cases) {
		EXPECT_EQ(str(String::fromBytes(c.value, c.digits)), c.bytes) << c.value;
		EXPECT_EQ(str(String::fromNumber(c.value, c.digits)), c.number) << c.value;
		EXPECT_EQ(str(String::fromFrequency(c.value, c.digits)), c.frequency) << c.value;
	}
}

TEST(StringUnits, FromLengthAndAngle) {
	// Zero has no unit. A negative length falls through to the smallest unit, so -2.0 prints as
	// -2000000.0 micrometres.
	struct { double meters; uint32_t digits; const char *text; } lengths[] = {
		{ 0.0, 2, "0" },
		{ 0.05, 2, "5.00 cm" },
		{ 0.0005, 1, "0.5 mm" },
		{ 5e-7, 1, "0.5 \xce\xbcm" },
		{ 2.5, 1, "2.5 m" },
		{ 1500.0, 1, "1.5 km" },
		{ -2.0, 1, "-2000000.0 \xce\xbcm" },
	};
	for(const auto &c : lengths) {
		EXPECT_EQ(str(String::fromLength(c.meters, c.digits)), c.text) << c.meters;
	}
	// With 0 digits only degrees appear, with 1 also minutes, with 2 also seconds. Whole turns are
	// removed: 370.25 becomes 10.25, and 0.25 * 60 gives 15 minutes. The literals are split after
	// the degree sign because a hex escape would swallow the digits that follow it.
	struct { double degrees; uint32_t digits; const char *text; } angles[] = {
		{ -30.5, 2, "-30\xc2\xb0" "30'0.00\"" },
		{ 45.0, 0, "45\xc2\xb0" },
		{ 370.25, 1, "10\xc2\xb0" "15'" },
		{ 10.5125, 2, "10\xc2\xb0" "30'45.00\"" },
		// rounded where the seconds are shown: never 60 seconds
		{ 0.35, 2, "0\xc2\xb0" "21'0.00\"" },
		{ 359.9999999, 2, "0\xc2\xb0" "0'0.00\"" },
	};
	for(const auto &c : angles) {
		EXPECT_EQ(str(String::fromAngle(c.degrees, c.digits)), c.text) << c.degrees;
	}
}

/*****************************************************************************\
 *
 * Unit parsers
 *
\*****************************************************************************/

TEST(StringUnits, ToBytesNumberFrequency) {
	enum Kind { Bytes, Number, Frequency };
	// size counts the characters used, so "3 GBx" stops after 4. A bare K is no byte unit and
	// leaves a plain 5 with size 1, while "7 XB" fails as a whole with 0 and 0. Negative input
	// clamps to 0 and overflow to the largest value, yet both still report the full length.
	struct { Kind kind; const char *text; uint64_t value; uint32_t size; } cases[] = {
		{ Bytes, "10 KB", 10240, 5 },
		{ Bytes, "1.5MB", 1572864, 5 },
		{ Bytes, "2 kb", 2048, 4 },
		{ Bytes, "1\tTB", 1ull << 40, 4 },
		{ Bytes, "3 GBx", 3ull << 30, 4 },
		{ Bytes, "7 B", 7, 3 },
		{ Bytes, "7", 7, 1 },
		{ Bytes, "5 K", 5, 1 },
		{ Bytes, "7 XB", 0, 0 },
		{ Bytes, "abc", 0, 0 },
		{ Bytes, "-5 KB", 0, 5 },
		{ Bytes, "123456789012345678901234567890 B", ~0ull, 32 },
		{ Number, "1.5 K", 1500, 5 },
		{ Number, "2M", 2000000, 2 },
		{ Number, "3 b", 3000000000ull, 3 },
		{ Number, "4 t", 4000000000000ull, 3 },
		{ Number, "42", 42, 2 },
		{ Number, "7 x", 7, 1 },
		{ Number, "123456789012345678901234567890", ~0ull, 30 },
		{ Frequency, "2.4 GHz", 2400000000ull, 7 },
		{ Frequency, "440 Hz", 440, 6 },
		{ Frequency, "1 khz", 1000, 5 },
		{ Frequency, "5 XHz", 0, 0 },
		{ Frequency, "9", 9, 1 },
		{ Frequency, "", 0, 0 },
	};
	for(const auto &c : cases) {
		// The odd starting value shows that the parser writes size even when it fails.
		uint32_t size = 1234;
		uint64_t value = 0;
		if(c.kind == Bytes) value = String::toBytes(c.text, &size);
		if(c.kind == Number) value = String::toNumber(c.text, &size);
		if(c.kind == Frequency) value = String::toFrequency(c.text, &size);
		EXPECT_EQ(value, c.value) << c.text;
		EXPECT_EQ(size, c.size) << c.text;
	}
	// The size pointer may be omitted, and null text reads as 0.
	EXPECT_EQ(String::toBytes(nullptr), 0u);
}

TEST(StringUnits, ToLength) {
	// Units ignore case, so "MM" means millimetres. The size is in bytes: the mu takes two, which
	// makes that case 5 long where "7 um" is 4.
	struct { const char *text; double meters; uint32_t size; } cases[] = {
		{ "5 cm", 0.05, 4 },
		{ "3 km", 3000.0, 4 },
		{ "2 MM", 0.002, 4 },
		{ "7 um", 7e-6, 4 },
		{ "7 \xce\xbcm", 7e-6, 5 },
		{ "4 m", 4.0, 3 },
		{ "4", 4.0, 1 },
		{ "4 xm", 0.0, 0 },
		{ "m", 0.0, 0 },
	};
	for(const auto &c : cases) {
		uint32_t size = 1234;
		EXPECT_DOUBLE_EQ(String::toLength(c.text, &size), c.meters) << c.text;
		EXPECT_EQ(size, c.size) << c.text;
	}
}

TEST(StringUnits, RoundTrips) {
	// The values survive because their rounded text is exact: 1536 prints as "1.5 KB", and 1.5 *
	// 1024 is 1536 again.
	EXPECT_EQ(String::toBytes(String::fromBytes(1536, 1).get()), 1536u);
	EXPECT_EQ(String::toBytes(String::fromBytes(3ull << 40, 2).get()), 3ull << 40);
	EXPECT_EQ(String::toNumber(String::fromNumber(1500, 1).get()), 1500u);
	EXPECT_EQ(String::toFrequency(String::fromFrequency(2400000000ull, 1).get()), 2400000000ull);
	EXPECT_DOUBLE_EQ(String::toLength(String::fromLength(0.05, 2).get()), 0.05);
	EXPECT_DOUBLE_EQ(String::toLength(String::fromLength(1500.0, 1).get()), 1500.0);
	EXPECT_NEAR(String::toLength(String::fromLength(5e-7, 1).get()), 5e-7, 1e-20);

	// members read from a position
	String s("size: 10 KB, 5 cm, 2 GHz, 3 M");
	// The reported size is relative to the given position: "10 KB" at 6 yields 5.
	uint32_t size = 0;
	EXPECT_EQ(s.toBytes(6, &size), 10240u);
	EXPECT_EQ(size, 5u);
	EXPECT_DOUBLE_EQ(s.toLength(13), 0.05);
	EXPECT_EQ(s.toFrequency(19), 2000000000u);
	EXPECT_EQ(s.toNumber(26), 3000000u);
	// A position equal to the length is valid and reads as empty text, and size is overwritten
	// with 0.
	EXPECT_EQ(s.toNumber(s.size(), &size), 0u);
	EXPECT_EQ(size, 0u);
}

/*****************************************************************************\
 *
 * Hashes and colours
 *
\*****************************************************************************/

TEST(StringUnits, Hash) {
	// With no characters, only the starting value of length plus 131 remains.
	EXPECT_EQ(String().toHashu32(), 131u);
	EXPECT_EQ(String().toHashu64(), 131u);
	// (2 + 131) * 131 + 'a', then * 131 + 'b'
	EXPECT_EQ(String("ab").toHashu32(), 2295218u);
	EXPECT_EQ(String("ab").toHashu64(), 2295218u);
	// Hashing from a position uses the remaining length, so the tail hashes like a separate
	// string.
	EXPECT_EQ(String("xab").toHashu32(1), String("ab").toHashu32());
	EXPECT_EQ(String("xab").toHashu64(3), String().toHashu64());
	EXPECT_NE(String("ab").toHashu32(), String("ba").toHashu32());
	// bytes count unsigned
	EXPECT_EQ(String("\xff").toHashu32(), 132u * 131u + 255u);

	// the same recurrence in 64 bits: its low half is the 32-bit hash
	std::string text(1000, 'q');
	// The bytes range from 32 to 231. None is zero, so the constructor keeps all 1000, and those
	// above 127 also test unsigned reading.
	for(size_t i = 0; i < text.size(); i++) text[i] = (char)(32 + i * 7 % 200);
	String s(text.c_str());
	EXPECT_EQ(s.toHashu32(), (uint32_t)s.toHashu64());
	// A nonzero upper half rules out a 32-bit result that was merely widened.
	EXPECT_NE(s.toHashu64() >> 32, 0u);
}

TEST(StringUnits, Colour) {
	// Red sits in the lowest byte and alpha in the highest. The short form doubles each digit, so
	// F80 reads as FF 88 00, and missing alpha becomes ff. Text without a colour at the position
	// gives 0xff00ffff.
	struct { const char *text; uint32_t pos; uint32_t rgba; } cases[] = {
		{ "#FF8000", 0, 0xff0080ffu },
		{ "#ff8000", 0, 0xff0080ffu },
		{ "#F80", 0, 0xff0088ffu },
		{ "#11223344", 0, 0x44332211u },
		{ "color: #00ff00", 7, 0xff00ff00u },
		{ "red", 0, 0xff00ffffu },
		{ "", 0, 0xff00ffffu },
		{ "#abc", 4, 0xff00ffffu },
	};
	for(const auto &c : cases) {
		EXPECT_EQ(String(c.text).toRGBAu8(c.pos), c.rgba) << c.text;
	}
}

TEST(StringUnitsDeathTest, InvalidPositions) {
	// The length is 4, so 5 is the first position past the permitted end.
	String s("1 KB");
	EXPECT_CHECK_DEATH(s.toBytes(5), "String::toBytes\\(\\): invalid position");
	EXPECT_CHECK_DEATH(s.toNumber(5), "String::toNumber\\(\\): invalid position");
	EXPECT_CHECK_DEATH(s.toFrequency(5), "String::toFrequency\\(\\): invalid position");
	EXPECT_CHECK_DEATH(s.toLength(5), "String::toLength\\(\\): invalid position");
	EXPECT_CHECK_DEATH(s.toHashu32(5), "String::toHashu32\\(\\): invalid position");
	EXPECT_CHECK_DEATH(s.toHashu64(5), "String::toHashu64\\(\\): invalid position");
}
