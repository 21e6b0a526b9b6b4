// Floating-point RGBA colour of the public layer, with the layout of the
// implementation colour. Components are nominally 0..1 and not clamped on
// storage; byte forms clamp and truncate. Packed 32-bit words hold the
// channel named first in bits 0..7 (RGBA: r, g << 8, b << 16, a << 24).
#pragma once

#include <core/NorvaneBase.h>
#include <math/NorvaneMathBase.h>

namespace Norvane {

	struct NORVANE_API Color {
		Color() = default;
		explicit Color(const char *src) : Color(0.0f, 1.0f) { setHTML(src); }
		explicit Color(uint32_t rgba) { setRGBAu8(rgba); }
		constexpr explicit Color(float32_t c) : r(c), g(c), b(c), a(c) {}
		/// grey with alpha
		constexpr Color(float32_t c, float32_t a) : r(c), g(c), b(c), a(a) {}
		constexpr Color(const Color &c, float32_t a) : r(c.r), g(c.g), b(c.b), a(a) {}
		Color(uint8_t R, uint8_t G, uint8_t B, uint8_t A = 255) { setRGBAu8(R, G, B, A); }
		constexpr Color(float32_t r, float32_t g, float32_t b, float32_t a = 1.0f) : r(r), g(g), b(b), a(a) {}
		Color(const Color &c) = default;
		Color &operator=(const Color &c) = default;

		constexpr void set(float32_t R, float32_t G, float32_t B, float32_t A = 1.0f) { r = R; g = G; b = B; a = A; }

		void gammaToLinear() { transfer(MathShared::gamma_to_linear); }
		void linearToGamma() { transfer(MathShared::linear_to_gamma); }
		void sRGBtoLinear() { transfer(MathShared::srgb_to_linear); }
		void linearToSRGB() { transfer(MathShared::linear_to_srgb); }

		void setRGBAu8(uint32_t R, uint32_t G, uint32_t B, uint32_t A) {
			set(MathShared::color_from_u8(R), MathShared::color_from_u8(G), MathShared::color_from_u8(B), MathShared::color_from_u8(A));
		}
		void setRGBAu8(uint32_t rgba) { setRGBAu8(rgba, rgba >> 8, rgba >> 16, rgba >> 24); }
		void setBGRAu8(uint32_t bgra) { setRGBAu8(bgra >> 16, bgra >> 8, bgra, bgra >> 24); }
		void setABGRu8(uint32_t abgr) { setRGBAu8(abgr >> 24, abgr >> 16, abgr >> 8, abgr); }
		uint32_t getRu8() const { return MathShared::color_to_u8(r); }
		uint32_t getGu8() const { return MathShared::color_to_u8(g); }
		uint32_t getBu8() const { return MathShared::color_to_u8(b); }
		uint32_t getAu8() const { return MathShared::color_to_u8(a); }
		uint32_t getRGBAu8() const { return getRu8() | (getGu8() << 8) | (getBu8() << 16) | (getAu8() << 24); }
		uint32_t getBGRAu8() const { return getBu8() | (getGu8() << 8) | (getRu8() << 16) | (getAu8() << 24); }
		uint32_t getABGRu8() const { return getAu8() | (getBu8() << 8) | (getGu8() << 16) | (getRu8() << 24); }

		/// '#RGB', '#RRGGBB' or '#RRGGBBAA'; false and unchanged without the '#'
		bool setHTML(const char *src);
		static Color html(const char *src) { return Color(src); }
		/// h in degrees; false (and grey v) when s is not positive
		bool setHSV(float32_t h, float32_t s, float32_t v);
		/// false (with h = 0) for black and for greys
		bool getHSV(float32_t &h, float32_t &s, float32_t &v) const;
		static Color hsv(float32_t h, float32_t s, float32_t v) { Color ret; ret.setHSV(h, s, v); return ret; }
		/// black-body colour of t kelvin
		void setTemperature(float32_t t);
		static Color temperature(float32_t t) { Color ret; ret.setTemperature(t); return ret; }

		float32_t &operator[](uint32_t index) { return c[index]; }
		float32_t operator[](uint32_t index) const { return c[index]; }

		union {
			struct {
				float32_t r, g, b, a;
			};
			float32_t c[4];
		};

		static const Color zero;
		static const Color black;
		static const Color white;
		static const Color gray;
		static const Color red;
		static const Color yellow;
		static const Color green;
		static const Color cyan;
		static const Color blue;
		static const Color magenta;

	private:
		void transfer(float32_t (*function)(float32_t)) {
			r = function(r);
			g = function(g);
			b = function(b);
		}
	};

	inline constexpr Color Color::zero(0.0f, 0.0f, 0.0f, 0.0f);
	inline constexpr Color Color::black(0.0f, 0.0f, 0.0f, 1.0f);
	inline constexpr Color Color::white(1.0f, 1.0f, 1.0f, 1.0f);
	inline constexpr Color Color::gray(0.5f, 0.5f, 0.5f, 1.0f);
	inline constexpr Color Color::red(1.0f, 0.0f, 0.0f, 1.0f);
	inline constexpr Color Color::yellow(1.0f, 1.0f, 0.0f, 1.0f);
	inline constexpr Color Color::green(0.0f, 1.0f, 0.0f, 1.0f);
	inline constexpr Color Color::cyan(0.0f, 1.0f, 1.0f, 1.0f);
	inline constexpr Color Color::blue(0.0f, 0.0f, 1.0f, 1.0f);
	inline constexpr Color Color::magenta(1.0f, 0.0f, 1.0f, 1.0f);

	static_assert(sizeof(Color) == 16 && alignof(Color) == 4 && offsetof(Color, a) == 12);

} // namespace Norvane
