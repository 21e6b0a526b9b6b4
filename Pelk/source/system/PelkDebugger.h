// Debugger hook of the Direct3D platforms: for now its state record alone.
#pragma once

namespace Pelk {

	class Debugger {
	public:
		/// The argument has no effect yet.
		explicit Debugger(bool run);
		~Debugger();

	private:
		Debugger(const Debugger&) = delete;
		Debugger &operator=(const Debugger&) = delete;

		struct DebuggerImpl;
		DebuggerImpl *impl;
	};

} // namespace Pelk
