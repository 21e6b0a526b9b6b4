// Vulkan graphics pipelines: descriptor-set layouts of the mask-style binding
// declaration (stage flags per binding, shared per adapter with the kernels'
// scheme), the pipeline layout, a compatibility render pass of the target
// formats and one graphics pipeline of up to seven stages.
#pragma once

#include <foundation/PelkPipeline.h>
#include <platform/vulkan/PelkVKContext.h>

#include "PelkVKDeviceRelease.h"

namespace Pelk {

	class VKContext;

	class VKPipeline : public Pipeline {
	public:
		VKPipeline(uint32_t index, const Pipeline *pipeline = nullptr);
		/// The layout is adopted: never destroyed, and create builds no other.
		VKPipeline(uint32_t index, VkPipelineLayout layout);
		~VKPipeline() override;
		/// Deleted, it hands its Vulkan handles to the release of the device that made it.
		void setDeviceRelease(VKDeviceRelease *release) { device_link.set(release); }

		Platform getPlatform() const override { return PlatformVK; }

		void clear() override;
		/// Hands the pipeline to the context's deferred release.
		void clear(VKContext *context);
		bool isCreated() const override { return (pipeline_state != VK_NULL_HANDLE); }
		bool create() override;

		void setSamplerLayout(VkDescriptorSetLayout layout) { sampler_layout = layout; }
		void setImageLayout(VkDescriptorSetLayout layout) { image_layout = layout; }
		void setBufferLayout(VkDescriptorSetLayout layout) { buffer_layout = layout; }
		void setTracingLayout(VkDescriptorSetLayout layout) { tracing_layout = layout; }
		void setTexelLayout(VkDescriptorSetLayout layout) { texel_layout = layout; }
		void setPipelineLayout(VkPipelineLayout layout) { pipeline_layout = layout; }
		void setRenderPass(VkRenderPass pass) { render_pass = pass; }
		VkDescriptorSetLayout getSamplerLayout() const { return sampler_layout; }
		VkDescriptorSetLayout getImageLayout() const { return image_layout; }
		VkDescriptorSetLayout getBufferLayout() const { return buffer_layout; }
		VkDescriptorSetLayout getTracingLayout() const { return tracing_layout; }
		VkDescriptorSetLayout getTexelLayout() const { return texel_layout; }
		VkPipelineLayout getPipelineLayout() const { return pipeline_layout; }
		VkRenderPass getRenderPass() const { return render_pass; }
		VkPipeline getPipelineState() const { return pipeline_state; }

		/// The cache keys of the declaration: sampler, image, buffer, tracing,
		/// texel and table sets (32 bits), the pipeline layout, led by the
		/// number of colour targets, and the render pass (64 bits).
		uint32_t getSamplerKey() const;
		uint32_t getImageKey() const;
		uint32_t getBufferKey() const;
		uint32_t getTracingKey() const;
		uint32_t getTexelKey() const;
		uint32_t getTableKey(uint32_t index) const;
		uint64_t getPipelineKey() const;
		uint64_t getRenderPassKey() const;

		/// The graphics, task and mesh stages of a stage mask; compute and
		/// ray-tracing stages are dropped.
		static VkShaderStageFlags get_stage_flags(uint32_t mask) { return (mask >> 1) & 0xdfu; }

		/// The vertex attribute format of a generic format, VK_FORMAT_UNDEFINED
		/// for the formats a vertex stream cannot carry.
		static VkFormat getVertexFormat(Format format);

	protected:
		Shader *create_shader(Pipeline *pipeline, Shader::Type type) override;

		// cached or new layouts, null after an Error
		VkDescriptorSetLayout get_sampler_layout() const;
		VkDescriptorSetLayout get_image_layout() const;
		VkDescriptorSetLayout get_buffer_layout() const;
		VkDescriptorSetLayout get_tracing_layout() const;
		VkDescriptorSetLayout get_texel_layout() const;
		/// Called inside get_pipeline_layout's hold of the lock.
		VkDescriptorSetLayout get_table_layout(uint32_t index) const;
		VkPipelineLayout get_pipeline_layout() const;
		/// The cached or new render pass of the target and depth formats.
		VkRenderPass get_render_pass() const;

		/// Destroys the adapter's layouts and render passes.
		void clear_resources();

	private:
		VkDescriptorSetLayout sampler_layout = VK_NULL_HANDLE;
		VkDescriptorSetLayout image_layout = VK_NULL_HANDLE;
		VkDescriptorSetLayout buffer_layout = VK_NULL_HANDLE;
		VkDescriptorSetLayout tracing_layout = VK_NULL_HANDLE;
		VkDescriptorSetLayout texel_layout = VK_NULL_HANDLE;
		VkPipelineLayout pipeline_layout = VK_NULL_HANDLE;
		VkRenderPass render_pass = VK_NULL_HANDLE;
		VkPipeline pipeline_state = VK_NULL_HANDLE;
		VKDeviceLink device_link;
	};

} // namespace Pelk
