// Level-of-detail cluster graphs: a geometry becomes a hierarchy of small
// geometries (clusters) of at most max_attributes vertices and max_primitives
// triangles. The finest level covers the source; each coarser geometry is
// made by merging up to four neighbouring clusters and reducing them with
// their shared outline kept, so that it is the parent (Parent0 or Parent1)
// of the clusters it was made from, its visibility error is never below
// theirs and its bounds contain theirs. Both limits must be below 65535.
//
// The source geometries are changed: their primitives are reordered into
// islands and an island index list is added. With a task pool the clusters
// are processed in parallel with the same result. The callback receives
// rising whole percentages; returning false stops the work on the current
// geometry.
#pragma once

#include <core/NorvaneArray.h>
#include <core/NorvaneAsync.h>
#include <core/NorvaneFunction.h>
#include <format/NorvaneMesh.h>

namespace Norvane {

	namespace MeshGraph {

		using ProgressCallback = Function<bool(uint32_t)>;

		/// Copies the nodes, animations, joints and materials of src into dest,
		/// which should be empty, and replaces every geometry by its hierarchy,
		/// coarsest level first; the first root carries the source geometry's
		/// name, transform, joints, materials and nodes. Geometries that already
		/// have children are skipped; one that fails is left out after its Error
		/// line. The result stays true.
		NORVANE_API bool create(Mesh &dest, Mesh &src, uint32_t max_attributes = 576, uint32_t max_primitives = 384, const ProgressCallback *func = nullptr, Async *async = nullptr);

		/// Fills dest with the hierarchy of src, coarsest level first. The handles
		/// do not own their geometries: add them to a mesh, which then owns them.
		/// False after an Error line, dest empty.
		NORVANE_API bool create(Array<MeshGeometry> &dest, MeshGeometry &src, uint32_t max_attributes = 576, uint32_t max_primitives = 384, const ProgressCallback *func = nullptr, Async *async = nullptr);

	} // namespace MeshGraph

} // namespace Norvane
