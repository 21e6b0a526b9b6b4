// Public matrix operations, forwarded to the implementation templates.
#include "NorvaneMathPelk.h"

namespace Norvane {

	/*****************************************************************************\
	 *
	 * Matrix3x2
	 *
	\*****************************************************************************/

	template <class T> Matrix3x2<T> Matrix3x2<T>::scale(const Vector2<T> &s) { return NR(Pelk::Matrix3x2<T>::scale(PL(s))); }
	// The vector crosses with PL() and the matrix comes back through NR(). Both are bit copies, so
	// the crossing itself adds no rounding.
	template <class T> Matrix3x2<T> Matrix3x2<T>::translate(const Vector2<T> &t) { return NR(Pelk::Matrix3x2<T>::translate(PL(t))); }
	// A scalar has the same type in both layers and is passed as it is; no degree or radian
	// conversion happens here.
	template <class T> Matrix3x2<T> Matrix3x2<T>::rotate(T angle) { return NR(Pelk::Matrix3x2<T>::rotate(angle)); }

	// PL() turns both operands into Pelk types, so the inner * resolves to the Pelk operator and
	// not back to this template. The operand order has to be kept, because matrix products don't
	// commute.
	template <class T> Matrix3x2<T> operator*(const Matrix3x2<T> &m0, const Matrix3x2<T> &m1) { return NR(PL(m0) * PL(m1)); }
	// NR() deduces its type from what the Pelk product returns, here a vector, so that type needs
	// a Layer entry too.
	template <class T> Vector2<T> operator*(const Matrix3x2<T> &m, const Vector2<T> &v) { return NR(PL(m) * PL(v)); }
	template <class T> Matrix3x2<T> inverse(const Matrix3x2<T> &m) { return NR(Pelk::inverse(PL(m))); }
	// The result is a Matrix3x2 again, not a type with rows and columns swapped.
	template <class T> Matrix3x2<T> transpose(const Matrix3x2<T> &m) { return NR(Pelk::transpose(PL(m))); }

	/*****************************************************************************\
	 *
	 * Matrix4x3
	 *
	\*****************************************************************************/

	template <class T> Matrix4x3<T> Matrix4x3<T>::scale(const Vector3<T> &s) { return NR(Pelk::Matrix4x3<T>::scale(PL(s))); }
	template <class T> Matrix4x3<T> Matrix4x3<T>::translate(const Vector3<T> &t) { return NR(Pelk::Matrix4x3<T>::translate(PL(t))); }
	template <class T> Matrix4x3<T> Matrix4x3<T>::rotateX(T angle) { return NR(Pelk::Matrix4x3<T>::rotateX(angle)); }
	template <class T> Matrix4x3<T> Matrix4x3<T>::rotateY(T angle) { return NR(Pelk::Matrix4x3<T>::rotateY(angle)); }
	template <class T> Matrix4x3<T> Matrix4x3<T>::rotateZ(T angle) { return NR(Pelk::Matrix4x3<T>::rotateZ(angle)); }
	// The axis is handed on as given, without being normalized at this level.
	template <class T> Matrix4x3<T> Matrix4x3<T>::rotate(const Vector3<T> &axis, T angle) { return NR(Pelk::Matrix4x3<T>::rotate(PL(axis), angle)); }
	template <class T> Matrix4x3<T> Matrix4x3<T>::lookAt(const Vector3<T> &from, const Vector3<T> &to, const Vector3<T> &up) {
		return NR(Pelk::Matrix4x3<T>::lookAt(PL(from), PL(to), PL(up)));
	}
	// Takes to before from, the reverse of lookAt(). Both are Vector3, so a call with the two
	// swapped still compiles.
	template <class T> Matrix4x3<T> Matrix4x3<T>::placeTo(const Vector3<T> &to, const Vector3<T> &from, const Vector3<T> &up) {
		return NR(Pelk::Matrix4x3<T>::placeTo(PL(to), PL(from), PL(up)));
	}
	// The parts come in the order t, r, s, the same as in getComponents(). Since t and s share a
	// type, position alone tells them apart.
	template <class T> Matrix4x3<T> Matrix4x3<T>::compose(const Vector3<T> &t, const Quaternion<T> &r, const Vector3<T> &s) {
		return NR(Pelk::Matrix4x3<T>::compose(PL(t), PL(r), PL(s)));
	}
	// The Pelk method needs Pelk objects to write to, so it fills locals that are converted after
	// it returns. All three outputs are overwritten on each call, whatever they held before.
	template <class T> void Matrix4x3<T>::getComponents(Vector3<T> &t, Quaternion<T> &r, Vector3<T> &s) const {
		Pelk::Vector3<T> pt, ps;
		Pelk::Quaternion<T> pr;
		PL(*this).getComponents(pt, pr, ps);
		t = NR(pt);
		r = NR(pr);
		s = NR(ps);
	}
	template <class T> T Matrix4x3<T>::getDeterminant() const { return PL(*this).getDeterminant(); }

	template <class T> Matrix4x3<T> operator*(const Matrix4x3<T> &m0, const Matrix4x3<T> &m1) { return NR(PL(m0) * PL(m1)); }
	template <class T> Vector3<T> operator*(const Matrix4x3<T> &m, const Vector3<T> &v) { return NR(PL(m) * PL(v)); }
	// PL() keeps the vector's size, so overload choice carries over: a Vector4f becomes a
	// Pelk::Vector4f and reaches the four-component product, while a Vector3f takes the one above.
	template <class T> Vector4<T> operator*(const Matrix4x3<T> &m, const Vector4<T> &v) { return NR(PL(m) * PL(v)); }
	template <class T> Matrix4x3<T> inverse(const Matrix4x3<T> &m) { return NR(Pelk::inverse(PL(m))); }
	template <class T> Matrix4x3<T> inverse33(const Matrix4x3<T> &m) { return NR(Pelk::inverse(PL(m))); }
	// The factor k is not clamped here, so a value such as 1.5 reaches Pelk::lerp() unchanged.
	template <class T> Matrix4x3<T> lerp(const Matrix4x3<T> &m0, const Matrix4x3<T> &m1, T k) { return NR(Pelk::lerp(PL(m0), PL(m1), k)); }
	// Here v is purely an output: its old content is not read, and it receives pv after the call.
	// PL(m) copies the input before v is written, so m and v may be the same object. The returned
	// matrix waits in a local because v still has to be assigned.
	template <class T> Matrix4x3<T> jacobi(const Matrix4x3<T> &m, Matrix4x3<T> &v, T threshold) {
		Pelk::Matrix4x3<T> pv;
		Matrix4x3<T> ret = NR(Pelk::jacobi(PL(m), pv, threshold));
		v = NR(pv);
		return ret;
	}
	template <class T> Matrix4x3<T> transpose(const Matrix4x3<T> &m) { return NR(Pelk::transpose(PL(m))); }

	/*****************************************************************************\
	 *
	 * Matrix4x4
	 *
	\*****************************************************************************/

	template <class T> Matrix4x4<T> Matrix4x4<T>::ortho(T left, T right, T bottom, T top, T znear, T zfar) {
		// Six values of one type, so the compiler can't notice a wrong order; they must stay in
		// the order of the Pelk signature.
		return NR(Pelk::Matrix4x4<T>::ortho(left, right, bottom, top, znear, zfar));
	}
	template <class T> Matrix4x4<T> Matrix4x4<T>::frustum(T left, T right, T bottom, T top, T znear, T zfar, bool reverse) {
		return NR(Pelk::Matrix4x4<T>::frustum(left, right, bottom, top, znear, zfar, reverse));
	}
	// Without zfar, the sixth argument is the bool reverse, where the overload above takes zfar.
	// With T as float, frustum(l, r, b, t, 0.1f, true) for float bounds comes here, with 0.1 as
	// znear and reverse set.
	template <class T> Matrix4x4<T> Matrix4x4<T>::frustum(T left, T right, T bottom, T top, T znear, bool reverse) {
		return NR(Pelk::Matrix4x4<T>::frustum(left, right, bottom, top, znear, reverse));
	}
	template <class T> Matrix4x4<T> Matrix4x4<T>::perspective(T fov, T aspect, T znear, T zfar, bool reverse) {
		return NR(Pelk::Matrix4x4<T>::perspective(fov, aspect, znear, zfar, reverse));
	}
	// The fourth argument separates the two overloads: zfar above, reverse here. Keep reverse a
	// real bool in calls, because numbers and bools convert to each other silently.
	template <class T> Matrix4x4<T> Matrix4x4<T>::perspective(T fov, T aspect, T znear, bool reverse) {
		return NR(Pelk::Matrix4x4<T>::perspective(fov, aspect, znear, reverse));
	}

	template <class T> Matrix4x4<T> operator*(const Matrix4x4<T> &m0, const Matrix4x4<T> &m1) { return NR(PL(m0) * PL(m1)); }
	// The product is returned with w as computed; no division by w is done at this level.
	template <class T> Vector4<T> operator*(const Matrix4x4<T> &m, const Vector4<T> &v) { return NR(PL(m) * PL(v)); }
	template <class T> Matrix4x4<T> inverse(const Matrix4x4<T> &m) { return NR(Pelk::inverse(PL(m))); }
	template <class T> Matrix4x4<T> inverse43(const Matrix4x4<T> &m) { return NR(Pelk::inverse(PL(m))); }
	// As with the Matrix4x3 version, k is passed on without clamping.
	template <class T> Matrix4x4<T> lerp(const Matrix4x4<T> &m0, const Matrix4x4<T> &m1, T k) { return NR(Pelk::lerp(PL(m0), PL(m1), k)); }
	template <class T> Matrix4x4<T> transpose(const Matrix4x4<T> &m) { return NR(Pelk::transpose(PL(m))); }

	/*****************************************************************************\
	 *
	 * Instances
	 *
	\*****************************************************************************/

	#define NORVANE_MATRIX_INSTANCES(T) \
		template struct Matrix3x2<T>; \
		template struct Matrix4x3<T>; \
		template struct Matrix4x4<T>; \
		template Matrix3x2<T> operator*(const Matrix3x2<T> &m0, const Matrix3x2<T> &m1); \
		template Vector2<T> operator*(const Matrix3x2<T> &m, const Vector2<T> &v); \
		template Matrix3x2<T> inverse(const Matrix3x2<T> &m); \
		template Matrix3x2<T> transpose(const Matrix3x2<T> &m); \
		template Matrix4x3<T> operator*(const Matrix4x3<T> &m0, const Matrix4x3<T> &m1); \
		template Vector3<T> operator*(const Matrix4x3<T> &m, const Vector3<T> &v); \
		template Vector4<T> operator*(const Matrix4x3<T> &m, const Vector4<T> &v); \
		template Matrix4x3<T> inverse(const Matrix4x3<T> &m); \
		template Matrix4x3<T> inverse33(const Matrix4x3<T> &m); \
		template Matrix4x3<T> lerp(const Matrix4x3<T> &m0, const Matrix4x3<T> &m1, T k); \
		template Matrix4x3<T> jacobi(const Matrix4x3<T> &m, Matrix4x3<T> &v, T threshold); \
		template Matrix4x3<T> transpose(const Matrix4x3<T> &m); \
		template Matrix4x4<T> operator*(const Matrix4x4<T> &m0, const Matrix4x4<T> &m1); \
		template Vector4<T> operator*(const Matrix4x4<T> &m, const Vector4<T> &v); \
		template Matrix4x4<T> inverse(const Matrix4x4<T> &m); \
		template Matrix4x4<T> inverse43(const Matrix4x4<T> &m); \
		template Matrix4x4<T> lerp(const Matrix4x4<T> &m0, const Matrix4x4<T> &m1, T k); \
		template Matrix4x4<T> transpose(const Matrix4x4<T> &m);
	// These lines must come after the bodies, since instantiating a struct covers the members
	// defined up to that point. Free functions are separate templates that the struct lines don't
	// cover, so a new operator or function needs its own entry in the macro, or callers in other
	// translation units fail to link.
	NORVANE_MATRIX_INSTANCES(float32_t)
	NORVANE_MATRIX_INSTANCES(float64_t)
	#undef NORVANE_MATRIX_INSTANCES

} // namespace Norvane
