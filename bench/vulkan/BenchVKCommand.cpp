// The command recorder on lavapipe against plain Vulkan calls doing the same
// in the same render pass with the same pipeline: a frame of 10,000 small
// draws, each with its own 16 bytes of uniform data at a new dynamic offset
// (the peer bumps a pointer in a mapped buffer of its own and rebinds its
// prebuilt set). Recording is timed; the submission and the wait are not.
#include <cstdlib>
#include <cstring>
#include <memory>

#include <benchmark/benchmark.h>

#include <foundation/vulkan/PelkVKCommand.h>
#include <foundation/vulkan/PelkVKPipeline.h>
#include <foundation/vulkan/PelkVKTarget.h>
#include <foundation/vulkan/PelkVKTexture.h>
#include <platform/vulkan/PelkVKOffscreen.h>

#include "BenchRatio.h"

#include "BenchVKOffscreen.h"

namespace {

	using namespace Pelk;

	// Scene::offset lays the draws out as 100 columns by 100 rows. More draws would add rows that
	// run past the edge of clip space.
	constexpr uint32_t NumDraws = 10000;
	constexpr uint32_t TargetSize = 64;

	VKOffscreen *get_command_offscreen() {
		static VKOffscreen *offscreen = nullptr;
		if(offscreen == nullptr) offscreen = BenchVK::createOffscreen();
		return offscreen;
	}

	// Vertices 0, 1 and 2 give the corners (0,0), (1,0) and (0,1), so no vertex buffer is needed.
	// A leg of 0.05 in clip space is 1.6 pixels on the 64 pixel target, which keeps rasterization
	// small beside the recording.
	const char *vertex_src =
		"layout(std140, set = 0, binding = 0) uniform Draw { vec4 offset; };\n"
		"void main() {\n"
		"	vec2 corner = vec2(float(gl_VertexIndex & 1), float(gl_VertexIndex >> 1));\n"
		"	gl_Position = vec4(offset.xy + corner * 0.05, 0.5, 1.0);\n"
		"}\n";
	const char *fragment_src =
		"layout(location = 0) out vec4 color;\n"
		"void main() { color = vec4(1.0, 0.5, 0.0, 1.0); }\n";

	// a target texture, its target and a pipeline of one dynamic uniform
	struct Scene {
		// The texture comes first because the target is given its address, and both shaders have
		// to compile before the pipeline is created from them. The pipeline's color format must
		// stay the same as the texture's. The && chain stops at the first failure and returns
		// false, on which the benchmarks skip.
		bool create(VKContext *context) {
			if(!texture.create2D(FormatRGBAu8n, TargetSize, TargetSize, Texture::FlagTarget)) return false;
			target = std::make_unique<VKTarget>(context);
			target->setColorTexture(&texture, Target::OpClearStore);
			pipeline.setColorFormat(FormatRGBAu8n);
			pipeline.addUniform(Shader::MaskVertex);
			return (pipeline.createShaderGLSL(Shader::TypeVertex, vertex_src) && pipeline.createShaderGLSL(Shader::TypeFragment, fragment_src) && pipeline.create());
		}
		// The target goes before the texture, since it was handed a pointer to it. Both benchmarks
		// call this only after offscreen->finish().
		void clear(VKContext *context) {
			pipeline.clear(context);
			target.reset();
			texture.clear(context);
		}
		// Spreads the draws over a grid in clip space and writes the full 16 bytes of the shader's
		// vec4. Draw 0 lands at (-0.95, -0.95); draw 9999 has column 99 and row 99, so 99 * 0.019
		// - 0.95 = 0.931 on both axes. With the triangle's 0.05 added that is 0.981, still inside
		// the visible range. Both benchmarks use it, so their uniform data is identical.
		static void offset(uint32_t draw, float *value) {
			value[0] = (float)(draw % 100) * 0.019f - 0.95f;
			value[1] = (float)(draw / 100) * 0.019f - 0.95f;
			value[2] = value[3] = 0.0f;
		}
		VKTexture texture = VKTexture(0);
		VKPipeline pipeline = VKPipeline(0);
		// Held by pointer because a VKTarget is built from a context, which is only known once
		// create is called.
		std::unique_ptr<VKTarget> target;
	};

	void BM_VKCommandDraws(benchmark::State &state) {
		VKOffscreen *offscreen = get_command_offscreen();
		if(offscreen == nullptr) return state.SkipWithError("no Vulkan device");
		VKContext *context = offscreen->getContext();
		Scene scene;
		if(!scene.create(context)) return state.SkipWithError("can't create pipeline");
		for(auto _ : state) {
			if(!scene.target->begin()) return state.SkipWithError("can't begin target");
			{
				// The inner block destroys the recorder before the target ends, so its destructor
				// still falls within the timed recording.
				VKCommand command(scene.target.get());
				command.setPipeline(&scene.pipeline);
				float value[4];
				for(uint32_t d = 0; d < NumDraws; d++) {
					Scene::offset(d, value);
					// Slot 0 is the one uniform Scene::create added. The data is set before each
					// draw, so that every triangle gets its own offset.
					command.setUniformData(0, value, sizeof(value));
					command.drawArrays(3, 0);
				}
			}
			scene.target->end();
			// The clock stops only after target->end(), which therefore counts as recording; the
			// flush does not.
			state.PauseTiming();
			if(!offscreen->flush()) return state.SkipWithError("flush failed");
			state.ResumeTiming();
		}
		// Makes the report show draws per second instead of frames.
		state.SetItemsProcessed(state.iterations() * NumDraws);
		offscreen->finish();
		scene.clear(context);
	}
	// The iteration count is fixed at 100 for this benchmark and its peer, so both record the same
	// million draws.
	BENCHMARK(BM_VKCommandDraws)->Iterations(100)->Unit(benchmark::kMillisecond);

	void BM_RawCommandDraws(benchmark::State &state) {
		VKOffscreen *offscreen = get_command_offscreen();
		if(offscreen == nullptr) return state.SkipWithError("no Vulkan device");
		VKContext *context = offscreen->getContext();
		VKAdapter *adapter = offscreen->getAdapter();
		VkDevice device = adapter->getDevice();
		Scene scene;
		if(!scene.create(context)) return state.SkipWithError("can't create pipeline");
		// a mapped uniform buffer per frame of the ring and one set over each
		uint32_t alignment = (uint32_t)adapter->getLimits().minUniformBufferOffsetAlignment;
		// Rounds the 16 bytes of a draw up to a multiple of the device's limit, because a dynamic
		// offset must be such a multiple. With an alignment of 64 it is (16 + 63) / 64 * 64 = 64;
		// with 16 it stays 16.
		uint32_t record = (16 + alignment - 1) / alignment * alignment;
		uint32_t frames = context->getNumFrames();
		struct Frame {
			VkBuffer buffer = VK_NULL_HANDLE;
			VkDeviceMemory memory = VK_NULL_HANDLE;
			uint8_t *data = nullptr;
			VkDescriptorSet set = VK_NULL_HANDLE;
		};
		// Each frame of the ring gets its own buffer, so writing the data of a new frame does not
		// overwrite what an earlier one may still be reading.
		std::vector<Frame> ring(frames);
		VkDescriptorPoolSize size = { VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, frames };
		VkDescriptorPoolCreateInfo pool_info = VK::structure<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
		pool_info.maxSets = frames;
		pool_info.poolSizeCount = 1;
		pool_info.pPoolSizes = &size;
		VkDescriptorPool pool = VK_NULL_HANDLE;
		if(vkCreateDescriptorPool(device, &pool_info, nullptr, &pool) != VK_SUCCESS) return state.SkipWithError("can't create pool");
		// The sets are allocated with the layout of the pipeline itself, which makes them
		// compatible with it when they are bound.
		VkDescriptorSetLayout layout = scene.pipeline.getLayoutSet().getBufferLayout();
		for(Frame &frame : ring) {
			VkBufferCreateInfo info = VK::structure<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
			// The cast makes the product 64 bits wide. A record of 64 bytes gives 640000 bytes for
			// 10000 draws.
			info.size = (VkDeviceSize)record * NumDraws;
			info.usage = VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
			if(vkCreateBuffer(device, &info, nullptr, &frame.buffer) != VK_SUCCESS) return state.SkipWithError("can't create buffer");
			VkMemoryRequirements requirements;
			vkGetBufferMemoryRequirements(device, frame.buffer, &requirements);
			VkMemoryAllocateInfo allocate = VK::structure<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
			allocate.allocationSize = requirements.size;
			// Host visible memory can be mapped, and host coherent memory needs no explicit flush
			// after the writes in the draw loop.
			allocate.memoryTypeIndex = adapter->getMemoryIndex(requirements.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, Maxu32);
			if(vkAllocateMemory(device, &allocate, nullptr, &frame.memory) != VK_SUCCESS) return state.SkipWithError("can't allocate memory");
			vkBindBufferMemory(device, frame.buffer, frame.memory, 0);
			void *data = nullptr;
			vkMapMemory(device, frame.memory, 0, VK_WHOLE_SIZE, 0, &data);
			frame.data = static_cast<uint8_t*>(data);
			VkDescriptorSetAllocateInfo set_info = VK::structure<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
			set_info.descriptorPool = pool;
			set_info.descriptorSetCount = 1;
			set_info.pSetLayouts = &layout;
			vkAllocateDescriptorSets(device, &set_info, &frame.set);
			// The range covers one draw's 16 bytes from offset 0, not the whole buffer. The
			// dynamic offset given at bind time moves that window, so the set is written once and
			// never updated again.
			VkDescriptorBufferInfo buffer_info = { frame.buffer, 0, 16 };
			VkWriteDescriptorSet write = VK::structure<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
			write.dstSet = frame.set;
			write.descriptorCount = 1;
			write.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC;
			write.pBufferInfo = &buffer_info;
			vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);
		}
		for(auto _ : state) {
			if(!scene.target->begin()) return state.SkipWithError("can't begin target");
			// The frame index picks the buffer and its set together, so the offsets bound below
			// refer to the memory written in this same frame.
			Frame &frame = ring[context->getFrameIndex() % frames];
			VkCommandBuffer command = context->getCommand();
			adapter->vkCmdBindPipeline(command, VK_PIPELINE_BIND_POINT_GRAPHICS, scene.pipeline.getPipelineState());
			VkViewport viewport = { 0.0f, 0.0f, (float)TargetSize, (float)TargetSize, 0.0f, 1.0f };
			adapter->vkCmdSetViewport(command, 0, 1, &viewport);
			for(uint32_t d = 0; d < NumDraws; d++) {
				// The same offset serves the write into mapped memory and the bind. With records
				// of 64 bytes draw 3 uses bytes 192 to 207, and the rest of the record is padding.
				uint32_t offset = d * record;
				Scene::offset(d, reinterpret_cast<float*>(frame.data + offset));
				adapter->vkCmdBindDescriptorSets(command, VK_PIPELINE_BIND_POINT_GRAPHICS, scene.pipeline.getLayoutSet().getPipelineLayout(), 0, 1, &frame.set, 1, &offset);
				adapter->vkCmdDraw(command, 3, 1, 0, 0);
			}
			scene.target->end();
			state.PauseTiming();
			if(!offscreen->flush()) return state.SkipWithError("flush failed");
			state.ResumeTiming();
		}
		state.SetItemsProcessed(state.iterations() * NumDraws);
		offscreen->finish();
		for(Frame &frame : ring) {
			vkDestroyBuffer(device, frame.buffer, nullptr);
			// Freeing the memory also ends its mapping, so no vkUnmapMemory is needed. This comes
			// after offscreen->finish(), since a buffer must not be destroyed while submitted
			// commands use it.
			vkFreeMemory(device, frame.memory, nullptr);
		}
		vkDestroyDescriptorPool(device, pool, nullptr);
		scene.clear(context);
	}
	BENCHMARK(BM_RawCommandDraws)->Iterations(100)->Unit(benchmark::kMillisecond);
	NORVANE_BENCH_RATIO("BM_VKCommandDraws", "BM_RawCommandDraws");

} // namespace
