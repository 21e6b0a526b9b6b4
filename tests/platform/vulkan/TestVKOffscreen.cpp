// Off-screen contexts on lavapipe: the loader opened by the first and closed
// by the last, creation and its refusals, surfaces on a context, the public
// context through the platform seam, and a context adopting a test's own
// instance, device and queue.
#include <dlfcn.h>

#include <NorvaneTestLog.h>

#include <platform/PelkBackend.h>
#include <platform/vulkan/PelkVKSurface.h>

#include "VKTestContext.h"

namespace {

	using namespace Pelk;

	struct OffscreenTest : testing::Test {
		void SetUp() override {
			NorvaneTestVK::setEnvironment();
			if(NorvaneTestVK::getDriverFile().empty()) {
				// Under emulation a missing driver skips the test; on a native run it is a
				// failure, so the suite can't pass there without having tested anything.
				if(NorvaneTestVK::isEmulated()) GTEST_SKIP() << "no Vulkan driver under emulation";
				FAIL() << "no Vulkan driver file";
			}
		}
		void TearDown() override {
			// Runs after the locals of the test body are gone, so a context that keeps the loader
			// open past its own destruction fails here.
			EXPECT_FALSE(VK::isOpened());
		}
		NorvaneTest::DriverBlocks driver_blocks;
	};

	TEST_F(OffscreenTest, TwoContextsOpenTheLoaderOnce) {
		// On the heap, so the test can pick the order in which the two go and look at the loader
		// in between.
		VKOffscreen *first = new VKOffscreen(Maxu32);
		VKOffscreen *second = new VKOffscreen(Maxu32);
		// before creation: nothing to flush, silently
		{
			NorvaneTest::ErrorLines log;
			EXPECT_FALSE(first->flush());
			EXPECT_FALSE(first->finish());
			EXPECT_TRUE(log.lines.empty());
		}
		ASSERT_TRUE(first->create());
		EXPECT_TRUE(VK::isOpened());
		VkInstance instance = VK::getInstance();
		// The second creation finds the loader open and must share its instance and adapter; the
		// context is its own.
		ASSERT_TRUE(second->create());
		EXPECT_EQ(VK::getInstance(), instance);
		EXPECT_EQ(first->getAdapter(), second->getAdapter());
		EXPECT_NE(first->getContext(), second->getContext());
		// the default adapter is adapter 0 here, and the base takes its index
		EXPECT_EQ(first->getIndex(), 0u);
		EXPECT_EQ(first->getContext()->getNumFrames(), 3u);
		// a second create keeps the first context
		VKContext *context = first->getContext();
		EXPECT_TRUE(first->create());
		EXPECT_EQ(first->getContext(), context);
		EXPECT_TRUE(first->flush());
		EXPECT_EQ(context->getFrameIndex(), 1u);
		EXPECT_TRUE(first->finish());

		// adopting on a created context is refused
		{
			NorvaneTest::ErrorLines log;
			// The objects are the ones the first context already uses, so what is refused is the
			// second creation and not bad input.
			EXPECT_FALSE(first->create(instance, vkGetInstanceProcAddr, first->getAdapter()->getAdapter(), first->getAdapter()->getDevice(), 0, 0));
			EXPECT_EQ(log.lines, std::vector<std::string> { "VKOffscreen::create(): is already created\n" });
		}
		delete first;
		// The second context still holds the loader; the last deletion is the one that closes it.
		EXPECT_TRUE(VK::isOpened());
		delete second;
		EXPECT_FALSE(VK::isOpened());
	}

	TEST_F(OffscreenTest, InvalidAdapter) {
		VKOffscreen offscreen(9);
		NorvaneTest::ErrorLines log;
		// The refusal climbs through three calls, and each adds its own line, innermost first. The
		// loader may not stay open after it, which TearDown() checks.
		EXPECT_FALSE(offscreen.create());
		EXPECT_FALSE(offscreen.isCreated());
		EXPECT_EQ(log.lines, (std::vector<std::string> {
			"VK::getAdapter(): invalid adapter index 9\n",
			"VKOffscreen::create_context(): can't get 9 adapter\n",
			"VKOffscreen::create(): can't create context\n",
		}));
	}

	TEST_F(OffscreenTest, SurfaceOnContext) {
		VKOffscreen offscreen(0);
		ASSERT_TRUE(offscreen.create());
		Backend backend = BackendEntry::get(PlatformBase::PlatformVK);
		ASSERT_NE(backend.surface, nullptr);
		ASSERT_NE(backend.offscreen, nullptr);
		Surface *surface = backend.surface(&offscreen);
		ASSERT_EQ(surface->getPlatform(), PlatformBase::PlatformVK);
		// The assert above makes the static_cast valid; on another platform the object would not
		// be a VKSurface.
		VKSurface *vk_surface = static_cast<VKSurface*>(surface);
		EXPECT_EQ(vk_surface->getAdapter(), offscreen.getAdapter());
		EXPECT_EQ(vk_surface->getContext(), offscreen.getContext());
		EXPECT_EQ(vk_surface->getIndex(), offscreen.getAdapter()->getIndex());
		delete surface;
		Surface *alone = backend.surface(nullptr);
		// Without a context to sit on, the surface starts out with none instead of failing.
		EXPECT_EQ(static_cast<VKSurface*>(alone)->getContext(), nullptr);
		delete alone;
		Offscreen *made = backend.offscreen(Maxu32);
		EXPECT_EQ(made->getPlatform(), PlatformBase::PlatformVK);
		EXPECT_FALSE(made->isCreated());
		delete made;
	}

	TEST_F(OffscreenTest, AdoptsApplicationObjects) {
		// the test's own instance, device and queue, made through the loader it opens
		void *library = dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL);
		ASSERT_NE(library, nullptr);
		auto get_instance_proc = (PFN_vkGetInstanceProcAddr)dlsym(library, "vkGetInstanceProcAddr");
		// Commands that exist before an instance are looked up with a null one; the others below
		// are asked of the instance.
		auto create_instance = (PFN_vkCreateInstance)get_instance_proc(VK_NULL_HANDLE, "vkCreateInstance");
		VkApplicationInfo application = {};
		application.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
		application.apiVersion = VK_API_VERSION_1_1;
		VkInstanceCreateInfo instance_info = {};
		instance_info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
		instance_info.pApplicationInfo = &application;
		// the messenger's extension, for the validation runs
		const char *debug_utils = "VK_EXT_debug_utils";
		// With a count of 0 Vulkan does not read the name pointer, so it can be set in both cases.
		instance_info.enabledExtensionCount = NorvaneTestVK::isValidation() ? 1 : 0;
		instance_info.ppEnabledExtensionNames = &debug_utils;
		VkInstance instance = VK_NULL_HANDLE;
		ASSERT_EQ(create_instance(&instance_info, nullptr, &instance), VK_SUCCESS);
		auto destroy_instance = (PFN_vkDestroyInstance)get_instance_proc(instance, "vkDestroyInstance");
		auto enumerate = (PFN_vkEnumeratePhysicalDevices)get_instance_proc(instance, "vkEnumeratePhysicalDevices");
		auto create_device = (PFN_vkCreateDevice)get_instance_proc(instance, "vkCreateDevice");
		auto destroy_device = (PFN_vkDestroyDevice)get_instance_proc(instance, "vkDestroyDevice");
		auto get_queue = (PFN_vkGetDeviceQueue)get_instance_proc(instance, "vkGetDeviceQueue");
		auto wait_idle = (PFN_vkDeviceWaitIdle)get_instance_proc(instance, "vkDeviceWaitIdle");
		uint32_t count = 1;
		VkPhysicalDevice physical = VK_NULL_HANDLE;
		// Room for one device is given. With more present the call returns VK_INCOMPLETE, a
		// positive code, so the test is for the result not being negative.
		ASSERT_GE(enumerate(instance, &count, &physical), VK_SUCCESS);
		float priority = 1.0f;
		VkDeviceQueueCreateInfo queue_info = {};
		queue_info.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
		queue_info.queueFamilyIndex = 0;
		queue_info.queueCount = 1;
		queue_info.pQueuePriorities = &priority;
		VkDeviceCreateInfo device_info = {};
		device_info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
		device_info.queueCreateInfoCount = 1;
		device_info.pQueueCreateInfos = &queue_info;
		VkDevice device = VK_NULL_HANDLE;
		ASSERT_EQ(create_device(physical, &device_info, nullptr, &device), VK_SUCCESS);

		{
			// The block ends the library's use before the device goes: the messenger and then the
			// offscreen are destroyed at its end, while the instance and device still exist.
			VKOffscreen offscreen(Maxu32);
			ASSERT_TRUE(offscreen.create(instance, get_instance_proc, physical, device, 0, 0));
			EXPECT_EQ(VK::getInstance(), instance);
			// the loader's own adapter comes first, the adopted one after it
			EXPECT_EQ(VK::getNumAdapters(), 2u);
			VKAdapter *adapter = offscreen.getAdapter();
			EXPECT_EQ(adapter->getIndex(), 1u);
			EXPECT_EQ(offscreen.getIndex(), 1u);
			EXPECT_EQ(adapter->getDevice(), device);
			EXPECT_TRUE(adapter->getExtensions().empty());
			// The test's instance asks for 1.1 and its device enables no extension. Memory
			// requirements 2 are core in 1.1 and timeline semaphores came into core with 1.2, so
			// the first is there and the second is not.
			EXPECT_FALSE(adapter->hasTimelineSemaphore());
			EXPECT_TRUE(adapter->hasMemoryRequirements2());
			EXPECT_EQ(adapter->getComputeFamily(), 0u);
			EXPECT_EQ(adapter->getCopyIndex(), 0u);
			VkQueue queue = VK_NULL_HANDLE;
			get_queue(device, 0, 0, &queue);
			// Vulkan gives the same handle for the same family and index, so equality shows that
			// the context works on the test's queue.
			EXPECT_EQ(offscreen.getContext()->getQueue(), queue);
			NorvaneTestVK::Messenger messenger;
			// work on the adopted device: a copy through the rings
			VKContext *context = offscreen.getContext();
			VK::BufferPtr upload = context->getUploadBuffer(16, 16);
			ASSERT_NE(upload.data, nullptr);
			memset(upload.data, 9, 16);
			EXPECT_TRUE(offscreen.flush());
			EXPECT_TRUE(offscreen.finish());
		}
		// the library let go of the application's objects without destroying them
		EXPECT_FALSE(VK::isOpened());
		// A call that succeeds on the device shows that it is still alive.
		EXPECT_EQ(wait_idle(device), VK_SUCCESS);
		// Device before instance, as Vulkan requires, and the library last, because the function
		// pointers lead into it.
		destroy_device(device, nullptr);
		destroy_instance(instance, nullptr);
		dlclose(library);
	}

} // namespace
