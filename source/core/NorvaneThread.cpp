/*
 * Runs the public Thread on an implementation thread that lives inside the public object. The
 * constructor builds it there, the members find it again through ThreadImpl::get and forward to
 * it, and the destructor ends it. Control also comes back the other way: the implementation's
 * process() calls the public process(), which only logs an error unless a derived class overrides
 * it.
 */
#include <new>

#include <core/NorvaneThread.h>
#include <core/PelkLog.h>
#include <core/PelkThread.h>

namespace Norvane {

	/// The implementation thread, built in the public object's reserved words.
	struct Thread::ThreadImpl final : public Pelk::Thread {
		explicit ThreadImpl(Norvane::Thread *t) : thread(t) { }
		void process() override { thread->process(); }

		static ThreadImpl &get(Norvane::Thread &t) { return *std::launder(reinterpret_cast<ThreadImpl*>(t.reserved)); }
		static const ThreadImpl &get(const Norvane::Thread &t) { return *std::launder(reinterpret_cast<const ThreadImpl*>(t.reserved)); }

		// Back pointer set once at construction, so the public object must stay at its address.
		Norvane::Thread *thread;
	};

	Thread::Thread() {
		// layouts the public object relies on
		static_assert(sizeof(ThreadImpl) <= sizeof(reserved), "Thread: the implementation fits the reserved words");
		static_assert(alignof(ThreadImpl) <= alignof(void*), "Thread: the reserved words align the implementation");
		// With 8-byte pointers this is 200 bytes: 8 for the table pointer and 192 for the
		// implementation.
		static_assert(sizeof(Thread) == 25 * sizeof(void*), "Thread: table pointer and 24 reserved words");
		static_assert(sizeof(Pelk::ThreadID) <= sizeof(ThreadID), "Thread: the identifier fits");
		new(reserved) ThreadImpl(this);
	}

	// The object came from placement new, so its destructor has to be called by hand.
	Thread::~Thread() {
		// cancels a thread that still runs
		ThreadImpl::get(*this).~ThreadImpl();
	}

	const char *Thread::getClassName() const {
		return "Thread";
	}

	const char *Thread::getClassNamePtr() {
		return "Thread";
	}

	bool Thread::run(uint32_t stack) {
		return ThreadImpl::get(*this).run(stack);
	}

	bool Thread::stop(bool wait) {
		return ThreadImpl::get(*this).stop(wait);
	}

	bool Thread::wait() {
		return ThreadImpl::get(*this).wait();
	}

	bool Thread::signal() {
		return ThreadImpl::get(*this).signal();
	}

	bool Thread::terminate() {
		return ThreadImpl::get(*this).terminate();
	}

	bool Thread::isRunning() const {
		return ThreadImpl::get(*this).isRunning();
	}

	bool Thread::isStopped() const {
		return ThreadImpl::get(*this).isStopped();
	}

	bool Thread::isWaiting() const {
		return ThreadImpl::get(*this).isWaiting();
	}

	ThreadID Thread::getID() const {
		return (ThreadID)ThreadImpl::get(*this).getID();
	}

	void Thread::process() {
		Pelk::Log::print(Pelk::Log::Error, "Thread::process(): is called\n");
	}

} // namespace Norvane
