// Off-screen contexts on the scripted driver: a failed creation can be
// repeated, the library closes with its last user, and an application's
// adopted objects outlive the context that ran on them.
#include <cstring>

#include <platform/vulkan/PelkVKOffscreen.h>

#include "FakeVK.h"

namespace {

	using namespace Pelk;
	using NorvaneTest::LogLines;

	using FakeVKOffscreen = NorvaneTest::FakeVK;

	TEST_F(FakeVKOffscreen, FailedCreationCanBeRepeated) {
		{
			VKOffscreen offscreen(Maxu32);
			driver.fail("vkCreateFence", 2, VK_ERROR_OUT_OF_DEVICE_MEMORY);
			{
				LogLines log;
				EXPECT_FALSE(offscreen.create());
				ASSERT_FALSE(log.lines.empty());
				EXPECT_EQ(log.lines.back(), "VKOffscreen::create(): can't create context\n");
				EXPECT_FALSE(offscreen.isCreated());
				EXPECT_FALSE(offscreen.flush());
			}
			LogLines log;
			ASSERT_TRUE(offscreen.create());
			ASSERT_TRUE(offscreen.create());
			for(uint32_t i = 0; i < 4; i++) EXPECT_TRUE(offscreen.flush());
			EXPECT_TRUE(offscreen.finish());
			EXPECT_EQ(log.text(), "");
			// three frames, and the first context's fence was the only one made before the failure
			EXPECT_EQ(driver.counts(VK_OBJECT_TYPE_FENCE).created, 4u);
		}
		EXPECT_FALSE(VK::isOpened());
		EXPECT_EQ(driver.getNumLive(), 0u);
		EXPECT_EQ(driver.record().leaked_at_device_destroy, 0u);
		EXPECT_EQ(driver.record().misuses, 0u) << driver.record().misuse;
	}

	TEST_F(FakeVKOffscreen, AdoptedObjectsOutliveTheContext) {
		driver.device(0).families[0].queueCount = 2;
		strcat(driver.device(0).extensions, " VK_KHR_timeline_semaphore");
		NorvaneTest::LoaderInstance application;
		ASSERT_TRUE(application.open());
		VkPhysicalDevice physical = application.getDevices().at(0);
		float priority = 1.0f;
		VkDeviceQueueCreateInfo queue_info = NorvaneTest::vkStructure<VkDeviceQueueCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
		queue_info.queueCount = 1;
		queue_info.pQueuePriorities = &priority;
		VkDeviceCreateInfo device_info = NorvaneTest::vkStructure<VkDeviceCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO);
		device_info.queueCreateInfoCount = 1;
		device_info.pQueueCreateInfos = &queue_info;
		VkDevice device = VK_NULL_HANDLE;
		ASSERT_EQ(application.get<PFN_vkCreateDevice>("vkCreateDevice")(physical, &device_info, nullptr, &device), VK_SUCCESS);
		{
			VKOffscreen offscreen(Maxu32);
			ASSERT_TRUE(offscreen.create(application.instance, application.getInstanceProcAddr, physical, device, 0, 0));
			EXPECT_EQ(VK::getNumAdapters(), 2u);
			EXPECT_EQ(offscreen.getAdapter()->getIndex(), 1u);
			// an adopted device serves every role on its queue and offers no extension
			const VKAdapter *adapter = offscreen.getAdapter();
			EXPECT_EQ(adapter->getDevice(), device);
			EXPECT_EQ(adapter->getComputeFamily(), 0u);
			EXPECT_EQ(adapter->getCopyIndex(), 0u);
			EXPECT_EQ(adapter->getNumQueues(), 0u);
			EXPECT_TRUE(adapter->getExtensions().empty());
			EXPECT_FALSE(adapter->hasTimelineSemaphore());
			EXPECT_TRUE(adapter->hasMemoryRequirements2());
			for(uint32_t i = 0; i < 4; i++) EXPECT_TRUE(offscreen.flush());
			LogLines log;
			EXPECT_FALSE(offscreen.create(application.instance, application.getInstanceProcAddr, physical, device, 0, 0));
			EXPECT_EQ(log.text(), "VKOffscreen::create(): is already created\n");
		}
		// the library closed without destroying the application's device and instance
		EXPECT_FALSE(VK::isOpened());
		EXPECT_EQ(driver.counts(VK_OBJECT_TYPE_DEVICE).destroyed, 0u);
		EXPECT_EQ(driver.counts(VK_OBJECT_TYPE_INSTANCE).live(), 1u);
		application.get<PFN_vkDestroyDevice>("vkDestroyDevice")(device, nullptr);
		// and left nothing on the device
		EXPECT_EQ(driver.record().leaked_at_device_destroy, 0u);
		EXPECT_EQ(driver.record().misuses, 0u) << driver.record().misuse;
	}

} // namespace
