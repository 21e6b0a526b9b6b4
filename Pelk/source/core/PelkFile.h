// Stream over a C standard library FILE: a file opened by name, a file
// descriptor adopted with fdopen, or a command's pipe from popen.
//
// Copying transfers: the copy takes the open file, name and size, and the
// other file is left closed with a new empty record, ready to open again.
// Moving takes the record itself: the moved-from file has none, answers
// isOpened() with false and may only be destroyed or assigned to.
#pragma once

#include "PelkStream.h"

namespace Pelk {

	class File : public Stream {
	public:
		File();
		/// Transfers the open file; the other is left closed.
		File(const File &file);
		/// Takes the record; the other is left without one.
		File(File &&file);
		~File() override;

		File &operator=(const File &file);
		File &operator=(File &&file);

		/// fopen with mode; the size comes from the file system. A directory does not open.
		bool open(const char *name, const char *mode);
		/// Adopts a descriptor with fdopen (closed with the file); the size stays 0.
		bool open(int32_t fd, const char *name, const char *mode);
		/// Runs command through the shell; its output or input is the stream. Name and size stay empty.
		bool popen(const char *command, const char *mode);
		/// Writes to a new temporary file in the directory of name (of the
		/// target of a symbolic link); commit() puts it in name's place, close()
		/// removes it. A device or pipe under name is written in place. The
		/// stream's name is name.
		bool create(const char *name);
		/// Closes a file made by create() and renames it over its target; false
		/// (one Error line) when a write, the close or the rename failed, and
		/// then the temporary is removed and the target left as it was.
		bool commit();
		/// Closes the file, or the pipe (waiting for the command). False (one
		/// Error line) when a write or the close failed: data may be lost.
		bool close();

		Stream *move() override;

		bool isOpened() const override;
		bool isMapped() const override;
		bool isAvailable() const override;
		/// Size at opening time; 0 for a descriptor or a pipe.
		size_t getSize() const override;
		const String &getName() const override;

		size_t tell() override;
		bool seek(size_t offset) override;
		bool seekBack(size_t offset) override;
		bool seekCur(int64_t offset) override;

		const uint8_t *getData() const override;

		size_t read(void *dest, size_t size) override;
		size_t write(const void *src, size_t size) override;
		bool flush() override;

		// queries on names; 0 or false when the name can't be examined

		/// A regular file.
		static bool isFile(const char *name);
		/// Modification time in seconds since the epoch.
		static uint64_t getMTime(const char *name);
		static size_t getSize(const char *name);
		static bool remove(const char *name);

		// files that a shader, a model or a document names

		/// One entry of the working directory that no listing hides: not
		/// empty, no '/' and no leading '.'.
		static bool isPlainName(const char *name);
		/// Opens a plain name for writing, relative to a handle of the working
		/// directory and never through a link: a new file (mode 0644), or a
		/// regular file of the effective user with no second link, truncated.
		/// -1 for any other name or file; nothing is changed then.
		static int32_t openPlain(const char *name);

	private:
		struct FileImpl;

		FileImpl *impl;
	};

} // namespace Pelk
