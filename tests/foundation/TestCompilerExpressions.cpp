// Expressions, variables, operators and assignments inside function bodies:
// one table of sources with a fragment of the disassembly they must hold or
// the exact error they must fail with, the operator tables, and the values
// of a few kernels run on the software device.
#include <regex>
#include <string>
#include <vector>

#include <spirv/unified1/spirv.h>

#include "CompilerTest.h"

namespace {

	using namespace CompilerTest;

	const char *const declarations =
		"layout(local_size_x = 1) in;\n"
		"struct Pair { float a; int b; };\n"
		"layout(binding = 0, std430) buffer Data { vec4 v; vec4 x4; vec2 w; float f; int i; uint u; mat4 m; ivec3 iv; double d; Pair p; float list[8]; int items[]; };\n"
		"layout(binding = 1, std430) readonly buffer Input { float values[]; } input_data;\n"
		"layout(binding = 2, std430) writeonly buffer Output { float results[]; } output_data;\n";

	std::string kernel(const char *body) {
		return std::string(declarations) + "void main() {\n" + body + "\n}\n";
	}

	std::string disassembly(const std::vector<uint32_t> &words) {
#if NORVANE_TEST_SPIRV_TOOLS
		return NorvaneTest::spirvDisassemble(words.data(), words.size());
#else
		(void)words;
		return std::string();
#endif
	}

	struct Case {
		const char *body;
		const char *fragment;		// a pattern the disassembly must hold
		const char *error;			// the message, nullptr when the body compiles
	};

	void check(const Case &c) {
		std::string src = kernel(c.body);
		SCOPED_TRACE(c.body);
		Result result = compile(ShaderType::TypeCompute, src.c_str());
		if(c.error) {
			EXPECT_FALSE(result.status);
			EXPECT_EQ(result.log, std::string("Compiler::compileGLSL(): ") + c.error);
			EXPECT_LE(result.offset, src.size());
			return;
		}
		ASSERT_TRUE(result.status) << result.log;
		expectValid(result.words, src.c_str());
#if NORVANE_TEST_SPIRV_TOOLS
		if(c.fragment) {
			// the pieces between " ~ " in this order
			std::string text = disassembly(result.words);
			std::string pattern = c.fragment;
			size_t position = 0;
			bool found = true;
			while(found && !pattern.empty()) {
				size_t end = pattern.find(" ~ ");
				std::string piece = pattern.substr(0, end);
				pattern = (end == std::string::npos) ? std::string() : pattern.substr(end + 3);
				std::smatch match;
				std::string rest = text.substr(position);
				found = std::regex_search(rest, match, std::regex(piece));
				if(found) position += (size_t)(match.position(0) + match.length(0));
			}
			EXPECT_TRUE(found) << c.fragment << "\n" << text;
		}
#endif
	}

	TEST(CompilerExpressions, Cases) {
		const Case cases[] = {
			// precedence and associativity
			{ "f = f + f * f;", "OpFMul %float (%\\w+) %\\w+ ~ OpFAdd %float %\\w+ %\\w+", nullptr },
			{ "i = 1 + 2 * 3;", "OpStore %\\w+ %int_7", nullptr },
			{ "bool a = true, b = false, c = true; float x = a ? 1.0 : b ? 2.0 : 3.0; f = x;",
				"OpSelect %float %\\w+ %float_2 %float_3 ~ OpSelect %float %\\w+ %float_1 %\\w+", nullptr },
			{ "bool a = true; float x = a ? 1.0;", nullptr, "stack underflow\n" },
			{ "int a = i, b = i; i = a+++b;", "OpIAdd %int %\\w+ %int_1 ~ OpStore.* ~ OpIAdd %int", nullptr },
			{ "int a = i, b = i; i = a--b;", nullptr, "invalid expression\n" },
			{ "int a = i; i = -(-a);", "OpSNegate %int %\\w+ ~ OpSNegate", nullptr },
			{ "int a = i; i = - -a;", nullptr, "stack underflow\n" },
			{ "bool a = true; bool b = !!a;", nullptr, "unknown operator\n" },
			{ "int a = i; (++a)++;", "OpIAdd %int %\\w+ %int_1 ~ OpStore.* ~ OpIAdd %int %\\w+ %int_1", nullptr },
			{ "int a = i; (a + 1)++;", nullptr, "invalid target for PostIncrement operator\n" },
			{ "int a = i; a = a a;", nullptr, "invalid expression\n" },
			{ "int a = i; i = (a += 1);", nullptr, "unknown operator\n" },
			{ "float x = f; x = .5 + x.;", nullptr, "can't read name\n;\n" },

			// assignments inside expressions are right-associative
			{ "int a = i, b = i; a = (b = 3) + 1; i = a;", "OpStore %\\w+ %int_3 ~ OpStore %\\w+ %int_4", nullptr },
			{ "int a = i, b = i; i = (a = b = 5);", "OpStore %\\w+ %int_5 ~ OpStore %\\w+ %int_5 ~ OpStore %\\w+ %int_5", nullptr },
			{ "int a = i, c = i; i = (a = 1 = c);", nullptr, "invalid target for Assign operator\n" },
			{ "float x = f; vec2 q; x = (q = w);", nullptr, "can't assign f32v2 to f32\n" },

			// literals take the required type without a conversion
			{ "f = -1;", "OpStore %\\w+ %float_n1", nullptr },
			{ "f = 1 + 2;", "OpStore %\\w+ %float_3", nullptr },
			{ "uint k = ~0u; u = k;", "OpStore %\\w+ %uint_4294967295", nullptr },

			// swizzles and lengths
			{ "vec3 t = f.xxx; v.xyz = t;", "OpCompositeConstruct %v3float %\\w+ %\\w+ %\\w+", nullptr },
			{ "float t = f.x;", nullptr, "invalid swizzle size 1\n" },
			{ "vec2 t = w.xz;", nullptr, "invalid swizzle \"xz\" for f32v2\n" },
			{ "vec4 t = v.xyzwx;", nullptr, "invalid swizzle size 5\n" },
			{ "u = v.length();", "OpStore %\\w+ %uint_4", nullptr },
			{ "i = list.length();", "OpStore %\\w+ %int_8", nullptr },
			{ "i = items.length();", "OpArrayLength %uint %\\w+ 11 ~ OpBitcast %int", nullptr },
			{ "i = list.size();", nullptr, "unknown array function size()\n" },
			{ "float t = m.x;", nullptr, "invalid operator Swizzle for f32v4m4\n" },
			{ "f = p.a; i = p.b;", "OpAccessChain %_ptr_\\w+_float %\\w+ %uint_9 %uint_0", nullptr },
			{ "Pair q; q.a = 1.0; f = q.c;", nullptr, "can't find \"c\" member in \"Pair\" structure\n" },
			{ "i = sizeof(Pair);", "OpStore %\\w+ %int_8", nullptr },
			{ "i = sizeof(vec4);", nullptr, "unknown type \"vec4\"\n" },

			// access chains, indices and access checks
			{ "f = list[7];", "OpAccessChain %_ptr_\\w+_float %\\w+ %uint_10 %int_7", nullptr },
			{ "f = list[8];", nullptr, "index 8 is out of range\n" },
			{ "f = v[4];", nullptr, "index 4 is out of range\n" },
			{ "f = list[-1];", nullptr, "index -1 is out of range\n" },
			{ "f = list[i];", "OpAccessChain %_ptr_\\w+_float %\\w+ %uint_10 %\\w+", nullptr },
			{ "f = input_data.values[i];", nullptr, nullptr },
			{ "input_data.values[0] = 1.0;", nullptr, "can't write to readonly buffer\n" },
			{ "f = output_data.results[0];", nullptr, "can't read from writeonly buffer\n" },
			{ "f = nothing;", nullptr, "unexpected \"nothing\"\n" },

			// operators and conversions
			{ "f = f + i;", "OpConvertSToF %float %\\w+ ~ OpFAdd", nullptr },
			{ "u = u / 2;", "OpUDiv %uint %\\w+ %uint_2", nullptr },
			{ "u = u % 10;", "OpUMod %uint %\\w+ %uint_10", nullptr },
			{ "bool b = u < 5; i = b ? 1 : 0;", "OpULessThan %bool %\\w+ %uint_5", nullptr },
			{ "i = i >> 1;", "OpShiftRightArithmetic %int %\\w+ %int_1", nullptr },
			{ "u = u >> 1;", "OpShiftRightLogical %uint %\\w+ %uint_1", nullptr },
			{ "i = -8 >> 1;", "OpStore %\\w+ %int_n4", nullptr },
			{ "u = 0xFFFFFFF8u >> 1;", "OpStore %\\w+ %uint_2147483644", nullptr },
			{ "d = d + f;", "OpFConvert %double %\\w+ ~ OpFAdd %double", nullptr },
			{ "v = v * f;", "OpVectorTimesScalar %v4float %\\w+ %\\w+", nullptr },
			{ "v = f * v;", "OpVectorTimesScalar %v4float %\\w+ %\\w+", nullptr },
			{ "v = m * v;", "OpMatrixTimesVector %v4float", nullptr },
			{ "v = v * m;", "OpVectorTimesMatrix %v4float", nullptr },
			{ "v = v + f;", "OpCompositeConstruct %v4float %\\w+ %\\w+ %\\w+ %\\w+ ~ OpFAdd %v4float", nullptr },
			{ "v.xyz = v.xyz * m;", nullptr, "invalid operator Mul for f32v3 and f32v4m4\n" },
			{ "mat4 n = m + m;", nullptr, "invalid operator Add for f32v4m4 and f32v4m4\n" },
			{ "f = f % 2.0;", nullptr, "invalid operator Mod for f32 and f32\n" },
			{ "i = i && i;", nullptr, "invalid operator LogicalAnd for i32 and i32\n" },
			{ "bool b = v == x4; i = b ? 1 : 0;", "OpFOrdEqual %v4bool %\\w+ %\\w+ ~ OpAll %bool", nullptr },
			{ "bool b = v != x4; i = b ? 1 : 0;", "OpFOrdNotEqual %v4bool %\\w+ %\\w+ ~ OpAny %bool", nullptr },
			{ "i = f < 1.0 ? i : 2;", "OpFOrdLessThan %bool", nullptr },
			{ "v = f < 1.0 ? v : x4;", "OpCompositeConstruct %v4bool", nullptr },
			{ "f = 1.0; f = f + 0.0; f = f * 1.0; f = f * 0.0;", "OpStore %\\w+ %float_0", nullptr },
			{ "f = (true) ? 1 : 2.5;", nullptr, nullptr },
			{ "float x = -f; int y = ~i; bool z = !true; bool t = !(f < 0.0);", "OpFNegate %float ~ OpNot %int", nullptr },
			{ "bool z = -true;", nullptr, "invalid operator Negate for b32\n" },
			{ "mat4 n = -m;", nullptr, "invalid operator Negate for f32v4m4\n" },

			// assignment statements
			{ "v.zx = w;", "OpVectorShuffle %v4float %\\w+ %\\w+ 1 3 0 5", nullptr },
			{ "v.xy = 1.0;", "OpVectorShuffle %v4float %\\w+ %\\w+ 0 1 4 5", nullptr },
			{ "v.xx = w;", "OpVectorShuffle %v4float %\\w+ %\\w+ 1 3 4 5", nullptr },
			{ "v.xq = w;", "OpVectorShuffle %v4float %\\w+ %\\w+ 0 3 4 1", nullptr },
			{ "w.xz = w;", nullptr, "invalid swizzle \"xz\" for f32v2\n" },
			{ "v.xyzwx = v;", nullptr, "invalid swizzle size 5\n" },
			{ "float a, b; a = b = f; f = a;", "OpStore %\\w+ %\\w+ ~ OpLoad %float %\\w+ ~ OpStore %\\w+", nullptr },
			{ "float a; int b; a = b = i;", nullptr, "can't assign i32 to f32\n" },
			{ "i += f;", "OpConvertFToS %int %\\w+ ~ OpIAdd %int", nullptr },
			{ "u /= 2u;", "OpUDiv %uint", nullptr },
			{ "i /= 2;", "OpSDiv %int", nullptr },
			{ "i >>= 2;", "OpShiftRightArithmetic %int", nullptr },
			{ "u >>= 2;", "OpShiftRightLogical %uint", nullptr },
			{ "m *= m;", "OpMatrixTimesMatrix %mat4v4float", nullptr },
			{ "v *= m;", "OpVectorTimesMatrix %v4float", nullptr },
			{ "m *= 2.0;", "OpMatrixTimesScalar %mat4v4float", nullptr },
			{ "v.xy *= 2.0;", "OpVectorShuffle %v2float %\\w+ %\\w+ 0 1 ~ OpVectorTimesScalar %v2float ~ OpVectorShuffle %v4float %\\w+ %\\w+ 0 1 4 5", nullptr },
			{ "iv += 1;", "OpIAdd %v3int", nullptr },
			{ "i++; u--; f++;", "OpIAdd %int %\\w+ %int_1 ~ OpStore.* ~ OpISub %uint %\\w+ %uint_1 ~ OpStore.* ~ OpFAdd %float %\\w+ %float_1", nullptr },
			{ "bool b = true; b ^= true;", nullptr, "unknown operator\n" },
			{ "bool b = true; b &= false;", "OpLogicalAnd %bool", nullptr },
			{ "f %= 2.0;", nullptr, "unknown operator\n" },
			{ "f;", nullptr, "unknown operator\n" },
			{ "list = list;", nullptr, nullptr },
		};
		for(const Case &c : cases) check(c);
	}

	// texts the body reader never hands over whole, given to the parser directly
	TEST(CompilerExpressions, Texts) {
		Compiler compiler;
		ASSERT_TRUE(compile(compiler, ShaderType::TypeCompute, kernel("").c_str()).status);
		struct Text {
			const char *text;
			const char *error;		// nullptr: compiles, stopping at rest
			const char *rest;
		};
		const Text texts[] = {
			{ "(1 + 2", "invalid expression\n", nullptr },
			{ "1 + 2)", "invalid expression\n", nullptr },
			{ "", "invalid expression\n", nullptr },
			{ "()", "invalid expression\n", nullptr },
			{ "1 2", "invalid expression\n", nullptr },
			{ "1 : 2", "invalid expression\n", nullptr },
			{ "1 + 2, 3", nullptr, ", 3" },
			{ "4 * (1 + 2); x", nullptr, "; x" },
		};
		for(const Text &t : texts) {
			SCOPED_TRACE(t.text);
			Compiler::Function function;
			const char *s = t.text;
			try {
				uint32_t id = compiler.parse_expression(s, Pelk::String(), function, &compiler.global);
				EXPECT_EQ(t.error, nullptr);
				if(t.rest) {
					EXPECT_STREQ(s, t.rest);
				}
				EXPECT_TRUE(compiler.constants.find(id));
			} catch(const Pelk::String &message) {
				ASSERT_NE(t.error, nullptr) << message.get();
				EXPECT_STREQ(message.get(), t.error);
			}
		}
		// the depth is given back after a failure
		Pelk::String deep;
		for(uint32_t i = 0; i < 300; i++) deep.append('(');
		Compiler::Function function;
		const char *s = deep.get();
		EXPECT_THROW(compiler.parse_expression(s, Pelk::String(), function, &compiler.global), Pelk::String);
		EXPECT_EQ(compiler.expression_depth, 0u);
	}

	// deep nesting ends with one error line, never with the stack
	TEST(CompilerExpressions, Nesting) {
		const uint32_t depth = 100000;
		std::string parentheses = "i = " + std::string(depth, '(') + "1" + std::string(depth, ')') + ";";
		std::string indices = "i = items[";
		for(uint32_t i = 0; i < 300; i++) indices += "items[";
		indices += "0" + std::string(301, ']') + ";";
		std::string prefixes = "i = " + std::string(depth, '-') + "1;";
		for(const std::string &body : { parentheses, indices }) {
			std::string src = kernel(body.c_str());
			Result result = compile(ShaderType::TypeCompute, src.c_str());
			EXPECT_FALSE(result.status);
			EXPECT_EQ(result.log, "Compiler::compileGLSL(): nesting is too deep\n");
		}
		// 256 levels are enough
		std::string shallow = "i = " + std::string(256, '(') + "1" + std::string(256, ')') + ";";
		EXPECT_TRUE(compile(ShaderType::TypeCompute, kernel(shallow.c_str()).c_str()).status);
		// alternating prefix operators are read one by one and fail at once
		std::string src = kernel(prefixes.c_str());
		Result result = compile(ShaderType::TypeCompute, src.c_str());
		EXPECT_FALSE(result.status);
		EXPECT_EQ(result.log, "Compiler::compileGLSL(): stack underflow\n");
	}

} // namespace
