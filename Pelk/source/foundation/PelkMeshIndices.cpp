// Index buffers: storage, bulk transfer between the three index widths,
// appending with promotion, and conversions between primitive kinds.
#include <cstring>

#include <core/PelkAllocator.h>
#include <core/PelkLog.h>

#include "PelkMeshAttribute.h"
#include "PelkMeshBlock.h"
#include "PelkMeshGeometry.h"
#include "PelkMeshIndices.h"

namespace Pelk {

	// stored in mesh files
	static_assert(MeshIndices::TypeUnknown == 0 && MeshIndices::TypePoint == 1 && MeshIndices::TypeLine == 2);
	static_assert(MeshIndices::TypeTriangle == 3 && MeshIndices::TypeQuadrilateral == 4 && MeshIndices::TypeTetrahedron == 5);
	static_assert(MeshIndices::TypeMaterial == 6 && MeshIndices::TypeIsland == 7 && MeshIndices::TypeGroup == 8);
	static_assert(MeshIndices::TypeJoint == 9 && MeshIndices::TypeEdge == 10 && MeshIndices::NumTypes == 11);
	// Index formats are fixed by number in the same way, so a renumbered Format stops the build
	// here.
	static_assert(FormatRu8 == 2 && FormatRu16 == 22 && FormatRu32 == 42);

	namespace {

		using Allocator = AllocatorImpl<16>;

		// Indexed by Type, so the order has to follow the enum.
		const char *index_type_names[MeshIndices::NumTypes] = {
			"Unknown", "Point", "Line", "Triangle", "Quadrilateral", "Tetrahedron",
			"Material", "Island", "Group", "Joint", "Edge",
		};

		// Tag types have 0 entries per primitive, so a type must be known as a vertex primitive
		// before its size is used as a divisor. Quadrilaterals and tetrahedra share 4, which means
		// the size alone does not identify the type.
		const uint32_t primitive_sizes[MeshIndices::NumTypes] = { 0, 1, 2, 3, 4, 4, 0, 0, 0, 0, 0 };

		bool is_index_format(Format format) {
			return (format == FormatRu8 || format == FormatRu16 || format == FormatRu32);
		}

		// Formats other than Ru8 and Ru16 get the 32-bit limit, unknown ones included, so this
		// does not replace a format check.
		uint32_t get_format_max(Format format) {
			if(format == FormatRu8) return 0xffu;
			if(format == FormatRu16) return 0xffffu;
			return 0xffffffffu;
		}

		/// Calls func with a null pointer of the entry type of format; false for other formats.
		template <class Func> bool dispatch(Format format, const Func &func) {
			// The null pointer only carries a type: the generic lambdas recover it with decltype
			// and do not dereference it.
			switch(format) {
				case FormatRu8: func((uint8_t*)nullptr); return true;
				case FormatRu16: func((uint16_t*)nullptr); return true;
				case FormatRu32: func((uint32_t*)nullptr); return true;
				default: return false;
			}
		}

		// Reads every format other than Ru8 and Ru16 as 32-bit, so the caller checks the format
		// beforehand.
		uint32_t read_entry(const void *data, Format format, size_t index) {
			if(format == FormatRu8) return ((const uint8_t*)data)[index];
			if(format == FormatRu16) return ((const uint16_t*)data)[index];
			return ((const uint32_t*)data)[index];
		}

		/// Copies count entries of one width into another, each repeated; narrowing
		/// values that do not fit are a caller error.
		template <class Src, class Dest> void convert(const Src *src, Dest *dest, size_t count, uint32_t repeat, const char *message) {
			(void)message;
			if(repeat == 1) {
				for(size_t i = 0; i < count; i++) {
					// The right-hand side is the largest Dest value, 255 for uint8_t, and the
					// sizeof test skips it when widening. The cast below keeps the low bits only,
					// so 300 written to Ru8 would become 44.
					PELK_ASSERT(sizeof(Dest) >= sizeof(Src) || src[i] <= (Src)(Dest)~(Dest)0, message);
					dest[i] = (Dest)src[i];
				}
			} else {
				for(size_t i = 0; i < count; i++) {
					PELK_ASSERT(sizeof(Dest) >= sizeof(Src) || src[i] <= (Src)(Dest)~(Dest)0, message);
					Dest value = (Dest)src[i];
					// Entries 5 7 with repeat 2 become 5 5 7 7; dest has to hold count * repeat
					// entries.
					for(uint32_t j = 0; j < repeat; j++) *dest++ = value;
				}
			}
		}

		// Second step of a double dispatch: the source type is already fixed, and here the target
		// type is chosen.
		template <class Src> void convert_to(const Src *src, void *dest, Format format, size_t count, uint32_t repeat, const char *message) {
			dispatch(format, [&](auto *type) {
				using Dest = std::remove_pointer_t<decltype(type)>;
				convert(src, (Dest*)dest, count, repeat, message);
			});
		}

		bool convert_entries(const void *src, Format src_format, void *dest, Format dest_format, size_t count, uint32_t repeat, const char *message) {
			// The target format is tested up front because convert_to() drops the result of its
			// own dispatch.
			if(!is_index_format(dest_format)) return false;
			return dispatch(src_format, [&](auto *type) {
				using Src = std::remove_pointer_t<decltype(type)>;
				convert_to((const Src*)src, dest, dest_format, count, repeat, message);
			});
		}

		/// Whether [begin, begin + size) overlaps [data, data + bytes).
		bool is_overlapped(const void *begin, size_t size, const void *data, size_t bytes) {
			// Both ranges are half open, so blocks that merely touch do not overlap: [100, 108)
			// against data at 108 gives false.
			const uint8_t *b = (const uint8_t*)begin;
			const uint8_t *d = (const uint8_t*)data;
			return (b < d + bytes && d < b + size);
		}

	} // namespace

	/*****************************************************************************\
	 *
	 * MeshIndices
	 *
	\*****************************************************************************/

	MeshIndices::MeshIndices(const char *name) : name(name) {
	}

	// Leaves the buffer without entries; stride is derived from the format here and has to be kept
	// in step with it wherever the format changes.
	MeshIndices::MeshIndices(Type type, Format format, const char *name) : name(name), type(type), format(format) {
		PELK_ASSERT(isPixelFormat(format), "MeshIndices::MeshIndices(): invalid indices format");
		stride = getFormatPixelSize(format);
	}

	MeshIndices::MeshIndices(Type type, Format format, uint32_t size, const char *name) : MeshIndices(type, format, name) {
		setSize(size, true, false);
	}

	// The geometry pointer is not taken over, so the copy belongs to no geometry. An empty source
	// is skipped, because setData() reads size 0 as the current size.
	MeshIndices::MeshIndices(const MeshIndices *indices, uint32_t repeat) : name(indices->name), type(indices->type), format(indices->format), stride(indices->stride) {
		if(indices->size) setData(indices->data, indices->format, indices->size, repeat);
	}

	// Needed because the class owns a raw block: a member-wise copy would leave two objects
	// releasing the same data.
	MeshIndices::MeshIndices(const MeshIndices &indices) : MeshIndices(&indices, 1) {
	}

	MeshIndices::~MeshIndices() {
		clear();
	}

	/*
	 */
	void MeshIndices::release() {
		// The block is handed back with its capacity, which can be larger than the bytes in use
		// after addIndices().
		mesh_block_release(data, capacity, size);
	}

	// Overwrites data and capacity without freeing the previous block. Callers save both first,
	// then free the old block once it has been read, or put the saved values back on failure.
	bool MeshIndices::allocate(size_t bytes) {
		return mesh_block_allocate(data, capacity, bytes);
	}

	void MeshIndices::clear() {
		name.clear();
		// The geometry is told first, while the entries and the back pointer are still in place.
		if(geometry) geometry->removeIndices(this);
		geometry = nullptr;
		release();
	}

	void MeshIndices::create(Type t, Format f, uint32_t s) {
		PELK_ASSERT(isPixelFormat(f), "MeshIndices::create(): invalid indices format");
		// The entries go before the format and stride change, so old bytes are not read in the new
		// width. Unlike clear(), the name and the geometry are kept.
		release();
		type = t;
		format = f;
		stride = getFormatPixelSize(f);
		if(s) setSize(s, true, false);
	}

	/*
	 */
	const char *MeshIndices::getTypeName(Type type) {
		PELK_ASSERT(type < NumTypes, "MeshIndices::getTypeName(): invalid type");
		// The range is tested besides the assert, so an out-of-range value yields a name instead
		// of reading past the table; toType() relies on this when it reports a bad target type.
		return (type < NumTypes) ? index_type_names[type] : "Unknown";
	}

	uint32_t MeshIndices::getPrimitiveSize(Type type) {
		PELK_ASSERT(type < NumTypes, "MeshIndices::getPrimitiveSize(): invalid type");
		return (type < NumTypes) ? primitive_sizes[type] : 0;
	}

	const char *MeshIndices::getFormatName() const {
		return Pelk::getFormatName(format);
	}

	void MeshIndices::setGeometry(MeshGeometry *g, bool check) {
		// This also covers null to null, so geometry is not null in the else branch below. The
		// pointer is not assigned here but left to the geometry's own add and remove.
		if(g == geometry) return;
		if(g) g->addIndices(this, check);
		else geometry->removeIndices(this);
	}

	/*
	 */
	void MeshIndices::setSize(uint32_t s, bool discard, bool clear) {
		mesh_block_resize(data, capacity, size, stride, s, discard, clear, "MeshIndices::setSize");
	}

	size_t MeshIndices::getMemory() const {
		// Counts the allocated capacity, not the used bytes, so the spare room left by
		// addIndices() is included.
		return capacity + name.size() + sizeof(MeshIndices);
	}

	/*
	 */
	void MeshIndices::setData(uint32_t value, uint32_t s, uint32_t offset) {
		// With 10 entries, offset 4 fills the remaining 6. Offset 10 leaves nothing to write, and
		// an offset beyond that fails the range test below even with a count of 0.
		if(s == 0) s = (offset < size) ? size - offset : 0;
		// offset + size may reach the end
		PELK_ASSERT((uint64_t)offset + s <= size, "MeshIndices::setData(): invalid range");
		PELK_ASSERT(value <= get_format_max(format), "MeshIndices::setData(): invalid index");
		// The sum is taken in 64 bits, as a large offset plus count could wrap in 32 bits and pass
		// the test. A range that does not fit is dropped whole, not clipped.
		if((uint64_t)offset + s > size) return;
		bool ret = dispatch(format, [&](auto *type) {
			using Type = std::remove_pointer_t<decltype(type)>;
			Type *d = (Type*)data + offset;
			for(uint32_t i = 0; i < s; i++) d[i] = (Type)value;
		});
		PELK_ASSERT(ret, "MeshIndices::setData(): unknown indices format");
		(void)ret;
	}

	// src holds s entries in src_format and the buffer ends up with s * repeat entries in its own
	// format. The format of the buffer does not change here, so values have to fit its width.
	void MeshIndices::setData(const void *src, Format src_format, uint32_t s, uint32_t repeat) {
		PELK_ASSERT(repeat != 0, "MeshIndices::setData(): invalid repeat");
		if(repeat == 0) return;
		if(src_format == FormatUnknown) src_format = format;
		if(!is_index_format(src_format) || !is_index_format(format)) {
			PELK_ASSERT(0, "MeshIndices::setData(): unknown indices format");
			return;
		}
		// The division drops a remainder: a buffer of 10 entries with repeat 3 takes 3 source
		// entries and shrinks to 9.
		if(s == 0) s = size / repeat;
		uint64_t new_size = (uint64_t)s * repeat;
		PELK_ASSERT(new_size <= Maxu32, "MeshIndices::setData(): invalid repeat");
		if(new_size > Maxu32) return;
		size_t src_bytes = (size_t)s * getFormatPixelSize(src_format);
		// The buffer written onto itself unchanged needs no work.
		if(src == data && src_format == format && repeat == 1 && new_size == size) return;
		// a source inside the own block is read before the block is replaced
		if(new_size != size || is_overlapped(src, src_bytes, data, capacity)) {
			// The old block has to outlive the conversion, since src may point into it. The
			// overlap is tested against the capacity, so a source in the spare room behind the
			// entries counts too.
			uint8_t *old_data = data;
			size_t old_capacity = capacity;
			if(!allocate((size_t)new_size * stride)) {
				Log::printf(Log::Error, "MeshIndices::setData(): can't allocate %zu bytes\n", (size_t)new_size * stride);
				// On failure the saved block returns and size has not been touched, so the buffer
				// keeps its old entries.
				data = old_data;
				capacity = old_capacity;
				return;
			}
			convert_entries(src, src_format, data, format, s, repeat, "MeshIndices::setData(): invalid index");
			// Only now is src no longer needed, so the block it may lie in can be freed.
			Allocator::free(old_data, old_capacity);
			size = (uint32_t)new_size;
		} else {
			// Same size and a separate source: the entries are overwritten in place without an
			// allocation.
			convert_entries(src, src_format, data, format, s, repeat, "MeshIndices::setData(): invalid index");
		}
	}

	void MeshIndices::getData(void *dest, Format dest_format, uint32_t s, uint32_t repeat) const {
		PELK_ASSERT(repeat != 0, "MeshIndices::getData(): invalid repeat");
		if(repeat == 0) return;
		if(dest_format == FormatUnknown) dest_format = format;
		if(!is_index_format(format)) {
			PELK_ASSERT(0, "MeshIndices::getData(): unknown indices format");
			return;
		}
		// Handled ahead of the format test below, which would reject this packed format as it is
		// not an index width.
		if(dest_format == FormatRGBu10Au2 && repeat == 1) {
			// three entries of ten bits to a word; a remainder is not written
			if(s == 0) s = size;
			PELK_ASSERT(s <= size, "MeshIndices::getData(): invalid size");
			if(s > size) return;
			uint32_t *d = (uint32_t*)dest;
			// Eight entries give two words and leave out entries 6 and 7, so dest needs s / 3
			// words.
			for(uint32_t i = 0; i + 3 <= s; i += 3) {
				// The first entry takes the lowest ten bits: 1 2 3 becomes 1 + 2 * 1024 + 3 *
				// 1048576 = 3147777. The top two bits stay zero.
				uint32_t v0 = read_entry(data, format, i + 0);
				uint32_t v1 = read_entry(data, format, i + 1);
				uint32_t v2 = read_entry(data, format, i + 2);
				PELK_ASSERT(v0 <= 1023 && v1 <= 1023 && v2 <= 1023, "MeshIndices::getData(): invalid index");
				*d++ = (v0 & 0x3ffu) | ((v1 & 0x3ffu) << 10) | ((v2 & 0x3ffu) << 20);
			}
			return;
		}
		if(!is_index_format(dest_format)) {
			PELK_ASSERT(0, "MeshIndices::getData(): unknown indices format");
			return;
		}
		if(s == 0) s = size / repeat;
		// The last entry read is (s - 1) * repeat, and only that one has to exist. With 5 entries
		// and repeat 2 a size of 3 is accepted and reads entries 0, 2 and 4, while size 0 picks 5
		// / 2 = 2.
		PELK_ASSERT(s == 0 || (uint64_t)(s - 1) * repeat < size, "MeshIndices::getData(): invalid size");
		// s is tested first because s - 1 would wrap to the 32-bit maximum for 0.
		if(s && (uint64_t)(s - 1) * repeat >= size) return;
		// The nested dispatch creates one loop per pair of source and target widths, so the
		// formats are not tested again for each entry.
		dispatch(format, [&](auto *src_type) {
			using Src = std::remove_pointer_t<decltype(src_type)>;
			dispatch(dest_format, [&](auto *dest_type) {
				using Dest = std::remove_pointer_t<decltype(dest_type)>;
				const Src *src = (const Src*)data;
				Dest *d = (Dest*)dest;
				for(uint32_t i = 0; i < s; i++) {
					// The index is widened before the multiplication so that it can't wrap in 32
					// bits.
					Src value = src[(size_t)i * repeat];
					PELK_ASSERT(sizeof(Dest) >= sizeof(Src) || value <= (Src)(Dest)~(Dest)0, "MeshIndices::getData(): invalid index");
					d[i] = (Dest)value;
				}
			});
		});
	}

	/*
	 */
	void MeshIndices::set(uint32_t index, uint32_t value_0) {
		PELK_ASSERT(index < size, "MeshIndices::set(): invalid index");
		PELK_ASSERT(value_0 <= get_format_max(format), "MeshIndices::set(): invalid index");
		// A write past the end is ignored; the buffer does not grow here.
		if(index >= size) return;
		switch(format) {
			case FormatRu8: data[index] = (uint8_t)value_0; break;
			case FormatRu16: ((uint16_t*)data)[index] = (uint16_t)value_0; break;
			case FormatRu32: ((uint32_t*)data)[index] = value_0; break;
			default: PELK_ASSERT(0, "MeshIndices::set(): unknown indices format");
		}
	}

	void MeshIndices::set(uint32_t index, uint32_t value_0, uint32_t value_1) {
		// Added in 64 bits, since index + 1 wraps to 0 for the largest index. Each single set()
		// checks its own entry again, so a pair that straddles the end would still write the part
		// inside.
		PELK_ASSERT((uint64_t)index + 1 < size, "MeshIndices::set(): invalid index");
		set(index + 0, value_0);
		set(index + 1, value_1);
	}

	void MeshIndices::set(uint32_t index, uint32_t value_0, uint32_t value_1, uint32_t value_2) {
		PELK_ASSERT((uint64_t)index + 2 < size, "MeshIndices::set(): invalid index");
		set(index + 0, value_0);
		set(index + 1, value_1);
		set(index + 2, value_2);
	}

	void MeshIndices::set(uint32_t index, uint32_t value_0, uint32_t value_1, uint32_t value_2, uint32_t value_3) {
		PELK_ASSERT((uint64_t)index + 3 < size, "MeshIndices::set(): invalid index");
		set(index + 0, value_0);
		set(index + 1, value_1);
		set(index + 2, value_2);
		set(index + 3, value_3);
	}

	uint32_t MeshIndices::get(uint32_t index) const {
		PELK_ASSERT(index < size, "MeshIndices::get(): invalid index");
		// Reading past the end gives 0, which a caller can't tell from a stored 0.
		if(index >= size) return 0;
		switch(format) {
			case FormatRu8: return data[index];
			case FormatRu16: return ((const uint16_t*)data)[index];
			case FormatRu32: return ((const uint32_t*)data)[index];
			default: PELK_ASSERT(0, "MeshIndices::get(): unknown indices format");
		}
		return 0;
	}

	void MeshIndices::get(uint32_t index, uint32_t &value_0, uint32_t &value_1) const {
		// Every output is assigned in any case, with 0 for an entry that lies past the end.
		PELK_ASSERT((uint64_t)index + 1 < size, "MeshIndices::get(): invalid index");
		value_0 = get(index + 0);
		value_1 = get(index + 1);
	}

	void MeshIndices::get(uint32_t index, uint32_t &value_0, uint32_t &value_1, uint32_t &value_2) const {
		PELK_ASSERT((uint64_t)index + 2 < size, "MeshIndices::get(): invalid index");
		value_0 = get(index + 0);
		value_1 = get(index + 1);
		value_2 = get(index + 2);
	}

	void MeshIndices::get(uint32_t index, uint32_t &value_0, uint32_t &value_1, uint32_t &value_2, uint32_t &value_3) const {
		PELK_ASSERT((uint64_t)index + 3 < size, "MeshIndices::get(): invalid index");
		value_0 = get(index + 0);
		value_1 = get(index + 1);
		value_2 = get(index + 2);
		value_3 = get(index + 3);
	}

	/*
	 */
	bool MeshIndices::isDirect() const {
		bool ret = true;
		bool known = dispatch(format, [&](auto *type) {
			using Type = std::remove_pointer_t<decltype(type)>;
			const Type *d = (const Type*)data;
			// Stops at the first mismatch through ret. Entries are compared as 32-bit values, so
			// an Ru8 buffer of more than 256 entries can't be direct: entry 256 holds at most 255.
			for(uint32_t i = 0; i < size && ret; i++) ret = (d[i] == i);
		});
		PELK_ASSERT(known || size == 0, "MeshIndices::isDirect(): unknown indices format");
		// With a format that can't be read, only an empty buffer counts as direct.
		return (known) ? ret : (size == 0);
	}

	bool MeshIndices::isUniform() const {
		bool ret = true;
		bool known = dispatch(format, [&](auto *type) {
			using Type = std::remove_pointer_t<decltype(type)>;
			const Type *d = (const Type*)data;
			// Starting at 1 means that d[0] is not read for an empty buffer.
			for(uint32_t i = 1; i < size && ret; i++) ret = (d[i] == d[0]);
		});
		PELK_ASSERT(known || size <= 1, "MeshIndices::isUniform(): unknown indices format");
		return (known) ? ret : (size <= 1);
	}

	uint32_t MeshIndices::getMinIndex() const {
		uint32_t ret = 0;
		bool known = dispatch(format, [&](auto *type) {
			using Type = std::remove_pointer_t<decltype(type)>;
			const Type *d = (const Type*)data;
			// Has to come before d[0] is read; ret is still 0 then.
			if(size == 0) return;
			Type m = d[0];
			for(uint32_t i = 1; i < size; i++) m = (d[i] < m) ? d[i] : m;
			ret = m;
		});
		PELK_ASSERT(known || size == 0, "MeshIndices::getMinIndex(): unknown indices format");
		(void)known;
		return ret;
	}

	uint32_t MeshIndices::getMaxIndex() const {
		uint32_t ret = 0;
		bool known = dispatch(format, [&](auto *type) {
			using Type = std::remove_pointer_t<decltype(type)>;
			const Type *d = (const Type*)data;
			// Entries are unsigned, so 0 can start the search and is also the result for an empty
			// buffer.
			Type m = 0;
			for(uint32_t i = 0; i < size; i++) m = (d[i] > m) ? d[i] : m;
			ret = m;
		});
		PELK_ASSERT(known || size == 0, "MeshIndices::getMaxIndex(): unknown indices format");
		(void)known;
		return ret;
	}

	void MeshIndices::flipWinding() {
		// The first corner stays and two others are swapped: triangle 0 1 2 becomes 0 2 1,
		// quadrilateral 0 1 2 3 becomes 0 3 2 1. Other types are left as they are, and a second
		// call restores the order.
		uint32_t a = 0, b = 0, n = 0;
		if(type == TypeTriangle) { a = 1; b = 2; n = 3; }
		else if(type == TypeQuadrilateral) { a = 1; b = 3; n = 4; }
		else return;
		bool known = dispatch(format, [&](auto *t) {
			using Type = std::remove_pointer_t<decltype(t)>;
			Type *d = (Type*)data;
			// Only whole primitives are flipped; leftover entries at the end stay as they are.
			for(uint32_t i = 0; i + n <= size; i += n) {
				Type temp = d[i + a];
				d[i + a] = d[i + b];
				d[i + b] = temp;
			}
		});
		PELK_ASSERT(known || size == 0, "MeshIndices::flipWinding(): unknown indices format");
		(void)known;
	}

	int32_t MeshIndices::compare(const MeshIndices *indices) const {
		// The cheap fields are compared first, and equal formats are what allows both blocks to be
		// read with one type below. Equal values in Ru16 and Ru32 buffers therefore still differ,
		// while name and geometry play no part.
		if(size != indices->size) return (size < indices->size) ? -1 : 1;
		if(type != indices->type) return (type < indices->type) ? -1 : 1;
		if(format != indices->format) return (format < indices->format) ? -1 : 1;
		if(!is_index_format(format)) {
			PELK_ASSERT(size == 0, "MeshIndices::compare(): unknown indices format");
			return 0;
		}
		int32_t ret = 0;
		dispatch(format, [&](auto *t) {
			using Type = std::remove_pointer_t<decltype(t)>;
			const Type *d0 = (const Type*)data;
			const Type *d1 = (const Type*)indices->data;
			for(uint32_t i = 0; i < size; i++) {
				if(d0[i] != d1[i]) {
					ret = (d0[i] < d1[i]) ? -1 : 1;
					return;
				}
			}
		});
		return ret;
	}

	/*
	 */
	void MeshIndices::addIndices(const MeshIndices *indices, uint32_t offset, bool expand) {
		if(!is_index_format(format) || !is_index_format(indices->format)) {
			PELK_ASSERT(0, "MeshIndices::addIndices(): unknown indices format");
			return;
		}
		// Taken once up front, since indices may be this buffer and its size changes at the end.
		uint32_t num = indices->size;
		uint64_t new_size = (uint64_t)size + num;
		if(num == 0) return;
		if(new_size > Maxu32) {
			Log::printf(Log::Error, "MeshIndices::addIndices(): too many indices %llu\n", (unsigned long long)new_size);
			return;
		}
		Format new_format = format;
		// Promotion looks at the largest value to come: offset 200 with a maximum of 100 gives
		// 300, which moves Ru8 to Ru16. A value of 65536 or more goes straight to Ru32. Without
		// expand the format stays and the values have to fit it.
		if(expand && format != FormatRu32) {
			uint64_t m = (uint64_t)offset + indices->getMaxIndex();
			if(m >= 65536) new_format = FormatRu32;
			else if(format == FormatRu8 && m >= 256) new_format = FormatRu16;
		}
		// the source may be this buffer: its entries are read from the old block
		const uint8_t *src = indices->data;
		// Saved before a promotion changes format, because in a self-append the source entries
		// still have the old width.
		Format src_format = indices->format;
		uint8_t *old_data = data;
		size_t old_capacity = capacity;
		uint32_t new_stride = getFormatPixelSize(new_format);
		size_t needed = (size_t)new_size * new_stride;
		bool replaced = false;
		// A wider format needs a new block even if the capacity would do, as every existing entry
		// has to be rewritten. This block is allocated without spare room.
		if(new_format != format) {
			if(!allocate(needed)) {
				Log::printf(Log::Error, "MeshIndices::addIndices(): can't allocate %zu bytes\n", needed);
				data = old_data;
				capacity = old_capacity;
				return;
			}
			convert_entries(old_data, format, data, new_format, size, 1, "MeshIndices::addIndices(): invalid index");
			// Format and stride change only after the allocation has succeeded, so the failure
			// path above leaves a consistent buffer.
			format = new_format;
			stride = new_stride;
			replaced = true;
		} else if(capacity < needed) {
			// Half as much again is reserved, so 100 needed bytes allocate 150 and a run of small
			// appends does not reallocate each time.
			size_t bytes = (needed * 3) / 2;
			if(!allocate(bytes)) {
				Log::printf(Log::Error, "MeshIndices::addIndices(): can't allocate %zu bytes\n", bytes);
				data = old_data;
				capacity = old_capacity;
				return;
			}
			// The format is unchanged here, so the bytes are moved as they are; an empty buffer
			// may have no old block to read.
			if(size) memcpy(data, old_data, (size_t)size * stride);
			replaced = true;
		}
		uint32_t limit = get_format_max(format);
		// entries of the own width without an offset are copied as they are
		if(offset == 0 && src_format == format) memcpy(data + (size_t)size * stride, src, (size_t)num * stride);
		else dispatch(src_format, [&](auto *src_type) {
			using Src = std::remove_pointer_t<decltype(src_type)>;
			dispatch(format, [&](auto *dest_type) {
				using Dest = std::remove_pointer_t<decltype(dest_type)>;
				const Src *s = (const Src*)src;
				Dest *d = (Dest*)data + size;
				for(uint32_t i = 0; i < num; i++) {
					// The sum is formed in 64 bits so that the assert sees an overflow instead of
					// a wrapped value.
					uint64_t value = (uint64_t)s[i] + offset;
					PELK_ASSERT(value <= limit, "MeshIndices::addIndices(): invalid index");
					d[i] = (Dest)value;
				}
			});
		});
		(void)limit;
		// Freed last, as src points into this block when the buffer is appended to itself.
		if(replaced) Allocator::free(old_data, old_capacity);
		// Set after the copy, because the target position above is computed from the old size.
		size = (uint32_t)new_size;
	}

	/*
	 */
	MeshIndices *MeshIndices::toFormat(Format f) const {
		PELK_ASSERT(f != format, "MeshIndices::toFormat(): conversion is not required");
		// Only neighbouring widths convert directly: Ru32 to Ru8 is refused and takes two calls
		// through Ru16.
		bool supported = ((format == FormatRu32 && f == FormatRu16) || (format == FormatRu16 && f == FormatRu32) ||
			(format == FormatRu16 && f == FormatRu8) || (format == FormatRu8 && f == FormatRu16));
		// narrowing only when every entry fits
		if(supported && getFormatPixelSize(f) < stride && getMaxIndex() > get_format_max(f)) supported = false;
		// An unsupported pair, the own format and entries too large for the target all end here,
		// before anything is allocated.
		if(!supported) {
			Log::printf(Log::Error, "MeshIndices::toFormat(): can't convert %s to %s\n", Pelk::getFormatName(format), Pelk::getFormatName(f));
			return nullptr;
		}
		// Type and name carry over, but the geometry does not.
		MeshIndices *ret = new MeshIndices(type, f, name.get());
		if(size) ret->setData(data, format, size, 1);
		return ret;
	}

	MeshIndices *MeshIndices::toType(Type t, const MeshAttribute *position_attribute) const {
		PELK_ASSERT(t != type, "MeshIndices::toType(): conversion is not required");
		// Shared exit of the refused conversions; it is used only while no result object exists,
		// so nothing has to be deleted.
		auto refuse = [&]() -> MeshIndices* {
			Log::printf(Log::Error, "MeshIndices::toType(): can't convert %s to %s\n", getTypeName(type), getTypeName(t));
			return nullptr;
		};
		if(t >= NumTypes || t == TypeUnknown || t == type) return refuse();
		// a new type over the same entries
		if(type == TypeUnknown || (t == TypePoint && (type == TypeTriangle || type == TypeQuadrilateral || type == TypeTetrahedron))) {
			// Only the label changes and no entry is merged: triangles 0 1 2 2 1 3 become six
			// points, with 1 and 2 appearing twice.
			MeshIndices *ret = new MeshIndices(this, 1);
			ret->type = t;
			return ret;
		}
		bool generated = ((type == TypeTriangle && (t == TypeLine || t == TypeQuadrilateral)) ||
			(type == TypeQuadrilateral && (t == TypeLine || t == TypeTriangle)) ||
			(type == TypeTetrahedron && (t == TypeLine || t == TypeTriangle)));
		// Past this test the source is a triangle, quadrilateral or tetrahedron buffer, so n below
		// is 3 or 4 and can divide.
		if(!generated) return refuse();
		if(!is_index_format(format)) {
			PELK_ASSERT(0, "MeshIndices::toType(): unknown indices format");
			return refuse();
		}
		uint32_t n = getPrimitiveSize(type);
		// An incomplete last primitive is refused, not cut off. Quadrilaterals need triangles in
		// pairs, so 9 entries are three whole triangles and are still refused.
		if(size % n || (type == TypeTriangle && t == TypeQuadrilateral && size % 6)) return refuse();

		// entries of every width are read as 32-bit values and written back in the own format
		Array<uint32_t> src;
		src.resize(size);
		if(size) getData(src.get(), FormatRu32, size, 1);
		Array<uint32_t> dest;
		const uint32_t *p = src.get();
		uint32_t num = size / n;
		if(type == TypeTriangle && t == TypeLine) {
			// Each triangle writes its three edges as a closed loop; an edge shared by two
			// triangles appears twice.
			dest.resize(num * 6);
			uint32_t *d = dest.get();
			for(uint32_t i = 0; i < num; i++, p += 3, d += 6) {
				d[0] = p[0]; d[1] = p[1];
				d[2] = p[1]; d[3] = p[2];
				d[4] = p[2]; d[5] = p[0];
			}
		} else if(type == TypeTriangle) {
			// triangle pairs (a b c) (c e a) sharing the diagonal a c
			dest.resize(size / 6 * 4);
			uint32_t *d = dest.get();
			for(uint32_t i = 0; i < size; i += 6, p += 6, d += 4) {
				// One pair that does not match refuses the whole buffer. 0 1 2 2 3 0 passes and
				// gives 0 1 2 3, which is the layout written by the 0-2 split below. The 1-3 split
				// 1 2 3 3 0 1 passes too and returns as 1 2 3 0, the same loop from another
				// corner.
				if(p[0] != p[5] || p[2] != p[3]) return refuse();
				d[0] = p[0]; d[1] = p[1]; d[2] = p[2]; d[3] = p[4];
			}
		} else if(type == TypeQuadrilateral && t == TypeLine) {
			// Four edges per quadrilateral, the last one leading back to the first corner.
			dest.resize(num * 8);
			uint32_t *d = dest.get();
			for(uint32_t i = 0; i < num; i++, p += 4, d += 8) {
				d[0] = p[0]; d[1] = p[1];
				d[2] = p[1]; d[3] = p[2];
				d[4] = p[2]; d[5] = p[3];
				d[6] = p[3]; d[7] = p[0];
			}
		} else if(type == TypeQuadrilateral) {
			// the position attribute decides the diagonal of each split
			const MeshAttribute *position = position_attribute;
			// An attribute of another type only asks for the geometry's own positions. A null
			// argument is not looked up, so every quadrilateral is then split along 0-2.
			if(position && position->getType() != MeshAttribute::TypePosition) {
				position = (geometry) ? geometry->getAttribute(MeshAttribute::TypePosition, 0) : nullptr;
			}
			// Positions are read as Vector3f below, so another format falls back to the 0-2 split.
			if(position && position->getFormat() != FormatRGBf32) position = nullptr;
			const MeshIndices *position_indices = (position) ? position->getIndices() : nullptr;
			// a position buffer shorter than this one cannot name every corner
			if(position_indices == this || (position_indices && position_indices->getSize() < size)) position_indices = nullptr;
			dest.resize(num * 6);
			uint32_t *d = dest.get();
			for(uint32_t i = 0; i < num; i++, p += 4, d += 6) {
				bool shorter_13 = false;
				if(position) {
					uint32_t c[4] = { p[0], p[1], p[2], p[3] };
					// Positions with an index buffer of their own are addressed by the same corner
					// numbers, not by the same vertices. c serves only this lookup; the triangles
					// are written from p.
					if(position_indices) position_indices->get(i * 4, c[0], c[1], c[2], c[3]);
					uint32_t num_positions = position->getSize();
					// A corner outside the positions keeps the 0-2 split for this quadrilateral
					// alone.
					if(c[0] < num_positions && c[1] < num_positions && c[2] < num_positions && c[3] < num_positions) {
						const Vector3f &p0 = position->get<Vector3f>(c[0]);
						const Vector3f &p1 = position->get<Vector3f>(c[1]);
						const Vector3f &p2 = position->get<Vector3f>(c[2]);
						const Vector3f &p3 = position->get<Vector3f>(c[3]);
						Vector3f d02 = p2 - p0;
						Vector3f d13 = p3 - p1;
						// Squared lengths are enough for a comparison. Corners (0,0,0) (1,0,0)
						// (3,1,0) (0,1,0) give 10 for 0-2 and 2 for 1-3, so 1-3 is taken; equal
						// diagonals, as in a square, also take 1-3.
						shorter_13 = (dot(d02, d02) >= dot(d13, d13));
					}
				}
				if(shorter_13) {
					// Both splits run around the corners in the original order, so the winding of
					// the quadrilateral is kept.
					d[0] = p[1]; d[1] = p[2]; d[2] = p[3];
					d[3] = p[3]; d[4] = p[0]; d[5] = p[1];
				} else {
					d[0] = p[0]; d[1] = p[1]; d[2] = p[2];
					d[3] = p[2]; d[4] = p[3]; d[5] = p[0];
				}
			}
		} else if(t == TypeLine) {
			// Six edges per tetrahedron: the loop of the first three corners, then one edge from
			// each of them to the fourth.
			dest.resize(num * 12);
			uint32_t *d = dest.get();
			for(uint32_t i = 0; i < num; i++, p += 4, d += 12) {
				d[0] = p[0]; d[1] = p[1];
				d[2] = p[1]; d[3] = p[2];
				d[4] = p[2]; d[5] = p[0];
				d[6] = p[0]; d[7] = p[3];
				d[8] = p[1]; d[9] = p[3];
				d[10] = p[2]; d[11] = p[3];
			}
		} else {
			// Four faces, each leaving out one corner. Any edge shared by two faces runs in
			// opposite directions in them, such as 0 1 in the first and 1 0 in the second, so all
			// four are oriented alike.
			dest.resize(num * 12);
			uint32_t *d = dest.get();
			for(uint32_t i = 0; i < num; i++, p += 4, d += 12) {
				d[0] = p[0]; d[1] = p[1]; d[2] = p[2];
				d[3] = p[1]; d[4] = p[0]; d[5] = p[3];
				d[6] = p[2]; d[7] = p[1]; d[8] = p[3];
				d[9] = p[0]; d[10] = p[2]; d[11] = p[3];
			}
		}
		// The generated entries are all taken from this buffer, so they fit its format again.
		MeshIndices *ret = new MeshIndices(t, format, name.get());
		// An empty source gives an empty buffer of the new type.
		if(dest.size()) ret->setData(dest.get(), FormatRu32, dest.size(), 1);
		return ret;
	}

} // namespace Pelk
