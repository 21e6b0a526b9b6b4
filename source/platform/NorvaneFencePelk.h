// Record of the public Fence: objects made by a device, never built by the handle.
#pragma once

#include <foundation/PelkFence.h>
#include <platform/NorvaneFence.h>

#include <core/NorvaneHandlePelk.h>

namespace Norvane {

	struct Fence::FenceImpl : HandleImpl<Fence, Pelk::Fence> { };
	struct FenceImpl : HandleWrapper<Fence> { };

} // namespace Norvane
