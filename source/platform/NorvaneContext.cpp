#include <core/PelkLog.h>
#include <platform/PelkBackend.h>

#include "NorvaneContextPelk.h"

namespace Norvane {

	NORVANE_HANDLE_DEFINE_OPERATIONS(Context)

	Pelk::Offscreen *Context::ContextImpl::constructor(Context &context) {
		const Extras &extras = ContextImpl::extras(context);
		Platform platform = (extras.platform == PlatformAny) ? PlatformVK : extras.platform;
		if(platform == PlatformUnknown) return nullptr;
		Pelk::Backend backend = Pelk::BackendEntry::get((Pelk::PlatformBase::Platform)platform);
		if(backend.offscreen == nullptr) {
			Pelk::Log::printf(Pelk::Log::Error, "Context::constructor(): unknown platform %s\n", Norvane::getPlatformName(extras.platform));
			return nullptr;
		}
		return backend.offscreen(extras.index);
	}

	Context::Context(Platform platform, uint32_t index) {
		HandleWrapper<Context>::construct(*this);
		ContextImpl::extras(*this) = { platform, index };
		ContextImpl::get(*this);
	}

	Platform Context::getPlatform() const { return (Platform)ContextImpl::ref(*this).getPlatform(); }
	const char *Context::getPlatformName() const { return ContextImpl::ref(*this).getPlatformName(); }
	uint32_t Context::getIndex() const { return ContextImpl::ref(*this).getIndex(); }

	bool Context::isCreated() const { return ContextImpl::ref(*this).isCreated(); }
	bool Context::create() { return ContextImpl::ref(*this).create(); }
	bool Context::flush() { return ContextImpl::ref(*this).flush(); }
	bool Context::finish() { return ContextImpl::ref(*this).finish(); }

} // namespace Norvane
