// Tangent frame of a normal.
#pragma once

#include <math/PelkVector.h>

namespace Pelk {

	struct Basis {
		/// A unit tangent perpendicular to the normal, and binormal = normal x
		/// tangent (of the normal's length). The tangent lies in the plane of the
		/// two smaller components of the normal.
		template <class V3> static void ortho(const V3 &normal, V3 &tangent, V3 &binormal) {
			using T = typename V3::Element;
			const V3 &n = normal;
			if(abs(n.z) >= abs(n.x) && abs(n.z) >= abs(n.y)) {
				T k = T(1) / std::sqrt(n.y * n.y + n.z * n.z);
				tangent = V3(T(0), -n.z * k, n.y * k);
			} else {
				T k = T(1) / std::sqrt(n.x * n.x + n.y * n.y);
				tangent = V3(-n.y * k, n.x * k, T(0));
			}
			binormal = cross(n, tangent);
		}
	};

} // namespace Pelk
