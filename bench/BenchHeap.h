// Large blocks from the heap, kept mapped after free for the scope of a
// benchmark, so that page faults (very costly on virtual machines) do not hide
// the work of an operation that allocates its output. Both sides of a pair
// that allocate more than a few MB run inside one; a first-touch row runs
// outside to show what the faults cost.
#pragma once

#include <malloc.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include <benchmark/benchmark.h>

namespace NorvaneBench {

	struct HeapBlocks {
		/// bytes: room for the sources and outputs of the scope (main heap of
		/// the calling thread), touched once while the heap holds less free room.
		explicit HeapBlocks(size_t bytes) {
			// no block of its own mapping (these are unmapped at free) and no trim
			// (a free trims when the top of the heap reaches the threshold)
			mallopt(M_MMAP_MAX, 0);
			mallopt(M_TRIM_THRESHOLD, INT_MAX);
			struct mallinfo2 info = mallinfo2();
			if(info.fordblks < bytes) {
				void *block = malloc(bytes);
				memset(block, 0, bytes);
				benchmark::DoNotOptimize(block);
				free(block);
			}
		}
		~HeapBlocks() {
			mallopt(M_MMAP_MAX, 65536);
			mallopt(M_TRIM_THRESHOLD, 128 * 1024);
		}
	};

} // namespace NorvaneBench
