// The binding block every back end's recorders share: the slot counts,
// binding offsets, arrays and flags of the current kernel, traversal or
// pipeline, the generic object bound in each slot with its offset and size,
// the source of indirect work, and the mask of what changed since the last
// update. Every binding operation runs its range, creation and flag checks
// here, then calls the back end's hook for the native work (views, layout
// transitions, handles); a hook that stores a native handle tells whether
// the handle of the slot changed, and the block marks the dirty bit. The
// back end writes its descriptors at its update() and clears the mask.
//
// A failed check stops the debug build with "Class::operation(): text",
// Class being the back end's prefix and the recorder ("VKCompute"); other
// builds log that line as an Error and ignore the call, so nothing is
// written past an array. Nothing here allocates.
#pragma once

#include <platform/PelkPlatform.h>

#include "PelkBinding.h"
#include "PelkCapacities.h"
#include "PelkFormat.h"
#include "PelkTypes.h"

namespace Pelk {

	class Buffer;
	class BufferTable;
	class Sampler;
	class Texture;
	class TextureTable;
	class Tracing;

	class BindingBlock {
	public:
		enum UpdateMask : uint32_t {
			UpdateNone = 0,
			UpdateBarriers = 1 << 0,
			UpdateSamplers = 1 << 1,
			UpdateTextures = 1 << 2,
			UpdateSurfaces = 1 << 3,
			UpdateUniforms = 1 << 4,
			UpdateStorages = 1 << 5,
			UpdateTracings = 1 << 6,
			UpdateTexels = 1 << 7,
			UpdateTables = 1 << 8,
			UpdateUniformOffsets = 1 << 9,
			UpdateStorageOffsets = 1 << 10,
			UpdateImages = (UpdateTextures | UpdateSurfaces),
			UpdateBuffers = (UpdateUniforms | UpdateStorages),
			UpdateOffsets = (UpdateUniformOffsets | UpdateStorageOffsets),
			UpdateAll = 511,
		};

		/// A uniform or storage slot: a buffer, or upload-ring data (buffer null, bound).
		struct BufferSlot {
			Buffer *buffer = nullptr;
			uint32_t offset = 0;
			uint32_t size = 0;
			bool bound = false;
		};

		/// recorder is the generic recorder's name ("Compute"), object what
		/// it binds ("kernel"); the messages name the back end's class.
		BindingBlock(PlatformBase::Platform platform, const char *recorder, const char *object);
		virtual ~BindingBlock();

		/// Takes the counts, offsets, arrays and flags of a declaration; every kind is dirty.
		void setDeclaration(const KernelDeclaration *declaration);
		/// The counts stay; every binding fails with "kernel is null" (the object's name).
		void clearDeclaration();
		bool hasDeclaration() const { return (declaration != nullptr); }
		const KernelDeclaration *getDeclaration() const { return declaration; }

		// the binding operations of both recorders
		void setSampler(uint32_t index, Sampler *sampler);
		void setSamplers(uint32_t index, Sampler **samplers, uint32_t num_samplers);
		void setTexture(uint32_t index, Texture *texture);
		void setTexture(uint32_t index, Texture *texture, const Slice &slice);
		void setTextures(uint32_t index, Texture **textures, uint32_t num_textures);
		void setSurfaceTexture(uint32_t index, Texture *texture);
		void setSurfaceTexture(uint32_t index, Texture *texture, const Slice &slice, Format format);
		void setSurfaceTextures(uint32_t index, Texture **textures, uint32_t num_textures);
		void *getUniformData(uint32_t index, size_t size);
		void setUniformData(uint32_t index, const void *src, size_t size);
		void setUniformBuffer(uint32_t index, Buffer *buffer, size_t offset, size_t size);
		void setUniformBuffers(uint32_t index, Buffer **buffers, uint32_t num_buffers, const size_t *offsets);
		void setUniformOffset(uint32_t index, size_t offset, bool relative);
		void *getStorageData(uint32_t index, size_t size);
		void setStorageData(uint32_t index, const void *src, size_t size);
		void setStorageBuffer(uint32_t index, Buffer *buffer, size_t offset, size_t size);
		void setStorageBuffers(uint32_t index, Buffer **buffers, uint32_t num_buffers, const size_t *offsets);
		void setStorageOffset(uint32_t index, size_t offset, bool relative);
		void setTracing(uint32_t index, Tracing *tracing);
		void setTracings(uint32_t index, Tracing **tracings, uint32_t num_tracings);
		void setTexelBuffer(uint32_t index, Buffer *buffer);
		void setTexelBuffers(uint32_t index, Buffer **buffers, uint32_t num_buffers);
		void setTextureTable(uint32_t index, TextureTable *table);
		void setTextureTables(uint32_t index, TextureTable **tables, uint32_t num_tables);
		void setStorageTable(uint32_t index, BufferTable *table);
		void setStorageTables(uint32_t index, BufferTable **tables, uint32_t num_tables);

		/// The source of indirect work: an upload-ring piece or a buffer.
		void *getIndirectData(size_t size);
		void setIndirectData(const void *src, size_t size);
		void setIndirectBuffer(Buffer *buffer, size_t offset);
		void setIndirectOffset(size_t offset, bool relative);
		uint32_t getIndirectOffset() const { return indirect_offset; }
		/// A buffer or upload-ring data is the source.
		bool hasIndirect() const { return indirect_bound; }

		/// Make earlier shader writes visible to later shader work.
		void barrier(Texture *texture);
		void barrier(Buffer *buffer);
		void barrier(Texture **textures, uint32_t num_textures);
		void barrier(Buffer **buffers, uint32_t num_buffers);

		/// Fails the check of an operation ("Class::operation(): text"); always false.
		bool failed(const char *operation, const char *text) const;
		bool check(bool condition, const char *operation, const char *text) const { return (condition || failed(operation, text)); }
		/// Refuses work the driver must not see: the line is an Error in every build; always false.
		bool refused(const char *operation, const char *text) const;
		/// Every declared slot holds an object ("storage slot 1 is not bound"); run before a dispatch, draw or trace.
		bool check_bound(const char *operation) const;

		PlatformBase::Platform getPlatform() const { return platform; }
		/// The class the messages name ("VKCompute").
		const char *getName() const { return name; }
		uint32_t getUpdateMask() const { return update_mask; }

		uint32_t getNumSamplers() const { return num_samplers; }
		uint32_t getNumTextures() const { return num_textures; }
		uint32_t getNumSurfaces() const { return num_surfaces; }
		uint32_t getNumUniforms() const { return num_uniforms; }
		uint32_t getNumStorages() const { return num_storages; }
		uint32_t getNumTracings() const { return num_tracings; }
		uint32_t getNumTexels() const { return num_texels; }
		uint32_t getNumTables() const { return num_tables; }

		/// The object last bound to a slot; slots keep it across declarations.
		Sampler *getBoundSampler(uint32_t index) const { return samplers[index]; }
		Texture *getBoundTexture(uint32_t index) const { return textures[index]; }
		Texture *getBoundSurface(uint32_t index) const { return surfaces[index]; }
		const BufferSlot &getBoundUniform(uint32_t index) const { return uniforms[index]; }
		const BufferSlot &getBoundStorage(uint32_t index) const { return storages[index]; }
		Tracing *getBoundTracing(uint32_t index) const { return tracings[index]; }
		Buffer *getBoundTexel(uint32_t index) const { return texels[index]; }
		TextureTable *getBoundTextureTable(uint32_t index) const { return texture_tables[index]; }
		BufferTable *getBoundStorageTable(uint32_t index) const { return storage_tables[index]; }
		/// Null for upload-ring data.
		Buffer *getBoundIndirect() const { return indirect_buffer; }

	protected:
		/// A piece of the back end's upload ring; data null when the ring is full.
		struct Piece {
			void *data = nullptr;
			uint32_t offset = 0;
			/// The native buffer of the slot is another one.
			bool changed = false;
		};

		// The back end's work of a call that passed its checks; the objects
		// are created and live on the block's platform. A hook that stores a
		// native handle returns true when the slot's handle changed.
		virtual bool bind_sampler(uint32_t index, Sampler *sampler) = 0;
		/// slice null: the whole texture.
		virtual bool bind_texture(uint32_t index, Texture *texture, const Slice *slice) = 0;
		/// slice null: the whole texture in its own format.
		virtual bool bind_surface(uint32_t index, Texture *texture, const Slice *slice, Format format) = 0;
		/// A uniform (storage false) or storage buffer; null empties the slot.
		virtual bool bind_buffer(bool storage, uint32_t index, Buffer *buffer) = 0;
		/// size bytes of the upload ring for a uniform or storage slot; the slot keeps its handle when the ring is full.
		virtual Piece bind_data(bool storage, uint32_t index, size_t size) = 0;
		virtual bool bind_tracing(uint32_t index, Tracing *tracing) = 0;
		/// The back end has the formatted view of a texel buffer (a wrapped native buffer may lack it).
		virtual bool has_texels(const Buffer *buffer) const = 0;
		virtual bool bind_texel(uint32_t index, Buffer *buffer) = 0;
		virtual bool bind_texture_table(uint32_t index, TextureTable *table) = 0;
		virtual bool bind_storage_table(uint32_t index, BufferTable *table) = 0;
		/// The indirect buffer; null: none.
		virtual void bind_indirect(Buffer *buffer) = 0;
		/// size bytes of the upload ring as the indirect source; none when the ring is full.
		virtual Piece bind_indirect_data(size_t size) = 0;
		virtual void barrier_texture(Texture *texture) = 0;
		virtual void barrier_buffer(Buffer *buffer) = 0;

		/// A whole storage binding stops at this range.
		void setStorageRange(size_t range) { storage_range = range; }

		const KernelDeclaration *declaration = nullptr;
		uint32_t num_samplers = 0;
		uint32_t sampler_offset = 0;
		const uint8_t *sampler_arrays = nullptr;
		uint32_t num_textures = 0;
		uint32_t texture_offset = 0;
		const uint8_t *texture_arrays = nullptr;
		uint32_t num_surfaces = 0;
		uint32_t surface_offset = 0;
		const uint8_t *surface_arrays = nullptr;
		uint32_t num_uniforms = 0;
		uint32_t uniform_offset = 0;
		const BindFlags *uniform_flags = nullptr;
		uint32_t num_storages = 0;
		uint32_t storage_offset = 0;
		const BindFlags *storage_flags = nullptr;
		uint32_t num_tracings = 0;
		uint32_t tracing_offset = 0;
		uint32_t num_texels = 0;
		uint32_t texel_offset = 0;
		uint32_t num_tables = 0;

		BufferSlot uniforms[NumUniforms];
		BufferSlot storages[NumStorages];
		uint32_t update_mask = UpdateNone;

	private:
		BindingBlock(const BindingBlock&) = delete;
		BindingBlock &operator=(const BindingBlock&) = delete;

		/// False without a declaration ("kernel is null") or when the range leaves the count.
		bool check_range(const char *operation, uint32_t index, uint32_t num, uint32_t count, const char *text) const;
		/// False for null; an object of another platform stops the debug build.
		bool present(const PlatformBase *object) const;
		void set_sampler(const char *operation, uint32_t index, Sampler *sampler);
		void set_texture(const char *operation, uint32_t index, Texture *texture);
		void set_surface(const char *operation, uint32_t index, Texture *texture);
		void *get_data(bool storage, uint32_t index, size_t size);
		void set_buffer(bool storage, uint32_t index, Buffer *buffer, size_t offset, size_t size);
		void set_offset(bool storage, uint32_t index, size_t offset, bool relative);

		PlatformBase::Platform platform;
		char name[24] = {};
		char null_text[32] = {};
		size_t storage_range = SIZE_MAX;

		Sampler *samplers[NumSamplers] = {};
		Texture *textures[NumTextures] = {};
		Texture *surfaces[NumSurfaces] = {};
		Tracing *tracings[NumTracings] = {};
		Buffer *texels[NumTexels] = {};
		TextureTable *texture_tables[NumTables] = {};
		BufferTable *storage_tables[NumTables] = {};
		Buffer *indirect_buffer = nullptr;
		uint32_t indirect_offset = 0;
		bool indirect_bound = false;
	};

} // namespace Pelk
