// Short public strings against std::string: construction from a C string and
// copies, at a length both keep inline (12) and one only ours does (24).
#include <string>

#include <benchmark/benchmark.h>

#include <BenchRatio.h>

#include <core/NorvaneString.h>

namespace {

	const char *texts[] = { "mesh_node_12", "material_roughness_map_2" };

	void BM_PublicStringConstruct(benchmark::State &state) {
		const char *text = texts[state.range(0)];
		for(auto _ : state) {
			benchmark::DoNotOptimize(text);
			Norvane::String s(text);
			benchmark::DoNotOptimize(s.get());
		}
	}
	void BM_stdStringConstruct(benchmark::State &state) {
		const char *text = texts[state.range(0)];
		for(auto _ : state) {
			benchmark::DoNotOptimize(text);
			std::string s(text);
			benchmark::DoNotOptimize(s.data());
		}
	}

	void BM_PublicStringCopy(benchmark::State &state) {
		const Norvane::String source(texts[state.range(0)]);
		for(auto _ : state) {
			Norvane::String s(source);
			benchmark::DoNotOptimize(s.get());
		}
	}
	void BM_stdStringCopy(benchmark::State &state) {
		const std::string source(texts[state.range(0)]);
		for(auto _ : state) {
			std::string s(source);
			benchmark::DoNotOptimize(s.data());
		}
	}

	BENCHMARK(BM_PublicStringConstruct)->Arg(0)->Arg(1);
	BENCHMARK(BM_stdStringConstruct)->Arg(0)->Arg(1);
	BENCHMARK(BM_PublicStringCopy)->Arg(0)->Arg(1);
	BENCHMARK(BM_stdStringCopy)->Arg(0)->Arg(1);

} // namespace

// our time / the peer's, printed after the runs
NORVANE_BENCH_RATIO("BM_PublicStringConstruct", "BM_stdStringConstruct");
NORVANE_BENCH_RATIO("BM_PublicStringCopy", "BM_stdStringCopy");
