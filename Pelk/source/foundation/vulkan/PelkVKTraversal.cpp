// Vulkan ray-tracing traversals.
#include <cstdlib>
#include <cstring>

#include <core/PelkArray.h>
#include <core/PelkLog.h>

#include "PelkVKBuffer.h"
#include "PelkVKKernel.h"
#include "PelkVKShader.h"
#include "PelkVKTraversal.h"

namespace Pelk {

	namespace VKTraversalLayouts {

		// Builds a ray-tracing pipeline from a traversal's shaders and lays out its shader group
		// handles for a binding table. create() takes the recursion depth from the raygen shader,
		// makes the pipeline layout from the shader interfaces, then collects stages and groups
		// and creates the pipeline through a cache. The handles are read back last and spaced by
		// an aligned stride. Groups are ordered raygen, miss, hit, and that order fixes the index
		// of each handle. Both forms of clear() drop the pipeline, the handles and the attached
		// group buffer.
		enum {
			// stages and groups past these live on the heap
			NumLocalRecords = 128,
		};

	} // namespace VKTraversalLayouts

	namespace VKTL = VKTraversalLayouts;

	/*
	 */
	// an index past the caches has no adapter (VK::getAdapter refuses it): create fails, no cache is touched
	VKTraversal::VKTraversal(uint32_t index, const Traversal *traversal) : Traversal(index), layout_set(index, VKLayoutSet::StagesRayTracing, getDeclaration()) {
		PELK_ASSERT(index < VK::NumAdapters, "VKTraversal::VKTraversal(): invalid adapter index");
		if(traversal) setParameters(traversal);
	}

	// Hands an existing pipeline layout to the layout set; the other constructor passes none.
	VKTraversal::VKTraversal(uint32_t index, VkPipelineLayout layout) : Traversal(index), layout_set(index, VKLayoutSet::StagesRayTracing, getDeclaration(), layout) {
		PELK_ASSERT(index < VK::NumAdapters, "VKTraversal::VKTraversal(): invalid adapter index");
	}

	VKTraversal::~VKTraversal() {
		layout_set.release();
		device_link.clear(this);
	}

	// Destroys the pipeline at once, so the GPU must be done with it; the other clear() releases
	// it through a context. The layout set isn't touched here.
	void VKTraversal::clear() {
		if(pipeline_state) vkDestroyPipeline(VK::getDevice(getIndex()), pipeline_state, VK::getAllocator());
		pipeline_state = VK_NULL_HANDLE;
		delete shader_group_buffer;
		shader_group_buffer = nullptr;
		shader_group_handles.clear();
		shader_group_stride = 0;
	}

	void VKTraversal::clear(VKContext *context) {
		if(pipeline_state) context->releasePipeline(pipeline_state);
		// Reset after the hand-over, so the clear() below doesn't destroy the released pipeline
		// again.
		pipeline_state = VK_NULL_HANDLE;
		if(shader_group_buffer) shader_group_buffer->clear(context);
		clear();
	}

	// Takes ownership: the former buffer is deleted here and the new one by clear(). Passing the
	// current buffer again changes nothing, where a plain delete would leave a dangling pointer.
	void VKTraversal::setShaderGroupBuffer(VKBuffer *buffer) {
		if(shader_group_buffer != buffer) delete shader_group_buffer;
		shader_group_buffer = buffer;
	}

	Shader *VKTraversal::create_shader(Traversal *traversal, Shader::Type type) {
		(void)type;
		return new VKShader(traversal->getIndex());
	}

	// Translates bit by bit, so a mask of several shader types gives the union of their stages and
	// an empty mask gives 0.
	VkShaderStageFlags VKTraversal::get_stage_flags(uint32_t mask) {
		VkShaderStageFlags ret = 0;
		if(mask & Shader::MaskRayGen) ret |= VK_SHADER_STAGE_RAYGEN_BIT_KHR;
		if(mask & Shader::MaskRayMiss) ret |= VK_SHADER_STAGE_MISS_BIT_KHR;
		if(mask & Shader::MaskClosest) ret |= VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR;
		if(mask & Shader::MaskFirstHit) ret |= VK_SHADER_STAGE_ANY_HIT_BIT_KHR;
		if(mask & Shader::MaskIntersection) ret |= VK_SHADER_STAGE_INTERSECTION_BIT_KHR;
		return ret;
	}

	// Rounds the handle up to the alignment: a 32-byte handle with an alignment of 64 takes 64
	// bytes.
	uint32_t VKTraversal::get_stride(uint32_t handle_size, uint32_t alignment) {
		return roundUp(handle_size, alignment);
	}

	/*
	 */
	bool VKTraversal::set_pragmas() {
		// A missing raygen shader isn't reported here; create() checks it right after this call.
		if(raygen_shader == nullptr || !raygen_shader->isCreated()) return true;
		const VKShader *shader = cast<const VKShader*>(raygen_shader);
		for(const Shader::Pragma &pragma : shader->getPragmas()) {
			if(pragma.name != "recursion_depth" || pragma.arguments.size() != 1) continue;
			// shader text: what is no decimal number is ignored
			const char *text = pragma.arguments[0].get();
			char *end = nullptr;
			unsigned long depth = strtoul(text, &end, 10);
			// The first character is tested because strtoul also takes leading spaces and signs,
			// and would turn "-1" into a huge value. An empty text fails the same test, and "4x"
			// fails on the character left at end.
			if(*text < '0' || *text > '9' || end == nullptr || *end != '\0') {
				Log::printf(Log::Warning, "VKTraversal::create(): unsupported recursion depth \"%s\"\n", text);
				continue;
			}
			// kept in 16 bits: larger depths are clamped later, never wrapped
			setRecursionDepth((depth > 0xffff) ? 0xffff : (uint32_t)depth);
		}
		return true;
	}

	// Starts from a cleared state, so a repeated call replaces the former pipeline.
	bool VKTraversal::create() {
		clear();
		set_pragmas();
		if(raygen_shader == nullptr || !raygen_shader->isCreated()) {
			Log::print(Log::Error, "VKTraversal::create(): raygen shader is null\n");
			return false;
		}
		uint32_t index = getIndex();
		VKAdapter *adapter = VK::getAdapter(index);
		if(adapter == nullptr || !adapter->hasRayTracingPipeline() || !adapter->getRayTracingPipelineFeatures().rayTracingPipeline || vkCreateRayTracingPipelinesKHR == nullptr || vkGetRayTracingShaderGroupHandlesKHR == nullptr) {
			Log::print(Log::Error, "VKTraversal::create(): can't create traversal without ray-tracing pipelines\n");
			return false;
		}
		const VkPhysicalDeviceRayTracingPipelinePropertiesKHR &properties = adapter->getRayTracingPipelineProperties();
		if(recursion_depth > properties.maxRayRecursionDepth) {
			Log::printf(Log::Warning, "VKTraversal::create(): recursion depth %u is clamped to %u\n", (uint32_t)recursion_depth, properties.maxRayRecursionDepth);
			setRecursionDepth(properties.maxRayRecursionDepth);
		}
		// the interfaces of the created shaders, in the order of the groups
		ArrayStack<VKLayoutSet::StageInterface, VKTL::NumLocalRecords> interfaces;
		// Stores pointers to the shaders' interfaces, so the shaders must outlive the layout call
		// below. Shaders that aren't created are left out.
		auto add_interface = [&](const Shader *shader, Shader::Type type) {
			if(shader && shader->isCreated()) interfaces.append({ type, &cast<const VKShader*>(shader)->getInterface() });
		};
		add_interface(raygen_shader, Shader::TypeRayGen);
		for(const RayMissGroup &group : raymiss_shaders) add_interface(group.raymiss_shader, Shader::TypeRayMiss);
		for(const TraversalGroup &group : traversal_shaders) {
			add_interface(group.intersection_shader, Shader::TypeIntersection);
			add_interface(group.closest_shader, Shader::TypeClosest);
			add_interface(group.firsthit_shader, Shader::TypeFirstHit);
		}
		// The pipeline needs this layout, so it has to exist before the pipeline record is filled.
		if(!layout_set.create(declaration, "VKTraversal", 0, interfaces.get(), interfaces.size())) return false;

		// stages and groups
		ArrayStack<VkPipelineShaderStageCreateInfo, VKTL::NumLocalRecords> stages;
		ArrayStack<VkRayTracingShaderGroupCreateInfoKHR, VKTL::NumLocalRecords> groups;
		auto is_created = [](const Shader *shader) { return (shader != nullptr && shader->isCreated()); };
		// Returns the index of the new stage, which the groups use to refer to it, or the unused
		// mark when there is no created shader. With raygen, one miss and one closest shader the
		// indices are 0, 1 and 2.
		auto add_stage = [&](const Shader *shader, VkShaderStageFlagBits stage) -> uint32_t {
			if(!is_created(shader)) return VK_SHADER_UNUSED_KHR;
			VkPipelineShaderStageCreateInfo stage_info = {};
			stage_info.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
			stage_info.stage = stage;
			stage_info.module = cast<const VKShader*>(shader)->getModule();
			stage_info.pName = "main";
			stages.append(stage_info);
			return stages.size() - 1;
		};
		auto add_group = [&](VkRayTracingShaderGroupTypeKHR type, uint32_t general, uint32_t closest, uint32_t firsthit, uint32_t intersection) {
			VkRayTracingShaderGroupCreateInfoKHR group_info = {};
			group_info.sType = VK_STRUCTURE_TYPE_RAY_TRACING_SHADER_GROUP_CREATE_INFO_KHR;
			group_info.type = type;
			group_info.generalShader = general;
			group_info.closestHitShader = closest;
			group_info.anyHitShader = firsthit;
			group_info.intersectionShader = intersection;
			groups.append(group_info);
		};
		// Added first, so raygen is group 0. With 2 miss and 3 hit groups, the miss groups are 1
		// and 2, the hit groups 3 to 5, and there are 6 in all.
		add_group(VK_RAY_TRACING_SHADER_GROUP_TYPE_GENERAL_KHR, add_stage(raygen_shader, VK_SHADER_STAGE_RAYGEN_BIT_KHR), VK_SHADER_UNUSED_KHR, VK_SHADER_UNUSED_KHR, VK_SHADER_UNUSED_KHR);
		for(uint32_t i = 0; i < raymiss_shaders.size(); i++) {
			// a general group needs its shader: Vulkan has no empty miss group
			if(!is_created(raymiss_shaders[i].raymiss_shader)) {
				Log::printf(Log::Error, "VKTraversal::create(): raymiss shader %u is null\n", i);
				return false;
			}
			add_group(VK_RAY_TRACING_SHADER_GROUP_TYPE_GENERAL_KHR, add_stage(raymiss_shaders[i].raymiss_shader, VK_SHADER_STAGE_MISS_BIT_KHR), VK_SHADER_UNUSED_KHR, VK_SHADER_UNUSED_KHR, VK_SHADER_UNUSED_KHR);
		}
		// A hit group may lack shaders; the missing ones stay marked unused and the group keeps
		// its place, so later indices don't shift.
		for(const TraversalGroup &group : traversal_shaders) {
			uint32_t intersection = add_stage(group.intersection_shader, VK_SHADER_STAGE_INTERSECTION_BIT_KHR);
			uint32_t closest = add_stage(group.closest_shader, VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR);
			uint32_t firsthit = add_stage(group.firsthit_shader, VK_SHADER_STAGE_ANY_HIT_BIT_KHR);
			// An intersection shader makes the group procedural, for bounds; without one Vulkan's
			// built-in triangle test applies.
			VkRayTracingShaderGroupTypeKHR type = (intersection != VK_SHADER_UNUSED_KHR) ? VK_RAY_TRACING_SHADER_GROUP_TYPE_PROCEDURAL_HIT_GROUP_KHR : VK_RAY_TRACING_SHADER_GROUP_TYPE_TRIANGLES_HIT_GROUP_KHR;
			add_group(type, VK_SHADER_UNUSED_KHR, closest, firsthit, intersection);
		}

		// pipeline
		VKPipelineCache cache(index, "VKTraversal");
		Blob &stream = cache.getStream();
		// The states of the traversal and its created shaders go into the stream in a fixed order,
		// and before the cache is opened.
		saveState(stream);
		auto save_shader = [&](const Shader *shader) {
			if(is_created(shader)) cast<const VKShader*>(shader)->saveState(stream);
		};
		save_shader(raygen_shader);
		for(const RayMissGroup &group : raymiss_shaders) save_shader(group.raymiss_shader);
		for(const TraversalGroup &group : traversal_shaders) {
			save_shader(group.closest_shader);
			save_shader(group.firsthit_shader);
			save_shader(group.intersection_shader);
		}
		cache.open();
		VkRayTracingPipelineCreateInfoKHR pipeline_info = {};
		pipeline_info.sType = VK_STRUCTURE_TYPE_RAY_TRACING_PIPELINE_CREATE_INFO_KHR;
		pipeline_info.stageCount = stages.size();
		// Points into the local arrays, so no stage or group may be appended from here on.
		pipeline_info.pStages = stages.get();
		pipeline_info.groupCount = groups.size();
		pipeline_info.pGroups = groups.get();
		pipeline_info.maxPipelineRayRecursionDepth = recursion_depth;
		pipeline_info.layout = layout_set.getPipelineLayout();
		pipeline_info.basePipelineIndex = -1;
		VkDevice device = VK::getDevice(index);
		if(VK::error(vkCreateRayTracingPipelinesKHR(device, VK_NULL_HANDLE, cache.get(), 1, &pipeline_info, VK::getAllocator(), &pipeline_state))) {
			// A null handle keeps a later clear() from destroying a pipeline that was not made.
			pipeline_state = VK_NULL_HANDLE;
			cache.close(false);
			Log::print(Log::Error, "VKTraversal::create(): can't create pipeline state\n");
			return false;
		}
		cache.close(true);

		// shader binding table image
		uint32_t num_groups = groups.size();
		uint32_t handle_size = properties.shaderGroupHandleSize;
		// Uses the base alignment, not the smaller handle alignment, so that any group's record
		// can begin a table region.
		uint32_t stride = get_stride(handle_size, properties.shaderGroupBaseAlignment);
		Array<uint8_t> handles;
		handles.resize(num_groups * handle_size);
		// Vulkan returns the handles tightly packed, handle_size bytes apart, which is why they go
		// to a temporary array first.
		if(VK::error(vkGetRayTracingShaderGroupHandlesKHR(device, pipeline_state, 0, num_groups, handles.size(), handles.get()))) {
			Log::print(Log::Error, "VKTraversal::create(): can't get shader group handles\n");
			return false;
		}
		shader_group_handles.resize(num_groups * stride);
		// Clears the padding between handles, which the copy below doesn't write.
		memset(shader_group_handles.get(), 0, shader_group_handles.size());
		// Spreads the packed handles to the stride. With 32-byte handles and a stride of 64, group
		// 2 moves from byte 64 to byte 128, and 6 groups grow from 192 to 384 bytes.
		for(uint32_t i = 0; i < num_groups; i++) memcpy(shader_group_handles.get() + (size_t)i * stride, handles.get() + (size_t)i * handle_size, handle_size);
		shader_group_stride = stride;
		return true;
	}

} // namespace Pelk
