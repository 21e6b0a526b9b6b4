// Texts of the SPIR-V writers for test modules: GLSL compiled by glslang in
// process (Vulkan 1.0, so the compiler's shapes are those of its usual output)
// or words built by hand, loaded into a writer made by name, with the Error
// lines logged on the way.
#pragma once

#include <string>
#include <vector>

#include <NorvaneTestLog.h>

#include <format/shader/PelkShaderSpirv.h>

#if NORVANE_TEST_SPIRV_GLSLANG
	#include "../spirv/SpirvGlslang.h"
#endif

namespace SpirvWriter {

	struct Result {
		bool loaded = false;
		std::string text;
		std::string errors;
	};

	/// The text of a writer ("GLSL_GL", "GLSL_GLES", or null for the base) for the words.
	inline Result translate(const char *format, const std::vector<uint32_t> &words, int16_t storage_offset = 0) {
		Result ret;
		NorvaneTest::LogLines log;
		Pelk::ShaderSpirv *spirv = Pelk::ShaderSpirv::get(format);
		if(!spirv) return ret;
		spirv->setStorageOffset(storage_offset);
		Pelk::Array<uint32_t> array;
		array.copy(words.data(), (uint32_t)words.size());
		ret.loaded = spirv->load(array);
		if(ret.loaded) ret.text = spirv->getSource().get();
		delete spirv;
		ret.errors = log.text();
		return ret;
	}

#if NORVANE_TEST_SPIRV_GLSLANG

	/// The words of a GLSL source of a stage; a failure is reported where it happened.
	inline std::vector<uint32_t> compile(Pelk::ShaderType::Type type, const std::string &source, bool vulkan10 = true) {
		std::string error;
		std::vector<uint32_t> ret = SpirvGlslang::compile(type, source, &error, vulkan10);
		if(ret.empty()) ADD_FAILURE() << error;
		return ret;
	}

#endif

} // namespace SpirvWriter
