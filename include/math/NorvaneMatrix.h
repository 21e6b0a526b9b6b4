// Matrices of the public layer, stored by rows with the layout of the
// implementation matrices: Matrix3x2 (2D affine), Matrix4x3 (3D affine, the
// implied fourth row is (0, 0, 0, 1)) and Matrix4x4. Column vectors multiply
// on the right (p' = M * p), M0 * M1 applies M1 first, angles are in degrees,
// rotations are right-handed, and projections look down -Z with depth 0 at
// the near plane (1 when reversed). Everything computed is exported from the
// library and done by the implementation layer, for float and double.
#pragma once

#include <core/NorvaneBase.h>
#include <math/NorvaneVector.h>

namespace Norvane {

	template <class T> struct Quaternion;

	/*****************************************************************************\
	 *
	 * Matrix3x2
	 *
	\*****************************************************************************/

	template <class T> struct NORVANE_API Matrix3x2 {
		using Type = T;

		Matrix3x2() = default;
		constexpr Matrix3x2(const Vector3<T> &r0, const Vector3<T> &r1) : row_0(r0), row_1(r1) {}
		constexpr Matrix3x2(T M00, T M01, T M02, T M10, T M11, T M12) : m00(M00), m01(M01), m02(M02), m10(M10), m11(M11), m12(M12) {}
		constexpr explicit Matrix3x2(T s) : Matrix3x2(s, s, s, s, s, s) {}

		Vector3<T> &operator[](uint32_t index) { return rows[index]; }
		const Vector3<T> &operator[](uint32_t index) const { return rows[index]; }

		static Matrix3x2 scale(const Vector2<T> &s);
		static Matrix3x2 translate(const Vector2<T> &t);
		static Matrix3x2 rotate(T angle);

		union {
			struct {
				T m00, m01, m02;
				T m10, m11, m12;
			};
			struct {
				Vector3<T> row_0;
				Vector3<T> row_1;
			};
			Vector3<T> rows[2];
			T m[6];
		};

		static const Matrix3x2 zero;
		static const Matrix3x2 identity;
	};

	template <class T> const Matrix3x2<T> Matrix3x2<T>::zero(T(0));
	template <class T> const Matrix3x2<T> Matrix3x2<T>::identity(T(1), T(0), T(0), T(0), T(1), T(0));

	template <class T> NORVANE_API Matrix3x2<T> operator*(const Matrix3x2<T> &m0, const Matrix3x2<T> &m1);
	/// a point: the translation is added
	template <class T> NORVANE_API Vector2<T> operator*(const Matrix3x2<T> &m, const Vector2<T> &v);
	template <class T> NORVANE_API Matrix3x2<T> inverse(const Matrix3x2<T> &m);

	/*****************************************************************************\
	 *
	 * Matrix4x3
	 *
	\*****************************************************************************/

	template <class T> struct NORVANE_API Matrix4x3 {
		using Type = T;

		Matrix4x3() = default;
		constexpr Matrix4x3(const Vector4<T> &r0, const Vector4<T> &r1, const Vector4<T> &r2) : row_0(r0), row_1(r1), row_2(r2) {}
		constexpr Matrix4x3(T M00, T M01, T M02, T M03, T M10, T M11, T M12, T M13, T M20, T M21, T M22, T M23)
			: row_0(M00, M01, M02, M03), row_1(M10, M11, M12, M13), row_2(M20, M21, M22, M23) {}
		constexpr explicit Matrix4x3(T s) : row_0(s), row_1(s), row_2(s) {}

		Vector4<T> &operator[](uint32_t index) { return rows[index]; }
		const Vector4<T> &operator[](uint32_t index) const { return rows[index]; }

		static Matrix4x3 scale(const Vector3<T> &s);
		static Matrix4x3 translate(const Vector3<T> &t);
		static Matrix4x3 rotateX(T angle);
		static Matrix4x3 rotateY(T angle);
		static Matrix4x3 rotateZ(T angle);
		static Matrix4x3 rotate(const Vector3<T> &axis, T angle);
		/// view transform of a camera at from looking at to
		static Matrix4x3 lookAt(const Vector3<T> &from, const Vector3<T> &to, const Vector3<T> &up);
		/// object frame at to with its Z axis pointing away from from
		static Matrix4x3 placeTo(const Vector3<T> &to, const Vector3<T> &from, const Vector3<T> &up);
		/// translation, rotation and scale
		static Matrix4x3 compose(const Vector3<T> &t, const Quaternion<T> &r, const Vector3<T> &s);
		/// the scale of a mirrored matrix has a negative x
		void getComponents(Vector3<T> &t, Quaternion<T> &r, Vector3<T> &s) const;
		/// determinant of the 3x3 linear part
		T getDeterminant() const;

		union {
			struct {
				T m00, m01, m02, m03;
				T m10, m11, m12, m13;
				T m20, m21, m22, m23;
			};
			struct {
				Vector4<T> row_0;
				Vector4<T> row_1;
				Vector4<T> row_2;
			};
			Vector4<T> rows[3];
			T m[12];
			uint32_t align;
		};

		static const Matrix4x3 zero;
		static const Matrix4x3 identity;
	};

	template <class T> const Matrix4x3<T> Matrix4x3<T>::zero(T(0));
	template <class T> const Matrix4x3<T> Matrix4x3<T>::identity(T(1), T(0), T(0), T(0), T(0), T(1), T(0), T(0), T(0), T(0), T(1), T(0));

	template <class T> NORVANE_API Matrix4x3<T> operator*(const Matrix4x3<T> &m0, const Matrix4x3<T> &m1);
	/// a point: the translation is added
	template <class T> NORVANE_API Vector3<T> operator*(const Matrix4x3<T> &m, const Vector3<T> &v);
	/// w weights the translation and is returned unchanged
	template <class T> NORVANE_API Vector4<T> operator*(const Matrix4x3<T> &m, const Vector4<T> &v);
	/// the affine inverse; a singular matrix gives non-finite elements
	template <class T> NORVANE_API Matrix4x3<T> inverse(const Matrix4x3<T> &m);
	template <class T> NORVANE_API Matrix4x3<T> inverse33(const Matrix4x3<T> &m);
	/// interpolation of the decomposed translation, rotation and scale
	template <class T> NORVANE_API Matrix4x3<T> lerp(const Matrix4x3<T> &m0, const Matrix4x3<T> &m1, T k);
	/// eigen-decomposition of the symmetric 3x3 block: the diagonal of the
	/// result holds the eigenvalues, the columns of v the eigenvectors
	template <class T> NORVANE_API Matrix4x3<T> jacobi(const Matrix4x3<T> &m, Matrix4x3<T> &v, T threshold);

	/*****************************************************************************\
	 *
	 * Matrix4x4
	 *
	\*****************************************************************************/

	template <class T> struct NORVANE_API Matrix4x4 {
		using Type = T;

		Matrix4x4() = default;
		constexpr Matrix4x4(const Vector4<T> &r0, const Vector4<T> &r1, const Vector4<T> &r2, const Vector4<T> &r3) : row_0(r0), row_1(r1), row_2(r2), row_3(r3) {}
		constexpr Matrix4x4(T M00, T M01, T M02, T M03, T M10, T M11, T M12, T M13, T M20, T M21, T M22, T M23, T M30, T M31, T M32, T M33)
			: row_0(M00, M01, M02, M03), row_1(M10, M11, M12, M13), row_2(M20, M21, M22, M23), row_3(M30, M31, M32, M33) {}
		/// the affine matrix with the fourth row (0, 0, 0, 1)
		constexpr explicit Matrix4x4(const Matrix4x3<T> &m) : row_0(m.row_0), row_1(m.row_1), row_2(m.row_2), row_3(T(0), T(0), T(0), T(1)) {}
		constexpr explicit Matrix4x4(T s) : row_0(s), row_1(s), row_2(s), row_3(s) {}

		Vector4<T> &operator[](uint32_t index) { return rows[index]; }
		const Vector4<T> &operator[](uint32_t index) const { return rows[index]; }

		static Matrix4x4 ortho(T left, T right, T bottom, T top, T znear, T zfar);
		static Matrix4x4 frustum(T left, T right, T bottom, T top, T znear, T zfar, bool reverse = false);
		/// the far plane at infinity
		static Matrix4x4 frustum(T left, T right, T bottom, T top, T znear, bool reverse = false);
		/// fov is the vertical field of view in degrees
		static Matrix4x4 perspective(T fov, T aspect, T znear, T zfar, bool reverse = false);
		static Matrix4x4 perspective(T fov, T aspect, T znear, bool reverse = false);

		union {
			struct {
				T m00, m01, m02, m03;
				T m10, m11, m12, m13;
				T m20, m21, m22, m23;
				T m30, m31, m32, m33;
			};
			struct {
				Vector4<T> row_0;
				Vector4<T> row_1;
				Vector4<T> row_2;
				Vector4<T> row_3;
			};
			Vector4<T> rows[4];
			T m[16];
			uint32_t align;
		};

		static const Matrix4x4 zero;
		static const Matrix4x4 identity;
	};

	template <class T> const Matrix4x4<T> Matrix4x4<T>::zero(T(0));
	template <class T> const Matrix4x4<T> Matrix4x4<T>::identity(T(1), T(0), T(0), T(0), T(0), T(1), T(0), T(0), T(0), T(0), T(1), T(0), T(0), T(0), T(0), T(1));

	template <class T> NORVANE_API Matrix4x4<T> operator*(const Matrix4x4<T> &m0, const Matrix4x4<T> &m1);
	template <class T> NORVANE_API Vector4<T> operator*(const Matrix4x4<T> &m, const Vector4<T> &v);
	/// the adjugate over the determinant; a singular matrix gives non-finite elements
	template <class T> NORVANE_API Matrix4x4<T> inverse(const Matrix4x4<T> &m);
	template <class T> NORVANE_API Matrix4x4<T> inverse43(const Matrix4x4<T> &m);
	template <class T> NORVANE_API Matrix4x4<T> lerp(const Matrix4x4<T> &m0, const Matrix4x4<T> &m1, T k);

	/// the linear part transposed (Matrix3x2 and Matrix4x3 without translation)
	template <class T> NORVANE_API Matrix3x2<T> transpose(const Matrix3x2<T> &m);
	template <class T> NORVANE_API Matrix4x3<T> transpose(const Matrix4x3<T> &m);
	template <class T> NORVANE_API Matrix4x4<T> transpose(const Matrix4x4<T> &m);

	using Matrix3x2f = Matrix3x2<float32_t>;
	using Matrix3x2d = Matrix3x2<float64_t>;
	using Matrix4x3f = Matrix4x3<float32_t>;
	using Matrix4x3d = Matrix4x3<float64_t>;
	using Matrix4x4f = Matrix4x4<float32_t>;
	using Matrix4x4d = Matrix4x4<float64_t>;

	static_assert(sizeof(Matrix3x2f) == 24 && alignof(Matrix3x2f) == 4 && offsetof(Matrix3x2f, m12) == 20);
	static_assert(sizeof(Matrix4x3f) == 48 && alignof(Matrix4x3f) == VectorAlignment && offsetof(Matrix4x3f, m23) == 44);
	static_assert(sizeof(Matrix4x4f) == 64 && alignof(Matrix4x4f) == VectorAlignment && offsetof(Matrix4x4f, m33) == 60);
	static_assert(sizeof(Matrix3x2d) == 48 && sizeof(Matrix4x3d) == 96 && sizeof(Matrix4x4d) == 128);

} // namespace Norvane
