// Block layouts: GLSL's std140 and std430 rules of base alignments, sizes and
// strides, explicit offsets and alignments, and the array types of the strides
// a layout gives. One structure type has one layout: a structure is measured
// as std430 when declared, laid out by the first block that holds it and
// checked against each later one.
#include <spirv/unified1/spirv.h>

#include <format/PelkParser.h>
#include <math/PelkScalar.h>

#include "PelkCompiler.h"

namespace Pelk {

	namespace CompilerLayout {

		// vector and matrix counts exchanged
		uint64_t transpose_flags(uint64_t flags) {
			uint64_t vector = (flags & Compiler::FlagVector) >> 9;
			uint64_t matrix = (flags & Compiler::FlagMatrix) >> 11;
			return (flags & ~(uint64_t)(Compiler::FlagVector | Compiler::FlagMatrix)) | (matrix << 9) | (vector << 11);
		}

		// offsets and sizes above this are refused, so that their sums stay in 32 bits
		const uint64_t layout_limit = Maxu32 - 16;

		// what a member takes: its base alignment and size, and the strides of its array and matrix (0: none)
		struct Placement {
			uint32_t alignment = 1;
			uint64_t size = 0;
			uint64_t array_stride = 0;
			uint32_t matrix_stride = 0;
		};

		// a scalar, vector or matrix (a row-major matrix with transposed flags)
		Placement place_value(uint64_t flags, uint32_t rule) {
			Placement ret;
			uint64_t column = flags & ~(uint64_t)(Compiler::FlagMatrix | Compiler::FlagArray);
			uint32_t component = Compiler::get_type_alignment(column & ~(uint64_t)Compiler::FlagVector);
			ret.alignment = Compiler::get_type_alignment(column);
			ret.size = (uint64_t)component * Compiler::get_type_components(column);
			if(flags & Compiler::FlagMatrix) {
				// the columns (the rows of a row-major matrix) are an array of vectors
				if(rule == Compiler::LayoutStd140) ret.alignment = (uint32_t)roundUp<uint64_t>(ret.alignment, 16);
				ret.matrix_stride = ret.alignment;
				ret.size = (uint64_t)ret.alignment * Compiler::get_type_components(flags & Compiler::FlagMatrix);
			}
			return ret;
		}

		// the placement as an array of length elements (Maxu32: no array, 0: a runtime array)
		void place_array(Placement &placement, uint32_t length, uint32_t rule) {
			if(length == Maxu32) return;
			if(rule == Compiler::LayoutStd140) placement.alignment = (uint32_t)roundUp<uint64_t>(placement.alignment, 16);
			placement.array_stride = roundUp<uint64_t>(placement.size, placement.alignment);
			placement.size = placement.array_stride * length;
		}

		// the stride of an array type without a layout of its own: its element's
		uint32_t natural_stride(const Compiler &compiler, uint32_t type) {
			uint32_t element = compiler.get_target_type(type);
			uint64_t flags = compiler.get_target_flags(element);
			if(flags & Compiler::FlagStructure) return compiler.structures[compiler.get_structure(element)].stride;
			return Compiler::get_type_stride(flags);
		}

		uint32_t array_stride(const Compiler &compiler, uint32_t type) {
			auto decorations = compiler.target_decorations.find(type);
			if(decorations) {
				auto stride = decorations->data.find((uint32_t)SpvDecorationArrayStride);
				if(stride) return stride->data;
			}
			return natural_stride(compiler, type);
		}

		// the array type of the element and length of type with the stride: type itself when it has the stride, else
		// a type of its own, made when create is set (Maxu32 when there is none)
		uint32_t get_array_type(Compiler &compiler, uint32_t type, uint32_t length, uint32_t stride, bool create) {
			if(array_stride(compiler, type) == stride) return type;
			uint32_t element = compiler.get_target_type(type);
			String key = String::format("%u[%u]@%u", element, length, stride);
			auto found = compiler.type_targets.find(key);
			if(found) return found->data;
			if(!create) return Maxu32;
			uint32_t id;
			if(length > 0) {
				uint32_t size = compiler.add_constant("u32", length);
				id = compiler.num_targets++;
				compiler.add_opcode(SpvOpTypeArray, { id, element, size });
			} else {
				id = compiler.num_targets++;
				compiler.add_opcode(SpvOpTypeRuntimeArray, { id, element });
			}
			compiler.type_targets.append(key, id);
			// the length stays with the type, for copies to the plain type
			compiler.add_target(id, element, compiler.get_target_flags(type), length);
			compiler.target_decorations.append(id)->data.append(SpvDecorationArrayStride, stride);
			return id;
		}

		// The members of a structure laid out by a block layout. Commit gives the
		// members their offsets, matrix strides and array types, and lays out the
		// nested structures that have no layout yet; a structure laid out before by
		// another rule must come out the same (a type has one layout). Measure
		// only gives the structure its alignment and size, from the ones its nested
		// structures have; Local lays out a structure of no block that way.
		class BlockLayout {
			public:
				enum Mode : uint32_t {
					Commit = 0,
					Measure,
					Local,
				};

				BlockLayout(Compiler &compiler, uint32_t rule, const String &block) : compiler(compiler), rule(rule), block(block) {}

				// the base alignment and the size of the structure
				Placement place(uint32_t index, Mode mode);

			private:
				[[noreturn]] void refuse(const Compiler::Structure &structure) const {
					Parser::error("%s structure has another layout in %s block\n", structure.name.get(), block.get());
				}

				Compiler &compiler;
				uint32_t rule;
				const String &block;
				Map<uint32_t, Placement> checked;	// structures of another layout, as this one places them
		};

		Placement BlockLayout::place(uint32_t index, Mode mode) {
			if(mode == Commit) {
				const Compiler::Structure &structure = compiler.structures[index];
				if(structure.layout == rule) {
					Placement ret;
					ret.alignment = structure.alignment;
					ret.size = structure.stride;
					return ret;
				}
				auto found = checked.find(index);
				if(found) return found->data;
			}
			bool write = (mode == Local || (mode == Commit && compiler.structures[index].layout == Compiler::LayoutNone));
			bool emitted = (compiler.structures[index].opcode_size != 0);
			Array<uint32_t> members = compiler.structures[index].variables;

			// the members in order; explicit offsets need not be in order, but no two members may overlap
			struct Extent {
				uint64_t end = 0;
				uint32_t position = 0;
			};
			struct Member {
				uint32_t offset = Maxu32;
				uint32_t matrix_stride = 0;
				uint32_t type = Maxu32;
			};
			Map<uint64_t, Extent> extents;
			Array<Member> placed(members.size(), Member());
			Placement ret;
			uint64_t running = 0, end = 0;
			auto overlap = [&](uint32_t a, uint32_t b) {
				uint32_t later = (a > b) ? a : b, earlier = (a > b) ? b : a;
				Parser::error("\"%s\" member overlaps \"%s\"\n", compiler.variables[members[later]].name.get(), compiler.variables[members[earlier]].name.get());
			};
			for(uint32_t i = 0; i < members.size(); i++) {
				const Compiler::Variable &member = compiler.variables[members[i]];
				if(member.decorations.find((uint32_t)SpvDecorationBuiltIn)) continue;
				uint64_t flags = compiler.get_target_flags(member.target);
				uint32_t type = compiler.get_target_type(member.target);
				Placement placement;
				if(flags & Compiler::FlagStructure) {
					uint32_t nested = compiler.get_structure((flags & Compiler::FlagArray) ? compiler.get_target_type(type) : type);
					uint32_t storage = compiler.structures[nested].storage;
					if(storage != Maxu32 && storage != SpvStorageClassPrivate) Parser::error("%s block can't be a member type\n", compiler.structures[nested].name.get());
					if(mode == Commit) {
						placement = place(nested, Commit);
					} else {
						placement.alignment = compiler.structures[nested].alignment;
						placement.size = compiler.structures[nested].stride;
						if(placement.alignment == 0) placement.alignment = 1;
					}
				} else {
					bool row = (flags & Compiler::FlagMatrix) && member.decorations.find((uint32_t)SpvDecorationRowMajor) && !member.decorations.find((uint32_t)SpvDecorationColMajor);
					placement = place_value((row) ? transpose_flags(flags) : flags, rule);
				}
				place_array(placement, member.length, rule);
				const Compiler::Structure &structure = compiler.structures[index];
				uint32_t alignment = placement.alignment;
				auto align = structure.alignments.find(i);
				if(align && align->data > alignment) alignment = align->data;
				uint64_t offset = roundUp<uint64_t>(running, alignment);
				auto explicit_offset = structure.offsets.find(i);
				if(explicit_offset) {
					if(explicit_offset->data % placement.alignment) {
						Parser::error("\"%s\" member offset %u is not a multiple of its alignment %u\n", member.name.get(), explicit_offset->data, placement.alignment);
					}
					offset = roundUp<uint64_t>(explicit_offset->data, alignment);
				}
				running = offset + placement.size;
				if(running > layout_limit || placement.array_stride > layout_limit) Parser::error("%s block is too large\n", block.get());
				if(running > end) end = running;
				if(placement.alignment > ret.alignment) ret.alignment = placement.alignment;
				if(extents.find(offset)) overlap(i, extents.find(offset)->data.position);
				Extent extent;
				extent.end = (member.length == 0) ? ~(uint64_t)0 : running;
				extent.position = i;
				extents.append(offset, extent);

				Member &result = placed[i];
				result.offset = (uint32_t)offset;
				result.matrix_stride = placement.matrix_stride;
				result.type = type;
				if(member.length != Maxu32 && mode != Measure) {
					uint32_t stride = (uint32_t)placement.array_stride;
					if(write) {
						result.type = get_array_type(compiler, type, member.length, stride, !emitted);
						if(result.type == Maxu32 && mode == Local) result.type = type;
						if(result.type == Maxu32) refuse(structure);
					} else if(array_stride(compiler, type) != stride) {
						refuse(structure);
					}
				}
			}
			uint64_t widest = 0;
			uint32_t widest_position = 0;
			for(auto it = extents.begin(); it; ++it) {
				if(it->key < widest) overlap(it->data.position, widest_position);
				if(it->data.end > widest) {
					widest = it->data.end;
					widest_position = it->data.position;
				}
			}
			if(rule == Compiler::LayoutStd140) ret.alignment = (uint32_t)roundUp<uint64_t>(ret.alignment, 16);
			ret.size = roundUp<uint64_t>(end, ret.alignment);
			if(ret.size > layout_limit) Parser::error("%s block is too large\n", block.get());

			Compiler::Structure &structure = compiler.structures[index];
			if(mode == Measure || write) {
				structure.alignment = ret.alignment;
				structure.stride = (uint32_t)ret.size;
			}
			if(mode == Measure) return ret;
			for(uint32_t i = 0; i < members.size(); i++) {
				Compiler::Variable &member = compiler.variables[members[i]];
				const Member &result = placed[i];
				if(result.offset == Maxu32) continue;
				if(!write) {
					auto offset = member.decorations.find((uint32_t)SpvDecorationOffset);
					auto matrix_stride = member.decorations.find((uint32_t)SpvDecorationMatrixStride);
					if(!offset || offset->data != result.offset) refuse(structure);
					if(result.matrix_stride && (!matrix_stride || matrix_stride->data != result.matrix_stride)) refuse(structure);
					continue;
				}
				member.decorations.append(SpvDecorationOffset, result.offset);
				if(result.matrix_stride) member.decorations.append(SpvDecorationMatrixStride, result.matrix_stride);
				if(result.type != compiler.get_target_type(member.target)) {
					compiler.add_target(member.target, result.type, compiler.get_target_flags(member.target), Maxu32);
					// the member's word of the structure's OpTypeStruct
					if(emitted) compiler.opcodes[structure.opcode_offset + 2 + i] = result.type;
				}
			}
			if(write) {
				structure.layout = rule;
			} else {
				checked.append(index, ret);
			}
			return ret;
		}

		// the array types a structure of no block may need in a block of either layout, made before its own type
		void add_layout_array_types(Compiler &compiler, const Compiler::Structure &structure) {
			for(uint32_t index : structure.variables) {
				const Compiler::Variable &member = compiler.variables[index];
				uint64_t flags = compiler.get_target_flags(member.target);
				if(member.length == Maxu32 || (flags & Compiler::FlagStructure)) continue;
				for(uint32_t rule : { (uint32_t)Compiler::LayoutStd140, (uint32_t)Compiler::LayoutStd430 }) {
					for(bool row : { false, true }) {
						if(row && !(flags & Compiler::FlagMatrix)) continue;
						Placement placement = place_value((row) ? transpose_flags(flags) : flags, rule);
						place_array(placement, member.length, rule);
						if(placement.array_stride <= layout_limit) get_array_type(compiler, compiler.get_target_type(member.target), member.length, (uint32_t)placement.array_stride, true);
					}
				}
			}
		}

		// an array type of the length: one of a layout, or the plain type of the element and length
		bool is_array_type(const Compiler &compiler, uint32_t type, uint32_t length) {
			if(compiler.get_target_length(type) == length) return true;
			uint32_t element = compiler.get_target_type(type);
			uint64_t flags = compiler.get_target_flags(element);
			String name = (flags & Compiler::FlagStructure) ? compiler.structures[compiler.get_structure(element)].name : String(Compiler::get_type_name(flags));
			auto found = compiler.type_targets.find(name + String::format("[%u]", length));
			return found && found->data == type;
		}

	} // namespace CompilerLayout

	void Compiler::add_block_layout(uint32_t index, uint32_t rule) {
		CompilerLayout::BlockLayout(*this, rule, structures[index].name).place(index, CompilerLayout::BlockLayout::Commit);
	}

	void Compiler::add_structure_layout(uint32_t index) {
		CompilerLayout::BlockLayout(*this, LayoutStd430, structures[index].name).place(index, CompilerLayout::BlockLayout::Measure);
		CompilerLayout::add_layout_array_types(*this, structures[index]);
	}

	void Compiler::add_local_layouts() {
		for(uint32_t i = 0; i < structures.size(); i++) {
			const Structure &structure = structures[i];
			if(structure.layout != LayoutNone || !structure.variables || structure.storage == SpvStorageClassInput || structure.storage == SpvStorageClassOutput) continue;
			CompilerLayout::BlockLayout(*this, LayoutStd430, structure.name).place(i, CompilerLayout::BlockLayout::Local);
		}
	}

	uint32_t Compiler::add_layout_copy(Function &function, uint32_t type, uint32_t target) {
		uint32_t value_type = get_target_type(target);
		if(value_type == type) return target;
		uint64_t flags = get_target_flags(type), value_flags = get_target_flags(value_type);
		if(!(flags & FlagArray) || !(value_flags & FlagArray) || ((flags | value_flags) & FlagPointer)) return target;
		uint32_t element = get_target_type(type);
		if(get_target_type(value_type) != element) return target;
		uint32_t length = get_target_length(type);
		if(length == Maxu32) length = get_target_length(value_type);
		if(length == Maxu32 || length == 0 || !CompilerLayout::is_array_type(*this, type, length) || !CompilerLayout::is_array_type(*this, value_type, length)) return target;
		Array<uint32_t> elements;
		for(uint32_t i = 0; i < length; i++) elements.append(add_extract_opcode(function, element, target, { i }));
		return add_construct_opcode(function, type, elements);
	}

} // namespace Pelk
