// A GPU driver keeps small blocks it never frees (its shader compiler's
// caches), and it is unloaded before the leak check runs, so the check cannot
// name it: what is allocated while a DriverBlocks lives is not reported
// (counted memory still is).
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
namespace NorvaneTest {
	struct DriverBlocks {
		DriverBlocks() { __lsan_disable(); }
		~DriverBlocks() { __lsan_enable(); }
	};
}
#else
namespace NorvaneTest {
	struct DriverBlocks {};
}
#endif
