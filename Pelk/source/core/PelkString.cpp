/*
 * Implements a growable, zero-terminated byte string with a stored length, plus searching,
 * replacing, UTF-8 conversion and comparison. When new text does not fit, grow picks a capacity
 * and reallocate changes the buffer, so a pointer obtained from get() goes stale after an edit
 * that grows. AllocatorBit in capacity marks a heap buffer the string must delete; without it,
 * data is the shared null_data, an inline array or a borrowed buffer. Functions that build new
 * strings work in a StringStack and return it through the move constructor. Positions and lengths
 * count bytes, and Maxu32 stands for "up to the end" or "not found".
 */
#include <cstdlib>
#include <cstring>

#include "PelkLog.h"
#include "PelkString.h"

namespace Pelk {

	// zero-initialised before any dynamic initialiser runs
	constinit char null_data[2] = { 0, 0 };
	// constinit forces constant initialisation, so constructors of other global objects can
	// already use this shared empty string.
	constinit const String String::null;

	// true when the pointer lies inside the buffer of the string
	static bool is_inside(const char *p, const char *data, uint32_t capacity) {
		// The end is included because data + capacity is the terminator's slot in a full buffer,
		// and an empty range of the own text may start there.
		return (p >= data && p <= data + capacity);
	}

	// first occurrence of the size bytes of s in the text: candidates by the
	// first byte, handing a text full of near misses to the linear-time search
	static const char *find_bytes(const char *text, size_t length, const char *s, size_t size) {
		// Besides matching an empty pattern at once, this keeps s[0] and size - 1 below valid.
		if(size == 0) return text;
		if(size > length) return nullptr;
		const char *p = text;
		// Last start where the pattern still fits: 10 bytes of text and a pattern of 3 give offset
		// 7, so memcmp never reads past the text.
		const char *last = text + (length - size);
		for(uint32_t misses = 0; p <= last; misses++) {
			p = (const char*)memchr(p, (unsigned char)s[0], (size_t)(last - p) + 1);
			if(p == nullptr) return nullptr;
			if(memcmp(p + 1, s + 1, size - 1) == 0) return p;
			p++;
			// After 33 candidates that matched only in the first byte, memmem takes over from the
			// next byte. It returns null if fewer than size bytes are left.
			if(misses == 32) return (const char*)memmem(p, (size_t)(text + length - p), s, size);
		}
		return nullptr;
	}

	/*****************************************************************************\
	 *
	 * Storage
	 *
	\*****************************************************************************/

	String::String(uint32_t size, char c) : String() {
		resize(size, c);
	}

	String::String(const char *s, uint32_t len) : String() {
		copy(s, len);
	}

	String::String(const wchar_t *s, uint32_t len) : String() {
		copy(s, len);
	}

	String::String(const uint32_t *s, uint32_t len) : String() {
		copy(s, len);
	}

	String::String(const String &s) : String() {
		copy(s);
	}

	// Pointer, length and capacity move together, so ownership travels with AllocatorBit. The
	// source is then reset, otherwise both destructors would delete the same buffer.
	String::String(String &&s) : capacity(s.capacity), length(s.length), data(s.data) {
		if(s.on_inline()) {
			// a StringStack keeps its inline array
			capacity = 0;
			// The three fields must be reset before copy, which would otherwise take the source's
			// array for this string's own buffer and leave data pointing into it.
			length = 0;
			data = null_data;
			copy(s);
			return;
		}
		s.capacity = 0;
		s.length = 0;
		s.data = null_data;
	}

	String::~String() {
		// a buffer the string does not own is left as it is: it may be the
		// text of another string or memory its owner has already freed
		free_owned();
	}

	String &String::operator=(const char *s) {
		if(s != data) copy(s);
		return *this;
	}

	String &String::operator=(const String &s) {
		if(s.data != data) copy(s);
		return *this;
	}

	String &String::operator=(String &&s) {
		return move(std::move(s));
	}

	// Text that fits goes into the current buffer even when that is inline or borrowed. An
	// explicit len may span zero bytes; Maxu32 measures with strlen.
	String &String::copy(const char *s, uint32_t len) {
		if(s == nullptr) {
			clear();
			return *this;
		}
		if(len == Maxu32) len = (uint32_t)strlen(s);
		if(data != null_data && is_inside(s, data, memory())) {
			// own text: it never needs more room than it has
			memmove(data, s, len);
			set_length(len);
			return *this;
		}
		if(len > memory()) {
			PELK_ASSERT(len <= MaxCapacity, "String::reserve(): invalid size");
			// The old text can be discarded here because s does not point into the buffer that
			// grow frees.
			grow(len, true, true);
		}
		memcpy(data, s, len);
		set_length(len);
		return *this;
	}

	// Encodes element by element until len or the first zero. fromUtf32 appends, so the old text
	// has to be cleared first; a null s leaves the string empty.
	String &String::copy(const wchar_t *s, uint32_t len) {
		clear();
		if(s == nullptr) return *this;
		for(uint32_t i = 0; i < len && s[i] != 0; i++) {
			fromUtf32(*this, (uint32_t)s[i]);
		}
		return *this;
	}

	String &String::copy(const uint32_t *s, uint32_t len) {
		clear();
		if(s == nullptr) return *this;
		for(uint32_t i = 0; i < len && s[i] != 0; i++) {
			fromUtf32(*this, s[i]);
		}
		return *this;
	}

	String &String::copy(const String &s, uint32_t len) {
		// The clamp also replaces Maxu32 by the stored length, so strlen is not used and embedded
		// zero bytes are copied too.
		if(len > s.length) len = s.length;
		return copy(s.data, len);
	}

	String &String::move(String &&s) {
		if(&s == this) return *this;
		// Only an owned heap buffer can change hands. Otherwise the text is copied and s keeps its
		// own.
		if(!(s.capacity & AllocatorBit)) return copy(s);
		free_owned();
		capacity = s.capacity;
		length = s.length;
		data = s.data;
		s.capacity = 0;
		s.length = 0;
		s.data = null_data;
		return *this;
	}

	void String::init(String &s) {
		if(&s == this) return;
		// The size passed covers the text and its terminator, not the spare capacity of s.
		init(s.data, (size_t)s.length + 1, s.length);
	}

	// Allocates before changing any member, so a throwing new leaves the string as it was, and
	// copies before the old buffer is freed. Without discard, new_capacity must be at least
	// length.
	void String::reallocate(uint64_t new_capacity, bool discard) {
		char *buffer = new char[new_capacity + 1];
		// Discarding drops the characters but not length: the bytes before the terminator are
		// unset until the caller fills them or sets another length.
		if(discard) buffer[(length <= new_capacity) ? length : 0] = 0;
		else memcpy(buffer, data, (size_t)length + 1);
		free_owned();
		data = buffer;
		capacity = (uint32_t)new_capacity | AllocatorBit;
	}

	void String::grow(uint64_t size, bool half, bool discard) {
		if(size > MaxCapacity) {
			// only reachable in the release build: never write past a capped buffer
			Log::print(Log::Fatal, "String::reserve(): invalid size\n");
			abort();
		}
		// With half, size 100 gives (300 + 2) / 2 = 151, so a run of appends reallocates only now
		// and then. The 64-bit type keeps size * 3 from wrapping.
		uint64_t new_capacity = (half) ? (size * 3 + 2) / 2 : size;
		if(new_capacity < MinCapacity) new_capacity = MinCapacity;
		// The cap comes after the spare room is added, so a permitted size near the limit still
		// gets a buffer that holds it.
		if(new_capacity > MaxCapacity) new_capacity = MaxCapacity;
		reallocate(new_capacity, discard);
	}

	void String::reserve(uint32_t size, bool discard) {
		if(memory() >= size) return;
		PELK_ASSERT(size <= MaxCapacity, "String::reserve(): invalid size");
		grow(size, true, discard);
	}

	void String::resize(uint32_t size, char c, bool reserve, bool discard) {
		if(memory() < size) {
			PELK_ASSERT(size <= MaxCapacity, "String::resize(): invalid size");
			grow(size, reserve, discard);
		}
		// Only added bytes get c: "ab" resized to 5 with '.' becomes "ab...". The fill overwrites
		// the old terminator, so set_length must follow.
		if(size > length) memset(data + length, c, size - length);
		set_length(size);
	}

	// An inline or borrowed buffer is kept and cut to empty text. null_data is not written, since
	// other empty strings share it.
	void String::release() {
		if(capacity & AllocatorBit) {
			delete[] data;
			capacity = 0;
			length = 0;
			data = null_data;
			return;
		}
		length = 0;
		if(data != null_data) data[0] = 0;
	}

	void String::shrink() {
		if(!(capacity & AllocatorBit)) return;
		if(length == 0) {
			release();
			return;
		}
		if(memory() == length) return;
		// Bypassing grow means MinCapacity does not apply: the new buffer has exactly length + 1
		// bytes.
		reallocate(length, false);
	}

	void String::swap(String &s) {
		if(&s == this) return;
		if(!on_inline() && !s.on_inline()) {
			swap_record(s);
			return;
		}
		// an inline array stays with its StringStack: exchange the texts
		String temp(*this);
		// Either copy may grow its target, so a text longer than the other side's inline array can
		// still be exchanged.
		copy(s);
		s.copy(temp);
	}

	/*****************************************************************************\
	 *
	 * Editing
	 *
	\*****************************************************************************/

	String &String::append_grow(char c) {
		// grow reallocates whenever it is called, so this path is meant for a full buffer. The sum
		// is taken in 64 bits so that it cannot wrap.
		grow((uint64_t)length + 1, true, false);
		data[length++] = c;
		data[length] = 0;
		return *this;
	}

	String &String::append_grow(const char *s, uint32_t len) {
		uint64_t size = (uint64_t)length + len;
		PELK_ASSERT(size <= MaxCapacity, "String::reserve(): invalid size");
		if(data != null_data && is_inside(s, data, memory())) {
			// a range of the own text moves with the buffer
			size_t offset = (size_t)(s - data);
			// grow frees the old buffer, which would leave s dangling. If s was data + 4, it
			// becomes byte 4 of the new buffer, where the same text now lies.
			grow(size, true, false);
			s = data + offset;
		} else {
			grow(size, true, false);
		}
		memcpy(data + length, s, len);
		length = (uint32_t)size;
		data[length] = 0;
		return *this;
	}

	String &String::append(const String &s, uint32_t len) {
		if(len > s.length) len = s.length;
		return append(s.data, len);
	}

	String &String::insert(uint32_t pos, const char *s, uint32_t len) {
		PELK_ASSERT(pos <= length, "String::insert(): invalid position");
		if(s == nullptr) return *this;
		if(len == Maxu32) len = (uint32_t)strlen(s);
		if(len == 0) return *this;
		if(data != null_data && is_inside(s, data, memory())) {
			// the tail moves under a range of the own text: insert a copy
			String temp(s, len);
			// The recursion goes one level deep, because temp holds its text outside this buffer.
			return insert(pos, temp.data, len);
		}
		uint64_t size = (uint64_t)length + len;
		if(size > memory()) {
			PELK_ASSERT(size <= MaxCapacity, "String::resize(): invalid size");
			// Grows without the extra half, so a later insert may have to reallocate again.
			grow(size, false, false);
		}
		// The extra byte carries the terminator: inserting "cd" at 2 into "abef" moves the 3 bytes
		// of "ef" and its terminator from 2 to 4. The tail must move before the gap is filled, and
		// length is still the old one here.
		memmove(data + pos + len, data + pos, (size_t)(length - pos) + 1);
		memcpy(data + pos, s, len);
		length = (uint32_t)size;
		return *this;
	}

	String &String::insert(uint32_t pos, const String &s, uint32_t len) {
		PELK_ASSERT(pos <= length, "String::insert(): invalid position");
		if(len > s.length) len = s.length;
		return insert(pos, s.data, len);
	}

	String &String::removeBack(uint32_t len) {
		PELK_ASSERT(len <= length, "String::removeBack(): invalid length");
		// Skipping a zero len avoids a write, which matters for an empty string that sits on the
		// shared null_data.
		if(len) set_length(length - len);
		return *this;
	}

	String &String::remove(uint32_t pos, uint32_t len) {
		PELK_ASSERT(pos <= length, "String::remove(): invalid position");
		if(len == Maxu32) len = length - pos;
		// Adding in 64 bits keeps a huge len from wrapping round and passing the test.
		PELK_ASSERT((uint64_t)pos + len <= length, "String::remove(): invalid length");
		if(len == 0) return *this;
		// remove(1, 2) on "abcdef" moves 6 - 1 - 2 + 1 = 4 bytes from 3 to 1, giving "adef" with
		// its terminator. The capacity stays.
		memmove(data + pos, data + pos + len, (size_t)(length - pos - len) + 1);
		length -= len;
		return *this;
	}

	String &String::reverse(uint32_t pos, uint32_t len) {
		PELK_ASSERT(pos <= length, "String::reverse(): invalid position");
		if(len == Maxu32) len = length - pos;
		PELK_ASSERT((uint64_t)pos + len <= length, "String::reverse(): invalid length");
		// Besides having nothing to swap, a len of 0 would put e before b.
		if(len < 2) return *this;
		char *b = data + pos;
		char *e = b + len - 1;
		while(b < e) {
			char c = *b;
			*b++ = *e;
			*e-- = c;
		}
		return *this;
	}

	/*****************************************************************************\
	 *
	 * Searching and comparing
	 *
	\*****************************************************************************/

	uint32_t String::find(char c, uint32_t pos) const {
		if(length == 0) return Maxu32;
		PELK_ASSERT(pos <= length, "String::find(): invalid position");
		// The terminator lies outside the searched range, so a zero c finds only a zero byte
		// embedded in the text.
		const void *p = memchr(data + pos, (unsigned char)c, length - pos);
		return (p) ? (uint32_t)((const char*)p - data) : Maxu32;
	}

	uint32_t String::find(const char *s, uint32_t pos) const {
		if(length == 0) return Maxu32;
		PELK_ASSERT(pos <= length, "String::find(): invalid position");
		size_t len = (s) ? strlen(s) : 0;
		// A null or empty pattern matches at pos itself, provided a character is there.
		if(len == 0) return (pos < length) ? pos : Maxu32;
		const char *p = find_bytes(data + pos, length - pos, s, len);
		return (p) ? (uint32_t)(p - data) : Maxu32;
	}

	uint32_t String::rfind(char c, uint32_t pos) const {
		if(length == 0 || pos == 0) return Maxu32;
		if(pos == Maxu32) pos = length;
		PELK_ASSERT(pos <= length, "String::rfind(): invalid position");
		// pos counts back from the end: with length 10 and pos 3, indices 7 to 9 are searched. The
		// result is still an index from the start.
		const void *p = memrchr(data + length - pos, (unsigned char)c, pos);
		return (p) ? (uint32_t)((const char*)p - data) : Maxu32;
	}

	uint32_t String::rfind(const char *s, uint32_t pos) const {
		if(length == 0 || pos == 0) return Maxu32;
		if(pos == Maxu32) pos = length;
		PELK_ASSERT(pos <= length, "String::rfind(): invalid position");
		size_t len = (s) ? strlen(s) : 0;
		if(len > length) return Maxu32;
		// candidate starts from the last character back over pos positions;
		// those too close to the end for s are examined and fail
		uint32_t first = length - pos;
		// With length 10, a pattern of 3 and pos 5, first is 5 and last is 7, so starts 7, 6 and 5
		// are tried. With pos 2, first is 8 and the loop does not run. An empty pattern yields
		// length - 1.
		uint32_t last = (uint32_t)((len) ? length - len : length - 1);
		// i stays one above the start to be tested, so the unsigned counter can finish at first =
		// 0 without wrapping.
		for(uint32_t i = last + 1; i > first;) {
			i--;
			if(memcmp(data + i, s, len) == 0) return i;
		}
		return Maxu32;
	}

	uint32_t String::count(char c, uint32_t pos) const {
		PELK_ASSERT(pos <= length, "String::count(): invalid position");
		uint32_t ret = 0;
		for(uint32_t i = pos; i < length; i++) {
			ret += (data[i] == c);
		}
		return ret;
	}

	uint32_t String::count(const char *s, uint32_t pos) const {
		PELK_ASSERT(pos <= length, "String::count(): invalid position");
		size_t len = (s) ? strlen(s) : 0;
		if(len == 0) return 0;
		uint32_t ret = 0;
		const char *p = data + pos;
		const char *e = data + length;
		while((p = find_bytes(p, (size_t)(e - p), s, len)) != nullptr) {
			// Stepping over the whole match keeps overlaps out of the count: "aaaa" holds "aa"
			// twice. At the end of the text find_bytes gets length 0 and ends the loop.
			p += len;
			ret++;
		}
		return ret;
	}

	bool String::begins(const char *s, uint32_t len, uint32_t pos) const {
		PELK_ASSERT(pos <= length, "String::begins(): invalid position");
		if(s == nullptr) s = "";
		// len is an upper limit: "abc" with len 5 gives size 3, and strnlen reads no more than len
		// bytes.
		size_t size = (len == Maxu32) ? strlen(s) : strnlen(s, len);
		if(length - pos < size) return false;
		return (memcmp(data + pos, s, size) == 0);
	}

	bool String::contains(const char *s, uint32_t len, uint32_t pos) const {
		PELK_ASSERT(pos <= length, "String::contains(): invalid position");
		// At the end of the text even an empty pattern is not contained, whereas begins accepts
		// one there.
		if(pos == length) return false;
		if(s == nullptr) s = "";
		size_t size = (len == Maxu32) ? strlen(s) : strnlen(s, len);
		if(length - pos < size) return false;
		if(size == 0) return true;
		return (find_bytes(data + pos, length - pos, s, size) != nullptr);
	}

	int32_t String::compare(const char *s, uint32_t pos) const {
		PELK_ASSERT(pos <= length, "String::compare(): invalid position");
		const uint8_t *a = (const uint8_t*)data + pos;
		const uint8_t *b = (const uint8_t*)((s) ? s : "");
		// Testing one side for zero is enough, as equal bytes mean both texts end together. The
		// result is a byte difference: "abc" against "abd" gives -1, and 0xc3 against 'z' gives
		// 195 - 122 = 73.
		while(*a == *b && *a != 0) {
			a++;
			b++;
		}
		return (int32_t)*a - (int32_t)*b;
	}

	/*****************************************************************************\
	 *
	 * New strings
	 *
	\*****************************************************************************/

	String String::substring(uint32_t pos, uint32_t len) const {
		PELK_ASSERT(pos <= length, "String::substring(): invalid position");
		if(len == Maxu32) len = length - pos;
		PELK_ASSERT((uint64_t)pos + len <= length, "String::substring(): invalid length");
		// Text that stays in the inline array is copied into the result on return; a longer one
		// has its heap buffer handed over.
		StringStack<64> ret(data + pos, len);
		return ret;
	}

	String String::replace(char before, char after, uint32_t pos) const {
		if(pos > length) pos = length;
		StringStack<64> ret;
		// Each character yields at most one, so length is enough room. The reserve must come
		// before get(), or d could point to a replaced buffer.
		ret.reserve(length, true);
		char *d = ret.get();
		memcpy(d, data, pos);
		uint32_t size = pos;
		for(uint32_t i = pos; i < length; i++) {
			char c = data[i];
			// A zero after deletes instead of replacing: "a-b-c" with '-' becomes "abc" and size
			// ends at 3.
			if(c != before) d[size++] = c;
			else if(after != 0) d[size++] = after;
		}
		ret.set_length(size);
		return ret;
	}

	// every non-overlapping before from pos on, left to right, becomes after
	static String replace_range(const String &str, const char *before, uint32_t before_len, const char *after, uint32_t after_len, uint32_t pos) {
		const char *data = str.get();
		uint32_t length = str.size();
		if(pos > length) pos = length;
		StringStack<64> ret;
		ret.reserve(length, true);
		ret.append(data, pos);
		uint32_t i = pos;
		if(before_len) {
			const char *p;
			// The search runs over the source, so inserted text is never searched again. For "aaa"
			// with "aa" to "b", the match at 0 appends "b" and sets i to 2; the single "a" left
			// cannot match and is appended below, giving "ba".
			while(i < length && (p = find_bytes(data + i, length - i, before, before_len)) != nullptr) {
				uint32_t offset = (uint32_t)(p - data);
				ret.append(data + i, offset - i);
				ret.append(after, after_len);
				i = offset + before_len;
			}
		}
		ret.append(data + i, length - i);
		return ret;
	}

	String String::replace(const char *before, const char *after, uint32_t pos) const {
		uint32_t before_len = (before) ? (uint32_t)strlen(before) : 0;
		uint32_t after_len = (after) ? (uint32_t)strlen(after) : 0;
		return replace_range(*this, before, before_len, after, after_len, pos);
	}

	String String::replace(const String &before, const String &after, uint32_t pos) const {
		// Stored lengths let both arguments hold zero bytes, where the pointer version stops at
		// the first one.
		return replace_range(*this, before.data, before.length, after.data, after.length, pos);
	}

	/*****************************************************************************\
	 *
	 * UTF-8
	 *
	\*****************************************************************************/

	uint32_t String::toUtf32(const char *str, uint32_t &code) {
		// Returns the bytes consumed, or 0 with code 0 for null or a sequence cut short by the
		// terminator. The terminator itself gives code 0 and size 1, so a caller's loop has to
		// check for the end.
		code = 0;
		if(str == nullptr) return 0;
		const uint8_t *s = (const uint8_t*)str;
		uint32_t c = s[0];
		if(c < 0xc0) {
			// plain byte or a stray continuation byte
			code = c;
			return 1;
		}
		uint32_t size;
		if(c < 0xe0) { size = 2; c &= 0x1f; }
		else if(c < 0xf0) { size = 3; c &= 0x0f; }
		else if(c < 0xf8) { size = 4; c &= 0x07; }
		else if(c < 0xfc) { size = 5; c &= 0x03; }
		else { size = 6; c &= 0x01; }
		for(uint32_t i = 1; i < size; i++) {
			// continuation bytes are tested only for the terminator
			if(s[i] == 0) return 0;
			// For e2 82 ac, c starts as 2, becomes 2 * 64 + 2 = 130, then 130 * 64 + 44 = 8364,
			// which is 0x20ac.
			c = (c << 6) | (s[i] & 0x3fu);
		}
		code = c;
		return size;
	}

	uint32_t String::fromUtf32(String &d, uint32_t code) {
		if(code < 0x80) {
			d.append((char)code);
			return 1;
		}
		uint32_t size;
		uint8_t lead;
		if(code < 0x800) { size = 2; lead = 0xc0; }
		else if(code < 0x10000) { size = 3; lead = 0xe0; }
		else if(code < 0x200000) { size = 4; lead = 0xf0; }
		else if(code < 0x4000000) { size = 5; lead = 0xf8; }
		else { size = 6; lead = 0xfc; }
		char buffer[6];
		// Fills from the last byte back, six bits at a time: 0x20ac gives ac, then 82, and leaves
		// 2 for the lead, making e2.
		for(uint32_t i = size - 1; i > 0; i--) {
			buffer[i] = (char)(0x80u | (code & 0x3fu));
			code >>= 6;
		}
		// the lead keeps the bits its marker leaves free: 5, 4, 3, 2 or 1
		uint32_t mask = 0x7fu >> size;
		// Up to five bytes the size ranges already guarantee that code fits the mask. With six,
		// the mask drops bit 31, which would otherwise alter the marker.
		buffer[0] = (char)(lead | (code & mask));
		d.append(buffer, size);
		return size;
	}

	/*****************************************************************************\
	 *
	 * Operators
	 *
	\*****************************************************************************/

	bool operator==(const String &s0, const String &s1) {
		// Strings sharing a buffer, such as two empty ones on null_data, need no comparison.
		// Otherwise strcmp decides, ending at the first zero byte.
		if(s0.get() == s1.get()) return true;
		return (strcmp(s0.get(), s1.get()) == 0);
	}

	bool operator==(const String &s0, const char *s1) {
		// Null counts as an empty text, as in compare().
		return (strcmp(s0.get(), (s1) ? s1 : "") == 0);
	}

	bool operator==(const char *s0, const String &s1) {
		return (strcmp((s0) ? s0 : "", s1.get()) == 0);
	}

	// strcmp compares as unsigned bytes: the sign of compare()
	bool operator<(const String &s0, const String &s1) {
		return (strcmp(s0.get(), s1.get()) < 0);
	}

	bool operator<(const String &s0, const char *s1) {
		return (strcmp(s0.get(), (s1) ? s1 : "") < 0);
	}

	bool operator<(const char *s0, const String &s1) {
		return (strcmp((s0) ? s0 : "", s1.get()) < 0);
	}

	static String concatenate(const char *s0, uint32_t len0, const char *s1, uint32_t len1) {
		StringStack<64> ret;
		// Reserving the total first lets both appends run without another reallocation.
		ret.reserve(len0 + len1);
		ret.append(s0, len0);
		ret.append(s1, len1);
		return ret;
	}

	String operator+(const String &s0, const char *s1) {
		return concatenate(s0.get(), s0.size(), s1, (s1) ? (uint32_t)strlen(s1) : 0);
	}

	String operator+(const char *s0, const String &s1) {
		return concatenate(s0, (s0) ? (uint32_t)strlen(s0) : 0, s1.get(), s1.size());
	}

	String operator+(const String &s0, const String &s1) {
		return concatenate(s0.get(), s0.size(), s1.get(), s1.size());
	}

} // namespace Pelk
