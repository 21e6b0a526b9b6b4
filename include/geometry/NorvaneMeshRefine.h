// Subdivision of triangle geometries by Loop's scheme and of quadrilateral
// geometries by Catmull and Clark's: every step turns each primitive into
// four. Crease attributes (weights on position pairs of an edge index list)
// pull edges towards straight lines and vertices towards the creased curve;
// boundary edges are full creases. The other vertex attributes are
// interpolated (skin weights and joints copied) and material indices follow
// their primitives. Runs on the calling thread and reports no progress.
#pragma once

#include <format/NorvaneMesh.h>

namespace Norvane {

	namespace MeshRefine {

		/// Subdivides every geometry of src steps times into dest, which should
		/// be empty, with the nodes, joints, materials, animations and links
		/// copied. A geometry that cannot be subdivided (lines, points, bad
		/// input) is left out after its Error line; the result is true.
		NORVANE_API bool subdiv(Mesh &dest, const Mesh &src, uint32_t steps);

		/// Appends the subdivided positions, primitives, creases, material
		/// indices and the carried attributes of src to dest, which should be a
		/// new geometry. position: the source attribute number, Maxu32 for the
		/// first position attribute of set 0. steps 0 leaves dest as it is.
		/// False after an Error line, dest untouched.
		NORVANE_API bool subdiv(MeshGeometry &dest, const MeshGeometry &src, uint32_t steps, uint32_t position = Maxu32);

	} // namespace MeshRefine

} // namespace Norvane
