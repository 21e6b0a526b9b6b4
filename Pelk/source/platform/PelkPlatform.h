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
		/// The prefix of the back end's class names, without a range check.
		static const char *getPlatformPrefix(Platform platform) { return platform_prefixes[platform]; }
		/// The platform whose display name equals the name in any case; PlatformUnknown when none does.
		static Platform findPlatformName(const char *name);
		/// The platforms this system can open.
		static bool isPlatformAvailable(Platform platform) {
			return (platform == PlatformVK || platform == PlatformGL || platform == PlatformGLES || platform == PlatformCU);
		}

		const char *getPlatformName() const { return platform_names[getPlatform()]; }
		/// The prefix of the back end's class names ("VK" for VKDevice).
		const char *getPlatformPrefix() const { return platform_prefixes[getPlatform()]; }

		bool isPlatformQuorin() const { return (getPlatform() == PlatformQuorin); }
		bool isPlatformD3D12() const { return (getPlatform() == PlatformD3D12); }
		bool isPlatformD3D11() const { return (getPlatform() == PlatformD3D11); }
		bool isPlatformMTL() const { return (getPlatform() == PlatformMTL); }
		bool isPlatformVK() const { return (getPlatform() == PlatformVK); }
		bool isPlatformGL() const { return (getPlatform() == PlatformGL); }
		bool isPlatformGLES() const { return (getPlatform() == PlatformGLES); }
		bool isPlatformWG() const { return (getPlatform() == PlatformWG); }
		bool isPlatformCU() const { return (getPlatform() == PlatformCU); }
		bool isPlatformHIP() const { return (getPlatform() == PlatformHIP); }

		/// A generic object handed to a back end, as that back end's class; it
		/// must live on the platform of the object that casts.
		template <class Type, class Base> Type cast(Base *base) const {
			if(base == nullptr) return nullptr;
			PELK_ASSERT(base->getPlatform() == getPlatform(), "Platform::cast(): invalid platform");
			return static_cast<Type>(base);
		}

	protected:
		/// For a back end that picks its adapter when it is created.
		void setIndex(uint32_t index) { adapter_index = index; }

	private:
		static constexpr const char *platform_names[NumPlatforms] = {
			"Unknown", "Quorin", "Direct3D12", "Direct3D11", "Metal", "Vulkan", "OpenGL", "OpenGLES", "WebGPU", "Cuda", "Hip",
		};
		static constexpr const char *platform_prefixes[NumPlatforms] = {
			"", "QN", "D3D12", "D3D11", "MTL", "VK", "GL", "GLES", "WG", "CU", "HIP",
		};

		uint32_t adapter_index;
	};

} // namespace Pelk
