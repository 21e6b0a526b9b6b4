// Loads of the small run-length and raw image streams beside OpenImageIO's
// readers of the same files, on one thread: Radiance RGBE with run-length
// rows, TGA and SGI run-length, PSD PackBits and BMP 24-bit of a 1024x768 RGB
// image whose upper half is flat bands (long runs) and lower half a noisy
// photograph (short runs and literals). The files are written once into a
// temporary directory (ours, or OpenImageIO's where we write no run-length
// form) and read from there by both sides into fresh buffers of the same
// output format. The ratio printed is our time / the peer's.
#ifdef NORVANE_BENCH_OIIO

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <unistd.h>

#include <OpenImageIO/imageio.h>

#include <benchmark/benchmark.h>

#include <foundation/PelkImage.h>
#include <math/PelkFloat.h>

#include <BenchHeap.h>
#include "../BenchRatio.h"
#include "BenchImagePaired.h"

using namespace Pelk;

namespace {

	constexpr uint32_t Width = 1024, Height = 768;

	// flat bands of four colours above, the photograph below
	const Image &source() {
		static Image image;
		if(!image.isAllocated()) {
			image.copy(NorvaneBench::photoImage());
			static const uint8_t colours[4][3] = { { 200, 40, 30 }, { 20, 180, 60 }, { 240, 240, 240 }, { 10, 20, 120 } };
			uint8_t *data = image.getData();
			for(uint32_t y = 0; y < Height / 2; y++) {
				for(uint32_t x = 0; x < Width; x++) memcpy(data + ((size_t)y * Width + x) * 3, colours[(x / 37 + y / 5) % 4], 3);
			}
		}
		return image;
	}

	const Image &half_source() {
		static Image image;
		if(!image.isAllocated()) {
			image.create2D(FormatRGBf16, Width, Height);
			const uint8_t *src = source().getData();
			uint16_t *dest = (uint16_t*)image.getData();
			for(size_t i = 0; i < (size_t)Width * Height * 3; i++) dest[i] = float16_t((float)src[i] / 64.0f).bits;
		}
		return image;
	}

	struct Files {
		std::string directory, hdr, tga, sgi, psd, bmp;

		Files() {
			char pattern[] = "/tmp/norvane-bench-XXXXXX";
			if(mkdtemp(pattern) == nullptr) return;
			directory = pattern;
			hdr = directory + "/image.hdr";
			tga = directory + "/image.tga";
			sgi = directory + "/image.sgi";
			psd = directory + "/image.psd";
			bmp = directory + "/image.bmp";
			half_source().save(hdr.c_str());
			source().save(tga.c_str());
			source().save(psd.c_str());
			source().save(bmp.c_str());
			// our SGI writer stores raw rows: the run-length file is OpenImageIO's
			std::unique_ptr<OIIO::ImageOutput> output = OIIO::ImageOutput::create(sgi);
			OIIO::ImageSpec spec(Width, Height, 3, OIIO::TypeDesc::UINT8);
			spec.attribute("compression", "rle");
			if(output && output->open(sgi, spec)) {
				output->write_image(OIIO::TypeDesc::UINT8, source().getData());
				output->close();
			}
		}
		~Files() {
			for(const std::string &path : { hdr, tga, sgi, psd, bmp }) unlink(path.c_str());
			rmdir(directory.c_str());
		}
	};

	const Files &files() {
		static Files ret;
		return ret;
	}

	struct HeapBlocks : NorvaneBench::HeapBlocks {
		HeapBlocks() : NorvaneBench::HeapBlocks((size_t)64 << 20) {}
	};

	bool peer_load(const std::string &path, OIIO::TypeDesc type, std::unique_ptr<uint8_t[]> &pixels) {
		std::unique_ptr<OIIO::ImageInput> input = OIIO::ImageInput::open(path);
		if(!input) return false;
		const OIIO::ImageSpec &spec = input->spec();
		if(spec.width != (int)Width || spec.height != (int)Height || spec.nchannels < 3) return false;
		pixels.reset(new uint8_t[(size_t)Width * Height * 3 * type.size()]);
		bool ret = input->read_image(0, 0, 0, 3, type, pixels.get());
		input->close();
		return ret;
	}

	// the same pixels on both sides, checked once before the runs: equal bytes, or
	// half floats within a mantissa step of the pixel's exponent (we take RGBE
	// mantissas at their centres, the peer at their lower ends)
	bool same_pixels(const std::string &path, OIIO::TypeDesc type) {
		Image image;
		std::unique_ptr<uint8_t[]> pixels;
		if(!image.load(path.c_str()) || !peer_load(path, type, pixels)) return false;
		size_t size = (size_t)Width * Height * 3 * type.size();
		if(image.getDataSize() != size) return false;
		if(type != OIIO::TypeDesc::HALF) return (memcmp(image.getData(), pixels.get(), size) == 0);
		const uint16_t *a = (const uint16_t*)image.getData(), *b = (const uint16_t*)pixels.get();
		auto value = [](uint16_t bits) { return (float)float16_t(bits).get(); };
		for(size_t i = 0; i < size / 2; i += 3) {
			// the pixel's shared exponent sets the step of all three components
			float step = std::max({ value(b[i]), value(b[i + 1]), value(b[i + 2]) }) / 128.0f;
			for(size_t c = i; c < i + 3; c++) {
				if(std::fabs(value(a[c]) - value(b[c])) > step + std::fabs(value(b[c])) / 1024.0f) return false;
			}
		}
		return true;
	}

	void ours(benchmark::State &state, const std::string &path) {
		HeapBlocks heap;
		for(auto _ : state) {
			Image image;
			if(!image.load(path.c_str())) state.SkipWithError("our load failed");
			benchmark::DoNotOptimize(image.getData());
		}
		state.SetBytesProcessed((int64_t)state.iterations() * Width * Height * 3);
	}

	void peer(benchmark::State &state, const std::string &path, OIIO::TypeDesc type) {
		OIIO::attribute("threads", 1);
		if(!same_pixels(path, type)) {
			state.SkipWithError("the two loads differ");
			return;
		}
		HeapBlocks heap;
		for(auto _ : state) {
			std::unique_ptr<uint8_t[]> pixels;
			if(!peer_load(path, type, pixels)) state.SkipWithError("the peer failed");
			benchmark::DoNotOptimize(pixels.get());
		}
		state.SetBytesProcessed((int64_t)state.iterations() * Width * Height * 3);
	}

	void BM_StreamHDRLoadRle(benchmark::State &state) { ours(state, files().hdr); }
	void BM_OIIOStreamHDRLoadRle(benchmark::State &state) { peer(state, files().hdr, OIIO::TypeDesc::HALF); }
	void BM_StreamTGALoadRle(benchmark::State &state) { ours(state, files().tga); }
	void BM_OIIOStreamTGALoadRle(benchmark::State &state) { peer(state, files().tga, OIIO::TypeDesc::UINT8); }
	void BM_StreamSGILoadRle(benchmark::State &state) { ours(state, files().sgi); }
	void BM_OIIOStreamSGILoadRle(benchmark::State &state) { peer(state, files().sgi, OIIO::TypeDesc::UINT8); }
	void BM_StreamPSDLoadPackBits(benchmark::State &state) { ours(state, files().psd); }
	void BM_OIIOStreamPSDLoadPackBits(benchmark::State &state) { peer(state, files().psd, OIIO::TypeDesc::UINT8); }
	void BM_StreamBMPLoad(benchmark::State &state) { ours(state, files().bmp); }
	void BM_OIIOStreamBMPLoad(benchmark::State &state) { peer(state, files().bmp, OIIO::TypeDesc::UINT8); }

} // namespace

BENCHMARK(BM_StreamHDRLoadRle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OIIOStreamHDRLoadRle)->Unit(benchmark::kMillisecond);
NORVANE_BENCH_RATIO("BM_StreamHDRLoadRle", "BM_OIIOStreamHDRLoadRle");
BENCHMARK(BM_StreamTGALoadRle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OIIOStreamTGALoadRle)->Unit(benchmark::kMillisecond);
NORVANE_BENCH_RATIO("BM_StreamTGALoadRle", "BM_OIIOStreamTGALoadRle");
BENCHMARK(BM_StreamSGILoadRle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OIIOStreamSGILoadRle)->Unit(benchmark::kMillisecond);
NORVANE_BENCH_RATIO("BM_StreamSGILoadRle", "BM_OIIOStreamSGILoadRle");
BENCHMARK(BM_StreamPSDLoadPackBits)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OIIOStreamPSDLoadPackBits)->Unit(benchmark::kMillisecond);
NORVANE_BENCH_RATIO("BM_StreamPSDLoadPackBits", "BM_OIIOStreamPSDLoadPackBits");
BENCHMARK(BM_StreamBMPLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OIIOStreamBMPLoad)->Unit(benchmark::kMillisecond);
NORVANE_BENCH_RATIO("BM_StreamBMPLoad", "BM_OIIOStreamBMPLoad");

#endif
