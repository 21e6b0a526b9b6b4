// The shader corpus under tests/spirv/corpus: Vulkan GLSL of every graphics
// stage and compute, built once per process by glslang (Vulkan 1.2, SPIR-V
// 1.5) and checked by the validator. The files of one pipeline share their
// base name. A "// corpus:" line holds the run settings as words:
// "result exact" or "result float" (how compute results compare),
// "groups X Y Z", "vertices N", "instances N", "patch N", "primitive points"
// (draw settings of the vertex shader) and "needs fp64" or "needs subgroup".
//
// Compute shaders write the storage block at binding 0 (zeros at start) and
// may read the storage block at binding 1 (source words) and the uniform
// block at binding 2 (parameters, 16 vec4); fragment shaders write location 0
// and may sample a texture at binding 0. Graphics sources take the subset
// that glslangValidator -G accepts too (the VULKAN macro picks the vertex
// built-ins).
// Available where NORVANE_TEST_SPIRV_GLSLANG is defined (tests/spirv/CMakeLists.txt).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <foundation/PelkShaderType.h>

namespace SpirvCorpus {

	struct Shader {
		std::string name;
		std::string group;
		Pelk::ShaderType::Type type = Pelk::ShaderType::TypeUnknown;
		std::string source;
		std::vector<uint32_t> words;
		std::map<std::string, std::vector<std::string>> settings;

		/// The first word of a setting, or the default.
		std::string get(const char *key, const char *value = "") const;
		uint32_t getu32(const char *key, uint32_t k, uint32_t value) const;
		bool needs(const char *what) const;
	};

	/// Every shader in file name order; the build's and validator's complaints
	/// in errors (empty when every file built and validated).
	const std::vector<Shader> &get(std::string *errors = nullptr);

	/// The shaders of one pipeline in stage order.
	std::vector<const Shader*> getGroup(const std::string &group);

	/// The source words of binding 1, the parameters of binding 2 (as floats) and the texture of binding 0 (8x8 RGBA8).
	std::vector<uint32_t> getSourceWords();
	std::vector<float> getParameters();
	std::vector<uint8_t> getTexture();
	constexpr uint32_t TextureSize = 8;

} // namespace SpirvCorpus
