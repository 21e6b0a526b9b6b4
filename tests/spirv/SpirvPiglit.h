// piglit's built-in function compute tests as Vulkan GLSL (piglit_vulkan.py,
// fetched into build/fixtures/piglit by scripts/setup.sh) and the interpreter
// of their probe lines: the uniforms at set 0, binding 0 are set by name, the
// pixels of the storage block at set 0, binding 1 are compared after each
// dispatch with piglit's tolerance.
// Available where NORVANE_TEST_VULKAN is defined (tests/spirv/CMakeLists.txt).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "SpirvRun.h"

namespace SpirvPiglit {

	/// piglit's default probe tolerance per channel.
	constexpr double Tolerance = 0.01;

	/// The converted tests ("<spec>/<name>") in their index's order, empty when not fetched.
	std::vector<std::string> getNames();
	/// count names spread evenly over the list (all of them when it is larger).
	std::vector<std::string> sample(const std::vector<std::string> &names, size_t count);
	/// The "<spec>/<name> <reason>" lines of a list file of the source tree, '#' lines left out.
	std::map<std::string, std::string> readList(const char *path);
	/// The GLSL source and the probe lines of a test; false when they are missing.
	bool load(const std::string &name, std::string &source, std::string &probes);

	/// Runs the probe lines on the module: true when every probe matches,
	/// otherwise false with the first failure (line and values) in failure.
	bool run(SpirvRun::Device &device, const std::vector<uint32_t> &words, const std::string &probes, std::string *failure = nullptr);

} // namespace SpirvPiglit
