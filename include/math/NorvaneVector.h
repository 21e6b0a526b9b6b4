// Two-, three- and four-component vectors of the public layer. Their layout
// is that of the implementation vectors; the component-wise arithmetic
// (operators, dot, cross, length, normalize, min, max, lerp, ...) comes from
// math/NorvaneMathBase.h.
#pragma once

#include <math/NorvaneMathBase.h>

namespace Norvane {

	// Holds two to four components of T in plain storage that can be reached by name, by index or,
	// in the larger types, as sub-arrays. Widening constructors and setters take a shorter vector
	// plus the missing components; the explicit narrowing ones drop the trailing components. The
	// narrowing constructors need types that come later, hence these forward declarations and the
	// constructor bodies after the three structs. The assertions at the end pin the resulting
	// sizes and alignments.
	template <class T> struct Vector3;
	template <class T> struct Vector4;

	template <class T> struct Vector2 {
		using Element = T;
		static constexpr bool IsVector = true;
		// Counts components, not bytes, so it stays 2 for every T.
		static constexpr uint32_t Size = 2;

		// Leaves the components uninitialised in a plain declaration; Vector2<T>() or empty braces
		// zero them.
		Vector2() = default;
		// Explicit, so a scalar does not silently turn into a vector with equal components.
		constexpr explicit Vector2(T s) : x(s), y(s) {}
		constexpr Vector2(T x, T y) : x(x), y(y) {}
		constexpr explicit Vector2(const Vector3<T> &v);
		constexpr explicit Vector2(const Vector4<T> &v);
		explicit Vector2(const T *src) : x(src[0]), y(src[1]) {}

		constexpr void set(T s) { x = s; y = s; }
		// Upper-case parameters keep the members visible: with x and y as parameters, x = x would
		// assign the parameter to itself.
		constexpr void set(T X, T Y) { x = X; y = Y; }
		void set(const T *src) { x = src[0]; y = src[1]; }
		void get(T *dst) const { dst[0] = x; dst[1] = y; }

		// The index is not checked and must be below Size. Not constexpr, unlike the constructors:
		// they activate the named struct of the union, and a constant expression may not read v
		// through it.
		T &operator[](uint32_t index) { return v[index]; }
		const T &operator[](uint32_t index) const { return v[index]; }

		// Both views share the same storage, so v[1] is y.
		union {
			struct {
				T x, y;
			};
			T v[2];
		};

		static const Vector2 zero;
		static const Vector2 one;
	};

	template <class T> struct Vector3 {
		using Element = T;
		static constexpr bool IsVector = true;
		static constexpr uint32_t Size = 3;

		Vector3() = default;
		constexpr explicit Vector3(T s) : x(s), y(s), z(s) {}
		constexpr Vector3(T x, T y, T z) : x(x), y(y), z(z) {}
		constexpr Vector3(const Vector2<T> &v, T z) : x(v.x), y(v.y), z(z) {}
		constexpr explicit Vector3(const Vector4<T> &v);
		explicit Vector3(const T *src) : x(src[0]), y(src[1]), z(src[2]) {}

		constexpr void set(T s) { x = s; y = s; z = s; }
		constexpr void set(T X, T Y, T Z) { x = X; y = Y; z = Z; }
		constexpr void set(const Vector2<T> &v, T Z) { x = v.x; y = v.y; z = Z; }
		void set(const T *src) { x = src[0]; y = src[1]; z = src[2]; }
		void get(T *dst) const { dst[0] = x; dst[1] = y; dst[2] = z; }

		T &operator[](uint32_t index) { return v[index]; }
		const T &operator[](uint32_t index) const { return v[index]; }

		// Three overlapping views: xy covers x and y, and xy_z lands on z.
		union {
			struct {
				T x, y, z;
			};
			T v[3];
			struct {
				T xy[2];
				T xy_z;
			};
		};

		static const Vector3 zero;
		static const Vector3 one;
	};

	// The forced alignment applies to this type only; Vector2 and Vector3 keep the alignment of T
	// and pack tightly in arrays.
	template <class T> struct alignas(VectorAlignment) Vector4 {
		using Element = T;
		static constexpr bool IsVector = true;
		static constexpr uint32_t Size = 4;

		Vector4() = default;
		constexpr explicit Vector4(T s) : x(s), y(s), z(s), w(s) {}
		constexpr Vector4(T x, T y, T z, T w) : x(x), y(y), z(z), w(w) {}
		constexpr Vector4(const Vector2<T> &v, T z, T w) : x(v.x), y(v.y), z(z), w(w) {}
		constexpr Vector4(const Vector3<T> &v, T w) : x(v.x), y(v.y), z(v.z), w(w) {}
		explicit Vector4(const T *src) : x(src[0]), y(src[1]), z(src[2]), w(src[3]) {}

		constexpr void set(T s) { x = s; y = s; z = s; w = s; }
		constexpr void set(T X, T Y, T Z, T W) { x = X; y = Y; z = Z; w = W; }
		constexpr void set(const Vector2<T> &v, T Z, T W) { x = v.x; y = v.y; z = Z; w = W; }
		constexpr void set(const Vector3<T> &v, T W) { x = v.x; y = v.y; z = v.z; w = W; }
		void set(const T *src) { x = src[0]; y = src[1]; z = src[2]; w = src[3]; }
		void get(T *dst) const { dst[0] = x; dst[1] = y; dst[2] = z; dst[3] = w; }

		T &operator[](uint32_t index) { return v[index]; }
		const T &operator[](uint32_t index) const { return v[index]; }

		union {
			struct {
				T x, y, z, w;
			};
			T v[4];
			struct {
				T xy[2];
				T zw[2];
			};
			// Overlays the first four bytes, so writing it changes x.
			uint32_t align;
		};

		static const Vector4 zero;
		static const Vector4 one;
	};

	template <class T> constexpr Vector2<T>::Vector2(const Vector3<T> &v) : x(v.x), y(v.y) {}
	template <class T> constexpr Vector2<T>::Vector2(const Vector4<T> &v) : x(v.x), y(v.y) {}
	template <class T> constexpr Vector3<T>::Vector3(const Vector4<T> &v) : x(v.x), y(v.y), z(v.z) {}

	// Defined out of class because a type is still incomplete inside its own body. The constexpr
	// constructor lets built-in component types be initialised at compile time, before any dynamic
	// initialiser runs.
	template <class T> const Vector2<T> Vector2<T>::zero(T(0));
	template <class T> const Vector2<T> Vector2<T>::one(T(1));
	template <class T> const Vector3<T> Vector3<T>::zero(T(0));
	template <class T> const Vector3<T> Vector3<T>::one(T(1));
	template <class T> const Vector4<T> Vector4<T>::zero(T(0));
	template <class T> const Vector4<T> Vector4<T>::one(T(1));

	using Vector2i = Vector2<int32_t>;
	using Vector2u = Vector2<uint32_t>;
	using Vector2f = Vector2<float32_t>;
	using Vector2d = Vector2<float64_t>;
	using Vector3i = Vector3<int32_t>;
	using Vector3u = Vector3<uint32_t>;
	using Vector3f = Vector3<float32_t>;
	using Vector3d = Vector3<float64_t>;
	using Vector4i = Vector4<int32_t>;
	using Vector4u = Vector4<uint32_t>;
	using Vector4f = Vector4<float32_t>;
	using Vector4d = Vector4<float64_t>;

	static_assert(sizeof(Vector2f) == 8 && alignof(Vector2f) == 4);
	// An array of Vector3f therefore advances 12 bytes per element, not the 16 of Vector4f.
	static_assert(sizeof(Vector3f) == 12 && alignof(Vector3f) == 4 && offsetof(Vector3f, z) == 8);
	// A size is a multiple of its alignment, so VectorAlignment cannot exceed 16 here.
	static_assert(sizeof(Vector4f) == 16 && alignof(Vector4f) == VectorAlignment && offsetof(Vector4f, w) == 12);
	static_assert(sizeof(Vector3d) == 24 && sizeof(Vector4d) == 32 && alignof(Vector4d) == VectorAlignment);

} // namespace Norvane
