// Buffer: a range of GPU memory with the flags that say how it may be used;
// BufferTable: buffers that shaders index at run time. Both are made by a
// Device; a table owns the buffers stored in it with the owner flag.
#pragma once

#include <core/NorvaneHandle.h>
#include <core/NorvaneString.h>
#include <format/NorvaneFormat.h>

#include "NorvanePlatform.h"

namespace Norvane {

	/// The flags each use needs: FlagSource to read back with Device::getBuffer
	/// (copied out) or FlagRead (mapped memory, not with FlagWrite); FlagUniform,
	/// FlagStorage, FlagTexel, FlagVertex, FlagIndex or FlagIndirect to bind it
	/// as such; FlagStorage | FlagTracing for the instances, vertices and
	/// indices of a Tracing (FlagTracing for its bounds); FlagStorage |
	/// FlagScratch for the scratch memory of Device::buildTracing.
	class NORVANE_API Buffer {
		NORVANE_HANDLE_VIRTUAL(Buffer)

		enum Flags : uint32_t {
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

		Platform getPlatform() const;
		const char *getPlatformName() const;
		uint32_t getIndex() const;

		void clear();
		bool isCreated() const;

		void setName(const char *name);
		String getName() const;

		/// The handle holds a buffer made by Device::createBuffer().
		bool create(Flags flags, size_t size, Format format = FormatUnknown);

		bool isMapped() const;
		Flags getFlags() const;
		bool hasFlag(Flags flag) const;
		bool hasFlags(Flags flags) const;
		String getFlagsName() const;

		Format getFormat() const;
		const char *getFormatName() const;
		uint32_t getComponents() const;
		uint32_t getPixelSize() const;

		size_t getSize() const;
		uint32_t getPageSize() const;

		/// Name, size, flags and format, as the messages show the buffer.
		String getDescription() const;
	};

	class NORVANE_API BufferTable {
		NORVANE_HANDLE_VIRTUAL(BufferTable)

		Platform getPlatform() const;
		const char *getPlatformName() const;
		uint32_t getIndex() const;

		/// Deletes the buffers the table owns and drops every slot.
		void clear();
		bool isCreated() const;

		void setName(const char *name);
		String getName() const;

		bool create(uint32_t size);

		uint32_t getSize() const;
		/// The slot's buffer, in a handle that does not own it.
		Buffer get(uint32_t index) const;
		bool isOwner(uint32_t index) const;

		/// Bytes of the buffers in all non-empty slots.
		size_t getMemory() const;
	};

	constexpr Buffer::Flags operator|(Buffer::Flags f0, Buffer::Flags f1) { return (Buffer::Flags)((uint32_t)f0 | (uint32_t)f1); }

} // namespace Norvane
