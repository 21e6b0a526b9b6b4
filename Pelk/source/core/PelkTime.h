// Wall clock, a seconds counter for measuring, sleeping, and calendar dates.
//
// Date converts Unix time (seconds since 1970-01-01 00:00:00 UTC) from and to
// a date and time of day in the proleptic Gregorian calendar, and parses and
// formats it with letter tokens:
//   yyyy yy         year (yy: 2000 + two digits)
//   MMMM MMM MM M   month name, its first three letters, number
//   dddd ddd        weekday name, its first three letters
//   dd d            day of the month
//   HH H            hours of the 24-hour clock
//   hh h            hours of the 12-hour clock (12 for noon and midnight)
//   tt t            "AM"/"PM", "A"/"P"
//   mm m, ss s      minutes, seconds
//   \c              the character c; any other character stands for itself
// Doubled letters are two digits wide; spaces and tabs are skipped.
#pragma once

#include "PelkString.h"

namespace Pelk {

	namespace Time {

		/// Microseconds per unit.
		enum : uint64_t {
			Seconds = 1000000,
			MSeconds = 1000,
			USeconds = 1,
		};

		/// Microseconds since the Unix epoch.
		uint64_t current();
		/// Seconds since the first call in the process.
		double seconds();
		/// Suspends the calling thread for usec microseconds.
		void sleep(uint32_t usec);

	} // namespace Time

	class Date {
	public:
		Date() = default;
		explicit Date(int64_t time, bool local = false);
		explicit Date(const char *str, const char *format = nullptr);

		/// 2000-01-01 00:00:00, day 0.
		void clear();

		/// From Unix seconds; local adds the zone offset. Times before
		/// 0000-03-01 and after the last second of year 4294967295 are clamped.
		void setTime(int64_t time, bool local = false);
		/// To Unix seconds; the weekday is ignored.
		int64_t getTime(bool local = false) const;

		/// Parses str with format (the default format when null); logs one
		/// Error line and returns false on text that doesn't fit.
		bool setString(const char *str, const char *format = nullptr);
		String getString(const char *format = nullptr) const;

		void setYear(uint32_t y);
		void setMonth(uint32_t m);
		void setDate(uint32_t d);
		void setDay(uint32_t d);
		void setHours(uint32_t h);
		void setMinutes(uint32_t m);
		void setSeconds(uint32_t s);

		uint32_t getYear() const { return year; }
		uint32_t getMonth() const { return month; }
		uint32_t getDate() const { return date; }
		uint32_t getDay() const { return day; }
		uint32_t getHours() const { return hours; }
		uint32_t getMinutes() const { return minutes; }
		uint32_t getSeconds() const { return seconds; }

		/// Local offset from UTC in seconds, positive east; read from the
		/// system on the first call or with update, else cached.
		static int32_t getTimeZone(bool update = false);

		static constexpr const char *DefaultFormat = "yyyy-MM-dd HH:mm:ss";

	private:
		uint32_t year = 2000;		// at least 2
		uint32_t month = 1;			// 1 to 12
		uint32_t date = 1;			// day of the month, 1 to 31
		uint32_t day = 0;			// day of the week, 0 Sunday to 6 Saturday
		uint32_t hours = 0;			// 0 to 23
		uint32_t minutes = 0;		// 0 to 59
		uint32_t seconds = 0;		// 0 to 59
	};

} // namespace Pelk
