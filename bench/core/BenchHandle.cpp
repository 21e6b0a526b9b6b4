// Public handle copy and release against std::shared_ptr, over the same
// implementation object.
#include <memory>
#include <thread>

#include <benchmark/benchmark.h>

#include <BenchRatio.h>
#include <BenchThreaded.h>

#include <core/NorvaneHandlePelk.h>

namespace Pelk {

	// Stands in for a real implementation object: one 32-bit field, so a copy-and-use benchmark
	// measures the handle or the shared_ptr around it rather than any work in the object.
	class BenchHandleObject {
	public:
		uint32_t value = 0;
	};

} // namespace Pelk

namespace Norvane {

	class BenchHandle {
		NORVANE_HANDLE(BenchHandle)
	public:
		uint32_t getValue() const;
	};

	// Inside members of BenchHandle the plain name BenchHandleImpl finds this nested struct before
	// the namespace-level one below, so getValue() goes through this one.
	struct BenchHandle::BenchHandleImpl : HandleImpl<BenchHandle, Pelk::BenchHandleObject> { };
	struct BenchHandleImpl : HandleWrapper<BenchHandle> { };

	NORVANE_HANDLE_DEFINE(BenchHandle)
	uint32_t BenchHandle::getValue() const { return BenchHandleImpl::ref(*this).value; }

} // namespace Norvane

namespace {

	void BM_HandleCopyRelease(benchmark::State &state) {
		// Called before the loop in all four benchmarks, so both sides run under the same
		// threading conditions. libstdc++'s shared_ptr may use plain rather than atomic counting
		// while a process has a single thread.
		NorvaneBench::makeThreaded();
		Norvane::BenchHandle handle;
		benchmark::DoNotOptimize(handle.getValue());
		for(auto _ : state) {
			// The cast makes overload resolution see a const argument although handle itself isn't
			// const.
			Norvane::BenchHandle copy(static_cast<const Norvane::BenchHandle&>(handle));
			benchmark::DoNotOptimize(copy);
		}
	}
	void BM_SharedPtrCopyRelease(benchmark::State &state) {
		NorvaneBench::makeThreaded();
		std::shared_ptr<Pelk::BenchHandleObject> handle = std::make_shared<Pelk::BenchHandleObject>();
		for(auto _ : state) {
			// The outer handle keeps one reference, so the count goes 1, 2, 1 in each iteration
			// and the object is never freed inside the loop.
			std::shared_ptr<Pelk::BenchHandleObject> copy(handle);
			benchmark::DoNotOptimize(copy);
		}
	}

	// a use through the copy: the validity test and the access
	void BM_HandleCopyUse(benchmark::State &state) {
		NorvaneBench::makeThreaded();
		Norvane::BenchHandle handle;
		uint32_t sum = handle.getValue();
		for(auto _ : state) {
			Norvane::BenchHandle copy(static_cast<const Norvane::BenchHandle&>(handle));
			sum += copy.getValue();
			benchmark::DoNotOptimize(sum);
		}
	}
	void BM_SharedPtrCopyUse(benchmark::State &state) {
		NorvaneBench::makeThreaded();
		std::shared_ptr<Pelk::BenchHandleObject> handle = std::make_shared<Pelk::BenchHandleObject>();
		uint32_t sum = 0;
		for(auto _ : state) {
			std::shared_ptr<Pelk::BenchHandleObject> copy(handle);
			sum += copy->value;
			benchmark::DoNotOptimize(sum);
		}
	}

	BENCHMARK(BM_HandleCopyRelease);
	BENCHMARK(BM_SharedPtrCopyRelease);
	BENCHMARK(BM_HandleCopyUse);
	BENCHMARK(BM_SharedPtrCopyUse);

} // namespace

// our time / the peer's, printed after the runs
NORVANE_BENCH_RATIO("BM_HandleCopyRelease", "BM_SharedPtrCopyRelease");
NORVANE_BENCH_RATIO("BM_HandleCopyUse", "BM_SharedPtrCopyUse");
