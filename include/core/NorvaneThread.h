// Thread of the application: derive from it and override process(), which
// runs once on a new detached thread started by run().
//
//     class Worker : public Norvane::Thread {
//         void process() override {
//             while(isRunning()) { work(); wait(); }
//         }
//     };
//
// A derived class stops its thread (stop(true)) before its own members go:
// the destructor here cancels a thread that still runs, but only after the
// derived parts are gone. The object is neither copied nor shared.
#pragma once

#include "NorvaneBase.h"

namespace Norvane {

	/// Identifier of a running thread; 0 when none runs.
	using ThreadID = uint64_t;

	class NORVANE_API Thread {
	public:
		Thread();
		virtual ~Thread();

		virtual const char *getClassName() const;
		static const char *getClassNamePtr();

		/// Starts the thread with a stack of stack bytes.
		bool run(uint32_t stack);
		/// Asks process() to end (isRunning() turns false) and wakes the thread;
		/// with wait true returns after process() has returned.
		bool stop(bool wait);
		/// Puts the calling thread to sleep until signal().
		bool wait();
		/// Wakes the thread sleeping in wait().
		bool signal();
		/// Cancels the thread at once and returns after it has ended.
		bool terminate();

		bool isRunning() const;
		bool isStopped() const;
		bool isWaiting() const;
		ThreadID getID() const;

	protected:
		/// The code of the thread.
		virtual void process();

	private:
		Thread(const Thread&) = delete;
		Thread &operator=(const Thread&) = delete;

		struct ThreadImpl;
		alignas(void*) unsigned char reserved[24 * sizeof(void*)];
	};

} // namespace Norvane
