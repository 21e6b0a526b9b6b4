#include <vector>

#include <NorvaneTest.h>

using namespace Pelk;
using NorvaneTest::Counters;

namespace {

	std::vector<uint64_t> contents(const AtomicArray<uint64_t> &array) {
		std::vector<uint64_t> ret;
		for(uint32_t i = 0; i < array.size(); i++) ret.push_back(array[i]);
		return ret;
	}

} // namespace

TEST(AtomicArray, Growth) {
	// capacity after each append: 2, then half again whenever it is full
	static const uint32_t capacities[] = { 2, 2, 5, 5, 5, 10, 10, 10, 10, 10, 17 };
	Counters counters;
	AtomicArray<uint64_t> array;
	EXPECT_EQ(array.memory(), 0u);
	EXPECT_EQ(array.get(), nullptr);
	for(uint32_t i = 0; i < 11; i++) {
		array.append(i * 3);
		EXPECT_EQ(array.memory(), capacities[i] * sizeof(uint64_t)) << i;
	}
	ASSERT_EQ(array.size(), 11u);
	for(uint32_t i = 0; i < 11; i++) EXPECT_EQ(array[i], i * 3);
	// storage comes from the global new
	EXPECT_EQ(counters.memoryDelta(), 0u);

	// reserve never shrinks and keeps the storage at or below the capacity
	uint64_t *storage = array.get();
	array.reserve(17);
	array.reserve(3);
	EXPECT_EQ(array.get(), storage);
	array.reserve(18);
	EXPECT_EQ(array.memory(), 28 * sizeof(uint64_t));
	EXPECT_EQ(array[10], 30u);
}

TEST(AtomicArray, AppendOwnElement) {
	// the element is read before the growth frees the storage it lives in
	AtomicArray<uint64_t> array;
	array.append(7);
	array.append(8);
	array.append(array[0]);
	array.append(array[2]);
	EXPECT_EQ(contents(array), (std::vector<uint64_t>{ 7, 8, 7, 7 }));
}

TEST(AtomicArray, Remove) {
	struct Case {
		uint32_t pos;
		uint32_t len;
		std::vector<uint64_t> expected;
	};
	const Case cases[] = {
		{ 1, 2, { 0, 3, 4, 5 } },
		{ 0, 1, { 1, 2, 3, 4, 5 } },
		{ 5, 1, { 0, 1, 2, 3, 4 } },
		{ 2, Maxu32, { 0, 1 } },
		{ 0, Maxu32, {} },
		{ 0, 6, {} },
		{ 3, 0, { 0, 1, 2, 3, 4, 5 } },
	};
	AtomicArray<uint64_t> array;
	for(const Case &c : cases) {
		array.clear();
		for(uint64_t i = 0; i < 6; i++) array.append(i);
		array.remove(c.pos, c.len);
		EXPECT_EQ(contents(array), c.expected) << c.pos << " " << c.len;
		EXPECT_EQ(array.memory(), 10 * sizeof(uint64_t));
	}
}

TEST(AtomicArray, ClearAndRelease) {
	AtomicArray<uint64_t> array;
	array.release();
	EXPECT_EQ(array.get(), nullptr);
	for(uint64_t i = 0; i < 3; i++) array.append(i);
	uint64_t *storage = array.get();
	array.clear();
	EXPECT_TRUE(array.empty());
	array.append(9);
	EXPECT_EQ(array.get(), storage);
	EXPECT_EQ(contents(array), (std::vector<uint64_t>{ 9 }));

	array.release();
	EXPECT_EQ(array.size(), 0u);
	EXPECT_EQ(array.memory(), 0u);
	EXPECT_EQ(array.get(), nullptr);
	array.append(4);
	EXPECT_EQ(array.memory(), 2 * sizeof(uint64_t));
	EXPECT_EQ(contents(array), (std::vector<uint64_t>{ 4 }));
}

TEST(AtomicArray, LargeReserveDoesNotWrap) {
	// 3 * 0x55555555 + 2 wraps in 32 bits; the capacity must still cover the request
	AtomicArray<uint8_t> array;
	array.append(5);
	array.reserve(0x55555555u);
	EXPECT_GE(array.memory(), 0x55555555u);
	EXPECT_EQ(array[0], 5);
	EXPECT_THROW(array.reserve(0x80000000u), std::bad_alloc);
	EXPECT_EQ(array[0], 5);
}

TEST(AtomicArrayDeathTest, Checks) {
	AtomicArray<uint64_t> array;
	for(uint64_t i = 0; i < 3; i++) array.append(i);
	// slot 3 exists (capacity 5) but is not in use
	EXPECT_CHECK_DEATH((void)array[3], "AtomicArray::operator\\[\\]\\(\\): invalid index");
	EXPECT_CHECK_DEATH(array.remove(3, 0), "AtomicArray::remove\\(\\): invalid position");
	EXPECT_CHECK_DEATH(array.remove(1, 3), "AtomicArray::remove\\(\\): invalid length");
}
