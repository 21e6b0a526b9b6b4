// Stream codecs and readers against their peers on the same input: decodeZip
// against one inflate call into the target buffer, encodeZip against compress2, readLz4 against
// LZ4_decompress_safe, digests and base64 against libcrypto (when found),
// variable-length integers against a plain loop over memory, and readLine
// against std::getline.
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <BenchRatio.h>
#include <lz4.h>
#include <zlib.h>

#ifdef NORVANE_BENCH_CRYPTO
	#include <openssl/evp.h>
	#include <openssl/md5.h>
	#include <openssl/sha.h>
#endif

#include <core/PelkBlob.h>

using namespace Pelk;

namespace {

	// 4 MiB of text-like bytes: words from a small vocabulary, numbers and line breaks
	std::vector<uint8_t> make_text(size_t size) {
		// The modulus 12 in the loop is the length of this table, so the two must change together.
		static const char *words[] = { "stream ", "block ", "window ", "offset ", "the ", "of ", "buffer ", "0x1f8b ", "\n", "inflate ", "sequence ", "42 " };
		std::vector<uint8_t> ret;
		uint32_t state = 12345;
		while(ret.size() < size) {
			// A linear congruential step from a fixed seed, so the text is the same in every run.
			// The first step gives 87628868: its top byte is 5, which picks "of ", and its low
			// byte is 68, so no extra byte follows.
			state = state * 1664525u + 1013904223u;
			const char *word = words[(state >> 24) % 12];
			ret.insert(ret.end(), word, word + strlen(word));
			// Holds for 12 of the 256 possible low bytes, and adds one byte of arbitrary value
			// among the words.
			if((state & 0xff) < 12) ret.push_back((uint8_t)(state >> 8));
		}
		// The last word can run past the requested size, so the excess is cut off.
		ret.resize(size);
		return ret;
	}

	const std::vector<uint8_t> &text() {
		static const std::vector<uint8_t> data = make_text(4 << 20);
		return data;
	}

	// compressBound() gives the worst-case size. compress2 takes that capacity through size and
	// overwrites it with the real length, to which the vector is then cut.
	std::vector<uint8_t> zlib_of(const std::vector<uint8_t> &data, int level) {
		uLongf size = compressBound(data.size());
		std::vector<uint8_t> ret(size);
		compress2(ret.data(), &size, data.data(), data.size(), level);
		ret.resize(size);
		return ret;
	}

	// decodeZip against the inflate loop every zlib user writes

	void BM_StreamDecodeZip(benchmark::State &state) {
		static const std::vector<uint8_t> packed = zlib_of(text(), 6);
		Blob src(packed.data(), packed.size());
		Blob dest;
		// Makes room for the whole output before timing starts, as the zlib peer does with its
		// output vector.
		dest.setCapacity(text().size());
		for(auto _ : state) {
			// Decoding moves the read position of src, so each iteration has to rewind it.
			src.seek(0);
			dest.clear();
			size_t size = dest.decodeZip(src);
			benchmark::DoNotOptimize(size);
		}
		state.SetBytesProcessed(state.iterations() * text().size());
	}

	// the peer: the whole input in one inflate call straight into the target buffer
	void BM_zlibInflate(benchmark::State &state) {
		static const std::vector<uint8_t> packed = zlib_of(text(), 6);
		std::vector<uint8_t> output(text().size());
		for(auto _ : state) {
			// Zero initialization leaves the allocator pointers null, which tells zlib to use its
			// default ones. The stream can't be reused after it has ended, so setting it up and
			// releasing it are part of each timed iteration.
			z_stream stream = {};
			inflateInit(&stream);
			stream.next_in = (Bytef*)packed.data();
			stream.avail_in = (uInt)packed.size();
			stream.next_out = output.data();
			stream.avail_out = (uInt)output.size();
			// Z_FINISH completes in a single call because the whole input is supplied and the
			// output buffer has the exact unpacked size. Any result but Z_STREAM_END means the
			// data wasn't fully decoded.
			int result = inflate(&stream, Z_FINISH);
			// Released before the result is tested, so the early return doesn't leak the zlib
			// state.
			inflateEnd(&stream);
			if(result != Z_STREAM_END) { state.SkipWithError("inflate failed"); return; }
			benchmark::DoNotOptimize(output.data());
		}
		state.SetBytesProcessed(state.iterations() * text().size());
	}

	void BM_StreamEncodeZip(benchmark::State &state) {
		Blob src(text().data(), text().size());
		Blob dest;
		for(auto _ : state) {
			src.seek(0);
			dest.clear();
			// Encoding is called on the source with the destination as argument, the reverse of
			// decodeZip. The final 6 is the same as the level given to compress2 in the peer.
			size_t size = src.encodeZip(dest, 0, nullptr, 6);
			benchmark::DoNotOptimize(size);
		}
		state.SetBytesProcessed(state.iterations() * text().size());
	}

	void BM_zlibCompress2(benchmark::State &state) {
		std::vector<uint8_t> output(compressBound(text().size()));
		for(auto _ : state) {
			// compress2 replaces size with the compressed length, so the full capacity has to be
			// set again for every call.
			uLongf size = output.size();
			compress2(output.data(), &size, text().data(), text().size(), 6);
			benchmark::DoNotOptimize(size);
		}
		state.SetBytesProcessed(state.iterations() * text().size());
	}

	// LZ4: our decoder against the library's

	const std::vector<uint8_t> &lz4_block() {
		// A raw LZ4 block without any stored length. The decoders must be told its size, so the
		// buffer is trimmed to the bytes actually written.
		static const std::vector<uint8_t> block = [] {
			std::vector<uint8_t> ret(LZ4_compressBound((int)text().size()));
			int size = LZ4_compress_default((const char*)text().data(), (char*)ret.data(), (int)text().size(), (int)ret.size());
			ret.resize(size);
			return ret;
		}();
		return block;
	}

	void BM_StreamReadLz4(benchmark::State &state) {
		Blob src;
		// readLz4 gets its block behind a variable-length size, so the source is laid out as that
		// prefix followed by the data.
		src.writeu32e((uint32_t)lz4_block().size());
		src.write(lz4_block().data(), lz4_block().size());
		std::vector<uint8_t> output(text().size());
		for(auto _ : state) {
			src.seek(0);
			size_t size = src.readLz4(output.data(), output.size());
			benchmark::DoNotOptimize(size);
		}
		state.SetBytesProcessed(state.iterations() * text().size());
	}

	void BM_LZ4DecompressSafe(benchmark::State &state) {
		std::vector<uint8_t> output(text().size());
		for(auto _ : state) {
			int size = LZ4_decompress_safe((const char*)lz4_block().data(), (char*)output.data(), (int)lz4_block().size(), (int)output.size());
			benchmark::DoNotOptimize(size);
		}
		state.SetBytesProcessed(state.iterations() * text().size());
	}

	// Unlike readLz4, decodeLz4 is given the bare block with no size in front, and writes into a
	// Blob instead of a plain buffer.
	void BM_StreamDecodeLz4(benchmark::State &state) {
		Blob src(lz4_block().data(), lz4_block().size());
		Blob dest;
		dest.setCapacity(text().size());
		for(auto _ : state) {
			src.seek(0);
			dest.clear();
			size_t size = dest.decodeLz4(src);
			benchmark::DoNotOptimize(size);
		}
		state.SetBytesProcessed(state.iterations() * text().size());
	}

	// digests and base64 on 1 MiB

	constexpr size_t DigestSize = 1 << 20;

	// The digest comes back as a String, so creating that is timed too, while the OpenSSL peer
	// only fills a raw byte array.
	void BM_BlobMD5(benchmark::State &state) {
		for(auto _ : state) {
			String s = Blob::getMD5(text().data(), DigestSize);
			benchmark::DoNotOptimize(s.get());
		}
		state.SetBytesProcessed(state.iterations() * DigestSize);
	}

	void BM_BlobSHA1(benchmark::State &state) {
		for(auto _ : state) {
			String s = Blob::getSHA1(text().data(), DigestSize);
			benchmark::DoNotOptimize(s.get());
		}
		state.SetBytesProcessed(state.iterations() * DigestSize);
	}

	void BM_BlobEncodeBase64(benchmark::State &state) {
		Blob blob(text().data(), DigestSize);
		for(auto _ : state) {
			blob.seek(0);
			String s = blob.encodeBase64();
			benchmark::DoNotOptimize(s.get());
		}
		state.SetBytesProcessed(state.iterations() * DigestSize);
	}

	void BM_BlobDecodeBase64(benchmark::State &state) {
		Blob blob(text().data(), DigestSize);
		// Encoded once outside the loop. The throughput below counts decoded bytes, not base64
		// characters, and the OpenSSL peer counts the same way.
		String encoded = blob.encodeBase64();
		Blob dest;
		dest.setCapacity(DigestSize);
		for(auto _ : state) {
			dest.clear();
			bool ret = dest.decodeBase64(encoded.get());
			benchmark::DoNotOptimize(ret);
		}
		state.SetBytesProcessed(state.iterations() * DigestSize);
	}

#ifdef NORVANE_BENCH_CRYPTO
	void BM_OpenSSLMD5(benchmark::State &state) {
		// EVP_Digest writes the full digest without being told the buffer size, so the array must
		// hold the 16 bytes of MD5. The SHA-1 version needs 20.
		unsigned char hash[16];
		for(auto _ : state) {
			EVP_Digest(text().data(), DigestSize, hash, nullptr, EVP_md5(), nullptr);
			benchmark::DoNotOptimize(hash);
		}
		state.SetBytesProcessed(state.iterations() * DigestSize);
	}

	void BM_OpenSSLSHA1(benchmark::State &state) {
		unsigned char hash[20];
		for(auto _ : state) {
			EVP_Digest(text().data(), DigestSize, hash, nullptr, EVP_sha1(), nullptr);
			benchmark::DoNotOptimize(hash);
		}
		state.SetBytesProcessed(state.iterations() * DigestSize);
	}

	void BM_OpenSSLEncodeBase64(benchmark::State &state) {
		// 1 MiB is 349525 groups of three bytes plus one byte over, which encodes to 349526 * 4 =
		// 1398104 characters and a terminating zero. The buffer has 349525 * 4 + 8 = 1398108
		// bytes, so the spare 8 cover the padded last group and the zero.
		std::vector<unsigned char> output(DigestSize / 3 * 4 + 8);
		for(auto _ : state) {
			int size = EVP_EncodeBlock(output.data(), text().data(), (int)DigestSize);
			benchmark::DoNotOptimize(size);
		}
		state.SetBytesProcessed(state.iterations() * DigestSize);
	}

	void BM_OpenSSLDecodeBase64(benchmark::State &state) {
		std::vector<unsigned char> encoded(DigestSize / 3 * 4 + 8);
		int length = EVP_EncodeBlock(encoded.data(), text().data(), (int)DigestSize);
		// EVP_DecodeBlock writes three bytes for every four characters, padding included: 1048578
		// bytes here, two more than the original data, hence the extra room.
		std::vector<unsigned char> output(DigestSize + 8);
		for(auto _ : state) {
			int size = EVP_DecodeBlock(output.data(), encoded.data(), length);
			benchmark::DoNotOptimize(size);
		}
		state.SetBytesProcessed(state.iterations() * DigestSize);
	}
#endif

	// variable-length integers: the stream (one virtual call per byte) against
	// a plain loop over memory in the same layout

	constexpr uint32_t NumValues = 4096;

	const std::vector<uint32_t> &varint_values() {
		static const std::vector<uint32_t> values = [] {
			std::vector<uint32_t> ret(NumValues);
			uint32_t state = 99;
			for(uint32_t &v : ret) {
				state = state * 1664525u + 1013904223u;
				// Shifting by 0 to 31 bits spreads the magnitudes from full 32-bit values down to
				// single bits, so encodings of every length from one to five bytes are exercised.
				v = state >> (state & 31);
			}
			return ret;
		}();
		return values;
	}

	// Writes seven bits per byte, lowest first, and sets the high bit on the last byte rather than
	// on those that continue. 300 becomes 0x2c, 0x82, and 0 becomes the single byte 0x80. Returns
	// the number of bytes, at most five, and dest must have room for them.
	size_t plain_write(uint8_t *dest, uint32_t value) {
		size_t size = 0;
		for(uint32_t k = 0; k < 4; k++) {
			if((value >> (7 * (k + 1))) == 0) {
				dest[size++] = (uint8_t)(((value >> (7 * k)) & 0x7f) | 0x80);
				return size;
			}
			dest[size++] = (uint8_t)((value >> (7 * k)) & 0x7f);
		}
		// Four bytes have carried 28 bits, so only the top four are left for the fifth, which
		// always ends the value.
		dest[size++] = (uint8_t)(0x80 | (value >> 28));
		return size;
	}

	// Reverses plain_write and leaves src just after the value. For 0x2c, 0x82 it takes 44, then
	// adds 2 << 7 = 256 and stops at the high bit with 300. There is no bounds check, so src must
	// point at a complete value.
	uint32_t plain_read(const uint8_t *&src) {
		uint32_t value = 0;
		for(uint32_t k = 0; k < 4; k++) {
			uint8_t byte = *src++;
			value |= (uint32_t)(byte & 0x7f) << (7 * k);
			if(byte & 0x80) return value;
		}
		// The end mark in the fifth byte needs no masking, because the shift by 28 pushes it out
		// of the 32-bit result.
		return value | ((uint32_t)*src++ << 28);
	}

	void BM_StreamWriteu32e(benchmark::State &state) {
		Blob blob;
		// Five bytes is the longest encoding, so 20480 bytes hold all the values whatever their
		// sizes.
		blob.setCapacity(NumValues * 5);
		for(auto _ : state) {
			// Goes back to the start so that each pass writes over the same bytes instead of
			// extending the blob.
			blob.seek(0);
			for(uint32_t v : varint_values()) blob.writeu32e(v);
			benchmark::DoNotOptimize(blob.getData());
		}
		state.SetItemsProcessed(state.iterations() * NumValues);
	}

	void BM_PlainWriteVarint(benchmark::State &state) {
		std::vector<uint8_t> buffer(NumValues * 5);
		for(auto _ : state) {
			size_t size = 0;
			for(uint32_t v : varint_values()) size += plain_write(buffer.data() + size, v);
			benchmark::DoNotOptimize(buffer.data());
			benchmark::DoNotOptimize(size);
		}
		state.SetItemsProcessed(state.iterations() * NumValues);
	}

	void BM_StreamReadu32e(benchmark::State &state) {
		Blob blob;
		for(uint32_t v : varint_values()) blob.writeu32e(v);
		for(auto _ : state) {
			blob.seek(0);
			uint32_t sum = 0;
			for(uint32_t i = 0; i < NumValues; i++) sum += blob.readu32e();
			benchmark::DoNotOptimize(sum);
		}
		state.SetItemsProcessed(state.iterations() * NumValues);
	}

	void BM_PlainReadVarint(benchmark::State &state) {
		std::vector<uint8_t> buffer(NumValues * 5);
		size_t size = 0;
		for(uint32_t v : varint_values()) size += plain_write(buffer.data() + size, v);
		for(auto _ : state) {
			const uint8_t *src = buffer.data();
			uint32_t sum = 0;
			// The buffer has no end marker, so the loop must read exactly as many values as were
			// written.
			for(uint32_t i = 0; i < NumValues; i++) sum += plain_read(src);
			benchmark::DoNotOptimize(sum);
		}
		state.SetItemsProcessed(state.iterations() * NumValues);
	}

	// lines of the text: uncached and cached readLine against std::getline

	void BM_StreamReadLine(benchmark::State &state) {
		// Only the first 1 MiB of the text is used, the same part as in the other two line
		// benchmarks.
		Blob blob(text().data(), 1 << 20);
		String line;
		for(auto _ : state) {
			blob.seek(0);
			size_t count = 0;
			while(blob.readLine(line, true)) count++;
			benchmark::DoNotOptimize(count);
		}
		state.SetBytesProcessed(state.iterations() * (1 << 20));
	}

	void BM_StreamReadLineCached(benchmark::State &state) {
		Blob blob(text().data(), 1 << 20);
		String line, cache;
		for(auto _ : state) {
			blob.seek(0);
			// The cache and offset carry state from one readLine call to the next, so the offset
			// is reset together with the rewind at the start of each pass.
			uint32_t offset = Maxu32;
			size_t count = 0;
			while(blob.readLine(line, cache, offset, true)) count++;
			benchmark::DoNotOptimize(count);
		}
		state.SetBytesProcessed(state.iterations() * (1 << 20));
	}

	void BM_StdGetline(benchmark::State &state) {
		std::string source(text().begin(), text().begin() + (1 << 20));
		std::string line;
		for(auto _ : state) {
			// A new stream per pass starts without the end-of-file state left by the previous one.
			// Its construction copies the 1 MiB source, and that copy is timed.
			std::istringstream stream(source);
			size_t count = 0;
			while(std::getline(stream, line)) count++;
			benchmark::DoNotOptimize(count);
		}
		state.SetBytesProcessed(state.iterations() * (1 << 20));
	}

} // namespace

BENCHMARK(BM_StreamDecodeZip);
BENCHMARK(BM_zlibInflate);
BENCHMARK(BM_StreamEncodeZip);
BENCHMARK(BM_zlibCompress2);
BENCHMARK(BM_StreamReadLz4);
BENCHMARK(BM_StreamDecodeLz4);
BENCHMARK(BM_LZ4DecompressSafe);
BENCHMARK(BM_BlobMD5);
BENCHMARK(BM_BlobSHA1);
BENCHMARK(BM_BlobEncodeBase64);
BENCHMARK(BM_BlobDecodeBase64);
#ifdef NORVANE_BENCH_CRYPTO
BENCHMARK(BM_OpenSSLMD5);
BENCHMARK(BM_OpenSSLSHA1);
BENCHMARK(BM_OpenSSLEncodeBase64);
BENCHMARK(BM_OpenSSLDecodeBase64);
#endif
BENCHMARK(BM_StreamWriteu32e);
BENCHMARK(BM_PlainWriteVarint);
BENCHMARK(BM_StreamReadu32e);
BENCHMARK(BM_PlainReadVarint);
BENCHMARK(BM_StreamReadLine);
BENCHMARK(BM_StreamReadLineCached);
BENCHMARK(BM_StdGetline);

// our time / the peer's, printed after the runs
NORVANE_BENCH_RATIO("BM_StreamDecodeZip", "BM_zlibInflate");
NORVANE_BENCH_RATIO("BM_StreamEncodeZip", "BM_zlibCompress2");
NORVANE_BENCH_RATIO("BM_StreamReadLz4", "BM_LZ4DecompressSafe");
NORVANE_BENCH_RATIO("BM_StreamDecodeLz4", "BM_LZ4DecompressSafe");
// The OpenSSL side of this pair and the next three is registered only when NORVANE_BENCH_CRYPTO is
// defined, while the pairs are declared in either case.
NORVANE_BENCH_RATIO("BM_BlobMD5", "BM_OpenSSLMD5");
NORVANE_BENCH_RATIO("BM_BlobSHA1", "BM_OpenSSLSHA1");
NORVANE_BENCH_RATIO("BM_BlobEncodeBase64", "BM_OpenSSLEncodeBase64");
NORVANE_BENCH_RATIO("BM_BlobDecodeBase64", "BM_OpenSSLDecodeBase64");
NORVANE_BENCH_RATIO("BM_StreamWriteu32e", "BM_PlainWriteVarint");
NORVANE_BENCH_RATIO("BM_StreamReadu32e", "BM_PlainReadVarint");
NORVANE_BENCH_RATIO("BM_StreamReadLine", "BM_StdGetline");
// Shares its peer with the uncached reader, so the two ratios can be compared directly to see what
// the cache changes.
NORVANE_BENCH_RATIO("BM_StreamReadLineCached", "BM_StdGetline");
