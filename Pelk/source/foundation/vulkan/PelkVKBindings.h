// The Vulkan work of the recorders' binding block: the native handle of each
// slot, the layout and access changes the bindings need, queued until
// update(), and the descriptor sets. update() records the queued barriers in
// one vkCmdPipelineBarrier, then writes and binds only the descriptor sets
// whose resources changed, and rebinds the buffer set with new dynamic
// offsets when only offsets changed. The checks, the slots and the dirty mask
// are the block's (foundation/PelkBindingBlock.h); a full barrier queue fails
// its check the same way ("VKCompute::barrier(): barrier overflow").
#pragma once

#include <foundation/PelkBindingBlock.h>
#include <foundation/PelkCapacities.h>
#include <foundation/PelkFormat.h>
#include <foundation/PelkTypes.h>
#include <platform/PelkPlatform.h>
#include <platform/vulkan/PelkVKAdapter.h>
#include <platform/vulkan/PelkVKContext.h>

namespace Pelk {

	class Buffer;
	class BufferTable;
	class Sampler;
	class Texture;
	class TextureTable;
	class Tracing;
	class VKBuffer;
	class VKTexture;

	class VKBindings : public BindingBlock {
	public:
		enum {
			NumBarriers = 128,
			// the largest set: 32 textures and 16 surfaces, or 16 uniforms and 32 storages
			NumWrites = 48,
		};

		/// The layouts of a kernel, traversal or pipeline; null pipeline layout: none bound.
		struct Layouts {
			VkDescriptorSetLayout sampler_layout = VK_NULL_HANDLE;
			VkDescriptorSetLayout image_layout = VK_NULL_HANDLE;
			VkDescriptorSetLayout buffer_layout = VK_NULL_HANDLE;
			VkDescriptorSetLayout tracing_layout = VK_NULL_HANDLE;
			VkDescriptorSetLayout texel_layout = VK_NULL_HANDLE;
			VkPipelineLayout pipeline_layout = VK_NULL_HANDLE;
		};

		/// recorder is the generic recorder ("Compute"), object what it binds
		/// ("kernel", "pipeline"); a graphics recorder samples a depth texture
		/// attached read-only to its target in that layout.
		VKBindings(const char *recorder, const char *object, VKContext *context, bool graphics);
		/// The recorder keeps its context: the last update records into it.
		~VKBindings();

		/// The stages of graphics work are dropped from barriers (a queue without graphics).
		void setComputeStages(bool compute) { compute_stages = compute; }
		/// Barriers are refused while a render pass is open.
		void setRenderPass(bool inside) { render_pass = inside; }

		/// Takes the counts, offsets and layouts of a declaration; every set is written anew at the next update.
		void setDeclaration(const KernelDeclaration *declaration, const Layouts &layouts, VkPipelineBindPoint bind_point);
		void clearDeclaration();

		/// The native source of indirect work.
		VkBuffer getIndirectBuffer() const { return indirect_handle; }

		/// Queue the transition a binding needs; nothing when the tracked state has it.
		void barrier(VKTexture *texture, VkImageLayout layout);
		void barrier(VKBuffer *buffer, VkAccessFlags access);
		using BindingBlock::barrier;

		/// The context has not flipped or finished since the recorder was made; else
		/// one Error line ("VKCompute::dispatch(): recorder is past its frame"),
		/// and the pending bindings and barriers are dropped.
		bool check_frame(const char *operation);

		/// False when a set could not be written: the mask stays and the work is not recorded.
		bool update();
		void update_barriers();

		VKAdapter *getAdapter() const { return adapter; }
		VKContext *getContext() const { return context; }
		VkCommandBuffer getCommand() const { return command; }
		uint32_t getNumImageBarriers() const { return num_image_barriers; }
		uint32_t getNumBufferBarriers() const { return num_buffer_barriers; }

		VkDescriptorSet getSamplerDescriptor() const { return sampler_descriptor; }
		VkDescriptorSet getImageDescriptor() const { return image_descriptor; }
		VkDescriptorSet getBufferDescriptor() const { return buffer_descriptor; }
		VkDescriptorSet getTracingDescriptor() const { return tracing_descriptor; }
		VkDescriptorSet getTexelDescriptor() const { return texel_descriptor; }
		VkPipelineLayout getPipelineLayout() const { return layouts.pipeline_layout; }
		VkPipelineBindPoint getPipelineBindPoint() const { return pipeline_bind_point; }

	private:
		VKBindings(const VKBindings&) = delete;
		VKBindings &operator=(const VKBindings&) = delete;

		bool bind_sampler(uint32_t index, Sampler *sampler) override;
		bool bind_texture(uint32_t index, Texture *texture, const Slice *slice) override;
		bool bind_surface(uint32_t index, Texture *texture, const Slice *slice, Format format) override;
		bool bind_buffer(bool storage, uint32_t index, Buffer *buffer) override;
		Piece bind_data(bool storage, uint32_t index, size_t size) override;
		bool bind_tracing(uint32_t index, Tracing *tracing) override;
		bool has_texels(const Buffer *buffer) const override;
		bool bind_texel(uint32_t index, Buffer *buffer) override;
		bool bind_texture_table(uint32_t index, TextureTable *table) override;
		bool bind_storage_table(uint32_t index, BufferTable *table) override;
		void bind_indirect(Buffer *buffer) override;
		Piece bind_indirect_data(size_t size) override;
		void barrier_texture(Texture *texture) override;
		void barrier_buffer(Buffer *buffer) override;

		bool update_buffers(uint32_t set);
		// the layout a sampled texture is described with, its barrier queued
		VkImageLayout get_texture_layout(VKTexture *texture, VkImageLayout layout);

		VKAdapter *adapter = nullptr;
		VKContext *context = nullptr;
		VkCommandBuffer command = VK_NULL_HANDLE;
		uint64_t frame_number = 0;
		bool graphics = false;
		bool compute_stages = false;
		bool render_pass = false;
		bool render_pass_reported = false;

		// the native handles of the slots
		VkSampler sampler_states[NumSamplers] = {};
		VkImageView texture_views[NumTextures] = {};
		VkImageLayout texture_layouts[NumTextures] = {};
		VkImageView surface_views[NumSurfaces] = {};
		VkBuffer uniform_buffers[NumUniforms] = {};
		VkBuffer storage_buffers[NumStorages] = {};
		VkAccelerationStructureKHR tracing_structures[NumTracings] = {};
		VkBufferView texel_views[NumTexels] = {};
		VkDescriptorSet table_descriptors[NumTables] = {};
		VkBuffer indirect_handle = VK_NULL_HANDLE;

		VkAccessFlags src_access_mask = 0;
		VkAccessFlags dest_access_mask = 0;
		Layouts layouts;
		VkDescriptorSet sampler_descriptor = VK_NULL_HANDLE;
		VkDescriptorSet image_descriptor = VK_NULL_HANDLE;
		VkDescriptorSet buffer_descriptor = VK_NULL_HANDLE;
		VkDescriptorSet tracing_descriptor = VK_NULL_HANDLE;
		VkDescriptorSet texel_descriptor = VK_NULL_HANDLE;
		VkPipelineBindPoint pipeline_bind_point = VK_PIPELINE_BIND_POINT_COMPUTE;

		uint32_t num_image_barriers = 0;
		VkImageMemoryBarrier image_barriers[NumBarriers];
		uint32_t num_buffer_barriers = 0;
		VkBufferMemoryBarrier buffer_barriers[NumBarriers];
	};

} // namespace Pelk
