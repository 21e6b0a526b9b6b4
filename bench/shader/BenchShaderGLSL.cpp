// GLSL writers on generated modules (a fragment shader of about 5k and a
// compute shader of about 20k instructions, fixed seed, built once by glslang
// in process) against spirv-cross's C API on the same words, one thread each,
// the parse included on both sides. The program prints our time / the peer's.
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
		uint32_t state = 12345;
		// Linear congruential step in unsigned arithmetic, so the state wraps modulo 2^32. The low
		// eight bits, which repeat soonest in such a generator, are shifted out before the
		// remainder. A range of 0 would divide by zero.
		uint32_t next(uint32_t range) {
			state = state * 1664525u + 1013904223u;
			return (state >> 8) % range;
		}
	};

	// statements over a growing set of locals: arithmetic, built-ins, selections and loops
	std::string get_body(const char *type, const char *first, uint32_t count) {
		// Each call starts again from the same seed, so the text depends on the arguments alone
		// and a shader is the same in every run.
		Random random;
		std::string ret = std::string("\t") + type + " v0 = " + first + ";\n";
		// Starting at 1 keeps the range passed to next() above zero and lets operands name only
		// locals already declared: statement 3 picks from v0 to v2.
		for(uint32_t i = 1; i < count; i++) {
			// a is drawn before b, and the operation after both; another order would generate
			// another shader.
			std::string a = "v" + std::to_string(random.next(i)), b = "v" + std::to_string(random.next(i));
			std::string v = std::string("\t") + type + " v" + std::to_string(i) + " = ";
			switch(random.next(8)) {
				case 0: ret += v + a + " + " + b + " * 0.5;\n"; break;
				case 1: ret += v + "max(" + a + ", " + b + ") - " + a + ";\n"; break;
				case 2: ret += v + "clamp(" + a + " * " + b + ", -1.0, 1.0);\n"; break;
				case 3: ret += v + "sin(" + a + ") + cos(" + b + ");\n"; break;
				case 4: ret += v + "mix(" + a + ", " + b + ", 0.25);\n"; break;
				// The components .x and .y need a vector type. The else branch leaves the new
				// local at twice a, since it was first set to a.
				case 5: ret += v + a + ";\n\tif(" + a + ".x > " + b + ".y) v" + std::to_string(i) + " = " + b + " * 2.0; else v" + std::to_string(i) + " += " + a + ";\n"; break;
				// Four rounds starting from b end at b / 16 + 1.875 * a. Each k lives in its own
				// loop, so the name can repeat within main.
				case 6: ret += v + b + ";\n\tfor(int k = 0; k < 4; k++) v" + std::to_string(i) + " = v" + std::to_string(i) + " * 0.5 + " + a + ";\n"; break;
				// Reached for the draw 7 only. The vec4 constructor ties this statement to callers
				// that pass "vec4" as the type.
				default: ret += v + "abs(" + a + " - " + b + ") + vec4(dot(" + a + ", " + b + "));\n"; break;
			}
		}
		return ret;
	}

	const std::vector<uint32_t> &get_fragment() {
		// Compiled on the first call and kept for the process, so both writers read the same
		// words. A count of 430 declares v0 to v429; the last line names the final two, so it has
		// to change with the count.
		static std::vector<uint32_t> ret = SpirvGlslang::compile(ShaderType::TypeFragment, "#version 450\n"
			"layout(location = 0) in vec4 a;\nlayout(location = 0) out vec4 color;\n"
			"layout(binding = 0) uniform sampler2D image;\n"
			"void main() {\n" + get_body("vec4", "a + texture(image, a.xy)", 430) + "\tcolor = v429 + v428;\n}\n");
		return ret;
	}

	const std::vector<uint32_t> &get_compute() {
		// Same scheme with 1700 locals, hence v1699 and v1698. The first local reads the
		// invocation's own element and the result goes back to it.
		static std::vector<uint32_t> ret = SpirvGlslang::compile(ShaderType::TypeCompute, "#version 450\n"
			"layout(local_size_x = 64) in;\nlayout(std430, binding = 0) buffer Data { vec4 values[]; };\n"
			"void main() {\n\tuint i = gl_GlobalInvocationID.x;\n" + get_body("vec4", "values[i]", 1700) + "\tvalues[i] = v1699 + v1698;\n}\n");
		return ret;
	}

	uint32_t count_instructions(const std::vector<uint32_t> &words) {
		uint32_t ret = 0;
		// Skips the five header words, then steps by the word count in the upper half of each
		// instruction's first word: 0x00020011 moves on by 2. A count of zero ends the walk, which
		// would otherwise never advance.
		for(size_t i = 5; i < words.size() && (words[i] >> 16); i += words[i] >> 16) ret++;
		return ret;
	}

	void BM_ShaderGLSL(benchmark::State &state, const std::vector<uint32_t> &(*module)(), const char *format) {
		// The first call may run glslang, so it stays ahead of the timed loop, as does the copy
		// into the array type that load() takes.
		const std::vector<uint32_t> &words = module();
		Array<uint32_t> array;
		array.copy(words.data(), (uint32_t)words.size());
		for(auto _ : state) {
			// A new translator per pass puts creation, parsing, writing and deletion all inside
			// the measured time, matching the context that the peer creates and destroys in each
			// pass.
			ShaderSpirv *spirv = ShaderSpirv::get(format);
			if(!spirv || !spirv->load(array)) {
				state.SkipWithError("load failed");
				// Also reached with a null pointer, for which delete does nothing. The break
				// leaves the loop once the run is marked as failed.
				delete spirv;
				break;
			}
			String text = spirv->getSource();
			benchmark::DoNotOptimize(text.get());
			delete spirv;
		}
		state.counters["instructions"] = count_instructions(words);
	}
	BENCHMARK_CAPTURE(BM_ShaderGLSL, FragmentGL, get_fragment, "GLSL_GL")->Unit(benchmark::kMillisecond);
	BENCHMARK_CAPTURE(BM_ShaderGLSL, FragmentGLES, get_fragment, "GLSL_GLES")->Unit(benchmark::kMillisecond);
	BENCHMARK_CAPTURE(BM_ShaderGLSL, ComputeGL, get_compute, "GLSL_GL")->Unit(benchmark::kMillisecond);
	BENCHMARK_CAPTURE(BM_ShaderGLSL, ComputeGLES, get_compute, "GLSL_GLES")->Unit(benchmark::kMillisecond);

#ifdef NORVANE_BENCH_SPIRV_CROSS
	void BM_ShaderGLSLPeer(benchmark::State &state, const std::vector<uint32_t> &(*module)(), const char *format) {
		const std::vector<uint32_t> &words = module();
		bool es = (std::string(format) == "GLSL_GLES");
		for(auto _ : state) {
			// The context owns the other handles and the text, so one destroy call releases them
			// all and none is freed by itself.
			spvc_context context = nullptr;
			spvc_parsed_ir ir = nullptr;
			spvc_compiler compiler = nullptr;
			spvc_compiler_options options = nullptr;
			const char *text = nullptr;
			spvc_context_create(&context);
			// Each step needs the handle made by the one before, and && stops at the first failure
			// with done false. The compiler takes over the parsed module instead of copying it.
			bool done = (spvc_context_parse_spirv(context, words.data(), words.size(), &ir) == SPVC_SUCCESS &&
				spvc_context_create_compiler(context, SPVC_BACKEND_GLSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &compiler) == SPVC_SUCCESS &&
				spvc_compiler_create_compiler_options(compiler, &options) == SPVC_SUCCESS &&
				spvc_compiler_options_set_uint(options, SPVC_COMPILER_OPTION_GLSL_VERSION, (es) ? 320 : 450) == SPVC_SUCCESS &&
				spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ES, (es) ? SPVC_TRUE : SPVC_FALSE) == SPVC_SUCCESS &&
				spvc_compiler_install_compiler_options(compiler, options) == SPVC_SUCCESS &&
				spvc_compiler_compile(compiler, &text) == SPVC_SUCCESS);
			// Has to come before the context is destroyed, because the text goes with it.
			benchmark::DoNotOptimize(text);
			// Runs ahead of the check so that a failed pass releases its context too.
			spvc_context_destroy(context);
			if(!done) {
				state.SkipWithError("spirv-cross failed");
				break;
			}
		}
		state.counters["instructions"] = count_instructions(words);
	}
	BENCHMARK_CAPTURE(BM_ShaderGLSLPeer, FragmentGL, get_fragment, "GLSL_GL")->Unit(benchmark::kMillisecond);
	BENCHMARK_CAPTURE(BM_ShaderGLSLPeer, FragmentGLES, get_fragment, "GLSL_GLES")->Unit(benchmark::kMillisecond);
	BENCHMARK_CAPTURE(BM_ShaderGLSLPeer, ComputeGL, get_compute, "GLSL_GL")->Unit(benchmark::kMillisecond);
	BENCHMARK_CAPTURE(BM_ShaderGLSLPeer, ComputeGLES, get_compute, "GLSL_GLES")->Unit(benchmark::kMillisecond);
	// a captured benchmark is its own family
	NORVANE_BENCH_RATIO("BM_ShaderGLSL/FragmentGL", "BM_ShaderGLSLPeer/FragmentGL");
	// The names are the function and the capture label joined by a slash, so a renamed label has
	// to be changed here as well.
	NORVANE_BENCH_RATIO("BM_ShaderGLSL/FragmentGLES", "BM_ShaderGLSLPeer/FragmentGLES");
	NORVANE_BENCH_RATIO("BM_ShaderGLSL/ComputeGL", "BM_ShaderGLSLPeer/ComputeGL");
	NORVANE_BENCH_RATIO("BM_ShaderGLSL/ComputeGLES", "BM_ShaderGLSLPeer/ComputeGLES");
#endif

} // namespace
