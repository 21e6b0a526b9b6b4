// In-place iterative quicksort: the one sort of both layers (core/NorvaneSort.h).
#pragma once

#include <core/NorvaneSort.h>

#include "PelkBase.h"

namespace Pelk {

	using Norvane::QuickCompare;
	using Norvane::quickSort;

} // namespace Pelk
