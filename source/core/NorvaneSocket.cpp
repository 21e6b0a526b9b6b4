// Public Socket: forwards to the implementation socket of its own record.
#include <base/NorvaneEnumPelk.h>

#include "NorvaneSocketPelk.h"
#include "NorvaneStringPelk.h"

namespace Norvane {

	// the enumerations cast between the layers, value by value
	NORVANE_SAME_ENUM(Socket::Type, Pelk::Socket::Type, TypeStream, TypeDatagram, NumTypes);

	// The shared handle operations, written out: every constructor and
	// assignment also sets the type word after the record.

	using SocketWrapper = HandleWrapper<Socket>;
	// inside the class SocketImpl names the record: the converters by another name
	using SocketAccess = SocketImpl;

	Socket::Socket() : Stream(VoidImpl()) {
		SocketWrapper::construct(*this);
		SocketAccess::type(*this) = TypeStream;
	}
	// Only the null handle gets a constant record without FlagCreate, so it never makes an object;
	// any other handle built this way is empty and creatable.
	Socket::Socket(const VoidImpl &) : Stream(VoidImpl()) {
		SocketWrapper::init(*this, (this == &null));
		SocketAccess::type(*this) = TypeStream;
	}
	Socket::Socket(Type type) : Stream(VoidImpl()) {
		SocketWrapper::init(*this);
		// An out-of-range value such as NumTypes falls back to TypeStream. The word is set before
		// make(), which is given nothing but the handle.
		SocketAccess::type(*this) = (type < NumTypes) ? type : TypeStream;
		SocketAccess::make(*this);
	}
	// Shares the object rather than copying it. An empty source shares nothing and only its flags
	// are combined: a copy of null gets FlagCreate & FlagConst = 2 & 1 = 0 and can't create an
	// object.
	Socket::Socket(const Socket &h) : Stream(VoidImpl()) {
		SocketWrapper::copy(*this, h);
		SocketAccess::type(*this) = SocketAccess::type(h);
	}
	Socket::Socket(Socket &h) : Stream(VoidImpl()) {
		SocketWrapper::copy(*this, h);
		SocketAccess::type(*this) = SocketAccess::type(h);
	}
	// A source with an object is left empty and unable to create; an empty source keeps its flags.
	Socket::Socket(Socket &&h) : Stream(VoidImpl()) {
		SocketWrapper::take(*this, h);
		SocketAccess::type(*this) = SocketAccess::type(h);
	}
	// The Stream level holds its own reference on the same counter word, so this release alone
	// doesn't end the object; the base destructor runs after it.
	Socket::~Socket() {
		SocketWrapper::record(*this).release();
	}

	// When both handles already share a live object, self-assignment included, the count stays and
	// the flags are only narrowed.
	Socket &Socket::operator=(const Socket &h) {
		SocketWrapper::record(*this).set(&SocketWrapper::record(h));
		SocketAccess::type(*this) = SocketAccess::type(h);
		return *this;
	}
	// Unlike the constant overload, this one aborts in the debug build when h is a read-only
	// handle.
	Socket &Socket::operator=(Socket &h) {
		SocketWrapper::record(*this).set(&SocketWrapper::record(h));
		SocketAccess::type(*this) = SocketAccess::type(h);
		return *this;
	}
	Socket &Socket::operator=(Socket &&h) {
		SocketWrapper::record(*this).move(&SocketWrapper::record(h));
		SocketAccess::type(*this) = SocketAccess::type(h);
		return *this;
	}

	// Comparisons use the object's address, not its contents, and never create one; two empty
	// handles are equal.
	bool Socket::operator==(const Socket &h) const { return ((uintptr_t)SocketWrapper::record(*this).ptr == (uintptr_t)SocketWrapper::record(h).ptr); }
	bool Socket::operator!=(const Socket &h) const { return ((uintptr_t)SocketWrapper::record(*this).ptr != (uintptr_t)SocketWrapper::record(h).ptr); }
	bool Socket::operator<(const Socket &h) const { return ((uintptr_t)SocketWrapper::record(*this).ptr < (uintptr_t)SocketWrapper::record(h).ptr); }
	bool Socket::operator>(const Socket &h) const { return ((uintptr_t)SocketWrapper::record(*this).ptr > (uintptr_t)SocketWrapper::record(h).ptr); }
	bool Socket::operator<=(const Socket &h) const { return ((uintptr_t)SocketWrapper::record(*this).ptr <= (uintptr_t)SocketWrapper::record(h).ptr); }
	bool Socket::operator>=(const Socket &h) const { return ((uintptr_t)SocketWrapper::record(*this).ptr >= (uintptr_t)SocketWrapper::record(h).ptr); }

	// False for an empty handle that could still create its object, for which isValidPtr() is
	// true.
	Socket::operator bool() const { return SocketWrapper::record(*this).isValid(); }
	bool Socket::isValidPtr() const { return (SocketWrapper::record(*this).isValid() || SocketWrapper::record(*this).isCreate()); }
	bool Socket::isOwnerPtr() const { return SocketWrapper::record(*this).isOwner(); }
	bool Socket::isConstPtr() const { return SocketWrapper::record(*this).isConst(); }
	// Counts records, not handles: one handle with a created object gives at least 2, for its
	// Socket and Stream levels. Without such an object the result is 0.
	uint32_t Socket::getCountPtr() const { return SocketWrapper::record(*this).getCount(); }
	const void *Socket::getInternalPtr() const { return SocketWrapper::record(*this).getInternal(); }
	// The owner bit sits in the shared counter word, so this changes ownership for the whole
	// group; it does nothing on an empty handle.
	Socket &Socket::acquirePtr() { SocketWrapper::record(*this).setOwner(true); return *this; }
	Socket &Socket::unacquirePtr() { SocketWrapper::record(*this).setOwner(false); return *this; }
	void Socket::clearPtr() { SocketWrapper::record(*this).clear(); }
	// Ends the object for every handle of the group, where clearPtr() only drops this record's
	// reference. An object that isn't owned is marked destroyed but not deleted.
	void Socket::destroyPtr() { SocketWrapper::record(*this).destroy(); }
	Socket Socket::clonePtr() const {
		Socket ret = SocketWrapper::NR(SocketAccess::ref(*this));
		// NR() starts the new handle as TypeStream, so without this line the clone of a
		// TypeDatagram handle would carry the wrong type word.
		SocketAccess::type(ret) = SocketAccess::type(*this);
		return ret;
	}
	const char *Socket::getClassNamePtr() { return "Socket"; }
	const char *Socket::getClassName() const { return "Socket"; }
	const Socket Socket::null { VoidImpl() };

	// endpoints

	bool Socket::open(uint16_t port, uint16_t num) {
		// ref() first makes the object if the handle is empty and may create it. The debug build
		// aborts on a constant handle, or when no object can be had; the constant operations below
		// skip only the read-only check.
		return SocketAccess::ref(*this).open(port, num);
	}
	bool Socket::open(const char *name, uint16_t port) {
		return SocketAccess::ref(*this).open(name, port);
	}
	bool Socket::open(const String &name, uint16_t port) {
		return SocketAccess::ref(*this).open(StringImpl::PL(name).get(), port);
	}
	void Socket::close() {
		SocketAccess::ref(*this).close();
	}

	bool Socket::connect(uint32_t sec, uint32_t usec) {
		return SocketAccess::ref(*this).connect(sec, usec);
	}
	bool Socket::accept(Socket &socket) {
		// The receiving handle goes through ref() too, so an empty one gets its object before the
		// call and a constant one is refused in the debug build.
		return SocketAccess::ref(*this).accept(SocketAccess::ref(socket));
	}
	bool Socket::select(uint32_t sec, uint32_t usec) {
		return SocketAccess::ref(*this).select(sec, usec);
	}

	// options

	bool Socket::setTimeout(uint32_t sec) {
		return SocketAccess::ref(*this).setTimeout(sec);
	}
	uint32_t Socket::getTimeout() const {
		return SocketAccess::ref(*this).getTimeout();
	}
	bool Socket::setBlock(bool block) {
		return SocketAccess::ref(*this).setBlock(block);
	}
	bool Socket::getBlock() const {
		return SocketAccess::ref(*this).getBlock();
	}
	bool Socket::setDelay(bool delay) {
		return SocketAccess::ref(*this).setDelay(delay);
	}
	bool Socket::getDelay() const {
		return SocketAccess::ref(*this).getDelay();
	}

	void Socket::setName(const char *name) {
		SocketAccess::ref(*this).setName(name);
	}
	void Socket::setName(const String &name) {
		SocketAccess::ref(*this).setName(StringImpl::PL(name));
	}
	uint16_t Socket::getPort() const {
		return SocketAccess::ref(*this).getPort();
	}
	int32_t Socket::getFD() const {
		return SocketAccess::ref(*this).getFD();
	}
	Socket::Type Socket::getType() const {
		// Asks the object, not the type word of the handle, so it may create the object; the cast
		// relies on the enumeration check above.
		return (Type)SocketAccess::ref(*this).getType();
	}

	// Uses no record: the implementation function belongs to the class, so this works on an empty
	// handle and creates nothing.
	String Socket::getAddress(const char *delimiter) {
		Pelk::String address = Pelk::Socket::getAddress(delimiter);
		return String(address.get(), address.size());
	}

} // namespace Norvane
