// Record of the public SpatialGrid: an empty object made on first use.
#pragma once

#include <parallel/NorvaneSpatialGrid.h>
#include <parallel/PelkSpatialGrid.h>

#include <core/NorvaneHandlePelk.h>

namespace Norvane {

	struct SpatialGrid::SpatialGridImpl : HandleImpl<SpatialGrid, Pelk::SpatialGrid> { };
	struct SpatialGridImpl : HandleWrapper<SpatialGrid> { };

} // namespace Norvane
