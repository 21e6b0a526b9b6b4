// Dates and time: conversions against gmtime_r/timegm and a fixture written
// by Python's datetime (TestDateFixture.py), local time against localtime_r,
// and parsing and formatting with every token.
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include <core/NorvaneDate.h>
#include <core/NorvaneTime.h>
#include <core/PelkLog.h>
#include <core/PelkTime.h>

#include "TestDateFixture.h"

using namespace Pelk;

using NorvaneTest::ErrorLines;

namespace {

	// A xorshift generator with a fixed seed, so a failing draw comes back on the next run. The
	// state must not be zero, because the shifts and xors would then give zero for ever. In
	// range(), low must not exceed high, and the span high - low + 1 has to fit in 64 bits.
	struct Random {
		uint64_t state = 0x2545f4914f6cdd1dull;
		uint64_t next() {
			state ^= state << 13;
			state ^= state >> 7;
			state ^= state << 17;
			return state;
		}
		// uniform enough in [low, high]
		int64_t range(int64_t low, int64_t high) { return low + (int64_t)(next() % (uint64_t)(high - low + 1)); }
	};

	// first and last second the conversions cover
	constexpr int64_t FirstTime = -62162035200ll;		// 0000-03-01 00:00:00
	// The last year is 2^32 - 1, the largest value a 32-bit year can hold.
	constexpr int64_t LastTime = 135536014634284799ll;	// 4294967295-12-31 23:59:59

	// Compares field by field and allows for the different bases: tm_year counts from 1900 and
	// tm_mon from 0, while Date holds the full year and months from 1. So tm_year 100 with tm_mon
	// 1 has to match 2000 and 2. The result object carries both dates in its message, and callers
	// can stream the time onto it.
	testing::AssertionResult same_fields(const Date &date, const struct tm &tm) {
		// Widened before the addition, so a tm_year close to the int limit can't overflow.
		int64_t year = (int64_t)tm.tm_year + 1900;
		if(date.getYear() != year || date.getMonth() != (uint32_t)tm.tm_mon + 1 || date.getDate() != (uint32_t)tm.tm_mday ||
			date.getDay() != (uint32_t)tm.tm_wday || date.getHours() != (uint32_t)tm.tm_hour ||
			date.getMinutes() != (uint32_t)tm.tm_min || date.getSeconds() != (uint32_t)tm.tm_sec) {
			return testing::AssertionFailure() << date.getString("yyyy-MM-dd HH:mm:ss ddd").get() << " against " << year << "-" << tm.tm_mon + 1 << "-" << tm.tm_mday
				<< " " << tm.tm_hour << ":" << tm.tm_min << ":" << tm.tm_sec << " weekday " << tm.tm_wday;
		}
		return testing::AssertionSuccess();
	}

	// A time zone for the length of a test; the old one comes back after it.
	class DateZone : public testing::Test {
	protected:
		// The value is copied because a later setenv() may invalidate the pointer getenv()
		// returned. had_zone tells an unset variable from an empty one, which a string alone could
		// not.
		void SetUp() override {
			const char *zone = getenv("TZ");
			had_zone = (zone != nullptr);
			if(zone) old_zone = zone;
		}
		// The order matters: first the environment, then tzset() to make the C library read it,
		// and last the offset cached by Date. Without the last step the zone of this test would
		// leak into later tests.
		void TearDown() override {
			if(had_zone) setenv("TZ", old_zone.c_str(), 1);
			else unsetenv("TZ");
			tzset();
			Date::getTimeZone(true);
		}
		// Changes the environment and the C library but leaves Date's cached offset as it was. A
		// test has to call Date::getTimeZone(true) afterwards to make Date follow.
		void setZone(const char *zone) {
			setenv("TZ", zone, 1);
			tzset();
		}
		bool had_zone = false;
		std::string old_zone;
	};

} // namespace

TEST(Date, DefaultIsTheTurnOfTheMillennium) {
	Date date;
	EXPECT_STREQ(date.getString().get(), "2000-01-01 00:00:00");
	// The weekday is a field of its own and starts at 0, although 1 January 2000 was a Saturday,
	// which would be 6.
	EXPECT_EQ(date.getDay(), 0u);
	EXPECT_EQ(date.getTime(), 946684800);
	// 2009-02-13 23:31:30, a Friday, differs from the default in every field, so clear() has to
	// reset all of them, the weekday too.
	date.setTime(1234567890);
	date.clear();
	EXPECT_STREQ(date.getString().get(), "2000-01-01 00:00:00");
	EXPECT_EQ(date.getDay(), 0u);
}

// Times before 1970 have to round down to the day, not towards zero: -1 is the last second of 31
// December 1969, and -86400 is still the first second of that same day.
TEST(Date, EpochEdges) {
	struct Case {
		int64_t time;
		const char *text;
		uint32_t day;
	};
	// The weekday follows from the day number: day 0 is a Thursday (4), so it is (days + 4) modulo
	// 7. For 951782400 that is day 11016, and 11020 modulo 7 gives 2, a Tuesday.
	const Case cases[] = {
		{ 0, "1970-01-01 00:00:00", 4 },
		{ -1, "1969-12-31 23:59:59", 3 },
		{ -86400, "1969-12-31 00:00:00", 3 },
		{ -86401, "1969-12-30 23:59:59", 2 },
		{ 951782400, "2000-02-29 00:00:00", 2 },
		{ 951782400 + 86400, "2000-03-01 00:00:00", 3 },
		{ FirstTime, "0000-03-01 00:00:00", 3 },
		{ FirstTime + 86399, "0000-03-01 23:59:59", 3 },
		{ LastTime, "4294967295-12-31 23:59:59", (uint32_t)((LastTime / 86400 + 4) % 7) },
	};
	for(const Case &c : cases) {
		Date date(c.time, false);
		EXPECT_STREQ(date.getString().get(), c.text) << c.time;
		EXPECT_EQ(date.getDay(), c.day) << c.time;
		EXPECT_EQ(date.getTime(), c.time) << c.time;
	}
	// times beyond the range stop at its ends
	const int64_t outside[][2] = {
		{ FirstTime - 1, FirstTime },
		{ INT64_MIN, FirstTime },
		{ LastTime + 1, LastTime },
		{ INT64_MAX, LastTime },
	};
	// One second past each end shows the exact limit, and the two int64_t extremes show that
	// clamping comes before any arithmetic that could overflow.
	for(const auto &c : outside) {
		EXPECT_EQ(Date(c[0], false).getTime(), c[1]) << c[0];
	}
}

// Checks both directions against the same rows: time to text in a numeric and a named format, then
// text back to time.
TEST(Date, MatchesTheFixture) {
	for(const DateFixture &row : date_fixture) {
		Date date(row.time, false);
		EXPECT_STREQ(date.getString().get(), row.plain) << row.time;
		EXPECT_STREQ(date.getString("dddd d MMMM yyyy h:mm:ss tt").get(), row.named) << row.time;
		EXPECT_EQ(date.getDay(), row.day) << row.time;
		EXPECT_EQ(date.getTime(), row.time);

		// and back from the text (years the parser accepts)
		if(date.getYear() < 1900) continue;
		// The same object takes both texts. The numeric one says nothing about the weekday, so the
		// weekday is checked after the named text, where dddd supplies it.
		Date parsed;
		ASSERT_TRUE(parsed.setString(row.plain)) << row.plain;
		EXPECT_EQ(parsed.getTime(), row.time) << row.plain;
		ASSERT_TRUE(parsed.setString(row.named, "dddd d MMMM yyyy h:mm:ss tt")) << row.named;
		EXPECT_EQ(parsed.getTime(), row.time) << row.named;
		EXPECT_EQ(parsed.getDay(), row.day) << row.named;
	}
}

TEST(Date, MatchesTheCLibrary) {
	Random random;
	// Three draws in four fall between 1900 and 2100. The fourth may reach 60000000000000000, a
	// year of about 1.9 billion, which still fits the int in tm_year; beyond that int gmtime_r
	// returns null.
	for(uint32_t i = 0; i < 20000; i++) {
		// mostly the common range, some out to years gmtime_r still writes
		int64_t time = (i % 4) ? random.range(-2208988800ll, 4102444800ll) : random.range(FirstTime, 60000000000000000ll);
		Date date(time, false);
		time_t t = (time_t)time;
		struct tm tm;
		ASSERT_NE(gmtime_r(&t, &tm), nullptr);
		// An ASSERT ends the test at the first mismatch, so a broken conversion doesn't print
		// thousands of failures.
		ASSERT_TRUE(same_fields(date, tm)) << time;
		ASSERT_EQ(date.getTime(), time);
	}
}

// Sets the fields one at a time and expects getTime() to agree with timegm(), including for days
// that the chosen year doesn't have.
TEST(Date, GetTimeInvertsFieldsLikeTimegm) {
	Random random;
	// February has 29 days here whatever the year, so 29 February of common years is drawn on
	// purpose.
	const uint32_t month_days[12] = { 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
	for(uint32_t i = 0; i < 20000; i++) {
		Date date;
		// The lower bound is 2 because setYear() refuses 1.
		uint32_t year = (uint32_t)random.range(2, 100000);
		uint32_t month = (uint32_t)random.range(1, 12);
		date.setYear(year);
		date.setMonth(month);
		date.setDate((uint32_t)random.range(1, month_days[month - 1]));
		date.setHours((uint32_t)random.range(0, 23));
		date.setMinutes((uint32_t)random.range(0, 59));
		date.setSeconds((uint32_t)random.range(0, 59));
		struct tm tm = {};
		tm.tm_year = (int)year - 1900;
		tm.tm_mon = (int)month - 1;
		tm.tm_mday = (int)date.getDate();
		tm.tm_hour = (int)date.getHours();
		tm.tm_min = (int)date.getMinutes();
		tm.tm_sec = (int)date.getSeconds();
		// timegm() also normalizes tm in place: 29 February 2023 becomes tm_mon 2 and tm_mday 1.
		// The checks on back below rely on these rewritten fields, so they have to come after this
		// call.
		int64_t expected = (int64_t)timegm(&tm);
		ASSERT_EQ(date.getTime(), expected) << date.getString().get();
		// a 29 February of a common year is 1 March
		Date back(expected, false);
		EXPECT_EQ(back.getMonth(), (uint32_t)tm.tm_mon + 1);
		EXPECT_EQ(back.getDate(), (uint32_t)tm.tm_mday);
	}
}

TEST(Date, LeapYears) {
	struct Case {
		uint32_t year;
		bool leap;
	};
	// The years cover the three parts of the rule: 1996 is divisible by 4, 1900 by 100 and so not
	// leap, 2000 by 400 and leap again.
	const Case cases[] = {
		{ 1600, true }, { 1700, false }, { 1900, false }, { 1996, true }, { 2000, true },
		{ 2023, false }, { 2024, true }, { 2100, false }, { 2400, true }, { 4000, true },
	};
	for(const Case &c : cases) {
		Date date;
		date.setYear(c.year);
		date.setMonth(2);
		date.setDate(28);
		date.setHours(12);
		// One day after noon on 28 February is 29 February in a leap year and 1 March otherwise.
		// Noon shows that the step leaves the hour alone.
		date.setTime(date.getTime() + 86400);
		EXPECT_EQ(date.getMonth(), (c.leap) ? 2u : 3u) << c.year;
		EXPECT_EQ(date.getDate(), (c.leap) ? 29u : 1u) << c.year;
		EXPECT_EQ(date.getHours(), 12u);
		// the year is 366 or 365 days long
		Date next;
		// A new Date stands at 1 January, midnight, so replacing the year alone gives the start of
		// that year. The difference of two such starts is the length of the year.
		next.setYear(c.year + 1);
		Date first;
		first.setYear(c.year);
		EXPECT_EQ(next.getTime() - first.getTime(), (c.leap) ? 366 * 86400 : 365 * 86400) << c.year;
	}
}

// Date applies a single cached offset, the one in force now, to any time it converts. The test
// therefore accepts either offset of a zone and later compares just those times that share the
// current one.
TEST_F(DateZone, LocalTimeMatchesLocaltime) {
	struct Zone {
		const char *name;
		int32_t offsets[2];		// standard, summer
		int64_t since;			// first time of the zone's present rules
	};
	const Zone zones[] = {
		{ "America/New_York", { -18000, -14400 }, 0 },
		{ "Asia/Kolkata", { 19800, 19800 }, -700000000 },
		{ "UTC", { 0, 0 }, FirstTime },
	};
	for(const Zone &zone : zones) {
		setZone(zone.name);
		// The true argument makes Date read the zone again; setZone() alone would leave the offset
		// of the previous zone in the cache.
		int32_t offset = Date::getTimeZone(true);
		EXPECT_TRUE(offset == zone.offsets[0] || offset == zone.offsets[1]) << zone.name << " " << offset;
		// the offset is cached until it is read again
		EXPECT_EQ(Date::getTimeZone(false), offset);

		time_t now = time(nullptr);
		struct tm tm;
		ASSERT_NE(localtime_r(&now, &tm), nullptr);
		EXPECT_EQ(offset, (int32_t)tm.tm_gmtoff) << zone.name;
		Date date((int64_t)now, true);
		EXPECT_TRUE(same_fields(date, tm)) << zone.name;
		// getTime(true) takes the offset out again, while getTime(false) reads the local fields as
		// if they were UTC. In Kolkata the second result is therefore 19800 seconds larger.
		EXPECT_EQ(date.getTime(true), (int64_t)now);
		EXPECT_EQ(date.getTime(false), (int64_t)now + offset);

		// the cached offset is the one in force now: compare the times it covers
		Random random;
		uint32_t compared = 0;
		for(uint32_t i = 0; i < 2000; i++) {
			time_t t = (time_t)random.range(zone.since, 4102444800ll);
			ASSERT_NE(localtime_r(&t, &tm), nullptr);
			// In New York a summer date has another offset than a winter one, so about half the
			// year can't match whichever season the test runs in.
			if((int32_t)tm.tm_gmtoff != offset) continue;
			Date local((int64_t)t, true);
			ASSERT_TRUE(same_fields(local, tm)) << zone.name << " " << (int64_t)t;
			ASSERT_EQ(local.getTime(true), (int64_t)t);
			compared++;
		}
		// Guards against a loop that skipped nearly everything and so proved nothing.
		EXPECT_GT(compared, 500u) << zone.name;
	}
	// an offset east of UTC moves the date forward
	setZone("Asia/Kolkata");
	Date::getTimeZone(true);
	EXPECT_STREQ(Date(0, true).getString().get(), "1970-01-01 05:30:00");
	setZone("America/New_York");
	Date::getTimeZone(true);
	// Depending on the season this is 19:00 or 20:00 on Wednesday, 31 December 1969. Checking just
	// the date and the weekday makes the test hold all year.
	Date evening(0, true);
	EXPECT_EQ(evening.getDate(), 31u);
	EXPECT_EQ(evening.getDay(), 3u);
}

TEST(Date, FormatTokens) {
	Date date;
	ASSERT_TRUE(date.setString("2005-03-07 19:05:09"));
	// The default format has no weekday token, so the Monday of 7 March 2005 has to be set by hand
	// for dddd and ddd.
	date.setDay(1);
	struct Case {
		const char *format;
		const char *text;
	};
	// Tokens are taken longest first: yyy is yy followed by a lone y, which is no token and is
	// copied, giving "05y". One or two d print the date, three or four the weekday. A backslash
	// copies the next character as it is, and one at the end of the format prints nothing.
	const Case cases[] = {
		{ "yyyy yy y", "2005 05 y" },
		{ "yyy", "05y" },
		{ "MMMM MMM MM M", "March Mar 03 3" },
		{ "dddd ddd dd d", "Monday Mon 07 7" },
		{ "HH H hh h tt t", "19 19 07 7 PM P" },
		{ "mm m ss s", "05 5 09 9" },
		{ "\\y\\M\\d \\\\ [x]", "yMd \\ [x]" },
		{ "yyyy\\", "2005" },
		{ "", "" },
		{ "yyyyMMddHHmmss", "20050307190509" },
	};
	for(const Case &c : cases) {
		EXPECT_STREQ(date.getString(c.format).get(), c.text) << c.format;
	}
	// A null format means the default one, unlike the empty format above, which gives empty text.
	EXPECT_STREQ(date.getString(nullptr).get(), "2005-03-07 19:05:09");
}

TEST(Date, TwelveHourClock) {
	struct Case {
		uint32_t hours;
		const char *text;
	};
	// Hour 0 and hour 12 both print as 12 and differ just in the marker; 13 to 23 lose 12.
	const Case cases[] = {
		{ 0, "12:00 AM" }, { 1, "1:00 AM" }, { 11, "11:00 AM" },
		{ 12, "12:00 PM" }, { 13, "1:00 PM" }, { 23, "11:00 PM" },
	};
	for(const Case &c : cases) {
		Date date;
		date.setHours(c.hours);
		EXPECT_STREQ(date.getString("h:mm tt").get(), c.text) << c.hours;
		Date parsed;
		ASSERT_TRUE(parsed.setString(c.text, "h:mm tt")) << c.text;
		EXPECT_EQ(parsed.getHours(), c.hours) << c.text;
	}

	struct Parse {
		const char *text;
		const char *format;
		uint32_t hours;
	};
	// The marker may come before or after the hour, so the two can be joined only once both are
	// known: "PM 01" is 13, "AM 12" is 0 and "PM 12" stays 12. Without a marker, hh keeps the
	// number as read.
	const Parse parses[] = {
		{ "07:05 PM", "hh:mm tt", 19 },
		{ "7:05 p", "h:mm t", 19 },
		{ "12 am", "hh tt", 0 },
		{ "12 pm", "hh tt", 12 },
		{ "AM 12", "tt hh", 0 },
		{ "PM 12", "tt hh", 12 },
		{ "PM 01", "tt hh", 13 },
		{ "11 AM", "h tt", 11 },
		{ "12", "hh", 12 },
		{ "13", "H", 13 },
	};
	for(const Parse &p : parses) {
		Date date;
		ASSERT_TRUE(date.setString(p.text, p.format)) << p.text;
		EXPECT_EQ(date.getHours(), p.hours) << p.text;
	}
	Date date;
	ASSERT_TRUE(date.setString("07:05 PM", "hh:mm tt"));
	EXPECT_STREQ(date.getString("h:mm t").get(), "7:05 P");
}

TEST(Date, ParsesNames) {
	struct Case {
		const char *text;
		const char *format;
		uint32_t month;
		uint32_t day;
	};
	// Names match in any letter case. The weekday is taken from the text and not checked against
	// the date: 5 December 2020 was a Saturday, yet "wednesday" is accepted and gives 3. Without a
	// weekday token the field keeps its 0.
	const Case cases[] = {
		{ "05 jan 2020", "dd MMM yyyy", 1, 0 },
		{ "05 DEC 2020", "dd MMM yyyy", 12, 0 },
		{ "05 sEp 2020", "dd MMM yyyy", 9, 0 },
		{ "05 January 2020", "dd MMMM yyyy", 1, 0 },
		{ "05 december 2020", "dd MMMM yyyy", 12, 0 },
		{ "05 May 2020", "dd MMMM yyyy", 5, 0 },
		{ "Sat, 05 Dec 2020", "ddd, dd MMM yyyy", 12, 6 },
		{ "wednesday 05 Dec 2020", "dddd dd MMM yyyy", 12, 3 },
	};
	for(const Case &c : cases) {
		Date date;
		ASSERT_TRUE(date.setString(c.text, c.format)) << c.text;
		EXPECT_EQ(date.getMonth(), c.month) << c.text;
		EXPECT_EQ(date.getDay(), c.day) << c.text;
		EXPECT_EQ(date.getDate(), 5u) << c.text;
		EXPECT_EQ(date.getYear(), 2020u) << c.text;
	}
}

TEST(Date, ParseRoundTrips) {
	// The formats with h or hh also carry a marker, or the afternoon would be lost on the way
	// back. The letters of "Date" and "at" are escaped so that none of them is read as a token.
	const char *formats[] = {
		"yyyy-MM-dd HH:mm:ss",
		"dddd, d MMMM yyyy h:mm:ss tt",
		"ddd dd MMM yy HH:mm:ss",
		"M/d/yyyy H:m:s",
		"\\D\\a\\t\\e: yyyy.MM.dd \\a\\t hh.mm.ss t",
		"tt hh:mm:ss d.M.yyyy",
	};
	Random random;
	for(const char *format : formats) {
		for(uint32_t i = 0; i < 500; i++) {
			// yy covers this century only
			int64_t time = random.range(946684800ll, 4102444799ll);
			Date date(time, false);
			std::string text = date.getString(format).get();
			Date parsed;
			ASSERT_TRUE(parsed.setString(text.c_str(), format)) << format << ": " << text;
			EXPECT_EQ(parsed.getTime(), time) << format << ": " << text;
			// Formatting again also catches a wrong weekday, which getTime() does not show.
			EXPECT_STREQ(parsed.getString(format).get(), text.c_str());
		}
	}
	// the default format sets every field but the weekday
	Date date;
	ASSERT_TRUE(date.setString("2031-11-27 08:41:59"));
	EXPECT_EQ(date.getYear(), 2031u);
	EXPECT_EQ(date.getMonth(), 11u);
	EXPECT_EQ(date.getDate(), 27u);
	EXPECT_EQ(date.getHours(), 8u);
	EXPECT_EQ(date.getMinutes(), 41u);
	EXPECT_EQ(date.getSeconds(), 59u);
	EXPECT_EQ(date.getDay(), 0u);
	EXPECT_STREQ(date.getString().get(), "2031-11-27 08:41:59");
}

TEST(Date, ParseStopsWhereTheTextEnds) {
	struct Case {
		const char *text;
		const char *format;
		const char *result;
	};
	// Text that ends early is no error. In "2021-06" the day and the time are never reached, so
	// the new object still shows the 1st and midnight. Spaces and tabs around numbers and
	// separators are skipped, as in "2021 - 06".
	const Case cases[] = {
		{ "2021-06", nullptr, "2021-06-01 00:00:00" },
		{ "2021-06-15 ", nullptr, "2021-06-15 00:00:00" },
		{ "", nullptr, "2000-01-01 00:00:00" },
		{ "  2021-6-5\t7:8:9  ", "yyyy-M-d H:m:s", "2021-06-05 07:08:09" },
		{ "2021 - 06", "yyyy-MM", "2021-06-01 00:00:00" },
	};
	for(const Case &c : cases) {
		ErrorLines errors;
		Date date;
		EXPECT_TRUE(date.setString(c.text, c.format)) << c.text;
		EXPECT_STREQ(date.getString().get(), c.result) << c.text;
		EXPECT_TRUE(errors.lines.empty()) << c.text;
	}
	Date date;
	EXPECT_TRUE(date.setString(nullptr));
	EXPECT_STREQ(date.getString().get(), "2000-01-01 00:00:00");
}

TEST(Date, RefusesBadText) {
	struct Case {
		const char *text;
		const char *format;
	};
	// 4294967296 must be refused and not wrap to year 0. A 12-hour field doesn't take 13, a marker
	// doesn't go with HH, MMMM wants the full month name, and characters left after the format are
	// an error.
	const Case cases[] = {
		{ "99999999999999999999-01-01 00:00:00", nullptr },	// 20-digit year
		{ "4294967296-01-01 00:00:00", nullptr },
		{ "1899-12-31 23:59:59", nullptr },
		{ "2020-13-01 00:00:00", nullptr },
		{ "2020-00-01 00:00:00", nullptr },
		{ "2020-01-32 00:00:00", nullptr },
		{ "2020-01-00 00:00:00", nullptr },
		{ "2020-01-01 24:00:00", nullptr },
		{ "2020-01-01 00:60:00", nullptr },
		{ "2020-01-01 00:00:60", nullptr },
		{ "2020-01-01 00:00:00 trailing", nullptr },
		{ "2020-01-01 00:00:00Z", nullptr },
		{ "2020/01/01", nullptr },
		{ "2020-0a-01", nullptr },
		{ "20x0-01-01", nullptr },
		{ "-2020-01-01", nullptr },
		{ "05 Jan 2020", "dd MMMM yyyy" },
		{ "05 Ja 2020", "dd MMM yyyy" },
		{ "Sux 05", "ddd dd" },
		{ "13 PM", "hh tt" },
		{ "12 PM", "HH tt" },
		{ "7 XM", "h tt" },
		{ "4294967295", "yy" },
		{ "2020x", "yyyy\\y" },
	};
	for(const Case &c : cases) {
		ErrorLines errors;
		Date date;
		EXPECT_FALSE(date.setString(c.text, c.format)) << c.text;
		ASSERT_EQ(errors.lines.size(), 1u) << c.text;
		// The message names the default format when none was given; the null pointer itself can't
		// be added to a std::string.
		std::string expected = std::string("Date::setString(): invalid string \"") + c.text + "\" for \"" + ((c.format) ? c.format : "yyyy-MM-dd HH:mm:ss") + "\" format\n";
		EXPECT_EQ(errors.lines[0], expected);
	}
	// fields read before the fault keep their new values
	ErrorLines errors;
	Date date;
	EXPECT_FALSE(date.setString("2020-05-01 24:00:00"));
	EXPECT_EQ(date.getYear(), 2020u);
	EXPECT_EQ(date.getMonth(), 5u);
	// 24 was refused before it was stored, so the hour is still the default 0.
	EXPECT_EQ(date.getHours(), 0u);
}

TEST(Date, Copies) {
	Date a(1234567890, false);
	// Pelk::Date copies by value, so the change to b must not show in a.
	Date b(a);
	b.setYear(1999);
	EXPECT_EQ(a.getYear(), 2009u);
	EXPECT_EQ(b.getYear(), 1999u);
	Date c("2010-10-10 10:10:10", nullptr);
	EXPECT_EQ(c.getTime(), 1286705410);
}

TEST(Time, ClockAndCounter) {
	struct timespec before, after;
	clock_gettime(CLOCK_REALTIME, &before);
	// The two clock readings bracket the call. Their nanoseconds are cut down to microseconds, the
	// unit of Time::current().
	uint64_t now = Time::current();
	clock_gettime(CLOCK_REALTIME, &after);
	EXPECT_GE(now, (uint64_t)before.tv_sec * Time::Seconds + (uint64_t)before.tv_nsec / 1000);
	EXPECT_LE(now, (uint64_t)after.tv_sec * Time::Seconds + (uint64_t)after.tv_nsec / 1000);
	EXPECT_EQ(Time::Seconds, 1000000u);
	EXPECT_EQ(Time::MSeconds, 1000u);
	EXPECT_EQ(Time::USeconds, 1u);

	double first = Time::seconds();
	EXPECT_GE(first, 0.0);
	// sleep() counts in microseconds and seconds() in seconds, hence 200 against 200.0e-6.
	Time::sleep(200);
	double second = Time::seconds();
	EXPECT_GE(second - first, 200.0e-6);
	Time::sleep(0);
}

// The public Date is a counted handle: it is empty until first used, copying it shares the object,
// and clonePtr() makes a separate one.
TEST(PublicDate, HandleOverTheDate) {
	// created on first use, also by a constant operation
	Norvane::Date date;
	EXPECT_FALSE(date);
	const Norvane::Date &constant = date;
	EXPECT_EQ(constant.getYear(), 2000u);
	EXPECT_TRUE(date);
	EXPECT_EQ(date.getCountPtr(), 1u);

	date.setTime(951782400);
	Norvane::String text = date.getString("dddd d MMMM yyyy");
	EXPECT_STREQ(text.get(), "Tuesday 29 February 2000");
	EXPECT_STREQ(date.getString().get(), "2000-02-29 00:00:00");
	EXPECT_EQ(date.getDay(), 2u);

	// copies share, clones don't
	Norvane::Date shared(date);
	Norvane::Date clone = date.clonePtr();
	shared.setYear(2004);
	clone.setYear(1999);
	EXPECT_EQ(date.getYear(), 2004u);
	EXPECT_EQ(clone.getYear(), 1999u);
	EXPECT_TRUE(clone.isOwnerPtr());
	// The two handles are date and shared; the clone has an object and a count of its own.
	EXPECT_EQ(date.getCountPtr(), 2u);

	Norvane::Date parsed("7:05 PM 3 jan 2022", "h:mm tt d MMM yyyy");
	EXPECT_EQ(parsed.getTime(), 1641236700);
	{
		ErrorLines errors;
		EXPECT_FALSE(parsed.setString("2022-01-03 24:00:00"));
		EXPECT_EQ(errors.lines.size(), 1u);
	}
	Norvane::Date local(0, true);
	// The constructor adds the cached offset and getTime(true) removes it, so this holds in
	// whatever zone the test runs.
	EXPECT_EQ(local.getTime(true), 0);
	EXPECT_EQ(Norvane::Date::getTimeZone(), Date::getTimeZone(false));
	local.clear();
	EXPECT_EQ(local.getTime(), 946684800);

	EXPECT_TRUE(Norvane::Date::null.isConstPtr());
	EXPECT_FALSE(Norvane::Date::null);
	EXPECT_STREQ(date.getClassName(), "Date");
}

TEST(PublicDate, TimeForwards) {
	uint64_t before = Time::current();
	uint64_t now = Norvane::Time::current();
	EXPECT_GE(now, before);
	EXPECT_LE(now, Time::current());
	double first = Norvane::Time::seconds();
	Norvane::Time::sleep(100);
	EXPECT_GE(Norvane::Time::seconds() - first, 100.0e-6);
	EXPECT_EQ(Norvane::Time::Seconds, 1000000u);
}

// The values lie just outside the accepted ranges. The day, hour, minute and second are unsigned
// and may be 0, so they have an upper limit alone. The messages are regular expressions, which is
// why the parentheses are escaped.
TEST(DateDeathTest, SettersCheckTheirRange) {
	Date date;
	EXPECT_CHECK_DEATH(date.setYear(1), "Date::setYear\\(\\): invalid year");
	EXPECT_CHECK_DEATH(date.setMonth(0), "Date::setMonth\\(\\): invalid month");
	EXPECT_CHECK_DEATH(date.setMonth(13), "Date::setMonth\\(\\): invalid month");
	EXPECT_CHECK_DEATH(date.setDate(0), "Date::setDate\\(\\): invalid date");
	EXPECT_CHECK_DEATH(date.setDate(32), "Date::setDate\\(\\): invalid date");
	EXPECT_CHECK_DEATH(date.setDay(7), "Date::setDay\\(\\): invalid day");
	EXPECT_CHECK_DEATH(date.setHours(24), "Date::setHours\\(\\): invalid hours");
	EXPECT_CHECK_DEATH(date.setMinutes(60), "Date::setMinutes\\(\\): invalid minutes");
	EXPECT_CHECK_DEATH(date.setSeconds(60), "Date::setSeconds\\(\\): invalid seconds");
}
