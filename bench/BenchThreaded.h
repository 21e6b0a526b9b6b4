// libstdc++ counts shared_ptr references without atomics while the process
// has a single thread; handles always count atomically. A benchmark that
// pairs them starts one short thread first, so that both sides pay atomics.
//
// A row that says N threads runs ours on a pool of exactly N workers beside
// the peer on N threads, below the minimum that Async::init keeps for
// applications.
#pragma once

#include <map>
#include <memory>
#include <thread>

#include <core/PelkAsync.h>

namespace NorvaneBench {

	inline void makeThreaded() {
		static bool once = (std::thread([]() { }).join(), true);
		(void)once;
	}

	/// The run's pool of exactly workers workers (1 to Async::MaxThreads), 1 MiB stacks.
	inline Pelk::Async &pool(uint32_t workers) {
		static std::map<uint32_t, std::unique_ptr<Pelk::Async>> pools;
		std::unique_ptr<Pelk::Async> &ret = pools[workers];
		if(!ret) {
			ret = std::make_unique<Pelk::Async>();
			ret->initExact(workers, 1024 * 1024);
		}
		return *ret;
	}

} // namespace NorvaneBench
