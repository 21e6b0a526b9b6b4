// The context and its frame ring on the scripted driver, which counts the
// destroyed objects and checks the order of begin, end, submit and wait:
// deferred releases, ring growth, query pools, descriptor pools, the command
// buffers of a frame, secondary contexts, non-coherent rings and the failure
// of each Vulkan call on the way.
#include <memory>

#include <platform/vulkan/PelkVKContext.h>

#include "FakeVK.h"

namespace {

	using namespace Pelk;
	using NorvaneTest::LogLines;

	constexpr uint64_t MiB = 1024 * 1024;

	// Both contexts live on one adapter, which the loader owns and the fixture only borrows. Tests
	// drive the context frame by frame with flip() and read the effect from the driver's counters.
	class FakeVKContext : public NorvaneTest::FakeVK {
		protected:
			// The contexts are destroyed before the base teardown, since releasing their objects
			// still needs the adapter's device.
			void TearDown() override {
				secondary.reset();
				context.reset();
				FakeVK::TearDown();
			}

			// a primary context on the graphics queue, created with no line logged
			bool createContext(uint32_t num_frames, VkCommandBufferLevel level = VK_COMMAND_BUFFER_LEVEL_PRIMARY) {
				// The adapter is opened by the first call and reused by later ones. A test that
				// changes driver.device(0) has to do it before that first call.
				if(adapter == nullptr) adapter = openAdapter();
				if(adapter == nullptr) return false;
				// The level selects the owner that is filled. A context already held there is
				// destroyed by the assignment.
				std::unique_ptr<VKContext> &ret = (level == VK_COMMAND_BUFFER_LEVEL_PRIMARY) ? context : secondary;
				ret = std::make_unique<VKContext>(adapter, adapter->getGraphicsFamily(), adapter->getGraphicsIndex());
				LogLines log(Log::Warning);
				bool created = ret->create(level, num_frames);
				EXPECT_EQ(log.text(), "");
				return created;
			}

			// The buffer gets no memory, which is enough to count its creation and destruction.
			// The caller owns it and has to hand it to releaseBuffer() or destroy it.
			VkBuffer createBuffer() {
				VkBufferCreateInfo info = NorvaneTest::vkStructure<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
				info.size = 256;
				info.usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
				VkBuffer ret = VK_NULL_HANDLE;
				EXPECT_EQ(Pelk::vkCreateBuffer(adapter->getDevice(), &info, nullptr, &ret), VK_SUCCESS);
				return ret;
			}

			// the objects a context makes that are alive
			uint32_t getNumContextObjects() const {
				uint32_t ret = 0;
				// Device memory is left out on purpose: the adapter keeps blocks after a context
				// is gone, until freeMemory() is called. Tests count it separately.
				for(VkObjectType type : { VK_OBJECT_TYPE_FENCE, VK_OBJECT_TYPE_COMMAND_POOL, VK_OBJECT_TYPE_COMMAND_BUFFER, VK_OBJECT_TYPE_BUFFER,
						VK_OBJECT_TYPE_QUERY_POOL, VK_OBJECT_TYPE_DESCRIPTOR_POOL }) {
					ret += driver.counts(type).live();
				}
				return ret;
			}

			VKAdapter *adapter = nullptr;
			std::unique_ptr<VKContext> context;
			std::unique_ptr<VKContext> secondary;
	};

	// A released object may still be used by frames in flight, so it is kept until its frame comes
	// round again. With 2 frames flip 1 destroys nothing and flip 2 destroys the buffer; with 3
	// frames it is flip 3.
	TEST_F(FakeVKContext, ReleasedObjectDiesNumFramesFlipsLater) {
		for(uint32_t num_frames : { 2u, 3u }) {
			ASSERT_TRUE(createContext(num_frames));
			VkBuffer buffer = createBuffer();
			uint32_t destroyed = driver.counts(VK_OBJECT_TYPE_BUFFER).destroyed;
			context->releaseBuffer(buffer);
			// A null handle is accepted and must not add to the destroyed count checked below.
			context->releaseBuffer(VK_NULL_HANDLE);
			for(uint32_t i = 1; i <= num_frames; i++) {
				ASSERT_TRUE(context->flip(true, false));
				// The comparison adds 0 before the last flip and 1 at it, so both a destruction
				// that comes too early and one that comes too late fail.
				EXPECT_EQ(driver.counts(VK_OBJECT_TYPE_BUFFER).destroyed, destroyed + (i == num_frames)) << num_frames << " frames, flip " << i;
			}
			// As many flips as there are frames bring the ring back to where it started.
			EXPECT_EQ(context->getFrameIndex(), 0u);
			context.reset();
			EXPECT_EQ(driver.record().misuses, 0u) << driver.record().misuse;
		}
		EXPECT_EQ(getNumContextObjects(), 0u);
	}

	// a request no reserved buffer holds makes one buffer of the growth size
	TEST_F(FakeVKContext, RingGrowth) {
		ASSERT_TRUE(createContext(2));
		struct {
			bool uniform;
			uint64_t size;
			// Zero means that the request has to be met from existing buffers with no new memory
			// allocation.
			uint64_t allocated;
		} requests[] = {
			{ false, 40 * MiB, 128 * MiB },
			{ false, 200 * MiB, 200 * MiB },
			// served by the upload ring: the current 200 MiB buffer has room
			{ true, 32 * MiB, 0 },
			{ true, 7 * MiB, 0 },		// the reserved 8 MiB
			{ true, 7 * MiB, 0 },		// the other reserved one
			{ true, 7 * MiB, 28 * MiB },
		};
		// The order of the requests matters, as each one finds the rings as the earlier ones left
		// them. The 32 MiB uniform request needs no memory only because the 200 MiB upload buffer
		// was made just before it.
		for(const auto &r : requests) {
			uint32_t num_allocations = driver.record().num_allocations;
			VK::BufferPtr ptr = (r.uniform) ? context->getUniformBuffer(256, r.size) : context->getUploadBuffer(256, r.size);
			ASSERT_NE(ptr.buffer, VK_NULL_HANDLE) << r.size;
			ASSERT_NE(ptr.data, nullptr);
			// Writing the last byte shows that the mapping reaches to the end of the requested
			// size.
			ptr.data[r.size - 1] = 1;
			EXPECT_GE(ptr.range, r.size);
			if(r.allocated == 0) {
				EXPECT_EQ(driver.record().num_allocations, num_allocations) << r.size;
			} else {
				// The count has to grow before the last entry is read; otherwise the size of an
				// older allocation would be compared.
				ASSERT_GT(driver.record().num_allocations, num_allocations) << r.size;
				EXPECT_EQ(driver.record().allocations[driver.record().num_allocations - 1].size, r.allocated) << r.size;
			}
		}
	}

	TEST_F(FakeVKContext, QueryPools) {
		ASSERT_TRUE(createContext(2));
		VK::QueryPtr small = context->getQuery(VK_QUERY_TYPE_TIMESTAMP, 10, false);
		VK::QueryPtr large = context->getQuery(VK_QUERY_TYPE_OCCLUSION, 2000, false);
		ASSERT_TRUE(small.pool && large.pool);
		ASSERT_EQ(driver.record().num_query_pools, 2u);
		// The 10 queries are served from a pool of the default 1024 slots. The 2000 do not fit
		// one, so their pool gets exactly the requested size.
		EXPECT_EQ(driver.record().query_pool_sizes[0], 1024u);
		EXPECT_EQ(driver.record().query_pool_sizes[1], 2000u);
		EXPECT_EQ(small.index, 0u);
		EXPECT_EQ(small.type, VK_QUERY_TYPE_TIMESTAMP);

		// back in frame 0 the used slots and 32 more are reset at once
		ASSERT_TRUE(context->flip(true, true));
		ASSERT_TRUE(context->flip(true, true));
		const FakeICD::Record &record = driver.record();
		ASSERT_GE(record.num_resets, 1u);
		bool found = false;
		for(uint32_t i = 0; i < record.num_resets; i++) {
			// The occlusion pool may be reset in the same flips, so the entry is looked up by its
			// pool. The count is the 10 used slots plus 32, thus slots 0 to 41.
			if(record.resets[i].pool == small.pool) {
				EXPECT_EQ(record.resets[i].first, 0u);
				EXPECT_EQ(record.resets[i].count, 42u);
				found = true;
			}
		}
		EXPECT_TRUE(found);
		uint32_t num_resets = record.num_resets;
		// Slots 0 to 9 lie within the 42 that are already reset, so the query is ready and no
		// further reset command is recorded.
		VK::QueryPtr again = context->getQuery(VK_QUERY_TYPE_TIMESTAMP, 10, true);
		EXPECT_EQ(again.pool, small.pool);
		EXPECT_TRUE(again.reset);
		EXPECT_EQ(record.num_resets, num_resets);
		// past the look-ahead the slots are reset on the spot
		VK::QueryPtr past = context->getQuery(VK_QUERY_TYPE_TIMESTAMP, 40, true);
		EXPECT_TRUE(past.reset);
		EXPECT_EQ(record.num_resets, num_resets + 1);
		EXPECT_EQ(record.resets[num_resets].first, 10u);
		EXPECT_EQ(record.resets[num_resets].count, 40u);
		EXPECT_EQ(record.misuses, 0u) << record.misuse;
	}

	TEST_F(FakeVKContext, DescriptorPoolRollOver) {
		ASSERT_TRUE(createContext(2));
		// The layout is given no bindings, so what fills a pool here is the number of sets and not
		// the number of descriptors.
		VkDescriptorSetLayoutCreateInfo info = NorvaneTest::vkStructure<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
		VkDescriptorSetLayout layout = VK_NULL_HANDLE;
		ASSERT_EQ(Pelk::vkCreateDescriptorSetLayout(adapter->getDevice(), &info, nullptr, &layout), VK_SUCCESS);
		LogLines log;
		// Exactly NumDescriptors sets fit in the first pool, so the loop leaves it full with no
		// second pool made. It stops at the first null, which keeps the output short.
		for(uint32_t i = 0; i < VKContext::NumDescriptors; i++) {
			if(context->allocateDescriptor(layout) == VK_NULL_HANDLE) FAIL() << i;
		}
		EXPECT_EQ(driver.counts(VK_OBJECT_TYPE_DESCRIPTOR_POOL).created, 1u);
		// a full pool is no error: the next one serves
		EXPECT_NE(context->allocateDescriptor(layout), VK_NULL_HANDLE);
		EXPECT_EQ(driver.counts(VK_OBJECT_TYPE_DESCRIPTOR_POOL).created, 2u);
		EXPECT_EQ(log.text(), "");
		// both pools are reset and used again when the ring comes back
		ASSERT_TRUE(context->flip(true, false));
		ASSERT_TRUE(context->flip(true, false));
		EXPECT_EQ(driver.calls("vkResetDescriptorPool"), 2u);
		EXPECT_NE(context->allocateDescriptor(layout), VK_NULL_HANDLE);
		EXPECT_EQ(driver.counts(VK_OBJECT_TYPE_DESCRIPTOR_POOL).created, 2u);
		// two failures in a row
		driver.fail("vkAllocateDescriptorSets", 1, VK_ERROR_OUT_OF_POOL_MEMORY);
		driver.fail("vkAllocateDescriptorSets", 2, VK_ERROR_OUT_OF_POOL_MEMORY);
		EXPECT_EQ(context->allocateDescriptor(layout), VK_NULL_HANDLE);
		EXPECT_EQ(log.text(), "VK::error(): out of pool memory\nVKContext::Frame::allocateDescriptor(): can't allocate descriptor set\n");
		Pelk::vkDestroyDescriptorSetLayout(adapter->getDevice(), layout, nullptr);
	}

	TEST_F(FakeVKContext, SeventeenthCommandBufferWaitsFirst) {
		ASSERT_TRUE(createContext(2));
		LogLines log;
		// The context starts with one command buffer in use and each flush moves on to another: 1
		// + 15 = 16, the most a frame holds.
		for(uint32_t i = 0; i < 15; i++) ASSERT_TRUE(context->flush(true));
		EXPECT_EQ(context->getNumCommands(), 16u);
		EXPECT_EQ(log.text(), "");
		// the 16th flush finds no buffer left: the last one is begun again, once idle
		EXPECT_TRUE(context->flush(true));
		EXPECT_EQ(log.text(), "VKContext::Frame::getCommand(): can't create command buffer\n");
		EXPECT_EQ(context->getNumCommands(), 16u);
		// Running out is no lasting failure: later flushes go on using the last buffer and the
		// count stays at 16.
		EXPECT_TRUE(context->flush(true));
		EXPECT_EQ(context->getNumCommands(), 16u);
		ASSERT_TRUE(context->flip(true, false));
		ASSERT_TRUE(context->flip(true, false));
		EXPECT_EQ(context->getNumCommands(), 1u);
		EXPECT_EQ(driver.record().misuses, 0u) << driver.record().misuse;
		// 2 frames times 16 buffers make 32. Frame 1 used just one of its own, so a frame gets its
		// buffers as a batch and not one by one.
		EXPECT_EQ(driver.counts(VK_OBJECT_TYPE_COMMAND_BUFFER).created, 32u);
	}

	// A failed submit leaves nothing that would signal the frame's fence. Waiting for it when the
	// frame comes round again would not end, so the context has to know that the submit failed.
	TEST_F(FakeVKContext, FailedSubmitDoesNotHangTheNextWait) {
		ASSERT_TRUE(createContext(2));
		driver.fail("vkQueueSubmit", 1, VK_ERROR_DEVICE_LOST);
		{
			LogLines log;
			EXPECT_FALSE(context->flip(true, false));
			EXPECT_EQ(log.text(), "VK::error(): device lost\nVKContext::Frame::submit(): can't submit command buffer\nVKContext::flip(): can't submit frame\n");
		}
		LogLines log;
		// Four flips pass through both frames twice, so the frame with the failed submit is waited
		// for and used again.
		for(uint32_t i = 0; i < 4; i++) EXPECT_TRUE(context->flip(true, false)) << i;
		EXPECT_EQ(log.text(), "");
		EXPECT_EQ(driver.record().misuses, 0u) << driver.record().misuse;
	}

	// every Vulkan call of a context's creation and of a flip, failing in turn
	TEST_F(FakeVKContext, EachFailingCallLeavesNothing) {
		// the blocks of the reserved uniform rings, made once: freed when empty
		ASSERT_TRUE(createContext(2));
		context.reset();
		adapter->freeMemory();
		const uint32_t memory = driver.counts(VK_OBJECT_TYPE_DEVICE_MEMORY).live();
		const char *create_calls[] = {
			"vkCreateFence", "vkCreateCommandPool", "vkAllocateCommandBuffers", "vkBeginCommandBuffer",
			"vkCreateBuffer", "vkAllocateMemory", "vkBindBufferMemory", "vkMapMemory",
		};
		uint32_t num_failures = 0;
		for(const char *function : create_calls) {
			// The failure moves to the first, second, third call and so on, until the creation
			// ends without reaching it. That covers every call of the function without knowing how
			// many there are.
			for(uint32_t nth = 1;; nth++) {
				driver.clearFailures();
				// The driver's counters keep running over all passes, so the calls of this
				// creation are the difference to this value.
				uint32_t calls = driver.calls(function);
				driver.fail(function, nth, VK_ERROR_OUT_OF_DEVICE_MEMORY);
				context = std::make_unique<VKContext>(adapter, adapter->getGraphicsFamily(), adapter->getGraphicsIndex());
				LogLines log;
				bool created = context->create(VK_COMMAND_BUFFER_LEVEL_PRIMARY, 2);
				bool reached = driver.calls(function) - calls >= nth;
				// The creation has to succeed exactly when the scripted failure was not reached.
				// An ignored error and a failure without cause both show here.
				EXPECT_EQ(created, !reached) << function << " " << nth;
				context.reset();
				adapter->freeMemory();
				EXPECT_EQ(getNumContextObjects(), 0u) << function << " " << nth;
				EXPECT_EQ(driver.counts(VK_OBJECT_TYPE_DEVICE_MEMORY).live(), 0u) << function << " " << nth;
				// The loop ends only after the clean-up checks, so the pass that succeeded is also
				// checked for leftovers.
				if(!reached) break;
				num_failures++;
				// the call's line, its operation's lines, then the creation's, each once
				ASSERT_GE(log.lines.size(), 2u) << function << " " << nth;
				EXPECT_EQ(log.lines.front(), "VK::error(): out of device memory\n") << function << " " << nth;
				// Finding the text at position 0 is a prefix test: the end of the line depends on
				// which step failed.
				EXPECT_EQ(log.lines.back().rfind("VKContext::create(): can't ", 0), 0u) << log.text();
				for(size_t i = 1; i < log.lines.size(); i++) EXPECT_NE(log.lines[i], log.lines[i - 1]) << log.text();
			}
		}
		// Eight functions and at least 16 failures: this keeps the loops from passing when the
		// scripted failures are hardly ever reached.
		EXPECT_GE(num_failures, 16u);
		EXPECT_EQ(memory, 0u);

		struct {
			const char *function;
			const char *line;
		} flip_calls[] = {
			{ "vkEndCommandBuffer", "VKContext::flip(): can't submit frame\n" },
			{ "vkQueueSubmit", "VKContext::flip(): can't submit frame\n" },
			{ "vkWaitForFences", "VKContext::flip(): can't wait frame\n" },
			{ "vkResetCommandBuffer", "VKContext::flip(): can't reset frame\n" },
			{ "vkBeginCommandBuffer", "VKContext::flip(): can't reset frame\n" },
		};
		for(const auto &c : flip_calls) {
			driver.clearFailures();
			ASSERT_TRUE(createContext(2));
			// One good flip goes first. The failing flip then returns to frame 0, which has been
			// submitted, so there is a fence to wait for and a used command buffer to reset.
			ASSERT_TRUE(context->flip(true, false));
			driver.fail(c.function, 1, VK_ERROR_DEVICE_LOST);
			LogLines log;
			EXPECT_FALSE(context->flip(true, false)) << c.function;
			ASSERT_FALSE(log.lines.empty()) << c.function;
			EXPECT_EQ(log.lines.front(), "VK::error(): device lost\n") << c.function;
			EXPECT_EQ(log.lines.back(), c.line) << c.function;
			context.reset();
			adapter->freeMemory();
			EXPECT_EQ(getNumContextObjects(), 0u) << c.function;
			EXPECT_EQ(driver.counts(VK_OBJECT_TYPE_DEVICE_MEMORY).live(), 0u) << c.function;
		}
	}

	// Only a primary context may execute, and only a secondary one with a single command buffer.
	// The refused calls must leave the primary context usable, which the last flip checks.
	TEST_F(FakeVKContext, SecondaryExecute) {
		ASSERT_TRUE(createContext(2));
		ASSERT_TRUE(createContext(2, VK_COMMAND_BUFFER_LEVEL_SECONDARY));
		// a secondary buffer is begun by its user, with the inheritance
		VkCommandBufferInheritanceInfo inheritance = NorvaneTest::vkStructure<VkCommandBufferInheritanceInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_INHERITANCE_INFO);
		VkCommandBufferBeginInfo begin = NorvaneTest::vkStructure<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
		begin.pInheritanceInfo = &inheritance;
		ASSERT_EQ(adapter->vkBeginCommandBuffer(secondary->getCommand(), &begin), VK_SUCCESS);
		LogLines log;
		EXPECT_TRUE(context->execute(secondary.get()));
		EXPECT_EQ(driver.calls("vkCmdExecuteCommands"), 1u);
		EXPECT_EQ(log.text(), "");

		EXPECT_FALSE(secondary->execute(context.get()));
		EXPECT_EQ(log.text(), "VKContext::execute(): can't end command buffer\n");
		// The log is emptied so that the next comparison sees only the line of the next refusal.
		log.lines.clear();
		// This moves the secondary context on to a second command buffer, and execute() accepts no
		// more than one.
		secondary->getCommand(true);
		EXPECT_FALSE(context->execute(secondary.get()));
		EXPECT_EQ(log.text(), "VKContext::execute(): can't execute multiple commands\n");
		ASSERT_TRUE(context->flip(true, false));
		EXPECT_EQ(driver.record().misuses, 0u) << driver.record().misuse;
	}

	TEST_F(FakeVKContext, NonCoherentRingsFlushAlignedRanges) {
		// no coherent type: every ring on plain host-visible memory
		VkPhysicalDeviceMemoryProperties &memory = driver.device(0).memory;
		// The type count, the two types and the type mask 0x3 have to agree: bit 0 is the
		// device-local type and bit 1 the host-visible one without coherence.
		memory.memoryTypeCount = 2;
		memory.memoryTypes[0] = { VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0 };
		memory.memoryTypes[1] = { VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, 1 };
		driver.device(0).memory_type_bits = 0x3;
		ASSERT_TRUE(createContext(2));
		VK::BufferPtr upload = context->getUploadBuffer(4, 100);
		VK::BufferPtr uniform = context->getUniformBuffer(4, 30);
		VK::BufferPtr download = context->getDownloadBuffer(4, 70);
		ASSERT_TRUE(upload.data && uniform.data && download.data);
		upload.data[99] = 1;
		uniform.data[29] = 2;
		// Finishing has to flush the upload and uniform ranges before the device reads them, and
		// invalidate the download range after the wait. That gives at least two flushes and one
		// invalidate.
		ASSERT_TRUE(context->finish(true, true));
		const FakeICD::Record &record = driver.record();
		uint32_t flushed = 0;
		uint32_t invalidated = 0;
		for(uint32_t i = 0; i < record.num_ranges; i++) {
			// the driver checks the alignment to nonCoherentAtomSize
			EXPECT_GT(record.ranges[i].size, 0u);
			if(record.ranges[i].flush) flushed++;
			else invalidated++;
		}
		EXPECT_GE(flushed, 2u);
		EXPECT_GE(invalidated, 1u);
		EXPECT_EQ(record.misuses, 0u) << record.misuse;
	}

} // namespace
