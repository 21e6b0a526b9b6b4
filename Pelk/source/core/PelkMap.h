// Ordered map over the AVL tree: the one map of both layers (core/NorvaneMap.h).
#pragma once

#include <core/NorvaneMap.h>

#include "PelkTree.h"

namespace Pelk {

	using Norvane::MapData;
	using Norvane::MapCompare;
	using Norvane::Map;

} // namespace Pelk
