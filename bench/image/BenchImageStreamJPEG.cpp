// JPEG decoding and encoding of a 1024x768 RGB image in memory at quality 90:
// our stream against direct libjpeg calls with its memory source and
// destination over the same bytes. Rates in MB/s of pixel data; ratio = our
// time / the peer's.
#include <cstdio>
#include <csetjmp>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

#include <core/PelkBlob.h>
#include <format/stream/PelkImageJPEG.h>

#include <BenchHeap.h>
#include "BenchImagePaired.h"

using namespace Pelk;

namespace {

	// Encoding and decoding are each timed as a pair, the engine's JPEG stream against a plain
	// libjpeg sequence. The engine encodes the shared photograph once into file(), and both
	// decoders read those bytes; both encoders start from source() at the same quality. A libjpeg
	// error jumps back into the function that made the call, which cleans up and returns false.
	constexpr uint32_t Quality = 90;

	const Image &source() { return NorvaneBench::photoImage(); }

	const std::vector<uint8_t> &file() {
		static std::vector<uint8_t> bytes;
		// An empty vector means the file has not been made yet; later calls return the same bytes.
		if(bytes.empty()) {
			Blob blob;
			image_stream_jpeg.save(blob, source(), Image::FlagNone, Quality);
			bytes.assign(blob.getData(), blob.getData() + blob.getSize());
		}
		return bytes;
	}

	struct Error {
		// Must stay the first member: libjpeg hands back a pointer to it, which error_exit casts
		// to Error.
		jpeg_error_mgr pub;
		jmp_buf jump;
	};

	// libjpeg requires that this handler does not return, so it jumps to the setjmp of the running
	// call.
	void error_exit(j_common_ptr info) {
		longjmp(((Error*)info->err)->jump, 1);
	}

	bool libjpeg_decode(std::vector<uint8_t> &pixels) {
		jpeg_decompress_struct info;
		Error error;
		info.err = jpeg_std_error(&error.pub);
		// Set after jpeg_std_error, which fills in every handler and would overwrite this one.
		error.pub.error_exit = error_exit;
		if(setjmp(error.jump)) {
			jpeg_destroy_decompress(&info);
			return false;
		}
		jpeg_create_decompress(&info);
		jpeg_mem_src(&info, file().data(), (unsigned long)file().size());
		jpeg_read_header(&info, TRUE);
		jpeg_start_decompress(&info);
		// The output size is known only after jpeg_start_decompress. For 1024x768 RGB the stride
		// is 3072 and the buffer 2359296 bytes.
		size_t stride = (size_t)info.output_width * info.output_components;
		pixels.resize(stride * info.output_height);
		// jpeg_read_scanlines advances output_scanline, which both ends the loop and selects the
		// row.
		while(info.output_scanline < info.output_height) {
			JSAMPROW row = pixels.data() + stride * info.output_scanline;
			jpeg_read_scanlines(&info, &row, 1);
		}
		jpeg_finish_decompress(&info);
		jpeg_destroy_decompress(&info);
		return true;
	}

	bool libjpeg_encode() {
		const Image &image = source();
		jpeg_compress_struct info;
		Error error;
		info.err = jpeg_std_error(&error.pub);
		error.pub.error_exit = error_exit;
		unsigned char *buffer = nullptr;
		unsigned long size = 0;
		if(setjmp(error.jump)) {
			jpeg_destroy_compress(&info);
			free(buffer);
			return false;
		}
		jpeg_create_compress(&info);
		// Given a null buffer and zero size, libjpeg allocates the output with malloc, so it is
		// released with free.
		jpeg_mem_dest(&info, &buffer, &size);
		info.image_width = image.getWidth();
		info.image_height = image.getHeight();
		info.input_components = 3;
		info.in_color_space = JCS_RGB;
		jpeg_set_defaults(&info);
		// Must follow jpeg_set_defaults, which resets the quantization tables. TRUE keeps their
		// entries within the 8-bit baseline range.
		jpeg_set_quality(&info, Quality, TRUE);
		jpeg_start_compress(&info, TRUE);
		size_t stride = image.getStride(0);
		while(info.next_scanline < info.image_height) {
			JSAMPROW row = (JSAMPROW)(image.getData() + stride * info.next_scanline);
			jpeg_write_scanlines(&info, &row, 1);
		}
		jpeg_finish_compress(&info);
		jpeg_destroy_compress(&info);
		benchmark::DoNotOptimize(buffer);
		free(buffer);
		return true;
	}

	// room for the decoded images, kept mapped
	struct HeapBlocks : NorvaneBench::HeapBlocks {
		HeapBlocks() : NorvaneBench::HeapBlocks((size_t)64 << 20) {}
	};

	void BM_JPEGDecode(benchmark::State &state) {
		HeapBlocks heap;
		std::vector<uint8_t> pixels;
		NorvaneBench::runPaired(state, "libjpeg", source().getDataSize(), []() {
			static Blob blob(file().data(), file().size());
			// The blob is kept between runs, so it has to be rewound before each load.
			blob.seek(0);
			Image image;
			bool ret = image_stream_jpeg.load(blob, image, Image::FlagNone, 0, nullptr);
			benchmark::DoNotOptimize(image.getData());
			return ret;
		}, [&]() { return libjpeg_decode(pixels); });
	}

	void BM_JPEGEncode(benchmark::State &state) {
		HeapBlocks heap;
		NorvaneBench::runPaired(state, "libjpeg", source().getDataSize(), []() {
			Blob blob;
			return image_stream_jpeg.save(blob, source(), Image::FlagNone, Quality);
		}, libjpeg_encode);
	}

} // namespace

BENCHMARK(BM_JPEGDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JPEGEncode)->Unit(benchmark::kMillisecond);
