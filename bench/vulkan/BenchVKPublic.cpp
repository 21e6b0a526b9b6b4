// The public device on lavapipe against plain Vulkan calls: a frame of 10,000
// small draws through the public Command (each with its own 16 bytes of
// uniform data) against the plain draws of BenchVKCommand.cpp, whose peer and
// pipeline source it shares; and a counting sort of 10,000 8-bit keys in
// count, scan and reorder passes through the public Device and Compute (keys
// uploaded, counts cleared, three kernels, flip, sorted keys read back)
// against the same passes written by hand from the same shader text. Draw
// recording is timed, its submission is not; the whole sort is timed.
#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include <foundation/PelkPipeline.h>
#include <foundation/vulkan/PelkVKKernel.h>
#include <platform/NorvaneBuffer.h>
#include <platform/NorvaneCommand.h>
#include <platform/NorvaneCompute.h>
#include <platform/NorvaneContext.h>
#include <platform/NorvaneDevice.h>
#include <platform/NorvaneKernel.h>
#include <platform/NorvanePipeline.h>
#include <platform/NorvaneTarget.h>
#include <platform/NorvaneTexture.h>
#include <platform/vulkan/PelkVKAdapter.h>
#include <platform/vulkan/PelkVKOffscreen.h>

#include "BenchRatio.h"
#include "../../tests/foundation/vulkan/VKTestSort.h"

#include "BenchVKOffscreen.h"

namespace BenchVKPublic {

	namespace {

		using namespace Pelk;

		// Creates the offscreen device on the first call and returns the same one afterwards. A
		// null result is not remembered, so the next caller tries again, and callers must test for
		// null. The public benchmarks only test the pointer; the raw sort records through its
		// context and adapter.
		VKOffscreen *get_public_offscreen() {
			static VKOffscreen *offscreen = nullptr;
			if(offscreen == nullptr) offscreen = BenchVK::createOffscreen();
			return offscreen;
		}

		/*
		 * draws
		 */
		constexpr uint32_t NumDraws = 10000;
		// Side of the square color target in pixels. Clip space is 2 units wide, so a triangle
		// 0.05 wide covers 0.05 * 32 = 1.6 pixels.
		constexpr uint32_t TargetSize = 64;

		// the text of BenchVKCommand.cpp's pipeline, compiled by the same compiler
		const char *draw_vertex_src =
			"layout(std140, set = 0, binding = 0) uniform Draw { vec4 offset; };\n"
			"void main() {\n"
			"	vec2 corner = vec2(float(gl_VertexIndex & 1), float(gl_VertexIndex >> 1));\n"
			"	gl_Position = vec4(offset.xy + corner * 0.05, 0.5, 1.0);\n"
			"}\n";
		// Reads no uniform, which is why the pipeline's one uniform is declared for the vertex
		// stage alone.
		const char *draw_fragment_src =
			"layout(location = 0) out vec4 color;\n"
			"void main() { color = vec4(1.0, 0.5, 0.0, 1.0); }\n";

		// Places the draws on a grid of 100 columns by 100 rows in clip space. Draw 250 is column
		// 50, row 2: x = 50 * 0.019 - 0.95 = 0, y = 2 * 0.019 - 0.95 = -0.912. The last draw
		// starts at 0.931, so its far corner at 0.981 is still inside the target.
		void draw_offset(uint32_t draw, float *value) {
			value[0] = (float)(draw % 100) * 0.019f - 0.95f;
			value[1] = (float)(draw / 100) * 0.019f - 0.95f;
			// The shader reads only xy; these fill the rest of the vec4, so all 16 bytes passed on
			// are defined.
			value[2] = value[3] = 0.0f;
		}

		// Each iteration records one whole frame: begin the target, 10,000 pairs of uniform data
		// and draw, end the target. The flip that follows runs with the clock stopped.
		void BM_PublicCommandDraws(benchmark::State &state) {
			if(get_public_offscreen() == nullptr) return state.SkipWithError("no Vulkan device");
			Norvane::Context context(Norvane::PlatformVK, 0);
			if(!context.create()) return state.SkipWithError("no Vulkan context");
			Norvane::Device device(context);
			Norvane::Texture texture = device.createTexture2D(Norvane::FormatRGBAu8n, TargetSize, Norvane::Texture::FlagTarget);
			if(!texture) return state.SkipWithError("can't create texture");
			Norvane::Target target = device.createTarget();
			target.setColorTexture(texture, Norvane::Target::OpClearStore);
			Norvane::Pipeline pipeline = device.createPipeline();
			// Must stay the format of the texture above: Vulkan wants a pipeline's color format to
			// match the attachment it draws into.
			pipeline.setColorFormat(Norvane::FormatRGBAu8n);
			// the public pipeline declares no uniforms and makes no stage
			// shaders: both go through its object
			Pipeline *object = static_cast<Pipeline*>(const_cast<void*>(pipeline.getInternalPtr()));
			if(object == nullptr) return state.SkipWithError("no pipeline object");
			// Declared before create(), which needs the full layout. This is the block at set 0,
			// binding 0 of the vertex text, filled by setUniformData(0, ...) in the loop.
			object->addUniform(Shader::MaskVertex);
			// The tests run left to right, so create() is reached only once both stages have
			// compiled.
			if(!object->createShaderGLSL(Shader::TypeVertex, draw_vertex_src) || !object->createShaderGLSL(Shader::TypeFragment, draw_fragment_src) || !pipeline.create()) {
				return state.SkipWithError("can't create pipeline");
			}
			for(auto _ : state) {
				if(!target.begin()) return state.SkipWithError("can't begin target");
				{
					// The inner block ends the command's life before target.end(); moving end()
					// into the block would end the target while its command still exists.
					Norvane::Command command = device.createCommand(target);
					command.setPipeline(pipeline);
					float value[4];
					for(uint32_t d = 0; d < NumDraws; d++) {
						draw_offset(d, value);
						command.setUniformData(0, value, sizeof(value));
						// Three vertices and no vertex buffer: the shader turns the indices 0, 1
						// and 2 into the corners (0, 0), (1, 0) and (0, 1).
						command.drawArrays(3, 0);
					}
				}
				target.end();
				// Every frame is flipped before the next one starts, so recorded work does not
				// pile up over the iterations, but only the recording counts towards the time.
				state.PauseTiming();
				if(!device.flip()) return state.SkipWithError("flip failed");
				state.ResumeTiming();
			}
			state.SetItemsProcessed(state.iterations() * NumDraws);
			device.finish();
		}
		// the iterations of BM_RawCommandDraws: the ratio pairs runs of the same name
		BENCHMARK(BM_PublicCommandDraws)->Iterations(100)->Unit(benchmark::kMillisecond);
		NORVANE_BENCH_RATIO("BM_PublicCommandDraws", "BM_RawCommandDraws");
		// what the handle layer adds over the recorder it forwards to
		NORVANE_BENCH_RATIO("BM_PublicCommandDraws", "BM_VKCommandDraws");

		/*
		 * counting sort
		 */
		constexpr uint32_t NumKeys = 10000;
		// One counter for each value of the low byte. It has to agree with the 255u masks in Keys.
		constexpr uint32_t NumValues = 256;

		// the sort of TestVKDevice.cpp: counts, their exclusive scan and a
		// stable reorder; each word holds its key in the low byte and its
		// input position above it
		using NorvaneTestVK::count_src;
		using NorvaneTestVK::scan_src;
		using NorvaneTestVK::reorder_src;

		// The input and the answer it must give. The fixed seed makes both sorts work on the same
		// words in every run.
		struct Keys {
			Keys() : keys(NumKeys) {
				std::mt19937 random(59);
				// Input 3 with the random byte 0x2a becomes 0x32a. The position makes every word
				// unique, and the largest, 9999 << 8 plus a byte, fits easily in 32 bits.
				for(uint32_t i = 0; i < NumKeys; i++) keys[i] = (uint32_t)(random() & 255u) | (i << 8);
				expected = keys;
				// Compares the low bytes only and keeps equal keys in input order: 0x105 stays
				// ahead of 0x305. The check at the end of each benchmark therefore also catches a
				// reorder that is not stable.
				std::stable_sort(expected.begin(), expected.end(), [](uint32_t a, uint32_t b) { return (a & 255u) < (b & 255u); });
			}
			std::vector<uint32_t> keys;
			std::vector<uint32_t> expected;
		};

		// Each pass feeds the next through a buffer: keys to counts, counts to offsets, then keys
		// and offsets to the sorted words. Kernels and buffers are made once, outside the timed
		// loop.
		void BM_PublicCountingSort(benchmark::State &state) {
			if(get_public_offscreen() == nullptr) return state.SkipWithError("no Vulkan device");
			Norvane::Context context(Norvane::PlatformVK, 0);
			if(!context.create()) return state.SkipWithError("no Vulkan context");
			Norvane::Device device(context);
			Norvane::Kernel count = device.createKernel();
			Norvane::Kernel scan = device.createKernel();
			Norvane::Kernel reorder = device.createKernel();
			// The numbers must match what the loop binds to each kernel: one parameter block each,
			// two storage buffers for count and scan, three for reorder.
			count.setUniforms(1).setStorages(2);
			scan.setUniforms(1).setStorages(2);
			reorder.setUniforms(1).setStorages(3);
			if(!count.createShaderGLSL(count_src) || !scan.createShaderGLSL(scan_src) || !reorder.createShaderGLSL(reorder_src)) return state.SkipWithError("can't create shaders");
			if(!count.create() || !scan.create() || !reorder.create()) return state.SkipWithError("can't create kernels");
			const Norvane::Buffer::Flags flags = (Norvane::Buffer::Flags)(Norvane::Buffer::FlagStorage | Norvane::Buffer::FlagSource);
			Norvane::Buffer key_buffer = device.createBuffer(flags, NumKeys * 4);
			Norvane::Buffer count_buffer = device.createBuffer(flags, NumValues * 4);
			Norvane::Buffer offset_buffer = device.createBuffer(flags, NumValues * 4);
			Norvane::Buffer sorted_buffer = device.createBuffer(flags, NumKeys * 4);
			if(!key_buffer || !count_buffer || !offset_buffer || !sorted_buffer) return state.SkipWithError("can't create buffers");
			Keys keys;
			std::vector<uint32_t> sorted(NumKeys);
			for(auto _ : state) {
				// The counts have to start from zero each time, or the totals of one iteration
				// would carry into the next and push the scanned offsets too far.
				if(!device.setBuffer(key_buffer, keys.keys.data(), NumKeys * 4) || !device.clearBuffer(count_buffer)) return state.SkipWithError("can't set buffers");
				{
					Norvane::Compute compute = device.createCompute();
					// Only the first word carries a value, the size the pass works on; the other
					// three fill the block up to 16 bytes.
					uint32_t parameters[4] = { NumKeys, 0, 0, 0 };
					compute.setKernel(count);
					compute.setUniformData(0, parameters, sizeof(parameters));
					compute.setStorageBuffers(0, { key_buffer, count_buffer });
					// The argument counts items, not groups: the raw peer dispatches 157 groups
					// for this same pass.
					compute.dispatch(NumKeys);
					// The scan reads what the count pass wrote. Without a barrier between them
					// Vulkan may overlap the two dispatches, and the scan could see unfinished
					// counts.
					compute.barrier({ count_buffer });
					parameters[0] = NumValues;
					compute.setKernel(scan);
					compute.setUniformData(0, parameters, sizeof(parameters));
					compute.setStorageBuffers(0, { count_buffer, offset_buffer });
					compute.dispatch(1);
					compute.barrier({ offset_buffer });
					// The reorder is told the number of keys but dispatched over the 256 key
					// values, unlike the count pass, where both numbers are NumKeys.
					parameters[0] = NumKeys;
					compute.setKernel(reorder);
					compute.setUniformData(0, parameters, sizeof(parameters));
					compute.setStorageBuffers(0, { key_buffer, offset_buffer, sorted_buffer });
					compute.dispatch(NumValues);
					compute.barrier({ sorted_buffer });
				}
				// The compute object is gone by now, and the flip hands over the passes before the
				// sorted words are asked for. Both steps are part of the measured time.
				if(!device.flip()) return state.SkipWithError("flip failed");
				if(!device.getBuffer(sorted_buffer, sorted.data(), NumKeys * 4)) return state.SkipWithError("can't get buffer");
			}
			state.SetItemsProcessed(state.iterations() * NumKeys);
			device.finish();
			// Compares the result of the last iteration only, outside the timed loop; a mismatch
			// turns the benchmark into an error.
			if(sorted != keys.expected) state.SkipWithError("wrong order");
		}
		BENCHMARK(BM_PublicCountingSort)->Iterations(20)->Unit(benchmark::kMillisecond);

		// a buffer of its own memory, mapped when host visible
		struct RawBuffer {
			// Makes the buffer, then memory that fits it, binds the two and maps the memory if
			// asked for host visible. On failure it returns at once and keeps what it has made so
			// far, so the caller must still call clear().
			bool create(VKAdapter *adapter, VkDeviceSize size, VkBufferUsageFlags usage, VkMemoryPropertyFlags properties) {
				device = adapter->getDevice();
				VkBufferCreateInfo info = VK::structure<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
				info.size = size;
				info.usage = usage;
				if(vkCreateBuffer(device, &info, nullptr, &buffer) != VK_SUCCESS) return false;
				VkMemoryRequirements requirements;
				vkGetBufferMemoryRequirements(device, buffer, &requirements);
				VkMemoryAllocateInfo allocate = VK::structure<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
				// The driver may need more than the requested size, so its own figure is
				// allocated.
				allocate.allocationSize = requirements.size;
				// Maxu32 stands for no matching memory type; it is tested before the allocation,
				// so it is never used as an index.
				allocate.memoryTypeIndex = adapter->getMemoryIndex(requirements.memoryTypeBits, properties, Maxu32);
				if(allocate.memoryTypeIndex == Maxu32 || vkAllocateMemory(device, &allocate, nullptr, &memory) != VK_SUCCESS) return false;
				if(vkBindBufferMemory(device, buffer, memory, 0) != VK_SUCCESS) return false;
				if(properties & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) {
					void *ptr = nullptr;
					if(vkMapMemory(device, memory, 0, VK_WHOLE_SIZE, 0, &ptr) != VK_SUCCESS) return false;
					data = static_cast<uint8_t*>(ptr);
				}
				return true;
			}
			// Works on a buffer that was never created or only partly, since null handles are
			// skipped and the handles are reset for a second call. Freeing the memory also ends
			// its mapping, so the pointer is dropped too.
			void clear() {
				if(buffer) vkDestroyBuffer(device, buffer, nullptr);
				if(memory) vkFreeMemory(device, memory, nullptr);
				buffer = VK_NULL_HANDLE;
				memory = VK_NULL_HANDLE;
				data = nullptr;
			}
			VkDevice device = VK_NULL_HANDLE;
			VkBuffer buffer = VK_NULL_HANDLE;
			VkDeviceMemory memory = VK_NULL_HANDLE;
			// Start of the mapping for host-visible memory, null for the others. It stays mapped
			// until clear().
			uint8_t *data = nullptr;
		};

		// Uploads and sorts in one submission, then copies the result back in a second one and
		// waits for it. Every array of three in this function is indexed by pass: 0 counts, 1
		// scans, 2 reorders.
		void BM_RawCountingSort(benchmark::State &state) {
			VKOffscreen *offscreen = get_public_offscreen();
			if(offscreen == nullptr) return state.SkipWithError("no Vulkan device");
			VKContext *context = offscreen->getContext();
			VKAdapter *adapter = offscreen->getAdapter();
			VkDevice device = adapter->getDevice();
			// the pipelines from the same text by the same compiler; the
			// bindings never change, so the sets are written once
			VKKernel kernels[3] = { VKKernel(0), VKKernel(0), VKKernel(0) };
			const char *sources[3] = { count_src, scan_src, reorder_src };
			const uint32_t num_storages[3] = { 2, 2, 3 };
			for(uint32_t i = 0; i < 3; i++) {
				// With fixed bindings the sets below can use plain uniform and storage
				// descriptors, and binding them takes no dynamic offsets.
				kernels[i].setUniforms(1, BindFlagFixed).setStorages(num_storages[i], BindFlagFixed);
				if(!kernels[i].createShaderGLSL(sources[i]) || !kernels[i].create()) return state.SkipWithError("can't create kernels");
			}
			// Coherent memory lets the memcpy calls below work without explicit flushes or
			// invalidations.
			const VkMemoryPropertyFlags local = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, host = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
			const VkBufferUsageFlags storage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
			uint32_t alignment = (uint32_t)adapter->getLimits().minUniformBufferOffsetAlignment;
			// Rounds the 16 bytes of a parameter block up to the device's offset alignment: 64
			// gives (16 + 63) / 64 * 64 = 64, while 16 leaves 16. The three blocks then start at
			// legal offsets.
			uint32_t record = (16 + alignment - 1) / alignment * alignment;
			RawBuffer key_buffer, count_buffer, offset_buffer, sorted_buffer, upload, download, uniforms;
			bool created = key_buffer.create(adapter, NumKeys * 4, storage, local) && count_buffer.create(adapter, NumValues * 4, storage, local);
			created = created && offset_buffer.create(adapter, NumValues * 4, storage, local) && sorted_buffer.create(adapter, NumKeys * 4, storage, local);
			created = created && upload.create(adapter, NumKeys * 4, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, host) && download.create(adapter, NumKeys * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT, host);
			created = created && uniforms.create(adapter, record * 3, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, host);
			// Three sets with one uniform buffer each, and 2 + 2 + 3 = 7 storage buffers.
			VkDescriptorPoolSize sizes[2] = { { VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 3 }, { VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 7 } };
			VkDescriptorPoolCreateInfo pool_info = VK::structure<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
			pool_info.maxSets = 3;
			pool_info.poolSizeCount = 2;
			pool_info.pPoolSizes = sizes;
			VkDescriptorPool pool = VK_NULL_HANDLE;
			VkDescriptorSet sets[3] = {};
			if(created) created = (vkCreateDescriptorPool(device, &pool_info, nullptr, &pool) == VK_SUCCESS);
			const std::vector<VkBuffer> bindings[3] = {
				{ key_buffer.buffer, count_buffer.buffer },
				{ count_buffer.buffer, offset_buffer.buffer },
				{ key_buffer.buffer, offset_buffer.buffer, sorted_buffer.buffer },
			};
			for(uint32_t i = 0; i < 3 && created; i++) {
				VkDescriptorSetLayout layout = kernels[i].getLayoutSet().getBufferLayout();
				VkDescriptorSetAllocateInfo set_info = VK::structure<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
				set_info.descriptorPool = pool;
				set_info.descriptorSetCount = 1;
				set_info.pSetLayouts = &layout;
				if(vkAllocateDescriptorSets(device, &set_info, &sets[i]) != VK_SUCCESS) created = false;
				VkDescriptorBufferInfo infos[4] = { { uniforms.buffer, (VkDeviceSize)record * i, 16 } };
				VkWriteDescriptorSet writes[4];
				// Binding 0 is the parameter block and the storage buffers follow from 1, hence
				// the <= and the j - 1. The reorder pass gets keys at 1, offsets at 2 and the
				// sorted words at 3, which fills all four entries.
				for(uint32_t j = 0; j <= bindings[i].size(); j++) {
					if(j > 0) infos[j] = { bindings[i][j - 1], 0, VK_WHOLE_SIZE };
					writes[j] = VK::structure<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
					writes[j].dstSet = sets[i];
					writes[j].dstBinding = j;
					writes[j].descriptorCount = 1;
					writes[j].descriptorType = (j == 0) ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
					writes[j].pBufferInfo = &infos[j];
				}
				if(created) vkUpdateDescriptorSets(device, (uint32_t)bindings[i].size() + 1, writes, 0, nullptr);
			}
			// Shared by the failure path and the normal end, so it has to cope with objects that
			// were never made. Destroying the pool frees its sets as well.
			auto release = [&]() {
				if(pool) vkDestroyDescriptorPool(device, pool, nullptr);
				for(RawBuffer *buffer : { &key_buffer, &count_buffer, &offset_buffer, &sorted_buffer, &upload, &download, &uniforms }) buffer->clear();
				for(VKKernel &kernel : kernels) kernel.clear(context);
			};
			if(!created) {
				release();
				return state.SkipWithError("can't create buffers");
			}
			Keys keys;
			std::vector<uint32_t> sorted(NumKeys);
			const uint32_t parameters[3] = { NumKeys, NumValues, NumKeys };
			// Groups of 64, rounded up: (10000 + 63) / 64 = 157 for the keys and (256 + 63) / 64 =
			// 4 for the values. The scan runs as a single group.
			const uint32_t groups[3] = { (NumKeys + 63) / 64, 1, (NumValues + 63) / 64 };
			const VkBuffer outputs[3] = { count_buffer.buffer, offset_buffer.buffer, sorted_buffer.buffer };
			const VkAccessFlags shader = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
			for(auto _ : state) {
				memcpy(upload.data, keys.keys.data(), NumKeys * 4);
				VkCommandBuffer command = context->getCommand();
				// Also used for the copy back, which has the same size and offsets.
				VkBufferCopy region = { 0, 0, NumKeys * 4 };
				adapter->vkCmdCopyBuffer(command, upload.buffer, key_buffer.buffer, 1, &region);
				adapter->vkCmdFillBuffer(command, count_buffer.buffer, 0, VK_WHOLE_SIZE, 0);
				VkBufferMemoryBarrier barriers[2];
				// The count pass must see both the copied keys and the cleared counts, so one
				// barrier call covers both transfers.
				VK::barrier(barriers[0], key_buffer.buffer, VK_ACCESS_TRANSFER_WRITE_BIT, shader, 0, VK_WHOLE_SIZE);
				VK::barrier(barriers[1], count_buffer.buffer, VK_ACCESS_TRANSFER_WRITE_BIT, shader, 0, VK_WHOLE_SIZE);
				adapter->vkCmdPipelineBarrier(command, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, 0, nullptr, 2, barriers, 0, nullptr);
				for(uint32_t i = 0; i < 3; i++) {
					uint32_t values[4] = { parameters[i], 0, 0, 0 };
					// Each pass has its own block because the dispatches run only after
					// submission; with a shared one, all three would read the value written last.
					memcpy(uniforms.data + record * i, values, sizeof(values));
					adapter->vkCmdBindPipeline(command, VK_PIPELINE_BIND_POINT_COMPUTE, kernels[i].getPipelineState());
					adapter->vkCmdBindDescriptorSets(command, VK_PIPELINE_BIND_POINT_COMPUTE, kernels[i].getLayoutSet().getPipelineLayout(), 0, 1, &sets[i], 0, nullptr);
					adapter->vkCmdDispatch(command, groups[i], 1, 1);
					bool last = (i == 2);
					// The output of the first two passes is read by the next shader, that of the
					// last one by the copy back, so the final barrier leads to the transfer stage
					// instead.
					VK::barrier(barriers[0], outputs[i], shader, last ? (VkAccessFlags)VK_ACCESS_TRANSFER_READ_BIT : shader, 0, VK_WHOLE_SIZE);
					adapter->vkCmdPipelineBarrier(command, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, last ? VK_PIPELINE_STAGE_TRANSFER_BIT : VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, 0, nullptr, 1, barriers, 0, nullptr);
				}
				if(!offscreen->flush()) return state.SkipWithError("flush failed");
				// The flush has submitted the earlier command buffer, so the copy needs the
				// current one fetched again.
				command = context->getCommand();
				adapter->vkCmdCopyBuffer(command, sorted_buffer.buffer, download.buffer, 1, &region);
				// Makes the copied words visible to the host; waiting for the submission alone
				// does not do that in Vulkan.
				VK::barrier(barriers[0], download.buffer, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_HOST_READ_BIT, 0, VK_WHOLE_SIZE);
				adapter->vkCmdPipelineBarrier(command, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr, 1, barriers, 0, nullptr);
				// Has to wait for the copy, as the next line reads the mapped memory.
				if(!context->finish(true, false)) return state.SkipWithError("finish failed");
				memcpy(sorted.data(), download.data, NumKeys * 4);
			}
			state.SetItemsProcessed(state.iterations() * NumKeys);
			offscreen->finish();
			release();
			if(sorted != keys.expected) state.SkipWithError("wrong order");
		}
		BENCHMARK(BM_RawCountingSort)->Iterations(20)->Unit(benchmark::kMillisecond);
		NORVANE_BENCH_RATIO("BM_PublicCountingSort", "BM_RawCountingSort");

	} // namespace

} // namespace BenchVKPublic
