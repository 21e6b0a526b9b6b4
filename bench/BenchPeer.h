// Timing of a benchmark that runs ours and a peer on the same input in every
// iteration: the seconds between two clock points, and the counters of the
// pair (ours_ms, and peer_ms with "ratio", our time divided by the peer's,
// when the peer ran), from the sums of the iterations or from either side's
// best iteration.
#pragma once

#include <chrono>
#include <cstdint>

#include <benchmark/benchmark.h>

namespace NorvaneBench {

	using Clock = std::chrono::steady_clock;

	inline double seconds(Clock::time_point t0, Clock::time_point t1) {
		return std::chrono::duration<double>(t1 - t0).count();
	}

	/// ours and peer: the seconds summed over the iterations; items: processed per iteration.
	inline void report(benchmark::State &state, double ours, double peer, int64_t items) {
		state.counters["ours_ms"] = benchmark::Counter(ours * 1000.0 / (double)state.iterations());
		if(peer > 0.0) {
			state.counters["peer_ms"] = benchmark::Counter(peer * 1000.0 / (double)state.iterations());
			state.counters["ratio"] = benchmark::Counter(ours / peer);
		}
		state.SetItemsProcessed((int64_t)state.iterations() * items);
	}

	/// ours and peer: either side's best iteration in seconds (a shared machine's slow moments only add time).
	inline void report_best(benchmark::State &state, double ours, double peer) {
		state.counters["ours_ms"] = benchmark::Counter(ours * 1000.0);
		state.counters["peer_ms"] = benchmark::Counter(peer * 1000.0);
		state.counters["ratio"] = benchmark::Counter(ours / peer);
	}

} // namespace NorvaneBench
