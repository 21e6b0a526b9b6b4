// Large blocks filled once and then read all over: a request for huge pages
// before their first write saves most of the page faults and many misses of
// the address translation.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
	#include <sys/mman.h>
#endif

namespace Pelk {

	namespace Pages {

		/// Asks for huge pages over the whole 2 MB pages of a block of 4 MB or more.
		inline void adviseHuge(const void *data, size_t bytes) {
			#if defined(__linux__) && defined(MADV_HUGEPAGE)
				const uintptr_t page = (uintptr_t)1 << 21;
				if(data == nullptr || bytes < 2 * page) return;
				uintptr_t begin = ((uintptr_t)data + page - 1) & ~(page - 1);
				uintptr_t end = ((uintptr_t)data + bytes) & ~(page - 1);
				if(end > begin) madvise((void*)begin, end - begin, MADV_HUGEPAGE);
			#else
				(void)data;
				(void)bytes;
			#endif
		}

	} // namespace Pages

} // namespace Pelk
