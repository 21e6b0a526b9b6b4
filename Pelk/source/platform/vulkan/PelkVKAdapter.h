// A Vulkan adapter (VKAdapter): one GPU with its logical device, its queues,
// its device-level entry points and its device memory (PelkVKMemory.h).
#pragma once

#include <core/PelkArray.h>
#include <core/PelkAtomic.h>
#include <core/PelkString.h>

#include "PelkVK.h"

namespace Pelk {

	/// One GPU: a physical device or a group of up to eight.
	class VKAdapter {
	public:
		enum {
			SmallMultiplier = 256,
			LargeMultiplier = 8,
			SmallMemorySize = 0x10000,
			LargeMemorySize = 0x1000000,
			NumMemoryTypes = 32,
		};

		/// The properties of the first physical device, queried once.
		struct Properties {
#define PELK_VK_PROPERTY(MEMBER, TYPE, STYPE, CHAIN, ACCESSOR) TYPE MEMBER;
#include <PelkVKProperty.inc>
#undef PELK_VK_PROPERTY
		};

		/// A queue family that received queues.
		struct Queue {
			VkQueueFlags flags;
			uint32_t family;
		};

		/// Shared blocks of one size class and memory type; dedicated allocations
		/// of one memory type (PelkVKMemory.h).
		class HeapMemory;
		class PoolMemory;

		VKAdapter(VkPhysicalDevice *adapters, uint32_t count);
		~VKAdapter();

		/// Creates the logical device.
		bool create();
		/// Completes the adapter around a device, its own or the application's.
		bool create(VkDevice vk_device, uint32_t family, uint32_t index);
		void release();
		bool isCreated() const { return (device != VK_NULL_HANDLE); }

		void setIndex(uint32_t index) { adapter_index = index; }
		uint32_t getIndex() const { return adapter_index; }
		uint32_t getCount() const { return adapter_count; }
		VkPhysicalDevice getAdapter() const { return adapters[0]; }
		const VkPhysicalDevice *getAdapters() const { return adapters; }
		VkDevice getDevice() const { return device; }
		const String &getExtensions() const { return device_extensions; }

#define PELK_VK_CAPABILITY(FIELD, ACCESSOR, EXTENSION) bool ACCESSOR() const { return FIELD; }
#include <PelkVKCapability.inc>
#undef PELK_VK_CAPABILITY

		uint32_t getMaxTextureSamples() const { return max_texture_samples; }
		uint32_t getTexelAlignment() const { return texel_alignment; }
		uint32_t getUniformAlignment() const { return uniform_alignment; }
		uint32_t getStorageAlignment() const { return storage_alignment; }
		uint32_t getGraphicsFamily() const { return graphics_family; }
		uint32_t getGraphicsIndex() const { return graphics_index; }
		uint32_t getComputeFamily() const { return compute_family; }
		uint32_t getComputeIndex() const { return compute_index; }
		uint32_t getCopyFamily() const { return copy_family; }
		uint32_t getCopyIndex() const { return copy_index; }
		uint64_t getVideoMemory() const { return video_memory; }

		uint32_t getNumQueues() const { return queues.size(); }
		VkQueueFlags getQueueFlags(uint32_t index) const { return queues[index].flags; }
		uint32_t getQueueFamily(uint32_t index) const { return queues[index].family; }

		/// The lock every context takes around calls on one of the device's
		/// queues: one per distinct (family, index).
		SpinLock &getQueueLock(uint32_t family, uint32_t index);

		const VkPhysicalDeviceLimits &getLimits() const { return adapter_properties->properties.properties.limits; }
		const VkPhysicalDeviceFeatures &getFeatures() const { return adapter_properties->features.features; }
		const VkPhysicalDeviceProperties &getProperties() const { return adapter_properties->properties.properties; }
		const VkPhysicalDeviceMemoryProperties &getMemory() const { return adapter_properties->memory.memoryProperties; }
#define PELK_VK_PROPERTY(MEMBER, TYPE, STYPE, CHAIN, ACCESSOR) const TYPE &ACCESSOR() const { return adapter_properties->MEMBER; }
#include <PelkVKProperty.inc>
#undef PELK_VK_PROPERTY

		const char *getVendor() const;
		uint32_t getVendorID() const { return getProperties().vendorID; }

		bool checkExtension(const char *name) const;
		bool checkFormatFeatures(VkFormat format, VkFormatFeatureFlags flags) const;
		bool hasMemoryType(VkMemoryPropertyFlags flags) const;
		/// The lowest memory type in type_bits with all flags other than index
		/// (Maxu32 excludes none); Maxu32 with an Error when none.
		uint32_t getMemoryIndex(uint32_t type_bits, VkMemoryPropertyFlags flags, uint32_t index) const;

		VK::MemoryPtr allocateMemory(const VkMemoryRequirements &requirements, VkMemoryPropertyFlags flags, void *next = nullptr);
		bool freeMemory(VK::MemoryPtr &ptr);
		/// Gives every empty block back to Vulkan.
		void freeMemory();

		/// Block sets and dedicated sets of a memory type.
		inline HeapMemory &getSmallMemory(uint32_t type);
		inline HeapMemory &getLargeMemory(uint32_t type);
		inline PoolMemory &getPoolMemory(uint32_t type);

		// device-level entry points, null until the device exists
#define PELK_VK_DEVICE(NAME, TYPE, GROUP) TYPE NAME = nullptr;
#include <PelkVKDevice.inc>
#undef PELK_VK_DEVICE

	private:
		VKAdapter(const VKAdapter&) = delete;
		VKAdapter &operator=(const VKAdapter&) = delete;

		void clear_device_functions();
		bool load_device_functions();

		bool is_created = false;
		uint32_t adapter_count = 0;
		uint32_t adapter_index = Maxu32;
		VkPhysicalDevice adapters[VK::NumAdapters] = {};
		Properties *adapter_properties = nullptr;
		VkDevice device = VK_NULL_HANDLE;
		String device_extensions;

#define PELK_VK_CAPABILITY(FIELD, ACCESSOR, EXTENSION) bool FIELD = false;
#include <PelkVKCapability.inc>
#undef PELK_VK_CAPABILITY

		uint32_t max_texture_samples = 0;
		uint32_t texel_alignment = 0;
		uint32_t uniform_alignment = 0;
		uint32_t storage_alignment = 0;

		uint32_t graphics_family = Maxu32;
		uint32_t graphics_index = Maxu32;
		uint32_t compute_family = Maxu32;
		uint32_t compute_index = Maxu32;
		uint32_t copy_family = Maxu32;
		uint32_t copy_index = Maxu32;
		Array<Queue> queues;

		uint64_t video_memory = 0;
		HeapMemory *small_memory = nullptr;
		HeapMemory *large_memory = nullptr;
		PoolMemory *pool_memory = nullptr;

		// queue locks: three roles at most, plus one for the other families
		struct QueueLock {
			uint32_t family = Maxu32;
			uint32_t index = Maxu32;
			SpinLock lock;
		};
		enum { NumQueueLocks = 8 };
		QueueLock queue_locks[NumQueueLocks];
		SpinLock queue_locks_lock;
	};

} // namespace Pelk
