// What a recorder asks of the driver: the adapter's command entry points
// wrapped for the life of a Calls object, each call kept (with the arguments
// the recorder tests look at) and passed on to the driver.
#pragma once

#include <string>
#include <vector>

#include <platform/vulkan/PelkVKAdapter.h>

namespace NorvaneTestVK {

	// One recorded call. The wrapper's list fills args from slot 0 and the slots after it stay
	// zero, so an unused slot reads the same as an argument of 0.
	struct Call {
		// The short name the wrapper passes to add(), such as "bindSets" or "barrier", not the
		// Vulkan entry point's name. get() and count() compare it exactly.
		std::string name;
		uint32_t args[6] = {};
		// descriptor writes of vkUpdateDescriptorSets, dynamic offsets of vkCmdBindDescriptorSets
		std::vector<uint32_t> values;
	};

	// The constructor swaps the adapter's function pointers for the static wrappers below, and the
	// destructor puts the old ones back. Each wrapper adds a Call first and then forwards the
	// untouched arguments through saved. One object may be alive at a time: a second would save
	// the wrappers themselves as the driver's functions, and they would then call themselves
	// without end.
	class Calls {
		public:
			// saved is filled in the initializer list, before the body overwrites the pointers it
			// copies.
			explicit Calls(Pelk::VKAdapter *adapter) : adapter(adapter), saved(*adapter) {
				// The wrappers reach this object through current(), so it is set before the first
				// of them is installed.
				current() = this;
				adapter->vkCmdDispatch = dispatch;
				adapter->vkCmdDispatchIndirect = dispatch_indirect;
				adapter->vkCmdBindPipeline = bind_pipeline;
				adapter->vkCmdBindDescriptorSets = bind_sets;
				adapter->vkUpdateDescriptorSets = update_sets;
				adapter->vkCmdPipelineBarrier = pipeline_barrier;
				adapter->vkCmdSetViewport = set_viewport;
				adapter->vkCmdSetScissor = set_scissor;
				adapter->vkCmdDraw = draw;
				adapter->vkCmdDrawIndexed = draw_indexed;
				adapter->vkCmdDrawIndirect = draw_indirect;
				adapter->vkCmdDrawIndexedIndirect = draw_indexed_indirect;
				// An extension entry point that is null stays null, so code that tests the pointer
				// still sees the extension as absent, and the wrapper has a driver function to
				// forward to whenever it runs.
				if(adapter->vkCmdDrawIndexedIndirectCountKHR) adapter->vkCmdDrawIndexedIndirectCountKHR = draw_indexed_indirect_count;
				adapter->vkCmdBindVertexBuffers = bind_vertex_buffers;
				adapter->vkCmdBindIndexBuffer = bind_index_buffer;
				if(adapter->vkCmdDrawMeshTasksEXT) adapter->vkCmdDrawMeshTasksEXT = draw_mesh;
			}
			~Calls() {
				adapter->vkCmdDispatch = saved.dispatch;
				adapter->vkCmdDispatchIndirect = saved.dispatch_indirect;
				adapter->vkCmdBindPipeline = saved.bind_pipeline;
				adapter->vkCmdBindDescriptorSets = saved.bind_sets;
				adapter->vkUpdateDescriptorSets = saved.update_sets;
				adapter->vkCmdPipelineBarrier = saved.pipeline_barrier;
				adapter->vkCmdSetViewport = saved.set_viewport;
				adapter->vkCmdSetScissor = saved.set_scissor;
				adapter->vkCmdDraw = saved.draw;
				adapter->vkCmdDrawIndexed = saved.draw_indexed;
				adapter->vkCmdDrawIndirect = saved.draw_indirect;
				adapter->vkCmdDrawIndexedIndirect = saved.draw_indexed_indirect;
				// Needs no test here: if the pointer was null at construction, saved holds null
				// and the same value goes back.
				adapter->vkCmdDrawIndexedIndirectCountKHR = saved.draw_indexed_indirect_count;
				adapter->vkCmdBindVertexBuffers = saved.bind_vertex_buffers;
				adapter->vkCmdBindIndexBuffer = saved.bind_index_buffer;
				adapter->vkCmdDrawMeshTasksEXT = saved.draw_mesh;
				// Cleared after the pointers are restored, since a wrapper still installed would
				// dereference null.
				current() = nullptr;
			}
			// A copy's destructor would restore the pointers and reset current() while the first
			// object is still recording.
			Calls(const Calls&) = delete;
			Calls &operator=(const Calls&) = delete;

			/// The calls of a name.
			std::vector<Call> get(const std::string &name) const {
				// Returns copies in call order, so the result stays valid after clear() or further
				// recording. An unknown name gives an empty vector.
				std::vector<Call> ret;
				for(const Call &call : calls) if(call.name == name) ret.push_back(call);
				return ret;
			}
			uint32_t count(const std::string &name) const { return (uint32_t)get(name).size(); }
			/// The names in call order.
			std::string names() const {
				std::string ret;
				// The separator goes in front of each name but the first: a bindPipeline followed
				// by a dispatch gives "bindPipeline dispatch", and no calls give an empty string.
				for(const Call &call : calls) ret += (ret.empty() ? "" : " ") + call.name;
				return ret;
			}
			// Empties the list while the wrappers stay installed, so a test can drop its setup
			// calls and look at what follows.
			void clear() { calls.clear(); }

			std::vector<Call> calls;

		private:
			// The driver's entry points as they were before the wrappers went in. A newly wrapped
			// function needs a field here, its initializer, and a line in both the constructor and
			// the destructor of Calls.
			struct Saved {
				explicit Saved(const Pelk::VKAdapter &a) : dispatch(a.vkCmdDispatch), dispatch_indirect(a.vkCmdDispatchIndirect), bind_pipeline(a.vkCmdBindPipeline),
					bind_sets(a.vkCmdBindDescriptorSets), update_sets(a.vkUpdateDescriptorSets), pipeline_barrier(a.vkCmdPipelineBarrier),
					set_viewport(a.vkCmdSetViewport), set_scissor(a.vkCmdSetScissor), draw(a.vkCmdDraw), draw_indexed(a.vkCmdDrawIndexed), draw_indirect(a.vkCmdDrawIndirect),
					draw_indexed_indirect(a.vkCmdDrawIndexedIndirect), draw_indexed_indirect_count(a.vkCmdDrawIndexedIndirectCountKHR), bind_vertex_buffers(a.vkCmdBindVertexBuffers),
					bind_index_buffer(a.vkCmdBindIndexBuffer), draw_mesh(a.vkCmdDrawMeshTasksEXT) {}
				PFN_vkCmdDispatch dispatch;
				PFN_vkCmdDispatchIndirect dispatch_indirect;
				PFN_vkCmdBindPipeline bind_pipeline;
				PFN_vkCmdBindDescriptorSets bind_sets;
				PFN_vkUpdateDescriptorSets update_sets;
				PFN_vkCmdPipelineBarrier pipeline_barrier;
				PFN_vkCmdSetViewport set_viewport;
				PFN_vkCmdSetScissor set_scissor;
				PFN_vkCmdDraw draw;
				PFN_vkCmdDrawIndexed draw_indexed;
				PFN_vkCmdDrawIndirect draw_indirect;
				PFN_vkCmdDrawIndexedIndirect draw_indexed_indirect;
				PFN_vkCmdDrawIndexedIndirectCountKHR draw_indexed_indirect_count;
				PFN_vkCmdBindVertexBuffers bind_vertex_buffers;
				PFN_vkCmdBindIndexBuffer bind_index_buffer;
				PFN_vkCmdDrawMeshTasksEXT draw_mesh;
			};

			// Vulkan's function pointers carry no user data, so the static wrappers find their
			// object here. It returns a reference to the pointer so that the constructor and
			// destructor can assign it. There is no lock, so recording has to stay on one thread.
			static Calls *&current() {
				static Calls *calls = nullptr;
				return calls;
			}
			// Returns the stored element, not the local one, so that a wrapper can still fill
			// values. The reference holds until the next add(), which may move the vector's
			// elements.
			static Call &add(const char *name, std::initializer_list<uint32_t> args) {
				Call call;
				call.name = name;
				uint32_t i = 0;
				// No bound is checked, so a list may have at most the six entries of args; the
				// longest here, of drawIndexed, has five.
				for(uint32_t arg : args) call.args[i++] = arg;
				current()->calls.push_back(call);
				return current()->calls.back();
			}

			static VKAPI_ATTR void VKAPI_CALL dispatch(VkCommandBuffer command, uint32_t x, uint32_t y, uint32_t z) {
				add("dispatch", { x, y, z });
				current()->saved.dispatch(command, x, y, z);
			}
			static VKAPI_ATTR void VKAPI_CALL dispatch_indirect(VkCommandBuffer command, VkBuffer buffer, VkDeviceSize offset) {
				// Buffer offsets are kept as their low 32 bits, here and in the wrappers below;
				// the driver gets the full 64-bit value.
				add("dispatchIndirect", { (uint32_t)offset });
				current()->saved.dispatch_indirect(command, buffer, offset);
			}
			static VKAPI_ATTR void VKAPI_CALL bind_pipeline(VkCommandBuffer command, VkPipelineBindPoint point, VkPipeline pipeline) {
				add("bindPipeline", { (uint32_t)point });
				current()->saved.bind_pipeline(command, point, pipeline);
			}
			static VKAPI_ATTR void VKAPI_CALL bind_sets(VkCommandBuffer command, VkPipelineBindPoint point, VkPipelineLayout layout, uint32_t first, uint32_t count, const VkDescriptorSet *sets, uint32_t num_offsets, const uint32_t *offsets) {
				Call &call = add("bindSets", { (uint32_t)point, first, count, num_offsets });
				// With no dynamic offsets the range is empty and values stays empty, even if
				// offsets is null.
				call.values.assign(offsets, offsets + num_offsets);
				current()->saved.bind_sets(command, point, layout, first, count, sets, num_offsets, offsets);
			}
			static VKAPI_ATTR void VKAPI_CALL update_sets(VkDevice device, uint32_t num_writes, const VkWriteDescriptorSet *writes, uint32_t num_copies, const VkCopyDescriptorSet *copies) {
				Call &call = add("updateSets", { num_writes });
				// binding and descriptor type of each write
				for(uint32_t i = 0; i < num_writes; i++) {
					// Write i lands in values[2 * i] and values[2 * i + 1]: a uniform buffer (type
					// 6) at binding 0 and a storage buffer (type 7) at binding 3 give 0, 6, 3, 7.
					call.values.push_back(writes[i].dstBinding);
					call.values.push_back((uint32_t)writes[i].descriptorType);
				}
				current()->saved.update_sets(device, num_writes, writes, num_copies, copies);
			}
			static VKAPI_ATTR void VKAPI_CALL pipeline_barrier(VkCommandBuffer command, VkPipelineStageFlags src, VkPipelineStageFlags dest, VkDependencyFlags flags, uint32_t num_memory, const VkMemoryBarrier *memory, uint32_t num_buffers, const VkBufferMemoryBarrier *buffers, uint32_t num_images, const VkImageMemoryBarrier *images) {
				// Global memory barriers are forwarded but not counted, so a barrier made of those
				// alone shows 0 in args[2] and args[3].
				add("barrier", { src, dest, num_buffers, num_images });
				current()->saved.pipeline_barrier(command, src, dest, flags, num_memory, memory, num_buffers, buffers, num_images, images);
			}

			// viewports: first slot, count, then x, y, width, height, min and max depth of the first (rounded)
			static VKAPI_ATTR void VKAPI_CALL set_viewport(VkCommandBuffer command, uint32_t first, uint32_t count, const VkViewport *viewports) {
				Call &call = add("viewport", { first, count });
				const VkViewport &v = viewports[0];
				// The casts drop the fraction: a width of 64.0 is kept as 64, a maximum depth of
				// 0.5 as 0.
				call.values = { (uint32_t)v.x, (uint32_t)v.y, (uint32_t)v.width, (uint32_t)v.height, (uint32_t)v.minDepth, (uint32_t)v.maxDepth };
				current()->saved.set_viewport(command, first, count, viewports);
			}
			static VKAPI_ATTR void VKAPI_CALL set_scissor(VkCommandBuffer command, uint32_t first, uint32_t count, const VkRect2D *scissors) {
				Call &call = add("scissor", { first, count });
				const VkRect2D &r = scissors[0];
				call.values = { (uint32_t)r.offset.x, (uint32_t)r.offset.y, r.extent.width, r.extent.height };
				current()->saved.set_scissor(command, first, count, scissors);
			}
			static VKAPI_ATTR void VKAPI_CALL draw(VkCommandBuffer command, uint32_t vertices, uint32_t instances, uint32_t first, uint32_t first_instance) {
				add("draw", { vertices, instances, first, first_instance });
				current()->saved.draw(command, vertices, instances, first, first_instance);
			}
			static VKAPI_ATTR void VKAPI_CALL draw_indexed(VkCommandBuffer command, uint32_t indices, uint32_t instances, uint32_t first, int32_t vertex_offset, uint32_t first_instance) {
				// A negative vertex offset wraps, so -1 is kept as 4294967295; cast args[3] back
				// to int32_t to compare it.
				add("drawIndexed", { indices, instances, first, (uint32_t)vertex_offset, first_instance });
				current()->saved.draw_indexed(command, indices, instances, first, vertex_offset, first_instance);
			}
			static VKAPI_ATTR void VKAPI_CALL draw_indirect(VkCommandBuffer command, VkBuffer buffer, VkDeviceSize offset, uint32_t count, uint32_t stride) {
				add("drawIndirect", { (uint32_t)offset, count, stride });
				current()->saved.draw_indirect(command, buffer, offset, count, stride);
			}
			static VKAPI_ATTR void VKAPI_CALL draw_indexed_indirect(VkCommandBuffer command, VkBuffer buffer, VkDeviceSize offset, uint32_t count, uint32_t stride) {
				add("drawIndexedIndirect", { (uint32_t)offset, count, stride });
				current()->saved.draw_indexed_indirect(command, buffer, offset, count, stride);
			}
			static VKAPI_ATTR void VKAPI_CALL draw_indexed_indirect_count(VkCommandBuffer command, VkBuffer buffer, VkDeviceSize offset, VkBuffer count_buffer, VkDeviceSize count_offset, uint32_t count, uint32_t stride) {
				// count is the upper limit given to the driver. The real number of draws is read
				// from count_buffer on the device and is not recorded.
				add("drawIndexedIndirectCount", { (uint32_t)offset, (uint32_t)count_offset, count, stride });
				current()->saved.draw_indexed_indirect_count(command, buffer, offset, count_buffer, count_offset, count, stride);
			}
			static VKAPI_ATTR void VKAPI_CALL bind_index_buffer(VkCommandBuffer command, VkBuffer buffer, VkDeviceSize offset, VkIndexType type) {
				add("bindIndexBuffer", { (uint32_t)offset, (uint32_t)type });
				current()->saved.bind_index_buffer(command, buffer, offset, type);
			}
			static VKAPI_ATTR void VKAPI_CALL bind_vertex_buffers(VkCommandBuffer command, uint32_t first, uint32_t count, const VkBuffer *buffers, const VkDeviceSize *offsets) {
				Call &call = add("bindVertexBuffers", { first, count });
				// the offsets of the slots
				for(uint32_t i = 0; i < count; i++) call.values.push_back((uint32_t)offsets[i]);
				current()->saved.bind_vertex_buffers(command, first, count, buffers, offsets);
			}
			static VKAPI_ATTR void VKAPI_CALL draw_mesh(VkCommandBuffer command, uint32_t x, uint32_t y, uint32_t z) {
				add("drawMesh", { x, y, z });
				current()->saved.draw_mesh(command, x, y, z);
			}

			Pelk::VKAdapter *adapter;
			Saved saved;
	};

} // namespace NorvaneTestVK
