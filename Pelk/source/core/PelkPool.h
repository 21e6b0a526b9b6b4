// Offset heap pool: best-fit suballocation of a range that lives elsewhere.
//
// The pool only keeps the books; it never touches the memory it manages, so
// the range may be device memory. Free blocks are held twice: in blocks as
// one key each (size in the upper 32 bits, offset in the lower ones), which
// orders them by size and then by offset for the best-fit search, and in
// offsets (offset to size) for the merges of free. allocations maps every
// live offset to its recorded size.
//
// An allocation absorbs a leftover of up to Threshold units instead of
// splitting it off. A free block of size 0 may stand between two allocations
// (or at the end of the range); it is never chosen and disappears as soon as
// one of its neighbours is freed.
#pragma once

#include "PelkLog.h"
#include "PelkMap.h"
#include "PelkSet.h"

namespace Pelk {

	template <uint32_t Threshold> class HeapPool {
	public:
		enum {
			OffsetBits = 32,
			OffsetMask = -1,
		};

		HeapPool() : capacity(0), memory_usage(0) {}
		explicit HeapPool(uint32_t size) : capacity(0), memory_usage(0) { init(size); }
		~HeapPool() {}

		HeapPool(const HeapPool&) = delete;
		HeapPool &operator=(const HeapPool&) = delete;

		/// Forgets everything and makes the whole range 0..size one free block.
		void init(uint32_t size) {
			PELK_ASSERT(size > 0, "HeapPool::init(): invalid size");
			blocks.clear();
			offsets.clear();
			allocations.clear();
			blocks.append(make_key(size, 0));
			offsets.append(0, size);
			capacity = size;
			memory_usage = 0;
		}

		void shutdown() {
			blocks.clear();
			offsets.clear();
			allocations.clear();
			memory_usage = 0;
		}

		bool isInitialized() const { return (!offsets.empty() || !allocations.empty()); }

		/// Grows the range by size units at its end; an uninitialised pool is initialised.
		void append(uint32_t size) {
			if(size == 0) return;
			if(!isInitialized()) {
				init(size);
				return;
			}
			if((uint64_t)capacity + size > Maxu32) {
				Log::print(Log::Error, "HeapPool::append(): invalid size\n");
				return;
			}
			insert_free(capacity, (uint64_t)capacity + size);
			capacity += size;
		}

		/// Offset of size units aligned to alignment (any positive value, not only
		/// powers of two), or Maxu32 when no free block can hold them.
		uint32_t allocate(uint32_t alignment, uint32_t size) {
			PELK_ASSERT(isInitialized(), "HeapPool::allocate(): is not initialized");
			PELK_ASSERT(alignment > 0, "HeapPool::allocate(): invalid alignment");
			if(size == 0) return Maxu32;
			if(alignment == 0) alignment = 1;

			// smallest block of at least size units, lowest offset first; offsets
			// and gaps in 64 bits, so that rounding near the top cannot wrap
			typename Set<uint64_t>::Iterator it = blocks.next(make_key(size, 0) - 1);
			uint64_t offset = 0;
			uint64_t block_size = 0;
			uint64_t gap = 0;
			for(; it; ++it) {
				offset = *it & (uint32_t)OffsetMask;
				block_size = *it >> OffsetBits;
				uint64_t rounded = 0;
				if((alignment & (alignment - 1)) == 0) rounded = (offset + alignment - 1) & ~(uint64_t)(alignment - 1);
				else rounded = (offset + alignment - 1) / alignment * alignment;
				gap = rounded - offset;
				if(gap + size <= block_size) break;
			}
			if(!it) return Maxu32;

			blocks.remove(it);
			offsets.remove((uint32_t)offset);

			// the leading fragment stays free whatever its size
			if(gap != 0) {
				blocks.append(make_key(gap, offset));
				offsets.append((uint32_t)offset, (uint32_t)gap);
				offset += gap;
				block_size -= gap;
			}

			// the tail is split off when it is too large to absorb, or when it
			// would be the last free block
			uint64_t recorded = block_size;
			if(block_size > (uint64_t)size + Threshold || blocks.empty()) {
				blocks.append(make_key(block_size - size, offset + size));
				offsets.append((uint32_t)(offset + size), (uint32_t)(block_size - size));
				recorded = size;
			}

			allocations.append((uint32_t)offset, (uint32_t)recorded);
			memory_usage += (uint32_t)recorded;
			return (uint32_t)offset;
		}

		/// Gives back the allocation at offset; Maxu32 (a failed allocate) is ignored.
		void free(uint32_t offset) {
			if(offset == Maxu32) return;
			PELK_ASSERT(isInitialized(), "HeapPool::free(): is not initialized");
			typename Map<uint32_t, uint32_t>::Iterator it = allocations.find(offset);
			PELK_ASSERT(it, "HeapPool::free(): invalid memory offset");
			if(!it) {
				Log::print(Log::Error, "HeapPool::free(): invalid memory offset\n");
				return;
			}
			uint32_t size = it->data;
			PELK_ASSERT(memory_usage >= size, "HeapPool::free(): invalid memory usage");
			allocations.remove(it);
			memory_usage -= size;
			insert_free(offset, (uint64_t)offset + size);
		}

		/// Sum of the recorded sizes of the live allocations.
		uint32_t getMemory() const { return memory_usage; }
		uint32_t getAllocations() const { return allocations.size(); }
		/// Number of free blocks, those of size 0 included.
		uint32_t getBlocks() const { return blocks.size(); }

		// The books are open for inspection; change them only through the members.
		Set<uint64_t> blocks;
		Map<uint32_t, uint32_t> offsets;
		Map<uint32_t, uint32_t> allocations;
		uint32_t capacity;
		uint32_t memory_usage;

	private:
		static uint64_t make_key(uint64_t size, uint64_t offset) {
			return (size << OffsetBits) | offset;
		}

		void remove_free(typename Map<uint32_t, uint32_t>::Iterator it) {
			blocks.remove(make_key(it->data, it->key));
			offsets.remove(it);
		}

		/// Makes begin..end free, merged with the free blocks that touch it.
		void insert_free(uint64_t begin, uint64_t end) {
			// a block of size 0 at begin separated the range from its left
			// neighbour; left behind, it would be a stale key inside the new block
			typename Map<uint32_t, uint32_t>::Iterator it = offsets.find((uint32_t)begin);
			if(it) remove_free(it);
			it = offsets.find((uint32_t)end);
			if(it) {
				end += it->data;
				remove_free(it);
			}
			it = offsets.prev((uint32_t)begin);
			if(it && (uint64_t)it->key + it->data == begin) {
				begin = it->key;
				remove_free(it);
			}
			blocks.append(make_key(end - begin, begin));
			offsets.append((uint32_t)begin, (uint32_t)(end - begin));
		}
	};

} // namespace Pelk
