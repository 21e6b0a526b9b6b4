// Input stream of the loaders. open() tries, in order, the application's
// open callback, a private memory mapping (getData() then gives the whole
// content in place) and a FILE read through a 1024-byte cache. A source can
// also stand on the caller's memory, and setName() narrows it to a sub-range
// of its content under a name of its own (how archive entries are handed
// out): positions, sizes, data and reads are then those of the sub-range.
//
//     Norvane::Source::setCallback(open_asset, is_asset, nullptr);
//     Norvane::Source source;
//     if(source.open("textures/wood.png")) load(source);
//
// Copies of a handle share one source. clonePtr() moves the open content
// into a new handle and leaves this handle's source closed.
#pragma once

#include "NorvaneStream.h"

namespace Norvane {

	class NORVANE_API Source : public Stream {
		NORVANE_HANDLE_DERIVED(Source, 3)
	public:
		/// Stream behind a name, or an empty handle when the callback does not
		/// know it. An open stream belongs to the source from then on: the
		/// callback keeps no handle to it.
		using OpenCallback = Stream(const char *name, void *data);
		/// The callback knows the name.
		using IsCallback = bool(const char *name, void *data);

		/// Stands on the caller's memory (not copied), which must outlive the use of the source.
		Source(const uint8_t *data, size_t size, const char *name = nullptr);
		bool setData(const uint8_t *data, size_t size, const char *name = nullptr);

		/// With callback, the open callback is asked first. With write the
		/// mapping is writable, but only the mapping changes, never the file.
		/// One Error line on failure.
		bool open(const char *name, bool callback = true, bool write = false);
		bool open(const String &name, bool callback = true, bool write = false);
		void close();

		/// Narrows the open source to the size bytes from offset of the whole
		/// content (size 0: up to its end) under name (empty: the content's
		/// own name). A position inside the sub-range is kept, any other moves
		/// to its start; positions outside it can't be reached.
		void setName(const char *name, size_t offset = 0, size_t size = 0);
		void setName(const String &name, size_t offset = 0, size_t size = 0);

		using Stream::getSize;

		// queries on names

		/// The is-callback knows the name, or it is a regular file.
		static bool isSource(const char *name);
		static bool isSource(const String &name);
		/// Modification time in seconds since the epoch; 0 when unknown.
		static uint64_t getMTime(const char *name);
		/// Size in bytes; 0 when unknown.
		static size_t getSize(const char *name);

		// process-wide callbacks: set them before any loader runs (no lock)

		/// Sets the open callback and its data, and clears the is-callback.
		static void setCallback(OpenCallback *open_func, void *data);
		/// Without an open callback, neither callback is used.
		static void setCallback(OpenCallback *open_func, IsCallback *is_func, void *data);
		static OpenCallback *getOpenCallback();
		static IsCallback *getIsCallback();
		static void *getCallbackData();
	};

} // namespace Norvane
