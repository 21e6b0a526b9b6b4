// The compute library on lavapipe (LP_NUM_THREADS=8) against CPU peers on
// the same keys, wall time of one recorded frame with the read-back: the
// radix sort against std::stable_sort, TBB's parallel_sort and boost's
// spreadsort, the bitonic sort (the crossover) and the test suite's plain
// histogram-and-scatter counting sort (8-bit keys); the prefix scan against
// std::exclusive_scan and a copy kernel over the same bytes (the roofline);
// the spatial grid against a CPU counting-sort grid of the same cell keys.
// Keys only: the values are generated (the order variant); pairs: read and moved.
#include <algorithm>
#include <chrono>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/sort/spreadsort/spreadsort.hpp>
#include <tbb/parallel_sort.h>

#include <foundation/PelkBuffer.h>
#include <foundation/PelkCompute.h>
#include <foundation/PelkKernel.h>
#include <foundation/PelkQuery.h>
#include <foundation/vulkan/PelkVKDevice.h>
#include <parallel/PelkBitonicSort.h>
#include <parallel/PelkPrefixScan.h>
#include <parallel/PelkRadixSort.h>
#include <parallel/PelkSpatialGrid.h>
#include <platform/vulkan/PelkVK.h>

#include "../../tests/foundation/vulkan/VKTestSort.h"
#include "../vulkan/BenchVKOffscreen.h"
#include "BenchRatio.h"

namespace {

	using Clock = std::chrono::steady_clock;

	// Times compute work on one shared device and the CPU peers on equal input. The device is
	// created on first use by gpu(), and GPU benchmarks skip when it is null. Each GPU benchmark
	// builds its input words, passes a lambda that records its dispatches to time_frames, and gets
	// the last frame's read-back, which some check for order. The CPU benchmarks generate the same
	// words from the same seed and run plain loops. The environment has to be set before Vulkan is
	// opened, so that the driver sees the thread count when it starts.
	struct Gpu {
		Gpu() {
			setenv("LP_NUM_THREADS", "8", 1);
			BenchVK::setEnvironment(false);
			if(Pelk::VK::retain() && !Pelk::VK::open()) return;
			offscreen.reset(BenchVK::createOffscreen(false));
			if(offscreen) device = std::make_unique<Pelk::VKDevice>(offscreen->getContext(), false);
		}
		// Declared before device, so it is destroyed after it: the device was built on this
		// object's context.
		std::unique_ptr<Pelk::VKOffscreen> offscreen;
		std::unique_ptr<Pelk::Device> device;
	};

	// Constructed on the first call, so a run that selects CPU benchmarks alone does not open
	// Vulkan.
	Gpu &gpu() {
		static Gpu ret;
		return ret;
	}

	// The standard fixes the sequence of mt19937, so a seed and a size give the same keys in each
	// benchmark. The sorts use seed 1, the scans 2 and the grids 3.
	std::vector<uint32_t> random_keys(uint32_t size, uint32_t seed) {
		std::mt19937 random(seed);
		std::vector<uint32_t> ret(size);
		for(uint32_t &key : ret) key = (uint32_t)random();
		return ret;
	}

	/// Runs record over a buffer of words once per iteration (upload, frame,
	/// read-back): the wall time is the benchmark's, the GPU time of the
	/// recorded work (a time query around it) the counter gpu_ms.
	template <class Record> double time_frames(benchmark::State &state, Pelk::Device &device, const std::vector<uint32_t> &words, std::vector<uint32_t> &result, Record record) {
		const Pelk::Buffer::Flags flags = (Pelk::Buffer::Flags)(Pelk::Buffer::FlagStorage | Pelk::Buffer::FlagSource);
		// Sizes are given in bytes, four per word.
		Pelk::Buffer *buffer = device.createBuffer(flags, words.size() * 4, Pelk::FormatUnknown);
		result.resize(words.size());
		double total = 0.0;
		// one untimed frame: the driver builds its pipelines on first use
		{
			// Goes through the same upload and recording as a timed frame, so what is set up on
			// first use is done before the loop. finish waits for it, which keeps its work out of
			// the first measured frame.
			device.setBuffer(buffer, 0, words.data(), words.size() * 4);
			Pelk::Compute *compute = device.createCompute();
			record(compute, buffer);
			delete compute;
			device.flip(nullptr);
			device.finish();
		}
		Pelk::Query *query = device.createQuery(Pelk::Query::TypeTime);
		double gpu = 0.0;
		for(auto _ : state) {
			auto t0 = Clock::now();
			// Uploaded again for each frame, since the recorded work may change the buffer in
			// place; otherwise a second sort would get sorted keys.
			device.setBuffer(buffer, 0, words.data(), words.size() * 4);
			Pelk::Compute *compute = device.createCompute();
			if(query) compute->beginQuery(query);
			record(compute, buffer);
			if(query) compute->endQuery(query);
			// The recording object is deleted before flip, so the frame is complete when it is
			// handed over.
			delete compute;
			device.flip(nullptr);
			// The read-back puts the finished result in host memory, so the wall time covers
			// upload, execution and copy back.
			device.getBuffer(buffer, 0, result.data(), result.size() * 4);
			total += std::chrono::duration<double>(Clock::now() - t0).count();
			if(query) gpu += (double)query->getTime(true) * 1e-6;	// microseconds
		}
		// Waits for the device before the query and the buffer are given up.
		device.finish();
		delete query;
		device.releaseBuffer(buffer);
		// gpu is in seconds by now: a single frame of 2500 microseconds adds 0.0025, which gives
		// 2.5 here. Without a query the counter is left out.
		if(query) state.counters["gpu_ms"] = benchmark::Counter(gpu * 1000.0 / (double)state.iterations());
		return total;
	}

	// range(0) is the base-2 logarithm of the key count and range(1) selects pairs. One sorter is
	// created for both modes, and the flag at dispatch picks the mode.
	void BM_RadixSort(benchmark::State &state) {
		Gpu &g = gpu();
		if(!g.device) return state.SkipWithError("no Vulkan device");
		uint32_t size = 1u << state.range(0);
		bool pairs = state.range(1) != 0;
		// Declared before sort, which is given its address, so it outlives the sorter.
		Pelk::PrefixScan scan;
		Pelk::RadixSort sort;
		if(!sort.create(g.device.get(), (Pelk::RadixSort::Flags)(Pelk::RadixSort::FlagSingle | Pelk::RadixSort::FlagOrder), &scan, size, 256, 1)) return state.SkipWithError("can't create");
		std::vector<uint32_t> words = random_keys(size, 1), result;
		// The buffer holds the keys in its first half and the values 0, 1, 2 and so on in the
		// second. At 2^24 keys that is 128 MiB.
		words.resize(2 * size);
		std::iota(words.begin() + size, words.end(), 0u);
		time_frames(state, *g.device, words, result, [&](Pelk::Compute *compute, Pelk::Buffer *buffer) {
			sort.dispatch(compute, buffer, 0, size, size, (pairs) ? Pelk::RadixSort::FlagNone : Pelk::RadixSort::FlagOrder);
		});
		// Looks at the keys of the last frame, not at the values, and after the timing.
		if(!std::is_sorted(result.begin(), result.begin() + size)) state.SkipWithError("not sorted");
		state.SetItemsProcessed(state.iterations() * size);
	}

	// Same words, layout and modes as BM_RadixSort, so the two times compare directly. This sorter
	// takes no prefix scan.
	void BM_BitonicSort(benchmark::State &state) {
		Gpu &g = gpu();
		if(!g.device) return state.SkipWithError("no Vulkan device");
		uint32_t size = 1u << state.range(0);
		bool pairs = state.range(1) != 0;
		Pelk::BitonicSort sort;
		if(!sort.create(g.device.get(), (Pelk::BitonicSort::Flags)(Pelk::BitonicSort::FlagSingle | Pelk::BitonicSort::FlagOrder), size, 256, 1)) return state.SkipWithError("can't create");
		std::vector<uint32_t> words = random_keys(size, 1), result;
		words.resize(2 * size);
		std::iota(words.begin() + size, words.end(), 0u);
		time_frames(state, *g.device, words, result, [&](Pelk::Compute *compute, Pelk::Buffer *buffer) {
			sort.dispatch(compute, buffer, 0, size, size, (pairs) ? Pelk::BitonicSort::FlagNone : Pelk::BitonicSort::FlagOrder);
		});
		if(!std::is_sorted(result.begin(), result.begin() + size)) state.SkipWithError("not sorted");
		state.SetItemsProcessed(state.iterations() * size);
	}

	// keys only, or (key, value) pairs sorted by key
	template <class Sort> void cpu_sort(benchmark::State &state, Sort sort) {
		uint32_t size = 1u << state.range(0);
		bool pairs = state.range(1) != 0;
		std::vector<uint32_t> keys = random_keys(size, 1);
		std::vector<uint64_t> packed(size);
		for(auto _ : state) {
			if(pairs) {
				// The key is in the high half, so comparing whole words sorts by key and then by
				// position. Key 7 at positions 3 and 5 gives 0x700000003 and 0x700000005, which
				// keeps equal keys in input order even with a sort that is not stable.
				for(uint32_t i = 0; i < size; i++) packed[i] = ((uint64_t)keys[i] << 32) | i;
				sort(packed);
				benchmark::DoNotOptimize(packed.data());
			} else {
				std::vector<uint32_t> copy = keys;
				sort(copy);
				benchmark::DoNotOptimize(copy.data());
			}
		}
		state.SetItemsProcessed(state.iterations() * size);
	}

	void BM_StdStableSort(benchmark::State &state) {
		cpu_sort(state, [](auto &v) { std::stable_sort(v.begin(), v.end()); });
	}
	void BM_TbbParallelSort(benchmark::State &state) {
		cpu_sort(state, [](auto &v) { tbb::parallel_sort(v.begin(), v.end()); });
	}
	void BM_BoostSpreadsort(benchmark::State &state) {
		cpu_sort(state, [](auto &v) { boost::sort::spreadsort::spreadsort(v.begin(), v.end()); });
	}

	// the counting sort of the device test: 8-bit keys, pairs as key | position << 8
	void BM_CountingSort(benchmark::State &state) {
		Gpu &g = gpu();
		if(!g.device) return state.SkipWithError("no Vulkan device");
		uint32_t size = 1u << state.range(0);
		Pelk::Device &device = *g.device;
		Pelk::Kernel *kernels[3] = { device.createKernel(nullptr), device.createKernel(nullptr), device.createKernel(nullptr) };
		const char *sources[3] = { NorvaneTestVK::count_src, NorvaneTestVK::scan_src, NorvaneTestVK::reorder_src };
		// Must match the number of storage buffers bound for each kernel below: two for counting,
		// two for the scan and three for the reorder.
		uint32_t storages[3] = { 2, 2, 3 };
		for(uint32_t i = 0; i < 3; i++) {
			kernels[i]->setUniforms(1).setStorages(storages[i]);
			if(!kernels[i]->createShaderGLSL(sources[i]) || !kernels[i]->create()) return state.SkipWithError("can't create kernels");
		}
		const Pelk::Buffer::Flags flags = (Pelk::Buffer::Flags)(Pelk::Buffer::FlagStorage | Pelk::Buffer::FlagSource);
		Pelk::Buffer *counts = device.createBuffer(flags, 256 * 4, Pelk::FormatUnknown);
		Pelk::Buffer *offsets = device.createBuffer(flags, 256 * 4, Pelk::FormatUnknown);
		Pelk::Buffer *sorted = device.createBuffer(flags, size * 4, Pelk::FormatUnknown);
		std::vector<uint32_t> words = random_keys(size, 1), result;
		// The low 8 bits are the key and the upper 24 the position, so key 0x1f at position 3
		// becomes 0x31f. This holds positions below 2^24.
		for(uint32_t i = 0; i < size; i++) words[i] = (words[i] & 255u) | (i << 8);
		std::vector<uint32_t> zeros(256, 0), out(size);
		time_frames(state, device, words, result, [&](Pelk::Compute *compute, Pelk::Buffer *buffer) {
			uint32_t parameters[4] = { size, 0, 0, 0 };
			// Reset as part of each recorded frame, so the counts of the previous one do not carry
			// over.
			compute->setBuffer(counts, zeros.data(), 256 * 4);
			compute->setKernel(kernels[0]);
			compute->setUniformData(0, parameters, sizeof(parameters));
			compute->setStorageBuffers(0, { buffer, counts });
			compute->dispatch(size, 1, 1);
			// The next kernel reads what this one wrote, so each pass ends with a barrier on its
			// output: counts, then offsets, then sorted.
			compute->barrier(counts);
			// The scan runs over the 256 counters and not over the keys; the parameter goes back
			// to the key count for the reorder.
			parameters[0] = 256;
			compute->setKernel(kernels[1]);
			compute->setUniformData(0, parameters, sizeof(parameters));
			compute->setStorageBuffers(0, { counts, offsets });
			compute->dispatch(1, 1, 1);
			compute->barrier(offsets);
			parameters[0] = size;
			compute->setKernel(kernels[2]);
			compute->setUniformData(0, parameters, sizeof(parameters));
			compute->setStorageBuffers(0, { buffer, offsets, sorted });
			// One invocation for each of the 256 key values.
			compute->dispatch(256, 1, 1);
			compute->barrier(sorted);
		});
		// The kernels and buffers are released after the device has finished with the frames that
		// used them.
		device.finish();
		for(Pelk::Kernel *kernel : kernels) delete kernel;
		for(Pelk::Buffer *buffer : { counts, offsets, sorted }) device.releaseBuffer(buffer);
		state.SetItemsProcessed(state.iterations() * size);
	}
	// the same keys through the radix sort: 8 bits, one digit pair
	void BM_RadixSort8(benchmark::State &state) {
		Gpu &g = gpu();
		if(!g.device) return state.SkipWithError("no Vulkan device");
		uint32_t size = 1u << state.range(0);
		Pelk::PrefixScan scan;
		Pelk::RadixSort sort;
		if(!sort.create(g.device.get(), (Pelk::RadixSort::Flags)(Pelk::RadixSort::FlagSingle | Pelk::RadixSort::FlagOrder), &scan, size, 256, 1)) return state.SkipWithError("can't create");
		std::vector<uint32_t> words = random_keys(size, 1), result;
		for(uint32_t i = 0; i < size; i++) words[i] = (words[i] & 255u) | (i << 8);
		words.resize(2 * size);
		time_frames(state, *g.device, words, result, [&](Pelk::Compute *compute, Pelk::Buffer *buffer) {
			// The last argument limits the sort to the low 8 bits. There is no order check on
			// whole words, as the positions above the key break it: 0x500 (key 0, position 5)
			// rightly comes before 0x201 (key 1, position 2).
			sort.dispatch(compute, buffer, 0, size, size, Pelk::RadixSort::FlagOrder, 8);
		});
		state.SetItemsProcessed(state.iterations() * size);
	}

	// Scans the words in place. Throughput is in bytes, counted once per word, the same way as in
	// the copy kernel and the CPU scan.
	void BM_PrefixScan(benchmark::State &state) {
		Gpu &g = gpu();
		if(!g.device) return state.SkipWithError("no Vulkan device");
		uint32_t size = 1u << state.range(0);
		Pelk::PrefixScan scan;
		if(!scan.create(g.device.get(), Pelk::PrefixScan::FlagSingle, 1024, 1)) return state.SkipWithError("can't create");
		std::vector<uint32_t> words = random_keys(size, 2), result;
		time_frames(state, *g.device, words, result, [&](Pelk::Compute *compute, Pelk::Buffer *buffer) {
			scan.dispatch(compute, buffer, 0, size);
		});
		state.SetBytesProcessed(state.iterations() * size * 4);
	}

	// Each invocation reads and writes one uvec4, four words, so the kernel touches each byte of
	// the buffer once in each direction. The test on size keeps invocations past the end of the
	// data from writing, as the groups are 256 wide.
	const char *copy_src =
		"layout(local_size_x = 256) in;\n"
		"layout(std140, binding = 0) uniform Parameters { uint size; };\n"
		"layout(std430, binding = 1) buffer Data { uvec4 data[]; };\n"
		"void main() {\n"
		"	uint i = gl_GlobalInvocationID.x;\n"
		"	if(i * 4u < size) data[i] = data[i] + uvec4(1u);\n"
		"}\n";

	void BM_CopyKernel(benchmark::State &state) {
		Gpu &g = gpu();
		if(!g.device) return state.SkipWithError("no Vulkan device");
		uint32_t size = 1u << state.range(0);
		Pelk::Kernel *kernel = g.device->createKernel(nullptr);
		kernel->setUniforms(1).setStorages(1, Pelk::BindFlagFixed);
		if(!kernel->createShaderGLSL(copy_src) || !kernel->create()) return state.SkipWithError("can't create kernel");
		std::vector<uint32_t> words = random_keys(size, 2), result;
		time_frames(state, *g.device, words, result, [&](Pelk::Compute *compute, Pelk::Buffer *buffer) {
			uint32_t parameters[4] = { size, 0, 0, 0 };
			compute->setKernel(kernel);
			compute->setUniformData(0, parameters, sizeof(parameters));
			compute->setStorageBuffer(0, buffer, 0, 0);
			// A quarter of the word count, as an invocation handles four words: 65536 words need
			// 16384 invocations, or 64 groups. The sizes used are powers of two from 2^16 up, so
			// nothing is left over.
			compute->dispatch(size / 4, 1, 1);
			compute->barrier(buffer);
		});
		g.device->finish();
		delete kernel;
		state.SetBytesProcessed(state.iterations() * size * 4);
	}

	void BM_StdExclusiveScan(benchmark::State &state) {
		uint32_t size = 1u << state.range(0);
		std::vector<uint32_t> words = random_keys(size, 2), result(size);
		for(auto _ : state) {
			// The start value 0u also sets the type of the sum to 32 bits, so it wraps modulo
			// 2^32.
			std::exclusive_scan(words.begin(), words.end(), result.begin(), 0u);
			benchmark::DoNotOptimize(result.data());
		}
		state.SetBytesProcessed(state.iterations() * size * 4);
	}

	// 10^6 cell keys of 16 bits; the grid's layout: keys, indices, two range words per key
	constexpr uint32_t GridSize = 1000000, GridBits = 16;

	// Masks the keys to 0..65535 and appends zeros for the indices and the ranges, 2131072 words
	// in all. A cell without keys keeps the range 0, 0 in the CPU version.
	std::vector<uint32_t> grid_words() {
		std::vector<uint32_t> ret = random_keys(GridSize, 3);
		for(uint32_t &key : ret) key &= (1u << GridBits) - 1;
		ret.resize(2 * GridSize + 2 * (1u << GridBits), 0);
		return ret;
	}

	void BM_SpatialGrid(benchmark::State &state) {
		Gpu &g = gpu();
		if(!g.device) return state.SkipWithError("no Vulkan device");
		// The three are chained by pointers, grid to sort and sort to scan, and so are declared in
		// the order that destroys the user before what it uses.
		Pelk::PrefixScan scan;
		Pelk::RadixSort sort;
		Pelk::SpatialGrid grid;
		if(!sort.create(g.device.get(), Pelk::RadixSort::FlagSingle, &scan, GridSize, 256, 1) || !grid.create(g.device.get(), &sort, 256)) return state.SkipWithError("can't create");
		std::vector<uint32_t> words = grid_words(), result;
		time_frames(state, *g.device, words, result, [&](Pelk::Compute *compute, Pelk::Buffer *buffer) {
			grid.dispatch(compute, buffer, 0, GridSize, GridBits);
		});
		if(!std::is_sorted(result.begin(), result.begin() + GridSize)) state.SkipWithError("not sorted");
		state.SetItemsProcessed(state.iterations() * GridSize);
	}

	// histogram, exclusive scan, stable scatter of the indices, the ranges of the keys that occur
	void counting_sort_grid(std::vector<uint32_t> &words, std::vector<uint32_t> &counts) {
		const uint32_t n = GridSize, a = GridSize, cells = 1u << GridBits;
		std::fill(counts.begin(), counts.end(), 0u);
		for(uint32_t i = 0; i < n; i++) counts[words[i]]++;
		uint32_t sum = 0;
		for(uint32_t k = 0; k < cells; k++) {
			uint32_t count = counts[k];
			if(count) {
				// Ranges are stored as positions in the whole word array and not within the index
				// part. If 10 keys come before cell 5 and it has 3, words 2000010 and 2000011 get
				// 1000010 and 1000013.
				words[2 * a + 2 * k] = a + sum;
				words[2 * a + 2 * k + 1] = a + sum + count;
			}
			// Replaces the count by the number of keys before this cell, which is why the count
			// was saved first.
			counts[k] = sum;
			sum += count;
		}
		// Going through i in ascending order keeps equal keys in input order. A cell starting at
		// 10 with 3 keys fills a + 10 to a + 12 and leaves 13 in its counter. It needs the
		// unsorted keys, so it has to come before they are overwritten.
		for(uint32_t i = 0; i < n; i++) words[a + counts[words[i]]++] = i;
		// the keys are cell numbers: after the scatter counts[k] is the end of k's run
		for(uint32_t k = 0, begin = 0; k < cells; k++) {
			// Writes the sorted keys from the runs instead of moving them. For an empty cell
			// counts[k] equals begin and nothing is written.
			std::fill(words.begin() + begin, words.begin() + counts[k], k);
			begin = counts[k];
		}
	}

	// Restores the unsorted words in each iteration, and this copy is timed, much as the GPU side
	// uploads its words in each frame.
	void BM_CountingSortGrid(benchmark::State &state) {
		const std::vector<uint32_t> source = grid_words();
		std::vector<uint32_t> words, counts(1u << GridBits);
		for(auto _ : state) {
			words = source;
			counting_sort_grid(words, counts);
			benchmark::DoNotOptimize(words.data());
		}
		state.SetItemsProcessed(state.iterations() * GridSize);
	}

	// 2^16 to 2^24 keys, keys only (0) and pairs (1)
	void sort_sizes(benchmark::internal::Benchmark *b) {
		// Six runs per sort. Applying the same list to all five keeps their sizes and modes
		// matched for the ratios below.
		for(int64_t log : { 16, 20, 24 }) for(int64_t pairs : { 0, 1 }) b->Args({ log, pairs });
		b->Unit(benchmark::kMillisecond)->Iterations(3);
	}
	BENCHMARK(BM_RadixSort)->Apply(sort_sizes);
	BENCHMARK(BM_BitonicSort)->Apply(sort_sizes);
	BENCHMARK(BM_StdStableSort)->Apply(sort_sizes);
	BENCHMARK(BM_TbbParallelSort)->Apply(sort_sizes);
	BENCHMARK(BM_BoostSpreadsort)->Apply(sort_sizes);
	NORVANE_BENCH_RATIO("BM_RadixSort", "BM_StdStableSort");
	NORVANE_BENCH_RATIO("BM_RadixSort", "BM_TbbParallelSort");
	NORVANE_BENCH_RATIO("BM_RadixSort", "BM_BoostSpreadsort");
	NORVANE_BENCH_RATIO("BM_RadixSort", "BM_BitonicSort");
	// the counting sort's reorder loops over every key per value: small sizes only
	BENCHMARK(BM_CountingSort)->Arg(16)->Unit(benchmark::kMillisecond)->Iterations(3);
	// The same single size as BM_CountingSort, so the ratio compares equal inputs.
	BENCHMARK(BM_RadixSort8)->Arg(16)->Unit(benchmark::kMillisecond)->Iterations(3);
	NORVANE_BENCH_RATIO("BM_RadixSort8", "BM_CountingSort");
	// DenseRange steps by 4 and gives 2^16, 2^20 and 2^24 words, the same for the scan and both of
	// its peers.
	BENCHMARK(BM_PrefixScan)->DenseRange(16, 24, 4)->Unit(benchmark::kMillisecond)->Iterations(5);
	BENCHMARK(BM_CopyKernel)->DenseRange(16, 24, 4)->Unit(benchmark::kMillisecond)->Iterations(5);
	BENCHMARK(BM_StdExclusiveScan)->DenseRange(16, 24, 4)->Unit(benchmark::kMillisecond)->Iterations(5);
	NORVANE_BENCH_RATIO("BM_PrefixScan", "BM_CopyKernel");
	NORVANE_BENCH_RATIO("BM_PrefixScan", "BM_StdExclusiveScan");
	BENCHMARK(BM_SpatialGrid)->Unit(benchmark::kMillisecond)->Iterations(5);
	BENCHMARK(BM_CountingSortGrid)->Unit(benchmark::kMillisecond)->Iterations(5);
	NORVANE_BENCH_RATIO("BM_SpatialGrid", "BM_CountingSortGrid");

} // namespace
