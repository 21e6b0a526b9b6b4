// PNG decoding and encoding of a 1024x768 RGB image in memory: our stream
// against direct libpng calls over the same bytes (memory callbacks, the same
// default compression and filters), and decoding also against libspng when it
// is found. Rates in MB/s of pixel data; ratio = our time / the peer's.
#include <cstring>
#include <vector>

#include <png.h>

#ifdef NORVANE_BENCH_SPNG
	#include <spng.h>
#endif

#include <core/PelkBlob.h>
#include <format/stream/PelkImagePNG.h>

#include <BenchHeap.h>
#include "BenchImagePaired.h"

using namespace Pelk;

namespace {

	// Decoding and encoding of the shared photograph are timed in pairs, the engine's PNG stream
	// against libpng or libspng. The engine writes the PNG once into file(), and every decoder
	// reads those bytes. libpng reaches memory through callbacks whose state is the pointer given
	// with them: a Memory cursor for reading, a vector for writing. Its errors jump back to the
	// setjmp in the decode or encode function, which frees the structs and returns false.
	const Image &source() { return NorvaneBench::photoImage(); }

	const std::vector<uint8_t> &file() {
		static std::vector<uint8_t> bytes;
		if(bytes.empty()) {
			Blob blob;
			image_stream_png.save(blob, source(), Image::FlagNone, 0);
			bytes.assign(blob.getData(), blob.getData() + blob.getSize());
		}
		return bytes;
	}

	struct Memory {
		const uint8_t *data;
		size_t size, position;
	};

	void read_memory(png_structp png, png_bytep dest, size_t size) {
		Memory *memory = (Memory*)png_get_io_ptr(png);
		// position never passes size, so the subtraction cannot wrap. png_error does not return,
		// so a read that is too long never reaches the copy.
		if(size > memory->size - memory->position) png_error(png, "read error");
		memcpy(dest, memory->data + memory->position, size);
		memory->position += size;
	}

	void write_vector(png_structp png, png_bytep src, size_t size) {
		std::vector<uint8_t> *bytes = (std::vector<uint8_t>*)png_get_io_ptr(png);
		bytes->insert(bytes->end(), src, src + size);
	}

	// Passed because libpng would otherwise use its default flush, which treats the io pointer as
	// a FILE.
	void flush_nothing(png_structp) {
	}

	bool libpng_decode(std::vector<uint8_t> &pixels) {
		Memory memory = { file().data(), file().size(), 0 };
		// Null error handlers select libpng's own, which jump through png_jmpbuf.
		png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
		png_infop info = png_create_info_struct(png);
		if(setjmp(png_jmpbuf(png))) {
			png_destroy_read_struct(&png, &info, nullptr);
			return false;
		}
		png_set_read_fn(png, &memory, read_memory);
		png_read_info(png, info);
		// No transformations are requested, so rows keep the file's format. The row size is asked
		// for afterwards: 1024 RGB pixels take 3072 bytes.
		png_read_update_info(png, info);
		size_t stride = png_get_rowbytes(png, info);
		uint32_t height = png_get_image_height(png, info);
		pixels.resize(stride * height);
		for(uint32_t y = 0; y < height; y++) png_read_row(png, pixels.data() + stride * y, nullptr);
		// Reads the remaining chunks up to the end of the file, so the peer processes the whole
		// stream.
		png_read_end(png, nullptr);
		png_destroy_read_struct(&png, &info, nullptr);
		return true;
	}

	bool libpng_encode(std::vector<uint8_t> &bytes) {
		const Image &image = source();
		// Clearing keeps the capacity, so later runs can append without growing the vector again.
		bytes.clear();
		png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
		png_infop info = png_create_info_struct(png);
		if(setjmp(png_jmpbuf(png))) {
			png_destroy_write_struct(&png, &info);
			return false;
		}
		// The header must be set before png_write_info. Compression level and filters are left at
		// libpng's defaults.
		png_set_IHDR(png, info, image.getWidth(), image.getHeight(), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
		png_set_write_fn(png, &bytes, write_vector, flush_nothing);
		png_write_info(png, info);
		size_t stride = image.getStride(0);
		for(uint32_t y = 0; y < image.getHeight(); y++) png_write_row(png, image.getData() + stride * y);
		png_write_end(png, nullptr);
		png_destroy_write_struct(&png, &info);
		return true;
	}

	bool ours_decode() {
		static Blob blob(file().data(), file().size());
		// The static blob keeps its position between runs, so each load starts by rewinding it.
		blob.seek(0);
		Image image;
		bool ret = image_stream_png.load(blob, image, Image::FlagNone, 0, nullptr);
		benchmark::DoNotOptimize(image.getData());
		return ret;
	}

	// room for the decoded images, kept mapped
	struct HeapBlocks : NorvaneBench::HeapBlocks {
		HeapBlocks() : NorvaneBench::HeapBlocks((size_t)64 << 20) {}
	};

	void BM_PNGDecode(benchmark::State &state) {
		HeapBlocks heap;
		std::vector<uint8_t> pixels;
		NorvaneBench::runPaired(state, "libpng", source().getDataSize(), ours_decode, [&]() { return libpng_decode(pixels); });
	}

#ifdef NORVANE_BENCH_SPNG
	void BM_PNGDecodeSpng(benchmark::State &state) {
		HeapBlocks heap;
		std::vector<uint8_t> pixels;
		NorvaneBench::runPaired(state, "libspng", source().getDataSize(), ours_decode, [&]() {
			spng_ctx *ctx = spng_ctx_new(0);
			size_t size = 0;
			// libspng returns 0 on success. The buffer must be set before the size can be asked
			// for, and && stops at the first failure.
			bool ret = (spng_set_png_buffer(ctx, file().data(), file().size()) == 0 && spng_decoded_image_size(ctx, SPNG_FMT_PNG, &size) == 0);
			if(ret) {
				pixels.resize(size);
				// SPNG_FMT_PNG keeps the file's own pixel format, and it must match the format the
				// size was computed for.
				ret = (spng_decode_image(ctx, pixels.data(), size, SPNG_FMT_PNG, 0) == 0);
			}
			// Reached on success and failure alike, so every run releases its context.
			spng_ctx_free(ctx);
			return ret;
		});
	}
#endif

	void BM_PNGEncode(benchmark::State &state) {
		HeapBlocks heap;
		// Lives outside the lambda, so its storage is reused from one libpng run to the next,
		// while the engine's side starts with a new Blob.
		std::vector<uint8_t> bytes;
		NorvaneBench::runPaired(state, "libpng", source().getDataSize(), []() {
			Blob blob;
			return image_stream_png.save(blob, source(), Image::FlagNone, 0);
		}, [&]() { return libpng_encode(bytes); });
	}

} // namespace

BENCHMARK(BM_PNGDecode)->Unit(benchmark::kMillisecond);
#ifdef NORVANE_BENCH_SPNG
	BENCHMARK(BM_PNGDecodeSpng)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_PNGEncode)->Unit(benchmark::kMillisecond);
