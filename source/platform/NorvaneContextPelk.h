// Record of the public Context: the off-screen context of its platform,
// built on first use.
#pragma once

#include <platform/NorvaneContext.h>
#include <platform/PelkOffscreen.h>

#include <core/NorvaneHandlePelk.h>

namespace Norvane {

	struct Context::ContextImpl : HandleImpl<Context, Pelk::Offscreen> {
		struct Extras {
			Platform platform = PlatformUnknown;
			uint32_t index = Maxu32;
		};
		/// The platform's off-screen context, not created yet.
		static Extras &extras(Context &context) { return HandleWrapper<Context>::record(context).extraMembers<Extras>(); }
		static Pelk::Offscreen *constructor(Context &context);
	};
	struct ContextImpl : HandleWrapper<Context> { };

} // namespace Norvane
