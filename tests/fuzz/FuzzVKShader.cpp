// Bytes as SPIR-V words through the shader's code walk (execution modes and
// code hash) and saveState, with no device: a walk that accepts the code
// must give whole OpExecutionMode instructions and a 41-byte state.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <core/PelkBlob.h>
#include <foundation/vulkan/PelkVKShader.h>

#include "FuzzLog.h"

namespace {

	struct Probe : public Pelk::VKShader {
		Probe() : VKShader(0) {}
		bool load(Type type, const Pelk::Array<uint32_t> &words) {
			shader_type = type;
			return set_code(words);
		}
	};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	NorvaneFuzz::quiet();
	Pelk::Array<uint32_t> words;
	words.resize((uint32_t)(size / 4));
	if(words.size()) memcpy(words.get(), data, words.size() * 4);
	Probe shader;
	Pelk::Shader::Type type = (Pelk::Shader::Type)(1 + size % (Pelk::Shader::NumTypes - 1));
	if(!shader.load(type, words)) {
		if(shader.getExecutionModes().size() || !shader.getHash().empty()) abort();
		return 0;
	}
	const Pelk::Array<uint32_t> &modes = shader.getExecutionModes();
	for(uint32_t i = 0; i < modes.size(); i += modes[i] >> 16) {
		if((modes[i] & 0xffff) != Pelk::VKShader::OpExecutionMode || (modes[i] >> 16) == 0 || (modes[i] >> 16) > modes.size() - i) abort();
	}
	Pelk::Blob state;
	if(!shader.saveState(state) || state.getSize() != 41 || state.getData()[0] != type) abort();
	return 0;
}
