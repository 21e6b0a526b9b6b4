#include <cerrno>
#include <sched.h>

#include "PelkAsync.h"
#include "PelkLog.h"

namespace Pelk {

	/// Worker of the pool. It sleeps on the base thread's condition while its
	/// queue is empty; threads waiting for task progress sleep on its own
	/// mutex and event. The pool and every task bound to the worker hold a
	/// reference, so a task may outlive the pool's shutdown.
	class AsyncThread final : public Thread {
	public:
		// consumed entries are dropped once this many have accumulated
		static constexpr uint32_t Capacity = 16384;

		explicit AsyncThread(uint32_t i) : begin(0), id(i), references(1) {
			pthread_mutex_init(&mutex, nullptr);
			pthread_cond_init(&event, nullptr);
		}
		~AsyncThread() override {
			pthread_cond_destroy(&event);
			pthread_mutex_destroy(&mutex);
		}

		void retain() { ++references; }
		void release() {
			if(--references == 0) delete this;
		}

		void append(Async::TaskImpl *task);
		void remove(Async::TaskImpl *task);
		uint32_t getLoad() const;
		void collect(Array<Async::TaskImpl*> &dest);
		bool wait_task(Async::TaskImpl *task, uint32_t num);

		// What the load estimate reads and the polling worker watches: the
		// producers write queued, the worker begin and current.
		alignas(64) uint32_t queued = 0;		// functions.size(), stored under the queue lock
		Atomici32 begin;						// first queue entry not yet taken
		AtomicPtr<Async::TaskImpl> current;		// task of the entry taken last
		uint32_t id;

		// The queue under its lock, on a line the poll does not read, so that
		// a producer's steps under the lock do not each lose the line to it.
		alignas(64) SpinLock lock;				// guards the queue
		AtomicArray<Async::TaskImpl*> functions;	// the queue
		SpinLock waiting_lock;					// held exactly while the worker sleeps
		AtomicPtr<Async::TaskImpl> waiting;		// task some thread waits on

		pthread_mutex_t mutex;
		pthread_cond_t event;

	protected:
		void process() override;

	private:
		bool async_signal();
		bool poll(uint32_t position) const;
		void set_queued() { __atomic_store_n(&queued, functions.size(), __ATOMIC_RELEASE); }

		// rounds of polling for new entries before the worker sleeps
		static constexpr uint32_t PollCount = 4000;

		// changed as tasks come and go: away from the queue's lines
		alignas(64) Atomici32 references;
	};

	class Async::TaskImpl {
	public:
		explicit TaskImpl(AsyncThread *t) : thread(t), entries(0), offset(0), counter(0), is_canceled(false) {
			thread->retain();
		}
		~TaskImpl() {
			// Nobody else refers to the task, so no entry is queued meanwhile.
			// Without entries left the queue needs no scan; the worker took the
			// last one after naming the task in current, so entries is read
			// first, and a task named there no more is never named again.
			bool queued = (entries.get() != 0);
			if(queued || __atomic_load_n(reinterpret_cast<TaskImpl *const volatile*>(&thread->current), __ATOMIC_ACQUIRE) == this) thread->remove(this);
			drop();
			functions.release();
			thread->release();
		}

		/// Takes a reference unless the last one is already gone.
		bool retain_live() {
			int32_t count = counter.get();
			while(count > 0) {
				if(counter.cas(count, count + 1)) return true;
				count = counter.get();
			}
			return false;
		}
		static void release(TaskImpl *task) {
			if(--task->counter == 0) delete task;
		}

		void run(AsyncFunctionBase *func) {
			if(func == nullptr) return;
			{
				AtomicLock guard(lock);
				functions.append(func);
			}
			// every entry of a task is alike: the worker runs functions[offset]
			thread->append(this);
		}

		void clear();
		// deletes the functions (the queue holds no entry of the task)
		void drop();

		uint32_t resolve(uint32_t num) {
			if(num != Maxu32) return num;
			AtomicLock guard(lock);
			return functions.size();
		}
		bool check(uint32_t num) {
			return ((uint32_t)offset.get() >= resolve(num));
		}
		bool wait(uint32_t num) {
			num = resolve(num);
			if((uint32_t)offset.get() >= num) return true;
			return thread->wait_task(this, num);
		}

		void *get(uint32_t index) {
			PELK_ASSERT(index < (uint32_t)offset.get(), "Async::TaskImpl::get(): function is not ready");
			if(index >= (uint32_t)offset.get()) return nullptr;
			AtomicLock guard(lock);
			if(index >= functions.size()) return nullptr;
			return functions[index]->get();
		}

		bool isCanceled() const { return __atomic_load_n(&is_canceled, __ATOMIC_SEQ_CST); }
		void cancel() { __atomic_store_n(&is_canceled, true, __ATOMIC_SEQ_CST); }

		// The two words the worker changes under the queue lock share one
		// aligned 8 bytes, so they never straddle two cache lines.
		AsyncThread *thread;
		alignas(8) SpinLock process;			// held while the worker takes or runs a function
		Atomici32 entries;						// queue entries not taken yet, changed under the queue lock
		SpinLock lock;							// guards functions
		Atomici32 offset;						// functions finished (run or skipped)
		Atomici32 counter;						// Task references
		volatile bool is_canceled;
		AtomicArray<AsyncFunctionBase*> functions;
	};

	void Async::TaskImpl::clear() {
		thread->remove(this);
		drop();
	}

	void Async::TaskImpl::drop() {
		// the running function finishes first
		ArrayStack<AsyncFunctionBase*, 16> old;
		{
			AtomicLock running(process);
			AtomicLock guard(lock);
			if(!functions.empty()) old.append(functions.get(), functions.size());
			functions.clear();
			offset.set(0);
		}
		// deleted without the locks: a destructor may use other tasks
		for(AsyncFunctionBase *func : old) delete func;
	}

	void AsyncThread::append(Async::TaskImpl *task) {
		bool sleeping = false;
		{
			AtomicLock guard(lock);
			functions.append(task);
			++task->entries;
			set_queued();
			sleeping = (waiting_lock.get() != 0);
		}
		// A sleeper seen under the queue lock had taken its mutex before it let
		// the queue lock go, so this signal, sent under the mutex, finds it
		// asleep or already awake; either way it sees the new entry. Sent
		// after the queue lock, the wake-up never makes the worker spin on it.
		if(sleeping) signal();
	}

	void AsyncThread::remove(Async::TaskImpl *task) {
		AtomicLock guard(lock);
		uint32_t size = functions.size();
		uint32_t end = (uint32_t)begin.get();
		for(uint32_t i = end; i < size; i++) {
			Async::TaskImpl *entry = functions[i];
			if(entry != task) functions[end++] = entry;
		}
		if(end < size) {
			task->entries -= (int32_t)(size - end);
			functions.remove(end, Maxu32);
		}
		set_queued();
		// nothing keeps a pointer to the task past its last entry
		if(current.get() == task) current.set(nullptr);
	}

	// Plain loads of words that only atomic operations change: the estimate
	// takes no lock and leaves the workers' cache lines shared.
	template <class Word> static Word plain_load(const void *word) {
		return __atomic_load_n(static_cast<const volatile Word*>(word), __ATOMIC_ACQUIRE);
	}
	static_assert(sizeof(Atomici32) == sizeof(int32_t) && sizeof(SpinLock) == sizeof(int32_t) && sizeof(AtomicPtr<Async::TaskImpl>) == sizeof(void*), "AsyncThread: atomics are single words");

	// an estimate: entries not taken yet, and the one running
	uint32_t AsyncThread::getLoad() const {
		uint32_t position = (uint32_t)plain_load<int32_t>(&begin);
		uint32_t size = __atomic_load_n(&queued, __ATOMIC_ACQUIRE);
		uint32_t load = (size > position) ? size - position : 0;
		if(plain_load<Async::TaskImpl*>(&current) != nullptr) load++;
		return load;
	}

	void AsyncThread::collect(Array<Async::TaskImpl*> &dest) {
		AtomicLock guard(lock);
		// the queue lock keeps these records alive: a dying task first leaves the queue
		Async::TaskImpl *last = nullptr;
		Async::TaskImpl *task = current.get();
		if(task && task->retain_live()) {
			dest.append(task);
			last = task;
		}
		uint32_t size = functions.size();
		for(uint32_t i = (uint32_t)begin.get(); i < size; i++) {
			task = functions[i];
			if(task == last || !task->retain_live()) continue;
			dest.append(task);
			last = task;
		}
	}

	bool AsyncThread::wait_task(Async::TaskImpl *task, uint32_t num) {
		// one waiter per worker at a time
		while(!waiting.cas(nullptr, task)) { }
		bool ret = true;
		{
			// the worker advances offset before it reads waiting, and signals
			// under the mutex: tested here, no progress goes unnoticed
			ThreadMutexLock holder(mutex);
			while((uint32_t)task->offset.get() < num) {
				if(!isRunning()) {
					Log::print(Log::Error, "Async::TaskImpl::wait(): thread is stopped\n");
					ret = false;
					break;
				}
				int error = pthread_cond_wait(&event, &mutex);
				if(error != 0) {
					errno = error;
					Log::printe(Log::Error, "Async::TaskImpl::wait(): can't wait signal\n");
					ret = false;
					break;
				}
			}
		}
		waiting.cas(task, nullptr);
		return ret;
	}

	bool AsyncThread::async_signal() {
		int error = 0;
		{
			ThreadMutexLock holder(mutex);
			error = pthread_cond_broadcast(&event);
		}
		if(error != 0) {
			errno = error;
			Log::printe(Log::Error, "AsyncThread::async_signal(): can't send a signal\n");
			return false;
		}
		return true;
	}

	static inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
		__builtin_ia32_pause();
#elif defined(__aarch64__)
		asm volatile("yield");
#endif
	}

	// A little polling before the worker sleeps: work that follows soon then
	// costs its producer no wake-up. Plain loads of the mirrored queue length
	// leave the queue's cache line shared meanwhile.
	bool AsyncThread::poll(uint32_t position) const {
		for(uint32_t i = 0; i < PollCount; i++) {
			// once the producer has let the queue lock go: a compare-and-swap
			// on the lock it holds would take the line from it mid-append
			if(__atomic_load_n(&queued, __ATOMIC_ACQUIRE) > position && plain_load<int32_t>(&lock) == 0) return true;
			if(!isRunning()) return false;
			// a polling worker gives its processor up now and then: when there
			// are more threads than processors, the producer (or a holder of a
			// queue lock) runs instead of waiting for the poll to end
			if((i & 63) == 63) sched_yield();
			else cpu_relax();
		}
		return false;
	}

	void AsyncThread::process() {
		while(isRunning()) {
			Async::TaskImpl *task = nullptr;
			lock.lock();
			uint32_t position = (uint32_t)begin.get();
			if(position < functions.size()) {
				task = functions[position];
				task->process.lock();
				if(++position >= Capacity) {
					functions.remove(0, position);
					set_queued();
					position = 0;
				}
				begin.set((int32_t)position);
			}
			current.set(task);
			// after current: a task without entries is no longer named there once it is left
			if(task) --task->entries;
			lock.unlock();

			if(task) {
				AsyncFunctionBase *func = nullptr;
				{
					AtomicLock guard(task->lock);
					uint32_t offset = (uint32_t)task->offset.get();
					if(offset < task->functions.size()) func = task->functions[offset];
				}
				// an entry that outlived a concurrent clear() has no function
				if(func == nullptr) {
					task->process.unlock();
					continue;
				}
				// a cancelled task's functions are skipped, and count as finished
				if(!task->isCanceled()) func->run();
				++task->offset;
				task->process.unlock();
				// the task may be gone from here on: compared, never read. A
				// sequentially consistent load after the increment: a waiter
				// that registered before it is seen, one that registers after
				// it sees the new offset (and the line is not written)
				Async::TaskImpl *waiter = __atomic_load_n(reinterpret_cast<Async::TaskImpl *const volatile*>(&waiting), __ATOMIC_SEQ_CST);
				if(waiter == task && !async_signal()) break;
				continue;
			}

			if(poll((uint32_t)begin.get())) continue;
			lock.lock();
			if((uint32_t)begin.get() < functions.size()) {
				lock.unlock();
				continue;
			}
			waiting_lock.lock();
			// takes the base thread's mutex, then releases the queue lock
			Thread::wait(lock);
			waiting_lock.unlock();
		}
		// waiters see that the worker stopped
		async_signal();
	}

	Async::Task::Task(TaskImpl *task) : impl(task) {
		if(impl) ++impl->counter;
	}

	Async::Task::Task(const Task &task) : impl(task.impl) {
		if(impl) ++impl->counter;
	}

	Async::Task::~Task() {
		if(impl) TaskImpl::release(impl);
	}

	Async::Task &Async::Task::operator=(const Task &task) {
		if(task.impl) ++task.impl->counter;
		TaskImpl *old = impl;
		impl = task.impl;
		if(old) TaskImpl::release(old);
		return *this;
	}

	Async::Task &Async::Task::operator=(Task &&task) {
		if(this == &task) return *this;
		TaskImpl *old = impl;
		impl = task.impl;
		task.impl = nullptr;
		if(old) TaskImpl::release(old);
		return *this;
	}

	void Async::Task::clear() {
		PELK_ASSERT(impl, "Async::Task::clear(): task is null");
		if(impl) impl->clear();
	}

	void Async::Task::cancel() {
		PELK_ASSERT(impl, "Async::Task::cancel(): task is null");
		if(impl) impl->cancel();
	}

	uint32_t Async::Task::index() const {
		PELK_ASSERT(impl, "Async::Task::index(): task is null");
		return (impl) ? impl->thread->id : Maxu32;
	}

	uint32_t Async::Task::size() const {
		PELK_ASSERT(impl, "Async::Task::size(): task is null");
		return (impl) ? impl->functions.size() : 0;
	}

	Async::Task &Async::Task::run(AsyncFunctionBase *func) {
		PELK_ASSERT(impl, "Async::Task::run(): task is null");
		if(impl) impl->run(func);
		else delete func;
		return *this;
	}

	bool Async::Task::check(uint32_t num) const {
		PELK_ASSERT(impl, "Async::Task::check(): task is null");
		return (impl) ? impl->check(num) : true;
	}

	bool Async::Task::wait(uint32_t num) const {
		PELK_ASSERT(impl, "Async::Task::wait(): task is null");
		return (impl) ? impl->wait(num) : true;
	}

	void *Async::Task::getPtr(uint32_t index) const {
		PELK_ASSERT(impl, "Async::Task::getPtr(): task is null");
		return (impl) ? impl->get(index) : nullptr;
	}

	bool Async::Task::getBool(uint32_t index) const {
		PELK_ASSERT(impl, "Async::Task::getBool(): task is null");
		if(!impl) return false;
		const bool *ret = static_cast<const bool*>(impl->get(index));
		return (ret && *ret);
	}

	Async::Async() {
	}

	Async::~Async() {
		shutdown();
	}

	bool Async::init(uint32_t num, uint32_t stack) {
		if(num == 0) num = getNumCores();
		return initExact((num < MinThreads) ? MinThreads : num, stack);
	}

	bool Async::initExact(uint32_t num, uint32_t stack) {
		if(num == 0) num = 1;
		if(num > MaxThreads) num = MaxThreads;
		for(uint32_t i = 0; i < num; i++) {
			AsyncThread *thread = new AsyncThread(i);
			if(!thread->run(stack)) {
				Log::printf(Log::Error, "Async::init(): can't run %u/%u thread\n", i, num);
				thread->release();
				break;
			}
			AtomicLock guard(lock);
			threads.append(thread);
		}
		return !threads.empty();
	}

	bool Async::shutdown() {
		wait();
		clear();
		Array<Task> old;
		AtomicLock guard(lock);
		// references appended since clear() go with the block, after the lock
		old.swap(tasks);
		for(AsyncThread *thread : threads) thread->stop(false);
		for(uint32_t i = threads.size(); i > 0; i--) {
			AsyncThread *thread = threads[i - 1];
			while(!thread->isStopped()) { }
			thread->release();
			threads.removeBack();
		}
		threads.release();
		functions.release();
		return true;
	}

	bool Async::isInitialized() const {
		return !threads.empty();
	}

	uint32_t Async::getNumThreads() const {
		return threads.size();
	}

	uint32_t Async::getNumCores() {
		cpu_set_t set;
		CPU_ZERO(&set);
		if(sched_getaffinity(0, sizeof(set), &set) == 0) {
			int count = CPU_COUNT(&set);
			if(count > 0) return (uint32_t)count;
		}
		Log::printe(Log::Error, "Async::getNumCores(): can't get number of cores\n");
		return 1;
	}

	Async::TaskImpl *Async::create(uint64_t mask) {
		AsyncThread *best = nullptr;
		uint32_t best_load = 0;
		for(uint32_t i = 0; i < threads.size(); i++) {
			if((mask & ((uint64_t)1 << (i & 63))) == 0) continue;
			uint32_t load = threads[i]->getLoad();
			// on equal loads the lower index wins
			if(best == nullptr || load < best_load) {
				best = threads[i];
				best_load = load;
			}
		}
		if(best == nullptr) {
			Log::print(Log::Error, "Async::create(): can't get thread\n");
			return nullptr;
		}
		return new TaskImpl(best);
	}

	Async::Task Async::run(uint64_t mask) {
		return Task(create(mask));
	}

	Async::Task Async::run(uint32_t mask) {
		return run((uint64_t)mask | ((uint64_t)mask << 32));
	}

	Async::Task Async::run(AsyncFunctionBase *func, uint64_t mask) {
		Task task(create(mask));
		if(task.impl) task.impl->run(func);
		else delete func;
		return task;
	}

	Async::Task Async::run(AsyncFunctionBase *func, uint32_t mask) {
		return run(func, (uint64_t)mask | ((uint64_t)mask << 32));
	}

	void Async::append(const Task &task) {
		if(task.empty()) return;
		AtomicLock guard(lock);
		tasks.append(task);
	}

	void Async::clear() {
		// the references go after the lock: a last one deletes its task
		Array<Task> old;
		{
			AtomicLock guard(lock);
			old.swap(tasks);
		}
		if(old.empty()) return;
		for(Task &task : old) task = Task();
		old.clear();
		// the emptied block serves the next round of appends: regrowing it
		// (and freeing a large block) for every wait() costs more than the tasks
		AtomicLock guard(lock);
		if(tasks.empty() && tasks.capacity() < old.capacity()) tasks.swap(old);
	}

	uint32_t Async::getNumTasks(bool check) const {
		AtomicLock guard(lock);
		if(!check) return tasks.size();
		uint32_t num = 0;
		for(const Task &task : tasks) {
			if(task.impl->check(Maxu32)) num++;
		}
		return num;
	}

	bool Async::check(const Task *list, uint32_t num) const {
		for(uint32_t i = 0; i < num; i++) {
			PELK_ASSERT(list[i].impl, "Async::Task::check(): task is null");
			if(list[i].impl && !list[i].impl->check(Maxu32)) return false;
		}
		return true;
	}

	bool Async::wait(const Task *list, uint32_t num) const {
		for(uint32_t i = 0; i < num; i++) {
			PELK_ASSERT(list[i].impl, "Async::Task::wait(): task is null");
			if(list[i].impl && !list[i].impl->wait(Maxu32)) return false;
		}
		return true;
	}

	void Async::collect() {
		functions.clear();
		for(AsyncThread *thread : threads) thread->collect(functions);
	}

	void Async::release_collected() {
		for(TaskImpl *task : functions) TaskImpl::release(task);
		functions.clear();
	}

	bool Async::check() {
		collect();
		bool ret = true;
		for(TaskImpl *task : functions) {
			if(!task->check(Maxu32)) {
				ret = false;
				break;
			}
		}
		release_collected();
		return ret;
	}

	bool Async::wait() {
		collect();
		bool ret = true;
		for(TaskImpl *task : functions) {
			if(!task->wait(Maxu32)) {
				ret = false;
				break;
			}
		}
		release_collected();
		clear();
		return ret;
	}

} // namespace Pelk
