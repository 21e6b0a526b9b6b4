// Triangulation of simple polygons by ear clipping: the one polygon template
// of both layers (geometry/NorvanePolygon.h). The 1024 form serves the mesh
// readers, the 8192 form the canvas shapes.
#pragma once

#include <geometry/NorvanePolygon.h>

#include <math/PelkVector.h>

namespace Pelk {

	using Norvane::Polygon;

	using Polygon1024 = Polygon<1024>;
	using Polygon8192 = Polygon<8192>;

} // namespace Pelk
