// libstdc++ counts shared_ptr references without atomics while the process
// has a single thread; handles always count atomically. A benchmark that
// pairs them starts one short thread first, so that both sides pay atomics.
#pragma once

#include <thread>

namespace NorvaneBench {

	inline void makeThreaded() {
		static bool once = (std::thread([]() { }).join(), true);
		(void)once;
	}

} // namespace NorvaneBench
