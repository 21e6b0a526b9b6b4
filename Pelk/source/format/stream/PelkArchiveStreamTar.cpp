// TAR archives: 512-byte headers, each followed by its content padded to
// 512 bytes, ended by a zero block. Regular files are listed; a GNU 'L'
// record gives the next entry's long name (its first 512 bytes are kept);
// a POSIX ustar prefix field is joined before the name.
#include <cstring>

#include <core/PelkBlob.h>
#include <core/PelkLog.h>
#include <core/PelkSource.h>

#include "PelkArchiveStreamTar.h"

namespace Pelk {

	namespace {

		constexpr size_t BlockSize = 512;

		// header fields
		constexpr size_t NameOffset = 0, NameSize = 100;
		constexpr size_t SizeOffset = 124, SizeSize = 12;
		constexpr size_t MTimeOffset = 136, MTimeSize = 12;
		constexpr size_t TypeOffset = 156;
		constexpr size_t MagicOffset = 257;
		constexpr size_t PrefixOffset = 345, PrefixSize = 155;

		// an octal field: optional leading spaces, digits, then spaces or NULs
		bool get_octal(const uint8_t *field, size_t size, uint64_t &value) {
			size_t i = 0;
			value = 0;
			while(i < size && field[i] == ' ') i++;
			for(; i < size && field[i] >= '0' && field[i] <= '7'; i++) {
				if(value >> 60) return false;
				value = (value << 3) | (uint64_t)(field[i] - '0');
			}
			for(; i < size; i++) {
				if(field[i] != ' ' && field[i] != 0) return false;
			}
			return true;
		}

		// text of a field up to its first NUL
		String get_text(const uint8_t *field, size_t size) {
			const void *end = memchr(field, 0, size);
			return String((const char*)field, (uint32_t)((end) ? (const uint8_t*)end - field : size));
		}

		// the gzip magic at the position, which stays
		bool next_member(Stream &stream) {
			uint8_t magic[2] = {};
			size_t count = stream.read(magic, sizeof(magic));
			if(count && !stream.seekCur(-(int64_t)count)) return false;
			return (count == sizeof(magic) && magic[0] == 0x1f && magic[1] == 0x8b);
		}

		// skips size bytes of content padded to whole blocks, within the stream
		bool skip_blocks(Stream &stream, uint64_t size) {
			uint64_t padded = (size + BlockSize - 1) & ~(uint64_t)(BlockSize - 1);
			size_t position = stream.tell();
			size_t end = stream.getSize();
			if(padded < size || position > end || padded > end - position) return false;
			return stream.seekCur((int64_t)padded);
		}

	} // namespace

	/*
	 */
	ArchiveStreamTAR::~ArchiveStreamTAR() {
		delete stream;
	}

	ArchiveStream *ArchiveStreamTAR::instance() const {
		return new ArchiveStreamTAR();
	}

	/*
	 */
	bool ArchiveStreamTAR::inflate(Stream &s, Blob &blob) const {
		// members one after another, as gzip reads them; bytes after the
		// last member that start no other one are left alone
		size_t size = 0;
		do {
			bool status = true;
			size_t count = blob.decodeZip(s, 0, &status, 31, limit - size);
			if(!status) return false;
			size += count;
		} while(s.isAvailable() && next_member(s));
		return (size != 0 && blob.seek(0));
	}

	bool ArchiveStreamTAR::open(Stream &s, const char *n) {
		(void)n;
		if(!s.isOpened()) {
			Log::print(Log::Error, "ArchiveStreamTAR::open(): stream is not opened\n");
			return false;
		}
		String extension = s.getName().extension().lower();
		if(extension == "gz" || extension == "tgz") {
			Blob blob;
			if(!inflate(s, blob)) {
				Log::print(Log::Error, "ArchiveStreamTAR::open(): can't read stream\n");
				return false;
			}
			stream = blob.move();
		} else {
			stream = s.move();
		}
		if(stream == nullptr) {
			Log::print(Log::Error, "ArchiveStreamTAR::open(): stream is not opened\n");
			return false;
		}

		bool header_read = false;
		bool end = false;
		uint8_t header[BlockSize];
		uint8_t long_name[BlockSize + 1];
		while(stream->isAvailable()) {
			header_read = true;
			memset(header, 0, sizeof(header));
			bool has_long_name = false;
			if(stream->read(header, BlockSize) != BlockSize) {
				Log::print(Log::Error, "ArchiveStreamTAR::open(): can't read header\n");
				return false;
			}
			if(header[NameOffset] == 0) {
				end = true;
				break;
			}
			uint64_t size = 0;
			if(header[TypeOffset] == 'L') {
				// the record is read whole; names beyond one block are cut to it
				memset(long_name, 0, sizeof(long_name));
				if(!get_octal(header + SizeOffset, SizeSize, size)) {
					Log::print(Log::Error, "ArchiveStreamTAR::open(): invalid header size\n");
					return false;
				}
				if(size) {
					if(stream->read(long_name, BlockSize) != BlockSize) {
						Log::print(Log::Error, "ArchiveStreamTAR::open(): can't read header\n");
						return false;
					}
					if(size > BlockSize && !skip_blocks(*stream, size - BlockSize)) {
						Log::print(Log::Error, "ArchiveStreamTAR::open(): can't read header\n");
						return false;
					}
				}
				has_long_name = true;
				if(size < BlockSize) long_name[size] = 0;
				memset(header, 0, sizeof(header));
				if(stream->read(header, BlockSize) != BlockSize) {
					Log::print(Log::Error, "ArchiveStreamTAR::open(): can't read header\n");
					return false;
				}
			}
			uint64_t mtime = 0;
			if(!get_octal(header + SizeOffset, SizeSize, size) || !get_octal(header + MTimeOffset, MTimeSize, mtime)) {
				Log::print(Log::Error, "ArchiveStreamTAR::open(): invalid header size\n");
				return false;
			}
			size_t offset = stream->tell();
			uint8_t type = header[TypeOffset];
			if(type == '0' || type == 0) {
				File &file = files.append();
				if(has_long_name) {
					file.name = get_text(long_name, BlockSize);
				} else {
					file.name = get_text(header + NameOffset, NameSize);
					// POSIX ustar ("ustar\0"; GNU writes "ustar  " and uses the field otherwise)
					if(memcmp(header + MagicOffset, "ustar", 6) == 0 && header[PrefixOffset] != 0) {
						String name = get_text(header + PrefixOffset, PrefixSize);
						name += '/';
						name += file.name;
						file.name = name;
					}
				}
				file.size = (size_t)size;
				file.offset = offset;
				file.mtime = mtime;
			}
			if(!skip_blocks(*stream, size)) {
				Log::print(Log::Error, "ArchiveStreamTAR::open(): can't seek stream\n");
				return false;
			}
		}
		if(end || !header_read) return true;
		Log::print(Log::Error, "ArchiveStreamTAR::open(): premature end of archive\n");
		return false;
	}

	/*
	 */
	Stream *ArchiveStreamTAR::openFile(uint32_t index) {
		PELK_ASSERT(index < files.size(), "ArchiveStreamTAR::openFile(): invalid index");
		const File &file = files[index];
		// a sub-range of size 0 would reach to the end of the container
		if(file.size == 0) return new Blob(file.name.get());
		if(stream->isMapped() && !stream->getName().empty() && Source::isSource(stream->getName().get())) {
			Source source;
			if(source.open(stream->getName().get(), true, false) && file.offset + file.size <= source.getSize() && source.seek(file.offset)) {
				source.setName(file.name, file.offset, file.size);
				return source.move();
			}
		}
		Blob *blob = new Blob(file.name.get());
		bool status = true;
		{
			AtomicLock guard(lock);
			// the declared size at once, when the container holds that many bytes after the entry's offset
			size_t container = stream->getSize();
			if(file.offset <= container && file.size <= container - file.offset) blob->setCapacity(file.size);
			if(!stream->seek(file.offset) || stream->readStream(*blob, file.size, &status) != file.size) status = false;
		}
		if(!status || !blob->seek(0)) {
			Log::printf(Log::Error, "ArchiveStreamTAR::openFile(): can't read \"%s\" file\n", file.name.get());
			delete blob;
			return nullptr;
		}
		return blob;
	}

} // namespace Pelk
