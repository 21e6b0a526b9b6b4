// Out-of-line quadric operations, instantiated for double.
#include "PelkQuadric.h"

namespace Pelk {

	// With a unit normal the error is a squared distance, whatever the size of the triangle. For
	// (0,0,2), (1,0,2), (0,1,2) the plane is (0,0,1,-2), and the point (0,0,5) scores 25 - 20 + 4
	// = 9.
	template <class T, class V4, class V3> void Quadric4x4<T, V4, V3>::set(const V3 &v0, const V3 &v1, const V3 &v2) {
		V3 n = cross(v1 - v0, v2 - v0);
		T l = length(n);
		// Without the test a zero length would turn n into NaN.
		n = (l > T(0)) ? n * (T(1) / l) : V3(T(0));
		set(V4(n, -dot(n, v0)));
	}

	template <class T, class V4, class V3> Quadric4x4<T, V4, V3> &Quadric4x4<T, V4, V3>::operator+=(const Quadric4x4 &q1) {
		for(uint32_t i = 0; i < 10; i++) q[i] += q1.q[i];
		return *this;
	}

	template <class T, class V4, class V3> T Quadric4x4<T, V4, V3>::getError(const Vector3f &v) const {
		// The explicit template argument picks the member template; a plain getError(v) would
		// choose this overload again and recurse without end.
		return getError<Vector3f>(v);
	}

	template <class T, class V4, class V3> Quadric4x4<T, V4, V3> operator+(const Quadric4x4<T, V4, V3> &q0, const Quadric4x4<T, V4, V3> &q1) {
		Quadric4x4<T, V4, V3> ret = q0;
		return ret += q1;
	}

	template <class T, class V4, class V3> Quadric4x4<T, V4, V3> inverse(const Quadric4x4<T, V4, V3> &q) {
		Quadric4x4<T, V4, V3> ret;
		// cofactors of the symmetric block
		T c00 = q.q11 * q.q22 - q.q12 * q.q12;
		T c01 = q.q12 * q.q02 - q.q01 * q.q22;
		T c02 = q.q01 * q.q12 - q.q11 * q.q02;
		T c11 = q.q00 * q.q22 - q.q02 * q.q02;
		T c12 = q.q01 * q.q02 - q.q00 * q.q12;
		T c22 = q.q00 * q.q11 - q.q01 * q.q01;
		// The divisor equals q.getDeterminant(), so a caller can test that first.
		T i = T(1) / (q.q00 * c00 + q.q01 * c01 + q.q02 * c02);
		ret.q00 = c00 * i; ret.q01 = c01 * i; ret.q02 = c02 * i;
		ret.q11 = c11 * i; ret.q12 = c12 * i;
		ret.q22 = c22 * i;
		// These three lines read the finished block of ret, so they must follow it.
		ret.q03 = -(ret.q00 * q.q03 + ret.q01 * q.q13 + ret.q02 * q.q23);
		ret.q13 = -(ret.q01 * q.q03 + ret.q11 * q.q13 + ret.q12 * q.q23);
		ret.q23 = -(ret.q02 * q.q03 + ret.q12 * q.q13 + ret.q22 * q.q23);
		ret.q33 = T(1);
		return ret;
	}

	template struct Quadric4x4<float64_t>;
	template Quadric4x4<float64_t> operator+(const Quadric4x4<float64_t> &q0, const Quadric4x4<float64_t> &q1);
	template Quadric4x4<float64_t> inverse(const Quadric4x4<float64_t> &q);

} // namespace Pelk
