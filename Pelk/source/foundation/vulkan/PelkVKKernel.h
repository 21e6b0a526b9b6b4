// Vulkan kernels: descriptor-set layouts of the binding declaration (shared
// per adapter), the pipeline layout and one compute pipeline, with driver
// pipeline-cache data kept in the shader cache.
#pragma once

#include <core/PelkBlob.h>
#include <foundation/PelkKernel.h>
#include <platform/vulkan/PelkVKContext.h>

#include "PelkVKDeviceRelease.h"

namespace Pelk {

	class VKContext;

	/// Driver pipeline-cache data under a SHA-1 key of the adapter and the
	/// object's records: loaded before, saved after a pipeline creation when
	/// nothing usable was loaded.
	class VKPipelineCache {
	public:
		enum {
			HeaderSize = 32,
			HeaderVersion = 1,
		};

		VKPipelineCache(uint32_t index, const char *name);
		~VKPipelineCache();

		/// Data of another driver, device or version is never handed to Vulkan.
		static bool check(const uint8_t *data, size_t size, const VkPhysicalDeviceProperties &properties);

		/// The key stream: driver version, device, platform and adapter index;
		/// callers append their records and then call open.
		Blob &getStream() { return stream; }
		/// Without an open shader cache the pipeline gets no cache at all.
		void open();
		VkPipelineCache get() const { return cache; }
		const String &getKey() const { return key; }
		bool isLoaded() const { return loaded; }
		/// Saves the data after a created pipeline when nothing was loaded; destroys the cache.
		void close(bool created);

	private:
		uint32_t index;
		const char *name;
		Blob stream;
		String key;
		VkPipelineCache cache = VK_NULL_HANDLE;
		bool loaded = false;
	};

	class VKKernel : public Kernel {
	public:
		VKKernel(uint32_t index, const Kernel *kernel = nullptr);
		/// The layout is adopted: never destroyed, and create builds no other.
		VKKernel(uint32_t index, VkPipelineLayout layout);
		~VKKernel() override;
		/// Deleted, it hands its Vulkan handles to the release of the device that made it.
		void setDeviceRelease(VKDeviceRelease *release) { device_link.set(release); }

		Platform getPlatform() const override { return PlatformVK; }

		void clear() override;
		/// Hands the pipeline to the context's deferred release.
		void clear(VKContext *context);
		bool isCreated() const override { return (pipeline_state != VK_NULL_HANDLE); }
		bool create() override;

		void setSubgroupSize(uint32_t size);
		uint32_t getSubgroupSize() const { return subgroup_size; }

		void setSamplerLayout(VkDescriptorSetLayout layout) { sampler_layout = layout; }
		void setImageLayout(VkDescriptorSetLayout layout) { image_layout = layout; }
		void setBufferLayout(VkDescriptorSetLayout layout) { buffer_layout = layout; }
		void setTracingLayout(VkDescriptorSetLayout layout) { tracing_layout = layout; }
		void setTexelLayout(VkDescriptorSetLayout layout) { texel_layout = layout; }
		void setPipelineLayout(VkPipelineLayout layout) { pipeline_layout = layout; }
		VkDescriptorSetLayout getSamplerLayout() const { return sampler_layout; }
		VkDescriptorSetLayout getImageLayout() const { return image_layout; }
		VkDescriptorSetLayout getBufferLayout() const { return buffer_layout; }
		VkDescriptorSetLayout getTracingLayout() const { return tracing_layout; }
		VkDescriptorSetLayout getTexelLayout() const { return texel_layout; }
		VkPipelineLayout getPipelineLayout() const { return pipeline_layout; }
		VkPipeline getPipelineState() const { return pipeline_state; }

		/// The cache keys of the declaration: sampler, image, buffer, tracing,
		/// texel and table sets (32 bits), the pipeline layout (64 bits).
		uint32_t getSamplerKey() const;
		uint32_t getImageKey() const;
		uint32_t getBufferKey() const;
		uint32_t getTracingKey() const;
		uint32_t getTexelKey() const;
		uint32_t getTableKey(uint32_t index) const;
		uint64_t getPipelineKey() const;

		/// The range of a whole-buffer binding: the rest of the buffer, at most
		/// the adapter's maxStorageBufferRange.
		static VkDeviceSize getBindingRange(uint32_t index, VkDeviceSize size, VkDeviceSize offset);

	protected:
		Shader *create_shader(Kernel *kernel) override;

		// cached or new layouts, null after an Error
		VkDescriptorSetLayout get_sampler_layout() const;
		VkDescriptorSetLayout get_image_layout() const;
		VkDescriptorSetLayout get_buffer_layout() const;
		VkDescriptorSetLayout get_tracing_layout() const;
		VkDescriptorSetLayout get_texel_layout() const;
		/// Called inside get_pipeline_layout's hold of the lock.
		VkDescriptorSetLayout get_table_layout(uint32_t index) const;
		VkPipelineLayout get_pipeline_layout() const;

		/// Destroys the adapter's layout cache.
		void clear_resources();

	private:
		bool set_pragmas();

		uint8_t subgroup_size = 0;
		VkDescriptorSetLayout sampler_layout = VK_NULL_HANDLE;
		VkDescriptorSetLayout image_layout = VK_NULL_HANDLE;
		VkDescriptorSetLayout buffer_layout = VK_NULL_HANDLE;
		VkDescriptorSetLayout tracing_layout = VK_NULL_HANDLE;
		VkDescriptorSetLayout texel_layout = VK_NULL_HANDLE;
		VkPipelineLayout pipeline_layout = VK_NULL_HANDLE;
		VkPipeline pipeline_state = VK_NULL_HANDLE;
		VKDeviceLink device_link;
	};

} // namespace Pelk
