// Shader object base over a fake back end: the macros a compile sees, the
// GLSL path through the library's compiler and its error lines, SPIR-V files,
// the per-thread compilers, the global macros, the cache and the static
// preprocessor; SPIR-V of the peer compilers through a translator with the
// shader's parameters.
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <core/PelkBlob.h>
#include <foundation/PelkCompiler.h>
#include <foundation/PelkShader.h>
#include <format/shader/PelkShaderSpirv.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>
#include <TempDirectory.h>

#include "../format/SpirvFixture.h"
#include "../format/SpirvProbe.h"
#include "CompilerTest.h"

#include <unistd.h>


namespace {

	using Pelk::Shader;
	using NorvaneTest::ErrorLines;

	// captures what the base hands to the back end
	class FakeShader : public Shader {
	public:
		explicit FakeShader(uint32_t vendor = 0) : Shader(0), vendor(vendor) {}

		Platform getPlatform() const override { return PlatformVK; }
		bool isCreated() const override { return (shader_type != TypeUnknown); }
		bool saveState(Pelk::Stream &) const override { return false; }

		std::vector<std::string> texts;
		std::vector<uint32_t> words;
		std::string state_macros;
		// as a back end taking SPIR-V: its translator gets the parameters, then the words
		Pelk::ShaderSpirv *translator = nullptr;

	protected:
		void set_macros(State &state) override {
			state.set_macro("PELK_FAKE", "1");
			if(vendor) set_vendor(state, vendor);
			Shader::set_macros(state);
		}
		bool compile(Type type, const Pelk::String &text, State &state) override {
			texts.push_back(text.get());
			state_macros = state.get_macros(false).get();
			shader_type = type;
			return true;
		}
		bool compile(Type type, const Pelk::Array<uint32_t> &array, State &state) override {
			words.assign(array.get(), array.get() + array.size());
#ifndef NDEBUG
			// the modules of the compiler (its generator word) are valid; words given as they are need not be
			if(words.size() >= 5 && words[2] == 0x00130014u) CompilerTest::expectWritten(words, shader_name.get());
#endif
			state_macros = state.get_macros(false).get();
			if(translator && (!set_parameters(translator) || !translator->load(array))) return false;
			shader_type = type;
			return true;
		}

	private:
		uint32_t vendor;
	};

	// stand-in compiler: two words per text, or a failure at the offset of "bad"
	// the smallest compute shader the library's compiler takes
	const char *compute_source = "layout(local_size_x = 1) in;\nvoid main() {}\n";

	TEST(Shader, PredefinedMacros) {
		FakeShader shader;
		EXPECT_FALSE(shader.isCreated());
		// the predefined value replaces the caller's
		ASSERT_TRUE(shader.create(Shader::TypeVertex, "_LINUX PELK_FAKE A\n", "_LINUX=7;A=2"));
		EXPECT_EQ(shader.texts.back(), "1 1 2\n");
		EXPECT_EQ(shader.getType(), Shader::TypeVertex);
		EXPECT_STREQ(shader.getTypeName(), "Vertex");
		ASSERT_TRUE(shader.create(Shader::TypeFragment, "B C\n", "B=%d;C=%s", 3, "x"));
		EXPECT_EQ(shader.texts.back(), "3 x\n");
		shader.clear();
		EXPECT_EQ(shader.getType(), Shader::TypeUnknown);

		struct Case {
			uint32_t vendor;
			const char *macro;
		};
		const Case cases[] = {
			{ 0x1002, "_AMD" }, { 0x106b, "_APPLE" }, { 0x10de, "_NVIDIA" },
			{ 0x13b5, "_ARM" }, { 0x5143, "_QUALCOMM" }, { 0x8086, "_INTEL" },
		};
		const char *text = "_AMD _APPLE _NVIDIA _ARM _QUALCOMM _INTEL\n";
		for(const Case &c : cases) {
			FakeShader vendor(c.vendor);
			ASSERT_TRUE(vendor.create(Shader::TypeCompute, text));
			std::string expected = std::string(text).replace(std::string(text).find(c.macro), strlen(c.macro), "1");
			EXPECT_EQ(vendor.texts.back(), expected) << c.macro;
		}
		FakeShader unknown(0x1234);
		ASSERT_TRUE(unknown.create(Shader::TypeCompute, text));
		EXPECT_EQ(unknown.texts.back(), text);
	}

	TEST(Shader, GlobalMacros) {
		EXPECT_TRUE(Shader::setMacro("N", 3u));
		EXPECT_TRUE(Shader::setMacro("S", -3));
		EXPECT_TRUE(Shader::setMacro("T", "text"));
		EXPECT_TRUE(Shader::setMacros("U=1;V"));
		EXPECT_TRUE(Shader::isMacro("V"));
		FakeShader shader;
		ASSERT_TRUE(shader.create(Shader::TypeVertex, "N S T U\n"));
		EXPECT_EQ(shader.texts.back(), "3u -3 text 1\n");
		// a compile works on a copy: later changes of the global State do not reach it
		EXPECT_TRUE(Shader::removeMacro("N"));
		EXPECT_FALSE(Shader::removeMacro("N"));
		ASSERT_TRUE(shader.create(Shader::TypeVertex, "N\n"));
		EXPECT_EQ(shader.texts.back(), "N\n");
		Shader::clearMacros();
		EXPECT_FALSE(Shader::isMacro("S"));
	}

	TEST(Shader, Files) {
		TempDirectory::Directory directory;
		std::string text = directory.path("a.vert");
		ASSERT_TRUE(NorvaneTest::writeFile(text, "#include \"b.h\"\nmain A\n"));
		ASSERT_TRUE(NorvaneTest::writeFile(directory.path("b.h"), "header\n"));
		FakeShader shader;
		ASSERT_TRUE(shader.load(Shader::TypeVertex, text.c_str(), "A=%u", 5u));
		EXPECT_EQ(shader.texts.back(), "header\nmain 5\n");

		// a module and two bytes: the trailing part ignored
		std::vector<uint32_t> module = SpirvProbe::Module(8).entry(4).op(16, { 4, 7 }).body().words;
		std::string spirv = directory.path("a.spv");
		ASSERT_TRUE(NorvaneTest::writeFile(spirv, std::string(reinterpret_cast<const char*>(module.data()), module.size() * 4) + "\xff\xff"));
		ASSERT_TRUE(shader.loadSPIRV(Shader::TypeFragment, spirv.c_str()));
		EXPECT_EQ(shader.words, module);
		EXPECT_EQ(shader.getType(), Shader::TypeFragment);
		SpirvProbe::Module compute(8);
		compute.entry(5).body();
		ASSERT_TRUE(shader.createSPIRV(Shader::TypeCompute, compute.array()));
		EXPECT_EQ(shader.words, compute.words);
		// words that are no module never reach the back end
		{
			FakeShader other;
			NorvaneTest::LogLines log;
			EXPECT_FALSE(other.createSPIRV(Shader::TypeCompute, Pelk::Array<uint32_t> { 1, 2, 3 }));
			EXPECT_TRUE(other.words.empty());
			EXPECT_EQ(log.text(), "ShaderSpirv::load(): invalid data size 3\n");
		}

		// a zero byte would end the text early: the file is refused at its line
		std::string zero = directory.path("zero.vert");
		ASSERT_TRUE(NorvaneTest::writeFile(zero, std::string("main\n  b\0c\n", 11)));
		{
			size_t count = shader.texts.size();
			ErrorLines log;
			EXPECT_FALSE(shader.load(Shader::TypeVertex, zero.c_str()));
			EXPECT_EQ(log.text(), "Shader::preprocessor(): invalid character\n" + zero + ":2: b\n");
			EXPECT_EQ(shader.texts.size(), count);
		}

		struct Case {
			const char *operation;
			const char *error;
		};
		const Case cases[] = {
			{ "load", "Shader::load(): can't open \"missing\" file\n" },
			{ "loadGLSL", "Shader::loadGLSL(): can't open \"missing\" file\n" },
			{ "loadSPIRV", "Shader::loadSPIRV(): can't open \"missing\" file\n" },
		};
		for(const Case &c : cases) {
			ErrorLines log;
			std::string operation = c.operation;
			bool status = (operation == "load") ? shader.load(Shader::TypeVertex, "missing") :
				(operation == "loadGLSL") ? shader.loadGLSL(Shader::TypeVertex, "missing") : shader.loadSPIRV(Shader::TypeVertex, "missing");
			EXPECT_FALSE(status) << c.operation;
			EXPECT_EQ(log.text(), c.error);
		}
		// a file over the size bound is refused before it is read (a sparse file)
		std::string huge = directory.path("huge.comp");
		ASSERT_TRUE(NorvaneTest::writeFile(huge, "void main() {}\n"));
		ASSERT_EQ(truncate(huge.c_str(), (off_t)5 << 30), 0);
		for(const char *operation : { "load", "loadGLSL" }) {
			ErrorLines log;
			bool status = (std::string(operation) == "load") ? shader.load(Shader::TypeCompute, huge.c_str()) : shader.loadGLSL(Shader::TypeCompute, huge.c_str());
			EXPECT_FALSE(status);
			EXPECT_EQ(log.text(), "Shader::" + std::string(operation) + "(): \"" + huge + "\" file is larger than 256 MiB\n");
		}
		// a failed preprocessing does not reach the back end
		size_t count = shader.texts.size();
		ErrorLines log;
		EXPECT_FALSE(shader.create(Shader::TypeVertex, "#fatal no\n"));
		EXPECT_EQ(shader.texts.size(), count);
		EXPECT_EQ(shader.getType(), Shader::TypeCompute);
	}

	TEST(Shader, CompileGLSL) {
		FakeShader shader;
		ASSERT_TRUE(shader.createGLSL(Shader::TypeCompute, "#if PELK_GLSL\nlayout(local_size_x = 1) in;\n#endif\nvoid main() {}\n", "COMPUTE_SHADER=1"));
		ASSERT_GE(shader.words.size(), 5u);
		EXPECT_EQ(shader.words[0], 0x07230203u);
		EXPECT_STREQ(shader.getName().get(), "COMPUTE_SHADER");
		EXPECT_EQ(std::string(shader.getMacros().get()), "COMPUTE_SHADER=1; PELK_FAKE=1; PELK_GLSL=1; _LINUX=1; __LINE__=0");

		// the error's file and line come from the line table; the macros are a verbose line of their own
		const char *includes[] = { "inc.glsl", "float fine;\nthe bad one;\n" };
		{
			NorvaneTest::LogLines verbose(Pelk::Log::Verbose);
			EXPECT_FALSE(shader.createGLSL(Shader::TypeVertex, "void main() {}\n#include \"inc.glsl\"\n", Pelk::String(), includes, 2));
			EXPECT_EQ(verbose.text(), "Compiler::compileGLSL(): unexpected \"the\"\n"
				"Shader::compile_glsl(): inc.glsl:2: the bad one;\n"
				"Shader::compile_glsl(): macros __FILE__=memory; PELK_FAKE=1; PELK_GLSL=1; _LINUX=1; __LINE__=0\n");
		}
		EXPECT_EQ(shader.getType(), Shader::TypeCompute);
		// an error after the source was read has no line
		ErrorLines log;
		EXPECT_FALSE(shader.createGLSL(Shader::TypeVertex, "float nowhere;\n", "VERTEX_SHADER=1;quiet_not"));
		EXPECT_EQ(log.text(), "Compiler::compileGLSL(): can't find entry function\n"
			"Shader::compile_glsl(): can't compile \"VERTEX_SHADER\" shader\n");
		// the first scan's errors name their line too
		struct Case {
			Shader::Type type;
			const char *src;
			const char *error;
		};
		const Case cases[] = {
			{ Shader::TypeVertex, "#version 450\n#version 460\nvoid main() {}\n",
				"Compiler::compileGLSL(): too many #version directives\nShader::compile_glsl(): memory:2: #version 460\n" },
			{ Shader::TypeVertex, "#version 450\n\n#extension GL_EXT_a : sometimes\nvoid main() {}\n",
				"Compiler::compileGLSL(): unknown #extension qualifier \"sometimes\"\nShader::compile_glsl(): memory:3: #extension GL_EXT_a : sometimes\n" },
			{ Shader::TypeCompute, "#version 450\nlayout(local_size_x = 1) in;\nlayout(local_size_w = 1) in;\nvoid main() {}\n",
				"Compiler::compileGLSL(): unknown execution qualifier \"local_size_w\"\nShader::compile_glsl(): memory:3: layout(local_size_w = 1) in;\n" },
		};
		for(const Case &c : cases) {
			log.lines.clear();
			EXPECT_FALSE(shader.createGLSL(c.type, c.src));
			EXPECT_EQ(log.text(), c.error) << c.src;
		}
	}

	TEST(ShaderThreads, Compilers) {
		{
			FakeShader keeper;
			std::atomic<uint32_t> failures(0);
			std::vector<std::thread> threads;
			for(uint32_t i = 0; i < 8; i++) {
				threads.emplace_back([&failures]() {
					FakeShader shader;
					for(uint32_t j = 0; j < 100; j++) {
						if(!shader.createGLSL(Shader::TypeCompute, compute_source)) failures++;
					}
				});
			}
			for(std::thread &thread : threads) thread.join();
			EXPECT_EQ(failures.load(), 0u);
			Pelk::AtomicLock holder(Shader::lock);
			EXPECT_EQ(Shader::compilers.size(), 8u);
			EXPECT_EQ(Shader::counter.get(), 1);
		}
		// the last shader took the compilers with it
		EXPECT_TRUE(Shader::compilers.empty());
		EXPECT_EQ(Shader::counter.get(), 0);
		FakeShader again;
		ASSERT_TRUE(again.createGLSL(Shader::TypeCompute, compute_source));
		EXPECT_EQ(Shader::compilers.size(), 1u);
	}

	TEST(Shader, Cache) {
		TempDirectory::Directory directory;
		std::string path = directory.path("shaders.cache");
		EXPECT_FALSE(Shader::hasCache());
		ASSERT_TRUE(Shader::setCache(path.c_str()));
		EXPECT_TRUE(Shader::hasCache());
		Pelk::Blob blob;
		blob.puts("compiled pipeline");
		blob.seek(0);
		EXPECT_TRUE(Shader::saveCache(Pelk::String("key"), blob));
		Shader::clearCache();
		EXPECT_FALSE(Shader::hasCache());
		// reopened: the blob comes back unchanged
		ASSERT_TRUE(Shader::setCache(path.c_str()));
		Pelk::Blob loaded;
		ASSERT_TRUE(Shader::loadCache(Pelk::String("key"), loaded));
		EXPECT_EQ(std::string((const char*)loaded.getData(), loaded.getSize()), "compiled pipeline");
		Pelk::Blob missing;
		EXPECT_FALSE(Shader::loadCache(Pelk::String("other"), missing));
		Shader::clearCache();
	}

	TEST(Shader, StaticPreprocessor) {
		EXPECT_STREQ(Shader::preprocessor("A B\n#unknown x\n", "A=%d", 3).get(), "3 B\n#unknown x\n");
		{
			ErrorLines log;
			EXPECT_STREQ(Shader::preprocessor("a\n#fatal stop\n", Pelk::String()).get(), "");
			EXPECT_EQ(log.lines.size(), 1u);
		}
		Pelk::Array<Shader::Pragma> pragmas;
		pragmas.append();
		const char *includes[] = { "p.h", "#pragma from(p)\n" };
		Pelk::String text = Shader::preprocessor("#pragma one(A)\n#include \"p.h\"\nx\n", pragmas, Pelk::String("A=2"), includes, 2);
		EXPECT_STREQ(text.get(), "\nx\n");
		ASSERT_EQ(pragmas.size(), 2u);
		EXPECT_STREQ(pragmas[0].name.get(), "one");
		EXPECT_STREQ(pragmas[0].arguments[0].get(), "2");
		EXPECT_STREQ(pragmas[1].name.get(), "from");
	}

	TEST(Shader, Parameters) {
		FakeShader source, copy;
		source.setSamplerOffset(-3);
		source.setTextureOffset(70000);
		source.setTableOffset(7);
		source.setPatchSize(300);
		source.setOutputSize(4);
		EXPECT_TRUE(source.set_parameters(&copy));
		EXPECT_FALSE(source.set_parameters((Shader*)nullptr));
		EXPECT_EQ(copy.getSamplerOffset(), -3);
		EXPECT_EQ(copy.getTextureOffset(), (int16_t)70000);
		EXPECT_EQ(copy.getTableOffset(), 7);
		EXPECT_EQ(copy.getPatchSize(), 300u & 0xff);
		EXPECT_EQ(copy.getOutputSize(), 4u);
		EXPECT_EQ(copy.getIndex(), 0u);
		EXPECT_STREQ(copy.getPlatformName(), "Vulkan");
	}

	// every offset and size distinct, so that two swapped fields show; the
	// texture offset and the patch size do not fit their fields
	void set_distinct_parameters(Shader &shader) {
		shader.setSamplerOffset(-3);
		shader.setTextureOffset(70000);
		shader.setSurfaceOffset(5);
		shader.setUniformOffset(7);
		shader.setStorageOffset(-11);
		shader.setTracingOffset(13);
		shader.setTexelOffset(17);
		shader.setTableOffset(-19);
		shader.setPatchSize(300);
		shader.setInputSize(3);
		shader.setOutputSize(4);
	}

	void expect_distinct_parameters(const Pelk::ShaderSpirv &spirv) {
		EXPECT_EQ(spirv.getSamplerOffset(), -3);
		EXPECT_EQ(spirv.getTextureOffset(), (int16_t)70000);
		EXPECT_EQ(spirv.getSurfaceOffset(), 5);
		EXPECT_EQ(spirv.getUniformOffset(), 7);
		EXPECT_EQ(spirv.getStorageOffset(), -11);
		EXPECT_EQ(spirv.getTracingOffset(), 13);
		EXPECT_EQ(spirv.getTexelOffset(), 17);
		EXPECT_EQ(spirv.getTableOffset(), -19);
		EXPECT_EQ(spirv.getPatchSize(), 300u & 0xff);
		EXPECT_EQ(spirv.getInputSize(), 3u);
		EXPECT_EQ(spirv.getOutputSize(), 4u);
	}

	// a uniform block and a storage buffer
	const char *const resources_source = "#version 450\nlayout(local_size_x = 4) in;\n"
		"layout(binding = 0) uniform Parameters { vec4 scale; };\nlayout(binding = 1) buffer Data { vec4 values[]; };\n"
		"void main() { values[gl_GlobalInvocationID.x] *= scale; }\n";

	TEST(Shader, SpirvParameters) {
		if(!SpirvFixture::hasTools()) GTEST_SKIP() << "spirv-val, glslangValidator or glslc missing";
		SpirvFixture::Compiled compiled = SpirvFixture::compile({ { "resources", "comp", 0, resources_source } });
		ASSERT_EQ(compiled.errors, "");
		TempDirectory::Directory directory;
		for(const char *tool : { "glslangValidator", "glslc" }) {
			SCOPED_TRACE(tool);
			const SpirvFixture::Words &words = compiled.modules[tool]["resources"];
			ASSERT_FALSE(words.empty());
			// from a file and from memory: the parameters reach the translator before its load
			std::string path = directory.path((std::string(tool) + ".spv").c_str());
			ASSERT_TRUE(NorvaneTest::writeFile(path, std::string((const char*)words.data(), words.size() * 4)));
			for(bool file : { true, false }) {
				std::unique_ptr<Pelk::ShaderSpirv> spirv(Pelk::ShaderSpirv::get(nullptr));
				FakeShader shader;
				shader.translator = spirv.get();
				set_distinct_parameters(shader);
				NorvaneTest::ErrorLines log;
				bool status = file ? shader.loadSPIRV(Shader::TypeCompute, path.c_str()) : shader.createSPIRV(Shader::TypeCompute, SpirvFixture::toArray(words));
				ASSERT_TRUE(status) << log.text();
				EXPECT_EQ(shader.getType(), Shader::TypeCompute);
				expect_distinct_parameters(*spirv);
				EXPECT_EQ(spirv->getNumUniforms(), 1u);
				EXPECT_EQ(spirv->getNumStorages(), 1u);
			}
		}
		FakeShader shader;
		EXPECT_FALSE(shader.set_parameters((Pelk::ShaderSpirv*)nullptr));
	}

	TEST(Shader, CompileFiles) {
		if(!SpirvFixture::hasTool("spirv-val")) GTEST_SKIP() << "spirv-val missing";
		TempDirectory::Directory directory;
		// the work group size and the constant come from the caller's macros, the block from an include
		std::string path = directory.path("main.comp");
		ASSERT_TRUE(NorvaneTest::writeFile(path, "#version 450\n#include \"common.glsl\"\nlayout(local_size_x = SIZE) in;\n"
			"layout(binding = 1) buffer Data { vec4 values[]; };\nconst float factor = FACTOR;\n"
			"void main() {\n\tconst float scaled = factor * 2.0;\n}\n"));
		ASSERT_TRUE(NorvaneTest::writeFile(directory.path("common.glsl"), "/* shared */\n"
			"layout(binding = 0) uniform Parameters { vec4 scale; };\n"));
		SpirvProbe::Probe spirv;
		FakeShader shader;
		shader.translator = &spirv;
		shader.setUniformOffset(2);
		{
			NorvaneTest::ErrorLines log;
			ASSERT_TRUE(shader.loadGLSL(Shader::TypeCompute, path.c_str(), "SIZE=%u;FACTOR=%s", 8u, "2.0")) << log.text();
		}
		std::string output;
		EXPECT_TRUE(SpirvFixture::validate(shader.words, &output)) << output;
		EXPECT_EQ(spirv.group_size[0], 8u);
		EXPECT_EQ(spirv.getNumUniforms(), 1u);
		EXPECT_EQ(spirv.getNumStorages(), 1u);
		EXPECT_EQ(spirv.getUniformOffset(), 2);
		EXPECT_STREQ(shader.getName().get(), path.c_str());
		EXPECT_EQ(shader.getType(), Shader::TypeCompute);

		// the error line, past a dropped comment line of an include, is that
		// include's own line; the back end is not reached
		const char *includes[] = { "bad.glsl", "// helpers\n\nfloat scaled(float x) { return x * undefined_name; }\n" };
		NorvaneTest::ErrorLines log;
		size_t count = shader.words.size();
		EXPECT_FALSE(shader.createGLSL(Shader::TypeFragment, "#version 450\n#include \"bad.glsl\"\nvoid main() {}\n", Pelk::String("FRAGMENT_SHADER=1"), includes, 2));
		EXPECT_EQ(log.text(), "Compiler::compileGLSL(): unexpected \"undefined_name\"\n"
			"Shader::compile_glsl(): bad.glsl:3: return x * undefined_name; }\n");
		EXPECT_EQ(shader.getType(), Shader::TypeCompute);
		EXPECT_EQ(shader.words.size(), count);
	}

} // namespace
