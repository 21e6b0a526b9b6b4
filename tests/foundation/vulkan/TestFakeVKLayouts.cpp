// The descriptor layouts of kernels, pipelines and traversals on the scripted
// driver, the set layouts caught on their way to it: one order of checks for
// the three (overlapping ranges refused before any layout is made), array
// bindings never longer than the count, and a cache per owner kind that its
// last object on the adapter empties.
#include <cstring>
#include <string>
#include <vector>

#include <foundation/vulkan/PelkVKKernel.h>
#include <foundation/vulkan/PelkVKPipeline.h>
#include <foundation/vulkan/PelkVKTraversal.h>

#include "../../format/SpirvProbe.h"
#include "../../platform/vulkan/FakeVK.h"

namespace FakeVKLayoutsTests {

	using namespace Pelk;
	using NorvaneTest::LogLines;

	// the bindings of every set layout made while recorded
	std::vector<std::vector<VkDescriptorSetLayoutBinding>> made_sets;
	PFN_vkCreateDescriptorSetLayout driver_create_set = nullptr;

	VKAPI_ATTR VkResult VKAPI_CALL recordSet(VkDevice device, const VkDescriptorSetLayoutCreateInfo *info, const VkAllocationCallbacks *allocator, VkDescriptorSetLayout *layout) {
		made_sets.emplace_back(info->pBindings, info->pBindings + info->bindingCount);
		return driver_create_set(device, info, allocator, layout);
	}

	// a header only: the scripted driver takes any module
	// the smallest module the SPIR-V reader takes: an entry with an empty body
	Array<uint32_t> getModule() {
		return SpirvProbe::Module(8).entry(5).body().array();
	}

	class FakeVKLayouts : public NorvaneTest::FakeVK {
		protected:
			void TearDown() override {
				if(driver_create_set) vkCreateDescriptorSetLayout = driver_create_set;
				driver_create_set = nullptr;
				made_sets.clear();
				NorvaneTest::FakeVK::TearDown();
			}

			// adapter 0 with ray-tracing pipelines, the set layouts recorded
			VKAdapter *open() {
				FakeICD::Device &device = driver.config().devices[0];
				strncat(device.extensions, " VK_KHR_deferred_host_operations VK_KHR_acceleration_structure VK_KHR_ray_tracing_pipeline", sizeof(device.extensions) - strlen(device.extensions) - 1);
				VKAdapter *adapter = openAdapter();
				if(adapter == nullptr) return nullptr;
				driver_create_set = vkCreateDescriptorSetLayout;
				vkCreateDescriptorSetLayout = recordSet;
				return adapter;
			}

			uint32_t setLayouts() { return driver.counts(VK_OBJECT_TYPE_DESCRIPTOR_SET_LAYOUT).created; }
			uint32_t pipelineLayouts() { return driver.counts(VK_OBJECT_TYPE_PIPELINE_LAYOUT).created; }
	};

	// samplers, storages and texels besides the overlapping kinds: none of their layouts is made either
	TEST_F(FakeVKLayouts, OverlapsAreRefusedBeforeAnyLayout) {
		ASSERT_NE(open(), nullptr);
		ASSERT_TRUE(VK::getAdapter(0)->hasRayTracingPipeline());
		struct Case {
			const char *name;
			// a new owner of the overlap, created; its layouts
			PlatformBase *(*create)(const VKLayoutSet *&layouts, bool &created);
			const char *error;
		};
		const Case cases[] = {
			{ "kernel textures", [](const VKLayoutSet *&layouts, bool &created) -> PlatformBase* {
				VKKernel *kernel = new VKKernel(0);
				layouts = &kernel->getLayoutSet();
				// the surfaces move to binding 3, inside the textures at 2 to 4
				kernel->setSamplers(1).setTextures(3).setTextureOffset(2).setSurfaces(1).setTexels(1);
				created = (kernel->createShaderSPIRV(getModule()) && kernel->create());
				return kernel;
			}, "VKKernel::create(): texture and surface resources overlap\n" },
			{ "kernel uniforms", [](const VKLayoutSet *&layouts, bool &created) -> PlatformBase* {
				VKKernel *kernel = new VKKernel(0);
				layouts = &kernel->getLayoutSet();
				kernel->setSamplers(2).setUniforms(2).setUniformOffset(1).setStorages(1);
				created = (kernel->createShaderSPIRV(getModule()) && kernel->create());
				return kernel;
			}, "VKKernel::create(): uniform and storage resources overlap\n" },
			{ "pipeline textures", [](const VKLayoutSet *&layouts, bool &created) -> PlatformBase* {
				VKPipeline *pipeline = new VKPipeline(0);
				layouts = &pipeline->getLayoutSet();
				pipeline->addAttribute(Pipeline::AttributePosition, FormatRGBf32, 0, 0, 16);
				pipeline->setColorFormat(FormatRGBAu8n);
				pipeline->addSampler(Shader::MaskFragment);
				pipeline->setTextureMasks(0, 2, Shader::MaskFragment).setSurfaceMask(0, Shader::MaskFragment);
				pipeline->setTextureOffset(1);
				created = (pipeline->createShaderSPIRV(Shader::TypeVertex, getModule()) && pipeline->create());
				return pipeline;
			}, "VKPipeline::create(): texture and surface resources overlap\n" },
			{ "traversal uniforms", [](const VKLayoutSet *&layouts, bool &created) -> PlatformBase* {
				VKTraversal *traversal = new VKTraversal(0);
				layouts = &traversal->getLayoutSet();
				traversal->addTexel(Shader::MaskRayGen);
				traversal->addUniform(Shader::MaskRayGen);
				traversal->addUniform(Shader::MaskRayGen);
				traversal->addStorage(Shader::MaskRayGen);
				traversal->setUniformOffset(1);
				created = (traversal->createShaderSPIRV(Shader::TypeRayGen, getModule()) && traversal->create());
				return traversal;
			}, "VKTraversal::create(): uniform and storage resources overlap\n" },
		};
		for(const Case &test : cases) {
			uint32_t sets = setLayouts(), pipelines = pipelineLayouts();
			const VKLayoutSet *layouts = nullptr;
			bool created = true;
			PlatformBase *owner = nullptr;
			{
				LogLines log;
				owner = test.create(layouts, created);
				EXPECT_EQ(log.text(), test.error) << test.name;
			}
			EXPECT_FALSE(created) << test.name;
			ASSERT_NE(layouts, nullptr) << test.name;
			EXPECT_EQ(setLayouts(), sets) << test.name;
			EXPECT_EQ(pipelineLayouts(), pipelines) << test.name;
			const VKBindings::Layouts &handles = layouts->getLayouts();
			for(VkDescriptorSetLayout layout : { handles.sampler_layout, handles.image_layout, handles.buffer_layout, handles.tracing_layout, handles.texel_layout }) EXPECT_EQ(layout, (VkDescriptorSetLayout)VK_NULL_HANDLE) << test.name;
			EXPECT_EQ(handles.pipeline_layout, (VkPipelineLayout)VK_NULL_HANDLE) << test.name;
			delete owner;
		}
	}

	// an array set while the count was larger: its binding ends at the count, as the recorders' writes do
	TEST_F(FakeVKLayouts, ArraysEndAtTheCount) {
		ASSERT_NE(open(), nullptr);
		{
			VKKernel kernel(0);
			kernel.setTextures(6).setTextureArray(2, 4, true).setTextures(4);
			ASSERT_TRUE(kernel.createShaderSPIRV(getModule()));
			ASSERT_TRUE(kernel.create());
			ASSERT_EQ(made_sets.size(), 1u);
			ASSERT_EQ(made_sets[0].size(), 3u);
			EXPECT_EQ(made_sets[0][2].binding, 2u);
			EXPECT_EQ(made_sets[0][2].descriptorCount, 2u);
			EXPECT_EQ(made_sets[0][2].stageFlags, (VkShaderStageFlags)VK_SHADER_STAGE_COMPUTE_BIT);
		}
		made_sets.clear();
		{
			// the samplers' masks end the count at 2: the array of 3 from slot 0 keeps 2 and the stages of both
			VKPipeline pipeline(0);
			pipeline.addAttribute(Pipeline::AttributePosition, FormatRGBf32, 0, 0, 16);
			pipeline.setColorFormat(FormatRGBAu8n);
			pipeline.setSamplerMasks(0, 3, Shader::MaskFragment, true);
			pipeline.setSamplerMask(1, Shader::MaskVertex).setSamplerMask(2, Shader::MaskNone);
			ASSERT_EQ(pipeline.getNumSamplers(), 2u);
			ASSERT_TRUE(pipeline.createShaderSPIRV(Shader::TypeVertex, getModule()));
			ASSERT_TRUE(pipeline.create());
			ASSERT_EQ(made_sets.size(), 1u);
			ASSERT_EQ(made_sets[0].size(), 1u);
			EXPECT_EQ(made_sets[0][0].descriptorCount, 2u);
			EXPECT_EQ(made_sets[0][0].stageFlags, (VkShaderStageFlags)(VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT));
		}
	}

	// kernels and pipelines of one declaration keep caches of their own, each emptied by its last object
	TEST_F(FakeVKLayouts, CachePerOwnerKind) {
		ASSERT_NE(open(), nullptr);
		VKKernel *kernel = new VKKernel(0);
		kernel->setStorages(1, BindFlagFixed);
		ASSERT_TRUE(kernel->createShaderSPIRV(getModule()));
		ASSERT_TRUE(kernel->create());
		VKPipeline *pipeline = new VKPipeline(0);
		pipeline->addAttribute(Pipeline::AttributePosition, FormatRGBf32, 0, 0, 16);
		pipeline->setColorFormat(FormatRGBAu8n);
		pipeline->addStorage(Shader::MaskVertex, BindFlagFixed);
		ASSERT_TRUE(pipeline->createShaderSPIRV(Shader::TypeVertex, getModule()));
		ASSERT_TRUE(pipeline->create());
		EXPECT_EQ(VKLayoutSet::getNumSetLayouts(VKLayoutSet::StagesCompute, 0), 1u);
		EXPECT_EQ(VKLayoutSet::getNumPipelineLayouts(VKLayoutSet::StagesCompute, 0), 1u);
		EXPECT_EQ(VKLayoutSet::getNumSetLayouts(VKLayoutSet::StagesGraphics, 0), 1u);
		EXPECT_EQ(VKLayoutSet::getNumPipelineLayouts(VKLayoutSet::StagesGraphics, 0), 1u);
		// a second kernel of the same declaration takes the cached layouts
		{
			VKKernel second(0);
			second.setStorages(1, BindFlagFixed);
			ASSERT_TRUE(second.createShaderSPIRV(getModule()));
			ASSERT_TRUE(second.create());
			EXPECT_EQ(second.getLayoutSet().getPipelineLayout(), kernel->getLayoutSet().getPipelineLayout());
		}
		EXPECT_EQ(VKLayoutSet::getNumSetLayouts(VKLayoutSet::StagesCompute, 0), 1u);
		delete kernel;
		EXPECT_EQ(VKLayoutSet::getNumSetLayouts(VKLayoutSet::StagesCompute, 0), 0u);
		EXPECT_EQ(VKLayoutSet::getNumPipelineLayouts(VKLayoutSet::StagesCompute, 0), 0u);
		EXPECT_EQ(VKLayoutSet::getNumSetLayouts(VKLayoutSet::StagesGraphics, 0), 1u);
		EXPECT_EQ(driver.counts(VK_OBJECT_TYPE_DESCRIPTOR_SET_LAYOUT).live(), 1u);
		delete pipeline;
		EXPECT_EQ(VKLayoutSet::getNumSetLayouts(VKLayoutSet::StagesGraphics, 0), 0u);
		EXPECT_EQ(driver.counts(VK_OBJECT_TYPE_DESCRIPTOR_SET_LAYOUT).live(), 0u);
		EXPECT_EQ(driver.counts(VK_OBJECT_TYPE_PIPELINE_LAYOUT).live(), 0u);
		EXPECT_EQ(driver.counts(VK_OBJECT_TYPE_RENDER_PASS).live(), 0u);
	}

} // namespace FakeVKLayoutsTests
