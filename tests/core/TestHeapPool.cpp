#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include <core/PelkLog.h>
#include <core/PelkPool.h>

using namespace Pelk;

using NorvaneTest::ErrorLines;

namespace {

	using Pool = HeapPool<8>;

	struct Range {
		uint32_t offset;
		uint32_t size;
		bool operator==(const Range &r) const { return (offset == r.offset && size == r.size); }
	};

	std::vector<Range> free_blocks(const Pool &pool) {
		std::vector<Range> ret;
		for(auto it = pool.offsets.begin(); it; ++it) ret.push_back({ it->key, it->data });
		return ret;
	}
	std::vector<Range> allocations(const Pool &pool) {
		std::vector<Range> ret;
		for(auto it = pool.allocations.begin(); it; ++it) ret.push_back({ it->key, it->data });
		return ret;
	}

	std::string text(const std::vector<Range> &ranges) {
		std::string s;
		for(const Range &r : ranges) s += (s.empty() ? "" : " ") + std::to_string(r.offset) + "," + std::to_string(r.size);
		return s;
	}

	// The two views of the free blocks agree one to one; free blocks and
	// allocations tile 0..capacity without overlap; no two free blocks of
	// non-zero size touch; memory_usage is the sum of the allocations.
	::testing::AssertionResult consistent(const Pool &pool) {
		if(pool.blocks.size() != pool.offsets.size()) return ::testing::AssertionFailure() << "blocks " << pool.blocks.size() << " offsets " << pool.offsets.size();
		for(auto it = pool.offsets.begin(); it; ++it) {
			uint64_t key = ((uint64_t)it->data << 32) | it->key;
			if(!pool.blocks.find(key)) return ::testing::AssertionFailure() << "no key for free block " << it->key;
		}
		std::map<uint32_t, std::pair<uint32_t, bool>> ranges;
		for(const Range &r : free_blocks(pool)) ranges[r.offset] = { r.size, true };
		uint64_t usage = 0;
		for(const Range &r : allocations(pool)) {
			if(r.size == 0) return ::testing::AssertionFailure() << "empty allocation at " << r.offset;
			auto it = ranges.find(r.offset);
			// a free block of size 0 may share the offset of an allocation
			if(it != ranges.end() && it->second.first != 0) return ::testing::AssertionFailure() << "free block and allocation at " << r.offset;
			ranges[r.offset] = { r.size, false };
			usage += r.size;
		}
		if(usage != pool.memory_usage) return ::testing::AssertionFailure() << "usage " << pool.memory_usage << " expected " << usage;
		uint64_t position = 0;
		bool last_free = false;
		for(const auto &r : ranges) {
			if(r.first != position) return ::testing::AssertionFailure() << "gap or overlap at " << r.first;
			if(r.second.second && r.second.first != 0 && last_free) return ::testing::AssertionFailure() << "unmerged free blocks at " << r.first;
			if(r.second.first != 0) last_free = r.second.second;
			position += r.second.first;
		}
		if(position != pool.capacity) return ::testing::AssertionFailure() << "covers " << position << " of " << pool.capacity;
		return ::testing::AssertionSuccess();
	}

} // namespace

TEST(HeapPool, WholeRangeLeavesEmptyTail) {
	Pool pool;
	EXPECT_FALSE(pool.isInitialized());
	pool.init(100);
	EXPECT_TRUE(pool.isInitialized());
	EXPECT_EQ(pool.allocate(1, 100), 0u);
	EXPECT_EQ(text(allocations(pool)), "0,100");
	EXPECT_EQ(text(free_blocks(pool)), "100,0");
	EXPECT_TRUE(consistent(pool));
	EXPECT_EQ(pool.allocate(1, 1), Maxu32);
	pool.free(0);
	EXPECT_EQ(text(free_blocks(pool)), "0,100");
	EXPECT_EQ(pool.getAllocations(), 0u);
	EXPECT_EQ(pool.getBlocks(), 1u);
	EXPECT_TRUE(consistent(pool));
}

TEST(HeapPool, LeftoverAbsorbedOrSplit) {
	// the last free block is always split, even for a small leftover
	Pool pool;
	pool.init(100);
	EXPECT_EQ(pool.allocate(1, 95), 0u);
	EXPECT_EQ(text(allocations(pool)), "0,95");
	EXPECT_EQ(text(free_blocks(pool)), "95,5");

	// free blocks of 100 and 104 beside a smaller one: a leftover of 5 is
	// absorbed, one of 9 is split off
	for(uint32_t size : { 100u, 104u }) {
		pool.init(10 + 1 + size);
		uint32_t small = pool.allocate(1, 10);
		uint32_t separator = pool.allocate(1, 1);
		pool.allocate(1, size);
		pool.free(small);
		ASSERT_EQ(separator, 10u);
		// free: 0,10 and the block of the size at 11 again
		pool.free(11);
		ASSERT_EQ(text(free_blocks(pool)), "0,10 11," + std::to_string(size));
		EXPECT_EQ(pool.allocate(1, 95), 11u);
		uint32_t recorded = (size == 100) ? 100 : 95;
		EXPECT_EQ(pool.allocations[11u], recorded) << size;
		EXPECT_EQ(pool.getMemory(), 1 + recorded) << size;
		EXPECT_TRUE(consistent(pool)) << size;
	}
}

TEST(HeapPool, AlignmentGapStaysFree) {
	Pool pool;
	pool.init(44);
	EXPECT_EQ(pool.allocate(1, 4), 0u);
	EXPECT_EQ(pool.allocate(16, 20), 16u);
	EXPECT_EQ(text(free_blocks(pool)), "4,12");
	EXPECT_EQ(pool.allocations[16u], 28u);
	EXPECT_TRUE(consistent(pool));

	// a non-power-of-two alignment rounds 4 up to 6
	pool.init(44);
	pool.allocate(1, 4);
	EXPECT_EQ(pool.allocate(3, 10), 6u);
	EXPECT_EQ(text(free_blocks(pool)), "4,2 16,28");
	EXPECT_TRUE(consistent(pool));
}

TEST(HeapPool, BestFitLowestOffset) {
	// free blocks 100,32, 200,64 and 500,32 between allocations
	Pool pool;
	pool.init(600);
	std::vector<uint32_t> held;
	uint32_t layout[][2] = { { 0, 100 }, { 100, 32 }, { 132, 68 }, { 200, 64 }, { 264, 236 }, { 500, 32 }, { 532, 68 } };
	for(auto &r : layout) ASSERT_EQ(pool.allocate(1, r[1]), r[0]);
	for(uint32_t offset : { 100u, 200u, 500u }) pool.free(offset);
	// the last allocation took the last free block and left an empty tail
	ASSERT_EQ(text(free_blocks(pool)), "100,32 200,64 500,32 600,0");
	EXPECT_EQ(pool.allocate(1, 20), 100u);
	// too small once aligned: 500,32 cannot give 32 units at a multiple of 8
	EXPECT_EQ(pool.allocate(8, 32), 200u);
	EXPECT_TRUE(consistent(pool));
}

TEST(HeapPool, FreeMergesBothNeighbours) {
	Pool pool;
	pool.init(300);
	uint32_t a = pool.allocate(1, 100);
	uint32_t b = pool.allocate(1, 100);
	uint32_t c = pool.allocate(1, 100);
	pool.free(a);
	pool.free(c);
	EXPECT_EQ(text(free_blocks(pool)), "0,100 200,100");
	pool.free(b);
	EXPECT_EQ(text(free_blocks(pool)), "0,300");
	EXPECT_EQ(pool.getMemory(), 0u);
	EXPECT_TRUE(consistent(pool));
}

TEST(HeapPool, EmptyRequestsAndShutdown) {
	Pool pool(64);
	EXPECT_EQ(pool.allocate(1, 0), Maxu32);
	EXPECT_EQ(text(free_blocks(pool)), "0,64");
	pool.free(Maxu32);
	EXPECT_EQ(pool.allocate(1, 65), Maxu32);
	EXPECT_EQ(pool.allocate(1, 64), 0u);
	pool.shutdown();
	EXPECT_FALSE(pool.isInitialized());
	EXPECT_EQ(pool.capacity, 64u);
	EXPECT_EQ(pool.getMemory(), 0u);
	EXPECT_EQ(pool.getBlocks(), 0u);
}

// A block of size 0 left between two allocations goes when either of them is freed.
TEST(HeapPool, EmptyBlockBetweenAllocations) {
	Pool pool;
	pool.init(100);
	uint32_t a = pool.allocate(1, 30);
	uint32_t b = pool.allocate(1, 30);
	uint32_t c = pool.allocate(1, 40);
	pool.free(c);
	pool.free(a);
	uint32_t d = pool.allocate(1, 40);
	EXPECT_EQ(d, 60u);
	// the only free block: taken whole, its empty tail stays at 30
	uint32_t e = pool.allocate(1, 30);
	EXPECT_EQ(e, 0u);
	EXPECT_EQ(text(free_blocks(pool)), "30,0");
	pool.free(b);
	EXPECT_EQ(text(free_blocks(pool)), "30,30");
	EXPECT_TRUE(consistent(pool));
	pool.free(e);
	pool.free(d);
	EXPECT_EQ(text(free_blocks(pool)), "0,100");
	EXPECT_TRUE(consistent(pool));
}

// Offsets near the top of the 32-bit range: rounding must not wrap.
TEST(HeapPool, LargeRange) {
	Pool pool;
	pool.init(Maxu32);
	EXPECT_EQ(pool.allocate(1, 0xfffffff0u), 0u);
	// the rest is 15 units at 0xfffffff0; rounding up to 2^31 or 16 leaves the range
	EXPECT_EQ(pool.allocate(0x80000000u, 4), Maxu32);
	EXPECT_EQ(pool.allocate(0xfffffff0u, 4), 0xfffffff0u);
	EXPECT_EQ(pool.allocate(16, 4), Maxu32);
	EXPECT_EQ(pool.allocate(1, 11), 0xfffffff4u);
	EXPECT_TRUE(consistent(pool));
	pool.free(0);
	pool.free(0xfffffff0u);
	pool.free(0xfffffff4u);
	EXPECT_EQ(text(free_blocks(pool)), "0,4294967295");

	// a gap plus size that wraps in 32 bits does not fit the block 16,32
	pool.init(48);
	pool.allocate(1, 16);
	EXPECT_EQ(pool.allocate(0xfffffff0u, 32), Maxu32);
	EXPECT_TRUE(consistent(pool));
}

TEST(HeapPool, AppendGrowsTheRange) {
	Pool pool;
	pool.append(50);
	EXPECT_EQ(text(free_blocks(pool)), "0,50");
	uint32_t a = pool.allocate(1, 50);
	pool.append(30);
	EXPECT_EQ(text(free_blocks(pool)), "50,30");
	pool.free(a);
	EXPECT_EQ(text(free_blocks(pool)), "0,80");
	EXPECT_EQ(pool.capacity, 80u);
	EXPECT_TRUE(consistent(pool));
}

// Random allocations and frees against a list of live ranges: results never
// overlap, stay inside the range and aligned, and every state is consistent.
TEST(HeapPool, RandomAgainstIntervals) {
	std::mt19937 random(17);
	for(uint32_t capacity : { 1000u, 65536u }) {
		Pool pool;
		pool.init(capacity);
		std::map<uint32_t, uint32_t> live;
		uint32_t failures = 0;
		for(uint32_t step = 0; step < 20000; step++) {
			if(live.empty() || random() % 5 < 3) {
				uint32_t size = 1 + random() % (capacity / 20);
				uint32_t alignment = (random() % 2) ? (1u << (random() % 7)) : 1 + random() % 24;
				uint32_t offset = pool.allocate(alignment, size);
				if(offset == Maxu32) {
					failures++;
					continue;
				}
				ASSERT_EQ(offset % alignment, 0u);
				ASSERT_LE((uint64_t)offset + size, capacity);
				uint32_t recorded = pool.allocations[offset];
				ASSERT_GE(recorded, size);
				ASSERT_LE(recorded, size + 8);
				auto next = live.lower_bound(offset);
				if(next != live.end()) {
					ASSERT_LE(offset + recorded, next->first);
				}
				if(next != live.begin()) {
					auto prev = std::prev(next);
					ASSERT_LE(prev->first + prev->second, offset);
				}
				live[offset] = recorded;
			} else {
				auto it = live.begin();
				std::advance(it, random() % live.size());
				pool.free(it->first);
				live.erase(it);
			}
			ASSERT_EQ(pool.getAllocations(), live.size());
			if(step % 97 == 0) {
				ASSERT_TRUE(consistent(pool)) << "step " << step;
			}
		}
		EXPECT_GT(failures, 0u);
		ASSERT_TRUE(consistent(pool));
		for(auto &r : live) pool.free(r.first);
		EXPECT_EQ(text(free_blocks(pool)), "0," + std::to_string(capacity));
	}
}

TEST(HeapPool, UnknownOffsetIgnored) {
#ifndef NDEBUG
	GTEST_SKIP() << "the debug configuration stops at the invariant check";
#else
	Pool pool;
	pool.init(100);
	uint32_t a = pool.allocate(1, 40);
	ErrorLines errors;
	pool.free(a + 1);
	pool.free(a);
	pool.free(a);
	EXPECT_EQ(errors.lines, std::vector<std::string>({ "HeapPool::free(): invalid memory offset\n", "HeapPool::free(): invalid memory offset\n" }));
	EXPECT_EQ(text(free_blocks(pool)), "0,100");
#endif
}

TEST(HeapPoolDeathTest, Checks) {
	Pool pool;
	EXPECT_CHECK_DEATH(pool.init(0), "HeapPool::init\\(\\): invalid size");
	EXPECT_CHECK_DEATH(pool.allocate(1, 1), "HeapPool::allocate\\(\\): is not initialized");
	EXPECT_CHECK_DEATH(pool.free(0), "HeapPool::free\\(\\): is not initialized");
	pool.init(10);
	EXPECT_CHECK_DEATH(pool.allocate(0, 1), "HeapPool::allocate\\(\\): invalid alignment");
	EXPECT_CHECK_DEATH(pool.free(3), "HeapPool::free\\(\\): invalid memory offset");
}
