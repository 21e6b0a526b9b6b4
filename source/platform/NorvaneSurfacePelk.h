// Record of the public Surface: the surface of its platform, made for the
// off-screen context it was given, built on first use.
#pragma once

#include <platform/NorvaneSurface.h>
#include <platform/PelkOffscreen.h>
#include <platform/PelkSurface.h>

#include <core/NorvaneHandlePelk.h>

namespace Norvane {

	struct Surface::SurfaceImpl : HandleImpl<Surface, Pelk::Surface> {
		struct Extras {
			Pelk::Offscreen *context = nullptr;
			Platform platform = PlatformUnknown;
		};
		static Extras &extras(Surface &surface) { return HandleWrapper<Surface>::record(surface).extraMembers<Extras>(); }
		static Pelk::Surface *constructor(Surface &surface);
	};
	struct SurfaceImpl : HandleWrapper<Surface> { };

} // namespace Norvane
