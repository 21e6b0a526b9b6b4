// Keyed cache file.
#include <cstring>

#include <unistd.h>

#include "PelkCache.h"
#include "PelkFile.h"
#include "PelkLog.h"

namespace Pelk {

	namespace {

		// These are the bytes that Magic0 to Magic2 give when written little-endian, so a change
		// here needs the same change in the enum. MagicSize leaves out the terminating zero.
		constexpr char MagicText[] = "PelkShader01";
		constexpr size_t MagicSize = 12;
		// magic, key count and length
		constexpr size_t HeaderMinSize = MagicSize + 4 + 4;

	} // namespace

	/*
	 */
	Cache::Cache() {
	}

	Cache::~Cache() {
		// No header is written on the way out: blobs saved with header false are not found by the
		// next run unless flush() came first.
		clear(true);
	}

	void Cache::clear(bool l) {
		if(l) lock.lock();
		name.clear();
		readonly = true;
		header_offset = 0;
		delete file;
		file = nullptr;
		indices.clear();
		offsets.release();
		sizes.release();
		if(l) lock.unlock();
	}

	/*
	 */
	bool Cache::open(const char *n) {
		AtomicLock guard(lock);
		clear(false);
		name = n;
		// A name without a regular file still counts as opened: file stays null and the first
		// save() creates it. An empty name returns true as well, but isOpened() then stays false.
		if(name.empty() || !File::isFile(n)) return true;
		size_t size = File::getSize(n);
		if(size == 0) return create(n);
		file = new File();
		// Opened for reading only, with readonly still set by clear(); save() reopens the file for
		// update when there is something to write.
		if(!file->open(n, "rb")) {
			Log::printf(Log::Error, "Cache::open(): can't open \"%s\" file\n", n);
			clear(false);
			return false;
		}
		if(read_header(size)) return true;
		// recreate only what is a cache file
		if(has_magic()) return create(n);
		Log::printf(Log::Error, "Cache::open(): \"%s\" is not a cache file\n", n);
		clear(false);
		return false;
	}

	// Works back from the last four bytes: in a 160-byte file whose last word is 60, header_offset
	// becomes 100, the end of the blobs and the place of the next one. On false the members may be
	// partly filled, so the caller has to clear or recreate the cache.
	bool Cache::read_header(size_t size) {
		bool status = true;
		uint32_t length = 0;
		if(size >= HeaderMinSize && file->seek(size - 4)) length = file->readu32(&status);
		// Both bounds are checked before size - length is computed, which would wrap for a length
		// beyond the file.
		if(!status || length < HeaderMinSize || length > size || !file->seek(size - length)) {
			Log::print(Log::Error, "Cache::open(): can't seek to the header\n");
			return false;
		}
		header_offset = size - length;
		uint32_t magic[3];
		if(file->read(magic, MagicSize) != MagicSize) {
			Log::print(Log::Error, "Cache::open(): can't read magic\n");
			return false;
		}
		if(memcmp(magic, MagicText, MagicSize) != 0) {
			uint8_t *bytes = reinterpret_cast<uint8_t*>(magic);
			uint32_t words[3];
			// Put together byte by byte, so the logged words compare with the Magic values on any
			// host: the bytes "Pelk" show as 0x6b6c6550.
			for(uint32_t i = 0; i < 3; i++) words[i] = (uint32_t)bytes[i * 4] | ((uint32_t)bytes[i * 4 + 1] << 8) | ((uint32_t)bytes[i * 4 + 2] << 16) | ((uint32_t)bytes[i * 4 + 3] << 24);
			Log::printf(Log::Error, "Cache::open(): invalid magic 0x%08x 0x%08x 0x%08x\n", words[0], words[1], words[2]);
			return false;
		}
		// every key takes at least two bytes and every entry two more
		size_t room = length - HeaderMinSize;
		uint32_t count = file->readu32(&status);
		uint64_t num_entries = 0;
		// Refuses an impossible count before the loop starts: a 120-byte header leaves 100 bytes
		// of room, so more than 50 keys can't be real.
		if(status && count > room / 2) status = false;
		for(uint32_t i = 0; status && i < count; i++) {
			String key = file->readString(&status);
			uint32_t index = file->readu32e(&status);
			if(!status) break;
			indices.append(key, index);
			// Indices can have gaps, because load() drops keys but keeps their entries: keys at 0
			// and 4 need 5 entries. The sum is 64-bit so that index 0xffffffff doesn't wrap to 0.
			if((uint64_t)index + 1 > num_entries) num_entries = (uint64_t)index + 1;
		}
		// The entry count comes from the file's own indices, so it is checked before the arrays
		// are sized by it.
		if(!status || num_entries > room / 2) {
			Log::print(Log::Error, "Cache::open(): can't read indices\n");
			return false;
		}
		offsets.resize((uint32_t)num_entries);
		sizes.resize((uint32_t)num_entries);
		for(uint32_t i = 0; status && i < num_entries; i++) {
			offsets[i] = file->readu64e(&status);
			sizes[i] = file->readu32e(&status);
		}
		if(!status) {
			Log::print(Log::Error, "Cache::open(): can't read offsets\n");
			return false;
		}
		return true;
	}

	// Scans from the start in 64 KiB pieces, since in a damaged file the header may no longer be
	// where the last four bytes say.
	bool Cache::has_magic() {
		if(!file->seek(0)) return false;
		uint8_t buffer[65536];
		size_t kept = 0;
		while(true) {
			size_t count = file->read(buffer + kept, sizeof(buffer) - kept);
			if(count == 0) return false;
			count += kept;
			for(size_t i = 0; i + MagicSize <= count; i++) {
				if(buffer[i] == 'P' && memcmp(buffer + i, MagicText, MagicSize) == 0) return true;
			}
			// a magic across two reads
			kept = (count < MagicSize - 1) ? count : MagicSize - 1;
			// At most 11 bytes move to the front: a whole magic in this piece would have been
			// found, so just an unfinished one can go on in the next.
			memmove(buffer, buffer + count - kept, kept);
		}
	}

	bool Cache::create(const char *n) {
		clear(false);
		name = n;
		file = new File();
		if(!file->open(n, "wb+")) {
			Log::printf(Log::Error, "Cache::create(): can't create \"%s\" file\n", n);
			clear(false);
			return false;
		}
		readonly = false;
		return true;
	}

	/*
	 */
	bool Cache::check(const String &hash) {
		AtomicLock guard(lock);
		if(!isOpened()) return false;
		auto it = indices.find(hash);
		// A blob of size 0 counts as missing, as it does in load().
		return (it && it->data < sizes.size() && sizes[it->data] != 0);
	}

	bool Cache::load(const String &hash, Stream &stream) {
		AtomicLock guard(lock);
		if(!isOpened()) return false;
		auto it = indices.find(hash);
		if(!it || it->data >= sizes.size() || sizes[it->data] == 0) return false;
		uint32_t index = it->data;
		if(file == nullptr) {
			file = new File();
			if(!file->open(name.get(), "rb+")) {
				Log::printf(Log::Error, "Cache::load(): can't open \"%s\" file\n", name.get());
				clear(false);
				return false;
			}
			readonly = false;
		}
		if(!file->seek((size_t)offsets[index])) {
			Log::printf(Log::Error, "Cache::load(): can't seek to the \"%s\" cache\n", hash.get());
		} else {
			// a blob that reaches into the header or past the end is damage
			bool status = stream.seek(0) && offsets[index] + sizes[index] <= header_offset;
			// The stream is rewound after the copy so that the caller reads the blob from its
			// first byte.
			if(status && file->readStream(stream, sizes[index], &status) == sizes[index] && status && stream.seek(0)) return true;
			Log::printf(Log::Error, "Cache::load(): can't read \"%s\" cache\n", hash.get());
		}
		// Reached after a failed seek or read. The entry stays in the arrays so that the other
		// keys' indices still fit; the file itself changes when a header is next written.
		indices.remove(hash);
		return false;
	}

	bool Cache::save(const String &hash, Stream &stream, bool header) {
		AtomicLock guard(lock);
		if(!isOpened()) return false;
		if(file == nullptr || readonly) {
			if(file) file->close();
			else file = new File();
			// Offset 0 means there are no blob bytes to keep, so the file may be created or
			// truncated; otherwise "rb+" preserves them.
			if(!file->open(name.get(), (header_offset) ? "rb+" : "wb+")) {
				Log::printf(Log::Error, "Cache::save(): can't open \"%s\" file\n", name.get());
				clear(false);
				return false;
			}
			readonly = false;
		}
		// The new blob goes over the old header, so until write_header() runs the new layout
		// exists in memory alone.
		if(!file->seek(header_offset)) {
			Log::print(Log::Error, "Cache::save(): can't seek to the header\n");
			clear(false);
			return false;
		}
		size_t size = stream.getSize();
		// Entry sizes are stored in 32 bits, so a larger stream is refused; that closes the cache
		// just as a failed write does.
		bool status = (size <= Maxu32 && stream.seek(0));
		if(status && size) status = (file->writeStream(stream, size, &status) == size && status);
		if(!status) {
			Log::printf(Log::Error, "Cache::save(): can't write \"%s\" cache\n", hash.get());
			clear(false);
			return false;
		}
		indices.append(hash, offsets.size());
		offsets.append(header_offset);
		sizes.append((uint32_t)size);
		header_offset += size;
		// The file position is now right behind the blob, which is the new header_offset, as
		// write_header() requires.
		if(header) return write_header();
		return true;
	}

	bool Cache::flush() {
		AtomicLock guard(lock);
		if(!isOpened() || file == nullptr) return false;
		if(!file->seek(header_offset)) {
			Log::print(Log::Error, "Cache::flush(): can't seek to the header\n");
			clear(false);
			return false;
		}
		return write_header();
	}

	bool Cache::write_header() {
		bool status = file->writeu32(Magic0) && file->writeu32(Magic1) && file->writeu32(Magic2);
		status = status && file->writeu32(indices.size());
		for(auto it = indices.begin(); status && it; ++it) {
			status = file->writeString(it->key) && file->writeu32e(it->data);
		}
		for(uint32_t i = 0; status && i < offsets.size(); i++) {
			status = file->writeu64e(offsets[i]) && file->writeu32e(sizes[i]);
		}
		size_t end = 0;
		if(status) {
			// The length word counts itself: with the header at 100 and the position at 156, end
			// is 160 and the stored length 60.
			end = file->tell() + 4;
			// The flush has to precede the truncation, which goes by name and knows nothing of
			// bytes still buffered in the stream. Stale bytes at the end would be read as the
			// header's length.
			status = file->writeu32((uint32_t)(end - header_offset)) && file->flush();
		}
		// a shorter header than the last one leaves no stale bytes behind
		if(status && ::truncate(name.get(), (off_t)end) != 0) status = false;
		if(!status) {
			Log::print(Log::Error, "Cache::write_header(): can't write header\n");
			clear(false);
			return false;
		}
		return true;
	}

} // namespace Pelk
