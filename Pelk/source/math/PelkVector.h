// Two-, three- and four-component vectors. The storage templates hold the
// components and their constructors; the vector templates add the traits the
// component-wise operations of math/NorvaneMathBase.h are written against,
// so both layers share one copy of that arithmetic.
#pragma once

#include "PelkScalar.h"

namespace Pelk {

	// VectorData2 names both types in its narrowing constructors before either one is defined.
	template <class Type> struct VectorData3;
	template <class Type> struct VectorData4;

	/*****************************************************************************\
	 *
	 * Storage
	 *
	\*****************************************************************************/

	template <class Type> struct VectorData2 {
		using Element = Type;

		// A plain declaration leaves x and y uninitialized. Empty braces zero them, because the
		// constructor is defaulted rather than written out.
		VectorData2() = default;
		// Explicit, so a scalar does not silently turn into a vector in a call or an overloaded
		// operator.
		constexpr explicit VectorData2(Type s) : x(s), y(s) {}
		// In x(x) the outer name is the member and the inner one the parameter, so equal names
		// work in an initializer list.
		constexpr VectorData2(Type x, Type y) : x(x), y(y) {}
		// Drops z. Explicit, so losing a component shows at the call site.
		constexpr explicit VectorData2(const VectorData3<Type> &src);
		constexpr explicit VectorData2(const VectorData4<Type> &src);
		// src must point to at least two consecutive elements.
		explicit VectorData2(const Type *src) : x(src[0]), y(src[1]) {}

		constexpr void set(Type s) { x = s; y = s; }
		// The parameters are upper case because in a function body a parameter named x would hide
		// the member, and x = x would store nothing in the vector.
		constexpr void set(Type X, Type Y) { x = X; y = Y; }
		void set(const Type *src) { x = src[0]; y = src[1]; }
		void get(Type *dst) const { dst[0] = x; dst[1] = y; }

		// Index 0 is x and 1 is y, through the array that overlays them. The range is checked only
		// by the assertion.
		Type &operator[](uint32_t index) {
			PELK_ASSERT(index < 2, "Vector2::operator[](): invalid index");
			return v[index];
		}
		const Type &operator[](uint32_t index) const {
			PELK_ASSERT(index < 2, "Vector2::operator[](): invalid index");
			return v[index];
		}

		// Named and indexed access share the same storage, so the vector is exactly two elements
		// long.
		union {
			struct {
				Type x, y;
			};
			Type v[2];
		};
	};

	// Has no alignment beyond that of its element, unlike VectorData4, so arrays of it are tightly
	// packed: 12 bytes a step for float32_t.
	template <class Type> struct VectorData3 {
		using Element = Type;

		VectorData3() = default;
		constexpr explicit VectorData3(Type s) : x(s), y(s), z(s) {}
		constexpr VectorData3(Type x, Type y, Type z) : x(x), y(y), z(z) {}
		constexpr VectorData3(const VectorData2<Type> &src, Type z) : x(src.x), y(src.y), z(z) {}
		constexpr explicit VectorData3(const VectorData4<Type> &src);
		explicit VectorData3(const Type *src) : x(src[0]), y(src[1]), z(src[2]) {}

		constexpr void set(Type s) { x = s; y = s; z = s; }
		constexpr void set(Type X, Type Y, Type Z) { x = X; y = Y; z = Z; }
		// Replaces all three components: x and y come from src, z from the argument.
		constexpr void set(const VectorData2<Type> &src, Type Z) { x = src.x; y = src.y; z = Z; }
		void set(const Type *src) { x = src[0]; y = src[1]; z = src[2]; }
		void get(Type *dst) const { dst[0] = x; dst[1] = y; dst[2] = z; }

		Type &operator[](uint32_t index) {
			PELK_ASSERT(index < 3, "Vector3::operator[](): invalid index");
			return v[index];
		}
		const Type &operator[](uint32_t index) const {
			PELK_ASSERT(index < 3, "Vector3::operator[](): invalid index");
			return v[index];
		}

		union {
			struct {
				Type x, y, z;
			};
			Type v[3];
			// A second view of the same three elements: xy[0] is x, xy[1] is y and xy_z lies on z.
			struct {
				Type xy[2];
				Type xy_z;
			};
		};
	};

	// The raised alignment also applies to whatever contains this type, so placing it in a
	// structure can add padding that a VectorData3 would not.
	template <class Type> struct alignas(Norvane::VectorAlignment) VectorData4 {
		using Element = Type;

		VectorData4() = default;
		constexpr explicit VectorData4(Type s) : x(s), y(s), z(s), w(s) {}
		constexpr VectorData4(Type x, Type y, Type z, Type w) : x(x), y(y), z(z), w(w) {}
		constexpr VectorData4(const VectorData2<Type> &src, Type z, Type w) : x(src.x), y(src.y), z(z), w(w) {}
		constexpr VectorData4(const VectorData3<Type> &src, Type w) : x(src.x), y(src.y), z(src.z), w(w) {}
		explicit VectorData4(const Type *src) : x(src[0]), y(src[1]), z(src[2]), w(src[3]) {}

		constexpr void set(Type s) { x = s; y = s; z = s; w = s; }
		constexpr void set(Type X, Type Y, Type Z, Type W) { x = X; y = Y; z = Z; w = W; }
		constexpr void set(const VectorData2<Type> &src, Type Z, Type W) { x = src.x; y = src.y; z = Z; w = W; }
		constexpr void set(const VectorData3<Type> &src, Type W) { x = src.x; y = src.y; z = src.z; w = W; }
		void set(const Type *src) { x = src[0]; y = src[1]; z = src[2]; w = src[3]; }
		void get(Type *dst) const { dst[0] = x; dst[1] = y; dst[2] = z; dst[3] = w; }

		Type &operator[](uint32_t index) {
			PELK_ASSERT(index < 4, "Vector4::operator[](): invalid index");
			return v[index];
		}
		const Type &operator[](uint32_t index) const {
			PELK_ASSERT(index < 4, "Vector4::operator[](): invalid index");
			return v[index];
		}

		union {
			struct {
				Type x, y, z, w;
			};
			Type v[4];
			// Splits the four elements into two pairs, with zw[0] on z and zw[1] on w.
			struct {
				Type xy[2];
				Type zw[2];
			};
			// Shares the first bytes with x and adds no size for the 4- and 8-byte element types
			// used below.
			uint32_t align;
		};
	};

	// These bodies read members of the larger types, so they follow all three definitions. The
	// trailing components are dropped, not divided out: (2, 4, 6, 2) becomes (2, 4, 6).
	template <class Type> constexpr VectorData2<Type>::VectorData2(const VectorData3<Type> &src) : x(src.x), y(src.y) {}
	template <class Type> constexpr VectorData2<Type>::VectorData2(const VectorData4<Type> &src) : x(src.x), y(src.y) {}
	template <class Type> constexpr VectorData3<Type>::VectorData3(const VectorData4<Type> &src) : x(src.x), y(src.y), z(src.z) {}

	/*****************************************************************************\
	 *
	 * Vectors
	 *
	\*****************************************************************************/

	template <class Type, class Data = VectorData2<Type>> struct Vector2 : public Data {
		using Data::Data;
		// IsVector and Size are compile-time traits and take no space in the object, so the layout
		// stays that of Data.
		static constexpr bool IsVector = true;
		static constexpr uint32_t Size = 2;
		// Only declared here, because Vector2 is still incomplete inside its own body; the
		// definitions follow the three templates.
		static const Vector2 zero;
		static const Vector2 one;
	};
	// Data can be replaced by another storage type, whose constructors are then inherited. The
	// default is the plain three-element layout.
	template <class Type, class Data = VectorData3<Type>> struct Vector3 : public Data {
		using Data::Data;
		static constexpr bool IsVector = true;
		static constexpr uint32_t Size = 3;
		static const Vector3 zero;
		static const Vector3 one;
	};
	template <class Type, class Data = VectorData4<Type>> struct Vector4 : public Data {
		using Data::Data;
		static constexpr bool IsVector = true;
		static constexpr uint32_t Size = 4;
		static const Vector4 zero;
		static const Vector4 one;
	};

	// Type(0) selects the scalar constructor. A bare 0 would be ambiguous for float32_t, since it
	// converts equally well to a number and to a null const Type pointer.
	template <class Type, class Data> const Vector2<Type, Data> Vector2<Type, Data>::zero(Type(0));
	template <class Type, class Data> const Vector2<Type, Data> Vector2<Type, Data>::one(Type(1));
	template <class Type, class Data> const Vector3<Type, Data> Vector3<Type, Data>::zero(Type(0));
	template <class Type, class Data> const Vector3<Type, Data> Vector3<Type, Data>::one(Type(1));
	// The scalar constructor is constexpr, so for the arithmetic element types these constants are
	// initialized before dynamic initializers run and can be used from them.
	template <class Type, class Data> const Vector4<Type, Data> Vector4<Type, Data>::zero(Type(0));
	template <class Type, class Data> const Vector4<Type, Data> Vector4<Type, Data>::one(Type(1));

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

	// These checks pin the layout that code copying vectors as raw memory depends on; a new data
	// member or virtual function in the templates would break them.
	static_assert(sizeof(Vector2f) == 8 && alignof(Vector2f) == 4);
	static_assert(sizeof(Vector3f) == 12 && alignof(Vector3f) == 4 && offsetof(Vector3f, z) == 8);
	// A size is a multiple of its alignment, so 16 bytes here also means that VectorAlignment
	// cannot exceed 16.
	static_assert(sizeof(Vector4f) == 16 && alignof(Vector4f) == Norvane::VectorAlignment && offsetof(Vector4f, w) == 12);
	static_assert(sizeof(Vector3d) == 24 && sizeof(Vector4d) == 32 && alignof(Vector4d) == Norvane::VectorAlignment);

	// the component-wise operations, one copy for both layers
	using Norvane::operator*=;
	using Norvane::operator/=;
	using Norvane::operator%=;
	using Norvane::operator+=;
	using Norvane::operator-=;
	using Norvane::operator&=;
	using Norvane::operator|=;
	using Norvane::operator^=;
	using Norvane::operator<<=;
	using Norvane::operator>>=;
	using Norvane::operator*;
	using Norvane::operator/;
	using Norvane::operator+;
	using Norvane::operator-;
	using Norvane::operator==;
	using Norvane::abs;
	using Norvane::sign;
	using Norvane::min;
	using Norvane::max;
	using Norvane::clamp;
	using Norvane::saturate;
	using Norvane::floor;
	using Norvane::ceil;
	using Norvane::round;
	using Norvane::lerp;
	using Norvane::dot;
	using Norvane::length2;
	using Norvane::length;
	using Norvane::normalize;
	using Norvane::cross;

} // namespace Pelk
