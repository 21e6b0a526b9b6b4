// Abstract byte stream of the implementation layer and its binary vocabulary.
//
// Concrete streams implement the virtual operations; everything else is built
// on them and is the same for every stream:
//   - little-endian fixed-width numbers (IEEE 754 binary32/binary64 floats);
//   - variable-length integers u32e/u64e/i32e/i64e: 7-bit groups, least
//     significant first, bit 7 set on the LAST byte; a fifth (u32e) or ninth
//     (u64e) byte carries the top bits whole; the signed forms store the sign
//     in bit 0 (v >= 0 as 2v, v < 0 as 2(-v) + 1);
//   - strings with a u32e length prefix, or ended by a terminator byte;
//   - whitespace-separated tokens and lines, uncached or through a 4096-byte
//     cache held by the caller;
//   - zlib and LZ4 blocks (a u32e packed size, then the packed bytes) and the
//     unframed transcoders decodeZip/encodeZip/decodeLz4/encodeLz4
//     (PelkStreamZip.cpp).
//
// Optional status arguments (may be null): number readers only clear a flag
// that is still true (a run of reads is tested once at the end); string, copy
// and block operations set it to false on failure; readToken(status) and
// readLine(status) assign it.
#pragma once

#include <cstdarg>

#include "PelkString.h"

namespace Pelk {

	class Stream {
	public:
		Stream() {}
		virtual ~Stream() {}

		// operations of every concrete stream

		/// New heap stream of the same class, owned by the caller, that takes
		/// over the open state; this stream is left closed and empty.
		virtual Stream *move() = 0;

		virtual bool isOpened() const = 0;
		/// The whole content is addressable through getData().
		virtual bool isMapped() const = 0;
		/// More data can be read at the current position.
		virtual bool isAvailable() const = 0;
		/// Total size in bytes.
		virtual size_t getSize() const = 0;
		virtual const String &getName() const = 0;

		virtual size_t tell() = 0;
		/// Bytes from the position to the end (0 past it).
		size_t getLeft() {
			size_t size = getSize(), position = tell();
			return (position < size) ? size - position : 0;
		}
		virtual bool seek(size_t offset) = 0;
		/// Moves to getSize() - offset.
		virtual bool seekBack(size_t offset) = 0;
		virtual bool seekCur(int64_t offset) = 0;

		/// Content when mapped, else null.
		virtual const uint8_t *getData() const = 0;

		/// Bytes read: 0 at the end or on failure.
		virtual size_t read(void *dest, size_t size) = 0;
		/// Bytes written.
		virtual size_t write(const void *src, size_t size) = 0;
		virtual bool flush() = 0;

		/// The stream is open.
		explicit operator bool() const { return isOpened(); }

		// little-endian numbers; a short read leaves the missing high bytes zero

		int8_t readi8(bool *status = nullptr);
		uint8_t readu8(bool *status = nullptr);
		int16_t readi16(bool *status = nullptr);
		uint16_t readu16(bool *status = nullptr);
		int32_t readi32(bool *status = nullptr);
		uint32_t readu32(bool *status = nullptr);
		int64_t readi64(bool *status = nullptr);
		uint64_t readu64(bool *status = nullptr);
		float readf32(bool *status = nullptr);
		double readf64(bool *status = nullptr);

		// big-endian numbers (chunked and record formats); a short read leaves the missing bytes zero

		int16_t readi16b(bool *status = nullptr);
		uint16_t readu16b(bool *status = nullptr);
		int32_t readi32b(bool *status = nullptr);
		uint32_t readu32b(bool *status = nullptr);
		int64_t readi64b(bool *status = nullptr);
		uint64_t readu64b(bool *status = nullptr);
		float readf32b(bool *status = nullptr);
		double readf64b(bool *status = nullptr);

		bool writei8(int8_t value);
		bool writeu8(uint8_t value);
		bool writei16(int16_t value);
		bool writeu16(uint16_t value);
		bool writei32(int32_t value);
		bool writeu32(uint32_t value);
		bool writei64(int64_t value);
		bool writeu64(uint64_t value);
		bool writef32(float value);
		bool writef64(double value);

		// variable-length numbers

		uint32_t readu32e(bool *status = nullptr);
		uint64_t readu64e(bool *status = nullptr);
		int32_t readi32e(bool *status = nullptr);
		int64_t readi64e(bool *status = nullptr);

		/// True when every byte was written; stops at the first that fails.
		bool writeu32e(uint32_t value);
		bool writeu64e(uint64_t value);
		/// The most negative value of the width has no code: refused, nothing is written.
		bool writei32e(int32_t value);
		bool writei64e(int64_t value);

		// strings and text

		/// u32e byte length, then the bytes; a null string has length 0.
		bool writeString(const String &str);
		bool writeString(const char *str);
		/// Length-prefixed string; a prefix beyond what the stream still holds fails at once.
		String readString(bool *status = nullptr);

		/// The bytes, then the terminator (not written when the text was cut short).
		bool writeString(const String &str, char term);
		bool writeString(const char *str, char term);
		/// Bytes up to term, at most size of them; the terminator must come within the first size bytes.
		String readString(char term, bool *status = nullptr, uint32_t size = Maxu32);

		/// The text without terminator or newline.
		bool puts(const char *str);
		bool puts(const String &str);
		/// Formats (String::vprintf) and writes the whole text at once.
		bool vprintf(const char *format, va_list args);
		bool printf(const char *format, ...);

		/// Everything that remains.
		String gets(bool *status = nullptr);

		/// Next token: whitespace is tab, line feed, carriage return and space;
		/// a carriage return inside a token is dropped.
		String readToken(bool *status = nullptr);
		bool readToken(String &dest, bool clear = true);
		/// The same through a caller-held cache: start with an empty cache and
		/// an offset at or past its length (Maxu32), keep both between calls.
		bool readToken(String &dest, String &cache, uint32_t &offset, bool clear = true);

		/// Next non-empty line, without carriage returns and line feed.
		String readLine(bool *status = nullptr);
		/// With empty, empty lines are returned too (true while data remains).
		bool readLine(String &dest, bool empty = false, bool clear = true);
		bool readLine(String &dest, String &cache, uint32_t &offset, bool empty = false, bool clear = true);

		// copying between streams, in blocks of 32768 bytes; size 0: what remains in the source

		/// Copies size bytes of this stream into dest; returns the bytes of the completed blocks.
		size_t readStream(Stream &dest, size_t size = 0, bool *status = nullptr);
		/// Copies size bytes of src into this stream.
		size_t writeStream(Stream &src, size_t size = 0, bool *status = nullptr);

		// compressed blocks (PelkStreamZip.cpp); levels: zlib -1 (default) or
		// 0 to 9; LZ4 below 0 the fast coder with acceleration -level, 0 and
		// above the high-compression coder at that level

		/// zlib block of size bytes; returns size, or 0.
		size_t writeZip(const void *src, size_t size, int32_t level = -1);
		size_t writeZipFast(const void *src, size_t size);
		size_t writeZipBest(const void *src, size_t size);
		/// zlib block that must expand to exactly size bytes; returns size, or 0.
		size_t readZip(void *dest, size_t size);

		/// LZ4 block of size bytes; returns size, or 0.
		size_t writeLz4(const void *src, size_t size, int32_t level = -1);
		size_t writeLz4Fast(const void *src, size_t size);
		size_t writeLz4Best(const void *src, size_t size);
		/// LZ4 block into at most size bytes; returns the bytes produced, or 0.
		size_t readLz4(void *dest, size_t size);

		/// Inflates data from src into this stream: window 15 zlib, -15 raw
		/// deflate, 31 gzip. size only sizes the buffers (0: 32768 bytes of
		/// input); more than limit bytes of output fail. Input read past the end
		/// of the compressed data is given back to a src that can seek.
		/// Returns the bytes produced.
		size_t decodeZip(Stream &src, size_t size = 0, bool *status = nullptr, int32_t window = 15, size_t limit = SIZE_MAX);
		/// Deflates size bytes of this stream (0: what remains) into one zlib
		/// stream in dest; returns the bytes consumed.
		size_t encodeZip(Stream &dest, size_t size = 0, bool *status = nullptr, int32_t level = -1);
		size_t encodeZipFast(Stream &dest, size_t size = 0, bool *status = nullptr);
		size_t encodeZipBest(Stream &dest, size_t size = 0, bool *status = nullptr);

		/// Decodes size bytes of src (0: what remains) as one raw LZ4 block into
		/// this stream through a window of about 256 KiB; returns size.
		size_t decodeLz4(Stream &src, size_t size = 0, bool *status = nullptr);
		/// Encodes size bytes of this stream (0: what remains) into one raw LZ4
		/// block in dest; returns the bytes consumed.
		size_t encodeLz4(Stream &dest, size_t size = 0, bool *status = nullptr, int32_t level = -1);
		size_t encodeLz4Fast(Stream &dest, size_t size = 0, bool *status = nullptr);
		size_t encodeLz4Best(Stream &dest, size_t size = 0, bool *status = nullptr);

	protected:
		/// Bytes a length prefix read at the position may claim: what remains
		/// when the stream is mapped (its size is then exact), else SIZE_MAX;
		/// readers of other streams take such data in pieces of PrefixChunk
		/// bytes and more, so that a false prefix allocates little before the
		/// stream runs dry.
		size_t prefix_limit();
		static constexpr size_t PrefixChunk = 65536;
	};

} // namespace Pelk
