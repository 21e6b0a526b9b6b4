// Shaders on the scripted driver: the vendor macro of the adapter, stages
// refused for a missing feature before any module is made, malformed code
// that never reaches the driver, and a failing module creation.
#include <vector>

#include <foundation/vulkan/PelkVKShader.h>

#include "../../format/SpirvProbe.h"
#include "../../platform/vulkan/FakeVK.h"

namespace {

	using namespace Pelk;
	using NorvaneTest::LogLines;

	class FakeVKShader : public NorvaneTest::FakeVK {};

	// the smallest module the walk takes: a header and one execution mode
	// a fragment entry with OriginUpperLeft and an empty body
	std::vector<uint32_t> getModule() {
		return SpirvProbe::Module(8).entry(4).op(16, { 4, 7 }).body().words;
	}

	Array<uint32_t> toArray(const std::vector<uint32_t> &words) {
		Array<uint32_t> ret;
		ret.append(words.data(), (uint32_t)words.size());
		return ret;
	}

	TEST_F(FakeVKShader, VendorMacro) {
		driver.device(0).properties.vendorID = 0x10de;
		ASSERT_NE(openAdapter(), nullptr);
		VKShader shader(0);
		ASSERT_TRUE(shader.createGLSL(Shader::TypeCompute, "#if !_NVIDIA || defined(_AMD)\n#error vendor\n#endif\nlayout(local_size_x = 1) in;\nvoid main() {}\n"));
		EXPECT_EQ(driver.counts(VK_OBJECT_TYPE_SHADER_MODULE).live(), 1u);
		shader.clear();
		EXPECT_EQ(driver.counts(VK_OBJECT_TYPE_SHADER_MODULE).live(), 0u);
	}

	TEST_F(FakeVKShader, StageFeatures) {
		FakeICD::Device &device = driver.device(0);
		device.features.tessellationShader = VK_FALSE;
		device.features.geometryShader = VK_FALSE;
		ASSERT_NE(openAdapter(), nullptr);
		// no mesh-shader or ray-tracing extension either
		for(Shader::Type type : { Shader::TypeControl, Shader::TypeEvaluate, Shader::TypeGeometry, Shader::TypeTask, Shader::TypeMesh, Shader::TypeRayGen, Shader::TypeCallable }) {
			VKShader shader(0);
			LogLines log;
			EXPECT_FALSE(shader.createSPIRV(type, toArray(getModule())));
			EXPECT_EQ(log.text(), std::string("VKShader::compile(): unsupported ") + Shader::getTypeName(type) + " shader type\n");
			EXPECT_EQ(shader.getType(), Shader::TypeUnknown);
		}
		EXPECT_EQ(driver.calls("vkCreateShaderModule"), 0u);
		VKShader shader(0);
		ASSERT_TRUE(shader.createSPIRV(Shader::TypeFragment, toArray(getModule())));
		EXPECT_EQ(shader.getExecutionModes().size(), 3u);
	}

	TEST_F(FakeVKShader, MalformedCode) {
		ASSERT_NE(openAdapter(), nullptr);
		std::vector<uint32_t> module = getModule();
		std::vector<uint32_t> cut(module.begin(), module.end() - 2);
		// the word count of OpFunctionEnd 0, of OpCapability past the end
		std::vector<uint32_t> zero = module;
		zero.back() = 56u;
		std::vector<uint32_t> past = module;
		past[5] = (90u << 16) | 17u;
		std::vector<uint32_t> magic = module;
		magic[0] = 0x03022307u;
		const std::vector<uint32_t> cases[] = { {}, std::vector<uint32_t>(module.begin(), module.begin() + 4), cut, zero, past, magic };
		for(const std::vector<uint32_t> &words : cases) {
			VKShader shader(0);
			LogLines log;
			EXPECT_FALSE(shader.createSPIRV(Shader::TypeVertex, toArray(words))) << words.size();
			// the reader's one line: the back end never sees the words
			EXPECT_EQ(log.lines.size(), 1u) << log.text();
			EXPECT_EQ(log.text().rfind("ShaderSpirv::load(): ", 0), 0u) << log.text();
			EXPECT_FALSE(shader.isCreated());
			EXPECT_TRUE(shader.getHash().empty());
		}
		EXPECT_EQ(driver.calls("vkCreateShaderModule"), 0u);

		// a module the driver refuses
		driver.fail("vkCreateShaderModule", 1, VK_ERROR_OUT_OF_DEVICE_MEMORY);
		VKShader shader(0);
		LogLines log;
		EXPECT_FALSE(shader.createSPIRV(Shader::TypeVertex, toArray(module)));
		EXPECT_EQ(log.text(), "VK::error(): out of device memory\nVKShader::compile(): can't create Vertex shader from \"memory\" file\n");
		EXPECT_TRUE(shader.getExecutionModes().empty());
		EXPECT_EQ(driver.counts(VK_OBJECT_TYPE_SHADER_MODULE).live(), 0u);
	}

	// the walk alone: modes in code order up to the first other instruction after them
	TEST(VKShaderWalk, ExecutionModes) {
		struct Case {
			std::vector<uint32_t> body;
			bool accepted;
			std::vector<uint32_t> modes;
		};
		const uint32_t mode = (3u << 16) | 16u;
		const uint32_t other = (2u << 16) | 5u;
		const Case cases[] = {
			{ {}, true, {} },
			{ { mode, 4, 7 }, true, { mode, 4, 7 } },
			{ { other, 1, mode, 4, 7, mode, 4, 8, other, 1, mode, 4, 9 }, true, { mode, 4, 7, mode, 4, 8 } },
			{ { mode, 4, 7, other }, false, {} },
			{ { mode, 4, 7, 0u }, false, {} },
			{ { (0u << 16) | 16u, 4, 7 }, false, {} },
		};
		for(const Case &c : cases) {
			std::vector<uint32_t> words = { 0x07230203u, 0x00010000u, 0u, 8u, 0u };
			words.insert(words.end(), c.body.begin(), c.body.end());
			Array<uint32_t> modes;
			modes.append(99u);
			EXPECT_EQ(VKShader::getExecutionModes(toArray(words), modes), c.accepted) << c.body.size();
			EXPECT_EQ(std::vector<uint32_t>(modes.get(), modes.get() + modes.size()), c.modes) << c.body.size();
		}
		Array<uint32_t> modes;
		EXPECT_FALSE(VKShader::getExecutionModes(toArray({ 0x07230203u, 0x00010000u, 0u, 8u }), modes));
	}

} // namespace
