/*
 * Forwards the public task pool to the implementation pool and keeps each public task as a small
 * record inside the task object itself. Pool calls reach the implementation through
 * AsyncImpl::ref(), task calls through TaskImpl::get(), which reads the record in the reserved
 * words. Every Task constructor therefore builds that record first, and the destructor ends it.
 * Function objects handed to a task pass into its ownership and are wrapped for the workers.
 */
#include <PelkBase.h>

#include "NorvaneAsyncPelk.h"

namespace Norvane {

	AsyncFunctionBase::~AsyncFunctionBase() {
	}

	NORVANE_HANDLE_DEFINE(Async)

	bool Async::init(uint32_t num) {
		// The second argument is fixed here, so a caller of the public init() chooses only num.
		return AsyncImpl::ref(*this).init(num, 1048576);
	}

	bool Async::shutdown() {
		return AsyncImpl::ref(*this).shutdown();
	}

	bool Async::isInitialized() const {
		return AsyncImpl::ref(*this).isInitialized();
	}

	uint32_t Async::getNumCores() {
		return Pelk::Async::getNumCores();
	}

	uint32_t Async::getNumThreads() const {
		return AsyncImpl::ref(*this).getNumThreads();
	}

	void Async::append(const Task &task) {
		AsyncImpl::ref(*this).append(Task::TaskImpl::get(task).task);
	}

	void Async::clear() {
		AsyncImpl::ref(*this).clear();
	}

	uint32_t Async::getNumTasks(bool check) const {
		return AsyncImpl::ref(*this).getNumTasks(check);
	}

	// The tasks go to the pool one at a time because the array holds public tasks, not a row of
	// implementation tasks. The first one that fails the check ends the loop with false; with num
	// 0 the result is true.
	bool Async::check(const Task *tasks, uint32_t num) {
		Pelk::Async &async = AsyncImpl::ref(*this);
		for(uint32_t i = 0; i < num; i++) {
			const Pelk::Async::Task &task = Task::TaskImpl::get(tasks[i]).task;
			PELK_ASSERT(!task.empty(), "Async::Task::check(): task is null");
			if(!async.check(&task, 1)) return false;
		}
		return true;
	}

	bool Async::check(const Array<Task> &tasks) {
		return check(tasks.get(), tasks.size());
	}

	bool Async::check() {
		return AsyncImpl::ref(*this).check();
	}

	// Waits in array order and stops at the first wait that returns false, so the tasks behind it
	// have not been waited for when this returns. With num 0 it returns true at once.
	bool Async::wait(const Task *tasks, uint32_t num) {
		Pelk::Async &async = AsyncImpl::ref(*this);
		for(uint32_t i = 0; i < num; i++) {
			const Pelk::Async::Task &task = Task::TaskImpl::get(tasks[i]).task;
			PELK_ASSERT(!task.empty(), "Async::Task::wait(): task is null");
			if(!async.wait(&task, 1)) return false;
		}
		return true;
	}

	bool Async::wait(const Array<Task> &tasks) {
		return wait(tasks.get(), tasks.size());
	}

	bool Async::wait() {
		return AsyncImpl::ref(*this).wait();
	}

	Async::Task Async::run(uint32_t mask) {
		Task task;
		// The new task already holds a default record, so the pool's task is assigned to it rather
		// than constructed in place.
		Task::TaskImpl::get(task).task = AsyncImpl::ref(*this).run(mask);
		return task;
	}

	Async::Task Async::run(uint64_t mask) {
		Task task;
		Task::TaskImpl::get(task).task = AsyncImpl::ref(*this).run(mask);
		return task;
	}

	Async::Task::Task() {
		static_assert(sizeof(TaskImpl) <= sizeof(reserved) && alignof(TaskImpl) <= alignof(void*), "Async::Task: the record fits the reserved words");
		// Placement new starts the record's lifetime in the reserved words without an allocation.
		// TaskImpl::get() may be used only after this.
		new(reserved) TaskImpl();
	}

	Async::Task::Task(const Task &task) {
		new(reserved) TaskImpl(TaskImpl::get(task));
	}

	Async::Task::Task(Task &&task) {
		// Only the inner task is moved. The source keeps a constructed record, which its own
		// destructor still ends.
		new(reserved) TaskImpl { static_cast<Pelk::Async::Task&&>(TaskImpl::get(task).task) };
	}

	Async::Task::Task(Async *async, uint64_t mask) {
		new(reserved) TaskImpl();
		Pelk::Async *pool = PL(async);
		// Without a pool the task keeps its default record.
		if(pool) TaskImpl::get(*this).task = pool->run(mask);
	}

	// Takes ownership of func on each path. With a pool and a function, the wrapper deletes func
	// in its own destructor; with a pool alone, only the mask is run; without a pool, func is
	// deleted here, which is harmless for null. The caller must not delete or reuse func
	// afterwards.
	Async::Task::Task(Async *async, AsyncFunctionBase *func, uint64_t mask) {
		new(reserved) TaskImpl();
		Pelk::Async *pool = PL(async);
		if(pool && func) TaskImpl::get(*this).task = pool->run(new NorvaneAsyncFunction(func), mask);
		else if(pool) TaskImpl::get(*this).task = pool->run(mask);
		else delete func;
	}

	Async::Task::~Task() {
		// The record was built with placement new, so its destructor has to be called by hand;
		// otherwise the implementation task inside would never be released.
		TaskImpl::get(*this).~TaskImpl();
	}

	Async::Task &Async::Task::operator=(const Task &task) {
		// Both records exist already, so this is an assignment. Building a new record over the old
		// one would skip the old task's destructor.
		TaskImpl::get(*this).task = TaskImpl::get(task).task;
		return *this;
	}

	Async::Task &Async::Task::operator=(Task &&task) {
		TaskImpl::get(*this).task = static_cast<Pelk::Async::Task&&>(TaskImpl::get(task).task);
		return *this;
	}

	bool Async::Task::operator==(const Task &task) const {
		return (TaskImpl::get(*this).task == TaskImpl::get(task).task);
	}

	bool Async::Task::operator!=(const Task &task) const {
		return (TaskImpl::get(*this).task != TaskImpl::get(task).task);
	}

	bool Async::Task::empty() const {
		return TaskImpl::get(*this).task.empty();
	}

	Async::Task::operator bool() const {
		return !TaskImpl::get(*this).task.empty();
	}

	void Async::Task::clear() {
		TaskImpl::get(*this).task.clear();
	}

	void Async::Task::cancel() {
		TaskImpl::get(*this).task.cancel();
	}

	uint32_t Async::Task::index() const {
		return TaskImpl::get(*this).task.index();
	}

	uint32_t Async::Task::size() const {
		return TaskImpl::get(*this).task.size();
	}

	// Owns func from the call on: an empty task deletes it, any other task gets it in a wrapper
	// that deletes it later. A null func on a task that is not empty changes nothing.
	Async::Task &Async::Task::run(AsyncFunctionBase *func) {
		Pelk::Async::Task &task = TaskImpl::get(*this).task;
		PELK_ASSERT(!task.empty(), "Async::Task::run(): task is null");
		if(task.empty()) delete func;
		else if(func) task.run(new NorvaneAsyncFunction(func));
		return *this;
	}

	bool Async::Task::check(uint32_t num) const {
		return TaskImpl::get(*this).task.check(num);
	}

	bool Async::Task::wait(uint32_t num) const {
		return TaskImpl::get(*this).task.wait(num);
	}

	void *Async::Task::get(uint32_t num) const {
		const Pelk::Async::Task &task = TaskImpl::get(*this).task;
		PELK_ASSERT(!task.empty(), "Async::Task::get(): task is null");
		// Builds in which the assertion does not stop return null for an empty task, so the caller
		// has to test the pointer.
		return (task.empty()) ? nullptr : task.getPtr(num);
	}

	bool Async::Task::getBool(uint32_t num) const {
		return TaskImpl::get(*this).task.getBool(num);
	}

} // namespace Norvane
