// "&&", "||" and "?:" skip an operand that has a side effect or reads through
// an index known only at run time: the module branches around it and joins
// with OpPhi; operands that are plain values keep OpLogicalAnd, OpLogicalOr
// and OpSelect. Then the guard idioms run on the software device beside the
// reference build of the same text.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <spirv/unified1/spirv.h>

#include "CompilerTest.h"

namespace {

	using namespace CompilerTest;

	const char *const declarations =
		"layout(local_size_x = 1) in;\n"
		"layout(binding = 0, std430) buffer Data { uint count; uint i; int x; int p; float f; bool done; vec4 v; vec2 w; uint values[4]; };\n"
		"bool bump() { count++; return true; }\n"
		"float weigh() { count++; return 2.5; }\n"
		"int level() { count++; return 3; }\n"
		"vec2 pair() { count++; return vec2(1.0); }\n"
		"const uint table[4] = uint[4](5u, 6u, 7u, 8u);\n"
		"layout(binding = 1) uniform sampler2D image;\n";

	struct Case {
		const char *body;
		const char *fragment;		// a pattern the disassembly must hold
		uint32_t phis;				// OpPhi instructions of main
		const char *error;			// the message, nullptr when the body compiles
	};

	std::string kernel(const char *body) {
		return std::string(declarations) + "void main() {\n" + body + "\n}\n";
	}

	// the instructions of main, from OpFunction to OpFunctionEnd
	std::vector<Instruction> main_instructions(const std::vector<uint32_t> &words) {
		uint32_t id = named(words, "main");
		std::vector<Instruction> ret;
		for(const Instruction &instruction : instructions(words)) {
			if(instruction.opcode == SpvOpFunction && instruction.operands[1] == id) ret.push_back(instruction);
			else if(ret.size() && ret.back().opcode != SpvOpFunctionEnd) ret.push_back(instruction);
		}
		return ret;
	}

	TEST(CompilerShortCircuit, Cases) {
		const Case cases[] = {
			// the right operand is a call: it runs after the branch on the left one
			{ "bool a = false && bump();", "OpSelectionMerge (%\\w+) None\\s+OpBranchConditional %false (%\\w+) (%\\w+)\\s+\\2 = OpLabel[\\s\\S]*OpFunctionCall %bool[\\s\\S]*\\3 = OpLabel\\s+OpBranch \\1\\s+\\1 = OpLabel\\s+%\\w+ = OpPhi %bool %\\w+ \\2 %false \\3", 1, nullptr },
			{ "bool a = done || bump();", "OpBranchConditional %\\w+ (%\\w+) (%\\w+)\\s+\\1 = OpLabel\\s+OpBranch %\\w+\\s+\\2 = OpLabel[\\s\\S]*OpFunctionCall %bool[\\s\\S]*OpPhi %bool %true \\1", 1, nullptr },
			// a load through a run-time index comes after the comparison that guards it
			{ "uint c = (i < 4u) ? values[i] : 7u;", "OpULessThan %bool ~ OpBranchConditional ~ OpAccessChain %_ptr_\\w+_uint %\\w+ %\\w+ %\\w+ ~ OpPhi %uint %\\w+ %\\w+ %uint_7", 1, nullptr },
			{ "bool b = i < 4u && values[i] > 0u;", "OpULessThan %bool ~ OpBranchConditional ~ OpAccessChain ~ OpUGreaterThan ~ OpPhi %bool", 1, nullptr },
			{ "done = done || atomicAdd(count, 1u) > 0u;", "OpBranchConditional %\\w+ (%\\w+) (%\\w+)\\s+\\1 = OpLabel\\s+OpBranch %\\w+\\s+\\2 = OpLabel[\\s\\S]*OpAtomicIAdd[\\s\\S]*OpPhi %bool %true \\1", 1, nullptr },
			// a division by a value (an integer one by zero is undefined), an assignment, an increment
			{ "x = p != 0 ? x / p : 0;", "OpINotEqual ~ OpBranchConditional ~ OpSDiv ~ OpPhi %int", 1, nullptr },
			{ "bool b = done && (x = 2) > 1;", "OpBranchConditional ~ OpStore ~ OpPhi %bool", 1, nullptr },
			{ "x = done ? x++ : --x;", "OpBranchConditional ~ OpIAdd ~ OpStore ~ OpISub ~ OpStore ~ OpPhi %int", 1, nullptr },
			// a constant array indexed in a branch is copied before it
			{ "uint c = i < 4u ? table[i] : 0u; c += table[3 - i];", "OpStore %table %\\w+ ~ OpSelectionMerge ~ OpAccessChain %_ptr_Function_uint %table ~ OpPhi %uint", 1, nullptr },
			// plain values, literal indices, pure built-in functions: no branch
			{ "bool b = done && i < 4u;", "OpLogicalAnd %bool", 0, nullptr },
			{ "bool b = done || values[1] > 0u;", "OpLogicalOr %bool", 0, nullptr },
			{ "x = done ? x : p;", "OpSelect %int", 0, nullptr },
			{ "f = done ? abs(f) : max(f, 1.0);", "OpSelect %float", 0, nullptr },
			{ "f = done ? f / 2.0 : f * 3.0;", "OpSelect %float", 0, nullptr },
			{ "v = done ? textureLod(image, w, 0.0) : v;", "OpImageSampleExplicitLod ~ OpSelect %v4float", 0, nullptr },
			// a fetch reads at run-time coordinates
			{ "v = x >= 0 ? texelFetch(image, ivec2(x), 0) : v;", "OpBranchConditional ~ OpImageFetch ~ OpPhi %v4float", 1, nullptr },
			{ "v = x > 0 ? v : vec4(1.0);", "OpSelect %v4float", 0, nullptr },
			// nesting: each skipped operand in its own construct
			{ "bool b = done && (i > 2u || bump());", "OpBranchConditional ~ OpBranchConditional ~ OpFunctionCall %bool ~ OpPhi %bool ~ OpPhi %bool", 2, nullptr },
			{ "bool b = done && bump() || i > 2u;", "OpFunctionCall %bool ~ OpPhi %bool ~ OpLogicalOr %bool", 1, nullptr },
			{ "x = done ? 1 : i > 2u ? level() : 2;", "OpPhi %int ~ OpPhi %int", 2, nullptr },
			{ "x = done ? level() ? 1 : 2 : 3;", nullptr, 0, "invalid operator Select for i32 and i32 with i32 condition\n" },
			{ "bool b = (done ? bump() : false) && i < 2u;", "OpPhi %bool ~ OpLogicalAnd %bool", 1, nullptr },
			// the values are brought to one type at the ends of their blocks
			{ "f = done ? 1 : weigh();", "OpPhi %float %float_1 %\\w+ %\\w+ %\\w+", 1, nullptr },
			{ "f = done ? weigh() : 1;", "OpPhi %float %\\w+ %\\w+ %float_1 %\\w+", 1, nullptr },
			{ "f = done ? x : weigh();", "OpBranchConditional %\\w+ %\\w+ (%\\w+)[\\s\\S]*OpConvertSToF %float %\\w+\\s+OpBranch (%\\w+)\\s+\\1 = OpLabel[\\s\\S]*OpFunctionCall %float[\\s\\S]*\\2 = OpLabel\\s+%\\w+ = OpPhi %float", 1, nullptr },
			{ "w = done ? pair() : vec2(f);", "OpPhi %v2float", 1, nullptr },
			{ "w = done ? pair() : 3.0;", "OpPhi %v2float %\\w+ %\\w+ %\\w+ %\\w+", 1, nullptr },
			// in conditions, arguments and loop headers
			{ "if(i < 4u && values[i] == 2u) x = 1;", "OpPhi %bool ~ OpSelectionMerge ~ OpBranchConditional", 1, nullptr },
			{ "uint k = 0u; while(k < 4u && values[k] != 0u) k++;", "OpLoopMerge ~ OpPhi %bool", 1, nullptr },
			{ "f = max(done ? weigh() : 0.0, 1.0);", "OpPhi %float ~ FMax", 1, nullptr },
			{ "uint k = 0u; do { k++; } while(k < 4u && values[k] != 0u);", "OpLoopMerge ~ OpPhi %bool ~ OpBranchConditional", 1, nullptr },
			// refusals as without the branch
			{ "x = done ? int(table[i] = 1u) : 0;", nullptr, 0, "can't write to constant table\n" },
			{ "uint c = table[i]; c = (table[i] = 1u);", nullptr, 0, "can't write to constant table\n" },
			{ "x = x && bump();", nullptr, 0, "invalid operator LogicalAnd for i32 and i32\n" },
			{ "bool b = done && level();", nullptr, 0, "invalid operator LogicalAnd for i32 and i32\n" },
			{ "v = done ? v : pair();", nullptr, 0, "invalid operator Select for f32v4 and f32v2 with b32 condition\n" },
			{ "v = done ? v : w;", nullptr, 0, "invalid operator Select for f32v4 and f32v2 with b32 condition\n" },
			{ "x = x ? level() : 1;", nullptr, 0, "invalid operator Select for i32 and i32 with i32 condition\n" },
		};
		for(const Case &c : cases) {
			std::string src = kernel(c.body);
			SCOPED_TRACE(c.body);
			Result result = compile(ShaderType::TypeCompute, src.c_str(), Compiler::OptionDebug);
			if(c.error) {
				EXPECT_FALSE(result.status);
				EXPECT_EQ(result.log, std::string("Compiler::compileGLSL(): ") + c.error);
				continue;
			}
			ASSERT_TRUE(result.status) << result.log;
			expectValid(result.words, src.c_str());
			uint32_t phis = 0;
			for(const Instruction &instruction : main_instructions(result.words)) phis += (instruction.opcode == SpvOpPhi);
			EXPECT_EQ(phis, c.phis);
#if NORVANE_TEST_SPIRV_TOOLS
			if(c.fragment) {
				std::string text = disassembly(result.words);
				EXPECT_TRUE(holds(text, c.fragment)) << c.fragment << "\n" << text;
			}
#endif
		}
	}

} // namespace

#if NORVANE_TEST_VULKAN && NORVANE_TEST_SPIRV_GLSLANG && NORVANE_TEST_SPIRV_CROSS
	#include "../spirv/SpirvGlslang.h"
	#include "../spirv/SpirvRun.h"

namespace {

	using namespace CompilerTest;

	// the block of the module after one dispatch of groups on the filled block, null with the reason in error
	std::unique_ptr<SpirvRun::Buffer> run_block(SpirvRun::Device &device, const std::vector<uint32_t> &words, uint32_t groups, void (*fill)(SpirvRun::Buffer&), std::string &error) {
		std::unique_ptr<SpirvRun::Program> program = device.createProgram(words, &error);
		if(program == nullptr) return nullptr;
		std::unique_ptr<SpirvRun::Buffer> ret = program->createBlock(0, &error);
		if(ret == nullptr) return nullptr;
		fill(*ret);
		if(!program->dispatch({ ret.get() }, groups, 1, 1, &error)) return nullptr;
		return ret;
	}

	// values[4] would be the canary word: the skipped operands read and write it
	const char *const skipped_source =
		"layout(local_size_x = 1) in;\n"
		"layout(set = 0, binding = 0, std430) buffer Data { uint count; uint i; uint c; uint a; uint w; uint values[4]; uint canary; };\n"
		"bool bump() { count++; return true; }\n"
		"void main() {\n"
		"\tbool a0 = false && bump();\n"
		"\tbool a1 = true || bump();\n"
		"\tc = (i < 4u) ? values[i] : 7u;\n"
		"\tbool a2 = i < 4u && (values[i] = 9u) == 9u;\n"
		"\ta = (a0 ? 1u : 0u) + (a1 ? 2u : 0u) + (a2 ? 4u : 0u);\n"
		"\tw = (i >= 4u) ? 11u : values[i]++;\n"
		"}\n";

	void fill_skipped(SpirvRun::Buffer &buffer) {
		buffer.set("i", { "4" });
		buffer.set("canary", { "0xCAFE" });
		for(uint32_t k = 0; k < 4; k++) buffer.set("values[" + std::to_string(k) + "]", { std::to_string(k + 1) });
	}

	TEST(CompilerShortCircuit, RunSkipped) {
		SPIRV_RUN_DEVICE();
		Result result = compile(ShaderType::TypeCompute, skipped_source, Compiler::OptionDebug);
		ASSERT_TRUE(result.status) << result.log;
		expectValid(result.words, skipped_source);
		std::string error;
		std::unique_ptr<SpirvRun::Buffer> seen = run_block(*device, result.words, 1, fill_skipped, error);
		ASSERT_NE(seen, nullptr) << error;
		const std::pair<const char*, uint64_t> expected[] = { { "count", 0 }, { "c", 7 }, { "a", 2 }, { "w", 11 }, { "canary", 0xCAFE } };
		for(const auto &member : expected) {
			uint64_t bits = 0;
			ASSERT_TRUE(seen->getBits(member.first, 0, bits, &error)) << error;
			EXPECT_EQ(bits, member.second) << member.first;
		}
		// the reference build agrees
		std::vector<uint32_t> reference = SpirvGlslang::compile(ShaderType::TypeCompute, std::string("#version 450\n") + skipped_source, &error);
		ASSERT_FALSE(reference.empty()) << error;
		std::unique_ptr<SpirvRun::Buffer> expected_data = run_block(*device, reference, 1, fill_skipped, error);
		ASSERT_NE(expected_data, nullptr) << error;
		EXPECT_EQ(seen->getData(), expected_data->getData());
	}

	// the guard idioms, each invocation of its own values: a division by zero, a
	// read past the data, calls counted per operator
	const char *const guards_source =
		"layout(local_size_x = 64) in;\n"
		"layout(set = 0, binding = 0, std430) buffer Data { uint n; uint calls; uint counts[4]; int p[64]; int q[64]; int r[768]; int data[48]; };\n"
		"bool bump(uint k) { atomicAdd(counts[k], 1u); return (gl_GlobalInvocationID.x & k) != 0u; }\n"
		"int twice(int v) { atomicAdd(calls, 1u); return v * 2; }\n"
		"float half_of(int v) { atomicAdd(calls, 1u); return float(v) * 0.5; }\n"
		"void main() {\n"
		"\tuint i = gl_GlobalInvocationID.x;\n"
		"\tuint o = i * 12u;\n"
		"\tint x = p[i] * 7 + 3;\n"
		"\tbool done = (i % 3u) == 0u;\n"
		"\tr[o] = (i < n && data[i] > 0) ? 1 : 0;\n"
		"\tr[o + 1u] = p[i] != 0 ? x / p[i] : 0;\n"
		"\tr[o + 2u] = (done || atomicAdd(calls, 1u) < 1000u) ? 1 : 0;\n"
		"\tr[o + 3u] = (done && bump(1u)) ? 1 : 0;\n"
		"\tr[o + 4u] = (!done && (i < 40u || bump(2u))) ? 1 : 0;\n"
		"\tr[o + 5u] = done ? twice(q[i]) : i < n ? data[i] : -1;\n"
		"\tint k = 0;\n"
		"\twhile(k < 4 && (q[i] >> k) != 0) k++;\n"
		"\tr[o + 6u] = k;\n"
		"\tfloat h = (p[i] > 0) ? 1 : half_of(q[i]);\n"
		"\tr[o + 7u] = int(h * 4.0);\n"
		"\tint m = p[i];\n"
		"\tint s = m > 0 ? m++ : --m;\n"
		"\tr[o + 8u] = s * 100 + m;\n"
		"\tr[o + 9u] = (i >= n || data[i] != 0 || bump(3u)) ? 5 : 6;\n"
		"\tr[o + 10u] = twice(done ? 4 : twice(p[i]));\n"
		"\tbool e = (i & 1u) == 0u;\n"
		"\tr[o + 11u] = (e ^^ (done && bump(0u))) ? 1 : 0;\n"
		"}\n";

	void fill_guards(SpirvRun::Buffer &buffer) {
		buffer.set("n", { "48" });
		for(uint32_t k = 0; k < 64; k++) {
			std::string index = "[" + std::to_string(k) + "]";
			buffer.set("p" + index, { std::to_string((int)(k % 5) - 2) });
			buffer.set("q" + index, { std::to_string((int)(k * 37 % 23)) });
			if(k < 48) buffer.set("data" + index, { std::to_string((int)(k * 13 % 7) - 3) });
		}
	}

	TEST(CompilerShortCircuit, RunGuards) {
		SPIRV_RUN_DEVICE();
		Result result = compile(ShaderType::TypeCompute, guards_source, Compiler::OptionDebug);
		ASSERT_TRUE(result.status) << result.log;
		expectValid(result.words, guards_source);
		std::string error;
		std::vector<uint32_t> reference = SpirvGlslang::compile(ShaderType::TypeCompute, std::string("#version 450\n") + guards_source, &error);
		ASSERT_FALSE(reference.empty()) << error;
		std::unique_ptr<SpirvRun::Buffer> seen = run_block(*device, result.words, 1, fill_guards, error);
		ASSERT_NE(seen, nullptr) << error;
		std::unique_ptr<SpirvRun::Buffer> expected = run_block(*device, reference, 1, fill_guards, error);
		ASSERT_NE(expected, nullptr) << error;
		const std::vector<uint8_t> &a = seen->getData(), &b = expected->getData();
		ASSERT_EQ(a.size(), b.size());
		// the first differing word, to read the fault: n, calls, counts, p, q, then r
		for(size_t k = 0; k + 4 <= a.size(); k += 4) {
			int32_t x = 0, y = 0;
			memcpy(&x, a.data() + k, 4);
			memcpy(&y, b.data() + k, 4);
			if(x != y) {
				ADD_FAILURE() << "word " << k / 4 << ": " << x << " instead of " << y;
				break;
			}
		}
	}

} // namespace

#endif
