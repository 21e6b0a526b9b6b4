// Bytes and blocks the process asks of malloc while counting is on (glibc
// builds without sanitizers): the allocator columns of the footprint rows,
// which turn it on in a child process around the measured work.
#pragma once

#include <cstddef>

namespace BenchAllocations {

	/// False where malloc cannot be counted (other C libraries, sanitizer builds).
	bool available();
	/// Starts counting from zero.
	void start();
	/// Stops counting.
	void stop();
	/// Bytes asked of malloc, calloc and realloc since start.
	size_t getBytes();
	/// Blocks asked since start.
	size_t getBlocks();

} // namespace BenchAllocations
