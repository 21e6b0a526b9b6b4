// The execution context and its frame ring. A frame is recorded, submitted
// with its fence, and reused when the ring comes back to it: then its fence
// is waited for, its command buffers and staging buffers are rewound, the
// objects released while it was current are destroyed and its descriptor
// pools are reset.
#include <cstdlib>
#include <cstring>

#include <core/PelkLog.h>

#include "PelkVK.h"
#include "PelkVKAdapter.h"
#include "PelkVKContext.h"

namespace Pelk {

	namespace VKContextRing {

		// Indexed by ring in the same order as the flags array of the VKContext constructor:
		// upload, download, uniform. A reordering has to change both, or a ring gets buffers with
		// the wrong usage. Upload buffers can also be bound directly as vertex, index, uniform,
		// storage or indirect data, while download buffers can only be the target of copies.
		static VkBufferUsageFlags ring_usages[3] = {
			VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT,
			VK_BUFFER_USAGE_TRANSFER_DST_BIT,
			VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
		};

	} // namespace VKContextRing

	/*
	 */
	struct VKContext::Frame {
		// The owner sets adapter, device and release_lock before this call, because the failure
		// paths run release(), which takes that lock.
		bool create(VkCommandBufferLevel level, uint32_t family);
		void release();
		bool reset(bool query);
		bool submit(VkQueue queue, VkFence fence, SpinLock *queue_lock);
		// the current command buffer with the semaphores, which are used up
		VkResult queue_submit(VkQueue queue, VkFence fence, SpinLock *queue_lock);
		// ends the current command buffer once: after a failed submission it is ended already
		VkResult end_command();
		bool wait();
		void destroy_releases();
		VkDescriptorPool getDescriptorPool(bool create);
		VkDescriptorSet allocateDescriptor(VkDescriptorSetLayout layout);
		// the host writes of the frame's rings reach the device
		void flush_buffers();

		VKAdapter *adapter = nullptr;
		// Copy of the adapter's device handle, which the calls below pass on.
		VkDevice device = VK_NULL_HANDLE;
		// False for secondary frames, whose command buffers are not begun, ended or submitted by
		// the frame itself.
		bool primary = false;
		// Set by a submission that carries the frame's own fence and cleared by wait(). flip() and
		// finish() wait only while it is set, since a wait on a fence that nothing will signal
		// would not return.
		bool submitted = false;
		// True once the current command buffer has been ended. It must go back to false wherever a
		// buffer is begun, or end_command() would skip the new one.
		bool ended = false;
		VkFence fence = VK_NULL_HANDLE;
		VkCommandPool pool = VK_NULL_HANDLE;
		// Index of the current command buffer; buffers 0 to command_index have been handed out
		// since the last reset, so their count is command_index + 1.
		uint32_t command_index = 0;
		VkCommandBuffer commands[NumCommands] = {};
		// Buffers taken out of the context's rings by this frame, one list per ring. The frame
		// owns them until return_frame() gives them back, so no other frame writes to them
		// meanwhile.
		Array<Buffer*> buffers[NumRings];
		// Query pools taken by this frame, keyed by query type, under the same ownership rule as
		// the buffers.
		Map<uint32_t, Queries> queries;

		// the handles released while the frame was current, filled under the context's lock
		struct Releases {
			// Covers each list below. A list added to the struct has to be added here too, or its
			// handles would stay in the frame and never reach destroy_releases().
			void swap(Releases &other) {
				images.swap(other.images);
				buffers.swap(other.buffers);
				samplers.swap(other.samplers);
				image_views.swap(other.image_views);
				buffer_views.swap(other.buffer_views);
				tracings.swap(other.tracings);
				descriptors.swap(other.descriptors);
				framebuffers.swap(other.framebuffers);
				render_passes.swap(other.render_passes);
				pipelines.swap(other.pipelines);
				pointers.swap(other.pointers);
				host_blocks.swap(other.host_blocks);
			}

			Array<VkImage> images;
			Array<VkBuffer> buffers;
			Array<VkSampler> samplers;
			Array<VkImageView> image_views;
			Array<VkBufferView> buffer_views;
			Array<VkAccelerationStructureKHR> tracings;
			Array<VkDescriptorPool> descriptors;
			Array<VkFramebuffer> framebuffers;
			Array<VkRenderPass> render_passes;
			Array<VkPipeline> pipelines;
			Array<VK::MemoryPtr> pointers;
			// host blocks under imported memory, freed after it
			Array<void*> host_blocks;
		};
		// Points to the context's lock, which all frames of that context share.
		SpinLock *release_lock = nullptr;
		Releases releases;

		// Position of the pool that sets are allocated from; the pools before it have been passed
		// over as full since the last reset.
		uint32_t descriptor_index = 0;
		Array<VkDescriptorPool> descriptor_pools;

		// wait_semaphores and wait_stage_masks are parallel arrays: Vulkan reads one mask per wait
		// semaphore, so they are appended and cleared together.
		Array<VkSemaphore> wait_semaphores;
		Array<VkSemaphore> signal_semaphores;
		Array<uint32_t> wait_stage_masks;
	};

	// Creates the fence, the pool and all NumCommands command buffers up front. A failed step
	// nulls its own handle and calls release(), which skips null handles, so a partly built frame
	// is cleaned up by the same code as a full one.
	bool VKContext::Frame::create(VkCommandBufferLevel level, uint32_t family) {
		PELK_ASSERT(pool == VK_NULL_HANDLE, "VKContext::Frame::create(): is already created");
		primary = (level == VK_COMMAND_BUFFER_LEVEL_PRIMARY);

		// Without VK_FENCE_CREATE_SIGNALED_BIT the fence starts unsignalled, so a frame that was
		// never submitted must not be waited for; the submitted flag takes care of that.
		VkFenceCreateInfo fence_info = {};
		fence_info.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
		if(VK::error(vkCreateFence(device, &fence_info, VK::getAllocator(), &fence))) {
			Log::print(Log::Error, "VKContext::Frame::create(): can't create command fence\n");
			fence = VK_NULL_HANDLE;
			release();
			return false;
		}
		VkCommandPoolCreateInfo pool_info = {};
		pool_info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
		// Lets reset() and reuse_command() reset single command buffers; without this flag Vulkan
		// allows only the whole pool to be reset.
		pool_info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
		pool_info.queueFamilyIndex = family;
		if(VK::error(vkCreateCommandPool(device, &pool_info, VK::getAllocator(), &pool))) {
			Log::print(Log::Error, "VKContext::Frame::create(): can't create command pool\n");
			pool = VK_NULL_HANDLE;
			release();
			return false;
		}
		VkCommandBufferAllocateInfo command_info = {};
		command_info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
		command_info.commandPool = pool;
		command_info.level = level;
		command_info.commandBufferCount = NumCommands;
		if(VK::error(vkAllocateCommandBuffers(device, &command_info, commands))) {
			Log::print(Log::Error, "VKContext::Frame::create(): can't create command buffer\n");
			// release() tests commands[0] to decide whether there is anything to free, so the
			// array must hold nulls after a failure.
			memset(commands, 0, sizeof(commands));
			release();
			return false;
		}
		return true;
	}

	// Destroys the handles collected while the frame was current. It is called from reset() and
	// release(), at points where the device must be done with them. The swap keeps the lock short:
	// the Vulkan calls run on a local list, outside the lock.
	void VKContext::Frame::destroy_releases() {
		// taken out under the lock: another thread may release into this frame meanwhile
		Releases list;
		{
			AtomicLock atomic_lock(*release_lock);
			list.swap(releases);
		}
		for(VkImage image : list.images) vkDestroyImage(device, image, VK::getAllocator());
		for(VkBuffer buffer : list.buffers) vkDestroyBuffer(device, buffer, VK::getAllocator());
		for(VkSampler sampler : list.samplers) vkDestroySampler(device, sampler, VK::getAllocator());
		for(VkImageView image_view : list.image_views) vkDestroyImageView(device, image_view, VK::getAllocator());
		for(VkBufferView buffer_view : list.buffer_views) vkDestroyBufferView(device, buffer_view, VK::getAllocator());
		for(VkAccelerationStructureKHR tracing : list.tracings) {
			// The entry point is a function pointer that stays null when the extension is not
			// loaded.
			if(vkDestroyAccelerationStructureKHR) vkDestroyAccelerationStructureKHR(device, tracing, VK::getAllocator());
		}
		for(VkDescriptorPool descriptor : list.descriptors) vkDestroyDescriptorPool(device, descriptor, VK::getAllocator());
		for(VkFramebuffer framebuffer : list.framebuffers) vkDestroyFramebuffer(device, framebuffer, VK::getAllocator());
		for(VkRenderPass render_pass : list.render_passes) vkDestroyRenderPass(device, render_pass, VK::getAllocator());
		for(VkPipeline pipeline : list.pipelines) vkDestroyPipeline(device, pipeline, VK::getAllocator());
		// Memory goes back to the adapter after the images and buffers above are destroyed, so a
		// block is not handed to a new owner while an old object is still bound to it.
		for(VK::MemoryPtr &ptr : list.pointers) adapter->freeMemory(ptr);
		for(void *block : list.host_blocks) free(block);
	}

	// The device must have finished with the frame: VKContext::release() waits for the queue
	// first. Handles are nulled and lists cleared, so a second call finds nothing to do.
	void VKContext::Frame::release() {
		if(fence) vkDestroyFence(device, fence, VK::getAllocator());
		fence = VK_NULL_HANDLE;
		if(pool && commands[0]) vkFreeCommandBuffers(device, pool, NumCommands, commands);
		memset(commands, 0, sizeof(commands));
		if(pool) vkDestroyCommandPool(device, pool, VK::getAllocator());
		pool = VK_NULL_HANDLE;
		for(Array<Buffer*> &list : buffers) {
			for(Buffer *buffer : list) {
				buffer->release();
				delete buffer;
			}
			list.clear();
		}
		for(auto it = queries.begin(); it; ++it) {
			for(Query *query : it->data.queries) {
				query->release();
				delete query;
			}
		}
		queries.clear();
		destroy_releases();
		for(VkDescriptorPool descriptor_pool : descriptor_pools) vkDestroyDescriptorPool(device, descriptor_pool, VK::getAllocator());
		descriptor_pools.clear();
		descriptor_index = 0;
		wait_semaphores.clear();
		signal_semaphores.clear();
		wait_stage_masks.clear();
		submitted = false;
		command_index = 0;
	}

	// Makes the frame ready for recording. The caller has to know that the device is done with it,
	// because command buffers in use cannot be reset and the buffers rewound here will be
	// overwritten. With query set, the frame's query pools are rewound as well.
	bool VKContext::Frame::reset(bool query) {
		// The bound is inclusive because command_index names a buffer in use: an index of 2 means
		// that buffers 0, 1 and 2 are reset.
		for(uint32_t i = 0; i <= command_index; i++) {
			if(VK::error(adapter->vkResetCommandBuffer(commands[i], 0))) {
				Log::print(Log::Error, "VKContext::Frame::reset(): can't reset command buffer\n");
				return false;
			}
		}
		command_index = 0;
		for(Array<Buffer*> &list : buffers) {
			// Rewinding is enough to reuse a buffer; its memory stays allocated and mapped.
			for(Buffer *buffer : list) buffer->buffer_offset = 0;
		}
		destroy_releases();
		descriptor_index = 0;
		// Resetting a pool frees all the sets allocated from it, so a descriptor set from
		// allocateDescriptor() is valid only until its frame is reset.
		for(VkDescriptorPool descriptor_pool : descriptor_pools) vkResetDescriptorPool(device, descriptor_pool, 0);
		wait_semaphores.clear();
		signal_semaphores.clear();
		wait_stage_masks.clear();

		// A secondary buffer needs inheritance information to begin, which the frame does not
		// have, so its beginning is left to the user of the context.
		if(primary) {
			VkCommandBufferBeginInfo begin_info = {};
			begin_info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
			begin_info.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
			ended = false;
			if(VK::error(adapter->vkBeginCommandBuffer(commands[0], &begin_info))) {
				Log::print(Log::Error, "VKContext::Frame::reset(): can't begin command buffer\n");
				return false;
			}
		}
		if(query) {
			for(auto it = queries.begin(); it; ++it) {
				for(Query *pool_query : it->data.queries) {
					// Resets what the last round used plus some spare queries with one command at
					// the start of the frame, so most queries need no reset of their own. With a
					// pool_offset of 100, a QueryResetSize of 16 and a pool of 1024, queries 0 to
					// 115 are reset; with a pool of 110 the range stops at 110.
					pool_query->reset_offset = std::min(pool_query->pool_offset + (uint32_t)QueryResetSize, pool_query->pool_size);
					if(pool_query->pool_offset && primary) adapter->vkCmdResetQueryPool(commands[0], pool_query->pool, 0, pool_query->reset_offset);
					pool_query->pool_offset = 0;
				}
			}
		}
		return true;
	}

	// Only the rings written by the host are flushed. The download ring goes the other way and is
	// invalidated in wait().
	void VKContext::Frame::flush_buffers() {
		for(uint32_t ring : { (uint32_t)RingUpload, (uint32_t)RingUniform }) {
			for(Buffer *buffer : buffers[ring]) buffer->flush(false);
		}
	}

	// Submits the current command buffer alone; buffers ended earlier in the frame have had their
	// own submission through VKContext::flush(). The rings are flushed first so that the data
	// written so far is visible to the commands.
	VkResult VKContext::Frame::queue_submit(VkQueue queue, VkFence submit_fence, SpinLock *queue_lock) {
		flush_buffers();
		VkSubmitInfo submit_info = {};
		submit_info.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
		submit_info.waitSemaphoreCount = wait_semaphores.size();
		submit_info.pWaitSemaphores = wait_semaphores.get();
		submit_info.pWaitDstStageMask = wait_stage_masks.get();
		submit_info.commandBufferCount = 1;
		submit_info.pCommandBuffers = &commands[command_index];
		submit_info.signalSemaphoreCount = signal_semaphores.size();
		submit_info.pSignalSemaphores = signal_semaphores.get();
		VkResult result;
		{
			// Vulkan requires access to a queue to be externally synchronized, and several
			// contexts may use the same queue, so the lock belongs to the adapter's queue and not
			// to this context.
			AtomicLock atomic_lock(*queue_lock);
			// a secondary frame submits no batch: only the fence is signalled
			result = adapter->vkQueueSubmit(queue, (primary) ? 1 : 0, &submit_info, submit_fence);
		}
		// Cleared after success and failure alike, so a later submission of the frame does not
		// wait for or signal the same semaphores again.
		wait_semaphores.clear();
		signal_semaphores.clear();
		wait_stage_masks.clear();
		return result;
	}

	// Ending a command buffer twice is invalid. When a submission fails after the end succeeded,
	// ended is still true, and the next attempt goes straight to the queue.
	VkResult VKContext::Frame::end_command() {
		if(ended) return VK_SUCCESS;
		VkResult result = adapter->vkEndCommandBuffer(commands[command_index]);
		ended = (result == VK_SUCCESS);
		return result;
	}

	// Ends and submits the current command buffer. Passing the frame's own fence marks the frame
	// as pending; with another fence the caller has to track completion.
	bool VKContext::Frame::submit(VkQueue queue, VkFence submit_fence, SpinLock *queue_lock) {
		if(primary && VK::error(end_command())) {
			Log::print(Log::Error, "VKContext::Frame::submit(): can't end command buffer\n");
			wait_semaphores.clear();
			signal_semaphores.clear();
			wait_stage_masks.clear();
			return false;
		}
		if(VK::error(queue_submit(queue, submit_fence, queue_lock))) {
			Log::print(Log::Error, "VKContext::Frame::submit(): can't submit command buffer\n");
			return false;
		}
		// a wait is pending only when the submission went through
		if(submit_fence == fence) submitted = true;
		return true;
	}

	// Blocks without a timeout until the frame's fence is signalled. A failed wait leaves
	// submitted set, so the frame still counts as pending.
	bool VKContext::Frame::wait() {
		if(VK::error(adapter->vkWaitForFences(device, 1, &fence, VK_TRUE, UINT64_MAX))) {
			Log::print(Log::Error, "VKContext::Frame::wait(): can't wait for fence\n");
			return false;
		}
		// A fence has to be unsignalled when it is passed to a submission, so it is reset here,
		// ready for the frame's next round.
		adapter->vkResetFences(device, 1, &fence);
		submitted = false;
		// The device has finished writing, so the host's view of the download buffers is refreshed
		// now. This has to happen while the frame still lists them, before return_frame() moves
		// them to the ring.
		for(Buffer *buffer : buffers[RingDownload]) buffer->flush(true);
		return true;
	}

	// Returns the current pool, or the next one when create is set. Pools are made only when the
	// index reaches the end of the list: with two pools and index 1, create moves to 2 and appends
	// a third. After a reset the index is 0 again and the same pools are walked through without
	// new ones.
	VkDescriptorPool VKContext::Frame::getDescriptorPool(bool create) {
		if(create) descriptor_index++;
		if(descriptor_index == descriptor_pools.size()) {
			// the recorders' texel sets need their own type
			VkDescriptorPoolSize sizes[9] = {
				{ VK_DESCRIPTOR_TYPE_SAMPLER, NumSamplers },
				{ VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, NumTextures },
				{ VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, NumSurfaces },
				{ VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, NumUniforms },
				{ VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, NumStorages },
				{ VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, NumUniforms },
				{ VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC, NumStorages },
				{ VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER, NumTexels },
				{ VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR, NumTracings },
			};
			VkDescriptorPoolCreateInfo pool_info = {};
			pool_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
			pool_info.maxSets = NumDescriptors;
			// The acceleration structure entry is last so that it can be cut off by the count: its
			// descriptor type is valid only with the extension. A new type has to go in before it,
			// and both counts have to grow.
			pool_info.poolSizeCount = (adapter->getRayTracingPipelineFeatures().rayTracingPipeline) ? 9 : 8;
			pool_info.pPoolSizes = sizes;
			VkDescriptorPool descriptor_pool = VK_NULL_HANDLE;
			if(VK::error(vkCreateDescriptorPool(device, &pool_info, VK::getAllocator(), &descriptor_pool))) {
				Log::print(Log::Error, "VKContext::Frame::getDescriptorPool(): can't create descriptor pool\n");
				// Steps back to the previous pool so that the index does not point past the list.
				if(create) descriptor_index--;
				return VK_NULL_HANDLE;
			}
			descriptor_pools.append(descriptor_pool);
		}
		return descriptor_pools[descriptor_index];
	}

	// Tries the current pool, then moves on to the next one and tries once more. Sets are not
	// freed one by one: the pools are created without the flag for it, and reset() empties them as
	// a whole.
	VkDescriptorSet VKContext::Frame::allocateDescriptor(VkDescriptorSetLayout layout) {
		VkDescriptorSetAllocateInfo allocate_info = {};
		allocate_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
		allocate_info.descriptorSetCount = 1;
		allocate_info.pSetLayouts = &layout;
		VkDescriptorSet descriptor_set = VK_NULL_HANDLE;
		allocate_info.descriptorPool = getDescriptorPool(false);
		// a full pool is not an error: the next one is tried
		if(allocate_info.descriptorPool && vkAllocateDescriptorSets(device, &allocate_info, &descriptor_set) == VK_SUCCESS) return descriptor_set;
		allocate_info.descriptorPool = getDescriptorPool(true);
		if(allocate_info.descriptorPool == VK_NULL_HANDLE || VK::error(vkAllocateDescriptorSets(device, &allocate_info, &descriptor_set))) {
			Log::print(Log::Error, "VKContext::Frame::allocateDescriptor(): can't allocate descriptor set\n");
			return VK_NULL_HANDLE;
		}
		return descriptor_set;
	}

	/*
	 */
	bool VKContext::Buffer::create(VKAdapter *adapter, VkBufferUsageFlags usage, VkMemoryPropertyFlags flags, uint64_t size) {
		PELK_ASSERT(buffer == VK_NULL_HANDLE, "VKContext::Buffer::create(): is already created");
		device = adapter->getDevice();
		const VkPhysicalDeviceLimits &limits = adapter->getLimits();
		// Vulkan guarantees that each of these limits is a power of two, so the largest is a
		// multiple of the others: limits of 16, 256 and 64 give 256, which suits all three uses.
		uint64_t alignment = std::max(limits.minTexelBufferOffsetAlignment, std::max(limits.minUniformBufferOffsetAlignment, limits.minStorageBufferOffsetAlignment));
		buffer_size = align(size, alignment);

		VkBufferCreateInfo buffer_info = {};
		buffer_info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
		buffer_info.size = buffer_size;
		buffer_info.usage = usage;
		buffer_info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
		if(VK::error(vkCreateBuffer(device, &buffer_info, VK::getAllocator(), &buffer))) {
			Log::print(Log::Error, "VKContext::Buffer::create(): can't create buffer\n");
			buffer = VK_NULL_HANDLE;
			release();
			return false;
		}
		VkMemoryRequirements requirements = {};
		vkGetBufferMemoryRequirements(device, buffer, &requirements);
		uint32_t type = adapter->getMemoryIndex(requirements.memoryTypeBits, flags, Maxu32);
		// Device-local memory is a preference here, not a need. The buffer may not be allowed in
		// the device-local type that the adapter has, so the search is repeated without that flag;
		// the host-visible flags are kept because the buffer is mapped below.
		if(type == Maxu32 && (flags & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT)) {
			type = adapter->getMemoryIndex(requirements.memoryTypeBits, flags & ~VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, Maxu32);
			if(type != Maxu32) Log::print(Log::Warning, "VKContext::Buffer::create(): using system memory\n");
		}
		if(type == Maxu32) {
			Log::print(Log::Error, "VKContext::Buffer::create(): can't get memory index\n");
			release();
			return false;
		}
		VkMemoryAllocateInfo allocate_info = {};
		allocate_info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
		allocate_info.allocationSize = requirements.size;
		allocate_info.memoryTypeIndex = type;
		// Each ring buffer has a memory allocation of its own, outside the adapter's shared
		// blocks, so it can stay mapped for its whole life and be bound at offset 0.
		if(VK::error(vkAllocateMemory(device, &allocate_info, VK::getAllocator(), &buffer_memory))) {
			Log::print(Log::Error, "VKContext::Buffer::create(): can't allocate buffer memory\n");
			buffer_memory = VK_NULL_HANDLE;
			release();
			return false;
		}
		if(VK::error(vkBindBufferMemory(device, buffer, buffer_memory, 0))) {
			Log::print(Log::Error, "VKContext::Buffer::create(): can't bind buffer memory\n");
			release();
			return false;
		}
		void *data = nullptr;
		if(VK::error(vkMapMemory(device, buffer_memory, 0, VK_WHOLE_SIZE, 0, &data))) {
			Log::print(Log::Error, "VKContext::Buffer::create(): can't map buffer memory\n");
			release();
			return false;
		}
		buffer_data = static_cast<uint8_t*>(data);
		bool coherent = (adapter->getMemory().memoryTypes[type].propertyFlags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) != 0;
		// Zero marks coherent memory, for which flush() has nothing to do. The flags are read from
		// the type actually chosen, which can have more properties than were asked for.
		atom_size = (coherent) ? 0 : std::max(limits.nonCoherentAtomSize, (VkDeviceSize)1);
		return true;
	}

	// With invalidate set, device writes become visible to the host; otherwise host writes become
	// visible to the device. The whole mapping is covered, so callers need not track which parts
	// were written.
	void VKContext::Buffer::flush(bool invalidate) {
		if(atom_size == 0 || buffer_memory == VK_NULL_HANDLE) return;
		VkMappedMemoryRange range = {};
		range.sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE;
		range.memory = buffer_memory;
		range.offset = 0;
		// the mapping is the whole allocation, whose size is a multiple of the atom
		range.size = VK_WHOLE_SIZE;
		if(invalidate) vkInvalidateMappedMemoryRanges(device, 1, &range);
		else vkFlushMappedMemoryRanges(device, 1, &range);
	}

	// Works on a partly created buffer, as the failure paths of create() use it. The memory is
	// unmapped and the buffer destroyed before the memory is freed.
	void VKContext::Buffer::release() {
		if(buffer_data) vkUnmapMemory(device, buffer_memory);
		if(buffer) vkDestroyBuffer(device, buffer, VK::getAllocator());
		if(buffer_memory) vkFreeMemory(device, buffer_memory, VK::getAllocator());
		buffer = VK_NULL_HANDLE;
		buffer_memory = VK_NULL_HANDLE;
		buffer_data = nullptr;
		buffer_offset = 0;
		buffer_size = 0;
		atom_size = 0;
	}

	/*
	 */
	bool VKContext::Query::create(VKAdapter *adapter, VkQueryType type, uint32_t size) {
		PELK_ASSERT(pool == VK_NULL_HANDLE, "VKContext::Query::create(): is already created");
		device = adapter->getDevice();
		VkQueryPoolCreateInfo pool_info = {};
		pool_info.sType = VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO;
		pool_info.queryType = type;
		pool_info.queryCount = size;
		// The mask has a meaning only for statistics pools; Vulkan ignores it for the other query
		// types.
		pool_info.pipelineStatistics = (type == VK_QUERY_TYPE_PIPELINE_STATISTICS) ? 0x7ff : 0;
		if(VK::error(vkCreateQueryPool(device, &pool_info, VK::getAllocator(), &pool))) {
			Log::print(Log::Error, "VKContext::Query::create(): can't create pool\n");
			pool = VK_NULL_HANDLE;
			pool_size = pool_offset = reset_offset = 0;
			return false;
		}
		pool_size = size;
		pool_offset = 0;
		// The queries of a new pool are in an undefined state, so none counts as reset and
		// allocate() has to reset each range on its first use.
		reset_offset = 0;
		return true;
	}

	// Takes the next size queries from the pool, or returns false and changes nothing when they
	// don't fit. ptr.reset tells the caller whether the range is ready to be used.
	bool VKContext::Query::allocate(VKAdapter *adapter, VkCommandBuffer command, uint32_t size, bool reset, VK::QueryPtr &ptr) {
		// The sum is taken in 64 bits: an offset of 4 plus a size of 0xFFFFFFFE would wrap to 2 in
		// 32 bits and seem to fit.
		if((uint64_t)pool_offset + size > pool_size) return false;
		ptr.pool = pool;
		ptr.index = pool_offset;
		ptr.size = size;
		// The range must lie entirely within the part that Frame::reset() has reset. With a
		// reset_offset of 64, index 60 and size 4 end at 64 and are covered; index 62 and size 4
		// end at 66 and are not.
		ptr.reset = (reset_offset >= ptr.index + size);
		pool_offset += size;
		if(!ptr.reset && reset) {
			// Vulkan allows this command only outside a render pass, so a caller that asks for a
			// reset inside one depends on the range being covered already.
			adapter->vkCmdResetQueryPool(command, pool, ptr.index, size);
			ptr.reset = true;
		}
		return true;
	}

	void VKContext::Query::release() {
		if(pool) vkDestroyQueryPool(device, pool, VK::getAllocator());
		pool = VK_NULL_HANDLE;
		pool_size = pool_offset = reset_offset = 0;
	}

	/*
	 */
	uint64_t VKContext::getUploadGrowth(uint64_t size) {
		return std::min(std::max((uint64_t)UploadMultiplier * size, (uint64_t)UploadBufferSize), std::max(size, (uint64_t)UploadBufferLimit));
	}

	uint64_t VKContext::getDownloadGrowth(uint64_t size) {
		return std::min(std::max((uint64_t)DownloadMultiplier * size, (uint64_t)DownloadBufferSize), std::max(size, (uint64_t)DownloadBufferLimit));
	}

	// Here the cap is fixed, so the result never exceeds UniformBufferLimit.
	uint64_t VKContext::getUniformGrowth(uint64_t size) {
		return std::min(std::max((uint64_t)UniformMultiplier * size, (uint64_t)UniformBufferSize), (uint64_t)UniformBufferLimit);
	}

	/*
	 */
	VKContext::VKContext(VKAdapter *a, uint32_t family, uint32_t i) : adapter(a), queue_family(family), queue_index(i) {
		PELK_ASSERT(adapter != nullptr, "VKContext::VKContext(): adapter is null");
		const VkMemoryPropertyFlags visible = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
		const VkMemoryPropertyFlags coherent = visible | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
		// Coherent memory is preferred because it needs no flushes. Plain host-visible memory is
		// the fallback, and Buffer::flush() then does the work.
		VkMemoryPropertyFlags upload = (adapter->hasMemoryType(coherent)) ? coherent : visible;
		VkMemoryPropertyFlags download = upload;
		// Cached memory makes host reads fast, which matters for data coming back from the device.
		if(adapter->hasMemoryType(coherent | VK_MEMORY_PROPERTY_HOST_CACHED_BIT)) download = coherent | VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
		VkMemoryPropertyFlags uniform = upload;
		// Uniform data is read by the device straight from the ring, so host-visible device-local
		// memory is used where the adapter has it.
		if(adapter->hasMemoryType(coherent | VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT)) uniform = coherent | VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
		const VkMemoryPropertyFlags flags[NumRings] = { upload, download, uniform };
		for(uint32_t ring = 0; ring < NumRings; ring++) {
			rings[ring].usage = VKContextRing::ring_usages[ring];
			rings[ring].flags = flags[ring];
		}
	}

	VKContext::~VKContext() {
		release();
	}

	// VK::hold() can decline, so the holds that succeeded are counted and unref() gives back
	// exactly that many.
	void VKContext::retain() {
		if(VK::hold()) ++loader_refs;
		++refs;
	}

	void VKContext::unref() {
		if(--refs != 0) return;
		// Read before the delete, since the counter is a member of the context.
		int32_t loaders = loader_refs.get();
		delete this;
		// the loader outlives the context's handles
		for(int32_t i = 0; i < loaders; i++) {
			if(VK::release()) VK::close();
		}
	}

	// Can be called again on a live context: the old state is released first. Any failure ends in
	// release(), which copes with a partly built context. At least two frames are needed, so that
	// one can be recorded while another is pending.
	bool VKContext::create(VkCommandBufferLevel level, uint32_t num_frames) {
		PELK_ASSERT(num_frames > 1, "VKContext::create() invalid number of frames");
		release();
		device = adapter->getDevice();
		vkGetDeviceQueue(device, queue_family, queue_index, &queue);
		// One lock per queue for the whole adapter, so contexts on the same queue exclude each
		// other.
		queue_lock = &adapter->getQueueLock(queue_family, queue_index);
		primary = (level == VK_COMMAND_BUFFER_LEVEL_PRIMARY);

		for(uint32_t i = 0; i < num_frames; i++) {
			Frame *new_frame = new Frame();
			new_frame->adapter = adapter;
			new_frame->device = device;
			new_frame->release_lock = &release_lock;
			// A frame that fails has already released its own handles, so only the object is
			// deleted. It was not appended, and release() does not see it.
			if(!new_frame->create(level, queue_family)) {
				Log::print(Log::Error, "VKContext::create(): can't create frame\n");
				delete new_frame;
				release();
				return false;
			}
			frames.append(new_frame);
		}
		index = 0;
		frame = frames[0];
		release_frame = frame;
		// Begins the command buffer of the first frame only; each other frame is reset when flip()
		// reaches it.
		if(!frame->reset(true)) {
			Log::print(Log::Error, "VKContext::create(): can't reset frame\n");
			release();
			return false;
		}
		// Upload and uniform buffers are made ahead, one per frame, so that the first frames don't
		// have to create them. Download buffers are made on demand.
		if(!reserveUploadBuffers(UploadBufferSize)) {
			Log::print(Log::Error, "VKContext::create(): can't reserve upload buffers\n");
			release();
			return false;
		}
		if(!reserveUniformBuffers(UniformBufferSize)) {
			Log::print(Log::Error, "VKContext::create(): can't reserve uniform buffers\n");
			release();
			return false;
		}
		return true;
	}

	// Waits for the queue, then destroys the frames, the rings and the query pools. finish() has
	// moved the current frame's buffers and pools back to the context; other frames still own
	// theirs and free them in Frame::release().
	void VKContext::release() {
		if(frame && queue) finish(false, true);
		{
			// Other threads append to release_frame under this lock, so it is detached before the
			// frames are deleted.
			AtomicLock atomic_lock(release_lock);
			release_frame = nullptr;
		}
		for(Frame *f : frames) {
			f->release();
			delete f;
		}
		frames.clear();
		frame = nullptr;
		for(Ring &ring : rings) release_buffers(ring);
		for(auto it = queries.begin(); it; ++it) {
			for(Query *query : it->data.queries) {
				query->release();
				delete query;
			}
		}
		queries.clear();
		queue = VK_NULL_HANDLE;
		queue_lock = nullptr;
	}

	/*
	 */
	VkFence VKContext::getFence() const {
		PELK_ASSERT(frame != nullptr, "VKContext::getFence(): frame is null");
		return frame->fence;
	}

	VkCommandPool VKContext::getPool() const {
		PELK_ASSERT(frame != nullptr, "VKContext::getPool(): frame is null");
		return frame->pool;
	}

	// Without create it returns the buffer being recorded. With create it moves to the next one
	// but does not begin it; flush() does that. With NumCommands of 4 the index goes from 0 to 3,
	// and from then on the last buffer is used again through reuse_command().
	VkCommandBuffer VKContext::getCommand(bool create) {
		PELK_ASSERT(frame != nullptr, "VKContext::getCommand(): frame is null");
		if(create) {
			if(frame->command_index + 1 < NumCommands) frame->command_index++;
			else reuse_command();
		}
		return frame->commands[frame->command_index];
	}

	// Running out of command buffers costs a full wait for the queue on each further flush, hence
	// the error in the log.
	bool VKContext::reuse_command() {
		Log::print(Log::Error, "VKContext::Frame::getCommand(): can't create command buffer\n");
		// the last buffer may be pending: it is begun again only once idle
		if(!wait_idle()) return false;
		return !VK::error(adapter->vkResetCommandBuffer(frame->commands[frame->command_index], 0));
	}

	uint32_t VKContext::getNumCommands() const {
		PELK_ASSERT(frame != nullptr, "VKContext::getNumCommands(): frame is null");
		return frame->command_index + 1;
	}

	// Waiting for a queue counts as access to it, so the lock is held throughout and other
	// contexts on the same queue cannot submit meanwhile.
	bool VKContext::wait_idle() {
		VkResult result;
		{
			AtomicLock atomic_lock(*queue_lock);
			result = vkQueueWaitIdle(queue);
		}
		return !VK::error(result);
	}

	VkResult VKContext::bindSparse(const VkBindSparseInfo &info, VkFence fence) {
		AtomicLock atomic_lock(*queue_lock);
		return vkQueueBindSparse(queue, 1, &info, fence);
	}

	/*
	 */
	bool VKContext::submit(VkQueue submit_queue, VkFence fence) {
		if(frame == nullptr) return false;
		if(!frame->submit(submit_queue, fence, queue_lock)) {
			Log::print(Log::Error, "VKContext::submit(): can't submit frame\n");
			return false;
		}
		return true;
	}

	// Ends the current command buffer and goes on in the next one within the same frame, so
	// staging data, descriptors and released objects stay alive. Without submit the ended buffer
	// is not submitted later by the context, because queue_submit() takes only the current one.
	bool VKContext::flush(bool submit, VkFence fence) {
		if(frame == nullptr) return false;
		if(primary && VK::error(frame->end_command())) {
			Log::print(Log::Error, "VKContext::flush(): can't end command buffer\n");
			return false;
		}
		if(submit && VK::error(frame->queue_submit(queue, fence, queue_lock))) {
			Log::print(Log::Error, "VKContext::flush(): can't submit command buffer\n");
			return false;
		}
		// A secondary frame stays on its first buffer, the only one execute() accepts.
		if(!primary) return true;
		getCommand(true);
		VkCommandBufferBeginInfo begin_info = {};
		begin_info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
		begin_info.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
		frame->ended = false;
		if(VK::error(adapter->vkBeginCommandBuffer(frame->commands[frame->command_index], &begin_info))) {
			Log::print(Log::Error, "VKContext::flush(): can't begin command buffer\n");
			return false;
		}
		return true;
	}

	// Moves the frame's buffers, and with query its query pools, back to the context for any frame
	// to take. The current pointers are cleared because they refer to objects the frame no longer
	// owns; the next request has to pick one and register it with its frame.
	void VKContext::return_frame(bool query) {
		for(uint32_t ring = 0; ring < NumRings; ring++) {
			rings[ring].buffers.append(frame->buffers[ring]);
			frame->buffers[ring].clear();
			rings[ring].buffer = nullptr;
		}
		if(query) {
			for(auto it = queries.begin(); it; ++it) {
				auto frame_it = frame->queries.find(it->key);
				if(frame_it) {
					it->data.queries.append(frame_it->data.queries);
					frame_it->data.queries.clear();
				}
				it->data.query = nullptr;
			}
		}
	}

	// Submits the current frame and moves to the oldest one in the ring. With three frames, index
	// 2 goes to (2 + 1) % 3 = 0. This blocks only if the device is still busy with that frame,
	// which limits how far the host can run ahead. If the submission fails, the index stays and
	// the frame remains current.
	bool VKContext::flip(bool submit, bool query) {
		if(frame == nullptr) return false;
		frame_number++;
		if(submit && !frame->submit(queue, frame->fence, queue_lock)) {
			Log::print(Log::Error, "VKContext::flip(): can't submit frame\n");
			return false;
		}
		index = (index + 1) % frames.size();
		frame = frames[index];
		// The fence also covers the batches that flush() submitted earlier on the same queue,
		// since a fence signal waits for everything before it in submission order.
		if(frame->submitted && !frame->wait()) {
			Log::print(Log::Error, "VKContext::flip(): can't wait frame\n");
			return false;
		}
		if(!frame->reset(query)) {
			Log::print(Log::Error, "VKContext::flip(): can't reset frame\n");
			return false;
		}
		{
			// Switched only after the reset. Until then, other threads release into the frame just
			// left, whose commands may still use the objects; had the new frame been set earlier,
			// reset() could destroy such an object at once.
			AtomicLock atomic_lock(release_lock);
			release_frame = frame;
		}
		return_frame(query);
		return true;
	}

	// Waits until the queue is empty and stays on the same frame. With submit the frame is
	// submitted, waited for and begun again; without it only earlier work is waited for.
	bool VKContext::finish(bool submit, bool query) {
		if(frame == nullptr) return false;
		// without a submission the frame's command buffer goes on
		if(submit) frame_number++;
		// The frame may already be pending on its own fence through submit(). That fence has to be
		// waited for and reset before it can be used again below.
		if(frame->submitted && !frame->wait()) {
			Log::print(Log::Error, "VKContext::finish(): can't wait frame\n");
			return false;
		}
		if(submit) {
			if(!frame->submit(queue, frame->fence, queue_lock)) {
				Log::print(Log::Error, "VKContext::finish(): can't submit frame\n");
				return false;
			}
			if(!frame->wait()) {
				Log::print(Log::Error, "VKContext::finish(): can't wait frame\n");
				return false;
			}
		}
		// The fence covers only this frame's submission, while the queue may hold work submitted
		// with other fences or by other contexts.
		if(!wait_idle()) {
			Log::print(Log::Error, "VKContext::finish(): can't wait idle\n");
			return false;
		}
		if(submit && !frame->reset(query)) {
			Log::print(Log::Error, "VKContext::finish(): can't reset frame\n");
			return false;
		}
		return_frame(query);
		return true;
	}

	// Records the secondary context's single command buffer into the current one. That buffer must
	// not be reset before this context's submission has completed, so the secondary context may
	// not come back to the frame earlier.
	bool VKContext::execute(VKContext *context) {
		PELK_ASSERT(context->frame != nullptr, "VKContext::getNumCommands(): frame is null");
		if(context->getNumCommands() > 1) {
			Log::print(Log::Error, "VKContext::execute(): can't execute multiple commands\n");
			return false;
		}
		VkCommandBuffer command = context->frame->commands[0];
		// The primary test comes first so that a primary context's buffer is refused without being
		// ended: Vulkan executes only secondary buffers this way.
		if(context->primary || VK::error(adapter->vkEndCommandBuffer(command))) {
			Log::print(Log::Error, "VKContext::execute(): can't end command buffer\n");
			return false;
		}
		adapter->vkCmdExecuteCommands(getCommand(), 1, &command);
		return true;
	}

	// The semaphore is used by the next submission of the current frame, whether it comes from
	// flush(), submit(), flip() or finish(), and is then forgotten.
	void VKContext::addWaitSemaphore(VkSemaphore semaphore, VkPipelineStageFlags stages) {
		PELK_ASSERT(frame != nullptr, "VKContext::addWaitSemaphore(): frame is null");
		frame->wait_semaphores.append(semaphore);
		frame->wait_stage_masks.append(stages);
	}

	void VKContext::addSignalSemaphore(VkSemaphore semaphore) {
		PELK_ASSERT(frame != nullptr, "VKContext::addSignalSemaphore(): frame is null");
		frame->signal_semaphores.append(semaphore);
	}

	void VKContext::clearSemaphores() {
		PELK_ASSERT(frame != nullptr, "VKContext::clearSemaphores(): frame is null");
		frame->wait_semaphores.clear();
		frame->signal_semaphores.clear();
		frame->wait_stage_masks.clear();
	}

	/*
	 */
	bool VKContext::reserve_buffers(Ring &ring, uint64_t size) {
		uint32_t count = 0;
		for(Buffer *buffer : ring.buffers) {
			if(buffer->buffer_size >= size) count++;
		}
		while(count < frames.size()) {
			Buffer *buffer = new Buffer();
			if(!buffer->create(adapter, ring.usage, ring.flags, size)) {
				Log::print(Log::Error, "VKContext::reserve_buffers(): can't create buffer\n");
				delete buffer;
				return false;
			}
			ring.buffers.append(buffer);
			count++;
		}
		return true;
	}

	// Takes the first idle buffer with room for the request, or creates one of growth bytes.
	// Either way the buffer moves to the current frame, which keeps it from being rewound while
	// the device reads it. An empty pointer is returned on failure.
	VK::BufferPtr VKContext::get_buffer(RingIndex ring_index, uint32_t alignment, uint64_t size, uint64_t growth) {
		Ring &ring = rings[ring_index];
		Array<Buffer*> &frame_buffers = frame->buffers[ring_index];
		VK::BufferPtr ret;
		for(uint32_t i = 0; i < ring.buffers.size(); i++) {
			if(!ring.buffers[i]->allocate(alignment, size, ret)) continue;
			ring.buffer = ring.buffers[i];
			frame_buffers.append(ring.buffer);
			// Removing shifts the later elements, which does no harm because the loop is left at
			// once.
			ring.buffers.remove(i);
			return ret;
		}
		Buffer *buffer = new Buffer();
		if(!buffer->create(adapter, ring.usage, ring.flags, growth)) {
			Log::print(Log::Error, "VKContext::get_buffer(): can't create buffer\n");
			delete buffer;
			ring.buffer = nullptr;
			return VK::BufferPtr();
		}
		ring.buffer = buffer;
		// Registered before the allocation, so the frame owns the buffer even when the request
		// fails.
		frame_buffers.append(buffer);
		if(!buffer->allocate(alignment, size, ret)) {
			Log::print(Log::Error, "VKContext::get_buffer(): can't allocate buffer\n");
			return VK::BufferPtr();
		}
		return ret;
	}

	// Frees only the idle buffers. Those in use belong to their frames and return to the ring
	// later.
	void VKContext::release_buffers(Ring &ring) {
		for(Buffer *buffer : ring.buffers) {
			buffer->release();
			delete buffer;
		}
		ring.buffers.clear();
		ring.buffer = nullptr;
	}

	bool VKContext::reserveUploadBuffers(uint64_t size) {
		return reserve_buffers(rings[RingUpload], std::max(size, (uint64_t)UploadBufferSize));
	}

	void VKContext::releaseUploadBuffers() {
		release_buffers(rings[RingUpload]);
	}

	bool VKContext::reserveDownloadBuffers(uint64_t size) {
		return reserve_buffers(rings[RingDownload], std::max(size, (uint64_t)DownloadBufferSize));
	}

	void VKContext::releaseDownloadBuffers() {
		release_buffers(rings[RingDownload]);
	}

	bool VKContext::reserveUniformBuffers(uint64_t size) {
		return reserve_buffers(rings[RingUniform], std::max(size, (uint64_t)UniformBufferSize));
	}

	VK::BufferPtr VKContext::getUniformBuffer(uint32_t alignment, uint64_t size, const void *data) {
		VK::BufferPtr ret = getUniformBuffer(alignment, size);
		// A failed request has null data; the empty pointer is passed on and nothing is copied.
		if(ret.data) memcpy(ret.data, data, size);
		return ret;
	}

	void VKContext::releaseUniformBuffers() {
		release_buffers(rings[RingUniform]);
	}

	/*
	 */
	namespace VKContextRing {
		// Finds the entry of a query type and adds an empty one at first use.
		static VKContext::Queries &get_queries(Map<uint32_t, VKContext::Queries> &map, VkQueryType type) {
			auto it = map.find((uint32_t)type);
			if(!it) it = map.append((uint32_t)type);
			return it->data;
		}
	}

	// Query counterpart of reserve_buffers(): one idle pool per frame with at least size queries,
	// and never fewer than NumQueries in a new one.
	bool VKContext::reserveQueries(VkQueryType type, uint32_t size) {
		Queries &pools = VKContextRing::get_queries(queries, type);
		uint32_t count = 0;
		for(Query *query : pools.queries) {
			if(query->pool_size >= size) count++;
		}
		while(count < frames.size()) {
			Query *query = new Query();
			if(!query->create(adapter, type, std::max(size, (uint32_t)NumQueries))) {
				Log::print(Log::Error, "VKContext::reserveQueries(): can't create query\n");
				delete query;
				return false;
			}
			pools.queries.append(query);
			count++;
		}
		return true;
	}

	// Tries the current pool, then the idle ones, then a new pool. On failure only the type is set
	// in the result, so callers have to check its pool.
	VK::QueryPtr VKContext::getQuery(VkQueryType type, uint32_t size, bool reset) {
		VK::QueryPtr ret;
		ret.type = type;
		Queries &pools = VKContextRing::get_queries(queries, type);
		// The two references point into different maps, so adding an entry here cannot invalidate
		// the first one.
		Queries &frame_pools = VKContextRing::get_queries(frame->queries, type);
		VkCommandBuffer command = frame->commands[frame->command_index];
		if(pools.query && pools.query->allocate(adapter, command, size, reset, ret)) return ret;
		for(uint32_t i = 0; i < pools.queries.size(); i++) {
			if(!pools.queries[i]->allocate(adapter, command, size, reset, ret)) continue;
			pools.query = pools.queries[i];
			frame_pools.queries.append(pools.query);
			pools.queries.remove(i);
			return ret;
		}
		Query *query = new Query();
		if(!query->create(adapter, type, std::max(size, (uint32_t)NumQueries))) {
			Log::print(Log::Error, "VKContext::getQuery(): can't create query\n");
			delete query;
			pools.query = nullptr;
			return ret;
		}
		pools.query = query;
		frame_pools.queries.append(query);
		if(!query->allocate(adapter, command, size, reset, ret)) {
			Log::print(Log::Error, "VKContext::getQuery(): can't allocate query\n");
			ret = VK::QueryPtr();
			ret.type = type;
		}
		return ret;
	}

	// Destroys the idle pools of one type; pools held by frames are left alone.
	void VKContext::releaseQueries(VkQueryType type) {
		auto it = queries.find((uint32_t)type);
		if(!it) return;
		for(Query *query : it->data.queries) {
			query->release();
			delete query;
		}
		it->data.queries.clear();
		it->data.query = nullptr;
	}

	/*
	 */
	VkDescriptorPool VKContext::getDescriptorPool(bool create) {
		PELK_ASSERT(frame != nullptr, "VKContext::getDescriptorPool(): frame is null");
		return frame->getDescriptorPool(create);
	}

	VkDescriptorSet VKContext::allocateDescriptor(VkDescriptorSetLayout layout) {
		PELK_ASSERT(frame != nullptr, "VKContext::allocateDescriptor(): frame is null");
		return frame->allocateDescriptor(layout);
	}

	// Like the release functions below, this defers the destruction: the handle is stored with the
	// current frame and destroyed when that frame is reset after its fence. It can be called from
	// any thread between create() and release(), and null handles are ignored.
	void VKContext::releaseImage(VkImage image) {
		if(image == VK_NULL_HANDLE) return;
		AtomicLock atomic_lock(release_lock);
		release_frame->releases.images.append(image);
	}

	void VKContext::releaseBuffer(VkBuffer buffer) {
		if(buffer == VK_NULL_HANDLE) return;
		AtomicLock atomic_lock(release_lock);
		release_frame->releases.buffers.append(buffer);
	}

	void VKContext::releaseSampler(VkSampler sampler) {
		if(sampler == VK_NULL_HANDLE) return;
		AtomicLock atomic_lock(release_lock);
		release_frame->releases.samplers.append(sampler);
	}

	void VKContext::releaseImageView(VkImageView image_view) {
		if(image_view == VK_NULL_HANDLE) return;
		AtomicLock atomic_lock(release_lock);
		release_frame->releases.image_views.append(image_view);
	}

	void VKContext::releaseBufferView(VkBufferView buffer_view) {
		if(buffer_view == VK_NULL_HANDLE) return;
		AtomicLock atomic_lock(release_lock);
		release_frame->releases.buffer_views.append(buffer_view);
	}

	void VKContext::releaseAccelerationStructure(VkAccelerationStructureKHR tracing) {
		if(tracing == VK_NULL_HANDLE) return;
		AtomicLock atomic_lock(release_lock);
		release_frame->releases.tracings.append(tracing);
	}

	void VKContext::releaseDescriptorPool(VkDescriptorPool descriptor_pool) {
		if(descriptor_pool == VK_NULL_HANDLE) return;
		AtomicLock atomic_lock(release_lock);
		release_frame->releases.descriptors.append(descriptor_pool);
	}

	void VKContext::releaseFramebuffer(VkFramebuffer framebuffer) {
		if(framebuffer == VK_NULL_HANDLE) return;
		AtomicLock atomic_lock(release_lock);
		release_frame->releases.framebuffers.append(framebuffer);
	}

	void VKContext::releaseRenderPass(VkRenderPass render_pass) {
		if(render_pass == VK_NULL_HANDLE) return;
		AtomicLock atomic_lock(release_lock);
		release_frame->releases.render_passes.append(render_pass);
	}

	void VKContext::releasePipeline(VkPipeline pipeline) {
		if(pipeline == VK_NULL_HANDLE) return;
		AtomicLock atomic_lock(release_lock);
		release_frame->releases.pipelines.append(pipeline);
	}

	void VKContext::releaseMemory(VK::MemoryPtr &memory) {
		if(memory.memory == VK_NULL_HANDLE) return;
		{
			AtomicLock atomic_lock(release_lock);
			release_frame->releases.pointers.append(memory);
		}
		// The caller's pointer is emptied, so the same memory released twice through it is queued
		// only once.
		memory = VK::MemoryPtr();
	}

	// For blocks obtained from malloc(), as they end in free().
	void VKContext::releaseHostMemory(void *block) {
		if(block == nullptr) return;
		AtomicLock atomic_lock(release_lock);
		release_frame->releases.host_blocks.append(block);
	}

	/*
	 */
	void VKContext::barrier(VkAccessFlags src_mask, VkAccessFlags dest_mask) {
		VkMemoryBarrier record;
		VK::barrier(record, src_mask, dest_mask);
		adapter->vkCmdPipelineBarrier(getCommand(), VK::getPipelineStageMask(src_mask), VK::getPipelineStageMask(dest_mask), 0, 1, &record, 0, nullptr, 0, nullptr);
	}

	void VKContext::barrier(VkBuffer buffer, VkAccessFlags src_mask, VkAccessFlags dest_mask, uint64_t offset, uint64_t size) {
		VkBufferMemoryBarrier record;
		VK::barrier(record, buffer, src_mask, dest_mask, offset, size);
		adapter->vkCmdPipelineBarrier(getCommand(), VK::getPipelineStageMask(src_mask), VK::getPipelineStageMask(dest_mask), 0, 0, nullptr, 1, &record, 0, nullptr);
	}

	// Both access masks are derived from the layouts; callers that need others use the overloads
	// that take masks.
	void VKContext::barrier(VkImage image, VkImageLayout old_layout, VkImageLayout new_layout, VkImageAspectFlags aspect_mask) {
		barrier(image, VK::getLayoutAccessMask(old_layout), VK::getLayoutAccessMask(new_layout), old_layout, new_layout, aspect_mask);
	}

	void VKContext::barrier(VkImage image, VkImageLayout old_layout, VkImageLayout new_layout, const VkImageSubresourceRange &range) {
		barrier(image, VK::getLayoutAccessMask(old_layout), VK::getLayoutAccessMask(new_layout), old_layout, new_layout, range);
	}

	void VKContext::barrier(VkImage image, VkAccessFlags src_mask, VkAccessFlags dest_mask, VkImageLayout old_layout, VkImageLayout new_layout, VkImageAspectFlags aspect_mask) {
		// Covers only the first mip level and the first array layer. Images with more of either
		// need the overload that takes a range.
		barrier(image, src_mask, dest_mask, old_layout, new_layout, VkImageSubresourceRange { aspect_mask, 0, 1, 0, 1 });
	}

	void VKContext::barrier(VkImage image, VkAccessFlags src_mask, VkAccessFlags dest_mask, VkImageLayout old_layout, VkImageLayout new_layout, const VkImageSubresourceRange &range) {
		VkImageMemoryBarrier record;
		VK::barrier(record, image, src_mask, dest_mask, old_layout, new_layout, range);
		adapter->vkCmdPipelineBarrier(getCommand(), VK::getPipelineStageMask(src_mask), VK::getPipelineStageMask(dest_mask), 0, 0, nullptr, 0, nullptr, 1, &record);
	}

} // namespace Pelk
