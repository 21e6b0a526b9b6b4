// Encoding a 256x256 image into BC7 (RGBA) and BC6H (unsigned and signed),
// ours with FlagFast and without it on a shared pool of 1, 4 and 8 workers,
// against the GL driver's upload encoder (an EGL surfaceless context: the
// uncompressed image uploaded into a BPTC texture and the blocks read back),
// which runs on the calling thread: the ratio is given on one worker, beside
// more workers the driver's time is peer_ms_1thread. Both results are decoded by
// our decoder (which the tests hold equal to the driver's) for the quality
// beside the speed: RGB PSNR and alpha PSNR for BC7, the RMS difference of
// log2 values for BC6H. Decoding, on one thread on both sides, is timed
// against Pillow's DDS decoder, which a script times in its own process. The
// counter "ratio" is our time / the peer's.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include <BenchPeer.h>
#include <BenchThreaded.h>

#include <core/PelkAsync.h>
#include <format/coder/PelkImageBC67.h>
#include <foundation/PelkImageElements.h>

#if NORVANE_BENCH_EGL
	#include "BenchGLDriver.h"
#endif

using namespace Pelk;
using NorvaneBench::Clock;
using NorvaneBench::seconds;

namespace {

	constexpr uint32_t Size = 256;

	// smooth gradients with noise and a few hard edges; halves in log2 steps
	Image source(Format format) {
		Image ret;
		ret.create2D(format, Size, Size);
		uint32_t components = ret.getComponents(), state = 1;
		bool half = isf16Format(format);
		uint8_t *d = ret.getData();
		uint16_t *h = (uint16_t*)d;
		for(uint32_t y = 0; y < Size; y++) {
			for(uint32_t x = 0; x < Size; x++) {
				for(uint32_t c = 0; c < components; c++) {
					state = state * 1664525u + 1013904223u;
					uint32_t value = (((x * (c + 1) + y * (3 - c)) >> 1) + (state >> 28) + (((x / 24 + y / 40) & 1) ? 60 : 0)) & 0xff;
					// HDR values from 1/8 to 256; the signed image turns every other band negative
					float sign = (format == FormatRGBAf16 && ((x / 32 + y / 48) & 1)) ? -1.0f : 1.0f;
					if(half) *h++ = toHalfRounded(std::exp2((float)value / 32.0f - 3.0f) * sign);
					else *d++ = (uint8_t)value;
				}
			}
		}
		return ret;
	}

	using NorvaneBench::pool;

	// RGB and alpha PSNR of two RGBA images
	void get_psnr(const Image &a, const Image &b, double &rgb, double &alpha) {
		double sums[2] = { 0.0, 0.0 };
		for(size_t i = 0; i < a.getDataSize(); i++) {
			double d = (double)a.getData()[i] - (double)b.getData()[i];
			sums[(i & 3) == 3] += d * d;
		}
		size_t pixels = a.getDataSize() / 4;
		rgb = 10.0 * std::log10(255.0 * 255.0 / Pelk::max(sums[0] / (double)(3 * pixels), 1e-10));
		alpha = 10.0 * std::log10(255.0 * 255.0 / Pelk::max(sums[1] / (double)pixels, 1e-10));
	}

	// RMS difference of log2 |value| of two RGB half images
	double get_log_rms(const Image &a, const Image &b) {
		const uint16_t *x = (const uint16_t*)a.getData(), *y = (const uint16_t*)b.getData();
		double sum = 0.0;
		size_t count = a.getDataSize() / 2;
		for(size_t i = 0; i < count; i++) {
			double u = std::log2(Pelk::max(std::fabs((double)fromHalf(x[i])), 1.0 / 16384.0));
			double v = std::log2(Pelk::max(std::fabs((double)fromHalf(y[i])), 1.0 / 16384.0));
			sum += (u - v) * (u - v);
		}
		return std::sqrt(sum / (double)count);
	}

#if NORVANE_BENCH_EGL
	using NorvaneBench::GLDriver;
	using NorvaneBench::getBPTCInternal;
#endif

	// ours on a pool of workers beside the driver's encoder, with the quality of both
	void BM_EncodeBC67(benchmark::State &state, Format src_format, Format format, Image::Flags flags) {
		uint32_t workers = (uint32_t)state.range(0);
		Image src = source(src_format);
		Image peer;
		peer.create2D(format, Size, Size);
		double ours = 0.0, theirs = 0.0;
		bool has_peer = false;
		Image blocks;
#if NORVANE_BENCH_EGL
		// the driver's first upload sets it up: not timed
		if(GLDriver::get()) GLDriver::get()->encode(src, peer, getBPTCInternal(format));
#endif
		for(auto _ : state) {
			Clock::time_point t0 = Clock::now();
			blocks = image_coder_bc67.encode(format, src, flags, &pool(workers));
			Clock::time_point t1 = Clock::now();
#if NORVANE_BENCH_EGL
			GLDriver *driver = GLDriver::get();
			has_peer = (driver && driver->encode(src, peer, getBPTCInternal(format)));
#endif
			Clock::time_point t2 = Clock::now();
			benchmark::DoNotOptimize(blocks.getData());
			ours += seconds(t0, t1);
			theirs += seconds(t1, t2);
		}
		// equal threads only on one worker
		NorvaneBench::report(state, ours, (has_peer && workers == 1) ? theirs : 0.0, (int64_t)Size * Size);
		if(has_peer && workers > 1) state.counters["peer_ms_1thread"] = benchmark::Counter(theirs * 1000.0 / (double)state.iterations());
		state.counters["ours MPix/s"] = (double)state.iterations() * Size * Size / ours * 1e-6;
		if(has_peer) state.counters["peer MPix/s"] = (double)state.iterations() * Size * Size / theirs * 1e-6;
		Image decoded = image_coder_bc67.decode(FormatUnknown, blocks, Image::FlagNone, nullptr);
		Image peer_decoded = (has_peer) ? image_coder_bc67.decode(FormatUnknown, peer, Image::FlagNone, nullptr) : Image();
		if(format == FormatBC7RGBAu8n) {
			double rgb = 0.0, alpha = 0.0;
			get_psnr(decoded, src, rgb, alpha);
			state.counters["ours PSNR"] = rgb;
			state.counters["ours alpha PSNR"] = alpha;
			if(has_peer) {
				get_psnr(peer_decoded, src, rgb, alpha);
				state.counters["peer PSNR"] = rgb;
				state.counters["peer alpha PSNR"] = alpha;
			}
		} else {
			Image rgb = src.toFormat(FormatRGBf16);
			state.counters["ours log2 RMS"] = get_log_rms(decoded, rgb);
			if(has_peer) state.counters["peer log2 RMS"] = get_log_rms(peer_decoded, rgb);
		}
	}

	BENCHMARK_CAPTURE(BM_EncodeBC67, BC7, FormatRGBAu8n, FormatBC7RGBAu8n, Image::FlagNone)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
	BENCHMARK_CAPTURE(BM_EncodeBC67, BC7_fast, FormatRGBAu8n, FormatBC7RGBAu8n, Image::FlagFast)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
	BENCHMARK_CAPTURE(BM_EncodeBC67, BC6H, FormatRGBf16, FormatBC6RGBf16u, Image::FlagNone)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
	BENCHMARK_CAPTURE(BM_EncodeBC67, BC6H_fast, FormatRGBf16, FormatBC6RGBf16u, Image::FlagFast)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
	BENCHMARK_CAPTURE(BM_EncodeBC67, BC6H_signed, FormatRGBAf16, FormatBC6RGBf16s, Image::FlagNone)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

	/*
	 */
	void put_u32(std::vector<uint8_t> &d, uint32_t v) {
		for(uint32_t i = 0; i < 4; i++) d.push_back((uint8_t)(v >> (8 * i)));
	}

	// Pillow's seconds per decode of a block image written as a DDS file; 0 without Pillow
	double pillow_seconds(const Image &blocks, uint32_t dxgi_format) {
		const char *python = "/usr/bin/python3";
		if(access(python, X_OK) != 0) return 0.0;
		std::vector<uint8_t> file = { 'D', 'D', 'S', ' ' };
		put_u32(file, 124);
		put_u32(file, 0x81007);
		put_u32(file, blocks.getHeight());
		put_u32(file, blocks.getWidth());
		put_u32(file, (uint32_t)blocks.getDataSize());
		for(uint32_t i = 0; i < 13; i++) put_u32(file, 0);
		put_u32(file, 32);
		put_u32(file, 4);
		file.insert(file.end(), { 'D', 'X', '1', '0' });
		for(uint32_t i = 0; i < 5; i++) put_u32(file, 0);
		put_u32(file, 0x1000);
		for(uint32_t i = 0; i < 4; i++) put_u32(file, 0);
		for(uint32_t value : { dxgi_format, 3u, 0u, 1u, 0u }) put_u32(file, value);
		file.insert(file.end(), blocks.getData(), blocks.getData() + blocks.getDataSize());
		std::string name = "/tmp/BenchBC67." + std::to_string(getpid()) + ".dds";
		FILE *f = fopen(name.c_str(), "wb");
		if(f == nullptr) return 0.0;
		fwrite(file.data(), 1, file.size(), f);
		fclose(f);
		std::string command = std::string(python) + " " NORVANE_SOURCE_DIR "/bench/coder/BenchBC67Pillow.py " + name + " 2>/dev/null";
		double ret = 0.0;
		if((f = popen(command.c_str(), "r")) != nullptr) {
			if(fscanf(f, "%lf", &ret) != 1) ret = 0.0;
			pclose(f);
		}
		unlink(name.c_str());
		return ret;
	}

	void BM_DecodeBC67(benchmark::State &state, Format src_format, Format format, uint32_t dxgi_format) {
		Image blocks = image_coder_bc67.encode(format, source(src_format), Image::FlagFast, &pool(4));
		double ours = 0.0;
		for(auto _ : state) {
			Clock::time_point t0 = Clock::now();
			Image pixels = image_coder_bc67.decode(FormatUnknown, blocks, Image::FlagNone, nullptr);
			Clock::time_point t1 = Clock::now();
			benchmark::DoNotOptimize(pixels.getData());
			ours += seconds(t0, t1);
		}
		double peer = pillow_seconds(blocks, dxgi_format) * (double)state.iterations();
		NorvaneBench::report(state, ours, peer, (int64_t)Size * Size);
		state.counters["ours MPix/s"] = (double)state.iterations() * Size * Size / ours * 1e-6;
		if(peer > 0.0) state.counters["peer MPix/s"] = (double)state.iterations() * Size * Size / peer * 1e-6;
	}

	BENCHMARK_CAPTURE(BM_DecodeBC67, BC7, FormatRGBAu8n, FormatBC7RGBAu8n, 98u)->Unit(benchmark::kMillisecond);
	BENCHMARK_CAPTURE(BM_DecodeBC67, BC6H, FormatRGBf16, FormatBC6RGBf16u, 95u)->Unit(benchmark::kMillisecond);

} // namespace
