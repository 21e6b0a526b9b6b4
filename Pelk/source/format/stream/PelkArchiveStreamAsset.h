// A directory tree presented as an archive: every regular file below the
// directory, named by its path relative to it.
#pragma once

#include <core/PelkArray.h>
#include <format/PelkArchive.h>

namespace Pelk {

	class ArchiveStreamAsset : public ArchiveStream {
	public:
		ArchiveStreamAsset() {}
		explicit ArchiveStreamAsset(const InitializerList<const char*> &names) : ArchiveStream(names) {}

		ArchiveStream *instance() const override;
		/// Lists the directory n; the stream is not used.
		bool open(Stream &s, const char *n) override;

		uint32_t getNumFiles() const override { return files.size(); }
		const String &getFileName(uint32_t index) const override { return files[index].name; }
		uint64_t getFileMTime(uint32_t index) const override { return files[index].mtime; }
		size_t getFileSize(uint32_t index) const override { return files[index].size; }
		Stream *openFile(uint32_t index) override;

		struct File {
			String name;		// relative to the directory
			size_t size = 0;
			uint64_t mtime = 0;
		};

	private:
		String name;			// the directory followed by '/'
		Array<File> files;
	};

	/// The registered format object.
	extern ArchiveStreamAsset archive_stream_asset;

} // namespace Pelk
