// Element conversions of Image::toFormat: unsigned and float components of 8,
// 16 and 32 bits change width, optionally through the sRGB curves or a fast
// gamma curve (colour components only, never alpha), and float images can
// be stretched onto the integer range. Each conversion is one loop over the
// whole data block with the format pair fixed before it.
#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "PelkImageElements.h"

namespace Pelk {

	namespace {

		// half-float storage, told apart from u16 by type
		struct Half {
			uint16_t bits;
		};

		template <class Type> constexpr bool is_float = (std::is_same_v<Type, float32_t> || std::is_same_v<Type, Half>);

		// read scale (normalised value = raw * scale), write maximum and the
		// sRGB decode constants 1 / (max * 1.055) and 1 / (max * 12.92)
		template <class Type> struct Unsigned;
		template <> struct Unsigned<uint8_t> {
			static constexpr float32_t scale = std::bit_cast<float32_t>(0x3b808081u);
			static constexpr float32_t max = 255.0f;
			static constexpr float32_t k1 = 0.003717127f;
			static constexpr float32_t k2 = 0.000303527f;
		};
		template <> struct Unsigned<uint16_t> {
			static constexpr float32_t scale = std::bit_cast<float32_t>(0x37800080u);
			static constexpr float32_t max = 65535.0f;
			static constexpr float32_t k1 = 1.4463529e-5f;
			static constexpr float32_t k2 = 1.1810389e-6f;
		};
		template <> struct Unsigned<uint32_t> {
			static constexpr float32_t scale = std::bit_cast<float32_t>(0x2f800000u);
			// 2^32: the conversion saturates at 0xffffffff
			static constexpr float32_t max = 4294967296.0f;
			static constexpr float32_t k1 = 0.0f;
			static constexpr float32_t k2 = 0.0f;
		};

		// single-precision power rounded from the double-precision one: the
		// single-precision library powers differ between libraries by an ulp
		inline float32_t pow_rounded(float32_t x, float32_t p) {
			return (float32_t)std::pow((float64_t)x, (float64_t)p);
		}

		template <class Type> inline float32_t srgb_decode(float32_t raw) {
			if(raw * Unsigned<Type>::scale >= 0.040449936f) return pow_rounded(raw * Unsigned<Type>::k1 + 0.052132703f, 2.4f);
			return raw * Unsigned<Type>::k2;
		}

		inline float32_t srgb_encode(float32_t x) {
			if(x >= 0.0031308f) return std::fma(1.055f, pow_rounded(x, 0.41666666f), -0.055f);
			return x * 12.92f;
		}

		inline float32_t read_float(float32_t v) { return v; }
		inline float32_t read_float(Half v) { return fromHalf(v.bits); }
		inline void write_float(float32_t &dest, float32_t v) { dest = v; }
		inline void write_float(Half &dest, float32_t v) { dest.bits = toHalfRounded(v); }

		struct Params {
			size_t count;
			uint32_t components;
			Format src_format;
			Format dest_format;
			Image::Flags flags;
		};

		// for every element: dest = func(src, whether it is a colour component)
		template <class Src, class Dest, class Func> void for_each_element(const Src *src, Dest *dest, const Params &p, const Func &func) {
			if(p.components == 4) {
				for(size_t i = 0; i < p.count; i += 4) {
					dest[i + 0] = func(src[i + 0], true);
					dest[i + 1] = func(src[i + 1], true);
					dest[i + 2] = func(src[i + 2], true);
					dest[i + 3] = func(src[i + 3], false);
				}
			} else {
				for(size_t i = 0; i < p.count; i++) dest[i] = func(src[i], true);
			}
		}

		// a source of 8-bit elements goes through a table of its 256 values
		template <class Src, class Dest, class Func> void for_each_element_table(const Src *src, Dest *dest, const Params &p, const Func &func) {
			if constexpr (std::is_same_v<Src, uint8_t>) {
				Dest colour[256], alpha[256];
				for(uint32_t i = 0; i < 256; i++) {
					colour[i] = func((uint8_t)i, true);
					alpha[i] = func((uint8_t)i, false);
				}
				for_each_element(src, dest, p, [&](uint8_t v, bool is_colour) { return (is_colour) ? colour[v] : alpha[v]; });
			} else {
				for_each_element(src, dest, p, func);
			}
		}

		/*
		 */
		template <class Src, class Dest> void unsigned_to_unsigned(const Src *src, Dest *dest, const Params &p) {
			bool src_srgb = isSRGBFormat(p.src_format);
			bool dest_srgb = isSRGBFormat(p.dest_format);
			if(src_srgb || dest_srgb) {
				for_each_element_table(src, dest, p, [=](Src raw, bool colour) {
					float32_t x = (float32_t)raw * Unsigned<Src>::scale;
					if(colour && src_srgb) x = srgb_decode<Src>((float32_t)raw);
					if(colour && dest_srgb) x = srgb_encode(x);
					return toIntegerSaturated<Dest>(x * Unsigned<Dest>::max);
				});
			} else if(isNormFormat(p.dest_format)) {
				// byte replication when widening, a truncated quotient when narrowing
				if constexpr (sizeof(Dest) > sizeof(Src)) {
					constexpr Dest factor = (Dest)((Dest)~(Dest)0 / (Src)~(Src)0);
					for(size_t i = 0; i < p.count; i++) dest[i] = (Dest)(src[i] * factor);
				} else {
					constexpr Src divisor = (Src)((Src)~(Src)0 / (Dest)~(Dest)0);
					for(size_t i = 0; i < p.count; i++) dest[i] = (Dest)(src[i] / divisor);
				}
			} else {
				// the value when widening, its low bits when narrowing
				for(size_t i = 0; i < p.count; i++) dest[i] = (Dest)src[i];
			}
		}

		// four elements at a time in the compiler's vector types, which map
		// onto the processor's vector registers; the same bits as the scalar forms
		typedef uint32_t u32x4 __attribute__((vector_size(16)));
		typedef int32_t i32x4 __attribute__((vector_size(16)));
		typedef uint16_t u16x4 __attribute__((vector_size(8)));
		typedef float32_t f32x4 __attribute__((vector_size(16)));

		inline i32x4 splat(int32_t v) { return i32x4{ v, v, v, v }; }

		// the bits of toHalfRounded, four at a time
		inline u16x4 to_half_rounded(f32x4 f) {
			i32x4 bits = (i32x4)f;
			i32x4 sign = (bits >> 16) & 0x8000;
			// below 2^31: signed comparisons
			i32x4 x = bits & 0x7fffffff;
			i32x4 normal = (x - 0x38000000 + 0xfff + ((x >> 13) & 1)) >> 13;
			i32x4 subnormal = (i32x4)((f32x4)x + 0.5f) - 0x3f000000;
			i32x4 special = (x > 0x7f800000) ? ((x >> 13) & 0x3ff) | 0x7e00 : splat(0x7c00);
			i32x4 h = (x < 0x38800000) ? subnormal : normal;
			h = (x >= 0x477ff000) ? special : h;
			return __builtin_convertvector(h | sign, u16x4);
		}

		inline f32x4 from_half(u16x4 v) {
			u32x4 h = __builtin_convertvector(v, u32x4);
			u32x4 x = ((h & 0x7fff) << 13) + 0x38000000;
			u32x4 exponent = (h & 0x7c00);
			u32x4 special = x + 0x38000000;
			u32x4 subnormal = (u32x4)((f32x4)(x + 0x00800000) - std::bit_cast<float32_t>(0x38800000u));
			x = (exponent == 0x7c00) ? special : ((exponent == 0) ? subnormal : x);
			return (f32x4)(x | ((h & 0x8000) << 16));
		}

		template <class Src, class Dest> void float_to_float(const Src *src, Dest *dest, const Params &p) {
			size_t i = 0;
			if constexpr (std::is_same_v<Src, Half>) {
				for(; i + 4 <= p.count; i += 4) {
					u16x4 v;
					memcpy(&v, src + i, sizeof(v));
					f32x4 f = from_half(v);
					memcpy(dest + i, &f, sizeof(f));
				}
				for(; i < p.count; i++) dest[i] = fromHalf(src[i].bits);
			} else {
				// images clamp to the largest half instead of overflowing; NaN passes both tests
				f32x4 lo = { -65504.0f, -65504.0f, -65504.0f, -65504.0f };
				f32x4 hi = -lo;
				for(; i + 4 <= p.count; i += 4) {
					f32x4 f;
					memcpy(&f, src + i, sizeof(f));
					f = (f < lo) ? lo : f;
					f = (f > hi) ? hi : f;
					u16x4 h = to_half_rounded(f);
					memcpy(dest + i, &h, sizeof(h));
				}
				for(; i < p.count; i++) {
					float32_t v = src[i];
					// NaN passes both tests and stays NaN
					v = (v < -65504.0f) ? -65504.0f : ((v > 65504.0f) ? 65504.0f : v);
					dest[i].bits = toHalfRounded(v);
				}
			}
		}

		template <class Src, class Dest> void unsigned_to_float(const Src *src, Dest *dest, const Params &p) {
			bool norm = isNormFormat(p.src_format);
			auto write = [](float32_t v) { Dest ret; write_float(ret, v); return ret; };
			if((norm && (p.flags & Image::FlagSRGB)) || isSRGBFormat(p.src_format)) {
				if constexpr (!std::is_same_v<Src, uint32_t>) {
					for_each_element_table(src, dest, p, [=](Src raw, bool colour) {
						if(colour) return write(srgb_decode<Src>((float32_t)raw));
						return write((float32_t)raw * Unsigned<Src>::scale);
					});
				}
			} else if(norm && (p.flags & Image::FlagGamma)) {
				for_each_element_table(src, dest, p, [=](Src raw, bool colour) {
					float32_t x = (float32_t)raw * Unsigned<Src>::scale;
					return write((colour) ? powFast(x, 2.2f) : x);
				});
			} else if(norm) {
				for_each_element_table(src, dest, p, [=](Src raw, bool) { return write((float32_t)raw * Unsigned<Src>::scale); });
			} else {
				for_each_element_table(src, dest, p, [=](Src raw, bool) { return write((float32_t)raw); });
			}
		}

		template <class Src, class Dest> void float_to_unsigned(const Src *src, Dest *dest, const Params &p) {
			float32_t scale = (sizeof(Dest) == 1) ? 256.0f : 65536.0f;
			float32_t bias = 0.0f;
			if(p.flags & Image::FlagNormalize) {
				// the range always holds 0; NaN fails both tests
				float32_t lo = 0.0f, hi = 0.0f;
				for(size_t i = 0; i < p.count; i++) {
					float32_t v = read_float(src[i]);
					if(v < lo) lo = v;
					if(v > hi) hi = v;
				}
				if(lo < hi) {
					bias = -lo;
					scale = scale / (hi - lo);
				}
			}
			bool norm = isNormFormat(p.dest_format);
			if((norm && (p.flags & Image::FlagSRGB)) || isSRGBFormat(p.dest_format)) {
				for_each_element(src, dest, p, [=](Src v, bool colour) {
					float32_t x = read_float(v);
					float32_t y = (colour) ? srgb_encode(x) : x;
					return toIntegerSaturated<Dest>((y + bias) * scale);
				});
			} else if(norm && (p.flags & Image::FlagGamma)) {
				for_each_element(src, dest, p, [=](Src v, bool colour) {
					float32_t x = read_float(v);
					float32_t y = (colour) ? powFast(x, 0.45454544f) : x;
					return toIntegerSaturated<Dest>((y + bias) * scale);
				});
			} else if(norm) {
				for_each_element(src, dest, p, [=](Src v, bool) { return toIntegerSaturated<Dest>((read_float(v) + bias) * scale); });
			} else {
				for_each_element(src, dest, p, [=](Src v, bool) { return toIntegerSaturated<Dest>(read_float(v) + bias); });
			}
		}

		template <class Src, class Dest> bool convert(const void *src, void *dest, const Params &p) {
			const Src *s = static_cast<const Src*>(src);
			Dest *d = static_cast<Dest*>(dest);
			if constexpr (std::is_same_v<Src, Dest>) return false;
			else if constexpr (!is_float<Src> && !is_float<Dest>) unsigned_to_unsigned(s, d, p);
			else if constexpr (is_float<Src> && is_float<Dest>) float_to_float(s, d, p);
			else if constexpr (!is_float<Src>) unsigned_to_float(s, d, p);
			else float_to_unsigned(s, d, p);
			return true;
		}

		template <class Src> bool convert_from(const void *src, ImageElement dest_element, void *dest, const Params &p) {
			switch(dest_element) {
				case ImageElement::u8: return convert<Src, uint8_t>(src, dest, p);
				case ImageElement::u16: return convert<Src, uint16_t>(src, dest, p);
				case ImageElement::u32: return convert<Src, uint32_t>(src, dest, p);
				case ImageElement::f16: return convert<Src, Half>(src, dest, p);
				case ImageElement::f32: return convert<Src, float32_t>(src, dest, p);
			}
			return false;
		}

		uint32_t get_element_size(ImageElement element) {
			switch(element) {
				case ImageElement::u8: return 1;
				case ImageElement::u16: case ImageElement::f16: return 2;
				case ImageElement::u32: case ImageElement::f32: return 4;
			}
			return 0;
		}

	} // namespace

	/*
	 */
	uint16_t toHalfRounded(float32_t f) {
		uint32_t x = std::bit_cast<uint32_t>(f);
		uint32_t sign = (x >> 16) & 0x8000;
		x &= 0x7fffffff;
		uint32_t h;
		// 65520 and above round to infinity; NaN keeps its top bits and is quiet
		if(x >= 0x477ff000) h = (x > 0x7f800000) ? (0x7e00 | ((x >> 13) & 0x3ff)) : 0x7c00;
		// half subnormals: the float addition rounds to the half's 2^-24 step
		else if(x < 0x38800000) h = std::bit_cast<uint32_t>(std::bit_cast<float32_t>(x) + 0.5f) - 0x3f000000;
		// normals: rebias and round the 13 dropped bits to nearest even
		else h = (x - 0x38000000 + 0xfff + ((x >> 13) & 1)) >> 13;
		return (uint16_t)(sign | h);
	}

	float32_t fromHalf(uint16_t h) {
		uint32_t x = (uint32_t)(h & 0x7fff) << 13;
		uint32_t exponent = x & 0x0f800000;
		x += 0x38000000;
		// infinity and NaN get exponent 255; subnormals are normalised by a float subtraction of 2^-14
		if(exponent == 0x0f800000) x += 0x38000000;
		else if(exponent == 0) x = std::bit_cast<uint32_t>(std::bit_cast<float32_t>(x + 0x00800000) - std::bit_cast<float32_t>(0x38800000u));
		return std::bit_cast<float32_t>(x | ((uint32_t)(h & 0x8000) << 16));
	}

	void toHalfRounded(const float32_t *src, uint16_t *dest, size_t count, bool vector) {
		size_t i = 0;
		if(vector) {
			for(; i + 4 <= count; i += 4) {
				f32x4 f;
				memcpy(&f, src + i, sizeof(f));
				u16x4 h = to_half_rounded(f);
				memcpy(dest + i, &h, sizeof(h));
			}
		}
		for(; i < count; i++) dest[i] = toHalfRounded(src[i]);
	}

	void fromHalf(const uint16_t *src, float32_t *dest, size_t count, bool vector) {
		size_t i = 0;
		if(vector) {
			for(; i + 4 <= count; i += 4) {
				u16x4 h;
				memcpy(&h, src + i, sizeof(h));
				f32x4 f = from_half(h);
				memcpy(dest + i, &f, sizeof(f));
			}
		}
		for(; i < count; i++) dest[i] = fromHalf(src[i]);
	}

	bool getImageElement(Format format, ImageElement &element) {
		if(isu8Format(format)) element = ImageElement::u8;
		else if(isu16Format(format)) element = ImageElement::u16;
		else if(isu32Format(format)) element = ImageElement::u32;
		else if(isf16Format(format)) element = ImageElement::f16;
		else if(isf32Format(format)) element = ImageElement::f32;
		else return false;
		// depth and stencil pairs have a component of another width beside
		return (getFormatPixelSize(format) == getFormatComponents(format) * get_element_size(element));
	}

	bool convertImageElements(const Image &src, Image &dest, Image::Flags flags) {
		PELK_ASSERT(src.isAllocated() && dest.isAllocated(), "convertImageElements(): image is not allocated");
		ImageElement src_element, dest_element;
		if(!getImageElement(src.getFormat(), src_element) || !getImageElement(dest.getFormat(), dest_element)) return false;
		Params p = { src.getDataSize() / get_element_size(src_element), src.getComponents(), src.getFormat(), dest.getFormat(), flags };
		PELK_ASSERT(src.getComponents() == dest.getComponents() && p.count == dest.getDataSize() / get_element_size(dest_element), "convertImageElements(): invalid layout");
		const void *s = src.getData();
		void *d = dest.getData();
		switch(src_element) {
			case ImageElement::u8: return convert_from<uint8_t>(s, dest_element, d, p);
			case ImageElement::u16: return convert_from<uint16_t>(s, dest_element, d, p);
			case ImageElement::u32: return convert_from<uint32_t>(s, dest_element, d, p);
			case ImageElement::f16: return convert_from<Half>(s, dest_element, d, p);
			case ImageElement::f32: return convert_from<float32_t>(s, dest_element, d, p);
		}
		return false;
	}

} // namespace Pelk
