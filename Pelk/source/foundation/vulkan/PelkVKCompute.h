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

		// the shared operations: the binding block's, the sections the recorder's own
		#define PELK_RECORDER_OPERATION(ret, name, params, args) ret name params override { return bindings.name args; }
		#define PELK_RECORDER_SECTION(ret, name, params, args) ret name params override;
		#include <foundation/PelkRecorderOperations.inc>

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

		/// The slots, update mask, barrier queue and descriptor sets as recorded.
		const VKBindings &getBindings() const { return bindings; }

	private:
		void dispatch_rays(uint32_t width, uint32_t height, uint32_t depth);

		VKBindings bindings;
		VKKernel *kernel = nullptr;
		VKTraversal *traversal = nullptr;
	};

} // namespace Pelk
