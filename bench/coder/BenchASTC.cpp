// ASTC encoding and decoding: MPix/s of ours on shared pools of 4 and 8
// workers at FlagFast, default and FlagBest, beside the astcenc tool at its
// matching preset (-fastest, -medium, -thorough) with as many threads, timed
// as wall time of the process less the time of a decoding run of its blocks
// to PNG (its start and image I/O; the whole run when that is more than three
// quarters of it), on ImageMagick's built-in images. Counters: MPix/s, the PSNR of each result,
// and "ours/astcenc" = our time / its time. Debian's astcenc is an SSE2 build.
//
// When libastcenc is linked, the same beside astcenc_compress_image: ours on
// pools of 1, 4 and 8 workers, astcenc on 1, 4 and 8 threads of its own, at
// 4x4, 6x6 and 8x8 on the picture and at 4x4 and 8x8 on the generated HDR image
// (RGBAf16, astcenc's HDR profile); and decoding beside astcenc_decompress_image on one thread,
// both sides in one pre-mapped heap scope (ours allocates its output per call).
// Both results are decoded by our decoder for the PSNR counters; the ratios
// (ours / astcenc) are printed after the runs. The image is
// NORVANE_BENCH_ASTC_SIZE pixels square (256 by default).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include <core/PelkAsync.h>
#include <format/coder/PelkImageASTC.h>
#include <math/PelkFloat.h>

#include <BenchHeap.h>
#include <BenchRatio.h>
#include <BenchThreaded.h>

#include "BenchAstcenc.h"
#include "BenchETC2Images.h"

using namespace Pelk;

namespace {

	using Clock = std::chrono::steady_clock;

	using NorvaneBench::pool;

	// said in the header of the output, beside the numbers
	[[maybe_unused]] const int astcenc_context = [] {
		benchmark::AddCustomContext("astcenc", "Debian's astcenc 4.2 (tool and libastcenc), an SSE2 build");
		return 0;
	}();

	uint32_t image_size() {
		const char *size = getenv("NORVANE_BENCH_ASTC_SIZE");
		uint32_t ret = (size) ? (uint32_t)atoi(size) : 0;
		return (ret >= 16 && ret <= 4096) ? ret : 256;
	}

	// PSNR of the bytes; of HDR blocks the mPSNR of the RGB (exposures 2^-10 to 2^10, gamma 2.2, as the quality table)
	double psnr(const Image &src, const Image &blocks) {
		if(isFloatFormat(blocks.getFormat())) {
			Image decoded = image_coder_astc.decode(FormatRGBAf16, blocks, Image::FlagNone, nullptr);
			const uint16_t *x = (const uint16_t*)src.getData(), *y = (const uint16_t*)decoded.getData();
			size_t pixels = (size_t)src.getWidth() * src.getHeight();
			double sum = 0.0;
			for(size_t i = 0; i < pixels; i++) {
				for(uint32_t c = 0; c < 3; c++) {
					double u = std::max((double)float16_t(x[i * 4 + c]).get(), 0.0), v = std::max((double)float16_t(y[i * 4 + c]).get(), 0.0);
					for(int32_t stop = -10; stop <= 10; stop++) {
						double scale = std::exp2((double)stop);
						double d = std::clamp(255.0 * std::pow(u * scale, 1.0 / 2.2), 0.0, 255.0) - std::clamp(255.0 * std::pow(v * scale, 1.0 / 2.2), 0.0, 255.0);
						sum += d * d;
					}
				}
			}
			double mse = sum / ((double)pixels * 21.0);
			return (mse > 0.0) ? 10.0 * std::log10(3.0 * 255.0 * 255.0 / mse) : 99.0;
		}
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
		const uint32_t Size = image_size();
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
		state.counters["PSNR"] = psnr(src, blocks);
		double peer_psnr = 0.0;
		double peer = astcenc_time(src, format, preset, workers, peer_psnr);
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

	// the blocks the decoding runs read: ours at FlagFast of the LDR picture or the generated HDR image
	const Image &decode_blocks(Format format) {
		static std::map<int, Image> blocks;
		Image &ret = blocks[(int)format];
		if(!ret) {
			Image src = (isFloatFormat(format)) ? NorvaneBench::coderHDRImage(image_size()) : NorvaneBench::coderImage("wizard", image_size());
			ret = image_coder_astc.encode(format, src, Image::FlagFast, &pool(8));
		}
		return ret;
	}

	// room for the decoded pixels of an iteration, kept mapped between iterations
	size_t decode_heap_bytes(const Image &blocks) {
		return (size_t)blocks.getWidth() * blocks.getHeight() * 8 * 4;
	}

	void BM_DecodeASTC(benchmark::State &state, Format format, Format target) {
		const Image &blocks = decode_blocks(format);
		NorvaneBench::HeapBlocks heap(decode_heap_bytes(blocks));
		for(auto _ : state) {
			Image pixels = image_coder_astc.decode(target, blocks, Image::FlagNone, nullptr);
			benchmark::DoNotOptimize(pixels.getData());
		}
		double pixels = (double)blocks.getWidth() * blocks.getHeight() * 1e-6;
		state.counters["MPix/s"] = benchmark::Counter((double)state.iterations() * pixels, benchmark::Counter::kIsRate);
	}

	BENCHMARK_CAPTURE(BM_DecodeASTC, 4x4_bytes, FormatASTC44RGBAu8n, FormatRGBAu8n)->Unit(benchmark::kMillisecond);
	BENCHMARK_CAPTURE(BM_DecodeASTC, 4x4_half, FormatASTC44RGBAu8n, FormatRGBAf16)->Unit(benchmark::kMillisecond);
	BENCHMARK_CAPTURE(BM_DecodeASTC, 4x4_hdr, FormatASTC44RGBAf16, FormatRGBAf16)->Unit(benchmark::kMillisecond);
	BENCHMARK_CAPTURE(BM_DecodeASTC, 8x8_bytes, FormatASTC88RGBAu8n, FormatRGBAu8n)->Unit(benchmark::kMillisecond);

#if NORVANE_BENCH_ASTCENC
	// the same blocks through astcenc_decompress_image (LDR blocks to bytes, HDR ones to half floats)
	void BM_DecodeAstcenc(benchmark::State &state, Format format) {
		const Image &blocks = decode_blocks(format);
		NorvaneBench::HeapBlocks heap(decode_heap_bytes(blocks));
		Image pixels;
		for(auto _ : state) {
			if(!NorvaneBench::astcencDecode(blocks, pixels)) {
				state.SkipWithError("astcenc_decompress_image failed");
				return;
			}
			benchmark::DoNotOptimize(pixels.getData());
		}
		double size = (double)blocks.getWidth() * blocks.getHeight() * 1e-6;
		state.counters["MPix/s"] = benchmark::Counter((double)state.iterations() * size, benchmark::Counter::kIsRate);
	}

	BENCHMARK_CAPTURE(BM_DecodeAstcenc, 4x4_bytes, FormatASTC44RGBAu8n)->Unit(benchmark::kMillisecond);
	BENCHMARK_CAPTURE(BM_DecodeAstcenc, 4x4_hdr, FormatASTC44RGBAf16)->Unit(benchmark::kMillisecond);
	BENCHMARK_CAPTURE(BM_DecodeAstcenc, 8x8_bytes, FormatASTC88RGBAu8n)->Unit(benchmark::kMillisecond);
	NORVANE_BENCH_RATIO("BM_DecodeASTC/4x4_bytes", "BM_DecodeAstcenc/4x4_bytes");
	NORVANE_BENCH_RATIO("BM_DecodeASTC/4x4_hdr", "BM_DecodeAstcenc/4x4_hdr");
	NORVANE_BENCH_RATIO("BM_DecodeASTC/8x8_bytes", "BM_DecodeAstcenc/8x8_bytes");

	// encoding of ours on a pool of workers beside astcenc_compress_image on as many
	// threads, both timed from the start of the work to its end
	// the source of the library pairs: the picture, or the generated HDR image for HDR blocks
	const Image &lib_source(Format format) {
		static Image ldr, hdr;
		Image &ret = (isFloatFormat(format)) ? hdr : ldr;
		if(!ret) ret = (isFloatFormat(format)) ? NorvaneBench::coderHDRImage(image_size()) : NorvaneBench::coderImage("wizard", image_size());
		return ret;
	}

	void BM_EncodeASTCLib(benchmark::State &state, Format format, Image::Flags flags, uint32_t workers) {
		const Image &src = lib_source(format);
		Image blocks;
		for(auto _ : state) {
			Clock::time_point t0 = Clock::now();
			blocks = image_coder_astc.encode(format, src, flags, &pool(workers));
			benchmark::DoNotOptimize(blocks.getData());
			state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
		}
		double pixels = (double)state.iterations() * src.getWidth() * src.getHeight() * 1e-6;
		state.counters["MPix/s"] = benchmark::Counter(pixels, benchmark::Counter::kIsRate);
		state.counters["PSNR"] = psnr(src, blocks);
	}

	void BM_EncodeAstcencLib(benchmark::State &state, Format format, uint32_t preset, uint32_t threads) {
		const Image &src = lib_source(format);
		Image blocks;
		for(auto _ : state) {
			double time = NorvaneBench::astcencEncode(format, src, preset, threads, blocks);
			if(time <= 0.0) {
				state.SkipWithError("astcenc_compress_image failed");
				return;
			}
			state.SetIterationTime(time);
		}
		double pixels = (double)state.iterations() * src.getWidth() * src.getHeight() * 1e-6;
		state.counters["MPix/s"] = benchmark::Counter(pixels, benchmark::Counter::kIsRate);
		state.counters["PSNR"] = psnr(src, blocks);
	}

	// pairs named <block size>_<ours>-<astcenc preset>/<workers or threads>
	[[maybe_unused]] const int encode_pairs = [] {
		static const struct { Format format; const char *size; } formats[] = {
			{ FormatASTC44RGBAu8n, "4x4" }, { FormatASTC66RGBAu8n, "6x6" }, { FormatASTC88RGBAu8n, "8x8" },
			{ FormatASTC44RGBAf16, "4x4_hdr" }, { FormatASTC88RGBAf16, "8x8_hdr" },
		};
		static const struct { Image::Flags flags; const char *name; uint32_t preset; } levels[] = {
			{ Image::FlagFast, "fast-fastest", 0 }, { Image::FlagNone, "default-medium", 2 }, { Image::FlagBest, "best-thorough", 3 },
		};
		for(const auto &format : formats) {
			for(const auto &level : levels) {
				for(uint32_t threads : { 1u, 4u, 8u }) {
					std::string name = std::string(format.size) + "_" + level.name + "/" + std::to_string(threads);
					std::string ours = "BM_EncodeASTCLib/" + name, peer = "BM_EncodeAstcencLib/" + name;
					benchmark::RegisterBenchmark(ours.c_str(), BM_EncodeASTCLib, format.format, level.flags, threads)->Unit(benchmark::kMillisecond)->UseManualTime();
					benchmark::RegisterBenchmark(peer.c_str(), BM_EncodeAstcencLib, format.format, level.preset, threads)->Unit(benchmark::kMillisecond)->UseManualTime();
					NorvaneBench::ratio(ours.c_str(), peer.c_str());
				}
			}
		}
		return 0;
	}();
#endif

} // namespace
