// Mesh file format registry, the mesh file operations that use it, and the
// check of file names found inside models.
#include <cstdlib>
#include <cstring>

#include <core/PelkFile.h>
#include <core/PelkLog.h>
#include <core/PelkMap.h>
#include <core/PelkRegistry.h>
#include <core/PelkSource.h>
#include <core/PelkStream.h>

#include "PelkMeshStream.h"

namespace Pelk {

	namespace {

		// constinit guarantees that the registry exists before any constructor runs. Formats are
		// global objects in other source files, whose construction order is unspecified, and they
		// register from their constructors.
		constinit FormatRegistry<MeshStream> registry;

		using Info = MeshStream::FormatInfo;

		// Indexed by MeshStream::Format, so the rows must stay in the order of that enum. A 0
		// marks an unused magic slot.
		const Info formats[MeshStream::NumFormats] = {
			{ "MeshStream3DS", { "3ds" }, { 0 }, MeshStream::FlagLoad, Mesh::BasisUnknown, false },
			{ "MeshStreamDAE", { "dae" }, { 0 }, MeshStream::FlagLoadSave, Mesh::BasisUnknown, true },
			{ "MeshStreamFBX7", { "fbx" }, { 0x6479614Bu }, MeshStream::FlagLoad, Mesh::BasisUnknown, true },
			{ "MeshStreamFLT", { "flt" }, { 0 }, MeshStream::FlagLoad, Mesh::BasisUnknown, true },
			{ "MeshStreamGLTF", { "gltf", "glb" }, { 0x46546C67u }, MeshStream::FlagLoadSave, Mesh::BasisYUpRight, true },
			{ "MeshStreamLWO", { "lwo" }, { 0 }, MeshStream::FlagLoad, Mesh::BasisUnknown, false },
			{ "MeshStreamMESH", { "mesh" }, { 0x6873656Du }, MeshStream::FlagLoadSave, Mesh::BasisZUpRight, false },
			{ "MeshStreamOBJ", { "obj" }, { 0 }, MeshStream::FlagLoadSave, Mesh::BasisUnknown, false },
			{ "MeshStreamPLY", { "ply" }, { 0x0A796C70u }, MeshStream::FlagLoad, Mesh::BasisUnknown, false },
			{ "MeshStreamSTL", { "stl" }, { 0x696C6F73u }, MeshStream::FlagLoadSave, Mesh::BasisUnknown, false },
			{ "MeshStreamUSD", { "usd", "usda", "usdc", "usdz" }, { 0x64737523u, 0x2D525850u }, MeshStream::FlagLoadSave, Mesh::BasisUnknown, true },
		};

	} // namespace

	/*
	 */
	MeshStream::MeshStream() {

	}

	MeshStream::MeshStream(Flags flags, const char *name, uint32_t magic) : flags(flags) {
		if(name) register_name(name);
		if(magic) register_magic(magic);
	}

	MeshStream::MeshStream(Flags flags, const InitializerList<const char*> &names, uint32_t magic) : flags(flags) {
		for(const char *name : names) register_name(name);
		if(magic) register_magic(magic);
	}

	MeshStream::MeshStream(Flags flags, const InitializerList<const char*> &names, const InitializerList<uint32_t> &magics) : flags(flags) {
		for(const char *name : names) register_name(name);
		for(uint32_t magic : magics) register_magic(magic);
	}

	// Flags, names and magics come from the table row, so a built-in format's constructor passes
	// only its enum value. The table holds constants only and is therefore readable while other
	// files' globals are still being constructed.
	MeshStream::MeshStream(Format format) {
		PELK_ASSERT(format < NumFormats, "MeshStream::MeshStream(): invalid format");
		const Info &info = formats[format];
		flags = info.flags;
		for(const char *name : info.names) register_name(name);
		for(uint32_t magic : info.magics) {
			// Both slots are visited: FormatUSD registers two magics, FormatGLTF one, and
			// Format3DS none.
			if(magic) register_magic(magic);
		}
	}

	MeshStream::~MeshStream() {
		// entries another format took over are not ours any more
		registry.remove(this);
	}

	void MeshStream::register_name(const char *name) {
		// this is stored while the derived part of the object is not constructed yet. A virtual
		// call made from here would reach the base versions below.
		registry.appendName(name, this);
	}

	void MeshStream::register_magic(uint32_t magic) {
		registry.appendMagic(magic, this);
	}

	// The base versions are the answers of a format that lacks a feature: null makes the callers
	// use the registered object, and false ends in their error message. A derived class overrides
	// only what it supports.
	MeshStream *MeshStream::instance() const { return nullptr; }
	Mesh::Basis MeshStream::getBasis() const { return Mesh::BasisUnknown; }
	bool MeshStream::info(Stream &, Mesh &, Mesh::Flags, Async *) { return false; }
	bool MeshStream::load(Stream &, Mesh &, Mesh::Flags, Async *) { return false; }
	bool MeshStream::save(Stream &, const Mesh &, Mesh::Flags) { return false; }

	const MeshStream::FormatInfo &MeshStream::getFormatInfo(Format format) {
		PELK_ASSERT(format < NumFormats, "MeshStream::getFormatInfo(): invalid format");
		// Where the assertion does not stop the program, an out-of-range value yields the first
		// row, so the returned reference stays valid.
		return formats[(format < NumFormats) ? (uint32_t)format : 0u];
	}

	/*
	 */
	MeshStream *MeshStream::get(const String &name, uint32_t magic) {
		return registry.get(name, magic, "MeshStream", "mesh");
	}

	bool MeshStream::check(const String &name, uint32_t magic) {
		MeshStream *format = registry.find(name, magic);
		// A format that can only save counts as absent here.
		return (format && (format->flags & FlagLoad));
	}

	String MeshStream::getLoadFormats() { return registry.getNames(FlagLoad); }
	String MeshStream::getSaveFormats() { return registry.getNames(FlagSave); }

	/*
	 */
	// load and info differ only in the format call and their messages
	static bool read_stream(bool info, Stream &stream, Mesh &mesh, Mesh::Flags flags, Async *async) {
		const char *op = (info) ? "info" : "load";
		// Emptied before the first return, so a failed read never leaves the previous content
		// behind.
		mesh.clear();
		const String &name = stream.getName();
		uint32_t magic = 0;
		if(!FormatRegistry<MeshStream>::readMagic(stream, "Mesh", op, magic)) return false;
		MeshStream *format = MeshStream::get(name, magic);
		MeshStream *instance = (format) ? format->instance() : nullptr;
		// object is only borrowed. It is either the per-call instance, deleted at the end, or the
		// registered format, which must not be deleted here.
		MeshStream *object = (instance) ? instance : format;
		bool ret = false;
		if(object) {
			ret = FormatRegistry<MeshStream>::call("Mesh", op, name, [&] {
				return (info) ? object->info(stream, mesh, flags, async) : object->load(stream, mesh, flags, async);
			});
		}
		// ret is still false when no format was found, so an unknown format and a failed read
		// share this message. The magic is printed only when there is one.
		if(!ret) {
			if(magic) Log::printf(Log::Error, "Mesh::%s(): can't %s \"%s\" 0x%08x stream\n", op, op, name.get(), magic);
			else Log::printf(Log::Error, "Mesh::%s(): can't %s \"%s\" stream\n", op, op, name.get());
		}
		delete instance;
		return ret;
	}

	static bool read_file(bool info, const char *name, Mesh &mesh, Mesh::Flags flags, Async *async) {
		// Cleared here as well, because a failed open returns without reaching read_stream().
		mesh.clear();
		Source source;
		if(name == nullptr || !source.open(name, true, false)) {
			Log::printf(Log::Error, "Mesh::%s(): can't open \"%s\" file\n", (info) ? "info" : "load", (name) ? name : "");
			return false;
		}
		return read_stream(info, source, mesh, flags, async);
	}

	bool Mesh::info(const char *name, Flags flags, Async *async) {
		return read_file(true, name, *this, flags, async);
	}

	bool Mesh::info(Stream &stream, Flags flags, Async *async) {
		return read_stream(true, stream, *this, flags, async);
	}

	bool Mesh::load(const char *name, Flags flags, Async *async) {
		return read_file(false, name, *this, flags, async);
	}

	bool Mesh::load(Stream &stream, Flags flags, Async *async) {
		return read_stream(false, stream, *this, flags, async);
	}

	bool Mesh::save(const char *name, Flags flags) const {
		// no file is created (or truncated) for a name no format saves
		MeshStream *format = (name) ? MeshStream::get(String(name), 0) : nullptr;
		// The lookup passes magic 0: a file still to be written has no content to recognise, so
		// its name alone decides.
		if(format == nullptr || (format->getFlags() & MeshStream::FlagSave) == 0) {
			Log::printf(Log::Error, "Mesh::save(): can't save \"%s\" stream\n", (name) ? name : "");
			return false;
		}
		// a failed save leaves the old file: the new one is put in place at the end
		File file;
		if(!file.create(name)) {
			Log::printf(Log::Error, "Mesh::save(): can't create \"%s\" file\n", name);
			return false;
		}
		// The stream overload looks the format up again by the stream's name and logs its own
		// failure, so nothing is printed here. Returning now skips commit().
		if(!save(file, flags)) return false;
		if(!file.commit()) {
			Log::printf(Log::Error, "Mesh::save(): can't write \"%s\" file\n", name);
			return false;
		}
		return true;
	}

	bool Mesh::save(Stream &stream, Flags flags) const {
		// FlagSave is not tested on this path. A format that keeps the base save() returns false
		// and ends in the message below.
		MeshStream *format = MeshStream::get(stream.getName(), 0);
		MeshStream *instance = (format) ? format->instance() : nullptr;
		MeshStream *object = (instance) ? instance : format;
		bool ret = false;
		if(object) {
			ret = FormatRegistry<MeshStream>::call("Mesh", "save", stream.getName(), [&] {
				// a copy in the format's basis; the mesh stays as it is
				Basis basis = object->getBasis();
				// The copy is made only when the bases differ: a BasisZUpRight mesh saved by a
				// BasisYUpRight format is converted, while one already in BasisYUpRight is written
				// directly.
				if(basis == BasisUnknown || basis == getBasis()) return object->save(stream, *this, flags);
				Mesh copy(this);
				copy.setBasis(basis);
				return object->save(stream, copy, flags);
			});
		}
		if(!ret) Log::printf(Log::Error, "Mesh::save(): can't save \"%s\" stream\n", stream.getName().get());
		delete instance;
		return ret;
	}

	/*
	 */
	// a scheme as URIs start with: a letter, then letters, digits, '+', '-' or '.', then ':'
	static bool has_scheme(const String &name) {
		const char *s = name.get();
		// An empty name fails here, as its first character is the terminator. "data:x" is a
		// scheme, and so is the drive letter of "C:/a.png"; "tex/a:b" is not, because '/' ends the
		// scan before the colon.
		if(!((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'))) return false;
		for(uint32_t i = 1; s[i]; i++) {
			char c = s[i];
			if(c == ':') return true;
			bool letter = ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
			bool digit = (c >= '0' && c <= '9');
			if(!letter && !digit && c != '+' && c != '-' && c != '.') return false;
		}
		return false;
	}

	bool MeshStream::isOutside(const String &name) {
		// Counts how many directories the walk is below its start. "a/../b" goes 1, 0, 1 and stays
		// inside; "a/../../b" goes 1, 0, -1 and is outside. The first dip below 0 decides, even if
		// later parts would climb back in.
		int64_t depth = 0;
		const char *s = name.get();
		for(uint32_t i = 0; s[i];) {
			uint32_t end = i;
			while(s[end] && s[end] != '/' && s[end] != '\\') end++;
			uint32_t len = end - i;
			if(len == 2 && s[i] == '.' && s[i + 1] == '.') {
				if(--depth < 0) return true;
			} else if(len && !(len == 1 && s[i] == '.')) {
				// Empty parts and "." do not count, so "a//./b" has depth 2. Counting them would
				// let a later ".." go unnoticed.
				depth++;
			}
			// Steps over the separator, but stays on the terminator so that the loop ends.
			i = (s[end]) ? end + 1 : end;
		}
		return false;
	}

	bool MeshStream::isBelow(const String &directory, const String &file) {
		// With a null buffer realpath() allocates the result, which is why both paths are freed
		// below.
		char *real_file = realpath(file.get(), nullptr);
		if(real_file == nullptr) return true;
		char *real_directory = realpath(directory.empty() ? "." : directory.get(), nullptr);
		bool ret = false;
		if(real_directory) {
			size_t length = strlen(real_directory);
			// A length of 1 is the root directory, which contains every absolute path and has no
			// further '/' to test. Otherwise the '/' after the prefix matters:
			// "/data/carpet/a.png" starts with "/data/car", but has 'p' at index 9 and is not
			// below it.
			if(length == 1) ret = true;
			else ret = (strncmp(real_file, real_directory, length) == 0 && real_file[length] == '/');
		}
		free(real_directory);
		free(real_file);
		return ret;
	}

	MeshStream::FileStatus MeshStream::findFile(const String &model, const char *name, size_t len, String &path, Log::Level level) {
		path.clear();
		// A null name becomes an empty one, which is refused after decoding.
		if(name == nullptr) len = 0;
		for(size_t i = 0; i < len; i++) {
			// a NUL byte, also as an escape
			if(name[i] == '\0' || (name[i] == '%' && i + 2 < len && name[i + 1] == '0' && name[i + 2] == '0')) {
				// path keeps the part before the NUL: "a%00.png" gives "a".
				path = String(name, (uint32_t)i);
				Log::printf(level, "MeshStream::findFile(): invalid \"%s\" file name\n", path.get());
				return FileRefused;
			}
		}
		// String lengths are 32-bit, so a longer name would be cut by the cast below. path stays
		// empty in this case.
		if(len >= Maxu32) {
			Log::printf(level, "MeshStream::findFile(): invalid file name\n");
			return FileRefused;
		}
		// The checks from here on judge the decoded text, so "%2e%2e/a.png" is treated as
		// "../a.png". path holds that text until a file is found, which gives the later failures
		// their documented result.
		String decoded = String::fromUrl(name, (uint32_t)len);
		path = decoded;
		// escapes may have spelled a NUL byte
		if(strlen(decoded.get()) != decoded.size()) {
			path = String(decoded.get());
			Log::printf(level, "MeshStream::findFile(): invalid \"%s\" file name\n", path.get());
			return FileRefused;
		}
		if(decoded.empty() || has_scheme(decoded)) {
			Log::printf(level, "MeshStream::findFile(): invalid \"%s\" file name\n", decoded.get());
			return FileRefused;
		}
		// the name stays below the model's directory, even one starting with '/'
		if(isOutside(decoded)) {
			Log::printf(Log::Warning, "MeshStream::findFile(): \"%s\" is outside of the \"%s\" directory\n", decoded.get(), model.dirname().get());
			return FileOutside;
		}
		const char *relative = decoded.get();
		while(*relative == '/') relative++;
		// The separator is added only to a directory that lacks one. An empty directory gets none,
		// since that would turn the relative name into an absolute one.
		String file = model.dirname();
		if(!file.empty() && file.get()[file.size() - 1] != '/') file += '/';
		file += relative;
		file = file.pathname();
		// no directory, device or pipe: a reader would fail or block on it
		if(!Source::isSource(file.get())) {
			Log::printf(level, "MeshStream::findFile(): can't find \"%s\" file\n", file.get());
			return FileRefused;
		}
		// isOutside() judged only the text. A link inside the model's directory that points
		// elsewhere passes that test and is caught here, once the file is known to exist.
		if(!isBelow(model.dirname(), file)) {
			Log::printf(Log::Warning, "MeshStream::findFile(): \"%s\" is outside of the \"%s\" directory\n", decoded.get(), model.dirname().get());
			return FileOutside;
		}
		path = file;
		return FileFound;
	}

	bool MeshStream::readFile(const String &model, const String &name, Array<uint8_t> &data, String &path, Log::Level level) {
		data.clear();
		// findFile() has already logged the reason. A file outside the directory fails like a
		// missing one, with path still set for the caller.
		if(findFile(model, name, path, level) != FileFound) return false;
		Source source;
		if(!source.open(path.get(), true, false)) {
			Log::printf(Log::Error, "MeshStream::readFile(): can't open \"%s\" file\n", path.get());
			return false;
		}
		size_t size = source.getSize();
		data.resize(size);
		// An empty file succeeds with empty data and no read. A short read is a failure, and data
		// is cleared so that no partly filled buffer is returned.
		if(size && source.read(data.get(), size) != size) {
			Log::printf(Log::Error, "MeshStream::readFile(): can't read \"%s\" file\n", path.get());
			data.clear();
			return false;
		}
		return true;
	}

} // namespace Pelk
