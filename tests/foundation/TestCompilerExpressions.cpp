// Expressions, variables, operators and assignments inside function bodies:
// one table of sources with a fragment of the disassembly they must hold or
// the exact error they must fail with, the operator tables, and the values
// of a few kernels run on the software device.
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <spirv/unified1/spirv.h>

#include "CompilerTest.h"

namespace {

	using namespace CompilerTest;

	// The order of the members is part of the tests: v is 0, x4 1, w 2, f 3, i 4, u 5, m 6, iv 7,
	// d 8, p 9, list 10 and items 11, and the fragments name these numbers, such as %uint_10 for
	// list. A new member in the middle would shift them. items has no size, so it has to stay
	// last. Input and Output are there for the access errors, and table is the global constant
	// that is indexed at run time.
	const char *const declarations =
		"layout(local_size_x = 1) in;\n"
		"struct Pair { float a; int b; };\n"
		"layout(binding = 0, std430) buffer Data { vec4 v; vec4 x4; vec2 w; float f; int i; uint u; mat4 m; ivec3 iv; double d; Pair p; float list[8]; int items[]; };\n"
		"layout(binding = 1, std430) readonly buffer Input { float values[]; } input_data;\n"
		"layout(binding = 2, std430) writeonly buffer Output { float results[]; } output_data;\n"
		"const float table[3] = float[3](1.0, 2.0, 3.0);\n";

	std::string kernel(const char *body, const char *header = declarations) {
		return std::string(header) + "void main() {\n" + body + "\n}\n";
	}

	// the disassembly holds the fragment, where the disassembler is built in
	void expectHolds(const std::vector<uint32_t> &words, const char *fragment) {
#if NORVANE_TEST_SPIRV_TOOLS
		// Without the disassembler the patterns go unchecked, and a case is left with the compile,
		// its messages and expectValid(). The full text is printed on a mismatch, since the
		// pattern alone does not show what was generated.
		std::string text = disassembly(words);
		EXPECT_TRUE(holds(text, fragment)) << fragment << "\n" << text;
#else
		(void)words;
		(void)fragment;
#endif
	}

	// One list of statements and what must come of it. A row sets fragment or error, not both;
	// with neither, the body just has to compile into a module that passes expectValid().
	struct Case {
		const char *body;
		const char *fragment;		// a pattern the disassembly must hold
		const char *error;			// the message, nullptr when the body compiles
	};

	// Runs one row. An error row ends after the message is compared, because there is no module to
	// look at. A failed ASSERT leaves this function alone, so the loops that call it go on with
	// their next row.
	void check(const Case &c, const char *header = declarations) {
		std::string src = kernel(c.body, header);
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
		if(c.fragment) expectHolds(result.words, c.fragment);
	}

	// Covers the expression reader row by row: how operators bind, what literals become, which
	// accesses are refused and which instructions assignments turn into. Operators on constants
	// are folded, so such rows look for the stored result and not for an operator.
	TEST(CompilerExpressions, Cases) {
		// The shuffles for swizzle assignments take the new value first and the old vector second.
		// For v.zx = w, indices 0 and 1 are w and 2 to 5 are v: x gets w.y (1), y stays (3), z
		// gets w.x (0) and w stays (5), giving 1 3 0 5. For v.xx = w the last write wins, so x
		// gets 1. Among the folded rows, -8 >> 1 is -4 as an int, and 0xFFFFFFF8u >> 1 is
		// 2147483644, as a uint brings no sign down.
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
			{ "gl_GlobalInvocationID.x = 1u;", nullptr, "can't write to input gl_GlobalInvocationID\n" },
			{ "++gl_LocalInvocationID.x;", nullptr, "can't write to input gl_LocalInvocationID\n" },
			{ "f = output_data.results[0];", nullptr, "can't read from writeonly buffer\n" },
			{ "f = nothing;", nullptr, "unexpected \"nothing\"\n" },
			// a constant array indexed at run time is copied into a variable of the function once
			{ "f = table[i] + table[0];", "OpVariable %_ptr_Function__arr_float_uint_3 Function ~ OpStore %\\w+ %\\w+ ~ OpAccessChain %_ptr_Function_float %\\w+ %\\w+ ~ OpAccessChain %_ptr_Function_float %\\w+ %int_0", nullptr },
			{ "i = table.length();", "OpStore %\\w+ %int_3", nullptr },
			{ "f = table[3];", nullptr, "index 3 is out of range\n" },
			// an initialiser of another length is refused, never stored
			{ "const int lut[4] = int[3](1, 2, 3); i = lut[i];", nullptr, "can't assign i32[3] to i32[4]\n" },

			// operators and conversions
			{ "f = f + i;", "OpConvertSToF %float %\\w+ ~ OpFAdd", nullptr },
			{ "u = u / 2;", "OpUDiv %uint %\\w+ %uint_2", nullptr },
			{ "u = u % 10;", "OpUMod %uint %\\w+ %uint_10", nullptr },
			{ "bool b = u < 5; i = b ? 1 : 0;", "OpULessThan %bool %\\w+ %uint_5", nullptr },
			{ "i = i >> 1;", "OpShiftRightArithmetic %int %\\w+ %int_1", nullptr },
			{ "u = u >> 1;", "OpShiftRightLogical %uint %\\w+ %int_1", nullptr },
			{ "i = -8 >> 1;", "OpStore %\\w+ %int_n4", nullptr },
			{ "u = 0xFFFFFFF8u >> 1;", "OpStore %\\w+ %uint_2147483644", nullptr },
			{ "d = d + f;", "OpFConvert %double %\\w+ ~ OpFAdd %double", nullptr },
			{ "v = v * f;", "OpVectorTimesScalar %v4float %\\w+ %\\w+", nullptr },
			{ "v = f * v;", "OpVectorTimesScalar %v4float %\\w+ %\\w+", nullptr },
			{ "v = m * v;", "OpMatrixTimesVector %v4float", nullptr },
			{ "v = v * m;", "OpVectorTimesMatrix %v4float", nullptr },
			{ "v = v + f;", "OpCompositeConstruct %v4float %\\w+ %\\w+ %\\w+ %\\w+ ~ OpFAdd %v4float", nullptr },
			{ "v.xyz = v.xyz * m;", nullptr, "invalid operator Mul for f32v3 and f32v4m4\n" },
			{ "f = f % 2.0;", nullptr, "invalid operator Mod for f32 and f32\n" },
			{ "i = i && i;", nullptr, "invalid operator LogicalAnd for i32 and i32\n" },
			{ "bool b = v == x4; i = b ? 1 : 0;", "OpFOrdEqual %v4bool %\\w+ %\\w+ ~ OpAll %bool", nullptr },
			{ "bool b = v != x4; i = b ? 1 : 0;", "OpFOrdNotEqual %v4bool %\\w+ %\\w+ ~ OpAny %bool", nullptr },
			{ "i = f < 1.0 ? i : 2;", "OpFOrdLessThan %bool", nullptr },
			{ "bvec2 q = f < vec2(0.5); i = q.x ? 1 : 0;", nullptr, "invalid operator LessThan for f32 and f32v2\n" },
			{ "bool b = v >= x4; i = b ? 1 : 0;", nullptr, "invalid operator GreaterEqual for f32v4 and f32v4\n" },
			{ "v = f < 1.0 ? v : x4;", "OpCompositeConstruct %v4bool", nullptr },
			{ "f = 1.0; f = f + 0.0; f = f * 1.0; f = f * 0.0;", "OpStore %\\w+ %float_0", nullptr },
			{ "f = (true) ? 1 : 2.5;", nullptr, nullptr },
			{ "bvec2 q = bvec2(true, f < 1.0); bool b = q; i = b ? 1 : 0;", "OpAny %bool", nullptr },
			// a bool converts with its own shape, whatever the shape it goes to
			{ "v = vec4(1.0, 2.0, i > 0, 4.0);", "OpSelect %float %\\w+ %float_1 %float_0 ~ OpCompositeConstruct %v4float", nullptr },
			{ "float x = -f; int y = ~i; bool z = !true; bool t = !(f < 0.0);", "OpFNegate %float ~ OpNot %int", nullptr },
			{ "bool z = -true;", nullptr, "invalid operator Negate for b32\n" },

			// assignment statements
			{ "v.zx = w;", "OpVectorShuffle %v4float %\\w+ %\\w+ 1 3 0 5", nullptr },
			{ "v.xy = 1.0;", "OpVectorShuffle %v4float %\\w+ %\\w+ 0 1 4 5", nullptr },
			{ "v.xx = w;", "OpVectorShuffle %v4float %\\w+ %\\w+ 1 3 4 5", nullptr },
			{ "v.xq = w;", "OpVectorShuffle %v4float %\\w+ %\\w+ 0 3 4 1", nullptr },
			{ "w.xz = w;", nullptr, "invalid swizzle \"xz\" for f32v2\n" },
			{ "u.x = 7u;", nullptr, "invalid swizzle \"x\" for u32\n" },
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

	// matrices column by column, shifts keeping the left type, "^^", indices of values
	TEST(CompilerExpressions, MatricesShiftsAndIndices) {
		// SPIR-V has no addition, subtraction or division of whole matrices, so these take each
		// column apart, work on vectors and build the matrix again: a mat4 needs four OpFAdd, a
		// mat2x3 two OpFDiv. Comparing matrices joins the results of the columns, with And for ==
		// and with Or for !=. A folded case: mat2(1.0) + mat2(1.0) has the first column (2, 0).
		// float(m) is column 0, row 0, and vec2(mat2(3.0)) is (3, 0), the top of the first column.
		const Case cases[] = {
			{ "mat4 n = m + m;", "OpCompositeExtract %v4float %\\w+ 0 ~ OpFAdd %v4float ~ OpFAdd %v4float ~ OpFAdd %v4float ~ OpFAdd %v4float ~ OpCompositeConstruct %mat4v4float", nullptr },
			{ "mat4 n = m - f;", "OpCompositeConstruct %v4float %\\w+ %\\w+ %\\w+ %\\w+ ~ OpFSub %v4float %\\w+ %\\w+ ~ OpFSub %v4float", nullptr },
			{ "mat4 n = 2.0 / m;", "OpFDiv %v4float %\\w+ %\\w+ ~ OpFDiv %v4float", nullptr },
			{ "mat4 n = -m;", "OpFNegate %v4float ~ OpFNegate %v4float ~ OpFNegate %v4float ~ OpFNegate %v4float", nullptr },
			{ "mat2x3 a = mat2x3(1.0), b = a / a;", "OpFDiv %v3float ~ OpFDiv %v3float ~ OpCompositeConstruct %mat2v3float", nullptr },
			{ "const mat2 a = mat2(1.0); mat2 n = a + a;", "OpConstantComposite %v2float %float_2 %float_0", nullptr },
			{ "bool b = m == m; i = b ? 1 : 0;", "OpFOrdEqual %v4bool ~ OpAll %bool ~ OpFOrdEqual %v4bool ~ OpAll %bool ~ OpLogicalAnd %bool", nullptr },
			{ "bool b = m != m; i = b ? 1 : 0;", "OpFOrdNotEqual %v4bool ~ OpAny %bool ~ OpFOrdNotEqual %v4bool ~ OpAny %bool ~ OpLogicalOr %bool", nullptr },
			{ "mat3 a = mat3(1.0); bool b = a == m;", nullptr, "invalid operator Equal for f32v3m3 and f32v4m4\n" },
			{ "mat4 n = m; n -= m; n += 1.0; n /= m;", "OpFSub %v4float ~ OpFAdd %v4float ~ OpFDiv %v4float", nullptr },
			{ "mat4 n = f < 1.0 ? m : m;", "OpCompositeConstruct %v4bool ~ OpSelect %v4float ~ OpSelect %v4float ~ OpCompositeConstruct %mat4v4float", nullptr },
			{ "mat2x3 n = mat2x3(1.0); n *= mat2(2.0);", "OpMatrixTimesMatrix %mat2v3float", nullptr },
			{ "mat2x3 n = mat2x3(1.0); n *= mat3(2.0);", nullptr, "can't assign f32v3m3 to f32v3m2\n" },

			{ "i = i >> u;", "OpShiftRightArithmetic %int %\\w+ %\\w+", nullptr },
			{ "iv = iv >> u;", "OpCompositeConstruct %v3uint ~ OpShiftRightArithmetic %v3int", nullptr },
			{ "u = u << i;", "OpShiftLeftLogical %uint", nullptr },
			{ "i = -8 >> 1u;", "OpStore %\\w+ %int_n4", nullptr },
			{ "i = i >> f;", nullptr, "invalid operator ShiftRight for i32 and f32\n" },
			{ "i = i << iv;", nullptr, "invalid operator ShiftLeft for i32 and i32v3\n" },

			// "^^" binds less than "&&" and more than "||"
			{ "bool a = f < 1.0, b = f < 2.0, c = f < 3.0; bool r = a && b ^^ c;", "OpLogicalAnd %bool ~ OpLogicalNotEqual %bool", nullptr },
			{ "bool a = f < 1.0, b = f < 2.0, c = f < 3.0; bool r = a || b ^^ c;", "OpLogicalNotEqual %bool ~ OpLogicalOr %bool", nullptr },
			{ "i = i ^^ i;", nullptr, "invalid operator LogicalXor for i32 and i32\n" },

			{ "f = vec3(f)[i];", "OpVectorExtractDynamic %float", nullptr },
			{ "f = float[](1.0, 2.0, 3.0)[1];", "OpStore %\\w+ %float_2", nullptr },
			{ "f = float[](f, 2.0)[i];", "OpStore %\\w+ %\\w+ ~ OpAccessChain %_ptr_Function_float %\\w+ %\\w+ ~ OpLoad %float", nullptr },
			{ "f = mat3(2.0)[1].y;", "OpStore %\\w+ %float_2", nullptr },
			{ "f = (v + x4)[3];", "OpCompositeExtract %float %\\w+ 3", nullptr },
			{ "f = vec2(f)[2];", nullptr, "index 2 is out of range\n" },
			{ "f = float[](1.0, 2.0)[2];", nullptr, "index 2 is out of range\n" },
			{ "f = vec2(f)[0.5];", nullptr, "index 0.5 is out of range\n" },
			{ "f = (f + f)[0];", nullptr, "invalid index 0\n" },
			// a sized array constructor: a constant size, one argument per element
			{ "f = float[1 + 1](f, 2.0)[i];", "OpVariable %_ptr_Function__arr_float_uint_2 Function", nullptr },
			{ "f = float[3](1.0, 2.0)[0];", nullptr, "not enough arguments for f32[3]\n" },
			{ "f = float[](1.0, 2.0, f)[3];", nullptr, "index 3 is out of range\n" },
			{ "f = float[](1.0, 2.0, v)[1];", nullptr, "invalid arguments for f32[]\n" },
			// a scalar or a vector of a matrix takes its first components, column by column
			{ "f = float(m);", "OpCompositeExtract %float %\\w+ 0 0", nullptr },
			{ "w = vec2(m) + vec2(mat2(3.0));", "OpConstantComposite %v2float %float_3 %float_0 ~ OpCompositeExtract %float %\\w+ 0 1 ~ OpCompositeConstruct %v2float %\\w+ %\\w+ ~ OpFAdd %v2float", nullptr },
			{ "f = f + float[@](1.0, 2.0)[u];", nullptr, "can't read name\n@\n" },
		};
		for(const Case &c : cases) check(c);
	}

	// bools of blocks are stored as uints: compared with 0 on loads, selected on stores
	TEST(CompilerExpressions, BoolMembers) {
		// Members are numbered flag 0, pair 1, list 2, i 3 and f 4, so pair.y is reached by the
		// indices 1 and 1. Bools sit in a storage buffer, a uniform block and push constants.
		// invert() is defined here because a case body lies inside main().
		const char *header = "layout(local_size_x = 1) in;\n"
			"layout(binding = 0, std430) buffer Flags { bool flag; bvec2 pair; bool list[2]; int i; float f; } flags;\n"
			"layout(binding = 1) uniform Settings { bool enabled; };\n"
			"layout(push_constant) uniform Constants { bvec3 mask; } constants;\n"
			"bool invert(inout bool b) { b = !b; return b; }\n";
		// A bool has no size in memory in SPIR-V, so loads compare a uint with 0, and stores
		// select 1 or 0; a constant true skips the select and stores 1 directly. A call with an
		// inout argument does both: the uint is loaded and compared, the bool goes into a
		// variable, and after the call it is selected back into a uint and stored. A single
		// component is stored through its own pointer, leaving its neighbour untouched.
		const Case cases[] = {
			{ "bool b = flags.flag; flags.i = b ? 1 : 0;", "OpTypeStruct %uint %v2uint %_arr_uint_uint_2 %int %float ~ OpLoad %uint ~ OpINotEqual %bool %\\w+ %uint_0", nullptr },
			{ "flags.flag = flags.f > 1.0;", "OpFOrdGreaterThan %bool ~ OpSelect %uint %\\w+ %uint_1 %uint_0 ~ OpStore", nullptr },
			{ "flags.pair.y = true;", "OpAccessChain %_ptr_\\w+_uint %\\w+ %uint_1 %uint_1 ~ OpStore %\\w+ %uint_1", nullptr },
			{ "bvec2 p = flags.pair; flags.i = p.x ? 1 : 0;", "OpLoad %v2uint ~ OpINotEqual %v2bool", nullptr },
			{ "flags.list[flags.i] = !flags.list[1];", "OpINotEqual %bool ~ OpLogicalNot %bool ~ OpSelect %uint", nullptr },
			{ "flags.i = enabled ? 1 : 0;", "OpLoad %uint ~ OpINotEqual %bool", nullptr },
			{ "flags.i = constants.mask.z ? 1 : 0;", "OpAccessChain %_ptr_PushConstant_uint ~ OpINotEqual %bool", nullptr },
			{ "bool b = (flags.flag = true);", "OpStore %\\w+ %uint_1", nullptr },
			{ "invert(flags.flag);", "OpINotEqual %bool ~ OpStore ~ OpFunctionCall %bool ~ OpSelect %uint ~ OpStore", nullptr },
			{ "enabled = true;", nullptr, "can't write to uniform enabled\n" },
		};
		for(const Case &c : cases) check(c, header);
	}

	// the functions of GLSL.std.450: variants by format, widening, pointers, folding
	TEST(CompilerExpressions, ExtendedFunctions) {
		// Adds a count to the row: with it a folded call, which leaves no instruction, is told
		// from one that was emitted, and a call emitted twice is caught.
		struct Extended {
			const char *body;
			const char *fragment;
			const char *error;
			int instructions;			// OpExtInst in the module
		};
		// A fragment shader, because the interpolateAt functions belong to that stage and take an
		// input variable, which color is. The shader's own sign(vec2) is there for the row in
		// which it is called instead of the library's.
		const char *header = "layout(location = 0) in vec4 color;\nlayout(location = 1) flat in int sample_index;\n"
			"layout(location = 0) out vec4 result;\nfloat sign(vec2 x) { return 2.0; }\n";
		// Folding by number: sin(1.0) + pow(2.0, 3.0) is 0.841470 + 8, so the constant begins
		// 8.841470 and no instruction is left. Scalars are widened to the shape of the other
		// operands, and literals take their type: clamp(color, 0.0, 1) gets two vec4 constants,
		// the int 1 as 1.0. An int beside a uint is bit-cast first, so max(sample_index, 3u) is an
		// unsigned maximum. The patterns for frexp and modf capture the variable's id and demand
		// the same id as the last operand, as a result goes through that pointer.
		const Extended cases[] = {
			// folded: the import stays, once
			{ "result.x = sin(1.0) + pow(2.0, 3.0);", "OpExtInstImport \"GLSL.std.450\" ~ OpConstant %float 8\\.841470", nullptr, 0 },
			{ "int i = sample_index; i = abs(i); result.x = abs(color.x) + float(i);", "OpExtInst %int %\\w+ SAbs %\\w+ ~ OpExtInst %float %\\w+ FAbs", nullptr, 2 },
			{ "uint u = uint(sample_index); u = min(u, u + 1u); result.x = float(u);", "OpExtInst %uint %\\w+ UMin", nullptr, 1 },
			{ "int i = max(sample_index, 3u); result.x = float(i);", "OpBitcast %uint ~ OpExtInst %uint %\\w+ UMax", nullptr, 1 },
			{ "result = clamp(color, 0.0, 1);", "OpConstantComposite %v4float %float_0 %float_0 %float_0 %float_0 ~ OpConstantComposite %v4float %float_1 ~ OpExtInst %v4float %\\w+ FClamp %\\w+ %\\w+ %\\w+", nullptr, 1 },
			{ "result.xyz = step(0.5, color.xyz);", "OpExtInst %v3float %\\w+ Step", nullptr, 1 },
			// a boolean mix selects the second where the condition holds
			{ "result.x = mix(1.0, color.x, true);", "OpSelect %float %true %\\w+ %float_1", nullptr, 0 },
			{ "result.xyz = mix(color.xyz, color.zyx, color.x < 1.0);", "OpCompositeConstruct %v3bool ~ OpSelect %v3float", nullptr, 0 },
			{ "result.xyz = mix(color.xyz, color.zyx, 0.25);", "OpExtInst %v3float %\\w+ FMix", nullptr, 1 },
			{ "result.x = length(color.xyz) + distance(color.xy, 1.0);", "OpExtInst %float %\\w+ Length ~ OpExtInst %float %\\w+ Distance", nullptr, 2 },
			{ "result.x = determinant(mat3(color.xyz, color.zyx, color.yzx));", "OpExtInst %float %\\w+ Determinant", nullptr, 1 },
			{ "int i = findMSB(uint(sample_index)) + findLSB(sample_index); result.x = float(i);", "OpExtInst %int %\\w+ FindUMsb ~ OpExtInst %int %\\w+ FindILsb", nullptr, 2 },
			{ "result.xy = unpackHalf2x16(packHalf2x16(color.xy));", "OpExtInst %uint %\\w+ PackHalf2x16 ~ OpExtInst %v2float %\\w+ UnpackHalf2x16", nullptr, 2 },
			// pointer operands
			{ "int e; result.x = frexp(color.x, e); result.y = float(e);", "%(\\w+) = OpVariable %_ptr_Function_int Function[\\s\\S]*Frexp %\\w+ %\\1\\b", nullptr, 1 },
			{ "vec2 whole; result.xy = modf(color.xy, whole);", "%(\\w+) = OpVariable %_ptr_Function_v2float Function[\\s\\S]*Modf %\\w+ %\\1\\b", nullptr, 1 },
			{ "result = interpolateAtCentroid(color) + interpolateAtSample(color, sample_index) + interpolateAtOffset(color, vec2(0.5));",
				"OpCapability InterpolationFunction ~ InterpolateAtCentroid %color ~ InterpolateAtSample %color %\\w+ ~ InterpolateAtOffset %color %\\w+", nullptr, 3 },
			// a function of the shader takes the name
			{ "result.x = sign(color.xy);", "OpFunctionCall %float", nullptr, 0 },
			{ "bool b = abs(true);", nullptr, "unknown external function abs with 1 arguments\n", 0 },
			{ "result.x = min(1.0, 2.0, 3.0);", nullptr, "unknown external function min with 3 arguments\n", 0 },
			{ "result.x = sin();", nullptr, "unknown external function sin with 0 arguments\n", 0 },
			{ "result.x = frexp(color.x, nothing);", nullptr, "unknown variable nothing\n", 0 },
			{ "result.x = pow(color.x, true);", nullptr, "unknown external function pow with 2 arguments\n", 0 },
			// operand types the instruction does not take, never an invalid module
			{ "vec4 copy = color; result = interpolateAtOffset(copy, vec2(0.5));", nullptr, "unknown external function interpolateAtOffset with 2 arguments\n", 0 },
			{ "result = interpolateAtOffset(color, vec4(0.5));", nullptr, "unknown external function interpolateAtOffset with 2 arguments\n", 0 },
			{ "vec4 copy = color; result = interpolateAtCentroid(copy);", nullptr, "unknown external function interpolateAtCentroid with 1 arguments\n", 0 },
			{ "result.x = interpolateAtSample(color.x, 0.5);", nullptr, "unknown external function interpolateAtSample with 2 arguments\n", 0 },
			{ "result.xy = min(color.xy, color.xyz);", nullptr, "unknown external function min with 2 arguments\n", 0 },
			{ "result.xy = cross(color.xy, color.zw);", nullptr, "unknown external function cross with 2 arguments\n", 0 },
			{ "result.x = float(packHalf2x16(color.xyz));", nullptr, "unknown external function packHalf2x16 with 1 arguments\n", 0 },
			{ "double d = 1.0lf; d += 1.0; result.x = float(sin(d));", nullptr, "unknown external function sin with 1 arguments\n", 0 },
			{ "result.x = determinant(mat2x3(1.0));", nullptr, "unknown external function determinant with 1 arguments\n", 0 },
			{ "float e; result.x = frexp(color.x, e);", nullptr, "unknown external function frexp with 2 arguments\n", 0 },
			{ "result = abs(mat4(1.0))[0];", nullptr, "unknown external function abs with 1 arguments\n", 0 },
		};
		for(const Extended &c : cases) {
			std::string src = std::string(header) + "void main() {\n" + c.body + "\n}\n";
			SCOPED_TRACE(c.body);
			Result result = compile(ShaderType::TypeFragment, src.c_str(), Compiler::OptionDebug);
			if(c.error) {
				EXPECT_FALSE(result.status);
				EXPECT_EQ(result.log, std::string("Compiler::compileGLSL(): ") + c.error);
				continue;
			}
			ASSERT_TRUE(result.status) << result.log;
			expectValid(result.words, src.c_str());
			// The pattern is used without a null test here and in the import check below, so a row
			// without an error has to bring one.
			expectHolds(result.words, c.fragment);
			EXPECT_EQ(find(result.words, SpvOpExtInst).size(), (size_t)c.instructions);
			// every call of the set reserves the import, a folded one too
			EXPECT_EQ(find(result.words, SpvOpExtInstImport).size(), strstr(c.fragment, "OpFunctionCall") ? 0u : 1u);
		}
	}

	TEST(CompilerExpressions, Tables) {
		using namespace Pelk::CompilerExpression;
		// every kind named, priorities rising from the assignment to the prefix increments
		ASSERT_EQ(NumOpcodes, 38u);
		std::set<std::string> unique;
		for(const char *name : names) unique.insert(name);
		EXPECT_EQ(unique.size(), 38u);
		EXPECT_STREQ(names[OpcodeShiftRight], "ShiftRight");
		EXPECT_STREQ(names[OpcodeAssign], "Assign");
		EXPECT_EQ(priorities[OpcodeParentheses], 0u);
		EXPECT_EQ(priorities[OpcodeAssign], 1u);
		EXPECT_EQ(priorities[OpcodeSelect], 2u);
		EXPECT_GT(priorities[OpcodePreIncrement], priorities[OpcodePostIncrement]);
		// These two lines fix ^^ between && and ||, so a || b ^^ c is read as a || (b ^^ c).
		EXPECT_GT(priorities[OpcodeLogicalAnd], priorities[OpcodeLogicalXor]);
		EXPECT_GT(priorities[OpcodeLogicalXor], priorities[OpcodeLogicalOr]);
		// From OpcodeMul on, the enumeration itself is ordered by priority, equal neighbours
		// allowed. The loop stops one before OpcodeAssign because it reads code + 1; a new
		// operator has to be put among those of its own priority.
		for(uint32_t code = OpcodeMul; code < OpcodeAssign; code++) EXPECT_GE(priorities[code], priorities[code + 1]) << names[code];
		// one row of instructions per binary operator, the logical ones for bools only
		const auto &rows = Pelk::CompilerExpression::instructions;
		// The rows are indexed by the opcode less OpcodeMul, and OpcodeLogicalOr is the last with
		// a row, so the count is the distance between the two plus one. An operator added to the
		// enumeration without a row would shift those after it.
		ASSERT_EQ(sizeof(rows) / sizeof(rows[0]), (size_t)(OpcodeLogicalOr - OpcodeMul + 1));
		EXPECT_EQ(rows[OpcodeShiftRight - OpcodeMul].signed_opcode, (uint32_t)SpvOpShiftRightArithmetic);
		EXPECT_EQ(rows[OpcodeShiftRight - OpcodeMul].unsigned_opcode, (uint32_t)SpvOpShiftRightLogical);
		// 0 stands for no instruction of that kind: floats have no logical and.
		EXPECT_EQ(rows[OpcodeLogicalAnd - OpcodeMul].float_opcode, 0u);
		EXPECT_EQ(rows[OpcodeBitwiseXor - OpcodeMul].bool_opcode, (uint32_t)SpvOpLogicalNotEqual);
		// compound operators: a form is never the start of a later one
		ASSERT_EQ(sizeof(compound_operators) / sizeof(compound_operators[0]), 12u);
		// Compares each entry with all later ones over the length of the earlier. Were "<<" listed
		// before "<<=", the first two characters would be equal and a search from the top would
		// stop at the shorter form.
		for(uint32_t i = 0; i < NumCompoundOperators; i++) {
			for(uint32_t j = i + 1; j < NumCompoundOperators; j++) {
				EXPECT_NE(strncmp(compound_operators[j].text, compound_operators[i].text, strlen(compound_operators[i].text)), 0) << compound_operators[j].text;
			}
		}
	}

	// by-value parameters: read by extraction, or copied into a variable once written or indexed at run time
	TEST(CompilerExpressions, Parameters) {
		// The bodies hold whole functions and their own main(), so they follow the declarations
		// directly and not through kernel(). A parameter that is just read stays a value, and p.y
		// is taken out by index 1. Once p.y is written the value is copied into a variable at the
		// start of the function, because a value has no address to store through. In the rows on
		// converted return values, the \1 ties the id of the conversion to the one that is
		// returned, so a conversion whose result is dropped would not match.
		const Case cases[] = {
			{ "float g(vec4 p) { return p.y; }\nvoid main() { f = g(v); }", "OpFunctionParameter %v4float ~ OpCompositeExtract %float %\\w+ 1", nullptr },
			{ "float g(vec4 p) { p.y = 1.0; return p.y; }\nvoid main() { f = g(v); }",
				"(%\\w+) = OpFunctionParameter %v4float ~ (%\\w+) = OpVariable %_ptr_Function_v4float Function ~ OpStore %\\w+ %\\w+ ~ OpAccessChain %_ptr_Function_float %\\w+ %uint_1", nullptr },
			{ "float g(float a[8], int n) { return a[n]; }\nvoid main() { f = g(list, i); }", nullptr, nullptr },
			{ "float g(float a[8]) { return a[8]; }\nvoid main() { f = g(list); }", nullptr, "index 8 is out of range\n" },
			// a global that is written starts with its initialiser and is read from its variable
			{ "float start = 1.5;\nvoid main() { f = start; start = 2.0; f = start; }", "OpVariable %_ptr_Private_float Private %float_1_5 ~ OpLoad %float ~ OpStore %\\w+ %float_2 ~ OpLoad %float", nullptr },
			{ "const int wide[4] = int[3](1, 2, 3);\nvoid main() { i = wide[i]; }", nullptr, "can't assign i32[3] to i32[4]\n" },
			// operands are loaded while scanning, before the calls of the expression
			{ "float g(float a) { return a * 2.0; }\nvoid main() { f = g(1.0) + f; }", "OpLoad %float ~ OpFunctionCall %float ~ OpFAdd", nullptr },
			{ "float g(vec4 p) { return p.xy.y; }\nvoid main() { f = g(v); }", "OpVectorShuffle %v2float %\\w+ %\\w+ 0 1 ~ OpCompositeExtract %float %\\w+ 1", nullptr },
			// a return value of another scalar type is converted to the function's type
			{ "float g(int a) { return a; }\nvoid main() { f = g(i); }", "(%\\w+) = OpConvertSToF %float %\\w+\\s+OpReturnValue \\1\\b", nullptr },
			{ "double g(float a) { return a; }\nvoid main() { d = g(f); }", "(%\\w+) = OpFConvert %double %\\w+\\s+OpReturnValue \\1\\b", nullptr },
			{ "uint g(int a) { return a; }\nvoid main() { u = g(i); }", "(%\\w+) = OpBitcast %uint %\\w+\\s+OpReturnValue \\1\\b", nullptr },
			{ "float g() { return 2; }\nvoid main() { f = g(); }", "OpReturnValue %float_2\\b", nullptr },
		};
		for(const Case &c : cases) {
			std::string src = std::string(declarations) + c.body + "\n";
			SCOPED_TRACE(c.body);
			Result result = compile(ShaderType::TypeCompute, src.c_str());
			if(c.error) {
				EXPECT_EQ(result.log, std::string("Compiler::compileGLSL(): ") + c.error);
				continue;
			}
			ASSERT_TRUE(result.status) << result.log;
			expectValid(result.words, src.c_str());
			if(c.fragment) expectHolds(result.words, c.fragment);
		}
	}

	// The offsets the rows count on: Item has a at byte 0, b at 4, c at 8 and is 16 long; Small is
	// 8 long, so Pack is 24; Wide has five floats up to 20, x at 20 and m at 32, the next multiple
	// of 16. The buffers differ by what a reference has to handle: words of 4 bytes, words of 16
	// bytes, and a readonly one. Empty is there to be refused.
	const char *const reference_declarations =
		"layout(local_size_x = 1) in;\n"
		"struct Item { float a; int b; vec2 c; };\n"
		"struct Small { float a; uint b; };\n"
		"struct Pack { Small items[3]; };\n"
		"struct Wide { float pad[5]; float x; mat3 m; };\n"
		"struct Empty { };\n"
		"layout(binding = 0, std430) buffer Words { uint words[]; };\n"
		"layout(binding = 1, std430) buffer Quads { uvec4 quads[]; } quad_data;\n"
		"layout(binding = 2, std430) readonly buffer Frozen { uint frozen[]; };\n"
		"layout(binding = 3, std430) buffer Results { float f; int i; uint u; Small small; Pack pack; };\n";

	// A reference is a structure laid over the words of a buffer: the constructor takes the array
	// and the index of the first word, and a member access turns into loads or stores of those
	// words. It is no copy, so writing through it changes the buffer.
	TEST(CompilerExpressions, References) {
		// The index in the constructor counts words, the member offsets count bytes, so they are
		// divided by the word size. With 4-byte words from 4, a is word 4 and b is 4 + 4 / 4 = 5.
		// With 16-byte words, x at byte 20 is word 20 / 16 = 1, component (20 % 16) / 4 = 1.
		// items[u] steps by 8 / 4 = 2 words, hence the multiplication by 2. The columns of Wide's
		// m are 16 bytes apart from byte 32, at words 8, 12 and 16.
		const Case cases[] = {
			// the member at byte 4 of 4-byte words is word E + 1; int members bit-cast from the words
			{ "Item &r = Item(words, 4u); f = r.a; i = r.b;", "OpAccessChain %_ptr_\\w+_uint %\\w+ %uint_0 %uint_4 ~ OpBitcast %float ~ %uint_5 ~ OpBitcast %int", nullptr },
			// 16-byte words: the float at byte 20 is component 1 of word E + 1
			{ "Wide &r = Wide(quad_data.quads, u); f = r.x;", "OpCopyObject %uint ~ OpIAdd %uint %\\w+ %uint_1 ~ OpAccessChain %_ptr_\\w+_uint %\\w+ %uint_0 %\\w+ %uint_1", nullptr },
			// structure elements step by the structure's stride (8), whole values are built from their words
			{ "Pack &r = Pack(words, 0u); pack = r;", "%uint_0 %uint_0 ~ %uint_0 %uint_1 ~ %uint_0 %uint_2 ~ %uint_0 %uint_3 ~ %uint_0 %uint_4 ~ %uint_0 %uint_5 ~ OpCompositeConstruct %\\w+ %\\w+ %\\w+ ~ OpCompositeConstruct %_arr_\\w+_uint_3", nullptr },
			{ "Pack &r = Pack(words, 0u); small = r.items[u];", "OpIMul %uint %uint_2 %\\w+", nullptr },
			{ "Wide &r = Wide(words, 0u); mat3 n = r.m; f = n[2][2];", "%uint_0 %uint_8\\n ~ %uint_0 %uint_16\\n ~ OpCompositeConstruct %mat3v3float", nullptr },
			{ "Item &r = Item(words, 0u); r.a = f; r.c = vec2(1.0, 2.0);", "OpBitcast %uint ~ OpStore ~ %uint_2 ~ OpStore ~ %uint_3 ~ OpStore", nullptr },
			{ "Item &r = Item(words, 0u); r.a += 1.0;", nullptr, "unknown reference operator\n" },
			{ "Item &r = Item(frozen, 0u); r.a = 1.0;", nullptr, "can't write to readonly buffer\n" },
			{ "Item &r = Item(frozen, 0u); f = r.a;", nullptr, nullptr },
			{ "Wide &r = Wide(words, 0u); f = r.pad;", nullptr, "invalid reference target\n" },
			{ "Item &r = Item(quad_data.quads, 0u); f = r.c[1];", nullptr, "can't address reference\n" },
			{ "Item &r = Item(words, 0u); f = r.c.z;", nullptr, "invalid swizzle \"z\" for f32v2\n" },
			{ "Item &r = Item(words, 0u); f = r.d;", nullptr, "can't find \"d\" member in \"Item\" structure\n" },
			{ "Item &r;", nullptr, "references must be initialized\n" },
			{ "Item &r = Small(words, 0u);", nullptr, "invalid reference constructor \"Small\"\n" },
			{ "Item &r = Item(words);", nullptr, "expecting ',' after \"words\"\n" },
			{ "float g = f; Item &r = Item(g, 0u);", nullptr, "invalid buffer \"g\"\n" },
			{ "Item &r = Item(nothing, 0u);", nullptr, "unknown variable \"nothing\"\n" },
			{ "float &r = f;", nullptr, "invalid reference type \"f32\"\n" },
			// found by the fuzzer: a structure without members logged a second line
			{ "Empty &r = Empty(words, u);", nullptr, "invalid reference type \"Empty\"\n" },
			{ "Item &r = Item(words, 0u); Item &r = Item(words, 1u);", nullptr, "\"r\" name redefined\n" },
		};
		for(const Case &c : cases) check(c, reference_declarations);
	}

	// texts the body reader never hands over whole, given to the parser directly
	TEST(CompilerExpressions, Texts) {
		Compiler compiler;
		// The parser works on the global scope and tables of a compiler that has been set up;
		// compiling an empty main() does this before parse_expression() is called directly.
		ASSERT_TRUE(compile(compiler, ShaderType::TypeCompute, kernel("").c_str()).status);
		struct Text {
			const char *text;
			const char *error;		// nullptr: compiles, stopping at rest
			const char *rest;
		};
		// In the rows that succeed the parser stops in front of the comma or semicolon and does
		// not take it, so the caller can go on with the next declarator or statement. The
		// parenthesis in "1 + 2)" is no such end: nothing opened it. In the same way ':' is
		// refused without a '?' before it.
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
				// s is moved forward by the call, from the start of the text to the first
				// character it did not read.
				uint32_t id = compiler.parse_expression(s, Pelk::String(), function, &compiler.global);
				EXPECT_EQ(t.error, nullptr);
				if(t.rest) {
					EXPECT_STREQ(s, t.rest);
				}
				// Both accepted texts are made of literals, so the result has to be a known
				// constant, 3 for 1 + 2 and 12 for 4 * (1 + 2), and not a computed value.
				EXPECT_TRUE(compiler.constants.find(id));
			} catch(const Pelk::String &message) {
				ASSERT_NE(t.error, nullptr) << message.get();
				EXPECT_STREQ(message.get(), t.error);
			}
		}
		// the depth is given back after a failure
		Pelk::String deep;
		// 300 is more than the 256 levels accepted in the test below, and none of them is closed.
		// The throw leaves all the open levels at once, so the counter has to be lowered on that
		// way out too.
		for(uint32_t i = 0; i < 300; i++) deep.append('(');
		Compiler::Function function;
		const char *s = deep.get();
		EXPECT_THROW(compiler.parse_expression(s, Pelk::String(), function, &compiler.global), Pelk::String);
		EXPECT_EQ(compiler.expression_depth, 0u);
	}

	// deep nesting ends with one error line, never with the stack
	TEST(CompilerExpressions, Nesting) {
		// Deep enough that a reader calling itself for each level without a limit would use up the
		// stack and end the whole test program.
		const uint32_t depth = 100000;
		std::string parentheses = "i = " + std::string(depth, '(') + "1" + std::string(depth, ')') + ";";
		// One items[ here and 300 from the loop make 301 open brackets, closed by as many. An
		// index is an expression of its own, so brackets count as nesting just as parentheses do.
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
		// Together with the 300 parentheses of the test above this places the limit: 256 has to be
		// accepted, 300 refused.
		EXPECT_TRUE(compile(ShaderType::TypeCompute, kernel(shallow.c_str()).c_str()).status);
		// alternating prefix operators are read one by one and fail at once
		std::string src = kernel(prefixes.c_str());
		Result result = compile(ShaderType::TypeCompute, src.c_str());
		EXPECT_FALSE(result.status);
		// Not the nesting message: a run of prefix operators opens no levels, whatever its length.
		EXPECT_EQ(result.log, "Compiler::compileGLSL(): stack underflow\n");
	}

} // namespace

#if NORVANE_TEST_VULKAN && NORVANE_TEST_SPIRV_GLSLANG && NORVANE_TEST_SPIRV_CROSS
	#include "../spirv/SpirvGlslang.h"
	#include "../spirv/SpirvRun.h"

namespace {

	using namespace CompilerTest;

	// signed shifts, unsigned operations on values of 2^31 and more mixed with
	// int literals, vector equality and an assignment inside an expression,
	// run beside the reference build of the same text
	const char *const run_source =
		"layout(local_size_x = 1) in;\n"
		"layout(binding = 0, std430) buffer Data { int s; uint u; vec4 a; vec4 b; int signed_results[8]; uint unsigned_results[8]; };\n"
		"void main() {\n"
		"\tint x = s;\n"
		"\tsigned_results[0] = x >> 1;\n"
		"\tint y = x;\n"
		"\ty >>= 2;\n"
		"\tsigned_results[1] = y;\n"
		"\tsigned_results[2] = -8 >> 1;\n"
		"\tsigned_results[3] = (a == b) ? 1 : 0;\n"
		"\tsigned_results[4] = (a != b) ? 1 : 0;\n"
		"\tint k = 0, m = 0;\n"
		"\tm = (k = 3) + 1;\n"
		"\tsigned_results[5] = m * 10 + k;\n"
		"\tsigned_results[6] = (x < 0u) ? 1 : 0;\n"
		"\tint count = 0, j = 5;\n"
		"\twhile((j = j - 1) != 0) count++;\n"
		"\tsigned_results[7] = count;\n"
		"\tuint v = u;\n"
		"\tunsigned_results[0] = v / 2;\n"
		"\tunsigned_results[1] = v % 10;\n"
		"\tunsigned_results[2] = (v < 5) ? 1u : 0u;\n"
		"\tunsigned_results[3] = v >> 4;\n"
		"\tunsigned_results[4] = 0xFFFFFFF8u >> 1;\n"
		"}\n";

	// Runs one kernel built by this compiler and by glslang on the same inputs. The first module's
	// results are compared with values worked out by hand, and then the two blocks byte by byte,
	// which covers the values not listed.
	TEST(CompilerExpressions, Run) {
		SPIRV_RUN_DEVICE();
		std::string src(run_source);
		Result result = compile(ShaderType::TypeCompute, src.c_str(), Compiler::OptionDebug);
		ASSERT_TRUE(result.status) << result.log;
		expectValid(result.words, src.c_str());
		std::string error;
		std::vector<uint32_t> reference = SpirvGlslang::compile(ShaderType::TypeCompute, "#version 450\n" + src, &error);
		ASSERT_FALSE(reference.empty()) << error;

		std::vector<std::vector<uint8_t>> outputs;
		// The order counts: the literal checks run for the first entry only, and outputs[0] and
		// outputs[1] are told apart by it.
		for(const std::vector<uint32_t> *words : { &result.words, &reference }) {
			std::unique_ptr<SpirvRun::Program> program = device->createProgram(*words, &error);
			ASSERT_NE(program, nullptr) << error;
			// Built anew in each pass from the module's own description of binding 0 in set 0. The
			// second run thus starts from the inputs and not from the results of the first.
			SpirvRun::Buffer data(*program->getModule().find(0, 0));
			ASSERT_TRUE(data.set("s", { "-8" }, &error)) << error;
			// 0x80000013 is 2147483667, above the int range: read as signed it would be negative,
			// and the division, the remainder, the comparison with 5 and the shift would each give
			// something else.
			ASSERT_TRUE(data.set("u", { "0x80000013" }, &error)) << error;
			ASSERT_TRUE(data.set("a", { "1", "2", "3", "4" }, &error)) << error;
			// b equals a in the first component alone, so == has to be false and != true; a test
			// of that component, or of any equal one instead of all, would answer wrongly.
			ASSERT_TRUE(data.set("b", { "1", "0", "0", "0" }, &error)) << error;
			ASSERT_TRUE(program->dispatch({ &data }, 1, 1, 1, &error)) << error;
			outputs.push_back(data.getData());
			if(words != &result.words) continue;
			// With x = -8: -8 >> 1 is -4, -8 >> 2 is -2, and the literal shift is -4 again. The
			// vectors give 0 and 1. k becomes 3 and m 4, so 4 * 10 + 3 is 43. x < 0u compares as
			// unsigned, 4294967288 < 0, and is 0. The loop sees j as 4, 3, 2 and 1 before 0 ends
			// it, so count is 4.
			const int64_t expected_signed[] = { -4, -2, -4, 0, 1, 43, 0, 4 };
			for(uint32_t i = 0; i < 8; i++) {
				uint64_t bits = 0;
				ASSERT_TRUE(data.getBits("signed_results[" + std::to_string(i) + "]", 0, bits));
				// The cast works because the bits of an int come back widened with its sign; -4
				// filled up with zeros would read as 4294967292.
				EXPECT_EQ((int64_t)bits, expected_signed[i]) << i;
			}
			// 2147483667 / 2 is 1073741833, which is 0x40000009, and the remainder by 10 is 7. The
			// comparison is 0, the shift by 4 gives 0x8000001, and 0xFFFFFFF8 >> 1 is 0x7FFFFFFC.
			// The kernel writes five elements, so the last three are not checked here.
			const uint64_t expected_unsigned[] = { 0x40000009u, 0x80000013u % 10, 0, 0x8000001u, 0x7FFFFFFCu };
			for(uint32_t i = 0; i < 5; i++) {
				uint64_t bits = 0;
				ASSERT_TRUE(data.getBits("unsigned_results[" + std::to_string(i) + "]", 0, bits));
				EXPECT_EQ(bits, expected_unsigned[i]) << i;
			}
		}
		EXPECT_EQ(outputs[0], outputs[1]);
	}

	// a structure read from and written to the words of a buffer at an offset
	TEST(CompilerExpressions, RunReferences) {
		// Has no reference build beside it, since GLSL has no references: the expected numbers are
		// written out instead.
		SPIRV_RUN_DEVICE();
		const char *src = "layout(local_size_x = 1) in;\n"
			"struct Item { float a; int b; vec2 c; };\n"
			"layout(binding = 0, std430) buffer Words { uint words[]; };\n"
			"layout(binding = 1, std430) buffer Results { float a; int b; vec2 c; };\n"
			"void main() {\n\tItem &r = Item(words, 4u);\n\ta = r.a;\n\tb = r.b;\n\tc = r.c;\n"
			"\tItem &o = Item(words, 0u);\n\to.a = r.a * 2.0;\n\to.b = -7;\n}\n";
		Result result = compile(ShaderType::TypeCompute, src, Compiler::OptionDebug);
		ASSERT_TRUE(result.status) << result.log;
		expectValid(result.words, src);
		std::string error;
		std::unique_ptr<SpirvRun::Program> program = device->createProgram(result.words, &error);
		ASSERT_NE(program, nullptr) << error;
		// The array has no size in the shader, so the buffer is given 8 words: r reads words 4 to
		// 7, and o writes words 0 and 1.
		SpirvRun::Buffer words(*program->getModule().find(0, 0), 8);
		SpirvRun::Buffer results(*program->getModule().find(0, 1));
		// As the members a, b, c.x and c.y of an Item these are 1.5, -2, 2.0 and 3.0. The kernel
		// must reinterpret the bits of the words and not convert their numbers.
		const char *const values[] = { "0x3FC00000", "0xFFFFFFFE", "0x40000000", "0x40400000" };
		for(uint32_t i = 0; i < 4; i++) ASSERT_TRUE(words.set("words[" + std::to_string(4 + i) + "]", { values[i] }, &error)) << error;
		ASSERT_TRUE(program->dispatch({ &words, &results }, 1, 1, 1, &error)) << error;
		double value = 0.0;
		ASSERT_TRUE(results.get("a", 0, value));
		EXPECT_EQ(value, 1.5);
		ASSERT_TRUE(results.get("b", 0, value));
		EXPECT_EQ(value, -2.0);
		ASSERT_TRUE(results.get("c", 1, value));
		EXPECT_EQ(value, 3.0);
		uint64_t bits = 0;
		ASSERT_TRUE(words.getBits("words[0]", 0, bits));
		// 1.5 * 2.0 is 3.0, whose bits are 0x40400000: the kernel stores the pattern of the float
		// in the uint and not the number 3.
		EXPECT_EQ(bits, 0x40400000u);
		ASSERT_TRUE(words.getBits("words[1]", 0, bits));
		EXPECT_EQ(bits, 0xFFFFFFF9u);
	}

} // namespace

#endif
