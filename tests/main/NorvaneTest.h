// Helpers shared by the test files.
#pragma once

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include <core/PelkAllocator.h>

// Death test of an invariant check: the check exists in the debug
// configuration only, so the release build skips it.
#ifdef NDEBUG
	#define EXPECT_CHECK_DEATH(STATEMENT, MESSAGE) GTEST_SKIP() << "invariant checks are off in release"
#else
	#define EXPECT_CHECK_DEATH(STATEMENT, MESSAGE) EXPECT_DEATH(STATEMENT, MESSAGE)
#endif

namespace NorvaneTest {

	/// Path of a file of the source tree (ctest sets NORVANE_SOURCE_DIR; by hand,
	/// run from the top of the checkout).
	inline std::string sourcePath(const char *relative) {
		const char *root = getenv("NORVANE_SOURCE_DIR");
		return std::string((root && root[0]) ? root : ".") + "/" + relative;
	}

	/// Live counters of the counted allocator.
	struct Counters {
		size_t memory = Pelk::Allocator::getMemory();
		size_t allocations = Pelk::Allocator::getAllocations();
		size_t memoryDelta() const { return Pelk::Allocator::getMemory() - memory; }
		size_t allocationsDelta() const { return Pelk::Allocator::getAllocations() - allocations; }
	};

} // namespace NorvaneTest
