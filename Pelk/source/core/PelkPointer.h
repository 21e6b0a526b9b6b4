// Single-owner pointer: the one of both layers (core/NorvanePointer.h).
#pragma once

#include <core/NorvanePointer.h>

#include "PelkBase.h"

namespace Pelk {

	using Norvane::DefaultDestructor;
	using Norvane::AutoPtr;

} // namespace Pelk
