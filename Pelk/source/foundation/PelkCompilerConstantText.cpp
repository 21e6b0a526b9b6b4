// Constant expressions evaluated at compile time (array sizes, layout values,
// const initialisers) by a shunting-yard walk that folds as it goes, and the
// text of a constant, which the evaluator reads back.
#include <bit>
#include <cstring>

#include <spirv/unified1/spirv.h>
#include <spirv/unified1/GLSL.std.450.h>

#include <format/PelkParser.h>

#include "PelkCompiler.h"

namespace Pelk {

	namespace CompilerConstantText {

		// The order is load-bearing: names and priorities are indexed by it, and the evaluator
		// tests ranges, OpcodeMul to OpcodeBitwiseOr for the binary operators and up to
		// OpcodeConstant for entries that must not act as operators. A new binary operator belongs
		// inside that range, with an entry in both tables.
		enum Opcode : uint8_t {
			OpcodeUnknown = 0,
			OpcodeParentheses,
			OpcodeConstant,
			OpcodeNegate,
			OpcodeBitwiseNot,
			OpcodeMul,
			OpcodeDiv,
			OpcodeMod,
			OpcodeAdd,
			OpcodeSub,
			OpcodeShiftLeft,
			OpcodeShiftRight,
			OpcodeBitwiseAnd,
			OpcodeBitwiseXor,
			OpcodeBitwiseOr,
			NumOpcodes,
		};

		// Indexed by Opcode, for the texts of error messages.
		const char *const names[NumOpcodes] = {
			"Unknown", "Parentheses", "Constant", "Negate", "BitwiseNot", "Mul", "Div", "Mod",
			"Add", "Sub", "ShiftLeft", "ShiftRight", "BitwiseAnd", "BitwiseXor", "BitwiseOr",
		};

		// A higher number binds tighter: unary 7, then * / % at 6, + - at 5, shifts at 4, and &,
		// ^, | at 3, 2, 1. The 0 of a parenthesis is not compared, since push_operator stops at it
		// first.
		const uint8_t priorities[NumOpcodes] = { 0, 0, 0, 7, 7, 6, 6, 6, 5, 5, 4, 4, 3, 2, 1 };

		// One entry of the operator stack or of the postfix list; value has a meaning only when
		// code is OpcodeConstant.
		struct Code {
			Opcode code = OpcodeUnknown;
			Compiler::Constant value;
		};

		// the folds of the GLSL.std.450 functions a constant expression may call
		struct Function {
			const char *name;
			// Part of the lookup key together with the name, which is how atan with one argument
			// and atan with two reach different instructions.
			uint32_t arguments;
			// The GLSL.std.450 instruction number, handed to the fold along with SpvOpExtInst.
			uint32_t index;
		};
		const Function functions[] = {
			{ "abs", 1, GLSLstd450FAbs }, { "radians", 1, GLSLstd450Radians }, { "degrees", 1, GLSLstd450Degrees },
			{ "sin", 1, GLSLstd450Sin }, { "cos", 1, GLSLstd450Cos }, { "tan", 1, GLSLstd450Tan },
			{ "asin", 1, GLSLstd450Asin }, { "acos", 1, GLSLstd450Acos }, { "atan", 1, GLSLstd450Atan },
			{ "exp", 1, GLSLstd450Exp }, { "log", 1, GLSLstd450Log }, { "exp2", 1, GLSLstd450Exp2 },
			{ "log2", 1, GLSLstd450Log2 }, { "sqrt", 1, GLSLstd450Sqrt }, { "normalize", 1, GLSLstd450Normalize },
			{ "atan", 2, GLSLstd450Atan2 }, { "pow", 2, GLSLstd450Pow }, { "min", 2, GLSLstd450FMin }, { "max", 2, GLSLstd450FMax },
		};

		// the top-level arguments of a parenthesised text
		void split_arguments(const String &text, Array<String> &arguments) {
			// An empty text adds nothing, so a call with empty parentheses has zero arguments.
			// Commas inside an argument's own parentheses have to stay with it, as each piece is
			// later parsed as a whole expression.
			const char *s = text.get();
			while(*s) {
				String argument;
				s += Parser::readRegion(s, argument, 0, ',');
				arguments.append(argument);
				if(*s == ',') s++;
			}
		}

		// the width and kind of a literal's suffix: u, l, ul, lf, hf, s, us
		uint64_t literal_flags(const String &number, bool is_float) {
			// Steps over the digits so that what remains is the suffix. Hexadecimal needs its own
			// walk because e is a digit there: in 0x1eu the suffix is u, while in 1.5e-3lf the
			// exponent is skipped and lf remains.
			const char *s = number.get();
			if(s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
				s += 2;
				while(Parser::isHexadecimal((uint8_t)*s)) s++;
			} else {
				while(Parser::isDecimal((uint8_t)*s) || *s == '.') s++;
				if(*s == 'e' || *s == 'E') {
					s++;
					if(*s == '+' || *s == '-') s++;
					while(Parser::isDecimal((uint8_t)*s)) s++;
				}
			}
			StringStack<8> suffix(s);
			// Setting bit 0x20 lowers ASCII letters, so UL and ul compare the same.
			for(uint32_t i = 0; i < suffix.size(); i++) suffix[i] = (char)(suffix[i] | 0x20);
			if(is_float) {
				if(suffix == "lf") return Compiler::Flag64Bit | Compiler::FlagFloat;
				if(suffix == "hf") return Compiler::Flag16Bit | Compiler::FlagFloat;
				// Any other suffix, or none, gives a 32-bit float; the integer branch likewise
				// ends in a signed 32-bit type.
				return Compiler::Flag32Bit | Compiler::FlagFloat;
			}
			if(suffix == "u") return Compiler::Flag32Bit | Compiler::FlagUInt;
			if(suffix == "l") return Compiler::Flag64Bit | Compiler::FlagSInt;
			if(suffix == "ul") return Compiler::Flag64Bit | Compiler::FlagUInt;
			if(suffix == "s") return Compiler::Flag16Bit | Compiler::FlagSInt;
			if(suffix == "us") return Compiler::Flag16Bit | Compiler::FlagUInt;
			return Compiler::Flag32Bit | Compiler::FlagSInt;
		}

		// the widest width bit of a fold result
		uint64_t result_width(uint64_t flags) {
			// Tested from the widest down, since a fold may carry the width bits of both operands:
			// 64 and 32 together give 64. Zero means no width bit was set, and callers handle that
			// case themselves.
			if(flags & Compiler::Flag64Bit) return Compiler::Flag64Bit;
			if(flags & Compiler::Flag32Bit) return Compiler::Flag32Bit;
			if(flags & Compiler::Flag16Bit) return Compiler::Flag16Bit;
			return 0;
		}

		// an integer result wrapped to its width, as the module will hold it;
		// floating values stay doubles until they are registered
		Compiler::Constant narrow_result(const Compiler::Constant &value) {
			if(value.size() == 0 || (value.flags & Compiler::FlagFloat)) return value;
			Compiler::Constant ret(value);
			uint64_t width = result_width(ret.flags);
			// Leaves a single width bit before narrowing, so the wrap is made at one definite
			// width.
			if(width) ret.flags = (ret.flags & ~(uint64_t)Compiler::FlagBits) | width;
			return ret.narrow();
		}

		// the fewest significant digits that read back as the value at its width
		// (a 32-bit value as its float), so that a folded value keeps every bit
		void append_float(String &d, double value, uint64_t flags) {
			// 16-bit values take a fixed precision and skip the read-back search below.
			if(flags & Compiler::Flag16Bit) {
				String::fromf64(d, value, 12, true, true);
				return;
			}
			bool wide = (flags & Compiler::Flag64Bit) != 0;
			StringStack<64> text;
			// Tries ever longer texts until one reads back to the same bits; 17 significant digits
			// are enough for any double, so the last attempt serves as the fallback. For 0.1 at 32
			// bits the first try already matches. Comparing bits rather than values keeps -0.0
			// apart from 0.0.
			for(uint32_t digits = 1; digits <= 17; digits++) {
				text.clear();
				String::fromf64(text, value, digits, true, true);
				double read = String::tof64(text.get());
				if(wide ? std::bit_cast<uint64_t>(read) == std::bit_cast<uint64_t>(value) : std::bit_cast<uint32_t>((float)read) == std::bit_cast<uint32_t>((float)value)) break;
			}
			d.append(text.get());
		}

	} // namespace CompilerConstantText

	/*****************************************************************************\
	 *
	 * Evaluation
	 *
	\*****************************************************************************/

	Compiler::Constant Compiler::parse_constant(const char *src, const Scope *scope, bool internal) {
		using namespace CompilerConstantText;
		// constructor arguments are parsed inside: nested, their texts copies
		DepthGuard guard(constant_depth);
		TextGuard text_guard(*this, strlen(src));
		// Operators and open parentheses waiting for their right side; they move to rpn once an
		// operator of equal or lower priority, a closing parenthesis or the end of the text
		// arrives.
		ArrayStack<Code, 8> codes;
		// The expression in postfix order: 1 + 2 * 3 becomes 1 2 3 Mul Add.
		ArrayStack<Code, 8> rpn;
		// True where an operand may start, which makes a minus there a negation instead of a
		// subtraction.
		bool is_unary = true;
		bool operand_due = false;			// an operator before waits for its operand

		auto push_operator = [&](Opcode code) {
			// Popping on equal priority makes operators group to the left: in 8 - 4 - 2 the second
			// minus moves the first to rpn, giving (8 - 4) - 2 = 2. An open parenthesis stops the
			// loop, so operators outside it are not applied early.
			while(codes.size() && codes.back().code != OpcodeParentheses && priorities[codes.back().code] >= priorities[code]) {
				rpn.append(codes.back());
				codes.removeBack();
			}
			Code c;
			c.code = code;
			codes.append(c);
			operand_due = true;
		};
		// A finished operand goes straight to rpn, and the next sign is then read as a binary
		// operator.
		auto push_constant = [&](const Constant &value) {
			Code c;
			c.code = OpcodeConstant;
			c.value = value;
			rpn.append(c);
			is_unary = false;
			operand_due = false;
		};

		const char *s = src;
		while(true) {
			s += Parser::skipSpaces(s);
			char c = *s;
			// Catches "1 +" and "(1 +)" here with a clear message, before evaluation would run out
			// of operands.
			if(operand_due && (c == 0 || c == ')')) Parser::error("expecting expression\n");
			if(c == 0) break;
			// Commas between the arguments of constructors and functions are consumed with their
			// region further down, so one seen here stands outside any call.
			if(c == ',') Parser::error("unsupported comma operator\n");
			// The check for the terminating zero has to come first, because strchr also finds the
			// terminator of its own string and would take the end of the text for an operator.
			if(strchr("<>*/%+-&|^~", c)) {
				s++;
				Opcode code = OpcodeUnknown;
				if(is_unary) {
					if(c == '+') {
						// A unary plus changes nothing and leaves no opcode, but it still demands
						// an operand after it.
						is_unary = false;
						operand_due = true;
						continue;
					}
					if(c == '-') code = OpcodeNegate;
					else if(c == '~') code = OpcodeBitwiseNot;
					else Parser::error("unknown constant operator\n");
				} else {
					switch(c) {
						case '*': code = OpcodeMul; break;
						case '/': code = OpcodeDiv; break;
						case '%': code = OpcodeMod; break;
						case '+': code = OpcodeAdd; break;
						case '-': code = OpcodeSub; break;
						case '&': code = OpcodeBitwiseAnd; break;
						case '^': code = OpcodeBitwiseXor; break;
						case '|': code = OpcodeBitwiseOr; break;
						// Only the doubled form is an operator; a single < or > leaves the code
						// unknown and is refused below.
						case '<': if(*s == '<') { s++; code = OpcodeShiftLeft; } break;
						case '>': if(*s == '>') { s++; code = OpcodeShiftRight; } break;
						default: break;
					}
					if(code == OpcodeUnknown) Parser::error("unknown constant operator\n");
				}
				push_operator(code);
				// After a binary operator the next sign is unary, so 1 - -2 is read as Sub
				// followed by Negate.
				is_unary = !is_unary;
				continue;
			}
			if(c == '(') {
				s++;
				Code code;
				// The marker goes on the operator stack only and never into rpn; the matching
				// closing parenthesis removes it.
				code.code = OpcodeParentheses;
				codes.append(code);
				is_unary = true;
				continue;
			}
			if(c == ')') {
				s++;
				// Moves the operators of this group to rpn, down to the marker. If no marker is
				// found, the closing parenthesis has no partner.
				while(codes.size() && codes.back().code != OpcodeParentheses) {
					rpn.append(codes.back());
					codes.removeBack();
				}
				if(codes.empty()) Parser::error("invalid expression\n");
				codes.removeBack();
				// A closed group counts as an operand, so in (1) - 2 the minus subtracts.
				is_unary = false;
				continue;
			}
			if(Parser::isDecimal((uint8_t)c) || (c == '.' && Parser::isDecimal((uint8_t)s[1]))) {
				StringStack<64> number;
				const char *begin = s;
				s += Parser::readNumber(s, number);
				Constant value(1);
				bool is_float = Parser::isFloat(number.get());
				uint64_t flags = literal_flags(number, is_float);
				if(is_float) {
					value.setf64(0, String::tof64(number.get()));
				} else if(Parser::isSigned(number.get()) || Parser::isUnsigned(number.get())) {
					uint32_t size = 0;
					// The sign is not part of the literal, as it was handled as an operator.
					// Signed literals are therefore checked against the unsigned limit: in
					// -2147483648 the digits pass as 2147483648, and the wrapping after the
					// literal and after the negation ends at the intended value.
					uint64_t raw = String::tou64(number.get(), &size);
					// a literal's value must fit its type's width (an unsuffixed literal 32 bits)
					if(!(flags & Flag64Bit) && raw > ((flags & Flag16Bit) ? 0xffffull : 0xffffffffull)) {
						Parser::error("constant %s is out of range\n", number.get());
					}
					if(flags & FlagUInt) value.setu64(0, raw);
					else value.seti64(0, (int64_t)raw);
				} else {
					(void)begin;
					Parser::error("can't parse constant \"%s\"\n", number.get());
				}
				value.flags = flags | FlagScalar;
				push_constant(narrow_result(value));
				continue;
			}

			StringStack<64> name;
			s += Parser::readName(s, name);
			s += Parser::skipSpaces(s);
			if(name == "true" || name == "false") {
				Constant value(FlagScalar | Flag32Bit, 1);
				value.setb32(0, name == "true");
				push_constant(value);
				continue;
			}
			if(scope) {
				// Variables are looked up before types and functions, so a variable hides either
				// of the same name. Without a scope this step is skipped.
				uint32_t index = get_variable(name, scope);
				if(index != Maxu32) {
					const Variable &variable = variables[index];
					// its value is the device's, known when the pipeline is made
					if(variable.decorations.find((uint32_t)SpvDecorationSpecId)) Parser::error("specialization constant %s in a constant expression\n", variable.name.get());
					if(variable.decorations.find((uint32_t)SpvDecorationConstant)) {
						// The constant is stored as text and evaluated again on each use. It is
						// parsed with internal set, whatever the caller passed, so type names in
						// it are looked up among the internal ones. The copy keeps the text
						// independent of the variables table during the nested parse.
						String text = variable.value;
						push_constant(parse_constant(text.get(), scope, true));
						continue;
					}
					// An array of known length accepts .length() with empty parentheses and
					// nothing else.
					if(variable.length != Maxu32 && *s == '.') {
						s++;
						StringStack<64> member;
						String arguments;
						s += Parser::readName(s, member);
						s += Parser::readRegion(s, arguments, '(', ')');
						if(member != "length" || arguments) Parser::error("unknown array function %s(%s)\n", member.get(), arguments.get());
						Constant value(FlagScalar | Flag32Bit, 1);
						value.setu64(0, variable.length);
						push_constant(value);
						continue;
					}
					Parser::error("\"%s\" is not a constant variable\n", variable.name.get());
				}
			}
			StringStack<64> type;
			// Internal text already uses internal type names, so the name is kept as it is; source
			// text has its name translated through types. An empty type afterwards means the name
			// is not a type.
			if(internal && internal_types.find(name)) type = name;
			else if(!internal && types.find(name)) type = types[name];
			if(type) {
				uint64_t flags = get_type_flags(type);
				if(*s == '[') {
					String size;
					s += Parser::readRegion(s, size, '[', ']');
					s += Parser::skipSpaces(s);
					// With this flag the component count check below is skipped, since an array
					// holds as many values as its arguments supply.
					flags |= FlagArray;
				}
				String text;
				s += Parser::readRegion(s, text, '(', ')');
				Array<String> arguments;
				split_arguments(text, arguments);
				Constant value(flags, 0);
				// Each argument is a full expression, parsed recursively, and its components are
				// added one after another, so a vector among the arguments counts with all its
				// components.
				for(const String &argument : arguments) {
					Constant c = parse_constant(argument.get(), scope, internal);
					if(c.size()) value.append(c, 0, 0);
				}
				uint32_t n = get_type_components(flags);
				if(n > 1 && value.size() == 1 && (flags & FlagMatrix) && !(flags & FlagArray)) {
					// a matrix of one scalar has it on the diagonal
					uint32_t rows = get_type_components(flags & ~(uint64_t)FlagMatrix);
					Constant diagonal(flags, n);
					// The step of rows + 1 walks the diagonal: with 3 rows and 9 components it
					// fills 0, 4 and 8.
					for(uint32_t k = 0; k * rows + k < n; k++) diagonal.values[k * rows + k] = value.values[0];
					value = diagonal;
				} else if(n > 1 && value.size() == 1) {
					// A single scalar is spread over all components of a vector, or of an array's
					// element type.
					value = value.expand(n);
				}
				if(value.size() != n && !(flags & FlagArray)) Parser::error("can't parse constant \"%s(%s)\"\n", name.get(), text.get());
				// The constructor's type replaces whatever flags the arguments brought, and it
				// must be set before narrowing, which wraps to the width found in the flags.
				value.flags = flags;
				push_constant(narrow_result(value));
				continue;
			}
			// Being a known external function is not enough: the name must also appear in the
			// functions table with this number of arguments, otherwise an error follows.
			if(external_functions.find(name.get())) {
				String text;
				s += Parser::readRegion(s, text, '(', ')');
				Array<String> texts;
				split_arguments(text, texts);
				ArrayStack<Constant, 4> arguments;
				for(const String &argument : texts) arguments.append(parse_constant(argument.get(), scope, internal));
				const CompilerConstantText::Function *function = nullptr;
				for(const auto &f : CompilerConstantText::functions) {
					if(name == f.name && arguments.size() == f.arguments) function = &f;
				}
				if(function == nullptr) Parser::error("unknown function \"%s(%s)\"\n", name.get(), text.get());
				Constant value;
				if(function->arguments == 1) value = arguments[0].unary(SpvOpExtInst, function->index);
				else value = arguments[0].binary(SpvOpExtInst, arguments[1], function->index);
				// the folds of these functions are floating for every kind
				uint64_t width = result_width(value.flags);
				// The widest width of the arguments survives as a single bit, and 32 bits is
				// assumed when there is none.
				value.flags = (value.flags & ~(uint64_t)(FlagFormat | FlagBits)) | FlagFloat | ((width) ? width : Flag32Bit);
				push_constant(narrow_result(value));
				continue;
			}
			Parser::error("unexpected \"%s\"\n", name.get());
		}
		// The end of the text closes every pending operator, top first. A parenthesis still on the
		// stack was never closed.
		while(codes.size()) {
			if(codes.back().code == OpcodeParentheses) Parser::error("invalid expression\n");
			rpn.append(codes.back());
			codes.removeBack();
		}
		// Reached by an empty text and by a bare pair of parentheses.
		if(rpn.empty()) Parser::error("invalid expression\n");

		// Evaluates the postfix list: constants are pushed, and operators replace their operands
		// with the result.
		ArrayStack<Constant, 8> stack;
		for(const Code &code : rpn) {
			if(code.code == OpcodeConstant) {
				stack.append(code.value);
			} else if(code.code == OpcodeNegate || code.code == OpcodeBitwiseNot) {
				if(stack.empty()) Parser::error("stack underflow\n");
				Constant value = stack.back();
				stack.removeBack();
				if(code.code == OpcodeNegate) {
					stack.append(narrow_result(value.negate()));
				} else {
					// Complement is defined for integers alone, so a floating operand is refused
					// instead of being converted.
					if(!(value.flags & FlagInteger)) Parser::error("unknown operator %s for \"%s\"\n", names[code.code], get_type_name(value.flags).get());
					stack.append(narrow_result(value.unary(SpvOpNot, 0)));
				}
			} else if(code.code >= OpcodeMul && code.code <= OpcodeBitwiseOr) {
				if(stack.size() < 2) Parser::error("stack underflow\n");
				// The right operand was pushed last and comes off first; for 7 - 2 that gives
				// right 2 and left 7. Swapping the two would break subtraction, division, modulo
				// and shifts.
				Constant right = stack.back();
				stack.removeBack();
				Constant left = stack.back();
				stack.removeBack();
				uint32_t opcode = SpvOpNop;
				// One floating operand makes the whole operation floating, and then modulo, shifts
				// and bitwise operators are errors.
				if((left.flags | right.flags) & FlagFloat) {
					switch(code.code) {
						case OpcodeMul: opcode = SpvOpFMul; break;
						case OpcodeDiv: opcode = SpvOpFDiv; break;
						case OpcodeAdd: opcode = SpvOpFAdd; break;
						case OpcodeSub: opcode = SpvOpFSub; break;
						default: Parser::error("unknown operator %s for \"%s\" and \"%s\"\n", names[code.code], get_type_name(left.flags).get(), get_type_name(right.flags).get());
					}
				} else {
					switch(code.code) {
						case OpcodeMul: opcode = SpvOpIMul; break;
						case OpcodeDiv: opcode = SpvOpSDiv; break;
						case OpcodeMod: opcode = SpvOpSMod; break;
						case OpcodeAdd: opcode = SpvOpIAdd; break;
						case OpcodeSub: opcode = SpvOpISub; break;
						case OpcodeShiftLeft: opcode = SpvOpShiftLeftLogical; break;
						// The left operand's kind alone picks the shift: a signed -8 >> 1 keeps
						// its sign and gives -4, while an unsigned value is filled with zeros.
						case OpcodeShiftRight: opcode = (left.flags & FlagSInt) ? SpvOpShiftRightArithmetic : SpvOpShiftRightLogical; break;
						case OpcodeBitwiseAnd: opcode = SpvOpBitwiseAnd; break;
						case OpcodeBitwiseXor: opcode = SpvOpBitwiseXor; break;
						default: opcode = SpvOpBitwiseOr; break;
					}
				}
				// Wrapping after every step, not once at the end, lets the next operation see the
				// value the module would hold: (4294967295u + 1u) / 2u gives 0, not 2147483648.
				stack.append(narrow_result(left.binary(opcode, right, 0)));
			} else if(code.code <= OpcodeConstant) {
				Parser::error("unknown opcode %s\n", names[code.code]);
			}
		}
		// Operands without an operator between them, as in "1 2", leave more than one value here.
		if(stack.size() != 1) Parser::error("invalid expression\n");
		return stack[0];
	}

	uint32_t Compiler::parse_layout_value(const String &text) {
		// Evaluated in the global scope with source type names, so a layout value may refer to a
		// global constant.
		Constant value = parse_constant(text.get(), &global, false);
		// 0xFFFFFFFF stands for a qualifier without value
		int64_t number = value.geti64(0);
		// The range check is made on 64 bits before the cast, so a negative or too large number is
		// reported instead of wrapping into a valid looking one.
		if((value.flags & FlagFloat) || number < 0 || number >= (int64_t)Maxu32) Parser::error("invalid layout value %s\n", text.get());
		return (uint32_t)number;
	}

	// Reads "name" or "name = expression" entries separated by commas and appends them to items,
	// which is not cleared first. Empty text is accepted and adds nothing.
	void Compiler::parse_layout_items(const String &text, Array<LayoutItem> &items, bool lower) {
		const char *s = text.get();
		while(true) {
			s += Parser::skipSpaces(s);
			if(*s == 0) break;
			LayoutItem &item = items.append();
			// Starts from the defaults, which an entry without "=" keeps as its value.
			item = LayoutItem();
			s += Parser::readName(s, item.name);
			if(lower) {
				// Lowers the name alone; the value expression keeps its case, since it may name
				// constants.
				for(uint32_t i = 0; i < item.name.size(); i++) {
					if(Parser::isUpper((uint8_t)item.name[i])) item.name[i] = (char)(item.name[i] | 0x20);
				}
			}
			s += Parser::skipSpaces(s);
			if(*s == '=') {
				s++;
				s += Parser::skipSpaces(s);
				String expression;
				s += read_expression(s, expression, ",");
				item.value = parse_layout_value(expression);
			}
			s += Parser::skipSpaces(s);
			if(*s == 0) break;
			if(*s != ',') Parser::error("invalid layout qualifiers\n");
			s++;
			s += Parser::skipSpaces(s);
			// A comma must be followed by another entry, so a trailing one is an error.
			if(*s == 0) Parser::error("invalid layout qualifiers\n");
		}
	}

	/*****************************************************************************\
	 *
	 * Text of a constant
	 *
	\*****************************************************************************/

	String Compiler::get_constant(const Constant &value, bool internal) const {
		// One component is written as a plain literal, several as a constructor call of the type.
		// Literal suffixes follow what literal_flags accepts, so parse_constant can restore the
		// type.
		String ret;
		uint64_t flags = value.flags;
		uint32_t size = value.size();
		if(size > 1) {
			StringStack<64> name = get_type_name(flags);
			// Drops the last two characters of an array type's name, because the element count in
			// brackets is written after it below.
			if((flags & FlagArray) && name.size() >= 2) name.resize(name.size() - 2);
			if(!internal) {
				// Turns the internal name into the source one for text meant for the source side;
				// a name not in the table stays unchanged.
				auto it = internal_types.find(name);
				if(it) name = it->data;
			}
			ret.append(name);
			if(flags & FlagArray) {
				uint32_t n = get_type_components(flags);
				// The count is in elements, not components: 6 values of a two-component type give
				// [3]. The test for zero avoids a division by zero.
				ret.append(String::format("[%u]", (n) ? size / n : 0));
			}
			ret.append('(');
		}
		for(uint32_t i = 0; i < size; i++) {
			if(i) ret.append(", ");
			if(flags & FlagFloat) {
				// Inside a constructor the width suffix is left out: the type name carries the
				// width, and the evaluator reads floating literals as doubles whatever their
				// suffix.
				CompilerConstantText::append_float(ret, value.f64(i), flags);
				// the width is kept where it is not the default, so the text reads back the same
				if(size == 1 && (flags & Flag64Bit)) ret.append("lf");
				else if(size == 1 && (flags & Flag16Bit)) ret.append("hf");
			} else if(flags & FlagUInt) {
				String::fromu64(ret, value.u64(i));
				// Unlike the 16-bit suffix, the 64-bit one is kept inside constructors too,
				// because the evaluator rejects a literal above 32 bits without it.
				if(flags & Flag64Bit) ret.append("ul");
				else if((flags & Flag16Bit) && size == 1) ret.append("us");
				else ret.append('u');
			} else if(flags & FlagSInt) {
				String::fromi64(ret, value.i64(i));
				if(flags & Flag64Bit) ret.append('l');
				else if((flags & Flag16Bit) && size == 1) ret.append('s');
			} else if(flags & FlagBool) {
				ret.append((value.b32(i)) ? "true" : "false");
			}
		}
		if(size > 1) ret.append(')');
		return ret;
	}

	/*****************************************************************************\
	 *
	 * Registration from text
	 *
	\*****************************************************************************/

	uint32_t Compiler::add_constant(const String &type, const String &value) {
		if(value.empty()) Parser::error("invalid value\n");
		// Without a type, the text decides: true or false, then a floating, signed or unsigned
		// number, and otherwise the name at its start, as in a constructor call, which becomes the
		// type for a second pass.
		if(type.empty()) {
			if(value == "true") return add_constant("b32", 1);
			if(value == "false") return add_constant("b32", 0);
			// Numbers travel as 64 raw bits: floating ones as the bits of a double even for f32,
			// integers as their 64-bit pattern.
			if(Parser::isFloat(value.get())) return add_constant("f32", std::bit_cast<uint64_t>(String::tof64(value.get())));
			if(Parser::isSigned(value.get())) return add_constant("i32", (uint64_t)String::toi64(value.get()));
			if(Parser::isUnsigned(value.get())) return add_constant("u32", String::tou64(value.get()));
			StringStack<64> name;
			Parser::readName(value.get(), name);
			return add_constant(String(name), value);
		}
		// Keyed by type and exact text, so a repeat returns its id without parsing, while 1.0 and
		// 1.00 have separate keys.
		String key = String::format("%s_const_%s", type.get(), value.get());
		auto found = type_targets.find(key);
		if(found) return found->data;
		uint64_t flags = get_target_flags(add_type(type, Maxu32, nullptr));

		// one number by the kind of the type
		auto read_number = [&](const char *s, uint64_t &raw) -> uint32_t {
			// The kind of the type, not the look of the number, decides how it is read: 1 for a
			// floating type becomes 1.0. The result is the length of the number, for the caller to
			// step over.
			if(flags & FlagFloat) raw = std::bit_cast<uint64_t>(String::tof64(s));
			else if(flags & FlagUInt) raw = String::tou64(s);
			else if(flags & FlagSInt) raw = (uint64_t)String::toi64(s);
			else Parser::error("invalid value \"%s\" for %s\n", value.get(), type.get());
			return Parser::skipNumber(s);
		};

		uint32_t id = Maxu32;
		const char *s = value.get();
		if(flags & FlagBool) {
			if(value == "true") id = add_constant(type, 1);
			else if(value == "false") id = add_constant(type, 0);
			else Parser::error("invalid value \"%s\" for %s\n", value.get(), type.get());
		} else if(Parser::isNumber(s)) {
			uint64_t raw = 0;
			s += read_number(s, raw);
			s += Parser::skipSpaces(s);
			if(*s) Parser::error("unexpected \"%s\"\n", s);
			id = add_constant(type, raw);
		} else {
			if(!Parser::isAlpha((uint8_t)*s)) Parser::error("invalid value \"%s\" for %s\n", value.get(), type.get());
			StringStack<64> name;
			String text;
			s += Parser::readName(s, name);
			s += Parser::readRegion(s, text, '(', ')');
			// The constructor name must match the requested type exactly; no conversion between
			// types is made here.
			if(name != type) Parser::error("invalid value \"%s\" for %s\n", value.get(), type.get());
			Array<String> arguments;
			CompilerConstantText::split_arguments(text, arguments);
			Constant constant(arguments.size());
			for(uint32_t i = 0; i < arguments.size(); i++) {
				const char *argument = arguments[i].get();
				// Arguments must be numbers: nested constructors and named constants are refused
				// here, unlike in parse_constant.
				if(!Parser::isNumber(argument)) Parser::error("invalid value \"%s\" for %s\n", value.get(), type.get());
				read_number(argument, constant.values[i].u64);
			}
			s += Parser::skipSpaces(s);
			if(*s) Parser::error("unexpected \"%s\"\n", s);
			id = add_constant(type, constant);
		}
		// Stored only once registration has succeeded, so rejected text leaves no entry.
		type_targets.append(key, id);
		return id;
	}

} // namespace Pelk
