// Resizing RGBA images, 8-bit 4096x4096 to 1024x1024 (sinc, box, box in
// linear light) and 1024x1024 to 4096x4096 (bilinear, Catmull-Rom), and at
// texture sizes with the mesh tool's filters (sinc down, Catmull-Rom up) in
// 16-bit and float, on 1 and 4 threads, against stb_image_resize (one thread)
// and OpenCV's resize when it is found (the same thread counts). A peer whose
// filter differs from ours says so in its name. Mipmap chains of a 4096x4096
// image against a plain box reduction loop; memcpy of the source bytes as the
// bandwidth limit. The program prints our time / the peer's time per pair.
#include <cstring>
#include <string>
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

#include <BenchHeap.h>
#include <BenchRatio.h>

using namespace Pelk;

namespace {

	constexpr uint32_t Large = 4096;
	constexpr uint32_t Small = 1024;

	// room for the sources, the largest output and the temporaries
	struct HeapBlocks : NorvaneBench::HeapBlocks {
		HeapBlocks() : NorvaneBench::HeapBlocks((size_t)Large * Large * 4 * 8) {}
	};

	// the pattern of a source image at a size and format (RGBA 8-bit, 16-bit or float)
	const Image &source(uint32_t size, Format format) {
		static Image images[3][2];
		uint32_t kind = (format == FormatRGBAu8n) ? 0 : (format == FormatRGBAu16n) ? 1 : 2;
		Image &image = images[kind][(size == Large) ? 0 : 1];
		if(!image.isAllocated() || image.getWidth() != size) {
			image.create2D(format, size);
			uint8_t *data = image.getData();
			for(uint32_t y = 0; y < size; y++) {
				for(uint32_t x = 0; x < size; x++) {
					uint32_t value[4] = { x * 255 / size, y * 255 / size, ((x ^ y) * 7) & 255, 255 - (x + y) % 64 };
					for(uint32_t c = 0; c < 4; c++) {
						if(kind == 0) *data++ = (uint8_t)value[c];
						else if(kind == 1) { uint16_t v = (uint16_t)(value[c] * 257 + (x & 7)); memcpy(data, &v, 2); data += 2; }
						else { float v = (float)value[c] / 255.0f; memcpy(data, &v, 4); data += 4; }
					}
				}
			}
		}
		return image;
	}

	// the pool of a worker count; 0 or 1: none (the calling thread)
	Async *pool(uint32_t workers) {
		static Async four;
		if(workers <= 1) return nullptr;
		if(!four.isInitialized()) four.init(4, 1 << 20);
		return &four;
	}

	struct Case {
		const char *name;
		uint32_t from, to;
		Format format;
		Image::Filter min, mag;
		Image::Flags flags;
	};
	const Case cases[] = {
		{ "Sinc", Large, Small, FormatRGBAu8n, Image::FilterSinc, Image::FilterPoint, Image::FlagNone },
		{ "Box", Large, Small, FormatRGBAu8n, Image::FilterBox, Image::FilterPoint, Image::FlagNone },
		{ "BoxLinearLight", Large, Small, FormatRGBAu8n, Image::FilterBox, Image::FilterPoint, Image::FlagGamma },
		{ "Linear", Small, Large, FormatRGBAu8n, Image::FilterPoint, Image::FilterLinear, Image::FlagNone },
		{ "Cubic", Small, Large, FormatRGBAu8n, Image::FilterPoint, Image::FilterCubic, Image::FlagNone },
		{ "SincTexture", 2048, Small, FormatRGBAu8n, Image::FilterSinc, Image::FilterPoint, Image::FlagNone },
		{ "SincTexture16", 2048, Small, FormatRGBAu16n, Image::FilterSinc, Image::FilterPoint, Image::FlagNone },
		{ "SincTextureFloat", 2048, Small, FormatRGBAf32, Image::FilterSinc, Image::FilterPoint, Image::FlagNone },
		{ "CubicTexture", 512, 2048, FormatRGBAu8n, Image::FilterSinc, Image::FilterCubic, Image::FlagNone },
		{ "CubicTexture16", 512, 2048, FormatRGBAu16n, Image::FilterSinc, Image::FilterCubic, Image::FlagNone },
		{ "CubicTextureFloat", 512, 2048, FormatRGBAf32, Image::FilterSinc, Image::FilterCubic, Image::FlagNone },
	};
	constexpr uint32_t NumCases = sizeof(cases) / sizeof(cases[0]);

	int64_t source_bytes(const Case &test) {
		return (int64_t)test.from * test.from * 4 * ((test.format == FormatRGBAu8n) ? 1 : (test.format == FormatRGBAu16n) ? 2 : 4);
	}

	void BM_Resize(benchmark::State &state, const Case &test) {
		const Image &src = source(test.from, test.format);
		Async *async = pool((uint32_t)state.range(0));
		HeapBlocks heap;
		src.getResized(Size(test.to, test.to), test.min, test.mag, test.flags, async);
		for(auto _ : state) {
			Image dest = src.getResized(Size(test.to, test.to), test.min, test.mag, test.flags, async);
			benchmark::DoNotOptimize(dest.getData());
		}
		state.SetBytesProcessed(state.iterations() * source_bytes(test));
	}

	bool magnifies(const Case &test) { return test.to > test.from; }

#ifdef NORVANE_BENCH_STB
	// stb has no Lanczos window: Mitchell stands in for sinc, and says so
	stbir_filter stb_filter(const Case &test) {
		if(magnifies(test)) return (test.mag == Image::FilterLinear) ? STBIR_FILTER_TRIANGLE : STBIR_FILTER_CATMULLROM;
		return (test.min == Image::FilterSinc) ? STBIR_FILTER_MITCHELL : STBIR_FILTER_BOX;
	}
	const char *stb_name(const Case &test) {
		switch(stb_filter(test)) {
			case STBIR_FILTER_TRIANGLE: return "stb_Triangle";
			case STBIR_FILTER_CATMULLROM: return "stb_CatmullRom";
			case STBIR_FILTER_MITCHELL: return "stb_Mitchell";
			default: return (test.flags & Image::FlagGamma) ? "stb_BoxSRGB" : "stb_Box";
		}
	}

	void BM_ResizeStb(benchmark::State &state, const Case &test) {
		const Image &src = source(test.from, test.format);
		stbir_colorspace space = (test.flags & Image::FlagGamma) ? STBIR_COLORSPACE_SRGB : STBIR_COLORSPACE_LINEAR;
		HeapBlocks heap;
		std::vector<uint8_t> dest((size_t)test.to * test.to * 16);
		for(auto _ : state) {
			if(test.format == FormatRGBAu8n) stbir_resize_uint8_generic(src.getData(), test.from, test.from, 0, dest.data(), test.to, test.to, 0, 4, 3, 0, STBIR_EDGE_CLAMP, stb_filter(test), space, nullptr);
			else if(test.format == FormatRGBAu16n) stbir_resize_uint16_generic((const stbir_uint16*)src.getData(), test.from, test.from, 0, (stbir_uint16*)dest.data(), test.to, test.to, 0, 4, 3, 0, STBIR_EDGE_CLAMP, stb_filter(test), space, nullptr);
			else stbir_resize_float_generic((const float*)src.getData(), test.from, test.from, 0, (float*)dest.data(), test.to, test.to, 0, 4, 3, 0, STBIR_EDGE_CLAMP, stb_filter(test), space, nullptr);
			benchmark::DoNotOptimize(dest.data());
		}
		state.SetBytesProcessed(state.iterations() * source_bytes(test));
	}
#endif

#ifdef NORVANE_BENCH_OPENCV
	// OpenCV's Lanczos is a fixed 8x8 window (64 taps, not widened when it
	// reduces; ours has up to 36x36 here), its cubic is not Catmull-Rom
	// (a = -0.75) and its area filter has no linear-light mode: the names say so
	int cv_interpolation(const Case &test) {
		if(magnifies(test)) return (test.mag == Image::FilterLinear) ? cv::INTER_LINEAR : cv::INTER_CUBIC;
		return (test.min == Image::FilterSinc) ? cv::INTER_LANCZOS4 : cv::INTER_AREA;
	}
	const char *cv_name(const Case &test) {
		switch(cv_interpolation(test)) {
			case cv::INTER_LINEAR: return "opencv_Linear";
			case cv::INTER_CUBIC: return "opencv_CubicA075";
			case cv::INTER_LANCZOS4: return "opencv_Lanczos8x8";
			default: return (test.flags & Image::FlagGamma) ? "opencv_AreaNotLinearLight" : "opencv_Area";
		}
	}

	void BM_ResizeOpenCV(benchmark::State &state, const Case &test) {
		const Image &src = source(test.from, test.format);
		int threads = cv::getNumThreads();
		cv::setNumThreads((int)state.range(0));
		int type = (test.format == FormatRGBAu8n) ? CV_8UC4 : (test.format == FormatRGBAu16n) ? CV_16UC4 : CV_32FC4;
		cv::Mat input((int)test.from, (int)test.from, type, (void*)src.getData());
		HeapBlocks heap;
		for(auto _ : state) {
			cv::Mat output;
			cv::resize(input, output, cv::Size((int)test.to, (int)test.to), 0.0, 0.0, cv_interpolation(test));
			benchmark::DoNotOptimize(output.data);
		}
		cv::setNumThreads(threads);
		state.SetBytesProcessed(state.iterations() * source_bytes(test));
	}
#endif

	// every case on 1 and 4 threads (stb: 1), with its pairs
	[[maybe_unused]] const int registered = [] {
		static std::vector<std::string> names;
		names.reserve(NumCases * 3);
		for(uint32_t i = 0; i < NumCases; i++) {
			const Case &test = cases[i];
			std::string base = std::string("Resize/") + test.name + "/";
			names.push_back(base + "Pelk");
			const char *ours = names.back().c_str();
			benchmark::RegisterBenchmark(ours, BM_Resize, test)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
#ifdef NORVANE_BENCH_STB
			names.push_back(base + stb_name(test));
			benchmark::RegisterBenchmark(names.back().c_str(), BM_ResizeStb, test)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
			NorvaneBench::ratio(ours, names.back().c_str());
#endif
#ifdef NORVANE_BENCH_OPENCV
			names.push_back(base + cv_name(test));
			benchmark::RegisterBenchmark(names.back().c_str(), BM_ResizeOpenCV, test)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
			NorvaneBench::ratio(ours, names.back().c_str());
#endif
		}
		return 0;
	}();

	void BM_Mipmaps(benchmark::State &state, Image::Flags flags) {
		const Image &src = source(Large, FormatRGBAu8n);
		Async *async = pool((uint32_t)state.range(0));
		HeapBlocks heap;
		src.getMipmapped(Image::FilterBox, flags, async);
		for(auto _ : state) {
			Image dest = src.getMipmapped(Image::FilterBox, flags, async);
			benchmark::DoNotOptimize(dest.getData());
		}
		state.SetBytesProcessed(state.iterations() * (int64_t)Large * Large * 4);
	}

	// the peer: every level from the one before, 2x2 sums over 4 with truncation
	void BM_MipmapsPlainLoop(benchmark::State &state) {
		const Image &src = source(Large, FormatRGBAu8n);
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
		const Image &src = source(Large, FormatRGBAu8n);
		std::vector<uint8_t> dest(src.getDataSize());
		for(auto _ : state) {
			memcpy(dest.data(), src.getData(), dest.size());
			benchmark::DoNotOptimize(dest.data());
		}
		state.SetBytesProcessed(state.iterations() * (int64_t)dest.size());
	}

} // namespace

BENCHMARK_CAPTURE(BM_Mipmaps, Box, Image::FlagNone)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
// in linear light: no peer in this program
BENCHMARK_CAPTURE(BM_Mipmaps, BoxLinearLight, Image::FlagGamma)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MipmapsPlainLoop)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ResizeMemcpy)->Unit(benchmark::kMillisecond)->UseRealTime();
NORVANE_BENCH_RATIO("BM_Mipmaps/Box", "BM_MipmapsPlainLoop");
