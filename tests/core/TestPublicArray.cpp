/*
 * Checks the public allocator and the public array by what they leave behind: live memory
 * counters, guard bytes around a block, and logs kept by element types. A test takes a counter
 * snapshot, works on blocks or arrays, and expects the difference to return to zero once they are
 * gone. The helper types report through static state, so a test has to set it before use and
 * detach or reset it around the part it measures. The death tests at the end cover bad indices,
 * bad lengths and growth that can't be satisfied.
 */
#include <string>
#include <vector>

#include <NorvaneTest.h>

#include <core/NorvaneArray.h>

using namespace Norvane;

namespace {

	// live counters through the exported functions
	struct PublicCounters {
		// Both values are taken at construction, so declare the counters before the first
		// allocation to be measured. The deltas are unsigned: freeing a block older than the
		// snapshot would wrap to a huge number.
		size_t memory = Allocator::getMemory();
		size_t allocations = Allocator::getAllocations();
		size_t memoryDelta() const { return Allocator::getMemory() - memory; }
		size_t allocationsDelta() const { return Allocator::getAllocations() - allocations; }
	};

	// Logs 0 on construction and the negated value on destruction. Tests number their elements
	// from 1, since a destroyed element with value 0 would look like a construction.
	struct Tracked {
		static std::vector<int> *log;
		int value = 0;
		Tracked() { if(log) log->push_back(0); }
		~Tracked() { if(log) log->push_back(-value); }
	};
	std::vector<int> *Tracked::log = nullptr;

	struct Throwing {
		static int constructed;
		static int destroyed;
		Throwing() {
			// The fourth construction throws, which leaves exactly three finished objects for the
			// allocator to destroy.
			if(constructed == 3) throw 42;
			constructed++;
		}
		~Throwing() { destroyed++; }
	};
	int Throwing::constructed = 0;
	int Throwing::destroyed = 0;

	struct Huge {
		// One element takes 2^34 bytes, so 2^30 elements need 2^64 bytes, one more than a 64-bit
		// size_t can express.
		uint8_t bytes[(size_t)1 << 34];
	};

	std::string join(const Array<std::string> &array) {
		std::string ret;
		for(const std::string &s : array) ret += s;
		return ret;
	}

} // namespace

TEST(PublicAllocator, ForwardsToTheCountedAllocator) {
	NorvaneTest::Counters counters;
	PublicCounters public_counters;
	uint8_t *p = (uint8_t*)Allocator::allocate(100);
	ASSERT_NE(p, nullptr);
	EXPECT_EQ((uintptr_t)p % 16, 0u);
	EXPECT_EQ(p[-1], 0x9c);
	EXPECT_EQ(p[100], 0x9c);
	// The count holds the 100 requested bytes only; the guard bytes at p[-1] and p[100] are not
	// part of it.
	EXPECT_EQ(public_counters.memoryDelta(), 100u);
	EXPECT_EQ(public_counters.allocationsDelta(), 1u);
	EXPECT_EQ(counters.memoryDelta(), 100u);
	p = (uint8_t*)Allocator::reallocate(p, 100, 300);
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(p[300], 0x9c);
	// Reallocation replaces the old size in the count: 300, not 100 + 300. The free below must
	// therefore pass 300.
	EXPECT_EQ(public_counters.memoryDelta(), 300u);
	Allocator::free(p, 300);
	Allocator::free(nullptr, 5);
	EXPECT_EQ(Allocator::allocate(0), nullptr);
	EXPECT_EQ(public_counters.memoryDelta(), 0u);
	EXPECT_EQ(public_counters.allocationsDelta(), 0u);
}

TEST(PublicAllocator, TypedBlocks) {
	PublicCounters counters;
	std::vector<int> log;
	Tracked::log = &log;
	Tracked *p = Allocator::allocate<Tracked>(3);
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(((const uint8_t*)p)[-1], 0x9c);
	EXPECT_EQ(counters.memoryDelta(), 3 * sizeof(Tracked));
	for(int i = 0; i < 3; i++) p[i].value = i + 1;
	Allocator::freeArray(p, 3);
	// Three constructions come first, then destruction in ascending order.
	EXPECT_EQ(log, (std::vector<int> { 0, 0, 0, -1, -2, -3 }));
	// The log is a local vector; a later Tracked would write to a dead object if the pointer
	// stayed set.
	Tracked::log = nullptr;

	EXPECT_EQ(Allocator::allocate<uint32_t>(0), nullptr);
	// 2^62 elements of 8 bytes are 2^65 bytes. The overflow has to give null, not a small block of
	// the wrapped size.
	EXPECT_EQ(Allocator::allocate<uint64_t>((size_t)1 << 62), nullptr);
	Allocator::freeArray<uint32_t>(nullptr, 4);
	Throwing::constructed = 0;
	Throwing::destroyed = 0;
	EXPECT_THROW(Allocator::allocate<Throwing>(5), int);
	// The elements built before the exception are destroyed, and the zero deltas below show that
	// the block is freed too.
	EXPECT_EQ(Throwing::destroyed, 3);
	EXPECT_EQ(counters.memoryDelta(), 0u);
	EXPECT_EQ(counters.allocationsDelta(), 0u);
}

TEST(PublicArray, BlocksAreCountedRawBlocks) {
	PublicCounters counters;
	{
		Array<uint32_t> array(5);
		EXPECT_EQ(counters.memoryDelta(), 20u);
		EXPECT_EQ(counters.allocationsDelta(), 1u);
		// the guard byte sits right behind the capacity's bytes
		const uint8_t *bytes = (const uint8_t*)array.get();
		EXPECT_EQ(bytes[-1], 0x9c);
		EXPECT_EQ(bytes[20], 0x9c);
		EXPECT_TRUE(array.allocator());
		// A zero capacity takes no block, so the allocation count stays at one.
		Array<uint32_t> none(0);
		EXPECT_EQ(none.get(), nullptr);
		EXPECT_EQ(counters.allocationsDelta(), 1u);
	}
	EXPECT_EQ(counters.memoryDelta(), 0u);
	EXPECT_EQ(counters.allocationsDelta(), 0u);
}

TEST(PublicArray, GrowthAndCopies) {
	Array<uint32_t> array;
	std::vector<uint32_t> capacities;
	for(uint32_t i = 0; i < 100; i++) {
		uint32_t capacity = array.capacity();
		array.append(i);
		if(array.capacity() != capacity) capacities.push_back(array.capacity());
	}
	// The steps fit n * 3 / 2 + 1 for the needed size n: the 11th element gives 16 + 1 = 17, the
	// 18th gives 27 + 1 = 28.
	EXPECT_EQ(capacities, (std::vector<uint32_t> { 2, 5, 10, 17, 28, 44, 68, 104 }));
	Array<uint32_t> exact;
	exact.resize(10);
	EXPECT_EQ(exact.capacity(), 10u);
	exact.resize(3);
	Array<uint32_t> copy(exact);
	// Shrinking left ten slots in the source, but a copy takes its capacity from the size, 3.
	EXPECT_EQ(copy.capacity(), 3u);
	Array<uint32_t> assigned;
	assigned = exact;
	EXPECT_EQ(assigned.capacity(), 3u);
	Array<uint32_t> sevens(3, 7u);
	EXPECT_EQ(sevens[0] + sevens[1] + sevens[2], 21u);
}

TEST(PublicArray, SlotsLiveUntilTheBlockIsFreed) {
	PublicCounters counters;
	std::vector<int> log;
	Array<Tracked> array(5);
	for(int i = 0; i < 5; i++) array[i].value = i + 1;
	// The log is attached after the array is built, so no constructions appear in it.
	Tracked::log = &log;
	array.resize(2);
	array.clear();
	EXPECT_TRUE(log.empty());
	array.release();
	// All five slots are destroyed, including the three that resize had cut off.
	EXPECT_EQ(log, (std::vector<int> { -1, -2, -3, -4, -5 }));
	Tracked::log = nullptr;
	EXPECT_EQ(counters.memoryDelta(), 0u);

	Array<std::string> strings = { "a", std::string(100, 'b'), "c" };
	strings.resize(1);
	strings.resize(3);
	// Growing again within the capacity brings back the old slot contents instead of fresh empty
	// strings.
	EXPECT_EQ(strings[1], std::string(100, 'b'));
}

TEST(PublicArray, AdoptedBuffers) {
	PublicCounters counters;
	std::string buffer[4] = { "a", "b", "c", "d" };
	{
		Array<std::string> array;
		array.init(buffer, 4, 4);
		// The array doesn't own an adopted buffer: release empties the array but keeps pointer and
		// capacity.
		array.release();
		EXPECT_EQ(array.get(), buffer);
		EXPECT_EQ(array.capacity(), 4u);
		array.append({ "w", "x", "y", "z" });
		EXPECT_EQ(counters.allocationsDelta(), 0u);
		// A fifth element exceeds the buffer, so the array moves to a block of its own and the
		// buffer keeps its last contents.
		array.append("grown");
		EXPECT_TRUE(array.allocator());
		EXPECT_EQ(join(array), "wxyzgrown");
	}
	EXPECT_EQ(buffer[3], "z");
	EXPECT_EQ(counters.allocationsDelta(), 0u);
}

TEST(PublicArray, Operations) {
	Array<std::string> array = { "a", "b", "c", "d", "e", "f", "g" };
	// removeFast fills the gap with the last elements, giving "afgde"; remove keeps the order and
	// drops the "a".
	array.removeFast(1, 2).remove(0);
	EXPECT_EQ(join(array), "fgde");
	array.insert(1, { "x", "y" });
	EXPECT_EQ(join(array), "fxygde");
	// own elements while the array grows; slot 6 still holds "g"
	array.resize(array.capacity());
	// The arguments refer into the array itself, so their values must survive the move to a larger
	// block and the shifting of elements.
	array.append(array[1]);
	array.insert(0, array.back());
	array.append(array);
	EXPECT_EQ(join(array), "xfxygdegxxfxygdegx");
	Array<std::string>::Iterator it = array.begin() + 1;
	array.remove(it);
	EXPECT_EQ(join(array), "xxygdegxxfxygdegx");
	EXPECT_EQ(array.end() - array.begin(), 17);
}

TEST(PublicArrayDeathTest, Checks) {
	EXPECT_CHECK_DEATH({
		Array<uint32_t> array(3);
		array[3] = 1;
	}, "Array::operator\\[\\]\\(\\): invalid index");
	EXPECT_CHECK_DEATH({
		uint32_t buffer[2];
		Array<uint32_t> array;
		array.init(buffer, 2, 3);
	}, "Array::init\\(\\): invalid length");
}

TEST(PublicArrayDeathTest, GrowthWithoutMemoryIsFatal) {
	EXPECT_DEATH({
		Array<Huge> array;
		array.reserve(0x40000000u);
	}, "F: .*Array::reserve\\(\\): can't allocate");
}
