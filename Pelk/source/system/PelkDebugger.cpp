#include "PelkDebugger.h"

namespace Pelk {

	struct Debugger::DebuggerImpl {
		bool run = false;
	};

	Debugger::Debugger(bool run) : impl(new DebuggerImpl()) {
		(void)run;
	}

	Debugger::~Debugger() {
		delete impl;
	}

} // namespace Pelk
