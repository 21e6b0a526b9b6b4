// Test main: fails every test after which the counted allocator's live bytes
// or blocks differ from before it.
#include <cstdlib>

#include <gtest/gtest.h>

#include <core/PelkAllocator.h>

namespace {

	class CounterListener : public testing::EmptyTestEventListener {
	public:
		void OnTestStart(const testing::TestInfo&) override {
			memory = Pelk::Allocator::getMemory();
			allocations = Pelk::Allocator::getAllocations();
		}
		void OnTestEnd(const testing::TestInfo &info) override {
			if(info.result()->Skipped()) return;
			size_t new_memory = Pelk::Allocator::getMemory();
			size_t new_allocations = Pelk::Allocator::getAllocations();
			if(new_memory != memory || new_allocations != allocations) {
				ADD_FAILURE_AT(info.file(), info.line()) << "counted memory leak: "
					<< (int64_t)(new_memory - memory) << " bytes in "
					<< (int64_t)(new_allocations - allocations) << " blocks";
			}
		}

	private:
		size_t memory = 0;
		size_t allocations = 0;
	};

} // namespace

int main(int argc, char **argv) {
	testing::InitGoogleTest(&argc, argv);
	// Threads may be running when a death test forks, so the child re-runs the
	// binary. Under an emulator without binfmt the binary cannot be re-run:
	// there the environment asks for the fork-only style.
	if(getenv("GTEST_DEATH_TEST_STYLE") == nullptr) GTEST_FLAG_SET(death_test_style, "threadsafe");
	testing::UnitTest::GetInstance()->listeners().Append(new CounterListener());
	return RUN_ALL_TESTS();
}
