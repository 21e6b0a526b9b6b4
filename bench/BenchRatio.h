// Pairs of benchmarks whose time ratio the benchmark program prints after the
// runs: our time divided by the peer's time, both from the same run. A pair
// names two benchmark families; each run of ours is matched with the peer's run
// of the same arguments (the rest of the name: arguments, threads, time mode).
#pragma once

namespace NorvaneBench {

	/// Registers a pair; returns a value to initialise a static with.
	int ratio(const char *ours, const char *peer);

} // namespace NorvaneBench

#define NORVANE_BENCH_RATIO_CAT2(A, B) A##B
#define NORVANE_BENCH_RATIO_CAT(A, B) NORVANE_BENCH_RATIO_CAT2(A, B)
/// NORVANE_BENCH_RATIO("BM_Ours", "BM_Peer"): at file scope, once per pair.
#define NORVANE_BENCH_RATIO(OURS, PEER) [[maybe_unused]] static const int NORVANE_BENCH_RATIO_CAT(norvane_bench_ratio_, __LINE__) = NorvaneBench::ratio(OURS, PEER)
