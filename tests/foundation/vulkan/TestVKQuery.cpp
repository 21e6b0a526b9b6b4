// Queries on lavapipe: work held back by an event that the host sets later
// gives the elapsed time in microseconds and clocks in ticks; samples outside
// a pass, compute statistics in field order, slots that were not reset,
// copies and refusals. Without the driver: the statistics reorder.
#include <unistd.h>

#include <foundation/PelkBuffer.h>
#include <foundation/PelkShader.h>
#include <foundation/vulkan/PelkVKQuery.h>

#include <NorvaneTestLog.h>

#include "../../platform/vulkan/VKTestContext.h"
#include "VKTestBuffer.h"
#if NORVANE_TEST_SPIRV_GLSLANG
	#include "../../spirv/SpirvGlslang.h"
#endif

namespace {

	using namespace Pelk;
	using NorvaneTest::LogLines;

	// a generic buffer over a native one, for copies
	class NativeBuffer : public Buffer {
		public:
			// Sets the base class's size with no memory behind it; copies take the native handle
			// as a separate argument, and this size is what their range checks are measured
			// against.
			NativeBuffer(size_t size) : Buffer(0) { buffer_size = size; }
			Platform getPlatform() const override { return PlatformVK; }
			bool isCreated() const override { return true; }
			bool create(Flags, size_t, Format) override { return false; }
			bool create(Buffer*) override { return false; }
	};

	class VKQueryTest : public NorvaneTestVK::VKTest {
		protected:
			// The event goes before the base teardown because destroying it needs the adapter's
			// device. Tests that recorded no wait leave the handle null and skip this.
			void TearDown() override {
				if(event) vkDestroyEvent(adapter->getDevice(), event, nullptr);
				NorvaneTestVK::VKTest::TearDown();
			}

			// the commands recorded after this wait until setEvent
			void waitEvent() {
				// A new event starts unsignaled, so commands recorded after the wait stay blocked
				// until the host signals it. The source stage is HOST because vkSetEvent does the
				// signalling, and ALL_COMMANDS holds back later timestamps too. Call this once per
				// test: the fixture keeps a single handle, and TearDown destroys just that one.
				VkEventCreateInfo info = {};
				info.sType = VK_STRUCTURE_TYPE_EVENT_CREATE_INFO;
				ASSERT_EQ(vkCreateEvent(adapter->getDevice(), &info, nullptr, &event), VK_SUCCESS);
				adapter->vkCmdWaitEvents(context->getCommand(), 1, &event, VK_PIPELINE_STAGE_HOST_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, nullptr, 0, nullptr, 0, nullptr);
			}
			// Needs an earlier waitEvent, which creates the event. Work already submitted behind
			// the wait can't complete until this runs.
			void setEvent() {
				ASSERT_EQ(vkSetEvent(adapter->getDevice(), event), VK_SUCCESS);
			}

			VkEvent event = VK_NULL_HANDLE;
	};

	TEST_F(VKQueryTest, StatisticsFieldOrder) {
		// Vulkan's counters in bit order, each its own value
		const uint64_t values[VKQuery::NumStatistics] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 };
		// Because the inputs all differ, two swapped fields fail here: clipping_invocations must
		// take the sixth counter and fragment_invocations the eighth, though the struct may be
		// laid out differently.
		Query::Statistics statistics = VKQuery::reorderStatistics(values);
		EXPECT_EQ(statistics.num_vertices, 1u);
		EXPECT_EQ(statistics.num_primitives, 2u);
		EXPECT_EQ(statistics.vertex_invocations, 3u);
		EXPECT_EQ(statistics.geometry_invocations, 4u);
		EXPECT_EQ(statistics.geometry_primitives, 5u);
		EXPECT_EQ(statistics.clipping_invocations, 6u);
		EXPECT_EQ(statistics.clipping_primitives, 7u);
		EXPECT_EQ(statistics.fragment_invocations, 8u);
		EXPECT_EQ(statistics.control_invocations, 9u);
		EXPECT_EQ(statistics.evaluate_invocations, 10u);
		EXPECT_EQ(statistics.compute_invocations, 11u);

		struct Case {
			Query::Type type;
			VkQueryType pool;
			uint32_t slots;
		};
		// Elapsed time takes two timestamp slots, one for begin and one for end; a clock is a
		// single timestamp, so it shares the pool type but needs one slot.
		const Case cases[] = {
			{ Query::TypeTime, VK_QUERY_TYPE_TIMESTAMP, 2 },
			{ Query::TypeClock, VK_QUERY_TYPE_TIMESTAMP, 1 },
			{ Query::TypeSamples, VK_QUERY_TYPE_OCCLUSION, 1 },
			{ Query::TypeSamples1, VK_QUERY_TYPE_OCCLUSION, 1 },
			{ Query::TypeStatistics, VK_QUERY_TYPE_PIPELINE_STATISTICS, 1 },
		};
		for(const Case &c : cases) {
			EXPECT_EQ(VKQuery::getPoolType(c.type), c.pool) << c.type;
			EXPECT_EQ(VKQuery::getNumSlots(c.type), c.slots) << c.type;
		}
	}

	// fresh slots that may not be reset give a query that measures nothing
	TEST_F(VKQueryTest, NotReset) {
		VKQuery query(0);
		ASSERT_TRUE(query.create(Query::TypeSamples1));
		LogLines log;
		// The false argument forbids the slot reset. Begin and end still succeed and the query
		// counts as begun, so callers see the missing measurement only when they ask for the
		// result.
		ASSERT_TRUE(query.begin(context, false));
		EXPECT_TRUE(query.isBegan());
		ASSERT_TRUE(query.end(context, false));
		EXPECT_FALSE(query.getQueryPtr().reset);
		ASSERT_TRUE(context->finish(true, false));
		// A nonzero start value shows that the failed get leaves the caller's memory alone; a
		// written count of 0 would otherwise look the same.
		uint32_t samples = 7;
		EXPECT_FALSE(query.get(&samples, sizeof(samples), true));
		EXPECT_FALSE(query.isAvailable());
		EXPECT_EQ(samples, 7u);
		EXPECT_EQ(log.text(), "");
	}

	// Two measurements bracket the same wait: the time query by its begin and end, and a pair of
	// clocks by one end call on either side. The recording order matters, since moving either
	// closing timestamp ahead of waitEvent would lose the delay.
	TEST_F(VKQueryTest, TimeInFlight) {
		VKQuery time(0);
		VKQuery before(0);
		VKQuery after(0);
		ASSERT_TRUE(time.create(Query::TypeTime));
		ASSERT_TRUE(before.create(Query::TypeClock));
		ASSERT_TRUE(after.create(Query::TypeClock));
		// Bottom of pipe makes a timestamp wait for the commands before it to complete, so the
		// closing one lands after the event wait.
		EXPECT_EQ(time.getQueryStage(), VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT);
		ASSERT_TRUE(time.begin(context, true));
		ASSERT_TRUE(before.end(context, true));
		waitEvent();
		ASSERT_TRUE(time.end(context, true));
		ASSERT_TRUE(after.end(context, true));
		EXPECT_EQ(time.getQueryPtr().size, 2u);
		// The flush has to return while the work is still blocked, because the event is signalled
		// further down by this same thread.
		ASSERT_TRUE(context->flush(true));
		// the work waits for the event (lavapipe's results wait for the queue, waited or not);
		// the sleep leaves a loaded machine's device thread 35 ms to reach the wait
		usleep(50000);
		setEvent();
		uint64_t microseconds = 0;
		ASSERT_TRUE(time.get(&microseconds, sizeof(microseconds), true));
		// the host's sleep starts a little before the device reaches the wait
		EXPECT_GE(microseconds, 15000u);
		// The lower bound is the 50 ms sleep less the 35 ms allowance, 15 ms or 15000
		// microseconds. The upper bound, 20 seconds, catches a wrong unit or a garbage value
		// without failing on a slow machine.
		EXPECT_LT(microseconds, 20000000u);
		EXPECT_TRUE(time.isAvailable());
		// the clocks are raw ticks of 1 ns
		uint64_t start = 0;
		uint64_t end = 0;
		ASSERT_TRUE(before.get(&start, sizeof(start), true));
		ASSERT_TRUE(after.get(&end, sizeof(end), true));
		EXPECT_TRUE(after.isAvailable());
		// One tick per nanosecond is what lets the bounds below be written as nanoseconds:
		// 15000000 ticks are 15 ms and 20000000000 are 20 s. With another period they would have
		// to be scaled.
		EXPECT_EQ(adapter->getLimits().timestampPeriod, 1.0f);
		EXPECT_GE(end - start, 15000000u);
		EXPECT_LT(end - start, 20000000000u);
		ASSERT_TRUE(context->finish(true, false));
	}

	TEST_F(VKQueryTest, SamplesOutsidePass) {
		for(Query::Type type : { Query::TypeSamples, Query::TypeSamples1 }) {
			VKQuery query(0);
			ASSERT_TRUE(query.create(type));
			ASSERT_TRUE(query.begin(context, true));
			ASSERT_TRUE(query.end(context, true));
			EXPECT_TRUE(query.isEnded());
			ASSERT_TRUE(context->finish(true, false));
			// Starts at 7 so that the expected 0 must have been written by get. Unlike a query
			// without reset, this one has a valid result: nothing was drawn, so no samples passed.
			uint32_t samples = 7;
			ASSERT_TRUE(query.get(&samples, sizeof(samples), true));
			EXPECT_EQ(samples, 0u);
			EXPECT_EQ(query.getSamples(false), 0u);
			EXPECT_TRUE(query.isAvailable());
		}
	}

#if NORVANE_TEST_SPIRV_GLSLANG
	TEST_F(VKQueryTest, ComputeStatistics) {
		std::string error;
		std::vector<uint32_t> words = SpirvGlslang::compile(Shader::TypeCompute, "#version 450\nlayout(local_size_x = 8) in;\nvoid main() {}\n", &error, true);
		ASSERT_FALSE(words.empty()) << error;
		VkDevice device = adapter->getDevice();
		VkShaderModuleCreateInfo module_info = {};
		module_info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
		// codeSize is in bytes while the compiler returns 32-bit words, hence the factor of 4.
		module_info.codeSize = words.size() * 4;
		module_info.pCode = words.data();
		VkShaderModule module = VK_NULL_HANDLE;
		ASSERT_EQ(vkCreateShaderModule(device, &module_info, nullptr, &module), VK_SUCCESS);
		// The shader uses no descriptors or push constants, so an empty layout is enough.
		VkPipelineLayoutCreateInfo layout_info = {};
		layout_info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
		VkPipelineLayout layout = VK_NULL_HANDLE;
		ASSERT_EQ(vkCreatePipelineLayout(device, &layout_info, nullptr, &layout), VK_SUCCESS);
		VkComputePipelineCreateInfo pipeline_info = {};
		pipeline_info.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
		pipeline_info.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
		pipeline_info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
		pipeline_info.stage.module = module;
		pipeline_info.stage.pName = "main";
		pipeline_info.layout = layout;
		VkPipeline pipeline = VK_NULL_HANDLE;
		ASSERT_EQ(vkCreateComputePipelines(device, VK_NULL_HANDLE, 1, &pipeline_info, nullptr, &pipeline), VK_SUCCESS);

		VKQuery query(0);
		ASSERT_TRUE(query.create(Query::TypeStatistics));
		ASSERT_TRUE(query.begin(context, true));
		adapter->vkCmdBindPipeline(context->getCommand(), VK_PIPELINE_BIND_POINT_COMPUTE, pipeline);
		adapter->vkCmdDispatch(context->getCommand(), 4, 1, 1);
		ASSERT_TRUE(query.end(context, true));
		ASSERT_TRUE(context->finish(true, false));
		Query::Statistics statistics = query.getStatistics();
		EXPECT_TRUE(query.isAvailable());
		// 4 groups of 8, and nothing drawn
		EXPECT_EQ(statistics.compute_invocations, 32u);
		// The counters are unsigned, so one sum of zero stands for ten separate checks.
		EXPECT_EQ(statistics.num_vertices + statistics.num_primitives + statistics.vertex_invocations + statistics.control_invocations +
			statistics.evaluate_invocations + statistics.geometry_invocations + statistics.geometry_primitives +
			statistics.fragment_invocations + statistics.clipping_invocations + statistics.clipping_primitives, 0u);

		// These are destroyed after finish because a pipeline must outlive the submitted commands
		// that use it.
		vkDestroyPipeline(device, pipeline, nullptr);
		vkDestroyPipelineLayout(device, layout, nullptr);
		vkDestroyShaderModule(device, module, nullptr);
	}
#endif

	TEST_F(VKQueryTest, CopyAndRefusals) {
		NorvaneTestVK::HostBuffer native(adapter, 256);
		// Must have the same size as the native buffer, since the range checks see this object
		// while the copy writes to the other.
		NativeBuffer buffer(256);
		VKQuery clock(0);
		ASSERT_TRUE(clock.create(Query::TypeClock));
		{
			LogLines log;
			EXPECT_FALSE(clock.begin(context, true));
			// The refusal is logged twice, first by the base class with the reason and then by the
			// Vulkan class. The clock stays usable, as the end call below shows.
			EXPECT_EQ(log.text(), "Query::begin(): can't begin Clock query\nVKQuery::begin(): can't begin query\n");
		}
		// a clock copies its ticks, a sample count its 32 bits
		ASSERT_TRUE(clock.end(context, true));
		VKQuery samples(0);
		ASSERT_TRUE(samples.create(Query::TypeSamples1));
		ASSERT_TRUE(samples.begin(context, true));
		ASSERT_TRUE(samples.end(context, true));
		// Filling with 0xff makes a copied sample count of 0 distinguishable from bytes that were
		// not written.
		memset(native.memory.data, 0xff, 256);
		ASSERT_TRUE(clock.copy(context, &buffer, native.buffer, 8));
		ASSERT_TRUE(samples.copy(context, &buffer, native.buffer, 60));
		// Makes the transfer writes visible to host reads; it has to be recorded after both copies
		// and before the finish.
		context->barrier(VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_HOST_READ_BIT);
		ASSERT_TRUE(context->finish(true, false));
		uint64_t ticks = 0;
		ASSERT_TRUE(clock.get(&ticks, sizeof(ticks), true));
		uint64_t copied = 0;
		memcpy(&copied, native.memory.data + 8, 8);
		EXPECT_EQ(copied, ticks);
		// Offset 60 is word 15 (60 / 4). Word 0 lies before both copies and must keep its fill.
		EXPECT_EQ(native.words()[15], 0u);
		EXPECT_EQ(native.words()[0], 0xffffffffu);

		struct Case {
			Query::Type type;
			size_t offset;
			const char *text;
		};
		// The expected messages are built from the buffer's own description. These strings must
		// outlive the loop, because the cases keep pointers into them.
		const std::string description = buffer.getDescription().get();
		// A clock writes 8 bytes, so offset 252 ends at 260, past the 256-byte buffer; a sample
		// count writes 4, so offset 256 also ends at 260.
		const std::string range = "Query::copy(): invalid range 252-260 for " + description + " buffer\nVKQuery::copy(): can't copy query\n";
		const std::string far = "Query::copy(): invalid range 256-260 for " + description + " buffer\nVKQuery::copy(): can't copy query\n";
		const Case cases[] = {
			{ Query::TypeTime, 0, "VKQuery::copy(): can't copy Time query\n" },
			{ Query::TypeStatistics, 0, "VKQuery::copy(): can't copy Statistics query\n" },
			{ Query::TypeClock, 252, range.c_str() },
			{ Query::TypeSamples, 256, far.c_str() },
		};
		for(const Case &c : cases) {
			VKQuery query(0);
			ASSERT_TRUE(query.create(c.type));
			// Clocks refuse begin, so they are recorded with end alone.
			if(c.type != Query::TypeClock) {
				ASSERT_TRUE(query.begin(context, true));
			}
			ASSERT_TRUE(query.end(context, true));
			LogLines log;
			EXPECT_FALSE(query.copy(context, &buffer, native.buffer, c.offset)) << c.type;
			EXPECT_EQ(log.text(), c.text) << c.type;
		}
		ASSERT_TRUE(context->finish(true, false));

		// no slots yet
		VKQuery empty(0);
		// Creating a query sets its type but gives it no slots, so get and copy refuse before any
		// recording. The availability check also returns false, but adds nothing to the log.
		ASSERT_TRUE(empty.create(Query::TypeSamples));
		LogLines log;
		uint32_t value = 0;
		EXPECT_FALSE(empty.get(&value, sizeof(value), false));
		EXPECT_FALSE(empty.copy(context, &buffer, native.buffer, 0));
		EXPECT_FALSE(empty.isAvailable());
		EXPECT_EQ(log.text(), "VKQuery::get(): query is null\nVKQuery::copy(): query is null\n");
		empty.clear();
		EXPECT_FALSE(empty.isCreated());
		EXPECT_EQ(empty.getType(), Query::TypeUnknown);
	}

} // namespace
