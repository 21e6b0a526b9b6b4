// TLS sockets on 127.0.0.1 with ports the system picks: our client against
// openssl s_server, our server against openssl s_client and Python's ssl
// module, and both ends of our own. The certificates are made at run time
// with openssl in a fresh directory.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <NorvaneTest.h>
#include <TempDirectory.h>

#include <core/NorvaneSocketSSL.h>
#include <core/PelkBlob.h>
#include <core/PelkSocketSSL.h>

#include "StreamTest.h"

using Pelk::Socket;
using Pelk::SocketSSL;
using StreamTest::ErrorLines;

namespace {

	// time-outs of the waits that only guard against a hang (emulated runs are slow)
	constexpr uint32_t Guard = 20;
	// Port 0 asks the system to choose. The number it picked is read back with getPort() once the
	// socket is open.
	constexpr uint16_t AnyPort = 0;
	// Kept absolute because Peer starts it with execv, which doesn't search PATH.
	const char *const OpenSSL = "/usr/bin/openssl";

	// Compares whole lines, so the expected text must carry the trailing newline. Tests that know
	// just the start of a message search errors.text() instead.
	bool has_line(const ErrorLines &errors, const std::string &line) {
		for(const std::string &it : errors.lines) if(it == line) return true;
		return false;
	}

	// Gives an empty string when the file can't be opened, so a caller has to check the size
	// before it relies on the content.
	std::string read_file(const std::string &name) {
		std::string ret;
		FILE *file = fopen(name.c_str(), "rb");
		if(file == nullptr) return ret;
		char buffer[4096];
		size_t count;
		while((count = fread(buffer, 1, sizeof(buffer), file)) > 0) ret.append(buffer, count);
		fclose(file);
		return ret;
	}

	// the first command that failed
	std::string failed_command;

	// runs a command of the shell, quietly; true on exit status 0
	bool run(const std::string &command) {
		// Errors join the output so that a failure can be explained. The empty standard input
		// makes a command that asks a question see the end of input instead of waiting for ever.
		std::string line = command + " 2>&1 </dev/null";
		FILE *pipe = popen(line.c_str(), "r");
		if(pipe == nullptr) return false;
		std::string output;
		char buffer[1024];
		// The output is drained before pclose, as a command that fills the pipe would otherwise
		// block or die on a write.
		size_t count;
		while((count = fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, count);
		if(pclose(pipe) == 0) return true;
		// A later failure leaves the text alone, so SetUp reports the command that broke first.
		if(failed_command.empty()) failed_command = command + "\n" + output;
		return false;
	}

	// A free port on the loopback: bound once by the system, then given back.
	uint16_t free_port() {
		// Needed where the port must be known before the listener exists: s_server takes it on its
		// command line. Returns 0 when the socket can't be opened.
		Socket socket;
		if(!socket.open(AnyPort, 1)) return 0;
		uint16_t ret = socket.getPort();
		socket.close();
		return ret;
	}

	// A program with pipes on its standard input and output (errors go with
	// the output); killed and reaped when the object goes.
	class Peer {
	public:
		// An early return leaves pid and both descriptors at -1, which makes running() false and
		// lets the destructor run as usual.
		explicit Peer(const std::vector<std::string> &arguments) {
			int in[2], out[2];
			// Close-on-exec keeps the parent's ends out of the program. If the child inherited the
			// write end of its own input, closeInput() would never give it an end of file. The
			// copies made by dup2 don't have the flag, so descriptors 0, 1 and 2 survive the exec.
			if(pipe2(in, O_CLOEXEC) != 0) return;
			if(pipe2(out, O_CLOEXEC) != 0) {
				::close(in[0]);
				::close(in[1]);
				return;
			}
			// Built before the fork, so the child allocates nothing. The pointers borrow from
			// arguments, which outlives the exec, and execv doesn't change the strings despite the
			// cast.
			std::vector<char*> argv;
			for(const std::string &argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
			argv.push_back(nullptr);
			pid = fork();
			if(pid == 0) {
				dup2(in[0], 0);
				dup2(out[1], 1);
				dup2(out[1], 2);
				execv(argv[0], argv.data());
				// Reached when the exec failed. _exit skips the exit handlers and the buffered
				// output that the child copied from the test program; 127 is the shell's status
				// for a command not found.
				_exit(127);
			}
			::close(in[0]);
			::close(out[1]);
			// With the child's ends closed above, the parent holds no write end of the output
			// pipe, so reading it can reach end of file once the program exits.
			input = in[1];
			output = out[0];
			// A failed fork has no process to reap, but the pipes are open by now, so this has to
			// follow the two assignments.
			if(pid < 0) finish();
		}
		~Peer() { finish(); }

		// Tells that the fork worked and the process hasn't been reaped yet. It stays true when
		// the exec failed or the program has already ended.
		bool running() const { return (pid > 0); }

		/// Reads the output until it holds text, at most Guard seconds; true when it does.
		bool wait(const char *text) {
			// 20 * 10 rounds of at most 100 ms make the 20 seconds. The search covers everything
			// seen so far, so a text split over two reads is found, and one that arrived earlier
			// returns without reading.
			for(uint32_t i = 0; i < Guard * 10; i++) {
				if(seen.find(text) != std::string::npos) return true;
				struct pollfd pfd = { output, POLLIN, 0 };
				// Nothing within 100 ms, or an interrupted poll, just uses up a round.
				if(poll(&pfd, 1, 100) <= 0) continue;
				char buffer[4096];
				ssize_t count = ::read(output, buffer, sizeof(buffer));
				// 0 is the end of the output and a negative count an error; neither will bring
				// more text.
				if(count <= 0) break;
				seen.append(buffer, (size_t)count);
			}
			// Repeats the search because the last round may have appended data after its own
			// check.
			return (seen.find(text) != std::string::npos);
		}

		void send(const std::string &text) {
			// A partial write counts as a failure too. Once the input is closed the call does
			// nothing.
			if(input >= 0 && ::write(input, text.data(), text.size()) != (ssize_t)text.size()) ADD_FAILURE() << "can't write to the peer";
		}
		// May be called repeatedly: the -1 prevents a second close from hitting a descriptor
		// number that has been reused since.
		void closeInput() {
			if(input >= 0) ::close(input);
			input = -1;
		}

		/// Exit status after the output ends (at most Guard seconds), -1 when killed.
		int exitStatus() {
			// Waits for a text the peers don't print, so the call reads until the output ends or
			// time runs out and leaves the rest in seen. Draining first matters, as a program
			// blocked on a full pipe can't exit. The input stays open meanwhile, so the program
			// doesn't end because of an end of file on it.
			wait("\x01never\x01");
			closeInput();
			int status = 0;
			for(uint32_t i = 0; i < Guard * 10 && pid > 0; i++) {
				// WNOHANG keeps the loop in charge of the time limit; a blocking wait would hang
				// with the process.
				pid_t ret = waitpid(pid, &status, WNOHANG);
				if(ret == pid) {
					// Cleared as soon as the process is reaped, since the system may give the
					// number to another process and finish() would then kill that one.
					pid = -1;
					// A process ended by a signal has no exit status and gives -1 as well.
					return (WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
				}
				// the output has ended: wait on the process itself
				int fd = (int)syscall(SYS_pidfd_open, pid, 0);
				struct pollfd pfd = { fd, POLLIN, 0 };
				// A pidfd turns readable when its process ends, so the poll wakes at once. If none
				// can be opened, polling zero descriptors is a plain sleep of 100 ms before the
				// next waitpid.
				poll((fd >= 0) ? &pfd : nullptr, (fd >= 0) ? 1 : 0, 100);
				if(fd >= 0) ::close(fd);
			}
			// Either the rounds are used up, and the process is killed here, or there was no
			// process to begin with.
			finish();
			return -1;
		}

		std::string seen;

	private:
		// Safe to repeat, as the destructor runs it after exitStatus() may have done so. The test
		// for a positive pid is essential: kill with -1 would signal every process the user may
		// signal. The blocking waitpid is short because SIGKILL can't be caught, and it leaves no
		// zombie.
		void finish() {
			if(pid > 0) {
				kill(pid, SIGKILL);
				waitpid(pid, nullptr, 0);
			}
			pid = -1;
			closeInput();
			if(output >= 0) ::close(output);
			output = -1;
		}

		pid_t pid = -1;
		int input = -1;
		int output = -1;
	};

	// Certificates of the tests: an RSA-2048 and an EC P-256 CA, each with a
	// server and a client certificate for localhost, an unrelated CA, an
	// expired server certificate and a self-signed one.
	class Certificates {
	public:
		// Has two outcomes to report: present stays false when openssl can't be run, and ready
		// stays false when a file or a command failed. SetUp skips the test in the first case and
		// fails it in the second.
		Certificates() {
			if(access(OpenSSL, X_OK) != 0) return;
			present = true;
			const std::string &d = dir.root;
			std::string ext = dir.path("ext");
			FILE *file = fopen(ext.c_str(), "w");
			if(file == nullptr) return;
			// Shared by the server and client certificates, hence both extended usages. The
			// alternative name is what the host check compares with localhost, and CA:FALSE marks
			// them as end certificates.
			fputs("subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth,clientAuth\n", file);
			fclose(file);
			std::string cnf = dir.path("ca.cnf");
			file = fopen(cnf.c_str(), "w");
			if(file == nullptr) return;
			// The least that "openssl ca" works with. That command is used for the expired
			// certificate alone, because there both ends of the validity are given explicitly.
			fprintf(file, "[ca]\ndefault_ca=d\n[d]\ndatabase=%s/index\nnew_certs_dir=%s\nserial=%s/serial\ndefault_md=sha256\npolicy=p\n[p]\ncommonName=supplied\n", d.c_str(), d.c_str(), d.c_str());
			fclose(file);
			std::string o = OpenSSL;
			// Once a command fails, the && chains keep the later ones from running, so no
			// certificate is built on missing files.
			bool ok = true;
			for(const char *kind : { "rsa", "ec" }) {
				// The same options make the key of the CA and those of its two certificates, so a
				// chain uses a single key type throughout.
				std::string key = (std::string(kind) == "rsa") ? "-newkey rsa:2048" : "-newkey ec -pkeyopt ec_paramgen_curve:P-256";
				std::string p = d + "/" + kind;
				ok = ok && run(o + " req -x509 " + key + " -nodes -keyout " + p + "-ca.key -out " + p + "-ca.pem -subj '/CN=Norvane Test CA " + kind + "' -days 2 -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign");
				for(const char *role : { "server", "client" }) {
					std::string q = p + "-" + role;
					ok = ok && run(o + " req -new " + key + " -nodes -keyout " + q + ".key -out " + q + ".csr -subj /CN=localhost");
					// Both roles are signed by the same CA, which must not repeat a serial number:
					// the server gets 2 and the client 3.
					ok = ok && run(o + " x509 -req -in " + q + ".csr -CA " + p + "-ca.pem -CAkey " + p + "-ca.key -set_serial " + (std::string(role) == "server" ? "2" : "3") + " -days 2 -extfile " + ext + " -out " + q + ".pem");
				}
			}
			ok = ok && run(o + " req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + d + "/other-ca.key -out " + d + "/other-ca.pem -subj '/CN=Unrelated CA' -days 2 -addext basicConstraints=critical,CA:TRUE");
			// Carries the right host name and a current validity, so the missing trust is what a
			// client has to refuse it for.
			ok = ok && run(o + " req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + d + "/self.key -out " + d + "/self.pem -subj /CN=localhost -days 2 -addext subjectAltName=DNS:localhost");
			// "openssl ca" expects its database to exist, even if empty, and reads the next serial
			// from a file. The space after 10 matters, as the shell would take "10>" for a
			// redirection of descriptor 10.
			ok = ok && run("touch " + d + "/index && echo 10 > " + d + "/serial");
			// Signs the request of the RSA server again with a validity of one day long past. The
			// result therefore belongs to rsa-server.key and differs from a good certificate in
			// little but its time. -notext keeps the readable dump out of the file.
			ok = ok && run(o + " ca -batch -config " + cnf + " -cert " + d + "/rsa-ca.pem -keyfile " + d + "/rsa-ca.key -in " + d + "/rsa-server.csr -out " + d + "/expired.pem -startdate 20200101000000Z -enddate 20200102000000Z -extfile " + ext + " -notext");
			ok = ok && run(o + " x509 -in " + d + "/rsa-ca.pem -outform DER -out " + d + "/rsa-ca.der");
			ok = ok && run(o + " pkey -in " + d + "/ec-server.key -outform DER -out " + d + "/ec-server.der");
			ready = ok;
		}

		std::string path(const std::string &name) const { return dir.root + "/" + name; }

		TempDirectory::Directory dir;
		bool present = false;
		bool ready = false;
	};

	class SocketSSLTest : public ::testing::Test {
	protected:
		// Made once for the whole suite because generating the keys and running the commands for
		// every test would be slow. The tests share the files, so they must not change them.
		static void SetUpTestSuite() { certificates = new Certificates(); }
		static void TearDownTestSuite() {
			delete certificates;
			certificates = nullptr;
		}
		void SetUp() override {
			if(!certificates->present) GTEST_SKIP() << "openssl is not available";
			// A fatal failure in SetUp keeps the test body from running, so the tests can take the
			// files for granted.
			ASSERT_TRUE(certificates->ready) << failed_command;
		}
		static std::string path(const std::string &name) { return certificates->path(name); }

		// loads the named files in order
		static bool load(SocketSSL &socket, std::initializer_list<const char*> names) {
			// Stops at the first refusal. Order carries meaning: servers here load their own
			// certificate, its CA and the key, while clients load the CA first and then their own
			// certificate and key.
			for(const char *name : names) {
				if(!socket.load(path(name).c_str())) return false;
			}
			return true;
		}

		// openssl s_server on a free port with the given options, answering
		// every line with the line reversed; the port is 0 when it did not start
		static uint16_t start_server(std::unique_ptr<Peer> &peer, const std::vector<std::string> &options) {
			uint16_t port = free_port();
			// -naccept 1 makes the server exit after one connection, so a test needs a fresh one
			// for every client. With -rev the line "abc" comes back as "cba", the newline staying
			// at the end.
			std::vector<std::string> arguments = { OpenSSL, "s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-naccept", "1", "-rev" };
			for(const std::string &option : options) arguments.push_back(option);
			peer.reset(new Peer(arguments));
			// s_server prints ACCEPT when it listens; connecting earlier could be refused. The
			// peer stays with the caller even when 0 is returned, so its output can go into the
			// failure message.
			if(!peer->running() || !peer->wait("ACCEPT")) return 0;
			return port;
		}

		static Certificates *certificates;
	};

	Certificates *SocketSSLTest::certificates = nullptr;

	// our client, connected to localhost:port with the named files loaded
	bool connect_client(SocketSSL &client, uint16_t port, std::initializer_list<const char*> names, const char *server = nullptr) {
		// Takes full paths, unlike load() of the fixture, which adds the directory itself.
		for(const char *name : names) {
			if(!client.load(name)) return false;
		}
		if(!client.open("localhost", port)) return false;
		client.setTimeout(Guard);
		// Replaces the name that the certificate is checked against, after the address has been
		// set from localhost. Null keeps localhost.
		if(server) client.setName(server);
		return client.connect(Guard);
	}

} // namespace

/******************************************************************************\
 *
 * loading
 *
\******************************************************************************/

TEST_F(SocketSSLTest, LoadsPemAndDerCertificatesAndKeys) {
	ErrorLines errors;
	{
		SocketSSL socket;
		EXPECT_TRUE(socket.load(path("rsa-ca.pem").c_str()));
		EXPECT_TRUE(socket.load(path("rsa-ca.der").c_str()));
		// Fills the one place for a private key, so even the same key in PEM form is refused
		// below.
		EXPECT_TRUE(socket.load(path("ec-server.der").c_str()));
		// a second key, in either form
		EXPECT_FALSE(socket.load(path("ec-server.key").c_str()));
		EXPECT_TRUE(has_line(errors, "SocketSSL::load(): private key is already loaded\n"));
	}
	{
		// A fresh socket has no key yet and takes one of the other type.
		SocketSSL socket;
		EXPECT_TRUE(socket.load(path("rsa-server.key").c_str()));
	}
	// The refused second key accounts for the single line, so the successful loads reported
	// nothing.
	EXPECT_EQ(errors.lines.size(), 1u) << errors.text();
}

TEST_F(SocketSSLTest, RefusesBrokenInput) {
	std::string pem = read_file(path("rsa-ca.pem"));
	// Guards the edits below against an empty string from read_file.
	ASSERT_GT(pem.size(), 100u);
	// Keeps the opening marker and the body but no closing marker.
	std::string no_end = pem.substr(0, pem.find("-----END"));
	std::string bad_body = pem;
	// Goes right behind the opening marker, so both markers stay intact. The asterisk is outside
	// the base64 alphabet.
	bad_body.insert(pem.find('\n') + 1, "not*base64!\n");
	// Passes the marker and base64 stages: its 20 characters decode to 15 bytes. The refusal has
	// to come from parsing the certificate, which those few bytes can't complete.
	std::string truncated = "-----BEGIN CERTIFICATE-----\nMIIBszCCAVmgAwIBAgIU\n-----END CERTIFICATE-----\n";
	// Has no marker at all and ends with the same message as the truncated certificate.
	std::string garbage = "this is neither PEM nor DER";
	struct Case {
		const std::string &input;
		const char *message;
	} cases[] = {
		{ no_end, "SocketSSL::load(): invalid PEM certificate\n" },
		{ bad_body, "SocketSSL::load(): can't decode PEM certificate\n" },
		{ truncated, "SocketSSL::load(): can't decode certificate\n" },
		{ garbage, "SocketSSL::load(): can't decode certificate\n" },
	};
	for(const Case &c : cases) {
		ErrorLines errors;
		SocketSSL socket;
		Pelk::Blob blob((const uint8_t*)c.input.data(), c.input.size());
		EXPECT_FALSE(socket.load(blob));
		EXPECT_TRUE(has_line(errors, c.message)) << errors.text();
	}
	ErrorLines errors;
	SocketSSL socket;
	EXPECT_FALSE(socket.load("/nonexistent/ca.pem"));
	EXPECT_TRUE(has_line(errors, "SocketSSL::load(): can't open \"/nonexistent/ca.pem\" file\n"));
}

TEST_F(SocketSSLTest, RefusesLoadsBeyondTheTable) {
	ErrorLines errors;
	SocketSSL socket;
	// The same certificate takes a new place each time, as duplicates are not merged. The loads
	// numbered 0 to MaxObjects - 1 succeed and the next one is refused.
	for(uint32_t i = 0; i < SocketSSL::MaxObjects; i++) ASSERT_TRUE(socket.load(path("rsa-ca.pem").c_str())) << i;
	EXPECT_FALSE(socket.load(path("rsa-ca.pem").c_str()));
	EXPECT_EQ(errors.lines.size(), 1u);
	// Looks for the start of the message, leaving the remainder of the line open.
	EXPECT_NE(errors.text().find("SocketSSL::load(): too many objects loaded"), std::string::npos);
}

/******************************************************************************\
 *
 * no clear text
 *
\******************************************************************************/

TEST_F(SocketSSLTest, NeverFallsBackToClearText) {
	SocketSSL server;
	// The system completes connections into the listen queue before anyone accepts them, so
	// clients can connect here without a second thread.
	ASSERT_TRUE(server.open(AnyPort, 4));
	{
		// connecting without a trust anchor
		ErrorLines errors;
		SocketSSL client;
		ASSERT_TRUE(client.open("127.0.0.1", server.getPort()));
		EXPECT_FALSE(client.connect(Guard));
		EXPECT_TRUE(has_line(errors, "SocketSSL::handshake(): certificate is not loaded\n")) << errors.text();
		// A failed handshake also closes the socket, so the caller can't go on using the bare
		// connection.
		EXPECT_FALSE(client.isOpened());
	}
	{
		// a plain connection through a TLS socket carries nothing
		ErrorLines errors;
		Socket client;
		ASSERT_TRUE(client.open("127.0.0.1", server.getPort()));
		ASSERT_TRUE(client.connect(Guard));
		SocketSSL peer;
		// The cast picks the accept of the base class, which makes a TCP connection without a
		// handshake. The object then counts as not connected, and its read and write return 0 with
		// an error line.
		ASSERT_TRUE(server.accept(static_cast<Socket&>(peer)));
		EXPECT_FALSE(peer.isConnected());
		EXPECT_EQ(client.write("ping", 4), 4u);
		char buffer[4];
		EXPECT_EQ(peer.read(buffer, 4), 0u);
		EXPECT_EQ(peer.write("pong", 4), 0u);
		EXPECT_TRUE(has_line(errors, "SocketSSL::read(): is not connected\n"));
		EXPECT_TRUE(has_line(errors, "SocketSSL::write(): is not connected\n"));
	}
	{
		// a server without a chain of two or without a key
		ErrorLines errors;
		SocketSSL peer;
		EXPECT_FALSE(server.accept(peer));
		// Supplies the chain of two but no key, so the second accept gets past the certificate
		// check and stops at the key check.
		ASSERT_TRUE(load(server, { "rsa-server.pem", "rsa-ca.pem" }));
		EXPECT_FALSE(server.accept(peer));
		// Comparing the whole text fixes the order of the two checks and shows that nothing else
		// was reported.
		EXPECT_EQ(errors.text(), "SocketSSL::accept(): certificates are not loaded\nSocketSSL::accept(): no private key is loaded\n");
	}
}

TEST_F(SocketSSLTest, ChecksTheClientChain) {
	// The first certificate is the trust anchor and the next one the client's own. The first case
	// brings a key without an own certificate; the second has the two swapped, so an end
	// certificate stands in the place of the CA.
	struct Case {
		std::initializer_list<const char*> names;
		const char *message;
	} cases[] = {
		{ { "rsa-ca.pem", "rsa-client.key" }, "SocketSSL::handshake(): invalid client certificate\n" },
		{ { "rsa-client.pem", "rsa-ca.pem", "rsa-client.key" }, "SocketSSL::handshake(): invalid ca certificate\n" },
	};
	SocketSSL server;
	ASSERT_TRUE(server.open(AnyPort, 4));
	for(const Case &c : cases) {
		ErrorLines errors;
		SocketSSL client;
		ASSERT_TRUE(load(client, c.names));
		ASSERT_TRUE(client.open("127.0.0.1", server.getPort()));
		EXPECT_FALSE(client.connect(Guard));
		EXPECT_TRUE(has_line(errors, c.message)) << errors.text();
		EXPECT_FALSE(client.isOpened());
	}
}

/******************************************************************************\
 *
 * our client against openssl s_server
 *
\******************************************************************************/

TEST_F(SocketSSLTest, ClientAgainstOpenSSLServer) {
	// The failing cases each change one thing against the good RSA chain: the name, the anchor,
	// the issuer or the validity. The expired certificate uses the ordinary server key because it
	// was made from the same request.
	struct Case {
		const char *name;
		const char *cert;
		const char *key;
		const char *trust;
		const char *server;		// server name in place of localhost
		const char *error;		// expected engine error, null for success
	} cases[] = {
		{ "RSA-2048 chain", "rsa-server.pem", "rsa-server.key", "rsa-ca.pem", nullptr, nullptr },
		{ "EC P-256 chain", "ec-server.pem", "ec-server.key", "ec-ca.pem", nullptr, nullptr },
		{ "wrong host name", "rsa-server.pem", "rsa-server.key", "rsa-ca.pem", "wrong.invalid", "SocketSSL::error(): x509 bad server name\n" },
		{ "unrelated CA", "rsa-server.pem", "rsa-server.key", "other-ca.pem", nullptr, "SocketSSL::error(): x509 not trusted\n" },
		{ "self-signed unknown peer", "self.pem", "self.key", "rsa-ca.pem", nullptr, "SocketSSL::error(): x509 not trusted\n" },
		{ "expired certificate", "expired.pem", "rsa-server.key", "rsa-ca.pem", nullptr, "SocketSSL::error(): x509 expired\n" },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		std::unique_ptr<Peer> peer;
		uint16_t port = start_server(peer, { "-cert", path(c.cert), "-key", path(c.key) });
		ASSERT_NE(port, 0) << peer->seen;
		ErrorLines errors;
		SocketSSL client;
		bool connected = connect_client(client, port, { path(c.trust).c_str() }, c.server);
		if(c.error == nullptr) {
			ASSERT_TRUE(connected) << errors.text();
			EXPECT_TRUE(client.isConnected());
			EXPECT_TRUE(client.printf("hello TLS\n"));
			// Room for the 10 bytes of the reply and a terminating zero, which the string
			// comparison needs.
			char buffer[11] = {};
			EXPECT_EQ(client.read(buffer, 10), 10u);
			EXPECT_STREQ(buffer, "SLT olleh\n");
			EXPECT_TRUE(errors.lines.empty()) << errors.text();
		} else {
			EXPECT_FALSE(connected);
			EXPECT_FALSE(client.isOpened());
			// The failure is reported at three levels: the engine's reason, the handshake and the
			// connect. Just the first differs between the cases.
			EXPECT_TRUE(has_line(errors, c.error)) << errors.text();
			EXPECT_TRUE(has_line(errors, "SocketSSL::handshake(): can't handshake\n"));
			EXPECT_TRUE(has_line(errors, "SocketSSL::connect(): can't handshake connection\n"));
		}
	}
}

TEST_F(SocketSSLTest, ClientRefusesAnEmptyServerName) {
	// without a name the host check would be skipped: refused before any record
	Socket server;
	// A plain listener that never accepts or answers. The TCP connection succeeds through the
	// queue, which leaves the refusal to the client itself.
	ASSERT_TRUE(server.open(AnyPort, 4));
	for(bool by_name : { true, false }) {
		SCOPED_TRACE(by_name ? "setName" : "handshake");
		ErrorLines errors;
		SocketSSL client;
		ASSERT_TRUE(load(client, { "rsa-ca.pem" }));
		ASSERT_TRUE(client.open("localhost", server.getPort()));
		client.setTimeout(Guard);
		bool connected = false;
		if(by_name) {
			// Clears the name that open() took from localhost.
			client.setName("");
			connected = client.connect(Guard);
		} else {
			// The qualified call makes the TCP connection alone, so the handshake can be started
			// by hand with its own name.
			ASSERT_TRUE(client.Socket::connect(Guard));
			connected = client.handshake("");
		}
		EXPECT_FALSE(connected);
		EXPECT_FALSE(client.isOpened());
		// Being first in the list shows that nothing else failed earlier. at() throws on an empty
		// list instead of reading past it.
		EXPECT_EQ(errors.lines.at(0), "SocketSSL::handshake(): server name is empty\n") << errors.text();
	}
}

TEST_F(SocketSSLTest, ClientRefusesOldVersionsAndSuites) {
	// the peer offers what its lowest security level allows, and only that
	struct { const char *name; std::vector<std::string> options; } cases[] = {
		{ "TLS 1.0", { "-tls1", "-cipher", "DEFAULT@SECLEVEL=0" } },
		{ "TLS 1.1", { "-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0" } },
		{ "static RSA", { "-tls1_2", "-cipher", "AES128-GCM-SHA256" } },
		{ "CBC with SHA-1", { "-tls1_2", "-cipher", "ECDHE-RSA-AES128-SHA" } },
	};
	for(const auto &c : cases) {
		SCOPED_TRACE(c.name);
		std::vector<std::string> options = { "-cert", path("rsa-server.pem"), "-key", path("rsa-server.key") };
		// The suite cases fix TLS 1.2 as well, since -cipher doesn't govern the suites of TLS 1.3
		// and the two ends could otherwise agree on one of those.
		options.insert(options.end(), c.options.begin(), c.options.end());
		std::unique_ptr<Peer> peer;
		uint16_t port = start_server(peer, options);
		ASSERT_NE(port, 0) << peer->seen;
		ErrorLines errors;
		SocketSSL client;
		// Certificate, name and trust anchor are all good here, which leaves the version or the
		// suite as the reason to fail.
		EXPECT_FALSE(connect_client(client, port, { path("rsa-ca.pem").c_str() }));
		EXPECT_FALSE(client.isOpened());
		EXPECT_TRUE(has_line(errors, "SocketSSL::handshake(): can't handshake\n")) << errors.text();
	}
}

TEST_F(SocketSSLTest, ClientAuthenticationAgainstOpenSSLServer) {
	for(const char *kind : { "rsa", "ec" }) {
		SCOPED_TRACE(kind);
		std::string k = kind;
		std::unique_ptr<Peer> peer;
		// The capital -Verify demands a certificate from the client, where -verify would merely
		// ask for one. -verify_return_error turns a failed check into a failed handshake.
		uint16_t port = start_server(peer, { "-cert", path(k + "-server.pem"), "-key", path(k + "-server.key"), "-Verify", "1", "-CAfile", path(k + "-ca.pem"), "-verify_return_error" });
		ASSERT_NE(port, 0) << peer->seen;
		ErrorLines errors;
		SocketSSL client;
		ASSERT_TRUE(connect_client(client, port, { path(k + "-ca.pem").c_str(), path(k + "-client.pem").c_str(), path(k + "-client.key").c_str() })) << errors.text();
		EXPECT_TRUE(client.printf("abc\n"));
		char buffer[5] = {};
		EXPECT_EQ(client.read(buffer, 4), 4u) << errors.text();
		EXPECT_STREQ(buffer, "cba\n");
		// The server prints the subject of the certificate it received, which shows that the
		// client really sent its own.
		EXPECT_TRUE(peer->wait("CN = localhost")) << peer->seen;
	}
	// a client without a certificate is turned away by the server's alert
	std::unique_ptr<Peer> peer;
	uint16_t port = start_server(peer, { "-cert", path("rsa-server.pem"), "-key", path("rsa-server.key"), "-Verify", "1", "-CAfile", path("rsa-ca.pem"), "-verify_return_error" });
	ASSERT_NE(port, 0) << peer->seen;
	ErrorLines errors;
	SocketSSL client;
	// Both results are accepted, because the client may finish its part before the server has
	// judged the missing certificate. The error line checked at the end must appear either way.
	bool connected = connect_client(client, port, { path("rsa-ca.pem").c_str() });
	if(connected) {
		// TLS 1.2 servers may send their alert only after the handshake
		char buffer[4];
		EXPECT_TRUE(client.printf("abc\n"));
		EXPECT_EQ(client.read(buffer, 4), 0u);
	}
	EXPECT_NE(errors.text().find("SocketSSL::error(): unknown error: "), std::string::npos) << errors.text();
}

/******************************************************************************\
 *
 * our server against openssl s_client and Python
 *
\******************************************************************************/

TEST_F(SocketSSLTest, ServerAgainstOpenSSLClient) {
	for(const char *kind : { "rsa", "ec" }) {
		SCOPED_TRACE(kind);
		std::string k = kind;
		ErrorLines errors;
		SocketSSL server;
		ASSERT_TRUE(load(server, { (k + "-server.pem").c_str(), (k + "-ca.pem").c_str(), (k + "-server.key").c_str() }));
		ASSERT_TRUE(server.open(AnyPort, 4));
		server.setTimeout(Guard);
		// The client checks the chain and the host name on its own. -quiet would also make it
		// ignore the end of its input, which -no_ign_eof takes back.
		Peer peer({ OpenSSL, "s_client", "-connect", "127.0.0.1:" + std::to_string(server.getPort()), "-CAfile", path(k + "-ca.pem"), "-verify_return_error", "-servername", "localhost", "-verify_hostname", "localhost", "-quiet", "-no_ign_eof" });
		ASSERT_TRUE(peer.running());
		// Bounds the wait for the client: if it never connects, the test fails here and doesn't
		// get as far as accept.
		ASSERT_TRUE(server.select(Guard));
		SocketSSL connection;
		// The handshake runs inside accept. The other side is a separate process, so this thread
		// can block in it.
		ASSERT_TRUE(server.accept(connection)) << errors.text() << peer.seen;
		EXPECT_TRUE(connection.isConnected());
		peer.send("ping\n");
		char buffer[6] = {};
		EXPECT_EQ(connection.read(buffer, 5), 5u);
		EXPECT_STREQ(buffer, "ping\n");
		EXPECT_TRUE(connection.printf("pong\n"));
		EXPECT_TRUE(peer.wait("pong\n")) << peer.seen;
		// The client exits when the connection ends, so this must come before exitStatus(), which
		// would otherwise wait out the guard time and return -1 after the kill.
		connection.close();
		EXPECT_EQ(peer.exitStatus(), 0) << peer.seen;
		EXPECT_TRUE(errors.lines.empty()) << errors.text();
	}
}

TEST_F(SocketSSLTest, ServerRefusesOldVersionsAndSuites) {
	struct { const char *name; std::vector<std::string> options; } cases[] = {
		{ "TLS 1.0", { "-tls1", "-cipher", "DEFAULT@SECLEVEL=0" } },
		{ "TLS 1.1", { "-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0" } },
		{ "static RSA", { "-tls1_2", "-cipher", "AES128-SHA" } },
		{ "static RSA with GCM", { "-tls1_2", "-cipher", "AES128-GCM-SHA256" } },
		{ "CBC with SHA-1", { "-tls1_2", "-cipher", "ECDHE-RSA-AES128-SHA" } },
	};
	ErrorLines errors;
	// One server handles all the cases, so this also shows that a refused handshake leaves the
	// listener usable.
	SocketSSL server;
	ASSERT_TRUE(load(server, { "rsa-server.pem", "rsa-ca.pem", "rsa-server.key" }));
	ASSERT_TRUE(server.open(AnyPort, 4));
	server.setTimeout(Guard);
	for(const auto &c : cases) {
		SCOPED_TRACE(c.name);
		std::vector<std::string> arguments = { OpenSSL, "s_client", "-connect", "127.0.0.1:" + std::to_string(server.getPort()), "-CAfile", path("rsa-ca.pem"), "-servername", "localhost", "-quiet", "-no_ign_eof" };
		arguments.insert(arguments.end(), c.options.begin(), c.options.end());
		Peer peer(arguments);
		ASSERT_TRUE(peer.running());
		ASSERT_TRUE(server.select(Guard));
		SocketSSL connection;
		// The list is shared by the cases, so without this a line from an earlier one could
		// satisfy the check.
		errors.lines.clear();
		EXPECT_FALSE(server.accept(connection)) << peer.seen;
		EXPECT_FALSE(connection.isOpened());
		EXPECT_TRUE(has_line(errors, "SocketSSL::accept(): can't handshake\n")) << errors.text();
		// The client has to notice the refusal too and report a failure.
		EXPECT_NE(peer.exitStatus(), 0) << peer.seen;
	}
}

TEST_F(SocketSSLTest, ServerAgainstPythonClient) {
	if(access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "python3 is not available";
	ErrorLines errors;
	SocketSSL server;
	ASSERT_TRUE(load(server, { "ec-server.pem", "ec-ca.pem", "ec-server.key" }));
	ASSERT_TRUE(server.open(AnyPort, 4));
	server.setTimeout(Guard);
	// The default context verifies the chain and the host name. 40000 bytes exceed the 16384 a TLS
	// record can hold, so each direction needs at least three records, and the script gathers them
	// in a loop. It sends everything before it reads, the reverse of the server below, so the two
	// don't block writing at the same time.
	const char *script =
		"import socket, ssl, sys\n"
		"context = ssl.create_default_context(cafile=sys.argv[2])\n"
		"with socket.create_connection(('127.0.0.1', int(sys.argv[1])), timeout=20) as raw:\n"
		"    with context.wrap_socket(raw, server_hostname='localhost') as tls:\n"
		"        tls.sendall(b'x' * 40000)\n"
		"        data = b''\n"
		"        while len(data) < 40000:\n"
		"            chunk = tls.recv(65536)\n"
		"            if not chunk: break\n"
		"            data += chunk\n"
		"        print('received', len(data), data == b'y' * 40000, tls.version(), flush=True)\n";
	// With -c the script's own argv[0] is "-c", so the port arrives as argv[1] and the CA file as
	// argv[2].
	Peer peer({ "/usr/bin/python3", "-c", script, std::to_string(server.getPort()), path("ec-ca.pem") });
	ASSERT_TRUE(server.select(Guard));
	SocketSSL connection;
	ASSERT_TRUE(server.accept(connection)) << errors.text() << peer.seen;
	std::string data(40000, '\0');
	// The full count is expected from a single call, although the data arrives in several records.
	EXPECT_EQ(connection.read(data.data(), data.size()), data.size());
	EXPECT_EQ(data, std::string(40000, 'x'));
	std::string reply(40000, 'y');
	EXPECT_EQ(connection.write(reply.data(), reply.size()), reply.size());
	// The client has read the whole reply by the time it prints this, so closing afterwards can't
	// cut the data short.
	EXPECT_TRUE(peer.wait("received 40000 True")) << peer.seen;
	connection.close();
	EXPECT_EQ(peer.exitStatus(), 0) << peer.seen;
}

/******************************************************************************\
 *
 * our client against our server
 *
\******************************************************************************/

TEST_F(SocketSSLTest, ClientAgainstOurServer) {
	ErrorLines errors;
	SocketSSL server;
	ASSERT_TRUE(load(server, { "rsa-server.pem", "rsa-ca.pem", "rsa-server.key" }));
	ASSERT_TRUE(server.open(AnyPort, 4));
	server.setTimeout(Guard);
	// Taken before the thread starts, as the thread closes the server.
	uint16_t port = server.getPort();

	// bigger than a record, so that both ends split and join records
	std::string message(100000, '\0');
	// Keeps bits 24 to 31 of the product: index 0 gives 0x00, 1 gives 0x9E and 2 gives 0x3C. The
	// varied bytes make a lost or swapped record visible in the comparison.
	for(size_t i = 0; i < message.size(); i++) message[i] = (char)((i * 2654435761u) >> 24);
	// Written by the thread and read here after the join, which is why it needs no lock.
	bool accepted = false;
	std::string echoed;
	std::thread thread([&]() {
		SocketSSL connection;
		accepted = server.accept(connection);
		// the connection keeps its own chain and key
		server.close();
		if(!accepted) return;
		std::string data(message.size(), '\0');
		// Takes in the whole message before echoing it. The client likewise writes everything
		// before it reads; were both writing at once, full buffers could block them.
		size_t count = connection.read(data.data(), data.size());
		connection.write(data.data(), count);
	});
	SocketSSL client;
	// Stored rather than asserted: leaving the test here would destroy a thread that hasn't been
	// joined, which ends the program.
	bool connected = connect_client(client, port, { path("rsa-ca.pem").c_str() });
	if(connected) {
		EXPECT_EQ(client.write(message.data(), message.size()), message.size());
		echoed.assign(message.size(), '\0');
		EXPECT_EQ(client.read(echoed.data(), echoed.size()), message.size());
		client.close();
	}
	thread.join();
	EXPECT_TRUE(accepted);
	EXPECT_TRUE(connected);
	// Compared as a truth value so that a mismatch doesn't print 100000 bytes twice.
	EXPECT_TRUE(echoed == message);
	EXPECT_TRUE(errors.lines.empty()) << errors.text();
}

/******************************************************************************\
 *
 * broken peers
 *
\******************************************************************************/

TEST_F(SocketSSLTest, PlainTextServer) {
	Socket server;
	ASSERT_TRUE(server.open(AnyPort, 4));
	std::thread thread([&]() {
		Socket peer;
		if(!server.accept(peer)) return;
		const char reply[] = "HTTP/1.0 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
		// Sent without looking at the client's hello. The size leaves out the terminating zero.
		peer.write(reply, sizeof(reply) - 1);
		peer.setTimeout(Guard);
		char byte;
		// Reads the hello away until the client closes. Closing with unread data could reset the
		// connection and lose the reply before the client sees it.
		while(peer.read(&byte, 1) == 1) { }
	});
	ErrorLines errors;
	SocketSSL client;
	EXPECT_FALSE(connect_client(client, server.getPort(), { path("rsa-ca.pem").c_str() }));
	EXPECT_FALSE(client.isOpened());
	thread.join();
	// Covers the engine, handshake and connect lines, and makes the index below valid.
	ASSERT_GE(errors.lines.size(), 3u) << errors.text();
	// A prefix test: rfind starting at 0 can match at the beginning only. The engine's exact
	// reason is left open.
	EXPECT_EQ(errors.lines[0].rfind("SocketSSL::error(): ", 0), 0u) << errors.text();
	EXPECT_TRUE(has_line(errors, "SocketSSL::handshake(): can't handshake\n"));
}

TEST_F(SocketSSLTest, TruncatedHandshakeToOurServer) {
	SocketSSL server;
	ASSERT_TRUE(load(server, { "ec-server.pem", "ec-ca.pem", "ec-server.key" }));
	ASSERT_TRUE(server.open(AnyPort, 4));
	// Short because the silent peer is given up on by time-out alone; with Guard that case would
	// take 20 seconds. Asserted, since the case depends on it.
	ASSERT_TRUE(server.setTimeout(1));
	// a record header of a hello that never comes: once the peer closes, once it stays silent
	for(bool silent : { false, true }) {
		SCOPED_TRACE(silent ? "silent peer" : "closing peer");
		ErrorLines errors;
		Socket client;
		ASSERT_TRUE(client.open("127.0.0.1", server.getPort()));
		ASSERT_TRUE(client.connect(Guard));
		// Six bytes: the five of a TLS record header and the first of its body. The server must
		// then wait for the rest.
		const uint8_t header[] = { 0x16, 0x03, 0x01, 0x02, 0x00, 0x01 };
		ASSERT_EQ(client.write(header, sizeof(header)), sizeof(header));
		// Closing gives the server an end of file. Otherwise the client stays open until the end
		// of the round, so the time-out has to end the handshake.
		if(!silent) client.close();
		SocketSSL connection;
		EXPECT_FALSE(server.accept(connection));
		EXPECT_FALSE(connection.isOpened());
		EXPECT_TRUE(has_line(errors, "SocketSSL::accept(): can't handshake\n")) << errors.text();
	}
}

/******************************************************************************\
 *
 * public layer
 *
\******************************************************************************/

TEST_F(SocketSSLTest, PublicHandles) {
	ErrorLines errors;
	Norvane::SocketSSL server;
	EXPECT_STREQ(server.getClassName(), "SocketSSL");
	EXPECT_TRUE(server.load(path("ec-server.pem").c_str()));
	EXPECT_TRUE(server.load(Norvane::String(path("ec-ca.pem").c_str())));
	EXPECT_TRUE(server.load(path("ec-server.key").c_str()));
	ASSERT_TRUE(server.open(AnyPort, 4));
	server.setTimeout(Guard);
	uint16_t port = server.getPort();

	// the socket handle reaches the same object and converts back
	Norvane::Socket socket = server.getSocket();
	// Handles compare by the object they refer to, not by their static type.
	EXPECT_TRUE(server == socket);
	Norvane::SocketSSL again(socket);
	EXPECT_TRUE(again == socket);
	Norvane::Socket plain(Norvane::Socket::TypeStream);
	// A stream socket isn't a TLS one, so the conversion gives an empty handle and an error line.
	Norvane::SocketSSL refused(plain);
	EXPECT_FALSE((bool)refused);
	EXPECT_TRUE(has_line(errors, "SocketSSL::SocketSSL(): invalid type\n"));
	// Drops the expected line, so the final check covers the TLS exchange alone. It comes before
	// the thread starts, while nothing else can be reporting.
	errors.lines.clear();

	bool accepted = false;
	std::string line;
	std::thread thread([&]() {
		Norvane::SocketSSL connection;
		accepted = server.accept(connection);
		// The text is copied into the std::string before the temporary from readLine() goes. The
		// newline isn't part of it.
		if(accepted) line = connection.readLine().get();
	});
	Norvane::SocketSSL client;
	EXPECT_TRUE(client.load(path("ec-ca.pem").c_str()));
	ASSERT_TRUE(client.open("localhost", port));
	client.setTimeout(Guard);
	// Kept in a variable so that a failure still reaches the join below.
	bool connected = client.connect(Guard);
	EXPECT_TRUE(client.isConnected());
	if(connected) client.printf("over the handles\n");
	// Closed before the join, so the thread sees the end of the connection even if no line was
	// sent.
	client.close();
	thread.join();
	EXPECT_TRUE(connected);
	EXPECT_TRUE(accepted);
	EXPECT_EQ(line, "over the handles");
	EXPECT_TRUE(errors.lines.empty()) << errors.text();
}
