// Public Fence: forwarding to the implementation object.
#include <base/NorvaneEnumPelk.h>

#include "NorvanePlatformHandle.h"
#include "NorvaneFencePelk.h"

namespace Norvane {

	// Stands at namespace scope, outside the unnamed namespace below, since it takes the public
	// class Fence itself as its argument.
	NORVANE_HANDLE_DEFINE_OPERATIONS(Fence)

	namespace {

		using Impl = Pelk::Fence;

		// The casts to uint32_t let values of two unrelated enum types be compared. A mismatch in
		// either pair stops the build, because the methods below convert flags by plain cast, with
		// no lookup table.
		static_assert((uint32_t)Fence::FlagExtern == (uint32_t)Impl::FlagExtern && (uint32_t)Fence::NumFlags == (uint32_t)Impl::NumFlags, "Fence::Flags: the layers differ");
		// the enumerations cast between the layers, value by value
		NORVANE_SAME_ENUM(Fence::Flags, Pelk::FenceType::Flags, FlagNone, FlagSemaphore, FlagSignaled, FlagShared, FlagExtern, DefaultFlags, NumFlags);

		// Passes the size along with the pointer, so the length comes from the source string
		// rather than from a search for a terminator. The result is a public String, which keeps
		// Pelk::String out of the interface.
		String copy_string(const Pelk::String &s) { return String(s.get(), s.size()); }

	} // namespace

	Platform Fence::getPlatform() const { NORVANE_HANDLE_REQUIRE({}); return (Platform)FenceImpl::ref(*this).getPlatform(); }
	// Hands on the implementation's pointer uncopied, unlike the String getters below.
	const char *Fence::getPlatformName() const { NORVANE_HANDLE_REQUIRE({}); return FenceImpl::ref(*this).getPlatformName(); }
	uint32_t Fence::getIndex() const { NORVANE_HANDLE_REQUIRE({}); return FenceImpl::ref(*this).getIndex(); }

	void Fence::clear() { NORVANE_HANDLE_REQUIRE(); FenceImpl::ref(*this).clear(); }
	bool Fence::isCreated() const { NORVANE_HANDLE_REQUIRE({}); return FenceImpl::ref(*this).isCreated(); }
	// The cast keeps the numeric value, so combined flags pass through bit for bit as long as both
	// enums agree.
	bool Fence::create(Flags flags) { NORVANE_HANDLE_REQUIRE({}); return FenceImpl::ref(*this).create((Impl::Flags)flags); }

	Fence::Flags Fence::getFlags() const { NORVANE_HANDLE_REQUIRE({}); return (Flags)FenceImpl::ref(*this).getFlags(); }
	bool Fence::hasFlag(Flags flag) const { NORVANE_HANDLE_REQUIRE({}); return FenceImpl::ref(*this).hasFlag((Impl::Flags)flag); }
	bool Fence::hasFlags(Flags flags) const { NORVANE_HANDLE_REQUIRE({}); return FenceImpl::ref(*this).hasFlags((Impl::Flags)flags); }
	String Fence::getFlagsName() const { NORVANE_HANDLE_REQUIRE({}); return copy_string(FenceImpl::ref(*this).getFlagsName()); }
	String Fence::getDescription() const { NORVANE_HANDLE_REQUIRE({}); return copy_string(FenceImpl::ref(*this).getDescription()); }

} // namespace Norvane
