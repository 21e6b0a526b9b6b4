// The compute recorder on lavapipe against plain Vulkan calls doing the same
// on the same context and pipeline: batches of dispatches of a tiny kernel
// with 0, 1, 8 or 32 storage bindings changed before each (the peer writes
// as many descriptors into a set of its own pool and binds it), one buffer
// barrier per dispatch on both sides, and a 64 MiB copy kernel. Recording is
// timed; the submission and the wait after each batch are not.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <foundation/vulkan/PelkVKBuffer.h>
#include <foundation/vulkan/PelkVKCompute.h>
#include <foundation/vulkan/PelkVKKernel.h>
#include <platform/vulkan/PelkVKOffscreen.h>

#include "BenchRatio.h"

#include "BenchVKOffscreen.h"

namespace {

	using namespace Pelk;

	// The raw peer sizes its descriptor pools from this number, so the two stay in step when it
	// changes.
	constexpr uint32_t NumDispatches = 256;
	// 64 MiB, or 67108864 bytes. Both copy benchmarks derive their group or element counts from
	// it, so it has to stay a multiple of 4096, the 16 bytes of a uvec4 times the 256 invocations
	// of a group.
	constexpr size_t CopySize = 64 * 0x100000;

	VKOffscreen *get_compute_offscreen() {
		static VKOffscreen *offscreen = nullptr;
		if(offscreen == nullptr) offscreen = BenchVK::createOffscreen();
		return offscreen;
	}

	// a kernel of num fixed storage slots; one invocation adds to each
	bool create_kernel(VKKernel &kernel, uint32_t num) {
		// The source is generated so that binding i is block Bi with instance bi. For a num of 2
		// the body of main becomes b0.v[0] += 1u; b1.v[0] += 1u; so every slot is both read and
		// written. Callers pass at least 1: a run that changes 0 bindings still needs a kernel
		// with one slot.
		std::string src = "layout(local_size_x = 1) in;\n";
		for(uint32_t i = 0; i < num; i++) src += "layout(std430, set = 0, binding = " + std::to_string(i) + ") buffer B" + std::to_string(i) + " { uint v[]; } b" + std::to_string(i) + ";\n";
		src += "void main() {\n";
		for(uint32_t i = 0; i < num; i++) src += "	b" + std::to_string(i) + ".v[0] += 1u;\n";
		src += "}\n";
		kernel.setStorages(num, BindFlagFixed);
		return (kernel.createShaderGLSL(src.c_str()) && kernel.create());
	}

	// two buffers per slot, taken in turn so that every dispatch changes the bindings
	struct Buffers {
		// Makes num * 2 buffers of 256 bytes, 64 of them for 32 slots, and stops at the first that
		// fails.
		bool create(uint32_t num) {
			for(uint32_t i = 0; i < num * 2; i++) {
				buffers.push_back(std::make_unique<VKBuffer>(0));
				if(!buffers.back()->create(Buffer::FlagStorage, 256)) return false;
			}
			return true;
		}
		// The two buffers of a slot lie side by side, and the lowest bit of the dispatch number
		// chooses between them. Slot 3 of dispatch 5 is index 3 * 2 + 1 = 7, and dispatch 6 takes
		// index 6. Slot must be below the num given to create, as the index is not checked.
		VKBuffer *get(uint32_t dispatch, uint32_t slot) const { return buffers[slot * 2 + (dispatch & 1)].get(); }
		std::vector<std::unique_ptr<VKBuffer>> buffers;
	};

	void BM_VKComputeDispatch(benchmark::State &state) {
		VKOffscreen *offscreen = get_compute_offscreen();
		if(offscreen == nullptr) return state.SkipWithError("no Vulkan device");
		VKContext *context = offscreen->getContext();
		uint32_t changed = (uint32_t)state.range(0);
		VKKernel kernel(0);
		Buffers buffers;
		// 0 is the case of bindings that do not change. It is raised to 1 here because the kernel
		// still has to work on one buffer.
		if(!create_kernel(kernel, (changed) ? changed : 1) || !buffers.create((changed) ? changed : 1)) return state.SkipWithError("can't create kernel");
		for(auto _ : state) {
			{
				// The block ends the recorder's life before the flush, so its destructor is timed
				// as recording and no recorder is left open when the commands are submitted.
				VKCompute compute(context);
				compute.setKernel(&kernel);
				// With nothing to change, the one slot is bound once ahead of the loop and the
				// inner loop below runs zero times.
				if(changed == 0) compute.setStorageBuffer(0, buffers.get(0, 0), 0, 0);
				for(uint32_t d = 0; d < NumDispatches; d++) {
					for(uint32_t i = 0; i < changed; i++) compute.setStorageBuffer(i, buffers.get(d, i), 0, 0);
					// Names the buffer in slot 0 only, so there is one barrier per dispatch
					// however many bindings change, the same as on the raw side.
					compute.barrier(static_cast<Buffer*>(buffers.get(d, 0)));
					compute.dispatch(1, 1, 1);
				}
			}
			state.PauseTiming();
			if(!offscreen->flush()) return state.SkipWithError("flush failed");
			state.ResumeTiming();
		}
		state.SetItemsProcessed(state.iterations() * NumDispatches);
		offscreen->finish();
		kernel.clear(context);
	}
	// The argument is the number of bindings changed before each dispatch. The peer has to be
	// registered with the same arguments and iterations for the ratio to compare like with like.
	BENCHMARK(BM_VKComputeDispatch)->Arg(0)->Arg(1)->Arg(8)->Arg(32)->Iterations(200);

	void BM_RawComputeDispatch(benchmark::State &state) {
		VKOffscreen *offscreen = get_compute_offscreen();
		if(offscreen == nullptr) return state.SkipWithError("no Vulkan device");
		VKContext *context = offscreen->getContext();
		VKAdapter *adapter = offscreen->getAdapter();
		VkDevice device = adapter->getDevice();
		uint32_t changed = (uint32_t)state.range(0);
		uint32_t num = (changed) ? changed : 1;
		VKKernel kernel(0);
		Buffers buffers;
		if(!create_kernel(kernel, num) || !buffers.create(num)) return state.SkipWithError("can't create kernel");
		// Room for one set per dispatch and one more, each with num descriptors: 32 * 257 = 8224
		// in the largest case. A batch takes 256 sets, or a single one when nothing changes, so a
		// pool never runs out between two resets.
		VkDescriptorPoolSize size = { VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, num * (NumDispatches + 1) };
		VkDescriptorPoolCreateInfo pool_info = VK::structure<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
		pool_info.maxSets = NumDispatches + 1;
		pool_info.poolSizeCount = 1;
		pool_info.pPoolSizes = &size;
		// one pool per frame of the ring, reset when the ring comes back to it
		std::vector<VkDescriptorPool> pools(context->getNumFrames(), VK_NULL_HANDLE);
		for(VkDescriptorPool &pool : pools) {
			if(vkCreateDescriptorPool(device, &pool_info, nullptr, &pool) != VK_SUCCESS) return state.SkipWithError("can't create pool");
		}
		VkDescriptorSetLayout layout = kernel.getLayoutSet().getBufferLayout();
		// Both arrays are as long as the largest argument registered below, 32. They have to grow
		// before a larger one is added, as write_set indexes them without a check.
		VkDescriptorBufferInfo infos[32];
		VkWriteDescriptorSet writes[32];
		// Allocates a new set for each call instead of rewriting an old one, because a set that is
		// already bound in the command buffer must not be updated before those commands have run.
		// It takes the same buffers as the recorder through Buffers::get. The sets are never freed
		// one by one; resetting the pool releases them together.
		auto write_set = [&](VkDescriptorPool pool, uint32_t dispatch, uint32_t count) {
			VkDescriptorSetAllocateInfo set_info = VK::structure<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
			set_info.descriptorPool = pool;
			set_info.descriptorSetCount = 1;
			set_info.pSetLayouts = &layout;
			VkDescriptorSet set = VK_NULL_HANDLE;
			vkAllocateDescriptorSets(device, &set_info, &set);
			for(uint32_t i = 0; i < count; i++) {
				infos[i] = { buffers.get(dispatch, i)->getBuffer(), 0, 256 };
				writes[i] = VK::structure<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
				writes[i].dstSet = set;
				writes[i].dstBinding = i;
				writes[i].descriptorCount = 1;
				writes[i].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
				// The write only points at its info, so infos must stay intact until
				// vkUpdateDescriptorSets below has read all count entries in one call.
				writes[i].pBufferInfo = infos + i;
			}
			adapter->vkUpdateDescriptorSets(device, count, writes, 0, nullptr);
			return set;
		};
		for(auto _ : state) {
			// Chosen before the flush, by the same frame index under which the commands are
			// recorded.
			VkDescriptorPool pool = pools[context->getFrameIndex() % pools.size()];
			state.PauseTiming();
			// Frees all sets of the earlier batch at once, which is allowed only when no pending
			// commands use them. It happens with the clock stopped, so the raw side is charged for
			// allocating and writing its sets but not for releasing them.
			vkResetDescriptorPool(device, pool, 0);
			state.ResumeTiming();
			VkCommandBuffer command = context->getCommand();
			adapter->vkCmdBindPipeline(command, VK_PIPELINE_BIND_POINT_COMPUTE, kernel.getPipelineState());
			// the prebuilt set of a dispatch that changes nothing
			if(changed == 0) {
				VkDescriptorSet set = write_set(pool, 0, 1);
				adapter->vkCmdBindDescriptorSets(command, VK_PIPELINE_BIND_POINT_COMPUTE, kernel.getLayoutSet().getPipelineLayout(), 0, 1, &set, 0, nullptr);
			}
			for(uint32_t d = 0; d < NumDispatches; d++) {
				if(changed) {
					VkDescriptorSet set = write_set(pool, d, changed);
					adapter->vkCmdBindDescriptorSets(command, VK_PIPELINE_BIND_POINT_COMPUTE, kernel.getLayoutSet().getPipelineLayout(), 0, 1, &set, 0, nullptr);
				}
				VkBufferMemoryBarrier barrier;
				// Covers the full 256 bytes and makes the shader writes of one dispatch visible to
				// the reads and writes of the next.
				VK::barrier(barrier, buffers.get(d, 0)->getBuffer(), VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT, 0, 256);
				// the stages the recorder names for shader access on a graphics queue
				VkPipelineStageFlags stages = VK::getPipelineStageMask(VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT);
				adapter->vkCmdPipelineBarrier(command, stages, stages, 0, 0, nullptr, 1, &barrier, 0, nullptr);
				adapter->vkCmdDispatch(command, 1, 1, 1);
			}
			state.PauseTiming();
			if(!offscreen->flush()) return state.SkipWithError("flush failed");
			state.ResumeTiming();
		}
		state.SetItemsProcessed(state.iterations() * NumDispatches);
		offscreen->finish();
		// Destroying a pool frees its sets too, so it has to wait until offscreen->finish() has
		// returned.
		for(VkDescriptorPool pool : pools) vkDestroyDescriptorPool(device, pool, nullptr);
		kernel.clear(context);
	}
	BENCHMARK(BM_RawComputeDispatch)->Arg(0)->Arg(1)->Arg(8)->Arg(32)->Iterations(200);
	NORVANE_BENCH_RATIO("BM_VKComputeDispatch", "BM_RawComputeDispatch");

	// Each invocation copies one uvec4 of 16 bytes, so a group of 256 moves 4096 bytes.
	const char *copy_src =
		"layout(local_size_x = 256) in;\n"
		"layout(std430, set = 0, binding = 0) readonly buffer Src { uvec4 src[]; };\n"
		"layout(std430, set = 0, binding = 1) writeonly buffer Dest { uvec4 dest[]; };\n"
		"void main() { dest[gl_GlobalInvocationID.x] = src[gl_GlobalInvocationID.x]; }\n";

	// Kernel and buffers for both copy benchmarks, so that each side runs the same shader on
	// buffers of the same size. Storage 0 is the source and storage 1 the destination, matching
	// the bindings in copy_src.
	struct Copy {
		bool create() {
			kernel.setStorages(2, BindFlagFixed);
			return (kernel.createShaderGLSL(copy_src) && kernel.create() && src.create(Buffer::FlagStorage, CopySize) && dest.create(Buffer::FlagStorage, CopySize));
		}
		VKKernel kernel = VKKernel(0);
		VKBuffer src = VKBuffer(0);
		VKBuffer dest = VKBuffer(0);
	};

	void BM_VKComputeCopy(benchmark::State &state) {
		VKOffscreen *offscreen = get_compute_offscreen();
		if(offscreen == nullptr) return state.SkipWithError("no Vulkan device");
		VKContext *context = offscreen->getContext();
		Copy copy;
		if(!copy.create()) return state.SkipWithError("can't create kernel");
		for(auto _ : state) {
			{
				VKCompute compute(context);
				compute.setKernel(&copy.kernel);
				compute.setStorageBuffers(0, { &copy.src, &copy.dest });
				// The recorder is given the number of elements, 67108864 / 16 = 4194304, where the
				// raw peer passes a number of groups.
				compute.dispatch((uint32_t)(CopySize / 16), 1, 1);
			}
			// Submission and wait lie inside the timing here, unlike in the dispatch benchmarks:
			// the execution of the copy is what is measured, and the reported bytes per second
			// depend on it.
			if(!offscreen->flush() || !offscreen->finish()) return state.SkipWithError("flush failed");
		}
		state.SetBytesProcessed(state.iterations() * CopySize);
		copy.kernel.clear(context);
		copy.src.clear(context);
		copy.dest.clear(context);
	}
	BENCHMARK(BM_VKComputeCopy)->Unit(benchmark::kMillisecond);

	void BM_RawComputeCopy(benchmark::State &state) {
		VKOffscreen *offscreen = get_compute_offscreen();
		if(offscreen == nullptr) return state.SkipWithError("no Vulkan device");
		VKContext *context = offscreen->getContext();
		VKAdapter *adapter = offscreen->getAdapter();
		VkDevice device = adapter->getDevice();
		Copy copy;
		if(!copy.create()) return state.SkipWithError("can't create kernel");
		VkDescriptorPoolSize size = { VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 2 };
		VkDescriptorPoolCreateInfo pool_info = VK::structure<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
		// One set is enough, since the two buffers stay the same in all iterations.
		pool_info.maxSets = 1;
		pool_info.poolSizeCount = 1;
		pool_info.pPoolSizes = &size;
		VkDescriptorPool pool = VK_NULL_HANDLE;
		if(vkCreateDescriptorPool(device, &pool_info, nullptr, &pool) != VK_SUCCESS) return state.SkipWithError("can't create pool");
		VkDescriptorSetLayout layout = copy.kernel.getLayoutSet().getBufferLayout();
		VkDescriptorSetAllocateInfo set_info = VK::structure<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
		set_info.descriptorPool = pool;
		set_info.descriptorSetCount = 1;
		set_info.pSetLayouts = &layout;
		VkDescriptorSet set = VK_NULL_HANDLE;
		vkAllocateDescriptorSets(device, &set_info, &set);
		VkDescriptorBufferInfo infos[2] = { { copy.src.getBuffer(), 0, CopySize }, { copy.dest.getBuffer(), 0, CopySize } };
		VkWriteDescriptorSet write = VK::structure<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
		write.dstSet = set;
		// One write fills two bindings: descriptors beyond the single one of binding 0 carry on
		// into binding 1. Vulkan allows this because both bindings have the same type and stages.
		// The order of infos therefore decides which buffer is the source.
		write.descriptorCount = 2;
		write.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
		write.pBufferInfo = infos;
		vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);
		for(auto _ : state) {
			VkCommandBuffer command = context->getCommand();
			// Pipeline and set are bound again in each iteration, because bound state does not
			// carry over from one command buffer recording to the next.
			adapter->vkCmdBindPipeline(command, VK_PIPELINE_BIND_POINT_COMPUTE, copy.kernel.getPipelineState());
			adapter->vkCmdBindDescriptorSets(command, VK_PIPELINE_BIND_POINT_COMPUTE, copy.kernel.getLayoutSet().getPipelineLayout(), 0, 1, &set, 0, nullptr);
			// vkCmdDispatch counts groups: 67108864 / 16 / 256 = 16384. That is within the 65535
			// groups per dimension every Vulkan device has to support, while the element count of
			// 4194304 is far above it.
			adapter->vkCmdDispatch(command, (uint32_t)(CopySize / 16 / 256), 1, 1);
			if(!offscreen->flush() || !offscreen->finish()) return state.SkipWithError("flush failed");
		}
		state.SetBytesProcessed(state.iterations() * CopySize);
		// Each iteration has already waited for its own work, so the pool and its set are no
		// longer in use here.
		vkDestroyDescriptorPool(device, pool, nullptr);
		copy.kernel.clear(context);
		copy.src.clear(context);
		copy.dest.clear(context);
	}
	BENCHMARK(BM_RawComputeCopy)->Unit(benchmark::kMillisecond);
	NORVANE_BENCH_RATIO("BM_VKComputeCopy", "BM_RawComputeCopy");

} // namespace
