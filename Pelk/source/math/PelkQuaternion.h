// Rotation quaternions (x, y, z imaginary, w real). Products are Hamilton
// products, q0 * q1 applies q1 first; angles are in degrees. The conversions
// to and from rotation rows, the Euler angles and the interpolations are out
// of line in PelkQuaternion.cpp, instantiated for float and double.
#pragma once

#include "PelkMatrix.h"

namespace Pelk {

	template <class T, class V4, class V3> struct Quaternion {
		using Type = T;
		using Matrix4x3 = Pelk::Matrix4x3<T, V4, V3>;
		using Matrix4x4 = Pelk::Matrix4x4<T, V4, V3>;

		Quaternion() = default;
		constexpr Quaternion(T x, T y, T z, T w) : x(x), y(y), z(z), w(w) {}
		Quaternion(const V3 &axis, T angle) { setRotate(axis, angle); }
		Quaternion(const V4 &row_0, const V4 &row_1, const V4 &row_2) { set(row_0, row_1, row_2); }
		explicit Quaternion(const Matrix4x3 &m) { set(m.row_0, m.row_1, m.row_2); }
		explicit Quaternion(const Matrix4x4 &m) { set(m.row_0, m.row_1, m.row_2); }

		constexpr void set(T X, T Y, T Z, T W) { x = X; y = Y; z = Z; w = W; }
		/// from rotation rows; their fourth components are ignored
		void set(const V4 &row_0, const V4 &row_1, const V4 &row_2);
		void set(const Matrix4x3 &m) { set(m.row_0, m.row_1, m.row_2); }
		void set(const Matrix4x4 &m) { set(m.row_0, m.row_1, m.row_2); }
		/// the rotation rows of a unit quaternion, with fourth components 0
		void get(V4 &row_0, V4 &row_1, V4 &row_2) const;

		constexpr void setIdentity() { set(T(0), T(0), T(0), T(1)); }
		constexpr bool isIdentity() const { return (x == T(0) && y == T(0) && z == T(0) && w == T(1)); }

		void setRotateX(T angle) { T a = angle * deg2rad_half<T>(); set(std::sin(a), T(0), T(0), std::cos(a)); }
		void setRotateY(T angle) { T a = angle * deg2rad_half<T>(); set(T(0), std::sin(a), T(0), std::cos(a)); }
		void setRotateZ(T angle) { T a = angle * deg2rad_half<T>(); set(T(0), T(0), std::sin(a), std::cos(a)); }
		/// qx * qy * qz: Z turns first
		void setRotateXYZ(const V3 &angles);
		/// qz * qy * qx: X turns first
		void setRotateZYX(const V3 &angles);
		/// about the normalised axis
		void setRotate(const V3 &axis, T angle) {
			T a = angle * deg2rad_half<T>();
			V3 v = normalize(axis) * std::sin(a);
			set(v.x, v.y, v.z, std::cos(a));
		}

		/// the angles of the Euler decomposition (Z, Y, X)
		T getRotateX() const { return getRotateZYX().x; }
		T getRotateY() const { return getRotateZYX().y; }
		T getRotateZ() const { return getRotateZYX().z; }
		V3 getRotateXYZ() const;
		V3 getRotateZYX() const;
		/// the unit axis and the angle in degrees; the axis is X for the identity
		void getRotate(V3 &axis, T &angle) const;

		static Quaternion rotateX(T angle) { Quaternion ret; ret.setRotateX(angle); return ret; }
		static Quaternion rotateY(T angle) { Quaternion ret; ret.setRotateY(angle); return ret; }
		static Quaternion rotateZ(T angle) { Quaternion ret; ret.setRotateZ(angle); return ret; }
		static Quaternion rotateXYZ(const V3 &angles) { Quaternion ret; ret.setRotateXYZ(angles); return ret; }
		static Quaternion rotateZYX(const V3 &angles) { Quaternion ret; ret.setRotateZYX(angles); return ret; }
		static Quaternion rotate(const V3 &axis, T angle) { Quaternion ret; ret.setRotate(axis, angle); return ret; }

		T &operator[](uint32_t index) {
			PELK_ASSERT(index < 4, "Quaternion::operator[](): invalid index");
			return q[index];
		}
		const T &operator[](uint32_t index) const {
			PELK_ASSERT(index < 4, "Quaternion::operator[](): invalid index");
			return q[index];
		}

		union {
			struct {
				T x, y, z, w;
			};
			V4 vec;
			T q[4];
		};

		static const Quaternion zero;
		static const Quaternion identity;
	};

	template <class T, class V4, class V3> const Quaternion<T, V4, V3> Quaternion<T, V4, V3>::zero(T(0), T(0), T(0), T(0));
	template <class T, class V4, class V3> const Quaternion<T, V4, V3> Quaternion<T, V4, V3>::identity(T(0), T(0), T(0), T(1));

	/// the Hamilton product, q1 applied first
	template <class T, class V4, class V3> constexpr Quaternion<T, V4, V3> operator*(const Quaternion<T, V4, V3> &a, const Quaternion<T, V4, V3> &b) {
		return Quaternion<T, V4, V3>(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
			a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
			a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
			a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
	}
	template <class T, class V4, class V3> constexpr T dot(const Quaternion<T, V4, V3> &a, const Quaternion<T, V4, V3> &b) { return dot(a.vec, b.vec); }
	template <class T, class V4, class V3> constexpr T length2(const Quaternion<T, V4, V3> &q) { return dot(q.vec, q.vec); }
	template <class T, class V4, class V3> inline Quaternion<T, V4, V3> normalize(const Quaternion<T, V4, V3> &q) {
		V4 v = normalize(q.vec);
		return Quaternion<T, V4, V3>(v.x, v.y, v.z, v.w);
	}
	/// q0 for k < 1e-6, q1 for k > 0.999999, else the unnormalised blend along the short way
	template <class T, class V4, class V3> Quaternion<T, V4, V3> lerp(const Quaternion<T, V4, V3> &q0, const Quaternion<T, V4, V3> &q1, T k);
	/// spherical interpolation along the short way, with the same end tests as lerp
	template <class T, class V4, class V3> Quaternion<T, V4, V3> slerp(const Quaternion<T, V4, V3> &q0, const Quaternion<T, V4, V3> &q1, T k);

	/*****************************************************************************\
	 *
	 * Matrix operations that need the quaternion
	 *
	\*****************************************************************************/

	template <class T, class V4, class V3> void Matrix4x3<T, V4, V3>::set(const Quaternion &q) {
		q.get(row_0, row_1, row_2);
	}

	using Quaternionf = Quaternion<float32_t>;
	using Quaterniond = Quaternion<float64_t>;

	static_assert(sizeof(Quaternionf) == 16 && alignof(Quaternionf) == Norvane::VectorAlignment && offsetof(Quaternionf, w) == 12);
	static_assert(sizeof(Quaterniond) == 32 && alignof(Quaterniond) == Norvane::VectorAlignment);

} // namespace Pelk
