// Byte stream of the public interface: the handle over any stream of the
// library, with the binary vocabulary every stream shares.
//
// Streams come from the concrete classes (Blob, File, Source, Socket,
// SocketSSL); a default Stream handle has no object of its own. The byte
// layouts are fixed and portable:
//   - numbers are little-endian, floats IEEE 754 binary32/binary64;
//   - u32e/u64e are 7-bit groups, least significant first, with bit 7 set
//     on the LAST byte (0 is 0x80, 127 is 0xff, 128 is 0x00 0x81); i32e/i64e
//     store the sign in bit 0 (-1 is 0x83);
//   - strings are a u32e length and the bytes, or bytes and a terminator;
//   - zlib and LZ4 blocks are a u32e packed size and the packed bytes.
//
// Optional status arguments (may be null): number readers only clear a flag
// that is still true, so that a run of reads is tested once at the end;
// string, copy and block operations set it to false on failure;
// readToken(status) and readLine(status) assign it.
#pragma once

#include <cstdarg>

#include "NorvaneHandle.h"
#include "NorvaneString.h"

namespace Norvane {

	class NORVANE_API Stream {
		NORVANE_HANDLE_VIRTUAL(Stream)
	public:
		/// New handle, owning a new stream of the same class that takes over
		/// this one's open state; this stream is left closed.
		Stream move();

		/// False also for an empty handle, or one whose object is not created yet.
		bool isOpened() const;
		bool isMapped() const;
		bool isAvailable() const;
		size_t getSize() const;
		String getName() const;

		size_t tell();
		bool seek(size_t offset);
		/// Moves to getSize() - offset.
		bool seekBack(size_t offset);
		bool seekCur(int64_t offset);

		/// Content when mapped, else null.
		const uint8_t *getData() const;

		size_t read(void *dest, size_t size);
		size_t write(const void *src, size_t size);
		bool flush();

		// little-endian numbers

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
		bool writeu32e(uint32_t value);
		bool writeu64e(uint64_t value);
		/// The most negative value of the width has no code and is refused.
		bool writei32e(int32_t value);
		bool writei64e(int64_t value);

		// strings and text

		bool writeString(const String &str);
		bool writeString(const char *str);
		String readString(bool *status = nullptr);
		bool writeString(const String &str, char term);
		bool writeString(const char *str, char term);
		/// Bytes up to term, at most size of them.
		String readString(char term, bool *status = nullptr, uint32_t size = Maxu32);

		bool puts(const char *str);
		bool puts(const String &str);
		bool vprintf(const char *format, va_list args);
		bool printf(const char *format, ...);
		/// Everything that remains.
		String gets(bool *status = nullptr);

		/// Next token separated by tab, line feed, carriage return or space.
		String readToken(bool *status = nullptr);
		bool readToken(String &dest, bool clear = true);
		/// Next non-empty line.
		String readLine(bool *status = nullptr);
		/// With empty, empty lines are returned too.
		bool readLine(String &dest, bool empty = false, bool clear = true);

		// copying, in blocks of 32768 bytes; size 0: what remains in the source

		size_t readStream(Stream &dest, size_t size = 0, bool *status = nullptr);
		size_t writeStream(Stream &src, size_t size = 0, bool *status = nullptr);

		// compressed blocks; zlib levels -1 (default) or 0 to 9, LZ4 levels
		// below 0 the fast coder (acceleration -level), 0 and above the
		// high-compression coder

		size_t writeZip(const void *src, size_t size, int32_t level = -1);
		size_t writeZipFast(const void *src, size_t size);
		size_t writeZipBest(const void *src, size_t size);
		/// The block must expand to exactly size bytes.
		size_t readZip(void *dest, size_t size);
		size_t writeLz4(const void *src, size_t size, int32_t level = -1);
		size_t writeLz4Fast(const void *src, size_t size);
		size_t writeLz4Best(const void *src, size_t size);
		/// Bytes produced, at most size.
		size_t readLz4(void *dest, size_t size);

		/// Inflates src into this stream: window 15 zlib, -15 raw deflate, 31
		/// gzip; more than limit bytes of output fail. Returns the bytes produced.
		size_t decodeZip(Stream &src, size_t size = 0, bool *status = nullptr, int32_t window = 15, size_t limit = SIZE_MAX);
		size_t encodeZip(Stream &dest, size_t size = 0, bool *status = nullptr, int32_t level = -1);
		size_t encodeZipFast(Stream &dest, size_t size = 0, bool *status = nullptr);
		size_t encodeZipBest(Stream &dest, size_t size = 0, bool *status = nullptr);
		size_t decodeLz4(Stream &src, size_t size = 0, bool *status = nullptr);
		size_t encodeLz4(Stream &dest, size_t size = 0, bool *status = nullptr, int32_t level = -1);
		size_t encodeLz4Fast(Stream &dest, size_t size = 0, bool *status = nullptr);
		size_t encodeLz4Best(Stream &dest, size_t size = 0, bool *status = nullptr);
	};

} // namespace Norvane
