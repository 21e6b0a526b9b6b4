// Helpers shared by the test files.
#pragma once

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

	/// Live counters of the counted allocator.
	struct Counters {
		size_t memory = Pelk::Allocator::getMemory();
		size_t allocations = Pelk::Allocator::getAllocations();
		size_t memoryDelta() const { return Pelk::Allocator::getMemory() - memory; }
		size_t allocationsDelta() const { return Pelk::Allocator::getAllocations() - allocations; }
	};

} // namespace NorvaneTest
