// The loader and the adapters on the scripted driver: the adapter order, the
// index rules, the failure lines, the queue roles and the device the library
// asks for.
#include <cstring>

#include <NorvaneTest.h>
#include <platform/vulkan/PelkVKContext.h>

#include "FakeVK.h"

namespace {

	using namespace Pelk;
	using NorvaneTest::FakeVK;
	using NorvaneTest::LogLines;

	using FakeVKLoader = FakeVK;
	using FakeVKAdapter = FakeVK;
	using FakeVKDeathTest = FakeVK;

	// The order puts the two proprietary drivers first, in the order they were enumerated, and the
	// Intel device last although the driver reports it first.
	TEST_F(FakeVKLoader, ProprietaryDriversFirstNvidiaPreferred) {
		// enumerated Intel, AMD's driver, Nvidia's driver (one device type, rising buses)
		driver.device(0).pci_bus = 1;
		addDevice(0x1002, VK_DRIVER_ID_AMD_PROPRIETARY, 2);
		addDevice(0x10de, VK_DRIVER_ID_NVIDIA_PROPRIETARY, 3);
		ASSERT_TRUE(VK::open());
		ASSERT_EQ(VK::getNumAdapters(), 3u);
		VKAdapter *amd = VK::getAdapter(0);
		VKAdapter *nvidia = VK::getAdapter(1);
		VKAdapter *intel = VK::getAdapter(2);
		ASSERT_TRUE(amd && nvidia && intel);
		EXPECT_EQ(amd->getVendorID(), 0x1002u);
		EXPECT_EQ(nvidia->getVendorID(), 0x10deu);
		EXPECT_EQ(intel->getVendorID(), 0x8086u);
		// The largest index asks for the preferred adapter. It is the Nvidia one, although it
		// stands at index 1 behind AMD.
		EXPECT_EQ(VK::getAdapter(Maxu32), nvidia);
	}

	TEST_F(FakeVKLoader, NvidiaAfterIntelIsAdapterZero) {
		addDevice(0x10de, VK_DRIVER_ID_NVIDIA_PROPRIETARY, 2);
		ASSERT_TRUE(VK::open());
		VKAdapter *adapter = VK::getAdapter(0);
		ASSERT_NE(adapter, nullptr);
		EXPECT_EQ(adapter->getVendorID(), 0x10deu);
		EXPECT_STREQ(adapter->getVendor(), "Nvidia");
		EXPECT_EQ(adapter->getIndex(), 0u);
		// The adapter index is a position in the library's order, while the record holds the
		// driver's own index. Adapter 0 is therefore physical device 1.
		EXPECT_EQ(driver.record().device.physical, 1u);
	}

	TEST_F(FakeVKLoader, InstanceAsksForOfferedSurfaceExtensions) {
		ASSERT_TRUE(VK::open());
		// the driver offers VK_KHR_surface and no Xlib surface
		EXPECT_STREQ(driver.record().instance_extensions, "VK_KHR_surface");
		EXPECT_EQ(driver.record().instance_api, VK_API_VERSION_1_1);
		EXPECT_TRUE(VK::checkExtension("VK_KHR_surface"));
		EXPECT_FALSE(VK::checkExtension("VK_KHR_xlib_surface"));
	}

	TEST_F(FakeVKLoader, GroupOfTwoIsAThirdAdapter) {
		addDevice(0x8086, VK_DRIVER_ID_INTEL_OPEN_SOURCE_MESA, 2);
		driver.config().num_groups = 1;
		// The first number is the count of devices in the group, the braces hold their indices.
		// The two single devices come first, so the group is adapter 2.
		driver.config().groups[0] = { 2, { 0, 1 } };
		ASSERT_TRUE(VK::open());
		ASSERT_EQ(VK::getNumAdapters(), 3u);
		VKAdapter *group = VK::getAdapter(2);
		ASSERT_NE(group, nullptr);
		EXPECT_EQ(group->getCount(), 2u);
		// the group's device names both physical devices
		EXPECT_EQ(driver.record().device.group_count, 2u);
		EXPECT_TRUE(driver.hasChain(VK_STRUCTURE_TYPE_DEVICE_GROUP_DEVICE_CREATE_INFO));
		ASSERT_NE(VK::getAdapter(0), nullptr);
		EXPECT_EQ(VK::getAdapter(0)->getCount(), 1u);
		// The record describes the device created last. Requesting adapter 0 creates its own
		// device then, which overwrites the group's entry.
		EXPECT_EQ(driver.record().device.group_count, 0u);
	}

	TEST_F(FakeVKLoader, AdapterIndexAndBus) {
		driver.device(0).pci_bus = 5;
		addDevice(0x8086, VK_DRIVER_ID_INTEL_OPEN_SOURCE_MESA, 11);
		ASSERT_TRUE(VK::open());
		// The devices are on buses 5 and 11. A number below the adapter count is an index, so 1 is
		// adapter 1. From the count up it is looked up as a bus: 5 and 11 are found, 2 and 9 are
		// not.
		struct {
			uint32_t index;
			int adapter;				// -1: refused
		} cases[] = {
			{ 1, 1 },
			{ 5, 0 },					// past the count: a PCI bus number
			{ 11, 1 },
			{ 2, -1 },
			{ 9, -1 },
		};
		for(const auto &c : cases) {
			// Each case gets a new log, so an accepted index can be checked for silence and a
			// refused one for exactly one line.
			LogLines log;
			VKAdapter *adapter = VK::getAdapter(c.index);
			if(c.adapter < 0) {
				EXPECT_EQ(adapter, nullptr) << c.index;
				EXPECT_EQ(log.text(), "VK::getAdapter(): invalid adapter index " + std::to_string(c.index) + "\n");
			} else {
				ASSERT_NE(adapter, nullptr) << c.index;
				EXPECT_EQ(adapter->getIndex(), (uint32_t)c.adapter);
				EXPECT_EQ(log.text(), "");
			}
		}
	}

	TEST_F(FakeVKLoader, NinthAdapterIsRefused) {
		while(driver.config().num_devices < FakeICD::MaxDevices) addDevice(0x8086, VK_DRIVER_ID_INTEL_OPEN_SOURCE_MESA, 20 + driver.config().num_devices);
		// The group takes the last two devices and becomes the ninth adapter. It is counted, but
		// index 8 is refused. The added devices have bus numbers above 20, so 8 matches no bus
		// either.
		driver.config().num_groups = 1;
		driver.config().groups[0] = { 2, { 6, 7 } };
		ASSERT_TRUE(VK::open());
		ASSERT_EQ(VK::getNumAdapters(), 9u);
		EXPECT_NE(VK::getAdapter(7), nullptr);
		LogLines log;
		EXPECT_EQ(VK::getAdapter(8), nullptr);
		EXPECT_EQ(log.text(), "VK::getAdapter(): invalid adapter index 8\n");
	}

	// The system loader refuses to enumerate when no driver has a device, so
	// the instance is adopted with a resolver that reports none.
	PFN_vkGetInstanceProcAddr no_devices_resolver = nullptr;

	// One function stands in for both enumerations. It sets the count to zero and reports success,
	// so there is no array to fill.
	VKAPI_ATTR VkResult VKAPI_CALL no_devices_enumerate(VkInstance, uint32_t *count, void *) {
		*count = 0;
		return VK_SUCCESS;
	}

	// Only the two enumerations are replaced; every other name goes to the application's resolver.
	// The library can therefore load the rest of its functions as usual.
	VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL no_devices_get(VkInstance instance, const char *name) {
		if(strcmp(name, "vkEnumeratePhysicalDevices") == 0 || strcmp(name, "vkEnumeratePhysicalDeviceGroups") == 0) {
			return reinterpret_cast<PFN_vkVoidFunction>(&no_devices_enumerate);
		}
		return no_devices_resolver(instance, name);
	}

	TEST_F(FakeVKLoader, NoDevices) {
		NorvaneTest::LoaderInstance application;
		ASSERT_TRUE(application.open());
		// The resolver has to be stored before the open below, because no_devices_get() has no
		// parameter that could carry it.
		no_devices_resolver = application.getInstanceProcAddr;
		LogLines log;
		// Success with a count of zero is a case of its own, with its own message, and differs
		// from an enumeration that returns an error.
		EXPECT_FALSE(VK::open(application.instance, &no_devices_get));
		EXPECT_EQ(log.text(), "VK::open(): no Vulkan devices are available\n");
		EXPECT_FALSE(VK::isOpened());
		// the application's instance stays
		EXPECT_EQ(driver.counts(VK_OBJECT_TYPE_INSTANCE).live(), 1u);

		// the loader on its own: the enumeration fails
		driver.config().num_devices = 0;
		LogLines own;
		EXPECT_FALSE(VK::open());
		ASSERT_FALSE(own.lines.empty());
		EXPECT_EQ(own.lines.back(), "VK::open(): can't get physical devices count\n");
		// The one instance left is still the application's. The failed open has destroyed the
		// instance it made itself.
		EXPECT_EQ(driver.counts(VK_OBJECT_TYPE_INSTANCE).live(), 1u);
	}

	TEST_F(FakeVKLoader, LibraryFailures) {
		struct {
			const char *name;
			const char *line;
		} cases[] = {
			{ NORVANE_EMPTY_VULKAN, "VK::open(): can't find \"vkCreateInstance\" function\n" },
			{ "libnorvane-no-vulkan.so", "VK::open(): can't load \"libnorvane-no-vulkan.so\" library" },
		};
		for(const auto &c : cases) {
			VK::setLibraryName(c.name);
			LogLines log;
			EXPECT_FALSE(VK::open());
			ASSERT_EQ(log.lines.size(), 1u) << c.name;
			// Only the start of the line is compared, as the reason of a failed load can follow it
			// in words that depend on the system.
			EXPECT_EQ(log.lines[0].rfind(c.line, 0), 0u) << log.lines[0];
			EXPECT_FALSE(VK::isOpened());
		}
		// the second name serves when the first is missing
		VK::setLibraryName("libnorvane-no-vulkan.so", "libvulkan.so.1");
		EXPECT_TRUE(VK::open());
	}

	// A failed open must leave no object behind. The first case stops before an instance exists,
	// the second when there is one to destroy.
	TEST_F(FakeVKLoader, FailureOnTheWayLeavesNothing) {
		struct {
			const char *function;
			VkResult result;
			const char *line;
		} cases[] = {
			{ "vkCreateInstance", VK_ERROR_INITIALIZATION_FAILED, "VK::open(): can't create Vulkan instance\n" },
			{ "vkEnumeratePhysicalDevices", VK_ERROR_OUT_OF_HOST_MEMORY, "VK::open(): can't get physical devices count\n" },
		};
		for(const auto &c : cases) {
			// The reset drops the failure and the counters of the previous case, so the live count
			// below belongs to this open alone.
			driver.reset();
			driver.fail(c.function, 0, c.result);
			LogLines log;
			EXPECT_FALSE(VK::open()) << c.function;
			ASSERT_FALSE(log.lines.empty()) << c.function;
			EXPECT_EQ(log.lines.back(), c.line) << c.function;
			EXPECT_FALSE(VK::isOpened());
			EXPECT_EQ(driver.getNumLive(), 0u) << c.function;
		}
	}

	// The texts are compared letter by letter as the library prints them, so a changed text in the
	// library has to be changed here too.
	TEST_F(FakeVKLoader, ErrorTexts) {
		struct {
			VkResult result;
			const char *text;
		} cases[] = {
			{ VK_NOT_READY, "not ready" },
			{ VK_TIMEOUT, "timeout" },
			{ VK_EVENT_SET, "event set" },
			{ VK_EVENT_RESET, " event reset" },
			{ VK_INCOMPLETE, "incomplete" },
			{ VK_ERROR_OUT_OF_HOST_MEMORY, "out of host memory" },
			{ VK_ERROR_OUT_OF_DEVICE_MEMORY, "out of device memory" },
			{ VK_ERROR_INITIALIZATION_FAILED, "initialization failed" },
			{ VK_ERROR_DEVICE_LOST, "device lost" },
			{ VK_ERROR_MEMORY_MAP_FAILED, "memory map failed" },
			{ VK_ERROR_LAYER_NOT_PRESENT, "layer not present" },
			{ VK_ERROR_EXTENSION_NOT_PRESENT, "extension not present" },
			{ VK_ERROR_FEATURE_NOT_PRESENT, "feature not present" },
			{ VK_ERROR_INCOMPATIBLE_DRIVER, "incompatible driver" },
			{ VK_ERROR_TOO_MANY_OBJECTS, "too many objects" },
			{ VK_ERROR_FORMAT_NOT_SUPPORTED, "format not supported" },
			{ VK_ERROR_FRAGMENTED_POOL, "fragmented pool" },
			{ VK_ERROR_OUT_OF_POOL_MEMORY, "out of pool memory" },
			{ VK_ERROR_INVALID_EXTERNAL_HANDLE, "invalid external handle" },
			{ VK_ERROR_SURFACE_LOST_KHR, "surface lost khr" },
			{ VK_ERROR_NATIVE_WINDOW_IN_USE_KHR, "native window in use khr" },
			{ VK_SUBOPTIMAL_KHR, "suboptimal khr" },
			{ VK_ERROR_OUT_OF_DATE_KHR, "out of date khr" },
			{ VK_ERROR_INCOMPATIBLE_DISPLAY_KHR, "incompatible display khr" },
			{ VK_ERROR_VALIDATION_FAILED_EXT, "validation failed khr" },
			{ VK_ERROR_INVALID_SHADER_NV, "invalid shader nv" },
			{ VK_ERROR_FRAGMENTATION_EXT, "fragmtation ext" },
			{ VK_ERROR_NOT_PERMITTED_EXT, "not permited ext" },
			{ VK_ERROR_FULL_SCREEN_EXCLUSIVE_MODE_LOST_EXT, "full screen exclusive lost" },
			// no text: the code as eight hexadecimal digits
			{ VK_ERROR_UNKNOWN, "0xfffffff3" },
			{ VK_ERROR_COMPRESSION_EXHAUSTED_EXT, "0xc4600db0" },
			{ VkResult(7), "0x00000007" },
		};
		for(const auto &c : cases) {
			LogLines log;
			// Everything except VK_SUCCESS counts as an error, even positive codes such as
			// VK_NOT_READY. A code without a text is printed as unsigned 32 bits: -13 becomes
			// 0xfffffff3.
			EXPECT_TRUE(VK::error(c.result));
			EXPECT_EQ(log.text(), std::string("VK::error(): ") + c.text + "\n");
		}
		LogLines log;
		// Success returns false and logs nothing, so callers can wrap each Vulkan call in this
		// check.
		EXPECT_FALSE(VK::error(VK_SUCCESS));
		EXPECT_EQ(log.text(), "");
	}

	// A device that can't be created leaves its slot empty for as long as the library is open. The
	// other adapters keep their indices, and the adapter count does not shrink.
	TEST_F(FakeVKLoader, DeviceCreationFailureLeavesSlotNull) {
		addDevice(0x8086, VK_DRIVER_ID_INTEL_OPEN_SOURCE_MESA, 2);
		ASSERT_TRUE(VK::open());
		// Only the first vkCreateDevice fails. The second request for adapter 0 would succeed if
		// it were tried again, so its null shows that the failure is remembered.
		driver.fail("vkCreateDevice", 1, VK_ERROR_INITIALIZATION_FAILED);
		{
			LogLines log;
			EXPECT_EQ(VK::getAdapter(0), nullptr);
			EXPECT_EQ(log.text(), "VK::error(): initialization failed\nVKAdapter::create(): can't create Vulkan device\nVK::getAdapter(): can't create 0 adapter\n");
		}
		{
			// later requests: null without a line; the other adapter keeps its index
			LogLines log;
			EXPECT_EQ(VK::getAdapter(0), nullptr);
			EXPECT_EQ(VK::getDevice(0), VK_NULL_HANDLE);
			// The only line comes from getDevice(). The repeated getAdapter(0) before it has to be
			// silent for this comparison to hold.
			EXPECT_EQ(log.text(), "VK::getDevice(): can't get 0 device\n");
			ASSERT_NE(VK::getAdapter(1), nullptr);
			EXPECT_EQ(VK::getAdapter(1)->getIndex(), 1u);
		}
		EXPECT_EQ(VK::getNumAdapters(), 2u);
		VK::close();
		EXPECT_EQ(driver.getNumLive(), 0u);
	}

	TEST_F(FakeVKAdapter, QueueRoles) {
		constexpr VkQueueFlags GCT = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT;
		constexpr VkQueueFlags CT = VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT;
		constexpr VkQueueFlags T = VK_QUEUE_TRANSFER_BIT;
		constexpr VkQueueFlags V = VK_QUEUE_VIDEO_DECODE_BIT_KHR;
		struct Family {
			VkQueueFlags flags;
			uint32_t count;
		};
		// Graphics, compute and copy get queues of their own while the family has enough. With 16
		// queues they take 0, 1 and 2; with 2, compute and copy share queue 1; with 1, all share
		// queue 0. Families of their own for compute and copy are preferred, each with index 0.
		struct {
			std::vector<Family> families;
			uint32_t roles[6];				// graphics family, index, compute family, index, copy family, index
			// One entry per family, also for the video family, which has no role but still gets
			// one queue: 3 and 1 in the last case.
			std::vector<uint32_t> requests;	// queue count per requested family, in family order
		} cases[] = {
			{ { { GCT, 16 } }, { 0, 0, 0, 1, 0, 2 }, { 3 } },
			{ { { GCT, 2 } }, { 0, 0, 0, 1, 0, 1 }, { 2 } },
			{ { { GCT, 1 } }, { 0, 0, 0, 0, 0, 0 }, { 1 } },
			{ { { GCT, 1 }, { CT, 1 }, { T, 1 } }, { 0, 0, 1, 0, 2, 0 }, { 1, 1, 1 } },
			{ { { GCT, 4 }, { V, 1 } }, { 0, 0, 0, 1, 0, 2 }, { 3, 1 } },
		};
		for(const auto &c : cases) {
			FakeICD::Device &device = driver.device(0);
			device.num_families = (uint32_t)c.families.size();
			for(uint32_t i = 0; i < device.num_families; i++) {
				// Family 0 serves as the template for the remaining fields. Flags and count are
				// then set for every family, including family 0, so nothing of the previous case
				// stays.
				device.families[i] = device.families[0];
				device.families[i].queueFlags = c.families[i].flags;
				device.families[i].queueCount = c.families[i].count;
			}
			VKAdapter *adapter = openAdapter();
			ASSERT_NE(adapter, nullptr);
			const uint32_t roles[6] = {
				adapter->getGraphicsFamily(), adapter->getGraphicsIndex(), adapter->getComputeFamily(),
				adapter->getComputeIndex(), adapter->getCopyFamily(), adapter->getCopyIndex(),
			};
			// The six values are compared as vectors, so a failure prints all roles together.
			EXPECT_EQ(std::vector<uint32_t>(roles, roles + 6), std::vector<uint32_t>(c.roles, c.roles + 6)) << c.families.size();
			const FakeICD::DeviceRecord &record = driver.record().device;
			// The counts have to agree before the loop, because it indexes the expected requests
			// by the recorded number.
			ASSERT_EQ(record.num_queue_infos, c.requests.size());
			for(uint32_t i = 0; i < record.num_queue_infos; i++) {
				EXPECT_EQ(record.queue_infos[i].queueFamilyIndex, i);
				EXPECT_EQ(record.queue_infos[i].queueCount, c.requests[i]);
			}
			// every family that received queues is listed, the video one too
			ASSERT_EQ(adapter->getNumQueues(), c.requests.size());
			EXPECT_EQ(adapter->getQueueFlags(adapter->getNumQueues() - 1), c.families.back().flags);
			EXPECT_EQ(driver.record().misuses, 0u) << driver.record().misuse;
			// Opening twice is a fatal error, so each case closes the library before the next one
			// opens it.
			VK::close();
		}
	}

	TEST_F(FakeVKAdapter, NoGraphicsFamily) {
		driver.device(0).families[0].queueFlags = VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT;
		// Opening succeeds without a graphics queue, because the queue families are examined only
		// when the adapter is requested.
		ASSERT_TRUE(VK::open());
		LogLines log;
		EXPECT_EQ(VK::getAdapter(0), nullptr);
		EXPECT_EQ(log.text(), "VKAdapter::create(): can't find graphics queue family\nVKAdapter::create(): can't find graphics queue index\nVK::getAdapter(): can't create 0 adapter\n");
		// The missing family is noticed before vkCreateDevice, so no device was made that would
		// have to be destroyed.
		EXPECT_EQ(driver.counts(VK_OBJECT_TYPE_DEVICE).created, 0u);
	}

	TEST_F(FakeVKAdapter, DeviceChainAndFeatures) {
		FakeICD::Device &device = driver.device(0);
		// The extension list is one string with spaces between the names, hence the leading space
		// when more are appended.
		strcat(device.extensions, " VK_EXT_scalar_block_layout VK_KHR_uniform_buffer_standard_layout VK_EXT_conditional_rendering VK_EXT_mesh_shader");
		// One core feature is switched off, so that the comparison below also fails if the library
		// asks for a feature the device lacks.
		device.features.sparseBinding = VK_FALSE;
		// task shaders without mesh shaders: no mesh-shader record
		device.disabled[device.num_disabled++] = { VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MESH_SHADER_FEATURES_EXT, 1 };
		VKAdapter *adapter = openAdapter();
		ASSERT_NE(adapter, nullptr);

		const FakeICD::DeviceRecord &record = driver.record().device;
		auto *scalar = driver.findChain<VkPhysicalDeviceScalarBlockLayoutFeatures>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SCALAR_BLOCK_LAYOUT_FEATURES);
		auto *standard = driver.findChain<VkPhysicalDeviceUniformBufferStandardLayoutFeatures>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_UNIFORM_BUFFER_STANDARD_LAYOUT_FEATURES);
		auto *draw = driver.findChain<VkPhysicalDeviceShaderDrawParametersFeatures>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SHADER_DRAW_PARAMETERS_FEATURES);
		auto *conditional = driver.findChain<VkPhysicalDeviceConditionalRenderingFeaturesEXT>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_CONDITIONAL_RENDERING_FEATURES_EXT);
		// All four records have to be present before their fields are read below.
		ASSERT_TRUE(scalar && standard && draw && conditional);
		EXPECT_TRUE(scalar->scalarBlockLayout);
		EXPECT_TRUE(standard->uniformBufferStandardLayout);
		EXPECT_TRUE(draw->shaderDrawParameters);
		EXPECT_TRUE(conditional->conditionalRendering);
		EXPECT_FALSE(driver.hasChain(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MESH_SHADER_FEATURES_EXT));
		EXPECT_FALSE(driver.hasChain(VK_STRUCTURE_TYPE_DEVICE_GROUP_DEVICE_CREATE_INFO));
		for(const char *name : { "VK_EXT_scalar_block_layout", "VK_KHR_uniform_buffer_standard_layout", "VK_EXT_conditional_rendering", "VK_KHR_driver_properties" }) {
			EXPECT_NE(strstr(record.extensions, name), nullptr) << name;
		}
		// every core feature the device has, and no other
		ASSERT_TRUE(record.has_features);
		// The structure consists only of 32-bit flags without padding, so comparing its bytes
		// compares each feature.
		EXPECT_EQ(memcmp(&record.features, &device.features, sizeof(VkPhysicalDeviceFeatures)), 0);
		EXPECT_TRUE(adapter->hasConditionalRenderingEXT());
		EXPECT_TRUE(adapter->hasShaderDrawParameters());
		// a conditional-rendering device loads its commands
		EXPECT_NE(adapter->vkCmdBeginConditionalRenderingEXT, nullptr);
	}

	// The last argument names a memory type to leave out, which lets a caller look for a second
	// choice; Maxu32 leaves out none.
	TEST_F(FakeVKAdapter, MemoryIndexExcludesTheGivenType) {
		constexpr VkMemoryPropertyFlags visible = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT | VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
		VKAdapter *adapter = openAdapter();
		ASSERT_NE(adapter, nullptr);
		// type 2 is the only cached type of the default device
		EXPECT_EQ(adapter->getMemoryIndex(0xf, visible, Maxu32), 2u);
		LogLines log;
		// With type 2 left out no cached type remains, so the result is Maxu32. The line shows the
		// mask 0xf and the flags 2 + 4 + 8 = 0xe.
		EXPECT_EQ(adapter->getMemoryIndex(0xf, visible, 2), Maxu32);
		EXPECT_EQ(log.text(), "VKAdapter::getMemoryIndex(): can't get 0xf 0xe memory\n");
		// host-visible coherent: types 1, 2 and 3; without 1
		EXPECT_EQ(adapter->getMemoryIndex(0xf, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, 1), 2u);
		// The mask 0xb allows types 0, 1 and 3. Type 0 is not host-visible and 1 is left out, so 3
		// is the answer.
		EXPECT_EQ(adapter->getMemoryIndex(0xb, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, 1), 3u);
	}

	// the driver starts no threads, so the child of a death test is sound
	TEST_F(FakeVKDeathTest, ProgrammingErrors) {
		// This has to come before the open below, as the reference counter is zero only while the
		// library is closed.
		EXPECT_CHECK_DEATH(VK::release(), "VK::release\\(\\): reference counter is zero");
		ASSERT_TRUE(VK::open());
		// The call runs in a child process that ends there, so the library stays open in the test
		// itself and can be used below.
		EXPECT_CHECK_DEATH(VK::open(), "VK::open\\(\\): is already opened");
		VKAdapter *adapter = VK::getAdapter(0);
		ASSERT_NE(adapter, nullptr);
		// A single frame is refused with a fatal check, and not with a false return as when a
		// Vulkan call fails.
		EXPECT_CHECK_DEATH({
			VKContext context(adapter, 0, 0);
			context.create(VK_COMMAND_BUFFER_LEVEL_PRIMARY, 1);
		}, "VKContext::create\\(\\) invalid number of frames");
	}

} // namespace
