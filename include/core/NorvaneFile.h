// File stream over the C standard library: a file opened by name, an adopted
// file descriptor, or a command's pipe.
//
//     Norvane::File file;
//     if(file.open("scene.mesh", "wb")) file.writeu32(magic);
//
// Copies of a handle share one file. clonePtr() moves the open file into a
// new handle and leaves this handle's file closed.
#pragma once

#include "NorvaneStream.h"

namespace Norvane {

	class NORVANE_API File : public Stream {
		NORVANE_HANDLE_DERIVED(File, 3)
	public:
		/// fopen with mode; the size is taken from the file system. A
		/// directory does not open. One Error line on failure.
		bool open(const char *name, const char *mode = "rb");
		bool open(const String &name, const char *mode = "rb");
		/// Adopts a descriptor (closed with the file); the size stays 0.
		bool open(int32_t fd, const char *name, const char *mode);
		/// Runs command through the shell; its output (mode "r") or input
		/// (mode "w") is the stream. Name and size stay empty.
		bool popen(const char *command, const char *mode = "r");
		bool popen(const String &command, const char *mode = "r");
		/// Writes to a temporary file beside name; commit() puts it in name's
		/// place and close() removes it, so a failed save leaves the old file.
		/// A device or pipe under name is written in place.
		bool create(const char *name);
		bool create(const String &name);
		/// Closes a created file and renames it over name; false (one Error
		/// line) when a write, the close or the rename failed, and then the
		/// temporary is removed.
		bool commit();
		/// Closes the file, or the pipe after the command has ended. False
		/// (one Error line) when a write or the close failed: data was lost.
		bool close();

		using Stream::getSize;

		// queries on names; 0 or false when the name can't be examined

		/// A regular file.
		static bool isFile(const char *name);
		static bool isFile(const String &name);
		/// Modification time in seconds since the epoch.
		static uint64_t getMTime(const char *name);
		static size_t getSize(const char *name);
		static bool remove(const char *name);
	};

} // namespace Norvane
