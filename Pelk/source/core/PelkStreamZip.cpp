// Compressed blocks of the stream base: zlib and LZ4 blocks (a u32e packed
// size, then the packed bytes) and the unframed transcoders.
//
// Compression goes through zlib (compress2) and LZ4 (LZ4_compress_fast,
// LZ4_compress_HC). LZ4 data is decoded here, never by the LZ4 library: the
// block format is a run of sequences, each
//     token            high nibble literal length, low nibble match length - 4
//     [255...] n       length extensions when a nibble is 15: bytes added up to the first below 255
//     literals
//     offset           16-bit little-endian distance back into the output (1 to 65535)
//     [255...] n       match length extensions
// and the last sequence stops after its literals.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <lz4.h>
#include <lz4hc.h>
#include <zlib.h>

#include "PelkAllocator.h"
#include "PelkLog.h"
#include "PelkStream.h"

namespace Pelk {

	// levels of the fast and best forms
	static constexpr int32_t ZipFast = 1;
	static constexpr int32_t ZipBest = 9;
	static constexpr int32_t Lz4Fast = -1;
	static constexpr int32_t Lz4Best = LZ4HC_CLEVEL_MAX;

	// decodeZip buffers: input starts at 32768 bytes and doubles up to 1 MiB, output is eight times the input
	static constexpr size_t ZipInputSize = 32768;
	static constexpr size_t ZipInputMax = 1048576;
	static constexpr size_t ZipOutputScale = 8;

	// decodeLz4 window: flushed down to the largest offset once it holds more than WindowSize bytes
	static constexpr size_t Lz4WindowSize = 0x40000;
	static constexpr size_t Lz4HistorySize = 0x10000;

	/// Scratch bytes: the first StackSize of them inside the object, larger
	/// sizes in one raw block of the allocator.
	class ScratchBuffer {
	public:
		static constexpr size_t StackSize = 32768;

		explicit ScratchBuffer(size_t size = 0) { resize(size); }
		~ScratchBuffer() { Allocator::free(heap, capacity); }

		/// Room for size bytes; with keep the first length bytes stay.
		void resize(size_t size, size_t keep = 0) {
			if(size <= StackSize && heap == nullptr) {
				data = local;
				return;
			}
			if(heap && size <= capacity) return;
			uint8_t *block = (uint8_t*)Allocator::allocate(size);
			if(block == nullptr) {
				Log::printf(Log::Fatal, "Stream::allocate(): can't allocate %zu bytes\n", size);
				abort();
			}
			if(keep) memcpy(block, data, keep);
			Allocator::free(heap, capacity);
			heap = block;
			capacity = size;
			data = heap;
		}

		uint8_t *get() { return data; }

	private:
		ScratchBuffer(const ScratchBuffer&) = delete;
		ScratchBuffer &operator=(const ScratchBuffer&) = delete;

		uint8_t *data = local;
		uint8_t *heap = nullptr;
		size_t capacity = 0;
		uint8_t local[StackSize];
	};

	// The size bytes at the position of a stream, which then moves past them:
	// in place when the stream is mapped, else read into buffer. A size beyond
	// what a mapped stream still holds (limit) is refused at once; a stream of
	// unknown size (limit SIZE_MAX) is read in growing pieces, so that a false
	// size allocates little before the stream runs dry. Null when the bytes
	// are not all there. Without in_place the bytes are always copied (the
	// caller writes to the same stream while it reads them).
	static const uint8_t *take_block(Stream &stream, ScratchBuffer &buffer, size_t size, size_t limit, bool in_place = true) {
		if(size > limit) return nullptr;
		if(limit != SIZE_MAX) {
			const uint8_t *data = (in_place) ? stream.getData() : nullptr;
			if(data && size) {
				const uint8_t *ret = data + stream.tell();
				return (stream.seekCur((int64_t)size)) ? ret : nullptr;
			}
			buffer.resize(size);
			return (stream.read(buffer.get(), size) == size) ? buffer.get() : nullptr;
		}
		size_t done = 0;
		while(done < size) {
			size_t chunk = size - done;
			size_t step = (done < ScratchBuffer::StackSize) ? ScratchBuffer::StackSize : done;
			if(chunk > step) chunk = step;
			buffer.resize(done + chunk, done);
			if(stream.read(buffer.get() + done, chunk) != chunk) return nullptr;
			done += chunk;
		}
		return buffer.get();
	}

	/*****************************************************************************\
	 *
	 * zlib blocks
	 *
	\*****************************************************************************/

	// One deflate state per thread, reset for every block. A fresh state takes
	// about 256 KiB, which the C heap hands back to the system when it is
	// freed and faults in again for the next block: with many small blocks
	// (the levels of an image) that cost far more than the compression.
	// The output is byte for byte that of compress2 at the same level.
	class Deflater {
	public:
		~Deflater() {
			if(ready) deflateEnd(&stream);
		}

		z_stream *get(int32_t level) {
			if(!ready) {
				memset(&stream, 0, sizeof(stream));
				if(deflateInit(&stream, level) != Z_OK) return nullptr;
				ready = true;
			} else if(deflateReset(&stream) != Z_OK || deflateParams(&stream, level, Z_DEFAULT_STRATEGY) != Z_OK) {
				return nullptr;
			}
			return &stream;
		}

	private:
		z_stream stream;
		bool ready = false;
	};

	// one zlib stream of size bytes into buffer; returns the packed size, 0 with result set on failure
	static size_t compress_zip(ScratchBuffer &buffer, const void *src, size_t size, int32_t level, int &result) {
		static thread_local Deflater deflater;
		size_t bound = compressBound((uLong)size);
		buffer.resize(bound);
		z_stream *stream = deflater.get(level);
		if(stream == nullptr) {
			result = Z_STREAM_ERROR;
			return 0;
		}
		// zlib counts in 32 bits: feed larger blocks in pieces, as compress2 does
		constexpr size_t Piece = 0xffffffffu;
		size_t left_in = size;
		size_t left_out = bound;
		stream->next_in = (z_const Bytef*)src;
		stream->next_out = buffer.get();
		stream->avail_in = 0;
		stream->avail_out = 0;
		do {
			if(stream->avail_out == 0) {
				stream->avail_out = (uInt)((left_out > Piece) ? Piece : left_out);
				left_out -= stream->avail_out;
			}
			if(stream->avail_in == 0) {
				stream->avail_in = (uInt)((left_in > Piece) ? Piece : left_in);
				left_in -= stream->avail_in;
			}
			result = deflate(stream, (left_in) ? Z_NO_FLUSH : Z_FINISH);
		} while(result == Z_OK);
		if(result != Z_STREAM_END) return 0;
		result = Z_OK;
		return (size_t)stream->total_out;
	}

	size_t Stream::writeZip(const void *src, size_t size, int32_t level) {
		ScratchBuffer buffer;
		int result = Z_OK;
		size_t packed = compress_zip(buffer, src, size, level, result);
		if(result != Z_OK) {
			Log::printf(Log::Error, "Stream::writeZip(): can't compress stream %d\n", result);
			return 0;
		}
		if(!writeu32e((uint32_t)packed) || write(buffer.get(), packed) != packed) {
			Log::print(Log::Error, "Stream::writeZip(): can't write stream\n");
			return 0;
		}
		return size;
	}

	size_t Stream::writeZipFast(const void *src, size_t size) {
		return writeZip(src, size, ZipFast);
	}

	size_t Stream::writeZipBest(const void *src, size_t size) {
		return writeZip(src, size, ZipBest);
	}

	size_t Stream::readZip(void *dest, size_t size) {
		bool status = true;
		uint32_t packed = readu32e(&status);
		ScratchBuffer buffer;
		const uint8_t *src = (status) ? take_block(*this, buffer, packed, prefix_limit()) : nullptr;
		if(src == nullptr) {
			Log::print(Log::Error, "Stream::readZip(): can't read stream\n");
			return 0;
		}
		uLongf length = (uLongf)size;
		int result = uncompress((Bytef*)dest, &length, src, (uLong)packed);
		if(result != Z_OK || length != size) {
			Log::printf(Log::Error, "Stream::readZip(): can't uncompress stream %d\n", result);
			return 0;
		}
		return size;
	}

	/*****************************************************************************\
	 *
	 * LZ4 blocks
	 *
	\*****************************************************************************/

	// one raw LZ4 block of size bytes into buffer; returns the packed size, 0 with result set on failure
	static size_t compress_lz4(ScratchBuffer &buffer, const void *src, size_t size, int32_t level, int &result) {
		result = 0;
		if(size > LZ4_MAX_INPUT_SIZE) return 0;
		int bound = LZ4_compressBound((int)size);
		if(bound <= 0) return 0;
		buffer.resize((size_t)bound);
		if(level < 0) result = LZ4_compress_fast((const char*)src, (char*)buffer.get(), (int)size, bound, -level);
		else result = LZ4_compress_HC((const char*)src, (char*)buffer.get(), (int)size, bound, level);
		return (result > 0) ? (size_t)result : 0;
	}

	size_t Stream::writeLz4(const void *src, size_t size, int32_t level) {
		ScratchBuffer buffer;
		int result = 0;
		size_t packed = compress_lz4(buffer, src, size, level, result);
		if(packed == 0) {
			Log::printf(Log::Error, "Stream::writeLz4(): can't compress stream %d\n", result);
			return 0;
		}
		if(!writeu32e((uint32_t)packed) || write(buffer.get(), packed) != packed) {
			Log::print(Log::Error, "Stream::writeLz4(): can't write stream\n");
			return 0;
		}
		return size;
	}

	size_t Stream::writeLz4Fast(const void *src, size_t size) {
		return writeLz4(src, size, Lz4Fast);
	}

	size_t Stream::writeLz4Best(const void *src, size_t size) {
		return writeLz4(src, size, Lz4Best);
	}

	// length extension: bytes added up to the first below 255, or the end of the input
	static size_t read_length(const uint8_t *&src, const uint8_t *end, size_t length) {
		while(src < end) {
			uint8_t byte = *src++;
			length += byte;
			if(byte != 255) break;
		}
		return length;
	}

	// copies of 16 (or 8) bytes at a time that may write past the end of the
	// run: callers leave a margin of WildMargin bytes behind it
	static constexpr size_t WildMargin = 16;

	static inline void copy16(uint8_t *dest, const uint8_t *src) { memcpy(dest, src, 16); }
	static inline void copy8(uint8_t *dest, const uint8_t *src) { memcpy(dest, src, 8); }

	// Decodes a raw LZ4 block into dest of capacity bytes; returns the bytes
	// produced, or SIZE_MAX for a rejected sequence.
	static size_t decode_lz4(const uint8_t *src, size_t size, uint8_t *dest, size_t capacity) {
		const uint8_t *end = src + size;
		uint8_t *out = dest;
		uint8_t *out_end = dest + capacity;
		while(src < end) {
			uint8_t token = *src++;
			size_t literals = token >> 4;
			if(literals == 15) literals = read_length(src, end, literals);
			if(literals > (size_t)(end - src) || literals > (size_t)(out_end - out)) return SIZE_MAX;
			if(literals <= 16 && end - src >= 16 && out_end - out >= 16) copy16(out, src);
			else memcpy(out, src, literals);
			src += literals;
			out += literals;
			if(end - src < 3) break;
			size_t offset = (size_t)src[0] | ((size_t)src[1] << 8);
			src += 2;
			size_t length = (token & 15) + 4;
			if(length == 19) length = read_length(src, end, length);
			// an offset of 0 would copy bytes not yet written
			if(offset == 0 || offset > (size_t)(out - dest) || length > (size_t)(out_end - out)) return SIZE_MAX;
			const uint8_t *match = out - offset;
			if((size_t)(out_end - out) - length >= WildMargin && offset >= 8) {
				// each piece reads only bytes written before it
				if(offset >= 16) for(size_t i = 0; i < length; i += 16) copy16(out + i, match + i);
				else for(size_t i = 0; i < length; i += 8) copy8(out + i, match + i);
			} else if(offset >= length) {
				memcpy(out, match, length);
			} else {
				// overlapping: the bytes just written repeat
				for(size_t i = 0; i < length; i++) out[i] = match[i];
			}
			out += length;
		}
		return (size_t)(out - dest);
	}

	size_t Stream::readLz4(void *dest, size_t size) {
		bool status = true;
		uint32_t packed = readu32e(&status);
		ScratchBuffer buffer;
		const uint8_t *src = (status) ? take_block(*this, buffer, packed, prefix_limit()) : nullptr;
		if(src == nullptr) {
			Log::print(Log::Error, "Stream::readLz4(): can't read stream\n");
			return 0;
		}
		if(packed == 0) return 0;
		size_t ret = decode_lz4(src, packed, (uint8_t*)dest, size);
		if(ret == SIZE_MAX) {
			Log::print(Log::Error, "Stream::readLz4(): can't decompress stream\n");
			return 0;
		}
		return ret;
	}

	/*****************************************************************************\
	 *
	 * transcoders
	 *
	\*****************************************************************************/

	size_t Stream::decodeZip(Stream &src, size_t size, bool *status, int32_t window, size_t limit) {
		z_stream stream = {};
		if(inflateInit2(&stream, window) != Z_OK) {
			Log::print(Log::Error, "Stream::decodeZip(): can't init inflate\n");
			if(status) *status = false;
			return 0;
		}
		size_t input_size = (size == 0 || size > ZipInputSize) ? ZipInputSize : size;
		size_t output_size = input_size * ZipOutputScale;
		ScratchBuffer input(input_size);
		ScratchBuffer output(output_size);
		size_t ret = 0;
		auto fail = [&](const char *message) {
			Log::print(Log::Error, message);
			inflateEnd(&stream);
			if(status) *status = false;
			return (size_t)0;
		};
		auto fail_code = [&](int code) {
			Log::printf(Log::Error, "Stream::decodeZip(): can't inflate stream %d\n", code);
			inflateEnd(&stream);
			if(status) *status = false;
			return (size_t)0;
		};
		while(true) {
			// the input ends before the compressed data does
			if(!src.isAvailable()) return fail_code(0);
			size_t count = src.read(input.get(), input_size);
			if(count == 0) return fail("Stream::decodeZip(): can't read stream\n");
			stream.next_in = input.get();
			stream.avail_in = (uInt)count;
			bool refill = false;
			while(!refill) {
				stream.next_out = output.get();
				stream.avail_out = (uInt)output_size;
				int result = inflate(&stream, Z_NO_FLUSH);
				if(result == Z_BUF_ERROR && stream.avail_in == 0) {
					// no progress without more input: not an error
					break;
				}
				if(result == Z_BUF_ERROR && input_size < ZipInputMax) {
					if(!src.seekCur(-(int64_t)stream.avail_in)) return fail_code(Z_BUF_ERROR);
					input_size *= 2;
					output_size = input_size * ZipOutputScale;
					input.resize(input_size);
					output.resize(output_size);
					break;
				}
				if(result != Z_OK && result != Z_STREAM_END) return fail_code(result);
				size_t produced = output_size - stream.avail_out;
				if(produced > limit - ret) {
					// the caller's limit guards against data that inflates without end
					char message[96];
					snprintf(message, sizeof(message), "Stream::decodeZip(): output is larger than %zu bytes\n", limit);
					return fail(message);
				}
				if(produced && write(output.get(), produced) != produced) return fail("Stream::decodeZip(): can't write stream\n");
				ret += produced;
				if(result == Z_STREAM_END) {
					// give back the input read past the end of the compressed data
					if(stream.avail_in) src.seekCur(-(int64_t)stream.avail_in);
					inflateEnd(&stream);
					return ret;
				}
				// a full output buffer may hold back more output of the same input
				refill = (stream.avail_out != 0);
			}
		}
	}

	size_t Stream::encodeZip(Stream &dest, size_t size, bool *status, int32_t level) {
		size_t remaining = prefix_limit();
		if(size == 0) {
			size_t length = getSize();
			size_t offset = tell();
			if(offset >= length) return 0;
			size = length - offset;
		}
		ScratchBuffer input;
		const uint8_t *src = take_block(*this, input, size, remaining);
		if(src == nullptr) {
			Log::print(Log::Error, "Stream::encodeZip(): can't read stream\n");
			if(status) *status = false;
			return 0;
		}
		ScratchBuffer buffer;
		int result = Z_OK;
		size_t packed = compress_zip(buffer, src, size, level, result);
		if(result != Z_OK) {
			Log::printf(Log::Error, "Stream::encodeZip(): can't compress stream %d\n", result);
			if(status) *status = false;
			return 0;
		}
		if(dest.write(buffer.get(), packed) != packed) {
			Log::print(Log::Error, "Stream::encodeZip(): can't write stream\n");
			if(status) *status = false;
			return 0;
		}
		return size;
	}

	size_t Stream::encodeZipFast(Stream &dest, size_t size, bool *status) {
		return encodeZip(dest, size, status, ZipFast);
	}

	size_t Stream::encodeZipBest(Stream &dest, size_t size, bool *status) {
		return encodeZip(dest, size, status, ZipBest);
	}

	/// Output window of decodeLz4: the last bytes produced, written to the
	/// stream in pieces while the most recent Lz4HistorySize bytes stay for matches.
	class Lz4Window {
	public:
		static constexpr size_t Capacity = Lz4WindowSize + Lz4HistorySize;

		// the margin behind the capacity takes the overrun of the wide copies
		explicit Lz4Window(Stream &stream) : stream(stream), buffer(Capacity + WildMargin) {}

		size_t size() const { return length; }

		/// size bytes of src, of which at least 16 can be read.
		bool append(const uint8_t *src, size_t size, bool wide) {
			if(wide && size <= 16 && length + size <= Capacity) {
				copy16(buffer.get() + length, src);
				length += size;
				return true;
			}
			while(size) {
				if(length == Capacity && !flush()) return false;
				size_t chunk = Capacity - length;
				if(chunk > size) chunk = size;
				memcpy(buffer.get() + length, src, chunk);
				length += chunk;
				src += chunk;
				size -= chunk;
			}
			return true;
		}

		// the caller checked 1 <= offset <= size()
		bool repeat(size_t offset, size_t size) {
			if(offset >= 8 && length + size <= Capacity) {
				// each piece reads only bytes written before it
				uint8_t *out = buffer.get() + length;
				const uint8_t *match = out - offset;
				if(offset >= 16) for(size_t i = 0; i < size; i += 16) copy16(out + i, match + i);
				else for(size_t i = 0; i < size; i += 8) copy8(out + i, match + i);
				length += size;
				return true;
			}
			while(size) {
				if(length == Capacity && !flush()) return false;
				size_t chunk = Capacity - length;
				if(chunk > size) chunk = size;
				uint8_t *out = buffer.get() + length;
				const uint8_t *match = out - offset;
				if(offset >= chunk) memcpy(out, match, chunk);
				else for(size_t i = 0; i < chunk; i++) out[i] = match[i];
				length += chunk;
				size -= chunk;
			}
			return true;
		}

		/// Writes all but the history; true when the stream took every byte.
		bool flush() {
			if(length <= Lz4HistorySize) return true;
			size_t count = length - Lz4HistorySize;
			if(stream.write(buffer.get(), count) != count) return false;
			memmove(buffer.get(), buffer.get() + count, Lz4HistorySize);
			length = Lz4HistorySize;
			return true;
		}

		bool finish() {
			return (length == 0 || stream.write(buffer.get(), length) == length);
		}

	private:
		Stream &stream;
		ScratchBuffer buffer;
		size_t length = 0;
	};

	size_t Stream::decodeLz4(Stream &src, size_t size, bool *status) {
		size_t remaining = src.prefix_limit();
		if(size == 0) {
			size_t length = src.getSize();
			size_t offset = src.tell();
			if(offset >= length) return 0;
			size = length - offset;
		}
		ScratchBuffer input;
		const uint8_t *data = take_block(src, input, size, remaining, &src != this);
		if(data == nullptr) {
			Log::print(Log::Error, "Stream::decodeLz4(): can't read stream\n");
			if(status) *status = false;
			return 0;
		}
		const uint8_t *end = data + size;
		Lz4Window window(*this);
		// total bytes produced: matches reach back at most this far
		size_t produced = 0;
		auto reject = [&]() {
			Log::print(Log::Error, "Stream::decodeLz4(): can't decompress stream\n");
			if(status) *status = false;
			return (size_t)0;
		};
		auto fail_write = [&]() {
			Log::print(Log::Error, "Stream::decodeLz4(): can't write stream\n");
			if(status) *status = false;
			return (size_t)0;
		};
		while(data < end) {
			uint8_t token = *data++;
			size_t literals = token >> 4;
			if(literals == 15) literals = read_length(data, end, literals);
			if(literals > (size_t)(end - data)) return reject();
			if(!window.append(data, literals, end - data >= 16)) return fail_write();
			data += literals;
			produced += literals;
			if(end - data < 3) break;
			size_t offset = (size_t)data[0] | ((size_t)data[1] << 8);
			data += 2;
			size_t length = (token & 15) + 4;
			if(length == 19) length = read_length(data, end, length);
			if(offset == 0 || offset > produced) return reject();
			if(!window.repeat(offset, length)) return fail_write();
			produced += length;
			if(window.size() > Lz4WindowSize && !window.flush()) return fail_write();
		}
		if(!window.finish()) return fail_write();
		return size;
	}

	size_t Stream::encodeLz4(Stream &dest, size_t size, bool *status, int32_t level) {
		size_t remaining = prefix_limit();
		if(size == 0) {
			size_t length = getSize();
			size_t offset = tell();
			if(offset >= length) return 0;
			size = length - offset;
		}
		ScratchBuffer input;
		const uint8_t *src = take_block(*this, input, size, remaining);
		if(src == nullptr) {
			Log::print(Log::Error, "Stream::encodeLz4(): can't read stream\n");
			if(status) *status = false;
			return 0;
		}
		ScratchBuffer buffer;
		int result = 0;
		size_t packed = compress_lz4(buffer, src, size, level, result);
		if(packed == 0) {
			Log::printf(Log::Error, "Stream::encodeLz4(): can't compress stream %d\n", result);
			if(status) *status = false;
			return 0;
		}
		if(dest.write(buffer.get(), packed) != packed) {
			Log::print(Log::Error, "Stream::encodeLz4(): can't write stream\n");
			if(status) *status = false;
			return 0;
		}
		return size;
	}

	size_t Stream::encodeLz4Fast(Stream &dest, size_t size, bool *status) {
		return encodeLz4(dest, size, status, Lz4Fast);
	}

	size_t Stream::encodeLz4Best(Stream &dest, size_t size, bool *status) {
		return encodeLz4(dest, size, status, Lz4Best);
	}

} // namespace Pelk
