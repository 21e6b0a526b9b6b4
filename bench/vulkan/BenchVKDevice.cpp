// The Vulkan device's flush of 1000 buffers against one hand-built
// vkCmdPipelineBarrier with the same 1000 records, on the same context of
// lavapipe: each round moves every buffer between shader and transfer access.
// Recording is timed; the submission and the wait after each round are not.
#include <cstdlib>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include <foundation/vulkan/PelkVKBuffer.h>
#include <foundation/vulkan/PelkVKDevice.h>
#include <platform/vulkan/PelkVKOffscreen.h>

#include "BenchRatio.h"

namespace {

	using namespace Pelk;

	constexpr uint32_t NumBuffers = 1000;

	VKOffscreen *get_device_offscreen() {
		static VKOffscreen *offscreen = nullptr;
		if(offscreen == nullptr) {
			const char *driver = getenv("NORVANE_BENCH_VULKAN_DRIVER");
			setenv("VK_DRIVER_FILES", (driver && *driver) ? driver : NORVANE_BENCH_VULKAN_DRIVER, 1);
			setenv("NODEVICE_SELECT", "1", 1);
			setenv("LP_NUM_THREADS", "2", 1);
			offscreen = new VKOffscreen(0);
			if(!offscreen->create()) {
				delete offscreen;
				offscreen = nullptr;
			}
		}
		return offscreen;
	}

	struct Buffers {
		bool create() {
			for(uint32_t i = 0; i < NumBuffers; i++) {
				buffers.push_back(std::make_unique<VKBuffer>(0));
				if(!buffers.back()->create((Buffer::Flags)(Buffer::FlagStorage | Buffer::FlagSource), 256)) return false;
				list.push_back(buffers.back().get());
			}
			return true;
		}
		std::vector<std::unique_ptr<VKBuffer>> buffers;
		std::vector<Buffer*> list;
	};

	void BM_VKDeviceFlushBuffers(benchmark::State &state) {
		VKOffscreen *offscreen = get_device_offscreen();
		if(offscreen == nullptr) return state.SkipWithError("no Vulkan device");
		VKDevice device(offscreen->getContext(), false);
		Buffers buffers;
		if(!buffers.create()) return state.SkipWithError("can't create buffers");
		bool storage = true;
		for(auto _ : state) {
			device.flushBuffers(buffers.list.data(), NumBuffers, (Buffer::Flags)(storage ? Buffer::FlagStorage : Buffer::FlagSource));
			storage = !storage;
			state.PauseTiming();
			if(!offscreen->flush()) return state.SkipWithError("flush failed");
			state.ResumeTiming();
		}
		state.SetItemsProcessed(state.iterations() * NumBuffers);
		offscreen->finish();
		for(auto &buffer : buffers.buffers) buffer->clear(offscreen->getContext());
	}
	BENCHMARK(BM_VKDeviceFlushBuffers)->Iterations(200);

	void BM_RawFlushBuffers(benchmark::State &state) {
		VKOffscreen *offscreen = get_device_offscreen();
		if(offscreen == nullptr) return state.SkipWithError("no Vulkan device");
		VKContext *context = offscreen->getContext();
		VKAdapter *adapter = context->getAdapter();
		Buffers buffers;
		if(!buffers.create()) return state.SkipWithError("can't create buffers");
		const VkAccessFlags shader = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT, transfer = VK_ACCESS_TRANSFER_READ_BIT;
		std::vector<VkBufferMemoryBarrier> barriers(NumBuffers);
		bool storage = true;
		for(auto _ : state) {
			VkAccessFlags src = (storage) ? transfer : shader, dest = (storage) ? shader : transfer;
			for(uint32_t i = 0; i < NumBuffers; i++) {
				VkBufferMemoryBarrier &barrier = barriers[i];
				barrier = {};
				barrier.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
				barrier.srcAccessMask = src;
				barrier.dstAccessMask = dest;
				barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
				barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
				barrier.buffer = buffers.buffers[i]->getBuffer();
				barrier.size = VK_WHOLE_SIZE;
			}
			adapter->vkCmdPipelineBarrier(context->getCommand(), VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr, NumBuffers, barriers.data(), 0, nullptr);
			storage = !storage;
			state.PauseTiming();
			if(!offscreen->flush()) return state.SkipWithError("flush failed");
			state.ResumeTiming();
		}
		state.SetItemsProcessed(state.iterations() * NumBuffers);
		offscreen->finish();
		for(auto &buffer : buffers.buffers) buffer->clear(context);
	}
	BENCHMARK(BM_RawFlushBuffers)->Iterations(200);
	NORVANE_BENCH_RATIO("BM_VKDeviceFlushBuffers", "BM_RawFlushBuffers");

} // namespace
