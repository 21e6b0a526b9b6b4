// Image file format registry and the image file operations that use it.
#include <core/PelkFile.h>
#include <core/PelkLog.h>
#include <core/PelkMap.h>
#include <core/PelkRegistry.h>
#include <core/PelkSource.h>
#include <core/PelkStream.h>

#include "PelkImageStream.h"

namespace Pelk {

	namespace {

		// Constant initialised, so it is ready before any constructor runs at startup. Format
		// objects are globals in their own source files, and the order of their constructors
		// across files is not fixed.
		constinit FormatRegistry<ImageStream> registry;

	} // namespace

	/*
	 */
	ImageStream::ImageStream(Flags flags, const char *name, uint32_t magic) : flags(flags) {
		// Only the base part exists while this runs: a virtual call made through the registered
		// pointer before the derived constructor starts would reach the defaults below.
		if(name) register_name(name);
		if(magic) register_magic(magic);
	}

	ImageStream::ImageStream(Flags flags, const InitializerList<const char*> &names, uint32_t magic) : flags(flags) {
		for(const char *name : names) register_name(name);
		if(magic) register_magic(magic);
	}

	ImageStream::ImageStream(Flags flags, const InitializerList<const char*> &names, const InitializerList<uint32_t> &magics) : flags(flags) {
		for(const char *name : names) register_name(name);
		for(uint32_t magic : magics) register_magic(magic);
	}

	ImageStream::~ImageStream() {
		// entries another format took over are not ours any more
		registry.remove(this);
	}

	void ImageStream::register_name(const char *name) {
		registry.appendName(name, this);
	}

	void ImageStream::register_magic(uint32_t magic) {
		registry.appendMagic(magic, this);
	}

	// Null makes the callers use the registered object itself, which is then shared by all calls.
	// A format that keeps state during a call returns a new object here, and the caller deletes
	// it.
	ImageStream *ImageStream::instance() const { return nullptr; }
	// These defaults just fail, so a format overrides only the operations it has. A save-only
	// format found for a load ends here, and read_stream() logs the failure.
	bool ImageStream::info(Stream &, Image &, Image::Flags, uint32_t, Async *) { return false; }
	bool ImageStream::load(Stream &, Image &, Image::Flags, uint32_t, Async *) { return false; }
	bool ImageStream::save(Stream &, const Image &, Image::Flags, uint32_t) { return false; }

	/*
	 */
	ImageStream *ImageStream::get(const String &name, uint32_t magic) {
		return registry.get(name, magic, "ImageStream", "image");
	}

	bool ImageStream::check(const String &name, uint32_t magic) {
		ImageStream *format = registry.find(name, magic);
		// The flag matters: a format registered with FlagSave alone is found by name but still
		// gives false.
		return (format && (format->flags & FlagLoad));
	}

	String ImageStream::getLoadFormats() { return registry.getNames(FlagLoad); }
	String ImageStream::getSaveFormats() { return registry.getNames(FlagSave); }

	/*
	 */
	Image::Image(const char *name, Flags flags, uint32_t offset) {
		// The result is dropped, so failure does not reach the caller as a value. The null async
		// means the format gets no task pool.
		load(name, flags, offset, nullptr);
	}

	Image::Image(Stream &stream, Flags flags, uint32_t offset) {
		load(stream, flags, offset, nullptr);
	}

	// load and info differ only in the format call and their messages
	static bool read_stream(bool info, Stream &stream, Image &image, Image::Flags flags, uint32_t offset, Async *async) {
		const char *op = (info) ? "info" : "load";
		// Cleared before anything can fail, so the early return below never leaves the previous
		// contents. This holds for info too.
		image.clear();
		const String &name = stream.getName();
		uint32_t magic = 0;
		if(!FormatRegistry<ImageStream>::readMagic(stream, "Image", op, magic)) return false;
		ImageStream *format = ImageStream::get(name, magic);
		ImageStream *instance = (format) ? format->instance() : nullptr;
		ImageStream *object = (instance) ? instance : format;
		bool ret = false;
		if(object) {
			ret = FormatRegistry<ImageStream>::call("Image", op, name, [&] {
				return (info) ? object->info(stream, image, flags, offset, async) : object->load(stream, image, flags, offset, async);
			});
		}
		// A missing format and a failed call both arrive here. A load with magic 0 leaves the
		// number out of the message, while info prints it even then, as 0x00000000.
		if(!ret) {
			if(info || magic) Log::printf(Log::Error, "Image::%s(): can't %s \"%s\" 0x%08x stream\n", op, op, name.get(), magic);
			else Log::printf(Log::Error, "Image::load(): can't load \"%s\" stream\n", name.get());
		}
		// Delete instance, never object: object may be the registered global. Null is fine for
		// delete.
		delete instance;
		return ret;
	}

	static bool read_file(bool info, const char *name, Image &image, Image::Flags flags, uint32_t offset, Async *async) {
		// Needed here as well, since a failed open returns before read_stream() clears the image.
		image.clear();
		Source source;
		if(name == nullptr || !source.open(name, true, false)) {
			Log::printf(Log::Error, "Image::%s(): can't open \"%s\" file\n", (info) ? "info" : "load", (name) ? name : "");
			return false;
		}
		return read_stream(info, source, image, flags, offset, async);
	}

	bool Image::load(const char *name, Flags flags, uint32_t offset, Async *async) {
		return read_file(false, name, *this, flags, offset, async);
	}

	bool Image::load(Stream &stream, Flags flags, uint32_t offset, Async *async) {
		return read_stream(false, stream, *this, flags, offset, async);
	}

	bool Image::info(const char *name, Flags flags, uint32_t offset, Async *async) {
		return read_file(true, name, *this, flags, offset, async);
	}

	bool Image::info(Stream &stream, Flags flags, uint32_t offset, Async *async) {
		return read_stream(true, stream, *this, flags, offset, async);
	}

	bool Image::save(const char *name, Flags flags, uint32_t quality) const {
		PELK_ASSERT(isAllocated(), "Image::save(): image is not allocated");
		// Tested before the file is created, so an empty image never touches the target.
		if(!isAllocated()) {
			Log::printf(Log::Error, "Image::save(): image is not allocated\n");
			return false;
		}
		// a failed save leaves the old file: the new one is put in place at the end
		File file;
		if(name == nullptr || !file.create(name)) {
			Log::printf(Log::Error, "Image::save(): can't create \"%s\" file\n", (name) ? name : "");
			return false;
		}
		// No message here because the stream overload has already logged one. Returning without
		// commit() is what keeps the old file.
		if(!save(file, flags, quality)) return false;
		if(!file.commit()) {
			Log::printf(Log::Error, "Image::save(): can't write \"%s\" file\n", name);
			return false;
		}
		return true;
	}

	bool Image::save(Stream &stream, Flags flags, uint32_t quality) const {
		PELK_ASSERT(isAllocated(), "Image::save(): image is not allocated");
		// formats read the data: an image without storage is refused in every build
		if(!isAllocated()) {
			Log::printf(Log::Error, "Image::save(): image is not allocated\n");
			return false;
		}
		// Nothing is read when saving, so there is no magic and the stream's name alone picks the
		// format.
		ImageStream *format = ImageStream::get(stream.getName(), 0);
		ImageStream *instance = (format) ? format->instance() : nullptr;
		ImageStream *object = (instance) ? instance : format;
		// Without a format the && stops before the call, and ret is false.
		bool ret = (object && FormatRegistry<ImageStream>::call("Image", "save", stream.getName(), [&] { return object->save(stream, *this, flags, quality); }));
		if(!ret) Log::printf(Log::Error, "Image::save(): can't save \"%s\" stream\n", stream.getName().get());
		delete instance;
		return ret;
	}

} // namespace Pelk
