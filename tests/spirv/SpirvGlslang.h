// Reference modules: glslang in process compiles the GLSL text of one stage to
// SPIR-V words with its log on failure.
// Available where NORVANE_TEST_SPIRV_GLSLANG is defined (tests/spirv/CMakeLists.txt).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <foundation/PelkShaderType.h>

namespace SpirvGlslang {

	/// The words of the source for SPIR-V 1.5 and Vulkan 1.2, or for SPIR-V 1.0
	/// and Vulkan 1.0 (storage blocks as BufferBlock) with vulkan10; empty on
	/// failure with glslang's log in error.
	std::vector<uint32_t> compile(Pelk::ShaderType::Type type, const std::string &src, std::string *error = nullptr, bool vulkan10 = false);

	/// The words of the source for SPIR-V 1.3 and Vulkan 1.1, the library's own target.
	std::vector<uint32_t> compileVulkan11(Pelk::ShaderType::Type type, const std::string &src, std::string *error = nullptr);

	/// The words of the source for SPIR-V 1.6 and Vulkan 1.3, as glslangValidator --target-env vulkan1.3 makes them.
	std::vector<uint32_t> compileVulkan13(Pelk::ShaderType::Type type, const std::string &src, std::string *error = nullptr);

	/// The words of the source for OpenGL 4.5 and SPIR-V 1.0, as glslangValidator -G makes them.
	std::vector<uint32_t> compileGL(Pelk::ShaderType::Type type, const std::string &src, std::string *error = nullptr);

	/// Whether glslang accepts GLSL text for OpenGL or OpenGL ES by its #version line, as glslangValidator does; its log in error.
	bool parse(Pelk::ShaderType::Type type, const std::string &src, std::string *error = nullptr);

	/// The stage of one of glslang's test files by its extension, TypeUnknown for other files.
	Pelk::ShaderType::Type getStage(const std::string &name);

	/// glslang's test files in the directory whose stage keep takes (any stage when null),
	/// sorted; a sample of 60 of them under the sanitizers.
	std::vector<std::string> getTestFiles(const std::string &directory, bool (*keep)(Pelk::ShaderType::Type) = nullptr);

} // namespace SpirvGlslang
