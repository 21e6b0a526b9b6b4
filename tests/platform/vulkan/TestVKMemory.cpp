// Device memory on lavapipe: the size classes and their blocks, dedicated
// allocations, mapping of host-visible pieces, freeing and leak reports.
#include <algorithm>

#include <NorvaneTestLog.h>
#include <platform/vulkan/PelkVKMemory.h>

#include "VKTestContext.h"

namespace {

	using namespace Pelk;
	using NorvaneTestVK::VKTest;

	using MemoryTest = VKTest;

	VkMemoryRequirements requirements(uint64_t size, uint64_t alignment = 256) {
		return VkMemoryRequirements { size, alignment, 1u };
	}

	TEST_F(MemoryTest, SizeClasses) {
		struct Case {
			uint64_t size;
			bool pool;
			uint32_t small_heaps;
			uint32_t large_heaps;
		};
		const Case cases[] = {
			{ 0x10000, false, 1, 0 },
			{ 0x10001, false, 0, 1 },
			{ 0x1000000, false, 0, 1 },
			{ 0x1000001, true, 0, 0 },
		};
		for(const Case &c : cases) {
			VK::MemoryPtr ptr = adapter->allocateMemory(requirements(c.size), VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
			ASSERT_NE(ptr.memory, VK_NULL_HANDLE) << c.size;
			EXPECT_EQ(ptr.pool, c.pool) << c.size;
			EXPECT_EQ(ptr.size, c.size);
			EXPECT_EQ(ptr.type, 0u);
			EXPECT_EQ(ptr.index, adapter->getIndex());
			EXPECT_EQ(adapter->getSmallMemory(0).getNumHeaps(), c.small_heaps) << c.size;
			EXPECT_EQ(adapter->getLargeMemory(0).getNumHeaps(), c.large_heaps) << c.size;
			EXPECT_EQ(adapter->getPoolMemory(0).getNumAllocations(), c.pool ? 1u : 0u) << c.size;
			// lavapipe's one memory type is host-visible: every piece is mapped
			ASSERT_NE(ptr.data, nullptr);
			memset(ptr.data, 0x5a, c.size);
			EXPECT_TRUE(adapter->freeMemory(ptr));
			EXPECT_EQ(ptr.memory, VK_NULL_HANDLE);
			// empty blocks stay until the adapter gives them back
			adapter->freeMemory();
		}
	}

	TEST_F(MemoryTest, PiecesShareBlocksAndMappings) {
		VK::MemoryPtr a = adapter->allocateMemory(requirements(1000), VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
		VK::MemoryPtr b = adapter->allocateMemory(requirements(1000), VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
		ASSERT_NE(a.memory, VK_NULL_HANDLE);
		EXPECT_EQ(a.memory, b.memory);
		EXPECT_EQ(a.offset % 256, 0u);
		EXPECT_EQ(b.offset % 256, 0u);
		EXPECT_GE(std::max(a.offset, b.offset) - std::min(a.offset, b.offset), 1024u);
		// one mapping of the block: a piece's address is the block's plus its offset
		EXPECT_EQ(b.data - a.data, (ptrdiff_t)b.offset - (ptrdiff_t)a.offset);
		EXPECT_EQ(adapter->getSmallMemory(0).getNumAllocations(), 2u);
		EXPECT_TRUE(adapter->freeMemory(a));
		EXPECT_TRUE(adapter->freeMemory(b));
		EXPECT_EQ(adapter->getSmallMemory(0).getNumAllocations(), 0u);
		EXPECT_EQ(adapter->getSmallMemory(0).getNumHeaps(), 1u);
		adapter->freeMemory();
		EXPECT_EQ(adapter->getSmallMemory(0).getNumHeaps(), 0u);
	}

	TEST_F(MemoryTest, DedicatedRequests) {
		// a chain of extra structures or memory that is not device-local
		VkMemoryDedicatedAllocateInfo dedicated = {};
		dedicated.sType = VK_STRUCTURE_TYPE_MEMORY_DEDICATED_ALLOCATE_INFO;
		VK::MemoryPtr chained = adapter->allocateMemory(requirements(256), VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, &dedicated);
		VK::MemoryPtr host = adapter->allocateMemory(requirements(256), VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT);
		EXPECT_TRUE(chained.pool);
		EXPECT_TRUE(host.pool);
		EXPECT_EQ(chained.offset, 0u);
		EXPECT_EQ(adapter->getPoolMemory(0).getNumAllocations(), 2u);
		EXPECT_EQ(adapter->getSmallMemory(0).getNumHeaps(), 0u);
		EXPECT_TRUE(adapter->freeMemory(chained));
		EXPECT_TRUE(adapter->freeMemory(host));
		EXPECT_EQ(adapter->getPoolMemory(0).getNumAllocations(), 0u);
	}

	TEST_F(MemoryTest, Failures) {
		{
			// no memory type with the flags
			NorvaneTest::ErrorLines log;
			VK::MemoryPtr ptr = adapter->allocateMemory(requirements(256), VK_MEMORY_PROPERTY_PROTECTED_BIT);
			EXPECT_EQ(ptr.memory, VK_NULL_HANDLE);
			EXPECT_EQ(log.lines, (std::vector<std::string> { "VKAdapter::getMemoryIndex(): can't get 0x1 0x20 memory\n", "VKAdapter::allocateMemory(): can't allocate 256 B\n" }));
		}
		{
			// the only allowed type excluded
			NorvaneTest::ErrorLines log;
			EXPECT_EQ(adapter->getMemoryIndex(1, 0, 0), Maxu32);
			EXPECT_EQ(adapter->getMemoryIndex(1, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, Maxu32), 0u);
			EXPECT_EQ(log.lines.size(), 1u);
		}
		{
			// larger than the heap: refused before Vulkan is asked
			NorvaneTest::ErrorLines log;
			uint64_t heap = adapter->getMemory().memoryHeaps[0].size;
			VK::MemoryPtr ptr = adapter->allocateMemory(requirements(heap + 1), VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT);
			EXPECT_EQ(ptr.memory, VK_NULL_HANDLE);
			ASSERT_EQ(log.lines.size(), 1u);
			EXPECT_EQ(log.lines[0].rfind("VKAdapter::PoolMemory::allocate(): can't allocate ", 0), 0u);
		}
		{
			NorvaneTest::ErrorLines log;
			VK::MemoryPtr empty;
			EXPECT_TRUE(adapter->freeMemory(empty));
			VK::MemoryPtr other = adapter->allocateMemory(requirements(256), VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
			VK::MemoryPtr foreign = other;
			foreign.index = 5;
			EXPECT_FALSE(adapter->freeMemory(foreign));
			EXPECT_EQ(foreign.memory, other.memory);
			// a record its set does not know is still emptied
			VK::MemoryPtr unknown = other;
			unknown.memory = (VkDeviceMemory)0x1234;
			EXPECT_TRUE(adapter->freeMemory(unknown));
			EXPECT_EQ(unknown.memory, VK_NULL_HANDLE);
			EXPECT_TRUE(adapter->freeMemory(other));
			EXPECT_EQ(log.lines, (std::vector<std::string> { "VKAdapter::freeMemory(): invalid adapter index 5\n", "VKAdapter::HeapMemory::free(): can't free memory\n" }));
		}
	}

	TEST_F(MemoryTest, LeaksReportedAtRelease) {
		// a second device on the same physical device
		VKAdapter second(const_cast<VkPhysicalDevice*>(adapter->getAdapters()), 1);
		ASSERT_TRUE(second.create());
		EXPECT_TRUE(second.getScalarBlockLayoutFeatures().scalarBlockLayout);
		VK::MemoryPtr small = second.allocateMemory(requirements(256), VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
		VK::MemoryPtr large = second.allocateMemory(requirements(0x20000), VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
		VK::MemoryPtr pool = second.allocateMemory(requirements(256), VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT);
		ASSERT_NE(small.memory, VK_NULL_HANDLE);
		ASSERT_NE(large.memory, VK_NULL_HANDLE);
		ASSERT_NE(pool.memory, VK_NULL_HANDLE);
		// the device's destruction reclaims what is left
		NorvaneTest::LogLines log(Log::Warning);
		second.release();
		EXPECT_EQ(log.lines, (std::vector<std::string> {
			"VKAdapter::HeapMemory::release(): 1 unreleased small allocations\n",
			"VKAdapter::HeapMemory::release(): 1 unreleased large allocations\n",
			"VKAdapter::PoolMemory::release(): 1 unreleased allocations\n",
		}));
		EXPECT_FALSE(second.isCreated());
		// the validation layer names the memory the destroyed device still had
		std::vector<std::string> &errors = messenger->errors;
		errors.erase(std::remove_if(errors.begin(), errors.end(), [](const std::string &error) { return error.find("vkDestroyDevice") != std::string::npos; }), errors.end());
	}

} // namespace
