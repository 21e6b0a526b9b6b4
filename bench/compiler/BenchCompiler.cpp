// The GLSL compiler on generated declaration-heavy shaders (blocks,
// constants, structures), on a corpus of simple bodies, on the hand-written
// kernels of the execution tests and on piglit's operator tests, against
// glslang in process (parse, link and SPIR-V generation) and shaderc without
// optimisation, one thread, the same text; and piglit's built-in function
// tests on 1 and 8 threads, one compiler per thread on both sides, and
// shaderc without optimisation on 1 thread. The word counts of the modules
// are printed beside the times, and those of shaderc's performance level
// (glslc -O) beside them; so is the rise of the peak resident set of each
// compiler over the built-in tests (in a child process of its own) and the
// lavapipe run time of the kernels built by ours and glslang on 8 driver threads.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <BenchRatio.h>

#include <core/PelkAsync.h>
#include <core/PelkAsyncTasks.h>
#include <core/PelkLog.h>
#include <foundation/PelkCompiler.h>

#include <spirv/SpirvKernels.h>

#ifdef NORVANE_BENCH_GLSLANG
	#include <spirv/SpirvGlslang.h>
#endif
#ifdef NORVANE_BENCH_DISPATCH
	#include <memory>
	#include <spirv/SpirvRun.h>
#endif
#ifdef NORVANE_BENCH_SHADERC
	#include <shaderc/shaderc.h>
#endif
#if defined(__linux__) && defined(__GLIBC__)
	#include <BenchAllocations.h>
	#include <fcntl.h>
	#include <malloc.h>
	#include <sys/wait.h>
	#include <unistd.h>
	#define NORVANE_BENCH_FOOTPRINT 1
#endif

namespace {

	using Pelk::ShaderType;

	struct Source {
		ShaderType::Type type;
		std::string text;
	};

	// 200 blocks, 2,000 constants and 500 structures in a fragment shader
	const std::vector<Source> &get_declarations() {
		static std::vector<Source> ret;
		if(!ret.empty()) return ret;
		std::string text = "#version 450\n";
		for(int i = 0; i < 500; i++) {
			text += "struct S" + std::to_string(i) + " { vec4 a; float b[4]; mat3 c; uint d; };\n";
		}
		for(int i = 0; i < 2000; i++) {
			text += "const float c" + std::to_string(i) + " = " + std::to_string(i) + ".5 * 2.0 + float(" + std::to_string(i % 7) + ");\n";
		}
		for(int i = 0; i < 200; i++) {
			std::string n = std::to_string(i);
			text += "layout(set = " + std::to_string(i / 16) + ", binding = " + std::to_string(i % 16) + ") uniform B" + n + " { vec4 v" + n + "; S" + std::to_string(i) + " s" + n + "; mat4 m" + n + "; } b" + n + ";\n";
		}
		text += "layout(location = 0) out vec4 color;\nvoid main() {}\n";
		ret.push_back({ ShaderType::TypeFragment, text });
		return ret;
	}

	// simple bodies of every graphics and compute stage
	const std::vector<Source> &get_corpus() {
		static const std::vector<Source> ret = {
			{ ShaderType::TypeVertex, "#version 450\nlayout(location = 0) in vec3 position;\nlayout(location = 0) out vec4 color;\n"
				"layout(binding = 0) uniform Transform { mat4 projection; mat4 model; } transform;\nvoid main() { return; }\n" },
			{ ShaderType::TypeFragment, "#version 450\nlayout(location = 0) out vec4 color;\nlayout(binding = 1) uniform sampler2D image;\nvoid main() { discard; }\n" },
			{ ShaderType::TypeCompute, "#version 450\nlayout(local_size_x = 64) in;\nstruct Light { vec3 position; float range; };\n"
				"layout(binding = 0, std430) buffer Lights { Light lights[]; };\nconst int count = 16;\nshared float cache[count];\n"
				"void main() {\n\tconst float scale = 2.0;\n\tvec4 v = vec4(1.0, 2.0, 3.0, 4.0);\n}\n" },
			{ ShaderType::TypeGeometry, "#version 450\nlayout(triangles) in;\nlayout(triangle_strip, max_vertices = 3) out;\nvoid main() {}\n" },
			{ ShaderType::TypeControl, "#version 450\nlayout(vertices = 3) out;\nvoid main() {}\n" },
			{ ShaderType::TypeEvaluate, "#version 450\nlayout(triangles, equal_spacing, ccw) in;\nvoid main() {}\n" },
		};
		return ret;
	}

	// the kernels of the execution tests, as glslang reads them
	const std::vector<Source> &get_kernels() {
		static std::vector<Source> ret;
		if(!ret.empty()) return ret;
		for(const SpirvKernels::Kernel &kernel : SpirvKernels::getKernels()) ret.push_back({ ShaderType::TypeCompute, SpirvKernels::getGlslangSource(kernel) });
		return ret;
	}

	// piglit's operator tests that our compiler builds (build/fixtures/piglit, scripts/setup.sh)
	const std::vector<Source> &get_operators() {
		static std::vector<Source> ret;
		if(!ret.empty()) return ret;
		std::string directory = std::string(NORVANE_BENCH_SOURCE_DIR) + "/build/fixtures/piglit/";
		std::ifstream index(directory + "index.txt");
		std::string name;
		Pelk::Compiler compiler;
		// the tests it refuses are left out without their error lines
		Pelk::Log::Callback *callback = Pelk::Log::getCallback();
		void *data = Pelk::Log::getCallbackData();
		Pelk::Log::setCallback([](Pelk::Log::Level, uint64_t, const char*, void*) { return true; }, nullptr);
		while(index >> name) {
			if(name.find("/op-") == std::string::npos) continue;
			std::ifstream file(directory + name + ".comp");
			std::stringstream text;
			text << file.rdbuf();
			uint32_t offset = 0;
			if(compiler.compileGLSL(ShaderType::TypeCompute, text.str().c_str(), nullptr, offset)) ret.push_back({ ShaderType::TypeCompute, text.str() });
		}
		Pelk::Log::setCallback(callback, data);
		return ret;
	}

	const std::vector<Source> &get_sources(int64_t index) {
		switch(index) {
			case 0: return get_declarations();
			case 1: return get_corpus();
			case 2: return get_kernels();
			default: return get_operators();
		}
	}

	void BM_Compiler(benchmark::State &state) {
		const std::vector<Source> &sources = get_sources(state.range(0));
		if(sources.empty()) {
			state.SkipWithError("no sources (piglit's tests not fetched)");
			return;
		}
		Pelk::Compiler compiler;
		size_t words = 0;
		for(auto _ : state) {
			words = 0;
			for(const Source &source : sources) {
				uint32_t offset = 0;
				if(!compiler.compileGLSL(source.type, source.text.c_str(), nullptr, offset)) {
					state.SkipWithError("compileGLSL failed");
					return;
				}
				words += compiler.getWords().size();
			}
		}
		state.counters["words"] = (double)words;
	}
	BENCHMARK(BM_Compiler)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

	// subgroup operations need SPIR-V 1.3, the others are built for Vulkan 1.0 as ours are
	bool bench_needs_subgroups(const Source &source) {
		return source.text.find("GL_KHR_shader_subgroup") != std::string::npos;
	}

#ifdef NORVANE_BENCH_GLSLANG

	// the harness's glslang build: parse, link and SPIR-V generation for Vulkan 1.0
	void BM_GlslangCompiler(benchmark::State &state) {
		const std::vector<Source> &sources = get_sources(state.range(0));
		size_t words = 0;
		for(auto _ : state) {
			words = 0;
			for(const Source &source : sources) {
				std::string error;
				std::vector<uint32_t> spirv = SpirvGlslang::compile(source.type, source.text, &error, !bench_needs_subgroups(source));
				if(spirv.empty()) {
					state.SkipWithError(error.c_str());
					return;
				}
				words += spirv.size();
			}
		}
		state.counters["words"] = (double)words;
	}
	BENCHMARK(BM_GlslangCompiler)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
	NORVANE_BENCH_RATIO("BM_Compiler", "BM_GlslangCompiler");

	// piglit's built-in function tests that both compilers build, the same text on both sides
	const std::vector<Source> &get_builtins() {
		static std::vector<Source> ret;
		static bool done = false;
		if(done) return ret;
		done = true;
		std::string directory = std::string(NORVANE_BENCH_SOURCE_DIR) + "/build/fixtures/piglit/";
		std::ifstream index(directory + "index.txt");
		std::string name;
		Pelk::Compiler compiler;
		Pelk::Log::Callback *callback = Pelk::Log::getCallback();
		void *data = Pelk::Log::getCallbackData();
		Pelk::Log::setCallback([](Pelk::Log::Level, uint64_t, const char*, void*) { return true; }, nullptr);
		while(index >> name) {
			if(name.find("/op-") != std::string::npos) continue;
			std::ifstream file(directory + name + ".comp");
			std::stringstream text;
			text << file.rdbuf();
			uint32_t offset = 0;
			if(!compiler.compileGLSL(ShaderType::TypeCompute, text.str().c_str(), nullptr, offset)) continue;
			if(SpirvGlslang::compile(ShaderType::TypeCompute, text.str()).empty()) continue;
			ret.push_back({ ShaderType::TypeCompute, text.str() });
		}
		Pelk::Log::setCallback(callback, data);
		return ret;
	}

	// the sources split over state.range(0) workers, each shader i on worker i % workers;
	// compile(worker, source) builds one and gives its word count (0: failed)
	template <class Compile> void run_threads(benchmark::State &state, Compile &&compile) {
		const std::vector<Source> &sources = get_builtins();
		if(sources.empty()) {
			state.SkipWithError("no sources (piglit's tests not fetched)");
			return;
		}
		uint32_t workers = (uint32_t)state.range(0);
		Pelk::Async pool;
		if(!pool.initExact(workers, 1 << 20)) {
			state.SkipWithError("no workers");
			return;
		}
		std::vector<size_t> words(workers);
		struct Worker {
			static void run(const std::vector<Source> *sources, uint32_t worker, uint32_t workers, Compile *compile, size_t *words) {
				*words = 0;
				for(size_t i = worker; i < sources->size(); i += workers) {
					size_t size = (*compile)(worker, (*sources)[i]);
					if(size == 0) {
						*words = 0;
						return;
					}
					*words += size;
				}
			}
		};
		for(auto _ : state) {
			Pelk::AsyncTasks tasks(&pool, workers);
			for(uint32_t i = 0; i < workers; i++) tasks.run(Worker::run, &sources, i, workers, &compile, &words[i]);
		}
		pool.shutdown();
		size_t total = 0;
		for(uint32_t i = 0; i < workers; i++) {
			if(words[i] == 0) {
				state.SkipWithError("a shader failed");
				return;
			}
			total += words[i];
		}
		state.counters["words"] = (double)total;
		state.counters["shaders/s"] = benchmark::Counter((double)sources.size(), benchmark::Counter::kIsIterationInvariantRate);
	}

	// one Compiler per worker
	void BM_CompilerThreads(benchmark::State &state) {
		std::vector<Pelk::Compiler> compilers(state.range(0));
		run_threads(state, [&compilers](uint32_t worker, const Source &source) -> size_t {
			uint32_t offset = 0;
			if(!compilers[worker].compileGLSL(source.type, source.text.c_str(), nullptr, offset)) return 0;
			return compilers[worker].getWords().size();
		});
	}
	BENCHMARK(BM_CompilerThreads)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

	// one glslang TShader and TProgram per shader on each worker
	void BM_GlslangThreads(benchmark::State &state) {
		run_threads(state, [](uint32_t, const Source &source) -> size_t {
			return SpirvGlslang::compile(source.type, source.text).size();
		});
	}
	BENCHMARK(BM_GlslangThreads)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
	NORVANE_BENCH_RATIO("BM_CompilerThreads", "BM_GlslangThreads");

#ifdef NORVANE_BENCH_FOOTPRINT

	// a "VmHWM:" or "VmRSS:" line of /proc/self/status in KB
	size_t read_status_kb(const char *key) {
		std::ifstream status("/proc/self/status");
		std::string line;
		size_t length = strlen(key);
		while(std::getline(status, line)) {
			if(line.compare(0, length, key) == 0) return (size_t)strtoull(line.c_str() + length, nullptr, 10);
		}
		return 0;
	}

	// The memory one compiler needs for the built-in tests, compiled one after
	// the other in a child process whose free heap pages were given back: the
	// rise of its peak resident set (KB), heap and code pages it touches.
	// compile(source) is false on failure.
	struct Footprint {
		double rss_kb = 0.0;
		double bytes = 0.0;
		double blocks = 0.0;
		bool done = false;
	};
	template <class Compile> void run_footprint(benchmark::State &state, Compile &&compile) {
		const std::vector<Source> &sources = get_builtins();
		if(sources.empty()) {
			state.SkipWithError("no sources (piglit's tests not fetched)");
			return;
		}
		Footprint footprint;
		for(auto _ : state) {
			int pipes[2];
			if(pipe(pipes) != 0) break;
			pid_t child = fork();
			if(child == 0) {
				close(pipes[0]);
				malloc_trim(0);
				Footprint ret;
				// the peak starts again from the resident set now
				int clear = open("/proc/self/clear_refs", O_WRONLY);
				bool reset = (clear >= 0 && write(clear, "5", 1) == 1);
				if(clear >= 0) close(clear);
				size_t resident = read_status_kb("VmRSS:");
				ret.done = reset;
				BenchAllocations::start();
				for(const Source &source : sources) ret.done = ret.done && compile(source);
				BenchAllocations::stop();
				ret.rss_kb = (double)(read_status_kb("VmHWM:") - resident);
				ret.bytes = (double)BenchAllocations::getBytes();
				ret.blocks = (double)BenchAllocations::getBlocks();
				ssize_t written = write(pipes[1], &ret, sizeof(ret));
				_exit((written == (ssize_t)sizeof(ret)) ? 0 : 1);
			}
			close(pipes[1]);
			if(child < 0 || read(pipes[0], &footprint, sizeof(footprint)) != (ssize_t)sizeof(footprint)) footprint.done = false;
			close(pipes[0]);
			if(child > 0) waitpid(child, nullptr, 0);
		}
		if(!footprint.done) {
			state.SkipWithError("no footprint (a shader failed or no peak reset)");
			return;
		}
		state.counters["peak RSS KB"] = footprint.rss_kb;
		state.counters["shaders"] = (double)sources.size();
		// bytes and blocks asked of malloc per compile (where malloc can be counted)
		if(BenchAllocations::available()) {
			state.counters["alloc KB/shader"] = footprint.bytes / 1024.0 / (double)sources.size();
			state.counters["allocs/shader"] = footprint.blocks / (double)sources.size();
		}
	}

	void BM_CompilerFootprint(benchmark::State &state) {
		Pelk::Compiler compiler;
		run_footprint(state, [&compiler](const Source &source) {
			uint32_t offset = 0;
			return compiler.compileGLSL(source.type, source.text.c_str(), nullptr, offset);
		});
	}
	BENCHMARK(BM_CompilerFootprint)->Iterations(1)->Unit(benchmark::kMillisecond);

	void BM_GlslangFootprint(benchmark::State &state) {
		run_footprint(state, [](const Source &source) {
			return !SpirvGlslang::compile(source.type, source.text).empty();
		});
	}
	BENCHMARK(BM_GlslangFootprint)->Iterations(1)->Unit(benchmark::kMillisecond);

#endif

#endif

#ifdef NORVANE_BENCH_DISPATCH

	// the kernels built by one compiler, as pipelines made once, with their blocks filled
	struct Dispatches {
		std::vector<std::unique_ptr<SpirvRun::Program>> programs;
		std::vector<std::unique_ptr<SpirvRun::Buffer>> buffers;
		std::vector<uint32_t> groups;
		std::string error;
	};

	std::unique_ptr<SpirvRun::Buffer> create_kernel_buffer(const SpirvRun::Program &program, const SpirvKernels::Kernel &kernel) {
		const SpirvReflect::Resource *resource = program.getModule().find(0, 0);
		if(resource == nullptr) return nullptr;
		return std::make_unique<SpirvRun::Buffer>(*resource, kernel.elements);
	}

	// ours: false; glslang's: true. Our blocks get the bytes of glslang's, filled by member names.
	const Dispatches &get_dispatches(bool reference) {
		static Dispatches sides[2];
		Dispatches &ret = sides[reference ? 1 : 0];
		if(!ret.programs.empty() || !ret.error.empty()) return ret;
		// the driver's threads, as many on both sides (read when the device is made)
		setenv("LP_NUM_THREADS", "8", 0);
		SpirvRun::Device *device = SpirvRun::Device::get();
		if(device == nullptr) {
			ret.error = "no Vulkan driver";
			return ret;
		}
		Pelk::Compiler compiler;
		for(const SpirvKernels::Kernel &kernel : SpirvKernels::getKernels()) {
			if(!SpirvKernels::runs(kernel, device->getSubgroupOperations())) continue;
			std::vector<uint32_t> glslang_words = SpirvGlslang::compile(ShaderType::TypeCompute, SpirvKernels::getGlslangSource(kernel), &ret.error);
			std::unique_ptr<SpirvRun::Program> glslang_program = device->createProgram(glslang_words, &ret.error);
			if(glslang_program == nullptr) return ret;
			std::unique_ptr<SpirvRun::Buffer> input = create_kernel_buffer(*glslang_program, kernel);
			if(input == nullptr) return ret;
			SpirvKernels::fill(kernel, *input);
			std::vector<uint32_t> words = glslang_words;
			if(!reference) {
				uint32_t offset = 0;
				if(!compiler.compileGLSL(ShaderType::TypeCompute, kernel.src.c_str(), nullptr, offset)) {
					ret.error = std::string("compileGLSL failed: ") + kernel.name;
					return ret;
				}
				words.assign(compiler.getWords().get(), compiler.getWords().get() + compiler.getWords().size());
			}
			std::unique_ptr<SpirvRun::Program> program = device->createProgram(words, &ret.error);
			if(program == nullptr) return ret;
			std::unique_ptr<SpirvRun::Buffer> buffer = create_kernel_buffer(*program, kernel);
			if(buffer == nullptr || buffer->getData().size() != input->getData().size()) {
				ret.error = std::string("another block: ") + kernel.name;
				return ret;
			}
			buffer->getData() = input->getData();
			ret.programs.push_back(std::move(program));
			ret.buffers.push_back(std::move(buffer));
			ret.groups.push_back(kernel.groups);
		}
		return ret;
	}

	// one dispatch of every kernel on the CPU driver with 8 threads unless
	// LP_NUM_THREADS says otherwise (a quality proxy for the modules)
	void run_dispatches(benchmark::State &state, bool reference) {
		const Dispatches &dispatches = get_dispatches(reference);
		if(dispatches.programs.empty()) {
			state.SkipWithError(dispatches.error.c_str());
			return;
		}
		for(auto _ : state) {
			for(size_t i = 0; i < dispatches.programs.size(); i++) {
				std::string error;
				if(!dispatches.programs[i]->dispatch({ dispatches.buffers[i].get() }, dispatches.groups[i], 1, 1, &error)) {
					state.SkipWithError(error.c_str());
					return;
				}
			}
		}
	}

	void BM_CompilerDispatch(benchmark::State &state) {
		run_dispatches(state, false);
	}
	BENCHMARK(BM_CompilerDispatch)->Unit(benchmark::kMillisecond);

	void BM_GlslangDispatch(benchmark::State &state) {
		run_dispatches(state, true);
	}
	BENCHMARK(BM_GlslangDispatch)->Unit(benchmark::kMillisecond);
	NORVANE_BENCH_RATIO("BM_CompilerDispatch", "BM_GlslangDispatch");

#endif

#ifdef NORVANE_BENCH_SHADERC

	shaderc_shader_kind get_kind(ShaderType::Type type) {
		switch(type) {
			case ShaderType::TypeVertex: return shaderc_vertex_shader;
			case ShaderType::TypeControl: return shaderc_tess_control_shader;
			case ShaderType::TypeEvaluate: return shaderc_tess_evaluation_shader;
			case ShaderType::TypeGeometry: return shaderc_geometry_shader;
			case ShaderType::TypeFragment: return shaderc_fragment_shader;
			default: return shaderc_compute_shader;
		}
	}

	// the sources compiled by shaderc at the optimisation level as long as the state runs
	void run_shaderc(benchmark::State &state, shaderc_optimization_level level) {
		const std::vector<Source> &sources = get_sources(state.range(0));
		shaderc_compiler_t compiler = shaderc_compiler_initialize();
		shaderc_compile_options_t options = shaderc_compile_options_initialize();
		shaderc_compile_options_set_optimization_level(options, level);
		shaderc_compile_options_set_target_env(options, shaderc_target_env_vulkan, shaderc_env_version_vulkan_1_0);
		shaderc_compile_options_t subgroup_options = shaderc_compile_options_clone(options);
		shaderc_compile_options_set_target_env(subgroup_options, shaderc_target_env_vulkan, shaderc_env_version_vulkan_1_2);
		size_t words = 0;
		for(auto _ : state) {
			words = 0;
			for(const Source &source : sources) {
				shaderc_compilation_result_t result = shaderc_compile_into_spv(compiler, source.text.data(), source.text.size(), get_kind(source.type), "main", "main", bench_needs_subgroups(source) ? subgroup_options : options);
				if(shaderc_result_get_compilation_status(result) != shaderc_compilation_status_success) {
					state.SkipWithError(shaderc_result_get_error_message(result));
					shaderc_result_release(result);
					break;
				}
				words += shaderc_result_get_length(result) / 4;
				shaderc_result_release(result);
			}
		}
		shaderc_compile_options_release(subgroup_options);
		shaderc_compile_options_release(options);
		shaderc_compiler_release(compiler);
		state.counters["words"] = (double)words;
	}

	void BM_ShadercCompiler(benchmark::State &state) {
		run_shaderc(state, shaderc_optimization_level_zero);
	}
	BENCHMARK(BM_ShadercCompiler)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
	NORVANE_BENCH_RATIO("BM_Compiler", "BM_ShadercCompiler");

	// the words of "glslc -O" beside ours: one run, its time is not compared
	void BM_ShadercOptimizedWords(benchmark::State &state) {
		run_shaderc(state, shaderc_optimization_level_performance);
	}
	BENCHMARK(BM_ShadercOptimizedWords)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Iterations(1)->Unit(benchmark::kMillisecond);

#ifdef NORVANE_BENCH_GLSLANG

	// the built-in tests on one worker with shaderc at the level, one compiler per worker
	void run_shaderc_threads(benchmark::State &state, shaderc_optimization_level level) {
		std::vector<shaderc_compiler_t> compilers((size_t)state.range(0));
		for(shaderc_compiler_t &compiler : compilers) compiler = shaderc_compiler_initialize();
		shaderc_compile_options_t options = shaderc_compile_options_initialize();
		shaderc_compile_options_set_optimization_level(options, level);
		shaderc_compile_options_set_target_env(options, shaderc_target_env_vulkan, shaderc_env_version_vulkan_1_2);
		run_threads(state, [&compilers, options](uint32_t worker, const Source &source) -> size_t {
			shaderc_compilation_result_t result = shaderc_compile_into_spv(compilers[worker], source.text.data(), source.text.size(), get_kind(source.type), "main", "main", options);
			size_t ret = (shaderc_result_get_compilation_status(result) == shaderc_compilation_status_success) ? shaderc_result_get_length(result) / 4 : 0;
			shaderc_result_release(result);
			return ret;
		});
		shaderc_compile_options_release(options);
		for(shaderc_compiler_t compiler : compilers) shaderc_compiler_release(compiler);
	}

	void BM_ShadercThreads(benchmark::State &state) {
		run_shaderc_threads(state, shaderc_optimization_level_zero);
	}
	BENCHMARK(BM_ShadercThreads)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
	NORVANE_BENCH_RATIO("BM_CompilerThreads", "BM_ShadercThreads");

	// the words of "glslc -O" for the built-in tests: one run, its time is not compared
	void BM_ShadercOptimizedThreadsWords(benchmark::State &state) {
		run_shaderc_threads(state, shaderc_optimization_level_performance);
	}
	BENCHMARK(BM_ShadercOptimizedThreadsWords)->Arg(1)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

#ifdef NORVANE_BENCH_FOOTPRINT
	void BM_ShadercFootprint(benchmark::State &state) {
		shaderc_compiler_t compiler = shaderc_compiler_initialize();
		shaderc_compile_options_t options = shaderc_compile_options_initialize();
		shaderc_compile_options_set_optimization_level(options, shaderc_optimization_level_zero);
		shaderc_compile_options_set_target_env(options, shaderc_target_env_vulkan, shaderc_env_version_vulkan_1_2);
		run_footprint(state, [compiler, options](const Source &source) {
			shaderc_compilation_result_t result = shaderc_compile_into_spv(compiler, source.text.data(), source.text.size(), get_kind(source.type), "main", "main", options);
			bool ret = (shaderc_result_get_compilation_status(result) == shaderc_compilation_status_success);
			shaderc_result_release(result);
			return ret;
		});
		shaderc_compile_options_release(options);
		shaderc_compiler_release(compiler);
	}
	BENCHMARK(BM_ShadercFootprint)->Iterations(1)->Unit(benchmark::kMillisecond);
#endif

#endif

#endif

} // namespace
