// Shared body of the test mains: the death-test style and a listener that
// fails every test after which the counted allocator's live bytes or blocks,
// or the live pool objects, differ from before it. Each main passes the
// counter reads it can see.
#pragma once

#include <cstdlib>

#include <gtest/gtest.h>

#include "NorvaneTestWatchdog.h"

namespace NorvaneTest {

	using CounterRead = size_t();

	class CounterListener : public testing::EmptyTestEventListener {
	public:
		CounterListener(CounterRead *memory_read, CounterRead *allocations_read, CounterRead *objects_read) : get_memory(memory_read), get_allocations(allocations_read), get_objects(objects_read) { }

		void OnTestStart(const testing::TestInfo&) override {
			memory = get_memory();
			allocations = get_allocations();
			objects = (get_objects) ? get_objects() : 0;
		}
		void OnTestEnd(const testing::TestInfo &info) override {
			if(info.result()->Skipped()) return;
			size_t new_memory = get_memory();
			size_t new_allocations = get_allocations();
			if(new_memory != memory || new_allocations != allocations) {
				ADD_FAILURE_AT(info.file(), info.line()) << "counted memory leak: "
					<< (int64_t)(new_memory - memory) << " bytes in "
					<< (int64_t)(new_allocations - allocations) << " blocks";
			}
			// a leaked pool object hides in a pool block that others keep
			size_t new_objects = (get_objects) ? get_objects() : 0;
			if(new_objects != objects) {
				ADD_FAILURE_AT(info.file(), info.line()) << "pool objects leaked: " << (int64_t)(new_objects - objects);
			}
		}

	private:
		CounterRead *get_memory;
		CounterRead *get_allocations;
		CounterRead *get_objects;
		size_t memory = 0;
		size_t allocations = 0;
		size_t objects = 0;
	};

	inline int run(int argc, char **argv, CounterRead *memory_read, CounterRead *allocations_read, CounterRead *objects_read = nullptr) {
		testing::InitGoogleTest(&argc, argv);
		// Threads may be running when a death test forks, so the child re-runs the
		// binary. Under an emulator without binfmt the binary cannot be re-run:
		// there the environment asks for the fork-only style.
		if(getenv("GTEST_DEATH_TEST_STYLE") == nullptr) GTEST_FLAG_SET(death_test_style, "threadsafe");
		testing::UnitTest::GetInstance()->listeners().Append(new CounterListener(memory_read, allocations_read, objects_read));
		if(unsigned int seconds = Watchdog::seconds()) testing::UnitTest::GetInstance()->listeners().Append(new Watchdog(seconds));
		return RUN_ALL_TESTS();
	}

} // namespace NorvaneTest
