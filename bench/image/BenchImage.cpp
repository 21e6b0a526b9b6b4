// Image creation and whole-image copies of 256 MiB, against malloc with
// memset and memcpy of the same bytes (the bandwidth limit).
#include <cstdlib>
#include <cstring>

#include <benchmark/benchmark.h>

#include <BenchRatio.h>

#include <foundation/PelkImage.h>

using namespace Pelk;

namespace {

	// 8192 x 8192 RGBAu8: 256 MiB
	constexpr uint32_t Size = 8192;
	constexpr size_t Bytes = (size_t)Size * Size * 4;

	void BM_ImageCreate(benchmark::State &state) {
		for(auto _ : state) {
			Image image;
			bool ret = image.create2D(FormatRGBAu8n, Size);
			benchmark::DoNotOptimize(ret);
			benchmark::DoNotOptimize(image.getData());
		}
		state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)Bytes);
	}

	void BM_MallocMemset(benchmark::State &state) {
		for(auto _ : state) {
			void *data = malloc(Bytes);
			// kept from folding into calloc, which defers the clearing to page faults
			benchmark::DoNotOptimize(data);
			memset(data, 0, Bytes);
			benchmark::DoNotOptimize(data);
			free(data);
		}
		state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)Bytes);
	}

	void BM_ImageCopy(benchmark::State &state) {
		Image src, dest;
		src.create2D(FormatRGBAu8n, Size);
		dest.create2D(FormatRGBAu8n, Size);
		for(auto _ : state) {
			bool ret = dest.copy(src, Origin(0, 0), src.getRegion());
			benchmark::DoNotOptimize(ret);
		}
		state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)Bytes);
	}

	void BM_Memcpy(benchmark::State &state) {
		// touched first, as the images are
		void *src = malloc(Bytes), *dest = malloc(Bytes);
		benchmark::DoNotOptimize(src);
		benchmark::DoNotOptimize(dest);
		memset(src, 1, Bytes);
		memset(dest, 0, Bytes);
		for(auto _ : state) {
			memcpy(dest, src, Bytes);
			benchmark::DoNotOptimize(dest);
		}
		free(src);
		free(dest);
		state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)Bytes);
	}

	BENCHMARK(BM_ImageCreate)->Unit(benchmark::kMillisecond);
	BENCHMARK(BM_MallocMemset)->Unit(benchmark::kMillisecond);
	BENCHMARK(BM_ImageCopy)->Unit(benchmark::kMillisecond);
	BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

} // namespace

// our time / the peer's, printed after the runs
NORVANE_BENCH_RATIO("BM_ImageCreate", "BM_MallocMemset");
NORVANE_BENCH_RATIO("BM_ImageCopy", "BM_Memcpy");
