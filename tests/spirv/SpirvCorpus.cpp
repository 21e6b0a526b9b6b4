// The shader corpus, built once per process.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <sstream>

#include <dirent.h>

#include <NorvaneTest.h>

#include "SpirvCheck.h"
#include "SpirvCorpus.h"
#include "SpirvGlslang.h"

namespace SpirvCorpus {

	using Pelk::ShaderType;

	namespace {

		// The corpus holds these six stages only. A file with another extension gets TypeUnknown
		// from get_stage, and build reports it as an error.
		const struct { const char *extension; ShaderType::Type type; } stage_types[] = {
			{ "vert", ShaderType::TypeVertex }, { "tesc", ShaderType::TypeControl }, { "tese", ShaderType::TypeEvaluate },
			{ "geom", ShaderType::TypeGeometry }, { "frag", ShaderType::TypeFragment }, { "comp", ShaderType::TypeCompute },
		};

		ShaderType::Type get_stage(const std::string &extension) {
			for(const auto &stage : stage_types) {
				if(extension == stage.extension) return stage.type;
			}
			return ShaderType::TypeUnknown;
		}

		// A word from this list starts a new setting wherever it stands on the line, so none of
		// them can serve as a value.
		const char *const setting_keys[] = { "result", "groups", "vertices", "instances", "patch", "primitive", "needs" };

		// the words after a key are its values
		void parse_settings(Shader &shader) {
			size_t pos = shader.source.find("// corpus:");
			if(pos == std::string::npos) return;
			pos += strlen("// corpus:");
			// On a last line without a newline, find gives npos and the count stays so large that
			// substr just stops at the end of the text.
			std::istringstream line(shader.source.substr(pos, shader.source.find('\n', pos) - pos));
			std::vector<std::string> *values = nullptr;
			for(std::string word; line >> word;) {
				// "groups 4 2 1 needs fp64" stores three words under groups and one under needs.
				// Words before the first key are dropped, and a repeated key appends to its
				// earlier values. The pointer stays valid because std::map does not move its
				// entries on insertion.
				if(std::find(std::begin(setting_keys), std::end(setting_keys), word) != std::end(setting_keys)) values = &shader.settings[word];
				else if(values) values->push_back(word);
			}
		}

		std::vector<Shader> build(std::string &errors) {
			std::vector<Shader> ret;
			std::string directory = NorvaneTest::sourcePath("tests/spirv/corpus");
			DIR *dir = opendir(directory.c_str());
			if(dir == nullptr) {
				errors = "no corpus at " + directory + "\n";
				return ret;
			}
			std::vector<std::string> names;
			while(dirent *entry = readdir(dir)) {
				if(entry->d_name[0] != '.') names.push_back(entry->d_name);
			}
			closedir(dir);
			// readdir gives no fixed order; sorting makes the order of shaders and of error lines
			// the same on each run.
			std::sort(names.begin(), names.end());
			for(const std::string &name : names) {
				Shader shader;
				shader.name = name;
				size_t dot = name.rfind('.');
				shader.group = name.substr(0, dot);
				shader.type = (dot == std::string::npos) ? ShaderType::TypeUnknown : get_stage(name.substr(dot + 1));
				if(shader.type == ShaderType::TypeUnknown) {
					errors += name + ": unknown stage\n";
					continue;
				}
				shader.source = NorvaneTest::readFileText(directory + "/" + name);
				parse_settings(shader);
				std::string error;
				shader.words = SpirvGlslang::compile(shader.type, shader.source, &error);
				if(shader.words.empty()) errors += name + ": " + error + "\n";
#if NORVANE_TEST_SPIRV_TOOLS
				else if(!NorvaneTest::spirvCheck(shader.words.data(), shader.words.size(), &error)) errors += name + ": " + error + "\n";
#endif
				// A shader that failed to compile is kept with empty words, while a file of
				// unknown stage was skipped above.
				ret.push_back(std::move(shader));
			}
			return ret;
		}

	} // namespace

	std::string Shader::get(const char *key, const char *value) const {
		auto it = settings.find(key);
		return (it != settings.end() && !it->second.empty()) ? it->second[0] : value;
	}

	uint32_t Shader::getu32(const char *key, uint32_t k, uint32_t value) const {
		auto it = settings.find(key);
		// The fallback works per index: with "groups 4 2", k = 1 gives 2 and k = 2 gives the
		// default. The stored word has to begin with a number, because std::stoul throws
		// otherwise.
		return (it != settings.end() && k < it->second.size()) ? (uint32_t)std::stoul(it->second[k]) : value;
	}

	bool Shader::needs(const char *what) const {
		auto it = settings.find("needs");
		return (it != settings.end() && std::find(it->second.begin(), it->second.end(), what) != it->second.end());
	}

	const std::vector<Shader> &get(std::string *errors) {
		// Declared before shaders because build writes to it while shaders is being initialized.
		// Both live to the end of the process, so the pointers handed out by getGroup stay valid.
		static std::string build_errors;
		static std::vector<Shader> shaders = build(build_errors);
		if(errors) *errors = build_errors;
		return shaders;
	}

	std::vector<const Shader*> getGroup(const std::string &group) {
		std::vector<const Shader*> ret;
		for(const Shader &shader : get()) {
			if(shader.group == group) ret.push_back(&shader);
		}
		// The order follows the numeric values of the ShaderType enumerators. Ties cannot occur,
		// since two files with the same base name and stage would have the same file name.
		std::sort(ret.begin(), ret.end(), [](const Shader *a, const Shader *b) { return a->type < b->type; });
		return ret;
	}

	std::vector<uint32_t> getSourceWords() {
		std::vector<uint32_t> ret(256);
		// The product wraps modulo 2^32 as unsigned arithmetic does. Word 0 is 0 and word 1 is
		// 0x9e3779b9 ^ 0x80 = 0x9e377939.
		for(uint32_t i = 0; i < ret.size(); i++) ret[i] = (i * 0x9e3779b9u) ^ (i << 7) ^ (i >> 2);
		return ret;
	}

	std::vector<float> getParameters() {
		std::vector<float> ret(64);
		// The remainder runs from 0 to 28, so the values are multiples of 0.25 from -3 to 4, all
		// exact as floats. Entry 1 is 7 * 0.25 - 3 = -1.25.
		for(uint32_t i = 0; i < ret.size(); i++) ret[i] = (float)((i * 7) % 29) * 0.25f - 3.0f;
		return ret;
	}

	std::vector<uint8_t> getTexture() {
		std::vector<uint8_t> ret(TextureSize * TextureSize * 4);
		for(uint32_t y = 0; y < TextureSize; y++) {
			for(uint32_t x = 0; x < TextureSize; x++) {
				uint8_t *texel = &ret[(y * TextureSize + x) * 4];
				// Red is a checkerboard, green grows with x and blue with y, so each texel is
				// distinct. The largest step, 7 * 32 = 224, still fits a byte; texel (1, 0) is 32,
				// 32, 0, 255.
				bool dark = ((x ^ y) & 1) != 0;
				texel[0] = (uint8_t)(dark ? 32 : 224);
				texel[1] = (uint8_t)(x * 32);
				texel[2] = (uint8_t)(y * 32);
				texel[3] = 255;
			}
		}
		return ret;
	}

} // namespace SpirvCorpus
