// Keyed cache file: binary blobs stored under string keys, so that results
// that are expensive to produce survive between runs.
//
// The file is append-only: blobs follow one another from offset 0, and a
// header after the last one lists every key with the position and size of
// its blob; the file's last four bytes give the header's length, so it is
// found from the end. Header layout (little-endian):
//   "PelkShader01", u32 key count, per key in ascending order its string and
//   u32e entry index, per entry its u64e offset and u32e size, u32 length of
//   the header including these four bytes.
// Every public operation holds the cache's spin lock.
#pragma once

#include "PelkArray.h"
#include "PelkAtomic.h"
#include "PelkMap.h"
#include "PelkStream.h"
#include "PelkString.h"

namespace Pelk {

	class File;

	class Cache {
	public:
		Cache();
		~Cache();

		/// Closes the cache; lock false when the caller holds the lock.
		void clear(bool lock = true);

		bool isOpened() const { return !name.empty(); }

		/// Loads the header of the file, or starts an empty cache. A damaged
		/// cache file (one that holds the magic) is recreated; any other file
		/// is left untouched and the cache stays closed.
		bool open(const char *n);
		/// Starts an empty cache in a new or truncated file.
		bool create(const char *n);

		/// The key is known with a blob that is not empty.
		bool check(const String &hash);
		/// Copies the key's blob into the stream from its start; a failed read forgets the key.
		bool load(const String &hash, Stream &stream);
		/// Appends the whole stream as the key's blob; with header the header is written.
		bool save(const String &hash, Stream &stream, bool header = true);
		/// Writes the header.
		bool flush();

		enum : uint32_t {
			Magic0 = 0x6b6c6550,	// "Pelk"
			Magic1 = 0x64616853,	// "Shad"
			Magic2 = 0x31307265,	// "er01"
		};

	private:
		Cache(const Cache&) = delete;
		Cache &operator=(const Cache&) = delete;

		// the header at the file's position; the file ends after it
		bool write_header();
		// reads the header of the open file; false with the message logged
		bool read_header(size_t size);
		// the file holds the magic somewhere: it is a (damaged) cache file
		bool has_magic();

		String name;
		SpinLock lock;
		bool readonly = true;
		size_t header_offset = 0;
		File *file = nullptr;
		Map<String, uint32_t> indices;
		Array<uint64_t> offsets;
		Array<uint32_t> sizes;
	};

} // namespace Pelk
