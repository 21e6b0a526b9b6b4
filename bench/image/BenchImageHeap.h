// Large blocks from the heap, kept mapped after free for the scope of a
// benchmark, so that page faults (very costly on virtual machines) do not hide
// the work of an operation that allocates its output.
#pragma once

#include <malloc.h>

#include <cstdlib>
#include <cstring>

#include <benchmark/benchmark.h>

namespace NorvaneBench {

	struct HeapBlocks {
		/// bytes: room for the sources and outputs of the scope, mapped once per process.
		explicit HeapBlocks(size_t bytes) {
			// no block of its own mapping (these are unmapped at free)
			mallopt(M_MMAP_MAX, 0);
			mallopt(M_TRIM_THRESHOLD, 1 << 30);
			static size_t mapped = 0;
			if(bytes > mapped) {
				void *block = malloc(bytes);
				memset(block, 0, bytes);
				benchmark::DoNotOptimize(block);
				free(block);
				mapped = bytes;
			}
		}
		~HeapBlocks() {
			mallopt(M_MMAP_MAX, 65536);
			mallopt(M_TRIM_THRESHOLD, 128 * 1024);
		}
	};

} // namespace NorvaneBench
