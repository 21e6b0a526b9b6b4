// Samplers, fences and queries of the device model: sampler defaults and
// parameter copies, fence flags and sharing, query sizes, begin and end
// rules, result ranges in buffers and results that are not ready.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include "TestResources.h"

using NorvaneTest::LogLines;
using NorvaneTest::TestBuffer;
using NorvaneTest::TestFence;
using NorvaneTest::TestQuery;
using NorvaneTest::TestSampler;
using Pelk::Fence;
using Pelk::Query;
using Pelk::Sampler;

namespace {

	// Copies the bytes, as reading a float through an integer pointer would break the aliasing
	// rules.
	uint32_t bits(float value) {
		uint32_t ret;
		memcpy(&ret, &value, 4);
		return ret;
	}

	TEST(Sampler, Defaults) {
		TestSampler sampler;
		EXPECT_EQ(sampler.getFilter(), Sampler::FilterBilinear);
		EXPECT_EQ(sampler.getAnisotropy(), 16u);
		EXPECT_EQ(sampler.getWrapModeS(), Sampler::WrapModeRepeat);
		EXPECT_EQ(sampler.getWrapModeT(), Sampler::WrapModeRepeat);
		EXPECT_EQ(sampler.getWrapModeR(), Sampler::WrapModeRepeat);
		// The bit patterns of the lowest and the highest finite float, -FLT_MAX and FLT_MAX, so by
		// default the level range cuts nothing off. Infinities would have other bits and fail
		// here.
		EXPECT_EQ(bits(sampler.getLodMin()), 0xff7fffffu);
		EXPECT_EQ(bits(sampler.getLodMax()), 0x7f7fffffu);
		EXPECT_EQ(sampler.getLodBias(), 0.0f);
		const Pelk::Color &border = sampler.getBorderColor();
		EXPECT_EQ(border.r + border.g + border.b + border.a, 0.0f);
		EXPECT_EQ(sampler.getCompareFunc(), Sampler::CompareFuncNone);
		EXPECT_EQ(sampler.getReductionMode(), Sampler::ReductionModeAverage);
		EXPECT_TRUE(sampler.hasAnisotropy());
		EXPECT_FALSE(sampler.isPointFilter());
	}

	TEST(Sampler, Anisotropy) {
		struct Case { Sampler::Filter filter; uint32_t anisotropy; bool point, has; };
		// Point filters have no anisotropy whatever the number, even 16. The other filters have it
		// only above 1, which is why the trilinear case with 1 expects false.
		const Case cases[] = {
			{ Sampler::FilterPoint, 16, true, false },
			{ Sampler::FilterBipoint, 8, true, false },
			{ Sampler::FilterLinear, 2, false, true },
			{ Sampler::FilterTrilinear, 1, false, false },
			{ Sampler::FilterBilinear, 16, false, true },
		};
		for(const Case &c : cases) {
			TestSampler sampler;
			sampler.setFilter(c.filter);
			sampler.setAnisotropy(c.anisotropy);
			EXPECT_EQ(sampler.isPointFilter(), c.point) << c.filter;
			EXPECT_EQ(sampler.hasAnisotropy(), c.has) << c.filter;
		}
		TestSampler sampler;
		// 0 and 17 are the first values outside the accepted range of 1 to 16.
		EXPECT_CHECK_DEATH(sampler.setAnisotropy(0), "Sampler::setAnisotropy\\(\\): invalid anisotropy");
		EXPECT_CHECK_DEATH(sampler.setAnisotropy(17), "Sampler::setAnisotropy\\(\\): invalid anisotropy");
	}

	TEST(Sampler, Parameters) {
		TestSampler source;
		source.setFilter(Sampler::FilterTrilinear);
		source.setAnisotropy(4);
		source.setWrapMode(Sampler::WrapModeClamp, Sampler::WrapModeMirror, Sampler::WrapModeBorder);
		// no order between the level limits
		source.setLod(8.0f, 2.0f, -1.5f);
		source.setBorderColor(0.25f, 0.5f, 0.75f, 1.0f);
		source.setCompareFunc(Sampler::CompareFuncGreaterEqual);
		source.setReductionMode(Sampler::ReductionModeMax);
		TestSampler sampler;
		// The source is never created: parameters can be copied between samplers that exist only
		// as settings.
		sampler.setParameters(&source);
		ASSERT_TRUE(sampler.create());
		// clear keeps the parameters
		sampler.clear();
		EXPECT_FALSE(sampler.isCreated());
		ASSERT_TRUE(sampler.create());
		EXPECT_EQ(sampler.getFilter(), Sampler::FilterTrilinear);
		EXPECT_EQ(sampler.getAnisotropy(), 4u);
		EXPECT_EQ(sampler.getWrapModeS(), Sampler::WrapModeClamp);
		EXPECT_EQ(sampler.getWrapModeT(), Sampler::WrapModeMirror);
		EXPECT_EQ(sampler.getWrapModeR(), Sampler::WrapModeBorder);
		EXPECT_EQ(sampler.getLodMin(), 8.0f);
		EXPECT_EQ(sampler.getLodMax(), 2.0f);
		EXPECT_EQ(sampler.getLodBias(), -1.5f);
		EXPECT_EQ(sampler.getBorderColor().b, 0.75f);
		EXPECT_EQ(sampler.getBorderColor().a, 1.0f);
		EXPECT_EQ(sampler.getCompareFunc(), Sampler::CompareFuncGreaterEqual);
		EXPECT_EQ(sampler.getReductionMode(), Sampler::ReductionModeMax);
	}

	TEST(Fence, FlagsAndSharing) {
		TestFence fence, shared, plain;
		EXPECT_STREQ(fence.getFlagsName().get(), "None");
		ASSERT_TRUE(fence.create((Fence::Flags)(Fence::FlagSemaphore | Fence::FlagShared)));
		EXPECT_STREQ(fence.getFlagsName().get(), "Semaphore Shared");
		EXPECT_STREQ(fence.getDescription().get(), "Semaphore Shared");
		// Sets all four flag bits. The names come out in a fixed order, with Signaled between
		// Semaphore and Shared, and not in the order a caller combines the flags.
		ASSERT_TRUE(fence.create((Fence::Flags)0xf));
		EXPECT_STREQ(fence.getDescription().get(), "Semaphore Signaled Shared Extern");
		{
			TestFence uncreated;
			ASSERT_TRUE(plain.create(Fence::FlagSignaled));
			LogLines log;
			// Three refusals in the order of the expected lines: null, a fence that was not
			// created, and a created one without the Shared flag. The first two log the same text.
			EXPECT_FALSE(shared.create(nullptr));
			EXPECT_FALSE(shared.create(&uncreated));
			EXPECT_FALSE(shared.create(&plain));
			EXPECT_EQ(log.lines, std::vector<std::string>({ "Fence::create(): fence is not created\n", "Fence::create(): fence is not created\n", "Fence::create(): fence has no Shared flag\n" }));
			EXPECT_FALSE(shared.isCreated());
			// A failed create leaves no flags behind, as it clears before it checks.
			EXPECT_EQ(shared.getFlags(), Fence::FlagNone);
		}
		ASSERT_TRUE(fence.create((Fence::Flags)(Fence::FlagShared | Fence::FlagSignaled)));
		ASSERT_TRUE(shared.create(&fence));
		// Signaled is carried over but Shared is not, so a fence made by sharing can't be shared
		// onward: create would refuse it like plain above.
		EXPECT_EQ(shared.getFlags(), Fence::FlagSignaled);
		// one native object
		fence.reset();
		// The fence was created signaled, so false here can only come from the reset through the
		// other handle.
		EXPECT_FALSE(shared.isSignaled());
	}

	TEST(Query, TypesAndSizes) {
		// Both arrays are indexed by the enum value, so a new query type needs an entry at its
		// place in each, or the loop reads past their ends.
		const char *names[] = { "Unknown", "Time", "Clock", "Samples", "Samples1", "Statistics" };
		const uint32_t sizes[] = { 0, 8, 8, 4, 4, 88 };
		for(uint32_t i = 0; i < Query::NumTypes; i++) {
			EXPECT_STREQ(Query::getTypeName((Query::Type)i), names[i]);
			EXPECT_EQ(Query::getTypeSize((Query::Type)i), sizes[i]);
		}
		// The last counter at byte 80 of an 88-byte block leaves it 8 bytes, which pins the layout
		// that the size in the table stands for.
		static_assert(offsetof(Query::Statistics, clipping_primitives) == 80);
		TestQuery query;
		ASSERT_TRUE(query.create(Query::TypeClock));
		EXPECT_TRUE(query.isTimeType() && query.isClock() && !query.isSamplesType());
		ASSERT_TRUE(query.create(Query::TypeSamples1));
		EXPECT_TRUE(query.isSamplesType() && !query.isTimeType());
	}

	TEST(Query, BeginEnd) {
		TestQuery clock, time;
		ASSERT_TRUE(clock.create(Query::TypeClock));
		ASSERT_TRUE(time.create(Query::TypeTime));
		{
			LogLines log;
			// Beginning a Clock query is an ordinary failure with a log line, whereas beginning or
			// ending a Time query out of turn, further down, is a failed check that ends the
			// process.
			EXPECT_FALSE(clock.begin());
			EXPECT_EQ(log.text(), "Query::begin(): can't begin Clock query\n");
		}
		// a Clock query is only ended
		EXPECT_TRUE(clock.end());
		EXPECT_TRUE(clock.isEnded());
		EXPECT_CHECK_DEATH(time.end(), "Query::end\\(\\): query is not began");
		ASSERT_TRUE(time.begin());
		EXPECT_TRUE(time.isBegan());
		EXPECT_CHECK_DEATH(time.begin(), "Query::begin\\(\\): query is not ended");
		ASSERT_TRUE(time.end());
		EXPECT_TRUE(time.isEnded() && !time.isBegan());
		time.clear();
		EXPECT_FALSE(time.isEnded() || time.isCreated());
		EXPECT_EQ(time.getType(), Query::TypeUnknown);
	}

	TEST(Query, CopyRange) {
		TestBuffer buffer;
		ASSERT_TRUE(buffer.create(Pelk::Buffer::FlagStorage, 100));
		TestQuery query;
		ASSERT_TRUE(query.create(Query::TypeStatistics));
		struct Case { size_t offset; const char *line; };
		// Statistics take 88 bytes, so 12 is the last offset that fits in 100 (12 + 88 = 100) and
		// 13 ends at 101. For SIZE_MAX - 40 the end wraps to 47, which is below 100, so a test of
		// the end alone would accept it. The message shows the low 32 bits of that offset, 2^32 -
		// 41 = 4294967255.
		const Case cases[] = {
			{ 12, nullptr },
			{ 0, nullptr },
			{ 13, "Query::copy(): invalid range 13-101 for 100 B Storage buffer\n" },
			{ 100, "Query::copy(): invalid range 100-188 for 100 B Storage buffer\n" },
			{ SIZE_MAX - 40, "Query::copy(): invalid range 4294967255-47 for 100 B Storage buffer\n" },
		};
		for(const Case &c : cases) {
			LogLines log;
			EXPECT_EQ(query.check_copy(&buffer, c.offset), c.line == nullptr) << c.offset;
			// An accepted range must also log nothing.
			EXPECT_EQ(log.text(), (c.line) ? c.line : "");
		}
		TestBuffer uncreated;
		EXPECT_CHECK_DEATH(query.check_copy(&uncreated, 0), "Query::copy\\(\\): buffer is not created");
	}

	TEST(Query, Results) {
		TestQuery time, samples, statistics;
		ASSERT_TRUE(time.create(Query::TypeTime));
		ASSERT_TRUE(time.begin());
		// not ended, nothing written: all ones and false
		bool status = true;
		// Status starts as true, so the false expected next has to be written by the call.
		EXPECT_EQ(time.getTime(false, &status), ~(uint64_t)0);
		EXPECT_FALSE(status);
		ASSERT_TRUE(time.end());
		uint64_t elapsed = 1234;
		// isAvailable() needs both the end and the bytes, so the result only counts from here.
		time.setResult(&elapsed, 8);
		EXPECT_TRUE(time.isAvailable());
		EXPECT_EQ(time.getTime(true, &status), 1234u);
		EXPECT_TRUE(status);

		ASSERT_TRUE(samples.create(Query::TypeSamples));
		// This query was never begun. The value for no result is all ones in the width of the
		// return type, here 32 bits.
		EXPECT_EQ(samples.getSamples(false, &status), 0xffffffffu);
		EXPECT_FALSE(status);
		EXPECT_CHECK_DEATH(samples.getTime(), "Query::getTime\\(\\): invalid query type");
		EXPECT_CHECK_DEATH(time.getSamples(), "Query::getSamples\\(\\): invalid query type");

		ASSERT_TRUE(statistics.create(Query::TypeStatistics));
		ASSERT_TRUE(statistics.begin() && statistics.end());
		Query::Statistics counters = {};
		counters.num_vertices = 3;
		// This counter lies at the end of the block, so reading 7 back shows that the copy covers
		// the whole structure and not just its start.
		counters.clipping_primitives = 7;
		statistics.setResult(&counters, sizeof(counters));
		Query::Statistics read = statistics.getStatistics(true, &status);
		EXPECT_TRUE(status);
		EXPECT_EQ(read.num_vertices, 3u);
		EXPECT_EQ(read.clipping_primitives, 7u);
		[[maybe_unused]] uint8_t small[8];
		// A result is available here, yet 8 bytes for an 88-byte type fail the size check before
		// anything is copied.
		EXPECT_CHECK_DEATH(statistics.get(small, sizeof(small), true), "Query::get\\(\\): invalid data size");
		TestQuery uncreated;
		EXPECT_CHECK_DEATH(uncreated.getStatistics(), "Query::getStatistics\\(\\): query is not created");
	}

} // namespace
