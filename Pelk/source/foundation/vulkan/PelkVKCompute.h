// The Vulkan compute recorder: a kernel or a ray-tracing traversal, the
// binding block of its resources, and dispatches, transfers, barriers,
// conditional sections and queries recorded into the context's current
// command buffer.
#pragma once

#include <foundation/PelkCompute.h>

#include "PelkVKBindings.h"

namespace Pelk {

	class VKKernel;
	class VKTraversal;

	class VKCompute : public Compute {
	public:
		using UpdateMask = VKBindings::UpdateMask;

		explicit VKCompute(VKContext *context);
		/// Records the bindings and barriers still pending.
		~VKCompute() override;

		Platform getPlatform() const override { return PlatformVK; }

		VKAdapter *getAdapter() const { return bindings.getAdapter(); }
		VKContext *getContext() const { return bindings.getContext(); }
		VkCommandBuffer getCommand() const { return bindings.getCommand(); }

		void setKernel(Kernel *kernel) override;
		const Kernel *getKernel() const override;
		void setTraversal(Traversal *traversal) override;
		const Traversal *getTraversal() const override;

		void setSampler(uint32_t index, Sampler *sampler) override { bindings.setSampler(index, sampler); }
		void setSamplers(uint32_t index, Sampler **samplers, uint32_t num_samplers) override { bindings.setSamplers(index, samplers, num_samplers); }
		void setTexture(uint32_t index, Texture *texture) override { bindings.setTexture(index, texture); }
		void setTexture(uint32_t index, Texture *texture, const Slice &slice) override { bindings.setTexture(index, texture, slice); }
		void setTextures(uint32_t index, Texture **textures, uint32_t num_textures) override { bindings.setTextures(index, textures, num_textures); }
		void setSurfaceTexture(uint32_t index, Texture *texture) override { bindings.setSurfaceTexture(index, texture); }
		void setSurfaceTexture(uint32_t index, Texture *texture, const Slice &slice, Format format) override { bindings.setSurfaceTexture(index, texture, slice, format); }
		void setSurfaceTextures(uint32_t index, Texture **textures, uint32_t num_textures) override { bindings.setSurfaceTextures(index, textures, num_textures); }
		void *getUniformData(uint32_t index, size_t size) override { return bindings.getUniformData(index, size); }
		void setUniformData(uint32_t index, const void *src, size_t size) override { bindings.setUniformData(index, src, size); }
		void setUniformBuffer(uint32_t index, Buffer *buffer, size_t offset, size_t size) override { bindings.setUniformBuffer(index, buffer, offset, size); }
		void setUniformBuffers(uint32_t index, Buffer **buffers, uint32_t num_buffers, const size_t *offsets) override { bindings.setUniformBuffers(index, buffers, num_buffers, offsets); }
		void setUniformOffset(uint32_t index, size_t offset, bool relative) override { bindings.setUniformOffset(index, offset, relative); }
		void *getStorageData(uint32_t index, size_t size) override { return bindings.getStorageData(index, size); }
		void setStorageData(uint32_t index, const void *src, size_t size) override { bindings.setStorageData(index, src, size); }
		void setStorageBuffer(uint32_t index, Buffer *buffer, size_t offset, size_t size) override { bindings.setStorageBuffer(index, buffer, offset, size); }
		void setStorageBuffers(uint32_t index, Buffer **buffers, uint32_t num_buffers, const size_t *offsets) override { bindings.setStorageBuffers(index, buffers, num_buffers, offsets); }
		void setStorageOffset(uint32_t index, size_t offset, bool relative) override { bindings.setStorageOffset(index, offset, relative); }
		void setTracing(uint32_t index, Tracing *tracing) override { bindings.setTracing(index, tracing); }
		void setTracings(uint32_t index, Tracing **tracings, uint32_t num_tracings) override { bindings.setTracings(index, tracings, num_tracings); }
		void setTexelBuffer(uint32_t index, Buffer *buffer) override { bindings.setTexelBuffer(index, buffer); }
		void setTexelBuffers(uint32_t index, Buffer **buffers, uint32_t num_buffers) override { bindings.setTexelBuffers(index, buffers, num_buffers); }
		void setTextureTable(uint32_t index, TextureTable *table) override { bindings.setTextureTable(index, table); }
		void setTextureTables(uint32_t index, TextureTable **tables, uint32_t num_tables) override { bindings.setTextureTables(index, tables, num_tables); }
		void setStorageTable(uint32_t index, BufferTable *table) override { bindings.setStorageTable(index, table); }
		void setStorageTables(uint32_t index, BufferTable **tables, uint32_t num_tables) override { bindings.setStorageTables(index, tables, num_tables); }

		void *getIndirectData(size_t size) override { return bindings.getIndirectData(size); }
		void setIndirectData(const void *src, size_t size) override { bindings.setIndirectData(src, size); }
		void setIndirectBuffer(Buffer *buffer, size_t offset) override { bindings.setIndirectBuffer(buffer, offset); }
		void setIndirectOffset(size_t offset, bool relative) override { bindings.setIndirectOffset(offset, relative); }

		/// A kernel's invocations become groups; a traversal's arguments count rays.
		void dispatch(uint32_t width, uint32_t height, uint32_t depth) override;
		void dispatchIndirect() override;

		bool setBuffer(Buffer *buffer, size_t offset, const void *src, size_t size) override;
		bool copyBuffer(Buffer *buffer, size_t dest_offset, Buffer *src, size_t src_offset, size_t size) override;
		bool clearBuffer(Buffer *buffer, Format format, size_t offset, const void *src, size_t size) override;
		bool setTexture(Texture *texture, const Origin &dest_origin, const Slice &dest_slice, const Image &image, const Slice &src_slice) override;
		bool copyTexture(Texture *texture, const Origin &dest_origin, const Slice &dest_slice, Texture *src, const Region &src_region, const Slice &src_slice) override;
		bool clearTexture(Texture *texture, const Region &region, const Slice &slice, const void *src) override;

		void barrier(Texture **textures, uint32_t num_textures) override { bindings.barrier(textures, num_textures); }
		void barrier(Buffer **buffers, uint32_t num_buffers) override { bindings.barrier(buffers, num_buffers); }
		void barrier(Texture *texture) override { bindings.barrier(texture); }
		void barrier(Buffer *buffer) override { bindings.barrier(buffer); }

		void beginConditional(Buffer *buffer, size_t offset) override;
		void endConditional() override;
		bool beginQuery(Query *query) override;
		void endQuery(Query *query) override;

		using Compute::setSamplers;
		using Compute::setTextures;
		using Compute::setSurfaceTextures;
		using Compute::setUniformBuffers;
		using Compute::setStorageBuffers;
		using Compute::setTracings;
		using Compute::setTexelBuffers;
		using Compute::setTextureTables;
		using Compute::setStorageTables;
		using Compute::barrier;
		using Compute::dispatch;
		using Compute::setBuffer;
		using Compute::copyBuffer;
		using Compute::clearBuffer;
		using Compute::setTexture;
		using Compute::copyTexture;
		using Compute::clearTexture;

		/// Records the queued barriers, then writes and binds the changed sets.
		bool update() { return bindings.update(); }
		void update_barriers() { bindings.update_barriers(); }
		void barrier(VKTexture *texture, VkImageLayout layout) { bindings.barrier(texture, layout); }
		void barrier(VKBuffer *buffer, VkAccessFlags access) { bindings.barrier(buffer, access); }

		uint32_t getUpdateMask() const { return bindings.getUpdateMask(); }
		uint32_t getNumImageBarriers() const { return bindings.getNumImageBarriers(); }
		uint32_t getNumBufferBarriers() const { return bindings.getNumBufferBarriers(); }
		uint32_t getNumSamplers() const { return bindings.getNumSamplers(); }
		uint32_t getNumTextures() const { return bindings.getNumTextures(); }
		uint32_t getNumSurfaces() const { return bindings.getNumSurfaces(); }
		uint32_t getNumUniforms() const { return bindings.getNumUniforms(); }
		uint32_t getNumStorages() const { return bindings.getNumStorages(); }
		uint32_t getNumTracings() const { return bindings.getNumTracings(); }
		uint32_t getNumTexels() const { return bindings.getNumTexels(); }
		uint32_t getNumTables() const { return bindings.getNumTables(); }
		VkDescriptorSet getSamplerDescriptor() const { return bindings.getSamplerDescriptor(); }
		VkDescriptorSet getImageDescriptor() const { return bindings.getImageDescriptor(); }
		VkDescriptorSet getBufferDescriptor() const { return bindings.getBufferDescriptor(); }
		VkDescriptorSet getTracingDescriptor() const { return bindings.getTracingDescriptor(); }
		VkDescriptorSet getTexelDescriptor() const { return bindings.getTexelDescriptor(); }

	private:
		void dispatch_rays(uint32_t width, uint32_t height, uint32_t depth);

		VKBindings bindings;
		VKKernel *kernel = nullptr;
		VKTraversal *traversal = nullptr;
	};

} // namespace Pelk
