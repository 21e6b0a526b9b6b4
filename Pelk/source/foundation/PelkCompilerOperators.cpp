// Operator instructions by operand type: the operator tables, the implicit
// conversions that bring two operands to one type, vector and matrix
// products, and the emitting routines with their constant shortcuts.
#include <spirv/unified1/spirv.h>

#include <format/PelkParser.h>

#include "PelkCompiler.h"

namespace Pelk {

	namespace CompilerExpression {

		// Indexed by the operator enum, as are the priorities below, so a new operator needs an
		// entry at the same position in both. One between OpcodeMul and OpcodeLogicalOr also needs
		// its own row in the instruction table, which is read at code - OpcodeMul. These names
		// appear in the error messages further down.
		const char *const names[NumOpcodes] = {
			"Unknown", "Parentheses", "Value", "Constant", "Function", "Internal", "External", "Type", "Structure",
			"Swizzle", "PreIncrement", "PreDecrement", "PostIncrement", "PostDecrement", "Negate", "LogicalNot", "BitwiseNot",
			"Mul", "Div", "Mod", "Add", "Sub", "ShiftLeft", "ShiftRight", "LessThan", "GreaterThan", "LessEqual", "GreaterEqual",
			"Equal", "NotEqual", "BitwiseAnd", "BitwiseXor", "BitwiseOr", "LogicalAnd", "LogicalXor", "LogicalOr", "Select", "Assign",
		};

		// "^^" binds between "&&" and "||"
		const uint8_t priorities[NumOpcodes] = {
			0, 0, 0, 0, 0, 16, 16, 16, 16,
			15, 15, 15, 14, 14, 14, 14, 14,
			13, 13, 13, 12, 12, 11, 11, 10, 10, 10, 10,
			9, 9, 8, 7, 6, 5, 4, 3, 2, 1,
		};

		// float, unsigned, signed, bool; a signed right shift is arithmetic
		const Instructions instructions[OpcodeLogicalOr - OpcodeMul + 1] = {
			{ SpvOpFMul, SpvOpIMul, SpvOpIMul, 0 },
			{ SpvOpFDiv, SpvOpUDiv, SpvOpSDiv, 0 },
			{ 0, SpvOpUMod, SpvOpSMod, 0 },
			{ SpvOpFAdd, SpvOpIAdd, SpvOpIAdd, 0 },
			{ SpvOpFSub, SpvOpISub, SpvOpISub, 0 },
			{ 0, SpvOpShiftLeftLogical, SpvOpShiftLeftLogical, 0 },
			{ 0, SpvOpShiftRightLogical, SpvOpShiftRightArithmetic, 0 },
			{ SpvOpFOrdLessThan, SpvOpULessThan, SpvOpSLessThan, 0 },
			{ SpvOpFOrdGreaterThan, SpvOpUGreaterThan, SpvOpSGreaterThan, 0 },
			{ SpvOpFOrdLessThanEqual, SpvOpULessThanEqual, SpvOpSLessThanEqual, 0 },
			{ SpvOpFOrdGreaterThanEqual, SpvOpUGreaterThanEqual, SpvOpSGreaterThanEqual, 0 },
			{ SpvOpFOrdEqual, SpvOpIEqual, SpvOpIEqual, SpvOpLogicalEqual },
			{ SpvOpFOrdNotEqual, SpvOpINotEqual, SpvOpINotEqual, SpvOpLogicalNotEqual },
			{ 0, SpvOpBitwiseAnd, SpvOpBitwiseAnd, 0 },
			{ 0, SpvOpBitwiseXor, SpvOpBitwiseXor, SpvOpLogicalNotEqual },
			{ 0, SpvOpBitwiseOr, SpvOpBitwiseOr, 0 },
			{ 0, 0, 0, SpvOpLogicalAnd },
			{ 0, 0, 0, SpvOpLogicalNotEqual },
			{ 0, 0, 0, SpvOpLogicalOr },
		};

	} // namespace CompilerExpression

	namespace CompilerOperators {

		// Each flag that gives a value a shape. is_scalar() takes FlagScalar back out of the mask,
		// so a format with no shape flag at all also counts as a scalar.
		constexpr uint64_t shape_flags = Compiler::FlagScalar | Compiler::FlagVector | Compiler::FlagMatrix | Compiler::FlagTensor | Compiler::FlagStructure | Compiler::FlagArray;

		// Arrays and structures keep the flags of what they hold, so these tests have to rule them
		// out explicitly.
		bool is_matrix(uint64_t flags) { return (flags & Compiler::FlagMatrix) && !(flags & (Compiler::FlagStructure | Compiler::FlagArray)); }
		// A matrix also carries FlagVector, for the size of its other dimension, so FlagVector
		// alone doesn't prove a vector.
		bool is_vector(uint64_t flags) { return (flags & Compiler::FlagVector) && !(flags & (Compiler::FlagMatrix | Compiler::FlagStructure | Compiler::FlagArray | Compiler::FlagTensor)); }
		bool is_tensor(uint64_t flags) { return (flags & Compiler::FlagTensor) && !(flags & (Compiler::FlagStructure | Compiler::FlagArray)); }
		bool is_scalar(uint64_t flags) { return (flags & Compiler::FlagFormat) && !(flags & (shape_flags & ~(uint64_t)Compiler::FlagScalar)); }
		bool is_composite(uint64_t flags) { return is_vector(flags) || is_matrix(flags) || is_tensor(flags); }

		// the matrix bits moved to the vector positions and back
		uint64_t columns_to_vector(uint64_t flags) { return (flags & Compiler::FlagMatrix) >> 2; }
		// Works only while the matrix bits sit exactly two positions above the vector bits, in the
		// same order. The products below use the pair to read a row-major matrix, whose row and
		// column counts are held the other way round.
		uint64_t vector_to_columns(uint64_t flags) { return (flags & Compiler::FlagVector) << 2; }

	} // namespace CompilerOperators

	/*****************************************************************************\
	 *
	 * Emitting routines
	 *
	\*****************************************************************************/

	uint32_t Compiler::add_unary_opcode(Function &function, uint32_t opcode, uint32_t type, uint32_t target) {
		// A constant operand is folded into a new constant and no instruction is emitted. An empty
		// result means the opcode couldn't be folded, and the code falls through to the
		// instruction.
		auto constant = constants.find(target);
		// A bitcast isn't folded here: add_cast_opcodes() handles a constant itself by changing
		// its flags.
		if(constant && opcode != SpvOpBitcast) {
			Constant value = constant->data.unary(opcode, 0);
			if(value.size()) return add_constant(String(get_target_type_name(type)), value);
		}
		// The id is reserved first and registered with its type afterwards, because later calls
		// look up the type and flags of an operand through its id.
		uint32_t id = num_targets++;
		add_opcode(function, opcode, { type, id, target });
		add_target(id, type, Maxu32);
		return id;
	}

	// Tries to avoid the instruction in three ways, in this order: fold two constants, replace the
	// result by a known value when one uniform constant decides it, or hand back the other operand
	// when the constant has no effect. The returned id can therefore be an existing target and not
	// a new one.
	uint32_t Compiler::add_binary_opcode(Function &function, uint32_t opcode, uint32_t type, uint32_t target_0, uint32_t target_1) {
		auto constant_0 = constants.find(target_0);
		auto constant_1 = constants.find(target_1);
		if(constant_0 && constant_1) {
			Constant value = constant_0->data.binary(opcode, constant_1->data, 0);
			if(value.size()) return add_constant(String(get_target_type_name(type)), value);
		}
		if(constant_0 && constant_0->data.size() && constant_0->data.is_uniform()) {
			// Maxu32 means that this constant doesn't decide the result on its own.
			uint32_t value = constant_0->data.get_redundant_value(opcode);
			if(value != Maxu32) return add_constant(String(get_target_type_name(type)), (uint64_t)value);
			// The type check matters when the operands differ in shape. With a constant vector of
			// ones times a scalar variable, the other operand is a scalar while the result is a
			// vector, so the scalar can't stand for it and the instruction is emitted.
			if(constant_0->data.is_left_redundant(opcode) && get_target_type(target_1) == type) return target_1;
		}
		// The same shortcuts for a constant on the right, with a separate test because sides
		// matter: x - 0 is x, but 0 - x is not.
		if(constant_1 && constant_1->data.size() && constant_1->data.is_uniform()) {
			uint32_t value = constant_1->data.get_redundant_value(opcode);
			if(value != Maxu32) return add_constant(String(get_target_type_name(type)), (uint64_t)value);
			if(constant_1->data.is_right_redundant(opcode) && get_target_type(target_0) == type) return target_0;
		}
		uint32_t id = num_targets++;
		add_opcode(function, opcode, { type, id, target_0, target_1 });
		add_target(id, type, Maxu32);
		return id;
	}

	// Gives the target the format and width of flags while keeping its own shape. Conversions to
	// and from bool come first and return at once, then those between float and integer, which set
	// the width in the same instruction. What remains is a change of width followed by a change of
	// sign. A target that already matches comes back unchanged.
	uint32_t Compiler::add_cast_opcodes(Function &function, uint64_t flags, uint32_t target) {
		uint64_t source = get_target_flags(target);
		// the shape stays: a scalar condition selects a scalar
		uint64_t shaped = (flags & (FlagFormat | FlagBits)) | (source & ~(uint64_t)(FlagFormat | FlagBits));
		auto refuse = [&](const StringStack<64> &to) {
			Parser::error("can't convert %s to %s\n", get_type_name(source).get(), to.get());
		};
		// A number becomes a bool by comparing it with zero.
		if((flags & FlagBool) && !(source & FlagBool)) {
			uint32_t opcode = (source & FlagFloat) ? SpvOpFOrdNotEqual : (source & FlagInteger) ? SpvOpINotEqual : SpvOpNop;
			if(opcode == SpvOpNop) refuse(get_type_name(flags));
			// The zero has the type of the target, so a vector is compared component by component
			// and gives a bool vector of the same size.
			uint32_t zero = add_constant(String(get_target_type_name(target)), (uint64_t)0);
			uint32_t type = add_type(shaped, Maxu32);
			uint32_t id = num_targets++;
			add_opcode(function, opcode, { type, id, target, zero });
			add_target(id, type, Maxu32);
			return id;
		}
		// A bool becomes a number by selecting one or zero for each component; a constant bool is
		// converted without an instruction.
		if(!(flags & FlagBool) && (source & FlagBool)) {
			if(!(flags & (FlagFloat | FlagInteger))) refuse(get_type_name(flags));
			String name = String(get_type_name(shaped));
			auto constant = constants.find(target);
			if(constant) return add_constant(name, convert_constant(constant->data, shaped));
			// Both constants have the full result type, vectors included, because OpSelect needs
			// its two objects to be of the result type.
			uint32_t zero = add_constant(name, (uint64_t)0);
			uint32_t one = (flags & FlagFloat) ? add_text_constant(name, "1.0", nullptr) : add_constant(name, (uint64_t)1);
			uint32_t type = add_type(shaped, Maxu32);
			uint32_t id = num_targets++;
			add_opcode(function, SpvOpSelect, { type, id, target, one, zero });
			add_target(id, type, Maxu32);
			return id;
		}
		if((flags ^ source) & FlagFormat) {
			uint32_t opcode = SpvOpNop;
			// Between two integers the bitcast is only a marker that the conversion is allowed.
			// Nothing is emitted yet, since the width has to change before the sign.
			if((source & FlagInteger) && (flags & FlagInteger)) opcode = SpvOpBitcast;
			else if((source & FlagUInt) && (flags & FlagFloat)) opcode = SpvOpConvertUToF;
			else if((source & FlagSInt) && (flags & FlagFloat)) opcode = SpvOpConvertSToF;
			else if((source & FlagFloat) && (flags & FlagUInt)) opcode = SpvOpConvertFToU;
			else if((source & FlagFloat) && (flags & FlagSInt)) opcode = SpvOpConvertFToS;
			if(opcode == SpvOpNop) refuse(get_target_type_name(add_type((flags & FlagFormat) | (source & ~(uint64_t)FlagFormat), Maxu32)));
			if(opcode != SpvOpBitcast) {
				// straight to the width: through a 32-bit value double(16777217u) and int64_t(5.0e9) would change
				uint32_t type = add_type((flags & (FlagFormat | FlagBits)) | (source & ~(uint64_t)(FlagFormat | FlagBits)), Maxu32);
				return add_unary_opcode(function, opcode, type, target);
			}
		}
		if((flags ^ source) & FlagBits) {
			// an integer is extended by its own sign before it takes the other one, as in C
			uint32_t type = add_type((flags & FlagBits) | (source & ~(uint64_t)FlagBits), Maxu32);
			// The opcode follows the sign of the source. A 16-bit signed -1 going to 32-bit
			// unsigned is sign extended to 0xFFFFFFFF and then relabelled as 4294967295; taking
			// the unsigned format first would give 65535. A bool has no opcode here, so a change
			// of its width is refused.
			uint32_t opcode = (source & FlagFloat) ? SpvOpFConvert : (source & FlagUInt) ? SpvOpUConvert : (source & FlagSInt) ? SpvOpSConvert : SpvOpNop;
			if(opcode == SpvOpNop) refuse(get_target_type_name(type));
			target = add_unary_opcode(function, opcode, type, target);
			// Read again because the type built below takes its width from source; the old flags
			// would bring back the old width.
			source = get_target_flags(target);
		}
		if((flags ^ source) & FlagFormat) {
			uint32_t type = add_type((flags & FlagFormat) | (source & ~(uint64_t)FlagFormat), Maxu32);
			auto constant = constants.find(target);
			if(constant) {
				// an integer constant of the other sign is the same bits
				Constant value(constant->data);
				value.flags = get_target_flags(type);
				// Added under the name of the new type, so the original constant stays as it was
				// for its other users.
				target = add_constant(String(get_target_type_name(type)), value);
			} else {
				target = add_unary_opcode(function, SpvOpBitcast, type, target);
			}
		}
		return target;
	}

	// Replicates a scalar to fill a vector, matrix or tensor type. A matrix calls this method once
	// more to build one column and then repeats that column.
	uint32_t Compiler::add_expand_opcode(Function &function, uint32_t type, uint32_t target) {
		uint64_t flags = get_target_flags(type);
		auto constant = constants.find(target);
		if(constant) {
			// A tensor constant keeps the single value, where a vector or matrix constant gets one
			// value for each component.
			if(flags & FlagTensor) return add_constant(String(get_target_type_name(type)), constant->data);
			Constant value = constant->data.expand(get_type_components(flags));
			if(value.size()) return add_constant(String(get_target_type_name(type)), value);
		}
		Array<uint32_t> constituents;
		// A tensor is constructed from one constituent that fills it, a vector from one for each
		// component.
		uint32_t count = (flags & FlagTensor) ? 1 : get_type_components(flags);
		if((flags & FlagMatrix) && !(flags & FlagTensor)) {
			// a matrix is made of columns
			uint32_t column = add_type(flags & ~(uint64_t)(FlagMatrix | FlagArray | FlagRowMajor), Maxu32);
			uint32_t rows = get_type_components(get_target_flags(column));
			target = add_expand_opcode(function, column, target);
			// From components to columns: with 12 components and 3 rows, 12 / 3 = 4 copies of the
			// column.
			count /= rows;
		}
		for(uint32_t i = 0; i < count; i++) constituents.append(target);
		uint32_t id = num_targets++;
		add_opcode(function, SpvOpCompositeConstruct, { type, id }, constituents);
		add_target(id, type, Maxu32);
		return id;
	}

	// Emits the instruction even when the parts are constants, so a caller that wants a constant
	// must join them itself, as add_column_opcodes() does.
	uint32_t Compiler::add_construct_opcode(Function &function, uint32_t type, const Array<uint32_t> &parts) {
		uint32_t id = num_targets++;
		add_opcode(function, SpvOpCompositeConstruct, { type, id }, parts);
		add_target(id, type, Maxu32);
		return id;
	}

	// One index takes a component of a vector or a column of a matrix; several indices make a
	// swizzle, a shuffle of the target with itself. A constant target is read directly where
	// possible.
	uint32_t Compiler::add_extract_opcode(Function &function, uint32_t type, uint32_t target, const Array<uint32_t> &indices) {
		auto constant = constants.find(target);
		if(constant) {
			// one index of a matrix or an array of vectors takes a column of components
			const Constant &c = constant->data;
			// With one index, n is the size of the piece taken. Column 2 of a constant with 3 rows
			// starts at component 2 * 3 = 6 and needs (2 + 1) * 3 = 9 components to be present.
			uint32_t n = (indices.size() == 1) ? get_type_components(get_target_flags(type)) : 1;
			bool inside = true;
			// The sum and product are 64-bit so that a huge index can't wrap round and look as if
			// it were inside. An index outside the constant leaves the work to the instruction.
			for(uint32_t index : indices) inside = inside && ((uint64_t)index + 1) * n <= c.size();
			if(inside) {
				Constant value = (n > 1) ? Constant(c, indices[0] * n, n) : c.extract(indices);
				if(value.size()) return add_constant(String(get_target_type_name(type)), value);
			}
		}
		uint32_t id = num_targets++;
		if(indices.size() == 1) add_opcode(function, SpvOpCompositeExtract, { type, id, target, indices[0] });
		else add_opcode(function, SpvOpVectorShuffle, { type, id, target, target }, indices);
		add_target(id, type, Maxu32);
		return id;
	}

	/*****************************************************************************\
	 *
	 * Operators
	 *
	\*****************************************************************************/

	namespace CompilerOperators {

		// the flags of one of two operands (flags, f0 or f1) brought together: a float
		// wins over an integer, an unsigned integer over a signed one (GLSL's implicit
		// conversion), a signed integer over a bool, the wider over the narrower; a
		// bool keeps its width
		uint64_t get_balanced_flags(uint64_t f0, uint64_t f1, uint64_t flags) {
			// When both operands have the same format it is simply kept; the choice below runs
			// only when they differ.
			uint64_t format = f0 & Compiler::FlagFormat;
			if((f0 ^ f1) & Compiler::FlagFormat) {
				bool first;
				if(f0 & Compiler::FlagFloat) first = true;
				else if(f1 & Compiler::FlagFloat) first = false;
				else if((f0 & Compiler::FlagUInt) && (f1 & Compiler::FlagSInt)) first = true;
				else if((f1 & Compiler::FlagUInt) && (f0 & Compiler::FlagSInt)) first = false;
				else if(f0 & Compiler::FlagSInt) first = true;
				else if(f1 & Compiler::FlagSInt) first = false;
				else first = true;
				format = ((first) ? f0 : f1) & Compiler::FlagFormat;
			}
			// A bool result keeps the width of the operand itself, any other takes a common one. A
			// 64-bit signed integer beside a 32-bit float gives the float format with 64 bits, so
			// both operands become doubles.
			uint64_t bits = flags & Compiler::FlagBits;
			if(!(format & Compiler::FlagBool)) {
				if((f0 | f1) & Compiler::Flag64Bit) bits = Compiler::Flag64Bit;
				else if((f0 | f1) & Compiler::Flag32Bit) bits = Compiler::Flag32Bit;
				else bits = f0 & Compiler::FlagBits;
			}
			// The shape comes from flags, so balancing never turns a scalar into a vector;
			// expand_operands() does that afterwards.
			return format | bits | (flags & ~(uint64_t)(Compiler::FlagFormat | Compiler::FlagBits));
		}

		// each operand converted at once, so an integer beside a double becomes a double
		// without a float between them
		void balance_operands(Compiler &compiler, Compiler::Function &function, uint32_t &target_0, uint32_t &target_1) {
			// Both sets of flags are read before either operand is converted, since each result
			// depends on the original types of the two.
			uint64_t f0 = compiler.get_target_flags(target_0);
			uint64_t f1 = compiler.get_target_flags(target_1);
			uint64_t g0 = get_balanced_flags(f0, f1, f0);
			uint64_t g1 = get_balanced_flags(f0, f1, f1);
			if(g0 != f0) target_0 = compiler.add_cast_opcodes(function, g0, target_0);
			if(g1 != f1) target_1 = compiler.add_cast_opcodes(function, g1, target_1);
		}

		// a scalar beside a vector, matrix or tensor of its format is replicated
		void expand_operands(Compiler &compiler, Compiler::Function &function, uint32_t &target_0, uint32_t &target_1) {
			uint64_t f0 = compiler.get_target_flags(target_0);
			uint64_t f1 = compiler.get_target_flags(target_1);
			// Call balance_operands() first: operands of different formats are left as they are,
			// for the caller to refuse.
			if((f0 ^ f1) & Compiler::FlagFormat) return;
			if(is_scalar(f0) && is_composite(f1)) target_0 = compiler.add_expand_opcode(function, compiler.get_target_type(target_1), target_0);
			else if(is_composite(f0) && is_scalar(f1)) target_1 = compiler.add_expand_opcode(function, compiler.get_target_type(target_0), target_1);
		}

		// the bits that decide whether two values have one type
		uint64_t type_bits(uint64_t flags) {
			return flags & (Compiler::FlagFormat | Compiler::FlagBits | Compiler::FlagVector | Compiler::FlagMatrix | Compiler::FlagTensor);
		}

	} // namespace CompilerOperators

	// Applies an operator to a matrix one column at a time, because the SPIR-V arithmetic and
	// comparison instructions used here work on scalars and vectors. Passing Maxu32 as target_1
	// makes the operator unary. Arithmetic gives a matrix of the same type, while the two
	// comparisons give a single bool.
	uint32_t Compiler::add_column_opcodes(Function &function, uint32_t opcode, uint32_t target_0, uint32_t target_1) {
		using namespace CompilerOperators;
		// a scalar operand is one column used for every column
		uint32_t matrix = (is_matrix(get_target_flags(target_0)) || target_1 == Maxu32) ? target_0 : target_1;
		uint32_t type = get_target_type(matrix);
		uint64_t flags = get_target_flags(type);
		// Without the matrix bits, what is left describes one column as a vector.
		uint64_t column_flags = flags & ~(uint64_t)(FlagMatrix | FlagArray | FlagRowMajor);
		uint32_t column = add_type(column_flags, Maxu32);
		uint32_t rows = get_type_components(column_flags);
		uint32_t columns = get_type_components(flags) / rows;
		bool compare = (opcode == SpvOpFOrdEqual || opcode == SpvOpFOrdNotEqual);
		// A comparison of two columns gives a bool vector with as many components as the column,
		// which is reduced to one bool in the loop.
		uint32_t result = (compare) ? add_type((column_flags & ~(uint64_t)(FlagFormat | FlagBits)) | FlagBool | Flag32Bit, Maxu32) : column;
		// A scalar operand is spread over a whole column, and a matrix operand gives its column k.
		// Constant operands stay constant where they can be folded, which the end of the method
		// relies on.
		auto get_column = [&](uint32_t target, uint32_t k) {
			if(!is_matrix(get_target_flags(target))) return add_expand_opcode(function, column, target);
			return add_extract_opcode(function, column, target, Array<uint32_t>(1, &k));
		};
		Array<uint32_t> parts;
		for(uint32_t k = 0; k < columns; k++) {
			uint32_t a = get_column(target_0, k);
			if(target_1 == Maxu32) {
				parts.append(add_unary_opcode(function, opcode, result, a));
				continue;
			}
			uint32_t part = add_binary_opcode(function, opcode, result, a, get_column(target_1, k));
			if(compare) {
				// each column equal, or any column unequal
				uint32_t scalar = add_type("b32", Maxu32, nullptr);
				uint32_t reduced = add_unary_opcode(function, (opcode == SpvOpFOrdEqual) ? SpvOpAll : SpvOpAny, scalar, part);
				// For a comparison, parts holds just the running result. With three columns it
				// goes from r0 to r0 && r1 to (r0 && r1) && r2, or the same with || for unequal,
				// and parts[0] is the answer.
				part = (parts.size()) ? add_binary_opcode(function, (opcode == SpvOpFOrdEqual) ? SpvOpLogicalAnd : SpvOpLogicalOr, scalar, parts.back(), reduced) : reduced;
				parts.clear();
			}
			parts.append(part);
		}
		if(compare) return parts[0];
		Constant value;
		// If every column is a constant, the columns are joined in order into one matrix constant.
		// A single column that isn't constant empties the value, and the matrix is constructed by
		// an instruction.
		for(uint32_t part : parts) {
			auto constant = constants.find(part);
			if(!constant) {
				value.clear();
				break;
			}
			value.append(constant->data, 0, 0);
		}
		if(value.size()) return add_constant(String(get_target_type_name(type)), value);
		return add_construct_opcode(function, type, parts);
	}

	// Emits a binary operator and returns its result. The order of the cases matters: shifts go
	// before balancing, products before scalars are replicated, and matrices before the component
	// by component path, which takes only scalars, vectors and tensors. The flags are read again
	// after each step that may replace an operand.
	uint32_t Compiler::add_operator_opcodes(Function &function, uint32_t code, uint32_t target_0, uint32_t target_1) {
		using namespace CompilerExpression;
		using namespace CompilerOperators;
		PELK_ASSERT(code >= OpcodeMul && code <= OpcodeLogicalOr, "Compiler::add_operator_opcodes(): invalid operator");
		uint64_t f0 = get_target_flags(target_0);
		uint64_t f1 = get_target_flags(target_1);
		const Instructions &row = instructions[code - OpcodeMul];
		// Captures the flags by reference, so the message names the types as they are at that
		// moment, after any conversion.
		auto refuse = [&]() {
			Parser::error("invalid operator %s for %s and %s\n", names[code], get_type_name(f0).get(), get_type_name(f1).get());
		};

		// a shift keeps the left operand's type; a scalar count is replicated
		if(code == OpcodeShiftLeft || code == OpcodeShiftRight) {
			// Handled before balancing so that the count can't change the type of the left
			// operand. A signed -8 >> 1u stays signed and gives -4; balanced to unsigned 32-bit,
			// it would be shifted logically and give 2147483644.
			if(!(f0 & FlagInteger) || !(f1 & FlagInteger) || !(is_scalar(f0) || is_vector(f0)) || !(is_scalar(f1) || is_vector(f1))) refuse();
			uint32_t count = get_type_components(f0);
			if(is_vector(f0) && is_scalar(f1)) target_1 = add_expand_opcode(function, add_type(get_vector_flags(f1, count), Maxu32), target_1);
			// Refuses vectors of different sizes, and also a scalar shifted by a vector, since
			// only the count is replicated.
			if(get_target_components(target_1) != count) refuse();
			uint32_t opcode = (f0 & FlagUInt) ? row.unsigned_opcode : row.signed_opcode;
			return add_binary_opcode(function, opcode, get_target_type(target_0), target_0, target_1);
		}

		balance_operands(*this, function, target_0, target_1);
		f0 = get_target_flags(target_0);
		f1 = get_target_flags(target_1);

		// products of vectors and matrices
		if(code == OpcodeMul && (f0 & FlagFloat) && (f1 & FlagFloat)) {
			uint32_t opcode = SpvOpNop;
			uint64_t flags = 0;
			uint32_t left = target_0, right = target_1;
			if(is_matrix(f0) && is_matrix(f1)) {
				opcode = SpvOpMatrixTimesMatrix;
				// The product has the rows of the left matrix and the columns of the right one: 4
				// rows by 3 columns times 3 rows by 2 columns gives 4 rows by 2 columns. A
				// row-major operand has its bits moved first, so the result is described in column
				// order.
				uint64_t rows = (f0 & FlagRowMajor) ? columns_to_vector(f0) : (f0 & FlagVector);
				uint64_t columns = (f1 & FlagRowMajor) ? vector_to_columns(f1) : (f1 & FlagMatrix);
				flags = (f0 & ~(uint64_t)(FlagVector | FlagMatrix | FlagRowMajor)) | rows | columns;
			} else if(is_matrix(f0) && is_vector(f1)) {
				opcode = SpvOpMatrixTimesVector;
				uint64_t rows = (f0 & FlagRowMajor) ? columns_to_vector(f0) : (f0 & FlagVector);
				flags = (f1 & ~(uint64_t)FlagVector) | rows;
			} else if(is_vector(f0) && is_matrix(f1)) {
				opcode = SpvOpVectorTimesMatrix;
				uint64_t columns = (f1 & FlagRowMajor) ? (f1 & FlagVector) : columns_to_vector(f1);
				flags = (f0 & ~(uint64_t)FlagVector) | columns;
			} else if(is_scalar(f0) && (is_matrix(f1) || is_tensor(f1))) {
				opcode = SpvOpMatrixTimesScalar;
				// The SPIR-V instruction takes the scalar second, so the operands are swapped; the
				// product is the same.
				left = target_1, right = target_0, flags = f1;
			} else if(is_scalar(f0) && is_vector(f1)) {
				opcode = SpvOpVectorTimesScalar;
				left = target_1, right = target_0, flags = f1;
			} else if((is_matrix(f0) || is_tensor(f0)) && is_scalar(f1)) {
				opcode = SpvOpMatrixTimesScalar;
				flags = f0;
			} else if(is_vector(f0) && is_scalar(f1)) {
				opcode = SpvOpVectorTimesScalar;
				flags = f0;
			}
			if(opcode != SpvOpNop) {
				// Scaling keeps the type of the matrix or vector as it is, layout included. The
				// other products have a newly worked out shape in column order, so FlagRowMajor is
				// dropped.
				uint32_t type = (opcode == SpvOpMatrixTimesScalar || opcode == SpvOpVectorTimesScalar) ? get_target_type(left) : add_type(flags & ~(uint64_t)FlagRowMajor, Maxu32);
				if(opcode == SpvOpMatrixTimesMatrix || opcode == SpvOpMatrixTimesVector || opcode == SpvOpVectorTimesMatrix) {
					// the inner sizes must agree
					uint32_t inner_0 = (opcode == SpvOpVectorTimesMatrix) ? get_type_components(f0) : get_type_components((f0 & FlagRowMajor) ? vector_to_columns(f0) : (f0 & FlagMatrix));
					uint32_t inner_1 = (opcode == SpvOpMatrixTimesVector) ? get_type_components(f1) : get_type_components((f1 & FlagRowMajor) ? columns_to_vector(f1) : (f1 & FlagVector));
					// A matrix with 3 columns needs a vector of 3 components or a matrix of 3 rows
					// on its right; with 4 the sizes 3 and 4 differ and the operator is refused.
					if(inner_0 != inner_1) Parser::error("invalid operator %s for %s and %s\n", names[code], get_type_name(f0).get(), get_type_name(f1).get());
				}
				return add_binary_opcode(function, opcode, type, left, right);
			}
		}

		// a matrix and a matrix of its type or a scalar, column by column
		bool columns = (is_matrix(f0) && (is_scalar(f1) || type_bits(f0) == type_bits(f1))) || (is_scalar(f0) && is_matrix(f1));
		// Multiplication is missing from this list because the products above have already
		// returned for it.
		if(columns && (f0 & FlagFloat) && (code == OpcodeAdd || code == OpcodeSub || code == OpcodeDiv || code == OpcodeEqual || code == OpcodeNotEqual)) {
			// Arithmetic may mix a matrix with a scalar, but equality needs two matrices of the
			// same type.
			if((code == OpcodeEqual || code == OpcodeNotEqual) && type_bits(f0) != type_bits(f1)) refuse();
			return add_column_opcodes(function, row.float_opcode, target_0, target_1);
		}

		// "<", ">", "<=" and ">=" take scalars only (vectors compare through lessThan and the like)
		if(code >= OpcodeLessThan && code <= OpcodeGreaterEqual && !(is_scalar(f0) && is_scalar(f1))) refuse();
		// Only now is a scalar replicated: earlier, it would have hidden the cheaper products with
		// a scalar and let "<" accept a scalar beside a vector.
		expand_operands(*this, function, target_0, target_1);
		f0 = get_target_flags(target_0);
		f1 = get_target_flags(target_1);
		if(!(is_scalar(f0) || is_vector(f0) || is_tensor(f0)) || type_bits(f0) != type_bits(f1)) refuse();
		uint32_t opcode = (f0 & FlagFloat) ? row.float_opcode : (f0 & FlagUInt) ? row.unsigned_opcode : (f0 & FlagBool) ? row.bool_opcode : row.signed_opcode;
		// A zero in the table marks an operator that doesn't exist for the format, such as "%" on
		// floats or "+" on bools.
		if(opcode == 0) refuse();
		bool compare = (code >= OpcodeLessThan && code <= OpcodeNotEqual);
		// A comparison keeps the shape of its operands but gives 32-bit bools, while any other
		// operator gives the type of its operands.
		uint32_t type = (compare) ? add_type((f0 & ~(uint64_t)(FlagFormat | FlagBits)) | FlagBool | Flag32Bit, Maxu32) : get_target_type(target_0);
		uint32_t ret = add_binary_opcode(function, opcode, type, target_0, target_1);
		// a vector compares equal when all components do, unequal when any does not
		if((code == OpcodeEqual || code == OpcodeNotEqual) && is_vector(f0)) {
			// For (1, 2) and (1, 3) the comparison "==" gives (true, false), which OpAll makes
			// false; "!=" gives (false, true), which OpAny makes true.
			uint32_t scalar = add_type("b32", Maxu32, nullptr);
			uint32_t id = num_targets++;
			add_opcode(function, (code == OpcodeEqual) ? SpvOpAll : SpvOpAny, { scalar, id, ret });
			add_target(id, scalar, Maxu32);
			ret = id;
		}
		return ret;
	}

	// Works out the result type of a select without emitting anything into a function. It repeats
	// the balancing and expansion of add_select_opcode() on flags and types alone, so the two must
	// be changed together. The condition serves only for the error message and isn't checked here.
	uint32_t Compiler::get_select_type(uint32_t condition, uint32_t target_0, uint32_t target_1) {
		using namespace CompilerOperators;
		uint64_t f0 = get_target_flags(target_0);
		uint64_t f1 = get_target_flags(target_1);
		auto refuse = [&]() {
			Parser::error("invalid operator %s for %s and %s with %s condition\n", CompilerExpression::names[CompilerExpression::OpcodeSelect],
				get_type_name(f0).get(), get_type_name(f1).get(), get_type_name(get_target_flags(condition)).get());
		};
		auto is_value = [](uint64_t flags) { return is_scalar(flags) || is_vector(flags) || is_matrix(flags); };
		if(!is_value(f0) || !is_value(f1)) refuse();
		// the types add_select_opcode converts to, without converting
		uint64_t g0 = get_balanced_flags(f0, f1, f0);
		uint64_t g1 = get_balanced_flags(f0, f1, f1);
		// An operand that needs no conversion keeps its own type id; only a converted one asks for
		// a type.
		uint32_t type_0 = (g0 == f0) ? get_target_type(target_0) : add_type(g0, Maxu32);
		uint32_t type_1 = (g1 == f1) ? get_target_type(target_1) : add_type(g1, Maxu32);
		f0 = g0;
		f1 = g1;
		// Mirrors expand_operands(): a scalar takes the type of the vector or matrix beside it.
		if(is_scalar(f0) && is_composite(f1)) {
			type_0 = type_1;
			f0 = f1;
		} else if(is_composite(f0) && is_scalar(f1)) {
			type_1 = type_0;
			f1 = f0;
		}
		if(type_0 != type_1) refuse();
		return type_0;
	}

	// Chooses target_0 where the condition is true and target_1 where it is false. Both values are
	// brought to one type first, and the condition is then fitted to their shape. Both are already
	// computed, so this picks between results and skips no work.
	uint32_t Compiler::add_select_opcode(Function &function, uint32_t condition, uint32_t target_0, uint32_t target_1) {
		using namespace CompilerOperators;
		balance_operands(*this, function, target_0, target_1);
		expand_operands(*this, function, target_0, target_1);
		uint64_t f0 = get_target_flags(target_0);
		uint64_t f1 = get_target_flags(target_1);
		uint64_t fc = get_target_flags(condition);
		auto refuse = [&]() {
			Parser::error("invalid operator %s for %s and %s with %s condition\n", CompilerExpression::names[CompilerExpression::OpcodeSelect],
				get_type_name(f0).get(), get_type_name(f1).get(), get_type_name(fc).get());
		};
		if(!(is_scalar(f0) || is_vector(f0) || is_matrix(f0)) || get_target_type(target_0) != get_target_type(target_1) || !(fc & FlagBool)) refuse();
		if(is_matrix(f0)) {
			// a matrix is selected column by column
			if(!is_scalar(fc)) refuse();
			uint32_t type = get_target_type(target_0);
			uint64_t column_flags = f0 & ~(uint64_t)(FlagMatrix | FlagArray | FlagRowMajor);
			uint32_t column = add_type(column_flags, Maxu32);
			uint32_t columns = get_type_components(f0) / get_type_components(column_flags);
			// The condition becomes a bool vector as long as a column, built once before the loop
			// and shared by all columns.
			condition = add_expand_opcode(function, add_type((column_flags & ~(uint64_t)(FlagFormat | FlagBits)) | FlagBool | Flag32Bit, Maxu32), condition);
			Array<uint32_t> parts;
			for(uint32_t k = 0; k < columns; k++) {
				Array<uint32_t> index(1, &k);
				uint32_t id = num_targets++;
				// The extracts are emitted while the operand list is being built, so they come
				// before the select that uses them, even though its id was reserved earlier.
				add_opcode(function, SpvOpSelect, { column, id, condition, add_extract_opcode(function, column, target_0, index), add_extract_opcode(function, column, target_1, index) });
				add_target(id, column, Maxu32);
				parts.append(id);
			}
			return add_construct_opcode(function, type, parts);
		}
		// A scalar condition is replicated to one bool for each component, and its flags are read
		// again for the shape check that follows.
		if(is_vector(f0) && is_scalar(fc)) {
			condition = add_expand_opcode(function, add_type((f0 & ~(uint64_t)(FlagFormat | FlagBits)) | FlagBool | Flag32Bit, Maxu32), condition);
			fc = get_target_flags(condition);
		}
		// Condition and values naturally differ in format and width, so only the rest is compared.
		// Two bools can't choose between vectors of three components, and a bool vector can't
		// choose between scalars.
		const uint64_t ignored = FlagFormat | FlagBits | FlagComposite;
		if((fc & ~ignored) != (f0 & ~ignored)) refuse();
		uint32_t type = get_target_type(target_0);
		uint32_t id = num_targets++;
		add_opcode(function, SpvOpSelect, { type, id, condition, target_0, target_1 });
		add_target(id, type, Maxu32);
		return id;
	}

} // namespace Pelk
