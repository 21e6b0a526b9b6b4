// Copy and release of the public Shader handle over a shader object against
// std::shared_ptr copy and reset of the same object type, one thread.
#include <memory>

#include <benchmark/benchmark.h>

#include <BenchRatio.h>

#include "../../source/platform/NorvaneShaderPelk.h"

namespace {

	void BM_ShaderHandleCopyRelease(benchmark::State &state) {
		Norvane::Shader shader = Norvane::ShaderImpl::NR(new Pelk::ShaderCompiler(), true);
		for(auto _ : state) {
			Norvane::Shader copy(static_cast<const Norvane::Shader&>(shader));
			benchmark::DoNotOptimize(copy);
			copy.clearPtr();
			benchmark::ClobberMemory();
		}
	}
	void BM_ShaderSharedPtrCopyReset(benchmark::State &state) {
		std::shared_ptr<Pelk::ShaderCompiler> shader = std::make_shared<Pelk::ShaderCompiler>();
		for(auto _ : state) {
			std::shared_ptr<Pelk::ShaderCompiler> copy(shader);
			benchmark::DoNotOptimize(copy);
			copy.reset();
			benchmark::ClobberMemory();
		}
	}

	BENCHMARK(BM_ShaderHandleCopyRelease);
	BENCHMARK(BM_ShaderSharedPtrCopyReset);
	NORVANE_BENCH_RATIO("BM_ShaderHandleCopyRelease", "BM_ShaderSharedPtrCopyReset");

} // namespace
