// The seam between the generic platform code and the back ends: one entry
// of factories and translator names per platform, installed by the back
// end's registering object (in the platform start-up unit), and the rules
// that pick the entry and factory for a context, a surface, a device or a
// window. An empty entry or factory is a platform this build cannot open.
#pragma once

#include <core/PelkRegistry.h>

#include "PelkPlatform.h"

namespace Pelk {

	class Device;
	class Offscreen;
	class Surface;
	class Window;

	/// Factories of one back end and its shader translators; each may be null.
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
		/// Names of the translators (ShaderSpirv::get) of the platform's source
		/// text and binary; null for the SPIR-V words themselves.
		const char *source = nullptr;
		const char *binary = nullptr;

		/// The public layer's PlatformAny, past the platforms.
		static constexpr PlatformBase::Platform PlatformAny = PlatformBase::NumPlatforms;

		// The rules of the public constructors: each picks the entry and the
		// factory for what it is given and logs the public constructor's
		// error when none serves it.

		/// Uncreated context; PlatformAny is Vulkan, PlatformUnknown null without a line.
		static Offscreen *createOffscreen(PlatformBase::Platform platform, uint32_t index);
		/// Surface of Vulkan, GL or GL ES, never of a preferred platform, over a
		/// created context of that platform or none.
		static Surface *createSurface(PlatformBase::Platform platform, Offscreen *context);
		/// Device on the one of a created context, a surface or a created window
		/// that is given, on its platform; CUDA only on a context.
		static Device *createDevice(Offscreen *context, Surface *surface, Window *window);
		/// Window of a platform (PlatformAny: Vulkan; GL and GL ES take no adapter
		/// index); a generic one over a surface or for PlatformUnknown.
		static Window *createWindow(PlatformBase::Platform platform, uint32_t index, Surface *surface);

		/// Translator names of a platform's entry; null out of range.
		static const char *getSourceFormat(PlatformBase::Platform platform);
		static const char *getBinaryFormat(PlatformBase::Platform platform);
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
