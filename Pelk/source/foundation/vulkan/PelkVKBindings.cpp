// The Vulkan work of the recorders' binding block.
#include <algorithm>

#include <core/PelkLog.h>

#include "PelkVKBindings.h"
#include "PelkVKBuffer.h"
#include "PelkVKSampler.h"
#include "PelkVKTexture.h"
#include "PelkVKTracing.h"

namespace Pelk {

	namespace {

		// vertex input, vertex, tessellation, geometry, fragment, fragment tests and colour output
		constexpr VkPipelineStageFlags ComputeStageMask = 0xFFFFF803u;

		// The access of storage buffers and surfaces. A barrier with it on both sides orders
		// earlier shader writes before later shader reads and writes.
		constexpr VkAccessFlags ShaderAccess = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;

		// Length of the descriptor array that starts at slot index. A null table or a zero entry
		// counts as 1, so the loops in update() that step by this value advance on every turn.
		inline uint32_t array_size(const uint8_t *arrays, uint32_t index) {
			uint32_t ret = (arrays) ? arrays[index] : 0;
			return (ret) ? ret : 1;
		}

		// The result still lacks its payload: the caller sets pImageInfo, pBufferInfo,
		// pTexelBufferView or a pNext structure to match type before vkUpdateDescriptorSets.
		inline VkWriteDescriptorSet get_write(VkDescriptorSet set, uint32_t binding, uint32_t count, VkDescriptorType type) {
			VkWriteDescriptorSet ret = VK::structure<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
			ret.dstSet = set;
			ret.dstBinding = binding;
			ret.dstArrayElement = 0;
			ret.descriptorCount = count;
			ret.descriptorType = type;
			return ret;
		}

		// a set of a slot never bound is neither written nor bound: the driver
		// reads every descriptor of a bound set (lavapipe dies on a null one), and
		// the check of the next dispatch or draw refuses the slot
		template <class Handle> bool all_bound(const Handle *handles, uint32_t num) { return (std::find(handles, handles + num, VK_NULL_HANDLE) == handles + num); }

	} // namespace

	/*
	 */
	VKBindings::VKBindings(const char *recorder, const char *object, VKContext *context, bool graphics) : BindingBlock(PlatformBase::PlatformVK, recorder, object), context(context), graphics(graphics) {
		// Without a context the adapter and the command stay null, and check_frame() lets such a
		// recorder pass.
		if(context == nullptr) return;
		context->retain();
		adapter = context->getAdapter();
		// The command buffer is cached for the recorder's life, so the frame number is taken next
		// to it: check_frame() compares the two ages before anything is recorded.
		command = context->getCommand(false);
		frame_number = context->getFrameNumber();
		setStorageRange(adapter->getLimits().maxStorageBufferRange);
	}

	VKBindings::~VKBindings() {
		if(context) context->unref();
	}

	// Compares the context's present frame number with the one stored by the constructor. On a
	// mismatch the dirty mask and both barrier queues are emptied, so a later update() finds
	// nothing to record.
	bool VKBindings::check_frame(const char *operation) {
		if(context == nullptr || context->getFrameNumber() == frame_number) return true;
		// nothing of it can reach the command buffer the recorder was made for
		update_mask = UpdateNone;
		// The counts and the access masks go together: a mask left over would widen the stages of
		// a later barrier.
		num_image_barriers = 0;
		num_buffer_barriers = 0;
		src_access_mask = 0;
		dest_access_mask = 0;
		return refused(operation, "recorder is past its frame");
	}

	/*
	 */
	void VKBindings::setDeclaration(const KernelDeclaration *d, const Layouts &l, VkPipelineBindPoint bind_point) {
		// The block takes the counts and flags first. The layouts here must describe the same
		// declaration, since update() pairs the block's slot counts with these set layouts.
		BindingBlock::setDeclaration(d);
		layouts = l;
		pipeline_bind_point = bind_point;
		// Sets allocated for the former layouts must not be bound with the new pipeline layout.
		// The null buffer set also keeps update() off its offsets-only path until a new set is
		// written.
		sampler_descriptor = VK_NULL_HANDLE;
		image_descriptor = VK_NULL_HANDLE;
		buffer_descriptor = VK_NULL_HANDLE;
		tracing_descriptor = VK_NULL_HANDLE;
		texel_descriptor = VK_NULL_HANDLE;
	}

	void VKBindings::clearDeclaration() {
		BindingBlock::clearDeclaration();
		layouts = Layouts();
		// This is the handle update() tests before it rebinds with new offsets; the other kinds
		// allocate a set before they bind one.
		buffer_descriptor = VK_NULL_HANDLE;
	}

	/*
	 */
	bool VKBindings::bind_sampler(uint32_t index, Sampler *sampler) {
		// The result of the bind functions tells the block whether the native handle of the slot
		// changed; a repeated bind of the same sampler gives false and needs no new descriptor.
		VkSampler state = static_cast<VKSampler*>(sampler)->getSamplerState();
		if(sampler_states[index] == state) return false;
		sampler_states[index] = state;
		return true;
	}

	VkImageLayout VKBindings::get_texture_layout(VKTexture *texture, VkImageLayout layout) {
		// a depth texture attached read-only to the open target is sampled as it is
		if(graphics && texture->getTextureLayout() == VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL) return VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL;
		// The barrier is queued here and recorded by update_barriers(), ahead of the descriptor
		// sets that name this layout.
		barrier(texture, layout);
		return layout;
	}

	bool VKBindings::bind_texture(uint32_t index, Texture *texture, const Slice *slice) {
		VKTexture *t = static_cast<VKTexture*>(texture);
		if(slice == nullptr) {
			VkImageLayout layout = get_texture_layout(t, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
			VkImageView view = t->getTextureView();
			// The descriptor stores the view together with its layout, so the same view in another
			// layout still counts as a change.
			if(texture_views[index] == view && texture_layouts[index] == layout) return false;
			texture_views[index] = view;
			texture_layouts[index] = layout;
			return true;
		}
		// a view of the slice, released with the frame
		VkImageLayout layout = get_texture_layout(t, VK_IMAGE_LAYOUT_GENERAL);
		// Slices are sampled in the general layout, so a slice of the same texture can be bound as
		// a surface too without two layouts in conflict.
		VkImageView view = t->getTextureView(*slice, FormatUnknown);
		if(view == VK_NULL_HANDLE) return false;
		context->releaseImageView(view);
		texture_views[index] = view;
		texture_layouts[index] = layout;
		// A slice gets its view per bind and the handle is not compared, so this path reports a
		// change each time it succeeds.
		return true;
	}

	// Storage images are described in the general layout. update() writes that layout as a
	// constant, which is why no layout is kept per surface slot.
	bool VKBindings::bind_surface(uint32_t index, Texture *texture, const Slice *slice, Format format) {
		VKTexture *t = static_cast<VKTexture*>(texture);
		barrier(t, VK_IMAGE_LAYOUT_GENERAL);
		if(slice == nullptr) {
			VkImageView view = t->getTextureView();
			if(surface_views[index] == view) return false;
			surface_views[index] = view;
			return true;
		}
		// The caller's format goes to the view here, while a sampled slice passes FormatUnknown.
		VkImageView view = t->getTextureView(*slice, format);
		if(view == VK_NULL_HANDLE) return false;
		context->releaseImageView(view);
		surface_views[index] = view;
		return true;
	}

	/*
	 */
	BindingBlock::Piece VKBindings::bind_data(bool storage, uint32_t index, size_t size) {
		Piece ret;
		// The piece's offset ends up as a dynamic offset, which Vulkan requires to be a multiple
		// of the device's alignment for that descriptor type.
		uint32_t alignment = (storage) ? adapter->getStorageAlignment() : adapter->getUniformAlignment();
		VK::BufferPtr ptr = context->getUniformBuffer(alignment, size);
		// With the ring out of space the piece goes back with null data, and the slot keeps its
		// former buffer.
		if(ptr.data == nullptr) return ret;
		VkBuffer &buffer = (storage) ? storage_buffers[index] : uniform_buffers[index];
		ret.data = ptr.data;
		ret.offset = (uint32_t)ptr.offset;
		// Compared before the slot is overwritten. While the ring stays in one VkBuffer,
		// consecutive pieces differ in offset alone and the descriptor set can be kept.
		ret.changed = (buffer != ptr.buffer);
		buffer = ptr.buffer;
		return ret;
	}

	// Stores the handle and queues the access change. A null buffer empties the slot and returns
	// false; update() then skips that slot when it writes the set.
	bool VKBindings::bind_buffer(bool storage, uint32_t index, Buffer *buffer) {
		VkBuffer &slot = (storage) ? storage_buffers[index] : uniform_buffers[index];
		if(buffer == nullptr) {
			slot = VK_NULL_HANDLE;
			return false;
		}
		VKBuffer *b = static_cast<VKBuffer*>(buffer);
		VkBuffer handle = b->getBuffer();
		bool changed = (slot != handle);
		slot = handle;
		// The access is queued even when the handle is unchanged, because other work may have used
		// the buffer since it was last bound.
		barrier(b, (storage) ? ShaderAccess : (VkAccessFlags)VK_ACCESS_UNIFORM_READ_BIT);
		return changed;
	}

	/*
	 */
	bool VKBindings::bind_tracing(uint32_t index, Tracing *tracing) {
		// No barrier is queued for an acceleration structure; just the handle is kept.
		VkAccelerationStructureKHR structure = static_cast<VKTracing*>(tracing)->getAccelerationStructure();
		if(tracing_structures[index] == structure) return false;
		tracing_structures[index] = structure;
		return true;
	}

	bool VKBindings::has_texels(const Buffer *buffer) const {
		return (static_cast<const VKBuffer*>(buffer)->getBufferView() != VK_NULL_HANDLE);
	}

	bool VKBindings::bind_texel(uint32_t index, Buffer *buffer) {
		VKBuffer *b = static_cast<VKBuffer*>(buffer);
		VkBufferView view = b->getBufferView();
		bool changed = (texel_views[index] != view);
		texel_views[index] = view;
		// Texel buffers are read-only in the shader, so read access is enough here, unlike for
		// storage slots.
		barrier(b, VK_ACCESS_SHADER_READ_BIT);
		return changed;
	}

	bool VKBindings::bind_texture_table(uint32_t index, TextureTable *table) {
		// A table owns a finished descriptor set, so the slot holds the set itself and update()
		// binds it without any write.
		VkDescriptorSet set = static_cast<VKTextureTable*>(table)->getDescriptorSet();
		if(table_descriptors[index] == set) return false;
		table_descriptors[index] = set;
		return true;
	}

	bool VKBindings::bind_storage_table(uint32_t index, BufferTable *table) {
		VkDescriptorSet set = static_cast<VKBufferTable*>(table)->getDescriptorSet();
		if(table_descriptors[index] == set) return false;
		table_descriptors[index] = set;
		return true;
	}

	/*
	 */
	BindingBlock::Piece VKBindings::bind_indirect_data(size_t size) {
		Piece ret;
		VK::BufferPtr ptr = context->getUploadBuffer(32, size);
		// The handle is cleared on failure so that getIndirectBuffer() can't return the buffer of
		// an earlier indirect call.
		if(ptr.data == nullptr) {
			indirect_handle = VK_NULL_HANDLE;
			return ret;
		}
		indirect_handle = ptr.buffer;
		ret.data = ptr.data;
		ret.offset = (uint32_t)ptr.offset;
		return ret;
	}

	void VKBindings::bind_indirect(Buffer *buffer) {
		if(buffer == nullptr) {
			indirect_handle = VK_NULL_HANDLE;
			return;
		}
		VKBuffer *b = static_cast<VKBuffer*>(buffer);
		indirect_handle = b->getBuffer();
		// Indirect arguments are read by the command processor and not by a shader, hence their
		// own access bit.
		barrier(b, VK_ACCESS_INDIRECT_COMMAND_READ_BIT);
	}

	/*
	 */
	void VKBindings::barrier(VKTexture *texture, VkImageLayout layout) {
		// Checked first because the record is built in place at the end of the queue: with 128
		// records queued, index 128 would lie past the array.
		if(!check(num_image_barriers < NumBarriers, "barrier", "barrier overflow")) return;
		VkImageMemoryBarrier &record = image_barriers[num_image_barriers];
		// False means the tracked layout already fits. The count is not advanced, so the next
		// barrier reuses this record.
		if(!texture->setTextureLayout(record, layout, false)) return;
		// The masks collect the accesses of all queued records, since one vkCmdPipelineBarrier
		// with one pair of stage masks covers them.
		src_access_mask |= record.srcAccessMask;
		dest_access_mask |= record.dstAccessMask;
		update_mask |= UpdateBarriers;
		num_image_barriers++;
	}

	void VKBindings::barrier(VKBuffer *buffer, VkAccessFlags access) {
		if(!check(num_buffer_barriers < NumBarriers, "barrier", "barrier overflow")) return;
		VkBufferMemoryBarrier &record = buffer_barriers[num_buffer_barriers];
		if(!buffer->setBufferAccess(record, access, false)) return;
		src_access_mask |= record.srcAccessMask;
		dest_access_mask |= record.dstAccessMask;
		update_mask |= UpdateBarriers;
		num_buffer_barriers++;
	}

	void VKBindings::barrier_texture(Texture *texture) {
		VKTexture *t = static_cast<VKTexture*>(texture);
		if(!check(num_image_barriers < NumBarriers, "barrier", "barrier overflow")) return;
		VkImageLayout layout = t->getTextureLayout();
		// The layout is the same on both sides, so this orders memory accesses without a
		// transition. A texture in the general layout may have been written by shaders; in other
		// layouts a read is assumed.
		VkAccessFlags access = (layout == VK_IMAGE_LAYOUT_GENERAL) ? ShaderAccess : (VkAccessFlags)VK_ACCESS_SHADER_READ_BIT;
		// the whole texture: a barrier on one level would leave the others unordered
		VK::barrier(image_barriers[num_image_barriers++], t->getTexture(), access, access, layout, layout, t->getSubresource());
		src_access_mask |= access;
		dest_access_mask |= access;
		update_mask |= UpdateBarriers;
	}

	void VKBindings::barrier_buffer(Buffer *buffer) {
		VKBuffer *b = static_cast<VKBuffer*>(buffer);
		if(!check(num_buffer_barriers < NumBarriers, "barrier", "barrier overflow")) return;
		// Built from fixed masks and not from the tracked access, so it is queued even when the
		// buffer is already in shader read and write access. That is what orders two dispatches
		// that both write it.
		VK::barrier(buffer_barriers[num_buffer_barriers++], b->getBuffer(), ShaderAccess, ShaderAccess, 0, b->getSize());
		b->setBufferAccess(ShaderAccess);
		src_access_mask |= ShaderAccess;
		dest_access_mask |= ShaderAccess;
		update_mask |= UpdateBarriers;
	}

	/*
	 */
	void VKBindings::update_barriers() {
		// Records both queues in one command and empties them. The render pass branch also falls
		// through to the reset, so its barriers are dropped and not kept for later.
		if(!(update_mask & UpdateBarriers) || num_image_barriers + num_buffer_barriers == 0) return;
		if(!check_frame("update")) return;
		if(render_pass) {
			// a barrier inside a render pass is invalid: applications flush before the target begins
			if(!render_pass_reported) {
				render_pass_reported = true;
				failed("update", "barrier inside render pass");
			}
		} else {
			VkPipelineStageFlags src_stages = VK::getPipelineStageMask(src_access_mask);
			VkPipelineStageFlags dest_stages = VK::getPipelineStageMask(dest_access_mask);
			// A queue without graphics accepts no graphics stages. A shader access may map to
			// vertex and fragment stages besides compute, and the mask strips those.
			if(compute_stages) {
				src_stages &= ComputeStageMask;
				dest_stages &= ComputeStageMask;
			}
			// Either mask can become zero after the filter, and vkCmdPipelineBarrier in its
			// classic form does not take an empty stage mask.
			if(src_stages && dest_stages) {
				adapter->vkCmdPipelineBarrier(command, src_stages, dest_stages, 0, 0, nullptr, num_buffer_barriers, buffer_barriers, num_image_barriers, image_barriers);
			}
		}
		num_image_barriers = 0;
		num_buffer_barriers = 0;
		src_access_mask = 0;
		dest_access_mask = 0;
		// Just the barrier bit is cleared; update() still needs the bits of the descriptor kinds.
		update_mask &= ~(uint32_t)UpdateBarriers;
	}

	bool VKBindings::update_buffers(uint32_t set) {
		// Vulkan consumes dynamic offsets in binding order, one per dynamic descriptor. With a
		// dynamic uniform at 256, a fixed uniform at 0 and a dynamic storage at 512, the array is
		// 256, 512 and num_offsets is 2.
		uint32_t offsets[NumUniforms + NumStorages];
		uint32_t num_offsets = 0;
		for(uint32_t i = 0; i < num_uniforms; i++) {
			if(!(uniform_flags[i] & BindFlagFixed)) offsets[num_offsets++] = uniforms[i].offset;
			else if(uniforms[i].offset != 0) {
				// A fixed binding has no entry in the offset array, so a nonzero offset could not
				// reach the shader; the update fails instead.
				Log::printf(Log::Error, "%s::update(): dynamic %u uniform offset\n", getName(), i);
				return false;
			}
		}
		for(uint32_t i = 0; i < num_storages; i++) {
			if(!(storage_flags[i] & BindFlagFixed)) offsets[num_offsets++] = storages[i].offset;
			else if(storages[i].offset != 0) {
				Log::printf(Log::Error, "%s::update(): dynamic %u storage offset\n", getName(), i);
				return false;
			}
		}
		adapter->vkCmdBindDescriptorSets(command, pipeline_bind_point, layouts.pipeline_layout, set, 1, &buffer_descriptor, num_offsets, offsets);
		return true;
	}

	// Brings the command buffer up to date before a dispatch or draw: barriers first, then each
	// dirty kind gets a new set, is written and bound. An early false leaves the remaining dirty
	// bits in place.
	bool VKBindings::update() {
		if(update_mask == UpdateNone) return true;
		if(!check_frame("update")) return false;
		// per-draw ring data: only the buffer set's dynamic offsets change
		if((update_mask & ~(uint32_t)UpdateOffsets) == 0 && buffer_descriptor != VK_NULL_HANDLE && layouts.pipeline_layout != VK_NULL_HANDLE) {
			// Set 0 is right without the numbering below, because the buffer set comes first
			// whenever a declaration has buffers.
			if(!update_buffers(0)) return false;
			update_mask = UpdateNone;
			return true;
		}
		if(update_mask & UpdateBarriers) update_barriers();
		// Barriers can be flushed with no kernel or pipeline bound. The descriptor bits stay set
		// for the first update after a declaration arrives.
		if(layouts.pipeline_layout == VK_NULL_HANDLE) return true;
		VkDevice device = adapter->getDevice();

		// sets in the order buffers, images, samplers, tracings, texels, tables; absent kinds take no number
		uint32_t buffer_set = 0;
		// With uniforms and samplers but no images, the buffer set is 0, image_set and sampler_set
		// are both 1, and tracing_set is 2. The number shared with an absent kind does no harm,
		// since that kind's block is skipped.
		uint32_t image_set = buffer_set + ((num_uniforms + num_storages) ? 1 : 0);
		uint32_t sampler_set = image_set + ((num_textures + num_surfaces) ? 1 : 0);
		uint32_t tracing_set = sampler_set + ((num_samplers) ? 1 : 0);
		uint32_t texel_set = tracing_set + ((num_tracings) ? 1 : 0);
		uint32_t table_set = texel_set + ((num_texels) ? 1 : 0);

		VkWriteDescriptorSet writes[NumWrites];
		VkDescriptorImageInfo image_infos[NumWrites];
		VkDescriptorBufferInfo buffer_infos[NumWrites];
		uint32_t num_writes = 0;

		if((update_mask & UpdateSamplers) && num_samplers && all_bound(sampler_states, num_samplers)) {
			// A new set per change: earlier commands of this command buffer still refer to the old
			// one, which must stay as it was until they have run.
			sampler_descriptor = context->allocateDescriptor(layouts.sampler_layout);
			if(sampler_descriptor == VK_NULL_HANDLE) {
				Log::printf(Log::Error, "%s::update(): can't allocate sampler descriptor\n", getName());
				return false;
			}
			for(uint32_t i = 0; i < num_samplers; i++) image_infos[i] = { sampler_states[i], VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED };
			for(uint32_t p = 0; p < num_samplers;) {
				// The length is clipped to the slots left. With 5 samplers, a length of 3 at slot
				// 0 and 4 at slot 3, the writes cover 3 and then 2 slots, at bindings
				// sampler_offset and sampler_offset + 3.
				uint32_t n = std::min(array_size(sampler_arrays, p), num_samplers - p);
				writes[num_writes] = get_write(sampler_descriptor, sampler_offset + p, n, VK_DESCRIPTOR_TYPE_SAMPLER);
				writes[num_writes++].pImageInfo = image_infos + p;
				p += n;
			}
			adapter->vkUpdateDescriptorSets(device, num_writes, writes, 0, nullptr);
			adapter->vkCmdBindDescriptorSets(command, pipeline_bind_point, layouts.pipeline_layout, sampler_set, 1, &sampler_descriptor, 0, nullptr);
			// The write array is shared by the blocks below, so each one hands it on empty.
			num_writes = 0;
		}

		// Textures and surfaces share one set, so a change in either kind rewrites both.
		if((update_mask & UpdateImages) && (num_textures + num_surfaces) && all_bound(texture_views, num_textures) && all_bound(surface_views, num_surfaces)) {
			image_descriptor = context->allocateDescriptor(layouts.image_layout);
			if(image_descriptor == VK_NULL_HANDLE) {
				Log::printf(Log::Error, "%s::update(): can't allocate image descriptor\n", getName());
				return false;
			}
			for(uint32_t i = 0; i < num_textures; i++) image_infos[i] = { VK_NULL_HANDLE, texture_views[i], texture_layouts[i] };
			for(uint32_t p = 0; p < num_textures;) {
				uint32_t n = std::min(array_size(texture_arrays, p), num_textures - p);
				writes[num_writes] = get_write(image_descriptor, texture_offset + p, n, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE);
				writes[num_writes++].pImageInfo = image_infos + p;
				p += n;
			}
			// The surface records follow the texture records in the same array, because the writes
			// of both point into it until vkUpdateDescriptorSets runs.
			VkDescriptorImageInfo *surface_infos = image_infos + num_textures;
			for(uint32_t i = 0; i < num_surfaces; i++) surface_infos[i] = { VK_NULL_HANDLE, surface_views[i], VK_IMAGE_LAYOUT_GENERAL };
			for(uint32_t p = 0; p < num_surfaces;) {
				uint32_t n = std::min(array_size(surface_arrays, p), num_surfaces - p);
				writes[num_writes] = get_write(image_descriptor, surface_offset + p, n, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE);
				writes[num_writes++].pImageInfo = surface_infos + p;
				p += n;
			}
			adapter->vkUpdateDescriptorSets(device, num_writes, writes, 0, nullptr);
			adapter->vkCmdBindDescriptorSets(command, pipeline_bind_point, layouts.pipeline_layout, image_set, 1, &image_descriptor, 0, nullptr);
			num_writes = 0;
		}

		bool buffers = (num_uniforms + num_storages) != 0;
		if((update_mask & UpdateBuffers) && buffers) {
			buffer_descriptor = context->allocateDescriptor(layouts.buffer_layout);
			if(buffer_descriptor == VK_NULL_HANDLE) {
				Log::printf(Log::Error, "%s::update(): can't allocate buffer descriptor\n", getName());
				return false;
			}
			for(uint32_t i = 0; i < num_uniforms; i++) {
				if(uniform_buffers[i] == VK_NULL_HANDLE) continue;
				// The base offset is 0 and the range is one piece. A dynamic offset of 512 with a
				// size of 64 makes the shader see bytes 512 to 575 of the buffer.
				buffer_infos[num_writes] = { uniform_buffers[i], 0, uniforms[i].size };
				writes[num_writes] = get_write(buffer_descriptor, uniform_offset + i, 1, (uniform_flags[i] & BindFlagFixed) ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER : VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC);
				// Records are indexed by the write and not by the slot, since empty slots are
				// skipped.
				writes[num_writes].pBufferInfo = buffer_infos + num_writes;
				num_writes++;
			}
			for(uint32_t i = 0; i < num_storages; i++) {
				if(storage_buffers[i] == VK_NULL_HANDLE) continue;
				buffer_infos[num_writes] = { storage_buffers[i], 0, storages[i].size };
				writes[num_writes] = get_write(buffer_descriptor, storage_offset + i, 1, (storage_flags[i] & BindFlagFixed) ? VK_DESCRIPTOR_TYPE_STORAGE_BUFFER : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC);
				writes[num_writes].pBufferInfo = buffer_infos + num_writes;
				num_writes++;
			}
			if(num_writes) adapter->vkUpdateDescriptorSets(device, num_writes, writes, 0, nullptr);
			num_writes = 0;
		}
		// Reached after a new set was written, and also when offsets changed together with another
		// kind, which the short path above does not take.
		if((update_mask & (UpdateBuffers | UpdateOffsets)) && buffers && buffer_descriptor != VK_NULL_HANDLE) {
			if(!update_buffers(buffer_set)) return false;
		}

		if((update_mask & UpdateTracings) && num_tracings && all_bound(tracing_structures, num_tracings)) {
			tracing_descriptor = context->allocateDescriptor(layouts.tracing_layout);
			if(tracing_descriptor == VK_NULL_HANDLE) {
				Log::printf(Log::Error, "%s::update(): can't allocate tracing descriptor\n", getName());
				return false;
			}
			VkWriteDescriptorSetAccelerationStructureKHR structures[NumTracings];
			for(uint32_t i = 0; i < num_tracings; i++) {
				if(tracing_structures[i] == VK_NULL_HANDLE) continue;
				// Acceleration structures travel in a structure chained through pNext. Its count
				// must equal the descriptorCount of the write, 1 here, and the array must live
				// until the update call.
				structures[num_writes] = VK::structure<VkWriteDescriptorSetAccelerationStructureKHR>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET_ACCELERATION_STRUCTURE_KHR);
				structures[num_writes].accelerationStructureCount = 1;
				structures[num_writes].pAccelerationStructures = tracing_structures + i;
				writes[num_writes] = get_write(tracing_descriptor, tracing_offset + i, 1, VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR);
				writes[num_writes].pNext = structures + num_writes;
				num_writes++;
			}
			if(num_writes) adapter->vkUpdateDescriptorSets(device, num_writes, writes, 0, nullptr);
			adapter->vkCmdBindDescriptorSets(command, pipeline_bind_point, layouts.pipeline_layout, tracing_set, 1, &tracing_descriptor, 0, nullptr);
			num_writes = 0;
		}

		if((update_mask & UpdateTexels) && num_texels && all_bound(texel_views, num_texels)) {
			texel_descriptor = context->allocateDescriptor(layouts.texel_layout);
			if(texel_descriptor == VK_NULL_HANDLE) {
				Log::printf(Log::Error, "%s::update(): can't allocate texel descriptor\n", getName());
				return false;
			}
			for(uint32_t i = 0; i < num_texels; i++) {
				if(texel_views[i] == VK_NULL_HANDLE) continue;
				writes[num_writes] = get_write(texel_descriptor, texel_offset + i, 1, VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER);
				// Points straight at the slot array, so no copy of the view is needed.
				writes[num_writes].pTexelBufferView = texel_views + i;
				num_writes++;
			}
			if(num_writes) adapter->vkUpdateDescriptorSets(device, num_writes, writes, 0, nullptr);
			adapter->vkCmdBindDescriptorSets(command, pipeline_bind_point, layouts.pipeline_layout, texel_set, 1, &texel_descriptor, 0, nullptr);
			num_writes = 0;
		}

		if((update_mask & UpdateTables) && num_tables && all_bound(table_descriptors, num_tables)) {
			// One call binds consecutive sets: with table_set 2 and 3 tables they take the numbers
			// 2, 3 and 4. The handles must therefore be contiguous and all non-null.
			adapter->vkCmdBindDescriptorSets(command, pipeline_bind_point, layouts.pipeline_layout, table_set, num_tables, table_descriptors, 0, nullptr);
		}

		update_mask = UpdateNone;
		return true;
	}

} // namespace Pelk
