// Public quaternion operations, forwarded to the implementation templates.
#include "NorvaneMathPelk.h"

namespace Norvane {

	// Builds, combines and converts quaternions by crossing into the Pelk layer. Arguments go
	// through PL(), a Pelk function, operator or constructor does the arithmetic, and the result
	// returns through NR(). Angles are not rescaled on the way. The instances at the end provide
	// the bodies for float32_t and float64_t.
	template <class T> Quaternion<T> Quaternion<T>::rotateX(T angle) { return NR(Pelk::Quaternion<T>::rotateX(angle)); }
	template <class T> Quaternion<T> Quaternion<T>::rotateY(T angle) { return NR(Pelk::Quaternion<T>::rotateY(angle)); }
	template <class T> Quaternion<T> Quaternion<T>::rotateZ(T angle) { return NR(Pelk::Quaternion<T>::rotateZ(angle)); }
	template <class T> Quaternion<T> Quaternion<T>::rotate(const Vector3<T> &axis, T angle) { return NR(Pelk::Quaternion<T>::rotate(PL(axis), angle)); }
	template <class T> Quaternion<T> Quaternion<T>::rotateXYZ(const Vector3<T> &angles) { return NR(Pelk::Quaternion<T>::rotateXYZ(PL(angles))); }
	template <class T> Quaternion<T> Quaternion<T>::rotateZYX(const Vector3<T> &angles) { return NR(Pelk::Quaternion<T>::rotateZYX(PL(angles))); }
	// Pairs with rotateZYX(), not rotateXYZ(): rotations about different axes don't commute, so
	// angles for one order don't fit the other.
	template <class T> Vector3<T> Quaternion<T>::getRotateZYX() const { return NR(PL(*this).getRotateZYX()); }
	// Goes through the Pelk constructor that takes a matrix; getMatrix() uses the opposite
	// constructor.
	template <class T> Quaternion<T> Quaternion<T>::rotation(const Matrix4x3<T> &m) { return NR(Pelk::Quaternion<T>(PL(m))); }
	template <class T> Matrix4x3<T> Quaternion<T>::getMatrix() const { return NR(Pelk::Matrix4x3<T>(PL(*this))); }

	template <class T> Quaternion<T> operator*(const Quaternion<T> &q0, const Quaternion<T> &q1) { return NR(PL(q0) * PL(q1)); }
	template <class T> Quaternion<T> lerp(const Quaternion<T> &q0, const Quaternion<T> &q1, T k) { return NR(Pelk::lerp(PL(q0), PL(q1), k)); }
	// Neither the inputs are normalized nor k clamped here.
	template <class T> Quaternion<T> slerp(const Quaternion<T> &q0, const Quaternion<T> &q1, T k) { return NR(Pelk::slerp(PL(q0), PL(q1), k)); }

	// The struct line doesn't cover the free functions, so they are listed separately.
	#define NORVANE_QUATERNION_INSTANCES(T) \
		template struct Quaternion<T>; \
		template Quaternion<T> operator*(const Quaternion<T> &q0, const Quaternion<T> &q1); \
		template Quaternion<T> lerp(const Quaternion<T> &q0, const Quaternion<T> &q1, T k); \
		template Quaternion<T> slerp(const Quaternion<T> &q0, const Quaternion<T> &q1, T k);
	NORVANE_QUATERNION_INSTANCES(float32_t)
	NORVANE_QUATERNION_INSTANCES(float64_t)
	#undef NORVANE_QUATERNION_INSTANCES

} // namespace Norvane
