// Counted, tagged heap allocator of the implementation layer.
//
// Raw blocks:   [slack][offset k][0x9C] data... [0x9C guard]   (size + 17 bytes)
// Typed blocks: [slack][offset k][0x52] elements...            (n * s + 16 bytes)
// The data pointer is the first 16-aligned address above the platform block;
// k (1 to 16) leads back to it. No block records its size: callers pass it
// back on release, and the live counters are only right if they do.
#pragma once

#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "PelkAtomic.h"

#if defined(__SANITIZE_ADDRESS__)
	#define PELK_ASAN 1
#elif defined(__has_feature)
	#if __has_feature(address_sanitizer)
		#define PELK_ASAN 1
	#endif
#endif
#ifdef PELK_ASAN
	#include <sanitizer/asan_interface.h>
	// free pool slots are poisoned, so that a pooled object used after delete is reported
	#define PELK_POISON(ADDRESS, SIZE) ASAN_POISON_MEMORY_REGION(ADDRESS, SIZE)
	#define PELK_UNPOISON(ADDRESS, SIZE) ASAN_UNPOISON_MEMORY_REGION(ADDRESS, SIZE)
#else
	#define PELK_POISON(ADDRESS, SIZE) ((void)(ADDRESS), (void)(SIZE))
	#define PELK_UNPOISON(ADDRESS, SIZE) ((void)(ADDRESS), (void)(SIZE))
#endif

namespace Pelk {

	template <uint8_t Alignment> class AllocatorImpl {
	public:
		AllocatorImpl() {}

		/// Raw block of size bytes; null for 0 or when the platform has no memory.
		static void *allocate(size_t size);
		/// Raw block holding a copy of size bytes at src.
		static void *allocate(const void *src, size_t size) {
			void *ret = allocate(size);
			if(ret) memcpy(ret, src, size);
			return ret;
		}
		/// Resizes a raw block made with old_size bytes; null when p is null or the platform fails.
		static void *reallocate(void *p, size_t old_size, size_t new_size);
		/// Releases a raw block made with size bytes; null is ignored.
		static void free(const void *p, size_t size);

		/// Typed block of size default-constructed elements.
		template <class Type> static Type *allocate(size_t size);
		/// Destroys size elements in ascending order and releases the typed block.
		template <class Type> static void freeArray(Type *p, size_t size);

		/// Live bytes of every block.
		static size_t getMemory() { return (size_t)memory_usage.get(); }
		/// Live blocks.
		static size_t getAllocations() { return (size_t)(int64_t)num_allocations.get(); }

	private:
		enum : uint32_t {
			TypeUnknown = 0,
			TypeObject = 0x29,
			TypeArray = 0x52,
			TypeRaw = 0x9C,
		};

		// platform block start to data pointer
		static uint8_t *align(void *block) {
			uintptr_t offset = Alignment - ((uintptr_t)block % Alignment);
			uint8_t *ret = (uint8_t*)block + offset;
			ret[-2] = (uint8_t)offset;
			return ret;
		}
		static void *block(const void *p) {
			const uint8_t *data = (const uint8_t*)p;
			return (void*)(data - data[-2]);
		}

		static Atomici64 memory_usage;
		static Atomici32 num_allocations;
	};

	// The counters are defined, constant-initialised, in PelkAllocator.cpp.
	template <> Atomici64 AllocatorImpl<16>::memory_usage;
	template <> Atomici32 AllocatorImpl<16>::num_allocations;

	template <uint8_t Alignment> template <class Type> Type *AllocatorImpl<Alignment>::allocate(size_t size) {
		if(size == 0) return nullptr;
		if(size > (SIZE_MAX - Alignment) / sizeof(Type)) return nullptr;
		size_t bytes = size * sizeof(Type);
		void *b = ::malloc(bytes + Alignment);
		if(b == nullptr) return nullptr;
		uint8_t *p = align(b);
		p[-1] = TypeArray;
		memory_usage += (int64_t)bytes;
		num_allocations++;
		Type *ret = (Type*)p;
		if constexpr(!std::is_trivially_default_constructible<Type>::value) {
			size_t i = 0;
			try {
				for(; i < size; i++) new(ret + i) Type;
			} catch(...) {
				while(i > 0) ret[--i].~Type();
				memory_usage -= (int64_t)bytes;
				num_allocations--;
				::free(b);
				throw;
			}
		}
		return ret;
	}

	template <uint8_t Alignment> template <class Type> void AllocatorImpl<Alignment>::freeArray(Type *p, size_t size) {
		if(p == nullptr) return;
		PELK_ASSERT(((const uint8_t*)p)[-1] == TypeArray, "Allocator::freeArray(): invalid pointer");
		PELK_ASSERT(num_allocations.get() > 0, "Allocator::freeArray(): invalid memory allocations");
		PELK_ASSERT((uint64_t)memory_usage.get() >= size * sizeof(Type), "Allocator::freeArray(): invalid memory usage");
		if constexpr(!std::is_trivially_destructible<Type>::value) {
			for(size_t i = 0; i < size; i++) p[i].~Type();
		}
		::free(block(p));
		memory_usage -= (int64_t)(size * sizeof(Type));
		num_allocations--;
	}

	/// The allocator of every array and pool of the implementation layer.
	using Allocator = AllocatorImpl<16>;

	/// Live objects of every SmallAllocator class, read by leak checks: the
	/// sum of the live counters of every class's pools, each class joining the
	/// list when it makes its first pool (allocations touch no shared counter).
	struct SmallObjects {
		struct Count {
			size_t (*get)() = nullptr;	// the class's live objects, under its lock
			Count *next = nullptr;
			bool listed = false;
		};
		static size_t get();
		static void append(Count *count);
	};

	/// Base class that gives Type its own operator new and delete: objects are
	/// cut from pools of Capacity slots, each pool one raw block of Allocator.
	/// The pools of one class are shared by all threads under one spin lock, and
	/// a pool is given back as soon as its last object is freed.
	///
	/// Slot layout: [header word][Type]. The header holds the owning pool while
	/// the slot is live and the number of the next free slot (Capacity ends the
	/// list) while it is free. It sits in front of the object rather than inside
	/// it, so that a class with virtual functions keeps its table pointer.
	/// Only objects made with new may reach delete.
	template <class Type, uint32_t Capacity, class Allocator> class SmallAllocator {
	public:
		SmallAllocator() {}

		static void *operator new(size_t size) {
			// a derived class larger than Type would overrun its slot
			PELK_ASSERT(size <= sizeof(Type), "SmallAllocator::operator new(): invalid size");
			(void)size;
			return allocate();
		}
		static void operator delete(void *ptr) { free(ptr); }
		static void operator delete(void *ptr, size_t) { free(ptr); }

	private:
		struct SmallPool;

		struct Slot {
			union {
				SmallPool *pool;
				uint32_t next;
			} header;
			alignas(Type) uint8_t object[sizeof(Type)];
		};

		// on a cache line of its own: index and counter change with every
		// allocate and free, and should not drag a neighbour's line along
		struct alignas(64) SmallPool {
			uint32_t index = Capacity;	// head of the list of freed slots, Capacity when empty
			uint32_t counter = 0;		// live objects
			Slot *data = nullptr;		// Capacity slots
			SmallPool *next = nullptr;	// next older pool
			SmallPool *prev = nullptr;	// next newer pool
			uint32_t fresh = 0;			// slots from here on were never handed out
		};

		static constexpr size_t PoolSize = sizeof(Slot) * Capacity;

		static void *allocate();
		static void free(void *object);
		// a pool made and given back without the lock
		static SmallPool *create_pool();
		static void release_pool(SmallPool *pool);
		// the caller holds the lock
		static SmallPool *find_pool();
		static void link_pool(SmallPool *pool);
		static Slot *take_slot(SmallPool *pool);

		// the lock on a cache line of its own: waiters that read it do not take
		// the line of the pool pointers from the holder
		alignas(64) static constinit inline SpinLock lock;
		alignas(64) static constinit inline SmallPool *root_pool = nullptr;	// newest pool
		static constinit inline SmallPool *free_pool = nullptr;	// pool of the last free that kept objects
		static size_t get_live();
		static constinit inline SmallObjects::Count count;
	};

	template <class Type, uint32_t Capacity, class Allocator> size_t SmallAllocator<Type, Capacity, Allocator>::get_live() {
		AtomicLock guard(lock);
		size_t ret = 0;
		for(SmallPool *pool = root_pool; pool; pool = pool->next) ret += pool->counter;
		return ret;
	}

	// The free list of a new pool is threaded lazily: the freed slots (newest
	// first) come before the slots never handed out, which follow in order, so
	// slots are handed out as from a list set to 0, 1, 2 ... at creation.
	template <class Type, uint32_t Capacity, class Allocator> typename SmallAllocator<Type, Capacity, Allocator>::SmallPool *SmallAllocator<Type, Capacity, Allocator>::create_pool() {
		SmallPool *pool = new SmallPool();
		pool->data = (Slot*)Allocator::allocate(PoolSize);
		if(pool->data == nullptr) {
			delete pool;
			throw std::bad_alloc();
		}
		PELK_POISON(pool->data, PoolSize);
		return pool;
	}

	template <class Type, uint32_t Capacity, class Allocator> void SmallAllocator<Type, Capacity, Allocator>::release_pool(SmallPool *pool) {
		PELK_UNPOISON(pool->data, PoolSize);
		Allocator::free(pool->data, PoolSize);
		delete pool;
	}

	template <class Type, uint32_t Capacity, class Allocator> typename SmallAllocator<Type, Capacity, Allocator>::SmallPool *SmallAllocator<Type, Capacity, Allocator>::find_pool() {
		// only the newest pool and the pool of the last free are examined
		SmallPool *pool = root_pool;
		if(pool && pool->counter < Capacity) return pool;
		if(free_pool && free_pool->counter < Capacity) return free_pool;
		return nullptr;
	}

	template <class Type, uint32_t Capacity, class Allocator> void SmallAllocator<Type, Capacity, Allocator>::link_pool(SmallPool *pool) {
		if(!count.listed) {
			count.listed = true;
			count.get = get_live;
			SmallObjects::append(&count);
		}
		pool->next = root_pool;
		if(root_pool) root_pool->prev = pool;
		root_pool = pool;
	}

	template <class Type, uint32_t Capacity, class Allocator> typename SmallAllocator<Type, Capacity, Allocator>::Slot *SmallAllocator<Type, Capacity, Allocator>::take_slot(SmallPool *pool) {
		Slot *slot = nullptr;
		if(pool->index != Capacity) {
			slot = pool->data + pool->index;
			PELK_UNPOISON(&slot->header, sizeof(slot->header));
			pool->index = slot->header.next;
		} else {
			slot = pool->data + pool->fresh++;
		}
		pool->counter++;
		return slot;
	}

	template <class Type, uint32_t Capacity, class Allocator> void *SmallAllocator<Type, Capacity, Allocator>::allocate() {
		static_assert(Capacity > 0 && Capacity < Maxu32, "SmallAllocator: invalid capacity");
		static_assert(alignof(Slot) <= 16, "SmallAllocator: pool blocks are 16-aligned");
		// Only the list edits run under the lock. A new pool is made without
		// it, and another thread may have linked one meanwhile: the choice is
		// made again, and a pool that is not needed goes back unused.
		SmallPool *spare = nullptr;
		SmallPool *pool = nullptr;
		Slot *slot = nullptr;
		for(;;) {
			{
				AtomicLock guard(lock);
				pool = find_pool();
				if(pool == nullptr && spare) {
					link_pool(spare);
					pool = spare;
					spare = nullptr;
				}
				if(pool) slot = take_slot(pool);
			}
			if(slot) break;
			spare = create_pool();
		}
		if(spare) release_pool(spare);
		// the slot is the caller's from here on
		PELK_UNPOISON(slot, sizeof(Slot));
		slot->header.pool = pool;
		return slot->object;
	}

	template <class Type, uint32_t Capacity, class Allocator> void SmallAllocator<Type, Capacity, Allocator>::free(void *object) {
		if(object == nullptr) return;
		Slot *ptr = (Slot*)((uint8_t*)object - offsetof(Slot, object));
		// the header of a live object is its owner's: read before the lock
		SmallPool *object_pool = ptr->header.pool;
		PELK_ASSERT(object_pool && object_pool->data <= ptr && object_pool->data + Capacity > ptr, "SmallAllocator::free(): invalid pointer");
		uint32_t index = (uint32_t)(ptr - object_pool->data);
		PELK_POISON(ptr->object, sizeof(Slot) - offsetof(Slot, object));
		// the lines written under the lock, fetched for writing before it
		__builtin_prefetch(&ptr->header, 1);
		__builtin_prefetch(object_pool, 1);
		{
			AtomicLock guard(lock);
			// the freed slot is the next one handed out from this pool
			ptr->header.next = object_pool->index;
			object_pool->index = index;
			if(--object_pool->counter != 0) {
				// written only when it changes: the line stays shared by the readers
				if(free_pool != object_pool) free_pool = object_pool;
				return;
			}
			if(free_pool == object_pool) free_pool = nullptr;
			if(root_pool == object_pool) {
				root_pool = object_pool->next;
				if(root_pool) root_pool->prev = nullptr;
			} else {
				PELK_ASSERT(object_pool->prev, "SmallAllocator::free(): invalid pool");
				object_pool->prev->next = object_pool->next;
				if(object_pool->next) object_pool->next->prev = object_pool->prev;
			}
		}
		// unlinked: nobody else reaches the pool
		release_pool(object_pool);
	}

	/// Bump allocator of one owner: hands out runs of consecutive elements from
	/// the newest block, never takes a single run back and releases every block
	/// at once. Elements are constructed when their block is made and destroyed
	/// when it is released. No lock: the owner uses it from one thread at a time.
	template <class Type, class Allocator> class BlockAllocator {
	public:
		BlockAllocator() {}
		explicit BlockAllocator(size_t size) : capacity(size) {}
		~BlockAllocator() { free(); }

		/// Sets the element count of the blocks made from now on.
		void init(size_t size) { capacity = size; }

		/// size consecutive elements.
		Type *allocate(size_t size);

		/// Releases every block; the default capacity stays.
		void free();

	private:
		BlockAllocator(const BlockAllocator&) = delete;
		BlockAllocator &operator=(const BlockAllocator&) = delete;

		struct BlockPool {
			size_t offset = 0;			// elements handed out
			size_t capacity = 0;		// elements in the block
			Type *data = nullptr;
			BlockPool *next = nullptr;	// next older block
		};

		size_t capacity = 0;
		BlockPool *root_pool = nullptr;
	};

	template <class Type, class Allocator> Type *BlockAllocator<Type, Allocator>::allocate(size_t size) {
		BlockPool *pool = root_pool;
		if(pool && size <= pool->capacity - pool->offset) {
			Type *ret = pool->data + pool->offset;
			pool->offset += size;
			return ret;
		}
		// the room left in the front block is abandoned
		if(size > SIZE_MAX / 2) throw std::bad_alloc();
		size_t count = (capacity > size) ? capacity : size * 2;
		pool = new BlockPool();
		try {
			pool->data = Allocator::template allocate<Type>(count);
		} catch(...) {
			delete pool;
			throw;
		}
		if(pool->data == nullptr && count != 0) {
			delete pool;
			throw std::bad_alloc();
		}
		pool->capacity = count;
		pool->offset = size;
		pool->next = root_pool;
		root_pool = pool;
		return pool->data;
	}

	template <class Type, class Allocator> void BlockAllocator<Type, Allocator>::free() {
		while(root_pool) {
			BlockPool *pool = root_pool;
			root_pool = pool->next;
			Allocator::freeArray(pool->data, pool->capacity);
			delete pool;
		}
	}

} // namespace Pelk
