// Pooled objects against the global new, the spin lock against std::mutex,
// and a message dropped by the log level against an empty call.
#include <mutex>
#include <vector>

#include <benchmark/benchmark.h>

#include <BenchRatio.h>

#include <core/PelkAllocator.h>
#include <core/PelkLog.h>

using namespace Pelk;

namespace {

	// the same 48-byte record, pooled and plain
	struct PlainRecord {
		explicit PlainRecord(uint64_t v) : value(v) {}
		uint64_t value;
		uint64_t words[5] = {};
	};
	struct PooledRecord : public SmallAllocator<PooledRecord, 1024, Allocator> {
		explicit PooledRecord(uint64_t v) : value(v) {}
		uint64_t value;
		uint64_t words[5] = {};
	};

	// a batch of live objects per iteration, freed in the order they were made
	constexpr uint32_t Batch = 64;

	template <class Record> void bench_new_delete(benchmark::State &state) {
		Record *records[Batch];
		for(auto _ : state) {
			for(uint32_t i = 0; i < Batch; i++) records[i] = new Record(i);
			benchmark::DoNotOptimize(records);
			for(uint32_t i = 0; i < Batch; i++) delete records[i];
		}
		state.SetItemsProcessed(state.iterations() * Batch);
	}

	void BM_SmallAllocator(benchmark::State &state) {
		bench_new_delete<PooledRecord>(state);
	}
	void BM_GlobalNew(benchmark::State &state) {
		bench_new_delete<PlainRecord>(state);
	}

	// a document's worth of objects per thread, made and then freed: the
	// pools are made and given back as the documents come and go
	constexpr uint32_t Document = 4096;

	template <class Record> void bench_document(benchmark::State &state) {
		std::vector<Record*> records(Document);
		for(auto _ : state) {
			for(uint32_t i = 0; i < Document; i++) records[i] = new Record(i);
			benchmark::DoNotOptimize(records.data());
			for(uint32_t i = 0; i < Document; i++) delete records[i];
		}
		state.SetItemsProcessed(state.iterations() * Document);
	}

	void BM_SmallAllocatorDocument(benchmark::State &state) {
		bench_document<PooledRecord>(state);
	}
	void BM_GlobalNewDocument(benchmark::State &state) {
		bench_document<PlainRecord>(state);
	}

	void BM_SpinLock(benchmark::State &state) {
		SpinLock lock;
		uint64_t counter = 0;
		for(auto _ : state) {
			lock.lock();
			counter++;
			lock.unlock();
		}
		benchmark::DoNotOptimize(counter);
	}
	void BM_StdMutex(benchmark::State &state) {
		std::mutex mutex;
		uint64_t counter = 0;
		for(auto _ : state) {
			mutex.lock();
			counter++;
			mutex.unlock();
		}
		benchmark::DoNotOptimize(counter);
	}

	__attribute__((noinline)) void empty_printf(Log::Level level, const char *format, ...) {
		benchmark::DoNotOptimize(level);
		benchmark::DoNotOptimize(format);
	}

	void BM_LogDropped(benchmark::State &state) {
		Log::Level old = Log::getLevel();
		Log::setLevel(Log::Error);
		uint32_t value = 0;
		for(auto _ : state) {
			Log::printf(Log::Verbose, "Bench::log(): value %u\n", value++);
		}
		Log::setLevel(old);
	}
	void BM_EmptyCall(benchmark::State &state) {
		uint32_t value = 0;
		for(auto _ : state) {
			empty_printf(Log::Verbose, "Bench::log(): value %u\n", value++);
		}
	}

} // namespace

BENCHMARK(BM_SmallAllocator)->Threads(1)->Threads(2)->Threads(4);
BENCHMARK(BM_GlobalNew)->Threads(1)->Threads(2)->Threads(4);
BENCHMARK(BM_SmallAllocatorDocument)->Threads(1)->Threads(2)->Threads(4);
BENCHMARK(BM_GlobalNewDocument)->Threads(1)->Threads(2)->Threads(4);
BENCHMARK(BM_SpinLock);
BENCHMARK(BM_StdMutex);
BENCHMARK(BM_LogDropped);
BENCHMARK(BM_EmptyCall);

// our time / the peer's, printed after the runs
NORVANE_BENCH_RATIO("BM_SmallAllocator", "BM_GlobalNew");
NORVANE_BENCH_RATIO("BM_SmallAllocatorDocument", "BM_GlobalNewDocument");
NORVANE_BENCH_RATIO("BM_SpinLock", "BM_StdMutex");
NORVANE_BENCH_RATIO("BM_LogDropped", "BM_EmptyCall");
