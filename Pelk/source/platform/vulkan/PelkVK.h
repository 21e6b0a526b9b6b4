// The Vulkan back end's loader (VK), its adapters (VKAdapter: one GPU with
// its logical device and device memory) and its execution contexts
// (VKContext: one queue and a ring of frames). The loader library is opened
// at run time; every entry point is a function pointer named as the Vulkan
// function, the instance-level ones global here, the device-level ones in
// each adapter. The names, groups and texts come from PelkVKTables.tsv.
#pragma once

#include <algorithm>

#include <core/PelkArray.h>
#include <core/PelkAtomic.h>
#include <core/PelkMap.h>
#include <core/PelkPool.h>
#include <core/PelkString.h>

#include "PelkVKExt.h"

namespace Pelk {

	class VKAdapter;
	class VKContext;

	// the library-level and instance-level entry points, null until resolved
#define PELK_VK_LIBRARY(NAME) extern PFN_##NAME NAME;
#define PELK_VK_INSTANCE(NAME, REQUIRED) extern PFN_##NAME NAME;
#include <PelkVKLibrary.inc>
#include <PelkVKInstance.inc>
#undef PELK_VK_LIBRARY
#undef PELK_VK_INSTANCE

	namespace VK {

		/// Slots of the per-adapter caches; physical devices of one adapter.
		enum {
			NumAdapters = 8,
		};

		/// A device-memory allocation; null memory is an empty record.
		struct MemoryPtr {
			VkDeviceMemory memory = VK_NULL_HANDLE;
			uint64_t offset = 0;
			/// as asked for, not rounded
			uint64_t size = 0;
			uint32_t type = 0;
			/// the adapter that allocated it
			uint32_t index = 0;
			/// host address of the allocation, for host-visible memory
			uint8_t *data = nullptr;
			/// a dedicated allocation
			bool pool = false;
		};

		/// A staging allocation from a ring buffer; all zero on failure.
		struct BufferPtr {
			VkDeviceMemory memory = VK_NULL_HANDLE;
			VkBuffer buffer = VK_NULL_HANDLE;
			uint8_t *data = nullptr;
			uint64_t offset = 0;
			/// bytes from offset to the end of the buffer
			uint64_t range = 0;
		};

		/// A range of query slots; null pool on failure.
		struct QueryPtr {
			VkQueryType type = VK_QUERY_TYPE_OCCLUSION;
			VkQueryPool pool = VK_NULL_HANDLE;
			uint32_t index = 0;
			uint32_t size = 0;
			/// the slots are reset in the current command stream
			bool reset = false;
		};

		/// Loads the library, creates the instance and builds the adapters.
		bool open();
		/// Adopts an application's instance.
		bool open(VkInstance vk_instance, PFN_vkGetInstanceProcAddr func);
		void close();
		bool isOpened();

		/// A user more: true when the loader is not opened yet.
		bool retain();
		/// A user less: true when it was the last.
		bool release();

		/// False for VK_SUCCESS, else logs the code's text and is true.
		bool error(VkResult result);

		/// The names the library is looked for under, tried in turn (null or an
		/// empty list: "libvulkan.so", then "libvulkan.so.1"); the first is the
		/// one a failure names.
		void setLibraryName(const char *name, const char *fallback = nullptr);

		bool checkLayer(const char *name);
		bool checkExtension(const char *name);
		inline const VkAllocationCallbacks *getAllocator() { return nullptr; }

		/// A zeroed record of a structure type with its next pointer.
		template <class Type> Type structure(VkStructureType type, const void *next = nullptr) {
			Type ret = {};
			ret.sType = type;
			ret.pNext = const_cast<void*>(next);
			return ret;
		}

		/// The one set of a bindless table: a binding of size descriptors of a type,
		/// updated after bind, partly bound and of variable count, in a pool of its own.
		/// Logs "<name>::create(): can't ..." and leaves the failed handle null.
		bool createTableSet(const VKAdapter *adapter, VkDescriptorType type, uint32_t size, const char *name, VkDescriptorSetLayout &layout, VkDescriptorPool &pool, VkDescriptorSet &set);
		/// Destroys such a set's layout and pool (and with it the set) on the adapter of an index at once.
		void destroyTableSet(uint32_t index, VkDescriptorSetLayout &layout, VkDescriptorPool &pool, VkDescriptorSet &set);
		VkInstance getInstance();
		const String &getLayers();
		const String &getExtensions();

		/// Full names, with the "VK_" prefix; they apply to the next open()
		/// or device creation and survive close().
		void addContextExtension(const char *name);
		void addAdapterExtension(const char *name);
		/// The application's feature record (not owned), chained into every device made later.
		void addAdapterFeatures(void *features);

		/// Any entry point by name; null with an Error when none is found.
		void *getProcAddress(const char *name);

		uint32_t getNumAdapters();
		/// Appends an adapter (owned from then on) under the next index.
		void addAdapter(VKAdapter *adapter);
		/// The adapter of an index, of the preference Maxu32 (Nvidia, then
		/// AMD, then 0) or of a PCI bus number, with its device created; null
		/// on failure. Indices of NumAdapters and more are refused.
		VKAdapter *getAdapter(uint32_t index);
		VkDevice getDevice(uint32_t index);

		/// The stages an access can happen in, top of pipe always included.
		VkPipelineStageFlags getPipelineStageMask(VkAccessFlags access_mask);
		/// The access of an image in a layout.
		VkAccessFlags getLayoutAccessMask(VkImageLayout layout);

		void barrier(VkMemoryBarrier &barrier, VkAccessFlags src_mask, VkAccessFlags dest_mask);
		void barrier(VkBufferMemoryBarrier &barrier, VkBuffer buffer, VkAccessFlags src_mask, VkAccessFlags dest_mask, uint64_t offset, uint64_t size);
		void barrier(VkImageMemoryBarrier &barrier, VkImage image, VkImageLayout old_layout, VkImageLayout new_layout, VkImageAspectFlags aspect_mask);
		void barrier(VkImageMemoryBarrier &barrier, VkImage image, VkImageLayout old_layout, VkImageLayout new_layout, const VkImageSubresourceRange &subresource);
		void barrier(VkImageMemoryBarrier &barrier, VkImage image, VkAccessFlags src_mask, VkAccessFlags dest_mask, VkImageLayout old_layout, VkImageLayout new_layout, VkImageAspectFlags aspect_mask);
		void barrier(VkImageMemoryBarrier &barrier, VkImage image, VkAccessFlags src_mask, VkAccessFlags dest_mask, VkImageLayout old_layout, VkImageLayout new_layout, const VkImageSubresourceRange &subresource);

	} // namespace VK

	/// One GPU: a physical device or a group of up to eight.
	class VKAdapter {
	public:
		enum {
			SmallMultiplier = 256,
			LargeMultiplier = 8,
			SmallMemorySize = 0x10000,
			LargeMemorySize = 0x1000000,
			NumMemoryTypes = 32,
		};

		/// The properties of the first physical device, queried once.
		struct Properties {
#define PELK_VK_PROPERTY(MEMBER, TYPE, STYPE, CHAIN, ACCESSOR) TYPE MEMBER;
#include <PelkVKProperty.inc>
#undef PELK_VK_PROPERTY
		};

		/// A queue family that received queues.
		struct Queue {
			VkQueueFlags flags;
			uint32_t family;
		};

		/// Shared blocks of one size class and memory type.
		class HeapMemory {
		public:
			/// One block and the offset allocator over it.
			class Heap {
			public:
				bool create(VKAdapter *adapter, uint32_t size, uint32_t index);
				bool allocate(uint32_t alignment, uint32_t size, VK::MemoryPtr &ptr);
				bool free(const VK::MemoryPtr &ptr);
				void release(VkDevice device);

				VkDeviceMemory memory = VK_NULL_HANDLE;
				/// the block's mapping, for host-visible memory
				uint8_t *data = nullptr;
				HeapPool<8> heap_pool;
			};

			~HeapMemory();

			void create(uint32_t size, uint32_t type);
			VK::MemoryPtr allocate(VKAdapter *adapter, uint32_t alignment, uint32_t size);
			void free(const VK::MemoryPtr &ptr);
			/// Gives the empty blocks back.
			void free(VKAdapter *adapter);
			/// Reports leaks under the name and drops all records.
			void release(const char *name);

			uint32_t getNumHeaps() const { return heaps.size(); }
			/// Live pieces in all blocks.
			uint32_t getNumAllocations() const;
			uint32_t getHeapSize() const { return heap_size; }

		private:
			SpinLock lock;
			uint32_t heap_size = 0;
			uint32_t memory_type = 0;
			Map<VkDeviceMemory, Heap*> heaps;
			Heap *allocation_heap = nullptr;
		};

		/// Dedicated allocations of one memory type.
		class PoolMemory {
		public:
			void create(uint32_t type);
			VK::MemoryPtr allocate(VKAdapter *adapter, uint32_t alignment, uint64_t size, void *next);
			void free(VKAdapter *adapter, const VK::MemoryPtr &ptr);
			void release();

			uint32_t getNumAllocations() const { return allocations.size(); }

		private:
			SpinLock lock;
			uint32_t memory_type = 0;
			Map<VkDeviceMemory, uint64_t> allocations;
		};

		VKAdapter(VkPhysicalDevice *adapters, uint32_t count);
		~VKAdapter();

		/// Creates the logical device.
		bool create();
		/// Completes the adapter around a device, its own or the application's.
		bool create(VkDevice vk_device, uint32_t family, uint32_t index);
		void release();
		bool isCreated() const { return (device != VK_NULL_HANDLE); }

		void setIndex(uint32_t index) { adapter_index = index; }
		uint32_t getIndex() const { return adapter_index; }
		uint32_t getCount() const { return adapter_count; }
		VkPhysicalDevice getAdapter() const { return adapters[0]; }
		const VkPhysicalDevice *getAdapters() const { return adapters; }
		VkDevice getDevice() const { return device; }
		const String &getExtensions() const { return device_extensions; }

#define PELK_VK_CAPABILITY(FIELD, ACCESSOR, EXTENSION) bool ACCESSOR() const { return FIELD; }
#include <PelkVKCapability.inc>
#undef PELK_VK_CAPABILITY

		uint32_t getMaxTextureSamples() const { return max_texture_samples; }
		uint32_t getTexelAlignment() const { return texel_alignment; }
		uint32_t getUniformAlignment() const { return uniform_alignment; }
		uint32_t getStorageAlignment() const { return storage_alignment; }
		uint32_t getGraphicsFamily() const { return graphics_family; }
		uint32_t getGraphicsIndex() const { return graphics_index; }
		uint32_t getComputeFamily() const { return compute_family; }
		uint32_t getComputeIndex() const { return compute_index; }
		uint32_t getCopyFamily() const { return copy_family; }
		uint32_t getCopyIndex() const { return copy_index; }
		uint64_t getVideoMemory() const { return video_memory; }

		uint32_t getNumQueues() const { return queues.size(); }
		VkQueueFlags getQueueFlags(uint32_t index) const { return queues[index].flags; }
		uint32_t getQueueFamily(uint32_t index) const { return queues[index].family; }

		/// The lock every context takes around calls on one of the device's
		/// queues: one per distinct (family, index).
		SpinLock &getQueueLock(uint32_t family, uint32_t index);

		const VkPhysicalDeviceLimits &getLimits() const { return adapter_properties->properties.properties.limits; }
		const VkPhysicalDeviceFeatures &getFeatures() const { return adapter_properties->features.features; }
		const VkPhysicalDeviceProperties &getProperties() const { return adapter_properties->properties.properties; }
		const VkPhysicalDeviceMemoryProperties &getMemory() const { return adapter_properties->memory.memoryProperties; }
#define PELK_VK_PROPERTY(MEMBER, TYPE, STYPE, CHAIN, ACCESSOR) const TYPE &ACCESSOR() const { return adapter_properties->MEMBER; }
#include <PelkVKProperty.inc>
#undef PELK_VK_PROPERTY

		const char *getVendor() const;
		uint32_t getVendorID() const { return getProperties().vendorID; }

		bool checkExtension(const char *name) const;
		bool checkFormatFeatures(VkFormat format, VkFormatFeatureFlags flags) const;
		bool hasMemoryType(VkMemoryPropertyFlags flags) const;
		/// The lowest memory type in type_bits with all flags other than index
		/// (Maxu32 excludes none); Maxu32 with an Error when none.
		uint32_t getMemoryIndex(uint32_t type_bits, VkMemoryPropertyFlags flags, uint32_t index) const;

		VK::MemoryPtr allocateMemory(const VkMemoryRequirements &requirements, VkMemoryPropertyFlags flags, void *next = nullptr);
		bool freeMemory(VK::MemoryPtr &ptr);
		/// Gives every empty block back to Vulkan.
		void freeMemory();

		/// Block sets and dedicated sets of a memory type.
		HeapMemory &getSmallMemory(uint32_t type) { return small_memory[type]; }
		HeapMemory &getLargeMemory(uint32_t type) { return large_memory[type]; }
		PoolMemory &getPoolMemory(uint32_t type) { return pool_memory[type]; }

		// device-level entry points, null until the device exists
#define PELK_VK_DEVICE(NAME, TYPE, GROUP) TYPE NAME = nullptr;
#include <PelkVKDevice.inc>
#undef PELK_VK_DEVICE

	private:
		VKAdapter(const VKAdapter&) = delete;
		VKAdapter &operator=(const VKAdapter&) = delete;

		void clear_device_functions();
		bool load_device_functions();

		bool is_created = false;
		uint32_t adapter_count = 0;
		uint32_t adapter_index = Maxu32;
		VkPhysicalDevice adapters[VK::NumAdapters] = {};
		Properties *adapter_properties = nullptr;
		VkDevice device = VK_NULL_HANDLE;
		String device_extensions;

#define PELK_VK_CAPABILITY(FIELD, ACCESSOR, EXTENSION) bool FIELD = false;
#include <PelkVKCapability.inc>
#undef PELK_VK_CAPABILITY

		uint32_t max_texture_samples = 0;
		uint32_t texel_alignment = 0;
		uint32_t uniform_alignment = 0;
		uint32_t storage_alignment = 0;

		uint32_t graphics_family = Maxu32;
		uint32_t graphics_index = Maxu32;
		uint32_t compute_family = Maxu32;
		uint32_t compute_index = Maxu32;
		uint32_t copy_family = Maxu32;
		uint32_t copy_index = Maxu32;
		Array<Queue> queues;

		uint64_t video_memory = 0;
		HeapMemory *small_memory = nullptr;
		HeapMemory *large_memory = nullptr;
		PoolMemory *pool_memory = nullptr;

		// queue locks: three roles at most, plus one for the other families
		struct QueueLock {
			uint32_t family = Maxu32;
			uint32_t index = Maxu32;
			SpinLock lock;
		};
		enum { NumQueueLocks = 8 };
		QueueLock queue_locks[NumQueueLocks];
		SpinLock queue_locks_lock;
	};

	/// The execution context of the Vulkan objects: one queue and a ring of
	/// frames, each with its command buffers, fence, staging rings, query
	/// pools, deferred releases, descriptor pools and semaphores. Used from one
	/// thread at a time.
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
			static uint64_t align(uint64_t value, uint64_t alignment) {
				if(alignment <= 1) return value;
				if((alignment & (alignment - 1)) == 0) return (value + alignment - 1) & ~(alignment - 1);
				return (value + alignment - 1) / alignment * alignment;
			}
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

		bool create(VkCommandBufferLevel level, uint32_t num_frames);
		void release();

		VKAdapter *getAdapter() const { return adapter; }
		VkDevice getDevice() const { return device; }
		uint32_t getQueueFamily() const { return queue_family; }
		uint32_t getQueueIndex() const { return queue_index; }
		VkQueue getQueue() const { return queue; }
		uint32_t getNumFrames() const { return frames.size(); }
		uint32_t getFrameIndex() const { return index; }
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

		Ring rings[NumRings];
		Array<Buffer*> &upload_buffers = rings[RingUpload].buffers;
		Array<Buffer*> &download_buffers = rings[RingDownload].buffers;
		Array<Buffer*> &uniform_buffers = rings[RingUniform].buffers;

		Map<uint32_t, Queries> queries;
	};

} // namespace Pelk
