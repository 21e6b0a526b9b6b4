// Directory listings and the operations on files and directories by path.
//
// A listing holds the regular files and the subdirectories of one directory,
// optionally of the whole tree below it, sorted by name in byte order. Names
// are relative to the listed directory ("a", "a/b", "a/b/c.txt"). Symbolic
// links are followed when listing (a link to a file is a file), except that a
// recursive listing never enters a directory that is already on its path, so
// link cycles end. Entries that are neither regular files nor directories
// (pipes, devices, sockets, dangling links) are not listed.
//
// Attributes come from the owner's permission bits only: Read S_IRUSR,
// Write S_IWUSR, Execute S_IXUSR; Hidden and Temporary are never reported.
// Times are seconds since 1970.
#pragma once

#include <core/PelkArray.h>
#include <core/PelkString.h>

namespace Pelk {

	class Directory {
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

		Directory();
		~Directory();

		// listing

		/// Lists the directory, with children the whole tree below it.
		bool open(const char *name, bool children = false);
		/// Empties the listing; the storage stays.
		void close();

		bool isOpened() const;
		/// The path given to open.
		const String &getName() const;

		uint32_t getNumFiles() const;
		const String &getFileName(uint32_t index) const;
		Attributes getFileAttributes(uint32_t index) const;
		uint64_t getFileCTime(uint32_t index) const;
		uint64_t getFileATime(uint32_t index) const;
		uint64_t getFileMTime(uint32_t index) const;
		size_t getFileSize(uint32_t index) const;
		const Array<String> &getFiles() const;

		uint32_t getNumDirectories() const;
		const String &getDirectoryName(uint32_t index) const;
		Attributes getDirectoryAttributes(uint32_t index) const;
		uint64_t getDirectoryCTime(uint32_t index) const;
		/// Files in the whole subtree of a recursive listing, else 0.
		uint32_t getDirectorySize(uint32_t index) const;
		const Array<String> &getDirectories() const;

		// files by path (links followed)

		static bool isFile(const char *name);
		static bool isDirectory(const char *name);

		static Attributes getFileAttributes(const char *name);
		/// Sets or clears the owner's read, write and execute bits; the other bits stay.
		static bool setFileAttributes(const char *name, uint32_t attributes);

		static uint64_t getFileMTime(const char *name);
		static uint64_t getFileATime(const char *name);
		static uint64_t getFileCTime(const char *name);
		/// Sets the modification time and keeps the access time.
		static bool setFileMTime(const char *name, uint64_t time);

		static size_t getFileSize(const char *name);

		/// Removes a file or an empty directory.
		static bool removeFile(const char *name);
		/// Copies the content; with attributes also the attributes. Times are not copied.
		static bool copyFile(const char *name, const char *new_name, bool attributes = true);

		static bool changeDirectory(const char *name);
		/// With children also every missing parent.
		static bool createDirectory(const char *name, bool children = false);
		/// With children the whole tree first; links inside are removed as links, never entered.
		static bool removeDirectory(const char *name, bool children = false);
		/// Copies the tree below name into the new directory new_name.
		static bool copyDirectory(const char *name, const char *new_name, bool attributes = true);
		static bool rename(const char *name, const char *new_name);

		// well-known directories

		static String getCurrentDirectory();
		/// The HOME variable.
		static String getHomeDirectory();
		static String getTempDirectory();
		static String getConfigDirectory();
		/// What "xdg-user-dir DOCUMENTS" prints, without a trailing '/'; else the home directory.
		static String getDocumentsDirectory();
		static Array<String> getDriveNames();

		struct DirectoryImpl;

	private:
		Directory(const Directory&) = delete;
		Directory &operator=(const Directory&) = delete;

		DirectoryImpl *impl;
	};

} // namespace Pelk
