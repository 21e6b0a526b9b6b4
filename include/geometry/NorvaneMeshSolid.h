// Tetrahedral solids: the inside of closed surface geometries filled with
// tetrahedra by an advancing front.
//
// ratio scales the height of the ideal apex above each front triangle in
// mean edge lengths around it (1.0: one mean edge length); threshold scales
// the spheres of the emptiness tests, values below 1 loosen them. The result
// holds a position attribute with tetrahedron indices, then the surface
// indices of the source (their primitive type kept) on the new numbering.
// Front triangles that find no tetrahedron stay open. The callback receives
// rising whole percentages; returning false stops the work on the current
// geometry. Everything runs on the calling thread.
#pragma once

#include <core/NorvaneFunction.h>
#include <format/NorvaneMesh.h>

namespace Norvane {

	namespace MeshSolid {

		using ProgressCallback = Function<bool(uint32_t)>;

		/// Makes every geometry of src solid into dest, which should be empty,
		/// with the nodes, names, basis, transforms and materials of src but no
		/// joints or animations. A geometry that fails (or whose callback
		/// refuses) is left out after its Error line; the result stays true.
		NORVANE_API bool create(Mesh &dest, const Mesh &src, float32_t ratio, float32_t threshold, const ProgressCallback *func = nullptr);

		/// Fills the surface of src into dest, which must hold no indices.
		/// position: the source attribute, Maxu32 for the first position
		/// attribute of set 0. False after an Error line.
		NORVANE_API bool create(MeshGeometry &dest, const MeshGeometry &src, float32_t ratio, float32_t threshold, const ProgressCallback *func = nullptr, uint32_t position = Maxu32);

	} // namespace MeshSolid

} // namespace Norvane
