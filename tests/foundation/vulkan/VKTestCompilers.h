// The two builds of the stage code the Vulkan tests run: glslang's module and
// the library's own GLSL compiler. A test that draws or traces with its
// stages runs once per compiler on the same input and checks both results.
#pragma once

namespace NorvaneTestVK {

	enum class StageCompiler {
		Glslang,
		Ours,
	};

	constexpr StageCompiler stage_compilers[] = { StageCompiler::Glslang, StageCompiler::Ours };

	inline const char *getCompilerName(StageCompiler compiler) {
		return (compiler == StageCompiler::Glslang) ? "glslang" : "our compiler";
	}

} // namespace NorvaneTestVK
