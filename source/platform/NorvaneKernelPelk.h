// Record of the public Kernel: objects made by a device, never built by the handle.
#pragma once

#include <foundation/PelkKernel.h>
#include <platform/NorvaneKernel.h>

#include <core/NorvaneHandlePelk.h>

namespace Norvane {

	struct Kernel::KernelImpl : HandleImpl<Kernel, Pelk::Kernel> { };
	struct KernelImpl : HandleWrapper<Kernel> { };

} // namespace Norvane
