// Vulkan graphics pipelines: the descriptor layouts of the mask-style binding
// declaration (stage flags per binding, shared per adapter), a compatibility
// render pass of the target formats and one graphics pipeline of up to seven
// stages.
#pragma once

#include <foundation/PelkPipeline.h>
#include <platform/vulkan/PelkVKContext.h>

#include "PelkVKDeviceRelease.h"
#include "PelkVKLayouts.h"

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

		void setRenderPass(VkRenderPass pass) { render_pass = pass; }
		/// The descriptor layouts of the declaration and their keys.
		const VKLayoutSet &getLayoutSet() const { return layout_set; }
		VkRenderPass getRenderPass() const { return render_pass; }
		VkPipeline getPipelineState() const { return pipeline_state; }

		/// The pipeline-layout key, led by the number of colour targets, and
		/// the render-pass key (64 bits).
		uint64_t getPipelineKey() const { return layout_set.getPipelineKey(num_targets); }
		uint64_t getRenderPassKey() const;

		/// The graphics, task and mesh stages of a stage mask; compute and
		/// ray-tracing stages are dropped.
		static VkShaderStageFlags get_stage_flags(uint32_t mask) { return (mask >> 1) & 0xdfu; }

		/// The vertex attribute format of a generic format, VK_FORMAT_UNDEFINED
		/// for the formats a vertex stream cannot carry.
		static VkFormat getVertexFormat(Format format);

	protected:
		Shader *create_shader(Pipeline *pipeline, Shader::Type type) override;

		/// The cached or new render pass of the target and depth formats.
		VkRenderPass get_render_pass() const;
		VkRenderPass make_render_pass(bool depth_read) const;

	private:
		VKLayoutSet layout_set;
		VkRenderPass render_pass = VK_NULL_HANDLE;
		VkPipeline pipeline_state = VK_NULL_HANDLE;
		VKDeviceLink device_link;
	};

} // namespace Pelk
