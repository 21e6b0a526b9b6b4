// Record of the public Tracing: objects made by a device, never built by the handle.
#pragma once

#include <foundation/PelkTracing.h>
#include <platform/NorvaneTracing.h>

#include <core/NorvaneHandlePelk.h>

namespace Norvane {

	struct Tracing::TracingImpl : HandleImpl<Tracing, Pelk::Tracing> { };
	struct TracingImpl : HandleWrapper<Tracing> { };

} // namespace Norvane
