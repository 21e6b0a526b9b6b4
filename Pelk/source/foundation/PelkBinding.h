// Binding declarations of kernels, pipelines and traversals: how many
// resources of each kind their shaders bind, where each kind starts in the
// binding space, which bindings are arrays, the stages that see a binding
// (masks) and how buffers and tables are bound.
//
// A kernel sets its counts directly (KernelBindings); a pipeline or a
// traversal declares bindings by stage mask and its counts are the leading
// run of bindings with a mask (MaskBindings). Every array has the full
// capacity, counts are 8-bit, and the declarations are plain values, so
// declaring and copying never allocate. A failed check stops the debug build
// with "Class::operation(): text"; other builds log that line as an Error and
// ignore the call, which never writes past an array.
#pragma once

#include <core/PelkStream.h>

#include "PelkCapacities.h"
#include "PelkShaderType.h"

namespace Pelk {

	/// Flags of a buffer or table binding, stored and saved for the back ends.
	enum BindFlags : uint32_t {
		// The fixed 32-bit type matters beyond memory: flag arrays are saved as raw bytes, four
		// for each binding, so a narrower type would change the size of the saved section.
		BindFlagNone = 0,
		BindFlagFixed = 1 << 0,
		BindFlagRead = 1 << 1,
	};

	// Saved raw as 32-bit values like the flags, so renumbering the types would change what
	// existing records mean. An unused slot also reads as TableTypeTexture; its size of 0 is what
	// tells it apart.
	enum TableType : uint32_t {
		TableTypeTexture = 0,
		TableTypeStorage,
		// The number of types above, so a new type has to be inserted before it.
		NumTableTypes,
	};

	/// Reports the failed check "name::text" (see above); always false.
	bool declaration_failed(const char *name, const char *text);

	struct KernelDeclaration;

	/// The texture and surface ranges and the uniform and storage ranges of a
	/// declaration are apart; false with "name::create(): ... overlap" when not.
	bool check_declaration_ranges(const KernelDeclaration &d, const char *name);

	/// The typed writes of a saved record, with the status of all of them: a
	/// refused write makes the result false and writing goes on.
	class StateWriter {
	public:
		// Keeps a reference, so the stream has to outlive the writer.
		explicit StateWriter(Stream &stream) : stream(stream) {}

		// Only the low 8 bits are written. The stream call runs even when status is already false,
		// because &= does not short-circuit; the record keeps its layout in that case as far as
		// the stream accepts it.
		void u8(uint32_t value) { status &= stream.writeu8((uint8_t)value); }
		void u16(uint32_t value) { status &= stream.writeu16((uint16_t)value); }
		void f32(float value) { status &= stream.writef32(value); }
		/// Raw bytes of an array; 32-bit values are little-endian on every target.
		void bytes(const void *src, size_t size) { status &= (stream.write(src, size) == size); }

		bool getStatus() const { return status; }

	private:
		Stream &stream;
		bool status = true;
	};

	/// The kernel-style declaration; zero in a new object.
	struct KernelDeclaration {
		// Counts and offsets are 8-bit, so the capacities must not exceed 255 or a full kind could
		// not be counted.
		uint8_t num_samplers = 0;
		uint8_t sampler_offset = 0;
		// Zero marks a single binding; any other value is the number of array elements from this
		// binding to the end of its array, so the first element holds the full length.
		uint8_t sampler_arrays[NumSamplers] = {};
		uint8_t num_textures = 0;
		uint8_t texture_offset = 0;
		uint8_t texture_arrays[NumTextures] = {};
		uint8_t num_surfaces = 0;
		uint8_t surface_offset = 0;
		uint8_t surface_arrays[NumSurfaces] = {};
		uint8_t num_uniforms = 0;
		uint8_t uniform_offset = 0;
		// Entries at or past the count can hold values from earlier calls, because lowering a
		// count does not clear them. Readers have to stop at the count.
		BindFlags uniform_flags[NumUniforms] = {};
		uint8_t num_storages = 0;
		uint8_t storage_offset = 0;
		BindFlags storage_flags[NumStorages] = {};
		uint8_t num_tracings = 0;
		uint8_t tracing_offset = 0;
		uint8_t num_texels = 0;
		uint8_t texel_offset = 0;
		uint8_t num_tables = 0;
		uint8_t table_offset = 0;
		TableType table_types[NumTables] = {};
		// The size doubles as the slot's occupied mark: zero means empty, and the table count is
		// the run of nonzero sizes from slot 0.
		uint32_t table_sizes[NumTables] = {};
		BindFlags table_flags[NumTables] = {};
	};

	/// The mask-style declaration: the kernel's fields and a stage mask per binding.
	struct MaskDeclaration : KernelDeclaration {
		// Being derived from KernelDeclaration, this type can go to check_declaration_ranges like
		// a kernel's, and the shared operations reach the same field names in both styles.
		ShaderType::Mask sampler_masks[NumSamplers] = {};
		ShaderType::Mask texture_masks[NumTextures] = {};
		ShaderType::Mask surface_masks[NumSurfaces] = {};
		ShaderType::Mask uniform_masks[NumUniforms] = {};
		ShaderType::Mask storage_masks[NumStorages] = {};
		// Tracings and texels carry a mask and nothing else, neither array marks nor flags, which
		// is why they are saved without a second array.
		ShaderType::Mask tracing_masks[NumTracings] = {};
		ShaderType::Mask texel_masks[NumTexels] = {};
		ShaderType::Mask table_masks[NumTables] = {};
	};

	/// Operations both styles share. Owner is the declaring class, with its
	/// name for the messages in Owner::ClassName; setters return it for chaining.
	template <class Owner, class Declaration> class BindingOperations {
	public:
		// Offsets are narrowed to 8 bits without a check, so callers have to stay within 0 to 255;
		// a value of 256 would be stored as 0. Overlap with another kind is not looked at here but
		// in check_declaration_ranges.
		Owner &setSamplerOffset(uint32_t offset) { declaration.sampler_offset = (uint8_t)offset; return owner(); }
		Owner &setTextureOffset(uint32_t offset) { declaration.texture_offset = (uint8_t)offset; return owner(); }
		Owner &setSurfaceOffset(uint32_t offset) { declaration.surface_offset = (uint8_t)offset; return owner(); }
		Owner &setUniformOffset(uint32_t offset) { declaration.uniform_offset = (uint8_t)offset; return owner(); }
		Owner &setStorageOffset(uint32_t offset) { declaration.storage_offset = (uint8_t)offset; return owner(); }
		Owner &setTracingOffset(uint32_t offset) { declaration.tracing_offset = (uint8_t)offset; return owner(); }
		Owner &setTexelOffset(uint32_t offset) { declaration.texel_offset = (uint8_t)offset; return owner(); }
		Owner &setTableOffset(uint32_t offset) { declaration.table_offset = (uint8_t)offset; return owner(); }
		uint32_t getSamplerOffset() const { return declaration.sampler_offset; }
		uint32_t getTextureOffset() const { return declaration.texture_offset; }
		uint32_t getSurfaceOffset() const { return declaration.surface_offset; }
		uint32_t getUniformOffset() const { return declaration.uniform_offset; }
		uint32_t getStorageOffset() const { return declaration.storage_offset; }
		uint32_t getTracingOffset() const { return declaration.tracing_offset; }
		uint32_t getTexelOffset() const { return declaration.texel_offset; }
		uint32_t getTableOffset() const { return declaration.table_offset; }

		// In the mask style these counts are derived, so after a mask was set with update off they
		// still show the state before it.
		uint32_t getNumSamplers() const { return declaration.num_samplers; }
		uint32_t getNumTextures() const { return declaration.num_textures; }
		uint32_t getNumSurfaces() const { return declaration.num_surfaces; }
		uint32_t getNumUniforms() const { return declaration.num_uniforms; }
		uint32_t getNumStorages() const { return declaration.num_storages; }
		uint32_t getNumTracings() const { return declaration.num_tracings; }
		uint32_t getNumTexels() const { return declaration.num_texels; }
		uint32_t getNumTables() const { return declaration.num_tables; }

		/// Bindings index to index + num - 1 as one array (countdown num ... 1) or single.
		Owner &setSamplerArray(uint32_t index, uint32_t num, bool array) { set_array(declaration.sampler_arrays, declaration.num_samplers, index, num, array, "setSamplerArray(): invalid samplers range"); return owner(); }
		// The range is checked against the declared count and not the capacity, so the bindings
		// have to be declared before they can be joined into an array.
		Owner &setTextureArray(uint32_t index, uint32_t num, bool array) { set_array(declaration.texture_arrays, declaration.num_textures, index, num, array, "setTextureArray(): invalid textures range"); return owner(); }
		Owner &setSurfaceArray(uint32_t index, uint32_t num, bool array) { set_array(declaration.surface_arrays, declaration.num_surfaces, index, num, array, "setSurfaceArray(): invalid surfaces range"); return owner(); }
		// Gives 0 for a single binding and otherwise the elements left in its array. A refused
		// index also gives 0 in builds that go on after a failed check.
		uint32_t getSamplerArray(uint32_t index) const { return get(declaration.sampler_arrays, declaration.num_samplers, index, "getSamplerArray(): invalid sampler index"); }
		uint32_t getTextureArray(uint32_t index) const { return get(declaration.texture_arrays, declaration.num_textures, index, "getTextureArray(): invalid texture index"); }
		uint32_t getSurfaceArray(uint32_t index) const { return get(declaration.surface_arrays, declaration.num_surfaces, index, "getSurfaceArray(): invalid surface index"); }
		// Points into this object, so it is valid as long as the object lives and shows later
		// changes. It covers the full capacity; the matching count says how many entries are
		// declared.
		const uint8_t *getSamplerArrays() const { return declaration.sampler_arrays; }
		const uint8_t *getTextureArrays() const { return declaration.texture_arrays; }
		const uint8_t *getSurfaceArrays() const { return declaration.surface_arrays; }

		// Works on declared bindings only. In the kernel style a later setUniforms or setStorages
		// overwrites these flags, so set the counts first.
		Owner &setUniformFlags(uint32_t index, BindFlags flags) { set(declaration.uniform_flags, declaration.num_uniforms, index, flags, "setUniformFlags(): invalid uniform index"); return owner(); }
		Owner &setStorageFlags(uint32_t index, BindFlags flags) { set(declaration.storage_flags, declaration.num_storages, index, flags, "setStorageFlags(): invalid storage index"); return owner(); }
		BindFlags getUniformFlags(uint32_t index) const { return get(declaration.uniform_flags, declaration.num_uniforms, index, "getUniformFlags(): invalid uniform index"); }
		BindFlags getStorageFlags(uint32_t index) const { return get(declaration.storage_flags, declaration.num_storages, index, "getStorageFlags(): invalid storage index"); }
		const BindFlags *getUniformFlags() const { return declaration.uniform_flags; }
		const BindFlags *getStorageFlags() const { return declaration.storage_flags; }

		Owner &setTableFlags(uint32_t index, BindFlags flags) { set(declaration.table_flags, declaration.num_tables, index, flags, "setTableFlags(): invalid table index"); return owner(); }
		// A refused index yields the zero value, which is TableTypeTexture and so cannot be told
		// from a real texture table by the type alone.
		TableType getTableType(uint32_t index) const { return get(declaration.table_types, declaration.num_tables, index, "getTableType(): invalid table index"); }
		uint32_t getTableSize(uint32_t index) const { return get(declaration.table_sizes, declaration.num_tables, index, "getTableSize(): invalid table index"); }
		BindFlags getTableFlags(uint32_t index) const { return get(declaration.table_flags, declaration.num_tables, index, "getTableFlags(): invalid table index"); }

		/// The whole declaration, as the back ends read it.
		const Declaration &getDeclaration() const { return declaration; }

	protected:
		// The cast holds only when Owner is the class that derives from this template with itself
		// as the argument; another Owner would turn it into undefined behavior.
		Owner &owner() { return static_cast<Owner&>(*this); }

		/// The check of an operation; text is "operation(): message".
		static bool check(bool condition, const char *text) { return (condition || declaration_failed(Owner::ClassName, text)); }

		// num entries from index fit size entries, without wrapping
		static bool fits(uint32_t index, uint32_t num, uint32_t size) { return (num <= size && index <= size - num); }

		// The count is the exclusive limit, so a kind with no bindings refuses every index. The
		// value has to have exactly the array's element type, or Type cannot be deduced.
		template <class Type> static void set(Type *values, uint8_t count, uint32_t index, Type value, const char *text) {
			if(check(index < count, text)) values[index] = value;
		}
		template <class Type> static Type get(const Type *values, uint8_t count, uint32_t index, const char *text) {
			// Builds that go on after a failed check need some result, and the zero value avoids
			// reading past the declared entries.
			if(!check(index < count, text)) return Type();
			return values[index];
		}

		static void set_array(uint8_t *arrays, uint8_t count, uint32_t index, uint32_t num, bool array, const char *text) {
			// The whole range is checked before the first write, so a refused call changes
			// nothing. A num of 0 passes for an index up to the count and writes nothing.
			if(!check(fits(index, num, count), text)) return;
			// An array of 3 at index 2 stores 3, 2, 1 in entries 2, 3, 4. With array false the
			// same entries become 0. The cast loses nothing, as num is at most the 8-bit count.
			for(uint32_t i = 0; i < num; i++) arrays[index + i] = (array) ? (uint8_t)(num - i) : 0;
		}

		/// Stores a table slot; with update the count becomes the leading run of non-empty slots.
		bool set_table(uint32_t index, TableType type, uint32_t size, BindFlags flags, bool update, const char *text) {
			// Checked against the capacity and not the count, because this call is also how a slot
			// past the current count gets declared.
			if(!check(index < NumTables, text)) return false;
			declaration.table_types[index] = type;
			declaration.table_sizes[index] = size;
			declaration.table_flags[index] = flags;
			// With update off, slots can be filled in any order while the count stays; it takes a
			// later call with update on to bring the count in line with the sizes.
			if(update) {
				// Counts from slot 0 each time, so a gap hides what lies behind it: sizes 4, 0, 8
				// give a count of 1, and once slot 1 gets a size the count becomes 3.
				uint32_t num = 0;
				while(num < NumTables && declaration.table_sizes[num] != 0) num++;
				declaration.num_tables = (uint8_t)num;
			}
			return true;
		}

		Declaration declaration;
	};

	/// Counts set directly: a kernel's one stage sees every binding.
	template <class Owner> class KernelBindings : public BindingOperations<Owner, KernelDeclaration> {
	protected:
		using Base = BindingOperations<Owner, KernelDeclaration>;
		using Base::check;
		using Base::declaration;
		using Base::owner;

	public:
		/// The new binding's index; Maxu32 when the kind is full.
		uint32_t addSampler() { return add(declaration.num_samplers, NumSamplers, "addSampler(): invalid number of samplers"); }
		// Adding takes the next free index and raises the count, but leaves the array mark of that
		// entry alone. If the count was lowered before, the entry still has the mark it had then.
		uint32_t addTexture() { return add(declaration.num_textures, NumTextures, "addTexture(): invalid number of textures"); }
		uint32_t addSurface() { return add(declaration.num_surfaces, NumSurfaces, "addSurface(): invalid number of surfaces"); }
		uint32_t addTracing() { return add(declaration.num_tracings, NumTracings, "addTracing(): invalid number of tracings"); }
		uint32_t addTexel() { return add(declaration.num_texels, NumTexels, "addTexel(): invalid number of texels"); }
		uint32_t addUniform(BindFlags flags = BindFlagNone) {
			uint32_t index = add(declaration.num_uniforms, NumUniforms, "addUniform(): invalid number of uniforms");
			// Written even for the default flags, so a slot that was used before a count was
			// lowered does not bring its old flags back. With the kind full there is no slot, and
			// the index must not be used.
			if(index != Maxu32) declaration.uniform_flags[index] = flags;
			return index;
		}
		uint32_t addStorage(BindFlags flags = BindFlagNone) {
			uint32_t index = add(declaration.num_storages, NumStorages, "addStorage(): invalid number of storages");
			if(index != Maxu32) declaration.storage_flags[index] = flags;
			return index;
		}

		// Sets the count outright, up or down, and leaves the array marks as they are. After
		// setSamplers(4) and setSamplers(2), entries 2 and 3 are still stored but the range checks
		// no longer reach them.
		Owner &setSamplers(uint32_t num) { set_count(declaration.num_samplers, num, NumSamplers, "setSamplers(): invalid number of samplers"); return owner(); }
		Owner &setTextures(uint32_t num) { set_count(declaration.num_textures, num, NumTextures, "setTextures(): invalid number of textures"); return owner(); }
		Owner &setSurfaces(uint32_t num) { set_count(declaration.num_surfaces, num, NumSurfaces, "setSurfaces(): invalid number of surfaces"); return owner(); }
		Owner &setTracings(uint32_t num) { set_count(declaration.num_tracings, num, NumTracings, "setTracings(): invalid number of tracings"); return owner(); }
		Owner &setTexels(uint32_t num) { set_count(declaration.num_texels, num, NumTexels, "setTexels(): invalid number of texels"); return owner(); }
		Owner &setUniforms(uint32_t num, BindFlags flags = BindFlagNone) {
			// The flags go to every uniform from 0 to num - 1, including those added before, so
			// flags meant for one uniform have to be set after this call. A refused count leaves
			// the old flags in place.
			if(set_count(declaration.num_uniforms, num, NumUniforms, "setUniforms(): invalid number of uniforms")) fill(declaration.uniform_flags, num, flags);
			return owner();
		}
		Owner &setStorages(uint32_t num, BindFlags flags = BindFlagNone) {
			if(set_count(declaration.num_storages, num, NumStorages, "setStorages(): invalid number of storages")) fill(declaration.storage_flags, num, flags);
			return owner();
		}

		/// A table slot at the count; a size of 0 declares nothing.
		uint32_t addTable(TableType type, uint32_t size, BindFlags flags = BindFlagNone) {
			// Read before set_table, which changes the count. At a count of NumTables the slot
			// check fails and the result is Maxu32. With a size of 0 the index is returned but the
			// count stays, so the next call gets the same slot.
			uint32_t index = declaration.num_tables;
			return (Base::set_table(index, type, size, flags, true, "setTableType(): invalid table index")) ? index : Maxu32;
		}
		// A size of 0 with update on ends the declaration at this slot: emptying slot 1 of 3
		// leaves a count of 1. Slot 2 keeps its contents and is counted again as soon as slot 1
		// has a size.
		Owner &setTableType(uint32_t index, TableType type, uint32_t size, BindFlags flags = BindFlagNone, bool update = true) {
			Base::set_table(index, type, size, flags, update, "setTableType(): invalid table index");
			return owner();
		}

		/// The kernel binding section, 368 bytes.
		bool saveBindings(StateWriter &writer) const {
			// Arrays are written at full capacity whatever the counts say, which gives the section
			// its fixed size. The order of the writes is the format, so moving, adding or dropping
			// one changes what a reader finds.
			const KernelDeclaration &d = declaration;
			writer.u8(d.num_samplers);
			writer.u8(d.sampler_offset);
			writer.bytes(d.sampler_arrays, sizeof(d.sampler_arrays));
			writer.u8(d.num_textures);
			writer.u8(d.texture_offset);
			writer.bytes(d.texture_arrays, sizeof(d.texture_arrays));
			writer.u8(d.num_surfaces);
			writer.u8(d.surface_offset);
			writer.bytes(d.surface_arrays, sizeof(d.surface_arrays));
			writer.u8(d.num_uniforms);
			writer.u8(d.uniform_offset);
			writer.bytes(d.uniform_flags, sizeof(d.uniform_flags));
			writer.u8(d.num_storages);
			writer.u8(d.storage_offset);
			writer.bytes(d.storage_flags, sizeof(d.storage_flags));
			writer.u8(d.num_tracings);
			writer.u8(d.tracing_offset);
			writer.u8(d.num_texels);
			writer.u8(d.texel_offset);
			writer.u8(d.num_tables);
			writer.u8(d.table_offset);
			writer.bytes(d.table_types, sizeof(d.table_types));
			writer.bytes(d.table_sizes, sizeof(d.table_sizes));
			writer.bytes(d.table_flags, sizeof(d.table_flags));
			// Covers everything sent through this writer, so a write refused before this section
			// also makes the result false.
			return writer.getStatus();
		}

		// The eight kinds take 16 bytes for their counts and offsets and the arrays take the other
		// 352. The number is not computed, so it has to be changed by hand along with a capacity
		// or an element type.
		static constexpr size_t BindingsSize = 368;

	protected:
		// Replaces counts, offsets and arrays as a whole and checks nothing, so the source has to
		// be a valid declaration already.
		void setBindings(const KernelDeclaration &src) { declaration = src; }

	private:
		static uint32_t add(uint8_t &count, uint32_t capacity, const char *text) {
			// The old count is the new binding's index: with 3 declared the call returns 3 and
			// leaves a count of 4. At capacity the count is left alone and Maxu32 comes back.
			if(!check(count < capacity, text)) return Maxu32;
			return count++;
		}
		// A num equal to the capacity is accepted. On a refusal the count stays, and the false
		// result keeps the callers from filling flags past the array.
		static bool set_count(uint8_t &count, uint32_t num, uint32_t capacity, const char *text) {
			if(!check(num <= capacity, text)) return false;
			count = (uint8_t)num;
			return true;
		}
		static void fill(BindFlags *flags, uint32_t num, BindFlags value) {
			for(uint32_t i = 0; i < num; i++) flags[i] = value;
		}
	};

	/// Counts derived from stage masks: a declaration ends at its first
	/// binding without stages.
	template <class Owner> class MaskBindings : public BindingOperations<Owner, MaskDeclaration> {
	protected:
		using Base = BindingOperations<Owner, MaskDeclaration>;
		using Base::check;
		using Base::declaration;
		using Base::fits;
		using Base::owner;
		using Mask = ShaderType::Mask;

	public:
		/// The new binding's index, at the count; Maxu32 when the kind is full.
		uint32_t addSampler(Mask mask) { return add(declaration.num_samplers, [&](uint32_t i) { return set_mask(declaration.sampler_masks, declaration.num_samplers, NumSamplers, i, mask, true, "setSamplerMask(): invalid sampler index"); }); }
		// Sets the mask at the count and derives the count again. That can take in more than one
		// binding: with masks at 0 and 2 the count is 1, and adding at 1 makes it 3. A mask of
		// MaskNone is stored but not counted, so the next call returns the same index.
		uint32_t addTexture(Mask mask) { return add(declaration.num_textures, [&](uint32_t i) { return set_mask(declaration.texture_masks, declaration.num_textures, NumTextures, i, mask, true, "setTextureMask(): invalid texture index"); }); }
		uint32_t addSurface(Mask mask) { return add(declaration.num_surfaces, [&](uint32_t i) { return set_mask(declaration.surface_masks, declaration.num_surfaces, NumSurfaces, i, mask, true, "setSurfaceMask(): invalid surface index"); }); }
		uint32_t addTracing(Mask mask) { return add(declaration.num_tracings, [&](uint32_t i) { return set_mask(declaration.tracing_masks, declaration.num_tracings, NumTracings, i, mask, true, "setTracingMask(): invalid tracing index"); }); }
		uint32_t addTexel(Mask mask) { return add(declaration.num_texels, [&](uint32_t i) { return set_mask(declaration.texel_masks, declaration.num_texels, NumTexels, i, mask, true, "setTexelMask(): invalid texel index"); }); }
		// Goes through the range setter with one binding, so mask and flags are written together
		// and old flags in the slot are replaced.
		uint32_t addUniform(Mask mask, BindFlags flags = BindFlagNone) { return add(declaration.num_uniforms, [&](uint32_t i) { return set_flagged(declaration.uniform_masks, declaration.uniform_flags, declaration.num_uniforms, NumUniforms, i, 1, mask, flags, "setUniformMask(): invalid uniform index"); }); }
		uint32_t addStorage(Mask mask, BindFlags flags = BindFlagNone) { return add(declaration.num_storages, [&](uint32_t i) { return set_flagged(declaration.storage_masks, declaration.storage_flags, declaration.num_storages, NumStorages, i, 1, mask, flags, "setStorageMask(): invalid storage index"); }); }

		/// One binding's mask; with update the count is derived again.
		Owner &setSamplerMask(uint32_t index, Mask mask, bool update = true) { set_mask(declaration.sampler_masks, declaration.num_samplers, NumSamplers, index, mask, update, "setSamplerMask(): invalid sampler index"); return owner(); }
		// Here the index may be anything below the capacity. Bindings can therefore be set out of
		// order, with update off until the last one, and that last derivation then counts the
		// whole run.
		Owner &setTextureMask(uint32_t index, Mask mask, bool update = true) { set_mask(declaration.texture_masks, declaration.num_textures, NumTextures, index, mask, update, "setTextureMask(): invalid texture index"); return owner(); }
		Owner &setSurfaceMask(uint32_t index, Mask mask, bool update = true) { set_mask(declaration.surface_masks, declaration.num_surfaces, NumSurfaces, index, mask, update, "setSurfaceMask(): invalid surface index"); return owner(); }
		Owner &setTracingMask(uint32_t index, Mask mask, bool update = true) { set_mask(declaration.tracing_masks, declaration.num_tracings, NumTracings, index, mask, update, "setTracingMask(): invalid tracing index"); return owner(); }
		Owner &setTexelMask(uint32_t index, Mask mask, bool update = true) { set_mask(declaration.texel_masks, declaration.num_texels, NumTexels, index, mask, update, "setTexelMask(): invalid texel index"); return owner(); }
		// Has no update switch: the count is derived on each accepted call. Leaving out the flags
		// resets them to BindFlagNone, so changing just the mask means passing the current flags
		// again.
		Owner &setUniformMask(uint32_t index, Mask mask, BindFlags flags = BindFlagNone) { set_flagged(declaration.uniform_masks, declaration.uniform_flags, declaration.num_uniforms, NumUniforms, index, 1, mask, flags, "setUniformMask(): invalid uniform index"); return owner(); }
		Owner &setStorageMask(uint32_t index, Mask mask, BindFlags flags = BindFlagNone) { set_flagged(declaration.storage_masks, declaration.storage_flags, declaration.num_storages, NumStorages, index, 1, mask, flags, "setStorageMask(): invalid storage index"); return owner(); }

		/// num bindings from index get the mask; the count is derived again,
		/// then with array the range becomes one array.
		Owner &setSamplerMasks(uint32_t index, uint32_t num, Mask mask, bool array = false) {
			// The array step checks against the count that was just derived, so the range must
			// join the leading run. With 2 samplers declared, 3 more from index 2 give a count of
			// 5 and the marks 3, 2, 1; from index 4 the count stays 2 and the array step is
			// refused.
			if(set_masks(declaration.sampler_masks, declaration.num_samplers, NumSamplers, index, num, mask, "setSamplerMasks(): invalid samplers range") && array) Base::setSamplerArray(index, num, true);
			return owner();
		}
		Owner &setTextureMasks(uint32_t index, uint32_t num, Mask mask, bool array = false) {
			// With array false the marks are not touched, so a range that was an array stays one
			// until setTextureArray clears it.
			if(set_masks(declaration.texture_masks, declaration.num_textures, NumTextures, index, num, mask, "setTextureMasks(): invalid textures range") && array) Base::setTextureArray(index, num, true);
			return owner();
		}
		Owner &setSurfaceMasks(uint32_t index, uint32_t num, Mask mask, bool array = false) {
			if(set_masks(declaration.surface_masks, declaration.num_surfaces, NumSurfaces, index, num, mask, "setSurfaceMasks(): invalid surfaces range") && array) Base::setSurfaceArray(index, num, true);
			return owner();
		}
		Owner &setUniformMasks(uint32_t index, uint32_t num, Mask mask, BindFlags flags = BindFlagNone) { set_flagged(declaration.uniform_masks, declaration.uniform_flags, declaration.num_uniforms, NumUniforms, index, num, mask, flags, "setUniformMasks(): invalid uniforms range"); return owner(); }
		Owner &setStorageMasks(uint32_t index, uint32_t num, Mask mask, BindFlags flags = BindFlagNone) { set_flagged(declaration.storage_masks, declaration.storage_flags, declaration.num_storages, NumStorages, index, num, mask, flags, "setStorageMasks(): invalid storages range"); return owner(); }
		// Tracings have no array marks or flags, so setting the masks and deriving the count is
		// the whole operation.
		Owner &setTracingMasks(uint32_t index, uint32_t num, Mask mask) { set_masks(declaration.tracing_masks, declaration.num_tracings, NumTracings, index, num, mask, "setTracingMasks(): invalid tracings range"); return owner(); }
		Owner &setTexelMasks(uint32_t index, uint32_t num, Mask mask) { set_masks(declaration.texel_masks, declaration.num_texels, NumTexels, index, num, mask, "setTexelMasks(): invalid texels range"); return owner(); }

		/// A table slot at the count; a size of 0 declares nothing.
		uint32_t addTable(TableType type, uint32_t size, Mask mask, BindFlags flags = BindFlagNone) {
			uint32_t index = declaration.num_tables;
			// Here set_table is this class's own overload, which stores the mask as well. The
			// index was taken before the call since the count may rise in it.
			return (set_table(index, type, size, mask, flags, true)) ? index : Maxu32;
		}
		Owner &setTableType(uint32_t index, TableType type, uint32_t size, Mask mask, BindFlags flags = BindFlagNone, bool update = true) {
			set_table(index, type, size, mask, flags, update);
			return owner();
		}
		/// Mask and flags of a declared table; the count stays.
		Owner &setTableMask(uint32_t index, Mask mask, BindFlags flags = BindFlagNone) {
			// Checked against the count, unlike setTableType, because it cannot declare a slot:
			// the count depends on the size, which stays as it is. Both mask and flags are
			// overwritten, so leaving out the flags clears them.
			if(check(index < declaration.num_tables, "setTableMask(): invalid table index")) {
				declaration.table_masks[index] = mask;
				declaration.table_flags[index] = flags;
			}
			return owner();
		}

		/// The stages that see any binding of the range.
		Mask getSamplerMasks(uint32_t index, uint32_t num) const { return get_masks(declaration.sampler_masks, declaration.num_samplers, index, num, "getSamplerMasks(): invalid samplers range"); }
		// The range must lie within the declared bindings. To ask for all textures, pass 0 and the
		// count; with none declared that is an empty range and gives MaskNone.
		Mask getTextureMasks(uint32_t index, uint32_t num) const { return get_masks(declaration.texture_masks, declaration.num_textures, index, num, "getTextureMasks(): invalid textures range"); }
		Mask getSurfaceMasks(uint32_t index, uint32_t num) const { return get_masks(declaration.surface_masks, declaration.num_surfaces, index, num, "getSurfaceMasks(): invalid surfaces range"); }
		Mask getUniformMasks(uint32_t index, uint32_t num) const { return get_masks(declaration.uniform_masks, declaration.num_uniforms, index, num, "getUniformMasks(): invalid uniforms range"); }
		Mask getStorageMasks(uint32_t index, uint32_t num) const { return get_masks(declaration.storage_masks, declaration.num_storages, index, num, "getStorageMasks(): invalid storages range"); }
		Mask getTracingMasks(uint32_t index, uint32_t num) const { return get_masks(declaration.tracing_masks, declaration.num_tracings, index, num, "getTracingMasks(): invalid tracings range"); }
		Mask getTexelMasks(uint32_t index, uint32_t num) const { return get_masks(declaration.texel_masks, declaration.num_texels, index, num, "getTexelMasks(): invalid texels range"); }
		Mask getTableMasks(uint32_t index, uint32_t num) const { return get_masks(declaration.table_masks, declaration.num_tables, index, num, "getTableMasks(): invalid tables range"); }

		// Bindings with a mask behind a gap are not declared, so asking for one here is a failed
		// check even though its mask is stored.
		Mask getSamplerMask(uint32_t index) const { return Base::get(declaration.sampler_masks, declaration.num_samplers, index, "getSamplerMask(): invalid sampler index"); }
		Mask getTextureMask(uint32_t index) const { return Base::get(declaration.texture_masks, declaration.num_textures, index, "getTextureMask(): invalid texture index"); }
		Mask getSurfaceMask(uint32_t index) const { return Base::get(declaration.surface_masks, declaration.num_surfaces, index, "getSurfaceMask(): invalid surface index"); }
		Mask getUniformMask(uint32_t index) const { return Base::get(declaration.uniform_masks, declaration.num_uniforms, index, "getUniformMask(): invalid uniform index"); }
		Mask getStorageMask(uint32_t index) const { return Base::get(declaration.storage_masks, declaration.num_storages, index, "getStorageMask(): invalid storage index"); }
		Mask getTracingMask(uint32_t index) const { return Base::get(declaration.tracing_masks, declaration.num_tracings, index, "getTracingMask(): invalid tracing index"); }
		Mask getTexelMask(uint32_t index) const { return Base::get(declaration.texel_masks, declaration.num_texels, index, "getTexelMask(): invalid texel index"); }
		Mask getTableMask(uint32_t index) const { return Base::get(declaration.table_masks, declaration.num_tables, index, "getTableMask(): invalid table index"); }

		/// The mask-style binding section, 912 bytes.
		bool saveBindings(StateWriter &writer) const {
			const MaskDeclaration &d = declaration;
			// Each kind is written as count, offset, masks and then its array marks or flags, all
			// at full capacity. This order differs from the kernel section, so a reader has to
			// know which style was saved.
			save_kind(writer, d.num_samplers, d.sampler_offset, d.sampler_masks, sizeof(d.sampler_masks), d.sampler_arrays, sizeof(d.sampler_arrays));
			save_kind(writer, d.num_textures, d.texture_offset, d.texture_masks, sizeof(d.texture_masks), d.texture_arrays, sizeof(d.texture_arrays));
			save_kind(writer, d.num_surfaces, d.surface_offset, d.surface_masks, sizeof(d.surface_masks), d.surface_arrays, sizeof(d.surface_arrays));
			save_kind(writer, d.num_uniforms, d.uniform_offset, d.uniform_masks, sizeof(d.uniform_masks), d.uniform_flags, sizeof(d.uniform_flags));
			save_kind(writer, d.num_storages, d.storage_offset, d.storage_masks, sizeof(d.storage_masks), d.storage_flags, sizeof(d.storage_flags));
			save_kind(writer, d.num_tracings, d.tracing_offset, d.tracing_masks, sizeof(d.tracing_masks), nullptr, 0);
			save_kind(writer, d.num_texels, d.texel_offset, d.texel_masks, sizeof(d.texel_masks), nullptr, 0);
			// Tables do not follow that pattern: their types and sizes take the two array places,
			// and the masks and flags come after them in the writes below.
			save_kind(writer, d.num_tables, d.table_offset, d.table_types, sizeof(d.table_types), d.table_sizes, sizeof(d.table_sizes));
			writer.bytes(d.table_masks, sizeof(d.table_masks));
			writer.bytes(d.table_flags, sizeof(d.table_flags));
			return writer.getStatus();
		}

		// The kernel section's 368 bytes and 544 more for the mask arrays. As there, it is a plain
		// number that has to follow any change of a capacity or an element type.
		static constexpr size_t BindingsSize = 912;

	protected:
		// The counts are copied and not derived again, so the source's counts must already agree
		// with its masks and table sizes.
		void setBindings(const MaskDeclaration &src) { declaration = src; }

	private:
		// The count comes in by value, so the index returned is the one from before the setter
		// derived a new count. The callback's false result, for a full kind, becomes Maxu32.
		template <class Set> static uint32_t add(uint8_t count, Set &&set) {
			uint32_t index = count;
			return (set(index)) ? index : Maxu32;
		}

		/// The leading run of bindings with stages.
		static void derive(uint8_t &count, const Mask *masks, uint32_t capacity) {
			// Starts from 0 each time because any mask may have changed: stages at 0, 1 and 3 give
			// a count of 2. Clearing the mask of binding 0 brings the count to 0, while the other
			// masks stay stored.
			uint32_t num = 0;
			while(num < capacity && masks[num] != ShaderType::MaskNone) num++;
			count = (uint8_t)num;
		}

		// The mask is kept even when it does not change the count, as with a binding set behind a
		// gap; it starts to count once the gap is filled.
		static bool set_mask(Mask *masks, uint8_t &count, uint32_t capacity, uint32_t index, Mask mask, bool update, const char *text) {
			if(!check(index < capacity, text)) return false;
			masks[index] = mask;
			if(update) derive(count, masks, capacity);
			return true;
		}
		static bool set_masks(Mask *masks, uint8_t &count, uint32_t capacity, uint32_t index, uint32_t num, Mask mask, const char *text) {
			// One check covers the range before the first write. It compares index with capacity -
			// num and does not add the two, so a huge index cannot wrap around into the valid
			// range.
			if(!check(fits(index, num, capacity), text)) return false;
			for(uint32_t i = 0; i < num; i++) masks[index + i] = mask;
			// Derived once after the loop and not for each binding, since the masks in between are
			// of no interest.
			derive(count, masks, capacity);
			return true;
		}
		// Keeps mask and flags of a binding in step: either both are written for the whole range
		// or, on a failed check, neither is.
		static bool set_flagged(Mask *masks, BindFlags *flags, uint8_t &count, uint32_t capacity, uint32_t index, uint32_t num, Mask mask, BindFlags value, const char *text) {
			if(!check(fits(index, num, capacity), text)) return false;
			for(uint32_t i = 0; i < num; i++) {
				masks[index + i] = mask;
				flags[index + i] = value;
			}
			derive(count, masks, capacity);
			return true;
		}
		static Mask get_masks(const Mask *masks, uint8_t count, uint32_t index, uint32_t num, const char *text) {
			// The union is built in a plain integer and cast back at the end. For two bindings
			// seen by different stages the result holds both stages.
			uint32_t ret = ShaderType::MaskNone;
			if(!check(fits(index, num, count), text)) return ShaderType::MaskNone;
			for(uint32_t i = 0; i < num; i++) ret |= masks[index + i];
			return (Mask)ret;
		}

		// A table's count follows its size and not its mask, so a table with a size and MaskNone
		// is still declared. This is where tables differ from the other kinds of this class.
		bool set_table(uint32_t index, TableType type, uint32_t size, Mask mask, BindFlags flags, bool update) {
			if(!Base::set_table(index, type, size, flags, update, "setTableType(): invalid table index")) return false;
			// Reached after the slot index has passed the check in the base call, which is what
			// keeps this write inside the array.
			declaration.table_masks[index] = mask;
			return true;
		}

		static void save_kind(StateWriter &writer, uint8_t count, uint8_t offset, const void *first, size_t first_size, const void *second, size_t second_size) {
			writer.u8(count);
			writer.u8(offset);
			writer.bytes(first, first_size);
			// Null stands for a kind with a single array; nothing is written for the second one,
			// not even a placeholder, so the next kind follows at once.
			if(second) writer.bytes(second, second_size);
		}
	};

} // namespace Pelk
