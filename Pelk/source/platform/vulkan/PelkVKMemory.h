// The device memory of a Vulkan adapter: shared blocks of a size class and
// dedicated allocations, per memory type.
#pragma once

#include <core/PelkAtomic.h>
#include <core/PelkMap.h>
#include <core/PelkPool.h>

#include "PelkVKAdapter.h"

namespace Pelk {

	/// Shared blocks of one size class and memory type.
	class VKAdapter::HeapMemory {
	public:
		/// One block and the offset allocator over it.
		class Heap {
		public:
			bool create(VKAdapter *adapter, uint32_t size, uint32_t index);
			bool allocate(uint32_t alignment, uint32_t size, VK::MemoryPtr &ptr);
			bool free(const VK::MemoryPtr &ptr);
			void release(VkDevice device);

			VkDeviceMemory memory = VK_NULL_HANDLE;
			/// the block's mapping, for host-visible memory
			uint8_t *data = nullptr;
			HeapPool<8> heap_pool;
		};

		~HeapMemory();

		void create(uint32_t size, uint32_t type);
		VK::MemoryPtr allocate(VKAdapter *adapter, uint32_t alignment, uint32_t size);
		void free(const VK::MemoryPtr &ptr);
		/// Gives the empty blocks back.
		void free(VKAdapter *adapter);
		/// Reports leaks under the name and drops all records.
		void release(const char *name);

		uint32_t getNumHeaps() const { return heaps.size(); }
		/// Live pieces in all blocks.
		uint32_t getNumAllocations() const;
		uint32_t getHeapSize() const { return heap_size; }

	private:
		SpinLock lock;
		uint32_t heap_size = 0;
		uint32_t memory_type = 0;
		Map<VkDeviceMemory, Heap*> heaps;
		Heap *allocation_heap = nullptr;
	};

	/// Dedicated allocations of one memory type.
	class VKAdapter::PoolMemory {
	public:
		void create(uint32_t type);
		VK::MemoryPtr allocate(VKAdapter *adapter, uint32_t alignment, uint64_t size, void *next);
		void free(VKAdapter *adapter, const VK::MemoryPtr &ptr);
		void release();

		uint32_t getNumAllocations() const { return allocations.size(); }

	private:
		SpinLock lock;
		uint32_t memory_type = 0;
		Map<VkDeviceMemory, uint64_t> allocations;
	};

	VKAdapter::HeapMemory &VKAdapter::getSmallMemory(uint32_t type) { return small_memory[type]; }
	VKAdapter::HeapMemory &VKAdapter::getLargeMemory(uint32_t type) { return large_memory[type]; }
	VKAdapter::PoolMemory &VKAdapter::getPoolMemory(uint32_t type) { return pool_memory[type]; }

} // namespace Pelk
