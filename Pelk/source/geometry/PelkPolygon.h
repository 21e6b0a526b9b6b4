// Triangulation of simple polygons by ear clipping, smallest angle first.
// Capacity bounds the number of vertices (at most Capacity - 1); the working
// arrays live on the stack. The 1024 form serves the mesh readers, the 8192
// form the canvas shapes.
#pragma once

#include <math/PelkVector.h>

namespace Pelk {

	template <uint32_t Capacity> struct Polygon {
		using Index = uint32_t;

		/// A vector perpendicular to a planar polygon of at least 3 points; not
		/// normalised, and its sign does not follow the winding.
		static Vector3f normal(const Vector3f *vertices, uint32_t num_vertices);

		/// Writes index triples in the input's winding and returns the number
		/// of indices: 3 (n - 2) for a simple polygon, fewer when no ear is left
		/// (self-intersecting or degenerate input), none for fewer than 3 or
		/// Capacity and more vertices.
		static uint32_t triangulate(const Vector2f *vertices, uint32_t num_vertices, Index *indices);
		/// in the plane of the normal
		static uint32_t triangulate(const Vector3f *vertices, uint32_t num_vertices, const Vector3f &normal, Index *indices);
		static uint32_t triangulate(const Vector3f *vertices, uint32_t num_vertices, Index *indices);
		/// corner i is vertices[vertex_indices[i]]; writes entries of vertex_indices
		static uint32_t triangulate(const Vector3f *vertices, const Index *vertex_indices, uint32_t num_vertices, Index *indices);
	};

	using Polygon1024 = Polygon<1024>;
	using Polygon8192 = Polygon<8192>;

} // namespace Pelk
