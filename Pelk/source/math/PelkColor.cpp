// HTML notation, HSV and colour temperature.
#include "PelkColor.h"

namespace Pelk {

	// The -1 for non-digits covers the terminating zero too, which is what stops setHTML at the
	// end of its string.
	static int32_t hex_digit(char c) {
		if(c >= '0' && c <= '9') return c - '0';
		if(c >= 'a' && c <= 'f') return c - 'a' + 10;
		if(c >= 'A' && c <= 'F') return c - 'A' + 10;
		return -1;
	}

	bool Color::setHTML(const char *src) {
		if(src == nullptr || src[0] != '#') return false;
		// the form follows from the number of digits, so that a colour
		// followed by other text ("#f80;") reads as the colour alone
		uint32_t value = 0, num_digits = 0;
		// Eight digits fill the 32 bits of value, so a ninth stays unread.
		while(num_digits < 8) {
			int32_t digit = hex_digit(src[1 + num_digits]);
			if(digit < 0) break;
			value = (value << 4) | (uint32_t)digit;
			num_digits++;
		}
		using Norvane::MathShared::color_from_u8;
		// With eight digits red sits in the top byte, the reverse of the packed RGBA word. A short
		// digit is doubled by the factor 17: "#f80" gives 255, 136 and 0.
		if(num_digits == 8) {
			set(color_from_u8(value >> 24), color_from_u8(value >> 16), color_from_u8(value >> 8), color_from_u8(value));
		} else if(num_digits == 3) {
			set(color_from_u8(((value >> 8) & 0x0f) * 17), color_from_u8(((value >> 4) & 0x0f) * 17), color_from_u8((value & 0x0f) * 17), 1.0f);
		} else {
			set(color_from_u8(value >> 16), color_from_u8(value >> 8), color_from_u8(value), 1.0f);
		}
		return true;
	}

	bool Color::setHSV(float32_t h, float32_t s, float32_t v) {
		// The negated test sends a NaN s down the grey path as well.
		if(!(s > 0.0f)) {
			set(v, v, v, 1.0f);
			return false;
		}
		float32_t sector_h = h / 60.0f;
		float32_t i = std::floor(sector_h);
		float32_t f = sector_h - i;
		// fmod keeps the sign of i, hence the added 6: h = -30 gives i = -1, f = 0.5 and sector 5,
		// the same as 330.
		int32_t sector = (int32_t)std::fmod(i, 6.0f);
		if(sector < 0) sector += 6;
		float32_t p = v * (1.0f - s);
		float32_t q = v * (1.0f - s * f);
		float32_t t = v * (1.0f - s * (1.0f - f));
		switch(sector) {
			case 0: set(v, t, p, 1.0f); break;
			case 1: set(q, v, p, 1.0f); break;
			case 2: set(p, v, t, 1.0f); break;
			case 3: set(p, q, v, 1.0f); break;
			case 4: set(t, p, v, 1.0f); break;
			default: set(v, p, q, 1.0f); break;
		}
		return true;
	}

	bool Color::getHSV(float32_t &h, float32_t &s, float32_t &v) const {
		// r wins ties with g and b, g wins ties with b
		uint32_t channel = 0;
		v = r;
		if(g > v) { v = g; channel = 1; }
		if(b > v) { v = b; channel = 2; }
		if(v < 0.000001f) {
			h = 0.0f;
			s = 0.0f;
			return false;
		}
		float32_t d = v - min(r, g, b);
		s = d / v;
		if(s < 0.000001f) {
			h = 0.0f;
			return false;
		}
		if(channel == 0) h = 60.0f * (g - b) / d;
		else if(channel == 1) h = 60.0f * (b - r) / d + 120.0f;
		else h = 60.0f * (r - g) / d + 240.0f;
		if(h >= 360.0f) h -= 360.0f;
		// Only the red case can go below zero, when b exceeds g: (1, 0, 0.5) gives -30 and ends as
		// 330.
		if(h < 0.0f) h += 360.0f;
		return true;
	}

	void Color::setTemperature(float32_t t) {
		float32_t c = t / 100.0f;
		if(c >= 66.0f) {
			r = 1.3556671f + 4.479e-6f * t - 0.1578575f * std::log(c - 55.0f);
			g = 1.2606971f + 3.115e-6f * t - 0.1101384f * std::log(c - 50.0f);
			b = 1.0f;
		} else {
			r = 1.0f;
			// The logarithm needs t above 200.
			g = -0.60534483f - 1.7489e-5f * t + 0.4097732f * std::log(c - 2.0f);
			b = (c > 20.0f) ? -1.0315425f + 3.2447e-5f * t + 0.4536468f * std::log(c - 10.0f) : 0.0f;
		}
		// The fitted curves overshoot slightly: at t = 6600, r comes to about 1.007 before the
		// clamp.
		r = saturate(r);
		g = saturate(g);
		b = saturate(b);
		a = 1.0f;
	}

} // namespace Pelk
