// Record of the public Compute: recorders made by a device, never built by the handle.
#pragma once

#include <foundation/PelkCompute.h>
#include <platform/NorvaneCompute.h>

#include <core/NorvaneHandlePelk.h>

namespace Norvane {

	struct Compute::ComputeImpl : HandleImpl<Compute, Pelk::Compute> { };
	struct ComputeImpl : HandleWrapper<Compute> { };

} // namespace Norvane
