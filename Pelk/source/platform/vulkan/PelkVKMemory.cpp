// Device memory of an adapter: requests up to 64 KiB from 16 MiB blocks, up
// to 16 MiB from 128 MiB blocks (cut to the heap), larger ones, those with
// extra structures and those not device-local as dedicated allocations; a
// fall-back to another memory type when device-local memory runs out.
// Host-visible memory is mapped once, when it is allocated, so that a piece
// of a block maps as the block's address plus its offset.
#include <core/PelkLog.h>

#include "PelkVK.h"
#include "PelkVKMemory.h"

namespace Pelk {

	namespace VKMemory {

		// Vulkan memory type numbers index memoryTypes directly, so type must come from
		// getMemoryIndex() and not be Maxu32.
		static bool is_host_visible(const VKAdapter *adapter, uint32_t type) {
			return (adapter->getMemory().memoryTypes[type].propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) != 0;
		}

		// Several memory types can share one heap, so the size is looked up through the type's
		// heapIndex and not by the type itself.
		static uint64_t get_heap_size(const VKAdapter *adapter, uint32_t type) {
			const VkPhysicalDeviceMemoryProperties &memory = adapter->getMemory();
			return memory.memoryHeaps[memory.memoryTypes[type].heapIndex].size;
		}

		// one vkAllocateMemory, mapped whole when the type is host-visible
		static VkResult allocate_memory(VKAdapter *adapter, uint64_t size, uint32_t type, void *next, VkDeviceMemory &memory, uint8_t *&data) {
			VkMemoryAllocateInfo allocate_info = {};
			allocate_info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
			allocate_info.pNext = next;
			allocate_info.allocationSize = size;
			allocate_info.memoryTypeIndex = type;
			VkResult result = vkAllocateMemory(adapter->getDevice(), &allocate_info, VK::getAllocator(), &memory);
			// Cleared before the early return, so the caller gets a null address for memory that
			// is not host-visible and for a failed allocation.
			data = nullptr;
			if(result != VK_SUCCESS || !VKMemory::is_host_visible(adapter, type)) return result;
			void *address = nullptr;
			// The mapping stays for the life of the allocation. Vulkan does not allow a second map
			// of the same memory object, so pieces have to share this address.
			result = vkMapMemory(adapter->getDevice(), memory, 0, VK_WHOLE_SIZE, 0, &address);
			if(result != VK_SUCCESS) {
				// A failed mapping undoes the allocation, so an error result leaves the caller
				// nothing to free.
				vkFreeMemory(adapter->getDevice(), memory, VK::getAllocator());
				memory = VK_NULL_HANDLE;
				return result;
			}
			data = static_cast<uint8_t*>(address);
			return VK_SUCCESS;
		}

	} // namespace VKMemory


	/*
	 */
	bool VKAdapter::HeapMemory::Heap::create(VKAdapter *adapter, uint32_t size, uint32_t index) {
		// A block never exceeds its heap: with a 128 MiB block size and a 64 MiB heap, 64 MiB is
		// requested. The minimum is at most the 32-bit size, so the cast below loses nothing.
		uint64_t allocation_size = std::min((uint64_t)size, VKMemory::get_heap_size(adapter, index));
		if(VK::error(VKMemory::allocate_memory(adapter, allocation_size, index, nullptr, memory, data))) {
			Log::printf(Log::Error, "VKAdapter::HeapMemory::Heap::create(): can't allocate %s\n", String::fromBytes(allocation_size, 2).get());
			memory = VK_NULL_HANDLE;
			return false;
		}
		heap_pool.init((uint32_t)allocation_size);
		return true;
	}

	// Rounds the size up to the alignment and asks the pool for an offset; false means only that
	// this block has no room. For alignment 256 and size 1000 the mask gives (1000 + 255) & ~255 =
	// 1024; for alignment 48 and size 100 the division gives 147 / 48 * 48 = 144.
	bool VKAdapter::HeapMemory::Heap::allocate(uint32_t alignment, uint32_t size, VK::MemoryPtr &ptr) {
		if(alignment == 0) alignment = 1;
		uint64_t rounded = ((alignment & (alignment - 1)) == 0) ? (((uint64_t)size + alignment - 1) & ~(uint64_t)(alignment - 1)) : (((uint64_t)size + alignment - 1) / alignment * alignment);
		// Done in 64 bits so that the sum can't wrap. Maxu32 itself is excluded, because the pool
		// returns that value for failure.
		if(rounded > Maxu32 - 1) return false;
		uint32_t offset = heap_pool.allocate(alignment, (uint32_t)rounded);
		if(offset == Maxu32) return false;
		ptr.memory = memory;
		ptr.offset = offset;
		// The unrounded size is kept, because VKAdapter::freeMemory() picks the size class by it,
		// with the same limits that allocateMemory() used.
		ptr.size = size;
		ptr.data = (data) ? data + offset : nullptr;
		ptr.pool = false;
		return true;
	}

	bool VKAdapter::HeapMemory::Heap::free(const VK::MemoryPtr &ptr) {
		if(ptr.memory != memory) return false;
		heap_pool.free((uint32_t)ptr.offset);
		return true;
	}

	// Heap has no destructor that frees the block, so this has to run before the record is
	// deleted. vkFreeMemory() also ends the mapping, so data is just dropped.
	void VKAdapter::HeapMemory::Heap::release(VkDevice device) {
		if(memory) vkFreeMemory(device, memory, VK::getAllocator());
		memory = VK_NULL_HANDLE;
		data = nullptr;
		heap_pool.shutdown();
	}

	/*
	 */
	VKAdapter::HeapMemory::~HeapMemory() {
		for(auto it = heaps.begin(); it; ++it) delete it->data;
	}

	// Makes no block yet; the first allocate() does.
	void VKAdapter::HeapMemory::create(uint32_t size, uint32_t type) {
		heap_size = size;
		memory_type = type;
	}

	// Tries the block that served last, then the others, then a new one, all under the lock. A
	// null memory in the result means failure, on which allocateMemory() falls back to a dedicated
	// allocation.
	VK::MemoryPtr VKAdapter::HeapMemory::allocate(VKAdapter *adapter, uint32_t alignment, uint32_t size) {
		AtomicLock atomic_lock(lock);
		VK::MemoryPtr ret;
		bool done = (allocation_heap && allocation_heap->allocate(alignment, size, ret));
		for(auto it = heaps.begin(); !done && it; ++it) {
			// The current block was tried before the loop. The first other block with room becomes
			// the current one.
			if(it->data == allocation_heap || !it->data->allocate(alignment, size, ret)) continue;
			allocation_heap = it->data;
			done = true;
		}
		if(!done) {
			Heap *heap = new Heap();
			allocation_heap = heap;
			if(!heap->create(adapter, heap_size, memory_type)) {
				Log::print(Log::Error, "VKAdapter::HeapMemory::allocate(): can't create heap\n");
				delete heap;
				allocation_heap = nullptr;
				return VK::MemoryPtr();
			}
			// Keyed by the memory handle, which is how free() finds the block from a piece alone.
			// The block stays in the map even if the piece below doesn't fit.
			heaps.append(heap->memory, heap);
			if(!heap->allocate(alignment, size, ret)) {
				Log::printf(Log::Error, "VKAdapter::HeapMemory::allocate(): can't allocate %s\n", String::fromBytes(size, 2).get());
				return VK::MemoryPtr();
			}
		}
		// freeMemory() needs both: the type selects the HeapMemory, the index proves the piece
		// belongs to this adapter.
		ret.type = memory_type;
		ret.index = adapter->getIndex();
		return ret;
	}

	void VKAdapter::HeapMemory::free(const VK::MemoryPtr &ptr) {
		AtomicLock atomic_lock(lock);
		auto it = heaps.find(ptr.memory);
		if(!it || !it->data->free(ptr)) {
			Log::print(Log::Error, "VKAdapter::HeapMemory::free(): can't free memory\n");
		}
	}

	void VKAdapter::HeapMemory::free(VKAdapter *adapter) {
		AtomicLock atomic_lock(lock);
		for(auto it = heaps.begin(); it;) {
			Heap *heap = it->data;
			// The successor is taken before remove() can invalidate the iterator.
			auto next = it;
			++next;
			if(heap->heap_pool.getAllocations() == 0) {
				if(allocation_heap == heap) allocation_heap = nullptr;
				heaps.remove(it);
				heap->release(adapter->getDevice());
				delete heap;
			}
			it = next;
		}
	}

	uint32_t VKAdapter::HeapMemory::getNumAllocations() const {
		uint32_t ret = 0;
		for(auto it = heaps.begin(); it; ++it) ret += it->data->heap_pool.getAllocations();
		return ret;
	}

	void VKAdapter::HeapMemory::release(const char *name) {
		uint32_t allocations = getNumAllocations();
		if(allocations) Log::printf(Log::Warning, "VKAdapter::HeapMemory::release(): %u unreleased %s allocations\n", allocations, name);
		else if(heaps.size()) Log::printf(Log::Warning, "VKAdapter::HeapMemory::release(): %u unreleased %s heaps\n", heaps.size(), name);
		// Deletes the records without calling vkFreeMemory(); blocks are given back to the device
		// by free(adapter).
		for(auto it = heaps.begin(); it; ++it) delete it->data;
		heaps.clear();
		allocation_heap = nullptr;
	}

	/*
	 */
	void VKAdapter::PoolMemory::create(uint32_t type) {
		memory_type = type;
	}

	// The alignment is unnamed because a dedicated allocation starts at offset 0.
	VK::MemoryPtr VKAdapter::PoolMemory::allocate(VKAdapter *adapter, uint32_t, uint64_t size, void *next) {
		VK::MemoryPtr ret;
		// A request larger than the whole heap is refused without asking the driver.
		if(VKMemory::get_heap_size(adapter, memory_type) < size) {
			Log::printf(Log::Error, "VKAdapter::PoolMemory::allocate(): can't allocate %s\n", String::fromBytes(size, 2).get());
			return ret;
		}
		VkDeviceMemory memory = VK_NULL_HANDLE;
		uint8_t *data = nullptr;
		if(VK::error(VKMemory::allocate_memory(adapter, size, memory_type, next, memory, data))) {
			Log::printf(Log::Error, "VKAdapter::PoolMemory::allocate(): can't allocate %s\n", String::fromBytes(size, 2).get());
			return ret;
		}
		{
			// The lock covers the map alone, so the driver calls above run outside it.
			AtomicLock atomic_lock(lock);
			allocations.append(memory, size);
		}
		ret.memory = memory;
		ret.offset = 0;
		ret.size = size;
		ret.data = data;
		ret.type = memory_type;
		ret.index = adapter->getIndex();
		ret.pool = true;
		return ret;
	}

	void VKAdapter::PoolMemory::free(VKAdapter *adapter, const VK::MemoryPtr &ptr) {
		AtomicLock atomic_lock(lock);
		auto it = allocations.find(ptr.memory);
		if(!it) {
			Log::print(Log::Error, "VKAdapter::PoolMemory::free(): can't free memory\n");
			return;
		}
		vkFreeMemory(adapter->getDevice(), ptr.memory, VK::getAllocator());
		allocations.remove(it);
	}

	void VKAdapter::PoolMemory::release() {
		if(allocations.size()) Log::printf(Log::Warning, "VKAdapter::PoolMemory::release(): %u unreleased allocations\n", allocations.size());
		allocations.clear();
	}

	/*
	 */
	VK::MemoryPtr VKAdapter::allocateMemory(const VkMemoryRequirements &requirements, VkMemoryPropertyFlags flags, void *next) {
		uint32_t index = getMemoryIndex(requirements.memoryTypeBits, flags, Maxu32);
		if(index == Maxu32) {
			Log::printf(Log::Error, "VKAdapter::allocateMemory(): can't allocate %s\n", String::fromBytes(requirements.size, 2).get());
			return VK::MemoryPtr();
		}
		bool device_local = (flags & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT) != 0;
		// The size is tested before the casts to 32 bits. If neither a shared block nor a new one
		// can serve the request, control falls through to the dedicated path below.
		if(device_local && next == nullptr && requirements.size <= LargeMemorySize) {
			uint32_t alignment = (uint32_t)requirements.alignment;
			uint32_t size = (uint32_t)requirements.size;
			VK::MemoryPtr ret = (size <= SmallMemorySize) ? small_memory[index].allocate(this, alignment, size) : large_memory[index].allocate(this, alignment, size);
			if(ret.memory) return ret;
		}
		VK::MemoryPtr ret = pool_memory[index].allocate(this, (uint32_t)requirements.alignment, requirements.size, next);
		// The second try drops the device-local demand and starts from the same type bits, so the
		// memory still fits the resource.
		if(ret.memory == VK_NULL_HANDLE && device_local) {
			uint32_t index2 = getMemoryIndex(requirements.memoryTypeBits, flags & ~VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, index);
			if(index2 != Maxu32) {
				ret = pool_memory[index2].allocate(this, (uint32_t)requirements.alignment, requirements.size, next);
				if(ret.memory) Log::print(Log::Warning, "VKAdapter::allocateMemory(): using system memory\n");
			}
		}
		return ret;
	}

	// Null memory counts as freed. The pointer is reset at the end, so freeing it again does
	// nothing.
	bool VKAdapter::freeMemory(VK::MemoryPtr &ptr) {
		if(ptr.memory == VK_NULL_HANDLE) return true;
		if(ptr.index != adapter_index) {
			Log::printf(Log::Error, "VKAdapter::freeMemory(): invalid adapter index %u\n", ptr.index);
			return false;
		}
		// The flag is tested before the size, because a small request that fell back to a
		// dedicated allocation has a small size but lives in pool_memory.
		if(ptr.pool) pool_memory[ptr.type].free(this, ptr);
		else if(ptr.size <= SmallMemorySize) small_memory[ptr.type].free(ptr);
		else if(ptr.size <= LargeMemorySize) large_memory[ptr.type].free(ptr);
		else Log::print(Log::Error, "VKAdapter::freeMemory(): can't free memory\n");
		ptr = VK::MemoryPtr();
		return true;
	}

	// Returns empty shared blocks to the device; dedicated allocations need no such pass, as they
	// are freed one by one.
	void VKAdapter::freeMemory() {
		for(uint32_t i = 0; i < NumMemoryTypes; i++) {
			small_memory[i].free(this);
			large_memory[i].free(this);
		}
	}

} // namespace Pelk
