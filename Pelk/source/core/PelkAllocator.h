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

	/// Owners of the SmallAllocator pool blocks: a two-level table from each
	/// 4 KiB page to the block that covers the page's first byte (its pool and
	/// its end), written when a pool is made or given back and read without a
	/// lock. Blocks are at least a page long, so an address lies in the block of
	/// its page's entry or, when that block ends before it, in the one of the
	/// next page. Only the entries of a live block are trusted: the end read
	/// from another entry is at most the start of the block asked for.
	struct SmallPages {
		enum : uint32_t {
			PageBits = 12,
			LeafBits = 18,
			RootBits = 48 - PageBits - LeafBits,
		};
		enum : size_t {
			PageSize = (size_t)1 << PageBits,
		};

		/// The pool of the live block holding p (made with set()).
		static void *find(const void *p) {
			uintptr_t address = (uintptr_t)p;
			uintptr_t page = address >> PageBits;
			Entry *entry = get(page);
			if(entry && address < __atomic_load_n(&entry->end, __ATOMIC_RELAXED)) return __atomic_load_n(&entry->pool, __ATOMIC_RELAXED);
			entry = get(page + 1);
			return (entry) ? __atomic_load_n(&entry->pool, __ATOMIC_RELAXED) : nullptr;
		}
		/// Marks the pages of a block of at least PageSize bytes as pool's (null:
		/// as nobody's); false when the block lies past the table or a leaf
		/// cannot be made.
		static bool set(const void *block, size_t size, void *pool);

	private:
		struct Entry {
			void *pool;
			uintptr_t end;
		};
		static Entry *get(uintptr_t page) {
			if(page >> (LeafBits + RootBits)) return nullptr;
			Entry *leaf = __atomic_load_n(&root[page >> LeafBits], __ATOMIC_ACQUIRE);
			return (leaf) ? leaf + (page & (((uintptr_t)1 << LeafBits) - 1)) : nullptr;
		}
		static Entry *root[(size_t)1 << RootBits];
	};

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
	/// The pools of one class are shared by all threads, and a pool is given
	/// back as soon as its last object is freed and no thread draws from it.
	///
	/// Every thread hands out slots from a run of its own: free slots of one
	/// pool (up to RunSize never used ones, or the whole list of freed ones),
	/// given out and taken back without any lock. The run stays on its pool
	/// when it runs dry and refills from it under that pool's lock alone; the
	/// class lock is taken only to change pools. A thread that filled a pool
	/// takes one no other run draws from, or a new one, so that busy threads
	/// do not share pools. An object freed by the thread whose run holds its
	/// pool goes back to the run; any other joins the thread's chain of freed
	/// slots of one pool, which goes back to that pool in one step when a free
	/// of another pool comes, when the run refills, when the chain holds every
	/// slot its pool counts and when the thread ends. A run returns to its pool
	/// when it holds every slot its pool counts, when it changes pools and when
	/// its thread ends. The live count read by leak checks leaves the slots
	/// held by runs and chains out.
	///
	/// Slot layout: the object alone; the pool of a live object is found from
	/// its address (SmallPages). A free slot holds the number of the next free
	/// slot (Capacity ends the list) in its first word, in its pool's list, in
	/// a run or in a chain. Only objects made with new may reach delete.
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

		union Slot {
			uint32_t next;
			alignas(Type) uint8_t object[sizeof(Type)];
		};
		// a free slot's bytes behind its link
		static void poison_free(Slot *slot) { PELK_POISON((uint8_t*)slot + sizeof(uint32_t), sizeof(Slot) - sizeof(uint32_t)); }

		// on a cache line of its own: the lock and the list change with every
		// refill and every chain that reaches the pool
		struct alignas(64) SmallPool {
			SpinLock lock;				// guards index, last, counter, fresh and the list of freed slots
			uint32_t index = Capacity;	// head of the list of freed slots, Capacity when empty
			uint32_t last = Capacity;	// its last slot
			uint32_t counter = 0;		// live objects and slots held by runs and chains
			uint32_t fresh = 0;			// slots from here on were never handed out
			uint32_t runs = 0;			// runs on the pool, under the class lock and the pool's
			Slot *data = nullptr;		// Capacity slots
			SmallPool *next = nullptr;	// next older pool, under the class lock
			SmallPool *prev = nullptr;	// next newer pool, under the class lock
		};
		// the freed slots are the first fresh - counter slots handed out
		static uint32_t listed(const SmallPool *pool) { return pool->fresh - pool->counter; }

		// free slots of one pool held by one thread, and a chain of freed
		// slots of another
		struct Run {
			SmallPool *pool = nullptr;	// the pool the run is on, kept while it is dry
			Slot *data = nullptr;		// its slots
			uint32_t head = Capacity;	// first free slot of the run
			uint32_t tail = Capacity;	// last one, linked to the pool's list on return
			uint32_t fresh = 0;			// slots fresh to fresh_end were never handed out: not linked
			uint32_t fresh_end = 0;
			uint32_t size = 0;			// free slots held, read by get_live
			uint32_t state = RunNew;
			bool busy = false;			// the thread filled a pool
			SmallPool *chain = nullptr;	// pool of the chained slots
			uint32_t chain_head = Capacity;
			uint32_t chain_tail = Capacity;
			uint32_t chain_size = 0;	// read by get_live
			Run *next = nullptr;		// listed runs, under the class lock
			Run *prev = nullptr;
		};
		enum : uint32_t {
			RunNew = 0,
			RunListed,
			RunEnded,
		};
		static constexpr uint32_t RunSize = (Capacity < 64) ? Capacity : 64;

		// returns the thread's run when the thread ends
		struct RunEnd {
			~RunEnd() { end_run(); }
		};

		static constexpr size_t PoolSize = sizeof(Slot) * Capacity;

		static void *allocate();
		static void free(void *object);
		// a pool made and given back without the lock
		static SmallPool *create_pool();
		static void release_pool(SmallPool *pool);
		// the caller holds the class lock
		static SmallPool *find_pool(bool busy);
		static void link_pool(SmallPool *pool);
		// the caller holds the pool's lock
		static Slot *take_slot(SmallPool *pool);
		// fills an empty run from its pool's free slots; false when there are none
		static bool claim(Run &run, SmallPool *pool);
		// fills an empty run, from its pool when it can
		static void fill_run(Run &run);
		static Slot *pop_slot(Run &run);
		// one slot for a thread whose run has ended
		static Slot *take_single();
		// Under the class lock, until take returns true: prepare (true when it
		// has done the work), then take on the newest pool with room (or on
		// the last one given slots back, never one that runs draw from when
		// busy), under that pool's lock. With no such pool one is made
		// outside the lock and linked on the next round.
		template <class Prepare, class Take> static void choose_pool(bool &busy, Prepare prepare, Take take);
		static void return_run(Run &run);
		static void return_chain(Run &run);
		static void start_run();
		static void end_run();
		// the free slots head..tail (n of them, linked) go back to pool; with
		// leave, a run also leaves the pool
		static void give_back(SmallPool *pool, uint32_t head, uint32_t tail, uint32_t n, bool leave);

		// words read outside the lock that guards their writes
		static uint32_t load(const uint32_t &value) { return __atomic_load_n(&value, __ATOMIC_RELAXED); }
		static void store(uint32_t &value, uint32_t v) { __atomic_store_n(&value, v, __ATOMIC_RELAXED); }

		// the lock on a cache line of its own: waiters that read it do not take
		// the line of the pool pointers from the holder
		alignas(64) static constinit inline SpinLock lock;
		alignas(64) static constinit inline SmallPool *root_pool = nullptr;	// newest pool
		static constinit inline SmallPool *free_pool = nullptr;	// pool of the last return that kept objects
		static constinit inline Run *runs = nullptr;
		static constinit inline thread_local Run run;
		static size_t get_live();
		static constinit inline SmallObjects::Count count;
	};

	template <class Type, uint32_t Capacity, class Allocator> size_t SmallAllocator<Type, Capacity, Allocator>::get_live() {
		AtomicLock guard(lock);
		size_t ret = 0;
		for(SmallPool *pool = root_pool; pool; pool = pool->next) ret += load(pool->counter);
		for(Run *r = runs; r; r = r->next) ret -= load(r->size) + load(r->chain_size);
		return ret;
	}

	// The free list of a new pool is threaded lazily: the freed slots (newest
	// first) come before the slots never handed out, which follow in order, so
	// slots are handed out as from a list set to 0, 1, 2 ... at creation.
	template <class Type, uint32_t Capacity, class Allocator> typename SmallAllocator<Type, Capacity, Allocator>::SmallPool *SmallAllocator<Type, Capacity, Allocator>::create_pool() {
		static_assert(PoolSize >= SmallPages::PageSize, "SmallAllocator: a pool block shorter than a page");
		SmallPool *pool = new SmallPool();
		pool->data = (Slot*)Allocator::allocate(PoolSize);
		if(pool->data == nullptr || !SmallPages::set(pool->data, PoolSize, pool)) {
			Allocator::free(pool->data, PoolSize);
			delete pool;
			throw std::bad_alloc();
		}
		PELK_POISON(pool->data, PoolSize);
		return pool;
	}

	template <class Type, uint32_t Capacity, class Allocator> void SmallAllocator<Type, Capacity, Allocator>::release_pool(SmallPool *pool) {
		PELK_UNPOISON(pool->data, PoolSize);
		SmallPages::set(pool->data, PoolSize, nullptr);
		Allocator::free(pool->data, PoolSize);
		delete pool;
	}

	template <class Type, uint32_t Capacity, class Allocator> typename SmallAllocator<Type, Capacity, Allocator>::SmallPool *SmallAllocator<Type, Capacity, Allocator>::find_pool(bool busy) {
		// only the newest pool and the pool of the last return are examined; a
		// pool is released only under the class lock, so the hint is alive. A
		// busy thread leaves the pools that runs draw from to them.
		SmallPool *pool = root_pool;
		if(pool && load(pool->counter) < Capacity && (!busy || pool->runs == 0)) return pool;
		pool = __atomic_load_n(&free_pool, __ATOMIC_RELAXED);
		if(pool && load(pool->counter) < Capacity && (!busy || pool->runs == 0)) return pool;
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
			pool->index = slot->next;
			if(pool->index == Capacity) pool->last = Capacity;
		} else {
			slot = pool->data + pool->fresh++;
		}
		store(pool->counter, pool->counter + 1);
		return slot;
	}

	template <class Type, uint32_t Capacity, class Allocator> bool SmallAllocator<Type, Capacity, Allocator>::claim(Run &r, SmallPool *pool) {
		r.head = Capacity;
		r.tail = Capacity;
		r.fresh = 0;
		r.fresh_end = 0;
		if(pool->index != Capacity) {
			// the whole list at once: no slot is touched
			uint32_t n = listed(pool);
			r.head = pool->index;
			r.tail = pool->last;
			pool->index = Capacity;
			pool->last = Capacity;
			store(pool->counter, pool->counter + n);
			store(r.size, n);
			return true;
		}
		if(pool->fresh == Capacity) return false;
		// slots never handed out are claimed as a range, touched only when used
		uint32_t n = (RunSize < Capacity - pool->fresh) ? RunSize : Capacity - pool->fresh;
		r.fresh = pool->fresh;
		r.fresh_end = pool->fresh + n;
		pool->fresh += n;
		store(pool->counter, pool->counter + n);
		store(r.size, n);
		return true;
	}

	template <class Type, uint32_t Capacity, class Allocator> void SmallAllocator<Type, Capacity, Allocator>::fill_run(Run &r) {
		static_assert(Capacity > 0 && Capacity < Maxu32, "SmallAllocator: invalid capacity");
		static_assert(alignof(Slot) <= 16, "SmallAllocator: pool blocks are 16-aligned");
		// slots freed by this thread become free slots of their pool first
		if(r.chain_size) return_chain(r);
		// the run's own pool takes its lock alone
		if(SmallPool *pool = r.pool) {
			AtomicLock pool_guard(pool->lock);
			if(claim(r, pool)) return;
		}
		choose_pool(r.busy, [&r]() {
			if(SmallPool *pool = r.pool) {
				// a full pool stays alive: it counts Capacity slots
				AtomicLock pool_guard(pool->lock);
				if(claim(r, pool)) return true;
				pool->runs--;
				r.pool = nullptr;
				r.data = nullptr;
				r.busy = true;
			}
			return false;
		}, [&r](SmallPool *pool) {
			// a run refilling from its own pool may have taken the room seen
			if(!claim(r, pool)) return false;
			pool->runs++;
			r.pool = pool;
			r.data = pool->data;
			return true;
		});
	}

	template <class Type, uint32_t Capacity, class Allocator> template <class Prepare, class Take> void SmallAllocator<Type, Capacity, Allocator>::choose_pool(bool &busy, Prepare prepare, Take take) {
		// Only the list edits run under the lock. A new pool is made without
		// it, and another thread may have linked one meanwhile: the choice is
		// made again, and a pool that is not needed goes back unused.
		SmallPool *spare = nullptr;
		for(;;) {
			{
				AtomicLock guard(lock);
				if(prepare()) break;
				SmallPool *pool = find_pool(busy);
				if(pool == nullptr && spare) {
					link_pool(spare);
					pool = spare;
					spare = nullptr;
				}
				if(pool) {
					AtomicLock pool_guard(pool->lock);
					if(take(pool)) break;
					continue;
				}
			}
			spare = create_pool();
		}
		if(spare) release_pool(spare);
	}

	template <class Type, uint32_t Capacity, class Allocator> typename SmallAllocator<Type, Capacity, Allocator>::Slot *SmallAllocator<Type, Capacity, Allocator>::pop_slot(Run &r) {
		Slot *slot = nullptr;
		if(r.head != Capacity) {
			slot = r.data + r.head;
			r.head = slot->next;
		} else {
			slot = r.data + r.fresh++;
		}
		store(r.size, r.size - 1);
		// the slot is the caller's from here on
		PELK_UNPOISON(slot, sizeof(Slot));
		return slot;
	}

	template <class Type, uint32_t Capacity, class Allocator> typename SmallAllocator<Type, Capacity, Allocator>::Slot *SmallAllocator<Type, Capacity, Allocator>::take_single() {
		Slot *slot = nullptr;
		bool busy = false;
		choose_pool(busy, []() { return false; }, [&slot](SmallPool *pool) {
			if(pool->counter == Capacity) return false;
			slot = take_slot(pool);
			PELK_UNPOISON(slot, sizeof(Slot));
			return true;
		});
		return slot;
	}

	template <class Type, uint32_t Capacity, class Allocator> void *SmallAllocator<Type, Capacity, Allocator>::allocate() {
		Run &r = run;
		if(r.size == 0) [[unlikely]] {
			if(r.state == RunNew) start_run();
			// the thread is ending: one slot, no run
			if(r.state == RunEnded) return take_single()->object;
			fill_run(r);
		}
		return pop_slot(r)->object;
	}

	template <class Type, uint32_t Capacity, class Allocator> void SmallAllocator<Type, Capacity, Allocator>::free(void *object) {
		if(object == nullptr) return;
		Slot *ptr = (Slot*)object;
		Run &r = run;
		// the run's pool and the chain's (alive while the chain holds slots)
		// before the page table: a document is freed mostly pool by pool
		SmallPool *object_pool;
		if(r.pool && (uintptr_t)ptr - (uintptr_t)r.data < PoolSize) object_pool = r.pool;
		else if(r.chain_size && (uintptr_t)ptr - (uintptr_t)r.chain->data < PoolSize) object_pool = r.chain;
		else object_pool = (SmallPool*)SmallPages::find(object);
		PELK_ASSERT(object_pool && object_pool->data <= ptr && object_pool->data + Capacity > ptr && ((uint8_t*)ptr - (uint8_t*)object_pool->data) % sizeof(Slot) == 0, "SmallAllocator::free(): invalid pointer");
		poison_free(ptr);
		uint32_t index = (uint32_t)(ptr - object_pool->data);
		if(object_pool == r.pool) {
			// back to the run: the freed slot is the next one handed out
			if(r.head == Capacity) r.tail = index;
			ptr->next = r.head;
			r.head = index;
			store(r.size, r.size + 1);
			// the run holds the whole pool: nothing else keeps it
			if(load(object_pool->counter) == r.size) return_run(r);
			return;
		}
		// r.chain is set only while the chain holds slots, and a chain is
		// started only by a listed run
		if(object_pool != r.chain) {
			if(r.state == RunNew) start_run();
			if(r.state == RunEnded) {
				give_back(object_pool, index, index, 1, false);
				return;
			}
			// onto the chain, which goes back whole
			if(r.chain_size) return_chain(r);
			r.chain = object_pool;
			r.chain_tail = index;
		}
		ptr->next = r.chain_head;
		r.chain_head = index;
		store(r.chain_size, r.chain_size + 1);
		if(load(object_pool->counter) == r.chain_size) return_chain(r);
	}

	template <class Type, uint32_t Capacity, class Allocator> void SmallAllocator<Type, Capacity, Allocator>::give_back(SmallPool *pool, uint32_t head, uint32_t tail, uint32_t n, bool leave) {
		auto splice = [&]() {
			if(n == 0) return;
			pool->data[tail].next = pool->index;
			if(pool->index == Capacity) pool->last = tail;
			pool->index = head;
			store(pool->counter, pool->counter - n);
		};
		// the slots held keep the pool alive; only a change that may empty it
		// or that takes a run off it takes the class lock
		__builtin_prefetch(pool, 1);
		if(!leave) {
			AtomicLock pool_guard(pool->lock);
			PELK_ASSERT(pool->counter >= n, "SmallAllocator::free(): invalid pool");
			if(pool->counter > n) {
				splice();
				// written only when it changes: the line stays shared by the readers
				if(__atomic_load_n(&free_pool, __ATOMIC_RELAXED) != pool) __atomic_store_n(&free_pool, pool, __ATOMIC_RELAXED);
				return;
			}
		}
		bool empty = false;
		{
			AtomicLock guard(lock);
			{
				AtomicLock pool_guard(pool->lock);
				PELK_ASSERT(pool->counter >= n, "SmallAllocator::free(): invalid pool");
				splice();
				if(leave) pool->runs--;
				empty = (pool->counter == 0 && pool->runs == 0);
				if(!empty && pool->counter < Capacity && __atomic_load_n(&free_pool, __ATOMIC_RELAXED) != pool) __atomic_store_n(&free_pool, pool, __ATOMIC_RELAXED);
			}
			if(empty) {
				SmallPool *expected = pool;
				__atomic_compare_exchange_n(&free_pool, &expected, nullptr, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED);
				if(root_pool == pool) {
					root_pool = pool->next;
					if(root_pool) root_pool->prev = nullptr;
				} else {
					PELK_ASSERT(pool->prev, "SmallAllocator::free(): invalid pool");
					pool->prev->next = pool->next;
					if(pool->next) pool->next->prev = pool->prev;
				}
			}
		}
		// unlinked: nobody else reaches the pool
		if(empty) release_pool(pool);
	}

	template <class Type, uint32_t Capacity, class Allocator> void SmallAllocator<Type, Capacity, Allocator>::return_run(Run &r) {
		// the unused range joins the list
		for(; r.fresh < r.fresh_end; r.fresh++) {
			Slot *slot = r.data + r.fresh;
			PELK_UNPOISON(&slot->next, sizeof(slot->next));
			if(r.head == Capacity) r.tail = r.fresh;
			slot->next = r.head;
			r.head = r.fresh;
		}
		SmallPool *pool = r.pool;
		uint32_t n = r.size;
		// counted as live for a moment rather than twice as free
		store(r.size, 0);
		r.pool = nullptr;
		r.data = nullptr;
		give_back(pool, r.head, r.tail, n, true);
		r.head = Capacity;
		r.tail = Capacity;
	}

	template <class Type, uint32_t Capacity, class Allocator> void SmallAllocator<Type, Capacity, Allocator>::return_chain(Run &r) {
		SmallPool *pool = r.chain;
		uint32_t n = r.chain_size;
		store(r.chain_size, 0);
		r.chain = nullptr;
		give_back(pool, r.chain_head, r.chain_tail, n, false);
		r.chain_head = Capacity;
		r.chain_tail = Capacity;
	}

	template <class Type, uint32_t Capacity, class Allocator> void SmallAllocator<Type, Capacity, Allocator>::start_run() {
		// made on the first use of the thread, ended with it
		static thread_local RunEnd end;
		(void)end;
		Run &r = run;
		AtomicLock guard(lock);
		r.next = runs;
		if(runs) runs->prev = &r;
		runs = &r;
		r.state = RunListed;
	}

	template <class Type, uint32_t Capacity, class Allocator> void SmallAllocator<Type, Capacity, Allocator>::end_run() {
		Run &r = run;
		if(r.chain_size) return_chain(r);
		if(r.pool) return_run(r);
		AtomicLock guard(lock);
		if(r.prev) r.prev->next = r.next;
		else runs = r.next;
		if(r.next) r.next->prev = r.prev;
		r.state = RunEnded;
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
