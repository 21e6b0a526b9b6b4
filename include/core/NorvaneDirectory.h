// Directory listings and the operations on files and directories by path.
//
// A listing holds the regular files and the subdirectories of one directory,
// optionally of the whole tree below it, sorted by name in byte order, with
// names relative to the listed directory ("a", "a/b", "a/b/c.txt"):
//
//     Norvane::Directory directory;
//     if(directory.open("assets", true)) {
//         for(uint32_t i = 0; i < directory.getNumFiles(); i++) {
//             Norvane::Log::printf("%s %zu\n", directory.getFileName(i).get(), directory.getFileSize(i));
//         }
//     }
//
// Symbolic links are followed (a link to a file is listed as a file), but a
// recursive listing never enters a directory already on its path, so link
// cycles end. Pipes, devices, sockets and dangling links are not listed.
// Recursive removal removes links as links and never follows them.
//
// Attributes come from the owner's permission bits only; Hidden and
// Temporary are never reported. Times are seconds since 1970. Failures
// return false, 0 or an empty value and log one Error line; isFile and
// isDirectory only answer false.
#pragma once

#include "NorvaneArray.h"
#include "NorvaneHandle.h"
#include "NorvaneString.h"

namespace Norvane {

	class NORVANE_API Directory {
		NORVANE_HANDLE(Directory)
	public:
		enum Attributes : uint32_t {
			AttributeNone = 0,
			AttributeRead = 1 << 0,
			AttributeWrite = 1 << 1,
			AttributeHidden = 1 << 2,
			AttributeExecute = 1 << 3,
			AttributeTemporary = 1 << 4,
			NumAttributes = 5,
		};

		// listing

		/// Lists the directory, with children the whole tree below it.
		bool open(const char *name, bool children = false);
		bool open(const String &name, bool children = false);
		void close();

		bool isOpened() const;
		/// The path given to open.
		String getName() const;

		uint32_t getNumFiles() const;
		String getFileName(uint32_t index) const;
		Attributes getFileAttributes(uint32_t index) const;
		uint64_t getFileCTime(uint32_t index) const;
		uint64_t getFileATime(uint32_t index) const;
		uint64_t getFileMTime(uint32_t index) const;
		size_t getFileSize(uint32_t index) const;
		const Array<String> getFiles() const;

		uint32_t getNumDirectories() const;
		String getDirectoryName(uint32_t index) const;
		Attributes getDirectoryAttributes(uint32_t index) const;
		uint64_t getDirectoryCTime(uint32_t index) const;
		/// Files in the whole subtree of a recursive listing, else 0.
		uint32_t getDirectorySize(uint32_t index) const;
		const Array<String> getDirectories() const;

		// files by path (links followed)

		static bool isFile(const char *name);
		static bool isFile(const String &name);
		static bool isDirectory(const char *name);
		static bool isDirectory(const String &name);

		static Attributes getFileAttributes(const char *name);
		/// Sets or clears the owner's read, write and execute bits; the other bits stay.
		static bool setFileAttributes(const char *name, uint32_t attributes);

		static uint64_t getFileMTime(const char *name);
		static uint64_t getFileATime(const char *name);
		static uint64_t getFileCTime(const char *name);
		/// Sets the modification time and keeps the access time.
		static bool setFileMTime(const char *name, uint64_t time);

		static size_t getFileSize(const char *name);
		static size_t getFileSize(const String &name);

		/// Removes a file or an empty directory.
		static bool removeFile(const char *name);
		static bool removeFile(const String &name);
		/// Copies the content; with attributes also the attributes. Times are not copied.
		static bool copyFile(const char *name, const char *new_name, bool attributes = true);
		static bool copyFile(const String &name, const String &new_name, bool attributes = true);

		static bool changeDirectory(const char *name);
		static bool changeDirectory(const String &name);
		/// With children also every missing parent.
		static bool createDirectory(const char *name, bool children = false);
		static bool createDirectory(const String &name, bool children = false);
		/// With children the whole tree first.
		static bool removeDirectory(const char *name, bool children = false);
		static bool removeDirectory(const String &name, bool children = false);
		/// Copies the tree below name into the new directory new_name.
		static bool copyDirectory(const char *name, const char *new_name, bool attributes = true);
		static bool copyDirectory(const String &name, const String &new_name, bool attributes = true);
		static bool rename(const char *name, const char *new_name);
		static bool rename(const String &name, const String &new_name);

		// well-known directories

		static String getCurrentDirectory();
		/// The HOME variable.
		static String getHomeDirectory();
		static String getTempDirectory();
		static String getConfigDirectory();
		/// What "xdg-user-dir DOCUMENTS" prints, without a trailing '/'; else the home directory.
		static String getDocumentsDirectory();
		/// The one name "/".
		static Array<String> getDriveNames();
	};

} // namespace Norvane
