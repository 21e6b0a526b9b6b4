// ASTC encoding and decoding: MPix/s of ours on shared pools of 4 and 8
// workers (and per worker) at FlagFast, default and FlagBest, beside the
// astcenc tool at its matching preset (-fastest, -medium, -thorough) with
// -j 1 and -j 8, timed as wall time of the process less the time of a
// decoding run of its blocks to PNG (its start and image I/O; the whole run
// when that is more than three quarters of it), on
// ImageMagick's built-in images. Counters: MPix/s, the PSNR of each result,
// and "ours/astcenc" = our time / its time. Debian's astcenc is an SSE2 build.
#include <chrono>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include <core/PelkAsync.h>
#include <format/coder/PelkImageASTC.h>

#include "BenchETC2Images.h"

using namespace Pelk;

namespace {

	using Clock = std::chrono::steady_clock;

	Async &pool(uint32_t workers) {
		static Async four, eight;
		static bool ready = four.init(4, 1024 * 1024) && eight.init(8, 1024 * 1024);
		(void)ready;
		return (workers == 4) ? four : eight;
	}

	double psnr(const Image &src, const Image &blocks) {
		Image decoded = image_coder_astc.decode(FormatRGBAu8n, blocks, Image::FlagNone, nullptr);
		return NorvaneBench::coderPSNR(src, decoded, 0, 4);
	}

	std::string temp(const char *name) {
		return "/tmp/NorvaneBenchASTC." + std::to_string(getpid()) + "." + name;
	}

	// seconds of a command, -1 when it fails
	double run(const std::string &command) {
		Clock::time_point t0 = Clock::now();
		if(system((command + " >/dev/null 2>&1").c_str()) != 0) return -1.0;
		return std::chrono::duration<double>(Clock::now() - t0).count();
	}

	// the astcenc tool's encoding time of the image at a preset, less its start and PNG reading
	double astcenc_time(const Image &src, Format format, const char *preset, uint32_t threads, double &peer_psnr) {
		std::string png = temp("source.png"), astc = temp("out.astc"), again = temp("again.astc");
		if(!src.save(png.c_str())) return -1.0;
		uint32_t bw = getFormatBlockWidth(format), bh = getFormatBlockHeight(format);
		std::string size = std::to_string(bw) + "x" + std::to_string(bh);
		std::string jobs = " -j " + std::to_string(threads) + " -silent";
		double encode = run("astcenc -cl " + png + " " + astc + " " + size + " " + preset + jobs);
		// a decoding run of the same blocks to PNG: the tool's start and image I/O
		double fixed = run("astcenc -dl " + astc + " " + temp("fixed.png") + " -j 1 -silent");
		Image blocks;
		peer_psnr = (blocks.load(astc.c_str())) ? psnr(src, blocks) : 0.0;
		for(const std::string &path : { png, astc, again, temp("fixed.png") }) unlink(path.c_str());
		if(encode < 0.0 || fixed < 0.0) return -1.0;
		// when the fixed costs are most of the run, the whole run is taken
		return (encode - fixed > 0.25 * encode) ? encode - fixed : encode;
	}

	void BM_EncodeASTC(benchmark::State &state, Format format, Image::Flags flags, const char *preset, uint32_t workers) {
		constexpr uint32_t Size = 256;
		Image src = NorvaneBench::coderImage("wizard", Size);
		Image blocks;
		Clock::time_point t0 = Clock::now();
		for(auto _ : state) {
			blocks = image_coder_astc.encode(format, src, flags, &pool(workers));
			benchmark::DoNotOptimize(blocks.getData());
		}
		double ours = std::chrono::duration<double>(Clock::now() - t0).count() / (double)state.iterations();
		double pixels = (double)state.iterations() * Size * Size * 1e-6;
		state.counters["MPix/s"] = benchmark::Counter(pixels, benchmark::Counter::kIsRate);
		state.counters["MPix/s per worker"] = benchmark::Counter(pixels / workers, benchmark::Counter::kIsRate);
		state.counters["PSNR"] = psnr(src, blocks);
		double peer_psnr = 0.0;
		double peer = astcenc_time(src, format, preset, workers == 8 ? 8 : 1, peer_psnr);
		if(peer > 0.0) {
			state.counters["astcenc MPix/s"] = Size * Size * 1e-6 / peer;
			state.counters["astcenc PSNR"] = peer_psnr;
			state.counters["ours/astcenc"] = ours / peer;
		}
	}

	#define ASTC_BENCH(NAME, FORMAT, FLAGS, PRESET, WORKERS) \
		BENCHMARK_CAPTURE(BM_EncodeASTC, NAME, FORMAT, FLAGS, PRESET, WORKERS)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
	ASTC_BENCH(4x4_fast_4, FormatASTC44RGBAu8n, Image::FlagFast, "-fastest", 4)
	ASTC_BENCH(4x4_fast_8, FormatASTC44RGBAu8n, Image::FlagFast, "-fastest", 8)
	ASTC_BENCH(4x4_8, FormatASTC44RGBAu8n, Image::FlagNone, "-medium", 8)
	ASTC_BENCH(4x4_best_8, FormatASTC44RGBAu8n, Image::FlagBest, "-thorough", 8)
	ASTC_BENCH(5x5_8, FormatASTC55RGBAu8n, Image::FlagNone, "-medium", 8)
	ASTC_BENCH(6x6_8, FormatASTC66RGBAu8n, Image::FlagNone, "-medium", 8)
	ASTC_BENCH(8x8_fast_8, FormatASTC88RGBAu8n, Image::FlagFast, "-fastest", 8)
	ASTC_BENCH(8x8_8, FormatASTC88RGBAu8n, Image::FlagNone, "-medium", 8)
	#undef ASTC_BENCH

	void BM_DecodeASTC(benchmark::State &state, Format format, Format target) {
		constexpr uint32_t Size = 256;
		Image blocks = image_coder_astc.encode(format, NorvaneBench::coderImage("wizard", Size), Image::FlagFast, &pool(8));
		for(auto _ : state) {
			Image pixels = image_coder_astc.decode(target, blocks, Image::FlagNone, nullptr);
			benchmark::DoNotOptimize(pixels.getData());
		}
		state.counters["MPix/s"] = benchmark::Counter((double)state.iterations() * Size * Size * 1e-6, benchmark::Counter::kIsRate);
	}

	BENCHMARK_CAPTURE(BM_DecodeASTC, 4x4_bytes, FormatASTC44RGBAu8n, FormatRGBAu8n)->Unit(benchmark::kMillisecond);
	BENCHMARK_CAPTURE(BM_DecodeASTC, 4x4_half, FormatASTC44RGBAu8n, FormatRGBAf16)->Unit(benchmark::kMillisecond);
	BENCHMARK_CAPTURE(BM_DecodeASTC, 8x8_bytes, FormatASTC88RGBAu8n, FormatRGBAu8n)->Unit(benchmark::kMillisecond);

} // namespace
