// The binding block of the Vulkan recorders.
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

		constexpr VkAccessFlags ShaderAccess = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;

		inline uint32_t array_size(const uint8_t *arrays, uint32_t index) {
			uint32_t ret = (arrays) ? arrays[index] : 0;
			return (ret) ? ret : 1;
		}

		inline VkWriteDescriptorSet get_write(VkDescriptorSet set, uint32_t binding, uint32_t count, VkDescriptorType type) {
			VkWriteDescriptorSet ret = VK::structure<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
			ret.dstSet = set;
			ret.dstBinding = binding;
			ret.dstArrayElement = 0;
			ret.descriptorCount = count;
			ret.descriptorType = type;
			return ret;
		}

	} // namespace

	/*
	 */
	VKBindings::VKBindings(const char *name, const char *object, VKContext *context, bool graphics) : name(name), object(object), context(context), graphics(graphics) {
		if(context == nullptr) return;
		adapter = context->getAdapter();
		command = context->getCommand(false);
	}

	bool VKBindings::failed(const char *operation, const char *text) const {
		#if PELK_DEBUG
			fprintf(stderr, "%s::%s(): %s\n", name, operation, text);
			abort();
		#else
			Log::printf(Log::Error, "%s::%s(): %s\n", name, operation, text);
		#endif
		return false;
	}

	bool VKBindings::check_range(const char *operation, uint32_t index, uint32_t num, uint32_t count, const char *text) const {
		if(layouts.pipeline_layout == VK_NULL_HANDLE) {
			char message[64];
			snprintf(message, sizeof(message), "%s is null", object);
			return failed(operation, message);
		}
		return check(num <= count && index <= count - num, operation, text);
	}

	/*
	 */
	void VKBindings::setDeclaration(const KernelDeclaration *d, const Layouts &l, VkPipelineBindPoint bind_point) {
		declaration = d;
		layouts = l;
		pipeline_bind_point = bind_point;
		num_samplers = d->num_samplers;
		sampler_offset = d->sampler_offset;
		sampler_arrays = d->sampler_arrays;
		num_textures = d->num_textures;
		texture_offset = d->texture_offset;
		texture_arrays = d->texture_arrays;
		num_surfaces = d->num_surfaces;
		surface_offset = d->surface_offset;
		surface_arrays = d->surface_arrays;
		num_uniforms = d->num_uniforms;
		uniform_offset = d->uniform_offset;
		uniform_flags = d->uniform_flags;
		num_storages = d->num_storages;
		storage_offset = d->storage_offset;
		storage_flags = d->storage_flags;
		num_tracings = d->num_tracings;
		tracing_offset = d->tracing_offset;
		num_texels = d->num_texels;
		texel_offset = d->texel_offset;
		num_tables = d->num_tables;
		update_mask = UpdateAll;
		sampler_descriptor = VK_NULL_HANDLE;
		image_descriptor = VK_NULL_HANDLE;
		buffer_descriptor = VK_NULL_HANDLE;
		tracing_descriptor = VK_NULL_HANDLE;
		texel_descriptor = VK_NULL_HANDLE;
	}

	void VKBindings::clearDeclaration() {
		declaration = nullptr;
		layouts = Layouts();
		buffer_descriptor = VK_NULL_HANDLE;
	}

	/*
	 */
	void VKBindings::setSampler(uint32_t index, Sampler *sampler) {
		if(!check_range("setSampler", index, 1, num_samplers, "invalid sampler index")) return;
		VKSampler *s = cast<VKSampler>(sampler);
		if(s == nullptr) return;
		if(!check(s->isCreated(), "setSampler", "sampler is not created")) return;
		if(sampler_states[index] != s->getSamplerState()) {
			sampler_states[index] = s->getSamplerState();
			update_mask |= UpdateSamplers;
		}
	}

	void VKBindings::setSamplers(uint32_t index, Sampler **samplers, uint32_t num) {
		if(!check_range("setSamplers", index, num, num_samplers, "invalid samplers range")) return;
		if(samplers == nullptr) return;
		for(uint32_t i = 0; i < num; i++) {
			VKSampler *s = cast<VKSampler>(samplers[i]);
			if(s == nullptr) continue;
			if(!check(s->isCreated(), "setSamplers", "sampler is not created")) continue;
			if(sampler_states[index + i] != s->getSamplerState()) {
				sampler_states[index + i] = s->getSamplerState();
				update_mask |= UpdateSamplers;
			}
		}
	}

	/*
	 */
	VkImageLayout VKBindings::get_texture_layout(VKTexture *texture, VkImageLayout layout) {
		// a depth texture attached read-only to the open target is sampled as it is
		if(graphics && texture->getTextureLayout() == VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL) return VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL;
		barrier(texture, layout);
		return layout;
	}

	void VKBindings::set_texture(const char *operation, uint32_t index, VKTexture *texture) {
		if(!check(texture->isCreated(), operation, "texture is not created")) return;
		VkImageLayout layout = get_texture_layout(texture, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
		VkImageView view = texture->getTextureView();
		if(texture_views[index] != view || texture_layouts[index] != layout) {
			texture_views[index] = view;
			texture_layouts[index] = layout;
			update_mask |= UpdateTextures;
		}
	}

	void VKBindings::setTexture(uint32_t index, Texture *texture) {
		if(!check_range("setTexture", index, 1, num_textures, "invalid texture index")) return;
		VKTexture *t = cast<VKTexture>(texture);
		if(t) set_texture("setTexture", index, t);
	}

	void VKBindings::setTexture(uint32_t index, Texture *texture, const Slice &slice) {
		if(!check_range("setTexture", index, 1, num_textures, "invalid texture index")) return;
		VKTexture *t = cast<VKTexture>(texture);
		if(t == nullptr) return;
		if(!check(t->isCreated(), "setTexture", "texture is not created")) return;
		if(!check(t->check(slice), "setTexture", "invalid texture slice")) return;
		const Slice whole = t->getSlice();
		if(slice.face == whole.face && slice.faces == whole.faces && slice.layer == whole.layer && slice.layers == whole.layers && slice.mipmap == whole.mipmap && slice.mipmaps == whole.mipmaps) {
			set_texture("setTexture", index, t);
			return;
		}
		VkImageLayout layout = get_texture_layout(t, VK_IMAGE_LAYOUT_GENERAL);
		VkImageView view = t->getTextureView(slice, FormatUnknown);
		if(view == VK_NULL_HANDLE) return;
		context->releaseImageView(view);
		texture_views[index] = view;
		texture_layouts[index] = layout;
		update_mask |= UpdateTextures;
	}

	void VKBindings::setTextures(uint32_t index, Texture **textures, uint32_t num) {
		if(!check_range("setTextures", index, num, num_textures, "invalid textures range")) return;
		if(textures == nullptr) return;
		for(uint32_t i = 0; i < num; i++) {
			VKTexture *t = cast<VKTexture>(textures[i]);
			if(t) set_texture("setTextures", index + i, t);
		}
	}

	/*
	 */
	void VKBindings::set_surface(const char *operation, uint32_t index, VKTexture *texture) {
		if(!check(texture->isCreated(), operation, "texture is not created")) return;
		if(!check(texture->hasFlag(Texture::FlagSurface), operation, "invalid texture")) return;
		barrier(texture, VK_IMAGE_LAYOUT_GENERAL);
		VkImageView view = texture->getTextureView();
		if(surface_views[index] != view) {
			surface_views[index] = view;
			update_mask |= UpdateSurfaces;
		}
	}

	void VKBindings::setSurfaceTexture(uint32_t index, Texture *texture) {
		if(!check_range("setSurfaceTexture", index, 1, num_surfaces, "invalid texture index")) return;
		VKTexture *t = cast<VKTexture>(texture);
		if(t) set_surface("setSurfaceTexture", index, t);
	}

	void VKBindings::setSurfaceTexture(uint32_t index, Texture *texture, const Slice &slice, Format format) {
		if(!check_range("setSurfaceTexture", index, 1, num_surfaces, "invalid texture index")) return;
		VKTexture *t = cast<VKTexture>(texture);
		if(t == nullptr) return;
		if(!check(t->isCreated(), "setSurfaceTexture", "texture is not created")) return;
		if(!check(t->hasFlag(Texture::FlagSurface), "setSurfaceTexture", "invalid texture")) return;
		if(!check(t->check(slice), "setSurfaceTexture", "invalid texture slice")) return;
		const Slice whole = t->getSlice();
		bool whole_slice = (slice.face == whole.face && slice.faces == whole.faces && slice.layer == whole.layer && slice.layers == whole.layers && slice.mipmap == whole.mipmap && slice.mipmaps == whole.mipmaps);
		if(whole_slice && (format == FormatUnknown || format == t->getFormat())) {
			set_surface("setSurfaceTexture", index, t);
			return;
		}
		barrier(t, VK_IMAGE_LAYOUT_GENERAL);
		VkImageView view = t->getTextureView(slice, format);
		if(view == VK_NULL_HANDLE) return;
		context->releaseImageView(view);
		surface_views[index] = view;
		update_mask |= UpdateSurfaces;
	}

	void VKBindings::setSurfaceTextures(uint32_t index, Texture **textures, uint32_t num) {
		if(!check_range("setSurfaceTextures", index, num, num_surfaces, "invalid textures range")) return;
		if(textures == nullptr) return;
		for(uint32_t i = 0; i < num; i++) {
			VKTexture *t = cast<VKTexture>(textures[i]);
			if(t) set_surface("setSurfaceTextures", index + i, t);
		}
	}

	/*
	 */
	void *VKBindings::get_data(bool storage, uint32_t index, size_t size) {
		const char *operation = (storage) ? "getStorageData" : "getUniformData";
		if(!check_range(operation, index, 1, (storage) ? num_storages : num_uniforms, (storage) ? "invalid storage index" : "invalid uniform index")) return nullptr;
		uint32_t alignment = (storage) ? adapter->getStorageAlignment() : adapter->getUniformAlignment();
		VK::BufferPtr ptr = context->getUniformBuffer(alignment, size);
		if(ptr.data == nullptr) {
			Log::printf(Log::Error, "%s::%s(): can't get uniform buffer\n", name, operation);
			return nullptr;
		}
		VkBuffer *buffers = (storage) ? storage_buffers : uniform_buffers;
		uint32_t *offsets = (storage) ? storage_offsets : uniform_offsets;
		uint32_t *sizes = (storage) ? storage_sizes : uniform_sizes;
		if(buffers[index] == ptr.buffer && sizes[index] == (uint32_t)size) update_mask |= (storage) ? (uint32_t)UpdateStorageOffsets : (uint32_t)UpdateUniformOffsets;
		else update_mask |= (storage) ? (uint32_t)UpdateStorages : (uint32_t)UpdateUniforms;
		buffers[index] = ptr.buffer;
		offsets[index] = (uint32_t)ptr.offset;
		sizes[index] = (uint32_t)size;
		return ptr.data;
	}

	void *VKBindings::getUniformData(uint32_t index, size_t size) {
		return get_data(false, index, size);
	}

	void VKBindings::setUniformData(uint32_t index, const void *src, size_t size) {
		void *data = get_data(false, index, size);
		if(data) memcpy(data, src, size);
	}

	void *VKBindings::getStorageData(uint32_t index, size_t size) {
		return get_data(true, index, size);
	}

	void VKBindings::setStorageData(uint32_t index, const void *src, size_t size) {
		void *data = get_data(true, index, size);
		if(data) memcpy(data, src, size);
	}

	/*
	 */
	void VKBindings::set_buffer(bool storage, uint32_t index, Buffer *buffer, size_t offset, size_t size) {
		const char *operation = (storage) ? "setStorageBuffer" : "setUniformBuffer";
		if(!check_range(operation, index, 1, (storage) ? num_storages : num_uniforms, (storage) ? "invalid storage index" : "invalid uniform index")) return;
		VkBuffer *buffers = (storage) ? storage_buffers : uniform_buffers;
		uint32_t *offsets = (storage) ? storage_offsets : uniform_offsets;
		uint32_t *sizes = (storage) ? storage_sizes : uniform_sizes;
		VKBuffer *b = cast<VKBuffer>(buffer);
		if(b == nullptr) {
			// an empty slot gets no descriptor at the next write of the set
			buffers[index] = VK_NULL_HANDLE;
			offsets[index] = 0;
			sizes[index] = 0;
			return;
		}
		if(!check(b->isCreated(), operation, "buffer is not created")) return;
		if(!check(b->hasFlag((storage) ? Buffer::FlagStorage : Buffer::FlagUniform), operation, "invalid buffer")) return;
		if(!check(offset <= b->getSize(), operation, "invalid buffer offset")) return;
		if(size == 0) {
			// a whole storage binding stops at the driver's range
			size = b->getSize() - offset;
			if(storage) size = std::min<size_t>(size, adapter->getLimits().maxStorageBufferRange);
		}
		VkBuffer vk_buffer = b->getBuffer();
		if(buffers[index] != vk_buffer || sizes[index] != (uint32_t)size) update_mask |= (storage) ? (uint32_t)UpdateStorages : (uint32_t)UpdateUniforms;
		else if(offsets[index] != (uint32_t)offset) update_mask |= (storage) ? (uint32_t)UpdateStorageOffsets : (uint32_t)UpdateUniformOffsets;
		buffers[index] = vk_buffer;
		offsets[index] = (uint32_t)offset;
		sizes[index] = (uint32_t)size;
		barrier(b, (storage) ? ShaderAccess : (VkAccessFlags)VK_ACCESS_UNIFORM_READ_BIT);
	}

	void VKBindings::setUniformBuffer(uint32_t index, Buffer *buffer, size_t offset, size_t size) {
		set_buffer(false, index, buffer, offset, size);
	}

	void VKBindings::setUniformBuffers(uint32_t index, Buffer **buffers, uint32_t num, const size_t *offsets) {
		if(!check_range("setUniformBuffers", index, num, num_uniforms, "invalid uniforms range")) return;
		if(buffers == nullptr) return;
		for(uint32_t i = 0; i < num; i++) {
			if(buffers[i]) set_buffer(false, index + i, buffers[i], (offsets) ? offsets[i] : 0, 0);
		}
	}

	void VKBindings::setStorageBuffer(uint32_t index, Buffer *buffer, size_t offset, size_t size) {
		set_buffer(true, index, buffer, offset, size);
	}

	void VKBindings::setStorageBuffers(uint32_t index, Buffer **buffers, uint32_t num, const size_t *offsets) {
		if(!check_range("setStorageBuffers", index, num, num_storages, "invalid storages range")) return;
		if(buffers == nullptr) return;
		for(uint32_t i = 0; i < num; i++) {
			if(buffers[i]) set_buffer(true, index + i, buffers[i], (offsets) ? offsets[i] : 0, 0);
		}
	}

	void VKBindings::set_offset(bool storage, uint32_t index, size_t offset, bool relative) {
		const char *operation = (storage) ? "setStorageOffset" : "setUniformOffset";
		if(!check_range(operation, index, 1, (storage) ? num_storages : num_uniforms, (storage) ? "invalid storage index" : "invalid uniform index")) return;
		VkBuffer *buffers = (storage) ? storage_buffers : uniform_buffers;
		uint32_t *offsets = (storage) ? storage_offsets : uniform_offsets;
		if(!check(buffers[index] != VK_NULL_HANDLE, operation, "buffer is null")) return;
		uint32_t value = (relative) ? offsets[index] + (uint32_t)offset : (uint32_t)offset;
		if(relative || value != offsets[index]) update_mask |= (storage) ? (uint32_t)UpdateStorageOffsets : (uint32_t)UpdateUniformOffsets;
		offsets[index] = value;
	}

	void VKBindings::setUniformOffset(uint32_t index, size_t offset, bool relative) {
		set_offset(false, index, offset, relative);
	}

	void VKBindings::setStorageOffset(uint32_t index, size_t offset, bool relative) {
		set_offset(true, index, offset, relative);
	}

	/*
	 */
	void VKBindings::setTracing(uint32_t index, Tracing *tracing) {
		if(!check_range("setTracing", index, 1, num_tracings, "invalid tracing index")) return;
		VKTracing *t = cast<VKTracing>(tracing);
		if(t == nullptr) return;
		if(!check(t->isCreated(), "setTracing", "tracing is not created")) return;
		if(tracings[index] != t->getAccelerationStructure()) {
			tracings[index] = t->getAccelerationStructure();
			update_mask |= UpdateTracings;
		}
	}

	void VKBindings::setTracings(uint32_t index, Tracing **list, uint32_t num) {
		if(!check_range("setTracings", index, num, num_tracings, "invalid tracings range")) return;
		if(list == nullptr) return;
		for(uint32_t i = 0; i < num; i++) {
			if(list[i]) setTracing(index + i, list[i]);
		}
	}

	void VKBindings::setTexelBuffer(uint32_t index, Buffer *buffer) {
		if(!check_range("setTexelBuffer", index, 1, num_texels, "invalid texel index")) return;
		VKBuffer *b = cast<VKBuffer>(buffer);
		if(b == nullptr) return;
		if(!check(b->isCreated(), "setTexelBuffer", "buffer is not created")) return;
		if(!check(b->hasFlag(Buffer::FlagTexel) && b->getBufferView() != VK_NULL_HANDLE, "setTexelBuffer", "invalid buffer")) return;
		if(texel_views[index] != b->getBufferView()) {
			texel_views[index] = b->getBufferView();
			update_mask |= UpdateTexels;
		}
		barrier(b, VK_ACCESS_SHADER_READ_BIT);
	}

	void VKBindings::setTexelBuffers(uint32_t index, Buffer **buffers, uint32_t num) {
		if(!check_range("setTexelBuffers", index, num, num_texels, "invalid texels range")) return;
		if(buffers == nullptr) return;
		for(uint32_t i = 0; i < num; i++) {
			if(buffers[i]) setTexelBuffer(index + i, buffers[i]);
		}
	}

	/*
	 */
	void VKBindings::set_table(const char *operation, uint32_t index, TableType type, VkDescriptorSet set) {
		if(!check(declaration->table_types[index] == type, operation, "invalid table type")) return;
		if(table_descriptors[index] != set) {
			table_descriptors[index] = set;
			update_mask |= UpdateTables;
		}
	}

	void VKBindings::setTextureTable(uint32_t index, TextureTable *table) {
		if(!check_range("setTextureTable", index, 1, num_tables, "invalid table index")) return;
		VKTextureTable *t = cast<VKTextureTable>(table);
		if(t == nullptr) return;
		if(!check(t->isCreated(), "setTextureTable", "table is not created")) return;
		set_table("setTextureTable", index, TableTypeTexture, t->getDescriptorSet());
	}

	void VKBindings::setTextureTables(uint32_t index, TextureTable **tables, uint32_t num) {
		if(!check_range("setTextureTables", index, num, num_tables, "invalid tables range")) return;
		if(tables == nullptr) return;
		for(uint32_t i = 0; i < num; i++) {
			if(tables[i]) setTextureTable(index + i, tables[i]);
		}
	}

	void VKBindings::setStorageTable(uint32_t index, BufferTable *table) {
		if(!check_range("setStorageTable", index, 1, num_tables, "invalid table index")) return;
		VKBufferTable *t = cast<VKBufferTable>(table);
		if(t == nullptr) return;
		if(!check(t->isCreated(), "setStorageTable", "table is not created")) return;
		set_table("setStorageTable", index, TableTypeStorage, t->getDescriptorSet());
	}

	void VKBindings::setStorageTables(uint32_t index, BufferTable **tables, uint32_t num) {
		if(!check_range("setStorageTables", index, num, num_tables, "invalid tables range")) return;
		if(tables == nullptr) return;
		for(uint32_t i = 0; i < num; i++) {
			if(tables[i]) setStorageTable(index + i, tables[i]);
		}
	}

	/*
	 */
	void *VKBindings::getIndirectData(size_t size) {
		VK::BufferPtr ptr = context->getUploadBuffer(32, size);
		if(ptr.data == nullptr) {
			Log::printf(Log::Error, "%s::getIndirectData(): can't get upload buffer\n", name);
			indirect_buffer = VK_NULL_HANDLE;
			indirect_offset = 0;
			return nullptr;
		}
		indirect_buffer = ptr.buffer;
		indirect_offset = (uint32_t)ptr.offset;
		return ptr.data;
	}

	void VKBindings::setIndirectData(const void *src, size_t size) {
		void *data = getIndirectData(size);
		if(data) memcpy(data, src, size);
	}

	void VKBindings::setIndirectBuffer(Buffer *buffer, size_t offset) {
		VKBuffer *b = cast<VKBuffer>(buffer);
		if(b == nullptr) {
			indirect_buffer = VK_NULL_HANDLE;
			indirect_offset = 0;
			return;
		}
		if(!check(b->isCreated(), "setIndirectBuffer", "buffer is not created")) return;
		if(!check(b->hasFlag(Buffer::FlagIndirect), "setIndirectBuffer", "invalid buffer")) return;
		indirect_buffer = b->getBuffer();
		indirect_offset = (uint32_t)offset;
		barrier(b, VK_ACCESS_INDIRECT_COMMAND_READ_BIT);
	}

	void VKBindings::setIndirectOffset(size_t offset, bool relative) {
		if(relative) indirect_offset += (uint32_t)offset;
		else indirect_offset = (uint32_t)offset;
	}

	/*
	 */
	void VKBindings::barrier(VKTexture *texture, VkImageLayout layout) {
		if(!check(num_image_barriers < NumBarriers, "barrier", "barrier overflow")) return;
		VkImageMemoryBarrier &record = image_barriers[num_image_barriers];
		if(!texture->setTextureLayout(record, layout, false)) return;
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

	void VKBindings::barrier(Texture *texture) {
		VKTexture *t = cast<VKTexture>(texture);
		if(t == nullptr) return;
		if(!check(t->isCreated(), "barrier", "texture is not created")) return;
		if(!check(num_image_barriers < NumBarriers, "barrier", "barrier overflow")) return;
		VkImageLayout layout = t->getTextureLayout();
		VkAccessFlags access = (layout == VK_IMAGE_LAYOUT_GENERAL) ? ShaderAccess : (VkAccessFlags)VK_ACCESS_SHADER_READ_BIT;
		// the whole texture: a barrier on one level would leave the others unordered
		VK::barrier(image_barriers[num_image_barriers++], t->getTexture(), access, access, layout, layout, t->getSubresource());
		src_access_mask |= access;
		dest_access_mask |= access;
		update_mask |= UpdateBarriers;
	}

	void VKBindings::barrier(Buffer *buffer) {
		VKBuffer *b = cast<VKBuffer>(buffer);
		if(b == nullptr) return;
		if(!check(b->isCreated(), "barrier", "buffer is not created")) return;
		if(!check(num_buffer_barriers < NumBarriers, "barrier", "barrier overflow")) return;
		VK::barrier(buffer_barriers[num_buffer_barriers++], b->getBuffer(), ShaderAccess, ShaderAccess, 0, b->getSize());
		b->setBufferAccess(ShaderAccess);
		src_access_mask |= ShaderAccess;
		dest_access_mask |= ShaderAccess;
		update_mask |= UpdateBarriers;
	}

	void VKBindings::barrier(Texture **textures, uint32_t num) {
		if(textures == nullptr) return;
		for(uint32_t i = 0; i < num; i++) {
			if(i > 0 && textures[i] == textures[i - 1]) continue;
			barrier(textures[i]);
		}
	}

	void VKBindings::barrier(Buffer **buffers, uint32_t num) {
		if(buffers == nullptr) return;
		for(uint32_t i = 0; i < num; i++) {
			if(i > 0 && buffers[i] == buffers[i - 1]) continue;
			barrier(buffers[i]);
		}
	}

	/*
	 */
	void VKBindings::update_barriers() {
		if(!(update_mask & UpdateBarriers) || num_image_barriers + num_buffer_barriers == 0) return;
		if(render_pass) {
			// a barrier inside a render pass is invalid: applications flush before the target begins
			if(!render_pass_reported) {
				render_pass_reported = true;
				failed("update", "barrier inside render pass");
			}
		} else {
			VkPipelineStageFlags src_stages = VK::getPipelineStageMask(src_access_mask);
			VkPipelineStageFlags dest_stages = VK::getPipelineStageMask(dest_access_mask);
			if(compute_stages) {
				src_stages &= ComputeStageMask;
				dest_stages &= ComputeStageMask;
			}
			if(src_stages && dest_stages) {
				adapter->vkCmdPipelineBarrier(command, src_stages, dest_stages, 0, 0, nullptr, num_buffer_barriers, buffer_barriers, num_image_barriers, image_barriers);
			}
		}
		num_image_barriers = 0;
		num_buffer_barriers = 0;
		src_access_mask = 0;
		dest_access_mask = 0;
		update_mask &= ~(uint32_t)UpdateBarriers;
	}

	bool VKBindings::update_buffers(uint32_t set) {
		uint32_t offsets[NumUniforms + NumStorages];
		uint32_t num_offsets = 0;
		for(uint32_t i = 0; i < num_uniforms; i++) {
			if(!(uniform_flags[i] & BindFlagFixed)) offsets[num_offsets++] = uniform_offsets[i];
			else if(uniform_offsets[i] != 0) {
				Log::printf(Log::Error, "%s::update(): dynamic %u uniform offset\n", name, i);
				return false;
			}
		}
		for(uint32_t i = 0; i < num_storages; i++) {
			if(!(storage_flags[i] & BindFlagFixed)) offsets[num_offsets++] = storage_offsets[i];
			else if(storage_offsets[i] != 0) {
				Log::printf(Log::Error, "%s::update(): dynamic %u storage offset\n", name, i);
				return false;
			}
		}
		adapter->vkCmdBindDescriptorSets(command, pipeline_bind_point, layouts.pipeline_layout, set, 1, &buffer_descriptor, num_offsets, offsets);
		return true;
	}

	bool VKBindings::update() {
		if(update_mask == UpdateNone) return true;
		// per-draw ring data: only the buffer set's dynamic offsets change
		if((update_mask & ~(uint32_t)UpdateOffsets) == 0 && buffer_descriptor != VK_NULL_HANDLE && layouts.pipeline_layout != VK_NULL_HANDLE) {
			if(!update_buffers(0)) return false;
			update_mask = UpdateNone;
			return true;
		}
		if(update_mask & UpdateBarriers) update_barriers();
		if(layouts.pipeline_layout == VK_NULL_HANDLE) return true;
		VkDevice device = adapter->getDevice();

		// sets in the order buffers, images, samplers, tracings, texels, tables; absent kinds take no number
		uint32_t buffer_set = 0;
		uint32_t image_set = buffer_set + ((num_uniforms + num_storages) ? 1 : 0);
		uint32_t sampler_set = image_set + ((num_textures + num_surfaces) ? 1 : 0);
		uint32_t tracing_set = sampler_set + ((num_samplers) ? 1 : 0);
		uint32_t texel_set = tracing_set + ((num_tracings) ? 1 : 0);
		uint32_t table_set = texel_set + ((num_texels) ? 1 : 0);

		VkWriteDescriptorSet writes[NumWrites];
		VkDescriptorImageInfo image_infos[NumWrites];
		VkDescriptorBufferInfo buffer_infos[NumWrites];
		uint32_t num_writes = 0;

		if((update_mask & UpdateSamplers) && num_samplers) {
			sampler_descriptor = context->allocateDescriptor(layouts.sampler_layout);
			if(sampler_descriptor == VK_NULL_HANDLE) {
				Log::printf(Log::Error, "%s::update(): can't allocate sampler descriptor\n", name);
				return false;
			}
			for(uint32_t i = 0; i < num_samplers; i++) image_infos[i] = { sampler_states[i], VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED };
			for(uint32_t p = 0; p < num_samplers;) {
				uint32_t n = std::min(array_size(sampler_arrays, p), num_samplers - p);
				writes[num_writes] = get_write(sampler_descriptor, sampler_offset + p, n, VK_DESCRIPTOR_TYPE_SAMPLER);
				writes[num_writes++].pImageInfo = image_infos + p;
				p += n;
			}
			adapter->vkUpdateDescriptorSets(device, num_writes, writes, 0, nullptr);
			adapter->vkCmdBindDescriptorSets(command, pipeline_bind_point, layouts.pipeline_layout, sampler_set, 1, &sampler_descriptor, 0, nullptr);
			num_writes = 0;
		}

		if((update_mask & UpdateImages) && (num_textures + num_surfaces)) {
			image_descriptor = context->allocateDescriptor(layouts.image_layout);
			if(image_descriptor == VK_NULL_HANDLE) {
				Log::printf(Log::Error, "%s::update(): can't allocate image descriptor\n", name);
				return false;
			}
			for(uint32_t i = 0; i < num_textures; i++) image_infos[i] = { VK_NULL_HANDLE, texture_views[i], texture_layouts[i] };
			for(uint32_t p = 0; p < num_textures;) {
				uint32_t n = std::min(array_size(texture_arrays, p), num_textures - p);
				writes[num_writes] = get_write(image_descriptor, texture_offset + p, n, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE);
				writes[num_writes++].pImageInfo = image_infos + p;
				p += n;
			}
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
				Log::printf(Log::Error, "%s::update(): can't allocate buffer descriptor\n", name);
				return false;
			}
			for(uint32_t i = 0; i < num_uniforms; i++) {
				if(uniform_buffers[i] == VK_NULL_HANDLE) continue;
				buffer_infos[num_writes] = { uniform_buffers[i], 0, uniform_sizes[i] };
				writes[num_writes] = get_write(buffer_descriptor, uniform_offset + i, 1, (uniform_flags[i] & BindFlagFixed) ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER : VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC);
				writes[num_writes].pBufferInfo = buffer_infos + num_writes;
				num_writes++;
			}
			for(uint32_t i = 0; i < num_storages; i++) {
				if(storage_buffers[i] == VK_NULL_HANDLE) continue;
				buffer_infos[num_writes] = { storage_buffers[i], 0, storage_sizes[i] };
				writes[num_writes] = get_write(buffer_descriptor, storage_offset + i, 1, (storage_flags[i] & BindFlagFixed) ? VK_DESCRIPTOR_TYPE_STORAGE_BUFFER : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC);
				writes[num_writes].pBufferInfo = buffer_infos + num_writes;
				num_writes++;
			}
			if(num_writes) adapter->vkUpdateDescriptorSets(device, num_writes, writes, 0, nullptr);
			num_writes = 0;
		}
		if((update_mask & (UpdateBuffers | UpdateOffsets)) && buffers && buffer_descriptor != VK_NULL_HANDLE) {
			if(!update_buffers(buffer_set)) return false;
		}

		if((update_mask & UpdateTracings) && num_tracings) {
			tracing_descriptor = context->allocateDescriptor(layouts.tracing_layout);
			if(tracing_descriptor == VK_NULL_HANDLE) {
				Log::printf(Log::Error, "%s::update(): can't allocate tracing descriptor\n", name);
				return false;
			}
			VkWriteDescriptorSetAccelerationStructureKHR structures[NumTracings];
			for(uint32_t i = 0; i < num_tracings; i++) {
				if(tracings[i] == VK_NULL_HANDLE) continue;
				structures[num_writes] = VK::structure<VkWriteDescriptorSetAccelerationStructureKHR>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET_ACCELERATION_STRUCTURE_KHR);
				structures[num_writes].accelerationStructureCount = 1;
				structures[num_writes].pAccelerationStructures = tracings + i;
				writes[num_writes] = get_write(tracing_descriptor, tracing_offset + i, 1, VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR);
				writes[num_writes].pNext = structures + num_writes;
				num_writes++;
			}
			if(num_writes) adapter->vkUpdateDescriptorSets(device, num_writes, writes, 0, nullptr);
			adapter->vkCmdBindDescriptorSets(command, pipeline_bind_point, layouts.pipeline_layout, tracing_set, 1, &tracing_descriptor, 0, nullptr);
			num_writes = 0;
		}

		if((update_mask & UpdateTexels) && num_texels) {
			texel_descriptor = context->allocateDescriptor(layouts.texel_layout);
			if(texel_descriptor == VK_NULL_HANDLE) {
				Log::printf(Log::Error, "%s::update(): can't allocate texel descriptor\n", name);
				return false;
			}
			for(uint32_t i = 0; i < num_texels; i++) {
				if(texel_views[i] == VK_NULL_HANDLE) continue;
				writes[num_writes] = get_write(texel_descriptor, texel_offset + i, 1, VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER);
				writes[num_writes].pTexelBufferView = texel_views + i;
				num_writes++;
			}
			if(num_writes) adapter->vkUpdateDescriptorSets(device, num_writes, writes, 0, nullptr);
			adapter->vkCmdBindDescriptorSets(command, pipeline_bind_point, layouts.pipeline_layout, texel_set, 1, &texel_descriptor, 0, nullptr);
			num_writes = 0;
		}

		if((update_mask & UpdateTables) && num_tables) {
			adapter->vkCmdBindDescriptorSets(command, pipeline_bind_point, layouts.pipeline_layout, table_set, num_tables, table_descriptors, 0, nullptr);
		}

		update_mask = UpdateNone;
		return true;
	}

} // namespace Pelk
