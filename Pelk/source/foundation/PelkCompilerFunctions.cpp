// Instruction words, function bodies compiled statement by statement into
// word arrays with automatic block labels, and the emission of a finished
// function after its callees.
#include <spirv/unified1/spirv.h>

#include <format/PelkParser.h>

#include "PelkCompiler.h"

namespace Pelk {

	namespace CompilerFunctions {

		// pending bits of a statement list
		enum : uint32_t {
			// The two qualifier bits wait for a declaration, while the terminator bit waits for
			// the ';' or ',' that must separate a finished statement from the next one.
			PendingConstant = 1 << 0,
			PendingPrecision = 1 << 1,
			PendingTerminator = 1 << 2,
		};

		// Called where a declaration can no longer follow the qualifiers read so far: at a
		// separator, a block, an attribute, an unsuitable name or the end of the text. A pending
		// terminator is not its concern.
		void check_pending(uint32_t pending) {
			if(pending & PendingConstant) Parser::error("unused constant qualifier\n");
			if(pending & PendingPrecision) Parser::error("unused precision qualifier\n");
		}

	} // namespace CompilerFunctions

	/*****************************************************************************\
	 *
	 * Instruction words
	 *
	\*****************************************************************************/

	void Compiler::add_opcode(uint32_t opcode, const InitializerList<uint32_t> &words, const Array<uint32_t> &data) {
		// The first word holds the length of the whole instruction in its upper 16 bits, itself
		// included, and the opcode in the lower ones: two words and one of data give 4 << 16.
		opcodes.append(((uint32_t)(1 + words.size() + data.size()) << 16) | opcode);
		opcodes.append(words.begin(), (uint32_t)words.size());
		opcodes.append(data);
	}

	void Compiler::add_opcode(const String &name) {
		// the bytes four to a word, the first in the lowest bits, then a zero byte
		uint32_t count = name.size() / 4 + 1;
		// The extra word in the count keeps room for the zero byte: "abc" fits in 3 / 4 + 1 = 1
		// word, while "main" fills one word and needs a second one of zeros.
		for(uint32_t i = 0; i < count; i++) {
			uint32_t word = 0;
			for(uint32_t j = 0; j < 4; j++) {
				uint32_t k = i * 4 + j;
				// The cast to uint8_t comes first because a negative char would be sign-extended
				// and set the bits of the bytes above it.
				if(k < name.size()) word |= (uint32_t)(uint8_t)name[k] << (j * 8);
			}
			opcodes.append(word);
		}
	}

	void Compiler::add_opcode(uint32_t opcode, const String &name, const Array<uint32_t> &data) {
		// The length is computed before the name is written, so it has to repeat the size / 4 + 1
		// of the name overload; the two must change together.
		opcodes.append(((uint32_t)(1 + name.size() / 4 + 1 + data.size()) << 16) | opcode);
		add_opcode(name);
		opcodes.append(data);
	}

	void Compiler::add_opcode(uint32_t opcode, uint32_t a0, const String &name, const Array<uint32_t> &data) {
		opcodes.append(((uint32_t)(2 + name.size() / 4 + 1 + data.size()) << 16) | opcode);
		opcodes.append(a0);
		add_opcode(name);
		opcodes.append(data);
	}

	void Compiler::add_opcode(uint32_t opcode, uint32_t a0, uint32_t a1, const String &name, const Array<uint32_t> &data) {
		opcodes.append(((uint32_t)(3 + name.size() / 4 + 1 + data.size()) << 16) | opcode);
		opcodes.append(a0);
		opcodes.append(a1);
		add_opcode(name);
		opcodes.append(data);
	}

	void Compiler::add_opcode(Function &function, uint32_t opcode, const InitializerList<uint32_t> &words, const Array<uint32_t> &data) {
		// Nothing may follow a terminator in the same block, so code after a return or a branch
		// opens a new block by itself. The two words are an OpLabel whose id is still unknown: the
		// position is kept in labels and emit_function() fills it in. An explicit OpLabel is let
		// through, as it opens the block on its own.
		if(opcode != SpvOpLabel && is_terminator(function.opcode)) {
			function.opcodes.append(0x000200F8);
			function.labels.append(function.opcodes.size());
			function.opcodes.append(Maxu32);
		}
		function.opcodes.append(((uint32_t)(1 + words.size() + data.size()) << 16) | opcode);
		function.opcodes.append(words.begin(), (uint32_t)words.size());
		function.opcodes.append(data);
		// The last opcode is the only record of whether the current block is closed; the next call
		// and emit_function() both test it.
		function.opcode = opcode;
	}

	/*****************************************************************************\
	 *
	 * Function bodies
	 *
	\*****************************************************************************/

	uint32_t Compiler::skip_blanks(const char *s) {
		const char *begin = s;
		// Spaces and comments may alternate, so the loop ends only when no comment follows the
		// spaces.
		while(true) {
			s += Parser::skipSpaces(s);
			if(!Parser::isComment(s)) break;
			s += Parser::skipComment(s);
		}
		return (uint32_t)(s - begin);
	}

	uint32_t Compiler::read_expression(const char *s, String &text, const char *ends) {
		const char *begin = s;
		int32_t depth = 0;
		while(*s) {
			char c = *s;
			// An ending character counts only outside brackets: with "," as the end, "f(a, b), c"
			// gives "f(a, b)". Neither the ending character nor an unmatched closing bracket is
			// consumed, so the caller still sees it at s.
			if(depth == 0 && strchr(ends, c)) break;
			if(c == '(' || c == '[' || c == '{') depth++;
			else if(c == ')' || c == ']' || c == '}') {
				if(depth == 0) break;
				depth--;
			}
			s++;
		}
		text.copy(begin, (uint32_t)(s - begin));
		return (uint32_t)(s - begin);
	}

	void Compiler::parse_function(const char *src, const char *&s, uint32_t &offset, Function &function, Scope *scope) {
		using namespace CompilerFunctions;
		// Each way out of this method must call leave_nesting(), including the early returns for a
		// closing brace, a break and a case label.
		enter_nesting();
		Map<uint32_t, uint32_t> decorations;
		uint32_t pending = 0;
		while(true) {
			s += skip_blanks(s);
			// The offset of the statement about to be compiled, counted from src. Nested blocks
			// get the same src, so it stays relative to the same text.
			offset = (uint32_t)(s - src);
			if(*s == 0) break;
			char c = *s;
			if(c == ';' || c == ',') {
				check_pending(pending);
				pending &= ~PendingTerminator;
				s++;
				continue;
			}
			// Reached only when something other than a separator follows a finished statement, as
			// in "a = 1 b = 2". The end of the text has already left the loop, so the last
			// statement may go without its ';'.
			if(pending & PendingTerminator) Parser::error("expecting ';'\n");
			if(c == '{') {
				check_pending(pending);
				s++;
				// Names declared inside belong to this scope and disappear with it; outer names
				// are found through the parent. The nested call consumes the closing brace.
				Scope block;
				block.parent = scope;
				parse_function(src, s, offset, function, &block);
				continue;
			}
			if(c == '}') {
				// the closing brace of a switch is the switch's own
				if(function.switches == nullptr || scope != switch_scope) s++;
				leave_nesting();
				return;
			}
			if(c == '[' && s[1] == '[') {
				check_pending(pending);
				s += 2;
				s += Parser::skipSpaces(s);
				StringStack<64> attribute;
				s += Parser::readName(s, attribute);
				s += Parser::skipSpaces(s);
				if(s[0] != ']' || s[1] != ']') Parser::error("expecting \"]]\"\n");
				s += 2;
				s += skip_blanks(s);
				StringStack<64> word;
				s += Parser::readName(s, word);
				s += Parser::skipSpaces(s);
				bool loop = (word == "for" || word == "while" || word == "do");
				bool selection = (word == "if" || word == "switch");
				// Maxu32 stands for no valid pairing: unroll before a for gives a loop control,
				// but unroll before an if matches no branch and is refused.
				uint32_t control = Maxu32;
				if(loop && attribute == "unroll") control = SpvLoopControlUnrollMask;
				else if(loop && attribute == "loop") control = SpvLoopControlDontUnrollMask;
				else if(selection && attribute == "flatten") control = SpvSelectionControlFlattenMask;
				else if(selection && attribute == "branch") control = SpvSelectionControlDontFlattenMask;
				if(control == Maxu32) Parser::error("invalid flow \"%s\" for \"%s\"\n", attribute.get(), word.get());
				parse_flow(src, s, offset, function, scope, word, control, control);
				continue;
			}
			if(c == '(' || c == '+' || c == '-' || c == '!' || c == '~' || Parser::isDecimal((uint8_t)c)) {
				// an expression statement
				parse_expression(s, String(), function, scope);
				pending = PendingTerminator;
				continue;
			}
			const char *statement = s;
			StringStack<64> name;
			s += Parser::readName(s, name);
			s += Parser::skipSpaces(s);
			// After a qualifier only a name in the type table or another qualifier may follow.
			if((pending & (PendingConstant | PendingPrecision)) && !types.find(name) && name != "const" && name != "lowp" && name != "mediump" && name != "highp") {
				check_pending(pending);
			}
			if(parse_flow(src, s, offset, function, scope, name, SpvSelectionControlMaskNone, SpvLoopControlMaskNone)) {
				// a control statement needs no ';'
			} else if(name == "discard") {
				if(execution_model != SpvExecutionModelFragment) Parser::error("instruction is not valid\n");
				add_opcode(function, SpvOpKill, {});
				pending |= PendingTerminator;
			} else if(name == "return") {
				if(*s == ';') {
					if(function.type != "void") Parser::error("non-void function \"%s\" must return value\n", function.name.get());
					add_opcode(function, SpvOpReturn, {});
				} else {
					if(function.type == "void") Parser::error("void function \"%s\" can't return value\n", function.name.get());
					String text;
					// Reading stops at the ';' without consuming it, so the main loop finds it
					// there and clears the pending terminator.
					s += read_expression(s, text, ";");
					uint32_t value = parse_expression(text.get(), function, scope, function.type);
					// the required type converts the format and widens a scalar; any other value is refused, as a store refuses it
					value = convert_value(function, add_type(function.type, Maxu32, &global), value);
					add_opcode(function, SpvOpReturnValue, { value });
				}
				pending |= PendingTerminator;
			} else if(name == "break") {
				if(function.breaks == nullptr && function.switches == nullptr) Parser::error("break not in the loop or switch\n");
				// The target is not known yet. The branch is written with Maxu32, and the position
				// of that last word is added to the list so that it can be patched. A list of loop
				// breaks takes precedence over that of a switch.
				add_opcode(function, SpvOpBranch, { Maxu32 });
				if(function.breaks) {
					function.breaks->append(function.opcodes.size() - 1);
					// The branch closed the block, so a label with an id of its own opens one for
					// whatever follows.
					add_opcode(function, SpvOpLabel, { num_targets++ });
					pending |= PendingTerminator;
				} else {
					function.switches->append(function.opcodes.size() - 1);
					if(scope != switch_scope) {
						// inside a block of the case body: the code after it is a block of its own
						add_opcode(function, SpvOpLabel, { num_targets++ });
						pending |= PendingTerminator;
						continue;
					}
					s += Parser::skipSpaces(s);
					// Directly in the case body the break ends it, so the ';' is consumed here and
					// control goes back to the caller without a new block.
					if(*s != ';') Parser::error("expecting ';'\n");
					s++;
					leave_nesting();
					return;
				}
			} else if(name == "continue") {
				if(function.continues == nullptr) Parser::error("continue not in the loop\n");
				add_opcode(function, SpvOpBranch, { Maxu32 });
				function.continues->append(function.opcodes.size() - 1);
				add_opcode(function, SpvOpLabel, { num_targets++ });
				pending |= PendingTerminator;
			} else if(name == "case" || name == "default") {
				if(function.switches == nullptr) Parser::error("%s not in the switch\n", name.get());
				if(scope != switch_scope) Parser::error("%s not in the switch\n", name.get());
				// Moving back to the start of the word leaves the case label unread for the
				// caller, and the body before it ends here.
				s = statement;
				leave_nesting();
				return;
			} else if(name == "const") {
				if(pending & PendingConstant) Parser::error("too many constant qualifiers\n");
				decorations.append(SpvDecorationConstant, Maxu32);
				pending |= PendingConstant;
			} else if(name == "lowp" || name == "mediump" || name == "highp") {
				if(pending & PendingPrecision) Parser::error("too many precision qualifiers\n");
				// highp adds no decoration, while lowp and mediump both become RelaxedPrecision.
				if(name != "highp") decorations.append(SpvDecorationRelaxedPrecision, Maxu32);
				pending |= PendingPrecision;
			} else if(types.find(name) || get_structure(name, scope) != Maxu32) {
				// a local declaration
				StringStack<64> type(name);
				// A name in the type table is replaced by the type name it maps to; a structure
				// keeps its own name.
				auto it = types.find(name);
				if(it) type = it->data;
				s += Parser::skipSpaces(s);
				if(*s == '<') {
					// the parameters of a cooperative matrix type
					String arguments;
					s += Parser::readRegion(s, arguments, '<', '>', true);
					type.append(arguments);
				}
				// A size after the type holds for all names of the declaration: with "float[3] a,
				// b" both are arrays of 3. Maxu32 means no brackets, 0 means brackets without a
				// size.
				uint32_t type_length = parse_array_length(s, scope);
				while(true) {
					s += Parser::skipSpaces(s);
					if(*s == '&') {
						// a structure laid over the words of a storage buffer
						uint32_t structure = get_structure(type, scope);
						if(structure == Maxu32) Parser::error("invalid reference type \"%s\"\n", type.get());
						s++;
						s += skip_blanks(s);
						StringStack<64> reference_name;
						s += Parser::readName(s, reference_name);
						s += skip_blanks(s);
						if(*s != '=') Parser::error("references must be initialized\n");
						s++;
						s += skip_blanks(s);
						StringStack<64> constructor;
						s += Parser::readName(s, constructor);
						if(constructor != structures[structure].name) Parser::error("invalid reference constructor \"%s\"\n", constructor.get());
						s += skip_blanks(s);
						String arguments;
						s += Parser::readRegion(s, arguments, '(', ')');
						parse_reference_declaration(String(reference_name), structure, arguments, function, scope);
						s += skip_blanks(s);
						if(*s != ',') break;
						s++;
						continue;
					}
					StringStack<64> variable_name;
					s += Parser::readName(s, variable_name);
					uint32_t declared = parse_array_length(s, scope);
					if(type_length != Maxu32 && declared != Maxu32) Parser::error("unsupported array of arrays\n");
					uint32_t length = (type_length != Maxu32) ? type_length : declared;
					// an array without a size takes its initializer's, compiled before the
					// name is declared (GLSL's scope of a declaration begins after it)
					uint32_t sized = Maxu32;
					// A constant only lends its length here, and s stays at the '=' so that the
					// initializer is compiled again below with the variable in place. For other
					// arrays the value itself is kept in sized and s moves past the text.
					if(length == 0 && *s == '=') {
						String text;
						uint32_t size = read_initializer(s, text);
						uint32_t element = add_type(type, Maxu32, scope);
						if(pending & PendingConstant) {
							length = get_initializer_length(String(variable_name), element, parse_constant(text.get(), scope, false));
						} else {
							sized = parse_expression(text.get(), function, scope, String());
							if(!(get_target_flags(sized) & FlagArray)) Parser::error("\"%s\" array has no size\n", variable_name.get());
							length = get_target_length(get_target_type(sized));
							s += size;
						}
					}
					if(length == 0) Parser::error("\"%s\" array has no size\n", variable_name.get());
					uint32_t index = add_variable(variable_name, type, length, SpvStorageClassFunction, scope);
					variables[index].function = function.index;
					variables[index].decorations = decorations;
					// emit_function() declares the variables of this list at the top of the
					// function, wherever in the body they were declared.
					function.variables.append(index);
					uint32_t type_id = add_type(type, length, scope);
					// The variable's target is recorded with the type of its value, not of a
					// pointer to it; emit_function() asks add_pointer() for the pointer type.
					add_target(variables[index].target, type_id, Maxu32);
					s += Parser::skipSpaces(s);
					if(sized != Maxu32) {
						if(get_target_type(sized) != type_id) Parser::error("can't assign %s to %s\n", get_target_type_name(get_target_type(sized)).get(), get_target_type_name(type_id).get());
						add_opcode(function, SpvOpStore, { variables[index].target, sized });
					} else if(*s == '=') {
						String text;
						s += read_initializer(s, text);
						if(pending & PendingConstant) {
							Constant value = parse_constant(text.get(), scope, false);
							// A constant that is no array is kept as text in the variable and
							// needs no store, while a constant array is registered and stored like
							// any other value.
							if(length == Maxu32) {
								uint64_t flags = get_target_flags(type_id);
								if(flags & FlagFormat) value = convert_constant(value, flags);
								variables[index].value = get_constant(value, true);
							} else {
								// registered from its text: the source text of an array of vectors is one of scalars
								uint32_t value_id = add_text_constant(String(), get_constant(value, true), scope);
								// an array of another length is no value of the variable
								if(get_target_type(value_id) != type_id) {
									uint64_t element = value.flags & ~(uint64_t)FlagArray;
									// The value holds single components, so they are divided by
									// those of an element for the message: 6 floats of f32v2
									// elements are an array of 3. A component count of zero is
									// replaced by 1 to keep the division valid.
									uint32_t count = value.size() / ((get_type_components(element)) ? get_type_components(element) : 1);
									Parser::error("can't assign %s[%u] to %s[%u]\n", get_type_name(element).get(), count, type.get(), length);
								}
								add_opcode(function, SpvOpStore, { variables[index].target, value_id });
							}
						} else {
							uint32_t value_id = parse_expression(text.get(), function, scope, (length == Maxu32) ? String(type) : String());
							value_id = add_layout_copy(function, type_id, value_id);
							if(get_target_type(value_id) != type_id) Parser::error("can't assign %s to %s\n", get_target_type_name(get_target_type(value_id)).get(), get_target_type_name(type_id).get());
							add_opcode(function, SpvOpStore, { variables[index].target, value_id });
						}
					} else if(pending & PendingConstant) {
						Parser::error("constants must be initialized\n");
					}
					s += Parser::skipSpaces(s);
					if(*s != ',') break;
					s++;
				}
				// Qualifiers apply to the whole list, as in "const float a = 1.0, b = 2.0", so
				// they are dropped only after the last name.
				decorations.clear();
				pending = PendingTerminator;
			} else if(get_variable(name, scope) != Maxu32) {
				parse_assignment(s, name, function, scope);
				pending = PendingTerminator;
			} else if(get_reference(name, scope) != Maxu32) {
				parse_reference(s, name, function, scope, ModeAssign, true);
				pending = PendingTerminator;
			} else {
				// an expression statement starting with a name
				s = statement;
				parse_expression(s, String(), function, scope);
				pending = PendingTerminator;
			}
		}
		check_pending(pending);
		leave_nesting();
	}

	/*****************************************************************************\
	 *
	 * Emission
	 *
	\*****************************************************************************/

	void Compiler::create_function(Function &function) {
		// depth first on a stack of its own: a long chain of calls stays off the native stack;
		// a callee still creating its own callees calls back
		struct Pending {
			// The function being visited and the position of the next callee to look at in its
			// list.
			uint32_t index;
			uint32_t callee;
		};
		ArrayStack<Pending, 32> pending;
		function.creating = true;
		pending.append(Pending { function.index, 0 });
		while(pending.size()) {
			uint32_t index = pending.back().index;
			Function &caller = functions[index];
			if(pending.back().callee < caller.functions.size()) {
				// The position moves on before the callee is pushed, so the caller resumes with
				// the next one. If main calls a and b, and a calls b, the order is b, a, main.
				Function &callee = functions[caller.functions[pending.back().callee++]];
				// creating is set while a function is on the stack, so meeting it again means that
				// the call chain leads back to itself. A callee already created was reached by
				// another path and is passed over.
				if(callee.creating) Parser::error("recursive call of %s%s) function\n", callee.name.get(), callee.signature.get());
				if(callee.created) continue;
				callee.creating = true;
				pending.append(Pending { callee.index, 0 });
				continue;
			}
			caller.creating = false;
			pending.removeBack();
			emit_function(caller);
		}
	}

	void Compiler::emit_function(Function &function) {
		uint32_t module_size = opcodes.size();
		// Pointer types may add declarations to the module, which can't stand inside a function,
		// so they are requested before OpFunction is written. The later add_pointer() calls then
		// find them present.
		for(uint32_t index : function.variables) {
			const Variable &variable = variables[index];
			add_pointer(get_target_type(variable.target), variable.length, variable.storage);
		}
		uint32_t return_type = add_type(function.type, Maxu32, &global);
		auto type = type_targets.find(function.type + function.signature);
		PELK_ASSERT(type, "Compiler::create_function(): no function type");
		// every type and constant precedes the first function
		PELK_ASSERT(opcodes.size() == module_size || function_offset == Maxu32, "Compiler::create_function(): declaration after a function");
		(void)module_size;
		// Set once, at the first function emitted, and from then on the mark behind which no
		// declaration may be added.
		if(function_offset == Maxu32) function_offset = opcodes.size();
		add_opcode(SpvOpFunction, { return_type, function.target, function.control, type->data });
		for(const Argument &argument : function.arguments) {
			const Variable &variable = variables[argument.variable];
			uint32_t type_id = get_target_type(variable.target);
			// A parameter is a pointer when the variable has no argument index; otherwise it takes
			// the plain type of the value.
			if(variable.argument == Maxu32) type_id = add_pointer(type_id, variable.length, variable.storage);
			add_opcode(SpvOpFunctionParameter, { type_id, variable.target });
		}
		add_opcode(SpvOpLabel, { num_targets++ });
		// SPIR-V wants the variables of a function at the start of its first block, so they
		// precede the stores and the body.
		for(uint32_t index : function.variables) {
			const Variable &variable = variables[index];
			uint32_t pointer = add_pointer(get_target_type(variable.target), variable.length, variable.storage);
			add_opcode(SpvOpVariable, { pointer, variable.target, variable.storage });
		}
		if(function.usage) {
			for(const Argument &argument : function.arguments) {
				// The incoming parameter value is copied into the argument's own target before the
				// body runs; Maxu32 marks an argument without one.
				if(argument.target != Maxu32) add_opcode(SpvOpStore, { argument.target, variables[argument.variable].target });
			}
		}
		// The positions index the body as it was written, so the labels get their ids before
		// unreachable blocks are removed, which may move the words.
		for(uint32_t position : function.labels) function.opcodes[position] = num_targets++;
		function.labels.clear();
		remove_unreachable_blocks(function);
		opcodes.append(function.opcodes);
		function.opcodes.clear();
		// a body ending in any terminator (a discard too) is complete: one more would follow it in the same block
		if(!is_terminator(function.opcode)) {
			// A void body that runs off its end returns. In a function with a result there is no
			// value to return at this point, so the block is closed as unreachable.
			add_opcode((function.type == "void") ? SpvOpReturn : SpvOpUnreachable, {});
		}
		add_opcode(SpvOpFunctionEnd, {});
		function.created = true;
	}

} // namespace Pelk
