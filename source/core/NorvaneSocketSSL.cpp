// Public SocketSSL: forwards to the implementation socket of its own record.
#include <core/PelkLog.h>

#include "NorvaneSocketSSLPelk.h"
#include "NorvaneStringPelk.h"

namespace Norvane {

	NORVANE_HANDLE_DEFINE_DERIVED(SocketSSL, Socket)

	using SocketSSLWrapper = HandleWrapper<SocketSSL>;
	using SocketBaseWrapper = HandleWrapper<Socket>;

	// The TLS object of a socket handle: null when it refers to nothing, else
	// the socket itself when it is a TLS one; a plain socket is reported.
	static bool take_socket(SocketSSL &h, const Socket &socket, bool constant, const char *message) {
		const auto &record = SocketBaseWrapper::record(socket);
		// an allocated object that was not used yet counts as well
		if(!record.ptr || !record.counter || (HandleBits::load(record.counter) & HandleBits::DestroyBit)) return false;
		Pelk::Socket *ptr = record.ptr;
		if(!ptr->isSSL()) {
			Pelk::Log::print(Pelk::Log::Error, message);
			return false;
		}
		uint16_t flags = (constant) ? (uint16_t)(record.flags | HandleBits::FlagConst) : record.flags;
		SocketSSLWrapper::record(h).share(static_cast<Pelk::SocketSSL*>(ptr), record.counter, flags);
		return true;
	}

	SocketSSL::SocketSSL(const Socket &h) : Socket(VoidImpl()) {
		SocketSSLWrapper::init(*this);
		take_socket(*this, h, SocketBaseWrapper::record(h).isConst(), "SocketSSL::SocketSSL(): invalid type\n");
	}
	SocketSSL::SocketSSL(Socket &h) : Socket(VoidImpl()) {
		SocketSSLWrapper::init(*this);
		take_socket(*this, h, false, "SocketSSL::SocketSSL(): invalid type\n");
	}
	SocketSSL::SocketSSL(Socket &&h) : Socket(VoidImpl()) {
		SocketSSLWrapper::init(*this);
		if(take_socket(*this, h, false, "SocketSSL::SocketSSL(): invalid type\n")) {
			// the owner mark is on the shared word; the moved handle lets go
			h.clearPtr();
		}
	}
	SocketSSL &SocketSSL::operator=(const Socket &h) {
		take_socket(*this, h, SocketBaseWrapper::record(h).isConst(), "SocketSSL::operator=(): invalid type\n");
		return *this;
	}
	SocketSSL &SocketSSL::operator=(Socket &h) {
		take_socket(*this, h, false, "SocketSSL::operator=(): invalid type\n");
		return *this;
	}
	SocketSSL &SocketSSL::operator=(Socket &&h) {
		if(take_socket(*this, h, false, "SocketSSL::operator=(): invalid type\n")) h.clearPtr();
		return *this;
	}

	bool SocketSSL::operator==(const Socket &h) const {
		return ((uintptr_t)static_cast<Pelk::Socket*>(SocketSSLWrapper::record(*this).ptr) == (uintptr_t)SocketBaseWrapper::record(h).ptr);
	}
	bool SocketSSL::operator!=(const Socket &h) const {
		return !(*this == h);
	}

	bool SocketSSL::load(Stream &stream) {
		return Norvane::SocketSSLImpl::ref(*this).load(Norvane::StreamImpl::ref(stream));
	}
	bool SocketSSL::load(const char *name) {
		return Norvane::SocketSSLImpl::ref(*this).load(name);
	}
	bool SocketSSL::load(const String &name) {
		return Norvane::SocketSSLImpl::ref(*this).load(StringImpl::PL(name).get());
	}

	bool SocketSSL::handshake(const char *name) {
		return Norvane::SocketSSLImpl::ref(*this).handshake(name);
	}

	bool SocketSSL::accept(Socket &socket) {
		return Norvane::SocketSSLImpl::ref(*this).accept(Norvane::SocketImpl::ref(socket));
	}
	bool SocketSSL::accept(SocketSSL &socket) {
		return Norvane::SocketSSLImpl::ref(*this).accept(Norvane::SocketSSLImpl::ref(socket));
	}

	bool SocketSSL::isConnected() const {
		return Norvane::SocketSSLImpl::ref(*this).isConnected();
	}

	Socket SocketSSL::getSocket() {
		return SocketBaseWrapper::NR(static_cast<Pelk::Socket*>(&Norvane::SocketSSLImpl::ref(*this)));
	}
	const Socket SocketSSL::getSocket() const {
		return SocketBaseWrapper::NR(static_cast<const Pelk::Socket*>(&Norvane::SocketSSLImpl::ref(*this)));
	}

} // namespace Norvane
