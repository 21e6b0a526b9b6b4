// Vulkan kernels.
#include <cstdlib>
#include <cstring>

#include <core/PelkArray.h>
#include <core/PelkLog.h>
#include <platform/vulkan/PelkVKAdapter.h>

#include "PelkVKKernel.h"
#include "PelkVKShader.h"

namespace Pelk {

	namespace VKKernelLayouts {

		// Builds a compute pipeline from a kernel's shader and binding declaration and keeps the
		// driver's pipeline-cache data between runs. VKKernel::create first has the layout set
		// make the descriptor and pipeline layouts, then creates the pipeline through a
		// short-lived VKPipelineCache, and last reads the group size from the shader's execution
		// modes. The cache object needs a fixed order: its key stream is filled, open hashes it
		// and loads the data, the pipeline is created, and close saves and destroys.
		enum {
			LocalSize = 17,
		};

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
		// A cache left open by an early return is destroyed without being saved; after an explicit
		// close this does nothing.
		close(false);
	}

	// Accepts data just when its header names this device. The header is four 32-bit words
	// followed by the UUID: 16 + 16 = 32 bytes, which is HeaderSize. The size is tested first, so
	// the copy and the comparison stay inside the data.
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
		// The key covers what was written to the stream up to now, so records appended after open
		// would not be part of it. close saves under this same key.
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
		// Covers both a shader cache that was not there and a failed vkCreatePipelineCache; the
		// pipeline was then created with a null cache, which Vulkan permits.
		if(cache == VK_NULL_HANDLE) return;
		VkDevice device = VK::getDevice(index);
		if(created && !loaded) {
			size_t size = 0;
			if(VK::error(vkGetPipelineCacheData(device, cache, &size, nullptr))) {
				Log::printf(Log::Warning, "%s::create(): can't get pipeline cache\n", name);
			} else if(size) {
				Blob data;
				data.setSize(size);
				// The first call gave the size and this one fills the blob. VK_INCOMPLETE is not
				// VK_SUCCESS, so truncated data is not saved.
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
	VKKernel::VKKernel(uint32_t index, const Kernel *kernel) : Kernel(index, kernel), layout_set(index, getDeclaration()) {
		PELK_ASSERT(index < VK::NumAdapters, "VKKernel::VKKernel(): invalid adapter index");
	}

	VKKernel::VKKernel(uint32_t index, VkPipelineLayout layout) : Kernel(index), layout_set(index, getDeclaration(), layout) {
	}

	VKKernel::~VKKernel() {
		// Released by hand so that it happens before the device link is cleared. The layout set's
		// own destructor then finds nothing retained and returns.
		layout_set.release();
		device_link.clear(this);
	}

	void VKKernel::clear() {
		if(pipeline_state) vkDestroyPipeline(VK::getDevice(getIndex()), pipeline_state, VK::getAllocator());
		pipeline_state = VK_NULL_HANDLE;
		subgroup_size = 0;
	}

	void VKKernel::clear(VKContext *context) {
		if(pipeline_state) context->releasePipeline(pipeline_state);
		// Nulled because the context now has the pipeline; otherwise clear would destroy it at
		// once.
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
	VkDeviceSize VKKernel::getBindingRange(uint32_t index, VkDeviceSize size, VkDeviceSize offset) {
		PELK_ASSERT(offset <= size, "VKKernel::getBindingRange(): invalid offset");
		// With a size of 1000 and an offset of 200 the range is 800, unless the adapter's limit is
		// lower. An offset equal to the size gives 0.
		VkDeviceSize range = size - offset;
		VkDeviceSize limit = VK::getAdapter(index)->getLimits().maxStorageBufferRange;
		return (range < limit) ? range : limit;
	}

	/*
	 */
	bool VKKernel::set_pragmas() {
		if(compute_shader == nullptr || !compute_shader->isCreated()) return true;
		const VKShader *shader = cast<const VKShader*>(compute_shader);
		for(const Shader::Pragma &pragma : shader->getPragmas()) {
			if(pragma.name != "subgroup_size" || pragma.arguments.size() != 1) continue;
			// shader text: a size that is no number below 255 is ignored; a
			// macro's unsigned literal keeps its suffix
			const char *text = pragma.arguments[0].get();
			char *end = nullptr;
			unsigned long size = strtoul(text, &end, 10);
			if(end != nullptr && (*end == 'u' || *end == 'U')) end++;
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
		// Runs after clear, which resets the subgroup size to 0, and before the stage below reads
		// it.
		set_pragmas();
		if(compute_shader == nullptr || !compute_shader->isCreated()) {
			Log::print(Log::Error, "VKKernel::create(): compute shader is null\n");
			return false;
		}
		const VKShader *shader = cast<const VKShader*>(compute_shader);
		uint32_t index = getIndex();
		const VKLayoutSet::StageInterface stage = { Shader::TypeCompute, &shader->getInterface() };
		if(!layout_set.create(declaration, "VKKernel", 0, &stage, 1)) return false;

		// stage
		VkPipelineShaderStageCreateInfo stage_info = {};
		stage_info.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
		stage_info.stage = VK_SHADER_STAGE_COMPUTE_BIT;
		stage_info.module = shader->getModule();
		stage_info.pName = "main";
		VkPipelineShaderStageRequiredSubgroupSizeCreateInfoEXT subgroup_info = {};
		VKAdapter *adapter = VK::getAdapter(index);
		// A size of 0 requests nothing. The size is also dropped without an error when the adapter
		// can't fix it for compute shaders.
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
		pipeline_info.layout = layout_set.getPipelineLayout();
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
		// The high 16 bits of an instruction's first word are its length in words. For a first
		// word of 0x00060010 the length is 6; if word 2 is 17, words 3 to 5 are the group size,
		// otherwise the walk moves on by 6. A length of 0 would loop forever and one past the end
		// would overrun, so both stop the walk.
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
