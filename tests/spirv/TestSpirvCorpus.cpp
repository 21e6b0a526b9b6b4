// The shader corpus builds and validates, and covers every graphics stage and compute.
#include <set>

#include <NorvaneTest.h>

#if NORVANE_TEST_SPIRV_GLSLANG

#include "SpirvCorpus.h"

namespace {

	TEST(SpirvCorpus, BuildsAndCovers) {
		std::string errors;
		const std::vector<SpirvCorpus::Shader> &shaders = SpirvCorpus::get(&errors);
		EXPECT_EQ(errors, "");
		std::set<uint32_t> stages;
		for(const SpirvCorpus::Shader &shader : shaders) {
			stages.insert(shader.type);
			if(shader.type == Pelk::ShaderType::TypeCompute) {
				std::string result = shader.get("result");
				EXPECT_TRUE(result == "exact" || result == "float") << shader.name;
			}
			// every pipeline starts with a vertex shader that says how to draw
			if(shader.type != Pelk::ShaderType::TypeCompute) {
				std::vector<const SpirvCorpus::Shader*> group = SpirvCorpus::getGroup(shader.group);
				ASSERT_FALSE(group.empty());
				EXPECT_EQ(group[0]->type, Pelk::ShaderType::TypeVertex) << shader.name;
				EXPECT_NE(group[0]->getu32("vertices", 0, 0), 0u) << shader.name;
				EXPECT_EQ(group.back()->type, Pelk::ShaderType::TypeFragment) << shader.name;
			}
		}
		EXPECT_GE(shaders.size(), 40u);
		EXPECT_EQ(stages.size(), 6u);
	}

} // namespace

#endif
