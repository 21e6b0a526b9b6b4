// SPIR-V for OpenGL: one pass over the loaded module copies its instructions
// into a new word array and rewrites the copies. Texture image types get a
// combined sampled-image type right after them, separate samplers and their
// loads go, sampling reads the texture directly, and the UniformConstant
// pointers and variables move down to the first function, after every type
// they may now point to, with the function types that take them.
#include <core/PelkSet.h>
#include <core/PelkString.h>

#include "PelkShaderSpirvGL.h"
#include "PelkSpirv.h"

namespace Pelk {

	namespace SpirvGL {

		constexpr uint32_t Removed = Maxu32;

		constexpr uint32_t DecorationDescriptorSet = 34;
		constexpr uint32_t BuiltInVertexId = 5;
		constexpr uint32_t BuiltInInstanceId = 6;
		constexpr uint32_t BuiltInVertexIndex = 42;
		constexpr uint32_t BuiltInInstanceIndex = 43;
		constexpr uint32_t OpImage = 100;
		constexpr uint32_t OpTypeFunction = 33;

		// the image operand is word 3 of these
		bool is_image_access(uint32_t opcode) {
			return ((opcode >= 87 && opcode <= 97) || (opcode >= 305 && opcode <= 315) || opcode == OpImage);
		}

		// modes of the evaluation shader that a control shader may not carry in OpenGL
		bool is_evaluation_mode(uint32_t mode) {
			return ((mode >= 1 && mode <= 5) || mode == 22 || mode == 24 || mode == 25);
		}
		constexpr uint32_t ModeOutputVertices = 26;

	} // namespace SpirvGL

	/// The working state of one rewrite.
	struct ShaderSpirvGL::Rewrite {

		explicit Rewrite(ShaderSpirvGL &s) : spirv(s), next_id(s.getNumTargets()) {}

		ShaderSpirvGL &spirv;
		uint32_t next_id;

		// image type -> the module's sampled image type over it
		Map<uint32_t, uint32_t> samplers;
		// id -> the id replacing it, Removed for an id that goes
		Map<uint32_t, uint32_t> replaced;
		// struct type -> output position of its Block decoration
		Map<uint32_t, uint32_t> blocks;
		// variable -> output position of its Binding decoration
		Map<uint32_t, uint32_t> bindings;
		// texture and sampler bindings of the pragma lines written
		Set<uint64_t> pairs;
		ArrayStack<uint32_t, 1024> constants;
		// the UniformConstant pointer types, and the function types that take
		// one, which move down behind them
		Set<uint32_t> pointers;
		ArrayStack<uint32_t, 256> function_types;
		ArrayStack<uint32_t, 1024> words;

		uint32_t get_replaced(uint32_t id) const {
			auto it = replaced.find(id);
			return (it) ? it->data : 0;
		}
		bool is_removed(uint32_t id) const {
			return (get_replaced(id) == SpirvGL::Removed);
		}

		/// Word k of the instruction at an output position, Maxu32 past its end.
		uint32_t get(uint32_t pos, uint32_t k) const {
			return (k < (words[pos] >> 16)) ? words[pos + k] : Maxu32;
		}
		/// Replaces word k with the id that replaces it, when there is one.
		void replace(uint32_t pos, uint32_t k) {
			uint32_t id = get_replaced(get(pos, k));
			if(id != 0 && id != SpirvGL::Removed) words[pos + k] = id;
		}

		void prepare(const uint32_t *src, uint32_t size);
		/// Whether the function type at src takes a UniformConstant pointer.
		bool takes_pointer(const uint32_t *src, uint32_t count) const;
		void write_constants();
		/// False when the copy at pos is to be taken out again.
		bool rewrite(uint32_t pos);
		void offset_bindings();
		/// Takes removed variables out of the interface of the entry point at pos.
		void remove_interfaces(Array<uint32_t> &result, uint32_t pos) const;
		void finish();
	};

	/*
	 */
	ShaderSpirvGL::ShaderSpirvGL() {
	}

	ShaderSpirvGL::ShaderSpirvGL(const char *name) : ShaderSpirv(name) {
	}

	ShaderSpirvGL::~ShaderSpirvGL() {
	}

	ShaderSpirv *ShaderSpirvGL::instance() const {
		return new ShaderSpirvGL();
	}

	String ShaderSpirvGL::getSource() const {
		return pragmas;
	}

	// instructions of the words after the header: the base load checked that
	// every word count is at least one and stays inside the module
	template <class Function> static void spirv_gl_instructions(const uint32_t *src, uint32_t size, Function &&function) {
		for(uint32_t pos = Spirv::HeaderSize, count = 0; pos < size; pos += count) {
			count = src[pos] >> 16;
			if(count == 0 || count > size - pos) break;
			function(pos, src[pos] & 0xffffu, count);
		}
	}

	bool ShaderSpirvGL::load(const Array<uint32_t> &src) {
		pragmas.clear();
		if(!ShaderSpirv::load(src)) return false;

		Rewrite rewrite(*this);
		const uint32_t *module = opcodes.get();
		uint32_t size = opcodes.size();
		rewrite.prepare(module, size);
		rewrite.words.append(module, Spirv::HeaderSize);
		bool first_function = true;
		spirv_gl_instructions(module, size, [&](uint32_t pos, uint32_t opcode, uint32_t count) {
			if(opcode == Spirv::OpFunction && first_function) {
				rewrite.write_constants();
				first_function = false;
			}
			if(opcode == SpirvGL::OpTypeFunction && first_function && rewrite.takes_pointer(module + pos, count)) {
				rewrite.function_types.append(module + pos, count);
				return;
			}
			uint32_t out = rewrite.words.size();
			rewrite.words.append(module + pos, count);
			if(!rewrite.rewrite(out)) rewrite.words.resize(out);
		});
		rewrite.offset_bindings();
		rewrite.finish();
		return true;
	}

	void ShaderSpirvGL::Rewrite::prepare(const uint32_t *src, uint32_t size) {
		spirv_gl_instructions(src, size, [&](uint32_t pos, uint32_t opcode, uint32_t count) {
			if(opcode == Spirv::OpTypeSampledImage && count >= 3) {
				samplers.append(src[pos + 2], src[pos + 1]);
			} else if((opcode == Spirv::OpVariable && count >= 4 && src[pos + 3] == Spirv::StorageUniformConstant) || (opcode == Spirv::OpTypePointer && count >= 4 && src[pos + 2] == Spirv::StorageUniformConstant)) {
				constants.append(src + pos, count);
				if(opcode == Spirv::OpTypePointer) pointers.append(src[pos + 1]);
			}
		});
	}

	bool ShaderSpirvGL::Rewrite::takes_pointer(const uint32_t *src, uint32_t count) const {
		for(uint32_t k = 3; k < count; k++) {
			if(pointers.find(src[k])) return true;
		}
		return false;
	}

	void ShaderSpirvGL::Rewrite::write_constants() {
		for(uint32_t pos = 0, count = 0; pos < constants.size(); pos += count) {
			count = constants[pos] >> 16;
			uint32_t out = words.size();
			words.append(constants.get() + pos, count);
			if((constants[pos] & 0xffffu) == Spirv::OpVariable) {
				if(is_removed(words[out + 1])) words.resize(out);
			} else {
				uint32_t pointee = get_replaced(words[out + 3]);
				if(pointee == SpirvGL::Removed) words.resize(out);
				else if(pointee != 0) words[out + 3] = pointee;
			}
		}
		constants.clear();
		words.append(function_types.get(), function_types.size());
		function_types.clear();
	}

	bool ShaderSpirvGL::Rewrite::rewrite(uint32_t pos) {
		uint32_t opcode = words[pos] & 0xffffu;
		switch(opcode) {
			case Spirv::OpTypeImage: {
				if(get(pos, 7) != 1) return true;
				uint32_t image = words[pos + 1];
				auto it = samplers.find(image);
				uint32_t combined = (it) ? it->data : next_id++;
				replaced.append(image, combined);
				const uint32_t type[3] = { (3u << 16) | Spirv::OpTypeSampledImage, combined, image };
				words.append(type, 3);
				return true;
			}
			case Spirv::OpTypeSampler:
				replaced.append(get(pos, 1), SpirvGL::Removed);
				return false;
			case Spirv::OpTypeSampledImage: {
				uint32_t id = get(pos, 1);
				auto shadow = spirv.shadows.find(id);
				replaced.append((shadow) ? shadow->data : get(pos, 2), id);
				return false;
			}
			case Spirv::OpTypeArray: {
				// an array of removed samplers goes with them
				if(is_removed(get(pos, 2))) {
					replaced.append(get(pos, 1), SpirvGL::Removed);
					return false;
				}
				replace(pos, 2);
				return true;
			}
			case Spirv::OpTypePointer: {
				uint32_t storage = get(pos, 2), pointee = get(pos, 3);
				if(storage == Spirv::StorageStorageBuffer) {
					auto block = blocks.find(pointee);
					if(block) words[block->data + 2] = Spirv::DecorationBufferBlock;
					words[pos + 2] = Spirv::StorageUniform;
				} else if(storage == Spirv::StorageUniformConstant) {
					if(is_removed(pointee)) replaced.append(words[pos + 1], SpirvGL::Removed);
					return false;
				}
				return true;
			}
			case Spirv::OpVariable: {
				uint32_t storage = get(pos, 3);
				if(storage == Spirv::StorageStorageBuffer) {
					words[pos + 3] = Spirv::StorageUniform;
				} else if(storage == Spirv::StorageUniformConstant) {
					if(is_removed(words[pos + 1])) replaced.append(words[pos + 2], SpirvGL::Removed);
					return false;
				}
				return true;
			}
			case Spirv::OpLoad: {
				uint32_t type = get_replaced(get(pos, 1));
				if(type == SpirvGL::Removed) {
					replaced.append(get(pos, 2), SpirvGL::Removed);
					return false;
				}
				if(type != 0) words[pos + 1] = type;
				return true;
			}
			case Spirv::OpDecorate: {
				uint32_t target = get(pos, 1), decoration = get(pos, 2);
				if(decoration == SpirvGL::DecorationDescriptorSet && (words[pos] >> 16) >= 4) words[pos + 3] = 0;
				else if(decoration == Spirv::DecorationBinding) bindings.append(target, pos);
				else if(decoration == Spirv::DecorationBlock) blocks.append(target, pos);
				return true;
			}
			case Spirv::OpSampledImage: {
				uint32_t texture = get(pos, 3), sampler = get(pos, 4);
				Iterator texture_variable = spirv.get_target_variable(texture);
				Iterator sampler_variable = spirv.get_target_variable(sampler);
				if(texture_variable && sampler_variable) {
					const auto &texture_decorations = spirv.attributes[get_word(texture_variable, 2)].decorations;
					const auto &sampler_decorations = spirv.attributes[get_word(sampler_variable, 2)].decorations;
					auto texture_binding = texture_decorations.find(Spirv::DecorationBinding);
					auto sampler_binding = sampler_decorations.find(Spirv::DecorationBinding);
					if(texture_binding && sampler_binding) {
						uint64_t pair = ((uint64_t)texture_binding->data << 32) | sampler_binding->data;
						if(!pairs.find(pair)) {
							pairs.append(pair);
							spirv.pragmas += String::format("#pragma sampler(%u, %u)\n", texture_binding->data, sampler_binding->data);
						}
					}
				}
				replaced.append(get(pos, 2), texture);
				return false;
			}
			default:
				if(SpirvGL::is_image_access(opcode)) replace(pos, 3);
				return true;
		}
	}

	void ShaderSpirvGL::Rewrite::offset_bindings() {
		for(uint32_t id : spirv.uniforms) {
			auto binding = bindings.find(id);
			if(!binding || (words[binding->data] >> 16) < 4) continue;
			const Attribute &attribute = spirv.attributes[id];
			Iterator type = spirv.get_target_type(id);
			uint32_t type_opcode = get_opcode(type);
			int32_t offset = 0;
			if(type_opcode == Spirv::OpTypeImage) {
				uint32_t sampled = get_word(type, 7);
				if(sampled != 1) offset = spirv.surface_offset;
				else if(get_word(type, 3) == Spirv::DimBuffer) offset = spirv.texel_offset;
			} else if(type_opcode == Spirv::OpTypeSampledImage) {
				Iterator image = spirv.get_target(get_word(type, 2));
				if(get_word(image, 3) == Spirv::DimBuffer) offset = spirv.texel_offset;
			} else if(attribute.storage == Spirv::StorageStorageBuffer) {
				offset = spirv.storage_offset;
			} else if(attribute.storage == Spirv::StorageUniform && type_opcode == Spirv::OpTypeStruct) {
				auto block = spirv.attributes[get_word(type, 1)].decorations.find(Spirv::DecorationBufferBlock);
				if(block) offset = spirv.storage_offset;
			}
			words[binding->data + 3] += (uint32_t)offset;
		}
	}

	void ShaderSpirvGL::Rewrite::remove_interfaces(Array<uint32_t> &result, uint32_t pos) const {
		// the interface ids follow the name, whose last word holds its terminator
		uint32_t count = result[pos] >> 16, k = 3;
		while(k < count && (result[pos + k] >> 24) != 0) k++;
		uint32_t last = pos + count;
		for(uint32_t i = pos + k + 1; i < last;) {
			if(is_removed(result[i])) {
				result.remove(i);
				last--;
			} else {
				i++;
			}
		}
		result[pos] = ((last - pos) << 16) | (result[pos] & 0xffffu);
	}

	void ShaderSpirvGL::Rewrite::finish() {
		uint32_t model = spirv.execution_model;
		Array<uint32_t> &result = spirv.opcodes;
		result.clear();
		result.append(words.get(), Spirv::HeaderSize);
		spirv_gl_instructions(words.get(), words.size(), [&](uint32_t pos, uint32_t opcode, uint32_t count) {
			if((opcode == Spirv::OpDecorate || opcode == Spirv::OpName) && is_removed(get(pos, 1))) return;
			if(opcode == Spirv::OpExecutionMode) {
				uint32_t mode = get(pos, 2);
				if(model == Spirv::ModelTessellationControl && SpirvGL::is_evaluation_mode(mode)) return;
				if(model == Spirv::ModelTessellationEvaluation && mode == SpirvGL::ModeOutputVertices) return;
			}
			uint32_t out = result.size();
			result.append(words.get() + pos, count);
			if(opcode == Spirv::OpEntryPoint) remove_interfaces(result, out);
			if(opcode == Spirv::OpDecorate && count == 4 && result[out + 2] == Spirv::DecorationBuiltIn) {
				if(result[out + 3] == SpirvGL::BuiltInVertexIndex) result[out + 3] = SpirvGL::BuiltInVertexId;
				else if(result[out + 3] == SpirvGL::BuiltInInstanceIndex) result[out + 3] = SpirvGL::BuiltInInstanceId;
			}
		});
		result[3] = next_id;
	}

} // namespace Pelk
