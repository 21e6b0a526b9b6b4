// Packed floating-point formats: IEEE half precision (float16_t) and the
// 21- and 24-bit forms with a 6-bit exponent (bias 31) and 14 or 17 mantissa
// bits, stored in the low bits of a 32-bit word. set() truncates towards
// zero, saturates to infinity and keeps NaN; get() is exact. The fast forms
// only rebias the exponent: out-of-range values, infinities and NaN give a
// signed zero, and a stored zero reads back as 2^-15 (half) or 2^-31.
#pragma once

#include <bit>

#include "PelkScalar.h"

namespace Pelk {

	template <class Storage, uint32_t ExponentBits, uint32_t MantissaBits> struct PackedFloat {
		static constexpr uint32_t Bias = (1u << (ExponentBits - 1)) - 1;
		/// float exponent minus packed exponent
		static constexpr uint32_t Rebias = 127 - Bias;
		static constexpr uint32_t MaxExponent = (1u << ExponentBits) - 1;
		static constexpr uint32_t SignBit = ExponentBits + MantissaBits;
		static constexpr uint32_t Shift = 23 - MantissaBits;

		PackedFloat() = default;
		constexpr PackedFloat(Storage bits) : bits(bits) {}
		PackedFloat(float32_t f) { set(f); }
		PackedFloat(float64_t f) { set((float32_t)f); }
		PackedFloat(const PackedFloat &f) = default;

		/// exact up to truncation
		void set(float32_t f);
		/// exact
		float32_t get() const;
		void setFast(float32_t f) {
			bits = (Storage)Norvane::MathShared::packed_set_fast<SignBit, Shift, MaxExponent>(std::bit_cast<uint32_t>(f), Rebias << 23);
		}
		float32_t getFast() const {
			return std::bit_cast<float32_t>(Norvane::MathShared::packed_get_fast<SignBit, Shift>(bits, Rebias << 23));
		}

		constexpr operator Storage() const { return bits; }
		operator float32_t() const { return get(); }
		operator float64_t() const { return get(); }
		PackedFloat &operator=(Storage b) { bits = b; return *this; }
		PackedFloat &operator=(float32_t f) { set(f); return *this; }
		PackedFloat &operator=(const PackedFloat &f) = default;

		/// the raw fields
		constexpr uint32_t exponent() const { return ((uint32_t)bits >> MantissaBits) & MaxExponent; }
		constexpr uint32_t mantissa() const { return (uint32_t)bits & ((1u << MantissaBits) - 1); }

		Storage bits;

		static const PackedFloat zero;
		static const PackedFloat half;
		static const PackedFloat one;
		static const PackedFloat two;
	};

	template <class Storage, uint32_t E, uint32_t M> const PackedFloat<Storage, E, M> PackedFloat<Storage, E, M>::zero((Storage)0);
	template <class Storage, uint32_t E, uint32_t M> const PackedFloat<Storage, E, M> PackedFloat<Storage, E, M>::half((Storage)((Bias - 1) << M));
	template <class Storage, uint32_t E, uint32_t M> const PackedFloat<Storage, E, M> PackedFloat<Storage, E, M>::one((Storage)(Bias << M));
	template <class Storage, uint32_t E, uint32_t M> const PackedFloat<Storage, E, M> PackedFloat<Storage, E, M>::two((Storage)((Bias + 1) << M));

	using float16_t = PackedFloat<uint16_t, 5, 10>;
	using float21_t = PackedFloat<uint32_t, 6, 14>;
	using float24_t = PackedFloat<uint32_t, 6, 17>;

	static_assert(sizeof(float16_t) == 2 && alignof(float16_t) == 2);
	static_assert(sizeof(float21_t) == 4 && sizeof(float24_t) == 4);

} // namespace Pelk
