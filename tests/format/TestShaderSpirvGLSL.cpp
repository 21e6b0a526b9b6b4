// GLSL writers: golden texts of small modules for the OpenGL 4.5 and OpenGL
// ES 3.2 dialects.
#include <NorvaneTest.h>

#include "SpirvWriter.h"

using Pelk::ShaderType;

namespace {

#if NORVANE_TEST_SPIRV_GLSLANG

	TEST(ShaderSpirvGLSL, Smoke) {
		auto words = SpirvWriter::compile(ShaderType::TypeCompute, R"(#version 450
layout(local_size_x = 64) in;
layout(std430, binding = 2) buffer Data { uint values[]; } data;
layout(binding = 1) uniform Params { uint count; float scale; };
uint twice(uint x) { return x * 2u; }
void main() {
	uint i = gl_GlobalInvocationID.x;
	if(i >= count) return;
	uint sum = 0u;
	for(uint j = 0u; j < 4u; j++) sum += j * i;
	uint t = twice(sum);
	data.values[i] = t + t + uint(scale);
}
)");
		for(const char *format : { (const char*)nullptr, "GLSL_GL", "GLSL_GLES" }) {
			SpirvWriter::Result result = SpirvWriter::translate(format, words, 3);
			printf("==== %s\n%s---- errors\n%s", format ? format : "base", result.text.c_str(), result.errors.c_str());
		}
	}

#endif

} // namespace
