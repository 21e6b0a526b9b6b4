// Shaders on lavapipe: modules of every stage from glslang's SPIR-V (mesh,
// task and ray stages only where the driver has them: the backports pass),
// the execution modes against the disassembler's OpExecutionMode lines, the
// hash against Python's, the cache state, the predefined macros of a GLSL
// compile, the copied pragmas and the "export" pragma's file.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include <core/PelkBlob.h>
#include <foundation/vulkan/PelkVKShader.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>
#include <TempDirectory.h>

#include "../../platform/vulkan/VKTestContext.h"
#include "../../spirv/SpirvCheck.h"
#if NORVANE_TEST_SPIRV_GLSLANG
	#include "../../spirv/SpirvGlslang.h"
#endif

namespace {

	using namespace Pelk;
	using NorvaneTest::LogLines;

	struct Stage {
		Shader::Type type;
		const char *file;
		// needs the mesh-shader or ray-tracing extension
		bool extension;
	};

	const Stage stages[] = {
		{ Shader::TypeVertex, "stage.vert", false },
		{ Shader::TypeControl, "stage.tesc", false },
		{ Shader::TypeEvaluate, "stage.tese", false },
		{ Shader::TypeGeometry, "stage.geom", false },
		{ Shader::TypeFragment, "stage.frag", false },
		{ Shader::TypeCompute, "stage.comp", false },
		{ Shader::TypeTask, "stage.task", true },
		{ Shader::TypeMesh, "stage.mesh", true },
		{ Shader::TypeRayGen, "stage.rgen", true },
		{ Shader::TypeRayMiss, "stage.rmiss", true },
		{ Shader::TypeClosest, "stage.rchit", true },
		{ Shader::TypeFirstHit, "stage.rahit", true },
		{ Shader::TypeIntersection, "stage.rint", true },
		{ Shader::TypeCallable, "stage.rcall", true },
	};

	[[maybe_unused]] std::string readStage(const char *file) {
		std::string path = NorvaneTest::sourcePath((std::string("tests/foundation/vulkan/shaders/") + file).c_str());
		return NorvaneTest::readFileText(path);
	}

	[[maybe_unused]] Array<uint32_t> toArray(const std::vector<uint32_t> &words) {
		Array<uint32_t> ret;
		ret.append(words.data(), (uint32_t)words.size());
		return ret;
	}

	// runs in a directory of its own, the working directory put back after
	struct WorkingDirectory {
		WorkingDirectory() {
			char path[PATH_MAX];
			if(getcwd(path, sizeof(path))) saved = path;
			EXPECT_EQ(chdir(directory.path("").c_str()), 0);
		}
		~WorkingDirectory() {
			if(!saved.empty()) {
				EXPECT_EQ(chdir(saved.c_str()), 0);
			}
		}
		TempDirectory::Directory directory;
		std::string saved;
	};

	class VKShaderTest : public NorvaneTestVK::VKTest {
		protected:
			// Mesa 25 has the mesh and ray-tracing stages, 22.3 neither (lavapipe's driverVersion is 1)
			bool hasExtensionStages() const {
				const char *info = adapter->getDriver().driverInfo;
				EXPECT_EQ(strncmp(info, "Mesa ", 5), 0) << info;
				return (strncmp(info, "Mesa ", 5) == 0 && atoi(info + 5) >= 25);
			}
	};

#if NORVANE_TEST_SPIRV_GLSLANG

	// the OpExecutionMode lines of a disassembly (ids unnamed)
	std::vector<std::string> getModeLines(const std::string &text) {
		std::vector<std::string> ret;
		std::istringstream stream(text);
		std::string line;
		while(std::getline(stream, line)) {
			size_t begin = line.find_first_not_of(' ');
			if(begin != std::string::npos && line.compare(begin, 16, "OpExecutionMode ") == 0) ret.push_back(line.substr(begin));
		}
		return ret;
	}

	// the instance is at Vulkan 1.1: SPIR-V 1.0, and 1.4 (VK_KHR_spirv_1_4) for
	// the stages that need it, glslang's 1.5 modules of them relabelled
	std::vector<uint32_t> compileStage(const Stage &stage, std::string *error = nullptr) {
		std::vector<uint32_t> ret = SpirvGlslang::compile(stage.type, readStage(stage.file), error, !stage.extension);
		if(stage.extension && ret.size() > 1) ret[1] = 0x00010400;
		return ret;
	}

	TEST_F(VKShaderTest, Stages) {
		for(const Stage &stage : stages) {
			std::string error;
			std::vector<uint32_t> words = compileStage(stage, &error);
			ASSERT_FALSE(words.empty()) << stage.file << ": " << error;
			bool supported = (!stage.extension || hasExtensionStages());
			VKShader shader(0);
			LogLines log;
			EXPECT_EQ(shader.createSPIRV(stage.type, toArray(words)), supported) << stage.file;
			EXPECT_EQ(shader.isCreated(), supported) << stage.file;
			if(!supported) {
				EXPECT_EQ(log.text(), std::string("VKShader::compile(): unsupported ") + Shader::getTypeName(stage.type) + " shader type\n");
				EXPECT_EQ(shader.getType(), Shader::TypeUnknown);
				EXPECT_TRUE(shader.getHash().empty());
				continue;
			}
			EXPECT_EQ(log.text(), "") << stage.file;
			EXPECT_NE(shader.getModule(), VK_NULL_HANDLE);
			EXPECT_EQ(shader.getType(), stage.type);
			EXPECT_EQ(shader.getHash().size(), 40u);
#if NORVANE_TEST_SPIRV_TOOLS
			// the original without its modes, then the modes found: the same mode lines
			std::vector<uint32_t> modes(words.begin(), words.begin() + 5);
			for(size_t i = 5; i < words.size(); i += words[i] >> 16) {
				if((words[i] & 0xffff) != 16) modes.insert(modes.end(), words.begin() + i, words.begin() + i + (words[i] >> 16));
			}
			const Array<uint32_t> &list = shader.getExecutionModes();
			modes.insert(modes.end(), list.get(), list.get() + list.size());
			std::string original = NorvaneTest::spirvDisassemble(words.data(), words.size());
			ASSERT_FALSE(original.empty()) << stage.file;
			std::vector<std::string> expected = getModeLines(original);
			EXPECT_EQ(getModeLines(NorvaneTest::spirvDisassemble(modes.data(), modes.size())), expected) << stage.file;
			// every stage but the vertex and ray stages declares one
			if(stage.type != Shader::TypeVertex && stage.type < Shader::TypeRayGen) {
				EXPECT_FALSE(expected.empty()) << stage.file;
			}
#endif
		}
	}

	TEST_F(VKShaderTest, StateAndHash) {
		std::vector<uint32_t> words = compileStage(stages[4]);
		ASSERT_FALSE(words.empty());
		VKShader shader(0);
		ASSERT_TRUE(shader.createSPIRV(Shader::TypeFragment, toArray(words)));
		Blob state;
		ASSERT_TRUE(shader.saveState(state));
		ASSERT_EQ(state.getSize(), 41u);
		EXPECT_EQ(state.getData()[0], 5u);
		std::string hash(reinterpret_cast<const char*>(state.getData()) + 1, 40);
		EXPECT_EQ(hash, shader.getHash().get());

		// Python's digest of the same bytes
		TempDirectory::Directory directory;
		std::string file = directory.path("frag.spv");
		ASSERT_TRUE(NorvaneTest::writeFile(file, std::string(reinterpret_cast<const char*>(words.data()), words.size() * 4)));
		std::string command = "/usr/bin/python3 -c \"import hashlib,sys; print(hashlib.sha1(open(sys.argv[1], 'rb').read()).hexdigest())\" " + file;
		FILE *pipe = popen(command.c_str(), "r");
		ASSERT_NE(pipe, nullptr);
		char line[64] = {};
		ASSERT_NE(fgets(line, sizeof(line), pipe), nullptr);
		pclose(pipe);
		EXPECT_EQ(hash + "\n", line);

		// the same code as another stage differs in the type byte only
		VKShader vertex(0);
		std::vector<uint32_t> vertex_words = compileStage(stages[0]);
		ASSERT_TRUE(vertex.createSPIRV(Shader::TypeVertex, toArray(vertex_words)));
		EXPECT_NE(vertex.getHash(), shader.getHash());
		VKShader again(0);
		ASSERT_TRUE(again.createSPIRV(Shader::TypeFragment, toArray(words)));
		Blob other;
		ASSERT_TRUE(again.saveState(other));
		EXPECT_EQ(std::string(reinterpret_cast<const char*>(other.getData()), 41), std::string(reinterpret_cast<const char*>(state.getData()), 41));

		// a failed compile leaves the shader empty
		LogLines log;
		// cut inside the last instruction of more than one word
		size_t end = 0;
		for(size_t i = 5; i < words.size(); i += words[i] >> 16) {
			if((words[i] >> 16) > 1) end = i + 1;
		}
		ASSERT_GT(end, 5u);
		std::vector<uint32_t> cut(words.begin(), words.begin() + end);
		EXPECT_FALSE(again.createSPIRV(Shader::TypeFragment, toArray(cut)));
		EXPECT_FALSE(again.isCreated());
		EXPECT_TRUE(again.getHash().empty());
		EXPECT_TRUE(again.getExecutionModes().empty());
		// the reader's line: the driver never sees the words
		EXPECT_EQ(log.lines.size(), 1u);
		EXPECT_EQ(log.text().rfind("ShaderSpirv::load(): invalid word count ", 0), 0u) << log.text();
	}

#endif

	// GLSL through the library's compiler sees the Vulkan macros; the pragmas are kept
	TEST_F(VKShaderTest, MacrosAndPragmas) {
		const char *src =
			"#if !PELK_GLSL || !PELK_VK || !_LINUX\n#error macros\n#endif\n"
			"#if defined(_NVIDIA) || defined(_AMD) || defined(_INTEL) || defined(_ARM)\n#error vendor\n#endif\n"
			"#pragma group(main, 2)\n"
			"layout(local_size_x = PELK_VK * SIZE, local_size_y = 2) in;\nvoid main() {}\n";
		VKShader shader(0);
		ASSERT_TRUE(shader.createGLSL(Shader::TypeCompute, src, "SIZE=32"));
		// one mode of six words: the opcode word, the entry point, LocalSize and its three sizes
		const Array<uint32_t> &modes = shader.getExecutionModes();
		ASSERT_EQ(modes.size(), 6u);
		EXPECT_EQ(modes[0], (6u << 16) | 16u);
		EXPECT_EQ(modes[2], 17u);
		EXPECT_EQ(modes[3], 32u);
		EXPECT_EQ(modes[4], 2u);
		EXPECT_EQ(modes[5], 1u);
		ASSERT_EQ(shader.getPragmas().size(), 1u);
		EXPECT_STREQ(shader.getPragmas()[0].name.get(), "group");
		ASSERT_EQ(shader.getPragmas()[0].arguments.size(), 2u);
		EXPECT_STREQ(shader.getPragmas()[0].arguments[1].get(), "2");
		shader.clear();
		EXPECT_FALSE(shader.isCreated());
		EXPECT_TRUE(shader.getPragmas().empty());
	}

	// the words go to a plain name of the working directory only (the rule's
	// cases are File's), and never through a link
	TEST_F(VKShaderTest, Export) {
		WorkingDirectory directory;
		ASSERT_EQ(mkdir("sub", 0755), 0);
		ASSERT_TRUE(NorvaneTest::writeFile(directory.directory.path("target.txt"), "user file"));
		ASSERT_EQ(symlink("target.txt", "link.spv"), 0);
		ASSERT_EQ(symlink("sub", "linked"), 0);
		struct Case {
			const char *pragma;
			const char *file;
			bool written;
			const char *warning;
		};
		const Case cases[] = {
			{ "export(plain.spv)", "plain.spv", true, "" },
			{ "export()", nullptr, false, "" },
			{ "export(one.spv, two.spv)", "one.spv", false, "" },
			{ "export(sub/nested.spv)", "sub/nested.spv", false, "VKShader::compile(): can't export \"sub/nested.spv\" file\n" },
			{ "export(linked/nested.spv)", "sub/nested.spv", false, "VKShader::compile(): can't export \"linked/nested.spv\" file\n" },
			{ "export(.hidden)", ".hidden", false, "VKShader::compile(): can't export \".hidden\" file\n" },
			{ "export(../up.spv)", nullptr, false, "VKShader::compile(): can't export \"../up.spv\" file\n" },
			{ "export(/tmp/absolute.spv)", nullptr, false, "VKShader::compile(): can't export \"/tmp/absolute.spv\" file\n" },
			{ "export(link.spv)", nullptr, false, "VKShader::compile(): can't export \"link.spv\" file\n" },
		};
		for(const Case &c : cases) {
			std::string src = std::string("#pragma ") + c.pragma + "\nlayout(local_size_x = 1) in;\nvoid main() {}\n";
			VKShader shader(0);
			LogLines log(Log::Warning);
			ASSERT_TRUE(shader.createGLSL(Shader::TypeCompute, src.c_str())) << c.pragma;
			EXPECT_EQ(log.text(), c.warning) << c.pragma;
			if(c.file == nullptr) continue;
			std::string bytes = NorvaneTest::readFileText(c.file);
			EXPECT_EQ(!bytes.empty(), c.written) << c.pragma;
			if(c.written) {
				// the words as they are: the magic first
				ASSERT_GE(bytes.size(), 20u);
				EXPECT_EQ(bytes.size() % 4, 0u);
				uint32_t magic = 0;
				memcpy(&magic, bytes.data(), 4);
				EXPECT_EQ(magic, 0x07230203u) << c.pragma;
#if NORVANE_TEST_SPIRV_TOOLS
				// the validator takes the file, and the disassembler reads the kernel back from it
				std::vector<uint32_t> words(bytes.size() / 4);
				memcpy(words.data(), bytes.data(), words.size() * 4);
				std::string message;
				EXPECT_TRUE(NorvaneTest::spirvCheck(words.data(), words.size(), &message)) << c.pragma << ": " << message;
				EXPECT_NE(NorvaneTest::spirvDisassemble(words.data(), words.size()).find("OpEntryPoint GLCompute"), std::string::npos) << c.pragma;
#endif
			}
		}
		EXPECT_EQ(NorvaneTest::readFileText(directory.directory.path("target.txt")), "user file");
		// a second compile replaces the file of the user
		ASSERT_TRUE(NorvaneTest::writeFile(directory.directory.path("plain.spv"), "old"));
		VKShader shader(0);
		ASSERT_TRUE(shader.createGLSL(Shader::TypeCompute, "#pragma export(plain.spv)\nlayout(local_size_x = 1) in;\nvoid main() {}\n"));
		std::string bytes = NorvaneTest::readFileText("plain.spv");
		ASSERT_GE(bytes.size(), 20u);
		uint32_t magic = 0;
		memcpy(&magic, bytes.data(), 4);
		EXPECT_EQ(magic, 0x07230203u);
	}

} // namespace
