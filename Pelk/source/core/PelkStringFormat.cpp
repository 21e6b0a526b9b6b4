// Formatting, scanning and number conversions of String.
//
// The common conversions are written by the writers below; only conversions
// with flags, a width or a precision (or letters of their own) go through the
// C library, one conversion at a time.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/types.h>

#include "PelkString.h"

namespace Pelk {

	static const char digit_chars[] = "0123456789abcdef";

	// 10^0 to 10^24; exact up to 10^22
	static const double pow10_f64[] = {
		1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12,
		1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22, 1e23, 1e24,
	};
	static const float pow10_f32[] = {
		1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f,
		1e11f, 1e12f, 1e13f, 1e14f, 1e15f, 1e16f,
	};

	// 2^64: the first value the 64-bit integer writer cannot hold
	static constexpr double Limitu64 = 18446744073709551616.0;

	/*****************************************************************************\
	 *
	 * Integer output
	 *
	\*****************************************************************************/

	// radix 1 could never end and radices past 16 have no digits: both write decimal
	static uint32_t valid_radix(uint32_t radix) {
		// The asserts in the callers let radix 1 through, so this fallback handles it: fromu32(d,
		// 5, 1) writes "5" in decimal instead of looping forever on a division by 1.
		return (radix < 2 || radix > 16) ? 10 : radix;
	}

	// Digits come out lowest first, so they fill the buffer from its end backwards and go to d in
	// one append with an explicit length; no terminator is needed. The do-while loops run at least
	// once, which is what writes "0" for a zero value.
	static void write_unsigned(String &d, uint64_t value, uint32_t radix) {
		// Exactly the worst case: a 64-bit value with its top bit set takes 64 digits in radix 2.
		// A smaller radix would run off the front, so callers pass 10 or a radix that went through
		// valid_radix().
		char buffer[64];
		char *end = buffer + sizeof(buffer);
		char *p = end;
		// The cases give the same digits as the default branch; with a constant divisor or a shift
		// each step avoids a general 64-bit division.
		switch(radix) {
			case 10:
				do {
					*--p = (char)('0' + value % 10);
					value /= 10;
				} while(value);
				break;
			case 16:
				do {
					*--p = digit_chars[value & 15];
					value >>= 4;
				} while(value);
				break;
			case 8:
				do {
					*--p = digit_chars[value & 7];
					value >>= 3;
				} while(value);
				break;
			case 2:
				do {
					*--p = digit_chars[value & 1];
					value >>= 1;
				} while(value);
				break;
			default:
				do {
					*--p = digit_chars[value % radix];
					value /= radix;
				} while(value);
				break;
		}
		d.append(p, (uint32_t)(end - p));
	}

	// exactly digits decimal digits, leading zeros kept
	static void write_padded(String &d, uint64_t value, uint32_t digits) {
		// Callers ask for at most 19 digits. A value with more digits than requested loses its
		// leading ones (1234 in 3 digits gives "234"), so write_float() has to carry a fraction
		// that rounds up to a whole unit before it comes here.
		char buffer[24];
		for(uint32_t i = digits; i > 0; i--) {
			buffer[i - 1] = (char)('0' + value % 10);
			value /= 10;
		}
		d.append(buffer, digits);
	}

	String &String::fromi32(String &d, int32_t value, uint32_t radix) {
		PELK_ASSERT(radix > 0 && radix <= 16, "String::fromi32(): invalid radix");
		radix = valid_radix(radix);
		if(value < 0 && radix == 10) {
			d.append('-');
			// The magnitude is taken in unsigned arithmetic because negating the smallest int
			// overflows: for -2147483648 this yields 2147483648, which the unsigned writer prints
			// after the '-'.
			write_unsigned(d, 0u - (uint32_t)value, 10);
		} else {
			// other radices show the two's complement bits, as the C library does
			write_unsigned(d, (uint32_t)value, radix);
		}
		return d;
	}

	String &String::fromi64(String &d, int64_t value, uint32_t radix) {
		PELK_ASSERT(radix > 0 && radix <= 16, "String::fromi64(): invalid radix");
		radix = valid_radix(radix);
		if(value < 0 && radix == 10) {
			d.append('-');
			// As in fromi32(), the unsigned subtraction also covers the smallest value, whose
			// magnitude 2^63 does not fit an int64_t.
			write_unsigned(d, 0u - (uint64_t)value, 10);
		} else {
			write_unsigned(d, (uint64_t)value, radix);
		}
		return d;
	}

	String &String::fromu32(String &d, uint32_t value, uint32_t radix) {
		PELK_ASSERT(radix > 0 && radix <= 16, "String::fromu32(): invalid radix");
		write_unsigned(d, value, valid_radix(radix));
		return d;
	}

	String &String::fromu64(String &d, uint64_t value, uint32_t radix) {
		PELK_ASSERT(radix > 0 && radix <= 16, "String::fromu64(): invalid radix");
		write_unsigned(d, value, valid_radix(radix));
		return d;
	}

	// The text is built on the stack and converted on return through the StringStack constructor
	// of String: inline text is copied, while a buffer that had moved to the heap is handed over
	// to the result.
	String String::fromi32(int32_t value, uint32_t radix) {
		StringStack<64> ret;
		fromi32(ret, value, radix);
		return ret;
	}

	String String::fromi64(int64_t value, uint32_t radix) {
		StringStack<64> ret;
		fromi64(ret, value, radix);
		return ret;
	}

	String String::fromu32(uint32_t value, uint32_t radix) {
		StringStack<64> ret;
		fromu32(ret, value, radix);
		return ret;
	}

	String String::fromu64(uint64_t value, uint32_t radix) {
		// The inline array holds 63 characters, so a value with the top bit set written in radix 2
		// (64 digits) makes append() move the text to the heap; every other result stays inline.
		StringStack<64> ret;
		fromu64(ret, value, radix);
		return ret;
	}

	/*****************************************************************************\
	 *
	 * Floating-point output
	 *
	\*****************************************************************************/

	// value / 10^p without overflowing the power on the way
	static double divide_pow10(double value, int32_t p) {
		if(p >= 0) {
			// Up to 10^22 the divisor is exact in a double, so the quotient is rounded only once;
			// beyond that pow() supplies an already rounded power.
			if(p <= 22) return value / pow10_f64[p];
			return value / pow(10.0, p);
		}
		// For small values the division becomes a multiplication by the positive power: 0.00025
		// with p = -4 is 0.00025 * 10^4, about 2.5.
		if(p >= -22) return value * pow10_f64[-p];
		// 10^-p alone is infinite below -308: scale in two steps
		if(p < -300) return (value * 1e300) * pow(10.0, -p - 300);
		return value * pow(10.0, -p);
	}

	template <class Float> struct FloatTraits;
	// ExactDigits: the largest power of ten the type holds exactly
	template <> struct FloatTraits<double> {
		// write_float() treats this value and everything above it as infinite, so the largest
		// finite number is also written as "inf".
		static constexpr double Max = DBL_MAX;
		static constexpr uint32_t ExactDigits = 22;
		static const double *pow10() { return pow10_f64; }
		static double floor(double v) { return ::floor(v); }
		static double log10(double v) { return ::log10(v); }
	};
	template <> struct FloatTraits<float> {
		static constexpr float Max = FLT_MAX;
		static constexpr uint32_t ExactDigits = 10;
		static const float *pow10() { return pow10_f32; }
		static float floor(float v) { return ::floorf(v); }
		static float log10(float v) { return ::log10f(v); }
	};

	// true value through the C library when the integer part passes 2^64
	static void write_large(String &d, double value, uint32_t digits) {
		// Room for the longest double: 309 integer digits, the point and the 24 fraction digits
		// that fromf64() allows make 334 characters.
		char buffer[512];
		int size = snprintf(buffer, sizeof(buffer), "%.*f", (int)digits, value);
		if(size < 0) return;
		if(size >= (int)sizeof(buffer)) size = (int)sizeof(buffer) - 1;
		d.append(buffer, (uint32_t)size);
	}

	template <class Float> static String &write_float(String &d, Float value, uint32_t digits, bool compact, bool exponent) {
		using Traits = FloatTraits<Float>;
		// The negated comparison is also true for a NaN, which therefore comes out as "-nan". A
		// negative zero compares equal to 0 and is written without a sign. From here on the value
		// is either not negative or a NaN.
		if(!(value >= 0)) {
			// negative or not a number
			d.append('-');
			value = -value;
		}
		if(value != value) {
			d.append("nan", 3);
			return d;
		}
		// parse_float() reads "inf" back as the largest finite value, so the largest value
		// survives being written and parsed, while a true infinity comes back as that finite
		// value.
		if(value >= Traits::Max) {
			d.append("inf", 3);
			return d;
		}
		if(digits == 0) {
			// nearest integer, halves up
			Float rounded = Traits::floor(value + (Float)0.5);
			// Converting a floating-point value of 2^64 or more to uint64_t is undefined, so the
			// limit has to be tested before the cast.
			if((double)rounded >= Limitu64) write_large(d, (double)value, 0);
			else write_unsigned(d, (uint64_t)rounded, 10);
			return d;
		}

		int32_t power = 0;
		if(exponent && value != 0) {
			// The exponent is the logarithm rounded to nearest, not down, so the scaled value lies
			// roughly between 0.32 and 3.2: 5000000 has the logarithm 6.7, gets p = 7 and is
			// written as "0.5e7" with 6 digits.
			int32_t p = (int32_t)Traits::floor(Traits::log10(value) + (Float)0.5);
			// The exponent form starts once twice its size passes the digit count. With 6 digits,
			// 1500 (p = 3) stays in plain notation, while 1234567 (p = 6) becomes 1.234567 with
			// power 6.
			if((p < 0 ? -2 * p : 2 * p) > (int32_t)digits) {
				value = (Float)divide_pow10((double)value, p);
				power = p;
			}
		}

		// digits past an exact power of ten are below the type's precision:
		// they are written as zeros rather than from an inexact multiplier
		uint32_t start = d.size();
		// Only this many digits are computed from the fraction; the rest of the request is filled
		// with zeros below. It also bounds the index into the power table.
		uint32_t exact = (digits < Traits::ExactDigits) ? digits : Traits::ExactDigits;
		Float m = Traits::pow10()[exact];
		Float integer = Traits::floor(value);
		// The fraction becomes a whole number of last-place units: 3.25 with 2 digits gives 0.25 *
		// 100 = 25, which is later padded to exactly that many digits.
		Float fraction = (value - integer) * m;
		Float rounded = Traits::floor(fraction + (Float)0.5);
		// Example with 6 digits: 1.9999999 has a scaled fraction near 999999.9, less than half a
		// unit below m = 1000000. Without the carry the seven-digit 1000000 would lose its leading
		// 1 in write_padded() and the result would read "1.000000" instead of "2.000000".
		if(m - fraction < (Float)0.5 || rounded >= m) {
			// the fraction rounds up to a whole unit: carry it
			integer += 1;
			rounded = 0;
		}
		if((double)integer >= Limitu64) {
			// The uncarried value is passed on because the C library does its own rounding of the
			// whole number.
			write_large(d, (double)value, digits);
		} else {
			write_unsigned(d, (uint64_t)integer, 10);
			d.append('.');
			// After the carry check rounded is below 10^exact, and 10^19 is the largest power of
			// ten that fits 64 bits. Longer fractions have to be split.
			if(exact <= 19) {
				write_padded(d, (uint64_t)rounded, exact);
			} else {
				// up to 22 digits: two parts of at most 11
				double low = fmod((double)rounded, 1e11);
				double high = ((double)rounded - low) / 1e11;
				// Only 20 to 22 digits get here, so the high part has 9 to 11 digits. Both parts
				// keep their leading zeros, otherwise the low one would shift towards the point.
				write_padded(d, (uint64_t)high, exact - 11);
				write_padded(d, (uint64_t)low, 11);
			}
			for(uint32_t i = exact; i < digits; i++) d.append('0');
		}

		// A number scaled by an exponent loses its trailing zeros even without compact. 1500 with
		// compact goes from "1500.000000" to "1500.0"; start marks where this number begins, so
		// text already in d is left alone.
		if(compact || power != 0) {
			// drop trailing zeros, keeping one fraction digit
			const char *s = d.get();
			uint32_t size = d.size();
			while(size > start + 2 && s[size - 1] == '0' && s[size - 2] != '.') size--;
			d.removeBack(d.size() - size);
		}
		if(power != 0) {
			d.append('e');
			String::fromi32(d, power, 10);
		}
		return d;
	}

	String &String::fromf32(String &d, float value, uint32_t digits, bool compact, bool exponent) {
		PELK_ASSERT(digits <= 16, "String::fromf32(): invalid digits");
		// Where the assert does not stop the program, a larger request is cut to the limit.
		if(digits > 16) digits = 16;
		return write_float<float>(d, value, digits, compact, exponent);
	}

	String &String::fromf64(String &d, double value, uint32_t digits, bool compact, bool exponent) {
		PELK_ASSERT(digits <= 24, "String::fromf64(): invalid digits");
		// The last two of 24 digits are always zeros or come from write_large(), since at most 22
		// are computed from the fraction.
		if(digits > 24) digits = 24;
		return write_float<double>(d, value, digits, compact, exponent);
	}

	String String::fromf32(float value, uint32_t digits, bool compact, bool exponent) {
		StringStack<64> ret;
		fromf32(ret, value, digits, compact, exponent);
		return ret;
	}

	String String::fromf64(double value, uint32_t digits, bool compact, bool exponent) {
		StringStack<64> ret;
		fromf64(ret, value, digits, compact, exponent);
		return ret;
	}

	/*****************************************************************************\
	 *
	 * Formatting
	 *
	\*****************************************************************************/

	// one conversion handed to the C library writes at most this minus one
	static constexpr size_t CBufferSize = 1024;

	// Selects the type va_arg reads for a conversion. A wrong choice would misread this argument
	// and all the following ones.
	enum LengthModifier : uint32_t {
		LengthNone = 0,
		LengthLong,
		LengthLongLong,
		LengthSize,
	};

	// a conversion between '%' and its letter, as collected from the format
	struct Conversion {
		// Points into the caller's format and is not terminated after the letter, so size has to
		// go with it and the format must stay alive while the conversion is written.
		const char *begin = nullptr;		// the '%'
		uint32_t size = 0;					// up to and including the letter
		char letter = 0;
		bool valid = false;					// flags, width, precision, length, letter in this order
		bool plain = true;					// no flags, width or precision
		uint32_t stars = 0;					// '*' widths and precisions taken from the arguments
		LengthModifier modifier = LengthNone;
	};

	// The first character outside this set ends the conversion and counts as its letter. In "%hd"
	// that is 'h', which no writer knows, so "%h" is copied as text and the 'd' follows as
	// ordinary text.
	static bool is_modifier(char c) {
		return ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == '*' || c == 'l' || c == 'z');
	}

	static bool is_digit(char c) {
		return (c >= '0' && c <= '9');
	}

	static void parse_conversion(Conversion &conversion) {
		const char *p = conversion.begin + 1;
		// The letter is the one character of the conversion that is_modifier() rejects, so none of
		// the steps below can move p past it.
		const char *letter = conversion.begin + conversion.size - 1;
		while(*p == '+' || *p == '-' || *p == '0') {
			conversion.plain = false;
			p++;
		}
		if(*p == '*') {
			conversion.plain = false;
			conversion.stars++;
			p++;
		} else {
			while(is_digit(*p)) {
				conversion.plain = false;
				p++;
			}
		}
		if(*p == '.') {
			conversion.plain = false;
			p++;
			if(*p == '*') {
				conversion.stars++;
				p++;
			} else {
				while(is_digit(*p)) p++;
			}
		}
		if(*p == 'l') {
			conversion.modifier = LengthLong;
			// The increment leaves p on the second 'l' or, after a single one, on the character
			// that should be the letter.
			if(*++p == 'l') {
				conversion.modifier = LengthLongLong;
				p++;
			}
		} else if(*p == 'z') {
			conversion.modifier = LengthSize;
			p++;
		}
		conversion.letter = *letter;
		// The conversion is valid only if the ordered steps ended exactly on the letter. In "%5-d"
		// the width stops at the '-', p falls short of the 'd', and the conversion is later copied
		// as text.
		conversion.valid = (p == letter);
	}

	// the conversions the library writes itself
	static bool is_own(const Conversion &conversion) {
		// The writers know no padding or precision, so any flag, width or precision rules them
		// out, even one without effect such as "%1d".
		if(!conversion.valid || !conversion.plain) return false;
		char c = conversion.letter;
		switch(conversion.modifier) {
			// strchr() would also find the terminator for a zero letter; format_append() returns
			// before a conversion without a letter gets this far.
			case LengthNone: return (strchr("csdiuxobfg%", c) != nullptr);
			case LengthLong: return (strchr("diuxobfg", c) != nullptr);
			case LengthLongLong: return (strchr("diuxob", c) != nullptr);
			case LengthSize: return (c == 'u' || c == 'x');
		}
		return false;
	}

	static uint32_t own_radix(char letter) {
		switch(letter) {
			case 'x': return 16;
			case 'o': return 8;
			case 'b': return 2;
			default: return 10;
		}
	}

	static void write_own(String &d, const Conversion &conversion, va_list *args) {
		char c = conversion.letter;
		switch(c) {
			case 'c':
				// A char arrives as an int in variable arguments. A zero character adds nothing,
				// because append(char) ignores it.
				d.append((char)va_arg(*args, int));
				return;
			case 's': {
				const char *s = va_arg(*args, const char*);
				if(s) d.append(s);
				return;
			}
			case '%':
				d.append('%');
				return;
			case 'f':
			case 'g': {
				// A float argument has been promoted to double by the call, so one type serves
				// both.
				double value = va_arg(*args, double);
				// "%lf" therefore shows 12 fraction digits where "%f" shows 6.
				uint32_t digits = (conversion.modifier == LengthLong) ? 12 : 6;
				// For 'g' both the compact and the exponent form are on, and the result differs
				// from the C library: 1234567.0 is written as "1.234567e6", without a plus sign or
				// a padded exponent.
				String::fromf64(d, value, digits, (c == 'g'), (c == 'g'));
				return;
			}
			case 'd':
			case 'i':
				switch(conversion.modifier) {
					case LengthNone: String::fromi32(d, va_arg(*args, int), 10); return;
					case LengthLong: String::fromi64(d, va_arg(*args, long), 10); return;
					default: String::fromi64(d, va_arg(*args, long long), 10); return;
				}
			default: {
				uint32_t radix = own_radix(c);
				switch(conversion.modifier) {
					case LengthNone: String::fromu32(d, va_arg(*args, unsigned int), radix); return;
					case LengthLong: String::fromu64(d, va_arg(*args, unsigned long), radix); return;
					case LengthLongLong: String::fromu64(d, va_arg(*args, unsigned long long), radix); return;
					case LengthSize: String::fromu64(d, va_arg(*args, size_t), radix); return;
				}
			}
		}
	}

	// The stars go first, width before precision, as printf expects them ahead of the value.
	// format has to be the terminated copy of a single conversion whose letter fits Type.
	template <class Type> static int c_format(char *buffer, const char *format, uint32_t stars, const int *star, Type value) {
		switch(stars) {
			case 0: return snprintf(buffer, CBufferSize, format, value);
			case 1: return snprintf(buffer, CBufferSize, format, star[0], value);
			default: return snprintf(buffer, CBufferSize, format, star[0], star[1], value);
		}
	}

	// a conversion with flags, width or precision, or one the library does not write
	static void write_c_library(String &d, const Conversion &conversion, va_list *args) {
		char c = conversion.letter;
		LengthModifier modifier = conversion.modifier;
		bool is_signed = (c == 'd' || c == 'i');
		// 'X' and 'B' are found here but not in is_own(), so they come this way even without
		// flags.
		bool is_unsigned = (strchr("uxXobB", c) != nullptr);
		bool is_float = (strchr("fFeEgGaA", c) != nullptr);
		bool is_text = (c == 'c' || c == 's');
		bool known = (is_signed || is_unsigned || is_float || is_text || c == 'p' || c == 'n' || c == '%');
		// length modifiers the C library accepts with the letter
		if(is_float || is_text) known = known && (modifier == LengthNone || modifier == LengthLong);
		if(c == 'p' || c == 'n' || c == '%') known = known && (modifier == LengthNone);
		char format[64];
		// The size limit leaves one byte of format for the terminator added below. This test also
		// has to come before any va_arg, since a conversion copied as text must leave the
		// arguments in place.
		if(!conversion.valid || !known || conversion.size >= sizeof(format)) {
			// no C conversion to hand over: the text stands for itself and takes no argument
			d.append(conversion.begin, conversion.size);
			return;
		}
		if(c == '%') {
			d.append('%');
			return;
		}

		int star[2] = { 0, 0 };
		// Widths and precisions precede the value in the argument list, so they are read first.
		// parse_conversion() counts at most one star for each, which keeps the index within the
		// two entries.
		for(uint32_t i = 0; i < conversion.stars; i++) star[i] = va_arg(*args, int);
		if(c == 'n') {
			// writing through an argument pointer is refused; the pointer is still taken
			(void)va_arg(*args, void*);
			return;
		}

		memcpy(format, conversion.begin, conversion.size);
		format[conversion.size] = 0;
		char buffer[CBufferSize];
		int size = -1;
		uint32_t stars = conversion.stars;
		if(is_signed) {
			switch(modifier) {
				// The value is read with the exact type the letter and modifier name, because the
				// same modifier is still in the format text that snprintf sees.
				case LengthNone: size = c_format(buffer, format, stars, star, va_arg(*args, int)); break;
				case LengthLong: size = c_format(buffer, format, stars, star, va_arg(*args, long)); break;
				case LengthLongLong: size = c_format(buffer, format, stars, star, va_arg(*args, long long)); break;
				case LengthSize: size = c_format(buffer, format, stars, star, va_arg(*args, ssize_t)); break;
			}
		} else if(is_unsigned) {
			switch(modifier) {
				case LengthNone: size = c_format(buffer, format, stars, star, va_arg(*args, unsigned int)); break;
				case LengthLong: size = c_format(buffer, format, stars, star, va_arg(*args, unsigned long)); break;
				case LengthLongLong: size = c_format(buffer, format, stars, star, va_arg(*args, unsigned long long)); break;
				case LengthSize: size = c_format(buffer, format, stars, star, va_arg(*args, size_t)); break;
			}
		} else if(is_float) {
			size = c_format(buffer, format, stars, star, va_arg(*args, double));
		} else if(c == 'c') {
			size = c_format(buffer, format, stars, star, va_arg(*args, int));
		} else {
			size = c_format(buffer, format, stars, star, va_arg(*args, void*));
		}
		// A negative size is a failed conversion and zero an empty one; neither adds text.
		if(size <= 0) return;
		// snprintf returns the length it wanted, not the length it stored. For "%2000d" it reports
		// 2000 while the buffer holds 1023 characters, and only those are appended.
		if((size_t)size >= CBufferSize) size = (int)CBufferSize - 1;
		d.append(buffer, (uint32_t)size);
	}

	// appends the formatted text to d
	static void format_append(String &d, const char *format, va_list *args) {
		// The arguments come by pointer so that each va_arg in the helpers advances the one shared
		// position; a va_list passed by value would be indeterminate here after the helper
		// returned.
		if(format == nullptr) return;
		const char *f = format;
		while(*f) {
			if(*f != '%') {
				const char *s = f;
				while(*f && *f != '%') f++;
				d.append(s, (uint32_t)(f - s));
				continue;
			}
			// the plain conversions straight away
			switch(f[1]) {
				// These letters give the same output as write_own() but skip collecting and
				// checking a Conversion. Anything longer, such as "%5d" or "%ld", falls to the
				// default.
				case 'd':
				case 'i':
					String::fromi32(d, va_arg(*args, int), 10);
					f += 2;
					continue;
				case 'u':
					String::fromu32(d, va_arg(*args, unsigned int), 10);
					f += 2;
					continue;
				case 'x':
					String::fromu32(d, va_arg(*args, unsigned int), 16);
					f += 2;
					continue;
				case 's': {
					const char *s = va_arg(*args, const char*);
					if(s) d.append(s);
					f += 2;
					continue;
				}
				default:
					break;
			}
			Conversion conversion;
			// The begin pointer stays on the '%' while f moves on, so an unknown conversion can be
			// copied whole.
			conversion.begin = f++;
			while(is_modifier(*f)) f++;
			// a conversion cut short by the end of the format is dropped
			if(*f == 0) return;
			f++;
			conversion.size = (uint32_t)(f - conversion.begin);
			parse_conversion(conversion);
			if(is_own(conversion)) write_own(d, conversion, args);
			else write_c_library(d, conversion, args);
		}
	}

	String &String::vprintf(const char *format, va_list args) {
		// formatted aside first: the format and its arguments may be this very text
		StringStack<256> temp;
		// A va_list parameter may have decayed from an array to a pointer, so its address need not
		// be a va_list pointer. The local copy has a usable address and also leaves the caller's
		// list where it was.
		va_list copy_args;
		va_copy(copy_args, args);
		format_append(temp, format, &copy_args);
		va_end(copy_args);
		// Up to 255 characters are still inline in temp and get copied; a longer text has its own
		// heap buffer, which this string can take over.
		return move(std::move(temp));
	}

	String &String::printf(const char *format, ...) {
		va_list args;
		va_start(args, format);
		vprintf(format, args);
		va_end(args);
		return *this;
	}

	String String::vformat(const char *format, va_list args) {
		StringStack<64> ret;
		va_list copy_args;
		va_copy(copy_args, args);
		format_append(ret, format, &copy_args);
		va_end(copy_args);
		return ret;
	}

	String String::format(const char *format, ...) {
		va_list args;
		va_start(args, format);
		String ret = vformat(format, args);
		va_end(args);
		return ret;
	}

	/*****************************************************************************\
	 *
	 * Parsing
	 *
	\*****************************************************************************/

	static const char *skip_space(const char *s) {
		while(*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r') s++;
		return s;
	}

	static uint32_t digit_value(char c) {
		if(c >= '0' && c <= '9') return (uint32_t)(c - '0');
		if(c >= 'a' && c <= 'f') return (uint32_t)(c - 'a' + 10);
		if(c >= 'A' && c <= 'F') return (uint32_t)(c - 'A' + 10);
		// One more than the largest digit, so the test against any radix up to 16 fails. The
		// terminator ends up here too, which stops parse_digits() at the end of the text.
		return 16;
	}

	// Called only inside PELK_ASSERT, so the attribute avoids an unused-function warning in a
	// build where that macro drops its argument.
	[[maybe_unused]] static bool is_known_radix(uint32_t radix) {
		return (radix == 2 || radix == 8 || radix == 10 || radix == 16);
	}

	// "0x" selects hexadecimal and "0b" binary (radix 16 skips any "?x")
	static const char *skip_prefix(const char *s, uint32_t &radix) {
		// Without this check an empty text would have its second character read past the
		// terminator.
		if(s[0] == 0) return s;
		if(radix == 16) {
			if(s[1] == 'x' || s[1] == 'X') s += 2;
		} else if(s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
			// The prefix overrides the radix asked for, through the reference: tou32("0x1F", 10)
			// gives 31.
			radix = 16;
			s += 2;
		} else if(s[0] == '0' && (s[1] == 'b' || s[1] == 'B')) {
			radix = 2;
			s += 2;
		}
		return s;
	}

	// digits of radix from s, saturating at limit; all of them are consumed
	static uint64_t parse_digits(const char *&s, uint32_t radix, uint64_t limit) {
		uint64_t value = 0;
		uint32_t digit;
		while((digit = digit_value(*s)) < radix) {
			// The test is rearranged so that it cannot overflow itself. With limit 2147483647 and
			// value 214748364, a digit 7 still fits (the bound is 214748364), while an 8 lowers
			// the bound to 214748363 and saturates. Further digits keep the value at the limit.
			if(value > (limit - digit) / radix) value = limit;
			else value = value * radix + digit;
			s++;
		}
		return value;
	}

	static void set_size(uint32_t *size, const char *begin, const char *end) {
		// The count runs from the start of the caller's text, so it includes leading whitespace, a
		// sign and a prefix. A size above 0 therefore does not prove that a digit was read.
		if(size) *size = (uint32_t)(end - begin);
	}

	// whitespace, prefix and digits; the caller checks the radix
	static uint64_t parse_unsigned(const char *s, uint32_t &radix, uint64_t limit, const char *&end) {
		const char *p = skip_space(s);
		p = skip_prefix(p, radix);
		uint64_t value = parse_digits(p, radix, limit);
		end = p;
		return value;
	}

	uint32_t String::tou32(const char *s, uint32_t radix, uint32_t *size) {
		if(s == nullptr) s = "";
		const char *end = s;
		uint64_t value = parse_unsigned(s, radix, 0xffffffffu, end);
		// Checked after parsing because a prefix may have replaced the radix by then.
		PELK_ASSERT(is_known_radix(radix), "String::tou32(): unknown radix");
		set_size(size, s, end);
		return (uint32_t)value;
	}

	uint64_t String::tou64(const char *s, uint32_t radix, uint32_t *size) {
		if(s == nullptr) s = "";
		const char *end = s;
		uint64_t value = parse_unsigned(s, radix, ~(uint64_t)0, end);
		PELK_ASSERT(is_known_radix(radix), "String::tou64(): unknown radix");
		set_size(size, s, end);
		return value;
	}

	int32_t String::toi32(const char *s, uint32_t radix, uint32_t *size) {
		if(s == nullptr) s = "";
		const char *p = skip_space(s);
		bool negative = (*p == '-');
		if(*p == '-' || *p == '+') p++;
		const char *end = p;
		// The negative side reaches one further, so "-2147483648" is read exactly and anything
		// lower stops there. parse_unsigned() skips whitespace again, so blanks between the sign
		// and the digits are accepted.
		uint64_t value = parse_unsigned(p, radix, (negative) ? 0x80000000u : 0x7fffffffu, end);
		PELK_ASSERT(is_known_radix(radix), "String::tou32(): unknown radix");
		set_size(size, s, end);
		// Subtracting as unsigned turns the magnitude 0x80000000 into the bits of the smallest int
		// without a signed overflow.
		return (negative) ? (int32_t)(0u - (uint32_t)value) : (int32_t)value;
	}

	int64_t String::toi64(const char *s, uint32_t radix, uint32_t *size) {
		if(s == nullptr) s = "";
		const char *p = skip_space(s);
		bool negative = (*p == '-');
		if(*p == '-' || *p == '+') p++;
		const char *end = p;
		// 2^63 for negative values and 2^63 - 1 for the others, the two ends of int64_t.
		uint64_t limit = (negative) ? (uint64_t)1 << 63 : ((uint64_t)1 << 63) - 1;
		uint64_t value = parse_unsigned(p, radix, limit, end);
		PELK_ASSERT(is_known_radix(radix), "String::tou64(): unknown radix");
		set_size(size, s, end);
		return (negative) ? (int64_t)(0u - value) : (int64_t)value;
	}

	// value * 10^p
	static double multiply_pow10(double value, int32_t p) {
		if(p >= 0) {
			if(p <= 22) return value * pow10_f64[p];
			// 10^p alone would be infinite above 308 even when a small value keeps the product
			// finite or the value is moderate, so the power is applied in two steps.
			if(p > 300) return (value * 1e300) * pow(10.0, p - 300);
			return value * pow(10.0, p);
		}
		// Dividing by an exact power rounds once, whereas a negative power of ten has no exact
		// double: "0.3" is read as 3 / 10.
		if(p >= -22) return value / pow10_f64[-p];
		// Two steps again: a mantissa of many digits can still give a tiny nonzero result where
		// 10^-p on its own is already infinite.
		if(p < -300) return (value / 1e300) / pow(10.0, -p - 300);
		return value / pow(10.0, -p);
	}

	// "inf" reads as the largest finite value of the caller's type
	static double parse_float(const char *s, uint32_t *size, double largest) {
		if(s == nullptr) s = "";
		const char *p = skip_space(s);
		bool negative = (*p == '-');
		if(*p == '-' || *p == '+') p++;
		// Any other word starting with 'i' gives 0, with a size covering only the whitespace and
		// sign before it.
		if(*p == 'i') {
			if(p[1] == 'n' && p[2] == 'f') {
				set_size(size, s, p + 3);
				return (negative) ? -largest : largest;
			}
			set_size(size, s, p);
			return 0.0;
		}

		// value = mantissa * 10^scale with up to 19 significant digits, which
		// is integer + fraction / 10^(fraction digits) held exactly
		uint64_t mantissa = 0;
		int64_t scale = 0;
		uint32_t significant = 0;
		while(is_digit(*p)) {
			// Nineteen digits stay below 10^19 and so fit 64 bits. Leading zeros do not count
			// because the mantissa is still 0. Each integer digit dropped after that raises the
			// scale by one to keep the magnitude.
			if(significant < 19) {
				mantissa = mantissa * 10 + (uint64_t)(*p - '0');
				if(mantissa) significant++;
			} else {
				scale++;
			}
			p++;
		}
		if(*p == '.') {
			p++;
			while(is_digit(*p)) {
				// digits past the 19th significant one are below a double's precision
				if(significant < 19) {
					mantissa = mantissa * 10 + (uint64_t)(*p - '0');
					if(mantissa) significant++;
					// Zeros after the point lower the scale too, even while the mantissa is 0:
					// "0.0025" ends with mantissa 25 and scale -4.
					scale--;
				}
				p++;
			}
		}
		if(*p == 'e' || *p == 'E') {
			p++;
			bool negative_exponent = (*p == '-');
			if(*p == '-' || *p == '+') p++;
			int64_t exponent = 0;
			while(is_digit(*p)) {
				// Stops the exponent from growing before it could overflow; the remaining digits
				// are still consumed so that the size covers the whole number.
				if(exponent < 100000) exponent = exponent * 10 + (*p - '0');
				p++;
			}
			scale += (negative_exponent) ? -exponent : exponent;
		}
		// Keeps the cast to int32_t below in range.
		if(scale > 100000) scale = 100000;
		if(scale < -100000) scale = -100000;
		// A zero mantissa skips the scaling, since 0 times an infinite power would give a NaN for
		// a text such as "0e999".
		double value = (mantissa) ? multiply_pow10((double)mantissa, (int32_t)scale) : 0.0;

		set_size(size, s, p);
		return (negative) ? -value : value;
	}

	float String::tof32(const char *s, uint32_t *size) {
		double value = parse_float(s, size, FLT_MAX);
		// Converting a double beyond the float range is undefined, so these tests come before the
		// cast. The word "inf" arrives as FLT_MAX itself, passes them and stays finite, while
		// "1e50" becomes an infinity.
		if(value > FLT_MAX) return HUGE_VALF;
		if(value < -FLT_MAX) return -HUGE_VALF;
		return (float)value;
	}

	double String::tof64(const char *s, uint32_t *size) {
		return parse_float(s, size, DBL_MAX);
	}

	// The seven-bit details aside, pos may equal the length: the parser then sees the terminator
	// and returns 0 with size 0. The size counts from pos, not from the start of the string.
	int32_t String::toi32(uint32_t radix, uint32_t pos, uint32_t *size) const {
		PELK_ASSERT(pos <= length, "String::toi32(): invalid position");
		return toi32(data + pos, radix, size);
	}

	int64_t String::toi64(uint32_t radix, uint32_t pos, uint32_t *size) const {
		PELK_ASSERT(pos <= length, "String::toi64(): invalid position");
		return toi64(data + pos, radix, size);
	}

	uint32_t String::tou32(uint32_t radix, uint32_t pos, uint32_t *size) const {
		PELK_ASSERT(pos <= length, "String::tou32(): invalid position");
		return tou32(data + pos, radix, size);
	}

	uint64_t String::tou64(uint32_t radix, uint32_t pos, uint32_t *size) const {
		PELK_ASSERT(pos <= length, "String::tou64(): invalid position");
		return tou64(data + pos, radix, size);
	}

	float String::tof32(uint32_t pos, uint32_t *size) const {
		PELK_ASSERT(pos <= length, "String::tof32(): invalid position");
		return tof32(data + pos, size);
	}

	double String::tof64(uint32_t pos, uint32_t *size) const {
		PELK_ASSERT(pos <= length, "String::tof64(): invalid position");
		return tof64(data + pos, size);
	}

	/*****************************************************************************\
	 *
	 * Scanning
	 *
	\*****************************************************************************/

	uint32_t String::vscanf(const char *format, va_list args) const {
		if(format == nullptr) return 0;
		va_list copy_args;
		va_copy(copy_args, args);
		const char *f = format;
		uint32_t pos = 0;
		uint32_t ret = 0;
		// A zero byte ends the text even before length, as it does for the parsers that read the
		// tokens.
		auto at_end = [&]() { return (pos >= length || data[pos] == 0); };
		while(true) {
			while(*f == ' ' || *f == '\t') f++;
			while(!at_end() && (data[pos] == ' ' || data[pos] == '\t')) pos++;
			if(*f == 0 || at_end()) break;

			if(*f != '%') {
				// A literal character that does not match ends the scan; the values stored so far
				// stay and are counted.
				if(*f != data[pos]) break;
				f++;
				pos++;
				continue;
			}

			// '%', width digits, '.', 'l', then the letter
			const char *begin = ++f;
			while(*f == '.' || is_digit(*f) || *f == 'l') f++;
			if(*f == 0) break;
			char letter = *f++;
			// Example: in "%d,%d" the first stop is the comma, so "12,34" splits into "12" and
			// "34". After the last conversion it is the terminator, and the token runs to the next
			// blank or the end.
			char stop = *f;

			// the token runs to a space, a tab, the end or the next format character
			uint32_t end = pos;
			while(end < length && data[end] != 0 && data[end] != ' ' && data[end] != '\t' && data[end] != stop) end++;

			const char *p = begin;
			uint32_t width = 0;
			while(is_digit(*p)) {
				// The bound keeps the next step within 32 bits, as 0x0fffffff * 10 + 9 still fits.
				if(width < 0x10000000u) width = width * 10 + (uint32_t)(*p - '0');
				p++;
			}
			uint32_t longs = 0;
			while(*p == 'l') {
				longs++;
				p++;
			}
			bool valid = (p == f - 1 && longs <= 2);

			// a width reads at most that many characters and leaves the rest
			uint32_t token = end - pos;
			// With "%2d%d" the token of "1234" is cut to "12", and the next conversion starts at
			// "34".
			if(width && token > width) {
				token = width;
				end = pos + width;
			}

			uint32_t consumed = 0;
			// The parsers read up to a terminator, so the token needs its own terminated copy; on
			// the text itself they could run past the width or the stop character.
			StringStack<64> text(data + pos, token);
			if(valid && letter == 's' && longs == 0) {
				// The caller's buffer needs room for the token and a terminator; a width in the
				// format bounds that to width + 1 bytes.
				char *dest = va_arg(copy_args, char*);
				memcpy(dest, text.get(), token);
				dest[token] = 0;
				consumed = token;
			} else if(valid && letter == 'd') {
				// One or two 'l' both store 64 bits, so the argument must point to an int64_t. A
				// token without a number still stores 0 but is not counted, so the result does not
				// tell which conversion failed.
				if(longs == 0) *va_arg(copy_args, int32_t*) = toi32(text.get(), 10, &consumed);
				else *va_arg(copy_args, int64_t*) = toi64(text.get(), 10, &consumed);
			} else if(valid && strchr("uxob", letter) != nullptr) {
				uint32_t radix = own_radix(letter);
				if(longs == 0) *va_arg(copy_args, uint32_t*) = tou32(text.get(), radix, &consumed);
				else *va_arg(copy_args, uint64_t*) = tou64(text.get(), radix, &consumed);
			} else if(valid && (letter == 'f' || letter == 'g') && longs <= 1) {
				if(longs == 0) *va_arg(copy_args, float*) = tof32(text.get(), &consumed);
				else *va_arg(copy_args, double*) = tof64(text.get(), &consumed);
			}
			// any other conversion stores nothing and takes no argument
			if(consumed) ret++;
			// The whole token is passed over, even if the parser used only part of it: "%d" on
			// "12abc" stores 12 and goes on after the 'c'.
			pos = end;
		}
		va_end(copy_args);
		return ret;
	}

	uint32_t String::scanf(const char *format, ...) const {
		va_list args;
		va_start(args, format);
		uint32_t ret = vscanf(format, args);
		va_end(args);
		return ret;
	}

} // namespace Pelk
