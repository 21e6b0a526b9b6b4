// The GLSL compiler over any bytes: the first byte picks the stage, the rest
// is the source. A compilation that succeeds must give a module the
// validator accepts (when it is built in); one that fails logs exactly one
// Error line and gives an offset inside the source or none. One compiler
// serves every input, as a thread's compiler serves its shaders.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <foundation/PelkCompiler.h>

#include "../spirv/SpirvCheck.h"

namespace {

	uint32_t fuzz_errors = 0;
	// the lines are printed when reproducing an input with FUZZ_COMPILER_LOG set
	const bool fuzz_log = (getenv("FUZZ_COMPILER_LOG") != nullptr);

	bool count_errors(Pelk::Log::Level level, uint64_t, const char *str, void *) {
		if(level <= Pelk::Log::Error) fuzz_errors++;
		if(fuzz_log) fprintf(stderr, "%s", str);
		return true;
	}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static const bool installed = (Pelk::Log::setCallback(count_errors, nullptr), true);
	(void)installed;
	static Pelk::Compiler compiler;
	if(size == 0) return 0;
	Pelk::ShaderType::Type type = (Pelk::ShaderType::Type)(data[0] % 14 + 1);
	std::string src((const char*)data + 1, size - 1);
	fuzz_errors = 0;
	uint32_t offset = 0;
	bool status = compiler.compileGLSL(type, src.c_str(), nullptr, offset);
	if(status) {
		if(fuzz_errors) __builtin_trap();
#if NORVANE_TEST_SPIRV_TOOLS
		const Pelk::Array<uint32_t> &words = compiler.getWords();
		if(!NorvaneTest::spirvCheck(words.get(), words.size())) __builtin_trap();
#endif
	} else {
		if(fuzz_errors != 1) __builtin_trap();
		if(offset != Pelk::Maxu32 && offset > strlen(src.c_str())) __builtin_trap();
	}
	return 0;
}
