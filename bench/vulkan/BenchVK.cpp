// The Vulkan back end on lavapipe against plain Vulkan calls doing the same
// in the same process: the loader's bring-up against volk's, an empty flip
// against a submit-and-wait loop, staging allocations against a bump pointer
// into one mapped buffer, and device memory against one vkAllocateMemory
// per request.
#include <cstdlib>

#include <benchmark/benchmark.h>

#include <platform/vulkan/PelkVK.h>
#include <platform/vulkan/PelkVKContext.h>
#include <platform/vulkan/PelkVKMemory.h>
#include <platform/vulkan/PelkVKOffscreen.h>

#include "BenchRatio.h"
#include "BenchVolk.h"

#include "BenchVKOffscreen.h"

namespace {

	using namespace Pelk;

	// Both open benchmarks call this ahead of their loops, so the two sides bring Vulkan up under
	// the same environment and setting it is not timed.
	void set_vulkan_environment() {
		BenchVK::setEnvironment();
	}

	// one off-screen context for the benchmarks that need a device
	VKOffscreen *get_offscreen() {
		static VKOffscreen *offscreen = nullptr;
		// A failed creation leaves the pointer null, so the next benchmark that asks tries again
		// before it skips. Once made, the object is shared by the benchmarks below and nothing
		// here deletes it, so each has to leave its context usable for the next.
		if(offscreen == nullptr) offscreen = BenchVK::createOffscreen();
		return offscreen;
	}

	void BM_VKOpen(benchmark::State &state) {
		set_vulkan_environment();
		for(auto _ : state) {
			// The && keeps getAdapter from being called when open failed. The result is stored
			// rather than acted on at once because close has to run in either case, so that each
			// iteration measures a bring-up from the closed state.
			bool opened = VK::open() && VK::getAdapter(0) != nullptr;
			VK::close();
			if(!opened) {
				// SkipWithError only marks the run as failed; a range-for over the state has to be
				// left by hand, hence the break.
				state.SkipWithError("can't open Vulkan");
				break;
			}
		}
	}
	// Registered first in this file, so in the library's default order it has opened and closed
	// Vulkan before get_offscreen makes its lasting context.
	BENCHMARK(BM_VKOpen)->Unit(benchmark::kMillisecond);

	void BM_VolkOpen(benchmark::State &state) {
		set_vulkan_environment();
		for(auto _ : state) {
			if(!norvaneBenchVolkBringUp()) {
				state.SkipWithError("can't open Vulkan");
				break;
			}
		}
	}
	BENCHMARK(BM_VolkOpen)->Unit(benchmark::kMillisecond);
	NORVANE_BENCH_RATIO("BM_VKOpen", "BM_VolkOpen");

	void BM_VKFlip(benchmark::State &state) {
		VKOffscreen *offscreen = get_offscreen();
		if(offscreen == nullptr) {
			state.SkipWithError("no Vulkan device");
			return;
		}
		VKContext *context = offscreen->getContext();
		for(auto _ : state) {
			if(!context->flip(true, false)) {
				state.SkipWithError("flip failed");
				break;
			}
		}
		// Called after the loop and so outside the timing: the context is shared, and the next
		// benchmark takes it over as this one leaves it.
		context->finish(true, true);
	}
	BENCHMARK(BM_VKFlip);

	// one empty command buffer submitted with a fence and waited for, per frame
	void BM_RawSubmitWait(benchmark::State &state) {
		VKOffscreen *offscreen = get_offscreen();
		if(offscreen == nullptr) {
			state.SkipWithError("no Vulkan device");
			return;
		}
		VKAdapter *adapter = offscreen->getAdapter();
		VkDevice device = adapter->getDevice();
		// The peer submits to the context's own queue, so both sides of the ratio go through the
		// same queue.
		VkQueue queue = offscreen->getContext()->getQueue();
		// The reset flag is required because the loop resets its one command buffer individually
		// instead of resetting the whole pool.
		VkCommandPoolCreateInfo pool_info = { VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO, nullptr, VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT, adapter->getGraphicsFamily() };
		VkCommandPool pool = VK_NULL_HANDLE;
		vkCreateCommandPool(device, &pool_info, nullptr, &pool);
		VkCommandBufferAllocateInfo command_info = { VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO, nullptr, pool, VK_COMMAND_BUFFER_LEVEL_PRIMARY, 1 };
		VkCommandBuffer command = VK_NULL_HANDLE;
		vkAllocateCommandBuffers(device, &command_info, &command);
		// Flags of 0 create the fence unsignaled, as vkQueueSubmit demands. The vkResetFences that
		// closes each iteration restores that state for the next submission.
		VkFenceCreateInfo fence_info = { VK_STRUCTURE_TYPE_FENCE_CREATE_INFO, nullptr, 0 };
		VkFence fence = VK_NULL_HANDLE;
		vkCreateFence(device, &fence_info, nullptr, &fence);
		VkCommandBufferBeginInfo begin_info = { VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO, nullptr, VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT, nullptr };
		offscreen->getContext()->finish(true, true);
		for(auto _ : state) {
			// The buffer may be reset only because the wait of the previous iteration has seen its
			// submission complete. The calls in the loop go through the adapter's function
			// members, while set-up and teardown use the global functions.
			adapter->vkResetCommandBuffer(command, 0);
			adapter->vkBeginCommandBuffer(command, &begin_info);
			adapter->vkEndCommandBuffer(command);
			VkSubmitInfo submit_info = { VK_STRUCTURE_TYPE_SUBMIT_INFO, nullptr, 0, nullptr, nullptr, 1, &command, 0, nullptr };
			adapter->vkQueueSubmit(queue, 1, &submit_info, fence);
			adapter->vkWaitForFences(device, 1, &fence, VK_TRUE, UINT64_MAX);
			adapter->vkResetFences(device, 1, &fence);
		}
		vkDestroyFence(device, fence, nullptr);
		// Destroying the pool also frees the command buffer allocated from it.
		vkDestroyCommandPool(device, pool, nullptr);
	}
	BENCHMARK(BM_RawSubmitWait);
	NORVANE_BENCH_RATIO("BM_VKFlip", "BM_RawSubmitWait");

	// 64 bytes times the 262144 allocations of StagingCount make 16 MiB between two rewinds.
	// Raising either constant must keep that product within VKContext::UploadBufferSize, as
	// BM_BumpPointer has no check for the end of its buffer.
	constexpr uint64_t StagingSize = 64;
	// allocations before the ring is rewound: well inside one reserved buffer
	constexpr uint32_t StagingCount = 0x40000;

	void BM_VKUploadBuffer(benchmark::State &state) {
		VKOffscreen *offscreen = get_offscreen();
		if(offscreen == nullptr) {
			state.SkipWithError("no Vulkan device");
			return;
		}
		VKContext *context = offscreen->getContext();
		context->finish(true, true);
		uint32_t count = 0;
		for(auto _ : state) {
			VK::BufferPtr ptr = context->getUploadBuffer(16, StagingSize);
			benchmark::DoNotOptimize(ptr.data);
			// The rewind happens once in 262144 allocations and with the clock stopped, so the
			// figure is that of getUploadBuffer alone.
			if(++count == StagingCount) {
				state.PauseTiming();
				context->finish(true, true);
				count = 0;
				state.ResumeTiming();
			}
		}
		context->finish(true, true);
	}
	BENCHMARK(BM_VKUploadBuffer);

	void BM_BumpPointer(benchmark::State &state) {
		VKOffscreen *offscreen = get_offscreen();
		if(offscreen == nullptr) {
			state.SkipWithError("no Vulkan device");
			return;
		}
		// one mapped buffer of the size of a reserved upload buffer
		VK::BufferPtr base = offscreen->getContext()->getUploadBuffer(256, VKContext::UploadBufferSize);
		uint64_t offset = 0;
		uint32_t count = 0;
		for(auto _ : state) {
			// Rounds up to the 16 byte alignment the other side asks for: 1 would become 16, while
			// 64 stays 64. As StagingSize is a multiple of 16 the offset never moves here, but the
			// peer still pays for the arithmetic.
			offset = (offset + 15) & ~(uint64_t)15;
			uint8_t *data = base.data + offset;
			offset += StagingSize;
			benchmark::DoNotOptimize(data);
			if(++count == StagingCount) {
				state.PauseTiming();
				offset = 0;
				count = 0;
				state.ResumeTiming();
			}
		}
		offscreen->getContext()->finish(true, true);
	}
	BENCHMARK(BM_BumpPointer);
	NORVANE_BENCH_RATIO("BM_VKUploadBuffer", "BM_BumpPointer");

	void BM_VKHeapMemory(benchmark::State &state) {
		VKOffscreen *offscreen = get_offscreen();
		if(offscreen == nullptr) {
			state.SkipWithError("no Vulkan device");
			return;
		}
		VKAdapter *adapter = offscreen->getAdapter();
		// Size, an alignment of 256 bytes and a type mask of 1, which admits memory type 0 alone.
		// The peer names type index 0 directly, so both draw on the same type.
		VkMemoryRequirements requirements = { (VkDeviceSize)state.range(0), 256, 1 };
		for(auto _ : state) {
			VK::MemoryPtr ptr = adapter->allocateMemory(requirements, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
			benchmark::DoNotOptimize(ptr.memory);
			adapter->freeMemory(ptr);
		}
		// Runs after the loop, so whatever the overload without an argument costs is not part of
		// the time per request.
		adapter->freeMemory();
	}
	BENCHMARK(BM_VKHeapMemory)->Arg(4096)->Arg(1 << 20);

	void BM_VkAllocateMemory(benchmark::State &state) {
		VKOffscreen *offscreen = get_offscreen();
		if(offscreen == nullptr) {
			state.SkipWithError("no Vulkan device");
			return;
		}
		VkDevice device = offscreen->getAdapter()->getDevice();
		VkMemoryAllocateInfo allocate_info = { VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, nullptr, (VkDeviceSize)state.range(0), 0 };
		// The memory is neither mapped nor written, here or in BM_VKHeapMemory, so only allocation
		// and release are compared.
		for(auto _ : state) {
			VkDeviceMemory memory = VK_NULL_HANDLE;
			vkAllocateMemory(device, &allocate_info, nullptr, &memory);
			benchmark::DoNotOptimize(memory);
			vkFreeMemory(device, memory, nullptr);
		}
	}
	BENCHMARK(BM_VkAllocateMemory)->Arg(4096)->Arg(1 << 20);
	NORVANE_BENCH_RATIO("BM_VKHeapMemory", "BM_VkAllocateMemory");

} // namespace
