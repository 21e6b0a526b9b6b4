// Exact packed-float conversions. With R the rebias of the exponent (112 for
// the half, 96 for the others) and M mantissa bits, a float of biased
// exponent E becomes:
//   E in R + 1 .. R + 2^bits - 2:  normal, exponent E - R, mantissa truncated
//   E in R - M + 1 .. R:           subnormal, 1.mantissa (24 bits) >> (R + 24 - M - E)
//   smaller:                       signed zero
//   larger and finite:             signed infinity
//   255:                           infinity, or NaN with the top M mantissa bits
//                                  (infinity when they are all zero)
#include "PelkFloat.h"

namespace Pelk {

	template <class Storage, uint32_t E, uint32_t M> void PackedFloat<Storage, E, M>::set(float32_t f) {
		uint32_t value = std::bit_cast<uint32_t>(f);
		uint32_t sign = (value >> 31) << SignBit;
		uint32_t exponent = (value >> 23) & 0xff;
		uint32_t mantissa = value & 0x7fffff;
		if(exponent == 255) {
			bits = (Storage)(sign | (MaxExponent << M) | (mantissa >> Shift));
		} else if(exponent > Rebias) {
			if(exponent - Rebias >= MaxExponent) bits = (Storage)(sign | (MaxExponent << M));
			else bits = (Storage)(sign | ((exponent - Rebias) << M) | (mantissa >> Shift));
		} else {
			uint32_t shift = Rebias + 24 - M - exponent;
			if(shift >= 24) bits = (Storage)sign;
			else bits = (Storage)(sign | ((mantissa | 0x800000) >> shift));
		}
	}

	template <class Storage, uint32_t E, uint32_t M> float32_t PackedFloat<Storage, E, M>::get() const {
		uint32_t sign = (((uint32_t)bits >> SignBit) & 1) << 31;
		int32_t exponent = (int32_t)(((uint32_t)bits >> M) & MaxExponent);
		uint32_t mantissa = (uint32_t)bits & ((1u << M) - 1);
		if(exponent == (int32_t)MaxExponent) return std::bit_cast<float32_t>(sign | 0x7f800000 | (mantissa << Shift));
		if(exponent == 0) {
			if(mantissa == 0) return std::bit_cast<float32_t>(sign);
			// normalise: the leading one becomes the implicit bit
			exponent = 1;
			while((mantissa & (1u << M)) == 0) {
				mantissa <<= 1;
				exponent--;
			}
			mantissa &= (1u << M) - 1;
		}
		return std::bit_cast<float32_t>(sign | ((uint32_t)(exponent + (int32_t)Rebias) << 23) | (mantissa << Shift));
	}

	template struct PackedFloat<uint16_t, 5, 10>;
	template struct PackedFloat<uint32_t, 6, 14>;
	template struct PackedFloat<uint32_t, 6, 17>;

} // namespace Pelk
