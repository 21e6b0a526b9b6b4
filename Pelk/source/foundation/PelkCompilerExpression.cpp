// The expression parser: one scan of the text into a postfix list with an
// operator stack, then one evaluation of the list on a value stack that
// emits the instructions. Variables are resolved and loaded while scanning;
// calls and constructors are kept as text until the evaluation reaches them.
#include <spirv/unified1/spirv.h>

#include <format/PelkParser.h>

#include "PelkCompiler.h"

namespace Pelk {

	namespace CompilerExpression {

		// one entry of the operator stack or of the postfix list
		struct Code {
			Code() {}
			explicit Code(Opcode code) : code(code) {}
			Code(Opcode code, const String &value) : code(code), value(value) {}
			Code(Opcode code, const String &name, const String &value) : code(code), name(name), value(value) {}
			Code(Opcode code, uint32_t target, const String &value) : code(code), target(target), value(value) {}
			Code(Opcode code, uint32_t target, uint32_t chain) : code(code), target(target), chain(chain) {}

			Opcode code = OpcodeUnknown;
			uint32_t target = Maxu32;
			uint32_t chain = Maxu32;
			String name;
			String value;
		};

		// one entry of the evaluation stack: an id, or constant text while target is Maxu32
		struct Argument {
			uint32_t target = Maxu32;
			uint32_t chain = Maxu32;
			String value;
		};

		// nested parentheses and nested expressions of index texts
		constexpr uint32_t max_depth = 256;

		struct DepthGuard {
			explicit DepthGuard(uint32_t &depth) : depth(depth) {
				if(++depth > max_depth) Parser::error("nesting is too deep\n");
			}
			~DepthGuard() { depth--; }
			uint32_t &depth;
		};

		bool is_operator_char(char c) {
			return c && strchr("=!<>*/%+-&|^~", c) != nullptr;
		}

	} // namespace CompilerExpression

	/*****************************************************************************\
	 *
	 * Constant text
	 *
	\*****************************************************************************/

	uint32_t Compiler::add_text_constant(const String &type, const String &text, const Scope *scope) {
		Constant value = parse_constant(text.get(), scope, true);
		uint64_t flags = value.flags;
		if(type) {
			uint64_t required = get_target_flags(add_type(type, Maxu32, scope));
			uint32_t n = get_type_components(required);
			if((required & FlagFormat) && !(required & (FlagStructure | FlagArray)) && (value.size() == 1 || value.size() == n)) {
				return add_constant(type, convert_constant(value, required));
			}
		}
		if(flags & FlagArray) {
			uint32_t n = get_type_components(flags);
			String element = String(get_type_name(flags & ~(uint64_t)FlagArray));
			uint32_t length = value.size() / n;
			if(length == 0) Parser::error("can't add %sx%u constant\n", element.get(), value.size());
			add_type(element, length, nullptr);
			return add_constant(element + String::format("[%u]", length), value);
		}
		return add_constant(String(get_type_name(flags)), value);
	}

	uint32_t Compiler::read_initializer(const char *s, String &text) {
		// s is at the '='
		const char *begin = s++;
		s += Parser::skipSpaces(s);
		if(*s == ';') Parser::error("unexpected ';'\n");
		s += read_expression(s, text, ",;");
		return (uint32_t)(s - begin);
	}

	/*****************************************************************************\
	 *
	 * Expressions
	 *
	\*****************************************************************************/

	uint32_t Compiler::parse_expression(const char *src, Function &function, Scope *scope, const String &type) {
		const char *s = src;
		uint32_t ret = parse_expression(s, type, function, scope);
		s += skip_blanks(s);
		if(*s == ',') Parser::error("unsupported comma operator\n");
		if(*s) Parser::error("unexpected \"%s\"\n", s);
		return ret;
	}

	uint32_t Compiler::parse_expression(const char *&s, const String &type, Function &function, Scope *scope) {
		using namespace CompilerExpression;
		DepthGuard guard(expression_depth);

		ArrayStack<Code, 128> codes;
		ArrayStack<Code, 128> rpn;
		StringStack<64> name;
		StringStack<64> buffer;
		String token;
		bool is_unary = true;
		bool operand_due = false;			// an operator before waits for its operand
		uint32_t parentheses = 0;

		auto push_operator = [&](Opcode code) {
			// an assignment pops nothing of its own priority: a = b = c stores c into b first
			uint8_t priority = priorities[code];
			while(codes.size()) {
				uint8_t top = priorities[codes.back().code];
				if(top < priority || (code == OpcodeAssign && top == priority)) break;
				rpn.append(codes.back());
				codes.removeBack();
			}
			codes.append(Code(code));
			operand_due = (code != OpcodePostIncrement && code != OpcodePostDecrement);
		};
		// moves operators to the postfix list down to the first that stops
		auto move_operators = [&](auto stops) {
			while(codes.size() && !stops(codes.back().code)) {
				rpn.append(codes.back());
				codes.removeBack();
			}
		};
		auto read_arguments = [&]() {
			s += skip_blanks(s);
			if(*s != '(') Parser::error("expecting '('\n");
			s += Parser::readRegion(s, token, '(', ')');
		};

		// scanning
		while(true) {
			s += skip_blanks(s);
			char c = *s;
			if(c == ',' && parentheses) Parser::error("unsupported comma operator\n");
			if(operand_due && (c == 0 || c == ',' || c == ';' || c == ')' || c == '?' || c == ':')) Parser::error("expecting expression\n");
			if(c == 0 || c == ',' || c == ';') break;
			if(is_operator_char(c)) {
				char n = s[1];
				Opcode code = OpcodeUnknown;
				if((c == '-' && n == '-') || (c == '+' && n == '+')) {
					s += 2;
					if(c == '-') code = (is_unary) ? OpcodePreDecrement : OpcodePostDecrement;
					else code = (is_unary) ? OpcodePreIncrement : OpcodePostIncrement;
				} else if(!is_unary) {
					s++;
					switch(c) {
						case '!': if(n == '=') { s++; code = OpcodeNotEqual; } break;
						case '%': code = OpcodeMod; break;
						case '&': if(n == '&') { s++; code = OpcodeLogicalAnd; } else code = OpcodeBitwiseAnd; break;
						case '*': code = OpcodeMul; break;
						case '+': code = OpcodeAdd; break;
						case '-': code = OpcodeSub; break;
						case '/': code = OpcodeDiv; break;
						case '<':
							if(n == '=') { s++; code = OpcodeLessEqual; }
							else if(n == '<') { s++; code = OpcodeShiftLeft; }
							else code = OpcodeLessThan;
							break;
						case '=': if(n == '=') { s++; code = OpcodeEqual; } else code = OpcodeAssign; break;
						case '>':
							if(n == '>') { s++; code = OpcodeShiftRight; }
							else if(n == '=') { s++; code = OpcodeGreaterEqual; }
							else code = OpcodeGreaterThan;
							break;
						case '^': if(n == '^') { s++; code = OpcodeLogicalXor; } else code = OpcodeBitwiseXor; break;
						case '|': if(n == '|') { s++; code = OpcodeLogicalOr; } else code = OpcodeBitwiseOr; break;
						default: break;
					}
					if(code == OpcodeUnknown) Parser::error("unknown operator\n");
					is_unary = true;
				} else {
					s++;
					if(c == '+') {
						is_unary = false;
						operand_due = true;
						continue;
					}
					if(c == '-') code = OpcodeNegate;
					else if(c == '!') code = OpcodeLogicalNot;
					else if(c == '~') code = OpcodeBitwiseNot;
					else Parser::error("unknown operator\n");
					is_unary = false;
				}
				push_operator(code);
				continue;
			}
			if(c == '(') {
				s++;
				if(++parentheses > max_depth) Parser::error("nesting is too deep\n");
				codes.append(Code(OpcodeParentheses));
				is_unary = true;
				continue;
			}
			if(c == ')') {
				s++;
				move_operators([](Opcode code) { return code == OpcodeParentheses; });
				if(codes.empty()) Parser::error("invalid expression\n");
				codes.removeBack();
				parentheses--;
				is_unary = false;
				continue;
			}
			if(c == '[' && !is_unary) {
				// an index into the value before it: a constructor, a call or parentheses
				String text;
				s += Parser::readRegion(s, text, '[', ']');
				rpn.append(Code(OpcodeSwizzle, String("["), text));
				continue;
			}
			if(c == '?') {
				s++;
				move_operators([](Opcode code) { return code < OpcodeInternal || code > OpcodeLogicalOr; });
				codes.append(Code(OpcodeSelect));
				is_unary = true;
				operand_due = true;
				continue;
			}
			if(c == ':') {
				s++;
				move_operators([](Opcode code) { return code == OpcodeSelect; });
				if(codes.empty()) Parser::error("invalid expression\n");
				is_unary = true;
				operand_due = true;
				continue;
			}

			// operands
			if(Parser::isNumber(s)) {
				s += Parser::readNumber(s, buffer);
				rpn.append(Code(OpcodeConstant, String(buffer)));
				is_unary = false;
				operand_due = false;
				continue;
			}
			if(c == '.') {
				if(is_unary) Parser::error("unexpected '.'\n");
				s++;
				s += Parser::readName(s, buffer);
				if(buffer == "length") {
					s += Parser::expectSymbol(s, '(');
					s += Parser::expectSymbol(s, ')');
				}
				rpn.append(Code(OpcodeSwizzle, String(buffer)));
				is_unary = false;
				continue;
			}
			s += Parser::readName(s, name);
			s += skip_blanks(s);
			is_unary = false;
			operand_due = false;
			if(name == "true" || name == "false") {
				rpn.append(Code(OpcodeValue, add_constant("b32", (name == "true") ? 1 : 0), Maxu32));
				continue;
			}
			uint32_t index = get_variable(name, scope);
			if(index != Maxu32) {
				const Variable &variable = variables[index];
				// a specialization constant is the module's value, never folded
				if(variable.decorations.find((uint32_t)SpvDecorationSpecId)) {
					rpn.append(Code(OpcodeValue, variable.target, Maxu32));
					continue;
				}
				// the value text of a global that is no constant is only where it starts
				bool constant = variable.value && (variable.storage == Maxu32 || variable.decorations.find((uint32_t)SpvDecorationConstant));
				if(constant && (variable.length == Maxu32 || *s != '[')) {
					rpn.append(Code(OpcodeConstant, variable.value));
					continue;
				}
				// a by-value parameter incremented or decremented is written: it becomes a variable
				bool stepped = (codes.size() && (codes.back().code == OpcodePreIncrement || codes.back().code == OpcodePreDecrement));
				if(variable.argument != Maxu32 && variable.structure == Maxu32 && !stepped) {
					const char *t = s;
					for(uint32_t depth = 0; *t; t++) {
						if(*t == '[') depth++;
						else if(*t == ']' && depth) depth--;
						else if(!depth && *t != '.' && !Parser::isLiteral((uint8_t)*t) && !Parser::isSpace((uint8_t)*t)) break;
					}
					stepped = ((t[0] == '+' || t[0] == '-') && t[1] == t[0]);
				}
				if(variable.argument != Maxu32 && *s != '.' && *s != '[' && !stepped) {
					rpn.append(Code(OpcodeValue, variable.target, Maxu32));
					continue;
				}
				if(constant) {
					// a constant array indexed at run time is copied into a variable of the function
					String variable_name = variable.name;
					String variable_type = variable.type;
					String value = variable.value;
					uint32_t length = variable.length;
					uint32_t copy = add_local_variable(function, variable_name, variable_type, length, scope);
					uint32_t copy_type = add_type(variable_type, length, scope);
					add_target(variables[copy].target, copy_type, Maxu32);
					uint32_t constant = add_text_constant(String(), value, scope);
					if(get_target_type(constant) != copy_type) {
						const Constant &values = constants[constant];
						uint64_t element = values.flags & ~(uint64_t)FlagArray;
						Parser::error("can't assign %s[%u] to %s[%u]\n", get_type_name(element).get(), values.size() / get_type_components(element), variable_type.get(), length);
					}
					add_opcode(function, SpvOpStore, { variables[copy].target, constant });
				}
				variable_value = false;
				uint32_t pointer = parse_variable(s, name, function, scope, stepped && variable.argument != Maxu32);
				// the copy of a constant takes no store: it would be lost
				if(constant) readonly_pointers.append(pointer, index);
				if(variable_value) {
					variable_value = false;
					rpn.append(Code(OpcodeValue, pointer, Maxu32));
					continue;
				}
				uint32_t type_id = get_target_type(pointer);
				uint32_t id = num_targets++;
				add_opcode(function, SpvOpLoad, { type_id, id, pointer });
				add_target(id, type_id, get_target_flags(pointer), get_target_length(pointer));
				rpn.append(Code(OpcodeValue, get_loaded_value(function, pointer, id), pointer));
				continue;
			}
			if(get_reference(name, scope) != Maxu32) {
				rpn.append(Code(OpcodeValue, parse_reference(s, name, function, scope, ModeRead, false), Maxu32));
				continue;
			}
			if(get_function(name, String()) != Maxu32) {
				read_arguments();
				rpn.append(Code(OpcodeFunction, String(name), token));
				continue;
			}
			if(internal_functions.find(name.get())) {
				read_arguments();
				rpn.append(Code(OpcodeInternal, String(name), token));
				continue;
			}
			if(external_functions.find(name.get())) {
				read_arguments();
				rpn.append(Code(OpcodeExternal, String(name), token));
				continue;
			}
			auto mapped = types.find(name);
			if(mapped) {
				String type_name = mapped->data;
				if(*s == '<') {
					auto again = types.find(type_name);
					if(again) type_name = again->data;
					String region;
					s += Parser::readRegion(s, region, '<', '>', true);
					type_name.append(region);
					s += skip_blanks(s);
				}
				if(*s == '[') {
					// the size of an array constructor is a constant expression
					uint32_t length = parse_array_length(s, scope);
					type_name.append((length == 0) ? String("[]") : String::format("[%u]", length));
				}
				read_arguments();
				rpn.append(Code(OpcodeType, type_name, token));
				continue;
			}
			uint32_t structure = get_structure(name, scope);
			if(structure != Maxu32) {
				read_arguments();
				rpn.append(Code(OpcodeStructure, structures[structure].target, token));
				continue;
			}
			if(name == "sizeof") {
				read_arguments();
				const char *t = token.get();
				t += skip_blanks(t);
				StringStack<64> measured;
				t += Parser::readName(t, measured);
				t += skip_blanks(t);
				if(*t) Parser::error("too many arguments for %s\n", "sizeof");
				uint32_t size = Maxu32;
				uint32_t measured_structure = get_structure(measured, scope);
				uint32_t measured_variable = (measured_structure == Maxu32) ? get_variable(measured, scope) : Maxu32;
				if(measured_structure != Maxu32) {
					size = structures[measured_structure].stride;
				} else if(measured_variable != Maxu32) {
					uint32_t target = variables[measured_variable].target;
					uint64_t flags = get_target_flags(target);
					if(flags & FlagStructure) size = structures[get_structure(get_target_type(target))].stride;
					else size = get_type_size(flags);
				}
				if(size == Maxu32) Parser::error("unknown type \"%s\"\n", measured.get());
				rpn.append(Code(OpcodeConstant, String::format("%uu", size)));
				continue;
			}
			Parser::error("unexpected \"%s\"\n", name.get());
		}
		while(codes.size()) {
			if(codes.back().code == OpcodeParentheses) Parser::error("invalid expression\n");
			rpn.append(codes.back());
			codes.removeBack();
		}
		if(rpn.empty()) Parser::error("invalid expression\n");

		// evaluation
		ArrayStack<CompilerExpression::Argument, 128> stack;
		auto pop = [&]() {
			if(stack.empty()) Parser::error("stack underflow\n");
			CompilerExpression::Argument ret = stack.back();
			stack.removeBack();
			return ret;
		};
		auto get_id = [&](const CompilerExpression::Argument &argument, const String &required) {
			if(argument.target != Maxu32) return argument.target;
			return add_text_constant(required, argument.value, scope);
		};
		auto push = [&](uint32_t target, uint32_t chain) {
			CompilerExpression::Argument &argument = stack.append();
			argument = CompilerExpression::Argument();
			argument.target = target;
			argument.chain = chain;
		};
		for(const Code &code : rpn) {
			Opcode kind = code.code;
			if(kind == OpcodeValue) {
				push(code.target, code.chain);
			} else if(kind == OpcodeConstant) {
				CompilerExpression::Argument &argument = stack.append();
				argument = CompilerExpression::Argument();
				argument.value = code.value;
			} else if(kind == OpcodeFunction) {
				push(parse_shader_function(code.value.get(), code.name, function, scope), Maxu32);
			} else if(kind == OpcodeInternal) {
				uint32_t id = parse_internal_function(code.value.get(), code.name, function, scope);
				if(id == Maxu32) {
					// a call without a value
					id = num_targets++;
					add_target(id, add_type("void", Maxu32, nullptr), Maxu32);
				}
				push(id, Maxu32);
			} else if(kind == OpcodeExternal) {
				push(parse_external_function(code.value.get(), code.name, function, scope), Maxu32);
			} else if(kind == OpcodeType) {
				push(parse_constructor(code.value.get(), code.name, function, scope), Maxu32);
			} else if(kind == OpcodeStructure) {
				push(parse_structure(code.value.get(), code.target, function, scope), Maxu32);
			} else if(kind >= OpcodeFunction && kind <= OpcodeStructure) {
				Parser::error("unexpected \"%s\"\n", (kind == OpcodeStructure) ? get_target_type_name(code.target).get() : code.name.get());
			} else if(kind == OpcodeSwizzle) {
				uint32_t target = get_id(pop(), String());
				if(code.name == "[") push(parse_index(function, target, code.value, scope), Maxu32);
				else push(parse_swizzle(function, target, code.value), Maxu32);
			} else if(kind >= OpcodePreIncrement && kind <= OpcodePostDecrement) {
				CompilerExpression::Argument argument = pop();
				if(argument.chain == Maxu32) Parser::error("invalid target for %s operator\n", names[kind]);
				uint32_t type_id = get_target_type(argument.target);
				uint64_t flags = get_target_flags(argument.target);
				bool increment = (kind == OpcodePreIncrement || kind == OpcodePostIncrement);
				String type_name = String(get_type_name(flags));
				uint32_t step = Maxu32, opcode = SpvOpNop;
				if(flags & FlagInteger) {
					step = add_constant(type_name, (uint64_t)1);
					opcode = (increment) ? SpvOpIAdd : SpvOpISub;
				} else if(flags & FlagFloat) {
					// a matrix steps column by column
					uint64_t scalar = (flags & FlagMatrix) ? (flags & (FlagFormat | FlagBits)) | FlagScalar : flags;
					step = add_text_constant(String(get_type_name(scalar)), "1.0", scope);
					opcode = (increment) ? SpvOpFAdd : SpvOpFSub;
				} else {
					Parser::error("invalid operator %s for %s\n", names[kind], type_name.get());
				}
				uint32_t id = Maxu32;
				if(flags & FlagMatrix) {
					id = add_column_opcodes(function, opcode, argument.target, step);
				} else {
					id = num_targets++;
					add_opcode(function, opcode, { type_id, id, argument.target, step });
					add_target(id, type_id, Maxu32);
				}
				check_writable(argument.chain);
				add_opcode(function, SpvOpStore, { argument.chain, id });
				if(kind == OpcodePreIncrement || kind == OpcodePreDecrement) push(id, argument.chain);
				else push(argument.target, argument.chain);
			} else if(kind >= OpcodeNegate && kind <= OpcodeBitwiseNot) {
				CompilerExpression::Argument argument = pop();
				if(argument.target == Maxu32) {
					// a literal stays literal text
					Constant value = parse_constant(argument.value.get(), scope, true);
					uint32_t opcode = SpvOpNop;
					if((value.flags & FlagFloat) && kind == OpcodeNegate) opcode = SpvOpFNegate;
					else if((value.flags & FlagInteger) && kind == OpcodeNegate) opcode = SpvOpSNegate;
					else if((value.flags & FlagInteger) && kind == OpcodeBitwiseNot) opcode = SpvOpNot;
					else if((value.flags & FlagBool) && kind == OpcodeLogicalNot) opcode = SpvOpLogicalNot;
					if(opcode == SpvOpNop) Parser::error("unknown operator %s for \"%s\" constant\n", names[kind], get_constant(value, true).get());
					Constant result = value.unary(opcode, 0);
					result.flags = value.flags;
					CompilerExpression::Argument &top = stack.append();
					top = CompilerExpression::Argument();
					top.value = get_constant(result.narrow(), true);
				} else {
					uint64_t flags = get_target_flags(argument.target);
					uint32_t opcode = SpvOpNop;
					bool shape = (flags & FlagScalar) || ((flags & FlagVector) && !(flags & (FlagMatrix | FlagStructure | FlagArray)));
					if(shape && (flags & FlagFloat) && kind == OpcodeNegate) opcode = SpvOpFNegate;
					else if(shape && (flags & FlagInteger) && kind == OpcodeNegate) opcode = SpvOpSNegate;
					else if(shape && (flags & FlagInteger) && kind == OpcodeBitwiseNot) opcode = SpvOpNot;
					else if(shape && (flags & FlagBool) && kind == OpcodeLogicalNot) opcode = SpvOpLogicalNot;
					bool matrix = (flags & FlagMatrix) && (flags & FlagFloat) && !(flags & (FlagStructure | FlagArray | FlagTensor));
					if(matrix && kind == OpcodeNegate) {
						push(add_column_opcodes(function, SpvOpFNegate, argument.target, Maxu32), Maxu32);
						continue;
					}
					if(opcode == SpvOpNop) Parser::error("invalid operator %s for %s\n", names[kind], get_type_name(flags).get());
					push(add_unary_opcode(function, opcode, get_target_type(argument.target), argument.target), Maxu32);
				}
			} else if(kind >= OpcodeMul && kind <= OpcodeLogicalOr) {
				if(stack.size() < 2) Parser::error("stack underflow\n");
				CompilerExpression::Argument right = pop();
				CompilerExpression::Argument left = pop();
				uint32_t target_0 = get_id(left, String());
				uint32_t target_1 = get_id(right, String());
				push(add_operator_opcodes(function, kind, target_0, target_1), Maxu32);
			} else if(kind == OpcodeSelect) {
				if(stack.size() < 2) Parser::error("stack underflow\n");
				CompilerExpression::Argument no = pop();
				CompilerExpression::Argument yes = pop();
				CompilerExpression::Argument condition = pop();
				uint32_t target_0 = get_id(yes, String());
				uint32_t target_1 = get_id(no, String());
				push(add_select_opcode(function, get_id(condition, String()), target_0, target_1), Maxu32);
			} else if(kind == OpcodeAssign) {
				if(stack.size() < 2) Parser::error("stack underflow\n");
				CompilerExpression::Argument value = pop();
				CompilerExpression::Argument destination = pop();
				if(destination.chain == Maxu32) Parser::error("invalid target for %s operator\n", names[OpcodeAssign]);
				// the pointer's type: a stored bool is read as a bool but stored as a uint
				uint32_t type_id = get_target_type(destination.chain);
				uint32_t id = get_id(value, String(get_target_type_name(type_id)));
				id = convert_value(function, type_id, id);
				check_writable(destination.chain);
				add_opcode(function, SpvOpStore, { destination.chain, id });
				push(id, value.chain);
			} else {
				Parser::error("unknown opcode %s\n", names[kind]);
			}
		}
		if(stack.size() != 1) Parser::error("invalid expression\n");

		// the value in the required type
		uint32_t ret = get_id(stack[0], type);
		if(type) {
			uint32_t required = add_type(type, Maxu32, scope);
			uint64_t flags = get_target_flags(required);
			uint64_t value_flags = get_target_flags(ret);
			if(!(value_flags & (FlagStructure | FlagArray)) && get_target_type(ret) != required && (flags & FlagFormat)) {
				ret = add_cast_opcodes(function, flags, ret);
				value_flags = get_target_flags(ret);
				bool scalar = !(value_flags & (FlagVector | FlagMatrix | FlagTensor));
				if((flags & (FlagVector | FlagMatrix | FlagTensor)) && scalar) {
					ret = add_expand_opcode(function, required, ret);
				} else if(!(flags & (FlagVector | FlagMatrix | FlagTensor)) && (value_flags & FlagBool) && (value_flags & FlagVector)) {
					uint32_t id = num_targets++;
					add_opcode(function, SpvOpAny, { required, id, ret });
					add_target(id, required, Maxu32);
					ret = id;
				}
			}
		}
		return ret;
	}

} // namespace Pelk
