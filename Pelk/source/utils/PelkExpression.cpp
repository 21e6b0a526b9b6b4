// One reader and one evaluator serve every getter: a getter class gives the
// result type, its operator characters, literals, names, calls and opcodes.
// Reading is operator precedence with an explicit operator stack, so
// parentheses nest without limit; a call evaluates its arguments by nested
// evaluations on their texts, which is the only recursion and is bounded.
#include <bit>
#include <cmath>
#include <cstring>

#include <format/PelkParser.h>

#include "PelkExpression.h"

namespace Pelk {

	namespace Expression {

		// Indexed by Opcode, so the rows must follow the order of that enum. A higher number binds
		// tighter. Parentheses has 0, below the lowest infix priority of 1, which keeps an open
		// '(' on the operator stack when an infix operator pops its stronger neighbours.
		const uint8_t priorities[NumOpcodes] = {
			0, 0, 0,		// Unknown, Parentheses, Constant
			11, 11,			// Negate, BitwiseNot
			10, 10, 10,		// Mul, Div, Mod
			9, 9,			// Add, Sub
			8, 8,			// ShiftLeft, ShiftRight
			7, 7, 7, 7,		// LessThan, GreaterThan, LessEqual, GreaterEqual
			6, 6,			// Equal, NotEqual
			5, 4, 3,		// BitwiseAnd, BitwiseXor, BitwiseOr
			2, 1,			// LogicalAnd, LogicalOr
		};

		// Indexed by Opcode like the priorities; evaluate prints these names when an operator
		// lacks operands.
		const char *const names[NumOpcodes] = {
			"Unknown", "Parentheses", "Constant", "Negate", "BitwiseNot", "Mul", "Div", "Mod", "Add", "Sub",
			"ShiftLeft", "ShiftRight", "LessThan", "GreaterThan", "LessEqual", "GreaterEqual", "Equal", "NotEqual",
			"BitwiseAnd", "BitwiseXor", "BitwiseOr", "LogicalAnd", "LogicalOr",
		};

		namespace {

			/*****************************************************************************\
			 *
			 * Operators
			 *
			\*****************************************************************************/

			enum OperatorSet {
				// The set is a template argument of read_operator, so each getter fixes at compile
				// time which characters are operators and which of them may stand before an
				// operand.
				SetSigned,		// the 13 characters "=!<>*/%+-&|^~"
				SetUnsigned,	// the same without the prefix '-'
				SetFloat,		// '*', '+', '-', '/'
				SetMatrix,		// the float characters, only the infix '*' accepted
			};

			// Marked noreturn because read_operator ends some of its paths here without returning
			// a length.
			[[noreturn]] void unknown_operator(char c) {
				Parser::error("unknown operator '%c'\n", c);
			}

			// The operator at s: its length (0 when s holds no operator character of
			// the set) and its opcode (OpcodeUnknown for the prefix '+', which pushes
			// nothing). A character of the set without a form in its position raises.
			template <OperatorSet Set> uint32_t read_operator(const char *s, bool unary, Opcode &opcode) {
				char c = s[0];
				constexpr bool integer = (Set == SetSigned || Set == SetUnsigned);
				if constexpr(integer) {
					if(c != '=' && c != '!' && c != '<' && c != '>' && c != '*' && c != '/' && c != '%' && c != '+' && c != '-' && c != '&' && c != '|' && c != '^' && c != '~') return 0;
				} else {
					// Returning 0 is no error: evaluate then tries the same character as a
					// parenthesis, a literal or a name. For floats a '%' or '<' therefore isn't
					// seen as an operator at all.
					if(c != '*' && c != '+' && c != '-' && c != '/') return 0;
				}
				// The same character can mean two things, and only the position decides: in "2--1"
				// the first '-' is read with unary false and gives Sub, the second with unary true
				// and gives Negate.
				if(unary) {
					// The length of 1 still moves the reader past the '+', while OpcodeUnknown
					// tells evaluate to push nothing.
					if(Set != SetMatrix && c == '+') { opcode = OpcodeUnknown; return 1; }
					// Under SetUnsigned a prefix '-' falls through to the error, so "-1" raises
					// there while "2-1" is an ordinary Sub.
					if((Set == SetSigned || Set == SetFloat) && c == '-') { opcode = OpcodeNegate; return 1; }
					if(integer && c == '~') { opcode = OpcodeBitwiseNot; return 1; }
					unknown_operator(c);
				}
				if constexpr(Set == SetMatrix) {
					if(c != '*') unknown_operator(c);
				}
				// s[0] is a character of the set and not the terminator, so s[1] is at worst the
				// terminating zero and may be read.
				char n = s[1];
				switch(c) {
					case '*': opcode = OpcodeMul; return 1;
					case '/': opcode = OpcodeDiv; return 1;
					case '+': opcode = OpcodeAdd; return 1;
					case '-': opcode = OpcodeSub; return 1;
					case '%': opcode = OpcodeMod; return 1;
					case '^': opcode = OpcodeBitwiseXor; return 1;
					case '<':
						// The two-character forms are tested before the single one, or "a<=b"
						// would be read as '<' followed by a stray '='.
						if(n == '=') { opcode = OpcodeLessEqual; return 2; }
						if(n == '<') { opcode = OpcodeShiftLeft; return 2; }
						opcode = OpcodeLessThan;
						return 1;
					case '>':
						if(n == '=') { opcode = OpcodeGreaterEqual; return 2; }
						if(n == '>') { opcode = OpcodeShiftRight; return 2; }
						opcode = OpcodeGreaterThan;
						return 1;
					case '&':
						if(n == '&') { opcode = OpcodeLogicalAnd; return 2; }
						opcode = OpcodeBitwiseAnd;
						return 1;
					case '|':
						if(n == '|') { opcode = OpcodeLogicalOr; return 2; }
						opcode = OpcodeBitwiseOr;
						return 1;
					case '=':
						// There is no assignment and no logical not, so a lone '=' here and a lone
						// '!' below raise instead of yielding an opcode.
						if(n != '=') unknown_operator(c);
						opcode = OpcodeEqual;
						return 2;
					case '!':
						if(n != '=') unknown_operator(c);
						opcode = OpcodeNotEqual;
						return 2;
					default:
						// Reached by '~' between two operands, as in "1~2": it belongs to the
						// integer sets but has no infix form.
						unknown_operator(c);
				}
			}

			/*****************************************************************************\
			 *
			 * Reader and evaluator
			 *
			\*****************************************************************************/

			// The copy of a region is the text itself unless a line comment in it
			// was joined or lost carriage returns.
			bool is_raw(const String &copy, const char *begin, const char *end) {
				// The sizes are compared first, which keeps memcmp within both ranges.
				if(copy.size() != (size_t)(end - begin) || memcmp(copy.get(), begin, copy.size()) != 0) return false;
				// Any "//" rejects the region, even one inside a quoted literal or one that was
				// copied unchanged; the caller then works on the copy, which costs time but not
				// correctness.
				return (strstr(copy.get(), "//") == nullptr);
			}

			// Calls f(text) for each top-level comma-separated argument of the
			// parenthesised list at list (a trailing comma is ignored) and returns the
			// bytes of the list. Each argument is evaluated in place, cut out of the
			// text by a zero over the byte after it, which is restored afterwards:
			// nested calls share the one text instead of each copying the rest of it.
			// The copies the tokenizer makes only locate the arguments; one is passed
			// on when it differs from the text.
			template <class Function> uint32_t for_each_argument(char *list, Function &&function) {
				// The blanks after '(' are skipped because the token is compared from this
				// position on.
				char *begin = list + 1 + Parser::skipSpaces(list + 1);
				char *end = nullptr;
				uint32_t length = 0;
				{
					StringStack<64> token;
					length = Parser::readRegion(list, token, '(', ')', false, false);
					char *stop = list + length;
					// the list ends at its ')', or unclosed at the end of the text
					if(stop[-1] == ')' && stop - 1 >= begin && is_raw(token, begin, stop - 1)) end = stop - 1;
					else if(is_raw(token, begin, stop)) end = stop;
					else {
						StringStack<64> buffer;
						const char *b = token.get();
						// The arguments are cut out of the joined token here, each in its own
						// copy, so nothing is written into the text. The bytes returned still
						// count the original list, which is what the caller has to skip.
						while(*b) {
							b += Parser::readRegion(b, buffer, 0, ',', false, false);
							function(buffer.get());
							if(*b == ',') b++;
						}
						return length;
					}
				}
				// A zero over the closing ')' makes the list a string of its own, and the loop
				// below can stop at *b == 0. For an unclosed list this byte is already the
				// terminator.
				char saved = *end;
				*end = 0;
				// An empty list "()" starts at the zero and never calls f. In "(1,)" the comma
				// after 1 is stepped over and the loop then meets the zero, so f runs once.
				for(char *b = begin; *b;) {
					char *argument = b + Parser::skipSpaces(b);
					char *cut = nullptr;
					bool in_place = false;
					{
						// the copy lives only while it is needed
						StringStack<64> buffer;
						// The region ends at the next comma outside nested parentheses, or at the
						// end: "max(1, 2), 3" is cut after the ')' and not after the 1. The cut is
						// measured from b, blanks included.
						cut = b + Parser::readRegion(b, buffer, 0, ',', false, false);
						in_place = is_raw(buffer, argument, cut);
						if(!in_place) function(buffer.get());
					}
					if(in_place) {
						// The byte at cut is the separating comma or the zero at the end. It has
						// to be back before the loop looks for the comma at *b, and before an
						// outer level reads on through the same text.
						char c = *cut;
						*cut = 0;
						function(argument);
						*cut = c;
					}
					b = cut;
					if(*b == ',') b++;
				}
				*end = saved;
				return length;
			}

			// The '(' of the first call in text whose arguments would be read
			// deeper than max, null when there is none. One pass that skips
			// quoted literals and comments as the list reader does; a call is a
			// name, blanks and '('; other parentheses only group.
			const char *find_deep_call(const char *s, uint32_t max) {
				// The larger of the two limits sizes the array, so one function serves getters
				// with either. The pass stops once calls exceeds max, so the index never goes
				// beyond max.
				constexpr uint32_t Levels = (Expression::MaxDepth > Expression::MaxMatrixDepth) ? Expression::MaxDepth : Expression::MaxMatrixDepth;
				// groups[n] counts the grouping parentheses open inside the n-th nested call, with
				// groups[0] for those outside any call. This is how a ')' is matched to a group or
				// to a call without a stack of positions.
				uint32_t groups[Levels + 2] = {};
				uint32_t calls = 0;
				bool after_name = false;
				while(*s) {
					uint8_t c = (uint8_t)*s;
					// Parentheses inside a literal must not count. A backslash skips the character
					// after it, so an escaped quote doesn't end the literal.
					if(c == '"' || c == '\'') {
						for(s++; *s && (uint8_t)*s != c; s++) {
							if(*s == '\\' && s[1]) s++;
						}
						if(*s) s++;
						after_name = false;
						continue;
					}
					// Comments leave after_name as it was, so a name, a comment and then '(' still
					// count as a call.
					if(c == '/' && s[1] == '/') {
						while(*s && *s != '\n') s++;
						continue;
					}
					if(c == '/' && s[1] == '*') {
						const char *e = strstr(s + 2, "*/");
						// An unclosed block comment swallows the rest of the text, so no further
						// call can follow.
						if(e == nullptr) break;
						s = e + 2;
						continue;
					}
					if(Parser::isAlpha(c) || c == '_' || Parser::isDecimal(c)) {
						// a name, or a number that starts with a digit
						bool name = !Parser::isDecimal(c);
						while(*s && (Parser::isLiteral((uint8_t)*s) || (!name && *s == '.'))) s++;
						// A number clears the flag: the '(' in "2(3)" opens a group, while in
						// "f2(3)" it opens a call.
						after_name = name;
						continue;
					}
					if(c == '(') {
						// For "min(1, max(2, (3)))" calls goes to 1 at min and 2 at max, and the
						// '(' before 3 raises groups[2] to 1. The three closing ones then undo the
						// group, max and min in turn. With a max of 1 the '(' of max is returned.
						if(after_name) {
							if(++calls > max) return s;
							groups[calls] = 0;
						} else {
							groups[calls]++;
						}
					} else if(c == ')') {
						// Groups close before the call that holds them. A ')' with nothing open is
						// ignored here, as evaluate reports it when it gets there.
						if(groups[calls]) groups[calls]--;
						else if(calls) calls--;
					}
					// Blanks keep the flag, so "min (" is a call as well; the '(' itself clears
					// it, so a second '(' right after it is a group.
					if(!Parser::isSpace(c)) after_name = false;
					s++;
				}
				return nullptr;
			}

			// Works in two passes. The first turns the text into postfix order, with codes holding
			// the operators that still wait for a right operand and rpn taking the result; the
			// second runs rpn on a value stack. Names, literals and calls are resolved in the
			// first pass, so scope lookups happen in text order, before any operator of this level
			// is applied. src must be writable, because calls cut their arguments inside it.
			template <class Getter> typename Getter::Type evaluate(Getter &getter, char *src, uint32_t depth) {
				using Type = typename Getter::Type;
				using Entry = Code<Type>;

				// depth is 0 for the whole text and grows by one with each nested call, also where
				// a vector or matrix getter hands its arguments to a float getter; the limit
				// tested is that of the getter now reading.
				if(depth > Getter::MaxDepth) Parser::error("invalid expression\n%s\n", src);
				// every level scans the rest of its list before it descends: a text
				// nested past the limit is refused before the first scan, with the
				// line its first argument past the limit gives
				if constexpr(Getter::ScanDepth) {
					// One scan at the top covers the levels below, so deeper evaluations skip it
					// and the text isn't scanned again per level.
					if(depth == 0) {
						if(const char *call = find_deep_call(src, Getter::MaxDepth)) {
							// The callback raises on the first argument, so normally this doesn't
							// return. An empty list calls nothing and reading goes on; the depth
							// test above still stops later calls that go too deep. src + (call -
							// src) is the writable pointer to the same byte.
							for_each_argument(src + (call - src), [](char *text) { Parser::error("invalid expression\n%s\n", text); });
						}
					}
				}

				StringStack<64> name, buffer;
				ArrayStack<Entry, 32> codes, rpn;

				// Raised when the text ends too early: with a '(' still open or without any
				// operand. ShortEndMessage drops the final newline, so the message differs by
				// getter.
				auto end_error = [src]() {
					if constexpr(Getter::ShortEndMessage) Parser::error("invalid expression\n%s", src);
					else Parser::error("invalid expression\n%s\n", src);
				};

				// reading
				char *s = src;
				// True wherever an operand is expected: at the start, after an operator and after
				// '('. It turns false after an operand or ')', and a '+' or '-' there is infix.
				bool is_unary = true;
				for(;;) {
					s += Parser::skipSpaces(s);
					char c = *s;
					if(c == 0) break;

					Opcode opcode = OpcodeUnknown;
					// Operators are tried before literals, so a sign is never part of a number.
					if(uint32_t length = Getter::readOperator(s, is_unary, opcode)) {
						// a prefix operator has no left operand to finish and is
						// followed by an operand, which may start with another
						// prefix operator: "- -1" is 1 as in C
						if(!is_unary) {
							uint8_t priority = priorities[opcode];
							// Equal priorities pop too, which makes infix operators group from the
							// left: in "8-3-2" the second '-' moves the first to rpn, giving
							// (8-3)-2 = 3. For "1+2*3" the '*' with 10 leaves the '+' with 9
							// waiting, so the product comes first.
							while(codes.size() && priorities[codes.back().code] >= priority) {
								rpn.append(codes.back());
								codes.removeBack();
							}
						}
						if(opcode != OpcodeUnknown) codes.append(Entry(opcode));
						is_unary = true;
						s += length;
						continue;
					}
					if(c == ')') {
						// Whatever waited inside the group is complete at its ')', so it moves to
						// rpn before the operators outside it.
						while(codes.size() && codes.back().code != OpcodeParentheses) {
							rpn.append(codes.back());
							codes.removeBack();
						}
						// The stack ran out without an opening partner, as in "1)".
						if(codes.empty()) Parser::error("invalid expression\n%s\n", src);
						// The '(' is dropped and never enters rpn; its whole effect is the order
						// it forced.
						codes.removeBack();
						s++;
						is_unary = false;
						continue;
					}
					if(c == '(') {
						// Stays on the stack as a barrier until its ')' arrives. Nesting therefore
						// costs stack entries and no recursion.
						codes.append(Entry(OpcodeParentheses));
						s++;
						is_unary = true;
						continue;
					}
					// With HasLiterals false a digit is left to the name reader below.
					if(Getter::HasLiterals && Parser::isNumber(s)) {
						s += Parser::readNumber(s, buffer, false);
						rpn.append(Entry(OpcodeConstant, getter.literal(buffer)));
						is_unary = false;
						continue;
					}
					s += Parser::readName(s, name, false);
					s += Parser::skipSpaces(s);
					// Blanks between a name and its '(' are allowed, the same rule find_deep_call
					// follows when it counts calls.
					if(*s == '(') {
						uint32_t length = 0;
						// s points at the '(', and call reports in length the bytes up to the end
						// of the list. The result enters rpn as a constant, so the second pass
						// knows nothing of calls.
						rpn.append(Entry(OpcodeConstant, getter.call(name, s, depth, length)));
						s += length;
					} else {
						rpn.append(Entry(OpcodeConstant, getter.value(name)));
					}
					is_unary = false;
				}
				while(codes.size()) {
					// A '(' left at the end was never closed. The other operators leave from the
					// top, the tightest waiting one first.
					if(codes.back().code == OpcodeParentheses) end_error();
					rpn.append(codes.back());
					codes.removeBack();
				}
				// Covers empty or blank text, and "()", where no operand was read.
				if(rpn.empty()) end_error();

				// evaluation
				ArrayStack<Type, 32> stack;
				for(const Entry &entry : rpn) {
					Opcode code = entry.code;
					if(code == OpcodeConstant) {
						stack.append(entry.value);
					} else if(code == OpcodeNegate || code == OpcodeBitwiseNot) {
						// Happens for a prefix operator with nothing after it, such as "-" alone.
						if(stack.empty()) Parser::error("stack underflow for %s\n", names[code]);
						stack.back() = getter.unary(code, stack.back());
					} else {
						// "1+" arrives here as 1, Add with a single value on the stack and raises
						// for Add.
						if(stack.size() < 2) Parser::error("stack underflow for %s\n", names[code]);
						// The right operand was pushed last, so it comes off first; the result
						// then overwrites the left one. For "7-2" right is 2, and 7 - 2 = 5 stays
						// on the stack.
						Type right = stack.back();
						stack.removeBack();
						stack.back() = getter.binary(code, stack.back(), right);
					}
				}
				// Operands without an operator between them end up here: "2 (3)" leaves 2 and 3,
				// as there is no implied product.
				if(stack.size() != 1) Parser::error("invalid expression\n%s\n", src);
				return stack[0];
			}

			// noreturn lets the value functions of the getters end with this call instead of a
			// return.
			[[noreturn]] void unexpected(const String &name) {
				Parser::error("unexpected \"%s\"\n", name.get());
			}

			[[noreturn]] void unknown_function(const String &name) {
				Parser::error("unknown function \"%s\"\n", name.get());
			}

			/*****************************************************************************\
			 *
			 * Integers
			 *
			\*****************************************************************************/

			// isqrt of a 64-bit value: the double estimate, then corrected
			uint64_t sqrt_integer(uint64_t x) {
				// The double has 53 bits of precision, so the estimate can be off. For 2^64 - 1
				// the conversion rounds up to 2^64 and the root is 2^32, whose square would wrap
				// to 0; the first loop tests the bound before it squares and steps down to
				// 4294967295. The second loop's bound keeps (r + 1) squared within 64 bits.
				uint64_t r = (uint64_t)std::sqrt((double)x);
				while(r > 0 && (r > 0xffffffffull || r * r > x)) r--;
				while(r < 0xffffffffull && (r + 1) * (r + 1) <= x) r++;
				return r;
			}

			// Needs at least one element, since a[0] is read untested; function calls it with two
			// to four.
			template <class T> T select_min(const Array<T> &a) {
				T ret = a[0];
				for(uint32_t i = 1; i < a.size(); i++) ret = min(ret, a[i]);
				return ret;
			}
			template <class T> T select_max(const Array<T> &a) {
				T ret = a[0];
				for(uint32_t i = 1; i < a.size(); i++) ret = max(ret, a[i]);
				return ret;
			}

			// Both integer getters; arithmetic runs on unsigned values, which wrap.
			template <class T> struct IntegerGetter {
				using Type = T;
				// Selects the operator set, the form of the end message and the list of built-in
				// functions.
				static constexpr bool Signed = std::is_signed_v<T>;
				static constexpr bool HasLiterals = true;
				static constexpr bool ShortEndMessage = Signed;
				static constexpr bool ScanDepth = true;
				static constexpr uint32_t MaxDepth = Expression::MaxDepth;

				// May be null; names then resolve to the built-ins alone.
				Scope<T> *scope;

				static uint32_t readOperator(const char *s, bool unary, Opcode &opcode) {
					return read_operator<(Signed) ? SetSigned : SetUnsigned>(s, unary, opcode);
				}

				// A literal carries no sign (a '-' before it is an operator), so both
				// types read it unsigned: 0x8000000000000000 and above are the
				// negative values, as the two's-complement bit patterns they spell.
				T literal(const String &text) const {
					return (T)text.tou64(10u, 0u);
				}

				T value(const String &name) const {
					// Tested before the scope, so a variable called true or false is never looked
					// up.
					if(name == "true") return 1;
					if(name == "false") return 0;
					if(scope && scope->hasVariable(name)) return scope->getVariable(name);
					unexpected(name);
				}

				// Returns false when name and argument count together match no built-in, and call
				// then asks the scope. A scope can thus supply a "min" with five arguments but
				// can't replace the one with two.
				bool function(const String &name, const Array<T> &a, T &ret) const {
					uint32_t count = a.size();
					if(count >= 2 && count <= 4) {
						if(name == "min") { ret = select_min(a); return true; }
						if(name == "max") { ret = select_max(a); return true; }
					}
					if(count == 3) {
						// The upper bound is applied last and wins when the bounds cross: clamp(5,
						// 10, 3) is min(10, 3) = 3.
						if(name == "clamp") { ret = min(max(a[0], a[1]), a[2]); return true; }
						// The third argument is judged as a signed value in both types. In the
						// unsigned getter a difference that wrapped below zero, such as 0-1,
						// therefore still picks the second argument; 0 picks the first.
						if(name == "select") { ret = ((int64_t)a[2] < 0) ? a[1] : a[0]; return true; }
					}
					if constexpr(Signed) {
						if(count == 1) {
							uint64_t u = (uint64_t)a[0];
							// Negated as an unsigned value, because -a[0] would overflow for the
							// smallest int64_t; that value comes back unchanged.
							if(name == "abs") { ret = (int64_t)((a[0] < 0) ? 0 - u : u); return true; }
							if(name == "sign") { ret = (a[0] > 0) ? 1 : (a[0] < 0) ? -1 : 0; return true; }
						}
					} else {
						if(count == 1) {
							uint64_t x = a[0];
							// Rounds up to a power of two. For 5, x - 1 is 4 with 61 leading zeros
							// and 1 << 3 gives 8; for 8, x - 1 is 7 and the result stays 8. The
							// two outer cases also keep the shift below 64, which C++ requires.
							if(name == "npot") {
								// above 2^63 the power of two wraps to 0
								ret = (x <= 1) ? 1 : (x > (1ull << 63)) ? 0 : 1ull << (64 - std::countl_zero(x - 1));
								return true;
							}
							// Rounded down: 9 has 60 leading zeros, so the result is 3. The input
							// 0 has no logarithm and gives 0.
							if(name == "log2") { ret = (x <= 1) ? 0 : 63 - std::countl_zero(x); return true; }
							if(name == "sqrt") { ret = sqrt_integer(x); return true; }
							if(name == "bitcount") { ret = (uint64_t)std::popcount(x); return true; }
						}
						if(count == 2) {
							uint64_t x = a[0], y = a[1];
							if(name == "pow") {
								uint64_t result = 1;
								// Squares x for each bit of the exponent and multiplies where the
								// bit is set: pow(3, 5) takes 3, squares to 9 and 81, then 3 * 81
								// = 243. The product wraps at 64 bits, and the low 32 bits of y
								// are the exponent.
								for(uint32_t n = (uint32_t)y; n; n >>= 1) {
									if(n & 1) result *= x;
									x *= x;
								}
								ret = result;
								return true;
							}
							if(name == "align") {
								// Rounds x up to a multiple of y, by mask for a power of two and
								// by division otherwise: align(13, 8) is 20 & ~7 = 16, align(13,
								// 6) is 18 / 6 * 6 = 18. An alignment of 0 gives 0, which keeps it
								// away from the division.
								if(y == 0) ret = 0;
								else if((y & (y - 1)) == 0) ret = (x + y - 1) & ~(y - 1);
								else ret = ((x + y - 1) / y) * y;
								return true;
							}
							// Division that rounds up: udiv(7, 2) is 8 / 2 = 4.
							if(name == "udiv") { ret = (y == 0) ? 0 : (x + y - 1) / y; return true; }
						}
					}
					return false;
				}

				T call(const String &name, char *list, uint32_t depth, uint32_t &consumed) {
					ArrayStack<T, 8> arguments;
					// The arguments are evaluated before the name is checked, so an error inside
					// one is raised ahead of "unknown function". Each goes one level deeper with
					// the same getter and scope.
					consumed = for_each_argument(list, [&](char *text) { arguments.append(evaluate(*this, text, depth + 1)); });
					T ret = 0;
					if(function(name, arguments, ret)) return ret;
					if(scope && scope->hasFunction(name)) return scope->getFunction(name, arguments);
					unknown_function(name);
				}

				static T unary(Opcode code, T a) {
					// The way through uint64_t makes negating the smallest int64_t wrap to itself
					// instead of overflowing.
					uint64_t u = (uint64_t)a;
					return (code == OpcodeNegate) ? (T)(0 - u) : (T)~u;
				}

				static T binary(Opcode code, T a, T b) {
					uint64_t ua = (uint64_t)a, ub = (uint64_t)b;
					switch(code) {
						case OpcodeMul: return (T)(ua * ub);
						case OpcodeDiv:
							// Division by zero is defined as 0, and the remainder below as a, so a
							// == (a / b) * b + a % b also holds for b == 0.
							if(b == 0) return 0;
							if constexpr(Signed) {
								// The smallest int64_t divided by -1 doesn't fit and can trap in
								// hardware, so -1 is answered by a wrapping negation; Mod handles
								// -1 apart for the same reason.
								if(b == -1) return (T)(0 - ua);
							}
							return a / b;
						case OpcodeMod:
							if(b == 0) return a;
							if constexpr(Signed) {
								if(b == -1) return 0;
							}
							return a % b;
						case OpcodeAdd: return (T)(ua + ub);
						case OpcodeSub: return (T)(ua - ub);
						// The mask keeps the count in 0 to 63, since a shift by 64 or more is
						// undefined: 1 << 64 shifts by 0 and gives 1.
						case OpcodeShiftLeft: return (T)(ua << (ub & 63));
						// arithmetic for the signed type
						case OpcodeShiftRight: return a >> (ub & 63);
						// The comparisons run on a and b in their own type and not on ua and ub,
						// so -1 < 1 holds for the signed getter. They yield 1 or 0.
						case OpcodeLessThan: return (a < b);
						case OpcodeGreaterThan: return (a > b);
						case OpcodeLessEqual: return (a <= b);
						case OpcodeGreaterEqual: return (a >= b);
						case OpcodeEqual: return (a == b);
						case OpcodeNotEqual: return (a != b);
						case OpcodeBitwiseAnd: return (T)(ua & ub);
						case OpcodeBitwiseXor: return (T)(ua ^ ub);
						case OpcodeBitwiseOr: return (T)(ua | ub);
						// There is no short circuit: both sides were evaluated during reading, so
						// a scope function on the right is called even when the left is 0.
						case OpcodeLogicalAnd: return (a != 0 && b != 0);
						case OpcodeLogicalOr: return (a != 0 || b != 0);
						default: return 0;
					}
				}
			};

			/*****************************************************************************\
			 *
			 * Floats
			 *
			\*****************************************************************************/

			enum Function : uint8_t {
				// The values only link a row of float_functions to a case in apply_function; a new
				// function needs all three.
				FunctionSin, FunctionCos, FunctionTan, FunctionAsin, FunctionAcos, FunctionAtan,
				FunctionSqrt, FunctionCbrt, FunctionExp, FunctionLog, FunctionExp2, FunctionLog2, FunctionLog10,
				FunctionAbs, FunctionSign, FunctionCeil, FunctionFloor, FunctionRound, FunctionSaturate,
				FunctionAtan2, FunctionPow, FunctionMod,
				FunctionMin, FunctionMax, FunctionClamp, FunctionLerp, FunctionSmooth, FunctionSelect,
			};

			// The argument range is part of the match, so a name with another count can still be
			// supplied by a scope.
			struct FunctionEntry {
				const char *name;
				Function function;
				uint8_t min_arguments;
				uint8_t max_arguments;
				// also a built-in of the vector getters, per component
				bool vector;
			};

			const FunctionEntry float_functions[] = {
				{ "sin", FunctionSin, 1, 1, true }, { "cos", FunctionCos, 1, 1, true }, { "tan", FunctionTan, 1, 1, true },
				{ "asin", FunctionAsin, 1, 1, true }, { "acos", FunctionAcos, 1, 1, true }, { "atan", FunctionAtan, 1, 1, true },
				{ "sqrt", FunctionSqrt, 1, 1, false }, { "cbrt", FunctionCbrt, 1, 1, false }, { "exp", FunctionExp, 1, 1, false },
				{ "log", FunctionLog, 1, 1, false }, { "exp2", FunctionExp2, 1, 1, false }, { "log2", FunctionLog2, 1, 1, false },
				{ "log10", FunctionLog10, 1, 1, false },
				{ "abs", FunctionAbs, 1, 1, true }, { "sign", FunctionSign, 1, 1, true }, { "ceil", FunctionCeil, 1, 1, true },
				{ "floor", FunctionFloor, 1, 1, true }, { "round", FunctionRound, 1, 1, true }, { "saturate", FunctionSaturate, 1, 1, true },
				{ "atan2", FunctionAtan2, 2, 2, true }, { "pow", FunctionPow, 2, 2, false }, { "mod", FunctionMod, 2, 2, false },
				{ "min", FunctionMin, 2, 4, true }, { "max", FunctionMax, 2, 4, true },
				{ "clamp", FunctionClamp, 3, 3, true }, { "lerp", FunctionLerp, 3, 3, true },
				{ "smooth", FunctionSmooth, 3, 3, false }, { "select", FunctionSelect, 3, 3, false },
			};

			// With vector set, rows not marked for vectors are passed over, so "sqrt" or "pow" in
			// a vector expression is left to the scopes.
			const FunctionEntry *find_function(const String &name, uint32_t count, bool vector) {
				for(const FunctionEntry &entry : float_functions) {
					if(count < entry.min_arguments || count > entry.max_arguments) continue;
					if(vector && !entry.vector) continue;
					if(name == entry.name) return &entry;
				}
				return nullptr;
			}

			// The fixed cases read up to a[2] without looking at count, so the function has to
			// come from find_function called with the same count.
			template <class T> T apply_function(Function function, const T *a, uint32_t count) {
				switch(function) {
					case FunctionSin: return std::sin(a[0]);
					case FunctionCos: return std::cos(a[0]);
					case FunctionTan: return std::tan(a[0]);
					case FunctionAsin: return std::asin(a[0]);
					case FunctionAcos: return std::acos(a[0]);
					case FunctionAtan: return std::atan(a[0]);
					case FunctionSqrt: return std::sqrt(a[0]);
					case FunctionCbrt: return std::cbrt(a[0]);
					case FunctionExp: return std::exp(a[0]);
					case FunctionLog: return std::log(a[0]);
					case FunctionExp2: return std::exp2(a[0]);
					case FunctionLog2: return std::log2(a[0]);
					case FunctionLog10: return std::log10(a[0]);
					case FunctionAbs: return std::fabs(a[0]);
					// 0 and NaN give -1
					case FunctionSign: return (a[0] > T(0)) ? T(1) : T(-1);
					case FunctionCeil: return std::ceil(a[0]);
					case FunctionFloor: return std::floor(a[0]);
					case FunctionRound: return std::round(a[0]);
					case FunctionSaturate: return min(max(a[0], T(0)), T(1));
					case FunctionAtan2: return std::atan2(a[0], a[1]);
					case FunctionPow: return std::pow(a[0], a[1]);
					// std::fmod keeps the sign of the dividend: mod(-5, 3) is -2.
					case FunctionMod: return std::fmod(a[0], a[1]);
					case FunctionMin: {
						T ret = a[0];
						for(uint32_t i = 1; i < count; i++) ret = min(ret, a[i]);
						return ret;
					}
					case FunctionMax: {
						T ret = a[0];
						for(uint32_t i = 1; i < count; i++) ret = max(ret, a[i]);
						return ret;
					}
					// As with integers, the upper bound wins when the bounds cross.
					case FunctionClamp: return min(max(a[0], a[1]), a[2]);
					case FunctionLerp: return a[0] + (a[1] - a[0]) * a[2];
					case FunctionSmooth: {
						// The edges come first and the position third. For smooth(0, 4, 1) k is
						// 0.25 and the result 0.0625 * 2.5 = 0.15625; a position outside the edges
						// is clamped to 0 or 1 by the next line.
						T k = (a[2] - a[0]) / (a[1] - a[0]);
						k = min(max(k, T(0)), T(1));
						return k * k * (T(3) - T(2) * k);
					}
					// b when c is negative or NaN
					case FunctionSelect: return (a[2] >= T(0)) ? a[0] : a[1];
				}
				return T(0);
			}

			// the float constants, rounded to T; inf is the largest finite float
			template <class T> bool float_constant(const String &name, T &ret) {
				struct Constant {
					const char *name;
					// Held as double so that one table serves both element types, with the cast to
					// T made on lookup.
					double value;
				};
				static const Constant constants[] = {
					{ "inf", 3.4028234663852886e38 },
					{ "Pi", 3.141592653589793 },
					{ "Pi2", 6.283185307179586 },
					{ "Pi05", 1.5707963267948966 },
					{ "Pi025", 0.7853981633974483 },
					{ "Sqrt2", 1.4142135623730951 },
					{ "Sqrt3", 1.7320508075688772 },
					{ "Deg2Rad", 0.017453292519943295 },
					{ "Rad2Deg", 57.29577951308232 },
				};
				for(const Constant &constant : constants) {
					if(name == constant.name) {
						ret = (T)constant.value;
						return true;
					}
				}
				// ret is left unset in this case, so callers may read it only after true.
				return false;
			}

			template <class T> T float_literal(const String &text) {
				// Parsed as double and then converted, so a float32_t literal is rounded from the
				// double value.
				return (T)text.tof64((uint32_t)0);
			}

			template <class T> struct FloatGetter {
				using Type = T;
				static constexpr bool HasLiterals = true;
				static constexpr bool ShortEndMessage = false;
				static constexpr bool ScanDepth = true;
				static constexpr uint32_t MaxDepth = Expression::MaxDepth;

				Scope<T> *scope;

				static uint32_t readOperator(const char *s, bool unary, Opcode &opcode) {
					return read_operator<SetFloat>(s, unary, opcode);
				}

				T literal(const String &text) const { return float_literal<T>(text); }

				T value(const String &name) const {
					T ret;
					// Constants come before the scope, so a variable named "Pi" is never asked
					// for.
					if(float_constant(name, ret)) return ret;
					if(scope && scope->hasVariable(name)) return scope->getVariable(name);
					unexpected(name);
				}

				T call(const String &name, char *list, uint32_t depth, uint32_t &consumed) {
					ArrayStack<T, 8> arguments;
					consumed = for_each_argument(list, [&](char *text) { arguments.append(evaluate(*this, text, depth + 1)); });
					// Built-ins win when name and count fit; otherwise the scope gets the
					// arguments already evaluated.
					if(const FunctionEntry *entry = find_function(name, arguments.size(), false)) return apply_function(entry->function, arguments.get(), arguments.size());
					if(scope && scope->hasFunction(name)) return scope->getFunction(name, arguments);
					unknown_function(name);
				}

				static T unary(Opcode, T a) { return -a; }

				static T binary(Opcode code, T a, T b) {
					switch(code) {
						case OpcodeMul: return a * b;
						// No test for zero, unlike the integer getters: floating-point division
						// gives an infinity or NaN.
						case OpcodeDiv: return a / b;
						case OpcodeAdd: return a + b;
						case OpcodeSub: return a - b;
						// SetFloat has no other infix operators, so this only completes the
						// switch.
						default: return T(0);
					}
				}
			};

			/*****************************************************************************\
			 *
			 * Vectors
			 *
			\*****************************************************************************/

			template <class Vector> struct VectorGetter {
				using Type = Vector;
				using T = typename Vector::Element;
				static constexpr uint32_t N = Vector::Size;
				static constexpr bool HasLiterals = true;
				static constexpr bool ShortEndMessage = false;
				static constexpr bool ScanDepth = true;
				static constexpr uint32_t MaxDepth = Expression::MaxDepth;

				// The name that builds a vector from scalars; null means the expression has no
				// constructor.
				const char *type;
				Scope<Vector> *vector;
				Scope<T> *scalar;

				static uint32_t readOperator(const char *s, bool unary, Opcode &opcode) {
					return read_operator<SetFloat>(s, unary, opcode);
				}

				// A number fills all components, so "2" can be combined with a vector by the
				// ordinary operators.
				Vector literal(const String &text) const { return Vector(float_literal<T>(text)); }

				Vector value(const String &name) const {
					if(name == "zero") return Vector::zero;
					if(name == "one") return Vector::one;
					T constant;
					if(float_constant(name, constant)) return Vector(constant);
					// The scalar scope is asked first, so a scalar variable hides a vector
					// variable of the same name; its value fills all components.
					if(scalar && scalar->hasVariable(name)) return Vector(scalar->getVariable(name));
					if(vector && vector->hasVariable(name)) return vector->getVariable(name);
					unexpected(name);
				}

				Vector construct(const String &name, char *list, uint32_t depth, uint32_t &consumed) const {
					// The arguments are read by a float getter, so inside a constructor only the
					// scalar scope is visible, along with the full set of float functions.
					FloatGetter<T> getter = { scalar };
					ArrayStack<T, 8> arguments;
					consumed = for_each_argument(list, [&](char *text) { arguments.append(evaluate(getter, text, depth + 1)); });
					if(arguments.size() == 1) return Vector(arguments[0]);
					// One argument fills the vector and N set its components; any other count is
					// reported as an unknown function.
					if(arguments.size() != N) unknown_function(name);
					return Vector(arguments.get());
				}

				Vector call(const String &name, char *list, uint32_t depth, uint32_t &consumed) {
					// Has to be decided before the arguments are read, because a constructor reads
					// them as scalars and the other calls as vectors.
					if(type && name == type) return construct(name, list, depth, consumed);

					ArrayStack<Vector, 8> arguments;
					consumed = for_each_argument(list, [&](char *text) { arguments.append(evaluate(*this, text, depth + 1)); });
					uint32_t count = arguments.size();

					Vector ret;
					// A scalar result is spread over all components, since each value on the stack
					// must have the getter's type.
					if(count == 1 && name == "length") return Vector(length(arguments[0]));
					if(count == 1 && name == "normalize") {
						const Vector &v = arguments[0];
						// For (3, 4) the dot product is 25 and the factor 1/5, giving (0.6, 0.8).
						return v * (T(1) / std::sqrt(dot(v, v)));
					}
					if(count == 2 && name == "dot") return Vector(dot(arguments[0], arguments[1]));
					if(const FunctionEntry *entry = find_function(name, count, true)) {
						// Sized by the argument count and not by N: the largest max_arguments in
						// float_functions is 4, and a row that takes more needs a larger array.
						T components[4];
						for(uint32_t i = 0; i < N; i++) {
							// Gathers component i of each argument, so max((1, 5), (4, 2)) runs as
							// max(1, 4) and max(5, 2) and gives (4, 5).
							for(uint32_t j = 0; j < count; j++) components[j] = arguments[j].v[i];
							ret.v[i] = apply_function(entry->function, components, count);
						}
						return ret;
					}
					if(scalar && scalar->hasFunction(name)) {
						ArrayStack<T, 8> scalar_arguments(count);
						for(uint32_t i = 0; i < N; i++) {
							for(uint32_t j = 0; j < count; j++) scalar_arguments[j] = arguments[j].v[i];
							// A scalar function runs N times, once per component, so one with side
							// effects repeats them. It also takes precedence over a vector
							// function of the same name.
							ret.v[i] = scalar->getFunction(name, scalar_arguments);
						}
						return ret;
					}
					if(vector && vector->hasFunction(name)) return vector->getFunction(name, arguments);
					unknown_function(name);
				}

				static Vector unary(Opcode, const Vector &a) { return -a; }

				static Vector binary(Opcode code, const Vector &a, const Vector &b) {
					switch(code) {
						case OpcodeMul: return a * b;
						case OpcodeDiv: return a / b;
						case OpcodeAdd: return a + b;
						case OpcodeSub: return a - b;
						default: return Vector::zero;
					}
				}
			};

			/*****************************************************************************\
			 *
			 * Matrices
			 *
			\*****************************************************************************/

			// the 3x2 transpose keeps the translation
			Matrix3x2f transpose_matrix(const Matrix3x2f &m) {
				// m01 and m10 change places, while m02 and m12 are passed on where they were.
				return Matrix3x2f(m.m00, m.m10, m.m02, m.m01, m.m11, m.m12);
			}
			Matrix4x4f transpose_matrix(const Matrix4x4f &m) {
				return transpose(m);
			}

			// Which overload runs follows from the type of ret. Name and count choose together, so
			// "scale" takes one factor or one per axis; false leaves ret untouched and the caller
			// raises.
			bool build_matrix(const String &name, const float32_t *a, uint32_t count, Matrix3x2f &ret) {
				if(count == 1 && name == "scale") { ret = Matrix3x2f::scale(a[0]); return true; }
				if(count == 1 && name == "rotate") { ret = Matrix3x2f::rotate(a[0]); return true; }
				if(count == 2 && name == "scale") { ret = Matrix3x2f::scale(Vector2f(a[0], a[1])); return true; }
				if(count == 2 && name == "translate") { ret = Matrix3x2f::translate(Vector2f(a[0], a[1])); return true; }
				return false;
			}

			bool build_matrix(const String &name, const float32_t *a, uint32_t count, Matrix4x4f &ret) {
				switch(count) {
					case 1:
						if(name == "scale") { ret = Matrix4x4f::scale(a[0]); return true; }
						if(name == "rotateX") { ret = Matrix4x4f::rotateX(a[0]); return true; }
						if(name == "rotateY") { ret = Matrix4x4f::rotateY(a[0]); return true; }
						if(name == "rotateZ") { ret = Matrix4x4f::rotateZ(a[0]); return true; }
						return false;
					case 3:
						if(name == "scale") { ret = Matrix4x4f::scale(a[0], a[1], a[2]); return true; }
						if(name == "translate") { ret = Matrix4x4f::translate(a[0], a[1], a[2]); return true; }
						if(name == "perspective") { ret = Matrix4x4f::perspective(a[0], a[1], a[2], false); return true; }
						// The names ending in R differ from their plain forms only in the last
						// flag passed.
						if(name == "perspectiveR") { ret = Matrix4x4f::perspective(a[0], a[1], a[2], true); return true; }
						return false;
					case 4:
						if(name == "rotate") { ret = Matrix4x4f::rotate(a[0], a[1], a[2], a[3]); return true; }
						if(name == "reflection") {
							// the plane's normal is taken as given, not normalised
							float32_t x = a[0], y = a[1], z = a[2], d = a[3];
							// Subtracts twice the distance to the plane along its normal. For the
							// plane (0, 1, 0, -3) the second row is 0, -1, 0, 6, so a point at y =
							// 5 goes to -5 + 6 = 1, its mirror image about y = 3.
							ret = Matrix4x4f(1.0f - 2.0f * x * x, -2.0f * x * y, -2.0f * x * z, -2.0f * x * d,
								-2.0f * y * x, 1.0f - 2.0f * y * y, -2.0f * y * z, -2.0f * y * d,
								-2.0f * z * x, -2.0f * z * y, 1.0f - 2.0f * z * z, -2.0f * z * d,
								0.0f, 0.0f, 0.0f, 1.0f);
							return true;
						}
						if(name == "perspective") { ret = Matrix4x4f::perspective(a[0], a[1], a[2], a[3], false); return true; }
						if(name == "perspectiveR") { ret = Matrix4x4f::perspective(a[0], a[1], a[2], a[3], true); return true; }
						return false;
					case 5:
						if(name == "frustum") { ret = Matrix4x4f::frustum(a[0], a[1], a[2], a[3], a[4], false); return true; }
						if(name == "frustumR") { ret = Matrix4x4f::frustum(a[0], a[1], a[2], a[3], a[4], true); return true; }
						return false;
					case 6:
						if(name == "ortho") { ret = Matrix4x4f::ortho(a[0], a[1], a[2], a[3], a[4], a[5]); return true; }
						if(name == "frustum") { ret = Matrix4x4f::frustum(a[0], a[1], a[2], a[3], a[4], a[5], false); return true; }
						if(name == "frustumR") { ret = Matrix4x4f::frustum(a[0], a[1], a[2], a[3], a[4], a[5], true); return true; }
						return false;
					default:
						return false;
				}
			}

			template <class Matrix> struct MatrixGetter {
				using Type = Matrix;
				static constexpr bool HasLiterals = false;
				static constexpr bool ShortEndMessage = false;
				// matrix calls read float arguments under the float limit: no pre-pass
				static constexpr bool ScanDepth = false;
				// Applies to matrices nested in matrix calls; float arguments are checked by
				// FloatGetter against its own limit.
				static constexpr uint32_t MaxDepth = Expression::MaxMatrixDepth;

				Scope<Matrix> *matrix;
				Scope<float32_t> *scalar;

				static uint32_t readOperator(const char *s, bool unary, Opcode &opcode) {
					return read_operator<SetMatrix>(s, unary, opcode);
				}

				// Never called, as HasLiterals is false, but evaluate tests that flag in an
				// ordinary if, so the member must exist for the template to compile.
				Matrix literal(const String &) const { return Matrix::zero; }

				Matrix value(const String &name) const {
					if(name == "zero") return Matrix::zero;
					if(name == "identity") return Matrix::identity;
					if(matrix && matrix->hasVariable(name)) return matrix->getVariable(name);
					unexpected(name);
				}

				Matrix call(const String &name, char *list, uint32_t depth, uint32_t &consumed) {
					// The name decides whether the arguments are matrices or floats, so it has to
					// be classified before the list is read.
					bool is_inverse = (name == "inverse");
					bool is_transpose = (name == "transpose");
					// the scope is asked before the arguments are read, except for
					// the two names that take matrices anyway
					bool in_scope = (!is_inverse && !is_transpose && matrix && matrix->hasFunction(name));
					// A scope function hides a builder of the same name: if the matrix scope has
					// "scale", its arguments are read as matrices and build_matrix isn't tried. In
					// the scalar getters the built-ins come first.
					bool is_matrix = (is_inverse || is_transpose || in_scope);
					if(is_matrix) {
						ArrayStack<Matrix, 8> arguments;
						consumed = for_each_argument(list, [&](char *text) { arguments.append(evaluate(*this, text, depth + 1)); });
						if(arguments.size() == 1 && is_inverse) return inverse(arguments[0]);
						if(arguments.size() == 1 && is_transpose) return transpose_matrix(arguments[0]);
						// Also the way out for inverse or transpose with a count other than one,
						// which the scope may define.
						if(in_scope || (matrix && matrix->hasFunction(name))) return matrix->getFunction(name, arguments);
						unknown_function(name);
					}
					FloatGetter<float32_t> getter = { scalar };
					ArrayStack<float32_t, 8> arguments;
					// The depth carries over from the matrix level, so mixing the two kinds of
					// call doesn't restart the count.
					consumed = for_each_argument(list, [&](char *text) { arguments.append(evaluate(getter, text, depth + 1)); });
					Matrix ret;
					if(build_matrix(name, arguments.get(), arguments.size(), ret)) return ret;
					unknown_function(name);
				}

				// Only completes the interface evaluate needs: SetMatrix raises on each prefix
				// operator.
				static Matrix unary(Opcode, const Matrix &a) { return a; }

				// The opcode can be ignored because '*' is the only infix operator let through.
				// Order matters for matrices: a is the left operand, and "a*b*c" is (a*b)*c.
				static Matrix binary(Opcode, const Matrix &a, const Matrix &b) { return a * b; }
			};

		} // namespace

		/*****************************************************************************\
		 *
		 * Getters
		 *
		\*****************************************************************************/

		// the calls of a text cut their arguments out of one copy of it
		template <class Getter> static typename Getter::Type evaluate_text(Getter &getter, const char *src) {
			// The copy is needed because for_each_argument writes zeros into the text and src is
			// const. A null src becomes an empty text, which evaluate rejects as an invalid
			// expression.
			StringStack<64> text((src) ? src : "");
			return evaluate(getter, text.get(), 0);
		}

		int64_t getScalari64(const char *src, Scope<int64_t> *scalar) {
			// The getter lives for this one call and only borrows the scope, which must outlast
			// it.
			IntegerGetter<int64_t> getter = { scalar };
			return evaluate_text(getter, src);
		}

		uint64_t getScalaru64(const char *src, Scope<uint64_t> *scalar) {
			IntegerGetter<uint64_t> getter = { scalar };
			return evaluate_text(getter, src);
		}

		template <class T> static T getScalarf(const char *src, Scope<T> *scalar) {
			FloatGetter<T> getter = { scalar };
			return evaluate_text(getter, src);
		}

		float32_t getScalarf32(const char *src, Scope<float32_t> *scalar) {
			return getScalarf<float32_t>(src, scalar);
		}

		float64_t getScalarf64(const char *src, Scope<float64_t> *scalar) {
			return getScalarf<float64_t>(src, scalar);
		}

		template <class Vector, class T> static Vector getVectorf(const char *src, const char *type, Scope<Vector> *vector, Scope<T> *scalar) {
			// type is passed on as the constructor name, and both scopes may be null.
			VectorGetter<Vector> getter = { type, vector, scalar };
			return evaluate_text(getter, src);
		}

		Vector2f getVector2f(const char *src, const char *type, Scope<Vector2f> *vector, Scope<float32_t> *scalar) {
			return getVectorf<Vector2f, float32_t>(src, type, vector, scalar);
		}

		Vector3f getVector3f(const char *src, const char *type, Scope<Vector3f> *vector, Scope<float32_t> *scalar) {
			return getVectorf<Vector3f, float32_t>(src, type, vector, scalar);
		}

		Vector4f getVector4f(const char *src, const char *type, Scope<Vector4f> *vector, Scope<float32_t> *scalar) {
			return getVectorf<Vector4f, float32_t>(src, type, vector, scalar);
		}

		Matrix3x2f getMatrix3x2f(const char *src, Scope<Matrix3x2f> *matrix, Scope<float32_t> *scalar) {
			// The matrix scope serves names and matrix functions; the scalar scope is used only
			// inside the float arguments of the builders.
			MatrixGetter<Matrix3x2f> getter = { matrix, scalar };
			return evaluate_text(getter, src);
		}

		Matrix4x4f getMatrix4x4f(const char *src, Scope<Matrix4x4f> *matrix, Scope<float32_t> *scalar) {
			MatrixGetter<Matrix4x4f> getter = { matrix, scalar };
			return evaluate_text(getter, src);
		}

	} // namespace Expression

} // namespace Pelk
