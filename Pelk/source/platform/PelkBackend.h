// The seam between the generic platform code and the back ends: one entry
// of factories per platform, installed by the back end's registering object
// (in the platform start-up unit) and looked up by the public contexts,
// surfaces, devices and windows. An empty entry or factory is a platform
// this build cannot open.
#pragma once

#include <core/PelkRegistry.h>

#include "PelkPlatform.h"

namespace Pelk {

	class Device;
	class Offscreen;
	class Surface;
	class Window;

	/// Factories of one back end; each may be null.
	struct Backend {
		/// Uncreated off-screen context for an adapter index.
		Offscreen *(*offscreen)(uint32_t index) = nullptr;
		/// Surface for a created off-screen context of the platform, or without one (null).
		Surface *(*surface)(Offscreen *context) = nullptr;
		/// Devices on a created off-screen context, a surface or a window.
		Device *(*context_device)(Offscreen *context) = nullptr;
		Device *(*surface_device)(Surface *surface) = nullptr;
		Device *(*window_device)(Window *window) = nullptr;
		/// Window for an adapter index.
		Window *(*window)(uint32_t index) = nullptr;
	};

	/// A back end's registration: installs its entry while the object lives and
	/// puts back the entry it replaced (tests install fakes this way).
	class BackendEntry {
	public:
		struct Table {
			Backend entries[PlatformBase::NumPlatforms];
		};

		BackendEntry(PlatformBase::Platform platform, const Backend &backend);
		~BackendEntry();

		/// The entry of a platform, empty for one without a back end or out of range.
		static Backend get(PlatformBase::Platform platform);

	private:
		BackendEntry(const BackendEntry&) = delete;
		BackendEntry &operator=(const BackendEntry&) = delete;

		PlatformBase::Platform platform;
		Backend previous;
	};

	/// Constant-initialised in the platform start-up unit.
	extern constinit Registry<BackendEntry::Table> backends;

} // namespace Pelk
