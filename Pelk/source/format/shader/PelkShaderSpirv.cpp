// SPIR-V translator base: the registry of output formats and the module
// reader. load() checks every word it indexes by (ids below the bound, member
// indices, string terminators, word counts), that types and the operands it
// counts are defined before their use (so types have no cycles) and that
// arrays and structures nest within SPIR-V's limit, so a malformed module
// fails with one Error line instead of reading out of bounds or recursing
// without end; names from the module are kept only when they are
// identifiers, as writers print them into source text.
#include <cstring>
#include <new>

#include <core/PelkLog.h>
#include <core/PelkRegistry.h>
#include <core/PelkSort.h>
#include <format/PelkParser.h>

#include "PelkShaderSpirv.h"
#include "PelkSpirv.h"

namespace Pelk {

	// format name -> prototype
	static constinit Registry<Map<String, ShaderSpirv*>> shader_names;

	ShaderSpirv::ShaderSpirv() {
	}

	ShaderSpirv::ShaderSpirv(const char *name) {
		Registry<Map<String, ShaderSpirv*>>::Holder(shader_names)->append(String(name), this);
	}

	ShaderSpirv::~ShaderSpirv() {
		Registry<Map<String, ShaderSpirv*>>::Holder names(shader_names);
		for(auto it = names->findData(this); it; it = names->findData(this)) names->remove(it);
	}

	bool ShaderSpirv::check(const char *name) {
		if(!name) return false;
		return (bool)Registry<Map<String, ShaderSpirv*>>::Holder(shader_names)->find(name);
	}

	ShaderSpirv *ShaderSpirv::get(const char *name) {
		if(!name) return new ShaderSpirv();
		{
			// the prototype cannot go away while it makes the instance
			Registry<Map<String, ShaderSpirv*>>::Holder names(shader_names);
			auto it = names->find(name);
			if(it) return it->data->instance();
		}
		Log::printf(Log::Error, "ShaderSpirv::get(): can't find \"%s\" shader format\n", name);
		return nullptr;
	}

	ShaderSpirv *ShaderSpirv::instance() const {
		return nullptr;
	}

	String ShaderSpirv::getSource() const {
		expression_failed = false;
		String ret = get_declarations();
		ret += get_functions();
		if(expression_failed) return String();
		return ret;
	}

	const char *ShaderSpirv::get_stage_prefix() const {
		switch(execution_model) {
			case Spirv::ModelVertex: return "_v";
			case Spirv::ModelTessellationControl: return "_tc";
			case Spirv::ModelTessellationEvaluation: return "_te";
			case Spirv::ModelGeometry: return "_g";
			case Spirv::ModelFragment: return "_f";
			case Spirv::ModelGLCompute: return "_c";
			case Spirv::ModelRayGenerationKHR: return "_rg";
			case Spirv::ModelIntersectionKHR: return "_ri";
			case Spirv::ModelAnyHitKHR: return "_rah";
			case Spirv::ModelClosestHitKHR: return "_rch";
			case Spirv::ModelMissKHR: return "_rm";
			case Spirv::ModelCallableKHR: return "_rc";
			case Spirv::ModelTaskEXT: return "_t";
			case Spirv::ModelMeshEXT: return "_m";
			default: return "_";
		}
	}

	namespace SpirvLoad {

		// a module name is printed into source text: an identifier or nothing
		bool is_name(const char *name, uint32_t length) {
			return (length <= 255 && Parser::isIdentifier(name, length));
		}

		// extension names reach #extension lines
		bool is_extension(const char *name) {
			if(!name[0]) return false;
			for(; *name; name++) {
				if(!Parser::isLiteral(*name)) return false;
			}
			return true;
		}

		// an instruction whose operands are out of bounds, of the wrong kind or missing
		bool invalid(uint32_t opcode, uint32_t index) {
			Log::printf(Log::Error, "ShaderSpirv::load(): invalid instruction %u at word %u\n", opcode, index);
			return false;
		}

	} // namespace SpirvLoad

	/// The second walk over a module whose word counts are checked.
	struct ShaderSpirv::Loader {

		explicit Loader(ShaderSpirv &s) : spirv(s), bound(s.targets.size()) {}

		/// Levels of arrays and structures in one another (SPIR-V's limit of structure nesting).
		enum { MaxTypeNesting = 255 };

		ShaderSpirv &spirv;
		uint32_t bound;

		Iterator it;
		uint32_t index = 0;
		uint32_t size = 0;
		bool valid = true;

		// pointer types named by OpTypeForwardPointer, the nesting of each array and
		// structure type, and the uses of ids not defined yet: id << 32 | word index
		Set<uint32_t> forwards;
		Map<uint32_t, uint32_t> nestings;
		Array<uint64_t> pending;

		// the names a function-local variable must not take
		Set<String> names;

		uint32_t count = 0;
		// OpFunction less OpFunctionEnd so far
		int32_t open_functions = 0;
		uint32_t label = Maxu32;
		uint32_t merge_id = 0;
		uint32_t continue_id = 0;

		/// Word k, which the instruction must have.
		uint32_t word(uint32_t k) {
			if(k >= size) valid = false;
			return get_word(it, k);
		}
		/// An id operand; 0 (always a valid index) when it is none.
		uint32_t id(uint32_t k) {
			uint32_t ret = word(k);
			if(ret < bound) return ret;
			valid = false;
			return 0;
		}
		/// A member index of the structure id.
		uint32_t member(uint32_t structure, uint32_t k) {
			uint32_t ret = word(k);
			if(ret < spirv.members[structure].size()) return ret;
			valid = false;
			return 0;
		}
		/// The literal string from word k, terminated inside the instruction.
		const char *string(uint32_t k, uint32_t *length = nullptr) {
			if(k < size) {
				const char *ret = (const char*)it.get() + k * 4;
				const void *end = memchr(ret, 0, (size - k) * 4);
				if(end) {
					if(length) *length = (uint32_t)((const char*)end - ret);
					return ret;
				}
			}
			valid = false;
			if(length) *length = 0;
			return "";
		}
		/// An id operand defined by an earlier instruction. An id without a
		/// definition yet is checked at the end: defined later it is refused,
		/// never defined (by an instruction the reader doesn't know) it stays.
		uint32_t earlier(uint32_t k) {
			uint32_t ret = id(k);
			uint32_t target = spirv.targets[ret];
			if(target == Maxu32 && valid) pending.append(((uint64_t)ret << 32) | index);
			else if(target != Maxu32 && target >= index) valid = false;
			return ret;
		}
		/// False with the Error line of the first use of an id defined after it.
		bool check_pending() const {
			for(uint64_t use : pending) {
				uint32_t used = (uint32_t)(use >> 32), at = (uint32_t)use;
				if(spirv.targets[used] != Maxu32) return SpirvLoad::invalid(spirv.opcodes[at] & 0xffffu, at);
			}
			return true;
		}
		/// Counts a use of an operand that must be an id defined earlier (the
		/// blocks of a function follow their dominators).
		void use(uint32_t k) {
			spirv.counters[earlier(k)]++;
		}
		/// Counts the uses of operands that are ids when they are below the bound.
		void use_range(uint32_t first, uint32_t skip) {
			for(uint32_t k = first; k < size; k++) {
				uint32_t value = get_word(it, k);
				if(k != skip && value < bound) spirv.counters[value]++;
			}
		}

		/// The BuiltIn decoration of an attribute, Maxu32 without one.
		static uint32_t get_builtin(const Attribute &attribute) {
			auto it = attribute.decorations.find(Spirv::DecorationBuiltIn);
			return (it) ? it->data : Maxu32;
		}
		void append_builtin(uint32_t builtin) {
			if(builtin != Maxu32) spirv.builtins.append(builtin);
		}
		/// The member a constant names in a structure type, Maxu32 for none.
		uint32_t get_member(const Iterator &structure, uint32_t constant) {
			Iterator index = spirv.find_target(constant);
			uint32_t id = get_word(structure, 1), value = get_word(index, 3);
			if(get_opcode(index) != Spirv::OpConstant || id >= bound || value >= spirv.members[id].size()) return Maxu32;
			return value;
		}
		/// The type a variable points to.
		Iterator get_pointee(const Iterator &variable) {
			Iterator pointer = spirv.find_earlier(variable, 1);
			if(get_opcode(pointer) != Spirv::OpTypePointer) return Iterator();
			return spirv.find_earlier(pointer, 3);
		}
		/// Whether a structure type carries the decoration.
		bool has_decoration(const Iterator &structure, uint32_t decoration) {
			uint32_t id = get_word(structure, 1);
			return (get_opcode(structure) == Spirv::OpTypeStruct && id < bound && spirv.attributes[id].decorations.find(decoration));
		}

		bool load(const Iterator &instruction, uint32_t index);
		bool load_type(uint32_t opcode, uint32_t type);
		void load_variable(uint32_t id, uint32_t storage);
		void load_builtins(uint32_t opcode);
		void load_shadows();
		void load_uses(uint32_t opcode);
		bool load_branch(uint32_t opcode, uint32_t index);
	};

	bool ShaderSpirv::Loader::load_type(uint32_t opcode, uint32_t type) {
		// the operands that are types: defined earlier, or a forward pointer in a structure
		uint32_t nesting = 0;
		auto operand = [&](uint32_t k) {
			uint32_t operand_id = word(k);
			if(opcode == Spirv::OpTypeStruct && forwards.find(operand_id)) return;
			operand_id = earlier(k);
			auto found = nestings.find(operand_id);
			if(found && found->data > nesting) nesting = found->data;
		};
		switch(opcode) {
			case Spirv::OpTypeVector:
			case Spirv::OpTypeMatrix:
			case Spirv::OpTypeImage:
			case Spirv::OpTypeSampledImage:
			case Spirv::OpTypeRuntimeArray: operand(2); break;
			case Spirv::OpTypeArray: operand(2); earlier(3); break;
			case Spirv::OpTypePointer: operand(3); break;
			case Spirv::OpTypeStruct:
			case Spirv::OpTypeFunction: for(uint32_t k = 2; k < size; k++) operand(k); break;
			default: break;
		}
		if(opcode == Spirv::OpTypePointer) nesting = 0;
		if(!valid || (opcode != Spirv::OpTypeArray && opcode != Spirv::OpTypeRuntimeArray && opcode != Spirv::OpTypeStruct)) return true;
		if(nesting >= MaxTypeNesting) {
			Log::printf(Log::Error, "ShaderSpirv::load(): types nest too deep at word %u\n", index);
			return false;
		}
		nestings.append(type, nesting + 1);
		return true;
	}

	bool ShaderSpirv::Loader::load(const Iterator &instruction, uint32_t instruction_index) {
		it = instruction;
		index = instruction_index;
		size = get_size(it);
		uint32_t opcode = get_opcode(it);

		if(is_type_opcode(opcode)) {
			uint32_t type = id(1);
			spirv.targets[type] = index;
			spirv.types.append(type);
			if(!load_type(opcode, type)) return false;
		}
		if(opcode == Spirv::OpTypeForwardPointer) forwards.append(id(1));
		// OpCopyLogical (SPIR-V 1.4) copies between twins of one structure
		if(is_target_opcode(opcode) || opcode == 400) {
			earlier(1);
			spirv.targets[id(2)] = index;
		}

		switch(opcode) {
			case Spirv::OpSource:
				spirv.source_language = word(1);
				spirv.source_version = word(2);
				break;
			case Spirv::OpSourceExtension: {
				const char *extension = string(1);
				if(valid && SpirvLoad::is_extension(extension)) spirv.extensions.append(String(extension));
				break;
			}
			case Spirv::OpCapability:
				spirv.capabilities.append(word(1));
				break;
			case Spirv::OpExtInstImport: {
				uint32_t set = id(1);
				const char *name = string(2);
				if(valid) spirv.externals.append(set, String(name));
				break;
			}
			case Spirv::OpName: {
				uint32_t target = id(1), length = 0;
				const char *name = string(2, &length);
				// a compiler's "main(" is "main"
				const char *parenthesis = (const char*)memchr(name, '(', length);
				if(parenthesis) length = (uint32_t)(parenthesis - name);
				if(valid && SpirvLoad::is_name(name, length)) spirv.attributes[target].name = String(name, length);
				break;
			}
			case Spirv::OpMemberName: {
				uint32_t structure = id(1), index = member(structure, 2), length = 0;
				const char *name = string(3, &length);
				if(valid && SpirvLoad::is_name(name, length)) spirv.members[structure][index].name = String(name, length);
				break;
			}
			case Spirv::OpEntryPoint: {
				spirv.execution_model = word(1);
				uint32_t target = id(2), length = 0;
				const char *name = string(3, &length);
				if(!valid) break;
				spirv.entry_target = target;
				spirv.entry_name = (SpirvLoad::is_name(name, length)) ? String(name, length) : String();
				break;
			}
			case Spirv::OpExecutionMode: {
				id(1);
				uint32_t mode = word(2);
				if(mode == Spirv::ExecutionModeLocalSize && size == 6) {
					for(uint32_t i = 0; i < 3; i++) spirv.group_size[i] = word(3 + i);
				}
				if(valid) spirv.execution_modes.append(mode, (size > 3) ? word(3) : 0);
				break;
			}
			case Spirv::OpDecorate: {
				uint32_t target = id(1), decoration = word(2);
				uint32_t value = (size > 3) ? word(3) : Maxu32;
				if(!valid) break;
				Attribute &attribute = spirv.attributes[target];
				attribute.decorations.append(decoration, value);
				if(decoration == Spirv::DecorationBuiltIn && value != Maxu32 && attribute.name.begins("_")) attribute.name = spirv.get_builtin_name(value);
				break;
			}
			case Spirv::OpMemberDecorate: {
				uint32_t structure = id(1), index = member(structure, 2), decoration = word(3);
				uint32_t value = (size > 4) ? word(4) : Maxu32;
				if(!valid) break;
				Attribute &attribute = spirv.members[structure][index];
				attribute.decorations.append(decoration, value);
				if(decoration == Spirv::DecorationBuiltIn) {
					// a block of built-ins counts as built-in
					spirv.attributes[structure].decorations.append(decoration, value);
					if(value != Maxu32 && attribute.name.begins("_")) attribute.name = spirv.get_builtin_name(value);
				}
				break;
			}
			case Spirv::OpTypeStruct: {
				uint32_t structure = id(1);
				const Map<uint32_t, uint32_t> &decorations = spirv.attributes[structure].decorations;
				if(valid && !decorations.find(Spirv::DecorationBlock) && !decorations.find(Spirv::DecorationBufferBlock)) spirv.globals.append(structure);
				break;
			}
			case Spirv::OpFunction: {
				uint32_t function = id(2);
				if(valid && function != spirv.entry_target) spirv.functions.append(function);
				open_functions++;
				break;
			}
			case Spirv::OpFunctionParameter: {
				uint32_t parameter = id(2);
				if(!valid) break;
				names.append(spirv.attributes[parameter].name);
				spirv.exports[parameter] = 1;
				break;
			}
			case Spirv::OpFunctionEnd:
				names.clear();
				open_functions--;
				break;
			case Spirv::OpVariable: {
				uint32_t variable = id(2), storage = word(3);
				if(valid) load_variable(variable, storage);
				break;
			}
			case Spirv::OpSampledImage:
				load_shadows();
				break;
			case Spirv::OpLoopMerge:
				merge_id = id(1);
				continue_id = id(2);
				break;
			case Spirv::OpSelectionMerge:
				merge_id = id(1);
				break;
			default:
				break;
		}
		if(valid) load_builtins(opcode);
		if(valid) load_uses(opcode);
		if(!valid) return SpirvLoad::invalid(opcode, index);
		if(!load_branch(opcode, index)) return false;
		count++;
		return true;
	}

	void ShaderSpirv::Loader::load_variable(uint32_t id, uint32_t storage) {
		Attribute &attribute = spirv.attributes[id];
		attribute.storage = storage;
		Iterator pointee = get_pointee(it);
		uint32_t pointee_opcode = get_opcode(pointee);
		// input, output and private variables of built-ins are declared by the language
		auto append_interface = [&](Array<uint32_t> &list) {
			if(spirv.get_target_builtin(id) != Maxu32) spirv.interfaces.append(id);
			else list.append(id);
		};
		switch(storage) {
			case Spirv::StorageUniformConstant:
				if(pointee_opcode == Spirv::OpTypeImage) {
					uint32_t sampled = get_word(pointee, 7);
					if(sampled == 0 || sampled == 2) spirv.num_surfaces++;
					else if(sampled == 1) spirv.num_textures++;
				} else if(pointee_opcode == Spirv::OpTypeSampler) {
					spirv.num_samplers++;
				} else if(pointee_opcode == Spirv::OpTypeSampledImage) {
					Iterator image = spirv.find_earlier(pointee, 2);
					if(get_opcode(image) == Spirv::OpTypeImage && get_word(image, 3) == Spirv::DimBuffer) spirv.num_texels++;
				} else if(pointee_opcode == Spirv::OpTypeAccelerationStructureKHR) {
					spirv.num_tracings++;
				}
				spirv.uniforms.append(id);
				break;
			case Spirv::StorageUniform:
				if(has_decoration(pointee, Spirv::DecorationBlock)) spirv.num_uniforms++;
				else if(has_decoration(pointee, Spirv::DecorationBufferBlock)) spirv.num_storages++;
				spirv.uniforms.append(id);
				break;
			case Spirv::StorageStorageBuffer:
				if(has_decoration(pointee, Spirv::DecorationBlock)) spirv.num_storages++;
				spirv.uniforms.append(id);
				break;
			case Spirv::StoragePushConstant: spirv.uniforms.append(id); break;
			case Spirv::StorageInput: append_interface(spirv.inputs); break;
			case Spirv::StorageOutput: append_interface(spirv.outputs); break;
			case Spirv::StoragePrivate: append_interface(spirv.globals); break;
			case Spirv::StorageWorkgroup: spirv.workgroups.append(id); break;
			case Spirv::StorageFunction:
				if(!attribute.name.empty() && names.find(attribute.name)) {
					attribute.name += "_v";
					String::fromu32(attribute.name, id, 10);
				}
				break;
			case Spirv::StorageRayPayloadKHR: spirv.outputs.append(id); break;
			case Spirv::StorageHitAttributeKHR:
			case Spirv::StorageIncomingRayPayloadKHR: spirv.inputs.append(id); break;
			case Spirv::StorageTaskPayloadWorkgroupEXT: spirv.payloads.append(id); break;
			default: break;
		}
		names.append(attribute.name);
	}

	void ShaderSpirv::Loader::load_builtins(uint32_t opcode) {
		if(opcode == Spirv::OpLoad || opcode == Spirv::OpStore) {
			uint32_t pointer = id((opcode == Spirv::OpLoad) ? 3 : 1);
			if(get_opcode(spirv.find_target(pointer)) == Spirv::OpVariable) append_builtin(get_builtin(spirv.attributes[pointer]));
		} else if(opcode == Spirv::OpAccessChain) {
			uint32_t base = id(3);
			if(!valid || get_opcode(spirv.find_target(base)) != Spirv::OpVariable) return;
			uint32_t own = get_builtin(spirv.attributes[base]);
			Iterator type = spirv.get_target_type(base);
			uint32_t type_opcode = get_opcode(type);
			if(type_opcode == Spirv::OpTypeStruct) {
				uint32_t index = get_member(type, get_word(it, 4));
				if(index != Maxu32) append_builtin(get_builtin(spirv.members[get_word(type, 1)][index]));
			} else if(is_array_opcode(type_opcode)) {
				Iterator element = spirv.find_earlier(type, 2);
				uint32_t index = (get_opcode(element) == Spirv::OpTypeStruct && size >= 6) ? get_member(element, get_word(it, 5)) : Maxu32;
				append_builtin((index != Maxu32) ? get_builtin(spirv.members[get_word(element, 1)][index]) : own);
			} else {
				append_builtin(own);
			}
		}
	}

	void ShaderSpirv::Loader::load_shadows() {
		uint32_t result_type = id(1), image = id(3), sampler = id(4);
		if(!valid) return;
		Iterator type = spirv.find_target(result_type);
		Iterator image_type = (get_opcode(type) == Spirv::OpTypeSampledImage) ? spirv.find_earlier(type, 2) : Iterator();
		if(get_opcode(image_type) != Spirv::OpTypeImage || get_word(image_type, 4) == 0) return;
		uint32_t operand_type = get_word(spirv.find_target(image), 1);
		if(operand_type < bound) spirv.shadows.append(result_type, operand_type);
		for(uint32_t operand : { image, sampler }) {
			Iterator variable = spirv.get_target_variable(operand);
			if(variable) spirv.shadows.append(get_word(variable, 2), result_type);
		}
	}

	void ShaderSpirv::Loader::load_uses(uint32_t opcode) {
		switch(opcode) {
			case Spirv::OpExtInst: use_range(5, Maxu32); return;
			case Spirv::OpFunctionCall: for(uint32_t k = 4; k < size; k++) use(k); return;
			case Spirv::OpImageTexelPointer: use(4); use(5); return;
			case Spirv::OpStore: use(2); return;
			case Spirv::OpAccessChain: for(uint32_t k = 3; k < size; k++) use(k); return;
			case Spirv::OpVectorShuffle:
				use(4);
				if(word(3) != word(4)) use(3);
				return;
			case Spirv::OpCompositeConstruct:
				use(3);
				for(uint32_t k = 4; k < size; k++) {
					if(word(k) != word(3)) use(k);
				}
				return;
			case Spirv::OpCompositeExtract:
			case Spirv::OpCopyObject:
			case 400: use(3); return;
			case Spirv::OpSelect: use(3); use(4); use(5); return;
			// the values of an OpPhi, not its predecessor labels
			case 245:
				for(uint32_t k = 3; k < size; k += 2) {
					if(get_word(it, k) < bound) spirv.counters[get_word(it, k)]++;
				}
				return;
			case Spirv::OpBranchConditional:
			case Spirv::OpSwitch:
			case Spirv::OpReturnValue: use(1); return;
			default: break;
		}
		if(is_unary_opcode(opcode)) {
			use(3);
		} else if(is_binary_opcode(opcode)) {
			use(3);
			use(4);
		} else if(is_image_opcode(opcode) || is_internal_opcode(opcode)) {
			// literals among these operands are no ids: only values below the bound count
			use_range(get_first_argument(opcode), get_operands_argument(opcode));
		}
	}

	bool ShaderSpirv::Loader::load_branch(uint32_t opcode, uint32_t index) {
		if(opcode == Spirv::OpLabel) {
			if(label != Maxu32) {
				Log::printf(Log::Error, "ShaderSpirv::load(): label without branch\n");
				return false;
			}
			label = id(1);
			if(!valid) return SpirvLoad::invalid(opcode, index);
			spirv.targets[label] = index;
			return true;
		}
		if(!is_branch_opcode(opcode)) return true;
		if(label == Maxu32) {
			Log::printf(Log::Error, "ShaderSpirv::load(): end of branch without label\n");
			return false;
		}
		Block block;
		block.index = index;
		block.branch = opcode;
		block.opcodes = count;
		block.merge_id = merge_id;
		block.continue_id = continue_id;
		if(opcode == Spirv::OpBranch) {
			block.true_id = id(1);
		} else if(opcode == Spirv::OpBranchConditional) {
			block.condition_id = id(1);
			block.true_id = id(2);
			block.false_id = id(3);
		}
		if(!valid) return SpirvLoad::invalid(opcode, index);
		spirv.blocks.append(label, block);
		merge_id = 0;
		continue_id = 0;
		label = Maxu32;
		// the terminator is the first instruction of the next count
		count = 0;
		return true;
	}

	namespace SpirvLoad {

		// the key of an id in the declaration order: storage class, then the decoration
		struct DecorationCompare {
			int32_t operator()(uint32_t id_0, uint32_t id_1) const {
				uint64_t key_0 = get_key(id_0), key_1 = get_key(id_1);
				return (key_0 < key_1) ? -1 : (key_0 > key_1) ? 1 : 0;
			}
			uint64_t get_key(uint32_t id) const {
				const ShaderSpirv::Attribute &attribute = attributes[id];
				auto it = attribute.decorations.find(decoration);
				return (uint64_t)attribute.storage * 65536 + ((it) ? it->data : 65535);
			}
			const Array<ShaderSpirv::Attribute> &attributes;
			uint32_t decoration;
		};

	} // namespace SpirvLoad

	bool ShaderSpirv::load(const Array<uint32_t> &words) {
		// strings, maps, sets and (under the scope) arrays throw when memory runs out: the module is refused
		try {
			ArrayFailureScope failures;
			return load_module(words);
		} catch(const std::bad_alloc&) {
			Log::printf(Log::Error, "ShaderSpirv::load(): out of memory\n");
			return false;
		}
	}

	bool ShaderSpirv::load_module(const Array<uint32_t> &words) {

		// header
		uint32_t size = words.size();
		if(size <= Spirv::HeaderSize || size > Spirv::MaxWords) {
			Log::printf(Log::Error, "ShaderSpirv::load(): invalid data size %u\n", size);
			return false;
		}
		if(words[0] != Spirv::Magic) {
			Log::printf(Log::Error, "ShaderSpirv::load(): invalid magic 0x%08x\n", words[0]);
			return false;
		}
		if((words[1] >> 16) == 0) {
			Log::printf(Log::Error, "ShaderSpirv::load(): invalid version 0x%08x\n", words[1]);
			return false;
		}
		// every id is defined by an instruction of two words or more: a bound far past the
		// words would only size the per-id arrays
		uint32_t bound = words[3];
		if(bound == 0 || bound > Spirv::MaxBound || bound > (uint64_t)size * 4 + 256) {
			Log::printf(Log::Error, "ShaderSpirv::load(): invalid bound %u\n", bound);
			return false;
		}

		// word counts, and the members of every structure
		for(uint32_t index = Spirv::HeaderSize, count = 0; index < size; index += count) {
			count = words[index] >> 16;
			if(count == 0 || count > size - index) {
				Log::printf(Log::Error, "ShaderSpirv::load(): invalid word count %u at word %u\n", count, index);
				return false;
			}
		}
		opcodes.copy(words);
		targets.resize(bound, Maxu32);
		counters.resize(bound, (uint16_t)0);
		exports.resize(bound, (uint8_t)0);
		attributes.resize(bound);
		members.resize(bound);
		for(Iterator it = opcodes.begin() + (int32_t)Spirv::HeaderSize; it; it += (int32_t)get_size(it)) {
			if(get_opcode(it) != Spirv::OpTypeStruct) continue;
			uint32_t structure = get_word(it, 1);
			if(structure >= bound) return SpirvLoad::invalid(get_opcode(it), (uint32_t)(it - opcodes.begin()));
			members[structure].resize(get_size(it) - 2);
		}

		// definitions, declarations, uses and blocks
		Loader loader(*this);
		for(Iterator it = opcodes.begin() + (int32_t)Spirv::HeaderSize; it; it += (int32_t)get_size(it)) {
			if(!loader.load(it, (uint32_t)(it - opcodes.begin()))) return false;
		}
		if(!loader.check_pending()) return false;
		// the last block and function end inside the module
		if(loader.label != Maxu32) {
			Log::printf(Log::Error, "ShaderSpirv::load(): label without branch\n");
			return false;
		}
		if(loader.open_functions != 0) {
			Log::printf(Log::Error, "ShaderSpirv::load(): function without end\n");
			return false;
		}
		if(get_opcode(find_target(entry_target)) != Spirv::OpFunction) {
			Log::printf(Log::Error, "ShaderSpirv::load(): entry target is not defined\n");
			return false;
		}
		functions.append(entry_target);

		// names for what has none
		const char *prefix = get_stage_prefix();
		if(entry_name.empty()) entry_name = String::format("%s%x", prefix, entry_target);
		for(uint32_t id = 0; id < bound; id++) {
			if(attributes[id].name.empty()) attributes[id].name = String::format("%s%x", prefix, id);
			for(uint32_t i = 0; i < members[id].size(); i++) {
				if(members[id][i].name.empty()) members[id][i].name = String::format("%s%x_%x", prefix, id, i);
			}
		}

		// blocks named by the stage prefix or not at all have their members written without an instance name
		for(uint32_t id = 0; id < bound; id++) {
			Attribute &attribute = attributes[id];
			uint32_t storage = attribute.storage;
			if(!attribute.name.begins("_")) continue;
			if(storage != Spirv::StorageInput && storage != Spirv::StorageUniform && storage != Spirv::StorageOutput && storage != Spirv::StorageStorageBuffer) continue;
			Iterator variable = find_target(id);
			if(get_opcode(variable) != Spirv::OpVariable) continue;
			if(get_opcode(loader.get_pointee(variable)) == Spirv::OpTypeStruct) attribute.name.clear();
		}

		// inputs and outputs by Location, uniforms by storage class and Binding
		quickSort(inputs.get(), inputs.size(), SpirvLoad::DecorationCompare { attributes, Spirv::DecorationLocation });
		quickSort(outputs.get(), outputs.size(), SpirvLoad::DecorationCompare { attributes, Spirv::DecorationLocation });
		quickSort(uniforms.get(), uniforms.size(), SpirvLoad::DecorationCompare { attributes, Spirv::DecorationBinding });

		return true;
	}

} // namespace Pelk
