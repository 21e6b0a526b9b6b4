// Start-up unit of the platform code: its numbered steps and the slots that
// the translator prototypes and the null handles fill, in their order; the
// shader statics it makes are live and empty before any test runs.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <cstring>

#include <foundation/PelkShader.h>
#include <format/shader/PelkShaderSpirv.h>

#include <NorvaneTest.h>

namespace {

	// Each hit runs from the end of the mark to the line's newline, so "// slot: targets" gives
	// "targets". A last line without a newline works too: end becomes npos, substr stops at the
	// end of the text, and the next find ends the loop. The mark must not be empty, or the search
	// would stay on the same newline forever.
	std::vector<std::string> marked_lines(const std::string &text, const std::string &mark) {
		std::vector<std::string> ret;
		size_t position = 0;
		while((position = text.find(mark, position)) != std::string::npos) {
			size_t end = text.find('\n', position);
			ret.push_back(text.substr(position + mark.size(), end - position - mark.size()));
			position = end;
		}
		return ret;
	}

	// Reads the start-up source as text, so the numbered and slot comments in it are part of what
	// is tested: rewording one of them breaks this test.
	TEST(PlatformStartup, Slots) {
		std::string text = NorvaneTest::readFileText(NorvaneTest::sourcePath("source/platform/NorvaneStartup.cpp"));
		ASSERT_FALSE(text.empty());
		std::vector<std::string> slots = {
			"translator CU", "translator GLSL_GL", "translator GLSL_GLES", "translator GL_SPV", "back ends",
			"queries, fences", "targets", "buffers", "shaders", "samplers", "textures", "tracings",
			"kernels, pipelines, traversals", "recorders", "contexts", "surfaces", "devices, windows",
		};
		// Comparing whole vectors makes a missing, an extra and a swapped slot fail alike.
		EXPECT_EQ(marked_lines(text, "// slot: "), slots);
		// the steps in order: statics, registry, prototypes, null handles
		size_t statics = text.find("// 1. "), registry = text.find("// 2. "), prototypes = text.find("// 3. "), handles = text.find("// 4. ");
		EXPECT_LT(statics, registry);
		EXPECT_LT(registry, prototypes);
		EXPECT_LT(prototypes, handles);
		// A step that is not found gives npos, the largest size_t, which fails as the left side of
		// a comparison above. The last step is only a right side there, where npos would pass, so
		// it needs its own check.
		EXPECT_NE(handles, std::string::npos);
		// the statics in their order of construction
		std::vector<std::string> order = { "Shader::lock;", "Shader::cache;", "Shader::global;", "Shader::includes;", "Shader::counter;", "Shader::compilers;" };
		size_t previous = 0;
		for(const std::string &name : order) {
			size_t position = text.find(name);
			// A missing name gives npos, which would pass the order check below.
			EXPECT_NE(position, std::string::npos) << name;
			EXPECT_GT(position, previous) << name;
			previous = position;
		}
	}

	TEST(PlatformStartup, NullGroups) {
		std::string text = NorvaneTest::readFileText(NorvaneTest::sourcePath("source/platform/NorvaneStartup.cpp"));
		// each null handle stands in its group, after the group's slot and before the next one
		struct Group {
			const char *slot;
			const char *next;
			std::vector<std::string> classes;
		};
		const Group groups[] = {
			{ "// slot: queries, fences", "// slot: targets", { "Query", "Fence" } },
			{ "// slot: buffers", "// slot: shaders", { "Buffer", "BufferTable" } },
			{ "// slot: shaders", "// slot: samplers", { "Shader", "ShaderCompiler" } },
			{ "// slot: samplers", "// slot: textures", { "Sampler" } },
			{ "// slot: textures", "// slot: tracings", { "Texture", "TextureTable" } },
			{ "// slot: contexts", "// slot: surfaces", { "Context" } },
			{ "// slot: surfaces", "// slot: devices, windows", { "Surface" } },
			{ "// slot: devices, windows", "} // namespace Norvane", { "Device", "Window" } },
		};
		for(const Group &group : groups) {
			size_t begin = text.find(group.slot), end = text.find(group.next);
			ASSERT_LT(begin, end) << group.slot;
			size_t previous = begin;
			for(const std::string &name : group.classes) {
				// in the group's order
				size_t position = text.find("NORVANE_HANDLE_DEFINE_NULL(" + name + ")");
				EXPECT_GT(position, previous) << name;
				// Also catches a handle that is not defined at all, since its npos passes the
				// check above but is not below end.
				EXPECT_LT(position, end) << name;
				previous = position;
			}
		}
	}

	TEST(PlatformStartup, Translators) {
		// the four prototypes, each in its slot in that order, and no other format
		std::string text = NorvaneTest::readFileText(NorvaneTest::sourcePath("source/platform/NorvaneStartup.cpp"));
		// The slot texts end in a newline so that "GLSL_GL" cannot match the slot line of
		// "GLSL_GLES".
		const struct { const char *slot; const char *line; const char *name; } prototypes[] = {
			{ "// slot: translator CU\n", "ShaderSpirvCU shader_spirv_cu(\"CU\", ShaderSpirvCU::CompilerCU);\n", "CU" },
			{ "// slot: translator GLSL_GL\n", "ShaderSpirvGLSL shader_spirv_glsl_gl(\"GLSL_GL\", 45, 0);\n", "GLSL_GL" },
			{ "// slot: translator GLSL_GLES\n", "ShaderSpirvGLSL shader_spirv_glsl_gles(\"GLSL_GLES\", 0, 32);\n", "GLSL_GLES" },
			{ "// slot: translator GL_SPV\n", "ShaderSpirvGL shader_spirv_gl(\"GL_SPV\");\n", "GL_SPV" },
		};
		for(const auto &prototype : prototypes) {
			size_t slot = text.find(prototype.slot);
			ASSERT_NE(slot, std::string::npos) << prototype.slot;
			// Skips only tabs and spaces after the slot line, so the prototype must stand on the
			// very next line; even a blank line between them makes the two positions differ.
			EXPECT_EQ(text.find(prototype.line), text.find_first_not_of("\t ", slot + strlen(prototype.slot))) << prototype.line;
			EXPECT_TRUE(Pelk::ShaderSpirv::check(prototype.name)) << prototype.name;
		}
		size_t count = 0;
		// Counts over the whole text, so a fifth prototype fails the test wherever it stands.
		for(size_t position = text.find(" shader_spirv_"); position != std::string::npos; position = text.find(" shader_spirv_", position + 1)) count++;
		EXPECT_EQ(count, 4u);
		for(const char *format : { "MSL", "HIP", "HLSL_DXIL", "HLSL_DXBC", "WGSL", "GLSL" }) EXPECT_FALSE(Pelk::ShaderSpirv::check(format)) << format;
	}

	// These values come from the running process. They hold only while nothing earlier in the same
	// process leaves a cache, a macro or a compiler behind or moves the counter.
	TEST(PlatformStartup, ShaderStatics) {
		EXPECT_FALSE(Pelk::Shader::hasCache());
		EXPECT_EQ(Pelk::Shader::counter.get(), 0);
		EXPECT_TRUE(Pelk::Shader::compilers.empty());
		EXPECT_TRUE(Pelk::Shader::global.macros.empty());
		EXPECT_EQ(Pelk::Shader::global.line, 0u);
		EXPECT_FALSE((bool)Pelk::Shader::lock);
	}

} // namespace
