// Vulkan kernels.
#include <cstdlib>
#include <cstring>

#include <core/PelkArray.h>
#include <core/PelkAtomic.h>
#include <core/PelkLog.h>
#include <core/PelkMap.h>
#include <platform/vulkan/PelkVKAdapter.h>

#include "PelkVKKernel.h"
#include "PelkVKLayouts.h"
#include "PelkVKShader.h"

namespace Pelk {

	namespace VKKernelLayouts {

		enum {
			LocalSize = 17,
		};

		AdapterLayouts adapter_layouts[VK::NumAdapters];

		bool equal(const VkDescriptorSetLayoutBinding &a, const VkDescriptorSetLayoutBinding &b) {
			return (a.binding == b.binding && a.descriptorType == b.descriptorType && a.descriptorCount == b.descriptorCount && a.stageFlags == b.stageFlags);
		}

		VkDescriptorSetLayout get_set_layout(uint32_t index, SetMap &map, uint32_t key, const VkDescriptorSetLayoutBinding *bindings, uint32_t num, bool table, const char *error) {
			auto it = map.find(key);
			if(it) {
				for(const SetEntry &entry : it->data) {
					if(entry.bindings.size() != num) continue;
					uint32_t i = 0;
					while(i < num && equal(entry.bindings[i], bindings[i])) i++;
					if(i == num) return entry.layout;
				}
			}
			VkDescriptorSetLayoutCreateInfo layout_info = {};
			layout_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
			layout_info.bindingCount = num;
			layout_info.pBindings = bindings;
			VkDescriptorBindingFlags binding_flags = VK_DESCRIPTOR_BINDING_UPDATE_AFTER_BIND_BIT | VK_DESCRIPTOR_BINDING_PARTIALLY_BOUND_BIT | VK_DESCRIPTOR_BINDING_VARIABLE_DESCRIPTOR_COUNT_BIT;
			VkDescriptorSetLayoutBindingFlagsCreateInfo flags_info = {};
			if(table) {
				flags_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_BINDING_FLAGS_CREATE_INFO;
				flags_info.bindingCount = 1;
				flags_info.pBindingFlags = &binding_flags;
				layout_info.pNext = &flags_info;
				layout_info.flags = VK_DESCRIPTOR_SET_LAYOUT_CREATE_UPDATE_AFTER_BIND_POOL_BIT;
			}
			SetEntry entry;
			if(VK::error(vkCreateDescriptorSetLayout(VK::getDevice(index), &layout_info, VK::getAllocator(), &entry.layout))) {
				Log::print(Log::Error, error);
				return VK_NULL_HANDLE;
			}
			entry.bindings.append(bindings, num);
			if(!it) it = map.append(key);
			it->data.append(entry);
			return entry.layout;
		}

		VkDescriptorSetLayoutBinding make_binding(uint32_t binding, VkDescriptorType type, uint32_t count, VkShaderStageFlags stages) {
			VkDescriptorSetLayoutBinding ret = {};
			ret.binding = binding;
			ret.descriptorType = type;
			ret.descriptorCount = count;
			ret.stageFlags = stages;
			return ret;
		}

		uint32_t walk_arrays(VkDescriptorSetLayoutBinding *bindings, uint32_t num, uint32_t count, uint32_t offset, const uint8_t *arrays, VkDescriptorType type) {
			for(uint32_t p = 0; p < count;) {
				uint32_t n = (arrays[p]) ? arrays[p] : 1;
				bindings[num++] = make_binding(offset + p, type, n);
				p += n;
			}
			return num;
		}

		void destroy_sets(uint32_t index, SetMap &map) {
			for(auto it = map.begin(); it; ++it) {
				for(const SetEntry &entry : it->data) vkDestroyDescriptorSetLayout(VK::getDevice(index), entry.layout, VK::getAllocator());
			}
			map.clear();
		}

		VkPipelineLayout get_pipeline_layout(uint32_t index, PipelineMap &map, uint64_t key, const VkDescriptorSetLayout *sets, uint32_t num, const char *error) {
			auto it = map.find(key);
			if(it) {
				for(const PipelineEntry &entry : it->data) {
					if(entry.sets.size() == num && (num == 0 || memcmp(entry.sets.get(), sets, sizeof(VkDescriptorSetLayout) * num) == 0)) return entry.layout;
				}
			}
			VkPipelineLayoutCreateInfo layout_info = {};
			layout_info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
			layout_info.setLayoutCount = num;
			layout_info.pSetLayouts = sets;
			PipelineEntry entry;
			if(VK::error(vkCreatePipelineLayout(VK::getDevice(index), &layout_info, VK::getAllocator(), &entry.layout))) {
				Log::print(Log::Error, error);
				return VK_NULL_HANDLE;
			}
			entry.sets.append(sets, num);
			if(!it) it = map.append(key);
			it->data.append(entry);
			return entry.layout;
		}

		void destroy_layouts(uint32_t index, AdapterLayouts &layouts) {
			destroy_sets(index, layouts.sampler_layouts);
			destroy_sets(index, layouts.image_layouts);
			destroy_sets(index, layouts.buffer_layouts);
			destroy_sets(index, layouts.tracing_layouts);
			destroy_sets(index, layouts.texel_layouts);
			destroy_sets(index, layouts.table_layouts);
			for(auto it = layouts.pipeline_layouts.begin(); it; ++it) {
				for(const PipelineEntry &entry : it->data) vkDestroyPipelineLayout(VK::getDevice(index), entry.layout, VK::getAllocator());
			}
			layouts.pipeline_layouts.clear();
		}

	} // namespace VKKernelLayouts

	using namespace VKKernelLayouts;

	/*
	 */
	VKPipelineCache::VKPipelineCache(uint32_t index, const char *name) : index(index), name(name) {
		const VkPhysicalDeviceProperties &properties = VK::getAdapter(index)->getProperties();
		stream.writeu32(properties.driverVersion);
		stream.writeu32(properties.deviceID);
		stream.writeu32((uint32_t)PlatformBase::PlatformVK);
		stream.writeu32(index);
	}

	VKPipelineCache::~VKPipelineCache() {
		close(false);
	}

	bool VKPipelineCache::check(const uint8_t *data, size_t size, const VkPhysicalDeviceProperties &properties) {
		if(data == nullptr || size < HeaderSize) return false;
		uint32_t words[4];
		memcpy(words, data, sizeof(words));
		if(words[0] < HeaderSize || words[0] > size) return false;
		if(words[1] != HeaderVersion) return false;
		if(words[2] != properties.vendorID || words[3] != properties.deviceID) return false;
		return (memcmp(data + 16, properties.pipelineCacheUUID, VK_UUID_SIZE) == 0);
	}

	void VKPipelineCache::open() {
		if(!Shader::hasCache()) return;
		stream.seek(0);
		key = stream.getSHA1((size_t)0);
		Blob data;
		loaded = (Shader::loadCache(key, data) && data.getSize() != 0);
		// foreign or damaged data: an empty cache, saved again after the creation
		if(loaded && !check(data.getData(), data.getSize(), VK::getAdapter(index)->getProperties())) loaded = false;
		VkPipelineCacheCreateInfo cache_info = {};
		cache_info.sType = VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO;
		if(loaded) {
			cache_info.initialDataSize = data.getSize();
			cache_info.pInitialData = data.getData();
		}
		if(VK::error(vkCreatePipelineCache(VK::getDevice(index), &cache_info, VK::getAllocator(), &cache))) {
			Log::printf(Log::Warning, "%s::create(): can't create pipeline cache\n", name);
			cache = VK_NULL_HANDLE;
		}
	}

	void VKPipelineCache::close(bool created) {
		if(cache == VK_NULL_HANDLE) return;
		VkDevice device = VK::getDevice(index);
		if(created && !loaded) {
			size_t size = 0;
			if(VK::error(vkGetPipelineCacheData(device, cache, &size, nullptr))) {
				Log::printf(Log::Warning, "%s::create(): can't get pipeline cache\n", name);
			} else if(size) {
				Blob data;
				data.setSize(size);
				if(data.getSize() == size && vkGetPipelineCacheData(device, cache, &size, data.getData()) == VK_SUCCESS) {
					data.setSize(size);
					data.seek(0);
					Shader::saveCache(key, data);
				}
			}
		}
		vkDestroyPipelineCache(device, cache, VK::getAllocator());
		cache = VK_NULL_HANDLE;
	}

	/*
	 */
	VKKernel::VKKernel(uint32_t index, const Kernel *kernel) : Kernel(index, kernel) {
		PELK_ASSERT(index < VK::NumAdapters, "VKKernel::VKKernel(): invalid adapter index");
		adapter_layouts[index].counter += 1;
	}

	VKKernel::VKKernel(uint32_t index, VkPipelineLayout layout) : Kernel(index), pipeline_layout(layout) {
		adapter_layouts[index].counter += 1;
	}

	VKKernel::~VKKernel() {
		if((adapter_layouts[getIndex()].counter -= 1) == 0) clear_resources();
		device_link.clear(this);
	}

	void VKKernel::clear() {
		if(pipeline_state) vkDestroyPipeline(VK::getDevice(getIndex()), pipeline_state, VK::getAllocator());
		pipeline_state = VK_NULL_HANDLE;
		subgroup_size = 0;
	}

	void VKKernel::clear(VKContext *context) {
		if(pipeline_state) context->releasePipeline(pipeline_state);
		pipeline_state = VK_NULL_HANDLE;
		clear();
	}

	void VKKernel::setSubgroupSize(uint32_t size) {
		PELK_ASSERT(size < 255, "VKKernel::setSubgroupSize(): unsupported subgroup size");
		subgroup_size = (uint8_t)size;
	}

	Shader *VKKernel::create_shader(Kernel *kernel) {
		return new VKShader(kernel->getIndex());
	}

	/*
	 */
	uint32_t VKKernel::getSamplerKey() const {
		const KernelDeclaration &d = getDeclaration();
		return poly(poly(d.num_samplers, d.sampler_offset), d.sampler_arrays, d.num_samplers);
	}

	uint32_t VKKernel::getImageKey() const {
		const KernelDeclaration &d = getDeclaration();
		uint32_t t = poly(poly(d.num_textures, d.texture_offset), d.texture_arrays, d.num_textures);
		uint32_t u = poly(poly(d.num_surfaces, d.surface_offset), d.surface_arrays, d.num_surfaces);
		return t * PairKeyBase + u;
	}

	uint32_t VKKernel::getBufferKey() const {
		const KernelDeclaration &d = getDeclaration();
		uint32_t f = poly(poly(d.num_uniforms, d.uniform_offset), d.uniform_flags, d.num_uniforms);
		uint32_t g = poly(poly(d.num_storages, d.storage_offset), d.storage_flags, d.num_storages);
		return f * PairKeyBase + g;
	}

	uint32_t VKKernel::getTracingKey() const {
		const KernelDeclaration &d = getDeclaration();
		return poly(d.num_tracings, d.tracing_offset);
	}

	uint32_t VKKernel::getTexelKey() const {
		const KernelDeclaration &d = getDeclaration();
		return poly(d.num_texels, d.texel_offset);
	}

	uint32_t VKKernel::getTableKey(uint32_t index) const {
		return poly(poly((uint32_t)getTableType(index), getTableSize(index)), (uint32_t)getTableFlags(index));
	}

	uint64_t VKKernel::getPipelineKey() const {
		const KernelDeclaration &d = getDeclaration();
		uint32_t s = getSamplerKey();
		uint32_t t = poly(poly(d.num_textures, d.texture_offset), d.texture_arrays, d.num_textures);
		uint32_t u = poly(poly(d.num_surfaces, d.surface_offset), d.surface_arrays, d.num_surfaces);
		uint32_t f = poly(poly(d.num_uniforms, d.uniform_offset), d.uniform_flags, d.num_uniforms);
		uint32_t g = poly(poly(d.num_storages, d.storage_offset), d.storage_flags, d.num_storages);
		uint32_t b = 0;
		if(d.num_tables) {
			b = d.num_tables;
			for(uint32_t i = 0; i < d.num_tables; i++) b = poly(poly(poly(b, (uint32_t)d.table_types[i]), d.table_sizes[i]), (uint32_t)d.table_flags[i]);
		}
		const uint32_t values[] = { s, t, u, f, g, getTracingKey(), getTexelKey(), b };
		uint64_t key = 0;
		for(uint32_t value : values) key = key * PairKeyBase + value;
		return key;
	}

	VkDeviceSize VKKernel::getBindingRange(uint32_t index, VkDeviceSize size, VkDeviceSize offset) {
		PELK_ASSERT(offset <= size, "VKKernel::getBindingRange(): invalid offset");
		VkDeviceSize range = size - offset;
		VkDeviceSize limit = VK::getAdapter(index)->getLimits().maxStorageBufferRange;
		return (range < limit) ? range : limit;
	}

	/*
	 */
	VkDescriptorSetLayout VKKernel::get_sampler_layout() const {
		const KernelDeclaration &d = getDeclaration();
		VkDescriptorSetLayoutBinding bindings[NumSamplers];
		uint32_t num = walk_arrays(bindings, 0, d.num_samplers, d.sampler_offset, d.sampler_arrays, VK_DESCRIPTOR_TYPE_SAMPLER);
		AdapterLayouts &layouts = adapter_layouts[getIndex()];
		AtomicLock atomic(layouts.lock);
		return get_set_layout(getIndex(), layouts.sampler_layouts, getSamplerKey(), bindings, num, false, "VKKernel::get_sampler_layout(): can't create sampler layout\n");
	}

	VkDescriptorSetLayout VKKernel::get_image_layout() const {
		const KernelDeclaration &d = getDeclaration();
		VkDescriptorSetLayoutBinding bindings[NumTextures + NumSurfaces];
		uint32_t num = walk_arrays(bindings, 0, d.num_textures, d.texture_offset, d.texture_arrays, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE);
		num = walk_arrays(bindings, num, d.num_surfaces, d.surface_offset, d.surface_arrays, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE);
		AdapterLayouts &layouts = adapter_layouts[getIndex()];
		AtomicLock atomic(layouts.lock);
		return get_set_layout(getIndex(), layouts.image_layouts, getImageKey(), bindings, num, false, "VKKernel::get_image_layout(): can't create image layout\n");
	}

	VkDescriptorSetLayout VKKernel::get_buffer_layout() const {
		const KernelDeclaration &d = getDeclaration();
		VkDescriptorSetLayoutBinding bindings[NumUniforms + NumStorages];
		uint32_t num = 0;
		for(uint32_t i = 0; i < d.num_uniforms; i++) {
			VkDescriptorType type = (d.uniform_flags[i] & BindFlagFixed) ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER : VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC;
			bindings[num++] = make_binding(d.uniform_offset + i, type, 1);
		}
		for(uint32_t i = 0; i < d.num_storages; i++) {
			VkDescriptorType type = (d.storage_flags[i] & BindFlagFixed) ? VK_DESCRIPTOR_TYPE_STORAGE_BUFFER : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC;
			bindings[num++] = make_binding(d.storage_offset + i, type, 1);
		}
		AdapterLayouts &layouts = adapter_layouts[getIndex()];
		AtomicLock atomic(layouts.lock);
		return get_set_layout(getIndex(), layouts.buffer_layouts, getBufferKey(), bindings, num, false, "VKKernel::get_buffer_layout(): can't create buffer layout\n");
	}

	VkDescriptorSetLayout VKKernel::get_tracing_layout() const {
		const KernelDeclaration &d = getDeclaration();
		VkDescriptorSetLayoutBinding bindings[NumTracings];
		for(uint32_t i = 0; i < d.num_tracings; i++) bindings[i] = make_binding(d.tracing_offset + i, VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR, 1);
		AdapterLayouts &layouts = adapter_layouts[getIndex()];
		AtomicLock atomic(layouts.lock);
		return get_set_layout(getIndex(), layouts.tracing_layouts, getTracingKey(), bindings, d.num_tracings, false, "VKKernel::get_tracing_layout(): can't create tracing layout\n");
	}

	VkDescriptorSetLayout VKKernel::get_texel_layout() const {
		const KernelDeclaration &d = getDeclaration();
		VkDescriptorSetLayoutBinding bindings[NumTexels];
		for(uint32_t i = 0; i < d.num_texels; i++) bindings[i] = make_binding(d.texel_offset + i, VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER, 1);
		AdapterLayouts &layouts = adapter_layouts[getIndex()];
		AtomicLock atomic(layouts.lock);
		return get_set_layout(getIndex(), layouts.texel_layouts, getTexelKey(), bindings, d.num_texels, false, "VKKernel::get_texel_layout(): can't create texel layout\n");
	}

	VkDescriptorSetLayout VKKernel::get_table_layout(uint32_t index) const {
		TableType type = getTableType(index);
		PELK_ASSERT(type == TableTypeTexture || type == TableTypeStorage, "VKKernel::get_table_layout(): unknown table type");
		VkDescriptorType descriptor = (type == TableTypeTexture) ? VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
		VkDescriptorSetLayoutBinding binding = make_binding(0, descriptor, getTableSize(index), VK_SHADER_STAGE_ALL);
		return get_set_layout(getIndex(), adapter_layouts[getIndex()].table_layouts, getTableKey(index), &binding, 1, true, "VKKernel::get_table_layout(): can't create table layout\n");
	}

	VkPipelineLayout VKKernel::get_pipeline_layout() const {
		const KernelDeclaration &d = getDeclaration();
		VkDescriptorSetLayout sets[MaxSetLayouts];
		uint32_t num = 0;
		if(d.num_uniforms || d.num_storages) sets[num++] = buffer_layout;
		if(d.num_textures || d.num_surfaces) sets[num++] = image_layout;
		if(d.num_samplers) sets[num++] = sampler_layout;
		if(d.num_tracings) sets[num++] = tracing_layout;
		if(d.num_texels) sets[num++] = texel_layout;
		AdapterLayouts &layouts = adapter_layouts[getIndex()];
		AtomicLock atomic(layouts.lock);
		for(uint32_t i = 0; i < d.num_tables; i++) {
			sets[num] = get_table_layout(i);
			if(sets[num++] == VK_NULL_HANDLE) return VK_NULL_HANDLE;
		}
		return VKKernelLayouts::get_pipeline_layout(getIndex(), layouts.pipeline_layouts, getPipelineKey(), sets, num, "VKKernel::get_pipeline_layout(): can't create pipeline layout\n");
	}

	void VKKernel::clear_resources() {
		uint32_t index = getIndex();
		AdapterLayouts &layouts = adapter_layouts[index];
		AtomicLock atomic(layouts.lock);
		// a kernel made on another thread since the count dropped keeps the cache
		if(layouts.counter.get() != 0) return;
		destroy_layouts(index, layouts);
	}

	/*
	 */
	bool VKKernel::set_pragmas() {
		if(compute_shader == nullptr || !compute_shader->isCreated()) return true;
		const VKShader *shader = cast<const VKShader*>(compute_shader);
		for(const Shader::Pragma &pragma : shader->getPragmas()) {
			if(pragma.name != "subgroup_size" || pragma.arguments.size() != 1) continue;
			// shader text: a size that is no number below 255 is ignored
			const char *text = pragma.arguments[0].get();
			char *end = nullptr;
			unsigned long size = strtoul(text, &end, 10);
			if(*text < '0' || *text > '9' || end == nullptr || *end != '\0' || size >= 255) {
				Log::printf(Log::Warning, "VKKernel::create(): unsupported subgroup size \"%s\"\n", text);
				continue;
			}
			setSubgroupSize((uint32_t)size);
		}
		return true;
	}

	bool VKKernel::create() {
		clear();
		set_pragmas();
		if(compute_shader == nullptr || !compute_shader->isCreated()) {
			Log::print(Log::Error, "VKKernel::create(): compute shader is null\n");
			return false;
		}
		const VKShader *shader = cast<const VKShader*>(compute_shader);
		uint32_t index = getIndex();
		const KernelDeclaration &d = getDeclaration();

		// layouts
		if(d.num_samplers && sampler_layout == VK_NULL_HANDLE) {
			sampler_layout = get_sampler_layout();
			if(sampler_layout == VK_NULL_HANDLE) {
				Log::print(Log::Error, "VKKernel::create(): sampler layout is null\n");
				return false;
			}
		}
		if((d.num_textures || d.num_surfaces) && image_layout == VK_NULL_HANDLE) {
			if(d.num_surfaces) setSurfaceOffset(d.num_textures);
			image_layout = get_image_layout();
			if(image_layout == VK_NULL_HANDLE) {
				Log::print(Log::Error, "VKKernel::create(): image layout is null\n");
				return false;
			}
		}
		if((d.num_uniforms || d.num_storages) && buffer_layout == VK_NULL_HANDLE) {
			if(d.num_storages) setStorageOffset(d.num_uniforms);
			buffer_layout = get_buffer_layout();
			if(buffer_layout == VK_NULL_HANDLE) {
				Log::print(Log::Error, "VKKernel::create(): buffer layout is null\n");
				return false;
			}
		}
		if(d.num_tracings && tracing_layout == VK_NULL_HANDLE) {
			tracing_layout = get_tracing_layout();
			if(tracing_layout == VK_NULL_HANDLE) {
				Log::print(Log::Error, "VKKernel::create(): tracing layout is null\n");
				return false;
			}
		}
		if(d.num_texels && texel_layout == VK_NULL_HANDLE) {
			texel_layout = get_texel_layout();
			if(texel_layout == VK_NULL_HANDLE) {
				Log::print(Log::Error, "VKKernel::create(): texel layout is null\n");
				return false;
			}
		}
		if(pipeline_layout == VK_NULL_HANDLE) {
			pipeline_layout = get_pipeline_layout();
			if(pipeline_layout == VK_NULL_HANDLE) {
				Log::print(Log::Error, "VKKernel::create(): pipeline layout is null\n");
				return false;
			}
		}

		// ranges
		if(d.texture_offset < d.surface_offset + d.num_surfaces && d.surface_offset < d.texture_offset + d.num_textures) {
			Log::print(Log::Error, "VKKernel::create(): texture and surface resources overlap\n");
			return false;
		}
		if(d.uniform_offset < d.storage_offset + d.num_storages && d.storage_offset < d.uniform_offset + d.num_uniforms) {
			Log::print(Log::Error, "VKKernel::create(): uniform and storage resources overlap\n");
			return false;
		}

		// stage
		VkPipelineShaderStageCreateInfo stage_info = {};
		stage_info.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
		stage_info.stage = VK_SHADER_STAGE_COMPUTE_BIT;
		stage_info.module = shader->getModule();
		stage_info.pName = "main";
		VkPipelineShaderStageRequiredSubgroupSizeCreateInfoEXT subgroup_info = {};
		VKAdapter *adapter = VK::getAdapter(index);
		if(subgroup_size && adapter->hasSubgroupSizeControlEXT() && adapter->getSubgroupSizeControlFeaturesEXT().subgroupSizeControl && (adapter->getSubgroupSizeControlPropertiesEXT().requiredSubgroupSizeStages & VK_SHADER_STAGE_COMPUTE_BIT)) {
			subgroup_info.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_REQUIRED_SUBGROUP_SIZE_CREATE_INFO_EXT;
			subgroup_info.requiredSubgroupSize = subgroup_size;
			stage_info.pNext = &subgroup_info;
		}

		// pipeline
		VKPipelineCache cache(index, "VKKernel");
		saveState(cache.getStream());
		shader->saveState(cache.getStream());
		cache.open();
		VkComputePipelineCreateInfo pipeline_info = {};
		pipeline_info.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
		pipeline_info.stage = stage_info;
		pipeline_info.layout = pipeline_layout;
		pipeline_info.basePipelineIndex = -1;
		if(VK::error(vkCreateComputePipelines(VK::getDevice(index), cache.get(), 1, &pipeline_info, VK::getAllocator(), &pipeline_state))) {
			pipeline_state = VK_NULL_HANDLE;
			cache.close(false);
			Log::print(Log::Error, "VKKernel::create(): can't create pipeline state\n");
			return false;
		}
		cache.close(true);

		// group size
		const Array<uint32_t> &modes = shader->getExecutionModes();
		for(uint32_t i = 0; i < modes.size();) {
			uint32_t count = modes[i] >> 16;
			if(count == 0 || count > modes.size() - i) break;
			// a short instruction of malformed code is skipped, never read past
			if(count >= 6 && modes[i + 2] == LocalSize) {
				setGroupSize(modes[i + 3], modes[i + 4], modes[i + 5]);
				break;
			}
			i += count;
		}
		return true;
	}

} // namespace Pelk
