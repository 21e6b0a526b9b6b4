// A scripted Vulkan driver for the tests: loaded by the system's Vulkan loader
// through a driver JSON, it pretends to be the GPUs a test describes and
// records what the library asks of them. It runs no GPU work and starts no
// threads, so death tests may fork around it.
//
// A test opens the driver's library itself (the loader then gets the same
// instance of it), fills the configuration, and reads the record afterwards.
// The configuration is read when an instance is created.
#pragma once

#include <cstdint>

// the functions are looked up, never linked
#ifndef VK_NO_PROTOTYPES
#define VK_NO_PROTOTYPES
#endif
#include <vulkan/vulkan.h>

namespace FakeICD {

	enum {
		MaxDevices = 8,
		MaxFamilies = 8,
		MaxGroups = 4,
		MaxDisabled = 16,
		MaxChain = 64,
		MaxChainBytes = 512,
		MaxQueueInfos = 16,
		MaxAllocations = 512,
		MaxRanges = 64,
		MaxResets = 64,
		MaxSubmits = 64,
		MaxSparseBinds = 64,
		TextSize = 2048,
	};

	// a feature switched off: one VkBool32 member (counted after sType and pNext) of a record, or all of them
	struct Disabled {
		VkStructureType type;
		uint32_t member;
	};
	static constexpr uint32_t AllMembers = 0xffffffffu;

	struct Device {
		VkPhysicalDeviceProperties properties;	// vendor, device type, name, limits
		VkDriverId driver_id;
		uint32_t pci_bus;
		uint32_t num_families;
		VkQueueFamilyProperties families[MaxFamilies];
		VkPhysicalDeviceMemoryProperties memory;
		uint32_t memory_type_bits;		// memoryTypeBits of buffer and image requirements
		uint32_t buffer_alignment;		// alignment of buffer requirements
		char extensions[TextSize];		// offered device extensions, full names separated by blanks
		VkPhysicalDeviceFeatures features;
		uint32_t num_disabled;
		Disabled disabled[MaxDisabled];	// features off; every other one is on (the records of extensions not offered stay as they are)
		VkExternalFenceFeatureFlags external_fence_features;			// of opaque file descriptors, 0 by default
		VkExternalSemaphoreFeatureFlags external_semaphore_features;
		VkSparseImageMemoryRequirements sparse_image;	// of every image, when its granularity is not 0
	};

	struct Group {
		uint32_t count;
		uint32_t devices[MaxDevices];	// indices into Config::devices
	};

	struct Config {
		char instance_extensions[TextSize];	// offered instance extensions, full names separated by blanks
		uint32_t num_devices;
		Device devices[MaxDevices];
		uint32_t num_groups;				// groups of two or more; the other devices form groups of one
		Group groups[MaxGroups];
	};

	// one record of the vkCreateDevice chain, copied without its pNext
	struct ChainRecord {
		VkStructureType type;
		uint32_t size;						// bytes copied, 0 for a record the driver does not know
		alignas(8) uint8_t data[MaxChainBytes];
	};

	struct DeviceRecord {
		uint32_t physical;					// index of the device in the configuration
		uint32_t num_queue_infos;
		VkDeviceQueueCreateInfo queue_infos[MaxQueueInfos];	// pQueuePriorities cleared
		char extensions[TextSize];			// enabled extensions separated by blanks
		bool has_features;
		VkPhysicalDeviceFeatures features;	// pEnabledFeatures
		uint32_t num_chain;
		ChainRecord chain[MaxChain];
		uint32_t group_count;				// physicalDeviceCount of a device-group record, else 0
	};

	struct Allocation {
		VkDeviceSize size;
		uint32_t type;
		bool chained;						// the allocation info had a pNext chain
		bool freed;
	};

	struct Range {
		VkDeviceSize offset;
		VkDeviceSize size;
		bool flush;							// vkFlushMappedMemoryRanges, else vkInvalidateMappedMemoryRanges
	};

	struct Reset {
		VkQueryPool pool;
		uint32_t first;
		uint32_t count;
	};

	// the semaphores and fence of one vkQueueSubmit (its first batch)
	struct Submit {
		uint32_t num_waits;
		VkSemaphore waits[4];
		VkPipelineStageFlags stages[4];
		uint32_t num_signals;
		VkSemaphore signals[4];
		bool fence;
	};

	// one buffer page of a vkQueueBindSparse
	struct SparseBind {
		VkDeviceSize offset;
		VkDeviceSize size;
		bool memory;						// bound to memory, else unbound
	};

	// one tile of a vkQueueBindSparse
	struct SparseImageBind {
		uint32_t level;
		uint32_t layer;
		VkOffset3D offset;
		VkExtent3D extent;
		bool memory;
	};

	struct Counts {
		uint32_t created;
		uint32_t destroyed;
		uint32_t live() const { return created - destroyed; }
	};

	struct Record {
		char instance_extensions[TextSize];	// enabled at the last vkCreateInstance
		uint32_t instance_api;
		uint32_t num_devices_created;
		DeviceRecord device;				// the last vkCreateDevice
		uint32_t num_allocations;
		Allocation allocations[MaxAllocations];	// vkAllocateMemory in call order (the first MaxAllocations)
		uint32_t num_ranges;
		Range ranges[MaxRanges];			// flushed and invalidated ranges in call order
		uint32_t num_resets;
		Reset resets[MaxResets];			// vkCmdResetQueryPool in call order
		uint32_t num_query_pools;
		uint32_t query_pool_sizes[MaxResets];	// queryCount of each vkCreateQueryPool
		uint32_t leaked_at_device_destroy;	// child objects still alive at vkDestroyDevice (memory included)
		uint32_t misuses;					// calls that break a usage rule of the API
		char misuse[256];					// the first of them
		VkSamplerCreateInfo sampler;		// the last vkCreateSampler, pNext cleared
		bool sampler_reduction;				// it chained a reduction-mode record
		VkSamplerReductionMode sampler_reduction_mode;
		VkSemaphoreType semaphore_type;		// the last vkCreateSemaphore
		bool semaphore_exported;			// it chained an export record
		bool fence_exported;				// the last vkCreateFence chained an export record
		uint32_t num_fd_exports;			// file descriptors handed out by vkGet*FdKHR
		uint32_t num_fd_imports;			// and taken by vkImport*FdKHR
		uint32_t num_submits;
		Submit submits[MaxSubmits];			// vkQueueSubmit in call order (the first MaxSubmits)
		uint32_t num_sparse_binds;
		SparseBind sparse_binds[MaxSparseBinds];	// buffer binds of vkQueueBindSparse in call order
		uint32_t num_image_binds;
		SparseImageBind image_binds[MaxSparseBinds];	// image tiles in call order
		uint32_t num_tail_binds;
		SparseBind tail_binds[MaxSparseBinds];	// opaque image binds (mip tails) in call order
		VkRect2D render_area;				// of the last vkCmdBeginRenderPass
		uint32_t clear_value_count;			// and its clear values
	};

	using ResetFunction = void (*)();
	using ConfigFunction = Config *(*)();
	using RecordFunction = const Record *(*)();
	using FailFunction = void (*)(const char *name, uint32_t nth, VkResult result);
	using CallsFunction = uint32_t (*)(const char *name);
	using CountsFunction = Counts (*)(VkObjectType type);

} // namespace FakeICD

// the exported interface (looked up with dlsym)
extern "C" {
	// default configuration (one device), no failures, empty record
	void fakeICDReset();
	FakeICD::Config *fakeICDConfig();
	const FakeICD::Record *fakeICDRecord();
	// the nth call of the named function from now on returns result (nth 0: every call); a null name disarms all
	void fakeICDFail(const char *name, uint32_t nth, VkResult result);
	// calls of a function since the last reset
	uint32_t fakeICDCalls(const char *name);
	// objects of one type created and destroyed since the last reset
	FakeICD::Counts fakeICDCounts(VkObjectType type);
}
