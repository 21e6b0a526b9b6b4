// Vulkan ray-tracing traversals.
#include <cstdlib>
#include <cstring>

#include <core/PelkArray.h>
#include <core/PelkAtomic.h>
#include <core/PelkLog.h>
#include <core/PelkMap.h>

#include "PelkVKBuffer.h"
#include "PelkVKKernel.h"
#include "PelkVKLayouts.h"
#include "PelkVKShader.h"
#include "PelkVKTraversal.h"

namespace Pelk {

	namespace VKTraversalLayouts {

		using namespace VKKernelLayouts;

		enum {
			// stages and groups past these live on the heap
			NumLocalRecords = 128,
		};

		AdapterLayouts adapter_layouts[VK::NumAdapters];

		// an array binding swallows the slots it covers and sees the stages of all of them
		uint32_t walk_arrays(VkDescriptorSetLayoutBinding *bindings, uint32_t num, uint32_t count, uint32_t offset, const uint8_t *arrays, const ShaderType::Mask *masks, VkDescriptorType type) {
			for(uint32_t p = 0; p < count;) {
				uint32_t n = (arrays[p]) ? arrays[p] : 1;
				if(n > count - p) n = count - p;
				uint32_t mask = 0;
				for(uint32_t i = 0; i < n; i++) mask |= masks[p + i];
				bindings[num++] = make_binding(offset + p, type, n, VKTraversal::get_stage_flags(mask));
				p += n;
			}
			return num;
		}

	} // namespace VKTraversalLayouts

	namespace VKTL = VKTraversalLayouts;

	/*
	 */
	// an index past the caches has no adapter (VK::getAdapter refuses it): create fails, no cache is touched
	VKTraversal::VKTraversal(uint32_t index, const Traversal *traversal) : Traversal(index) {
		PELK_ASSERT(index < VK::NumAdapters, "VKTraversal::VKTraversal(): invalid adapter index");
		if(index < VK::NumAdapters) VKTL::adapter_layouts[index].counter += 1;
		if(traversal) setParameters(traversal);
	}

	VKTraversal::VKTraversal(uint32_t index, VkPipelineLayout layout) : Traversal(index), pipeline_layout(layout) {
		PELK_ASSERT(index < VK::NumAdapters, "VKTraversal::VKTraversal(): invalid adapter index");
		if(index < VK::NumAdapters) VKTL::adapter_layouts[index].counter += 1;
	}

	VKTraversal::~VKTraversal() {
		if(getIndex() < VK::NumAdapters && (VKTL::adapter_layouts[getIndex()].counter -= 1) == 0) clear_resources();
		device_link.clear(this);
	}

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
		pipeline_state = VK_NULL_HANDLE;
		if(shader_group_buffer) shader_group_buffer->clear(context);
		clear();
	}

	void VKTraversal::setShaderGroupBuffer(VKBuffer *buffer) {
		if(shader_group_buffer != buffer) delete shader_group_buffer;
		shader_group_buffer = buffer;
	}

	Shader *VKTraversal::create_shader(Traversal *traversal, Shader::Type type) {
		(void)type;
		return new VKShader(traversal->getIndex());
	}

	VkShaderStageFlags VKTraversal::get_stage_flags(uint32_t mask) {
		VkShaderStageFlags ret = 0;
		if(mask & Shader::MaskRayGen) ret |= VK_SHADER_STAGE_RAYGEN_BIT_KHR;
		if(mask & Shader::MaskRayMiss) ret |= VK_SHADER_STAGE_MISS_BIT_KHR;
		if(mask & Shader::MaskClosest) ret |= VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR;
		if(mask & Shader::MaskFirstHit) ret |= VK_SHADER_STAGE_ANY_HIT_BIT_KHR;
		if(mask & Shader::MaskIntersection) ret |= VK_SHADER_STAGE_INTERSECTION_BIT_KHR;
		return ret;
	}

	uint32_t VKTraversal::get_stride(uint32_t handle_size, uint32_t alignment) {
		if(alignment <= 1) return handle_size;
		if((alignment & (alignment - 1)) == 0) return (handle_size + alignment - 1) & ~(alignment - 1);
		return (handle_size + alignment - 1) / alignment * alignment;
	}

	/*
	 */
	uint32_t VKTraversal::getSamplerKey() const {
		const MaskDeclaration &d = getDeclaration();
		return VKTL::array_key(d.num_samplers, d.sampler_offset, d.sampler_masks, d.sampler_arrays);
	}

	uint32_t VKTraversal::getImageKey() const {
		const MaskDeclaration &d = getDeclaration();
		uint32_t t = VKTL::array_key(d.num_textures, d.texture_offset, d.texture_masks, d.texture_arrays);
		uint32_t u = VKTL::array_key(d.num_surfaces, d.surface_offset, d.surface_masks, d.surface_arrays);
		return t * VKTL::PairKeyBase + u;
	}

	uint32_t VKTraversal::getBufferKey() const {
		const MaskDeclaration &d = getDeclaration();
		uint32_t f = VKTL::flags_key(d.num_uniforms, d.uniform_offset, d.uniform_masks, d.uniform_flags);
		uint32_t g = VKTL::flags_key(d.num_storages, d.storage_offset, d.storage_masks, d.storage_flags);
		return f * VKTL::PairKeyBase + g;
	}

	uint32_t VKTraversal::getTracingKey() const {
		const MaskDeclaration &d = getDeclaration();
		return VKTL::masks_key(d.num_tracings, d.tracing_offset, d.tracing_masks);
	}

	uint32_t VKTraversal::getTexelKey() const {
		const MaskDeclaration &d = getDeclaration();
		return VKTL::masks_key(d.num_texels, d.texel_offset, d.texel_masks);
	}

	uint32_t VKTraversal::getTableKey(uint32_t index) const {
		return VKTL::poly(VKTL::poly(VKTL::poly((uint32_t)getTableType(index), getTableSize(index)), (uint32_t)getTableMask(index)), (uint32_t)getTableFlags(index));
	}

	uint64_t VKTraversal::getPipelineKey() const {
		const MaskDeclaration &d = getDeclaration();
		uint32_t t = VKTL::array_key(d.num_textures, d.texture_offset, d.texture_masks, d.texture_arrays);
		uint32_t u = VKTL::array_key(d.num_surfaces, d.surface_offset, d.surface_masks, d.surface_arrays);
		uint32_t f = VKTL::flags_key(d.num_uniforms, d.uniform_offset, d.uniform_masks, d.uniform_flags);
		uint32_t g = VKTL::flags_key(d.num_storages, d.storage_offset, d.storage_masks, d.storage_flags);
		uint32_t b = 0;
		if(d.num_tables) {
			b = d.num_tables;
			for(uint32_t i = 0; i < d.num_tables; i++) {
				b = VKTL::poly(VKTL::poly(VKTL::poly(VKTL::poly(b, (uint32_t)d.table_types[i]), d.table_sizes[i]), (uint32_t)d.table_masks[i]), (uint32_t)d.table_flags[i]);
			}
		}
		const uint32_t values[] = { getSamplerKey(), t, u, f, g, getTracingKey(), getTexelKey(), b };
		uint64_t key = 0;
		for(uint32_t value : values) key = key * VKTL::PairKeyBase + value;
		return key;
	}

	/*
	 */
	VkDescriptorSetLayout VKTraversal::get_sampler_layout() const {
		const MaskDeclaration &d = getDeclaration();
		VkDescriptorSetLayoutBinding bindings[NumSamplers];
		uint32_t num = VKTL::walk_arrays(bindings, 0, d.num_samplers, d.sampler_offset, d.sampler_arrays, d.sampler_masks, VK_DESCRIPTOR_TYPE_SAMPLER);
		VKTL::AdapterLayouts &layouts = VKTL::adapter_layouts[getIndex()];
		AtomicLock atomic(layouts.lock);
		return VKTL::get_set_layout(getIndex(), layouts.sampler_layouts, getSamplerKey(), bindings, num, false, "VKTraversal::get_sampler_layout(): can't create sampler layout\n");
	}

	VkDescriptorSetLayout VKTraversal::get_image_layout() const {
		const MaskDeclaration &d = getDeclaration();
		VkDescriptorSetLayoutBinding bindings[NumTextures + NumSurfaces];
		uint32_t num = VKTL::walk_arrays(bindings, 0, d.num_textures, d.texture_offset, d.texture_arrays, d.texture_masks, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE);
		num = VKTL::walk_arrays(bindings, num, d.num_surfaces, d.surface_offset, d.surface_arrays, d.surface_masks, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE);
		VKTL::AdapterLayouts &layouts = VKTL::adapter_layouts[getIndex()];
		AtomicLock atomic(layouts.lock);
		return VKTL::get_set_layout(getIndex(), layouts.image_layouts, getImageKey(), bindings, num, false, "VKTraversal::get_image_layout(): can't create image layout\n");
	}

	VkDescriptorSetLayout VKTraversal::get_buffer_layout() const {
		const MaskDeclaration &d = getDeclaration();
		VkDescriptorSetLayoutBinding bindings[NumUniforms + NumStorages];
		uint32_t num = 0;
		for(uint32_t i = 0; i < d.num_uniforms; i++) {
			VkDescriptorType type = (d.uniform_flags[i] & BindFlagFixed) ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER : VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC;
			bindings[num++] = VKTL::make_binding(d.uniform_offset + i, type, 1, get_stage_flags(d.uniform_masks[i]));
		}
		for(uint32_t i = 0; i < d.num_storages; i++) {
			VkDescriptorType type = (d.storage_flags[i] & BindFlagFixed) ? VK_DESCRIPTOR_TYPE_STORAGE_BUFFER : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC;
			bindings[num++] = VKTL::make_binding(d.storage_offset + i, type, 1, get_stage_flags(d.storage_masks[i]));
		}
		VKTL::AdapterLayouts &layouts = VKTL::adapter_layouts[getIndex()];
		AtomicLock atomic(layouts.lock);
		return VKTL::get_set_layout(getIndex(), layouts.buffer_layouts, getBufferKey(), bindings, num, false, "VKTraversal::get_buffer_layout(): can't create buffer layout\n");
	}

	VkDescriptorSetLayout VKTraversal::get_tracing_layout() const {
		const MaskDeclaration &d = getDeclaration();
		VkDescriptorSetLayoutBinding bindings[NumTracings];
		for(uint32_t i = 0; i < d.num_tracings; i++) bindings[i] = VKTL::make_binding(d.tracing_offset + i, VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR, 1, get_stage_flags(d.tracing_masks[i]));
		VKTL::AdapterLayouts &layouts = VKTL::adapter_layouts[getIndex()];
		AtomicLock atomic(layouts.lock);
		return VKTL::get_set_layout(getIndex(), layouts.tracing_layouts, getTracingKey(), bindings, d.num_tracings, false, "VKTraversal::get_tracing_layout(): can't create tracing layout\n");
	}

	VkDescriptorSetLayout VKTraversal::get_texel_layout() const {
		const MaskDeclaration &d = getDeclaration();
		VkDescriptorSetLayoutBinding bindings[NumTexels];
		for(uint32_t i = 0; i < d.num_texels; i++) bindings[i] = VKTL::make_binding(d.texel_offset + i, VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER, 1, get_stage_flags(d.texel_masks[i]));
		VKTL::AdapterLayouts &layouts = VKTL::adapter_layouts[getIndex()];
		AtomicLock atomic(layouts.lock);
		return VKTL::get_set_layout(getIndex(), layouts.texel_layouts, getTexelKey(), bindings, d.num_texels, false, "VKTraversal::get_texel_layout(): can't create texel layout\n");
	}

	VkDescriptorSetLayout VKTraversal::get_table_layout(uint32_t index) const {
		TableType type = getTableType(index);
		PELK_ASSERT(type == TableTypeTexture || type == TableTypeStorage, "VKTraversal::get_table_layout(): unknown table type");
		VkDescriptorType descriptor = (type == TableTypeTexture) ? VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
		VkDescriptorSetLayoutBinding binding = VKTL::make_binding(0, descriptor, getTableSize(index), VK_SHADER_STAGE_ALL);
		return VKTL::get_set_layout(getIndex(), VKTL::adapter_layouts[getIndex()].table_layouts, getTableKey(index), &binding, 1, true, "VKTraversal::get_table_layout(): can't create table layout\n");
	}

	VkPipelineLayout VKTraversal::get_pipeline_layout() const {
		const MaskDeclaration &d = getDeclaration();
		VkDescriptorSetLayout sets[VKTL::MaxSetLayouts];
		uint32_t num = 0;
		if(d.num_uniforms || d.num_storages) sets[num++] = buffer_layout;
		if(d.num_textures || d.num_surfaces) sets[num++] = image_layout;
		if(d.num_samplers) sets[num++] = sampler_layout;
		if(d.num_tracings) sets[num++] = tracing_layout;
		if(d.num_texels) sets[num++] = texel_layout;
		VKTL::AdapterLayouts &layouts = VKTL::adapter_layouts[getIndex()];
		AtomicLock atomic(layouts.lock);
		for(uint32_t i = 0; i < d.num_tables; i++) {
			sets[num] = get_table_layout(i);
			if(sets[num++] == VK_NULL_HANDLE) return VK_NULL_HANDLE;
		}
		return VKTL::get_pipeline_layout(getIndex(), layouts.pipeline_layouts, getPipelineKey(), sets, num, "VKTraversal::get_pipeline_layout(): can't create pipeline layout\n");
	}

	void VKTraversal::clear_resources() {
		uint32_t index = getIndex();
		VKTL::AdapterLayouts &layouts = VKTL::adapter_layouts[index];
		AtomicLock atomic(layouts.lock);
		// a traversal made on another thread since the count dropped keeps the cache
		if(layouts.counter.get() != 0) return;
		VKTL::destroy_layouts(index, layouts);
	}

	/*
	 */
	bool VKTraversal::set_pragmas() {
		if(raygen_shader == nullptr || !raygen_shader->isCreated()) return true;
		const VKShader *shader = cast<const VKShader*>(raygen_shader);
		for(const Shader::Pragma &pragma : shader->getPragmas()) {
			if(pragma.name != "recursion_depth" || pragma.arguments.size() != 1) continue;
			// shader text: what is no decimal number is ignored
			const char *text = pragma.arguments[0].get();
			char *end = nullptr;
			unsigned long depth = strtoul(text, &end, 10);
			if(*text < '0' || *text > '9' || end == nullptr || *end != '\0') {
				Log::printf(Log::Warning, "VKTraversal::create(): unsupported recursion depth \"%s\"\n", text);
				continue;
			}
			// kept in 16 bits: larger depths are clamped later, never wrapped
			setRecursionDepth((depth > 0xffff) ? 0xffff : (uint32_t)depth);
		}
		return true;
	}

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
		const MaskDeclaration &d = getDeclaration();

		// ranges, before any layout: Vulkan takes no set layout with a binding twice
		if(d.num_surfaces && image_layout == VK_NULL_HANDLE) setSurfaceOffset(d.num_textures);
		if(d.num_storages && buffer_layout == VK_NULL_HANDLE) setStorageOffset(d.num_uniforms);
		if(d.texture_offset < d.surface_offset + d.num_surfaces && d.surface_offset < d.texture_offset + d.num_textures) {
			Log::print(Log::Error, "VKTraversal::create(): texture and surface resources overlap\n");
			return false;
		}
		if(d.uniform_offset < d.storage_offset + d.num_storages && d.storage_offset < d.uniform_offset + d.num_uniforms) {
			Log::print(Log::Error, "VKTraversal::create(): uniform and storage resources overlap\n");
			return false;
		}

		// layouts
		if(d.num_samplers && sampler_layout == VK_NULL_HANDLE) {
			sampler_layout = get_sampler_layout();
			if(sampler_layout == VK_NULL_HANDLE) {
				Log::print(Log::Error, "VKTraversal::create(): sampler layout is null\n");
				return false;
			}
		}
		if((d.num_textures || d.num_surfaces) && image_layout == VK_NULL_HANDLE) {
			image_layout = get_image_layout();
			if(image_layout == VK_NULL_HANDLE) {
				Log::print(Log::Error, "VKTraversal::create(): image layout is null\n");
				return false;
			}
		}
		if((d.num_uniforms || d.num_storages) && buffer_layout == VK_NULL_HANDLE) {
			buffer_layout = get_buffer_layout();
			if(buffer_layout == VK_NULL_HANDLE) {
				Log::print(Log::Error, "VKTraversal::create(): buffer layout is null\n");
				return false;
			}
		}
		if(d.num_tracings && tracing_layout == VK_NULL_HANDLE) {
			tracing_layout = get_tracing_layout();
			if(tracing_layout == VK_NULL_HANDLE) {
				Log::print(Log::Error, "VKTraversal::create(): tracing layout is null\n");
				return false;
			}
		}
		if(d.num_texels && texel_layout == VK_NULL_HANDLE) {
			texel_layout = get_texel_layout();
			if(texel_layout == VK_NULL_HANDLE) {
				Log::print(Log::Error, "VKTraversal::create(): texel layout is null\n");
				return false;
			}
		}
		if(pipeline_layout == VK_NULL_HANDLE) {
			pipeline_layout = get_pipeline_layout();
			if(pipeline_layout == VK_NULL_HANDLE) {
				Log::print(Log::Error, "VKTraversal::create(): pipeline layout is null\n");
				return false;
			}
		}

		// stages and groups
		ArrayStack<VkPipelineShaderStageCreateInfo, VKTL::NumLocalRecords> stages;
		ArrayStack<VkRayTracingShaderGroupCreateInfoKHR, VKTL::NumLocalRecords> groups;
		auto is_created = [](const Shader *shader) { return (shader != nullptr && shader->isCreated()); };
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
		add_group(VK_RAY_TRACING_SHADER_GROUP_TYPE_GENERAL_KHR, add_stage(raygen_shader, VK_SHADER_STAGE_RAYGEN_BIT_KHR), VK_SHADER_UNUSED_KHR, VK_SHADER_UNUSED_KHR, VK_SHADER_UNUSED_KHR);
		for(uint32_t i = 0; i < raymiss_shaders.size(); i++) {
			// a general group needs its shader: Vulkan has no empty miss group
			if(!is_created(raymiss_shaders[i].raymiss_shader)) {
				Log::printf(Log::Error, "VKTraversal::create(): raymiss shader %u is null\n", i);
				return false;
			}
			add_group(VK_RAY_TRACING_SHADER_GROUP_TYPE_GENERAL_KHR, add_stage(raymiss_shaders[i].raymiss_shader, VK_SHADER_STAGE_MISS_BIT_KHR), VK_SHADER_UNUSED_KHR, VK_SHADER_UNUSED_KHR, VK_SHADER_UNUSED_KHR);
		}
		for(const TraversalGroup &group : traversal_shaders) {
			uint32_t intersection = add_stage(group.intersection_shader, VK_SHADER_STAGE_INTERSECTION_BIT_KHR);
			uint32_t closest = add_stage(group.closest_shader, VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR);
			uint32_t firsthit = add_stage(group.firsthit_shader, VK_SHADER_STAGE_ANY_HIT_BIT_KHR);
			VkRayTracingShaderGroupTypeKHR type = (intersection != VK_SHADER_UNUSED_KHR) ? VK_RAY_TRACING_SHADER_GROUP_TYPE_PROCEDURAL_HIT_GROUP_KHR : VK_RAY_TRACING_SHADER_GROUP_TYPE_TRIANGLES_HIT_GROUP_KHR;
			add_group(type, VK_SHADER_UNUSED_KHR, closest, firsthit, intersection);
		}

		// pipeline
		VKPipelineCache cache(index, "VKTraversal");
		Blob &stream = cache.getStream();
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
		pipeline_info.pStages = stages.get();
		pipeline_info.groupCount = groups.size();
		pipeline_info.pGroups = groups.get();
		pipeline_info.maxPipelineRayRecursionDepth = recursion_depth;
		pipeline_info.layout = pipeline_layout;
		pipeline_info.basePipelineIndex = -1;
		VkDevice device = VK::getDevice(index);
		if(VK::error(vkCreateRayTracingPipelinesKHR(device, VK_NULL_HANDLE, cache.get(), 1, &pipeline_info, VK::getAllocator(), &pipeline_state))) {
			pipeline_state = VK_NULL_HANDLE;
			cache.close(false);
			Log::print(Log::Error, "VKTraversal::create(): can't create pipeline state\n");
			return false;
		}
		cache.close(true);

		// shader binding table image
		uint32_t num_groups = groups.size();
		uint32_t handle_size = properties.shaderGroupHandleSize;
		uint32_t stride = get_stride(handle_size, properties.shaderGroupBaseAlignment);
		Array<uint8_t> handles;
		handles.resize(num_groups * handle_size);
		if(VK::error(vkGetRayTracingShaderGroupHandlesKHR(device, pipeline_state, 0, num_groups, handles.size(), handles.get()))) {
			Log::print(Log::Error, "VKTraversal::create(): can't get shader group handles\n");
			return false;
		}
		shader_group_handles.resize(num_groups * stride);
		memset(shader_group_handles.get(), 0, shader_group_handles.size());
		for(uint32_t i = 0; i < num_groups; i++) memcpy(shader_group_handles.get() + (size_t)i * stride, handles.get() + (size_t)i * handle_size, handle_size);
		shader_group_stride = stride;
		return true;
	}

} // namespace Pelk
