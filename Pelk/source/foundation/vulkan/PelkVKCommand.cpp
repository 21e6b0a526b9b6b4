// The Vulkan draw recorder.
#include <algorithm>
#include <cstring>

#include <core/PelkLog.h>

#include "PelkVKBuffer.h"
#include "PelkVKCommand.h"
#include "PelkVKPipeline.h"
#include "PelkVKQuery.h"
#include "PelkVKTarget.h"

namespace Pelk {

	/*
	 */
	VKCommand::VKCommand(VKContext *context) : Command(Maxu32), bindings("Command", "pipeline", context, true) {
		PELK_ASSERT(context != nullptr, "VKCommand::VKCommand(): context is null");
		// The address of the adapter's own feature structure is kept, not a copy, so the recorder
		// must not outlive the adapter.
		if(context) features = &context->getAdapter()->getFeatures();
	}

	// A context passed in wins over the target's own. The target is asked for its context only
	// when it is not null, so a null target is not dereferenced before the assertion in the body
	// runs.
	VKCommand::VKCommand(VKTarget *target, VKContext *context) : Command(Maxu32), bindings("Command", "pipeline", (context || target == nullptr) ? context : target->getContext(), true), target(target) {
		PELK_ASSERT(target != nullptr, "VKCommand::VKCommand(): target is null");
		if(getContext()) features = &getAdapter()->getFeatures();
		// Flip and size are copied once. The viewport defaults in setPipeline() and the flips in
		// get_viewport() and get_scissor() work from these copies, not from the target.
		if(target) {
			target_flipped = target->isFlipped();
			target_width = target->getWidth();
			target_height = target->getHeight();
		}
	}

	// Work still waiting in the bindings is handed on when the recorder goes away, so the
	// context's command buffer must still accept commands at this point.
	VKCommand::~VKCommand() {
		if(getContext()) update();
	}

	// The pipeline is null until setPipeline() succeeds, and again after it was given null or a
	// pipeline that is not created. Methods that dereference it call this first.
	bool VKCommand::check_pipeline(const char *operation) const {
		return bindings.check(pipeline != nullptr, operation, "pipeline is null");
	}

	// This dereferences the pipeline, so check_pipeline() has to pass before it. The draw methods
	// keep that order.
	bool VKCommand::check_draw(const char *operation) {
		if(!bindings.check_frame(operation)) return false;
		if(target == nullptr || !target->isEnabled()) return bindings.refused(operation, "target is not enabled");
		// the pipeline's render pass must be compatible with the target's
		uint32_t num_targets = (target->getSurface()) ? (target->getColorFormat() != FormatUnknown) : target->getNumTargets();
		// A surface counts as one color target when its format is known and as none otherwise. The
		// counts must match before the formats are compared slot by slot: a pipeline with two
		// color formats on a surface gives 2 against 1 and is refused without entering the loop.
		bool colors = (pipeline->getNumTargets() == num_targets);
		for(uint32_t i = 0; colors && i < num_targets; i++) colors = (pipeline->getColorFormat(i) == target->getColorFormat(i));
		if(!colors) return bindings.refused(operation, "pipeline color formats differ from the target's");
		if(pipeline->getDepthFormat() != target->getDepthFormat()) return bindings.refused(operation, "pipeline depth format differs from the target's");
		// Sample counts of 0 and 1 both mean a single sample here, so each side is raised to at
		// least 1 before the comparison.
		if(std::max(pipeline->getMultisample(), 1u) != std::max(target->getMultisample(), 1u)) return bindings.refused(operation, "pipeline multisample differs from the target's");
		return bindings.check_bound(operation);
	}

	/*
	 */
	bool VKCommand::update() {
		// The target can be enabled or disabled between two calls, so the bindings are told the
		// current state each time, before they act on it.
		bindings.setRenderPass(target && target->isEnabled());
		return bindings.update();
	}

	void VKCommand::update_barriers() {
		bindings.setRenderPass(target && target->isEnabled());
		bindings.update_barriers();
	}

	bool VKCommand::flush() {
		// With nothing pending this is just a mask test, so repeated draws with unchanged bindings
		// cost little. When update() fails the result is false and the calling draw records
		// nothing.
		return (bindings.getUpdateMask() == VKBindings::UpdateNone || update());
	}

	/*
	 */
	namespace {

		// the viewport and scissor slots of a pipeline, as the pipeline counts them
		uint32_t get_viewport_slots(const VKPipeline *pipeline, const VkPhysicalDeviceFeatures *features) {
			// With multiViewport the larger of the two counts decides: four targets and one
			// declared viewport give 4 slots. Without the feature it is 1, or 0 for a pipeline
			// that has neither targets nor viewports. Such a pipeline, depth-only for instance, is
			// raised back to 1 below if it rasterizes.
			uint32_t ret = 1;
			if(features->multiViewport) ret = std::max(pipeline->getNumTargets(), pipeline->getNumViewports());
			else if(pipeline->getNumTargets() == 0 && pipeline->getNumViewports() == 0) ret = 0;
			ret = std::min<uint32_t>(ret, NumViewports);
			// a rasterizing pipeline has a viewport
			if(ret == 0 && !pipeline->getRasterDiscard()) ret = 1;
			return ret;
		}

		// the slots an index may name: those declared, at least those defaulted
		uint32_t get_viewport_count(const VKPipeline *pipeline, const VkPhysicalDeviceFeatures *features) {
			// A pipeline with four targets and no declared viewports accepts indices 0 to 3 under
			// multiViewport. The declared count is not clamped here, so callers that fill a fixed
			// array clamp to NumViewports themselves.
			return std::max(pipeline->getNumViewports(), get_viewport_slots(pipeline, features));
		}

	} // namespace

	void VKCommand::setPipeline(Pipeline *p) {
		if(!bindings.check_frame("setPipeline")) return;
		update_barriers();
		VKPipeline *vk_pipeline = cast<VKPipeline*>(p);
		// Setting the same pipeline again keeps its declaration in the bindings and records no
		// second bind. A null pipeline falls through, so that the old declaration is cleared
		// below.
		if(vk_pipeline && vk_pipeline == pipeline) return;
		pipeline = vk_pipeline;
		// The old declaration goes before any of the exits below, so after a null or refused
		// pipeline the bindings no longer describe the previous one.
		bindings.clearDeclaration();
		if(pipeline == nullptr) return;
		if(!bindings.check(pipeline->isCreated(), "setPipeline", "pipeline is not created")) {
			pipeline = nullptr;
			return;
		}
		// without a target nothing is drawn: the driver gets no graphics pipeline outside a render pass (lavapipe died on one)
		if(target == nullptr) {
			bindings.setDeclaration(&pipeline->getDeclaration(), pipeline->getLayoutSet().getLayouts(), VK_PIPELINE_BIND_POINT_GRAPHICS);
			return;
		}
		VKAdapter *adapter = getAdapter();
		VkCommandBuffer command = getCommand();
		adapter->vkCmdBindPipeline(command, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->getPipelineState());

		// target-sized defaults for the slots not defaulted yet; without a target size the application sets them
		uint32_t slots = get_viewport_slots(pipeline, features);
		if(target_width && target_height) {
			// num_viewports counts the slots that already had their default. Going from a pipeline
			// with 1 slot to one with 4 fills slots 1 to 3 and leaves slot 0 alone, so a viewport
			// set by the application survives a change of pipeline.
			if(num_viewports < slots) {
				VkViewport viewport = { 0.0f, 0.0f, (float)target_width, (float)target_height, 0.0f, 1.0f };
				for(uint32_t i = num_viewports; i < slots; i++) adapter->vkCmdSetViewport(command, i, 1, &viewport);
				num_viewports = slots;
			}
			// Scissors have their own count because a pipeline without the scissor test skips this
			// block. The first pipeline with the test then still gets all its defaults. The
			// rectangle is deliberately independent of the target's size and cuts nothing off a
			// target of up to 65535 pixels a side.
			if(pipeline->getScissorTest() && num_scissors < slots) {
				VkRect2D scissor = { { 0, 0 }, { 65535, 65535 } };
				for(uint32_t i = num_scissors; i < slots; i++) adapter->vkCmdSetScissor(command, i, 1, &scissor);
				num_scissors = slots;
			}
		}

		bindings.setDeclaration(&pipeline->getDeclaration(), pipeline->getLayoutSet().getLayouts(), VK_PIPELINE_BIND_POINT_GRAPHICS);
	}

	const Pipeline *VKCommand::getPipeline() const {
		return pipeline;
	}

	/*
	 */
	VkViewport VKCommand::get_viewport(const Viewport &v) const {
		// the flip moves the rectangle; the height stays positive
		float y = (target_flipped && target_height) ? (float)target_height - v.y - v.height : v.y;
		// On a flipped target 1080 high, a viewport at y 100 with height 200 lands at 1080 - 100 -
		// 200 = 780. Without a known target height y passes unchanged.
		return VkViewport { v.x, y, v.width, v.height, v.znear, v.zfar };
	}

	VkRect2D VKCommand::get_scissor(const Scissor &s) const {
		int32_t y = s.y;
		if(target_flipped && target_height) y = std::max<int32_t>(0, (int32_t)target_height - (s.y + s.height));
		// The extent is unsigned in Vulkan, so a negative width or height becomes 0; cast
		// directly, -1 would turn into 4294967295.
		return VkRect2D { { s.x, y }, { (uint32_t)std::max(s.width, 0), (uint32_t)std::max(s.height, 0) } };
	}

	void VKCommand::setViewport(uint32_t index, const Viewport &viewport) {
		if(!bindings.check_frame("setViewport")) return;
		if(!check_pipeline("setViewport")) return;
		if(!bindings.check(index < get_viewport_count(pipeline, features), "setViewport", "invalid viewport index")) return;
		// The index is valid for the pipeline but the device has a single viewport, so the call is
		// dropped without a complaint. Vulkan accepts only index 0 without multiViewport.
		if(index != 0 && !features->multiViewport) return;
		VkViewport record = get_viewport(viewport);
		getAdapter()->vkCmdSetViewport(getCommand(), index, 1, &record);
	}

	void VKCommand::setViewports(const Viewport *viewports, uint32_t num) {
		if(!bindings.check_frame("setViewports")) return;
		if(!check_pipeline("setViewports")) return;
		if(!bindings.check(num <= get_viewport_count(pipeline, features), "setViewports", "invalid viewports range")) return;
		if(viewports == nullptr || num == 0) return;
		// Without multiViewport only the first entry is used. The clamp after it keeps num within
		// the records array, and the test above has ruled out 0, a count Vulkan does not allow.
		if(!features->multiViewport) num = 1;
		num = std::min<uint32_t>(num, NumViewports);
		VkViewport records[NumViewports];
		for(uint32_t i = 0; i < num; i++) records[i] = get_viewport(viewports[i]);
		getAdapter()->vkCmdSetViewport(getCommand(), 0, num, records);
	}

	void VKCommand::setScissor(uint32_t index, const Scissor &scissor) {
		if(!bindings.check_frame("setScissor")) return;
		if(!check_pipeline("setScissor")) return;
		// The scissor test is also the condition under which setPipeline() fills the default
		// scissors, so setting one is accepted only for pipelines that use it.
		if(!bindings.check(pipeline->getScissorTest(), "setScissor", "scissor test is not enabled")) return;
		if(!bindings.check(index < get_viewport_count(pipeline, features), "setScissor", "invalid scissor index")) return;
		if(index != 0 && !features->multiViewport) return;
		VkRect2D record = get_scissor(scissor);
		getAdapter()->vkCmdSetScissor(getCommand(), index, 1, &record);
	}

	void VKCommand::setScissors(const Scissor *scissors, uint32_t num) {
		if(!bindings.check_frame("setScissors")) return;
		if(!check_pipeline("setScissors")) return;
		if(!bindings.check(pipeline->getScissorTest(), "setScissors", "scissor test is not enabled")) return;
		if(!bindings.check(num <= get_viewport_count(pipeline, features), "setScissors", "invalid scissors range")) return;
		if(scissors == nullptr || num == 0) return;
		if(!features->multiViewport) num = 1;
		num = std::min<uint32_t>(num, NumViewports);
		VkRect2D records[NumViewports];
		for(uint32_t i = 0; i < num; i++) records[i] = get_scissor(scissors[i]);
		getAdapter()->vkCmdSetScissor(getCommand(), 0, num, records);
	}

	/*
	 */
	void *VKCommand::getVertexData(uint32_t index, size_t size) {
		if(!bindings.check_frame("getVertexData")) return nullptr;
		if(!check_pipeline("getVertexData")) return nullptr;
		if(!bindings.check(index < pipeline->getNumVertices(), "getVertexData", "invalid buffer index")) return nullptr;
		VK::BufferPtr ptr = getContext()->getUploadBuffer(32, size);
		if(ptr.data == nullptr) {
			Log::print(Log::Error, "VKCommand::getVertexData(): can't get upload buffer\n");
			return nullptr;
		}
		vertex_buffers[index] = ptr.buffer;
		vertex_offsets[index] = ptr.offset;
		// The range is bound before the caller has written to it. That works because the device
		// reads it only when the commands execute, so the data must be in place before the command
		// buffer is submitted.
		getAdapter()->vkCmdBindVertexBuffers(getCommand(), index, 1, vertex_buffers + index, vertex_offsets + index);
		return ptr.data;
	}

	void VKCommand::setVertexData(uint32_t index, const void *src, size_t size) {
		void *data = getVertexData(index, size);
		// A null pointer means the call was refused or the upload memory ran out. The slot then
		// keeps its earlier buffer and offset, since getVertexData() changes them only after the
		// allocation succeeded.
		if(data) memcpy(data, src, size);
	}

	void VKCommand::setVertexBuffer(uint32_t index, Buffer *buffer, size_t offset) {
		if(!bindings.check_frame("setVertexBuffer")) return;
		if(!check_pipeline("setVertexBuffer")) return;
		if(!bindings.check(index < pipeline->getNumVertices(), "setVertexBuffer", "invalid buffer index")) return;
		VKBuffer *b = cast<VKBuffer*>(buffer);
		// Null only empties the recorder's own slot and records no command. setVertexOffset() then
		// refuses the slot until a buffer is set again.
		if(b == nullptr) {
			vertex_buffers[index] = VK_NULL_HANDLE;
			vertex_offsets[index] = 0;
			return;
		}
		if(!bindings.check(b->isCreated(), "setVertexBuffer", "buffer is not created")) return;
		if(!bindings.check(b->hasFlag(Buffer::FlagVertex), "setVertexBuffer", "invalid buffer")) return;
		vertex_buffers[index] = b->getBuffer();
		vertex_offsets[index] = offset;
		getAdapter()->vkCmdBindVertexBuffers(getCommand(), index, 1, vertex_buffers + index, vertex_offsets + index);
		// The barrier has to come before the draw that reads the buffer, not before the bind, so
		// it can be requested last.
		bindings.barrier(b, VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT);
	}

	void VKCommand::setVertexBuffers(uint32_t index, Buffer **buffers, uint32_t num, const size_t *offsets) {
		if(!bindings.check_frame("setVertexBuffers")) return;
		if(!check_pipeline("setVertexBuffers")) return;
		uint32_t count = pipeline->getNumVertices();
		// Testing num first keeps count - num from wrapping, and the subtraction avoids index +
		// num, which could wrap too. With a count of 4 and num 2, index may be at most 2; index
		// 0xFFFFFFFF would pass as 1 if the two were added.
		if(!bindings.check(num <= count && index <= count - num, "setVertexBuffers", "invalid buffers range")) return;
		if(buffers == nullptr || num == 0) return;
		for(uint32_t i = 0; i < num; i++) {
			VKBuffer *b = cast<VKBuffer*>(buffers[i]);
			// a null entry keeps what the slot held
			if(b == nullptr) continue;
			if(!bindings.check(b->isCreated(), "setVertexBuffers", "buffer is not created")) return;
			if(!bindings.check(b->hasFlag(Buffer::FlagVertex), "setVertexBuffers", "invalid buffer")) return;
			vertex_buffers[index + i] = b->getBuffer();
			vertex_offsets[index + i] = (offsets) ? offsets[i] : 0;
		}
		// The whole range goes out in one call from the kept arrays, so a slot skipped for a null
		// entry is bound again with what it already held.
		getAdapter()->vkCmdBindVertexBuffers(getCommand(), index, num, vertex_buffers + index, vertex_offsets + index);
		// Barriers wait for a second pass, so none is requested unless every non-null buffer in
		// the list has passed its checks.
		for(uint32_t i = 0; i < num; i++) {
			if(buffers[i]) bindings.barrier(cast<VKBuffer*>(buffers[i]), VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT);
		}
	}

	void VKCommand::setVertexOffset(uint32_t index, size_t offset, bool relative) {
		if(!bindings.check_frame("setVertexOffset")) return;
		if(!check_pipeline("setVertexOffset")) return;
		if(!bindings.check(index < pipeline->getNumVertices(), "setVertexOffset", "invalid buffer index")) return;
		if(!bindings.check(vertex_buffers[index] != VK_NULL_HANDLE, "setVertexOffset", "buffer is null")) return;
		// With 256 stored, a relative offset of 64 gives 320 and an absolute one gives 64.
		vertex_offsets[index] = (relative) ? vertex_offsets[index] + offset : offset;
		getAdapter()->vkCmdBindVertexBuffers(getCommand(), index, 1, vertex_buffers + index, vertex_offsets + index);
	}

	/*
	 */
	bool VKCommand::set_index_type(const char *operation, Format format) {
		// index_shift is the base-two logarithm of the index size in bytes, 1 for 16-bit and 2 for
		// 32-bit indices. It converts between byte offsets and index counts. An unknown format
		// leaves type and shift as they were.
		if(format == FormatRu16) {
			index_type = VK_INDEX_TYPE_UINT16;
			index_shift = 1;
			return true;
		}
		if(format == FormatRu32) {
			index_type = VK_INDEX_TYPE_UINT32;
			index_shift = 2;
			return true;
		}
		return bindings.failed(operation, "unknown buffer format");
	}

	void *VKCommand::getIndexData(Format format, size_t size) {
		if(!bindings.check_frame("getIndexData")) return nullptr;
		if(!set_index_type("getIndexData", format)) return nullptr;
		VK::BufferPtr ptr = getContext()->getUploadBuffer(32, size);
		if(ptr.data == nullptr) {
			Log::print(Log::Error, "VKCommand::getIndexData(): can't get upload buffer\n");
			return nullptr;
		}
		index_buffer = ptr.buffer;
		// index_base is where the index data starts in its buffer, and index_bound is the offset
		// last bound in the command buffer. They are equal here and part only when an indirect
		// draw moves the binding.
		index_base = index_bound = ptr.offset;
		getAdapter()->vkCmdBindIndexBuffer(getCommand(), index_buffer, index_base, index_type);
		// A bias left from an earlier index buffer must not shift the new data.
		index_offset = 0;
		return ptr.data;
	}

	void VKCommand::setIndexData(Format format, const void *src, size_t size) {
		void *data = getIndexData(format, size);
		if(data) memcpy(data, src, size);
	}

	void VKCommand::setIndexBuffer(Format format, Buffer *buffer, size_t offset) {
		if(!bindings.check_frame("setIndexBuffer")) return;
		VKBuffer *b = cast<VKBuffer*>(buffer);
		// Unlike setVertexBuffer(), a null buffer changes nothing and the present index buffer
		// stays in use.
		if(b == nullptr) return;
		if(!bindings.check(b->isCreated(), "setIndexBuffer", "buffer is not created")) return;
		if(!bindings.check(b->hasFlag(Buffer::FlagIndex), "setIndexBuffer", "invalid buffer")) return;
		// This has to precede the bind, which takes index_type, and the conversion of the offset,
		// which takes index_shift.
		if(!set_index_type("setIndexBuffer", format)) return;
		index_buffer = b->getBuffer();
		index_base = index_bound = 0;
		getAdapter()->vkCmdBindIndexBuffer(getCommand(), index_buffer, 0, index_type);
		// the byte offset becomes a bias of the first index
		index_offset = (uint32_t)(offset >> index_shift);
		bindings.barrier(b, VK_ACCESS_INDEX_READ_BIT);
	}

	void VKCommand::setIndexOffset(size_t offset, bool relative) {
		if(!bindings.check_frame("setIndexOffset")) return;
		// The shift is that of the current index type, so the type must be set before the offset.
		// With 32-bit indices a relative move of 12 bytes adds 3.
		uint32_t value = (uint32_t)(offset >> index_shift);
		index_offset = (relative) ? index_offset + value : value;
	}

	// Direct draws add index_offset to their first index, but the records of an indirect draw lie
	// in a buffer the recorder does not edit. With a base of 256, an index_offset of 300 and
	// 16-bit indices the binding moves to 256 + 600 = 856. The cast comes before the shift so that
	// the product is formed in 64 bits.
	void VKCommand::bind_indirect_index() {
		// a record's first index counts from the bound offset, so the shift moves the binding
		bind_index(index_base + ((VkDeviceSize)index_offset << index_shift));
	}

	void VKCommand::bind_index(VkDeviceSize offset) {
		// Comparing the offset alone is enough, because getIndexData() and setIndexBuffer() bind
		// and reset index_bound themselves whenever the buffer or the type changes.
		if(index_buffer == VK_NULL_HANDLE || index_bound == offset) return;
		getAdapter()->vkCmdBindIndexBuffer(getCommand(), index_buffer, offset, index_type);
		index_bound = offset;
	}

	/*
	 */
	void VKCommand::setBlendColor(const Color &color) {
		// setPipeline() gives no default for the blend constants or the stencil reference, so an
		// application whose pipeline uses them has to set them.
		if(!bindings.check_frame("setBlendColor")) return;
		const float constants[4] = { color.r, color.g, color.b, color.a };
		getAdapter()->vkCmdSetBlendConstants(getCommand(), constants);
	}

	void VKCommand::setStencilRef(uint32_t ref) {
		if(!bindings.check_frame("setStencilRef")) return;
		getAdapter()->vkCmdSetStencilReference(getCommand(), VK_STENCIL_FACE_FRONT_AND_BACK, ref);
	}

	/*
	 */
	void VKCommand::drawArrays(uint32_t num_vertices, uint32_t base_vertex) {
		// The order matters: check_draw() needs a pipeline, and flush() comes last so that a
		// refused draw leaves the pending work for the next one.
		if(!check_pipeline("drawArrays") || !check_draw("drawArrays") || !flush()) return;
		getAdapter()->vkCmdDraw(getCommand(), num_vertices, 1, base_vertex, 0);
	}

	void VKCommand::drawArraysInstanced(uint32_t num_vertices, uint32_t base_vertex, uint32_t num_instances, uint32_t base_instance) {
		if(!check_pipeline("drawArraysInstanced") || !check_draw("drawArraysInstanced") || !flush()) return;
		getAdapter()->vkCmdDraw(getCommand(), num_vertices, num_instances, base_vertex, base_instance);
	}

	void VKCommand::drawElements(uint32_t num_indices, uint32_t base_index, int32_t base_vertex) {
		if(!check_pipeline("drawElements") || !check_draw("drawElements") || !flush()) return;
		// An earlier indirect draw may have left the binding moved by index_offset. It returns to
		// the base here, as the bias is added to the first index below and would otherwise count
		// twice.
		bind_index(index_base);
		getAdapter()->vkCmdDrawIndexed(getCommand(), num_indices, 1, base_index + index_offset, base_vertex, 0);
	}

	void VKCommand::drawElementsInstanced(uint32_t num_indices, uint32_t base_index, uint32_t num_instances) {
		if(!check_pipeline("drawElementsInstanced") || !check_draw("drawElementsInstanced") || !flush()) return;
		bind_index(index_base);
		getAdapter()->vkCmdDrawIndexed(getCommand(), num_indices, num_instances, base_index + index_offset, 0, 0);
	}

	void VKCommand::drawElementsInstanced(uint32_t num_indices, uint32_t base_index, int32_t base_vertex, uint32_t num_instances, uint32_t base_instance) {
		if(!check_pipeline("drawElementsInstanced") || !check_draw("drawElementsInstanced") || !flush()) return;
		bind_index(index_base);
		getAdapter()->vkCmdDrawIndexed(getCommand(), num_indices, num_instances, base_index + index_offset, base_vertex, base_instance);
	}

	void VKCommand::draw_indirect(bool indexed, uint32_t num_draws, size_t stride) {
		const char *operation = (indexed) ? "drawElementsIndirect" : "drawArraysIndirect";
		if(!check_pipeline(operation)) return;
		if(!bindings.check(bindings.getIndirectBuffer() != VK_NULL_HANDLE, operation, "indirect buffer is null")) return;
		if(!check_draw(operation) || !flush()) return;
		if(indexed) bind_indirect_index();
		VKAdapter *adapter = getAdapter();
		VkCommandBuffer command = getCommand();
		VkBuffer buffer = bindings.getIndirectBuffer();
		VkDeviceSize offset = bindings.getIndirectOffset();
		auto draw = (indexed) ? adapter->vkCmdDrawIndexedIndirect : adapter->vkCmdDrawIndirect;
		// The limit is 1 on devices without multiDrawIndirect. The loop then steps through the
		// records itself: three draws from offset 100 with stride 20 read at 100, 120 and 140.
		if(adapter->getLimits().maxDrawIndirectCount > 1) {
			draw(command, buffer, offset, num_draws, (uint32_t)stride);
			return;
		}
		// one draw per record where the device draws no more at once
		for(uint32_t i = 0; i < num_draws; i++, offset += stride) draw(command, buffer, offset, 1, (uint32_t)stride);
	}

	// The device reads the number of draws from count_buffer at count_offset, and num_draws is
	// only the upper bound: with num_draws 100 and a stored count of 7, seven draws run. The
	// records themselves come from the indirect buffer held by the bindings.
	void VKCommand::draw_indirect(bool indexed, Buffer *count_buffer, size_t count_offset, uint32_t num_draws, size_t stride) {
		const char *operation = (indexed) ? "drawElementsIndirect" : "drawArraysIndirect";
		if(!check_pipeline(operation)) return;
		if(!bindings.check(bindings.getIndirectBuffer() != VK_NULL_HANDLE, operation, "indirect buffer is null")) return;
		VKBuffer *b = cast<VKBuffer*>(count_buffer);
		if(!bindings.check(b != nullptr && b->isCreated(), operation, "buffer is not created")) return;
		VKAdapter *adapter = getAdapter();
		// without the feature nothing at all is done
		if(!adapter->hasDrawIndirectCount()) return;
		if(!check_draw(operation)) return;
		// The request sits between check_draw() and flush(), so a refused draw asks for no barrier
		// and an accepted one has it handled before the draw is recorded.
		bindings.barrier(b, VK_ACCESS_INDIRECT_COMMAND_READ_BIT);
		if(!flush()) return;
		if(indexed) bind_indirect_index();
		auto draw = (indexed) ? adapter->vkCmdDrawIndexedIndirectCountKHR : adapter->vkCmdDrawIndirectCountKHR;
		draw(getCommand(), bindings.getIndirectBuffer(), bindings.getIndirectOffset(), b->getBuffer(), count_offset, num_draws, (uint32_t)stride);
	}

	void VKCommand::drawArraysIndirect(uint32_t num_draws, size_t stride) {
		draw_indirect(false, num_draws, stride);
	}

	// The buffer and offset given here locate the draw count, not the draw records.
	void VKCommand::drawArraysIndirect(Buffer *buffer, size_t offset, uint32_t num_draws, size_t stride) {
		draw_indirect(false, buffer, offset, num_draws, stride);
	}

	void VKCommand::drawElementsIndirect(uint32_t num_draws, size_t stride) {
		draw_indirect(true, num_draws, stride);
	}

	void VKCommand::drawElementsIndirect(Buffer *buffer, size_t offset, uint32_t num_draws, size_t stride) {
		draw_indirect(true, buffer, offset, num_draws, stride);
	}

	/*
	 */
	void VKCommand::drawMesh(uint32_t width, uint32_t height, uint32_t depth) {
		// without the extension nothing at all is done, not even pending descriptor work
		VKAdapter *adapter = getAdapter();
		if(!adapter->hasMeshShaderEXT() || adapter->vkCmdDrawMeshTasksEXT == nullptr) return;
		if(!check_pipeline("drawMesh") || !check_draw("drawMesh") || !flush()) return;
		adapter->vkCmdDrawMeshTasksEXT(getCommand(), width, height, depth);
	}

	void VKCommand::drawMeshIndirect(uint32_t num_draws, size_t stride) {
		VKAdapter *adapter = getAdapter();
		if(!adapter->hasMeshShaderEXT() || adapter->vkCmdDrawMeshTasksIndirectEXT == nullptr) return;
		if(!check_pipeline("drawMeshIndirect")) return;
		if(!bindings.check(bindings.getIndirectBuffer() != VK_NULL_HANDLE, "drawMeshIndirect", "indirect buffer is null")) return;
		// Mesh draws read no index buffer, so unlike draw_indirect() nothing is bound again
		// between flush() and the draw.
		if(!check_draw("drawMeshIndirect") || !flush()) return;
		VkCommandBuffer command = getCommand();
		VkBuffer buffer = bindings.getIndirectBuffer();
		VkDeviceSize offset = bindings.getIndirectOffset();
		// The same fallback as in draw_indirect(): where the limit is 1, each record gets its own
		// call.
		if(adapter->getLimits().maxDrawIndirectCount > 1) {
			adapter->vkCmdDrawMeshTasksIndirectEXT(command, buffer, offset, num_draws, (uint32_t)stride);
			return;
		}
		for(uint32_t i = 0; i < num_draws; i++, offset += stride) adapter->vkCmdDrawMeshTasksIndirectEXT(command, buffer, offset, 1, (uint32_t)stride);
	}

	void VKCommand::drawMeshIndirect(Buffer *count_buffer, size_t count_offset, uint32_t num_draws, size_t stride) {
		VKAdapter *adapter = getAdapter();
		if(!adapter->hasMeshShaderEXT() || !adapter->hasDrawIndirectCount() || adapter->vkCmdDrawMeshTasksIndirectCountEXT == nullptr) return;
		if(!check_pipeline("drawMeshIndirect")) return;
		if(!bindings.check(bindings.getIndirectBuffer() != VK_NULL_HANDLE, "drawMeshIndirect", "indirect buffer is null")) return;
		VKBuffer *b = cast<VKBuffer*>(count_buffer);
		if(!bindings.check(b != nullptr && b->isCreated(), "drawMeshIndirect", "buffer is not created")) return;
		if(!check_draw("drawMeshIndirect")) return;
		// As in the counted draw_indirect(), the count buffer's barrier is requested after the
		// checks and before flush().
		bindings.barrier(b, VK_ACCESS_INDIRECT_COMMAND_READ_BIT);
		if(!flush()) return;
		adapter->vkCmdDrawMeshTasksIndirectCountEXT(getCommand(), bindings.getIndirectBuffer(), bindings.getIndirectOffset(), b->getBuffer(), count_offset, num_draws, (uint32_t)stride);
	}

	/*
	 */
	void VKCommand::beginConditional(Buffer *buffer, size_t offset) {
		if(!bindings.check_frame("beginConditional")) return;
		VKBuffer *b = cast<VKBuffer*>(buffer);
		if(!bindings.check(b != nullptr && b->isCreated(), "beginConditional", "buffer is not created")) return;
		VKAdapter *adapter = getAdapter();
		if(!adapter->hasConditionalRenderingEXT()) return;
		bindings.barrier(b, VK_ACCESS_CONDITIONAL_RENDERING_READ_BIT_EXT);
		// The device reads the condition when the block begins, so the barrier on its buffer has
		// to be handed on before the begin command.
		update();
		VkConditionalRenderingBeginInfoEXT info = VK::structure<VkConditionalRenderingBeginInfoEXT>(VK_STRUCTURE_TYPE_CONDITIONAL_RENDERING_BEGIN_INFO_EXT);
		info.buffer = b->getBuffer();
		// The condition is a 32-bit value at this offset, which Vulkan requires to be a multiple
		// of 4. No inverted flag is set, so a value of zero discards the draws up to
		// endConditional().
		info.offset = offset;
		adapter->vkCmdBeginConditionalRenderingEXT(getCommand(), &info);
	}

	void VKCommand::endConditional() {
		if(!bindings.check_frame("endConditional")) return;
		// The extension test matches the one in beginConditional(). Without the extension neither
		// command is recorded and the draws in between run unconditionally.
		if(getAdapter()->hasConditionalRenderingEXT()) getAdapter()->vkCmdEndConditionalRenderingEXT(getCommand());
	}

	bool VKCommand::beginQuery(Query *query) {
		VKQuery *q = cast<VKQuery*>(query);
		if(!bindings.check(q != nullptr && q->isCreated(), "beginQuery", "query is not created")) return false;
		// Pending work is handed on first, so that it is recorded ahead of the query's begin and
		// not inside the query.
		update();
		return q->begin(getContext(), false);
	}

	void VKCommand::endQuery(Query *query) {
		VKQuery *q = cast<VKQuery*>(query);
		if(!bindings.check(q != nullptr && q->isCreated(), "endQuery", "query is not created")) return;
		// Work requested since the last draw is handed on before the query is closed.
		update();
		q->end(getContext(), false);
	}

} // namespace Pelk
