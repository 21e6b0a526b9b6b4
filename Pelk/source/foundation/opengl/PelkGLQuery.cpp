// OpenGL queries and fences.
#include <chrono>
#include <thread>

#include <core/PelkLog.h>

#include "PelkGLBuffer.h"
#include "PelkGLQuery.h"

namespace Pelk {

	namespace GLQueryTables {

		// indexed by Query::Type
		constexpr GLenum query_targets[] = { 0, GL_TIME_ELAPSED, GL_TIMESTAMP, GL_SAMPLES_PASSED, GL_ANY_SAMPLES_PASSED, 0 };
		// The two zeros are types without a single target; create() gives statistics an array of
		// queries instead.
		static_assert(sizeof(query_targets) / sizeof(query_targets[0]) == Query::NumTypes, "one target per query type");

		// in the order of the members of Query::Statistics
		constexpr GLenum statistics_targets[] = {
			GL_VERTICES_SUBMITTED,
			GL_PRIMITIVES_SUBMITTED,
			GL_VERTEX_SHADER_INVOCATIONS,
			GL_TESS_CONTROL_SHADER_PATCHES,
			GL_TESS_EVALUATION_SHADER_INVOCATIONS,
			GL_GEOMETRY_SHADER_INVOCATIONS,
			GL_GEOMETRY_SHADER_PRIMITIVES_EMITTED,
			GL_FRAGMENT_SHADER_INVOCATIONS,
			GL_COMPUTE_SHADER_INVOCATIONS,
			GL_CLIPPING_INPUT_PRIMITIVES,
			GL_CLIPPING_OUTPUT_PRIMITIVES,
		};
		static_assert(sizeof(statistics_targets) / sizeof(statistics_targets[0]) == GLQuery::NumStatistics, "one target per statistics member");
		// get() writes the structure through a uint64_t pointer, so padding or a member of another
		// size would shift the values.
		static_assert(sizeof(Query::Statistics) == sizeof(uint64_t) * GLQuery::NumStatistics, "one 64-bit counter per target");

	} // namespace GLQueryTables

	/*
	 */
	GLQuery::GLQuery() : Query(Maxu32) {

	}

	GLQuery::~GLQuery() {
		clear();
	}

	/*
	 */
	void GLQuery::clear() {
		// create() fills either query_ids or query_id, never both, and a non-null array is what
		// marks a statistics query here. The names must be deleted before the array that holds
		// them.
		if(query_ids) {
			glDeleteQueries(NumStatistics, query_ids);
			delete [] query_ids;
			query_ids = nullptr;
		}
		query_target = 0;
		if(query_id) glDeleteQueries(1, &query_id);
		query_id = 0;
		Query::clear();
	}

	/*
	 */
	GLenum GLQuery::getQueryTarget(Type type) {
		return ((uint32_t)type < NumTypes) ? GLQueryTables::query_targets[type] : 0;
	}

	GLenum GLQuery::getStatisticsTarget(uint32_t index) {
		PELK_ASSERT(index < NumStatistics, "GLQuery::getStatisticsTarget(): invalid index");
		return GLQueryTables::statistics_targets[index];
	}

	// The first four types are taken as given; statistics depend on the driver.
	bool GLQuery::check(Type type) {
		if(type == TypeTime || type == TypeClock || type == TypeSamples || type == TypeSamples1) return true;
		if(type == TypeStatistics) return GL::hasPipelineStatisticsQuery();
		return false;
	}

	/*
	 */
	bool GLQuery::create(Type type) {
		PELK_ASSERT(type > TypeUnknown, "GLQuery::create(): invalid query type");
		clear();
		// Set before the support test; the failure path at the end calls clear() again.
		query_type = type;
		if(type == TypeStatistics && check(type)) {
			// One name per counter, since a GL query object measures a single target. query_target
			// stays 0 for this type.
			query_ids = new GLuint[NumStatistics];
			glGenQueries(NumStatistics, query_ids);
			return true;
		}
		if(type != TypeStatistics && check(type)) {
			query_target = getQueryTarget(type);
			glGenQueries(1, &query_id);
			return true;
		}
		Log::printf(Log::Error, "GLQuery::create(): unsupported %s query type\n", getTypeName(type));
		clear();
		return false;
	}

	/*
	 */
	bool GLQuery::begin() {
		if(!check_begin()) {
			Log::print(Log::Error, "GLQuery::begin(): can't begin query\n");
			return false;
		}
		if(isStatistics()) {
			// All eleven run at the same time, which GL allows because each has its own target. It
			// allows one active query per target, so two queries of the same type must not overlap
			// in a context.
			for(uint32_t i = 0; i < NumStatistics; i++) glBeginQuery(GLQueryTables::statistics_targets[i], query_ids[i]);
		} else {
			glBeginQuery(query_target, query_id);
		}
		query_began = true;
		return true;
	}

	bool GLQuery::end() {
		if(!check_end()) {
			Log::print(Log::Error, "GLQuery::end(): can't end query\n");
			return false;
		}
		if(isClock()) {
			// The GPU writes the timestamp once it has finished the commands issued before this
			// one, so a single call replaces the begin and end pair.
			glQueryCounter(query_id, GL_TIMESTAMP);
		} else if(isStatistics()) {
			// the reverse of the begin order
			for(uint32_t i = NumStatistics; i > 0; i--) glEndQuery(GLQueryTables::statistics_targets[i - 1]);
		} else {
			glEndQuery(query_target);
		}
		query_began = false;
		// From here on isAvailable() asks the driver and get() accepts the query; before that both
		// return false without a GL result call.
		query_ended = true;
		return true;
	}

	/*
	 */
	bool GLQuery::isAvailable() const {
		PELK_ASSERT(isCreated(), "GLQuery::isAvailable(): query is not created");
		if(!query_ended) return false;
		GLuint available = 0;
		// For statistics the query at index 10 answers for the group. get() reads each of the
		// others with GL_QUERY_RESULT, which blocks until that one is ready too.
		glGetQueryObjectuiv((query_ids) ? query_ids[NumStatistics - 1] : query_id, GL_QUERY_RESULT_AVAILABLE, &available);
		return (available != 0);
	}

	bool GLQuery::get(void *dest, size_t size, bool wait) {
		if(!check_get(size)) {
			Log::print(Log::Error, "GLQuery::get(): can't get query\n");
			return false;
		}
		// a query that was never ended has no result to wait for
		if(!query_ended) {
			Log::print(Log::Error, "GLQuery::get(): query is not ended\n");
			return false;
		}
		// Polls and gives up the time slice between tries. Without wait the result calls below
		// still block in the driver until the result exists, so a caller that must not stall tests
		// isAvailable() first.
		if(wait) {
			while(!isAvailable()) std::this_thread::yield();
		}
		if(isTime()) {
			// Nanoseconds divided down to whole microseconds: 1,234,567 becomes 1234.
			GLuint64 time = 0;
			glGetQueryObjectui64v(query_id, GL_QUERY_RESULT, &time);
			*static_cast<uint64_t*>(dest) = time / 1000;
		} else if(isClock()) {
			GLuint64 time = 0;
			glGetQueryObjectui64v(query_id, GL_QUERY_RESULT, &time);
			*static_cast<uint64_t*>(dest) = time;
		} else if(isSamplesType()) {
			// Sample results are 32 bits wide, so only four bytes of dest are written, against
			// eight for time and clock. GL_ANY_SAMPLES_PASSED gives just zero or non-zero.
			GLuint samples = 0;
			glGetQueryObjectuiv(query_id, GL_QUERY_RESULT, &samples);
			*static_cast<uint32_t*>(dest) = samples;
		} else if(isStatistics()) {
			uint64_t *values = static_cast<uint64_t*>(dest);
			for(uint32_t i = 0; i < NumStatistics; i++) {
				GLuint64 value = 0;
				glGetQueryObjectui64v(query_ids[i], GL_QUERY_RESULT, &value);
				values[i] = value;
			}
		} else {
			Log::printf(Log::Error, "GLQuery::get(): can't get %s query\n", getTypeName());
			return false;
		}
		return true;
	}

	bool GLQuery::copy(Buffer *buffer, size_t offset) {
		if(!check_copy(buffer, offset)) {
			Log::print(Log::Error, "GLQuery::copy(): can't copy query\n");
			return false;
		}
		// The results go straight into the GL buffer, without a round trip through CPU memory.
		GLuint buffer_id = cast<GLBuffer*>(buffer)->getBufferID();
		if(isTimeType()) {
			glGetQueryBufferObjectui64v(query_id, buffer_id, GL_QUERY_RESULT, (GLintptr)offset);
		} else if(isSamplesType()) {
			glGetQueryBufferObjectuiv(query_id, buffer_id, GL_QUERY_RESULT, (GLintptr)offset);
		} else if(isStatistics()) {
			// Counters are packed as 64-bit values in the order get() uses: with offset 256 the
			// one at index 3 lands at 280 and the last at 336, 88 bytes in all.
			for(uint32_t i = 0; i < NumStatistics; i++) glGetQueryBufferObjectui64v(query_ids[i], buffer_id, GL_QUERY_RESULT, (GLintptr)(offset + sizeof(uint64_t) * i));
		} else {
			Log::printf(Log::Error, "GLQuery::copy(): can't copy %s query\n", getTypeName());
			return false;
		}
		return true;
	}

	/*
	 */
	GLFence::GLFence() : Fence(Maxu32) {

	}

	GLFence::~GLFence() {
		clear();
	}

	/*
	 */
	void GLFence::clear() {
		// Dropping the pointer first makes the delete below skip the application's sync object.
		if(hasFlag(FlagExtern)) fence_sync = nullptr;
		is_signaled = false;
		// Set outright instead of by compare-and-swap, so no other thread may be inside signal()
		// or wait() during clear() or create().
		fence_lock.set(0);
		if(fence_sync) glDeleteSync(fence_sync);
		fence_sync = nullptr;
		Fence::clear();
	}

	bool GLFence::create(Flags flags) {
		clear();
		if(!init(flags)) {
			Log::print(Log::Error, "GLFence::create(): can't init fence\n");
			return false;
		}
		// No sync object is made here: the first one comes from signal(), and the free first wait
		// needs none.
		is_signaled = hasFlag(FlagSignaled);
		return true;
	}

	bool GLFence::create(Fence *shared) {
		(void)shared;
		return false;
	}

	/*
	 */
	void GLFence::change_marker(int32_t expected, int32_t desired, const char *operation) {
		if(fence_lock.cas(expected, desired)) return;
		// the other thread's half of the pair: poll with pauses, and say so once
		// when it takes long, so that a pair that never completes is visible
		auto start = std::chrono::steady_clock::now();
		bool warned = false;
		// The second only triggers the warning; there is no timeout. A wait() whose signal never
		// comes spins for good, so on a single thread signal() has to come first.
		while(!fence_lock.cas(expected, desired)) {
			std::this_thread::yield();
			if(!warned && std::chrono::steady_clock::now() - start > std::chrono::seconds(1)) {
				Log::printf(Log::Warning, "GLFence::%s(): %s fence is waiting for the other thread\n", operation, getDescription().get());
				warned = true;
			}
		}
	}

	// The marker: 0 no signal, 1 one pending signal, 2 a signal or wait moving
	// the sync object. The sync is handed over under 2, so a waiter that took
	// it never sees it deleted or replaced by the next signal.
	bool GLFence::signal() {
		// Made before the marker is taken, so it covers the commands issued up to this call, even
		// if the thread then spins for the earlier signal to be consumed.
		GLsync sync = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
		change_marker(0, 2, "signal");
		// the sync of a failed wait
		if(fence_sync) glDeleteSync(fence_sync);
		fence_sync = sync;
		// Published only after fence_sync is stored: a waiter that sees 1 finds the new sync in
		// place.
		fence_lock.cas(2, 1);
		return true;
	}

	bool GLFence::wait() {
		if(is_signaled) {
			// The marker isn't touched, so a signal already pending stays for the next wait.
			is_signaled = false;
			return true;
		}
		change_marker(1, 2, "wait");
		GLsync sync = fence_sync;
		fence_sync = nullptr;
		// Released before the real wait, which uses the local copy: the other thread can signal
		// again while this one still blocks on the old sync.
		fence_lock.cas(2, 0);
		if(hasFlag(FlagSemaphore)) {
			// Only queues the wait on the GPU and returns at once. Deleting the sync below is
			// allowed, as GL keeps it until pending waits are done.
			glWaitSync(sync, 0, GL_TIMEOUT_IGNORED);
		} else {
			// The largest 64-bit timeout in nanoseconds, centuries long, so in practice the call
			// ends by a signal or an error.
			GLenum status = glClientWaitSync(sync, 0, 0xFFFFFFFFFFFFFFFFull);
			if(status == GL_TIMEOUT_EXPIRED || status == GL_WAIT_FAILED) {
				Log::printf(Log::Error, "GLFence::wait(): can't wait %s fence 0x%04x\n", getDescription().get(), status);
				GL::check();
				// the sync stays in place for the next signal to delete, unless one came already
				if(fence_lock.cas(0, 2)) {
					// The marker goes back to 0, not 1: the sync is only parked for deletion by
					// signal() or clear(), and the next wait() needs a new signal.
					fence_sync = sync;
					fence_lock.cas(2, 0);
				} else {
					// The marker had left 0, so a newer signal owns fence_sync and the old one is
					// deleted here, exactly once.
					glDeleteSync(sync);
				}
				return false;
			}
		}
		glDeleteSync(sync);
		return true;
	}

} // namespace Pelk
