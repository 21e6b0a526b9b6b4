// The scripted test driver (FakeICD.h), written to the loader's driver
// interface: vk_icdNegotiateLoaderICDInterfaceVersion, vk_icdGetInstanceProcAddr
// and vk_icdGetPhysicalDeviceProcAddr are the only exports the loader needs;
// dispatchable objects start with the slot the loader writes its table into.
#include "FakeICD.h"

#include <vulkan/vk_icd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <type_traits>
#include <vector>

// Plays a Vulkan driver with no GPU behind it: the loader fetches entry points from fake_functions
// by name, and each answers from the configuration a test can edit. Most functions first pass
// fake_call, which counts the call and hands back any failure a test has armed. Created objects
// are heap structs whose addresses serve as handles, and wrong use is noted by fake_misuse rather
// than crashing. Submitted work is modelled by serial numbers on a queue and completes when
// something waits for it. Tests reset the shared state first, then configure, run and read back
// the record, calls and counts.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

	using namespace FakeICD;

	/*
	 * State
	 */
	struct Failure {
		// The Vulkan function name as passed to fake_call. Entry points that forward to another
		// one are counted under the other's name, so a failure armed for vkBindBufferMemory2 is
		// not hit, while one for vkBindBufferMemory is.
		std::string name;
		// Calls left until the failure fires, counted down by fake_call; 0 marks a failure that
		// answers each call until the list is cleared.
		uint32_t nth;
		VkResult result;
	};

	// Read live by the entry points, not copied into the devices, so an edit by a test also
	// changes the answers of a device that exists already.
	Config fake_config;
	// What the driver was asked to do. The arrays inside have fixed sizes; some counters next to
	// them keep counting past the end, so a reader has to clamp the counter to the array size
	// first.
	Record fake_record;
	std::map<std::string, uint32_t> fake_calls;
	// Keyed by VkObjectType. Created and destroyed are separate running totals, so objects still
	// alive are the difference: 5 created and 3 destroyed leave 2.
	std::map<int32_t, Counts> fake_counts;
	std::vector<Failure> fake_failures;

	// Takes a printf format. Only the text of the first misuse is kept, since later ones are often
	// its consequences, while the counter rises for each; vsnprintf cuts a long text to the
	// record's buffer.
	void fake_misuse(const char *format, ...) {
		if(fake_record.misuses++ == 0) {
			va_list args;
			va_start(args, format);
			vsnprintf(fake_record.misuse, sizeof(fake_record.misuse), format, args);
			va_end(args);
		}
	}

	// counts the call and answers an armed failure; every failure counts the calls on its own
	VkResult fake_call(const char *name) {
		// Counted before the failures are looked at, so a call that is made to fail is in the
		// total too.
		fake_calls[name]++;
		VkResult ret = VK_SUCCESS;
		// The iterator moves in each branch by hand because a spent failure is erased inside the
		// loop. With nth 2 the first call lowers it to 1 and succeeds, the second lowers it to 0,
		// returns the result and removes the entry.
		for(auto it = fake_failures.begin(); it != fake_failures.end();) {
			if(it->name != name) {
				++it;
			} else if(it->nth == 0) {
				// The first matching entry in the list sets the result. The loop still goes on, so
				// that other entries of the same name count this call as well.
				if(ret == VK_SUCCESS) ret = it->result;
				++it;
			} else if(--it->nth == 0) {
				if(ret == VK_SUCCESS) ret = it->result;
				it = fake_failures.erase(it);
			} else {
				++it;
			}
		}
		return ret;
	}

	// Command buffers are counted here in batches, which is why a number can be given; other
	// objects go through the FakeObject constructor one at a time.
	void fake_created(VkObjectType type, uint32_t num = 1) { fake_counts[type].created += num; }
	void fake_destroyed(VkObjectType type, uint32_t num = 1) { fake_counts[type].destroyed += num; }

	// Adds a name to a space-separated list. The text must be terminated and have room for
	// TextSize bytes; a name that does not fit is cut by snprintf.
	void fake_append(char *text, const char *name) {
		size_t length = strlen(text);
		snprintf(text + length, TextSize - length, "%s%s", length ? " " : "", name);
	}

	// Looks for a whole word in a space-separated list. A plain strstr would find VK_KHR_surface
	// inside VK_KHR_surface_extra, so the characters on both sides must be a space or an end of
	// the list, and the search goes on after a partial match.
	bool fake_contains(const char *list, const char *name) {
		size_t length = strlen(name);
		for(const char *s = strstr(list, name); s; s = strstr(s + 1, name)) {
			// The test for the start of the list comes first, so that s[-1] is not read before the
			// buffer.
			if((s == list || s[-1] == ' ') && (s[length] == ' ' || s[length] == '\0')) return true;
		}
		return false;
	}

	/*
	 * Objects
	 */
	struct FakeInstance {
		// Must stay the first member, as in the other dispatchable structs below: the loader
		// overwrites the first pointer of the object with its dispatch table. A base class with
		// virtual functions would put its own pointer there instead.
		VK_LOADER_DATA loader;
		// Owned by the instance and made once in fakeCreateInstance, so the handles stay the same
		// through repeated enumerations.
		std::vector<struct FakePhysical *> physicals;
	};

	struct FakePhysical {
		VK_LOADER_DATA loader;
		// Position in fake_config.devices; the properties themselves are looked up there on each
		// query.
		uint32_t index;
	};

	struct FakeQueue {
		VK_LOADER_DATA loader;
		uint32_t family;
		uint32_t index;
		// Serials start at 1, because fakeQueueSubmit raises this before using it. After two
		// submissions it is 2 while completed is still 0; waiting for the first one's fence moves
		// completed to 1 and leaves the second pending.
		uint64_t submitted = 0;				// serial of the last submission
		uint64_t completed = 0;				// submissions up to this serial are done
	};

	struct FakeObject;

	struct FakeDevice {
		// Kept first for the loader, which is why a device is not a FakeObject and is counted by
		// hand in fakeCreateDevice and fakeDestroyDevice.
		VK_LOADER_DATA loader;
		uint32_t physical;
		std::vector<FakeQueue *> queues;
		// FakeObject's constructor adds to this list and fake_destroy removes from it. What is
		// left when the device goes is counted as leaked. Queues and command buffers are not in
		// it.
		std::vector<FakeObject *> objects;		// every live child object
		// Bytes allocated per heap, raised by fakeAllocateMemory and lowered by the FakeMemory
		// destructor.
		VkDeviceSize heap_used[VK_MAX_MEMORY_HEAPS] = {};
		// Returns a reference into the global configuration, so limits and memory types follow
		// later edits by the test.
		const Device &config() const { return fake_config.devices[physical]; }
	};

	struct FakeObject {
		// The object's kind, checked by fake_destroy before deletion. FakeMemory has a member of
		// the same name with another meaning, so code that holds a FakeMemory pointer sees the
		// memory type index instead of this.
		VkObjectType type;
		FakeDevice *device;
		// Registers the object with its device and counts it, so that creating one with new is all
		// a create function has to do. The reverse is not in the destructor: fake_destroy and
		// fakeDestroyDevice count the destruction and deal with the list.
		FakeObject(VkObjectType t, FakeDevice *d) : type(t), device(d) {
			if(device) device->objects.push_back(this);
			fake_created(type);
		}
		// Virtual because objects are deleted through a FakeObject pointer, and FakeMemory and
		// FakeCommandPool have resources of their own to release.
		virtual ~FakeObject() {}
	};

	struct FakeMemory : FakeObject {
		FakeMemory(FakeDevice *d) : FakeObject(VK_OBJECT_TYPE_DEVICE_MEMORY, d) {}
		~FakeMemory() override {
			// The pages outlive vkUnmapMemory and are given back here, so memory freed while still
			// mapped does not leak them.
			if(mapping) munmap(mapping, mapping_size);
			// The device is null when fakeDestroyDevice is reclaiming leftovers; the heap total of
			// a dying device is then left alone.
			if(device) device->heap_used[heap] -= size;
		}
		VkDeviceSize size = 0;
		// Index of the Vulkan memory type. It hides the object kind in FakeObject::type.
		uint32_t type = 0;
		uint32_t heap = 0;
		void *mapping = nullptr;
		size_t mapping_size = 0;
		// Whether the memory is mapped from the caller's point of view. The mapping pointer can't
		// tell, as it stays set after an unmap.
		bool mapped = false;
	};

	struct FakeBuffer : FakeObject {
		FakeBuffer(FakeDevice *d) : FakeObject(VK_OBJECT_TYPE_BUFFER, d) {}
		VkDeviceSize size = 0;
	};

	struct FakeImage : FakeObject {
		FakeImage(FakeDevice *d) : FakeObject(VK_OBJECT_TYPE_IMAGE, d) {}
		VkExtent3D extent = {};
		uint32_t layers = 1;
		uint32_t levels = 1;
	};

	struct FakeFence : FakeObject {
		FakeFence(FakeDevice *d) : FakeObject(VK_OBJECT_TYPE_FENCE, d) {}
		// Set as soon as the fence is submitted, not when the work is done. The fence counts as
		// signalled to the caller when this is true and its serial on the queue has completed.
		bool signaled = false;
		// Null for a fence created signalled or reset since its last use; then there is no
		// submission to compare with, and serial has no meaning.
		FakeQueue *queue = nullptr;
		uint64_t serial = 0;
	};

	struct FakeQueryPool : FakeObject {
		FakeQueryPool(FakeDevice *d) : FakeObject(VK_OBJECT_TYPE_QUERY_POOL, d) {}
		uint32_t size = 0;
	};

	struct FakeDescriptorPool : FakeObject {
		FakeDescriptorPool(FakeDevice *d) : FakeObject(VK_OBJECT_TYPE_DESCRIPTOR_POOL, d) {}
		// Room is tracked in sets alone; the numbers of descriptors per type given at creation are
		// not kept.
		uint32_t max_sets = 0;
		uint32_t num_sets = 0;
	};

	struct FakeCommandBuffer;

	struct FakeCommandPool : FakeObject {
		FakeCommandPool(FakeDevice *d) : FakeObject(VK_OBJECT_TYPE_COMMAND_POOL, d) {}
		~FakeCommandPool() override;
		// Whether single buffers may be reset or begun again. Without it an ended buffer must go
		// through vkResetCommandPool before the next begin.
		bool resettable = false;
		// The pool owns its buffers: those not freed one by one are deleted with it.
		std::vector<FakeCommandBuffer *> buffers;
	};

	// Pending is not a state of its own, as an executable buffer becomes pending and stops being
	// so by the serials of its queue.
	enum FakeState { StateInitial, StateRecording, StateExecutable };

	struct FakeCommandBuffer {
		// First for the loader, as a command buffer is dispatchable. It is thus no FakeObject, and
		// the allocation, the free and the pool's destructor keep its counts.
		VK_LOADER_DATA loader;
		FakeCommandPool *pool;
		bool primary;
		FakeState state = StateInitial;
		FakeQueue *queue = nullptr;		// pending on this queue until its serial completes
		uint64_t serial = 0;
		// With serial 3 the buffer is pending while completed is 2 and free again at 3. The queue
		// must outlive the buffer, since its counter is read here.
		bool pending() const { return queue && serial > queue->completed; }
	};

	// Defined here and not in the class because it needs the complete FakeCommandBuffer. It also
	// runs when fakeDestroyDevice reclaims a forgotten pool, and then reports the buffers still
	// pending in the same way.
	FakeCommandPool::~FakeCommandPool() {
		for(FakeCommandBuffer *buffer : buffers) {
			if(buffer->pending()) fake_misuse("vkDestroyCommandPool: pending command buffer");
			delete buffer;
		}
		fake_destroyed(VK_OBJECT_TYPE_COMMAND_BUFFER, (uint32_t)buffers.size());
	}

	// a non-dispatchable handle is the address of its object
	template <class Type, class Handle> Type *fake_cast(Handle handle) { return reinterpret_cast<Type *>(handle); }
	// Takes a FakeObject so that the handle is the address of the base. fake_cast turns it
	// straight into the derived type, which works as long as FakeObject is the first and only base
	// and both share one address.
	template <class Handle> Handle fake_handle(FakeObject *object) { return reinterpret_cast<Handle>(object); }

	// The shared end of the destroy functions. A null handle is allowed, as Vulkan asks. A handle
	// of another kind or another device is reported and the object stays alive, so the later
	// counts still show it as not destroyed.
	void fake_destroy(FakeDevice *device, FakeObject *object, VkObjectType type, const char *name) {
		if(object == nullptr) return;
		if(object->type != type || object->device != device) {
			fake_misuse("%s: not a child of this device", name);
			return;
		}
		auto &objects = device->objects;
		// The object is taken out of the list before it is deleted; otherwise fakeDestroyDevice
		// would delete it a second time. It is certain to be found, because the constructor put it
		// into the list of the very device just compared.
		objects.erase(std::find(objects.begin(), objects.end(), object));
		fake_destroyed(type);
		delete object;
	}

	FakeDevice *fake_device(VkDevice device) { return reinterpret_cast<FakeDevice *>(device); }
	// Gives the configuration entry behind a physical device handle, read afresh on each query.
	const Device &fake_physical(VkPhysicalDevice physical) {
		return fake_config.devices[reinterpret_cast<FakePhysical *>(physical)->index];
	}

	/*
	 * Feature records the driver fills and copies (their size; all members after the header are VkBool32)
	 */
	struct FakeFeatureRecord {
		VkStructureType type;
		// Used in two ways: fakeGetPhysicalDeviceFeatures2 works out from it how many members to
		// fill, and fake_record_chain copies this many bytes of the caller's record.
		uint32_t size;
		// the extension a device must offer for the record to be filled; null for core records
		const char *extension;
	};

	// To support another feature record, add its line here. A type not listed is left untouched by
	// the feature query and shows up in the device record by its type with size 0 and no data.
	const FakeFeatureRecord fake_feature_records[] = {
		{ VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_16BIT_STORAGE_FEATURES, sizeof(VkPhysicalDevice16BitStorageFeatures), nullptr },
		{ VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_8BIT_STORAGE_FEATURES, sizeof(VkPhysicalDevice8BitStorageFeatures), nullptr },
		{ VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SHADER_DRAW_PARAMETERS_FEATURES, sizeof(VkPhysicalDeviceShaderDrawParametersFeatures), nullptr },
		{ VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SHADER_ATOMIC_INT64_FEATURES, sizeof(VkPhysicalDeviceShaderAtomicInt64Features), nullptr },
		{ VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SHADER_FLOAT16_INT8_FEATURES, sizeof(VkPhysicalDeviceShaderFloat16Int8Features), nullptr },
		{ VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SHADER_INTEGER_DOT_PRODUCT_FEATURES, sizeof(VkPhysicalDeviceShaderIntegerDotProductFeatures), nullptr },
		{ VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DESCRIPTOR_INDEXING_FEATURES, sizeof(VkPhysicalDeviceDescriptorIndexingFeatures), nullptr },
		{ VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_TIMELINE_SEMAPHORE_FEATURES, sizeof(VkPhysicalDeviceTimelineSemaphoreFeatures), nullptr },
		{ VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_BUFFER_DEVICE_ADDRESS_FEATURES, sizeof(VkPhysicalDeviceBufferDeviceAddressFeatures), nullptr },
		{ VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SCALAR_BLOCK_LAYOUT_FEATURES, sizeof(VkPhysicalDeviceScalarBlockLayoutFeatures), nullptr },
		{ VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_UNIFORM_BUFFER_STANDARD_LAYOUT_FEATURES, sizeof(VkPhysicalDeviceUniformBufferStandardLayoutFeatures), nullptr },
		{ VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_HOST_QUERY_RESET_FEATURES, sizeof(VkPhysicalDeviceHostQueryResetFeatures), nullptr },
		{ VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MULTIVIEW_FEATURES, sizeof(VkPhysicalDeviceMultiviewFeatures), nullptr },
		{ VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VARIABLE_POINTERS_FEATURES, sizeof(VkPhysicalDeviceVariablePointersFeatures), nullptr },
		{ VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SAMPLER_YCBCR_CONVERSION_FEATURES, sizeof(VkPhysicalDeviceSamplerYcbcrConversionFeatures), nullptr },
		{ VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES, sizeof(VkPhysicalDeviceVulkan11Features), nullptr },
		{ VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES, sizeof(VkPhysicalDeviceVulkan12Features), nullptr },
		{ VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES, sizeof(VkPhysicalDeviceVulkan13Features), nullptr },
		{ VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR, sizeof(VkPhysicalDeviceAccelerationStructureFeaturesKHR), "VK_KHR_acceleration_structure" },
		{ VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_FEATURES_KHR, sizeof(VkPhysicalDeviceRayTracingPipelineFeaturesKHR), "VK_KHR_ray_tracing_pipeline" },
		{ VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_QUERY_FEATURES_KHR, sizeof(VkPhysicalDeviceRayQueryFeaturesKHR), "VK_KHR_ray_query" },
		{ VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_CONDITIONAL_RENDERING_FEATURES_EXT, sizeof(VkPhysicalDeviceConditionalRenderingFeaturesEXT), "VK_EXT_conditional_rendering" },
		{ VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SUBGROUP_SIZE_CONTROL_FEATURES, sizeof(VkPhysicalDeviceSubgroupSizeControlFeatures), nullptr },
		{ VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SHADER_ATOMIC_FLOAT_FEATURES_EXT, sizeof(VkPhysicalDeviceShaderAtomicFloatFeaturesEXT), "VK_EXT_shader_atomic_float" },
		{ VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SHADER_IMAGE_ATOMIC_INT64_FEATURES_EXT, sizeof(VkPhysicalDeviceShaderImageAtomicInt64FeaturesEXT), "VK_EXT_shader_image_atomic_int64" },
		{ VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MESH_SHADER_FEATURES_EXT, sizeof(VkPhysicalDeviceMeshShaderFeaturesEXT), "VK_EXT_mesh_shader" },
		{ VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FRAGMENT_SHADER_BARYCENTRIC_FEATURES_KHR, sizeof(VkPhysicalDeviceFragmentShaderBarycentricFeaturesKHR), "VK_NV_fragment_shader_barycentric" },
		// the cooperative matrix record (sType 1000506000) is not in every header: two members
		{ (VkStructureType)1000506000, sizeof(VkBaseOutStructure) + 2 * sizeof(VkBool32), "VK_KHR_cooperative_matrix" },
	};

	const FakeFeatureRecord *fake_feature_record(VkStructureType type) {
		for(const FakeFeatureRecord &record : fake_feature_records) {
			if(record.type == type) return &record;
		}
		return nullptr;
	}

	// Returns 0 for a type not in the table, which makes the copy in fake_record_chain an empty
	// one.
	uint32_t fake_feature_size(VkStructureType type) {
		const FakeFeatureRecord *record = fake_feature_record(type);
		return (record) ? record->size : 0;
	}

	// The member is an index over the VkBool32 values after the record's header, counted from 0.
	// An entry with AllMembers switches off the whole record, and one with member 2 just the third
	// value.
	bool fake_disabled(const Device &device, VkStructureType type, uint32_t member) {
		for(uint32_t i = 0; i < device.num_disabled; i++) {
			const Disabled &disabled = device.disabled[i];
			if(disabled.type == type && (disabled.member == AllMembers || disabled.member == member)) return true;
		}
		return false;
	}

	/*
	 * Defaults
	 */
	void fake_default_device(Device &device, uint32_t index) {
		// Everything not set below is 0, also the disabled features, the external handle features
		// and the sparse image requirements. A zero there means that the device offers nothing of
		// that kind.
		memset(&device, 0, sizeof(device));
		VkPhysicalDeviceProperties &properties = device.properties;
		properties.apiVersion = VK_MAKE_API_VERSION(0, 1, 3, 239);
		properties.driverVersion = 1;
		properties.vendorID = 0x8086;
		// The index goes into the device ID, the name and the PCI bus, so that several default
		// devices can be told apart: index 1 gives 0x1001, Fake GPU 1 and bus 2.
		properties.deviceID = 0x1000 + index;
		properties.deviceType = VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU;
		snprintf(properties.deviceName, sizeof(properties.deviceName), "Fake GPU %u", index);
		VkPhysicalDeviceLimits &limits = properties.limits;
		limits.maxImageDimension1D = limits.maxImageDimension2D = limits.maxImageDimension3D = 4096;
		limits.maxImageDimensionCube = 4096;
		limits.maxImageArrayLayers = 256;
		limits.maxTexelBufferElements = 1u << 27;
		limits.maxUniformBufferRange = 65536;
		limits.maxStorageBufferRange = 1u << 30;
		limits.maxPushConstantsSize = 128;
		limits.maxMemoryAllocationCount = 4096;
		limits.maxSamplerAllocationCount = 4000;
		limits.bufferImageGranularity = 1;
		limits.maxBoundDescriptorSets = 8;
		limits.maxPerStageDescriptorSamplers = limits.maxPerStageDescriptorUniformBuffers = 64;
		limits.maxPerStageDescriptorStorageBuffers = limits.maxPerStageDescriptorSampledImages = 64;
		limits.maxPerStageDescriptorStorageImages = 64;
		limits.maxPerStageResources = 512;
		limits.maxComputeSharedMemorySize = 32768;
		limits.maxComputeWorkGroupCount[0] = limits.maxComputeWorkGroupCount[1] = limits.maxComputeWorkGroupCount[2] = 65535;
		limits.maxComputeWorkGroupInvocations = 1024;
		limits.maxComputeWorkGroupSize[0] = limits.maxComputeWorkGroupSize[1] = 1024;
		limits.maxComputeWorkGroupSize[2] = 64;
		limits.minMemoryMapAlignment = 64;
		limits.minTexelBufferOffsetAlignment = 16;
		// The driver reports the alignments but tests no offsets against them here; what it does
		// check later is nonCoherentAtomSize, in fake_ranges.
		limits.minUniformBufferOffsetAlignment = 256;
		limits.minStorageBufferOffsetAlignment = 64;
		limits.maxFramebufferWidth = limits.maxFramebufferHeight = 4096;
		limits.maxFramebufferLayers = 256;
		limits.framebufferColorSampleCounts = limits.framebufferDepthSampleCounts = 0xf;
		limits.sampledImageColorSampleCounts = limits.sampledImageDepthSampleCounts = 0xf;
		limits.maxColorAttachments = 8;
		limits.maxViewports = 16;
		limits.timestampComputeAndGraphics = VK_TRUE;
		limits.timestampPeriod = 1.0f;
		limits.optimalBufferCopyOffsetAlignment = 4;
		limits.optimalBufferCopyRowPitchAlignment = 4;
		// fake_ranges divides by this with %, so a test that edits it must keep it above 0.
		limits.nonCoherentAtomSize = 64;
		device.driver_id = VK_DRIVER_ID_INTEL_OPEN_SOURCE_MESA;
		device.pci_bus = index + 1;
		// One family with a single queue, which fakeCreateDevice enforces: a request for two
		// queues, or for family 1, fails until a test raises these numbers.
		device.num_families = 1;
		device.families[0].queueFlags = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT;
		device.families[0].queueCount = 1;
		device.families[0].timestampValidBits = 64;
		device.families[0].minImageTransferGranularity = { 1, 1, 1 };
		// a device-local heap and a system heap; reserved rings are mapped only when touched
		VkPhysicalDeviceMemoryProperties &memory = device.memory;
		memory.memoryHeapCount = 2;
		// fakeAllocateMemory refuses what goes beyond this size, so a test can bring about an
		// out-of-memory error by making the heap small. The size costs nothing, as no memory is
		// taken until it is mapped and touched.
		memory.memoryHeaps[0] = { 1ull << 30, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT };
		memory.memoryHeaps[1] = { 1ull << 30, 0 };
		memory.memoryTypeCount = 4;
		// The second value is the heap. Type 0 can't be mapped, types 1 and 2 are in the system
		// heap, and type 3 can be mapped but takes its bytes from the same device-local heap as
		// type 0.
		memory.memoryTypes[0] = { VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0 };
		memory.memoryTypes[1] = { VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, 1 };
		memory.memoryTypes[2] = { VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT | VK_MEMORY_PROPERTY_HOST_CACHED_BIT, 1 };
		memory.memoryTypes[3] = { VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, 0 };
		// One bit for each allowed memory type: 0xf allows types 0 to 3. Buffers and images both
		// report this mask, so clearing bit 0 keeps a correct caller away from type 0.
		device.memory_type_bits = 0xf;
		device.buffer_alignment = 256;
		snprintf(device.extensions, sizeof(device.extensions), "VK_KHR_driver_properties VK_EXT_pci_bus_info");
		// VkPhysicalDeviceFeatures consists of VkBool32 members alone, so it can be filled as an
		// array whose length is its size divided by that of one member.
		VkBool32 *features = reinterpret_cast<VkBool32 *>(&device.features);
		std::fill(features, features + sizeof(device.features) / sizeof(VkBool32), VK_TRUE);
	}

	// Returns the driver to one default device with no armed failures. Objects that still live are
	// not deleted: if they are destroyed after a reset, their destruction is counted without a
	// creation, so a reset belongs between tests, when everything is gone.
	void fake_reset() {
		fake_failures.clear();
		fake_calls.clear();
		fake_counts.clear();
		// Config and Record are cleared byte by byte, which holds only while they contain plain
		// data; a member such as std::string would be broken by this.
		memset(&fake_record, 0, sizeof(fake_record));
		memset(&fake_config, 0, sizeof(fake_config));
		snprintf(fake_config.instance_extensions, sizeof(fake_config.instance_extensions), "VK_KHR_surface VK_KHR_get_physical_device_properties2");
		// Only the first device gets defaults. A test that raises num_devices must fill in the
		// other entries, which are zero here: no memory types, no queue families and no name.
		fake_config.num_devices = 1;
		fake_default_device(fake_config.devices[0], 0);
	}

	// Runs the reset when the library is loaded, so the driver is usable by a loader even if no
	// test calls fakeICDReset. It must stand after the maps and the vector above, since objects of
	// one unit are constructed in the order they are written.
	struct FakeStartup {
		FakeStartup() { fake_reset(); }
	} fake_startup;

	// Vulkan's two-call pattern: with no output array it tells the number, otherwise it copies as
	// many items as fit and reports how many. With 3 items and room for 2 it copies 2, sets the
	// count to 2 and returns VK_INCOMPLETE.
	template <class Type> VkResult fake_enumerate(const Type *items, uint32_t num, uint32_t *count, Type *out) {
		if(out == nullptr) {
			*count = num;
			return VK_SUCCESS;
		}
		uint32_t copied = std::min(*count, num);
		std::copy(items, items + copied, out);
		*count = copied;
		return (copied < num) ? VK_INCOMPLETE : VK_SUCCESS;
	}

	/*
	 * Instance
	 */
	VKAPI_ATTR VkResult VKAPI_CALL fakeEnumerateInstanceVersion(uint32_t *version) {
		*version = VK_MAKE_API_VERSION(0, 1, 3, 239);
		return VK_SUCCESS;
	}

	// Splits a space-separated list into extension records. Several spaces in a row count as one,
	// and spaces at the end give no entry, so lists may be edited freely.
	std::vector<VkExtensionProperties> fake_extensions(const char *list) {
		std::vector<VkExtensionProperties> ret;
		const char *s = list;
		while(*s) {
			while(*s == ' ') s++;
			const char *e = s;
			while(*e && *e != ' ') e++;
			if(e > s) {
				VkExtensionProperties property = {};
				// The record is zeroed first and one byte is held back, so a name that is too long
				// is cut and still terminated.
				memcpy(property.extensionName, s, std::min<size_t>(e - s, VK_MAX_EXTENSION_NAME_SIZE - 1));
				property.specVersion = 1;
				ret.push_back(property);
			}
			s = e;
		}
		return ret;
	}

	VKAPI_ATTR VkResult VKAPI_CALL fakeEnumerateInstanceExtensionProperties(const char *layer, uint32_t *count, VkExtensionProperties *properties) {
		if(VkResult result = fake_call("vkEnumerateInstanceExtensionProperties")) return result;
		// The driver has no layers, so a query for the extensions of a layer is refused.
		if(layer) return VK_ERROR_LAYER_NOT_PRESENT;
		std::vector<VkExtensionProperties> extensions = fake_extensions(fake_config.instance_extensions);
		return fake_enumerate(extensions.data(), (uint32_t)extensions.size(), count, properties);
	}

	VKAPI_ATTR VkResult VKAPI_CALL fakeCreateInstance(const VkInstanceCreateInfo *info, const VkAllocationCallbacks *, VkInstance *instance) {
		if(VkResult result = fake_call("vkCreateInstance")) return result;
		// Cleared on each attempt that gets past an armed failure. If an extension is then
		// refused, the record holds the names accepted before it.
		fake_record.instance_extensions[0] = '\0';
		for(uint32_t i = 0; i < info->enabledExtensionCount; i++) {
			// The names are checked before anything is allocated, so a refusal leaves nothing to
			// release and no creation counted.
			if(!fake_contains(fake_config.instance_extensions, info->ppEnabledExtensionNames[i])) return VK_ERROR_EXTENSION_NOT_PRESENT;
			fake_append(fake_record.instance_extensions, info->ppEnabledExtensionNames[i]);
		}
		fake_record.instance_api = info->pApplicationInfo ? info->pApplicationInfo->apiVersion : 0;
		FakeInstance *ret = new FakeInstance();
		// Writes the value the loader looks for in a new dispatchable object before it puts its
		// own table there. Every dispatchable object the driver hands out needs this, or the
		// loader rejects it.
		set_loader_magic_value(ret);
		// The list of devices is fixed here: a later change of num_devices is seen by the next
		// instance, while changes inside a device's entry are seen at once. The second condition
		// keeps the index within the configuration's array.
		for(uint32_t i = 0; i < fake_config.num_devices && i < MaxDevices; i++) {
			FakePhysical *physical = new FakePhysical();
			set_loader_magic_value(physical);
			physical->index = i;
			ret->physicals.push_back(physical);
		}
		fake_created(VK_OBJECT_TYPE_INSTANCE);
		*instance = reinterpret_cast<VkInstance>(ret);
		return VK_SUCCESS;
	}

	VKAPI_ATTR void VKAPI_CALL fakeDestroyInstance(VkInstance instance, const VkAllocationCallbacks *) {
		fake_call("vkDestroyInstance");
		// Destroying a null handle is legal, and has been counted as a call but not as a destroyed
		// object.
		if(instance == nullptr) return;
		FakeInstance *fake = reinterpret_cast<FakeInstance *>(instance);
		// The physical devices belong to the instance; Vulkan has no call to destroy them.
		for(FakePhysical *physical : fake->physicals) delete physical;
		delete fake;
		fake_destroyed(VK_OBJECT_TYPE_INSTANCE);
	}

	VKAPI_ATTR VkResult VKAPI_CALL fakeEnumeratePhysicalDevices(VkInstance instance, uint32_t *count, VkPhysicalDevice *devices) {
		if(VkResult result = fake_call("vkEnumeratePhysicalDevices")) return result;
		FakeInstance *fake = reinterpret_cast<FakeInstance *>(instance);
		std::vector<VkPhysicalDevice> handles;
		// The handles are collected on each call from the stored objects, so the order is that of
		// the configuration.
		for(FakePhysical *physical : fake->physicals) handles.push_back(reinterpret_cast<VkPhysicalDevice>(physical));
		return fake_enumerate(handles.data(), (uint32_t)handles.size(), count, devices);
	}

	VKAPI_ATTR VkResult VKAPI_CALL fakeEnumeratePhysicalDeviceGroups(VkInstance instance, uint32_t *count, VkPhysicalDeviceGroupProperties *groups) {
		if(VkResult result = fake_call("vkEnumeratePhysicalDeviceGroups")) return result;
		FakeInstance *fake = reinterpret_cast<FakeInstance *>(instance);
		// every device is in exactly one group: a configured group where it is first, alone otherwise
		std::vector<VkPhysicalDeviceGroupProperties> ret;
		// With 3 devices and one configured group of 0 and 2, device 0 yields the group of both,
		// device 1 yields a group of its own, and device 2 is skipped as it is not first in its
		// group. The answer is two groups.
		for(uint32_t i = 0; i < fake->physicals.size(); i++) {
			const Group *member = nullptr;
			for(uint32_t j = 0; j < fake_config.num_groups; j++) {
				const Group &group = fake_config.groups[j];
				// No break here: if the device is listed in several configured groups, the last
				// one counts.
				if(std::find(group.devices, group.devices + group.count, i) != group.devices + group.count) member = &group;
			}
			if(member && member->devices[0] != i) continue;
			VkPhysicalDeviceGroupProperties group = {};
			group.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_GROUP_PROPERTIES;
			if(member) {
				// Stops at the first listed device that the instance does not have, so a group
				// configured with devices 0 and 5 on an instance of two is reported with device 0
				// alone.
				for(uint32_t j = 0; j < member->count && member->devices[j] < fake->physicals.size(); j++) {
					group.physicalDevices[group.physicalDeviceCount++] = reinterpret_cast<VkPhysicalDevice>(fake->physicals[member->devices[j]]);
				}
			} else {
				group.physicalDevices[group.physicalDeviceCount++] = reinterpret_cast<VkPhysicalDevice>(fake->physicals[i]);
			}
			ret.push_back(group);
		}
		if(groups == nullptr) {
			*count = (uint32_t)ret.size();
			return VK_SUCCESS;
		}
		uint32_t copied = std::min(*count, (uint32_t)ret.size());
		for(uint32_t i = 0; i < copied; i++) {
			if(groups[i].sType != VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_GROUP_PROPERTIES) fake_misuse("vkEnumeratePhysicalDeviceGroups: sType not set");
			// The caller's chain pointer is kept while the rest of the record is overwritten;
			// copying the local record whole would cut the caller's chain.
			void *next = groups[i].pNext;
			groups[i] = ret[i];
			groups[i].pNext = next;
		}
		*count = copied;
		return (copied < ret.size()) ? VK_INCOMPLETE : VK_SUCCESS;
	}

	/*
	 * Physical device
	 */
	VKAPI_ATTR void VKAPI_CALL fakeGetPhysicalDeviceProperties(VkPhysicalDevice physical, VkPhysicalDeviceProperties *properties) {
		fake_call("vkGetPhysicalDeviceProperties");
		*properties = fake_physical(physical).properties;
	}

	VKAPI_ATTR void VKAPI_CALL fakeGetPhysicalDeviceProperties2(VkPhysicalDevice physical, VkPhysicalDeviceProperties2 *properties) {
		fake_call("vkGetPhysicalDeviceProperties2");
		const Device &device = fake_physical(physical);
		properties->properties = device.properties;
		// Walks the caller's chain by the common header and fills the records it knows. Others are
		// passed over without a change, so the caller sees whatever it had put there.
		for(VkBaseOutStructure *s = reinterpret_cast<VkBaseOutStructure *>(properties->pNext); s; s = s->pNext) {
			if(s->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES) {
				VkPhysicalDeviceDriverProperties *driver = reinterpret_cast<VkPhysicalDeviceDriverProperties *>(s);
				driver->driverID = device.driver_id;
				snprintf(driver->driverName, sizeof(driver->driverName), "fake");
				snprintf(driver->driverInfo, sizeof(driver->driverInfo), "scripted test driver");
				driver->conformanceVersion = { 1, 3, 0, 0 };
			} else if(s->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PCI_BUS_INFO_PROPERTIES_EXT) {
				VkPhysicalDevicePCIBusInfoPropertiesEXT *pci = reinterpret_cast<VkPhysicalDevicePCIBusInfoPropertiesEXT *>(s);
				pci->pciDomain = 0;
				pci->pciBus = device.pci_bus;
				pci->pciDevice = 0;
				pci->pciFunction = 0;
			} else if(s->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SUBGROUP_PROPERTIES) {
				VkPhysicalDeviceSubgroupProperties *subgroup = reinterpret_cast<VkPhysicalDeviceSubgroupProperties *>(s);
				subgroup->subgroupSize = 32;
				subgroup->supportedStages = VK_SHADER_STAGE_COMPUTE_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
				subgroup->supportedOperations = VK_SUBGROUP_FEATURE_BASIC_BIT | VK_SUBGROUP_FEATURE_BALLOT_BIT;
			}
		}
	}

	VKAPI_ATTR void VKAPI_CALL fakeGetPhysicalDeviceFeatures(VkPhysicalDevice physical, VkPhysicalDeviceFeatures *features) {
		fake_call("vkGetPhysicalDeviceFeatures");
		*features = fake_physical(physical).features;
	}

	VKAPI_ATTR void VKAPI_CALL fakeGetPhysicalDeviceFeatures2(VkPhysicalDevice physical, VkPhysicalDeviceFeatures2 *features) {
		fake_call("vkGetPhysicalDeviceFeatures2");
		const Device &device = fake_physical(physical);
		features->features = device.features;
		// a record of an extension the device does not offer is left as it is, as drivers do
		for(VkBaseOutStructure *s = reinterpret_cast<VkBaseOutStructure *>(features->pNext); s; s = s->pNext) {
			const FakeFeatureRecord *record = fake_feature_record(s->sType);
			// Core records have no extension and are filled for every device, whatever API version
			// it is configured to report.
			if(record == nullptr || (record->extension && !fake_contains(device.extensions, record->extension))) continue;
			VkBool32 *members = reinterpret_cast<VkBool32 *>(s + 1);
			// The number of members comes from the size: the 16-bit storage record has 32 bytes on
			// a 64-bit build, less the 16 of the header, which gives 4 values. With an odd number
			// of members the padding at the end is written too, still within the record.
			for(uint32_t i = 0; i < (record->size - (uint32_t)sizeof(VkBaseOutStructure)) / sizeof(VkBool32); i++) {
				members[i] = fake_disabled(device, s->sType, i) ? VK_FALSE : VK_TRUE;
			}
		}
	}

	VKAPI_ATTR void VKAPI_CALL fakeGetPhysicalDeviceMemoryProperties(VkPhysicalDevice physical, VkPhysicalDeviceMemoryProperties *memory) {
		fake_call("vkGetPhysicalDeviceMemoryProperties");
		*memory = fake_physical(physical).memory;
	}

	VKAPI_ATTR void VKAPI_CALL fakeGetPhysicalDeviceMemoryProperties2(VkPhysicalDevice physical, VkPhysicalDeviceMemoryProperties2 *memory) {
		fake_call("vkGetPhysicalDeviceMemoryProperties2");
		memory->memoryProperties = fake_physical(physical).memory;
	}

	VKAPI_ATTR void VKAPI_CALL fakeGetPhysicalDeviceQueueFamilyProperties(VkPhysicalDevice physical, uint32_t *count, VkQueueFamilyProperties *families) {
		fake_call("vkGetPhysicalDeviceQueueFamilyProperties");
		const Device &device = fake_physical(physical);
		// The result is dropped because this query returns nothing in Vulkan; a caller with too
		// small an array sees it by the count alone.
		fake_enumerate(device.families, device.num_families, count, families);
	}

	VKAPI_ATTR void VKAPI_CALL fakeGetPhysicalDeviceQueueFamilyProperties2(VkPhysicalDevice physical, uint32_t *count, VkQueueFamilyProperties2 *families) {
		fake_call("vkGetPhysicalDeviceQueueFamilyProperties2");
		const Device &device = fake_physical(physical);
		if(families == nullptr) {
			*count = device.num_families;
			return;
		}
		*count = std::min(*count, device.num_families);
		// Only the inner structure is written, so the type and chain of the caller's records stay
		// as they were.
		for(uint32_t i = 0; i < *count; i++) families[i].queueFamilyProperties = device.families[i];
	}

	VKAPI_ATTR void VKAPI_CALL fakeGetPhysicalDeviceFormatProperties(VkPhysicalDevice, VkFormat format, VkFormatProperties *properties) {
		fake_call("vkGetPhysicalDeviceFormatProperties");
		*properties = {};
		// An undefined format keeps the zeros and so supports nothing. Every other format gets the
		// same broad set, whichever device is asked.
		if(format != VK_FORMAT_UNDEFINED) {
			VkFormatFeatureFlags all = VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT | VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT |
				VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BLEND_BIT | VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT | VK_FORMAT_FEATURE_TRANSFER_SRC_BIT |
				VK_FORMAT_FEATURE_TRANSFER_DST_BIT | VK_FORMAT_FEATURE_BLIT_SRC_BIT | VK_FORMAT_FEATURE_BLIT_DST_BIT;
			// The depth and stencil formats are one unbroken range of the enumeration. They can be
			// sampled, attached and copied, but get no storage, blending, blit or linear filter
			// bits.
			if(format >= VK_FORMAT_D16_UNORM && format <= VK_FORMAT_D32_SFLOAT_S8_UINT) {
				all = VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_FORMAT_FEATURE_TRANSFER_SRC_BIT | VK_FORMAT_FEATURE_TRANSFER_DST_BIT;
			}
			properties->optimalTilingFeatures = all;
			properties->linearTilingFeatures = all;
			properties->bufferFeatures = VK_FORMAT_FEATURE_UNIFORM_TEXEL_BUFFER_BIT | VK_FORMAT_FEATURE_STORAGE_TEXEL_BUFFER_BIT | VK_FORMAT_FEATURE_VERTEX_BUFFER_BIT;
		}
	}

	VKAPI_ATTR void VKAPI_CALL fakeGetPhysicalDeviceFormatProperties2(VkPhysicalDevice physical, VkFormat format, VkFormatProperties2 *properties) {
		// Counted as vkGetPhysicalDeviceFormatProperties, as the work is forwarded to it.
		fakeGetPhysicalDeviceFormatProperties(physical, format, &properties->formatProperties);
	}

	VKAPI_ATTR VkResult VKAPI_CALL fakeGetPhysicalDeviceImageFormatProperties(VkPhysicalDevice, VkFormat, VkImageType, VkImageTiling, VkImageUsageFlags, VkImageCreateFlags, VkImageFormatProperties *properties) {
		// The format, type and usage are ignored, so an unsupported combination can be played only
		// by arming a failure here. The 13 mip levels match the extent of 4096: halving it 12
		// times ends at 1, which makes 13 sizes.
		if(VkResult result = fake_call("vkGetPhysicalDeviceImageFormatProperties")) return result;
		*properties = { { 4096, 4096, 256 }, 13, 256, VK_SAMPLE_COUNT_1_BIT | VK_SAMPLE_COUNT_4_BIT, 1ull << 32 };
		return VK_SUCCESS;
	}

	VKAPI_ATTR VkResult VKAPI_CALL fakeGetPhysicalDeviceImageFormatProperties2(VkPhysicalDevice physical, const VkPhysicalDeviceImageFormatInfo2 *info, VkImageFormatProperties2 *properties) {
		return fakeGetPhysicalDeviceImageFormatProperties(physical, info->format, info->type, info->tiling, info->usage, info->flags, &properties->imageFormatProperties);
	}

	VKAPI_ATTR void VKAPI_CALL fakeGetPhysicalDeviceSparseImageFormatProperties(VkPhysicalDevice, VkFormat, VkImageType, VkSampleCountFlagBits, VkImageUsageFlags, VkImageTiling, uint32_t *count, VkSparseImageFormatProperties *) {
		*count = 0;
	}

	VKAPI_ATTR void VKAPI_CALL fakeGetPhysicalDeviceSparseImageFormatProperties2(VkPhysicalDevice, const VkPhysicalDeviceSparseImageFormatInfo2 *, uint32_t *count, VkSparseImageFormatProperties2 *) {
		*count = 0;
	}

	VKAPI_ATTR VkResult VKAPI_CALL fakeEnumerateDeviceExtensionProperties(VkPhysicalDevice physical, const char *layer, uint32_t *count, VkExtensionProperties *properties) {
		if(VkResult result = fake_call("vkEnumerateDeviceExtensionProperties")) return result;
		if(layer) return VK_ERROR_LAYER_NOT_PRESENT;
		std::vector<VkExtensionProperties> extensions = fake_extensions(fake_physical(physical).extensions);
		return fake_enumerate(extensions.data(), (uint32_t)extensions.size(), count, properties);
	}

	VKAPI_ATTR VkResult VKAPI_CALL fakeEnumerateDeviceLayerProperties(VkPhysicalDevice, uint32_t *count, VkLayerProperties *) {
		*count = 0;
		return VK_SUCCESS;
	}

	VKAPI_ATTR void VKAPI_CALL fakeGetPhysicalDeviceExternalBufferProperties(VkPhysicalDevice, const VkPhysicalDeviceExternalBufferInfo *, VkExternalBufferProperties *properties) {
		properties->externalMemoryProperties = {};
	}

	VKAPI_ATTR void VKAPI_CALL fakeGetPhysicalDeviceExternalFenceProperties(VkPhysicalDevice physical, const VkPhysicalDeviceExternalFenceInfo *info, VkExternalFenceProperties *properties) {
		// The configured features apply to opaque file descriptors alone; any other handle type is
		// reported as unsupported.
		bool fd = (info->handleType == VK_EXTERNAL_FENCE_HANDLE_TYPE_OPAQUE_FD_BIT);
		properties->exportFromImportedHandleTypes = properties->compatibleHandleTypes = 0;
		properties->externalFenceFeatures = fd ? fake_physical(physical).external_fence_features : 0;
	}

	VKAPI_ATTR void VKAPI_CALL fakeGetPhysicalDeviceExternalSemaphoreProperties(VkPhysicalDevice physical, const VkPhysicalDeviceExternalSemaphoreInfo *info, VkExternalSemaphoreProperties *properties) {
		// Same rule as for fences above, with the device's own setting for semaphores.
		bool fd = (info->handleType == VK_EXTERNAL_SEMAPHORE_HANDLE_TYPE_OPAQUE_FD_BIT);
		properties->exportFromImportedHandleTypes = properties->compatibleHandleTypes = 0;
		properties->externalSemaphoreFeatures = fd ? fake_physical(physical).external_semaphore_features : 0;
	}

	/*
	 * Device
	 */
	void fake_record_chain(DeviceRecord &record, const void *next) {
		// Copies the chain into the record, as the caller's structures may be gone when the test
		// looks at them. Extra feature records are not compared with what the device offers; that
		// check is made for pEnabledFeatures alone.
		for(const VkBaseInStructure *s = reinterpret_cast<const VkBaseInStructure *>(next); s; s = s->pNext) {
			if(s->sType == VK_STRUCTURE_TYPE_DEVICE_GROUP_DEVICE_CREATE_INFO) {
				record.group_count = reinterpret_cast<const VkDeviceGroupDeviceCreateInfo *>(s)->physicalDeviceCount;
			}
			// The chain is cut at the room in the record and reported once, so later records are
			// neither stored nor looked at.
			if(record.num_chain == MaxChain) {
				fake_misuse("vkCreateDevice: chain longer than %u records", (uint32_t)MaxChain);
				break;
			}
			ChainRecord &chain = record.chain[record.num_chain++];
			chain.type = s->sType;
			// Unknown types get size 0: the record then shows that such a structure was in the
			// chain, but none of its contents.
			chain.size = fake_feature_size(s->sType);
			if(s->sType == VK_STRUCTURE_TYPE_DEVICE_GROUP_DEVICE_CREATE_INFO) chain.size = sizeof(VkDeviceGroupDeviceCreateInfo);
			memset(chain.data, 0, sizeof(chain.data));
			memcpy(chain.data, s, chain.size);
			// The copied link points into the caller's memory, so it is cleared; the order of the
			// chain is that of the array. A record of size 0 has no header to clear.
			if(chain.size) reinterpret_cast<VkBaseOutStructure *>(chain.data)->pNext = nullptr;
		}
	}

	VKAPI_ATTR VkResult VKAPI_CALL fakeCreateDevice(VkPhysicalDevice physical, const VkDeviceCreateInfo *info, const VkAllocationCallbacks *, VkDevice *device) {
		if(VkResult result = fake_call("vkCreateDevice")) return result;
		uint32_t index = reinterpret_cast<FakePhysical *>(physical)->index;
		const Device &config = fake_config.devices[index];
		DeviceRecord &record = fake_record.device;
		// An armed failure returns before this and leaves the previous device's record in place;
		// any attempt that gets here replaces it, even one that is refused further down.
		memset(&record, 0, sizeof(record));
		record.physical = index;
		for(uint32_t i = 0; i < info->enabledExtensionCount; i++) {
			if(!fake_contains(config.extensions, info->ppEnabledExtensionNames[i])) return VK_ERROR_EXTENSION_NOT_PRESENT;
			fake_append(record.extensions, info->ppEnabledExtensionNames[i]);
		}
		for(uint32_t i = 0; i < info->queueCreateInfoCount; i++) {
			const VkDeviceQueueCreateInfo &queue = info->pQueueCreateInfos[i];
			// The family is compared first, so that the next conditions read a valid entry. Asking
			// for 0 queues or for more than the family has is reported as misuse and also fails
			// the call.
			if(queue.queueFamilyIndex >= config.num_families || queue.queueCount == 0 || queue.queueCount > config.families[queue.queueFamilyIndex].queueCount) {
				fake_misuse("vkCreateDevice: %u queues of family %u", queue.queueCount, queue.queueFamilyIndex);
				return VK_ERROR_INITIALIZATION_FAILED;
			}
			for(uint32_t j = 0; j < i; j++) {
				// Vulkan wants each family named once in the list. This is reported, but the
				// device is made all the same.
				if(info->pQueueCreateInfos[j].queueFamilyIndex == queue.queueFamilyIndex) fake_misuse("vkCreateDevice: family %u requested twice", queue.queueFamilyIndex);
			}
			if(i < MaxQueueInfos) {
				record.queue_infos[record.num_queue_infos] = queue;
				// The priorities belong to the caller and may not outlive the call, so the copy
				// keeps no pointer to them. Entries beyond MaxQueueInfos are checked and created
				// but not recorded.
				record.queue_infos[record.num_queue_infos].pQueuePriorities = nullptr;
				record.num_queue_infos++;
			}
		}
		if(info->pEnabledFeatures) {
			record.has_features = true;
			record.features = *info->pEnabledFeatures;
			const VkBool32 *enabled = reinterpret_cast<const VkBool32 *>(info->pEnabledFeatures);
			const VkBool32 *offered = reinterpret_cast<const VkBool32 *>(&config.features);
			// Compares both structures member by member as arrays of VkBool32. The record already
			// holds the requested features when the call is refused, so a test can see what was
			// asked for.
			for(uint32_t i = 0; i < sizeof(VkPhysicalDeviceFeatures) / sizeof(VkBool32); i++) {
				if(enabled[i] && !offered[i]) return VK_ERROR_FEATURE_NOT_PRESENT;
			}
		}
		fake_record_chain(record, info->pNext);
		FakeDevice *ret = new FakeDevice();
		set_loader_magic_value(ret);
		ret->physical = index;
		// All queues are made here, since vkGetDeviceQueue just looks them up. A request for 2
		// queues of family 0 gives indices 0 and 1, each with its own serials.
		for(uint32_t i = 0; i < info->queueCreateInfoCount; i++) {
			const VkDeviceQueueCreateInfo &queue = info->pQueueCreateInfos[i];
			for(uint32_t j = 0; j < queue.queueCount; j++) {
				FakeQueue *fake = new FakeQueue();
				set_loader_magic_value(fake);
				fake->family = queue.queueFamilyIndex;
				fake->index = j;
				ret->queues.push_back(fake);
			}
		}
		fake_record.num_devices_created++;
		fake_created(VK_OBJECT_TYPE_DEVICE);
		*device = reinterpret_cast<VkDevice>(ret);
		return VK_SUCCESS;
	}

	VKAPI_ATTR void VKAPI_CALL fakeDestroyDevice(VkDevice device, const VkAllocationCallbacks *) {
		fake_call("vkDestroyDevice");
		if(device == nullptr) return;
		FakeDevice *fake = fake_device(device);
		// the children left behind are reclaimed with the device
		fake_record.leaked_at_device_destroy += (uint32_t)fake->objects.size();
		// The destructors don't touch the list, so it can be walked while its objects are deleted.
		// Reclaimed objects also count as destroyed, which is why leaks have to be read from
		// leaked_at_device_destroy and not from the counts.
		for(FakeObject *object : fake->objects) {
			fake_destroyed(object->type);
			// Tells the FakeMemory destructor not to update the heaps.
			object->device = nullptr;
			delete object;
		}
		// Must come after the objects: the destructor of a command pool asks its buffers whether
		// they are pending, and that reads the queue.
		for(FakeQueue *queue : fake->queues) delete queue;
		delete fake;
		fake_destroyed(VK_OBJECT_TYPE_DEVICE);
	}

	VKAPI_ATTR void VKAPI_CALL fakeGetDeviceQueue(VkDevice device, uint32_t family, uint32_t index, VkQueue *queue) {
		fake_call("vkGetDeviceQueue");
		*queue = nullptr;
		for(FakeQueue *fake : fake_device(device)->queues) {
			// Compares the family and the index that were stored at creation. The handle is the
			// same on each call, and one that was not requested comes back as null with a misuse.
			if(fake->family == family && fake->index == index) *queue = reinterpret_cast<VkQueue>(fake);
		}
		if(*queue == nullptr) fake_misuse("vkGetDeviceQueue: queue %u of family %u was not requested", index, family);
	}

	VKAPI_ATTR void VKAPI_CALL fakeGetDeviceQueue2(VkDevice device, const VkDeviceQueueInfo2 *info, VkQueue *queue) {
		fakeGetDeviceQueue(device, info->queueFamilyIndex, info->queueIndex, queue);
	}

	VKAPI_ATTR VkResult VKAPI_CALL fakeDeviceWaitIdle(VkDevice device) {
		if(VkResult result = fake_call("vkDeviceWaitIdle")) return result;
		// Catching up with the last serial is all it takes to finish the work: fences, command
		// buffers and queries compare with completed.
		for(FakeQueue *queue : fake_device(device)->queues) queue->completed = queue->submitted;
		return VK_SUCCESS;
	}

	/*
	 * Memory
	 */
	VKAPI_ATTR VkResult VKAPI_CALL fakeAllocateMemory(VkDevice device, const VkMemoryAllocateInfo *info, const VkAllocationCallbacks *, VkDeviceMemory *memory) {
		// The result is held back until the request is recorded, so attempts that are made to fail
		// are in the list of allocations too.
		VkResult result = fake_call("vkAllocateMemory");
		FakeDevice *fake = fake_device(device);
		const VkPhysicalDeviceMemoryProperties &properties = fake->config().memory;
		// Entries stop at the size of the array while the counter goes on. The third value tells
		// whether the request had a chain, the fourth that it is not freed yet.
		if(fake_record.num_allocations < MaxAllocations) {
			fake_record.allocations[fake_record.num_allocations] = { info->allocationSize, info->memoryTypeIndex, info->pNext != nullptr, false };
		}
		fake_record.num_allocations++;
		if(result) return result;
		// Checks the index before it is used on the type table. Zero bytes are illegal in Vulkan
		// and are treated in the same way.
		if(info->memoryTypeIndex >= properties.memoryTypeCount || info->allocationSize == 0) {
			fake_misuse("vkAllocateMemory: %llu bytes of type %u", (unsigned long long)info->allocationSize, info->memoryTypeIndex);
			return VK_ERROR_OUT_OF_DEVICE_MEMORY;
		}
		uint32_t heap = properties.memoryTypes[info->memoryTypeIndex].heapIndex;
		// Played against the configured heap: with 900 MiB of 1 GiB in use, a request for 200 MiB
		// is refused. This is a normal answer and no misuse.
		if(fake->heap_used[heap] + info->allocationSize > properties.memoryHeaps[heap].size) return VK_ERROR_OUT_OF_DEVICE_MEMORY;
		FakeMemory *ret = new FakeMemory(fake);
		ret->size = info->allocationSize;
		ret->type = info->memoryTypeIndex;
		ret->heap = heap;
		fake->heap_used[heap] += ret->size;
		*memory = fake_handle<VkDeviceMemory>(ret);
		return VK_SUCCESS;
	}

	VKAPI_ATTR void VKAPI_CALL fakeFreeMemory(VkDevice device, VkDeviceMemory memory, const VkAllocationCallbacks *) {
		fake_call("vkFreeMemory");
		FakeMemory *fake = fake_cast<FakeMemory>(memory);
		if(fake) {
			for(uint32_t i = 0; i < std::min<uint32_t>(fake_record.num_allocations, MaxAllocations); i++) {
				Allocation &allocation = fake_record.allocations[i];
				// Nothing ties an entry to a handle, so the first live one of the same size and
				// type is marked. Of two equal allocations either may be shown as freed; the
				// number of freed ones is what can be relied on.
				if(!allocation.freed && allocation.size == fake->size && allocation.type == fake->type) {
					allocation.freed = true;
					break;
				}
			}
		}
		// Last, because the loop above still reads the size and type of the object that is deleted
		// here.
		fake_destroy(fake_device(device), fake, VK_OBJECT_TYPE_DEVICE_MEMORY, "vkFreeMemory");
	}

	VKAPI_ATTR VkResult VKAPI_CALL fakeMapMemory(VkDevice device, VkDeviceMemory memory, VkDeviceSize offset, VkDeviceSize size, VkMemoryMapFlags, void **data) {
		if(VkResult result = fake_call("vkMapMemory")) return result;
		FakeMemory *fake = fake_cast<FakeMemory>(memory);
		const VkMemoryType &type = fake_device(device)->config().memory.memoryTypes[fake->type];
		// Default type 0 is device-local without this bit, so a caller that maps it is caught
		// here.
		if(!(type.propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT)) {
			fake_misuse("vkMapMemory: memory type %u is not host visible", fake->type);
			return VK_ERROR_MEMORY_MAP_FAILED;
		}
		if(fake->mapped) {
			fake_misuse("vkMapMemory: memory is mapped already");
			return VK_ERROR_MEMORY_MAP_FAILED;
		}
		// For 4096 bytes, offset 4000 with size 200 ends at 4200 and is refused. VK_WHOLE_SIZE is
		// the largest 64-bit number and must be kept out of the sum, which would wrap around.
		if(offset >= fake->size || (size != VK_WHOLE_SIZE && offset + size > fake->size)) {
			fake_misuse("vkMapMemory: range %llu+%llu out of %llu bytes", (unsigned long long)offset, (unsigned long long)size, (unsigned long long)fake->size);
			return VK_ERROR_MEMORY_MAP_FAILED;
		}
		// The pages are taken on the first map and kept until the memory is freed, so what was
		// written is still there after an unmap and a new map.
		if(fake->mapping == nullptr) {
			// pages are only backed once touched
			fake->mapping_size = (size_t)fake->size;
			// The whole allocation is mapped, whatever range was asked for. Different offsets in
			// later calls thus lead to the same bytes.
			void *mapping = mmap(nullptr, fake->mapping_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
			// mmap reports failure with MAP_FAILED, which is not null; it is tested before the
			// pointer is stored, as the destructor would otherwise unmap it.
			if(mapping == MAP_FAILED) return VK_ERROR_MEMORY_MAP_FAILED;
			fake->mapping = mapping;
		}
		fake->mapped = true;
		*data = static_cast<uint8_t *>(fake->mapping) + offset;
		return VK_SUCCESS;
	}

	VKAPI_ATTR void VKAPI_CALL fakeUnmapMemory(VkDevice, VkDeviceMemory memory) {
		fake_call("vkUnmapMemory");
		FakeMemory *fake = fake_cast<FakeMemory>(memory);
		if(!fake->mapped) fake_misuse("vkUnmapMemory: memory is not mapped");
		// Just the flag changes; the pages stay for the next map and for the destructor.
		fake->mapped = false;
	}

	// Shared by flush and invalidate, which differ in the name and in the flag kept with the
	// range. Broken rules are noted but the call still succeeds, so a test has to look at the
	// misuses.
	VkResult fake_ranges(VkDevice device, uint32_t count, const VkMappedMemoryRange *ranges, bool flush) {
		if(VkResult result = fake_call(flush ? "vkFlushMappedMemoryRanges" : "vkInvalidateMappedMemoryRanges")) return result;
		VkDeviceSize atom = fake_device(device)->config().properties.limits.nonCoherentAtomSize;
		for(uint32_t i = 0; i < count; i++) {
			const VkMappedMemoryRange &range = ranges[i];
			FakeMemory *fake = fake_cast<FakeMemory>(range.memory);
			if(fake_record.num_ranges < MaxRanges) fake_record.ranges[fake_record.num_ranges++] = { range.offset, range.size, flush };
			if(!fake->mapped) fake_misuse("%s: memory is not mapped", flush ? "vkFlushMappedMemoryRanges" : "vkInvalidateMappedMemoryRanges");
			// A size is fine if it is a multiple of the atom or reaches the end of the memory.
			// With an atom of 64 and 1000 bytes, the range 960+40 passes because it ends at 1000,
			// while 0+40 is reported.
			bool aligned_size = (range.size == VK_WHOLE_SIZE) || (range.size % atom == 0) || (range.offset + range.size == fake->size);
			if(range.offset % atom || !aligned_size || (range.size != VK_WHOLE_SIZE && range.offset + range.size > fake->size)) {
				fake_misuse("%s: range %llu+%llu is not aligned to %llu", flush ? "vkFlushMappedMemoryRanges" : "vkInvalidateMappedMemoryRanges",
					(unsigned long long)range.offset, (unsigned long long)range.size, (unsigned long long)atom);
			}
		}
		return VK_SUCCESS;
	}

	VKAPI_ATTR VkResult VKAPI_CALL fakeFlushMappedMemoryRanges(VkDevice device, uint32_t count, const VkMappedMemoryRange *ranges) {
		return fake_ranges(device, count, ranges, true);
	}

	VKAPI_ATTR VkResult VKAPI_CALL fakeInvalidateMappedMemoryRanges(VkDevice device, uint32_t count, const VkMappedMemoryRange *ranges) {
		return fake_ranges(device, count, ranges, false);
	}

	VKAPI_ATTR VkResult VKAPI_CALL fakeBindBufferMemory(VkDevice, VkBuffer, VkDeviceMemory memory, VkDeviceSize) {
		if(VkResult result = fake_call("vkBindBufferMemory")) return result;
		// The binding itself is not stored, so neither the offset nor a second bind of the same
		// buffer is examined.
		if(memory == VK_NULL_HANDLE) fake_misuse("vkBindBufferMemory: null memory");
		return VK_SUCCESS;
	}

	VKAPI_ATTR VkResult VKAPI_CALL fakeBindImageMemory(VkDevice, VkImage, VkDeviceMemory memory, VkDeviceSize) {
		if(VkResult result = fake_call("vkBindImageMemory")) return result;
		if(memory == VK_NULL_HANDLE) fake_misuse("vkBindImageMemory: null memory");
		return VK_SUCCESS;
	}

	VKAPI_ATTR VkResult VKAPI_CALL fakeBindBufferMemory2(VkDevice device, uint32_t count, const VkBindBufferMemoryInfo *infos) {
		for(uint32_t i = 0; i < count; i++) {
			// Each entry counts as one call of vkBindBufferMemory, so a failure armed with nth 2
			// hits the second entry; the entries after it are not processed.
			if(VkResult result = fakeBindBufferMemory(device, infos[i].buffer, infos[i].memory, infos[i].memoryOffset)) return result;
		}
		return VK_SUCCESS;
	}

	VKAPI_ATTR VkResult VKAPI_CALL fakeBindImageMemory2(VkDevice device, uint32_t count, const VkBindImageMemoryInfo *infos) {
		for(uint32_t i = 0; i < count; i++) {
			// Counted per entry as vkBindImageMemory, in the same way as for buffers.
			if(VkResult result = fakeBindImageMemory(device, infos[i].image, infos[i].memory, infos[i].memoryOffset)) return result;
		}
		return VK_SUCCESS;
	}

	VKAPI_ATTR void VKAPI_CALL fakeGetBufferMemoryRequirements(VkDevice device, VkBuffer buffer, VkMemoryRequirements *requirements) {
		fake_call("vkGetBufferMemoryRequirements");
		const Device &config = fake_device(device)->config();
		// At least 1, since a device entry filled in by a test may leave the alignment at 0 and
		// the next line divides by it.
		VkDeviceSize alignment = std::max<VkDeviceSize>(config.buffer_alignment, 1);
		// Rounds up to the alignment: 1000 bytes with 256 become 1255 / 256 = 4 blocks, which is
		// 1024.
		requirements->size = (fake_cast<FakeBuffer>(buffer)->size + alignment - 1) / alignment * alignment;
		requirements->alignment = alignment;
		requirements->memoryTypeBits = config.memory_type_bits;
	}

	VKAPI_ATTR void VKAPI_CALL fakeGetImageMemoryRequirements(VkDevice device, VkImage image, VkMemoryRequirements *requirements) {
		fake_call("vkGetImageMemoryRequirements");
		const FakeImage *fake = fake_cast<FakeImage>(image);
		// The cast on the first factor makes the whole product 64 bits wide. Each factor is at
		// least 1, so that an extent left at 0 does not make the size 0.
		VkDeviceSize texels = (VkDeviceSize)std::max(fake->extent.width, 1u) * std::max(fake->extent.height, 1u) * std::max(fake->extent.depth, 1u) * std::max(fake->layers, 1u);
		// 16 bytes a texel, twice for the mipmaps
		requirements->size = (texels * 16 * (fake->levels > 1 ? 2 : 1) + 4095) & ~VkDeviceSize(4095);
		// The alignment matches the rounding of the size. A 100x100 image with one level needs
		// 160000 bytes and reports 163840, which is 40 blocks of 4096; with mipmaps it is 320000,
		// reported as 323584.
		requirements->alignment = 4096;
		requirements->memoryTypeBits = fake_device(device)->config().memory_type_bits;
	}

	VKAPI_ATTR void VKAPI_CALL fakeGetBufferMemoryRequirements2(VkDevice device, const VkBufferMemoryRequirementsInfo2 *info, VkMemoryRequirements2 *requirements) {
		fakeGetBufferMemoryRequirements(device, info->buffer, &requirements->memoryRequirements);
	}

	VKAPI_ATTR void VKAPI_CALL fakeGetImageMemoryRequirements2(VkDevice device, const VkImageMemoryRequirementsInfo2 *info, VkMemoryRequirements2 *requirements) {
		fakeGetImageMemoryRequirements(device, info->image, &requirements->memoryRequirements);
	}

	VKAPI_ATTR void VKAPI_CALL fakeGetImageSparseMemoryRequirements(VkDevice device, VkImage, uint32_t *count, VkSparseImageMemoryRequirements *requirements) {
		fake_call("vkGetImageSparseMemoryRequirements");
		const VkSparseImageMemoryRequirements &sparse = fake_device(device)->config().sparse_image;
		// A granularity of width 0, the default, stands for a device without sparse image
		// requirements; a test that fills in the configuration gets exactly one record.
		if(sparse.formatProperties.imageGranularity.width == 0) {
			*count = 0;
			return;
		}
		if(requirements && *count > 0) requirements[0] = sparse;
		*count = 1;
	}
	VKAPI_ATTR void VKAPI_CALL fakeGetImageSparseMemoryRequirements2(VkDevice, const VkImageSparseMemoryRequirementsInfo2 *, uint32_t *count, VkSparseImageMemoryRequirements2 *) { *count = 0; }

	VKAPI_ATTR void VKAPI_CALL fakeGetImageSubresourceLayout(VkDevice, VkImage image, const VkImageSubresource *, VkSubresourceLayout *layout) {
		const FakeImage *fake = fake_cast<FakeImage>(image);
		layout->offset = 0;
		// Uses the same 16 bytes a texel as the memory requirements, for any format. The mip level
		// and layer asked for are ignored, and the answer is that of the first level.
		layout->rowPitch = (VkDeviceSize)fake->extent.width * 16;
		layout->depthPitch = layout->arrayPitch = layout->rowPitch * fake->extent.height;
		layout->size = layout->depthPitch * fake->extent.depth;
	}

	/*
	 * Resources and the objects without behaviour
	 */
	VKAPI_ATTR VkResult VKAPI_CALL fakeCreateBuffer(VkDevice device, const VkBufferCreateInfo *info, const VkAllocationCallbacks *, VkBuffer *buffer) {
		if(VkResult result = fake_call("vkCreateBuffer")) return result;
		// The buffer is still created, so that the caller's clean-up runs as usual after the
		// report.
		if(info->size == 0) fake_misuse("vkCreateBuffer: size 0");
		FakeBuffer *ret = new FakeBuffer(fake_device(device));
		ret->size = info->size;
		*buffer = fake_handle<VkBuffer>(ret);
		return VK_SUCCESS;
	}

	VKAPI_ATTR VkResult VKAPI_CALL fakeCreateImage(VkDevice device, const VkImageCreateInfo *info, const VkAllocationCallbacks *, VkImage *image) {
		if(VkResult result = fake_call("vkCreateImage")) return result;
		FakeImage *ret = new FakeImage(fake_device(device));
		// Only these three values are needed later, for the memory requirements and the layout.
		ret->extent = info->extent;
		ret->layers = info->arrayLayers;
		ret->levels = info->mipLevels;
		*image = fake_handle<VkImage>(ret);
		return VK_SUCCESS;
	}

	// For objects with no data of their own: the type is a template argument and the plain
	// FakeObject is enough. On an armed failure the handle is left as the caller had it.
	template <VkObjectType Type, class Handle> VkResult fake_create(const char *name, VkDevice device, Handle *handle) {
		if(VkResult result = fake_call(name)) return result;
		*handle = fake_handle<Handle>(new FakeObject(Type, fake_device(device)));
		return VK_SUCCESS;
	}

	// a create and a destroy function of an object the driver only counts
#define FAKE_OBJECT(NAME, TYPE, HANDLE, INFO) \
	VKAPI_ATTR VkResult VKAPI_CALL fakeCreate##NAME(VkDevice device, const INFO *, const VkAllocationCallbacks *, HANDLE *handle) { \
		return fake_create<TYPE>("vkCreate" #NAME, device, handle); \
	} \
	VKAPI_ATTR void VKAPI_CALL fakeDestroy##NAME(VkDevice device, HANDLE handle, const VkAllocationCallbacks *) { \
		fake_call("vkDestroy" #NAME); \
		fake_destroy(fake_device(device), fake_cast<FakeObject>(handle), TYPE, "vkDestroy" #NAME); \
	}

	// Each line defines a pair such as fakeCreateEvent and fakeDestroyEvent. These are not
	// reachable by themselves: the loader finds them through the FAKE_FUNCTION entries in
	// fake_functions, so a new object needs its lines in both places.
	FAKE_OBJECT(Event, VK_OBJECT_TYPE_EVENT, VkEvent, VkEventCreateInfo)
	FAKE_OBJECT(BufferView, VK_OBJECT_TYPE_BUFFER_VIEW, VkBufferView, VkBufferViewCreateInfo)
	FAKE_OBJECT(ImageView, VK_OBJECT_TYPE_IMAGE_VIEW, VkImageView, VkImageViewCreateInfo)
	FAKE_OBJECT(ShaderModule, VK_OBJECT_TYPE_SHADER_MODULE, VkShaderModule, VkShaderModuleCreateInfo)
	FAKE_OBJECT(PipelineCache, VK_OBJECT_TYPE_PIPELINE_CACHE, VkPipelineCache, VkPipelineCacheCreateInfo)
	FAKE_OBJECT(PipelineLayout, VK_OBJECT_TYPE_PIPELINE_LAYOUT, VkPipelineLayout, VkPipelineLayoutCreateInfo)
	FAKE_OBJECT(DescriptorSetLayout, VK_OBJECT_TYPE_DESCRIPTOR_SET_LAYOUT, VkDescriptorSetLayout, VkDescriptorSetLayoutCreateInfo)
	FAKE_OBJECT(Framebuffer, VK_OBJECT_TYPE_FRAMEBUFFER, VkFramebuffer, VkFramebufferCreateInfo)
	FAKE_OBJECT(RenderPass, VK_OBJECT_TYPE_RENDER_PASS, VkRenderPass, VkRenderPassCreateInfo)
	FAKE_OBJECT(SamplerYcbcrConversion, VK_OBJECT_TYPE_SAMPLER_YCBCR_CONVERSION, VkSamplerYcbcrConversion, VkSamplerYcbcrConversionCreateInfo)
	FAKE_OBJECT(DescriptorUpdateTemplate, VK_OBJECT_TYPE_DESCRIPTOR_UPDATE_TEMPLATE, VkDescriptorUpdateTemplate, VkDescriptorUpdateTemplateCreateInfo)
	FAKE_OBJECT(AccelerationStructureKHR, VK_OBJECT_TYPE_ACCELERATION_STRUCTURE_KHR, VkAccelerationStructureKHR, VkAccelerationStructureCreateInfoKHR)
#undef FAKE_OBJECT

	// samplers and semaphores: the last create info is recorded
	VKAPI_ATTR VkResult VKAPI_CALL fakeCreateSampler(VkDevice device, const VkSamplerCreateInfo *info, const VkAllocationCallbacks *, VkSampler *sampler) {
		if(VkResult result = fake_call("vkCreateSampler")) return result;
		// A shallow copy for the test to read. The chain pointer is dropped, as it leads into
		// memory of the caller, and the one record of interest is read out below.
		fake_record.sampler = *info;
		fake_record.sampler.pNext = nullptr;
		// Cleared first so that a sampler without the reduction record does not show the one of
		// the sampler before it.
		fake_record.sampler_reduction = false;
		for(const VkBaseInStructure *s = reinterpret_cast<const VkBaseInStructure *>(info->pNext); s; s = s->pNext) {
			if(s->sType != VK_STRUCTURE_TYPE_SAMPLER_REDUCTION_MODE_CREATE_INFO) continue;
			fake_record.sampler_reduction = true;
			fake_record.sampler_reduction_mode = reinterpret_cast<const VkSamplerReductionModeCreateInfo *>(s)->reductionMode;
		}
		// The setting is compared with the features the device offers, not with those enabled when
		// it was created.
		if(info->anisotropyEnable && !fake_device(device)->config().features.samplerAnisotropy) fake_misuse("vkCreateSampler: anisotropy without the feature");
		*sampler = fake_handle<VkSampler>(new FakeObject(VK_OBJECT_TYPE_SAMPLER, fake_device(device)));
		return VK_SUCCESS;
	}

	VKAPI_ATTR void VKAPI_CALL fakeDestroySampler(VkDevice device, VkSampler sampler, const VkAllocationCallbacks *) {
		fake_call("vkDestroySampler");
		fake_destroy(fake_device(device), fake_cast<FakeObject>(sampler), VK_OBJECT_TYPE_SAMPLER, "vkDestroySampler");
	}

	VKAPI_ATTR VkResult VKAPI_CALL fakeCreateSemaphore(VkDevice device, const VkSemaphoreCreateInfo *info, const VkAllocationCallbacks *, VkSemaphore *semaphore) {
		if(VkResult result = fake_call("vkCreateSemaphore")) return result;
		// Starts from what Vulkan assumes when the chain says nothing, a binary semaphore that is
		// not exported; the chain below may change both.
		fake_record.semaphore_type = VK_SEMAPHORE_TYPE_BINARY;
		fake_record.semaphore_exported = false;
		for(const VkBaseInStructure *s = reinterpret_cast<const VkBaseInStructure *>(info->pNext); s; s = s->pNext) {
			if(s->sType == VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO) fake_record.semaphore_type = reinterpret_cast<const VkSemaphoreTypeCreateInfo *>(s)->semaphoreType;
			if(s->sType == VK_STRUCTURE_TYPE_EXPORT_SEMAPHORE_CREATE_INFO) fake_record.semaphore_exported = true;
		}
		*semaphore = fake_handle<VkSemaphore>(new FakeObject(VK_OBJECT_TYPE_SEMAPHORE, fake_device(device)));
		return VK_SUCCESS;
	}

	VKAPI_ATTR void VKAPI_CALL fakeDestroySemaphore(VkDevice device, VkSemaphore semaphore, const VkAllocationCallbacks *) {
		fake_call("vkDestroySemaphore");
		fake_destroy(fake_device(device), fake_cast<FakeObject>(semaphore), VK_OBJECT_TYPE_SEMAPHORE, "vkDestroySemaphore");
	}

	// exported handles are real descriptors (of /dev/null); a successful import owns the one it is given
	VkResult fake_export_fd(const char *name, int *fd) {
		if(VkResult result = fake_call(name)) return result;
		*fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
		// Reached when the process has no descriptors left. The export is counted only after the
		// descriptor exists, and from then on the caller has to close it.
		if(*fd == -1) return VK_ERROR_TOO_MANY_OBJECTS;
		fake_record.num_fd_exports++;
		return VK_SUCCESS;
	}

	VkResult fake_import_fd(const char *name, int fd) {
		if(VkResult result = fake_call(name)) return result;
		// fcntl with F_GETFD has no side effects and fails for a number that is not an open
		// descriptor. In this case, and on an armed failure, the descriptor is not closed and
		// stays with the caller.
		if(fcntl(fd, F_GETFD) == -1) {
			fake_misuse("%s: invalid file descriptor", name);
			return VK_ERROR_INVALID_EXTERNAL_HANDLE;
		}
		// Takes over the ownership by closing it at once, since nothing is done with the contents.
		// A caller that closes it again after a success makes an error of its own.
		close(fd);
		fake_record.num_fd_imports++;
		return VK_SUCCESS;
	}

	VKAPI_ATTR VkResult VKAPI_CALL fakeGetSemaphoreFdKHR(VkDevice, const VkSemaphoreGetFdInfoKHR *, int *fd) { return fake_export_fd("vkGetSemaphoreFdKHR", fd); }
	VKAPI_ATTR VkResult VKAPI_CALL fakeImportSemaphoreFdKHR(VkDevice, const VkImportSemaphoreFdInfoKHR *info) { return fake_import_fd("vkImportSemaphoreFdKHR", info->fd); }
	VKAPI_ATTR VkResult VKAPI_CALL fakeGetFenceFdKHR(VkDevice, const VkFenceGetFdInfoKHR *, int *fd) { return fake_export_fd("vkGetFenceFdKHR", fd); }
	VKAPI_ATTR VkResult VKAPI_CALL fakeImportFenceFdKHR(VkDevice, const VkImportFenceFdInfoKHR *info) { return fake_import_fd("vkImportFenceFdKHR", info->fd); }

	VKAPI_ATTR VkResult VKAPI_CALL fakeCreateRenderPass2(VkDevice device, const VkRenderPassCreateInfo2 *, const VkAllocationCallbacks *, VkRenderPass *pass) {
		// Counted under its own name but as the same kind of object as vkCreateRenderPass makes,
		// so vkDestroyRenderPass accepts both.
		return fake_create<VK_OBJECT_TYPE_RENDER_PASS>("vkCreateRenderPass2", device, pass);
	}

	VKAPI_ATTR void VKAPI_CALL fakeDestroyBuffer(VkDevice device, VkBuffer buffer, const VkAllocationCallbacks *) {
		fake_call("vkDestroyBuffer");
		// Passed as a plain FakeObject so that fake_destroy can check the real kind before
		// anything treats it as a buffer.
		fake_destroy(fake_device(device), fake_cast<FakeObject>(buffer), VK_OBJECT_TYPE_BUFFER, "vkDestroyBuffer");
	}

	VKAPI_ATTR void VKAPI_CALL fakeDestroyImage(VkDevice device, VkImage image, const VkAllocationCallbacks *) {
		fake_call("vkDestroyImage");
		fake_destroy(fake_device(device), fake_cast<FakeObject>(image), VK_OBJECT_TYPE_IMAGE, "vkDestroyImage");
	}

	// Shared by the graphics, compute and ray tracing functions, which pass their own names so
	// that each can be counted and made to fail separately.
	VkResult fake_pipelines(const char *name, VkDevice device, uint32_t count, VkPipeline *pipelines) {
		if(VkResult result = fake_call(name)) {
			// All or nothing: on a failure every handle is null, so the caller's clean-up can pass
			// them all to vkDestroyPipeline.
			std::fill(pipelines, pipelines + count, VK_NULL_HANDLE);
			return result;
		}
		for(uint32_t i = 0; i < count; i++) pipelines[i] = fake_handle<VkPipeline>(new FakeObject(VK_OBJECT_TYPE_PIPELINE, fake_device(device)));
		return VK_SUCCESS;
	}

	VKAPI_ATTR VkResult VKAPI_CALL fakeCreateGraphicsPipelines(VkDevice device, VkPipelineCache, uint32_t count, const VkGraphicsPipelineCreateInfo *, const VkAllocationCallbacks *, VkPipeline *pipelines) {
		return fake_pipelines("vkCreateGraphicsPipelines", device, count, pipelines);
	}

	VKAPI_ATTR VkResult VKAPI_CALL fakeCreateComputePipelines(VkDevice device, VkPipelineCache, uint32_t count, const VkComputePipelineCreateInfo *, const VkAllocationCallbacks *, VkPipeline *pipelines) {
		return fake_pipelines("vkCreateComputePipelines", device, count, pipelines);
	}

	VKAPI_ATTR VkResult VKAPI_CALL fakeCreateRayTracingPipelinesKHR(VkDevice device, VkDeferredOperationKHR, VkPipelineCache, uint32_t count, const VkRayTracingPipelineCreateInfoKHR *, const VkAllocationCallbacks *, VkPipeline *pipelines) {
		return fake_pipelines("vkCreateRayTracingPipelinesKHR", device, count, pipelines);
	}

	VKAPI_ATTR void VKAPI_CALL fakeDestroyPipeline(VkDevice device, VkPipeline pipeline, const VkAllocationCallbacks *) {
		fake_call("vkDestroyPipeline");
		fake_destroy(fake_device(device), fake_cast<FakeObject>(pipeline), VK_OBJECT_TYPE_PIPELINE, "vkDestroyPipeline");
	}

	VKAPI_ATTR VkResult VKAPI_CALL fakeGetPipelineCacheData(VkDevice, VkPipelineCache, size_t *size, void *) {
		*size = 0;
		return VK_SUCCESS;
	}

	VKAPI_ATTR VkDeviceAddress VKAPI_CALL fakeGetBufferDeviceAddress(VkDevice, const VkBufferDeviceAddressInfo *info) {
		// The address of the driver's object serves as the device address: it is not null and
		// differs between live buffers, but there are no buffer contents behind it.
		return (VkDeviceAddress)reinterpret_cast<uintptr_t>(fake_cast<FakeObject>(info->buffer));
	}

	VKAPI_ATTR VkDeviceAddress VKAPI_CALL fakeGetAccelerationStructureDeviceAddressKHR(VkDevice, const VkAccelerationStructureDeviceAddressInfoKHR *info) {
		return (VkDeviceAddress)reinterpret_cast<uintptr_t>(fake_cast<FakeObject>(info->accelerationStructure));
	}

	/*
	 * Fences and queries
	 */
	VKAPI_ATTR VkResult VKAPI_CALL fakeCreateFence(VkDevice device, const VkFenceCreateInfo *info, const VkAllocationCallbacks *, VkFence *fence) {
		if(VkResult result = fake_call("vkCreateFence")) return result;
		FakeFence *ret = new FakeFence(fake_device(device));
		// Describes the last fence created, so it is cleared before the chain is searched.
		fake_record.fence_exported = false;
		for(const VkBaseInStructure *s = reinterpret_cast<const VkBaseInStructure *>(info->pNext); s; s = s->pNext) {
			if(s->sType == VK_STRUCTURE_TYPE_EXPORT_FENCE_CREATE_INFO) fake_record.fence_exported = true;
		}
		// A fence created signalled has no queue, so the status query and the wait both take it as
		// done at once.
		ret->signaled = (info->flags & VK_FENCE_CREATE_SIGNALED_BIT) != 0;
		*fence = fake_handle<VkFence>(ret);
		return VK_SUCCESS;
	}

	VKAPI_ATTR void VKAPI_CALL fakeDestroyFence(VkDevice device, VkFence fence, const VkAllocationCallbacks *) {
		fake_call("vkDestroyFence");
		fake_destroy(fake_device(device), fake_cast<FakeObject>(fence), VK_OBJECT_TYPE_FENCE, "vkDestroyFence");
	}

	VKAPI_ATTR VkResult VKAPI_CALL fakeResetFences(VkDevice, uint32_t count, const VkFence *fences) {
		if(VkResult result = fake_call("vkResetFences")) return result;
		for(uint32_t i = 0; i < count; i++) {
			FakeFence *fence = fake_cast<FakeFence>(fences[i]);
			// Pending means submitted and not waited for yet. The reset is carried out after the
			// report, and clearing the queue cuts the tie to the old submission.
			if(fence->queue && fence->serial > fence->queue->completed) fake_misuse("vkResetFences: fence is pending");
			fence->signaled = false;
			fence->queue = nullptr;
		}
		return VK_SUCCESS;
	}

	VKAPI_ATTR VkResult VKAPI_CALL fakeGetFenceStatus(VkDevice, VkFence fence) {
		if(VkResult result = fake_call("vkGetFenceStatus")) return result;
		// submitted work completes when it is waited for
		const FakeFence *fake = fake_cast<FakeFence>(fence);
		// Two conditions, as signaled is set at submission. A loop that just polls this gets
		// VK_NOT_READY on every turn; some wait has to move the queue's completed serial on.
		if(!fake->signaled || (fake->queue && fake->serial > fake->queue->completed)) return VK_NOT_READY;
		return VK_SUCCESS;
	}

	VKAPI_ATTR VkResult VKAPI_CALL fakeWaitForFences(VkDevice, uint32_t count, const VkFence *fences, VkBool32, uint64_t) {
		if(VkResult result = fake_call("vkWaitForFences")) return result;
		// The wait-all flag and the timeout are not used: every fence in the list is completed,
		// also where one would have been enough.
		for(uint32_t i = 0; i < count; i++) {
			FakeFence *fence = fake_cast<FakeFence>(fences[i]);
			if(!fence->signaled) {
				// a real driver would wait for ever
				fake_misuse("vkWaitForFences: the fence was never submitted");
				return VK_TIMEOUT;
			}
			// Completes all submissions of the queue up to this fence. The maximum keeps the
			// serial from going back when an older fence is waited for later: with completed at 5,
			// a fence of serial 3 leaves it at 5.
			if(fence->queue) fence->queue->completed = std::max(fence->queue->completed, fence->serial);
		}
		return VK_SUCCESS;
	}

	VKAPI_ATTR VkResult VKAPI_CALL fakeCreateQueryPool(VkDevice device, const VkQueryPoolCreateInfo *info, const VkAllocationCallbacks *, VkQueryPool *pool) {
		if(VkResult result = fake_call("vkCreateQueryPool")) return result;
		if(info->queryCount == 0) fake_misuse("vkCreateQueryPool: no queries");
		FakeQueryPool *ret = new FakeQueryPool(fake_device(device));
		ret->size = info->queryCount;
		// The sizes go up to the room in the record, the counter beyond it; a reader must not use
		// the counter alone as the array's length.
		if(fake_record.num_query_pools < MaxResets) fake_record.query_pool_sizes[fake_record.num_query_pools] = info->queryCount;
		fake_record.num_query_pools++;
		*pool = fake_handle<VkQueryPool>(ret);
		return VK_SUCCESS;
	}

	VKAPI_ATTR void VKAPI_CALL fakeDestroyQueryPool(VkDevice device, VkQueryPool pool, const VkAllocationCallbacks *) {
		fake_call("vkDestroyQueryPool");
		fake_destroy(fake_device(device), fake_cast<FakeObject>(pool), VK_OBJECT_TYPE_QUERY_POOL, "vkDestroyQueryPool");
	}

	// results are zeros, ready once every submission is done (a wait completes them); the
	// availability is the last value of each query's stride
	VKAPI_ATTR VkResult VKAPI_CALL fakeGetQueryPoolResults(VkDevice device, VkQueryPool, uint32_t, uint32_t count, size_t size, void *data, VkDeviceSize stride, VkQueryResultFlags flags) {
		if(VkResult result = fake_call("vkGetQueryPoolResults")) return result;
		bool busy = false;
		for(FakeQueue *queue : fake_device(device)->queues) {
			// The wait flag finishes the work on all queues of the device, as the pool does not
			// know which queue wrote its queries.
			if(flags & VK_QUERY_RESULT_WAIT_BIT) queue->completed = queue->submitted;
			busy |= (queue->submitted > queue->completed);
		}
		// Clears the whole buffer, so while work is outstanding the values and the availability
		// both read as 0.
		memset(data, 0, size);
		size_t value_size = (flags & VK_QUERY_RESULT_64_BIT) ? 8 : 4;
		if(!busy && (flags & VK_QUERY_RESULT_WITH_AVAILABILITY_BIT)) {
			for(uint32_t i = 0; i < count && (i + 1) * stride <= size; i++) {
				// With 64-bit values, availability and a stride of 16, the flag of query 0 is at
				// byte 8 and that of query 1 at byte 24. The loop condition ends it before a
				// stride that would not fit into the buffer.
				memset(static_cast<uint8_t *>(data) + (i + 1) * stride - value_size, 0, value_size);
				// One byte is enough for the value 1 on a little-endian machine, the rest being
				// zero already.
				static_cast<uint8_t *>(data)[(i + 1) * stride - value_size] = 1;
			}
		}
		return busy ? VK_NOT_READY : VK_SUCCESS;
	}

	/*
	 * Descriptors
	 */
	VKAPI_ATTR VkResult VKAPI_CALL fakeCreateDescriptorPool(VkDevice device, const VkDescriptorPoolCreateInfo *info, const VkAllocationCallbacks *, VkDescriptorPool *pool) {
		if(VkResult result = fake_call("vkCreateDescriptorPool")) return result;
		FakeDescriptorPool *ret = new FakeDescriptorPool(fake_device(device));
		ret->max_sets = info->maxSets;
		*pool = fake_handle<VkDescriptorPool>(ret);
		return VK_SUCCESS;
	}

	VKAPI_ATTR void VKAPI_CALL fakeDestroyDescriptorPool(VkDevice device, VkDescriptorPool pool, const VkAllocationCallbacks *) {
		fake_call("vkDestroyDescriptorPool");
		fake_destroy(fake_device(device), fake_cast<FakeObject>(pool), VK_OBJECT_TYPE_DESCRIPTOR_POOL, "vkDestroyDescriptorPool");
	}

	VKAPI_ATTR VkResult VKAPI_CALL fakeResetDescriptorPool(VkDevice, VkDescriptorPool pool, VkDescriptorPoolResetFlags) {
		if(VkResult result = fake_call("vkResetDescriptorPool")) return result;
		// All sets are given back at once, which is the only way to regain room in a pool, as
		// single sets can't be freed here.
		fake_cast<FakeDescriptorPool>(pool)->num_sets = 0;
		return VK_SUCCESS;
	}

	// descriptor sets are numbers: nothing is kept per set
	uint64_t fake_descriptor_set = 1;

	VKAPI_ATTR VkResult VKAPI_CALL fakeAllocateDescriptorSets(VkDevice, const VkDescriptorSetAllocateInfo *info, VkDescriptorSet *sets) {
		if(VkResult result = fake_call("vkAllocateDescriptorSets")) return result;
		FakeDescriptorPool *pool = fake_cast<FakeDescriptorPool>(info->descriptorPool);
		// Nothing is handed out if the request does not fit as a whole: with 7 of 8 sets in use a
		// request for 2 fails and the count stays at 7.
		if(pool->num_sets + info->descriptorSetCount > pool->max_sets) return VK_ERROR_OUT_OF_POOL_MEMORY;
		pool->num_sets += info->descriptorSetCount;
		// The counter starts at 1 and is not set back by a reset, so handles are not null and not
		// used twice. Shifted by 4 they run 16, 32, 48 and look like aligned addresses; they must
		// not be dereferenced.
		for(uint32_t i = 0; i < info->descriptorSetCount; i++) sets[i] = reinterpret_cast<VkDescriptorSet>(fake_descriptor_set++ << 4);
		return VK_SUCCESS;
	}

	VKAPI_ATTR VkResult VKAPI_CALL fakeFreeDescriptorSets(VkDevice, VkDescriptorPool, uint32_t, const VkDescriptorSet *) {
		// Pools are used here without the flag for freeing single sets, so each call is reported.
		// It does not pass fake_call, so it is missing from the call counts and can't be made to
		// fail.
		fake_misuse("vkFreeDescriptorSets: the pool was not created to free sets");
		return VK_SUCCESS;
	}

	VKAPI_ATTR void VKAPI_CALL fakeGetDescriptorSetLayoutSupport(VkDevice, const VkDescriptorSetLayoutCreateInfo *, VkDescriptorSetLayoutSupport *support) {
		support->supported = VK_TRUE;
	}

	/*
	 * Command pools and buffers
	 */
	VKAPI_ATTR VkResult VKAPI_CALL fakeCreateCommandPool(VkDevice device, const VkCommandPoolCreateInfo *info, const VkAllocationCallbacks *, VkCommandPool *pool) {
		if(VkResult result = fake_call("vkCreateCommandPool")) return result;
		FakeCommandPool *ret = new FakeCommandPool(fake_device(device));
		ret->resettable = (info->flags & VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT) != 0;
		*pool = fake_handle<VkCommandPool>(ret);
		return VK_SUCCESS;
	}

	VKAPI_ATTR void VKAPI_CALL fakeDestroyCommandPool(VkDevice device, VkCommandPool pool, const VkAllocationCallbacks *) {
		fake_call("vkDestroyCommandPool");
		fake_destroy(fake_device(device), fake_cast<FakeObject>(pool), VK_OBJECT_TYPE_COMMAND_POOL, "vkDestroyCommandPool");
	}

	VKAPI_ATTR VkResult VKAPI_CALL fakeResetCommandPool(VkDevice, VkCommandPool pool, VkCommandPoolResetFlags) {
		if(VkResult result = fake_call("vkResetCommandPool")) return result;
		for(FakeCommandBuffer *buffer : fake_cast<FakeCommandPool>(pool)->buffers) {
			// Resets every buffer of the pool, even the one just reported as pending, and works
			// whether or not the pool allows single resets.
			if(buffer->pending()) fake_misuse("vkResetCommandPool: pending command buffer");
			buffer->state = StateInitial;
		}
		return VK_SUCCESS;
	}

	VKAPI_ATTR void VKAPI_CALL fakeTrimCommandPool(VkDevice, VkCommandPool, VkCommandPoolTrimFlags) {}

	VKAPI_ATTR VkResult VKAPI_CALL fakeAllocateCommandBuffers(VkDevice, const VkCommandBufferAllocateInfo *info, VkCommandBuffer *buffers) {
		if(VkResult result = fake_call("vkAllocateCommandBuffers")) {
			// Leaves null handles, which fakeFreeCommandBuffers skips, so a caller may free the
			// array after a failure.
			std::fill(buffers, buffers + info->commandBufferCount, nullptr);
			return result;
		}
		FakeCommandPool *pool = fake_cast<FakeCommandPool>(info->commandPool);
		for(uint32_t i = 0; i < info->commandBufferCount; i++) {
			FakeCommandBuffer *buffer = new FakeCommandBuffer();
			set_loader_magic_value(buffer);
			buffer->pool = pool;
			buffer->primary = (info->level == VK_COMMAND_BUFFER_LEVEL_PRIMARY);
			// The pool becomes the owner here; the caller can free the buffer early or leave it to
			// the pool.
			pool->buffers.push_back(buffer);
			buffers[i] = reinterpret_cast<VkCommandBuffer>(buffer);
		}
		fake_created(VK_OBJECT_TYPE_COMMAND_BUFFER, info->commandBufferCount);
		return VK_SUCCESS;
	}

	VKAPI_ATTR void VKAPI_CALL fakeFreeCommandBuffers(VkDevice, VkCommandPool pool, uint32_t count, const VkCommandBuffer *buffers) {
		fake_call("vkFreeCommandBuffers");
		FakeCommandPool *fake = fake_cast<FakeCommandPool>(pool);
		for(uint32_t i = 0; i < count; i++) {
			FakeCommandBuffer *buffer = reinterpret_cast<FakeCommandBuffer *>(buffers[i]);
			if(buffer == nullptr) continue;
			if(buffer->pending()) fake_misuse("vkFreeCommandBuffers: pending command buffer");
			// The buffer is looked up in this pool before it is deleted. If it belongs to another
			// one it is reported and kept, as that pool would delete it again.
			auto it = std::find(fake->buffers.begin(), fake->buffers.end(), buffer);
			if(it == fake->buffers.end()) {
				fake_misuse("vkFreeCommandBuffers: not a buffer of this pool");
				continue;
			}
			fake->buffers.erase(it);
			delete buffer;
			fake_destroyed(VK_OBJECT_TYPE_COMMAND_BUFFER);
		}
	}

	FakeCommandBuffer *fake_command(VkCommandBuffer command) { return reinterpret_cast<FakeCommandBuffer *>(command); }

	VKAPI_ATTR VkResult VKAPI_CALL fakeBeginCommandBuffer(VkCommandBuffer command, const VkCommandBufferBeginInfo *) {
		if(VkResult result = fake_call("vkBeginCommandBuffer")) return result;
		FakeCommandBuffer *buffer = fake_command(command);
		// Reports one cause at most, in this order. An ended buffer may be begun again without a
		// reset only if its pool is resettable, because beginning it then resets it implicitly.
		if(buffer->pending()) fake_misuse("vkBeginCommandBuffer: the buffer is pending");
		else if(buffer->state == StateRecording) fake_misuse("vkBeginCommandBuffer: the buffer is recording");
		else if(buffer->state == StateExecutable && !buffer->pool->resettable) fake_misuse("vkBeginCommandBuffer: the pool does not reset buffers");
		buffer->state = StateRecording;
		return VK_SUCCESS;
	}

	VKAPI_ATTR VkResult VKAPI_CALL fakeEndCommandBuffer(VkCommandBuffer command) {
		if(VkResult result = fake_call("vkEndCommandBuffer")) return result;
		FakeCommandBuffer *buffer = fake_command(command);
		// A second end or one without a begin is reported here. An armed failure returns earlier
		// and leaves the buffer recording.
		if(buffer->state != StateRecording) fake_misuse("vkEndCommandBuffer: the buffer is not recording");
		buffer->state = StateExecutable;
		return VK_SUCCESS;
	}

	VKAPI_ATTR VkResult VKAPI_CALL fakeResetCommandBuffer(VkCommandBuffer command, VkCommandBufferResetFlags) {
		if(VkResult result = fake_call("vkResetCommandBuffer")) return result;
		FakeCommandBuffer *buffer = fake_command(command);
		if(buffer->pending()) fake_misuse("vkResetCommandBuffer: the buffer is pending");
		// The buffer goes back to the initial state in any case, so one mistake is not followed by
		// a row of reports on the later calls.
		if(!buffer->pool->resettable) fake_misuse("vkResetCommandBuffer: the pool does not reset buffers");
		buffer->state = StateInitial;
		return VK_SUCCESS;
	}

	// Called by the commands that go into a buffer, with their own name for the report; it changes
	// nothing.
	void fake_recording(VkCommandBuffer command, const char *name) {
		if(fake_command(command)->state != StateRecording) fake_misuse("%s: the buffer is not recording", name);
	}

	VKAPI_ATTR void VKAPI_CALL fakeCmdResetQueryPool(VkCommandBuffer command, VkQueryPool pool, uint32_t first, uint32_t count) {
		fake_call("vkCmdResetQueryPool");
		fake_recording(command, "vkCmdResetQueryPool");
		// With a pool of 8, first 6 and count 3 make 9 and are reported. The range is recorded
		// either way.
		if(first + count > fake_cast<FakeQueryPool>(pool)->size) fake_misuse("vkCmdResetQueryPool: queries %u+%u out of the pool", first, count);
		if(fake_record.num_resets < MaxResets) fake_record.resets[fake_record.num_resets++] = { pool, first, count };
	}

	VKAPI_ATTR void VKAPI_CALL fakeCmdBeginRenderPass(VkCommandBuffer command, const VkRenderPassBeginInfo *info, VkSubpassContents) {
		fake_call("vkCmdBeginRenderPass");
		fake_recording(command, "vkCmdBeginRenderPass");
		// Only the last render pass is kept, so a test has to read these values before the next
		// one begins.
		fake_record.render_area = info->renderArea;
		fake_record.clear_value_count = info->clearValueCount;
	}

	VKAPI_ATTR void VKAPI_CALL fakeCmdExecuteCommands(VkCommandBuffer command, uint32_t count, const VkCommandBuffer *buffers) {
		fake_call("vkCmdExecuteCommands");
		fake_recording(command, "vkCmdExecuteCommands");
		if(!fake_command(command)->primary) fake_misuse("vkCmdExecuteCommands: in a secondary buffer");
		for(uint32_t i = 0; i < count; i++) {
			FakeCommandBuffer *buffer = fake_command(buffers[i]);
			// Secondary buffers must have been ended first. Their state is not changed and they
			// don't become pending with the primary buffer.
			if(buffer->primary || buffer->state != StateExecutable) fake_misuse("vkCmdExecuteCommands: buffer %u is not an ended secondary buffer", i);
		}
	}

	VKAPI_ATTR VkResult VKAPI_CALL fakeQueueSubmit(VkQueue queue, uint32_t count, const VkSubmitInfo *submits, VkFence fence) {
		if(VkResult result = fake_call("vkQueueSubmit")) return result;
		FakeQueue *fake = reinterpret_cast<FakeQueue *>(queue);
		// One serial for the whole call, whatever the number of submit records, even with none.
		// The first one is 1, so that it is above the initial completed value of 0.
		uint64_t serial = ++fake->submitted;
		if(fake_record.num_submits < MaxSubmits) {
			Submit &record = fake_record.submits[fake_record.num_submits];
			record = {};
			if(count) {
				// Just the first submit record is kept, with up to 4 semaphores of each kind;
				// further ones are accepted without a trace in the record.
				record.num_waits = std::min(submits[0].waitSemaphoreCount, 4u);
				std::copy_n(submits[0].pWaitSemaphores, record.num_waits, record.waits);
				std::copy_n(submits[0].pWaitDstStageMask, record.num_waits, record.stages);
				record.num_signals = std::min(submits[0].signalSemaphoreCount, 4u);
				std::copy_n(submits[0].pSignalSemaphores, record.num_signals, record.signals);
			}
			record.fence = (fence != VK_NULL_HANDLE);
		}
		fake_record.num_submits++;
		for(uint32_t i = 0; i < count; i++) {
			for(uint32_t j = 0; j < submits[i].commandBufferCount; j++) {
				FakeCommandBuffer *buffer = fake_command(submits[i].pCommandBuffers[j]);
				// Checked before the new serial is stored, as a buffer still pending from an
				// earlier submission would otherwise not be noticed.
				if(!buffer->primary || buffer->state != StateExecutable || buffer->pending()) fake_misuse("vkQueueSubmit: command buffer %u is not an ended primary buffer", j);
				buffer->queue = fake;
				// From here the buffer is pending until the queue's completed serial reaches this
				// one; its state stays executable.
				buffer->serial = serial;
			}
		}
		if(FakeFence *signal = fake_cast<FakeFence>(fence)) {
			// Since submitting sets the flag, this also catches a fence used for a second
			// submission without a reset between them.
			if(signal->signaled) fake_misuse("vkQueueSubmit: the fence is signalled");
			signal->signaled = true;
			// The queue and serial tell fakeGetFenceStatus whether the work is done, and
			// fakeWaitForFences how far to move the queue.
			signal->queue = fake;
			signal->serial = serial;
		}
		return VK_SUCCESS;
	}

	VKAPI_ATTR VkResult VKAPI_CALL fakeQueueWaitIdle(VkQueue queue) {
		if(VkResult result = fake_call("vkQueueWaitIdle")) return result;
		FakeQueue *fake = reinterpret_cast<FakeQueue *>(queue);
		fake->completed = fake->submitted;
		return VK_SUCCESS;
	}

	VKAPI_ATTR VkResult VKAPI_CALL fakeQueueBindSparse(VkQueue queue, uint32_t count, const VkBindSparseInfo *infos, VkFence fence) {
		if(VkResult result = fake_call("vkQueueBindSparse")) return result;
		// The three loops flatten the nested binds into three lists: buffers, image blocks and
		// opaque image ranges. The last value of an entry is false for a bind without memory,
		// which releases the range.
		for(uint32_t i = 0; i < count; i++) {
			for(uint32_t j = 0; j < infos[i].bufferBindCount; j++) {
				for(uint32_t k = 0; k < infos[i].pBufferBinds[j].bindCount; k++) {
					const VkSparseMemoryBind &bind = infos[i].pBufferBinds[j].pBinds[k];
					if(fake_record.num_sparse_binds < FakeICD::MaxSparseBinds) fake_record.sparse_binds[fake_record.num_sparse_binds++] = { bind.resourceOffset, bind.size, bind.memory != VK_NULL_HANDLE };
				}
			}
			for(uint32_t j = 0; j < infos[i].imageBindCount; j++) {
				for(uint32_t k = 0; k < infos[i].pImageBinds[j].bindCount; k++) {
					const VkSparseImageMemoryBind &bind = infos[i].pImageBinds[j].pBinds[k];
					if(fake_record.num_image_binds < FakeICD::MaxSparseBinds) fake_record.image_binds[fake_record.num_image_binds++] = { bind.subresource.mipLevel, bind.subresource.arrayLayer, bind.offset, bind.extent, bind.memory != VK_NULL_HANDLE };
				}
			}
			for(uint32_t j = 0; j < infos[i].imageOpaqueBindCount; j++) {
				for(uint32_t k = 0; k < infos[i].pImageOpaqueBinds[j].bindCount; k++) {
					const VkSparseMemoryBind &bind = infos[i].pImageOpaqueBinds[j].pBinds[k];
					if(fake_record.num_tail_binds < FakeICD::MaxSparseBinds) fake_record.tail_binds[fake_record.num_tail_binds++] = { bind.resourceOffset, bind.size, bind.memory != VK_NULL_HANDLE };
				}
			}
		}
		// An empty submission gives the fence its serial. It also counts as a call of
		// vkQueueSubmit, adds to the recorded submissions and answers a failure armed for that
		// name.
		return fakeQueueSubmit(queue, 0, nullptr, fence);
	}

	/*
	 * Functions with nothing to do: they count their calls and, for commands,
	 * check that the buffer records
	 */
	template <size_t N> struct FakeName {
		// Holds the characters of a string literal, so that the name can be a template argument; a
		// plain literal is not allowed there. N includes the terminator, which makes the text
		// usable as a C string.
		char text[N];
		constexpr FakeName(const char (&name)[N]) { std::copy_n(name, N, text); }
	};

	template <FakeName Name, class Function> struct FakeNothing;
	// Takes the function pointer type from the Vulkan headers apart, so the stub has the right
	// signature without being written out. The first parameter is separate because its type shows
	// whether this is a command.
	template <FakeName Name, class Result, class First, class... Arguments> struct FakeNothing<Name, Result (*)(First, Arguments...)> {
		static Result call(First first, Arguments...) {
			// The result is not used, so a failure armed for one of these functions is counted
			// down but does not change what it returns.
			fake_call(Name.text);
			if constexpr(std::is_same_v<First, VkCommandBuffer>) fake_recording(first, Name.text);
			// A zero value, which is VK_SUCCESS for a VkResult. Output parameters are not written.
			if constexpr(!std::is_void_v<Result>) return Result();
		}
	};

	struct FakeFunction {
		const char *name;
		PFN_vkVoidFunction function;
	};

// Expects a function named fake followed by the Vulkan name without its prefix: QueueSubmit gives
// the entry vkQueueSubmit and the function fakeQueueSubmit.
#define FAKE_FUNCTION(NAME) { "vk" #NAME, reinterpret_cast<PFN_vkVoidFunction>(&fake##NAME) }
// Takes the full name, as it is needed three times: as text, as the stub's template argument and
// in the type PFN_ plus name. Each entry thus gets a stub of its own.
#define FAKE_NOTHING(NAME) { #NAME, reinterpret_cast<PFN_vkVoidFunction>(&FakeNothing<#NAME, PFN_##NAME>::call) }

	// The list of what the driver supports: a name that is missing here is reported to the loader
	// as null. KHR aliases point to the core function, so their calls are counted under the core
	// name.
	const FakeFunction fake_functions[] = {
		// instance and physical device
		FAKE_FUNCTION(EnumerateInstanceVersion),
		FAKE_FUNCTION(EnumerateInstanceExtensionProperties),
		FAKE_FUNCTION(CreateInstance),
		FAKE_FUNCTION(DestroyInstance),
		FAKE_FUNCTION(EnumeratePhysicalDevices),
		FAKE_FUNCTION(EnumeratePhysicalDeviceGroups),
		{ "vkEnumeratePhysicalDeviceGroupsKHR", reinterpret_cast<PFN_vkVoidFunction>(&fakeEnumeratePhysicalDeviceGroups) },
		FAKE_FUNCTION(GetPhysicalDeviceProperties),
		FAKE_FUNCTION(GetPhysicalDeviceProperties2),
		{ "vkGetPhysicalDeviceProperties2KHR", reinterpret_cast<PFN_vkVoidFunction>(&fakeGetPhysicalDeviceProperties2) },
		FAKE_FUNCTION(GetPhysicalDeviceFeatures),
		FAKE_FUNCTION(GetPhysicalDeviceFeatures2),
		{ "vkGetPhysicalDeviceFeatures2KHR", reinterpret_cast<PFN_vkVoidFunction>(&fakeGetPhysicalDeviceFeatures2) },
		FAKE_FUNCTION(GetPhysicalDeviceMemoryProperties),
		FAKE_FUNCTION(GetPhysicalDeviceMemoryProperties2),
		{ "vkGetPhysicalDeviceMemoryProperties2KHR", reinterpret_cast<PFN_vkVoidFunction>(&fakeGetPhysicalDeviceMemoryProperties2) },
		FAKE_FUNCTION(GetPhysicalDeviceQueueFamilyProperties),
		FAKE_FUNCTION(GetPhysicalDeviceQueueFamilyProperties2),
		{ "vkGetPhysicalDeviceQueueFamilyProperties2KHR", reinterpret_cast<PFN_vkVoidFunction>(&fakeGetPhysicalDeviceQueueFamilyProperties2) },
		FAKE_FUNCTION(GetPhysicalDeviceFormatProperties),
		FAKE_FUNCTION(GetPhysicalDeviceFormatProperties2),
		{ "vkGetPhysicalDeviceFormatProperties2KHR", reinterpret_cast<PFN_vkVoidFunction>(&fakeGetPhysicalDeviceFormatProperties2) },
		FAKE_FUNCTION(GetPhysicalDeviceImageFormatProperties),
		FAKE_FUNCTION(GetPhysicalDeviceImageFormatProperties2),
		{ "vkGetPhysicalDeviceImageFormatProperties2KHR", reinterpret_cast<PFN_vkVoidFunction>(&fakeGetPhysicalDeviceImageFormatProperties2) },
		FAKE_FUNCTION(GetPhysicalDeviceSparseImageFormatProperties),
		FAKE_FUNCTION(GetPhysicalDeviceSparseImageFormatProperties2),
		FAKE_FUNCTION(GetPhysicalDeviceExternalBufferProperties),
		FAKE_FUNCTION(GetPhysicalDeviceExternalFenceProperties),
		FAKE_FUNCTION(GetPhysicalDeviceExternalSemaphoreProperties),
		FAKE_FUNCTION(EnumerateDeviceExtensionProperties),
		FAKE_FUNCTION(EnumerateDeviceLayerProperties),
		FAKE_FUNCTION(CreateDevice),
		// device
		FAKE_FUNCTION(DestroyDevice),
		FAKE_FUNCTION(GetDeviceQueue),
		FAKE_FUNCTION(GetDeviceQueue2),
		FAKE_FUNCTION(DeviceWaitIdle),
		FAKE_FUNCTION(QueueSubmit),
		FAKE_FUNCTION(QueueWaitIdle),
		FAKE_FUNCTION(QueueBindSparse),
		FAKE_FUNCTION(AllocateMemory),
		FAKE_FUNCTION(FreeMemory),
		FAKE_FUNCTION(MapMemory),
		FAKE_FUNCTION(UnmapMemory),
		FAKE_FUNCTION(FlushMappedMemoryRanges),
		FAKE_FUNCTION(InvalidateMappedMemoryRanges),
		FAKE_NOTHING(vkGetDeviceMemoryCommitment),
		FAKE_FUNCTION(BindBufferMemory),
		FAKE_FUNCTION(BindImageMemory),
		FAKE_FUNCTION(BindBufferMemory2),
		FAKE_FUNCTION(BindImageMemory2),
		FAKE_FUNCTION(GetBufferMemoryRequirements),
		FAKE_FUNCTION(GetImageMemoryRequirements),
		FAKE_FUNCTION(GetBufferMemoryRequirements2),
		FAKE_FUNCTION(GetImageMemoryRequirements2),
		FAKE_FUNCTION(GetImageSparseMemoryRequirements),
		FAKE_FUNCTION(GetImageSparseMemoryRequirements2),
		FAKE_FUNCTION(GetImageSubresourceLayout),
		FAKE_FUNCTION(CreateFence),
		FAKE_FUNCTION(DestroyFence),
		FAKE_FUNCTION(ResetFences),
		FAKE_FUNCTION(GetFenceStatus),
		FAKE_FUNCTION(WaitForFences),
		FAKE_FUNCTION(CreateSemaphore),
		FAKE_FUNCTION(DestroySemaphore),
		FAKE_FUNCTION(GetSemaphoreFdKHR),
		FAKE_FUNCTION(ImportSemaphoreFdKHR),
		FAKE_FUNCTION(GetFenceFdKHR),
		FAKE_FUNCTION(ImportFenceFdKHR),
		FAKE_NOTHING(vkGetSemaphoreCounterValue),
		FAKE_NOTHING(vkWaitSemaphores),
		FAKE_NOTHING(vkSignalSemaphore),
		FAKE_FUNCTION(CreateEvent),
		FAKE_FUNCTION(DestroyEvent),
		FAKE_NOTHING(vkGetEventStatus),
		FAKE_NOTHING(vkSetEvent),
		FAKE_NOTHING(vkResetEvent),
		FAKE_FUNCTION(CreateQueryPool),
		FAKE_FUNCTION(DestroyQueryPool),
		FAKE_FUNCTION(GetQueryPoolResults),
		FAKE_NOTHING(vkResetQueryPool),
		FAKE_FUNCTION(CreateBuffer),
		FAKE_FUNCTION(DestroyBuffer),
		FAKE_FUNCTION(CreateBufferView),
		FAKE_FUNCTION(DestroyBufferView),
		FAKE_FUNCTION(CreateImage),
		FAKE_FUNCTION(DestroyImage),
		FAKE_FUNCTION(CreateImageView),
		FAKE_FUNCTION(DestroyImageView),
		FAKE_FUNCTION(CreateShaderModule),
		FAKE_FUNCTION(DestroyShaderModule),
		FAKE_FUNCTION(CreatePipelineCache),
		FAKE_FUNCTION(DestroyPipelineCache),
		FAKE_FUNCTION(GetPipelineCacheData),
		FAKE_NOTHING(vkMergePipelineCaches),
		FAKE_FUNCTION(CreateGraphicsPipelines),
		FAKE_FUNCTION(CreateComputePipelines),
		FAKE_FUNCTION(CreateRayTracingPipelinesKHR),
		FAKE_FUNCTION(DestroyPipeline),
		FAKE_FUNCTION(CreatePipelineLayout),
		FAKE_FUNCTION(DestroyPipelineLayout),
		FAKE_FUNCTION(CreateSampler),
		FAKE_FUNCTION(DestroySampler),
		FAKE_FUNCTION(CreateSamplerYcbcrConversion),
		FAKE_FUNCTION(DestroySamplerYcbcrConversion),
		FAKE_FUNCTION(CreateDescriptorSetLayout),
		FAKE_FUNCTION(DestroyDescriptorSetLayout),
		FAKE_FUNCTION(GetDescriptorSetLayoutSupport),
		FAKE_FUNCTION(CreateDescriptorPool),
		FAKE_FUNCTION(DestroyDescriptorPool),
		FAKE_FUNCTION(ResetDescriptorPool),
		FAKE_FUNCTION(AllocateDescriptorSets),
		FAKE_FUNCTION(FreeDescriptorSets),
		FAKE_NOTHING(vkUpdateDescriptorSets),
		FAKE_FUNCTION(CreateDescriptorUpdateTemplate),
		FAKE_FUNCTION(DestroyDescriptorUpdateTemplate),
		FAKE_NOTHING(vkUpdateDescriptorSetWithTemplate),
		FAKE_FUNCTION(CreateFramebuffer),
		FAKE_FUNCTION(DestroyFramebuffer),
		FAKE_FUNCTION(CreateRenderPass),
		FAKE_FUNCTION(CreateRenderPass2),
		FAKE_FUNCTION(DestroyRenderPass),
		FAKE_NOTHING(vkGetRenderAreaGranularity),
		FAKE_FUNCTION(CreateCommandPool),
		FAKE_FUNCTION(DestroyCommandPool),
		FAKE_FUNCTION(ResetCommandPool),
		FAKE_FUNCTION(TrimCommandPool),
		FAKE_FUNCTION(AllocateCommandBuffers),
		FAKE_FUNCTION(FreeCommandBuffers),
		FAKE_FUNCTION(BeginCommandBuffer),
		FAKE_FUNCTION(EndCommandBuffer),
		FAKE_FUNCTION(ResetCommandBuffer),
		FAKE_NOTHING(vkGetDeviceGroupPeerMemoryFeatures),
		FAKE_FUNCTION(GetBufferDeviceAddress),
		{ "vkGetBufferDeviceAddressKHR", reinterpret_cast<PFN_vkVoidFunction>(&fakeGetBufferDeviceAddress) },
		FAKE_FUNCTION(CreateAccelerationStructureKHR),
		FAKE_FUNCTION(DestroyAccelerationStructureKHR),
		FAKE_FUNCTION(GetAccelerationStructureDeviceAddressKHR),
		FAKE_NOTHING(vkGetAccelerationStructureBuildSizesKHR),
		FAKE_NOTHING(vkGetDeviceAccelerationStructureCompatibilityKHR),
		FAKE_NOTHING(vkGetRayTracingShaderGroupHandlesKHR),
		// commands
		FAKE_NOTHING(vkCmdBindPipeline),
		FAKE_NOTHING(vkCmdSetViewport),
		FAKE_NOTHING(vkCmdSetScissor),
		FAKE_NOTHING(vkCmdSetLineWidth),
		FAKE_NOTHING(vkCmdSetDepthBias),
		FAKE_NOTHING(vkCmdSetBlendConstants),
		FAKE_NOTHING(vkCmdSetDepthBounds),
		FAKE_NOTHING(vkCmdSetStencilCompareMask),
		FAKE_NOTHING(vkCmdSetStencilWriteMask),
		FAKE_NOTHING(vkCmdSetStencilReference),
		FAKE_NOTHING(vkCmdBindDescriptorSets),
		FAKE_NOTHING(vkCmdBindIndexBuffer),
		FAKE_NOTHING(vkCmdBindVertexBuffers),
		FAKE_NOTHING(vkCmdDraw),
		FAKE_NOTHING(vkCmdDrawIndexed),
		FAKE_NOTHING(vkCmdDrawIndirect),
		FAKE_NOTHING(vkCmdDrawIndexedIndirect),
		FAKE_NOTHING(vkCmdDrawIndirectCount),
		FAKE_NOTHING(vkCmdDrawIndexedIndirectCount),
		FAKE_NOTHING(vkCmdDispatch),
		FAKE_NOTHING(vkCmdDispatchIndirect),
		FAKE_NOTHING(vkCmdDispatchBase),
		FAKE_NOTHING(vkCmdCopyBuffer),
		FAKE_NOTHING(vkCmdCopyImage),
		FAKE_NOTHING(vkCmdBlitImage),
		FAKE_NOTHING(vkCmdCopyBufferToImage),
		FAKE_NOTHING(vkCmdCopyImageToBuffer),
		FAKE_NOTHING(vkCmdUpdateBuffer),
		FAKE_NOTHING(vkCmdFillBuffer),
		FAKE_NOTHING(vkCmdClearColorImage),
		FAKE_NOTHING(vkCmdClearDepthStencilImage),
		FAKE_NOTHING(vkCmdClearAttachments),
		FAKE_NOTHING(vkCmdResolveImage),
		FAKE_NOTHING(vkCmdSetEvent),
		FAKE_NOTHING(vkCmdResetEvent),
		FAKE_NOTHING(vkCmdWaitEvents),
		FAKE_NOTHING(vkCmdPipelineBarrier),
		FAKE_NOTHING(vkCmdBeginQuery),
		FAKE_NOTHING(vkCmdEndQuery),
		FAKE_FUNCTION(CmdResetQueryPool),
		FAKE_NOTHING(vkCmdWriteTimestamp),
		FAKE_NOTHING(vkCmdCopyQueryPoolResults),
		FAKE_NOTHING(vkCmdPushConstants),
		FAKE_FUNCTION(CmdBeginRenderPass),
		FAKE_NOTHING(vkCmdNextSubpass),
		FAKE_NOTHING(vkCmdEndRenderPass),
		FAKE_FUNCTION(CmdExecuteCommands),
		FAKE_NOTHING(vkCmdSetDeviceMask),
		FAKE_NOTHING(vkCmdBeginConditionalRenderingEXT),
		FAKE_NOTHING(vkCmdEndConditionalRenderingEXT),
		FAKE_NOTHING(vkCmdDrawMeshTasksEXT),
		FAKE_NOTHING(vkCmdDrawMeshTasksIndirectEXT),
		FAKE_NOTHING(vkCmdDrawMeshTasksIndirectCountEXT),
		FAKE_NOTHING(vkCmdBuildAccelerationStructuresKHR),
		FAKE_NOTHING(vkCmdBuildAccelerationStructuresIndirectKHR),
		FAKE_NOTHING(vkCmdCopyAccelerationStructureKHR),
		FAKE_NOTHING(vkCmdCopyAccelerationStructureToMemoryKHR),
		FAKE_NOTHING(vkCmdCopyMemoryToAccelerationStructureKHR),
		FAKE_NOTHING(vkCmdWriteAccelerationStructuresPropertiesKHR),
		FAKE_NOTHING(vkCmdTraceRaysKHR),
	};

#undef FAKE_FUNCTION
#undef FAKE_NOTHING

	// A linear search, which matters little as pointers are normally fetched once. The enabled
	// extensions play no part, so a function is found even if its extension was not asked for.
	PFN_vkVoidFunction fake_function(const char *name) {
		if(name == nullptr) return nullptr;
		for(const FakeFunction &function : fake_functions) {
			if(strcmp(function.name, name) == 0) return function.function;
		}
		return nullptr;
	}

	VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL fakeGetDeviceProcAddr(VkDevice, const char *name) {
		// The device is ignored: every device gets the same functions, which find their own state
		// through the handles they are given.
		return fake_function(name);
	}

} // namespace

/*
 * Driver interface
 */
FAKE_EXPORT VKAPI_ATTR VkResult VKAPI_CALL vk_icdNegotiateLoaderICDInterfaceVersion(uint32_t *version) {
	// version 5: the application's API version is passed on unchecked
	*version = std::min<uint32_t>(*version, 5);
	return VK_SUCCESS;
}

FAKE_EXPORT VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL vk_icdGetInstanceProcAddr(VkInstance, const char *name) {
	// These two names are answered here because they are not in the table. The instance is
	// ignored, so the functions needed before one exists, such as vkCreateInstance, are found with
	// a null instance.
	if(name && strcmp(name, "vkGetDeviceProcAddr") == 0) return reinterpret_cast<PFN_vkVoidFunction>(&fakeGetDeviceProcAddr);
	if(name && strcmp(name, "vkGetInstanceProcAddr") == 0) return reinterpret_cast<PFN_vkVoidFunction>(&vk_icdGetInstanceProcAddr);
	return fake_function(name);
}

FAKE_EXPORT VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL vk_icdGetPhysicalDeviceProcAddr(VkInstance, const char *name) {
	// Answers for any name of the table, not just for functions that take a physical device, and
	// with null for the rest.
	return fake_function(name);
}

/*
 * Test interface
 */
FAKE_EXPORT void fakeICDReset() {
	fake_reset();
}

FAKE_EXPORT FakeICD::Config *fakeICDConfig() {
	// A pointer to the live configuration, which stays the same through resets while its contents
	// go back to the defaults; a test therefore edits it after the reset.
	return &fake_config;
}

FAKE_EXPORT const FakeICD::Record *fakeICDRecord() {
	// Read-only for tests. It is the driver's own record and not a snapshot, so the values change
	// with later calls.
	return &fake_record;
}

FAKE_EXPORT void fakeICDFail(const char *name, uint32_t nth, VkResult result) {
	// A null name removes all armed failures. Otherwise the new one is added to those there and
	// counts from now on: nth 1 hits the next call, and earlier calls don't matter.
	if(name == nullptr) fake_failures.clear();
	else fake_failures.push_back({ name, nth, result });
}

FAKE_EXPORT uint32_t fakeICDCalls(const char *name) {
	// Uses find because the index operator would add an empty entry for a name that was merely
	// asked about.
	auto it = fake_calls.find(name);
	return (it == fake_calls.end()) ? 0 : it->second;
}

FAKE_EXPORT FakeICD::Counts fakeICDCounts(VkObjectType type) {
	auto it = fake_counts.find(type);
	// A type that has not been used gives zeros. The value is a copy, so a test can keep one and
	// compare it with a later one.
	return (it == fake_counts.end()) ? FakeICD::Counts {} : it->second;
}
