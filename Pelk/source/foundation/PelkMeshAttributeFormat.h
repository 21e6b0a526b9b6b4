// Element conversion between attribute formats, shared by MeshAttribute's
// conversions, flips and packing.
#pragma once

#include <math/PelkFloat.h>

#include "PelkMeshAttribute.h"

namespace Pelk {

	/// RGBf21 element: x in bits 0-20 of the low word, y in bits 0-20 of the
	/// high word, z split into the low word's bits 21-31 (low 11 bits) and the
	/// high word's bits 21-30. The 21-bit floats only rebias the exponent:
	/// magnitudes out of range encode as zero and a zero code reads as 2^-31.
	inline uint64_t encode_rgbf21(float32_t x, float32_t y, float32_t z) {
		float21_t fx, fy, fz;
		fx.setFast(x);
		fy.setFast(y);
		fz.setFast(z);
		uint32_t low = (fx.bits & 0x1fffffu) | ((fz.bits & 0x7ffu) << 21);
		uint32_t high = (fy.bits & 0x1fffffu) | (((fz.bits >> 11) & 0x3ffu) << 21);
		return (uint64_t)low | ((uint64_t)high << 32);
	}
	inline void decode_rgbf21(uint64_t v, float32_t &x, float32_t &y, float32_t &z) {
		uint32_t low = (uint32_t)v;
		uint32_t high = (uint32_t)(v >> 32);
		x = float21_t(low & 0x1fffffu).getFast();
		y = float21_t(high & 0x1fffffu).getFast();
		z = float21_t((low >> 21) | (((high >> 21) & 0x3ffu) << 11)).getFast();
	}

	/// Fills dest, created with src's size in another format, from src by the
	/// conversion rules of MeshAttribute::toFormat(); false without a message
	/// when the pair has no rule. The direct half-float pairs go four elements
	/// at a time unless vector is false; both paths give the same bits.
	bool convert_attribute(const MeshAttribute &src, MeshAttribute &dest, bool vector = true);

} // namespace Pelk
