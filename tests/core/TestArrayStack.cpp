/*
 * Checks an array that keeps up to N elements in slots inside the object and moves to an allocated
 * block beyond that. The tests tell the two states apart by allocator(), which is false while the
 * inline slots are in use, by data pointers and by allocation counts. Tracked counts through
 * static state that outlives a test, while fill() and join() turn text into one-character strings
 * and back, so contents can be compared as text.
 */
#include <string>
#include <vector>

#include <NorvaneTest.h>

#include <core/PelkArray.h>

using namespace Pelk;
using NorvaneTest::Counters;

namespace {

	// records the value of every destroyed element
	struct Tracked {
		// Null switches recording off; alive is counted either way. All Tracked objects share the
		// pointer, so it must not outlast the vector it points to.
		static std::vector<int> *destroyed;
		static int alive;
		int value = 0;
		Tracked() { alive++; }
		Tracked(int v) : value(v) { alive++; }
		Tracked(const Tracked &t) : value(t.value) { alive++; }
		// Assignment leaves alive unchanged and records nothing, so an append into an existing
		// slot shows up only through its temporary.
		Tracked &operator=(const Tracked&) = default;
		~Tracked() {
			alive--;
			if(destroyed) destroyed->push_back(value);
		}
	};
	std::vector<int> *Tracked::destroyed = nullptr;
	int Tracked::alive = 0;

	template <class A> std::string join(const A &array) {
		std::string ret;
		for(const std::string &s : array) ret += s;
		return ret;
	}
	template <class A> void fill(A &array, const char *str) {
		array.clear();
		for(; *str; str++) array.append(std::string(1, *str));
	}

} // namespace

TEST(ArrayStack, StaysInlineUpToN) {
	Counters counters;
	ArrayStack<std::string, 4> inline_array(4);
	EXPECT_FALSE(inline_array.allocator());
	EXPECT_EQ(inline_array.capacity(), 4u);
	EXPECT_EQ(inline_array.size(), 4u);
	// the inline slots follow the three fields of the array
	EXPECT_EQ((const char*)inline_array.get() - (const char*)&inline_array, (ptrdiff_t)sizeof(Array<std::string>));
	EXPECT_EQ(counters.allocationsDelta(), 0u);

	// One past N: construction with a size allocates exactly 5 slots, without the spare room an
	// append leaves.
	ArrayStack<std::string, 4> spilled(5);
	EXPECT_TRUE(spilled.allocator());
	EXPECT_EQ(spilled.capacity(), 5u);
	EXPECT_EQ(counters.allocationsDelta(), 1u);
	ArrayStack<uint32_t, 4> values(3, 7u);
	EXPECT_EQ(values[2], 7u);
	const uint32_t source[5] = { 1, 2, 3, 4, 5 };
	ArrayStack<uint32_t, 4> copied(5, source);
	EXPECT_EQ(copied.capacity(), 5u);
	EXPECT_EQ(copied[4], 5u);
}

TEST(ArrayStack, FifthAppendSpillsToABlockOfEight) {
	std::vector<int> destroyed;
	Tracked::destroyed = &destroyed;
	{
		ArrayStack<Tracked, 4> array;
		for(int i = 1; i <= 4; i++) array.append(Tracked(i));
		EXPECT_FALSE(array.allocator());
		destroyed.clear();
		array.append(Tracked(5));
		EXPECT_TRUE(array.allocator());
		EXPECT_EQ(array.capacity(), 8u);
		for(int i = 0; i < 5; i++) EXPECT_EQ(array[i].value, i + 1);
		// only the temporary went away: the inline slots keep their values
		EXPECT_EQ(destroyed, (std::vector<int> { 5 }));
		destroyed.clear();
	}
	// the inline slots from the last to the first, then the 8 slots of the block
	EXPECT_EQ(destroyed, (std::vector<int> { 4, 3, 2, 1, 1, 2, 3, 4, 5, 0, 0, 0 }));
	Tracked::destroyed = nullptr;
	EXPECT_EQ(Tracked::alive, 0);
}

TEST(ArrayStack, NeverReturnsToTheInlineBuffer) {
	// The counters start before the array, so the zero delta after release() means the block was
	// given back: frees are netted against allocations.
	Counters counters;
	ArrayStack<uint32_t, 4> array;
	for(uint32_t i = 0; i < 6; i++) array.append(i);
	const uint32_t *block = array.get();
	array.clear();
	EXPECT_EQ(array.get(), block);
	array.release();
	EXPECT_EQ(array.get(), nullptr);
	EXPECT_EQ(array.capacity(), 0u);
	EXPECT_EQ(counters.allocationsDelta(), 0u);
	// release() leaves capacity 0 rather than 4, so this append allocates a block of 2 although
	// the inline slots are free.
	array.append(1u);
	EXPECT_TRUE(array.allocator());
	EXPECT_EQ(array.capacity(), 2u);
}

TEST(ArrayStack, InlineSlotsLiveWithTheObject) {
	Tracked::alive = 0;
	{
		ArrayStack<Tracked, 128> array;
		array.append(Tracked(1));
		array.append(Tracked(2));
		array.append(Tracked(3));
		// All 128 slots are constructed with the object and the appends fill existing ones; the
		// temporaries are already gone, hence 128 and not 3 or 131.
		EXPECT_EQ(Tracked::alive, 128);
		// 200 exceeds 128, so a block of 200 more elements is built while the inline ones stay
		// alive: 328 in total.
		array.resize(200);
		EXPECT_EQ(Tracked::alive, 128 + 200);
	}
	EXPECT_EQ(Tracked::alive, 0);
}

TEST(ArrayStack, CopiesUseTheirOwnInlineBuffer) {
	ArrayStack<std::string, 4> array;
	fill(array, "abc");
	ArrayStack<std::string, 4> copy(array);
	EXPECT_FALSE(copy.allocator());
	EXPECT_NE(copy.get(), array.get());
	copy[0] = "x";
	EXPECT_EQ(join(array), "abc");
	EXPECT_EQ(join(copy), "xbc");
	ArrayStack<std::string, 4> &same = copy;
	copy = same;
	EXPECT_EQ(join(copy), "xbc");
	copy = array;
	EXPECT_EQ(join(copy), "abc");

	ArrayStack<std::string, 16> spilled;
	for(int i = 0; i < 20; i++) spilled.append("s");
	// The copy picks its storage by size: 20 elements spilled the source past 16, but the 10 left
	// fit inline.
	spilled.removeBack(10);
	ArrayStack<std::string, 16> inline_copy(spilled);
	EXPECT_FALSE(inline_copy.allocator());
	EXPECT_EQ(inline_copy.size(), 10u);

	Array<uint32_t> large(2000, 1u);
	ArrayStack<uint32_t, 1024> from_large(large);
	EXPECT_EQ(from_large.capacity(), 2000u);
	EXPECT_TRUE(from_large.allocator());
}

// Exchanges with a stack array on its inline buffer copy the elements both
// ways; a spilled stack array hands its block over.
TEST(ArrayStack, Swaps) {
	Counters counters;
	Array<std::string> array;
	fill(array, "0123456789");
	ArrayStack<std::string, 1024> stack;
	fill(stack, "abc");
	const std::string *array_data = array.get();
	const std::string *stack_data = stack.get();
	// Taken after the fills, whose growth allocates, so the later comparison covers the swap
	// alone.
	size_t allocations = counters.allocationsDelta();
	array.swap(stack);
	EXPECT_EQ(join(array), "abc");
	EXPECT_EQ(join(stack), "0123456789");
	EXPECT_EQ(array.get(), array_data);
	EXPECT_EQ(stack.get(), stack_data);
	EXPECT_EQ(counters.allocationsDelta(), allocations);

	// a short stack array spills to an exact block
	ArrayStack<std::string, 4> small;
	fill(small, "xy");
	Array<std::string> six;
	fill(six, "uvwxyz");
	six.swap(small);
	EXPECT_EQ(join(six), "xy");
	EXPECT_EQ(join(small), "uvwxyz");
	EXPECT_EQ(small.capacity(), 6u);

	// spilled: the blocks change hands
	const std::string *small_block = small.get();
	const std::string *six_block = six.get();
	six.swap(small);
	EXPECT_EQ(six.get(), small_block);
	EXPECT_EQ(small.get(), six_block);
	EXPECT_EQ(join(six), "uvwxyz");

	// from the stack array's side, and between two stack arrays
	ArrayStack<std::string, 4> other;
	fill(other, "pq");
	other.swap(array);
	EXPECT_EQ(join(other), "abc");
	EXPECT_EQ(join(array), "pq");
	// other is inline, so the elements are exchanged even though small has a block; small keeps
	// that block for its three elements.
	other.swap(small);
	EXPECT_EQ(join(other), "xy");
	EXPECT_EQ(join(small), "abc");
	EXPECT_FALSE(other.allocator());
	EXPECT_TRUE(small.allocator());
	ArrayStack<std::string, 4> big;
	fill(big, "123456");
	const std::string *big_block = big.get();
	small_block = small.get();
	big.swap(small);
	EXPECT_EQ(big.get(), small_block);
	EXPECT_EQ(small.get(), big_block);
	EXPECT_EQ(join(small), "123456");
	// The six elements do not fit the four inline slots of other, so it gets a block of its own,
	// while small keeps big_block for two elements.
	small.swap(other);
	EXPECT_EQ(join(small), "xy");
	EXPECT_EQ(join(other), "123456");
	EXPECT_EQ(small.get(), big_block);
	EXPECT_TRUE(other.allocator());
	EXPECT_NE(other.get(), big_block);
}

TEST(ArrayStack, MovesNeverHandOverTheInlineBuffer) {
	ArrayStack<std::string, 4> source;
	fill(source, "ab");
	ArrayStack<std::string, 4> moved(static_cast<ArrayStack<std::string, 4>&&>(source));
	EXPECT_EQ(join(moved), "ab");
	EXPECT_FALSE(moved.allocator());
	EXPECT_EQ(source.size(), 0u);
	Array<std::string> block;
	fill(block, "xyz");
	const std::string *data = block.get();
	moved = static_cast<Array<std::string>&&>(block);
	EXPECT_EQ(moved.get(), data);
	EXPECT_EQ(join(moved), "xyz");
	// The inline slots live inside source and can't be handed over, so target needs storage of its
	// own.
	Array<std::string> target(static_cast<Array<std::string>&&>(source = { "c", "d" }));
	EXPECT_EQ(join(target), "cd");
	EXPECT_NE(target.get(), source.get());
}
