// Read-only archives: the entries of a ZIP file, a TAR file (also gzip
// compressed) or a directory tree, listed by name and opened as streams.
//
// The container formats are plug-ins: a global object of a class derived
// from ArchiveStream registers under its names (lower-case extensions) and
// unregisters when destroyed; an archive asks the registered object for a
// fresh instance(). Entry names are kept as stored and are never used as
// paths on the file system.
#pragma once

#include <core/PelkMap.h>
#include <core/PelkStream.h>
#include <core/PelkString.h>

namespace Pelk {

	class ArchiveStream {
	public:
		virtual ~ArchiveStream();

		/// A new format object of the same kind, owned by the caller.
		virtual ArchiveStream *instance() const = 0;

		/// Lists the entries of the container; takes over the stream.
		virtual bool open(Stream &stream, const char *name) = 0;

		virtual uint32_t getNumFiles() const = 0;
		virtual const String &getFileName(uint32_t index) const = 0;
		/// Seconds since 1970.
		virtual uint64_t getFileMTime(uint32_t index) const = 0;
		virtual size_t getFileSize(uint32_t index) const = 0;
		/// New heap stream over the entry's bytes, owned by the caller; null on failure.
		virtual Stream *openFile(uint32_t index) = 0;

		/// The format of a name: its lower-cased extension, or the whole name without one.
		static bool check(const String &name);
		static ArchiveStream *get(const String &name);
		/// Every registered name behind a period, in ascending order (".asset.gz.tar.tgz.zip").
		static String getFormats();

	protected:
		/// An unregistered object (instances).
		ArchiveStream();
		/// Registers the object under each name.
		explicit ArchiveStream(const char *name);
		explicit ArchiveStream(const InitializerList<const char*> &names);

	private:
		ArchiveStream(const ArchiveStream&) = delete;
		ArchiveStream &operator=(const ArchiveStream&) = delete;

		void register_name(const char *name);
	};

	class Archive {
	public:
		Archive();
		~Archive();

		/// Opens the container file (a directory passes a closed stream, for "asset").
		bool open(const char *name, const char *type = nullptr);
		/// The format is type when registered, else the extension of the name.
		bool open(Stream &stream, const char *type = nullptr, const char *name = nullptr);
		void close();

		bool isOpened() const { return (stream != nullptr); }
		const String &getName() const;

		uint32_t getNumFiles() const;
		const String &getFileName(uint32_t index) const;
		uint64_t getFileMTime(uint32_t index) const;
		size_t getFileSize(uint32_t index) const;

		/// Index of the entry, Maxu32 when absent; a repeated name maps to its last entry.
		uint32_t findFile(const char *name) const;
		bool isFile(const char *name) const;

		/// New heap stream owned by the caller; null on failure. May be called
		/// from several threads at once.
		Stream *openFile(uint32_t index);
		Stream *openFile(const char *name);

	private:
		Archive(const Archive&) = delete;
		Archive &operator=(const Archive&) = delete;

		String name;
		Map<String, uint32_t> files;
		ArchiveStream *stream = nullptr;
	};

} // namespace Pelk
