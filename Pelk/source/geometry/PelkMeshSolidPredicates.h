// Exact geometric predicates of the solid generation on 32-bit float points.
// Each one first evaluates its determinant in 64-bit float with an error
// bound and, only when the sign is within that bound, again exactly with
// floating-point expansions (sums of non-overlapping doubles), so the answer
// is always the sign of the exact determinant.
#pragma once

#include <math/PelkVector.h>

namespace Pelk {

	namespace MeshSolidPredicates {

		/// The sign of det(b - a, d - c, f - e).
		int32_t determinant(const Vector3f &a, const Vector3f &b, const Vector3f &c, const Vector3f &d, const Vector3f &e, const Vector3f &f);

		/// The sign of Tetrahedron::volume(v0, v1, v2, v3): positive when v3 lies
		/// on the side of v0 v1 v2 that the clockwise winding faces.
		inline int32_t orientation(const Vector3f &v0, const Vector3f &v1, const Vector3f &v2, const Vector3f &v3) {
			return determinant(v0, v1, v0, v3, v0, v2);
		}

		/// Positive when p lies strictly inside the sphere through v0 .. v3,
		/// negative outside, 0 on it or when v0 .. v3 are coplanar.
		int32_t insphere(const Vector3f &v0, const Vector3f &v1, const Vector3f &v2, const Vector3f &v3, const Vector3f &p);

		/// Whether the closed triangle meets the open inside of the tetrahedron,
		/// whose volume must be positive; touching its faces, edges or corners
		/// does not count.
		bool intersection(const Vector3f tetrahedron[4], const Vector3f triangle[3]);

		/// Whether the closed triangle meets the boundary of the tetrahedron off
		/// the corners, edges and faces they share: a corner of one on the other,
		/// edges that meet or overlap, an edge through the triangle. Corners are
		/// shared when their numbers are equal; 0xFFFFFFFF shares nothing.
		bool contact(const Vector3f tetrahedron[4], const uint32_t tetrahedron_corners[4], const Vector3f triangle[3], const uint32_t triangle_corners[3]);

	} // namespace MeshSolidPredicates

} // namespace Pelk
