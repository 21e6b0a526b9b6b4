// Names that denote storage: a variable with member, component and index
// suffixes becomes one access chain (or, for a by-value parameter, a value
// extracted from it), and the swizzles, members and lengths of values.
#include <spirv/unified1/spirv.h>

#include <format/PelkParser.h>

#include "PelkCompiler.h"

namespace Pelk {

	namespace CompilerVariables {

		// the scalar of a vector's or a matrix's format and width
		uint64_t scalar_flags(uint64_t flags) {
			return (flags & (Compiler::FlagFormat | Compiler::FlagBits)) | Compiler::FlagScalar;
		}

		// the elements an index may address (Maxu32: not known)
		uint32_t index_bound(uint64_t flags, uint32_t length) {
			if(flags & Compiler::FlagArray) return (length == 0) ? Maxu32 : length;
			if(flags & Compiler::FlagMatrix) return Compiler::get_type_components(flags & Compiler::FlagMatrix);
			if(flags & Compiler::FlagVector) return Compiler::get_type_components(flags);
			return Maxu32;
		}

	} // namespace CompilerVariables

	uint64_t Compiler::get_vector_flags(uint64_t flags, uint32_t count) {
		uint64_t ret = flags & (FlagFormat | FlagBits);
		if(count == 1) return ret | FlagScalar;
		if(count == 2) ret |= FlagVector2;
		else if(count == 3) ret |= FlagVector3;
		else ret |= FlagVector;
		return ret | FlagComposite;
	}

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

	uint32_t Compiler::parse_variable(const char *&s, const String &name, Function &function, Scope *scope, bool write) {
		using namespace CompilerVariables;
		uint32_t index = get_variable(name, scope);
		if(index == Maxu32) Parser::error("unknown variable %s\n", name.get());
		uint32_t pointer = variables[index].target;
		uint32_t type = get_target_type(pointer);
		uint64_t flags = get_target_flags(pointer);
		uint32_t length = variables[index].length;
		uint32_t storage = variables[index].storage;
		bool composite = (variables[index].argument != Maxu32 && variables[index].structure == Maxu32 && !write);
		if(write && storage == Maxu32) {
			auto global_variable = global.variables.find(name);
			if(global_variable && global_variable->data == index) Parser::error("can't write to global variable\n");
		}
		ArrayStack<uint32_t, 16> indices;

		while(true) {
			s += skip_blanks(s);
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
				if(variables[index].structure != Maxu32 && indices.empty()) {
					const Structure &structure = structures[variables[index].structure];
					if(structure.variable == Maxu32) Parser::error("unknown interface block\n");
					for(uint32_t i = 0; i < structure.variables.size(); i++) {
						if(structure.variables[i] == index) position = i;
					}
					block = variables[structure.variable].target;
				} else if(variables[index].structure == Maxu32 && indices.size() == 1 && !composite) {
					position = (uint32_t)constants[indices[0]].getu64(0);
				}
				if(position == Maxu32) Parser::error("unknown array function %s(%s)\n", member.get(), arguments.get());
				uint32_t unsigned_type = add_type("u32", Maxu32, nullptr);
				uint32_t id = num_targets++;
				add_opcode(function, SpvOpArrayLength, { unsigned_type, id, block, position });
				add_target(id, unsigned_type, Maxu32);
				uint32_t signed_type = add_type("i32", Maxu32, nullptr);
				uint32_t ret = num_targets++;
				add_opcode(function, SpvOpBitcast, { signed_type, ret, id });
				add_target(ret, signed_type, Maxu32);
				return ret;
			}
			if(*s == '.' && (flags & (FlagStructure | FlagVector)) && !(flags & FlagMatrix)) {
				const char *t = s + 1;
				StringStack<64> member;
				t += skip_blanks(t);
				if(!Parser::isAlpha((uint8_t)*t) && *t != '_') break;
				t += Parser::readName(t, member);
				if(flags & FlagStructure) {
					const Structure &structure = structures[get_structure(type)];
					uint32_t member_index = get_variable(String(member), &structure.scope);
					if(member_index == Maxu32) Parser::error("can't find \"%s\" member in \"%s\" structure\n", member.get(), structure.name.get());
					uint32_t position = Maxu32;
					for(uint32_t i = 0; i < structure.variables.size(); i++) {
						if(structure.variables[i] == member_index) position = i;
					}
					uint32_t member_target = variables[member_index].target;
					type = get_target_type(member_target);
					flags = get_target_flags(member_target);
					length = variables[member_index].length;
					indices.append(add_constant("u32", position));
					s = t;
					continue;
				}
				// one component of a vector; several are the caller's swizzle
				if(member.size() != 1) break;
				uint32_t component = get_swizzle(member[0]);
				if(component >= get_type_components(flags)) Parser::error("invalid swizzle \"%s\" for %s\n", member.get(), get_type_name(flags).get());
				flags = scalar_flags(flags);
				type = add_type(flags, Maxu32);
				length = Maxu32;
				indices.append(add_constant("u32", component));
				s = t;
				continue;
			}
			if(*s == '[' && (flags & FlagComposite) && !(flags & FlagStructure && !(flags & FlagArray))) {
				String text;
				s += Parser::readRegion(s, text, '[', ']');
				uint32_t bound = index_bound(flags, length);
				type = get_target_type(type);
				flags = get_target_flags(type);
				const char *t = text.get();
				uint32_t value = parse_expression(t, String(), function, scope);
				t += skip_blanks(t);
				if(*t) Parser::error("unexpected \"%s\"\n", t);
				auto constant = constants.find(value);
				if(constant) {
					// a constant index past a known length is no element
					const Constant &c = constant->data;
					bool negative = (c.flags & FlagSInt) && c.geti64(0) < 0;
					if(!(c.flags & FlagInteger) || negative || (bound != Maxu32 && c.getu64(0) >= bound)) {
						Parser::error("index %s is out of range\n", get_constant(c, false).get());
					}
				} else {
					if(!(get_target_flags(value) & FlagInteger) || !(get_target_flags(value) & FlagScalar)) Parser::error("invalid index %s\n", text.get());
					composite = false;
				}
				indices.append(value);
				length = Maxu32;
				continue;
			}
			break;
		}

		// a parameter written or indexed at run time becomes a variable of the function
		if(variables[index].argument != Maxu32 && variables[index].structure == Maxu32 && !composite) {
			Variable parameter = variables[index];
			variables[index].name = String::format("_a%u", index);
			for(Scope *owner = scope; owner; owner = owner->parent) {
				if(owner->variables.find(parameter.name)) {
					owner->variables.remove(parameter.name);
					uint32_t local = add_variable(parameter.name, parameter.type, parameter.length, SpvStorageClassFunction, owner);
					add_target(variables[local].target, get_target_type(parameter.target), get_target_flags(parameter.target), parameter.length);
					variables[local].function = function.index;
					variables[local].usage = true;
					function.variables.append(local);
					function.arguments[parameter.argument].target = variables[local].target;
					index = local;
					pointer = variables[local].target;
					storage = SpvStorageClassFunction;
					break;
				}
			}
		}

		// a member of a block without instance name is reached through the block
		uint32_t base = index;
		if(variables[index].structure != Maxu32) {
			const Structure &structure = structures[variables[index].structure];
			if(structure.variable == Maxu32) Parser::error("unknown interface block\n");
			uint32_t position = Maxu32;
			for(uint32_t i = 0; i < structure.variables.size(); i++) {
				if(structure.variables[i] == index) position = i;
			}
			indices.insert(0, add_constant("u32", position));
			base = structure.variable;
			pointer = variables[base].target;
			storage = variables[base].storage;
		}
		if(variables[base].storage == SpvStorageClassStorageBuffer) {
			if(write && variables[base].decorations.find((uint32_t)SpvDecorationNonWritable)) Parser::error("can't write to readonly buffer\n");
			if(!write && variables[base].decorations.find((uint32_t)SpvDecorationNonReadable)) Parser::error("can't read from writeonly buffer\n");
		}

		if(indices.empty()) {
			variable_value = composite;
			return pointer;
		}
		uint32_t id = num_targets++;
		if(composite) {
			Array<uint32_t> literals;
			for(uint32_t value : indices) literals.append((uint32_t)constants[value].getu64(0));
			add_opcode(function, SpvOpCompositeExtract, { type, id, pointer }, literals);
			variable_value = true;
		} else {
			add_opcode(function, SpvOpAccessChain, { add_pointer(type, length, storage), id, pointer }, indices);
		}
		add_target(id, type, flags, length);
		return id;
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
			if(vector && swizzle == "length") return add_constant("u32", count);
			ArrayStack<uint32_t, 4> indices;
			for(uint32_t i = 0; i < swizzle.size(); i++) {
				uint32_t component = get_swizzle(swizzle[i]);
				if(component >= count) Parser::error("invalid swizzle \"%s\" for %s\n", swizzle.get(), get_target_type_name(target).get());
				if(indices.size() < 4) indices.append(component);
			}
			uint32_t size = swizzle.size();
			if(size > 4 || size < ((scalar) ? 2u : 1u)) Parser::error("invalid swizzle size %u\n", size);
			uint32_t type = add_type(get_vector_flags(flags, size), Maxu32);
			if(scalar) return add_expand_opcode(function, type, target);
			return add_extract_opcode(function, type, target, indices);
		}
		if((flags & FlagStructure) && !(flags & FlagArray)) {
			const Structure &structure = structures[get_structure(get_target_type(target))];
			uint32_t member = get_variable(swizzle, &structure.scope);
			if(member == Maxu32) Parser::error("can't find \"%s\" member in \"%s\" structure\n", swizzle.get(), structure.name.get());
			uint32_t position = 0;
			for(uint32_t i = 0; i < structure.variables.size(); i++) {
				if(structure.variables[i] == member) position = i;
			}
			uint32_t member_target = variables[member].target;
			uint32_t type = get_target_type(member_target);
			uint32_t id = num_targets++;
			add_opcode(function, SpvOpCompositeExtract, { type, id, target, position });
			add_target(id, type, get_target_flags(member_target), variables[member].length);
			return id;
		}
		if((flags & FlagArray) && swizzle == "length" && get_target_length(target) != Maxu32 && get_target_length(target) != 0) {
			return add_constant("i32", get_target_length(target));
		}
		Parser::error("invalid operator %s for %s\n", CompilerExpression::names[CompilerExpression::OpcodeSwizzle], get_type_name(flags).get());
	}

} // namespace Pelk
