// Queries of the SPIR-V translator on the loaded module: definitions of ids,
// their types, variables, attributes and built-ins. A walk from one definition
// to another only goes to instructions earlier in the module (types and
// dominating values always are), so a malformed module cannot make it cycle.
#include <core/PelkLog.h>

#include "PelkShaderSpirv.h"
#include "PelkSpirv.h"

namespace Pelk {

	ShaderSpirv::Iterator ShaderSpirv::get_instruction(uint32_t index) const {
		// The index is a word position in the module. One past the end gives the empty iterator,
		// which tests false, so the walks below can end on it without a separate error path.
		if(index >= opcodes.size()) return Iterator();
		return opcodes.begin() + (int32_t)index;
	}

	// Quiet lookup: targets maps an id to the word position of its defining instruction. An id
	// beyond the table, or a position beyond the module, gives the empty iterator and no log line,
	// so it suits ids that may be undefined.
	ShaderSpirv::Iterator ShaderSpirv::find_target(uint32_t id) const {
		if(id >= targets.size()) return Iterator();
		return get_instruction(targets[id]);
	}

	ShaderSpirv::Iterator ShaderSpirv::find_earlier(const Iterator &it, uint32_t k) const {
		Iterator ret = find_target(get_word(it, k));
		// The comparison is strict, so an instruction that names its own result is refused as
		// well. Each hop moves toward the start of the module, which bounds the loops built on
		// this by the number of instructions.
		if(ret && ret.get() < it.get()) return ret;
		return Iterator();
	}

	ShaderSpirv::Iterator ShaderSpirv::get_target(uint32_t id) const {
		Iterator ret = find_target(id);
		if(!ret) Log::printf(Log::Error, "ShaderSpirv::get_target(): invalid index %u\n", id);
		return ret;
	}

	// Follows word 3 of a pointer type to its pointee and word 1 of a value to its result type
	// until a type that is no pointer is reached. A variable, its pointer type and a value loaded
	// from it therefore give the same answer, and callers cannot tell a pointer from what it
	// points to.
	ShaderSpirv::Iterator ShaderSpirv::get_target_type(uint32_t id) const {
		Iterator it = get_target(id);
		while(it) {
			uint32_t opcode = get_opcode(it);
			if(opcode == Spirv::OpTypePointer) it = find_earlier(it, 3);
			else if(is_type_opcode(opcode)) return it;
			else if(opcode == Spirv::OpLoad || is_target_opcode(opcode)) it = find_earlier(it, 1);
			else return Iterator();
		}
		return it;
	}

	// Strips arrays, matrices and vectors through word 2. An array of matrices goes to the matrix,
	// its column vector and then the scalar; a structure or image is returned as it is.
	ShaderSpirv::Iterator ShaderSpirv::get_target_format(uint32_t id) const {
		Iterator it = get_target_type(id);
		for(uint32_t opcode = get_opcode(it); opcode == Spirv::OpTypeVector || opcode == Spirv::OpTypeMatrix || is_array_opcode(opcode); opcode = get_opcode(it)) {
			it = find_earlier(it, 2);
		}
		return it;
	}

	// Loads and access chains lead to their base in word 3, stores to their pointer in word 1. A
	// pointer that comes from a function parameter ends the walk with the empty iterator, so
	// get_block declares nothing for it.
	ShaderSpirv::Iterator ShaderSpirv::get_target_variable(uint32_t id) const {
		Iterator it = get_target(id);
		while(it) {
			uint32_t opcode = get_opcode(it);
			if(opcode == Spirv::OpVariable) return it;
			if(opcode == Spirv::OpLoad || opcode == Spirv::OpAccessChain) it = find_earlier(it, 3);
			else if(opcode == Spirv::OpStore) it = find_earlier(it, 1);
			else return Iterator();
		}
		return it;
	}

	const ShaderSpirv::Attribute *ShaderSpirv::get_target_attribute(uint32_t id) const {
		Iterator it = get_target(id);
		while(it) {
			uint32_t opcode = get_opcode(it);
			if(opcode == Spirv::OpVariable) {
				uint32_t variable = get_word(it, 2);
				return (variable < attributes.size()) ? &attributes[variable] : nullptr;
			}
			if(opcode == Spirv::OpLoad) {
				it = find_earlier(it, 3);
			} else if(opcode == Spirv::OpStore) {
				it = find_earlier(it, 1);
			} else if(opcode == Spirv::OpAccessChain) {
				// through arrays to the first structure indexed by a constant member
				Iterator base = find_earlier(it, 3);
				Iterator type = (base) ? get_target_type(get_word(base, 2)) : Iterator();
				for(uint32_t k = 4; k < get_size(it) && type; k++) {
					uint32_t type_opcode = get_opcode(type);
					if(is_array_opcode(type_opcode)) {
						type = find_earlier(type, 2);
						continue;
					}
					if(type_opcode != Spirv::OpTypeStruct) break;
					Iterator index = find_target(get_word(it, k));
					uint32_t structure = get_word(type, 1), member = get_word(index, 3);
					if(get_opcode(index) == Spirv::OpConstant && structure < members.size() && member < members[structure].size()) return &members[structure][member];
					break;
				}
				// No member was selected here, so the search goes on at the base, which may be
				// another chain; at the end the attribute of the variable itself is returned.
				it = base;
			} else {
				return nullptr;
			}
		}
		return nullptr;
	}

	uint32_t ShaderSpirv::get_target_builtin(uint32_t id) const {
		Iterator it = get_target(id);
		if(!it) return Maxu32;
		while(it) {
			if(id < attributes.size()) {
				auto decoration = attributes[id].decorations.find(Spirv::DecorationBuiltIn);
				if(decoration) return decoration->data;
			}
			uint32_t opcode = get_opcode(it), k = 0;
			if(opcode == Spirv::OpTypePointer) k = 3;
			else if(is_array_opcode(opcode)) k = 2;
			else if(is_type_opcode(opcode)) return Maxu32;
			else if(is_target_opcode(opcode)) k = 1;
			else {
				Log::printf(Log::Error, "ShaderSpirv::get_target_builtin(): unknown opcode %u\n", opcode);
				return Maxu32;
			}
			// The id has to be read before the iterator moves: the decorations looked up in the
			// next round belong to the instruction being entered.
			id = get_word(it, k);
			it = find_earlier(it, k);
		}
		return Maxu32;
	}

	namespace SpirvTargets {

		// a vector's component type, or the type itself
		ShaderSpirv::Iterator get_scalar(const ShaderSpirv::Iterator &type, ShaderSpirv::Iterator component) {
			return (ShaderSpirv::get_opcode(type) == Spirv::OpTypeVector) ? component : type;
		}

	} // namespace SpirvTargets

	bool ShaderSpirv::is_target_float(uint32_t id) const {
		Iterator type = get_target_type(id);
		// The component is looked up before the type is known to be a vector. For a scalar, word 2
		// is a bit width rather than an id, and get_scalar drops that lookup. Matrices and arrays
		// are not unwrapped, so they answer false.
		return (get_opcode(SpirvTargets::get_scalar(type, find_earlier(type, 2))) == Spirv::OpTypeFloat);
	}

	bool ShaderSpirv::is_target_signed(uint32_t id) const {
		Iterator type = get_target_type(id);
		Iterator scalar = SpirvTargets::get_scalar(type, find_earlier(type, 2));
		return (get_opcode(scalar) == Spirv::OpTypeInt && get_word(scalar, 3) == 1);
	}

	bool ShaderSpirv::is_target_unsigned(uint32_t id) const {
		Iterator type = get_target_type(id);
		Iterator scalar = SpirvTargets::get_scalar(type, find_earlier(type, 2));
		return (get_opcode(scalar) == Spirv::OpTypeInt && get_word(scalar, 3) == 0);
	}

	// A matrix of four f32v3 columns gives 4 * 3 = 12, an array of f32v2 gives 2, void gives 0. A
	// structure has no count: it logs an error and also gives 0.
	uint32_t ShaderSpirv::get_target_components(uint32_t id) const {
		Iterator type = get_target_type(id);
		// a matrix multiplies by its columns' count, an array counts its elements' components
		uint32_t scale = 1;
		while(type) {
			uint32_t opcode = get_opcode(type);
			if(opcode == Spirv::OpTypeVoid) return 0;
			if(opcode == Spirv::OpTypeBool || opcode == Spirv::OpTypeInt || opcode == Spirv::OpTypeFloat) return scale;
			if(opcode == Spirv::OpTypeVector) return scale * get_word(type, 3);
			if(opcode == Spirv::OpTypeMatrix) scale *= get_word(type, 3);
			else if(!is_array_opcode(opcode)) break;
			type = find_earlier(type, 2);
		}
		Log::printf(Log::Error, "ShaderSpirv::get_target_components(): unknown opcode %u\n", get_opcode(type));
		return 0;
	}

	// A parameter counts as output unless the body loads it, indexes into it or passes it to a
	// call. Indexing counts as a read because a store through a chain may replace one part and
	// must keep the rest, which an out parameter would lose.
	bool ShaderSpirv::is_output_argument(const Iterator &function, uint32_t id) const {
		for(Iterator it = function; it && get_size(it); it += (int32_t)get_size(it)) {
			uint32_t opcode = get_opcode(it);
			if(opcode == Spirv::OpFunctionEnd) break;
			if(opcode == Spirv::OpFunctionCall) {
				for(uint32_t k = 4; k < get_size(it); k++) {
					if(get_word(it, k) == id) return false;
				}
			} else if((opcode == Spirv::OpLoad || opcode == Spirv::OpAccessChain) && get_word(it, 3) == id) {
				return false;
			}
		}
		return true;
	}

} // namespace Pelk
