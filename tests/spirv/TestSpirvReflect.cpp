// Reflection of glslang's modules and their comparison: what a module declares
// is read back, a planted difference of each compared kind is found, and the
// intended differences pass unless the comparison is told otherwise.
#include <gtest/gtest.h>

#if NORVANE_TEST_SPIRV_CROSS && NORVANE_TEST_SPIRV_GLSLANG

#include <spirv/unified1/spirv.h>

#include "SpirvGlslang.h"
#include "SpirvReflect.h"

namespace {

	using Pelk::ShaderType;

	// a failed compile is recorded but does not end the test: the empty vector is returned, as an
	// ASSERT cannot be used in a function that returns a value. The source is printed after the
	// log because the callers build most of their sources by text replacement. vulkan10 is what
	// puts storage blocks into storage class 2 instead of 12, which IntendedDifferences relies on
	std::vector<uint32_t> reflect_compile(ShaderType::Type type, const std::string &src, bool vulkan10 = false) {
		std::string error;
		std::vector<uint32_t> ret = SpirvGlslang::compile(type, src, &error, vulkan10);
		EXPECT_FALSE(ret.empty()) << error << src;
		return ret;
	}

	// a module that cannot be reflected fails the test here without stopping it, so the checks
	// after the call then run on whatever reflect left in ret
	SpirvReflect::Module reflect_module(const std::vector<uint32_t> &words) {
		SpirvReflect::Module ret;
		std::string error;
		EXPECT_TRUE(SpirvReflect::reflect(words, ret, &error)) << error;
		return ret;
	}

	// each line ends in a newline, so no differences give "", and one expected line can be
	// compared whole with its "\n"
	std::string reflect_join(const std::vector<std::string> &lines) {
		std::string ret;
		for(const std::string &line : lines) ret += line + "\n";
		return ret;
	}

	// a module with an instruction inserted after its last OpCapability
	std::vector<uint32_t> reflect_plant(std::vector<uint32_t> words, const std::vector<uint32_t> &instruction) {
		// a SPIR-V module starts with a header of five words; without any OpCapability the
		// instruction goes right behind it
		size_t at = 5;
		// the first word of an instruction holds its length in words in the upper half and its
		// opcode in the lower, so the upper half leads to the next instruction
		for(size_t i = 5; i < words.size(); i += words[i] >> 16) {
			if((words[i] & 0xffff) == SpvOpCapability) at = i + (words[i] >> 16);
			// a length of zero would keep i in place and loop forever
			if((words[i] >> 16) == 0) break;
		}
		// SPIR-V wants capabilities first and extensions next, so this one place suits both an
		// OpCapability and an OpExtension; words is a copy, and the caller's module stays as it
		// was
		words.insert(words.begin() + at, instruction.begin(), instruction.end());
		return words;
	}

	// the tests below edit this source by searching for exact pieces of its text, so a change of
	// spelling or spacing here must be repeated in their search strings and lengths. The #version
	// line must stay first, with nothing before it
	const char *const reflect_compute = R"(#version 450
layout(local_size_x = 8, local_size_y = 4) in;
layout(set = 1, binding = 2) uniform Parameters { vec3 scale; float bias; } parameters;
layout(set = 0, binding = 0, std430) buffer Values { float values[]; };
layout(set = 0, binding = 1) uniform sampler2D textures[3];
layout(set = 2, binding = 0, rgba8) uniform writeonly image2D target;
void main() {
	values[gl_GlobalInvocationID.x] = parameters.bias * parameters.scale.x + float(textureSize(textures[1], 0).x);
	imageStore(target, ivec2(gl_LocalInvocationID.xy), vec4(1.0));
}
)";

	TEST(SpirvReflect, Declarations) {
		SpirvReflect::Module module = reflect_module(reflect_compile(ShaderType::TypeCompute, reflect_compute));
		EXPECT_EQ(module.entry, "main");
		EXPECT_EQ(module.model, (uint32_t)SpvExecutionModelGLCompute);
		ASSERT_EQ(module.modes.size(), 1u);
		EXPECT_EQ(module.modes[0].mode, (uint32_t)SpvExecutionModeLocalSize);
		// local_size_z is not given in the source and defaults to 1
		EXPECT_EQ(module.modes[0].arguments, (std::vector<uint32_t>{ 8, 4, 1 }));
		// the order is by the built-in's number, not by use: main reads gl_GlobalInvocationID
		// first, yet LocalInvocationId (27) comes before GlobalInvocationId (28)
		EXPECT_EQ(module.inputs, (std::vector<uint32_t>{ SpvBuiltInLocalInvocationId, SpvBuiltInGlobalInvocationId }));
		EXPECT_EQ(module.capabilities, (std::vector<uint32_t>{ SpvCapabilityShader, SpvCapabilityImageQuery }));

		const SpirvReflect::Resource *parameters = module.find(1, 2);
		ASSERT_NE(parameters, nullptr);
		EXPECT_EQ(parameters->kind, SpirvReflect::KindUniform);
		// the float fills the last four bytes of the vec3's 16-byte slot: 12 bytes of scale, then
		// bias at offset 12, 16 in all
		EXPECT_EQ(parameters->size, 16u);
		ASSERT_EQ(parameters->type.members.size(), 2u);
		EXPECT_EQ(parameters->type.members[1].name, "bias");
		EXPECT_EQ(parameters->type.members[1].offset, 12u);
		EXPECT_EQ(parameters->type.members[0].vector, 3u);
		const SpirvReflect::Resource *values = module.find(0, 0);
		ASSERT_NE(values, nullptr);
		EXPECT_EQ(values->kind, SpirvReflect::KindStorage);
		// an array without a size, float values[], is reflected with the size 0
		EXPECT_EQ(values->type.members[0].arrays, (std::vector<uint32_t>{ 0 }));
		EXPECT_EQ(values->type.members[0].array_stride, 4u);
		const SpirvReflect::Resource *textures = module.find(0, 1);
		ASSERT_NE(textures, nullptr);
		EXPECT_EQ(textures->kind, SpirvReflect::KindSampledImage);
		// the array of a resource itself is kept on the resource, that of a block member on the
		// member's type
		EXPECT_EQ(textures->arrays, (std::vector<uint32_t>{ 3 }));
		ASSERT_NE(module.find(2, 0), nullptr);
		EXPECT_EQ(module.find(2, 0)->kind, SpirvReflect::KindStorageImage);
		EXPECT_EQ(module.find(3, 0), nullptr);

		// the magic number and three more words, one short of a full header: reflect must return
		// false and say why
		std::vector<uint32_t> bad = { 0x07230203, 0x00010000, 0, 1 };
		std::string error;
		EXPECT_FALSE(SpirvReflect::reflect(bad, module, &error));
		EXPECT_NE(error, "");
	}

	TEST(SpirvReflect, StageInterface) {
		SpirvReflect::Module module = reflect_module(reflect_compile(ShaderType::TypeFragment, R"(#version 450
layout(location = 2) in vec2 uv;
layout(location = 0) in flat ivec3 ids[2];
layout(location = 1) out vec4 color;
void main() { color = vec4(uv, gl_FragCoord.z, float(ids[1].y)); gl_FragDepth = 0.5; }
)"));
		EXPECT_EQ(module.model, (uint32_t)SpvExecutionModelFragment);
		// built-ins are not among the resources, so gl_FragCoord and gl_FragDepth do not count
		// here. The inputs come before the output and are ordered by location: ids (0) is first
		// although uv (2) is declared before it
		ASSERT_EQ(module.resources.size(), 3u);
		EXPECT_EQ(module.resources[0].kind, SpirvReflect::KindInput);
		EXPECT_EQ(module.resources[0].location, 0u);
		EXPECT_EQ(module.resources[0].type.base, SpirvReflect::BaseInt);
		EXPECT_EQ(module.resources[0].arrays, (std::vector<uint32_t>{ 2 }));
		EXPECT_EQ(module.resources[1].location, 2u);
		EXPECT_EQ(module.resources[2].kind, SpirvReflect::KindOutput);
		EXPECT_EQ(module.resources[2].location, 1u);
		EXPECT_EQ(module.inputs, (std::vector<uint32_t>{ SpvBuiltInFragCoord }));
		EXPECT_EQ(module.outputs, (std::vector<uint32_t>{ SpvBuiltInFragDepth }));

		// the built-ins of a block are its members'
		module = reflect_module(reflect_compile(ShaderType::TypeVertex, R"(#version 450
layout(location = 0) in vec4 position;
void main() { gl_Position = position * float(gl_VertexIndex); gl_PointSize = 2.0; }
)"));
		EXPECT_EQ(module.inputs, (std::vector<uint32_t>{ SpvBuiltInVertexIndex }));
		// the shader writes the first two; the clip and cull distances are listed because
		// glslang's output block declares them as members too
		EXPECT_EQ(module.outputs, (std::vector<uint32_t>{ SpvBuiltInPosition, SpvBuiltInPointSize, SpvBuiltInClipDistance, SpvBuiltInCullDistance }));
	}

	TEST(SpirvReflect, PlantedDifferences) {
		std::vector<uint32_t> words = reflect_compile(ShaderType::TypeCompute, reflect_compute);
		SpirvReflect::Module reference = reflect_module(words);
		// the unchanged module must compare clean, even with no allowance, or the lines found
		// below would prove nothing
		EXPECT_EQ(reflect_join(SpirvReflect::compare(reference, reference)), "");
		EXPECT_EQ(reflect_join(SpirvReflect::compare(reference, reflect_module(words), SpirvReflect::AllowNone)), "");

		// each a change of the source, and the start of the line that reports it
		struct Case {
			const char *from;
			const char *to;
			const char *line;
		};
		// the numbers in the lines are SPIR-V's enumerants: execution mode 17 is LocalSize,
		// built-in 26 is WorkgroupId and capability 11 is Int64. A moved binding shows up as a
		// missing resource, since resources are matched by set and binding
		const Case cases[] = {
			{ "local_size_y = 4", "local_size_y = 2", "execution mode: 17 (8 4 1) present in the reference, absent in the module" },
			{ "set = 1, binding = 2", "set = 1, binding = 3", "uniform block (1, 2): resource present in the reference, absent in the module" },
			{ "textures[3]", "textures[4]", "sampled image (0, 1): array size [3] in the reference, [4] in the module" },
			{ "vec3 scale", "ivec3 scale", "uniform block (1, 2) member 0: type float32x3 in the reference, int32x3 in the module" },
			{ "float bias;", "float bias; float extra;", "uniform block (1, 2): members 2 in the reference, 3 in the module" },
			{ "uniform sampler2D", "uniform sampler3D", "sampled image (0, 1): type image(1)[3] in the reference, image(2)[3] in the module" },
			{ "ivec2(gl_LocalInvocationID.xy)", "ivec2(gl_WorkGroupID.xy)", "built-in input: BuiltIn 26 absent in the reference, present in the module" },
			{ "void main() {", "void main() { int64_t big = int64_t(values.length()); values[0] = float(big);", "capability: 11 absent in the reference, present in the module" },
		};
		for(const Case &test : cases) {
			SCOPED_TRACE(test.to);
			// a fresh copy for each case, so that the changes do not add up
			std::string src = reflect_compute;
			size_t at = src.find(test.from);
			ASSERT_NE(at, std::string::npos);
			src.replace(at, strlen(test.from), test.to);
			// the extension has to follow the #version line, which ends at the first newline
			if(strstr(test.to, "int64_t")) src.insert(src.find('\n') + 1, "#extension GL_ARB_gpu_shader_int64 : require\n");
			// the expected line is searched for, not compared whole, because one edit can cause
			// several: reading gl_WorkGroupID in place of gl_LocalInvocationID adds built-in 26
			// and also drops 27
			std::string differences = reflect_join(SpirvReflect::compare(reference, reflect_module(reflect_compile(ShaderType::TypeCompute, src)), SpirvReflect::AllowNone));
			EXPECT_NE(differences.find(test.line), std::string::npos) << differences;
		}
		// the entry point's name
		SpirvReflect::Module renamed = reference;
		// a GLSL entry point is called main, so the name is changed in the reflected copy; as
		// nothing else differs, the report must be exactly one line
		renamed.entry = "other";
		EXPECT_EQ(reflect_join(SpirvReflect::compare(reference, renamed)), "entry point: name main in the reference, other in the module\n");
	}

	TEST(SpirvReflect, IntendedDifferences) {
		std::vector<uint32_t> words = reflect_compile(ShaderType::TypeCompute, reflect_compute);
		SpirvReflect::Module reference = reflect_module(words);
		// each case is compared with its allowance and must be silent; with a line given it is
		// compared again under AllowNone, which shows that the allowance is what silenced it
		struct Case {
			const char *name;
			std::vector<uint32_t> words;
			uint32_t allow;
			const char *line;		// reported without the allowance
		};
		std::string renamed = reflect_compute;
		for(const char *name : { "parameters", "values", "scale", "bias" }) {
			// the search resumes behind the renamed word: a name found at p now stands at p + 2
			// and would be found again without end if the search went on from p + 1
			for(size_t at = renamed.find(name); at != std::string::npos; at = renamed.find(name, at + 2 + strlen(name))) renamed.insert(at, "n_");
		}
		std::string layout = reflect_compute;
		// 18 and 27 are the lengths of the searched texts and must change with them; a text that
		// is no longer found makes replace throw
		layout.replace(layout.find("uniform Parameters"), 18, "buffer Parameters");
		layout.replace(layout.find("{ vec3 scale; float bias; }"), 27, "{ float bias; vec3 scale; }");
		std::string layout_reference = reflect_compute;
		layout_reference.replace(layout_reference.find("uniform Parameters"), 18, "buffer Parameters");
		// the instruction is nine words: the opcode word and eight for the name. Its 29 characters
		// and the terminating zero take 30 of the 32 bytes, and the resize leaves the last two
		// zero as padding
		std::vector<uint32_t> half = { (1 + 8) << 16 | SpvOpExtension };
		const char extension[] = "SPV_AMD_gpu_shader_half_float";
		half.resize(half.size() + 8, 0);
		memcpy(half.data() + 1, extension, sizeof(extension));
		// the two planted modules are only reflected, not run, so it does not matter that nothing
		// in them uses the capability or the extension
		const Case cases[] = {
			// names and the generator and version words are never compared
			{ "names", reflect_compile(ShaderType::TypeCompute, renamed), SpirvReflect::AllowNone, nullptr },
			{ "version", reflect_compile(ShaderType::TypeCompute, reflect_compute, true), SpirvReflect::AllowBufferBlock, nullptr },
			{ "BufferBlock", reflect_compile(ShaderType::TypeCompute, reflect_compute, true), SpirvReflect::AllowBufferBlock, "storage block (0, 0): storage class 12 in the reference, 2 in the module" },
			{ "half-float extension", reflect_plant(words, half), SpirvReflect::AllowHalfFloat, "extension: SPV_AMD_gpu_shader_half_float absent in the reference, present in the module" },
			{ "folding", reflect_plant(words, { 2 << 16 | SpvOpCapability, SpvCapabilityFloat64 }), SpirvReflect::AllowFolding, "capability: 10 absent in the reference, present in the module" },
		};
		for(const Case &test : cases) {
			SCOPED_TRACE(test.name);
			SpirvReflect::Module module = reflect_module(test.words);
			EXPECT_EQ(reflect_join(SpirvReflect::compare(reference, module, test.allow)), "");
			if(test.line) {
				std::string differences = reflect_join(SpirvReflect::compare(reference, module, SpirvReflect::AllowNone));
				EXPECT_NE(differences.find(test.line), std::string::npos) << differences;
			}
		}
		// layout: members keep their types and order, at other offsets
		SpirvReflect::Module shuffled = reflect_module(reflect_compile(ShaderType::TypeCompute, layout_reference));
		// both blocks get a third member, float after[2], at offset 16. In the packed one its
		// elements are 4 bytes apart and take 8 bytes; std140 rounds the stride up to 16, so the
		// same array takes 32
		std::string std140 = layout_reference;
		std140.replace(std140.find("buffer Parameters"), 17, "layout(std140) buffer Parameters");
		std140.replace(std140.find("float bias; }"), 13, "float bias; float after[2]; }");
		std::string after = layout_reference;
		after.replace(after.find("float bias; }"), 13, "float bias; float after[2]; }");
		SpirvReflect::Module packed = reflect_module(reflect_compile(ShaderType::TypeCompute, after));
		SpirvReflect::Module padded = reflect_module(reflect_compile(ShaderType::TypeCompute, std140));
		// no allowance is passed, so this also checks that the default set accepts a different
		// layout
		EXPECT_EQ(reflect_join(SpirvReflect::compare(packed, padded)), "");
		EXPECT_NE(reflect_join(SpirvReflect::compare(packed, padded, SpirvReflect::AllowNone)).find("member 2: layout offset 16 size 8 array stride 4"), std::string::npos)
			<< reflect_join(SpirvReflect::compare(packed, padded, SpirvReflect::AllowNone));
		// a member order change is a type difference, allowance or not
		EXPECT_NE(reflect_join(SpirvReflect::compare(shuffled, reflect_module(reflect_compile(ShaderType::TypeCompute, layout)))).find("member 0: type float32x3"), std::string::npos);
	}

} // namespace

#endif
