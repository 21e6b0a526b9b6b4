// IPv4 TCP or UDP endpoint that is also a byte stream.
//
// A server socket binds to a port on all interfaces (port 0: one the system
// picks, which getPort then reports) and, for TCP, listens; a client socket
// resolves a host name and, for TCP, connects with a time-out; a listening
// socket hands each incoming connection to another, closed socket.
//
// Stream reads loop until the requested count has arrived, the peer closes
// (a short count) or the receive fails; datagram reads take one datagram per
// receive and keep its sender as the reply address. A blocking socket with a
// time-out (setTimeout) retries timed-out receives and sends until more than
// that many whole seconds have passed since the first one timed out. Sending
// to a closed peer never raises a signal. Descriptors are not inherited by
// programs the process starts.
//
// Copying transfers: the copy takes over the other's descriptor and leaves
// it closed but usable.
#pragma once

#include "PelkStream.h"

namespace Pelk {

	class Socket : public Stream {
	public:
		enum Type : uint32_t {
			TypeStream = 0,		// TCP
			TypeDatagram,		// UDP
			NumTypes,
		};

		explicit Socket(Type type = TypeStream);
		/// Takes over the other's descriptor; the other is left closed and usable.
		Socket(const Socket &socket);
		/// Takes the other's record; the other may then only be destroyed or assigned.
		Socket(Socket &&socket);
		~Socket() override;

		Socket &operator=(const Socket &socket);
		Socket &operator=(Socket &&socket);

		Stream *move() override;

		// endpoints

		/// Server: binds to port on all interfaces; TCP also listens with a backlog of num.
		virtual bool open(uint16_t port, uint16_t num);
		/// Client: resolves name (IPv4); no connection yet.
		virtual bool open(const char *name, uint16_t port);
		virtual void close();

		/// TCP client: connects within sec seconds plus usec microseconds.
		virtual bool connect(uint32_t sec, uint32_t usec = 0);
		/// TCP server: takes the next incoming connection into the closed socket.
		virtual bool accept(Socket &socket);
		/// Waits at most the time given for data to read; true when there is some.
		virtual bool select(uint32_t sec, uint32_t usec = 0);

		virtual bool isSSL() const;

		// options

		/// Receive and send time-outs in whole seconds (Maxu32: none).
		bool setTimeout(uint32_t sec);
		uint32_t getTimeout() const;
		bool setBlock(bool block);
		bool getBlock() const;
		/// TCP small-packet delay (off: TCP_NODELAY).
		bool setDelay(bool delay);
		bool getDelay() const;

		void setName(const char *name);
		void setName(const String &name);
		/// Port of the bound address, the peer, or the last sender, in host order.
		uint16_t getPort() const;
		int32_t getFD() const;
		Type getType() const;

		/// IPv4 addresses of the interfaces whose names begin with 'b', 'e'
		/// or 'w', joined by delimiter; a null delimiter gives the first alone.
		static String getAddress(const char *delimiter = nullptr);

		// stream operations

		bool isOpened() const override;
		bool isMapped() const override;
		/// Datagram: one is waiting. Stream: a byte can be read (waits as a receive does).
		bool isAvailable() const override;
		/// Bytes that can be read without blocking.
		size_t getSize() const override;
		const String &getName() const override;

		size_t tell() override;
		bool seek(size_t offset) override;
		bool seekBack(size_t offset) override;
		bool seekCur(int64_t offset) override;

		const uint8_t *getData() const override;

		size_t read(void *dest, size_t size) override;
		size_t write(const void *src, size_t size) override;
		bool flush() override;

	protected:
		struct SocketImpl;

		bool is_open() const;

		Type type;
		SocketImpl *impl;
	};

} // namespace Pelk
