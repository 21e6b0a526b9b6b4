// Counted allocator of the public layer: the exported functions forward to the
// library's allocator, so the blocks of code built against these headers show
// in the same live counters as the library's own.
#pragma once

#include <new>
#include <type_traits>

#include "NorvaneBase.h"

namespace Norvane {

	namespace Allocator {

		/// Raw block of size bytes, aligned to 16; null for 0 or without memory.
		NORVANE_API void *allocate(size_t size);
		/// Resizes a raw block made with old_size bytes; null when ptr is null or without memory.
		NORVANE_API void *reallocate(void *ptr, size_t old_size, size_t new_size);
		/// Releases a raw block made with size bytes; null is ignored.
		NORVANE_API void free(const void *ptr, size_t size);

		/// Live bytes of every counted block.
		NORVANE_API size_t getMemory();
		/// Live counted blocks.
		NORVANE_API size_t getAllocations();

		/// Raw block of size default-initialised elements; null for 0 or without memory.
		/// Slots built before a throwing constructor are destroyed, in decreasing order.
		template <class Type> static Type *allocate(size_t size) {
			if(size == 0 || size > (size_t)-1 / sizeof(Type)) return nullptr;
			Type *ret = (Type*)allocate(size * sizeof(Type));
			if(ret == nullptr) return nullptr;
			if constexpr(!std::is_trivially_default_constructible<Type>::value) {
				// unwinds a partly constructed block
				struct Guard {
					Type *data;
					size_t size;
					size_t num = 0;
					~Guard() {
						if(data == nullptr) return;
						while(num > 0) data[--num].~Type();
						free(data, sizeof(Type) * size);
					}
				} guard = { ret, size };
				for(; guard.num < size; guard.num++) new(ret + guard.num) Type;
				guard.data = nullptr;
			}
			return ret;
		}

		/// Destroys size elements in increasing order and releases their block.
		template <class Type> static void freeArray(Type *ptr, size_t size) {
			if(ptr == nullptr) return;
			if constexpr(!std::is_trivially_destructible<Type>::value) {
				for(size_t i = 0; i < size; i++) ptr[i].~Type();
			}
			free(ptr, sizeof(Type) * size);
		}

	} // namespace Allocator

} // namespace Norvane
