// IPv4 TCP and UDP sockets over the BSD socket calls.
//
// Waits use poll, so descriptors of any number work. A connection attempt
// runs non-blocking: only EINPROGRESS is waited for, and the outcome is read
// back with SO_ERROR, since a refused attempt also leaves the descriptor
// writable.
#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "PelkLog.h"
#include "PelkSocket.h"

namespace Pelk {

	// Carries bytes over IPv4 TCP or UDP descriptors behind the Stream interface. One heap state
	// holds the descriptor, its address and copies of the options, and copying or moving a socket
	// hands that state over, so one object owns a descriptor at a time. A server opens a port and
	// accepts into a second, closed socket; a client opens a name, which only resolves and
	// creates, and for TCP then connects. Reads and writes loop until the full count is done or
	// the peer, an error or the time-out rule ends them. Closing returns the state to its
	// defaults, so options must be set again after a reopen.
	struct Socket::SocketImpl {
		String name;
		// Network byte order. Holds the bound address after open(port), the target after
		// open(name), the peer after accept(), and the last sender once a datagram read succeeds.
		struct sockaddr_in address = {};
		uint32_t timeout = Maxu32;	// seconds, Maxu32: none
		// Mirrors O_NONBLOCK on the descriptor. The transfer loops and connect() go by this copy,
		// so the flag must be changed through setBlock().
		bool block = true;
		bool delay = true;
		// -1 means closed; is_open() tests nothing else, so a failed open must leave this value
		// behind.
		int32_t fd = -1;

		void reset() {
			name.clear();
			address = {};
			timeout = Maxu32;
			block = true;
			delay = true;
			fd = -1;
		}
	};

	// largest count one receive or send takes: the calls count in a signed 32-bit range
	static constexpr size_t MaxChunk = (size_t)1 << 30;

	// Gives an empty string when the conversion fails, which getAddress() uses to skip an entry.
	static String dotted_text(const struct sockaddr_in &address) {
		char buffer[INET_ADDRSTRLEN];
		if(inet_ntop(AF_INET, &address.sin_addr, buffer, sizeof(buffer)) == nullptr) return String();
		return String(buffer);
	}

	// milliseconds of a time-out for poll
	static int poll_time(uint32_t sec, uint32_t usec) {
		// Microseconds round up, so a short wait doesn't turn into a zero poll: 0 s and 1500 us
		// give 2 ms, 1 s and 1 us give 1001 ms. The sum is 64-bit because seconds times 1000 can
		// overflow 32 bits; anything above INT_MAX is clamped, about 24.8 days.
		uint64_t msec = (uint64_t)sec * 1000u + ((uint64_t)usec + 999u) / 1000u;
		return (msec > INT_MAX) ? INT_MAX : (int)msec;
	}

	// Monotonic time, so setting the system clock can't stretch or cut a wait.
	static uint64_t get_msec() {
		struct timespec ts;
		clock_gettime(CLOCK_MONOTONIC, &ts);
		return (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
	}

	// Waits for events on fd for at most msec milliseconds, resuming after
	// signals; returns the events seen, 0 on time-out, -1 on failure.
	static int poll_events(int fd, short events, int msec) {
		// The deadline is fixed once, before the loop. Restarting with the full msec after each
		// signal could make the wait endless under a steady stream of signals.
		uint64_t end = get_msec() + (uint64_t)msec;
		while(true) {
			struct pollfd pfd = { fd, events, 0 };
			int ret = poll(&pfd, 1, msec);
			// May hold POLLERR or POLLHUP without the requested event, since poll reports those
			// unasked; callers must not read a nonzero result as success.
			if(ret > 0) return pfd.revents;
			if(ret == 0) return 0;
			if(errno != EINTR) return -1;
			uint64_t now = get_msec();
			// With 500 ms asked and a signal after 200 ms, the next poll gets 300. Past the
			// deadline it gets 0, which checks once more without waiting.
			msec = (now >= end) ? 0 : (int)(end - now);
		}
	}

	// The retry rule of timed-out calls on a blocking socket: more than timeout
	// whole seconds since the first time-out of the operation end it.
	struct TimeoutRule {
		// Whole monotonic seconds at the first time-out, meaningful once started is set.
		uint64_t start = 0;
		bool started = false;

		// Returns true while the operation may try again. With timeout 5 and a first time-out at
		// second 100, it allows retries through second 105 and refuses at 106. Maxu32 retries
		// without end. The start isn't moved when data arrives in between, so the rule covers the
		// whole operation.
		bool retry(uint32_t timeout) {
			if(timeout == Maxu32) return true;
			struct timespec ts;
			clock_gettime(CLOCK_MONOTONIC, &ts);
			uint64_t now = (uint64_t)ts.tv_sec;
			if(!started) {
				started = true;
				start = now;
			}
			return (now - start <= timeout);
		}
	};

	// Reads the flags first and changes one bit, so the other status flags of the descriptor
	// survive.
	static bool set_nonblock(int fd, bool nonblock) {
		int flags = fcntl(fd, F_GETFL);
		if(flags < 0) return false;
		flags = (nonblock) ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
		return (fcntl(fd, F_SETFL, flags) == 0);
	}

	/*****************************************************************************\
	 *
	 * construction and transfer
	 *
	\*****************************************************************************/

	Socket::Socket(Type t) : type(t), impl(new SocketImpl()) {
		PELK_ASSERT(t < NumTypes, "Socket::Socket(): invalid socket type");
	}

	// Copying transfers ownership despite the const source: the new object takes the descriptor
	// and the source is left closed. Sharing the state instead would make both destructors close
	// and delete it.
	Socket::Socket(const Socket &socket) : Stream(), type(socket.type), impl(socket.impl) {
		Socket &other = const_cast<Socket&>(socket);
		other.impl = new SocketImpl();
		// The source can have no state if it was itself moved from.
		if(impl == nullptr) impl = new SocketImpl();
	}

	Socket::Socket(Socket &&socket) : Stream(), type(socket.type), impl(socket.impl) {
		// The moved-from object has no state at all, which is why the getters test impl and both
		// open() calls create it again.
		socket.impl = nullptr;
	}

	Socket::~Socket() {
		if(impl) {
			Socket::close();
			delete impl;
		}
	}

	Socket &Socket::operator=(const Socket &socket) {
		// Without this test, self-assignment would close and delete the very state it is about to
		// keep.
		if(&socket == this) return *this;
		Socket &other = const_cast<Socket&>(socket);
		if(impl) {
			close();
			delete impl;
		}
		// the descriptor decides how it is read: the type comes along
		type = other.type;
		impl = (other.impl) ? other.impl : new SocketImpl();
		other.impl = new SocketImpl();
		return *this;
	}

	Socket &Socket::operator=(Socket &&socket) {
		if(&socket == this) return *this;
		if(impl) {
			close();
			delete impl;
		}
		type = socket.type;
		impl = socket.impl;
		socket.impl = nullptr;
		return *this;
	}

	Stream *Socket::move() {
		// Goes through the copy constructor, so the returned object owns the descriptor and this
		// one is closed. The caller owns the new object.
		return new Socket(*this);
	}

	bool Socket::is_open() const {
		return (impl && impl->fd != -1);
	}

	/*****************************************************************************\
	 *
	 * endpoints
	 *
	\*****************************************************************************/

	// a new descriptor of the socket's type, not inherited by other programs
	static int create_socket(Socket::Type type) {
		if(type == Socket::TypeStream) return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
		return socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
	}

	// Opens the local end on all interfaces. num is the listen backlog and has no effect on a
	// datagram socket, which is ready to read once bound.
	bool Socket::open(uint16_t port, uint16_t num) {
		PELK_ASSERT(!is_open(), "Socket::open(): is already opened");
		if(is_open()) return false;
		if(impl == nullptr) impl = new SocketImpl();

		impl->address = {};
		impl->address.sin_family = AF_INET;
		impl->address.sin_addr.s_addr = htonl(INADDR_ANY);
		impl->address.sin_port = htons(port);
		impl->name = dotted_text(impl->address);

		int fd = create_socket(type);
		if(fd < 0) {
			Log::printe(Log::Error, "Socket::open(): can't create socket\n");
			// There is no descriptor yet, so close() would return early; reset() drops the name
			// and address set above.
			impl->reset();
			return false;
		}
		impl->fd = fd;

		int value = 1;
		// Has to come before bind, which is when the option is consulted. It lets a restarted
		// server take its port again while old connections linger in TIME_WAIT.
		if(setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &value, sizeof(value)) != 0) {
			Log::printe(Log::Error, "Socket::open(): can't set reuseaddr option\n");
			close();
			return false;
		}
		if(bind(fd, (const struct sockaddr*)&impl->address, sizeof(impl->address)) != 0) {
			Log::printe(Log::Error, "Socket::open(): can't bind socket\n");
			close();
			return false;
		}
		if(type == TypeStream && listen(fd, num) != 0) {
			Log::printe(Log::Error, "Socket::open(): can't listen socket\n");
			close();
			return false;
		}
		// the port the system picked for port 0
		struct sockaddr_in bound = {};
		socklen_t length = sizeof(bound);
		// If this query fails the socket still works, and getPort() reports the port that was
		// asked for.
		if(getsockname(fd, (struct sockaddr*)&bound, &length) == 0 && bound.sin_family == AF_INET) {
			impl->address.sin_port = bound.sin_port;
		}
		return true;
	}

	// Resolves the name and creates the descriptor without contacting the peer. A stream socket
	// needs connect() next; a datagram socket can write at once, as write() passes the stored
	// address with each send.
	bool Socket::open(const char *name, uint16_t port) {
		PELK_ASSERT(!is_open(), "Socket::open(): is already opened");
		if(is_open()) return false;
		if(impl == nullptr) impl = new SocketImpl();
		if(name == nullptr) name = "";

		struct addrinfo hints = {};
		hints.ai_family = AF_INET;
		hints.ai_socktype = (type == TypeStream) ? SOCK_STREAM : SOCK_DGRAM;
		hints.ai_protocol = (type == TypeStream) ? IPPROTO_TCP : IPPROTO_UDP;
		char service[8];
		snprintf(service, sizeof(service), "%u", (uint32_t)port);
		struct addrinfo *result = nullptr;
		// The length test guards the fixed-size memcpy below. Only the first result is used, with
		// no fallback to later ones.
		if(getaddrinfo(name, service, &hints, &result) != 0 || result == nullptr || result->ai_addrlen < sizeof(struct sockaddr_in)) {
			if(result) freeaddrinfo(result);
			Log::printf(Log::Error, "Socket::open(): can't resolve \"%s\" address\n", name);
			return false;
		}
		impl->address = {};
		memcpy(&impl->address, result->ai_addr, sizeof(impl->address));
		impl->address.sin_port = htons(port);
		impl->name = dotted_text(impl->address);
		freeaddrinfo(result);

		int fd = create_socket(type);
		if(fd < 0) {
			Log::printe(Log::Error, "Socket::open(): can't create socket\n");
			impl->reset();
			return false;
		}
		impl->fd = fd;

		if(type == TypeDatagram) {
			int value = 1;
			// Without this option the system refuses datagrams sent to a broadcast address.
			if(setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &value, sizeof(value)) != 0) {
				Log::printe(Log::Error, "Socket::open(): can't set broadcast option\n");
				close();
				return false;
			}
		}
		return true;
	}

	void Socket::close() {
		if(!is_open()) return;
		// Ends the connection itself, even if a duplicate of the descriptor is still open
		// elsewhere.
		shutdown(impl->fd, SHUT_RDWR);
		::close(impl->fd);
		// Sets fd to -1, so a second close() does nothing, and puts time-out, blocking and delay
		// back to their defaults.
		impl->reset();
	}

	bool Socket::connect(uint32_t sec, uint32_t usec) {
		PELK_ASSERT(is_open(), "Socket::connect(): is not opened");
		PELK_ASSERT(type == TypeStream, "Socket::connect(): invalid socket type");
		if(!is_open() || type != TypeStream) return false;
		int fd = impl->fd;

		// the attempt runs non-blocking, so that the time-out holds
		bool restore = (impl->block && set_nonblock(fd, true));
		// True when the descriptor is non-blocking, by the caller's choice or by the switch above.
		// If the switch failed, connect blocks and sec and usec have no effect.
		bool nonblock = (!impl->block || restore);

		bool ret = false;
		if(::connect(fd, (const struct sockaddr*)&impl->address, sizeof(impl->address)) == 0) {
			ret = true;
		} else if(nonblock && errno == EINPROGRESS) {
			int events = poll_events(fd, POLLOUT, poll_time(sec, usec));
			if(events < 0) {
				Log::printe(Log::Error, "Socket::connect(): can't select socket\n");
				if(restore) set_nonblock(fd, false);
				return false;
			}
			// Zero events means the time ran out, and ret stays false. The descriptor remains open
			// after a failed or timed-out attempt; closing it is left to the caller.
			if(events != 0) {
				// writable also after a refusal: the outcome is in SO_ERROR
				int error = 0;
				socklen_t length = sizeof(error);
				ret = (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0);
			}
		}
		if(restore) set_nonblock(fd, false);
		return ret;
	}

	// Fills a closed stream socket with the next pending connection. Its address, name and port
	// are those of the peer, not of this listener.
	bool Socket::accept(Socket &socket) {
		PELK_ASSERT(is_open(), "Socket::accept(): is not opened");
		PELK_ASSERT(!socket.is_open(), "Socket::accept(): socket is not closed");
		PELK_ASSERT(type == TypeStream && socket.type == TypeStream, "Socket::accept(): invalid socket type");
		if(!is_open() || socket.is_open() || type != TypeStream || socket.type != TypeStream) return false;

		struct sockaddr_in address = {};
		socklen_t length = sizeof(address);
		int fd;
		do {
			fd = accept4(impl->fd, (struct sockaddr*)&address, &length, SOCK_CLOEXEC);
		} while(fd < 0 && errno == EINTR);
		// No log line here: on a non-blocking listener this is also the ordinary case of nobody
		// waiting.
		if(fd < 0) return false;

		if(socket.impl == nullptr) socket.impl = new SocketImpl();
		// Clears options left from earlier use, so the copies match the new descriptor's defaults.
		socket.impl->reset();
		socket.impl->fd = fd;
		socket.impl->address = address;
		socket.impl->name = dotted_text(address);

		// Lingering on, for 3 seconds: closing the accepted socket may wait that long for unsent
		// data to go out.
		struct linger value = { 1, 3 };
		if(setsockopt(fd, SOL_SOCKET, SO_LINGER, &value, sizeof(value)) != 0) {
			Log::printe(Log::Error, "Socket::accept(): can't set linger option\n");
			socket.close();
			return false;
		}
		return true;
	}

	// Waits until a read won't block; on a listening socket that means a connection is ready for
	// accept(). Zero for both arguments checks without waiting.
	bool Socket::select(uint32_t sec, uint32_t usec) {
		PELK_ASSERT(is_open(), "Socket::select(): is not opened");
		if(!is_open()) return false;
		int events = poll_events(impl->fd, POLLIN, poll_time(sec, usec));
		if(events < 0) {
			Log::printe(Log::Error, "Socket::select(): can't select socket\n");
			return false;
		}
		// end of stream and errors read at once, as select reports them
		return ((events & (POLLIN | POLLHUP | POLLERR)) != 0);
	}

	bool Socket::isSSL() const {
		return false;
	}

	/*****************************************************************************\
	 *
	 * options
	 *
	\*****************************************************************************/

	bool Socket::setTimeout(uint32_t sec) {
		PELK_ASSERT(is_open(), "Socket::setTimeout(): is not opened");
		if(!is_open()) return false;
		struct timeval tv = {};
		tv.tv_sec = (time_t)sec;
		tv.tv_usec = 0;
		if(setsockopt(impl->fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv)) != 0) {
			Log::printe(Log::Error, "Socket::setTimeout(): can't set recv timeout option\n");
			return false;
		}
		if(setsockopt(impl->fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv)) != 0) {
			Log::printe(Log::Error, "Socket::setTimeout(): can't set send timeout option\n");
			return false;
		}
		// Stored after both options are accepted, because the retry rule in read() and write()
		// uses this value alongside the kernel's time-out. A zero timeval means no kernel
		// time-out.
		impl->timeout = sec;
		return true;
	}

	uint32_t Socket::getTimeout() const {
		PELK_ASSERT(is_open(), "Socket::getTimeout(): is not opened");
		return (impl) ? impl->timeout : Maxu32;
	}

	bool Socket::setBlock(bool block) {
		PELK_ASSERT(is_open(), "Socket::setBlock(): is not opened");
		if(!is_open()) return false;
		if(!set_nonblock(impl->fd, !block)) {
			Log::printe(Log::Error, "Socket::setBlock(): can't set non-block option\n");
			return false;
		}
		impl->block = block;
		return true;
	}

	bool Socket::getBlock() const {
		PELK_ASSERT(is_open(), "Socket::getBlock(): is not opened");
		return (impl) ? impl->block : true;
	}

	bool Socket::setDelay(bool delay) {
		PELK_ASSERT(is_open(), "Socket::setDelay(): is not opened");
		if(!is_open()) return false;
		// The sense is inverted: delay true keeps Nagle's algorithm, which gathers small writes,
		// and so clears TCP_NODELAY.
		int value = (delay) ? 0 : 1;
		if(setsockopt(impl->fd, IPPROTO_TCP, TCP_NODELAY, &value, sizeof(value)) != 0) {
			Log::printe(Log::Error, "Socket::setDelay(): can't set no-delay option\n");
			return false;
		}
		impl->delay = delay;
		return true;
	}

	bool Socket::getDelay() const {
		PELK_ASSERT(is_open(), "Socket::getDelay(): is not opened");
		return (impl) ? impl->delay : true;
	}

	void Socket::setName(const char *name) {
		PELK_ASSERT(is_open(), "Socket::setName(): is not opened");
		if(is_open()) impl->name = name;
	}

	// A name replaces the dotted address until close(). FormatRegistry finds a named stream by its
	// name and skips the magic, which helps here because a socket can't step back.
	void Socket::setName(const String &name) {
		PELK_ASSERT(is_open(), "Socket::setName(): is not opened");
		if(is_open()) impl->name = name;
	}

	uint16_t Socket::getPort() const {
		PELK_ASSERT(is_open(), "Socket::getPort(): is not opened");
		return (impl) ? ntohs(impl->address.sin_port) : 0;
	}

	// The socket keeps ownership; closing the returned descriptor directly would leave is_open()
	// true for a dead number.
	int32_t Socket::getFD() const {
		PELK_ASSERT(is_open(), "Socket::getFD(): is not opened");
		return (impl) ? impl->fd : -1;
	}

	Socket::Type Socket::getType() const {
		return type;
	}

	// With a null delimiter returns the first matching address alone; otherwise joins them, so A
	// and B with a comma give "A,B". Empty when nothing matches or the list can't be read.
	String Socket::getAddress(const char *delimiter) {
		String ret;
		struct ifaddrs *list = nullptr;
		if(getifaddrs(&list) != 0) return ret;
		for(struct ifaddrs *it = list; it; it = it->ifa_next) {
			if(it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET || it->ifa_name == nullptr) continue;
			char c = it->ifa_name[0];
			// Interfaces are chosen by the first letter of their name, which leaves out the
			// loopback lo.
			if(c != 'b' && c != 'e' && c != 'w') continue;
			struct sockaddr_in address;
			memcpy(&address, it->ifa_addr, sizeof(address));
			String text = dotted_text(address);
			if(text.empty()) continue;
			if(delimiter == nullptr) {
				ret = text;
				break;
			}
			if(!ret.empty()) ret.append(delimiter);
			ret.append(text);
		}
		freeifaddrs(list);
		return ret;
	}

	/*****************************************************************************\
	 *
	 * stream operations
	 *
	\*****************************************************************************/

	bool Socket::isOpened() const {
		return is_open();
	}

	bool Socket::isMapped() const {
		PELK_ASSERT(is_open(), "Socket::isMapped(): is not opened");
		return false;
	}

	bool Socket::isAvailable() const {
		PELK_ASSERT(is_open(), "Socket::isAvailable(): is not opened");
		if(!is_open()) return false;
		if(type == TypeDatagram) return (getSize() != 0);
		uint8_t byte;
		ssize_t ret;
		do {
			// MSG_PEEK leaves the byte queued for the next read(). On a blocking socket this waits
			// for a byte, the peer's close or the time-out; a closed peer gives 0 and so false.
			ret = recv(impl->fd, &byte, 1, MSG_PEEK | MSG_NOSIGNAL);
		} while(ret < 0 && errno == EINTR);
		return (ret > 0);
	}

	// Bytes that can be read right now, not the length of the whole stream, so the value changes
	// as data arrives.
	size_t Socket::getSize() const {
		PELK_ASSERT(is_open(), "Socket::getSize(): is not opened");
		if(!is_open()) return 0;
		int size = 0;
		if(ioctl(impl->fd, FIONREAD, &size) != 0) {
			Log::printe(Log::Error, "Socket::getSize(): can't get size\n");
			return 0;
		}
		return (size > 0) ? (size_t)size : 0;
	}

	// The reference points into the socket's state, so its text changes with setName() and
	// close().
	const String &Socket::getName() const {
		PELK_ASSERT(is_open(), "Socket::getName(): is not opened");
		return (impl) ? impl->name : String::null;
	}

	size_t Socket::tell() {
		PELK_ASSERT(is_open(), "Socket::tell(): is not opened");
		return 0;
	}

	bool Socket::seek(size_t offset) {
		PELK_ASSERT(is_open(), "Socket::seek(): is not opened");
		(void)offset;
		return false;
	}

	bool Socket::seekBack(size_t offset) {
		PELK_ASSERT(is_open(), "Socket::seekBack(): is not opened");
		(void)offset;
		return false;
	}

	bool Socket::seekCur(int64_t offset) {
		PELK_ASSERT(is_open(), "Socket::seekCur(): is not opened");
		(void)offset;
		return false;
	}

	const uint8_t *Socket::getData() const {
		PELK_ASSERT(is_open(), "Socket::getData(): is not opened");
		return nullptr;
	}

	// Tries to fill the whole size and returns the count that arrived, so a short count means
	// close, error or time-out. For 10 bytes arriving as 4 and then 6, done goes 4, 10 and the
	// loop ends. A datagram read likewise continues into further datagrams until size is reached.
	size_t Socket::read(void *dest, size_t size) {
		PELK_ASSERT(is_open(), "Socket::read(): is not opened");
		if(!is_open() || size == 0) return 0;
		uint8_t *d = (uint8_t*)dest;
		size_t done = 0;
		TimeoutRule rule;
		while(done < size) {
			size_t chunk = (size - done < MaxChunk) ? size - done : MaxChunk;
			ssize_t ret;
			if(type == TypeStream) {
				ret = recv(impl->fd, d + done, chunk, MSG_NOSIGNAL);
			} else {
				struct sockaddr_in address = {};
				socklen_t length = sizeof(address);
				ret = recvfrom(impl->fd, d + done, chunk, MSG_NOSIGNAL, (struct sockaddr*)&address, &length);
				// Remembers the sender, so the next write() answers it and getPort() gives its
				// port.
				if(ret >= 0) impl->address = address;
			}
			if(ret > 0) {
				done += (size_t)ret;
				continue;
			}
			// the peer closed: what has arrived
			if(ret == 0) break;
			if(errno == EINTR) continue;
			bool again = (errno == EAGAIN || errno == EWOULDBLOCK);
			if(!again) {
				Log::printe(Log::Error, "Socket::read(): can't read socket\n");
				break;
			}
			// A non-blocking socket returns at once with what it has; a blocking one gets here
			// when SO_RCVTIMEO expires and asks the rule.
			if(!impl->block || !rule.retry(impl->timeout)) break;
		}
		return done;
	}

	size_t Socket::write(const void *src, size_t size) {
		PELK_ASSERT(is_open(), "Socket::write(): is not opened");
		if(!is_open() || size == 0) return 0;
		const uint8_t *s = (const uint8_t*)src;
		size_t done = 0;
		TimeoutRule rule;
		while(done < size) {
			size_t chunk = (size - done < MaxChunk) ? size - done : MaxChunk;
			ssize_t ret;
			if(type == TypeStream) {
				// MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error; otherwise
				// SIGPIPE would end the process by default.
				ret = send(impl->fd, s + done, chunk, MSG_NOSIGNAL);
			} else {
				ret = sendto(impl->fd, s + done, chunk, MSG_NOSIGNAL, (const struct sockaddr*)&impl->address, sizeof(impl->address));
			}
			if(ret > 0) {
				done += (size_t)ret;
				continue;
			}
			if(ret == 0) break;
			if(errno == EINTR) continue;
			bool again = (errno == EAGAIN || errno == EWOULDBLOCK);
			if(!again) {
				Log::printe(Log::Error, "Socket::write(): can't write socket\n");
				break;
			}
			// With nothing sent yet, a non-blocking caller can simply try again later. Once part
			// is out, the loop goes on to avoid cutting the data short: if 40 of 100 bytes were
			// taken, it waits for room for the other 60, within the time-out rule.
			if(!impl->block && done == 0) return 0;
			if(!rule.retry(impl->timeout)) break;
			// a non-blocking socket waits for room instead of spinning
			if(!impl->block) poll_events(impl->fd, POLLOUT, 1000);
		}
		return done;
	}

	bool Socket::flush() {
		PELK_ASSERT(is_open(), "Socket::flush(): is not opened");
		// write() hands its bytes straight to the system and this class keeps no buffer, so
		// nothing is left to push out.
		return true;
	}

} // namespace Pelk
