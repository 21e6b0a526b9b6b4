// SPIR-V module load of a generated 1 MB compute module (a chain of blocks of
// integer arithmetic, each first value named) by the translator base, against
// SPIRV-Tools' binary parser on the same words when it is installed. The
// program prints our time / the peer's.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include <BenchRatio.h>

#include "BenchSpirvModule.h"

#include <format/shader/PelkShaderSpirv.h>

#ifdef NORVANE_BENCH_SPIRV_TOOLS
	#include <spirv-tools/libspirv.h>
#endif

using namespace Pelk;

namespace {

	// blocks of eight additions until the module holds about 1 MB
	const Array<uint32_t> &get_module() {
		static Array<uint32_t> ret;
		if(ret.size()) return ret;
		constexpr uint32_t NumBlocks = 5300, NumValues = 8, First = 10;
		const uint32_t bound = First + NumBlocks * (NumValues + 1) + 1;
		NorvaneBench::SpirvModule module;
		module.words = { 0x07230203u, 0x00010300u, 0u, bound, 0u };
		module.op(17, { 1 });                          // OpCapability Shader
		module.op(14, { 0, 1 });                       // OpMemoryModel Logical GLSL450
		module.op(15, { 5, 5 }, "main");               // OpEntryPoint GLCompute %5
		module.op(16, { 5, 17, 64, 1, 1 });            // OpExecutionMode LocalSize
		char name[32];
		for(uint32_t block = 0; block < NumBlocks; block++) {
			snprintf(name, sizeof(name), "value_%u", block);
			module.op(5, { First + block * (NumValues + 1) + 1 }, name);
		}
		module.op(19, { 1 });                          // %1 void
		module.op(33, { 2, 1 });                       // %2 void()
		module.op(21, { 3, 32, 1 });                   // %3 int
		module.op(43, { 3, 4, 1 });                    // %4 = 1
		module.op(54, { 1, 5, 0, 2 });                 // %5 the entry function
		for(uint32_t block = 0; block < NumBlocks; block++) {
			uint32_t label = First + block * (NumValues + 1);
			module.op(248, { label });
			uint32_t value = 4;
			for(uint32_t i = 0; i < NumValues; i++) {
				module.op(128, { 3, label + 1 + i, value, 4 });
				value = label + 1 + i;
			}
			module.op(249, { label + NumValues + 1 });
		}
		module.op(248, { bound - 1 });
		module.op(253, {});
		module.op(56, {});
		ret.copy(module.words.data(), (uint32_t)module.words.size());
		return ret;
	}

	void BM_SpirvLoad(benchmark::State &state) {
		const Array<uint32_t> &words = get_module();
		for(auto _ : state) {
			ShaderSpirv spirv;
			bool loaded = spirv.load(words);
			benchmark::DoNotOptimize(loaded);
			if(!loaded) state.SkipWithError("load failed");
		}
		state.SetBytesProcessed((int64_t)state.iterations() * words.size() * 4);
	}
	BENCHMARK(BM_SpirvLoad)->Unit(benchmark::kMillisecond);

#ifdef NORVANE_BENCH_SPIRV_TOOLS
	void BM_SpirvLoadPeer(benchmark::State &state) {
		const Array<uint32_t> &words = get_module();
		spv_context context = spvContextCreate(SPV_ENV_UNIVERSAL_1_3);
		auto header = [](void*, spv_endianness_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) -> spv_result_t { return SPV_SUCCESS; };
		auto instruction = [](void *data, const spv_parsed_instruction_t *parsed) -> spv_result_t {
			*(uint32_t*)data += parsed->num_operands;
			return SPV_SUCCESS;
		};
		for(auto _ : state) {
			uint32_t operands = 0;
			spv_diagnostic diagnostic = nullptr;
			spv_result_t result = spvBinaryParse(context, &operands, words.get(), words.size(), header, instruction, &diagnostic);
			benchmark::DoNotOptimize(operands);
			if(result != SPV_SUCCESS) state.SkipWithError("parse failed");
			spvDiagnosticDestroy(diagnostic);
		}
		state.SetBytesProcessed((int64_t)state.iterations() * words.size() * 4);
		spvContextDestroy(context);
	}
	BENCHMARK(BM_SpirvLoadPeer)->Unit(benchmark::kMillisecond);
	NORVANE_BENCH_RATIO("BM_SpirvLoad", "BM_SpirvLoadPeer");
#endif

} // namespace
