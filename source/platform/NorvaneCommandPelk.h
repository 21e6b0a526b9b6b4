// Record of the public Command: recorders made by a device, never built by the handle.
#pragma once

#include <foundation/PelkCommand.h>
#include <platform/NorvaneCommand.h>

#include <core/NorvaneHandlePelk.h>

namespace Norvane {

	struct Command::CommandImpl : HandleImpl<Command, Pelk::Command> { };
	struct CommandImpl : HandleWrapper<Command> { };

} // namespace Norvane
