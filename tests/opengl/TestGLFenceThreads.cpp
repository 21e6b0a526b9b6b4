// The fence's cross-thread contract on a stand-in of the four sync calls,
// so no context is needed on either thread: every signal is consumed by
// exactly one wait, and each sync object is waited on and deleted once, by
// the thread that took it.
#include <atomic>
#include <mutex>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include <foundation/opengl/PelkGLQuery.h>

#include "NorvaneTestLog.h"

using namespace Pelk;

namespace {

	struct SyncStandIn {
		struct Record {
			int waits = 0;
			int deletes = 0;
		};
		std::mutex mutex;
		std::map<uintptr_t, Record> syncs;
		uintptr_t next = 1;
		std::atomic<int> calls { 0 };

		static SyncStandIn *current;

		SyncStandIn() {
			current = this;
			saved_fence = glFenceSync;
			saved_client_wait = glClientWaitSync;
			saved_wait = glWaitSync;
			saved_delete = glDeleteSync;
			glFenceSync = [](GLenum, GLbitfield) -> GLsync {
				std::lock_guard<std::mutex> guard(current->mutex);
				current->calls++;
				uintptr_t id = current->next++;
				current->syncs[id];
				return reinterpret_cast<GLsync>(id);
			};
			glClientWaitSync = [](GLsync sync, GLbitfield, GLuint64) -> GLenum {
				std::lock_guard<std::mutex> guard(current->mutex);
				current->calls++;
				current->syncs[reinterpret_cast<uintptr_t>(sync)].waits++;
				return GL_ALREADY_SIGNALED;
			};
			glWaitSync = [](GLsync sync, GLbitfield, GLuint64) {
				std::lock_guard<std::mutex> guard(current->mutex);
				current->calls++;
				current->syncs[reinterpret_cast<uintptr_t>(sync)].waits++;
			};
			glDeleteSync = [](GLsync sync) {
				std::lock_guard<std::mutex> guard(current->mutex);
				current->calls++;
				current->syncs[reinterpret_cast<uintptr_t>(sync)].deletes++;
			};
		}
		~SyncStandIn() {
			glFenceSync = saved_fence;
			glClientWaitSync = saved_client_wait;
			glWaitSync = saved_wait;
			glDeleteSync = saved_delete;
			current = nullptr;
		}

		PFNGLFENCESYNCPROC saved_fence;
		PFNGLCLIENTWAITSYNCPROC saved_client_wait;
		PFNGLWAITSYNCPROC saved_wait;
		PFNGLDELETESYNCPROC saved_delete;
	};

	SyncStandIn *SyncStandIn::current = nullptr;

} // namespace

TEST(GLFenceThreads, SignalOnOneThreadWaitOnAnother) {
	for(Fence::Flags flags : { Fence::FlagNone, Fence::FlagSemaphore }) {
		SCOPED_TRACE(flags);
		SyncStandIn stand_in;
		constexpr int rounds = 2000;
		{
			GLFence fence;
			ASSERT_TRUE(fence.create(flags));
			std::atomic<int> waited { 0 };
			std::thread waiter([&] {
				for(int i = 0; i < rounds; i++) {
					if(fence.wait()) waited++;
				}
			});
			for(int i = 0; i < rounds; i++) fence.signal();
			waiter.join();
			EXPECT_EQ(waited.load(), rounds);
			EXPECT_EQ(fence.getFenceSync(), nullptr);
		}
		ASSERT_EQ(stand_in.syncs.size(), (size_t)rounds);
		for(const auto &[id, record] : stand_in.syncs) {
			ASSERT_EQ(record.waits, 1) << id;
			ASSERT_EQ(record.deletes, 1) << id;
		}
	}
}

// the free first wait of FlagSignaled makes no call; the next one needs a signal
TEST(GLFenceThreads, SignaledFirstWaitIsFree) {
	SyncStandIn stand_in;
	GLFence fence;
	ASSERT_TRUE(fence.create(Fence::FlagSignaled));
	EXPECT_TRUE(fence.wait());
	EXPECT_EQ(stand_in.calls.load(), 0);
	std::thread signaller([&] { fence.signal(); });
	EXPECT_TRUE(fence.wait());
	signaller.join();
	EXPECT_EQ(stand_in.calls.load(), 3);
}

// a wait left alone says so once after a second, and still completes
TEST(GLFenceThreads, LongWaitWarns) {
	SyncStandIn stand_in;
	GLFence fence;
	ASSERT_TRUE(fence.create());
	NorvaneTest::LogLines log(Log::Warning);
	std::thread signaller([&] {
		std::this_thread::sleep_for(std::chrono::milliseconds(1300));
		fence.signal();
	});
	EXPECT_TRUE(fence.wait());
	signaller.join();
	ASSERT_EQ(log.lines.size(), 1u) << log.text();
	EXPECT_NE(log.lines[0].find("GLFence::wait(): "), std::string::npos) << log.text();
	EXPECT_NE(log.lines[0].find("fence is waiting for the other thread"), std::string::npos) << log.text();
}
