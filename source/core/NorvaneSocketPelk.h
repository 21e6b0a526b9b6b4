// Record and converters of the public Socket.
//
// The socket level of a handle holds its record and, in the word after it,
// the type a socket is created with on demand (after clearPtr or
// destroyPtr); the type travels with the record when a handle is copied or
// moved. The converters below create such a socket with that type, where the
// record alone would make a TCP one.
#pragma once

#include <core/NorvaneSocket.h>
#include <core/PelkSocket.h>

#include "NorvaneStreamPelk.h"

namespace Norvane {

	// clonePtr and NR(const Pelk::Socket&) build the new socket with
	// Pelk::Socket's copy constructor, which takes the descriptor over
	struct Socket::SocketImpl : HandleImpl<Socket, Pelk::Socket, Stream> {
		static constexpr bool Copyable = true;
		static constexpr bool Allocate = true;
		static Pelk::Socket *constructor() { return new Pelk::Socket(Pelk::Socket::TypeStream); }
	};

	struct SocketImpl : HandleWrapper<Socket> {
		using Wrapper = HandleWrapper<Socket>;

		/// Type of the sockets this handle creates on demand.
		static uint32_t &type(const Socket &h) {
			static_assert(sizeof(Record) + sizeof(uint32_t) <= 5 * sizeof(void*), "SocketImpl: the type word fits the reserved words");
			return *reinterpret_cast<uint32_t*>(reinterpret_cast<unsigned char*>(&const_cast<Record&>(record(h))) + sizeof(Record));
		}

		/// Creates the socket of the handle's type when the record has none it may use.
		static void make(const Socket &h) {
			Record &r = const_cast<Record&>(record(h));
			if(r.isValid() || !r.isCreate()) return;
			// an allocated object is created by the record itself
			if(r.ptr && r.counter && (HandleBits::load(r.counter) & HandleBits::DestroyBit) == 0) return;
			r.set(new Pelk::Socket((Pelk::Socket::Type)type(h)));
			r.setOwner(true);
		}

		static Pelk::Socket *get(Socket *h) {
			if(h) make(*h);
			return Wrapper::get(h);
		}
		static const Pelk::Socket *get(const Socket *h) {
			if(h) make(*h);
			return Wrapper::get(h);
		}
		static Pelk::Socket *get(Socket &h) {
			make(h);
			return Wrapper::get(h);
		}
		static const Pelk::Socket *get(const Socket &h) {
			make(h);
			return Wrapper::get(h);
		}
		static Pelk::Socket &ref(Socket &h) {
			make(h);
			return Wrapper::ref(h);
		}
		static const Pelk::Socket &ref(const Socket &h) {
			make(h);
			return Wrapper::ref(h);
		}
	};

} // namespace Norvane
