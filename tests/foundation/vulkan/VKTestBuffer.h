// A host-visible storage and transfer buffer made with the raw API, for the
// tests of objects that have no buffer of their own to write to.
#pragma once

#include <cstring>

#include <gtest/gtest.h>

#include <platform/vulkan/PelkVKAdapter.h>

namespace NorvaneTestVK {

	struct HostBuffer {
		HostBuffer(Pelk::VKAdapter *adapter, uint64_t size) : adapter(adapter) {
			VkBufferCreateInfo info = {};
			info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
			info.size = size;
			info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
			EXPECT_EQ(Pelk::vkCreateBuffer(adapter->getDevice(), &info, nullptr, &buffer), VK_SUCCESS);
			VkMemoryRequirements requirements = {};
			Pelk::vkGetBufferMemoryRequirements(adapter->getDevice(), buffer, &requirements);
			memory = adapter->allocateMemory(requirements, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
			EXPECT_NE(memory.data, nullptr);
			EXPECT_EQ(Pelk::vkBindBufferMemory(adapter->getDevice(), buffer, memory.memory, memory.offset), VK_SUCCESS);
			if(memory.data) memset(memory.data, 0, size);
		}
		~HostBuffer() {
			Pelk::vkDestroyBuffer(adapter->getDevice(), buffer, nullptr);
			adapter->freeMemory(memory);
		}
		HostBuffer(const HostBuffer&) = delete;
		HostBuffer &operator=(const HostBuffer&) = delete;

		const uint32_t *words() const { return reinterpret_cast<const uint32_t*>(memory.data); }

		Pelk::VKAdapter *adapter;
		VkBuffer buffer = VK_NULL_HANDLE;
		Pelk::VK::MemoryPtr memory;
	};

} // namespace NorvaneTestVK
