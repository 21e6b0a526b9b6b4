// Inverse of the bilinear patch of a quadrilateral.
#pragma once

#include <math/PelkVector.h>

namespace Pelk {

	struct Quadrilateral {
		/// (x, y) with P(x, y) = v0 + x a + y c - x y h = p, where a = v1 - v0,
		/// c = v3 - v0 and h = (v1 - v0) + (v3 - v2); the root of the quadratic
		/// in x nearer to 0.5 is taken
		template <Norvane::MathVector V> static Vector2<typename V::Element> barycentric(const V &v0, const V &v1, const V &v2, const V &v3, const V &p) {
			using T = typename V::Element;
			V a = v1 - v0, c = v3 - v0, h = (v1 - v0) + (v3 - v2), d = p - v0;
			T u = dot(h, a), v = dot(c, a), e = dot(h, c), w = dot(a, a), f = dot(c, c), s = dot(d, c), t = dot(d, a);
			T A = u * v - e * w;
			T B = t * e + f * w - (s * u + v * v);
			T C = s * v - t * f;
			T D = B * B - T(4) * A * C;
			T x;
			if(abs(A) > T(1e-6) && D >= T(0)) {
				T q = T(-0.5) * (B + ((B > T(0)) ? T(1) : T(-1)) * std::sqrt(D));
				T x0 = q / A, x1 = C / q;
				x = (abs(x0 - T(0.5)) < abs(x1 - T(0.5))) ? x0 : x1;
			} else {
				if(B == T(0)) return Vector2<T>(T(0));
				x = -C / B;
			}
			T y = (s - x * v) / (f - x * e);
			return Vector2<T>(x, y);
		}
	};

} // namespace Pelk
