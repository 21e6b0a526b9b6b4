// Byte string of the implementation layer.
//
// A string is a length, a capacity and a pointer to a zero-terminated buffer
// that is never null. The buffer is one of:
//   - null_data, the shared empty buffer (capacity 0, never written);
//   - an owned heap buffer of capacity + 1 bytes from new[] (AllocatorBit set);
//   - a buffer the string does not own: a StringStack inline array, an
//     external buffer given to init(), or another string's text.
// Growing past the capacity always moves the text to a new owned heap buffer.
// Text is bytes, UTF-8 by convention; lengths, positions and counts are
// 32-bit byte counts, a length of Maxu32 means "up to the terminator" and a
// search that finds nothing returns Maxu32.
#pragma once

#include <cstdarg>
#include <cstring>
#include <utility>

#include "PelkBase.h"

namespace Pelk {

	template <uint32_t Capacity> class StringStack;
	class StringArray;

	/// Shared empty buffer: two zero bytes that no string ever writes.
	extern char null_data[2];

	class String {
	public:
		enum : uint32_t {
			AllocatorBit = 0x80000000u,
			CapacityMask = 0x7fffffffu,
			MaxCapacity = 0x7ffffffeu,
			MinCapacity = 64,
		};

		/// Constant empty string, usable from any static initialiser.
		static const String null;

		// construction and storage

		constexpr String() : capacity(0), length(0), data(null_data) {}
		String(uint32_t size, char c);
		String(const char *s, uint32_t len = Maxu32);
		String(const wchar_t *s, uint32_t len = Maxu32);
		String(const uint32_t *s, uint32_t len = Maxu32);
		String(const String &s);
		String(String &&s);
		template <uint32_t Capacity> String(StringStack<Capacity> &&s);
		~String();

		String &operator=(const char *s);
		String &operator=(const String &s);
		String &operator=(String &&s);

		String &copy(const char *s, uint32_t len = Maxu32);
		String &copy(const wchar_t *s, uint32_t len = Maxu32);
		String &copy(const uint32_t *s, uint32_t len = Maxu32);
		String &copy(const String &s, uint32_t len = Maxu32);

		/// Takes an owned buffer of s (leaving s empty), else copies its text.
		String &move(String &&s);
		template <uint32_t Capacity> String &move(StringStack<Capacity> &&s);

		/// Stands on the external buffer d of size bytes holding len characters.
		void init(char *d, size_t size, uint32_t len);
		/// Stands on the text of s without copying it.
		void init(String &s);

		/// Makes room for size characters; with discard the old text is not kept.
		void reserve(uint32_t size, bool discard = false);
		/// Sets the length, filling new positions with c.
		void resize(uint32_t size, char c = 0, bool reserve = false, bool discard = false);
		/// Frees an owned buffer (back to null_data); empties any other.
		void release();
		/// Fits an owned buffer to the length.
		void shrink();
		void clear() {
			if(length) {
				length = 0;
				data[0] = 0;
			}
		}
		/// Exchanges the records; a StringStack inline text is copied instead.
		void swap(String &s);

		// access

		bool empty() const { return (length == 0); }
		explicit operator bool() const { return (length != 0); }
		/// The buffer is owned by this string.
		bool allocator() const { return ((capacity & AllocatorBit) != 0); }
		/// Characters the buffer holds besides the terminator.
		uint32_t memory() const { return (capacity & CapacityMask); }
		uint32_t size() const { return length; }

		const char *get() const { return data; }
		char *get() { return data; }
		const char *begin() const { return data; }
		char *begin() { return data; }
		const char *end() const { return data + length; }
		char *end() { return data + length; }

		char operator[](uint32_t index) const {
			PELK_ASSERT(index < length, "String::operator[](): invalid index");
			return data[index];
		}
		char &operator[](uint32_t index) {
			PELK_ASSERT(index < length, "String::operator[](): invalid index");
			return data[index];
		}
		char get(uint32_t index) const {
			PELK_ASSERT(index < length, "String::get(): invalid index");
			return data[index];
		}
		char &get(uint32_t index) {
			PELK_ASSERT(index < length, "String::get(): invalid index");
			return data[index];
		}
		char front(uint32_t index = 0) const {
			PELK_ASSERT(index < length, "String::front(): invalid index");
			return data[index];
		}
		char &front(uint32_t index = 0) {
			PELK_ASSERT(index < length, "String::front(): invalid index");
			return data[index];
		}
		char back(uint32_t index = 0) const {
			PELK_ASSERT(index < length, "String::back(): invalid index");
			return data[length - 1 - index];
		}
		char &back(uint32_t index = 0) {
			PELK_ASSERT(index < length, "String::back(): invalid index");
			return data[length - 1 - index];
		}

		// editing

		/// A zero character appends nothing.
		String &append(char c) {
			if(c == 0) return *this;
			if(length >= memory()) return append_grow(c);
			data[length++] = c;
			data[length] = 0;
			return *this;
		}
		/// A null s appends nothing; a range of the own text may be appended.
		String &append(const char *s, uint32_t len = Maxu32) {
			if(s == nullptr) return *this;
			if(len == Maxu32) len = (uint32_t)strlen(s);
			if(len == 0) return *this;
			// a range of the own text ends before the copy starts: no overlap
			if(len > memory() - length) return append_grow(s, len);
			memcpy(data + length, s, len);
			length += len;
			data[length] = 0;
			return *this;
		}
		String &append(const String &s, uint32_t len = Maxu32);
		String &operator+=(char c) { return append(c); }
		String &operator+=(const char *s) { return append(s); }
		String &operator+=(const String &s) { return append(s); }

		/// Grows to the exact new length (at least MinCapacity).
		String &insert(uint32_t pos, const char *s, uint32_t len = Maxu32);
		String &insert(uint32_t pos, const String &s, uint32_t len = Maxu32);

		String &removeBack(uint32_t len = 1);
		String &remove(uint32_t pos = 0, uint32_t len = Maxu32);
		String &reverse(uint32_t pos = 0, uint32_t len = Maxu32);

		// searching and comparing

		uint32_t find(char c, uint32_t pos = 0) const;
		uint32_t find(const char *s, uint32_t pos = 0) const;
		/// Searches backwards from the last character over at most pos positions.
		uint32_t rfind(char c, uint32_t pos = Maxu32) const;
		uint32_t rfind(const char *s, uint32_t pos = Maxu32) const;
		uint32_t count(char c, uint32_t pos = 0) const;
		/// Non-overlapping occurrences; 0 for an empty s.
		uint32_t count(const char *s, uint32_t pos = 0) const;
		bool begins(const char *s, uint32_t len = Maxu32, uint32_t pos = 0) const;
		bool contains(const char *s, uint32_t len = Maxu32, uint32_t pos = 0) const;
		/// Difference of the first differing unsigned bytes, 0 when equal.
		int32_t compare(const char *s, uint32_t pos = 0) const;

		// new strings

		String substring(uint32_t pos, uint32_t len = Maxu32) const;
		/// A zero after deletes every before.
		String replace(char before, char after, uint32_t pos = 0) const;
		String replace(const char *before, const char *after, uint32_t pos = 0) const;
		String replace(const String &before, const String &after, uint32_t pos = 0) const;

		// UTF-8 single characters

		/// Decodes one character; returns the bytes used (1 to 6), 0 on a sequence cut by the terminator.
		static uint32_t toUtf32(const char *str, uint32_t &code);
		/// Appends the encoding of code; returns its byte count (1 to 6, 1 for code 0, which appends nothing).
		static uint32_t fromUtf32(String &d, uint32_t code);

		// formatting (PelkStringFormat.cpp)

		/// Clears the string and writes the formatted text.
		String &vprintf(const char *format, va_list args);
		String &printf(const char *format, ...);
		static String vformat(const char *format, va_list args);
		static String format(const char *format, ...);

		/// Appends value in radix 1 to 16 to d.
		static String &fromi32(String &d, int32_t value, uint32_t radix = 10);
		static String &fromi64(String &d, int64_t value, uint32_t radix = 10);
		static String &fromu32(String &d, uint32_t value, uint32_t radix = 10);
		static String &fromu64(String &d, uint64_t value, uint32_t radix = 10);
		/// Appends value with digits fraction digits; compact drops trailing zeros.
		static String &fromf32(String &d, float value, uint32_t digits = 6, bool compact = false, bool exponent = false);
		static String &fromf64(String &d, double value, uint32_t digits = 6, bool compact = false, bool exponent = false);

		static String fromi32(int32_t value, uint32_t radix = 10);
		static String fromi64(int64_t value, uint32_t radix = 10);
		static String fromu32(uint32_t value, uint32_t radix = 10);
		static String fromu64(uint64_t value, uint32_t radix = 10);
		static String fromf32(float value, uint32_t digits = 6, bool compact = false, bool exponent = false);
		static String fromf64(double value, uint32_t digits = 6, bool compact = false, bool exponent = false);

		// parsing: size receives the characters consumed

		static int32_t toi32(const char *s, uint32_t radix, uint32_t *size = nullptr);
		static int64_t toi64(const char *s, uint32_t radix, uint32_t *size = nullptr);
		static uint32_t tou32(const char *s, uint32_t radix, uint32_t *size = nullptr);
		static uint64_t tou64(const char *s, uint32_t radix, uint32_t *size = nullptr);
		static int32_t toi32(const char *s, uint32_t *size = nullptr) { return toi32(s, 10, size); }
		static int64_t toi64(const char *s, uint32_t *size = nullptr) { return toi64(s, 10, size); }
		static uint32_t tou32(const char *s, uint32_t *size = nullptr) { return tou32(s, 10, size); }
		static uint64_t tou64(const char *s, uint32_t *size = nullptr) { return tou64(s, 10, size); }
		static float tof32(const char *s, uint32_t *size = nullptr);
		static double tof64(const char *s, uint32_t *size = nullptr);

		int32_t toi32(uint32_t radix = 10, uint32_t pos = 0, uint32_t *size = nullptr) const;
		int64_t toi64(uint32_t radix = 10, uint32_t pos = 0, uint32_t *size = nullptr) const;
		uint32_t tou32(uint32_t radix = 10, uint32_t pos = 0, uint32_t *size = nullptr) const;
		uint64_t tou64(uint32_t radix = 10, uint32_t pos = 0, uint32_t *size = nullptr) const;
		float tof32(uint32_t pos = 0, uint32_t *size = nullptr) const;
		double tof64(uint32_t pos = 0, uint32_t *size = nullptr) const;

		/// Reads values from the text; returns the conversions that consumed text.
		uint32_t vscanf(const char *format, va_list args) const;
		uint32_t scanf(const char *format, ...) const;

		// patterns and distance (PelkStringPath.cpp)

		/// Wildcard match of the text from pos: '?' one character, '*' a run,
		/// '|' between alternatives; len is ignored (the pattern runs to its terminator).
		bool match(const char *pattern, uint32_t len = Maxu32, uint32_t pos = 0) const;
		/// Edit distance of the text from pos to s; with scan and unequal lengths, the
		/// smallest distance of the shorter one to the suffixes of the longer one
		/// that are still longer than it.
		uint32_t distance(const char *s, bool scan = false, uint32_t pos = 0) const;

		// paths (PelkStringPath.cpp)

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

		// case (PelkStringPath.cpp): ASCII only, UTF-8 sequences copied unchanged

		/// Raises the first letter of every word; bytes of spaces become ' '.
		String capitalize(const char *delimiters, const char *spaces = nullptr) const;
		String lower() const;
		String upper() const;

		// whole-text encodings (PelkStringPath.cpp)

		/// Writes the characters below 0x10000 and a zero unit into at most len
		/// units of d; returns the units written with the zero (0 for len 0).
		uint32_t toUtf16(wchar_t *d, uint32_t len) const;
		uint32_t toUtf32(uint32_t *d, uint32_t len) const;
		/// Encodes the units of s up to a zero unit or len units.
		static String fromUtf16(const wchar_t *s, uint32_t len = Maxu32);
		static String fromUtf32(const uint32_t *s, uint32_t len = Maxu32);
		/// Decodes the "%XY" escapes of at most len characters of s.
		static String fromUrl(const char *s, uint32_t len = Maxu32);
		static String fromUrl(const String &s, uint32_t len = Maxu32);

		// splitting (PelkStringPath.cpp)

		/// The first len characters split at any delimiter, without empty pieces.
		StringArray split(const char *delimiters, uint32_t len = Maxu32) const;
		StringArray split(const String &delimiters, uint32_t len = Maxu32) const;

		// readable units (PelkStringUnits.cpp)

		static String fromTime(uint64_t usec, uint32_t digits = 2);
		/// Powers of 1024: " B", " KB", " MB", " GB", " TB".
		static String fromBytes(uint64_t bytes, uint32_t digits = 2);
		/// Powers of 1000: "", " K", " M", " B", " T".
		static String fromNumber(uint64_t value, uint32_t digits = 2);
		static String fromFrequency(uint64_t hz, uint32_t digits = 2);
		static String fromLength(double meters, uint32_t digits = 2);
		/// Degrees, minutes (digits >= 1) and seconds (digits >= 2).
		static String fromAngle(double degrees, uint32_t digits = 2);

		/// Number and unit; an unknown unit prefix gives 0 with size 0.
		static uint64_t toBytes(const char *s, uint32_t *size = nullptr);
		static uint64_t toNumber(const char *s, uint32_t *size = nullptr);
		static uint64_t toFrequency(const char *s, uint32_t *size = nullptr);
		/// Metres.
		static double toLength(const char *s, uint32_t *size = nullptr);
		uint64_t toBytes(uint32_t pos = 0, uint32_t *size = nullptr) const;
		uint64_t toNumber(uint32_t pos = 0, uint32_t *size = nullptr) const;
		uint64_t toFrequency(uint32_t pos = 0, uint32_t *size = nullptr) const;
		double toLength(uint32_t pos = 0, uint32_t *size = nullptr) const;

		// hashes and colours (PelkStringUnits.cpp)

		uint32_t toHashu32(uint32_t pos = 0) const;
		uint64_t toHashu64(uint32_t pos = 0) const;
		/// "#RGB", "#RRGGBB" or "#RRGGBBAA" at pos as red in the low byte; 0xff00ffff otherwise.
		uint32_t toRGBAu8(uint32_t pos = 0) const;

	protected:
		// the buffer sits right behind the record, as a StringStack inline array does
		bool on_inline() const { return (data == reinterpret_cast<const char*>(this + 1)); }
		// frees an owned buffer without touching any other
		void free_owned() {
			if(capacity & AllocatorBit) delete[] data;
		}
		// moves the text to an owned buffer of exactly new_capacity characters
		void reallocate(uint64_t new_capacity, bool discard);
		// moves the text to an owned buffer for size characters: half again
		// (or exactly) the size, within MinCapacity and MaxCapacity
		void grow(uint64_t size, bool half, bool discard);
		String &append_grow(char c);
		String &append_grow(const char *s, uint32_t len);
		void set_length(uint32_t len) {
			length = len;
			if(data != null_data) data[len] = 0;
		}
		// exchanges the three fields
		void swap_record(String &s) {
			std::swap(capacity, s.capacity);
			std::swap(length, s.length);
			std::swap(data, s.data);
		}

		uint32_t capacity;
		uint32_t length;
		char *data;
	};

	// inline: parsers set one per decoded name and value
	inline void String::init(char *d, size_t size, uint32_t len) {
		free_owned();
		if(d == nullptr || size == 0 || d == null_data) {
			capacity = 0;
			length = 0;
			data = null_data;
			return;
		}
		PELK_ASSERT(len < size, "String::init(): invalid length");
		capacity = (size - 1 > MaxCapacity) ? (uint32_t)MaxCapacity : (uint32_t)(size - 1);
		length = len;
		data = d;
		data[len] = 0;
	}

	/// String that starts on an inline buffer of Capacity - 1 characters.
	template <uint32_t Capacity> class StringStack : public String {
		static_assert(Capacity > 0, "StringStack needs a capacity");

	public:
		StringStack() { stand(); }
		StringStack(uint32_t size, char c) { stand(); resize(size, c); }
		StringStack(const char *s, uint32_t len = Maxu32) { stand(); copy(s, len); }
		StringStack(const wchar_t *s, uint32_t len = Maxu32) { stand(); copy(s, len); }
		StringStack(const uint32_t *s, uint32_t len = Maxu32) { stand(); copy(s, len); }
		StringStack(const String &s) { stand(); copy(s); }
		StringStack(const StringStack &s) : String() { stand(); copy(s); }
		StringStack(String &&s) { stand(); String::move(std::move(s)); }
		StringStack(StringStack &&s) { stand(); move(std::move(s)); }

		StringStack &operator=(const char *s) { String::operator=(s); return *this; }
		StringStack &operator=(const String &s) { String::operator=(s); return *this; }
		StringStack &operator=(const StringStack &s) { String::operator=(s); return *this; }
		StringStack &operator=(String &&s) { String::move(std::move(s)); return *this; }
		StringStack &operator=(StringStack &&s) { return move(std::move(s)); }

		void swap(String &s) { String::swap(s); }
		void swap(StringStack &s) { String::swap(s); }

		/// Back to the inline array, then copies an inline text or takes a heap buffer.
		StringStack &move(StringStack &&s) {
			if(&s == this) return *this;
			free_owned();
			stand();
			if(s.String::data == s.data) copy(s);
			else String::move(std::move(s));
			return *this;
		}
		StringStack &move(String &&s) { String::move(std::move(s)); return *this; }

	private:
		friend class String;

		bool is_inline() const { return (String::data == data); }

		void stand() {
			String::capacity = Capacity - 1;
			String::length = 0;
			String::data = data;
			data[0] = 0;
		}

		char data[Capacity + 1];
	};

	template <uint32_t Capacity> String::String(StringStack<Capacity> &&s) : String() {
		move(std::move(s));
	}

	template <uint32_t Capacity> String &String::move(StringStack<Capacity> &&s) {
		if(static_cast<String*>(&s) == this) return *this;
		if(s.is_inline()) return copy(s);
		return move(static_cast<String&&>(s));
	}

	/// Pieces of a text split at delimiter characters. The strings stand on one
	/// owned copy of the text in which every delimiter became a zero byte.
	class StringArray {
	public:
		StringArray() {}
		StringArray(const char *s, const char *delimiters, uint32_t len = Maxu32) { split(s, delimiters, len); }
		StringArray(const String &s, const char *delimiters, uint32_t len = Maxu32) { split(s, delimiters, len); }
		StringArray(const String &s, const String &delimiters, uint32_t len = Maxu32) { split(s, delimiters, len); }
		StringArray(const StringArray &array) { copy(array); }
		StringArray(StringArray &&array) { copy(std::move(array)); }
		~StringArray() { clear(); }

		StringArray &operator=(const StringArray &array) {
			if(&array != this) copy(array);
			return *this;
		}
		StringArray &operator=(StringArray &&array) {
			if(&array != this) copy(std::move(array));
			return *this;
		}

		/// Returns the number of pieces.
		uint32_t split(const char *s, const char *delimiters, uint32_t len = Maxu32);
		uint32_t split(const String &s, const char *delimiters, uint32_t len = Maxu32);
		uint32_t split(const String &s, const String &delimiters, uint32_t len = Maxu32);

		void clear();
		void copy(const StringArray &array);
		void copy(StringArray &&array);

		bool empty() const { return (length == 0); }
		explicit operator bool() const { return (length != 0); }
		uint32_t size() const { return length; }

		const String &operator[](uint32_t index) const {
			PELK_ASSERT(index < length, "StringArray::operator[](): invalid index");
			return strings[index];
		}
		const String &get(uint32_t index) const {
			PELK_ASSERT(index < length, "StringArray::get(): invalid index");
			return strings[index];
		}
		const String *begin() const { return strings; }
		const String *end() const { return strings + length; }

	private:
		// makes every string stand on its piece at the same offset of data
		void rebase(const StringArray &array);

		uint32_t capacity = 0;
		uint32_t length = 0;
		char *data = nullptr;
		String *strings = nullptr;
	};

	// comparison: texts up to the terminator as unsigned bytes; a null C string is ""

	bool operator==(const String &s0, const String &s1);
	bool operator==(const String &s0, const char *s1);
	bool operator==(const char *s0, const String &s1);
	inline bool operator!=(const String &s0, const String &s1) { return !(s0 == s1); }
	inline bool operator!=(const String &s0, const char *s1) { return !(s0 == s1); }
	inline bool operator!=(const char *s0, const String &s1) { return !(s0 == s1); }

	bool operator<(const String &s0, const String &s1);
	bool operator<(const String &s0, const char *s1);
	bool operator<(const char *s0, const String &s1);
	inline bool operator>(const String &s0, const String &s1) { return (s1 < s0); }
	inline bool operator>(const String &s0, const char *s1) { return (s1 < s0); }
	inline bool operator>(const char *s0, const String &s1) { return (s1 < s0); }

	String operator+(const String &s0, const char *s1);
	String operator+(const char *s0, const String &s1);
	String operator+(const String &s0, const String &s1);

	/// Exchanges two strings without copying their text.
	inline void swap(String &s0, String &s1) { s0.swap(s1); }

} // namespace Pelk
