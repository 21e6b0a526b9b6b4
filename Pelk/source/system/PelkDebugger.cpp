/*
 * Provides a debugger hook that does nothing: the constructor ignores its argument, the three
 * status and control calls return false, and the object and its separate implementation both take
 * their memory from Allocator, which gets the size back on free.
 */
#include <core/PelkAllocator.h>

#include "PelkDebugger.h"

namespace Pelk {

	struct Debugger::DebuggerImpl {
		bool run = false;

		static void *operator new(size_t size) { return Allocator::allocate(size); }
		static void operator delete(void *ptr, size_t size) { Allocator::free(ptr, size); }
	};

	Debugger::Debugger(bool run) : impl(new DebuggerImpl()) {
		(void)run;
	}

	Debugger::~Debugger() {
		delete impl;
	}

	void *Debugger::operator new(size_t size) { return Allocator::allocate(size); }
	void Debugger::operator delete(void *ptr, size_t size) { Allocator::free(ptr, size); }

	bool Debugger::isRunning() const { return false; }
	bool Debugger::run() { return false; }
	bool Debugger::stop() { return false; }

} // namespace Pelk
