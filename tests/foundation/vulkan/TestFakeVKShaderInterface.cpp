// The bindings a shader uses held to the declaration of its kernel, pipeline
// or traversal on the scripted driver: each shader that breaks the scheme
// (no set qualifiers, a binding past the declaration, another descriptor
// type, a larger array, push constants, a stage the binding is not declared
// for) is refused with its line before any layout or pipeline is made, and
// shaders that follow it, or declare more than they use, still create.
#include <string>

#include <foundation/vulkan/PelkVKKernel.h>
#include <foundation/vulkan/PelkVKPipeline.h>
#include <foundation/vulkan/PelkVKShader.h>

#include "../../platform/vulkan/FakeVK.h"

namespace {

	using namespace Pelk;
	using NorvaneTest::LogLines;

	// Runs tables of shaders against declarations: each case declares bindings on a fresh kernel
	// or pipeline, compiles its GLSL, and only then calls create(), where the two are compared.
	// The expected log line also decides the expected result, an empty one meaning that create()
	// succeeds. made() is read before and after create() to show that a refusal came before any
	// Vulkan layout or pipeline. One further test gives a kernel an existing pipeline layout, for
	// which the comparison is skipped.
	class FakeVKShaderInterface : public NorvaneTest::FakeVK {
		protected:
			// set layouts, pipeline layouts and pipelines made so far
			uint32_t made() {
				// Sums objects created, not objects alive, so a layout made and destroyed again
				// within a refused create() would still show.
				return driver.counts(VK_OBJECT_TYPE_DESCRIPTOR_SET_LAYOUT).created + driver.counts(VK_OBJECT_TYPE_PIPELINE_LAYOUT).created + driver.counts(VK_OBJECT_TYPE_PIPELINE).created;
			}
	};

	// One kernel to create: the declaration to apply, the compute source to hold against it, and
	// the exact log text expected.
	struct KernelCase {
		const char *name;
		// A plain function pointer is enough because the lambdas in the table capture nothing.
		void (*declare)(VKKernel &kernel);
		const char *src;
		// the Error line, empty for a kernel that creates
		const char *error;
	};

	// Within set 0 the storages are numbered after the uniforms, so one uniform and one storage
	// take bindings 0 and 1, while two storages alone take 0 and 1 and leave binding 2 undeclared.
	// A texture array takes as many numbers as it has elements: with three textures and an array
	// of 2 at 0, the single texture sits at binding 2. A shader may use fewer elements than
	// declared, 3 of 4, but not more, 4 of 2.
	const KernelCase kernel_cases[] = {
		// the scheme: set 0 holds the uniform (binding 0) and the storage (1), set 1 the texture (0)
		{ "no set qualifiers", [](VKKernel &k) { k.setUniforms(1).setStorages(1).setTextures(1); },
			"layout(local_size_x = 1) in;\n"
			"layout(binding = 0) uniform Scale { uint scale; };\n"
			"layout(binding = 1) buffer Out { uint result[]; };\n"
			"layout(binding = 2) uniform texture2D image;\n"
			"void main() { result[0] = scale + uint(texelFetch(image, ivec2(0), 0).x); }\n",
			"VKKernel::create(): compute shader: texture binding 2 of set 0 is not declared\n" },
		{ "storage in a set past the declaration", [](VKKernel &k) { k.setUniforms(1).setStorages(1); },
			"layout(local_size_x = 1) in;\n"
			"layout(set = 0, binding = 0) uniform Scale { uint scale; };\n"
			"layout(set = 1, binding = 1) buffer Out { uint result[]; };\n"
			"void main() { result[0] = scale; }\n",
			"VKKernel::create(): compute shader: storage binding 1 of set 1 is not declared\n" },
		{ "binding past the declaration", [](VKKernel &k) { k.setStorages(2); },
			"layout(local_size_x = 1) in;\n"
			"layout(set = 0, binding = 1) buffer In { uint values[]; };\n"
			"layout(set = 0, binding = 2) buffer Out { uint result[]; };\n"
			"void main() { result[0] = values[0]; }\n",
			"VKKernel::create(): compute shader: storage binding 2 of set 0 is not declared\n" },
		{ "uniform block at a storage binding", [](VKKernel &k) { k.setUniforms(1).setStorages(1); },
			"layout(local_size_x = 1) in;\n"
			"layout(set = 0, binding = 0) uniform Scale { uint scale; };\n"
			"layout(set = 0, binding = 1) uniform Bias { uint bias; };\n"
			"layout(set = 0, binding = 2) buffer Out { uint result[]; };\n"
			"void main() { result[0] = scale + bias; }\n",
			"VKKernel::create(): compute shader: uniform binding 1 of set 0 is declared as storage\n" },
		{ "surface at a texture binding", [](VKKernel &k) { k.setStorages(1).setTextures(1); },
			"layout(local_size_x = 1) in;\n"
			"layout(set = 0, binding = 0) buffer Out { uint result[]; };\n"
			"layout(set = 1, binding = 0, r32ui) uniform readonly uimage2D image;\n"
			"void main() { result[0] = imageLoad(image, ivec2(0)).x; }\n",
			"VKKernel::create(): compute shader: surface binding 0 of set 1 is declared as texture\n" },
		{ "array above the declared one", [](VKKernel &k) { k.setStorages(1).setTextures(2).setTextureArray(0, 2, true); },
			"layout(local_size_x = 1) in;\n"
			"layout(set = 0, binding = 0) buffer Out { uint result[]; };\n"
			"layout(set = 1, binding = 0) uniform texture2D images[4];\n"
			"void main() { result[0] = uint(texelFetch(images[3], ivec2(0), 0).x); }\n",
			"VKKernel::create(): compute shader: texture binding 0 of set 1 has 4 elements, declared 2\n" },
		{ "push constants", [](VKKernel &k) { k.setStorages(1); },
			"layout(local_size_x = 1) in;\n"
			"layout(set = 0, binding = 0) buffer Out { uint result[]; };\n"
			"layout(push_constant) uniform Count { uint count; };\n"
			"void main() { result[0] = count; }\n",
			"VKKernel::create(): compute shader: push constants are not declared\n" },
		{ "resources without a declaration", [](VKKernel &) {},
			"layout(local_size_x = 1) in;\n"
			"layout(set = 0, binding = 0) buffer Out { uint result[]; };\n"
			"void main() { result[0] = 1u; }\n",
			"VKKernel::create(): compute shader: storage binding 0 of set 0 is not declared\n" },
		// what follows the scheme, or is declared but unused, creates
		{ "the scheme", [](VKKernel &k) { k.setUniforms(1).setStorages(1).setTextures(3).setTextureArray(0, 2, true).setSamplers(1); },
			"layout(local_size_x = 1) in;\n"
			"layout(set = 0, binding = 0) uniform Scale { uint scale; };\n"
			"layout(set = 0, binding = 1) buffer Out { uint result[]; };\n"
			"layout(set = 1, binding = 0) uniform texture2D images[2];\n"
			"layout(set = 1, binding = 2) uniform texture2D single;\n"
			"layout(set = 2, binding = 0) uniform sampler point;\n"
			"void main() { result[0] = scale + uint(texelFetch(images[1], ivec2(0), 0).x + textureLod(sampler2D(single, point), vec2(0.0), 0.0).x); }\n",
			"" },
		{ "a smaller array", [](VKKernel &k) { k.setStorages(1).setTextures(4).setTextureArray(0, 4, true); },
			"layout(local_size_x = 1) in;\n"
			"layout(set = 0, binding = 0) buffer Out { uint result[]; };\n"
			"layout(set = 1, binding = 0) uniform texture2D images[3];\n"
			"void main() { result[0] = uint(texelFetch(images[2], ivec2(0), 0).x); }\n",
			"" },
		{ "declared but unused", [](VKKernel &k) { k.setUniforms(2).setStorages(2); },
			"layout(local_size_x = 1) in;\n"
			"layout(set = 0, binding = 3) buffer Out { uint result[]; };\n"
			"layout(set = 4, binding = 9) buffer Never { uint never[]; };\n"
			"void main() { result[0] = 1u; }\n",
			"" },
	};

	TEST_F(FakeVKShaderInterface, Kernels) {
		ASSERT_NE(openAdapter(), nullptr);
		// In the case with unused declarations, two uniforms take bindings 0 and 1, so the
		// storages are 2 and 3 and the shader's binding 3 fits. Its other block, in set 4, is
		// declared in the source but not used by main(), and does not cause a refusal.
		for(const KernelCase &test : kernel_cases) {
			SCOPED_TRACE(test.name);
			VKKernel kernel(0);
			test.declare(kernel);
			// Compiling has to succeed for the refused cases as well: a shader alone knows nothing
			// of the declaration, and the mismatch is found by create().
			ASSERT_TRUE(kernel.createShaderGLSL(test.src));
			// Read after the shader is compiled and right before create(), so the difference
			// belongs to create() alone.
			uint32_t before = made();
			LogLines log;
			bool refused = (test.error[0] != '\0');
			EXPECT_EQ(kernel.create(), !refused);
			// Compares the whole text, so a refusal logs exactly one line and a successful create
			// logs nothing.
			EXPECT_EQ(log.text(), test.error);
			EXPECT_EQ(kernel.isCreated(), !refused);
			// a refused kernel made no layout and no pipeline
			if(refused) {
				EXPECT_EQ(made(), before);
			}
		}
	}

	TEST_F(FakeVKShaderInterface, AdoptedLayoutIsNotChecked) {
		ASSERT_NE(openAdapter(), nullptr);
		// the declaration of a kernel with an adopted layout says nothing of that layout
		VKKernel kernel(0, (VkPipelineLayout)(uintptr_t)0x1234);
		// This source uses a storage at binding 1 of set 1, which the Kernels test sees refused.
		// Here nothing is declared at all and the kernel still creates. The index relies on the
		// order of the table, so a case inserted before it would change what is tested.
		ASSERT_TRUE(kernel.createShaderGLSL(kernel_cases[1].src));
		LogLines log;
		EXPECT_TRUE(kernel.create());
		EXPECT_EQ(log.text(), "");
	}

	// The counterpart of KernelCase for pipelines. Only the fragment source varies; the vertex
	// shader is shared by all cases.
	struct PipelineCase {
		const char *name;
		void (*declare)(VKPipeline &pipeline);
		const char *fragment;
		const char *error;
	};

	// Uses a uniform at binding 0 of set 0, so a case must declare that binding as a uniform
	// visible to the vertex stage, or the vertex shader itself is refused.
	const char *vertex_src =
		"layout(location = 0) in vec4 position;\n"
		"layout(set = 0, binding = 0) uniform Transform { mat4 transform; };\n"
		"void main() { gl_Position = transform * position; }\n";

	TEST_F(FakeVKShaderInterface, Pipelines) {
		ASSERT_NE(openAdapter(), nullptr);
		// Here the declaration carries stage masks as well. In the first case the texture's set,
		// binding and type all fit and only the mask is wrong. In the second, one uniform is
		// declared, so binding 0 exists and binding 1 does not. In the third, no uniform is
		// declared, the storage therefore takes binding 0, and the vertex shader's uniform block
		// meets it there.
		const PipelineCase cases[] = {
			{ "fragment texture seen by the vertex stage only", [](VKPipeline &p) { p.setUniformMask(0, Shader::MaskVertex).setTextureMask(0, Shader::MaskVertex); },
				"layout(set = 1, binding = 0) uniform texture2D image;\n"
				"layout(location = 0) out vec4 color;\n"
				"void main() { color = texelFetch(image, ivec2(0), 0); }\n",
				"VKPipeline::create(): fragment shader: texture binding 0 of set 1 is declared for other stages\n" },
			{ "fragment uniform without a set", [](VKPipeline &p) { p.setUniformMask(0, Shader::MaskVertex).setTextureMask(0, Shader::MaskFragment); },
				"layout(binding = 1) uniform Tint { vec4 tint; };\n"
				"layout(location = 0) out vec4 color;\n"
				"void main() { color = tint; }\n",
				"VKPipeline::create(): fragment shader: uniform binding 1 of set 0 is not declared\n" },
			{ "vertex uniform of another kind", [](VKPipeline &p) { p.setStorageMask(0, Shader::MaskVertexFragment); },
				"layout(location = 0) out vec4 color;\n"
				"void main() { color = vec4(1.0); }\n",
				"VKPipeline::create(): vertex shader: uniform binding 0 of set 0 is declared as storage\n" },
			{ "the scheme", [](VKPipeline &p) { p.setUniformMask(0, Shader::MaskVertex).setTextureMask(0, Shader::MaskFragment); },
				"layout(set = 1, binding = 0) uniform texture2D image;\n"
				"layout(location = 0) out vec4 color;\n"
				"void main() { color = texelFetch(image, ivec2(0), 0); }\n",
				"" },
		};
		for(const PipelineCase &test : cases) {
			SCOPED_TRACE(test.name);
			VKPipeline pipeline(0);
			test.declare(pipeline);
			// The attribute feeds the vertex shader's position input: four 32-bit floats from
			// offset 0, which makes the stride 16 bytes.
			pipeline.addAttribute(Pipeline::AttributePosition, FormatRGBAf32, 0, 0, 16);
			pipeline.setColorFormat(FormatRGBAu8n);
			// Both stages are compiled before create(), which checks each of them and names the
			// offending one in its line.
			ASSERT_TRUE(pipeline.createShaderGLSL(Shader::TypeVertex, vertex_src));
			ASSERT_TRUE(pipeline.createShaderGLSL(Shader::TypeFragment, test.fragment));
			uint32_t before = made();
			LogLines log;
			bool refused = (test.error[0] != '\0');
			EXPECT_EQ(pipeline.create(), !refused);
			EXPECT_EQ(log.text(), test.error);
			EXPECT_EQ(pipeline.isCreated(), !refused);
			if(refused) {
				// As with kernels, the check has to come before the set layouts, the pipeline
				// layout and the pipeline.
				EXPECT_EQ(made(), before);
			}
		}
	}

} // namespace
