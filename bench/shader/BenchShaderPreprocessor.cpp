// Shader preprocessing of one generated shader of about 10,000 lines with
// 200 includes and 1,000 macros (object- and function-like, used in the code
// and in conditionals), against glslang's preprocessor in process with the
// includes served from memory on both sides, and its C twin (no version or
// extension lines) against libmcpp reading the same files, with output to
// memory buffers. The program prints our time / the peer's per pair.
#include <cstdio>
#include <map>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <BenchRatio.h>

#include <foundation/PelkShader.h>

#ifdef NORVANE_BENCH_GLSLANG
	#include <glslang/Public/ResourceLimits.h>
	#include <glslang/Public/ShaderLang.h>
#endif
#ifdef NORVANE_BENCH_MCPP
	extern "C" {
		#include <mcpp_lib.h>
	}
#endif

namespace {

	constexpr int NumIncludes = 200;
	constexpr int NumMacros = 1000;
	// Counts the macro definitions, the include bodies and the closing declarations; the #include,
	// #version and #extension lines of the main text come on top.
	constexpr int NumLines = 10000;

	struct Input {
		std::string main;
		std::map<std::string, std::string> includes;
	};

	// the shader: glsl adds the version and include extension lines
	Input make_input(bool glsl) {
		Input ret;
		std::string macros;
		for(int i = 0; i < NumMacros; i++) {
			// Multiples of four become function-like F macros, the rest object-like M macros. F48
			// uses M49, and i + 1 is never a multiple of four, so the M it names exists. It is
			// defined one line later, which is enough because macros expand at their use.
			if(i % 4 == 0) macros += "#define F" + std::to_string(i) + "(x, y) ((x) * M" + std::to_string(i + 1) + " + (y))\n";
			else macros += "#define M" + std::to_string(i) + " (" + std::to_string(i) + " * 2 + 1) // value " + std::to_string(i) + "\n";
		}
		ret.includes["macros.glsl"] = macros;
		int lines = NumMacros;
		// (10000 - 1000) / 201 gives 44 lines per include; the extra share in the divisor leaves
		// lines for the main text.
		int per_include = (NumLines - NumMacros) / (NumIncludes + 1);
		for(int k = 0; k < NumIncludes; k++) {
			std::string text = "/* include " + std::to_string(k) + " */\n";
			bool open = false;
			for(int j = 0; j < per_include - 1; j++) {
				// Spreads the uses over the macros. For k = 1 and j = 1 this gives 48, moved on to
				// 49 because M48 does not exist, and f = 48, so the line reads float v1_1 =
				// F48(M49, 1.0). The step cannot pass the end, as the largest multiple of four is
				// 996.
				int m = (k * 37 + j * 11) % NumMacros;
				if(m % 4 == 0) m++;
				int f = (m / 4) * 4;
				// M49 expands to (49 * 2 + 1) = 99, which is above 49; the condition holds for
				// every m, so the guarded lines stay in the output.
				if(j % 16 == 0) text += "#if M" + std::to_string(m) + " > " + std::to_string(m) + "\n";
				else if(j % 16 == 8) text += "#endif\n";
				// Tracks whether an #if still waits for its #endif. Directives take the place of a
				// declaration, which keeps the line count.
				if(j % 16 == 0 || j % 16 == 8) open = (j % 16 == 0);
				if(j % 16 == 0 || j % 16 == 8) continue;
				text += "float v" + std::to_string(k) + "_" + std::to_string(j) + " = F" + std::to_string(f) + "(M" + std::to_string(m) + ", " + std::to_string(j) + ".0);\n";
			}
			// With 44 lines the last directive is the #endif at j = 40, so nothing is open here.
			// Other sizes can end inside a block: 40 lines would leave the #if of j = 32 open.
			if(open) text += "#endif\n";
			ret.includes["inc" + std::to_string(k) + ".glsl"] = text;
			lines += per_include;
		}
		if(glsl) ret.main += "#version 450\n#extension GL_GOOGLE_include_directive : require\n";
		// Must precede the other includes, which use these macros in their conditionals and
		// declarations.
		ret.main += "#include \"macros.glsl\"\n";
		for(int k = 0; k < NumIncludes; k++) ret.main += "#include \"inc" + std::to_string(k) + ".glsl\"\n";
		// The count stands at 1000 + 200 * 44 = 9800, so 200 declarations follow. The remainder is
		// taken before the | 1, which makes the index odd and so always an M macro: 9800 gives
		// 800, then M801.
		for(; lines < NumLines; lines++) ret.main += "float main_" + std::to_string(lines) + " = M" + std::to_string(lines % NumMacros | 1) + ";\n";
		return ret;
	}

	const Input &get_input(bool glsl) {
		// Both variants are built on the first call and live as long as the process, so callers
		// may keep references and pointers into their texts.
		static const Input inputs[2] = { make_input(false), make_input(true) };
		return inputs[glsl];
	}

	// the C twin's files in a directory of their own, written once
	const std::string &get_directory() {
		static std::string name;
		if(name.empty()) {
			char pattern[] = "/tmp/norvane-bench-shader-XXXXXX";
			if(mkdtemp(pattern) == nullptr) return name;
			const Input &input = get_input(false);
			auto write = [&](const std::string &file, const std::string &text) {
				FILE *f = fopen((std::string(pattern) + "/" + file).c_str(), "wb");
				if(f == nullptr) return;
				fwrite(text.data(), 1, text.size(), f);
				fclose(f);
			};
			write("main.c", input.main);
			for(const auto &include : input.includes) write(include.first, include.second);
			// Set only after the files are written. If no directory could be made the name stays
			// empty, and the next call tries again.
			name = pattern;
		}
		return name;
	}

	// our preprocessor over the main text, from a State named as given
	void run_ours(benchmark::State &state, const Input &input, const char *name) {
		size_t bytes = 0;
		for(auto _ : state) {
			// A new State per pass, so that a pass does not begin with the one used before it.
			Pelk::Shader::State local;
			if(name) local.set_name(name);
			Pelk::String dest;
			if(!Pelk::Shader::preprocessor(input.main.c_str(), dest, local, true)) {
				state.SkipWithError("preprocessing failed");
				// Returning here also leaves out the output counter.
				return;
			}
			bytes = dest.size();
			benchmark::DoNotOptimize(dest.get());
		}
		state.counters["output"] = (double)bytes;
	}

	void BM_ShaderPreprocessor(benchmark::State &state) {
		// the process-wide include texts: looked up, never copied
		const Input &input = get_input(true);
		// Registered before the timed loop, so this setup is not measured.
		for(const auto &include : input.includes) Pelk::Shader::setInclude(include.first.c_str(), Pelk::String(include.second.c_str()));
		run_ours(state, input, nullptr);
		// The texts are process-wide and the benchmark on files asks for the same include names,
		// so they must be gone before it runs.
		Pelk::Shader::clearIncludes();
	}
	BENCHMARK(BM_ShaderPreprocessor)->Unit(benchmark::kMillisecond);

	void BM_ShaderPreprocessorFiles(benchmark::State &state) {
		// includes found beside the main file, as mcpp finds them
		std::string main = get_directory() + "/main.c";
		// The main text still comes from memory; the path is passed as the State's name, beside
		// which the includes lie.
		run_ours(state, get_input(false), main.c_str());
	}
	BENCHMARK(BM_ShaderPreprocessorFiles)->Unit(benchmark::kMillisecond);

#ifdef NORVANE_BENCH_GLSLANG

	// includes from the same memory map
	class MemoryIncluder : public glslang::TShader::Includer {
	public:
		// Keeps only a reference, so the map must outlive the includer; the static inputs do.
		explicit MemoryIncluder(const std::map<std::string, std::string> &files) : files(files) {}
		IncludeResult *includeLocal(const char *name, const char *, size_t) override {
			auto it = files.find(name);
			if(it == files.end()) return nullptr;
			// The result points into the map's text without copying it, so releaseInclude deletes
			// the small record alone.
			return new IncludeResult(it->first, it->second.data(), it->second.size(), nullptr);
		}
		void releaseInclude(IncludeResult *result) override { delete result; }

	private:
		const std::map<std::string, std::string> &files;
	};

	void BM_GlslangPreprocessor(benchmark::State &state) {
		// The library may call this function several times to settle the iteration count; the
		// static keeps the process-wide setup to one call.
		static const bool initialized = glslang::InitializeProcess();
		(void)initialized;
		const Input &input = get_input(true);
		MemoryIncluder includer(input.includes);
		size_t bytes = 0;
		for(auto _ : state) {
			glslang::TShader shader(EShLangVertex);
			const char *text = input.main.c_str();
			// glslang keeps the pointer rather than the text, so the main text must stay alive
			// until preprocess() is done.
			shader.setStrings(&text, 1);
			std::string output;
			if(!shader.preprocess(GetDefaultResources(), 450, ENoProfile, false, false, EShMsgDefault, &output, includer)) {
				state.SkipWithError(shader.getInfoLog());
				return;
			}
			bytes = output.size();
			benchmark::DoNotOptimize(output.data());
		}
		state.counters["output"] = (double)bytes;
	}
	BENCHMARK(BM_GlslangPreprocessor)->Unit(benchmark::kMillisecond);
	NORVANE_BENCH_RATIO("BM_ShaderPreprocessor", "BM_GlslangPreprocessor");

#endif

#ifdef NORVANE_BENCH_MCPP

	void BM_McppPreprocessor(benchmark::State &state) {
		std::string main = get_directory() + "/main.c";
		size_t bytes = 0;
		for(auto _ : state) {
			// Writable arrays, because argv takes non-const pointers. -P leaves out the line
			// markers and -W0 silences warnings.
			char program[] = "mcpp", quiet[] = "-P", warnings[] = "-W0";
			char *argv[] = { program, quiet, warnings, const_cast<char*>(main.c_str()), nullptr };
			// Must come before mcpp_lib_main, so that the output is collected in memory and not
			// written to standard output.
			mcpp_use_mem_buffers(1);
			if(mcpp_lib_main(4, argv) != 0) {
				state.SkipWithError("mcpp failed");
				return;
			}
			const char *output = mcpp_get_mem_buffer(OUT);
			bytes = (output) ? strlen(output) : 0;
			benchmark::DoNotOptimize(output);
		}
		state.counters["output"] = (double)bytes;
	}
	BENCHMARK(BM_McppPreprocessor)->Unit(benchmark::kMillisecond);
	NORVANE_BENCH_RATIO("BM_ShaderPreprocessorFiles", "BM_McppPreprocessor");

#endif

} // namespace
