// Image creation and whole-image copies of 256 MiB, against malloc with
// memset and memcpy of the same bytes (the bandwidth limit); bilinear sampler
// reads of an RGBA 8-bit image at 2^20 scattered positions against a plain
// bilinear loop over the same bytes (no format dispatch, no edge modes).
#include <cstdlib>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include <BenchRatio.h>

#include <foundation/PelkImage.h>
#include <foundation/PelkImageSampler.h>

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

	constexpr uint32_t SampleSize = 1024;
	constexpr uint32_t NumSamples = 1 << 20;

	const Image &sample_image() {
		static Image image;
		if(!image.isAllocated()) {
			image.create2D(FormatRGBAu8n, SampleSize);
			uint8_t *data = image.getData();
			for(size_t i = 0; i < image.getDataSize(); i++) data[i] = (uint8_t)(i * 7 + (i >> 12));
		}
		return image;
	}

	// positions inside the image, away from the edges
	const std::vector<double> &sample_positions() {
		static std::vector<double> positions;
		if(positions.empty()) {
			uint32_t state = 1;
			for(uint32_t i = 0; i < NumSamples * 2; i++) {
				state = state * 1664525u + 1013904223u;
				positions.push_back(1.0 + (double)(state >> 8) / 16777216.0 * (SampleSize - 3));
			}
		}
		return positions;
	}

	void BM_SamplerLinear(benchmark::State &state) {
		const Image &image = sample_image();
		const std::vector<double> &positions = sample_positions();
		ImageSampler sampler;
		if(!sampler.create(image, image.getSlice())) { state.SkipWithError("no sampler"); return; }
		for(auto _ : state) {
			float sum = 0.0f;
			for(uint32_t i = 0; i < NumSamples; i++) sum += sampler.get2D(positions[i * 2], positions[i * 2 + 1], false, Image::FilterLinear).fv[0];
			benchmark::DoNotOptimize(sum);
		}
		state.SetItemsProcessed((int64_t)state.iterations() * NumSamples);
	}

	// the peer: four texels of the first channel mixed by the fractions
	void BM_PlainBilinearLoop(benchmark::State &state) {
		const Image &image = sample_image();
		const std::vector<double> &positions = sample_positions();
		const uint8_t *data = image.getData();
		for(auto _ : state) {
			float sum = 0.0f;
			for(uint32_t i = 0; i < NumSamples; i++) {
				double x = positions[i * 2] - 0.5, y = positions[i * 2 + 1] - 0.5;
				uint32_t x0 = (uint32_t)x, y0 = (uint32_t)y;
				float fx = (float)(x - x0), fy = (float)(y - y0);
				const uint8_t *p = data + ((size_t)y0 * SampleSize + x0) * 4;
				float top = p[0] + (p[4] - p[0]) * fx;
				float bottom = p[SampleSize * 4] + (p[SampleSize * 4 + 4] - p[SampleSize * 4]) * fx;
				sum += (top + (bottom - top) * fy) / 255.0f;
			}
			benchmark::DoNotOptimize(sum);
		}
		state.SetItemsProcessed((int64_t)state.iterations() * NumSamples);
	}

	BENCHMARK(BM_ImageCreate)->Unit(benchmark::kMillisecond);
	BENCHMARK(BM_MallocMemset)->Unit(benchmark::kMillisecond);
	BENCHMARK(BM_ImageCopy)->Unit(benchmark::kMillisecond);
	BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
	BENCHMARK(BM_SamplerLinear)->Unit(benchmark::kMillisecond);
	BENCHMARK(BM_PlainBilinearLoop)->Unit(benchmark::kMillisecond);

} // namespace

// our time / the peer's, printed after the runs
NORVANE_BENCH_RATIO("BM_ImageCreate", "BM_MallocMemset");
NORVANE_BENCH_RATIO("BM_ImageCopy", "BM_Memcpy");
NORVANE_BENCH_RATIO("BM_SamplerLinear", "BM_PlainBilinearLoop");
