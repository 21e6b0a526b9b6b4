/*
 * Checks that AutoPtr keeps exactly one owner for an object, by counting constructions and
 * destructions of Tracked. Copying and assigning move the object and empty the source, so once the
 * pointers are gone each object must have been destroyed once. The counters are static: a test
 * that reads them resets them first and keeps its pointers in an inner block, which ends before
 * the final counts are checked.
 */
#include <NorvaneTest.h>

#include <core/PelkArray.h>
#include <core/PelkMap.h>
#include <core/PelkPointer.h>

using namespace Pelk;

namespace {

	// Object that counts its constructions and destructions.
	struct Tracked {
		static int32_t made;
		static int32_t destroyed;
		int32_t value;
		explicit Tracked(int32_t v) : value(v) { made++; }
		~Tracked() { destroyed++; }
		static int32_t live() { return made - destroyed; }
		static void reset() { made = destroyed = 0; }
	};
	int32_t Tracked::made = 0;
	int32_t Tracked::destroyed = 0;

	struct Derived : Tracked {
		explicit Derived(int32_t v) : Tracked(v) {}
	};

	// Destruction policy that only counts.
	struct CountingDestructor {
		static int32_t calls;
		// The policy takes the place of the default deletion, so it has to delete as well as
		// count, or Tracked::live() would never return to zero.
		static void destructor(Tracked *ptr) {
			calls++;
			delete ptr;
		}
	};
	int32_t CountingDestructor::calls = 0;

	using Ptr = AutoPtr<Tracked>;

} // namespace

TEST(AutoPtr, CopyMovesOwnership) {
	Tracked::reset();
	{
		Ptr a(new Tracked(1));
		Tracked *object = a.get();
		Ptr b(a);
		EXPECT_TRUE(a.empty());
		EXPECT_EQ(a.get(), nullptr);
		EXPECT_TRUE(b == object);
		EXPECT_EQ(b->value, 1);
		EXPECT_EQ((*b).value, 1);
		EXPECT_TRUE((bool)b);
		EXPECT_FALSE((bool)a);
		AutoPtr<Tracked> base(new Derived(2));
		EXPECT_EQ(base->value, 2);
		EXPECT_EQ(Tracked::live(), 2);
	}
	EXPECT_EQ(Tracked::made, 2);
	EXPECT_EQ(Tracked::destroyed, 2);
}

TEST(AutoPtr, Assignment) {
	struct Case {
		bool target;
		bool source;
		bool self;
		// Deletions expected right after the assignment, before the scope ends.
		int32_t destroyed;
	};
	const Case cases[] = {
		// owning over owning: the target's object goes first, the source's moves
		{ true, true, false, 1 },
		// empty over owning: the target's object goes, both end empty
		{ true, false, false, 1 },
		{ false, true, false, 0 },
		{ false, false, false, 0 },
		{ true, false, true, 0 },
		{ false, false, true, 0 },
	};
	for(const Case &c : cases) {
		Tracked::reset();
		{
			Ptr target(c.target ? new Tracked(1) : nullptr);
			Ptr source(c.source ? new Tracked(2) : nullptr);
			Ptr &from = c.self ? target : source;
			// Fetched before the assignment, which may empty the source.
			Tracked *moved = from.get();
			target = from;
			EXPECT_EQ(Tracked::destroyed, c.destroyed);
			EXPECT_TRUE(target == moved);
			if(!c.self) {
				EXPECT_TRUE(source.empty());
			}
		}
		EXPECT_EQ(Tracked::live(), 0);
	}
}

TEST(AutoPtr, ReleaseClearAndPolicy) {
	Tracked::reset();
	Tracked *object = nullptr;
	{
		Ptr a(new Tracked(3));
		// After release the pointer no longer deletes the object, so the end of the block leaves
		// the count at 0 and the test deletes it by hand.
		object = a.release();
		EXPECT_TRUE(a.empty());
	}
	EXPECT_EQ(Tracked::destroyed, 0);
	delete object;
	DefaultDestructor<Tracked>::destructor(nullptr);
	EXPECT_EQ(Tracked::destroyed, 1);

	CountingDestructor::calls = 0;
	{
		AutoPtr<Tracked, CountingDestructor> a(new Tracked(4));
		AutoPtr<Tracked, CountingDestructor> empty;
		a.clear();
		EXPECT_EQ(CountingDestructor::calls, 1);
		// The policy runs only while an object is held, so a second clear adds no call.
		a.clear();
		EXPECT_EQ(CountingDestructor::calls, 1);
		*a.create() = new Tracked(5);
		EXPECT_EQ(a->value, 5);
		AutoPtr<Tracked, CountingDestructor> b;
		b.swap(a);
		EXPECT_TRUE(a.empty());
		EXPECT_EQ(b.ref().value, 5);
	}
	EXPECT_EQ(CountingDestructor::calls, 2);
	EXPECT_EQ(Tracked::live(), 0);
}

TEST(AutoPtr, GrowingArrayKeepsOneOwner) {
	Tracked::reset();
	{
		Array<Ptr> array;
		// Growing the array relocates its elements. If two slots ever owned the same object, it
		// would be deleted early and the count below would not be 0.
		for(int32_t i = 0; i < 10000; i++) array.append(Ptr(new Tracked(i)));
		EXPECT_EQ(Tracked::destroyed, 0);
		ASSERT_EQ(array.size(), 10000u);
		for(uint32_t i = 0; i < array.size(); i++) ASSERT_EQ(array[i]->value, (int32_t)i);
	}
	EXPECT_EQ(Tracked::made, 10000);
	EXPECT_EQ(Tracked::destroyed, 10000);
}

TEST(AutoPtr, MapValues) {
	Tracked::reset();
	{
		Map<uint32_t, Ptr> map;
		Ptr argument(new Tracked(1));
		Tracked *first = argument.get();
		// The map takes the object even from a named pointer, leaving the argument empty.
		map.append(1u, argument);
		EXPECT_TRUE(argument.empty());
		map.append(2u, Ptr(new Tracked(2)));
		map.append(3u, Ptr(new Tracked(3)));
		EXPECT_EQ(map.findData(first)->key, 1u);
		EXPECT_FALSE(map.findData((Tracked*)nullptr));
		// a present key destroys the held object and takes the new one
		map.append(1u, Ptr(new Tracked(10)));
		EXPECT_EQ(Tracked::destroyed, 1);
		EXPECT_EQ(map[1u]->value, 10);
		EXPECT_TRUE(map.remove(2u));
		EXPECT_EQ(Tracked::destroyed, 2);
		Map<uint32_t, Ptr> moved(static_cast<Map<uint32_t, Ptr>&&>(map));
		// Of four objects made, one was replaced and one removed, which leaves those with 3 and
		// 10. Moving the map destroys neither.
		EXPECT_EQ(Tracked::live(), 2);
		moved.clear();
		EXPECT_EQ(Tracked::live(), 0);
	}
	EXPECT_EQ(Tracked::made, 4);
	EXPECT_EQ(Tracked::destroyed, 4);
}

TEST(AutoPtrDeathTest, EmptyAccess) {
	// get() on an empty pointer returns null, while both access operators stop with a message.
	Ptr empty;
	EXPECT_CHECK_DEATH(empty->value = 1, "AutoPtr::operator->\\(\\): pointer is null");
	EXPECT_CHECK_DEATH((*empty).value = 1, "AutoPtr::operator\\*\\(\\): pointer is null");
}
