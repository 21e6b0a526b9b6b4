// Block layouts: the offsets, array strides and matrix strides of uniform
// (std140), storage and push-constant (std430) blocks as glslang lays out the
// same text, both modules valid under the standard layout rules alone; and a
// kernel reading an array of a vec3 and a float written with the C layout.
#include <cstring>

#include <gtest/gtest.h>

#if NORVANE_TEST_SPIRV_GLSLANG && NORVANE_TEST_SPIRV_CROSS

#include "../foundation/CompilerTest.h"
#include "SpirvGlslang.h"
#include "SpirvReflect.h"
#if NORVANE_TEST_VULKAN
	#include "SpirvRun.h"
#endif

namespace {

	using Pelk::ShaderType;

	// the layouts of two members (and of their members) that differ, by path
	void layout_differences(const SpirvReflect::Member &reference, const SpirvReflect::Member &member, const std::string &path, std::vector<std::string> &lines) {
		// The first value is glslang's and the second is ours, but the line prints ours first: an
		// offset of 16 against glslang's 12 reads "Block.b offset 16 (glslang 12)".
		auto differ = [&](const char *what, uint32_t a, uint32_t b) {
			if(a != b) lines.push_back(path + " " + what + " " + std::to_string(b) + " (glslang " + std::to_string(a) + ")");
		};
		// A difference adds a line and the walk goes on, so one misplaced member is listed
		// together with those it pushes along.
		differ("offset", reference.offset, member.offset);
		differ("array stride", reference.array_stride, member.array_stride);
		differ("matrix stride", reference.matrix_stride, member.matrix_stride);
		differ("row major", reference.row_major, member.row_major);
		// A differing member count is a line of its own, because the loop below stops at the
		// shorter of the two lists and would pass over the surplus members.
		differ("members", (uint32_t)reference.members.size(), (uint32_t)member.members.size());
		for(size_t i = 0; i < reference.members.size() && i < member.members.size(); i++) {
			// Members are paired by index and not by name; the path takes glslang's names, so a
			// structure in a structure reads like "Block.w.p.b".
			layout_differences(reference.members[i], member.members[i], path + "." + reference.members[i].name, lines);
		}
	}

#if NORVANE_TEST_SPIRV_TOOLS
	// spirv-val without the scalar and standard uniform layouts the other tests allow
	bool spirv_check_layout(const std::vector<uint32_t> &words, std::string &message) {
		// The second word of a module is its version, with the minor number in bits 8 to 15:
		// 0x00010500 gives 5. The words must hold at least the module's header.
		uint32_t minor = (words[1] >> 8) & 0xff;
		spv_target_env env = SPV_ENV_VULKAN_1_3;
		// The environment is the first Vulkan version whose core takes the module's SPIR-V: 1.0
		// for minor 0, 1.1 up to 3, 1.2 up to 5, and 1.3 above that. An older environment would
		// refuse the module for its version before its layouts were looked at.
		if(minor == 0) env = SPV_ENV_VULKAN_1_0;
		else if(minor <= 3) env = SPV_ENV_VULKAN_1_1;
		else if(minor <= 5) env = SPV_ENV_VULKAN_1_2;
		spv_context context = spvContextCreate(env);
		// The binary only points at the caller's words, so nothing of it is freed here.
		spv_const_binary_t binary = { words.data(), words.size() };
		spv_diagnostic diagnostic = nullptr;
		// This entry point takes no options, so no relaxed layout rule can be switched on and the
		// environment's defaults decide.
		spv_result_t result = spvValidate(context, &binary, &diagnostic);
		// The text belongs to the diagnostic and is copied before that is destroyed. Without a
		// diagnostic the message keeps what it held before.
		if(diagnostic && diagnostic->error) message = diagnostic->error;
		spvDiagnosticDestroy(diagnostic);
		spvContextDestroy(context);
		return result == SPV_SUCCESS;
	}
#endif

	// Each case becomes a compute shader with a single block, is built by both compilers, and the
	// two reflected member trees are compared. A failed ASSERT ends the whole test, while layout
	// differences are gathered per case and the next case still runs.
	TEST(SpirvLayout, BlocksAsGlslang) {
		struct Case {
			const char *structures;
			const char *block;
			const char *members;
		};
		const char *const uniform = "layout(set = 0, binding = 0) uniform";
		const char *const buffer = "layout(set = 0, binding = 0) buffer";
		const char *const push = "layout(push_constant) uniform";
		// The structures lay out differently under the two rules. Weights in std140 has w at
		// stride 16, m at 48, p at 80 and 96 bytes in all; in std430 w has stride 4, m is at 16, p
		// at 32 and the size is 48.
		const char *const structures = "struct Pair { float a; vec2 b; };\nstruct Ray { vec3 origin; float t; };\nstruct Weights { float w[3]; mat2 m; Pair p; };\n";
		// Most member lists come as a uniform and as a buffer, to show where the rules part. For
		// "float a[3]; vec2 b[2]; vec3 c[2]; float d" std140 gives 0, 48, 80 and 112, std430 gives
		// 0, 16, 32 and 64. With explicit qualifiers, "offset = 32" puts b at 32, "align = 16"
		// moves c from 36 to 48, d is at 64 and e follows at 72.
		const Case cases[] = {
			{ "", uniform, "float a; vec3 b; float c; vec2 d; float e;" },
			{ "", buffer, "float a; vec3 b; float c; vec2 d; float e;" },
			{ "", uniform, "vec3 a; float b; vec3 c; vec2 d; vec4 e; vec3 f; uint g;" },
			{ "", buffer, "vec3 a; float b; vec3 c; vec2 d; vec4 e; vec3 f; uint g;" },
			{ "", push, "vec3 a; float b; vec2 c; float d;" },
			{ "", uniform, "float a[3]; vec2 b[2]; vec3 c[2]; float d; ivec4 e[2];" },
			{ "", buffer, "float a[3]; vec2 b[2]; vec3 c[2]; float d; ivec4 e[2];" },
			{ "", push, "float a[3]; vec2 b[2]; float c;" },
			{ "", uniform, "mat2 a; mat3 b; mat4x3 c; mat3x2 d; float e; mat2x4 f;" },
			{ "", buffer, "mat2 a; mat3 b; mat4x3 c; mat3x2 d; float e; mat2x4 f;" },
			{ "", uniform, "layout(row_major) mat2 a; layout(row_major) mat3x2 b; float c; layout(row_major) mat2x3 d; float e;" },
			{ "", buffer, "layout(row_major) mat2 a; layout(row_major) mat3x2 b; float c; layout(row_major) mat2x3 d; float e;" },
			{ "", uniform, "mat2 a[2]; layout(row_major) mat3x2 b[2]; float c; mat3 d[2];" },
			{ "", buffer, "mat2 a[2]; layout(row_major) mat3x2 b[2]; float c; mat3 d[2];" },
			{ "", "layout(row_major, set = 0, binding = 0) uniform", "mat2x3 a; layout(column_major) mat3x2 b; float c;" },
			{ "", buffer, "float a; dvec3 b; double c; dvec2 d[2]; float e;" },
			{ "", uniform, "bool a; bvec3 b; float c; bvec2 d[2];" },
			{ "struct M { mat2x3 m; float f; };\n", "layout(row_major, set = 0, binding = 0) uniform", "float a; M m; M ms[2];" },
			{ structures, uniform, "float x; Pair p; float y; Ray r[2]; Pair ps[3]; float z;" },
			{ structures, buffer, "float x; Pair p; float y; Ray r[2]; Pair ps[3]; float z;" },
			{ structures, uniform, "float x; Weights w; float y; Weights v[2];" },
			{ structures, buffer, "float x; Weights w; float y; Weights v[2];" },
			{ structures, "layout(std140, set = 0, binding = 0) buffer", "float x; Pair p; float a[2]; Weights w;" },
			{ structures, "layout(std430, set = 0, binding = 0) buffer", "float x; Pair p; float a[2]; Weights w;" },
			{ "", buffer, "float a; vec3 b[];" },
			{ structures, buffer, "vec2 a; Pair items[];" },
			{ structures, buffer, "float a; Ray rays[];" },
			{ "", buffer, "float a; layout(row_major) mat3x2 m[];" },
			// glslang applies align only with the layout named (in Vulkan's default layouts it drops it)
			{ "", "layout(std140, set = 0, binding = 0) uniform", "float a; layout(offset = 32) float b; layout(align = 16) float c; layout(offset = 64, align = 32) vec2 d; float e;" },
			{ "", "layout(std430, set = 0, binding = 0) buffer", "float a; layout(offset = 32) float b; layout(align = 16) float c; layout(offset = 64, align = 32) vec2 d; float e;" },
			{ "", buffer, "layout(offset = 16) vec4 a; layout(offset = 0) vec4 b; layout(offset = 32) float c; vec3 d;" },
			{ "", "layout(std430, align = 16, set = 0, binding = 0) buffer", "float a; vec2 b; float c[2];" },
			{ "", "layout(std140, align = 32, set = 0, binding = 0) uniform", "float a; layout(align = 64) vec2 b; float c[2];" },
		};
		for(const Case &c : cases) {
			// The body of main is empty, so the comparison relies on both compilers keeping a
			// block that no statement uses.
			std::string src = std::string("#version 450\nlayout(local_size_x = 1) in;\n") + c.structures + c.block + " Block { " + c.members + " } block;\nvoid main() {}\n";
			SCOPED_TRACE(src);
			std::string error;
			std::vector<uint32_t> reference = SpirvGlslang::compile(ShaderType::TypeCompute, src, &error);
			ASSERT_FALSE(reference.empty()) << error;
			CompilerTest::Result result = CompilerTest::compile(ShaderType::TypeCompute, src.c_str());
			ASSERT_TRUE(result.status) << result.log;
			SpirvReflect::Module theirs, ours;
			ASSERT_TRUE(SpirvReflect::reflect(reference, theirs, &error)) << error;
			ASSERT_TRUE(SpirvReflect::reflect(result.words, ours, &error)) << error;
			// Exactly one resource on each side makes index 0 the block under test, push constants
			// included.
			ASSERT_EQ(theirs.resources.size(), 1u);
			ASSERT_EQ(ours.resources.size(), 1u);
			std::vector<std::string> lines;
			layout_differences(theirs.resources[0].type, ours.resources[0].type, "Block", lines);
			for(const std::string &line : lines) ADD_FAILURE() << line;
#if NORVANE_TEST_SPIRV_TOOLS
			// glslang's module goes through the same check, which tells a case that breaks the
			// standard rules by itself from a fault of our module alone.
			EXPECT_TRUE(spirv_check_layout(reference, error)) << "glslang: " << error;
			EXPECT_TRUE(spirv_check_layout(result.words, error)) << error << "\n" << NorvaneTest::spirvDisassemble(result.words.data(), result.words.size());
#endif
		}
	}

#if NORVANE_TEST_VULKAN

	// the C layout of the structure glslang gives the same members: 16 bytes, b at 12
	struct Ray {
		// The vec3 is three floats here and not a four-component type, which is what leaves t at
		// byte 12.
		float origin[3];
		float t;
	};
	// The rays are copied to the buffers as raw bytes, so any padding would shift every ray after
	// the first.
	static_assert(sizeof(Ray) == 16, "the structure has no padding");

	// Each member read has its own power of ten, so a sum shows which one was misread. Ray 0 holds
	// 1, 2, 3 and 4 and gives 1 + 20 + 300 + 4000 + 40000 + 300000 = 344321.
	const char *const ray_source = R"(#version 450
layout(local_size_x = 1) in;
struct Ray { vec3 origin; float t; };
layout(set = 0, binding = 0) buffer Output { float sums[4]; };
layout(set = 0, binding = 1) readonly buffer Rays { Ray rays[4]; };
layout(set = 0, binding = 2) uniform Uniforms { Ray others[4]; };
void main() {
	for(int i = 0; i < 4; i++) {
		Ray r = rays[i];
		sums[i] = r.origin.x + r.origin.y * 10.0 + r.origin.z * 100.0 + r.t * 1000.0 + others[i].t * 10000.0 + others[i].origin.z * 100000.0;
	}
}
)";

	// the sums of the module on rays written as C writes them
	bool ray_sums(SpirvRun::Device &device, const std::vector<uint32_t> &words, float sums[4], std::string &error) {
		// Run once per module with the same input; false comes with the reason in error, and sums
		// is then left untouched.
		std::unique_ptr<SpirvRun::Program> program = device.createProgram(words, &error);
		if(program == nullptr) return false;
		const SpirvReflect::Resource *output = program->getModule().find(0, 0);
		const SpirvReflect::Resource *rays = program->getModule().find(0, 1);
		const SpirvReflect::Resource *others = program->getModule().find(0, 2);
		if(!output || !rays || !others) {
			error = "missing block";
			return false;
		}
		// The same four rays fill the storage and the uniform block: a Ray takes 16 bytes under
		// std430 and std140 alike, so one C array serves both.
		Ray data[4];
		for(uint32_t i = 0; i < 4; i++) {
			data[i] = { { (float)i + 1.0f, (float)i + 2.0f, (float)i + 3.0f }, (float)i + 4.0f };
		}
		SpirvRun::Buffer out(*output), in(*rays), uniforms(*others);
		for(SpirvRun::Buffer *buffer : { &in, &uniforms }) {
			// The size comes from the module's own reflection and must be 4 * 16 = 64 bytes. A
			// layout that put t at 16 would make each ray 32 bytes and the block 128, reported
			// here instead of copied wrongly.
			if(buffer->getData().size() != sizeof(data)) {
				error = "block of " + std::to_string(buffer->getData().size()) + " bytes instead of " + std::to_string(sizeof(data));
				return false;
			}
			memcpy(buffer->getData().data(), data, sizeof(data));
		}
		if(!program->dispatch({ &out, &in, &uniforms }, 1, 1, 1, &error)) return false;
		// The output is a std430 float array with stride 4, so its 16 bytes are the C array as it
		// stands.
		memcpy(sums, out.getData().data(), 4 * sizeof(float));
		return true;
	}

	TEST(SpirvLayout, StructureArrayOnDevice) {
		SPIRV_RUN_DEVICE();
		std::string error;
		std::vector<uint32_t> reference = SpirvGlslang::compile(ShaderType::TypeCompute, ray_source, &error);
		ASSERT_FALSE(reference.empty()) << error;
		CompilerTest::Result result = CompilerTest::compile(ShaderType::TypeCompute, ray_source);
		ASSERT_TRUE(result.status) << result.log;
		float expected[4] = {}, seen[4] = {};
		ASSERT_TRUE(ray_sums(*device, reference, expected, error)) << error;
		ASSERT_TRUE(ray_sums(*device, result.words, seen, error)) << error;
		// glslang's result is first held against the same sum in C, so that two modules wrong in
		// the same way do not pass. The values are whole numbers below 2^24, exact in a float,
		// hence the comparison without a tolerance.
		for(uint32_t i = 0; i < 4; i++) {
			float x = (float)i;
			EXPECT_EQ(expected[i], (x + 1.0f) + (x + 2.0f) * 10.0f + (x + 3.0f) * 100.0f + (x + 4.0f) * 1000.0f + (x + 4.0f) * 10000.0f + (x + 3.0f) * 100000.0f) << i;
			EXPECT_EQ(seen[i], expected[i]) << i;
		}
	}

	// whole arrays of a uniform block (stride 16) copied to locals and to a storage block (stride 4) and back
	const char *const copy_source = R"(#version 450
layout(local_size_x = 1) in;
struct Weights { float v[2]; };
layout(set = 0, binding = 0) buffer Output { float copied[3]; float sums[2]; float back[3]; };
layout(set = 0, binding = 1) uniform Uniforms { float w[3]; Weights weights; };
float sum(float values[2]) { return values[0] + values[1] * 10.0; }
void main() {
	float local[3] = w;
	copied = w;
	Weights copy = weights;
	sums[0] = sum(copy.v);
	sums[1] = sum(weights.v) + local[2] * 100.0;
	float again[3] = copied;
	back = again;
}
)";

	// The source and target arrays have different strides, so a copy has to go element by element:
	// taking the uniform's bytes as they lie would give 1, 0, 0 for copied instead of 1, 2, 3.
	TEST(SpirvLayout, ArrayCopiesOnDevice) {
		SPIRV_RUN_DEVICE();
		std::string error;
		std::vector<uint32_t> reference = SpirvGlslang::compile(ShaderType::TypeCompute, copy_source, &error);
		ASSERT_FALSE(reference.empty()) << error;
		CompilerTest::Result result = CompilerTest::compile(ShaderType::TypeCompute, copy_source);
		ASSERT_TRUE(result.status) << result.log;
#if NORVANE_TEST_SPIRV_TOOLS
		EXPECT_TRUE(spirv_check_layout(result.words, error)) << error << "\n" << NorvaneTest::spirvDisassemble(result.words.data(), result.words.size());
#endif
		// std140: w[i] at 16 i, weights.v[i] at 48 + 16 i
		const float input[] = { 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0 };
		// Both modules are held to the same expected values, not to each other.
		for(const std::vector<uint32_t> *words : { &reference, &result.words }) {
			std::unique_ptr<SpirvRun::Program> program = device->createProgram(*words, &error);
			ASSERT_NE(program, nullptr) << error;
			const SpirvReflect::Resource *output = program->getModule().find(0, 0);
			const SpirvReflect::Resource *uniforms = program->getModule().find(0, 1);
			ASSERT_TRUE(output && uniforms);
			SpirvRun::Buffer out(*output), in(*uniforms);
			// Three elements of w and two of weights.v at 16 bytes each make 80 bytes, the 20
			// floats of the input.
			ASSERT_EQ(in.getData().size(), sizeof(input));
			// The output is packed: 3 + 2 + 3 floats of 4 bytes.
			ASSERT_EQ(out.getData().size(), 32u);
			memcpy(in.getData().data(), input, sizeof(input));
			ASSERT_TRUE(program->dispatch({ &out, &in }, 1, 1, 1, &error)) << error;
			float seen[8] = {};
			memcpy(seen, out.getData().data(), sizeof(seen));
			// In block order: copied, sums, back. The first sum is 4 + 5 * 10 = 54 through the
			// local structure; the second takes the uniform's array directly and adds local[2] *
			// 100 = 300, giving 354.
			const float expected[8] = { 1, 2, 3, 4 + 50, 4 + 50 + 300, 1, 2, 3 };
			// The address of the words tells which compiler's module is being run.
			for(uint32_t i = 0; i < 8; i++) EXPECT_EQ(seen[i], expected[i]) << ((words == &reference) ? "glslang " : "ours ") << i;
		}
	}

#endif

} // namespace

#endif
