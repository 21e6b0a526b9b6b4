// Thread over a detached POSIX thread that runs process() once.
//
// The thread runs with asynchronous cancellation, except while it sleeps in
// wait(): there cancellation is deferred, so that a cancelled sleeper gives
// its mutex back before it ends. terminate() returns only once the cancelled
// thread has run its clean-up, so the object may be destroyed right after.
//
// The flags are atomic words read without locks: hints between the owner and
// the running thread. is_stopped is the last word the thread writes: once it
// reads true the thread no longer touches the object.
#pragma once

#include <pthread.h>

#include "PelkAtomic.h"

namespace Pelk {

	using ThreadID = pthread_t;

	/// Holds a POSIX mutex for the life of a block, with cancellation deferred
	/// meanwhile: a thread cancelled in a condition wait under the mutex takes
	/// it back, and gives it back here as it unwinds. The caller's type of
	/// cancellation returns after the unlock, where a cancellation that
	/// arrived meanwhile is acted on.
	class ThreadMutexLock {
	public:
		explicit ThreadMutexLock(pthread_mutex_t &m) : mutex(m) {
			pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, &type);
			pthread_mutex_lock(&mutex);
		}
		~ThreadMutexLock() {
			pthread_mutex_unlock(&mutex);
			pthread_setcanceltype(type, nullptr);
		}

	private:
		ThreadMutexLock(const ThreadMutexLock&) = delete;
		ThreadMutexLock &operator=(const ThreadMutexLock&) = delete;

		pthread_mutex_t &mutex;
		int type = PTHREAD_CANCEL_DEFERRED;
	};

	class Thread {
	public:
		Thread();
		virtual ~Thread();

		/// Starts the thread with a stack of stack bytes.
		bool run(uint32_t stack);
		/// Asks process() to end; with wait true returns after it has ended.
		bool stop(bool wait);
		/// Puts the calling thread to sleep until signal(); false when the thread does not run.
		bool wait();
		/// Wakes the thread sleeping in wait().
		bool signal();
		/// Cancels the thread and returns after it has ended.
		bool terminate();

		bool isRunning() const { return __atomic_load_n(&is_running, __ATOMIC_SEQ_CST); }
		bool isStopped() const { return __atomic_load_n(&is_stopped, __ATOMIC_SEQ_CST); }
		bool isWaiting() const { return __atomic_load_n(&is_waiting, __ATOMIC_SEQ_CST); }
		ThreadID getID() const { return __atomic_load_n(&thread, __ATOMIC_SEQ_CST); }

	protected:
		static void *entry(void *data);

		/// The code of the thread; a loop tests isRunning() to know when to end.
		virtual void process() = 0;

		/// wait() for a caller that holds held: the lock is released once the
		/// thread's mutex is taken, so a signal() sent under held is never lost.
		bool wait(SpinLock &held);

	private:
		Thread(const Thread&) = delete;
		Thread &operator=(const Thread&) = delete;

		bool sleep(SpinLock *held);
		void finish();

		void set_running(bool value) { __atomic_store_n(&is_running, value, __ATOMIC_SEQ_CST); }
		void set_stopped(bool value) { __atomic_store_n(&is_stopped, value, __ATOMIC_SEQ_CST); }
		void set_waiting(bool value) { __atomic_store_n(&is_waiting, value, __ATOMIC_SEQ_CST); }
		void set_id(ThreadID id) { __atomic_store_n(&thread, id, __ATOMIC_SEQ_CST); }

		pthread_mutex_t mutex;
		pthread_cond_t event;
		ThreadID thread;			// 0 when no thread runs; changed under mutex
		volatile bool is_running;
		volatile bool is_stopped;
		volatile bool is_waiting;
	};

} // namespace Pelk
