// OpenEXR files of a 1024x512 RGBA half image, smooth light under mild
// noise: uncompressed, PIZ and ZIP loads and a ZIP save, ours against
// OpenEXR's library reading and writing the same bytes in memory on one
// thread. Rates in MB/s of pixel data; ratio = our time / the peer's.
#ifdef NORVANE_BENCH_OPENEXR

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>
#include <ImfThreading.h>

#include <core/PelkBlob.h>
#include <core/PelkSource.h>
#include <format/stream/PelkImageEXR.h>
#include <math/PelkFloat.h>

#include <BenchHeap.h>
#include "BenchImagePaired.h"

using namespace Pelk;

namespace {

	// Each benchmark hands runPaired two lambdas, one calling the engine's EXR stream and one
	// calling OpenEXR, together with the byte size of the pixels. For loads, peer_save first
	// writes the generated image into a vector, so both sides decode the same file, and the
	// engine's result is then compared with that image. For saves, both start from light_image.
	// The two memory streams and frame_buffer connect OpenEXR to plain vectors and interleaved
	// half pixels.
	constexpr uint32_t Width = 1024, Height = 512;

	const Image &light_image() {
		static Image image;
		if(!image.isAllocated()) {
			image.create2D(FormatRGBAf16, Width, Height);
			uint16_t *data = (uint16_t*)image.getData();
			uint32_t state = 1;
			for(uint32_t y = 0; y < Height; y++) {
				for(uint32_t x = 0; x < Width; x++) {
					// The seed is fixed and the multiplication wraps modulo 2^32, so the noise is
					// the same in every run.
					state = state * 1664525u + 1013904223u;
					// The top 8 bits give 0 to 255, so the noise stays between 0 and about 0.062.
					float noise = (float)(state >> 24) / 4096.0f;
					// A bell curve peaks at 4.0 in column 600, and a ramp adds up to 511/512 down
					// the rows. At x = 700 the curve gives 4 * exp(-0.5), about 2.43.
					float light = 4.0f * std::exp(-((float)x - 600.0f) * ((float)x - 600.0f) / 20000.0f) + (float)y / Height;
					float values[4] = { light + noise, light * 0.8f + noise, light * 0.6f + noise, 1.0f };
					for(uint32_t c = 0; c < 4; c++) *data++ = float16_t(values[c]).bits;
				}
			}
		}
		return image;
	}

	// Grows like a file but also allows seeking back, which OpenEXR does to fill in the offset
	// table after the pixel data.
	class MemoryOStream : public Imf::OStream {
	public:
		MemoryOStream() : Imf::OStream("memory") {}
		void write(const char c[], int n) override {
			// Only grows, so a write after seeking back keeps what follows: with 100 bytes held, 8
			// bytes at position 20 leave the size at 100.
			if(position + n > bytes.size()) bytes.resize(position + n);
			memcpy(bytes.data() + position, c, n);
			position += n;
		}
		uint64_t tellp() override { return position; }
		void seekp(uint64_t pos) override { position = pos; }
		std::vector<char> bytes;
		uint64_t position = 0;
	};

	// Holds a reference to the bytes, so the vector must outlive the stream and stay unchanged
	// while it is read.
	class MemoryIStream : public Imf::IStream {
	public:
		explicit MemoryIStream(const std::vector<char> &bytes) : Imf::IStream("memory"), bytes(bytes) {}
		bool read(char c[], int n) override {
			if(position + n > bytes.size()) throw std::runtime_error("read past the end");
			memcpy(c, bytes.data() + position, n);
			position += n;
			// OpenEXR expects false once the last byte has been read; a short read is reported by
			// the exception instead.
			return position < bytes.size();
		}
		uint64_t tellg() override { return position; }
		void seekg(uint64_t pos) override { position = pos; }
		const std::vector<char> &bytes;
		uint64_t position = 0;
	};

	Imf::FrameBuffer frame_buffer(uint16_t *data) {
		Imf::FrameBuffer ret;
		const char *names[4] = { "R", "G", "B", "A" };
		// Slices are matched to file channels by name. A pixel takes 8 bytes and a row 8192, so B
		// at x = 1, y = 1 lies at byte 4 + 8 + 8192 = 8204.
		for(uint32_t c = 0; c < 4; c++) ret.insert(names[c], Imf::Slice(Imf::HALF, (char*)(data + c), 8, 8 * Width));
		return ret;
	}

	// the peer's file of the image
	bool peer_save(std::vector<char> &bytes, Imf::Compression compression, int level = -1) {
		Imf::Header header(Width, Height);
		header.compression() = compression;
		// A negative level leaves the header's default in place.
		if(level >= 0) header.zipCompressionLevel() = level;
		for(const char *name : { "R", "G", "B", "A" }) header.channels().insert(name, Imf::Channel(Imf::HALF));
		MemoryOStream stream;
		{
			// the offset table is written when the file closes
			Imf::OutputFile file(stream, header, 1);
			file.setFrameBuffer(frame_buffer((uint16_t*)light_image().getData()));
			file.writePixels(Height);
		}
		bytes = stream.bytes;
		return true;
	}

	bool peer_load(const std::vector<char> &bytes, std::vector<uint16_t> &pixels) {
		MemoryIStream stream(bytes);
		Imf::InputFile file(stream, 1);
		file.setFrameBuffer(frame_buffer(pixels.data()));
		// Both row bounds are inclusive. The caller must have sized pixels for the whole image,
		// since nothing here resizes it.
		file.readPixels(0, Height - 1);
		return true;
	}

	void load(benchmark::State &state, Imf::Compression compression) {
		// our image is allocated by every load, the peer's buffer once
		NorvaneBench::HeapBlocks heap((size_t)32 << 20);
		// With no worker threads in the global pool, OpenEXR does its work on the calling thread.
		Imf::setGlobalThreadCount(0);
		std::vector<char> bytes;
		peer_save(bytes, compression);
		std::vector<uint16_t> pixels((size_t)Width * Height * 4);
		Image image;
		// read where it lies, as the peer's stream does
		auto ours = [&]() {
			Source source((const uint8_t*)bytes.data(), bytes.size());
			return image_stream_exr.load(source, image, Image::FlagNone, 0, nullptr);
		};
		auto peer = [&]() { return peer_load(bytes, pixels); };
		NorvaneBench::runPaired(state, "OpenEXR", light_image().getDataSize(), ours, peer);
		// All three compressions used here are lossless for half data, so the last image loaded
		// must match the source exactly.
		if(image.compare(light_image()) != 0) state.SkipWithError("our load differs");
	}

	void BM_EXRLoadNone(benchmark::State &state) { load(state, Imf::NO_COMPRESSION); }
	void BM_EXRLoadPiz(benchmark::State &state) { load(state, Imf::PIZ_COMPRESSION); }
	void BM_EXRLoadZip(benchmark::State &state) { load(state, Imf::ZIP_COMPRESSION); }

	// the peer at its own default level (4), and at zlib's default (6) that we use
	void save(benchmark::State &state, int level) {
		NorvaneBench::HeapBlocks heap((size_t)32 << 20);
		Imf::setGlobalThreadCount(0);
		std::vector<char> bytes;
		auto ours = [&]() {
			Blob blob;
			// The level parameter does not reach this call: it changes only the peer's side and
			// its label.
			return image_stream_exr.save(blob, light_image(), Image::FlagNone, 0);
		};
		auto peer = [&]() { return peer_save(bytes, Imf::ZIP_COMPRESSION, level); };
		NorvaneBench::runPaired(state, (level < 0) ? "OpenEXR" : "OpenEXR zlib level 6", light_image().getDataSize(), ours, peer);
	}

	void BM_EXRSaveZip(benchmark::State &state) { save(state, -1); }
	void BM_EXRSaveZipSameLevel(benchmark::State &state) { save(state, 6); }

} // namespace

BENCHMARK(BM_EXRLoadNone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EXRLoadPiz)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EXRLoadZip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EXRSaveZip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EXRSaveZipSameLevel)->Unit(benchmark::kMillisecond);

#endif
