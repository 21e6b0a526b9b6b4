// The 2D affine Matrix3x2, the 3D affine Matrix4x3 and the full Matrix4x4,
// stored by rows. Column vectors multiply on the right (p' = M * p), M0 * M1
// applies M1 first, angles are in degrees and rotations right-handed;
// projections look down -Z with depth 0 at the near plane (1 when reversed).
// The operations with numerical decisions (inverses, decomposition,
// interpolation, eigen-decomposition, products) are out of line in
// PelkMatrix.cpp, instantiated for float and double.
#pragma once

#include "PelkVector.h"

namespace Pelk {

	// The default vector types are given here and not repeated on the definitions, because a
	// default template argument may be specified only once.
	template <class T, class V3 = Vector3<T>, class V2 = Vector2<T>> struct Matrix3x2;
	template <class T, class V4 = Vector4<T>, class V3 = Vector3<T>> struct Matrix4x3;
	template <class T, class V4 = Vector4<T>, class V3 = Vector3<T>> struct Matrix4x4;
	// The name is enough for the references used in this header; code that creates a quaternion
	// needs PelkQuaternion.h.
	template <class T, class V4 = Vector4<T>, class V3 = Vector3<T>> struct Quaternion;

	/*****************************************************************************\
	 *
	 * Matrix3x2
	 *
	\*****************************************************************************/

	template <class T, class V3, class V2> struct Matrix3x2 {
		using Type = T;

		// A plain declaration leaves the elements unset. The static factories declare ret like
		// this and then fill it with a setter.
		Matrix3x2() = default;
		// The width of the vectors decides their meaning: two V3 are rows, three V2 are columns.
		constexpr Matrix3x2(const V3 &r0, const V3 &r1) : row_0(r0), row_1(r1) {}
		constexpr Matrix3x2(const V2 &c0, const V2 &c1, const V2 &c2) { set(c0, c1, c2); }
		constexpr Matrix3x2(T m00, T m01, T m02, T m10, T m11, T m12) { set(m00, m01, m02, m10, m11, m12); }
		Matrix3x2(const T *m, uint32_t size, bool row_major = true) { set(m, size, row_major); }
		// Fills the six elements with s and not just the diagonal, so Matrix3x2(T(1)) is not the
		// identity. It is explicit so that a number does not turn into a matrix silently.
		constexpr explicit Matrix3x2(T s) { set(s); }

		constexpr void set(const V3 &r0, const V3 &r1) { row_0 = r0; row_1 = r1; }
		constexpr void set(const V2 &c0, const V2 &c1, const V2 &c2) { set(c0.x, c1.x, c2.x, c0.y, c1.y, c2.y); }
		// The capital parameter names keep m00 and the rest referring to the members.
		constexpr void set(T M00, T M01, T M02, T M10, T M11, T M12) {
			m00 = M00; m01 = M01; m02 = M02;
			m10 = M10; m11 = M11; m12 = M12;
		}
		constexpr void set(T s) { for(uint32_t i = 0; i < 6; i++) m[i] = s; }
		/// 6 elements (2x3 by rows, or by columns when row_major is false) or 9 (3x3, the last row ignored).
		void set(const T *src, uint32_t size, bool row_major = true) {
			PELK_ASSERT(size == 6 || size == 9, "Matrix3x2::set(): invalid size");
			// Distance between columns in a column-major source. Element (1, 2) is src[2 * 3 + 1]
			// = src[7] of nine but src[2 * 2 + 1] = src[5] of six. By rows both sizes start a row
			// every three elements, so the stride is not used.
			uint32_t stride = (size == 9) ? 3 : 2;
			for(uint32_t i = 0; i < 2; i++) {
				for(uint32_t j = 0; j < 3; j++) m[i * 3 + j] = (row_major) ? src[i * 3 + j] : src[j * stride + i];
			}
		}
		void get(T *dst, uint32_t size, bool row_major = true) const {
			PELK_ASSERT(size == 6 || size == 9, "Matrix3x2::get(): invalid size");
			uint32_t stride = (size == 9) ? 3 : 2;
			for(uint32_t i = 0; i < 2; i++) {
				for(uint32_t j = 0; j < 3; j++) {
					if(row_major) dst[i * 3 + j] = m[i * 3 + j];
					else dst[j * stride + i] = m[i * 3 + j];
				}
			}
			// The loops wrote two rows; the third, (0, 0, 1), lies at 6, 7, 8 by rows and at 2, 5,
			// 8 by columns.
			if(size == 9) {
				if(row_major) { dst[6] = T(0); dst[7] = T(0); dst[8] = T(1); }
				else { dst[2] = T(0); dst[5] = T(0); dst[8] = T(1); }
			}
		}

		Matrix3x2 &operator*=(const Matrix3x2 &m1);

		constexpr void setZero() { set(T(0)); }
		constexpr bool isZero() const {
			// Negative zero counts as zero, NaN does not.
			for(uint32_t i = 0; i < 6; i++) if(m[i] != T(0)) return false;
			return true;
		}
		constexpr void setIdentity() { set(T(1), T(0), T(0), T(0), T(1), T(0)); }
		constexpr bool isIdentity() const {
			return (m00 == T(1) && m01 == T(0) && m02 == T(0) && m10 == T(0) && m11 == T(1) && m12 == T(0));
		}

		// Replaces the whole matrix, so an earlier rotation or translation is lost; multiply by
		// scale() to add a scale to an existing transform.
		constexpr void setScale(const V2 &s) { set(s.x, T(0), T(0), T(0), s.y, T(0)); }
		// Reads the diagonal, which is the scale only while the matrix has no rotation: after a
		// quarter turn both values are close to 0.
		constexpr V2 getScale() const { return V2(m00, m11); }
		static constexpr Matrix3x2 scale(const V2 &s) { Matrix3x2 ret; ret.setScale(s); return ret; }
		static constexpr Matrix3x2 scale(T s) { return scale(V2(s)); }

		// Resets the linear part to the identity as well; setColumn2() changes the translation
		// alone.
		constexpr void setTranslate(const V2 &t) { set(T(1), T(0), t.x, T(0), T(1), t.y); }
		constexpr V2 getTranslate() const { return V2(m02, m12); }
		static constexpr Matrix3x2 translate(const V2 &t) { Matrix3x2 ret; ret.setTranslate(t); return ret; }

		void setRotate(T angle) {
			// The first column is (c, s), the image of X: at 90 degrees it is (0, 1), a
			// counter-clockwise turn.
			T s = std::sin(angle * deg2rad<T>());
			T c = std::cos(angle * deg2rad<T>());
			set(c, -s, T(0), s, c, T(0));
		}
		/// The linear part, without translation.
		constexpr Matrix3x2 getRotate() const { return Matrix3x2(m00, m01, T(0), m10, m11, T(0)); }
		static Matrix3x2 rotate(T angle) { Matrix3x2 ret; ret.setRotate(angle); return ret; }

		// The signed area factor of the transform: negative for a mirrored matrix and zero when
		// the plane collapses to a line or a point, which has no inverse.
		constexpr T getDeterminant() const { return m00 * m11 - m10 * m01; }

		void setRow(uint32_t index, const V3 &r) {
			PELK_ASSERT(index < 2, "Matrix3x2::setRow(): invalid index");
			rows[index] = r;
		}
		// Returns a reference into this matrix, so it follows later changes and must not outlive
		// the matrix.
		const V3 &getRow(uint32_t index) const {
			PELK_ASSERT(index < 2, "Matrix3x2::getRow(): invalid index");
			return rows[index];
		}
		void setColumn(uint32_t index, const V2 &c) {
			PELK_ASSERT(index < 3, "Matrix3x2::setColumn(): invalid index");
			// Elements of a column are one row of three apart: column 2 is m[2] and m[5], that is
			// m02 and m12.
			m[index] = c.x;
			m[3 + index] = c.y;
		}
		V2 getColumn(uint32_t index) const {
			PELK_ASSERT(index < 3, "Matrix3x2::getColumn(): invalid index");
			return V2(m[index], m[3 + index]);
		}
		// The numbered variants take no index and so need no check.
		void setColumn0(const V2 &c) { m00 = c.x; m10 = c.y; }
		void setColumn1(const V2 &c) { m01 = c.x; m11 = c.y; }
		void setColumn2(const V2 &c) { m02 = c.x; m12 = c.y; }
		constexpr V2 getColumn0() const { return V2(m00, m10); }
		constexpr V2 getColumn1() const { return V2(m01, m11); }
		constexpr V2 getColumn2() const { return V2(m02, m12); }

		// The first index selects a row, and the returned reference writes straight into the
		// matrix.
		V3 &operator[](uint32_t index) {
			PELK_ASSERT(index < 2, "Matrix3x2::operator[](): invalid index");
			return rows[index];
		}
		const V3 &operator[](uint32_t index) const {
			PELK_ASSERT(index < 2, "Matrix3x2::operator[](): invalid index");
			return rows[index];
		}

		// Named elements, rows and the flat array are views of the same storage. Element (i, j) is
		// rows[i].v[j] and m[i * 3 + j], so m[5] is m12. The order of the members in each view has
		// to stay in step.
		union {
			struct {
				T m00, m01, m02;
				T m10, m11, m12;
			};
			struct {
				V3 row_0;
				V3 row_1;
			};
			V3 rows[2];
			T m[6];
		};

		static const Matrix3x2 zero;
		static const Matrix3x2 identity;
	};

	// Static members of a class template may be defined in a header that several sources include.
	template <class T, class V3, class V2> const Matrix3x2<T, V3, V2> Matrix3x2<T, V3, V2>::zero(T(0));
	template <class T, class V3, class V2> const Matrix3x2<T, V3, V2> Matrix3x2<T, V3, V2>::identity(T(1), T(0), T(0), T(0), T(1), T(0));

	template <class T, class V3, class V2> Matrix3x2<T, V3, V2> operator*(const Matrix3x2<T, V3, V2> &m0, const Matrix3x2<T, V3, V2> &m1);
	/// a point: the translation is added
	template <class T, class V3, class V2> constexpr V2 operator*(const Matrix3x2<T, V3, V2> &m, const V2 &v) {
		// To transform a direction, which must not move with the translation, multiply by
		// getRotate() instead.
		return V2(m.m00 * v.x + m.m01 * v.y + m.m02, m.m10 * v.x + m.m11 * v.y + m.m12);
	}
	/// the linear part transposed, without translation
	template <class T, class V3, class V2> constexpr Matrix3x2<T, V3, V2> transpose(const Matrix3x2<T, V3, V2> &m) {
		// A transposed translation would belong to the third row, which is not stored. For a pure
		// rotation the result equals the inverse.
		return Matrix3x2<T, V3, V2>(m.m00, m.m10, T(0), m.m01, m.m11, T(0));
	}
	template <class T, class V3, class V2> Matrix3x2<T, V3, V2> inverse(const Matrix3x2<T, V3, V2> &m);

	// The product is built in a separate matrix and then assigned, so a matrix can be multiplied
	// by itself.
	template <class T, class V3, class V2> Matrix3x2<T, V3, V2> &Matrix3x2<T, V3, V2>::operator*=(const Matrix3x2 &m1) {
		*this = *this * m1;
		return *this;
	}

	/*****************************************************************************\
	 *
	 * Matrix4x3
	 *
	\*****************************************************************************/

	template <class T, class V4, class V3> struct Matrix4x3 {
		using Type = T;
		using Matrix4x4 = Pelk::Matrix4x4<T, V4, V3>;
		using Quaternion = Pelk::Quaternion<T, V4, V3>;

		// Leaves the elements unset; a setter or factory has to fill them before they are read.
		Matrix4x3() = default;
		// Three V4 are rows, while the four V3 of the next constructor are columns: the images of
		// the axes and then the translation.
		constexpr Matrix4x3(const V4 &r0, const V4 &r1, const V4 &r2) : row_0(r0), row_1(r1), row_2(r2) {}
		constexpr Matrix4x3(const V3 &c0, const V3 &c1, const V3 &c2, const V3 &c3) { set(c0, c1, c2, c3); }
		constexpr Matrix4x3(T m00, T m01, T m02, T m03, T m10, T m11, T m12, T m13, T m20, T m21, T m22, T m23) {
			set(m00, m01, m02, m03, m10, m11, m12, m13, m20, m21, m22, m23);
		}
		// Drops the fourth row, so the projective part of m is lost; explicit because of that
		// loss.
		constexpr explicit Matrix4x3(const Matrix4x4 &m) { set(m); }
		explicit Matrix4x3(const Quaternion &q) { set(q); }
		Matrix4x3(const T *m, uint32_t size, bool row_major = true) { set(m, size, row_major); }
		// Puts s into the twelve elements; the identity comes from setIdentity() or the static
		// member.
		constexpr explicit Matrix4x3(T s) { set(s); }
		/// element by element from the other precision
		template <class T1, class V41, class V31> explicit Matrix4x3(const Matrix4x3<T1, V41, V31> &m);

		constexpr void set(const V4 &r0, const V4 &r1, const V4 &r2) { row_0 = r0; row_1 = r1; row_2 = r2; }
		// Spreads the columns over row storage: the x parts form the first row, the y parts the
		// second, the z parts the third.
		constexpr void set(const V3 &c0, const V3 &c1, const V3 &c2, const V3 &c3) {
			set(c0.x, c1.x, c2.x, c3.x, c0.y, c1.y, c2.y, c3.y, c0.z, c1.z, c2.z, c3.z);
		}
		constexpr void set(T M00, T M01, T M02, T M03, T M10, T M11, T M12, T M13, T M20, T M21, T M22, T M23) {
			m00 = M00; m01 = M01; m02 = M02; m03 = M03;
			m10 = M10; m11 = M11; m12 = M12; m13 = M13;
			m20 = M20; m21 = M21; m22 = M22; m23 = M23;
		}
		constexpr void set(const Matrix4x4 &m) { set(m.row_0, m.row_1, m.row_2); }
		void set(const Quaternion &q);
		constexpr void set(T s) { for(uint32_t i = 0; i < 12; i++) m[i] = s; }
		/// 16, 12 or 9 elements by rows, or by columns when row_major is false; see Matrix4x4::set().
		void set(const T *src, uint32_t size, bool row_major = true);
		void get(T *dst, uint32_t size, bool row_major = true) const;

		Matrix4x3 &operator*=(const Matrix4x3 &m1);

		constexpr void setZero() { set(T(0)); }
		constexpr bool isZero() const {
			// An exact test in which negative zero passes and NaN fails.
			for(uint32_t i = 0; i < 12; i++) if(m[i] != T(0)) return false;
			return true;
		}
		constexpr void setIdentity() { set(T(1), T(0), T(0), T(0), T(0), T(1), T(0), T(0), T(0), T(0), T(1), T(0)); }
		/// exact comparison of all twelve elements
		bool isIdentity() const;

		// Overwrites the matrix including its translation, as the other setters of a single
		// transform do.
		constexpr void setScale(const V3 &s) { set(s.x, T(0), T(0), T(0), T(0), s.y, T(0), T(0), T(0), T(0), s.z, T(0)); }
		constexpr void setScale(T x, T y, T z) { setScale(V3(x, y, z)); }
		/// the diagonal of the linear part
		constexpr V3 getScale() const { return V3(m00, m11, m22); }
		static constexpr Matrix4x3 scale(const V3 &s) { Matrix4x3 ret; ret.setScale(s); return ret; }
		static constexpr Matrix4x3 scale(T x, T y, T z) { return scale(V3(x, y, z)); }
		static constexpr Matrix4x3 scale(T s) { return scale(V3(s)); }

		// The linear part becomes the identity; setColumn3() moves a matrix while keeping its
		// rotation and scale.
		constexpr void setTranslate(const V3 &t) { set(T(1), T(0), T(0), t.x, T(0), T(1), T(0), t.y, T(0), T(0), T(1), t.z); }
		constexpr void setTranslate(T x, T y, T z) { setTranslate(V3(x, y, z)); }
		constexpr V3 getTranslate() const { return V3(m03, m13, m23); }
		static constexpr Matrix4x3 translate(const V3 &t) { Matrix4x3 ret; ret.setTranslate(t); return ret; }
		static constexpr Matrix4x3 translate(T x, T y, T z) { return translate(V3(x, y, z)); }

		void setRotateX(T angle) {
			// At 90 degrees s = 1 and c = 0, so the second column becomes (0, 0, 1): Y turns to Z.
			T s = std::sin(angle * deg2rad<T>()), c = std::cos(angle * deg2rad<T>());
			set(T(1), T(0), T(0), T(0), T(0), c, -s, T(0), T(0), s, c, T(0));
		}
		void setRotateY(T angle) {
			// Here the minus sign is below the diagonal, unlike in the X and Z rotations, because
			// the cyclic order makes Z turn to X: at 90 degrees the third column is (1, 0, 0).
			T s = std::sin(angle * deg2rad<T>()), c = std::cos(angle * deg2rad<T>());
			set(c, T(0), s, T(0), T(0), T(1), T(0), T(0), -s, T(0), c, T(0));
		}
		void setRotateZ(T angle) {
			// At 90 degrees the first column is (0, 1, 0): X turns to Y.
			T s = std::sin(angle * deg2rad<T>()), c = std::cos(angle * deg2rad<T>());
			set(c, -s, T(0), T(0), s, c, T(0), T(0), T(0), T(0), T(1), T(0));
		}
		/// about the normalised axis, counter-clockwise seen from its tip
		void setRotate(const V3 &axis, T angle);
		void setRotate(T x, T y, T z, T angle) { setRotate(V3(x, y, z), angle); }
		/// the linear part, without translation
		constexpr Matrix4x3 getRotate() const { return Matrix4x3(m00, m01, m02, T(0), m10, m11, m12, T(0), m20, m21, m22, T(0)); }
		static Matrix4x3 rotateX(T angle) { Matrix4x3 ret; ret.setRotateX(angle); return ret; }
		static Matrix4x3 rotateY(T angle) { Matrix4x3 ret; ret.setRotateY(angle); return ret; }
		static Matrix4x3 rotateZ(T angle) { Matrix4x3 ret; ret.setRotateZ(angle); return ret; }
		static Matrix4x3 rotate(const V3 &axis, T angle) { Matrix4x3 ret; ret.setRotate(axis, angle); return ret; }
		static Matrix4x3 rotate(T x, T y, T z, T angle) { Matrix4x3 ret; ret.setRotate(x, y, z, angle); return ret; }

		/// mirror at the plane (normal, distance), dot(normal, p) + distance = 0
		void setReflection(const V4 &plane) {
			// The distance is scaled together with the normal, so the plane need not be
			// normalised. (0, 0, 2, -4) becomes normal (0, 0, 1) and d = -2, the plane z = 2; then
			// m22 = -1 and m23 = 4, and a point at z = 5 goes to -5 + 4 = -1. A zero normal
			// divides by zero.
			T l = T(1) / std::sqrt(plane.x * plane.x + plane.y * plane.y + plane.z * plane.z);
			V3 n(plane.x * l, plane.y * l, plane.z * l);
			T d = plane.w * l;
			set(T(1) - T(2) * n.x * n.x, -T(2) * n.x * n.y, -T(2) * n.x * n.z, -T(2) * n.x * d,
				-T(2) * n.y * n.x, T(1) - T(2) * n.y * n.y, -T(2) * n.y * n.z, -T(2) * n.y * d,
				-T(2) * n.z * n.x, -T(2) * n.z * n.y, T(1) - T(2) * n.z * n.z, -T(2) * n.z * d);
		}
		static Matrix4x3 reflection(const V4 &plane) { Matrix4x3 ret; ret.setReflection(plane); return ret; }

		/// view transform of a camera at from looking at to (down its -Z)
		void setLookAt(const V3 &from, const V3 &to, const V3 &up) {
			// The camera looks down -Z, so z points from the target back to the camera. From (0,
			// 0, 5) to the origin with Y up, z is (0, 0, 1) and m23 is -5, which puts the target
			// at depth -5. The axes are stored as rows, the inverse of a rotation with these
			// columns, and the dot products move from to the origin.
			V3 z = normalize(from - to);
			// up must not be parallel to the line of sight: the cross product would be zero and
			// leave no direction for X.
			V3 x = normalize(cross(up, z));
			// No normalisation is needed, since z and x are perpendicular unit vectors.
			V3 y = cross(z, x);
			set(x.x, x.y, x.z, -dot(x, from), y.x, y.y, y.z, -dot(y, from), z.x, z.y, z.z, -dot(z, from));
		}
		static Matrix4x3 lookAt(const V3 &from, const V3 &to, const V3 &up) { Matrix4x3 ret; ret.setLookAt(from, to, up); return ret; }

		/// object frame at to with its Z axis pointing away from from
		void setPlaceTo(const V3 &to, const V3 &from, const V3 &up);
		static Matrix4x3 placeTo(const V3 &to, const V3 &from, const V3 &up) { Matrix4x3 ret; ret.setPlaceTo(to, from, up); return ret; }

		/// view transform of the cube face (+X, -X, +Y, -Y, +Z, -Z) seen from position
		void setCubeAt(const V3 &position, uint32_t face) {
			PELK_ASSERT(face < 6, "Matrix4x3::setCubeAt(): invalid face");
			static constexpr T directions[6][3] = { { 1, 0, 0 }, { -1, 0, 0 }, { 0, 1, 0 }, { 0, -1, 0 }, { 0, 0, 1 }, { 0, 0, -1 } };
			// The up vector may not be parallel to the direction, so the two Y faces take +Z and
			// -Z while the other four take -Y. For +Y, z is (0, -1, 0) and x comes out as (1, 0,
			// 0).
			static constexpr T ups[6][3] = { { 0, -1, 0 }, { 0, -1, 0 }, { 0, 0, 1 }, { 0, 0, -1 }, { 0, -1, 0 }, { 0, -1, 0 } };
			V3 direction(directions[face][0], directions[face][1], directions[face][2]);
			// Only the direction of the target matters to setLookAt(), so a point one unit away is
			// enough.
			setLookAt(position, position + direction, V3(ups[face][0], ups[face][1], ups[face][2]));
		}
		static Matrix4x3 cubeAt(const V3 &position, uint32_t face) { Matrix4x3 ret; ret.setCubeAt(position, face); return ret; }

		/// rotation whose Z column is the normalised z; X follows from up, or is chosen perpendicular
		void setBasis(const V3 &z, const V3 &up) {
			V3 Z = normalize(z);
			// Fails to give an axis when up is parallel to z; the overload without up has no such
			// case.
			V3 X = normalize(cross(up, Z));
			set(X, cross(Z, X), Z, V3(T(0)));
		}
		void setBasis(const V3 &z) {
			V3 Z = normalize(z);
			V3 X;
			// Each candidate is perpendicular to Z, and the test picks one that cannot vanish: it
			// contains the largest component of Z, at least 0.577 in size for a unit vector. For Z
			// = (0, 0, 1) the other candidate would be zero. The X chosen is (0, -1, 0), so the
			// basis of the Z axis is not the identity. X can jump where the choice changes.
			if(abs(Z.z) >= abs(Z.x) && abs(Z.z) >= abs(Z.y)) X = V3(T(0), -Z.z, Z.y);
			else X = V3(-Z.y, Z.x, T(0));
			X = normalize(X);
			set(X, cross(Z, X), Z, V3(T(0)));
		}
		static Matrix4x3 basis(const V3 &z) { Matrix4x3 ret; ret.setBasis(z); return ret; }
		static Matrix4x3 basis(const V3 &z, const V3 &up) { Matrix4x3 ret; ret.setBasis(z, up); return ret; }

		/// determinant of the 3x3 linear part
		T getDeterminant() const;

		/// translation, rotation and scale; the scale of a mirrored matrix has a negative x
		void setComponents(const V3 &t, const Quaternion &r) { setComponents(t, r, V3(T(1))); }
		void setComponents(const V3 &t, const Quaternion &r, const V3 &s);
		// The scale is still divided out of r and then discarded, including the negative x of a
		// mirrored matrix, so compose(t, r) gives back an unscaled and unmirrored matrix.
		void getComponents(V3 &t, Quaternion &r) const { V3 s; getComponents(t, r, s); }
		void getComponents(V3 &t, Quaternion &r, V3 &s) const;
		static Matrix4x3 compose(const V3 &t, const Quaternion &r) { Matrix4x3 ret; ret.setComponents(t, r); return ret; }
		static Matrix4x3 compose(const V3 &t, const Quaternion &r, const V3 &s) { Matrix4x3 ret; ret.setComponents(t, r, s); return ret; }

		void setRow(uint32_t index, const V4 &r) {
			PELK_ASSERT(index < 3, "Matrix4x3::setRow(): invalid index");
			rows[index] = r;
		}
		// The reference points into the matrix and is valid only as long as it is.
		const V4 &getRow(uint32_t index) const {
			PELK_ASSERT(index < 3, "Matrix4x3::getRow(): invalid index");
			return rows[index];
		}
		void setColumn(uint32_t index, const V3 &c) {
			PELK_ASSERT(index < 4, "Matrix4x3::setColumn(): invalid index");
			// One row is four elements, so column 3, the translation, is m[3], m[7] and m[11].
			m[index] = c.x;
			m[4 + index] = c.y;
			m[8 + index] = c.z;
		}
		V3 getColumn(uint32_t index) const {
			PELK_ASSERT(index < 4, "Matrix4x3::getColumn(): invalid index");
			return V3(m[index], m[4 + index], m[8 + index]);
		}
		void setColumn0(const V3 &c) { m00 = c.x; m10 = c.y; m20 = c.z; }
		void setColumn1(const V3 &c) { m01 = c.x; m11 = c.y; m21 = c.z; }
		void setColumn2(const V3 &c) { m02 = c.x; m12 = c.y; m22 = c.z; }
		// Changes the translation and leaves the linear part as it is.
		void setColumn3(const V3 &c) { m03 = c.x; m13 = c.y; m23 = c.z; }
		constexpr V3 getColumn0() const { return V3(m00, m10, m20); }
		constexpr V3 getColumn1() const { return V3(m01, m11, m21); }
		constexpr V3 getColumn2() const { return V3(m02, m12, m22); }
		constexpr V3 getColumn3() const { return V3(m03, m13, m23); }

		// Gives the row itself, so matrix[1].w = y sets m13.
		V4 &operator[](uint32_t index) {
			PELK_ASSERT(index < 3, "Matrix4x3::operator[](): invalid index");
			return rows[index];
		}
		const V4 &operator[](uint32_t index) const {
			PELK_ASSERT(index < 3, "Matrix4x3::operator[](): invalid index");
			return rows[index];
		}

		// Different views of the same twelve values: element (i, j) is also rows[i].v[j] and m[i *
		// 4 + j], so m[6] is m12. The setters, the loops in PelkMatrix.cpp and jacobi() mix these
		// views and depend on the row order.
		union {
			struct {
				T m00, m01, m02, m03;
				T m10, m11, m12, m13;
				T m20, m21, m22, m23;
			};
			struct {
				V4 row_0;
				V4 row_1;
				V4 row_2;
			};
			V4 rows[3];
			T m[12];
			uint32_t align;
		};

		static const Matrix4x3 zero;
		static const Matrix4x3 identity;
	};

	template <class T, class V4, class V3> const Matrix4x3<T, V4, V3> Matrix4x3<T, V4, V3>::zero(T(0));
	template <class T, class V4, class V3> const Matrix4x3<T, V4, V3> Matrix4x3<T, V4, V3>::identity(T(1), T(0), T(0), T(0), T(0), T(1), T(0), T(0), T(0), T(0), T(1), T(0));

	template <class T, class V4, class V3> template <class T1, class V41, class V31> Matrix4x3<T, V4, V3>::Matrix4x3(const Matrix4x3<T1, V41, V31> &src) {
		// Going from double to float rounds each element, which is why the constructor is
		// explicit.
		for(uint32_t i = 0; i < 12; i++) m[i] = (T)src.m[i];
	}

	/// the affine product, m1 applied first
	template <class T, class V4, class V3> Matrix4x3<T, V4, V3> operator*(const Matrix4x3<T, V4, V3> &m0, const Matrix4x3<T, V4, V3> &m1);
	/// a point: the translation is added
	template <class T, class V4, class V3> constexpr V3 operator*(const Matrix4x3<T, V4, V3> &m, const V3 &v) {
		// The missing fourth row means that no division by w is needed.
		return V3(m.m00 * v.x + m.m01 * v.y + m.m02 * v.z + m.m03,
			m.m10 * v.x + m.m11 * v.y + m.m12 * v.z + m.m13,
			m.m20 * v.x + m.m21 * v.y + m.m22 * v.z + m.m23);
	}
	/// w weights the translation and is returned unchanged
	template <class T, class V4, class V3> constexpr V4 operator*(const Matrix4x3<T, V4, V3> &m, const V4 &v) {
		// Use w = 1 for a point and w = 0 for a direction, which the translation then does not
		// touch.
		return V4(m.m00 * v.x + m.m01 * v.y + m.m02 * v.z + m.m03 * v.w,
			m.m10 * v.x + m.m11 * v.y + m.m12 * v.z + m.m13 * v.w,
			m.m20 * v.x + m.m21 * v.y + m.m22 * v.z + m.m23 * v.w, v.w);
	}
	/// the linear part transposed, without translation
	template <class T, class V4, class V3> constexpr Matrix4x3<T, V4, V3> transpose(const Matrix4x3<T, V4, V3> &m) {
		// For a rotation without scale this is a cheap inverse of the linear part; with scale it
		// is not, and inverse() is needed.
		return Matrix4x3<T, V4, V3>(m.m00, m.m10, m.m20, T(0), m.m01, m.m11, m.m21, T(0), m.m02, m.m12, m.m22, T(0));
	}
	/// the full affine inverse; a singular matrix gives non-finite elements
	template <class T, class V4, class V3> Matrix4x3<T, V4, V3> inverse(const Matrix4x3<T, V4, V3> &m);
	/// orthonormal rows (x, y, z) from rows 0 and 1
	template <class T, class V4, class V3> Matrix4x3<T, V4, V3> normalize(const Matrix4x3<T, V4, V3> &m);
	/// interpolation of the decomposed translation, rotation (slerp) and scale
	template <class T, class V4, class V3> Matrix4x3<T, V4, V3> lerp(const Matrix4x3<T, V4, V3> &m0, const Matrix4x3<T, V4, V3> &m1, T k);

	/*****************************************************************************\
	 *
	 * Matrix4x4
	 *
	\*****************************************************************************/

	template <class T, class V4, class V3> struct Matrix4x4 {
		using Type = T;
		using Matrix4x3 = Pelk::Matrix4x3<T, V4, V3>;
		using Quaternion = Pelk::Quaternion<T, V4, V3>;

		// As in the smaller matrices, nothing is initialised here.
		Matrix4x4() = default;
		// Four vectors are rows here, whereas four vectors given to Matrix4x3 are columns.
		constexpr Matrix4x4(const V4 &r0, const V4 &r1, const V4 &r2, const V4 &r3) : row_0(r0), row_1(r1), row_2(r2), row_3(r3) {}
		constexpr Matrix4x4(T m00, T m01, T m02, T m03, T m10, T m11, T m12, T m13, T m20, T m21, T m22, T m23, T m30, T m31, T m32, T m33) {
			set(m00, m01, m02, m03, m10, m11, m12, m13, m20, m21, m22, m23, m30, m31, m32, m33);
		}
		constexpr explicit Matrix4x4(const Matrix4x3 &m) { set(m); }
		explicit Matrix4x4(const Quaternion &q) { set(q); }
		Matrix4x4(const T *m, uint32_t size, bool row_major = true) { set(m, size, row_major); }
		// Fills the sixteen elements, m33 included; it does not scale the identity.
		constexpr explicit Matrix4x4(T s) { set(s); }
		/// element by element from the other precision
		template <class T1, class V41, class V31> explicit Matrix4x4(const Matrix4x4<T1, V41, V31> &m);

		constexpr void set(const V4 &r0, const V4 &r1, const V4 &r2, const V4 &r3) { row_0 = r0; row_1 = r1; row_2 = r2; row_3 = r3; }
		constexpr void set(T M00, T M01, T M02, T M03, T M10, T M11, T M12, T M13, T M20, T M21, T M22, T M23, T M30, T M31, T M32, T M33) {
			m00 = M00; m01 = M01; m02 = M02; m03 = M03;
			m10 = M10; m11 = M11; m12 = M12; m13 = M13;
			m20 = M20; m21 = M21; m22 = M22; m23 = M23;
			m30 = M30; m31 = M31; m32 = M32; m33 = M33;
		}
		/// the affine matrix with the fourth row (0, 0, 0, 1)
		constexpr void set(const Matrix4x3 &m) { set(m.row_0, m.row_1, m.row_2, V4(T(0), T(0), T(0), T(1))); }
		// Built as an affine matrix first, so the fourth row becomes (0, 0, 0, 1).
		void set(const Quaternion &q) { set(Matrix4x3(q)); }
		constexpr void set(T s) { for(uint32_t i = 0; i < 16; i++) m[i] = s; }
		/// 16, 12, 9 or 6 elements by rows, or by columns when row_major is false
		void set(const T *src, uint32_t size, bool row_major = true);
		void get(T *dst, uint32_t size, bool row_major = true) const;

		Matrix4x4 &operator*=(const Matrix4x4 &m1);

		constexpr void setZero() { set(T(0)); }
		constexpr bool isZero() const {
			for(uint32_t i = 0; i < 16; i++) if(m[i] != T(0)) return false;
			return true;
		}
		constexpr void setIdentity() { set(T(1), T(0), T(0), T(0), T(0), T(1), T(0), T(0), T(0), T(0), T(1), T(0), T(0), T(0), T(0), T(1)); }
		/// exact comparison of all sixteen elements
		bool isIdentity() const;

		// This and the other affine setters build a Matrix4x3 and widen it, which replaces the
		// fourth row too; a projection held before is gone.
		constexpr void setScale(const V3 &s) { set(Matrix4x3::scale(s)); }
		constexpr void setScale(T x, T y, T z) { setScale(V3(x, y, z)); }
		// The diagonal is the scale only without rotation; getComponents() measures the columns
		// instead.
		constexpr V3 getScale() const { return V3(m00, m11, m22); }
		static constexpr Matrix4x4 scale(const V3 &s) { Matrix4x4 ret; ret.setScale(s); return ret; }
		static constexpr Matrix4x4 scale(T x, T y, T z) { return scale(V3(x, y, z)); }
		static constexpr Matrix4x4 scale(T s) { return scale(V3(s)); }

		constexpr void setTranslate(const V3 &t) { set(Matrix4x3::translate(t)); }
		constexpr void setTranslate(T x, T y, T z) { setTranslate(V3(x, y, z)); }
		// For a projection m23 is a depth term and not a translation.
		constexpr V3 getTranslate() const { return V3(m03, m13, m23); }
		static constexpr Matrix4x4 translate(const V3 &t) { Matrix4x4 ret; ret.setTranslate(t); return ret; }
		static constexpr Matrix4x4 translate(T x, T y, T z) { return translate(V3(x, y, z)); }

		void setRotateX(T angle) { set(Matrix4x3::rotateX(angle)); }
		void setRotateY(T angle) { set(Matrix4x3::rotateY(angle)); }
		void setRotateZ(T angle) { set(Matrix4x3::rotateZ(angle)); }
		void setRotate(const V3 &axis, T angle) { set(Matrix4x3::rotate(axis, angle)); }
		void setRotate(T x, T y, T z, T angle) { set(Matrix4x3::rotate(x, y, z, angle)); }
		/// the linear part, without translation and projection
		constexpr Matrix4x4 getRotate() const { return Matrix4x4(Matrix4x3(*this).getRotate()); }
		static Matrix4x4 rotateX(T angle) { Matrix4x4 ret; ret.setRotateX(angle); return ret; }
		static Matrix4x4 rotateY(T angle) { Matrix4x4 ret; ret.setRotateY(angle); return ret; }
		static Matrix4x4 rotateZ(T angle) { Matrix4x4 ret; ret.setRotateZ(angle); return ret; }
		static Matrix4x4 rotate(const V3 &axis, T angle) { Matrix4x4 ret; ret.setRotate(axis, angle); return ret; }
		static Matrix4x4 rotate(T x, T y, T z, T angle) { Matrix4x4 ret; ret.setRotate(x, y, z, angle); return ret; }

		void setReflection(const V4 &plane) { set(Matrix4x3::reflection(plane)); }
		static Matrix4x4 reflection(const V4 &plane) { Matrix4x4 ret; ret.setReflection(plane); return ret; }
		void setLookAt(const V3 &from, const V3 &to, const V3 &up) { set(Matrix4x3::lookAt(from, to, up)); }
		static Matrix4x4 lookAt(const V3 &from, const V3 &to, const V3 &up) { Matrix4x4 ret; ret.setLookAt(from, to, up); return ret; }
		void setPlaceTo(const V3 &to, const V3 &from, const V3 &up) { set(Matrix4x3::placeTo(to, from, up)); }
		static Matrix4x4 placeTo(const V3 &to, const V3 &from, const V3 &up) { Matrix4x4 ret; ret.setPlaceTo(to, from, up); return ret; }
		void setCubeAt(const V3 &position, uint32_t face) { set(Matrix4x3::cubeAt(position, face)); }
		static Matrix4x4 cubeAt(const V3 &position, uint32_t face) { Matrix4x4 ret; ret.setCubeAt(position, face); return ret; }
		void setBasis(const V3 &z) { set(Matrix4x3::basis(z)); }
		void setBasis(const V3 &z, const V3 &up) { set(Matrix4x3::basis(z, up)); }
		static Matrix4x4 basis(const V3 &z) { Matrix4x4 ret; ret.setBasis(z); return ret; }
		static Matrix4x4 basis(const V3 &z, const V3 &up) { Matrix4x4 ret; ret.setBasis(z, up); return ret; }

		/// orthographic projection onto depth 0 (near) to 1 (far)
		void setOrtho(T left, T right, T bottom, T top, T znear, T zfar) {
			// id is negative because points in front of the camera have negative z. With znear = 1
			// and zfar = 11, id = -0.1 and m23 = -0.1: z = -1 gives 0.1 - 0.1 = 0 and z = -11
			// gives 1.1 - 0.1 = 1. Equal opposite planes divide by zero.
			T iw = T(1) / (right - left), ih = T(1) / (top - bottom), id = T(1) / (znear - zfar);
			set(T(2) * iw, T(0), T(0), -(right + left) * iw,
				T(0), T(2) * ih, T(0), -(top + bottom) * ih,
				T(0), T(0), id, znear * id,
				T(0), T(0), T(0), T(1));
		}
		static Matrix4x4 ortho(T left, T right, T bottom, T top, T znear, T zfar) { Matrix4x4 ret; ret.setOrtho(left, right, bottom, top, znear, zfar); return ret; }

		/// perspective projection; reverse maps the near plane to depth 1 and the far plane to 0
		void setFrustum(T left, T right, T bottom, T top, T znear, T zfar, bool reverse = false) {
			// Must come first: it overwrites the whole matrix with m22 and m23 at zero, and
			// set_depth() then fills those two.
			set_frustum(left, right, bottom, top, znear);
			set_depth(znear, zfar, reverse);
		}
		/// the far plane at infinity
		void setFrustum(T left, T right, T bottom, T top, T znear, bool reverse = false) {
			// The type of the sixth argument selects the overload: a T is the far plane, a bool is
			// reverse with the far plane at infinity.
			set_frustum(left, right, bottom, top, znear);
			set_depth(znear, reverse);
		}
		static Matrix4x4 frustum(T left, T right, T bottom, T top, T znear, T zfar, bool reverse = false) { Matrix4x4 ret; ret.setFrustum(left, right, bottom, top, znear, zfar, reverse); return ret; }
		static Matrix4x4 frustum(T left, T right, T bottom, T top, T znear, bool reverse = false) { Matrix4x4 ret; ret.setFrustum(left, right, bottom, top, znear, reverse); return ret; }

		/// fov is the vertical field of view in degrees
		void setPerspective(T fov, T aspect, T znear, T zfar, bool reverse = false) {
			// The same order as in setFrustum(), with the symmetric form of the x and y terms.
			set_perspective(fov, aspect);
			set_depth(znear, zfar, reverse);
		}
		// A bool as the fourth argument selects this overload; a value of type T would be the far
		// plane.
		void setPerspective(T fov, T aspect, T znear, bool reverse = false) {
			set_perspective(fov, aspect);
			set_depth(znear, reverse);
		}
		static Matrix4x4 perspective(T fov, T aspect, T znear, T zfar, bool reverse = false) { Matrix4x4 ret; ret.setPerspective(fov, aspect, znear, zfar, reverse); return ret; }
		static Matrix4x4 perspective(T fov, T aspect, T znear, bool reverse = false) { Matrix4x4 ret; ret.setPerspective(fov, aspect, znear, reverse); return ret; }

		/// determinant of the upper-left 3x3 block, not of the whole matrix
		T getDeterminant() const;

		void setComponents(const V3 &t, const Quaternion &r) { set(Matrix4x3::compose(t, r)); }
		void setComponents(const V3 &t, const Quaternion &r, const V3 &s) { set(Matrix4x3::compose(t, r, s)); }
		/// the fourth row is ignored
		void getComponents(V3 &t, Quaternion &r) const { Matrix4x3(*this).getComponents(t, r); }
		// Works on a temporary affine copy, so a projection is decomposed as if its fourth row
		// were (0, 0, 0, 1).
		void getComponents(V3 &t, Quaternion &r, V3 &s) const { Matrix4x3(*this).getComponents(t, r, s); }
		static Matrix4x4 compose(const V3 &t, const Quaternion &r) { Matrix4x4 ret; ret.setComponents(t, r); return ret; }
		static Matrix4x4 compose(const V3 &t, const Quaternion &r, const V3 &s) { Matrix4x4 ret; ret.setComponents(t, r, s); return ret; }

		void setRow(uint32_t index, const V4 &r) {
			PELK_ASSERT(index < 4, "Matrix4x4::setRow(): invalid index");
			rows[index] = r;
		}
		const V4 &getRow(uint32_t index) const {
			PELK_ASSERT(index < 4, "Matrix4x4::getRow(): invalid index");
			return rows[index];
		}
		void setColumn(uint32_t index, const V4 &c) {
			PELK_ASSERT(index < 4, "Matrix4x4::setColumn(): invalid index");
			// Column elements are four apart: column 3 is m[3], m[7], m[11] and m[15].
			m[index] = c.x;
			m[4 + index] = c.y;
			m[8 + index] = c.z;
			m[12 + index] = c.w;
		}
		V4 getColumn(uint32_t index) const {
			PELK_ASSERT(index < 4, "Matrix4x4::getColumn(): invalid index");
			return V4(m[index], m[4 + index], m[8 + index], m[12 + index]);
		}
		void setColumn0(const V4 &c) { m00 = c.x; m10 = c.y; m20 = c.z; m30 = c.w; }
		void setColumn1(const V4 &c) { m01 = c.x; m11 = c.y; m21 = c.z; m31 = c.w; }
		void setColumn2(const V4 &c) { m02 = c.x; m12 = c.y; m22 = c.z; m32 = c.w; }
		void setColumn3(const V4 &c) { m03 = c.x; m13 = c.y; m23 = c.z; m33 = c.w; }
		// Columns have four components here, so column 3 carries m33 as its w, unlike the V3 of
		// Matrix4x3.
		constexpr V4 getColumn0() const { return V4(m00, m10, m20, m30); }
		constexpr V4 getColumn1() const { return V4(m01, m11, m21, m31); }
		constexpr V4 getColumn2() const { return V4(m02, m12, m22, m32); }
		constexpr V4 getColumn3() const { return V4(m03, m13, m23, m33); }

		V4 &operator[](uint32_t index) {
			PELK_ASSERT(index < 4, "Matrix4x4::operator[](): invalid index");
			return rows[index];
		}
		const V4 &operator[](uint32_t index) const {
			PELK_ASSERT(index < 4, "Matrix4x4::operator[](): invalid index");
			return rows[index];
		}

		// The same sharing as in Matrix4x3 with a fourth row: element (i, j) is m[i * 4 + j], and
		// m[14] is m32.
		union {
			struct {
				T m00, m01, m02, m03;
				T m10, m11, m12, m13;
				T m20, m21, m22, m23;
				T m30, m31, m32, m33;
			};
			struct {
				V4 row_0;
				V4 row_1;
				V4 row_2;
				V4 row_3;
			};
			V4 rows[4];
			T m[16];
			uint32_t align;
		};

		static const Matrix4x4 zero;
		static const Matrix4x4 identity;

	private:
		// projection rows without the depth terms m22 and m23; clip w = -z
		void set_frustum(T left, T right, T bottom, T top, T znear) {
			// The bounds are measured on the near plane. For left = 0, right = 2 and znear = 1,
			// m00 and m02 are both 1: the point x = 2, z = -1 gives 2 - 1 = 1 and x = 0 gives -1,
			// with w = 1 for both. The m02 and m12 terms vanish when the bounds are symmetric.
			T iw = T(1) / (right - left), ih = T(1) / (top - bottom);
			set(T(2) * znear * iw, T(0), (right + left) * iw, T(0),
				T(0), T(2) * znear * ih, (top + bottom) * ih, T(0),
				T(0), T(0), T(0), T(0),
				T(0), T(0), T(-1), T(0));
		}
		void set_perspective(T fov, T aspect) {
			// The cotangent of half the angle: 90 degrees gives f = 1, and with aspect = 2 m00 is
			// 0.5, so the view is twice as wide as it is high. An aspect of zero divides by zero.
			T f = T(1) / std::tan(fov * deg2rad_half<T>());
			set(f / aspect, T(0), T(0), T(0),
				T(0), f, T(0), T(0),
				T(0), T(0), T(0), T(0),
				T(0), T(0), T(-1), T(0));
		}
		// depth 0 at the near plane and 1 at the far plane, or the reverse
		void set_depth(T znear, T zfar, bool reverse) {
			// With znear = 1 and zfar = 5, id = 0.25 and m22 = m23 = -1.25. At z = -1 depth is
			// (1.25 - 1.25) / 1 = 0, at z = -5 it is (6.25 - 1.25) / 5 = 1. Reversed, m22 = 0.25
			// and m23 = 1.25 give 1 and 0. The planes must differ.
			T id = T(1) / (zfar - znear);
			if(reverse) { m22 = znear * id; m23 = zfar * znear * id; }
			else { m22 = -zfar * id; m23 = -zfar * znear * id; }
		}
		// the same with the far plane at infinity
		void set_depth(T znear, bool reverse) {
			// These are the limits of the finite terms as zfar grows. For znear = 1 a point at z =
			// -10 has depth 1 / 10 = 0.1 when reversed and (10 - 1) / 10 = 0.9 otherwise, so the
			// far end is approached but not reached.
			if(reverse) { m22 = T(0); m23 = znear; }
			else { m22 = T(-1); m23 = -znear; }
		}
	};

	template <class T, class V4, class V3> const Matrix4x4<T, V4, V3> Matrix4x4<T, V4, V3>::zero(T(0));
	template <class T, class V4, class V3> const Matrix4x4<T, V4, V3> Matrix4x4<T, V4, V3>::identity(T(1), T(0), T(0), T(0), T(0), T(1), T(0), T(0), T(0), T(0), T(1), T(0), T(0), T(0), T(0), T(1));

	template <class T, class V4, class V3> template <class T1, class V41, class V31> Matrix4x4<T, V4, V3>::Matrix4x4(const Matrix4x4<T1, V41, V31> &src) {
		// The fourth row is converted too, so projections survive the change of precision.
		for(uint32_t i = 0; i < 16; i++) m[i] = (T)src.m[i];
	}

	template <class T, class V4, class V3> Matrix4x4<T, V4, V3> operator*(const Matrix4x4<T, V4, V3> &m0, const Matrix4x4<T, V4, V3> &m1);
	// The result is not divided by w; after a projection the caller does that to get depth and
	// screen coordinates.
	template <class T, class V4, class V3> constexpr V4 operator*(const Matrix4x4<T, V4, V3> &m, const V4 &v) {
		return V4(m.m00 * v.x + m.m01 * v.y + m.m02 * v.z + m.m03 * v.w,
			m.m10 * v.x + m.m11 * v.y + m.m12 * v.z + m.m13 * v.w,
			m.m20 * v.x + m.m21 * v.y + m.m22 * v.z + m.m23 * v.w,
			m.m30 * v.x + m.m31 * v.y + m.m32 * v.z + m.m33 * v.w);
	}
	// Swaps the whole matrix, translation and fourth row included, where the affine versions drop
	// the translation.
	template <class T, class V4, class V3> constexpr Matrix4x4<T, V4, V3> transpose(const Matrix4x4<T, V4, V3> &m) {
		return Matrix4x4<T, V4, V3>(m.m00, m.m10, m.m20, m.m30, m.m01, m.m11, m.m21, m.m31, m.m02, m.m12, m.m22, m.m32, m.m03, m.m13, m.m23, m.m33);
	}
	/// the adjugate over the determinant; a singular matrix gives non-finite elements
	template <class T, class V4, class V3> Matrix4x4<T, V4, V3> inverse(const Matrix4x4<T, V4, V3> &m);
	// Interpolates the affine parts only; the fourth row of the result is (0, 0, 0, 1).
	template <class T, class V4, class V3> Matrix4x4<T, V4, V3> lerp(const Matrix4x4<T, V4, V3> &m0, const Matrix4x4<T, V4, V3> &m1, T k);

	/*****************************************************************************\
	 *
	 * Eigen-decomposition
	 *
	\*****************************************************************************/

	/// Jacobi rotations of the symmetric 3x3 block of m: returns the rotated
	/// matrix, whose diagonal holds the eigenvalues, and sets v to the
	/// accumulated rotation, whose columns are the eigenvectors.
	template <uint32_t Iterations = 32, class T, class V4, class V3> Matrix4x3<T, V4, V3> jacobi(const Matrix4x3<T, V4, V3> &m, Matrix4x3<T, V4, V3> &v, T threshold) {
		using Matrix = Matrix4x3<T, V4, V3>;
		// v is overwritten before m is read, so the two arguments must be different matrices.
		v.setIdentity();
		// The fourth column is carried along and ends up turned by the same rotations; it has no
		// influence on the eigenvalues.
		Matrix a = m;
		// Starts at a huge value so that the first comparison of sums does not end the loop.
		T prev_sum = T(Maxf32);
		for(uint32_t i = 0; i < Iterations; i++) {
			// The three positions above the diagonal. Those below are not examined, so m has to be
			// symmetric.
			static constexpr uint32_t pairs[3][2] = { { 0, 1 }, { 0, 2 }, { 1, 2 } };
			uint32_t p = 0, q = 1;
			// Starting below zero lets the first pair win even when its value is 0; of equal
			// values the earlier pair is kept.
			T largest = T(-1), sum = T(0);
			for(uint32_t j = 0; j < 3; j++) {
				T value = abs(a.rows[pairs[j][0]].v[pairs[j][1]]);
				if(value > largest) {
					largest = value;
					p = pairs[j][0];
					q = pairs[j][1];
				}
				sum += value;
			}
			// Stops when the matrix is diagonal within threshold. In exact arithmetic the sum
			// cannot grow from one rotation to the next, so a rise shows that rounding has taken
			// over. A positive threshold also keeps apq away from zero for the division below.
			if(largest < threshold || sum > prev_sum) break;
			T apq = a.rows[p].v[q];
			T u = (a.rows[p].v[p] - a.rows[q].v[q]) / (T(2) * apq);
			// The smaller root of t * t + 2 * u * t - 1 = 0, the tangent of the angle that makes
			// element (p, q) zero. Taking the sign of u and adding magnitudes avoids cancellation
			// and keeps the angle within 45 degrees. For the block (2, 1; 1, 2) u = 0 and t = -1,
			// and the diagonal becomes 1 and 3.
			T t = ((u > T(0)) ? T(1) : T(-1)) / (abs(u) + std::sqrt(u * u + T(1)));
			T c = T(1) / std::sqrt(t * t + T(1));
			T s = c * t;
			Matrix rotation = Matrix::identity;
			rotation.rows[p].v[p] = c;
			rotation.rows[p].v[q] = s;
			rotation.rows[q].v[p] = -s;
			rotation.rows[q].v[q] = c;
			Matrix rotation_t = transpose(rotation);
			// Multiplying from both sides keeps the matrix symmetric and its eigenvalues
			// unchanged. It can make an element cleared earlier non-zero again, hence the repeated
			// passes.
			a = (rotation * a) * rotation_t;
			// Collects the transposed rotations on the right, so that transpose(v) * m * v equals
			// a in the linear part, and column i of v belongs to diagonal element i.
			v = v * rotation_t;
			prev_sum = sum;
		}
		// The eigenvalues are left in the order the rotations produce, not sorted. After the last
		// permitted iteration the result is returned even if threshold was not reached.
		return a;
	}

	using Matrix3x2f = Matrix3x2<float32_t>;
	using Matrix3x2d = Matrix3x2<float64_t>;
	using Matrix4x3f = Matrix4x3<float32_t>;
	using Matrix4x3d = Matrix4x3<float64_t>;
	using Matrix4x4f = Matrix4x4<float32_t>;
	using Matrix4x4d = Matrix4x4<float64_t>;

	// The float layouts are fixed here: a change to the vector types that adds padding or alters
	// alignment stops the build. Matrix3x2f is tightly packed, six floats with the alignment of
	// one.
	static_assert(sizeof(Matrix3x2f) == 24 && alignof(Matrix3x2f) == 4 && offsetof(Matrix3x2f, m12) == 20);
	// Twelve floats without padding, aligned as a vector; m23 at byte 44 is the last of them.
	static_assert(sizeof(Matrix4x3f) == 48 && alignof(Matrix4x3f) == Norvane::VectorAlignment && offsetof(Matrix4x3f, m23) == 44);
	static_assert(sizeof(Matrix4x4f) == 64 && alignof(Matrix4x4f) == Norvane::VectorAlignment && offsetof(Matrix4x4f, m33) == 60);
	// For double only the sizes are checked, 6, 12 and 16 elements of eight bytes, and not the
	// alignment.
	static_assert(sizeof(Matrix3x2d) == 48 && sizeof(Matrix4x3d) == 96 && sizeof(Matrix4x4d) == 128);

} // namespace Pelk
