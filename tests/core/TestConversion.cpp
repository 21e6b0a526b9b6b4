// Arrays and lists of handles and strings between the layers, over a
// test-only handle class.
#include <string>
#include <vector>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include <base/NorvaneUtilsPelk.h>
#include <core/PelkLog.h>

namespace Pelk {

	// Process-wide tallies that tests compare with absolute numbers, so they must be zeroed before
	// each test; the Conversion fixture does that in SetUp().
	struct ConversionLife {
		static inline int32_t constructed = 0;
		static inline int32_t destroyed = 0;
	};

	class ConversionItem {
	public:
		// Only default construction is counted. The implicit copy constructor would not raise the
		// count, yet the copy's destruction would still raise destroyed.
		ConversionItem() { ConversionLife::constructed++; }
		~ConversionItem() { ConversionLife::destroyed++; }
		int32_t value = 0;
	};

} // namespace Pelk

namespace Norvane {

	class ConversionItem {
		NORVANE_HANDLE(ConversionItem)
	public:
		void setValue(int32_t value);
		int32_t getValue() const;
	};

	// Inside the handle's own methods the name ConversionItemImpl finds this nested struct first,
	// so ref() comes from its HandleImpl base. Code outside the class finds the namespace-level
	// wrapper declared next.
	struct ConversionItem::ConversionItemImpl : HandleImpl<ConversionItem, Pelk::ConversionItem> { };
	struct ConversionItemImpl : HandleWrapper<ConversionItem> { };

	NORVANE_HANDLE_DEFINE(ConversionItem)
	void ConversionItem::setValue(int32_t value) { ConversionItemImpl::ref(*this).value = value; }
	int32_t ConversionItem::getValue() const { return ConversionItemImpl::ref(*this).value; }

} // namespace Norvane

using namespace Norvane;
using Pelk::ConversionLife;

using NorvaneTest::ErrorLines;

namespace {

	// The fixture resets the counters because they outlive a single test. The alias below gives
	// the death tests the same reset under a suite name ending in DeathTest, which GoogleTest runs
	// ahead of other suites.
	class Conversion : public testing::Test {
	protected:
		void SetUp() override {
			ConversionLife::constructed = 0;
			ConversionLife::destroyed = 0;
		}
		static int32_t constructed() { return ConversionLife::constructed; }
		static int32_t destroyed() { return ConversionLife::destroyed; }
	};
	using ConversionDeathTest = Conversion;

	using ItemPtr = Pelk::ConversionItem*;

	const char *long_text = "a text long enough to live in a heap buffer";

} // namespace

TEST_F(Conversion, ImplementationPointersBecomeHandlesThatDoNotOwn) {
	// These objects live on the stack, so a handle that wrongly took ownership would delete memory
	// that never came from new.
	Pelk::ConversionItem a, b;
	// The address of a is listed twice, so entries 0 and 3 must compare equal although their
	// counter words are separate.
	Pelk::Array<ItemPtr> source = { &a, nullptr, &b, &a };
	{
		const Array<ConversionItem> items = copyConstArray<ConversionItem>(source);
		ASSERT_EQ(items.size(), 4u);
		EXPECT_EQ(items.capacity(), 4u);
		EXPECT_EQ(items[0].getInternalPtr(), &a);
		EXPECT_EQ(items[2].getInternalPtr(), &b);
		for(uint32_t i : { 0u, 2u, 3u }) {
			EXPECT_FALSE(items[i].isOwnerPtr()) << i;
			EXPECT_FALSE(items[i].isConstPtr()) << i;
			// each handle has a counter word of its own
			EXPECT_EQ(items[i].getCountPtr(), 1u) << i;
		}
		EXPECT_TRUE(items[0] == items[3]);
		// a null pointer gives an empty handle that creates on demand
		EXPECT_FALSE(items[1]);
		EXPECT_TRUE(items[1].isValidPtr());
		EXPECT_EQ(items[1].getValue(), 0);
		// The three are a, b and the object made for the null entry.
		EXPECT_EQ(constructed(), 3);
	}
	// only the object created on demand goes with the array
	EXPECT_EQ(destroyed(), 1);

	Array<ConversionItem> writable = copyArray<ConversionItem>(source);
	// Entry 3 of the source is &a, so the write through the handle must show up in a itself.
	writable[3].setValue(5);
	EXPECT_EQ(a.value, 5);
	writable.release();
	// Still one: entry 1 of this array was never used, so no object was created for it, and the
	// other handles do not own theirs.
	EXPECT_EQ(destroyed(), 1);

	// constant pointers give constant handles
	Pelk::Array<const Pelk::ConversionItem*> constant = { &b };
	const Array<ConversionItem> views = copyConstArray<ConversionItem>(constant);
	EXPECT_TRUE(views[0].isConstPtr());
	EXPECT_EQ(views[0].getInternalPtr(), &b);
}

TEST_F(Conversion, EmptySourcesGiveNoBlockAndWriteNothing) {
	// The delta covers both empty conversions that follow, one in each direction.
	NorvaneTest::Counters counters;
	const Array<ConversionItem> items = copyConstArray<ConversionItem>(Pelk::Array<ItemPtr>());
	EXPECT_EQ(items.size(), 0u);
	EXPECT_EQ(items.get(), nullptr);
	Pelk::Array<ItemPtr> pointers = copyArray<ItemPtr>(Array<ConversionItem>());
	EXPECT_EQ(pointers.get(), nullptr);
	EXPECT_EQ(counters.allocationsDelta(), 0u);

	// A non-null marker that is compared but never dereferenced. Starting from null would hide a
	// stray null written into the array.
	ItemPtr sentinel = reinterpret_cast<ItemPtr>(uintptr_t(16));
	ItemPtr dest[2] = { sentinel, sentinel };
	EXPECT_EQ(copyArray(dest, Array<ConversionItem>()), 0u);
	EXPECT_EQ(copyList(dest, Pelk::InitializerList<ConversionItem>()), 0u);
	EXPECT_EQ(dest[0], sentinel);
	EXPECT_EQ(dest[1], sentinel);
}

TEST_F(Conversion, StringsAreCopiedBothWays) {
	Array<String> texts;
	{
		Pelk::Array<Pelk::String> source = { Pelk::String("short"), Pelk::String(long_text), Pelk::String() };
		texts = copyConstArray<String>(source);
		for(uint32_t i = 0; i < source.size(); i++) {
			EXPECT_NE(&PL(texts[i]), &source[i]) << i;
		}
		// Changing the source after the copy, then letting it go out of scope, shows that texts
		// shares no characters with it.
		source[1].append(" and more");
	}
	ASSERT_EQ(texts.size(), 3u);
	EXPECT_STREQ(texts[0].get(), "short");
	EXPECT_STREQ(texts[1].get(), long_text);
	EXPECT_TRUE(texts[2].empty());

	Pelk::Array<Pelk::String> back = copyArray<Pelk::String>(texts);
	// Clearing the handle's string must leave the copy in back untouched, the same check in the
	// other direction.
	texts[1].clear();
	ASSERT_EQ(back.size(), 3u);
	EXPECT_STREQ(back[1].get(), long_text);
	EXPECT_STREQ(back[0].get(), "short");

	// With pointer entries nothing is copied: each view is the address of the string behind a
	// handle, so it is usable only while texts keeps that string.
	const Pelk::String *views[3] = {};
	EXPECT_EQ(copyArray(views, texts), 3u);
	EXPECT_EQ(views[0], &PL(texts[0]));
}

TEST_F(Conversion, HandlesBecomeImplementationPointers) {
	Array<ConversionItem> items(3);
	items[1].setValue(4);
	items[2] = ConversionItem(ConversionItem::null);
	Pelk::Array<ItemPtr> pointers = copyArray<ItemPtr>(items);
	ASSERT_EQ(pointers.size(), 3u);
	// a creatable handle creates its object, an inert one gives null
	EXPECT_EQ(constructed(), 2);
	EXPECT_EQ(pointers[0], items[0].getInternalPtr());
	EXPECT_EQ(pointers[1]->value, 4);
	EXPECT_EQ(pointers[2], nullptr);
	EXPECT_TRUE(items[0].isOwnerPtr());
	// The handles kept ownership, so this destroys both objects and leaves the entries of pointers
	// dangling.
	items.release();
	EXPECT_EQ(destroyed(), 2);
}

TEST_F(Conversion, UnacquireHandsTheObjectsOver) {
	for(bool unacquire : { false, true }) {
		// Both passes run inside one test, so the counters have to be reset by hand for the
		// second.
		SetUp();
		Pelk::Array<ItemPtr> pointers;
		{
			Array<ConversionItem> items(2);
			items[0].setValue(1);
			ConversionItem sharer(items[0]);
			// items[1] is created by the conversion itself
			pointers = copyArray<ItemPtr>(items, unacquire);
			EXPECT_EQ(constructed(), 2);
			// Giving up ownership through items[0] also reaches the handle that shares its object;
			// otherwise sharer would still destroy it at the end of the block.
			EXPECT_EQ(sharer.isOwnerPtr(), !unacquire);
			EXPECT_EQ(items[1].isOwnerPtr(), !unacquire);
			EXPECT_EQ(items[1].getCountPtr(), 1u);
		}
		// Without unacquire both objects die with the handles and pointers must not be followed.
		// With it they survive, and the loop below has to delete them.
		EXPECT_EQ(destroyed(), (unacquire) ? 0 : 2) << unacquire;
		if(unacquire) {
			EXPECT_EQ(pointers[0]->value, 1);
			for(ItemPtr p : pointers) delete p;
		}
	}
}

TEST_F(Conversion, FixedArraysOnTheStack) {
	ItemPtr sentinel = reinterpret_cast<ItemPtr>(uintptr_t(16));
	// One entry more than the three items, so the last marker shows that the copy stops at the
	// source size and does not clear the rest.
	ItemPtr dest[4] = { sentinel, sentinel, sentinel, sentinel };
	Array<ConversionItem> items(3);
	items[2] = ConversionItem(ConversionItem::null);
	EXPECT_EQ(copyArray(dest, items), 3u);
	EXPECT_EQ(dest[0], items[0].getInternalPtr());
	EXPECT_NE(dest[0], nullptr);
	EXPECT_EQ(dest[1], items[1].getInternalPtr());
	EXPECT_EQ(dest[2], nullptr);
	EXPECT_EQ(dest[3], sentinel);

	// a list of exactly the array's size fills every entry; its elements
	// are copies, so a and b are created first to share their objects
	ConversionItem a, b;
	a.setValue(1);
	b.setValue(2);
	EXPECT_EQ(copyList(dest, { a, b, items[0], items[1] }), 4u);
	EXPECT_EQ(dest[0], a.getInternalPtr());
	EXPECT_EQ(dest[3], items[1].getInternalPtr());
	// Two objects were created for items[0] and items[1] by the first copy, and two by setValue()
	// on a and b; the list copies add none.
	EXPECT_EQ(constructed(), 4);

	// constant entries through the same access
	const Pelk::ConversionItem *views[2] = {};
	EXPECT_EQ(copyList(views, { b }), 1u);
	EXPECT_EQ(views[0], b.getInternalPtr());

	// the implementation layer's plain form
	uint64_t offsets[4] = { 9, 9, 9, 9 };
	EXPECT_EQ(Pelk::copyList(offsets, { 0, 16, 32 }), 3u);
	EXPECT_EQ(offsets[2], 32u);
	EXPECT_EQ(offsets[3], 9u);
	EXPECT_EQ(Pelk::copyList(offsets, { 1, 2, 3, 4 }), 4u);
	EXPECT_EQ(offsets[3], 4u);
}

TEST_F(Conversion, FixedArrayOverflowIsCutInRelease) {
#ifndef NDEBUG
	GTEST_SKIP() << "the debug build stops at the invariant check";
#else
	// Each guard directly follows an array of its own type, so a third entry written past dest or
	// offsets would land in it.
	struct {
		ItemPtr dest[2];
		ItemPtr guard;
		uint64_t offsets[2];
		uint64_t offset_guard;
	} stack = {};
	ItemPtr guard = reinterpret_cast<ItemPtr>(uintptr_t(16));
	stack.guard = guard;
	stack.offset_guard = 77;
	Array<ConversionItem> items(3);
	// created before the list copies them
	for(uint32_t i = 0; i < items.size(); i++) items[i].setValue((int32_t)i);
	ErrorLines errors;
	EXPECT_EQ(copyArray(stack.dest, items), 2u);
	EXPECT_EQ(stack.dest[1], items[1].getInternalPtr());
	// The reversed order makes dest[0] change from items[0] to items[2], proving that the list was
	// really written and the earlier result not just left in place.
	EXPECT_EQ(copyList(stack.dest, { items[2], items[1], items[0] }), 2u);
	EXPECT_EQ(stack.dest[0], items[2].getInternalPtr());
	EXPECT_EQ(Pelk::copyList(stack.offsets, { 1, 2, 3 }), 2u);
	EXPECT_EQ(stack.guard, guard);
	EXPECT_EQ(stack.offset_guard, 77u);
	EXPECT_EQ(errors.lines, (std::vector<std::string> {
		"copyArray(): invalid array size 3 for 2 entries\n",
		"copyList(): invalid array size 3 for 2 entries\n",
		"copyList(): invalid array size 3 for 2 entries\n",
	}));
#endif
}

TEST_F(ConversionDeathTest, CallerErrors) {
	// Marked maybe_unused so that a build in which the check macro drops its statement gives no
	// warning.
	[[maybe_unused]] ItemPtr dest[2] = {};
	Array<ConversionItem> items(3);
	EXPECT_CHECK_DEATH(copyArray(dest, items), "copyArray\\(\\): invalid array size");
	EXPECT_CHECK_DEATH(copyList(dest, { items[0], items[1], items[2] }), "copyList\\(\\): invalid array size");
	[[maybe_unused]] uint32_t values[1] = {};
	EXPECT_CHECK_DEATH(Pelk::copyList(values, { 1u, 2u }), "copyList\\(\\): invalid array size");

	// a constant handle refuses the non-constant access
	Pelk::ConversionItem object;
	Array<ConversionItem> constant(1);
	// The cast to a pointer to const is what makes the handle constant; asking for ItemPtr entries
	// then needs writable access and must stop at the check.
	constant[0] = ConversionItemImpl::NR(static_cast<const Pelk::ConversionItem*>(&object));
	EXPECT_CHECK_DEATH(copyArray<ItemPtr>(constant), "ConversionItemImpl::get\\(\\): constant pointer");
}
