// The SPIR-V translator base with its analysis results and hooks opened up,
// and a builder of small modules word by word (for inputs no assembler makes).
#pragma once

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include <format/shader/PelkShaderSpirv.h>

namespace SpirvProbe {

	struct Probe : public Pelk::ShaderSpirv {
		using ShaderSpirv::attributes;
		using ShaderSpirv::members;
		using ShaderSpirv::entry_name;
		using ShaderSpirv::entry_target;
		using ShaderSpirv::execution_model;
		using ShaderSpirv::execution_modes;
		using ShaderSpirv::group_size;
		using ShaderSpirv::source_language;
		using ShaderSpirv::source_version;
		using ShaderSpirv::externals;
		using ShaderSpirv::types;
		using ShaderSpirv::targets;
		using ShaderSpirv::counters;
		using ShaderSpirv::globals;
		using ShaderSpirv::inputs;
		using ShaderSpirv::outputs;
		using ShaderSpirv::uniforms;
		using ShaderSpirv::payloads;
		using ShaderSpirv::interfaces;
		using ShaderSpirv::workgroups;
		using ShaderSpirv::functions;
		using ShaderSpirv::builtins;
		using ShaderSpirv::blocks;
		using ShaderSpirv::shadows;
		using ShaderSpirv::exports;

		using ShaderSpirv::get_image_name;
		using ShaderSpirv::get_unary_name;
		using ShaderSpirv::get_binary_name;
		using ShaderSpirv::get_internal_name;
		using ShaderSpirv::get_external_name;
		using ShaderSpirv::get_builtin_name;
		using ShaderSpirv::get_decoration_name;

		using ShaderSpirv::get_target;
		using ShaderSpirv::get_target_type;
		using ShaderSpirv::get_target_format;
		using ShaderSpirv::get_target_variable;
		using ShaderSpirv::get_target_attribute;
		using ShaderSpirv::get_target_builtin;
		using ShaderSpirv::is_target_float;
		using ShaderSpirv::is_target_signed;
		using ShaderSpirv::is_target_unsigned;
		using ShaderSpirv::get_target_components;
		using ShaderSpirv::is_output_argument;

		/// The id named so, 0xFFFFFFFF for none.
		uint32_t find(const char *name) const {
			for(uint32_t i = 0; i < attributes.size(); i++) {
				if(attributes[i].name == name) return i;
			}
			return 0xffffffffu;
		}
		/// The iterator at the instruction defining id (no log line).
		Iterator at(uint32_t id) const {
			return (id < targets.size() && targets[id] != 0xffffffffu) ? getOpcodes().begin() + (int32_t)targets[id] : Iterator();
		}
	};

	/// Words of a module: the header, then instructions appended one by one.
	struct Module {
		explicit Module(uint32_t bound) : words({ 0x07230203u, 0x00010300u, 0u, bound, 0u }) {}

		/// An instruction: words, then a literal string and words after it.
		Module &op(uint32_t opcode, std::initializer_list<uint32_t> operands, const char *text = nullptr, std::initializer_list<uint32_t> after = {}) {
			size_t start = words.size();
			words.push_back(0);
			words.insert(words.end(), operands);
			if(text) {
				size_t length = strlen(text), count = length / 4 + 1;
				size_t offset = words.size();
				words.resize(offset + count, 0);
				memcpy(words.data() + offset, text, length);
			}
			words.insert(words.end(), after);
			words[start] = (uint32_t)((words.size() - start) << 16) | opcode;
			return *this;
		}

		/// The usual start of a fragment shader whose entry point is %4.
		Module &fragment(const char *entry = "main") {
			op(17, { 1 });                   // OpCapability Shader
			op(14, { 0, 1 });                // OpMemoryModel Logical GLSL450
			op(15, { 4, 4 }, entry);         // OpEntryPoint Fragment %4
			return op(16, { 4, 7 });         // OpExecutionMode %4 OriginUpperLeft
		}
		/// The usual start of a module whose entry point %4 ("main") has the execution model.
		Module &entry(uint32_t model) {
			op(17, { 1 });                   // OpCapability Shader
			op(14, { 0, 1 });                // OpMemoryModel Logical GLSL450
			return op(15, { model, 4 }, "main");
		}
		/// %2 void, %3 void(), and the entry function %4 with its block %5.
		Module &body() {
			op(19, { 2 });                   // OpTypeVoid
			op(33, { 3, 2 });                // OpTypeFunction
			op(54, { 2, 4, 0, 3 });          // OpFunction
			op(248, { 5 });                  // OpLabel
			op(253, {});                     // OpReturn
			return op(56, {});               // OpFunctionEnd
		}

		Pelk::Array<uint32_t> array() const {
			Pelk::Array<uint32_t> ret;
			ret.copy(words.data(), (uint32_t)words.size());
			return ret;
		}

		std::vector<uint32_t> words;
	};

} // namespace SpirvProbe
