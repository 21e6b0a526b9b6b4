// GLSL writers on whole shaders of every graphics stage and compute: each
// source is built by glslang in process (Vulkan 1.0 and 1.2 forms), written
// by GLSL_GL and GLSL_GLES, and every text must compile with
// glslangValidator as GLSL 4.50 core and GLSL ES 3.20, without Error lines.
#include <dirent.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <NorvaneTest.h>
#include <TempDirectory.h>

#include "SpirvFixture.h"
#include "SpirvWriter.h"

using Pelk::ShaderType;

namespace {

#if NORVANE_TEST_SPIRV_GLSLANG

	ShaderType::Type getType(const std::string &extension) {
		static const std::map<std::string, ShaderType::Type> types = {
			{ "vert", ShaderType::TypeVertex }, { "tesc", ShaderType::TypeControl }, { "tese", ShaderType::TypeEvaluate },
			{ "geom", ShaderType::TypeGeometry }, { "frag", ShaderType::TypeFragment }, { "comp", ShaderType::TypeCompute },
		};
		auto it = types.find(extension);
		return (it != types.end()) ? it->second : ShaderType::TypeUnknown;
	}

	/// Shader files of a directory of the source tree, sorted by name.
	std::vector<std::string> listShaders(const char *directory) {
		std::vector<std::string> ret;
		std::string path = NorvaneTest::sourcePath(directory);
		if(DIR *dir = opendir(path.c_str())) {
			while(dirent *entry = readdir(dir)) {
				std::string name = entry->d_name;
				size_t dot = name.rfind('.');
				if(dot != std::string::npos && getType(name.substr(dot + 1)) != ShaderType::TypeUnknown) ret.push_back(path + "/" + name);
			}
			closedir(dir);
		}
		std::sort(ret.begin(), ret.end());
		return ret;
	}

	TEST(ShaderSpirvGLSLCompile, Corpus) {
		if(!SpirvFixture::hasTool("glslangValidator")) GTEST_SKIP() << "no glslangValidator";
		// the writers' own shaders and the shared corpus of the GL runs
		std::vector<std::string> files = listShaders("tests/format/glsl");
		std::vector<std::string> corpus = listShaders("tests/spirv/corpus");
		ASSERT_FALSE(files.empty());
		files.insert(files.end(), corpus.begin(), corpus.end());
		TempDirectory::Directory directory;
		std::string commands[2];
		for(const std::string &file : files) {
			std::string name = file.substr(file.rfind('/') + 1);
			std::string stage = name.substr(name.rfind('.') + 1);
			std::string source = NorvaneTest::readFileText(file);
			for(bool vulkan10 : { true, false }) {
				std::string error;
				std::vector<uint32_t> words = SpirvGlslang::compile(getType(stage), source, &error, vulkan10);
				// subgroup operations need SPIR-V 1.3
				if(vulkan10 && words.empty()) continue;
				ASSERT_FALSE(words.empty()) << name << ": " << error;
				const char *formats[] = { "GLSL_GL", "GLSL_GLES" };
				for(uint32_t i = 0; i < 2; i++) {
					// the ballot extension of the subgroup functions and doubles are desktop only
					if(i == 1 && (name.find("subgroup") != std::string::npos || source.find("needs fp64") != std::string::npos)) continue;
					SpirvWriter::Result result = SpirvWriter::translate(formats[i], words);
					ASSERT_TRUE(result.loaded) << name << ": " << result.errors;
					EXPECT_EQ(result.errors, "") << name << " " << formats[i];
					std::string output = std::string(formats[i]) + ((vulkan10) ? "_10_" : "_12_") + ((file.find("/corpus/") != std::string::npos) ? "corpus_" : "") + name;
					NorvaneTest::writeFile(directory.path(output.c_str()), result.text);
					commands[i] += " " + output;
				}
			}
		}
		// one compiler run per dialect; the file names lead its messages
		for(const std::string &command : commands) {
			int status = 0;
			std::string output = NorvaneTest::commandOutput("cd '" + directory.path("") + "' && glslangValidator" + command + " 2>&1", &status);
			EXPECT_EQ(status, 0) << output;
			if(status != 0) {
				printf("%s\n", NorvaneTest::commandOutput("cd '" + directory.path("") + "' && for f in" + command + "; do echo \"== $f\"; cat -n $f; done").c_str());
			}
		}
	}

#endif

} // namespace
