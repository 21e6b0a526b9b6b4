// Growable in-memory byte stream with base64, MD5 and SHA-1, and the loader
// of the embedded compressed resources.
//
// Embedded resources are arrays of 256-byte rows: byte 0 is 254 minus the
// number n of payload bytes in the row (0 for a full row), bytes 1 to n the
// payload, the rest zero; a row starting with 255 ends the table. The joined
// payloads are one zlib stream, whose inflated bytes are the resource.
#pragma once

#include "PelkStream.h"

namespace Pelk {

	class Blob : public Stream {
	public:
		explicit Blob(const char *name = nullptr);
		Blob(const uint8_t *data, size_t size, const char *name = nullptr);
		Blob(const uint8_t (*blob)[256], const char *name = nullptr);
		/// With move, takes over the other's content, name and position and
		/// leaves it open and empty; else copies its data and name.
		Blob(const Blob &blob, bool move = true);
		/// Takes over the other's storage; the other is left closed.
		Blob(Blob &&blob);
		~Blob() override;

		/// Transfers: takes the other's storage and gives it a new empty one.
		Blob &operator=(const Blob &blob);
		/// Takes the other's storage; the other is left closed.
		Blob &operator=(Blob &&blob);

		Stream *move() override;

		// buffer management

		/// Frees the buffer; the name stays.
		void release();
		/// Fits the buffer to the length.
		void shrink();
		/// Length 0 and position at the start; the buffer stays.
		void clear();

		void setName(const char *name);
		void setName(const String &name);

		/// Sets the length, growing the buffer to exactly size; new bytes are
		/// not initialised and the position keeps its offset. When the memory
		/// can't be had an Error line is logged and the blob stays as it was.
		void setSize(size_t size);
		/// Reserves room for size bytes (growth rule: half again the need).
		void setCapacity(size_t size);
		size_t getCapacity() const;

		/// Copies size bytes; position at the start.
		bool setData(const uint8_t *data, size_t size);
		/// Loads an embedded resource; false when it is broken.
		bool setData(const uint8_t (*blob)[256]);
		/// Copies the other's data and (when not empty) its name; the position stays.
		bool setData(const Blob &blob);

		uint8_t *getData();
		const uint8_t *getData() const override;

		// stream operations

		bool isOpened() const override;
		bool isMapped() const override;
		bool isAvailable() const override;
		size_t getSize() const override;
		const String &getName() const override;

		size_t tell() override;
		/// Out-of-range positions clamp to the content and return false.
		bool seek(size_t offset) override;
		bool seekBack(size_t offset) override;
		bool seekCur(int64_t offset) override;

		size_t read(void *dest, size_t size) override;
		/// Grows the content as needed; always writes size bytes.
		size_t write(const void *src, size_t size) override;
		bool flush() override;

		// encodings and digests of the next size bytes (0 or more than remain:
		// up to the end); they move the position past those bytes

		/// Base64 text; a line break follows the first complete group of four
		/// characters that takes a line past wrap characters (Maxu32: none).
		String encodeBase64(size_t size = 0, uint32_t wrap = Maxu32);
		/// Decodes base64 text and writes the bytes at the position; false on truncated text.
		bool decodeBase64(const char *str);

		/// Digest words: MD5 in the order of its printed form, SHA-1 H0 to H4.
		void getMD5(uint32_t *hash, size_t size = 0);
		void getSHA1(uint32_t *hash, size_t size = 0);
		/// Lower-case hexadecimal digests.
		String getMD5(size_t size = 0);
		String getSHA1(size_t size = 0);

		static String getMD5(const String &str);
		static String getSHA1(const String &str);
		static String getMD5(const void *src, size_t size);
		static String getSHA1(const void *src, size_t size);
		/// Digests of the next size bytes read from a stream (0: what remains);
		/// empty when the stream ends early.
		static String getMD5(Stream &src, size_t size = 0);
		static String getSHA1(Stream &src, size_t size = 0);

	private:
		struct BlobImpl;

		// the range of size bytes from the position, clamped to the content
		size_t get_range(size_t size) const;
		// reserves size bytes: exactly, or by the growth rule; false with an
		// Error line when the memory can't be had
		bool reserve(size_t size, bool exact);

		BlobImpl *impl;
	};

} // namespace Pelk
