// Public Buffer and BufferTable: forwarding to the implementation objects.
#include <base/NorvaneEnumPelk.h>

#include "NorvanePlatformHandle.h"
#include "NorvaneBufferPelk.h"

namespace Norvane {

	// Presents Pelk buffers and buffer tables through public handle classes. Each method runs the
	// handle requirement first and then calls the object behind ref(*this). On the way back, enums
	// are cast by value, Pelk strings are rebuilt as public ones, and a buffer taken from a table
	// is wrapped in a public handle.
	NORVANE_HANDLE_DEFINE_OPERATIONS(Buffer)
	NORVANE_HANDLE_DEFINE_OPERATIONS(BufferTable)

	namespace {

		using Impl = Pelk::Buffer;

		// A new flag has to go into the list below as well as into both enums, because the
		// comparison works on the names listed there.
		static_assert((uint32_t)Buffer::FlagAccel == (uint32_t)Impl::FlagAccel && (uint32_t)Buffer::NumFlags == (uint32_t)Impl::NumFlags, "Buffer::Flags: the layers differ");
		// the enumerations cast between the layers, value by value
		NORVANE_SAME_ENUM(Buffer::Flags, Pelk::BufferType::Flags, FlagNone, FlagRead, FlagWrite, FlagSource, FlagSparse, FlagShared, FlagMapped, FlagExtern, FlagInterop, FlagDynamic,
			FlagUniform, FlagStorage, FlagAddress, FlagTracing, FlagScratch, FlagBinding, FlagIndirect, FlagConditional, FlagVertex, FlagIndex,
			FlagTexel, FlagAccel, DefaultFlags, NumFlags);

		// The source may be a temporary returned by a getter: it lives until the end of the
		// calling expression, and the public String is built before that.
		String copy_string(const Pelk::String &s) { return String(s.get(), s.size()); }

	} // namespace

	/*
	 */
	Platform Buffer::getPlatform() const { NORVANE_HANDLE_REQUIRE({}); return (Platform)BufferImpl::ref(*this).getPlatform(); }
	// The pointer is returned as it came, without copy_string(), so this layer does nothing to
	// extend the life of the text.
	const char *Buffer::getPlatformName() const { NORVANE_HANDLE_REQUIRE({}); return BufferImpl::ref(*this).getPlatformName(); }
	uint32_t Buffer::getIndex() const { NORVANE_HANDLE_REQUIRE({}); return BufferImpl::ref(*this).getIndex(); }

	// The macro argument follows the return type: empty in void methods, {} in those that return a
	// value. The requirement has to stay ahead of ref().
	void Buffer::clear() { NORVANE_HANDLE_REQUIRE(); BufferImpl::ref(*this).clear(); }
	bool Buffer::isCreated() const { NORVANE_HANDLE_REQUIRE({}); return BufferImpl::ref(*this).isCreated(); }

	void Buffer::setName(const char *name) { NORVANE_HANDLE_REQUIRE(); BufferImpl::ref(*this).setName(name); }
	String Buffer::getName() const { NORVANE_HANDLE_REQUIRE({}); return copy_string(BufferImpl::ref(*this).getName()); }

	// Flags and format are both cast by value; the flag values are the ones compared at the top.
	bool Buffer::create(Flags flags, size_t size, Format format) { NORVANE_HANDLE_REQUIRE({}); return BufferImpl::ref(*this).create((Impl::Flags)flags, size, (Pelk::Format)format); }

	bool Buffer::isMapped() const { NORVANE_HANDLE_REQUIRE({}); return BufferImpl::ref(*this).isMapped(); }
	// The same cast in the other direction, so it depends on the same equal values.
	Buffer::Flags Buffer::getFlags() const { NORVANE_HANDLE_REQUIRE({}); return (Flags)BufferImpl::ref(*this).getFlags(); }
	bool Buffer::hasFlag(Flags flag) const { NORVANE_HANDLE_REQUIRE({}); return BufferImpl::ref(*this).hasFlag((Impl::Flags)flag); }
	// Kept apart from hasFlag(): each calls the Pelk method of the same name, which decides how
	// several bits are tested.
	bool Buffer::hasFlags(Flags flags) const { NORVANE_HANDLE_REQUIRE({}); return BufferImpl::ref(*this).hasFlags((Impl::Flags)flags); }
	String Buffer::getFlagsName() const { NORVANE_HANDLE_REQUIRE({}); return copy_string(BufferImpl::ref(*this).getFlagsName()); }

	Format Buffer::getFormat() const { NORVANE_HANDLE_REQUIRE({}); return (Format)BufferImpl::ref(*this).getFormat(); }
	const char *Buffer::getFormatName() const { NORVANE_HANDLE_REQUIRE({}); return BufferImpl::ref(*this).getFormatName(); }
	uint32_t Buffer::getComponents() const { NORVANE_HANDLE_REQUIRE({}); return BufferImpl::ref(*this).getComponents(); }
	uint32_t Buffer::getPixelSize() const { NORVANE_HANDLE_REQUIRE({}); return BufferImpl::ref(*this).getPixelSize(); }

	size_t Buffer::getSize() const { NORVANE_HANDLE_REQUIRE({}); return BufferImpl::ref(*this).getSize(); }
	uint32_t Buffer::getPageSize() const { NORVANE_HANDLE_REQUIRE({}); return BufferImpl::ref(*this).getPageSize(); }

	String Buffer::getDescription() const { NORVANE_HANDLE_REQUIRE({}); return copy_string(BufferImpl::ref(*this).getDescription()); }

	/*
	 */
	Platform BufferTable::getPlatform() const { NORVANE_HANDLE_REQUIRE({}); return (Platform)BufferTableImpl::ref(*this).getPlatform(); }
	const char *BufferTable::getPlatformName() const { NORVANE_HANDLE_REQUIRE({}); return BufferTableImpl::ref(*this).getPlatformName(); }
	uint32_t BufferTable::getIndex() const { NORVANE_HANDLE_REQUIRE({}); return BufferTableImpl::ref(*this).getIndex(); }

	void BufferTable::clear() { NORVANE_HANDLE_REQUIRE(); BufferTableImpl::ref(*this).clear(); }
	bool BufferTable::isCreated() const { NORVANE_HANDLE_REQUIRE({}); return BufferTableImpl::ref(*this).isCreated(); }

	void BufferTable::setName(const char *name) { NORVANE_HANDLE_REQUIRE(); BufferTableImpl::ref(*this).setName(name); }
	String BufferTable::getName() const { NORVANE_HANDLE_REQUIRE({}); return copy_string(BufferTableImpl::ref(*this).getName()); }

	// Takes just a number of type uint32_t, without the flags and format of Buffer::create().
	bool BufferTable::create(uint32_t size) { NORVANE_HANDLE_REQUIRE({}); return BufferTableImpl::ref(*this).create(size); }

	// Returns uint32_t, the type given to create(), whereas Buffer::getSize() returns size_t.
	uint32_t BufferTable::getSize() const { NORVANE_HANDLE_REQUIRE({}); return BufferTableImpl::ref(*this).getSize(); }
	// NR() wraps the Pelk buffer in a public handle. The index is not compared with getSize()
	// here, so an index past the end is left to the Pelk table.
	Buffer BufferTable::get(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return BufferImpl::NR(BufferTableImpl::ref(*this).get(index)); }
	bool BufferTable::isOwner(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return BufferTableImpl::ref(*this).isOwner(index); }

	size_t BufferTable::getMemory() const { NORVANE_HANDLE_REQUIRE({}); return BufferTableImpl::ref(*this).getMemory(); }

} // namespace Norvane
