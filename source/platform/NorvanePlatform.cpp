// Platform names of the public layer: the implementation's table and "Any".
#include <cstring>

#include <base/NorvaneEnumPelk.h>
#include <platform/NorvanePlatform.h>
#include <platform/PelkPlatform.h>

namespace Norvane {

	static_assert((uint32_t)PlatformAny == (uint32_t)Pelk::PlatformBase::NumPlatforms, "Platform: the public layer adds PlatformAny after the implementation's platforms");
	// the platforms cast between the layers, value by value (the counts differ by PlatformAny)
	NORVANE_SAME_ENUM(Platform, Pelk::PlatformBase::Platform, PlatformUnknown, PlatformQuorin, PlatformD3D12, PlatformD3D11, PlatformMTL, PlatformVK, PlatformGL, PlatformGLES, PlatformWG, PlatformCU,
		PlatformHIP);

	const char *getPlatformName(Platform platform) {
		if(platform == PlatformAny) return "Any";
		return Pelk::PlatformBase::getPlatformName((Pelk::PlatformBase::Platform)platform);
	}

	Platform findPlatformName(const char *name) {
		if(strcasecmp(name, "any") == 0) return PlatformAny;
		return (Platform)Pelk::PlatformBase::findPlatformName(name);
	}

	bool isPlatformAvailable(Platform platform) {
		if(platform == PlatformAny) return false;
		return Pelk::PlatformBase::isPlatformAvailable((Pelk::PlatformBase::Platform)platform);
	}

} // namespace Norvane
