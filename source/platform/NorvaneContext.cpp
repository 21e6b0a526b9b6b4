/*
 * Wraps an off-screen context chosen by platform and index behind the public Context handle. The
 * public constructor stores both values in the record's extras and only then asks for the object,
 * so that the implementation's constructor can read them. Later calls check the handle and
 * forward.
 */
#include <platform/PelkBackend.h>

#include "NorvanePlatformHandle.h"
#include "NorvaneContextPelk.h"

namespace Norvane {

	NORVANE_HANDLE_DEFINE_OPERATIONS(Context)

	Pelk::Offscreen *Context::ContextImpl::constructor(Context &context) {
		const Extras &extras = ContextImpl::extras(context);
		return Pelk::Backend::createOffscreen((Pelk::PlatformBase::Platform)extras.platform, extras.index);
	}

	Context::Context(Platform platform, uint32_t index) {
		HandleWrapper<Context>::construct(*this);
		// These must be stored before get(), whose first use of the handle builds the object from
		// them through ContextImpl::constructor().
		ContextImpl::extras(*this) = { platform, index };
		ContextImpl::get(*this);
	}

	Platform Context::getPlatform() const { NORVANE_HANDLE_REQUIRE({}); return (Platform)ContextImpl::ref(*this).getPlatform(); }
	const char *Context::getPlatformName() const { NORVANE_HANDLE_REQUIRE({}); return ContextImpl::ref(*this).getPlatformName(); }
	uint32_t Context::getIndex() const { NORVANE_HANDLE_REQUIRE({}); return ContextImpl::ref(*this).getIndex(); }

	bool Context::isCreated() const { NORVANE_HANDLE_REQUIRE({}); return ContextImpl::ref(*this).isCreated(); }
	bool Context::create() { NORVANE_HANDLE_REQUIRE({}); return ContextImpl::ref(*this).create(); }
	bool Context::flush() { NORVANE_HANDLE_REQUIRE({}); return ContextImpl::ref(*this).flush(); }
	bool Context::finish() { NORVANE_HANDLE_REQUIRE({}); return ContextImpl::ref(*this).finish(); }

} // namespace Norvane
