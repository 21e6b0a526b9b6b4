// Directory trees as archives.
#include <core/PelkLog.h>
#include <core/PelkSource.h>
#include <system/PelkDirectory.h>

#include "PelkArchiveStreamAsset.h"

namespace Pelk {

	// The new object starts with an empty file list and shares no state with this one.
	ArchiveStream *ArchiveStreamAsset::instance() const {
		return new ArchiveStreamAsset();
	}

	bool ArchiveStreamAsset::open(Stream &s, const char *n) {
		(void)s;
		name = n;
		name += '/';
		Directory directory;
		if(n == nullptr || n[0] == 0 || !directory.open(n, true)) {
			Log::printf(Log::Error, "ArchiveStreamAsset::open(): can't open \"%s\" directory\n", (n) ? n : "");
			return false;
		}
		uint32_t num_files = directory.getNumFiles();
		files.reserve(num_files);
		// Entries keep the directory's order, so an index means the same file in both. Sizes and
		// times are those seen here; later changes on disk don't show.
		for(uint32_t i = 0; i < num_files; i++) {
			File &file = files.append();
			file.name = directory.getFileName(i);
			file.size = directory.getFileSize(i);
			file.mtime = directory.getFileMTime(i);
		}
		return true;
	}

	// Reopens the file by path: directory "data" and entry "a/b.txt" give "data/a/b.txt". Each
	// stream has its own Source, so reads don't disturb one another.
	Stream *ArchiveStreamAsset::openFile(uint32_t index) {
		PELK_ASSERT(index < files.size(), "ArchiveStreamAsset::openFile(): invalid index");
		String path = name;
		path += files[index].name;
		Source source;
		if(!source.open(path.get(), true, false)) {
			Log::printf(Log::Error, "ArchiveStreamAsset::openFile(): can't open \"%s\" file\n", path.get());
			return nullptr;
		}
		return source.move();
	}

} // namespace Pelk
