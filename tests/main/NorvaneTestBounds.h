// What tests of hostile input hold the library to: a thread with the task
// pool's worker stack, and the resident memory of the process with its peak
// reset at the start of a measure.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <functional>

#include <pthread.h>

namespace NorvaneTest {

	/// The stack of the task pool's workers; the sanitizers' frames are larger.
#if defined(NORVANE_SANITIZER)
	constexpr size_t WorkerStack = 4u << 20;
#else
	constexpr size_t WorkerStack = 1u << 20;
#endif

	/// Runs the function on a new thread of the stack size and joins it; false when it can't start.
	inline bool runOnStack(size_t size, const std::function<void()> &function) {
		pthread_attr_t attributes;
		if(pthread_attr_init(&attributes) != 0) return false;
		bool ret = (pthread_attr_setstacksize(&attributes, size) == 0);
		pthread_t thread;
		auto trampoline = [](void *data) -> void* {
			(*static_cast<const std::function<void()>*>(data))();
			return nullptr;
		};
		ret = ret && (pthread_create(&thread, &attributes, trampoline, const_cast<std::function<void()>*>(&function)) == 0);
		pthread_attr_destroy(&attributes);
		return ret && (pthread_join(thread, nullptr) == 0);
	}

	/// A KiB value of /proc/self/status ("VmRSS:", "VmHWM:"); 0 without it.
	inline uint64_t statusKiB(const char *key) {
		FILE *file = fopen("/proc/self/status", "r");
		uint64_t ret = 0;
		char line[256];
		while(file && fgets(line, sizeof(line), file)) {
			if(strncmp(line, key, strlen(key)) == 0) ret = strtoull(line + strlen(key), nullptr, 10);
		}
		if(file) fclose(file);
		return ret;
	}

	/// The peak resident size ("VmHWM:") counts from now.
	inline void resetPeakMemory() {
		FILE *refs = fopen("/proc/self/clear_refs", "w");
		if(refs) {
			fputs("5", refs);
			fclose(refs);
		}
	}

} // namespace NorvaneTest
