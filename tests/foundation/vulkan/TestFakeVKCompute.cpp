// The compute recorder on the scripted driver: invocations become groups,
// a group count above the driver's limit records nothing, graphics stages
// leave barriers only on a queue without graphics, and bad bindings and
// dispatches stop the debug build or are refused with their line.
#include <cstring>
#include <string>
#include <vector>

#include <foundation/vulkan/PelkVKBuffer.h>
#include <foundation/vulkan/PelkVKCompute.h>
#include <foundation/vulkan/PelkVKKernel.h>

#include <NorvaneTest.h>

#include "../../format/SpirvProbe.h"
#include "../../platform/vulkan/FakeVK.h"
#include "VKTestCalls.h"

namespace {

	using namespace Pelk;
	using NorvaneTest::LogLines;
	using NorvaneTestVK::Calls;

	// a header and the execution mode LocalSize x y z
	// an entry with the LocalSize and an empty body
	Array<uint32_t> getModule(uint32_t x, uint32_t y, uint32_t z) {
		// Instruction 16 is OpExecutionMode and 17 its LocalSize mode, so x, y and z become the
		// kernel's group size. A 0 goes in as it is and leaves that dimension undefined.
		return SpirvProbe::Module(8).entry(5).op(16, { 4, 17, x, y, z }).body().array();
	}

	// the regular expression of a message
	[[maybe_unused]] std::string pattern(const char *message) {
		std::string ret;
		for(const char *s = message; *s; s++) {
			if(strchr("()[].*+?", *s)) ret += '\\';
			ret += *s;
		}
		return ret;
	}

	class FakeVKCompute : public NorvaneTest::FakeVK {
		protected:
			// the adapter with a graphics family and a compute-only one, and a context on the first
			void open() {
				FakeICD::Device &device = driver.device(0);
				// Family 1 is a copy of family 0 cut down to compute and transfer. It is set
				// before openAdapter(), so that getComputeFamily() gives 1 while the fixture's own
				// context stays on the graphics family.
				device.num_families = 2;
				device.families[1] = device.families[0];
				device.families[1].queueFlags = VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT;
				adapter = openAdapter();
				ASSERT_NE(adapter, nullptr);
				ASSERT_EQ(adapter->getComputeFamily(), 1u);
				context = new VKContext(adapter, adapter->getGraphicsFamily(), adapter->getGraphicsIndex());
				ASSERT_TRUE(context->create(VK_COMMAND_BUFFER_LEVEL_PRIMARY, 2));
			}
			void TearDown() override {
				// Runs before the base fixture's teardown. When open() stopped early the pointer
				// is still null and the delete does nothing.
				delete context;
				FakeVK::TearDown();
			}
			// a created kernel of one storage slot
			void makeKernel(VKKernel &kernel, uint32_t x, uint32_t y, uint32_t z) {
				// One storage slot and no other kind of slot, which the out-of-range cases in
				// ProgrammingErrors depend on.
				kernel.setStorages(1, BindFlagFixed);
				ASSERT_TRUE(kernel.createShaderSPIRV(getModule(x, y, z)));
				ASSERT_TRUE(kernel.create());
			}

			VKAdapter *adapter = nullptr;
			VKContext *context = nullptr;
	};

	TEST_F(FakeVKCompute, GroupCounts) {
		ASSERT_NO_FATAL_FAILURE(open());
		struct Case {
			uint32_t size[3];
			// The group count is the invocations divided by the group size, rounded up: 1000 / 64
			// gives 16, 65 / 8 gives 9, 63 / 8 gives 8 and 0 gives 0. The largest count let
			// through here is 65535, so 64 * 65535 + 1 invocations in groups of 64 need 65536 and
			// are refused.
			uint32_t invocations[3];
			// the recorded groups; none with the error line
			std::vector<uint32_t> groups;
			const char *error;
		};
		// The last case guards the rounding itself: 0xffffffff + 3 wraps to 2 in 32 bits and would
		// end as 0 groups, where the right count is 1073741824.
		const Case cases[] = {
			{ { 64, 1, 1 }, { 1000, 1, 1 }, { 16, 1, 1 }, "" },
			{ { 8, 8, 1 }, { 64, 64, 1 }, { 8, 8, 1 }, "" },
			{ { 8, 8, 1 }, { 65, 63, 0 }, { 9, 8, 0 }, "" },
			// a dimension of 1 needs no group size in it
			{ { 64, 0, 0 }, { 100, 1, 1 }, { 2, 1, 1 }, "" },
			{ { 1, 1, 1 }, { 65535, 2, 1 }, { 65535, 2, 1 }, "" },
			{ { 1, 1, 1 }, { 65536, 1, 1 }, {}, "VKCompute::dispatch(): invalid group count 65536\n" },
			{ { 64, 1, 1 }, { 64 * 65535 + 1, 1, 1 }, {}, "VKCompute::dispatch(): invalid group count 65536\n" },
			{ { 4, 4, 4 }, { 4, 4, 0xffffffffu }, {}, "VKCompute::dispatch(): invalid group count 1073741824\n" },
		};
		VKBuffer buffer(0);
		ASSERT_TRUE(buffer.create(Buffer::FlagStorage, 256));
		for(const Case &c : cases) {
			SCOPED_TRACE(c.invocations[0]);
			VKKernel kernel(0);
			ASSERT_NO_FATAL_FAILURE(makeKernel(kernel, c.size[0], c.size[1], c.size[2]));
			Calls calls(adapter);
			LogLines log;
			{
				// The recorder lives in an inner block so that it is gone before kernel.clear()
				// below.
				VKCompute compute(context);
				compute.setKernel(&kernel);
				compute.setStorageBuffer(0, &buffer, 0, 0);
				compute.dispatch(c.invocations[0], c.invocations[1], c.invocations[2]);
				EXPECT_EQ(log.text(), c.error);
				std::vector<NorvaneTestVK::Call> dispatches = calls.get("dispatch");
				if(c.groups.empty()) {
					// refused before any descriptor work
					EXPECT_EQ(calls.names(), "bindPipeline");
					// setKernel() recorded the pipeline bind before the refusal. The storage
					// binding is still marked for update, as dispatch() returned before it flushed
					// anything.
					EXPECT_NE(compute.getBindings().getUpdateMask(), 0u);
				} else {
					// A count of zero in one dimension is still one recorded dispatch, as in the {
					// 9, 8, 0 } case.
					ASSERT_EQ(dispatches.size(), 1u);
					EXPECT_EQ(std::vector<uint32_t>(dispatches[0].args, dispatches[0].args + 3), c.groups);
					EXPECT_EQ(calls.count("updateSets"), 1u);
				}
			}
			kernel.clear(context);
		}
		buffer.clear(context);
		ASSERT_TRUE(context->finish(true, false));
	}

	// graphics stages leave a barrier only on a queue family without graphics
	TEST_F(FakeVKCompute, StageMasks) {
		ASSERT_NO_FATAL_FAILURE(open());
		// A second context, on the compute-only family of the same adapter, so that each access
		// change runs on both kinds of queue.
		VKContext compute_context(adapter, adapter->getComputeFamily(), adapter->getComputeIndex());
		ASSERT_TRUE(compute_context.create(VK_COMMAND_BUFFER_LEVEL_PRIMARY, 2));
		const VkPipelineStageFlags shaders = VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
		struct Case {
			VKContext *context;
			VkAccessFlags after;
			// Each case starts from a shader write, so the source mask covers the shader stages;
			// on the compute family the vertex and fragment bits fall out and the compute bit
			// stays. The destination follows from the new access: shader stages for a shader read,
			// the indirect stage for an indirect read, and that one is kept on both queues.
			VkPipelineStageFlags src;
			VkPipelineStageFlags dest;
		};
		const Case cases[] = {
			// a fragment or vertex write waits on a graphics queue
			{ context, VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT | shaders, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT | shaders },
			{ &compute_context, VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT },
			{ context, VK_ACCESS_INDIRECT_COMMAND_READ_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT | shaders, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT | VK_PIPELINE_STAGE_DRAW_INDIRECT_BIT },
			// the indirect stage is no graphics stage
			{ &compute_context, VK_ACCESS_INDIRECT_COMMAND_READ_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT | VK_PIPELINE_STAGE_DRAW_INDIRECT_BIT },
		};
		for(const Case &c : cases) {
			VKBuffer buffer(0);
			// A new buffer for each case, since the barrier changes the access that the buffer
			// remembers.
			ASSERT_TRUE(buffer.create((Buffer::Flags)(Buffer::FlagStorage | Buffer::FlagIndirect), 256));
			buffer.setBufferAccess(VK_ACCESS_SHADER_WRITE_BIT);
			Calls calls(adapter);
			{
				VKCompute compute(c.context);
				// barrier() only gathers; the command is recorded by update_barriers(), and no
				// binding gets marked for update. Afterwards the buffer holds the new access.
				compute.barrier(&buffer, c.after);
				EXPECT_EQ(calls.count("barrier"), 0u);
				compute.update_barriers();
				std::vector<NorvaneTestVK::Call> barriers = calls.get("barrier");
				ASSERT_EQ(barriers.size(), 1u);
				EXPECT_EQ(barriers[0].args[0], c.src);
				EXPECT_EQ(barriers[0].args[1], c.dest);
				EXPECT_EQ(barriers[0].args[2], 1u);
				EXPECT_EQ(compute.getBindings().getUpdateMask(), 0u);
			}
			EXPECT_EQ(buffer.getBufferAccess(), c.after);
			buffer.clear();
		}
		ASSERT_TRUE(compute_context.finish(true, false));
	}

	// each misuse stops the debug build; other builds log its line and record nothing
	using FakeVKComputeDeathTest = FakeVKCompute;

	TEST_F(FakeVKComputeDeathTest, ProgrammingErrors) {
		ASSERT_NO_FATAL_FAILURE(open());
		VKKernel kernel(0);
		// The height of 0 is there for the "undefined group height" case: dispatch(64, 2, 1) needs
		// a height and is refused, while a dimension of 1 would not need one, as GroupCounts
		// shows.
		ASSERT_NO_FATAL_FAILURE(makeKernel(kernel, 64, 0, 1));
		VKBuffer storage(0), uniform(0);
		ASSERT_TRUE(storage.create(Buffer::FlagStorage, 256));
		ASSERT_TRUE(uniform.create(Buffer::FlagUniform, 256));
		struct Case {
			const char *name;
			bool kernel;
			void (*run)(VKCompute &compute, VKBuffer *storage, VKBuffer *uniform);
			const char *message;
		};
		// Cases marked false run with no kernel set, which barrier() accepts: there it is the
		// 129th call that is refused, as a recorder gathers at most 128 buffer barriers.
		const Case cases[] = {
			{ "without kernel", false, [](VKCompute &c, VKBuffer *s, VKBuffer *) { c.setStorageBuffer(0, s, 0, 0); }, "VKCompute::setStorageBuffer(): kernel is null" },
			{ "dispatch without kernel", false, [](VKCompute &c, VKBuffer *, VKBuffer *) { c.dispatch(64, 1, 1); }, "VKCompute::dispatch(): kernel is null" },
			{ "beyond the count", true, [](VKCompute &c, VKBuffer *s, VKBuffer *) { c.setStorageBuffer(1, s, 0, 0); }, "VKCompute::setStorageBuffer(): invalid storage index" },
			{ "range beyond the count", true, [](VKCompute &c, VKBuffer *s, VKBuffer *) { Buffer *list[2] = { s, s }; c.setStorageBuffers(0, list, 2, nullptr); }, "VKCompute::setStorageBuffers(): invalid storages range" },
			{ "kind without slots", true, [](VKCompute &c, VKBuffer *, VKBuffer *u) { c.setUniformBuffer(0, u, 0, 0); }, "VKCompute::setUniformBuffer(): invalid uniform index" },
			{ "storage without its flag", true, [](VKCompute &c, VKBuffer *, VKBuffer *u) { c.setStorageBuffer(0, u, 0, 0); }, "VKCompute::setStorageBuffer(): invalid buffer" },
			{ "offset of an empty slot", true, [](VKCompute &c, VKBuffer *, VKBuffer *) { c.setStorageOffset(0, 16, false); }, "VKCompute::setStorageOffset(): buffer is null" },
			{ "undefined group height", true, [](VKCompute &c, VKBuffer *s, VKBuffer *) { c.setStorageBuffer(0, s, 0, 0); c.dispatch(64, 2, 1); }, "VKCompute::dispatch(): kernel group height is undefined" },
			{ "indirect without buffer", true, [](VKCompute &c, VKBuffer *s, VKBuffer *) { c.setStorageBuffer(0, s, 0, 0); c.dispatchIndirect(); }, "VKCompute::dispatchIndirect(): indirect buffer is null" },
			{ "indirect without its flag", true, [](VKCompute &c, VKBuffer *s, VKBuffer *) { c.setIndirectBuffer(s, 0); }, "VKCompute::setIndirectBuffer(): invalid buffer" },
			{ "129 barriers", false, [](VKCompute &c, VKBuffer *s, VKBuffer *) { for(uint32_t i = 0; i < 129; i++) c.barrier(static_cast<Buffer*>(s)); }, "VKCompute::barrier(): barrier overflow" },
		};
		for(const Case &c : cases) {
			SCOPED_TRACE(c.name);
			// A fresh recorder for each case, so that barriers and bindings of one do not reach
			// the next.
			VKCompute compute(context);
			if(c.kernel) compute.setKernel(&kernel);
#if PELK_DEBUG
			EXPECT_CHECK_DEATH(c.run(compute, &storage, &uniform), pattern(c.message));
#else
			Calls calls(adapter);
			LogLines log;
			c.run(compute, &storage, &uniform);
			EXPECT_EQ(log.text(), std::string(c.message) + "\n");
			// Some cases bind a valid storage buffer before the misuse, so only the dispatches
			// have to be missing here.
			EXPECT_EQ(calls.count("dispatch") + calls.count("dispatchIndirect"), 0u);
			EXPECT_LE(compute.getBindings().getNumBufferBarriers(), 128u);
#endif
		}
		kernel.clear(context);
		storage.clear(context);
		uniform.clear(context);
		ASSERT_TRUE(context->finish(true, false));
	}

} // namespace
