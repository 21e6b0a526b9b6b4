// SPIR-V words of any bytes through every writer of the translator registry
// (the base text, GLSL_GL, GLSL_GLES and GL_SPV where it is registered): load,
// then the source text once per loaded module.
#include <cstdint>
#include <cstring>

#include <format/shader/PelkShaderSpirv.h>

#include "FuzzLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	NorvaneFuzz::quiet();
	Pelk::Array<uint32_t> words;
	words.resize((uint32_t)(size / 4));
	if(words.size()) memcpy(words.get(), data, words.size() * 4);
	for(const char *name : { (const char*)nullptr, "GLSL_GL", "GLSL_GLES", "GL_SPV" }) {
		if(name && !Pelk::ShaderSpirv::check(name)) continue;
		Pelk::ShaderSpirv *spirv = Pelk::ShaderSpirv::get(name);
		// inputs that do not load stop there
		if(!spirv->load(words)) {
			delete spirv;
			return 0;
		}
		spirv->getSource();
		delete spirv;
	}
	return 0;
}
