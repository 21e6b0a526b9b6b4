// Device memory on the scripted driver: the size classes and their blocks,
// blocks cut to a small heap, the fall-back to system memory, one mapping
// per block, the free rules and the leak report.
#include <platform/vulkan/PelkVKMemory.h>

#include "FakeVK.h"

namespace {

	using namespace Pelk;
	using NorvaneTest::LogLines;

	using FakeVKMemory = NorvaneTest::FakeVK;

	constexpr VkMemoryPropertyFlags DeviceLocal = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
	constexpr uint64_t MiB = 1024 * 1024;

	// The default mask 0xf admits memory types 0 to 3. Tests that need a known fall-back pass 0x3,
	// which leaves just types 0 and 1.
	VkMemoryRequirements requirements(uint64_t size, uint32_t type_bits = 0xf, uint64_t alignment = 256) {
		VkMemoryRequirements ret = {};
		ret.size = size;
		ret.alignment = alignment;
		ret.memoryTypeBits = type_bits;
		return ret;
	}

	// The cases share one adapter and depend on their order: a block made by one case stays and
	// can serve a later one, so moving a row changes the allocation it expects.
	TEST_F(FakeVKMemory, SizeClasses) {
		VKAdapter *adapter = openAdapter();
		ASSERT_NE(adapter, nullptr);
		VkMemoryDedicatedAllocateInfo dedicated = NorvaneTest::vkStructure<VkMemoryDedicatedAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_DEDICATED_ALLOCATE_INFO);
		// The sizes sit on the class limits. 0x10000 (64 KiB) is the last to be cut from a 16 MiB
		// block, and one byte more takes a 128 MiB block. 0x1000000 (16 MiB) is the last to fit
		// that class, and one byte more gets an allocation of exactly its own size. A chained
		// structure, or host-visible memory that isn't device-local, gets its own allocation even
		// at 0x100 bytes.
		struct {
			uint64_t size;
			VkMemoryPropertyFlags flags;
			void *next;
			bool pool;
			uint64_t allocated;			// size of the vkAllocateMemory it makes, 0 for none
		} cases[] = {
			{ 0x10000, DeviceLocal, nullptr, false, 16 * MiB },
			{ 0x10001, DeviceLocal, nullptr, false, 128 * MiB },
			// the medium block made above serves
			{ 0x1000000, DeviceLocal, nullptr, false, 0 },
			{ 0x1000001, DeviceLocal, nullptr, true, 0x1000001 },
			{ 0x100, DeviceLocal, &dedicated, true, 0x100 },
			{ 0x100, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, nullptr, true, 0x100 },
		};
		for(const auto &c : cases) {
			// The count before the call is also the index of the record that a new allocation will
			// fill.
			uint32_t num_allocations = driver.record().num_allocations;
			VK::MemoryPtr ptr = adapter->allocateMemory(requirements(c.size), c.flags, c.next);
			ASSERT_NE(ptr.memory, VK_NULL_HANDLE) << c.size;
			// The pointer carries the requested size, not that of the block it was cut from.
			EXPECT_EQ(ptr.size, c.size);
			EXPECT_EQ(ptr.pool, c.pool) << c.size;
			EXPECT_EQ(ptr.index, 0u);
			if(c.allocated == 0) {
				EXPECT_EQ(driver.record().num_allocations, num_allocations) << c.size;
			} else {
				ASSERT_EQ(driver.record().num_allocations, num_allocations + 1) << c.size;
				const FakeICD::Allocation &allocation = driver.record().allocations[num_allocations];
				EXPECT_EQ(allocation.size, c.allocated) << c.size;
				EXPECT_EQ(allocation.type, ptr.type);
				EXPECT_EQ(allocation.chained, c.next != nullptr);
			}
			EXPECT_TRUE(adapter->freeMemory(ptr));
			EXPECT_EQ(ptr.memory, VK_NULL_HANDLE);
		}
		// freed dedicated memory goes back at once, the blocks stay until the adapter's release
		EXPECT_EQ(driver.counts(VK_OBJECT_TYPE_DEVICE_MEMORY).live(), 2u);
		adapter->freeMemory();
		EXPECT_EQ(driver.counts(VK_OBJECT_TYPE_DEVICE_MEMORY).live(), 0u);
	}

	TEST_F(FakeVKMemory, BlocksCutToSmallHeap) {
		// The heap is shrunk before the adapter opens, so the adapter never sees the larger size.
		driver.device(0).memory.memoryHeaps[0].size = 64 * MiB;
		VKAdapter *adapter = openAdapter();
		ASSERT_NE(adapter, nullptr);
		VK::MemoryPtr medium = adapter->allocateMemory(requirements(MiB), DeviceLocal);
		ASSERT_NE(medium.memory, VK_NULL_HANDLE);
		ASSERT_EQ(driver.record().num_allocations, 1u);
		// 1 MiB belongs to the class with 128 MiB blocks, so here the block is cut to the whole 64
		// MiB heap.
		EXPECT_EQ(driver.record().allocations[0].size, 64 * MiB);
		EXPECT_FALSE(medium.pool);
		adapter->freeMemory(medium);
	}

	TEST_F(FakeVKMemory, RequestPastAFreshCutBlock) {
		driver.device(0).memory.memoryHeaps[0].size = 8 * MiB;
		VKAdapter *adapter = openAdapter();
		ASSERT_NE(adapter, nullptr);
		// 12 MiB fit no 8 MiB block nor the heap: the empty block stays, system memory serves
		LogLines log(Log::Warning);
		VK::MemoryPtr ptr = adapter->allocateMemory(requirements(12 * MiB, 0x3), DeviceLocal);
		ASSERT_NE(ptr.memory, VK_NULL_HANDLE);
		EXPECT_EQ(ptr.type, 1u);
		EXPECT_TRUE(ptr.pool);
		ASSERT_EQ(log.lines.size(), 3u) << log.text();
		// rfind() with position 0 tests for a prefix, so the rest of the message stays free to
		// change.
		EXPECT_EQ(log.lines[0].rfind("VKAdapter::HeapMemory::allocate(): can't allocate ", 0), 0u);
		EXPECT_EQ(log.lines[1].rfind("VKAdapter::PoolMemory::allocate(): can't allocate ", 0), 0u);
		EXPECT_EQ(log.lines[2], "VKAdapter::allocateMemory(): using system memory\n");
		// One allocation is the 8 MiB block, the other the 12 MiB in system memory. The refused
		// device-local attempt adds no record.
		ASSERT_EQ(driver.record().num_allocations, 2u);
		EXPECT_EQ(driver.record().allocations[0].size, 8 * MiB);
		EXPECT_EQ(adapter->getLargeMemory(0).getNumHeaps(), 1u);
		adapter->freeMemory(ptr);
	}

	// Both requests are above 16 MiB, so each needs an allocation of its own: 48 + 32 = 80 MiB
	// can't fit the 64 MiB heap, and the second moves to type 1.
	TEST_F(FakeVKMemory, DeviceLocalExhaustionUsesSystemMemory) {
		driver.device(0).memory.memoryHeaps[0].size = 64 * MiB;
		VKAdapter *adapter = openAdapter();
		ASSERT_NE(adapter, nullptr);
		// types 0 (device-local) and 1 (host-visible) allowed
		VK::MemoryPtr first = adapter->allocateMemory(requirements(48 * MiB, 0x3), DeviceLocal);
		ASSERT_NE(first.memory, VK_NULL_HANDLE);
		EXPECT_EQ(first.type, 0u);
		LogLines log(Log::Warning);
		VK::MemoryPtr second = adapter->allocateMemory(requirements(32 * MiB, 0x3), DeviceLocal);
		ASSERT_NE(second.memory, VK_NULL_HANDLE);
		EXPECT_EQ(second.type, 1u);
		EXPECT_TRUE(second.pool);
		ASSERT_FALSE(log.lines.empty());
		EXPECT_EQ(log.lines.back(), "VKAdapter::allocateMemory(): using system memory\n");
		// The driver's error comes first and the fall-back last. Lines in between aren't checked.
		EXPECT_EQ(log.lines.front(), "VK::error(): out of device memory\n");
		adapter->freeMemory(first);
		adapter->freeMemory(second);
	}

	TEST_F(FakeVKMemory, HostVisibleBlockIsMappedOnce) {
		VKAdapter *adapter = openAdapter();
		ASSERT_NE(adapter, nullptr);
		// Both flags are needed to share a block: host-visible alone would give each request its
		// own allocation.
		const VkMemoryPropertyFlags flags = DeviceLocal | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
		VK::MemoryPtr a = adapter->allocateMemory(requirements(4096), flags);
		VK::MemoryPtr b = adapter->allocateMemory(requirements(4096), flags);
		ASSERT_TRUE(a.memory && b.memory);
		ASSERT_EQ(a.memory, b.memory);
		ASSERT_TRUE(a.data && b.data);
		// Each data pointer is the block's one mapping plus the offset, so both differences must
		// agree.
		EXPECT_EQ(b.data - a.data, (int64_t)(b.offset - a.offset));
		a.data[0] = 1;
		b.data[4095] = 2;
		// Vulkan forbids mapping a memory object that is already mapped, so the second pointer has
		// to reuse the first mapping.
		EXPECT_EQ(driver.calls("vkMapMemory"), 1u);
		EXPECT_EQ(driver.record().misuses, 0u) << driver.record().misuse;
		adapter->freeMemory(a);
		adapter->freeMemory(b);
	}

	TEST_F(FakeVKMemory, FreeRules) {
		VKAdapter *adapter = openAdapter();
		ASSERT_NE(adapter, nullptr);
		LogLines log;
		VK::MemoryPtr empty;
		EXPECT_TRUE(adapter->freeMemory(empty));
		EXPECT_EQ(log.text(), "");
		VK::MemoryPtr ptr = adapter->allocateMemory(requirements(4096), DeviceLocal);
		// The copy names the same memory under an index no adapter has. The refused free must
		// leave it unchanged and the memory allocated, so that the original can still be freed
		// below.
		VK::MemoryPtr other = ptr;
		other.index = 5;
		EXPECT_FALSE(adapter->freeMemory(other));
		EXPECT_EQ(log.text(), "VKAdapter::freeMemory(): invalid adapter index 5\n");
		EXPECT_EQ(other.memory, ptr.memory);
		EXPECT_TRUE(adapter->freeMemory(ptr));
	}

	TEST_F(FakeVKMemory, LeaksReportedAtRelease) {
		VKAdapter *adapter = openAdapter();
		ASSERT_NE(adapter, nullptr);
		VK::MemoryPtr small = adapter->allocateMemory(requirements(4096), DeviceLocal);
		// 32 MiB is past the block classes, so this leak is counted by the pool and the 4096 bytes
		// by the small heap, one line each.
		VK::MemoryPtr dedicated = adapter->allocateMemory(requirements(32 * MiB), DeviceLocal);
		// an emptied medium block is given back without a word
		VK::MemoryPtr medium = adapter->allocateMemory(requirements(MiB), DeviceLocal);
		ASSERT_TRUE(small.memory && dedicated.memory && medium.memory);
		adapter->freeMemory(medium);
		LogLines log(Log::Warning);
		VK::close();
		EXPECT_EQ(log.text(), "VKAdapter::HeapMemory::release(): 1 unreleased small allocations\nVKAdapter::PoolMemory::release(): 1 unreleased allocations\n");
		// the small block and the dedicated allocation went with the device
		EXPECT_EQ(driver.record().leaked_at_device_destroy, 2u);
		// The live count reaches zero in spite of the two leaks, so only the count taken at device
		// destruction shows them.
		EXPECT_EQ(driver.getNumLive(), 0u);
	}

} // namespace
