// Encoding a 512x512 image into BC1 (RGB), BC3 (RGBA), BC4 (R) and BC5 (RG), ours with
// FlagFast and without it, against stb_dxt (normal and high quality) on the same
// pixels and the same four threads: ours on a 4-worker pool, stb_dxt on four
// threads of a quarter of the block rows each. Every iteration times both; the
// counter "ours/stb" is our time / stb_dxt's time, beside the PSNR of both.
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include <BenchThreaded.h>

#include <core/PelkAsync.h>
#include <format/coder/PelkImageBC15.h>

#if NORVANE_BENCH_STB
	#define STB_DXT_IMPLEMENTATION
	#include <stb/stb_dxt.h>
#endif

using namespace Pelk;

namespace {

	// encode_stb divides Size by 4 for its block grid, so it has to stay a multiple of 4: 512
	// gives 128 rows of 128 blocks, or 32 rows for each of the 4 threads.
	constexpr uint32_t Size = 512;
	constexpr uint32_t Threads = 4;

	// smooth gradients with noise, in the given pixel format
	Image source(Format format) {
		Image ret;
		ret.create2D(format, Size, Size);
		uint32_t components = ret.getComponents(), state = 1;
		uint8_t *d = ret.getData();
		for(uint32_t y = 0; y < Size; y++) {
			for(uint32_t x = 0; x < Size; x++) {
				for(uint32_t c = 0; c < components; c++) {
					// The fixed seed and wrapping unsigned arithmetic give the same pixels on
					// every call. The top four bits add noise of 0 to 15: x = 100, y = 50, c = 0
					// gives (100 + 150) >> 1 = 125, so 125 to 140. Larger sums wrap at 256 in the
					// cast and leave sharp edges.
					state = state * 1664525u + 1013904223u;
					*d++ = (uint8_t)(((x * (c + 1) + y * (3 - c)) >> 1) + (state >> 28));
				}
			}
		}
		return ret;
	}

	Async &pool() {
		return NorvaneBench::pool(Threads);
	}

#if NORVANE_BENCH_STB
	double psnr(const Image &src, const Image &blocks) {
		// Decoding to the source's own format gives both images the same component stride, so one
		// index walks both. Alpha is left out of the sum: four components still count as three.
		Image decoded = image_coder_bc15.decode(src.getFormat(), blocks, Image::FlagNone, nullptr);
		uint32_t components = src.getComponents(), count = Pelk::min(components, 3u);
		double sum = 0.0;
		for(size_t i = 0; i + components <= src.getDataSize() && i + components <= decoded.getDataSize(); i += components) {
			for(uint32_t c = 0; c < count; c++) {
				double d = (double)src.getData()[i + c] - (double)decoded.getData()[i + c];
				sum += d * d;
			}
		}
		// Identical pixels would divide by zero below, so 99 dB is the ceiling.
		if(sum == 0.0) return 99.0;
		return 10.0 * std::log10(255.0 * 255.0 * (double)(src.getDataSize() / components * count) / sum);
	}

	// stb_dxt over the image on Threads threads
	void encode_stb(const Image &src, std::vector<uint8_t> &dest, Format format, int mode) {
		uint32_t components = src.getComponents(), blocks = Size / 4;
		uint32_t block_size = (format == FormatBC1RGBu8n || format == FormatBC4Ru8n) ? 8 : 16;
		// Only the first call with an empty vector allocates; later iterations reuse the memory.
		dest.resize((size_t)blocks * blocks * block_size);
		auto rows = [&](uint32_t first, uint32_t end) {
			// 64 bytes hold the widest case, RGBA; one and two channel blocks are packed tightly
			// into the first 16 or 32.
			uint8_t pixels[16 * 4];
			for(uint32_t by = first; by < end; by++) {
				for(uint32_t bx = 0; bx < blocks; bx++) {
					for(uint32_t y = 0; y < 4; y++) {
						// Rows are taken as tightly packed: by = 1, y = 2, bx = 3 with 3
						// components starts at (6 * 512 + 12) * 3 = 9252.
						const uint8_t *s = src.getData() + ((size_t)(by * 4 + y) * Size + bx * 4) * components;
						if(components == 3) {
							// stb_compress_dxt_block reads four bytes per pixel, so RGB is widened
							// with opaque alpha.
							for(uint32_t x = 0; x < 4; x++) {
								memcpy(pixels + (y * 4 + x) * 4, s + x * 3, 3);
								pixels[(y * 4 + x) * 4 + 3] = 255;
							}
						} else {
							memcpy(pixels + y * 4 * components, s, 4 * components);
						}
					}
					uint8_t *d = dest.data() + ((size_t)by * blocks + bx) * block_size;
					// The mode reaches only the BC1 and BC3 call; the alpha argument there selects
					// 16 byte output over 8.
					if(format == FormatBC4Ru8n) stb_compress_bc4_block(d, pixels);
					else if(format == FormatBC5RGu8n) stb_compress_bc5_block(d, pixels);
					else stb_compress_dxt_block(d, pixels, (format == FormatBC3RGBAu8n) ? 1 : 0, mode);
				}
			}
		};
		std::vector<std::thread> threads;
		// Multiplying before dividing makes neighbouring ranges meet exactly: i = 1 takes rows 32
		// to 63. The ranges write separate blocks, so no lock is needed, but the lambda refers to
		// this frame's locals and the threads must be joined before returning. Starting them is
		// part of the measured time.
		for(uint32_t i = 0; i < Threads; i++) threads.emplace_back(rows, blocks * i / Threads, blocks * (i + 1) / Threads);
		for(std::thread &thread : threads) thread.join();
	}

	void BM_EncodeBC15(benchmark::State &state, Format src_format, Format format, Image::Flags flags, int mode) {
		Image src = source(src_format);
		std::vector<uint8_t> peer;
		double ours = 0.0, theirs = 0.0;
		using Clock = std::chrono::steady_clock;
		for(auto _ : state) {
			Clock::time_point t0 = Clock::now();
			Image blocks = image_coder_bc15.encode(format, src, flags, &pool());
			Clock::time_point t1 = Clock::now();
			encode_stb(src, peer, format, mode);
			Clock::time_point t2 = Clock::now();
			benchmark::DoNotOptimize(blocks.getData());
			benchmark::DoNotOptimize(peer.data());
			ours += std::chrono::duration<double>(t1 - t0).count();
			theirs += std::chrono::duration<double>(t2 - t1).count();
		}
		// The benchmark's own time covers both encoders, so each rate uses its own sum of seconds:
		// 10 iterations in 0.05 s are about 52.4 MPix/s.
		state.counters["ours MPix/s"] = (double)state.iterations() * Size * Size / ours * 1e-6;
		state.counters["stb MPix/s"] = (double)state.iterations() * Size * Size / theirs * 1e-6;
		state.counters["ours/stb"] = ours / theirs;
		// the colour (or channel) PSNR of both, decoded by our decoder
		Image peer_blocks;
		peer_blocks.create2D(format, Size, Size);
		memcpy(peer_blocks.getData(), peer.data(), Pelk::min(peer.size(), peer_blocks.getDataSize()));
		// The loop's blocks are gone by now, so ours are encoded once more, outside the timing.
		Image ours_blocks = image_coder_bc15.encode(format, src, flags, &pool());
		state.counters["ours PSNR"] = psnr(src, ours_blocks);
		state.counters["stb PSNR"] = psnr(src, peer_blocks);
	}

	BENCHMARK_CAPTURE(BM_EncodeBC15, BC1_fast_vs_normal, FormatRGBu8n, FormatBC1RGBu8n, Image::FlagFast, STB_DXT_NORMAL)->Unit(benchmark::kMillisecond);
	BENCHMARK_CAPTURE(BM_EncodeBC15, BC1_vs_highqual, FormatRGBu8n, FormatBC1RGBu8n, Image::FlagNone, STB_DXT_HIGHQUAL)->Unit(benchmark::kMillisecond);
	BENCHMARK_CAPTURE(BM_EncodeBC15, BC3_fast_vs_normal, FormatRGBAu8n, FormatBC3RGBAu8n, Image::FlagFast, STB_DXT_NORMAL)->Unit(benchmark::kMillisecond);
	BENCHMARK_CAPTURE(BM_EncodeBC15, BC3_vs_highqual, FormatRGBAu8n, FormatBC3RGBAu8n, Image::FlagNone, STB_DXT_HIGHQUAL)->Unit(benchmark::kMillisecond);
	BENCHMARK_CAPTURE(BM_EncodeBC15, BC5, FormatRGu8n, FormatBC5RGu8n, Image::FlagNone, STB_DXT_NORMAL)->Unit(benchmark::kMillisecond);
	// stb_dxt codes a channel from its bounds alone: beside our fast search
	BENCHMARK_CAPTURE(BM_EncodeBC15, BC4_fast, FormatRu8n, FormatBC4Ru8n, Image::FlagFast, STB_DXT_NORMAL)->Unit(benchmark::kMillisecond);
	BENCHMARK_CAPTURE(BM_EncodeBC15, BC5_fast, FormatRGu8n, FormatBC5RGu8n, Image::FlagFast, STB_DXT_NORMAL)->Unit(benchmark::kMillisecond);
#endif

	void BM_DecodeBC3(benchmark::State &state) {
		// Encoded once before the loop, so only decoding is timed, without a pool.
		Image blocks = image_coder_bc15.encode(FormatBC3RGBAu8n, source(FormatRGBAu8n), Image::FlagFast, &pool());
		for(auto _ : state) {
			Image pixels = image_coder_bc15.decode(FormatUnknown, blocks, Image::FlagNone, nullptr);
			benchmark::DoNotOptimize(pixels.getData());
		}
		state.counters["MPix/s"] = benchmark::Counter((double)state.iterations() * Size * Size * 1e-6, benchmark::Counter::kIsRate);
	}
	BENCHMARK(BM_DecodeBC3)->Unit(benchmark::kMillisecond);

} // namespace
