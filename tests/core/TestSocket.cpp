// TCP and UDP sockets on 127.0.0.1 with ports the system picks: our sockets
// with each other and with Python's socket module on the other end.
#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <NorvaneTest.h>

#include <core/NorvaneSocket.h>
#include <core/PelkBlob.h>
#include <core/PelkSocket.h>

#include "StreamTest.h"

using Pelk::Socket;
using StreamTest::Bytes;
using StreamTest::ErrorLines;

namespace {

	// time-outs of the waits that only guard against a hang
	constexpr uint32_t Guard = 10;
	// a literal 0 would also be a null host name
	constexpr uint16_t AnyPort = 0;

	// Takes the top byte of a 32-bit product, so index 0 gives 0, index 1 gives 158 (0x9e) and
	// index 2 gives 60 after the product wraps. The seed only shifts the start: pattern(n, 1)
	// begins with 158. With seed 0 the bytes equal those python_client computes, which lets both
	// ends check the data without exchanging it first; change the formula in both places or in
	// neither.
	Bytes pattern(size_t size, uint32_t seed = 0) {
		Bytes ret(size);
		for(size_t i = 0; i < size; i++) ret[i] = (uint8_t)(((uint32_t)(i + seed) * 2654435761u) >> 24);
		return ret;
	}

	// A listening server, a client connected to it and the accepted peer.
	struct Connection {
		Socket server;
		Socket client;
		Socket peer;

		// A failed ASSERT returns from this helper alone, not from the test that called it, which
		// then goes on with sockets that may be closed. The steps depend on each other: the client
		// needs the port the listener was given, and select() puts a bound on the wait before
		// accept() is tried.
		void open() {
			ASSERT_TRUE(server.open(AnyPort, 4));
			ASSERT_TRUE(client.open("127.0.0.1", server.getPort()));
			ASSERT_TRUE(client.connect(Guard));
			ASSERT_TRUE(server.select(Guard));
			ASSERT_TRUE(server.accept(peer));
		}
	};

	// The port at this end of the descriptor, in host byte order, or 0 if it can't be read. The
	// other end of a connection sees this number as its peer's port, which is how the tests
	// identify a sender.
	uint16_t local_port(int fd) {
		struct sockaddr_in address = {};
		socklen_t length = sizeof(address);
		if(getsockname(fd, (struct sockaddr*)&address, &length) != 0) return 0;
		return ntohs(address.sin_port);
	}

	// A Python program run with arguments, its standard output read line by line.
	class Python {
	public:
		static bool available() { return (access("/usr/bin/python3", X_OK) == 0); }

		// Any early return leaves pipe null; line() then gives empty strings and finish() gives
		// -1, so the failure surfaces in the test's own checks. The name must be a writable array
		// because mkstemp() replaces the X letters in place.
		Python(const char *source, const std::string &arguments) {
			char name[] = "/tmp/norvane-socket-XXXXXX";
			int fd = mkstemp(name);
			if(fd < 0) return;
			// Stored before the write is attempted, so that the destructor removes the file even
			// when writing it fails.
			script = name;
			size_t size = strlen(source);
			bool written = (write(fd, source, size) == (ssize_t)size);
			close(fd);
			if(!written) return;
			std::string command = "/usr/bin/python3 " + script + " " + arguments;
			pipe = popen(command.c_str(), "r");
		}
		// Waits for the program before unlinking: the interpreter may not have opened the script
		// yet if the test ends early.
		~Python() {
			finish();
			if(!script.empty()) unlink(script.c_str());
		}

		// Blocks until the program prints a line or ends. An empty string stands for a blank line,
		// the end of the output or a program that never started. One call takes at most 255
		// characters, so a longer line would come back in pieces.
		std::string line() {
			char buffer[256];
			if(pipe == nullptr || fgets(buffer, sizeof(buffer), pipe) == nullptr) return std::string();
			std::string ret = buffer;
			if(!ret.empty() && ret.back() == '\n') ret.pop_back();
			return ret;
		}
		/// Exit status of the program.
		int finish() {
			if(pipe) {
				// pclose() waits for the program to end and may be called once per pipe. Clearing
				// the pointer lets a test call finish() and the destructor call it again, the
				// second call returning the stored status.
				status = pclose(pipe);
				pipe = nullptr;
			}
			return status;
		}

	private:
		std::string script;
		FILE *pipe = nullptr;
		// Keeps -1 when nothing was started, so a comparison with 0 fails instead of passing by
		// default.
		int status = -1;
	};

	// sends back what it receives: port, size
	const char *python_client = R"(
import socket, sys
port, size = int(sys.argv[1]), int(sys.argv[2])
data = bytes(((i * 2654435761) & 0xffffffff) >> 24 for i in range(size))
s = socket.create_connection(('127.0.0.1', port), timeout=10)
s.sendall(data)
got = b''
while len(got) < size:
    chunk = s.recv(65536)
    if not chunk:
        break
    got += chunk
s.close()
print('ok' if got == data else 'bad %d' % len(got))
)";

	// prints its port, then echoes size bytes of one connection
	const char *python_server = R"(
import socket, sys
size = int(sys.argv[1])
s = socket.socket()
s.bind(('127.0.0.1', 0))
s.listen(1)
s.settimeout(10)
print(s.getsockname()[1], flush=True)
c, address = s.accept()
c.settimeout(10)
got = b''
while len(got) < size:
    chunk = c.recv(65536)
    if not chunk:
        break
    got += chunk
c.sendall(got)
c.close()
print('echoed %d' % len(got), flush=True)
)";

} // namespace

TEST(Socket, EchoBetweenOurServerAndClient) {
	Connection c;
	c.open();
	EXPECT_EQ(c.server.getName(), "0.0.0.0");
	EXPECT_NE(c.server.getPort(), 0u);
	EXPECT_EQ(c.client.getName(), "127.0.0.1");
	EXPECT_EQ(c.client.getPort(), c.server.getPort());
	// the accepted socket reports the peer, and lingers 3 seconds
	EXPECT_EQ(c.peer.getName(), "127.0.0.1");
	// A client socket reports the port it connects to, while the accepted socket reports the
	// client's own port, which the system chose.
	EXPECT_EQ(c.peer.getPort(), local_port(c.client.getFD()));
	struct linger value = {};
	socklen_t length = sizeof(value);
	ASSERT_EQ(getsockopt(c.peer.getFD(), SOL_SOCKET, SO_LINGER, &value, &length), 0);
	EXPECT_EQ(value.l_onoff, 1);
	EXPECT_EQ(value.l_linger, 3);

	// the stream vocabulary in both directions
	EXPECT_TRUE(c.client.writeu32(0x12345678));
	// The stream has no markers between values, so the peer has to read them back in the order and
	// the types in which they were written.
	EXPECT_TRUE(c.client.writeString("hello"));
	EXPECT_TRUE(c.client.writeu64e(300));
	bool status = true;
	EXPECT_EQ(c.peer.readu32(&status), 0x12345678u);
	EXPECT_EQ(c.peer.readString(&status), "hello");
	EXPECT_EQ(c.peer.readu64e(&status), 300u);
	EXPECT_TRUE(status);
	EXPECT_TRUE(c.peer.printf("%d-%s\n", 42, "line"));
	// The newline ends the line and is not part of the result.
	EXPECT_EQ(c.client.readLine(), "42-line");

	EXPECT_FALSE(c.peer.isMapped());
	EXPECT_EQ(c.peer.getData(), nullptr);
	EXPECT_EQ(c.peer.tell(), 0u);
	EXPECT_FALSE(c.peer.seek(0));
	EXPECT_TRUE(c.peer.flush());
	EXPECT_FALSE(c.peer.isSSL());
	// A count of 0 is valid even with a null buffer and transfers nothing.
	EXPECT_EQ(c.client.read(nullptr, 0), 0u);
	EXPECT_EQ(c.client.write(nullptr, 0), 0u);
}

TEST(Socket, LargeTransferCompletesEveryRead) {
	Connection c;
	c.open();
	// far beyond the socket buffers: both loops must carry on
	const Bytes data = pattern(4 << 20);
	// Writing 4194304 bytes on the test's own thread would block once the buffers are full, as
	// nobody would be reading yet.
	std::thread writer([&]() { EXPECT_EQ(c.client.write(data.data(), data.size()), data.size()); });
	Bytes got(data.size());
	// This has to be an EXPECT: an ASSERT would leave the test before join(), and destroying a
	// thread that is still joinable terminates the process.
	EXPECT_EQ(c.peer.read(got.data(), got.size()), got.size());
	writer.join();
	EXPECT_TRUE(got == data);
}

TEST(Socket, PythonClientThroughOurServer) {
	if(!Python::available()) GTEST_SKIP() << "no /usr/bin/python3";
	Socket server;
	ASSERT_TRUE(server.open(AnyPort, 4));
	const size_t size = 100000;
	// The listener is already open here, so its port can be passed on the command line and the
	// program's connection waits in the backlog until accept().
	Python python(python_client, std::to_string(server.getPort()) + " " + std::to_string(size));
	ASSERT_TRUE(server.select(Guard));
	Socket peer;
	ASSERT_TRUE(server.accept(peer));
	Bytes got(size);
	ASSERT_EQ(peer.read(got.data(), size), size);
	EXPECT_TRUE(got == pattern(size));
	EXPECT_EQ(peer.write(got.data(), size), size);
	// The script prints after closing its socket, so once this line has arrived the last read
	// below is sure to meet the end of the stream.
	EXPECT_EQ(python.line(), "ok");
	EXPECT_EQ(python.finish(), 0);
	// the client has closed: the read ends with nothing
	uint8_t byte;
	EXPECT_EQ(peer.read(&byte, 1), 0u);
}

TEST(Socket, OurClientThroughPythonServer) {
	if(!Python::available()) GTEST_SKIP() << "no /usr/bin/python3";
	const size_t size = 60000;
	Python python(python_server, std::to_string(size));
	// The script prints its port after listen(), so a connection made from here on can't come too
	// early. If the program failed to start, the empty line converts to 0 and the next check stops
	// the test.
	int port = atoi(python.line().c_str());
	ASSERT_GT(port, 0);
	Socket client;
	ASSERT_TRUE(client.open("127.0.0.1", (uint16_t)port));
	ASSERT_TRUE(client.connect(Guard));
	ASSERT_TRUE(client.setTimeout(Guard));
	const Bytes data = pattern(size, 7);
	// Writing everything before reading can't deadlock: the script collects all 60000 bytes before
	// it sends any back.
	EXPECT_EQ(client.write(data.data(), size), size);
	Bytes got(size);
	EXPECT_EQ(client.read(got.data(), size), size);
	EXPECT_TRUE(got == data);
	EXPECT_EQ(python.line(), "echoed " + std::to_string(size));
	EXPECT_EQ(python.finish(), 0);
}

TEST(Socket, DatagramsKeepTheirSender) {
	Socket server(Socket::TypeDatagram);
	ASSERT_TRUE(server.open(AnyPort, 0));
	EXPECT_EQ(server.getName(), "0.0.0.0");
	EXPECT_NE(server.getPort(), 0u);
	ASSERT_TRUE(server.setTimeout(Guard));
	Socket a(Socket::TypeDatagram);
	Socket b(Socket::TypeDatagram);
	// Opening is enough for a datagram socket to send; connect() is reserved for stream sockets
	// and fails its check on this type.
	ASSERT_TRUE(a.open("127.0.0.1", server.getPort()));
	ASSERT_TRUE(b.open("127.0.0.1", server.getPort()));

	// one datagram: its size is known before reading it
	const Bytes one = pattern(30, 1);
	ASSERT_EQ(a.write(one.data(), one.size()), 30u);
	ASSERT_TRUE(server.select(Guard));
	EXPECT_EQ(server.getSize(), 30u);
	EXPECT_TRUE(server.isAvailable());
	// non-blocking: what has arrived, nothing more
	ASSERT_TRUE(server.setBlock(false));
	Bytes got(100);
	EXPECT_EQ(server.read(got.data(), got.size()), 30u);
	EXPECT_TRUE(Bytes(got.begin(), got.begin() + 30) == one);
	EXPECT_EQ(server.read(got.data(), got.size()), 0u);
	// Before any datagram arrived this was the server's own port. Reading one replaces it with the
	// sender's, and the empty read in between has not disturbed it.
	EXPECT_EQ(server.getPort(), local_port(a.getFD()));

	// blocking: datagrams are joined until the count is complete
	ASSERT_TRUE(server.setBlock(true));
	const Bytes from_a(30, 'a');
	const Bytes from_b(30, 'b');
	ASSERT_EQ(a.write(from_a.data(), 30), 30u);
	ASSERT_EQ(b.write(from_b.data(), 30), 30u);
	// The count is exactly 30 + 30, so the blocking read ends with the second datagram. The order
	// of arrival is not assumed, therefore the letters are counted instead of compared by
	// position.
	ASSERT_EQ(server.read(got.data(), 60), 60u);
	Bytes joined(got.begin(), got.begin() + 60);
	EXPECT_EQ(std::count(joined.begin(), joined.end(), 'a'), 30);
	EXPECT_EQ(std::count(joined.begin(), joined.end(), 'b'), 30);

	// the reply goes to the last sender
	Socket &last = (joined[59] == 'b') ? b : a;
	// Byte 59 is the last one of the second datagram, so its letter tells which socket sent last.
	Socket &other = (joined[59] == 'b') ? a : b;
	EXPECT_EQ(server.getPort(), local_port(last.getFD()));
	ASSERT_EQ(server.write("reply", 5), 5u);
	ASSERT_TRUE(last.setTimeout(Guard));
	char reply[5];
	ASSERT_EQ(last.read(reply, 5), 5u);
	EXPECT_EQ(std::string(reply, 5), "reply");
	ASSERT_TRUE(other.setBlock(false));
	// Non-blocking, so that the absence of a reply shows at once as 0 bytes instead of a wait.
	EXPECT_EQ(other.read(reply, 5), 0u);
	EXPECT_FALSE(other.isAvailable());
}

TEST(Socket, ConnectFailsWithinItsTimeOut) {
	// refused: the port is bound but nothing listens, and no one else can take it
	int holder = socket(AF_INET, SOCK_STREAM, 0);
	ASSERT_GE(holder, 0);
	struct sockaddr_in address = {};
	address.sin_family = AF_INET;
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	// The port field is still 0, so the system picks a free one. The descriptor must stay open
	// until the connect below has failed, or another process could be given the port.
	ASSERT_EQ(bind(holder, (struct sockaddr*)&address, sizeof(address)), 0);
	uint16_t closed_port = local_port(holder);
	{
		ErrorLines errors;
		Socket client;
		ASSERT_TRUE(client.open("127.0.0.1", closed_port));
		EXPECT_FALSE(client.connect(Guard));
		// A failed connect must hand the socket back in the mode it was in, and a refusal is
		// reported by the return value alone, without an error line.
		EXPECT_TRUE(client.getBlock());
		EXPECT_TRUE(errors.lines.empty()) << errors.text();
	}
	close(holder);

	// timed out: a backlog of 0 holds one connection that is never accepted,
	// and the next handshake gets no answer
	Socket server;
	ASSERT_TRUE(server.open(AnyPort, 0));
	Socket first;
	ASSERT_TRUE(first.open("127.0.0.1", server.getPort()));
	// The handshake is completed by the system, so this succeeds although the server never calls
	// accept().
	ASSERT_TRUE(first.connect(Guard));
	Socket second;
	ASSERT_TRUE(second.open("127.0.0.1", server.getPort()));
	EXPECT_FALSE(second.connect(0, 200000));
	EXPECT_TRUE(second.getBlock());

	// a non-blocking socket stays non-blocking
	Socket third;
	ASSERT_TRUE(third.open("127.0.0.1", server.getPort()));
	ASSERT_TRUE(third.setBlock(false));
	EXPECT_FALSE(third.connect(0, 1000));
	EXPECT_FALSE(third.getBlock());
}

TEST(Socket, BlockingReadsEndAtTheirTimeOut) {
	Connection c;
	c.open();
	// non-blocking: nothing waits
	ASSERT_TRUE(c.peer.setBlock(false));
	uint8_t buffer[4];
	EXPECT_EQ(c.peer.read(buffer, 4), 0u);
	ASSERT_TRUE(c.peer.setBlock(true));

	// blocking with a time-out: the part that came, once the time-out has passed
	ASSERT_TRUE(c.peer.setTimeout(1));
	EXPECT_EQ(c.peer.getTimeout(), 1u);
	ASSERT_EQ(c.client.write("ab", 2), 2u);
	ErrorLines errors;
	// Asks for 4 bytes and gets 2. Running out of time is not an error: the count tells the
	// caller, and nothing is logged.
	EXPECT_EQ(c.peer.read(buffer, 4), 2u);
	EXPECT_EQ(std::string((const char*)buffer, 2), "ab");
	EXPECT_TRUE(errors.lines.empty()) << errors.text();
}

TEST(Socket, PeerClosingMidRead) {
	// an orderly close ends the read with what has arrived
	{
		Connection c;
		c.open();
		ASSERT_EQ(c.client.write("1234", 4), 4u);
		c.client.close();
		uint8_t buffer[10];
		ErrorLines errors;
		// The peer has no time-out set here, so it is the close that ends the read, with 4 of the
		// 10 bytes.
		EXPECT_EQ(c.peer.read(buffer, 10), 4u);
		EXPECT_TRUE(errors.lines.empty()) << errors.text();
		EXPECT_FALSE(c.peer.isAvailable());
	}
	// typed readers see the short data
	{
		Connection c;
		c.open();
		// Builds a broken string by hand: a length of 100 followed by 4 bytes. readString() must
		// then give an empty string and clear the status instead of returning the part it got.
		ASSERT_TRUE(c.client.writeu32e(100));
		ASSERT_EQ(c.client.write("1234", 4), 4u);
		c.client.close();
		bool status = true;
		EXPECT_EQ(c.peer.readString(&status), "");
		EXPECT_FALSE(status);
	}
	{
		Connection c;
		c.open();
		ASSERT_EQ(c.client.write("1234", 4), 4u);
		c.client.close();
		ErrorLines errors;
		Pelk::Blob blob;
		bool status = true;
		// Unlike read(), which reports the 4 bytes that came, readStream() counts an incomplete
		// transfer as a failure and returns 0.
		EXPECT_EQ(c.peer.readStream(blob, 10, &status), 0u);
		EXPECT_FALSE(status);
		EXPECT_EQ(errors.text(), "Stream::readStream(): can't read stream\n");
	}
	// a reset is an error of both directions, and no signal is raised
	{
		// a plain client that closes with a linger time of 0, which resets
		Socket server;
		ASSERT_TRUE(server.open(AnyPort, 1));
		int client = socket(AF_INET, SOCK_STREAM, 0);
		ASSERT_GE(client, 0);
		struct sockaddr_in address = {};
		address.sin_family = AF_INET;
		address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		address.sin_port = htons(server.getPort());
		ASSERT_EQ(connect(client, (struct sockaddr*)&address, sizeof(address)), 0);
		Socket peer;
		// No select() is needed: the blocking connect() above has returned, so the connection is
		// already queued. It has to be accepted before the reset is sent.
		ASSERT_TRUE(server.accept(peer));
		ASSERT_TRUE(peer.setTimeout(Guard));
		struct linger value = { 1, 0 };
		ASSERT_EQ(setsockopt(client, SOL_SOCKET, SO_LINGER, &value, sizeof(value)), 0);
		close(client);
		ErrorLines errors;
		uint8_t buffer[10];
		// The read must come before the write. It takes the pending reset error off the socket,
		// after which the write finds a dead connection and reports a broken pipe instead.
		EXPECT_EQ(peer.read(buffer, 10), 0u);
		EXPECT_EQ(errors.text(), "Socket::read(): can't read socket\nConnection reset by peer\n");
		errors.lines.clear();
		const Bytes data = pattern(1000);
		EXPECT_EQ(peer.write(data.data(), data.size()), 0u);
		EXPECT_EQ(errors.text(), "Socket::write(): can't write socket\nBroken pipe\n");
	}
}

TEST(Socket, ClosingResetsTheOptions) {
	Socket server;
	ASSERT_TRUE(server.open(AnyPort, 1));
	Socket client;
	ASSERT_TRUE(client.open("localhost", server.getPort()));
	EXPECT_EQ(client.getName(), "127.0.0.1");
	EXPECT_EQ(client.getType(), Socket::TypeStream);
	EXPECT_EQ(client.getTimeout(), Norvane::Maxu32);
	EXPECT_TRUE(client.setTimeout(3));
	EXPECT_TRUE(client.setBlock(false));
	// The sense is inverted with respect to the system option: switching the delay off switches
	// TCP_NODELAY on, as checked below.
	EXPECT_TRUE(client.setDelay(false));
	client.setName("renamed");
	EXPECT_EQ(client.getTimeout(), 3u);
	EXPECT_FALSE(client.getBlock());
	EXPECT_FALSE(client.getDelay());
	EXPECT_EQ(client.getName(), "renamed");
	int no_delay = 0;
	socklen_t length = sizeof(no_delay);
	ASSERT_EQ(getsockopt(client.getFD(), IPPROTO_TCP, TCP_NODELAY, &no_delay, &length), 0);
	EXPECT_NE(no_delay, 0);

	client.close();
	EXPECT_FALSE(client.isOpened());
	// Closing a closed socket is allowed and does nothing harmful to the later open().
	client.close();
	ASSERT_TRUE(client.open("127.0.0.1", server.getPort()));
	EXPECT_EQ(client.getTimeout(), Norvane::Maxu32);
	EXPECT_TRUE(client.getBlock());
	EXPECT_TRUE(client.getDelay());
	EXPECT_EQ(client.getName(), "127.0.0.1");
}

TEST(Socket, FailuresLeaveTheSocketClosed) {
	ErrorLines errors;
	Socket client;
	EXPECT_FALSE(client.open("", 80));
	EXPECT_FALSE(client.isOpened());
	EXPECT_EQ(errors.text(), "Socket::open(): can't resolve \"\" address\n");

	// a port already taken by a listener
	Socket server;
	ASSERT_TRUE(server.open(AnyPort, 1));
	errors.lines.clear();
	Socket taken;
	// The variant without a host name binds and listens, so it collides with the server's port.
	// Clearing the lines first keeps the earlier resolve error out of the comparison.
	EXPECT_FALSE(taken.open(server.getPort(), 1));
	EXPECT_FALSE(taken.isOpened());
	EXPECT_EQ(errors.text(), "Socket::open(): can't bind socket\nAddress already in use\n");

	// an accept on a non-blocking listener with no one waiting
	ASSERT_TRUE(server.setBlock(false));
	Socket peer;
	EXPECT_FALSE(server.accept(peer));
	EXPECT_FALSE(peer.isOpened());
}

TEST(Socket, CopiesTransferTheDescriptor) {
	Connection c;
	c.open();
	// Copying hands the descriptor over and leaves the source closed, so that two objects never
	// own, and later close, the same one.
	Socket copy(c.peer);
	EXPECT_FALSE(c.peer.isOpened());
	ASSERT_TRUE(copy.isOpened());
	EXPECT_EQ(copy.getName(), "127.0.0.1");
	ASSERT_TRUE(c.client.writeu8(9));
	EXPECT_EQ(copy.readu8(), 9u);

	// the emptied socket is usable again
	ASSERT_TRUE(c.peer.open("127.0.0.1", c.server.getPort()));
	EXPECT_TRUE(c.peer.isOpened());

	// The result is a heap object the caller must delete; it keeps the connection that the copy
	// gives up.
	Pelk::Stream *moved = copy.move();
	EXPECT_FALSE(copy.isOpened());
	EXPECT_TRUE(moved->isOpened());
	ASSERT_TRUE(c.client.writeu8(10));
	EXPECT_EQ(moved->readu8(), 10u);
	delete moved;

	Socket assigned(Socket::TypeDatagram);
	// The type travels with the descriptor: the target was made for datagrams and becomes a stream
	// socket.
	assigned = c.client;
	EXPECT_EQ(assigned.getType(), Socket::TypeStream);
	EXPECT_TRUE(assigned.isOpened());
	EXPECT_FALSE(c.client.isOpened());
	Socket &self = assigned;
	// Assigning a socket to itself must not close the descriptor before taking it over.
	assigned = self;
	EXPECT_TRUE(assigned.isOpened());

	Socket taken(std::move(assigned));
	EXPECT_TRUE(taken.isOpened());
	EXPECT_FALSE(assigned.isOpened());
}

TEST(Socket, AddressesOfTheInterfaces) {
	Pelk::String all = Socket::getAddress(", ");
	Pelk::String first = Socket::getAddress();
	// A machine may have no address to report; then both forms have to be empty and there is
	// nothing to parse.
	if(all.empty()) {
		EXPECT_TRUE(first.empty());
		return;
	}
	std::string text = all.get();
	std::string head = text.substr(0, text.find(", "));
	EXPECT_EQ(first, head.c_str());
	// Walks the list by its separator. For "aa, bb" the first turn finds it at 2, takes "aa" and
	// goes on at 4; the second finds none, takes the rest and sets start to npos, which ends the
	// loop.
	for(size_t start = 0; start != std::string::npos;) {
		size_t end = text.find(", ", start);
		std::string address = text.substr(start, (end == std::string::npos) ? std::string::npos : end - start);
		struct in_addr parsed;
		EXPECT_EQ(inet_pton(AF_INET, address.c_str(), &parsed), 1) << address;
		EXPECT_NE(address, "127.0.0.1");
		start = (end == std::string::npos) ? end : end + 2;
	}
}

TEST(SocketDeathTest, OperationsCheckTheirContract) {
	Socket closed;
	EXPECT_CHECK_DEATH(closed.connect(1), "Socket::connect\\(\\): is not opened");
	// The null buffer is never reached, as the check for an open socket comes first.
	EXPECT_CHECK_DEATH(closed.read(nullptr, 1), "Socket::read\\(\\): is not opened");
	EXPECT_CHECK_DEATH(closed.setTimeout(1), "Socket::setTimeout\\(\\): is not opened");
	Socket server;
	ASSERT_TRUE(server.open(AnyPort, 1));
	EXPECT_CHECK_DEATH(server.open(AnyPort, 1), "Socket::open\\(\\): is already opened");
	Socket open_socket;
	ASSERT_TRUE(open_socket.open("127.0.0.1", server.getPort()));
	// The target of accept() must be closed, since it is about to receive a descriptor of its own.
	EXPECT_CHECK_DEATH(server.accept(open_socket), "Socket::accept\\(\\): socket is not closed");
	Socket datagram(Socket::TypeDatagram);
	ASSERT_TRUE(datagram.open("127.0.0.1", server.getPort()));
	EXPECT_CHECK_DEATH(datagram.connect(1), "Socket::connect\\(\\): invalid socket type");
}

// the public handle: creation, forwarding, transfers and the type it creates with
TEST(Socket, PublicSocket) {
	Norvane::Socket server;
	EXPECT_EQ(std::string(server.getClassName()), "Socket");
	EXPECT_TRUE(server.isValidPtr());
	// A handle made without a type is false until open(), whereas the client below, made with a
	// type, is true before it is opened.
	EXPECT_FALSE((bool)server);
	ASSERT_TRUE(server.open(AnyPort, 4));
	EXPECT_TRUE((bool)server);
	EXPECT_EQ(server.getCountPtr(), 2u);
	EXPECT_TRUE(Norvane::Socket::null.isConstPtr());

	Norvane::Socket client(Norvane::Socket::TypeStream);
	EXPECT_TRUE((bool)client);
	ASSERT_TRUE(client.open(Norvane::String("127.0.0.1"), server.getPort()));
	ASSERT_TRUE(client.connect(Guard));
	ASSERT_TRUE(server.select(Guard));
	Norvane::Socket peer;
	ASSERT_TRUE(server.accept(peer));
	EXPECT_EQ(peer.getName(), "127.0.0.1");
	EXPECT_EQ(peer.getPort(), local_port(client.getFD()));
	EXPECT_TRUE(client.writeString("hello"));
	EXPECT_EQ(peer.readString(), "hello");

	// a clone takes the descriptor over
	Norvane::Socket clone = peer.clonePtr();
	EXPECT_FALSE(peer.isOpened());
	ASSERT_TRUE(clone.isOpened());
	EXPECT_TRUE(clone.writeu32(77));
	EXPECT_EQ(client.readu32(), 77u);
	Norvane::Stream moved = clone.move();
	EXPECT_FALSE(clone.isOpened());
	EXPECT_TRUE(moved.isOpened());
	EXPECT_TRUE(moved.writeu8(5));
	EXPECT_EQ(client.readu8(), 5u);

	// a cleared handle creates a socket of the type it was made with
	Norvane::Socket datagram(Norvane::Socket::TypeDatagram);
	Norvane::Socket shared(datagram);
	// The lone server handle above counted 2, so two handles sharing one socket count 4.
	EXPECT_EQ(shared.getCountPtr(), 4u);
	// Detaches this handle from the shared socket but keeps the type, so the socket it gets next
	// is a datagram one and no longer compares equal to the original.
	shared.clearPtr();
	EXPECT_EQ(shared.getType(), Norvane::Socket::TypeDatagram);
	EXPECT_NE(shared, datagram);
	ASSERT_TRUE(shared.open(AnyPort, 0));
	int type = 0;
	socklen_t length = sizeof(type);
	// Asks the system for the real type of the descriptor, which getType() alone would not prove.
	ASSERT_EQ(getsockopt(shared.getFD(), SOL_SOCKET, SO_TYPE, &type, &length), 0);
	EXPECT_EQ(type, SOCK_DGRAM);
	EXPECT_EQ(Norvane::Socket(std::move(datagram)).getType(), Norvane::Socket::TypeDatagram);
}
