// Resizing an RGBA 8-bit image, 4096x4096 to 1024x1024 (sinc, box, box in
// linear light) and 1024x1024 to 4096x4096 (bilinear, Catmull-Rom), without a
// pool and with pools of 4 and 8 workers, against stb_image_resize (one thread)
// and OpenCV's resize when it is found (1, 2 and 8 threads); mipmap chains of
// a 4096x4096 image against a plain box reduction loop; memcpy of the source
// bytes as the bandwidth limit. Ratios: our time / the peer's time on the same
// line of work (names end in the worker count).
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#ifdef NORVANE_BENCH_STB
	#define STB_IMAGE_RESIZE_IMPLEMENTATION
	#define STB_IMAGE_RESIZE_STATIC
	#include <stb/stb_image_resize.h>
#endif

#ifdef NORVANE_BENCH_OPENCV
	#include <opencv2/core.hpp>
	#include <opencv2/imgproc.hpp>
#endif

#include <core/PelkAsync.h>
#include <foundation/PelkImage.h>

#include "BenchImageHeap.h"

using namespace Pelk;

namespace {

	constexpr uint32_t Large = 4096;
	constexpr uint32_t Small = 1024;

	// room for the sources, the largest output and the temporaries
	struct HeapBlocks : NorvaneBench::HeapBlocks {
		HeapBlocks() : NorvaneBench::HeapBlocks((size_t)Large * Large * 4 * 8) {}
	};

	const Image &source(uint32_t size) {
		static Image large, small;
		Image &image = (size == Large) ? large : small;
		if(!image.isAllocated()) {
			image.create2D(FormatRGBAu8n, size);
			uint8_t *data = image.getData();
			for(uint32_t y = 0; y < size; y++) {
				for(uint32_t x = 0; x < size; x++, data += 4) {
					data[0] = (uint8_t)(x * 255 / size);
					data[1] = (uint8_t)(y * 255 / size);
					data[2] = (uint8_t)((x ^ y) * 7);
					data[3] = (uint8_t)(255 - (x + y) % 64);
				}
			}
		}
		return image;
	}

	// the pool of a worker count; 0 or 1: none (the calling thread)
	Async *pool(uint32_t workers) {
		static Async four, eight;
		if(workers <= 1) return nullptr;
		Async &async = (workers <= 4) ? four : eight;
		if(!async.isInitialized()) async.init((workers <= 4) ? 4 : 8, 1 << 20);
		return &async;
	}

	struct Case { uint32_t from, to; Image::Filter min, mag; Image::Flags flags; };
	const Case cases[] = {
		{ Large, Small, Image::FilterSinc, Image::FilterPoint, Image::FlagNone },
		{ Large, Small, Image::FilterBox, Image::FilterPoint, Image::FlagNone },
		{ Large, Small, Image::FilterBox, Image::FilterPoint, Image::FlagGamma },
		{ Small, Large, Image::FilterPoint, Image::FilterLinear, Image::FlagNone },
		{ Small, Large, Image::FilterPoint, Image::FilterCubic, Image::FlagNone },
	};
	const char *const case_names[] = { "Sinc", "Box", "BoxLinearLight", "Linear", "Cubic" };

	void BM_Resize(benchmark::State &state) {
		const Case &test = cases[state.range(0)];
		const Image &src = source(test.from);
		Async *async = pool((uint32_t)state.range(1));
		HeapBlocks heap;
		src.getResized(Size(test.to, test.to), test.min, test.mag, test.flags, async);
		for(auto _ : state) {
			Image dest = src.getResized(Size(test.to, test.to), test.min, test.mag, test.flags, async);
			benchmark::DoNotOptimize(dest.getData());
		}
		state.SetLabel(case_names[state.range(0)]);
		state.SetBytesProcessed(state.iterations() * (int64_t)test.from * test.from * 4);
	}

#ifdef NORVANE_BENCH_STB
	// stb: Mitchell stands in for the sinc window, which it does not have
	void BM_ResizeStb(benchmark::State &state) {
		const Case &test = cases[state.range(0)];
		const Image &src = source(test.from);
		stbir_filter filters[] = { STBIR_FILTER_MITCHELL, STBIR_FILTER_BOX, STBIR_FILTER_BOX, STBIR_FILTER_TRIANGLE, STBIR_FILTER_CATMULLROM };
		stbir_colorspace space = (test.flags & Image::FlagGamma) ? STBIR_COLORSPACE_SRGB : STBIR_COLORSPACE_LINEAR;
		std::vector<uint8_t> dest((size_t)test.to * test.to * 4);
		for(auto _ : state) {
			stbir_resize_uint8_generic(src.getData(), test.from, test.from, 0, dest.data(), test.to, test.to, 0, 4, 3, 0, STBIR_EDGE_CLAMP, filters[state.range(0)], space, nullptr);
			benchmark::DoNotOptimize(dest.data());
		}
		state.SetLabel(case_names[state.range(0)]);
		state.SetBytesProcessed(state.iterations() * (int64_t)test.from * test.from * 4);
	}
#endif

#ifdef NORVANE_BENCH_OPENCV
	// OpenCV has no linear-light path: the gamma case is its plain area filter
	void BM_ResizeOpenCV(benchmark::State &state) {
		const Case &test = cases[state.range(0)];
		const Image &src = source(test.from);
		int interpolations[] = { cv::INTER_LANCZOS4, cv::INTER_AREA, cv::INTER_AREA, cv::INTER_LINEAR, cv::INTER_CUBIC };
		int threads = cv::getNumThreads();
		cv::setNumThreads((int)state.range(1));
		cv::Mat input((int)test.from, (int)test.from, CV_8UC4, (void*)src.getData());
		HeapBlocks heap;
		for(auto _ : state) {
			cv::Mat output;
			cv::resize(input, output, cv::Size((int)test.to, (int)test.to), 0.0, 0.0, interpolations[state.range(0)]);
			benchmark::DoNotOptimize(output.data);
		}
		cv::setNumThreads(threads);
		state.SetLabel(case_names[state.range(0)]);
		state.SetBytesProcessed(state.iterations() * (int64_t)test.from * test.from * 4);
	}
#endif

	void BM_Mipmaps(benchmark::State &state) {
		const Image &src = source(Large);
		Async *async = pool((uint32_t)state.range(0));
		HeapBlocks heap;
		src.getMipmapped(Image::FilterBox, Image::FlagNone, async);
		for(auto _ : state) {
			Image dest = src.getMipmapped(Image::FilterBox, Image::FlagNone, async);
			benchmark::DoNotOptimize(dest.getData());
		}
		state.SetBytesProcessed(state.iterations() * (int64_t)Large * Large * 4);
	}

	// the peer: every level from the one before, 2x2 sums over 4 with truncation
	void BM_MipmapsPlainLoop(benchmark::State &state) {
		const Image &src = source(Large);
		HeapBlocks heap;
		for(auto _ : state) {
			Image dest(Image::Type2D, FormatRGBAu8n, Size(Large, Large), Image::FlagMipmaps | Image::FlagNoClear);
			memcpy(dest.getData(), src.getData(), src.getDataSize());
			for(uint32_t m = 1; m < dest.getMipmaps(); m++) {
				const uint8_t *s = dest.getData(Slice(Mipmap(m - 1)));
				uint8_t *d = dest.getData(Slice(Mipmap(m)));
				uint32_t width = dest.getWidth(m), height = dest.getHeight(m), src_width = dest.getWidth(m - 1);
				for(uint32_t y = 0; y < height; y++) {
					const uint8_t *row = s + (size_t)y * 2 * src_width * 4;
					for(uint32_t x = 0; x < width; x++, d += 4) {
						const uint8_t *p = row + (size_t)x * 8;
						for(uint32_t c = 0; c < 4; c++) d[c] = (uint8_t)((p[c] + p[4 + c] + p[src_width * 4 + c] + p[src_width * 4 + 4 + c]) / 4);
					}
				}
			}
			benchmark::DoNotOptimize(dest.getData());
		}
		state.SetBytesProcessed(state.iterations() * (int64_t)Large * Large * 4);
	}

	void BM_ResizeMemcpy(benchmark::State &state) {
		const Image &src = source(Large);
		std::vector<uint8_t> dest(src.getDataSize());
		for(auto _ : state) {
			memcpy(dest.data(), src.getData(), dest.size());
			benchmark::DoNotOptimize(dest.data());
		}
		state.SetBytesProcessed(state.iterations() * (int64_t)dest.size());
	}

} // namespace

BENCHMARK(BM_Resize)->ArgsProduct({ { 0, 1, 2, 3, 4 }, { 1, 4, 8 } })->Unit(benchmark::kMillisecond)->UseRealTime();
#ifdef NORVANE_BENCH_STB
BENCHMARK(BM_ResizeStb)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif
#ifdef NORVANE_BENCH_OPENCV
BENCHMARK(BM_ResizeOpenCV)->ArgsProduct({ { 0, 1, 2, 3, 4 }, { 1, 2, 8 } })->Unit(benchmark::kMillisecond)->UseRealTime();
#endif
BENCHMARK(BM_Mipmaps)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MipmapsPlainLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ResizeMemcpy)->Unit(benchmark::kMillisecond)->UseRealTime();
