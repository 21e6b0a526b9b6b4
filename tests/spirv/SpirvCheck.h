// spirv-val in process: the SPIRV-Tools validator on a module's words, its
// target environment taken from the module's version word (1.0 -> Vulkan 1.0,
// 1.1-1.3 -> Vulkan 1.1, 1.4-1.5 -> Vulkan 1.2, 1.6 -> Vulkan 1.3), always
// with scalar block layout and the standard uniform buffer layout.
// Available where NORVANE_TEST_SPIRV_TOOLS is defined (tests/spirv/CMakeLists.txt).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#if NORVANE_TEST_SPIRV_TOOLS
	#include <spirv-tools/libspirv.h>
#endif

namespace NorvaneTest {

	/// The Vulkan environment of a module's version word (words[1]).
	inline const char *spirvTargetName(uint32_t version) {
		uint32_t minor = (version >> 8) & 0xff;
		if(minor == 0) return "vulkan1.0";
		if(minor <= 3) return "vulkan1.1";
		if(minor <= 5) return "vulkan1.2";
		return "vulkan1.3";
	}

#if NORVANE_TEST_SPIRV_TOOLS

	/// Validates size words; on failure the validator's text goes to message.
	inline bool spirvCheck(const uint32_t *words, size_t size, std::string *message = nullptr) {
		if(message) message->clear();
		if(words == nullptr || size < 5) {
			if(message) *message = "fewer than 5 words";
			return false;
		}
		uint32_t minor = (words[1] >> 8) & 0xff;
		spv_target_env env = SPV_ENV_VULKAN_1_3;
		if(minor == 0) env = SPV_ENV_VULKAN_1_0;
		else if(minor <= 3) env = SPV_ENV_VULKAN_1_1;
		else if(minor <= 5) env = SPV_ENV_VULKAN_1_2;
		spv_context context = spvContextCreate(env);
		spv_validator_options options = spvValidatorOptionsCreate();
		spvValidatorOptionsSetScalarBlockLayout(options, true);
		spvValidatorOptionsSetUniformBufferStandardLayout(options, true);
		spv_const_binary_t binary = { words, size };
		spv_diagnostic diagnostic = nullptr;
		spv_result_t result = spvValidateWithOptions(context, options, &binary, &diagnostic);
		if(message && diagnostic && diagnostic->error) {
			*message = std::string(spirvTargetName(words[1])) + ": " + diagnostic->error;
		}
		spvDiagnosticDestroy(diagnostic);
		spvValidatorOptionsDestroy(options);
		spvContextDestroy(context);
		return result == SPV_SUCCESS;
	}

	/// Validates the words of a module for OpenGL's SPIR-V path: OpenGL 4.5
	/// rules for SPIR-V 1.0, which is what OpenGL takes, the universal rules of
	/// the module's version for a later one.
	inline bool spirvCheckGL(const uint32_t *words, size_t size, std::string *message = nullptr) {
		if(message) message->clear();
		if(words == nullptr || size < 5) {
			if(message) *message = "fewer than 5 words";
			return false;
		}
		const spv_target_env universal[] = { SPV_ENV_OPENGL_4_5, SPV_ENV_UNIVERSAL_1_1, SPV_ENV_UNIVERSAL_1_2, SPV_ENV_UNIVERSAL_1_3, SPV_ENV_UNIVERSAL_1_4, SPV_ENV_UNIVERSAL_1_5, SPV_ENV_UNIVERSAL_1_6 };
		uint32_t minor = std::min<uint32_t>((words[1] >> 8) & 0xff, 6);
		spv_context context = spvContextCreate(universal[minor]);
		spv_const_binary_t binary = { words, size };
		spv_diagnostic diagnostic = nullptr;
		spv_result_t result = spvValidate(context, &binary, &diagnostic);
		if(message && diagnostic && diagnostic->error) *message = std::string((minor == 0) ? "opengl4.5: " : "universal: ") + diagnostic->error;
		spvDiagnosticDestroy(diagnostic);
		spvContextDestroy(context);
		return result == SPV_SUCCESS;
	}

	/// The disassembly of a module, for failure messages (empty when it does not parse).
	inline std::string spirvDisassemble(const uint32_t *words, size_t size) {
		spv_context context = spvContextCreate(SPV_ENV_UNIVERSAL_1_6);
		spv_text text = nullptr;
		spv_diagnostic diagnostic = nullptr;
		std::string ret;
		uint32_t flags = SPV_BINARY_TO_TEXT_OPTION_FRIENDLY_NAMES | SPV_BINARY_TO_TEXT_OPTION_INDENT | SPV_BINARY_TO_TEXT_OPTION_NO_HEADER;
		if(spvBinaryToText(context, words, size, flags, &text, &diagnostic) == SPV_SUCCESS && text) ret.assign(text->str, text->length);
		spvTextDestroy(text);
		spvDiagnosticDestroy(diagnostic);
		spvContextDestroy(context);
		return ret;
	}

#endif

} // namespace NorvaneTest
