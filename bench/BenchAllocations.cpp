// The process's malloc family, forwarded to glibc's own entry points and
// counted while BenchAllocations::start() is in effect.
#include "BenchAllocations.h"

#if defined(__has_feature)
	#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
		// Sanitizers put their own allocator behind malloc, so this macro keeps the replacements
		// below out of such builds.
		#define NORVANE_BENCH_SANITIZED 1
	#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
	#define NORVANE_BENCH_SANITIZED 1
#endif

#if defined(__linux__) && defined(__GLIBC__) && !defined(NORVANE_BENCH_SANITIZED)

extern "C" {
	// Forwarding to these instead of malloc keeps the replacements below from calling themselves.
	void *__libc_malloc(size_t size);
	void *__libc_calloc(size_t num, size_t size);
	void *__libc_realloc(void *p, size_t size);
	void __libc_free(void *p);
}

namespace {

	bool counting = false;
	size_t bytes = 0;
	size_t blocks = 0;

	// Runs before the request is served, so a failed one counts too. Relaxed atomics keep each
	// total exact across threads, but do not tie the two together.
	inline void count(size_t size) {
		if(__atomic_load_n(&counting, __ATOMIC_RELAXED)) {
			__atomic_fetch_add(&bytes, size, __ATOMIC_RELAXED);
			__atomic_fetch_add(&blocks, 1, __ATOMIC_RELAXED);
		}
	}

} // namespace

extern "C" {

	void *malloc(size_t size) {
		count(size);
		return __libc_malloc(size);
	}

	void *calloc(size_t num, size_t size) {
		count(num * size);
		return __libc_calloc(num, size);
	}

	void *realloc(void *p, size_t size) {
		// The whole new size counts, not the growth: malloc(100) then realloc to 150 gives 250
		// bytes in 2 blocks.
		count(size);
		return __libc_realloc(p, size);
	}

	void free(void *p) {
		// Nothing is subtracted, so the totals are requests made, not memory held.
		__libc_free(p);
	}

} // extern "C"

namespace BenchAllocations {

	bool available() { return true; }
	void start() {
		// Cleared before counting turns on; the reverse order could wipe a request already
		// counted.
		__atomic_store_n(&bytes, 0, __ATOMIC_RELAXED);
		__atomic_store_n(&blocks, 0, __ATOMIC_RELAXED);
		__atomic_store_n(&counting, true, __ATOMIC_RELAXED);
	}
	void stop() { __atomic_store_n(&counting, false, __ATOMIC_RELAXED); }
	size_t getBytes() { return __atomic_load_n(&bytes, __ATOMIC_RELAXED); }
	size_t getBlocks() { return __atomic_load_n(&blocks, __ATOMIC_RELAXED); }

} // namespace BenchAllocations

#else

namespace BenchAllocations {

	bool available() { return false; }
	void start() {}
	void stop() {}
	// Zero here means not measured; available() tells the difference.
	size_t getBytes() { return 0; }
	size_t getBlocks() { return 0; }

} // namespace BenchAllocations

#endif
