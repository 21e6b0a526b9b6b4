// Base of the image file formats and their registry. A format is one global
// object of a derived class: its base constructor registers it under its file
// extensions and magic numbers, and its destructor removes it again.
#pragma once

#include "PelkImage.h"

namespace Pelk {

	class ImageStream {

		public:

			enum Flags : uint32_t {
				FlagNone = 0,
				FlagLoad = 1 << 0,
				FlagSave = 1 << 1,
				FlagLoadSave = FlagLoad | FlagSave,
			};

			/// Registers name (none when null) and magic (none when 0).
			ImageStream(Flags flags, const char *name, uint32_t magic = 0);
			ImageStream(Flags flags, const InitializerList<const char*> &names, uint32_t magic = 0);
			ImageStream(Flags flags, const InitializerList<const char*> &names, const InitializerList<uint32_t> &magics);
			virtual ~ImageStream();

			ImageStream(const ImageStream&) = delete;
			ImageStream &operator=(const ImageStream&) = delete;

			/// An object for one call, or null to use the registered object.
			virtual ImageStream *instance() const;

			virtual bool info(Stream &stream, Image &image, Image::Flags flags, uint32_t offset, Async *async);
			virtual bool load(Stream &stream, Image &image, Image::Flags flags, uint32_t offset, Async *async);
			virtual bool save(Stream &stream, const Image &image, Image::Flags flags, uint32_t quality);

			Flags getFlags() const { return flags; }

			/// The format for a file name (by its lower-cased extension, or the
			/// whole name without one) or, for an empty name, a little-endian magic.
			static ImageStream *get(const String &name, uint32_t magic);
			/// Whether a format that loads is registered for the name or magic.
			static bool check(const String &name, uint32_t magic);

			/// Registered extensions, each behind a dot, in ascending order.
			static String getLoadFormats();
			static String getSaveFormats();

		private:

			void register_name(const char *name);
			void register_magic(uint32_t magic);

			Flags flags;
	};

} // namespace Pelk
