// The scripted driver under the system's loader, driven by hand: what the
// library's tests rely on (the devices the loader hands out, the records and
// the usage checks) works without the library.
#include <gtest/gtest.h>

#include <cstring>

#include "FakeDriver.h"

namespace {

	// the emulated cross build may run without the system's loader
	bool skipWithoutLoader() {
		// Both must hold: on a native run a missing loader is not skipped, and the test then fails
		// at loader.open().
		return !NorvaneTest::hasVulkanLoader() && NorvaneTest::isEmulatedRun();
	}

	TEST(FakeDriver, LoaderHandsOutScriptedDevices) {
		if(skipWithoutLoader()) GTEST_SKIP() << "no Vulkan loader";
		// Declared before the loader so that it is destroyed after it: the instance goes while the
		// driver's library is open and the environment still points to it.
		NorvaneTest::FakeDriver driver;
		ASSERT_TRUE(driver.isLoaded());
		driver.config().num_devices = 3;
		// Whole copies of device 0, so the lines below state just the differences.
		for(uint32_t i = 1; i < 3; i++) driver.device(i) = driver.device(0);
		driver.device(1).properties.vendorID = 0x10de;
		driver.device(1).driver_id = VK_DRIVER_ID_NVIDIA_PROPRIETARY;
		driver.device(1).pci_bus = 7;
		driver.device(2).pci_bus = 9;
		driver.config().num_groups = 1;
		// Two members, script devices 1 and 2; device 0 is left out on purpose, to see what
		// becomes of a device without a group.
		driver.config().groups[0] = { 2, { 1, 2 } };

		NorvaneTest::LoaderInstance loader;
		ASSERT_TRUE(loader.open());
		std::vector<VkPhysicalDevice> devices = loader.getDevices();
		ASSERT_EQ(devices.size(), 3u);

		// the loader keeps the script's order of devices of one type on rising buses
		auto properties2 = loader.get<PFN_vkGetPhysicalDeviceProperties2>("vkGetPhysicalDeviceProperties2");
		// Devices 0 and 2 share the vendor copied from device 0, and just device 1 was changed.
		// Bus 1 is device 0's default; 7 and 9 were set above.
		const uint32_t vendors[] = { 0x8086, 0x10de, 0x8086 };
		const uint32_t buses[] = { 1, 7, 9 };
		for(uint32_t i = 0; i < 3; i++) {
			// Built from the tail, since each structure takes the address of the next: properties,
			// then driver_properties, then pci. A single query fills all three.
			VkPhysicalDevicePCIBusInfoPropertiesEXT pci = NorvaneTest::vkStructure<VkPhysicalDevicePCIBusInfoPropertiesEXT>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PCI_BUS_INFO_PROPERTIES_EXT);
			VkPhysicalDeviceDriverProperties driver_properties = NorvaneTest::vkStructure<VkPhysicalDeviceDriverProperties>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES, &pci);
			VkPhysicalDeviceProperties2 properties = NorvaneTest::vkStructure<VkPhysicalDeviceProperties2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2, &driver_properties);
			properties2(devices[i], &properties);
			EXPECT_EQ(properties.properties.vendorID, vendors[i]);
			EXPECT_EQ(pci.pciBus, buses[i]);
			EXPECT_EQ(driver_properties.driverID, (i == 1) ? VK_DRIVER_ID_NVIDIA_PROPRIETARY : VK_DRIVER_ID_INTEL_OPEN_SOURCE_MESA);
		}

		auto groups = loader.get<PFN_vkEnumeratePhysicalDeviceGroups>("vkEnumeratePhysicalDeviceGroups");
		uint32_t count = 0;
		ASSERT_EQ(groups(loader.instance, &count, nullptr), VK_SUCCESS);
		// One scripted group and one that holds device 0 alone, which makes 2.
		ASSERT_EQ(count, 2u);
		// The elements are copied from a prototype because sType must be set in each one before
		// the call; a plain vector of that size would leave it zero.
		std::vector<VkPhysicalDeviceGroupProperties> list(count, NorvaneTest::vkStructure<VkPhysicalDeviceGroupProperties>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_GROUP_PROPERTIES));
		ASSERT_EQ(groups(loader.instance, &count, list.data()), VK_SUCCESS);
		EXPECT_EQ(list[0].physicalDeviceCount, 1u);
		EXPECT_EQ(list[0].physicalDevices[0], devices[0]);
		ASSERT_EQ(list[1].physicalDeviceCount, 2u);
		// Member 1 of the group is script device 2, and its handle equals the one from
		// getDevices(), so the two enumerations can be compared.
		EXPECT_EQ(list[1].physicalDevices[1], devices[2]);

		// features on unless switched off, member by member, when their extension is offered
		strcat(driver.device(0).extensions, " VK_EXT_mesh_shader");
		// Appends to the list of switched off members. Index 1 counts the feature flags from zero:
		// taskShader is 0 and stays on, meshShader is 1 and goes off.
		driver.device(0).disabled[driver.device(0).num_disabled++] = { VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MESH_SHADER_FEATURES_EXT, 1 };
		VkPhysicalDeviceMeshShaderFeaturesEXT mesh = NorvaneTest::vkStructure<VkPhysicalDeviceMeshShaderFeaturesEXT>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MESH_SHADER_FEATURES_EXT);
		VkPhysicalDeviceFeatures2 features = NorvaneTest::vkStructure<VkPhysicalDeviceFeatures2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2, &mesh);
		// The script was changed after the instance was created and still takes effect, as the
		// driver answers from it at the time of the query.
		loader.get<PFN_vkGetPhysicalDeviceFeatures2>("vkGetPhysicalDeviceFeatures2")(devices[0], &features);
		EXPECT_TRUE(mesh.taskShader);
		EXPECT_FALSE(mesh.meshShader);
		EXPECT_TRUE(features.features.geometryShader);
	}

	TEST(FakeDriver, RecordsDeviceAndCatchesMisuse) {
		if(skipWithoutLoader()) GTEST_SKIP() << "no Vulkan loader";
		NorvaneTest::FakeDriver driver;
		ASSERT_TRUE(driver.isLoaded());
		// The family must offer at least the two queues requested below.
		driver.device(0).families[0].queueCount = 4;
		NorvaneTest::LoaderInstance loader;
		ASSERT_TRUE(loader.open());
		VkPhysicalDevice physical = loader.getDevices().at(0);

		VkPhysicalDeviceScalarBlockLayoutFeatures scalar = NorvaneTest::vkStructure<VkPhysicalDeviceScalarBlockLayoutFeatures>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SCALAR_BLOCK_LAYOUT_FEATURES);
		scalar.scalarBlockLayout = VK_TRUE;
		// One priority per requested queue: the array must be as long as queueCount.
		float priorities[] = { 1.0f, 1.0f };
		VkDeviceQueueCreateInfo queue_info = NorvaneTest::vkStructure<VkDeviceQueueCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
		queue_info.queueCount = 2;
		queue_info.pQueuePriorities = priorities;
		const char *extensions[] = { "VK_EXT_pci_bus_info" };
		VkDeviceCreateInfo info = NorvaneTest::vkStructure<VkDeviceCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO, &scalar);
		info.queueCreateInfoCount = 1;
		info.pQueueCreateInfos = &queue_info;
		info.enabledExtensionCount = 1;
		info.ppEnabledExtensionNames = extensions;
		VkDevice device = nullptr;
		ASSERT_EQ(loader.get<PFN_vkCreateDevice>("vkCreateDevice")(physical, &info, nullptr, &device), VK_SUCCESS);
		const FakeICD::DeviceRecord &record = driver.record().device;
		EXPECT_STREQ(record.extensions, "VK_EXT_pci_bus_info");
		ASSERT_EQ(record.num_queue_infos, 1u);
		EXPECT_EQ(record.queue_infos[0].queueCount, 2u);
		// Read back from the driver's record rather than from the local structure, which shows
		// that the chain came through the loader.
		const auto *chained = driver.findChain<VkPhysicalDeviceScalarBlockLayoutFeatures>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SCALAR_BLOCK_LAYOUT_FEATURES);
		ASSERT_NE(chained, nullptr);
		EXPECT_TRUE(chained->scalarBlockLayout);

		auto getDeviceProcAddr = loader.get<PFN_vkGetDeviceProcAddr>("vkGetDeviceProcAddr");
		auto get = [&](const char *name) { return getDeviceProcAddr(device, name); };
		VkQueue queue = nullptr;
		// Family 0, as queue_info left it zero, and index 1, the last of the two queues requested.
		reinterpret_cast<PFN_vkGetDeviceQueue>(get("vkGetDeviceQueue"))(device, 0, 1, &queue);
		ASSERT_NE(queue, nullptr);

		// the second allocation fails on demand, the heap refuses what it cannot hold
		auto allocate = reinterpret_cast<PFN_vkAllocateMemory>(get("vkAllocateMemory"));
		auto free = reinterpret_cast<PFN_vkFreeMemory>(get("vkFreeMemory"));
		// Calls are counted from one, so the first allocation below succeeds and the second gets
		// this error.
		driver.fail("vkAllocateMemory", 2, VK_ERROR_OUT_OF_HOST_MEMORY);
		VkMemoryAllocateInfo allocation = { VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, nullptr, 4096, 1 };
		VkDeviceMemory memory[3] = {};
		EXPECT_EQ(allocate(device, &allocation, nullptr, &memory[0]), VK_SUCCESS);
		EXPECT_EQ(allocate(device, &allocation, nullptr, &memory[1]), VK_ERROR_OUT_OF_HOST_MEMORY);
		// 2ull << 30 is 2147483648 bytes, or 2 GiB; in plain int the shift would overflow. The
		// different error code shows that the scripted failure did not strike again.
		allocation.allocationSize = 2ull << 30;
		EXPECT_EQ(allocate(device, &allocation, nullptr, &memory[2]), VK_ERROR_OUT_OF_DEVICE_MEMORY);
		// Three calls, two of them refused: failed allocations do not count as live.
		EXPECT_EQ(driver.counts(VK_OBJECT_TYPE_DEVICE_MEMORY).live(), 1u);
		void *data = nullptr;
		auto map = reinterpret_cast<PFN_vkMapMemory>(get("vkMapMemory"));
		ASSERT_EQ(map(device, memory[0], 0, VK_WHOLE_SIZE, 0, &data), VK_SUCCESS);
		// Writes the last of the 4096 bytes, so the mapping must be real memory over the whole
		// allocation.
		static_cast<uint8_t *>(data)[4095] = 1;
		EXPECT_EQ(driver.record().misuses, 0u);
		// The second map without an unmap is the deliberate misuse. It raises the count checked
		// just above, which is why the later check compares with a saved value instead of 0.
		EXPECT_EQ(map(device, memory[0], 0, VK_WHOLE_SIZE, 0, &data), VK_ERROR_MEMORY_MAP_FAILED);
		EXPECT_STREQ(driver.record().misuse, "vkMapMemory: memory is mapped already");
		// Freeing mapped memory unmaps it implicitly. It also keeps this allocation out of the
		// leak count at the end.
		free(device, memory[0], nullptr);

		// beginning a buffer that is still pending on the queue is caught
		VkCommandPoolCreateInfo pool_info = { VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO, nullptr, VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT, 0 };
		VkCommandPool pool = VK_NULL_HANDLE;
		ASSERT_EQ(reinterpret_cast<PFN_vkCreateCommandPool>(get("vkCreateCommandPool"))(device, &pool_info, nullptr, &pool), VK_SUCCESS);
		VkCommandBufferAllocateInfo buffer_info = { VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO, nullptr, pool, VK_COMMAND_BUFFER_LEVEL_PRIMARY, 1 };
		VkCommandBuffer command = nullptr;
		ASSERT_EQ(reinterpret_cast<PFN_vkAllocateCommandBuffers>(get("vkAllocateCommandBuffers"))(device, &buffer_info, &command), VK_SUCCESS);
		auto begin = reinterpret_cast<PFN_vkBeginCommandBuffer>(get("vkBeginCommandBuffer"));
		VkCommandBufferBeginInfo begin_info = NorvaneTest::vkStructure<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
		ASSERT_EQ(begin(command, &begin_info), VK_SUCCESS);
		reinterpret_cast<PFN_vkCmdDispatch>(get("vkCmdDispatch"))(command, 1, 1, 1);
		ASSERT_EQ(reinterpret_cast<PFN_vkEndCommandBuffer>(get("vkEndCommandBuffer"))(command), VK_SUCCESS);
		VkSubmitInfo submit = NorvaneTest::vkStructure<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
		submit.commandBufferCount = 1;
		submit.pCommandBuffers = &command;
		// No fence is passed and nothing waits on the queue, so the buffer stays pending.
		ASSERT_EQ(reinterpret_cast<PFN_vkQueueSubmit>(get("vkQueueSubmit"))(queue, 1, &submit, VK_NULL_HANDLE), VK_SUCCESS);
		uint32_t misuses = driver.record().misuses;
		// The result is ignored: what counts is that the driver records exactly one more misuse.
		begin(command, &begin_info);
		EXPECT_EQ(driver.record().misuses, misuses + 1);
		EXPECT_EQ(driver.calls("vkCmdDispatch"), 1u);

		// children left at the device's destruction are counted and reclaimed
		reinterpret_cast<PFN_vkDestroyDevice>(get("vkDestroyDevice"))(device, nullptr);
		// The memory was freed, so the command pool and its buffer are what remains; together they
		// count as 1.
		EXPECT_EQ(driver.record().leaked_at_device_destroy, 1u);
		loader.destroyInstance(loader.instance, nullptr);
		// Set to null so that the loader's destructor does not destroy the instance a second time.
		// It is destroyed by hand here because getNumLive() counts instances too.
		loader.instance = nullptr;
		EXPECT_EQ(driver.getNumLive(), 0u);
	}

} // namespace
