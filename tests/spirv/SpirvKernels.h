// Hand-written compute kernels shared by the execution tests and the compiler
// benchmark: each one block at set 0, binding 0, filled the same way for
// every compiler that builds it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace SpirvRun {
	class Buffer;
}

namespace SpirvKernels {

	struct Kernel {
		const char *name;
		std::string src;			// for our compiler
		uint32_t groups;			// of 64 invocations
		uint32_t elements;			// of the block's runtime array
		void (*fill)(SpirvRun::Buffer &buffer);	// null: the default members a, b, u
	};

	const std::vector<Kernel> &getKernels();
	/// The kernel's text for glslang: our own qualifiers removed.
	std::string getGlslangSource(const Kernel &kernel);
	/// The kernel runs on a device of these VkSubgroupFeatureFlags (the clustered
	/// operations are not on every driver).
	bool runs(const Kernel &kernel, uint32_t subgroup_operations);
	/// Fills the block of a kernel's module.
	void fill(const Kernel &kernel, SpirvRun::Buffer &buffer);

} // namespace SpirvKernels
