// Pool of worker threads running queued functions.
//
// A task is bound to one worker when it is created (the least loaded one its
// mask allows) and never moves; its functions run one after another, in the
// order they were queued, on that worker. Tasks of different workers run in
// parallel. Each worker consumes an append-only queue of task entries, one
// entry per queued function.
//
// Lock order: the pool's lock, a worker's queue lock, a task's process lock,
// a task's lock.
#pragma once

#include <utility>

#include <core/NorvaneAsync.h>

#include "PelkArray.h"
#include "PelkFunction.h"
#include "PelkThread.h"

namespace Pelk {

	class AsyncThread;

	/// Function object queued on a task: run() is called once on the worker,
	/// get() is the address of its result (null when it has none).
	class AsyncFunctionBase {
	public:
		virtual ~AsyncFunctionBase() { }
		virtual void run() = 0;
		virtual void *get() = 0;
	};

	/// A callable with every argument bound, and its result.
	template <class Form> class AsyncFunction final : public Norvane::AsyncDetail::FunctionCall<AsyncFunctionBase, Function<Form>> {
	public:
		using Norvane::AsyncDetail::FunctionCall<AsyncFunctionBase, Function<Form>>::FunctionCall;
	};

	/// New function object over func with all its arguments.
	template <class F, class... T> inline AsyncFunction<F> *makeAsyncFunction(const F &func, T &&...values) {
		return new AsyncFunction<F>(Function<F>(func, std::forward<T>(values)...));
	}

	class Async {
	public:
		static constexpr uint32_t MinThreads = 4;
		static constexpr uint32_t MaxThreads = 64;

		class TaskImpl;

		/// Counted reference to a task record; the last one deletes the record
		/// together with its functions that did not run yet.
		class Task {
		public:
			Task() : impl(nullptr) { }
			Task(const Task &task);
			Task(Task &&task) : impl(task.impl) { task.impl = nullptr; }
			~Task();

			Task &operator=(const Task &task);
			Task &operator=(Task &&task);

			bool empty() const { return (impl == nullptr); }
			explicit operator bool() const { return (impl != nullptr); }
			bool operator==(const Task &task) const { return (impl == task.impl); }
			bool operator!=(const Task &task) const { return (impl != task.impl); }

			/// Removes the functions that did not run yet; a running one finishes first.
			void clear();
			/// Functions not yet run are skipped; they count as finished.
			void cancel();
			/// Index of the task's worker.
			uint32_t index() const;
			/// Number of queued functions.
			uint32_t size() const;

			/// Queues func, which the task owns from now on.
			Task &run(AsyncFunctionBase *func);

			/// True when the first num functions (Maxu32: all queued so far) have finished.
			bool check(uint32_t num = Maxu32) const;
			bool wait(uint32_t num = Maxu32) const;

			/// Result of the finished function index.
			void *getPtr(uint32_t index) const;
			template <class Type> Type *get(uint32_t index) const { return static_cast<Type*>(getPtr(index)); }
			bool getBool(uint32_t index) const;

		private:
			friend class Async;
			explicit Task(TaskImpl *task);

			TaskImpl *impl;
		};

		Async();
		~Async();

		/// Starts num workers (0: one per processor), clamped to MinThreads..MaxThreads.
		bool init(uint32_t num, uint32_t stack);
		/// Starts exactly num workers (1 to MaxThreads) without the minimum of
		/// init(), for measurements on a given number of threads.
		bool initExact(uint32_t num, uint32_t stack);
		/// Waits for every task, then stops and deletes the workers.
		bool shutdown();

		bool isInitialized() const;
		uint32_t getNumThreads() const;
		/// Processors this process may run on.
		static uint32_t getNumCores();

		/// New task on the least loaded worker whose bit is set in mask (bit i
		/// allows worker i, modulo 64); empty when none is allowed.
		Task run(uint64_t mask = ~(uint64_t)0);
		/// The 32-bit mask allows worker i by bit i modulo 32.
		Task run(uint32_t mask);
		Task run(AsyncFunctionBase *func, uint64_t mask = ~(uint64_t)0);
		Task run(AsyncFunctionBase *func, uint32_t mask);

		/// Keeps a reference to task until the next wait() or clear().
		void append(const Task &task);
		void clear();
		/// Appended tasks; with check true, those whose functions have all finished.
		uint32_t getNumTasks(bool check = false) const;

		bool check(const Task *tasks, uint32_t num) const;
		bool check(const Array<Task> &tasks) const { return check(tasks.get(), tasks.size()); }
		/// Every task with a function running or queued on any worker has finished.
		bool check();

		bool wait(const Task *tasks, uint32_t num) const;
		bool wait(const Array<Task> &tasks) const { return wait(tasks.get(), tasks.size()); }
		/// Waits for every task running or queued on any worker, then drops the appended tasks.
		bool wait();

	private:
		Async(const Async&) = delete;
		Async &operator=(const Async&) = delete;

		TaskImpl *create(uint64_t mask);
		void collect();
		void release_collected();

		mutable SpinLock lock;
		Array<AsyncThread*> threads;
		Array<TaskImpl*> functions;		// scratch of check() and wait()
		Array<Task> tasks;
	};

} // namespace Pelk
