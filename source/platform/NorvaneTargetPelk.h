// Record of the public Target: objects made by a device, never built by the handle.
#pragma once

#include <foundation/PelkTarget.h>
#include <platform/NorvaneTarget.h>

#include <core/NorvaneHandlePelk.h>

namespace Norvane {

	struct Target::TargetImpl : HandleImpl<Target, Pelk::Target> { };
	struct TargetImpl : HandleWrapper<Target> { };

} // namespace Norvane
