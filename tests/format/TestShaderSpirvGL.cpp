// SPIR-V prepared for OpenGL: assembled modules against their expected words,
// glslang modules validated for OpenGL 4.5 after the rewrite, and the same
// source built by glslangValidator -G compared in storage classes,
// decorations and combined samplers.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include <format/shader/PelkShaderSpirvGL.h>

#include "SpirvFixture.h"
#include "../spirv/SpirvCheck.h"

#if NORVANE_TEST_SPIRV_TOOLS
	#include <spirv-tools/libspirv.h>
#endif
#if NORVANE_TEST_SPIRV_GLSLANG
	#include "../spirv/SpirvGlslang.h"
#endif

using namespace Pelk;
using NorvaneTest::LogLines;

namespace {

	using Words = std::vector<uint32_t>;

	// Holds copies of what one run of the rewriter produced, so a test can look at them after the
	// rewriter is gone. The defaults also stand for a run that did not happen: loaded stays false
	// and the rest empty when GL_SPV gives no object.
	struct Prepared {
		bool loaded = false;
		Words words;
		std::string pragmas;
		std::string log;
	};

	// Runs one module through the GL_SPV writer in the order it needs: get the object, set the
	// offsets, load, copy the results, delete. The three offsets default to 0, so a test that
	// passes none expects the bindings of its textures and buffers to keep their numbers. A
	// refused load still returns, with its log text, and the caller checks loaded.
	Prepared prepare(const Words &words, int32_t storage_offset = 0, int32_t surface_offset = 0, int32_t texel_offset = 0) {
		Prepared ret;
		ShaderSpirv *spirv = ShaderSpirv::get("GL_SPV");
		if(spirv == nullptr) return ret;
		// The offsets are set before load because the words are read back right after it, with no
		// further call in which they could be applied. An offset of 4 turns storage binding 1 into
		// 5.
		spirv->setStorageOffset(storage_offset);
		spirv->setSurfaceOffset(surface_offset);
		spirv->setTexelOffset(texel_offset);
		// every other offset is not this rewrite's to apply
		spirv->setUniformOffset(100);
		spirv->setTextureOffset(100);
		spirv->setSamplerOffset(100);
		// Opened just before load, so the text taken from it below covers the lines the load
		// writes.
		LogLines log;
		ret.loaded = spirv->load(SpirvFixture::toArray(words));
		const Array<uint32_t> &result = spirv->getOpcodes();
		// The words are copied out of the array, since the reference points into the object
		// deleted below. The copy is made after a failed load too.
		ret.words.assign(result.get(), result.get() + result.size());
		ret.pragmas = spirv->getSource().get();
		ret.log = log.text();
		delete spirv;
		return ret;
	}

	// Looks the writer up by name, then checks by dynamic_cast that the name leads to the OpenGL
	// rewriter and not to another writer with the same base. The object belongs to the caller, who
	// deletes it.
	TEST(ShaderSpirvGL, Registered) {
		ASSERT_TRUE(ShaderSpirv::check("GL_SPV"));
		ShaderSpirv *spirv = ShaderSpirv::get("GL_SPV");
		ASSERT_NE(spirv, nullptr);
		EXPECT_NE(dynamic_cast<ShaderSpirvGL*>(spirv), nullptr);
		delete spirv;
	}

	// a module the base refuses stops there, with its Error line and no pragmas
	TEST(ShaderSpirvGL, RefusedModule) {
		// Five header words (magic number, version 1.0, generator 0, id bound 8, schema 0) and
		// then a decoration whose first word claims 4 words while just 2 are left. The reader has
		// to notice the claim before it steps past the end.
		Words truncated = { 0x07230203, 0x10000, 0, 8, 0, (4u << 16) | 71, 1 };
		Prepared result = prepare(truncated);
		EXPECT_FALSE(result.loaded);
		EXPECT_EQ(result.pragmas, "");
		// Lines are counted by their newlines, so this demands exactly one message: a silent
		// refusal fails as well as a chain of follow-up errors.
		EXPECT_EQ(std::count(result.log.begin(), result.log.end(), '\n'), 1) << result.log;
	}

#if NORVANE_TEST_SPIRV_TOOLS

	// Turns SPIR-V assembly text into words with version 1.0 in the header. Text that does not
	// assemble records a test failure and gives an empty vector, so callers check for emptiness
	// before they go on. The text is assembled without being validated, which lets tests build
	// modules that break the rules.
	Words assemble(const std::string &text) {
		spv_context context = spvContextCreate(SPV_ENV_UNIVERSAL_1_0);
		spv_binary binary = nullptr;
		spv_diagnostic diagnostic = nullptr;
		Words ret;
		// Numeric ids are preserved so that %13 in a text becomes id 13 in the words. Otherwise
		// the assembler would number ids in its own order, and the expected text could not be
		// compared word for word with a rewritten module.
		if(spvTextToBinaryWithOptions(context, text.c_str(), text.size(), SPV_TEXT_TO_BINARY_OPTION_PRESERVE_NUMERIC_IDS, &binary, &diagnostic) == SPV_SUCCESS) {
			ret.assign(binary->code, binary->code + binary->wordCount);
		} else {
			ADD_FAILURE() << ((diagnostic) ? diagnostic->error : "spirv-as failed") << "\n" << text;
		}
		spvBinaryDestroy(binary);
		spvDiagnosticDestroy(diagnostic);
		spvContextDestroy(context);
		return ret;
	}

	// Validates words for OpenGL 4.5 unless another environment is given. The message is written
	// on a failure that has a diagnostic and is otherwise left as the caller had it.
	bool validateGL(const Words &words, std::string *message, spv_target_env env = SPV_ENV_OPENGL_4_5) {
		spv_context context = spvContextCreate(env);
		// The binary is a view of the caller's vector and copies nothing, so there is no
		// spvBinaryDestroy for it below.
		spv_const_binary_t binary = { words.data(), words.size() };
		spv_diagnostic diagnostic = nullptr;
		bool ret = (spvValidate(context, &binary, &diagnostic) == SPV_SUCCESS);
		if(!ret && diagnostic && diagnostic->error) *message = diagnostic->error;
		spvDiagnosticDestroy(diagnostic);
		spvContextDestroy(context);
		return ret;
	}

	// Besides failure messages, this text is what the tests search for substrings, so the pieces
	// they look for follow its spelling of names and operands.
	std::string disassemble(const Words &words) {
		return NorvaneTest::spirvDisassemble(words.data(), words.size());
	}

	// One rewrite with its exact result. Both texts go through the same assembler, so the header
	// is compared too: in the textures case the highest input id is 12 and the bound 13, while the
	// new ids 13 and 14 raise the expected bound to 15. The three offsets are passed to prepare as
	// they stand.
	struct Golden {
		const char *what;
		const char *input;
		const char *expected;
		int32_t storage_offset;
		int32_t surface_offset;
		int32_t texel_offset;
	};

	// Ids keep their numbers through the rewrite, and a new id starts at the old bound. Descriptor
	// sets become 0 while the binding stays apart from its offset. A StorageBuffer block becomes
	// Uniform with BufferBlock in place of Block, and its extension line remains. In the storage
	// case the pointer %13 and its variable %14 also move behind the types %15 and %16, so the
	// order of declarations is part of what is compared.
	const Golden goldens[] = {
		// two texture types without combined types: two new ids after the bound
		{ "textures",
			"OpCapability Shader\nOpMemoryModel Logical GLSL450\nOpEntryPoint Fragment %1 \"main\"\nOpExecutionMode %1 OriginUpperLeft\n"
			"OpDecorate %10 DescriptorSet 2\nOpDecorate %10 Binding 3\nOpDecorate %11 DescriptorSet 1\nOpDecorate %11 Binding 4\n"
			"%2 = OpTypeVoid\n%3 = OpTypeFunction %2\n%4 = OpTypeFloat 32\n"
			"%5 = OpTypeImage %4 2D 0 0 0 1 Unknown\n%6 = OpTypeImage %4 3D 0 0 0 1 Unknown\n"
			"%7 = OpTypePointer UniformConstant %5\n%8 = OpTypePointer UniformConstant %6\n"
			"%10 = OpVariable %7 UniformConstant\n%11 = OpVariable %8 UniformConstant\n"
			"%1 = OpFunction %2 None %3\n%12 = OpLabel\nOpReturn\nOpFunctionEnd\n",
			"OpCapability Shader\nOpMemoryModel Logical GLSL450\nOpEntryPoint Fragment %1 \"main\"\nOpExecutionMode %1 OriginUpperLeft\n"
			"OpDecorate %10 DescriptorSet 0\nOpDecorate %10 Binding 3\nOpDecorate %11 DescriptorSet 0\nOpDecorate %11 Binding 4\n"
			"%2 = OpTypeVoid\n%3 = OpTypeFunction %2\n%4 = OpTypeFloat 32\n"
			"%5 = OpTypeImage %4 2D 0 0 0 1 Unknown\n%13 = OpTypeSampledImage %5\n%6 = OpTypeImage %4 3D 0 0 0 1 Unknown\n%14 = OpTypeSampledImage %6\n"
			"%7 = OpTypePointer UniformConstant %13\n%8 = OpTypePointer UniformConstant %14\n"
			"%10 = OpVariable %7 UniformConstant\n%11 = OpVariable %8 UniformConstant\n"
			"%1 = OpFunction %2 None %3\n%12 = OpLabel\nOpReturn\nOpFunctionEnd\n", 0, 0, 0 },
		// the tessellation modes belong to the evaluation shader in OpenGL
		{ "control modes",
			"OpCapability Tessellation\nOpMemoryModel Logical GLSL450\nOpEntryPoint TessellationControl %1 \"main\"\n"
			"OpExecutionMode %1 OutputVertices 3\nOpExecutionMode %1 Triangles\nOpExecutionMode %1 SpacingEqual\nOpExecutionMode %1 VertexOrderCw\n"
			"%2 = OpTypeVoid\n%3 = OpTypeFunction %2\n%1 = OpFunction %2 None %3\n%4 = OpLabel\nOpReturn\nOpFunctionEnd\n",
			"OpCapability Tessellation\nOpMemoryModel Logical GLSL450\nOpEntryPoint TessellationControl %1 \"main\"\n"
			"OpExecutionMode %1 OutputVertices 3\n"
			"%2 = OpTypeVoid\n%3 = OpTypeFunction %2\n%1 = OpFunction %2 None %3\n%4 = OpLabel\nOpReturn\nOpFunctionEnd\n", 0, 0, 0 },
		{ "evaluation modes",
			"OpCapability Tessellation\nOpMemoryModel Logical GLSL450\nOpEntryPoint TessellationEvaluation %1 \"main\"\n"
			"OpExecutionMode %1 Triangles\nOpExecutionMode %1 SpacingEqual\nOpExecutionMode %1 OutputVertices 3\n"
			"%2 = OpTypeVoid\n%3 = OpTypeFunction %2\n%1 = OpFunction %2 None %3\n%4 = OpLabel\nOpReturn\nOpFunctionEnd\n",
			"OpCapability Tessellation\nOpMemoryModel Logical GLSL450\nOpEntryPoint TessellationEvaluation %1 \"main\"\n"
			"OpExecutionMode %1 Triangles\nOpExecutionMode %1 SpacingEqual\n"
			"%2 = OpTypeVoid\n%3 = OpTypeFunction %2\n%1 = OpFunction %2 None %3\n%4 = OpLabel\nOpReturn\nOpFunctionEnd\n", 0, 0, 0 },
		{ "vertex built-ins",
			"OpCapability Shader\nOpMemoryModel Logical GLSL450\nOpEntryPoint Vertex %1 \"main\" %6 %7\n"
			"OpDecorate %6 BuiltIn VertexIndex\nOpDecorate %7 BuiltIn InstanceIndex\n"
			"%2 = OpTypeVoid\n%3 = OpTypeFunction %2\n%4 = OpTypeInt 32 1\n%5 = OpTypePointer Input %4\n%6 = OpVariable %5 Input\n%7 = OpVariable %5 Input\n"
			"%1 = OpFunction %2 None %3\n%8 = OpLabel\n%9 = OpLoad %4 %6\n%10 = OpLoad %4 %7\nOpReturn\nOpFunctionEnd\n",
			"OpCapability Shader\nOpMemoryModel Logical GLSL450\nOpEntryPoint Vertex %1 \"main\" %6 %7\n"
			"OpDecorate %6 BuiltIn VertexId\nOpDecorate %7 BuiltIn InstanceId\n"
			"%2 = OpTypeVoid\n%3 = OpTypeFunction %2\n%4 = OpTypeInt 32 1\n%5 = OpTypePointer Input %4\n%6 = OpVariable %5 Input\n%7 = OpVariable %5 Input\n"
			"%1 = OpFunction %2 None %3\n%8 = OpLabel\n%9 = OpLoad %4 %6\n%10 = OpLoad %4 %7\nOpReturn\nOpFunctionEnd\n", 0, 0, 0 },
		// storage buffer 1 + 4, storage image 2 + 8, texel buffer 3 + 16; the uniform block keeps 0
		{ "storage and offsets",
			"OpCapability Shader\nOpCapability SampledBuffer\nOpExtension \"SPV_KHR_storage_buffer_storage_class\"\nOpMemoryModel Logical GLSL450\n"
			"OpEntryPoint GLCompute %1 \"main\"\nOpExecutionMode %1 LocalSize 1 1 1\n"
			"OpDecorate %6 Block\nOpMemberDecorate %6 0 Offset 0\nOpDecorate %8 DescriptorSet 3\nOpDecorate %8 Binding 1\n"
			"OpDecorate %9 Block\nOpMemberDecorate %9 0 Offset 0\nOpDecorate %11 DescriptorSet 0\nOpDecorate %11 Binding 0\n"
			"OpDecorate %14 Binding 2\nOpDecorate %18 Binding 3\n"
			"%2 = OpTypeVoid\n%3 = OpTypeFunction %2\n%4 = OpTypeInt 32 0\n%6 = OpTypeStruct %4\n%7 = OpTypePointer StorageBuffer %6\n%8 = OpVariable %7 StorageBuffer\n"
			"%9 = OpTypeStruct %4\n%10 = OpTypePointer Uniform %9\n%11 = OpVariable %10 Uniform\n"
			"%5 = OpTypeFloat 32\n%12 = OpTypeImage %5 2D 0 0 0 2 Rgba8\n%13 = OpTypePointer UniformConstant %12\n%14 = OpVariable %13 UniformConstant\n"
			"%15 = OpTypeImage %5 Buffer 0 0 0 1 Unknown\n%16 = OpTypeSampledImage %15\n%17 = OpTypePointer UniformConstant %16\n%18 = OpVariable %17 UniformConstant\n"
			"%1 = OpFunction %2 None %3\n%19 = OpLabel\nOpReturn\nOpFunctionEnd\n",
			"OpCapability Shader\nOpCapability SampledBuffer\nOpExtension \"SPV_KHR_storage_buffer_storage_class\"\nOpMemoryModel Logical GLSL450\n"
			"OpEntryPoint GLCompute %1 \"main\"\nOpExecutionMode %1 LocalSize 1 1 1\n"
			"OpDecorate %6 BufferBlock\nOpMemberDecorate %6 0 Offset 0\nOpDecorate %8 DescriptorSet 0\nOpDecorate %8 Binding 5\n"
			"OpDecorate %9 Block\nOpMemberDecorate %9 0 Offset 0\nOpDecorate %11 DescriptorSet 0\nOpDecorate %11 Binding 0\n"
			"OpDecorate %14 Binding 10\nOpDecorate %18 Binding 19\n"
			"%2 = OpTypeVoid\n%3 = OpTypeFunction %2\n%4 = OpTypeInt 32 0\n%6 = OpTypeStruct %4\n%7 = OpTypePointer Uniform %6\n%8 = OpVariable %7 Uniform\n"
			"%9 = OpTypeStruct %4\n%10 = OpTypePointer Uniform %9\n%11 = OpVariable %10 Uniform\n"
			"%5 = OpTypeFloat 32\n%12 = OpTypeImage %5 2D 0 0 0 2 Rgba8\n"
			"%15 = OpTypeImage %5 Buffer 0 0 0 1 Unknown\n%16 = OpTypeSampledImage %15\n"
			"%13 = OpTypePointer UniformConstant %12\n%14 = OpVariable %13 UniformConstant\n%17 = OpTypePointer UniformConstant %16\n%18 = OpVariable %17 UniformConstant\n"
			"%1 = OpFunction %2 None %3\n%19 = OpLabel\nOpReturn\nOpFunctionEnd\n", 4, 8, 16 },
	};

	// Compares the whole word vector first and validates it second. The second check also guards
	// the expected text: a golden that matches the rewriter but is not valid for OpenGL 4.5 still
	// fails.
	TEST(ShaderSpirvGL, GoldenWords) {
		for(const Golden &golden : goldens) {
			SCOPED_TRACE(golden.what);
			Words input = assemble(golden.input), expected = assemble(golden.expected);
			// A text that failed to assemble is empty here. The assertion ends the test before an
			// empty module is loaded and reported as a second, misleading failure.
			ASSERT_FALSE(input.empty() || expected.empty());
			Prepared result = prepare(input, golden.storage_offset, golden.surface_offset, golden.texel_offset);
			ASSERT_TRUE(result.loaded) << result.log;
			EXPECT_EQ(result.words, expected) << disassemble(result.words);
			EXPECT_EQ(result.pragmas, "");
			std::string message;
			EXPECT_TRUE(validateGL(result.words, &message)) << message << "\n" << disassemble(result.words);
		}
	}

	// OpSampledImage whose image operand is no image: the rewrite writes what it can, without a pragma
	TEST(ShaderSpirvGL, SampledImageOfNoImage) {
		// The image operand %10 is a float constant, so no texture variable, and no texture
		// binding, can be traced from it. The sampler %9 does have binding 1, which alone does not
		// make a pair. The assembler accepts this because it does not check operand types.
		Words input = assemble(
			"OpCapability Shader\nOpMemoryModel Logical GLSL450\nOpEntryPoint Fragment %1 \"main\"\nOpExecutionMode %1 OriginUpperLeft\n"
			"OpDecorate %9 Binding 1\n"
			"%2 = OpTypeVoid\n%3 = OpTypeFunction %2\n%4 = OpTypeFloat 32\n%5 = OpTypeImage %4 2D 0 0 0 1 Unknown\n%6 = OpTypeSampledImage %5\n"
			"%7 = OpTypeSampler\n%8 = OpTypePointer UniformConstant %7\n%9 = OpVariable %8 UniformConstant\n%10 = OpConstant %4 1\n"
			"%1 = OpFunction %2 None %3\n%11 = OpLabel\n%12 = OpLoad %7 %9\n%13 = OpSampledImage %6 %10 %12\nOpReturn\nOpFunctionEnd\n");
		ASSERT_FALSE(input.empty());
		Prepared result = prepare(input);
		EXPECT_TRUE(result.loaded) << result.log;
		EXPECT_EQ(result.pragmas, "");
		std::string text = disassemble(result.words);
		// These searches do not hit OpTypeSampledImage, which contains neither OpTypeSampler nor
		// OpSampledImage as a substring. The combined type %6 may therefore remain in the module.
		EXPECT_EQ(text.find("OpTypeSampler"), std::string::npos) << text;
		EXPECT_EQ(text.find("OpSampledImage"), std::string::npos) << text;
		// The sampler's decoration is the sole Binding of the input, so any Binding left would
		// decorate a variable that was removed.
		EXPECT_EQ(text.find("Binding"), std::string::npos) << text;
	}

	// Gives the start of a fragment module up to an open function: the caller appends the blocks,
	// beginning with a label, and OpFunctionEnd. Ids 1 to 9 are taken, among them %6 as the int 0,
	// %7 as true and %9 as a vector of two zeros, so callers number their own ids from 10.
	std::string fragment_head() {
		return "OpCapability Shader\nOpMemoryModel Logical GLSL450\nOpEntryPoint Fragment %1 \"main\"\nOpExecutionMode %1 OriginUpperLeft\n"
			"%2 = OpTypeVoid\n%3 = OpTypeFunction %2\n%4 = OpTypeInt 32 1\n%5 = OpTypeBool\n%6 = OpConstant %4 0\n%7 = OpConstantTrue %5\n"
			"%8 = OpTypeVector %4 2\n%9 = OpConstantComposite %8 %6 %6\n"
			"%1 = OpFunction %2 None %3\n";
	}

	// 10^4 nested selections
	std::string nested_ifs() {
		// Level i has its header at 100 + 2i and its merge block at 101 + 2i, and its true branch
		// leads to the header of the next level. Level 0 is header 100, merge 101 and true target
		// 102.
		std::string ret = fragment_head();
		constexpr uint32_t Depth = 10000, First = 100;
		for(uint32_t i = 0; i < Depth; i++) {
			std::string label = "%" + std::to_string(First + i * 2), merge = "%" + std::to_string(First + i * 2 + 1);
			ret += label + " = OpLabel\nOpSelectionMerge " + merge + " None\nOpBranchConditional %7 %" + std::to_string(First + i * 2 + 2) + " " + merge + "\n";
		}
		// The innermost block is 100 + 20000 = 20100 and branches to 20099, the merge block of the
		// last level, i = 9999.
		ret += "%" + std::to_string(First + Depth * 2) + " = OpLabel\nOpBranch %" + std::to_string(First + Depth * 2 - 1) + "\n";
		// The merge blocks follow from the inside out, because a block has to come after those
		// that dominate it. The first pass writes 20099, which branches to 20097, and the last one
		// writes 101, which returns.
		for(uint32_t i = Depth; i > 0; i--) {
			ret += "%" + std::to_string(First + i * 2 - 1) + " = OpLabel\n";
			ret += (i > 1) ? "OpBranch %" + std::to_string(First + i * 2 - 3) + "\n" : "OpReturn\n";
		}
		return ret + "OpFunctionEnd\n";
	}

	// an OpSwitch of 32000 targets, all to the merge block (the 16-bit word count holds no more)
	std::string wide_switch() {
		std::string ret = fragment_head() + "%10 = OpLabel\nOpSelectionMerge %11 None\nOpSwitch %6 %11";
		// A target takes two words, its literal and its label. With the opcode, the selector and
		// the default the instruction has 3 + 2 * 32000 = 64003 words, which still fits the 65535
		// a word count can hold.
		for(uint32_t i = 1; i <= 32000; i++) ret += " " + std::to_string(i) + " %11";
		return ret + "\n%11 = OpLabel\nOpReturn\nOpFunctionEnd\n";
	}

	// modules the writers find hard, through GL_SPV: at most one Error line, and
	// loaded ones come out as whole instructions, no longer than the rewrite
	// justifies, and valid when the input was
	TEST(ShaderSpirvGL, HardModules) {
		struct Case {
			const char *what;
			std::string text;
		};
		// The last two cases break rules on purpose: %11 reads %12 before its definition, and a
		// conditional branch has no merge instruction. The others check that depth, width and
		// joined values pass through.
		const Case cases[] = {
			{ "nested selections", nested_ifs() },
			{ "wide switch", wide_switch() },
			{ "phi and composite insert", fragment_head() + "%10 = OpLabel\nOpSelectionMerge %12 None\nOpBranchConditional %7 %11 %12\n%11 = OpLabel\nOpBranch %12\n"
				"%12 = OpLabel\n%13 = OpPhi %4 %6 %10 %6 %11\n%14 = OpCompositeInsert %8 %13 %9 0\nOpReturn\nOpFunctionEnd\n" },
			{ "use before definition", fragment_head() + "%10 = OpLabel\n%11 = OpIAdd %4 %12 %6\n%12 = OpIAdd %4 %6 %6\nOpReturn\nOpFunctionEnd\n" },
			{ "branch without merge", fragment_head() + "%10 = OpLabel\nOpBranchConditional %7 %11 %12\n%11 = OpLabel\nOpReturn\n%12 = OpLabel\nOpReturn\nOpFunctionEnd\n" },
		};
		for(const Case &c : cases) {
			SCOPED_TRACE(c.what);
			Words input = assemble(c.text);
			ASSERT_FALSE(input.empty());
			Prepared result = prepare(input);
			// Checked before the refusal below is let through, so a module that does not load is
			// also held to one line.
			EXPECT_LE(std::count(result.log.begin(), result.log.end(), '\n'), 1) << result.log;
			// Refusing a hard module is an accepted outcome. The checks that follow are about the
			// words of a module that was taken.
			if(!result.loaded) continue;
			// The walk below starts behind the five header words, so they have to be there.
			ASSERT_GE(result.words.size(), 5u);
			// None of these modules has a texture, so no combined type has to be added and the
			// rewrite has no reason to grow the module.
			EXPECT_LE(result.words.size(), input.size());
			// Steps from instruction to instruction by the length in the upper 16 bits of the
			// first word. A length of 0 stops the walk, which would otherwise stay in place
			// forever, and a length past the end leaves pos beyond the size. Both fail the
			// comparison after the loop.
			size_t pos = 5;
			while(pos < result.words.size() && (result.words[pos] >> 16) != 0) pos += result.words[pos] >> 16;
			EXPECT_EQ(pos, result.words.size());
			std::string input_message, message;
			// An input that was invalid before the rewrite makes no demand on the output.
			if(validateGL(input, &input_message)) {
				EXPECT_TRUE(validateGL(result.words, &message)) << message;
			}
		}
	}

#if NORVANE_TEST_SPIRV_GLSLANG

	// the lines of a disassembly holding a text, with the result ids cut off
	std::vector<std::string> lines_with(const std::string &text, const std::string &what) {
		std::vector<std::string> ret;
		// Takes the text line by line. If the last line has no newline, end becomes the size and
		// pos the size plus one, which ends the loop.
		for(size_t pos = 0; pos < text.size();) {
			size_t end = text.find('\n', pos);
			if(end == std::string::npos) end = text.size();
			std::string line = text.substr(pos, end - pos);
			pos = end + 1;
			if(line.find(what) == std::string::npos) continue;
			// A line such as "%5 = OpTypeVoid" is cut to "OpTypeVoid". Instructions without a
			// result, decorations for instance, have no equals sign and lose just their
			// indentation.
			size_t equal = line.find("= ");
			ret.push_back((equal == std::string::npos) ? line.substr(line.find_first_not_of(' ')) : line.substr(equal + 2));
		}
		return ret;
	}

	// Builds GLSL for Vulkan 1.0, or for Vulkan 1.2 when vulkan10 is false. A failure is recorded
	// with EXPECT, since a fatal assertion cannot be used in a function that returns a value; the
	// caller gets an empty vector.
	Words compile(ShaderType::Type type, const char *source, bool vulkan10 = true) {
		std::string error;
		Words ret = SpirvGlslang::compile(type, source, &error, vulkan10);
		EXPECT_FALSE(ret.empty()) << error;
		return ret;
	}

	// The bindings 2, 5, 3 and 6 differ across both sets, so they stay distinct once the sets are
	// flattened to 0. The colour texture is sampled twice with the same sampler, to show that a
	// pair is reported once.
	const char *const separate_source =
		"#version 450\n"
		"layout(set = 1, binding = 2) uniform texture2D colors;\n"
		"layout(set = 1, binding = 5) uniform sampler linear;\n"
		"layout(set = 2, binding = 3) uniform texture2D depths;\n"
		"layout(set = 2, binding = 6) uniform samplerShadow compare;\n"
		"layout(location = 0) in vec2 uv;\n"
		"layout(location = 0) out vec4 color;\n"
		"void main() {\n"
		"	color = texture(sampler2D(colors, linear), uv) + texture(sampler2D(colors, linear), uv * 2.0);\n"
		"	color.w = texture(sampler2DShadow(depths, compare), vec3(uv, 0.5));\n"
		"}\n";

	TEST(ShaderSpirvGL, SeparateSamplers) {
		Words input = compile(ShaderType::TypeFragment, separate_source);
		ASSERT_FALSE(input.empty());
		Prepared result = prepare(input);
		ASSERT_TRUE(result.loaded) << result.log;
		EXPECT_EQ(result.log, "");
		// The first number is the binding of the texture, the second that of the sampler it is
		// read with. The sampler variable disappears from the module, so this text is where its
		// binding survives.
		EXPECT_EQ(result.pragmas, "#pragma sampler(2, 5)\n#pragma sampler(3, 6)\n");
		std::string text = disassemble(result.words);
		// The samplers have to go with their names and decorations, not just their types. Bindings
		// 5 and 6 belonged to them alone, while bindings 2 and 3 of the textures stay and are not
		// in this list.
		for(const char *gone : { "OpTypeSampler", "OpSampledImage", "%linear", "%compare", "DescriptorSet 1", "DescriptorSet 2", "Binding 5", "Binding 6" }) {
			EXPECT_EQ(text.find(gone), std::string::npos) << gone << "\n" << text;
		}
		// both textures are combined sampled images, the depth one over the depth image
		EXPECT_EQ(lines_with(text, "OpTypePointer UniformConstant").size(), 2u) << text;
		// Both textures are declared as texture2D, so it is their use with a plain and with a
		// shadow sampler that makes two types. A single one here would mean that the comparison
		// texture had lost its depth type.
		EXPECT_EQ(lines_with(text, "OpTypeSampledImage").size(), 2u) << text;
		EXPECT_EQ(lines_with(text, "DescriptorSet 0").size(), 2u) << text;
		std::string message;
		EXPECT_TRUE(validateGL(result.words, &message)) << message << "\n" << text;
		// SPIR-V 1.4 lists every global in the entry point: the sampler variables leave it too
		Prepared later = prepare(compile(ShaderType::TypeFragment, separate_source, false));
		ASSERT_TRUE(later.loaded) << later.log;
		// The module now has SPIR-V version 1.5, which is newer than the OpenGL 4.5 environment
		// takes, so the universal rules are applied instead.
		EXPECT_TRUE(validateGL(later.words, &message, SPV_ENV_UNIVERSAL_1_5)) << message << "\n" << disassemble(later.words);
	}

	// a function of a texture takes a UniformConstant pointer: its type moves down behind the pointer
	TEST(ShaderSpirvGL, TextureParameters) {
		// SPIR-V wants a type declared before another type names it. A function type that stayed
		// above the texture pointer it takes would refer forward once that pointer is moved, and
		// the validator would refuse the module. The plain and the shadow parameter give two such
		// function types.
		const char *source =
			"#version 450\n"
			"layout(binding = 1) uniform sampler2D colors;\n"
			"layout(binding = 2) uniform sampler2DShadow depths;\n"
			"layout(location = 0) in vec2 uv;\n"
			"layout(location = 0) out vec4 color;\n"
			"vec4 fetch(sampler2D s, vec2 p) { return texture(s, p); }\n"
			"float compare(sampler2DShadow s, vec2 p) { return texture(s, vec3(p, 0.5)); }\n"
			"void main() { color = fetch(colors, uv) + fetch(colors, uv.yx) * compare(depths, uv); }\n";
		// The two versions differ in which variables the entry point has to list, so the moves are
		// checked with both forms and validated in the environment that accepts each.
		for(bool vulkan10 : { true, false }) {
			Prepared result = prepare(compile(ShaderType::TypeFragment, source, vulkan10));
			ASSERT_TRUE(result.loaded) << result.log;
			EXPECT_EQ(result.log, "");
			std::string message;
			EXPECT_TRUE(validateGL(result.words, &message, (vulkan10) ? SPV_ENV_OPENGL_4_5 : SPV_ENV_UNIVERSAL_1_5)) << message << "\n" << disassemble(result.words);
		}
	}

	// the same source through our rewrite and through glslangValidator -G
	struct Compared {
		// The type selects the stage for the compiler in process. The stage string serves as the
		// file extension, from which glslangValidator picks the stage.
		ShaderType::Type type;
		const char *stage;
		const char *source;
	};

	// VULKAN is defined when the source is built for Vulkan and not with -G, so the vertex shader
	// reads the index built-ins that exist in each. After the rewrite both modules should carry
	// the same decorations. No sets are written, as OpenGL has none.
	const Compared compared[] = {
		{ ShaderType::TypeVertex, "vert",
			"#version 450\n"
			"layout(location = 0) in vec4 position;\n"
			"layout(location = 1) out flat int index;\n"
			"layout(std140, binding = 1) uniform Transform { mat4 matrix; };\n"
			"layout(std430, binding = 2) readonly buffer Offsets { vec4 offsets[]; };\n"
			"void main() {\n"
			"#ifdef VULKAN\n"
			"	index = gl_VertexIndex + gl_InstanceIndex;\n"
			"#else\n"
			"	index = gl_VertexID + gl_InstanceID;\n"
			"#endif\n"
			"	gl_Position = matrix * position + offsets[index];\n"
			"}\n" },
		{ ShaderType::TypeFragment, "frag",
			"#version 450\n"
			"layout(binding = 1) uniform sampler2D colors;\n"
			"layout(binding = 2) uniform sampler2DShadow depths;\n"
			"layout(binding = 3, rgba8) uniform writeonly image2D marks;\n"
			"layout(std430, binding = 4) buffer Counts { uint counts[]; };\n"
			"layout(location = 0) in vec2 uv;\n"
			"layout(location = 0) out vec4 color;\n"
			"void main() {\n"
			"	color = texture(colors, uv) * texture(depths, vec3(uv, 0.5));\n"
			"	imageStore(marks, ivec2(uv), color);\n"
			"	atomicAdd(counts[0], 1u);\n"
			"}\n" },
		{ ShaderType::TypeControl, "tesc",
			"#version 450\n"
			"layout(vertices = 3) out;\n"
			"void main() {\n"
			"	gl_TessLevelOuter[0] = 2.0; gl_TessLevelInner[0] = 2.0;\n"
			"	gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position;\n"
			"}\n" },
	};

	TEST(ShaderSpirvGL, ComparedWithGLModules) {
		if(!SpirvFixture::hasTool("glslangValidator")) GTEST_SKIP() << "glslangValidator missing";
		// One directory serves the three stages: the inputs differ in their extension, while the
		// output name is used again.
		TempDirectory::Directory directory;
		for(const Compared &shader : compared) {
			SCOPED_TRACE(shader.stage);
			// the Vulkan 1.2 module has StorageBuffer blocks for the rewrite to change
			Words input = compile(shader.type, shader.source, false);
			ASSERT_FALSE(input.empty());
			// No offsets are passed, since the reference keeps the bindings of the source.
			Prepared result = prepare(input);
			ASSERT_TRUE(result.loaded) << result.log;
			NorvaneTest::writeFile(directory.path((std::string("in.") + shader.stage).c_str()), shader.source);
			Words reference = SpirvFixture::run(directory, std::string("glslangValidator -G -o out.spv in.") + shader.stage + " >/dev/null");
			ASSERT_FALSE(reference.empty());
			// the GL runs build their references in process: the same words
			EXPECT_EQ(SpirvGlslang::compileGL(shader.type, shader.source), reference);
			std::string ours = disassemble(result.words), theirs = disassemble(reference);
			// Ids and the order of instructions differ between the two compilations, so the words
			// cannot be compared directly. These three kinds of line hold the storage classes, the
			// bindings and built-ins, and the combined samplers.
			for(const char *what : { "OpVariable", "OpDecorate", "OpTypeSampledImage" }) {
				std::vector<std::string> a = lines_with(ours, what), b = lines_with(theirs, what);
				// the ids differ: compare the operands after the first one
				auto operands = [](std::vector<std::string> &lines) {
					for(std::string &line : lines) {
						// "OpDecorate %12 Binding 1" loses "%12" and keeps both spaces around it,
						// on either side alike. A line without an id, or one that ends in its
						// first id, stays as it is.
						size_t id = line.find('%');
						size_t end = (id == std::string::npos) ? id : line.find(' ', id);
						if(end != std::string::npos) line = line.substr(0, id) + line.substr(end);
					}
					// Sorting removes the order of the declarations but keeps duplicates, so a
					// variable missing on one side still shows.
					std::sort(lines.begin(), lines.end());
				};
				operands(a);
				operands(b);
				EXPECT_EQ(a, b) << what << "\nours:\n" << ours << "\n-G:\n" << theirs;
			}
		}
	}

#endif

#endif

} // namespace
