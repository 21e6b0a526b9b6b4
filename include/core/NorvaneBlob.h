// Growable in-memory byte stream with base64, MD5 and SHA-1, and the loader
// of embedded compressed resources.
//
// A blob always owns its bytes: every way of filling it copies them in. Its
// position stays within the content; out-of-range seeks clamp and return
// false, and a write past the end grows the blob by half again what it needs.
//
// Embedded resources are arrays of 256-byte rows: byte 0 is 254 minus the
// number n of payload bytes in the row (0 for a full row of 254), bytes 1 to
// n the payload, the rest zero; a row starting with 255 ends the table. The
// joined payloads are one zlib stream, whose inflated bytes are the resource.
#pragma once

#include "NorvaneStream.h"

namespace Norvane {

	class NORVANE_API Blob : public Stream {
		NORVANE_HANDLE_DERIVED(Blob, 3)
	public:
		/// These create the blob at once; a null name leaves it unnamed.
		explicit Blob(const char *name);
		explicit Blob(const String &name);
		Blob(const uint8_t *data, size_t size, const char *name = nullptr);
		explicit Blob(const uint8_t (*blob)[256], const char *name = nullptr);
		/// With move, takes over the other handle, which is left empty; else a
		/// new blob holding a copy of the other's data and name.
		Blob(const Blob &blob, bool move);

		// buffer management

		/// Frees the buffer; the name stays.
		void release();
		/// Length 0 and position at the start; the buffer stays.
		void clear();
		void setName(const char *name);
		void setName(const String &name);
		/// Sets the length; the buffer grows to exactly size, new bytes are not initialised.
		void setSize(size_t size);
		/// Reserves room for size bytes.
		void setCapacity(size_t size);
		size_t getCapacity() const;

		/// Copies size bytes; position at the start.
		bool setData(const uint8_t *data, size_t size);
		/// Loads an embedded resource; logs one Error line and returns false when it is broken.
		bool setData(const uint8_t (*blob)[256]);
		/// Copies the other's data and (when not empty) its name.
		bool setData(const Blob &blob);

		uint8_t *getData();
		const uint8_t *getData() const;

		// encodings and digests of the next size bytes (0, or more than
		// remain: up to the end); they move the position past those bytes

		/// Base64 text without line breaks.
		String encodeBase64(size_t size = 0);
		/// Decodes base64 text (blanks skipped) and writes the bytes at the position.
		bool decodeBase64(const char *str);

		/// Four words of MD5, in the order of its printed form.
		void getMD5(uint32_t *hash, size_t size = 0);
		/// Five words of SHA-1, H0 to H4.
		void getSHA1(uint32_t *hash, size_t size = 0);
		/// Lower-case hexadecimal digests.
		String getMD5(size_t size = 0);
		String getSHA1(size_t size = 0);

		static String getMD5(const String &str);
		static String getSHA1(const String &str);
		static String getMD5(const void *src, size_t size);
		static String getSHA1(const void *src, size_t size);
		/// Digests of the next size bytes of a stream (0: what remains);
		/// empty, with one Error line, when it ends early.
		static String getMD5(Stream &src, size_t size = 0);
		static String getSHA1(Stream &src, size_t size = 0);
	};

} // namespace Norvane
