// Block-format coder registry.
#include <core/PelkLog.h>
#include <core/PelkMap.h>

#include "PelkImageCoder.h"

namespace Pelk {

	namespace {

		using CoderMap = Map<uint32_t, ImageCoder*>;

		// Constant-initialised storage built on first use and never destroyed:
		// coders of any translation unit may register from their static
		// constructors and remove themselves at exit in any order.
		alignas(CoderMap) constinit unsigned char coders_storage[sizeof(CoderMap)] = {};

		CoderMap &get_coders() {
			static CoderMap *const coders = new(coders_storage) CoderMap();
			return *coders;
		}

		String get_formats(ImageCoder::Flags flag) {
			String ret;
			for(auto it = get_coders().begin(); it; ++it) {
				if((it->data->getFlags() & flag) == 0) continue;
				ret += '.';
				ret += getFormatName((Format)it->key);
			}
			return ret;
		}

	} // namespace

	/*
	 */
	ImageCoder::ImageCoder(Flags flags, Format format) : flags(flags) {
		get_coders().append(format, this);
	}

	ImageCoder::ImageCoder(Flags flags, const InitializerList<Format> &formats) : flags(flags) {
		for(Format format : formats) get_coders().append(format, this);
	}

	ImageCoder::~ImageCoder() {
		CoderMap &coders = get_coders();
		// entries another coder took over are not ours any more
		for(auto it = coders.findData(this); it; it = coders.findData(this)) coders.remove(it);
	}

	Image ImageCoder::decode(Format, const Image &, Image::Flags, Async *) { return Image(); }
	Image ImageCoder::encode(Format, const Image &, Image::Flags, Async *) { return Image(); }

	/*
	 */
	bool ImageCoder::check(Format format) {
		return (bool)get_coders().find((uint32_t)format);
	}

	ImageCoder *ImageCoder::get(Format format) {
		auto it = get_coders().find((uint32_t)format);
		if(it) return it->data;
		Log::printf(Log::Error, "ImageCoder::get(): can't find %s image format\n", (isValidFormat(format)) ? getFormatName(format) : "Unknown");
		return nullptr;
	}

	String ImageCoder::getDecodeFormats() { return get_formats(FlagDecode); }
	String ImageCoder::getEncodeFormats() { return get_formats(FlagEncode); }

} // namespace Pelk
