// Growable in-memory byte stream: buffer management, stream operations,
// base64 (RFC 4648 alphabet), MD5 (RFC 1321), SHA-1 (FIPS 180) and the
// embedded resource loader.
#include <cstring>

#include "PelkAllocator.h"
#include "PelkBlob.h"
#include "PelkLog.h"

namespace Pelk {

	// Storage record; the position is a pointer into data, kept within the content.
	struct Blob::BlobImpl {
		// The members start as an empty, open storage: no buffer, both sizes zero and both
		// pointers null, so offset() is 0 before anything is allocated.
		String name;
		// Must equal the size last passed to Allocator::allocate() for data, because every
		// Allocator::free() here hands it back with the block.
		size_t capacity = 0;		// bytes allocated for data
		// Kept no larger than capacity. Bytes between the two are allocated but are not content,
		// so reads stop at length.
		size_t length = 0;			// bytes of content
		uint8_t *data = nullptr;	// 16-aligned raw block of the allocator, null while none
		// Has to be rebuilt from its offset whenever data moves to another block; reserve() and
		// shrink() take the offset before they replace data.
		uint8_t *ptr = nullptr;		// current position

		~BlobImpl() { Allocator::free(data, capacity); }

		size_t offset() const { return (size_t)(ptr - data); }
	};

	// 32768-byte buffer of the base64 decoder
	static constexpr size_t DecodeSize = 32768;

	/*****************************************************************************\
	 *
	 * construction and ownership
	 *
	\*****************************************************************************/

	Blob::Blob(const char *name) : impl(new BlobImpl()) {
		if(name) impl->name = name;
	}

	// Delegates first so that impl exists when setData() runs. A failed allocation there leaves an
	// open, empty blob, as a constructor returns no status.
	Blob::Blob(const uint8_t *data, size_t size, const char *name) : Blob(name) {
		setData(data, size);
	}

	Blob::Blob(const uint8_t (*blob)[256], const char *name) : Blob(name) {
		setData(blob);
	}

	// A plain copy duplicates content and name through setData() and gets its own position at 0,
	// since the new storage starts there. With move set, the two storages change places, so
	// buffer, name and position all come across without copying bytes.
	Blob::Blob(const Blob &blob, bool move) : Stream(), impl(new BlobImpl()) {
		if(move) {
			// the other keeps a storage of its own: it stays open, and empty
			Blob &other = const_cast<Blob&>(blob);
			if(other.impl) std::swap(impl, other.impl);
		} else {
			setData(blob);
		}
	}

	// Unlike the constructor with the move flag, this leaves the source without storage: its
	// isOpened() turns false, and it can still be destroyed because deleting null does nothing.
	Blob::Blob(Blob &&blob) : Stream(), impl(blob.impl) {
		blob.impl = nullptr;
	}

	Blob::~Blob() {
		delete impl;
	}

	// Assignment from an lvalue transfers the storage instead of copying it: the source, although
	// const here, is left open with a new empty storage. Use setData() where the source has to
	// keep its content. The self test comes first because delete would otherwise destroy the
	// storage about to be taken.
	Blob &Blob::operator=(const Blob &blob) {
		if(&blob == this) return *this;
		Blob &other = const_cast<Blob&>(blob);
		delete impl;
		impl = other.impl;
		other.impl = new BlobImpl();
		return *this;
	}

	// Closes the source, whereas the assignment above leaves it open and empty. The old storage of
	// this blob is freed first, so pointers obtained from its getData() end here.
	Blob &Blob::operator=(Blob &&blob) {
		if(&blob == this) return *this;
		delete impl;
		impl = blob.impl;
		blob.impl = nullptr;
		return *this;
	}

	// The result is allocated with new and takes over buffer, name and position, while this blob
	// stays open and empty.
	Stream *Blob::move() {
		return new Blob(*this, true);
	}

	/*****************************************************************************\
	 *
	 * buffer management
	 *
	\*****************************************************************************/

	bool Blob::reserve(size_t size, bool exact) {
		// Capacity never shrinks here, and a request for 0 bytes always succeeds without
		// allocating, so data may still be null after a successful call.
		if(impl->capacity >= size) return true;
		// With exact the block is just the requested size; otherwise it grows by half to keep
		// repeated writes from copying every time. For size 100 that is (300 + 2) / 2 = 151 bytes.
		// The bound on size keeps size * 3 + 2 from wrapping, and larger requests are tried as
		// they are.
		size_t capacity = size;
		if(!exact) {
			// half again the need: (3n + 2) / 2
			capacity = (size <= (SIZE_MAX - 2) / 3) ? (size * 3 + 2) / 2 : size;
		}
		uint8_t *data = (uint8_t*)Allocator::allocate(capacity);
		if(data == nullptr) {
			// sizes may come from outside data: the caller reports the failure
			Log::printf(Log::Error, "Blob::reserve(): can't allocate %zu bytes\n", capacity);
			return false;
		}
		// The new block is filled and the old one freed only after the allocation succeeded, so a
		// failure leaves content, position and capacity untouched. Only length bytes are copied,
		// the spare room being undefined.
		size_t offset = impl->offset();
		if(impl->length) memcpy(data, impl->data, impl->length);
		Allocator::free(impl->data, impl->capacity);
		impl->data = data;
		impl->capacity = capacity;
		impl->ptr = data + offset;
		return true;
	}

	// Frees the buffer but keeps the storage record and its name, so the blob stays open and can
	// be written again.
	void Blob::release() {
		PELK_ASSERT(impl, "Blob::release(): is not opened");
		if(!impl) return;
		Allocator::free(impl->data, impl->capacity);
		impl->capacity = 0;
		impl->length = 0;
		impl->data = nullptr;
		impl->ptr = nullptr;
	}

	void Blob::shrink() {
		PELK_ASSERT(impl, "Blob::shrink(): is not opened");
		if(!impl || impl->capacity == impl->length) return;
		// An empty content needs no block at all, so it goes through release() rather than asking
		// the allocator for 0 bytes.
		if(impl->length == 0) {
			release();
			return;
		}
		uint8_t *data = (uint8_t*)Allocator::allocate(impl->length);
		// Shrinking only saves memory, so a failed allocation is no error: the larger block simply
		// stays in use.
		if(data == nullptr) return;
		size_t offset = impl->offset();
		memcpy(data, impl->data, impl->length);
		Allocator::free(impl->data, impl->capacity);
		impl->data = data;
		impl->capacity = impl->length;
		impl->ptr = data + offset;
	}

	// Keeps the block for reuse, so later writes up to the old capacity do not allocate.
	void Blob::clear() {
		PELK_ASSERT(impl, "Blob::clear(): is not opened");
		if(!impl) return;
		impl->length = 0;
		impl->ptr = impl->data;
	}

	void Blob::setName(const char *name) {
		PELK_ASSERT(impl, "Blob::setName(): is not opened");
		// Guards against being given the text of the current name, which would make the string
		// assign from its own storage.
		if(!impl || name == impl->name.get()) return;
		impl->name = name;
	}

	void Blob::setName(const String &name) {
		PELK_ASSERT(impl, "Blob::setName(): is not opened");
		if(!impl || &name == &impl->name) return;
		impl->name = name;
	}

	// Growing exposes bytes that nobody has initialised; the caller fills them through getData().
	// If the memory can't be had, the old size stays, which getSize() shows.
	void Blob::setSize(size_t size) {
		PELK_ASSERT(impl, "Blob::setSize(): is not opened");
		if(!impl || !reserve(size, true)) return;
		impl->length = size;
		// a position past the new end moves to it: reads and writes stay within the content
		if(impl->offset() > size) impl->ptr = impl->data + size;
	}

	// Reserves with the half-again growth, so getCapacity() may report more than asked for. Length
	// and position do not change.
	void Blob::setCapacity(size_t size) {
		PELK_ASSERT(impl, "Blob::setCapacity(): is not opened");
		if(!impl) return;
		reserve(size, false);
	}

	size_t Blob::getCapacity() const {
		PELK_ASSERT(impl, "Blob::getCapacity(): is not opened");
		return (impl) ? impl->capacity : 0;
	}

	// Replaces the content and rewinds. Null data with a nonzero size only sets the length,
	// leaving the bytes for the caller to fill. The copy is a memmove because the source may
	// overlap this buffer.
	bool Blob::setData(const uint8_t *data, size_t size) {
		PELK_ASSERT(impl, "Blob::setData(): is not opened");
		if(!impl) return false;
		// bytes of the own buffer stay valid: the buffer only moves when it grows
		if(!reserve(size, true)) return false;
		impl->length = size;
		if(size && data) memmove(impl->data, data, size);
		impl->ptr = impl->data;
		return true;
	}

	// Unpacks a resource stored as rows of 256 bytes. The first byte of a row tells how many of
	// its 254 payload bytes are unused, and a first byte of 255 ends the table. The joined payload
	// is then decompressed into this blob.
	bool Blob::setData(const uint8_t (*blob)[256]) {
		PELK_ASSERT(impl, "Blob::setData(): is not opened");
		if(!impl) return false;
		// The old content is dropped before decoding, so it is gone even when the resource turns
		// out to be unreadable.
		clear();
		Blob payload;
		if(blob) {
			// A row starting with 0 gives bytes 1 to 254, one starting with 54 gives bytes 1 to
			// 200. A row starting with 254 has no payload; write() then returns 0 and ends the
			// loop, just as a failed allocation does. The table must contain the 255 row, since no
			// row count is passed.
			for(const uint8_t *row = blob[0]; row[0] != 255; row += 256) {
				if(payload.write(row + 1, 254u - row[0]) == 0) break;
			}
		}
		// The writes left the position at the end of the payload, so it is rewound before the
		// decoder gets it.
		payload.seek(0);
		bool status = true;
		decodeZip(payload, 0, &status, 15);
		if(!status) {
			Log::print(Log::Error, "Blob::setData(): can't set data\n");
			return false;
		}
		seek(0);
		return true;
	}

	// Copies content without rewinding: the position stays where it was, or moves to the new end
	// if the content became shorter. A closed source empties this blob and returns false.
	bool Blob::setData(const Blob &blob) {
		PELK_ASSERT(impl, "Blob::setData(): is not opened");
		if(!impl) return false;
		if(&blob == this) return true;
		if(!blob.isOpened()) {
			clear();
			return false;
		}
		size_t size = blob.getSize();
		if(!reserve(size, true)) return false;
		impl->length = size;
		if(impl->offset() > size) impl->ptr = impl->data + size;
		if(size) memcpy(impl->data, blob.getData(), size);
		// An unnamed source leaves the current name in place.
		if(!blob.getName().empty()) impl->name = blob.getName();
		return true;
	}

	// The pointer holds until the buffer is replaced or freed, which a growing write(), setSize(),
	// setCapacity(), shrink() or release() can do. It is null while nothing has been allocated.
	uint8_t *Blob::getData() {
		PELK_ASSERT(impl, "Blob::getData(): is not opened");
		return (impl) ? impl->data : nullptr;
	}

	const uint8_t *Blob::getData() const {
		PELK_ASSERT(impl, "Blob::getData(): is not opened");
		return (impl) ? impl->data : nullptr;
	}

	/*****************************************************************************\
	 *
	 * stream operations
	 *
	\*****************************************************************************/

	bool Blob::isOpened() const {
		return (impl != nullptr);
	}

	bool Blob::isMapped() const {
		PELK_ASSERT(impl, "Blob::isMapped(): is not opened");
		return true;
	}

	bool Blob::isAvailable() const {
		PELK_ASSERT(impl, "Blob::isAvailable(): is not opened");
		return (impl && impl->offset() < impl->length);
	}

	size_t Blob::getSize() const {
		PELK_ASSERT(impl, "Blob::getSize(): is not opened");
		return (impl) ? impl->length : 0;
	}

	// Returns a reference into the storage record, so it must not outlive the storage; a move
	// carries the string along to the other blob.
	const String &Blob::getName() const {
		PELK_ASSERT(impl, "Blob::getName(): is not opened");
		return (impl) ? impl->name : String::null;
	}

	size_t Blob::tell() {
		PELK_ASSERT(impl, "Blob::tell(): is not opened");
		return (impl) ? impl->offset() : 0;
	}

	// Clamps rather than refuses: in a content of 10 bytes, seek(10) goes to the end and succeeds,
	// while seek(12) also goes to the end but returns false.
	bool Blob::seek(size_t offset) {
		PELK_ASSERT(impl, "Blob::seek(): is not opened");
		if(!impl) return false;
		impl->ptr = impl->data + ((offset < impl->length) ? offset : impl->length);
		return (offset <= impl->length);
	}

	// Counts from the end: with 10 bytes, seekBack(3) gives position 7, and seekBack(12) stops at
	// 0 and returns false.
	bool Blob::seekBack(size_t offset) {
		PELK_ASSERT(impl, "Blob::seekBack(): is not opened");
		if(!impl) return false;
		impl->ptr = impl->data + ((offset <= impl->length) ? impl->length - offset : 0);
		return (offset <= impl->length);
	}

	bool Blob::seekCur(int64_t offset) {
		PELK_ASSERT(impl, "Blob::seekCur(): is not opened");
		if(!impl) return false;
		size_t position = impl->offset();
		if(offset < 0) {
			// Negated as unsigned because the lowest int64_t has no positive counterpart; its
			// distance comes out as 2^63.
			uint64_t back = (uint64_t)0 - (uint64_t)offset;
			impl->ptr = impl->data + ((back <= position) ? position - back : 0);
			return (back <= position);
		}
		uint64_t forward = (uint64_t)offset;
		// The distance is compared with what is left instead of being added to the position first,
		// so a huge offset can't wrap around.
		size_t left = impl->length - position;
		impl->ptr = impl->data + ((forward <= left) ? position + forward : impl->length);
		return (forward <= left);
	}

	size_t Blob::read(void *dest, size_t size) {
		PELK_ASSERT(impl, "Blob::read(): is not opened");
		if(!impl) return 0;
		// Can't underflow, because the position never lies past length. At the end this gives 0
		// and the read returns 0.
		size_t left = impl->length - impl->offset();
		if(size > left) size = left;
		if(size) memcpy(dest, impl->ptr, size);
		impl->ptr += size;
		return size;
	}

	// Overwrites from the position on and extends the content only where the data passes its end.
	// With length 10 and position 8, writing 5 bytes gives end 13: two bytes are replaced, three
	// are added. The result is all or nothing, size or 0.
	size_t Blob::write(const void *src, size_t size) {
		PELK_ASSERT(impl, "Blob::write(): is not opened");
		if(!impl || size == 0) return 0;
		size_t offset = impl->offset();
		if(size > impl->length - offset) {
			size_t end = offset + size;
			// Unsigned wrap means the end can't be expressed in size_t, so nothing is written.
			if(end < offset) return 0;
			// a source inside the buffer is found again in the new one
			const uint8_t *bytes = (const uint8_t*)src;
			// Has to be determined before reserve(), which may free the block src points into. The
			// offset is then applied to whichever block is current afterwards.
			bool inside = (impl->data && bytes >= impl->data && bytes < impl->data + impl->capacity);
			size_t from = (inside) ? (size_t)(bytes - impl->data) : 0;
			if(!reserve(end, false)) return 0;
			if(inside) src = impl->data + from;
			impl->length = end;
		}
		// Source and destination may overlap when src lies in this buffer, hence memmove.
		memmove(impl->ptr, src, size);
		impl->ptr += size;
		return size;
	}

	bool Blob::flush() {
		PELK_ASSERT(impl, "Blob::flush(): is not opened");
		return true;
	}

	/*****************************************************************************\
	 *
	 * base64
	 *
	\*****************************************************************************/

	static constexpr char base64_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

	// Limits a request to the bytes after the position; 0 stands for all of them. It uses impl
	// unchecked, so callers test it first.
	size_t Blob::get_range(size_t size) const {
		size_t left = impl->length - impl->offset();
		return (size == 0 || size > left) ? left : size;
	}

	String Blob::encodeBase64(size_t size, uint32_t wrap) {
		PELK_ASSERT(impl, "Blob::encodeBase64(): is not opened");
		String ret;
		if(!impl) return ret;
		size = get_range(size);
		const uint8_t *src = impl->ptr;
		impl->ptr += size;
		if(size == 0) return ret;
		// written in place into room for the text and a break after every group
		uint64_t groups = (size + 2) / 3;
		// An upper bound that is cut to the real length at the end. For 5 bytes there are 2
		// groups: 8 characters without breaks, or room for 10 with them. It is computed in 64 bits
		// so that the capacity test sees the true size.
		uint64_t room = groups * ((wrap != Maxu32) ? 5 : 4);
		PELK_ASSERT(room <= String::MaxCapacity, "Blob::encodeBase64(): text is too long");
		if(room > String::MaxCapacity) return ret;
		ret.resize((uint32_t)room);
		char *dest = ret.get();
		uint32_t text = 0;		// length of the text so far
		uint32_t line = 0;		// text length right after the last line break
		// Ends the loop at the last full group of three; a rest of one or two bytes is padded
		// separately below.
		const uint8_t *end = src + size - size % 3;
		for(; src < end; src += 3) {
			dest[text + 0] = base64_alphabet[src[0] >> 2];
			dest[text + 1] = base64_alphabet[((src[0] & 3) << 4) | (src[1] >> 4)];
			dest[text + 2] = base64_alphabet[((src[1] & 15) << 2) | (src[2] >> 6)];
			dest[text + 3] = base64_alphabet[src[2] & 63];
			text += 4;
			// the sum wraps in 32 bits as the line rule is written
			if(text > (uint32_t)(line + wrap)) {
				dest[text++] = '\n';
				line = text;
			}
		}
		size_t rest = size % 3;
		if(rest) {
			// One byte gives two characters and two pads, two bytes give three and one. The single
			// byte 102 yields values 25 and 32, the text "Zg==".
			uint8_t b0 = src[0];
			uint8_t b1 = (rest == 2) ? src[1] : 0;
			dest[text++] = base64_alphabet[b0 >> 2];
			dest[text++] = base64_alphabet[((b0 & 3) << 4) | (b1 >> 4)];
			dest[text++] = (rest == 2) ? base64_alphabet[(b1 & 15) << 2] : '=';
			dest[text++] = '=';
		}
		ret.resize(text);
		return ret;
	}

	// values of the alphabet's characters; -1 for every other byte
	struct Base64Table {
		int8_t values[256];
		constexpr Base64Table() : values() {
			// Everything is marked invalid first, including the terminating zero and the pad, so
			// one sign test in the decoder catches them all.
			for(int32_t i = 0; i < 256; i++) values[i] = -1;
			for(int32_t i = 0; i < 64; i++) values[(uint8_t)base64_alphabet[i]] = (int8_t)i;
		}
	};
	static constexpr Base64Table base64_table;

	// value of a base64 character; other characters count as 0
	static uint8_t base64_value(uint8_t c) {
		int8_t value = base64_table.values[c];
		return (value < 0) ? 0 : (uint8_t)value;
	}

	static bool is_base64_blank(uint8_t c) {
		return (c == '\t' || c == '\n' || c == '\r' || c == ' ');
	}

	// Appends at the current position through write(). Blanks are skipped, a null string decodes
	// to nothing, and a zero or a pad where a group would start ends the text successfully.
	bool Blob::decodeBase64(const char *str) {
		PELK_ASSERT(impl, "Blob::decodeBase64(): is not opened");
		if(!impl) return false;
		if(str == nullptr) return true;
		const uint8_t *s = (const uint8_t*)str;
		uint8_t buffer[DecodeSize];
		size_t count = 0;
		while(true) {
			// four alphabet characters in a row, the common case
			int8_t v0 = base64_table.values[s[0]];
			if(v0 >= 0) {
				int8_t v1 = base64_table.values[s[1]];
				// Each lookup depends on the one before being valid. A terminating zero maps to
				// -1, so no character behind it is read.
				int8_t v2 = (v1 >= 0) ? base64_table.values[s[2]] : -1;
				int8_t v3 = (v2 >= 0) ? base64_table.values[s[3]] : -1;
				if(v3 >= 0) {
					uint32_t bits = ((uint32_t)v0 << 18) | ((uint32_t)v1 << 12) | ((uint32_t)v2 << 6) | (uint32_t)v3;
					buffer[count++] = (uint8_t)(bits >> 16);
					buffer[count++] = (uint8_t)(bits >> 8);
					buffer[count++] = (uint8_t)bits;
					s += 4;
					if(DecodeSize - count < 3) {
						write(buffer, count);
						count = 0;
					}
					continue;
				}
			}
			while(is_base64_blank(*s)) s++;
			// Reached only between groups, so what is pending in the buffer is complete and can be
			// written out.
			if(*s == 0 || *s == '=') {
				if(count) write(buffer, count);
				return true;
			}
			uint8_t c[4];
			for(uint32_t i = 0; i < 4; i++) {
				while(is_base64_blank(*s)) s++;
				c[i] = *s;
				if(c[i] == 0) {
					// the text ends inside a group; a pad third character ends it with one byte
					if(i < 3 || c[2] != '=') return false;
					break;
				}
				s++;
			}
			uint8_t s0 = base64_value(c[0]), s1 = base64_value(c[1]), s2 = base64_value(c[2]), s3 = base64_value(c[3]);
			// For "Zg==" the values are 25 and 32: 25 << 2 is 100, and 32 >> 4 adds 2, giving byte
			// 102. The pads then suppress the second and third byte.
			buffer[count++] = (uint8_t)((s0 << 2) | (s1 >> 4));
			if(c[2] != '=') {
				buffer[count++] = (uint8_t)(((s1 & 15) << 4) | (s2 >> 2));
				if(c[3] != '=') buffer[count++] = (uint8_t)(((s2 & 3) << 6) | s3);
			}
			// A group adds at most 3 bytes, so writing out as soon as fewer than 3 are free
			// guarantees room for the next one. With full groups that happens at 32766 bytes.
			if(DecodeSize - count < 3) {
				write(buffer, count);
				count = 0;
			}
		}
	}

	/*****************************************************************************\
	 *
	 * digests
	 *
	\*****************************************************************************/

	static inline uint32_t rotate(uint32_t x, uint32_t n) {
		// n has to be from 1 to 31, because shifting a 32-bit value by 32 is undefined. All
		// callers pass constants in that range.
		return (x << n) | (x >> (32 - n));
	}

	static inline uint32_t swap_bytes(uint32_t x) {
		return (x >> 24) | ((x >> 8) & 0xff00u) | ((x << 8) & 0xff0000u) | (x << 24);
	}

	// MD5 (RFC 1321): one 64-byte block, words little-endian. Each round is
	// written as four steps a, d, c, b so that the variables never move.
	static void md5_block(uint32_t *hash, const uint8_t *block) {
		static const uint32_t K[64] = {
			0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
			0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
			0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
			0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
			0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
			0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
			0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
			0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
		};
		uint32_t m[16];
		for(uint32_t i = 0; i < 16; i++) {
			const uint8_t *p = block + i * 4;
			// Assembled byte by byte, so the block needs no alignment and the result does not
			// depend on the machine's byte order.
			m[i] = (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
		}
		uint32_t a = hash[0], b = hash[1], c = hash[2], d = hash[3];
		for(uint32_t i = 0; i < 16; i += 4) {
			// The selection d ^ (b & (c ^ d)) takes bits of c where b is set and of d elsewhere,
			// without needing a complement.
			a = b + rotate(a + (d ^ (b & (c ^ d))) + m[i] + K[i], 7);
			d = a + rotate(d + (c ^ (a & (b ^ c))) + m[i + 1] + K[i + 1], 12);
			c = d + rotate(c + (b ^ (d & (a ^ b))) + m[i + 2] + K[i + 2], 17);
			b = c + rotate(b + (a ^ (c & (d ^ a))) + m[i + 3] + K[i + 3], 22);
		}
		for(uint32_t i = 16; i < 32; i += 4) {
			// Message words are taken in the order 5 * i + 1 modulo 16; the later steps have the
			// increments of i folded in. For i = 16 the indices are 1, 6, 11 and 0.
			a = b + rotate(a + (c ^ (d & (b ^ c))) + m[(5 * i + 1) & 15] + K[i], 5);
			d = a + rotate(d + (b ^ (c & (a ^ b))) + m[(5 * i + 6) & 15] + K[i + 1], 9);
			c = d + rotate(c + (a ^ (b & (d ^ a))) + m[(5 * i + 11) & 15] + K[i + 2], 14);
			b = c + rotate(b + (d ^ (a & (c ^ d))) + m[(5 * i + 16) & 15] + K[i + 3], 20);
		}
		for(uint32_t i = 32; i < 48; i += 4) {
			a = b + rotate(a + (b ^ c ^ d) + m[(3 * i + 5) & 15] + K[i], 4);
			d = a + rotate(d + (a ^ b ^ c) + m[(3 * i + 8) & 15] + K[i + 1], 11);
			c = d + rotate(c + (d ^ a ^ b) + m[(3 * i + 11) & 15] + K[i + 2], 16);
			b = c + rotate(b + (c ^ d ^ a) + m[(3 * i + 14) & 15] + K[i + 3], 23);
		}
		for(uint32_t i = 48; i < 64; i += 4) {
			a = b + rotate(a + (c ^ (b | ~d)) + m[(7 * i) & 15] + K[i], 6);
			d = a + rotate(d + (b ^ (a | ~c)) + m[(7 * i + 7) & 15] + K[i + 1], 10);
			c = d + rotate(c + (a ^ (d | ~b)) + m[(7 * i + 14) & 15] + K[i + 2], 15);
			b = c + rotate(b + (d ^ (c | ~a)) + m[(7 * i + 21) & 15] + K[i + 3], 21);
		}
		hash[0] += a;
		hash[1] += b;
		hash[2] += c;
		hash[3] += d;
	}

	// SHA-1 (FIPS 180): one 64-byte block, words big-endian. Five steps per
	// pass keep the variables in place; the schedule is a ring of 16 words.
	template <class Function> static inline void sha1_round(uint32_t &a, uint32_t &b, uint32_t &c, uint32_t &d, uint32_t &e, uint32_t *w, uint32_t first, uint32_t k, Function f) {
		for(uint32_t i = first; i < first + 20; i += 5) {
			// Words from 16 on are derived from those 3, 8, 14 and 16 places back, and j & 15 is
			// the slot of the oldest. Word 16 combines slots 13, 8, 2 and 0, then replaces slot 0.
			// The words must therefore be requested once each and in ascending order.
			auto word = [w](uint32_t j) {
				if(j < 16) return w[j];
				uint32_t x = rotate(w[(j - 3) & 15] ^ w[(j - 8) & 15] ^ w[(j - 14) & 15] ^ w[j & 15], 1);
				w[j & 15] = x;
				return x;
			};
			// Instead of shifting five variables along, each line adds into the one whose turn it
			// is. After five lines the roles are back where they began, which is why the loop
			// steps by 5.
			e += rotate(a, 5) + f(b, c, d) + k + word(i); b = rotate(b, 30);
			d += rotate(e, 5) + f(a, b, c) + k + word(i + 1); a = rotate(a, 30);
			c += rotate(d, 5) + f(e, a, b) + k + word(i + 2); e = rotate(e, 30);
			b += rotate(c, 5) + f(d, e, a) + k + word(i + 3); d = rotate(d, 30);
			a += rotate(b, 5) + f(c, d, e) + k + word(i + 4); c = rotate(c, 30);
		}
	}

	static void sha1_block(uint32_t *hash, const uint8_t *block) {
		uint32_t w[16];
		for(uint32_t i = 0; i < 16; i++) {
			const uint8_t *p = block + i * 4;
			w[i] = ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | (uint32_t)p[3];
		}
		uint32_t a = hash[0], b = hash[1], c = hash[2], d = hash[3], e = hash[4];
		// The four calls share w and have to run in this order, as each continues the word ring
		// the previous one left behind.
		sha1_round(a, b, c, d, e, w, 0, 0x5a827999, [](uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); });
		sha1_round(a, b, c, d, e, w, 20, 0x6ed9eba1, [](uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; });
		sha1_round(a, b, c, d, e, w, 40, 0x8f1bbcdc, [](uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (z & (x | y)); });
		sha1_round(a, b, c, d, e, w, 60, 0xca62c1d6, [](uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; });
		hash[0] += a;
		hash[1] += b;
		hash[2] += c;
		hash[3] += d;
		hash[4] += e;
	}

	/// Digest state fed in blocks; Words 4 is MD5, 5 is SHA-1.
	template <uint32_t Words> struct Digest {
		// Running state while blocks are fed, and the digest itself only after finish().
		uint32_t hash[Words];

		Digest() {
			static const uint32_t init[5] = { 0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0 };
			// MD5 uses the first four of these starting words, SHA-1 all five.
			for(uint32_t i = 0; i < Words; i++) hash[i] = init[i];
		}

		void block(const uint8_t *data) {
			if constexpr(Words == 4) md5_block(hash, data);
			else sha1_block(hash, data);
		}

		/// The rest of fewer than 64 bytes, the marker, zeros and the bit count of size bytes.
		void finish(const uint8_t *rest, size_t count, uint64_t size) {
			uint8_t last[64] = {};
			if(count) memcpy(last, rest, count);
			// count must be below 64, or the marker would land outside the block.
			last[count] = 0x80;
			// The bit count occupies bytes 56 to 63. With 55 bytes the marker sits at 55 and
			// everything fits; with 56 it would overlap, so this block goes out and the count
			// follows in a zeroed one.
			if(count > 55) {
				block(last);
				memset(last, 0, sizeof(last));
			}
			uint64_t bits = size * 8;
			for(uint32_t i = 0; i < 8; i++) {
				// MD5 little-endian, SHA-1 big-endian
				if constexpr(Words == 4) last[56 + i] = (uint8_t)(bits >> (8 * i));
				else last[63 - i] = (uint8_t)(bits >> (8 * i));
			}
			block(last);
			if constexpr(Words == 4) {
				// MD5 output is defined low byte first. Swapping here lets text() print each word
				// with %08x: a word 0x67452301 becomes 0x01234567. It also means a digest can be
				// finished only once.
				for(uint32_t i = 0; i < 4; i++) hash[i] = swap_bytes(hash[i]);
			}
		}

		// Hashes whole blocks in place and leaves the remainder to finish(), which also gets the
		// full size for the bit count.
		void memory(const uint8_t *data, size_t size) {
			size_t blocks = size / 64;
			for(size_t i = 0; i < blocks; i++) block(data + i * 64);
			finish(data + blocks * 64, size % 64, size);
		}

		String text() const {
			if constexpr(Words == 4) return String::format("%08x%08x%08x%08x", hash[0], hash[1], hash[2], hash[3]);
			else return String::format("%08x%08x%08x%08x%08x", hash[0], hash[1], hash[2], hash[3], hash[4]);
		}
	};

	// digest text of the next size bytes of a stream (0: what remains); empty when it ends early
	template <uint32_t Words> static String stream_digest(Stream &src, size_t size, const char *message) {
		if(size == 0) {
			size_t length = src.getSize();
			size_t offset = src.tell();
			size = (offset < length) ? length - offset : 0;
		}
		Digest<Words> digest;
		uint8_t block[64];
		// done grows only while at least 64 bytes remain, so size - done can't wrap.
		for(size_t done = 0; size - done >= 64; done += 64) {
			if(src.read(block, 64) != 64) {
				Log::print(Log::Error, message);
				return String();
			}
			digest.block(block);
		}
		size_t rest = size % 64;
		memset(block, 0, sizeof(block));
		// An explicit size is a demand: a stream that ends before it gives an error and an empty
		// string, not the digest of the shorter data.
		if(rest && src.read(block, rest) != rest) {
			Log::print(Log::Error, message);
			return String();
		}
		digest.finish(block, rest, size);
		return digest.text();
	}

	// Hashes from the position and moves past the range, so successive calls digest successive
	// parts. A size of 0, or one past the end, means the rest. hash needs room for 4 words, which
	// come in the printing order of text().
	void Blob::getMD5(uint32_t *hash, size_t size) {
		PELK_ASSERT(impl, "Blob::getMD5(): is not opened");
		if(!impl) return;
		size = get_range(size);
		Digest<4> digest;
		digest.memory(impl->ptr, size);
		impl->ptr += size;
		memcpy(hash, digest.hash, sizeof(digest.hash));
	}

	// Works like the MD5 method, but hash needs room for 5 words.
	void Blob::getSHA1(uint32_t *hash, size_t size) {
		PELK_ASSERT(impl, "Blob::getSHA1(): is not opened");
		if(!impl) return;
		size = get_range(size);
		Digest<5> digest;
		digest.memory(impl->ptr, size);
		impl->ptr += size;
		memcpy(hash, digest.hash, sizeof(digest.hash));
	}

	String Blob::getMD5(size_t size) {
		// Serves only as a holder here: its words are overwritten by the finished ones before
		// text() formats them.
		Digest<4> digest;
		getMD5(digest.hash, size);
		return digest.text();
	}

	String Blob::getSHA1(size_t size) {
		Digest<5> digest;
		getSHA1(digest.hash, size);
		return digest.text();
	}

	String Blob::getMD5(const String &str) {
		return getMD5(str.get(), str.size());
	}

	String Blob::getSHA1(const String &str) {
		return getSHA1(str.get(), str.size());
	}

	// Here size is taken literally, so 0 gives the digest of no data rather than of a remainder.
	String Blob::getMD5(const void *src, size_t size) {
		Digest<4> digest;
		digest.memory((const uint8_t*)src, size);
		return digest.text();
	}

	String Blob::getSHA1(const void *src, size_t size) {
		Digest<5> digest;
		digest.memory((const uint8_t*)src, size);
		return digest.text();
	}

	// Reads from the stream's current position and leaves it after the hashed bytes; a size of 0
	// takes what getSize() and tell() say remains.
	String Blob::getMD5(Stream &src, size_t size) {
		return stream_digest<4>(src, size, "Blob::getMD5(): can't read stream\n");
	}

	String Blob::getSHA1(Stream &src, size_t size) {
		return stream_digest<5>(src, size, "Blob::getSHA1(): can't read stream\n");
	}

} // namespace Pelk
