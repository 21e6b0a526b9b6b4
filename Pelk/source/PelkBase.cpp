/*
 * Logs an oversized list copy as an error; copyList() then truncates and continues.
 */
#include "PelkBase.h"

#include <core/PelkLog.h>

namespace Pelk {

	void log_array_overflow(const char *message, size_t size, size_t capacity) {
		Log::printf(Log::Error, "%s %zu for %zu entries\n", message, size, capacity);
	}

} // namespace Pelk
