/*
 * Checks the allocator's raw and typed blocks: the marker bytes around them, the running totals of
 * bytes and blocks, and the fatal checks on misuse. Tests that measure create a Counters first, so
 * its deltas show what changed since that point. Raw blocks go back through free() or reallocate()
 * with their byte size, typed ones through freeArray() with their element count. The death tests
 * mix up these pairs, pass wrong sizes or damage a marker on purpose.
 */
#include <string>
#include <vector>

#include <NorvaneTest.h>

using namespace Pelk;
using NorvaneTest::Counters;

namespace {

	// records the order of constructions and destructions
	struct Tracked {
		// Has to point at a live vector before the first Tracked is made, as constructor and
		// destructor both write through it.
		static std::vector<int> *log;
		static int next;
		int id;
		Tracked() : id(next++) { log->push_back(id); }
		// The offset of one keeps id 0 distinct: it is logged as 0 when made and as -1 when
		// destroyed.
		~Tracked() { log->push_back(-1 - id); }
	};
	std::vector<int> *Tracked::log = nullptr;
	int Tracked::next = 0;

	struct Throwing {
		static int constructed;
		static int destroyed;
		Throwing() {
			// The fourth construction throws before it is counted, so constructed stays at 3.
			if(constructed == 3) throw 42;
			constructed++;
		}
		~Throwing() { destroyed++; }
	};
	int Throwing::constructed = 0;
	int Throwing::destroyed = 0;

} // namespace

TEST(Allocator, RawBlockLayout) {
	Counters counters;
	uint8_t *p = (uint8_t*)Allocator::allocate(100);
	ASSERT_NE(p, nullptr);
	EXPECT_EQ((uintptr_t)p % 16, 0u);
	EXPECT_EQ(p[-1], 0x9c);
	EXPECT_EQ(p[-2], 16);
	EXPECT_EQ(p[100], 0x9c);
	// The total holds the 100 bytes asked for, without the header and the trailing marker.
	EXPECT_EQ(counters.memoryDelta(), 100u);
	EXPECT_EQ(counters.allocationsDelta(), 1u);
	Allocator::free(p, 100);
	EXPECT_EQ(counters.memoryDelta(), 0u);
	EXPECT_EQ(counters.allocationsDelta(), 0u);
}

TEST(Allocator, ZeroAndNull) {
	Counters counters;
	EXPECT_EQ(Allocator::allocate(0), nullptr);
	EXPECT_EQ(Allocator::allocate<int>(0), nullptr);
	EXPECT_EQ(Allocator::allocate<std::string>(0), nullptr);
	Allocator::free(nullptr, 123);
	Allocator::freeArray<int>(nullptr, 7);
	EXPECT_EQ(Allocator::reallocate(nullptr, 0, 64), nullptr);
	EXPECT_EQ(counters.memoryDelta(), 0u);
	EXPECT_EQ(counters.allocationsDelta(), 0u);
}

TEST(Allocator, OverflowingSizesGetNull) {
	Counters counters;
	EXPECT_EQ(Allocator::allocate(SIZE_MAX), nullptr);
	EXPECT_EQ(Allocator::allocate(SIZE_MAX - 16), nullptr);
	// (SIZE_MAX / 8) * 8 still fits but leaves only 7 bytes for the header and marker. (SIZE_MAX /
	// 2) * 4 wraps, with a 64-bit size to SIZE_MAX - 3.
	EXPECT_EQ(Allocator::allocate<uint64_t>(SIZE_MAX / 8), nullptr);
	EXPECT_EQ(Allocator::allocate<uint32_t>(SIZE_MAX / 2), nullptr);
	void *p = Allocator::allocate(8);
	// A failed reallocation leaves the old block valid, so p is still freed with its old size.
	EXPECT_EQ(Allocator::reallocate(p, 8, SIZE_MAX - 1), nullptr);
	Allocator::free(p, 8);
	EXPECT_EQ(counters.allocationsDelta(), 0u);
}

TEST(Allocator, CopyingAllocate) {
	Counters counters;
	char *p = (char*)Allocator::allocate("abc", 4);
	ASSERT_NE(p, nullptr);
	EXPECT_STREQ(p, "abc");
	EXPECT_EQ(counters.memoryDelta(), 4u);
	Allocator::free(p, 4);
}

TEST(Allocator, TypedBlock) {
	Counters counters;
	uint32_t *p = Allocator::allocate<uint32_t>(10);
	ASSERT_NE(p, nullptr);
	EXPECT_EQ((uintptr_t)p % 16, 0u);
	EXPECT_EQ(((uint8_t*)p)[-1], 0x52);
	EXPECT_EQ(counters.memoryDelta(), 40u);
	EXPECT_EQ(counters.allocationsDelta(), 1u);
	Allocator::freeArray(p, 10);
	EXPECT_EQ(counters.memoryDelta(), 0u);
	EXPECT_EQ(counters.allocationsDelta(), 0u);
}

TEST(Allocator, TypedBlockConstructsAndDestroysInOrder) {
	std::vector<int> log;
	Tracked::log = &log;
	Tracked::next = 0;
	Tracked *p = Allocator::allocate<Tracked>(3);
	EXPECT_EQ(log, (std::vector<int> { 0, 1, 2 }));
	Allocator::freeArray(p, 3);
	// Elements are destroyed from first to last, the opposite of delete[].
	EXPECT_EQ(log, (std::vector<int> { 0, 1, 2, -1, -2, -3 }));

	std::string *s = Allocator::allocate<std::string>(4);
	for(int i = 0; i < 4; i++) EXPECT_TRUE(s[i].empty());
	s[2] = std::string(100, 'x');
	Allocator::freeArray(s, 4);
}

TEST(Allocator, ThrowingConstructorGivesTheBlockBack) {
	Counters counters;
	Throwing::constructed = 0;
	Throwing::destroyed = 0;
	EXPECT_THROW(Allocator::allocate<Throwing>(5), int);
	// The three finished elements are destroyed; the fourth threw and the fifth was not started.
	EXPECT_EQ(Throwing::destroyed, 3);
	EXPECT_EQ(counters.memoryDelta(), 0u);
	EXPECT_EQ(counters.allocationsDelta(), 0u);
}

TEST(Allocator, Reallocate) {
	Counters counters;
	uint8_t *p = (uint8_t*)Allocator::allocate(100);
	for(int i = 0; i < 100; i++) p[i] = (uint8_t)i;
	uint8_t *q = (uint8_t*)Allocator::reallocate(p, 100, 200);
	ASSERT_NE(q, nullptr);
	for(int i = 0; i < 100; i++) ASSERT_EQ(q[i], (uint8_t)i);
	EXPECT_EQ(q[200], 0x9c);
	EXPECT_EQ(q[-1], 0x9c);
	EXPECT_EQ(counters.memoryDelta(), 200u);
	EXPECT_EQ(counters.allocationsDelta(), 1u);
	uint8_t *r = (uint8_t*)Allocator::reallocate(q, 200, 10);
	for(int i = 0; i < 10; i++) ASSERT_EQ(r[i], (uint8_t)i);
	EXPECT_EQ(r[10], 0x9c);
	// Shrinking to zero bytes gives a real block, not null: it counts as one allocation of 0 bytes
	// and still has to be freed.
	uint8_t *z = (uint8_t*)Allocator::reallocate(r, 10, 0);
	ASSERT_NE(z, nullptr);
	EXPECT_EQ(counters.memoryDelta(), 0u);
	EXPECT_EQ(counters.allocationsDelta(), 1u);
	Allocator::free(z, 0);
	EXPECT_EQ(counters.allocationsDelta(), 0u);
}

TEST(AllocatorDeathTest, Checks) {
	EXPECT_CHECK_DEATH({
		uint8_t *p = (uint8_t*)Allocator::allocate(100);
		p[100] = 0;
		Allocator::free(p, 100);
	}, "Allocator::free\\(\\): memory corruption");
	EXPECT_CHECK_DEATH({
		uint8_t *p = (uint8_t*)Allocator::allocate(100);
		Allocator::free(p, 99);
	}, "Allocator::free\\(\\): memory corruption");
	// Four elements of 4 bytes make 16, so the size is right and only the 0x52 marker tells that
	// the block is typed.
	EXPECT_CHECK_DEATH({
		uint32_t *p = Allocator::allocate<uint32_t>(4);
		Allocator::free(p, 16);
	}, "Allocator::free\\(\\): invalid pointer");
	EXPECT_CHECK_DEATH({
		uint32_t *p = Allocator::allocate<uint32_t>(4);
		Allocator::reallocate(p, 16, 32);
	}, "Allocator::reallocate\\(\\): invalid pointer");
	EXPECT_CHECK_DEATH({
		uint8_t *p = (uint8_t*)Allocator::allocate(16);
		p[16] = 1;
		Allocator::reallocate(p, 16, 32);
	}, "Allocator::reallocate\\(\\): memory corruption");
	EXPECT_CHECK_DEATH({
		uint32_t *p = (uint32_t*)Allocator::allocate(16);
		Allocator::freeArray(p, 4);
	}, "Allocator::freeArray\\(\\): invalid pointer");
	// 2^40 elements of 4 bytes claim 2^42 bytes, more than the total in use.
	EXPECT_CHECK_DEATH({
		uint32_t *p = Allocator::allocate<uint32_t>(4);
		Allocator::freeArray(p, (size_t)1 << 40);
	}, "Allocator::freeArray\\(\\): invalid memory usage");
}

TEST(AllocatorDeathTest, NoLiveBlocks) {
	// The checks below are reached only when the block total is zero.
	if(Allocator::getAllocations() != 0) GTEST_SKIP() << "the process holds counted blocks";
	// a well-formed header on a block the allocator never made
	alignas(16) static uint8_t fake[64];
	uint8_t *p = fake + 16;
	p[-2] = 16;
	p[-1] = 0x9c;
	p[8] = 0x9c;
	EXPECT_CHECK_DEATH(Allocator::free(p, 8), "Allocator::free\\(\\): invalid memory allocations");
	EXPECT_CHECK_DEATH(Allocator::reallocate(p, 8, 16), "Allocator::reallocate\\(\\): invalid memory allocations");
	// Relabels the fake block as typed; two uint32_t make the same 8 bytes, so the trailing marker
	// still fits.
	p[-1] = 0x52;
	EXPECT_CHECK_DEATH(Allocator::freeArray((uint32_t*)p, 2), "Allocator::freeArray\\(\\): invalid memory allocations");
}
