// Graphics pipelines on the scripted driver, the create records caught on
// their way to it: viewport and scissor counts with and without the
// multiViewport feature, the dynamic-state order, the tessellation state of
// patch primitives, the front face, the sample mask, conservative
// rasterization with its extension, depth clamping without the feature, the
// compatibility render pass of depth-only and read-only depth pipelines, the
// render passes released with the adapter's last pipeline, an adopted
// pipeline layout, and creation failures.
#include <cstring>
#include <string>
#include <vector>

#include <foundation/vulkan/PelkVKPipeline.h>
#include <foundation/vulkan/PelkVKShader.h>

#include "../../format/SpirvProbe.h"
#include "../../platform/vulkan/FakeVK.h"

namespace {

	using namespace Pelk;
	using NorvaneTest::LogLines;

	// what the pipeline handed to the driver, copied out of the create infos
	struct PipelineRecord {
		uint32_t num_stages = 0;
		uint32_t num_bindings = 0;
		uint32_t num_attributes = 0;
		// The MAX_ENUM start values here and on the front face match no real setting, so a check
		// made before any pipeline was recorded fails instead of passing by chance.
		VkPrimitiveTopology topology = VK_PRIMITIVE_TOPOLOGY_MAX_ENUM;
		bool tessellation = false;
		// Stays 0 when the create info has no tessellation state, which is what the plain triangle
		// in the Tessellation test is checked against.
		uint32_t patch_points = 0;
		uint32_t num_viewports = 0;
		uint32_t num_scissors = 0;
		// The arrays are copied because the driver call is handed pointers that need not outlive
		// it, while the tests look at the record after create() has returned. Empty means that no
		// static scissors were given.
		std::vector<VkRect2D> scissors;
		bool depth_clamp = false;
		VkFrontFace front_face = VK_FRONT_FACE_MAX_ENUM;
		VkCullModeFlags cull_mode = 0;
		bool depth_bias = false;
		bool conservative = false;
		VkConservativeRasterizationModeEXT conservative_mode = VK_CONSERVATIVE_RASTERIZATION_MODE_DISABLED_EXT;
		VkSampleCountFlagBits samples = VK_SAMPLE_COUNT_1_BIT;
		bool has_sample_mask = false;
		VkSampleMask sample_mask = 0;
		bool depth_test = false, depth_write = false, stencil_test = false;
		VkStencilOpState front = {}, back = {};
		std::vector<VkPipelineColorBlendAttachmentState> blends;
		std::vector<VkDynamicState> dynamics;
	};
	struct PassRecord {
		// The tests expect the colour targets first and the depth attachment last.
		std::vector<VkAttachmentDescription> attachments;
		uint32_t num_colors = 0;
		bool has_depth = false;
		// Holds something only when has_depth is set, as the subpass may have no depth reference
		// to copy.
		VkAttachmentReference depth = {};
	};

	// The records are globals because the hooks are plain function pointers and get no pointer to
	// the fixture. Each holds the latest call alone, so a test has to read it before the next
	// create() overwrites it. A pass_record stays as it was when no new render pass is made.
	PipelineRecord pipeline_record;
	PassRecord pass_record;
	// The driver's own entry points while the hooks are in place. Null means nothing is hooked,
	// and TearDown() relies on that.
	PFN_vkCreateGraphicsPipelines driver_create_pipelines = nullptr;
	PFN_vkCreateRenderPass driver_create_render_pass = nullptr;

	// Stands in for vkCreateGraphicsPipelines: it copies the first create info into
	// pipeline_record and then passes the call on unchanged. Since the copy comes first, the
	// record is filled even when the driver then fails the call. Apart from the tessellation and
	// viewport states, the sub-states are read without a null check, so the pipeline has to supply
	// them even without colour targets.
	VKAPI_ATTR VkResult VKAPI_CALL recordPipelines(VkDevice device, VkPipelineCache cache, uint32_t count, const VkGraphicsPipelineCreateInfo *infos, const VkAllocationCallbacks *allocator, VkPipeline *pipelines) {
		const VkGraphicsPipelineCreateInfo &info = infos[0];
		PipelineRecord &r = pipeline_record;
		// Several fields below are set only under a condition. Without this reset the patch
		// points, scissors, sample mask or conservative mode of the previous pipeline would show
		// up in the record of this one.
		r = PipelineRecord();
		r.num_stages = info.stageCount;
		r.num_bindings = info.pVertexInputState->vertexBindingDescriptionCount;
		r.num_attributes = info.pVertexInputState->vertexAttributeDescriptionCount;
		r.topology = info.pInputAssemblyState->topology;
		r.tessellation = (info.pTessellationState != nullptr);
		if(r.tessellation) r.patch_points = info.pTessellationState->patchControlPoints;
		if(info.pViewportState) {
			r.num_viewports = info.pViewportState->viewportCount;
			r.num_scissors = info.pViewportState->scissorCount;
			// The scissor pointer may be null while the count is not, when the scissors are
			// dynamic. The list then stays empty although num_scissors is set, and DynamicStates
			// checks just that.
			if(info.pViewportState->pScissors) r.scissors.assign(info.pViewportState->pScissors, info.pViewportState->pScissors + r.num_scissors);
		}
		const VkPipelineRasterizationStateCreateInfo &raster = *info.pRasterizationState;
		r.depth_clamp = raster.depthClampEnable;
		r.front_face = raster.frontFace;
		r.cull_mode = raster.cullMode;
		r.depth_bias = raster.depthBiasEnable;
		// Extension structures hang on pNext in no fixed order, and all of them begin with sType
		// and pNext, so the chain is walked through that common header and cast only once the type
		// matches. The continue still steps to the next structure.
		for(const VkBaseInStructure *s = reinterpret_cast<const VkBaseInStructure*>(raster.pNext); s; s = s->pNext) {
			if(s->sType != VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_CONSERVATIVE_STATE_CREATE_INFO_EXT) continue;
			r.conservative = true;
			r.conservative_mode = reinterpret_cast<const VkPipelineRasterizationConservativeStateCreateInfoEXT*>(s)->conservativeRasterizationMode;
		}
		r.samples = info.pMultisampleState->rasterizationSamples;
		r.has_sample_mask = (info.pMultisampleState->pSampleMask != nullptr);
		// One mask word covers 32 samples, so the first is enough for the 4 samples used here.
		if(r.has_sample_mask) r.sample_mask = info.pMultisampleState->pSampleMask[0];
		r.depth_test = info.pDepthStencilState->depthTestEnable;
		r.depth_write = info.pDepthStencilState->depthWriteEnable;
		r.stencil_test = info.pDepthStencilState->stencilTestEnable;
		r.front = info.pDepthStencilState->front;
		r.back = info.pDepthStencilState->back;
		r.blends.assign(info.pColorBlendState->pAttachments, info.pColorBlendState->pAttachments + info.pColorBlendState->attachmentCount);
		r.dynamics.assign(info.pDynamicState->pDynamicStates, info.pDynamicState->pDynamicStates + info.pDynamicState->dynamicStateCount);
		return driver_create_pipelines(device, cache, count, infos, allocator, pipelines);
	}

	// Stands in for vkCreateRenderPass in the same way: copy, then forward. Only subpass 0 is
	// looked at. The depth reference is copied by value, since the pointer belongs to the caller's
	// create info.
	VKAPI_ATTR VkResult VKAPI_CALL recordRenderPass(VkDevice device, const VkRenderPassCreateInfo *info, const VkAllocationCallbacks *allocator, VkRenderPass *pass) {
		PassRecord &r = pass_record;
		r = PassRecord();
		r.attachments.assign(info->pAttachments, info->pAttachments + info->attachmentCount);
		r.num_colors = info->pSubpasses[0].colorAttachmentCount;
		r.has_depth = (info->pSubpasses[0].pDepthStencilAttachment != nullptr);
		if(r.has_depth) r.depth = *info->pSubpasses[0].pDepthStencilAttachment;
		return driver_create_render_pass(device, info, allocator, pass);
	}

	// a header only: the scripted driver takes any module
	// the smallest module the SPIR-V reader takes: an entry with an empty body
	Array<uint32_t> getModule() {
		return SpirvProbe::Module(8).entry(5).body().array();
	}

	class FakeVKPipeline : public NorvaneTest::FakeVK {
		protected:
			void TearDown() override {
				// The entry points go back before the base class tears down. They are then
				// cleared, so a second call does nothing here: Viewports calls this by hand after
				// each row and the framework calls it again at the end. The null checks also cover
				// a test whose open() failed before hooking.
				if(driver_create_pipelines) vkCreateGraphicsPipelines = driver_create_pipelines;
				if(driver_create_render_pass) vkCreateRenderPass = driver_create_render_pass;
				driver_create_pipelines = nullptr;
				driver_create_render_pass = nullptr;
				NorvaneTest::FakeVK::TearDown();
			}

			// the adapter with the features given off, the create calls recorded
			VKAdapter *open(std::vector<VkBool32 VkPhysicalDeviceFeatures::*> off = {}) {
				// Each entry is a pointer to a member of VkPhysicalDeviceFeatures, so a test names
				// the features to drop. They are cleared before openAdapter(), so that the adapter
				// is opened on a device without them.
				for(auto feature : off) driver.device(0).features.*feature = VK_FALSE;
				VKAdapter *adapter = openAdapter();
				if(adapter == nullptr) return nullptr;
				// The hooks go in after the adapter is open, so what is saved are the entry points
				// in force at that time. When opening fails nothing is replaced.
				driver_create_pipelines = vkCreateGraphicsPipelines;
				driver_create_render_pass = vkCreateRenderPass;
				vkCreateGraphicsPipelines = recordPipelines;
				vkCreateRenderPass = recordRenderPass;
				return adapter;
			}

			// The least that the tests build on: a position attribute, one colour target and two
			// shader stages. Tests change the state afterwards, before create(). An ASSERT that
			// fails in here leaves this helper but not the calling test, which goes on with an
			// incomplete pipeline and is still reported as failed.
			void describe(VKPipeline &pipeline) {
				pipeline.addAttribute(Pipeline::AttributePosition, FormatRGBf32, 0, 0, 16);
				pipeline.setColorFormat(FormatRGBAu8n);
				ASSERT_TRUE(pipeline.createShaderSPIRV(Shader::TypeVertex, getModule()));
				ASSERT_TRUE(pipeline.createShaderSPIRV(Shader::TypeFragment, getModule()));
			}
	};

	TEST_F(FakeVKPipeline, Viewports) {
		struct Row {
			bool multi_viewport;
			uint32_t targets, viewports;
			// Viewports and scissors expected: the larger of targets and viewports with the
			// feature, so 2 targets and 5 viewports give 5, and 3 targets with 1 viewport give 3.
			// Without the feature it is 1 whatever was asked for, even for 4 and 4.
			uint32_t count;
		};
		const Row rows[] = {
			{ true, 4, 4, 4 },
			{ true, 2, 5, 5 },
			{ true, 3, 1, 3 },
			{ false, 4, 4, 1 },
			{ false, 1, 1, 1 },
		};
		for(const Row &row : rows) {
			SCOPED_TRACE(testing::Message() << "multiViewport " << row.multi_viewport << " targets " << row.targets << " viewports " << row.viewports);
			driver.reset();
			if(!row.multi_viewport) ASSERT_NE(open({ &VkPhysicalDeviceFeatures::multiViewport }), nullptr);
			else ASSERT_NE(open(), nullptr);
			{
				VKPipeline pipeline(0);
				describe(pipeline);
				pipeline.setColorFormat(FormatRGBAu8n, row.targets).setNumViewports(row.viewports);
				ASSERT_TRUE(pipeline.create());
				EXPECT_EQ(pipeline_record.num_viewports, row.count);
				EXPECT_EQ(pipeline_record.num_scissors, row.count);
				ASSERT_EQ(pipeline_record.scissors.size(), row.count);
				// The scissor test is off here, so the scissors are handed over as static state,
				// one per viewport, each starting at the origin.
				for(const VkRect2D &scissor : pipeline_record.scissors) {
					EXPECT_EQ(scissor.offset.x, 0);
					EXPECT_EQ(scissor.offset.y, 0);
					EXPECT_EQ(scissor.extent.width, 65535u);
					EXPECT_EQ(scissor.extent.height, 65535u);
				}
			}
			// Each row needs an adapter opened with its own features, so the fixture is taken down
			// by hand. The block above has to end first, so that the pipeline is gone before its
			// adapter.
			TearDown();
		}
	}

	TEST_F(FakeVKPipeline, DynamicStates) {
		using P = Pipeline;
		ASSERT_NE(open(), nullptr);
		struct Row {
			const char *name;
			void (*state)(VKPipeline &pipeline);
			// Compared as a vector, so the order counts as well as the contents: viewport,
			// scissor, stencil reference, blend constants, with the ones not needed left out.
			std::vector<VkDynamicState> dynamics;
		};
		const Row rows[] = {
			{ "none", [](VKPipeline &) {}, { VK_DYNAMIC_STATE_VIEWPORT } },
			{ "every one", [](VKPipeline &p) { p.setScissorTest(true).setStencilFunc(P::StencilFuncEqual, P::StencilOpReplace).setBlend(P::BlendOpAdd, P::BlendFuncFactorAlpha, P::BlendFuncOne); },
				{ VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR, VK_DYNAMIC_STATE_STENCIL_REFERENCE, VK_DYNAMIC_STATE_BLEND_CONSTANTS } },
			// one face without a function: no stencil test
			{ "one stencil face", [](VKPipeline &p) { p.setStencilFrontFunc(P::StencilFuncEqual, P::StencilOpReplace); }, { VK_DYNAMIC_STATE_VIEWPORT } },
			{ "constant colour", [](VKPipeline &p) { p.setBlend(P::BlendOpAdd, P::BlendFuncOne, P::BlendFuncInvFactorColor); }, { VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_BLEND_CONSTANTS } },
			{ "stencil", [](VKPipeline &p) { p.setStencilFunc(P::StencilFuncLess, P::StencilOpIncrSat); }, { VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_STENCIL_REFERENCE } },
		};
		for(const Row &row : rows) {
			VKPipeline pipeline(0);
			describe(pipeline);
			// Runs after describe() and before create(), so a row changes just the state it is
			// about. A constant blend factor on either side is enough for the blend constants: the
			// "constant colour" row has it only as the destination factor.
			row.state(pipeline);
			ASSERT_TRUE(pipeline.create()) << row.name;
			EXPECT_EQ(pipeline_record.dynamics, row.dynamics) << row.name;
			// dynamic scissors are not given
			EXPECT_EQ(pipeline_record.scissors.empty(), pipeline.getScissorTest()) << row.name;
			// The record and the pipeline's own answer have to agree, so the row with one stencil
			// face expects both to be false.
			EXPECT_EQ(pipeline_record.stencil_test != VK_FALSE, pipeline.isStencilEnabled()) << row.name;
		}
	}

	TEST_F(FakeVKPipeline, Raster) {
		using P = Pipeline;
		// without tessellation and depth clamping: patches get no tessellation state, the clip stays
		ASSERT_NE(open({ &VkPhysicalDeviceFeatures::tessellationShader, &VkPhysicalDeviceFeatures::depthClamp }), nullptr);
		VKPipeline pipeline(0);
		describe(pipeline);
		pipeline.setPrimitive(P::PrimitiveQuadrilateralPatch).setFrontMode(P::FrontModeCCW).setCullMode(P::CullModeBack).setDepthClip(false).setSampleMask(0x5).setMultisample(4);
		ASSERT_TRUE(pipeline.create());
		// A reference to the global record, so after the second create() below the same name shows
		// the new values.
		const PipelineRecord &r = pipeline_record;
		EXPECT_EQ(r.num_stages, 2u);
		EXPECT_EQ(r.topology, VK_PRIMITIVE_TOPOLOGY_PATCH_LIST);
		EXPECT_FALSE(r.tessellation);
		EXPECT_FALSE(r.depth_clamp);
		// The winding reaches Vulkan reversed: CCW arrives as clockwise here, and CW as
		// counter-clockwise further down.
		EXPECT_EQ(r.front_face, VK_FRONT_FACE_CLOCKWISE);
		EXPECT_EQ(r.cull_mode, (VkCullModeFlags)VK_CULL_MODE_BACK_BIT);
		EXPECT_FALSE(r.depth_bias);
		EXPECT_EQ(r.samples, VK_SAMPLE_COUNT_4_BIT);
		ASSERT_TRUE(r.has_sample_mask);
		// 0x5 is binary 101, samples 0 and 2 of the 4. A mask of 0, set below, is handed over as a
		// null pointer instead, which Vulkan takes as all samples on.
		EXPECT_EQ(r.sample_mask, 0x5u);
		// The compatibility pass has to carry the pipeline's sample count, as Vulkan wants the two
		// to match.
		EXPECT_EQ(pass_record.attachments.at(0).samples, VK_SAMPLE_COUNT_4_BIT);
		// no conservative rasterization without the extension
		pipeline.setConservativeRaster(true).setFrontMode(P::FrontModeCW).setSampleMask(0).setDepthBias(0.0f, 1.5f);
		// The same object is created again with its state changed. A depth bias with one of its
		// two values at 0 still turns the bias on.
		ASSERT_TRUE(pipeline.create());
		EXPECT_FALSE(r.conservative);
		EXPECT_EQ(r.front_face, VK_FRONT_FACE_COUNTER_CLOCKWISE);
		EXPECT_FALSE(r.has_sample_mask);
		EXPECT_TRUE(r.depth_bias);
	}

	TEST_F(FakeVKPipeline, ConservativeRaster) {
		FakeICD::Device &device = driver.device(0);
		// strncat() adds its terminator beyond the count, hence the 1 taken off. The leading space
		// parts the name from those already in the list. A name cut short for lack of room would
		// be caught by the hasConservativeRasterEXT() check.
		strncat(device.extensions, " VK_EXT_conservative_rasterization", sizeof(device.extensions) - strlen(device.extensions) - 1);
		VKAdapter *adapter = open();
		ASSERT_NE(adapter, nullptr);
		ASSERT_TRUE(adapter->hasConservativeRasterEXT());
		VKPipeline pipeline(0);
		describe(pipeline);
		ASSERT_TRUE(pipeline.create());
		// The extension alone adds no structure to the chain; the pipeline has to ask for it.
		EXPECT_FALSE(pipeline_record.conservative);
		pipeline.setConservativeRaster(true);
		ASSERT_TRUE(pipeline.create());
		EXPECT_TRUE(pipeline_record.conservative);
		EXPECT_EQ(pipeline_record.conservative_mode, VK_CONSERVATIVE_RASTERIZATION_MODE_OVERESTIMATE_EXT);
	}

	TEST_F(FakeVKPipeline, Tessellation) {
		ASSERT_NE(open(), nullptr);
		// The order matters: the index plus one is the number of control points, from 1 for the
		// point patch to 4 for the quadrilateral. The triangle at index 4 is no patch and gets no
		// tessellation state.
		const Pipeline::Primitive primitives[] = { Pipeline::PrimitivePointPatch, Pipeline::PrimitiveLinePatch, Pipeline::PrimitiveTrianglePatch, Pipeline::PrimitiveQuadrilateralPatch, Pipeline::PrimitiveTriangle };
		for(uint32_t i = 0; i < 5; i++) {
			VKPipeline pipeline(0);
			describe(pipeline);
			pipeline.setPrimitive(primitives[i]);
			ASSERT_TRUE(pipeline.create());
			EXPECT_EQ(pipeline_record.tessellation, i < 4) << i;
			EXPECT_EQ(pipeline_record.patch_points, (i < 4) ? i + 1 : 0u) << i;
		}
	}

	TEST_F(FakeVKPipeline, RenderPasses) {
		ASSERT_NE(open(), nullptr);
		struct Row {
			const char *name;
			uint32_t targets;
			Pipeline::DepthMask mask;
			// The colour targets plus one for depth, so 2 targets give 3 attachments with depth at
			// index 2.
			uint32_t attachments;
			// Only the read mask selects the read-only layout. With no mask depth is not written
			// either, yet the attachment layout stays.
			VkImageLayout depth_layout;
			bool depth_write;
		};
		const Row rows[] = {
			{ "depth only", 0, Pipeline::DepthMaskWrite, 1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, true },
			{ "read-only depth", 2, Pipeline::DepthMaskRead, 3, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL, false },
			{ "no depth mask", 1, Pipeline::DepthMaskNone, 2, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, false },
		};
		for(const Row &row : rows) {
			SCOPED_TRACE(row.name);
			uint32_t passes = driver.counts(VK_OBJECT_TYPE_RENDER_PASS).created;
			VKPipeline pipeline(0);
			pipeline.addAttribute(Pipeline::AttributePosition, FormatRGBf32, 0, 0, 16);
			ASSERT_TRUE(pipeline.createShaderSPIRV(Shader::TypeVertex, getModule()));
			pipeline.setColorFormat(FormatRGBAu8n, row.targets).setDepthFormat(FormatDu24Su8).setDepthFunc(Pipeline::DepthFuncLess).setDepthMask(row.mask);
			ASSERT_TRUE(pipeline.create());
			// The rows differ in their number of targets, so each needs a render pass of its own
			// and makes exactly one.
			EXPECT_EQ(driver.counts(VK_OBJECT_TYPE_RENDER_PASS).created, passes + 1);
			const PassRecord &r = pass_record;
			ASSERT_EQ(r.attachments.size(), row.attachments);
			EXPECT_EQ(r.num_colors, row.targets);
			ASSERT_TRUE(r.has_depth);
			EXPECT_EQ(r.depth.attachment, row.targets);
			EXPECT_EQ(r.depth.layout, row.depth_layout);
			const VkAttachmentDescription &depth = r.attachments.back();
			EXPECT_EQ(depth.format, VK_FORMAT_D24_UNORM_S8_UINT);
			// Equal initial and final layouts mean that the pass itself makes no layout
			// transition. Load operations and layouts do not count for render pass compatibility
			// in Vulkan, so a pass made for the pipeline alone need not load anything.
			EXPECT_EQ(depth.initialLayout, row.depth_layout);
			EXPECT_EQ(depth.finalLayout, row.depth_layout);
			EXPECT_EQ(depth.loadOp, VK_ATTACHMENT_LOAD_OP_DONT_CARE);
			for(uint32_t i = 0; i < row.targets; i++) {
				EXPECT_EQ(r.attachments[i].format, VK_FORMAT_R8G8B8A8_UNORM);
				EXPECT_EQ(r.attachments[i].initialLayout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
			}
			EXPECT_EQ(pipeline_record.depth_write != VK_FALSE, row.depth_write);
			// Vulkan wants one blend state per colour attachment of the subpass, so the depth-only
			// row expects none.
			EXPECT_EQ(pipeline_record.blends.size(), row.targets);
		}
	}

	TEST_F(FakeVKPipeline, ReleasedWithTheLast) {
		ASSERT_NE(open(), nullptr);
		{
			VKPipeline first(0);
			describe(first);
			ASSERT_TRUE(first.create());
			{
				VKPipeline second(0);
				describe(second);
				// Another colour format makes the two render passes incompatible, so the second
				// pipeline can't take the first one's pass from the cache.
				second.setColorFormat(FormatRGBAf16);
				ASSERT_TRUE(second.create());
				EXPECT_NE(second.getRenderPass(), first.getRenderPass());
			}
			// the cache outlives the second pipeline
			EXPECT_EQ(driver.counts(VK_OBJECT_TYPE_RENDER_PASS).live(), 2u);
			// Both pipelines declare the same resources and share one layout, so 1 is live rather
			// than 2. The pass of the destroyed second pipeline is still counted above, as passes
			// go with the last pipeline and not with their own.
			EXPECT_EQ(driver.counts(VK_OBJECT_TYPE_PIPELINE_LAYOUT).live(), 1u);
			EXPECT_EQ(driver.counts(VK_OBJECT_TYPE_PIPELINE).live(), 1u);
		}
		EXPECT_EQ(driver.counts(VK_OBJECT_TYPE_RENDER_PASS).live(), 0u);
		EXPECT_EQ(driver.counts(VK_OBJECT_TYPE_PIPELINE_LAYOUT).live(), 0u);
		EXPECT_EQ(driver.counts(VK_OBJECT_TYPE_PIPELINE).live(), 0u);
	}

	// an application's pipeline layout is used as it is and never destroyed
	TEST_F(FakeVKPipeline, AdoptedLayout) {
		ASSERT_NE(open(), nullptr);
		// No set layouts and no push constants, which suits describe(), as it declares no
		// resources.
		VkPipelineLayoutCreateInfo info = {};
		info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
		VkPipelineLayout layout = VK_NULL_HANDLE;
		ASSERT_EQ(vkCreatePipelineLayout(VK::getDevice(0), &info, nullptr, &layout), VK_SUCCESS);
		{
			VKPipeline pipeline(0, layout);
			describe(pipeline);
			ASSERT_TRUE(pipeline.create());
			EXPECT_EQ(pipeline.getLayoutSet().getPipelineLayout(), layout);
			EXPECT_NE(pipeline.getRenderPass(), VK_NULL_HANDLE);
		}
		// The one layout counted is the test's own from above: the pipeline made none, and its end
		// left this one live. The render pass was the pipeline's and is gone.
		EXPECT_EQ(driver.counts(VK_OBJECT_TYPE_PIPELINE_LAYOUT).created, 1u);
		EXPECT_EQ(driver.counts(VK_OBJECT_TYPE_PIPELINE_LAYOUT).live(), 1u);
		EXPECT_EQ(driver.counts(VK_OBJECT_TYPE_RENDER_PASS).live(), 0u);
		vkDestroyPipelineLayout(VK::getDevice(0), layout, nullptr);
	}

	TEST_F(FakeVKPipeline, Failures) {
		ASSERT_NE(open(), nullptr);
		VKPipeline pipeline(0);
		describe(pipeline);
		// Gives the pipeline a resource, so that set and pipeline layouts are made before the
		// render pass fails.
		pipeline.addUniform(Shader::MaskVertex);
		driver.fail("vkCreateRenderPass", 1, VK_ERROR_OUT_OF_HOST_MEMORY);
		{
			LogLines log;
			EXPECT_FALSE(pipeline.create());
			// Searched for rather than compared whole, so other log lines may surround these two.
			// The helper's message has to come directly before that of create().
			EXPECT_NE(log.text().find("VKPipeline::get_render_pass(): can't create render pass\nVKPipeline::create(): render pass is null\n"), std::string::npos) << log.text();
			EXPECT_EQ(pipeline.getRenderPass(), VK_NULL_HANDLE);
			// the layouts made so far stay
			EXPECT_NE(pipeline.getLayoutSet().getPipelineLayout(), VK_NULL_HANDLE);
		}
		driver.fail("vkCreateGraphicsPipelines", 1, VK_ERROR_OUT_OF_HOST_MEMORY);
		{
			LogLines log;
			EXPECT_FALSE(pipeline.create());
			EXPECT_NE(log.text().find("VKPipeline::create(): can't create pipeline state\n"), std::string::npos) << log.text();
			EXPECT_FALSE(pipeline.isCreated());
			// The scripted failure of the render pass was used up by the call before, so this
			// create() got past it. The pass is kept although the pipeline is not created.
			EXPECT_NE(pipeline.getRenderPass(), VK_NULL_HANDLE);
		}
		driver.fail("vkCreateDescriptorSetLayout", 1, VK_ERROR_OUT_OF_HOST_MEMORY);
		{
			// A new pipeline, because the first one has its layouts already. Its fragment storage
			// differs from the vertex uniform declared there, so no cached set layout fits and the
			// driver has to be called.
			VKPipeline other(0);
			describe(other);
			other.addStorage(Shader::MaskFragment);
			LogLines log;
			EXPECT_FALSE(other.create());
			EXPECT_NE(log.text().find("VKPipeline::get_buffer_layout(): can't create buffer layout\nVKPipeline::create(): buffer layout is null\n"), std::string::npos) << log.text();
		}
		// overlapping ranges are refused before any set layout is made of them
		{
			uint32_t sets = driver.counts(VK_OBJECT_TYPE_DESCRIPTOR_SET_LAYOUT).created;
			VKPipeline other(0);
			describe(other);
			// Two uniforms from offset 1 take bindings 1 and 2, and the storage falls on one of
			// them.
			other.setUniformMasks(0, 2, Shader::MaskVertex).setUniformOffset(1);
			other.addStorage(Shader::MaskVertex);
			LogLines log;
			EXPECT_FALSE(other.create());
			// Compared whole: the refusal is the single message, with none from a later step.
			EXPECT_EQ(log.text(), "VKPipeline::create(): uniform and storage resources overlap\n");
			EXPECT_EQ(driver.counts(VK_OBJECT_TYPE_DESCRIPTOR_SET_LAYOUT).created, sets);
		}
		// With no failure left to come, the object that failed twice is created without being
		// described again, so a failed create() has to keep its description intact.
		ASSERT_TRUE(pipeline.create());
		EXPECT_TRUE(pipeline.isCreated());
	}

} // namespace
