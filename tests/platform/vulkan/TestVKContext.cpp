// The context and its frame ring on lavapipe: ring buffer growth and reuse,
// deferred releases counted in flips, query pools and their look-ahead
// reset, descriptor pools, command buffers of a frame, secondary contexts
// and two contexts driven from two threads.
#include <thread>

#include <NorvaneTestLog.h>
#include <platform/vulkan/PelkVKMemory.h>

#include "VKTestContext.h"

namespace {

	using namespace Pelk;
	using NorvaneTestVK::VKTest;

	using ContextTest = VKTest;

	constexpr uint64_t MiB = 0x100000;

	TEST(VKContextGrowth, Formulas) {
		struct Case {
			uint64_t (*growth)(uint64_t);
			uint64_t size;
			uint64_t expected;
		};
		const Case cases[] = {
			{ VKContext::getUploadGrowth, 100, 32 * MiB },
			{ VKContext::getUploadGrowth, 10 * MiB, 40 * MiB },
			{ VKContext::getUploadGrowth, 40 * MiB, 128 * MiB },
			{ VKContext::getUploadGrowth, 200 * MiB, 200 * MiB },
			{ VKContext::getDownloadGrowth, 1, 8 * MiB },
			{ VKContext::getDownloadGrowth, 20 * MiB, 64 * MiB },
			{ VKContext::getDownloadGrowth, 100 * MiB, 100 * MiB },
			{ VKContext::getUniformGrowth, 5 * MiB, 20 * MiB },
			{ VKContext::getUniformGrowth, 7 * MiB, 28 * MiB },
			{ VKContext::getUniformGrowth, 9 * MiB, 32 * MiB },
			{ VKContext::getUniformGrowth, 1, 8 * MiB },
		};
		for(const Case &c : cases) EXPECT_EQ(c.growth(c.size), c.expected) << c.size;
	}

	TEST_F(ContextTest, CreatedRing) {
		EXPECT_EQ(context->getNumFrames(), 3u);
		EXPECT_EQ(context->getFrameIndex(), 0u);
		EXPECT_EQ(context->getNumCommands(), 1u);
		EXPECT_NE(context->getQueue(), VK_NULL_HANDLE);
		// one reserved upload and uniform buffer per frame, no download buffer
		EXPECT_EQ(context->getNumUploadBuffers(), 3u);
		EXPECT_EQ(context->getNumUniformBuffers(), 3u);
		EXPECT_EQ(context->getNumDownloadBuffers(), 0u);
		for(uint32_t expected : { 1u, 2u, 0u, 1u }) {
			ASSERT_TRUE(context->flip(true, true));
			EXPECT_EQ(context->getFrameIndex(), expected);
		}
	}

	TEST_F(ContextTest, PresentPathAndFence) {
		// a fence asked for but never submitted leaves nothing to wait for: the
		// ring comes back to the frame without hanging on it
		EXPECT_NE(context->getFence(), VK_NULL_HANDLE);
		for(uint32_t i = 0; i < 3; i++) ASSERT_TRUE(context->flip(false, true));
		// the swap chain's order: submit with the frame's fence, then flip without submitting
		for(uint32_t i = 0; i < 4; i++) {
			ASSERT_TRUE(context->submit(context->getQueue(), context->getFence()));
			ASSERT_TRUE(context->flip(false, true));
		}
		EXPECT_EQ(context->getFrameIndex(), 1u);
		EXPECT_TRUE(context->finish(true, true));
	}

	TEST_F(ContextTest, UploadRing) {
		VK::BufferPtr first = context->getUploadBuffer(256, 100);
		ASSERT_NE(first.buffer, VK_NULL_HANDLE);
		EXPECT_EQ(first.offset, 0u);
		EXPECT_EQ(first.range, 32 * MiB);
		VK::BufferPtr second = context->getUploadBuffer(256, 100);
		EXPECT_EQ(second.buffer, first.buffer);
		EXPECT_EQ(second.offset, 256u);
		EXPECT_EQ(second.data, first.data + 256);
		EXPECT_EQ(context->getNumUploadBuffers(), 2u);
		// a request the current buffer can't hold takes another one
		VK::BufferPtr large = context->getUploadBuffer(256, 32 * MiB);
		EXPECT_NE(large.buffer, first.buffer);
		EXPECT_EQ(large.offset, 0u);
		// uniform requests of the limit and more go to the upload ring: its last free buffer
		VK::BufferPtr uniform = context->getUniformBuffer(256, 32 * MiB);
		EXPECT_EQ(uniform.range, 32 * MiB);
		EXPECT_EQ(context->getNumUploadBuffers(), 0u);
		EXPECT_EQ(context->getNumUniformBuffers(), 3u);
		const uint32_t data[4] = { 1, 2, 3, 4 };
		VK::BufferPtr copied = context->getUniformBuffer(16, sizeof(data), data);
		ASSERT_NE(copied.data, nullptr);
		EXPECT_EQ(memcmp(copied.data, data, sizeof(data)), 0);

		// back in the free lists, rewound, when the ring comes back to the frame
		for(uint32_t i = 0; i < 3; i++) ASSERT_TRUE(context->flip(true, true));
		VK::BufferPtr again = context->getUploadBuffer(256, 100);
		EXPECT_EQ(again.offset, 0u);
		context->releaseUploadBuffers();
		EXPECT_EQ(context->getNumUploadBuffers(), 0u);
	}

	TEST_F(ContextTest, DownloadRoundTrip) {
		VK::BufferPtr upload = context->getUploadBuffer(16, 64);
		VK::BufferPtr download = context->getDownloadBuffer(16, 64);
		ASSERT_NE(upload.data, nullptr);
		ASSERT_NE(download.data, nullptr);
		EXPECT_EQ(download.range, 8 * MiB);
		for(uint32_t i = 0; i < 64; i++) upload.data[i] = (uint8_t)(i * 3);
		context->barrier(VK_ACCESS_HOST_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT);
		VkBufferCopy region = { upload.offset, download.offset, 64 };
		vkCmdCopyBuffer(context->getCommand(), upload.buffer, download.buffer, 1, &region);
		context->barrier(download.buffer, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_HOST_READ_BIT, download.offset, 64);
		ASSERT_TRUE(context->finish(true, true));
		for(uint32_t i = 0; i < 64; i++) ASSERT_EQ(download.data[i], (uint8_t)(i * 3)) << i;
	}

	TEST_F(ContextTest, ReleasedMemoryDiesNumFramesFlipsLater) {
		VkMemoryRequirements requirements = { 1024, 256, 1 };
		VK::MemoryPtr ptr = adapter->allocateMemory(requirements, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
		ASSERT_NE(ptr.memory, VK_NULL_HANDLE);
		VKAdapter::HeapMemory &small = adapter->getSmallMemory(ptr.type);
		context->releaseMemory(ptr);
		EXPECT_EQ(ptr.memory, VK_NULL_HANDLE);
		for(uint32_t flip = 1; flip <= 3; flip++) {
			EXPECT_EQ(small.getNumAllocations(), 1u) << flip;
			ASSERT_TRUE(context->flip(true, true));
		}
		EXPECT_EQ(small.getNumAllocations(), 0u);

		// a buffer released in frame 0 is destroyed at the third flip, with no
		// message from the validation layer about a buffer in use
		VkBufferCreateInfo info = {};
		info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
		info.size = 256;
		info.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
		VkBuffer buffer = VK_NULL_HANDLE;
		ASSERT_EQ(vkCreateBuffer(context->getDevice(), &info, nullptr, &buffer), VK_SUCCESS);
		VK::MemoryPtr memory = adapter->allocateMemory({ 256, 256, 1 }, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
		ASSERT_EQ(vkBindBufferMemory(context->getDevice(), buffer, memory.memory, memory.offset), VK_SUCCESS);
		vkCmdFillBuffer(context->getCommand(), buffer, 0, 256, 7);
		context->releaseBuffer(buffer);
		context->releaseMemory(memory);
		context->releaseBuffer(VK_NULL_HANDLE);
		for(uint32_t flip = 0; flip < 3; flip++) ASSERT_TRUE(context->flip(true, true));
		EXPECT_EQ(small.getNumAllocations(), 0u);
	}

	TEST_F(ContextTest, QueryPools) {
		VK::QueryPtr first = context->getQuery(VK_QUERY_TYPE_TIMESTAMP, 10, true);
		ASSERT_NE(first.pool, VK_NULL_HANDLE);
		EXPECT_EQ(first.type, VK_QUERY_TYPE_TIMESTAMP);
		EXPECT_EQ(first.index, 0u);
		EXPECT_EQ(first.size, 10u);
		EXPECT_TRUE(first.reset);
		for(uint32_t i = 0; i < 10; i++) vkCmdWriteTimestamp(context->getCommand(), VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, first.pool, i);
		VK::QueryPtr next = context->getQuery(VK_QUERY_TYPE_TIMESTAMP, 1014, false);
		EXPECT_EQ(next.pool, first.pool);
		EXPECT_EQ(next.index, 10u);
		EXPECT_FALSE(next.reset);
		// a pool of 1024 is full: a larger request makes a pool of its own size
		VK::QueryPtr large = context->getQuery(VK_QUERY_TYPE_TIMESTAMP, 2000, false);
		EXPECT_NE(large.pool, first.pool);
		EXPECT_EQ(large.index, 0u);

		// recycled pools: the frame's next turn resets the used range plus 32
		for(uint32_t i = 0; i < 3; i++) ASSERT_TRUE(context->flip(true, true));
		VK::QueryPtr recycled = context->getQuery(VK_QUERY_TYPE_TIMESTAMP, 10, false);
		EXPECT_TRUE(recycled.pool == first.pool || recycled.pool == large.pool);
		EXPECT_EQ(recycled.index, 0u);
		EXPECT_TRUE(recycled.reset);
		ASSERT_TRUE(context->finish(true, true));
	}

	TEST_F(ContextTest, DescriptorPools) {
		VkDescriptorSetLayoutBinding binding = { 0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr };
		VkDescriptorSetLayoutCreateInfo info = {};
		info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
		info.bindingCount = 1;
		info.pBindings = &binding;
		VkDescriptorSetLayout layout = VK_NULL_HANDLE;
		ASSERT_EQ(vkCreateDescriptorSetLayout(context->getDevice(), &info, nullptr, &layout), VK_SUCCESS);
		VkDescriptorPool pool = context->getDescriptorPool();
		ASSERT_NE(pool, VK_NULL_HANDLE);
		EXPECT_NE(context->allocateDescriptor(layout), VK_NULL_HANDLE);
		// the next pool rolls over, and a frame's reset starts again at its first
		VkDescriptorPool next = context->getDescriptorPool(true);
		EXPECT_NE(next, pool);
		EXPECT_NE(context->allocateDescriptor(layout), VK_NULL_HANDLE);
		for(uint32_t i = 0; i < 3; i++) ASSERT_TRUE(context->flip(true, true));
		EXPECT_EQ(context->getDescriptorPool(), pool);
		vkDestroyDescriptorSetLayout(context->getDevice(), layout, nullptr);
	}

	TEST_F(ContextTest, CommandBuffersOfAFrame) {
		for(uint32_t i = 1; i < VKContext::NumCommands; i++) {
			ASSERT_TRUE(context->flush(true));
			EXPECT_EQ(context->getNumCommands(), i + 1);
		}
		// past the sixteenth the last one is reused, once the queue is idle
		NorvaneTest::ErrorLines log;
		ASSERT_TRUE(context->flush(true));
		ASSERT_TRUE(context->flush(true));
		EXPECT_EQ(context->getNumCommands(), 16u);
		EXPECT_EQ(log.lines, (std::vector<std::string> { "VKContext::Frame::getCommand(): can't create command buffer\n", "VKContext::Frame::getCommand(): can't create command buffer\n" }));
		ASSERT_TRUE(context->flip(true, true));
		EXPECT_EQ(context->getNumCommands(), 1u);
	}

	TEST_F(ContextTest, SecondaryExecute) {
		VKContext secondary(adapter, adapter->getGraphicsFamily(), adapter->getGraphicsIndex());
		ASSERT_TRUE(secondary.create(VK_COMMAND_BUFFER_LEVEL_SECONDARY, 2));
		VkCommandBufferInheritanceInfo inheritance = {};
		inheritance.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_INHERITANCE_INFO;
		VkCommandBufferBeginInfo begin = {};
		begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
		begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
		begin.pInheritanceInfo = &inheritance;
		ASSERT_EQ(vkBeginCommandBuffer(secondary.getCommand(), &begin), VK_SUCCESS);
		EXPECT_TRUE(context->execute(&secondary));
		ASSERT_TRUE(context->finish(true, true));

		// a frame of two buffers and a primary context are refused
		{
			NorvaneTest::ErrorLines log;
			secondary.getCommand(true);
			EXPECT_FALSE(context->execute(&secondary));
			EXPECT_FALSE(secondary.execute(context));
			EXPECT_EQ(log.lines, (std::vector<std::string> { "VKContext::execute(): can't execute multiple commands\n", "VKContext::execute(): can't end command buffer\n" }));
		}
		secondary.release();
	}

	TEST_F(ContextTest, TwoContextsOnTwoThreads) {
		// lavapipe has one queue: both contexts submit to it under the adapter's queue lock
		VKContext other(adapter, adapter->getGraphicsFamily(), adapter->getGraphicsIndex());
		ASSERT_TRUE(other.create(VK_COMMAND_BUFFER_LEVEL_PRIMARY, 2));
		EXPECT_EQ(other.getQueue(), context->getQueue());
		auto run = [](VKContext *ring, bool *result) {
			*result = true;
			for(uint32_t i = 0; i < 20 && *result; i++) {
				VK::BufferPtr upload = ring->getUploadBuffer(16, 256);
				*result = (upload.data != nullptr);
				if(*result) memset(upload.data, (int)i, 256);
				*result = *result && ring->flush(true) && ring->flip(true, true);
			}
			*result = *result && ring->finish(true, true);
		};
		bool first = false, second = false;
		std::thread thread(run, &other, &second);
		run(context, &first);
		thread.join();
		EXPECT_TRUE(first);
		EXPECT_TRUE(second);
		other.release();
	}

} // namespace
