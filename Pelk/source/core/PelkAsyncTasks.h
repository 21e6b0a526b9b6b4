// Functions run as tasks of a pool, or on the calling thread when there is no
// pool, the pool has no workers or it gives no task. Every function writes
// its own part of the result, so the result does not depend on where the
// functions ran.
#pragma once

#include "PelkAsync.h"

namespace Pelk {

	class AsyncTasks {
	public:
		/// num: functions expected, reserved up front with a pool.
		AsyncTasks(Async *async, uint32_t num) : async((async && async->getNumThreads()) ? async : nullptr) {
			if(this->async) tasks.reserve(num);
		}
		~AsyncTasks() { wait(); }

		template <class F, class... T> void run(const F &func, T... values) {
			if(async) {
				Async::Task task = async->run();
				if(task) {
					task.run(makeAsyncFunction(func, values...));
					tasks.append(task);
					return;
				}
			}
			func(values...);
		}

		/// Waits for every function issued so far.
		void wait() {
			if(tasks.size() == 0) return;
			async->wait(tasks);
			// drop the references now: the records and their functions go with them
			for(uint32_t i = 0; i < tasks.size(); i++) tasks[i] = Async::Task();
			tasks.clear();
		}

	private:
		AsyncTasks(const AsyncTasks&) = delete;
		AsyncTasks &operator=(const AsyncTasks&) = delete;

		Async *async;
		ArrayStack<Async::Task, 1024> tasks;
	};

} // namespace Pelk
