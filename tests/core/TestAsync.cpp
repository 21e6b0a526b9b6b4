// Task pool: worker count, placement, order, waiting, cancelling, clearing,
// queue compaction and concurrent use. Functions that must stay on a worker
// block on an Event the test sets; nothing sleeps for a time.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <numeric>
#include <sched.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include <core/NorvaneAsync.h>
#include <core/PelkAsync.h>
#include <core/PelkLog.h>

using Norvane::Async;
using Norvane::makeAsyncFunction;

using NorvaneTest::ErrorLines;

namespace {

	constexpr uint64_t worker(uint32_t index) { return (uint64_t)1 << index; }

	// One-shot flag to block on.
	class Event {
	public:
		void set() {
			{
				std::lock_guard<std::mutex> guard(mutex);
				value = true;
			}
			condition.notify_all();
		}
		void wait() {
			std::unique_lock<std::mutex> guard(mutex);
			condition.wait(guard, [this] { return value; });
		}

	private:
		std::mutex mutex;
		std::condition_variable condition;
		bool value = false;
	};

	// Function that blocks its worker until the event is set.
	Norvane::AsyncFunctionBase *block_on(Event &event, Event *started = nullptr) {
		return makeAsyncFunction([&event, started]() {
			if(started) started->set();
			event.wait();
		});
	}

	uint32_t expected_workers(uint32_t num) {
		return std::clamp(num, Pelk::Async::MinThreads, Pelk::Async::MaxThreads);
	}

} // namespace

TEST(Async, WorkerCountFollowsRequestAndAffinity) {
	cpu_set_t set;
	CPU_ZERO(&set);
	ASSERT_EQ(sched_getaffinity(0, sizeof(set), &set), 0);
	EXPECT_EQ(Async::getNumCores(), (uint32_t)CPU_COUNT(&set));

	struct { uint32_t request; uint32_t workers; } cases[] = {
		{ 0, expected_workers(Async::getNumCores()) },
		{ 1, 4 },
		{ 3, 4 },
		{ 5, 5 },
		{ 1000, 64 },
	};
	for(const auto &c : cases) {
		Async async;
		EXPECT_TRUE(async.init(c.request));
		EXPECT_TRUE(async.isInitialized());
		EXPECT_EQ(async.getNumThreads(), c.workers) << "request " << c.request;
		EXPECT_TRUE(async.shutdown());
		EXPECT_FALSE(async.isInitialized());
		EXPECT_EQ(async.getNumThreads(), 0u);
	}
}

TEST(Async, ExactInitHasNoMinimum) {
	struct { uint32_t request; uint32_t workers; } cases[] = {
		{ 1, 1 },
		{ 3, 3 },
		{ 1000, 64 },
	};
	for(const auto &c : cases) {
		Pelk::Async async;
		ASSERT_TRUE(async.initExact(c.request, 1048576));
		EXPECT_EQ(async.getNumThreads(), c.workers) << "request " << c.request;
		// every task lands on a worker that exists and runs
		std::atomic<uint32_t> done { 0 };
		std::vector<Pelk::Async::Task> tasks;
		for(uint32_t i = 0; i < 8; i++) {
			tasks.push_back(async.run(Pelk::makeAsyncFunction([&done]() { done++; })));
			EXPECT_LT(tasks.back().index(), c.workers);
		}
		EXPECT_TRUE(async.wait(tasks.data(), (uint32_t)tasks.size()));
		EXPECT_EQ(done.load(), 8u);
		EXPECT_TRUE(async.shutdown());
	}
}

TEST(AsyncDeathTest, OneProcessorGivesFourWorkers) {
	// in a child process restricted to the first processor it may use
	EXPECT_EXIT({
		cpu_set_t set;
		CPU_ZERO(&set);
		sched_getaffinity(0, sizeof(set), &set);
		int first = 0;
		while(!CPU_ISSET(first, &set)) first++;
		CPU_ZERO(&set);
		CPU_SET(first, &set);
		if(sched_setaffinity(0, sizeof(set), &set) != 0) _exit(2);
		Async async;
		async.init();
		fprintf(stderr, "cores %u workers %u\n", Async::getNumCores(), async.getNumThreads());
		async.shutdown();
		fflush(stderr);
		_exit(0);
	}, testing::ExitedWithCode(0), "cores 1 workers 4");
}

TEST(Async, HandleCreatesThePoolOnFirstUse) {
	Async async;
	EXPECT_TRUE(async.isValidPtr());
	EXPECT_FALSE(async);
	EXPECT_EQ(async.getCountPtr(), 0u);
	EXPECT_FALSE(async.isInitialized());
	EXPECT_TRUE(async);
	EXPECT_EQ(async.getCountPtr(), 1u);
	EXPECT_TRUE(async.isOwnerPtr());
	// a pool without workers has nothing to wait for
	EXPECT_TRUE(async.check());
	EXPECT_TRUE(async.wait());
}

TEST(Async, MaskWithoutWorkerGivesEmptyTask) {
	Async idle;
	Async async;
	ASSERT_TRUE(async.init(4));
	struct { Async *pool; uint64_t mask; } cases[] = {
		{ &idle, ~(uint64_t)0 },
		{ &async, 0 },
		{ &async, 0xf0 },
		{ &async, worker(33) },
	};
	for(const auto &c : cases) {
		ErrorLines errors;
		Async::Task task = c.pool->run(c.mask);
		EXPECT_TRUE(task.empty()) << std::hex << c.mask;
		EXPECT_FALSE(task);
		EXPECT_EQ(errors.lines, std::vector<std::string> { "Async::create(): can't get thread\n" });
	}
	{
		// the 32-bit mask repeats for the workers above 31
		ErrorLines errors;
		EXPECT_TRUE(async.run(0x10u).empty());
		EXPECT_EQ(async.run(0x4u).index(), 2u);
		EXPECT_EQ(errors.lines.size(), 1u);
	}
	EXPECT_TRUE(async.wait());
	EXPECT_EQ(async.getNumThreads(), 4u);
}

TEST(Async, NewTaskGoesToTheLeastLoadedWorker) {
	Async async;
	ASSERT_TRUE(async.init(4));
	Event event;
	// equal loads: the lowest index
	Async::Task first = async.run();
	EXPECT_EQ(first.index(), 0u);
	first.run(block_on(event));
	first.run(block_on(event));
	Async::Task second = async.run();
	EXPECT_EQ(second.index(), 1u);
	second.run(block_on(event));
	EXPECT_EQ(async.run().index(), 2u);
	EXPECT_EQ(async.run(worker(0) | worker(1)).index(), 1u);
	event.set();
	EXPECT_TRUE(async.wait());
}

TEST(Async, FunctionsOfATaskRunInOrderOnOneWorker) {
	Async async;
	ASSERT_TRUE(async.init(4));
	Event event;
	std::vector<int32_t> order;
	std::vector<std::thread::id> threads;
	auto record = [&order, &threads](int32_t index) {
		order.push_back(index);
		threads.push_back(std::this_thread::get_id());
		return index * 10;
	};
	Async::Task task = async.run();
	task.run(makeAsyncFunction(record, 0));
	task.run(makeAsyncFunction(record, 1));
	task.run(makeAsyncFunction([&event]() { event.wait(); return true; }));
	EXPECT_EQ(task.size(), 3u);

	EXPECT_TRUE(task.wait(2));
	EXPECT_TRUE(task.check(2));
	EXPECT_EQ(*(int32_t*)task.get(1), 10);
	// the third blocks its worker
	EXPECT_FALSE(task.check(3));
	EXPECT_FALSE(task.check());
	EXPECT_FALSE(async.check());
	EXPECT_FALSE(async.check(&task, 1));

	event.set();
	EXPECT_TRUE(task.wait());
	EXPECT_TRUE(task.check());
	EXPECT_TRUE(async.check());
	EXPECT_EQ(order, (std::vector<int32_t> { 0, 1 }));
	ASSERT_EQ(threads.size(), 2u);
	EXPECT_EQ(threads[0], threads[1]);
	EXPECT_NE(threads[0], std::this_thread::get_id());
	EXPECT_EQ(*(int32_t*)task.get(0), 0);
	EXPECT_TRUE(task.getBool(2));
}

TEST(Async, TasksOfDifferentWorkersRunInParallel) {
	Async async;
	ASSERT_TRUE(async.init(4));
	Event first;
	Event second;
	// each function waits for the other one's event: both must run at once
	Async::Task a = async.run(worker(0));
	Async::Task b = async.run(worker(1));
	a.run(makeAsyncFunction([&first, &second]() { first.set(); second.wait(); }));
	b.run(makeAsyncFunction([&first, &second]() { second.set(); first.wait(); }));
	Norvane::Array<Async::Task> tasks = { a, b };
	EXPECT_TRUE(async.wait(tasks));
	EXPECT_TRUE(async.check(tasks));
}

TEST(Async, CancelSkipsQueuedFunctions) {
	Async async;
	ASSERT_TRUE(async.init(4));
	Event event;
	Event started;
	std::atomic<int32_t> ran { 0 };
	auto count = [&ran]() { ran++; };
	Async::Task task = async.run();
	task.run(block_on(event, &started));
	task.run(makeAsyncFunction(count));
	task.run(makeAsyncFunction(count));
	started.wait();
	task.cancel();
	event.set();
	// the skipped functions count as finished: the wait returns
	EXPECT_TRUE(task.wait());
	EXPECT_TRUE(task.check());
	EXPECT_TRUE(async.wait());
	EXPECT_EQ(ran, 0);
	EXPECT_EQ(task.size(), 3u);
}

TEST(Async, ClearWaitsForTheRunningFunction) {
	Async async;
	ASSERT_TRUE(async.init(4));
	Event go;
	Event started;
	Event release;
	std::atomic<bool> finished { false };
	std::atomic<int32_t> ran { 0 };
	Async::Task task = async.run(worker(0));
	Async::Task other = async.run(worker(1));
	// worker 1 holds a load of 2: one running, one queued
	other.run(block_on(release));
	other.run(makeAsyncFunction([]() { }));
	// the first function ends only once clear() has taken the other two
	// entries off worker 0 (load 3 down to 1), which a new task's placement shows
	task.run(makeAsyncFunction([&]() {
		go.wait();
		started.set();
		while(async.run(worker(0) | worker(1)).index() != 0) { }
		finished = true;
	}));
	task.run(makeAsyncFunction([&ran]() { ran++; }));
	task.run(makeAsyncFunction([&ran]() { ran++; }));
	go.set();
	started.wait();

	bool finished_first = false;
	std::thread clearer([&]() {
		task.clear();
		finished_first = finished;
	});
	clearer.join();
	EXPECT_TRUE(finished_first);
	EXPECT_EQ(task.size(), 0u);

	// the task is usable again, and the cleared functions never run
	task.run(makeAsyncFunction([&ran]() { ran += 10; }));
	EXPECT_TRUE(task.wait());
	release.set();
	EXPECT_TRUE(async.wait());
	EXPECT_EQ(ran, 10);
}

TEST(Async, LongQueueRunsInOrder) {
	// more entries than the queue keeps before it drops the consumed ones
	constexpr int32_t Count = 20000;
	Async async;
	ASSERT_TRUE(async.init(4));
	Event event;
	std::vector<int32_t> order;
	order.reserve(Count);
	Async::Task blocker = async.run(worker(0));
	blocker.run(block_on(event));
	Async::Task task = async.run(worker(0));
	for(int32_t i = 0; i < Count; i++) {
		task.run(makeAsyncFunction([&order](int32_t index) { order.push_back(index); }, i));
	}
	EXPECT_EQ(task.size(), (uint32_t)Count);
	event.set();
	EXPECT_TRUE(task.wait());
	std::vector<int32_t> expected(Count);
	std::iota(expected.begin(), expected.end(), 0);
	EXPECT_TRUE(order == expected);

	// the queue goes on working after the compaction
	task.run(makeAsyncFunction([&order]() { order.push_back(-1); }));
	EXPECT_TRUE(async.wait());
	EXPECT_EQ(order.size(), (size_t)Count + 1);
	EXPECT_EQ(order.back(), -1);
}

TEST(Async, AppendKeepsTasksUntilWaitOrClear) {
	Async async;
	ASSERT_TRUE(async.init(4));
	Event event;
	std::atomic<int32_t> ran { 0 };
	auto count = [&ran]() { ran++; };
	Async::Task blocker = async.run(worker(0));
	blocker.run(block_on(event));
	{
		// behind the blocker; without append its functions go with the last Task
		Async::Task dropped = async.run(worker(0));
		dropped.run(makeAsyncFunction(count));
		Async::Task kept = async.run(worker(0));
		kept.run(makeAsyncFunction(count));
		kept.run(makeAsyncFunction(count));
		async.append(kept);
		Async::Task done = async.run(worker(1));
		done.run(makeAsyncFunction([]() { }));
		EXPECT_TRUE(done.wait());
		async.append(done);
	}
	EXPECT_EQ(async.getNumTasks(), 2u);
	EXPECT_EQ(async.getNumTasks(true), 1u);
	event.set();
	EXPECT_TRUE(async.wait());
	EXPECT_EQ(ran, 2);
	EXPECT_EQ(async.getNumTasks(), 0u);

	Async::Task task = async.run();
	async.append(task);
	async.append(Async::Task());
	EXPECT_EQ(async.getNumTasks(), 1u);
	async.clear();
	EXPECT_EQ(async.getNumTasks(), 0u);
}

TEST(Async, DroppedTasksLeaveNoTraceOnTheirWorker) {
	// A task let go of right after its function ran may still be the one its
	// worker took last; the pool's check() and wait() visit that task, and
	// must not find it once it is gone (under ASan a stale one is reported).
	Async async;
	ASSERT_TRUE(async.init(4));
	std::atomic<int32_t> ran { 0 };
	int32_t finished = 0;
	for(uint32_t round = 0; round < 400; round++) {
		{
			Async::Task task = async.run(worker(round & 3));
			task.run(makeAsyncFunction([&ran]() { ran++; }));
			// every other task is dropped before it may have run
			if(round & 1) {
				EXPECT_TRUE(task.wait());
				finished++;
			}
		}
		if(round & 2) async.check();
		else EXPECT_TRUE(async.wait());
	}
	EXPECT_TRUE(async.wait());
	EXPECT_GE(ran, finished);
	EXPECT_LE(ran, 400);
}

TEST(Async, TaskClearedWhileAnotherThreadQueues) {
	// run() stores the function, then queues its entry: a clear() in between
	// leaves an entry without a function, which must leave with the task
	Async async;
	ASSERT_TRUE(async.init(4));
	std::atomic<int32_t> ran { 0 };
	for(uint32_t round = 0; round < 100; round++) {
		Async::Task task = async.run(worker(round & 3));
		std::thread other([&task, &ran]() {
			for(int32_t i = 0; i < 8; i++) task.run(makeAsyncFunction([&ran]() { ran++; }));
		});
		for(int32_t i = 0; i < 8; i++) task.clear();
		other.join();
	}
	EXPECT_TRUE(async.wait());
	EXPECT_LE(ran, 800);
}

TEST(Async, TaskCopiesShareTheRecord) {
	Async async;
	ASSERT_TRUE(async.init(4));
	Async::Task task = async.run();
	Async::Task copy = task;
	EXPECT_TRUE(copy == task);
	copy.run(makeAsyncFunction([]() { return 7; }));
	EXPECT_EQ(task.size(), 1u);
	Async::Task moved = static_cast<Async::Task&&>(copy);
	EXPECT_TRUE(copy.empty());
	EXPECT_TRUE(moved == task);
	EXPECT_TRUE(moved != copy);
	EXPECT_TRUE(moved.wait());
	EXPECT_EQ(*(int32_t*)task.get(0), 7);
}

TEST(Async, TaskOutlivesThePool) {
	ErrorLines errors;
	Async::Task task;
	{
		Async async;
		ASSERT_TRUE(async.init(4));
		task = async.run();
		task.run(makeAsyncFunction([]() { return 3; }));
	}
	// shutdown waited for it
	EXPECT_TRUE(task.check());
	EXPECT_EQ(*(int32_t*)task.get(0), 3);
	// nothing runs it any more: the wait fails instead of blocking
	task.run(makeAsyncFunction([]() { return 4; }));
	EXPECT_FALSE(task.wait());
	EXPECT_FALSE(task.check());
	EXPECT_EQ(errors.lines, std::vector<std::string> { "Async::TaskImpl::wait(): thread is stopped\n" });
}

TEST(Async, InitFailureLeavesAnEmptyPool) {
	ErrorLines errors;
	Pelk::Async async;
	// a stack below the smallest the system accepts
	EXPECT_FALSE(async.init(4, 1));
	EXPECT_FALSE(async.isInitialized());
	ASSERT_EQ(errors.lines.size(), 2u);
	EXPECT_EQ(errors.lines[0].rfind("Thread::run(): can't create thread\n", 0), 0u);
	EXPECT_EQ(errors.lines[1], "Async::init(): can't run 0/4 thread\n");
	EXPECT_TRUE(async.run().empty());
}

TEST(Async, ImplementationFunctionsKeepTheirResults) {
	Pelk::Async async;
	ASSERT_TRUE(async.init(4, 1048576));
	auto add = [](int32_t a, int32_t b) { return a + b; };
	int32_t touched = 0;
	Pelk::Async::Task task = async.run(Pelk::makeAsyncFunction(add, 2, 3), worker(3));
	EXPECT_EQ(task.index(), 3u);
	task.run(Pelk::makeAsyncFunction([&touched]() { touched = 1; }));
	EXPECT_TRUE(task.wait());
	EXPECT_EQ(*task.get<int32_t>(0), 5);
	// a function without a result has no result storage
	EXPECT_EQ(task.getPtr(1), nullptr);
	EXPECT_EQ(touched, 1);
	EXPECT_TRUE(async.shutdown());
}

TEST(Async, ConcurrentProducersAndWaiters) {
	constexpr int32_t Producers = 4;
	constexpr int32_t Tasks = 40;
	constexpr int32_t Functions = 4;
	Async async;
	ASSERT_TRUE(async.init(4));
	std::vector<std::atomic<int32_t>> counts(Producers * Tasks);
	std::atomic<int32_t> failures { 0 };
	std::vector<std::thread> producers;
	for(int32_t p = 0; p < Producers; p++) {
		// each producer uses its own handle on the pool
		producers.emplace_back([&, p, pool = async]() mutable {
			std::vector<Async::Task> mine;
			for(int32_t t = 0; t < Tasks; t++) {
				std::atomic<int32_t> *count = &counts[p * Tasks + t];
				Async::Task task = pool.run();
				for(int32_t f = 0; f < Functions; f++) {
					// each function sees the ones before it
					task.run(makeAsyncFunction([count, f]() { return count->fetch_add(1) == f; }));
				}
				// every other one is handed to the pool
				if(t & 1) pool.append(task);
				else mine.push_back(task);
			}
			for(Async::Task &task : mine) {
				if(!task.wait()) failures++;
				for(int32_t f = 0; f < Functions; f++) {
					if(!task.getBool(f)) failures++;
				}
			}
		});
	}
	for(std::thread &producer : producers) producer.join();
	EXPECT_TRUE(async.wait());
	EXPECT_EQ(failures, 0);
	for(const std::atomic<int32_t> &count : counts) EXPECT_EQ(count, Functions);
}

TEST(AsyncDeathTest, EmptyTaskIsAProgrammingError) {
	Async::Task task;
	EXPECT_CHECK_DEATH(task.clear(), "Async::Task::clear\\(\\): task is null");
	EXPECT_CHECK_DEATH(task.cancel(), "Async::Task::cancel\\(\\): task is null");
	EXPECT_CHECK_DEATH(task.index(), "Async::Task::index\\(\\): task is null");
	EXPECT_CHECK_DEATH(task.size(), "Async::Task::size\\(\\): task is null");
	EXPECT_CHECK_DEATH(task.run(makeAsyncFunction([]() { })), "Async::Task::run\\(\\): task is null");
	EXPECT_CHECK_DEATH(task.check(), "Async::Task::check\\(\\): task is null");
	EXPECT_CHECK_DEATH(task.wait(), "Async::Task::wait\\(\\): task is null");
	EXPECT_CHECK_DEATH(task.get(0), "Async::Task::get\\(\\): task is null");
	EXPECT_CHECK_DEATH(task.getBool(0), "Async::Task::getBool\\(\\): task is null");
	Async async;
	EXPECT_CHECK_DEATH(async.wait(&task, 1), "Async::Task::wait\\(\\): task is null");
	EXPECT_CHECK_DEATH(async.check(&task, 1), "Async::Task::check\\(\\): task is null");
	EXPECT_CHECK_DEATH(async.clonePtr(), "Async::Async::clonePtr\\(\\): can't clone noncopy class");
}

TEST(AsyncDeathTest, ResultOfAFunctionNotRunIsAProgrammingError) {
	Async async;
	ASSERT_TRUE(async.init(4));
	Async::Task task = async.run();
	EXPECT_CHECK_DEATH(task.get(0), "Async::TaskImpl::get\\(\\): function is not ready");
}
