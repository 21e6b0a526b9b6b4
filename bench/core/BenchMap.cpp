// Map against std::map: inserting, finding and erasing the same shuffled keys,
// with 32-bit and string keys.
#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <BenchRatio.h>

#include <core/PelkMap.h>
#include <core/PelkString.h>

using namespace Pelk;

namespace {

	// Number of distinct keys in each set. The multiplier in int_keys() is odd, so multiplying
	// modulo 2^32 maps different indices to different keys: 0 gives 0, 1 gives 2654435761, 2 wraps
	// to 1013904226. No insertion here ever meets a duplicate.
	constexpr uint32_t Size = 100000;

	const std::vector<uint32_t> &int_keys() {
		static const std::vector<uint32_t> keys = [] {
			std::vector<uint32_t> k(Size);
			for(uint32_t i = 0; i < Size; i++) k[i] = i * 2654435761u;
			// The fixed seed gives both containers the same insertion order, in every run.
			std::shuffle(k.begin(), k.end(), std::mt19937(1));
			return k;
		}();
		return keys;
	}
	// Built from int_keys() in the same order, so the string benchmarks follow the integer ones
	// key for key. All strings share a ten-character prefix, which a lexicographic comparison has
	// to pass before it reaches the digits.
	const std::vector<std::string> &text_keys() {
		static const std::vector<std::string> keys = [] {
			std::vector<std::string> k;
			for(uint32_t key : int_keys()) k.push_back("mesh/node_" + std::to_string(key));
			return k;
		}();
		return keys;
	}

	// the same keys in each container's own key type
	template <class Key> std::vector<Key> keys_as();
	// Each specialization returns its own vector, so a benchmark can shuffle its keys without
	// disturbing the shared static sets.
	template <> std::vector<uint32_t> keys_as<uint32_t>() { return int_keys(); }
	template <> std::vector<std::string> keys_as<std::string>() { return text_keys(); }
	template <> std::vector<String> keys_as<String>() {
		std::vector<String> k;
		for(const std::string &s : text_keys()) k.emplace_back(s.c_str());
		return k;
	}

	// Gives Map the same insert, find and erase interface as StdAdapter, so one benchmark body
	// serves both. The map member is public because bench_insert hands it to DoNotOptimize.
	template <class Key> struct PelkAdapter {
		Map<Key, uint32_t> map;
		void insert(const Key &key, uint32_t value) { map.append(key, value); }
		bool find(const Key &key) const { return (bool)map.find(key); }
		void erase(const Key &key) { map.remove(key); }
	};
	template <class Key> struct StdAdapter {
		std::map<Key, uint32_t> map;
		void insert(const Key &key, uint32_t value) { map[key] = value; }
		bool find(const Key &key) const { return map.find(key) != map.end(); }
		void erase(const Key &key) { map.erase(key); }
	};

	// The adapter is created and destroyed inside the timed loop, so the result covers tearing
	// down a full map as well as filling it.
	template <class Adapter, class Key> void bench_insert(benchmark::State &state) {
		std::vector<Key> keys = keys_as<Key>();
		for(auto _ : state) {
			Adapter adapter;
			for(uint32_t i = 0; i < Size; i++) adapter.insert(keys[i], i);
			benchmark::DoNotOptimize(adapter.map);
		}
		state.SetItemsProcessed(state.iterations() * Size);
	}

	template <class Adapter, class Key> void bench_find(benchmark::State &state) {
		std::vector<Key> keys = keys_as<Key>();
		Adapter adapter;
		for(uint32_t i = 0; i < Size; i++) adapter.insert(keys[i], i);
		// Looks the keys up in a different order from the one they were inserted in, so the search
		// doesn't simply retrace the order of the insertions. Every key is present, so only
		// successful lookups are measured.
		std::shuffle(keys.begin(), keys.end(), std::mt19937(2));
		for(auto _ : state) {
			uint32_t found = 0;
			for(const Key &key : keys) found += adapter.find(key);
			benchmark::DoNotOptimize(found);
		}
		state.SetItemsProcessed(state.iterations() * Size);
	}

	// Erasing uses up the map, so each iteration fills a new one with timing paused and then
	// removes every key in a third order, separate from the insertion order.
	template <class Adapter, class Key> void bench_erase(benchmark::State &state) {
		std::vector<Key> keys = keys_as<Key>();
		std::vector<Key> order = keys;
		std::shuffle(order.begin(), order.end(), std::mt19937(3));
		for(auto _ : state) {
			state.PauseTiming();
			// Allocated on the heap so that its destruction can be placed between PauseTiming and
			// ResumeTiming. A local object would be destroyed at the end of the loop body, after
			// timing had resumed.
			Adapter *adapter = new Adapter();
			for(uint32_t i = 0; i < Size; i++) adapter->insert(keys[i], i);
			state.ResumeTiming();
			for(const Key &key : order) adapter->erase(key);
			state.PauseTiming();
			delete adapter;
			state.ResumeTiming();
		}
		state.SetItemsProcessed(state.iterations() * Size);
	}

} // namespace

BENCHMARK_TEMPLATE(bench_insert, PelkAdapter<uint32_t>, uint32_t)->Name("Map/Insert/u32/Pelk")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(bench_insert, StdAdapter<uint32_t>, uint32_t)->Name("Map/Insert/u32/std")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(bench_find, PelkAdapter<uint32_t>, uint32_t)->Name("Map/Find/u32/Pelk")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(bench_find, StdAdapter<uint32_t>, uint32_t)->Name("Map/Find/u32/std")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(bench_erase, PelkAdapter<uint32_t>, uint32_t)->Name("Map/Erase/u32/Pelk")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(bench_erase, StdAdapter<uint32_t>, uint32_t)->Name("Map/Erase/u32/std")->Unit(benchmark::kMillisecond);

// Here the key types differ too: Map is run with String and std::map with std::string, so the
// ratio reflects the string classes as well as the containers.
BENCHMARK_TEMPLATE(bench_insert, PelkAdapter<String>, String)->Name("Map/Insert/String/Pelk")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(bench_insert, StdAdapter<std::string>, std::string)->Name("Map/Insert/String/std")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(bench_find, PelkAdapter<String>, String)->Name("Map/Find/String/Pelk")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(bench_find, StdAdapter<std::string>, std::string)->Name("Map/Find/String/std")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(bench_erase, PelkAdapter<String>, String)->Name("Map/Erase/String/Pelk")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(bench_erase, StdAdapter<std::string>, std::string)->Name("Map/Erase/String/std")->Unit(benchmark::kMillisecond);

// our time / the peer's, printed after the runs
NORVANE_BENCH_RATIO("Map/Insert/u32/Pelk", "Map/Insert/u32/std");
NORVANE_BENCH_RATIO("Map/Find/u32/Pelk", "Map/Find/u32/std");
NORVANE_BENCH_RATIO("Map/Erase/u32/Pelk", "Map/Erase/u32/std");
NORVANE_BENCH_RATIO("Map/Insert/String/Pelk", "Map/Insert/String/std");
NORVANE_BENCH_RATIO("Map/Find/String/Pelk", "Map/Find/String/std");
NORVANE_BENCH_RATIO("Map/Erase/String/Pelk", "Map/Erase/String/std");
