// The interface read from a module: the kind, set, binding and array size of
// every resource glslang's module of a text uses, in set and binding order;
// push constants; resources the functions never touch are left out.
#include <string>
#include <vector>

#include <foundation/PelkShaderInterface.h>

#include <NorvaneTest.h>

#if NORVANE_TEST_SPIRV_GLSLANG
	#include "../spirv/SpirvGlslang.h"
#endif

namespace {

	using namespace Pelk;

#if NORVANE_TEST_SPIRV_GLSLANG

	// Joins the resources in the order getResources gives them, so one string comparison checks
	// kind, set, binding, count and order together. Six textures at set 0, binding 2 read "texture
	// 0.2x6;", and push constants come last.
	std::string describe(const ShaderInterface &interface) {
		std::string ret;
		for(const ShaderInterface::Resource &resource : interface.getResources()) {
			ret += std::string(ShaderInterface::getKindName(resource.kind)) + " " + std::to_string(resource.set) + "." + std::to_string(resource.binding) + "x" + std::to_string(resource.count) + ";";
		}
		if(interface.hasPushConstants()) ret += "push;";
		return ret;
	}

	TEST(ShaderInterface, KindsOfGlslangModules) {
		struct Case {
			const char *declarations;
			const char *body;
			const char *expected;
		};
		// Nested dimensions are multiplied, so t[3][2] gives x6. An unsized array of images gives
		// x0, while a block gives x1 even when its last member is unsized. The first case expects
		// no "storage 0.0x1;" because its body never touches o.
		const Case cases[] = {
			{ "layout(set = 2, binding = 1) uniform U { uint u; };\nlayout(set = 0, binding = 3) buffer S { uint s[]; };\n", "s[0] = u;", "storage 0.3x1;uniform 2.1x1;" },
			{ "layout(set = 0, binding = 2) uniform texture2D t[3][2];\nlayout(set = 0, binding = 3) uniform sampler p;\n", "o[0] = uint(texture(sampler2D(t[1][1], p), vec2(0.0)).x);", "storage 0.0x1;texture 0.2x6;sampler 0.3x1;" },
			{ "layout(set = 1, binding = 0) uniform sampler2D c;\nlayout(set = 1, binding = 1) uniform samplerBuffer b;\nlayout(set = 1, binding = 2, r32ui) uniform uimageBuffer w;\n", "o[0] = uint(texture(c, vec2(0.0)).x + texelFetch(b, 0).x) + imageLoad(w, 0).x;", "storage 0.0x1;combined sampler 1.0x1;texel 1.1x1;surface texel 1.2x1;" },
			{ "layout(set = 1, binding = 4, rgba8) uniform readonly image2D i[];\nlayout(push_constant) uniform P { uint n; };\n", "o[0] = uint(imageLoad(i[n], ivec2(0)).x);", "storage 0.0x1;surface 1.4x0;push;" },
			// declared, never used
			{ "layout(set = 3, binding = 3) uniform U { uint u; };\nlayout(set = 3, binding = 4) uniform texture2D t;\n", "o[0] = 1u;", "storage 0.0x1;" },
		};
		for(const Case &test : cases) {
			// Each source gets the output buffer at 0.0, so a body that writes o adds "storage
			// 0.0x1;" to what the case declares itself.
			std::string src = std::string("#version 460\n#extension GL_EXT_nonuniform_qualifier : enable\nlayout(local_size_x = 1) in;\nlayout(set = 0, binding = 0) buffer O { uint o[]; };\n") + test.declarations + "void main() { " + test.body + " }\n";
			SCOPED_TRACE(src);
			std::string error;
			std::vector<uint32_t> words = SpirvGlslang::compile(ShaderType::TypeCompute, src, &error);
			// No words means the text did not compile. Stopping here shows the compiler's message
			// instead of a later load failure.
			ASSERT_FALSE(words.empty()) << error;
			Array<uint32_t> module;
			module.append(words.data(), (uint32_t)words.size());
			ShaderInterface interface;
			ASSERT_TRUE(interface.load(module));
			EXPECT_EQ(describe(interface), test.expected);
		}
	}

#endif

	// The words open with the SPIR-V magic number and a five-word header. The next word claims
	// four words in its high half, but only two are left, so load must fail and leave no resources
	// behind.
	TEST(ShaderInterface, MalformedWords) {
		// a header, then an instruction running past the end
		const uint32_t words[] = { 0x07230203u, 0x00010000u, 0u, 8u, 0u, (4u << 16) | 59u, 1u };
		Array<uint32_t> module;
		module.append(words, 7);
		ShaderInterface interface;
		EXPECT_FALSE(interface.load(module));
		EXPECT_TRUE(interface.getResources().empty());
	}

} // namespace
