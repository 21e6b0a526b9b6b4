// SPIR-V words of any bytes through every writer of the translator registry
// (the base text, GLSL_GL, GLSL_GLES, GL_SPV and CU where they are registered):
// load, then the source text once per loaded module; then the offline shader
// compiler's text of each format for the same words.
#include <cstdint>
#include <cstring>

#include <foundation/PelkShaderCompiler.h>
#include <format/shader/PelkShaderSpirv.h>

#include "FuzzLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	NorvaneFuzz::quiet();
	Pelk::Array<uint32_t> words;
	words.resize((uint32_t)(size / 4));
	if(words.size()) memcpy(words.get(), data, words.size() * 4);
	const char *const formats[] = { nullptr, "GLSL_GL", "GLSL_GLES", "GL_SPV", "CU" };
	bool loaded = false;
	for(const char *name : formats) {
		if(name && !Pelk::ShaderSpirv::check(name)) continue;
		Pelk::ShaderSpirv *spirv = Pelk::ShaderSpirv::get(name);
		// inputs the base does not load stop there; CU takes compute modules only
		if(!spirv->load(words)) {
			delete spirv;
			if(name == nullptr) return 0;
			continue;
		}
		loaded = true;
		spirv->getSource();
		delete spirv;
	}
	if(!loaded) return 0;
	Pelk::ShaderCompiler compiler;
	if(!compiler.createSPIRV(Pelk::ShaderType::TypeCompute, words)) return 0;
	for(const char *name : formats) compiler.getSource(name);
	return 0;
}
