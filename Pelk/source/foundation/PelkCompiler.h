// The GLSL compiler of the shader objects: one instance per thread, which
// keeps its tables between compiles. This build has no compiler yet: every
// compile fails with one Error line, unless a stand-in is installed (tests).
#pragma once

#include <core/PelkArray.h>

#include "PelkShaderType.h"

namespace Pelk {

	class Compiler {
	public:
		enum Options : uint32_t {
			OptionNone = 0,
		};

		Compiler() {}
		~Compiler() {}

		/// Compiles one preprocessed text of the stage into the words; on
		/// failure offset is the character offset of the error in src (Maxu32: none).
		bool compileGLSL(ShaderType::Type type, const char *src, const char *info, uint32_t &offset, Options options = OptionNone);

		/// The SPIR-V words of the last compile, valid until the next one.
		const Array<uint32_t> &getWords() const { return words; }

		/// Stand-in compile that fills the words or gives false with the offset; process-wide, no lock.
		using Function = bool(ShaderType::Type type, const char *src, Array<uint32_t> &words, uint32_t &offset);
		static void setFunction(Function *function);

	private:
		Compiler(const Compiler&) = delete;
		Compiler &operator=(const Compiler&) = delete;

		Array<uint32_t> words;
	};

} // namespace Pelk
