// Library side of the public task pool: the handle records and the function
// object that runs an application's AsyncFunctionBase on a worker.
#pragma once

#include <core/NorvaneAsync.h>
#include <core/PelkAsync.h>

#include "NorvaneHandlePelk.h"

namespace Norvane {

	struct Async::AsyncImpl : HandleImpl<Async, Pelk::Async> { };
	struct AsyncImpl : HandleWrapper<Async> { };

	/// Record in the reserved words of a public task.
	struct Async::Task::TaskImpl {
		Pelk::Async::Task task;

		static TaskImpl &get(Async::Task &t) { return *std::launder(reinterpret_cast<TaskImpl*>(t.reserved)); }
		static const TaskImpl &get(const Async::Task &t) { return *std::launder(reinterpret_cast<const TaskImpl*>(t.reserved)); }
	};

	/// Runs an application function object on a worker and deletes it with itself.
	class NorvaneAsyncFunction final : public Pelk::AsyncFunctionBase {
	public:
		explicit NorvaneAsyncFunction(Norvane::AsyncFunctionBase *f) : func(f) { }
		~NorvaneAsyncFunction() override { delete func; }
		void run() override { func->run(); }
		void *get() override { return func->get(); }

		Norvane::AsyncFunctionBase *func;

	private:
		NorvaneAsyncFunction(const NorvaneAsyncFunction&) = delete;
		NorvaneAsyncFunction &operator=(const NorvaneAsyncFunction&) = delete;
	};

} // namespace Norvane
