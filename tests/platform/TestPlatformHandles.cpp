// Handle records of the device model: owner, constant and create bits, the
// conversions from implementation objects, sharing, moving and destroying,
// the extra members that travel with the record, and the null handles.
#include <gtest/gtest.h>

#include "../../source/platform/NorvaneContextPelk.h"
#include "../../source/platform/NorvaneDevicePelk.h"
#include "../../source/platform/NorvaneSurfacePelk.h"

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include "TestDevice.h"

namespace {

	using namespace Norvane;
	using Pelk::PlatformBase;

	/// An off-screen context that reports its deletion.
	struct CountedOffscreen : NorvaneTest::TestOffscreen {
		explicit CountedOffscreen(bool *deleted) : TestOffscreen(PlatformBase::PlatformVK, 0), deleted(deleted) {}
		~CountedOffscreen() override { *deleted = true; }
		bool *deleted;
	};

	TEST(PlatformHandles, EmptyAndNull) {
		Context context;
		EXPECT_FALSE((bool)context);
		EXPECT_TRUE(context.isValidPtr());
		EXPECT_FALSE(context.isConstPtr());
		EXPECT_STREQ(context.getClassName(), "Context");
		EXPECT_STREQ(Surface::getClassNamePtr(), "Surface");
		EXPECT_STREQ(Device().getClassName(), "Device");
		// an empty context builds nothing: forwarding through it fails with one line
		EXPECT_EQ(NorvaneTest::errorsOf([&] { EXPECT_EQ(context.getPlatform(), PlatformUnknown); }), "Context::getPlatform(): handle is empty\n");
		EXPECT_CHECK_DEATH(context.clonePtr(), "Context::Context::clonePtr\\(\\): can't clone noncopy class");
		EXPECT_CHECK_DEATH(Surface().clonePtr(), "Surface::Surface::clonePtr\\(\\): can't clone noncopy class");
		// the nulls are constant and empty
		EXPECT_TRUE(Context::null.isConstPtr());
		EXPECT_TRUE(Surface::null.isConstPtr());
		EXPECT_TRUE(Device::null.isConstPtr());
		EXPECT_FALSE((bool)Device::null);
		EXPECT_FALSE(Context::null.isValidPtr());
	}

	TEST(PlatformHandles, Conversions) {
		NorvaneTest::Counters counters;
		bool deleted = false;
		CountedOffscreen *object = new CountedOffscreen(&deleted);
		{
			const Pelk::Offscreen *constant = object;
			Context c = ContextImpl::NR(constant);
			EXPECT_TRUE((bool)c);
			EXPECT_TRUE(c.isConstPtr());
			EXPECT_FALSE(c.isOwnerPtr());
			EXPECT_EQ(c.getCountPtr(), 1u);
			EXPECT_EQ(c.getInternalPtr(), object);
			EXPECT_CHECK_DEATH(c.create(), "ContextImpl::ref\\(\\): constant pointer");
			Context m = ContextImpl::NR(static_cast<Pelk::Offscreen*>(object));
			EXPECT_FALSE(m.isConstPtr());
			EXPECT_FALSE(m.isOwnerPtr());
			EXPECT_TRUE(m.create());
			// a handle of the same object keeps its reference and loses the constant flag
			c = m;
			EXPECT_FALSE(c.isConstPtr());
			EXPECT_EQ(c.getCountPtr(), 1u);
			EXPECT_EQ(m.getCountPtr(), 1u);
			EXPECT_TRUE(c == m);
		}
		EXPECT_FALSE(deleted);
		EXPECT_FALSE((bool)ContextImpl::NR(nullptr));
		EXPECT_TRUE(ContextImpl::NR(nullptr).isValidPtr());
		{
			Context owner = ContextImpl::NR(static_cast<Pelk::Offscreen*>(object), true);
			EXPECT_TRUE(owner.isOwnerPtr());
			Context copy = owner;
			EXPECT_EQ(copy.getCountPtr(), 2u);
			owner.clearPtr();
			EXPECT_FALSE(deleted);
			EXPECT_TRUE((bool)copy);
		}
		EXPECT_TRUE(deleted);
		EXPECT_EQ(counters.allocationsDelta(), 0u);
	}

	TEST(PlatformHandles, DestroyAndMove) {
		NorvaneTest::TestBackend backend(PlatformBase::PlatformVK);
		Context context(PlatformVK, 7);
		ASSERT_TRUE((bool)context);
		EXPECT_TRUE(context.isOwnerPtr());
		Context copy = context;
		Context other = copy;
		EXPECT_EQ(context.getCountPtr(), 3u);
		// the extra members travel with a copy
		EXPECT_EQ(ContextImpl::Record::extras(other).index, 7u);

		Context moved = std::move(copy);
		EXPECT_FALSE(copy.isValidPtr());
		EXPECT_EQ(ContextImpl::Record::extras(copy).index, Maxu32);
		EXPECT_EQ(ContextImpl::Record::extras(moved).platform, PlatformVK);
		EXPECT_EQ(moved.getIndex(), 7u);
		EXPECT_EQ(context.getCountPtr(), 3u);

		context.destroyPtr();
		EXPECT_FALSE((bool)moved);
		EXPECT_FALSE((bool)other);
		EXPECT_EQ(moved.getCountPtr(), 0u);
		// the emptied handle may build anew; the others stay on the destroyed word
		EXPECT_TRUE(context.isValidPtr());
	}

	TEST(PlatformHandles, ShareOtherRecord) {
		// a per-platform class's record over the same object and word
		struct VKRecord {
			NorvaneTest::TestOffscreen *ptr;
			Pelk::Atomici32 *counter;
			uint16_t flags;
			uint16_t offset;
		};
		NorvaneTest::TestOffscreen *object = new NorvaneTest::TestOffscreen(PlatformBase::PlatformVK, 2);
		Context context = ContextImpl::NR(static_cast<Pelk::Offscreen*>(object), true);
		auto &record = HandleWrapper<Context>::record(context);
		VKRecord vk = { object, record.counter, HandleBits::FlagConst, 0 };

		Context generic;
		HandleWrapper<Context>::record(generic).set(vk);
		EXPECT_EQ(generic.getInternalPtr(), object);
		EXPECT_TRUE(generic.isConstPtr());
		EXPECT_EQ(context.getCountPtr(), 2u);
		// the same object again: no new reference, the flags narrow
		vk.flags = HandleBits::FlagNone;
		HandleWrapper<Context>::record(generic).set(vk);
		EXPECT_FALSE(generic.isConstPtr());
		EXPECT_EQ(context.getCountPtr(), 2u);
		generic.clearPtr();
		EXPECT_EQ(context.getCountPtr(), 1u);
	}

} // namespace
