// Generic state and argument checks of buffers and buffer tables.
#include <core/PelkLog.h>

#include "PelkBuffer.h"
#include "PelkCapacities.h"

namespace Pelk {

	namespace BufferNames {

		// Entry i names the flag bit 1 << i, so the order must follow the Flags enum: "Texel" is
		// entry 19 and FlagTexel is 1 << 19. A new flag needs its name here at the same position,
		// along with a larger NumFlags; an entry left out of the end would be a null pointer.
		constexpr const char *flags[Buffer::NumFlags] = {
			"Read", "Write", "Source", "Sparse", "Shared", "Mapped", "Extern", "Interop",
			"Dynamic", "Uniform", "Storage", "Address", "Tracing", "Scratch", "Binding", "Indirect",
			"Conditional", "Vertex", "Index", "Texel", "Accel",
		};

	} // namespace BufferNames

	/*
	 */
	Buffer::Buffer(uint32_t index) : PlatformBase(index) {

	}

	// Virtual calls no longer reach a derived class here, so native objects have to be gone before
	// this runs.
	Buffer::~Buffer() {

	}

	void Buffer::clear() {
		buffer_name.clear();
		buffer_flags = FlagNone;
		buffer_size = 0;
		buffer_page_size = 0;
		buffer_mapped = false;
	}

	void Buffer::setName(const char *name) {
		buffer_name = name;
	}

	String Buffer::getFlagsName() const {
		return getFlagNames(buffer_flags, BufferNames::flags);
	}

	// Parts that are unset drop out together with their space, so an unnamed buffer starts with
	// its size. The format outlives clear() and can still show up here for a cleared buffer.
	String Buffer::getDescription() const {
		String ret;
		if(buffer_name.size()) ret += buffer_name + " ";
		ret += String::fromBytes(buffer_size, 2);
		if(buffer_flags != FlagNone) ret += " " + getFlagsName();
		if(buffer_format != FormatUnknown) {
			ret += " ";
			ret += Pelk::getFormatName(buffer_format);
		}
		return ret;
	}

	/*
	 */
	bool Buffer::init(Flags flags, size_t size, Format format) {
		PELK_ASSERT(size > 0, "Buffer::create(): invalid buffer size");
		// The fields are stored before the flag test because hasFlags() reads buffer_flags; a
		// refusal takes them back through clear().
		buffer_flags = flags;
		buffer_format = format;
		buffer_size = size;
		const char *refused = nullptr;
		// hasFlags() wants both bits of a pair, so the three tests together allow at most one of
		// Read, Write and Sparse. With all three set, the first match wins and the message says
		// "Read Write".
		if(hasFlags((Flags)(FlagRead | FlagWrite))) refused = "Read Write";
		else if(hasFlags((Flags)(FlagRead | FlagSparse))) refused = "Read Sparse";
		else if(hasFlags((Flags)(FlagWrite | FlagSparse))) refused = "Write Sparse";
		if(refused) {
			Log::printf(Log::Error, "Buffer::create(): can't create buffer with %s flags\n", refused);
			clear();
			return false;
		}
		return true;
	}

	bool Buffer::init(const Buffer *shared) {
		if(shared == nullptr || !shared->isCreated()) {
			Log::print(Log::Error, "Buffer::create(): buffer is not created\n");
			clear();
			return false;
		}
		// Either flag is enough; the source is refused only when it has neither.
		if(!shared->hasFlag(FlagShared) && !shared->hasFlag(FlagInterop)) {
			Log::print(Log::Error, "Buffer::create(): buffer has no Shared or Interop flag\n");
			clear();
			return false;
		}
		// Both sharing flags are dropped, so the new buffer can't serve as the source of another
		// sharing: Storage | Shared becomes Storage, and passing that buffer here again fails the
		// test above. Name and page size aren't taken over.
		buffer_flags = (Flags)(shared->buffer_flags & ~(FlagShared | FlagInterop));
		buffer_format = shared->buffer_format;
		buffer_size = shared->buffer_size;
		return true;
	}

	/*
	 */
	bool Buffer::check_failed(size_t offset, size_t size) const {
		// the end as the message has always shown it, in 32 bits
		Log::printf(Log::Error, "Buffer::check(): invalid range %u-%u for %s buffer\n", (uint32_t)offset, (uint32_t)(offset + size), getDescription().get());
		return false;
	}

	bool Buffer::check_set(size_t offset, size_t size) const {
		PELK_ASSERT(isCreated(), "Buffer::set(): buffer is not created");
		// A Read buffer is refused before its range is looked at and logs one line; a bad range
		// logs two, the one from check() and this one.
		if(hasFlag(FlagRead) || !check(offset, size)) {
			Log::printf(Log::Error, "Buffer::set(): can't set %s buffer\n", getDescription().get());
			return false;
		}
		return true;
	}

	bool Buffer::check_get(size_t offset, size_t size) const {
		PELK_ASSERT(isCreated(), "Buffer::get(): buffer is not created");
		if(!check(offset, size)) {
			Log::printf(Log::Error, "Buffer::get(): can't get %s buffer\n", getDescription().get());
			return false;
		}
		return true;
	}

	bool Buffer::check_map(size_t offset, size_t size) const {
		PELK_ASSERT(isCreated(), "Buffer::map(): buffer is not created");
		PELK_ASSERT(!isMapped(), "Buffer::map(): buffer is not unmapped");
		// One of Read or Write is needed, and init() never lets both through. Passing doesn't mark
		// the buffer as mapped: buffer_mapped stays with the back end.
		if((!hasFlag(FlagRead) && !hasFlag(FlagWrite)) || !check(offset, size)) {
			Log::printf(Log::Error, "Buffer::map(): can't map %s buffer\n", getDescription().get());
			return false;
		}
		return true;
	}

	// Ranges are half-open in the overlap test. Within one buffer, copying 64 bytes from offset 0
	// to 64 passes since 64 < 64 is false, while copying them to 32 is refused.
	bool Buffer::check_copy(size_t dest_offset, const Buffer *src, size_t src_offset, size_t size) const {
		PELK_ASSERT(isCreated(), "Buffer::copy(): buffer is not created");
		PELK_ASSERT(src && src->isCreated(), "Buffer::copy(): src buffer is not created");
		if(!src->hasFlag(FlagSource)) {
			Log::print(Log::Error, "Buffer::copy(): can't copy non-source buffer\n");
			return false;
		}
		if(!src->check(src_offset, size)) {
			Log::print(Log::Error, "Buffer::copy(): invalid src range\n");
			return false;
		}
		if(!check(dest_offset, size)) {
			Log::print(Log::Error, "Buffer::copy(): invalid dest range\n");
			return false;
		}
		// a transfer's regions must not overlap in memory: no back end orders the bytes
		if(src == this && src_offset < dest_offset + size && dest_offset < src_offset + size) {
			Log::print(Log::Error, "Buffer::copy(): overlapping ranges\n");
			return false;
		}
		return true;
	}

	bool Buffer::check_bind(const size_t *offsets, const size_t *sizes, uint32_t num_ranges) const {
		PELK_ASSERT(isCreated(), "Buffer::bind(): buffer is not created");
		if(!hasFlag(FlagSparse)) {
			Log::print(Log::Error, "Buffer::bind(): can't bind non-sparse buffer\n");
			return false;
		}
		// An empty list is an error, not a call that does nothing.
		if(num_ranges == 0) {
			Log::printf(Log::Error, "Buffer::bind(): invalid number of ranges %u\n", num_ranges);
			return false;
		}
		// The first bad range refuses the whole call, so a back end that waits for the result
		// never commits part of a list. With a 65536 page, offset 65536 and size 131072 pass, but
		// size 100000 does not.
		for(uint32_t i = 0; i < num_ranges; i++) {
			size_t offset = offsets[i], size = sizes[i];
			// a page size of 0 (not set by the back end) aligns nothing
			if(buffer_page_size == 0 || (offset % buffer_page_size) != 0 || (size % buffer_page_size) != 0) {
				Log::printf(Log::Error, "Buffer::bind(): invalid range %u-%u for %u page\n", (uint32_t)offset, (uint32_t)(offset + size), buffer_page_size);
				return false;
			}
			if(!isInsideRange(offset, size, buffer_size)) {
				Log::printf(Log::Error, "Buffer::bind(): invalid range %u-%u for %s buffer\n", (uint32_t)offset, (uint32_t)(offset + size), getDescription().get());
				return false;
			}
		}
		return true;
	}

	/*
	 */
	uint32_t Buffer::get_clear_value(Format format, const void *src, bool *status) {
		// Set first so that the early return for a null src counts as success with the value 0.
		if(status) *status = true;
		if(src == nullptr) return 0;
		bool accepted = false;
		uint32_t ret = 0;
		if(isPlainFormat(format) && !isDepthFormat(format)) {
			uint32_t components = getFormatComponents(format);
			if(is8BitFormat(format)) {
				const uint8_t *c = static_cast<const uint8_t*>(src);
				// The first component lands in the lowest byte: 0x11, 0x22, 0x33, 0x44 give
				// 0x44332211. Shorter texels are repeated to fill the word by multiplying, so
				// 0x11, 0x22 give 0x22112211. The cast keeps a top byte of 128 or more from
				// overflowing a signed int.
				if(components == 4) ret = c[0] | (c[1] << 8) | (c[2] << 16) | ((uint32_t)c[3] << 24), accepted = true;
				else if(components == 2) ret = (c[0] | (c[1] << 8)) * 0x00010001u, accepted = true;
				else if(components == 1) ret = c[0] * 0x01010101u, accepted = true;
			} else if(is16BitFormat(format)) {
				const uint16_t *c = static_cast<const uint16_t*>(src);
				// Three or four components are wider than the word, so they pass only if their
				// bytes repeat every 32 bits: (1, 2, 1, 2) gives 0x00020001, (1, 2, 3, 4) is
				// refused.
				if(components == 1) ret = c[0] * 0x00010001u, accepted = true;
				else if(components == 2) ret = c[0] | ((uint32_t)c[1] << 16), accepted = true;
				else if(components == 3 && c[0] == c[1] && c[1] == c[2]) ret = c[0] * 0x00010001u, accepted = true;
				else if(components == 4 && c[0] == c[2] && c[1] == c[3]) ret = c[0] | ((uint32_t)c[1] << 16), accepted = true;
			} else if(is32BitFormat(format)) {
				const uint32_t *c = static_cast<const uint32_t*>(src);
				accepted = true;
				// Components are compared as bits, so floats 0.0 and -0.0 differ and are refused
				// together. A single component skips the loop and always passes.
				for(uint32_t i = 1; i < components; i++) accepted = accepted && (c[i] == c[0]);
				ret = c[0];
			}
		}
		// Formats that no branch above takes end here too, even when src holds only zeros.
		if(!accepted) {
			Log::printf(Log::Error, "Buffer::get_clear_value(): can't clear %s buffer\n", Pelk::getFormatName(format));
			if(status) *status = false;
			return 0;
		}
		return ret;
	}

	/*
	 */
	BufferTable::BufferTable(uint32_t index) : PlatformBase(index) {

	}

	// Owned buffers are released by clear(), not here.
	BufferTable::~BufferTable() {

	}

	void BufferTable::clear() {
		table_name.clear();
		TableSlots<Buffer>::clear(table_buffers, table_owners);
	}

	void BufferTable::setName(const char *name) {
		table_name = name;
	}

	size_t BufferTable::getMemory() const {
		size_t ret = 0;
		// Slots are summed, not distinct buffers: one stored in two slots counts twice, and
		// buffers the table doesn't own count as well.
		for(const Buffer *buffer : table_buffers) {
			if(buffer) ret += buffer->getSize();
		}
		return ret;
	}

	bool BufferTable::init(uint32_t size) {
		PELK_ASSERT(size > 0, "BufferTable::create(): invalid table size");
		// Refused before the arrays are touched, so the table keeps its earlier slots.
		if(size > MaxTableSize) {
			Log::printf(Log::Error, "BufferTable::create(): invalid table size %u\n", size);
			return false;
		}
		TableSlots<Buffer>::init(table_buffers, table_owners, size);
		return true;
	}

	// Besides checking, this stores the buffer in its slot. A null buffer is accepted and empties
	// the slot. An owned buffer that gets replaced is deleted, so callers must not use the old
	// pointer afterwards.
	bool BufferTable::check_set(uint32_t index, Buffer *buffer, bool owner) {
		PELK_ASSERT(isCreated(), "BufferTable::set(): table is not created");
		if(index >= getSize()) {
			Log::printf(Log::Error, "BufferTable::set(): can't set %u buffer into %u table\n", index, getSize());
			return false;
		}
		if(buffer && !buffer->isCreated()) {
			Log::print(Log::Error, "BufferTable::set(): buffer is not created\n");
			return false;
		}
		// Runs last so that a refused call leaves slot and ownership as they were.
		TableSlots<Buffer>::set(table_buffers, table_owners, index, buffer, owner);
		return true;
	}

	bool BufferTable::check_set(uint32_t index, Buffer *const *buffers, uint32_t num_buffers, bool owner) {
		PELK_ASSERT(isCreated(), "BufferTable::set(): table is not created");
		// a run that would own one buffer twice is refused as one that does not fit
		return TableSlots<Buffer>::checkRun(table_buffers, table_owners, index, buffers, num_buffers, owner, "BufferTable::set(): can't set %u buffers into %u table\n", "BufferTable::set(): %u buffer is not created\n");
	}

} // namespace Pelk
