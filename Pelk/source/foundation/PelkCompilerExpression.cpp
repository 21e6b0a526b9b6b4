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
			bool branch = false;			// "&&", "||" with the right operand text, "?:" with both texts
		};

		// one entry of the evaluation stack: an id, or constant text while target is Maxu32
		struct Argument {
			uint32_t target = Maxu32;
			uint32_t chain = Maxu32;
			String value;
		};

		// nested parentheses in one expression
		constexpr uint32_t max_parentheses = 256;

		bool is_operator_char(char c) {
			return c && strchr("=!<>*/%+-&|^~", c) != nullptr;
		}

		// The operands that "&&", "||" and "?:" may skip, found in one pass over the
		// expression before it is scanned: for each operator the end of the operand
		// it guards (for a '?' also its ':'), and the places where the text has a
		// side effect or reads through an index known only at run time. Offsets are
		// from the start of the expression.
		struct Branches {
			struct Entry {
				uint32_t position = 0;			// of the operator
				uint32_t middle = Maxu32;		// the ':' of a '?'
				uint32_t end = Maxu32;
			};
			Array<Entry> entries;				// by position
			Array<uint32_t> hazards;			// by position
			uint32_t next = 0;					// the first entry the scanner has not reached

			// the entry of the operator at the position, reached in the order of the text
			const Entry *find(uint32_t position) {
				while(next < entries.size() && entries[next].position < position) next++;
				if(next < entries.size() && entries[next].position == position) return &entries[next];
				return nullptr;
			}
			bool has_hazard(uint32_t begin, uint32_t end) const {
				uint32_t low = 0, high = hazards.size();
				while(low < high) {
					uint32_t middle = (low + high) / 2;
					if(hazards[middle] < begin) low = middle + 1;
					else high = middle;
				}
				return low < hazards.size() && hazards[low] < end;
			}
		};

		uint32_t skip_string(const char *s) {
			const char *begin = s++;
			while(*s && *s != '"') s += (*s == '\\' && s[1]) ? 2 : 1;
			if(*s) s++;
			return (uint32_t)(s - begin);
		}

		// '=' at s assigns: it is no part of "==", "!=", "<=", ">="
		bool is_assignment(const char *begin, const char *s) {
			return s[0] == '=' && s[1] != '=' && (s == begin || !strchr("=!<>", s[-1]));
		}

		// The operand ends of the expression at src: an operand ends at the first
		// operator of its level that binds as loosely as its own or more, at the
		// closing bracket of its level or at the end of the expression; the middle
		// operand of "?:" at its ':', the last one also at the ':' of an outer "?:".
		// The characters of the expression.
		uint32_t find_operands(const char *src, Branches &branches) {
			enum Kind : uint8_t { KindAnd, KindOr, KindMiddle, KindLast };
			struct Pending {
				uint32_t entry;
				uint32_t depth;
				Kind kind;
			};
			ArrayStack<Pending, 32> pending;
			uint32_t depth = 0;
			const char *s = src;
			// the innermost operands of this level end here while they take the test
			auto close = [&](auto test) {
				while(pending.size() && pending.back().depth == depth && test(pending.back().kind)) {
					branches.entries[pending.back().entry].end = (uint32_t)(s - src);
					pending.removeBack();
				}
			};
			auto open = [&](Kind kind) {
				Branches::Entry &entry = branches.entries.append();
				entry = Branches::Entry();
				entry.position = (uint32_t)(s - src);
				pending.append(Pending { branches.entries.size() - 1, depth, kind });
			};
			auto any = [](Kind) { return true; };
			auto logical = [](Kind kind) { return kind == KindAnd || kind == KindOr; };
			while(*s) {
				if(Parser::isComment(s)) {
					s += Parser::skipComment(s);
					continue;
				}
				char c = *s;
				if(c == '"') {
					s += skip_string(s);
				} else if(c == '(' || c == '[' || c == '{') {
					depth++;
					s++;
				} else if(c == ')' || c == ']' || c == '}') {
					if(depth == 0) break;
					close(any);
					depth--;
					s++;
				} else if(depth == 0 && (c == ',' || c == ';')) {
					break;
				} else if(c == '&' && s[1] == '&') {
					close([](Kind kind) { return kind == KindAnd; });
					open(KindAnd);
					s += 2;
				} else if(c == '^' && s[1] == '^') {
					close([](Kind kind) { return kind == KindAnd; });
					s += 2;
				} else if(c == '|' && s[1] == '|') {
					close(logical);
					open(KindOr);
					s += 2;
				} else if(c == '?') {
					close(logical);
					open(KindMiddle);
					s++;
				} else if(c == ':') {
					close([](Kind kind) { return kind != KindMiddle; });
					if(pending.size() && pending.back().depth == depth) {
						branches.entries[pending.back().entry].middle = (uint32_t)(s - src);
						pending.back().kind = KindLast;
					}
					s++;
				} else if(is_assignment(src, s)) {
					close([](Kind kind) { return kind != KindMiddle; });
					s++;
				} else {
					s += (c == '=' || ((c == '!' || c == '<' || c == '>') && s[1] == '=')) ? 2 : 1;
				}
			}
			uint32_t end = (uint32_t)(s - src);
			for(const Pending &p : pending) branches.entries[p.entry].end = end;
			return end;
		}

		// built-in functions that compute from their arguments only: sampling (its
		// coordinates are clamped), queries, bit casts, comparisons, bit fields, derivatives
		const char *const pure_prefixes[] = { "texture", "lessThan", "greaterThan", "bitfield", "dFd", "fwidth", "sampler" };
		const char *const pure_names[] = {
			"outerProduct", "transpose", "floatBitsToInt", "floatBitsToUint", "intBitsToFloat", "uintBitsToFloat", "doubleBitsToInt64",
			"doubleBitsToUint64", "int64BitsToDouble", "uint64BitsToDouble", "mod", "dot", "equal", "notEqual", "any", "all", "isnan",
			"isinf", "not", "bitCount", "imageSize", "nonuniformEXT", "accelerationStructureEXT", "coopMatMulAdd",
		};

		// a call a skipped operand must not make: a function of the shader, a built-in
		// one that writes, synchronises, reads memory at run-time coordinates or
		// depends on the invocations that run it, and modf and frexp with their out arguments
		bool is_hazard_call(Compiler &compiler, const String &name) {
			if(compiler.get_function(name, String()) != Maxu32) return true;
			if(compiler.internal_functions.find(name.get())) {
				for(const char *prefix : pure_prefixes) {
					if(strncmp(name.get(), prefix, strlen(prefix)) == 0) return false;
				}
				for(const char *pure : pure_names) {
					if(name == pure) return false;
				}
				return true;
			}
			if(compiler.external_functions.find(name.get())) return (name == "modf" || name == "frexp");
			return false;
		}

		// a constant array indexed in the text is copied into a variable of the function,
		// which shadows the constant's name in the scope from then on
		void add_constant_copy(Compiler &compiler, Compiler::Function &function, uint32_t index, Compiler::Scope *scope) {
			const Compiler::Variable &variable = compiler.variables[index];
			String variable_name = variable.name;
			String variable_type = variable.type;
			String value = variable.value;
			uint32_t length = variable.length;
			uint32_t copy = compiler.add_local_variable(function, variable_name, variable_type, length, scope);
			uint32_t copy_type = compiler.add_type(variable_type, length, scope);
			compiler.add_target(compiler.variables[copy].target, copy_type, Maxu32);
			uint32_t constant = compiler.add_text_constant(String(), value, scope);
			if(compiler.get_target_type(constant) != copy_type) {
				const Compiler::Constant &values = compiler.constants[constant];
				uint64_t element = values.flags & ~(uint64_t)Compiler::FlagArray;
				Parser::error("can't assign %s[%u] to %s[%u]\n", Compiler::get_type_name(element).get(), values.size() / Compiler::get_type_components(element), variable_type.get(), length);
			}
			compiler.add_opcode(function, SpvOpStore, { compiler.variables[copy].target, constant });
			compiler.constant_copies.append(copy, index);
		}

		// the value text of a variable is a constant to substitute; that of a global
		// that is no constant is only where it starts
		bool is_constant_variable(const Compiler::Variable &variable) {
			return variable.value && (variable.storage == Maxu32 || variable.decorations.find((uint32_t)SpvDecorationConstant));
		}

		// The hazards of the first size characters at src: calls of hazard functions,
		// assignments, increments and decrements, indices that are no literal, buffer
		// references, and divisions and remainders by a value that is no literal
		// (an integer division by zero is undefined). The constant arrays indexed
		// there are copied now, in the block that holds every branch.
		void find_hazards(Compiler &compiler, Compiler::Function &function, Compiler::Scope *scope, const char *src, uint32_t size, Branches &branches) {
			const char *s = src;
			const char *end = src + size;
			bool member = false;
			// a number at t, alone before the character when one is given
			auto is_literal = [](const char *t, char next) {
				t += Parser::skipSpaces(t);
				if(!Parser::isNumber(t)) return false;
				t += Parser::skipNumber(t);
				t += Parser::skipSpaces(t);
				return next == 0 || *t == next;
			};
			while(s < end) {
				if(Parser::isComment(s)) {
					s += Parser::skipComment(s);
					continue;
				}
				char c = *s;
				uint32_t offset = (uint32_t)(s - src);
				if(Parser::isAlpha((uint8_t)c) || c == '_') {
					const char *begin = s;
					while(Parser::isLiteral((uint8_t)*s)) s++;
					if(member) {
						member = false;
						continue;
					}
					String name(begin, (uint32_t)(s - begin));
					const char *t = s + Parser::skipSpaces(s);
					if(*t == '(') {
						if(is_hazard_call(compiler, name)) branches.hazards.append(offset);
					} else if(compiler.get_reference(name, scope) != Maxu32) {
						branches.hazards.append(offset);
					} else if(*t == '[') {
						uint32_t index = compiler.get_variable(name, scope);
						if(index != Maxu32 && is_constant_variable(compiler.variables[index]) && compiler.variables[index].length != Maxu32) {
							add_constant_copy(compiler, function, index, scope);
						}
					}
					continue;
				}
				if(Parser::isSpace((uint8_t)c)) {
					s++;
					continue;
				}
				member = false;
				if(Parser::isDecimal((uint8_t)c) || (c == '.' && Parser::isDecimal((uint8_t)s[1]))) {
					s += Parser::skipNumber(s);
					continue;
				}
				if(c == '"') {
					s += skip_string(s);
					continue;
				}
				if(c == '.') {
					member = true;
				} else if(c == '[') {
					const char *t = s + 1;
					t += Parser::skipSpaces(t);
					if(*t != ']' && !is_literal(t, ']')) branches.hazards.append(offset);
				} else if(is_assignment(src, s) || ((c == '+' || c == '-') && s[1] == c)) {
					branches.hazards.append(offset);
					s += (c == '=') ? 1 : 2;
					continue;
				} else if((c == '/' || c == '%') && !is_literal(s + 1, 0)) {
					branches.hazards.append(offset);
				} else if(c == '=' || ((c == '!' || c == '<' || c == '>') && s[1] == '=')) {
					s += 2;
					continue;
				}
				s++;
			}
		}

		// the text holds nothing but blanks
		bool is_blank(const char *s, const char *end) {
			while(s < end) {
				if(Parser::isComment(s)) s += Parser::skipComment(s);
				else if(Parser::isSpace((uint8_t)*s)) s++;
				else return false;
			}
			return true;
		}

	} // namespace CompilerExpression

	/*****************************************************************************\
	 *
	 * Branches
	 *
	\*****************************************************************************/

	namespace CompilerExpression {

		// OpBranch L; L: the label of a block opened behind the current one
		uint32_t add_block(Compiler &compiler, Compiler::Function &function) {
			uint32_t label = compiler.num_targets++;
			compiler.add_opcode(function, SpvOpBranch, { label });
			compiler.add_opcode(function, SpvOpLabel, { label });
			return label;
		}

		// the label of the block the words end in, from a label at position on
		uint32_t get_block(Compiler &compiler, Compiler::Function &function, uint32_t position) {
			uint32_t ret = Maxu32;
			const Array<uint32_t> &words = function.opcodes;
			for(uint32_t i = position; i < words.size();) {
				uint32_t size = Compiler::get_size(words[i]);
				if(size == 0) break;
				if(Compiler::get_opcode(words[i]) == SpvOpLabel) ret = words[i + 1];
				i += size;
			}
			// a label patched later can't be named by OpPhi
			if(ret == Maxu32) ret = add_block(compiler, function);
			return ret;
		}

		// condition ? yes : no with each value compiled in a block of its own and brought
		// to the selection's type there: OpSelectionMerge M, OpBranchConditional c T F,
		// T: yes, F: no, M: OpPhi. For "&&" and "||" the values are bools and the side
		// without text is the constant the operator gives when it skips the other one.
		uint32_t add_branches(Compiler &compiler, Compiler::Function &function, Opcode code, uint32_t condition, const String &yes, const String &no, Compiler::Scope *scope) {
			uint32_t bool_type = compiler.add_type("b32", Maxu32, nullptr);
			auto compile = [&](const String &text) {
				if(text.empty()) return compiler.add_constant("b32", (code == OpcodeLogicalOr) ? 1 : 0);
				uint32_t value = compiler.parse_expression(text.get(), function, scope, String());
				if(code != OpcodeSelect && compiler.get_target_type(value) != bool_type) {
					// the operator's refusal, or its own for a bool vector
					uint64_t flags = compiler.get_target_flags(value);
					value = compiler.add_operator_opcodes(function, code, condition, value);
					if(compiler.get_target_type(value) != bool_type) Parser::error("invalid operator %s for %s and %s\n", names[code], Compiler::get_type_name(compiler.get_target_flags(condition)).get(), Compiler::get_type_name(flags).get());
				}
				return value;
			};
			compiler.add_opcode(function, SpvOpSelectionMerge, { Maxu32, SpvSelectionControlMaskNone });
			uint32_t merge_position = function.opcodes.size() - 2;
			compiler.add_opcode(function, SpvOpBranchConditional, { condition, compiler.num_targets, Maxu32 });
			uint32_t no_position = function.opcodes.size() - 1;
			uint32_t yes_position = function.opcodes.size();
			compiler.add_opcode(function, SpvOpLabel, { compiler.num_targets++ });
			uint32_t target_0 = compile(yes);
			uint32_t block_0 = get_block(compiler, function, yes_position);
			compiler.add_opcode(function, SpvOpBranch, { Maxu32 });
			uint32_t yes_end = function.opcodes.size() - 2;
			function.opcodes[no_position] = compiler.num_targets;
			no_position = function.opcodes.size();
			compiler.add_opcode(function, SpvOpLabel, { compiler.num_targets++ });
			uint32_t target_1 = compile(no);
			uint32_t type = (code == OpcodeSelect) ? compiler.get_select_type(condition, target_0, target_1) : bool_type;
			target_1 = compiler.convert_value(function, type, target_1);
			if(compiler.get_target_type(target_0) != type) {
				// the first value's conversion moves to the end of its block, before its branch
				uint32_t opcode = function.opcode;
				uint32_t size = function.opcodes.size();
				target_0 = compiler.convert_value(function, type, target_0);
				uint32_t count = function.opcodes.size() - size;
				Array<uint32_t> words;
				words.append(function.opcodes.get() + size, count);
				function.opcodes.resize(size);
				function.opcodes.insert(yes_end, words);
				function.opcode = opcode;
				for(uint32_t &position : function.labels) position += (position >= yes_end) ? count : 0;
				yes_end += count;
				no_position += count;
			}
			uint32_t block_1 = get_block(compiler, function, no_position);
			uint32_t merge = compiler.num_targets++;
			compiler.add_opcode(function, SpvOpBranch, { merge });
			function.opcodes[merge_position] = merge;
			function.opcodes[yes_end + 1] = merge;
			compiler.add_opcode(function, SpvOpLabel, { merge });
			uint32_t id = compiler.num_targets++;
			compiler.add_opcode(function, SpvOpPhi, { type, id, target_0, block_0, target_1, block_1 });
			compiler.add_target(id, type, Maxu32);
			return id;
		}

		// left && right: right runs when left is true; left || right: when it is false
		uint32_t add_logical_branch(Compiler &compiler, Compiler::Function &function, Opcode code, uint32_t left, const String &text, Compiler::Scope *scope) {
			if(compiler.get_target_type(left) != compiler.add_type("b32", Maxu32, nullptr)) {
				// no bool: both operands for the operator's refusal
				uint32_t right = compiler.parse_expression(text.get(), function, scope, String());
				return compiler.add_operator_opcodes(function, code, left, right);
			}
			if(code == OpcodeLogicalAnd) return add_branches(compiler, function, code, left, text, String(), scope);
			return add_branches(compiler, function, code, left, String(), text, scope);
		}

		// condition ? yes : no
		uint32_t add_select_branch(Compiler &compiler, Compiler::Function &function, uint32_t condition, const String &yes, const String &no, Compiler::Scope *scope) {
			if(compiler.get_target_type(condition) != compiler.add_type("b32", Maxu32, nullptr)) {
				// a vector selects by components, anything else is refused: both values
				uint32_t target_0 = compiler.parse_expression(yes.get(), function, scope, String());
				uint32_t target_1 = compiler.parse_expression(no.get(), function, scope, String());
				return compiler.add_select_opcode(function, condition, target_0, target_1);
			}
			return add_branches(compiler, function, OpcodeSelect, condition, yes, no, scope);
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

	void Compiler::throw_depth() {
		Parser::error("nesting is too deep\n");
	}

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

		// the operands "&&", "||" and "?:" skip must not run then
		const char *start = s;
		Branches branches;
		uint32_t size = find_operands(s, branches);
		TextGuard text_guard(*this, size);
		if(branches.entries.size()) find_hazards(*this, function, scope, s, size, branches);
		auto is_branch = [&](uint32_t begin, uint32_t end) {
			return !is_blank(start + begin, start + end) && branches.has_hazard(begin, end);
		};

		// short stacks: the frame is on the native stack at every level of nesting
		ArrayStack<Code, 8> codes;
		ArrayStack<Code, 16> rpn;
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
					const Branches::Entry *entry = (code == OpcodeLogicalAnd || code == OpcodeLogicalOr) ? branches.find((uint32_t)(s - start) - 2) : nullptr;
					if(entry && is_branch(entry->position + 2, entry->end)) {
						// the right operand is compiled where it runs, an operator of one operand
						push_operator(code);
						Code &top = codes.back();
						top.branch = true;
						top.value.copy(s, (uint32_t)(start + entry->end - s));
						rpn.append(top);
						codes.removeBack();
						s = start + entry->end;
						is_unary = false;
						operand_due = false;
						continue;
					}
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
				if(++parentheses > max_parentheses) Parser::error("nesting is too deep\n");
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
				const Branches::Entry *entry = branches.find((uint32_t)(s - start));
				s++;
				move_operators([](Opcode code) { return code < OpcodeInternal || code > OpcodeLogicalOr; });
				if(entry && entry->middle != Maxu32 && !is_blank(s, start + entry->middle) && !is_blank(start + entry->middle + 1, start + entry->end) &&
					(branches.has_hazard(entry->position + 1, entry->middle) || branches.has_hazard(entry->middle + 1, entry->end))) {
					// both values are compiled where they run, an operator of the condition
					Code &select = rpn.append();
					select = Code(OpcodeSelect, String(s, (uint32_t)(start + entry->middle - s)), String(start + entry->middle + 1, entry->end - entry->middle - 1));
					select.branch = true;
					s = start + entry->end;
					is_unary = false;
					operand_due = false;
					continue;
				}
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
				bool constant = is_constant_variable(variable);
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
				// a constant array indexed at run time is copied into a variable of the function
				if(constant) add_constant_copy(*this, function, index, scope);
				variable_value = false;
				uint32_t pointer = parse_variable(s, name, function, scope, stepped && variable.argument != Maxu32);
				// the copy of a constant takes no store: it would be lost
				if(constant) readonly_pointers.append(pointer, index);
				else if(auto copied = constant_copies.find(index)) readonly_pointers.append(pointer, copied->data);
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
		ArrayStack<CompilerExpression::Argument, 8> stack;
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
			} else if(code.branch && kind == OpcodeSelect) {
				uint32_t condition = get_id(pop(), String());
				push(add_select_branch(*this, function, condition, code.name, code.value, scope), Maxu32);
			} else if(code.branch) {
				uint32_t left = get_id(pop(), String());
				push(add_logical_branch(*this, function, kind, left, code.value, scope), Maxu32);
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
