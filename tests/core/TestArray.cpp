/*
 * Checks the Array container: its storage, growth, editing operations, searches, iterators and
 * fatal checks. An array either owns a block from the Allocator or adopts a caller's buffer
 * through init(), and many tests turn on that difference, which allocator() reports. All slots of
 * an owned block hold constructed elements, so the length only marks how many are in use, and old
 * values stay in the slots past it. Counters shows whether a step took or gave back a block, while
 * Counted and Fragile watch element copies and lifetimes. The last test runs the operations at
 * random against a std::vector.
 */
#include <string>
#include <vector>

#include <NorvaneTest.h>

#include <core/PelkArray.h>

using namespace Pelk;
using NorvaneTest::Counters;

namespace {

	// counts the element lifetimes and assignments the array causes
	struct Counted {
		// The counts are shared by all instances, so a test calls reset() after making its own
		// buffers and before the part it measures.
		static int constructed;
		static int destroyed;
		static int assigned;
		int value = 0;
		Counted() { constructed++; }
		Counted(const Counted &c) : value(c.value) { constructed++; }
		Counted &operator=(const Counted &c) { value = c.value; assigned++; return *this; }
		~Counted() { destroyed++; }
		static void reset() { constructed = 0; destroyed = 0; assigned = 0; }
	};
	int Counted::constructed = 0;
	int Counted::destroyed = 0;
	int Counted::assigned = 0;

	// an assignment that throws once armed
	struct Fragile {
		// The number of assignments until the throw, zero when disarmed. With 2 the first
		// assignment succeeds and the second throws, which leaves it at zero again.
		static int countdown;
		std::string text;
		Fragile &operator=(const Fragile &f) {
			if(countdown > 0 && --countdown == 0) throw 7;
			text = f.text;
			return *this;
		}
	};
	int Fragile::countdown = 0;

	// too large for any block: growth of it gets no memory
	struct Huge {
		// 2^34 bytes per element, so 2^30 elements make 2^64 bytes, one more than a 64-bit size
		// can hold.
		uint8_t bytes[(size_t)1 << 34];
	};

	// one-letter strings: "abc" -> {"a", "b", "c"}
	Array<std::string> letters(const char *str) {
		// Appending one at a time fixes the capacity through the growth rule: 2 for "ab", 5 for
		// "abc", 10 for "abcdefg". Some tests rely on these numbers.
		Array<std::string> ret;
		for(; *str; str++) ret.append(std::string(1, *str));
		return ret;
	}
	// Empty strings leave no trace in the result, so tests compare size() too where the number of
	// elements matters.
	template <class A> std::string join(const A &array) {
		std::string ret;
		for(const std::string &s : array) ret += s;
		return ret;
	}

} // namespace

/*
 * Storage
 */
TEST(Array, NewArrayHasNoStorage) {
	Counters counters;
	{
		Array<std::string> array;
		EXPECT_EQ(array.capacity(), 0u);
		EXPECT_EQ(array.size(), 0u);
		EXPECT_EQ(array.get(), nullptr);
		EXPECT_FALSE(array.allocator());
		// Releasing an array without storage is allowed and does nothing.
		array.release();
		Array<std::string> zero(0);
		EXPECT_EQ(zero.get(), nullptr);
		EXPECT_EQ(zero.capacity(), 0u);
	}
	EXPECT_EQ(counters.allocationsDelta(), 0u);
}

TEST(Array, InitCases) {
	uint32_t buffer[8] = {};
	struct Case {
		uint32_t *d;
		size_t size;
		uint32_t len;
		uint32_t capacity;
		uint32_t length;
	};
	// A null buffer or a size of zero leaves the array without storage, and the length passed with
	// it is ignored, even 7 for a size of 0.
	const Case cases[] = {
		{ nullptr, 100, 5, 0, 0 },
		{ buffer, 0, 7, 0, 0 },
		{ buffer, 8, 8, 8, 8 },
		{ buffer, 8, 0, 8, 0 },
	};
	for(const Case &c : cases) {
		Array<uint32_t> array(10);
		Counters counters;
		array.init(c.d, c.size, c.len);
		// The array's own block existed before the Counters was made, so giving it back takes the
		// unsigned delta from 0 to its largest value.
		EXPECT_EQ(counters.allocationsDelta(), (size_t)-1);
		EXPECT_EQ(array.capacity(), c.capacity);
		EXPECT_EQ(array.size(), c.length);
		EXPECT_EQ(array.get(), (c.capacity) ? c.d : nullptr);
		EXPECT_FALSE(array.allocator());
	}
}

TEST(Array, InitGivesTheOwnedBlockBack) {
	Counted buffer[4];
	// Comes after the buffer, so that its four elements are not counted.
	Counted::reset();
	{
		Array<Counted> array(10);
		EXPECT_EQ(Counted::constructed, 10);
		array.init(buffer, 4, 0);
		// All ten slots of the old block are destroyed; the four elements of the adopted buffer
		// are neither constructed, assigned nor destroyed by the array.
		EXPECT_EQ(Counted::destroyed, 10);
		// an adopted buffer is let go untouched
		Array<Counted> other;
		other.init(buffer, 4, 2);
		other.init(nullptr, 0, 0);
		EXPECT_EQ(other.get(), nullptr);
	}
	EXPECT_EQ(Counted::constructed, 10);
	EXPECT_EQ(Counted::destroyed, 10);
	EXPECT_EQ(Counted::assigned, 0);
}

TEST(Array, AdoptedBufferIsNeverFreed) {
	std::string buffer[32];
	for(int i = 0; i < 20; i++) buffer[i] = "value " + std::to_string(i);
	Counters counters;
	{
		Array<std::string> array;
		array.init(buffer, 32, 20);
		// "value 0" to "value 9" have 7 characters, "value 10" to "value 19" have 8, together 150.
		EXPECT_EQ(join(array).size(), 10u * 7 + 10u * 8);
		// On an adopted buffer release() only sets the length to zero. The buffer stays attached
		// with its contents, and the 32 appends below refill it without a block.
		array.release();
		EXPECT_EQ(array.capacity(), 32u);
		EXPECT_EQ(array.size(), 0u);
		EXPECT_EQ(array.get(), buffer);
		EXPECT_EQ(buffer[19], "value 19");
		for(int i = 0; i < 32; i++) array.append("refill");
		EXPECT_EQ(counters.allocationsDelta(), 0u);
		// growth leaves the buffer behind, unchanged
		array.append("grown");
		EXPECT_TRUE(array.allocator());
		// The 33rd element asks the growth rule for 33, which gives 33 + 16 + 1 = 50.
		EXPECT_EQ(array.capacity(), 50u);
		EXPECT_EQ(array[0], "refill");
		EXPECT_EQ(array[32], "grown");
		EXPECT_EQ(buffer[31], "refill");
		EXPECT_EQ(counters.allocationsDelta(), 1u);
		// The array now owns its block, so this release() frees it and leaves no storage, unlike
		// the one above.
		array.release();
		EXPECT_EQ(array.get(), nullptr);
	}
	EXPECT_EQ(counters.allocationsDelta(), 0u);
	EXPECT_EQ(buffer[0], "refill");
}

TEST(Array, ReleaseDestroysEverySlot) {
	Counted::reset();
	Array<Counted> array(10);
	// The shorter length does not destroy anything: release() still has ten live elements to
	// destroy.
	array.resize(3);
	array.release();
	EXPECT_EQ(Counted::destroyed, 10);
	EXPECT_EQ(array.capacity(), 0u);
	EXPECT_EQ(array.get(), nullptr);
	array.release();
	EXPECT_EQ(Counted::destroyed, 10);
}

TEST(Array, SwapExchangesOwnership) {
	uint32_t buffer[4] = { 1, 2, 3, 4 };
	Counters counters;
	Array<uint32_t> owned(3, 9u);
	Array<uint32_t> adopted;
	adopted.init(buffer, 4, 4);
	owned.swap(adopted);
	EXPECT_FALSE(owned.allocator());
	EXPECT_EQ(owned.get(), buffer);
	EXPECT_TRUE(adopted.allocator());
	// After the swap this array holds the adopted buffer, so nothing is freed and the one block
	// stays counted.
	owned.release();
	EXPECT_EQ(counters.allocationsDelta(), 1u);
	// The free swap() exchanges ownership as the member does: the block is back in owned, and
	// releasing adopted frees nothing.
	swap(owned, adopted);
	adopted.release();
	EXPECT_EQ(counters.allocationsDelta(), 1u);
	owned.release();
	EXPECT_EQ(counters.allocationsDelta(), 0u);
}

/*
 * Growth
 */
TEST(Array, GrowthRule) {
	// The rule is n + n / 2 + 1, capped at 0x7fffffff: 10 + 5 + 1 = 16. 0x55555554 is the first
	// count to reach the cap, and above the cap the result is smaller than the count asked for.
	const uint32_t cases[][2] = {
		{ 0, 1 }, { 1, 2 }, { 2, 4 }, { 3, 5 }, { 4, 7 }, { 10, 16 }, { 100, 151 }, { 1024 + 1, 1538 },
		{ 0x55555553u, 0x7ffffffdu }, { 0x55555554u, 0x7fffffffu }, { 0x7fffffffu, 0x7fffffffu }, { 0xffffffffu, 0x7fffffffu },
	};
	for(const auto &c : cases) EXPECT_EQ(Norvane::Internal::array_growth(c[0]), c[1]) << c[0];
}

TEST(Array, SingleAppendsGrowByTheRule) {
	Array<uint32_t> array;
	std::vector<uint32_t> capacities, lengths;
	for(uint32_t i = 0; i < 100; i++) {
		uint32_t capacity = array.capacity();
		array.append(i);
		if(array.capacity() != capacity) {
			capacities.push_back(array.capacity());
			lengths.push_back(i);
		}
	}
	// A full array asks the rule for its length plus one: 2 elements need 3, which gives 3 + 1 + 1
	// = 5, then 6 gives 10 and 11 gives 17.
	EXPECT_EQ(capacities, (std::vector<uint32_t> { 2, 5, 10, 17, 28, 44, 68, 104 }));
	EXPECT_EQ(lengths, (std::vector<uint32_t> { 0, 2, 5, 10, 17, 28, 44, 68 }));
	for(uint32_t i = 0; i < 100; i++) ASSERT_EQ(array[i], i);
}

TEST(Array, ReserveAndResize) {
	Counters counters;
	Array<uint32_t> array;
	array.reserve(0);
	array.resize(0);
	EXPECT_EQ(counters.allocationsDelta(), 0u);
	EXPECT_EQ(array.get(), nullptr);

	// A plain resize() takes exactly the count asked for, while its second argument or reserve()
	// applies the growth rule, so 10 becomes 16.
	array.resize(10);
	EXPECT_EQ(array.capacity(), 10u);
	Array<uint32_t> rule;
	rule.resize(10, true);
	EXPECT_EQ(rule.capacity(), 16u);
	Array<uint32_t> reserved;
	reserved.reserve(10);
	EXPECT_EQ(reserved.capacity(), 16u);
	EXPECT_EQ(reserved.size(), 0u);

	// within the count nothing moves, even with discard
	for(uint32_t i = 0; i < 10; i++) array[i] = i;
	const uint32_t *data = array.get();
	array.reserve(10, true);
	// Discard takes effect only when a new block is needed. Here the ten slots suffice, so the
	// values survive even a length of zero and are back after resize(10).
	array.resize(4, true, true);
	array.resize(0);
	EXPECT_EQ(array.get(), data);
	array.resize(10);
	for(uint32_t i = 0; i < 10; i++) EXPECT_EQ(array[i], i);
}

TEST(Array, DiscardDropsTheOldElements) {
	Array<std::string> array = letters("abc");
	array.reserve(100, true);
	// The length stays at three, but the new block's elements are freshly constructed empty
	// strings.
	EXPECT_EQ(array.size(), 3u);
	EXPECT_EQ(join(array), "");
	array = letters("abc");
	array.resize(50, false, true);
	EXPECT_EQ(array.capacity(), 50u);
	EXPECT_EQ(join(array), "");
}

TEST(Array, ShrinkingKeepsTheDroppedElements) {
	Array<std::string> array = letters("abcd");
	array.resize(2);
	EXPECT_EQ(join(array), "ab");
	// Slots 2 and 3 were not cleared by the shrink, so growing within the capacity shows "c" and
	// "d" again. Code that needs fresh values has to assign them.
	array.resize(4);
	EXPECT_EQ(join(array), "abcd");
}

TEST(Array, NestedArraysGrowByCopy) {
	Array<Array<uint32_t>> array(2);
	array[0].reserve(20);
	array[0].append({ 1, 2, 3 });
	const uint32_t *inner = array[0].get();
	// Two slots are in use out of two, so this append moves the outer array to a new block by
	// assigning each inner array.
	array.append(Array<uint32_t>());
	EXPECT_NE(array[0].get(), inner);
	// The copied inner array holds just its three elements and has lost the room reserved before.
	// Pointers into an inner array therefore do not survive growth of the outer one.
	EXPECT_EQ(array[0].capacity(), 3u);
	EXPECT_EQ(array[0][2], 3u);
	EXPECT_EQ(array[1].get(), nullptr);
}

TEST(Array, FullAdoptedBufferGrowsToAnOwnedBlock) {
	static uint32_t buffer[1024];
	for(uint32_t i = 0; i < 1024; i++) buffer[i] = i;
	Array<uint32_t> array;
	array.init(buffer, 1024, 1024);
	array.append(1024u);
	EXPECT_TRUE(array.allocator());
	// 1025 elements are needed, and 1025 + 512 + 1 = 1538.
	EXPECT_EQ(array.capacity(), 1538u);
	for(uint32_t i = 0; i <= 1024; i++) ASSERT_EQ(array[i], i);
	for(uint32_t i = 0; i < 1024; i++) ASSERT_EQ(buffer[i], i);
}

TEST(Array, ThrowingAssignmentDuringGrowthKeepsTheOldBlock) {
	Counters counters;
	{
		Array<Fragile> array(3);
		array[0].text = "first";
		array[2].text = std::string(100, 'x');
		const Fragile *data = array.get();
		// Armed only after the texts are set, as those assign the string directly. Growth copies
		// three elements, so the second copy throws midway.
		Fragile::countdown = 2;
		EXPECT_THROW(array.reserve(10), int);
		EXPECT_EQ(array.get(), data);
		EXPECT_EQ(array.capacity(), 3u);
		EXPECT_EQ(array[0].text, "first");
		// Only the array's old block is left: the new one was given back before the exception got
		// out. The 100 characters of text are on the string's own heap and not counted.
		EXPECT_EQ(counters.allocationsDelta(), 1u);
	}
	EXPECT_EQ(counters.allocationsDelta(), 0u);
}

TEST(ArrayDeathTest, GrowthWithoutMemoryIsFatal) {
	// reserve() reports the count after the growth rule, 2^30 + 2^29 + 1 = 1610612737, while
	// resize() below reports the exact 2^30.
	EXPECT_DEATH({
		Array<Huge> array;
		array.reserve(0x40000000u);
	}, "F: .*Array::reserve\\(\\): can't allocate 1610612737 elements");
	EXPECT_DEATH({
		Array<Huge> array;
		array.resize(0x40000000u);
	}, "Array::resize\\(\\): can't allocate 1073741824 elements");
	// more than the count field holds
	EXPECT_DEATH({
		Array<uint8_t> array;
		array.resize(0x80000000u);
	}, "Array::resize\\(\\): can't allocate 2147483648 elements");
	// 16 + 4294967288 = 4294967304 does not fit in 32 bits. The message shows the full sum, so the
	// length is not wrapped to a small number and accepted.
	EXPECT_DEATH({
		Array<uint8_t> array(16);
		array.append(array.get(), 0xfffffff8u);
	}, "Array::reserve\\(\\): can't allocate 4294967304 elements");
}

/*
 * Operations
 */
TEST(Array, RemoveCases) {
	struct Case {
		const char *name;
		void (*run)(Array<std::string> &array);
		const char *result;
	};
	// Maxu32 as length means up to the end. remove() shifts the rest down and keeps the order,
	// while removeFast() fills the gap from the end: taking "bc" out of "abcdefg" moves "fg" into
	// its place and gives "afgde". With fewer elements behind the gap than in it, only those are
	// moved, so removeFast(1, 4) gives "afg".
	const Case cases[] = {
		{ "remove(1, 2)", [](Array<std::string> &a) { a.remove(1, 2); }, "adefg" },
		{ "remove(3, Maxu32)", [](Array<std::string> &a) { a.remove(3, Maxu32); }, "abc" },
		{ "remove(0, Maxu32)", [](Array<std::string> &a) { a.remove(0, Maxu32); }, "" },
		{ "remove(3, 0)", [](Array<std::string> &a) { a.remove(3, 0); }, "abcdefg" },
		{ "remove(6, 1)", [](Array<std::string> &a) { a.remove(6, 1); }, "abcdef" },
		{ "remove(begin + 2)", [](Array<std::string> &a) { a.remove(a.begin() + 2); }, "abdefg" },
		{ "remove(beginConst)", [](Array<std::string> &a) { a.remove(a.beginConst()); }, "bcdefg" },
		{ "removeFast(1, 2)", [](Array<std::string> &a) { a.removeFast(1, 2); }, "afgde" },
		{ "removeFast(1, 4)", [](Array<std::string> &a) { a.removeFast(1, 4); }, "afg" },
		{ "removeFast(2, Maxu32)", [](Array<std::string> &a) { a.removeFast(2, Maxu32); }, "ab" },
		{ "removeFast(0, 1)", [](Array<std::string> &a) { a.removeFast(0, 1); }, "gbcdef" },
		{ "removeBack(2)", [](Array<std::string> &a) { a.removeBack(2); }, "abcde" },
		{ "removeBack(7)", [](Array<std::string> &a) { a.removeBack(7); }, "" },
	};
	for(const Case &c : cases) {
		Array<std::string> array = letters("abcdefg");
		const std::string *data = array.get();
		c.run(array);
		EXPECT_EQ(join(array), c.result) << c.name;
		// Removing does not move the storage or shrink it: the capacity is still the 10 that seven
		// appends gave.
		EXPECT_EQ(array.get(), data) << c.name;
		EXPECT_EQ(array.capacity(), 10u) << c.name;
	}
}

TEST(Array, RemovedSlotsKeepTheirValues) {
	Array<std::string> array = letters("abc");
	array.remove(0, 1);
	EXPECT_EQ(join(array), "bc");
	// After the shift the slots are "b", "c", "c". append() without a value just takes the next
	// slot as it is, so the stale "c" shows up and callers have to assign it.
	EXPECT_EQ(array.append(), "c");
}

TEST(Array, InsertCases) {
	struct Case {
		const char *name;
		const char *start;
		void (*run)(Array<std::string> &array);
		const char *result;
	};
	// The position may equal the length, which appends. A count of zero changes nothing, even with
	// a null source.
	const Case cases[] = {
		{ "insert(1, {x y})", "abc", [](Array<std::string> &a) { a.insert(1, { "x", "y" }); }, "axybc" },
		{ "insert(0, x)", "abc", [](Array<std::string> &a) { a.insert(0, "x"); }, "xabc" },
		{ "insert(length, x)", "abc", [](Array<std::string> &a) { a.insert(3, "x"); }, "abcx" },
		{ "insert(0, x) on empty", "", [](Array<std::string> &a) { a.insert(0, "x"); }, "x" },
		{ "insert(1, array, 0)", "abc", [](Array<std::string> &a) { a.insert(1, nullptr, 0); }, "abc" },
		{ "insert(2, array)", "abcd", [](Array<std::string> &a) { a.insert(2, letters("xyz")); }, "abxyzcd" },
		{ "append(array)", "ab", [](Array<std::string> &a) { a.append(letters("xyz")); }, "abxyz" },
		{ "append(list)", "", [](Array<std::string> &a) { a.append({ "x", "y" }).append("z"); }, "xyz" },
	};
	for(const Case &c : cases) {
		Array<std::string> array = letters(c.start);
		c.run(array);
		EXPECT_EQ(join(array), c.result) << c.name;
	}
	// a range into an array without storage gets the growth rule of its count
	Array<uint32_t> array;
	const uint32_t values[] = { 1, 2, 3 };
	array.insert(0, values, 3);
	EXPECT_EQ(array.capacity(), 5u);
}

TEST(Array, ResizeWithValueAndCopy) {
	Array<std::string> array = letters("abcde");
	// resize() with a value fills all elements, not just the added ones. The slots past the new
	// length keep "d" and "e", which resize(5) brings back.
	array.resize(3, std::string("v"));
	EXPECT_EQ(join(array), "vvv");
	array.resize(5);
	EXPECT_EQ(join(array), "vvvde");
	array = letters("ab");
	array.resize(6, std::string("v"));
	EXPECT_EQ(join(array), "vvvvvv");
	EXPECT_EQ(Array<uint32_t>(3, 7u)[2], 7u);

	Array<uint32_t> numbers;
	numbers.reserve(100);
	numbers.copy({ 1, 2, 3 });
	// copy() keeps a block that is large enough, here the 151 slots from reserve(100). The 200
	// elements below do not fit and get exactly 200 slots.
	EXPECT_EQ(numbers.capacity(), 151u);
	Array<uint32_t> large(200, 5u);
	numbers.copy(large);
	EXPECT_EQ(numbers.capacity(), 200u);
	const uint32_t *data = numbers.get();
	numbers.copy(Array<uint32_t>());
	EXPECT_EQ(numbers.size(), 0u);
	EXPECT_EQ(numbers.get(), data);
}

TEST(Array, CopiesHoldExactlyTheSourceLength) {
	Array<std::string> array(50);
	// Leaves length zero but 50 slots, to show that a copy follows the length and takes no block
	// for an empty source.
	array.clear();
	Array<std::string> empty_copy(array);
	EXPECT_EQ(empty_copy.get(), nullptr);
	array.resize(7);
	Array<std::string> copy(array);
	EXPECT_EQ(copy.capacity(), 7u);
	Array<std::string> assigned;
	assigned = array;
	EXPECT_EQ(assigned.capacity(), 7u);
}

TEST(Array, AssignmentComparesTheStorage) {
	Array<std::string> array = letters("abc");
	const Array<std::string> &same = array;
	array = same;
	EXPECT_EQ(join(array), "abc");
	std::string buffer[4] = { "a", "b", "c", "d" };
	Array<std::string> a0, a1;
	a0.init(buffer, 4, 4);
	a1.init(buffer, 4, 2);
	// Both arrays sit on the same buffer, so the assignment counts as self-assignment and is
	// skipped: the length stays 2 and does not become 4.
	a1 = a0;
	EXPECT_EQ(a1.size(), 2u);
	// an empty source empties the target and keeps its block
	const std::string *data = array.get();
	const Array<std::string> none;
	array = none;
	EXPECT_EQ(array.size(), 0u);
	EXPECT_EQ(array.get(), data);
}

TEST(Array, ElementAccess) {
	Array<uint32_t> array = { 10, 11, 12 };
	const Array<uint32_t> &c = array;
	EXPECT_EQ(array.front(), 10u);
	// The argument of front() counts from the first element and that of back() from the last, so
	// back(1) is the second to last.
	EXPECT_EQ(c.front(2), 12u);
	EXPECT_EQ(array.back(), 12u);
	EXPECT_EQ(c.back(1), 11u);
	EXPECT_EQ(array.get(1), 11u);
	EXPECT_TRUE((bool)array);
	EXPECT_FALSE(array.empty());

	struct Block { uint8_t bytes[16]; };
	Array<Block> blocks(16);
	blocks.resize(10);
	// bytes() goes by the length, 10 * 16 = 160, and memory() by the capacity, 16 * 16 = 256, also
	// for an adopted buffer.
	EXPECT_EQ(blocks.bytes(), 160u);
	EXPECT_EQ(blocks.memory(), 256u);
	Block buffer[16];
	blocks.init(buffer, 16, 10);
	EXPECT_EQ(blocks.memory(), 256u);
}

TEST(Array, Search) {
	Array<std::string> empty;
	EXPECT_EQ(empty.findIndex("a"), Maxu32);
	EXPECT_FALSE(empty.find("a"));
	Array<std::string> array = letters("abcb");
	EXPECT_EQ(array.findIndex("b"), 1u);
	EXPECT_EQ(*array.find(std::string("c")), "c");
	EXPECT_EQ(array.find("z"), array.end());

	// In a sorted array nextIndex() gives the first element greater than the value and prevIndex()
	// the last one smaller. An equal element is neither, so 3 in { 1, 3, 5 } gives 2 and 0. Maxu32
	// means there is none.
	const Array<uint32_t> sorted = { 1, 3, 5 };
	const uint32_t cases[][3] = {
		// value, nextIndex, prevIndex
		{ 0, 0, Maxu32 }, { 1, 1, Maxu32 }, { 2, 1, 0 }, { 3, 2, 0 }, { 4, 2, 1 }, { 5, Maxu32, 1 }, { 6, Maxu32, 2 }, { 9, Maxu32, 2 },
	};
	for(const auto &c : cases) {
		EXPECT_EQ(sorted.nextIndex(c[0]), c[1]) << c[0];
		EXPECT_EQ(sorted.prevIndex(c[0]), c[2]) << c[0];
	}
	const Array<float> empty_floats;
	EXPECT_EQ(empty_floats.nextIndex(1.0f), Maxu32);
	EXPECT_EQ(empty_floats.prevIndex(1.0f), Maxu32);
	const Array<double> times = { 0.0, 0.5, 1.0, 1.5 };
	EXPECT_EQ(times.nextIndex(0.7), 2u);
	EXPECT_EQ(times.prevIndex(0.7), 1u);
}

TEST(Array, IteratorsStopAtTheEnds) {
	Array<uint32_t> array = { 1, 2, 3 };
	Array<uint32_t>::Iterator begin = array.begin(), end = array.end();
	// An iterator carries its range and stops at both ends of it, so stepping too far lands on end
	// or begin.
	EXPECT_EQ(begin + 10, end);
	Array<uint32_t>::Iterator it = end;
	++it;
	it++;
	EXPECT_EQ(it, end);
	EXPECT_FALSE(it);
	EXPECT_EQ(end - begin, 3);
	EXPECT_EQ(begin - end, -3);
	it = begin;
	it -= 5;
	EXPECT_EQ(it, begin);
	it += 2;
	EXPECT_EQ(*it, 3u);
	EXPECT_EQ(it[0], 3u);
	EXPECT_EQ(begin[2], 3u);
	EXPECT_TRUE(begin < it && it > begin);

	Array<uint32_t> other = { 1, 2, 3 };
	// The distance between iterators of different ranges is 0, not a pointer difference.
	EXPECT_EQ(other.end() - begin, 0);
	// the range is the one the array had when the iterator was made
	array.removeBack(1);
	// Both point at the same element, but equality also compares the range, which is one shorter
	// for the new iterator.
	EXPECT_NE(array.begin(), begin);
	EXPECT_EQ(begin + 3, end);

	Array<uint32_t>::ConstIterator c = begin;
	EXPECT_EQ(*(c + 1), 2u);
	EXPECT_EQ(array.endConst() - array.beginConst(), 2);
	uint32_t sum = 0;
	for(uint32_t value : array) sum += value;
	EXPECT_EQ(sum, 3u);
	Array<uint32_t>::Iterator none;
	EXPECT_FALSE(none);
	EXPECT_EQ(none.get(), nullptr);
}

TEST(Array, ClearAndRefillAllocatesNothing) {
	Array<std::string> array;
	for(int i = 0; i < 100; i++) array.append(std::to_string(i));
	uint32_t capacity = array.capacity();
	// Made after the first filling, so any further block shows in the delta. The refill goes right
	// up to the capacity and no further.
	Counters counters;
	array.clear();
	for(uint32_t i = 0; i < capacity; i++) array.append("x");
	array.remove(0, 10);
	array.copy({ "a", "b", "c" });
	EXPECT_EQ(counters.allocationsDelta(), 0u);
}

// An element or range of the array itself as the source of a growing or
// shifting operation is read as it was before the call.
TEST(Array, OwnElementsAsSources) {
	Array<std::string> array = letters("ab");
	// The array has to be full, so that the next append grows while its source is still in the old
	// block.
	ASSERT_EQ(array.size(), array.capacity());
	array.append(array[0]);
	EXPECT_EQ(join(array), "aba");
	// Fills all five slots, so the next append grows again. The two added elements are empty
	// strings and do not show in the joined text.
	array.resize(5);
	array.append(array[0]);
	array.append(array.back());
	array.append(array.get(), 3);
	array.append(array);
	EXPECT_EQ(join(array), "abaaaabaabaaaaba");
	array = letters("abc");
	// The shift alone would overwrite the source: there is room for the fourth element, so nothing
	// moves to a new block here.
	array.insert(0, array[1]);
	EXPECT_EQ(join(array), "babc");
	// The source "bc" lies behind the insert position and six elements exceed the five slots, so
	// this covers shifting and growing together.
	array.insert(1, array.get() + 2, 2);
	EXPECT_EQ(join(array), "bbcabc");
	array.insert(6, array);
	EXPECT_EQ(join(array), "bbcabcbbcabc");
	array = letters("xyz");
	// The value is one of the elements being overwritten. The second resize() also needs a larger
	// block, and both have to use the value from before the call.
	array.resize(3, array[2]);
	array.resize(20, array[1]);
	EXPECT_EQ(join(array), std::string(20, 'z'));
}

// A decoder appends a window that overlaps the end of the contents: the
// window repeats, whether or not the array grows on the way.
TEST(Array, OverlappingAppendRepeats) {
	// With 0 the append has to grow, with 64 it stays in place; the pointer comparison below makes
	// sure both ways are taken.
	for(uint32_t reserve : { 0u, 64u }) {
		Array<uint8_t> array = { 'a', 'b', 'c' };
		array.reserve(reserve);
		const uint8_t *data = array.get();
		// Only "bc" exists from index 1 on. Reading continues into the elements just appended, so
		// the eight are "bcbcbcbc".
		array.append(array.get() + 1, 8);
		EXPECT_EQ(std::string((const char*)array.get(), array.size()), "abcbcbcbcbc") << reserve;
		EXPECT_EQ(array.get() == data, reserve != 0);
		Array<std::string> strings = letters("abc");
		strings.reserve(reserve);
		strings.append(strings.get() + 2, 4);
		EXPECT_EQ(join(strings), "abccccc") << reserve;
	}
}

TEST(Array, MovesAndOtherMembers) {
	Counters counters;
	Array<std::string> array = letters("abcde");
	const std::string *data = array.get();
	// Moving an owned block hands over the pointer without copying elements and leaves the source
	// without storage.
	Array<std::string> moved(static_cast<Array<std::string>&&>(array));
	EXPECT_EQ(moved.get(), data);
	EXPECT_EQ(array.get(), nullptr);
	array = static_cast<Array<std::string>&&>(moved);
	EXPECT_EQ(array.get(), data);
	// adopted storage is copied, never handed over
	std::string buffer[2] = { "x", "y" };
	Array<std::string> adopted;
	adopted.init(buffer, 2, 2);
	// The strings are copied to a block of its own. The source keeps its buffer but drops to
	// length zero.
	moved.move(static_cast<Array<std::string>&&>(adopted));
	EXPECT_EQ(join(moved), "xy");
	EXPECT_EQ(adopted.get(), buffer);
	EXPECT_EQ(adopted.size(), 0u);

	array.reverse();
	EXPECT_EQ(join(array), "edcba");
	// Reverses just the middle "dcb" into "bcd".
	array.reverse(1, 3);
	EXPECT_EQ(join(array), "ebcda");
	// Overwrites in place from index 3 on, so the length stays 5.
	array.replace(3, { "x", "y" });
	EXPECT_EQ(join(array), "ebcxy");
	array.removeBack(3);
	array.shrink();
	EXPECT_EQ(array.capacity(), 2u);
	EXPECT_EQ(join(array), "eb");
	uint32_t capacity = array.capacity();
	// Gives up the block without freeing it. The caller now owns it and has to pass the number of
	// slots to freeArray(), not the length, which is why the capacity is read first.
	std::string *block = array.discard();
	EXPECT_EQ(array.get(), nullptr);
	Allocator::freeArray(block, capacity);
	// The block left is the one moved made for "xy".
	EXPECT_EQ(counters.allocationsDelta(), 1u);
}

TEST(ArrayDeathTest, Checks) {
	struct Case {
		void (*run)();
		const char *message;
	};
	// Removal needs a position below the length even for a count of zero, while insert() also
	// accepts the length itself. Only Maxu32 stands for the rest: 0xfffffffe is an ordinary length
	// and too long. An index on an iterator counts from where it stands, so (begin + 1)[2] is
	// element 3 of 3.
	const Case cases[] = {
		{ [] { uint32_t b[8]; Array<uint32_t> a; a.init(b, 8, 9); }, "Array::init\\(\\): invalid length" },
		{ [] { Array<uint32_t> a; a.insert(1, 0u); }, "Array::insert\\(\\): invalid position" },
		{ [] { Array<uint32_t> a(3); a.insert(4, { 1u, 2u }); }, "Array::insert\\(\\): invalid position" },
		{ [] { Array<uint32_t> a; a.remove(0, 0); }, "Array::remove\\(\\): invalid position" },
		{ [] { Array<uint32_t> a(5); a.remove(5, 0); }, "Array::remove\\(\\): invalid position" },
		{ [] { Array<uint32_t> a(5); a.remove(2, 4); }, "Array::remove\\(\\): invalid length" },
		{ [] { Array<uint32_t> a(5); a.remove(1, 0xfffffffeu); }, "Array::remove\\(\\): invalid length" },
		{ [] { Array<uint32_t> a; a.removeFast(0, Maxu32); }, "Array::removeFast\\(\\): invalid position" },
		{ [] { Array<uint32_t> a(5); a.removeFast(4, 2); }, "Array::removeFast\\(\\): invalid length" },
		{ [] { Array<uint32_t> a(5); a.removeBack(6); }, "Array::removeBack\\(\\): invalid length" },
		{ [] { Array<uint32_t> a(3); a[3] = 0; }, "Array::operator\\[\\]\\(\\): invalid index" },
		{ [] { const Array<uint32_t> a(3); (void)a.get(3); }, "Array::get\\(\\): invalid index" },
		{ [] { Array<uint32_t> a(3); a.front(3) = 0; }, "Array::front\\(\\): invalid index" },
		{ [] { Array<uint32_t> a(3); a.back(3) = 0; }, "Array::back\\(\\): invalid index" },
		{ [] { Array<uint32_t> a(3); (void)(a.begin() + 1)[2]; }, "Array::Iterator::operator\\[\\]\\(\\): invalid index" },
		{ [] { const Array<uint32_t> a(3); (void)a.begin()[3]; }, "Array::ConstIterator::operator\\[\\]\\(\\): invalid index" },
	};
	// The attribute avoids a warning should the macro leave its arguments unused.
	for([[maybe_unused]] const Case &c : cases) EXPECT_CHECK_DEATH(c.run(), c.message);
}

// Random operations on an array of strings and on a vector give the same contents.
TEST(Array, MatchesVectorUnderRandomOperations) {
	Counters counters;
	{
		Array<std::string> array;
		std::vector<std::string> expected;
		// A fixed nonzero seed makes each run take the same steps, so a failing step number can be
		// reproduced. Zero would make the shifts below yield zero forever.
		uint32_t state = 0x9e3779b9u;
		auto random = [&state](uint32_t range) {
			state ^= state << 13;
			state ^= state >> 17;
			state ^= state << 5;
			return state % range;
		};
		// short strings stay inline in the string, long ones own heap text
		auto value = [&random]() {
			uint32_t n = random(100);
			return (n < 80) ? std::to_string(n) : std::string(20 + n, (char)('a' + n % 26));
		};
		const std::string source[4] = { "s0", "s1", std::string(40, 's'), "s3" };
		for(uint32_t step = 0; step < 100000; step++) {
			uint32_t length = (uint32_t)expected.size();
			// Above 200 elements only operations 0 to 5 are drawn, four of which remove, so the
			// length falls again.
			uint32_t op = random((length > 200) ? 6 : 16);
			uint32_t pos = random(length + 1);
			// short ranges, so that the array grows long enough to grow often
			uint32_t len = (length > pos) ? random(((length - pos < 4) ? length - pos : 4) + 1) : 0;
			switch(op) {
				case 0: {
					// pos may equal the length, which the position check of remove() and
					// removeFast() would treat as fatal.
					if(pos == length) break;
					array.remove(pos, len);
					expected.erase(expected.begin() + pos, expected.begin() + pos + len);
					break;
				}
				case 1: {
					if(pos == length) break;
					array.removeFast(pos, len);
					uint32_t tail = length - pos - len;
					// The model of removeFast(): the last num elements go into the gap. For 7
					// elements, pos 1 and len 4, the tail is 2, so indices 5 and 6 move to 1 and
					// 2.
					uint32_t num = (len < tail) ? len : tail;
					for(uint32_t i = 0; i < num; i++) expected[pos + i] = expected[length - num + i];
					expected.resize(length - len);
					break;
				}
				case 2: {
					array.removeBack(len);
					expected.resize(length - len);
					break;
				}
				case 3: {
					// The length is tested first, as random(0) would divide by zero. Cutting off
					// the whole rest happens only one time in eight, so the array can grow long.
					if(length == 0 || random(8)) break;
					uint32_t at = random(length);
					array.remove(at, Maxu32);
					expected.resize(at);
					break;
				}
				case 4: case 5: case 6: case 7: {
					std::string v = value();
					array.append(v);
					expected.push_back(v);
					break;
				}
				case 8: {
					uint32_t num = random(5);
					array.append(source, num);
					expected.insert(expected.end(), source, source + num);
					break;
				}
				case 9: {
					std::string v = value();
					// The new slot may hold an old value, which the assignment replaces.
					array.append() = v;
					expected.push_back(v);
					break;
				}
				case 10: {
					std::string v = value();
					array.insert(pos, v);
					expected.insert(expected.begin() + pos, v);
					break;
				}
				case 11: {
					uint32_t num = random(5);
					array.insert(pos, source, num);
					expected.insert(expected.begin() + pos, source, source + num);
					break;
				}
				case 12: {
					if(length == 0) break;
					uint32_t index = random(length);
					array.append(array[index]);
					expected.push_back(std::string(expected[index]));
					break;
				}
				case 13: {
					// The slice is copied first because vector::insert() does not accept a range
					// of the vector itself. The array gets the pointer into its own storage, and
					// the insert position may lie inside that range.
					std::vector<std::string> slice(expected.begin() + pos, expected.begin() + pos + len);
					uint32_t at = random(length + 1);
					array.insert(at, array.get() + pos, len);
					expected.insert(expected.begin() + at, slice.begin(), slice.end());
					break;
				}
				case 14: {
					std::vector<std::string> slice(expected.begin() + pos, expected.begin() + pos + len);
					// The range ends within the contents, so it does not repeat as an overlapping
					// window would.
					array.append(array.get() + pos, len);
					expected.insert(expected.end(), slice.begin(), slice.end());
					break;
				}
				case 15: {
					if(random(8)) break;
					uint32_t num = random(8);
					std::string v = value();
					// Either drops the storage, refills it with one value or assigns another
					// array. A num of 0 covers the empty cases of the last two.
					if(random(4) == 0) {
						array.release();
						expected.clear();
					} else if(random(2)) {
						array.resize(num, v);
						expected.assign(num, v);
					} else {
						Array<std::string> copy(num, v);
						array = copy;
						expected = std::vector<std::string>(num, v);
					}
					break;
				}
			}
			ASSERT_EQ(array.size(), expected.size()) << "step " << step << " op " << op;
			for(uint32_t i = 0; i < array.size(); i++) ASSERT_EQ(array[i], expected[i]) << "step " << step << " op " << op;
		}
	}
	// Read after the array's scope has ended, so a block lost in one of the steps would show here.
	EXPECT_EQ(counters.memoryDelta(), 0u);
	EXPECT_EQ(counters.allocationsDelta(), 0u);
}
