// TLS sockets over the BearSSL engine.
//
// All TLS state lives in one record allocated with the socket: the loaded
// objects, the chain and trust anchors pointing into them, the engine
// contexts and the full-duplex record buffer. The objects sit in a fixed
// table, so the chain and anchors never see their bytes move; a load past
// the table is refused. Key bytes and every context are wiped when the
// socket closes or is destroyed.
#include <cerrno>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/socket.h>
#include <utility>

#include <bearssl.h>

#include "PelkAllocator.h"
#include "PelkLog.h"
#include "PelkSocketSSL.h"
#include "PelkSource.h"

namespace Pelk {

	// heap bytes that are wiped before they are given back
	struct SSLBytes {
		// Copying this struct copies only the pointer and it has no destructor, so exactly one
		// holder must call release for each block. Growth doubles the need: 100 bytes into an
		// empty object allocate 200, and 150 more need 250 and allocate 500.
		uint8_t *data = nullptr;
		size_t size = 0;
		size_t capacity = 0;

		// Harmless on an empty object and when called twice, because the pointer and both counts
		// are reset. The wipe covers the capacity, not just the size.
		void release() {
			if(data) {
				explicit_bzero(data, capacity);
				Allocator::free(data, capacity);
			}
			data = nullptr;
			size = 0;
			capacity = 0;
		}
		void append(const void *src, size_t length) {
			if(length == 0) return;
			// The old block goes through release rather than a plain free, so the outgrown copy is
			// wiped too. Since release zeroes the size, it is saved first and put back afterwards.
			if(size + length > capacity) {
				size_t new_capacity = (size + length) * 2;
				uint8_t *new_data = (uint8_t*)Allocator::allocate(new_capacity);
				if(new_data == nullptr) Log::print(Log::Fatal, "SocketSSL::load(): out of memory\n");
				if(size) memcpy(new_data, data, size);
				size_t old_size = size;
				release();
				data = new_data;
				size = old_size;
				capacity = new_capacity;
			}
			memcpy(data + size, src, length);
			size += length;
		}
		// The old bytes are wiped before src is read, so src must not point into this object.
		void assign(const void *src, size_t length) {
			release();
			append(src, length);
		}
	};

	// Decides how accept rebuilds an entry for a new connection: certificates and keys are decoded
	// again from their bytes, while KindOther entries are stored but not carried over.
	enum SSLKind : uint32_t {
		KindOther = 0,
		KindCertificate,
		KindKey,
	};

	struct SSLEntry {
		SSLBytes obj;		// DER bytes of the object
		SSLBytes key;		// certificate public key: RSA modulus then exponent, or the EC point
		SSLBytes dn;		// certificate subject name
		uint32_t kind;
	};

	// the record buffer of a full-duplex engine
	static constexpr size_t RecordBufferSize = BR_SSL_BUFSIZE_BIDI;
	// Stops the build if the library's header gives another size for the buffer that is embedded
	// in each record.
	static_assert(RecordBufferSize == 33178, "SocketSSL: record buffer size");

	// The anchors and chain point into the entries' heap bytes, and engine_context points into
	// this same record. It must therefore stay at one heap address; sockets hand over the pointer
	// to it instead of copying the struct.
	struct SocketSSL::SocketSSLImpl {
		// Slots below num_blobs are in use, in load order. Every certificate, key and other object
		// takes one slot, so the arrays below can't outgrow MaxObjects.
		SSLEntry blobs[MaxObjects];
		uint32_t num_blobs;

		// chain[i], chain_types[i] and anchors[i] describe the same certificate, in load order. A
		// server needs its own certificate first and the issuer's next; a client with a private
		// key needs the CA first and its own chain after it.
		br_x509_certificate chain[MaxObjects];
		uint32_t chain_types[MaxObjects];			// public key type of each chain entry
		uint32_t num_chain;
		br_x509_trust_anchor anchors[MaxObjects];
		uint32_t num_anchors;

		br_ssl_client_context client_context;
		br_ssl_server_context server_context;
		// Holds the decoded private key itself, and the engine is given pointers into it, so it
		// must outlive the session. All zero means that no key is loaded.
		br_skey_decoder_context skey_context;
		br_x509_minimal_context x509_context;
		// Points at the engine inside client_context or server_context, whichever side this socket
		// took in the handshake.
		br_ssl_engine_context *engine_context;		// set while a TLS session exists

		uint8_t buffer[RecordBufferSize];

		static bool error(int code);

		uint32_t key_type() const;
		bool add_certificate(const uint8_t *src, size_t length, bool report);
		bool add_key(const uint8_t *src, size_t length, bool report);
		bool add_entry(const uint8_t *src, size_t length, uint32_t kind);
		void wipe();

		bool update(Socket &socket, uint32_t target);
	};

	// TLS 1.2 only (the newest the engine speaks), with forward-secret AEAD
	// suites: no static RSA or ECDH key exchange, no CBC, no 3DES
	static void set_protocols(br_ssl_engine_context &engine) {
		static const uint16_t suites[] = {
			BR_TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256,
			BR_TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256,
			BR_TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384,
			BR_TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384,
			BR_TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256,
			BR_TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256,
		};
		// Must run after the init_full call, which installs its own version range and suite list;
		// called earlier, these settings would be overwritten.
		br_ssl_engine_set_versions(&engine, BR_TLS12, BR_TLS12);
		br_ssl_engine_set_suites(&engine, suites, sizeof(suites) / sizeof(suites[0]));
	}

	/*****************************************************************************\
	 *
	 * errors
	 *
	\*****************************************************************************/

	bool SocketSSL::SocketSSLImpl::error(int code) {
		// Returns false without logging for codes 0 and 32, and true after logging any other code.
		// update relies on this to stay quiet when the engine closed without an error.
		if(code == 0 || code == 32) return false;
		static const char *const texts[] = {
			nullptr, "bad parameter", "bad state", "unsupported version", "bad version", "bad length", "too large", "bad mac",
			"no random", "unknown type", "unexpected", nullptr, "bad change cipher spec", "bad alert", "bad handhake", "oversized id",
			"bad cipher suite", "bad compression", "bad fragment length", "bad secure renegotiation", "extra extension", "bad server name identification", "bad hello", "limit exceeded",
			"bad finished", "resume mismatch", "invalid algorithm", "bad signature", "wrong key usage", "no client auth", nullptr, nullptr,
			nullptr, "x509 invalid value", "x509 truncated", "x509 empty chain", "x509 inner truncated", "x509 bad tag class", "x509 bad tag value", "x509 indefined length",
			"x509 extra element", "x509 unexpected", "x509 not constructed", "x509 not primitive", "x509 partial byte", "x509 bad boolean", "x509 overflow", "x509 bad DN",
			"x509 bad time", "x509 unsupported", "x509 limit exceeded", "x509 wrong key type", "x509 bad signature", "x509 time unknown", "x509 expired", "x509 DN mismatch",
			"x509 bad server name", "x509 critical extension", "x509 not CA", "x509 forbidden key usage", "x509 weak public key", nullptr, "x509 not trusted",
		};
		// The table is indexed by the code itself. Gaps hold null, and codes past the end or below
		// zero are printed as numbers.
		if(code > 0 && code < (int)(sizeof(texts) / sizeof(texts[0])) && texts[code]) {
			Log::printf(Log::Error, "SocketSSL::error(): %s\n", texts[code]);
		} else {
			Log::printf(Log::Error, "SocketSSL::error(): unknown error: %d\n", code);
		}
		return true;
	}

	/*****************************************************************************\
	 *
	 * loaded objects
	 *
	\*****************************************************************************/

	uint32_t SocketSSL::SocketSSLImpl::key_type() const {
		// Returns 0 both for an untouched, zeroed decoder and for one that failed, so callers can
		// read 0 as "no key loaded".
		if(br_skey_decoder_last_error(&skey_context) != 0) return 0;
		return (uint32_t)br_skey_decoder_key_type(&skey_context);
	}

	// Copies the bytes, so the caller may wipe or free src afterwards. It logs a full table
	// itself, whatever reporting the caller asked for.
	bool SocketSSL::SocketSSLImpl::add_entry(const uint8_t *src, size_t length, uint32_t kind) {
		if(num_blobs >= MaxObjects) {
			Log::printf(Log::Error, "SocketSSL::load(): too many objects loaded (at most %u)\n", MaxObjects);
			return false;
		}
		SSLEntry &entry = blobs[num_blobs++];
		entry.obj.assign(src, length);
		entry.kind = kind;
		return true;
	}

	// Called by the certificate decoder with the subject name, possibly in several pieces, which
	// is why it appends rather than assigns.
	static void append_dn(void *context, const void *src, size_t length) {
		((SSLBytes*)context)->append(src, length);
	}

	// Decodes a certificate; with report, failures are logged. The entry
	// stays only when the certificate decodes.
	bool SocketSSL::SocketSSLImpl::add_certificate(const uint8_t *src, size_t length, bool report) {
		// Collects the subject name while decoding. It is a local without a destructor, so each
		// failing return below has to release it.
		SSLBytes dn;
		br_x509_decoder_context decoder;
		br_x509_decoder_init(&decoder, append_dn, &dn);
		br_x509_decoder_push(&decoder, src, length);
		int code = br_x509_decoder_last_error(&decoder);
		const br_x509_pkey *pkey = (code == 0) ? br_x509_decoder_get_pkey(&decoder) : nullptr;
		// a decoder that has not finished reports no error and no key
		if(code == 0 && pkey == nullptr) code = BR_ERR_X509_TRUNCATED;
		if(code != 0) {
			if(report) {
				error(code);
				Log::print(Log::Error, "SocketSSL::load(): can't decode certificate\n");
			}
			dn.release();
			return false;
		}
		// Anchors can be built for just these two key types, and the code further down treats
		// anything that isn't RSA as EC.
		if(pkey->key_type != BR_KEYTYPE_RSA && pkey->key_type != BR_KEYTYPE_EC) {
			if(report) Log::printf(Log::Error, "SocketSSL::load(): unknown key type %u\n", (uint32_t)pkey->key_type);
			dn.release();
			return false;
		}
		if(num_blobs >= MaxObjects) {
			// reported by add_entry
			add_entry(src, length, KindCertificate);
			dn.release();
			return false;
		}
		// add_entry advances num_blobs, so the index of the new slot is taken beforehand. Decoding
		// has already succeeded here, which means a bad certificate takes up no slot.
		uint32_t index = num_blobs;
		add_entry(src, length, KindCertificate);
		SSLEntry &entry = blobs[index];
		entry.dn.release();
		// Hands the heap block over by pointer: the entry owns it from here on, so the local dn
		// must not be released any more.
		entry.dn = dn;

		br_x509_trust_anchor &anchor = anchors[num_anchors++];
		anchor = {};
		anchor.dn.data = entry.dn.data;
		anchor.dn.len = entry.dn.size;
		// handshake uses this flag to tell the CA from the client's own certificate. An anchor
		// without it is trusted directly as the peer's certificate, not as an issuer.
		anchor.flags = (br_x509_decoder_isCA(&decoder)) ? BR_X509_TA_CA : 0;
		anchor.pkey.key_type = pkey->key_type;
		if(pkey->key_type == BR_KEYTYPE_RSA) {
			// The decoded key points into the local decoder, so its numbers are copied into the
			// entry. With a 256-byte modulus and a 3-byte exponent, key holds 259 bytes and the
			// exponent starts at offset 256. The anchor's pointers are set after both appends
			// because an append may move the block.
			const br_rsa_public_key &rsa = pkey->key.rsa;
			entry.key.append(rsa.n, rsa.nlen);
			entry.key.append(rsa.e, rsa.elen);
			anchor.pkey.key.rsa.n = entry.key.data;
			anchor.pkey.key.rsa.nlen = rsa.nlen;
			anchor.pkey.key.rsa.e = entry.key.data + rsa.nlen;
			anchor.pkey.key.rsa.elen = rsa.elen;
		} else {
			const br_ec_public_key &ec = pkey->key.ec;
			entry.key.append(ec.q, ec.qlen);
			anchor.pkey.key.ec.curve = ec.curve;
			anchor.pkey.key.ec.q = entry.key.data;
			anchor.pkey.key.ec.qlen = ec.qlen;
		}
		br_x509_certificate &certificate = chain[num_chain];
		// Points at the entry's own copy, not at src, which load wipes and frees once it is done.
		certificate.data = entry.obj.data;
		certificate.data_len = entry.obj.size;
		chain_types[num_chain++] = pkey->key_type;
		// Has to come after the last use of pkey, which points into the decoder.
		explicit_bzero(&decoder, sizeof(decoder));
		return true;
	}

	// Decodes a private key; with report, failures are logged.
	bool SocketSSL::SocketSSLImpl::add_key(const uint8_t *src, size_t length, bool report) {
		// One record holds one private key. Replacing it requires closing the socket first, which
		// also drops the loaded certificates.
		if(key_type() != 0) {
			if(report) Log::print(Log::Error, "SocketSSL::load(): private key is already loaded\n");
			return false;
		}
		br_skey_decoder_init(&skey_context);
		br_skey_decoder_push(&skey_context, src, length);
		int code = br_skey_decoder_last_error(&skey_context);
		if(code == 0 && br_skey_decoder_key_type(&skey_context) == 0) code = BR_ERR_X509_TRUNCATED;
		// -1 is a local marker for a full table, kept apart from the library's codes so that
		// add_entry reports it instead of error.
		if(code == 0 && num_blobs >= MaxObjects) code = -1;
		if(code != 0) {
			// A failed attempt leaves a partly filled decoder. Zeroing it makes key_type return 0
			// again, so another key can still be loaded.
			explicit_bzero(&skey_context, sizeof(skey_context));
			if(code == -1) {
				add_entry(src, length, KindKey);
			} else if(report) {
				error(code);
				Log::print(Log::Error, "SocketSSL::load(): can't decode private key\n");
			}
			return false;
		}
		// The undecoded bytes are kept next to the decoded key because accept decodes them again
		// for each connection.
		return add_entry(src, length, KindKey);
	}

	// The heap blocks go first, since zeroing the record erases the pointers to them. Afterwards
	// the record equals a newly created one: nothing loaded, no key, no session.
	void SocketSSL::SocketSSLImpl::wipe() {
		for(uint32_t i = 0; i < num_blobs; i++) {
			blobs[i].obj.release();
			blobs[i].key.release();
			blobs[i].dn.release();
			blobs[i].kind = KindOther;
		}
		// contexts, decoded key, session keys and buffered records
		explicit_bzero(this, sizeof(*this));
	}

	// the first line of text at offset, without its line break; offset moves past it
	static bool next_line(const uint8_t *src, size_t size, size_t &offset, const uint8_t *&line, size_t &length) {
		// For "AB \r\n" followed by "CD", the first call finds the break at 4, trims the length
		// from 4 to 2 and moves offset to 5. A last line without a break sets offset to size, so
		// the next call returns false.
		if(offset >= size) return false;
		line = src + offset;
		size_t end = offset;
		while(end < size && src[end] != '\n') end++;
		length = end - offset;
		while(length && (line[length - 1] == '\r' || line[length - 1] == ' ' || line[length - 1] == '\t')) length--;
		offset = (end < size) ? end + 1 : size;
		return true;
	}

	static bool begins_with(const uint8_t *line, size_t length, const char *prefix) {
		// The text has no terminating zero, so the length is checked before any bytes are
		// compared.
		size_t size = strlen(prefix);
		return (length >= size && memcmp(line, prefix, size) == 0);
	}

	static bool contains(const uint8_t *line, size_t length, const char *word) {
		size_t size = strlen(word);
		// Written as a sum because length - size would wrap around when the word is longer than
		// the line.
		for(size_t i = 0; i + size <= length; i++) {
			if(memcmp(line + i, word, size) == 0) return true;
		}
		return false;
	}

	// Maps 'A' to 0, 'a' to 26 and '0' to 52. Anything else, including '=', gives -1, so the
	// caller must deal with padding beforehand.
	static int ssl_base64_value(uint8_t c) {
		if(c >= 'A' && c <= 'Z') return c - 'A';
		if(c >= 'a' && c <= 'z') return c - 'a' + 26;
		if(c >= '0' && c <= '9') return c - '0' + 52;
		if(c == '+') return 62;
		if(c == '/') return 63;
		return -1;
	}

	// Decodes one line of base64 (padding only at its end) and appends the bytes.
	static bool decode_base64(const uint8_t *line, size_t length, SSLBytes &dest) {
		// Gathers 6 bits per character and emits 3 bytes for every 4 characters: "TWFu" gives 19,
		// 22, 5, 46, which is 0x4D616E or "Man". Nothing carries over between lines, so each line
		// is decoded as complete groups of its own.
		uint32_t bits = 0;
		uint32_t count = 0;
		size_t padding = 0;
		for(size_t i = 0; i < length; i++) {
			uint8_t c = line[i];
			if(c == '=') {
				padding++;
				continue;
			}
			int value = ssl_base64_value(c);
			// A character after padding is refused, because '=' may stand only at the end of the
			// line.
			if(value < 0 || padding) return false;
			bits = (bits << 6) | (uint32_t)value;
			if(++count == 4) {
				uint8_t bytes[3] = { (uint8_t)(bits >> 16), (uint8_t)(bits >> 8), (uint8_t)bits };
				dest.append(bytes, 3);
				bits = 0;
				count = 0;
			}
		}
		// One leftover character carries 6 bits, too few for a byte, so the line is rejected.
		if(count == 1 || padding > 2) return false;
		if(count == 2) {
			// Two leftover characters hold 12 bits, the lowest 4 unused: "TQ==" gives 1232, and
			// 1232 >> 4 is 77, 'M'.
			uint8_t byte = (uint8_t)(bits >> 4);
			dest.append(&byte, 1);
		} else if(count == 3) {
			// Three leftover characters hold 18 bits, the lowest 2 unused: "TWE=" gives 79236,
			// which yields 77 and 97, "Ma".
			uint8_t bytes[2] = { (uint8_t)(bits >> 10), (uint8_t)(bits >> 2) };
			dest.append(bytes, 2);
		}
		explicit_bzero(&bits, sizeof(bits));
		return true;
	}

	/*****************************************************************************\
	 *
	 * construction and transfer
	 *
	\*****************************************************************************/

	SocketSSL::SocketSSL() : Socket(TypeStream), ssl(new SocketSSLImpl()) {

	}

	// The TLS record changes hands along with the descriptor, so a running session continues in
	// the copy. The engine's internal pointers stay valid because the record itself doesn't move.
	SocketSSL::SocketSSL(const SocketSSL &socket) : Socket(socket), ssl(socket.ssl) {
		// The source gets an empty record, so it can be loaded and opened again.
		const_cast<SocketSSL&>(socket).ssl = new SocketSSLImpl();
		// A source that was moved from earlier has no record to give.
		if(ssl == nullptr) ssl = new SocketSSLImpl();
	}

	// The base constructor takes only the Socket part, so socket.ssl can still be read after
	// std::move.
	SocketSSL::SocketSSL(SocketSSL &&socket) : Socket(std::move(socket)), ssl(socket.ssl) {
		socket.ssl = nullptr;
	}

	SocketSSL::~SocketSSL() {
		if(ssl) {
			// impl is null once the base record has been moved away, and then there is nothing to
			// close. The virtual call reaches this class's close here, which the base destructor
			// could no longer do.
			if(impl) close();
			ssl->wipe();
			delete ssl;
			ssl = nullptr;
		}
	}

	SocketSSL &SocketSSL::operator=(const SocketSSL &socket) {
		if(&socket == this) return *this;
		SocketSSL &other = const_cast<SocketSSL&>(socket);
		// The old session must end while this socket still has its descriptor, because close sends
		// its alert through it. The old record is then wiped and deleted before the base takes
		// over the new descriptor.
		if(impl) close();
		if(ssl) {
			ssl->wipe();
			delete ssl;
			ssl = nullptr;
		}
		Socket::operator=(other);
		ssl = (other.ssl) ? other.ssl : new SocketSSLImpl();
		other.ssl = new SocketSSLImpl();
		return *this;
	}

	SocketSSL &SocketSSL::operator=(SocketSSL &&socket) {
		if(&socket == this) return *this;
		if(impl) close();
		if(ssl) {
			ssl->wipe();
			delete ssl;
			ssl = nullptr;
		}
		Socket::operator=(std::move(socket));
		ssl = socket.ssl;
		// Leaves the source without a record, so its destructor skips the TLS part and doesn't
		// wipe what this socket now owns.
		socket.ssl = nullptr;
		return *this;
	}

	// Uses the copy constructor, which transfers: the new object carries on the connection, this
	// one is left closed, and the caller owns the result.
	Stream *SocketSSL::move() {
		return new SocketSSL(*this);
	}

	/*****************************************************************************\
	 *
	 * loading
	 *
	\*****************************************************************************/

	bool SocketSSL::load(Stream &stream) {
		// A socket that was moved from has no record, so one is made on demand here, as handshake
		// and accept also do.
		if(ssl == nullptr) ssl = new SocketSSLImpl();

		// the whole stream, in bytes that are wiped afterwards
		SSLBytes input;
		uint8_t chunk[4096];
		while(true) {
			size_t count = stream.read(chunk, sizeof(chunk));
			if(count == 0) break;
			input.append(chunk, count);
			// A short count marks the end of the stream. When the length is an exact multiple of
			// the chunk, the following read returns 0 and ends the loop instead.
			if(count < sizeof(chunk)) break;
		}
		explicit_bzero(chunk, sizeof(chunk));
		if(input.size == 0) {
			Log::print(Log::Error, "SocketSSL::load(): can't read certificate\n");
			return false;
		}

		bool ret = false;
		const uint8_t *src = input.data;
		size_t size = input.size;
		if(size > 10 && begins_with(src, size, "-----BEGIN")) {
			SSLBytes decoded;
			size_t offset = 0;
			const uint8_t *header = nullptr;
			size_t header_length = 0;
			const uint8_t *line = nullptr;
			size_t length = 0;
			bool ended = false;
			bool failed = false;
			// The first line that isn't blank is the header, and decoding stops at the first END
			// line. One call therefore loads one object; a chain takes one call per certificate,
			// in the order that handshake or accept expects.
			while(next_line(src, size, offset, line, length)) {
				if(length == 0) continue;
				if(header == nullptr) {
					header = line;
					header_length = length;
					continue;
				}
				if(length > 8 && begins_with(line, length, "-----END")) {
					ended = true;
					break;
				}
				if(!decode_base64(line, length, decoded)) {
					failed = true;
					break;
				}
			}
			if(failed) {
				Log::print(Log::Error, "SocketSSL::load(): can't decode PEM certificate\n");
			} else if(!ended) {
				Log::print(Log::Error, "SocketSSL::load(): invalid PEM certificate\n");
			} else if(decoded.size == 0) {
				// A header followed directly by its END line decodes to nothing and counts as a
				// failure.
				Log::print(Log::Error, "SocketSSL::load(): can't decode PEM certificate\n");
			} else if(contains(header, header_length, "CERTIFICATE")) {
				ret = ssl->add_certificate(decoded.data, decoded.size, true);
			} else if(contains(header, header_length, "KEY")) {
				ret = ssl->add_key(decoded.data, decoded.size, true);
			} else {
				// Other PEM types are kept undecoded and reported as loaded, but they still use up
				// a slot.
				ret = ssl->add_entry(decoded.data, decoded.size, KindOther);
			}
			decoded.release();
		} else {
			// DER: a certificate, else a private key
			if(ssl->add_certificate(src, size, false)) {
				ret = true;
			} else if(ssl->num_blobs < MaxObjects && ssl->key_type() == 0 && ssl->add_key(src, size, false)) {
				ret = true;
			} else if(ssl->num_blobs >= MaxObjects) {
				Log::printf(Log::Error, "SocketSSL::load(): too many objects loaded (at most %u)\n", MaxObjects);
			} else {
				Log::print(Log::Error, "SocketSSL::load(): can't decode certificate\n");
			}
		}
		input.release();
		return ret;
	}

	bool SocketSSL::load(const char *name) {
		Source source;
		if(name == nullptr || !source.open(name)) {
			Log::printf(Log::Error, "SocketSSL::load(): can't open \"%s\" file\n", (name) ? name : "");
			return false;
		}
		return load(source);
	}

	/*****************************************************************************\
	 *
	 * endpoints
	 *
	\*****************************************************************************/

	bool SocketSSL::open(uint16_t port, uint16_t num) {
		PELK_ASSERT(!is_open(), "SocketSSL::open(): is already opened");
		// Opening involves no TLS and needs no certificate; the checks for those come in accept,
		// and for a client in connect.
		if(!Socket::open(port, num)) {
			Log::print(Log::Error, "SocketSSL::open(): can't open socket\n");
			return false;
		}
		return true;
	}

	bool SocketSSL::open(const char *name, uint16_t port) {
		PELK_ASSERT(!is_open(), "SocketSSL::open(): is already opened");
		if(!Socket::open(name, port)) {
			Log::print(Log::Error, "SocketSSL::open(): can't open socket\n");
			return false;
		}
		// the host name is the server name of the handshake
		setName(name);
		return true;
	}

	// Drops the loaded certificates and key along with the session, so they must be loaded again
	// before the socket is reused for TLS.
	void SocketSSL::close() {
		if(ssl) {
			// the closing alert goes out if the socket takes it at once; no
			// closing exchange is waited for
			br_ssl_engine_context *engine = ssl->engine_context;
			if(engine && is_open()) {
				// Makes the engine queue its closing alert, which the next call then fetches as a
				// finished record.
				br_ssl_engine_close(engine);
				size_t length = 0;
				unsigned char *buf = br_ssl_engine_sendrec_buf(engine, &length);
				if(buf && length) {
					// Goes straight to the system rather than through Socket::write, whose retries
					// could hold up close until the time-out. A partial or failed send is ignored.
					ssize_t ret = send(getFD(), buf, length, MSG_NOSIGNAL | MSG_DONTWAIT);
					(void)ret;
				}
			}
			// Must follow the send, because the bytes sent lie in this record's buffer. The
			// descriptor is closed last for the same reason.
			ssl->wipe();
		}
		Socket::close();
	}

	bool SocketSSL::connect(uint32_t sec, uint32_t usec) {
		PELK_ASSERT(is_open(), "SocketSSL::connect(): is not opened");
		PELK_ASSERT(type == TypeStream, "SocketSSL::connect(): invalid socket type");
		if(!is_open() || type != TypeStream) return false;
		// never a clear-text connection: without an anchor nothing is connected
		if(ssl == nullptr || ssl->num_anchors == 0) {
			Log::print(Log::Error, "SocketSSL::handshake(): certificate is not loaded\n");
			Log::print(Log::Error, "SocketSSL::connect(): can't handshake connection\n");
			close();
			return false;
		}
		if(!Socket::connect(sec, usec)) {
			Log::print(Log::Error, "SocketSSL::connect(): can't connect socket\n");
			return false;
		}
		// A null name makes handshake check the peer against the host name that open stored.
		if(!handshake(nullptr)) {
			Log::print(Log::Error, "SocketSSL::connect(): can't handshake connection\n");
			return false;
		}
		return true;
	}

	bool SocketSSL::handshake(const char *name) {
		PELK_ASSERT(is_open(), "SocketSSL::handshake(): is not opened");
		PELK_ASSERT(type == TypeStream, "SocketSSL::handshake(): invalid socket type");
		if(!is_open() || type != TypeStream) return false;
		if(ssl == nullptr) ssl = new SocketSSLImpl();
		SocketSSLImpl &s = *ssl;
		// Resetting the engine would destroy a running session, so a second handshake is refused
		// and the connection is left as it is.
		if(s.engine_context) {
			Log::print(Log::Error, "SocketSSL::handshake(): is already connected\n");
			return false;
		}
		if(s.num_anchors == 0) {
			Log::print(Log::Error, "SocketSSL::handshake(): certificate is not loaded\n");
			close();
			return false;
		}
		// the engine skips the host check without a name: never let that happen
		String server = (name) ? String(name) : getName();
		if(server.empty()) {
			Log::print(Log::Error, "SocketSSL::handshake(): server name is empty\n");
			close();
			return false;
		}

		// The presence of a private key selects client authentication and changes what the loaded
		// certificates mean.
		uint32_t key_type = s.key_type();
		if(key_type == BR_KEYTYPE_RSA || key_type == BR_KEYTYPE_EC) {
			// client authentication: the first anchor is the CA, the rest is our own chain
			if((s.anchors[0].flags & BR_X509_TA_CA) == 0) {
				Log::print(Log::Error, "SocketSSL::handshake(): invalid ca certificate\n");
				close();
				return false;
			}
			// With a key loaded, the second certificate has to be the client's own and so must not
			// be a CA.
			if(s.num_anchors < 2 || (s.anchors[1].flags & BR_X509_TA_CA) != 0) {
				Log::print(Log::Error, "SocketSSL::handshake(): invalid client certificate\n");
				close();
				return false;
			}
			br_ssl_client_zero(&s.client_context);
			// Only the first anchor is trusted here, so the client's own certificates can't vouch
			// for a server.
			br_ssl_client_init_full(&s.client_context, &s.x509_context, s.anchors, 1);
			if(key_type == BR_KEYTYPE_RSA) {
				// Skips the CA at index 0: with a CA, a client certificate and an intermediate
				// loaded, num_chain is 3 and the last two are sent.
				br_ssl_client_set_single_rsa(&s.client_context, s.chain + 1, s.num_chain - 1, br_skey_decoder_get_rsa(&s.skey_context), br_rsa_pkcs1_sign_get_default());
			} else {
				br_ssl_client_set_single_ec(&s.client_context, s.chain + 1, s.num_chain - 1, br_skey_decoder_get_ec(&s.skey_context), BR_KEYTYPE_SIGN, 0, br_ec_get_default(), br_ecdsa_sign_asn1_get_default());
			}
		} else {
			br_ssl_client_zero(&s.client_context);
			// Without a key, every loaded certificate serves as a trust anchor.
			br_ssl_client_init_full(&s.client_context, &s.x509_context, s.anchors, s.num_anchors);
		}

		set_protocols(s.client_context.eng);
		// The final 1 splits the buffer into separate halves for input and output, so both
		// directions can be active at once.
		br_ssl_engine_set_buffer(&s.client_context.eng, s.buffer, sizeof(s.buffer), 1);
		// The name is both sent to the server and compared with its certificate. The final 0 asks
		// for a new session instead of resuming one.
		if(!br_ssl_client_reset(&s.client_context, server.get(), 0)) {
			SocketSSLImpl::error(br_ssl_engine_last_error(&s.client_context.eng));
			Log::print(Log::Error, "SocketSSL::handshake(): can't reset client\n");
			close();
			return false;
		}
		// Set before the handshake runs because update takes the engine from here; on failure it
		// is cleared, so close sends no closing alert.
		s.engine_context = &s.client_context.eng;
		// update returns as soon as either bit is set, and the engine sets neither until the
		// handshake has finished.
		if(!s.update(*this, BR_SSL_SENDAPP | BR_SSL_RECVAPP)) {
			Log::print(Log::Error, "SocketSSL::handshake(): can't handshake\n");
			s.engine_context = nullptr;
			close();
			return false;
		}
		return true;
	}

	// Accepts the TCP connection alone, without a handshake; the overload below is the one that
	// sets up TLS.
	bool SocketSSL::accept(Socket &socket) {
		return Socket::accept(socket);
	}

	bool SocketSSL::accept(SocketSSL &socket) {
		PELK_ASSERT(is_open(), "SocketSSL::accept(): is not opened");
		PELK_ASSERT(!socket.is_open(), "SocketSSL::accept(): socket is not closed");
		PELK_ASSERT(type == TypeStream && socket.type == TypeStream, "SocketSSL::accept(): invalid socket type");
		if(!is_open() || socket.is_open() || &socket == this) return false;
		if(ssl == nullptr) ssl = new SocketSSLImpl();
		SocketSSLImpl &s = *ssl;
		// At least two certificates are needed, the server's own and its issuer's, because the EC
		// setup below reads chain_types[1]. This and the key are checked first, so a misconfigured
		// listener doesn't take a connection off the queue.
		if(s.num_chain < 2) {
			Log::print(Log::Error, "SocketSSL::accept(): certificates are not loaded\n");
			return false;
		}
		uint32_t key_type = s.key_type();
		if(key_type == 0) {
			Log::print(Log::Error, "SocketSSL::accept(): no private key is loaded\n");
			return false;
		}
		if(!Socket::accept(socket)) {
			Log::print(Log::Error, "SocketSSL::accept(): can't accept socket\n");
			socket.close();
			return false;
		}

		// the connection's own copy of the chain and key: closing the listener leaves it intact
		if(socket.ssl == nullptr) socket.ssl = new SocketSSLImpl();
		SocketSSLImpl &d = *socket.ssl;
		// Discards whatever the receiving socket had loaded before, so that its chain matches the
		// listener's exactly.
		d.wipe();
		// Decoding again in load order rebuilds the chain in the same order, with pointers into
		// the new record's own bytes.
		for(uint32_t i = 0; i < s.num_blobs; i++) {
			const SSLEntry &entry = s.blobs[i];
			if(entry.kind == KindCertificate) d.add_certificate(entry.obj.data, entry.obj.size, true);
			else if(entry.kind == KindKey) d.add_key(entry.obj.data, entry.obj.size, true);
		}
		// Catches a certificate or key that failed to decode the second time, before a handshake
		// could start with a shorter chain.
		if(d.num_chain != s.num_chain || d.key_type() != key_type) {
			Log::print(Log::Error, "SocketSSL::accept(): can't copy certificates\n");
			socket.close();
			return false;
		}
		// the listener's time-out bounds the handshake and stays with the connection
		if(getTimeout() != Maxu32 && !socket.setTimeout(getTimeout())) {
			socket.close();
			return false;
		}

		br_ssl_server_zero(&d.server_context);
		if(key_type == BR_KEYTYPE_EC) {
			// chain_types[1] is the issuer's key type, which tells the engine how the server's
			// certificate was signed.
			br_ssl_server_init_full_ec(&d.server_context, d.chain, d.num_chain, d.chain_types[1], br_skey_decoder_get_ec(&d.skey_context));
		} else if(key_type == BR_KEYTYPE_RSA) {
			br_ssl_server_init_full_rsa(&d.server_context, d.chain, d.num_chain, br_skey_decoder_get_rsa(&d.skey_context));
		} else {
			Log::printf(Log::Error, "SocketSSL::accept(): unknown key type %u\n", key_type);
			socket.close();
			return false;
		}
		set_protocols(d.server_context.eng);
		br_ssl_engine_set_buffer(&d.server_context.eng, d.buffer, sizeof(d.buffer), 1);
		if(!br_ssl_server_reset(&d.server_context)) {
			SocketSSLImpl::error(br_ssl_engine_last_error(&d.server_context.eng));
			Log::print(Log::Error, "SocketSSL::accept(): can't reset server\n");
			socket.close();
			return false;
		}
		d.engine_context = &d.server_context.eng;
		if(!d.update(socket, BR_SSL_SENDAPP | BR_SSL_RECVAPP)) {
			Log::print(Log::Error, "SocketSSL::accept(): can't handshake\n");
			d.engine_context = nullptr;
			socket.close();
			return false;
		}
		return true;
	}

	bool SocketSSL::isSSL() const {
		return true;
	}

	bool SocketSSL::isConnected() const {
		// Stays true after the peer has closed or the engine has failed; close resets it by wiping
		// the record.
		return (ssl && ssl->engine_context != nullptr);
	}

	/*****************************************************************************\
	 *
	 * engine pump
	 *
	\*****************************************************************************/

	static uint64_t get_seconds() {
		// The monotonic clock is unaffected by changes to the system time, which would otherwise
		// stretch or cut short a time-out.
		struct timespec ts;
		clock_gettime(CLOCK_MONOTONIC, &ts);
		return (uint64_t)ts.tv_sec;
	}

	// One receive of at most size bytes: the engine asks for the rest of a
	// record, and a peer need not send more than it has. Time-outs follow the
	// plain socket: a blocking socket retries until more than its time-out in
	// whole seconds has passed since the first timed-out receive.
	static size_t receive_some(Socket &socket, uint8_t *dest, size_t size) {
		int fd = socket.getFD();
		uint32_t timeout = socket.getTimeout();
		bool block = socket.getBlock();
		bool started = false;
		uint64_t start = 0;
		while(true) {
			// Calls recv directly because Socket::read would wait for the full count. Zero is
			// returned alike for a closed peer, a failure and an expired time-out.
			ssize_t ret = recv(fd, dest, size, MSG_NOSIGNAL);
			if(ret > 0) return (size_t)ret;
			if(ret == 0) return 0;
			if(errno == EINTR) continue;
			if(errno != EAGAIN && errno != EWOULDBLOCK) return 0;
			if(!block) {
				// records are not split over calls: wait for the rest
				struct pollfd pfd = { fd, POLLIN, 0 };
				// Converts seconds to milliseconds, so 30 becomes 30000, and caps the result at
				// 1000000000 to stay within an int. Without a time-out, -1 makes poll wait
				// indefinitely.
				int msec = (timeout == Maxu32) ? -1 : (int)((timeout < 1000000) ? timeout * 1000 : 1000000000);
				int events = poll(&pfd, 1, msec);
				// Errors and hang-ups also count as events; the next recv reports what happened.
				if(events > 0) continue;
				if(events < 0 && errno == EINTR) continue;
				return 0;
			}
			if(timeout == Maxu32) continue;
			uint64_t now = get_seconds();
			if(!started) {
				started = true;
				start = now;
			}
			// Whole seconds make the difference coarse. With a time-out of 5, a start at 10.9 and
			// a check at 15.1 give 15 - 10 = 5 after 4.2 real seconds, so it retries; at 16.0 the
			// difference is 6 and it gives up.
			if(now - start > timeout) return 0;
		}
	}

	// Moves records between the socket and the engine until one of the target bits is set.
	// handshake, accept, read and write all drive the engine through it; false means closed,
	// failed, timed out or out of steps.
	bool SocketSSL::SocketSSLImpl::update(Socket &socket, uint32_t target) {
		br_ssl_engine_context *engine = engine_context;
		if(engine == nullptr) return false;
		for(uint32_t step = 0; step < 1024; step++) {
			unsigned state = br_ssl_engine_current_state(engine);
			if(state & BR_SSL_CLOSED) {
				// Logs nothing when the engine closed without an error, and read and write check
				// the same code to keep quiet too.
				error(br_ssl_engine_last_error(engine));
				return false;
			}
			// Output comes before the target test, because the peer may be waiting for these
			// records before it sends anything.
			if(state & BR_SSL_SENDREC) {
				size_t length = 0;
				unsigned char *buf = br_ssl_engine_sendrec_buf(engine, &length);
				// The qualified call sends the raw record. The virtual write would encrypt it
				// again and come back into this function.
				size_t written = socket.Socket::write(buf, length);
				if(written == 0) return false;
				// Only what was sent is acknowledged; the engine offers the rest again on the next
				// turn.
				br_ssl_engine_sendrec_ack(engine, written);
				continue;
			}
			if(state & target) return true;
			// Received data is waiting, but the caller wants something else. Nothing in this loop
			// consumes that data, so going on could not reach the target.
			if(state & BR_SSL_RECVAPP) {
				Log::print(Log::Error, "SocketSSL::update(): protocol error\n");
				return false;
			}
			if(state & BR_SSL_RECVREC) {
				size_t length = 0;
				unsigned char *buf = br_ssl_engine_recvrec_buf(engine, &length);
				size_t count = receive_some(socket, buf, length);
				if(count == 0) return false;
				br_ssl_engine_recvrec_ack(engine, count);
				continue;
			}
			// Reached when no record can move in either direction; flushing turns buffered
			// application bytes into a record for the next turn.
			br_ssl_engine_flush(engine, 0);
		}
		return false;
	}

	/*****************************************************************************\
	 *
	 * stream operations
	 *
	\*****************************************************************************/

	size_t SocketSSL::getSize() const {
		PELK_ASSERT(is_open(), "SocketSSL::getSize(): is not opened");
		if(isConnected()) {
			size_t length = 0;
			// Decrypted bytes have already left the descriptor, so the system's own count would
			// miss them.
			if(br_ssl_engine_recvapp_buf(ssl->engine_context, &length) && length) return length;
		}
		return Socket::getSize();
	}

	size_t SocketSSL::read(void *dest, size_t size) {
		PELK_ASSERT(is_open(), "SocketSSL::read(): is not opened");
		if(!is_open()) return 0;
		// never clear text
		if(!isConnected()) {
			Log::print(Log::Error, "SocketSSL::read(): is not connected\n");
			return 0;
		}
		SocketSSLImpl &s = *ssl;
		uint8_t *d = (uint8_t*)dest;
		size_t done = 0;
		// Loops until size bytes have arrived, across as many records as that takes. A closed peer
		// or a time-out ends it early with a short count.
		while(done < size) {
			if(!s.update(*this, BR_SSL_RECVAPP)) {
				// A zero code means the engine itself did not fail, so an ordinary close or an
				// expired time-out gives a short count without a message.
				if(br_ssl_engine_last_error(s.engine_context) != 0) Log::print(Log::Error, "SocketSSL::read(): can't read data\n");
				break;
			}
			size_t length = 0;
			unsigned char *buf = br_ssl_engine_recvapp_buf(s.engine_context, &length);
			if(buf == nullptr || length == 0) {
				Log::print(Log::Error, "SocketSSL::read(): can't read data\n");
				break;
			}
			// acknowledged as handed out, so that no later pump reuses bytes still waiting
			size_t count = (length < size - done) ? length : size - done;
			memcpy(d + done, buf, count);
			br_ssl_engine_recvapp_ack(s.engine_context, count);
			done += count;
		}
		return done;
	}

	size_t SocketSSL::write(const void *src, size_t size) {
		PELK_ASSERT(is_open(), "SocketSSL::write(): is not opened");
		if(!is_open()) return 0;
		if(!isConnected()) {
			Log::print(Log::Error, "SocketSSL::write(): is not connected\n");
			return 0;
		}
		SocketSSLImpl &s = *ssl;
		if(size == 0) return 0;
		const uint8_t *p = (const uint8_t*)src;
		size_t done = 0;
		while(done < size) {
			// Also sends the record that the previous turn flushed, which frees space for the next
			// piece.
			if(!s.update(*this, BR_SSL_SENDAPP)) {
				if(br_ssl_engine_last_error(s.engine_context) != 0) Log::print(Log::Error, "SocketSSL::write(): can't write data\n");
				return done;
			}
			size_t length = 0;
			unsigned char *buf = br_ssl_engine_sendapp_buf(s.engine_context, &length);
			if(buf == nullptr || length == 0) {
				Log::print(Log::Error, "SocketSSL::write(): can't write data\n");
				return done;
			}
			// The engine offers the space left in one record, so a large write is spread over
			// several turns and records.
			size_t count = (length < size - done) ? length : size - done;
			memcpy(buf, p + done, count);
			br_ssl_engine_sendapp_ack(s.engine_context, count);
			// Closes the record now instead of waiting for it to fill, so a short message isn't
			// held back in the engine.
			br_ssl_engine_flush(s.engine_context, 0);
			done += count;
		}
		// push the last records out
		if(!s.update(*this, BR_SSL_SENDAPP)) {
			if(br_ssl_engine_last_error(s.engine_context) != 0) Log::print(Log::Error, "SocketSSL::write(): can't write data\n");
		}
		return done;
	}

} // namespace Pelk
