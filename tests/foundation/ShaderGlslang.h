// A compile hook for Pelk::Compiler::setFunction made of glslang in process:
// the text of one stage to SPIR-V words for Vulkan 1.2, or false with the
// offset of the line glslang names in its first error (Maxu32 without one).
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include <core/PelkArray.h>
#include <foundation/PelkCompiler.h>
#include <foundation/PelkShaderType.h>

namespace ShaderGlslang {

	inline EShLanguage getLanguage(Pelk::ShaderType::Type type) {
		using Pelk::ShaderType;
		switch(type) {
			case ShaderType::TypeVertex: return EShLangVertex;
			case ShaderType::TypeControl: return EShLangTessControl;
			case ShaderType::TypeEvaluate: return EShLangTessEvaluation;
			case ShaderType::TypeGeometry: return EShLangGeometry;
			case ShaderType::TypeFragment: return EShLangFragment;
			case ShaderType::TypeTask: return EShLangTask;
			case ShaderType::TypeMesh: return EShLangMesh;
			case ShaderType::TypeRayGen: return EShLangRayGen;
			case ShaderType::TypeRayMiss: return EShLangMiss;
			case ShaderType::TypeClosest: return EShLangClosestHit;
			case ShaderType::TypeFirstHit: return EShLangAnyHit;
			case ShaderType::TypeIntersection: return EShLangIntersect;
			case ShaderType::TypeCallable: return EShLangCallable;
			default: return EShLangCompute;
		}
	}

	/// Offset in src of the start of the line of the first "ERROR: 0:<line>:" of the log.
	inline uint32_t getErrorOffset(const char *src, const char *log) {
		const char *error = strstr(log, "ERROR: 0:");
		if(error == nullptr) return Pelk::Maxu32;
		unsigned long line = strtoul(error + 9, nullptr, 10);
		if(line == 0) return Pelk::Maxu32;
		const char *s = src;
		for(unsigned long i = 1; i < line && s; i++) {
			s = strchr(s, '\n');
			if(s) s++;
		}
		if(s == nullptr || *s == '\0') return Pelk::Maxu32;
		return (uint32_t)(s - src);
	}

	/// The last compile's information log, for a test's failure message.
	inline std::string &getLog() {
		static std::string log;
		return log;
	}

	inline bool compile(Pelk::ShaderType::Type type, const char *src, Pelk::Array<uint32_t> &words, uint32_t &offset) {
		EShLanguage language = getLanguage(type);
		glslang::TShader shader(language);
		shader.setStrings(&src, 1);
		shader.setEnvInput(glslang::EShSourceGlsl, language, glslang::EShClientVulkan, 100);
		shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_2);
		shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_5);
		EShMessages messages = (EShMessages)(EShMsgSpvRules | EShMsgVulkanRules);
		if(!shader.parse(GetDefaultResources(), 450, false, messages)) {
			getLog() = shader.getInfoLog();
			offset = getErrorOffset(src, shader.getInfoLog());
			return false;
		}
		glslang::TProgram program;
		program.addShader(&shader);
		if(!program.link(messages)) {
			getLog() = program.getInfoLog();
			return false;
		}
		std::vector<unsigned int> spirv;
		glslang::GlslangToSpv(*program.getIntermediate(language), spirv);
		getLog().clear();
		words.copy(spirv.data(), (uint32_t)spirv.size());
		return !words.empty();
	}

	/// Installs the hook for the life of the object.
	struct Hook {
		Hook() {
			glslang::InitializeProcess();
			Pelk::Compiler::setFunction(compile);
		}
		~Hook() {
			Pelk::Compiler::setFunction(nullptr);
			glslang::FinalizeProcess();
		}
	};

} // namespace ShaderGlslang
