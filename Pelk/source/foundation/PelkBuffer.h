// Buffers and buffer tables of the device model: the generic state, the flag
// words and every argument check with its message. Each back end derives its
// own classes, calls these checks first and adds the native objects.
#pragma once

#include <core/PelkArray.h>
#include <core/PelkString.h>
#include <platform/PelkPlatform.h>

#include "PelkFormat.h"
#include "PelkResource.h"
#include "PelkTypes.h"

namespace Pelk {

	enum BufferType::Flags : uint32_t {
		FlagNone = 0,
		FlagRead = 1 << 0,			// the CPU reads the buffer
		FlagWrite = 1 << 1,			// the CPU writes the buffer
		FlagSource = 1 << 2,		// source of copies
		FlagSparse = 1 << 3,		// memory committed in pages
		FlagShared = 1 << 4,		// other buffers may share its memory
		FlagMapped = 1 << 5,		// persistently mapped
		FlagExtern = 1 << 6,		// wraps a native buffer made elsewhere
		FlagInterop = 1 << 7,		// memory exported for another interface
		FlagDynamic = 1 << 8,
		FlagUniform = 1 << 9,
		FlagStorage = 1 << 10,
		FlagAddress = 1 << 11,		// shaders take its device address
		FlagTracing = 1 << 12,		// input of ray-tracing structures
		FlagScratch = 1 << 13,		// scratch memory of structure builds
		FlagBinding = 1 << 14,		// ray-tracing shader binding records
		FlagIndirect = 1 << 15,		// arguments of indirect draws and dispatches
		FlagConditional = 1 << 16,	// predicate of conditional rendering
		FlagVertex = 1 << 17,
		FlagIndex = 1 << 18,
		FlagTexel = 1 << 19,		// formatted texel buffer
		FlagAccel = 1 << 20,		// backing store of a ray-tracing structure
		DefaultFlags = FlagNone,
		NumFlags = 21,
	};

	class Buffer : public PlatformBase, public BufferType {
	public:

		explicit Buffer(uint32_t index);
		virtual ~Buffer();

		/// Back ends free their native objects first; the format is kept.
		virtual void clear();
		virtual bool isCreated() const = 0;

		virtual void setName(const char *name);
		virtual String getFlagsName() const;
		/// Name, size, flags and format: the "%s" of every buffer message.
		virtual String getDescription() const;

		virtual bool create(Flags flags, size_t size, Format format = FormatUnknown) = 0;
		virtual bool create(Buffer *shared) = 0;

		bool isMapped() const { return buffer_mapped; }
		const String &getName() const { return buffer_name; }

		Flags getFlags() const { return buffer_flags; }
		bool hasFlag(Flags flag) const { return ((buffer_flags & flag) != 0); }
		bool hasFlags(Flags flags) const { return ((buffer_flags & flags) == flags); }

		Format getFormat() const { return buffer_format; }
		const char *getFormatName() const { return Pelk::getFormatName(buffer_format); }
		uint32_t getComponents() const { return getFormatComponents(buffer_format); }
		uint32_t getPixelSize() const { return getFormatPixelSize(buffer_format); }

		size_t getSize() const { return buffer_size; }
		uint32_t getPageSize() const { return buffer_page_size; }

		// creation checks of the back ends; a refusal clears the buffer
		bool init(Flags flags, size_t size, Format format = FormatUnknown);
		bool init(const Buffer *shared);

		// checks of the device's buffer operations, called first
		/// Inline: recorders check every operation.
		bool check(size_t offset, size_t size) const {
			PELK_ASSERT(isCreated(), "Buffer::check(): buffer is not created");
			return (isInsideRange(offset, size, buffer_size) || check_failed(offset, size));
		}
		bool check_set(size_t offset, size_t size) const;
		bool check_get(size_t offset, size_t size) const;
		bool check_map(size_t offset, size_t size) const;
		bool check_copy(size_t dest_offset, const Buffer *src, size_t src_offset, size_t size) const;
		bool check_bind(const size_t *offsets, const size_t *sizes, uint32_t num_ranges) const;

		/// The 32-bit word that repeated over a range clears it to one value of
		/// format read from src; 0 for a null src or a value it can't express,
		/// which status tells apart.
		static uint32_t get_clear_value(Format format, const void *src, bool *status = nullptr);

	protected:

		/// Logs the range refusal; false.
		bool check_failed(size_t offset, size_t size) const;

		String buffer_name;
		Flags buffer_flags = FlagNone;
		Format buffer_format = FormatUnknown;
		size_t buffer_size = 0;
		uint32_t buffer_page_size = 0;		// bytes of one sparse page, set by the back end
		bool buffer_mapped = false;			// a CPU mapping is open, kept by the back end
	};

	/// Buffers that shaders index at run time; a slot stored with the owner
	/// flag belongs to the table, which deletes it when the slot is replaced
	/// or the table cleared.
	class BufferTable : public PlatformBase {
	public:

		explicit BufferTable(uint32_t index);
		virtual ~BufferTable();

		/// Deletes the owned buffers and drops every slot.
		virtual void clear();
		virtual bool isCreated() const = 0;

		virtual void setName(const char *name);

		virtual bool create(uint32_t size) = 0;

		/// Bytes of the buffers in all non-empty slots.
		virtual size_t getMemory() const;

		const String &getName() const { return table_name; }
		uint32_t getSize() const { return table_buffers.size(); }
		Buffer *get(uint32_t index) const { return table_buffers[index]; }
		bool isOwner(uint32_t index) const { return TableSlots<Buffer>::isOwner(table_owners, index); }

		bool init(uint32_t size);
		bool check_set(uint32_t index, Buffer *buffer, bool owner);
		bool check_set(uint32_t index, Buffer *const *buffers, uint32_t num_buffers, bool owner);

	protected:

		String table_name;
		Array<Buffer*> table_buffers;
		Array<uint32_t> table_owners;
	};

} // namespace Pelk
