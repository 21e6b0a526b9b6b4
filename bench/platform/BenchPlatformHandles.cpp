// Copy and release of the device model's public handles, whose records carry
// extra members, against std::shared_ptr copy and reset.
#include <memory>

#include <benchmark/benchmark.h>

#include <BenchRatio.h>
#include <BenchThreaded.h>

#include "../../source/platform/NorvaneContextPelk.h"

namespace {

	void BM_PlatformHandleCopyRelease(benchmark::State &state) {
		NorvaneBench::makeThreaded();
		// The handle is made once before the loop, so building the Offscreen stays out of the
		// timing and a pass measures one copy and one release.
		Norvane::Context context = Norvane::ContextImpl::NR(new Pelk::Offscreen(0), true);
		for(auto _ : state) {
			// The cast makes the argument const, so overload resolution sees a const Context& and
			// not a plain modifiable one.
			Norvane::Context copy(static_cast<const Norvane::Context&>(context));
			benchmark::DoNotOptimize(copy);
			copy.clearPtr();
			benchmark::ClobberMemory();
		}
	}
	void BM_PlatformSharedPtrCopyReset(benchmark::State &state) {
		NorvaneBench::makeThreaded();
		std::shared_ptr<Pelk::Offscreen> context = std::make_shared<Pelk::Offscreen>(0);
		for(auto _ : state) {
			std::shared_ptr<Pelk::Offscreen> copy(context);
			benchmark::DoNotOptimize(copy);
			// The outer pointer keeps its reference, so the count goes from 1 to 2 and back, and
			// no pass destroys the Offscreen.
			copy.reset();
			benchmark::ClobberMemory();
		}
	}

	BENCHMARK(BM_PlatformHandleCopyRelease);
	BENCHMARK(BM_PlatformSharedPtrCopyReset);
	NORVANE_BENCH_RATIO("BM_PlatformHandleCopyRelease", "BM_PlatformSharedPtrCopyReset");

} // namespace
