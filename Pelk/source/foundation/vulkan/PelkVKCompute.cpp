// The Vulkan compute recorder.
#include <core/PelkLog.h>

#include "PelkVKBuffer.h"
#include "PelkVKCompute.h"
#include "PelkVKKernel.h"
#include "PelkVKQuery.h"
#include "PelkVKTexture.h"
#include "PelkVKTraversal.h"

namespace Pelk {

	namespace {

		// whether the context's queue family lacks graphics: its barriers then name no graphics stage
		bool is_compute_queue(VKContext *context) {
			VKAdapter *adapter = context->getAdapter();
			for(uint32_t i = 0; i < adapter->getNumQueues(); i++) {
				// The first adapter entry of the context's family decides, and the result is true
				// only when that family's flags have no graphics bit. A family the adapter does
				// not list falls through to false, so the barriers then keep their graphics
				// stages.
				if(adapter->getQueueFamily(i) == context->getQueueFamily()) return !(adapter->getQueueFlags(i) & VK_QUEUE_GRAPHICS_BIT);
			}
			return false;
		}

	} // namespace

	/*
	 */
	VKCompute::VKCompute(VKContext *context) : Compute(Maxu32), bindings("Compute", "kernel", context, false) {
		PELK_ASSERT(context != nullptr, "VKCompute::VKCompute(): context is null");
		// The stage choice is made once here, before anything can be queued, and needs a context
		// to ask for its queue family.
		if(context) bindings.setComputeStages(is_compute_queue(context));
	}

	VKCompute::~VKCompute() {
		// Bindings and barriers set after the last dispatch have no later call to record them, so
		// they go into the command buffer now. Without a context there is no command buffer to
		// write to.
		if(getContext()) bindings.update();
	}

	/*
	 */
	void VKCompute::setKernel(Kernel *k) {
		if(!bindings.check_frame("setKernel")) return;
		// Barriers queued so far belong to the work before the switch, so they are recorded first,
		// even when the new kernel is null or refused.
		bindings.update_barriers();
		// At most one of kernel and traversal is set: each setter clears the other, and dispatch()
		// picks its path by testing traversal.
		traversal = nullptr;
		VKKernel *vk_kernel = cast<VKKernel*>(k);
		// the same kernel keeps its bindings and mask
		if(vk_kernel && vk_kernel == kernel) return;
		kernel = vk_kernel;
		bindings.clearDeclaration();
		if(kernel == nullptr) return;
		if(!bindings.check(kernel->isCreated(), "setKernel", "kernel is not created")) {
			// Resetting the pointer makes a later dispatch() stop at its null check instead of
			// running with a pipeline that was never bound.
			kernel = nullptr;
			return;
		}
		getAdapter()->vkCmdBindPipeline(getCommand(), VK_PIPELINE_BIND_POINT_COMPUTE, kernel->getPipelineState());
		// The declaration and set layouts must come from the kernel just bound, since the later
		// update() and check_bound() calls work on them.
		bindings.setDeclaration(&kernel->getDeclaration(), kernel->getLayoutSet().getLayouts(), VK_PIPELINE_BIND_POINT_COMPUTE);
	}

	const Kernel *VKCompute::getKernel() const {
		return kernel;
	}

	void VKCompute::setTraversal(Traversal *t) {
		if(!bindings.check_frame("setTraversal")) return;
		// Same order as in setKernel(): pending barriers, then the other program dropped, then the
		// comparison with the current one. Since setKernel() clears traversal, going back to a
		// traversal after a kernel binds it again.
		bindings.update_barriers();
		kernel = nullptr;
		VKTraversal *vk_traversal = cast<VKTraversal*>(t);
		if(vk_traversal && vk_traversal == traversal) return;
		traversal = vk_traversal;
		bindings.clearDeclaration();
		if(traversal == nullptr) return;
		if(!bindings.check(traversal->isCreated(), "setTraversal", "traversal is not created")) {
			traversal = nullptr;
			return;
		}
		getAdapter()->vkCmdBindPipeline(getCommand(), VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR, traversal->getPipelineState());
		bindings.setDeclaration(&traversal->getDeclaration(), traversal->getLayoutSet().getLayouts(), VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR);

		// the shader binding table, made once per traversal
		if(traversal->getShaderGroupBuffer() == nullptr) {
			// The traversal keeps the buffer, so later selections and other recorders reuse it. An
			// empty handle array counts as a failure just like a failed create(). The traversal
			// then stays selected without a table, and dispatch_rays() records nothing for it.
			const Array<uint8_t> &handles = traversal->getShaderGroupHandles();
			VKBuffer *buffer = new VKBuffer(getAdapter()->getIndex());
			if(handles.size() && buffer->create(getContext(), (Buffer::Flags)(Buffer::FlagBinding | Buffer::FlagAddress), handles.get(), handles.size(), FormatUnknown)) {
				traversal->setShaderGroupBuffer(buffer);
			} else {
				Log::print(Log::Error, "VKCompute::setTraversal(): can't create shader group buffer\n");
				delete buffer;
			}
		}
	}

	const Traversal *VKCompute::getTraversal() const {
		return traversal;
	}

	/*
	 */
	void VKCompute::dispatch(uint32_t width, uint32_t height, uint32_t depth) {
		if(!bindings.check_frame("dispatch")) return;
		// For a traversal the arguments are ray counts and go on unchanged; the rounding to groups
		// below is for kernels only.
		if(traversal) {
			dispatch_rays(width, height, depth);
			return;
		}
		if(!bindings.check(kernel != nullptr, "dispatch", "kernel is null")) return;
		uint32_t sizes[3] = { kernel->getGroupSizeX(), kernel->getGroupSizeY(), kernel->getGroupSizeZ() };
		uint32_t groups[3] = { width, height, depth };
		static const char *const undefined[3] = { "kernel group width is undefined", "kernel group height is undefined", "kernel group depth is undefined" };
		const uint32_t *limits = getAdapter()->getLimits().maxComputeWorkGroupCount;
		for(uint32_t i = 0; i < 3; i++) {
			// Counts of 0 and 1 need no division: 0 stays 0 and one invocation takes one group. A
			// kernel with an undefined group size on an axis can therefore still be dispatched
			// with 1 there.
			if(groups[i] <= 1) continue;
			if(!bindings.check(sizes[i] != 0, "dispatch", undefined[i])) return;
			// Rounds up so that the last partial group also runs: 100 invocations with a group
			// size of 64 give (100 + 63) / 64 = 2 groups, or 128 invocations. The sum is taken in
			// 64 bits because a count near the 32-bit maximum would wrap.
			groups[i] = (uint32_t)(((uint64_t)groups[i] + sizes[i] - 1) / sizes[i]);
		}
		// the driver's limit: nothing is recorded above it
		for(uint32_t i = 0; i < 3; i++) {
			if(groups[i] > limits[i]) {
				Log::printf(Log::Error, "VKCompute::dispatch(): invalid group count %u\n", groups[i]);
				return;
			}
		}
		// Every refusal comes before this point, so update() writes and binds sets only for a
		// dispatch that is really recorded.
		if(!bindings.check_bound("dispatch") || !bindings.update()) return;
		getAdapter()->vkCmdDispatch(getCommand(), groups[0], groups[1], groups[2]);
	}

	void VKCompute::dispatch_rays(uint32_t width, uint32_t height, uint32_t depth) {
		VKBuffer *buffer = traversal->getShaderGroupBuffer();
		// A missing table was already reported by setTraversal(), so this returns quietly. The
		// entry point is null when the ray-tracing extension is not loaded.
		if(buffer == nullptr || vkCmdTraceRaysKHR == nullptr) return;
		VkDeviceSize stride = traversal->getShaderGroupStride();
		VkDeviceAddress address = buffer->getBufferAddress();
		uint32_t num_misses = traversal->getNumRayMissShaders();
		uint32_t num_hits = traversal->getNumTraversalShaders();
		if(!bindings.check_bound("dispatch") || !bindings.update()) return;
		// One raygen record opens the table; Vulkan requires its region size to equal its stride.
		VkStridedDeviceAddressRegionKHR raygen = { address, stride, stride };
		VkStridedDeviceAddressRegionKHR miss = {};
		VkStridedDeviceAddressRegionKHR hit = {};
		VkStridedDeviceAddressRegionKHR callable = {};
		if(num_misses) miss = { address + stride, stride, stride * num_misses };
		// Records lie in the order raygen, misses, hits. With a stride of 64, two misses and one
		// hit, the miss region starts at 64 with 128 bytes and the hit region at 64 * 3 = 192 with
		// 64 bytes. Handles stored in another order would run the wrong shaders.
		if(num_hits) hit = { address + stride * (1 + num_misses), stride, stride * num_hits };
		vkCmdTraceRaysKHR(getCommand(), &raygen, &miss, &hit, &callable, width, height, depth);
	}

	void VKCompute::dispatchIndirect() {
		if(!bindings.check_frame("dispatchIndirect")) return;
		// Only kernels are served here: with a traversal selected the kernel is null and the call
		// is refused.
		if(!bindings.check(kernel != nullptr, "dispatchIndirect", "kernel is null")) return;
		if(!bindings.check(bindings.getIndirectBuffer() != VK_NULL_HANDLE, "dispatchIndirect", "indirect buffer is null")) return;
		if(!bindings.check_bound("dispatchIndirect") || !bindings.update()) return;
		getAdapter()->vkCmdDispatchIndirect(getCommand(), bindings.getIndirectBuffer(), bindings.getIndirectOffset());
	}

	/*
	 */
	// transfers record into the context's current command buffer: they stay valid past the recorder's frame
	bool VKCompute::setBuffer(Buffer *buffer, size_t offset, const void *src, size_t size) {
		VKBuffer *b = cast<VKBuffer*>(buffer);
		if(!bindings.check(b != nullptr, "setBuffer", "buffer is null")) return false;
		// Pending barriers and sets are recorded ahead of the transfer, so that it follows the
		// state the caller asked for before it. The same step opens the other transfers below.
		bindings.update();
		return b->set(getContext(), offset, src, size);
	}

	bool VKCompute::copyBuffer(Buffer *buffer, size_t dest_offset, Buffer *src, size_t src_offset, size_t size) {
		VKBuffer *b = cast<VKBuffer*>(buffer);
		VKBuffer *s = cast<VKBuffer*>(src);
		if(!bindings.check(b != nullptr && s != nullptr, "copyBuffer", "buffer is null")) return false;
		bindings.update();
		return b->copy(getContext(), dest_offset, s, src_offset, size);
	}

	bool VKCompute::clearBuffer(Buffer *buffer, Format format, size_t offset, const void *src, size_t size) {
		VKBuffer *b = cast<VKBuffer*>(buffer);
		if(!bindings.check(b != nullptr, "clearBuffer", "buffer is null")) return false;
		bindings.update();
		return b->clear(getContext(), format, offset, src, size);
	}

	bool VKCompute::setTexture(Texture *texture, const Origin &dest_origin, const Slice &dest_slice, const Image &image, const Slice &src_slice) {
		VKTexture *t = cast<VKTexture*>(texture);
		if(!bindings.check(t != nullptr, "setTexture", "texture is null")) return false;
		bindings.update();
		return t->set(getContext(), dest_origin, dest_slice, image, src_slice);
	}

	bool VKCompute::copyTexture(Texture *texture, const Origin &dest_origin, const Slice &dest_slice, Texture *src, const Region &src_region, const Slice &src_slice) {
		VKTexture *t = cast<VKTexture*>(texture);
		VKTexture *s = cast<VKTexture*>(src);
		if(!bindings.check(t != nullptr && s != nullptr, "copyTexture", "texture is null")) return false;
		bindings.update();
		return t->copy(getContext(), dest_origin, dest_slice, s, src_region, src_slice);
	}

	bool VKCompute::clearTexture(Texture *texture, const Region &region, const Slice &slice, const void *src) {
		VKTexture *t = cast<VKTexture*>(texture);
		if(!bindings.check(t != nullptr, "clearTexture", "texture is null")) return false;
		bindings.update();
		return t->clear(getContext(), region, slice, src);
	}

	/*
	 */
	void VKCompute::beginConditional(Buffer *buffer, size_t offset) {
		if(!bindings.check_frame("beginConditional")) return;
		VKBuffer *b = cast<VKBuffer*>(buffer);
		if(!bindings.check(b != nullptr && b->isCreated(), "beginConditional", "buffer is not created")) return;
		// Without the extension the section is left out and its dispatches run unconditionally.
		// endConditional() tests the same flag, so begin and end are either both recorded or both
		// skipped.
		if(!getAdapter()->hasConditionalRenderingEXT()) return;
		// a predicate written by earlier work is read after it
		bindings.barrier(b, VK_ACCESS_CONDITIONAL_RENDERING_READ_BIT_EXT);
		// The barrier has to be in the command buffer before the section begins, because the
		// predicate is read at that point.
		bindings.update();
		VkConditionalRenderingBeginInfoEXT info = VK::structure<VkConditionalRenderingBeginInfoEXT>(VK_STRUCTURE_TYPE_CONDITIONAL_RENDERING_BEGIN_INFO_EXT);
		info.buffer = b->getBuffer();
		info.offset = offset;
		getAdapter()->vkCmdBeginConditionalRenderingEXT(getCommand(), &info);
	}

	void VKCompute::endConditional() {
		if(!bindings.check_frame("endConditional")) return;
		if(getAdapter()->hasConditionalRenderingEXT()) getAdapter()->vkCmdEndConditionalRenderingEXT(getCommand());
	}

	bool VKCompute::beginQuery(Query *query) {
		VKQuery *q = cast<VKQuery*>(query);
		if(!bindings.check(q != nullptr && q->isCreated(), "beginQuery", "query is not created")) return false;
		// Work still pending is recorded before the query opens, and endQuery() does the same
		// before closing it, so barriers queued inside the section are recorded within it.
		bindings.update();
		return q->begin(getContext(), true);
	}

	void VKCompute::endQuery(Query *query) {
		VKQuery *q = cast<VKQuery*>(query);
		if(!bindings.check(q != nullptr && q->isCreated(), "endQuery", "query is not created")) return;
		bindings.update();
		q->end(getContext(), true);
	}

} // namespace Pelk
