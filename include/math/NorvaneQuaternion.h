// Rotation quaternions of the public layer (x, y, z imaginary, w real), with
// the layout of the implementation quaternions. Products are Hamilton
// products, q0 * q1 applies q1 first; angles are in degrees.
#pragma once

#include <math/NorvaneMatrix.h>

namespace Norvane {

	template <class T> struct NORVANE_API Quaternion {
		using Type = T;

		Quaternion() = default;
		constexpr Quaternion(T x, T y, T z, T w) : x(x), y(y), z(z), w(w) {}

		T &operator[](uint32_t index) { return q[index]; }
		const T &operator[](uint32_t index) const { return q[index]; }

		static Quaternion rotateX(T angle);
		static Quaternion rotateY(T angle);
		static Quaternion rotateZ(T angle);
		/// about the normalised axis
		static Quaternion rotate(const Vector3<T> &axis, T angle);
		/// qx * qy * qz: Z turns first
		static Quaternion rotateXYZ(const Vector3<T> &angles);
		/// qz * qy * qx: X turns first
		static Quaternion rotateZYX(const Vector3<T> &angles);
		/// the inverse of rotateZYX
		Vector3<T> getRotateZYX() const;
		/// the rotation part of a matrix, and back
		static Quaternion rotation(const Matrix4x3<T> &m);
		Matrix4x3<T> getMatrix() const;

		union {
			struct {
				T x, y, z, w;
			};
			Vector4<T> vec;
			T q[4];
		};

		static const Quaternion zero;
		static const Quaternion identity;
	};

	template <class T> const Quaternion<T> Quaternion<T>::zero(T(0), T(0), T(0), T(0));
	template <class T> const Quaternion<T> Quaternion<T>::identity(T(0), T(0), T(0), T(1));

	template <class T> NORVANE_API Quaternion<T> operator*(const Quaternion<T> &q0, const Quaternion<T> &q1);
	/// q0 for k < 1e-6, q1 for k > 0.999999, else the unnormalised blend along the short way
	template <class T> NORVANE_API Quaternion<T> lerp(const Quaternion<T> &q0, const Quaternion<T> &q1, T k);
	/// spherical interpolation along the short way, with the same end tests as lerp
	template <class T> NORVANE_API Quaternion<T> slerp(const Quaternion<T> &q0, const Quaternion<T> &q1, T k);

	using Quaternionf = Quaternion<float32_t>;
	using Quaterniond = Quaternion<float64_t>;

	static_assert(sizeof(Quaternionf) == 16 && alignof(Quaternionf) == VectorAlignment && offsetof(Quaternionf, w) == 12);
	static_assert(sizeof(Quaterniond) == 32 && alignof(Quaterniond) == VectorAlignment);

} // namespace Norvane
