// What a recorder asks of the driver: the adapter's command entry points
// wrapped for the life of a Calls object, each call kept (with the arguments
// the recorder tests look at) and passed on to the driver.
#pragma once

#include <string>
#include <vector>

#include <platform/vulkan/PelkVK.h>

namespace NorvaneTestVK {

	struct Call {
		std::string name;
		uint32_t args[6] = {};
		// descriptor writes of vkUpdateDescriptorSets, dynamic offsets of vkCmdBindDescriptorSets
		std::vector<uint32_t> values;
	};

	class Calls {
		public:
			explicit Calls(Pelk::VKAdapter *adapter) : adapter(adapter), saved(*adapter) {
				current() = this;
				adapter->vkCmdDispatch = dispatch;
				adapter->vkCmdDispatchIndirect = dispatch_indirect;
				adapter->vkCmdBindPipeline = bind_pipeline;
				adapter->vkCmdBindDescriptorSets = bind_sets;
				adapter->vkUpdateDescriptorSets = update_sets;
				adapter->vkCmdPipelineBarrier = pipeline_barrier;
			}
			~Calls() {
				adapter->vkCmdDispatch = saved.dispatch;
				adapter->vkCmdDispatchIndirect = saved.dispatch_indirect;
				adapter->vkCmdBindPipeline = saved.bind_pipeline;
				adapter->vkCmdBindDescriptorSets = saved.bind_sets;
				adapter->vkUpdateDescriptorSets = saved.update_sets;
				adapter->vkCmdPipelineBarrier = saved.pipeline_barrier;
				current() = nullptr;
			}
			Calls(const Calls&) = delete;
			Calls &operator=(const Calls&) = delete;

			/// The calls of a name.
			std::vector<Call> get(const std::string &name) const {
				std::vector<Call> ret;
				for(const Call &call : calls) if(call.name == name) ret.push_back(call);
				return ret;
			}
			uint32_t count(const std::string &name) const { return (uint32_t)get(name).size(); }
			/// The names in call order.
			std::string names() const {
				std::string ret;
				for(const Call &call : calls) ret += (ret.empty() ? "" : " ") + call.name;
				return ret;
			}
			void clear() { calls.clear(); }

			std::vector<Call> calls;

		private:
			struct Saved {
				explicit Saved(const Pelk::VKAdapter &a) : dispatch(a.vkCmdDispatch), dispatch_indirect(a.vkCmdDispatchIndirect), bind_pipeline(a.vkCmdBindPipeline),
					bind_sets(a.vkCmdBindDescriptorSets), update_sets(a.vkUpdateDescriptorSets), pipeline_barrier(a.vkCmdPipelineBarrier) {}
				PFN_vkCmdDispatch dispatch;
				PFN_vkCmdDispatchIndirect dispatch_indirect;
				PFN_vkCmdBindPipeline bind_pipeline;
				PFN_vkCmdBindDescriptorSets bind_sets;
				PFN_vkUpdateDescriptorSets update_sets;
				PFN_vkCmdPipelineBarrier pipeline_barrier;
			};

			static Calls *&current() {
				static Calls *calls = nullptr;
				return calls;
			}
			static Call &add(const char *name, std::initializer_list<uint32_t> args) {
				Call call;
				call.name = name;
				uint32_t i = 0;
				for(uint32_t arg : args) call.args[i++] = arg;
				current()->calls.push_back(call);
				return current()->calls.back();
			}

			static VKAPI_ATTR void VKAPI_CALL dispatch(VkCommandBuffer command, uint32_t x, uint32_t y, uint32_t z) {
				add("dispatch", { x, y, z });
				current()->saved.dispatch(command, x, y, z);
			}
			static VKAPI_ATTR void VKAPI_CALL dispatch_indirect(VkCommandBuffer command, VkBuffer buffer, VkDeviceSize offset) {
				add("dispatchIndirect", { (uint32_t)offset });
				current()->saved.dispatch_indirect(command, buffer, offset);
			}
			static VKAPI_ATTR void VKAPI_CALL bind_pipeline(VkCommandBuffer command, VkPipelineBindPoint point, VkPipeline pipeline) {
				add("bindPipeline", { (uint32_t)point });
				current()->saved.bind_pipeline(command, point, pipeline);
			}
			static VKAPI_ATTR void VKAPI_CALL bind_sets(VkCommandBuffer command, VkPipelineBindPoint point, VkPipelineLayout layout, uint32_t first, uint32_t count, const VkDescriptorSet *sets, uint32_t num_offsets, const uint32_t *offsets) {
				Call &call = add("bindSets", { (uint32_t)point, first, count, num_offsets });
				call.values.assign(offsets, offsets + num_offsets);
				current()->saved.bind_sets(command, point, layout, first, count, sets, num_offsets, offsets);
			}
			static VKAPI_ATTR void VKAPI_CALL update_sets(VkDevice device, uint32_t num_writes, const VkWriteDescriptorSet *writes, uint32_t num_copies, const VkCopyDescriptorSet *copies) {
				Call &call = add("updateSets", { num_writes });
				// binding and descriptor type of each write
				for(uint32_t i = 0; i < num_writes; i++) {
					call.values.push_back(writes[i].dstBinding);
					call.values.push_back((uint32_t)writes[i].descriptorType);
				}
				current()->saved.update_sets(device, num_writes, writes, num_copies, copies);
			}
			static VKAPI_ATTR void VKAPI_CALL pipeline_barrier(VkCommandBuffer command, VkPipelineStageFlags src, VkPipelineStageFlags dest, VkDependencyFlags flags, uint32_t num_memory, const VkMemoryBarrier *memory, uint32_t num_buffers, const VkBufferMemoryBarrier *buffers, uint32_t num_images, const VkImageMemoryBarrier *images) {
				add("barrier", { src, dest, num_buffers, num_images });
				current()->saved.pipeline_barrier(command, src, dest, flags, num_memory, memory, num_buffers, buffers, num_images, images);
			}

			Pelk::VKAdapter *adapter;
			Saved saved;
	};

} // namespace NorvaneTestVK
