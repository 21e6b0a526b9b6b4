// Volume and circumcentre of tetrahedra.
#pragma once

#include <math/PelkVector.h>

namespace Pelk {

	struct Tetrahedron {
		/// signed: positive when v3 lies on the side of v0 v1 v2 that the
		/// clockwise winding faces
		template <class V3> static typename V3::Element volume(const V3 &v0, const V3 &v1, const V3 &v2, const V3 &v3) {
			using T = typename V3::Element;
			return dot(v1 - v0, cross(v3 - v0, v2 - v0)) * T(0.16666667);
		}

		/// the centre of the sphere through the four points; their average when
		/// they are coplanar
		template <class V3> static V3 center(const V3 &v0, const V3 &v1, const V3 &v2, const V3 &v3) {
			using T = typename V3::Element;
			V3 a = v1 - v0, b = v2 - v0, c = v3 - v0;
			V3 cb = cross(c, b);
			T d = dot(a, cb);
			if(d == T(0)) return (v0 + v1 + v2 + v3) * T(0.25);
			return v0 + (cross(b, a) * length2(c) + cb * length2(a) + cross(a, c) * length2(b)) * (T(0.5) / d);
		}
	};

} // namespace Pelk
