// Read-mostly input stream of the loaders. Opening tries, in order, the
// application's open callback (streams of its own behind file names), a
// private memory mapping populated at once, and a FILE read through a
// 1024-byte cache. A source can also stand on a caller's memory.
//
// setName narrows an open source to a sub-range of its content under a name
// of its own (archive entries): positions, sizes, data and reads are then
// those of the sub-range, and nothing outside it can be reached. A size of 0
// means up to the end of the content. setName does not move a position that
// lies inside the new sub-range; any other moves to its start.
//
// Copying transfers: the copy takes the content and the other is left closed.
#pragma once

#include "PelkStream.h"

namespace Pelk {

	class Source : public Stream {
	public:
		/// Stream behind a name, owned by the source from then on; null when the
		/// callback does not know the name.
		using OpenCallback = Stream *(const char *name, void *data);
		/// The callback knows the name.
		using IsCallback = bool(const char *name, void *data);

		Source();
		/// Stands on the caller's memory, which must outlive the use of the source.
		Source(const uint8_t *data, size_t size, const char *name = nullptr);
		/// Transfers the content; the other is left closed.
		Source(const Source &source);
		Source(Source &&source);
		~Source() override;

		Source &operator=(const Source &source);
		Source &operator=(Source &&source);

		/// Read-only mapped source over the caller's memory (not copied).
		bool setData(const uint8_t *data, size_t size, const char *name = nullptr);

		/// Callback (when allowed), mapping, then cached reader. With write the
		/// mapping is writable, but only the mapping changes, never the file;
		/// the cached reader never writes.
		bool open(const char *name, bool callback = true, bool write = false);
		void close();

		/// Narrows the source to the size bytes from offset of the whole
		/// content (size 0: up to its end) and names it; an empty name keeps
		/// the content's own.
		void setName(const char *name, size_t offset = 0, size_t size = 0);
		void setName(const String &name, size_t offset = 0, size_t size = 0);

		Stream *move() override;

		bool isOpened() const override;
		bool isMapped() const override;
		bool isAvailable() const override;
		size_t getSize() const override;
		const String &getName() const override;

		size_t tell() override;
		/// Positions outside the content (or sub-range) move to its nearest end and return false.
		bool seek(size_t offset) override;
		bool seekBack(size_t offset) override;
		bool seekCur(int64_t offset) override;

		/// Start of the content (or sub-range) when mapped, else null.
		const uint8_t *getData() const override;

		size_t read(void *dest, size_t size) override;
		/// Into a writable mapping only, within the content.
		size_t write(const void *src, size_t size) override;
		bool flush() override;

		// queries on names

		/// The is-callback knows the name, or it is a regular file.
		static bool isSource(const char *name);
		/// Modification time in seconds since the epoch; 0 when unknown.
		static uint64_t getMTime(const char *name);
		/// Size in bytes; 0 when unknown.
		static size_t getSize(const char *name);

		// process-wide callbacks, set before any loader runs (no lock)

		/// Sets the open callback and its data, and clears the is-callback.
		static void setCallback(OpenCallback *open_func, void *data);
		static void setCallback(OpenCallback *open_func, IsCallback *is_func, void *data);
		static OpenCallback *getOpenCallback();
		static IsCallback *getIsCallback();
		static void *getCallbackData();

		struct SourceImpl;

	private:
		// the sub-range bounds in the content, when narrowed
		bool is_range() const;
		size_t range_end() const;

		SourceImpl *impl;
	};

} // namespace Pelk
