// The scripted test driver from a test: opens its library (the loader then
// shares this copy of it), points the loader at its driver JSON alone, and
// gives the configuration and the record. The environment it changes is put
// back when it goes.
#pragma once

#include "fake/FakeICD.h"

#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <vector>

namespace NorvaneTest {

	// a Vulkan record with its type and chain, every other member zero
	template <class Type> Type vkStructure(VkStructureType type, void *next = nullptr) {
		Type ret = {};
		ret.sType = type;
		ret.pNext = next;
		return ret;
	}

	// the system's loader is there (the emulated cross build may lack it: its tests skip)
	inline bool hasVulkanLoader() {
		// RTLD_NOW resolves the symbols at once, so a loader with unmet dependencies counts as
		// absent too. The close gives back just the reference taken here.
		void *library = dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL);
		if(library) dlclose(library);
		return (library != nullptr);
	}

	inline bool isEmulatedRun() {
		// The first character alone decides: "1" and "10" count as emulated, while unset, "" and
		// "0" do not.
		const char *value = getenv("NORVANE_TEST_EMULATED");
		return (value && value[0] == '1');
	}

	// A non-null handle means that the six functions were found. The accessors call through them
	// unchecked, so a test asks isLoaded() first. Build it before an instance is created, because
	// the loader reads these variables at that point.
	class FakeDriver {
		public:
			FakeDriver() {
				handle = dlopen(NORVANE_FAKE_ICD_LIBRARY, RTLD_NOW | RTLD_LOCAL);
				if(handle == nullptr) return;
				reset_function = reinterpret_cast<FakeICD::ResetFunction>(dlsym(handle, "fakeICDReset"));
				config_function = reinterpret_cast<FakeICD::ConfigFunction>(dlsym(handle, "fakeICDConfig"));
				record_function = reinterpret_cast<FakeICD::RecordFunction>(dlsym(handle, "fakeICDRecord"));
				fail_function = reinterpret_cast<FakeICD::FailFunction>(dlsym(handle, "fakeICDFail"));
				calls_function = reinterpret_cast<FakeICD::CallsFunction>(dlsym(handle, "fakeICDCalls"));
				counts_function = reinterpret_cast<FakeICD::CountsFunction>(dlsym(handle, "fakeICDCounts"));
				// All or nothing: one missing symbol closes the library and leaves handle null.
				// This happens before the environment is touched, so the destructor then has
				// nothing to put back.
				if(!reset_function || !config_function || !record_function || !fail_function || !calls_function || !counts_function) {
					dlclose(handle);
					handle = nullptr;
					return;
				}
				// dlopen hands back the same copy, old state included, if something still holds
				// the library open, hence the reset before a test scripts it.
				reset_function();
				// this driver only, no implicit layer between it and the library
				set("VK_DRIVER_FILES", NORVANE_FAKE_ICD_JSON);
				set("VK_ICD_FILENAMES", NORVANE_FAKE_ICD_JSON);
				set("VK_LOADER_LAYERS_DISABLE", "~all~");
				set("NODEVICE_SELECT", "1");
				set("VK_INSTANCE_LAYERS", nullptr);
				set("VK_LOADER_LAYERS_ENABLE", nullptr);
			}
			~FakeDriver() {
				// Newest first, so that a name set twice would end with its oldest value, the one
				// from before this object.
				for(auto it = saved.rbegin(); it != saved.rend(); ++it) {
					if(it->had) setenv(it->name.c_str(), it->value.c_str(), 1);
					else unsetenv(it->name.c_str());
				}
				if(handle) {
					// The reset has to come before dlclose, which may unmap the function it calls.
					reset_function();
					dlclose(handle);
				}
			}

			// A copy would restore the environment twice and close the handle twice.
			FakeDriver(const FakeDriver &) = delete;
			FakeDriver &operator=(const FakeDriver &) = delete;

			bool isLoaded() const { return handle != nullptr; }

			// A reference into the driver's own state: edits need no commit call, and it must not
			// be used after this object is gone.
			FakeICD::Config &config() { return *config_function(); }
			// The index is not checked and num_devices is not raised; the test does that itself
			// through config().
			FakeICD::Device &device(uint32_t index) { return config_function()->devices[index]; }
			const FakeICD::Record &record() const { return *record_function(); }
			void fail(const char *name, uint32_t nth, VkResult result) { fail_function(name, nth, result); }
			void clearFailures() { fail_function(nullptr, 0, VK_SUCCESS); }
			uint32_t calls(const char *name) const { return calls_function(name); }
			FakeICD::Counts counts(VkObjectType type) const { return counts_function(type); }
			void reset() { reset_function(); }

			// the record of a type in the last vkCreateDevice chain, or null
			template <class Type> const Type *findChain(VkStructureType type) const {
				const FakeICD::DeviceRecord &device = record_function()->device;
				for(uint32_t i = 0; i < device.num_chain; i++) {
					// An entry without stored bytes is passed over. The cast is unchecked, so Type
					// must be the structure that belongs to the given sType.
					if(device.chain[i].type == type && device.chain[i].size) return reinterpret_cast<const Type *>(device.chain[i].data);
				}
				return nullptr;
			}
			bool hasChain(VkStructureType type) const {
				const FakeICD::DeviceRecord &device = record_function()->device;
				for(uint32_t i = 0; i < device.num_chain; i++) {
					// Unlike findChain, an entry of size 0 counts here: the structure was in the
					// chain even if its contents were not kept.
					if(device.chain[i].type == type) return true;
				}
				return false;
			}

			// Vulkan objects of the types the library makes that are still alive
			uint32_t getNumLive() const {
				// A type missing from this list goes unnoticed by leak checks, so a new kind of
				// object has to be added here. Descriptor sets are not in it, but their pools are.
				static const VkObjectType types[] = {
					VK_OBJECT_TYPE_INSTANCE, VK_OBJECT_TYPE_DEVICE, VK_OBJECT_TYPE_COMMAND_BUFFER, VK_OBJECT_TYPE_FENCE,
					VK_OBJECT_TYPE_DEVICE_MEMORY, VK_OBJECT_TYPE_BUFFER, VK_OBJECT_TYPE_IMAGE, VK_OBJECT_TYPE_SEMAPHORE,
					VK_OBJECT_TYPE_EVENT, VK_OBJECT_TYPE_QUERY_POOL, VK_OBJECT_TYPE_BUFFER_VIEW, VK_OBJECT_TYPE_IMAGE_VIEW,
					VK_OBJECT_TYPE_SHADER_MODULE, VK_OBJECT_TYPE_PIPELINE_CACHE, VK_OBJECT_TYPE_PIPELINE_LAYOUT,
					VK_OBJECT_TYPE_RENDER_PASS, VK_OBJECT_TYPE_PIPELINE, VK_OBJECT_TYPE_DESCRIPTOR_SET_LAYOUT,
					VK_OBJECT_TYPE_SAMPLER, VK_OBJECT_TYPE_DESCRIPTOR_POOL, VK_OBJECT_TYPE_FRAMEBUFFER,
					VK_OBJECT_TYPE_COMMAND_POOL, VK_OBJECT_TYPE_ACCELERATION_STRUCTURE_KHR,
				};
				uint32_t ret = 0;
				for(VkObjectType type : types) ret += counts_function(type).live();
				return ret;
			}

		private:
			struct Saved {
				std::string name;
				// Tells a variable that was set but empty from one that was unset; value is "" for
				// both.
				bool had;
				std::string value;
			};

			void set(const char *name, const char *value) {
				const char *old = getenv(name);
				// The old value is copied before the change, as setenv and unsetenv may invalidate
				// the pointer from getenv.
				saved.push_back({ name, old != nullptr, old ? old : "" });
				if(value) setenv(name, value, 1);
				else unsetenv(name);
			}

			void *handle = nullptr;
			FakeICD::ResetFunction reset_function = nullptr;
			FakeICD::ConfigFunction config_function = nullptr;
			FakeICD::RecordFunction record_function = nullptr;
			FakeICD::FailFunction fail_function = nullptr;
			FakeICD::CallsFunction calls_function = nullptr;
			FakeICD::CountsFunction counts_function = nullptr;
			std::vector<Saved> saved;
	};

	// a bare application of the system loader, for the driver itself and for adopted instances
	struct LoaderInstance {
		LoaderInstance() {
			library = dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL);
			if(library == nullptr) return;
			getInstanceProcAddr = reinterpret_cast<PFN_vkGetInstanceProcAddr>(dlsym(library, "vkGetInstanceProcAddr"));
			// vkCreateInstance is one of the few functions that can be looked up with a null
			// instance.
			createInstance = reinterpret_cast<PFN_vkCreateInstance>(getInstanceProcAddr(nullptr, "vkCreateInstance"));
		}
		~LoaderInstance() {
			// The instance goes before the library, whose code destroys it. A test that destroyed
			// it by hand sets instance to null to skip this.
			if(destroyInstance && instance) destroyInstance(instance, nullptr);
			if(library) dlclose(library);
		}
		bool open() {
			if(createInstance == nullptr) return false;
			VkApplicationInfo application = NorvaneTest::vkStructure<VkApplicationInfo>(VK_STRUCTURE_TYPE_APPLICATION_INFO);
			// From 1.1 on, the device group and "2" queries are core, so no instance extension has
			// to be enabled for them.
			application.apiVersion = VK_API_VERSION_1_1;
			VkInstanceCreateInfo info = NorvaneTest::vkStructure<VkInstanceCreateInfo>(VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
			info.pApplicationInfo = &application;
			if(createInstance(&info, nullptr, &instance) != VK_SUCCESS) return false;
			// Looked up only now because it needs a live instance; it stays null if creation
			// failed.
			destroyInstance = get<PFN_vkDestroyInstance>("vkDestroyInstance");
			return true;
		}
		template <class Function> Function get(const char *name) { return reinterpret_cast<Function>(getInstanceProcAddr(instance, name)); }
		std::vector<VkPhysicalDevice> getDevices() {
			auto enumerate = get<PFN_vkEnumeratePhysicalDevices>("vkEnumeratePhysicalDevices");
			uint32_t count = 0;
			// The usual two calls: the first gives the count, the second fills that many handles.
			// With three scripted devices, count is 3 and so is the size of the result.
			enumerate(instance, &count, nullptr);
			std::vector<VkPhysicalDevice> ret(count);
			enumerate(instance, &count, ret.data());
			return ret;
		}
		void *library = nullptr;
		PFN_vkGetInstanceProcAddr getInstanceProcAddr = nullptr;
		PFN_vkCreateInstance createInstance = nullptr;
		PFN_vkDestroyInstance destroyInstance = nullptr;
		VkInstance instance = nullptr;
	};

} // namespace NorvaneTest
