// Start-up unit of the platform code: its numbered steps and the slots that
// the translator prototypes and the null handles fill, in their order; the
// shader statics it makes are live and empty before any test runs.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <foundation/PelkShader.h>

#include <NorvaneTest.h>

namespace {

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

	TEST(PlatformStartup, Slots) {
		std::string text = NorvaneTest::readFileText(NorvaneTest::sourcePath("source/platform/NorvaneStartup.cpp"));
		ASSERT_FALSE(text.empty());
		std::vector<std::string> slots = {
			"translator CU", "translator GLSL_GL", "translator GLSL_GLES", "translator GL_SPV", "back ends",
			"queries, fences", "targets", "buffers", "shaders", "samplers", "textures", "tracings",
			"kernels, pipelines, traversals", "recorders", "contexts", "surfaces", "devices, windows",
		};
		EXPECT_EQ(marked_lines(text, "// slot: "), slots);
		// the steps in order: statics, registry, prototypes, null handles
		size_t statics = text.find("// 1. "), registry = text.find("// 2. "), prototypes = text.find("// 3. "), handles = text.find("// 4. ");
		EXPECT_LT(statics, registry);
		EXPECT_LT(registry, prototypes);
		EXPECT_LT(prototypes, handles);
		EXPECT_NE(handles, std::string::npos);
		// the statics in their order of construction
		std::vector<std::string> order = { "Shader::lock;", "Shader::cache;", "Shader::global;", "Shader::includes;", "Shader::counter;", "Shader::compilers;" };
		size_t previous = 0;
		for(const std::string &name : order) {
			size_t position = text.find(name);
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
			{ "// slot: samplers", "// slot: textures", { "Sampler" } },
			{ "// slot: textures", "// slot: tracings", { "Texture", "TextureTable" } },
			{ "// slot: contexts", "// slot: surfaces", { "Context" } },
			{ "// slot: surfaces", "// slot: devices, windows", { "Surface" } },
			{ "// slot: devices, windows", "} // namespace Norvane", { "Device", "Window" } },
		};
		for(const Group &group : groups) {
			size_t begin = text.find(group.slot), end = text.find(group.next);
			ASSERT_LT(begin, end) << group.slot;
			for(const std::string &name : group.classes) {
				size_t position = text.find("NORVANE_HANDLE_DEFINE_NULL(" + name + ")");
				EXPECT_GT(position, begin) << name;
				EXPECT_LT(position, end) << name;
			}
		}
	}

	TEST(PlatformStartup, ShaderStatics) {
		EXPECT_FALSE(Pelk::Shader::hasCache());
		EXPECT_EQ(Pelk::Shader::counter.get(), 0);
		EXPECT_TRUE(Pelk::Shader::compilers.empty());
		EXPECT_TRUE(Pelk::Shader::global.macros.empty());
		EXPECT_EQ(Pelk::Shader::global.line, 0u);
		EXPECT_FALSE((bool)Pelk::Shader::lock);
	}

} // namespace
