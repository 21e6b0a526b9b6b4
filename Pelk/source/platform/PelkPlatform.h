// Platforms of the device model and PlatformBase, the root of every
// implementation object that lives on one: the adapter index it was made
// for, its platform, and the checked down-cast into a back end's class.
#pragma once

#include <cstdint>

#include <PelkBase.h>

namespace Pelk {

	class PlatformBase {
	public:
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
			NumPlatforms,
		};

		/// Maxu32 when no particular adapter was asked for.
		explicit PlatformBase(uint32_t index) : adapter_index(index) {}
		virtual ~PlatformBase() {}

		virtual Platform getPlatform() const = 0;

		uint32_t getIndex() const { return adapter_index; }

		/// The display name, without a range check.
		static const char *getPlatformName(Platform platform) { return platform_names[platform]; }
		const char *getPlatformName() const { return platform_names[getPlatform()]; }

		/// A generic object handed to a back end, as that back end's class; it
		/// must live on the platform of the object that casts.
		template <class Type, class Base> Type cast(Base *base) const {
			if(base == nullptr) return nullptr;
			PELK_ASSERT(base->getPlatform() == getPlatform(), "Platform::cast(): invalid platform");
			return static_cast<Type>(base);
		}

	private:
		static constexpr const char *platform_names[NumPlatforms] = {
			"Unknown", "Quorin", "Direct3D12", "Direct3D11", "Metal", "Vulkan", "OpenGL", "OpenGLES", "WebGPU", "Cuda", "Hip",
		};

		const uint32_t adapter_index;
	};

} // namespace Pelk
