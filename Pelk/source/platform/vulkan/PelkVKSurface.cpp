// The Vulkan surface.
#include "PelkVKAdapter.h"
#include "PelkVKContext.h"
#include "PelkVKOffscreen.h"
#include "PelkVKSurface.h"

namespace Pelk {

	Surface *VKSurface::construct(Offscreen *context) {
		VKSurface *surface = new VKSurface();
		// Without an off-screen context the surface keeps null pointers. One not yet created also
		// hands over nulls, and setContext() then leaves the index unchanged.
		if(context == nullptr) return surface;
		VKOffscreen *offscreen = surface->cast<VKOffscreen*>(context);
		surface->setContext(offscreen->getAdapter(), offscreen->getContext());
		return surface;
	}

	void VKSurface::setContext(VKAdapter *a, VKContext *c) {
		adapter = a;
		context = c;
		if(adapter) setIndex(adapter->getIndex());
	}

} // namespace Pelk
