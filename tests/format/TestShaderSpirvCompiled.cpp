// SPIR-V module reader on the output of glslangValidator -V and glslc, made
// once at test time for every stage and checked by spirv-val: the stage, the entry
// point, resource counts and their order, built-ins and depth sampling.
#include <map>
#include <string>
#include <vector>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include "SpirvFixture.h"
#include "SpirvProbe.h"

using namespace Pelk;
using NorvaneTest::LogLines;
using SpirvProbe::Probe;

namespace {

	const char *const tools[] = { "glslangValidator", "glslc" };

	std::vector<SpirvFixture::Source> get_sources();

	// modules are compiled when a test first needs them, each batch by one start of each tool
	class ShaderSpirvCompiled : public testing::Test {
	protected:
		static void TearDownTestSuite() { modules.clear(); }
		void SetUp() override {
			if(!SpirvFixture::hasTools()) GTEST_SKIP() << "spirv-val, glslangValidator or glslc missing";
		}
		void compile(const std::vector<std::string> &names) {
			std::vector<SpirvFixture::Source> sources;
			for(const SpirvFixture::Source &source : get_sources()) {
				for(const std::string &name : names) {
					if(name == source.name && !modules["glslc"].count(name)) sources.push_back(source);
				}
			}
			if(sources.empty()) return;
			SpirvFixture::Compiled compiled = SpirvFixture::compile(sources);
			ASSERT_EQ(compiled.errors, "");
			for(const auto &tool : compiled.modules) modules[tool.first].insert(tool.second.begin(), tool.second.end());
		}
		// the module of a tool, valid by spirv-val, loaded
		void load(Probe &spirv, const char *tool, const char *name) {
			compile({ name });
			if(HasFatalFailure()) return;
			const SpirvFixture::Words &words = modules[tool][name];
			ASSERT_FALSE(words.empty()) << name;
			LogLines log;
			ASSERT_TRUE(spirv.load(SpirvFixture::toArray(words))) << log.text();
			EXPECT_TRUE(log.lines.empty()) << log.text();
		}
		static std::map<std::string, std::map<std::string, SpirvFixture::Words>> modules;
	};

	std::map<std::string, std::map<std::string, SpirvFixture::Words>> ShaderSpirvCompiled::modules;

	struct Stage {
		const char *stage;
		uint32_t model;
		const char *source;
	};

	const Stage stages[] = {
		{ "vert", 0, "#version 450\nlayout(location = 0) in vec4 p;\nvoid main() { gl_Position = p; }\n" },
		{ "tesc", 1, "#version 450\nlayout(vertices = 3) out;\nvoid main() { gl_TessLevelOuter[0] = 1.0; gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position; }\n" },
		{ "tese", 2, "#version 450\nlayout(triangles) in;\nvoid main() { gl_Position = gl_in[0].gl_Position * gl_TessCoord.x; }\n" },
		{ "geom", 3, "#version 450\nlayout(points) in;\nlayout(points, max_vertices = 1) out;\nvoid main() { gl_Position = gl_in[0].gl_Position; EmitVertex(); EndPrimitive(); }\n" },
		{ "frag", 4, "#version 450\nlayout(location = 0) out vec4 c;\nvoid main() { c = gl_FragCoord; if(c.x > 1.0) discard; }\n" },
		{ "comp", 5, "#version 450\nlayout(local_size_x = 8, local_size_y = 2) in;\nlayout(binding = 0) buffer B { uint v[]; };\nvoid main() { for(uint i = 0; i < 4; i++) v[gl_GlobalInvocationID.x] += i; }\n" },
		{ "task", 5364, "#version 460\n#extension GL_EXT_mesh_shader : require\nlayout(local_size_x = 1) in;\nvoid main() { EmitMeshTasksEXT(1, 1, 1); }\n" },
		{ "mesh", 5365, "#version 460\n#extension GL_EXT_mesh_shader : require\nlayout(local_size_x = 1) in;\nlayout(triangles, max_vertices = 3, max_primitives = 1) out;\n"
			"void main() { SetMeshOutputsEXT(3, 1); gl_MeshVerticesEXT[0].gl_Position = vec4(0); gl_PrimitiveTriangleIndicesEXT[0] = uvec3(0, 1, 2); }\n" },
		{ "rgen", 5313, "#version 460\n#extension GL_EXT_ray_tracing : require\nlayout(binding = 0) uniform accelerationStructureEXT tlas;\nlayout(location = 0) rayPayloadEXT vec4 payload;\n"
			"void main() { traceRayEXT(tlas, 0, 0xff, 0, 0, 0, vec3(0), 0.0, vec3(0, 0, 1), 100.0, 0); }\n" },
		{ "rint", 5314, "#version 460\n#extension GL_EXT_ray_tracing : require\nhitAttributeEXT vec2 h;\nvoid main() { h = vec2(0); reportIntersectionEXT(1.0, 0u); }\n" },
		{ "rahit", 5315, "#version 460\n#extension GL_EXT_ray_tracing : require\nlayout(location = 0) rayPayloadInEXT vec4 payload;\nvoid main() { payload = vec4(gl_HitTEXT); }\n" },
		{ "rchit", 5316, "#version 460\n#extension GL_EXT_ray_tracing : require\nlayout(location = 0) rayPayloadInEXT vec4 payload;\nvoid main() { payload = vec4(1.0); }\n" },
		{ "rmiss", 5317, "#version 460\n#extension GL_EXT_ray_tracing : require\nlayout(location = 0) rayPayloadInEXT vec4 payload;\nvoid main() { payload = vec4(0.0); }\n" },
		{ "rcall", 5318, "#version 460\n#extension GL_EXT_ray_tracing : require\nlayout(location = 0) callableDataInEXT vec4 data;\nvoid main() { data = vec4(2.0); }\n" },
	};

	const char *const resources_source =
		"#version 450\n"
		"layout(binding = 6) uniform sampler2D combined;\n"
		"layout(binding = 0) uniform sampler s;\n"
		"layout(binding = 5) buffer B { vec4 b[]; };\n"
		"layout(binding = 1) uniform texture2D t;\n"
		"layout(binding = 2, rgba8) uniform readonly image2D image;\n"
		"layout(binding = 4) uniform U { vec4 u; };\n"
		"layout(binding = 3) uniform samplerBuffer texels;\n"
		"layout(location = 1) in vec4 second;\n"
		"layout(location = 0) in vec4 first;\n"
		"layout(location = 0) out vec4 color;\n"
		"void main() { color = texture(sampler2D(t, s), first.xy) + imageLoad(image, ivec2(0)) + texelFetch(texels, 0) + u + b[0] + texture(combined, second.xy); }\n";

	const char *const builtins_source = "#version 450\nlayout(location = 0) in vec4 p;\nvoid main() { gl_Position = p * float(gl_VertexIndex); gl_PointSize = 1.0; }\n";

	const char *const depth_source =
		"#version 450\n"
		"layout(binding = 0) uniform texture2D depth;\n"
		"layout(binding = 1) uniform samplerShadow compare;\n"
		"layout(binding = 2) uniform texture2D plain;\n"
		"layout(binding = 3) uniform sampler linear;\n"
		"layout(location = 0) out vec4 c;\n"
		"void main() { c = vec4(texture(sampler2DShadow(depth, compare), vec3(0.5)) + texture(sampler2D(plain, linear), vec2(0.5)).x); }\n";

	std::vector<SpirvFixture::Source> get_sources() {
		std::vector<SpirvFixture::Source> ret;
		for(const Stage &stage : stages) ret.push_back({ stage.stage, stage.stage, 0, stage.source });
		ret.push_back({ "resources", "frag", 1, resources_source });
		ret.push_back({ "builtins", "vert", 1, builtins_source });
		ret.push_back({ "depth", "frag", 2, depth_source });
		return ret;
	}

	TEST_F(ShaderSpirvCompiled, EveryStage) {
		std::vector<std::string> names;
		for(const Stage &stage : stages) names.push_back(stage.stage);
		compile(names);
		for(const char *tool : tools) {
			for(const Stage &stage : stages) {
				SCOPED_TRACE(std::string(tool) + " " + stage.stage);
				Probe spirv;
				load(spirv, tool, stage.stage);
				if(HasFatalFailure()) return;
				EXPECT_EQ(spirv.execution_model, stage.model);
				EXPECT_EQ(spirv.entry_name, "main");
				ASSERT_FALSE(spirv.functions.empty());
				EXPECT_EQ(spirv.functions.back(), spirv.entry_target);
				EXPECT_FALSE(spirv.blocks.empty());
			}
		}
	}

	TEST_F(ShaderSpirvCompiled, ResourceCountsAndOrder) {
		for(const char *tool : tools) {
			SCOPED_TRACE(tool);
			Probe spirv;
			load(spirv, tool, "resources");
			if(HasFatalFailure()) return;
			EXPECT_EQ(spirv.getNumSamplers(), 1u);
			EXPECT_EQ(spirv.getNumTextures(), 1u);
			EXPECT_EQ(spirv.getNumSurfaces(), 1u);
			EXPECT_EQ(spirv.getNumTexels(), 1u);
			EXPECT_EQ(spirv.getNumUniforms(), 1u);
			EXPECT_EQ(spirv.getNumStorages(), 1u);
			EXPECT_EQ(spirv.getNumTracings(), 0u);
			// by storage class, then by binding
			std::string bindings;
			for(uint32_t id : spirv.uniforms) bindings += std::to_string(spirv.attributes[id].decorations.find(33u)->data);
			EXPECT_EQ(bindings, "0123645");
			ASSERT_EQ(spirv.inputs.size(), 2u);
			EXPECT_EQ(spirv.attributes[spirv.inputs[0]].name, "first");
			EXPECT_EQ(spirv.attributes[spirv.inputs[1]].name, "second");
			ASSERT_EQ(spirv.outputs.size(), 1u);
			EXPECT_EQ(spirv.attributes[spirv.outputs[0]].name, "color");
		}
	}

	TEST_F(ShaderSpirvCompiled, TracingResources) {
		for(const char *tool : tools) {
			SCOPED_TRACE(tool);
			Probe spirv;
			load(spirv, tool, "rgen");
			if(HasFatalFailure()) return;
			EXPECT_EQ(spirv.getNumTracings(), 1u);
			ASSERT_EQ(spirv.outputs.size(), 1u);
			EXPECT_EQ(spirv.attributes[spirv.outputs[0]].name, "payload");
		}
	}

	TEST_F(ShaderSpirvCompiled, BuiltinsOfVertexShader) {
		for(const char *tool : tools) {
			SCOPED_TRACE(tool);
			Probe spirv;
			load(spirv, tool, "builtins");
			if(HasFatalFailure()) return;
			// Position 0, PointSize 1, VertexIndex 42, through the per-vertex block and a variable
			EXPECT_TRUE(spirv.builtins.find(0u));
			EXPECT_TRUE(spirv.builtins.find(1u));
			EXPECT_TRUE(spirv.builtins.find(42u));
			EXPECT_EQ(spirv.builtins.size(), 3u);
			ASSERT_EQ(spirv.inputs.size(), 1u);
			EXPECT_EQ(spirv.attributes[spirv.inputs[0]].name, "p");
			EXPECT_TRUE(spirv.outputs.empty());
			EXPECT_EQ(spirv.interfaces.size(), 2u);
		}
	}

	TEST_F(ShaderSpirvCompiled, DepthSampling) {
		for(const char *tool : tools) {
			SCOPED_TRACE(tool);
			Probe spirv;
			load(spirv, tool, "depth");
			if(HasFatalFailure()) return;
			uint32_t depth = spirv.find("depth"), compare = spirv.find("compare"), plain = spirv.find("plain");
			ASSERT_NE(depth, 0xffffffffu);
			ASSERT_TRUE(spirv.shadows.find(depth));
			ASSERT_TRUE(spirv.shadows.find(compare));
			EXPECT_FALSE(spirv.shadows.find(plain));
			// the variables lead to the sampled image type, which leads to its image's type
			uint32_t sampled = spirv.shadows.find(depth)->data;
			EXPECT_EQ(spirv.shadows.find(compare)->data, sampled);
			ASSERT_TRUE(spirv.shadows.find(sampled));
			EXPECT_EQ(spirv.get_opcode(spirv.at(spirv.shadows.find(sampled)->data)), 25u);
		}
	}

} // namespace
