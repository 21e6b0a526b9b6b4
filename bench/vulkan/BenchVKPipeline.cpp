// Graphics pipeline creation on lavapipe against plain vkCreateGraphicsPipelines
// of the same SPIR-V (BenchVKPipelineShaders.h), the same render pass, layout
// and fixed-function state. Cold: every iteration makes both modules and the
// pipeline from a fragment stage whose constant was changed, code the driver
// has never compiled, as MESA_SHADER_CACHE_DISABLE=true gives. Warm: the same
// modules each iteration, with our pipeline cache on (its data loaded).
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include <foundation/vulkan/PelkVKPipeline.h>
#include <platform/vulkan/PelkVKAdapter.h>
#include <platform/vulkan/PelkVKOffscreen.h>

#include "BenchRatio.h"
#include "BenchVKPipelineShaders.h"

#include "BenchVKOffscreen.h"

namespace {

	using namespace Pelk;

	// Pipelines are created here in two ways: through VKPipeline, set up by describe, and through
	// RawPipeline, whose constructor fills the fixed state once so that create just swaps in two
	// shader modules. All four benchmarks start from get_anchor, which in turn needs this
	// offscreen context. The raw ones borrow the anchor's pipeline layout and render pass, so the
	// anchor stays alive in a static. The cold pair builds shader modules inside the timed loop,
	// while the warm pair prepares its shaders before it.
	VKOffscreen *get_pipeline_offscreen() {
		static VKOffscreen *offscreen = nullptr;
		if(offscreen == nullptr) offscreen = BenchVK::createOffscreen();
		return offscreen;
	}

	// Three floats and one packed colour: colour sits at offset 12 and the stride is 16. describe
	// and RawPipeline both write the 12 as a literal, so a change here must reach both.
	struct Vertex {
		float position[3];
		uint32_t color;
	};

	// Size is deduced from the array reference, so the whole table is copied. The result is a
	// writable copy that set_constant can patch without touching the constant table.
	template <size_t Size> std::vector<uint32_t> words(const uint32_t (&src)[Size]) { return std::vector<uint32_t>(src, src + Size); }

	Array<uint32_t> toArray(const std::vector<uint32_t> &src) {
		Array<uint32_t> ret;
		ret.append(src.data(), (uint32_t)src.size());
		return ret;
	}

	// the fragment stage's 0.25 constant becomes a value of its own
	void set_constant(std::vector<uint32_t> &code, uint32_t value) {
		// The first word of a SPIR-V instruction holds its word count in the high half and the
		// opcode in the low half. A 32-bit OpConstant has four words: this one, the result type,
		// the result id and the value, hence the i + 3 below.
		constexpr uint32_t OpConstant = (4u << 16) | 43u;
		// Starts after the five-word SPIR-V header and steps by the word count of the current
		// instruction. The bound i + 3 < size keeps the value word readable.
		for(size_t i = 5; i + 3 < code.size(); i += code[i] >> 16) {
			// 0x3e800000 is the bit pattern of 0.25f, compared as an integer.
			if(code[i] == OpConstant && code[i + 3] == 0x3e800000u) {
				// A value of 1 gives about 0.250001. Floats near 0.25 are roughly 3e-8 apart, so a
				// step of 1e-6 survives rounding and neighbouring values stay distinct.
				float number = 0.25f + (float)value * 1.0e-6f;
				memcpy(&code[i + 3], &number, 4);
				return;
			}
			// A word count of zero would leave i where it is and loop forever.
			if((code[i] >> 16) == 0) return;
		}
	}

	void describe(VKPipeline &pipeline) {
		// These calls and the RawPipeline constructor describe the same state in two forms; change
		// them together or the pair compares different pipelines.
		pipeline.addAttribute(Pipeline::AttributePosition, FormatRGBf32, 0, 0, sizeof(Vertex));
		pipeline.addAttribute(Pipeline::AttributeColor, FormatRGBAu8n, 0, 12, sizeof(Vertex));
		pipeline.setColorFormat(FormatRGBAu8n).setDepthFormat(FormatDf32).setDepthFunc(Pipeline::DepthFuncLess);
	}

	// the state VKPipeline makes of describe's pipeline
	struct RawPipeline {
		// The create-info structures point at arrays and structures inside this same object. A
		// copied or moved RawPipeline would still point into the old one, so it has to be used
		// where it was built.
		explicit RawPipeline(VkDevice device, VkPipelineLayout layout, VkRenderPass pass) : device(device) {
			bindings[0] = { 0, sizeof(Vertex), VK_VERTEX_INPUT_RATE_VERTEX };
			// The fields are location, binding, format and offset, so position is location 0 at
			// byte 0 and colour is location 1 at byte 12.
			attributes[0] = { 0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0 };
			attributes[1] = { 1, 0, VK_FORMAT_R8G8B8A8_UNORM, 12 };
			vertex_info.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
			vertex_info.vertexBindingDescriptionCount = 1;
			vertex_info.pVertexBindingDescriptions = bindings;
			vertex_info.vertexAttributeDescriptionCount = 2;
			vertex_info.pVertexAttributeDescriptions = attributes;
			assembly_info.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
			assembly_info.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
			scissor = { { 0, 0 }, { 65535, 65535 } };
			viewport_info.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
			// The viewport is the one dynamic state, so its count is given but its pointer stays
			// null. The scissor is not dynamic and must be supplied here.
			viewport_info.viewportCount = 1;
			viewport_info.scissorCount = 1;
			viewport_info.pScissors = &scissor;
			raster_info.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
			raster_info.polygonMode = VK_POLYGON_MODE_FILL;
			raster_info.cullMode = VK_CULL_MODE_NONE;
			raster_info.frontFace = VK_FRONT_FACE_CLOCKWISE;
			raster_info.lineWidth = 1.0f;
			multisample_info.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
			multisample_info.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
			multisample_info.minSampleShading = 1.0f;
			depth_info.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
			depth_info.depthTestEnable = VK_TRUE;
			depth_info.depthWriteEnable = VK_TRUE;
			depth_info.depthCompareOp = VK_COMPARE_OP_LESS;
			depth_info.maxDepthBounds = 1.0f;
			// The stencil test stays off; the zero value of a compare op would be NEVER, not
			// ALWAYS.
			depth_info.front.compareOp = depth_info.back.compareOp = VK_COMPARE_OP_ALWAYS;
			// A zeroed mask would write no colour at all. Blending stays off through the zeroed
			// blendEnable.
			blend_state.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
			blend_info.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
			blend_info.attachmentCount = 1;
			blend_info.pAttachments = &blend_state;
			dynamic_info.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
			dynamic_info.dynamicStateCount = 1;
			dynamic_info.pDynamicStates = &dynamic_state;
			for(VkPipelineShaderStageCreateInfo &stage : stages) {
				stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
				stage.pName = "main";
			}
			stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
			stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
			pipeline_info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
			pipeline_info.stageCount = 2;
			pipeline_info.pStages = stages;
			pipeline_info.pVertexInputState = &vertex_info;
			pipeline_info.pInputAssemblyState = &assembly_info;
			pipeline_info.pViewportState = &viewport_info;
			pipeline_info.pRasterizationState = &raster_info;
			pipeline_info.pMultisampleState = &multisample_info;
			pipeline_info.pDepthStencilState = &depth_info;
			pipeline_info.pColorBlendState = &blend_info;
			pipeline_info.pDynamicState = &dynamic_info;
			pipeline_info.layout = layout;
			pipeline_info.renderPass = pass;
			pipeline_info.basePipelineIndex = -1;
		}

		VkShaderModule module(const std::vector<uint32_t> &code) const {
			VkShaderModuleCreateInfo module_info = {};
			module_info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
			// Vulkan wants bytes while the vector counts words: 100 words make a codeSize of 400.
			module_info.codeSize = code.size() * 4;
			module_info.pCode = code.data();
			VkShaderModule ret = VK_NULL_HANDLE;
			if(vkCreateShaderModule(device, &module_info, nullptr, &ret) != VK_SUCCESS) return VK_NULL_HANDLE;
			return ret;
		}

		// pipeline_info already points at stages, so setting the two modules is all that changes
		// between calls. No pipeline cache is passed. The caller owns the returned pipeline and
		// gets a null handle on failure.
		VkPipeline create(VkShaderModule vertex, VkShaderModule fragment) {
			stages[0].module = vertex;
			stages[1].module = fragment;
			VkPipeline ret = VK_NULL_HANDLE;
			if(vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &pipeline_info, nullptr, &ret) != VK_SUCCESS) return VK_NULL_HANDLE;
			return ret;
		}

		VkDevice device;
		// The empty initialisers zero these structures, so pNext pointers, flags and unused
		// features are off and the constructor sets just the rest.
		VkVertexInputBindingDescription bindings[1] = {};
		VkVertexInputAttributeDescription attributes[2] = {};
		VkPipelineVertexInputStateCreateInfo vertex_info = {};
		VkPipelineInputAssemblyStateCreateInfo assembly_info = {};
		VkRect2D scissor = {};
		VkPipelineViewportStateCreateInfo viewport_info = {};
		VkPipelineRasterizationStateCreateInfo raster_info = {};
		VkPipelineMultisampleStateCreateInfo multisample_info = {};
		VkPipelineDepthStencilStateCreateInfo depth_info = {};
		VkPipelineColorBlendAttachmentState blend_state = {};
		VkPipelineColorBlendStateCreateInfo blend_info = {};
		VkDynamicState dynamic_state = VK_DYNAMIC_STATE_VIEWPORT;
		VkPipelineDynamicStateCreateInfo dynamic_info = {};
		VkPipelineShaderStageCreateInfo stages[2] = {};
		VkGraphicsPipelineCreateInfo pipeline_info = {};
	};

	// a created pipeline keeps the adapter's layouts and render pass for the others
	VKPipeline *get_anchor() {
		static VKPipeline *anchor = nullptr;
		// Testing the offscreen context here makes sure it exists before a VKPipeline is
		// constructed. It also means that a non-null anchor implies a non-null offscreen context,
		// which the raw benchmarks rely on when they fetch the device.
		if(anchor == nullptr && get_pipeline_offscreen()) {
			anchor = new VKPipeline(0);
			describe(*anchor);
			// The || chain runs left to right, so both shaders are in place before create, and the
			// first failure drops the anchor. A later call then tries again.
			if(!anchor->createShaderSPIRV(Shader::TypeVertex, toArray(words(pipeline_vertex_words))) || !anchor->createShaderSPIRV(Shader::TypeFragment, toArray(words(pipeline_fragment_words))) || !anchor->create()) {
				delete anchor;
				anchor = nullptr;
			}
		}
		return anchor;
	}

	// the fresh code of an iteration, the same for both sides of a pair
	uint32_t cold_counter = 0;

	void BM_VKPipelineCold(benchmark::State &state) {
		if(get_anchor() == nullptr) return state.SkipWithError("no Vulkan pipeline");
		Array<uint32_t> vertex = toArray(words(pipeline_vertex_words));
		std::vector<uint32_t> fragment = words(pipeline_fragment_words);
		for(auto _ : state) {
			set_constant(fragment, ++cold_counter);
			// Constructed and destroyed inside the iteration, so its destruction is timed, just as
			// the raw side times its vkDestroy calls.
			VKPipeline pipeline(0);
			describe(pipeline);
			if(!pipeline.createShaderSPIRV(Shader::TypeVertex, vertex) || !pipeline.createShaderSPIRV(Shader::TypeFragment, toArray(fragment)) || !pipeline.create()) return state.SkipWithError("can't create pipeline");
		}
	}
	BENCHMARK(BM_VKPipelineCold)->Unit(benchmark::kMillisecond);

	void BM_RawPipelineCold(benchmark::State &state) {
		VKPipeline *anchor = get_anchor();
		if(anchor == nullptr) return state.SkipWithError("no Vulkan pipeline");
		VkDevice device = get_pipeline_offscreen()->getAdapter()->getDevice();
		RawPipeline raw(device, anchor->getLayoutSet().getPipelineLayout(), anchor->getRenderPass());
		std::vector<uint32_t> vertex = words(pipeline_vertex_words);
		std::vector<uint32_t> fragment = words(pipeline_fragment_words);
		for(auto _ : state) {
			set_constant(fragment, ++cold_counter);
			VkShaderModule vertex_module = raw.module(vertex), fragment_module = raw.module(fragment);
			VkPipeline pipeline = raw.create(vertex_module, fragment_module);
			// A pipeline does not need its modules once it has been created. Destroying them
			// before the check frees them on the failure path as well.
			vkDestroyShaderModule(device, vertex_module, nullptr);
			vkDestroyShaderModule(device, fragment_module, nullptr);
			if(pipeline == VK_NULL_HANDLE) return state.SkipWithError("can't create pipeline");
			vkDestroyPipeline(device, pipeline, nullptr);
		}
	}
	BENCHMARK(BM_RawPipelineCold)->Unit(benchmark::kMillisecond);
	NORVANE_BENCH_RATIO("BM_VKPipelineCold", "BM_RawPipelineCold");

	void BM_VKPipelineWarm(benchmark::State &state) {
		if(get_anchor() == nullptr) return state.SkipWithError("no Vulkan pipeline");
		// mkdtemp writes the chosen name over the XXXXXX, so this must be a writable array and not
		// a pointer to a literal.
		char directory[] = "/tmp/norvane-pipeline-XXXXXX";
		if(mkdtemp(directory) == nullptr) return state.SkipWithError("can't make a directory");
		std::string name = std::string(directory) + "/shaders.cache";
		// A static setting on Shader, not tied to this pipeline, so the code below must reach
		// clearCache; that is why failures from here on do not return.
		Shader::setCache(name.c_str());
		{
			VKPipeline pipeline(0);
			describe(pipeline);
			// The shaders and the first create are done before timing; the loop then measures
			// repeated create calls on this same object.
			bool created = pipeline.createShaderSPIRV(Shader::TypeVertex, toArray(words(pipeline_vertex_words))) && pipeline.createShaderSPIRV(Shader::TypeFragment, toArray(words(pipeline_fragment_words))) && pipeline.create();
			if(!created) state.SkipWithError("can't create pipeline");
			for(auto _ : state) {
				if(!created || !pipeline.create()) {
					state.SkipWithError("can't create pipeline");
					break;
				}
			}
		}
		Shader::clearCache();
		// The file goes first, because rmdir removes a directory just when it is empty.
		unlink(name.c_str());
		rmdir(directory);
	}
	BENCHMARK(BM_VKPipelineWarm)->Unit(benchmark::kMillisecond);

	void BM_RawPipelineWarm(benchmark::State &state) {
		VKPipeline *anchor = get_anchor();
		if(anchor == nullptr) return state.SkipWithError("no Vulkan pipeline");
		VkDevice device = get_pipeline_offscreen()->getAdapter()->getDevice();
		RawPipeline raw(device, anchor->getLayoutSet().getPipelineLayout(), anchor->getRenderPass());
		// Made once and shared by every iteration, so module creation is left out of the time.
		VkShaderModule vertex_module = raw.module(words(pipeline_vertex_words)), fragment_module = raw.module(words(pipeline_fragment_words));
		for(auto _ : state) {
			VkPipeline pipeline = raw.create(vertex_module, fragment_module);
			if(pipeline == VK_NULL_HANDLE) {
				state.SkipWithError("can't create pipeline");
				// A break instead of a return, so the two modules are still destroyed.
				break;
			}
			vkDestroyPipeline(device, pipeline, nullptr);
		}
		vkDestroyShaderModule(device, vertex_module, nullptr);
		vkDestroyShaderModule(device, fragment_module, nullptr);
	}
	BENCHMARK(BM_RawPipelineWarm)->Unit(benchmark::kMillisecond);
	NORVANE_BENCH_RATIO("BM_VKPipelineWarm", "BM_RawPipelineWarm");

} // namespace
