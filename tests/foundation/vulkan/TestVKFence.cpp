// Fences on lavapipe: a timeline semaphore signalled from the host, a VkFence
// signalled by a submission whose work is done once the wait returns, a fence
// created signalled, waits without a signal to match (an Error, not a hang),
// and shared fences, which lavapipe refuses.
#include <foundation/vulkan/PelkVKFence.h>

#include <NorvaneTestLog.h>

#include "../../platform/vulkan/VKTestContext.h"
#include "VKTestBuffer.h"

namespace {

	using namespace Pelk;
	using NorvaneTest::LogLines;

	class VKFenceTest : public NorvaneTestVK::VKTest {
		protected:
			uint64_t getCounter(const VKFence &fence) {
				uint64_t ret = 0;
				EXPECT_EQ(adapter->vkGetSemaphoreCounterValue(adapter->getDevice(), fence.getSemaphore(), &ret), VK_SUCCESS);
				return ret;
			}
	};

	TEST_F(VKFenceTest, Timeline) {
		VKFence fence(0);
		ASSERT_TRUE(fence.create(Fence::FlagSemaphore));
		EXPECT_TRUE(fence.isCreated());
		EXPECT_TRUE(fence.isTimeline());
		EXPECT_EQ(fence.getFence(), VK_NULL_HANDLE);
		EXPECT_EQ(fence.getSharedFD(), -1);
		{
			LogLines log;
			EXPECT_FALSE(fence.wait(context));
			EXPECT_EQ(log.text(), "VKFence::wait(): Semaphore fence is not signaled\n");
		}
		// host signals set the semaphore at once; each wait takes one
		for(uint64_t i = 1; i <= 3; i++) {
			ASSERT_TRUE(fence.signal(context));
			EXPECT_EQ(getCounter(fence), i);
			EXPECT_TRUE(fence.wait(context));
		}
		ASSERT_TRUE(fence.signal(context));
		ASSERT_TRUE(fence.signal(context));
		EXPECT_EQ(getCounter(fence), 5u);
		EXPECT_TRUE(fence.wait(context));
		EXPECT_TRUE(fence.wait(context));
		EXPECT_EQ(*fence.getWaitPtr(), *fence.getSignalPtr());
		LogLines log;
		EXPECT_FALSE(fence.wait(context));
		EXPECT_EQ(log.lines.size(), 1u);
		fence.clear();
		EXPECT_FALSE(fence.isCreated());
		EXPECT_EQ(fence.getWaitPtr(), nullptr);
	}

	TEST_F(VKFenceTest, SignaledTimeline) {
		VKFence fence(0);
		ASSERT_TRUE(fence.create((Fence::Flags)(Fence::FlagSemaphore | Fence::FlagSignaled)));
		EXPECT_TRUE(fence.wait(context));
		EXPECT_EQ(getCounter(fence), 0u);
		LogLines log;
		EXPECT_FALSE(fence.wait(context));
		EXPECT_EQ(log.text(), "VKFence::wait(): Semaphore Signaled fence is not signaled\n");
		ASSERT_TRUE(fence.signal(context));
		EXPECT_TRUE(fence.wait(context));
	}

	// the wait returns once the submission that signals the fence has run
	TEST_F(VKFenceTest, FenceWaitsForWork) {
		NorvaneTestVK::HostBuffer buffer(adapter, 4096);
		VKFence fence(0);
		ASSERT_TRUE(fence.create(Fence::FlagNone));
		EXPECT_NE(fence.getFence(), VK_NULL_HANDLE);
		EXPECT_EQ(fence.getSemaphore(), VK_NULL_HANDLE);
		for(uint32_t value : { 0x01020304u, 0xa5a5a5a5u }) {
			adapter->vkCmdFillBuffer(context->getCommand(), buffer.buffer, 0, 4096, value);
			context->barrier(VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_HOST_READ_BIT);
			ASSERT_TRUE(fence.signal(context));
			ASSERT_TRUE(fence.wait(context));
			EXPECT_EQ(buffer.words()[0], value);
			EXPECT_EQ(buffer.words()[1023], value);
			// the fence was reset: it can be signalled again
			EXPECT_EQ(adapter->vkGetFenceStatus(adapter->getDevice(), fence.getFence()), VK_NOT_READY);
		}
		ASSERT_TRUE(context->finish(true, false));
	}

	TEST_F(VKFenceTest, SignaledFence) {
		VKFence fence(0);
		ASSERT_TRUE(fence.create(Fence::FlagSignaled));
		EXPECT_TRUE(fence.wait(context));
		{
			LogLines log;
			EXPECT_FALSE(fence.wait(context));
			EXPECT_EQ(log.text(), "VKFence::wait(): Signaled fence is not signaled\n");
		}
		ASSERT_TRUE(fence.signal(context));
		EXPECT_TRUE(fence.wait(context));
		ASSERT_TRUE(context->finish(true, false));
	}

	TEST_F(VKFenceTest, SharedRefused) {
		struct Case {
			Fence::Flags flags;
			const char *text;
		};
		const Case cases[] = {
			{ Fence::FlagShared, "VKFence::create(): can't create Shared fence\n" },
			{ (Fence::Flags)(Fence::FlagSemaphore | Fence::FlagShared), "VKFence::create(): can't create Semaphore Shared fence\n" },
		};
		for(const Case &c : cases) {
			VKFence fence(0);
			LogLines log;
			EXPECT_FALSE(fence.create(c.flags));
			EXPECT_EQ(log.text(), c.text);
			EXPECT_FALSE(fence.isCreated());
			EXPECT_EQ(fence.getFlags(), Fence::FlagNone);
		}
		// an import needs a created Shared fence
		VKFence plain(0);
		ASSERT_TRUE(plain.create(Fence::FlagSemaphore));
		VKFence imported(0);
		LogLines log;
		EXPECT_FALSE(imported.create(&plain));
		EXPECT_FALSE(imported.create(nullptr));
		EXPECT_EQ(log.text(), "Fence::create(): fence has no Shared flag\nVKFence::create(): can't init fence\n"
			"Fence::create(): fence is not created\nVKFence::create(): can't init fence\n");
		EXPECT_FALSE(imported.isCreated());
	}

} // namespace
