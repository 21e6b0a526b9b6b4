#include "PelkAllocator.h"

namespace Pelk {

	// constant-initialised: zero before any static initialiser of the library runs
	template <> constinit Atomici64 AllocatorImpl<16>::memory_usage(0);
	template <> constinit Atomici32 AllocatorImpl<16>::num_allocations(0);

	namespace {

		constinit SpinLock small_lock;
		constinit SmallObjects::Count *small_counts = nullptr;

	} // namespace

	constinit SmallPages::Entry *SmallPages::root[(size_t)1 << SmallPages::RootBits] = {};

	namespace {

		// guards the making of leaves; entries of distinct live blocks never overlap
		constinit SpinLock pages_lock;

	} // namespace

	bool SmallPages::set(const void *block, size_t size, void *pool) {
		PELK_ASSERT(size >= PageSize, "SmallPages::set(): invalid size");
		uintptr_t begin = (uintptr_t)block;
		uintptr_t end = begin + size;
		uintptr_t first = (begin + PageSize - 1) >> PageBits;
		uintptr_t last = (end - 1) >> PageBits;
		if((last + 1) >> (LeafBits + RootBits)) return false;
		for(uintptr_t page = first; page <= last; page++) {
			Entry **slot = &root[page >> LeafBits];
			Entry *leaf = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
			if(leaf == nullptr) {
				if(pool == nullptr) continue;
				AtomicLock guard(pages_lock);
				leaf = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
				if(leaf == nullptr) {
					// zero pages from the platform: only the entries used are touched
					leaf = (Entry*)::calloc((size_t)1 << LeafBits, sizeof(Entry));
					if(leaf == nullptr) {
						// the pages marked so far are nobody's again
						for(uintptr_t done = first; done < page; done++) {
							Entry *entry = get(done);
							__atomic_store_n(&entry->pool, nullptr, __ATOMIC_RELAXED);
							__atomic_store_n(&entry->end, (uintptr_t)0, __ATOMIC_RELAXED);
						}
						return false;
					}
					__atomic_store_n(slot, leaf, __ATOMIC_RELEASE);
				}
			}
			Entry *entry = leaf + (page & (((uintptr_t)1 << LeafBits) - 1));
			__atomic_store_n(&entry->pool, pool, __ATOMIC_RELAXED);
			__atomic_store_n(&entry->end, (pool) ? end : 0, __ATOMIC_RELAXED);
		}
		return true;
	}

	size_t SmallObjects::get() {
		// a class is listed once and never leaves: the list is walked without
		// holding its lock across the classes' own locks
		Count *counts = nullptr;
		{
			AtomicLock guard(small_lock);
			counts = small_counts;
		}
		size_t ret = 0;
		for(Count *count = counts; count; count = count->next) ret += count->get();
		return ret;
	}

	// the caller holds the lock of the count's class
	void SmallObjects::append(Count *count) {
		AtomicLock guard(small_lock);
		count->next = small_counts;
		small_counts = count;
	}

	template <uint8_t Alignment> void *AllocatorImpl<Alignment>::allocate(size_t size) {
		if(size == 0) return nullptr;
		// the header, the guard byte and the alignment slack take 17 bytes
		if(size > SIZE_MAX - (Alignment + 1)) return nullptr;
		void *b = ::malloc(size + Alignment + 1);
		if(b == nullptr) return nullptr;
		uint8_t *p = align(b);
		p[size] = TypeRaw;
		p[-1] = TypeRaw;
		memory_usage += (int64_t)size;
		num_allocations++;
		return p;
	}

	template <uint8_t Alignment> void *AllocatorImpl<Alignment>::reallocate(void *p, size_t old_size, size_t new_size) {
		if(p == nullptr) return nullptr;
		const uint8_t *data = (const uint8_t*)p;
		PELK_ASSERT(data[-1] == TypeRaw, "Allocator::reallocate(): invalid pointer");
		PELK_ASSERT(data[old_size] == TypeRaw, "Allocator::reallocate(): memory corruption");
		PELK_ASSERT(num_allocations.get() > 0, "Allocator::reallocate(): invalid memory allocations");
		PELK_ASSERT((uint64_t)memory_usage.get() >= old_size, "Allocator::reallocate(): invalid memory usage");
		if(new_size > SIZE_MAX - (Alignment + 1)) return nullptr;
		uint8_t old_offset = data[-2];
		void *b = ::realloc(block(p), new_size + Alignment + 1);
		if(b == nullptr) return nullptr;
		memory_usage -= (int64_t)old_size;
		num_allocations--;
		// a platform block of another alignment keeps the bytes at the old offset
		uint8_t new_offset = (uint8_t)(Alignment - ((uintptr_t)b % Alignment));
		if(new_offset != old_offset) memmove((uint8_t*)b + new_offset, (uint8_t*)b + old_offset, (old_size < new_size) ? old_size : new_size);
		uint8_t *ret = align(b);
		ret[new_size] = TypeRaw;
		ret[-1] = TypeRaw;
		memory_usage += (int64_t)new_size;
		num_allocations++;
		return ret;
	}

	template <uint8_t Alignment> void AllocatorImpl<Alignment>::free(const void *p, size_t size) {
		if(p == nullptr) return;
		[[maybe_unused]] const uint8_t *data = (const uint8_t*)p;
		PELK_ASSERT(data[-1] == TypeRaw, "Allocator::free(): invalid pointer");
		PELK_ASSERT(data[size] == TypeRaw, "Allocator::free(): memory corruption");
		PELK_ASSERT(num_allocations.get() > 0, "Allocator::free(): invalid memory allocations");
		PELK_ASSERT((uint64_t)memory_usage.get() >= size, "Allocator::free(): invalid memory usage");
		::free(block(p));
		memory_usage -= (int64_t)size;
		num_allocations--;
	}

	template class AllocatorImpl<16>;

} // namespace Pelk
