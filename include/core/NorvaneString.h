// Byte string of the public interface.
//
// A value type, not a handle: the object carries its own storage, in which
// texts of up to 30 characters live without a heap block. A string handed
// out by a library accessor may instead refer to a string held by a library
// object; it then shows that string's later changes and must not outlive
// the object. Every change first copies the referred text into the own
// storage (copy on write), so the library's string is never changed through
// a public one. Copying a string always gives an independent string.
//
// Text is bytes, UTF-8 by convention; lengths, positions and counts are
// 32-bit byte counts, a length of Maxu32 means "up to the terminator" and a
// search that finds nothing returns Maxu32.
#pragma once

#include <cstdarg>

#include "NorvaneArray.h"
#include "NorvaneBase.h"

namespace Norvane {

	struct StringImpl;

	class NORVANE_API String {
	public:
		String();
		String(uint32_t size, char c);
		String(const char *s, uint32_t len = Maxu32);
		String(const wchar_t *s, uint32_t len = Maxu32);
		String(const uint32_t *s, uint32_t len = Maxu32);
		/// Copies the text s uses.
		String(const String &s);
		/// Keeps what s referred to; s is left empty on its own storage.
		String(String &&s);
		~String();

		String &operator=(const char *s);
		String &operator=(const String &s);
		String &operator=(String &&s);

		String &copy(const char *s, uint32_t len = Maxu32);
		String &copy(const wchar_t *s, uint32_t len = Maxu32);
		String &copy(const uint32_t *s, uint32_t len = Maxu32);
		String &copy(const String &s, uint32_t len = Maxu32);

		// editing: each change makes the string own its text first

		void reserve(uint32_t size, bool discard = false);
		void resize(uint32_t size, char c = 0, bool reserve = false);
		void release();
		void clear();

		/// Appending or inserting nothing leaves a referring string referring.
		String &append(char c);
		String &append(const char *s, uint32_t len = Maxu32);
		String &append(const String &s, uint32_t len = Maxu32);
		String &operator+=(char c);
		String &operator+=(const char *s);
		String &operator+=(const String &s);
		String &insert(uint32_t pos, const char *s, uint32_t len = Maxu32);
		String &insert(uint32_t pos, const String &s, uint32_t len = Maxu32);
		String &removeBack(uint32_t len = 1);
		String &remove(uint32_t pos = 0, uint32_t len = Maxu32);
		String &reverse(uint32_t pos = 0, uint32_t len = Maxu32);

		/// Clears the string and writes the formatted text.
		String &vprintf(const char *format, va_list args);
		String &printf(const char *format, ...);

		// access

		uint32_t size() const;
		bool empty() const;
		explicit operator bool() const;

		const char *get() const;
		char get(uint32_t index) const;
		char operator[](uint32_t index) const;
		char front(uint32_t index = 0) const;
		/// Counted from the back: 0 is the last character.
		char back(uint32_t index = 0) const;
		const char *begin() const;
		const char *end() const;

		/// Writable characters: the string owns its text first.
		char *get();
		char &get(uint32_t index);
		char &operator[](uint32_t index);
		char &front(uint32_t index = 0);
		char &back(uint32_t index = 0);

		// searching and comparing

		uint32_t find(char c, uint32_t pos = 0) const;
		uint32_t find(const char *s, uint32_t pos = 0) const;
		/// Searches backwards from the last character over at most pos positions.
		uint32_t rfind(char c, uint32_t pos = Maxu32) const;
		uint32_t rfind(const char *s, uint32_t pos = Maxu32) const;
		uint32_t count(char c, uint32_t pos = 0) const;
		uint32_t count(const char *s, uint32_t pos = 0) const;
		bool begins(const char *s, uint32_t len = Maxu32, uint32_t pos = 0) const;
		bool contains(const char *s, uint32_t len = Maxu32, uint32_t pos = 0) const;
		/// Difference of the first differing unsigned bytes, 0 when equal.
		int32_t compare(const char *s, uint32_t pos = 0) const;
		/// Wildcard match of the text from pos: '?' one character, '*' a run,
		/// '|' between alternatives; len is ignored.
		bool match(const char *pattern, uint32_t len = Maxu32, uint32_t pos = 0) const;
		/// Edit distance of the text from pos to s; with scan, the smallest
		/// distance to the suffixes of the longer of the two.
		uint32_t distance(const char *s, bool scan = false, uint32_t pos = 0) const;

		/// Writes the characters below 0x10000 and a zero unit into at most len
		/// units of d; returns the units written with the zero.
		uint32_t toUtf16(wchar_t *d, uint32_t len) const;
		uint32_t toUtf32(uint32_t *d, uint32_t len) const;

		uint32_t toHashu32(uint32_t pos = 0) const;
		uint64_t toHashu64(uint32_t pos = 0) const;
		/// "#RGB", "#RRGGBB" or "#RRGGBBAA" at pos as red in the low byte; 0xff00ffff otherwise.
		uint32_t toRGBAu8(uint32_t pos = 0) const;

		// new strings

		String substring(uint32_t pos, uint32_t len = Maxu32) const;
		/// A zero after deletes every before.
		String replace(char before, char after, uint32_t pos = 0) const;
		String replace(const char *before, const char *after, uint32_t pos = 0) const;
		String replace(const String &before, const String &after, uint32_t pos = 0) const;

		/// The text after the last '.' of the last path component, else empty.
		String extension() const;
		/// The text with its extension replaced by ext; a null ext removes it.
		String extension(const char *ext) const;
		/// The path with "./", "dir/../" and runs of '/' folded.
		String pathname() const;
		/// The text after the last '/' (else the last '\\').
		String basename() const;
		/// The text up to and including the last '/' (else the last '\\').
		String dirname() const;
		/// str relative to the directory path.
		static String relname(const char *path, const char *str);
		static String relname(const String &path, const String &str);

		/// ASCII case; UTF-8 sequences stay unchanged.
		String capitalize(const char *delimiters, const char *spaces = nullptr) const;
		String lower() const;
		String upper() const;

		static String fromUtf16(const wchar_t *s, uint32_t len = Maxu32);
		static String fromUtf32(const uint32_t *s, uint32_t len = Maxu32);
		/// Decodes the "%XY" escapes of at most len characters of s.
		static String fromUrl(const char *s, uint32_t len = Maxu32);
		static String fromUrl(const String &s, uint32_t len = Maxu32);

		/// The first len characters split at any delimiter, without empty
		/// pieces; every piece is a string of its own.
		const Array<String> split(const char *delimiters, uint32_t len = Maxu32) const;
		const Array<String> split(const String &delimiters, uint32_t len = Maxu32) const;

		// readable units

		static String fromTime(uint64_t usec, uint32_t digits = 2);
		static String fromBytes(uint64_t bytes, uint32_t digits = 2);
		static String fromNumber(uint64_t value, uint32_t digits = 2);
		static String fromFrequency(uint64_t hz, uint32_t digits = 2);
		static String fromLength(double meters, uint32_t digits = 2);
		static String fromAngle(double degrees, uint32_t digits = 2);

		/// Number and unit; an unknown unit gives 0 with size 0.
		static uint64_t toBytes(const char *s, uint32_t *size = nullptr);
		static uint64_t toNumber(const char *s, uint32_t *size = nullptr);
		static uint64_t toFrequency(const char *s, uint32_t *size = nullptr);
		/// Metres.
		static double toLength(const char *s, uint32_t *size = nullptr);
		uint64_t toBytes(uint32_t pos = 0, uint32_t *size = nullptr) const;
		uint64_t toNumber(uint32_t pos = 0, uint32_t *size = nullptr) const;
		uint64_t toFrequency(uint32_t pos = 0, uint32_t *size = nullptr) const;
		double toLength(uint32_t pos = 0, uint32_t *size = nullptr) const;

		// formatting

		static String vformat(const char *format, va_list args);
		static String format(const char *format, ...);

		static String fromi32(int32_t value, uint32_t radix = 10);
		static String fromi64(int64_t value, uint32_t radix = 10);
		static String fromu32(uint32_t value, uint32_t radix = 10);
		static String fromu64(uint64_t value, uint32_t radix = 10);
		static String fromf32(float value, uint32_t digits = 6, bool compact = false, bool exponent = false);
		static String fromf64(double value, uint32_t digits = 6, bool compact = false, bool exponent = false);

		/// Append to d, which owns its text first.
		static uint32_t fromUtf32(String &d, uint32_t code);
		static String &fromi32(String &d, int32_t value, uint32_t radix = 10);
		static String &fromi64(String &d, int64_t value, uint32_t radix = 10);
		static String &fromu32(String &d, uint32_t value, uint32_t radix = 10);
		static String &fromu64(String &d, uint64_t value, uint32_t radix = 10);
		static String &fromf32(String &d, float value, uint32_t digits = 6, bool compact = false, bool exponent = false);
		static String &fromf64(String &d, double value, uint32_t digits = 6, bool compact = false, bool exponent = false);

		// parsing

		/// Decodes one character; returns the bytes used (1 to 6), 0 on a sequence cut by the terminator.
		static uint32_t toUtf32(const char *str, uint32_t &code);
		/// size receives the characters consumed.
		static int32_t toi32(const char *s, uint32_t radix, uint32_t *size = nullptr);
		static int64_t toi64(const char *s, uint32_t radix, uint32_t *size = nullptr);
		static uint32_t tou32(const char *s, uint32_t radix, uint32_t *size = nullptr);
		static uint64_t tou64(const char *s, uint32_t radix, uint32_t *size = nullptr);
		static int32_t toi32(const char *s, uint32_t *size = nullptr);
		static int64_t toi64(const char *s, uint32_t *size = nullptr);
		static uint32_t tou32(const char *s, uint32_t *size = nullptr);
		static uint64_t tou64(const char *s, uint32_t *size = nullptr);
		static float tof32(const char *s, uint32_t *size = nullptr);
		static double tof64(const char *s, uint32_t *size = nullptr);

		/// The number at pos of the text.
		int32_t toi32(uint32_t radix = 10, uint32_t pos = 0) const;
		int64_t toi64(uint32_t radix = 10, uint32_t pos = 0) const;
		uint32_t tou32(uint32_t radix = 10, uint32_t pos = 0) const;
		uint64_t tou64(uint32_t radix = 10, uint32_t pos = 0) const;
		float tof32(uint32_t pos = 0) const;
		double tof64(uint32_t pos = 0) const;

		/// Reads values from the text; returns the conversions that consumed text.
		uint32_t vscanf(const char *format, va_list args) const;
		uint32_t scanf(const char *format, ...) const;

		/// Constant empty string.
		static const String null;

	protected:
		struct StringImpl;

	private:
		friend struct Norvane::StringImpl;

		// own storage and the pointer to the string in use (source/core/NorvaneStringPelk.h)
		alignas(void*) unsigned char reserved[7 * sizeof(void*)];
	};

	static_assert(sizeof(String) == 7 * sizeof(void*) && alignof(String) == alignof(void*), "String: seven words");

	NORVANE_API String operator+(const String &s0, const char *s1);
	NORVANE_API String operator+(const char *s0, const String &s1);
	NORVANE_API String operator+(const String &s0, const String &s1);

	// texts up to the terminator as unsigned bytes; a null C string is ""
	NORVANE_API bool operator==(const String &s0, const String &s1);
	NORVANE_API bool operator==(const String &s0, const char *s1);
	NORVANE_API bool operator==(const char *s0, const String &s1);
	NORVANE_API bool operator!=(const String &s0, const String &s1);
	NORVANE_API bool operator!=(const String &s0, const char *s1);
	NORVANE_API bool operator!=(const char *s0, const String &s1);
	NORVANE_API bool operator<(const String &s0, const String &s1);
	NORVANE_API bool operator<(const String &s0, const char *s1);
	NORVANE_API bool operator<(const char *s0, const String &s1);
	NORVANE_API bool operator>(const String &s0, const String &s1);
	NORVANE_API bool operator>(const String &s0, const char *s1);
	NORVANE_API bool operator>(const char *s0, const String &s1);

} // namespace Norvane
