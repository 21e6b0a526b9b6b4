// Whole-image format conversions of a 4096 x 4096 RGBA image: u8 to f32, f32
// to f16 and sRGB u8 to linear u16, against a plain C++ loop, Imath's half
// for the half floats, and memcpy of the output bytes between mapped blocks (the bandwidth limit).
// Every variant allocates its output, as toFormat does; the outputs come from
// the heap, which keeps them mapped between iterations, so that page faults
// (very costly on virtual machines) do not hide the conversion itself.

#include <cmath>
#include <cstdlib>
#include <cstring>

#include <benchmark/benchmark.h>

#ifdef NORVANE_BENCH_IMATH
	#include <Imath/half.h>
#endif

#include <foundation/PelkImage.h>

#include <BenchHeap.h>
#include <BenchRatio.h>

using namespace Pelk;

namespace {

	constexpr uint32_t Size = 4096;
	constexpr size_t Elements = (size_t)Size * Size * 4;

	// room for a source and the largest output
	struct HeapBlocks : NorvaneBench::HeapBlocks {
		HeapBlocks() : NorvaneBench::HeapBlocks(Elements * 4 * 3) {}
	};

	const Image &source(Format format) {
		static Image u8, u8s, f32;
		Image &image = (format == FormatRGBAf32) ? f32 : (format == FormatRGBAu8ns) ? u8s : u8;
		if(!image.isAllocated()) {
			image.create2D(format, Size);
			if(format == FormatRGBAf32) {
				float *data = reinterpret_cast<float*>(image.getData());
				for(size_t i = 0; i < Elements; i++) data[i] = (float)(i % 4099) / 1024.0f - 2.0f;
			} else {
				uint8_t *data = image.getData();
				for(size_t i = 0; i < Elements; i++) data[i] = (uint8_t)(i * 7 + (i >> 12));
			}
		}
		return image;
	}

	void convert(benchmark::State &state, Format src_format, Format dest_format) {
		HeapBlocks heap;
		const Image &src = source(src_format);
		// one untimed run maps the heap blocks the timed ones reuse
		src.toFormat(dest_format);
		for(auto _ : state) {
			Image dest = src.toFormat(dest_format);
			benchmark::DoNotOptimize(dest.getData());
		}
		state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)Elements);
	}

	template <class Dest, class Func> void loop(benchmark::State &state, Format src_format, const Func &func) {
		HeapBlocks heap;
		const Image &src = source(src_format);
		Dest *warm = (Dest*)malloc(Elements * sizeof(Dest));
		func(src.getData(), warm);
		free(warm);
		for(auto _ : state) {
			Dest *dest = (Dest*)malloc(Elements * sizeof(Dest));
			func(src.getData(), dest);
			benchmark::DoNotOptimize(dest);
			free(dest);
		}
		state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)Elements);
	}

	void copy(benchmark::State &state, size_t element_size) {
		size_t bytes = Elements * element_size;
		void *src = malloc(bytes), *dest = malloc(bytes);
		// kept from folding into calloc, which defers the clearing to page faults
		benchmark::DoNotOptimize(src);
		benchmark::DoNotOptimize(dest);
		memset(src, 1, bytes);
		memset(dest, 0, bytes);
		for(auto _ : state) {
			memcpy(dest, src, bytes);
			benchmark::DoNotOptimize(dest);
		}
		free(src);
		free(dest);
		state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)Elements);
	}

	/// u8 to f32
	void BM_ConvertU8ToF32(benchmark::State &state) { convert(state, FormatRGBAu8n, FormatRGBAf32); }
	void BM_ConvertU8ToF32_loop(benchmark::State &state) {
		loop<float>(state, FormatRGBAu8n, [](const uint8_t *src, float *dest) {
			for(size_t i = 0; i < Elements; i++) dest[i] = (float)src[i] * (1.0f / 255.0f);
		});
	}
	void BM_ConvertU8ToF32_memcpy(benchmark::State &state) { copy(state, 4); }

	/// f32 to f16
	void BM_ConvertF32ToF16(benchmark::State &state) { convert(state, FormatRGBAf32, FormatRGBAf16); }
#ifdef NORVANE_BENCH_IMATH
	void BM_ConvertF32ToF16_imath(benchmark::State &state) {
		loop<uint16_t>(state, FormatRGBAf32, [](const uint8_t *data, uint16_t *dest) {
			const float *src = reinterpret_cast<const float*>(data);
			for(size_t i = 0; i < Elements; i++) dest[i] = Imath::half(std::fmin(std::fmax(src[i], -65504.0f), 65504.0f)).bits();
		});
	}
	BENCHMARK(BM_ConvertF32ToF16_imath)->Unit(benchmark::kMillisecond);
#endif
	void BM_ConvertF32ToF16_memcpy(benchmark::State &state) { copy(state, 2); }

	/// sRGB u8 to linear u16
	void BM_ConvertSRGBToU16(benchmark::State &state) { convert(state, FormatRGBAu8ns, FormatRGBAu16n); }
	void BM_ConvertSRGBToU16_loop(benchmark::State &state) {
		loop<uint16_t>(state, FormatRGBAu8ns, [](const uint8_t *src, uint16_t *dest) {
			uint16_t colour[256], alpha[256];
			for(uint32_t v = 0; v < 256; v++) {
				float x = v / 255.0f;
				colour[v] = (uint16_t)(((x >= 0.04045f) ? std::pow((x + 0.055f) / 1.055f, 2.4f) : x / 12.92f) * 65535.0f);
				alpha[v] = (uint16_t)(v * 257);
			}
			for(size_t i = 0; i < Elements; i += 4) {
				dest[i + 0] = colour[src[i + 0]];
				dest[i + 1] = colour[src[i + 1]];
				dest[i + 2] = colour[src[i + 2]];
				dest[i + 3] = alpha[src[i + 3]];
			}
		});
	}
	void BM_ConvertSRGBToU16_memcpy(benchmark::State &state) { copy(state, 2); }

	BENCHMARK(BM_ConvertU8ToF32)->Unit(benchmark::kMillisecond);
	BENCHMARK(BM_ConvertU8ToF32_loop)->Unit(benchmark::kMillisecond);
	BENCHMARK(BM_ConvertU8ToF32_memcpy)->Unit(benchmark::kMillisecond);
	BENCHMARK(BM_ConvertF32ToF16)->Unit(benchmark::kMillisecond);
	BENCHMARK(BM_ConvertF32ToF16_memcpy)->Unit(benchmark::kMillisecond);
	BENCHMARK(BM_ConvertSRGBToU16)->Unit(benchmark::kMillisecond);
	BENCHMARK(BM_ConvertSRGBToU16_loop)->Unit(benchmark::kMillisecond);
	BENCHMARK(BM_ConvertSRGBToU16_memcpy)->Unit(benchmark::kMillisecond);

} // namespace

// our time / the peer's, printed after the runs
NORVANE_BENCH_RATIO("BM_ConvertU8ToF32", "BM_ConvertU8ToF32_loop");
NORVANE_BENCH_RATIO("BM_ConvertSRGBToU16", "BM_ConvertSRGBToU16_loop");
#ifdef NORVANE_BENCH_IMATH
NORVANE_BENCH_RATIO("BM_ConvertF32ToF16", "BM_ConvertF32ToF16_imath");
#endif
