// Record and converters of the public Desktop.
#pragma once

#include <system/NorvaneDesktop.h>
#include <system/PelkDesktop.h>

#include <core/NorvaneHandlePelk.h>

namespace Norvane {

	struct Desktop::DesktopImpl : HandleImpl<Desktop, Pelk::Desktop> { };
	struct DesktopImpl : HandleWrapper<Desktop> { };

} // namespace Norvane
