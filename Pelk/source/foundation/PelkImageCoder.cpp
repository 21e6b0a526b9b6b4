// Block-format coder coder_registry.
#include <core/PelkLog.h>
#include <core/PelkMap.h>
#include <core/PelkRegistry.h>

#include "PelkImageCoder.h"

namespace Pelk {

	namespace {

		using Coders = Map<uint32_t, ImageCoder*>;

		// Keeps a map from format number to coder that the constructors fill, the destructor
		// empties, and the lookups and format lists read, each through a Holder. Constant
		// initialization sets the registry up before any dynamic initializer runs, so coders that
		// are global objects can register in whatever order their source files start. Lookups
		// return a bare pointer that outlasts the Holder, so a coder has to outlive its users.
		constinit Registry<Coders> coder_registry;

		String get_formats(ImageCoder::Flags flag) {
			Registry<Coders>::Holder coders(coder_registry);
			String ret;
			for(auto it = coders->begin(); it; ++it) {
				// A coder with both flags shows up in both lists, since 3 & 1 and 3 & 2 are
				// nonzero.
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
		Registry<Coders>::Holder(coder_registry)->append(format, this);
	}

	ImageCoder::ImageCoder(Flags flags, const InitializerList<Format> &formats) : flags(flags) {
		Registry<Coders>::Holder coders(coder_registry);
		for(Format format : formats) coders->append(format, this);
	}

	ImageCoder::~ImageCoder() {
		// One coder can sit under several formats, so the search by value starts afresh after each
		// removal until nothing is found.
		Registry<Coders>::Holder coders(coder_registry);
		// entries another coder took over are not ours any more
		for(auto it = coders->findData(this); it; it = coders->findData(this)) coders->remove(it);
	}

	Image ImageCoder::decode(Format, const Image &, Image::Flags, Async *) { return Image(); }
	Image ImageCoder::encode(Format, const Image &, Image::Flags, Async *) { return Image(); }

	/*
	 */
	// the coder of a format, or null
	static ImageCoder *find_coder(Format format) {
		Registry<Coders>::Holder coders(coder_registry);
		auto it = coders->find((uint32_t)format);
		return (it) ? it->data : nullptr;
	}

	bool ImageCoder::check(Format format) {
		return (find_coder(format) != nullptr);
	}

	ImageCoder *ImageCoder::get(Format format) {
		ImageCoder *ret = find_coder(format);
		if(ret == nullptr) Log::printf(Log::Error, "ImageCoder::get(): can't find %s image format\n", (isValidFormat(format)) ? getFormatName(format) : "Unknown");
		return ret;
	}

	String ImageCoder::getDecodeFormats() { return get_formats(FlagDecode); }
	String ImageCoder::getEncodeFormats() { return get_formats(FlagEncode); }

} // namespace Pelk
