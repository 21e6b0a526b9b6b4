// The kernels of the Vulkan suites, listed where each suite defines them, so
// that one test can hold all of them to the descriptor scheme and to Vulkan's
// minimum limits. A suite adds a kernel with a file-scope entry:
//   const NorvaneTestVK::SuiteKernel entry("Suite.Test", src, [](Pelk::VKKernel &kernel) { kernel.setStorages(1); });
// src is the GLSL text the suite creates the kernel from (a "#version" line
// may be left out), declare sets the binding declaration it uses; with glslang
// the suite creates the kernel from glslang's module of the text (Vulkan 1.0).
#pragma once

#include <vector>

#include <foundation/vulkan/PelkVKKernel.h>

namespace NorvaneTestVK {

	struct SuiteKernel {
		SuiteKernel(const char *name, const char *src, void (*declare)(Pelk::VKKernel &kernel), bool glslang = false) : name(name), src(src), declare(declare), glslang(glslang) {
			getAll().push_back(this);
		}
		SuiteKernel(const SuiteKernel&) = delete;
		SuiteKernel &operator=(const SuiteKernel&) = delete;

		static std::vector<const SuiteKernel*> &getAll() {
			static std::vector<const SuiteKernel*> kernels;
			return kernels;
		}

		const char *name;
		const char *src;
		void (*declare)(Pelk::VKKernel &kernel);
		bool glslang;
	};

} // namespace NorvaneTestVK
