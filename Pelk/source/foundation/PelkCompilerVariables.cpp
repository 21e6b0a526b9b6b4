// Names that denote storage: a variable with member, component and index
// suffixes becomes one access chain (or, for a by-value parameter, a value
// extracted from it), and the swizzles, members and lengths of values.
#include <cstring>

#include <spirv/unified1/spirv.h>

#include <format/PelkParser.h>

#include "PelkCompiler.h"

namespace Pelk {

	namespace CompilerVariables {

		// the scalar of a vector's or a matrix's format and width
		uint64_t scalar_flags(uint64_t flags) {
			// The mask keeps only format and width, so a vector, matrix, array or structure bit
			// can't slip into the scalar type: a three-component vector, a matrix or an array of
			// 32-bit floats all give a 32-bit float.
			return (flags & (Compiler::FlagFormat | Compiler::FlagBits)) | Compiler::FlagScalar;
		}

		// the elements an index may address (Maxu32: not known)
		uint32_t index_bound(uint64_t flags, uint32_t length) {
			// The array test comes first because the flags of an array also carry the components
			// of its element. Length 0 marks a run-time array, whose bound isn't known here.
			if(flags & Compiler::FlagArray) return (length == 0) ? Maxu32 : length;
			// A matrix carries vector bits for its rows as well; masking with FlagMatrix leaves
			// only the column count, which is what the first index of a matrix selects.
			if(flags & Compiler::FlagMatrix) return Compiler::get_type_components(flags & Compiler::FlagMatrix);
			if(flags & Compiler::FlagVector) return Compiler::get_type_components(flags);
			return Maxu32;
		}

	} // namespace CompilerVariables

	// Rebuilds the shape bits from a component count and keeps the format and width. Any count
	// other than 1, 2 or 3 ends as the full FlagVector mask, so a caller has to check the range
	// itself, as parse_swizzle does.
	uint64_t Compiler::get_vector_flags(uint64_t flags, uint32_t count) {
		uint64_t ret = flags & (FlagFormat | FlagBits);
		if(count == 1) return ret | FlagScalar;
		if(count == 2) ret |= FlagVector2;
		else if(count == 3) ret |= FlagVector3;
		else ret |= FlagVector;
		return ret | FlagComposite;
	}

	// Makes a function-storage variable that takes over the name in the given scope. The link is
	// kept on both sides: the variable knows its function, and the function lists the variable.
	uint32_t Compiler::add_local_variable(Function &function, const String &name, const String &type, uint32_t length, Scope *scope) {
		// An entry of the same name is dropped first; add_parameter_variable depends on this, as
		// the name still belongs to the parameter when it calls here.
		scope->variables.remove(name);
		uint32_t index = add_variable(name, type, length, SpvStorageClassFunction, scope);
		variables[index].function = function.index;
		variables[index].usage = true;
		function.variables.append(index);
		return index;
	}

	// Turns a by-value parameter into a variable of the function: the old entry gets another name,
	// a local takes the original one, and later look-ups of the name reach the local. Returns the
	// index of the local, or Maxu32 when no scope from here outwards holds the name.
	uint32_t Compiler::add_parameter_variable(Function &function, uint32_t index, Scope *scope) {
		// A copy, because the entry's name is overwritten below while the original is still
		// needed, and because adding the local may move the elements of variables.
		Variable parameter = variables[index];
		// The local goes into the scope that owns the name, not the innermost one; otherwise the
		// replacement would be forgotten when an inner block ends, and code after it would see the
		// parameter again.
		for(Scope *owner = scope; owner; owner = owner->parent) {
			if(owner->variables.find(parameter.name)) {
				// Parameter 12 becomes "_a12", for example. The renamed entry is not put into a
				// scope, which is how add_loop_parameter_variables recognises a parameter that was
				// already replaced.
				variables[index].name = String::format("_a%u", index);
				uint32_t local = add_local_variable(function, parameter.name, parameter.type, parameter.length, owner);
				add_target(variables[local].target, get_target_type(parameter.target), get_target_flags(parameter.target), parameter.length);
				// No store is emitted here; the argument entry only records the pointer of the
				// variable that now stands for the parameter.
				function.arguments[parameter.argument].target = variables[local].target;
				return local;
			}
		}
		return Maxu32;
	}

	namespace CompilerVariables {

		// The cast keeps characters above 127 from being passed on as negative values where char
		// is signed.
		bool is_name_char(char c) {
			return Parser::isLiteral((uint8_t)c);
		}

		// the position after the member, component and index suffixes at s
		const char *skip_suffixes(const char *s, const char *end) {
			// Suffixes may follow in any order and number, with blanks between them: from behind
			// the name in "v[i].x = 1" the result points at the '='.
			while(true) {
				while(s < end && Parser::isSpace((uint8_t)*s)) s++;
				if(s < end && *s == '[') {
					// Depth lets an index contain further brackets, as in "a[b[0]]", where the
					// first ']' closes only the inner one. A bracket that is never closed stops
					// the scan at end.
					uint32_t depth = 0;
					for(; s < end; s++) {
						if(*s == '[') depth++;
						else if(*s == ']' && --depth == 0) break;
					}
					if(s < end) s++;
				} else if(s < end && *s == '.') {
					s++;
					while(s < end && Parser::isSpace((uint8_t)*s)) s++;
					while(s < end && is_name_char(*s)) s++;
				} else {
					return s;
				}
			}
		}

		// the name of the call whose argument list holds position s, empty when none
		String get_callee(const char *begin, const char *s) {
			// Walks backwards and counts the brackets already closed, so that nested calls are
			// stepped over. In "f(g(a), b" starting before b, the pair of g is skipped and the '('
			// of f stops the walk.
			uint32_t depth = 0;
			while(s > begin) {
				char c = *--s;
				if(c == ')' || c == ']') depth++;
				else if((c == '(' || c == '[') && depth) depth--;
				else if(c == '(') break;
				else if(c == '[') return String();
				else if(c == ';' || c == '{' || c == '}') return String();
			}
			// Covers both a walk that found no bracket and a '(' at the very start, which has no
			// name before it.
			if(s == begin || *s != '(') return String();
			while(s > begin && Parser::isSpace((uint8_t)s[-1])) s--;
			// Blanks between name and bracket were skipped before the end is marked, so "f ("
			// still gives "f".
			const char *e = s;
			while(s > begin && is_name_char(s[-1])) s--;
			return String(s, (uint32_t)(e - s));
		}

	} // namespace CompilerVariables

	// a by-value parameter the loop at s may write becomes a variable before
	// its body is compiled, so that a read in the loop before the write sees
	// the value of the iteration before (the text up to the end of the
	// enclosing block is looked at: assignments, increments and arguments of
	// functions with reference parameters)
	void Compiler::add_loop_parameter_variables(const char *s, Function &function, Scope *scope) {
		using namespace CompilerVariables;
		const char *end = s;
		// Inner blocks are counted, and the first '}' met at depth 0 belongs to the enclosing
		// block. In "{ a = 1; } b = 2; }" the scan stops at the last brace, so b is looked at too.
		for(uint32_t depth = 0; *end; end++) {
			if(*end == '{') depth++;
			else if(*end == '}' && depth-- == 0) break;
		}
		for(uint32_t i = 0; i < function.arguments.size(); i++) {
			uint32_t index = function.arguments[i].variable;
			// Leaves out arguments without a variable entry, entries that are not parameters, and
			// members of structures, which parse_variable doesn't turn into locals either.
			if(index >= variables.size() || variables[index].argument == Maxu32 || variables[index].structure != Maxu32) continue;
			String name = variables[index].name;
			// The name must still lead to this very entry. A parameter hidden by an inner
			// variable, or already replaced by a local, fails the test and is not replaced again.
			if(get_variable(name, scope) != index) continue;
			bool written = false;
			for(const char *t = s; t < end && !written;) {
				if(!is_name_char(*t)) {
					t++;
					continue;
				}
				const char *b = t;
				while(t < end && is_name_char(*t)) t++;
				// Names are compared as whole tokens, so parameter "a" is not found inside "data".
				if((uint32_t)(t - b) != name.size() || strncmp(b, name.get(), name.size()) != 0) continue;
				const char *p = b;
				while(p > s && Parser::isSpace((uint8_t)p[-1])) p--;
				// A name behind a dot is a member or swizzle of something else that happens to be
				// spelled like the parameter.
				if(p > s && p[-1] == '.') continue;
				// Prefix "++" or "--". The distance test keeps p[-2] from reading before the start
				// of the scanned text.
				if(p - s >= 2 && (p[-1] == '+' || p[-1] == '-') && p[-2] == p[-1]) written = true;
				// The operator is looked for behind the suffixes, since "v.x += 1" and "m[0][1] =
				// 2" write v and m just as a plain assignment does.
				const char *q = skip_suffixes(t, end);
				if(q + 1 < end) {
					// The second character tells an assignment from the comparison "==".
					if(q[0] == '=' && q[1] != '=') written = true;
					if((q[0] == '+' || q[0] == '-') && q[1] == q[0]) written = true;
					if(strchr("+-*/%&|^", q[0]) && q[1] == '=') written = true;
					// Shifts are tested apart from the other compound operators: with '<' and '>'
					// in the list above, "a <= b" and "a >= b" would count as writes.
					if(q + 2 < end && (q[0] == '<' || q[0] == '>') && q[1] == q[0] && q[2] == '=') written = true;
				}
				// Only a name that is a whole argument, with a bracket or comma on both sides, is
				// taken as possibly bound to a reference; in "f(a + 1)" the callee gets a value.
				if(!written && q < end && (*q == ',' || *q == ')') && p > s && (p[-1] == '(' || p[-1] == ',')) {
					String callee = get_callee(s, p);
					for(const Function &f : functions) {
						// Deliberately coarse: one function of that name with a '&' anywhere in
						// its signature is enough, whatever the overload or the position of the
						// argument. A needless variable keeps the result right, while a missed
						// write would not.
						if(f.name == callee && strchr(f.signature.get(), '&')) written = true;
					}
				}
			}
			if(written) add_parameter_variable(function, index, scope);
		}
	}

	// Expects s at the dot and returns the characters taken, dot and blanks included: ".xy" gives
	// 3. Zero means that no name follows. The position of the caller is not moved, so it can still
	// turn the suffix down.
	uint32_t Compiler::read_member(const char *s, StringStack<64> &member) {
		const char *t = s + 1;
		t += skip_blanks(t);
		if(!Parser::isAlpha((uint8_t)*t) && *t != '_') return 0;
		t += Parser::readName(t, member);
		return (uint32_t)(t - s);
	}

	// Looks the name up in the scope of the structure and returns an index into variables, not the
	// position within the structure; get_member_position makes that step.
	uint32_t Compiler::get_member(uint32_t type, const String &name) {
		const Structure &structure = structures[get_structure(type)];
		uint32_t member = get_variable(name, &structure.scope);
		if(member == Maxu32) Parser::error("can't find \"%s\" member in \"%s\" structure\n", name.get(), structure.name.get());
		return member;
	}

	// SPIR-V addresses members by their order in the structure, while variables holds the members
	// of all structures in one array. A linear search turns one into the other; Maxu32 means the
	// variable is not a member.
	uint32_t Compiler::get_member_position(const Structure &structure, uint32_t index) {
		for(uint32_t i = 0; i < structure.variables.size(); i++) {
			if(structure.variables[i] == index) return i;
		}
		return Maxu32;
	}

	// The three naming sets share the same positions, and each letter is judged alone, so sets may
	// be mixed. Unknown letters give Maxu32, which lets one test against the component count
	// refuse both a wrong letter and 'z' on a two-component vector.
	uint32_t Compiler::get_swizzle(char c) {
		switch(c) {
			case 'x': case 'r': case 's': return 0;
			case 'y': case 'g': case 't': return 1;
			case 'z': case 'b': case 'p': return 2;
			case 'w': case 'a': case 'q': return 3;
			default: return Maxu32;
		}
	}

	/*****************************************************************************\
	 *
	 * Variable suffixes
	 *
	\*****************************************************************************/

	uint32_t Compiler::get_readonly_storage(uint32_t pointer) const {
		auto it = readonly_pointers.find(pointer);
		// A pointer is entered here only when it leads to read-only data, so Maxu32 means that
		// nothing forbids writing through it.
		if(!it) return Maxu32;
		const Variable &variable = variables[it->data];
		// For a member of a block the storage class is taken from the variable of the block, the
		// same base that parse_variable uses.
		return (variable.structure != Maxu32) ? variables[structures[variable.structure].variable].storage : variable.storage;
	}

	bool Compiler::is_input_pointer(uint32_t pointer) const {
		return get_readonly_storage(pointer) == SpvStorageClassInput;
	}

	// Refuses a store through a pointer that parse_variable returned for reading, which its own
	// write checks could not see at that time.
	void Compiler::check_writable(uint32_t pointer) const {
		auto constant = readonly_pointers.find(pointer);
		// Constants come first, because the message below knows only inputs and uniforms and would
		// call a constant a uniform.
		if(constant && variables[constant->data].decorations.find((uint32_t)SpvDecorationConstant)) Parser::error("can't write to constant %s\n", variables[constant->data].name.get());
		uint32_t storage_class = get_readonly_storage(pointer);
		if(storage_class == Maxu32) return;
		Parser::error("can't write to %s %s\n", (storage_class == SpvStorageClassInput) ? "input" : "uniform", variables[readonly_pointers.find(pointer)->data].name.get());
	}

	// Resolves a name and its suffixes. The loop only collects indices and follows the type; the
	// instruction is emitted once at the end. The result is a pointer to load or store through,
	// unless variable_value was set to true, in which case it is already a value. Suffixes that
	// don't fit are left at s for the caller.
	uint32_t Compiler::parse_variable(const char *&s, const String &name, Function &function, Scope *scope, bool write) {
		using namespace CompilerVariables;
		uint32_t index = get_variable(name, scope);
		if(index == Maxu32) Parser::error("unknown variable %s\n", name.get());
		uint32_t pointer = variables[index].target;
		uint32_t type = get_target_type(pointer);
		uint64_t flags = get_target_flags(pointer);
		uint32_t length = variables[index].length;
		uint32_t storage = variables[index].storage;
		// True while the result can be extracted from a value: a by-value parameter that is only
		// read. A run-time index clears it later.
		bool composite = (variables[index].argument != Maxu32 && variables[index].structure == Maxu32 && !write);
		if(write && storage == Maxu32) {
			auto global_variable = global.variables.find(name);
			// Comparing the index, not just the name, keeps a local variable that hides a global
			// one from being refused.
			if(global_variable && global_variable->data == index) Parser::error("can't write to global variable\n");
		}
		ArrayStack<uint32_t, 16> indices;
		// a stored bool is a leaf: every pointer into it is one
		bool stored_bool = (bool)bool_members.find(index);

		while(true) {
			s += skip_blanks(s);
			// Must come before the structure and vector case, since an array also carries the
			// flags of its element and ".length" would be taken for a member or a swizzle.
			if(*s == '.' && (flags & FlagArray)) {
				// the length of an array
				const char *t = s + 1;
				StringStack<64> member;
				String arguments;
				t += skip_blanks(t);
				t += Parser::readName(t, member);
				t += skip_blanks(t);
				t += Parser::readRegion(t, arguments, '(', ')');
				if(member != "length" || arguments) Parser::error("unknown array function %s(%s)\n", member.get(), arguments.get());
				s = t;
				variable_value = true;
				if(length != 0) return add_constant("i32", length);
				// a run-time array is the last member of a buffer block: a member without
				// instance name, or one member step behind the block variable
				uint32_t block = pointer, position = Maxu32;
				// No index was collected, so the name itself is the array; its position is
				// searched in the block it belongs to.
				if(variables[index].structure != Maxu32 && indices.empty()) {
					const Structure &structure = structures[variables[index].structure];
					if(structure.variable == Maxu32) Parser::error("unknown interface block\n");
					position = get_member_position(structure, index);
					block = variables[structure.variable].target;
				} else if(variables[index].structure == Maxu32 && indices.size() == 1 && !composite) {
					// One step behind an instance name, as in "block.data": the step was stored as
					// a constant, and its value is the position of the member.
					position = (uint32_t)constants[indices[0]].getu64(0);
				}
				if(position == Maxu32) Parser::error("unknown array function %s(%s)\n", member.get(), arguments.get());
				uint32_t unsigned_type = add_type("u32", Maxu32, nullptr);
				uint32_t id = num_targets++;
				// OpArrayLength needs the structure pointer and a literal member number, and its
				// result has to be an unsigned 32-bit integer. The bitcast that follows gives the
				// i32 that a fixed length has too.
				add_opcode(function, SpvOpArrayLength, { unsigned_type, id, block, position });
				add_target(id, unsigned_type, Maxu32);
				uint32_t signed_type = add_type("i32", Maxu32, nullptr);
				uint32_t ret = num_targets++;
				add_opcode(function, SpvOpBitcast, { signed_type, ret, id });
				add_target(ret, signed_type, Maxu32);
				return ret;
			}
			// Matrices are kept out because their flags include vector bits for the rows, yet they
			// have no named components.
			if(*s == '.' && (flags & (FlagStructure | FlagVector)) && !(flags & FlagMatrix)) {
				StringStack<64> member;
				uint32_t size = read_member(s, member);
				if(size == 0) break;
				const char *t = s + size;
				if(flags & FlagStructure) {
					uint32_t member_index = get_member(type, String(member));
					// Once set, this stays set for the rest of the chain, so a component or an
					// element of a stored bool is still converted after loading.
					if(bool_members.find(member_index)) stored_bool = true;
					uint32_t position = get_member_position(structures[get_structure(type)], member_index);
					uint32_t member_target = variables[member_index].target;
					type = get_target_type(member_target);
					flags = get_target_flags(member_target);
					length = variables[member_index].length;
					// A constant is required here: SPIR-V allows a structure to be indexed only by
					// constants in an access chain.
					indices.append(add_constant("u32", position));
					s = t;
					continue;
				}
				// one component of a vector; several are the caller's swizzle
				if(member.size() != 1) break;
				// s hasn't moved when the loop breaks for several letters, so the caller finds the
				// whole ".xyz" and applies it to the loaded value.
				uint32_t component = get_swizzle(member[0]);
				if(component >= get_type_components(flags)) Parser::error("invalid swizzle \"%s\" for %s\n", member.get(), get_type_name(flags).get());
				flags = scalar_flags(flags);
				type = add_type(flags, Maxu32);
				length = Maxu32;
				indices.append(add_constant("u32", component));
				s = t;
				continue;
			}
			// A structure can be indexed only when it is the element of an array; a single
			// structure ends the loop instead.
			if(*s == '[' && (flags & FlagComposite) && !(flags & FlagStructure && !(flags & FlagArray))) {
				String text;
				s += Parser::readRegion(s, text, '[', ']');
				// The bound belongs to the container, so it is taken before type and flags step
				// down to the element.
				uint32_t bound = index_bound(flags, length);
				type = get_target_type(type);
				flags = get_target_flags(type);
				uint32_t value = parse_index_expression(text, bound, function, scope);
				// OpCompositeExtract accepts only literal indices, so a run-time index forces the
				// parameter into a variable with an access chain.
				if(!constants.find(value)) composite = false;
				indices.append(value);
				length = Maxu32;
				continue;
			}
			break;
		}

		// a parameter written or indexed at run time becomes a variable of the function
		if(variables[index].argument != Maxu32 && variables[index].structure == Maxu32 && !composite) {
			uint32_t local = add_parameter_variable(function, index, scope);
			if(local != Maxu32) {
				index = local;
				pointer = variables[local].target;
				storage = SpvStorageClassFunction;
			}
		}

		// a member of a block without instance name is reached through the block
		uint32_t base = index;
		if(variables[index].structure != Maxu32) {
			const Structure &structure = structures[variables[index].structure];
			if(structure.variable == Maxu32) Parser::error("unknown interface block\n");
			// The position in the block goes before the collected suffixes: for "data[5]" with
			// data as member 2 the chain is the block variable, then 2, then 5.
			indices.insert(0, add_constant("u32", get_member_position(structure, index)));
			// From here base supplies the pointer, storage class and decorations, while index
			// keeps supplying the name for messages.
			base = structure.variable;
			pointer = variables[base].target;
			storage = variables[base].storage;
		}
		// inputs and uniforms are read-only in every stage: a pointer read into them is
		// remembered, so that an expression storing through it is refused as well
		uint32_t storage_class = variables[base].storage;
		bool readonly = (storage_class == SpvStorageClassInput || storage_class == SpvStorageClassUniform || storage_class == SpvStorageClassUniformConstant);
		if(write && readonly) Parser::error("can't write to %s %s\n", (storage_class == SpvStorageClassInput) ? "input" : "uniform", variables[index].name.get());
		// a constant is read from its value: a store into it would be lost
		bool constant = (bool)variables[base].decorations.find((uint32_t)SpvDecorationConstant);
		if(write && constant) Parser::error("can't write to constant %s\n", variables[index].name.get());
		readonly = readonly || constant;
		if(variables[base].storage == SpvStorageClassStorageBuffer) {
			if(write && variables[base].decorations.find((uint32_t)SpvDecorationNonWritable)) Parser::error("can't write to readonly buffer\n");
			if(!write && variables[base].decorations.find((uint32_t)SpvDecorationNonReadable)) Parser::error("can't read from writeonly buffer\n");
		}

		if(indices.empty()) {
			// Without suffixes nothing has to be emitted; a by-value parameter that is only read
			// is returned as the value it already is.
			variable_value = composite;
			if(readonly && !composite) readonly_pointers.append(pointer, index);
			return pointer;
		}
		uint32_t id = num_targets++;
		if(readonly && !composite) readonly_pointers.append(id, index);
		if(stored_bool) bool_pointers.append(id);
		if(composite) {
			Array<uint32_t> literals;
			// The look-up can't miss, because composite stays true only while each index is a
			// constant.
			for(uint32_t value : indices) literals.append((uint32_t)constants[value].getu64(0));
			add_opcode(function, SpvOpCompositeExtract, { type, id, pointer }, literals);
			variable_value = true;
		} else {
			add_opcode(function, SpvOpAccessChain, { add_pointer(type, length, storage), id, pointer }, indices);
		}
		// The target is recorded with the type it points to, not with the pointer type of the
		// instruction, so get_target_type gives what a load yields.
		add_target(id, type, flags, length);
		return id;
	}

	// Bools have no defined memory layout in SPIR-V, so a stored one is loaded as an integer. For
	// a pointer marked by parse_variable the value is cast to bool with its shape kept: three
	// uints become three bools. Other values pass through unchanged.
	uint32_t Compiler::get_loaded_value(Function &function, uint32_t pointer, uint32_t value) {
		if(!bool_pointers.find(pointer)) return value;
		// a whole array of stored bools stays an array of uints
		uint64_t flags = get_target_flags(value);
		if(flags & (FlagArray | FlagStructure)) return value;
		return add_cast_opcodes(function, (flags & ~(uint64_t)(FlagFormat | FlagBits)) | FlagBool | Flag32Bit, value);
	}

	/*****************************************************************************\
	 *
	 * Swizzles of values
	 *
	\*****************************************************************************/

	uint32_t Compiler::parse_swizzle(Function &function, uint32_t target, const String &swizzle) {
		using namespace CompilerVariables;
		uint64_t flags = get_target_flags(target);
		uint32_t count = get_target_components(target);
		bool scalar = (flags & FlagScalar) && !(flags & (FlagStructure | FlagArray));
		bool vector = (flags & FlagVector) && !(flags & (FlagMatrix | FlagStructure | FlagArray | FlagTensor));
		if(scalar || vector) {
			// Tested before the letters are read, as 'l' is not a component and the word would be
			// refused as a swizzle.
			if(vector && swizzle == "length") return add_constant("u32", count);
			ArrayStack<uint32_t, 4> indices;
			for(uint32_t i = 0; i < swizzle.size(); i++) {
				uint32_t component = get_swizzle(swizzle[i]);
				if(component >= count) Parser::error("invalid swizzle \"%s\" for %s\n", swizzle.get(), get_target_type_name(target).get());
				// The list holds four entries; longer input stops filling it and is refused by the
				// size test below.
				if(indices.size() < 4) indices.append(component);
			}
			uint32_t size = swizzle.size();
			// A scalar can only be widened, so "f.xx" is accepted and "f.x" is not. The test also
			// keeps the size within what get_vector_flags can express.
			if(size > 4 || size < ((scalar) ? 2u : 1u)) Parser::error("invalid swizzle size %u\n", size);
			uint32_t type = add_type(get_vector_flags(flags, size), Maxu32);
			// A scalar has a single component, so the letters can only repeat it and a plain
			// expansion replaces the index list.
			if(scalar) return add_expand_opcode(function, type, target);
			return add_extract_opcode(function, type, target, indices);
		}
		if((flags & FlagStructure) && !(flags & FlagArray)) {
			// A structure value has no pointer to chain from, so the member is extracted by its
			// literal position.
			uint32_t member = get_member(get_target_type(target), swizzle);
			uint32_t position = get_member_position(structures[get_structure(get_target_type(target))], member);
			uint32_t member_target = variables[member].target;
			uint32_t type = get_target_type(member_target);
			uint32_t id = num_targets++;
			add_opcode(function, SpvOpCompositeExtract, { type, id, target, position });
			add_target(id, type, get_target_flags(member_target), variables[member].length);
			return id;
		}
		if((flags & FlagArray) && swizzle == "length") {
			// a constant array knows its length by its values
			uint32_t length = get_target_length(target);
			auto constant = constants.find(target);
			// Constants store their scalars in one flat list: 12 values with three components per
			// element make a length of 4.
			if(constant) length = constant->data.size() / get_type_components(flags);
			if(length != Maxu32 && length != 0) return add_constant("i32", length);
		}
		Parser::error("invalid operator %s for %s\n", CompilerExpression::names[CompilerExpression::OpcodeSwizzle], get_type_name(flags).get());
	}

	// Compiles the text between the brackets, which must hold exactly one expression, and returns
	// its value. The bound is checked only for constants; a run-time index just has to be an
	// integer scalar.
	uint32_t Compiler::parse_index_expression(const String &text, uint32_t bound, Function &function, Scope *scope) {
		const char *t = text.get();
		uint32_t value = parse_expression(t, String(), function, scope);
		t += skip_blanks(t);
		if(*t) Parser::error("unexpected \"%s\"\n", t);
		auto constant = constants.find(value);
		if(constant) {
			// a constant index past a known length is no element
			const Constant &c = constant->data;
			// Negative values need a test of their own: with an unknown bound the comparison below
			// is skipped, and -1 would pass as a huge unsigned number.
			bool negative = (c.flags & FlagSInt) && c.geti64(0) < 0;
			// The bound itself is already outside: with four elements, 3 passes and 4 is refused.
			if(!(c.flags & FlagInteger) || negative || (bound != Maxu32 && c.getu64(0) >= bound)) Parser::error("index %s is out of range\n", get_constant(c, false).get());
		} else if(!(get_target_flags(value) & FlagInteger) || !(get_target_flags(value) & FlagScalar)) {
			Parser::error("invalid index %s\n", text.get());
		}
		return value;
	}

	// Indexes a value rather than a named variable, so there is no pointer to start from. Constant
	// indices become an extraction, run-time ones depend on the kind of the container.
	uint32_t Compiler::parse_index(Function &function, uint32_t target, const String &text, Scope *scope) {
		using namespace CompilerVariables;
		uint64_t flags = get_target_flags(target);
		uint32_t type = get_target_type(target);
		// Structures and tensors are accepted only as elements of an array; alone they can't be
		// indexed.
		if(!(flags & (FlagVector | FlagMatrix | FlagArray)) || (flags & (FlagStructure | FlagTensor) && !(flags & FlagArray))) Parser::error("invalid index %s\n", text.get());
		uint32_t element = get_target_type(type);
		// an array value knows its length, a constant one by its values
		uint32_t length = Maxu32;
		if(flags & FlagArray) {
			auto values = constants.find(target);
			if(values) length = values->data.size() / get_type_components(get_target_flags(element));
			else length = get_target_length(target);
			if(length == Maxu32) Parser::error("invalid index %s\n", text.get());
		}
		uint32_t value = parse_index_expression(text, index_bound(flags, length), function, scope);
		auto constant = constants.find(value);
		if(constant) {
			uint32_t k = (uint32_t)constant->data.getu64(0);
			uint32_t ret = add_extract_opcode(function, element, target, Array<uint32_t>(1, &k));
			// The result may be registered already, so it is added only when absent.
			if(!targets.find(ret)) add_target(ret, element, Maxu32);
			return ret;
		}
		uint32_t id = num_targets++;
		// OpVectorExtractDynamic takes a run-time index but works on vectors only, so arrays and
		// matrices need the longer way below.
		if(flags & FlagVector && !(flags & (FlagMatrix | FlagArray))) {
			add_opcode(function, SpvOpVectorExtractDynamic, { element, id, target, value });
			add_target(id, element, Maxu32);
			return id;
		}
		// an array or a matrix indexed at run time goes through a variable of the function
		uint32_t temporary = add_variable(String(), get_target_type_name(type), Maxu32, SpvStorageClassFunction, scope);
		variables[temporary].function = function.index;
		function.variables.append(temporary);
		add_target(variables[temporary].target, type, Maxu32);
		// The order matters: the whole value has to be in memory before the element is addressed
		// and loaded back.
		add_opcode(function, SpvOpStore, { variables[temporary].target, target });
		add_opcode(function, SpvOpAccessChain, { add_pointer(element, Maxu32, SpvStorageClassFunction), id, variables[temporary].target, value });
		add_target(id, element, Maxu32);
		uint32_t ret = num_targets++;
		add_opcode(function, SpvOpLoad, { element, ret, id });
		add_target(ret, element, Maxu32);
		return ret;
	}

	/*****************************************************************************\
	 *
	 * Buffer references
	 *
	\*****************************************************************************/

	uint32_t Compiler::get_reference(const String &name, const Scope *scope) {
		// The innermost scope wins, so a reference can hide an outer one. Finding it also marks it
		// as used, which makes the look-up more than a plain query.
		for(const Scope *s = scope; s; s = s->parent) {
			auto it = s->references.find(name);
			if(it) {
				references[it->data].usage = true;
				return it->data;
			}
		}
		return Maxu32;
	}

	uint32_t Compiler::add_reference(const String &name, uint32_t structure, uint32_t variable, uint32_t offset, Scope *scope) {
		if(is_reserved(name)) Parser::error("\"%s\" name reserved\n", name.get());
		if(is_name(name, scope)) Parser::error("\"%s\" name redefined\n", name.get());
		uint32_t index = references.size();
		scope->references.append(name, index);
		Reference &reference = references.append();
		// Starts the entry from defaults; the access path in indices stays empty until
		// parse_reference_declaration fills it.
		reference = Reference();
		reference.name = name;
		reference.index = index;
		reference.structure = structure;
		reference.variable = variable;
		reference.offset = offset;
		return index;
	}

	// The distance in bytes between neighbouring elements. Structures bring the stride of their
	// layout, other types derive it from their flags.
	uint32_t Compiler::get_element_size(uint32_t type) {
		uint64_t flags = get_target_flags(type);
		if(flags & FlagStructure) return structures[get_structure(type)].stride;
		return get_type_stride(flags);
	}

	namespace CompilerVariables {

		// the byte offset of a member of a laid-out structure
		uint32_t member_offset(const Compiler::Variable &member) {
			// The offset exists only after the structure was laid out; without it a member can't
			// be placed over the buffer words.
			auto offset = member.decorations.find((uint32_t)SpvDecorationOffset);
			if(!offset) Parser::error("unknown \"%s\" member offset\n", member.name.get());
			return offset->data;
		}

	} // namespace CompilerVariables

	// First half of a read: flattens the type into scalars and lists an id, a byte offset and the
	// flags for each. No instruction is emitted; parse_reference defines the ids by loads, and the
	// other overload then builds the value from them. Both must visit the type in the same order.
	void Compiler::compose_reference(uint32_t type, Array<uint32_t> &targets, Array<uint32_t> &offsets, Array<uint64_t> &flags, uint32_t offset, uint32_t length) {
		uint64_t type_flags = get_target_flags(type);
		if((type_flags & FlagArray) && length != Maxu32 && length != 0) {
			uint32_t element = get_target_type(type);
			uint32_t step = get_element_size(element);
			// Three elements with a step of 16 that start at offset 32 are placed at 32, 48 and
			// 64.
			for(uint32_t i = 0; i < length; i++) compose_reference(element, targets, offsets, flags, offset + i * step);
			return;
		}
		if((type_flags & FlagStructure) && !(type_flags & FlagArray)) {
			const Structure &structure = structures[get_structure(type)];
			for(uint32_t index : structure.variables) {
				const Variable &member = variables[index];
				compose_reference(get_target_type(member.target), targets, offsets, flags, offset + CompilerVariables::member_offset(member), member.length);
			}
			return;
		}
		// Run-time arrays end here as well, because without a length there is no finite list of
		// scalars.
		if(!(type_flags & FlagFormat) || (type_flags & FlagArray)) Parser::error("invalid reference target\n");
		uint64_t scalar = CompilerVariables::scalar_flags(type_flags);
		uint32_t scalar_type = add_type(scalar, Maxu32);
		uint32_t size = get_type_size(scalar);
		uint32_t count = get_type_components(type_flags);
		for(uint32_t i = 0; i < count; i++) {
			// The id is reserved and registered before its instruction exists; the caller has to
			// emit one that defines it.
			uint32_t id = num_targets++;
			add_target(id, scalar_type, scalar, Maxu32);
			targets.append(id);
			// Components are packed without gaps: three 4-byte scalars at offset 16 take 16, 20
			// and 24.
			offsets.append(offset + i * size);
			flags.append(scalar);
		}
	}

	// Second half of a read: consumes the flat list of ids depth first and joins them into the
	// type. index is shared by the whole recursion, so each scalar is used once and in order.
	uint32_t Compiler::compose_reference(Function &function, uint32_t type, const Array<uint32_t> &targets, uint32_t &index, uint32_t length) {
		uint64_t type_flags = get_target_flags(type);
		Array<uint32_t> constituents;
		if((type_flags & FlagArray) && length != Maxu32 && length != 0) {
			uint32_t element = get_target_type(type);
			for(uint32_t i = 0; i < length; i++) constituents.append(compose_reference(function, element, targets, index));
		} else if(type_flags & FlagStructure) {
			const Structure &structure = structures[get_structure(type)];
			for(uint32_t member : structure.variables) {
				constituents.append(compose_reference(function, get_target_type(variables[member].target), targets, index, variables[member].length));
			}
		} else if(type_flags & FlagMatrix) {
			// A matrix has to be built from column vectors, not from scalars: three columns of
			// four rows use 12 ids for three vectors, which then form the matrix.
			uint32_t column = get_target_type(type);
			uint32_t columns = get_type_components(type_flags & FlagMatrix);
			for(uint32_t i = 0; i < columns; i++) constituents.append(compose_reference(function, column, targets, index));
		} else if(type_flags & FlagVector) {
			uint32_t count = get_type_components(type_flags);
			for(uint32_t i = 0; i < count; i++) constituents.append(targets[index++]);
		} else {
			// A lone scalar is already complete, so its id is returned without a construct
			// instruction.
			return targets[index++];
		}
		uint32_t id = num_targets++;
		add_opcode(function, SpvOpCompositeConstruct, { type, id }, constituents);
		add_target(id, type, Maxu32);
		return id;
	}

	// The way back for an assignment: takes a value apart into scalars with the same offsets that
	// a read uses. Unlike the read side it emits its extractions at once, so the listed ids are
	// already defined.
	void Compiler::decompose_reference(Function &function, uint32_t target, Array<uint32_t> &targets, Array<uint32_t> &offsets, Array<uint64_t> &flags, uint32_t offset, uint32_t length) {
		uint32_t type = get_target_type(target);
		uint64_t type_flags = get_target_flags(target);
		auto extract = [&](uint32_t element, uint32_t position) {
			uint32_t id = num_targets++;
			add_opcode(function, SpvOpCompositeExtract, { element, id, target, position });
			add_target(id, element, Maxu32);
			return id;
		};
		if((type_flags & FlagArray) && length != Maxu32 && length != 0) {
			uint32_t element = get_target_type(type);
			uint32_t step = get_element_size(element);
			for(uint32_t i = 0; i < length; i++) decompose_reference(function, extract(element, i), targets, offsets, flags, offset + i * step);
			return;
		}
		if((type_flags & FlagStructure) && !(type_flags & FlagArray)) {
			const Structure &structure = structures[get_structure(type)];
			for(uint32_t i = 0; i < structure.variables.size(); i++) {
				const Variable &member = variables[structure.variables[i]];
				uint32_t member_type = get_target_type(member.target);
				decompose_reference(function, extract(member_type, i), targets, offsets, flags, offset + CompilerVariables::member_offset(member), member.length);
			}
			return;
		}
		if(!(type_flags & FlagFormat) || (type_flags & FlagArray)) Parser::error("invalid reference target\n");
		uint64_t scalar = CompilerVariables::scalar_flags(type_flags);
		uint32_t scalar_type = add_type(scalar, Maxu32);
		uint32_t size = get_type_size(scalar);
		if(type_flags & FlagMatrix) {
			uint32_t columns = get_type_components(type_flags & FlagMatrix);
			uint32_t rows = get_type_components(type_flags & FlagVector);
			for(uint32_t c = 0; c < columns; c++) {
				for(uint32_t r = 0; r < rows; r++) {
					uint32_t id = num_targets++;
					// Two literals reach the scalar directly, so no column has to be extracted
					// first.
					add_opcode(function, SpvOpCompositeExtract, { scalar_type, id, target, c, r });
					add_target(id, scalar_type, Maxu32);
					targets.append(id);
					// Columns follow one another: with four rows of 4-byte scalars, column 1 and
					// row 2 lie at (1 * 4 + 2) * 4 = 24 bytes.
					offsets.append(offset + (c * rows + r) * size);
					flags.append(scalar);
				}
			}
			return;
		}
		if(type_flags & FlagVector) {
			uint32_t count = get_type_components(type_flags);
			for(uint32_t i = 0; i < count; i++) {
				targets.append(extract(scalar_type, i));
				offsets.append(offset + i * size);
				flags.append(scalar);
			}
			return;
		}
		// A scalar needs no extraction; the value itself is listed.
		targets.append(target);
		offsets.append(offset);
		flags.append(scalar);
	}

	// Accesses a structure laid over the words of a storage buffer. The suffixes are first reduced
	// to a type and a position, then the data is moved scalar by scalar, since its members need
	// not match the words of the buffer. A read returns the composed value, an assignment Maxu32,
	// and pointer mode a pointer to one scalar.
	uint32_t Compiler::parse_reference(const char *&s, const String &name, Function &function, Scope *scope, Mode mode, bool write) {
		uint32_t index = get_reference(name, scope);
		if(index == Maxu32) Parser::error("unknown reference %s\n", name.get());
		// copies: compiling indices may add references elsewhere
		Reference reference = references[index];
		const Variable &buffer = variables[reference.variable];
		uint32_t buffer_target = buffer.target;
		uint32_t buffer_storage = buffer.storage;
		bool readonly = (bool)buffer.decorations.find((uint32_t)SpvDecorationNonWritable);
		bool writeonly = (bool)buffer.decorations.find((uint32_t)SpvDecorationNonReadable);
		// The access decorations may sit on the member or on the variable of its block; either one
		// is enough to refuse the access.
		if(buffer.structure != Maxu32 && structures[buffer.structure].variable != Maxu32) {
			const Variable &block = variables[structures[buffer.structure].variable];
			readonly |= (bool)block.decorations.find((uint32_t)SpvDecorationNonWritable);
			writeonly |= (bool)block.decorations.find((uint32_t)SpvDecorationNonReadable);
		}
		if(write && readonly) Parser::error("can't write to readonly buffer\n");
		if(!write && writeonly) Parser::error("can't read from writeonly buffer\n");

		// the buffer word and its scalar
		uint64_t buffer_flags = get_target_flags(buffer_target);
		// Bytes of one buffer element, taken without the array bit: 4 for an array of u32, 16 for
		// one of four-component u32 vectors.
		uint32_t word = get_type_stride(buffer_flags & ~(uint64_t)FlagArray);
		bool components = (buffer_flags & FlagVector) != 0;
		uint64_t scalar = CompilerVariables::scalar_flags(buffer_flags);
		uint32_t scalar_type = add_type(scalar, Maxu32);
		uint32_t pointer_type = add_pointer(scalar_type, Maxu32, buffer_storage);
		if(word != 4 && word != 8 && word != 16) Parser::error("unknown buffer stride %u\n", word);

		uint32_t type = structures[reference.structure].target;
		uint64_t flags = get_target_flags(type);
		// The position has two parts: offset is a byte count known at compile time, element the id
		// of a run-time index in buffer words that starts at the offset of the reference.
		uint32_t offset = 0, element = reference.offset, length = Maxu32;
		while(true) {
			s += skip_blanks(s);
			if(*s == '.' && (flags & (FlagStructure | FlagVector)) && !(flags & (FlagMatrix | FlagArray))) {
				StringStack<64> member;
				uint32_t size = read_member(s, member);
				if(size == 0) break;
				const char *t = s + size;
				if(flags & FlagStructure) {
					uint32_t member_index = get_member(type, String(member));
					offset += CompilerVariables::member_offset(variables[member_index]);
					type = get_target_type(variables[member_index].target);
					flags = get_target_flags(variables[member_index].target);
					// Stays set until the array is indexed, which lets the test behind the loop
					// refuse an array taken as a whole.
					length = variables[member_index].length;
				} else {
					if(member.size() != 1) break;
					uint32_t component = get_swizzle(member[0]);
					if(component >= get_type_components(flags)) Parser::error("invalid swizzle \"%s\" for %s\n", member.get(), get_type_name(flags).get());
					flags = CompilerVariables::scalar_flags(flags);
					type = add_type(flags, Maxu32);
					offset += component * get_type_size(flags);
				}
				s = t;
				continue;
			}
			if(*s == '[' && (flags & FlagComposite) && ((flags & FlagArray) || !(flags & FlagStructure))) {
				String text;
				s += Parser::readRegion(s, text, '[', ']');
				type = get_target_type(type);
				flags = get_target_flags(type);
				const char *t = text.get();
				uint32_t value = parse_expression(t, "u32", function, scope);
				t += skip_blanks(t);
				if(*t) Parser::error("unexpected \"%s\"\n", t);
				uint32_t size = (flags & FlagStructure) ? get_element_size(type) : get_type_stride(flags);
				// element counts whole words, so a step must be a multiple of them: a stride of 12
				// fits 4-byte words but not 16-byte ones.
				if(size % word) Parser::error("can't address reference\n");
				uint32_t u32 = add_type("u32", Maxu32, nullptr);
				uint32_t step = add_binary_opcode(function, SpvOpIMul, u32, add_constant("u32", size / word), value);
				// With 4-byte words and a stride of 16, index 3 moves the position by 4 * 3 = 12
				// words.
				element = add_binary_opcode(function, SpvOpIAdd, u32, element, step);
				length = Maxu32;
				continue;
			}
			break;
		}
		if(length != Maxu32) Parser::error("invalid reference target\n");

		// the pointer to the scalar at a byte offset of the data
		auto address = [&](uint32_t at) {
			uint32_t u32 = add_type("u32", Maxu32, nullptr);
			// Within the first word no addition is needed. At byte 20 of 16-byte words the
			// position is element + 1, and the component picked below is (20 >> 2) & 3 = 1.
			uint32_t position = (at < word) ? element : add_binary_opcode(function, SpvOpIAdd, u32, element, add_constant("u32", at / word));
			// The copy leaves the stored path unchanged for the next scalar. Its first entry is
			// the base pointer, which is why the instruction below names no base of its own.
			Array<uint32_t> indices(reference.indices);
			indices.append(position);
			// A vector word needs one more step to reach a scalar, while for a scalar word the
			// chain ends at the word.
			if(components && word == 16) indices.append(add_constant("u32", (at >> 2) & 3));
			else if(components && word == 8) indices.append(add_constant("u32", (at >> 2) & 1));
			uint32_t id = num_targets++;
			add_opcode(function, SpvOpAccessChain, { pointer_type, id }, indices);
			add_target(id, scalar_type, scalar, Maxu32);
			return id;
		};

		Array<uint32_t> ids, offsets;
		Array<uint64_t> scalars;
		if(mode == ModeRead) {
			compose_reference(type, ids, offsets, scalars, offset);
			for(uint32_t i = 0; i < ids.size(); i++) {
				uint32_t pointer = address(offsets[i]);
				// With equal scalars the load defines the reserved id directly. Otherwise the word
				// is loaded under a new id and its bits are reinterpreted into the reserved one,
				// as for a float kept in a u32 buffer.
				if(scalars[i] == scalar) {
					add_opcode(function, SpvOpLoad, { scalar_type, ids[i], pointer });
				} else {
					uint32_t id = num_targets++;
					add_opcode(function, SpvOpLoad, { scalar_type, id, pointer });
					add_target(id, scalar_type, Maxu32);
					add_opcode(function, SpvOpBitcast, { get_target_type(ids[i]), ids[i], id });
				}
			}
			// The loads are in place now, so the ids can be joined from the first one on.
			uint32_t position = 0;
			return compose_reference(function, type, ids, position);
		}
		if(mode == ModeAssign) {
			s += skip_blanks(s);
			// Only plain assignment is known; both "==" and compound operators such as "+=" end in
			// the error.
			if(s[0] != '=' || s[1] == '=') Parser::error("unknown reference operator\n");
			s++;
			uint32_t value = parse_expression(s, String(get_target_type_name(type)), function, scope);
			if(get_target_type(value) != type) Parser::error("can't assign %s to %s\n", get_target_type_name(value).get(), get_target_type_name(type).get());
			decompose_reference(function, value, ids, offsets, scalars, offset);
			for(uint32_t i = 0; i < ids.size(); i++) {
				uint32_t id = ids[i];
				if(scalars[i] != scalar) id = add_unary_opcode(function, SpvOpBitcast, scalar_type, id);
				// The address is evaluated while the operand list is built, so its access chain is
				// emitted before the store that uses it.
				add_opcode(function, SpvOpStore, { address(offsets[i]), id });
			}
			return Maxu32;
		}
		PELK_ASSERT(mode == ModePointer, "Compiler::parse_reference(): unknown mode");
		// Only a scalar can be pointed to, because the parts of a larger type may lie in different
		// words. The pointer has the scalar type of the buffer, not the one declared in the
		// reference.
		if(!(flags & FlagScalar)) Parser::error("can't get %s from %s\n", get_target_type_name(type).get(), get_target_type_name(buffer_target).get());
		return address(offset);
	}

	// Reads "buffer, offset", where the buffer may have an index and a member, as in
	// "blocks[i].data, offset". The offset counts buffer elements, not bytes. The path to the
	// buffer and the offset are computed once, at the declaration, and each access through the
	// reference builds on them.
	uint32_t Compiler::parse_reference_declaration(const String &name, uint32_t structure, const String &arguments, Function &function, Scope *scope) {
		// a structure without members has no type to lay over the words
		if(structures[structure].variables.empty() || !targets.find(structures[structure].target)) Parser::error("invalid reference type \"%s\"\n", structures[structure].name.get());
		const char *s = arguments.get();
		s += skip_blanks(s);
		StringStack<64> buffer_name;
		s += Parser::readName(s, buffer_name);
		uint32_t index = get_variable(buffer_name, scope);
		if(index == Maxu32) Parser::error("unknown variable \"%s\"\n", buffer_name.get());
		if(variables[index].storage != SpvStorageClassStorageBuffer) Parser::error("invalid buffer \"%s\"\n", buffer_name.get());
		uint32_t u32 = add_type("u32", Maxu32, nullptr);
		// a run-time value is copied, so later writes of its variables do not move the reference
		auto frozen = [&](uint32_t value) {
			// A constant can't change later and needs no copy; keeping its id also keeps it
			// recognisable as a constant.
			if(constants.find(value)) return value;
			uint32_t id = num_targets++;
			add_opcode(function, SpvOpCopyObject, { u32, id, value });
			add_target(id, u32, Maxu32);
			return id;
		};
		Array<uint32_t> indices;
		s += skip_blanks(s);
		// A comma right behind the name means a member of a block without instance name, so the
		// path has to start at the variable of the block.
		if(*s == ',') {
			const Variable &member = variables[index];
			if(member.structure == Maxu32 || structures[member.structure].variable == Maxu32) Parser::error("invalid buffer \"%s\"\n", buffer_name.get());
			const Structure &block = structures[member.structure];
			indices.append(variables[block.variable].target);
			indices.append(add_constant("u32", get_member_position(block, index)));
		} else {
			indices.append(variables[index].target);
			uint32_t type = get_target_type(variables[index].target);
			// An index is read only for a variable with a length, that is, an array of blocks; the
			// type then steps down to the block so that the member can be found.
			if(*s == '[' && variables[index].length != Maxu32) {
				String text;
				s += Parser::readRegion(s, text, '[', ']');
				const char *t = text.get();
				uint32_t value = parse_expression(t, "u32", function, scope);
				t += skip_blanks(t);
				if(*t) Parser::error("unexpected \"%s\"\n", t);
				indices.append(frozen(value));
				type = get_target_type(type);
				s += skip_blanks(s);
			}
			if(*s == '.' && (get_target_flags(type) & FlagStructure)) {
				s++;
				StringStack<64> member_name;
				s += Parser::readName(s, member_name);
				uint32_t member = get_member(type, String(member_name));
				indices.append(add_constant("u32", get_member_position(structures[get_structure(type)], member)));
				// The reference keeps the member, not the block, because parse_reference takes the
				// word size and the scalar type from it.
				index = member;
				s += skip_blanks(s);
			}
		}
		if(*s != ',') Parser::error("expecting ',' after \"%s\"\n", buffer_name.get());
		s++;
		uint32_t offset = frozen(parse_expression(s, "u32", function, scope));
		s += skip_blanks(s);
		if(*s) Parser::error("unexpected \"%s\"\n", s);
		uint32_t reference = add_reference(name, structure, index, offset, scope);
		// The path is attached afterwards: the base pointer first, then the steps down to the
		// array. Each access appends its word position to it.
		references[reference].indices = indices;
		return reference;
	}

} // namespace Pelk
