// quickSort against std::sort on the same random integers, floats and strings.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <BenchRatio.h>

#include <core/PelkSort.h>
#include <core/PelkString.h>

using namespace Pelk;

namespace {

	// Only the specializations below are defined, so a new element type needs its own. Each one
	// uses a fixed seed, which gives both sorts of a pair identical input.
	template <class Type> std::vector<Type> make_input(uint32_t size);
	template <> std::vector<int32_t> make_input<int32_t>(uint32_t size) {
		std::mt19937 random(1);
		std::vector<int32_t> data(size);
		// Converting the full unsigned range to signed yields negative values as well as positive
		// ones.
		for(int32_t &v : data) v = (int32_t)random();
		return data;
	}
	template <> std::vector<float> make_input<float>(uint32_t size) {
		std::mt19937 random(2);
		std::vector<float> data(size);
		// Scales the integers to roughly -2147.5 to 2147.5. No NaN can come out of this, and
		// std::sort needs that, because NaN breaks the strict weak ordering of operator<.
		for(float &v : data) v = (float)(int32_t)random() * 1e-6f;
		return data;
	}
	template <> std::vector<std::string> make_input<std::string>(uint32_t size) {
		std::mt19937 random(3);
		std::vector<std::string> data(size);
		// The common eight-character prefix makes each comparison pass equal characters before it
		// can decide.
		for(std::string &v : data) v = "texture_" + std::to_string(random()) + "_albedo.png";
		return data;
	}
	template <> std::vector<String> make_input<String>(uint32_t size) {
		std::vector<String> data;
		// Converts the std::string input, so both string types are sorted from the same texts in
		// the same order.
		for(const std::string &s : make_input<std::string>(size)) data.emplace_back(s.c_str());
		return data;
	}

	template <class Type> void sort_pelk(std::vector<Type> &data) {
		quickSort(data.data(), (uint32_t)data.size(), QuickCompare<Type>());
	}
	template <class Type> void sort_std(std::vector<Type> &data) {
		std::sort(data.begin(), data.end());
	}

	// The sort is a template argument, so the call target is known at compile time and can be
	// inlined.
	template <class Type, void (*Sort)(std::vector<Type>&)> void bench_sort(benchmark::State &state) {
		const std::vector<Type> input = make_input<Type>((uint32_t)state.range(0));
		std::vector<Type> data;
		for(auto _ : state) {
			state.PauseTiming();
			// The previous iteration left data sorted, so the random order is restored before each
			// run, with timing paused. Keeping data outside the loop lets the vector reuse its
			// storage.
			data = input;
			state.ResumeTiming();
			Sort(data);
			benchmark::DoNotOptimize(data.data());
		}
		state.SetItemsProcessed(state.iterations() * state.range(0));
	}

} // namespace

BENCHMARK_TEMPLATE(bench_sort, int32_t, sort_pelk<int32_t>)->Name("Sort/int32/Pelk")->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(bench_sort, int32_t, sort_std<int32_t>)->Name("Sort/int32/std")->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(bench_sort, float, sort_pelk<float>)->Name("Sort/float/Pelk")->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(bench_sort, float, sort_std<float>)->Name("Sort/float/std")->Arg(1000000)->Unit(benchmark::kMillisecond);
// Both sorts of a pair work on the same element type, so the string ratios compare the algorithms
// and not the string classes. The strings use 200000 elements against 1000000 for the numbers.
BENCHMARK_TEMPLATE(bench_sort, std::string, sort_pelk<std::string>)->Name("Sort/std::string/Pelk")->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(bench_sort, std::string, sort_std<std::string>)->Name("Sort/std::string/std")->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(bench_sort, String, sort_pelk<String>)->Name("Sort/String/Pelk")->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(bench_sort, String, sort_std<String>)->Name("Sort/String/std")->Arg(200000)->Unit(benchmark::kMillisecond);

// our time / the peer's, printed after the runs
NORVANE_BENCH_RATIO("Sort/int32/Pelk", "Sort/int32/std");
NORVANE_BENCH_RATIO("Sort/float/Pelk", "Sort/float/std");
NORVANE_BENCH_RATIO("Sort/std::string/Pelk", "Sort/std::string/std");
NORVANE_BENCH_RATIO("Sort/String/Pelk", "Sort/String/std");
