// Buffer range checks, as the recorders run them on every operation, against
// the bare inline comparison, on the same valid ranges.
#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include <BenchRatio.h>

#include <foundation/PelkBuffer.h>

namespace {

	// Gives the abstract buffer just enough to be instantiated: both create() overloads refuse,
	// and only the size set by init() matters to the range check.
	struct BenchRangeBuffer : Pelk::Buffer {
		BenchRangeBuffer() : Buffer(Pelk::Maxu32) { init(FlagStorage, Size, Pelk::FormatUnknown); }
		Platform getPlatform() const override { return PlatformUnknown; }
		bool isCreated() const override { return true; }
		bool create(Flags, size_t, Pelk::Format) override { return false; }
		bool create(Buffer*) override { return false; }
		static constexpr size_t Size = 1 << 20;
	};

	struct BenchRanges {
		BenchRanges() {
			// The fixed seed gives both benchmarks the same 1024 ranges, so they can be compared
			// across runs as well.
			std::mt19937_64 random(1);
			for(size_t &offset : offsets) offset = random() % BenchRangeBuffer::Size;
			// The modulus depends on the offset, so offset + size stays within Size: offset 0
			// allows sizes up to 1048576, and the last offset, 1048575, allows only 0 or 1.
			for(size_t i = 0; i < Num; i++) sizes[i] = random() % (BenchRangeBuffer::Size - offsets[i] + 1);
		}
		static constexpr size_t Num = 1024;
		size_t offsets[Num];
		size_t sizes[Num];
	};

	void BM_BufferRangeCheck(benchmark::State &state) {
		BenchRangeBuffer buffer;
		BenchRanges ranges;
		for(auto _ : state) {
			uint32_t valid = 0;
			for(size_t i = 0; i < BenchRanges::Num; i++) valid += buffer.check(ranges.offsets[i], ranges.sizes[i]);
			benchmark::DoNotOptimize(valid);
		}
		state.SetItemsProcessed(state.iterations() * BenchRanges::Num);
	}
	void BM_InlineRangeCheck(benchmark::State &state) {
		BenchRangeBuffer buffer;
		BenchRanges ranges;
		for(auto _ : state) {
			uint32_t valid = 0;
			size_t total = buffer.getSize();
			// Makes the compiler treat the total as unknown, so it can't fold the comparison
			// against the constant size that the constructor passed in.
			benchmark::DoNotOptimize(total);
			// Neither operand exceeds 1048576, so the addition can't wrap for these ranges.
			for(size_t i = 0; i < BenchRanges::Num; i++) valid += (ranges.offsets[i] < total && ranges.offsets[i] + ranges.sizes[i] <= total);
			benchmark::DoNotOptimize(valid);
		}
		state.SetItemsProcessed(state.iterations() * BenchRanges::Num);
	}
	BENCHMARK(BM_BufferRangeCheck);
	BENCHMARK(BM_InlineRangeCheck);
	NORVANE_BENCH_RATIO("BM_BufferRangeCheck", "BM_InlineRangeCheck");

} // namespace
