// Assignment statements: plain, swizzled, chained and compound assignments
// and the statement forms of "++" and "--".
#include <spirv/unified1/spirv.h>

#include <format/PelkParser.h>

#include "PelkCompiler.h"

namespace Pelk {

	namespace CompilerExpression {

		// the longer forms first; a signed ">>=" shifts arithmetically
		const CompoundOperator compound_operators[NumCompoundOperators] = {
			{ "<<=", 0, SpvOpShiftLeftLogical, SpvOpShiftLeftLogical, 0 },
			{ ">>=", 0, SpvOpShiftRightArithmetic, SpvOpShiftRightLogical, 0 },
			{ "*=", SpvOpFMul, SpvOpIMul, SpvOpIMul, 0 },
			{ "/=", SpvOpFDiv, SpvOpSDiv, SpvOpUDiv, 0 },
			{ "%=", 0, SpvOpSMod, SpvOpUMod, 0 },
			{ "+=", SpvOpFAdd, SpvOpIAdd, SpvOpIAdd, 0 },
			{ "-=", SpvOpFSub, SpvOpISub, SpvOpISub, 0 },
			{ "++", SpvOpFAdd, SpvOpIAdd, SpvOpIAdd, 0 },
			{ "--", SpvOpFSub, SpvOpISub, SpvOpISub, 0 },
			{ "&=", 0, SpvOpBitwiseAnd, SpvOpBitwiseAnd, SpvOpLogicalAnd },
			{ "|=", 0, SpvOpBitwiseOr, SpvOpBitwiseOr, SpvOpLogicalOr },
			{ "^=", 0, SpvOpBitwiseXor, SpvOpBitwiseXor, 0 },
		};

	} // namespace CompilerExpression

	namespace CompilerAssign {

		// the name of a chained assignment at s: a name followed by an assignment operator
		bool is_chain(const char *s, String &name) {
			// The first test also turns away an empty string, a number or a bracket. On false,
			// name is left untouched.
			if(!Parser::isAlpha((uint8_t)*s) && *s != '_') return false;
			const char *t = s;
			while(Parser::isLiteral((uint8_t)*t)) t++;
			const char *end = t;
			t += Parser::skipSpaces(t);
			// The second character tells "b = c" from the comparison "b == c", which must stay an
			// ordinary expression.
			bool assign = (t[0] == '=' && t[1] != '=');
			// The test of t[0] against zero is needed because strchr also finds the terminating
			// null, so the end of the text would count as an operator.
			if(!assign && t[0] && strchr("*/%+-&|^", t[0]) && t[1] == '=') assign = true;
			// All three characters are checked, so "b <= c" and "b << c" are no assignments.
			if(!assign && ((t[0] == '<' && t[1] == '<') || (t[0] == '>' && t[1] == '>')) && t[2] == '=') assign = true;
			// Only the name is copied, without the blanks behind it, because parse_chain moves s
			// forward by exactly its size.
			if(assign) name.copy(s, (uint32_t)(end - s));
			return assign;
		}

		// An array or structure is never a matrix here, even with FlagMatrix set, so the matrix
		// instructions are chosen only for a bare matrix.
		bool is_matrix(uint64_t flags) { return (flags & Compiler::FlagMatrix) && !(flags & (Compiler::FlagStructure | Compiler::FlagArray)); }
		bool is_scalar(uint64_t flags) { return (flags & Compiler::FlagScalar) && !(flags & (Compiler::FlagStructure | Compiler::FlagArray)); }

	} // namespace CompilerAssign

	// Converts in steps: component format and width first, then a scalar spread over a wider
	// shape, then a layout copy. An integer given for a three component float vector is cast to a
	// float and then expanded. What still differs in type after that is an error.
	uint32_t Compiler::convert_value(Function &function, uint32_t type, uint32_t target) {
		if(get_target_type(target) == type) return target;
		uint64_t flags = get_target_flags(type);
		uint64_t value_flags = get_target_flags(target);
		const uint64_t aggregate = FlagStructure | FlagArray;
		if((flags & FlagFormat) && (value_flags & FlagFormat) && !((flags | value_flags) & aggregate)) {
			// Format and width come from the wanted type and all other flags from the value, so
			// the cast changes the components but not the shape.
			target = add_cast_opcodes(function, (flags & (FlagFormat | FlagBits)) | (value_flags & ~(uint64_t)(FlagFormat | FlagBits)), target);
			// Read again from the cast target. Only a scalar is expanded; a vector of another size
			// keeps its shape and meets the type checks below.
			bool scalar = !(get_target_flags(target) & (FlagVector | FlagMatrix | FlagTensor));
			if(scalar && (flags & (FlagVector | FlagMatrix | FlagTensor))) target = add_expand_opcode(function, type, target);
		}
		if(get_target_type(target) != type) target = add_layout_copy(function, type, target);
		if(get_target_type(target) != type) Parser::error("can't assign %s to %s\n", get_target_type_name(target).get(), get_target_type_name(type).get());
		return target;
	}

	// Expects s just behind the name, emits the load, operation and store, and returns the
	// destination's pointer rather than a value. That is what lets a chained assignment load the
	// new content from the result.
	uint32_t Compiler::parse_assignment(const char *&s, const String &name, Function &function, Scope *scope) {
		using namespace CompilerAssign;
		// a chained assignment parses the next one inside this one
		DepthGuard guard(expression_depth);
		// Cleared beforehand so that the test below sees only what this parse_variable call has
		// set, and cleared again before the error so that it doesn't linger.
		variable_value = false;
		uint32_t pointer = parse_variable(s, name, function, scope, true);
		if(variable_value) {
			variable_value = false;
			Parser::error("invalid target for %s operator\n", CompilerExpression::names[CompilerExpression::OpcodeAssign]);
		}
		// The type registered for a pointer is the type it points to, which is why it serves
		// directly as the result type of the loads below.
		uint32_t count = get_target_components(pointer);
		uint32_t type = get_target_type(pointer);
		uint64_t flags = get_target_flags(pointer);
		s += skip_blanks(s);

		// the components named by a swizzle
		ArrayStack<uint32_t, 16> load_indices;
		// Indices for a shuffle of the new components followed by the old vector. For ".xz" on
		// four components it starts as 2 3 4 5, which keeps everything old, and ends as 0 3 1 5,
		// with x and z taken from the new value.
		ArrayStack<uint32_t, 16> store_indices;
		uint32_t letters = 0;
		if(*s == '.') {
			s++;
			StringStack<64> swizzle;
			s += Parser::readName(s, swizzle);
			letters = swizzle.size();
			for(uint32_t c = 0; c < count; c++) store_indices.append(letters + c);
			for(uint32_t j = 0; j < letters; j++) {
				uint32_t component = get_swizzle(swizzle[j]);
				// Checked before the component is used as an index into store_indices, which has
				// just count entries.
				if(component >= count || !(flags & FlagVector) || is_matrix(flags)) Parser::error("invalid swizzle \"%s\" for %s\n", swizzle.get(), get_type_name(flags).get());
				load_indices.append(component);
				store_indices[component] = j;
			}
			if(letters < 1 || letters > 4) Parser::error("invalid swizzle size %u\n", letters);
			// From here flags describe the named part, while type and count still describe the
			// whole destination. Loads and stores use type; checks on the right side use flags.
			flags = get_vector_flags(flags, letters);
			s += skip_blanks(s);
		}
		// the type name an expression of the destination is compiled to
		String required;
		if(flags & FlagTensor) required = String(get_target_type_name(type));
		else if(flags & FlagStructure && !(flags & FlagArray)) required = String(get_target_type_name(type));
		else if(!(flags & FlagArray)) required = String(get_type_name(flags));

		// a chained assignment copies the new content of its destination
		auto parse_chain = [&]() -> uint32_t {
			// Maxu32 means that no chain follows and s has not moved, so the caller parses an
			// expression instead. A swizzled destination doesn't look for a chain.
			String chain;
			if(letters || !is_chain(s, chain)) return Maxu32;
			s += chain.size();
			uint32_t other = parse_assignment(s, chain, function, scope);
			// No conversion takes place between chained destinations; flags and type must be
			// identical.
			if(get_target_flags(other) != get_target_flags(pointer) || get_target_type(other) != type) {
				Parser::error("can't assign %s to %s\n", get_target_type_name(other).get(), get_target_type_name(pointer).get());
			}
			// The load is emitted after the inner store. In "a = b += c" the sum is stored in b
			// first and then read back for a.
			uint32_t id = num_targets++;
			add_opcode(function, SpvOpLoad, { type, id, other });
			add_target(id, type, Maxu32);
			return id;
		};
		auto load = [&]() {
			uint32_t id = num_targets++;
			add_opcode(function, SpvOpLoad, { type, id, pointer });
			add_target(id, type, Maxu32);
			return id;
		};
		// the destination's old value and the value combined by the instruction, stored back
		auto combine = [&](uint32_t opcode, uint32_t value) {
			// Loaded after the right side has been emitted, so a store made there is seen: "a += a
			// = 2" adds 2 to 2.
			uint32_t old = load();
			uint32_t id = Maxu32;
			// The SPIR-V add, subtract and divide instructions take scalars and vectors but no
			// matrices, so a matrix is handled column by column.
			if(is_matrix(flags) && (opcode == SpvOpFAdd || opcode == SpvOpFSub || opcode == SpvOpFDiv)) {
				id = add_column_opcodes(function, opcode, old, value);
			} else {
				id = num_targets++;
				add_opcode(function, opcode, { type, id, old, value });
				add_target(id, type, Maxu32);
			}
			add_opcode(function, SpvOpStore, { pointer, id });
			return pointer;
		};
		auto refuse = [&](uint32_t value) {
			Parser::error("can't assign %s to %s\n", get_target_type_name(value).get(), get_target_type_name(pointer).get());
		};

		// A "==" doesn't pass here and ends as an unknown operator, since the table has no entry
		// for it.
		if(s[0] == '=' && s[1] != '=') {
			s++;
			s += skip_blanks(s);
			uint32_t value = parse_chain();
			if(value != Maxu32) {
				add_opcode(function, SpvOpStore, { pointer, value });
				return pointer;
			}
			value = parse_expression(s, required, function, scope);
			uint64_t value_flags = get_target_flags(value);
			if(letters) {
				if(get_target_components(value) != letters || ((value_flags ^ flags) & FlagFormat)) refuse(value);
				uint32_t old = load();
				uint32_t id = num_targets++;
				// The new value has to be the first operand and the old vector the second, as
				// store_indices counts the letters first.
				add_opcode(function, SpvOpVectorShuffle, { type, id, value, old }, store_indices);
				add_target(id, type, Maxu32);
				add_opcode(function, SpvOpStore, { pointer, id });
				return pointer;
			}
			// The expression was already compiled for the required type, so just a difference in
			// layout is bridged here; any other difference is refused.
			if(get_target_type(value) != type) value = add_layout_copy(function, type, value);
			if(get_target_type(value) != type) refuse(value);
			add_opcode(function, SpvOpStore, { pointer, value });
			return pointer;
		}

		// compound operators
		const CompilerExpression::CompoundOperator *op = nullptr;
		// The first matching entry is kept, so the order of the table decides.
		for(const CompilerExpression::CompoundOperator &compound : CompilerExpression::compound_operators) {
			if(op == nullptr && strncmp(s, compound.text, strlen(compound.text)) == 0) op = &compound;
		}
		if(op == nullptr) Parser::error("unknown operator\n");
		// The component format picks the column of the table, and 0 marks an operator the format
		// lacks: "%=" on floats is refused, while "&=" on booleans becomes a logical and.
		uint32_t opcode = (flags & FlagFloat) ? op->float_opcode : (flags & FlagUInt) ? op->unsigned_opcode : (flags & FlagSInt) ? op->signed_opcode : (flags & FlagBool) ? op->bool_opcode : 0;
		if(opcode == 0 || (flags & (FlagStructure | FlagArray))) Parser::error("unknown operator\n");
		// Two equal characters alone would also fit "<<=" and ">>=", hence the test for plus or
		// minus.
		bool step = (op->text[0] == op->text[1]) && (op->text[0] == '+' || op->text[0] == '-');
		bool product = (opcode == SpvOpFMul);
		s += strlen(op->text);
		s += skip_blanks(s);

		uint32_t value = Maxu32;
		// The statements "++" and "--" have no right side, so nothing is parsed and a constant one
		// of the required type stands in for it.
		if(step) {
			value = (flags & FlagFloat) ? add_text_constant(required, "1.0", scope) : add_constant(required, (uint64_t)1);
		} else {
			value = parse_chain();
			if(value != Maxu32) return combine(opcode, value);
			// A float product leaves the type open, because a vector may be multiplied by a scalar
			// or a matrix as well as by its own type.
			value = parse_expression(s, (product) ? String() : required, function, scope);
		}
		uint64_t value_flags = get_target_flags(value);
		if((value_flags ^ flags) & FlagFormat) {
			if(!(value_flags & FlagFormat) || (value_flags & (FlagStructure | FlagArray))) refuse(value);
		}
		// format and width at once: an integer times a double is no float first
		if((value_flags ^ flags) & (FlagFormat | FlagBits)) {
			// The value keeps its shape, so an integer scalar multiplied into a float vector
			// becomes a float scalar and can still select the scalar instruction below.
			value = add_cast_opcodes(function, (flags & (FlagFormat | FlagBits)) | (value_flags & ~(uint64_t)(FlagFormat | FlagBits)), value);
			value_flags = get_target_flags(value);
		}
		uint32_t components = get_target_components(value);

		if(letters) {
			uint32_t part = add_type(flags, Maxu32);
			// The matrix test stands beside the count so that a matrix can't pass for a vector by
			// its number of components. With ".xy" a scalar or a two by two matrix is accepted,
			// for products only.
			if(components != letters || is_matrix(value_flags)) {
				if(product && is_scalar(value_flags)) opcode = SpvOpVectorTimesScalar;
				else if(product && is_matrix(value_flags) && get_type_components(value_flags & FlagMatrix) == letters && get_type_components(value_flags & FlagVector) == letters) opcode = SpvOpVectorTimesMatrix;
				else refuse(value);
			} else if(get_target_type(value) != part) {
				refuse(value);
			}
			uint32_t old = load();
			uint32_t named = num_targets++;
			// Both operands are the same vector as the instruction demands two; the indices stay
			// below count and so read the first. For ".zx" they are 2 and 0.
			add_opcode(function, SpvOpVectorShuffle, { part, named, old, old }, load_indices);
			add_target(named, part, Maxu32);
			uint32_t result = num_targets++;
			add_opcode(function, opcode, { part, result, named, value });
			add_target(result, part, Maxu32);
			uint32_t merged = num_targets++;
			// Puts the result back among the untouched components, so the store can write the
			// whole vector.
			add_opcode(function, SpvOpVectorShuffle, { type, merged, result, old }, store_indices);
			add_target(merged, type, Maxu32);
			add_opcode(function, SpvOpStore, { pointer, merged });
			return pointer;
		}

		if(product && is_matrix(flags) && is_matrix(value_flags)) {
			// the product keeps the destination's shape with a square right side of its column count
			uint32_t columns = get_type_components(flags & FlagMatrix);
			// A matrix of 2 columns and 3 rows times a 2 by 2 matrix is again 2 columns by 3 rows,
			// so the result still fits the destination. Another shape on the right would change
			// the column count or not multiply at all.
			bool square = get_type_components(value_flags & FlagMatrix) == columns && get_type_components(value_flags & FlagVector) == columns;
			if(!square || ((value_flags ^ flags) & (FlagFormat | FlagBits))) refuse(value);
			opcode = SpvOpMatrixTimesMatrix;
		} else if(components != count || is_matrix(value_flags) != is_matrix(flags)) {
			// A vector times a square matrix of its own size keeps its size. The old value is the
			// left operand in combine, so this is vector times matrix and not the reverse.
			bool square = is_matrix(value_flags) && get_type_components(value_flags & FlagMatrix) == count && get_type_components(value_flags & FlagVector) == count;
			if(product && is_scalar(value_flags) && is_matrix(flags)) opcode = SpvOpMatrixTimesScalar;
			else if(product && is_scalar(value_flags) && (flags & FlagVector)) opcode = SpvOpVectorTimesScalar;
			else if(product && square && (flags & FlagVector) && !is_matrix(flags)) opcode = SpvOpVectorTimesMatrix;
			else refuse(value);
		} else if(get_target_type(value) != type) {
			refuse(value);
		}
		return combine(opcode, value);
	}

} // namespace Pelk
