// Public handles over test-only implementation classes: a plain class, a
// class that cannot be copied, and a polymorphic family whose derived level
// allocates its object at once (two records per handle).
#include <atomic>
#include <thread>
#include <vector>

#include <NorvaneTest.h>

#include <core/NorvaneFunctionPelk.h>
#include <core/NorvaneHandlePelk.h>

namespace Pelk {

	/// Lives of the test objects.
	struct HandleTestLife {
		// Both counters are shared by all the test classes and are atomic because the concurrent
		// test deletes objects from several threads.
		static inline std::atomic<int32_t> constructed { 0 };
		static inline std::atomic<int32_t> destroyed { 0 };
	};

	class HandleTestObject {
	public:
		HandleTestObject() { HandleTestLife::constructed++; }
		// Written out because an implicit copy constructor would not count: a clone would then
		// show one construction but two destructions.
		HandleTestObject(const HandleTestObject &object) : value(object.value) { HandleTestLife::constructed++; }
		~HandleTestObject() { HandleTestLife::destroyed++; }
		int32_t value = 0;
	};

	class HandleTestPool {
	public:
		HandleTestPool() { HandleTestLife::constructed++; }
		~HandleTestPool() { HandleTestLife::destroyed++; }
	};

	// The base leaves the counters alone, so a blob counts once although it is built in two
	// levels. The virtual destructor lets a delete through this type reach the count in the blob.
	class HandleTestStream {
	public:
		virtual ~HandleTestStream() { }
		virtual int32_t getKind() const = 0;
		int32_t position = 0;
	};

	class HandleTestBlob : public HandleTestStream {
	public:
		HandleTestBlob() { HandleTestLife::constructed++; }
		~HandleTestBlob() override { HandleTestLife::destroyed++; }
		int32_t getKind() const override { return 2; }
		int32_t size = 16;
	};

} // namespace Pelk

namespace Norvane {

	// public classes, as their headers would declare them

	class HandleTest {
		NORVANE_HANDLE(HandleTest)
	public:
		void setValue(int32_t value);
		int32_t getValue() const;
	};

	class HandleTestPool {
		NORVANE_HANDLE(HandleTestPool)
	};

	class HandleTestStream {
		NORVANE_HANDLE_VIRTUAL(HandleTestStream)
	public:
		int32_t getKind() const;
		void setPosition(int32_t position);
		int32_t getPosition() const;
	};

	class HandleTestBlob : public HandleTestStream {
		NORVANE_HANDLE_DERIVED(HandleTestBlob, 3)
	public:
		int32_t getSize() const;
	};

	// companion files

	struct HandleTest::HandleTestImpl : HandleImpl<HandleTest, Pelk::HandleTestObject> {
		// Lets clonePtr() copy the object through its copy constructor.
		static constexpr bool Copyable = true;
	};
	struct HandleTestImpl : HandleWrapper<HandleTest> { };

	// Copyable is not set here, so clonePtr() is refused even though the implementation class
	// still has an implicit copy constructor.
	struct HandleTestPool::HandleTestPoolImpl : HandleImpl<HandleTestPool, Pelk::HandleTestPool> { };
	struct HandleTestPoolImpl : HandleWrapper<HandleTestPool> { };

	struct HandleTestStream::HandleTestStreamImpl : HandleImpl<HandleTestStream, Pelk::HandleTestStream> { };
	struct HandleTestStreamImpl : HandleWrapper<HandleTestStream> { };

	struct HandleTestBlob::HandleTestBlobImpl : HandleImpl<HandleTestBlob, Pelk::HandleTestBlob, HandleTestStream> {
		// The default constructor makes the blob at once, so copies taken before the first use
		// already share it. The handle still tests false until an operation uses it.
		static constexpr bool Allocate = true;
	};
	struct HandleTestBlobImpl : HandleWrapper<HandleTestBlob> { };

	// source files

	NORVANE_HANDLE_DEFINE(HandleTest)
	void HandleTest::setValue(int32_t value) { HandleTestImpl::ref(*this).value = value; }
	// Goes through ref() like the setter, so even a read through a constant handle creates a
	// missing object, whose value is then 0.
	int32_t HandleTest::getValue() const { return HandleTestImpl::ref(*this).value; }

	NORVANE_HANDLE_DEFINE(HandleTestPool)

	NORVANE_HANDLE_DEFINE(HandleTestStream)
	int32_t HandleTestStream::getKind() const { return HandleTestStreamImpl::ref(*this).getKind(); }
	void HandleTestStream::setPosition(int32_t position) { HandleTestStreamImpl::ref(*this).position = position; }
	int32_t HandleTestStream::getPosition() const { return HandleTestStreamImpl::ref(*this).position; }

	NORVANE_HANDLE_DEFINE_DERIVED(HandleTestBlob, HandleTestStream)
	int32_t HandleTestBlob::getSize() const { return HandleTestBlobImpl::ref(*this).size; }

} // namespace Norvane

using namespace Norvane;
using Pelk::HandleTestLife;

namespace {

	class Handle : public testing::Test {
	protected:
		// The counters are static and outlive a test, so each test has to start them from zero for
		// its absolute counts to hold.
		void SetUp() override {
			HandleTestLife::constructed = 0;
			HandleTestLife::destroyed = 0;
		}
		static int32_t constructed() { return HandleTestLife::constructed; }
		static int32_t destroyed() { return HandleTestLife::destroyed; }
	};
	using HandleDeathTest = Handle;

	// A record takes three words and a virtual handle adds one for the table pointer: 1 + 3 = 4
	// for the stream and 1 + 2 * 3 = 7 for the blob, which is 56 bytes with 8-byte pointers.
	static_assert(sizeof(HandleTest) == 3 * sizeof(void*), "plain handle is three words");
	static_assert(sizeof(HandleTestStream) == 4 * sizeof(void*), "table pointer and one record");
	static_assert(sizeof(HandleTestBlob) == 7 * sizeof(void*), "two records");

} // namespace

TEST_F(Handle, DefaultCreatesOnFirstUse) {
	HandleTest handle;
	// isValidPtr() is true while the handle can still create its object; the conversion to bool is
	// true only once there is one. Neither query creates it.
	EXPECT_TRUE(handle.isValidPtr());
	EXPECT_FALSE(handle);
	EXPECT_EQ(handle.getCountPtr(), 0u);
	EXPECT_FALSE(handle.isOwnerPtr());
	EXPECT_EQ(constructed(), 0);

	// a constant operation creates too
	const HandleTest &constant = handle;
	EXPECT_EQ(constant.getValue(), 0);
	EXPECT_TRUE(handle);
	EXPECT_EQ(handle.getCountPtr(), 1u);
	EXPECT_TRUE(handle.isOwnerPtr());
	EXPECT_FALSE(handle.isConstPtr());
	EXPECT_EQ(handle.getInternalPtr(), HandleTestImpl::get(handle));
	EXPECT_EQ(constructed(), 1);
	EXPECT_STREQ(handle.getClassName(), "HandleTest");
	EXPECT_STREQ(HandleTest::getClassNamePtr(), "HandleTest");
}

TEST_F(Handle, CopiesShareAndTheLastReleaseDeletesOnce) {
	{
		HandleTest a;
		// The object must exist before the copies are made: copies of an unused plain handle share
		// nothing.
		a.setValue(5);
		{
			HandleTest b(a);
			HandleTest c;
			c = b;
			EXPECT_EQ(a.getCountPtr(), 3u);
			EXPECT_EQ(c.getCountPtr(), 3u);
			c.setValue(7);
			EXPECT_EQ(a.getValue(), 7);
			EXPECT_TRUE(a == c);
		}
		// Leaving the inner scope drops two of the three references, so the object stays alive for
		// a.
		EXPECT_EQ(a.getCountPtr(), 1u);
		EXPECT_EQ(destroyed(), 0);
	}
	EXPECT_EQ(constructed(), 1);
	EXPECT_EQ(destroyed(), 1);
}

TEST_F(Handle, FreshCopiesCreateTheirOwnObjects) {
	HandleTest a;
	// Neither handle has an object yet, so the copy has nothing to share and each setValue()
	// creates its own: two constructions.
	HandleTest b(a);
	a.setValue(1);
	b.setValue(2);
	EXPECT_TRUE(a != b);
	EXPECT_EQ(a.getCountPtr(), 1u);
	EXPECT_EQ(a.getValue(), 1);
	EXPECT_EQ(constructed(), 2);
}

TEST_F(Handle, AssigningAnEmptyHandleLeavesTheTargetInert) {
	HandleTest a;
	a.setValue(1);
	HandleTest fresh;
	// The assignment drops the only reference to the old object, which is deleted here. The target
	// does not take over the ability to create.
	a = fresh;
	EXPECT_EQ(destroyed(), 1);
	EXPECT_FALSE(a);
	EXPECT_FALSE(a.isValidPtr());
	// On a fresh handle get() would create an object; here it returns null and the construction
	// count stays at 1.
	EXPECT_EQ(HandleTestImpl::get(a), nullptr);
	EXPECT_EQ(constructed(), 1);
	// the source is untouched and still creates its own object
	EXPECT_TRUE(fresh.isValidPtr());
}

TEST_F(Handle, SelfAssignmentChangesNothing) {
	HandleTest a;
	a.setValue(1);
	HandleTest b(a);
	HandleTest &alias = a;
	// alias is the same handle as a, while b is another handle over the same object. Releasing the
	// old reference carelessly could delete the object in the first case or miscount in the
	// second.
	a = alias;
	a = b;
	EXPECT_EQ(a.getCountPtr(), 2u);
	a = std::move(alias);
	// A move between two handles that already share an object changes nothing: the source stays
	// set and the count stays at 2. A move into an unrelated handle empties the source instead.
	b = std::move(a);
	EXPECT_EQ(b.getCountPtr(), 2u);
	EXPECT_TRUE(a);
	EXPECT_EQ(constructed(), 1);
	EXPECT_EQ(destroyed(), 0);
}

TEST_F(Handle, MoveLeavesTheSourceEmptyAndUnableToCreate) {
	HandleTest a;
	a.setValue(2);
	HandleTest b(std::move(a));
	EXPECT_EQ(b.getCountPtr(), 1u);
	EXPECT_EQ(b.getValue(), 2);
	EXPECT_FALSE(a.isValidPtr());
	// The moved handle differs from a fresh one: get() returns null and creates nothing.
	EXPECT_EQ(HandleTestImpl::get(a), nullptr);
	HandleTest c;
	c = std::move(b);
	EXPECT_EQ(c.getValue(), 2);
	EXPECT_EQ(constructed(), 1);
}

TEST_F(Handle, DestroyDeletesAtOnceForEveryHandle) {
	HandleTest a;
	a.setValue(3);
	HandleTest b(a);
	HandleTest c(b);
	// The object is deleted now, although the count is 3. The other handles learn of it through
	// the state they share, so they report null and a count of 0 instead of a dangling address.
	b.destroyPtr();
	EXPECT_EQ(destroyed(), 1);
	for(const HandleTest *h : { &a, &c }) {
		EXPECT_FALSE(*h);
		EXPECT_EQ(h->getInternalPtr(), nullptr);
		EXPECT_EQ(h->getCountPtr(), 0u);
		EXPECT_FALSE(h->isOwnerPtr());
	}
	// records that created their object cannot create a new one
	EXPECT_EQ(HandleTestImpl::get(a), nullptr);
	{
		HandleTest d(a);
		EXPECT_FALSE(d);
	}
	// the destroying handle is empty and creatable
	EXPECT_TRUE(b.isValidPtr());
	EXPECT_FALSE(b);
	// These two still hold references to the shared state of the dead object. Destroying or
	// clearing them must not delete it a second time, so the count stays at 1.
	c.destroyPtr();
	a.clearPtr();
	EXPECT_EQ(destroyed(), 1);
	EXPECT_EQ(constructed(), 1);
}

TEST_F(Handle, DestroyedObjectIsNeverHandedOutAgain) {
	// copies of an allocated handle keep FlagCreate, so after a destroy they
	// could reach the dead object: they create a new one instead
	HandleTestBlob a;
	// Unlike a plain handle, this copy is tied to a before the first use, because the blob is
	// already allocated.
	HandleTestBlob b(a);
	EXPECT_EQ(a.getSize(), 16);
	a.destroyPtr();
	EXPECT_EQ(destroyed(), 1);
	EXPECT_FALSE(b);
	// This read creates a second blob for b alone. The count becomes 2 because b holds two
	// records; a was emptied by its own destroy.
	EXPECT_EQ(b.getSize(), 16);
	EXPECT_TRUE(b);
	EXPECT_EQ(b.getCountPtr(), 2u);
	EXPECT_NE(b.getInternalPtr(), nullptr);
	EXPECT_EQ(constructed(), 2);
}

TEST_F(Handle, StaleHandleJoinsALiveGroupOverTheSameObject) {
	Pelk::HandleTestObject object;
	HandleTest a = HandleTestImpl::NR(&object);
	HandleTest b(a);
	// The handles do not own the stack object, so this only detaches them: nothing is deleted and
	// b becomes stale.
	a.destroyPtr();
	EXPECT_EQ(destroyed(), 0);
	EXPECT_FALSE(b);
	HandleTest c = HandleTestImpl::NR(&object);
	// Both handles refer to the same address, but b belongs to the ended group. The assignment
	// must not be skipped as a self-assignment: b has to join the group of c, making its count 2.
	b = c;
	EXPECT_TRUE(b);
	EXPECT_EQ(c.getCountPtr(), 2u);
}

TEST_F(Handle, WrappedObjectIsOwnedOnlyAfterAcquire) {
	Pelk::HandleTestObject object;
	{
		HandleTest a = HandleTestImpl::NR(&object);
		HandleTest b(a);
		EXPECT_TRUE(a);
		EXPECT_EQ(b.getCountPtr(), 2u);
		EXPECT_FALSE(a.isOwnerPtr());
		EXPECT_EQ(a.getInternalPtr(), &object);
	}
	EXPECT_EQ(destroyed(), 0);

	Pelk::HandleTestObject *heap = new Pelk::HandleTestObject();
	{
		HandleTest a = HandleTestImpl::NR(heap);
		HandleTest b(a);
		// Ownership belongs to the group, not to one handle: acquiring through b makes a an owner
		// too, and the last release deletes the heap object.
		b.acquirePtr();
		EXPECT_TRUE(a.isOwnerPtr());
	}
	EXPECT_EQ(destroyed(), 1);

	Pelk::HandleTestObject *kept = nullptr;
	{
		HandleTest a;
		kept = HandleTestImpl::get(a);
		// The handle created this object and so owned it. After giving up ownership, the end of
		// the scope only drops the reference and the caller must delete the object.
		a.unacquirePtr();
		EXPECT_FALSE(a.isOwnerPtr());
	}
	EXPECT_EQ(destroyed(), 1);
	delete kept;

	{
		HandleTest owner = HandleTestImpl::NR(new Pelk::HandleTestObject(), true);
		EXPECT_TRUE(owner.isOwnerPtr());
	}
	// Three deletions: the acquired heap object, the one deleted by hand and the one wrapped with
	// ownership. The stack object is still alive at this point.
	EXPECT_EQ(destroyed(), 3);
}

TEST_F(Handle, NullCopyIsEmptyAndCannotCreate) {
	EXPECT_TRUE(HandleTest::null.isConstPtr());
	EXPECT_FALSE(HandleTest::null);
	// The copy is not constant like null itself, but it cannot create an object either. A copy of
	// a constant handle over a real object does stay constant.
	HandleTest copy(HandleTest::null);
	EXPECT_FALSE(copy.isValidPtr());
	EXPECT_FALSE(copy.isConstPtr());
	EXPECT_EQ(HandleTestImpl::get(copy), nullptr);
	HandleTest assigned;
	assigned = HandleTest::null;
	EXPECT_FALSE(assigned.isValidPtr());
	EXPECT_EQ(constructed(), 0);
	EXPECT_TRUE(HandleTestBlob::null.isConstPtr());
	HandleTestBlob blob(HandleTestBlob::null);
	EXPECT_FALSE(blob.isValidPtr());
}

TEST_F(Handle, CloneCopiesTheObject) {
	HandleTest a;
	a.setValue(4);
	// The clone gets a new object in a group of its own, hence a count of 1 and separate values
	// afterwards.
	HandleTest b = a.clonePtr();
	b.setValue(5);
	EXPECT_EQ(a.getValue(), 4);
	EXPECT_EQ(b.getValue(), 5);
	EXPECT_TRUE(b.isOwnerPtr());
	EXPECT_EQ(b.getCountPtr(), 1u);
	EXPECT_EQ(constructed(), 2);
}

TEST_F(Handle, ComparesImplementationAddresses) {
	HandleTest a;
	HandleTest b;
	a.setValue(1);
	// Equal values on purpose: a and b must still compare as different, since only the addresses
	// count.
	b.setValue(1);
	HandleTest c(a);
	EXPECT_TRUE(a == c);
	EXPECT_FALSE(a != c);
	EXPECT_TRUE(a <= c && a >= c);
	// Which of the two heap objects lies lower is not known in advance, so the expected order is
	// computed from the addresses.
	bool less = ((uintptr_t)a.getInternalPtr() < (uintptr_t)b.getInternalPtr());
	EXPECT_EQ(a < b, less);
	EXPECT_EQ(b > a, less);
	EXPECT_NE(a == b, true);
}

TEST_F(Handle, ConvertersBetweenTheLayers) {
	HandleTest empty = HandleTestImpl::NR(nullptr);
	EXPECT_TRUE(empty.isValidPtr());
	EXPECT_FALSE(empty);

	// PL of an optional argument never creates
	HandleTest fresh;
	EXPECT_EQ(PL(&fresh), nullptr);
	EXPECT_EQ(PL(static_cast<HandleTest*>(nullptr)), nullptr);
	EXPECT_EQ(constructed(), 0);
	// PL of a handle does
	Pelk::HandleTestObject *object = PL(fresh);
	ASSERT_NE(object, nullptr);
	EXPECT_EQ(PL(static_cast<const HandleTest*>(&fresh)), object);
	EXPECT_EQ(constructed(), 1);

	Pelk::HandleTestObject copy;
	copy.value = 9;
	// A reference to a constant object is copied and the handle owns the copy, whereas a pointer
	// to a constant object is wrapped as it is and gives a constant handle.
	HandleTest owned = HandleTestImpl::NR(static_cast<const Pelk::HandleTestObject&>(copy));
	EXPECT_EQ(owned.getValue(), 9);
	EXPECT_TRUE(owned.isOwnerPtr());
	EXPECT_NE(owned.getInternalPtr(), &copy);

	HandleTest attached;
	HandleTestImpl::set(&attached, &copy);
	EXPECT_EQ(attached.getInternalPtr(), &copy);
	HandleTest taker;
	HandleTestImpl::move(&taker, std::move(attached));
	EXPECT_EQ(taker.getInternalPtr(), &copy);
	EXPECT_FALSE(attached.isValidPtr());

	// hand an owned object over to the caller
	HandleTest given;
	// Creates the object and gives up its ownership in one step, so clearing the handle below
	// deletes nothing and the delete is left to the caller.
	Pelk::HandleTestObject *taken = PL_UNACQUIRE(given, true);
	EXPECT_FALSE(given.isOwnerPtr());
	given.clearPtr();
	EXPECT_EQ(destroyed(), 0);
	delete taken;
}

TEST_F(Handle, DerivedHandleCountsItsRecords) {
	{
		HandleTestBlob blob;
		// allocated at once, created on first use
		EXPECT_EQ(constructed(), 1);
		EXPECT_TRUE(blob.isValidPtr());
		EXPECT_FALSE(blob);
		// The blob exists, but it is not counted or reported by getInternalPtr() before the first
		// use.
		EXPECT_EQ(blob.getCountPtr(), 0u);
		EXPECT_EQ(blob.getInternalPtr(), nullptr);

		EXPECT_EQ(blob.getSize(), 16);
		EXPECT_TRUE(blob);
		// Each record holds its own reference, so one blob handle counts as 2.
		EXPECT_EQ(blob.getCountPtr(), 2u);
		EXPECT_TRUE(blob.isOwnerPtr());

		// the base-level operations reach the same object
		blob.setPosition(3);
		EXPECT_EQ(blob.getKind(), 2);
		HandleTestBlob copy(blob);
		EXPECT_EQ(copy.getCountPtr(), 4u);
		// Only the base record is taken over, which adds one reference: 2 + 2 + 1 = 5.
		HandleTestStream stream(blob);
		EXPECT_EQ(stream.getCountPtr(), 5u);
		EXPECT_EQ(stream.getPosition(), 3);
		EXPECT_STREQ(stream.getClassName(), "HandleTestStream");
		// A reference to the base keeps the derived class name, while the stream copied above is a
		// real base handle and reports the base name.
		const HandleTestStream &base = copy;
		EXPECT_STREQ(base.getClassName(), "HandleTestBlob");
		EXPECT_EQ(constructed(), 1);
	}
	EXPECT_EQ(destroyed(), 1);

	// an abstract implementation class creates nothing
	HandleTestStream stream;
	EXPECT_TRUE(stream.isValidPtr());
	// The handle is allowed to create, but the class is abstract, so get() returns null instead.
	EXPECT_EQ(HandleTestStreamImpl::get(stream), nullptr);
	EXPECT_FALSE(stream);
}

TEST_F(Handle, DerivedHandleFromAnImplementationPointer) {
	Pelk::HandleTestBlob object;
	{
		// The one pointer fills both records without ownership, so the count is 2 and the stack
		// object is not deleted.
		HandleTestBlob blob = HandleTestBlobImpl::NR(&object);
		EXPECT_EQ(blob.getCountPtr(), 2u);
		EXPECT_FALSE(blob.isOwnerPtr());
		EXPECT_EQ(blob.getKind(), 2);
		HandleTestBlob copy;
		copy = blob;
		EXPECT_EQ(blob.getCountPtr(), 4u);
		// the allocated object of the default constructor was dropped
		EXPECT_EQ(destroyed(), 1);
	}
	EXPECT_EQ(destroyed(), 1);
}

TEST_F(Handle, ConcurrentCopyReleaseAndDestroy) {
	// every thread holds one copy; after a burst of copies half of them
	// destroy theirs while the others drop theirs, so destroys race with each
	// other and with the last release
	constexpr int32_t Threads = 8;
	constexpr int32_t Rounds = 100;
	for(int32_t round = 0; round < Rounds; round++) {
		std::vector<HandleTest> seeds;
		{
			HandleTest root;
			root.setValue(round);
			// root already has its object, so all eight seeds share it and keep it alive after
			// root is gone.
			seeds.assign(Threads, root);
		}
		std::atomic<int32_t> ready { 0 };
		std::vector<std::thread> threads;
		for(int32_t t = 0; t < Threads; t++) {
			threads.emplace_back([&, t]() {
				HandleTest own(seeds[t]);
				// Every thread waits until all have made their copy, so that the copy loops
				// overlap as much as possible.
				ready++;
				while(ready.load() < Threads) std::this_thread::yield();
				for(int32_t i = 0; i < 50; i++) {
					HandleTest copy(own);
					HandleTest other;
					other = copy;
				}
				// Odd threads destroy and even ones clear, four each. A destroy can fall into the
				// copy loops of other threads, which then copy handles whose object is gone.
				if(t & 1) own.destroyPtr();
				else own.clearPtr();
			});
		}
		for(auto &thread : threads) thread.join();
		seeds.clear();
	}
	// One object is created per round by setValue(), and the four destroys of a round must delete
	// it exactly once.
	EXPECT_EQ(constructed(), Rounds);
	EXPECT_EQ(destroyed(), Rounds);
}

TEST_F(HandleDeathTest, ConstantHandleRejectsNonConstantUse) {
	Pelk::HandleTestObject object;
	object.value = 6;
	HandleTest constant = HandleTestImpl::NR(static_cast<const Pelk::HandleTestObject*>(&object));
	EXPECT_TRUE(constant.isConstPtr());
	EXPECT_EQ(constant.getValue(), 6);
	// The constant view selects the copy constructor that accepts a constant handle and keeps it
	// constant. Copying from the non-constant variable itself, as in the last check, is refused.
	const HandleTest &view = constant;
	HandleTest copy(view);
	EXPECT_TRUE(copy.isConstPtr());
	EXPECT_EQ(copy.getCountPtr(), 2u);

	EXPECT_CHECK_DEATH(constant.setValue(1), "HandleTestImpl::ref\\(\\): constant pointer");
	EXPECT_CHECK_DEATH(HandleTestImpl::get(constant), "HandleTestImpl::get\\(\\): constant pointer");
	EXPECT_CHECK_DEATH({ HandleTest other(constant); }, "HandleTestImpl::set\\(\\): constant pointer");
}

TEST_F(HandleDeathTest, ProgrammingErrorsNameTheClass) {
	HandleTest inert(HandleTest::null);
	// ref() has to return an object and therefore stops on an inert handle, where get() returns
	// null.
	EXPECT_CHECK_DEATH(inert.setValue(1), "HandleTestImpl::ref\\(\\): is not constructed");
	HandleTestPool pool;
	EXPECT_CHECK_DEATH(pool.clonePtr(), "HandleTestPool::HandleTestPool::clonePtr\\(\\): can't clone noncopy class");
	HandleTestBlob blob;
	// The blob was allocated by the constructor, so allocating its record again is an error.
	EXPECT_CHECK_DEATH(HandleTestBlobImpl::record(blob).alloc(), "HandleTestBlobImpl::alloc\\(\\): is already created");
}

// Bridged callables: implementation pointers on one side, handles on the other.

namespace {

	using ValueBridge = FunctionBridge<void(Pelk::HandleTestObject*, float), void(HandleTest, float)>;
	using TestBridge = FunctionBridge<bool(const Pelk::HandleTestObject*, uint32_t), bool(HandleTest, uint32_t)>;

} // namespace

TEST_F(Handle, BridgedPublicCallableReceivesHandles) {
	Pelk::HandleTestObject object;
	const void *seen = nullptr;
	float position = 0.0f;
	// Starts as the opposite of the expected result, so the check fails if the callable never
	// runs.
	bool owner = true;
	Pelk::Function<void(Pelk::HandleTestObject*, float)> pelk;
	{
		Function<void(HandleTest, float)> func([&](HandleTest handle, float x) {
			seen = handle.getInternalPtr();
			owner = handle.isOwnerPtr();
			position = x;
			handle.setValue(11);
		});
		pelk = ValueBridge::PL(func);
	}
	// the bridge owns its copy of the public callable
	pelk(&object, 2.5f);
	EXPECT_EQ(seen, &object);
	// The handle made for the call does not own the object; otherwise its release would delete the
	// stack object.
	EXPECT_FALSE(owner);
	EXPECT_EQ(position, 2.5f);
	EXPECT_EQ(object.value, 11);
	EXPECT_EQ(destroyed(), 0);

	// and back: the public callable reaches the same implementation callable
	Function<void(HandleTest, float)> round = ValueBridge::NR(pelk);
	HandleTest handle = HandleTestImpl::NR(&object);
	// The call crosses both bridges, from handle to pointer and back to a handle, before it
	// reaches the lambda, and the object address must survive that.
	round(handle, 4.0f);
	EXPECT_EQ(seen, &object);
	EXPECT_EQ(position, 4.0f);
}

TEST_F(Handle, BridgedImplementationCallableReceivesObjects) {
	const Pelk::HandleTestObject *seen = nullptr;
	Pelk::Function<bool(const Pelk::HandleTestObject*, uint32_t)> pelk([&](const Pelk::HandleTestObject *object, uint32_t limit) {
		seen = object;
		return (uint32_t)object->value < limit;
	});
	Function<bool(HandleTest, uint32_t)> func = TestBridge::NR(pelk);
	HandleTest handle;
	handle.setValue(3);
	// With a value of 3 the callable gives 3 < 4 and then not 3 < 3, so both the limit and the
	// result pass through the bridge.
	EXPECT_TRUE(func(handle, 4u));
	EXPECT_FALSE(func(handle, 3u));
	EXPECT_EQ(seen, handle.getInternalPtr());

	// a constant implementation pointer gives a constant handle
	bool constant = false;
	Function<bool(HandleTest, uint32_t)> check([&](HandleTest h, uint32_t) { constant = h.isConstPtr(); return true; });
	Pelk::Function<bool(const Pelk::HandleTestObject*, uint32_t)> down = TestBridge::PL(check);
	EXPECT_TRUE(down(PL(handle), 0u));
	EXPECT_TRUE(constant);
}

TEST_F(Handle, BridgeOfAnEmptyCallable) {
	// An empty callable stays empty when bridged, so callers can still test the result before
	// calling it.
	EXPECT_FALSE(ValueBridge::PL(Function<void(HandleTest, float)>()));
	EXPECT_FALSE(TestBridge::NR(Pelk::Function<bool(const Pelk::HandleTestObject*, uint32_t)>()));
	// bridge functions tolerate an empty bound callable
	EXPECT_FALSE(TestBridge::pl(nullptr, 1u, Function<bool(HandleTest, uint32_t)>()));
	// The result falls back to false, and null is passed through without creating an object.
	EXPECT_FALSE(TestBridge::nr(HandleTest::null, 1u, Pelk::Function<bool(const Pelk::HandleTestObject*, uint32_t)>()));
	ValueBridge::pl(nullptr, 0.0f, Function<void(HandleTest, float)>());
	EXPECT_EQ(constructed(), 0);
}
