// The Vulkan back end's loader (VK). The loader library is opened at run
// time; every entry point is a function pointer named as the Vulkan
// function, the instance-level ones global here, the device-level ones in
// each adapter (PelkVKAdapter.h). The names, groups and texts come from
// PelkVKTables.tsv. The adapters' memory is in PelkVKMemory.h, the
// execution contexts in PelkVKContext.h.
#pragma once

#include <algorithm>

#include <core/PelkArray.h>
#include <core/PelkString.h>

#include "PelkVKExt.h"

namespace Pelk {

	class VKAdapter;
	class VKContext;

	// the library-level and instance-level entry points, null until resolved
#define PELK_VK_LIBRARY(NAME) extern PFN_##NAME NAME;
#define PELK_VK_INSTANCE(NAME, REQUIRED) extern PFN_##NAME NAME;
#include <PelkVKLibrary.inc>
#include <PelkVKInstance.inc>
#undef PELK_VK_LIBRARY
#undef PELK_VK_INSTANCE

	namespace VK {

		/// Slots of the per-adapter caches; physical devices of one adapter.
		enum {
			NumAdapters = 8,
		};

		/// A device-memory allocation; null memory is an empty record.
		struct MemoryPtr {
			VkDeviceMemory memory = VK_NULL_HANDLE;
			uint64_t offset = 0;
			/// as asked for, not rounded
			uint64_t size = 0;
			uint32_t type = 0;
			/// the adapter that allocated it
			uint32_t index = 0;
			/// host address of the allocation, for host-visible memory
			uint8_t *data = nullptr;
			/// a dedicated allocation
			bool pool = false;
		};

		/// A staging allocation from a ring buffer; all zero on failure.
		struct BufferPtr {
			VkDeviceMemory memory = VK_NULL_HANDLE;
			VkBuffer buffer = VK_NULL_HANDLE;
			uint8_t *data = nullptr;
			uint64_t offset = 0;
			/// bytes from offset to the end of the buffer
			uint64_t range = 0;
		};

		/// A range of query slots; null pool on failure.
		struct QueryPtr {
			VkQueryType type = VK_QUERY_TYPE_OCCLUSION;
			VkQueryPool pool = VK_NULL_HANDLE;
			uint32_t index = 0;
			uint32_t size = 0;
			/// the slots are reset in the current command stream
			bool reset = false;
		};

		/// Loads the library, creates the instance and builds the adapters.
		bool open();
		/// Adopts an application's instance.
		bool open(VkInstance vk_instance, PFN_vkGetInstanceProcAddr func);
		void close();
		bool isOpened();

		/// A user more: true when the loader is not opened yet.
		bool retain();
		/// A user more of a loader opened by a counted user, which it keeps
		/// open until the matching release; false, holding nothing, when no
		/// counted user holds it.
		bool hold();
		/// A user less: true when it was the last.
		bool release();

		/// False for VK_SUCCESS, else logs the code's text and is true.
		bool error(VkResult result);

		/// The names the library is looked for under, tried in turn (null or an
		/// empty list: "libvulkan.so", then "libvulkan.so.1"); the first is the
		/// one a failure names.
		void setLibraryName(const char *name, const char *fallback = nullptr);

		bool checkLayer(const char *name);
		bool checkExtension(const char *name);
		inline const VkAllocationCallbacks *getAllocator() { return nullptr; }

		/// A zeroed record of a structure type with its next pointer.
		template <class Type> Type structure(VkStructureType type, const void *next = nullptr) {
			Type ret = {};
			ret.sType = type;
			ret.pNext = const_cast<void*>(next);
			return ret;
		}

		/// The most descriptors of the type (storage buffers or sampled images) one
		/// table binding may hold on the adapter, 0 without one.
		uint32_t getTableLimit(const VKAdapter *adapter, VkDescriptorType type);
		/// The one set of a bindless table: a binding of size descriptors of a type,
		/// updated after bind, partly bound and of variable count, in a pool of its own.
		/// Logs "<name>::create(): can't ..." and leaves the failed handle null.
		bool createTableSet(const VKAdapter *adapter, VkDescriptorType type, uint32_t size, const char *name, VkDescriptorSetLayout &layout, VkDescriptorPool &pool, VkDescriptorSet &set);
		/// Destroys such a set's layout and pool (and with it the set) on the adapter of an index at once.
		void destroyTableSet(uint32_t index, VkDescriptorSetLayout &layout, VkDescriptorPool &pool, VkDescriptorSet &set);
		VkInstance getInstance();
		const String &getLayers();
		const String &getExtensions();

		/// Full names, with the "VK_" prefix; they apply to the next open()
		/// or device creation and survive close().
		void addContextExtension(const char *name);
		void addAdapterExtension(const char *name);
		/// The application's feature record (not owned), chained into every device made later.
		void addAdapterFeatures(void *features);

		/// Any entry point by name; null with an Error when none is found.
		void *getProcAddress(const char *name);

		uint32_t getNumAdapters();
		/// Appends an adapter (owned from then on) under the next index.
		void addAdapter(VKAdapter *adapter);
		/// The adapter of an index, of the preference Maxu32 (Nvidia, then
		/// AMD, then 0) or of a PCI bus number, with its device created; null
		/// on failure. Indices of NumAdapters and more are refused.
		VKAdapter *getAdapter(uint32_t index);
		VkDevice getDevice(uint32_t index);

		/// The stages an access can happen in, top of pipe always included.
		VkPipelineStageFlags getPipelineStageMask(VkAccessFlags access_mask);
		/// The access of an image in a layout.
		VkAccessFlags getLayoutAccessMask(VkImageLayout layout);

		void barrier(VkMemoryBarrier &barrier, VkAccessFlags src_mask, VkAccessFlags dest_mask);
		void barrier(VkBufferMemoryBarrier &barrier, VkBuffer buffer, VkAccessFlags src_mask, VkAccessFlags dest_mask, uint64_t offset, uint64_t size);
		void barrier(VkImageMemoryBarrier &barrier, VkImage image, VkImageLayout old_layout, VkImageLayout new_layout, VkImageAspectFlags aspect_mask);
		void barrier(VkImageMemoryBarrier &barrier, VkImage image, VkImageLayout old_layout, VkImageLayout new_layout, const VkImageSubresourceRange &subresource);
		void barrier(VkImageMemoryBarrier &barrier, VkImage image, VkAccessFlags src_mask, VkAccessFlags dest_mask, VkImageLayout old_layout, VkImageLayout new_layout, VkImageAspectFlags aspect_mask);
		void barrier(VkImageMemoryBarrier &barrier, VkImage image, VkAccessFlags src_mask, VkAccessFlags dest_mask, VkImageLayout old_layout, VkImageLayout new_layout, const VkImageSubresourceRange &subresource);

	} // namespace VK

} // namespace Pelk
