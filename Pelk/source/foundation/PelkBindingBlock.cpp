// The binding block of the recorders: checks, slots and the dirty mask.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <core/PelkLog.h>

#include "PelkBindingBlock.h"
#include "PelkBuffer.h"
#include "PelkSampler.h"
#include "PelkTexture.h"
#include "PelkTracing.h"

namespace Pelk {

	namespace {

		// A slice counts as whole when all six fields equal the texture's own slice. The setters
		// then send it down the path without a slice, so both ways of asking for the full texture
		// bind alike.
		bool is_whole(const Texture *texture, const Slice &slice) {
			const Slice whole = texture->getSlice();
			return (slice.face == whole.face && slice.faces == whole.faces && slice.layer == whole.layer && slice.layers == whole.layers && slice.mipmap == whole.mipmap && slice.mipmaps == whole.mipmaps);
		}

		// Uniforms and storages share the code below, and the storage flag picks which pair of
		// mask bits a change marks.
		inline uint32_t buffer_bits(bool storage) { return (storage) ? (uint32_t)BindingBlock::UpdateStorages : (uint32_t)BindingBlock::UpdateUniforms; }
		inline uint32_t offset_bits(bool storage) { return (storage) ? (uint32_t)BindingBlock::UpdateStorageOffsets : (uint32_t)BindingBlock::UpdateUniformOffsets; }

	} // namespace

	/*
	 */
	BindingBlock::BindingBlock(PlatformBase::Platform platform, const char *recorder, const char *object) : platform(platform) {
		// The prefix and recorder name head each message logged here; snprintf cuts a long name
		// and still terminates it.
		snprintf(name, sizeof(name), "%s%s", PlatformBase::getPlatformPrefix(platform), recorder);
		// Kept ready for check_range, which reports it when a slot is set while no declaration is
		// present.
		snprintf(null_text, sizeof(null_text), "%s is null", object);
	}

	BindingBlock::~BindingBlock() {
	}

	// A debug build prints and aborts, so a broken precondition stops at the call. Other builds
	// log and return false, which lets callers return the result directly or leave early.
	bool BindingBlock::failed(const char *operation, const char *text) const {
		#if PELK_DEBUG
			fprintf(stderr, "%s::%s(): %s\n", name, operation, text);
			abort();
		#else
			Log::printf(Log::Error, "%s::%s(): %s\n", name, operation, text);
		#endif
		return false;
	}

	// Unlike failed, this logs and returns in debug builds too, so the caller has to handle the
	// false result.
	bool BindingBlock::refused(const char *operation, const char *text) const {
		Log::printf(Log::Error, "%s::%s(): %s\n", name, operation, text);
		return false;
	}

	// Walks every declared slot, kind by kind, and stops at the first one that can't be used, so
	// one call reports at most one slot. With no declaration there is nothing to require and the
	// result is true.
	bool BindingBlock::check_bound(const char *operation) const {
		if(declaration == nullptr) return true;
		enum State { Bound, Unbound, NotCreated, Invalid };
		// an object bound earlier may since have been released or made anew with other flags
		auto buffer_state = [](const BufferSlot &slot, Buffer::Flags flag) {
			if(!slot.bound) return Unbound;
			// A bound slot without a buffer was filled by get_data. Its memory comes from the back
			// end, so there is no object whose creation or flags could be tested.
			if(slot.buffer == nullptr) return Bound;
			if(!slot.buffer->isCreated()) return NotCreated;
			return (slot.buffer->hasFlag(flag)) ? Bound : Invalid;
		};
		// Takes a pointer to any type with isCreated, which lets textures, samplers, tracings,
		// texel buffers and both table types share it.
		auto object_state = [](const auto *object) {
			if(object == nullptr) return Unbound;
			return (object->isCreated()) ? Bound : NotCreated;
		};
		struct Kind {
			const char *name;
			const char *object;
			uint32_t count;
		};
		// The order must match the case numbers in the switch below. Entry 4, for example,
		// supplies the sampler name and count while case 4 reads samplers[i]; moving one without
		// the other checks the wrong array against the wrong count.
		const Kind kinds[] = {
			{ "uniform", "buffer", num_uniforms }, { "storage", "buffer", num_storages }, { "texture", "texture", num_textures }, { "surface", "texture", num_surfaces },
			{ "sampler", "sampler", num_samplers }, { "tracing", "tracing", num_tracings }, { "texel", "buffer", num_texels }, { "table", "table", num_tables },
		};
		for(uint32_t kind = 0; kind < sizeof(kinds) / sizeof(kinds[0]); kind++) {
			for(uint32_t i = 0; i < kinds[kind].count; i++) {
				State state = Bound;
				switch(kind) {
					case 0: state = buffer_state(uniforms[i], Buffer::FlagUniform); break;
					case 1: state = buffer_state(storages[i], Buffer::FlagStorage); break;
					case 2: state = object_state(textures[i]); break;
					case 3:
						state = object_state(surfaces[i]);
						// The flag is read after the state is known to be Bound, which proves the
						// pointer is not null and the texture is created.
						if(state == Bound && !surfaces[i]->hasFlag(Texture::FlagSurface)) state = Invalid;
						break;
					case 4: state = object_state(samplers[i]); break;
					case 5: state = object_state(tracings[i]); break;
					case 6:
						state = object_state(texels[i]);
						// Same order as for surfaces: a null or uncreated buffer keeps its own
						// state and its flag is not queried.
						if(state == Bound && !texels[i]->hasFlag(Buffer::FlagTexel)) state = Invalid;
						break;
					// the setters take only a table of the declared type
					default: state = (texture_tables[i]) ? object_state(texture_tables[i]) : object_state(storage_tables[i]); break;
				}
				if(state == Bound) continue;
				// The longest message, "texture of texture slot 4294967295 is not created", has 49
				// characters and fits. Longer names in the table above would be cut, not overrun.
				char text[64];
				if(state == Unbound) snprintf(text, sizeof(text), "%s slot %u is not bound", kinds[kind].name, i);
				else if(state == NotCreated) snprintf(text, sizeof(text), "%s of %s slot %u is not created", kinds[kind].object, kinds[kind].name, i);
				else snprintf(text, sizeof(text), "invalid %s in %s slot %u", kinds[kind].object, kinds[kind].name, i);
				return refused(operation, text);
			}
		}
		return true;
	}

	bool BindingBlock::check_range(const char *operation, uint32_t index, uint32_t num, uint32_t count, const char *text) const {
		// Comes before the counts are looked at, because clearDeclaration leaves the old counts in
		// place.
		if(declaration == nullptr) return failed(operation, null_text);
		// Testing num first keeps count - num from wrapping. With count 8 and num 3, index 5
		// passes and 6 fails; with num 9 the subtraction is not reached. An empty range passes for
		// an index up to and including count.
		return check(num <= count && index <= count - num, operation, text);
	}

	// Null is a quiet false, not an error, and the caller decides what it means: most setters keep
	// the slot as it was, while set_buffer and setIndirectBuffer clear it. An object of another
	// platform trips the assertion.
	bool BindingBlock::present(const PlatformBase *object) const {
		if(object == nullptr) return false;
		PELK_ASSERT(object->getPlatform() == platform, "Platform::cast(): invalid platform");
		return true;
	}

	/*
	 */
	void BindingBlock::setDeclaration(const KernelDeclaration *d) {
		// The pointer is kept as well as the copied counts, because the table setters read
		// table_types through it. The declaration must therefore stay alive until it is replaced
		// or cleared, and it must not be null here.
		declaration = d;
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
		// Counts and offsets may all have moved, so every group is marked for update. The slots
		// themselves are not reset: objects bound under the previous declaration stay, and
		// check_bound tests them against the new counts.
		update_mask = UpdateAll;
	}

	void BindingBlock::clearDeclaration() {
		// Enough to switch the slot setters off, since check_range tests the pointer first, and to
		// make check_bound return true.
		declaration = nullptr;
	}

	/*
	 */
	void BindingBlock::set_sampler(const char *operation, uint32_t index, Sampler *sampler) {
		// A null sampler leaves the earlier binding in place.
		if(!present(sampler)) return;
		if(!check(sampler->isCreated(), operation, "sampler is not created")) return;
		samplers[index] = sampler;
		// The slot is stored either way; the hook's result decides whether the group is marked, so
		// a bind that returns false causes no extra update.
		if(bind_sampler(index, sampler)) update_mask |= UpdateSamplers;
	}

	void BindingBlock::setSampler(uint32_t index, Sampler *sampler) {
		if(!check_range("setSampler", index, 1, num_samplers, "invalid sampler index")) return;
		set_sampler("setSampler", index, sampler);
	}

	void BindingBlock::setSamplers(uint32_t index, Sampler **list, uint32_t num) {
		// The whole range is tested before the first slot changes, so a bad range changes nothing.
		if(!check_range("setSamplers", index, num, num_samplers, "invalid samplers range")) return;
		if(list == nullptr) return;
		// Passing the operation name down makes an error name setSamplers, the call that was
		// really made. Null entries are skipped.
		for(uint32_t i = 0; i < num; i++) set_sampler("setSamplers", index + i, list[i]);
	}

	/*
	 */
	void BindingBlock::set_texture(const char *operation, uint32_t index, Texture *texture) {
		// Callers test for null first, since the texture is used here at once.
		if(!check(texture->isCreated(), operation, "texture is not created")) return;
		textures[index] = texture;
		// A null slice stands for the whole texture.
		if(bind_texture(index, texture, nullptr)) update_mask |= UpdateTextures;
	}

	void BindingBlock::setTexture(uint32_t index, Texture *texture) {
		if(!check_range("setTexture", index, 1, num_textures, "invalid texture index")) return;
		if(present(texture)) set_texture("setTexture", index, texture);
	}

	void BindingBlock::setTexture(uint32_t index, Texture *texture, const Slice &slice) {
		if(!check_range("setTexture", index, 1, num_textures, "invalid texture index")) return;
		if(!present(texture)) return;
		if(!check(texture->isCreated(), "setTexture", "texture is not created")) return;
		if(!check(texture->check(slice), "setTexture", "invalid texture slice")) return;
		// Sending a full slice through set_texture gives the hook the same null slice as the
		// overload without one.
		if(is_whole(texture, slice)) {
			set_texture("setTexture", index, texture);
			return;
		}
		textures[index] = texture;
		if(bind_texture(index, texture, &slice)) update_mask |= UpdateTextures;
	}

	void BindingBlock::setTextures(uint32_t index, Texture **list, uint32_t num) {
		if(!check_range("setTextures", index, num, num_textures, "invalid textures range")) return;
		if(list == nullptr) return;
		for(uint32_t i = 0; i < num; i++) {
			// Null entries keep what their slots held, and the rest of the list is still bound.
			if(present(list[i])) set_texture("setTextures", index + i, list[i]);
		}
	}

	/*
	 */
	void BindingBlock::set_surface(const char *operation, uint32_t index, Texture *texture) {
		if(!check(texture->isCreated(), operation, "texture is not created")) return;
		// A surface binding needs the surface flag on the texture, and check_bound tests it again
		// later because the object may be remade without it.
		if(!check(texture->hasFlag(Texture::FlagSurface), operation, "invalid texture")) return;
		surfaces[index] = texture;
		if(bind_surface(index, texture, nullptr, FormatUnknown)) update_mask |= UpdateSurfaces;
	}

	void BindingBlock::setSurfaceTexture(uint32_t index, Texture *texture) {
		if(!check_range("setSurfaceTexture", index, 1, num_surfaces, "invalid texture index")) return;
		if(present(texture)) set_surface("setSurfaceTexture", index, texture);
	}

	void BindingBlock::setSurfaceTexture(uint32_t index, Texture *texture, const Slice &slice, Format format) {
		if(!check_range("setSurfaceTexture", index, 1, num_surfaces, "invalid texture index")) return;
		if(!present(texture)) return;
		if(!check(texture->isCreated(), "setSurfaceTexture", "texture is not created")) return;
		if(!check(texture->hasFlag(Texture::FlagSurface), "setSurfaceTexture", "invalid texture")) return;
		if(!check(texture->check(slice), "setSurfaceTexture", "invalid texture slice")) return;
		// The short path also needs the texture's own format, or FormatUnknown, which stands for
		// it. A full slice with another format goes on below, so the hook receives that format.
		if(is_whole(texture, slice) && (format == FormatUnknown || format == texture->getFormat())) {
			set_surface("setSurfaceTexture", index, texture);
			return;
		}
		surfaces[index] = texture;
		if(bind_surface(index, texture, &slice, format)) update_mask |= UpdateSurfaces;
	}

	void BindingBlock::setSurfaceTextures(uint32_t index, Texture **list, uint32_t num) {
		if(!check_range("setSurfaceTextures", index, num, num_surfaces, "invalid textures range")) return;
		if(list == nullptr) return;
		for(uint32_t i = 0; i < num; i++) {
			// The range was checked above, so set_surface can be called directly and errors name
			// this method.
			if(present(list[i])) set_surface("setSurfaceTextures", index + i, list[i]);
		}
	}

	/*
	 */
	void *BindingBlock::get_data(bool storage, uint32_t index, size_t size) {
		const char *operation = (storage) ? "getStorageData" : "getUniformData";
		if(!check_range(operation, index, 1, (storage) ? num_storages : num_uniforms, (storage) ? "invalid storage index" : "invalid uniform index")) return nullptr;
		// The back end hands out memory for this slot and reports its offset and whether the
		// binding changed.
		Piece piece = bind_data(storage, index, size);
		// A failure leaves both the slot and the mask as they were, so an earlier binding
		// survives.
		if(piece.data == nullptr) {
			Log::printf(Log::Error, "%s::%s(): can't get uniform buffer\n", name, operation);
			return nullptr;
		}
		// The slot still holds the previous size for the test below. If 256 bytes follow 256 and
		// the piece is unchanged, the offset bits are marked; if 512 follow 256, the full buffer
		// bits are.
		BufferSlot &slot = (storage) ? storages[index] : uniforms[index];
		// the same ring buffer and size: per-draw data moves only the dynamic offset
		if(!piece.changed && slot.size == (uint32_t)size) update_mask |= offset_bits(storage);
		else update_mask |= buffer_bits(storage);
		// Bound with a null buffer is the mark of back end memory, and check_bound relies on it.
		// The slot is written after the size comparison because that needs the old value.
		slot.buffer = nullptr;
		slot.offset = piece.offset;
		slot.size = (uint32_t)size;
		slot.bound = true;
		return piece.data;
	}

	void *BindingBlock::getUniformData(uint32_t index, size_t size) {
		return get_data(false, index, size);
	}

	void BindingBlock::setUniformData(uint32_t index, const void *src, size_t size) {
		void *data = get_data(false, index, size);
		// Null means get_data failed and has already logged it, so the copy is skipped. The source
		// must hold at least size bytes.
		if(data) memcpy(data, src, size);
	}

	void *BindingBlock::getStorageData(uint32_t index, size_t size) {
		return get_data(true, index, size);
	}

	void BindingBlock::setStorageData(uint32_t index, const void *src, size_t size) {
		void *data = get_data(true, index, size);
		if(data) memcpy(data, src, size);
	}

	/*
	 */
	void BindingBlock::set_buffer(bool storage, uint32_t index, Buffer *buffer, size_t offset, size_t size) {
		const char *operation = (storage) ? "setStorageBuffer" : "setUniformBuffer";
		if(!check_range(operation, index, 1, (storage) ? num_storages : num_uniforms, (storage) ? "invalid storage index" : "invalid uniform index")) return;
		BufferSlot &slot = (storage) ? storages[index] : uniforms[index];
		// Null unbinds here, where the texture and sampler setters would leave the slot alone.
		if(!present(buffer)) {
			// an empty slot gets no descriptor at the next write of the set
			slot = BufferSlot();
			bind_buffer(storage, index, nullptr);
			return;
		}
		if(!check(buffer->isCreated(), operation, "buffer is not created")) return;
		if(!check(buffer->hasFlag((storage) ? Buffer::FlagStorage : Buffer::FlagUniform), operation, "invalid buffer")) return;
		// Also keeps the subtraction below from wrapping when no size is given.
		if(!check(offset <= buffer->getSize(), operation, "invalid buffer offset")) return;
		// Zero asks for the rest of the buffer: 1024 bytes with offset 256 give 768.
		if(size == 0) {
			// a whole storage binding stops at the back end's range
			size = buffer->getSize() - offset;
			if(storage) size = std::min(size, storage_range);
		}
		// The hook stands first so that it runs on each call, whatever the sizes are. If it
		// returns false and the size is equal, moving the offset from 0 to 256 marks just the
		// offset bits; a new size marks the full buffer bits.
		if(bind_buffer(storage, index, buffer) || slot.size != (uint32_t)size) update_mask |= buffer_bits(storage);
		else if(slot.offset != (uint32_t)offset) update_mask |= offset_bits(storage);
		slot.buffer = buffer;
		slot.offset = (uint32_t)offset;
		slot.size = (uint32_t)size;
		slot.bound = true;
	}

	void BindingBlock::setUniformBuffer(uint32_t index, Buffer *buffer, size_t offset, size_t size) {
		set_buffer(false, index, buffer, offset, size);
	}

	void BindingBlock::setUniformBuffers(uint32_t index, Buffer **list, uint32_t num, const size_t *offsets) {
		if(!check_range("setUniformBuffers", index, num, num_uniforms, "invalid uniforms range")) return;
		if(list == nullptr) return;
		for(uint32_t i = 0; i < num; i++) {
			// Null entries are skipped here, although a null passed to setUniformBuffer clears the
			// slot. Size 0 binds each buffer from its offset to its end.
			if(list[i]) set_buffer(false, index + i, list[i], (offsets) ? offsets[i] : 0, 0);
		}
	}

	void BindingBlock::setStorageBuffer(uint32_t index, Buffer *buffer, size_t offset, size_t size) {
		set_buffer(true, index, buffer, offset, size);
	}

	void BindingBlock::setStorageBuffers(uint32_t index, Buffer **list, uint32_t num, const size_t *offsets) {
		if(!check_range("setStorageBuffers", index, num, num_storages, "invalid storages range")) return;
		if(list == nullptr) return;
		for(uint32_t i = 0; i < num; i++) {
			// As for uniforms, but the size that set_buffer derives is also capped by
			// storage_range.
			if(list[i]) set_buffer(true, index + i, list[i], (offsets) ? offsets[i] : 0, 0);
		}
	}

	void BindingBlock::set_offset(bool storage, uint32_t index, size_t offset, bool relative) {
		const char *operation = (storage) ? "setStorageOffset" : "setUniformOffset";
		if(!check_range(operation, index, 1, (storage) ? num_storages : num_uniforms, (storage) ? "invalid storage index" : "invalid uniform index")) return;
		BufferSlot &slot = (storage) ? storages[index] : uniforms[index];
		// Tests the bound mark and not the buffer pointer, so an offset can also be moved on
		// memory from get_data.
		if(!check(slot.bound, operation, "buffer is null")) return;
		// A relative offset adds to the slot's current one: 256 on top of 256 gives 512.
		uint32_t value = (relative) ? slot.offset + (uint32_t)offset : (uint32_t)offset;
		// A relative call marks the offset bits even for a step of 0; an absolute one does so when
		// the value differs.
		if(relative || value != slot.offset) update_mask |= offset_bits(storage);
		slot.offset = value;
	}

	void BindingBlock::setUniformOffset(uint32_t index, size_t offset, bool relative) {
		set_offset(false, index, offset, relative);
	}

	void BindingBlock::setStorageOffset(uint32_t index, size_t offset, bool relative) {
		set_offset(true, index, offset, relative);
	}

	/*
	 */
	void BindingBlock::setTracing(uint32_t index, Tracing *tracing) {
		if(!check_range("setTracing", index, 1, num_tracings, "invalid tracing index")) return;
		if(!present(tracing)) return;
		if(!check(tracing->isCreated(), "setTracing", "tracing is not created")) return;
		tracings[index] = tracing;
		if(bind_tracing(index, tracing)) update_mask |= UpdateTracings;
	}

	void BindingBlock::setTracings(uint32_t index, Tracing **list, uint32_t num) {
		if(!check_range("setTracings", index, num, num_tracings, "invalid tracings range")) return;
		if(list == nullptr) return;
		for(uint32_t i = 0; i < num; i++) {
			// Each entry goes through the full single setter, so an error in the list is reported
			// under setTracing.
			if(list[i]) setTracing(index + i, list[i]);
		}
	}

	void BindingBlock::setTexelBuffer(uint32_t index, Buffer *buffer) {
		if(!check_range("setTexelBuffer", index, 1, num_texels, "invalid texel index")) return;
		if(!present(buffer)) return;
		if(!check(buffer->isCreated(), "setTexelBuffer", "buffer is not created")) return;
		if(!check(buffer->hasFlag(Buffer::FlagTexel) && has_texels(buffer), "setTexelBuffer", "invalid buffer")) return;
		texels[index] = buffer;
		if(bind_texel(index, buffer)) update_mask |= UpdateTexels;
	}

	void BindingBlock::setTexelBuffers(uint32_t index, Buffer **list, uint32_t num) {
		if(!check_range("setTexelBuffers", index, num, num_texels, "invalid texels range")) return;
		if(list == nullptr) return;
		for(uint32_t i = 0; i < num; i++) {
			if(list[i]) setTexelBuffer(index + i, list[i]);
		}
	}

	/*
	 */
	void BindingBlock::setTextureTable(uint32_t index, TextureTable *table) {
		if(!check_range("setTextureTable", index, 1, num_tables, "invalid table index")) return;
		if(!present(table)) return;
		if(!check(table->isCreated(), "setTextureTable", "table is not created")) return;
		// Reading the declaration is fine at this point because check_range has already turned
		// away a null one.
		if(!check(declaration->table_types[index] == TableTypeTexture, "setTextureTable", "invalid table type")) return;
		texture_tables[index] = table;
		// A slot holds at most one kind of table. check_bound looks at texture_tables first, so an
		// entry left in the other array would hide the current table.
		storage_tables[index] = nullptr;
		if(bind_texture_table(index, table)) update_mask |= UpdateTables;
	}

	void BindingBlock::setTextureTables(uint32_t index, TextureTable **list, uint32_t num) {
		if(!check_range("setTextureTables", index, num, num_tables, "invalid tables range")) return;
		if(list == nullptr) return;
		for(uint32_t i = 0; i < num; i++) {
			if(list[i]) setTextureTable(index + i, list[i]);
		}
	}

	void BindingBlock::setStorageTable(uint32_t index, BufferTable *table) {
		if(!check_range("setStorageTable", index, 1, num_tables, "invalid table index")) return;
		if(!present(table)) return;
		if(!check(table->isCreated(), "setStorageTable", "table is not created")) return;
		if(!check(declaration->table_types[index] == TableTypeStorage, "setStorageTable", "invalid table type")) return;
		storage_tables[index] = table;
		// Needed most in this direction: a texture table left from an earlier declaration would be
		// checked in place of the storage table.
		texture_tables[index] = nullptr;
		if(bind_storage_table(index, table)) update_mask |= UpdateTables;
	}

	void BindingBlock::setStorageTables(uint32_t index, BufferTable **list, uint32_t num) {
		if(!check_range("setStorageTables", index, num, num_tables, "invalid tables range")) return;
		if(list == nullptr) return;
		for(uint32_t i = 0; i < num; i++) {
			if(list[i]) setStorageTable(index + i, list[i]);
		}
	}

	/*
	 */
	void *BindingBlock::getIndirectData(size_t size) {
		Piece piece = bind_indirect_data(size);
		// Cleared before the result is known, because on either path the earlier buffer is no
		// longer the indirect source.
		indirect_buffer = nullptr;
		if(piece.data == nullptr) {
			Log::printf(Log::Error, "%s::getIndirectData(): can't get upload buffer\n", name);
			indirect_offset = 0;
			// Unlike get_data, a failure here drops the earlier binding.
			indirect_bound = false;
			return nullptr;
		}
		indirect_offset = piece.offset;
		indirect_bound = true;
		return piece.data;
	}

	void BindingBlock::setIndirectData(const void *src, size_t size) {
		void *data = getIndirectData(size);
		if(data) memcpy(data, src, size);
	}

	void BindingBlock::setIndirectBuffer(Buffer *buffer, size_t offset) {
		// Null unbinds, and the hook is told so that the back end can follow. Indirect state sets
		// no bit in update_mask.
		if(!present(buffer)) {
			indirect_buffer = nullptr;
			indirect_offset = 0;
			indirect_bound = false;
			bind_indirect(nullptr);
			return;
		}
		if(!check(buffer->isCreated(), "setIndirectBuffer", "buffer is not created")) return;
		if(!check(buffer->hasFlag(Buffer::FlagIndirect), "setIndirectBuffer", "invalid buffer")) return;
		// as a uniform or storage binding: the records start inside the buffer
		if(!check(offset <= buffer->getSize(), "setIndirectBuffer", "invalid buffer offset")) return;
		indirect_buffer = buffer;
		indirect_offset = (uint32_t)offset;
		indirect_bound = true;
		bind_indirect(buffer);
	}

	void BindingBlock::setIndirectOffset(size_t offset, bool relative) {
		// Works on the stored number alone: 64 followed by a relative 20 gives 84. Neither a
		// declaration nor a bound buffer is required.
		if(relative) indirect_offset += (uint32_t)offset;
		else indirect_offset = (uint32_t)offset;
	}

	/*
	 */
	void BindingBlock::barrier(Texture *texture) {
		// Null is ignored, which lets the list version pass its entries on untested.
		if(!present(texture)) return;
		if(!check(texture->isCreated(), "barrier", "texture is not created")) return;
		barrier_texture(texture);
	}

	void BindingBlock::barrier(Buffer *buffer) {
		if(!present(buffer)) return;
		if(!check(buffer->isCreated(), "barrier", "buffer is not created")) return;
		barrier_buffer(buffer);
	}

	void BindingBlock::barrier(Texture **list, uint32_t num) {
		if(list == nullptr) return;
		for(uint32_t i = 0; i < num; i++) {
			// Skips a repeat that directly follows its twin. A list of A, A, B, A gives barriers
			// for A, B and A, so sorting or grouping the list saves more.
			if(i > 0 && list[i] == list[i - 1]) continue;
			barrier(list[i]);
		}
	}

	void BindingBlock::barrier(Buffer **list, uint32_t num) {
		if(list == nullptr) return;
		for(uint32_t i = 0; i < num; i++) {
			// The same neighbour test as for textures; the first entry has no predecessor to
			// compare with.
			if(i > 0 && list[i] == list[i - 1]) continue;
			barrier(list[i]);
		}
	}

} // namespace Pelk
