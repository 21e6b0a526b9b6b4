// Height-balanced (AVL) binary search tree: the one tree of both layers
// (core/NorvaneTree.h).
#pragma once

#include <core/NorvaneTree.h>

#include "PelkBase.h"

namespace Pelk {

	using Norvane::Tree;

} // namespace Pelk
