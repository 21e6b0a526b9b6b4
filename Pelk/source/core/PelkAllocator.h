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
#include <type_traits>

#include "PelkAtomic.h"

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

} // namespace Pelk
