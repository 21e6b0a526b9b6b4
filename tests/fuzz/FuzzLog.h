// Shared by the fuzz targets: log lines are dropped, so that refused inputs
// cost no output.
#pragma once

#include <core/PelkLog.h>

namespace NorvaneFuzz {

	inline bool drop(Pelk::Log::Level, uint64_t, const char *, void *) { return true; }

	inline void quiet() {
		static const bool installed = (Pelk::Log::setCallback(drop, nullptr), true);
		(void)installed;
	}

} // namespace NorvaneFuzz
