// Read-only archives: the entries of a ZIP file, a TAR file (also gzip
// compressed, "gz" and "tgz") or a directory tree ("asset"), listed by name
// and opened as streams. Entry names are kept as stored.
//
// Applications add container formats of their own by deriving from
// ArchiveStream and declaring one global object that registers under its
// names (lower-case extensions):
//
//     class MyFormat : public Norvane::ArchiveStream {
//     public:
//         MyFormat() {}
//         explicit MyFormat(const char *name) : ArchiveStream(name) {}
//         ArchiveStream *instance() const override { return new MyFormat(); }
//         void destructor(ArchiveStream *stream) const override { delete stream; }
//         ...
//     };
//     static MyFormat my_format("pak");
#pragma once

#include <initializer_list>

#include <core/NorvaneStream.h>
#include <core/NorvaneString.h>

namespace Norvane {

	class NORVANE_API Archive {
	public:
		Archive();
		virtual ~Archive();
		virtual const char *getClassName() const;

		/// Opens the container file; a directory opens with type "asset".
		bool open(const char *name, const char *type = nullptr);
		bool open(const String &name, const char *type = nullptr);
		/// Takes the stream over; the archive takes the stream's name.
		bool open(Stream &stream, const char *type = nullptr);
		void close();

		bool isOpened() const;
		String getName() const;

		uint32_t getNumFiles() const;
		String getFileName(uint32_t index) const;
		/// Seconds since 1970.
		uint64_t getFileMTime(uint32_t index) const;
		size_t getFileSize(uint32_t index) const;

		/// Index of the entry, Maxu32 when absent; a repeated name maps to its last entry.
		uint32_t findFile(const char *name) const;
		uint32_t findFile(const String &name) const;
		bool isFile(const char *name) const;
		bool isFile(const String &name) const;

		/// A stream owning the entry's bytes; an empty handle on failure.
		/// May be called from several threads at once.
		Stream openFile(const char *name);
		Stream openFile(const String &name);
		Stream openFile(uint32_t index);

	private:
		Archive(const Archive&) = delete;
		Archive &operator=(const Archive&) = delete;

		struct ArchiveImpl;
		alignas(void*) unsigned char reserved[8 * sizeof(void*)];
	};

	class NORVANE_API ArchiveStream {
	public:
		virtual ~ArchiveStream();
		virtual const char *getClassName() const;

		/// A new object of the format for one archive.
		virtual ArchiveStream *instance() const = 0;
		/// Deletes an object made by instance().
		virtual void destructor(ArchiveStream *stream) const = 0;

		virtual bool open(Stream &stream, const char *name) = 0;
		virtual uint32_t getNumFiles() const = 0;
		virtual const String &getFileName(uint32_t index) const = 0;
		virtual uint64_t getFileMTime(uint32_t index) const = 0;
		virtual size_t getFileSize(uint32_t index) const = 0;
		virtual Stream openFile(uint32_t index) = 0;

		/// A format is registered for the name's extension (or the whole name without one).
		static bool check(const String &name);
		/// Every registered name behind a period, in ascending order.
		static String getFormats();

		struct ArchiveStreamImpl;

	protected:
		/// An unregistered object (instances).
		ArchiveStream();
		/// Registers the object under each name until it is destroyed.
		explicit ArchiveStream(const char *name);
		explicit ArchiveStream(const std::initializer_list<const char*> &names);

	private:
		ArchiveStream(const ArchiveStream&) = delete;
		ArchiveStream &operator=(const ArchiveStream&) = delete;

		alignas(void*) unsigned char reserved[3 * sizeof(void*)];
	};

} // namespace Norvane
