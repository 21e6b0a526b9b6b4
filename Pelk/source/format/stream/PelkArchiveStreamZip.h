// ZIP archives: stored and deflated entries, ZIP64 end records and sizes.
#pragma once

#include <core/PelkArray.h>
#include <core/PelkAtomic.h>
#include <format/PelkArchive.h>

namespace Pelk {

	class ArchiveStreamZIP : public ArchiveStream {
	public:
		ArchiveStreamZIP() {}
		explicit ArchiveStreamZIP(const InitializerList<const char*> &names) : ArchiveStream(names) {}
		~ArchiveStreamZIP() override;

		ArchiveStream *instance() const override;
		bool open(Stream &s, const char *n) override;

		uint32_t getNumFiles() const override { return files.size(); }
		const String &getFileName(uint32_t index) const override { return files[index].name; }
		uint64_t getFileMTime(uint32_t index) const override { return files[index].mtime; }
		size_t getFileSize(uint32_t index) const override { return files[index].size; }
		Stream *openFile(uint32_t index) override;

		struct File {
			String name;
			size_t size = 0;			// uncompressed bytes
			size_t offset = 0;			// position of the local header
			size_t src_size = 0;		// compressed bytes
			uint32_t compression = 0;	// ZIP method
			uint32_t crc32 = 0;
			uint64_t mtime = 0;
		};

	private:
		// the entry's bytes from the stream: the stream itself positioned at the
		// data (a stored entry of a source), else a new blob; null on failure
		static Stream *seek(const File &file, Stream *stream, bool is_source);

		SpinLock lock;
		Array<File> files;
		Stream *stream = nullptr;
	};

	/// The registered format object.
	extern ArchiveStreamZIP archive_stream_zip;

} // namespace Pelk
