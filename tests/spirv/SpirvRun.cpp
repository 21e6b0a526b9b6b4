/*
 * Runs compute SPIR-V modules on a Vulkan device and exchanges block contents with the host by
 * member name. Device loads Vulkan at run time and opens a compute queue for the process;
 * createProgram reflects a module and builds from it the layouts, pipeline, images and pools that
 * later dispatches reuse. Buffer keeps a block's bytes on the host and turns paths into offsets
 * through the reflected layout. Program::dispatch copies buffers to the device, refills the
 * images, submits, waits and copies storage blocks back. Validation errors collect in one list per
 * device, cleared at the start of createProgram and dispatch, so those calls must not overlap.
 */
#include "SpirvRun.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#define VK_NO_PROTOTYPES
#include <vulkan/vulkan_core.h>

#include <core/PelkSystem.h>
#include <math/PelkFloat.h>

namespace SpirvRun {

	using SpirvReflect::Member;
	using SpirvReflect::Resource;

	namespace {

		// the entry points the runner calls, all taken through vkGetInstanceProcAddr
		#define SPIRV_RUN_FUNCTIONS(F) \
			F(DestroyInstance) F(EnumeratePhysicalDevices) F(GetPhysicalDeviceProperties) F(GetPhysicalDeviceProperties2) F(GetPhysicalDeviceFeatures2) \
			F(GetPhysicalDeviceQueueFamilyProperties) F(GetPhysicalDeviceMemoryProperties) F(CreateDevice) F(DestroyDevice) \
			F(GetDeviceQueue) F(CreateShaderModule) F(DestroyShaderModule) F(CreateDescriptorSetLayout) F(DestroyDescriptorSetLayout) \
			F(CreatePipelineLayout) F(DestroyPipelineLayout) F(CreateComputePipelines) F(DestroyPipeline) F(CreateDescriptorPool) \
			F(DestroyDescriptorPool) F(ResetDescriptorPool) F(AllocateDescriptorSets) F(UpdateDescriptorSets) F(CreateBuffer) \
			F(DestroyBuffer) F(GetBufferMemoryRequirements) F(AllocateMemory) F(FreeMemory) F(BindBufferMemory) F(MapMemory) \
			F(UnmapMemory) F(CreateCommandPool) F(DestroyCommandPool) F(ResetCommandPool) F(AllocateCommandBuffers) \
			F(BeginCommandBuffer) F(EndCommandBuffer) F(CmdBindPipeline) F(CmdBindDescriptorSets) F(CmdPushConstants) \
			F(CmdDispatch) F(CmdPipelineBarrier) F(QueueSubmit) F(QueueWaitIdle) F(CreateImage) F(DestroyImage) \
			F(GetImageMemoryRequirements) F(BindImageMemory) F(GetImageSubresourceLayout) F(CreateImageView) F(DestroyImageView) \
			F(CreateSampler) F(DestroySampler)

		// The field type is made by pasting the name after PFN_vk, so a function added to the list
		// gets both its field here and its loading in create.
		struct RunFunctions {
			#define SPIRV_RUN_MEMBER(NAME) PFN_vk##NAME NAME = nullptr;
			SPIRV_RUN_FUNCTIONS(SPIRV_RUN_MEMBER)
			#undef SPIRV_RUN_MEMBER
		};

		constexpr const char *run_validation_layer = "VK_LAYER_KHRONOS_validation";

		// The variable decides whenever it is set: any value but 0 asks for validation. Unset,
		// only a build that defines __SANITIZE_ADDRESS__ asks for it.
		bool run_validation_wanted() {
			const char *value = getenv("NORVANE_VULKAN_VALIDATION");
			if(value) return (strcmp(value, "0") != 0);
#if defined(__SANITIZE_ADDRESS__)
			return true;
#else
			return false;
#endif
		}

		// Bytes of one scalar as stored in a block. A bool takes 4 whatever its reflected width. A
		// member that has no width, such as a structure, gives 0, which component refuses.
		uint32_t run_scalar_size(const Member &member) {
			return (member.base == SpirvReflect::BaseBool) ? 4 : member.width / 8;
		}

		// a Vulkan structure of the type, zeros elsewhere
		template <class Type>
		Type run_struct(VkStructureType type, void *next = nullptr) {
			Type ret = {};
			ret.sType = type;
			ret.pNext = next;
			return ret;
		}

		void set_run_error(std::string *error, const std::string &message) {
			if(error) *error = message;
		}

	} // namespace

	// Buffer

	Buffer::Buffer(const Resource &resource, uint32_t elements) : resource(resource) {
		// The declared size covers the whole block unless it ends in a runtime array, whose length
		// only the caller knows.
		size_t size = resource.size;
		if(!resource.type.members.empty()) {
			const Member &last = resource.type.members.back();
			// A first size of 0 marks the runtime array, and SPIR-V allows one only as the last
			// member. With an offset of 16, a stride of 8 and 10 elements the block takes 16 + 80
			// = 96 bytes.
			if(!last.arrays.empty() && last.arrays[0] == 0) size = last.offset + (size_t)elements * last.array_stride;
		}
		// Zeros first, so padding and members that are not set reach the shader as zeros.
		data.assign(size, 0);
	}

	// Walks the path one dotted part at a time, from the block's members into nested structures,
	// adding the member's offset and its indices times their strides. For lights[2].color, with
	// lights at 16, a stride of 32 and color at 12 in its structure, the offset is 16 + 64 + 12 =
	// 92. On failure place may be left partly filled, so use it only when true is returned.
	bool Buffer::find(const std::string &path, Place &place, std::string *error) const {
		const Member *parent = &resource.type;
		place = { nullptr, 0 };
		size_t begin = 0;
		// The condition includes the end itself, so an empty path, or one with a dot at its end,
		// still gets a turn with an empty part, which matches only a member without a name.
		while(begin <= path.size()) {
			size_t end = path.find('.', begin);
			if(end == std::string::npos) end = path.size();
			std::string part = path.substr(begin, end - begin);
			size_t bracket = part.find('[');
			// Without a bracket the position is npos and the whole part is the name.
			std::string name = part.substr(0, bracket);
			const Member *member = nullptr;
			for(const Member &child : parent->members) {
				if(child.name == name) member = &child;
			}
			// A part made only of digits that is no member's name counts as an index into the
			// members, so 0.1 is the second member of the first structure. This reaches members
			// whose names the module does not carry.
			if(member == nullptr && !name.empty() && strspn(name.c_str(), "0123456789") == name.size()) {
				size_t index = strtoul(name.c_str(), nullptr, 10);
				if(index < parent->members.size()) member = &parent->members[index];
			}
			if(member == nullptr) {
				set_run_error(error, "no member " + name + " in " + path);
				return false;
			}
			place.member = member;
			place.offset += member->offset;
			// the strides of inner dimensions divide the outer one
			uint32_t stride = member->array_stride;
			size_t dimension = 0;
			// One turn per bracket, outermost dimension first, as in the arrays list.
			while(bracket != std::string::npos) {
				char *next = nullptr;
				unsigned long index = strtoul(part.c_str() + bracket + 1, &next, 10);
				// Refuses more indices than there are dimensions, a number not followed by a
				// closing bracket, and an index outside a sized dimension. A runtime dimension has
				// size 0 and no limit here; component checks the resulting offset against the
				// data. The count of dimensions must be tested first, since the last test reads
				// arrays[dimension].
				if(dimension >= member->arrays.size() || *next != ']' || (member->arrays[dimension] != 0 && index >= member->arrays[dimension])) {
					set_run_error(error, "bad index in " + path);
					return false;
				}
				// array_stride belongs to the outermost dimension. With sizes 3 and 4 and a stride
				// of 64, [1][2] adds 1 * 64, then the stride becomes 64 / 4 = 16 and 2 * 16 is
				// added: 96 in all.
				if(dimension > 0) stride /= member->arrays[dimension];
				place.offset += (uint32_t)index * stride;
				dimension++;
				bracket = part.find('[', next - part.c_str());
			}
			// A path has to lead to one element; an array as a whole can't be set or read.
			if(dimension != member->arrays.size()) {
				set_run_error(error, "an array needs its indices in " + path);
				return false;
			}
			begin = end + 1;
			if(end == path.size()) break;
			// Only a structure can be followed by a further part. The last part has left the loop
			// by now, so it may be of any base.
			if(member->base != SpirvReflect::BaseStruct) {
				set_run_error(error, name + " is not a structure in " + path);
				return false;
			}
			parent = member;
		}
		return true;
	}

	// Turns a component index into a byte offset in data, counting matrix components column by
	// column whatever way the matrix is stored. Take index 7 of a matrix with 3 components per
	// column and 32-bit floats: column 2, row 1. With a matrix stride of 16 it lies at 2 * 16 + 4
	// = 36 when column-major and at 16 + 2 * 4 = 24 when row-major, from the member's start.
	bool Buffer::component(const Place &place, uint32_t index, uint32_t &offset, std::string *error) const {
		const Member &member = *place.member;
		// A structure has no components of its own; its members have to be named in the path.
		if(member.base == SpirvReflect::BaseStruct || index >= member.vector * member.columns || run_scalar_size(member) == 0) {
			set_run_error(error, "no component " + std::to_string(index) + " in member " + member.name);
			return false;
		}
		uint32_t size = run_scalar_size(member);
		uint32_t column = index / member.vector, row = index % member.vector;
		// Scalars and vectors are packed without gaps, so the matrix stride plays no part.
		if(member.columns == 1) offset = place.offset + index * size;
		else if(member.row_major) offset = place.offset + row * member.matrix_stride + column * size;
		else offset = place.offset + column * member.matrix_stride + row * size;
		// An index beyond the elements given to the constructor ends up here, as find puts no
		// limit on runtime arrays.
		if(offset + size > data.size()) {
			set_run_error(error, "member " + member.name + " beyond the buffer");
			return false;
		}
		return true;
	}

	// Parses one text per component, in the order component counts them. The count must match
	// exactly: a vector of 3 takes 3 values. Values are stored one at a time, so when a later one
	// is bad the earlier ones have already been written.
	bool Buffer::set(const std::string &path, const std::vector<std::string> &values, std::string *error) {
		Place place;
		if(!find(path, place, error)) return false;
		const Member &member = *place.member;
		if(values.size() != member.vector * member.columns) {
			set_run_error(error, path + " takes " + std::to_string(member.vector * member.columns) + " values, not " + std::to_string(values.size()));
			return false;
		}
		for(uint32_t i = 0; i < values.size(); i++) {
			uint32_t offset = 0;
			if(!component(place, i, offset, error)) return false;
			const char *text = values[i].c_str();
			char *end = nullptr;
			uint64_t bits = 0;
			if(member.base == SpirvReflect::BaseFloat) {
				double value = strtod(text, &end);
				// The value is converted to the member's own width before its bits are taken; a
				// width other than 64 or 32 is treated as a half float.
				if(member.width == 64) memcpy(&bits, &value, 8);
				else if(member.width == 32) {
					float f = (float)value;
					uint32_t word = 0;
					memcpy(&word, &f, 4);
					bits = word;
				} else {
					bits = Pelk::float16_t((float)value).bits;
				}
			} else if(values[i] == "true" || values[i] == "false") {
				// a bool of a block is an integer in the module
				bits = (values[i] == "true");
				// Puts end behind the word, so the check below sees it as fully parsed.
				end = (char*)text + values[i].size();
			} else {
				// Base 0 takes decimal, 0x for hexadecimal and a leading 0 for octal, so 010 is 8.
				// A minus sign goes through the signed parse: -1 becomes 64 one bits, which is
				// still -1 when cut to a narrower member.
				bits = (text[0] == '-') ? (uint64_t)strtoll(text, &end, 0) : strtoull(text, &end, 0);
				// A bool is stored as 0 or 1, so 5 becomes 1.
				if(member.base == SpirvReflect::BaseBool) bits = (bits != 0);
			}
			// Refuses text in which no number was found, such as abc, and text with something left
			// over, such as 1.0f.
			if(end == text || *end != '\0') {
				set_run_error(error, "bad value " + values[i] + " for " + path);
				return false;
			}
			// Takes the low bytes of bits, which lie first on a little-endian host. A value too
			// large for the member is cut: 300 in an 8-bit one becomes 44.
			memcpy(data.data() + offset, &bits, run_scalar_size(member));
		}
		return true;
	}

	// Reads one component as 64 bits: signed integers are sign-extended, while floats, unsigned
	// integers and bools get zeros above their width. A float comes back as its bit pattern, which
	// allows exact comparison; get converts it to a number.
	bool Buffer::getBits(const std::string &path, uint32_t index, uint64_t &value, std::string *error) const {
		Place place;
		uint32_t offset = 0;
		if(!find(path, place, error) || !component(place, index, offset, error)) return false;
		const Member &member = *place.member;
		uint32_t size = run_scalar_size(member);
		value = 0;
		memcpy(&value, data.data() + offset, size);
		// Extends the sign of a narrow integer: -2 in 16 bits is read as 0xFFFE, its top bit is
		// set, and ones are put above it. Eight-byte values are left out because they are complete
		// and a shift by 64 bits is undefined.
		if(member.base == SpirvReflect::BaseInt && size < 8 && (value >> (size * 8 - 1)) & 1) value |= ~0ull << (size * 8);
		return true;
	}

	// Takes the bits from getBits, then looks the path up again for the member's type, which
	// decides how they are converted. A double holds integers exactly up to 2^53, so larger 64-bit
	// ones may be rounded; use getBits for those.
	bool Buffer::get(const std::string &path, uint32_t index, double &value, std::string *error) const {
		Place place;
		uint64_t bits = 0;
		if(!getBits(path, index, bits, error) || !find(path, place, error)) return false;
		const Member &member = *place.member;
		if(member.base == SpirvReflect::BaseFloat) {
			if(member.width == 64) memcpy(&value, &bits, 8);
			else if(member.width == 32) {
				float f = 0.0f;
				uint32_t word = (uint32_t)bits;
				memcpy(&f, &word, 4);
				value = f;
			} else {
				value = Pelk::float16_t((uint16_t)bits).get();
			}
		} else if(member.base == SpirvReflect::BaseInt) {
			// getBits has already extended the sign, so the signed cast gives negative values at
			// any width.
			value = (double)(int64_t)bits;
		} else {
			value = (double)bits;
		}
		return true;
	}

	// Device

	struct Device::State {
		void *library = nullptr;
		PFN_vkGetInstanceProcAddr getInstanceProcAddr = nullptr;
		RunFunctions vk;
		VkInstance instance = VK_NULL_HANDLE;
		VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
		// Comes from the debug extension and exists only with validation, so it is kept out of the
		// function list, where a missing entry makes create fail.
		PFN_vkDestroyDebugUtilsMessengerEXT destroyMessenger = nullptr;
		VkPhysicalDevice physical = VK_NULL_HANDLE;
		// Kept from create, so findMemory needs no query for each allocation.
		VkPhysicalDeviceMemoryProperties memory = {};
		VkDevice device = VK_NULL_HANDLE;
		VkQueue queue = VK_NULL_HANDLE;
		uint32_t family = 0;
		std::string name;
		uint32_t subgroup_operations = 0;
		// True when the layer was both asked for and found, not merely asked for.
		bool validation = false;
		// the validation layer's errors since the last dispatch
		std::mutex mutex;
		// The callback appends to this and may run on another thread, so it is read and changed
		// under the mutex. createProgram clears it as well.
		std::string messages;
		bool ready = false;
		// why create failed
		std::string failure;

		// The validation layer calls this from inside the Vulkan call at fault, so nobody may hold
		// the mutex while calling Vulkan: the lock here would never be granted.
		static VKAPI_ATTR VkBool32 VKAPI_CALL message(VkDebugUtilsMessageSeverityFlagBitsEXT, VkDebugUtilsMessageTypeFlagsEXT, const VkDebugUtilsMessengerCallbackDataEXT *data, void *user) {
			State *state = (State*)user;
			std::lock_guard<std::mutex> lock(state->mutex);
			state->messages += std::string(data->pMessage ? data->pMessage : "") + "\n";
			// VK_FALSE lets the Vulkan call that raised the message go on; the error is reported
			// later from the collected text.
			return VK_FALSE;
		}

		bool create();

		// Returns false so that create can note the reason and leave in one statement.
		bool fail(const char *what) {
			failure = what;
			return false;
		}

		// what failed, with the validation layer's messages
		std::string failed(const char *what) {
			// The mutex is not recursive, so the caller must not hold it already.
			std::lock_guard<std::mutex> lock(mutex);
			return messages.empty() ? what : std::string(what) + "; validation: " + messages;
		}

		// types is the memoryTypeBits mask of a buffer or image: bit i allows memory type i, so a
		// mask of 6 allows types 1 and 2. Returns the first allowed type that is both host-visible
		// and coherent, or UINT32_MAX when there is none, which callers must check before
		// allocating. Coherence is what lets the rest of the code use mapped memory without flush
		// or invalidate calls.
		uint32_t findMemory(uint32_t types) const {
			VkMemoryPropertyFlags flags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
			for(uint32_t i = 0; i < memory.memoryTypeCount; i++) {
				if((types & (1u << i)) && (memory.memoryTypes[i].propertyFlags & flags) == flags) return i;
			}
			return UINT32_MAX;
		}
	};

	bool Device::State::create() {
		// the CPU driver takes as many threads as cores by default
		setenv("LP_NUM_THREADS", "2", 0);
		// the driver file the Vulkan suites are given (the backports pass names its own)
		const char *driver = getenv("NORVANE_TEST_VULKAN_DRIVER");
		// Replaces an inherited value, unlike the thread count above, which keeps one. It has to
		// be set before the loader is used, since the loader reads it when it looks for drivers.
		if(driver && *driver) setenv("VK_DRIVER_FILES", driver, 1);
		library = Pelk::System::loadLibrary("libvulkan.so.1");
		if(library == nullptr) return fail("can't open libvulkan.so.1");
		getInstanceProcAddr = (PFN_vkGetInstanceProcAddr)Pelk::System::getFunction(library, "vkGetInstanceProcAddr");
		if(getInstanceProcAddr == nullptr) return fail("no vkGetInstanceProcAddr in libvulkan.so.1");
		// These two may be asked for with a null instance; the other functions need the instance
		// created below.
		auto createInstance = (PFN_vkCreateInstance)getInstanceProcAddr(VK_NULL_HANDLE, "vkCreateInstance");
		auto enumerateLayers = (PFN_vkEnumerateInstanceLayerProperties)getInstanceProcAddr(VK_NULL_HANDLE, "vkEnumerateInstanceLayerProperties");
		if(createInstance == nullptr || enumerateLayers == nullptr) return fail("no vkCreateInstance");

		// A layer that isn't installed only leaves validation false and create goes on without it;
		// hasValidation tells which case applies.
		if(run_validation_wanted()) {
			uint32_t num_layers = 0;
			// The first call gives the count, the second fills the array; the device and queue
			// family queries below follow the same pattern.
			enumerateLayers(&num_layers, nullptr);
			std::vector<VkLayerProperties> layers(num_layers);
			enumerateLayers(&num_layers, layers.data());
			for(const VkLayerProperties &layer : layers) {
				if(strcmp(layer.layerName, run_validation_layer) == 0) validation = true;
			}
		}
		VkApplicationInfo application = run_struct<VkApplicationInfo>(VK_STRUCTURE_TYPE_APPLICATION_INFO);
		application.pApplicationName = "NorvaneTests";
		application.apiVersion = VK_API_VERSION_1_3;
		const char *extension = VK_EXT_DEBUG_UTILS_EXTENSION_NAME;
		VkInstanceCreateInfo instance_info = run_struct<VkInstanceCreateInfo>(VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
		instance_info.pApplicationInfo = &application;
		if(validation) {
			instance_info.enabledLayerCount = 1;
			// The address of the single name serves as an array of one, here and for the
			// extension.
			instance_info.ppEnabledLayerNames = &run_validation_layer;
			instance_info.enabledExtensionCount = 1;
			instance_info.ppEnabledExtensionNames = &extension;
		}
		if(createInstance(&instance_info, nullptr, &instance) != VK_SUCCESS) return fail("can't create an instance");
		// Loads one function of the list and makes create fail at the first missing one, so past
		// this point the fields of vk are set.
		#define SPIRV_RUN_LOAD(NAME) vk.NAME = (PFN_vk##NAME)getInstanceProcAddr(instance, "vk" #NAME); if(vk.NAME == nullptr) return fail("no vk" #NAME);
		SPIRV_RUN_FUNCTIONS(SPIRV_RUN_LOAD)
		#undef SPIRV_RUN_LOAD
		if(validation) {
			auto createMessenger = (PFN_vkCreateDebugUtilsMessengerEXT)getInstanceProcAddr(instance, "vkCreateDebugUtilsMessengerEXT");
			destroyMessenger = (PFN_vkDestroyDebugUtilsMessengerEXT)getInstanceProcAddr(instance, "vkDestroyDebugUtilsMessengerEXT");
			if(createMessenger == nullptr || destroyMessenger == nullptr) return fail("no debug messenger");
			VkDebugUtilsMessengerCreateInfoEXT messenger_info = run_struct<VkDebugUtilsMessengerCreateInfoEXT>(VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT);
			// Errors only: any collected message makes a program or dispatch fail, and warnings
			// should not.
			messenger_info.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
			messenger_info.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT;
			messenger_info.pfnUserCallback = message;
			// The callback gets this address back, so the state must stay in place until the
			// messenger is destroyed. It does, as Device allocates it separately and destroys the
			// messenger in its destructor.
			messenger_info.pUserData = this;
			if(createMessenger(instance, &messenger_info, nullptr, &messenger) != VK_SUCCESS) return fail("can't create the debug messenger");
		}

		// the CPU driver, else the first device of Vulkan 1.3
		uint32_t num_devices = 0;
		vk.EnumeratePhysicalDevices(instance, &num_devices, nullptr);
		std::vector<VkPhysicalDevice> devices(num_devices);
		vk.EnumeratePhysicalDevices(instance, &num_devices, devices.data());
		for(VkPhysicalDevice candidate : devices) {
			VkPhysicalDeviceProperties properties = {};
			vk.GetPhysicalDeviceProperties(candidate, &properties);
			if(properties.apiVersion < VK_API_VERSION_1_3) continue;
			// The first suitable device is taken at once, and a CPU device replaces whatever was
			// chosen before it. With several CPU devices the last one listed stays.
			if(physical == VK_NULL_HANDLE || properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU) {
				physical = candidate;
				name = properties.deviceName;
			}
		}
		if(physical == VK_NULL_HANDLE) return fail("no device of Vulkan 1.3");
		// Chained behind the properties below, so that one query fills both.
		VkPhysicalDeviceSubgroupProperties subgroups = run_struct<VkPhysicalDeviceSubgroupProperties>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SUBGROUP_PROPERTIES);
		VkPhysicalDeviceProperties2 properties = run_struct<VkPhysicalDeviceProperties2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2, &subgroups);
		vk.GetPhysicalDeviceProperties2(physical, &properties);
		subgroup_operations = subgroups.supportedOperations;
		vk.GetPhysicalDeviceMemoryProperties(physical, &memory);
		uint32_t num_families = 0;
		vk.GetPhysicalDeviceQueueFamilyProperties(physical, &num_families, nullptr);
		std::vector<VkQueueFamilyProperties> families(num_families);
		vk.GetPhysicalDeviceQueueFamilyProperties(physical, &num_families, families.data());
		// UINT32_MAX stands for not found and also ends the loop at the first family with compute.
		family = UINT32_MAX;
		for(uint32_t i = 0; i < num_families && family == UINT32_MAX; i++) {
			if(families[i].queueFlags & VK_QUEUE_COMPUTE_BIT) family = i;
		}
		if(family == UINT32_MAX) return fail("no compute queue");

		// every core feature the device has
		VkPhysicalDeviceVulkan13Features features13 = run_struct<VkPhysicalDeviceVulkan13Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES);
		VkPhysicalDeviceVulkan12Features features12 = run_struct<VkPhysicalDeviceVulkan12Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES, &features13);
		VkPhysicalDeviceVulkan11Features features11 = run_struct<VkPhysicalDeviceVulkan11Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES, &features12);
		VkPhysicalDeviceFeatures2 features = run_struct<VkPhysicalDeviceFeatures2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2, &features11);
		// Fills the whole chain, 1.0 to 1.3, with what the device supports. The same chain then
		// goes unchanged to device creation, which turns those features on.
		vk.GetPhysicalDeviceFeatures2(physical, &features);
		float priority = 1.0f;
		VkDeviceQueueCreateInfo queue_info = run_struct<VkDeviceQueueCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
		queue_info.queueFamilyIndex = family;
		queue_info.queueCount = 1;
		queue_info.pQueuePriorities = &priority;
		// With the features in the pNext chain, pEnabledFeatures has to stay null, as Vulkan does
		// not accept both.
		VkDeviceCreateInfo device_info = run_struct<VkDeviceCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO, &features);
		device_info.queueCreateInfoCount = 1;
		device_info.pQueueCreateInfos = &queue_info;
		if(vk.CreateDevice(physical, &device_info, nullptr, &device) != VK_SUCCESS) return fail("can't create the device");
		vk.GetDeviceQueue(device, family, 0, &queue);
		return true;
	}

	// A failed create leaves a Device that is not ready, with the reason in failure. Handles made
	// before the failure stay in the state for the destructor.
	Device::Device() : state(new State()) {
		state->ready = state->create();
	}

	// Handles are null until created, so this also cleans up after a create that stopped halfway.
	// The device goes first and the instance last, because an instance must outlive the objects
	// made from it. Programs have to be destroyed before this, as their destructors still call the
	// device.
	Device::~Device() {
		State &s = *state;
		if(s.device) s.vk.DestroyDevice(s.device, nullptr);
		if(s.messenger) s.destroyMessenger(s.instance, s.messenger, nullptr);
		if(s.instance) s.vk.DestroyInstance(s.instance, nullptr);
		// the loader stays: the driver's threads and exit handlers may still refer to it
	}

	// The static is built on the first call, once even when several threads arrive together, and
	// destroyed at process exit. A failed creation is not tried again.
	Device &Device::getProcessDevice() {
		static Device device;
		return device;
	}

	// Null when create failed; getFailure then has the reason.
	Device *Device::get() {
		Device &device = getProcessDevice();
		return device.state->ready ? &device : nullptr;
	}

	// Creates the device too if nothing has yet, and is empty when creation succeeded.
	const std::string &Device::getFailure() {
		return getProcessDevice().state->failure;
	}

	// Only the exact value 1 counts; other values and an unset variable give false.
	bool isEmulated() {
		const char *value = getenv("NORVANE_TEST_EMULATED");
		return (value && strcmp(value, "1") == 0);
	}

	bool Device::hasValidation() const {
		return state->validation;
	}

	// A mask of VkSubgroupFeatureFlagBits, 0 when create failed before the query.
	uint32_t Device::getSubgroupOperations() const {
		return state->subgroup_operations;
	}

	const std::string &Device::getName() const {
		return state->name;
	}

	// Program

	struct Program::State {
		VkShaderModule shader = VK_NULL_HANDLE;
		// Set numbers index this list, so a set the module skips has an empty layout in its place.
		std::vector<VkDescriptorSetLayout> layouts;		// by set
		VkPipelineLayout layout = VK_NULL_HANDLE;
		VkPipeline pipeline = VK_NULL_HANDLE;
		VkDescriptorPool pool = VK_NULL_HANDLE;
		VkCommandPool command_pool = VK_NULL_HANDLE;
		VkCommandBuffer commands = VK_NULL_HANDLE;
		// Points into the program's own module.resources, as does resource of an image, so that
		// list must not change once the program is built.
		const Resource *push = nullptr;
		// the images of the module, linear and host-visible, refilled before each dispatch
		struct Image {
			const Resource *resource = nullptr;
			VkImage image = VK_NULL_HANDLE;
			VkDeviceMemory memory = VK_NULL_HANDLE;
			VkImageView view = VK_NULL_HANDLE;
			uint32_t texel = 0;			// bytes
			uint32_t channels = 0;
			uint32_t layers = 1;
			uint32_t width = ImageSize;
			uint32_t height = ImageSize;
			// Stays mapped from createProgram until the memory is freed, which also ends the
			// mapping.
			uint8_t *data = nullptr;
			// The driver chooses where a layer starts and how far apart its rows are, so both are
			// asked for and not computed.
			std::vector<VkSubresourceLayout> placements;	// by layer
			// Whether a dispatch has already moved the image to the general layout; this decides
			// the old layout of the next barrier.
			bool initialised = false;
		};
		std::vector<Image> images;
		// Null when the module has no sampled images.
		VkSampler sampler = VK_NULL_HANDLE;
	};

	namespace {

		// the format of an image resource: its declared one, else four components of its type
		VkFormat run_image_format(const Member &type, uint32_t &texel, uint32_t &channels) {
			struct Format { uint32_t spirv; VkFormat format; uint32_t texel; uint32_t channels; };
			static const Format formats[] = {
				{ 1, VK_FORMAT_R32G32B32A32_SFLOAT, 16, 4 }, { 3, VK_FORMAT_R32_SFLOAT, 4, 1 }, { 4, VK_FORMAT_R8G8B8A8_UNORM, 4, 4 },
				{ 21, VK_FORMAT_R32G32B32A32_SINT, 16, 4 }, { 24, VK_FORMAT_R32_SINT, 4, 1 },
				{ 30, VK_FORMAT_R32G32B32A32_UINT, 16, 4 }, { 33, VK_FORMAT_R32_UINT, 4, 1 },
			};
			for(const Format &format : formats) {
				if(format.spirv == type.format) {
					texel = format.texel;
					channels = format.channels;
					return format.format;
				}
			}
			// A declared format that the table lacks is refused and not replaced by a similar one,
			// as the view has to match the shader's declaration. 0 means that none is declared.
			if(type.format != 0) return VK_FORMAT_UNDEFINED;
			texel = 16;
			channels = 4;
			// The component type of the view has to match that of the shader's image; anything but
			// the two integer bases is treated as float.
			if(type.sampled == SpirvReflect::BaseInt) return VK_FORMAT_R32G32B32A32_SINT;
			if(type.sampled == SpirvReflect::BaseUint) return VK_FORMAT_R32G32B32A32_UINT;
			return VK_FORMAT_R32G32B32A32_SFLOAT;
		}

		// the deterministic texel values: a small integer of the position and channel
		void run_image_fill(Program::State::Image &image) {
			const Member &type = image.resource->type;
			for(uint32_t layer = 0; layer < image.layers; layer++) {
				const VkSubresourceLayout &placement = image.placements[layer];
				for(uint32_t y = 0; y < image.height; y++) {
					// rowPitch may be larger than width * texel, so a row can't be found from the
					// width alone.
					uint8_t *row = image.data + placement.offset + placement.rowPitch * y;
					for(uint32_t x = 0; x < image.width; x++) {
						for(uint32_t c = 0; c < image.channels; c++) {
							// Depends only on the position, so a test can work out what a shader
							// should have read. For x = 3, y = 2, layer 1 and channel 1 it is (21
							// + 26 + 5 + 3) % 16 = 7, stored as the byte 112, the float 0.4375,
							// the signed -1 or the unsigned 7.
							uint32_t value = (x * 7 + y * 13 + layer * 5 + c * 3) % 16;
							uint8_t *texel = row + x * image.texel + c * (image.texel / image.channels);
							// Four bytes in four channels is the 8-bit normalised format. The
							// largest value, 15 * 16 = 240, still fits its byte. The other formats
							// of the table have 4 bytes per channel.
							if(image.texel == 4 && image.channels == 4) {
								*texel = (uint8_t)(value * 16);
							} else if(type.sampled == SpirvReflect::BaseFloat) {
								// Sixteenths are exact in binary, so the floats can be compared
								// without a tolerance.
								float f = (float)value / 16.0f;
								memcpy(texel, &f, 4);
							} else {
								// Signed images get -8 to 7, so negative texels are covered as
								// well.
								int32_t i = (type.sampled == SpirvReflect::BaseInt) ? (int32_t)value - 8 : (int32_t)value;
								memcpy(texel, &i, 4);
							}
						}
					}
				}
			}
		}

	} // namespace

	// Builds from the reflection what dispatch will reuse. A Vulkan handle is stored in the
	// program's state as soon as it exists, because an early return destroys ret and its
	// destructor releases what was made so far; a handle kept elsewhere would leak. width and
	// height apply to storage images, while sampled ones keep ImageSize. Returns null with the
	// reason in error, also when the calls succeeded but validation complained.
	std::unique_ptr<Program> Device::createProgram(const Words &words, std::string *error, uint32_t width, uint32_t height) {
		std::unique_ptr<Program> ret(new Program(*this));
		std::string reason;
		if(!SpirvReflect::reflect(words, ret->module, &reason)) {
			set_run_error(error, "reflection: " + reason);
			return nullptr;
		}
		// Only a compute stage can go into the pipeline built below.
		if(ret->module.model != 5) {
			set_run_error(error, "not a compute module");
			return nullptr;
		}
		State &s = *state;
		// Made only after the module is accepted; the destructor takes a null state to mean there
		// is nothing to release.
		ret->state.reset(new Program::State());
		Program::State &p = *ret->state;
		{
			std::lock_guard<std::mutex> lock(s.mutex);
			// Drops older messages, so the check at the end concerns this program alone.
			s.messages.clear();
		}

		// one layout per set up to the highest one used
		std::map<uint32_t, std::vector<VkDescriptorSetLayoutBinding>> sets;
		// Counted by descriptor type to size the descriptor pool.
		uint32_t num_uniforms = 0, num_storages = 0, num_storage_images = 0, num_sampled_images = 0;
		// A resource makes at most one image, so the vector is not reallocated while it is being
		// filled.
		p.images.reserve(ret->module.resources.size());
		for(const Resource &resource : ret->module.resources) {
			if(resource.kind == SpirvReflect::KindPushConstant) {
				// Push constants take no descriptor; they become a range of the pipeline layout.
				p.push = &resource;
				continue;
			}
			if(resource.kind == SpirvReflect::KindSampledImage || resource.kind == SpirvReflect::KindStorageImage) {
				const Member &type = resource.type;
				Program::State::Image image;
				image.resource = &resource;
				VkFormat format = run_image_format(type, image.texel, image.channels);
				// Takes single-sampled 2D images only, 1 being 2D in SpvDim, and no arrays of
				// image variables. An arrayed image type is fine: its layers share one descriptor.
				if(type.dimension != 1 || type.multisampled || !resource.arrays.empty() || format == VK_FORMAT_UNDEFINED) {
					set_run_error(error, "no support for the image " + resource.name);
					return nullptr;
				}
				// Two layers are enough to show whether a shader picks the right one, since the
				// fill differs between them.
				image.layers = (type.arrayed) ? 2 : 1;
				if(resource.kind == SpirvReflect::KindStorageImage) {
					image.width = width;
					image.height = height;
				}
				VkImageCreateInfo image_info = run_struct<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
				image_info.imageType = VK_IMAGE_TYPE_2D;
				image_info.format = format;
				image_info.extent = { image.width, image.height, 1 };
				image_info.mipLevels = 1;
				image_info.arrayLayers = image.layers;
				image_info.samples = VK_SAMPLE_COUNT_1_BIT;
				// Linear tiling has rows the host can address through the subresource layout; the
				// order of texels in optimal tiling is hidden from it.
				image_info.tiling = VK_IMAGE_TILING_LINEAR;
				image_info.usage = (resource.kind == SpirvReflect::KindStorageImage) ? VK_IMAGE_USAGE_STORAGE_BIT : VK_IMAGE_USAGE_SAMPLED_BIT;
				// Keeps the texels the host writes before the first barrier. Starting from the
				// undefined layout would let the driver discard them.
				image_info.initialLayout = VK_IMAGE_LAYOUT_PREINITIALIZED;
				// Put into the state before its handles are created, so the destructor finds
				// whichever of them were made when a later step fails.
				p.images.push_back(image);
				Program::State::Image &added = p.images.back();
				if(s.vk.CreateImage(s.device, &image_info, nullptr, &added.image) != VK_SUCCESS) {
					set_run_error(error, s.failed("vkCreateImage failed"));
					return nullptr;
				}
				VkMemoryRequirements requirements = {};
				s.vk.GetImageMemoryRequirements(s.device, added.image, &requirements);
				VkMemoryAllocateInfo memory_info = run_struct<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
				memory_info.allocationSize = requirements.size;
				memory_info.memoryTypeIndex = s.findMemory(requirements.memoryTypeBits);
				void *data = nullptr;
				// The steps run in this order and stop at the first failure: memory must be
				// allocated before it is bound or mapped, and UINT32_MAX must not reach the
				// allocation.
				if(memory_info.memoryTypeIndex == UINT32_MAX || s.vk.AllocateMemory(s.device, &memory_info, nullptr, &added.memory) != VK_SUCCESS ||
					s.vk.BindImageMemory(s.device, added.image, added.memory, 0) != VK_SUCCESS || s.vk.MapMemory(s.device, added.memory, 0, VK_WHOLE_SIZE, 0, &data) != VK_SUCCESS) {
					set_run_error(error, s.failed("no host-visible image memory"));
					return nullptr;
				}
				added.data = (uint8_t*)data;
				for(uint32_t layer = 0; layer < added.layers; layer++) {
					VkImageSubresource subresource = { VK_IMAGE_ASPECT_COLOR_BIT, 0, layer };
					VkSubresourceLayout placement = {};
					s.vk.GetImageSubresourceLayout(s.device, added.image, &subresource, &placement);
					added.placements.push_back(placement);
				}
				VkImageViewCreateInfo view_info = run_struct<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
				view_info.image = added.image;
				view_info.viewType = (type.arrayed) ? VK_IMAGE_VIEW_TYPE_2D_ARRAY : VK_IMAGE_VIEW_TYPE_2D;
				view_info.format = format;
				view_info.subresourceRange = { VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, added.layers };
				if(s.vk.CreateImageView(s.device, &view_info, nullptr, &added.view) != VK_SUCCESS) {
					set_run_error(error, s.failed("vkCreateImageView failed"));
					return nullptr;
				}
				VkDescriptorSetLayoutBinding binding = {};
				binding.binding = resource.binding;
				binding.descriptorType = (resource.kind == SpirvReflect::KindStorageImage) ? VK_DESCRIPTOR_TYPE_STORAGE_IMAGE : VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
				binding.descriptorCount = 1;
				binding.stageFlags = VK_SHADER_STAGE_COMPUTE_BIT;
				sets[resource.set].push_back(binding);
				((resource.kind == SpirvReflect::KindStorageImage) ? num_storage_images : num_sampled_images)++;
				continue;
			}
			if(resource.kind != SpirvReflect::KindUniform && resource.kind != SpirvReflect::KindStorage) {
				set_run_error(error, std::string("no support for a ") + SpirvReflect::getKindName(resource.kind) + " (" + resource.name + ")");
				return nullptr;
			}
			if(!resource.arrays.empty()) {
				set_run_error(error, "no support for arrays of blocks (" + resource.name + ")");
				return nullptr;
			}
			VkDescriptorSetLayoutBinding binding = {};
			binding.binding = resource.binding;
			binding.descriptorType = (resource.kind == SpirvReflect::KindUniform) ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
			binding.descriptorCount = 1;
			binding.stageFlags = VK_SHADER_STAGE_COMPUTE_BIT;
			sets[resource.set].push_back(binding);
			((resource.kind == SpirvReflect::KindUniform) ? num_uniforms : num_storages)++;
		}
		// The map is ordered, so its last key is the highest set. Sets 0 and 2 alone give 3
		// layouts.
		uint32_t num_sets = sets.empty() ? 0 : sets.rbegin()->first + 1;
		for(uint32_t set = 0; set < num_sets; set++) {
			// For a set the module skips, this adds an empty list and so leads to a layout without
			// bindings.
			std::vector<VkDescriptorSetLayoutBinding> &bindings = sets[set];
			VkDescriptorSetLayoutCreateInfo layout_info = run_struct<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
			layout_info.bindingCount = (uint32_t)bindings.size();
			layout_info.pBindings = bindings.data();
			VkDescriptorSetLayout layout = VK_NULL_HANDLE;
			if(s.vk.CreateDescriptorSetLayout(s.device, &layout_info, nullptr, &layout) != VK_SUCCESS) {
				set_run_error(error, s.failed("vkCreateDescriptorSetLayout failed"));
				return nullptr;
			}
			p.layouts.push_back(layout);
		}
		VkPushConstantRange range = { VK_SHADER_STAGE_COMPUTE_BIT, 0, p.push ? p.push->size : 0 };
		VkPipelineLayoutCreateInfo layout_info = run_struct<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
		layout_info.setLayoutCount = (uint32_t)p.layouts.size();
		layout_info.pSetLayouts = p.layouts.data();
		// Vulkan accepts no range of size 0, so an absent or empty push block is left out of the
		// count and range is not read.
		layout_info.pushConstantRangeCount = (p.push && p.push->size) ? 1 : 0;
		layout_info.pPushConstantRanges = &range;
		VkShaderModuleCreateInfo shader_info = run_struct<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
		// codeSize is in bytes, and a SPIR-V word has 4.
		shader_info.codeSize = words.size() * 4;
		shader_info.pCode = words.data();
		if(s.vk.CreatePipelineLayout(s.device, &layout_info, nullptr, &p.layout) != VK_SUCCESS || s.vk.CreateShaderModule(s.device, &shader_info, nullptr, &p.shader) != VK_SUCCESS) {
			set_run_error(error, s.failed("vkCreatePipelineLayout or vkCreateShaderModule failed"));
			return nullptr;
		}
		VkComputePipelineCreateInfo pipeline_info = run_struct<VkComputePipelineCreateInfo>(VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO);
		pipeline_info.stage = run_struct<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO);
		pipeline_info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
		pipeline_info.stage.module = p.shader;
		// The name comes from the module, so the entry point need not be called main.
		pipeline_info.stage.pName = ret->module.entry.c_str();
		pipeline_info.layout = p.layout;
		if(s.vk.CreateComputePipelines(s.device, VK_NULL_HANDLE, 1, &pipeline_info, nullptr, &p.pipeline) != VK_SUCCESS) {
			set_run_error(error, s.failed("vkCreateComputePipelines failed"));
			return nullptr;
		}
		// Lists only the types in use, as a pool size of 0 is not allowed. The pool has room for
		// one round of sets, which is why dispatch resets it before allocating.
		std::vector<VkDescriptorPoolSize> sizes;
		if(num_uniforms) sizes.push_back({ VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, num_uniforms });
		if(num_storages) sizes.push_back({ VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, num_storages });
		if(num_storage_images) sizes.push_back({ VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, num_storage_images });
		if(num_sampled_images) {
			sizes.push_back({ VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, num_sampled_images });
			// one sampler for every sampled image: nearest texels, clamped
			VkSamplerCreateInfo sampler_info = run_struct<VkSamplerCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
			sampler_info.magFilter = sampler_info.minFilter = VK_FILTER_NEAREST;
			sampler_info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
			sampler_info.addressModeU = sampler_info.addressModeV = sampler_info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
			if(s.vk.CreateSampler(s.device, &sampler_info, nullptr, &p.sampler) != VK_SUCCESS) {
				set_run_error(error, s.failed("vkCreateSampler failed"));
				return nullptr;
			}
		}
		// Without sets the pool stays null and dispatch skips the allocation. maxSets includes the
		// empty sets, as they are allocated too.
		if(num_sets) {
			VkDescriptorPoolCreateInfo pool_info = run_struct<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
			pool_info.maxSets = num_sets;
			pool_info.poolSizeCount = (uint32_t)sizes.size();
			pool_info.pPoolSizes = sizes.data();
			if(s.vk.CreateDescriptorPool(s.device, &pool_info, nullptr, &p.pool) != VK_SUCCESS) {
				set_run_error(error, s.failed("vkCreateDescriptorPool failed"));
				return nullptr;
			}
		}
		// The pool has no flag for resetting single command buffers, so dispatch resets the whole
		// pool.
		VkCommandPoolCreateInfo command_pool_info = run_struct<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
		command_pool_info.queueFamilyIndex = s.family;
		if(s.vk.CreateCommandPool(s.device, &command_pool_info, nullptr, &p.command_pool) != VK_SUCCESS) {
			set_run_error(error, s.failed("vkCreateCommandPool failed"));
			return nullptr;
		}
		VkCommandBufferAllocateInfo commands_info = run_struct<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
		commands_info.commandPool = p.command_pool;
		commands_info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
		commands_info.commandBufferCount = 1;
		if(s.vk.AllocateCommandBuffers(s.device, &commands_info, &p.commands) != VK_SUCCESS) {
			set_run_error(error, s.failed("vkAllocateCommandBuffers failed"));
			return nullptr;
		}
		// Fails the program on any validation error, even though the calls above reported success.
		// The lock is declared after ret and so released before it: if ret is destroyed on the way
		// out, its Vulkan calls may raise messages, and the callback needs the mutex.
		std::lock_guard<std::mutex> lock(s.mutex);
		if(!s.messages.empty()) {
			set_run_error(error, "validation: " + s.messages);
			return nullptr;
		}
		return ret;
	}

	Program::Program(Device &device) : device(device) {
	}

	// Releases whatever createProgram managed to make, skipping null handles. The state is null
	// when the module was refused early. The device must still exist.
	Program::~Program() {
		if(state == nullptr) return;
		Device::State &s = *device.state;
		State &p = *state;
		// Objects must not be destroyed while the queue uses them, for instance after a dispatch
		// that ended in an error.
		s.vk.QueueWaitIdle(s.queue);
		// Destroying the pools also frees the command buffer and the descriptor sets taken from
		// them.
		if(p.command_pool) s.vk.DestroyCommandPool(s.device, p.command_pool, nullptr);
		if(p.pool) s.vk.DestroyDescriptorPool(s.device, p.pool, nullptr);
		for(State::Image &image : p.images) {
			// The view goes before its image and the image before the memory bound to it.
			if(image.view) s.vk.DestroyImageView(s.device, image.view, nullptr);
			if(image.image) s.vk.DestroyImage(s.device, image.image, nullptr);
			if(image.memory) s.vk.FreeMemory(s.device, image.memory, nullptr);
		}
		if(p.sampler) s.vk.DestroySampler(s.device, p.sampler, nullptr);
		if(p.pipeline) s.vk.DestroyPipeline(s.device, p.pipeline, nullptr);
		if(p.shader) s.vk.DestroyShaderModule(s.device, p.shader, nullptr);
		if(p.layout) s.vk.DestroyPipelineLayout(s.device, p.layout, nullptr);
		for(VkDescriptorSetLayout layout : p.layouts) s.vk.DestroyDescriptorSetLayout(s.device, layout, nullptr);
	}

	// Makes a zeroed buffer shaped like the resource at set 0, binding 0. elements counts only for
	// a block that ends in a runtime array.
	std::unique_ptr<Buffer> Program::createBlock(uint32_t elements, std::string *error) const {
		const SpirvReflect::Resource *resource = module.find(0, 0);
		if(resource == nullptr) {
			if(error) *error = "no block at binding 0";
			return nullptr;
		}
		return std::make_unique<Buffer>(*resource, elements);
	}

	// Runs x by y by z workgroups and waits for them. A block of the module needs a buffer of the
	// same kind, set and binding; a buffer that matches nothing is ignored, and of several matches
	// the last is used. Storage blocks are copied back into their buffers once the run completes,
	// even if validation messages then turn the result into false. Image results stay in the
	// program, to be read with getImage.
	bool Program::dispatch(const std::vector<Buffer*> &buffers, uint32_t x, uint32_t y, uint32_t z, std::string *error) {
		Device::State &s = *device.state;
		State &p = *state;
		{
			std::lock_guard<std::mutex> lock(s.mutex);
			s.messages.clear();
		}
		struct Binding {
			const Resource *resource;
			Buffer *buffer;
			VkBuffer handle;
			VkDeviceMemory memory;
			void *data;
		};
		std::vector<Binding> bindings;
		Buffer *push = nullptr;
		for(const Resource &resource : module.resources) {
			// Images belong to the program, so the caller passes nothing for them.
			if(resource.kind == SpirvReflect::KindSampledImage || resource.kind == SpirvReflect::KindStorageImage) continue;
			Buffer *found = nullptr;
			for(Buffer *buffer : buffers) {
				const Resource &other = buffer->getResource();
				// A push constant block has no set or binding and is matched by kind alone.
				if(other.kind == resource.kind && (resource.kind == SpirvReflect::KindPushConstant || (other.set == resource.set && other.binding == resource.binding))) found = buffer;
			}
			if(found == nullptr) {
				set_run_error(error, "no buffer for " + resource.name);
				return false;
			}
			if(resource.kind == SpirvReflect::KindPushConstant) push = found;
			else bindings.push_back({ &resource, found, VK_NULL_HANDLE, VK_NULL_HANDLE, nullptr });
		}

		// host-visible buffers for the blocks, freed on every way out
		struct Release {
			Device::State &s;
			// A reference, so handles filled in after release is declared are freed as well.
			std::vector<Binding> &bindings;
			// On the normal way out the queue has been waited for by now, so the device no longer
			// uses the buffers.
			~Release() {
				for(Binding &binding : bindings) {
					if(binding.handle) s.vk.DestroyBuffer(s.device, binding.handle, nullptr);
					if(binding.memory) s.vk.FreeMemory(s.device, binding.memory, nullptr);
				}
			}
		} release = { s, bindings };
		for(Binding &binding : bindings) {
			std::vector<uint8_t> &data = binding.buffer->getData();
			VkBufferCreateInfo buffer_info = run_struct<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
			// Vulkan allows no buffer of size 0, so a block without data still gets 16 bytes.
			buffer_info.size = std::max<size_t>(data.size(), 16);
			buffer_info.usage = (binding.resource->kind == SpirvReflect::KindUniform) ? VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT : VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
			if(s.vk.CreateBuffer(s.device, &buffer_info, nullptr, &binding.handle) != VK_SUCCESS) {
				set_run_error(error, s.failed("vkCreateBuffer failed"));
				return false;
			}
			VkMemoryRequirements requirements = {};
			s.vk.GetBufferMemoryRequirements(s.device, binding.handle, &requirements);
			VkMemoryAllocateInfo memory_info = run_struct<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
			memory_info.allocationSize = requirements.size;
			memory_info.memoryTypeIndex = s.findMemory(requirements.memoryTypeBits);
			if(memory_info.memoryTypeIndex == UINT32_MAX || s.vk.AllocateMemory(s.device, &memory_info, nullptr, &binding.memory) != VK_SUCCESS ||
				s.vk.BindBufferMemory(s.device, binding.handle, binding.memory, 0) != VK_SUCCESS ||
				s.vk.MapMemory(s.device, binding.memory, 0, VK_WHOLE_SIZE, 0, &binding.data) != VK_SUCCESS) {
				set_run_error(error, s.failed("no host-visible memory"));
				return false;
			}
			// Clears the bytes beyond the data that the minimum size may add.
			memset(binding.data, 0, buffer_info.size);
			if(!data.empty()) memcpy(binding.data, data.data(), data.size());
		}

		std::vector<VkDescriptorSet> sets(p.layouts.size(), VK_NULL_HANDLE);
		if(p.pool) {
			// Returns the sets of the previous dispatch, for which the pool has no room beside new
			// ones. That dispatch has been waited for, so they are no longer in use.
			s.vk.ResetDescriptorPool(s.device, p.pool, 0);
			VkDescriptorSetAllocateInfo set_info = run_struct<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
			set_info.descriptorPool = p.pool;
			set_info.descriptorSetCount = (uint32_t)p.layouts.size();
			set_info.pSetLayouts = p.layouts.data();
			if(s.vk.AllocateDescriptorSets(s.device, &set_info, sets.data()) != VK_SUCCESS) {
				set_run_error(error, s.failed("vkAllocateDescriptorSets failed"));
				return false;
			}
		}
		// The writes keep pointers into this vector, so it gets its full size now and must not
		// grow before the update. The same goes for image_infos; writes itself may grow.
		std::vector<VkDescriptorBufferInfo> infos(bindings.size());
		std::vector<VkWriteDescriptorSet> writes(bindings.size());
		for(size_t i = 0; i < bindings.size(); i++) {
			infos[i] = { bindings[i].handle, 0, VK_WHOLE_SIZE };
			writes[i] = run_struct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
			writes[i].dstSet = sets[bindings[i].resource->set];
			writes[i].dstBinding = bindings[i].resource->binding;
			writes[i].descriptorCount = 1;
			writes[i].descriptorType = (bindings[i].resource->kind == SpirvReflect::KindUniform) ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
			writes[i].pBufferInfo = &infos[i];
		}
		std::vector<VkDescriptorImageInfo> image_infos(p.images.size());
		std::vector<VkImageMemoryBarrier> transitions;
		for(size_t i = 0; i < p.images.size(); i++) {
			State::Image &image = p.images[i];
			// Refilled before every dispatch, so texels stored by an earlier run are not seen.
			run_image_fill(image);
			bool storage = (image.resource->kind == SpirvReflect::KindStorageImage);
			// Storage images take no sampler. The general layout allows both shader access and
			// host access to the mapped texels.
			image_infos[i] = { (storage) ? VK_NULL_HANDLE : p.sampler, image.view, VK_IMAGE_LAYOUT_GENERAL };
			VkWriteDescriptorSet write = run_struct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
			write.dstSet = sets[image.resource->set];
			write.dstBinding = image.resource->binding;
			write.descriptorCount = 1;
			write.descriptorType = (storage) ? VK_DESCRIPTOR_TYPE_STORAGE_IMAGE : VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
			write.pImageInfo = &image_infos[i];
			writes.push_back(write);
			VkImageMemoryBarrier transition = run_struct<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
			transition.srcAccessMask = VK_ACCESS_HOST_WRITE_BIT;
			transition.dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
			// The first time the image leaves its initial layout; later it is already in the
			// general one, and the barrier only makes the new fill visible. Either way the old
			// layout is the true one, so the texels survive.
			transition.oldLayout = (image.initialised) ? VK_IMAGE_LAYOUT_GENERAL : VK_IMAGE_LAYOUT_PREINITIALIZED;
			transition.newLayout = VK_IMAGE_LAYOUT_GENERAL;
			transition.srcQueueFamilyIndex = transition.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
			transition.image = image.image;
			transition.subresourceRange = { VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, image.layers };
			transitions.push_back(transition);
			image.initialised = true;
		}
		if(!writes.empty()) s.vk.UpdateDescriptorSets(s.device, (uint32_t)writes.size(), writes.data(), 0, nullptr);

		// Puts the command buffer back to its initial state, so it can be recorded again.
		s.vk.ResetCommandPool(s.device, p.command_pool, 0);
		VkCommandBufferBeginInfo begin_info = run_struct<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
		begin_info.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
		s.vk.BeginCommandBuffer(p.commands, &begin_info);
		if(!transitions.empty()) {
			// Only the images need this barrier, for their layout. Host writes to the buffers
			// become visible through the submission itself.
			s.vk.CmdPipelineBarrier(p.commands, VK_PIPELINE_STAGE_HOST_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, 0, nullptr, 0, nullptr, (uint32_t)transitions.size(), transitions.data());
		}
		s.vk.CmdBindPipeline(p.commands, VK_PIPELINE_BIND_POINT_COMPUTE, p.pipeline);
		if(!sets.empty()) s.vk.CmdBindDescriptorSets(p.commands, VK_PIPELINE_BIND_POINT_COMPUTE, p.layout, 0, (uint32_t)sets.size(), sets.data(), 0, nullptr);
		// Reads p.push->size bytes from the caller's data. The buffer was matched by kind alone,
		// so it must be at least that long.
		if(push && p.push->size) s.vk.CmdPushConstants(p.commands, p.layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, p.push->size, push->getData().data());
		s.vk.CmdDispatch(p.commands, x, y, z);
		// Waiting for the queue does not by itself make shader writes visible to the host. This
		// barrier does, for storage buffers and storage images alike, as it names no particular
		// object.
		VkMemoryBarrier barrier = run_struct<VkMemoryBarrier>(VK_STRUCTURE_TYPE_MEMORY_BARRIER);
		barrier.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
		barrier.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
		s.vk.CmdPipelineBarrier(p.commands, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &barrier, 0, nullptr, 0, nullptr);
		s.vk.EndCommandBuffer(p.commands);
		VkSubmitInfo submit = run_struct<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
		submit.commandBufferCount = 1;
		submit.pCommandBuffers = &p.commands;
		// Waiting for the queue takes the place of a fence, so the results can be read right after
		// it.
		if(s.vk.QueueSubmit(s.queue, 1, &submit, VK_NULL_HANDLE) != VK_SUCCESS || s.vk.QueueWaitIdle(s.queue) != VK_SUCCESS) {
			set_run_error(error, s.failed("the dispatch failed"));
			return false;
		}
		for(Binding &binding : bindings) {
			std::vector<uint8_t> &data = binding.buffer->getData();
			// Uniform blocks can't be written by the shader and need no copy. The size is that of
			// the data, without the bytes added to reach the minimum.
			if(binding.resource->kind == SpirvReflect::KindStorage && !data.empty()) memcpy(data.data(), binding.data, data.size());
		}
		// The results are already copied, but a validation error still makes the dispatch fail.
		std::lock_guard<std::mutex> lock(s.mutex);
		if(!s.messages.empty()) {
			set_run_error(error, "validation: " + s.messages);
			return false;
		}
		return true;
	}

	// Copies the texels left by the last dispatch, packed without row padding: layer after layer,
	// rows from the top. An image of 4 by 2 texels of 16 bytes gives 128 bytes per layer. Before
	// the first dispatch the contents are undefined, as the fill happens there. Returns false with
	// texels empty when the module has no image at that set and binding.
	bool Program::getImage(uint32_t set, uint32_t binding, std::vector<uint8_t> &texels) const {
		texels.clear();
		for(const State::Image &image : state->images) {
			if(image.resource->set != set || image.resource->binding != binding) continue;
			for(uint32_t layer = 0; layer < image.layers; layer++) {
				for(uint32_t y = 0; y < image.height; y++) {
					const uint8_t *row = image.data + image.placements[layer].offset + image.placements[layer].rowPitch * y;
					texels.insert(texels.end(), row, row + image.width * image.texel);
				}
			}
			return true;
		}
		return false;
	}

} // namespace SpirvRun
