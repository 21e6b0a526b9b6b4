// Vulkan graphics pipelines.
#include <cstring>

#include <core/PelkArray.h>
#include <core/PelkLog.h>
#include <foundation/PelkKeyedCache.h>

#include "PelkVKKernel.h"
#include "PelkVKPipeline.h"
#include "PelkVKShader.h"
#include "PelkVKTexture.h"

namespace Pelk {

	namespace VKPipelineLayouts {

		// a cached render pass keeps its description: the target count and
		// formats, the depth format, the samples and the read-only depth layout
		struct PassDescription {
			// The key alone does not settle a match, because getRenderPassKey() leaves out the
			// read-only depth flag: two passes that differ only there share a key and are told
			// apart here. The sizes are compared first so that memcmp never reads past the shorter
			// list.
			bool operator==(const PassDescription &other) const {
				return (words.size() == other.words.size() && memcmp(words.get(), other.words.get(), sizeof(uint32_t) * words.size()) == 0);
			}

			// Filled by get_render_pass() in a fixed order: target count, one format per target,
			// depth format, samples, read-only depth flag. Two targets give 6 words. Whatever
			// make_render_pass() comes to depend on has to be added here too, or different passes
			// would compare equal.
			Array<uint32_t> words;
		};

		// one per adapter, counting its pipelines
		KeyedCache<uint64_t, PassDescription, VkRenderPass> render_passes[VK::NumAdapters];

		// The table is searched by format and not indexed, so the order of its rows is free.
		struct VertexFormat {
			Format format;
			VkFormat vk_format;
		};
		// the formats a vertex stream carries; no other is accepted
		constexpr VertexFormat vertex_formats[] = {
			{ FormatRGBAu8n, VK_FORMAT_R8G8B8A8_UNORM },
			{ FormatRi16, VK_FORMAT_R16_SINT },
			{ FormatRu16, VK_FORMAT_R16_UINT },
			{ FormatRu16n, VK_FORMAT_R16_UNORM },
			{ FormatRf16, VK_FORMAT_R16_SFLOAT },
			{ FormatRGi16, VK_FORMAT_R16G16_SINT },
			{ FormatRGu16, VK_FORMAT_R16G16_UINT },
			{ FormatRGu16n, VK_FORMAT_R16G16_UNORM },
			{ FormatRGf16, VK_FORMAT_R16G16_SFLOAT },
			{ FormatRGBi16, VK_FORMAT_R16G16B16_SINT },
			{ FormatRGBu16, VK_FORMAT_R16G16B16_UINT },
			{ FormatRGBu16n, VK_FORMAT_R16G16B16_UNORM },
			{ FormatRGBf16, VK_FORMAT_R16G16B16_SFLOAT },
			{ FormatRGBAi16, VK_FORMAT_R16G16B16A16_SINT },
			{ FormatRGBAu16, VK_FORMAT_R16G16B16A16_UINT },
			{ FormatRGBAu16n, VK_FORMAT_R16G16B16A16_UNORM },
			{ FormatRGBAf16, VK_FORMAT_R16G16B16A16_SFLOAT },
			{ FormatRu32, VK_FORMAT_R32_UINT },
			{ FormatRf32, VK_FORMAT_R32_SFLOAT },
			{ FormatRGu32, VK_FORMAT_R32G32_UINT },
			{ FormatRGf32, VK_FORMAT_R32G32_SFLOAT },
			{ FormatRGBu32, VK_FORMAT_R32G32B32_UINT },
			{ FormatRGBf32, VK_FORMAT_R32G32B32_SFLOAT },
			{ FormatRGBAu32, VK_FORMAT_R32G32B32A32_UINT },
			{ FormatRGBAf32, VK_FORMAT_R32G32B32A32_SFLOAT },
		};
		// A row added or removed has to change this number as well.
		static_assert(sizeof(vertex_formats) / sizeof(vertex_formats[0]) == 25);

		// patch_points is non-zero only for patch lists. create() uses it both as the control
		// point count and as the sign that the pipeline needs a tessellation state.
		struct Topology {
			VkPrimitiveTopology topology;
			uint32_t patch_points;
		};
		// Indexed by the primitive type, so the rows must keep the order of the enum. An
		// enumerator added without a row would be zero-filled and would silently draw as a point
		// list.
		constexpr Topology topologies[Pipeline::NumPrimitiveTypes] = {
			{ VK_PRIMITIVE_TOPOLOGY_POINT_LIST, 0 },
			{ VK_PRIMITIVE_TOPOLOGY_PATCH_LIST, 1 },
			{ VK_PRIMITIVE_TOPOLOGY_LINE_LIST, 0 },
			{ VK_PRIMITIVE_TOPOLOGY_LINE_LIST_WITH_ADJACENCY, 0 },
			{ VK_PRIMITIVE_TOPOLOGY_LINE_STRIP, 0 },
			{ VK_PRIMITIVE_TOPOLOGY_PATCH_LIST, 2 },
			{ VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, 0 },
			{ VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST_WITH_ADJACENCY, 0 },
			{ VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP, 0 },
			{ VK_PRIMITIVE_TOPOLOGY_PATCH_LIST, 3 },
			{ VK_PRIMITIVE_TOPOLOGY_PATCH_LIST, 4 },
		};

		// depth and stencil functions share the order
		constexpr VkCompareOp compare_ops[Pipeline::NumDepthFunctions] = {
			VK_COMPARE_OP_ALWAYS,
			VK_COMPARE_OP_NEVER,
			VK_COMPARE_OP_ALWAYS,
			VK_COMPARE_OP_EQUAL,
			VK_COMPARE_OP_LESS,
			VK_COMPARE_OP_GREATER,
			VK_COMPARE_OP_NOT_EQUAL,
			VK_COMPARE_OP_LESS_OR_EQUAL,
			VK_COMPARE_OP_GREATER_OR_EQUAL,
		};
		// create() looks stencil functions up in compare_ops too. The assert compares only the
		// counts; that both enums list their functions in the same order has to be kept by hand.
		static_assert((uint32_t)Pipeline::NumStencilFunctions == (uint32_t)Pipeline::NumDepthFunctions);

		// Indexed by the operation's value: the two wrapping operations come before the two
		// clamping ones.
		constexpr VkStencilOp stencil_ops[Pipeline::NumStencilOperations] = {
			VK_STENCIL_OP_KEEP,
			VK_STENCIL_OP_INVERT,
			VK_STENCIL_OP_REPLACE,
			VK_STENCIL_OP_INCREMENT_AND_WRAP,
			VK_STENCIL_OP_DECREMENT_AND_WRAP,
			VK_STENCIL_OP_INCREMENT_AND_CLAMP,
			VK_STENCIL_OP_DECREMENT_AND_CLAMP,
		};

		// colour and alpha factors: a colour factor read for alpha is its alpha twin
		struct BlendFactor {
			// Read for the source and destination colour factors of a target.
			VkBlendFactor color;
			// Read for the source and destination alpha factors, so one function value serves both
			// equations: the destination colour row gives VK_BLEND_FACTOR_DST_ALPHA here.
			VkBlendFactor alpha;
		};
		// The first two rows are alike, so the values 0 and 1 both give a zero factor.
		constexpr BlendFactor blend_factors[Pipeline::NumBlendFunctions] = {
			{ VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ZERO },
			{ VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ZERO },
			{ VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE },
			{ VK_BLEND_FACTOR_SRC_COLOR, VK_BLEND_FACTOR_SRC_ALPHA },
			{ VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_SRC_ALPHA },
			{ VK_BLEND_FACTOR_SRC1_COLOR, VK_BLEND_FACTOR_SRC1_ALPHA },
			{ VK_BLEND_FACTOR_SRC1_ALPHA, VK_BLEND_FACTOR_SRC1_ALPHA },
			{ VK_BLEND_FACTOR_DST_COLOR, VK_BLEND_FACTOR_DST_ALPHA },
			{ VK_BLEND_FACTOR_DST_ALPHA, VK_BLEND_FACTOR_DST_ALPHA },
			{ VK_BLEND_FACTOR_CONSTANT_COLOR, VK_BLEND_FACTOR_CONSTANT_ALPHA },
			{ VK_BLEND_FACTOR_CONSTANT_ALPHA, VK_BLEND_FACTOR_CONSTANT_ALPHA },
			{ VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA },
			{ VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA },
			{ VK_BLEND_FACTOR_ONE_MINUS_SRC1_COLOR, VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA },
			{ VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA },
			{ VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR, VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA },
			{ VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA },
			{ VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR, VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_ALPHA },
			{ VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_ALPHA },
		};

		constexpr VkBlendOp blend_ops[Pipeline::NumBlendOperations] = {
			VK_BLEND_OP_ADD,
			VK_BLEND_OP_SUBTRACT,
			VK_BLEND_OP_MIN,
			VK_BLEND_OP_MAX,
		};

		// Value 0 is line and 1 is fill, the reverse of Vulkan's own numbering, so the mode can't
		// simply be cast.
		constexpr VkPolygonMode polygon_modes[Pipeline::NumFillModes] = { VK_POLYGON_MODE_LINE, VK_POLYGON_MODE_FILL };
		// Here 1 is back and 2 is front, while Vulkan's bits are front 1 and back 2; a cast would
		// cull the wrong side.
		constexpr VkCullModeFlags cull_modes[Pipeline::NumCullModes] = { VK_CULL_MODE_NONE, VK_CULL_MODE_BACK_BIT, VK_CULL_MODE_FRONT_BIT };
		// the generic winding is stated in the opposite sense
		constexpr VkFrontFace front_faces[Pipeline::NumFrontModes] = { VK_FRONT_FACE_CLOCKWISE, VK_FRONT_FACE_COUNTER_CLOCKWISE };

		// Ties together the three names of one stage: slot indexes the pipeline's shader arrays,
		// type goes to the capability check and the layout interfaces, and stage is what Vulkan is
		// told.
		struct Stage {
			Pipeline::ShaderType slot;
			Shader::Type type;
			VkShaderStageFlagBits stage;
		};
		// create() walks this table to gather the interfaces, to fill the stage infos and to write
		// the shaders into the cache stream. The order of the rows is therefore the order of that
		// stream, and moving a row changes the key.
		constexpr Stage stages[Pipeline::NumShaders] = {
			{ Pipeline::ShaderTypeVertex, Shader::TypeVertex, VK_SHADER_STAGE_VERTEX_BIT },
			{ Pipeline::ShaderTypeControl, Shader::TypeControl, VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT },
			{ Pipeline::ShaderTypeEvaluate, Shader::TypeEvaluate, VK_SHADER_STAGE_TESSELLATION_EVALUATION_BIT },
			{ Pipeline::ShaderTypeGeometry, Shader::TypeGeometry, VK_SHADER_STAGE_GEOMETRY_BIT },
			{ Pipeline::ShaderTypeFragment, Shader::TypeFragment, VK_SHADER_STAGE_FRAGMENT_BIT },
			{ Pipeline::ShaderTypeTask, Shader::TypeTask, VK_SHADER_STAGE_TASK_BIT_EXT },
			{ Pipeline::ShaderTypeMesh, Shader::TypeMesh, VK_SHADER_STAGE_MESH_BIT_EXT },
		};

		// static scissors of pipelines without the scissor test
		struct FullScissors {
			// One rectangle for each possible viewport. create() caps its slot count at
			// NumViewports, so pScissors is never read past the end.
			VkRect2D rects[NumViewports];
			// The extent covers large targets, while offset plus extent stays far inside the
			// signed 32-bit range that Vulkan demands of a scissor.
			FullScissors() {
				for(VkRect2D &rect : rects) rect = { { 0, 0 }, { 65535, 65535 } };
			}
		};
		const FullScissors full_scissors;

		// Reads a table by an enum value, its size deduced from the array. A value out of range
		// trips the assert; where execution goes on past it, row 0 is returned instead of memory
		// behind the table. A fill mode of 7 would thus give VK_POLYGON_MODE_LINE.
		template <class Type, size_t Size> Type lookup(const Type (&table)[Size], uint32_t value, const char *text) {
			(void)text;
			PELK_ASSERT(value < Size, text);
			return table[(value < Size) ? value : 0];
		}

	} // namespace VKPipelineLayouts

	using namespace VKPipelineLayouts;

	/*
	 */
	VKPipeline::VKPipeline(uint32_t index, const Pipeline *pipeline) : Pipeline(index, pipeline), layout_set(index, VKLayoutSet::StagesGraphics, getDeclaration()) {
		PELK_ASSERT(index < VK::NumAdapters, "VKPipeline::VKPipeline(): invalid adapter index");
		// Each pipeline holds one count on its adapter's render passes, given back in the
		// destructor. Both sides skip an index out of range, which keeps the counts balanced.
		if(index < VK::NumAdapters) render_passes[index].retain();
	}

	// Builds the pipeline over a layout the caller made. The layout set neither destroys it nor
	// builds another, so the caller keeps it alive and destroys it.
	VKPipeline::VKPipeline(uint32_t index, VkPipelineLayout layout) : Pipeline(index), layout_set(index, VKLayoutSet::StagesGraphics, getDeclaration(), layout) {
		PELK_ASSERT(index < VK::NumAdapters, "VKPipeline::VKPipeline(): invalid adapter index");
		if(index < VK::NumAdapters) render_passes[index].retain();
	}

	VKPipeline::~VKPipeline() {
		// the layouts, then the render passes, then the pipeline
		uint32_t index = getIndex();
		// Called explicitly because the member's own destructor would run only after this body,
		// when the pipeline's handles have already been given up.
		layout_set.release();
		// Only the adapter's last pipeline gets its passes destroyed; before that they may still
		// be shared. Vulkan does not access a render pass through a pipeline once that pipeline is
		// created, so the passes may go before the pipeline state does.
		if(index < VK::NumAdapters) render_passes[index].release([&](VkRenderPass pass) { vkDestroyRenderPass(VK::getDevice(index), pass, VK::getAllocator()); });
		device_link.clear(this);
	}

	// Destroys the state at once, so the device must have finished with it. The handle is nulled
	// so that a second call does nothing.
	void VKPipeline::clear() {
		if(pipeline_state) vkDestroyPipeline(VK::getDevice(getIndex()), pipeline_state, VK::getAllocator());
		pipeline_state = VK_NULL_HANDLE;
	}

	// For a state that recorded work may still use: the context takes over the handle. It has to
	// be nulled before the plain clear(), which would otherwise destroy the same handle
	// immediately.
	void VKPipeline::clear(VKContext *context) {
		if(pipeline_state) context->releasePipeline(pipeline_state);
		pipeline_state = VK_NULL_HANDLE;
		clear();
	}

	// The shader is made for the pipeline's own adapter, as its module is used on that device. The
	// stage type is not needed here.
	Shader *VKPipeline::create_shader(Pipeline *pipeline, Shader::Type type) {
		(void)type;
		return new VKShader(pipeline->getIndex());
	}

	// Scans the table and answers VK_FORMAT_UNDEFINED for a format it lacks, which create() turns
	// into an error. FormatRGf16 gives VK_FORMAT_R16G16_SFLOAT.
	VkFormat VKPipeline::getVertexFormat(Format format) {
		for(const VertexFormat &entry : vertex_formats) {
			if(entry.format == format) return entry.vk_format;
		}
		return VK_FORMAT_UNDEFINED;
	}

	/*
	 */
	uint64_t VKPipeline::getRenderPassKey() const {
		// The values are chained as digits in base 131, led by the target count. One target of
		// format value 10, depth format value 20 and 4 samples: 1 * 131 + 10 = 141, 141 * 131 + 20
		// = 18491, 18491 * 131 + 4 = 2422325. A format value of 131 or more runs into the next
		// digit and long chains wrap, so equal keys do not prove equal passes.
		uint64_t key = num_targets;
		for(uint32_t i = 0; i < num_targets; i++) key = key * VKLayoutSet::SetKeyBase + (uint32_t)targets[i].format;
		key = key * VKLayoutSet::SetKeyBase + (uint32_t)depth_format;
		return key * VKLayoutSet::SetKeyBase + multisample;
	}

	/*
	 */
	VkRenderPass VKPipeline::get_render_pass() const {
		// Only a depth target with the read mask counts; any other mask takes the writable layout.
		bool depth_read = (depth_format != FormatUnknown && depth_mask == DepthMaskRead);
		PassDescription description;
		description.words.append(num_targets);
		for(uint32_t i = 0; i < num_targets; i++) description.words.append((uint32_t)targets[i].format);
		description.words.append((uint32_t)depth_format);
		description.words.append(multisample);
		description.words.append(depth_read);
		VkRenderPass ret = VK_NULL_HANDLE;
		// The lambda builds the pass when the cache has none to match. With an index out of range
		// the cache is not touched and ret stays null, which ends in the error below.
		if(getIndex() < VK::NumAdapters) ret = render_passes[getIndex()].get(getRenderPassKey(), description, [&]() { return make_render_pass(depth_read); });
		if(ret == VK_NULL_HANDLE) Log::print(Log::Error, "VKPipeline::get_render_pass(): can't create render pass\n");
		return ret;
	}

	// Describes one subpass with the colour targets as attachments 0 to num_targets - 1 and the
	// depth target, if there is one, behind them. Two targets and depth make attachments 0, 1 and
	// 2.
	VkRenderPass VKPipeline::make_render_pass(bool depth_read) const {
		VkAttachmentDescription attachments[NumTargets + 1] = {};
		VkAttachmentReference color_references[NumTargets] = {};
		VkAttachmentReference depth_reference = {};
		uint32_t num = 0;
		for(uint32_t i = 0; i < num_targets; i++) {
			VkAttachmentDescription &attachment = attachments[num];
			attachment.format = VKTexture::getPixelFormat(targets[i].format);
			attachment.samples = (VkSampleCountFlagBits)multisample;
			// Render pass compatibility in Vulkan ignores load and store operations and layouts,
			// so for building a pipeline these values are free. Rendering inside this very pass
			// would leave the old and the new contents undefined.
			attachment.loadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
			attachment.storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
			attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
			attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
			attachment.initialLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
			attachment.finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
			color_references[i] = { num++, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL };
		}
		VkSubpassDescription subpass = {};
		subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
		subpass.colorAttachmentCount = num_targets;
		subpass.pColorAttachments = (num_targets) ? color_references : nullptr;
		// Without a depth format pDepthStencilAttachment stays null and the subpass has no depth.
		// The same layout is used before, during and after the pass, so no transition takes place.
		if(depth_format != FormatUnknown) {
			VkImageLayout layout = (depth_read) ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
			VkAttachmentDescription &attachment = attachments[num];
			attachment.format = VKTexture::getPixelFormat(depth_format);
			attachment.samples = (VkSampleCountFlagBits)multisample;
			attachment.loadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
			attachment.storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
			attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
			attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
			attachment.initialLayout = layout;
			attachment.finalLayout = layout;
			depth_reference = { num++, layout };
			subpass.pDepthStencilAttachment = &depth_reference;
		}
		VkRenderPassCreateInfo pass_info = {};
		pass_info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
		pass_info.attachmentCount = num;
		pass_info.pAttachments = attachments;
		pass_info.subpassCount = 1;
		pass_info.pSubpasses = &subpass;
		VkRenderPass pass = VK_NULL_HANDLE;
		if(VK::error(vkCreateRenderPass(VK::getDevice(getIndex()), &pass_info, VK::getAllocator(), &pass))) return VK_NULL_HANDLE;
		return pass;
	}

	/*
	 */
	bool VKPipeline::create() {
		// Lets create() be called again on the same object. The old state is destroyed at once, so
		// it must no longer be in use by the device.
		clear();
		uint32_t index = getIndex();
		VKAdapter *adapter = VK::getAdapter(index);
		const VkPhysicalDeviceFeatures &features = adapter->getFeatures();

		// The interfaces are gathered before anything is built, because the layout set checks them
		// against the declaration before it makes its layouts. The entries point into the shaders.
		VKLayoutSet::StageInterface interfaces[NumShaders];
		uint32_t num_interfaces = 0;
		for(const Stage &stage : stages) {
			const Shader *shader = shaders[stage.slot];
			if(shader && shader->isCreated()) interfaces[num_interfaces++] = { stage.type, &cast<const VKShader*>(shader)->getInterface() };
		}
		// num_targets leads the pipeline layout's key. A failure has already been logged by the
		// layout set under the name given here.
		if(!layout_set.create(declaration, "VKPipeline", num_targets, interfaces, num_interfaces)) return false;
		// A render pass that is already set is kept; the cache is asked only when there is none.
		if(render_pass == VK_NULL_HANDLE) {
			render_pass = get_render_pass();
			if(render_pass == VK_NULL_HANDLE) {
				Log::print(Log::Error, "VKPipeline::create(): render pass is null\n");
				return false;
			}
		}

		// stages, each behind its adapter capability
		VkPipelineShaderStageCreateInfo stage_infos[NumShaders] = {};
		// Indexed by slot, while stage_infos is packed without gaps. With a vertex and a fragment
		// shader stage_infos uses entries 0 and 1, and later code still finds each shader under
		// its slot.
		const VKShader *stage_shaders[NumShaders] = {};
		uint32_t num_stages = 0;
		for(const Stage &stage : stages) {
			const Shader *shader = shaders[stage.slot];
			if(shader == nullptr || !shader->isCreated()) continue;
			if(!VKShader::check(index, stage.type)) return false;
			stage_shaders[stage.slot] = cast<const VKShader*>(shader);
			VkPipelineShaderStageCreateInfo &stage_info = stage_infos[num_stages++];
			stage_info.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
			stage_info.stage = stage.stage;
			stage_info.module = stage_shaders[stage.slot]->getModule();
			stage_info.pName = "main";
		}

		// vertex input
		VkVertexInputBindingDescription binding_descriptions[NumAttributes] = {};
		VkVertexInputAttributeDescription attribute_descriptions[NumAttributes] = {};
		VkPipelineVertexInputStateCreateInfo vertex_info = {};
		vertex_info.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
		// A mesh pipeline has no vertex input, so vertex_info stays empty and the streams and
		// attributes are not looked at. With neither a vertex nor a mesh shader the creation
		// fails.
		if(stage_shaders[ShaderTypeVertex]) {
			for(uint32_t i = 0; i < num_vertices; i++) {
				// Only 0, per vertex, and 1, per instance, are accepted: core input rates have no
				// way to state a larger step.
				if(vertex_rates[i] > 1) {
					Log::printf(Log::Error, "VKPipeline::create(): unsupported input rate %u\n", (uint32_t)vertex_rates[i]);
					return false;
				}
				binding_descriptions[i].binding = i;
				binding_descriptions[i].stride = vertex_strides[i];
				binding_descriptions[i].inputRate = (vertex_rates[i]) ? VK_VERTEX_INPUT_RATE_INSTANCE : VK_VERTEX_INPUT_RATE_VERTEX;
			}
			for(uint32_t i = 0; i < num_attributes; i++) {
				VkFormat format = getVertexFormat(attributes[i].format);
				PELK_ASSERT(format != VK_FORMAT_UNDEFINED, "VKPipeline::create(): unknown attribute format");
				// the driver is never handed an undefined format
				if(format == VK_FORMAT_UNDEFINED) {
					Log::print(Log::Error, "VKPipeline::create(): unknown attribute format\n");
					return false;
				}
				// The shader location is the attribute's index, so the order of the attributes
				// must match the locations in the vertex shader.
				attribute_descriptions[i].location = i;
				attribute_descriptions[i].binding = attributes[i].vertex;
				attribute_descriptions[i].format = format;
				attribute_descriptions[i].offset = attributes[i].offset;
			}
			vertex_info.vertexBindingDescriptionCount = num_vertices;
			vertex_info.pVertexBindingDescriptions = binding_descriptions;
			vertex_info.vertexAttributeDescriptionCount = num_attributes;
			vertex_info.pVertexAttributeDescriptions = attribute_descriptions;
		} else if(stage_shaders[ShaderTypeMesh] == nullptr) {
			Log::print(Log::Error, "VKPipeline::create(): vertex shader is null\n");
			return false;
		}

		// input assembly and tessellation
		const Topology &topology = lookup(topologies, primitive, "VKPipeline::create(): unknown primitive");
		VkPipelineInputAssemblyStateCreateInfo assembly_info = {};
		assembly_info.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
		assembly_info.topology = topology.topology;
		VkPipelineTessellationStateCreateInfo tessellation_info = {};
		tessellation_info.sType = VK_STRUCTURE_TYPE_PIPELINE_TESSELLATION_STATE_CREATE_INFO;
		tessellation_info.patchControlPoints = topology.patch_points;
		// Without patches or without the device feature the pipeline gets no tessellation state at
		// all.
		bool tessellation = (topology.patch_points != 0 && features.tessellationShader);

		// viewports are always dynamic; scissors only with the scissor test
		uint32_t num_slots = 1;
		// With multiViewport there is a slot for each target or viewport, whichever are more: 3
		// targets and 1 viewport give 3. Without the feature Vulkan allows a single one.
		if(features.multiViewport) num_slots = (num_targets > num_viewports) ? num_targets : num_viewports;
		else if(num_targets == 0 && num_viewports == 0) num_slots = 0;
		if(num_slots > NumViewports) num_slots = NumViewports;
		// a rasterizing pipeline needs a viewport
		if(num_slots == 0 && !raster_discard) num_slots = 1;
		VkPipelineViewportStateCreateInfo viewport_info = {};
		viewport_info.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
		viewport_info.viewportCount = num_slots;
		// Vulkan wants as many scissors as viewports when the counts are static, even if the
		// rectangles are set later.
		viewport_info.scissorCount = num_slots;
		// Must agree with the dynamic state list below: with the scissor test the rectangles are
		// dynamic and this pointer is not read.
		if(!scissor_test) viewport_info.pScissors = full_scissors.rects;

		// rasterization
		VkPipelineRasterizationStateCreateInfo raster_info = {};
		raster_info.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
		// Turning depth clipping off means clamping instead. On a device without depthClamp the
		// request is dropped and clipping stays on.
		raster_info.depthClampEnable = (!depth_clip && features.depthClamp);
		raster_info.rasterizerDiscardEnable = raster_discard;
		raster_info.polygonMode = lookup(polygon_modes, fill_mode, "VKPipeline::create(): unknown fill mode");
		raster_info.cullMode = lookup(cull_modes, cull_mode, "VKPipeline::create(): unknown cull mode");
		raster_info.frontFace = lookup(front_faces, front_mode, "VKPipeline::create(): unknown front mode");
		raster_info.depthBiasEnable = hasDepthBias();
		raster_info.depthBiasConstantFactor = depth_bias;
		raster_info.depthBiasClamp = depth_clamp;
		raster_info.depthBiasSlopeFactor = depth_slope;
		raster_info.lineWidth = 1.0f;
		// Declared outside the condition because raster_info points at it until the pipeline is
		// created.
		VkPipelineRasterizationConservativeStateCreateInfoEXT conservative_info = {};
		if(conservative_raster && adapter->hasConservativeRasterEXT()) {
			conservative_info.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_CONSERVATIVE_STATE_CREATE_INFO_EXT;
			conservative_info.conservativeRasterizationMode = VK_CONSERVATIVE_RASTERIZATION_MODE_OVERESTIMATE_EXT;
			conservative_info.extraPrimitiveOverestimationSize = 0.0f;
			raster_info.pNext = &conservative_info;
		}

		// multisample
		VkSampleMask sample_word = sample_mask;
		VkPipelineMultisampleStateCreateInfo multisample_info = {};
		multisample_info.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
		multisample_info.rasterizationSamples = (VkSampleCountFlagBits)multisample;
		multisample_info.sampleShadingEnable = (sample_shading && features.sampleRateShading);
		multisample_info.minSampleShading = 1.0f;
		multisample_info.pSampleMask = (sample_mask) ? &sample_word : nullptr;
		multisample_info.alphaToCoverageEnable = alpha_to_coverage;

		// depth and stencil
		VkPipelineDepthStencilStateCreateInfo depth_info = {};
		depth_info.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
		// With DepthFuncNone the test is off, and Vulkan then writes no depth either, whatever the
		// mask says.
		depth_info.depthTestEnable = (depth_func != DepthFuncNone);
		depth_info.depthWriteEnable = (depth_mask == DepthMaskWrite);
		depth_info.depthCompareOp = lookup(compare_ops, depth_func, "VKPipeline::create(): unknown depth function");
		depth_info.minDepthBounds = 0.0f;
		depth_info.maxDepthBounds = 1.0f;
		depth_info.stencilTestEnable = isStencilEnabled();
		const Stencil *faces[2] = { &stencil_front, &stencil_back };
		VkStencilOpState *states[2] = { &depth_info.front, &depth_info.back };
		// faces and states run in parallel, front first, so both sides are translated by the same
		// code.
		for(uint32_t i = 0; i < 2; i++) {
			states[i]->failOp = lookup(stencil_ops, faces[i]->fail_op, "VKPipeline::create(): unknown stencil operation");
			states[i]->passOp = lookup(stencil_ops, faces[i]->dpass_op, "VKPipeline::create(): unknown stencil operation");
			states[i]->depthFailOp = lookup(stencil_ops, faces[i]->dfail_op, "VKPipeline::create(): unknown stencil operation");
			states[i]->compareOp = lookup(compare_ops, faces[i]->func, "VKPipeline::create(): unknown stencil function");
			states[i]->compareMask = faces[i]->mask;
			// One mask serves both the comparison and the write. The reference below is only a
			// filler: with stencil enabled it is a dynamic state.
			states[i]->writeMask = faces[i]->mask;
			states[i]->reference = 0;
		}

		// colour blend
		VkPipelineColorBlendAttachmentState blend_states[NumTargets] = {};
		for(uint32_t i = 0; i < num_targets; i++) {
			const Target &target = targets[i];
			VkPipelineColorBlendAttachmentState &state = blend_states[i];
			// The factors and operations are filled in even when blending is off, where Vulkan
			// ignores them. The write mask below counts in both cases.
			state.blendEnable = isBlendEnabled(i);
			state.srcColorBlendFactor = lookup(blend_factors, target.src_color_func, "VKPipeline::create(): unknown blend function").color;
			state.dstColorBlendFactor = lookup(blend_factors, target.dest_color_func, "VKPipeline::create(): unknown blend function").color;
			state.srcAlphaBlendFactor = lookup(blend_factors, target.src_alpha_func, "VKPipeline::create(): unknown blend function").alpha;
			state.dstAlphaBlendFactor = lookup(blend_factors, target.dest_alpha_func, "VKPipeline::create(): unknown blend function").alpha;
			state.colorBlendOp = lookup(blend_ops, target.color_op, "VKPipeline::create(): unknown blend operation");
			state.alphaBlendOp = lookup(blend_ops, target.alpha_op, "VKPipeline::create(): unknown blend operation");
			// The state starts zeroed, so a target with no mask bits writes no channel.
			if(target.mask & ColorMaskR) state.colorWriteMask |= VK_COLOR_COMPONENT_R_BIT;
			if(target.mask & ColorMaskG) state.colorWriteMask |= VK_COLOR_COMPONENT_G_BIT;
			if(target.mask & ColorMaskB) state.colorWriteMask |= VK_COLOR_COMPONENT_B_BIT;
			if(target.mask & ColorMaskA) state.colorWriteMask |= VK_COLOR_COMPONENT_A_BIT;
		}
		VkPipelineColorBlendStateCreateInfo blend_info = {};
		blend_info.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
		// Has to equal the colour attachment count of the subpass; make_render_pass() takes it
		// from num_targets as well.
		blend_info.attachmentCount = num_targets;
		blend_info.pAttachments = blend_states;

		// dynamic states, in this order
		VkDynamicState dynamic_states[4];
		// The array holds exactly the four states that can be added, so a fifth needs a larger
		// one. Scissor test and blend factor without stencil give three: viewport, scissor, blend
		// constants. Each listed state must be set by the command buffer before drawing.
		uint32_t num_dynamics = 0;
		dynamic_states[num_dynamics++] = VK_DYNAMIC_STATE_VIEWPORT;
		if(scissor_test) dynamic_states[num_dynamics++] = VK_DYNAMIC_STATE_SCISSOR;
		if(isStencilEnabled()) dynamic_states[num_dynamics++] = VK_DYNAMIC_STATE_STENCIL_REFERENCE;
		if(hasBlendFactor()) dynamic_states[num_dynamics++] = VK_DYNAMIC_STATE_BLEND_CONSTANTS;
		VkPipelineDynamicStateCreateInfo dynamic_info = {};
		dynamic_info.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
		dynamic_info.dynamicStateCount = num_dynamics;
		dynamic_info.pDynamicStates = dynamic_states;

		// pipeline; task and mesh shaders join the key after the fragment shader,
		// so that mesh pipelines differing only there keep caches of their own
		VKPipelineCache cache(index, "VKPipeline");
		// The pipeline's state and then its shaders go into the stream before open(), since they
		// make up the key of the cache.
		saveState(cache.getStream());
		for(const Stage &stage : stages) {
			if(stage_shaders[stage.slot]) stage_shaders[stage.slot]->saveState(cache.getStream());
		}
		cache.open();
		VkGraphicsPipelineCreateInfo pipeline_info = {};
		pipeline_info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
		pipeline_info.stageCount = num_stages;
		pipeline_info.pStages = stage_infos;
		pipeline_info.pVertexInputState = &vertex_info;
		pipeline_info.pInputAssemblyState = &assembly_info;
		pipeline_info.pTessellationState = (tessellation) ? &tessellation_info : nullptr;
		// num_slots is 0 only with raster_discard, the case in which Vulkan does not need a
		// viewport state.
		pipeline_info.pViewportState = (num_slots) ? &viewport_info : nullptr;
		pipeline_info.pRasterizationState = &raster_info;
		pipeline_info.pMultisampleState = &multisample_info;
		pipeline_info.pDepthStencilState = &depth_info;
		pipeline_info.pColorBlendState = &blend_info;
		pipeline_info.pDynamicState = &dynamic_info;
		pipeline_info.layout = layout_set.getPipelineLayout();
		pipeline_info.renderPass = render_pass;
		pipeline_info.subpass = 0;
		// No base pipeline: the pipeline is not a derivative of another.
		pipeline_info.basePipelineIndex = -1;
		if(VK::error(vkCreateGraphicsPipelines(VK::getDevice(index), cache.get(), 1, &pipeline_info, VK::getAllocator(), &pipeline_state))) {
			// Nulled so that a failed create() leaves nothing for clear() to destroy. The cache is
			// closed on both paths and told whether the creation succeeded.
			pipeline_state = VK_NULL_HANDLE;
			cache.close(false);
			Log::print(Log::Error, "VKPipeline::create(): can't create pipeline state\n");
			return false;
		}
		cache.close(true);
		return true;
	}

} // namespace Pelk
