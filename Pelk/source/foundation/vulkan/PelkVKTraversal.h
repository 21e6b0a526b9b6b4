// Vulkan ray-tracing traversals: the stages and shader groups of one
// ray-generation shader, the miss groups and the hit groups in one pipeline,
// the descriptor layouts of the mask-style declaration (shared per adapter)
// and the image of the shader binding table built from the group handles.
#pragma once

#include <core/PelkArray.h>
#include <foundation/PelkTraversal.h>
#include <platform/vulkan/PelkVKContext.h>

#include "PelkVKDeviceRelease.h"
#include "PelkVKLayouts.h"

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

		/// The descriptor layouts of the declaration and their keys.
		const VKLayoutSet &getLayoutSet() const { return layout_set; }
		VkPipeline getPipelineState() const { return pipeline_state; }

		/// The ray-tracing stages of a mask; other stages are dropped.
		static VkShaderStageFlags get_stage_flags(uint32_t mask);
		/// The record size: the handle size rounded up to the base alignment.
		static uint32_t get_stride(uint32_t handle_size, uint32_t alignment);

	protected:
		Shader *create_shader(Traversal *traversal, Shader::Type type) override;

	private:
		bool set_pragmas();

		VKLayoutSet layout_set;
		VkPipeline pipeline_state = VK_NULL_HANDLE;
		Array<uint8_t> shader_group_handles;
		uint32_t shader_group_stride = 0;
		VKBuffer *shader_group_buffer = nullptr;
		VKDeviceLink device_link;
	};

} // namespace Pelk
