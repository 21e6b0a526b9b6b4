/*
 * Implements the public Surface handle over a Pelk::Surface. Its constructors store a platform,
 * and a context if one is given, in the extras of the handle's record, and constructor() later
 * reads them to ask the back end for the matching object. The extras must therefore be complete
 * before the object is first fetched. The remaining methods check the handle and forward to the
 * object, casting platforms and formats between the layers.
 */
#include <platform/PelkBackend.h>

#include "NorvanePlatformHandle.h"
#include "NorvaneContextPelk.h"
#include "NorvaneSurfacePelk.h"

namespace Norvane {

	NORVANE_HANDLE_DEFINE_OPERATIONS(Surface)

	Pelk::Surface *Surface::SurfaceImpl::constructor(Surface &surface) {
		// The object's arguments come from the extras because this function receives nothing but
		// the handle. The back end is chosen by platform alone, and the context is passed along to
		// it.
		const Extras &extras = SurfaceImpl::extras(surface);
		return Pelk::Backend::createSurface((Pelk::PlatformBase::Platform)extras.platform, extras.context);
	}

	Surface::Surface(Platform platform) {
		HandleWrapper<Surface>::construct(*this);
		// The order matters: construct() sets up the record, the platform is stored in it, and
		// get() comes last, as constructor() reads the extras.
		SurfaceImpl::extras(*this).platform = platform;
		SurfaceImpl::get(*this);
	}

	Surface::Surface(Context &context) {
		HandleWrapper<Surface>::construct(*this);
		SurfaceImpl::Extras &extras = SurfaceImpl::extras(*this);
		extras.context = ContextImpl::get(context);
		// A null context has no implementation to ask, so the platform then keeps the value the
		// extras started with. Otherwise it is taken from the context, so that surface and context
		// belong to the same back end.
		if(context) extras.platform = (Platform)extras.context->getPlatform();
		SurfaceImpl::get(*this);
	}

	Platform Surface::getPlatform() const { NORVANE_HANDLE_REQUIRE({}); return (Platform)SurfaceImpl::ref(*this).getPlatform(); }
	const char *Surface::getPlatformName() const { NORVANE_HANDLE_REQUIRE({}); return SurfaceImpl::ref(*this).getPlatformName(); }
	uint32_t Surface::getIndex() const { NORVANE_HANDLE_REQUIRE({}); return SurfaceImpl::ref(*this).getIndex(); }

	void Surface::setSize(uint32_t width, uint32_t height) { NORVANE_HANDLE_REQUIRE(); SurfaceImpl::ref(*this).setSize(width, height); }
	uint32_t Surface::getWidth() const { NORVANE_HANDLE_REQUIRE({}); return SurfaceImpl::ref(*this).getWidth(); }
	uint32_t Surface::getHeight() const { NORVANE_HANDLE_REQUIRE({}); return SurfaceImpl::ref(*this).getHeight(); }

	void Surface::setMultisample(uint32_t samples) { NORVANE_HANDLE_REQUIRE(); SurfaceImpl::ref(*this).setMultisample(samples); }
	uint32_t Surface::getMultisample() const { NORVANE_HANDLE_REQUIRE({}); return SurfaceImpl::ref(*this).getMultisample(); }
	bool Surface::hasMultisample() const { NORVANE_HANDLE_REQUIRE({}); return SurfaceImpl::ref(*this).hasMultisample(); }

	// The first argument is the layer and the second the number of layers. Both are uint32_t, so a
	// swap would compile.
	void Surface::setColorLayer(uint32_t layer, uint32_t layers) { NORVANE_HANDLE_REQUIRE(); SurfaceImpl::ref(*this).setColorLayer(layer, layers); }
	void Surface::setDepthLayer(uint32_t layer, uint32_t layers) { NORVANE_HANDLE_REQUIRE(); SurfaceImpl::ref(*this).setDepthLayer(layer, layers); }
	uint32_t Surface::getColorLayer() const { NORVANE_HANDLE_REQUIRE({}); return SurfaceImpl::ref(*this).getColorLayer(); }
	uint32_t Surface::getDepthLayer() const { NORVANE_HANDLE_REQUIRE({}); return SurfaceImpl::ref(*this).getDepthLayer(); }
	uint32_t Surface::getColorLayers() const { NORVANE_HANDLE_REQUIRE({}); return SurfaceImpl::ref(*this).getColorLayers(); }
	uint32_t Surface::getDepthLayers() const { NORVANE_HANDLE_REQUIRE({}); return SurfaceImpl::ref(*this).getDepthLayers(); }
	bool Surface::hasColorLayers() const { NORVANE_HANDLE_REQUIRE({}); return SurfaceImpl::ref(*this).hasColorLayers(); }
	bool Surface::hasDepthLayers() const { NORVANE_HANDLE_REQUIRE({}); return SurfaceImpl::ref(*this).hasDepthLayers(); }

	// The cast keeps the number, so Format and Pelk::Format have to number their formats alike.
	void Surface::setColorFormat(Format format) { NORVANE_HANDLE_REQUIRE(); SurfaceImpl::ref(*this).setColorFormat((Pelk::Format)format); }
	void Surface::setDepthFormat(Format format) { NORVANE_HANDLE_REQUIRE(); SurfaceImpl::ref(*this).setDepthFormat((Pelk::Format)format); }
	Format Surface::getColorFormat() const { NORVANE_HANDLE_REQUIRE({}); return (Format)SurfaceImpl::ref(*this).getColorFormat(); }
	Format Surface::getDepthFormat() const { NORVANE_HANDLE_REQUIRE({}); return (Format)SurfaceImpl::ref(*this).getDepthFormat(); }

} // namespace Norvane
