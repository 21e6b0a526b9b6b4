// Record of the public Traversal: objects made by a device, never built by the handle.
#pragma once

#include <foundation/PelkTraversal.h>
#include <platform/NorvaneTraversal.h>

#include <core/NorvaneHandlePelk.h>

namespace Norvane {

	struct Traversal::TraversalImpl : HandleImpl<Traversal, Pelk::Traversal> { };
	struct TraversalImpl : HandleWrapper<Traversal> { };

} // namespace Norvane
