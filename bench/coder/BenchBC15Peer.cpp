// BC1 to BC5 encoding and decoding beside libsquish (in process, on as many
// threads as our pool has workers, each compressing a band of block rows;
// decoding on one thread, both sides in one pre-mapped heap scope) and beside
// nvcompress -nocuda (its own "time taken", which leaves out the file reading
// and writing; it runs on one thread, as ours on a pool of one worker).
// Counters: MPix/s of both, our time / the peer's time ("ours/squish",
// "ours/nv"), and the PSNR of both decoded by our decoder. Images: ImageMagick's "wizard:" (and "logo:",
// "granite:" for nvcompress) scaled to 512² and 1024².
#include <chrono>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include <core/PelkAsync.h>
#include <format/coder/PelkImageBC15.h>

#include <BenchHeap.h>
#include <BenchThreaded.h>

#include "BenchETC2Images.h"
#include "BenchNvcompress.h"

#if NORVANE_BENCH_SQUISH
	#include <squish.h>
#endif

using namespace Pelk;

namespace {

	using NorvaneBench::pool;

	// the source format of a block format, and its image
	Format get_source(Format format) {
		// One-, two- and three-component block formats are matched here; any other format, such as
		// BC3 or the BC1 variant with alpha, falls through to RGBA.
		if(format == FormatBC4Ru8n) return FormatRu8n;
		if(format == FormatBC5RGu8n) return FormatRGu8n;
		if(format == FormatBC1RGBu8n) return FormatRGBu8n;
		return FormatRGBAu8n;
	}

	// Decodes into the source's own format so that components line up one to one. At most the
	// first three are compared: BC4 is judged on one, BC5 on two, and the alpha of an RGBA source
	// is left out.
	double psnr(const Image &src, const Image &blocks) {
		Image decoded = image_coder_bc15.decode(src.getFormat(), blocks, Image::FlagNone, nullptr);
		return NorvaneBench::coderPSNR(src, decoded, 0, Pelk::min(src.getComponents(), 3u));
	}

	// an 8-bit image of any component count as RGBA, as the peers take it
	Image to_rgba(const Image &src) {
		Image ret;
		ret.create2D(FormatRGBAu8n, src.getWidth(), src.getHeight());
		uint32_t components = src.getComponents();
		// Indexes pixels as one run, so rows must be packed without padding.
		for(size_t i = 0; i < (size_t)src.getWidth() * src.getHeight(); i++) {
			const uint8_t *s = src.getData() + i * components;
			uint8_t *d = ret.getData() + i * 4;
			// Missing colour components become 0 and a missing alpha 255: a one-component pixel of
			// 90 turns into 90, 0, 0, 255.
			for(uint32_t c = 0; c < 4; c++) d[c] = (c < components) ? s[c] : (c == 3) ? 255 : 0;
		}
		return ret;
	}

#if NORVANE_BENCH_SQUISH
	// libsquish over bands of block rows on the given number of threads
	void encode_squish(const Image &rgba, Image &blocks, int flags, uint32_t threads) {
		// Counts whole block rows of four pixel rows, so the height has to be a multiple of 4; 512
		// gives 128 rows.
		uint32_t width = rgba.getWidth(), rows = rgba.getHeight() / 4;
		size_t row_bytes = blocks.getStride(0);
		auto band = [&](uint32_t first, uint32_t end) {
			// The source offset is block rows * 4 pixel rows * width * 4 bytes: at width 512, band
			// start 32 lies 262144 bytes in. Bands write separate ranges of the output, so they
			// need no lock.
			squish::CompressImage(rgba.getData() + (size_t)first * 4 * width * 4, (int)width, (int)(end - first) * 4, blocks.getData() + row_bytes * first, flags);
		};
		std::vector<std::thread> workers;
		// Multiplying before dividing makes each band end where the next begins, even when the
		// rows don't divide evenly: 128 rows on 3 threads give 0-42, 42-85 and 85-128.
		for(uint32_t i = 0; i < threads; i++) workers.emplace_back(band, rows * i / threads, rows * (i + 1) / threads);
		// The threads use the lambda's references to locals of this function, and destroying an
		// unjoined std::thread ends the program, so all are joined before returning.
		for(std::thread &worker : workers) worker.join();
	}

	// Times both encoders back to back in every iteration on the same picture, keeping a separate
	// sum for each. Benchmark's own time covers the two together, so the comparison is in the
	// counters.
	void BM_SquishBC15(benchmark::State &state, Format format, Image::Flags flags, int squish_flags, uint32_t workers) {
		constexpr uint32_t Size = 512;
		Image src = NorvaneBench::coderImage("wizard", Size);
		// Drops the components that the block format can't hold before either side sees them. For
		// BC1 the peer then gets alpha 255 throughout, where libsquish's DXT1 mode would code
		// pixels of alpha below 128 as transparent.
		if(get_source(format) != FormatRGBAu8n) src = src.toFormat(get_source(format));
		Image rgba = to_rgba(src);
		Image peer, ours;
		peer.create2D(format, Size, Size);
		using Clock = std::chrono::steady_clock;
		double our_time = 0.0, peer_time = 0.0;
		for(auto _ : state) {
			Clock::time_point t0 = Clock::now();
			ours = image_coder_bc15.encode(format, src, flags, &pool(workers));
			Clock::time_point t1 = Clock::now();
			encode_squish(rgba, peer, squish_flags, workers);
			Clock::time_point t2 = Clock::now();
			benchmark::DoNotOptimize(ours.getData());
			benchmark::DoNotOptimize(peer.getData());
			our_time += std::chrono::duration<double>(t1 - t0).count();
			peer_time += std::chrono::duration<double>(t2 - t1).count();
		}
		// Megapixels over all iterations, to match the summed times: 100 iterations of 512x512 are
		// 26.2, and 0.1 s for them gives 262 MPix/s.
		double pixels = (double)state.iterations() * Size * Size * 1e-6;
		state.counters["ours MPix/s"] = pixels / our_time;
		state.counters["squish MPix/s"] = pixels / peer_time;
		// Below 1 means that ours took less time.
		state.counters["ours/squish"] = our_time / peer_time;
		// Quality is taken once, after the loop, from the blocks of the last iteration, so
		// decoding adds nothing to the times.
		state.counters["ours PSNR"] = psnr(src, ours);
		state.counters["squish PSNR"] = psnr(src, peer);
	}

	// The last argument sets both our pool's workers and libsquish's thread count, which keeps the
	// ratio on equal terms. Real time is used because the main thread's CPU time would miss work
	// done on other threads. FlagFast is paired with the range fit, the default with the slower
	// cluster fit.
	BENCHMARK_CAPTURE(BM_SquishBC15, BC1_fast_vs_range_4, FormatBC1RGBu8n, Image::FlagFast, squish::kDxt1 | squish::kColourRangeFit, 4)->Unit(benchmark::kMillisecond)->UseRealTime();
	BENCHMARK_CAPTURE(BM_SquishBC15, BC1_vs_cluster_4, FormatBC1RGBu8n, Image::FlagNone, squish::kDxt1 | squish::kColourClusterFit, 4)->Unit(benchmark::kMillisecond)->UseRealTime();
	BENCHMARK_CAPTURE(BM_SquishBC15, BC1_vs_cluster_8, FormatBC1RGBu8n, Image::FlagNone, squish::kDxt1 | squish::kColourClusterFit, 8)->Unit(benchmark::kMillisecond)->UseRealTime();
	BENCHMARK_CAPTURE(BM_SquishBC15, BC3_fast_vs_range_8, FormatBC3RGBAu8n, Image::FlagFast, squish::kDxt5 | squish::kColourRangeFit, 8)->Unit(benchmark::kMillisecond)->UseRealTime();
	BENCHMARK_CAPTURE(BM_SquishBC15, BC3_vs_cluster_8, FormatBC3RGBAu8n, Image::FlagNone, squish::kDxt5 | squish::kColourClusterFit, 8)->Unit(benchmark::kMillisecond)->UseRealTime();
	BENCHMARK_CAPTURE(BM_SquishBC15, BC4_8, FormatBC4Ru8n, Image::FlagNone, squish::kBc4, 8)->Unit(benchmark::kMillisecond)->UseRealTime();
	BENCHMARK_CAPTURE(BM_SquishBC15, BC5_8, FormatBC5RGu8n, Image::FlagNone, squish::kBc5, 8)->Unit(benchmark::kMillisecond)->UseRealTime();

	// Both decoders read the same blocks, made once by our encoder before timing, so the squish
	// flag has to name the same block layout as the format.
	void BM_SquishDecode(benchmark::State &state, Format format, int squish_flags) {
		constexpr uint32_t Size = 512;
		Image blocks = image_coder_bc15.encode(format, NorvaneBench::coderImage("wizard", Size), Image::FlagFast, &pool(8));
		std::vector<uint8_t> rgba((size_t)Size * Size * 4);
		// ours allocates its output per call: freed blocks stay mapped for the next
		NorvaneBench::HeapBlocks heap(rgba.size() * 4);
		using Clock = std::chrono::steady_clock;
		double our_time = 0.0, peer_time = 0.0;
		for(auto _ : state) {
			Clock::time_point t0 = Clock::now();
			// The image lives until the end of the iteration, so releasing it falls after the last
			// clock reading and into neither sum.
			Image pixels = image_coder_bc15.decode(FormatRGBAu8n, blocks, Image::FlagNone, nullptr);
			Clock::time_point t1 = Clock::now();
			squish::DecompressImage(rgba.data(), (int)Size, (int)Size, blocks.getData(), squish_flags);
			Clock::time_point t2 = Clock::now();
			benchmark::DoNotOptimize(pixels.getData());
			benchmark::DoNotOptimize(rgba.data());
			our_time += std::chrono::duration<double>(t1 - t0).count();
			peer_time += std::chrono::duration<double>(t2 - t1).count();
		}
		double pixels = (double)state.iterations() * Size * Size * 1e-6;
		state.counters["ours MPix/s"] = pixels / our_time;
		state.counters["squish MPix/s"] = pixels / peer_time;
		state.counters["ours/squish"] = our_time / peer_time;
	}

	// Encoded from RGBA and decoded to RGBA on both sides, hence the BC1 format with alpha here.
	// Real time isn't requested, as the decoding runs on one thread.
	BENCHMARK_CAPTURE(BM_SquishDecode, BC1, FormatBC1RGBAu8n, squish::kDxt1)->Unit(benchmark::kMillisecond);
	BENCHMARK_CAPTURE(BM_SquishDecode, BC3, FormatBC3RGBAu8n, squish::kDxt5)->Unit(benchmark::kMillisecond);
#endif

	// Our time is measured here around the encoder, while the peer's is the figure returned by
	// runNvcompress.
	void BM_NvcompressBC15(benchmark::State &state, const char *name, const char *option, Format format, Image::Flags flags) {
		constexpr uint32_t Size = 1024;
		constexpr uint32_t Workers = 1;
		if(access("/usr/bin/nvcompress", X_OK) != 0) {
			state.SkipWithError("no nvcompress");
			return;
		}
		Image rgba = NorvaneBench::coderImage(name, Size);
		Image src = (get_source(format) == FormatRGBAu8n) ? rgba : rgba.toFormat(get_source(format));
		Image ours, peer;
		using Clock = std::chrono::steady_clock;
		double our_time = 0.0, peer_time = 0.0;
		for(auto _ : state) {
			Clock::time_point t0 = Clock::now();
			ours = image_coder_bc15.encode(format, src, flags, &pool(Workers));
			// The clock is read before the peer's input is prepared, so that conversion isn't
			// charged to us.
			our_time += std::chrono::duration<double>(Clock::now() - t0).count();
			benchmark::DoNotOptimize(ours.getData());
			// nvcompress codes BC4 from the alpha channel
			Image input = to_rgba(src);
			// Copies red into alpha, four bytes per pixel. Without it alpha would be the constant
			// 255 from to_rgba, and the peer would code a flat image.
			if(format == FormatBC4Ru8n) for(size_t i = 0; i < input.getDataSize(); i += 4) input.getData()[i + 3] = input.getData()[i];
			peer_time += NorvaneBench::runNvcompress(input, option, peer, format);
		}
		// No time means that the peer gave no result; leaving here also keeps the divisions and
		// the PSNR below from using it. With the single iteration registered below, the sum is
		// that one run's time.
		if(peer_time <= 0.0) {
			state.SkipWithError("nvcompress failed");
			return;
		}
		double pixels = (double)state.iterations() * Size * Size * 1e-6;
		state.counters["ours MPix/s"] = pixels / our_time;
		state.counters["nv MPix/s"] = pixels / peer_time;
		state.counters["ours/nv"] = our_time / peer_time;
		state.counters["ours PSNR"] = psnr(src, ours);
		state.counters["nv PSNR"] = psnr(src, peer);
	}

	// One iteration is fixed because each one starts an external process. The reported real time
	// includes that process and its files, so speeds should be read from the counters. The option
	// string and our flag must be changed together: "-fast" goes with FlagFast.
	BENCHMARK_CAPTURE(BM_NvcompressBC15, BC1_wizard, "wizard", "-bc1", FormatBC1RGBu8n, Image::FlagNone)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
	BENCHMARK_CAPTURE(BM_NvcompressBC15, BC1_fast_wizard, "wizard", "-bc1 -fast", FormatBC1RGBu8n, Image::FlagFast)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
	BENCHMARK_CAPTURE(BM_NvcompressBC15, BC1_logo, "logo", "-bc1", FormatBC1RGBu8n, Image::FlagNone)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
	BENCHMARK_CAPTURE(BM_NvcompressBC15, BC1_granite, "granite", "-bc1", FormatBC1RGBu8n, Image::FlagNone)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
	BENCHMARK_CAPTURE(BM_NvcompressBC15, BC3_wizard, "wizard", "-bc3", FormatBC3RGBAu8n, Image::FlagNone)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
	BENCHMARK_CAPTURE(BM_NvcompressBC15, BC4_wizard, "wizard", "-bc4", FormatBC4Ru8n, Image::FlagNone)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
	BENCHMARK_CAPTURE(BM_NvcompressBC15, BC5_wizard, "wizard", "-bc5", FormatBC5RGu8n, Image::FlagNone)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
