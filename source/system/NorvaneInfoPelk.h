// Record and converters of the public Info.
#pragma once

#include <system/NorvaneInfo.h>
#include <system/PelkInfo.h>

#include <core/NorvaneHandlePelk.h>

namespace Norvane {

	struct Info::InfoImpl : HandleImpl<Info, Pelk::Info> { };
	struct InfoImpl : HandleWrapper<Info> { };

} // namespace Norvane
