// The modules of simple shaders beside glslang's reference modules of the
// same text, through the reflection and its allow-list of intended
// differences (where both peers are built in).
#include <string>
#include <vector>

#include "CompilerTest.h"

#if NORVANE_TEST_SPIRV_GLSLANG && NORVANE_TEST_SPIRV_CROSS
	#include "../spirv/SpirvGlslang.h"
	#include "../spirv/SpirvReflect.h"
#endif

namespace {

	using namespace CompilerTest;

	// Each source is built twice, by compile() and by glslang; both modules are reflected, and the
	// differences left after one filter must be none.
	TEST(CompilerReference, SimpleBodies) {
#if !(NORVANE_TEST_SPIRV_GLSLANG && NORVANE_TEST_SPIRV_CROSS)
		// The reflection headers are included under this same condition, so the body below can't
		// be built without both peers; the test then shows as skipped, not passed.
		GTEST_SKIP() << "glslang or spirv-cross not found";
#else
		struct Case {
			ShaderType::Type type;
			const char *src;
		};
		const Case cases[] = {
			{ ShaderType::TypeVertex, "layout(location = 0) in vec3 position;\nlayout(location = 1) in vec2 uv;\nlayout(location = 0) out vec4 color;\n"
				"layout(binding = 0) uniform Transform { mat4 projection; vec4 scale; } transform;\nvoid main() { return; }\n" },
			{ ShaderType::TypeControl, "layout(vertices = 3) out;\nvoid main() {}\n" },
			{ ShaderType::TypeEvaluate, "layout(triangles, equal_spacing, ccw) in;\nvoid main() {}\n" },
			{ ShaderType::TypeGeometry, "layout(triangles) in;\nlayout(triangle_strip, max_vertices = 3) out;\nvoid main() {}\n" },
			{ ShaderType::TypeFragment, "layout(location = 0) out vec4 color;\nlayout(binding = 0) uniform sampler2D image;\n"
				"layout(binding = 1, set = 1) uniform texture2D texture;\nlayout(binding = 2, rgba8) uniform writeonly image2D target;\nvoid main() { discard; }\n" },
			{ ShaderType::TypeCompute, "layout(local_size_x = 8, local_size_y = 2) in;\nlayout(binding = 0, std430) buffer Data { vec4 values[]; };\n"
				"layout(push_constant) uniform Constants { uint count; } constants;\nshared float cache[16];\n"
				"void main() {\n\tfloat x = 1.0;\n\tconst int n = 3;\n}\n" },
		};
		// A failed ASSERT leaves the whole test, so later cases don't run; a difference found by
		// the EXPECT at the end lets the loop go on.
		for(const Case &c : cases) {
			SCOPED_TRACE(c.src);
			Result result = compile(c.type, c.src);
			ASSERT_TRUE(result.status) << result.log;
			std::string error;
			// Only the reference gets a version line, so its text is one line longer than c.src.
			// An empty result means failure.
			std::vector<uint32_t> reference = SpirvGlslang::compile(c.type, std::string("#version 450\n") + c.src, &error);
			ASSERT_FALSE(reference.empty()) << error;
			SpirvReflect::Module ours, theirs;
			ASSERT_TRUE(SpirvReflect::reflect(result.words, ours, &error)) << error;
			ASSERT_TRUE(SpirvReflect::reflect(reference, theirs, &error)) << error;
			// Shader is declared beside the stage capabilities that imply it
			std::string text;
			for(const std::string &line : SpirvReflect::compare(theirs, ours)) {
				// The match is on the exact text and one direction: if compare() words it
				// differently, or the module lacks capability 1 and the reference has it, the line
				// stays and fails the case.
				if(line != "capability: 1 absent in the reference, present in the module") text += line + "\n";
			}
			// Comparing the joined text prints every remaining difference of the case at once.
			EXPECT_EQ(text, "");
		}
#endif
	}

} // namespace
