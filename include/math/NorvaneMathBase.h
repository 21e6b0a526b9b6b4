// Ground shared by the math types of both layers: the scalar names, the one
// alignment of four-component vectors and matrices, and the component-wise
// vector operations. Both layers' vector templates opt in with the members
// IsVector, Size and the component array v; the operations below are found
// for them by argument-dependent lookup (the implementation layer brings them
// into its namespace with using-declarations).
#pragma once

#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace Norvane {

	using float32_t = float;
	using float64_t = double;

	/// Alignment of every four-component vector, matrix and quaternion in both
	/// layers: a row fills one 128-bit register on every target.
	constexpr size_t VectorAlignment = 16;

	/// A vector of either layer: components in the array v of Size elements.
	template <class Type> concept MathVector = requires(Type a) {
		// The inner requires tests the value of IsVector; without it the line would only check
		// that the member exists, and a type with IsVector = false would pass.
		requires Type::IsVector;
		{ Type::Size } -> std::convertible_to<uint32_t>;
		a.v[0];
	};
	template <class Type> concept MathIntegerVector = MathVector<Type> && std::is_integral_v<typename Type::Element>;

	namespace MathShared {

		// A failed comparison yields b, so with a NaN the argument order matters: min(NaN, 1) is
		// 1, but min(1, NaN) is NaN. max behaves the same way.
		template <class Type> constexpr Type min(Type a, Type b) { return (a < b) ? a : b; }
		template <class Type> constexpr Type max(Type a, Type b) { return (a > b) ? a : b; }
		template <class Type> constexpr Type abs(Type a) {
			if constexpr(std::is_unsigned_v<Type>) return a;
			else return (a < Type(0)) ? -a : a;
		}
		// NaN fails both comparisons and gives 0.
		template <class Type> constexpr Type sign(Type a) {
			if constexpr(std::is_unsigned_v<Type>) return (a > Type(0)) ? Type(1) : Type(0);
			else return (a > Type(0)) ? Type(1) : (a < Type(0)) ? Type(-1) : Type(0);
		}
		// The upper bound is applied last, so it wins when a0 > a1. A NaN in a becomes a0 in the
		// max step, which color_to_u8 relies on.
		template <class Type> constexpr Type clamp(Type a, Type a0, Type a1) { return min(max(a, a0), a1); }

		// component loops: Size is a constant, so the optimiser unrolls them
		template <class Vector, class Function> constexpr Vector map(const Vector &a, Function function) {
			Vector ret;
			for(uint32_t i = 0; i < Vector::Size; i++) ret.v[i] = function(a.v[i]);
			return ret;
		}
		template <class Vector, class Function> constexpr Vector map(const Vector &a, const Vector &b, Function function) {
			Vector ret;
			for(uint32_t i = 0; i < Vector::Size; i++) ret.v[i] = function(a.v[i], b.v[i]);
			return ret;
		}
		// Works in place. b may be the same object as a, as in v *= v, because each component is
		// read before it is written and no other index is touched.
		template <class Vector, class Function> constexpr Vector &apply(Vector &a, const Vector &b, Function function) {
			for(uint32_t i = 0; i < Vector::Size; i++) a.v[i] = function(a.v[i], b.v[i]);
			return a;
		}
		// b is taken by value, so v /= v.x divides every component by the original x. Scalar is
		// deduced separately from the element type, which lets the shift operators pass a uint32_t
		// count.
		template <class Vector, class Scalar, class Function> constexpr Vector &apply(Vector &a, Scalar b, Function function) {
			for(uint32_t i = 0; i < Vector::Size; i++) a.v[i] = function(a.v[i], b);
			return a;
		}

	} // namespace MathShared

	/*****************************************************************************\
	 *
	 * Compound operators
	 *
	\*****************************************************************************/

	#define NORVANE_VECTOR_COMPOUND(OP, CONCEPT) \
		template <CONCEPT Vector> constexpr Vector &operator OP##=(Vector &a, const Vector &b) { \
			return MathShared::apply(a, b, [](typename Vector::Element x, typename Vector::Element y) { return (typename Vector::Element)(x OP y); }); \
		} \
		template <CONCEPT Vector> constexpr Vector &operator OP##=(Vector &a, typename Vector::Element b) { \
			return MathShared::apply(a, b, [](typename Vector::Element x, typename Vector::Element y) { return (typename Vector::Element)(x OP y); }); \
		}
	// Each line generates a vector and a scalar form. The cast back to Element is needed because
	// arithmetic on elements narrower than int is done in int. The last four operators do not
	// exist for floating-point operands, hence the integer concept.
	NORVANE_VECTOR_COMPOUND(*, MathVector)
	NORVANE_VECTOR_COMPOUND(/, MathVector)
	NORVANE_VECTOR_COMPOUND(+, MathVector)
	NORVANE_VECTOR_COMPOUND(-, MathVector)
	NORVANE_VECTOR_COMPOUND(%, MathIntegerVector)
	NORVANE_VECTOR_COMPOUND(&, MathIntegerVector)
	NORVANE_VECTOR_COMPOUND(|, MathIntegerVector)
	NORVANE_VECTOR_COMPOUND(^, MathIntegerVector)
	#undef NORVANE_VECTOR_COMPOUND

	template <MathIntegerVector Vector> constexpr Vector &operator<<=(Vector &a, uint32_t b) {
		// One count shifts all components; it must be less than the bit width of the promoted
		// element type.
		return MathShared::apply(a, b, [](typename Vector::Element x, uint32_t y) { return (typename Vector::Element)(x << y); });
	}
	template <MathIntegerVector Vector> constexpr Vector &operator>>=(Vector &a, uint32_t b) {
		// Signed elements shift arithmetically, rounding towards negative infinity: -5 >> 1 is -3.
		return MathShared::apply(a, b, [](typename Vector::Element x, uint32_t y) { return (typename Vector::Element)(x >> y); });
	}

	/*****************************************************************************\
	 *
	 * Free operations, component by component unless stated
	 *
	\*****************************************************************************/

	template <MathVector Vector> constexpr Vector operator-(const Vector &a) {
		return MathShared::map(a, [](typename Vector::Element x) { return (typename Vector::Element)(-x); });
	}

	// Each binary form copies its left operand and reuses the compound operator. A scalar on the
	// left is first spread over a whole vector, so 1 / (2, 4) gives (0.5, 0.25). The scalar's type
	// is not deduced, so any number convertible to Element is accepted, such as an int beside a
	// float vector.
	#define NORVANE_VECTOR_BINARY(OP) \
		template <MathVector Vector> constexpr Vector operator OP(const Vector &a, const Vector &b) { Vector ret = a; return ret OP##= b; } \
		template <MathVector Vector> constexpr Vector operator OP(const Vector &a, typename Vector::Element b) { Vector ret = a; return ret OP##= b; } \
		template <MathVector Vector> constexpr Vector operator OP(typename Vector::Element a, const Vector &b) { Vector ret(a); return ret OP##= b; }
	NORVANE_VECTOR_BINARY(*)
	NORVANE_VECTOR_BINARY(/)
	NORVANE_VECTOR_BINARY(+)
	NORVANE_VECTOR_BINARY(-)
	#undef NORVANE_VECTOR_BINARY

	template <MathVector Vector> constexpr bool operator==(const Vector &a, const Vector &b) {
		// Exact comparison without a tolerance: a NaN component makes a vector unequal to itself,
		// while -0 equals 0.
		for(uint32_t i = 0; i < Vector::Size; i++) {
			if(a.v[i] != b.v[i]) return false;
		}
		return true;
	}

	template <MathVector Vector> constexpr Vector abs(const Vector &a) {
		// The qualifier selects the scalar helper; a plain abs would find the vector template,
		// whose concept rejects a number.
		return MathShared::map(a, [](typename Vector::Element x) { return MathShared::abs(x); });
	}
	template <MathVector Vector> constexpr Vector sign(const Vector &a) {
		return MathShared::map(a, [](typename Vector::Element x) { return MathShared::sign(x); });
	}

	template <MathVector Vector> constexpr Vector min(const Vector &a, const Vector &b) {
		return MathShared::map(a, b, [](typename Vector::Element x, typename Vector::Element y) { return MathShared::min(x, y); });
	}
	template <MathVector Vector> constexpr Vector min(const Vector &a, const Vector &b, const Vector &c) { return min(min(a, b), c); }
	template <MathVector Vector> constexpr Vector min(const Vector &a, const Vector &b, const Vector &c, const Vector &d) { return min(min(a, b), min(c, d)); }
	template <MathVector Vector> constexpr Vector max(const Vector &a, const Vector &b) {
		return MathShared::map(a, b, [](typename Vector::Element x, typename Vector::Element y) { return MathShared::max(x, y); });
	}
	template <MathVector Vector> constexpr Vector max(const Vector &a, const Vector &b, const Vector &c) { return max(max(a, b), c); }
	template <MathVector Vector> constexpr Vector max(const Vector &a, const Vector &b, const Vector &c, const Vector &d) { return max(max(a, b), max(c, d)); }

	template <MathVector Vector> constexpr Vector clamp(const Vector &a, const Vector &a0, const Vector &a1) { return min(max(a, a0), a1); }
	template <MathVector Vector> constexpr Vector saturate(const Vector &a) {
		using Element = typename Vector::Element;
		// (-0.5, 0.3, 2) becomes (0, 0.3, 1), and a NaN component becomes 0.
		return clamp(a, Vector(Element(0)), Vector(Element(1)));
	}

	template <MathVector Vector> inline Vector floor(const Vector &a) {
		// For integer elements std::floor returns a double, hence the cast back.
		return MathShared::map(a, [](typename Vector::Element x) { return (typename Vector::Element)std::floor(x); });
	}
	template <MathVector Vector> inline Vector ceil(const Vector &a) {
		return MathShared::map(a, [](typename Vector::Element x) { return (typename Vector::Element)std::ceil(x); });
	}
	template <MathVector Vector> inline Vector round(const Vector &a) {
		// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
		return MathShared::map(a, [](typename Vector::Element x) { return (typename Vector::Element)std::round(x); });
	}

	/// v0 + (v1 - v0) * k
	template <MathVector Vector> constexpr Vector lerp(const Vector &v0, const Vector &v1, typename Vector::Element k) {
		// k is not clamped, so values outside 0..1 extrapolate: from 10 to 20 with k = 1.5 gives
		// 25.
		return v0 + (v1 - v0) * k;
	}

	template <MathVector Vector> constexpr typename Vector::Element dot(const Vector &a, const Vector &b) {
		// The sum is kept in Element, so integer vectors can overflow in it, and so can length2
		// and length, which build on it.
		typename Vector::Element ret = a.v[0] * b.v[0];
		for(uint32_t i = 1; i < Vector::Size; i++) ret += a.v[i] * b.v[i];
		return ret;
	}
	template <MathVector Vector> constexpr typename Vector::Element length2(const Vector &a) { return dot(a, a); }
	template <MathVector Vector> inline typename Vector::Element length(const Vector &a) { return (typename Vector::Element)std::sqrt(length2(a)); }
	/// v * (1 / sqrt(length2)); a zero vector gives non-finite components
	template <MathVector Vector> inline Vector normalize(const Vector &a) {
		using Element = typename Vector::Element;
		// Divides once and then multiplies: (3, 4) has length 5, so both components are scaled by
		// 0.2.
		return a * (Element(1) / (Element)std::sqrt(length2(a)));
	}

	/// The vector product of three components, the scalar a.x * b.y - a.y * b.x of two.
	template <MathVector Vector> requires(Vector::Size == 3) constexpr Vector cross(const Vector &a, const Vector &b) {
		// The order of the operands sets the sign: (1, 0, 0) with (0, 1, 0) gives (0, 0, 1), and
		// swapping them gives (0, 0, -1).
		Vector ret;
		ret.v[0] = a.v[1] * b.v[2] - a.v[2] * b.v[1];
		ret.v[1] = a.v[2] * b.v[0] - a.v[0] * b.v[2];
		ret.v[2] = a.v[0] * b.v[1] - a.v[1] * b.v[0];
		return ret;
	}
	template <MathVector Vector> requires(Vector::Size == 2) constexpr typename Vector::Element cross(const Vector &a, const Vector &b) {
		// The signed area of the parallelogram spanned by a and b; zero when they are parallel.
		return a.v[0] * b.v[1] - a.v[1] * b.v[0];
	}

	namespace MathShared {

		// Fast rebiasing conversions of the packed floats, without special cases:
		// out-of-range values, infinities and NaN give a signed zero.
		template <uint32_t SignBit, uint32_t Shift, uint32_t MaxExponent> constexpr uint32_t packed_set_fast(uint32_t f, uint32_t bias) {
			// Moves the float's sign from bit 31 down to SignBit.
			uint32_t sign = (f >> (31 - SignBit)) & (1u << SignBit);
			// Lowers the exponent by the bias. A magnitude below the bias wraps around to a large
			// unsigned number, so the single comparison below rejects values that are too small as
			// well as too large.
			uint32_t b = (f & 0x7fffffffu) - bias;
			// The shift drops low mantissa bits, truncating towards zero. With SignBit 15, Shift
			// 13, MaxExponent 31 and bias 0x38000000, 1.0f (0x3f800000) leaves 0x07800000, whose
			// exponent 15 passes, and packs to 0x3c00.
			if((b >> 23) < MaxExponent) return sign | (b >> Shift);
			return sign;
		}
		template <uint32_t SignBit, uint32_t Shift> constexpr uint32_t packed_get_fast(uint32_t bits, uint32_t bias) {
			// Bits above SignBit must be clear, since they would be shifted into the result. With
			// the same parameters 0xbc00 splits into sign 0x8000 and 0x3c00, which expands to
			// 0x3f800000, giving -1.0f.
			uint32_t sign = bits & (1u << SignBit);
			return (sign << (31 - SignBit)) | (((bits & ~sign) << Shift) + bias);
		}

		// colour channels: clamped to 0..1 and scaled to a byte, truncated
		inline uint32_t color_to_u8(float c) {
			// Clamping comes first because converting a negative or too large float to an unsigned
			// integer is undefined. 0.5 gives 127.5, stored as 127.
			return (uint32_t)(clamp(c, 0.0f, 1.0f) * 255.0f);
		}
		// The mask lets callers pass a shifted packed word without isolating the byte, as
		// Color::setRGBAu8 does.
		constexpr float color_from_u8(uint32_t c) { return (float)(c & 0xffu) * 0.003921569f; }

		// gamma 2.2 and its inverse
		inline float gamma_to_linear(float c) { return std::pow(c, 2.2f); }
		// A negative c gives NaN, as pow has a fractional exponent here.
		inline float linear_to_gamma(float c) { return std::pow(c, 0.45454544f); }

		// sRGB transfer function, IEC 61966-2-1
		inline float linear_to_srgb(float c) {
			// The linear segment also takes negative input, keeping it away from pow. At the
			// threshold it reaches about 0.04045, the limit used by the inverse, so the two must
			// change together.
			if(c < 0.0031308f) return c * 12.92f;
			return 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
		}
		inline float srgb_to_linear(float c) {
			if(c < 0.04045f) return c * (1.0f / 12.92f);
			// 0.5 gives about 0.214, and linear_to_srgb takes that back to about 0.5.
			return std::pow((c + 0.055f) * (1.0f / 1.055f), 2.4f);
		}

	} // namespace MathShared

} // namespace Norvane
