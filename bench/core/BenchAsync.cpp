// 10^5 tiny tasks through the pool against a plain pool of std::thread
// workers sharing one mutex-guarded queue, with as many workers (the
// argument: 4 and 8). The first rounds warm the allocator up. Both sides keep
// the heap mapped: the records of 10^5 tasks held until the wait are tens of
// MB, and their page faults would hide the queue work.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include <BenchHeap.h>
#include <BenchRatio.h>

#include <core/NorvaneAsync.h>

namespace {

	constexpr int32_t NumTasks = 100000;

	// the peer: one queue, one mutex, a condition for work and one for completion
	class PlainPool {
	public:
		explicit PlainPool(uint32_t num) {
			for(uint32_t i = 0; i < num; i++) workers.emplace_back([this]() { work(); });
		}
		~PlainPool() {
			{
				std::lock_guard<std::mutex> guard(mutex);
				stopping = true;
			}
			has_work.notify_all();
			for(std::thread &worker : workers) worker.join();
		}

		void run(std::function<void()> job) {
			{
				std::lock_guard<std::mutex> guard(mutex);
				jobs.push_back(std::move(job));
				pending++;
			}
			has_work.notify_one();
		}
		void wait() {
			std::unique_lock<std::mutex> guard(mutex);
			is_done.wait(guard, [this]() { return pending == 0; });
		}

	private:
		void work() {
			std::unique_lock<std::mutex> guard(mutex);
			for(;;) {
				has_work.wait(guard, [this]() { return stopping || !jobs.empty(); });
				if(jobs.empty()) return;
				std::function<void()> job = std::move(jobs.front());
				jobs.pop_front();
				guard.unlock();
				job();
				guard.lock();
				if(--pending == 0) is_done.notify_all();
			}
		}

		std::mutex mutex;
		std::condition_variable has_work;
		std::condition_variable is_done;
		std::deque<std::function<void()>> jobs;
		uint64_t pending = 0;
		bool stopping = false;
		std::vector<std::thread> workers;
	};

	constexpr size_t HeapBytes = (size_t)64 << 20;

	void BM_AsyncTinyTasks(benchmark::State &state) {
		NorvaneBench::HeapBlocks heap(HeapBytes);
		Norvane::Async async;
		async.init((uint32_t)state.range(0));
		std::atomic<int64_t> sum { 0 };
		for(auto _ : state) {
			for(int32_t i = 0; i < NumTasks; i++) {
				Norvane::Async::Task task = async.run();
				task.run(Norvane::makeAsyncFunction([&sum](int32_t value) { sum.fetch_add(value, std::memory_order_relaxed); }, i));
				async.append(task);
			}
			async.wait();
		}
		benchmark::DoNotOptimize(sum.load());
		state.counters["workers"] = async.getNumThreads();
		state.SetItemsProcessed(state.iterations() * NumTasks);
	}

	void BM_PlainPoolTinyTasks(benchmark::State &state) {
		NorvaneBench::HeapBlocks heap(HeapBytes);
		PlainPool pool((uint32_t)state.range(0));
		std::atomic<int64_t> sum { 0 };
		for(auto _ : state) {
			for(int32_t i = 0; i < NumTasks; i++) {
				pool.run([&sum, i]() { sum.fetch_add(i, std::memory_order_relaxed); });
			}
			pool.wait();
		}
		benchmark::DoNotOptimize(sum.load());
		state.SetItemsProcessed(state.iterations() * NumTasks);
	}

	BENCHMARK(BM_AsyncTinyTasks)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(0.5);
	BENCHMARK(BM_PlainPoolTinyTasks)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(0.5);

} // namespace

// our time / the peer's, printed after the runs
NORVANE_BENCH_RATIO("BM_AsyncTinyTasks", "BM_PlainPoolTinyTasks");
