// Angles, barycentric coordinates and interpolation on triangles.
#pragma once

#include <math/PelkVector.h>

namespace Pelk {

	struct Triangle {
		/// the signed angle at v1 in radians, in (-pi, pi]: positive when v0, v1,
		/// v2 turn counter-clockwise
		template <class T, class D> static T angle(const Vector2<T, D> &v0, const Vector2<T, D> &v1, const Vector2<T, D> &v2) {
			Vector2<T, D> a = v2 - v1, b = v0 - v1;
			return std::atan2(cross(a, b), dot(a, b));
		}

		/// the weights of v1 and v2 at p (projected onto the plane of a 3D
		/// triangle); (0, 0) for a degenerate triangle
		template <Norvane::MathVector V> static Vector2<typename V::Element> barycentric(const V &v0, const V &v1, const V &v2, const V &p) {
			using T = typename V::Element;
			V e1 = v1 - v0, e2 = v2 - v0, d = p - v0;
			T e11 = dot(e1, e1), e12 = dot(e1, e2), e22 = dot(e2, e2);
			T d1 = dot(d, e1), d2 = dot(d, e2);
			T det = max(e22 * e11 - e12 * e12, T(0));
			if(!(det > T(0))) return Vector2<T>(T(0));
			return Vector2<T>((d1 * e22 - d2 * e12) / det, (d2 * e11 - d1 * e12) / det);
		}

		/// v0 + (v1 - v0) * texcoord.x + (v2 - v0) * texcoord.y
		template <Norvane::MathVector V, class T, class D> static V lerp(const V &v0, const V &v1, const V &v2, const Vector2<T, D> &texcoord) {
			return v0 + (v1 - v0) * texcoord.x + (v2 - v0) * texcoord.y;
		}
	};

} // namespace Pelk
