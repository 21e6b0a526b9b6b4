// Platforms: the graphics and compute interfaces the device model runs on,
// with their display names.
#pragma once

#include <core/NorvaneBase.h>

namespace Norvane {

	enum Platform : uint32_t {
		PlatformUnknown = 0,
		PlatformQuorin,
		PlatformD3D12,
		PlatformD3D11,
		PlatformMTL,
		PlatformVK,
		PlatformGL,
		PlatformGLES,
		PlatformWG,
		PlatformCU,
		PlatformHIP,
		/// Whichever platform the system prefers: a Context resolves it to
		/// PlatformVK, a Surface refuses it.
		PlatformAny,
		NumPlatforms,
	};

	/// The display name ("Vulkan", "Any" for PlatformAny).
	NORVANE_API const char *getPlatformName(Platform platform);

	/// The platform whose display name equals the name in any case
	/// (PlatformAny for "any"); PlatformUnknown when none does.
	NORVANE_API Platform findPlatformName(const char *name);

	/// The platforms this system can open (not PlatformAny).
	NORVANE_API bool isPlatformAvailable(Platform platform);

} // namespace Norvane
