// Constant values: the getters' conversions, the folds and their limits,
// the identity tests, registration with its deduplication and narrowing,
// the constant expressions and the text of constants read back.
#include <bit>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <random>

#include <spirv/unified1/spirv.h>
#include <spirv/unified1/GLSL.std.450.h>

#include <format/PelkParser.h>

#include <NorvaneTest.h>
#include <TempDirectory.h>

#include "CompilerTest.h"

namespace {

	using namespace CompilerTest;
	using Constant = Compiler::Constant;

	// Builds a constant of the kind that flags names, testing float, then unsigned, then signed,
	// with bool as the fallback. Values travel as double, so integers above 2^53 may lose low
	// bits, and an unsigned value must not be negative because that cast is undefined in C++.
	Constant make(uint64_t flags, std::initializer_list<double> values) {
		Constant ret(0);
		uint32_t i = 0;
		for(double value : values) {
			// The slot has to exist before the setter writes component i.
			ret.values.append(Constant::Value());
			if(flags & Compiler::FlagFloat) ret.setf64(i, value);
			else if(flags & Compiler::FlagUInt) ret.setu64(i, (uint64_t)value);
			else if(flags & Compiler::FlagSInt) ret.seti64(i, (int64_t)value);
			else ret.setb32(i, value != 0.0);
			i++;
		}
		// The full flags, width and shape bits included, go on last, after the setter picked by
		// kind has filled the slots.
		ret.flags = flags;
		return ret;
	}
	const uint64_t f32 = Compiler::FlagFloat | Compiler::Flag32Bit | Compiler::FlagScalar;
	const uint64_t i32 = Compiler::FlagSInt | Compiler::Flag32Bit | Compiler::FlagScalar;
	const uint64_t u32 = Compiler::FlagUInt | Compiler::Flag32Bit | Compiler::FlagScalar;

	// a compiler with its tables, outside a compilation: errors come back as their text
	struct Fixture : Compiler {
		// Tests call parse_constant, add_constant and get_constant straight on this object without
		// going through compile, so the constructor resets the state and then fills the tables
		// itself.
		Fixture() {
			clear();
			create();
		}
		// Returns the text thrown by a failed parse, or an empty string when the parse succeeds. A
		// case that expects an error therefore fails by comparison if nothing is thrown.
		// Exceptions of another type pass through to the test runner.
		std::string error(const char *text) {
			try {
				parse_constant(text, nullptr, false);
			} catch(const Pelk::String &message) {
				return message.get();
			}
			return "";
		}
	};

	// Reading a float constant through the integer getters truncates toward zero and saturates
	// instead of relying on a C++ cast, which is undefined out of range: -1.5 reads as 0 unsigned
	// and -1 signed, NaN as 0, and 1e30 as the largest value of either type.
	TEST(CompilerConstant, Getters) {
		Constant value = make(Compiler::FlagFloat, { -1.5, std::nan(""), 1e30, 2.5 });
		EXPECT_EQ(value.getu64(0), 0u);
		EXPECT_EQ(value.getu64(1), 0u);
		EXPECT_EQ(value.getu64(2), UINT64_MAX);
		EXPECT_EQ(value.geti64(0), -1);
		EXPECT_EQ(value.geti64(1), 0);
		EXPECT_EQ(value.geti64(2), INT64_MAX);
		// NaN counts as true, since it doesn't compare equal to zero.
		EXPECT_TRUE(value.getb32(1));
		// Index 7 is past the four components. Broadcasting applies to a single component only, so
		// the read gives zero.
		EXPECT_EQ(value.getf64(7), 0.0);
		// one component broadcasts
		Constant scalar = make(Compiler::FlagSInt, { -3 });
		EXPECT_EQ(scalar.geti64(5), -3);
		EXPECT_EQ(scalar.getf64(2), -3.0);
		EXPECT_EQ(Constant(4).geti64(1), 0);
		// appending converts to the kind of the target
		Constant target(Compiler::FlagUInt, 0);
		// Copies two components starting at index 2, so 1e30 saturates to UINT64_MAX and 2.5
		// truncates to 2 on the way into the unsigned target.
		target.append(value, 2, 2);
		ASSERT_EQ(target.size(), 2u);
		EXPECT_EQ(target.u64(0), UINT64_MAX);
		EXPECT_EQ(target.u64(1), 2u);
	}

	// Runs the folds while the table is built and compares the results afterwards. An expected
	// Constant() with no components means that the operation isn't folded, as with Fract, SRem and
	// the negation of a bool.
	TEST(CompilerConstant, Folds) {
		struct Case {
			const char *name;
			Constant result;
			Constant expected;
		};
		Constant a = make(i32, { 7 }), zero = make(i32, { 0 }), minus = make(i32, { -1 });
		Constant lowest = make(Compiler::FlagSInt, { 0 });
		// The smallest 64-bit integer has no positive counterpart: dividing it by -1 overflows and
		// can trap on the host, and its absolute value doesn't fit either. The cases using it
		// expect it back unchanged, with a remainder of 0.
		lowest.i64(0) = INT64_MIN;
		// The expected values fix the details of each fold. Normalizing (3, 4) multiplies by 1/5,
		// which gives 0.6000000000000001 where 3/5 would give 0.6. Adding (1, 2) to (10, 20, 30)
		// passes the third component through as 30. A shift by 65 on 32 bits uses 65 mod 32 = 1,
		// so the logical shift turns 0xfffffff8 into 0x7ffffffc.
		const Case cases[] = {
			{ "SDiv by 0", a.binary(SpvOpSDiv, zero, 0), make(i32, { 0 }) },
			{ "SMod by 0", a.binary(SpvOpSMod, zero, 0), make(i32, { 7 }) },
			{ "SMod -7 2", make(i32, { -7 }).binary(SpvOpSMod, make(i32, { 2 }), 0), make(i32, { -1 }) },
			{ "SDiv lowest -1", lowest.binary(SpvOpSDiv, minus, 0), lowest },
			{ "SMod lowest -1", lowest.binary(SpvOpSMod, minus, 0), make(Compiler::FlagSInt | i32, { 0 }) },
			{ "UDiv by 0", make(u32, { 7 }).binary(SpvOpUDiv, make(u32, { 0 }), 0), make(u32, { 0 }) },
			{ "UMod by 0", make(u32, { 7 }).binary(SpvOpUMod, make(u32, { 0 }), 0), make(u32, { 7 }) },
			{ "IAdd broadcast", make(Compiler::FlagSInt, { 1, 2, 3 }).binary(SpvOpIAdd, make(Compiler::FlagSInt, { 10 }), 0), make(Compiler::FlagSInt, { 11, 12, 13 }) },
			{ "IAdd shorter", make(Compiler::FlagSInt, { 1, 2 }).binary(SpvOpIAdd, make(Compiler::FlagSInt, { 10, 20, 30 }), 0), make(Compiler::FlagSInt, { 11, 22, 30 }) },
			{ "FToU -1.5", make(f32, { -1.5 }).unary(SpvOpConvertFToU, 0), make(u32, { 0 }) },
			{ "FToU NaN", make(f32, { std::nan("") }).unary(SpvOpConvertFToU, 0), make(u32, { 0 }) },
			{ "FToS -1.5", make(f32, { -1.5 }).unary(SpvOpConvertFToS, 0), make(i32, { -1 }) },
			{ "Radians 180", make(f32, { 180.0 }).unary(SpvOpExtInst, GLSLstd450Radians), make(f32, { 3.1415926292538643 }) },
			{ "Normalize 3 4", make(f32, { 3.0, 4.0 }).unary(SpvOpExtInst, GLSLstd450Normalize), make(f32, { 0.6000000000000001, 0.8 }) },
			{ "Normalize 0", make(f32, { 0.0, 0.0, 0.0 }).unary(SpvOpExtInst, GLSLstd450Normalize), make(f32, { 0.0, 0.0, 0.0 }) },
			{ "SAbs lowest", lowest.unary(SpvOpExtInst, GLSLstd450SAbs), lowest },
			{ "LogicalOr", make(i32, { 0 }).binary(SpvOpLogicalOr, make(i32, { 5 }), 0), make(i32, { 1 }) },
			// the logical shift works on the value's own 32 bits, the arithmetic one keeps the sign
			{ "shift", make(i32, { -8 }).binary(SpvOpShiftRightLogical, make(i32, { 65 }), 0), make(i32, { 0x7ffffffc }) },
			{ "arithmetic shift", make(i32, { -8 }).binary(SpvOpShiftRightArithmetic, make(i32, { 65 }), 0), make(i32, { -4 }) },
			{ "FMax NaN", make(f32, { std::nan("") }).binary(SpvOpExtInst, make(f32, { 2.0 }), GLSLstd450FMax), make(f32, { 2.0 }) },
			{ "Fract", make(f32, { 1.5 }).unary(SpvOpExtInst, GLSLstd450Fract), Constant() },
			{ "SRem", a.binary(SpvOpSRem, a, 0), Constant() },
			{ "negate bool", make(Compiler::FlagBool, { 1 }).negate(), Constant() },
		};
		for(const Case &c : cases) {
			SCOPED_TRACE(c.name);
			// The sizes must agree before the loop below indexes both constants, hence the
			// assertion that ends the test.
			ASSERT_EQ(c.result.size(), c.expected.size());
			// a conversion keeps the operand's kind bit beside the new one
			uint64_t kinds = c.result.flags & Compiler::FlagFormat;
			// The leftover float bit is dropped only when an integer is expected, so that FToU and
			// FToS results compare by their new kind.
			if(c.result.size() && (c.expected.flags & Compiler::FlagInteger) && (kinds & Compiler::FlagFloat)) kinds &= ~(uint64_t)Compiler::FlagFloat;
			EXPECT_EQ(kinds, c.expected.flags & Compiler::FlagFormat);
			// Compares the raw 64-bit slots, which also tells 0.0 from -0.0 and checks how a
			// 32-bit integer is extended: -1 has to fill the whole slot with ones.
			for(uint32_t i = 0; i < c.result.size(); i++) EXPECT_EQ(c.result.values[i].u64, c.expected.values[i].u64) << c.result.getf64(i) << " " << c.expected.getf64(i);
		}
		// -0.0 by the sign bit
		EXPECT_EQ(make(f32, { 0.0 }).negate().u64(0), 0x8000000000000000ull);
	}

	// Checks which constants make an operation unnecessary. The redundant field is the fixed
	// result whatever the other operand is, as 0 for x * 0, or Maxu32 when there is none. The left
	// and right fields tell whether the constant on that side leaves the other operand unchanged:
	// x - 0 is x but 0 - x isn't, so ISub with 0 is redundant only on the right.
	TEST(CompilerConstant, Identities) {
		struct Case {
			uint32_t opcode;
			Constant value;
			uint32_t redundant;
			bool left;
			bool right;
		};
		const Case cases[] = {
			{ SpvOpISub, make(i32, { 0 }), Pelk::Maxu32, false, true },
			{ SpvOpIAdd, make(i32, { 0 }), Pelk::Maxu32, true, true },
			{ SpvOpIMul, make(i32, { 0 }), 0, false, false },
			{ SpvOpIMul, make(i32, { 1 }), Pelk::Maxu32, true, true },
			{ SpvOpFMul, make(f32, { 1.0 }), Pelk::Maxu32, true, true },
			{ SpvOpFMul, make(f32, { 0.0 }), 0, false, false },
			{ SpvOpFDiv, make(f32, { 1.0 }), Pelk::Maxu32, false, true },
			{ SpvOpLogicalOr, make(i32, { 1 }), 1, false, false },
			{ SpvOpLogicalAnd, make(i32, { 0 }), 0, false, false },
			{ SpvOpLogicalAnd, make(i32, { 1 }), Pelk::Maxu32, true, true },
			{ SpvOpBitwiseAnd, make(i32, { 0 }), 0, false, false },
			{ SpvOpShiftLeftLogical, make(i32, { 0 }), Pelk::Maxu32, false, true },
			{ SpvOpFMod, make(f32, { 1.0 }), Pelk::Maxu32, false, false },
		};
		for(const Case &c : cases) {
			SCOPED_TRACE(c.opcode);
			EXPECT_EQ(c.value.get_redundant_value(c.opcode), c.redundant);
			EXPECT_EQ(c.value.is_left_redundant(c.opcode), c.left);
			EXPECT_EQ(c.value.is_right_redundant(c.opcode), c.right);
		}
	}

	// the float folds against numpy on the same doubles
	TEST(CompilerConstant, Numpy) {
		if(NorvaneTest::commandOutput("/usr/bin/python3 -c 'import numpy' 2>/dev/null && echo yes") != "yes\n") GTEST_SKIP() << "numpy missing";
		struct Operation {
			const char *name;
			uint32_t opcode;
			uint32_t index;
			bool binary;
			bool exact;
		};
		// The exact flag marks operations whose result must match bit for bit. The others, such as
		// sin or pow, may differ in the last bits between math libraries and get a tolerance.
		const Operation operations[] = {
			{ "abs", SpvOpExtInst, GLSLstd450FAbs, false, true }, { "floor", SpvOpExtInst, GLSLstd450Floor, false, true },
			{ "ceil", SpvOpExtInst, GLSLstd450Ceil, false, true }, { "sqrt", SpvOpExtInst, GLSLstd450Sqrt, false, true },
			{ "inversesqrt", SpvOpExtInst, GLSLstd450InverseSqrt, false, true }, { "radians", SpvOpExtInst, GLSLstd450Radians, false, true },
			{ "degrees", SpvOpExtInst, GLSLstd450Degrees, false, true }, { "negate", SpvOpFNegate, 0, false, true },
			{ "sin", SpvOpExtInst, GLSLstd450Sin, false, false }, { "cos", SpvOpExtInst, GLSLstd450Cos, false, false },
			{ "tan", SpvOpExtInst, GLSLstd450Tan, false, false }, { "asin", SpvOpExtInst, GLSLstd450Asin, false, false },
			{ "acos", SpvOpExtInst, GLSLstd450Acos, false, false }, { "atan", SpvOpExtInst, GLSLstd450Atan, false, false },
			{ "sinh", SpvOpExtInst, GLSLstd450Sinh, false, false }, { "cosh", SpvOpExtInst, GLSLstd450Cosh, false, false },
			{ "tanh", SpvOpExtInst, GLSLstd450Tanh, false, false }, { "asinh", SpvOpExtInst, GLSLstd450Asinh, false, false },
			{ "acosh", SpvOpExtInst, GLSLstd450Acosh, false, false }, { "atanh", SpvOpExtInst, GLSLstd450Atanh, false, false },
			{ "exp", SpvOpExtInst, GLSLstd450Exp, false, false }, { "log", SpvOpExtInst, GLSLstd450Log, false, false },
			{ "exp2", SpvOpExtInst, GLSLstd450Exp2, false, false }, { "log2", SpvOpExtInst, GLSLstd450Log2, false, false },
			{ "add", SpvOpFAdd, 0, true, true }, { "sub", SpvOpFSub, 0, true, true }, { "mul", SpvOpFMul, 0, true, true },
			{ "div", SpvOpFDiv, 0, true, true }, { "fmod", SpvOpFMod, 0, true, true }, { "min", SpvOpExtInst, GLSLstd450FMin, true, true },
			{ "max", SpvOpExtInst, GLSLstd450FMax, true, true }, { "atan2", SpvOpExtInst, GLSLstd450Atan2, true, false },
			{ "pow", SpvOpExtInst, GLSLstd450Pow, true, false },
		};
		// A fixed seed repeats the same generator sequence on every run, so a failure can be
		// reproduced.
		std::mt19937_64 random(44);
		std::uniform_real_distribution<double> wide(-1000.0, 1000.0), narrow(-0.99, 0.99);
		// Signed zeros, NaN, infinities and extreme magnitudes come first, as these are where
		// folds tend to diverge.
		std::vector<double> inputs = { 0.0, -0.0, 1.0, -1.0, 0.5, 2.0, 1e-300, 1e300, std::nan(""), INFINITY, -INFINITY };
		// Even rounds draw from within (-0.99, 0.99), which keeps them inside the domain of asin,
		// acos and atanh. Odd rounds cover the wide range.
		for(uint32_t i = 0; i < 24; i++) inputs.push_back((i % 2) ? wide(random) : narrow(random));
		std::string input;
		struct Row {
			const Operation *operation;
			double a, b, result;
		};
		std::vector<Row> rows;
		char buffer[128];
		for(const Operation &operation : operations) {
			for(size_t i = 0; i < inputs.size(); i++) {
				// The second operand is picked by a stride through the same list: input 0 (0.0) is
				// paired with input 3 (-1.0), and input 1 (-0.0) with input 10 (-INFINITY). Unary
				// operations ignore it, though it is still written to the file.
				double a = inputs[i], b = inputs[(i * 7 + 3) % inputs.size()];
				Constant x = make(Compiler::FlagFloat, { a }), y = make(Compiler::FlagFloat, { b });
				Constant result = (operation.binary) ? x.binary(operation.opcode, y, operation.index) : x.unary(operation.opcode, operation.index);
				ASSERT_EQ(result.size(), 1u) << operation.name;
				// The row keeps a pointer into the operations array, which outlives rows.
				rows.push_back({ &operation, a, b, result.f64(0) });
				// Hexadecimal floating point carries every bit of the double, so the script works
				// on exactly the same operands. A decimal format with few digits would round them.
				snprintf(buffer, sizeof(buffer), "%s %a %a\n", operation.name, a, b);
				input += buffer;
			}
		}
		TempDirectory::Directory directory;
		std::string path = directory.path("folds.txt");
		ASSERT_TRUE(NorvaneTest::writeFile(path, input));
		// Without the environment variable the script is looked up relative to the working
		// directory, one level up.
		std::string script = std::string(getenv("NORVANE_SOURCE_DIR") ? getenv("NORVANE_SOURCE_DIR") : "..") + "/tests/foundation/TestCompilerFolds.py";
		std::string output = NorvaneTest::commandOutput("/usr/bin/python3 " + script + " < " + path);
		size_t begin = 0;
		for(const Row &row : rows) {
			// One line of output is consumed per row. If the script fails or stops early, the
			// missing newline ends the test here instead of comparing against an empty word.
			size_t end = output.find('\n', begin);
			ASSERT_NE(end, std::string::npos);
			std::string word = output.substr(begin, end - begin);
			begin = end + 1;
			double expected = (word == "nan") ? std::nan("") : (word == "inf") ? INFINITY : (word == "-inf") ? -INFINITY : std::strtod(word.c_str(), nullptr);
			SCOPED_TRACE(std::string(row.operation->name) + " " + std::to_string(row.a) + " " + std::to_string(row.b));
			// NaN is unequal to itself, so it needs its own branch ahead of the comparisons.
			if(std::isnan(expected)) {
				EXPECT_TRUE(std::isnan(row.result)) << row.result;
			} else if(row.operation->exact || std::isinf(expected) || expected == 0.0) {
				EXPECT_EQ(row.result, expected);
				// == holds for zeros of either sign
				if(expected == 0.0) {
					EXPECT_EQ(std::signbit(row.result), std::signbit(expected));
				}
			} else {
				// The tolerance is relative, about two units in the last place: an expected 1.0
				// allows 4e-16. Zero and infinity are handled above because scaling by them gives
				// no usable margin.
				EXPECT_NEAR(row.result, expected, std::fabs(expected) * 4e-16);
			}
		}
	}

	// Follows constants into the module under construction: equal values share one id, composites
	// refer to the ids of their parts, and values are brought to the width of their type before
	// they are compared.
	TEST(CompilerConstant, Registration) {
		Fixture compiler;
		// The scalar overload takes the bits of a 64-bit value, so a float constant of any width
		// is passed as the bit pattern of a double.
		uint32_t one = compiler.add_constant("f32", std::bit_cast<uint64_t>(1.0));
		EXPECT_EQ(compiler.add_constant("f32", std::bit_cast<uint64_t>(1.0)), one);
		std::vector<uint32_t> words(5, 0);
		// Copies the instructions emitted so far behind five zero words that stand in for the
		// SPIR-V header, giving find the layout of a whole module.
		auto module = [&]() {
			std::vector<uint32_t> ret(5, 0);
			ret.insert(ret.end(), compiler.opcodes.get(), compiler.opcodes.get() + compiler.opcodes.size());
			return ret;
		};
		EXPECT_EQ(find(module(), SpvOpConstant).size(), 1u);
		// a vec3 of three 1.0: the same scalar three times
		uint32_t vector = compiler.add_constant("f32v3", make(Compiler::FlagFloat, { 1.0, 1.0, 1.0 }));
		std::vector<Instruction> composites = find(module(), SpvOpConstantComposite);
		ASSERT_EQ(composites.size(), 1u);
		// The operands are the result type, the result id and then the constituents. Asking
		// add_type for a type that is already registered returns its existing id.
		EXPECT_EQ(composites[0].operands, (std::vector<uint32_t> { compiler.add_type("f32v3", Pelk::Maxu32, nullptr), vector, one, one, one }));
		// a mat2 splat: one column twice, four stored components
		uint32_t matrix = compiler.add_constant("f32v2m2", make(Compiler::FlagFloat, { 2.0 }));
		composites = find(module(), SpvOpConstantComposite);
		// Three composites by now: the earlier vec3, the column and the matrix. The column
		// precedes the matrix because SPIR-V requires constituents to be defined before use.
		ASSERT_EQ(composites.size(), 3u);
		EXPECT_EQ(composites[2].operands[2], composites[1].operands[1]);
		EXPECT_EQ(composites[2].operands[3], composites[1].operands[1]);
		// The single 2.0 is expanded to all four components here, unlike the text "mat2(2)", which
		// fills only the diagonal.
		EXPECT_EQ(compiler.constants[matrix].size(), 4u);
		// half precision 1.0 in the low 16 bits
		uint32_t half = compiler.add_constant("f16", std::bit_cast<uint64_t>(1.0));
		std::vector<Instruction> constants = find(module(), SpvOpConstant);
		EXPECT_EQ(constants.back().operands, (std::vector<uint32_t> { compiler.add_type("f16", Pelk::Maxu32, nullptr), half, 0x3c00u }));
		// a stored constant is narrowed to its type: the i32 of 2^31 is -2^31
		uint32_t wide = compiler.add_constant("i32", 0x80000000ull);
		EXPECT_EQ(compiler.constants[wide].i64(0), -2147483648ll);
		// Both spellings narrow to the same stored value, so the lookup has to happen after
		// narrowing to find the first id.
		EXPECT_EQ(compiler.add_constant("i32", 0xffffffff80000000ull), wide);

		struct Failure {
			const char *type;
			Constant value;
			const char *error;
		};
		const Failure failures[] = {
			{ "f32v3", make(Compiler::FlagFloat, { 1.0, 2.0 }), "not enough arguments for f32v3\n" },
			{ "f32v2", make(Compiler::FlagFloat, { 1.0, 2.0, 3.0 }), "too many arguments for f32v2\n" },
			{ "f32", make(Compiler::FlagFloat, { 1.0, 2.0 }), "can't add f32x2 constant\n" },
			{ "sampler", make(Compiler::FlagFloat, { 1.0 }), "can't add samplerx1 constant\n" },
		};
		for(const Failure &failure : failures) {
			try {
				compiler.add_constant(failure.type, failure.value);
				// Reached only when add_constant accepted the value instead of throwing.
				ADD_FAILURE() << failure.type;
			} catch(const Pelk::String &message) {
				EXPECT_STREQ(message.get(), failure.error);
			}
		}
		// from text: the type from the literal, the text key found again
		uint32_t two = compiler.add_constant(Pelk::String(), Pelk::String("2.0"));
		EXPECT_EQ(compiler.get_target_type(two), compiler.add_type("f32", Pelk::Maxu32, nullptr));
		uint32_t seven = compiler.add_constant(Pelk::String("u32"), Pelk::String("7"));
		EXPECT_EQ(compiler.add_constant(Pelk::String("u32"), Pelk::String("7")), seven);
		// The integer literals are converted to the f32 components of the type, so the text leads
		// to the composite registered from values above.
		EXPECT_EQ(compiler.add_constant(Pelk::String("f32v3"), Pelk::String("f32v3(1, 1, 1)")), vector);
		try {
			// A b32 takes no integer literal, not even 1.
			compiler.add_constant(Pelk::String("b32"), Pelk::String("1"));
			ADD_FAILURE();
		} catch(const Pelk::String &message) {
			EXPECT_STREQ(message.get(), "invalid value \"1\" for b32\n");
		}
	}

	// Covers the text parser without a full compilation. With false as the last argument it takes
	// GLSL names such as vec3 and rejects f32v3, while true accepts the f32v3 form.
	TEST(CompilerConstant, Expressions) {
		struct Case {
			const char *text;
			double value;
			uint64_t kind;
			const char *error;
		};
		const uint64_t F = Compiler::FlagFloat, S = Compiler::FlagSInt, U = Compiler::FlagUInt;
		// An entry has either a value with its kind or an error text. Precedence follows C: "1 <<
		// 2 + 1" shifts by 3 and gives 8, and "6 & 3 | 8" is 2 | 8 = 10. Literals do too, so "0x10
		// + 010" is 16 + 8 plus the octal rule, giving 24 in C but 26 here, where 010 reads as
		// decimal.
		const Case cases[] = {
			{ "1 + 2 * 3", 7, S, nullptr }, { "(1 + 2) * 3", 9, S, nullptr }, { "10 - 4 - 3", 3, S, nullptr },
			{ "1 << 2 + 1", 8, S, nullptr }, { "6 & 3 | 8", 10, S, nullptr }, { "-2 * 3", -6, S, nullptr },
			{ "2 * -3", -6, S, nullptr }, { "-(-1)", 1, S, nullptr }, { "+5", 5, S, nullptr }, { "7 / 2", 3, S, nullptr },
			{ "7.0 / 2", 3.5, F, nullptr }, { "7 % 0", 7, S, nullptr }, { "7 / 0", 0, S, nullptr }, { "0x10 + 010", 26, S, nullptr },
			{ "3u", 3, U, nullptr }, { "2.5e1", 25, F, nullptr }, { "~0", -1, S, nullptr },
			{ "max(2, 3)", 3, F, nullptr }, { "abs(-3)", 3, F, nullptr }, { "atan(1.0, 1.0)", std::atan2(1.0, 1.0), F, nullptr },
			{ "radians(180.0)", 3.1415926292538643, F, nullptr },
			// 32-bit arithmetic wraps as the module's i32 does
			{ "int(0x7FFFFFFF) + 1", -2147483648.0, S, nullptr }, { "(0x7FFFFFFF + 1) / 2", -1073741824.0, S, nullptr },
			{ "0xFFFFFFFFu + 1u", 0, U, nullptr }, { "0x100000000l", 4294967296.0, S, nullptr }, { "5000000000ul", 5e9, U, nullptr },
			{ "0x100000000", 0, 0, "constant 0x100000000 is out of range\n" },
			{ "- -1", 0, 0, "stack underflow\n" }, { "7.5 % 2", 0, 0, "unknown operator Mod for \"f32\" and \"i32\"\n" },
			{ "1 +", 0, 0, "expecting expression\n" }, { "-", 0, 0, "expecting expression\n" }, { "(2 * ) + 1", 0, 0, "expecting expression\n" },
			{ "1 < 2", 0, 0, "unknown constant operator\n" }, { "(1 + 2", 0, 0, "invalid expression\n" }, { "1 + 2)", 0, 0, "invalid expression\n" },
			{ "", 0, 0, "invalid expression\n" }, { "vec3(1, 2)", 0, 0, "can't parse constant \"vec3(1, 2)\"\n" },
			{ "f32v3(1, 2, 3)", 0, 0, "unexpected \"f32v3\"\n" }, { "clamp(1, 0, 2)", 0, 0, "unknown function \"clamp(1, 0, 2)\"\n" },
			{ "atan(1, 2, 3)", 0, 0, "unknown function \"atan(1, 2, 3)\"\n" }, { "~1.0", 0, 0, "unknown operator BitwiseNot for \"f32\"\n" },
			{ "foo(1)", 0, 0, "unexpected \"foo\"\n" },
		};
		Fixture compiler;
		for(const Case &c : cases) {
			SCOPED_TRACE(c.text);
			if(c.error) {
				EXPECT_EQ(compiler.error(c.text), c.error);
				continue;
			}
			Constant value = compiler.parse_constant(c.text, nullptr, false);
			ASSERT_EQ(value.size(), 1u);
			EXPECT_EQ(value.getf64(0), c.value);
			// Float is tested first, then unsigned. A value with neither bit counts as signed.
			uint64_t kind = (value.flags & F) ? F : (value.flags & U) ? U : S;
			EXPECT_EQ(kind, c.kind);
		}
		Constant splat = compiler.parse_constant("vec3(1)", nullptr, false);
		EXPECT_EQ(splat.size(), 3u);
		EXPECT_EQ(splat.getf64(2), 1.0);
		// one value of a matrix is its diagonal
		Constant matrix = compiler.parse_constant("mat2(2)", nullptr, false);
		ASSERT_EQ(matrix.size(), 4u);
		EXPECT_EQ(matrix.getf64(0), 2.0);
		EXPECT_EQ(matrix.getf64(1), 0.0);
		EXPECT_EQ(matrix.getf64(3), 2.0);
		Constant wide = compiler.parse_constant("mat2x3(1)", nullptr, false);
		ASSERT_EQ(wide.size(), 6u);
		// Components are stored column by column. With two columns of three rows, the second
		// diagonal element is at 1 * 3 + 1 = 4, and index 3 is the top of the second column.
		EXPECT_EQ(wide.getf64(4), 1.0);
		EXPECT_EQ(wide.getf64(3), 0.0);
		EXPECT_EQ(compiler.parse_constant("f32v3(1, 2, 3)", nullptr, true).getf64(2), 3.0);
	}

	// Checks the printed form first, then parses random constants back from their own text. The
	// last argument of get_constant selects the naming, f32v3 for true and bvec2 for false.
	TEST(CompilerConstant, Text) {
		Fixture compiler;
		EXPECT_EQ(std::string(compiler.get_constant(make(f32, { 0.5 }), true).get()), "0.5");
		// The mantissa keeps its ".0" so that the text is recognizably a float.
		EXPECT_EQ(std::string(compiler.get_constant(make(f32, { 1e10 }), true).get()), "1.0e10");
		EXPECT_EQ(std::string(compiler.get_constant(make(u32, { 5 }), true).get()), "5u");
		uint64_t bvec2 = Compiler::FlagBool | Compiler::Flag32Bit | Compiler::FlagVector2 | Compiler::FlagComposite;
		EXPECT_EQ(std::string(compiler.get_constant(make(bvec2, { 1, 0 }), false).get()), "bvec2(true, false)");
		uint64_t vec3 = Compiler::FlagFloat | Compiler::Flag32Bit | Compiler::FlagVector3 | Compiler::FlagComposite;
		EXPECT_EQ(std::string(compiler.get_constant(make(vec3, { 1, 2, 3 }), true).get()), "f32v3(1.0, 2.0, 3.0)");
		// The array length in the text comes from the number of stored components.
		EXPECT_EQ(std::string(compiler.get_constant(make(f32 | Compiler::FlagArray, { 1, 2, 3 }), true).get()), "f32[3](1.0, 2.0, 3.0)");

		// every shape reads back to the same constant
		std::mt19937 random(12);
		const char *names[] = { "f16", "f32", "f64", "i16", "i32", "i64", "u16", "u32", "u64", "b32" };
		for(const char *name : names) {
			for(const char *shape : { "", "v2", "v3", "v4", "v2m2", "v3m4", "v4m4", "[3]", "v2[2]" }) {
				// Matrices exist only for the float types, so shapes with an m are skipped for the
				// others. "v2[2]" has no m and stays.
				if(name[0] != 'f' && shape[0] == 'v' && strchr(shape, 'm')) continue;
				std::string type = std::string(name) + shape;
				uint64_t flags = Compiler::get_type_flags(Pelk::String(type.c_str()));
				// Components per element times the array length, which is read off the shape:
				// "[3]" gives 1 * 3 and "v2[2]" gives 2 * 2 = 4.
				uint32_t count = Compiler::get_type_components(flags) * ((flags & Compiler::FlagArray) ? (shape[0] == '[' ? 3 : 2) : 1);
				for(uint32_t round = 0; round < 4; round++) {
					Constant value(flags, count);
					for(uint32_t i = 0; i < count; i++) {
						// The range -1000 to 1000 fits the 16-bit types. Divided by 8 it needs at
						// most 10 significant bits, which even f16 holds exactly, so the text can
						// be expected to restore every bit. Unsigned values are shifted to 0 to
						// 2000, and 64-bit integers are scaled by 10^10 to go beyond 32 bits.
						int32_t r = (int32_t)(random() % 2001) - 1000;
						if(flags & Compiler::FlagFloat) value.f64(i) = r / 8.0;
						else if(flags & Compiler::FlagUInt) value.u64(i) = (uint64_t)(r + 1000) * ((flags & Compiler::Flag64Bit) ? 10000000000ull : 1);
						else if(flags & Compiler::FlagSInt) value.i64(i) = (int64_t)r * ((flags & Compiler::Flag64Bit) ? 10000000000ll : 1);
						else value.b32(i) = r & 1;
					}
					Pelk::String text = compiler.get_constant(value, true);
					SCOPED_TRACE(text.get());
					Constant back = compiler.parse_constant(text.get(), nullptr, true);
					// FlagComposite is masked out on both sides, so a difference in that bit alone
					// is accepted.
					EXPECT_EQ(back.flags & ~(uint64_t)Compiler::FlagComposite, value.flags & ~(uint64_t)Compiler::FlagComposite);
					ASSERT_EQ(back.size(), value.size());
					for(uint32_t i = 0; i < count; i++) EXPECT_EQ(back.values[i].u64, value.values[i].u64) << i;
				}
			}
		}
	}

	// a folded value registered from its text reads back with every bit of its width
	TEST(CompilerConstant, FoldedValuesKeepTheirBits) {
		struct Case {
			const char *type;
			const char *text;
			double value;
		};
		// The float expectations are computed in float and then widened, so they include the
		// rounding to 24 bits of significand.
		const Case cases[] = {
			{ "double", "1.0lf / 3.0lf", 1.0 / 3.0 },
			{ "double", "0.1lf + 0.2lf", 0.1 + 0.2 },
			{ "double", "1.0lf + 1.0e-15lf", 1.0 + 1.0e-15 },
			{ "double", "2.0lf / 7.0lf * 1.0e300lf", 2.0 / 7.0 * 1.0e300 },
			{ "float", "1.0 / 3.0", (double)(1.0f / 3.0f) },
			{ "float", "16777215.0 / 7.0", (double)(16777215.0f / 7.0f) },
		};
		for(const Case &c : cases) {
			SCOPED_TRACE(c.text);
			std::string src = std::string("layout(local_size_x = 1) in;\nlayout(set = 0, binding = 0, std430) buffer B { ") + c.type + " r; };\n"
				"const " + c.type + " k = " + c.text + ";\nvoid main() { r = k; }\n";
			Result result = compile(ShaderType::TypeCompute, src.c_str());
			ASSERT_TRUE(result.status) << result.log;
			bool wide = (strcmp(c.type, "double") == 0), found = false;
			for(const Instruction &instruction : find(result.words, SpvOpConstant)) {
				// The operands are the type id, the result id and the literal, so a 64-bit
				// constant has four and a 32-bit one three. SPIR-V stores the low word of a wide
				// literal first.
				if(wide && instruction.operands.size() == 4) {
					uint64_t bits = ((uint64_t)instruction.operands[3] << 32) | instruction.operands[2];
					found |= (bits == std::bit_cast<uint64_t>(c.value));
				} else if(!wide && instruction.operands.size() == 3) {
					// The cast back to float loses nothing, since the value was rounded to float
					// before it was widened.
					found |= (instruction.operands[2] == std::bit_cast<uint32_t>((float)c.value));
				}
			}
			// One matching constant is enough, as the module may hold others. The disassembly is
			// printed when none matches.
			EXPECT_TRUE(found) << disassembly(result.words);
		}
	}

} // namespace
