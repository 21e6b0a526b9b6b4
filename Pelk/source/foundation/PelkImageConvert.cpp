// Format conversion of whole images. The first route that applies decides:
// a plain copy, BGRA reordering, the block coders, a relabelling copy within
// one storage class (with a sign flip between signed and unsigned integers),
// an element conversion between widths and curves, or a change of component
// count through an intermediate image. Several routes convert an
// intermediate image again, so one conversion may take two or three steps.
#include <core/PelkLog.h>

#include "PelkImageCoder.h"
#include "PelkImageElements.h"

namespace Pelk {

	// flips the top bit of every element: the unsigned range maps onto the
	// signed one in order
	template <class Type> static void to_xor_format(uint8_t *data, size_t size) {
		Type *d = reinterpret_cast<Type*>(data);
		constexpr Type bit = (Type)((Type)1 << (sizeof(Type) * 8 - 1));
		for(size_t i = 0; i < size / sizeof(Type); i++) d[i] ^= bit;
	}

	// copies components 0 to min(M, N) - 1 of every pixel; missing colour
	// components get 0 and a missing alpha the type's one
	template <class Type> static void to_components_format(const uint8_t *src, uint8_t *dest, size_t pixels, uint32_t src_components, uint32_t dest_components, Type one) {
		const Type *s = reinterpret_cast<const Type*>(src);
		Type *d = reinterpret_cast<Type*>(dest);
		uint32_t components = min(src_components, dest_components);
		for(size_t i = 0; i < pixels; i++, s += src_components, d += dest_components) {
			uint32_t c = 0;
			for(; c < components; c++) d[c] = s[c];
			for(; c < dest_components; c++) d[c] = (c == 3) ? one : Type(0);
		}
	}

	// the component type of a format for a change of component count: the base
	// format of that type with one component, and the bits of its one
	static bool get_component_type(Format format, Format &base, uint32_t &one) {
		static const struct { bool (*is_type)(Format); Format base; uint32_t one; } types[] = {
			{ isi8Format, FormatRi8, 0 },
			{ isu8Format, FormatRu8, 0xff },
			{ isi16Format, FormatRi16, 0 },
			{ isu16Format, FormatRu16, 0xffff },
			{ isf16Format, FormatRf16, 0x3c00 },
			{ isi32Format, FormatRi32, 0 },
			{ isu32Format, FormatRu32, 0xffffffff },
			{ isf32Format, FormatRf32, 0x3f800000 },
		};
		for(const auto &type : types) {
			if(!type.is_type(format)) continue;
			// depth and stencil pairs have a component of another width beside
			if(getFormatPixelSize(format) != getFormatComponents(format) * getFormatPixelSize(type.base)) return false;
			base = type.base;
			one = type.one;
			return true;
		}
		return false;
	}

	/*
	 */
	Image Image::toFormat(Format format, Flags flags, Async *async) const {
		Image ret;
		if(flags & FlagFast) flags = (Flags)(flags & ~FlagBest);
		if(image_data == nullptr) return ret;
		if(!isValidFormat(format)) {
			Log::printf(Log::Error, "Image::toFormat(): can't convert %s to format %u\n", getDescription().get(), (uint32_t)format);
			return ret;
		}
		Format src_format = image_format;

		// the same format
		if(format == src_format) {
			ret.copy(*this);
			return ret;
		}

		// out of BGRA: the RGBA twin with red and blue exchanged
		bool src_bgra = (src_format == FormatBGRAu8n || src_format == FormatBGRAu8ns);
		bool dest_bgra = (format == FormatBGRAu8n || format == FormatBGRAu8ns);
		if(src_bgra && !dest_bgra) {
			Image image(*this);
			image.image_format = (src_format == FormatBGRAu8n) ? FormatRGBAu8n : FormatRGBAu8ns;
			image.swap(0, 2);
			ret.copy(image.toFormat(format, flags, async));
			return ret;
		}

		// into BGRA: the same through the RGBA twin
		if(dest_bgra && !src_bgra) {
			ret.copy(toFormat((format == FormatBGRAu8n) ? FormatRGBAu8n : FormatRGBAu8ns, flags, async));
			if(ret.isAllocated()) {
				ret.image_format = format;
				ret.swap(0, 2);
			}
			return ret;
		}

		// block formats through their coders
		if(!Pelk::isPixelFormat(src_format) || !Pelk::isPixelFormat(format)) {
			bool src_coder = (Pelk::isBlockFormat(src_format) && ImageCoder::check(src_format));
			bool dest_coder = (Pelk::isBlockFormat(format) && ImageCoder::check(format));
			if(src_coder && dest_coder) {
				Image decoded = ImageCoder::get(src_format)->decode(FormatUnknown, *this, flags, async);
				if(decoded.isAllocated()) ret.copy(ImageCoder::get(format)->encode(format, decoded, flags, async));
				return ret;
			}
			if(src_coder && Pelk::isPixelFormat(format)) {
				Image decoded = ImageCoder::get(src_format)->decode(format, *this, flags, async);
				if(decoded.isAllocated()) ret.copy(decoded.toFormat(format, flags, async));
				return ret;
			}
			if(dest_coder && Pelk::isPixelFormat(src_format)) {
				ret.copy(ImageCoder::get(format)->encode(format, *this, flags, async));
				return ret;
			}
			if(src_coder && format == FormatUnknown) {
				ret.copy(ImageCoder::get(src_format)->decode(FormatUnknown, *this, flags, async));
				return ret;
			}
		}

		else if(getComponents() == getFormatComponents(format)) {
			if(getPixelSize() == getFormatPixelSize(format)) {
				// relabel, flipping the sign bits between signed and unsigned
				if(Pelk::isIntegerFormat(src_format) && Pelk::isIntegerFormat(format)) {
					if(!ret.copy(*this)) return ret;
					ret.image_format = format;
					if(Pelk::isSignedFormat(src_format) != Pelk::isSignedFormat(format)) {
						size_t size = ret.getDataSize();
						switch(getPixelSize() / getComponents()) {
							case 1: to_xor_format<uint8_t>(ret.image_data, size); break;
							case 2: to_xor_format<uint16_t>(ret.image_data, size); break;
							case 4: to_xor_format<uint32_t>(ret.image_data, size); break;
							case 8: to_xor_format<uint64_t>(ret.image_data, size); break;
							default: PELK_ASSERT(false, "Image::toFormat(): invalid element size");
						}
					}
					return ret;
				}
			} else {
				// element conversions: unsigned and float in both directions
				bool src_unsigned = Pelk::isUnsignedFormat(src_format), src_float = Pelk::isFloatFormat(src_format);
				bool dest_unsigned = Pelk::isUnsignedFormat(format), dest_float = Pelk::isFloatFormat(format);
				if((src_unsigned || src_float) && (dest_unsigned || dest_float)) {
					ImageElement element;
					if(!getImageElement(src_format, element) || !getImageElement(format, element)) return ret;
					Flags create_flags = (image_mipmaps > 1) ? (FlagNoClear | FlagMipmaps) : FlagNoClear;
					if(!ret.create(image_type, format, getSize(), image_layers, create_flags)) return ret;
					if(!convertImageElements(*this, ret, flags)) ret.clear();
					return ret;
				}
			}
		}

		// another component count through an intermediate image of the source's type
		else {
			Format base;
			uint32_t one;
			if(get_component_type(src_format, base, one)) {
				uint32_t components = getFormatComponents(format);
				Format intermediate = toFormatComponents(base, components);
				if(Pelk::isNormFormat(src_format)) intermediate = toNormFormat(intermediate);
				if(Pelk::isSRGBFormat(src_format)) intermediate = toSRGBFormat(intermediate);
				Image image;
				Flags create_flags = (image_mipmaps > 1) ? (FlagNoClear | FlagMipmaps) : FlagNoClear;
				if(!image.create(image_type, intermediate, getSize(), image_layers, create_flags)) return ret;
				size_t pixels = getDataSize() / getPixelSize();
				switch(getFormatPixelSize(base)) {
					case 1: to_components_format<uint8_t>(image_data, image.image_data, pixels, getComponents(), components, (uint8_t)one); break;
					case 2: to_components_format<uint16_t>(image_data, image.image_data, pixels, getComponents(), components, (uint16_t)one); break;
					case 4: to_components_format<uint32_t>(image_data, image.image_data, pixels, getComponents(), components, one); break;
					default: PELK_ASSERT(false, "Image::toFormat(): invalid element size");
				}
				ret.copy(image.toFormat(format, flags, async));
				return ret;
			}
		}

		// formats of one storage layout relabel; nothing else converts
		if(isSameFormats(src_format, format)) {
			if(!ret.copy(*this)) return ret;
			ret.image_format = format;
			return ret;
		}
		Log::printf(Log::Error, "Image::toFormat(): can't convert %s to %s\n", getDescription().get(), Pelk::getFormatName(format));
		return ret;
	}

} // namespace Pelk
