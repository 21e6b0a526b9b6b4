// Calendar date and time of day, converted from and to Unix time in the
// proleptic Gregorian calendar, parsed and formatted with letter tokens:
//   yyyy yy         year (yy: 2000 + two digits)
//   MMMM MMM MM M   month name, its first three letters, number
//   dddd ddd        weekday name, its first three letters
//   dd d            day of the month
//   HH H            hours of the 24-hour clock
//   hh h            hours of the 12-hour clock (12 for noon and midnight)
//   tt t            "AM"/"PM", "A"/"P"
//   mm m, ss s      minutes, seconds
//   \c              the character c; any other character stands for itself
// The default format is "yyyy-MM-dd HH:mm:ss".
#pragma once

#include "NorvaneHandle.h"
#include "NorvaneString.h"

namespace Norvane {

	class NORVANE_API Date {
		NORVANE_HANDLE(Date)
	public:
		explicit Date(int64_t time, bool local = false);
		explicit Date(const char *str, const char *format = nullptr);

		/// 2000-01-01 00:00:00, day 0.
		void clear();

		/// From and to Unix seconds; with local the date is local time.
		void setTime(int64_t time, bool local = false);
		int64_t getTime(bool local = false) const;

		/// Parses str with format (the default when null); logs one Error
		/// line and returns false on text that doesn't fit.
		bool setString(const char *str, const char *format = nullptr);
		String getString(const char *format = nullptr) const;

		void setYear(uint32_t year);
		void setMonth(uint32_t month);
		void setDate(uint32_t date);
		void setDay(uint32_t day);
		void setHours(uint32_t hours);
		void setMinutes(uint32_t minutes);
		void setSeconds(uint32_t seconds);

		uint32_t getYear() const;
		uint32_t getMonth() const;
		/// Day of the month, 1 to 31.
		uint32_t getDate() const;
		/// Day of the week, 0 Sunday to 6 Saturday.
		uint32_t getDay() const;
		uint32_t getHours() const;
		uint32_t getMinutes() const;
		uint32_t getSeconds() const;

		/// Cached local offset from UTC in seconds, positive east.
		static int32_t getTimeZone();
	};

} // namespace Norvane
