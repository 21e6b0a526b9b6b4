// Debugger hook of the Direct3D platforms: an empty object on this system.
#pragma once

#include <cstddef>

namespace Pelk {

	class Debugger {
	public:
		/// The argument has no effect here.
		explicit Debugger(bool run);
		~Debugger();

		// from the counted allocator: leak checks see the hook
		static void *operator new(size_t size);
		static void operator delete(void *ptr, size_t size);

		/// No debugger runs on this system: all false.
		bool isRunning() const;
		bool run();
		bool stop();

	private:
		Debugger(const Debugger&) = delete;
		Debugger &operator=(const Debugger&) = delete;

		struct DebuggerImpl;
		DebuggerImpl *impl;
	};

} // namespace Pelk
