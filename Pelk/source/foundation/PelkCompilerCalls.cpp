// Calls of the shader's own functions, with overload steps over the scalar
// conversions, out and inout arguments by pointer and the inlining of small
// functions, and the constructors of scalars, vectors, matrices, arrays and
// structures. Each routine parses its arguments as expressions and emits the
// call's instructions behind them.
#include <spirv/unified1/spirv.h>

#include <format/PelkParser.h>
#include <core/PelkLog.h>

#include "PelkCompiler.h"

namespace Pelk {

	namespace CompilerCalls {

		// the implicit conversions of one scalar argument, tried step by step
		struct Conversion {
			// The rank of the conversion, where a lower step wins. Step 1 is the exact match,
			// handled in parse_shader_function(), so the table begins at 2.
			uint32_t step;
			// Both names end with ';' as in a signature and are compared in full. "f32;" therefore
			// matches a scalar but not "f32v3;", and vectors and arrays get no implicit
			// conversion.
			const char *from;
			const char *to;
			// Changing one property leaves the others alone: FlagFormat turns u32 into f32 and
			// keeps the width, FlagBits turns f32 into f16 and keeps the format.
			uint64_t mask;			// the bits replaced
			uint64_t bits;
		};
		// A source type has at most one row in a step, so the step alone settles the choice. An
		// f32 argument tries u32 in step 2, i32 in step 3 and f16 in step 4.
		const Conversion conversions[] = {
			{ 2, "u32;", "i32;", Compiler::FlagFormat, Compiler::FlagSInt },
			{ 2, "i32;", "u32;", Compiler::FlagFormat, Compiler::FlagUInt },
			{ 2, "f32;", "u32;", Compiler::FlagFormat, Compiler::FlagUInt },
			{ 3, "u32;", "f32;", Compiler::FlagFormat, Compiler::FlagFloat },
			{ 3, "i32;", "f32;", Compiler::FlagFormat, Compiler::FlagFloat },
			{ 3, "f32;", "i32;", Compiler::FlagFormat, Compiler::FlagSInt },
			{ 4, "f32;", "f16;", Compiler::FlagBits, Compiler::Flag16Bit },
			{ 4, "f16;", "f32;", Compiler::FlagBits, Compiler::Flag32Bit },
		};
		// Must equal the largest step in the table, or the rows above it are not tried.
		constexpr uint32_t num_steps = 4;

		// the first function of the name whose signature begins with the candidate
		const Compiler::Function *find_prefix(const Compiler &compiler, const String &name, const String &candidate) {
			auto names = compiler.function_names.find(name);
			if(!names) return nullptr;
			for(uint32_t index : names->data) {
				const Compiler::Function &function = compiler.functions[index];
				// Comparing as many characters as the candidate has lets "(f32;" accept
				// "(f32;u32;" while later arguments are still unread. The closing ';' keeps it
				// from accepting "(f32v3;".
				if(strncmp(function.signature.get(), candidate.get(), candidate.size()) == 0) return &function;
			}
			return nullptr;
		}

		bool is_range(uint32_t opcode, uint32_t first, uint32_t last) {
			return opcode >= first && opcode <= last;
		}

		// the operand words of a value instruction that inlining renames: from the word after
		// the result id; Maxu32: to the end; 0: not a value instruction it copies
		uint32_t get_inline_operands(uint32_t opcode) {
			// The ranges follow the SPIR-V opcode numbers, so a new opcode should be checked
			// against them by number. The instructions here have one operand id.
			if(is_range(opcode, SpvOpConvertFToU, SpvOpFNegate) || opcode == SpvOpAny || opcode == SpvOpAll || opcode == SpvOpNot || opcode == SpvOpBitReverse || opcode == SpvOpBitCount) return 1;
			// These have a variable number of operands or, for OpSelect, three; renaming to the
			// end of the instruction covers both.
			if(opcode == SpvOpCompositeConstruct || opcode == SpvOpCompositeExtract || opcode == SpvOpSelect) return Maxu32;
			if(is_range(opcode, SpvOpIAdd, SpvOpSMulExtended) || is_range(opcode, SpvOpLogicalEqual, SpvOpLogicalAnd) || is_range(opcode, SpvOpIEqual, SpvOpFUnordGreaterThanEqual) ||
				is_range(opcode, SpvOpShiftRightLogical, SpvOpBitwiseAnd) || opcode == SpvOpVectorExtractDynamic || opcode == SpvOpVectorShuffle) return 2;
			return 0;
		}

		// OpCompositeExtract and OpVectorShuffle keep their literal indices
		uint32_t get_inline_literals(uint32_t opcode) {
			// The count is of the leading ids, one composite or two vectors. The words after them
			// are plain numbers and must not be renamed, even when one happens to equal an id of
			// the callee.
			if(opcode == SpvOpCompositeExtract) return 1;
			if(opcode == SpvOpVectorShuffle) return 2;
			return Maxu32;
		}

		// Component lists for extracts and shuffles: the first n entries select the leading
		// components, and indices + 2 selects the last two of four.
		const uint32_t indices[] = { 0, 1, 2, 3 };

	} // namespace CompilerCalls

	/*****************************************************************************\
	 *
	 * Shader functions
	 *
	\*****************************************************************************/

	uint32_t Compiler::parse_shader_function(const char *src, const String &name, Function &function, Scope *scope) {
		using namespace CompilerCalls;
		// Paired with leave_nesting() before the return, since an argument can itself contain
		// calls.
		enter_nesting();
		// S collects the parameter types chosen so far, with '&' before a reference, while T
		// collects the types as the call wrote them. Neither is closed, so the messages add the
		// ")".
		String S("("), T("(");
		Array<uint32_t> A;
		bool noted = false;
		// out and inout arguments copied through Function variables: the temporary and the original pointer
		Array<uint32_t> copies;

		const char *s = src;
		while(true) {
			s += skip_blanks(s);
			if(*s == 0) break;
			uint32_t variable_index = Maxu32;
			uint32_t argument = Maxu32;
			// a member or element of a variable may be passed by reference too
			const char *argument_begin = s;
			// Stays filled when the argument goes on after the name: for "a.x" it holds "a", which
			// the by-reference path below uses to find the variable again.
			StringStack<64> word;
			if(Parser::isAlpha((uint8_t)*s) || *s == '_') {
				const char *next = s + Parser::readName(s, word);
				next += skip_blanks(next);
				if(*next == ',' || *next == 0) {
					uint32_t index = get_variable(word, scope);
					// A bare variable keeps its target without a load, as the overload may want
					// its pointer. Variables with a constant value or a structure go through
					// parse_expression() instead.
					if(index != Maxu32 && variables[index].value.empty() && variables[index].structure == Maxu32) {
						variable_index = index;
						argument = variables[index].target;
						s = next;
					}
				}
			}
			if(argument == Maxu32) argument = parse_expression(s, String(), function, scope);

			StringStack<64> t = get_target_type_name(argument);
			if(get_target_flags(argument) & FlagArray) {
				// The length comes from the variable, then the target, then the target's type,
				// whichever is known first. It turns "f32[]" into "f32[4]", so that arrays of
				// different lengths select different overloads.
				uint32_t length = (variable_index != Maxu32) ? variables[variable_index].length : get_target_length(argument);
				if(length == Maxu32) length = get_target_length(argument);
				// a constant or a loaded array has the length of its type
				if(length == Maxu32) length = get_target_length(get_target_type(argument));
				if(length != Maxu32 && t.size() >= 2 && strcmp(t.get() + t.size() - 2, "[]") == 0) {
					t.removeBack(2);
					t.append(String::format("[%u]", length));
				}
			}
			t.append(';');
			T.append(t);

			// the first step with a declared function
			String candidate;
			const Conversion *conversion = nullptr;
			bool found = false;
			// Arguments are settled from left to right: the candidate extends the S fixed by the
			// earlier ones, and a later argument does not reopen their choice.
			for(uint32_t step = 1; step <= num_steps && !found; step++) {
				if(step == 1) {
					candidate = S + t;
					found = (find_prefix(*this, name, candidate) != nullptr);
					continue;
				}
				// A conversion is taken only if some signature really continues with the converted
				// type. A u32 argument facing "(f32;" fails in step 2 with i32 and is found in
				// step 3.
				for(const Conversion &c : conversions) {
					if(c.step != step || t != c.from) continue;
					candidate = S + c.to;
					if(find_prefix(*this, name, candidate)) {
						conversion = &c;
						found = true;
						break;
					}
				}
			}
			if(found) {
				// A bare variable is still a pointer at this point and needs a load for passing by
				// value. One whose argument field is set already stands for a value and is passed
				// as it is.
				if(variable_index != Maxu32 && variables[variable_index].argument == Maxu32) {
					uint32_t type = get_target_type(argument);
					uint32_t value = num_targets++;
					add_opcode(function, SpvOpLoad, { type, value, argument });
					add_target(value, type, Maxu32);
					argument = value;
				}
				if(conversion) {
					uint64_t flags = (get_target_flags(argument) & ~conversion->mask) | conversion->bits;
					argument = add_cast_opcodes(function, flags, argument);
					// The check follows the cast, so a converted constant is not reported.
					// Exchanges between u32 and i32 are quiet too, while f32 to u32 is reported
					// although it shares step 2 with them.
					if((options & OptionConvert) && !constants.find(argument) && (conversion->step != 2 || strcmp(conversion->from, "f32;") == 0)) noted = true;
				}
				A.append(argument);
				S = candidate;
			} else if(find_prefix(*this, name, S + "&" + t) && (variable_index != Maxu32 || is_reference_argument(argument_begin, s, word, scope))) {
				// by reference: a Function variable's own pointer, any other through a Function temporary
				if(variable_index != Maxu32 && variables[variable_index].decorations.find((uint32_t)SpvDecorationConstant)) Parser::error("can't write to constant %s\n", variables[variable_index].name.get());
				uint32_t pointer = Maxu32;
				// Function storage can be handed over directly. Pointers into other storage, or to
				// a member or element, take the detour through a temporary.
				if(variable_index != Maxu32 && variables[variable_index].argument == Maxu32 && variables[variable_index].storage == SpvStorageClassFunction) {
					pointer = variables[variable_index].target;
				} else {
					// the place written back after the call
					const char *suffixes = argument_begin + word.size();
					// Parses the suffixes a second time, now for a pointer instead of a value.
					// This is why is_reference_argument() refuses text with side effects.
					uint32_t place = parse_variable(suffixes, word, function, scope, true);
					uint32_t value = num_targets++;
					add_opcode(function, SpvOpLoad, { get_target_type(place), value, place });
					add_target(value, get_target_type(place), Maxu32);
					// a stored bool passes as a bool
					value = get_loaded_value(function, place, value);
					uint32_t type = get_target_type(value);
					uint32_t length = get_target_length(place);
					// The temporary has the type of the loaded value, not of the place, so a bool
					// kept in another form in memory matches the bool parameter.
					uint32_t temporary = add_variable(String(), get_target_type_name(type), length, SpvStorageClassFunction, scope);
					variables[temporary].function = function.index;
					function.variables.append(temporary);
					add_target(variables[temporary].target, type, Maxu32);
					add_opcode(function, SpvOpStore, { variables[temporary].target, value });
					pointer = variables[temporary].target;
					// Pairs of temporary and place, read two at a time by the loop after the call.
					copies.append(pointer);
					copies.append(place);
				}
				A.append(pointer);
				S = S + "&" + t;
			} else {
				// No overload continues with this type. It is added all the same, so that the
				// error below can print the arguments as they were given.
				S.append(t);
			}
			s += skip_blanks(s);
			if(*s == ',') s++;
			else if(*s != 0) Parser::error("unexpected \"%s\"\n", s);
		}
		if(noted) Log::printf(Log::Warning, "Compiler::parse_shader_function(): %s%s) function used with %s) arguments\n", name.get(), S.get(), T.get());

		// The prefix tests accept a call with too few arguments, as "(f32;" begins "(f32;u32;".
		// Looking up the whole signature rejects it here.
		uint32_t index = get_function(name, S);
		if(index == Maxu32) Parser::error("unknown function %s%s)\n", name.get(), S.get());
		// Taken after the arguments are parsed, so calls nested in them are finished before the
		// reference is held.
		Function &callee = functions[index];
		callee.usage = true;
		// an array of a block's layout passes by value in the parameter's type
		for(uint32_t i = 0; i < A.size() && i < callee.arguments.size(); i++) {
			const Variable &parameter = variables[callee.arguments[i].variable];
			// A parameter with its argument field set is passed by value and may need the copy;
			// pointers in A are left alone.
			if(parameter.argument != Maxu32) A[i] = add_layout_copy(function, get_target_type(parameter.target), A[i]);
		}

		// Maxu32 means that nothing was emitted, so an ordinary OpFunctionCall can follow in its
		// place.
		uint32_t ret = parse_inline_function(function, callee, A);
		if(ret == Maxu32) {
			uint32_t type = add_type(callee.type, Maxu32, &global);
			ret = num_targets++;
			add_opcode(function, SpvOpFunctionCall, { type, ret, callee.target }, A);
			// Records the caller's dependency on the callee.
			function.functions.append(callee.index);
			add_target(ret, type, Maxu32);
		}
		// Write-back runs in argument order after the call, so if one place is passed twice, the
		// later argument's value remains. convert_value() turns the parameter's type back into
		// that of the place.
		for(uint32_t i = 0; i < copies.size(); i += 2) {
			uint32_t type = get_target_type(copies[i]);
			uint32_t value = num_targets++;
			add_opcode(function, SpvOpLoad, { type, value, copies[i] });
			add_target(value, type, Maxu32);
			add_opcode(function, SpvOpStore, { copies[i + 1], convert_value(function, get_target_type(copies[i + 1]), value) });
		}
		leave_nesting();
		return ret;
	}

	// Checks the text and not the parsed expression. "a[i + 1].x" is accepted, "a[i++]" and
	// "a[f(i)]" are refused. The test for '=' also refuses comparisons inside an index.
	bool Compiler::is_reference_argument(const char *begin, const char *end, const String &name, const Scope *scope) {
		// a name with member and index suffixes whose indices have no side effects,
		// as they are compiled once more for the pointer
		if(name.empty() || get_variable(name, scope) == Maxu32 || !variables[get_variable(name, scope)].value.empty()) return false;
		for(const char *s = begin; s < end; s++) {
			if(*s == '=' || *s == '(' || (s[0] == '+' && s[1] == '+') || (s[0] == '-' && s[1] == '-')) return false;
		}
		const char *s = begin + name.size();
		s += skip_blanks(s);
		// a member of a block without instance name stands alone
		if(s >= end || *s == ',' || *s == 0) return variables[get_variable(name, scope)].structure != Maxu32;
		return (*s == '.' || *s == '[');
	}

	// Copies a single-block callee into the caller with fresh ids and returns the id of its
	// result. Words and types are gathered aside and num_targets stays as it is until
	// OpReturnValue, so a return of Maxu32 on the way leaves the caller unchanged and ready for a
	// real call.
	uint32_t Compiler::parse_inline_function(Function &function, const Function &callee, const Array<uint32_t> &arguments) {
		using namespace CompilerCalls;
		// A callee with labels of its own has control flow, which copying word by word can't carry
		// over.
		if(!(callee.control & SpvFunctionControlInlineMask) || callee.arguments.size() != arguments.size() || callee.labels.size()) return Maxu32;
		Map<uint32_t, uint32_t> values;
		for(uint32_t i = 0; i < callee.arguments.size(); i++) {
			const Argument &argument = callee.arguments[i];
			const Variable &variable = variables[argument.variable];
			// Limits inlining to parameters passed as plain values. With no reference among them,
			// there is nothing to copy back after an inlined call.
			if(argument.target != Maxu32 || variable.structure != Maxu32 || variable.argument == Maxu32) return Maxu32;
			values.append(variable.target, arguments[i]);
		}
		// Ids without an entry, such as constants and global declarations, mean the same in both
		// functions and are kept.
		auto value_of = [&](uint32_t id) {
			auto it = values.find(id);
			return (it) ? it->data : id;
		};
		Map<uint32_t, uint32_t> stored;			// pointer to the value stored in it (Maxu32: none yet)
		Array<uint32_t> types;					// result types of the copied values
		Array<uint32_t> words;
		uint32_t last = Maxu32;
		const Array<uint32_t> &body = callee.opcodes;
		for(uint32_t i = 0; i < body.size();) {
			uint32_t opcode = get_opcode(body[i]);
			uint32_t size = get_size(body[i]);
			if(size == 0 || i + size > body.size()) return Maxu32;
			if(opcode == SpvOpReturnValue) {
				// code after a terminator stands in a block of its own
				if(words.size() && is_terminator(function.opcode)) {
					// An OpLabel of two words whose id is left as Maxu32; its position goes into
					// labels so that the id can be found and filled.
					function.opcodes.append(0x000200F8);
					function.labels.append(function.opcodes.size());
					function.opcodes.append(Maxu32);
				}
				function.opcodes.append(words);
				if(last != Maxu32) function.opcode = last;
				// Ids were handed out as num_targets plus the count of types so far, so
				// registering the types in the same order gives each id its own type.
				for(uint32_t j = 0; j < types.size(); j++) add_target(num_targets++, types[j], Maxu32);
				// If the callee returns a parameter unchanged, this is the argument's id itself
				// and no instruction has been added.
				return value_of(body[i + 1]);
			}
			if(opcode == SpvOpVariable) {
				// Local variables disappear: the map follows which value each one holds, and loads
				// and stores become lookups. In straight-line code the latest store is the value a
				// load sees.
				stored.append(body[i + 2], Maxu32);
			} else if(opcode == SpvOpStore) {
				auto it = stored.find(body[i + 1]);
				// A pointer that is not a local variable, such as a global or an access chain,
				// would need a real store, so inlining stops.
				if(!it) return Maxu32;
				it->data = value_of(body[i + 2]);
			} else if(opcode == SpvOpLoad) {
				auto it = stored.find(body[i + 3]);
				// A load before any store has no value to stand for it.
				if(!it || it->data == Maxu32) return Maxu32;
				values.append(body[i + 2], it->data);
			} else {
				uint32_t operands = (opcode == SpvOpExtInst) ? Maxu32 : get_inline_operands(opcode);
				if(operands == 0) {
					if(options & OptionInline) Log::printf(Log::Warning, "Compiler::parse_shader_function(): can't inline %s%s) function opcode %u\n", callee.name.get(), callee.signature.get(), opcode);
					return Maxu32;
				}
				uint32_t begin = words.size();
				words.append(body.get() + i, size);
				// With num_targets at 60, the first copied instruction gets 60 and the second 61,
				// whatever ids they had in the callee. Later operands find the new id through
				// values.
				uint32_t id = num_targets + types.size();
				values.append(body[i + 2], id);
				words[begin + 2] = id;
				uint32_t first = 3;
				uint32_t end = (opcode == SpvOpExtInst) ? size : ((operands == Maxu32) ? size : 3 + operands);
				// Words 3 and 4 of OpExtInst are the instruction set and the instruction number;
				// the operands begin at word 5.
				if(opcode == SpvOpExtInst) first = 5;
				uint32_t literals = get_inline_literals(opcode);
				// For OpCompositeExtract this ends at word 4 and for OpVectorShuffle at word 5,
				// just before the literals.
				if(literals != Maxu32) end = 3 + literals;
				for(uint32_t j = first; j < end && j < size; j++) words[begin + j] = value_of(words[begin + j]);
				types.append(body[i + 1]);
			}
			last = opcode;
			i += size;
		}
		// The body ended without OpReturnValue, so there is no result to hand back.
		return Maxu32;
	}

	/*****************************************************************************\
	 *
	 * Constructors
	 *
	\*****************************************************************************/

	uint32_t Compiler::parse_constructor(const char *src, const String &name, Function &function, Scope *scope) {
		using namespace CompilerCalls;
		enter_nesting();
		// an array has the element type and its length; without a size, one element
		// per argument: its type comes after them
		const char *bracket = strchr(name.get(), '[');
		// For "f32[]" the length is known after the arguments are counted, so three of them make
		// it "f32[3]" further down.
		bool unsized = bracket && bracket[1] == ']';
		String element(name.get(), (bracket) ? (uint32_t)(bracket - name.get()) : name.size());
		uint32_t type = add_type(element, Maxu32, scope);
		uint32_t element_type = type;
		uint64_t F = get_target_flags(type);
		if(bracket) F |= FlagArray;
		uint32_t length = (bracket && !unsized) ? (uint32_t)strtoul(bracket + 1, nullptr, 10) : Maxu32;
		if(length != Maxu32) {
			type = add_type(element, length, scope);
			F = get_target_flags(type);
		}
		uint32_t n = get_type_components(F);
		const char *s = src;
		s += skip_blanks(s);
		if(*s == 0) Parser::error("not enough arguments for %s\n", get_type_name(F).get());
		Array<uint32_t> arguments;
		uint32_t m = 0;
		uint64_t G = 0;
		while(true) {
			s += skip_blanks(s);
			if(*s == 0) break;
			uint32_t argument = parse_expression(s, String(), function, scope);
			// m adds up the components of all arguments and G joins their flags. With one argument
			// G is that argument's type; with several it tells only that some argument has a
			// property.
			m += get_target_components(argument);
			G |= get_target_flags(argument);
			arguments.append(argument);
			s += skip_blanks(s);
			if(*s == ',') s++;
			else if(*s != 0) Parser::error("unexpected \"%s\"\n", s);
		}
		if(m == 0) Parser::error("not enough arguments for %s\n", get_type_name(F).get());
		if(length != Maxu32 && arguments.size() != length) Parser::error("%s arguments for %s\n", (arguments.size() > length) ? "too many" : "not enough", name.get());
		String sized = name;
		if(unsized) {
			sized = element + String::format("[%u]", arguments.size());
			type = add_type(element, arguments.size(), scope);
			F = get_target_flags(type);
		}
		bool constant = true;
		for(uint32_t &argument : arguments) {
			// format and width of the type, the argument's own shape
			uint64_t flags = (get_target_flags(argument) & ~(uint64_t)(FlagFormat | FlagBits)) | (F & (FlagFormat | FlagBits));
			// Converts format and width first, so the branches below deal with shape alone: i32v2
			// becomes f32v2 inside an f32v3 constructor. The constant test follows because the
			// cast yields a new id.
			argument = add_cast_opcodes(function, flags, argument);
			if(!constants.find(argument)) constant = false;
			// the elements of an array have its element type
			if(bracket && get_target_type(argument) != element_type) Parser::error("invalid arguments for %s\n", name.get());
		}

		uint32_t ret = Maxu32;
		// Clearing these bits from a matrix type leaves the type of one column.
		uint64_t shape = FlagMatrix | FlagArray;
		if(arguments.size() == 1) {
			uint32_t a = arguments[0];
			// Stands before the other branches because a 2x2 matrix and a four-component vector
			// have equal counts, and comparing n with m would not tell them apart.
			if((F & FlagMatrix) == FlagMatrix2 && (G & FlagVector) == FlagVector && !(G & FlagMatrix)) {
				// a 2x2 matrix of the four components of a vector
				uint32_t column = add_type(F & ~shape, Maxu32);
				Array<uint32_t> columns;
				columns.append(add_extract_opcode(function, column, a, Array<uint32_t>(2, indices)));
				columns.append(add_extract_opcode(function, column, a, Array<uint32_t>(2, indices + 2)));
				ret = num_targets++;
				add_opcode(function, SpvOpCompositeConstruct, { type, ret }, columns);
			} else if((F & FlagMatrix) && (G & FlagMatrix) && !(F & FlagArray) &&
				(get_type_components(F & FlagMatrix) > get_type_components(G & FlagMatrix) || get_type_components(F & ~shape) > get_type_components(G & ~shape))) {
				// a matrix widened would take the identity's columns and rows
				Parser::error("can't convert %s to %s\n", get_type_name(G).get(), get_type_name(F).get());
			} else if((F & FlagMatrix) && (G & FlagMatrix) && n < m) {
				// a larger matrix narrowed: the first rows of the first columns
				uint32_t column = add_type(F & ~shape, Maxu32);
				uint32_t c = get_type_components(F & ~shape);
				uint32_t source_column = add_type(G & ~shape, Maxu32);
				uint32_t d = get_type_components(G & ~shape);
				if(c > d) Parser::error("can't convert %s to %s\n", get_type_name(G).get(), get_type_name(F).get());
				if(constants.find(a)) {
					const Constant &value = constants.find(a)->data;
					Constant narrowed;
					// Constants lie column by column, so column k starts at k * d. From 4x4 to 3x3
					// this takes three values each from 0, 4 and 8.
					for(uint32_t k = 0; k * c < n; k++) narrowed.append(value, k * d, c);
					ret = add_constant(sized, narrowed);
				} else {
					Array<uint32_t> columns;
					for(uint32_t k = 0; k * c < n; k++) {
						uint32_t extracted = num_targets++;
						add_opcode(function, SpvOpCompositeExtract, { source_column, extracted, a, k });
						add_target(extracted, source_column, Maxu32);
						// With equal row counts the extracted column already has the right type
						// and the shuffle is left out.
						if(c < d) {
							uint32_t shuffled = num_targets++;
							add_opcode(function, SpvOpVectorShuffle, { column, shuffled, extracted, extracted }, Array<uint32_t>(c, indices));
							add_target(shuffled, column, Maxu32);
							extracted = shuffled;
						}
						columns.append(extracted);
					}
					ret = num_targets++;
					add_opcode(function, SpvOpCompositeConstruct, { type, ret }, columns);
				}
			} else if(n < m && (G & FlagMatrix) && !(F & FlagArray)) {
				// the first components of a matrix, column by column
				uint32_t rows = get_type_components(G & ~shape);
				auto constant = constants.find(a);
				if(constant) {
					ret = add_constant(sized, Constant(constant->data, 0, n));
				} else {
					uint32_t scalar = add_type(get_vector_flags(F, 1), Maxu32);
					Array<uint32_t> parts;
					for(uint32_t k = 0; k < n; k++) {
						uint32_t id = num_targets++;
						// Walks down each column in turn. The first four components of a 3x3
						// matrix are (0, 0), (0, 1), (0, 2) and (1, 0).
						add_opcode(function, SpvOpCompositeExtract, { scalar, id, a, k / rows, k % rows });
						add_target(id, scalar, Maxu32);
						parts.append(id);
					}
					// A single component is the result as it stands, since there is nothing to
					// construct.
					ret = (n == 1) ? parts[0] : add_construct_opcode(function, type, parts);
				}
			} else if(n < m) {
				ret = add_extract_opcode(function, type, a, Array<uint32_t>(n, indices));
			} else if((F & FlagMatrix) && m == 1) {
				// Has to come before the branch for vectors, which also accepts a matrix type but
				// repeats the scalar in every component.
				ret = add_diagonal_opcodes(function, type, a);
			} else if((F & (FlagVector | FlagMatrix)) && m == 1) {
				ret = add_expand_opcode(function, type, a);
			} else {
				ret = a;
			}
		} else {
			if(!(F & FlagArray) && m > n) Parser::error("too many arguments for %s\n", name.get());
			if(!(F & FlagArray) && m < n) Parser::error("not enough arguments for %s\n", name.get());
			// Constants fold into one constant, so the constructor can be used where a constant is
			// required and emits no instruction.
			if(constant) {
				Constant value;
				for(uint32_t argument : arguments) value.append(constants.find(argument)->data, 0, 0);
				ret = add_constant(sized, value);
			} else if((F & FlagMatrix) && (G & FlagScalar)) {
				// scalars and vectors grouped into columns
				uint32_t column = add_type(F & ~shape, Maxu32);
				uint32_t c = get_type_components(F & ~shape);
				Array<uint32_t> columns;
				uint32_t covered = 0;
				for(uint32_t i = 0; i < arguments.size() && covered < n;) {
					Array<uint32_t> group;
					uint32_t count = 0;
					while(i < arguments.size() && count < c) {
						count += get_target_components(arguments[i]);
						group.append(arguments[i++]);
					}
					// Arguments may not cross a column border. For a 2x2 matrix, a scalar followed
					// by a two-component vector counts 3 instead of 2 and is refused.
					if(count != c) Parser::error("invalid arguments for %s\n", name.get());
					if(group.size() == 1) {
						columns.append(group[0]);
					} else {
						uint32_t id = num_targets++;
						add_opcode(function, SpvOpCompositeConstruct, { column, id }, group);
						add_target(id, column, Maxu32);
						columns.append(id);
					}
					covered += c;
				}
				ret = num_targets++;
				add_opcode(function, SpvOpCompositeConstruct, { type, ret }, columns);
			} else {
				ret = num_targets++;
				// Vectors can take scalars and smaller vectors directly, so no grouping is needed.
				add_opcode(function, SpvOpCompositeConstruct, { type, ret }, arguments);
			}
		}
		// Some branches return an id that is registered already, such as parts[0]; its entry is
		// kept.
		if(!targets.find(ret)) add_target(ret, type, (bracket) ? arguments.size() : Maxu32);
		leave_nesting();
		return ret;
	}

	uint32_t Compiler::add_diagonal_opcodes(Function &function, uint32_t type, uint32_t target) {
		// the scalar on the diagonal, zeros elsewhere
		uint64_t flags = get_target_flags(type);
		uint64_t column_flags = flags & ~(uint64_t)(FlagMatrix | FlagArray | FlagRowMajor);
		uint32_t column = add_type(column_flags, Maxu32);
		uint32_t rows = get_type_components(column_flags);
		// The counts may differ: six components with three rows make two columns.
		uint32_t columns = get_type_components(flags) / rows;
		String scalar = String(get_type_name((column_flags & ~(uint64_t)FlagVector) | FlagScalar));
		auto constant = constants.find(target);
		if(constant) {
			Constant value(constant->data.flags & ~(uint64_t)FlagArray, rows * columns);
			// The diagonal entry of column k is at k * rows + k, so with three rows and two
			// columns these are 0 and 4. The second bound stops a matrix with more columns than
			// rows from running into later columns.
			for(uint32_t k = 0; k < columns && k < rows; k++) value.values[k * rows + k] = constant->data.values[0];
			return add_constant(String(get_target_type_name(type)), value);
		}
		uint32_t zero = add_constant(scalar, (uint64_t)0);
		Array<uint32_t> vectors;
		for(uint32_t k = 0; k < columns; k++) {
			Array<uint32_t> components(rows, zero);
			// Columns beyond the last row stay all zero.
			if(k < rows) components[k] = target;
			vectors.append(add_construct_opcode(function, column, components));
		}
		return add_construct_opcode(function, type, vectors);
	}

	// Builds a structure value from one argument per member, in member order. Unlike
	// parse_constructor() it converts nothing, so an argument has to arrive with the member's own
	// flags.
	uint32_t Compiler::parse_structure(const char *src, uint32_t type, Function &function, Scope *scope) {
		enter_nesting();
		Array<uint32_t> arguments;
		const char *s = src;
		while(true) {
			s += skip_blanks(s);
			if(*s == 0) break;
			arguments.append(parse_expression(s, String(), function, scope));
			s += skip_blanks(s);
			if(*s == ',') s++;
			else if(*s != 0) Parser::error("unexpected \"%s\"\n", s);
		}
		if(arguments.size() == 0) Parser::error("not enough arguments for %s\n", get_target_type_name(type).get());
		const Structure &structure = structures[get_structure(type)];
		if(arguments.size() > structure.variables.size()) Parser::error("too many arguments for %s\n", structure.name.get());
		if(arguments.size() < structure.variables.size()) Parser::error("not enough arguments for %s\n", get_target_type_name(type).get());
		for(uint32_t i = 0; i < arguments.size(); i++) {
			uint64_t expected = get_target_flags(variables[structure.variables[i]].target);
			uint64_t flags = get_target_flags(arguments[i]);
			// A u32 argument for an i32 member ends here, as its format flag differs.
			if(flags != expected) Parser::error("invalid structure argument %s for %s type\n", get_type_name(flags).get(), get_type_name(expected).get());
		}
		uint32_t ret = num_targets++;
		add_opcode(function, SpvOpCompositeConstruct, { type, ret }, arguments);
		add_target(ret, type, Maxu32);
		leave_nesting();
		return ret;
	}

} // namespace Pelk
