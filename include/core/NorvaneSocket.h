// IPv4 TCP or UDP endpoint that is also a byte stream.
//
//     Norvane::Socket server;
//     server.open(uint16_t(0), 8);            // any free port, backlog 8
//     uint16_t port = server.getPort();
//     Norvane::Socket client;
//     client.open("127.0.0.1", port);
//     client.connect(1);                      // within one second
//     Norvane::Socket peer;
//     server.accept(peer);
//     client.writeu32(42);
//     uint32_t value = peer.readu32();
//
// A server binds to a port on all interfaces (port 0: one the system picks,
// which getPort then reports; a literal 0 needs its type, as it is also a
// null host name) and, for TCP, listens; a client resolves a
// host name and, for TCP, connects with a time-out; a listening socket hands
// each incoming connection to another, closed socket.
//
// Stream reads loop until the requested count has arrived, the peer closes
// (a short count) or the receive fails; datagram reads take one datagram per
// receive and keep its sender as the reply address. A blocking socket with a
// time-out retries timed-out receives and sends until more than that many
// whole seconds have passed since the first one timed out. Sending to a
// closed peer never raises a signal.
#pragma once

#include "NorvaneStream.h"

namespace Norvane {

	class NORVANE_API Socket : public Stream {
		NORVANE_HANDLE_DERIVED(Socket, 5)
	public:
		enum Type : uint32_t {
			TypeStream = 0,		// TCP
			TypeDatagram,		// UDP
			NumTypes,
		};

		/// Creates the socket of that type at once (the default constructor makes a TCP one).
		explicit Socket(Type type);

		/// Server: binds to port on all interfaces; TCP also listens with a backlog of num.
		bool open(uint16_t port, uint16_t num);
		/// Client: resolves name (IPv4); no connection yet.
		bool open(const char *name, uint16_t port);
		bool open(const String &name, uint16_t port);
		void close();

		/// TCP client: connects within sec seconds plus usec microseconds.
		bool connect(uint32_t sec, uint32_t usec = 0);
		/// TCP server: takes the next incoming connection into the closed socket.
		virtual bool accept(Socket &socket);
		/// Waits at most the time given for data to read; true when there is some.
		bool select(uint32_t sec, uint32_t usec = 0);

		/// Receive and send time-outs in whole seconds (Maxu32: none).
		bool setTimeout(uint32_t sec);
		uint32_t getTimeout() const;
		bool setBlock(bool block);
		bool getBlock() const;
		/// TCP small-packet delay (off: no delay).
		bool setDelay(bool delay);
		bool getDelay() const;

		void setName(const char *name);
		void setName(const String &name);
		/// Port of the bound address, the peer, or the last sender.
		uint16_t getPort() const;
		int32_t getFD() const;
		Type getType() const;

		/// IPv4 addresses of the interfaces whose names begin with 'b', 'e'
		/// or 'w', joined by delimiter; a null delimiter gives the first alone.
		static String getAddress(const char *delimiter = nullptr);
	};

} // namespace Norvane
