// The Vulkan device on lavapipe against plain Vulkan calls: its flush of 1000
// buffers against one hand-built vkCmdPipelineBarrier with the same 1000
// records (each round moves every buffer between shader and transfer access),
// and 10,000 tiny dispatches a frame through the public Device and Compute,
// each with its storage binding changed and a buffer barrier, against the
// same calls written by hand. Recording is timed; the submission and the wait
// after each round are not.
#include <cstdlib>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include <foundation/vulkan/PelkVKBuffer.h>
#include <foundation/vulkan/PelkVKDevice.h>
#include <foundation/vulkan/PelkVKKernel.h>
#include <platform/NorvaneBuffer.h>
#include <platform/NorvaneCompute.h>
#include <platform/NorvaneContext.h>
#include <platform/NorvaneDevice.h>
#include <platform/NorvaneKernel.h>
#include <platform/vulkan/PelkVKOffscreen.h>

#include "BenchRatio.h"

#include "BenchVKOffscreen.h"

namespace {

	using namespace Pelk;

	// Four timed loops form two pairs, and each pair is handed by name to NORVANE_BENCH_RATIO.
	// Three of them work on the one context that get_device_offscreen keeps and pause the timer
	// around its flush. BM_PublicComputeDispatch uses that context just as a check that a device
	// exists, then records through a context of its own and ends its rounds with flip. Resources
	// are made before the loop, and after a full run finish comes before anything is released,
	// because recorded commands still refer to the buffers, pools and pipelines.
	constexpr uint32_t NumBuffers = 1000;
	// Also the size of the descriptor pools in BM_RawDeviceDispatch, which takes one set per
	// dispatch.
	constexpr uint32_t NumDispatches = 10000;
	const char *dispatch_src =
		"layout(local_size_x = 1) in;\n"
		"layout(std430, set = 0, binding = 0) buffer B0 { uint v[]; } b0;\n"
		"void main() { b0.v[0] += 1u; }\n";

	// Made on first use and then kept for the rest of the process. A failed creation leaves the
	// pointer null, so the next call tries again.
	VKOffscreen *get_device_offscreen() {
		static VKOffscreen *offscreen = nullptr;
		if(offscreen == nullptr) offscreen = BenchVK::createOffscreen();
		return offscreen;
	}

	// The two vectors run in parallel: list[i] is the base-class pointer of buffers[i], in the
	// contiguous form that flushBuffers takes.
	struct Buffers {
		bool create() {
			for(uint32_t i = 0; i < NumBuffers; i++) {
				buffers.push_back(std::make_unique<VKBuffer>(0));
				// Both flags are given because the rounds alternate between these two uses. The
				// cast is needed since or-ing two enum values yields an integer.
				if(!buffers.back()->create((Buffer::Flags)(Buffer::FlagStorage | Buffer::FlagSource), 256)) return false;
				list.push_back(buffers.back().get());
			}
			return true;
		}
		// Held by pointer so that a VKBuffer keeps its address while the vector grows; list would
		// otherwise be left pointing at moved objects.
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
			// Round 1 asks for storage, round 2 for source, round 3 for storage again, so two
			// successive rounds do not request the same access.
			storage = !storage;
			state.PauseTiming();
			if(!offscreen->flush()) return state.SkipWithError("flush failed");
			state.ResumeTiming();
		}
		state.SetItemsProcessed(state.iterations() * NumBuffers);
		offscreen->finish();
		// The buffers are cleared by hand with the context they were used on, and after finish,
		// not before.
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
		// Allocated once outside the loop; the records are refilled in every round, so the cost of
		// filling them is part of the measured time.
		std::vector<VkBufferMemoryBarrier> barriers(NumBuffers);
		bool storage = true;
		for(auto _ : state) {
			// Follows the same toggle as the other side: round 1 goes from transfer to shader,
			// round 2 from shader to transfer.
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
				// The offset stays 0 from the reset above, so this covers the whole buffer.
				barrier.size = VK_WHOLE_SIZE;
			}
			// ALL_COMMANDS on both sides covers the shader and the transfer masks alike, so one
			// stage pair serves both directions.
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
	// The strings repeat the function names, so renaming a benchmark means changing them here too.
	NORVANE_BENCH_RATIO("BM_VKDeviceFlushBuffers", "BM_RawFlushBuffers");

	void BM_PublicComputeDispatch(benchmark::State &state) {
		// Making the offscreen context also sets the driver's environment variables, which have to
		// be in place before the Context below starts Vulkan.
		if(get_device_offscreen() == nullptr) return state.SkipWithError("no Vulkan device");
		Norvane::Context context(Norvane::PlatformVK, 0);
		if(!context.create()) return state.SkipWithError("no Vulkan context");
		Norvane::Device device(context);
		Norvane::Kernel kernel = device.createKernel();
		kernel.setStorages(1, Norvane::BindFlagFixed);
		if(!kernel.createShaderGLSL(dispatch_src) || !kernel.create()) return state.SkipWithError("can't create kernel");
		Norvane::Buffer buffers[2] = { device.createBuffer(Norvane::Buffer::FlagStorage, 256), device.createBuffer(Norvane::Buffer::FlagStorage, 256) };
		if(!buffers[0] || !buffers[1]) return state.SkipWithError("can't create buffers");
		for(auto _ : state) {
			{
				// The inner scope destroys compute before the timer pauses and before flip, so
				// whatever its destructor costs is counted.
				Norvane::Compute compute = device.createCompute();
				compute.setKernel(kernel);
				for(uint32_t d = 0; d < NumDispatches; d++) {
					// d & 1 picks buffer 0, 1, 0, 1 and so on, so consecutive dispatches differ in
					// their binding; each buffer gets 5,000 of the 10,000.
					compute.setStorageBuffer(0, buffers[d & 1], 0, 0);
					compute.barrier(buffers[d & 1]);
					compute.dispatch(1);
				}
			}
			state.PauseTiming();
			if(!device.flip()) return state.SkipWithError("flip failed");
			state.ResumeTiming();
		}
		state.SetItemsProcessed(state.iterations() * NumDispatches);
		// Runs before the locals are destroyed, which happens in reverse order: buffers, kernel,
		// device, context.
		device.finish();
	}
	BENCHMARK(BM_PublicComputeDispatch)->Unit(benchmark::kMillisecond)->Iterations(20);

	void BM_RawDeviceDispatch(benchmark::State &state) {
		VKOffscreen *offscreen = get_device_offscreen();
		if(offscreen == nullptr) return state.SkipWithError("no Vulkan device");
		VKContext *context = offscreen->getContext();
		VKAdapter *adapter = offscreen->getAdapter();
		VkDevice device = adapter->getDevice();
		VKKernel kernel(0);
		kernel.setStorages(1, BindFlagFixed);
		if(!kernel.createShaderGLSL(dispatch_src) || !kernel.create()) return state.SkipWithError("can't create kernel");
		VKBuffer buffers[2] = { VKBuffer(0), VKBuffer(0) };
		for(VKBuffer &buffer : buffers) {
			if(!buffer.create(Buffer::FlagStorage, 256)) return state.SkipWithError("can't create buffers");
		}
		// One storage descriptor for each of the 10,000 sets, exactly one round's worth.
		VkDescriptorPoolSize size = { VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, NumDispatches };
		VkDescriptorPoolCreateInfo pool_info = VK::structure<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
		pool_info.maxSets = NumDispatches;
		pool_info.poolSizeCount = 1;
		pool_info.pPoolSizes = &size;
		// one pool per frame of the ring, reset when the ring comes back to it
		std::vector<VkDescriptorPool> pools(context->getNumFrames(), VK_NULL_HANDLE);
		for(VkDescriptorPool &pool : pools) {
			if(vkCreateDescriptorPool(device, &pool_info, nullptr, &pool) != VK_SUCCESS) return state.SkipWithError("can't create pool");
		}
		VkDescriptorSetLayout layout = kernel.getLayoutSet().getBufferLayout();
		for(auto _ : state) {
			// With a ring of three frames, for example, indices 0 to 5 choose pools 0, 1, 2, 0, 1,
			// 2.
			VkDescriptorPool pool = pools[context->getFrameIndex() % pools.size()];
			state.PauseTiming();
			// Gives back all the sets of the pool's last round at once. Without it the second
			// visit would find the pool used up.
			vkResetDescriptorPool(device, pool, 0);
			state.ResumeTiming();
			VkCommandBuffer command = context->getCommand();
			adapter->vkCmdBindPipeline(command, VK_PIPELINE_BIND_POINT_COMPUTE, kernel.getPipelineState());
			for(uint32_t d = 0; d < NumDispatches; d++) {
				VkDescriptorSetAllocateInfo set_info = VK::structure<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
				set_info.descriptorPool = pool;
				set_info.descriptorSetCount = 1;
				set_info.pSetLayouts = &layout;
				VkDescriptorSet set = VK_NULL_HANDLE;
				// A fresh set per dispatch, because updating a set that is already bound in a
				// command buffer would invalidate that command buffer.
				vkAllocateDescriptorSets(device, &set_info, &set);
				VkDescriptorBufferInfo info = { buffers[d & 1].getBuffer(), 0, 256 };
				VkWriteDescriptorSet write = VK::structure<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
				write.dstSet = set;
				write.descriptorCount = 1;
				write.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
				write.pBufferInfo = &info;
				adapter->vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);
				adapter->vkCmdBindDescriptorSets(command, VK_PIPELINE_BIND_POINT_COMPUTE, kernel.getLayoutSet().getPipelineLayout(), 0, 1, &set, 0, nullptr);
				VkBufferMemoryBarrier barrier;
				// This buffer was last written two dispatches ago: at d = 2 the barrier makes the
				// increment of d = 0 visible before it is read again.
				VK::barrier(barrier, buffers[d & 1].getBuffer(), VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT, 0, 256);
				adapter->vkCmdPipelineBarrier(command, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, 0, nullptr, 1, &barrier, 0, nullptr);
				adapter->vkCmdDispatch(command, 1, 1, 1);
			}
			state.PauseTiming();
			if(!offscreen->flush()) return state.SkipWithError("flush failed");
			state.ResumeTiming();
		}
		// 20 iterations of 10,000 dispatches give 200,000 items, so the reported rate is per
		// dispatch.
		state.SetItemsProcessed(state.iterations() * NumDispatches);
		offscreen->finish();
		for(VkDescriptorPool pool : pools) vkDestroyDescriptorPool(device, pool, nullptr);
		for(VKBuffer &buffer : buffers) buffer.clear(context);
		kernel.clear(context);
	}
	BENCHMARK(BM_RawDeviceDispatch)->Unit(benchmark::kMillisecond)->Iterations(20);
	NORVANE_BENCH_RATIO("BM_PublicComputeDispatch", "BM_RawDeviceDispatch");

} // namespace
