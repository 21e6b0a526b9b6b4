// Test main of the interface tests: fails every test after which the live
// bytes or blocks of the library's counted allocator differ from before it,
// read through the exported functions.
#include <gtest/gtest.h>

#include <core/NorvaneAllocator.h>

namespace {

	class CounterListener : public testing::EmptyTestEventListener {
	public:
		void OnTestStart(const testing::TestInfo&) override {
			memory = Norvane::Allocator::getMemory();
			allocations = Norvane::Allocator::getAllocations();
		}
		void OnTestEnd(const testing::TestInfo &info) override {
			if(info.result()->Skipped()) return;
			size_t new_memory = Norvane::Allocator::getMemory();
			size_t new_allocations = Norvane::Allocator::getAllocations();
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
	// threads may be running when a death test forks
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	testing::UnitTest::GetInstance()->listeners().Append(new CounterListener());
	return RUN_ALL_TESTS();
}
