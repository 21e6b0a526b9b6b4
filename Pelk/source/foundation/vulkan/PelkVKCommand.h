// The Vulkan draw recorder: a graphics pipeline, viewports and scissors
// defaulted to the target, vertex, index and indirect data, dynamic blend and
// stencil state, the binding block of the pipeline's resources, and draws
// recorded into the render pass the target's begin opened.
#pragma once

#include <foundation/PelkCommand.h>

#include "PelkVKBindings.h"

namespace Pelk {

	class VKPipeline;
	class VKTarget;

	class VKCommand : public Command {
	public:
		using UpdateMask = VKBindings::UpdateMask;

		explicit VKCommand(VKContext *context);
		/// A null context is the target's.
		VKCommand(VKTarget *target, VKContext *context = nullptr);
		/// Records the bindings still pending.
		~VKCommand() override;

		Platform getPlatform() const override { return PlatformVK; }

		VKAdapter *getAdapter() const { return bindings.getAdapter(); }
		VKContext *getContext() const { return bindings.getContext(); }
		VkCommandBuffer getCommand() const { return bindings.getCommand(); }

		void setPipeline(Pipeline *pipeline) override;
		const Pipeline *getPipeline() const override;

		void setViewport(uint32_t index, const Viewport &viewport) override;
		void setViewports(const Viewport *viewports, uint32_t num_viewports) override;
		void setScissor(uint32_t index, const Scissor &scissor) override;
		void setScissors(const Scissor *scissors, uint32_t num_scissors) override;

		// the shared operations: the binding block's, the sections the recorder's own
		#define PELK_RECORDER_OPERATION(ret, name, params, args) ret name params override { return bindings.name args; }
		#define PELK_RECORDER_SECTION(ret, name, params, args) ret name params override;
		#include <foundation/PelkRecorderOperations.inc>

		/// Vertex and index bindings are recorded at once.
		void *getVertexData(uint32_t index, size_t size) override;
		void setVertexData(uint32_t index, const void *src, size_t size) override;
		void setVertexBuffer(uint32_t index, Buffer *buffer, size_t offset) override;
		void setVertexBuffers(uint32_t index, Buffer **buffers, uint32_t num_buffers, const size_t *offsets) override;
		void setVertexOffset(uint32_t index, size_t offset, bool relative) override;

		void *getIndexData(Format format, size_t size) override;
		void setIndexData(Format format, const void *src, size_t size) override;
		void setIndexBuffer(Format format, Buffer *buffer, size_t offset) override;
		void setIndexOffset(size_t offset, bool relative) override;

		void setBlendColor(const Color &color) override;
		void setStencilRef(uint32_t ref) override;

		void drawArrays(uint32_t num_vertices, uint32_t base_vertex) override;
		void drawArraysInstanced(uint32_t num_vertices, uint32_t base_vertex, uint32_t num_instances, uint32_t base_instance) override;
		void drawArraysIndirect(uint32_t num_draws, size_t stride) override;
		void drawArraysIndirect(Buffer *buffer, size_t offset, uint32_t num_draws, size_t stride) override;
		void drawElements(uint32_t num_indices, uint32_t base_index, int32_t base_vertex) override;
		void drawElementsInstanced(uint32_t num_indices, uint32_t base_index, uint32_t num_instances) override;
		void drawElementsInstanced(uint32_t num_indices, uint32_t base_index, int32_t base_vertex, uint32_t num_instances, uint32_t base_instance) override;
		void drawElementsIndirect(uint32_t num_draws, size_t stride) override;
		void drawElementsIndirect(Buffer *buffer, size_t offset, uint32_t num_draws, size_t stride) override;
		void drawMesh(uint32_t width, uint32_t height, uint32_t depth) override;
		void drawMeshIndirect(uint32_t num_draws, size_t stride) override;
		void drawMeshIndirect(Buffer *buffer, size_t offset, uint32_t num_draws, size_t stride) override;

		using Command::setSamplers;
		using Command::setTextures;
		using Command::setSurfaceTextures;
		using Command::setUniformBuffers;
		using Command::setStorageBuffers;
		using Command::setTracings;
		using Command::setTexelBuffers;
		using Command::setTextureTables;
		using Command::setStorageTables;
		using Command::setVertexBuffers;
		using Command::setBlendColor;

		/// Records the queued barriers (never inside an enabled target), then writes and binds the changed sets.
		bool update();
		void update_barriers();
		void barrier(VKTexture *texture, VkImageLayout layout) { bindings.barrier(texture, layout); }
		void barrier(VKBuffer *buffer, VkAccessFlags access) { bindings.barrier(buffer, access); }

		/// The slots, update mask, barrier queue and descriptor sets as recorded.
		const VKBindings &getBindings() const { return bindings; }
		/// Viewport and scissor slots holding the target-sized defaults.
		uint32_t getNumViewports() const { return num_viewports; }
		uint32_t getNumScissors() const { return num_scissors; }
		uint32_t getIndexOffset() const { return index_offset; }

	private:
		bool check_pipeline(const char *operation) const;
		/// Inside the enabled target, the pipeline's formats and samples the target's, every declared slot bound; else one Error line.
		bool check_draw(const char *operation);
		// update() before a draw; false when nothing may be drawn
		bool flush();
		VkViewport get_viewport(const Viewport &viewport) const;
		VkRect2D get_scissor(const Scissor &scissor) const;
		bool set_index_type(const char *operation, Format format);
		// binds the index data at offset unless it is bound there
		void bind_index(VkDeviceSize offset);
		// the binding of the indexed indirect draws: the data's offset and the shift
		void bind_indirect_index();
		void draw_indirect(bool indexed, uint32_t num_draws, size_t stride);
		void draw_indirect(bool indexed, Buffer *buffer, size_t offset, uint32_t num_draws, size_t stride);

		VKBindings bindings;
		VKTarget *target = nullptr;
		const VkPhysicalDeviceFeatures *features = nullptr;
		bool target_flipped = false;
		uint32_t target_width = 0;
		uint32_t target_height = 0;
		uint32_t num_viewports = 0;
		uint32_t num_scissors = 0;
		VKPipeline *pipeline = nullptr;
		VkBuffer vertex_buffers[NumAttributes] = {};
		VkDeviceSize vertex_offsets[NumAttributes] = {};
		// the index data: where it starts in its buffer (a ring piece's offset, 0 for
		// a buffer), where the buffer is bound now, and the first-index shift
		VkBuffer index_buffer = VK_NULL_HANDLE;
		VkDeviceSize index_base = 0;
		VkDeviceSize index_bound = 0;
		uint32_t index_offset = 0;
		uint32_t index_shift = 1;
		VkIndexType index_type = VK_INDEX_TYPE_UINT16;
	};

} // namespace Pelk
