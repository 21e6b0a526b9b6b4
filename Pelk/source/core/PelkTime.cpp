#include <atomic>
#include <cerrno>
#include <ctime>
#include <sys/time.h>

#include "PelkLog.h"
#include "PelkTime.h"

namespace Pelk {

	namespace Time {

		uint64_t current() {
			struct timeval tv;
			gettimeofday(&tv, nullptr);
			return (uint64_t)tv.tv_sec * Seconds + (uint64_t)tv.tv_usec;
		}

		// nanoseconds of the monotonic clock, which wall-clock steps do not move
		static uint64_t monotonic() {
			struct timespec ts;
			clock_gettime(CLOCK_MONOTONIC, &ts);
			return (uint64_t)ts.tv_sec * 1000000000u + (uint64_t)ts.tv_nsec;
		}

		double seconds() {
			// the first caller fixes the origin; concurrent first calls wait for it
			static const uint64_t origin = monotonic();
			return (double)(monotonic() - origin) * 1.0e-9;
		}

		void sleep(uint32_t usec) {
			struct timespec ts = { (time_t)(usec / Seconds), (long)(usec % Seconds) * 1000 };
			while(nanosleep(&ts, &ts) == -1 && errno == EINTR) { }
		}

	} // namespace Time

	static const char *const month_names[12] = { "January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November", "December" };
	static const char *const weekday_names[7] = { "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday" };
	static const char *const midday_names[2] = { "AM", "PM" };

	// days from 0000-03-01 to 1970-01-01
	constexpr int64_t EpochDays = 719468;

	// days since 1970-01-01 of a civil date; years before 0 fold into whole eras
	static constexpr int64_t days_from_civil(int64_t year, int64_t month, int64_t date) {
		int64_t y = year - ((month <= 2) ? 1 : 0);
		int64_t era = ((y >= 0) ? y : y - 399) / 400;
		int64_t yoe = y - era * 400;
		int64_t mp = (month > 2) ? month - 3 : month + 9;
		int64_t doy = (153 * mp + 2) / 5 + date - 1;
		int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
		return era * 146097 + doe - EpochDays;
	}

	// range of setTime: 0000-03-01 00:00:00 to the last second of the largest year
	constexpr int64_t MinTime = -EpochDays * 86400;
	constexpr int64_t MaxTime = days_from_civil(0xffffffffll, 12, 31) * 86400 + 86399;
	static_assert(MinTime == -62162035200ll, "Date: first supported time");

	Date::Date(int64_t time, bool local) {
		setTime(time, local);
	}

	Date::Date(const char *str, const char *format) {
		setString(str, format);
	}

	void Date::clear() {
		year = 2000;
		month = 1;
		date = 1;
		day = 0;
		hours = 0;
		minutes = 0;
		seconds = 0;
	}

	void Date::setTime(int64_t time, bool local) {
		if(local && __builtin_add_overflow(time, (int64_t)getTimeZone(false), &time)) time = (time < 0) ? MaxTime : MinTime;
		if(time < MinTime) time = MinTime;
		if(time > MaxTime) time = MaxTime;

		// days since 0000-03-01 and seconds of the day, both non-negative
		int64_t shifted = time - MinTime;
		int64_t z = shifted / 86400;
		uint32_t second = (uint32_t)(shifted % 86400);
		hours = second / 3600;
		minutes = (second % 3600) / 60;
		seconds = second % 60;

		// civil date from 400-year eras of 146097 days
		int64_t era = z / 146097;
		int64_t doe = z % 146097;
		int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
		int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
		int64_t mp = (5 * doy + 2) / 153;
		date = (uint32_t)(doy - (153 * mp + 2) / 5 + 1);
		month = (uint32_t)((mp < 10) ? mp + 3 : mp - 9);
		year = (uint32_t)(yoe + era * 400 + ((month <= 2) ? 1 : 0));

		// 0000-03-01 was a Wednesday
		day = (uint32_t)((z + 3) % 7);
	}

	int64_t Date::getTime(bool local) const {
		int64_t time = days_from_civil(year, month, date) * 86400 + (int64_t)hours * 3600 + (int64_t)minutes * 60 + (int64_t)seconds;
		if(local) time -= getTimeZone(false);
		return time;
	}

	int32_t Date::getTimeZone(bool update) {
		// written without a lock: every writer stores the same offset
		static std::atomic<int32_t> offset { 0 };
		static std::atomic<bool> is_read { false };
		if(update || !is_read.load(std::memory_order_acquire)) {
			tzset();
			time_t now = ::time(nullptr);
			struct tm tm;
			int32_t value = (localtime_r(&now, &tm)) ? (int32_t)tm.tm_gmtoff : 0;
			offset.store(value, std::memory_order_relaxed);
			is_read.store(true, std::memory_order_release);
			return value;
		}
		return offset.load(std::memory_order_relaxed);
	}

	static bool is_space(char c) {
		return (c == ' ' || c == '\t');
	}
	static bool is_digit(char c) {
		return (c >= '0' && c <= '9');
	}
	static char to_lower(char c) {
		return (c >= 'A' && c <= 'Z') ? (char)(c + ('a' - 'A')) : c;
	}

	// length of the run of c at s, at most max
	static uint32_t get_run(const char *s, char c, uint32_t max) {
		uint32_t run = 0;
		while(run < max && s[run] == c) run++;
		return run;
	}

	// index of the first name whose first len characters (all when len is
	// Maxu32) match the text at s, ignoring letter case; s moves past them
	static uint32_t find_name(const char *&s, const char *const *names, uint32_t num_names, uint32_t len) {
		for(uint32_t i = 0; i < num_names; i++) {
			const char *name = names[i];
			uint32_t size = (uint32_t)strlen(name);
			if(size == 0) continue;
			if(len < size) size = len;
			uint32_t k = 0;
			while(k < size && s[k] && to_lower(s[k]) == to_lower(name[k])) k++;
			if(k == size) {
				s += size;
				return i;
			}
		}
		return Maxu32;
	}

	// width digits (fewer where the text ends), then any further digits;
	// false on a non-digit in the field or a value beyond 32 bits
	static bool read_number(const char *&s, uint32_t width, uint32_t &value) {
		uint64_t v = 0;
		uint32_t n = 0;
		for(; n < width && *s; n++, s++) {
			if(!is_digit(*s)) return false;
			v = v * 10 + (uint64_t)(*s - '0');
		}
		if(n == 0) return false;
		for(; is_digit(*s); s++) {
			v = v * 10 + (uint64_t)(*s - '0');
			if(v > Maxu32) return false;
		}
		value = (uint32_t)v;
		return true;
	}

	bool Date::setString(const char *str, const char *format) {
		clear();
		if(format == nullptr) format = DefaultFormat;
		if(str == nullptr) str = "";

		const char *s = str;
		const char *f = format;
		// a 12 of the 12-hour clock counted as 12 hours until a marker says AM
		bool twelve = false;
		bool marker = false;
		bool valid = true;
		while(valid) {
			while(is_space(*s)) s++;
			while(is_space(*f)) f++;
			// text left over when the format is done is not a date
			if(*f == 0) {
				valid = (*s == 0);
				break;
			}
			if(*s == 0) break;

			char c = *f;
			uint32_t value = 0;
			switch(c) {
				case 'y': {
					uint32_t run = get_run(f, c, 4);
					if(run == 4) {
						valid = (read_number(s, 4, value) && value >= 1900);
						if(valid) year = value;
					} else if(run >= 2) {
						run = 2;
						valid = (read_number(s, 2, value) && value <= Maxu32 - 2000);
						if(valid) year = 2000 + value;
					} else {
						valid = (*s++ == c);
					}
					f += run;
					break;
				}
				case 'M': {
					uint32_t run = get_run(f, c, 4);
					if(run >= 3) value = find_name(s, month_names, 12, (run == 4) ? Maxu32 : 3);
					else if(!read_number(s, run, value) || value < 1) value = Maxu32;
					else value--;
					valid = (value < 12);
					if(valid) month = value + 1;
					f += run;
					break;
				}
				case 'd': {
					uint32_t run = get_run(f, c, 4);
					if(run >= 3) {
						value = find_name(s, weekday_names, 7, (run == 4) ? Maxu32 : 3);
						valid = (value < 7);
						if(valid) day = value;
					} else {
						valid = (read_number(s, run, value) && value >= 1 && value <= 31);
						if(valid) date = value;
					}
					f += run;
					break;
				}
				case 'H':
				case 'h': {
					uint32_t run = get_run(f, c, 2);
					valid = read_number(s, run, value);
					if(valid && c == 'h' && value == 12) {
						// 12 AM is midnight, 12 PM noon
						if(marker) value = 0;
						else twelve = true;
					}
					valid = (valid && value <= 23 - hours);
					if(valid) hours += value;
					f += run;
					break;
				}
				case 't': {
					uint32_t run = get_run(f, c, 2);
					value = find_name(s, midday_names, 2, (run == 2) ? Maxu32 : 1);
					valid = (value < 2);
					if(valid) {
						marker = true;
						if(twelve) {
							// the 12 already counted stands for 0 in the morning, 12 in the afternoon
							if(value == 0) hours -= 12;
							twelve = false;
						} else if(value == 1) {
							valid = (hours <= 11);
							if(valid) hours += 12;
						}
					}
					f += run;
					break;
				}
				case 'm':
				case 's': {
					uint32_t run = get_run(f, c, 2);
					valid = (read_number(s, run, value) && value <= 59);
					if(valid) ((c == 'm') ? minutes : seconds) = value;
					f += run;
					break;
				}
				case '\\':
					f++;
					if(*f == 0) break;
					valid = (*s++ == *f++);
					break;
				default:
					valid = (*s++ == *f++);
					break;
			}
		}
		if(!valid) {
			Log::printf(Log::Error, "Date::setString(): invalid string \"%s\" for \"%s\" format\n", str, format);
			return false;
		}
		return true;
	}

	// output of getString: a local buffer, moved into the string when full
	struct DateWriter {
		// most one token writes: a 9-letter name or a 10-digit number
		static constexpr uint32_t TokenSize = 16;

		explicit DateWriter(String &d) : dest(d) { }

		void reserve() {
			if(size > sizeof(buffer) - TokenSize) flush();
		}
		void flush() {
			dest.append(buffer, size);
			size = 0;
		}
		void put(char c) {
			buffer[size++] = c;
		}
		// value with at least width digits, zero-padded
		void number(uint32_t value, uint32_t width) {
			char digits[10];
			uint32_t n = 0;
			do {
				digits[n++] = (char)('0' + value % 10);
				value /= 10;
			} while(value);
			for(; width > n; width--) put('0');
			while(n) put(digits[--n]);
		}
		// first len characters of a table entry; nothing for a value no setter should have let in
		void name(const char *const *names, uint32_t num_names, uint32_t index, uint32_t len) {
			if(index >= num_names) return;
			for(const char *s = names[index]; *s && len; s++, len--) put(*s);
		}

		String &dest;
		char buffer[128];
		uint32_t size = 0;
	};

	String Date::getString(const char *format) const {
		if(format == nullptr) format = DefaultFormat;
		String ret;
		DateWriter d(ret);
		const char *f = format;
		while(*f) {
			d.reserve();
			char c = *f;
			uint32_t run = 1;
			switch(c) {
				case 'y':
					run = get_run(f, c, 4);
					if(run == 4) {
						d.number(year, 4);
					} else if(run >= 2) {
						d.number(year % 100, 2);
						run = 2;
					} else {
						d.put(c);
					}
					break;
				case 'M':
					run = get_run(f, c, 4);
					if(run >= 3) d.name(month_names, 12, month - 1, (run == 4) ? Maxu32 : 3);
					else d.number(month, run);
					break;
				case 'd':
					run = get_run(f, c, 4);
					if(run >= 3) d.name(weekday_names, 7, day, (run == 4) ? Maxu32 : 3);
					else d.number(date, run);
					break;
				case 'H':
					run = get_run(f, c, 2);
					d.number(hours, run);
					break;
				case 'h':
					// noon and midnight are 12 on the 12-hour clock
					run = get_run(f, c, 2);
					d.number((hours % 12) ? hours % 12 : 12, run);
					break;
				case 't':
					run = get_run(f, c, 2);
					d.name(midday_names, 2, hours / 12, (run == 2) ? Maxu32 : 1);
					break;
				case 'm':
					run = get_run(f, c, 2);
					d.number(minutes, run);
					break;
				case 's':
					run = get_run(f, c, 2);
					d.number(seconds, run);
					break;
				case '\\':
					// a final lone backslash prints nothing
					if(f[1]) {
						d.put(f[1]);
						run = 2;
					}
					break;
				default:
					d.put(c);
					break;
			}
			f += run;
		}
		d.flush();
		return ret;
	}

	void Date::setYear(uint32_t y) {
		PELK_ASSERT(y >= 2, "Date::setYear(): invalid year");
		year = y;
	}
	void Date::setMonth(uint32_t m) {
		PELK_ASSERT(m >= 1 && m <= 12, "Date::setMonth(): invalid month");
		month = m;
	}
	void Date::setDate(uint32_t d) {
		PELK_ASSERT(d >= 1 && d <= 31, "Date::setDate(): invalid date");
		date = d;
	}
	void Date::setDay(uint32_t d) {
		PELK_ASSERT(d <= 6, "Date::setDay(): invalid day");
		day = d;
	}
	void Date::setHours(uint32_t h) {
		PELK_ASSERT(h <= 23, "Date::setHours(): invalid hours");
		hours = h;
	}
	void Date::setMinutes(uint32_t m) {
		PELK_ASSERT(m <= 59, "Date::setMinutes(): invalid minutes");
		minutes = m;
	}
	void Date::setSeconds(uint32_t s) {
		PELK_ASSERT(s <= 59, "Date::setSeconds(): invalid seconds");
		seconds = s;
	}

} // namespace Pelk
