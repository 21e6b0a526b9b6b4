// The two expression evaluators of the conditional directives: "if" and
// "elif" expressions over 32-bit integers, and the name expressions of
// "ifdef" and its kin. Both convert to postfix with the shunting-yard scheme
// (operators popped while the stacked priority is at least the new one's)
// and evaluate the postfix queue on a value stack. Every failure gives -1.
#include <cstring>

#include <format/PelkParser.h>

#include "PelkShader.h"

namespace Pelk {

	namespace ShaderExpression {

		// The values index priorities[], so both must change together; NumKinds also serves
		// read_operator() as the mark of an invalid operator.
		enum Kind : uint32_t {
			KindNone = 0,
			KindMarker,
			KindOperand,
			KindNot,
			KindNeg,
			KindMul,
			KindDiv,
			KindAdd,
			KindSub,
			KindLess,
			KindGreater,
			KindLessEqual,
			KindGreaterEqual,
			KindEqual,
			KindNotEqual,
			KindAnd,
			KindOr,
			NumKinds,
		};

		// A higher number binds tighter. The marker's 0 is below every operator's priority, so
		// popping by priority stops at an open parenthesis.
		constexpr uint8_t priorities[NumKinds] = { 0, 0, 0, 7, 7, 6, 6, 5, 5, 4, 4, 4, 4, 3, 3, 2, 1 };

		struct Code {
			uint32_t kind;
			int32_t value;
		};

		enum Opcode : uint32_t {
			OpcodeNone = 0,
			OpcodeMarker,
			OpcodeUndefined,
			OpcodeDefined,
			OpcodeNot,
			OpcodeAnd,
			OpcodeOr,
			NumOpcodes,
		};

		// Indexed by Opcode: "!" binds tighter than "&&", and "&&" tighter than "||"; the marker's
		// 0 again stops the popping.
		constexpr uint8_t opcode_priorities[NumOpcodes] = { 0, 0, 0, 0, 3, 2, 1 };

		// nesting of macro values inside one "if" expression, and the names it may look into
		constexpr uint32_t MaxDepth = 64;
		// The depth limit alone does not bound the work: if each macro names the next one twice,
		// 20 levels already mean over a million lookups.
		constexpr uint32_t MaxNames = 1u << 16;

		// wrapping 32-bit arithmetic: the expression text decides the operands
		int32_t wrap(uint32_t value) { return (int32_t)value; }

		// the operator kind at s, with the characters it takes; NumKinds when invalid
		uint32_t read_operator(const char *s, bool operand, uint32_t &size) {
			// The operand flag tells the two meanings of a character apart: where a value is
			// expected, "-" negates and "!" inverts; after a value, "-" subtracts and "!" must
			// start "!=".
			size = 1;
			char c = s[0], n = s[1];
			if(operand) {
				if(c == '-') return KindNeg;
				if(c == '!') return KindNot;
				return NumKinds;
			}
			switch(c) {
				case '*': return KindMul;
				case '/': return KindDiv;
				case '+': return KindAdd;
				case '-': return KindSub;
				case '<': if(n == '=') { size = 2; return KindLessEqual; } return KindLess;
				case '>': if(n == '=') { size = 2; return KindGreaterEqual; } return KindGreater;
				case '=': size = 2; return (n == '=') ? KindEqual : NumKinds;
				case '!': size = 2; return (n == '=') ? KindNotEqual : NumKinds;
				case '&': size = 2; return (n == '&') ? KindAnd : NumKinds;
				case '|': size = 2; return (n == '|') ? KindOr : NumKinds;
			}
			return NumKinds;
		}

		bool apply(uint32_t kind, int32_t left, int32_t right, int32_t &ret) {
			uint32_t l = (uint32_t)left, r = (uint32_t)right;
			switch(kind) {
				case KindMul: ret = wrap(l * r); return true;
				case KindDiv:
					// Neither case may reach the division, which is undefined for them. Division
					// by zero gives 0, and -2147483648 / -1 wraps around to -2147483648.
					if(right == 0) ret = 0;
					else if(right == -1) ret = wrap(0u - l);
					else ret = left / right;
					return true;
				case KindAdd: ret = wrap(l + r); return true;
				case KindSub: ret = wrap(l - r); return true;
				case KindLess: ret = (left < right); return true;
				case KindGreater: ret = (left > right); return true;
				case KindLessEqual: ret = (left <= right); return true;
				case KindGreaterEqual: ret = (left >= right); return true;
				case KindEqual: ret = (left == right); return true;
				case KindNotEqual: ret = (left != right); return true;
				// Both sides have been computed by now, there is no short circuit; "0 && 1 / 0"
				// still works because the division gives 0.
				case KindAnd: ret = (left != 0 && right != 0); return true;
				case KindOr: ret = (left != 0 || right != 0); return true;
			}
			return false;
		}

		// Operands are pushed and operators replace their operands with the result: "1 + 2 * 3"
		// arrives as 1 2 3 * + and leaves 7.
		int32_t evaluate(const Array<Code> &output) {
			ArrayStack<int32_t, 128> values;
			for(const Code &code : output) {
				if(code.kind == KindOperand) {
					values.append(code.value);
				} else if(code.kind == KindNeg || code.kind == KindNot) {
					if(values.empty()) return -1;
					int32_t &value = values[values.size() - 1];
					value = (code.kind == KindNeg) ? wrap(0u - (uint32_t)value) : (value == 0);
				} else {
					if(values.size() < 2) return -1;
					int32_t right = values[values.size() - 1];
					int32_t &left = values[values.size() - 2];
					// The result goes into the left operand's slot, so only the right one is
					// removed; apply() takes its inputs by value, which makes the shared slot
					// harmless.
					if(!apply(code.kind, left, right, left)) return -1;
					values.removeBack();
				}
			}
			// Exactly one value must remain: an empty text leaves none and "1 2" leaves two, and
			// both fail.
			return (values.size() == 1) ? values[0] : -1;
		}

	} // namespace ShaderExpression

	int32_t Shader::State::evaluate_value(const char *text) const {
		// One budget is shared by reference across the whole recursion, so it limits the
		// expression and not each macro value.
		uint32_t budget = ShaderExpression::MaxNames;
		return evaluate_value(text, 0, budget);
	}

	int32_t Shader::State::evaluate_value(const char *text, uint32_t depth, uint32_t &budget) const {
		using namespace ShaderExpression;
		// a macro whose value leads back to itself: the whole expression fails
		if(depth >= MaxDepth) budget = 0;
		if(budget == 0) return -1;
		ArrayStack<Code, 128> operators;
		ArrayStack<Code, 128> output;
		bool operand = true;
		const char *s = text;
		for(;;) {
			s += Parser::skipSpaces(s);
			char c = *s;
			if(c == 0 || (c == '/' && (s[1] == '/' || s[1] == '*'))) break;
			// The zero character has to be handled before this test, since strchr() also finds the
			// terminator of its string.
			if(strchr("=!<>&|*/+-", c)) {
				uint32_t size = 0;
				uint32_t kind = read_operator(s, operand, size);
				if(kind == NumKinds) return -1;
				s += size;
				// Popping equal priorities makes operators group from the left: in "8 - 3 - 2" the
				// first minus is output before the second is stacked, giving 3. In "1 + 2 * 3" the
				// plus stays below the "*".
				while(!operators.empty() && priorities[operators[operators.size() - 1].kind] >= priorities[kind]) {
					output.append(operators[operators.size() - 1]);
					operators.removeBack();
				}
				operators.append(Code { kind, 0 });
				operand = !operand;
			} else if(c == '(') {
				s++;
				operators.append(Code { KindMarker, 0 });
				operand = true;
			} else if(c == ')') {
				s++;
				while(!operators.empty() && operators[operators.size() - 1].kind != KindMarker) {
					output.append(operators[operators.size() - 1]);
					operators.removeBack();
				}
				// No marker was found, so this parenthesis was never opened.
				if(operators.empty()) return -1;
				operators.removeBack();
				operand = false;
			} else if(Parser::isDecimal((uint8_t)c)) {
				int32_t value = String::toi32(s, 10);
				s += Parser::skipDecimal(s);
				output.append(Code { KindOperand, value });
				operand = false;
			} else {
				String name;
				s += Parser::readName(s, name);
				// A name that is not a macro keeps the value 0.
				int32_t value = 0;
				// Both "defined A" and "defined(A)" are accepted; the name is only looked up, its
				// value is not evaluated.
				if(name == "defined") {
					s += Parser::skipSpaces(s);
					bool parenthesis = (*s == '(');
					if(parenthesis) s++;
					String macro;
					s += Parser::readName(s, macro);
					if(parenthesis) {
						s += Parser::skipSpaces(s);
						if(*s != ')') return -1;
						s++;
					}
					value = is_macro(macro.get());
				} else {
					auto it = macros.find(name);
					// A macro defined as its own name counts as 0, without entering the recursion.
					if(it && it->data.value != name) {
						// This cannot wrap below zero: the budget is nonzero on entry, and the
						// loop is left as soon as a nested call returns with it at 0.
						budget--;
						value = evaluate_value(it->data.value.get(), depth + 1, budget);
						// An empty budget, also the sign of too deep a nesting, ends every outer
						// level in turn, so no level goes on to look up its remaining names.
						if(budget == 0) return -1;
					}
				}
				output.append(Code { KindOperand, value });
				operand = false;
			}
		}
		while(!operators.empty()) {
			const Code &code = operators[operators.size() - 1];
			// A marker still on the stack is a parenthesis that was not closed.
			if(code.kind == KindMarker) return -1;
			output.append(code);
			operators.removeBack();
		}
		return evaluate(output);
	}

	// Names turn into OpcodeDefined or OpcodeUndefined as they are read, and macro values play no
	// part. With only A defined, "A && !B" becomes Defined, Undefined, Not, And and gives 1.
	int32_t Shader::State::evaluate_ifdef(const char *text) const {
		using namespace ShaderExpression;
		ArrayStack<uint32_t, 128> operators;
		ArrayStack<uint32_t, 128> output;
		bool operand = true;
		const char *s = text;
		auto push = [&](uint32_t opcode) {
			while(!operators.empty() && opcode_priorities[operators[operators.size() - 1]] >= opcode_priorities[opcode]) {
				output.append(operators[operators.size() - 1]);
				operators.removeBack();
			}
			operators.append(opcode);
			operand = !operand;
		};
		for(;;) {
			s += Parser::skipSpaces(s);
			char c = *s;
			if(c == 0 || (c == '/' && (s[1] == '/' || s[1] == '*'))) break;
			if(c == '!' || c == '&' || c == '|') {
				if(operand) {
					if(c != '!') return -1;
					s++;
					push(OpcodeNot);
				} else {
					// Only "&&" and "||" may follow a name: a single "&" or "|" fails, and so does
					// "!", as there is no "!=" here.
					if(s[1] != c || c == '!') return -1;
					s += 2;
					push((c == '&') ? OpcodeAnd : OpcodeOr);
				}
			} else if(c == '(') {
				s++;
				operators.append(OpcodeMarker);
				operand = true;
			} else if(c == ')') {
				s++;
				while(!operators.empty() && operators[operators.size() - 1] != OpcodeMarker) {
					output.append(operators[operators.size() - 1]);
					operators.removeBack();
				}
				if(operators.empty()) return -1;
				operators.removeBack();
				operand = false;
			} else {
				String name;
				s += Parser::readName(s, name);
				output.append(is_macro(name.get()) ? OpcodeDefined : OpcodeUndefined);
				operand = false;
			}
		}
		while(!operators.empty()) {
			uint32_t opcode = operators[operators.size() - 1];
			if(opcode == OpcodeMarker) return -1;
			output.append(opcode);
			operators.removeBack();
		}
		ArrayStack<int32_t, 128> values;
		for(uint32_t opcode : output) {
			if(opcode == OpcodeDefined || opcode == OpcodeUndefined) {
				values.append(opcode == OpcodeDefined);
			} else if(opcode == OpcodeNot) {
				if(values.empty()) return -1;
				int32_t &value = values[values.size() - 1];
				value = !value;
			} else {
				if(values.size() < 2) return -1;
				int32_t right = values[values.size() - 1];
				int32_t &left = values[values.size() - 2];
				left = (opcode == OpcodeAnd) ? (left && right) : (left || right);
				values.removeBack();
			}
		}
		// The pushed values are 0 or 1 and the operators keep them so; -1 therefore always means a
		// malformed expression, an empty one included.
		return (values.size() == 1) ? values[0] : -1;
	}

} // namespace Pelk
