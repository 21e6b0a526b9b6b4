// Ordered set over the AVL tree: the one set of both layers (core/NorvaneSet.h).
#pragma once

#include <core/NorvaneSet.h>

#include "PelkTree.h"

namespace Pelk {

	using Norvane::SetCompare;
	using Norvane::Set;

} // namespace Pelk
