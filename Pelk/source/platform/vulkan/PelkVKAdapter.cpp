// A Vulkan adapter: the properties of its physical devices, the logical
// device with the extensions, features and queues the back end uses, and
// the device-level entry points.
#include <algorithm>

#include <core/PelkLog.h>

#include "PelkVK.h"
#include "PelkVKMemory.h"

namespace Pelk {

	namespace VK {
		// Lists the application filled ahead of device creation. create() keeps raw pointers to
		// the strings and records they hold until vkCreateDevice returns, so neither list may
		// change while it runs.
		const Array<String> &get_adapter_extensions();
		const Array<VkBaseOutStructure*> &get_adapter_features();
	}

	namespace VKAdapterTables {

// Turns the entries of the included table into string literals; create() enables those that the
// device reports.
#define PELK_VK_EXTENSION(NAME) NAME,
		static const char *const adapter_extension_names[] = {
#include <PelkVKExtension.inc>
		};
#undef PELK_VK_EXTENSION
#define PELK_VK_DEVICE_SUFFIX(SUFFIX) SUFFIX,
		static const char *const device_suffixes[] = {
#include <PelkVKDeviceSuffix.inc>
		};
#undef PELK_VK_DEVICE_SUFFIX

		// a record pushed at the head of a creation chain
		template <class Type> void push_record(void *&head, Type &record) {
			// The record itself becomes a link, so it has to outlive the call that reads the
			// chain. Pushing A and then B gives B, A, null. The old pNext is overwritten, which
			// lets a copied record be pushed without first clearing it.
			record.pNext = head;
			head = &record;
		}

		static bool contains_extension(const String &list, const char *name) {
			// The list stores names without the prefix, so "VK_KHR_ray_query" is looked up as
			// "KHR_ray_query" and either spelling works. A name with nothing after the prefix is
			// refused rather than searched for.
			if(strncmp(name, "VK_", 3) == 0) name += 3;
			return (*name != '\0' && list.contains(name));
		}

	} // namespace VKAdapterTables


	/*
	 */
	VKAdapter::VKAdapter(VkPhysicalDevice *devices, uint32_t count) {
		PELK_ASSERT(count > 0, "VKAdapter::VKAdapter(): invalid adapter count");
		// a group of more than eight devices keeps and names only the first eight
		adapter_count = std::min(count, (uint32_t)VK::NumAdapters);
		// The handles are copied, so the caller's array isn't needed after construction.
		for(uint32_t i = 0; i < adapter_count; i++) adapters[i] = devices[i];

		adapter_properties = new Properties();
		Properties &p = *adapter_properties;
		void *features_chain = nullptr;
		void *properties_chain = nullptr;
		// Clears a record and sets its sType, which Vulkan needs before it may fill the structure,
		// then pushes it on the chain its table row names. A row with another chain name only gets
		// its type; a member without sType is passed over at compile time.
		auto link = [&](auto &record, VkStructureType type, const char *chain) {
			// the list member is filled at device creation
			if constexpr(requires { record.sType; }) {
				memset(&record, 0, sizeof(record));
				record.sType = type;
				if(strcmp(chain, "features") == 0) VKAdapterTables::push_record(features_chain, record);
				else if(strcmp(chain, "properties") == 0) VKAdapterTables::push_record(properties_chain, record);
			}
		};
#define PELK_VK_PROPERTY(MEMBER, TYPE, STYPE, CHAIN, ACCESSOR) link(p.MEMBER, STYPE, #CHAIN);
#include <PelkVKProperty.inc>
#undef PELK_VK_PROPERTY
		// The heads are attached only after the table has been walked, because link() zeroes a
		// record it is given and would wipe a pNext set earlier.
		p.features.pNext = features_chain;
		p.properties.pNext = properties_chain;
		// Only the first device of a group is queried, so its features, limits and memory types
		// stand for the whole adapter.
		vkGetPhysicalDeviceFeatures2(adapters[0], &p.features);
		vkGetPhysicalDeviceProperties2(adapters[0], &p.properties);
		vkGetPhysicalDeviceMemoryProperties2(adapters[0], &p.memory);

		// One heap of each kind per memory type, indexed by the Vulkan memory type index. They are
		// empty until a device is created.
		small_memory = new HeapMemory[NumMemoryTypes];
		large_memory = new HeapMemory[NumMemoryTypes];
		pool_memory = new PoolMemory[NumMemoryTypes];
	}

	VKAdapter::~VKAdapter() {
		// Has to come first: release() still works on the three heap arrays deleted below.
		release();
		delete adapter_properties;
		delete [] small_memory;
		delete [] large_memory;
		delete [] pool_memory;
	}

	/*
	 */
	bool VKAdapter::create() {
		// Selects extensions, queues and features, makes the device and hands it to the other
		// create(). A failure on the way goes through release(), which puts the families, indices
		// and lists back to their unset state, so that a later call starts afresh.
		PELK_ASSERT(device == VK_NULL_HANDLE, "VKAdapter::create(): is already created");
		VkPhysicalDevice adapter = adapters[0];
		const Properties &p = *adapter_properties;

		uint32_t num_extensions = 0;
		if(VK::error(vkEnumerateDeviceExtensionProperties(adapter, nullptr, &num_extensions, nullptr))) {
			Log::print(Log::Error, "VKAdapter::create(): can't get device extensions count\n");
			release();
			return false;
		}
		Array<VkExtensionProperties> extensions(num_extensions);
		if(num_extensions && VK::error(vkEnumerateDeviceExtensionProperties(adapter, nullptr, &num_extensions, extensions.get()))) {
			Log::print(Log::Error, "VKAdapter::create(): can't get device extensions\n");
			release();
			return false;
		}
		// Joins the names with spaces and without their prefix: VK_KHR_swapchain and
		// VK_KHR_ray_query become "KHR_swapchain KHR_ray_query". The checkExtension() calls below
		// read this string, so it must be complete before them.
		device_extensions.clear();
		for(uint32_t i = 0; i < num_extensions; i++) {
			const char *name = extensions[i].extensionName;
			if(strncmp(name, "VK_", 3) == 0) name += 3;
			if(!device_extensions.empty()) device_extensions += ' ';
			device_extensions += name;
		}

		Array<const char*> enabled;
		// vkCreateDevice fails as a whole on one unsupported extension, so names the device
		// doesn't report are dropped here without a message.
		for(const char *name : VKAdapterTables::adapter_extension_names) {
			if(checkExtension(name)) enabled.append(name);
		}
		for(const String &name : VK::get_adapter_extensions()) {
			if(checkExtension(name.get())) enabled.append(name.get());
		}

		// the families: the first graphics one, a compute and a transfer one
		// apart from it when there are
		uint32_t num_families = 0;
		vkGetPhysicalDeviceQueueFamilyProperties(adapter, &num_families, nullptr);
		Array<VkQueueFamilyProperties> families(num_families);
		if(num_families) vkGetPhysicalDeviceQueueFamilyProperties(adapter, &num_families, families.get());
		// A later family replaces an earlier choice only while that choice is shared with another
		// role. With family 0 doing graphics, compute and transfer, family 1 compute and transfer,
		// and family 2 transfer alone, all three start at 0, then compute and copy move to 1, and
		// copy moves on to 2.
		for(uint32_t i = 0; i < num_families; i++) {
			VkQueueFlags flags = families[i].queueFlags;
			if((flags & VK_QUEUE_GRAPHICS_BIT) && graphics_family == Maxu32) graphics_family = i;
			if((flags & VK_QUEUE_COMPUTE_BIT) && (compute_family == Maxu32 || compute_family == graphics_family)) compute_family = i;
			if((flags & VK_QUEUE_TRANSFER_BIT) && (copy_family == Maxu32 || copy_family == graphics_family || copy_family == compute_family)) copy_family = i;
		}
		// An unset family, Maxu32, is out of range and counts as having no queues, so its index
		// stays unset as well.
		auto queue_count = [&](uint32_t family) { return (family < num_families) ? families[family].queueCount : 0u; };
		if(queue_count(graphics_family) >= 1) graphics_index = 0;
		if(compute_family == graphics_family) {
			uint32_t count = queue_count(compute_family);
			if(count >= 2) compute_index = 1;
			else if(count == 1) compute_index = 0;
		} else if(queue_count(compute_family) >= 1) {
			compute_index = 0;
		}
		// In a shared family the roles spread over as many queues as there are. If one family
		// serves all three, three queues give graphics 0, compute 1 and copy 2; two queues give 0,
		// 1 and 1; a single queue gives 0 for all of them.
		if(copy_family == graphics_family || copy_family == compute_family) {
			uint32_t count = queue_count(copy_family);
			if(count >= 3) copy_index = 2;
			else if(count == 2) copy_index = 1;
			else if(count == 1) copy_index = 0;
		} else if(queue_count(copy_family) >= 1) {
			copy_index = 0;
		}
		if(graphics_family == Maxu32) Log::print(Log::Error, "VKAdapter::create(): can't find graphics queue family\n");
		// Only the graphics queue is mandatory. A missing compute or copy queue leaves Maxu32 in
		// its fields and creation goes on.
		if(graphics_index == Maxu32) {
			Log::print(Log::Error, "VKAdapter::create(): can't find graphics queue index\n");
			release();
			return false;
		}

		// Vulkan reads queueCount priorities from this array. The highest index chosen above is 2,
		// so at most three entries are read; a scheme with more than four queues per family would
		// need a longer array.
		static const float priorities[4] = { 1.0f, 1.0f, 1.0f, 1.0f };
		Array<VkDeviceQueueCreateInfo> requests;
		// Vulkan wants a family named once in the request list, so further requests for it raise
		// its count instead: indices 0, 1 and 2 of one family end as a single entry with a count
		// of 3.
		auto request = [&](uint32_t family, uint32_t index) {
			if(family == Maxu32 || index == Maxu32) return;
			for(VkDeviceQueueCreateInfo &info : requests) {
				if(info.queueFamilyIndex != family) continue;
				info.queueCount = std::max(info.queueCount, index + 1);
				return;
			}
			VkDeviceQueueCreateInfo info = {};
			info.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
			info.queueFamilyIndex = family;
			// One is enough here because the first request for a family has index 0: a higher
			// compute or copy index is given only in a family that an earlier role has already
			// requested. Changing the order of the calls below would break this.
			info.queueCount = 1;
			info.pQueuePriorities = priorities;
			requests.append(info);
			queues.append(Queue { families[family].queueFlags, family });
		};
		request(graphics_family, graphics_index);
		request(compute_family, compute_index);
		request(copy_family, copy_index);
		// Families that do none of graphics, compute or transfer also get one queue, so they show
		// up in the queues list too.
		for(uint32_t i = 0; i < num_families; i++) {
			if(families[i].queueFlags & (VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT)) continue;
			if(families[i].queueCount) request(i, 0);
		}

		// the chain: pushed at its head, the last pushed first
		void *chain = nullptr;
		// Declared outside the condition because the chain points to it until vkCreateDevice has
		// read it.
		VkDeviceGroupDeviceCreateInfo group_info = {};
		if(adapter_count > 1) {
			group_info.sType = VK_STRUCTURE_TYPE_DEVICE_GROUP_DEVICE_CREATE_INFO;
			group_info.physicalDeviceCount = adapter_count;
			group_info.pPhysicalDevices = adapters;
			VKAdapterTables::push_record(chain, group_info);
		}
		// A copy to chain from: pushing rewrites pNext, and the queried records must keep their
		// own links and values. It lives on this stack frame, so the chain is valid only within
		// this call.
		Properties records = p;
		// In this run of tests one feature bit decides whether a record is chained, but the record
		// then goes in with the other bits the device reported, so its supported sub-features are
		// enabled along with it.
		if(p.shader_atomic_int64_features.shaderBufferInt64Atomics) VKAdapterTables::push_record(chain, records.shader_atomic_int64_features);
		if(p.shader_float16_int8_features.shaderFloat16) VKAdapterTables::push_record(chain, records.shader_float16_int8_features);
		if(p.descriptor_indexing_features.runtimeDescriptorArray) VKAdapterTables::push_record(chain, records.descriptor_indexing_features);
		if(p.timeline_semaphore_features.timelineSemaphore) VKAdapterTables::push_record(chain, records.timeline_semaphore_features);
		if(p.buffer_device_address_features.bufferDeviceAddress) VKAdapterTables::push_record(chain, records.buffer_device_address_features);
		if(p.subgroup_size_control_features_ext.subgroupSizeControl) VKAdapterTables::push_record(chain, records.subgroup_size_control_features_ext);
		if(p.shader_integer_dot_product_features.shaderIntegerDotProduct) VKAdapterTables::push_record(chain, records.shader_integer_dot_product_features);
		if(p.shader_storage_features.storageBuffer16BitAccess) VKAdapterTables::push_record(chain, records.shader_storage_features);
		if(p.shader_atomic_float_features_ext.shaderBufferFloat32Atomics) VKAdapterTables::push_record(chain, records.shader_atomic_float_features_ext);
		if(p.shader_image_atomic_int64_features_ext.shaderImageInt64Atomics) VKAdapterTables::push_record(chain, records.shader_image_atomic_int64_features_ext);
		if(p.mesh_shader_features_ext.taskShader && p.mesh_shader_features_ext.meshShader) {
			// Vulkan allows these two only when the multiview and the primitive shading rate
			// features are enabled as well, and no record pushed here enables those.
			records.mesh_shader_features_ext.multiviewMeshShader = VK_FALSE;
			records.mesh_shader_features_ext.primitiveFragmentShadingRateMeshShader = VK_FALSE;
			VKAdapterTables::push_record(chain, records.mesh_shader_features_ext);
		}
		if(p.cooperative_matrix_features.cooperativeMatrix) VKAdapterTables::push_record(chain, records.cooperative_matrix_features);
		if(p.acceleration_structure_features.accelerationStructure) VKAdapterTables::push_record(chain, records.acceleration_structure_features);
		if(p.ray_tracing_pipeline_features.rayTracingPipeline) VKAdapterTables::push_record(chain, records.ray_tracing_pipeline_features);
		if(p.ray_query_features.rayQuery) VKAdapterTables::push_record(chain, records.ray_query_features);
		// without these the barriers and draws that use them are invalid
		if(p.shader_draw_features.shaderDrawParameters) VKAdapterTables::push_record(chain, records.shader_draw_features);
		if(p.conditional_rendering_features_ext.conditionalRendering) VKAdapterTables::push_record(chain, records.conditional_rendering_features_ext);
		if(p.barycentric_features_nv.fragmentShaderBarycentric) VKAdapterTables::push_record(chain, records.barycentric_features_nv);
		// the compiler's buffer layouts need both; at API 1.1 they come with their extensions
		if(p.scalar_block_layout_features.scalarBlockLayout && checkExtension("VK_EXT_scalar_block_layout")) {
			enabled.append("VK_EXT_scalar_block_layout");
			VKAdapterTables::push_record(chain, records.scalar_block_layout_features);
		}
		if(p.uniform_standard_layout_features.uniformBufferStandardLayout && checkExtension("VK_KHR_uniform_buffer_standard_layout")) {
			enabled.append("VK_KHR_uniform_buffer_standard_layout");
			VKAdapterTables::push_record(chain, records.uniform_standard_layout_features);
		}
		for(VkBaseOutStructure *features : VK::get_adapter_features()) {
			VkBaseOutStructure *last = features;
			while(last->pNext) last = last->pNext;
			last->pNext = static_cast<VkBaseOutStructure*>(chain);
			chain = features;
		}

		VkDeviceCreateInfo device_info = {};
		device_info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
		device_info.pNext = chain;
		device_info.queueCreateInfoCount = requests.size();
		device_info.pQueueCreateInfos = requests.get();
		device_info.enabledExtensionCount = enabled.size();
		device_info.ppEnabledExtensionNames = enabled.get();
		// Core features are passed here as queried, so whatever the device supports is on. Vulkan
		// forbids a VkPhysicalDeviceFeatures2 in the chain together with this pointer, which is
		// why p.features isn't pushed.
		device_info.pEnabledFeatures = &p.features.features;

		VkDevice vk_device = VK_NULL_HANDLE;
		if(VK::error(vkCreateDevice(adapter, &device_info, VK::getAllocator(), &vk_device))) {
			Log::print(Log::Error, "VKAdapter::create(): can't create Vulkan device\n");
			release();
			return false;
		}
		// Marks the device as owned before the second create() runs, so that a failure in there
		// makes release() destroy it. For a device passed in from outside the flag stays false and
		// release() leaves it alive.
		is_created = true;
		return create(vk_device, Maxu32, Maxu32);
	}

	// Finishes the setup around an existing device. The family and index fill only the roles still
	// unset, so the Maxu32 pair passed by the other create() changes nothing. On failure the
	// adapter is released again.
	bool VKAdapter::create(VkDevice vk_device, uint32_t family, uint32_t index) {
		PELK_ASSERT(device == VK_NULL_HANDLE, "VKAdapter::create(): is already created");
		PELK_ASSERT(vk_device != VK_NULL_HANDLE, "VKAdapter::create(): device is null");
		device = vk_device;
		if(graphics_family == Maxu32) graphics_family = family;
		if(compute_family == Maxu32) compute_family = family;
		if(copy_family == Maxu32) copy_family = family;
		if(graphics_index == Maxu32) graphics_index = index;
		if(compute_index == Maxu32) compute_index = index;
		if(copy_index == Maxu32) copy_index = index;

		const Properties &p = *adapter_properties;
// The flags are read from device_extensions and must be set before load_device_functions(), which
// decides by them which groups of functions to require.
#define PELK_VK_CAPABILITY(FIELD, ACCESSOR, EXTENSION) FIELD = VKAdapterTables::contains_extension(device_extensions, EXTENSION);
#include <PelkVKCapability.inc>
#undef PELK_VK_CAPABILITY
		// Both are core since Vulkan 1.1, and the constructor already relies on the second one, so
		// they don't depend on the extension list.
		has_memory_requirements2 = true;
		has_physical_device_properties2 = true;
		// Follows the feature bit rather than an extension name, the same bit that decided whether
		// the record was chained.
		has_shader_draw_parameters = (p.shader_draw_features.shaderDrawParameters != VK_FALSE);

		const VkPhysicalDeviceLimits &limits = getLimits();
		max_texture_samples = 0;
		// A sample count flag has the value of the count, so halving from 64 finds the highest one
		// supported: a mask of 0xf (1, 2, 4 and 8) gives 8. A device with only single sampling
		// keeps 0, not 1.
		for(uint32_t samples = 64; samples > 1; samples >>= 1) {
			if(limits.sampledImageColorSampleCounts & samples) {
				max_texture_samples = samples;
				break;
			}
		}
		texel_alignment = (uint32_t)limits.minTexelBufferOffsetAlignment;
		uniform_alignment = (uint32_t)limits.minUniformBufferOffsetAlignment;
		storage_alignment = (uint32_t)limits.minStorageBufferOffsetAlignment;

		// The function is an instance-level pointer that may be null even when the device lists
		// the extension, so both are tested. An error here is logged but doesn't stop creation;
		// the stored list is then left as it was.
		if(checkExtension("VK_KHR_cooperative_matrix") && vkGetPhysicalDeviceCooperativeMatrixPropertiesKHR) {
			uint32_t count = 0;
			if(!VK::error(vkGetPhysicalDeviceCooperativeMatrixPropertiesKHR(adapters[0], &count, nullptr))) {
				Array<VkCooperativeMatrixPropertiesKHR> list(count);
				for(VkCooperativeMatrixPropertiesKHR &record : list) {
					record = {};
					record.sType = VK_STRUCTURE_TYPE_COOPERATIVE_MATRIX_PROPERTIES_KHR;
				}
				if(!VK::error(vkGetPhysicalDeviceCooperativeMatrixPropertiesKHR(adapters[0], &count, list.get()))) {
					// The second call may return fewer records than the first announced.
					list.resize(count);
					adapter_properties->cooperative_matrix_properties = list;
				}
			}
		}

		const VkPhysicalDeviceMemoryProperties &memory = getMemory();
		// Sums the device-local heaps: one of 8 GiB and one of 256 MiB give 8448 MiB. With
		// integrated graphics such a heap is usually part of system memory.
		video_memory = 0;
		for(uint32_t i = 0; i < memory.memoryHeapCount; i++) {
			if(memory.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) video_memory += memory.memoryHeaps[i].size;
		}
		for(uint32_t i = 0; i < NumMemoryTypes; i++) {
			small_memory[i].create(SmallMemorySize * SmallMultiplier, i);
			large_memory[i].create(LargeMemorySize * LargeMultiplier, i);
			pool_memory[i].create(i);
		}

		// Done after the heaps are set up; release() undoes both them and the device when an entry
		// point is missing.
		if(!load_device_functions()) {
			release();
			return false;
		}
		return true;
	}

	bool VKAdapter::load_device_functions() {
		// Tries the plain name first and then the name with the suffixes appended in table order,
		// stopping at the first that resolves. This finds functions a driver offers only under
		// their extension name. Null when none does.
		auto load = [&](const char *name) {
			PFN_vkVoidFunction function = vkGetDeviceProcAddr(device, name);
			for(uint32_t i = 0; function == nullptr && i < sizeof(VKAdapterTables::device_suffixes) / sizeof(VKAdapterTables::device_suffixes[0]); i++) {
				String retry = String(name) + VKAdapterTables::device_suffixes[i];
				function = vkGetDeviceProcAddr(device, retry.get());
			}
			return function;
		};
		// A group whose capability is absent is skipped, leaving its pointers null, so callers
		// must test the matching has_ flag before using them. A group name not listed here counts
		// as required; a new optional group needs its own line.
		auto wanted = [&](const char *group) {
			if(strcmp(group, "Timeline") == 0) return has_timeline_semaphore;
			if(strcmp(group, "IndirectCount") == 0) return has_draw_indirect_count;
			if(strcmp(group, "ConditionalRendering") == 0) return has_conditional_rendering_ext;
			if(strcmp(group, "MeshShading") == 0) return has_mesh_shader_ext;
			return true;
		};
// The return leaves load_device_functions() itself at the first missing function. Pointers
// resolved before it stay set until the caller's release() clears them.
#define PELK_VK_DEVICE(NAME, TYPE, GROUP) \
		if(wanted(#GROUP)) { \
			NAME = reinterpret_cast<TYPE>(load(#NAME)); \
			if(NAME == nullptr) { \
				Log::printf(Log::Error, "VK::open(): can't find \"%s\" function\n", #NAME); \
				return false; \
			} \
		}
#include <PelkVKDevice.inc>
#undef PELK_VK_DEVICE
		return true;
	}

	void VKAdapter::clear_device_functions() {
// Pointers from vkGetDeviceProcAddr are valid only for the device they were asked from, so they
// mustn't survive it.
#define PELK_VK_DEVICE(NAME, TYPE, GROUP) NAME = nullptr;
#include <PelkVKDevice.inc>
#undef PELK_VK_DEVICE
	}

	void VKAdapter::release() {
		// Memory goes before the device, since Vulkan requires a device's objects to be gone when
		// it is destroyed. This also runs for an adapter that never got a device and again from
		// the destructor, so these calls have to cope with heaps that are empty or never created.
		freeMemory();
		for(uint32_t i = 0; i < NumMemoryTypes; i++) {
			small_memory[i].release("small");
			large_memory[i].release("large");
			pool_memory[i].release();
		}
		if(vkDestroyDevice && device && is_created) vkDestroyDevice(device, VK::getAllocator());
		// A null device lets create() pass its assert again. The physical devices and their
		// queried properties stay, as they don't depend on the logical device.
		device = VK_NULL_HANDLE;
		is_created = false;
		device_extensions.clear();
		graphics_family = graphics_index = Maxu32;
		compute_family = compute_index = Maxu32;
		copy_family = copy_index = Maxu32;
		queues.clear();
#define PELK_VK_CAPABILITY(FIELD, ACCESSOR, EXTENSION) FIELD = false;
#include <PelkVKCapability.inc>
#undef PELK_VK_CAPABILITY
		clear_device_functions();
		// Maxu32 as family marks a slot free. A slot may serve another queue after this, so a lock
		// reference obtained earlier shouldn't be kept across a release.
		for(QueueLock &queue_lock : queue_locks) {
			queue_lock.family = Maxu32;
			queue_lock.index = Maxu32;
		}
	}

	/*
	 */
	SpinLock &VKAdapter::getQueueLock(uint32_t family, uint32_t index) {
		// Guards the slot table only; the caller takes the returned lock itself. Vulkan wants
		// access to a queue serialized, and since compute and copy may share one queue, the lock
		// is found by family and index, not by role. Slots fill from the front, so reaching a free
		// one means the pair is new.
		AtomicLock atomic_lock(queue_locks_lock);
		for(QueueLock &queue_lock : queue_locks) {
			if(queue_lock.family == family && queue_lock.index == index) return queue_lock.lock;
			if(queue_lock.family == Maxu32) {
				queue_lock.family = family;
				queue_lock.index = index;
				return queue_lock.lock;
			}
		}
		// more distinct queues than slots share the last lock
		return queue_locks[NumQueueLocks - 1].lock;
	}

	const char *VKAdapter::getVendor() const {
		// The cases are PCI vendor ids. Other vendors give null, which callers must handle before
		// using the text.
		switch(getVendorID()) {
			case 0x1002: return "AMD";
			case 0x10de: return "Nvidia";
			case 0x8086: return "Intel";
			case 0x5143: return "Qualcomm";
			default: return nullptr;
		}
	}

	bool VKAdapter::checkExtension(const char *name) const {
		// Answers from the list built at device creation, so it is false for any name while that
		// list is empty, as it is after release().
		return VKAdapterTables::contains_extension(device_extensions, name);
	}

	bool VKAdapter::checkFormatFeatures(VkFormat format, VkFormatFeatureFlags flags) const {
		VkFormatProperties properties = {};
		vkGetPhysicalDeviceFormatProperties(adapters[0], format, &properties);
		// Only optimal tiling is looked at, so a format usable just for linear images or buffers
		// fails. All the requested bits must be present.
		return ((properties.optimalTilingFeatures & flags) == flags);
	}

	bool VKAdapter::hasMemoryType(VkMemoryPropertyFlags flags) const {
		const VkPhysicalDeviceMemoryProperties &memory = getMemory();
		for(uint32_t i = 0; i < memory.memoryTypeCount; i++) {
			// One type must have all the flags by itself; flags spread over two types don't count.
			if((memory.memoryTypes[i].propertyFlags & flags) == flags) return true;
		}
		return false;
	}

	uint32_t VKAdapter::getMemoryIndex(uint32_t type_bits, VkMemoryPropertyFlags flags, uint32_t index) const {
		const VkPhysicalDeviceMemoryProperties &memory = getMemory();
		for(uint32_t i = 0; i < memory.memoryTypeCount; i++) {
			// type_bits has one bit per allowed type, as in VkMemoryRequirements, and index
			// excludes one more, with Maxu32 excluding none. For type_bits 0xa only types 1 and 3
			// are considered; if type 1 lacks a wanted flag and type 3 has them all, the result is
			// 3. The lowest match wins.
			if(i == index || (type_bits & (1u << i)) == 0) continue;
			if((memory.memoryTypes[i].propertyFlags & flags) == flags) return i;
		}
		Log::printf(Log::Error, "VKAdapter::getMemoryIndex(): can't get 0x%x 0x%x memory\n", type_bits, flags);
		// Not a valid type index: callers have to check for it before they use the result to pick
		// a heap.
		return Maxu32;
	}

} // namespace Pelk
