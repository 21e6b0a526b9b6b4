// Floating-point RGBA colour. Components are nominally 0..1 and not clamped
// on storage; byte forms clamp and truncate. Packed 32-bit words hold the
// channel named first in bits 0..7 (RGBA: r, g << 8, b << 16, a << 24).
#pragma once

#include "PelkScalar.h"

namespace Pelk {

	// Plain value of four floats, reached by name or by index through the union near the end. The
	// pointer, string and byte constructors hand their work to the setters, and packed words pass
	// through the four-argument setRGBAu8, so byte conversion sits in one place. Arithmetic
	// includes alpha, while the transfer functions leave it alone.
	struct Color {
		// "Color c;" leaves the components indeterminate, whereas "Color()" zeroes them.
		Color() = default;
		// Starts from opaque black, which is what remains when setHTML rejects src.
		explicit Color(const char *src) : Color(0.0f, 1.0f) { setHTML(src); }
		explicit Color(uint32_t rgba) { setRGBAu8(rgba); }
		// Alpha takes c as well: Color(1.0f) is opaque white, but Color(0.0f) is the zero colour,
		// not opaque black.
		constexpr explicit Color(float32_t c) : r(c), g(c), b(c), a(c) {}
		/// grey with alpha
		constexpr Color(float32_t c, float32_t a) : r(c), g(c), b(c), a(a) {}
		constexpr Color(const Color &c, float32_t a) : r(c.r), g(c.g), b(c.b), a(a) {}
		/// up to four components; missing colour components are 0, missing alpha 1
		Color(const float32_t *src, uint32_t size) { set(src, size); }
		// Bytes run from 0 to 255 here, against 0 to 1 in the float constructor below. Plain int
		// arguments fit both equally well and make the call ambiguous, so the argument types have
		// to be explicit.
		Color(uint8_t R, uint8_t G, uint8_t B, uint8_t A = 255) { setRGBAu8(R, G, B, A); }
		constexpr Color(float32_t r, float32_t g, float32_t b, float32_t a = 1.0f) : r(r), g(g), b(b), a(a) {}
		Color(const Color &c) = default;
		Color &operator=(const Color &c) = default;

		constexpr void set(const Color &c, float32_t A) { r = c.r; g = c.g; b = c.b; a = A; }
		constexpr void set(float32_t R, float32_t G, float32_t B, float32_t A = 1.0f) { r = R; g = G; b = B; a = A; }
		// The defaults are written before src is read, so src must not point into this colour. Two
		// values 0.2 and 0.4 give (0.2, 0.4, 0, 1).
		void set(const float32_t *src, uint32_t size) {
			PELK_ASSERT(size <= 4, "Color::set(): invalid size");
			set(0.0f, 0.0f, 0.0f, 1.0f);
			for(uint32_t i = 0; i < size; i++) c[i] = src[i];
		}
		// Entries of dst from size on keep their old values.
		void get(float32_t *dst, uint32_t size) const {
			PELK_ASSERT(size <= 4, "Color::get(): invalid size");
			for(uint32_t i = 0; i < size; i++) dst[i] = c[i];
		}

		/// not the zero colour
		constexpr bool isValid() const { return (r != 0.0f || g != 0.0f || b != 0.0f || a != 0.0f); }
		// Being explicit, this works in conditions without letting a colour turn into a number
		// elsewhere. Opaque black counts as true because its alpha is 1.
		constexpr explicit operator bool() const { return isValid(); }
		// The comparisons are exact and ignore alpha, so both zero and black pass.
		constexpr bool isBlack() const { return (r == 0.0f && g == 0.0f && b == 0.0f); }
		constexpr bool isWhite() const { return (r == 1.0f && g == 1.0f && b == 1.0f); }
		constexpr bool isTransparent() const { return (a <= 0.0f); }
		constexpr bool isOpaque() const { return (a >= 1.0f); }

		// The scalar forms change alpha too: halving an opaque colour also leaves it with alpha
		// 0.5. Use set() with the old alpha afterwards where opacity has to stay.
		constexpr Color &operator*=(float32_t s) { r *= s; g *= s; b *= s; a *= s; return *this; }
		constexpr Color &operator/=(float32_t s) { r /= s; g /= s; b /= s; a /= s; return *this; }
		constexpr Color &operator+=(float32_t s) { r += s; g += s; b += s; a += s; return *this; }
		constexpr Color &operator-=(float32_t s) { r -= s; g -= s; b -= s; a -= s; return *this; }
		// Each component reads only its own counterpart, so a colour may be combined with itself.
		constexpr Color &operator*=(const Color &c) { r *= c.r; g *= c.g; b *= c.b; a *= c.a; return *this; }
		constexpr Color &operator/=(const Color &c) { r /= c.r; g /= c.g; b /= c.b; a /= c.a; return *this; }
		constexpr Color &operator+=(const Color &c) { r += c.r; g += c.g; b += c.b; a += c.a; return *this; }
		constexpr Color &operator-=(const Color &c) { r -= c.r; g -= c.g; b -= c.b; a -= c.a; return *this; }

		/// power 2.2 and 1 / 2.2 of r, g and b
		void gammaToLinear() { transfer(Norvane::MathShared::gamma_to_linear); }
		void linearToGamma() { transfer(Norvane::MathShared::linear_to_gamma); }
		/// the sRGB transfer function of r, g and b
		void sRGBtoLinear() { transfer(Norvane::MathShared::srgb_to_linear); }
		void linearToSRGB() { transfer(Norvane::MathShared::linear_to_srgb); }
		// The array forms convert in place; a count of zero touches nothing, and colors may then
		// be null.
		static void gammaToLinear(Color *colors, uint32_t num_colors) { for(uint32_t i = 0; i < num_colors; i++) colors[i].gammaToLinear(); }
		static void linearToGamma(Color *colors, uint32_t num_colors) { for(uint32_t i = 0; i < num_colors; i++) colors[i].linearToGamma(); }
		static void sRGBtoLinear(Color *colors, uint32_t num_colors) { for(uint32_t i = 0; i < num_colors; i++) colors[i].sRGBtoLinear(); }
		static void linearToSRGB(Color *colors, uint32_t num_colors) { for(uint32_t i = 0; i < num_colors; i++) colors[i].linearToSRGB(); }

		void setRGBAu8(uint32_t R, uint32_t G, uint32_t B, uint32_t A) {
			using Norvane::MathShared::color_from_u8;
			set(color_from_u8(R), color_from_u8(G), color_from_u8(B), color_from_u8(A));
		}
		uint32_t getRu8() const { return Norvane::MathShared::color_to_u8(r); }
		uint32_t getGu8() const { return Norvane::MathShared::color_to_u8(g); }
		uint32_t getBu8() const { return Norvane::MathShared::color_to_u8(b); }
		uint32_t getAu8() const { return Norvane::MathShared::color_to_u8(a); }

		// The shifts leave the higher channels in the upper bits, so this relies on color_from_u8
		// using the low eight bits alone. The BGRA and ABGR forms below do the same with their own
		// order.
		void setRGBAu8(uint32_t rgba) { setRGBAu8(rgba, rgba >> 8, rgba >> 16, rgba >> 24); }
		void setBGRAu8(uint32_t bgra) { setRGBAu8(bgra >> 16, bgra >> 8, bgra, bgra >> 24); }
		void setABGRu8(uint32_t abgr) { setRGBAu8(abgr >> 24, abgr >> 16, abgr >> 8, abgr); }
		// The byte getters return 32-bit unsigned values, so alpha can be shifted into the top
		// byte without touching a sign bit. Bytes r = 0x33, g = 0x66, b = 0x99 and a = 0xff pack
		// to 0xff996633 here and to 0xff336699 as BGRA.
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
		// The result of setHSV can be dropped because both of its paths write all four components.
		static Color hsv(float32_t h, float32_t s, float32_t v) { Color ret; ret.setHSV(h, s, v); return ret; }

		/// black-body colour of t kelvin
		void setTemperature(float32_t t);
		static Color temperature(float32_t t) { Color ret; ret.setTemperature(t); return ret; }

		float32_t &operator[](uint32_t index) {
			PELK_ASSERT(index < 4, "Color::operator[](): invalid index");
			return c[index];
		}
		float32_t operator[](uint32_t index) const {
			PELK_ASSERT(index < 4, "Color::operator[](): invalid index");
			return c[index];
		}

		// c[0] to c[3] overlay r, g, b and a in that order. The constexpr constructors make the
		// named struct the active member, so constant expressions cannot read c; constexpr code
		// has to use the names.
		union {
			struct {
				float32_t r, g, b, a;
			};
			float32_t c[4];
		};

		// Only declared here, since Color is still incomplete inside its own body; the constexpr
		// definitions follow the class.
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
		// applies the function to r, g and b; alpha is linear
		void transfer(float32_t (*function)(float32_t)) {
			// Component values go to the function as they are, without clamping first.
			r = function(r);
			g = function(g);
			b = function(b);
		}
	};

	// inline lets every source file that includes this header share one definition, and constexpr
	// makes the constants ready before any dynamic initialisation runs.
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

	// These free versions work on a copy and leave the argument unchanged, unlike the members of
	// the same name.
	inline Color gammaToLinear(const Color &c) { Color ret = c; ret.gammaToLinear(); return ret; }
	inline Color linearToGamma(const Color &c) { Color ret = c; ret.linearToGamma(); return ret; }
	inline Color sRGBtoLinear(const Color &c) { Color ret = c; ret.sRGBtoLinear(); return ret; }
	inline Color linearToSRGB(const Color &c) { Color ret = c; ret.linearToSRGB(); return ret; }

	// Guards the tight layout that lets the four names and the array c share the same storage; an
	// added field or stricter alignment fails here.
	static_assert(sizeof(Color) == 16 && alignof(Color) == 4 && offsetof(Color, a) == 12);

} // namespace Pelk
