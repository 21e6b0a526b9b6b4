// Fast single-precision approximations, shared by both layers. Angles are in
// radians. Error bounds against the C library over the ranges the tests sweep:
//   rsqrtFast           relative 5e-6 for x in [1e-6, 1e6] (two Newton steps)
//   rcbrtFast           relative 2.5e-6 for |x| in [1e-6, 1e6] (two Newton steps)
//   powFast             relative 0.1 for x in [1e-3, 1e3], p in [-2, 2]
//   sinFast, cosFast    absolute 1.5e-6 for |x| <= 8 pi
//   asinFast, acosFast  absolute 5e-6
//   atanFast, atan2Fast absolute 1.2e-5
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace Norvane {

	namespace MathShared {

		// asin kernel on [0, 0.5625]
		constexpr float asin_kernel(float a2) {
			return 1.0f + a2 * (0.16663845f + a2 * (0.07518505f + a2 * (0.0448001f + a2 * (0.030514767f + 0.022429196f * a2))));
		}
		// atan kernel on [0, 0.66] after the range reduction
		constexpr float atan_kernel(float a2) {
			return 1.0f + a2 * (-0.33301163f + a2 * (0.19688678f + a2 * (-0.1372309f + a2 * (0.11942342f - 0.08757935f * a2))));
		}
		inline float atan_positive(float a) {
			float bias = 0.0f;
			if(a > 2.4142137f) {
				a = -1.0f / a;
				bias = 1.5707964f;
			} else if(a > 0.66f) {
				a = (a - 1.0f) / (a + 1.0f);
				bias = 0.7853982f;
			}
			return a * atan_kernel(a * a) + bias;
		}

	} // namespace MathShared

	/// 1 / sqrt(x): the bit-level estimate refined twice.
	inline float rsqrtFast(float x) {
		float y = std::bit_cast<float>(0x5f3759dfu - (std::bit_cast<uint32_t>(x) >> 1));
		y = y * (1.5f - 0.5f * x * y * y);
		y = y * (1.5f - 0.5f * x * y * y);
		return y;
	}

	/// 1 / cbrt(x), with the sign of x.
	inline float rcbrtFast(float x) {
		float a = std::fabs(x);
		float y = std::bit_cast<float>(0x54a2fa8cu - std::bit_cast<uint32_t>(a) / 3u);
		y = 0.6666667f * y + 1.0f / (3.0f * a * y * y);
		y = 0.6666667f * y + 1.0f / (3.0f * a * y * y);
		return (x < 0.0f) ? -y : y;
	}

	/// x to the power p through the exponent bits; x is taken as at least 1e-16.
	inline float powFast(float x, float p) {
		if(x < 1e-16f) x = 1e-16f;
		float e = (float)((int32_t)std::bit_cast<uint32_t>(x) - 0x3f79e59d) * p;
		// out-of-range products saturate instead of overflowing the conversion
		if(!(e > -2147483648.0f)) e = -2147483648.0f;
		if(e > 2147483520.0f) e = 2147483520.0f;
		return std::bit_cast<float>((uint32_t)(int32_t)e + 0x3f79e59du);
	}

	/// Sine and cosine after reduction to a quarter turn around n * pi / 2.
	inline void sincosFast(float x, float &s, float &c) {
		int32_t n = (int32_t)(std::fabs(x) * 0.63661975f + 0.5f);
		if(x < 0.0f) n = -n;
		float r = x - (float)n * 1.5707964f;
		float r2 = r * r;
		float sin_part = r + r * r2 * (-0.1666666f + r2 * (0.008332427f - 0.00019548804f * r2));
		float cos_part = 1.0f + r2 * (-0.49999917f + r2 * (0.041657593f - 0.0013615431f * r2));
		if(n & 1) {
			s = cos_part;
			c = sin_part;
		} else {
			s = sin_part;
			c = cos_part;
		}
		if(n & 2) s = -s;
		if((n + 1) & 2) c = -c;
	}
	inline float sinFast(float x) {
		float s, c;
		sincosFast(x, s, c);
		return s;
	}
	inline float cosFast(float x) {
		float s, c;
		sincosFast(x, s, c);
		return c;
	}

	inline float asinFast(float x) {
		float a = std::fabs(x);
		float bias = 0.0f, scale = 1.0f;
		if(a > 0.5625f) {
			a = std::sqrt(0.5f - 0.5f * a);
			bias = 1.5707964f;
			scale = -2.0f;
		}
		float ret = a * scale * MathShared::asin_kernel(a * a) + bias;
		return (x < 0.0f) ? -ret : ret;
	}

	inline float acosFast(float x) {
		float a = std::fabs(x);
		float ret;
		if(a > 0.5625f) {
			a = std::sqrt(0.5f - 0.5f * a);
			ret = 2.0f * a * MathShared::asin_kernel(a * a);
		} else {
			ret = 1.5707964f - a * MathShared::asin_kernel(a * a);
		}
		return (x < 0.0f) ? 3.1415927f - ret : ret;
	}

	inline float atanFast(float x) {
		float ret = MathShared::atan_positive(std::fabs(x));
		return (x < 0.0f) ? -ret : ret;
	}

	/// atan2(0, 0) is NaN, as |y / x| is.
	inline float atan2Fast(float y, float x) {
		float ret = MathShared::atan_positive(std::fabs(y / x));
		if(x < 0.0f) ret = 3.1415927f - ret;
		return (y < 0.0f) ? -ret : ret;
	}

} // namespace Norvane
