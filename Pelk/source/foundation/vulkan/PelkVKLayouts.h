// The descriptor layout scheme of kernels, pipelines and traversals: the
// per-adapter caches of set and pipeline layouts under hash keys, each entry
// keeping what it was made from so that equal keys of other bindings get a
// layout of their own. The cache's lock is held by the callers.
#pragma once

#include <core/PelkArray.h>
#include <core/PelkAtomic.h>
#include <core/PelkMap.h>
#include <foundation/PelkCapacities.h>
#include <platform/vulkan/PelkVK.h>

namespace Pelk {

	namespace VKKernelLayouts {

		enum {
			SetKeyBase = 131,
			PairKeyBase = 100103,
			MaxSetLayouts = 5 + NumTables,
		};

		inline uint32_t poly(uint32_t key, uint32_t value) { return key * SetKeyBase + value; }
		template <class Type> uint32_t poly(uint32_t key, const Type *values, uint32_t num) {
			for(uint32_t i = 0; i < num; i++) key = poly(key, (uint32_t)values[i]);
			return key;
		}

		struct SetEntry {
			Array<VkDescriptorSetLayoutBinding> bindings;
			VkDescriptorSetLayout layout = VK_NULL_HANDLE;
		};
		struct PipelineEntry {
			Array<VkDescriptorSetLayout> sets;
			VkPipelineLayout layout = VK_NULL_HANDLE;
		};
		using SetMap = Map<uint32_t, Array<SetEntry>>;
		using PipelineMap = Map<uint64_t, Array<PipelineEntry>>;

		/// One adapter's cache: the lock, the count of the class's objects and the maps.
		struct AdapterLayouts {
			SpinLock lock;
			Atomici32 counter;
			SetMap sampler_layouts;
			SetMap image_layouts;
			SetMap buffer_layouts;
			SetMap tracing_layouts;
			SetMap texel_layouts;
			SetMap table_layouts;
			PipelineMap pipeline_layouts;
		};

		/// The cached layout of equal bindings or a new one; null after the Error line.
		VkDescriptorSetLayout get_set_layout(uint32_t index, SetMap &map, uint32_t key, const VkDescriptorSetLayoutBinding *bindings, uint32_t num, bool table, const char *error);
		/// The cached pipeline layout of equal sets or a new one; null after the Error line.
		VkPipelineLayout get_pipeline_layout(uint32_t index, PipelineMap &map, uint64_t key, const VkDescriptorSetLayout *sets, uint32_t num, const char *error);

		VkDescriptorSetLayoutBinding make_binding(uint32_t binding, VkDescriptorType type, uint32_t count, VkShaderStageFlags stages = VK_SHADER_STAGE_COMPUTE_BIT);
		/// Compute-stage bindings of a kind; an array binding swallows the slots it covers.
		uint32_t walk_arrays(VkDescriptorSetLayoutBinding *bindings, uint32_t num, uint32_t count, uint32_t offset, const uint8_t *arrays, VkDescriptorType type);

		/// Destroys every layout of the cache.
		void destroy_layouts(uint32_t index, AdapterLayouts &layouts);

	} // namespace VKKernelLayouts

} // namespace Pelk
