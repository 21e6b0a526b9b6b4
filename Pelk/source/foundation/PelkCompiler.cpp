#include <core/PelkLog.h>

#include "PelkCompiler.h"

namespace Pelk {

	namespace {
		Compiler::Function *compiler_function = nullptr;
	}

	void Compiler::setFunction(Function *function) {
		compiler_function = function;
	}

	bool Compiler::compileGLSL(ShaderType::Type type, const char *src, const char *info, uint32_t &offset, Options options) {
		(void)info;
		(void)options;
		offset = Maxu32;
		words.clear();
		if(compiler_function) return compiler_function(type, src, words, offset);
		Log::printf(Log::Error, "Compiler::compileGLSL(): %s", "no GLSL compiler in this build\n");
		return false;
	}

} // namespace Pelk
