// A Vulkan execution context (VKContext): one queue of an adapter and a ring
// of frames.
#pragma once

#include <core/PelkArray.h>
#include <core/PelkAtomic.h>
#include <core/PelkMap.h>
#include <math/PelkScalar.h>

#include "PelkVK.h"

namespace Pelk {

	/// The execution context of the Vulkan objects: one queue and a ring of
	/// frames, each with its command buffers, fence, staging rings, query
	/// pools, deferred releases, descriptor pools and semaphores. Recorded
	/// from one thread at a time; the release calls take a lock and may come
	/// from any thread.
	///
	/// Counted: its maker holds the first reference, and whatever must outlive
	/// the maker (a device that borrows it, a target, a recorder) retains it.
	/// The last unref deletes it.
	class VKContext {
	public:
		enum {
			NumCommands = 16,
			UploadMultiplier = 4,
			DownloadMultiplier = 4,
			UniformMultiplier = 4,
			QueryResetSize = 32,
			UploadBufferSize = 0x2000000,
			DownloadBufferSize = 0x800000,
			UniformBufferSize = 0x800000,
			UploadBufferLimit = 0x8000000,
			DownloadBufferLimit = 0x4000000,
			UniformBufferLimit = 0x2000000,
			NumDescriptors = 0x20000,
			NumSamplers = 32768,
			NumTextures = 32768,
			NumSurfaces = 16384,
			NumUniforms = 16384,
			NumStorages = 16384,
			NumTracings = 2048,
			NumTexels = 16384,
			NumQueries = 1024,
		};

		/// One ring buffer, mapped for its life.
		struct Buffer {
			bool create(VKAdapter *adapter, VkBufferUsageFlags usage, VkMemoryPropertyFlags flags, uint64_t size);
			/// The next piece at the alignment; allocations never wrap.
			bool allocate(uint32_t alignment, uint64_t size, VK::BufferPtr &ptr) {
				uint64_t offset = align(buffer_offset, alignment);
				if(offset + size > buffer_size) return false;
				ptr.memory = buffer_memory;
				ptr.buffer = buffer;
				ptr.data = buffer_data + offset;
				ptr.offset = offset;
				ptr.range = buffer_size - offset;
				buffer_offset = offset + align(size, alignment);
				return true;
			}
			/// Rounded up to a multiple of the alignment (any value; 0 is 1).
			static uint64_t align(uint64_t value, uint64_t alignment) { return roundUp(value, alignment); }
			void release();
			/// Flushes or invalidates the used range when the memory is not coherent.
			void flush(bool invalidate);

			VkDevice device = VK_NULL_HANDLE;
			VkBuffer buffer = VK_NULL_HANDLE;
			VkDeviceMemory buffer_memory = VK_NULL_HANDLE;
			uint8_t *buffer_data = nullptr;
			uint64_t buffer_offset = 0;
			uint64_t buffer_size = 0;
			/// nonCoherentAtomSize, 0 for coherent memory
			uint64_t atom_size = 0;
		};

		/// One query pool.
		struct Query {
			bool create(VKAdapter *adapter, VkQueryType type, uint32_t size);
			bool allocate(VKAdapter *adapter, VkCommandBuffer command, uint32_t size, bool reset, VK::QueryPtr &ptr);
			void release();

			VkDevice device = VK_NULL_HANDLE;
			VkQueryPool pool = VK_NULL_HANDLE;
			uint32_t pool_size = 0;
			uint32_t pool_offset = 0;
			uint32_t reset_offset = 0;
		};

		/// The pools of one query type: a free list in the context, those
		/// handed to it in a frame.
		struct Queries {
			Array<Query*> queries;
			Query *query = nullptr;
		};

		/// Growth sizes of new ring buffers for a request.
		static uint64_t getUploadGrowth(uint64_t size);
		static uint64_t getDownloadGrowth(uint64_t size);
		static uint64_t getUniformGrowth(uint64_t size);

		VKContext(VKAdapter *adapter, uint32_t family, uint32_t index);
		~VKContext();

		/// A holder more; it keeps the loader open too, until the context is deleted.
		void retain();
		/// A reference less, the maker's or a holder's: the last deletes the context.
		void unref();

		bool create(VkCommandBufferLevel level, uint32_t num_frames);
		void release();

		VKAdapter *getAdapter() const { return adapter; }
		VkDevice getDevice() const { return device; }
		uint32_t getQueueFamily() const { return queue_family; }
		uint32_t getQueueIndex() const { return queue_index; }
		VkQueue getQueue() const { return queue; }
		uint32_t getNumFrames() const { return frames.size(); }
		uint32_t getFrameIndex() const { return index; }
		/// Counts the flips and the finishes that submit: a recorder made before one would record into a command buffer that is gone.
		uint64_t getFrameNumber() const { return frame_number; }
		bool isPrimary() const { return primary; }

		VkFence getFence() const;
		VkCommandPool getPool() const;
		VkCommandBuffer getCommand(bool create = false);
		uint32_t getNumCommands() const;

		/// Submits the current command buffer to a queue (the current frame's
		/// fence marks the frame submitted).
		bool submit(VkQueue queue, VkFence fence);
		/// Submits the commands so far and goes on in the frame's next buffer.
		bool flush(bool submit, VkFence fence = VK_NULL_HANDLE);
		/// Moves the ring to its next frame.
		bool flip(bool submit, bool query);
		/// Waits until the queue is idle, in the current frame.
		bool finish(bool submit, bool query);
		/// Runs the single command buffer of a secondary context.
		bool execute(VKContext *context);
		/// Binds sparse memory on the context's queue, under the queue's lock.
		VkResult bindSparse(const VkBindSparseInfo &info, VkFence fence);

		void addWaitSemaphore(VkSemaphore semaphore, VkPipelineStageFlags stages);
		void addSignalSemaphore(VkSemaphore semaphore);
		void clearSemaphores();

		bool reserveUploadBuffers(uint64_t size);
		VK::BufferPtr getUploadBuffer(uint32_t alignment, uint64_t size) { return get_ring_buffer(RingUpload, alignment, size, getUploadGrowth); }
		void releaseUploadBuffers();
		bool reserveDownloadBuffers(uint64_t size);
		VK::BufferPtr getDownloadBuffer(uint32_t alignment, uint64_t size) { return get_ring_buffer(RingDownload, alignment, size, getDownloadGrowth); }
		void releaseDownloadBuffers();
		bool reserveUniformBuffers(uint64_t size);
		/// Sizes of the limit and more come from the upload ring.
		VK::BufferPtr getUniformBuffer(uint32_t alignment, uint64_t size) {
			if(size >= UniformBufferLimit) return getUploadBuffer(alignment, size);
			return get_ring_buffer(RingUniform, alignment, size, getUniformGrowth);
		}
		VK::BufferPtr getUniformBuffer(uint32_t alignment, uint64_t size, const void *data);
		void releaseUniformBuffers();

		bool reserveQueries(VkQueryType type, uint32_t size);
		VK::QueryPtr getQuery(VkQueryType type, uint32_t size, bool reset);
		void releaseQueries(VkQueryType type);

		VkDescriptorPool getDescriptorPool(bool create = false);
		VkDescriptorSet allocateDescriptor(VkDescriptorSetLayout layout);

		void releaseImage(VkImage image);
		void releaseBuffer(VkBuffer buffer);
		void releaseSampler(VkSampler sampler);
		void releaseImageView(VkImageView image_view);
		void releaseBufferView(VkBufferView buffer_view);
		void releaseAccelerationStructure(VkAccelerationStructureKHR tracing);
		void releaseDescriptorPool(VkDescriptorPool descriptor_pool);
		void releaseFramebuffer(VkFramebuffer framebuffer);
		void releaseRenderPass(VkRenderPass render_pass);
		void releasePipeline(VkPipeline pipeline);
		void releaseMemory(VK::MemoryPtr &memory);
		/// A malloc block that imported memory released before it lives on; freed after that memory.
		void releaseHostMemory(void *block);

		void barrier(VkAccessFlags src_mask, VkAccessFlags dest_mask);
		void barrier(VkBuffer buffer, VkAccessFlags src_mask, VkAccessFlags dest_mask, uint64_t offset, uint64_t size);
		void barrier(VkImage image, VkImageLayout old_layout, VkImageLayout new_layout, VkImageAspectFlags aspect_mask);
		void barrier(VkImage image, VkImageLayout old_layout, VkImageLayout new_layout, const VkImageSubresourceRange &range);
		void barrier(VkImage image, VkAccessFlags src_mask, VkAccessFlags dest_mask, VkImageLayout old_layout, VkImageLayout new_layout, VkImageAspectFlags aspect_mask);
		void barrier(VkImage image, VkAccessFlags src_mask, VkAccessFlags dest_mask, VkImageLayout old_layout, VkImageLayout new_layout, const VkImageSubresourceRange &range);

		/// The ring buffers a frame holds and the context's free lists, for tests.
		uint32_t getNumUploadBuffers() const { return upload_buffers.size(); }
		uint32_t getNumUniformBuffers() const { return uniform_buffers.size(); }
		uint32_t getNumDownloadBuffers() const { return download_buffers.size(); }

		struct Frame;

	private:
		VKContext(const VKContext&) = delete;
		VKContext &operator=(const VKContext&) = delete;

		struct Ring {
			Array<Buffer*> buffers;
			Buffer *buffer = nullptr;
			VkBufferUsageFlags usage = 0;
			VkMemoryPropertyFlags flags = 0;
		};
		enum RingIndex : uint32_t {
			RingUpload = 0,
			RingDownload,
			RingUniform,
			NumRings,
		};

		bool reserve_buffers(Ring &ring, uint64_t size);
		// the ring's current buffer, else get_buffer
		VK::BufferPtr get_ring_buffer(RingIndex ring, uint32_t alignment, uint64_t size, uint64_t (*growth)(uint64_t)) {
			VK::BufferPtr ret;
			Buffer *buffer = rings[ring].buffer;
			if(buffer && buffer->allocate(alignment, size, ret)) return ret;
			return get_buffer(ring, alignment, size, growth(size));
		}
		VK::BufferPtr get_buffer(RingIndex ring, uint32_t alignment, uint64_t size, uint64_t growth);
		void release_buffers(Ring &ring);
		void return_frame(bool query);
		bool submit_frame(VkQueue queue, VkFence fence);
		bool wait_idle();
		// the command buffer past the last: wait, then reset it for reuse
		bool reuse_command();

		VKAdapter *adapter = nullptr;
		VkDevice device = VK_NULL_HANDLE;
		uint32_t queue_family = 0;
		uint32_t queue_index = 0;
		VkQueue queue = VK_NULL_HANDLE;
		SpinLock *queue_lock = nullptr;
		bool primary = false;

		Array<Frame*> frames;
		Frame *frame = nullptr;
		uint32_t index = 0;
		uint64_t frame_number = 0;

		// the frame the release calls add to, under the lock: the current one
		// once it is reset, so that a handle released during a flip joins the
		// frame just submitted and never one whose releases are being destroyed
		SpinLock release_lock;
		Frame *release_frame = nullptr;

		Atomici32 refs = 1;
		// loader references taken by holders, given back after the delete
		Atomici32 loader_refs;

		Ring rings[NumRings];
		Array<Buffer*> &upload_buffers = rings[RingUpload].buffers;
		Array<Buffer*> &download_buffers = rings[RingDownload].buffers;
		Array<Buffer*> &uniform_buffers = rings[RingUniform].buffers;

		Map<uint32_t, Queries> queries;
	};

} // namespace Pelk
