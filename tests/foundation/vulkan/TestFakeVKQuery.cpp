// Queries on the scripted driver, whose results are ready once the
// submissions are done: nothing without a wait while the work is in flight,
// the resets of fresh slots, and the adapter's query support.
#include <memory>

#include <foundation/vulkan/PelkVKQuery.h>

#include "../../platform/vulkan/FakeVK.h"

namespace {

	using namespace Pelk;
	using NorvaneTest::LogLines;

	// Takes one query of several types through a frame: record it into the context, flush, poll
	// while the work is in flight, then finish and poll again. The fixture owns the context that
	// begin() and end() record into, built by open() on the adapter's graphics queue. The support
	// test needs no recording; it strips the device of features and checks which types create()
	// then refuses.
	class FakeVKQuery : public NorvaneTest::FakeVK {
		protected:
			void TearDown() override {
				// The context was built on the adapter, so it goes before the base class tears
				// down.
				context.reset();
				FakeVK::TearDown();
			}
			bool open() {
				VKAdapter *adapter = openAdapter();
				if(adapter == nullptr) return false;
				context = std::make_unique<VKContext>(adapter, adapter->getGraphicsFamily(), adapter->getGraphicsIndex());
				return context->create(VK_COMMAND_BUFFER_LEVEL_PRIMARY, 2);
			}
			std::unique_ptr<VKContext> context;
	};

	TEST_F(FakeVKQuery, InFlight) {
		ASSERT_TRUE(open());
		struct Case {
			Query::Type type;
			uint32_t slots;
		};
		const Case cases[] = {
			{ Query::TypeTime, 2 }, { Query::TypeClock, 1 }, { Query::TypeSamples, 1 }, { Query::TypeSamples1, 1 }, { Query::TypeStatistics, 1 },
		};
		for(const Case &c : cases) {
			VKQuery query(0);
			ASSERT_TRUE(query.create(c.type));
			// The count before recording is also the index of the reset entry this query is about
			// to add.
			uint32_t resets = driver.record().num_resets;
			// A clock query has no begin, so its slot has to be reset by end() instead.
			if(!query.isClock()) {
				ASSERT_TRUE(query.begin(context.get(), true));
			}
			ASSERT_TRUE(query.end(context.get(), true));
			// the fresh slots were reset in the command buffer, once
			ASSERT_EQ(driver.record().num_resets, resets + 1) << c.type;
			EXPECT_EQ(driver.record().resets[resets].pool, query.getQueryPtr().pool);
			EXPECT_EQ(driver.record().resets[resets].first, query.getQueryPtr().index);
			EXPECT_EQ(driver.record().resets[resets].count, c.slots) << c.type;
			ASSERT_TRUE(context->flush(true));

			LogLines log;
			Query::Statistics result = {};
			EXPECT_FALSE(query.isAvailable()) << c.type;
			EXPECT_FALSE(query.get(&result, sizeof(result), false)) << c.type;
			// A result that is not ready is an ordinary outcome: get() returns false without
			// logging.
			EXPECT_EQ(log.text(), "");
			ASSERT_TRUE(context->finish(true, false));
			EXPECT_TRUE(query.isAvailable()) << c.type;
			EXPECT_TRUE(query.get(&result, sizeof(result), false)) << c.type;
		}
		EXPECT_EQ(driver.record().misuses, 0u) << driver.record().misuse;
	}

	TEST_F(FakeVKQuery, Support) {
		// Set before open(), so that the adapter is opened on a device already lacking them.
		FakeICD::Device &device = driver.device(0);
		device.properties.limits.timestampComputeAndGraphics = VK_FALSE;
		device.features.occlusionQueryPrecise = VK_FALSE;
		device.features.pipelineStatisticsQuery = VK_FALSE;
		ASSERT_TRUE(open());
		for(Query::Type type : { Query::TypeTime, Query::TypeClock, Query::TypeSamples, Query::TypeStatistics }) {
			VKQuery query(0);
			LogLines log;
			EXPECT_FALSE(query.create(type));
			EXPECT_EQ(log.text(), std::string("VKQuery::create(): unsupported ") + Query::getTypeName(type) + " query type\n");
			EXPECT_FALSE(query.isCreated());
			EXPECT_EQ(query.getType(), Query::TypeUnknown);
		}
		VKQuery query(0);
		// TypeSamples1 still creates although precise occlusion queries are off, unlike
		// TypeSamples.
		EXPECT_TRUE(query.create(Query::TypeSamples1));
		EXPECT_FALSE(VKQuery::check(0, Query::TypeUnknown));
	}

} // namespace
