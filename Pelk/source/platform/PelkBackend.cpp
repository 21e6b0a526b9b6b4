// Installation and look-up of the back ends' factories, and the rules that
// pick one for the public constructors.
#include <core/PelkLog.h>

#include "PelkBackend.h"
#include "PelkOffscreen.h"
#include "PelkSurface.h"
#include "PelkWindow.h"

namespace Pelk {

	// Keeps a copy of the entry it replaces. Registrations of one platform therefore nest and must
	// end in the reverse order of their making, or an older entry is put back over a live one.
	BackendEntry::BackendEntry(PlatformBase::Platform platform, const Backend &backend) : platform(platform) {
		PELK_ASSERT(platform < PlatformBase::NumPlatforms, "BackendEntry::BackendEntry(): invalid platform");
		Registry<Table>::Holder table(backends);
		previous = table->entries[platform];
		table->entries[platform] = backend;
	}

	BackendEntry::~BackendEntry() {
		Registry<Table>::Holder table(backends);
		table->entries[platform] = previous;
	}

	// Returns a copy, so callers run the factories after the table's holder is gone.
	Backend BackendEntry::get(PlatformBase::Platform platform) {
		if(platform >= PlatformBase::NumPlatforms) return Backend();
		Registry<Table>::Holder table(backends);
		return table->entries[platform];
	}

	// the public layer's names, "Any" past the platforms
	static const char *platform_name(PlatformBase::Platform platform) {
		// PlatformAny equals NumPlatforms, one past the end of the name table, so it must not
		// reach the look-up below.
		if(platform == Backend::PlatformAny) return "Any";
		return PlatformBase::getPlatformName(platform);
	}

	// Resolves PlatformAny before the look-up, but the error line names the platform that was
	// asked for.
	Offscreen *Backend::createOffscreen(PlatformBase::Platform platform, uint32_t index) {
		PlatformBase::Platform chosen = (platform == PlatformAny) ? PlatformBase::PlatformVK : platform;
		if(chosen == PlatformBase::PlatformUnknown) return nullptr;
		Backend backend = BackendEntry::get(chosen);
		if(backend.offscreen == nullptr) {
			Log::printf(Log::Error, "Context::constructor(): unknown platform %s\n", platform_name(platform));
			return nullptr;
		}
		return backend.offscreen(index);
	}

	Surface *Backend::createSurface(PlatformBase::Platform platform, Offscreen *context) {
		if(context && !context->isCreated()) {
			Log::print(Log::Error, "Surface::constructor(): context is not created\n");
			return nullptr;
		}
		// a surface is never resolved to a preferred platform
		Backend backend;
		// Other platforms leave the entry empty and so end in the error below, even when a back
		// end is installed for them.
		if(platform == PlatformBase::PlatformVK || platform == PlatformBase::PlatformGL || platform == PlatformBase::PlatformGLES) {
			backend = BackendEntry::get(platform);
		}
		if(backend.surface == nullptr) {
			Log::printf(Log::Error, "Surface::constructor(): unknown platform %s\n", platform_name(platform));
			return nullptr;
		}
		return backend.surface(context);
	}

	// Takes its platform from the object given, checks that a context or window is created, then
	// calls the factory for that kind of object. Where no factory fits, all paths meet in the one
	// error at the end.
	Device *Backend::createDevice(Offscreen *context, Surface *surface, Window *window) {
		PlatformBase::Platform platform = PlatformBase::PlatformUnknown;
		if(context) platform = context->getPlatform();
		if(surface) platform = surface->getPlatform();
		if(window) platform = window->getPlatform();
		if(context && !context->isCreated()) {
			Log::print(Log::Error, "Device::constructor(): context is not created\n");
			return nullptr;
		}
		if(window && !window->isCreated()) {
			Log::print(Log::Error, "Device::constructor(): window is not created\n");
			return nullptr;
		}
		// CUDA devices need a context: a surface or a window is an unknown platform
		Backend backend = BackendEntry::get(platform);
		bool compute_only = (platform == PlatformBase::PlatformCU);
		// A context takes precedence over a surface, and a surface over a window. The later tests
		// demand that the earlier arguments are null, so a context without its factory does not
		// fall through to another kind of device.
		if(context && backend.context_device) return backend.context_device(context);
		if(!context && surface && backend.surface_device && !compute_only) return backend.surface_device(surface);
		if(!context && !surface && window && backend.window_device && !compute_only) return backend.window_device(window);
		Log::printf(Log::Error, "Device::constructor(): unknown platform %s\n", platform_name(platform));
		return nullptr;
	}

	Window *Backend::createWindow(PlatformBase::Platform platform, uint32_t index, Surface *surface) {
		// Tested first, so a window over a surface needs no registered back end.
		if(platform == PlatformBase::PlatformUnknown || surface) return new Window(index, surface);
		Backend backend;
		if(platform == PlatformBase::PlatformVK || platform == PlatformAny) {
			backend = BackendEntry::get(PlatformBase::PlatformVK);
		} else if(platform == PlatformBase::PlatformGL || platform == PlatformBase::PlatformGLES) {
			// the GL windows take no adapter
			backend = BackendEntry::get(platform);
			// Maxu32 is the index for no particular adapter, so an index given by the caller is
			// dropped here.
			index = Maxu32;
		}
		// Reached with an empty entry both for platforms not tested above and for those whose back
		// end is not installed.
		if(backend.window == nullptr) {
			Log::printf(Log::Error, "Window::constructor(): unknown platform %s\n", platform_name(platform));
			return nullptr;
		}
		return backend.window(index);
	}

	const char *Backend::getSourceFormat(PlatformBase::Platform platform) {
		return BackendEntry::get(platform).source;
	}

	const char *Backend::getBinaryFormat(PlatformBase::Platform platform) {
		return BackendEntry::get(platform).binary;
	}

} // namespace Pelk
