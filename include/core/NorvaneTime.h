// Wall clock, a seconds counter for measuring, and sleeping.
#pragma once

#include "NorvaneBase.h"

namespace Norvane {

	namespace Time {

		/// Microseconds per unit.
		enum : uint64_t {
			Seconds = 1000000,
			MSeconds = 1000,
			USeconds = 1,
		};

		/// Microseconds since the Unix epoch.
		NORVANE_API uint64_t current();
		/// Seconds since the first call in the process.
		NORVANE_API double seconds();
		/// Suspends the calling thread for usec microseconds.
		NORVANE_API void sleep(uint32_t usec);

	} // namespace Time

} // namespace Norvane
