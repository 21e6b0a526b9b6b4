// TCP socket that runs TLS over its connection.
//
// Certificates and private keys are loaded one object per call, as PEM or
// DER. Each certificate is part of the socket's own chain and a trust
// anchor for checking the peer. A client connects and validates the server's
// chain against its anchors and the server name (the host name it was opened
// with); a listening server with a chain of at least two certificates and a
// key accepts connections and performs the server handshake. Afterwards
// read and write carry application data through TLS.
//
// A TLS socket never falls back to clear text: connecting without a trust
// anchor fails, a failed handshake closes the socket, and read and write on
// a socket without a TLS session fail. close() forgets every certificate and
// key; key bytes and decoded key state are wiped. An accepted connection
// holds its own copy of the listener's chain and key.
#pragma once

#include "PelkSocket.h"

namespace Pelk {

	class SocketSSL : public Socket {
	public:
		/// Most objects one socket loads.
		static constexpr uint32_t MaxObjects = 32;

		SocketSSL();
		/// Takes over the other's descriptor and TLS state; the other is left closed and usable.
		SocketSSL(const SocketSSL &socket);
		/// Takes the other's records; the other may then only be destroyed or assigned.
		SocketSSL(SocketSSL &&socket);
		~SocketSSL() override;

		SocketSSL &operator=(const SocketSSL &socket);
		SocketSSL &operator=(SocketSSL &&socket);

		Stream *move() override;

		/// Loads one certificate or private key (PEM, else DER) from the stream.
		bool load(Stream &stream);
		/// Loads one certificate or private key from a file.
		bool load(const char *name);

		bool open(uint16_t port, uint16_t num) override;
		/// Client: resolves name; the name stays the socket's name, the TLS server name.
		bool open(const char *name, uint16_t port) override;
		/// Ends the TLS session, forgets certificates and keys, closes the socket.
		void close() override;

		/// Connects, then performs the client handshake.
		bool connect(uint32_t sec, uint32_t usec = 0) override;
		/// Client handshake against name (null: the socket's name); an empty name
		/// is refused, and a failure closes the socket.
		bool handshake(const char *name = nullptr);

		/// Plain TCP accept, no TLS.
		bool accept(Socket &socket) override;
		/// Server: accepts a connection into the closed socket and performs the handshake.
		virtual bool accept(SocketSSL &socket);

		bool isSSL() const override;
		/// A TLS session is established.
		bool isConnected() const;

		/// Decrypted bytes waiting, else the bytes the plain socket has ready.
		size_t getSize() const override;

		size_t read(void *dest, size_t size) override;
		size_t write(const void *src, size_t size) override;

	private:
		struct SocketSSLImpl;

		SocketSSLImpl *ssl;
	};

} // namespace Pelk
