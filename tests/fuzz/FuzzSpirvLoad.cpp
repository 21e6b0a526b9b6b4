// SPIR-V words of any bytes through the translator base's load, then, when it
// loads, every query of the base on every id and the name hooks on every
// instruction.
#include <cstdint>
#include <cstring>

#include <format/shader/PelkShaderSpirv.h>

#include "FuzzLog.h"

namespace {

	struct Probe : public Pelk::ShaderSpirv {
		void query() {
			uint32_t bound = getNumTargets();
			for(uint32_t id = 0; id < bound + 2; id++) {
				get_target(id);
				get_target_type(id);
				get_target_format(id);
				get_target_variable(id);
				get_target_attribute(id);
				get_target_builtin(id);
				is_target_float(id);
				is_target_signed(id);
				is_target_unsigned(id);
				get_target_components(id);
			}
			const Pelk::Array<uint32_t> &words = getOpcodes();
			for(Iterator it = words.begin() + 5; it && get_size(it); it += (int32_t)get_size(it)) {
				uint32_t opcode = get_opcode(it);
				if(is_image_opcode(opcode)) get_image_name(it);
				if(is_unary_opcode(opcode)) get_unary_name(it);
				if(is_binary_opcode(opcode)) get_binary_name(it);
				if(is_internal_opcode(opcode)) get_internal_name(it);
				if(opcode == 12) get_external_name(it);
				if(opcode == 54) is_output_argument(it, get_word(it, 2));
			}
			getSource();
		}
	};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	NorvaneFuzz::quiet();
	Pelk::Array<uint32_t> words;
	words.resize((uint32_t)(size / 4));
	if(words.size()) memcpy(words.get(), data, words.size() * 4);
	Probe spirv;
	if(spirv.load(words)) spirv.query();
	return 0;
}
