// Base of the block-format coders and their registry. A coder is one global
// object of a derived class: its base constructor registers it under the
// block formats it handles, and its destructor removes it again.
#pragma once

#include "PelkImage.h"

namespace Pelk {

	class ImageCoder {

		public:

			enum Flags : uint32_t {
				FlagNone = 0,
				FlagDecode = 1 << 0,
				FlagEncode = 1 << 1,
				FlagDecodeEncode = FlagDecode | FlagEncode,
			};

			/// Registers the coder; a format that has a coder gets the new one.
			ImageCoder(Flags flags, Format format);
			ImageCoder(Flags flags, const InitializerList<Format> &formats);
			virtual ~ImageCoder();

			ImageCoder(const ImageCoder&) = delete;
			ImageCoder &operator=(const ImageCoder&) = delete;

			/// A pixel image decoded from a block image; format is the wanted pixel
			/// format or FormatUnknown, and the result may be in another one.
			virtual Image decode(Format format, const Image &image, Image::Flags flags, Async *async);
			/// A block image of the registered format from a pixel image.
			virtual Image encode(Format format, const Image &image, Image::Flags flags, Async *async);

			Flags getFlags() const { return flags; }

			/// Whether a coder is registered for the format; silent.
			static bool check(Format format);
			/// The coder of the format, null with an Error line when there is none.
			static ImageCoder *get(Format format);

			/// Registered formats, each behind a dot, in ascending format order.
			static String getDecodeFormats();
			static String getEncodeFormats();

		private:

			Flags flags;
	};

} // namespace Pelk
