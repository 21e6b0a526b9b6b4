// Function against std::function and a raw function pointer: direct, wrapped
// and bound calls, and copies, each pair on the same target.
#include <functional>

#include <benchmark/benchmark.h>

#include <BenchRatio.h>

#include <core/PelkFunction.h>

namespace {

	// Measures what a wrapper adds to a call or a copy. The call loops feed each result back in as
	// the next argument, so every call depends on the one before and none can be skipped. The copy
	// loops make the source once, then construct and destroy one copy per iteration. Both targets
	// are kept out of line so that a real call remains at the end of each path.
	__attribute__((noinline)) int32_t add_one(int32_t x) { return x + 1; }
	// With a = 5 and b = 4, as bound below, this returns x + 1 like add_one: 7 + 5 - 4 = 8.
	__attribute__((noinline)) int32_t add_three(int32_t x, int32_t a, int32_t b) { return x + a - b; }

	// calls

	void BM_RawPointerCall(benchmark::State &state) {
		// Reading the pointer through a volatile hides its value from the compiler, which could
		// otherwise turn the indirect call into a direct one.
		int32_t (*volatile target)(int32_t) = add_one;
		// Copied once into a plain local, so the loop doesn't repeat the volatile read.
		int32_t (*func)(int32_t) = target;
		int32_t x = 0;
		for(auto _ : state) {
			x = func(x);
			benchmark::DoNotOptimize(x);
		}
	}
	void BM_FunctionDirectCall(benchmark::State &state) {
		Pelk::Function<int32_t(int32_t)> func(add_one);
		// Makes the compiler treat the contents of func as unknown, so it can't see the target and
		// bypass the dispatch being measured.
		benchmark::DoNotOptimize(func);
		int32_t x = 0;
		for(auto _ : state) {
			x = func(x);
			benchmark::DoNotOptimize(x);
		}
	}
	void BM_StdFunctionDirectCall(benchmark::State &state) {
		std::function<int32_t(int32_t)> func(add_one);
		benchmark::DoNotOptimize(func);
		int32_t x = 0;
		for(auto _ : state) {
			x = func(x);
			benchmark::DoNotOptimize(x);
		}
	}

	void BM_FunctionWrappedCall(benchmark::State &state) {
		int32_t step = 1;
		// The captured step gives the callable state of its own, which a plain function pointer
		// lacks. As step is 1, the result is still x + 1.
		Pelk::Function<int32_t(int32_t)> func([step](int32_t x) { return add_one(x) + step - 1; });
		benchmark::DoNotOptimize(func);
		int32_t x = 0;
		for(auto _ : state) {
			x = func(x);
			benchmark::DoNotOptimize(x);
		}
	}
	void BM_StdFunctionWrappedCall(benchmark::State &state) {
		int32_t step = 1;
		std::function<int32_t(int32_t)> func([step](int32_t x) { return add_one(x) + step - 1; });
		benchmark::DoNotOptimize(func);
		int32_t x = 0;
		for(auto _ : state) {
			x = func(x);
			benchmark::DoNotOptimize(x);
		}
	}

	// trailing arguments bound: ours through a wrapped three-parameter Function
	void BM_FunctionBoundCall(benchmark::State &state) {
		Pelk::Function<int32_t(int32_t)> func(Pelk::makeFunction(add_three, 0, 5, 4));
		benchmark::DoNotOptimize(func);
		int32_t x = 0;
		for(auto _ : state) {
			x = func(x);
			benchmark::DoNotOptimize(x);
		}
	}
	void BM_StdFunctionBoundCall(benchmark::State &state) {
		// std::bind stores 5 and 4 in the callable, and the placeholder passes the call's argument
		// as x.
		std::function<int32_t(int32_t)> func(std::bind(add_three, std::placeholders::_1, 5, 4));
		benchmark::DoNotOptimize(func);
		int32_t x = 0;
		for(auto _ : state) {
			x = func(x);
			benchmark::DoNotOptimize(x);
		}
	}

	// copies

	void BM_FunctionDirectCopy(benchmark::State &state) {
		Pelk::Function<int32_t(int32_t)> func(add_one);
		for(auto _ : state) {
			Pelk::Function<int32_t(int32_t)> copy(func);
			// Using the copy keeps its construction from being optimised away.
			benchmark::DoNotOptimize(copy);
		}
	}
	void BM_StdFunctionDirectCopy(benchmark::State &state) {
		std::function<int32_t(int32_t)> func(add_one);
		for(auto _ : state) {
			std::function<int32_t(int32_t)> copy(func);
			benchmark::DoNotOptimize(copy);
		}
	}

	void BM_FunctionBoundCopy(benchmark::State &state) {
		Pelk::Function<int32_t(int32_t)> func(Pelk::makeFunction(add_three, 0, 5, 4));
		for(auto _ : state) {
			Pelk::Function<int32_t(int32_t)> copy(func);
			benchmark::DoNotOptimize(copy);
		}
	}
	void BM_StdFunctionBoundCopy(benchmark::State &state) {
		std::function<int32_t(int32_t)> func(std::bind(add_three, std::placeholders::_1, 5, 4));
		// Unlike the direct case, this copy has to carry the two bound values along with the
		// target.
		for(auto _ : state) {
			std::function<int32_t(int32_t)> copy(func);
			benchmark::DoNotOptimize(copy);
		}
	}

	// The reported names are the function names, so renaming a function also means changing its
	// ratio line below.
	BENCHMARK(BM_RawPointerCall);
	BENCHMARK(BM_FunctionDirectCall);
	BENCHMARK(BM_StdFunctionDirectCall);
	BENCHMARK(BM_FunctionWrappedCall);
	BENCHMARK(BM_StdFunctionWrappedCall);
	BENCHMARK(BM_FunctionBoundCall);
	BENCHMARK(BM_StdFunctionBoundCall);
	BENCHMARK(BM_FunctionDirectCopy);
	BENCHMARK(BM_StdFunctionDirectCopy);
	BENCHMARK(BM_FunctionBoundCopy);
	BENCHMARK(BM_StdFunctionBoundCopy);

} // namespace

// our time / the peer's, printed after the runs
NORVANE_BENCH_RATIO("BM_FunctionDirectCall", "BM_StdFunctionDirectCall");
NORVANE_BENCH_RATIO("BM_FunctionWrappedCall", "BM_StdFunctionWrappedCall");
NORVANE_BENCH_RATIO("BM_FunctionBoundCall", "BM_StdFunctionBoundCall");
NORVANE_BENCH_RATIO("BM_FunctionDirectCopy", "BM_StdFunctionDirectCopy");
NORVANE_BENCH_RATIO("BM_FunctionBoundCopy", "BM_StdFunctionBoundCopy");
// The direct call is compared a second time, here with the bare pointer, to show its cost over no
// wrapper at all.
NORVANE_BENCH_RATIO("BM_FunctionDirectCall", "BM_RawPointerCall");
