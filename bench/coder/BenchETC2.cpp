// ETC2 and EAC encoding: MPix/s on shared pools of 4 and 8 workers, FlagFast
// and default, with the PSNR of each; and FlagFast, default and FlagBest
// against each other on ImageMagick's built-in images. No ETC2
// encoder is packaged, so the ratios are between our own searches: the counter
// "fast/default" is FlagFast's time / the default's time, "best/default" the
// same for FlagBest, each beside its PSNR. Android's libETC1, when found, is
// the peer of the RGB rows on ETC1 blocks: one thread each (ours on a pool of
// one worker), both timed in every iteration on the same pixels, "ours/etc1"
// our time / its time, each side's PSNR beside.
#include <chrono>
#include <vector>

#include <benchmark/benchmark.h>

#include <core/PelkAsync.h>
#include <format/coder/PelkImageETC2.h>

#include <BenchHeap.h>
#include <BenchThreaded.h>

#include "BenchETC2Images.h"

#if NORVANE_BENCH_ETC1
	#include <android/ETC1/etc1.h>
#endif

using namespace Pelk;

namespace {

	using NorvaneBench::pool;

	// The base picture is RGBA, so that request returns it as it is, while other formats go
	// through one conversion. Callers run this before their timed loop, which keeps the conversion
	// out of the figures.
	Image source(const char *name, uint32_t size, Format format) {
		Image rgba = NorvaneBench::coderImage(name, size);
		return (format == FormatRGBAu8n) ? rgba : rgba.toFormat(format);
	}

	// the PSNR of RGB (or of the channels there are) and of alpha, as counters
	void set_psnr(benchmark::State &state, const char *prefix, const Image &src, const Image &blocks) {
		// Decoding into the source's own format lets the two images be compared channel by
		// channel. It happens after the timed loop, so it costs the result nothing.
		Image decoded = image_coder_etc2.decode(src.getFormat(), blocks, Image::FlagNone, nullptr);
		uint32_t components = src.getComponents();
		// The last two arguments are the first channel and the channel count: an R source gives 0,
		// 1, RG gives 0, 2, and both RGB and RGBA give 0, 3.
		state.counters[std::string(prefix) + "PSNR"] = NorvaneBench::coderPSNR(src, decoded, 0, Pelk::min(components, 3u));
		// Alpha gets its own figure so that its error doesn't blend into the colour one. The
		// prefix is joined on as given, so it has to bring its own trailing space, as in "fast ".
		if(components == 4) state.counters[std::string(prefix) + "PSNR alpha"] = NorvaneBench::coderPSNR(src, decoded, 3, 1);
	}

	// The image outlives the loop on purpose: the blocks of the last iteration are the ones whose
	// PSNR is reported.
	void BM_EncodeETC2(benchmark::State &state, Format src_format, Format format, Image::Flags flags, uint32_t workers) {
		constexpr uint32_t Size = 512;
		Image src = source("wizard", Size, src_format);
		Image blocks;
		for(auto _ : state) {
			blocks = image_coder_etc2.encode(format, src, flags, &pool(workers));
			benchmark::DoNotOptimize(blocks.getData());
		}
		// The cast comes first so that the whole product is computed in double. One iteration is
		// 512 * 512 * 1e-6 = 0.262 MPix, so 100 iterations give about 26.2.
		double pixels = (double)state.iterations() * Size * Size * 1e-6;
		// kIsRate makes the library divide this total by the measured time, which is wall time for
		// rows registered with UseRealTime.
		state.counters["MPix/s"] = benchmark::Counter(pixels, benchmark::Counter::kIsRate);
		set_psnr(state, "", src, blocks);
	}

	// The number at the end of a row's name repeats the worker count passed as the last argument,
	// so change both together. UseRealTime matters because the work is given to a pool, and the
	// calling thread's CPU time would not include what the workers spend.
	BENCHMARK_CAPTURE(BM_EncodeETC2, RGB_fast_4, FormatRGBu8n, FormatETC2RGBu8n, Image::FlagFast, 4)->Unit(benchmark::kMillisecond)->UseRealTime();
	BENCHMARK_CAPTURE(BM_EncodeETC2, RGB_fast_8, FormatRGBu8n, FormatETC2RGBu8n, Image::FlagFast, 8)->Unit(benchmark::kMillisecond)->UseRealTime();
	BENCHMARK_CAPTURE(BM_EncodeETC2, RGB_4, FormatRGBu8n, FormatETC2RGBu8n, Image::FlagNone, 4)->Unit(benchmark::kMillisecond)->UseRealTime();
	BENCHMARK_CAPTURE(BM_EncodeETC2, RGB_8, FormatRGBu8n, FormatETC2RGBu8n, Image::FlagNone, 8)->Unit(benchmark::kMillisecond)->UseRealTime();
	BENCHMARK_CAPTURE(BM_EncodeETC2, RGBA_fast_8, FormatRGBAu8n, FormatETC2RGBAu8n, Image::FlagFast, 8)->Unit(benchmark::kMillisecond)->UseRealTime();
	BENCHMARK_CAPTURE(BM_EncodeETC2, RGBA_8, FormatRGBAu8n, FormatETC2RGBAu8n, Image::FlagNone, 8)->Unit(benchmark::kMillisecond)->UseRealTime();
	BENCHMARK_CAPTURE(BM_EncodeETC2, RGBA1_8, FormatRGBAu8n, FormatETC2RGBu8Au1n, Image::FlagNone, 8)->Unit(benchmark::kMillisecond)->UseRealTime();
	BENCHMARK_CAPTURE(BM_EncodeETC2, R_fast_4, FormatRu8n, FormatEACRu8n, Image::FlagFast, 4)->Unit(benchmark::kMillisecond)->UseRealTime();
	BENCHMARK_CAPTURE(BM_EncodeETC2, R_4, FormatRu8n, FormatEACRu8n, Image::FlagNone, 4)->Unit(benchmark::kMillisecond)->UseRealTime();
	BENCHMARK_CAPTURE(BM_EncodeETC2, RG_8, FormatRGu8n, FormatEACRGu8n, Image::FlagNone, 8)->Unit(benchmark::kMillisecond)->UseRealTime();

	// FlagFast, default and FlagBest on one image, once each per iteration, 8 workers
	void BM_ModesETC2(benchmark::State &state, const char *name, Format src_format, Format format) {
		constexpr uint32_t Size = 256;
		Image src = source(name, Size, src_format);
		using Clock = std::chrono::steady_clock;
		// Seconds summed over all iterations, one slot per mode. The library's own timer covers
		// the three encodes together, so it can't tell them apart.
		double times[3] = { 0.0, 0.0, 0.0 };
		Image blocks[3];
		// This order fixes the meaning of every index below: 0 is fast, 1 default, 2 best, in the
		// times, the blocks and the counters alike.
		const Image::Flags flags[3] = { Image::FlagFast, Image::FlagNone, Image::FlagBest };
		for(auto _ : state) {
			for(uint32_t i = 0; i < 3; i++) {
				Clock::time_point t0 = Clock::now();
				blocks[i] = image_coder_etc2.encode(format, src, flags[i], &pool(8));
				times[i] += std::chrono::duration<double>(Clock::now() - t0).count();
				benchmark::DoNotOptimize(blocks[i].getData());
			}
		}
		double pixels = (double)state.iterations() * Size * Size * 1e-6;
		// Both pixels and times are totals over all iterations, so the quotient is already a rate
		// and needs no kIsRate.
		state.counters["fast MPix/s"] = pixels / times[0];
		state.counters["default MPix/s"] = pixels / times[1];
		state.counters["best MPix/s"] = pixels / times[2];
		// Below 1 means quicker than the default: 0.02 s against 0.10 s gives 0.2.
		state.counters["fast/default"] = times[0] / times[1];
		state.counters["best/default"] = times[2] / times[1];
		set_psnr(state, "fast ", src, blocks[0]);
		set_psnr(state, "default ", src, blocks[1]);
		set_psnr(state, "best ", src, blocks[2]);
	}

	// Iterations(1) fixes the loop at one pass, so each time here is a single sample of each mode.
	BENCHMARK_CAPTURE(BM_ModesETC2, RGB_logo, "logo", FormatRGBu8n, FormatETC2RGBu8n)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
	BENCHMARK_CAPTURE(BM_ModesETC2, RGB_wizard, "wizard", FormatRGBu8n, FormatETC2RGBu8n)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
	BENCHMARK_CAPTURE(BM_ModesETC2, RGB_granite, "granite", FormatRGBu8n, FormatETC2RGBu8n)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
	BENCHMARK_CAPTURE(BM_ModesETC2, R_wizard, "wizard", FormatRu8n, FormatEACRu8n)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

#if NORVANE_BENCH_ETC1
	void BM_EncodeETC1(benchmark::State &state, const char *name, Image::Flags flags) {
		constexpr uint32_t Size = 512;
		Image src = source(name, Size, FormatRGBu8n);
		// The library writes into memory the caller provides. At 8 bytes for each 4x4 block,
		// 512x512 takes 128 * 128 * 8 = 131072 bytes.
		std::vector<uint8_t> peer(etc1_get_encoded_data_size(Size, Size));
		Image blocks;
		double ours = 0.0, theirs = 0.0;
		using Clock = std::chrono::steady_clock;
		// A named local, so it exists before the first timed encode and lasts until after the
		// final decode. The argument comes to 1048576.
		NorvaneBench::HeapBlocks heap(4 * Size * Size);
		for(auto _ : state) {
			Clock::time_point t0 = Clock::now();
			blocks = image_coder_etc2.encode(FormatETC2RGBu8n, src, flags, &pool(1));
			// t1 ends our span and starts the peer's, so nothing is timed between them, and the
			// DoNotOptimize calls fall after t2, outside both.
			Clock::time_point t1 = Clock::now();
			// The 3 is bytes per pixel and Size * 3 = 1536 the bytes per row, so the source has to
			// be three-channel, 8-bit, with no padding between rows.
			etc1_encode_image(src.getData(), Size, Size, 3, Size * 3, peer.data());
			Clock::time_point t2 = Clock::now();
			benchmark::DoNotOptimize(blocks.getData());
			benchmark::DoNotOptimize(peer.data());
			ours += std::chrono::duration<double>(t1 - t0).count();
			theirs += std::chrono::duration<double>(t2 - t1).count();
		}
		double pixels = (double)state.iterations() * Size * Size * 1e-6;
		state.counters["ours MPix/s"] = pixels / ours;
		state.counters["etc1 MPix/s"] = pixels / theirs;
		state.counters["ours/etc1"] = ours / theirs;
		set_psnr(state, "ours ", src, blocks);
		Image decoded;
		// The peer's decoder also fills a buffer it is given, so the image must be allocated
		// first, with the same tight 1536-byte rows.
		decoded.create2D(FormatRGBu8n, Size, Size);
		etc1_decode_image(peer.data(), decoded.getData(), Size, Size, 3, Size * 3);
		// The same measure over channels 0 to 2 that set_psnr applies to our blocks, which makes
		// the two PSNR counters comparable.
		state.counters["etc1 PSNR"] = NorvaneBench::coderPSNR(src, decoded, 0, 3);
	}

	// NAME is used twice: pasted into the row's name and turned into the string that picks the
	// image, so wizard gives wizard_fast, wizard and wizard_best, all on "wizard". The body ends
	// in its own semicolon, so the uses below carry none.
	#define ETC1_ROWS(NAME) \
		BENCHMARK_CAPTURE(BM_EncodeETC1, NAME##_fast, #NAME, Image::FlagFast)->Unit(benchmark::kMillisecond)->UseRealTime(); \
		BENCHMARK_CAPTURE(BM_EncodeETC1, NAME, #NAME, Image::FlagNone)->Unit(benchmark::kMillisecond)->UseRealTime(); \
		BENCHMARK_CAPTURE(BM_EncodeETC1, NAME##_best, #NAME, Image::FlagBest)->Unit(benchmark::kMillisecond)->UseRealTime();
	ETC1_ROWS(wizard)
	ETC1_ROWS(logo)
	ETC1_ROWS(granite)
#endif

	void BM_DecodeETC2(benchmark::State &state, Format src_format, Format format) {
		constexpr uint32_t Size = 512;
		// Encoded once before the loop, so neither the pool nor the search mode enters the decode
		// time.
		Image blocks = image_coder_etc2.encode(format, source("wizard", Size, src_format), Image::FlagFast, &pool(8));
		for(auto _ : state) {
			// No pool is passed here, unlike in the encodes. The image is local to the loop body,
			// so releasing it is part of each timed iteration.
			Image pixels = image_coder_etc2.decode(FormatUnknown, blocks, Image::FlagNone, nullptr);
			benchmark::DoNotOptimize(pixels.getData());
		}
		state.counters["MPix/s"] = benchmark::Counter((double)state.iterations() * Size * Size * 1e-6, benchmark::Counter::kIsRate);
	}

	// Without UseRealTime the rate is taken over the CPU time of the benchmark's thread, not wall
	// time as in the encode rows.
	BENCHMARK_CAPTURE(BM_DecodeETC2, RGB, FormatRGBu8n, FormatETC2RGBu8n)->Unit(benchmark::kMillisecond);
	BENCHMARK_CAPTURE(BM_DecodeETC2, RGBA, FormatRGBAu8n, FormatETC2RGBAu8n)->Unit(benchmark::kMillisecond);

} // namespace
