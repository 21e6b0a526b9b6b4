// The Vulkan loader: the library, the instance, the instance-level entry
// points, the adapter list and the small helpers every Vulkan object uses.
#include <cerrno>
#include <cstring>

#include <core/PelkAtomic.h>
#include <core/PelkLog.h>
#include <core/PelkMap.h>
#include <core/PelkSystem.h>

#include "PelkVK.h"
#include "PelkVKAdapter.h"

namespace Pelk {

// Finds Vulkan at run time and keeps the state the rest of the back end shares. open() loads the
// library, reads its layers and extensions, creates an instance and passes it to open(instance,
// func), which fetches the instance functions and fills the adapter list; an application's own
// instance can enter at that second step. An adapter's device is created lazily, on the first
// getAdapter() that asks for it. retain(), hold() and release() only count users, so opening and
// closing are up to the caller. The barrier and descriptor table helpers keep no state of their
// own.
#define PELK_VK_LIBRARY(NAME) PFN_##NAME NAME = nullptr;
#define PELK_VK_INSTANCE(NAME, REQUIRED) PFN_##NAME NAME = nullptr;
#include <PelkVKLibrary.inc>
#include <PelkVKInstance.inc>
#undef PELK_VK_LIBRARY
#undef PELK_VK_INSTANCE

	// the loader's own state and helpers, beside the interface in VK
	namespace VK {

		// One row per entry point: the name to look up and the address of the global variable to
		// fill.
		struct Function {
			const char *name;
			PFN_vkVoidFunction *pointer;
			// A missing optional function leaves its pointer null, so callers must test it.
			bool required;
		};

// The same list declares the variables above and fills this table, so a name and its pointer
// cannot drift apart.
#define PELK_VK_LIBRARY(NAME) { #NAME, reinterpret_cast<PFN_vkVoidFunction*>(&NAME), true },
		static const Function library_functions[] = {
#include <PelkVKLibrary.inc>
		};
#undef PELK_VK_LIBRARY
#define PELK_VK_INSTANCE(NAME, REQUIRED) { #NAME, reinterpret_cast<PFN_vkVoidFunction*>(&NAME), (REQUIRED) != 0 },
		static const Function instance_functions[] = {
#include <PelkVKInstance.inc>
		};
#undef PELK_VK_INSTANCE
#define PELK_VK_INSTANCE_SUFFIX(SUFFIX) SUFFIX,
		static const char *const instance_suffixes[] = {
#include <PelkVKInstanceSuffix.inc>
		};
#undef PELK_VK_INSTANCE_SUFFIX

		constexpr const char *default_library_names[2] = { "libvulkan.so", "libvulkan.so.1" };

		// the loader's static state
		struct State {
			Atomici32 counter;
			void *handle = nullptr;
			// Set when open() made the instance; an instance given from outside is left alone by
			// close().
			bool is_created = false;
			VkInstance instance = VK_NULL_HANDLE;
			// Names without prefix, separated by spaces, as append_name() builds them.
			String instance_layers;
			String instance_extensions;
			// Requests made before opening; close() keeps this list and the two below, so they
			// apply again after a reopening.
			Array<String> context_extensions;
			Array<String> adapter_extensions;
			Array<VkBaseOutStructure*> adapter_features;
			// Owned here. An entry turns null when its device cannot be created, which keeps the
			// indices of the others.
			Array<VKAdapter*> adapters;
			// Runs parallel to adapters: slot i guards the creation of adapter i.
			ArrayStack<Atomici32, 32> locks;
			Map<String, void*> functions;
			// the library names, set by tests
			String library_names[2];
		};

		// A local static is built on first use, so calls from other files' static initialisers
		// find it ready.
		static State &get_state() {
			static State state;
			return state;
		}

		// a name of the list without its prefix: the substring rule
		static bool contains_name(const String &list, const char *name, const char *prefix) {
			if(name == nullptr) return false;
			size_t length = strlen(prefix);
			if(strncmp(name, prefix, length) == 0) name += length;
			// A name that is only the prefix would leave an empty text, which every list contains.
			if(*name == '\0') return false;
			return list.contains(name);
		}

		// Adding VK_KHR_xlib_surface to the list KHR_surface gives KHR_surface KHR_xlib_surface.
		static void append_name(String &list, const char *name, const char *prefix) {
			size_t length = strlen(prefix);
			if(strncmp(name, prefix, length) == 0) name += length;
			if(!list.empty()) list += ' ';
			list += name;
		}

		static void append_unique(Array<String> &list, const char *name) {
			if(name == nullptr) return;
			for(const String &s : list) {
				if(s == name) return;
			}
			list.append(String(name));
		}

		// Tries the plain name, then the name with each suffix in table order, and takes the first
		// hit. The address is later stored under the plain name, so callers need not know which
		// variant the driver has.
		static PFN_vkVoidFunction get_instance_function(VkInstance instance, const char *name) {
			PFN_vkVoidFunction function = vkGetInstanceProcAddr(instance, name);
			for(uint32_t i = 0; function == nullptr && i < sizeof(instance_suffixes) / sizeof(instance_suffixes[0]); i++) {
				String retry = String(name) + instance_suffixes[i];
				function = vkGetInstanceProcAddr(instance, retry.get());
			}
			return function;
		}

		// Spins until the slot goes from 0 to 1. The lock is not recursive: asking for the same
		// adapter again while its creation runs on this thread would never return.
		static void lock_adapter(uint32_t index) {
			Atomici32 &lock = get_state().locks[index];
			while(!lock.cas(0, 1)) { }
		}
		static void unlock_adapter(uint32_t index) {
			get_state().locks[index].cas(1, 0);
		}

	} // namespace VK

	/*
	 */
	void VK::setLibraryName(const char *name, const char *fallback) {
		State &s = get_state();
		// Both are emptied first, so a null name brings the default names back.
		s.library_names[0].release();
		s.library_names[1].release();
		if(name) s.library_names[0] = name;
		if(fallback) s.library_names[1] = fallback;
	}

	// Every failure ends in close(), so a failed call leaves the loader closed and it can be
	// opened again.
	bool VK::open() {
		State &s = get_state();
		PELK_ASSERT(s.instance == VK_NULL_HANDLE, "VK::open(): is already opened");

		// the library, under its first name that opens
		const char *names[2] = { default_library_names[0], default_library_names[1] };
		// A name that was set replaces both defaults; without a fallback the second entry is null
		// and skipped. A fallback alone has no effect.
		if(!s.library_names[0].empty()) {
			names[0] = s.library_names[0].get();
			names[1] = (s.library_names[1].empty()) ? nullptr : s.library_names[1].get();
		}
		errno = 0;
		for(const char *name : names) {
			if(name == nullptr || s.handle != nullptr) continue;
			s.handle = System::loadLibrary(name);
		}
		if(s.handle == nullptr) {
			Log::printef(Log::Error, "VK::open(): can't load \"%s\" library\n", names[0]);
			close();
			return false;
		}

		// These are all required, and the enumeration below already calls into the library, so
		// this must come first.
		for(const Function &function : library_functions) {
			*function.pointer = reinterpret_cast<PFN_vkVoidFunction>(System::getFunction(s.handle, function.name));
			if(*function.pointer == nullptr) {
				Log::printf(Log::Error, "VK::open(): can't find \"%s\" function\n", function.name);
				close();
				return false;
			}
			s.functions.append(String(function.name), reinterpret_cast<void*>(*function.pointer));
		}

		// layers and extensions, names without their prefixes
		uint32_t num_layers = 0;
		if(error(vkEnumerateInstanceLayerProperties(&num_layers, nullptr))) {
			Log::print(Log::Error, "VK::open(): can't get instance layers count\n");
			close();
			return false;
		}
		ArrayStack<VkLayerProperties, 128> layers;
		layers.resize(num_layers);
		// The usual two calls: the first gets the count, the second fills the storage and may
		// lower the count. VK_INCOMPLETE counts as an error.
		if(num_layers && error(vkEnumerateInstanceLayerProperties(&num_layers, layers.get()))) {
			Log::print(Log::Error, "VK::open(): can't get instance layers\n");
			close();
			return false;
		}
		for(uint32_t i = 0; i < num_layers; i++) append_name(s.instance_layers, layers[i].layerName, "VK_LAYER_");

		uint32_t num_extensions = 0;
		if(error(vkEnumerateInstanceExtensionProperties(nullptr, &num_extensions, nullptr))) {
			Log::print(Log::Error, "VK::open(): can't get instance extensions count\n");
			close();
			return false;
		}
		ArrayStack<VkExtensionProperties, 128> extensions;
		extensions.resize(num_extensions);
		if(num_extensions && error(vkEnumerateInstanceExtensionProperties(nullptr, &num_extensions, extensions.get()))) {
			Log::print(Log::Error, "VK::open(): can't get instance extensions\n");
			close();
			return false;
		}
		for(uint32_t i = 0; i < num_extensions; i++) append_name(s.instance_extensions, extensions[i].extensionName, "VK_");

		// Holds bare pointers: the names are literals or strings of the state, which outlive
		// vkCreateInstance().
		Array<const char*> enabled;
		if(checkExtension("VK_KHR_surface")) enabled.append("VK_KHR_surface");
		if(checkExtension("VK_KHR_xlib_surface")) enabled.append("VK_KHR_xlib_surface");
		for(const String &name : s.context_extensions) {
			if(checkExtension(name.get())) enabled.append(name.get());
		}

		VkApplicationInfo application_info = {};
		application_info.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
		application_info.pApplicationName = "PelkApp";
		application_info.applicationVersion = VK_MAKE_VERSION(1, 0, 1);
		application_info.pEngineName = "PelkEngine";
		application_info.engineVersion = VK_MAKE_VERSION(1, 0, 1);
		// Version 1.1 made physical device groups core, which the second open() enumerates.
		application_info.apiVersion = VK_API_VERSION_1_1;

		VkInstanceCreateInfo instance_info = {};
		instance_info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
		instance_info.pApplicationInfo = &application_info;
		instance_info.enabledExtensionCount = enabled.size();
		instance_info.ppEnabledExtensionNames = enabled.get();

		VkInstance instance = VK_NULL_HANDLE;
		if(error(vkCreateInstance(&instance_info, getAllocator(), &instance))) {
			Log::print(Log::Error, "VK::open(): can't create Vulkan instance\n");
			close();
			return false;
		}
		// Set before the next step, because a failure there calls close(), which has to destroy
		// this instance.
		s.is_created = true;
		return open(instance, vkGetInstanceProcAddr);
	}

	// Takes an instance from open() or from an application. In the second case no library handle
	// is held and is_created stays false, so close() drops the instance without destroying it.
	bool VK::open(VkInstance vk_instance, PFN_vkGetInstanceProcAddr func) {
		State &s = get_state();
		PELK_ASSERT(s.instance == VK_NULL_HANDLE, "VK::open(): is already opened");
		PELK_ASSERT(vk_instance != VK_NULL_HANDLE, "VK::open(): instance is null");
		PELK_ASSERT(func != nullptr, "VK::open(): vkGetInstanceProcAddr is null");
		s.instance = vk_instance;
		vkGetInstanceProcAddr = func;
		if(!s.functions.find("vkGetInstanceProcAddr")) s.functions.append(String("vkGetInstanceProcAddr"), reinterpret_cast<void*>(func));

		for(const Function &function : instance_functions) {
			*function.pointer = get_instance_function(s.instance, function.name);
			if(*function.pointer == nullptr) {
				if(!function.required) continue;
				Log::printf(Log::Error, "VK::open(): can't find \"%s\" function\n", function.name);
				close();
				return false;
			}
			s.functions.append(String(function.name), reinterpret_cast<void*>(*function.pointer));
		}

		// the physical devices: the two proprietary drivers first
		uint32_t num_devices = 0;
		if(error(vkEnumeratePhysicalDevices(s.instance, &num_devices, nullptr))) {
			Log::print(Log::Error, "VK::open(): can't get physical devices count\n");
			close();
			return false;
		}
		ArrayStack<VkPhysicalDevice, 256> devices;
		devices.resize(num_devices);
		if(num_devices && error(vkEnumeratePhysicalDevices(s.instance, &num_devices, devices.get()))) {
			Log::print(Log::Error, "VK::open(): can't get physical devices\n");
			close();
			return false;
		}
		// Adapters outside the two drivers wait here in their enumeration order. Devices A, B, C
		// with just B on one of those drivers end up as B, A, C.
		ArrayStack<VKAdapter*, 128> others;
		for(uint32_t i = 0; i < num_devices; i++) {
			VKAdapter *adapter = new VKAdapter(&devices[i], 1);
			uint32_t driver = adapter->getDriver().driverID;
			if(driver == VK_DRIVER_ID_NVIDIA_PROPRIETARY || driver == VK_DRIVER_ID_AMD_PROPRIETARY) addAdapter(adapter);
			else others.append(adapter);
		}
		for(VKAdapter *adapter : others) addAdapter(adapter);

		// groups of two or more devices are adapters of their own
		uint32_t num_groups = 0;
		if(error(vkEnumeratePhysicalDeviceGroups(s.instance, &num_groups, nullptr))) {
			Log::print(Log::Error, "VK::open(): can't get physical device groups count\n");
			close();
			return false;
		}
		if(num_groups) {
			ArrayStack<VkPhysicalDeviceGroupProperties, 32> groups;
			groups.resize(num_groups);
			for(uint32_t i = 0; i < num_groups; i++) {
				// Vulkan reads sType of each element, so the whole array is set up before the
				// call.
				groups[i] = {};
				groups[i].sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_GROUP_PROPERTIES;
			}
			if(error(vkEnumeratePhysicalDeviceGroups(s.instance, &num_groups, groups.get()))) {
				Log::print(Log::Error, "VK::open(): can't get physical device groups\n");
				close();
				return false;
			}
			for(uint32_t i = 0; i < num_groups; i++) {
				// A group of one is a single device already listed. Groups come last, so they do
				// not shift the indices of single devices.
				if(groups[i].physicalDeviceCount < 2) continue;
				addAdapter(new VKAdapter(groups[i].physicalDevices, groups[i].physicalDeviceCount));
			}
		}

		if(s.adapters.empty()) {
			Log::print(Log::Error, "VK::open(): no Vulkan devices are available\n");
			close();
			return false;
		}
		return true;
	}

	// Also cleans up after a half-finished open(), so each handle is tested. The order matters:
	// adapters go while the instance lives, the instance while the library with its code is
	// loaded.
	void VK::close() {
		State &s = get_state();
		for(VKAdapter *adapter : s.adapters) delete adapter;
		// storage goes too: a closed loader holds no memory but its additions
		s.adapters.release();
		s.locks.release();

		if(vkDestroyInstance && s.instance && s.is_created) vkDestroyInstance(s.instance, getAllocator());
		s.instance = VK_NULL_HANDLE;
		s.is_created = false;
		if(s.handle) System::closeLibrary(s.handle);
		s.handle = nullptr;

		s.instance_layers.release();
		s.instance_extensions.release();
		vkCreateInstance = nullptr;
		vkDestroyInstance = nullptr;
		vkEnumerateInstanceExtensionProperties = nullptr;
		vkEnumerateInstanceLayerProperties = nullptr;
		s.functions.clear();
	}

	bool VK::isOpened() {
		return (get_state().instance != VK_NULL_HANDLE);
	}

	// Adds a user and returns true while there is no instance, which tells the caller to call
	// open().
	bool VK::retain() {
		State &s = get_state();
		s.counter++;
		return !isOpened();
	}

	// Adds a user only if there is one already and the loader is open. The compare-and-swap keeps
	// the count from being raised from zero: if 1 was read and the last user has left since,
	// cas(1, 2) fails, 0 is read and the result is false.
	bool VK::hold() {
		State &s = get_state();
		int32_t count = s.counter.get();
		while(count > 0 && isOpened()) {
			if(s.counter.cas(count, count + 1)) return true;
			count = s.counter.get();
		}
		return false;
	}

	// True for the last user, who then has to call close(); nothing is closed here.
	bool VK::release() {
		State &s = get_state();
		PELK_ASSERT(s.counter.get() > 0, "VK::release(): reference counter is zero");
		return (--s.counter == 0);
	}

	/*
	 */
	bool VK::error(VkResult result) {
		// Anything but VK_SUCCESS counts, so positive status codes such as VK_INCOMPLETE are
		// errors too.
		if(result == VK_SUCCESS) return false;
		const char *text = nullptr;
		switch(result) {
#define PELK_VK_RESULT(CODE, TEXT) case CODE: text = TEXT; break;
#include <PelkVKResult.inc>
#undef PELK_VK_RESULT
			default: break;
		}
		// A code without a text is printed in hex: -4 shows as 0xfffffffc.
		if(text) Log::printf(Log::Error, "VK::error(): %s\n", text);
		else Log::printf(Log::Error, "VK::error(): 0x%08x\n", (uint32_t)result);
		return true;
	}

	bool VK::checkLayer(const char *name) {
		return contains_name(get_state().instance_layers, name, "VK_LAYER_");
	}

	bool VK::checkExtension(const char *name) {
		return contains_name(get_state().instance_extensions, name, "VK_");
	}

	VkInstance VK::getInstance() {
		return get_state().instance;
	}

	const String &VK::getLayers() {
		return get_state().instance_layers;
	}

	const String &VK::getExtensions() {
		return get_state().instance_extensions;
	}

	void VK::addContextExtension(const char *name) {
		append_unique(get_state().context_extensions, name);
	}

	void VK::addAdapterExtension(const char *name) {
		append_unique(get_state().adapter_extensions, name);
	}

	void VK::addAdapterFeatures(void *features) {
		// The pointer is stored, not a copy, so the structure has to stay valid as long as
		// adapters may be created.
		if(features) get_state().adapter_features.append(static_cast<VkBaseOutStructure*>(features));
	}

	namespace VK {
		// for the adapters' device creation
		const Array<String> &get_adapter_extensions() { return get_state().adapter_extensions; }
		const Array<VkBaseOutStructure*> &get_adapter_features() { return get_state().adapter_features; }
	}

	// Looks in the cache, then asks the instance, then the library. The cache comes first, since
	// it knows functions found under a suffix by their plain name.
	void *VK::getProcAddress(const char *name) {
		State &s = get_state();
		auto it = s.functions.find(name);
		if(it) return it->data;
		void *function = nullptr;
		if(vkGetInstanceProcAddr && s.instance) function = reinterpret_cast<void*>(vkGetInstanceProcAddr(s.instance, name));
		if(function == nullptr && s.handle) function = System::getFunction(s.handle, name);
		if(function == nullptr) Log::printf(Log::Error, "VK::getProcAddress(): can't get \"%s\" function\n", name);
		return function;
	}

	/*
	 */
	uint32_t VK::getNumAdapters() {
		return get_state().adapters.size();
	}

	// Takes ownership: close() deletes the adapter. Index, adapter and lock are added together and
	// must stay in step.
	void VK::addAdapter(VKAdapter *adapter) {
		State &s = get_state();
		adapter->setIndex(s.adapters.size());
		s.adapters.append(adapter);
		s.locks.append(Atomici32(0));
	}

	// Accepts three kinds of index: Maxu32 for a default, a position in the list, or, from the
	// adapter count upward, a PCI bus number. With 2 adapters, 1 is a position and 65 is looked up
	// as bus 65.
	VKAdapter *VK::getAdapter(uint32_t index) {
		State &s = get_state();
		uint32_t num_adapters = s.adapters.size();
		if(index == Maxu32) {
			index = 0;
			bool found = false;
			// Vendors outside, adapters inside: the order of vendors decides. Adapters of vendors
			// 0x1002 and 0x10de, in this order, give index 1; with neither vendor present index 0
			// stays.
			for(uint32_t vendor : { 0x10deu, 0x1002u }) {
				for(uint32_t i = 0; !found && i < num_adapters; i++) {
					if(s.adapters[i] && s.adapters[i]->getVendorID() == vendor) {
						index = i;
						found = true;
					}
				}
			}
		}
		uint32_t slot = index;
		if(slot >= num_adapters) {
			// a PCI bus number
			slot = Maxu32;
			for(uint32_t i = 0; slot == Maxu32 && i < num_adapters; i++) {
				if(s.adapters[i] && s.adapters[i]->getPCIBusPropertiesEXT().pciBus == index) slot = i;
			}
		}
		// the per-adapter caches of the device objects have NumAdapters slots
		if(slot == Maxu32 || slot >= NumAdapters) {
			Log::printf(Log::Error, "VK::getAdapter(): invalid adapter index %u\n", index);
			return nullptr;
		}

		// Under the lock just one thread creates the device; a second one waits and then finds
		// isCreated() true.
		lock_adapter(slot);
		VKAdapter *adapter = s.adapters[slot];
		if(adapter && !adapter->isCreated() && !adapter->create()) {
			Log::printf(Log::Error, "VK::getAdapter(): can't create %u adapter\n", index);
			// The slot stays as null, so later calls return null without another try, and other
			// indices do not move.
			s.adapters[slot] = nullptr;
			delete adapter;
			adapter = nullptr;
		}
		unlock_adapter(slot);
		return adapter;
	}

	VkDevice VK::getDevice(uint32_t index) {
		VKAdapter *adapter = getAdapter(index);
		if(adapter == nullptr) {
			Log::printf(Log::Error, "VK::getDevice(): can't get %u device\n", index);
			return VK_NULL_HANDLE;
		}
		return adapter->getDevice();
	}

	/*
	 */
	VkPipelineStageFlags VK::getPipelineStageMask(VkAccessFlags access_mask) {
		// A start value that is never zero: a barrier needs at least one stage, and an access mask
		// of 0 gives TOP_OF_PIPE alone.
		VkPipelineStageFlags ret = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
#define PELK_VK_STAGE(ACCESS, STAGES) if(access_mask & (ACCESS)) ret |= (STAGES);
#include <PelkVKStage.inc>
#undef PELK_VK_STAGE
		return ret;
	}

	VkAccessFlags VK::getLayoutAccessMask(VkImageLayout layout) {
		switch(layout) {
#define PELK_VK_LAYOUT(LAYOUT, ACCESS) case LAYOUT: return (ACCESS);
#include <PelkVKLayout.inc>
#undef PELK_VK_LAYOUT
			// A layout outside the table gives an empty access mask.
			default: return 0;
		}
	}

	// Writes every field, so the caller can pass an uninitialised structure; the other overloads
	// do the same.
	void VK::barrier(VkMemoryBarrier &barrier, VkAccessFlags src_mask, VkAccessFlags dest_mask) {
		barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
		barrier.pNext = nullptr;
		barrier.srcAccessMask = src_mask;
		barrier.dstAccessMask = dest_mask;
	}

	void VK::barrier(VkBufferMemoryBarrier &barrier, VkBuffer buffer, VkAccessFlags src_mask, VkAccessFlags dest_mask, uint64_t offset, uint64_t size) {
		barrier.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
		barrier.pNext = nullptr;
		barrier.srcAccessMask = src_mask;
		barrier.dstAccessMask = dest_mask;
		barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
		barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
		barrier.buffer = buffer;
		barrier.offset = offset;
		barrier.size = size;
	}

	void VK::barrier(VkImageMemoryBarrier &barrier, VkImage image, VkAccessFlags src_mask, VkAccessFlags dest_mask, VkImageLayout old_layout, VkImageLayout new_layout, const VkImageSubresourceRange &subresource) {
		barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
		barrier.pNext = nullptr;
		barrier.srcAccessMask = src_mask;
		barrier.dstAccessMask = dest_mask;
		barrier.oldLayout = old_layout;
		barrier.newLayout = new_layout;
		barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
		barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
		barrier.image = image;
		barrier.subresourceRange = subresource;
	}

	void VK::barrier(VkImageMemoryBarrier &barrier, VkImage image, VkAccessFlags src_mask, VkAccessFlags dest_mask, VkImageLayout old_layout, VkImageLayout new_layout, VkImageAspectFlags aspect_mask) {
		// The range is mip level 0 and array layer 0, one of each.
		VK::barrier(barrier, image, src_mask, dest_mask, old_layout, new_layout, VkImageSubresourceRange { aspect_mask, 0, 1, 0, 1 });
	}

	void VK::barrier(VkImageMemoryBarrier &barrier, VkImage image, VkImageLayout old_layout, VkImageLayout new_layout, const VkImageSubresourceRange &subresource) {
		VK::barrier(barrier, image, getLayoutAccessMask(old_layout), getLayoutAccessMask(new_layout), old_layout, new_layout, subresource);
	}

	void VK::barrier(VkImageMemoryBarrier &barrier, VkImage image, VkImageLayout old_layout, VkImageLayout new_layout, VkImageAspectFlags aspect_mask) {
		VK::barrier(barrier, image, getLayoutAccessMask(old_layout), getLayoutAccessMask(new_layout), old_layout, new_layout, VkImageSubresourceRange { aspect_mask, 0, 1, 0, 1 });
	}

	uint32_t VK::getTableLimit(const VKAdapter *adapter, VkDescriptorType type) {
		if(adapter == nullptr) return 0;
		bool storage = (type == VK_DESCRIPTOR_TYPE_STORAGE_BUFFER);
		// the update-after-bind limits when the driver gives them, else the plain ones
		// (never above them); a binding of every stage counts in each stage and in the set
		const VkPhysicalDeviceDescriptorIndexingProperties &indexing = adapter->getDescriptorIndexingProperties();
		uint32_t stage = (storage) ? indexing.maxPerStageDescriptorUpdateAfterBindStorageBuffers : indexing.maxPerStageDescriptorUpdateAfterBindSampledImages;
		uint32_t set = (storage) ? indexing.maxDescriptorSetUpdateAfterBindStorageBuffers : indexing.maxDescriptorSetUpdateAfterBindSampledImages;
		// A zero here stands for limits the driver did not give; both values are then replaced
		// together, so the two sources do not mix.
		if(stage == 0) {
			const VkPhysicalDeviceLimits &limits = adapter->getLimits();
			stage = (storage) ? limits.maxPerStageDescriptorStorageBuffers : limits.maxPerStageDescriptorSampledImages;
			set = (storage) ? limits.maxDescriptorSetStorageBuffers : limits.maxDescriptorSetSampledImages;
		}
		// The smaller of the two, with a zero set limit ignored: stage 1000 and set 600 give 600,
		// set 0 gives 1000.
		return (set != 0 && set < stage) ? set : stage;
	}

	// Makes a layout, a pool for one set and the set, with one binding of size descriptors. On
	// failure the parts already made stay in the reference parameters, and destroyTableSet() is
	// what frees them.
	bool VK::createTableSet(const VKAdapter *adapter, VkDescriptorType type, uint32_t size, const char *name, VkDescriptorSetLayout &layout, VkDescriptorPool &pool, VkDescriptorSet &set) {
		// the binding flags need descriptor indexing: without it no layout is asked for
		VkDevice device = VK_NULL_HANDLE;
		if(adapter) {
			const VkPhysicalDeviceDescriptorIndexingFeatures &features = adapter->getDescriptorIndexingFeatures();
			VkBool32 update = (type == VK_DESCRIPTOR_TYPE_STORAGE_BUFFER) ? features.descriptorBindingStorageBufferUpdateAfterBind : features.descriptorBindingSampledImageUpdateAfterBind;
			// A null device makes the test below fail before any Vulkan call.
			if(update && features.descriptorBindingPartiallyBound && features.descriptorBindingVariableDescriptorCount) device = adapter->getDevice();
		}
		VkDescriptorBindingFlags binding_flags = VK_DESCRIPTOR_BINDING_UPDATE_AFTER_BIND_BIT | VK_DESCRIPTOR_BINDING_PARTIALLY_BOUND_BIT | VK_DESCRIPTOR_BINDING_VARIABLE_DESCRIPTOR_COUNT_BIT;
		VkDescriptorSetLayoutBindingFlagsCreateInfo flags_info = structure<VkDescriptorSetLayoutBindingFlagsCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_BINDING_FLAGS_CREATE_INFO);
		flags_info.bindingCount = 1;
		flags_info.pBindingFlags = &binding_flags;
		VkDescriptorSetLayoutBinding binding = { 0, type, size, VK_SHADER_STAGE_ALL, nullptr };
		VkDescriptorSetLayoutCreateInfo layout_info = structure<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO, &flags_info);
		// This layout flag and the pool's update-after-bind flag belong together: a set of such a
		// layout must come from such a pool.
		layout_info.flags = VK_DESCRIPTOR_SET_LAYOUT_CREATE_UPDATE_AFTER_BIND_POOL_BIT;
		layout_info.bindingCount = 1;
		layout_info.pBindings = &binding;
		if(device == VK_NULL_HANDLE || error(vkCreateDescriptorSetLayout(device, &layout_info, getAllocator(), &layout))) {
			Log::printf(Log::Error, "%s::create(): can't create descriptor layout\n", name);
			layout = VK_NULL_HANDLE;
			return false;
		}

		VkDescriptorPoolSize pool_size = { type, size };
		VkDescriptorPoolCreateInfo pool_info = structure<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
		pool_info.flags = VK_DESCRIPTOR_POOL_CREATE_UPDATE_AFTER_BIND_BIT;
		pool_info.maxSets = 1;
		pool_info.poolSizeCount = 1;
		pool_info.pPoolSizes = &pool_size;
		if(error(vkCreateDescriptorPool(device, &pool_info, getAllocator(), &pool))) {
			Log::printf(Log::Error, "%s::create(): can't create descriptor pool\n", name);
			pool = VK_NULL_HANDLE;
			return false;
		}

		VkDescriptorSetVariableDescriptorCountAllocateInfo count_info = structure<VkDescriptorSetVariableDescriptorCountAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_VARIABLE_DESCRIPTOR_COUNT_ALLOCATE_INFO);
		count_info.descriptorSetCount = 1;
		// The count a variable binding really gets; without this structure it would be 0.
		count_info.pDescriptorCounts = &size;
		VkDescriptorSetAllocateInfo set_info = structure<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO, &count_info);
		set_info.descriptorPool = pool;
		set_info.descriptorSetCount = 1;
		set_info.pSetLayouts = &layout;
		if(error(vkAllocateDescriptorSets(device, &set_info, &set))) {
			Log::printf(Log::Error, "%s::create(): can't allocate descriptor set\n", name);
			set = VK_NULL_HANDLE;
			return false;
		}
		return true;
	}

	void VK::destroyTableSet(uint32_t index, VkDescriptorSetLayout &layout, VkDescriptorPool &pool, VkDescriptorSet &set) {
		// An empty table skips getAdapter(), which could otherwise create a device just to destroy
		// nothing.
		VKAdapter *adapter = (layout || pool) ? getAdapter(index) : nullptr;
		if(adapter) {
			// Destroying the pool frees the set as well, so the set is only nulled.
			if(pool) vkDestroyDescriptorPool(adapter->getDevice(), pool, getAllocator());
			if(layout) vkDestroyDescriptorSetLayout(adapter->getDevice(), layout, getAllocator());
		}
		layout = VK_NULL_HANDLE;
		pool = VK_NULL_HANDLE;
		set = VK_NULL_HANDLE;
	}

} // namespace Pelk
