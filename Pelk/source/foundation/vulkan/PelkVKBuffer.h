// Vulkan buffers and buffer tables. A VKBuffer is one VkBuffer with its
// memory (or its sparse pages), an optional texel view and device address,
// optional host-shared or exported memory, and the access mask of its last
// recorded use, from which every barrier on it is derived. A VKBufferTable is
// one bindless descriptor set of storage buffers.
#pragma once

#include <foundation/PelkBuffer.h>
#include <platform/vulkan/PelkVK.h>
#include <platform/vulkan/PelkVKAdapter.h>
#include <platform/vulkan/PelkVKContext.h>

#include "PelkVKDeviceRelease.h"

namespace Pelk {

	class VKBuffer : public Buffer {
	public:

		/// Transfers that find no room in the rings are halved down to this size.
		enum {
			MinSplitSize = 0x10000,
		};

		explicit VKBuffer(uint32_t index);
		virtual ~VKBuffer();
		/// Deleted, it hands its Vulkan handles to the release of the device that made it.
		void setDeviceRelease(VKDeviceRelease *release) { device_link.set(release); }

		virtual Platform getPlatform() const { return PlatformVK; }

		virtual void clear();
		void clear(VKContext *context);
		virtual bool isCreated() const { return (buffer != VK_NULL_HANDLE); }

		virtual bool create(Flags flags, size_t size, Format format = FormatUnknown);
		/// A buffer that starts with data; with FlagMapped it imports the caller's memory at data.
		bool create(VKContext *context, Flags flags, const void *data, size_t size, Format format = FormatUnknown);
		/// Adopts an application's buffer (never destroyed with FlagExtern).
		bool create(Flags flags, size_t size, VkBuffer buffer, VkAccessFlags access);
		/// Over the memory of another Vulkan buffer with FlagShared or FlagInterop.
		virtual bool create(Buffer *other);

		bool set(VKContext *context, size_t offset, const void *data, size_t size);
		bool get(VKContext *context, size_t offset, void *data, size_t size);

		void *map(VKContext *context, size_t offset, size_t size);
		bool unmap(VKContext *context);

		bool copy(VKContext *context, size_t dest_offset, VKBuffer *src, size_t src_offset, size_t size);
		/// Fills the range with one value of the format (zeros without a value).
		bool clear(VKContext *context, Format format, size_t offset, const void *value, size_t size);

		/// Commits or decommits the pages of the ranges of a sparse buffer.
		bool bind(VKContext *context, const size_t *offsets, const size_t *sizes, uint32_t num_ranges, bool commit, VkFence fence = VK_NULL_HANDLE);

		/// Records a barrier to access unless every bit is tracked already (or force).
		bool setBufferAccess(VKContext *context, VkAccessFlags access, bool force = false);
		/// The same test, the barrier filled for a batch instead of recorded.
		bool setBufferAccess(VkBufferMemoryBarrier &barrier, VkAccessFlags access, bool force = false);
		void setBufferAccess(VkAccessFlags access) { buffer_access = access; }
		VkAccessFlags getBufferAccess() const { return buffer_access; }
		/// The access of the roles of flags (0: the buffer's own flags).
		VkAccessFlags getBufferAccessFlags(Flags flags = FlagNone) const;

		VkBuffer getBuffer() const { return buffer; }
		VkBufferView getBufferView() const { return buffer_view; }
		const VK::MemoryPtr &getBufferMemory() const { return buffer_memory; }
		VkDeviceAddress getBufferAddress() const { return buffer_address; }
		void *getSharedPtr() const { return shared_ptr; }
		int32_t getInteropFD() const { return interop_fd; }
		/// The committed pages of a sparse buffer.
		uint32_t getNumPages() const;
		bool isPageCommitted(uint32_t index) const;

		/// The texel-buffer VkFormat of a format; VK_FORMAT_UNDEFINED but for the plain colour formats.
		static VkFormat getBufferFormat(Format format);

		// creation helpers
		static VkBufferUsageFlags get_usage_flags(Flags flags);
		static VkBufferCreateFlags get_create_flags(Flags flags);
		static VkMemoryPropertyFlags get_memory_properties(Flags flags, const VKAdapter *adapter);
		VkMemoryPropertyFlags get_memory_properties(const VKAdapter *adapter) const { return get_memory_properties(buffer_flags, adapter); }
		bool check_create(const VkBufferCreateInfo &info) const;

	private:

		struct BufferPages {
			VkMemoryRequirements memory_requirements = {};
			Array<VK::MemoryPtr> page_memory;
		};

		VKAdapter *get_adapter() const { return VK::getAdapter(getIndex()); }
		// the import alignment of host memory for a requirement
		uint64_t get_host_alignment(const VKAdapter *adapter, const VkMemoryRequirements &requirements) const;
		// the memory type bits of host memory at an address
		bool get_host_bits(VKAdapter *adapter, const void *address, uint32_t &bits) const;
		bool create_view();
		bool create_address();
		bool set_range(VKContext *context, size_t offset, const uint8_t *data, size_t size);
		bool get_range(VKContext *context, size_t offset, uint8_t *data, size_t size);
		// the coherence of mapped ranges on memory without HOST_COHERENT
		void sync_mapped(size_t offset, size_t size, bool flush);

		VkBuffer buffer = VK_NULL_HANDLE;
		VkBufferView buffer_view = VK_NULL_HANDLE;
		volatile VkAccessFlags buffer_access = 0;
		VK::MemoryPtr buffer_memory;
		VkDeviceAddress buffer_address = 0;
		void *shared_ptr = nullptr;
		// the block's first address at the import alignment
		uint8_t *shared_address = nullptr;
		int32_t interop_fd = -1;
		BufferPages *buffer_pages = nullptr;
		// the mapped range, for the coherence of unmap
		size_t map_offset = 0;
		size_t map_size = 0;
		VKDeviceLink device_link;
	};

	class VKBufferTable : public BufferTable {
	public:

		explicit VKBufferTable(uint32_t index);
		virtual ~VKBufferTable();
		/// Deleted, it hands its Vulkan handles to the release of the device that made it.
		void setDeviceRelease(VKDeviceRelease *release) { device_link.set(release); }

		virtual Platform getPlatform() const { return PlatformVK; }

		virtual void clear();
		void clear(VKContext *context);
		virtual bool isCreated() const { return (descriptor_set != VK_NULL_HANDLE); }

		virtual bool create(uint32_t size);

		/// A null buffer empties the slot and leaves its descriptor unwritten.
		bool set(VKContext *context, uint32_t index, Buffer *buffer, bool owner = false);
		bool set(VKContext *context, uint32_t index, Buffer **buffers, uint32_t num_buffers, bool owner = false);

		VkDescriptorSetLayout getDescriptorLayout() const { return descriptor_layout; }
		VkDescriptorPool getDescriptorPool() const { return descriptor_pool; }
		VkDescriptorSet getDescriptorSet() const { return descriptor_set; }

	private:

		VkDescriptorSetLayout descriptor_layout = VK_NULL_HANDLE;
		VkDescriptorPool descriptor_pool = VK_NULL_HANDLE;
		VkDescriptorSet descriptor_set = VK_NULL_HANDLE;
		VKDeviceLink device_link;
	};

} // namespace Pelk
