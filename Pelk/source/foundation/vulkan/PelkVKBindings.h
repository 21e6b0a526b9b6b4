// The resource bindings of the Vulkan recorders: fixed slot arrays of the
// current kernel, traversal or pipeline, a dirty mask, and the layout and
// access changes the bindings need, queued until update(). update() records
// the queued barriers in one vkCmdPipelineBarrier, then writes and binds only
// the descriptor sets whose resources changed, and rebinds the buffer set
// with new dynamic offsets when only offsets changed.
//
// A failed check (a binding outside the declaration, an object not created
// or of the wrong kind, a full barrier queue) stops the debug build with
// "Class::operation(): text"; other builds log that line as an Error and
// ignore the call, so nothing is written past an array.
#pragma once

#include <foundation/PelkBinding.h>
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

	class VKBindings {
	public:
		enum UpdateMask : uint32_t {
			UpdateNone = 0,
			UpdateBarriers = 1 << 0,
			UpdateSamplers = 1 << 1,
			UpdateTextures = 1 << 2,
			UpdateSurfaces = 1 << 3,
			UpdateUniforms = 1 << 4,
			UpdateStorages = 1 << 5,
			UpdateTracings = 1 << 6,
			UpdateTexels = 1 << 7,
			UpdateTables = 1 << 8,
			UpdateUniformOffsets = 1 << 9,
			UpdateStorageOffsets = 1 << 10,
			UpdateImages = (UpdateTextures | UpdateSurfaces),
			UpdateBuffers = (UpdateUniforms | UpdateStorages),
			UpdateOffsets = (UpdateUniformOffsets | UpdateStorageOffsets),
			UpdateAll = 511,
		};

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

		/// name is the recorder's class, object what it binds ("kernel",
		/// "pipeline"); a graphics recorder samples a depth texture attached
		/// read-only to its target in that layout.
		VKBindings(const char *name, const char *object, VKContext *context, bool graphics);

		/// The stages of graphics work are dropped from barriers (a queue without graphics).
		void setComputeStages(bool compute) { compute_stages = compute; }
		/// Barriers are refused while a render pass is open.
		void setRenderPass(bool inside) { render_pass = inside; }

		/// Takes the counts, offsets and layouts of a declaration; every set is written anew at the next update.
		void setDeclaration(const KernelDeclaration *declaration, const Layouts &layouts, VkPipelineBindPoint bind_point);
		void clearDeclaration();
		bool hasDeclaration() const { return (layouts.pipeline_layout != VK_NULL_HANDLE); }
		const KernelDeclaration *getDeclaration() const { return declaration; }

		// the binding operations of both recorders
		void setSampler(uint32_t index, Sampler *sampler);
		void setSamplers(uint32_t index, Sampler **samplers, uint32_t num_samplers);
		void setTexture(uint32_t index, Texture *texture);
		void setTexture(uint32_t index, Texture *texture, const Slice &slice);
		void setTextures(uint32_t index, Texture **textures, uint32_t num_textures);
		void setSurfaceTexture(uint32_t index, Texture *texture);
		void setSurfaceTexture(uint32_t index, Texture *texture, const Slice &slice, Format format);
		void setSurfaceTextures(uint32_t index, Texture **textures, uint32_t num_textures);
		void *getUniformData(uint32_t index, size_t size);
		void setUniformData(uint32_t index, const void *src, size_t size);
		void setUniformBuffer(uint32_t index, Buffer *buffer, size_t offset, size_t size);
		void setUniformBuffers(uint32_t index, Buffer **buffers, uint32_t num_buffers, const size_t *offsets);
		void setUniformOffset(uint32_t index, size_t offset, bool relative);
		void *getStorageData(uint32_t index, size_t size);
		void setStorageData(uint32_t index, const void *src, size_t size);
		void setStorageBuffer(uint32_t index, Buffer *buffer, size_t offset, size_t size);
		void setStorageBuffers(uint32_t index, Buffer **buffers, uint32_t num_buffers, const size_t *offsets);
		void setStorageOffset(uint32_t index, size_t offset, bool relative);
		void setTracing(uint32_t index, Tracing *tracing);
		void setTracings(uint32_t index, Tracing **tracings, uint32_t num_tracings);
		void setTexelBuffer(uint32_t index, Buffer *buffer);
		void setTexelBuffers(uint32_t index, Buffer **buffers, uint32_t num_buffers);
		void setTextureTable(uint32_t index, TextureTable *table);
		void setTextureTables(uint32_t index, TextureTable **tables, uint32_t num_tables);
		void setStorageTable(uint32_t index, BufferTable *table);
		void setStorageTables(uint32_t index, BufferTable **tables, uint32_t num_tables);

		/// The source of indirect work: an upload-ring piece or a buffer.
		void *getIndirectData(size_t size);
		void setIndirectData(const void *src, size_t size);
		void setIndirectBuffer(Buffer *buffer, size_t offset);
		void setIndirectOffset(size_t offset, bool relative);
		VkBuffer getIndirectBuffer() const { return indirect_buffer; }
		uint32_t getIndirectOffset() const { return indirect_offset; }

		/// Queue the transition a binding needs; nothing when the tracked state has it.
		void barrier(VKTexture *texture, VkImageLayout layout);
		void barrier(VKBuffer *buffer, VkAccessFlags access);
		/// Make earlier shader writes visible to later shader work.
		void barrier(Texture *texture);
		void barrier(Buffer *buffer);
		void barrier(Texture **textures, uint32_t num_textures);
		void barrier(Buffer **buffers, uint32_t num_buffers);

		/// False when a set could not be written: the mask stays and the work is not recorded.
		bool update();
		void update_barriers();
		/// Fails the check of an operation ("Class::operation(): text"); always false.
		bool failed(const char *operation, const char *text) const;
		bool check(bool condition, const char *operation, const char *text) const { return (condition || failed(operation, text)); }

		const char *getName() const { return name; }
		VKAdapter *getAdapter() const { return adapter; }
		VKContext *getContext() const { return context; }
		VkCommandBuffer getCommand() const { return command; }
		uint32_t getUpdateMask() const { return update_mask; }
		uint32_t getNumImageBarriers() const { return num_image_barriers; }
		uint32_t getNumBufferBarriers() const { return num_buffer_barriers; }

		uint32_t getNumSamplers() const { return num_samplers; }
		uint32_t getNumTextures() const { return num_textures; }
		uint32_t getNumSurfaces() const { return num_surfaces; }
		uint32_t getNumUniforms() const { return num_uniforms; }
		uint32_t getNumStorages() const { return num_storages; }
		uint32_t getNumTracings() const { return num_tracings; }
		uint32_t getNumTexels() const { return num_texels; }
		uint32_t getNumTables() const { return num_tables; }
		VkDescriptorSet getSamplerDescriptor() const { return sampler_descriptor; }
		VkDescriptorSet getImageDescriptor() const { return image_descriptor; }
		VkDescriptorSet getBufferDescriptor() const { return buffer_descriptor; }
		VkDescriptorSet getTracingDescriptor() const { return tracing_descriptor; }
		VkDescriptorSet getTexelDescriptor() const { return texel_descriptor; }
		VkPipelineLayout getPipelineLayout() const { return layouts.pipeline_layout; }
		VkPipelineBindPoint getPipelineBindPoint() const { return pipeline_bind_point; }

		/// Down-cast of a generic object into its Vulkan class.
		template <class Type, class Base> static Type *cast(Base *base) {
			if(base == nullptr) return nullptr;
			PELK_ASSERT(base->getPlatform() == PlatformBase::PlatformVK, "Platform::cast(): invalid platform");
			return static_cast<Type*>(base);
		}

	private:
		VKBindings(const VKBindings&) = delete;
		VKBindings &operator=(const VKBindings&) = delete;

		// the declaration and the range check of an operation
		bool check_range(const char *operation, uint32_t index, uint32_t num, uint32_t count, const char *text) const;
		void set_texture(const char *operation, uint32_t index, VKTexture *texture);
		void set_surface(const char *operation, uint32_t index, VKTexture *texture);
		void set_buffer(bool storage, uint32_t index, Buffer *buffer, size_t offset, size_t size);
		void *get_data(bool storage, uint32_t index, size_t size);
		void set_offset(bool storage, uint32_t index, size_t offset, bool relative);
		void set_table(const char *operation, uint32_t index, TableType type, VkDescriptorSet set);
		bool update_buffers(uint32_t set);
		// the layout a sampled texture is described with, its barrier queued
		VkImageLayout get_texture_layout(VKTexture *texture, VkImageLayout layout);

		const char *name;
		const char *object;
		VKAdapter *adapter = nullptr;
		VKContext *context = nullptr;
		VkCommandBuffer command = VK_NULL_HANDLE;
		bool graphics = false;
		bool compute_stages = false;
		bool render_pass = false;
		bool render_pass_reported = false;

		const KernelDeclaration *declaration = nullptr;
		uint32_t num_samplers = 0;
		uint32_t sampler_offset = 0;
		const uint8_t *sampler_arrays = nullptr;
		VkSampler sampler_states[NumSamplers] = {};
		uint32_t num_textures = 0;
		uint32_t texture_offset = 0;
		const uint8_t *texture_arrays = nullptr;
		VkImageView texture_views[NumTextures] = {};
		VkImageLayout texture_layouts[NumTextures] = {};
		uint32_t num_surfaces = 0;
		uint32_t surface_offset = 0;
		const uint8_t *surface_arrays = nullptr;
		VkImageView surface_views[NumSurfaces] = {};
		uint32_t num_uniforms = 0;
		uint32_t uniform_offset = 0;
		const BindFlags *uniform_flags = nullptr;
		VkBuffer uniform_buffers[NumUniforms] = {};
		uint32_t uniform_offsets[NumUniforms] = {};
		uint32_t uniform_sizes[NumUniforms] = {};
		uint32_t num_storages = 0;
		uint32_t storage_offset = 0;
		const BindFlags *storage_flags = nullptr;
		VkBuffer storage_buffers[NumStorages] = {};
		uint32_t storage_offsets[NumStorages] = {};
		uint32_t storage_sizes[NumStorages] = {};
		uint32_t num_tracings = 0;
		uint32_t tracing_offset = 0;
		VkAccelerationStructureKHR tracings[NumTracings] = {};
		uint32_t num_texels = 0;
		uint32_t texel_offset = 0;
		VkBufferView texel_views[NumTexels] = {};
		uint32_t num_tables = 0;
		VkDescriptorSet table_descriptors[NumTables] = {};
		VkBuffer indirect_buffer = VK_NULL_HANDLE;
		uint32_t indirect_offset = 0;

		uint32_t update_mask = UpdateNone;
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
