/*
 * Gives the public layer its memory functions by passing each call to the 16-parameter instance of
 * the implementation allocator, whose memory and allocation counters the two getters read.
 */
#include <core/NorvaneAllocator.h>
#include <core/PelkAllocator.h>

namespace Norvane {

	namespace Allocator {

		// The block carries no promise about its size being remembered, so callers keep it for
		// reallocate() and free().
		void *allocate(size_t size) {
			return Pelk::AllocatorImpl<16>::allocate(size);
		}
		void *reallocate(void *ptr, size_t old_size, size_t new_size) {
			return Pelk::AllocatorImpl<16>::reallocate(ptr, old_size, new_size);
		}
		void free(const void *ptr, size_t size) {
			Pelk::AllocatorImpl<16>::free(ptr, size);
		}

		size_t getMemory() {
			return Pelk::AllocatorImpl<16>::getMemory();
		}
		size_t getAllocations() {
			return Pelk::AllocatorImpl<16>::getAllocations();
		}

	} // namespace Allocator

} // namespace Norvane
