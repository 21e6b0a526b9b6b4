// The meshtool run: loads mesh files and applies its command line to every
// mesh loaded so far, left to right. main() is a thin wrapper over run(), so
// tests and fuzzing drive the whole program in process.
#pragma once

#include <cstdint>

#include <core/NorvaneAsync.h>
#include <format/NorvaneMesh.h>

namespace MeshTool {

	/// Where the run's meshes come from and go to, and the task pool it uses.
	/// Empty members take the defaults: Mesh::load, Mesh::save and a pool of
	/// the run's own (Async::init(0)).
	struct Settings {
		bool (*load)(Norvane::Mesh &mesh, const char *name, Norvane::Async *async) = nullptr;
		bool (*save)(const Norvane::Mesh &mesh, const char *name, Norvane::Mesh::Flags flags) = nullptr;
		/// an initialised pool shared by many runs
		Norvane::Async *async = nullptr;
	};

	/// Exit status of the program for the argument vector (argv[0] is the
	/// program name). The log level in place before is restored on return.
	int run(int argc, const char *const *argv, const Settings &settings = Settings());

} // namespace MeshTool
