// Error quadric of mesh reduction: the upper triangle of a symmetric 4x4
// matrix Q, in double precision. The error of a point v is v^T Q v for the
// homogeneous (v.x, v.y, v.z, 1).
#pragma once

#include "PelkVector.h"

namespace Pelk {

	template <class T = float64_t, class V4 = Vector4<T>, class V3 = Vector3<T>> struct Quadric4x4 {
		using Type = T;

		Quadric4x4() = default;
		Quadric4x4(const V3 &v0, const V3 &v1, const V3 &v2) { set(v0, v1, v2); }
		explicit Quadric4x4(const V4 &plane) { set(plane); }
		constexpr explicit Quadric4x4(T s) { set(s); }

		constexpr void set(T s) { for(uint32_t i = 0; i < 10; i++) q[i] = s; }
		/// the plane of the triangle; collinear points give the zero quadric
		void set(const V3 &v0, const V3 &v1, const V3 &v2);
		/// the outer product of the plane (n.x, n.y, n.z, d) with itself
		constexpr void set(const V4 &plane) {
			T x = plane.x, y = plane.y, z = plane.z, d = plane.w;
			q00 = x * x; q01 = x * y; q02 = x * z; q03 = x * d;
			q11 = y * y; q12 = y * z; q13 = y * d;
			q22 = z * z; q23 = z * d;
			q33 = d * d;
		}

		Quadric4x4 &operator+=(const Quadric4x4 &q1);

		/// determinant of the 3x3 block
		constexpr T getDeterminant() const {
			return q00 * (q11 * q22 - q12 * q12) - q01 * (q01 * q22 - q12 * q02) + q02 * (q01 * q12 - q11 * q02);
		}
		constexpr V4 getRow0() const { return V4(q00, q01, q02, q03); }
		constexpr V4 getRow1() const { return V4(q01, q11, q12, q13); }
		constexpr V4 getRow2() const { return V4(q02, q12, q22, q23); }
		constexpr V4 getRow3() const { return V4(q03, q13, q23, q33); }

		/// v^T Q v in double for a point of any vector type
		template <class Vector> T getError(const Vector &v) const {
			T x = (T)v.x, y = (T)v.y, z = (T)v.z;
			return q00 * x * x + q11 * y * y + q22 * z * z + T(2) * (q01 * x * y + q02 * x * z + q12 * y * z) + T(2) * (q03 * x + q13 * y + q23 * z) + q33;
		}
		T getError(const Vector3f &v) const;

		union {
			struct {
				T q00, q01, q02, q03;
				T q11, q12, q13;
				T q22, q23;
				T q33;
			};
			T q[10];
		};
	};

	template <class T, class V4, class V3> Quadric4x4<T, V4, V3> operator+(const Quadric4x4<T, V4, V3> &q0, const Quadric4x4<T, V4, V3> &q1);
	/// the point of least error: its 3x3 block is A^-1 of the block A (no check
	/// for a singular A), q03, q13, q23 are -A^-1 b and q33 is 1
	template <class T, class V4, class V3> Quadric4x4<T, V4, V3> inverse(const Quadric4x4<T, V4, V3> &q);

	using Quadric4x4d = Quadric4x4<float64_t>;

	static_assert(sizeof(Quadric4x4d) == 80 && alignof(Quadric4x4d) == 8 && offsetof(Quadric4x4d, q33) == 72);

} // namespace Pelk
