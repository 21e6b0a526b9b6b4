// Base definitions of the public interface: the export macro and the common
// integer limits.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__GNUC__)
	#define NORVANE_API __attribute__((visibility("default")))
#else
	#define NORVANE_API
#endif

namespace Norvane {

	/// Answer of a search that finds nothing.
	constexpr uint32_t Maxu32 = 0xffffffffu;
	/// A coordinate that is not set.
	constexpr int32_t Maxi32 = 0x7fffffff;

} // namespace Norvane
