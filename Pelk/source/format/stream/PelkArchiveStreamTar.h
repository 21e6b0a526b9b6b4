// TAR archives (POSIX ustar and GNU long names), also gzip compressed.
#pragma once

#include <core/PelkArray.h>
#include <core/PelkAtomic.h>
#include <core/PelkBlob.h>
#include <format/PelkArchive.h>

namespace Pelk {

	class ArchiveStreamTAR : public ArchiveStream {
	public:
		ArchiveStreamTAR() {}
		explicit ArchiveStreamTAR(const InitializerList<const char*> &names) : ArchiveStream(names) {}
		~ArchiveStreamTAR() override;

		ArchiveStream *instance() const override;
		/// Streams named *.gz or *.tgz are inflated whole first, up to
		/// MaxInflatedSize bytes.
		bool open(Stream &s, const char *n) override;

		uint32_t getNumFiles() const override { return files.size(); }
		const String &getFileName(uint32_t index) const override { return files[index].name; }
		uint64_t getFileMTime(uint32_t index) const override { return files[index].mtime; }
		size_t getFileSize(uint32_t index) const override { return files[index].size; }
		Stream *openFile(uint32_t index) override;

		struct File {
			String name;
			size_t size = 0;		// bytes of content
			size_t offset = 0;		// position of the content in the stream
			uint64_t mtime = 0;
		};

		/// The most bytes a compressed archive may inflate to.
		static constexpr size_t MaxInflatedSize = (size_t)4 << 30;

	protected:
		// the inflated size allowed to this reader
		size_t limit = MaxInflatedSize;

	private:
		// every gzip member of s into blob, positioned at its start
		bool inflate(Stream &s, Blob &blob) const;

		SpinLock lock;
		Array<File> files;
		Stream *stream = nullptr;
	};

	/// The registered format object.
	extern ArchiveStreamTAR archive_stream_tar;

} // namespace Pelk
