// TCP socket that runs TLS over its connection.
//
//     Norvane::SocketSSL client;
//     client.load("ca.pem");                  // trust anchor
//     client.open("localhost", port);         // the host name is the server name
//     client.setTimeout(10);
//     if(client.connect(10)) client.printf("hello\n");
//
//     Norvane::SocketSSL server;
//     server.load("server.pem");              // own chain: leaf first, then its issuer
//     server.load("ca.pem");
//     server.load("server.key");
//     server.open(port, 8);
//     Norvane::SocketSSL peer;
//     server.accept(peer);                    // accepts and performs the handshake
//
// Certificates and private keys are loaded one object per call, as PEM or
// DER. Each certificate is part of the socket's own chain and a trust anchor
// for checking the peer; a client with a key loaded authenticates itself
// with every certificate but the first, which must be the CA of the server.
// A TLS socket never falls back to clear text: connecting without a trust
// anchor fails, a failed handshake closes the socket, and read and write
// without a TLS session fail. close() forgets every certificate and key.
// An accepted connection holds its own copy of the listener's chain and key
// and takes over the listener's time-out, which bounds its handshake.
#pragma once

#include "NorvaneSocket.h"

namespace Norvane {

	class NORVANE_API SocketSSL : public Socket {
		NORVANE_HANDLE_DERIVED(SocketSSL, 3)
	public:
		/// Takes the object of a TLS socket handle; a plain socket is refused.
		SocketSSL(const Socket &h);
		SocketSSL(Socket &h);
		SocketSSL(Socket &&h);
		SocketSSL &operator=(const Socket &h);
		SocketSSL &operator=(Socket &h);
		SocketSSL &operator=(Socket &&h);

		bool operator==(const Socket &h) const;
		bool operator!=(const Socket &h) const;

		/// Loads one certificate or private key (PEM, else DER).
		bool load(Stream &stream);
		bool load(const char *name);
		bool load(const String &name);

		/// Client handshake against name (null: the name the socket was opened with).
		bool handshake(const char *name = nullptr);

		/// Plain TCP accept, no TLS.
		bool accept(Socket &socket) override;
		/// Accepts a connection into the closed socket and performs the server handshake.
		virtual bool accept(SocketSSL &socket);

		/// A TLS session is established.
		bool isConnected() const;

		/// Plain socket handle over the same object, not owning it.
		Socket getSocket();
		const Socket getSocket() const;
	};

} // namespace Norvane
