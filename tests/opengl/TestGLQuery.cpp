// OpenGL queries and fences on the shared off-screen context.
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include <foundation/opengl/PelkGLBuffer.h>
#include <foundation/opengl/PelkGLQuery.h>

#include "GLTestContext.h"
#include "NorvaneTestLog.h"

using namespace Pelk;
using NorvaneTest::errorsOf;

namespace {

	// Joining two flags with | gives an integer, which create does not take as flags without this
	// cast.
	constexpr Buffer::Flags flags_of(uint32_t flags) { return (Buffer::Flags)flags; }

	// some GPU work to measure: a fill of a 1 MiB buffer
	void work() {
		GLBuffer buffer;
		// A failed ASSERT leaves only this function; the failure is recorded, but the calling test
		// goes on.
		ASSERT_TRUE(buffer.create(Buffer::FlagStorage, 1 << 20));
		const uint32_t word = 7;
		ASSERT_TRUE(buffer.clear(FormatRu32, 0, &word, 1 << 20));
	}

	// Copies the whole buffer into a second one made for reading and takes the value from there,
	// so the buffer under test needs FlagSource but not FlagRead. The checks are EXPECT because
	// ASSERT cannot be used in a function that returns a value; on failure the result may stay
	// zero.
	template <class Type> Type readBack(GLBuffer &buffer, size_t offset) {
		Type ret = {};
		GLBuffer read;
		EXPECT_TRUE(read.create(Buffer::FlagRead, buffer.getSize()));
		EXPECT_TRUE(read.copy(0, &buffer, 0, buffer.getSize()));
		EXPECT_TRUE(read.get(offset, &ret, sizeof(ret)));
		return ret;
	}

} // namespace

// get gives microseconds, copy nanoseconds, of the same measure
TEST(GLQuery, TimeUnits) {
	NORVANE_GL_CONTEXT();
	GLQuery query;
	ASSERT_TRUE(query.create(Query::TypeTime));
	EXPECT_EQ(query.getQueryTarget(), (GLenum)GL_TIME_ELAPSED);
	ASSERT_TRUE(query.begin());
	work();
	ASSERT_TRUE(query.end());
	uint64_t us = 0;
	// The last argument makes get wait for the result.
	ASSERT_TRUE(query.get(&us, sizeof(us), true));
	GLBuffer buffer;
	ASSERT_TRUE(buffer.create(flags_of(Buffer::FlagStorage | Buffer::FlagSource), 64));
	// Written at 8 and not at 0, so a copy that ignores its offset is noticed.
	ASSERT_TRUE(query.copy(&buffer, 8));
	uint64_t ns = readBack<uint64_t>(buffer, 8);
	EXPECT_GT(ns, 0u);
	// The division drops the remainder: 1234567 ns must be read as 1234 us.
	EXPECT_EQ(ns / 1000, us) << ns;
	// the copy range lies inside the buffer
	std::string errors = errorsOf([&] { EXPECT_FALSE(query.copy(&buffer, 60)); });
	EXPECT_NE(errors.find("GLQuery::copy(): can't copy query\n"), std::string::npos) << errors;
	EXPECT_TRUE(GL::check());
}

// a clock is never begun: end alone writes a timestamp
TEST(GLQuery, Clock) {
	NORVANE_GL_CONTEXT();
	GLQuery query;
	ASSERT_TRUE(query.create(Query::TypeClock));
	// The base class logs the reason and the OpenGL class adds its own line after it.
	EXPECT_EQ(errorsOf([&] { EXPECT_FALSE(query.begin()); }), "Query::begin(): can't begin Clock query\nGLQuery::begin(): can't begin query\n");
	ASSERT_TRUE(query.end());
	uint64_t first = 0, second = 0;
	ASSERT_TRUE(query.get(&first, sizeof(first), true));
	EXPECT_GT(first, 0u);
	work();
	// The same query is ended again without a begin, and its new timestamp replaces the first.
	ASSERT_TRUE(query.end());
	ASSERT_TRUE(query.get(&second, sizeof(second), true));
	EXPECT_GT(second, first);

	GLBuffer buffer;
	ASSERT_TRUE(buffer.create(flags_of(Buffer::FlagStorage | Buffer::FlagSource), 8));
	ASSERT_TRUE(query.copy(&buffer, 0));
	// For a clock, get and copy give the same number, with no change of units as there is for
	// TypeTime.
	EXPECT_EQ(readBack<uint64_t>(buffer, 0), second);
	EXPECT_TRUE(GL::check());
}

// nothing drawn: no samples passed
TEST(GLQuery, Samples) {
	NORVANE_GL_CONTEXT();
	for(Query::Type type : { Query::TypeSamples, Query::TypeSamples1 }) {
		SCOPED_TRACE(Query::getTypeName(type));
		GLQuery query;
		ASSERT_TRUE(query.create(type));
		ASSERT_TRUE(query.begin());
		ASSERT_TRUE(query.end());
		// Starting from 1 shows that the zero really came from get.
		uint32_t samples = 1;
		ASSERT_TRUE(query.get(&samples, sizeof(samples), true));
		EXPECT_EQ(samples, 0u);
		EXPECT_TRUE(query.isAvailable());
	}
	EXPECT_TRUE(GL::check());
}

// around a raw dispatch the compute counter is its invocations; get and copy agree
TEST(GLQuery, Statistics) {
	NORVANE_GL_CONTEXT();
	GLQuery query;
	// the release stage's variant hides the extension
	const char *override = getenv("MESA_EXTENSION_OVERRIDE");
	// Where the environment removes the extension, the loader's flag must be off, so that the
	// refusal below is what gets tested.
	if(override && strstr(override, "-GL_ARB_pipeline_statistics_query")) {
		EXPECT_FALSE(GL::hasPipelineStatisticsQuery());
	}
	if(!GL::hasPipelineStatisticsQuery()) {
		EXPECT_EQ(errorsOf([&] { EXPECT_FALSE(query.create(Query::TypeStatistics)); }),
			std::string("GLQuery::create(): unsupported ") + Query::getTypeName(Query::TypeStatistics) + " query type\n");
		EXPECT_FALSE(query.isCreated());
		return;
	}
	GLuint program = GL::createComputeProgramID("#version 430 core\nlayout(local_size_x = 64) in;\nvoid main() { }\n");
	ASSERT_NE(program, 0u);
	ASSERT_TRUE(query.create(Query::TypeStatistics));
	EXPECT_NE(query.getQueryIDs(), nullptr);
	// Statistics are counted by a set of query objects, so there is an array of ids and no single
	// target.
	EXPECT_EQ(query.getQueryTarget(), 0u);
	ASSERT_TRUE(query.begin());
	glUseProgram(program);
	glDispatchCompute(5, 1, 1);
	ASSERT_TRUE(query.end());
	Query::Statistics statistics = {};
	ASSERT_TRUE(query.get(&statistics, sizeof(statistics), true));
	// 5 x 1 x 1 groups of 64 invocations each make 320. Nothing is drawn, so the vertex and
	// fragment counters stay zero.
	EXPECT_EQ(statistics.compute_invocations, 320u);
	EXPECT_EQ(statistics.vertex_invocations, 0u);
	EXPECT_EQ(statistics.fragment_invocations, 0u);

	GLBuffer buffer;
	// Room for 8 bytes in front and one whole structure behind them, the exact size the copy at
	// offset 8 needs.
	ASSERT_TRUE(buffer.create(flags_of(Buffer::FlagStorage | Buffer::FlagSource), 8 + sizeof(Query::Statistics)));
	ASSERT_TRUE(query.copy(&buffer, 8));
	Query::Statistics copied = readBack<Query::Statistics>(buffer, 8);
	EXPECT_EQ(0, memcmp(&copied, &statistics, sizeof(statistics)));
	// A program in use is only marked for deletion, so it is unbound first.
	glUseProgram(0);
	glDeleteProgram(program);
	EXPECT_TRUE(GL::check());
}

TEST(GLQuery, Refusals) {
	NORVANE_GL_CONTEXT();
	GLQuery query;
	ASSERT_TRUE(query.create(Query::TypeTime));
	// A query that was created but never ended has no result to offer.
	EXPECT_FALSE(query.isAvailable());
	uint64_t time = 0;
	// a waiting get of a query never ended would poll forever
	EXPECT_EQ(errorsOf([&] { EXPECT_FALSE(query.get(&time, sizeof(time), true)); }), "GLQuery::get(): query is not ended\n");
	ASSERT_TRUE(query.begin());
	ASSERT_TRUE(query.end());
	// Once begun and ended, the same query gives a result, even with no work in between.
	ASSERT_TRUE(query.get(&time, sizeof(time), true));
	query.clear();
	EXPECT_FALSE(query.isCreated());
	EXPECT_EQ(query.getQueryID(), 0u);
	EXPECT_EQ(query.getType(), Query::TypeUnknown);
	EXPECT_FALSE(GLQuery::check(Query::TypeUnknown));
	EXPECT_TRUE(GL::check());
}

// FlagSignaled's first wait is free; later waits consume signals
TEST(GLFence, SignalAndWait) {
	NORVANE_GL_CONTEXT();
	for(Fence::Flags flags : { Fence::FlagNone, Fence::FlagSemaphore }) {
		SCOPED_TRACE(flags);
		GLFence fence;
		ASSERT_TRUE(fence.create((Fence::Flags)(flags | Fence::FlagSignaled)));
		EXPECT_TRUE(fence.wait());
		// The free first wait leaves no sync object behind, as none was ever made.
		EXPECT_EQ(fence.getFenceSync(), nullptr);
		for(int i = 0; i < 3; i++) {
			work();
			ASSERT_TRUE(fence.signal());
			// Kept before the wait, because the fence forgets the object there and only this copy
			// can show that it was deleted.
			GLsync sync = fence.getFenceSync();
			ASSERT_NE(sync, nullptr);
			ASSERT_TRUE(fence.wait());
			EXPECT_EQ(fence.getFenceSync(), nullptr);
			EXPECT_FALSE(glIsSync(sync));
		}
	}
	EXPECT_TRUE(GL::check());
}

// with FlagExtern clear forgets the sync object, without it deletes it
TEST(GLFence, ClearExtern) {
	NORVANE_GL_CONTEXT();
	for(bool extern_flag : { false, true }) {
		GLFence fence;
		ASSERT_TRUE(fence.create(extern_flag ? Fence::FlagExtern : Fence::FlagNone));
		ASSERT_TRUE(fence.signal());
		GLsync sync = fence.getFenceSync();
		fence.clear();
		EXPECT_EQ(fence.getFenceSync(), nullptr);
		// glIsSync tells the two cases apart: the object is gone without the flag and still alive
		// with it.
		EXPECT_EQ((bool)glIsSync(sync), extern_flag);
		// With FlagExtern the object outlives the fence's clear, so the test has to delete it
		// itself.
		if(extern_flag) glDeleteSync(sync);
	}
	GLFence fence;
	// The cast selects the overload that takes another fence; a null one is refused.
	EXPECT_FALSE(fence.create((Fence*)nullptr));
	EXPECT_TRUE(GL::check());
}
