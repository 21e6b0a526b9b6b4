// Global declarations: variables, uniform, storage and interface blocks,
// structures with their member layout, constants and function prototypes,
// read in one pass with their qualifiers. Function bodies are only located
// here and compiled later.
#include <spirv/unified1/spirv.h>

#include <format/PelkParser.h>

#include "PelkCompiler.h"

namespace Pelk {

	namespace CompilerDeclarations {

		// pending-qualifier bits of a declaration
		enum : uint32_t {
			// Each bit stands for something read but not yet used by a declaration. The two Inside
			// bits instead tell parse_global() that it is within a structure body or a parameter
			// list.
			PendingInout = 1 << 0,
			PendingLayout = 1 << 1,
			PendingFormat = 1 << 2,
			PendingStorage = 1 << 3,
			PendingPrecision = 1 << 4,
			PendingDecoration = 1 << 5,
			PendingControl = 1 << 6,
			InsideStructure = 1 << 7,
			InsideParameters = 1 << 8,
			PendingAll = 0x1ff,
		};

		// Entry i belongs to bit i above. A new bit needs its message at the same position, and
		// the loop count in check_pending() and PendingAll have to grow with it.
		const char *const pending_messages[] = {
			"unused inout qualifier\n", "unused layout qualifier\n", "unused format qualifier\n", "unused storage qualifier\n",
			"unused precision qualifier\n", "unused decoration qualifier\n", "unused function control qualifier\n",
			"unfinished structure declaration\n", "unfinished function declaration\n",
		};

		// The mask names the bits that have no meaning at the point of the call. 0x6f, for
		// example, covers all the qualifiers except precision and leaves out the two Inside bits.
		void check_pending(uint32_t pending, uint32_t mask) {
			uint32_t bits = pending & mask;
			for(uint32_t i = 0; i < 9; i++) {
				if(bits & (1u << i)) Parser::error("%s", pending_messages[i]);
			}
		}

		// the type names whose uniforms are opaque (UniformConstant)
		bool is_opaque_type(const char *name) {
			// Compared as prefixes, so each dimension and array form of a type is covered by one
			// entry.
			const char *prefixes[] = { "image", "iimage", "uimage", "i64image", "u64image", "texture", "itexture", "utexture", "sampler", "isampler", "usampler", "acceleration" };
			for(const char *prefix : prefixes) {
				if(strncmp(name, prefix, strlen(prefix)) == 0) return true;
			}
			return false;
		}

		// a bool anywhere in the structure of the type, nested structures and arrays included
		bool has_bool(const Compiler &compiler, uint32_t type) {
			uint64_t flags = compiler.get_target_flags(type);
			// Arrays are tested first because an array of structures carries both flags, and its
			// structure is found only through the element type.
			if(flags & Compiler::FlagArray) return has_bool(compiler, compiler.get_target_type(type));
			if(!(flags & Compiler::FlagStructure)) return (flags & Compiler::FlagBool) != 0;
			uint32_t index = compiler.get_structure(type);
			if(index == Maxu32) return false;
			for(uint32_t member : compiler.structures[index].variables) {
				if(has_bool(compiler, compiler.get_target_type(compiler.variables[member].target))) return true;
			}
			return false;
		}

		// the size of an output array declared without one in a mesh or tessellation control
		// shader: an element per vertex (per primitive with perprimitiveEXT) of the stage's
		// layout declared before it, else 0
		uint32_t get_output_length(const Compiler &compiler, uint32_t storage, bool per_primitive) {
			uint32_t model = compiler.execution_model;
			if(storage != SpvStorageClassOutput || (model != SpvExecutionModelMeshEXT && model != SpvExecutionModelTessellationControl)) return 0;
			uint32_t mode = (per_primitive && model == SpvExecutionModelMeshEXT) ? SpvExecutionModeOutputPrimitivesEXT : SpvExecutionModeOutputVertices;
			auto it = compiler.execution_modes.find(mode);
			// Zero means that no length is known, either because the layout is absent or because
			// it was recorded without a value. The caller then reports the array as having no
			// size.
			return (it && it->data != Maxu32) ? it->data : 0;
		}

		// the samplers the compiler has no type for: 1D, rectangle and integer buffer samplers
		bool is_unsupported_sampler(const char *name) {
			// An i or u prefix is stripped and the rest compared, so samplerBuffer passes only
			// without a prefix. isamplerBuffer becomes samplerBuffer after this and is refused by
			// the last comparison.
			if(*name == 'i' || *name == 'u') name++;
			else if(strcmp(name, "samplerBuffer") == 0) return false;
			if(strncmp(name, "sampler", 7) != 0) return false;
			name += 7;
			return strncmp(name, "1D", 2) == 0 || strncmp(name, "2DRect", 6) == 0 || strcmp(name, "Buffer") == 0;
		}

	} // namespace CompilerDeclarations

	// Computes the length of an array declared with empty brackets from its initializer. The value
	// holds its elements flattened, so six numbers of a three-component vector array give 2.
	uint32_t Compiler::get_initializer_length(const String &name, uint32_t element, const Constant &value) {
		uint64_t flags = get_target_flags(element);
		uint64_t shape = FlagScalar | FlagVector | FlagMatrix | FlagStructure;
		uint32_t components = get_type_components(value.flags);
		if(!(value.flags & FlagArray) || value.size() == 0) Parser::error("\"%s\" array has no size\n", name.get());
		// Only the shape has to agree, scalar with scalar or vector with vector. The number format
		// may differ, because the value is converted when the initializer is read for good.
		if((value.flags & shape) != (flags & shape) || value.size() % components) {
			Parser::error("can't assign %s[%u] to %s[]\n", get_type_name(value.flags & ~(uint64_t)FlagArray).get(), value.size() / components, get_target_type_name(element).get());
		}
		return value.size() / components;
	}

	// A single loop reads one token or one declaration per turn. Qualifiers collect in the locals
	// below, with a bit in pending for most of them, until a declaration uses and clears them.
	// Bodies of structures and parameter lists are not read by nested calls: an opening bracket
	// sets an Inside bit, members and parameters pass through the same loop, and the closing
	// bracket finishes the type. An internal source uses internal_types and is spared the stage
	// checks.
	void Compiler::parse_global(const char *src, uint32_t &offset, bool internal) {
		using namespace CompilerDeclarations;
		Map<uint32_t, uint32_t> decorations;		// D
		uint32_t storage = Maxu32;					// S
		uint32_t block = Maxu32;					// B
		uint32_t format = Maxu32;					// F
		uint32_t control = 0;						// C
		bool by_reference = false;
		uint32_t pending = 0;
		// These two indices are valid only while the matching Inside bit is set in pending.
		uint32_t structure_index = Maxu32;
		uint32_t function_index = Maxu32;
		bool decorations_per_primitive = false;	// the structure being read had perprimitiveEXT
		uint32_t packing = LayoutNone;				// a pending std140 or std430
		uint32_t structure_packing = LayoutNone;	// the one of the structure being read

		const char *s = src;
		while(true) {
			s += skip_blanks(s);
			// Kept up to date for each token, so the caller can tell how far reading got even if
			// it stops early.
			offset = (uint32_t)(s - src);
			if(*s == 0) break;
			char c = *s;
			bool parameters = (pending & InsideParameters) != 0;

			if(c == '#') {
				s++;
				StringStack<64> directive;
				s += Parser::skipSpaces(s);
				if(Parser::isAlpha((uint8_t)*s) || *s == '_') s += Parser::readName(s, directive);
				if(directive != "version" && directive != "extension") Parser::error("unknown preprocessor directive %s\n", directive.get());
				s += Parser::skipLine(s);
				continue;
			}
			// Ends a member or a global declaration. Precision is left out of the mask, and the
			// Inside bits too, because each member of an open structure also ends here.
			if(c == ';' && !parameters) {
				check_pending(pending, 0x6f);
				s++;
				continue;
			}

			// the end of a structure or block body: qualifiers without a member are refused as at ';'
			// (they would pass to the next declaration)
			if(c == '}' && (pending & InsideStructure)) {
				check_pending(pending, 0x6f);
				s++;
				s += Parser::skipSpaces(s);
				StringStack<64> instance;
				// The name after the closing brace is optional. With it the members are reached
				// through an instance; without it those of a block become global names further
				// down.
				if(*s != ';') {
					s += Parser::readName(s, instance);
				}
				Structure &structure = structures[structure_index];
				bool had_block = (bool)structure.decorations.find((uint32_t)SpvDecorationBlock);
				bool row_major = (bool)structure.decorations.find((uint32_t)SpvDecorationRowMajor);
				// Input and output blocks are matched by location and not by byte offset, so they
				// get no memory layout below.
				bool interface = (structure.storage == SpvStorageClassInput || structure.storage == SpvStorageClassOutput);
				// the layout of a block of buffer memory: std140 for uniform blocks, std430 for the others, unless declared
				uint32_t rule = LayoutNone;
				if(structure.storage == SpvStorageClassUniform) rule = LayoutStd140;
				if(structure.storage == SpvStorageClassStorageBuffer || structure.storage == SpvStorageClassPushConstant) rule = LayoutStd430;
				// A declared std140 or std430 only replaces a rule that exists already; on a plain
				// structure it has no effect.
				if(rule != LayoutNone && structure_packing != LayoutNone) rule = structure_packing;
				// a uniform block of std430 needs the scalar block layout
				if(structure.storage == SpvStorageClassUniform && structure_packing == LayoutStd430) Parser::error("std430 requires the buffer storage qualifier\n");
				uint32_t default_major = (row_major) ? SpvDecorationRowMajor : SpvDecorationColMajor;
				if(structure.variables) {
					// SPIR-V has no booleans in externally visible blocks: they are stored as uints
					if(structure.storage == SpvStorageClassUniform || structure.storage == SpvStorageClassStorageBuffer || structure.storage == SpvStorageClassPushConstant) {
						for(uint32_t index : structure.variables) {
							uint32_t member_target = variables[index].target;
							uint64_t member_flags = get_target_flags(member_target);
							// only the block's own members are converted
							if((member_flags & FlagStructure) && has_bool(*this, get_target_type(member_target))) Parser::error("bool member of %s block\n", structure.name.get());
							if(!(member_flags & FlagBool)) continue;
							// Keeps the vector shape but makes the format unsigned. The array flag
							// is dropped because add_type() gets the length separately.
							uint64_t stored = (member_flags & ~(uint64_t)(FlagFormat | FlagArray | FlagRowMajor)) | FlagUInt;
							add_target(member_target, add_type(stored, variables[index].length), Maxu32);
							// The target no longer tells that the member was declared bool, so
							// that is remembered here.
							bool_members.append(index);
						}
					}
					for(uint32_t i = 0; i < structure.variables.size(); i++) {
						const Variable &member = variables[structure.variables[i]];
						if(member.length == 0 && (i + 1 < structure.variables.size() || structure.storage != SpvStorageClassStorageBuffer)) {
							Parser::error("\"%s\" array has no size\n", member.name.get());
						}
					}

					// matrix orders: the member's own, else the structure's
					for(uint32_t index : structure.variables) {
						Variable &member = variables[index];
						uint64_t flags = get_target_flags(member.target);
						uint32_t type = get_target_type(member.target);
						if(flags & FlagMatrix) {
							bool member_row = (bool)member.decorations.find((uint32_t)SpvDecorationRowMajor);
							bool member_column = (bool)member.decorations.find((uint32_t)SpvDecorationColMajor);
							// After this each matrix member carries an order of its own, which the
							// nested case below relies on.
							if(!member_row && !member_column) {
								member.decorations.append(default_major, Maxu32);
								member_row = (default_major == SpvDecorationRowMajor);
							}
							if(member_row && !member_column) add_target_flags(member.target, FlagRowMajor);
						}
						// A structure read earlier gave its matrices the column order by default
						// when its own body ended. Inside a row_major block that default is
						// swapped.
						if((flags & FlagStructure) && row_major) {
							uint32_t nested = get_structure((flags & FlagArray) ? get_target_type(type) : type);
							for(uint32_t nested_index : structures[nested].variables) {
								Variable &nested_member = variables[nested_index];
								if(!(get_target_flags(nested_member.target) & FlagMatrix) || !nested_member.decorations.find((uint32_t)SpvDecorationColMajor)) continue;
								// a structure laid out before keeps its matrix order
								if(structures[nested].layout != LayoutNone) Parser::error("%s structure has another layout in %s block\n", structures[nested].name.get(), structure.name.get());
								nested_member.decorations.remove((uint32_t)SpvDecorationColMajor);
								nested_member.decorations.append(SpvDecorationRowMajor, Maxu32);
							}
						}
					}

					// explicit offsets and alignments (the block's alignment is its members'), kept aside from the decorations
					if(!interface) {
						auto block_alignment = structure.decorations.find((uint32_t)SpvDecorationAlignment);
						for(uint32_t i = 0; i < structure.variables.size(); i++) {
							Variable &member = variables[structure.variables[i]];
							auto offset = member.decorations.find((uint32_t)SpvDecorationOffset);
							if(offset) {
								// Recorded by position in the structure, not by variable index,
								// since a layout works on member numbers.
								structure.offsets.append(i, offset->data);
								member.decorations.remove((uint32_t)SpvDecorationOffset);
							}
							auto alignment = member.decorations.find((uint32_t)SpvDecorationAlignment);
							// The member's own alignment wins over the block's. An explicit 0 is
							// not skipped by the next line and ends in the error.
							uint32_t value = (alignment) ? alignment->data : (block_alignment) ? block_alignment->data : 0;
							if(alignment) member.decorations.remove((uint32_t)SpvDecorationAlignment);
							if(value == 0 && !alignment && !block_alignment) continue;
							// A power of two shares no bit with its predecessor: 16 & 15 is 0,
							// while 12 & 11 is 8 and is refused.
							if(value == 0 || (value & (value - 1))) Parser::error("\"%s\" member alignment %u is not a power of two\n", member.name.get(), value);
							structure.alignments.append(i, value);
						}
						// a block is laid out before its type is made, so that its members may take array types of their strides;
						// a structure only measured until a block or the end lays it out
						if(rule != LayoutNone) add_block_layout(structure_index, rule);
						else add_structure_layout(structure_index);
					}
				}
				if(structure.variables) {
					// SPIR-V nests structures 255 deep at most, through arrays too
					uint32_t depth = 1;
					// A structure of plain members has depth 1, and each structure member can
					// raise it to one more than its own. Depths are final when a structure ends,
					// so looking one level down is enough.
					for(uint32_t index : structure.variables) {
						uint32_t member = variables[index].target;
						uint64_t flags = get_target_flags(member);
						if(!(flags & FlagStructure)) continue;
						uint32_t type = get_target_type(member);
						uint32_t nested = get_structure((flags & FlagArray) ? get_target_type(type) : type);
						if(structures[nested].depth >= depth) depth = structures[nested].depth + 1;
					}
					if(depth > max_structure_depth) Parser::error("nesting is too deep\n");
					structure.depth = depth;
					// Collected only now, because the change from bool to uint and the layout
					// above may have given members other types.
					Array<uint32_t> members;
					for(uint32_t index : structure.variables) members.append(get_target_type(variables[index].target));
					// The offset and the size taken at the end of this branch mark the opcodes of
					// this structure, including those of its variable if it has one.
					structure.opcode_offset = opcodes.size();
					add_opcode(SpvOpTypeStruct, { structure.target }, members);
					// Registered under its name before an instance is made, as add_type() is
					// called with that name a few lines below.
					type_targets.append(structure.name, structure.target);
					add_target(structure.target, structure.target, FlagComposite | FlagStructure, Maxu32);
					// A block with a storage class gets a variable even without a name. A plain
					// structure gets one only if an instance name follows its brace, and that one
					// is private.
					if(structure.storage != Maxu32 || instance) {
						uint32_t length = parse_array_length(s, &global);
						if(structure.storage == Maxu32) structure.storage = SpvStorageClassPrivate;
						uint32_t index = add_variable(instance, structure.name, length, structure.storage, &global);
						Variable &variable = variables[index];
						variable.decorations = structure.decorations;
						if((variable.storage == SpvStorageClassUniformConstant || variable.storage == SpvStorageClassUniform || variable.storage == SpvStorageClassStorageBuffer) &&
							!variable.decorations.find((uint32_t)SpvDecorationDescriptorSet)) {
							variable.decorations.append(SpvDecorationDescriptorSet, 0);
						}
						// In SPIR-V, Block belongs to the structure type and not to the variable,
						// so it comes off here and is put back on the structure below.
						variable.decorations.remove((uint32_t)SpvDecorationBlock);
						// the alignment was the members'
						variable.decorations.remove((uint32_t)SpvDecorationAlignment);
						uint32_t type = add_type(structure.name, length, &global);
						add_target(variables[index].target, type, Maxu32);
						structure.variable = index;
						// the key found above does not count as a use: a declared instance does
						structure.usage = true;
					}
					structure.opcode_size = opcodes.size() - structure.opcode_offset;
				} else if(instance) {
					// A block without members makes neither type nor variable, but its array
					// brackets still have to be read to reach the semicolon.
					parse_array_length(s, &global);
				}
				// The other qualifiers have moved to the variable or the members by now; only
				// Block remains with the type.
				structure.decorations.clear();
				if(had_block) structure.decorations.append(SpvDecorationBlock, Maxu32);
				Structure &finished = structures[structure_index];
				if(decorations_per_primitive) {
					for(uint32_t index : finished.variables) variables[index].decorations.append(SpvDecorationPerPrimitiveEXT, Maxu32);
				}
				// Without an instance name the members are used by their bare names, so they enter
				// the global scope and must not clash with a name already there.
				if(had_block && instance.empty()) {
					for(uint32_t index : finished.variables) {
						const String &name = variables[index].name;
						if(global.variables.find(name)) Parser::error("\"%s\" name redefined\n", name.get());
						global.variables.append(name, index);
					}
				}
				s += Parser::expectSymbol(s, ';');
				pending &= ~InsideStructure;
				structure_index = Maxu32;
				decorations_per_primitive = false;
				continue;
			}

			// the end of a parameter list
			if(c == ')' && parameters) {
				s++;
				s += Parser::skipSpaces(s);
				uint32_t index = function_index;
				// the earlier functions of the name, from the first on; the new one is the last
				Array<uint32_t> &overloads = function_names.find(functions[index].name)->data;
				// The bound leaves out the last entry, which is the function just read.
				for(uint32_t k = 0; k + 1 < overloads.size(); k++) {
					uint32_t i = overloads[k];
					Function &earlier = functions[i];
					if(earlier.signature != functions[index].signature) continue;
					// Overloads are told apart by their parameters alone, so the same parameters
					// with another return type are an error.
					if(earlier.type != functions[index].type) Parser::error("invalid %s%s) function type\n", earlier.name.get(), earlier.signature.get());
					// A prototype may come before or after the body, and may be repeated. Only a
					// second body is refused.
					if(earlier.src && *s == '{') Parser::error("body of %s%s) function is already declared\n", earlier.name.get(), earlier.signature.get());
					// the earlier declaration stands for this one
					uint32_t first = variables.size();
					// The parameters of the repeated declaration are the newest variables, so
					// cutting the list at the lowest of them removes just these. Without
					// parameters the list keeps its size.
					for(const Argument &argument : functions[index].arguments) first = (argument.variable < first) ? argument.variable : first;
					variables.resize(first);
					functions.removeBack();
					overloads.removeBack();
					index = i;
					break;
				}
				Function &function = functions[index];
				// Functions with the same return type and parameters share one SPIR-V function
				// type, whatever their names.
				String key = function.type + function.signature;
				if(!type_targets.find(key)) {
					Array<uint32_t> types_words;
					for(const Argument &argument : function.arguments) {
						const Variable &variable = variables[argument.variable];
						uint32_t type = get_target_type(variable.target);
						// Maxu32 marks a parameter passed by reference, which the function type
						// takes as a pointer instead of a value.
						if(variable.argument == Maxu32) type = add_pointer(type, variable.length, variable.storage);
						types_words.append(type);
					}
					// The return type has to be defined before the function type that refers to
					// it.
					uint32_t return_type = add_type(function.type, Maxu32, &global);
					uint32_t id = num_targets++;
					add_opcode(SpvOpTypeFunction, { id, return_type }, types_words);
					type_targets.append(key, id);
					add_target(id, id, FlagFunction, Maxu32);
				}
				if(*s == '{') {
					// The source pointer is set just behind the brace. The step back then lets
					// readRegion() find the opening brace and run to its partner. The text it
					// reads is dropped, as only the position is needed.
					s++;
					functions[index].src = s;
					s--;
					String body;
					s += Parser::readRegion(s, body, '{', '}');
					// a body open to the end of the text
					if(s[-1] != '}') Parser::error("expecting '}'\n");
				} else {
					if(*s != ';') Parser::error("expecting ';' or '{'\n");
					s++;
				}
				pending &= ~InsideParameters;
				function_index = Maxu32;
				continue;
			}
			if(c == ',' && parameters) {
				// Each parameter clears its own qualifiers, so any left at the comma had nothing
				// to apply to.
				check_pending(pending, 0x3f);
				s++;
				continue;
			}

			StringStack<64> name;
			s += Parser::readName(s, name);
			s += Parser::skipSpaces(s);

			// Default precision statements have no effect here and are skipped to the end of the
			// line.
			if(name == "precision") {
				s += Parser::skipLine(s);
				continue;
			}
			if(parameters && name == "const") continue;
			if(parameters && (name == "in" || name == "out" || name == "inout")) {
				if(pending & PendingInout) Parser::error("too many inout qualifiers\n");
				// Both out and inout pass by reference. A plain in only sets the pending bit,
				// which catches a second direction.
				if(name != "in") by_reference = true;
				pending |= PendingInout;
				continue;
			}
			if(!parameters) {
				auto qualifier = storage_qualifiers.find(name);
				if(qualifier) {
					if(pending & PendingStorage) Parser::error("too many storage qualifiers\n");
					// ray-tracing stages have no interface variables of their own, only built-in ones
					bool interface = (qualifier->data == SpvStorageClassInput || qualifier->data == SpvStorageClassOutput);
					if(interface && is_ray_tracing() && !internal) Parser::error("unexpected \"%s\"\n", name.get());
					if(!internal && !is_stage_storage(qualifier->data)) Parser::error("unexpected \"%s\"\n", name.get());
					// layout(push_constant) before uniform has already set the class without the
					// storage bit, and it must survive the uniform that follows.
					if(storage == Maxu32) storage = qualifier->data;
					auto structure_qualifier = structure_qualifiers.find(name);
					if(structure_qualifier) block = structure_qualifier->data;
					pending |= PendingStorage;
					continue;
				}
			}
			if(name == "lowp" || name == "mediump" || name == "highp") {
				if(pending & PendingPrecision) Parser::error("too many precision qualifiers\n");
				// Both lower precisions map to the one relaxed decoration SPIR-V has. highp adds
				// nothing, but sets the bit so that a second precision is refused.
				if(name != "highp") decorations.append(SpvDecorationRelaxedPrecision, Maxu32);
				pending |= PendingPrecision;
				continue;
			}
			if(!parameters) {
				auto qualifier = decoration_qualifiers.find(name);
				if(qualifier) {
					// Decorations are keyed by number, so the map itself shows a repeated
					// qualifier.
					if(decorations.find(qualifier->data)) Parser::error("too many %s qualifiers\n", name.get());
					decorations.append(qualifier->data, Maxu32);
					pending |= PendingDecoration;
					continue;
				}
			}
			if(name == "inline") {
				if(pending & PendingControl) Parser::error("too many function control qualifiers\n");
				control = SpvFunctionControlInlineMask;
				pending |= PendingControl;
				continue;
			}
			if(!parameters && name == "layout") {
				String text;
				s += Parser::readRegion(s, text, '(', ')');
				const char *next = s + Parser::skipSpaces(s);
				if(Parser::isAlpha((uint8_t)*next)) {
					StringStack<64> word;
					next += Parser::readName(next, word);
					next += Parser::skipSpaces(next);
					// A layout on a bare in or out describes the stage and not a variable. Its
					// items are not read here, and reading goes on at the semicolon.
					if((word == "in" || word == "out") && *next == ';') {
						s = next;
						continue;
					}
				}
				Array<LayoutItem> items;
				parse_layout_items(text, items, true);
				for(const LayoutItem &item : items) {
					const String &key = item.name;
					// A key is looked up as an execution mode first, then as a decoration, then as
					// an image format. Only then do the words for push constants and packing
					// count.
					auto execution = execution_qualifiers.find(key);
					auto layout = layout_qualifiers.find(key);
					auto image_format = format_names.find(key);
					if(execution) {
						if(execution_modes.find(execution->data)) Parser::error("too many %s qualifiers\n", key.get());
						execution_modes.append(execution->data, Maxu32);
					} else if(layout) {
						if(decorations.find(layout->data)) Parser::error("too many %s qualifiers\n", key.get());
						// only the matrix orders and the NV flags stand without a value
						bool flag = (layout->data == SpvDecorationRowMajor || layout->data == SpvDecorationColMajor || layout->data == SpvDecorationPassthroughNV || layout->data == SpvDecorationViewportRelativeNV);
						if(!flag && item.value == Maxu32) Parser::error("%s qualifier needs a value\n", key.get());
						decorations.append(layout->data, item.value);
					} else if(image_format) {
						if(pending & PendingFormat) Parser::error("too many format qualifiers\n");
						format = image_format->data;
						pending |= PendingFormat;
					} else if(key == "push_constant") {
						storage = SpvStorageClassPushConstant;
					} else if(key == "std140" || key == "std430") {
						// Kept apart from the decorations, because it chooses a layout rule and is
						// not itself written to the module.
						packing = (key == "std140") ? LayoutStd140 : LayoutStd430;
					} else {
						Parser::error("unknown layout qualifier \"%s\"\n", key.get());
					}
				}
				pending |= PendingLayout;
				continue;
			}

			// a type name starts a declaration
			bool type_name = (internal) ? (bool)internal_types.find(name) : (bool)types.find(name);
			// Structures declared earlier count as type names too. The word struct is kept out so
			// that it reaches the branch for new structures.
			if(!type_name && name != "struct") type_name = (get_structure(name, &global) != Maxu32);
			if(type_name) {
				StringStack<128> type(name);
				if(parameters && name == "void") {
					// A lone void means an empty list, so it must stand directly before the
					// closing parenthesis and after no other parameter. The parenthesis is left
					// for the next turn.
					if(*s != ')') Parser::expectSymbol(s, ')');
					if(functions[function_index].arguments) Parser::error("unexpected \"%s\"\n", name.get());
					continue;
				}
				if(*s == '{' && get_structure(name, &global) != Maxu32) {
					// a block declared again (a built-in output block) is ignored; a block of
					// the shader's own keeps its one declaration
					if(strncmp(name.get(), "gl_", 3) != 0) {
						uint32_t earlier = structures[get_structure(name, &global)].storage;
						bool interface = (earlier == SpvStorageClassInput || earlier == SpvStorageClassOutput) && (storage == SpvStorageClassInput || storage == SpvStorageClassOutput);
						if(interface && earlier != storage) Parser::error("unsupported input and output block \"%s\"\n", name.get());
						Parser::error("\"%s\" name redefined\n", name.get());
					}
					String body;
					s += Parser::readRegion(s, body, '{', '}');
					// The skipped block takes its qualifiers with it: they are reset, and only the
					// Inside bits stay.
					decorations.clear();
					packing = LayoutNone;
					storage = block = format = Maxu32;
					by_reference = false;
					pending &= (InsideStructure | InsideParameters);
					continue;
				}
				if(*s == '<') {
					// An alias is resolved before the arguments in angle brackets are added, since
					// they become part of the type name.
					auto it = types.find(type);
					if(it) type = it->data;
					String arguments;
					s += Parser::readRegion(s, arguments, '<', '>', true);
					type.append(arguments);
				}
				// Brackets may follow the type, as in float[3] a, or the name, as in float a[3].
				// These are the ones after the type; the loop below reads the others.
				uint32_t type_length = parse_array_length(s, &global);
				StringStack<64> declarator;
				s += Parser::readName(s, declarator);
				s += Parser::skipSpaces(s);

				// An opening parenthesis after the name makes this a function. Its return type may
				// carry a precision and inline; other qualifiers are errors. The parameters are
				// then read by the main loop.
				if(*s == '(' && !parameters && !(pending & InsideStructure)) {
					check_pending(pending, PendingAll & ~(uint32_t)(PendingPrecision | PendingControl));
					function_index = add_function(declarator, type, control, &global);
					control = 0;
					decorations.clear();
					packing = LayoutNone;
					pending = (pending & ~(uint32_t)(PendingPrecision | PendingControl)) | InsideParameters;
					s++;
					continue;
				}
				// Reached inside a structure or a parameter list, where the Inside bit itself is
				// in the mask and so raises the error.
				if(*s == '(') check_pending(pending, PendingAll & ~(uint32_t)(PendingPrecision | PendingControl));

				Scope *scope = &global;
				// Globals without a qualifier are private. A member takes the class of its block,
				// which is Maxu32 for a plain structure, and a parameter belongs to its function.
				uint32_t variable_storage = (storage == Maxu32) ? (uint32_t)SpvStorageClassPrivate : storage;
				if(pending & InsideStructure) {
					scope = &structures[structure_index].scope;
					variable_storage = structures[structure_index].storage;
				} else if(parameters) {
					scope = &functions[function_index].scope;
					variable_storage = SpvStorageClassFunction;
				}
				if(variable_storage == SpvStorageClassUniform && is_opaque_type(type.get())) variable_storage = SpvStorageClassUniformConstant;
				if(!(pending & InsideStructure) && (decorations.find((uint32_t)SpvDecorationOffset) || decorations.find((uint32_t)SpvDecorationAlignment))) Parser::error("offset/align can only be used on a uniform or buffer\n");

				// One turn for each name in a list such as float a, b[2]; the type and the
				// decorations are shared, the array length is not.
				while(true) {
					uint32_t declared = parse_array_length(s, &global);
					if(type_length != Maxu32 && declared != Maxu32) Parser::error("unsupported array of arrays\n");
					// Maxu32 stands for no array at all and 0 for brackets without a size, so the
					// two must not be mixed up.
					uint32_t length = (type_length != Maxu32) ? type_length : declared;
					// an array without a size takes its initializer's
					if(length == 0 && !(pending & (InsideStructure | InsideParameters)) && *s == '=') {
						String text;
						// Only looks ahead: s stays at the equals sign, and the initializer is
						// read again below, once the variable and its type exist.
						read_initializer(s, text);
						auto source_type = types.find(type);
						uint32_t element = add_type((source_type) ? source_type->data : String(type), Maxu32, &global);
						length = get_initializer_length(String(declarator), element, parse_constant(text.get(), &global, false));
					}
					if(length == 0 && !(pending & InsideStructure)) length = get_output_length(*this, variable_storage, (bool)decorations.find((uint32_t)SpvDecorationPerPrimitiveEXT));
					// only the last member of a buffer block may have no size
					if(length == 0 && !(pending & InsideStructure)) Parser::error("\"%s\" array has no size\n", declarator.get());
					uint32_t index = add_variable(declarator, type, length, variable_storage, scope);
					variables[index].decorations = decorations;
					// samplers, textures and images without a set are in set 0, as blocks are
					if(variable_storage == SpvStorageClassUniformConstant && !(pending & InsideStructure) && !variables[index].decorations.find((uint32_t)SpvDecorationDescriptorSet)) {
						variables[index].decorations.append(SpvDecorationDescriptorSet, 0);
					}
					auto builtin = builtin_names.find(declarator);
					// A built-in name can also be listed with Maxu32, which gives it no
					// decoration.
					if(builtin && builtin->data != Maxu32) {
						variables[index].decorations.append(SpvDecorationBuiltIn, builtin->data);
						add_builtin(builtin->data);
					}
					if(pending & InsideStructure) {
						variables[index].structure = structure_index;
						structures[structure_index].variables.append(index);
					}

					// the type, with a pending format on a storage image
					uint32_t type_id;
					const String &variable_type = variables[index].type;
					if((pending & PendingFormat) && strncmp(variable_type.get(), "image", 5) == 0) {
						// The format becomes part of the type name of an array's elements, so
						// arrays of the same image with different formats are different types. If
						// the type is no such image, the format bit stays set and is reported
						// after the declaration.
						type_id = add_image(variable_type, format);
						if(length != Maxu32) type_id = add_type(variable_type + String::format("_format_%u", format), length, &global);
						pending &= ~(uint32_t)PendingFormat;
						format = Maxu32;
					} else {
						type_id = add_type(String(variable_type), length, &global);
					}
					uint64_t flags = get_target_flags(type_id);
					// The order is also noted in the flags of the variable's target, beside the
					// decoration.
					if(variables[index].decorations.find((uint32_t)SpvDecorationRowMajor)) flags |= FlagRowMajor;
					add_target(variables[index].target, type_id, flags, Maxu32);
					auto spec_decoration = variables[index].decorations.find((uint32_t)SpvDecorationSpecId);
					uint32_t spec_id = (spec_decoration) ? spec_decoration->data : Maxu32;
					if(spec_decoration) {
						// a specialization constant is a scalar const of the module, one per id
						bool scalar = !(flags & (FlagVector | FlagMatrix | FlagArray | FlagStructure | FlagTensor)) && (flags & FlagFormat);
						if((pending & InsideStructure) || length != Maxu32 || !scalar || !variables[index].decorations.find((uint32_t)SpvDecorationConstant)) {
							Parser::error("invalid constant_id qualifier of %s\n", declarator.get());
						}
						// Only variables declared before this one are compared, which is enough
						// because each new one makes the same check.
						for(uint32_t i = 0; i < index; i++) {
							auto other = variables[i].decorations.find((uint32_t)SpvDecorationSpecId);
							if(other && other->data == spec_id) Parser::error("constant_id %u is already used\n", spec_id);
						}
					}

					if(parameters) {
						Function &function = functions[function_index];
						// Builds the text by which overloads are told apart. The parameters out
						// vec3 v and float w[2] add "&vec3;" and "float[2];".
						if(by_reference) function.signature.append('&');
						function.signature.append(variable_type);
						if(length != Maxu32) function.signature.append(String::format("[%u];", length));
						else function.signature.append(';');
						Variable &variable = variables[index];
						// A parameter by value notes its position. One by reference notes Maxu32
						// instead, which the end of the list reads to choose a pointer type.
						variable.argument = (by_reference) ? Maxu32 : function.arguments.size();
						variable.function = function.index;
						// Counted as used from the start, as the function type names each
						// parameter whether the body reads it or not.
						variable.usage = true;
						Argument argument;
						argument.variable = index;
						function.arguments.append(argument);
						by_reference = false;
						pending &= ~(uint32_t)PendingInout;
						break;
					}
					if(*s == '=') {
						// values of the module's own: private variables, outputs and constants
						uint32_t class_of = variables[index].storage;
						// Uniforms, buffers and inputs get their contents from outside and can't
						// be given a value. Maxu32 is the class of a member of a plain structure.
						if(class_of != SpvStorageClassPrivate && class_of != SpvStorageClassOutput && class_of != SpvStorageClassFunction && class_of != Maxu32) {
							Parser::error("invalid initializer of %s\n", declarator.get());
						}
						String text;
						s += read_initializer(s, text);
						Constant value = parse_constant(text.get(), &global, false);
						// Brings the value to the declared type, so that float x = 1 holds 1.0.
						// Types without a number format, such as structures, keep the value as
						// parsed.
						if(get_target_flags(type_id) & FlagFormat) value = convert_constant(value, get_target_flags(type_id));
						variables[index].value = get_constant(value, true);
						if(spec_id != Maxu32) {
							// the variable's id is the constant; the value is its default
							uint32_t target = variables[index].target;
							add_spec_constant(target, type_id, value);
							// The id may have decorations already, so its list is looked up and
							// created only if absent.
							auto decorations_of = target_decorations.find(target);
							if(!decorations_of) decorations_of = target_decorations.append(target);
							decorations_of->data.append((uint32_t)SpvDecorationSpecId, spec_id);
						}
					} else if(variables[index].decorations.find((uint32_t)SpvDecorationConstant)) {
						Parser::error("constants must be initialized\n");
					}
					s += Parser::skipSpaces(s);
					if(*s != ',') break;
					s++;
					s += Parser::skipSpaces(s);
					s += Parser::readName(s, declarator);
				}
				if(!parameters) {
					s += Parser::skipSpaces(s);
					// The semicolon is only checked and left in place; the next turn of the main
					// loop consumes it.
					if(*s != ';') Parser::error("expecting ';'\n");
				}
				if(decorations.find((uint32_t)SpvDecorationPassthroughNV)) capabilities.append(SpvCapabilityGeometryShaderPassthroughNV);
				if(decorations.find((uint32_t)SpvDecorationViewportRelativeNV)) capabilities.append(SpvCapabilityShaderViewportMaskNV);
				// 0x45 stands for inout, format and function control. A declared variable has no
				// use for any that are still set, while the others are cleared below.
				check_pending(pending, 0x45);
				decorations.clear();
				packing = LayoutNone;
				block = Maxu32;
				storage = Maxu32;
				pending &= ~(uint32_t)(PendingLayout | PendingStorage | PendingPrecision | PendingDecoration);
				continue;
			}

			// a structure or block
			if(name == "struct" || *s == '{') {
				StringStack<64> structure_name(name);
				if(name == "struct") {
					s += Parser::readName(s, structure_name);
					s += Parser::skipSpaces(s);
					if(*s != '{') {
						StringStack<64> word;
						// The result is not added to s, because the word is only wanted for the
						// message.
						if(Parser::isAlpha((uint8_t)*s) || *s == '_') Parser::readName(s, word);
						Parser::error("unexpected \"%s\"\n", (word) ? word.get() : structure_name.get());
					}
				}
				if(decorations.find((uint32_t)SpvDecorationPerPrimitiveEXT)) {
					capabilities.append(SpvCapabilityMeshShadingEXT);
					decorations_per_primitive = true;
				}
				// The mask also holds both Inside bits, so a structure can't be defined within
				// another one or within a parameter list.
				check_pending(pending, 0x1c5);
				// a block or a structure has no initialiser
				if(decorations.find((uint32_t)SpvDecorationConstant)) Parser::error("constants must be initialized\n");
				if(decorations.find((uint32_t)SpvDecorationSpecId)) Parser::error("invalid constant_id qualifier of %s\n", structure_name.get());
				uint32_t index = add_structure(structure_name, storage, &global);
				Structure &structure = structures[index];
				// Held by the structure until its closing brace, where they are shared out between
				// its type, its variable and its members.
				if(block != Maxu32) structure.decorations.append(block, Maxu32);
				for(auto it = decorations.begin(); it; ++it) structure.decorations.append(it->key, it->data);
				decorations.clear();
				// Moved aside because each member declaration resets packing, and the rule is
				// needed only at the closing brace.
				structure_packing = packing;
				packing = LayoutNone;
				block = storage = Maxu32;
				pending = (pending & ~(uint32_t)(PendingLayout | PendingStorage | PendingPrecision | PendingDecoration)) | InsideStructure;
				structure_index = index;
				s++;
				continue;
			}
			// Gives sampler types that are known but not supported a clearer message than the
			// general one.
			if(is_unsupported_sampler(name.get())) Parser::error("unsupported %s type\n", name.get());
			Parser::error("unexpected \"%s\"\n", name.get());
		}
		// At the end of the text nothing may be left open: a qualifier without a declaration, a
		// structure without its brace or a parameter list without its parenthesis is an error.
		check_pending(pending, PendingAll);

		// Structures that no block has laid out were only measured so far, and they get their
		// layout once the whole source has been read.
		if(!internal) add_local_layouts();
	}

} // namespace Pelk
