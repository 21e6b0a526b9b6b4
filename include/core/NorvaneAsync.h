// Pool of worker threads (4 to 64) running queued functions.
//
// A task is bound to one worker when it is made and never moves; its
// functions run one after another, in the order they were queued, on that
// worker, while tasks of different workers run in parallel:
//
//     Norvane::Async async;
//     async.init();
//     Norvane::Async::Task task = async.run();
//     task.run(Norvane::makeAsyncFunction(load, name));
//     task.run(Norvane::makeAsyncFunction(parse));
//     task.wait();
//     int32_t result = *(int32_t*)task.get(1);
//
// A task's functions that did not run yet are dropped when its last Task
// goes; append() lets the pool keep a task until the next wait() or clear().
#pragma once

#include <type_traits>
#include <utility>

#include "NorvaneArray.h"
#include "NorvaneFunction.h"
#include "NorvaneHandle.h"

namespace Norvane {

	/// Function object of the application queued on a task: run() is called
	/// once on the worker, get() is the address of its result (null for none).
	class NORVANE_API AsyncFunctionBase {
	public:
		virtual ~AsyncFunctionBase();
		virtual void run() = 0;
		virtual void *get() = 0;
	};

	namespace AsyncDetail {

		template <class Ret> struct Result {
			template <class Func> void run(const Func &func) { value = func(); }
			void *get() { return &value; }
			std::remove_cvref_t<Ret> value {};
		};
		template <> struct Result<void> {
			template <class Func> void run(const Func &func) { func(); }
			void *get() { return nullptr; }
		};

		/// Function object of either layer (Base) over a callable with every
		/// argument bound, keeping its result.
		template <class Base, class Func> class FunctionCall : public Base {
		public:
			explicit FunctionCall(const Func &f) : func(f) { }
			void run() override { ret.run(func); }
			void *get() override { return ret.get(); }

			Func func;

		private:
			Result<typename Func::Ret> ret;
		};

	} // namespace AsyncDetail

	/// A callable with every argument bound, and its result.
	template <class Form> class AsyncFunction final : public AsyncDetail::FunctionCall<AsyncFunctionBase, Function<Form>> {
	public:
		using AsyncDetail::FunctionCall<AsyncFunctionBase, Function<Form>>::FunctionCall;
	};

	/// New function object over func with all its arguments, for Task::run.
	template <class F, class... T> inline AsyncFunction<F> *makeAsyncFunction(const F &func, T &&...values) {
		return new AsyncFunction<F>(Function<F>(func, std::forward<T>(values)...));
	}

	class NORVANE_API Async {
		NORVANE_HANDLE(Async)
	public:
		class Task;

		/// Starts num workers with 1 MiB stacks (0: one per processor this
		/// process may run on), clamped to 4..64; true when one runs.
		bool init(uint32_t num = 0);
		/// Waits for every task, then stops and deletes the workers.
		bool shutdown();

		bool isInitialized() const;
		static uint32_t getNumCores();
		uint32_t getNumThreads() const;

		/// Keeps a reference to task until the next wait() or clear().
		void append(const Task &task);
		void clear();
		/// Appended tasks; with check true, those whose functions have all finished.
		uint32_t getNumTasks(bool check = false) const;

		/// Every given task's queued functions have finished.
		bool check(const Task *tasks, uint32_t num);
		bool check(const Array<Task> &tasks);
		/// Every task with a function running or queued has finished.
		bool check();

		bool wait(const Task *tasks, uint32_t num);
		bool wait(const Array<Task> &tasks);
		/// Waits for every task running or queued, then drops the appended ones.
		bool wait();

		/// New task on the least loaded worker allowed by mask: bit i allows
		/// worker i (modulo 64); the 32-bit form allows worker i by bit i modulo 32.
		/// Empty, with an Error line, when no worker is allowed.
		Task run(uint32_t mask);
		Task run(uint64_t mask = ~(uint64_t)0);
	};

	/// Reference to a task; copies share it. Not a counted handle: a moved-from
	/// task is empty.
	class NORVANE_API Async::Task {
	public:
		Task();
		Task(const Task &task);
		Task(Task &&task);
		~Task();

		Task &operator=(const Task &task);
		Task &operator=(Task &&task);

		bool operator==(const Task &task) const;
		bool operator!=(const Task &task) const;
		bool empty() const;
		explicit operator bool() const;

		/// Removes the functions that did not run yet; a running one finishes first.
		void clear();
		/// Functions not yet run are skipped; they count as finished.
		void cancel();
		/// Index of the task's worker.
		uint32_t index() const;
		/// Number of queued functions.
		uint32_t size() const;

		/// Queues func; the task deletes it when its functions are cleared or it goes.
		Task &run(AsyncFunctionBase *func);

		/// The first num functions (Maxu32: all queued so far) have finished.
		bool check(uint32_t num = Maxu32) const;
		bool wait(uint32_t num = Maxu32) const;

		/// Result of the finished function num.
		void *get(uint32_t num) const;
		bool getBool(uint32_t num) const;

	protected:
		/// Task on the pool of an optional handle; empty when it has none.
		Task(Async *async, uint64_t mask);
		Task(Async *async, AsyncFunctionBase *func, uint64_t mask);

	private:
		friend class Async;
		struct TaskImpl;
		alignas(void*) unsigned char reserved[3 * sizeof(void*)];
	};

} // namespace Norvane
