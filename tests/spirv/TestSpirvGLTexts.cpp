// Every module of the harness's kernels (built by our compiler), of the
// shader corpus and of glslang's test shaders (built by glslang for Vulkan
// 1.0, or for a later version where they need more) that the writers load: the texts of
// GLSL_GL and GLSL_GLES compile with glslang as GLSL 4.50 core and GLSL ES
// 3.20, as glslangValidator compiles them, and the words of GL_SPV validate
// for OpenGL, all without Error lines. What fails is listed with its reason
// in gl_translation_tests.txt as "<module>:<format> <reason>"; a listed one
// that passes fails too. Release takes every glslang file, the sanitizer
// builds the spread of TestSpirvGlslangFiles.cpp; stages OpenGL lacks (task,
// mesh and ray tracing) are left out. NORVANE_GL_TEXTS_REPORT=1 prints every
// failure in the list's form.
#include <gtest/gtest.h>

#if NORVANE_TEST_SPIRV_GLSLANG && NORVANE_TEST_VULKAN

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>


#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include <format/shader/PelkShaderSpirv.h>

#include "../foundation/CompilerTest.h"
#include "SpirvCorpus.h"
#include "SpirvGlslang.h"
#include "SpirvKernels.h"
#include "SpirvPiglit.h"

namespace {

	using Pelk::ShaderType;

	struct Module {
		std::string name;
		ShaderType::Type type = ShaderType::TypeUnknown;
		std::vector<uint32_t> words;
	};

	// the stages OpenGL has
	bool is_gl_stage(ShaderType::Type type) {
		return type == ShaderType::TypeVertex || type == ShaderType::TypeControl || type == ShaderType::TypeEvaluate
			|| type == ShaderType::TypeGeometry || type == ShaderType::TypeFragment || type == ShaderType::TypeCompute;
	}

	std::vector<Module> get_modules() {
		std::vector<Module> ret;
		for(const SpirvKernels::Kernel &kernel : SpirvKernels::getKernels()) {
			Module module;
			module.name = std::string("kernels/") + kernel.name;
			std::replace(module.name.begin(), module.name.end(), ' ', '_');
			module.type = ShaderType::TypeCompute;
			CompilerTest::Result result = CompilerTest::compile(ShaderType::TypeCompute, kernel.src.c_str());
			EXPECT_TRUE(result.status) << kernel.name << ": " << result.log;
			module.words = result.words;
			ret.push_back(module);
		}
		// the Vulkan 1.0 build where glslang makes one: OpenGL takes SPIR-V 1.0
		for(const SpirvCorpus::Shader &shader : SpirvCorpus::get()) {
			Module module = { "corpus/" + shader.name, shader.type, SpirvGlslang::compile(shader.type, shader.source, nullptr, true) };
			if(module.words.empty()) module.words = shader.words;
			ret.push_back(module);
		}
		std::string directory = NorvaneTest::sourcePath("build/fixtures/glslang-test");
		std::vector<std::string> files = SpirvGlslang::getTestFiles(directory, is_gl_stage);
		for(const std::string &file : files) {
			Module module = { "glslang/" + file, SpirvGlslang::getStage(file), {} };
			std::string source = NorvaneTest::readFileText(directory + "/" + file);
			module.words = SpirvGlslang::compile(module.type, source, nullptr, true);
			if(module.words.empty()) module.words = SpirvGlslang::compileVulkan13(module.type, source);
			if(!module.words.empty()) ret.push_back(module);
		}
		return ret;
	}

	std::string first_line(const std::string &text) {
		std::string ret = text.substr(0, text.find('\n'));
		while(!ret.empty() && (ret.back() == '\r' || ret.back() == ' ')) ret.pop_back();
		return ret;
	}

	/// The module through a format: empty when it compiles or validates, else the first complaint;
	/// loaded is false for a module the writer does not load.
	std::string check_module(const Module &module, const char *format, bool &loaded) {
		Pelk::ShaderSpirv *spirv = Pelk::ShaderSpirv::get(format);
		if(spirv == nullptr) return std::string("no translator ") + format;
		NorvaneTest::LogLines log;
		Pelk::Array<uint32_t> array;
		array.copy(module.words.data(), (uint32_t)module.words.size());
		loaded = spirv->load(array);
		std::vector<uint32_t> words;
		std::string text;
		if(loaded && strcmp(format, "GL_SPV") == 0) words.assign(spirv->getOpcodes().get(), spirv->getOpcodes().get() + spirv->getOpcodes().size());
		else if(loaded) text = spirv->getSource().get();
		delete spirv;
		if(!loaded) return "";
		if(!log.text().empty()) return "writer: " + first_line(log.text());
		std::string error;
		if(strcmp(format, "GL_SPV") != 0) {
			// the first error, past the warnings
			if(!SpirvGlslang::parse(module.type, text, &error)) return "glslang: " + first_line(error.substr(std::min(error.find("ERROR"), error.size())));
			return "";
		}
#if NORVANE_TEST_SPIRV_TOOLS
		if(!NorvaneTest::spirvCheckGL(words.data(), words.size(), &error)) return "spirv-val " + first_line(error);
#endif
		return "";
	}

	TEST(SpirvGLTexts, CompileAndValidate) {
		std::map<std::string, std::string> listed = SpirvPiglit::readList("tests/spirv/gl_translation_tests.txt");
		bool report = (getenv("NORVANE_GL_TEXTS_REPORT") != nullptr);
		uint32_t checked = 0, failed = 0;
		for(const Module &module : get_modules()) {
			for(const char *format : { "GLSL_GL", "GLSL_GLES", "GL_SPV" }) {
				std::string key = module.name + ":" + format;
				bool loaded = false;
				std::string failure = check_module(module, format, loaded);
				if(!loaded) break;
				checked++;
				failed += !failure.empty();
				if(report && !failure.empty()) printf("%s %s\n", key.c_str(), failure.c_str());
				auto entry = listed.find(key);
				if(entry == listed.end()) EXPECT_EQ(failure, "") << key;
				else EXPECT_NE(failure, "") << key << " is listed (" << entry->second << ") but passes";
			}
		}
		EXPECT_GE(checked, 3u * 100u);
		RecordProperty("checked", (int)checked);
		RecordProperty("failed", (int)failed);
	}

} // namespace

#endif
