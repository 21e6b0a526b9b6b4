// Attribute format conversion. Rules, tried in order: whole-element pairs of
// float formats (half floats rounded to nearest even, four elements at a
// time), component-wise rules by family (half floats through float16_t,
// which truncates; missing components become 0), then a raw copy between
// formats of one layout. Packed formats other than RGBf21 are refused.
#include <cstring>

#include <core/PelkLog.h>

#include "PelkImageElements.h"
#include "PelkMeshAttributeFormat.h"

namespace Pelk {

	namespace {

		// Carries a component type as an ordinary value, so a generic lambda can recover the type
		// from its argument and pick a template instance from a Kind known only at run time.
		template <class Type> struct Tag { using type = Type; };

		/// Component type of a format of one plain component width, or none.
		enum class Kind : uint32_t { none, i8, i16, i32, u8, u16, u32, f16, f32, f64 };

		// The family tests give an expected component width, and the pixel size must equal
		// components times that width: four u8 components need exactly 4 bytes. A format of no
		// listed family keeps bytes at 0 and ends as none. convert_components() depends on this,
		// since it steps through elements by component count and not by stride.
		Kind get_kind(Format format) {
			if(!isPixelFormat(format) || isMixedFormat(format)) return Kind::none;
			Kind ret = Kind::none;
			uint32_t bytes = 0;
			if(isi8Format(format)) { ret = Kind::i8; bytes = 1; }
			else if(isu8Format(format)) { ret = Kind::u8; bytes = 1; }
			else if(isi16Format(format)) { ret = Kind::i16; bytes = 2; }
			else if(isu16Format(format)) { ret = Kind::u16; bytes = 2; }
			else if(isf16Format(format)) { ret = Kind::f16; bytes = 2; }
			else if(isi32Format(format)) { ret = Kind::i32; bytes = 4; }
			else if(isu32Format(format)) { ret = Kind::u32; bytes = 4; }
			else if(isf32Format(format)) { ret = Kind::f32; bytes = 4; }
			else if(isf64Format(format)) { ret = Kind::f64; bytes = 8; }
			// depth and stencil pairs mix component widths
			if(getFormatPixelSize(format) != getFormatComponents(format) * bytes) return Kind::none;
			return ret;
		}

		bool is_signed(Kind k) { return (k == Kind::i8 || k == Kind::i16 || k == Kind::i32); }
		bool is_unsigned(Kind k) { return (k == Kind::u8 || k == Kind::u16 || k == Kind::u32); }
		bool is_integer(Kind k) { return (is_signed(k) || is_unsigned(k)); }
		bool is_half_or_float(Kind k) { return (k == Kind::f16 || k == Kind::f32); }
		bool is_float(Kind k) { return (k == Kind::f16 || k == Kind::f32 || k == Kind::f64); }

		/// Whether the component-wise rules join the two kinds.
		bool has_component_rule(Kind src, Kind dest) {
			if(is_signed(src)) return is_half_or_float(dest);
			if(is_unsigned(src)) return (is_unsigned(dest) || is_half_or_float(dest));
			if(is_half_or_float(src)) return (is_integer(dest) || is_float(dest));
			if(src == Kind::f64) return is_float(dest);
			return false;
		}

		// Calls func once with the Tag of the kind. For none nothing is called and nothing is
		// reported, so the caller has to rule out none beforehand.
		template <class Func> void with_kind(Kind kind, const Func &func) {
			switch(kind) {
				case Kind::i8: func(Tag<int8_t>()); break;
				case Kind::i16: func(Tag<int16_t>()); break;
				case Kind::i32: func(Tag<int32_t>()); break;
				case Kind::u8: func(Tag<uint8_t>()); break;
				case Kind::u16: func(Tag<uint16_t>()); break;
				case Kind::u32: func(Tag<uint32_t>()); break;
				case Kind::f16: func(Tag<float16_t>()); break;
				case Kind::f32: func(Tag<float32_t>()); break;
				case Kind::f64: func(Tag<float64_t>()); break;
				default: break;
			}
		}

		template <class Type> constexpr bool is_integer_type = std::is_integral_v<Type>;
		template <class Type> constexpr bool is_signed_type = (std::is_integral_v<Type> && std::is_signed_v<Type>);
		template <class Type> constexpr bool is_unsigned_type = (std::is_integral_v<Type> && std::is_unsigned_v<Type>);

		// Normalisation flags of the two formats, read once per conversion. They matter for
		// integer components; float ones pass unscaled.
		struct Params {
			bool src_norm;
			bool dest_norm;
		};

		// float16_t is a class type and not a standard floating point type, so it needs its own
		// branch through set(). The integer branch exists because nested with_kind() calls
		// instantiate each pairing of kinds, including signed to integer; has_component_rule()
		// keeps that branch from running.
		template <class Dest> Dest write_float(float32_t v) {
			if constexpr (std::is_same_v<Dest, float16_t>) {
				float16_t ret;
				ret.set(v);
				return ret;
			} else if constexpr (std::is_floating_point_v<Dest>) {
				return (Dest)v;
			} else {
				return Dest();
			}
		}

		template <class Src> float32_t read_float(Src v) {
			if constexpr (std::is_same_v<Src, float16_t>) return v.get();
			else return (float32_t)v;
		}

		// Converts one component. Conversions that involve a float go through f32, while unsigned
		// to unsigned stays in integer arithmetic. Normalised scaling covers 8 and 16 bit integers
		// on the float paths; 32 bit values are converted by magnitude.
		template <class Src, class Dest> Dest convert_value(Src v, const Params &p) {
			if constexpr (is_signed_type<Src>) {
				float32_t f = (float32_t)v;
				if(p.src_norm && sizeof(Src) == 1) f = f / 127.0f;
				else if(p.src_norm && sizeof(Src) == 2) f = f * (1.0f / 32767.0f);
				// -128 and -32768 read as -1
				if(p.src_norm && sizeof(Src) <= 2 && f < -1.0f) f = -1.0f;
				return write_float<Dest>(f);
			} else if constexpr (is_unsigned_type<Src>) {
				if constexpr (is_unsigned_type<Dest>) {
					if constexpr (sizeof(Src) == sizeof(Dest)) {
						return (Dest)v;
					} else {
						if(p.dest_norm) {
							// Multiplying by 257 repeats the byte, so the full range maps onto the
							// full range: 255 becomes 65535 and 128 becomes 32896. The divisions
							// below are the inverse and drop the remainder: 65535 gives 255, but
							// 256 gives 0.
							if constexpr (sizeof(Src) == 1 && sizeof(Dest) == 2) return (Dest)(v * 257u);
							if constexpr (sizeof(Src) == 2 && sizeof(Dest) == 1) return (Dest)(v / 257u);
							if constexpr (sizeof(Src) == 4 && sizeof(Dest) == 1) return (Dest)(v / 16843009u);
							if constexpr (sizeof(Src) == 4 && sizeof(Dest) == 2) return (Dest)(v / 65537u);
						}
						// zero extension when widening, the low bits when narrowing
						return (Dest)v;
					}
				} else {
					float32_t f = (float32_t)v;
					if(p.src_norm && sizeof(Src) == 1) f = f * (1.0f / 255.0f);
					else if(p.src_norm && sizeof(Src) == 2) f = f * (1.0f / 65535.0f);
					return write_float<Dest>(f);
				}
			} else {
				float32_t f = read_float(v);
				if constexpr (is_integer_type<Dest>) {
					// The scale is applied before the saturating cast. For an unsigned byte 0.5
					// becomes 127.5 and is stored as 127, and -0.5 is clamped to 0. For a signed
					// byte -1 becomes -127, so -128 arises only from inputs below -1.
					if(p.dest_norm) {
						if constexpr (sizeof(Dest) == 1) f *= (is_signed_type<Dest>) ? 127.0f : 255.0f;
						else if constexpr (sizeof(Dest) == 2) f *= (is_signed_type<Dest>) ? 32767.0f : 65535.0f;
					}
					// clamped to the range, truncated toward zero
					return toIntegerSaturated<Dest>(f);
				} else {
					return write_float<Dest>(f);
				}
			}
		}

		/// Destination component j from source component j, 0 past the source's components.
		template <class Src, class Dest> void convert_components(const MeshAttribute &src, MeshAttribute &dest, const Params &p) {
			uint32_t src_components = src.getComponents();
			uint32_t dest_components = dest.getComponents();
			// Surplus source components are dropped and missing ones are zeroed, a fourth
			// component included. The RGBf32 to RGBAf16 pair differs, as it writes w = 1, and is
			// taken by convert_direct() before this rule is reached.
			uint32_t num = (src_components < dest_components) ? src_components : dest_components;
			const Src *s = (const Src*)src.getData();
			Dest *d = (Dest*)dest.getData();
			for(uint32_t i = 0; i < src.getSize(); i++) {
				uint32_t j = 0;
				for(; j < num; j++) d[j] = convert_value<Src, Dest>(s[j], p);
				for(; j < dest_components; j++) memset(&d[j], 0, sizeof(Dest));
				s += src_components;
				d += dest_components;
			}
		}

		/// RGB floats to RGBA halves with w = 1 through a block of floats, and back.
		void rgb_to_rgba_half(const float32_t *src, uint16_t *dest, uint32_t size, bool vector) {
			constexpr uint32_t Block = 256;
			float32_t temp[Block * 4];
			for(uint32_t i = 0; i < size; i += Block) {
				uint32_t num = (size - i < Block) ? size - i : Block;
				for(uint32_t j = 0; j < num; j++) {
					temp[j * 4 + 0] = src[(i + j) * 3 + 0];
					temp[j * 4 + 1] = src[(i + j) * 3 + 1];
					temp[j * 4 + 2] = src[(i + j) * 3 + 2];
					temp[j * 4 + 3] = 1.0f;
				}
				toHalfRounded(temp, dest + (size_t)i * 4, (size_t)num * 4, vector);
			}
		}

		// Expands four halves per element into the block and copies three of them out, so the
		// source w is lost.
		void rgba_half_to_rgb(const uint16_t *src, float32_t *dest, uint32_t size, bool vector) {
			constexpr uint32_t Block = 256;
			float32_t temp[Block * 4];
			for(uint32_t i = 0; i < size; i += Block) {
				uint32_t num = (size - i < Block) ? size - i : Block;
				fromHalf(src + (size_t)i * 4, temp, (size_t)num * 4, vector);
				for(uint32_t j = 0; j < num; j++) {
					dest[(i + j) * 3 + 0] = temp[j * 4 + 0];
					dest[(i + j) * 3 + 1] = temp[j * 4 + 1];
					dest[(i + j) * 3 + 2] = temp[j * 4 + 2];
				}
			}
		}

		// These pairs must match the branches of convert_direct(). A pair missing here may be
		// refused by toFormat() even though the conversion exists.
		bool is_direct(Format sf, Format df) {
			return ((sf == FormatRGBAf32 && df == FormatRGBAf16) || (sf == FormatRGBAf16 && df == FormatRGBAf32) ||
				(sf == FormatRGBf32 && df == FormatRGBAf16) || (sf == FormatRGBAf16 && df == FormatRGBf32) ||
				(sf == FormatRGf32 && df == FormatRGf16) || (sf == FormatRGf16 && df == FormatRGf32) ||
				(sf == FormatRGBf32 && df == FormatRGBf21) || (sf == FormatRGBf21 && df == FormatRGBf32));
		}

		// Equal pixel sizes matter for memory as well as meaning: the raw copy takes its byte
		// count from the source and writes that many bytes to the destination.
		bool is_same_layout(Format sf, Format df) {
			return (isPixelFormat(sf) && isPixelFormat(df) && !isMixedFormat(sf) && !isMixedFormat(df) &&
				isSameFormats(sf, df) && getFormatPixelSize(sf) == getFormatPixelSize(df));
		}

		// Predicts the outcome of convert_attribute() from the formats alone, testing the rules in
		// the same order, so a new rule has to be added in both places. The range check comes
		// first because the requested format may lie outside the enumeration.
		bool is_convertible(Format sf, Format df) {
			if(sf >= NumFormats || df >= NumFormats) return false;
			// Accepted ahead of the mixed format refusal, so that the RGBf21 pairs get through
			// however isMixedFormat() classes them.
			if(is_direct(sf, df)) return true;
			if(isMixedFormat(sf) || isMixedFormat(df)) return false;
			Kind sk = get_kind(sf);
			Kind dk = get_kind(df);
			if(sk != Kind::none && dk != Kind::none && has_component_rule(sk, dk)) return true;
			return is_same_layout(sf, df);
		}

		/// The whole-element pairs; false when the pair is not one of them.
		bool convert_direct(const MeshAttribute &src, MeshAttribute &dest, bool vector) {
			Format sf = src.getFormat();
			Format df = dest.getFormat();
			uint32_t size = src.getSize();
			const void *s = src.getData();
			void *d = dest.getData();
			if((sf == FormatRGBAf32 && df == FormatRGBAf16) || (sf == FormatRGf32 && df == FormatRGf16)) {
				// The helper counts floats, not elements, hence the multiplication by the
				// component count, widened to size_t first.
				toHalfRounded((const float32_t*)s, (uint16_t*)d, (size_t)size * src.getComponents(), vector);
			} else if((sf == FormatRGBAf16 && df == FormatRGBAf32) || (sf == FormatRGf16 && df == FormatRGf32)) {
				fromHalf((const uint16_t*)s, (float32_t*)d, (size_t)size * src.getComponents(), vector);
			} else if(sf == FormatRGBf32 && df == FormatRGBAf16) {
				rgb_to_rgba_half((const float32_t*)s, (uint16_t*)d, size, vector);
			} else if(sf == FormatRGBAf16 && df == FormatRGBf32) {
				rgba_half_to_rgb((const uint16_t*)s, (float32_t*)d, size, vector);
			} else if(sf == FormatRGBf32 && df == FormatRGBf21) {
				const float32_t *v = (const float32_t*)s;
				uint64_t *code = (uint64_t*)d;
				// One 64 bit code holds a whole element, so the source advances three floats for
				// each code written.
				for(uint32_t i = 0; i < size; i++, v += 3) code[i] = encode_rgbf21(v[0], v[1], v[2]);
			} else if(sf == FormatRGBf21 && df == FormatRGBf32) {
				const uint64_t *code = (const uint64_t*)s;
				float32_t *v = (float32_t*)d;
				for(uint32_t i = 0; i < size; i++, v += 3) decode_rgbf21(code[i], v[0], v[1], v[2]);
			} else {
				return false;
			}
			return true;
		}

	} // namespace

	/*
	 */
	bool convert_attribute(const MeshAttribute &src, MeshAttribute &dest, bool vector) {
		PELK_ASSERT(src.getSize() == dest.getSize(), "convert_attribute(): invalid size");
		if(src.getSize() != dest.getSize()) return false;
		// Null data is accepted for an empty attribute. The loops then do nothing, and a supported
		// pair still returns true.
		if(src.getSize() && (!src.getData() || !dest.getData())) return false;
		// Has to come before the component rules. Those also match the f32 and f16 pairs, but
		// would truncate the halves where this path rounds them, and would leave w at 0 where it
		// writes 1. The vector flag is used on this path alone.
		if(convert_direct(src, dest, vector)) return true;
		Format sf = src.getFormat();
		Format df = dest.getFormat();
		if(isMixedFormat(sf) || isMixedFormat(df)) return false;
		Kind sk = get_kind(sf);
		Kind dk = get_kind(df);
		if(sk != Kind::none && dk != Kind::none && has_component_rule(sk, dk)) {
			Params p = { isNormFormat(sf), isNormFormat(df) };
			// The outer call fixes the source type and the inner one the destination type, so the
			// choice is made once per attribute and not per component.
			with_kind(sk, [&](auto src_tag) {
				using Src = typename decltype(src_tag)::type;
				with_kind(dk, [&](auto dest_tag) {
					using Dest = typename decltype(dest_tag)::type;
					convert_components<Src, Dest>(src, dest, p);
				});
			});
			return true;
		}
		if(is_same_layout(sf, df)) {
			// Skipped for zero bytes, because memcpy does not allow null pointers even when the
			// length is 0.
			if(src.getBytes()) memcpy(dest.getData(), src.getData(), src.getBytes());
			return true;
		}
		return false;
	}

	// The result takes over type, name and set index, but no index buffer or geometry. The caller
	// owns it.
	MeshAttribute *MeshAttribute::toFormat(Format f) const {
		PELK_ASSERT(f != format, "MeshAttribute::toFormat(): conversion is not required");
		// decided before anything is allocated
		bool known = is_convertible(format, f);
		MeshAttribute *ret = (known) ? new MeshAttribute(type, f, size, name.get(), index) : nullptr;
		// A size other than the requested one means the elements were not allocated. That and a
		// failed conversion both delete the new attribute, so the caller gets a complete result or
		// null.
		if(ret && (ret->getSize() != size || !convert_attribute(*this, *ret))) {
			delete ret;
			ret = nullptr;
		}
		// The requested format is checked against NumFormats before its name is looked up, as an
		// out of range value also ends up here.
		if(!ret) Log::printf(Log::Error, "MeshAttribute::toFormat(): can't convert %s to %s\n", Pelk::getFormatName(format), (f < NumFormats) ? Pelk::getFormatName(f) : "Unknown");
		return ret;
	}

} // namespace Pelk
