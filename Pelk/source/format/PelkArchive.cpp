// Archives and the registry of their container formats.
#include <core/PelkLog.h>
#include <core/PelkRegistry.h>
#include <core/PelkSource.h>

#include "PelkArchive.h"

namespace Pelk {

	namespace {

		// format name to registered object; usable from any static constructor
		constinit Registry<Map<String, ArchiveStream*>> archive_stream_names;

		// the lookup key of a name: its extension, or the whole name without one
		String get_key(const String &name) {
			// A bare format name and a file name go through the same lookup: "zip" has no
			// extension and is its own key, and "pack.zip" gives "zip" too.
			String ret = name.extension();
			return (ret.empty()) ? name : ret;
		}

	} // namespace

	/*****************************************************************************\
	 *
	 * ArchiveStream
	 *
	\*****************************************************************************/

	ArchiveStream::ArchiveStream() {
	}

	ArchiveStream::ArchiveStream(const char *name) {
		register_name(name);
	}

	ArchiveStream::ArchiveStream(const InitializerList<const char*> &names) {
		for(const char *name : names) register_name(name);
	}

	ArchiveStream::~ArchiveStream() {
		Registry<Map<String, ArchiveStream*>>::Holder names(archive_stream_names);
		// An object can stand under several names, so the search by object repeats until no entry
		// is left. It starts again after each removal instead of stepping on from the removed
		// entry. An unregistered instance has no entry and falls straight through.
		for(auto it = names->findData(this); it; it = names->findData(this)) names->remove(it);
	}

	void ArchiveStream::register_name(const char *name) {
		if(name == nullptr) return;
		Registry<Map<String, ArchiveStream*>>::Holder names(archive_stream_names);
		// The key is stored as given while check() and get() look up a lower-cased one, so a name
		// registered with capitals would not be found.
		names->append(String(name), this);
	}

	bool ArchiveStream::check(const String &name) {
		String key = get_key(name).lower();
		Registry<Map<String, ArchiveStream*>>::Holder names(archive_stream_names);
		return (bool)names->find(key);
	}

	// Returns the registered object itself, which the caller must not delete. A miss logs an Error
	// line, where check() just answers false.
	ArchiveStream *ArchiveStream::get(const String &name) {
		String key = get_key(name);
		{
			// The inner scope ends the Holder before the miss is logged.
			Registry<Map<String, ArchiveStream*>>::Holder names(archive_stream_names);
			auto it = names->find(key.lower());
			if(it) return it->data;
		}
		Log::printf(Log::Error, "ArchiveStream::get(): can't find \"%s\" archive format\n", key.get());
		return nullptr;
	}

	String ArchiveStream::getFormats() {
		String ret;
		Registry<Map<String, ArchiveStream*>>::Holder names(archive_stream_names);
		for(auto it = names->begin(); it; ++it) {
			ret += '.';
			ret += it->key;
		}
		return ret;
	}

	/*****************************************************************************\
	 *
	 * Archive
	 *
	\*****************************************************************************/

	Archive::Archive() {
	}

	Archive::~Archive() {
		close();
	}

	bool Archive::open(const char *n, const char *type) {
		close();
		Source source;
		// A null name or one that isSource() rejects, such as a directory, skips the opening and
		// leaves source closed. The overload below then takes its name from n.
		if(n && Source::isSource(n) && !source.open(n, true, false)) {
			Log::printf(Log::Error, "Archive::open(): can't open \"%s\" file\n", (n) ? n : "");
			return false;
		}
		return open(source, type, n);
	}

	bool Archive::open(Stream &s, const char *type, const char *n) {
		close();
		// The stream's own name wins over n, and n fills in when the stream is closed or nameless.
		// This must come before the format lookup, which may need the extension of the name.
		if(s.isOpened()) name = s.getName();
		if(name.empty()) name = n;
		ArchiveStream *format = nullptr;
		if(type) format = ArchiveStream::get(String(type));
		// An unregistered type is not fatal: get() logs it, then the extension decides. With type
		// "foo" and the name "a.zip", the archive can still open as "zip".
		if(format == nullptr) format = ArchiveStream::get(name);
		if(format) {
			// The registered object serves as a factory, so each archive reads through an instance
			// of its own and deletes it in close().
			stream = format->instance();
			if(stream && stream->open(s, n)) {
				uint32_t num_files = stream->getNumFiles();
				// The map holds each entry's index in the stream, so lookups by name end in the
				// same indices that the accessors take.
				for(uint32_t i = 0; i < num_files; i++) files.append(stream->getFileName(i), i);
				return true;
			}
		}
		// Logged ahead of close(), which clears the name. That close() also deletes an instance
		// whose open() failed, so isOpened() is false afterwards.
		if(type) Log::printf(Log::Error, "Archive::open(): can't open \"%s\" \"%s\" stream\n", name.get(), type);
		else Log::printf(Log::Error, "Archive::open(): can't open \"%s\" stream\n", name.get());
		close();
		return false;
	}

	// Works on an archive that is not open too, since deleting null does nothing; both open()
	// overloads and the destructor rely on this.
	void Archive::close() {
		name.clear();
		files.clear();
		delete stream;
		stream = nullptr;
	}

	const String &Archive::getName() const {
		PELK_ASSERT(isOpened(), "Archive::getName(): is not opened");
		return name;
	}

	uint32_t Archive::getNumFiles() const {
		PELK_ASSERT(isOpened(), "Archive::getNumFiles(): is not opened");
		return stream->getNumFiles();
	}

	const String &Archive::getFileName(uint32_t index) const {
		PELK_ASSERT(isOpened(), "Archive::getFileName(): is not opened");
		return stream->getFileName(index);
	}

	uint64_t Archive::getFileMTime(uint32_t index) const {
		PELK_ASSERT(isOpened(), "Archive::getFileMTime(): is not opened");
		return stream->getFileMTime(index);
	}

	size_t Archive::getFileSize(uint32_t index) const {
		PELK_ASSERT(isOpened(), "Archive::getFileSize(): is not opened");
		return stream->getFileSize(index);
	}

	// A missing name is a normal answer here and logs nothing, unlike openFile() by name.
	uint32_t Archive::findFile(const char *n) const {
		PELK_ASSERT(isOpened(), "Archive::findFile(): is not opened");
		auto it = files.find(String(n));
		return (it) ? it->data : Maxu32;
	}

	bool Archive::isFile(const char *n) const {
		PELK_ASSERT(isOpened(), "Archive::isFile(): is not opened");
		return (bool)files.find(String(n));
	}

	Stream *Archive::openFile(uint32_t index) {
		PELK_ASSERT(isOpened(), "Archive::openFile(): is not opened");
		return stream->openFile(index);
	}

	Stream *Archive::openFile(const char *n) {
		PELK_ASSERT(isOpened(), "Archive::openFile(): is not opened");
		auto it = files.find(String(n));
		if(!it) {
			Log::printf(Log::Error, "Archive::openFile(): can't find \"%s\" file in \"%s\" archive\n", (n) ? n : "", name.get());
			return nullptr;
		}
		return stream->openFile(it->data);
	}

} // namespace Pelk
