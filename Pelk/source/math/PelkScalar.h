// Scalar helpers of the math types: constants, the arithmetic-only min, max
// and clamp family, rounding up to an alignment, and the fast approximations
// shared with the public layer.
#pragma once

#include <PelkBase.h>
#include <math/NorvaneMathBase.h>
#include <math/NorvaneScalar.h>

#include <concepts>
#include <limits>

namespace Pelk {

	using Norvane::float32_t;
	using Norvane::float64_t;

	constexpr float32_t Pi = 3.1415927f;
	constexpr float32_t Pi2 = 6.2831853f;
	/// degrees to radians, radians to degrees
	constexpr float32_t Deg2Rad = 0.017453292f;
	constexpr float32_t Rad2Deg = 57.29578f;
	/// half an angle in degrees to radians
	constexpr float32_t Deg2RadHalf = 0.0087266462f;

	constexpr float32_t Maxf32 = 3.402823466e38f;
	constexpr float32_t Minf32 = 1.17549435e-38f;

	template <class Type> concept Arithmetic = std::is_arithmetic_v<Type>;

	template <Arithmetic Type> constexpr Type min(Type a, Type b) { return (a < b) ? a : b; }
	template <Arithmetic Type> constexpr Type max(Type a, Type b) { return (a > b) ? a : b; }
	template <Arithmetic Type> constexpr Type min(Type a, Type b, Type c) { return min(min(a, b), c); }
	template <Arithmetic Type> constexpr Type max(Type a, Type b, Type c) { return max(max(a, b), c); }
	template <Arithmetic Type> constexpr Type clamp(Type a, Type a0, Type a1) { return min(max(a, a0), a1); }
	template <Arithmetic Type> constexpr Type saturate(Type a) { return clamp(a, Type(0), Type(1)); }
	template <Arithmetic Type> constexpr Type abs(Type a) { return Norvane::MathShared::abs(a); }
	template <Arithmetic Type> constexpr Type sign(Type a) { return Norvane::MathShared::sign(a); }
	template <Arithmetic Type> constexpr Type lerp(Type a0, Type a1, Type k) { return a0 + (a1 - a0) * k; }
	template <std::floating_point Type> inline Type floor(Type a) { return std::floor(a); }
	template <std::floating_point Type> inline Type ceil(Type a) { return std::ceil(a); }
	template <std::floating_point Type> inline Type round(Type a) { return std::round(a); }

	/// Degrees to radians and back in the element type; the single-precision
	/// templates use the single-precision constants.
	template <class Type> constexpr Type deg2rad() { return std::is_same_v<Type, float32_t> ? Type(Deg2Rad) : Type(0.017453292519943295); }
	template <class Type> constexpr Type deg2rad_half() { return std::is_same_v<Type, float32_t> ? Type(Deg2RadHalf) : Type(0.008726646259971648); }
	template <class Type> constexpr Type rad2deg() { return std::is_same_v<Type, float32_t> ? Type(Rad2Deg) : Type(57.29577951308232); }

	/// float to integer: truncates toward zero and clamps to the integer type's
	/// range, NaN gives 0 (a plain out-of-range cast is undefined and differs
	/// between processors)
	template <std::integral Type, std::floating_point Float> constexpr Type toIntegerSaturated(Float v) {
		constexpr Type min = std::numeric_limits<Type>::min();
		constexpr Type max = std::numeric_limits<Type>::max();
		if(!(v == v)) return 0;
		if(v <= (Float)min) return min;
		// (Float)max may round up to the next power of two, which is out of range
		if(v >= (Float)max) return max;
		return (Type)v;
	}

	/// value rounded up to a multiple of alignment, of any value (0 and 1 leave it)
	template <std::unsigned_integral Type> constexpr Type roundUp(Type value, Type alignment) {
		if(alignment <= 1) return value;
		if((alignment & (alignment - 1)) == 0) return (value + alignment - 1) & ~(alignment - 1);
		return (value + alignment - 1) / alignment * alignment;
	}

	using Norvane::rsqrtFast;
	using Norvane::rcbrtFast;
	using Norvane::powFast;
	using Norvane::sinFast;
	using Norvane::cosFast;
	using Norvane::sincosFast;
	using Norvane::asinFast;
	using Norvane::acosFast;
	using Norvane::atanFast;
	using Norvane::atan2Fast;

} // namespace Pelk
