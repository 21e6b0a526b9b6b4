// Array against std::vector on the same work, and the counted allocator
// against malloc/free. Each pair runs on the same sizes.
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <BenchRatio.h>

#include <core/PelkArray.h>

namespace {

	// Each loop here has a twin that does the same steps on the standard counterpart. The append
	// loops build their container from empty inside the timed iteration, so growth and destruction
	// are part of the result. The insert and remove loops fill theirs once beforehand and restore
	// its length every time, so they measure a steady state. The strings in the ratio lines at the
	// end must match the registered function names.
	constexpr uint32_t NumAppends = 4096;
	constexpr uint32_t NumElements = 1024;

	// positions of a fixed pseudo-random sequence
	uint32_t next_position(uint32_t &state, uint32_t range) {
		// Unsigned arithmetic wraps modulo 2^32, which keeps the sequence going without undefined
		// overflow.
		state = state * 1664525u + 1013904223u;
		// The low bits of such a generator repeat soonest, so 8 are dropped first. From state 1
		// the new state is 1015568748, shifted it is 3967065, and modulo 1024 that gives position
		// 89. The range must not be zero.
		return (state >> 8) % range;
	}

	void BM_ArrayAppend(benchmark::State &state) {
		for(auto _ : state) {
			Pelk::Array<uint32_t> array;
			for(uint32_t i = 0; i < NumAppends; i++) array.append(i);
			// Exposing the data pointer keeps the compiler from discarding the appends as dead
			// stores.
			benchmark::DoNotOptimize(array.get());
		}
		state.SetItemsProcessed(state.iterations() * NumAppends);
	}
	void BM_VectorAppend(benchmark::State &state) {
		for(auto _ : state) {
			std::vector<uint32_t> vector;
			for(uint32_t i = 0; i < NumAppends; i++) vector.push_back(i);
			benchmark::DoNotOptimize(vector.data());
		}
		state.SetItemsProcessed(state.iterations() * NumAppends);
	}

	void BM_ArrayAppendString(benchmark::State &state) {
		// 32 characters exceed the inline buffer of the common std::string implementations, so
		// each copy needs its own heap block.
		const std::string value(32, 'x');
		for(auto _ : state) {
			Pelk::Array<std::string> array;
			for(uint32_t i = 0; i < NumElements; i++) array.append(value);
			benchmark::DoNotOptimize(array.get());
		}
		state.SetItemsProcessed(state.iterations() * NumElements);
	}
	void BM_VectorAppendString(benchmark::State &state) {
		const std::string value(32, 'x');
		for(auto _ : state) {
			std::vector<std::string> vector;
			for(uint32_t i = 0; i < NumElements; i++) vector.push_back(value);
			benchmark::DoNotOptimize(vector.data());
		}
		state.SetItemsProcessed(state.iterations() * NumElements);
	}

	// insert in the middle, then drop the last element: the length stays put
	void BM_ArrayInsertMiddle(benchmark::State &state) {
		Pelk::Array<uint32_t> array(NumElements, 1u);
		uint32_t value = 0;
		for(auto _ : state) {
			array.insert(NumElements / 2, value++);
			array.removeBack(1);
			benchmark::DoNotOptimize(array.get());
		}
	}
	void BM_VectorInsertMiddle(benchmark::State &state) {
		std::vector<uint32_t> vector(NumElements, 1u);
		uint32_t value = 0;
		for(auto _ : state) {
			// Inserting at 512 shifts the upper 512 elements. Only the first insert can
			// reallocate, since pop_back keeps the capacity.
			vector.insert(vector.begin() + NumElements / 2, value++);
			vector.pop_back();
			benchmark::DoNotOptimize(vector.data());
		}
	}

	// remove one element at a random place by moving the last one into it
	void BM_ArrayRemoveFast(benchmark::State &state) {
		Pelk::Array<uint32_t> array(NumElements, 1u);
		uint32_t position = 1;
		for(auto _ : state) {
			// The length is back at 1024 before each draw, so a position from 0 to 1023 is in
			// bounds.
			array.removeFast(next_position(position, NumElements), 1);
			// The appended value is the whole generator state, already advanced by the draw above,
			// not the index.
			array.append(position);
			benchmark::DoNotOptimize(array.get());
		}
	}
	void BM_VectorRemoveFast(benchmark::State &state) {
		std::vector<uint32_t> vector(NumElements, 1u);
		uint32_t position = 1;
		for(auto _ : state) {
			uint32_t index = next_position(position, NumElements);
			// For index 1023 this assigns the last element to itself, and pop_back still drops it.
			vector[index] = vector.back();
			vector.pop_back();
			vector.push_back(position);
			benchmark::DoNotOptimize(vector.data());
		}
	}

	void BM_AllocatorPair(benchmark::State &state) {
		size_t size = (size_t)state.range(0);
		for(auto _ : state) {
			void *p = Pelk::Allocator::allocate(size);
			benchmark::DoNotOptimize(p);
			Pelk::Allocator::free(p, size);
		}
	}
	void BM_MallocPair(benchmark::State &state) {
		size_t size = (size_t)state.range(0);
		for(auto _ : state) {
			void *p = malloc(size);
			// Without this use of p, a compiler may remove the malloc and free pair altogether.
			benchmark::DoNotOptimize(p);
			free(p);
		}
	}

} // namespace

BENCHMARK(BM_ArrayAppend);
BENCHMARK(BM_VectorAppend);
BENCHMARK(BM_ArrayAppendString);
BENCHMARK(BM_VectorAppendString);
BENCHMARK(BM_ArrayInsertMiddle);
BENCHMARK(BM_VectorInsertMiddle);
BENCHMARK(BM_ArrayRemoveFast);
BENCHMARK(BM_VectorRemoveFast);
// Both allocator loops need the same sizes here, as each argument becomes a separate run.
BENCHMARK(BM_AllocatorPair)->Arg(64)->Arg(4096);
BENCHMARK(BM_MallocPair)->Arg(64)->Arg(4096);

// our time / the peer's, printed after the runs
NORVANE_BENCH_RATIO("BM_ArrayAppend", "BM_VectorAppend");
NORVANE_BENCH_RATIO("BM_ArrayAppendString", "BM_VectorAppendString");
NORVANE_BENCH_RATIO("BM_ArrayInsertMiddle", "BM_VectorInsertMiddle");
NORVANE_BENCH_RATIO("BM_ArrayRemoveFast", "BM_VectorRemoveFast");
NORVANE_BENCH_RATIO("BM_AllocatorPair", "BM_MallocPair");
