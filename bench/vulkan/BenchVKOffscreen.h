// The set-up of the Vulkan benchmarks: the build's driver file, or the one
// NORVANE_BENCH_VULKAN_DRIVER names (the backported lavapipe), no device
// selection layer, and two driver threads (kept when already set and threads
// is false).
#pragma once

#include <cstdlib>

#include <platform/vulkan/PelkVKOffscreen.h>

namespace BenchVK {

	inline void setEnvironment(bool threads = true) {
		const char *driver = getenv("NORVANE_BENCH_VULKAN_DRIVER");
		setenv("VK_DRIVER_FILES", (driver && *driver) ? driver : NORVANE_BENCH_VULKAN_DRIVER, 1);
		setenv("NODEVICE_SELECT", "1", 1);
		setenv("LP_NUM_THREADS", "2", threads ? 1 : 0);
	}

	/// A created off-screen context on the first adapter, or null.
	inline Pelk::VKOffscreen *createOffscreen(bool threads = true) {
		setEnvironment(threads);
		Pelk::VKOffscreen *ret = new Pelk::VKOffscreen(0);
		if(!ret->create()) {
			delete ret;
			ret = nullptr;
		}
		return ret;
	}

} // namespace BenchVK
