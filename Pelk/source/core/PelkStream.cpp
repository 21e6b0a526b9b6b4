// Typed input and output of the stream base: numbers, variable-length
// integers, strings, tokens, lines and copies between streams.
#include <cstring>

#include "PelkLog.h"
#include "PelkStream.h"

namespace Pelk {

	// size of the copy and text buffers, and of a token or line cache
	static constexpr size_t BufferSize = 32768;
	static constexpr uint32_t CacheSize = 4096;

	// Upper bound for a length prefix just read: the bytes left when the content is mapped, no
	// bound otherwise, since the size may not be known. readString() tests a prefix against it
	// before allocating.
	size_t Stream::prefix_limit() {
		if(!isMapped()) return SIZE_MAX;
		size_t size = getSize();
		size_t offset = tell();
		return (offset < size) ? size - offset : 0;
	}

	/*****************************************************************************\
	 *
	 * little-endian numbers
	 *
	\*****************************************************************************/

	// bytes of a value in little-endian (or big-endian) order, whatever the host's order
	template <class Type, bool Big = false> static Type read_le(Stream &stream, bool *status) {
		// Zeroed so that bytes a short read does not deliver count as 0.
		uint8_t bytes[sizeof(Type)] = {};
		size_t size = stream.read(bytes, sizeof(Type));
		// status is only ever lowered: a caller sets it to true, makes a series of reads and tests
		// it once at the end. One that starts out false stays false.
		if(status && *status) *status = (size == sizeof(Type));
		uint64_t value = 0;
		// Bytes 12 34 (hex) give 0x3412 in little-endian and 0x1234 in big-endian order. The cast
		// comes before the shift because a shift of up to 56 bits needs the 64-bit type.
		for(size_t i = 0; i < sizeof(Type); i++) value |= (uint64_t)bytes[(Big) ? sizeof(Type) - 1 - i : i] << (i * 8);
		Type ret;
		// Goes through an unsigned integer of the same size, so that memcpy carries the exact bits
		// into float and signed types and picks the low bytes on any host.
		if constexpr(sizeof(Type) == 1) { uint8_t v = (uint8_t)value; memcpy(&ret, &v, 1); }
		else if constexpr(sizeof(Type) == 2) { uint16_t v = (uint16_t)value; memcpy(&ret, &v, 2); }
		else if constexpr(sizeof(Type) == 4) { uint32_t v = (uint32_t)value; memcpy(&ret, &v, 4); }
		else memcpy(&ret, &value, 8);
		return ret;
	}

	template <class Type> static bool write_le(Stream &stream, Type value) {
		uint64_t bits = 0;
		if constexpr(sizeof(Type) == 1) { uint8_t v; memcpy(&v, &value, 1); bits = v; }
		else if constexpr(sizeof(Type) == 2) { uint16_t v; memcpy(&v, &value, 2); bits = v; }
		else if constexpr(sizeof(Type) == 4) { uint32_t v; memcpy(&v, &value, 4); bits = v; }
		else memcpy(&bits, &value, 8);
		uint8_t bytes[sizeof(Type)];
		// Shifting instead of copying memory gives the low byte first on any host: 0x1234 becomes
		// 34 12.
		for(size_t i = 0; i < sizeof(Type); i++) bytes[i] = (uint8_t)(bits >> (i * 8));
		return (stream.write(bytes, sizeof(Type)) == sizeof(Type));
	}

	int8_t Stream::readi8(bool *status) { return read_le<int8_t>(*this, status); }
	uint8_t Stream::readu8(bool *status) { return read_le<uint8_t>(*this, status); }
	int16_t Stream::readi16(bool *status) { return read_le<int16_t>(*this, status); }
	uint16_t Stream::readu16(bool *status) { return read_le<uint16_t>(*this, status); }
	int32_t Stream::readi32(bool *status) { return read_le<int32_t>(*this, status); }
	uint32_t Stream::readu32(bool *status) { return read_le<uint32_t>(*this, status); }
	int64_t Stream::readi64(bool *status) { return read_le<int64_t>(*this, status); }
	uint64_t Stream::readu64(bool *status) { return read_le<uint64_t>(*this, status); }
	float Stream::readf32(bool *status) { return read_le<float>(*this, status); }
	double Stream::readf64(bool *status) { return read_le<double>(*this, status); }

	int16_t Stream::readi16b(bool *status) { return read_le<int16_t, true>(*this, status); }
	uint16_t Stream::readu16b(bool *status) { return read_le<uint16_t, true>(*this, status); }
	int32_t Stream::readi32b(bool *status) { return read_le<int32_t, true>(*this, status); }
	uint32_t Stream::readu32b(bool *status) { return read_le<uint32_t, true>(*this, status); }
	int64_t Stream::readi64b(bool *status) { return read_le<int64_t, true>(*this, status); }
	uint64_t Stream::readu64b(bool *status) { return read_le<uint64_t, true>(*this, status); }
	float Stream::readf32b(bool *status) { return read_le<float, true>(*this, status); }
	double Stream::readf64b(bool *status) { return read_le<double, true>(*this, status); }

	bool Stream::writei8(int8_t value) { return write_le(*this, value); }
	bool Stream::writeu8(uint8_t value) { return write_le(*this, value); }
	bool Stream::writei16(int16_t value) { return write_le(*this, value); }
	bool Stream::writeu16(uint16_t value) { return write_le(*this, value); }
	bool Stream::writei32(int32_t value) { return write_le(*this, value); }
	bool Stream::writeu32(uint32_t value) { return write_le(*this, value); }
	bool Stream::writei64(int64_t value) { return write_le(*this, value); }
	bool Stream::writeu64(uint64_t value) { return write_le(*this, value); }
	bool Stream::writef32(float value) { return write_le(*this, value); }
	bool Stream::writef64(double value) { return write_le(*this, value); }

	/*****************************************************************************\
	 *
	 * variable-length numbers
	 *
	\*****************************************************************************/

	// Groups is 4 (u32e) or 8 (u64e) marked 7-bit groups, then one byte of the
	// remaining top bits, unmarked.
	template <class Type, uint32_t Groups> static Type read_varint(Stream &stream, bool *status) {
		// The mark (0x80) is on the last byte, not on those before it: 300 is 2c 82 in hex, where
		// 2c is an unmarked 44 and 82 ends the value with 2, so 44 + 2 * 128 = 300.
		if(stream.getData()) {
			// over memory: the longest form in one read, the bytes past the
			// value given back; a byte the stream does not have reads as 0
			uint8_t bytes[Groups + 1] = {};
			size_t size = stream.read(bytes, sizeof(bytes));
			uint32_t used = Groups + 1;
			Type value = 0;
			for(uint32_t k = 0; k < Groups; k++) {
				value |= (Type)(bytes[k] & 0x7f) << (7 * k);
				if(bytes[k] & 0x80) {
					value &= (((Type)1 << (7 * (k + 1))) - 1);
					used = k + 1;
					break;
				}
			}
			// No group was marked, so the extra byte counts whole. For 32 bits the shift by 28
			// drops its upper four bits, among them the 0x80 that write_varint() sets.
			if(used == Groups + 1) value |= (Type)((Type)bytes[Groups] << (7 * Groups));
			// A two-byte value out of 5 bytes read moves back by 3, so the next read starts right
			// after it.
			if(size > used) stream.seekCur(-(int64_t)(size - used));
			// A short read near the end of the content is no failure as long as the value itself
			// was complete.
			if(status && *status) *status = (size >= used);
			return value;
		}
		// Without memory behind the stream, surplus bytes might not be given back, so the value is
		// read one byte at a time.
		Type value = 0;
		for(uint32_t k = 0; k < Groups; k++) {
			uint8_t byte = 0;
			size_t size = stream.read(&byte, 1);
			// A missing byte is 0 and thus unmarked, so the loop goes on to the longest form while
			// a given status stays false.
			if(status && *status) *status = (size == 1);
			value |= (Type)(byte & 0x7f) << (7 * k);
			if(byte & 0x80) return value & (((Type)1 << (7 * (k + 1))) - 1);
		}
		// the last byte is taken whole: only the bits that fit the width count
		uint8_t byte = 0;
		size_t size = stream.read(&byte, 1);
		if(status && *status) *status = (size == 1);
		return value | (Type)((Type)byte << (7 * Groups));
	}

	template <class Type, uint32_t Groups> static bool write_varint(Stream &stream, Type value) {
		uint8_t bytes[Groups + 1];
		uint32_t size = 0;
		for(uint32_t k = 0; k < Groups; k++) {
			uint8_t group = (uint8_t)((value >> (7 * k)) & 0x7f);
			// Ends at the group after which no bits remain; the value 0 is therefore the single
			// byte 0x80. 127 takes one byte, 128 two, and for 32 bits 2^28 and above take five.
			if((value >> (7 * (k + 1))) == 0) {
				bytes[size++] = group | 0x80;
				return (stream.write(bytes, size) == size);
			}
			bytes[size++] = group;
		}
		// u32e: 0x80 and bits 28 to 31; u64e: bits 56 to 63, unmarked
		if constexpr(Groups == 4) bytes[size++] = (uint8_t)(0x80 | (value >> 28));
		else bytes[size++] = (uint8_t)(value >> 56);
		return (stream.write(bytes, size) == size);
	}

	uint32_t Stream::readu32e(bool *status) { return read_varint<uint32_t, 4>(*this, status); }
	uint64_t Stream::readu64e(bool *status) { return read_varint<uint64_t, 8>(*this, status); }

	int32_t Stream::readi32e(bool *status) {
		uint32_t code = readu32e(status);
		// Bit 0 is the sign and the rest the magnitude: code 11 is 5 with the sign set, thus -5.
		// The magnitude has at most 31 bits, so the cast can't overflow.
		int32_t value = (int32_t)(code >> 1);
		return (code & 1) ? -value : value;
	}

	int64_t Stream::readi64e(bool *status) {
		uint64_t code = readu64e(status);
		int64_t value = (int64_t)(code >> 1);
		return (code & 1) ? -value : value;
	}

	bool Stream::writeu32e(uint32_t value) { return write_varint<uint32_t, 4>(*this, value); }
	bool Stream::writeu64e(uint64_t value) { return write_varint<uint64_t, 8>(*this, value); }

	bool Stream::writei32e(int32_t value) {
		// Its magnitude 2^31 would need 32 bits besides the sign bit, so it can't be coded.
		if(value == INT32_MIN) return false;
		if(value >= 0) return writeu32e((uint32_t)value << 1);
		// -5 becomes (5 << 1) | 1 = 11, which readi32e() turns back.
		return writeu32e(((uint32_t)-value << 1) | 1);
	}

	bool Stream::writei64e(int64_t value) {
		if(value == INT64_MIN) return false;
		if(value >= 0) return writeu64e((uint64_t)value << 1);
		return writeu64e(((uint64_t)-value << 1) | 1);
	}

	/*****************************************************************************\
	 *
	 * strings
	 *
	\*****************************************************************************/

	bool Stream::writeString(const String &str) {
		// The format is the varint length and then the bytes, with no terminator;
		// readString(bool*) expects just this.
		if(!writeu32e(str.size())) return false;
		return (write(str.get(), str.size()) == str.size());
	}

	bool Stream::writeString(const char *str) {
		uint32_t length = (str) ? (uint32_t)strlen(str) : 0;
		if(!writeu32e(length)) return false;
		// A null str has length 0 and must not reach write().
		return (length == 0 || write(str, length) == length);
	}

	String Stream::readString(bool *status) {
		// Starts true because readu32e() writes only to a status that is true. The caller's own
		// status is set to false on failure here and left alone on success, so it has to start
		// true.
		bool ret = true;
		uint32_t length = readu32e(&ret);
		// a prefix beyond the content or any string's capacity is refused before allocating
		if(!ret || length > String::MaxCapacity || length > prefix_limit()) {
			if(status) *status = false;
			return String();
		}
		String str;
		if(isMapped()) {
			str.resize(length);
			if(read(str.get(), length) != length) {
				if(status) *status = false;
				return String();
			}
			return str;
		}
		// unknown size: the text grows with what arrives
		uint32_t done = 0;
		while(done < length) {
			uint32_t chunk = length - done;
			// Each step asks for no more than has already arrived, or PrefixChunk at the start, so
			// a wrong length cannot make the string much larger than the data that really came.
			uint32_t limit = (done < PrefixChunk) ? (uint32_t)PrefixChunk : done;
			if(chunk > limit) chunk = limit;
			str.resize(done + chunk);
			if(read(str.get() + done, chunk) != chunk) {
				// A text cut short is dropped whole rather than returned in part.
				if(status) *status = false;
				return String();
			}
			done += chunk;
		}
		return str;
	}

	bool Stream::writeString(const String &str, char term) {
		if(write(str.get(), str.size()) != str.size()) return false;
		return (write(&term, 1) == 1);
	}

	bool Stream::writeString(const char *str, char term) {
		size_t length = (str) ? strlen(str) : 0;
		if(length && write(str, length) != length) return false;
		return (write(&term, 1) == 1);
	}

	String Stream::readString(char term, bool *status, uint32_t size) {
		String str;
		// Becomes true only when term is found. At the end of the data the characters so far are
		// still returned, with a given status set to false.
		bool ret = false;
		while(true) {
			uint8_t byte = 0xff;
			size_t count = read(&byte, 1);
			// the byte is read before the count is tested: at most size characters
			if(size == 0 || count == 0) break;
			if(byte == (uint8_t)term) {
				ret = true;
				break;
			}
			str.append((char)byte);
			size--;
		}
		if(status && *status) *status = ret;
		return str;
	}

	bool Stream::puts(const char *str) {
		if(str == nullptr) return true;
		size_t length = strlen(str);
		return (write(str, length) == length);
	}

	bool Stream::puts(const String &str) {
		return (write(str.get(), str.size()) == str.size());
	}

	bool Stream::vprintf(const char *format, va_list args) {
		StringStack<CacheSize> str;
		str.vprintf(format, args);
		return (write(str.get(), str.size()) == str.size());
	}

	bool Stream::printf(const char *format, ...) {
		va_list args;
		va_start(args, format);
		bool ret = vprintf(format, args);
		va_end(args);
		return ret;
	}

	String Stream::gets(bool *status) {
		String str;
		size_t size = getSize();
		size_t offset = tell();
		if(offset < size) {
			size -= offset;
			// Only a hint: the loop below goes by isAvailable(), as the size may not match what
			// the stream delivers.
			str.reserve((size < String::MaxCapacity) ? (uint32_t)size : (uint32_t)String::MaxCapacity);
		}
		char buffer[BufferSize];
		while(isAvailable()) {
			size_t count = read(buffer, sizeof(buffer));
			// isAvailable() can still be true at the very end, for instance on a cached Source
			// before its FILE has seen the end, so an empty read has to end the loop.
			if(count == 0) break;
			str.append(buffer, (uint32_t)count);
		}
		if(status && *status) *status = !str.empty();
		return str;
	}

	/*****************************************************************************\
	 *
	 * tokens and lines
	 *
	\*****************************************************************************/

	static bool is_blank(uint8_t c) {
		return (c == '\t' || c == '\n' || c == '\r' || c == ' ');
	}

	// Bytes of a stream one virtual call at a time, or through a caller's cache
	// of up to CacheSize bytes; only the bytes of the last refill are examined.
	// append_until appends bytes to dest, dropping carriage returns (and zero
	// bytes, which a string never holds), up to the first byte that stop
	// accepts; it returns that byte, consumed, or -1 at the end of the data.
	struct DirectBytes {
		// Takes no byte beyond the stop byte, so the stream's position is exact after each call.
		Stream &stream;
		bool next(uint8_t &c) { return (stream.read(&c, 1) == 1); }
		bool isAvailable() { return stream.isAvailable(); }
		template <class Stop> int32_t append_until(String &dest, Stop stop) {
			uint8_t c = 0;
			while(next(c)) {
				if(stop(c)) return c;
				if(c != '\r') dest.append((char)c);
			}
			return -1;
		}
	};

	// Bytes of a stream over memory (getData() is set), a block at a time: the
	// bytes read past the end of the line or token are given back with a seek,
	// which such a stream always grants within what it just delivered.
	struct BlockState {
		static constexpr uint32_t Size = 256;
		explicit BlockState(Stream &s) : stream(s) {}
		~BlockState() { give_back(); }
		void give_back() {
			// With 256 bytes read and 40 used, the stream moves back by 216.
			if(offset < size) stream.seekCur(-(int64_t)(size - offset));
			offset = size = 0;
		}
		Stream &stream;
		uint32_t offset = 0;
		uint32_t size = 0;
		uint8_t data[Size];
	};

	struct BlockBytes {
		// A reference, because BlockBytes is passed by value: its copies share one position, and
		// the rest is given back once.
		BlockState &state;
		bool refill() {
			state.size = (uint32_t)state.stream.read(state.data, BlockState::Size);
			state.offset = 0;
			return (state.size != 0);
		}
		bool next(uint8_t &c) {
			if(state.offset >= state.size && !refill()) return false;
			c = state.data[state.offset++];
			return true;
		}
		// unread bytes of the block are data the stream still holds
		bool isAvailable() { return (state.offset < state.size || state.stream.isAvailable()); }
		template <class Stop> int32_t append_until(String &dest, Stop stop) {
			while(true) {
				if(state.offset >= state.size && !refill()) return -1;
				const uint8_t *data = state.data;
				uint32_t end = state.offset;
				while(end < state.size && data[end] != '\r' && data[end] != 0 && !stop(data[end])) end++;
				// Appends the run found so far in one call. For "ab\r\n" that is "ab"; the
				// carriage return is then skipped, an empty run follows, and the line feed is
				// returned as the stop byte.
				dest.append((const char*)data + state.offset, end - state.offset);
				if(end == state.size) {
					state.offset = end;
					continue;
				}
				uint8_t c = data[end];
				state.offset = end + 1;
				if(c != '\r' && c != 0) return c;
			}
		}
	};

	struct CachedBytes {
		Stream &stream;
		// cache and offset belong to the caller and carry over between calls. The stream is ahead
		// of the text by cache.size() - offset bytes, so each read of the same text must pass the
		// same pair, and reading the stream directly in between would skip those bytes.
		String &cache;
		uint32_t &offset;
		bool refill() {
			cache.resize(CacheSize);
			size_t count = stream.read(cache.get(), CacheSize);
			// Cut to what arrived; at the end this leaves an empty cache, and the next call tries
			// the stream again.
			cache.resize((uint32_t)count);
			offset = 0;
			return (count != 0);
		}
		bool next(uint8_t &c) {
			if(offset >= cache.size() && !refill()) return false;
			c = (uint8_t)cache.get()[offset++];
			return true;
		}
		bool isAvailable() { return (offset < cache.size() || stream.isAvailable()); }
		// whole runs of the cache at a time
		template <class Stop> int32_t append_until(String &dest, Stop stop) {
			while(true) {
				if(offset >= cache.size() && !refill()) return -1;
				const uint8_t *data = (const uint8_t*)cache.get();
				uint32_t size = cache.size();
				uint32_t end = offset;
				while(end < size && data[end] != '\r' && data[end] != 0 && !stop(data[end])) end++;
				dest.append((const char*)data + offset, end - offset);
				if(end == size) {
					offset = size;
					continue;
				}
				uint8_t c = data[end];
				offset = end + 1;
				if(c != '\r' && c != 0) return c;
			}
		}
	};

	template <class Bytes> static bool read_token(Bytes bytes, String &dest, bool clear) {
		if(clear) dest.clear();
		uint8_t c = 0;
		while(true) {
			if(!bytes.next(c)) return !dest.empty();
			if(!is_blank(c)) break;
		}
		dest.append((char)c);
		// A carriage return does not end a token: append_until() drops it, so "a\rb" is read as
		// "ab". The blank that ends the token is consumed.
		bytes.append_until(dest, [](uint8_t b) { return (b == '\t' || b == '\n' || b == ' '); });
		return !dest.empty();
	}

	template <class Bytes> static bool read_line(Bytes bytes, String &dest, bool empty, bool clear) {
		if(clear) dest.clear();
		uint8_t c = 0;
		while(true) {
			if(!bytes.next(c)) return !dest.empty();
			if(c == '\r') continue;
			if(c == '\n') {
				// an empty line: visible while data remains
				if(empty) return bytes.isAvailable();
				continue;
			}
			break;
		}
		dest.append((char)c);
		bytes.append_until(dest, [](uint8_t b) { return (b == '\n'); });
		// The last line counts even when no line feed ends it.
		return !dest.empty();
	}

	// uncached reads: a block at a time over memory, a byte at a time otherwise
	template <class Read> static bool read_bytes(Stream &stream, Read read) {
		if(stream.getData() == nullptr) return read(DirectBytes { stream });
		// Has to outlive the reader, which holds it by reference; its destructor gives back the
		// unused bytes once the result is known.
		BlockState state(stream);
		return read(BlockBytes { state });
	}

	String Stream::readToken(bool *status) {
		String str;
		bool ret = read_bytes(*this, [&](auto bytes) { return read_token(bytes, str, true); });
		// Unlike in the number readers, status is set whatever it held before.
		if(status) *status = ret;
		return str;
	}

	bool Stream::readToken(String &dest, bool clear) {
		return read_bytes(*this, [&](auto bytes) { return read_token(bytes, dest, clear); });
	}

	bool Stream::readToken(String &dest, String &cache, uint32_t &offset, bool clear) {
		return read_token(CachedBytes { *this, cache, offset }, dest, clear);
	}

	String Stream::readLine(bool *status) {
		String str;
		bool ret = read_bytes(*this, [&](auto bytes) { return read_line(bytes, str, false, true); });
		if(status) *status = ret;
		return str;
	}

	bool Stream::readLine(String &dest, bool empty, bool clear) {
		return read_bytes(*this, [&](auto bytes) { return read_line(bytes, dest, empty, clear); });
	}

	bool Stream::readLine(String &dest, String &cache, uint32_t &offset, bool empty, bool clear) {
		return read_line(CachedBytes { *this, cache, offset }, dest, empty, clear);
	}

	/*****************************************************************************\
	 *
	 * copying
	 *
	\*****************************************************************************/

	// copies size bytes (0: what remains in src) in blocks; name is the operation for the messages
	static size_t copy_stream(Stream &src, Stream &dest, size_t size, bool *status, const char *name) {
		if(size == 0) {
			size_t length = src.getSize();
			size_t offset = src.tell();
			// Nothing left is no failure: status is not touched.
			if(offset >= length) return 0;
			size = length - offset;
		}
		uint8_t buffer[BufferSize];
		size_t ret = 0;
		while(ret < size) {
			size_t chunk = size - ret;
			// 70000 bytes go as 32768, 32768 and 4464.
			if(chunk > sizeof(buffer)) chunk = sizeof(buffer);
			// The source must deliver each chunk in full. On a short read the partial chunk is not
			// written, though src may already have moved past it, and ret counts only the chunks
			// written completely.
			if(src.read(buffer, chunk) != chunk) {
				Log::printf(Log::Error, "Stream::%s(): can't read stream\n", name);
				if(status) *status = false;
				return ret;
			}
			if(dest.write(buffer, chunk) != chunk) {
				Log::printf(Log::Error, "Stream::%s(): can't write stream\n", name);
				if(status) *status = false;
				return ret;
			}
			ret += chunk;
		}
		return ret;
	}

	size_t Stream::readStream(Stream &dest, size_t size, bool *status) {
		return copy_stream(*this, dest, size, status, "readStream");
	}

	size_t Stream::writeStream(Stream &src, size_t size, bool *status) {
		return copy_stream(src, *this, size, status, "writeStream");
	}

} // namespace Pelk
