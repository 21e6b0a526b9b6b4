// Out-of-line matrix operations: products, inverses, decomposition and
// interpolation, instantiated for float and double. No inverse checks its
// determinant; a singular matrix gives infinities or NaN.
#include "PelkQuaternion.h"

namespace Pelk {

	/*****************************************************************************\
	 *
	 * Matrix3x2
	 *
	\*****************************************************************************/

	template <class T, class V3, class V2> Matrix3x2<T, V3, V2> operator*(const Matrix3x2<T, V3, V2> &m0, const Matrix3x2<T, V3, V2> &m1) {
		// The third row is not stored and counts as (0, 0, 1), so m0's own translation is added
		// once, in the third column only. Scaling by 2 times a translation by (1, 0) gives m02 = 2
		// * 1 + 0 * 0 + 0 = 2; in the opposite order m02 stays 1.
		Matrix3x2<T, V3, V2> ret;
		ret.m00 = m0.m00 * m1.m00 + m0.m01 * m1.m10;
		ret.m01 = m0.m00 * m1.m01 + m0.m01 * m1.m11;
		ret.m02 = m0.m00 * m1.m02 + m0.m01 * m1.m12 + m0.m02;
		ret.m10 = m0.m10 * m1.m00 + m0.m11 * m1.m10;
		ret.m11 = m0.m10 * m1.m01 + m0.m11 * m1.m11;
		ret.m12 = m0.m10 * m1.m02 + m0.m11 * m1.m12 + m0.m12;
		return ret;
	}

	template <class T, class V3, class V2> Matrix3x2<T, V3, V2> inverse(const Matrix3x2<T, V3, V2> &m) {
		Matrix3x2<T, V3, V2> ret;
		// A determinant of zero, where the two columns are parallel, makes this division
		// non-finite and spreads to the whole result.
		T i = T(1) / (m.m00 * m.m11 - m.m10 * m.m01);
		ret.m00 = m.m11 * i;
		ret.m01 = -m.m01 * i;
		ret.m10 = -m.m10 * i;
		ret.m11 = m.m00 * i;
		// Solving p' = A * p + t for p gives a translation of -inverse(A) * t, so these two lines
		// read the linear part of ret and must follow it. With scale 2 and translation (4, 0), m00
		// becomes 2 * 0.25 = 0.5 and m02 becomes -(0.5 * 4) = -2.
		ret.m02 = -(ret.m00 * m.m02 + ret.m01 * m.m12);
		ret.m12 = -(ret.m10 * m.m02 + ret.m11 * m.m12);
		return ret;
	}

	/*****************************************************************************\
	 *
	 * Arrays of elements
	 *
	\*****************************************************************************/

	// Element (i, j) of the 4x4 matrix an array of size elements describes:
	// 16 and 12 are rows (or columns) of four and three, 9 is the 3x3 block,
	// 6 the 2D affine matrix; the elements an array lacks are the identity's.
	template <class T> static T array_element(const T *src, uint32_t size, bool row_major, uint32_t i, uint32_t j) {
		// Returned for positions the array has no slot for, and for a size outside the switch, in
		// which case src is not read.
		T identity = (i == j) ? T(1) : T(0);
		switch(size) {
			case 16: return (row_major) ? src[i * 4 + j] : src[j * 4 + i];
			case 12:
				if(i == 3) return identity;
				// Row-major rows are four apart, column-major columns three apart: the x
				// translation (0, 3) is src[3] by rows and src[9] by columns.
				return (row_major) ? src[i * 4 + j] : src[j * 3 + i];
			case 9:
				if(i == 3 || j == 3) return identity;
				return (row_major) ? src[i * 3 + j] : src[j * 3 + i];
			case 6:
				// The Z row and column and the fourth row are rejected before j is remapped. In
				// the other order the translation, moved from column 3 to 2, would be taken for
				// the Z column and lost.
				if(i == 2 || j == 2 || i == 3) return identity;
				// The 2D translation is the third column of the array but the fourth of the
				// matrix: element (0, 3) is read from src[2] by rows and from src[4] by columns.
				if(j == 3) j = 2;
				return (row_major) ? src[i * 3 + j] : src[j * 2 + i];
		}
		return identity;
	}
	// the inverse: writes the elements of (i, j) that the array holds
	template <class T> static void array_store(T *dst, uint32_t size, bool row_major, uint32_t i, uint32_t j, T value) {
		switch(size) {
			case 16:
				if(row_major) dst[i * 4 + j] = value;
				else dst[j * 4 + i] = value;
				break;
			case 12:
				// Twelve elements have no fourth row; without this exit a row-major store of (3,
				// 0) would write dst[12], past the end.
				if(i == 3) break;
				if(row_major) dst[i * 4 + j] = value;
				else dst[j * 3 + i] = value;
				break;
			case 9:
				// A fourth column would land on a neighbour: by rows (0, 3) maps to dst[3], which
				// belongs to (1, 0).
				if(i == 3 || j == 3) break;
				if(row_major) dst[i * 3 + j] = value;
				else dst[j * 3 + i] = value;
				break;
			case 6:
				if(i == 2 || j == 2 || i == 3) break;
				if(j == 3) j = 2;
				if(row_major) dst[i * 3 + j] = value;
				else dst[j * 2 + i] = value;
				break;
		}
	}

	/*****************************************************************************\
	 *
	 * Matrix4x3
	 *
	\*****************************************************************************/

	template <class T, class V4, class V3> void Matrix4x3<T, V4, V3>::set(const T *src, uint32_t size, bool row_major) {
		PELK_ASSERT(size == 16 || size == 12 || size == 9 || size == 6, "Matrix4x3::set(): invalid size");
		// Three rows are read, so the fourth row of a 16 element source is dropped. Six elements
		// are accepted too and leave Z as in the identity.
		for(uint32_t i = 0; i < 3; i++) {
			for(uint32_t j = 0; j < 4; j++) rows[i].v[j] = array_element(src, size, row_major, i, j);
		}
	}

	template <class T, class V4, class V3> void Matrix4x3<T, V4, V3>::get(T *dst, uint32_t size, bool row_major) const {
		PELK_ASSERT(size == 16 || size == 12 || size == 9 || size == 6, "Matrix4x3::get(): invalid size");
		// Runs over four rows although three are stored, so that a 16 element array also receives
		// (0, 0, 0, 1); array_store() skips what smaller arrays cannot hold.
		for(uint32_t i = 0; i < 4; i++) {
			for(uint32_t j = 0; j < 4; j++) array_store(dst, size, row_major, i, j, (i < 3) ? rows[i].v[j] : (j == 3) ? T(1) : T(0));
		}
	}

	// The product is complete before it is assigned, so m1 may be this same matrix. m1 ends up on
	// the right and acts on a point before the former transform does.
	template <class T, class V4, class V3> Matrix4x3<T, V4, V3> &Matrix4x3<T, V4, V3>::operator*=(const Matrix4x3 &m1) {
		*this = *this * m1;
		return *this;
	}

	template <class T, class V4, class V3> bool Matrix4x3<T, V4, V3>::isIdentity() const {
		for(uint32_t i = 0; i < 12; i++) {
			// Without a tolerance, a rotation that returns to its start with rounding errors is
			// not the identity. Negative zero compares equal to zero, NaN compares unequal.
			if(m[i] != identity.m[i]) return false;
		}
		return true;
	}

	template <class T, class V4, class V3> void Matrix4x3<T, V4, V3>::setRotate(const V3 &axis, T angle) {
		T s = std::sin(angle * deg2rad<T>());
		T c = std::cos(angle * deg2rad<T>());
		V3 a = normalize(axis);
		// The matrix is c * I + k * (a * transpose(a)) + s * cross(a), which needs a unit axis.
		// For the Z axis and 90 degrees c = 0, s = 1 and k = 1, giving m01 = -1, m10 = 1 and m22 =
		// 1, so X turns to Y.
		T x = a.x, y = a.y, z = a.z, k = T(1) - c;
		set(x * x * k + c, x * y * k - z * s, x * z * k + y * s, T(0),
			x * y * k + z * s, y * y * k + c, y * z * k - x * s, T(0),
			x * z * k - y * s, y * z * k + x * s, z * z * k + c, T(0));
	}

	template <class T, class V4, class V3> void Matrix4x3<T, V4, V3>::setPlaceTo(const V3 &to, const V3 &from, const V3 &up) {
		V3 z = normalize(to - from);
		// The length of this cross product is the sine of the angle between up and z, hence the
		// normalisation. When up is parallel to the viewing line the product is zero and no X axis
		// can be derived.
		V3 x = normalize(cross(up, z));
		V3 y = normalize(cross(z, x));
		set(x, y, z, to);
	}

	template <class T, class V4, class V3> T Matrix4x3<T, V4, V3>::getDeterminant() const {
		return m00 * (m11 * m22 - m21 * m12) + m01 * (m20 * m12 - m10 * m22) + m02 * (m10 * m21 - m20 * m11);
	}

	template <class T, class V4, class V3> void Matrix4x3<T, V4, V3>::setComponents(const V3 &t, const Quaternion &r, const V3 &s) {
		// The quaternion fills the rows first; the loop then scales columns in place, so the
		// matrix scales a point, then rotates it, then translates it. The fourth elements are
		// overwritten with t, whatever get() left in them.
		r.get(row_0, row_1, row_2);
		for(uint32_t i = 0; i < 3; i++) {
			for(uint32_t j = 0; j < 3; j++) rows[i].v[j] *= s.v[j];
			rows[i].v[3] = t.v[i];
		}
	}

	template <class T, class V4, class V3> void Matrix4x3<T, V4, V3>::getComponents(V3 &t, Quaternion &r, V3 &s) const {
		// The columns are the images of the unit axes, so their lengths are the scale. This holds
		// for a matrix built by setComponents(); shear has no place in the three parts and is not
		// recovered.
		s.x = length(getColumn0());
		s.y = length(getColumn1());
		s.z = length(getColumn2());
		// also negates for a NaN determinant
		if(!(getDeterminant() >= T(0))) s.x = -s.x;
		// Dividing by the signed scale leaves a proper rotation even for a mirrored matrix.
		// scale(1, -1, 1) comes out as scale (-1, 1, 1) with a half turn about Z. A column of zero
		// length divides by zero and makes the rotation non-finite.
		V4 rotation[3];
		for(uint32_t i = 0; i < 3; i++) {
			for(uint32_t j = 0; j < 3; j++) rotation[i].v[j] = rows[i].v[j] / s.v[j];
			rotation[i].w = T(0);
		}
		r.set(rotation[0], rotation[1], rotation[2]);
		t = getColumn3();
	}

	template <class T, class V4, class V3> Matrix4x3<T, V4, V3> operator*(const Matrix4x3<T, V4, V3> &m0, const Matrix4x3<T, V4, V3> &m1) {
		Matrix4x3<T, V4, V3> ret;
		for(uint32_t i = 0; i < 3; i++) {
			const V4 &a = m0.rows[i];
			for(uint32_t j = 0; j < 4; j++) ret.rows[i].v[j] = a.x * m1.row_0.v[j] + a.y * m1.row_1.v[j] + a.z * m1.row_2.v[j];
			// The fourth row of m1 counts as (0, 0, 0, 1), so m0's translation contributes to the
			// fourth column alone.
			ret.rows[i].w += a.w;
		}
		return ret;
	}

	template <class T, class V4, class V3> Matrix4x3<T, V4, V3> inverse(const Matrix4x3<T, V4, V3> &m) {
		Matrix4x3<T, V4, V3> ret;
		// Cofactors of the first row. They serve twice: with that row they give the determinant,
		// and scaled by its reciprocal they form the first column of the inverse.
		T c00 = m.m11 * m.m22 - m.m12 * m.m21;
		T c01 = m.m12 * m.m20 - m.m10 * m.m22;
		T c02 = m.m10 * m.m21 - m.m11 * m.m20;
		T i = T(1) / (m.m00 * c00 + m.m01 * c01 + m.m02 * c02);
		ret.m00 = c00 * i;
		ret.m01 = (m.m21 * m.m02 - m.m22 * m.m01) * i;
		ret.m02 = (m.m01 * m.m12 - m.m02 * m.m11) * i;
		ret.m10 = c01 * i;
		ret.m11 = (m.m22 * m.m00 - m.m20 * m.m02) * i;
		ret.m12 = (m.m10 * m.m02 - m.m12 * m.m00) * i;
		ret.m20 = c02 * i;
		ret.m21 = (m.m20 * m.m01 - m.m21 * m.m00) * i;
		ret.m22 = (m.m11 * m.m00 - m.m10 * m.m01) * i;
		// The translation is the negated old one passed through the inverted linear part, so
		// ret.m00 to ret.m22 must be final here.
		ret.m03 = -(ret.m00 * m.m03 + ret.m01 * m.m13 + ret.m02 * m.m23);
		ret.m13 = -(ret.m10 * m.m03 + ret.m11 * m.m13 + ret.m12 * m.m23);
		ret.m23 = -(ret.m20 * m.m03 + ret.m21 * m.m13 + ret.m22 * m.m23);
		return ret;
	}

	template <class T, class V4, class V3> Matrix4x3<T, V4, V3> normalize(const Matrix4x3<T, V4, V3> &m) {
		// Row 0 keeps its direction, z is made perpendicular to rows 0 and 1, and y is rebuilt
		// from both, which removes skew from row 1. Row 2 of the input is not read, so a mirrored
		// matrix comes out right-handed. Parallel rows 0 and 1 leave no usable z.
		V3 x = normalize(V3(m.row_0));
		V3 z = normalize(cross(x, V3(m.row_1)));
		V3 y = normalize(cross(z, x));
		return Matrix4x3<T, V4, V3>(V4(x, m.m03), V4(y, T(0)), V4(z, T(0)));
	}

	template <class T, class V4, class V3> Matrix4x3<T, V4, V3> lerp(const Matrix4x3<T, V4, V3> &m0, const Matrix4x3<T, V4, V3> &m1, T k) {
		V3 t0, t1, s0, s1;
		Quaternion<T, V4, V3> r0, r1;
		// Blending the elements directly would collapse rotations: halfway between the identity
		// and a half turn about Z, m00 and m11 would be 0. When one matrix is mirrored and the
		// other is not, the x scale changes sign and passes through zero on the way.
		m0.getComponents(t0, r0, s0);
		m1.getComponents(t1, r1, s1);
		return Matrix4x3<T, V4, V3>::compose(lerp(t0, t1, k), normalize(slerp(r0, r1, k)), lerp(s0, s1, k));
	}

	/*****************************************************************************\
	 *
	 * Matrix4x4
	 *
	\*****************************************************************************/

	template <class T, class V4, class V3> void Matrix4x4<T, V4, V3>::set(const T *src, uint32_t size, bool row_major) {
		PELK_ASSERT(size == 16 || size == 12 || size == 9 || size == 6, "Matrix4x4::set(): invalid size");
		// All four rows are filled, so sources shorter than 16 elements get the fourth row (0, 0,
		// 0, 1).
		for(uint32_t i = 0; i < 4; i++) {
			for(uint32_t j = 0; j < 4; j++) rows[i].v[j] = array_element(src, size, row_major, i, j);
		}
	}

	template <class T, class V4, class V3> void Matrix4x4<T, V4, V3>::get(T *dst, uint32_t size, bool row_major) const {
		PELK_ASSERT(size == 16 || size == 12 || size == 9 || size == 6, "Matrix4x4::get(): invalid size");
		for(uint32_t i = 0; i < 4; i++) {
			// Arrays of 12, 9 or 6 elements lose the fourth row, and with it any projection.
			for(uint32_t j = 0; j < 4; j++) array_store(dst, size, row_major, i, j, rows[i].v[j]);
		}
	}

	template <class T, class V4, class V3> Matrix4x4<T, V4, V3> &Matrix4x4<T, V4, V3>::operator*=(const Matrix4x4 &m1) {
		*this = *this * m1;
		return *this;
	}

	template <class T, class V4, class V3> bool Matrix4x4<T, V4, V3>::isIdentity() const {
		for(uint32_t i = 0; i < 16; i++) {
			if(m[i] != identity.m[i]) return false;
		}
		return true;
	}

	template <class T, class V4, class V3> T Matrix4x4<T, V4, V3>::getDeterminant() const {
		// Zero here does not mean that inverse() fails: a reversed projection with an infinite far
		// plane has m22 = 0 and a zero block determinant, yet can be inverted.
		return m00 * (m11 * m22 - m21 * m12) + m01 * (m20 * m12 - m10 * m22) + m02 * (m10 * m21 - m20 * m11);
	}

	template <class T, class V4, class V3> Matrix4x4<T, V4, V3> operator*(const Matrix4x4<T, V4, V3> &m0, const Matrix4x4<T, V4, V3> &m1) {
		Matrix4x4<T, V4, V3> ret;
		for(uint32_t i = 0; i < 4; i++) {
			const V4 &a = m0.rows[i];
			for(uint32_t j = 0; j < 4; j++) ret.rows[i].v[j] = a.x * m1.row_0.v[j] + a.y * m1.row_1.v[j] + a.z * m1.row_2.v[j] + a.w * m1.row_3.v[j];
		}
		return ret;
	}

	template <class T, class V4, class V3> Matrix4x4<T, V4, V3> inverse(const Matrix4x4<T, V4, V3> &m) {
		// 2x2 minors of rows 0 and 1 (a) and of rows 2 and 3 (b), by column pairs
		T a01 = m.m00 * m.m11 - m.m01 * m.m10, a02 = m.m00 * m.m12 - m.m02 * m.m10, a03 = m.m00 * m.m13 - m.m03 * m.m10;
		// The digits name the two columns, so a23 is taken from columns 2 and 3. Each minor is
		// shared by four cofactors.
		T a12 = m.m01 * m.m12 - m.m02 * m.m11, a13 = m.m01 * m.m13 - m.m03 * m.m11, a23 = m.m02 * m.m13 - m.m03 * m.m12;
		T b01 = m.m20 * m.m31 - m.m21 * m.m30, b02 = m.m20 * m.m32 - m.m22 * m.m30, b03 = m.m20 * m.m33 - m.m23 * m.m30;
		T b12 = m.m21 * m.m32 - m.m22 * m.m31, b13 = m.m21 * m.m33 - m.m23 * m.m31, b23 = m.m22 * m.m33 - m.m23 * m.m32;
		// cofactors
		T c00 = m.m11 * b23 - m.m12 * b13 + m.m13 * b12;
		// Signs alternate like a chessboard. Cofactors of rows 0 and 1 use the minors of rows 2
		// and 3, and the other way round below.
		T c01 = -(m.m10 * b23 - m.m12 * b03 + m.m13 * b02);
		T c02 = m.m10 * b13 - m.m11 * b03 + m.m13 * b01;
		T c03 = -(m.m10 * b12 - m.m11 * b02 + m.m12 * b01);
		T c10 = -(m.m01 * b23 - m.m02 * b13 + m.m03 * b12);
		T c11 = m.m00 * b23 - m.m02 * b03 + m.m03 * b02;
		T c12 = -(m.m00 * b13 - m.m01 * b03 + m.m03 * b01);
		T c13 = m.m00 * b12 - m.m01 * b02 + m.m02 * b01;
		T c20 = m.m31 * a23 - m.m32 * a13 + m.m33 * a12;
		T c21 = -(m.m30 * a23 - m.m32 * a03 + m.m33 * a02);
		T c22 = m.m30 * a13 - m.m31 * a03 + m.m33 * a01;
		T c23 = -(m.m30 * a12 - m.m31 * a02 + m.m32 * a01);
		T c30 = -(m.m21 * a23 - m.m22 * a13 + m.m23 * a12);
		T c31 = m.m20 * a23 - m.m22 * a03 + m.m23 * a02;
		T c32 = -(m.m20 * a13 - m.m21 * a03 + m.m23 * a01);
		T c33 = m.m20 * a12 - m.m21 * a02 + m.m22 * a01;
		// expanded along the first column
		T i = T(1) / (m.m00 * c00 + m.m10 * c10 + m.m20 * c20 + m.m30 * c30);
		// The cofactors are passed transposed, c10 in row 0 and column 1, because the inverse is
		// the transposed cofactor matrix over the determinant.
		return Matrix4x4<T, V4, V3>(c00 * i, c10 * i, c20 * i, c30 * i,
			c01 * i, c11 * i, c21 * i, c31 * i,
			c02 * i, c12 * i, c22 * i, c32 * i,
			c03 * i, c13 * i, c23 * i, c33 * i);
	}

	template <class T, class V4, class V3> Matrix4x4<T, V4, V3> lerp(const Matrix4x4<T, V4, V3> &m0, const Matrix4x4<T, V4, V3> &m1, T k) {
		// Both fourth rows are discarded and the result has (0, 0, 0, 1), so this suits affine
		// matrices and not projections.
		return Matrix4x4<T, V4, V3>(lerp(Matrix4x3<T, V4, V3>(m0), Matrix4x3<T, V4, V3>(m1), k));
	}

	/*****************************************************************************\
	 *
	 * Instances
	 *
	\*****************************************************************************/

	#define PELK_MATRIX_INSTANCES(T) \
		template struct Matrix3x2<T>; \
		template struct Matrix4x3<T>; \
		template struct Matrix4x4<T>; \
		template Matrix3x2<T> operator*(const Matrix3x2<T> &m0, const Matrix3x2<T> &m1); \
		template Matrix3x2<T> inverse(const Matrix3x2<T> &m); \
		template Matrix4x3<T> operator*(const Matrix4x3<T> &m0, const Matrix4x3<T> &m1); \
		template Matrix4x3<T> inverse(const Matrix4x3<T> &m); \
		template Matrix4x3<T> normalize(const Matrix4x3<T> &m); \
		template Matrix4x3<T> lerp(const Matrix4x3<T> &m0, const Matrix4x3<T> &m1, T k); \
		template Matrix4x4<T> operator*(const Matrix4x4<T> &m0, const Matrix4x4<T> &m1); \
		template Matrix4x4<T> inverse(const Matrix4x4<T> &m); \
		template Matrix4x4<T> lerp(const Matrix4x4<T> &m0, const Matrix4x4<T> &m1, T k);
	// This must stay below the definitions, since instantiating a struct covers only members
	// already defined. Another element type, or other vector types than the defaults, needs its
	// own instances to link.
	PELK_MATRIX_INSTANCES(float32_t)
	PELK_MATRIX_INSTANCES(float64_t)
	#undef PELK_MATRIX_INSTANCES

} // namespace Pelk
