// The CUDA writer on a generated compute module of about 20k instructions
// (fixed seed, built once by glslang in process) against spirv-cross's C API
// writing MSL, its C++-dialect kernel writer and the nearest work to CUDA
// source, on the same words, one thread each, the parse included on both
// sides. The program prints our time / the peer's.
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <BenchRatio.h>

#include <format/shader/PelkShaderSpirv.h>

#include "SpirvGlslang.h"

#ifdef NORVANE_BENCH_SPIRV_CROSS
	#include <spirv_cross/spirv_cross_c.h>
#endif

using namespace Pelk;

namespace {

	struct Random {
		uint32_t state = 54321;
		uint32_t next(uint32_t range) {
			state = state * 1664525u + 1013904223u;
			return (state >> 8) % range;
		}
	};

	// statements over a growing set of vector locals: arithmetic, built-ins,
	// shuffles, selections, loops and storage reads
	const std::vector<uint32_t> &get_compute() {
		static std::vector<uint32_t> ret = [] {
			Random random;
			std::string body = "\tvec4 v0 = values[i];\n";
			const uint32_t count = 1700;
			for(uint32_t i = 1; i < count; i++) {
				std::string a = "v" + std::to_string(random.next(i)), b = "v" + std::to_string(random.next(i)), n = "v" + std::to_string(i);
				std::string v = "\tvec4 " + n + " = ";
				switch(random.next(8)) {
					case 0: body += v + a + " + " + b + " * 0.5;\n"; break;
					case 1: body += v + "max(" + a + ", " + b + ") - " + a + ".wzyx;\n"; break;
					case 2: body += v + "clamp(" + a + " * " + b + ", vec4(-1.0), vec4(1.0));\n"; break;
					case 3: body += v + "vec4(sin(" + a + ".x), cos(" + b + ".y), " + a + ".zw);\n"; break;
					case 4: body += v + a + " + values[(i + " + std::to_string(i) + "u) & 255u];\n"; break;
					case 5: body += v + a + ";\n\tif(" + a + ".x > " + b + ".y) " + n + " = " + b + " * 2.0; else " + n + " += " + a + ";\n"; break;
					case 6: body += v + b + ";\n\tfor(int k = 0; k < 4; k++) " + n + " = " + n + " * 0.5 + " + a + ";\n"; break;
					default: body += v + "abs(" + a + " - " + b + ") + vec4(dot(" + a + ", " + b + "));\n"; break;
				}
			}
			return SpirvGlslang::compile(ShaderType::TypeCompute, "#version 450\n"
				"layout(local_size_x = 64) in;\nlayout(std430, binding = 0) buffer Data { vec4 values[]; };\n"
				"void main() {\n\tuint i = gl_GlobalInvocationID.x;\n" + body + "\tvalues[i] = v1699 + v1698;\n}\n");
		}();
		return ret;
	}

	uint32_t count_instructions(const std::vector<uint32_t> &words) {
		uint32_t ret = 0;
		for(size_t i = 5; i < words.size() && (words[i] >> 16); i += words[i] >> 16) ret++;
		return ret;
	}

	void BM_ShaderCU(benchmark::State &state) {
		const std::vector<uint32_t> &words = get_compute();
		Array<uint32_t> array;
		array.copy(words.data(), (uint32_t)words.size());
		for(auto _ : state) {
			ShaderSpirv *spirv = ShaderSpirv::get("CU");
			if(!spirv || !spirv->load(array)) {
				state.SkipWithError("load failed");
				delete spirv;
				break;
			}
			String text = spirv->getSource();
			benchmark::DoNotOptimize(text.get());
			delete spirv;
		}
		state.counters["instructions"] = count_instructions(words);
	}
	BENCHMARK(BM_ShaderCU)->Unit(benchmark::kMillisecond);

#ifdef NORVANE_BENCH_SPIRV_CROSS
	void BM_ShaderCUPeer(benchmark::State &state) {
		const std::vector<uint32_t> &words = get_compute();
		for(auto _ : state) {
			spvc_context context = nullptr;
			spvc_parsed_ir ir = nullptr;
			spvc_compiler compiler = nullptr;
			const char *text = nullptr;
			spvc_context_create(&context);
			bool done = (spvc_context_parse_spirv(context, words.data(), words.size(), &ir) == SPVC_SUCCESS &&
				spvc_context_create_compiler(context, SPVC_BACKEND_MSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &compiler) == SPVC_SUCCESS &&
				spvc_compiler_compile(compiler, &text) == SPVC_SUCCESS);
			benchmark::DoNotOptimize(text);
			spvc_context_destroy(context);
			if(!done) {
				state.SkipWithError("spirv-cross failed");
				break;
			}
		}
		state.counters["instructions"] = count_instructions(get_compute());
	}
	BENCHMARK(BM_ShaderCUPeer)->Unit(benchmark::kMillisecond);
	NORVANE_BENCH_RATIO("BM_ShaderCU", "BM_ShaderCUPeer");
#endif

} // namespace
