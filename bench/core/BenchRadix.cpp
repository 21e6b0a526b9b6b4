// RadixMap against std::map and std::unordered_map: inserting, finding and
// erasing the same shuffled 32-bit keys, dense (0..n-1) and sparse (spread
// over the whole key range).
#include <algorithm>
#include <map>
#include <random>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>

#include <core/PelkRadix.h>

using namespace Pelk;

namespace {

	constexpr uint32_t Size = 100000;

	// The values index the sets array in keys(), so their order must match the order of its two
	// initializers.
	enum Keys { Dense, Sparse };

	const std::vector<uint32_t> &keys(Keys kind) {
		static const std::vector<uint32_t> sets[2] = {
			[] {
				std::vector<uint32_t> k(Size);
				for(uint32_t i = 0; i < Size; i++) k[i] = i;
				// Both sets have the same size and are shuffled with the same seed, so they get
				// the same permutation: the sparse key at any position is the dense key there
				// times 2654435761, modulo 2^32. Only the spread of the keys differs between the
				// two cases.
				std::shuffle(k.begin(), k.end(), std::mt19937(1));
				return k;
			}(),
			[] {
				std::vector<uint32_t> k(Size);
				for(uint32_t i = 0; i < Size; i++) k[i] = i * 2654435761u;
				std::shuffle(k.begin(), k.end(), std::mt19937(1));
				return k;
			}(),
		};
		return sets[kind];
	}

	struct RadixAdapter {
		RadixMap<uint32_t, uint32_t, 32> map;
		// append() takes only the key, and the value is then stored through what it returns.
		void insert(uint32_t key, uint32_t value) { *map.append(key) = value; }
		bool find(uint32_t key) const { return (bool)map.find(key); }
		void erase(uint32_t key) { map.remove(key); }
	};
	struct MapAdapter {
		std::map<uint32_t, uint32_t> map;
		void insert(uint32_t key, uint32_t value) { map[key] = value; }
		bool find(uint32_t key) const { return map.find(key) != map.end(); }
		void erase(uint32_t key) { map.erase(key); }
	};
	// Nothing is reserved up front, so the insertion time includes the rehashing done as the table
	// grows.
	struct HashAdapter {
		std::unordered_map<uint32_t, uint32_t> map;
		void insert(uint32_t key, uint32_t value) { map[key] = value; }
		bool find(uint32_t key) const { return map.find(key) != map.end(); }
		void erase(uint32_t key) { map.erase(key); }
	};

	// Reads the shared keys by reference because it leaves their order alone. Destroying the
	// filled container falls inside the timing.
	template <class Adapter, Keys Kind> void bench_insert(benchmark::State &state) {
		const std::vector<uint32_t> &k = keys(Kind);
		for(auto _ : state) {
			Adapter adapter;
			for(uint32_t i = 0; i < Size; i++) adapter.insert(k[i], i);
			benchmark::DoNotOptimize(adapter.map);
		}
		state.SetItemsProcessed(state.iterations() * Size);
	}

	template <class Adapter, Keys Kind> void bench_find(benchmark::State &state) {
		// A copy, since the shuffle below must not reorder the static set that the other
		// benchmarks use.
		std::vector<uint32_t> k = keys(Kind);
		Adapter adapter;
		for(uint32_t i = 0; i < Size; i++) adapter.insert(k[i], i);
		std::shuffle(k.begin(), k.end(), std::mt19937(2));
		for(auto _ : state) {
			uint32_t found = 0;
			for(uint32_t key : k) found += adapter.find(key);
			benchmark::DoNotOptimize(found);
		}
		state.SetItemsProcessed(state.iterations() * Size);
	}

	// Each iteration erases all keys from a freshly filled container. Filling and deleting happen
	// with timing paused, which is why the adapter is a heap object with an explicit delete.
	template <class Adapter, Keys Kind> void bench_erase(benchmark::State &state) {
		const std::vector<uint32_t> &k = keys(Kind);
		std::vector<uint32_t> order = k;
		std::shuffle(order.begin(), order.end(), std::mt19937(3));
		for(auto _ : state) {
			state.PauseTiming();
			Adapter *adapter = new Adapter();
			for(uint32_t i = 0; i < Size; i++) adapter->insert(k[i], i);
			state.ResumeTiming();
			for(uint32_t key : order) adapter->erase(key);
			state.PauseTiming();
			delete adapter;
			state.ResumeTiming();
		}
		state.SetItemsProcessed(state.iterations() * Size);
	}

} // namespace

// Registers one operation on one key set for all three containers. OPERATION is pasted into the
// function name and the string literals join, so (insert, "Insert", Dense, "dense") registers
// bench_insert under "Radix/Insert/dense/Pelk" and two sibling names. The macro ends in its own
// semicolon, so its uses have none.
#define BENCH_RADIX(OPERATION, NAME, KIND, KIND_NAME) \
	BENCHMARK_TEMPLATE(bench_##OPERATION, RadixAdapter, KIND)->Name("Radix/" NAME "/" KIND_NAME "/Pelk")->Unit(benchmark::kMillisecond); \
	BENCHMARK_TEMPLATE(bench_##OPERATION, MapAdapter, KIND)->Name("Radix/" NAME "/" KIND_NAME "/std::map")->Unit(benchmark::kMillisecond); \
	BENCHMARK_TEMPLATE(bench_##OPERATION, HashAdapter, KIND)->Name("Radix/" NAME "/" KIND_NAME "/std::unordered_map")->Unit(benchmark::kMillisecond);

BENCH_RADIX(insert, "Insert", Dense, "dense")
BENCH_RADIX(find, "Find", Dense, "dense")
BENCH_RADIX(erase, "Erase", Dense, "dense")
BENCH_RADIX(insert, "Insert", Sparse, "sparse")
BENCH_RADIX(find, "Find", Sparse, "sparse")
BENCH_RADIX(erase, "Erase", Sparse, "sparse")
