// Vulkan ray-tracing traversals: the stages and shader groups of one
// ray-generation shader, the miss groups and the hit groups in one pipeline,
// the descriptor layouts of the mask-style declaration (shared per adapter)
// and the image of the shader binding table built from the group handles.
#pragma once

#include <core/PelkArray.h>
#include <foundation/PelkTraversal.h>
#include <platform/vulkan/PelkVKContext.h>

#include "PelkVKDeviceRelease.h"

namespace Pelk {

	class VKBuffer;
	class VKContext;

	class VKTraversal : public Traversal {
	public:
		VKTraversal(uint32_t index, const Traversal *traversal = nullptr);
		/// The layout is adopted: never destroyed, and create builds no other.
		VKTraversal(uint32_t index, VkPipelineLayout layout);
		~VKTraversal() override;
		/// Deleted, it hands its Vulkan handles to the release of the device that made it.
		void setDeviceRelease(VKDeviceRelease *release) { device_link.set(release); }

		Platform getPlatform() const override { return PlatformVK; }

		/// Destroys the pipeline and the shader group buffer at once.
		void clear() override;
		/// Hands the pipeline and the shader group buffer to the context's deferred release.
		void clear(VKContext *context);
		bool isCreated() const override { return (pipeline_state != VK_NULL_HANDLE); }
		bool create() override;

		/// The shader binding table image: one record of getShaderGroupStride()
		/// bytes per group, ray generation first, then the miss groups, then the
		/// hit groups; empty when the handles could not be fetched.
		const Array<uint8_t> &getShaderGroupHandles() const { return shader_group_handles; }
		/// Bytes of one record; 0 before create.
		uint32_t getShaderGroupStride() const { return shader_group_stride; }
		uint32_t getNumShaderGroups() const { return 1 + getNumRayMissShaders() + getNumTraversalShaders(); }
		/// The buffer made from the image; owned from then on.
		void setShaderGroupBuffer(VKBuffer *buffer);
		VKBuffer *getShaderGroupBuffer() const { return shader_group_buffer; }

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

		/// The ray-tracing stages of a mask; other stages are dropped.
		static VkShaderStageFlags get_stage_flags(uint32_t mask);
		/// The record size: the handle size rounded up to the base alignment.
		static uint32_t get_stride(uint32_t handle_size, uint32_t alignment);

	protected:
		Shader *create_shader(Traversal *traversal, Shader::Type type) override;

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

		VkDescriptorSetLayout sampler_layout = VK_NULL_HANDLE;
		VkDescriptorSetLayout image_layout = VK_NULL_HANDLE;
		VkDescriptorSetLayout buffer_layout = VK_NULL_HANDLE;
		VkDescriptorSetLayout tracing_layout = VK_NULL_HANDLE;
		VkDescriptorSetLayout texel_layout = VK_NULL_HANDLE;
		VkPipelineLayout pipeline_layout = VK_NULL_HANDLE;
		VkPipeline pipeline_state = VK_NULL_HANDLE;
		Array<uint8_t> shader_group_handles;
		uint32_t shader_group_stride = 0;
		VKBuffer *shader_group_buffer = nullptr;
		VKDeviceLink device_link;
	};

} // namespace Pelk
