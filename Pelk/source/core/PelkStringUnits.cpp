// Readable quantities of String (durations, byte counts, counts, frequencies,
// lengths, angles) and their parsers, text hashes and HTML colours.
#include <cmath>

#include "PelkString.h"

namespace Pelk {

	/*****************************************************************************\
	 *
	 * Readable forms
	 *
	\*****************************************************************************/

	static constexpr uint64_t Second = 1000000;
	static constexpr uint64_t Minute = Second * 60;
	static constexpr uint64_t Hour = Minute * 60;
	static constexpr uint64_t Day = Hour * 24;
	// A year here is a flat 365 days with no leap days, so long durations drift from the calendar
	// by about a day every four years.
	static constexpr uint64_t Year = Day * 365;

	// whole units of a duration and its remainder; true when nothing remains
	static bool write_whole(String &d, uint64_t &usec, uint64_t unit, const char *name) {
		// Both callers test usec > unit first, so count is at least 1 and a part such as "0 days"
		// is not written.
		uint64_t count = usec / unit;
		String::fromu64(d, count);
		d.append(name);
		if(count >= 2) d.append('s');
		usec %= unit;
		if(usec == 0) return true;
		// The space separates this part from the smaller one that the caller writes next from the
		// reduced usec.
		d.append(' ');
		return false;
	}

	// Years and days are peeled off first, then the size of what remains picks one final format.
	// For 1 day, 2 hours, 5 minutes and 30 seconds the result is "1 day 2:05", as the hour format
	// drops seconds. The first two tests are strict, so exactly one day prints as "24:00".
	String String::fromTime(uint64_t usec, uint32_t digits) {
		StringStack<64> ret;
		if(usec > Year && write_whole(ret, usec, Year, " year")) return ret;
		if(usec > Day && write_whole(ret, usec, Day, " day")) return ret;
		if(usec >= Hour) {
			uint64_t minutes = (usec % Hour) / Minute;
			fromu64(ret, usec / Hour);
			ret.append((minutes < 10) ? ":0" : ":");
			fromu64(ret, minutes);
		} else if(usec >= Minute) {
			uint64_t seconds = (usec % Minute) / Second;
			fromu64(ret, usec / Minute);
			ret.append(" m");
			if(seconds) {
				ret.append(' ');
				fromu64(ret, seconds);
				ret.append(" s");
			}
		} else if(usec < 1000) {
			fromu64(ret, usec);
			ret.append(" us");
		} else if(usec < Second) {
			fromf64(ret, (double)usec / 1000.0, digits);
			ret.append(" ms");
		} else {
			fromf64(ret, (double)usec / (double)Second, digits);
			ret.append(" s");
		}
		return ret;
	}

	// Units step by 1024 although they are written KB, MB, GB and TB. Each hexadecimal bound is
	// the last byte count below the next unit: 0xfffff is 1048575, one short of 1 MB. For 1536
	// bytes the value handed to fromf64 is 1.5.
	String String::fromBytes(uint64_t bytes, uint32_t digits) {
		StringStack<64> ret;
		if(bytes < 1024) {
			fromu64(ret, bytes);
			ret.append(" B");
		} else if(bytes <= 0xfffffu) {
			fromf64(ret, (double)bytes / 1024.0, digits);
			ret.append(" KB");
		} else if(bytes <= 0x3fffffffu) {
			fromf64(ret, (double)bytes / 1048576.0, digits);
			ret.append(" MB");
		} else if(bytes > 0xffffffffffull) {
			fromf64(ret, (double)bytes / 1099511627776.0, digits);
			ret.append(" TB");
		} else {
			fromf64(ret, (double)bytes / 1073741824.0, digits);
			ret.append(" GB");
		}
		return ret;
	}

	// powers of 1000 with the prefix letters K, M, the billion letter and T
	static String write_thousands(uint64_t value, uint32_t digits, const char *unit, const char *billion) {
		StringStack<64> ret;
		const char *prefix;
		double scale;
		if(value <= 999) {
			String::fromu64(ret, value);
			// fromNumber passes an empty unit, and this test keeps its small values free of a
			// trailing space.
			if(*unit) ret.append(' ');
			ret.append(unit);
			return ret;
		}
		// Each prefix brings its own leading space and the unit follows it directly, so 1500000
		// becomes 1.5 with " M" for a count and " MHz" for a frequency.
		if(value <= 999999) { prefix = " K"; scale = 1e3; }
		else if(value <= 999999999) { prefix = " M"; scale = 1e6; }
		else if(value > 999999999999ull) { prefix = " T"; scale = 1e12; }
		else { prefix = billion; scale = 1e9; }
		String::fromf64(ret, (double)value / scale, digits);
		ret.append(prefix);
		ret.append(unit);
		return ret;
	}

	// The two public forms differ in the unit and in the billion letter: B for counts, G for
	// frequencies. toNumber and toFrequency expect the same letters.
	String String::fromNumber(uint64_t value, uint32_t digits) {
		return write_thousands(value, digits, "", " B");
	}

	String String::fromFrequency(uint64_t hz, uint32_t digits) {
		return write_thousands(hz, digits, "Hz", " G");
	}

	String String::fromLength(double meters, uint32_t digits) {
		StringStack<64> ret;
		if(meters == 0.0) {
			ret.append('0');
			return ret;
		}
		if(meters < 1e-6) {
			fromf64(ret, meters * 1e6, digits);
			ret.append(" \xce\xbcm");
		} else if(meters < 0.001) {
			fromf64(ret, meters * 1000.0, digits);
			ret.append(" mm");
		} else if(meters < 1.0) {
			fromf64(ret, meters * 100.0, digits);
			ret.append(" cm");
		} else if(meters >= 1000.0) {
			fromf64(ret, meters * 0.001, digits);
			ret.append(" km");
		} else {
			fromf64(ret, meters, digits);
			ret.append(" m");
		}
		return ret;
	}

	String String::fromAngle(double degrees, uint32_t digits) {
		StringStack<64> ret;
		// The negated comparison is also true for not-a-number, which therefore gets a minus sign
		// as well. From here on degrees is a magnitude and the sign is already written.
		if(!(degrees >= 0.0)) {
			ret.append('-');
			degrees = -degrees;
		}
		// Infinity must leave here: its fmod is not-a-number, and converting that to an integer
		// below would be undefined.
		if(!std::isfinite(degrees)) {
			fromf64(ret, degrees, 0);
			ret.append("\xc2\xb0");
			return ret;
		}
		// The sign was split off before this, so -400 degrees prints as -40, not as 320.
		degrees = fmod(degrees, 360.0);
		if(digits >= 2) {
			// shown to hundredths of a second: round there first, so that a
			// carry never prints 60 seconds or minutes
			uint64_t total = (uint64_t)llround(degrees * 360000.0) % (360ull * 360000);
			// total counts hundredths of an arc second: 360000 to a degree and 6000 to a minute.
			// 12.5 degrees gives 4500000, which splits into 12 degrees, 30 minutes and 0 seconds.
			fromu64(ret, total / 360000);
			ret.append("\xc2\xb0");
			fromu64(ret, (total / 6000) % 60);
			ret.append('\'');
			fromf64(ret, (double)(total % 6000) / 100.0, 2);
			ret.append('"');
			return ret;
		}
		// With fewer than two digits the angle is cut, not rounded: 29.99 degrees prints 29
		// degrees, and one digit adds 59 minutes.
		double whole = floor(degrees);
		fromu64(ret, (uint64_t)whole);
		ret.append("\xc2\xb0");
		if(digits == 1) {
			double minutes = floor((degrees - whole) * 60.0);
			fromu64(ret, (uint64_t)minutes);
			ret.append('\'');
		}
		return ret;
	}

	/*****************************************************************************\
	 *
	 * Unit parsers
	 *
	\*****************************************************************************/

	static const char *skip_blank(const char *s) {
		while(*s == ' ' || *s == '\t') s++;
		return s;
	}

	static char upper_case(char c) {
		return (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c;
	}

	static bool is_letter(char c) {
		c = upper_case(c);
		return (c >= 'A' && c <= 'Z');
	}

	// The parsers report the characters consumed through this, and a null size means the caller
	// doesn't need them. They first store the extent of the number alone, then widen it once a
	// unit is accepted.
	static void units_set_size(uint32_t *size, const char *begin, const char *end) {
		if(size) *size = (uint32_t)(end - begin);
	}

	// negative products and not-a-number give 0, too large ones saturate
	static uint64_t to_unsigned(double value) {
		// Written as a negation so that not-a-number, which fails every ordered comparison, also
		// returns 0.
		if(!(value > 0.0)) return 0;
		// The constant is 2 to the power 64, the first double that doesn't fit; converting it or
		// anything larger would be undefined.
		if(value >= 18446744073709551616.0) return ~(uint64_t)0;
		return (uint64_t)value;
	}

	// factor of the prefix letters K, M, G (or B) and T; 0 for another character
	static double prefix_factor(char c, char billion, double base) {
		// Only c is folded to upper case, so billion has to be passed as a capital letter.
		c = upper_case(c);
		if(c == 'K') return base;
		if(c == 'M') return base * base;
		if(c == billion) return base * base * base;
		if(c == 'T') return base * base * base * base;
		return 0.0;
	}

	uint64_t String::toBytes(const char *s, uint32_t *size) {
		if(s == nullptr) s = "";
		uint32_t number = 0;
		double value = tof64(s, &number);
		units_set_size(size, s, s + number);
		if(number == 0) return 0;
		const char *u = skip_blank(s + number);
		// The test of u[0] keeps u[1] from being read past the terminator. "1.5 KB" gives 1.5 *
		// 1024 = 1536 and a size of 6.
		if(u[0] != 0 && upper_case(u[1]) == 'B') {
			double factor = prefix_factor(u[0], 'G', 1024.0);
			if(factor != 0.0) {
				units_set_size(size, s, u + 2);
				return to_unsigned(value * factor);
			}
			// An unknown letter before the B, as in "10 XB", rejects the whole text with value 0
			// and size 0, rather than passing as 10 bytes.
			if(is_letter(u[0])) {
				units_set_size(size, s, s);
				return 0;
			}
		}
		if(upper_case(u[0]) == 'B') units_set_size(size, s, u + 1);
		return to_unsigned(value);
	}

	uint64_t String::toNumber(const char *s, uint32_t *size) {
		if(s == nullptr) s = "";
		uint32_t number = 0;
		double value = tof64(s, &number);
		units_set_size(size, s, s + number);
		if(number == 0) return 0;
		const char *u = skip_blank(s + number);
		double factor = prefix_factor(u[0], 'B', 1000.0);
		if(factor != 0.0) {
			units_set_size(size, s, u + 1);
			value *= factor;
		}
		return to_unsigned(value);
	}

	uint64_t String::toFrequency(const char *s, uint32_t *size) {
		if(s == nullptr) s = "";
		uint32_t number = 0;
		double value = tof64(s, &number);
		units_set_size(size, s, s + number);
		if(number == 0) return 0;
		const char *u = skip_blank(s + number);
		// Plain Hz is tested before the prefixed form. "1.5 GHz" fails here, since G is not H, and
		// gives 1500000000 below.
		if(upper_case(u[0]) == 'H' && upper_case(u[1]) == 'Z') {
			units_set_size(size, s, u + 2);
		} else if(u[0] != 0 && upper_case(u[1]) == 'H' && upper_case(u[2]) == 'Z') {
			double factor = prefix_factor(u[0], 'G', 1000.0);
			if(factor != 0.0) {
				units_set_size(size, s, u + 3);
				return to_unsigned(value * factor);
			}
			if(is_letter(u[0])) {
				units_set_size(size, s, s);
				return 0;
			}
		}
		return to_unsigned(value);
	}

	double String::toLength(const char *s, uint32_t *size) {
		if(s == nullptr) s = "";
		uint32_t number = 0;
		double value = tof64(s, &number);
		units_set_size(size, s, s + number);
		if(number == 0) return 0.0;
		const char *u = skip_blank(s + number);
		// the micro sign is the two bytes of U+03BC
		if((uint8_t)u[0] == 0xce && (uint8_t)u[1] == 0xbc && upper_case(u[2]) == 'M') {
			units_set_size(size, s, u + 3);
			return value * 1e-6;
		}
		// Two-letter units go before the bare metre, because "5 mm" also starts with an M and
		// would otherwise read as 5 metres.
		if(u[0] != 0 && upper_case(u[1]) == 'M') {
			char c = upper_case(u[0]);
			double factor = 0.0;
			if(c == 'U') factor = 1e-6;
			else if(c == 'M') factor = 0.001;
			else if(c == 'C') factor = 0.01;
			else if(c == 'K') factor = 1000.0;
			if(factor != 0.0) {
				units_set_size(size, s, u + 2);
				return value * factor;
			}
			if(is_letter(u[0])) {
				units_set_size(size, s, s);
				return 0.0;
			}
		}
		if(upper_case(u[0]) == 'M') units_set_size(size, s, u + 1);
		return value;
	}

	// pos may equal the length, and the size returned counts from pos, not from the start of the
	// string. The same holds for the three overloads below.
	uint64_t String::toBytes(uint32_t pos, uint32_t *size) const {
		PELK_ASSERT(pos <= length, "String::toBytes(): invalid position");
		return toBytes(data + pos, size);
	}

	uint64_t String::toNumber(uint32_t pos, uint32_t *size) const {
		PELK_ASSERT(pos <= length, "String::toNumber(): invalid position");
		return toNumber(data + pos, size);
	}

	uint64_t String::toFrequency(uint32_t pos, uint32_t *size) const {
		PELK_ASSERT(pos <= length, "String::toFrequency(): invalid position");
		return toFrequency(data + pos, size);
	}

	double String::toLength(uint32_t pos, uint32_t *size) const {
		PELK_ASSERT(pos <= length, "String::toLength(): invalid position");
		return toLength(data + pos, size);
	}

	/*****************************************************************************\
	 *
	 * Hashes and colours
	 *
	\*****************************************************************************/

	uint32_t String::toHashu32(uint32_t pos) const {
		PELK_ASSERT(pos <= length, "String::toHashu32(): invalid position");
		// The length of the hashed tail seeds the value, so a tail hashes like a separate string
		// of the same text. An empty tail gives 131, and "a" gives 132 * 131 + 97 = 17389.
		uint32_t ret = (length - pos) + 131;
		for(uint32_t i = pos; i < length; i++) {
			// Overflow wraps by the rules of unsigned arithmetic. The cast gives bytes above 127
			// the same value whether char is signed or not.
			ret = ret * 131 + (uint8_t)data[i];
		}
		return ret;
	}

	uint64_t String::toHashu64(uint32_t pos) const {
		PELK_ASSERT(pos <= length, "String::toHashu64(): invalid position");
		// Same recurrence as toHashu32 in 64 bits, so the low 32 bits of the result equal that
		// hash.
		uint64_t ret = (uint64_t)(length - pos) + 131;
		for(uint32_t i = pos; i < length; i++) {
			ret = ret * 131 + (uint8_t)data[i];
		}
		return ret;
	}

	// The result holds red in the lowest byte, then green, blue and alpha in the highest. Text
	// without a '#' at pos gives opaque yellow.
	uint32_t String::toRGBAu8(uint32_t pos) const {
		if(pos >= length || data[pos] != '#') return 0xff00ffffu;
		uint32_t value = tou32(data + pos + 1, 16);
		// The size includes the '#' and runs to the end of the string, so trailing characters
		// change which form is chosen.
		uint32_t size = length - pos;
		if(size == 4) {
			// '#RGB': every digit doubled
			uint32_t r = (value >> 8) & 0x0fu;
			uint32_t g = (value >> 4) & 0x0fu;
			uint32_t b = value & 0x0fu;
			// Multiplying by 0x11 repeats the digit: "#f80" gives red ff, green 88 and blue 00,
			// packed as 0xff0088ff.
			return 0xff000000u | (b * 0x11u) << 16 | (g * 0x11u) << 8 | (r * 0x11u);
		}
		if(size == 9) {
			// '#RRGGBBAA'
			return (value & 0xffu) << 24 | ((value >> 8) & 0xffu) << 16 | (value & 0xff0000u) >> 8 | value >> 24;
		}
		// Any other size is read as '#RRGGBB' with full alpha. Red and blue swap places while
		// green stays: "#ff8000" becomes 0xff0080ff.
		return 0xff000000u | (value & 0xffu) << 16 | (value & 0xff00u) | ((value >> 16) & 0xffu);
	}

} // namespace Pelk
