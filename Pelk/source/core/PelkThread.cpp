#include <cerrno>

#include "PelkLog.h"
#include "PelkThread.h"

namespace Pelk {

	// a POSIX call's result is its error number: hand it to printe through errno
	static void report_error(const char *message, int error) {
		errno = error;
		Log::printe(Log::Error, message);
	}

	Thread::Thread() : thread(0), is_running(false), is_stopped(true), is_waiting(false) {
		pthread_mutex_init(&mutex, nullptr);
		pthread_cond_init(&event, nullptr);
	}

	Thread::~Thread() {
		// a thread still running is cancelled; terminate returns after it has ended
		terminate();
		pthread_cond_destroy(&event);
		pthread_mutex_destroy(&mutex);
	}

	bool Thread::run(uint32_t stack) {
		// a stopped thread may still be ending: it owns the object until is_stopped
		if(isRunning() || !isStopped()) {
			Log::print(Log::Error, "Thread::run(): is already running\n");
			return false;
		}
		set_running(true);
		set_stopped(false);

		pthread_attr_t attr;
		int error = pthread_attr_init(&attr);
		if(error == 0) {
			error = pthread_attr_setstacksize(&attr, stack);
			if(error == 0) error = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
			if(error == 0) {
				// the new thread clears the identifier under the mutex when it ends,
				// so it is stored before the thread can get there
				ThreadMutexLock holder(mutex);
				ThreadID id = 0;
				error = pthread_create(&id, &attr, entry, this);
				if(error == 0) set_id(id);
			}
			pthread_attr_destroy(&attr);
		}
		if(error != 0) {
			// runnable again
			set_running(false);
			set_stopped(true);
			report_error("Thread::run(): can't create thread\n", error);
			return false;
		}
		return true;
	}

	void *Thread::entry(void *data) {
		Thread *self = static_cast<Thread*>(data);
		// runs when process returns and when a cancellation unwinds it
		struct Finish {
			Thread *thread;
			~Finish() { thread->finish(); }
		} finish { self };
		pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
		pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, nullptr);
		self->process();
		return nullptr;
	}

	void Thread::finish() {
		pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
		{
			ThreadMutexLock holder(mutex);
			set_running(false);
			set_waiting(false);
			set_id(0);
		}
		// the last access to the object
		set_stopped(true);
	}

	bool Thread::stop(bool wait) {
		if(!isRunning()) return false;
		set_running(false);
		set_waiting(false);
		int error = 0;
		{
			ThreadMutexLock holder(mutex);
			error = pthread_cond_signal(&event);
		}
		if(error != 0) {
			report_error("Thread::signal(): can't send a signal\n", error);
			return false;
		}
		if(wait) {
			while(!isStopped()) { }
		}
		return true;
	}

	bool Thread::wait() {
		if(!isRunning()) return false;
		return sleep(nullptr);
	}

	bool Thread::wait(SpinLock &held) {
		if(!isRunning()) {
			held.unlock();
			return false;
		}
		return sleep(&held);
	}

	bool Thread::sleep(SpinLock *held) {
		int error = 0;
		{
			ThreadMutexLock holder(mutex);
			if(held) held->unlock();
			// stop() clears the flag before it signals under the mutex: tested
			// here, its signal cannot be missed
			if(!isRunning()) return false;
			set_waiting(true);
			error = pthread_cond_wait(&event, &mutex);
			set_waiting(false);
		}
		if(error != 0) {
			report_error("Thread::wait(): can't wait signal\n", error);
			return false;
		}
		return true;
	}

	bool Thread::signal() {
		if(!isRunning()) return false;
		int error = 0;
		{
			ThreadMutexLock holder(mutex);
			error = pthread_cond_signal(&event);
		}
		if(error != 0) {
			report_error("Thread::signal(): can't send a signal\n", error);
			return false;
		}
		return true;
	}

	bool Thread::terminate() {
		int error = 0;
		{
			ThreadMutexLock holder(mutex);
			// under the mutex the identifier names a live thread or is 0
			ThreadID id = thread;
			if(id != 0) {
				set_running(false);
				set_waiting(false);
				error = pthread_cancel(id);
			}
		}
		if(error != 0) {
			report_error("Thread::terminate(): can't terminate thread\n", error);
			return false;
		}
		// the cancelled thread unwinds and marks itself stopped last
		while(!isStopped()) { }
		return true;
	}

} // namespace Pelk
