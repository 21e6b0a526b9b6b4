// OpenGL queries and fences. A query is one query object (eleven for the
// pipeline statistics); a fence is a sync object with a signalled marker
// changed only by compare-and-swap, so that one thread may signal and
// another wait: each signal is consumed by exactly one wait.
#pragma once

#include <core/PelkAtomic.h>
#include <foundation/PelkFence.h>
#include <foundation/PelkQuery.h>
#include <platform/opengl/PelkGL.h>

namespace Pelk {

	class GLQuery : public Query {
	public:

		enum {
			NumStatistics = 11,
		};

		GLQuery();
		virtual ~GLQuery();

		virtual Platform getPlatform() const { return PlatformGL; }

		virtual void clear();
		virtual bool isCreated() const { return (query_id != 0 || query_ids != nullptr); }
		virtual bool isAvailable() const;

		/// The query types this driver can make.
		static bool check(Type type);

		virtual bool create(Type type);

		bool begin();
		/// Also writes the timestamp of a clock query, which is never begun.
		bool end();

		/// Time in microseconds, clock in nanoseconds; a waiting get needs an ended query.
		virtual bool get(void *dest, size_t size, bool wait);
		/// The result into a buffer on the GPU: time and clock both in nanoseconds.
		bool copy(Buffer *buffer, size_t offset);

		GLenum getQueryTarget() const { return query_target; }
		const GLuint *getQueryIDs() const { return query_ids; }
		GLuint getQueryID() const { return query_id; }

		static GLenum getQueryTarget(Type type);
		/// The target of each Statistics member, in member order.
		static GLenum getStatisticsTarget(uint32_t index);

	private:

		GLenum query_target = 0;
		GLuint *query_ids = nullptr;
		GLuint query_id = 0;
	};

	class GLFence : public Fence {
	public:

		GLFence();
		virtual ~GLFence();

		virtual Platform getPlatform() const { return PlatformGL; }

		/// With FlagExtern the sync object is forgotten, not deleted.
		virtual void clear();
		virtual bool isCreated() const { return true; }

		virtual bool create(Flags flags = DefaultFlags);
		/// OpenGL fences are not shared: false.
		virtual bool create(Fence *shared);

		/// A new sync object; waits while an earlier signal is not consumed.
		bool signal();
		/// Consumes one signal (FlagSignaled's first wait is free), then waits
		/// on the CPU or, with FlagSemaphore, on the GPU.
		bool wait();

		GLsync getFenceSync() const { return fence_sync; }

	private:

		// spins until the marker goes from expected to desired; a Warning once a second passed
		void change_marker(int32_t expected, int32_t desired, const char *operation);

		Atomici32 fence_lock;
		volatile bool is_signaled = false;
		GLsync volatile fence_sync = nullptr;
	};

} // namespace Pelk
