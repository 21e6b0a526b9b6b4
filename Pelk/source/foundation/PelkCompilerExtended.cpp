// The functions of the extended instruction set GLSL.std.450: one table row
// per name and argument count with its instructions by the format of the
// reference argument (the one with the most components), implicit conversions
// and scalar widening of the operands, pointer operands, folding of constant
// arguments, and the boolean mix as a selection.
#include <spirv/unified1/spirv.h>
#include <spirv/unified1/GLSL.std.450.h>

#include <format/PelkParser.h>

#include "PelkCompiler.h"

namespace Pelk {

	namespace CompilerExtended {

		// the type of the result
		enum Result : uint8_t {
			ResultReference = 0,		// the reference argument's type
			// The length of an f32v3 comes out as f32: the component count drops to one.
			ResultScalar,				// its scalar
			// findMSB of a u32v3 comes out as i32v3: only the format changes, the width and the
			// component count are kept.
			ResultSigned,				// its shape with signed components
			ResultUInt,
			ResultDouble,
			ResultVec2,
			ResultVec4,
			ResultUVec2,
		};

		struct Instruction {
			const char *name;
			uint32_t arguments;
			// A zero in the column of the reference format refuses the call instead of converting
			// it: sin of an i32 picks signed_index, finds 0 and raises the error, since a lone
			// integer operand has nothing beside it to promote it to a float.
			uint32_t float_index;		// by the reference format (0: none)
			uint32_t signed_index;
			uint32_t unsigned_index;
			Result result;
			// Arguments past this count keep their own types and are tested separately in
			// check_operands(): refract has 2, so its third argument stays a scalar, and ldexp has
			// 1, so its exponent stays an integer.
			uint8_t operands;			// the first operands converted and widened to the reference
			// One-based so that zero can mean none: modf stores 2 for its second argument. The
			// value 1 occurs on the interpolateAt rows alone, and parse_external_function()
			// recognizes them by it.
			uint8_t pointer;			// the position of a pointer operand plus one (0: none)
		};

		// A row is identified by its name and argument count together, so atan stands here twice,
		// with 1 and with 2 arguments.
		const Instruction instructions[] = {
			{ "round", 1, GLSLstd450Round, 0, 0, ResultReference, 1, 0 },
			{ "roundEven", 1, GLSLstd450RoundEven, 0, 0, ResultReference, 1, 0 },
			{ "trunc", 1, GLSLstd450Trunc, 0, 0, ResultReference, 1, 0 },
			{ "floor", 1, GLSLstd450Floor, 0, 0, ResultReference, 1, 0 },
			{ "ceil", 1, GLSLstd450Ceil, 0, 0, ResultReference, 1, 0 },
			{ "fract", 1, GLSLstd450Fract, 0, 0, ResultReference, 1, 0 },
			{ "abs", 1, GLSLstd450FAbs, GLSLstd450SAbs, GLSLstd450SAbs, ResultReference, 1, 0 },
			{ "sign", 1, GLSLstd450FSign, GLSLstd450SSign, GLSLstd450SSign, ResultReference, 1, 0 },
			{ "radians", 1, GLSLstd450Radians, 0, 0, ResultReference, 1, 0 },
			{ "degrees", 1, GLSLstd450Degrees, 0, 0, ResultReference, 1, 0 },
			{ "sin", 1, GLSLstd450Sin, 0, 0, ResultReference, 1, 0 },
			{ "cos", 1, GLSLstd450Cos, 0, 0, ResultReference, 1, 0 },
			{ "tan", 1, GLSLstd450Tan, 0, 0, ResultReference, 1, 0 },
			{ "asin", 1, GLSLstd450Asin, 0, 0, ResultReference, 1, 0 },
			{ "acos", 1, GLSLstd450Acos, 0, 0, ResultReference, 1, 0 },
			{ "atan", 1, GLSLstd450Atan, 0, 0, ResultReference, 1, 0 },
			{ "sinh", 1, GLSLstd450Sinh, 0, 0, ResultReference, 1, 0 },
			{ "cosh", 1, GLSLstd450Cosh, 0, 0, ResultReference, 1, 0 },
			{ "tanh", 1, GLSLstd450Tanh, 0, 0, ResultReference, 1, 0 },
			{ "asinh", 1, GLSLstd450Asinh, 0, 0, ResultReference, 1, 0 },
			{ "acosh", 1, GLSLstd450Acosh, 0, 0, ResultReference, 1, 0 },
			{ "atanh", 1, GLSLstd450Atanh, 0, 0, ResultReference, 1, 0 },
			{ "atan", 2, GLSLstd450Atan2, 0, 0, ResultReference, 2, 0 },
			{ "pow", 2, GLSLstd450Pow, 0, 0, ResultReference, 2, 0 },
			{ "exp", 1, GLSLstd450Exp, 0, 0, ResultReference, 1, 0 },
			{ "log", 1, GLSLstd450Log, 0, 0, ResultReference, 1, 0 },
			{ "exp2", 1, GLSLstd450Exp2, 0, 0, ResultReference, 1, 0 },
			{ "log2", 1, GLSLstd450Log2, 0, 0, ResultReference, 1, 0 },
			{ "sqrt", 1, GLSLstd450Sqrt, 0, 0, ResultReference, 1, 0 },
			{ "inversesqrt", 1, GLSLstd450InverseSqrt, 0, 0, ResultReference, 1, 0 },
			{ "determinant", 1, GLSLstd450Determinant, 0, 0, ResultScalar, 1, 0 },
			{ "inverse", 1, GLSLstd450MatrixInverse, 0, 0, ResultReference, 1, 0 },
			{ "modf", 2, GLSLstd450Modf, 0, 0, ResultReference, 1, 2 },
			{ "min", 2, GLSLstd450FMin, GLSLstd450SMin, GLSLstd450UMin, ResultReference, 2, 0 },
			{ "max", 2, GLSLstd450FMax, GLSLstd450SMax, GLSLstd450UMax, ResultReference, 2, 0 },
			{ "clamp", 3, GLSLstd450FClamp, GLSLstd450SClamp, GLSLstd450UClamp, ResultReference, 3, 0 },
			{ "mix", 3, GLSLstd450FMix, 0, 0, ResultReference, 3, 0 },
			{ "step", 2, GLSLstd450Step, 0, 0, ResultReference, 2, 0 },
			{ "smoothstep", 3, GLSLstd450SmoothStep, 0, 0, ResultReference, 3, 0 },
			{ "fma", 3, GLSLstd450Fma, 0, 0, ResultReference, 3, 0 },
			{ "frexp", 2, GLSLstd450Frexp, 0, 0, ResultReference, 1, 2 },
			{ "ldexp", 2, GLSLstd450Ldexp, 0, 0, ResultReference, 1, 0 },
			{ "packSnorm4x8", 1, GLSLstd450PackSnorm4x8, 0, 0, ResultUInt, 1, 0 },
			{ "packUnorm4x8", 1, GLSLstd450PackUnorm4x8, 0, 0, ResultUInt, 1, 0 },
			{ "packSnorm2x16", 1, GLSLstd450PackSnorm2x16, 0, 0, ResultUInt, 1, 0 },
			{ "packUnorm2x16", 1, GLSLstd450PackUnorm2x16, 0, 0, ResultUInt, 1, 0 },
			{ "packHalf2x16", 1, GLSLstd450PackHalf2x16, 0, 0, ResultUInt, 1, 0 },
			{ "packDouble2x32", 1, 0, 0, GLSLstd450PackDouble2x32, ResultDouble, 1, 0 },
			{ "unpackSnorm2x16", 1, 0, 0, GLSLstd450UnpackSnorm2x16, ResultVec2, 1, 0 },
			{ "unpackUnorm2x16", 1, 0, 0, GLSLstd450UnpackUnorm2x16, ResultVec2, 1, 0 },
			{ "unpackHalf2x16", 1, 0, 0, GLSLstd450UnpackHalf2x16, ResultVec2, 1, 0 },
			{ "unpackSnorm4x8", 1, 0, 0, GLSLstd450UnpackSnorm4x8, ResultVec4, 1, 0 },
			{ "unpackUnorm4x8", 1, 0, 0, GLSLstd450UnpackUnorm4x8, ResultVec4, 1, 0 },
			{ "unpackDouble2x32", 1, GLSLstd450UnpackDouble2x32, 0, 0, ResultUVec2, 1, 0 },
			{ "length", 1, GLSLstd450Length, 0, 0, ResultScalar, 1, 0 },
			{ "distance", 2, GLSLstd450Distance, 0, 0, ResultScalar, 2, 0 },
			{ "cross", 2, GLSLstd450Cross, 0, 0, ResultReference, 2, 0 },
			{ "normalize", 1, GLSLstd450Normalize, 0, 0, ResultReference, 1, 0 },
			{ "faceforward", 3, GLSLstd450FaceForward, 0, 0, ResultReference, 3, 0 },
			{ "reflect", 2, GLSLstd450Reflect, 0, 0, ResultReference, 2, 0 },
			{ "refract", 3, GLSLstd450Refract, 0, 0, ResultReference, 2, 0 },
			{ "findLSB", 1, 0, GLSLstd450FindILsb, GLSLstd450FindILsb, ResultSigned, 1, 0 },
			{ "findMSB", 1, 0, GLSLstd450FindSMsb, GLSLstd450FindUMsb, ResultSigned, 1, 0 },
			// the sample number and the offset keep their own types
			{ "interpolateAtCentroid", 1, GLSLstd450InterpolateAtCentroid, 0, 0, ResultReference, 0, 1 },
			{ "interpolateAtSample", 2, GLSLstd450InterpolateAtSample, 0, 0, ResultReference, 0, 1 },
			{ "interpolateAtOffset", 2, GLSLstd450InterpolateAtOffset, 0, 0, ResultReference, 0, 1 },
		};

		// The highest argument count in the table. The parser tests the count before it adds an
		// argument, so a fourth one is still read and then refused by find(), while a fifth is
		// refused before it is parsed. The argument array with its four places has room for
		// exactly that.
		constexpr uint32_t max_arguments = 3;

		// the instruction of the name with the argument count whose position holds a pointer (0: none)
		uint32_t get_pointer(const char *name, uint32_t position) {
			// The argument count is not known yet, because the caller asks while it is still
			// reading the arguments, so name and position decide alone. Position 1 of modf
			// compares as 2 and matches; a row with 0 cannot match, since position + 1 is at least
			// 1 here.
			for(const Instruction &instruction : instructions) {
				if(instruction.pointer == position + 1 && strcmp(instruction.name, name) == 0) return instruction.pointer;
			}
			return 0;
		}

		const Instruction *find(const char *name, uint32_t arguments) {
			for(const Instruction &instruction : instructions) {
				// Both parts of the key must match: atan with 2 arguments passes over the
				// one-argument row and gives Atan2. Without a match the null result becomes the
				// caller's error for an unknown function.
				if(instruction.arguments == arguments && strcmp(instruction.name, name) == 0) return &instruction;
			}
			return nullptr;
		}

		// GLSL's implicit conversions: a float wins over an integer, an unsigned over a signed one
		uint64_t get_format_rank(uint64_t flags) {
			if(flags & Compiler::FlagFloat) return 3;
			if(flags & Compiler::FlagUInt) return 2;
			if(flags & Compiler::FlagSInt) return 1;
			// Flags with none of these formats rank lowest, so under the caller's strict
			// comparison they never replace a format already found.
			return 0;
		}

		uint64_t get_width_rank(uint64_t flags) {
			if(flags & Compiler::Flag64Bit) return 3;
			if(flags & Compiler::Flag32Bit) return 2;
			return (flags & Compiler::Flag16Bit) ? 1 : 0;
		}

		bool is_between(uint32_t index, uint32_t first, uint32_t last) {
			return index >= first && index <= last;
		}

		// the operand types the instruction takes beside the reference type R of flags F
		bool check_operands(Compiler &compiler, uint32_t index, uint32_t R, uint64_t F, const ArrayStack<uint32_t, 4> &arguments, uint32_t operands) {
			using Flags = Compiler::Flags;
			auto flags_of = [&](uint32_t i) { return compiler.get_target_flags(arguments[i]); };
			// These flags say nothing about format, width or component count, so they are masked
			// from both sides before the comparison with a named type.
			const uint64_t ignored = Compiler::FlagComposite | Compiler::FlagRowMajor;
			auto is_type = [&](uint64_t flags, const char *name) { return (Compiler::get_type_flags(String(name)) & ~ignored) == (flags & ~ignored); };
			uint32_t count = Compiler::get_type_components(F);
			uint32_t rows = Compiler::get_type_components(F & ~(uint64_t)Compiler::FlagMatrix);
			bool matrix = (F & Compiler::FlagMatrix) != 0;
			// Only square matrices pass: 3 by 3 has count 9 and rows 3, and 3 * 3 equals 9, while
			// 3 rows by 4 columns has count 12 and fails.
			if(index == GLSLstd450Determinant || index == GLSLstd450MatrixInverse) return matrix && rows * rows == count;
			if(matrix) return false;
			for(uint32_t i = 0; i < operands; i++) {
				// Conversion and widening have already run, so what still differs has another
				// shape: an f32v2 beside an f32v3 is not widened, keeps its type and is refused
				// here.
				if(compiler.get_target_type(arguments[i]) != R) return false;
			}
			bool narrow = !(F & Flags::Flag64Bit);
			switch(index) {
				case GLSLstd450Cross: return count == 3;
				case GLSLstd450PackSnorm4x8: case GLSLstd450PackUnorm4x8: return is_type(F, "f32v4");
				case GLSLstd450PackSnorm2x16: case GLSLstd450PackUnorm2x16: case GLSLstd450PackHalf2x16: return is_type(F, "f32v2");
				case GLSLstd450PackDouble2x32: return is_type(F, "u32v2");
				case GLSLstd450UnpackDouble2x32: return is_type(F, "f64");
				case GLSLstd450UnpackSnorm2x16: case GLSLstd450UnpackUnorm2x16: case GLSLstd450UnpackHalf2x16:
				case GLSLstd450UnpackSnorm4x8: case GLSLstd450UnpackUnorm4x8: return is_type(F, "u32");
				case GLSLstd450FindILsb: case GLSLstd450FindSMsb: case GLSLstd450FindUMsb: return (F & Flags::Flag32Bit) != 0;
				// The second argument was never converted, as the row has one operand. The type
				// recorded for the variable must therefore already be the type of the first
				// argument.
				case GLSLstd450Modf: return compiler.get_target_type(arguments[1]) == R;
				case GLSLstd450Frexp: case GLSLstd450Ldexp: {
					uint64_t exponent = flags_of(1);
					// The exponent is a 32-bit integer of either sign with as many components as
					// the reference. It is not widened either: ldexp of an f32v3 with a single i32
					// compares 1 with 3 and is refused.
					return (exponent & Flags::FlagInteger) && (exponent & Flags::Flag32Bit) && !(exponent & (Flags::FlagMatrix | Flags::FlagArray | Flags::FlagStructure)) && compiler.get_target_components(arguments[1]) == count;
				}
				// The ratio must already be a float scalar, since it is not converted; its width
				// is not compared with that of the vectors.
				case GLSLstd450Refract: return (flags_of(2) & Flags::FlagFloat) && compiler.get_target_components(arguments[2]) == 1;
				case GLSLstd450InterpolateAtCentroid: case GLSLstd450InterpolateAtSample: case GLSLstd450InterpolateAtOffset: {
					// the interpolant is a fragment input of 32-bit floats
					if(compiler.execution_model != SpvExecutionModelFragment || !(F & Flags::Flag32Bit) || !compiler.is_input_pointer(arguments[0])) return false;
					// The sample number and the offset are compared with exact types, because
					// these rows convert no operands.
					if(index == GLSLstd450InterpolateAtSample) return is_type(flags_of(1), "i32") || is_type(flags_of(1), "u32");
					if(index == GLSLstd450InterpolateAtOffset) return is_type(flags_of(1), "f32v2");
					return true;
				}
				default: break;
			}
			// the trigonometric, exponential and power functions have no 64-bit forms
			if(is_between(index, GLSLstd450Radians, GLSLstd450Exp2) || index == GLSLstd450Log2) return narrow;
			return true;
		}

	} // namespace CompilerExtended

	uint32_t Compiler::parse_external_function(const char *src, const String &name, Function &function, Scope *scope) {
		using namespace CompilerExtended;
		// Paired with leave_nesting() on each of the three returns below; a new return needs its
		// own call or the nesting count stays raised.
		enter_nesting();
		// The id of the instruction set is taken on first use and shared by later calls, which
		// name it as the set operand of OpExtInst.
		if(external_target == Maxu32) external_target = num_targets++;

		// the operands: expressions, or variables whose pointers are passed
		ArrayStack<uint32_t, 4> arguments;
		const char *s = src;
		while(true) {
			s += skip_blanks(s);
			if(*s == 0) break;
			if(arguments.size() > max_arguments) Parser::error("unknown external function %s with %u arguments\n", name.get(), arguments.size());
			// The size of the list is the position of the argument about to be read, so for modf
			// the first one goes through parse_expression() and the second one through
			// parse_variable().
			if(get_pointer(name.get(), arguments.size())) {
				StringStack<64> variable;
				s += Parser::readName(s, variable);
				// modf and frexp store a result through the pointer, while the interpolation
				// functions only read their input.
				bool write = (name != "interpolateAtCentroid" && name != "interpolateAtSample" && name != "interpolateAtOffset");
				// The flag is a member that reports a name yielding a value where a pointer is
				// needed. It is cleared before the call so that an earlier result can't be
				// mistaken for this one, and again before the error.
				variable_value = false;
				uint32_t pointer = parse_variable(s, variable, function, scope, write);
				if(variable_value) {
					variable_value = false;
					Parser::error("invalid pointer argument %s of %s\n", variable.get(), name.get());
				}
				arguments.append(pointer);
			} else {
				arguments.append(parse_expression(s, String(), function, scope));
			}
			s += skip_blanks(s);
			if(*s == ',') s++;
			else if(*s != 0) Parser::error("unexpected \"%s\"\n", s);
		}
		uint32_t n = arguments.size();
		const Instruction *instruction = find(name.get(), n);
		if(instruction == nullptr) Parser::error("unknown external function %s with %u arguments\n", name.get(), n);
		uint32_t operands = instruction->operands;
		if(instruction->pointer == 1) capabilities.append(SpvCapabilityInterpolationFunction);
		bool select = false;
		// The name alone makes arguments[2] valid, as the only row for mix has three arguments.
		// With two operands left, the bool condition stays out of the conversion below, which
		// would refuse it.
		if(name == "mix" && (get_target_flags(arguments[2]) & FlagBool)) {
			select = true;
			operands = 2;
		}

		// the operands converted to the highest format and width among them
		uint64_t format = 0, width = 0;
		// Format and width are chosen independently, so the result can be a type none of the
		// operands has: an i64 beside an f32 gives the float format and 64 bits, and both are cast
		// to f64.
		for(uint32_t i = 0; i < operands; i++) {
			uint64_t flags = get_target_flags(arguments[i]);
			if(get_format_rank(flags) > get_format_rank(format)) format = flags & FlagFormat;
			if(get_width_rank(flags) > get_width_rank(width)) width = flags & FlagBits;
		}
		for(uint32_t i = 0; i < operands; i++) {
			uint64_t flags = get_target_flags(arguments[i]);
			// no operand of these functions is a bool but the condition of mix
			if(flags & FlagBool) Parser::error("unknown external function %s with %u arguments\n", name.get(), n);
			if(!(flags & FlagFormat) || (flags & (FlagStructure | FlagArray))) continue;
			// The cast replaces format and width and keeps the shape. It comes before the
			// widening, so in max(v, 2) with an f32v3 v the 2 becomes an f32 first and is then
			// spread to f32v3, matching the type test exactly.
			if((flags & FlagFormat) != format || (flags & FlagBits) != width) arguments[i] = add_cast_opcodes(function, format | width | (flags & ~(uint64_t)(FlagFormat | FlagBits)), arguments[i]);
		}

		// the reference argument: the most components, the first of equals; the
		// interpolated variable, whatever the size of the offset
		uint32_t reference = 0;
		for(uint32_t i = 1; i < n && instruction->pointer != 1; i++) {
			if(get_target_components(arguments[i]) > get_target_components(arguments[reference])) reference = i;
		}
		uint32_t R = get_target_type(arguments[reference]);
		uint64_t F = get_target_flags(R);
		// The reference format picks the column after promotion: max of two i32 values takes SMax,
		// but with one f32 among them both are floats by now and FMax is taken.
		uint32_t index = (F & FlagFloat) ? instruction->float_index : (F & FlagSInt) ? instruction->signed_index : (F & FlagUInt) ? instruction->unsigned_index : 0;
		// For a selection the value only has to be nonzero to pass the next test; OpSelect is
		// emitted instead and the index is not used again.
		if(select) index = (F & (FlagFloat | FlagInteger | FlagBool)) ? GLSLstd450FMix : 0;
		if(index == 0 || (F & (FlagStructure | FlagArray))) Parser::error("unknown external function %s with %u arguments\n", name.get(), n);

		// scalars beside a vector or a matrix are widened to it
		uint32_t count = get_type_components(F);
		for(uint32_t i = 0; i < operands; i++) {
			// Only single components are spread: clamp(v, 0.0, 1.0) with an f32v3 v turns both
			// bounds into f32v3. Arguments past the operand count are left alone.
			if(count > 1 && get_target_components(arguments[i]) == 1) arguments[i] = add_expand_opcode(function, R, arguments[i]);
		}

		bool valid = (select) ? get_target_type(arguments[0]) == R && get_target_type(arguments[1]) == R && !(F & FlagMatrix) : check_operands(*this, index, R, F, arguments, operands);
		if(!valid) Parser::error("unknown external function %s with %u arguments\n", name.get(), n);
		if(select) {
			// mix(x, y, a) of a boolean a takes y where a is true
			uint32_t condition = arguments[2];
			// A single bool is spread to a bool vector with the component count of the result, so
			// that each component has its own condition.
			if(get_target_components(condition) != count) {
				condition = add_expand_opcode(function, add_type((F & ~(uint64_t)(FlagFormat | FlagBits)) | FlagBool | Flag32Bit, Maxu32), condition);
			}
			uint32_t id = num_targets++;
			// OpSelect takes the value for true first, hence y before x: mix(x, y, true) gives y.
			add_opcode(function, SpvOpSelect, { R, id, condition, arguments[1], arguments[0] });
			add_target(id, R, Maxu32);
			leave_nesting();
			return id;
		}

		uint32_t type = R;
		switch(instruction->result) {
			case ResultReference: break;
			case ResultScalar: type = add_type(get_vector_flags(F, 1), Maxu32); break;
			case ResultSigned: type = add_type(get_vector_flags((F & ~(uint64_t)FlagFormat) | FlagSInt, count), Maxu32); break;
			case ResultUInt: type = add_type("u32", Maxu32, nullptr); break;
			case ResultDouble: type = add_type("f64", Maxu32, nullptr); break;
			case ResultVec2: type = add_type("f32v2", Maxu32, nullptr); break;
			case ResultVec4: type = add_type("f32v4", Maxu32, nullptr); break;
			case ResultUVec2: type = add_type("u32v2", Maxu32, nullptr); break;
		}

		// constant arguments fold when the folder knows the instruction
		auto constant_0 = constants.find(arguments[0]);
		// With one argument this looks up the first one again, so the test below holds for both
		// counts without reading past the list. Calls with three arguments are not folded.
		auto constant_1 = constants.find(arguments[(n > 1) ? 1 : 0]);
		if(constant_0 && constant_1 && n <= 2) {
			Constant value = (n == 1) ? constant_0->data.unary(SpvOpExtInst, index) : constant_0->data.binary(SpvOpExtInst, constant_1->data, index);
			// An empty value means the instruction was not folded, and the call is emitted as
			// usual. A folded one becomes a constant of the result type and adds no instruction to
			// the body.
			if(value.size()) {
				leave_nesting();
				return add_constant(String(get_target_type_name(type)), value);
			}
		}

		// The id is taken only after folding has been ruled out, so a folded call doesn't use one
		// up here.
		uint32_t id = num_targets++;
		Array<uint32_t> words;
		for(uint32_t argument : arguments) words.append(argument);
		// The four fixed words come first and the arguments follow as data, since their number
		// varies; add_opcode() counts both in the instruction length.
		add_opcode(function, SpvOpExtInst, { type, id, external_target, index }, words);
		add_target(id, type, Maxu32);
		leave_nesting();
		return id;
	}

} // namespace Pelk
