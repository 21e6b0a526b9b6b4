// ZIP archives (PKWARE APPNOTE 6.3): the end of central directory record is
// searched in the last 65557 bytes (22 bytes and the longest comment); a
// ZIP64 end record is found through its locator right before it. Entries
// are checked against their CRC-32; sizes and CRC come from the central
// directory, so entries with a data descriptor or ZIP64 local values open.
#include <ctime>

#include <zlib.h>

#include <core/PelkBlob.h>
#include <core/PelkLog.h>
#include <core/PelkSource.h>

#include "PelkArchiveStreamZip.h"

namespace Pelk {

	namespace {

		constexpr uint32_t EndMagic = 0x06054b50;
		constexpr uint32_t End64Magic = 0x06064b50;
		constexpr uint32_t Locator64Magic = 0x07064b50;
		constexpr uint32_t DirectoryMagic = 0x02014b50;
		constexpr uint32_t FileMagic = 0x04034b50;

		constexpr size_t EndSize = 22;
		constexpr size_t EndWindow = EndSize + 65535;
		constexpr size_t Locator64Size = 20;
		constexpr size_t End64Size = 56;
		constexpr size_t DirectorySize = 46;
		constexpr size_t FileHeaderSize = 30;

		inline uint16_t get_u16(const uint8_t *p) { return (uint16_t)(p[0] | (p[1] << 8)); }
		inline uint32_t get_u32(const uint8_t *p) { return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24); }
		inline uint64_t get_u64(const uint8_t *p) { return (uint64_t)get_u32(p) | ((uint64_t)get_u32(p + 4) << 32); }

		// MS-DOS time and date in local time
		uint64_t get_mtime(uint16_t time, uint16_t date) {
			struct tm tm = {};
			tm.tm_sec = (time & 31) * 2;
			tm.tm_min = (time >> 5) & 63;
			tm.tm_hour = time >> 11;
			tm.tm_mday = date & 31;
			tm.tm_mon = ((date >> 5) & 15) - 1;
			tm.tm_year = (date >> 9) + 80;
			time_t ret = mktime(&tm);
			return (ret < 0) ? 0 : (uint64_t)ret;
		}

		// The size bytes from start of another stream, for the inflater: reads
		// stop at the end of the entry's compressed data.
		class RangeStream : public Stream {
		public:
			RangeStream(Stream &s, size_t start, size_t size) : stream(s), start(start), size(size) {}

			Stream *move() override { return nullptr; }
			bool isOpened() const override { return true; }
			bool isMapped() const override { return false; }
			bool isAvailable() const override { return (position < size); }
			size_t getSize() const override { return size; }
			const String &getName() const override { return String::null; }
			size_t tell() override { return position; }
			bool seek(size_t offset) override {
				if(offset > size || !stream.seek(start + offset)) return false;
				position = offset;
				return true;
			}
			bool seekBack(size_t offset) override { return (offset <= size && seek(size - offset)); }
			bool seekCur(int64_t offset) override {
				if(offset < 0 && (uint64_t)-offset > position) return false;
				return seek(position + offset);
			}
			const uint8_t *getData() const override { return nullptr; }
			size_t read(void *dest, size_t length) override {
				if(length > size - position) length = size - position;
				size_t ret = stream.read(dest, length);
				position += ret;
				return ret;
			}
			size_t write(const void*, size_t) override { return 0; }
			bool flush() override { return false; }

		private:
			Stream &stream;
			size_t start;
			size_t size;
			size_t position = 0;
		};

		// the 32-bit field a size is stored in: 0xffffffff when it takes ZIP64
		inline uint32_t get_field(size_t value) { return (value >= 0xffffffffu) ? 0xffffffffu : (uint32_t)value; }

	} // namespace

	/*
	 */
	ArchiveStreamZIP::~ArchiveStreamZIP() {
		delete stream;
	}

	ArchiveStream *ArchiveStreamZIP::instance() const {
		return new ArchiveStreamZIP();
	}

	/*
	 */
	bool ArchiveStreamZIP::open(Stream &s, const char *n) {
		(void)n;
		if(!s.isOpened()) {
			Log::print(Log::Error, "ArchiveStreamZIP::open(): stream is not opened\n");
			return false;
		}
		stream = s.move();
		if(stream == nullptr) {
			Log::print(Log::Error, "ArchiveStreamZIP::open(): stream is not opened\n");
			return false;
		}

		// end of central directory record
		size_t size = stream->getSize();
		size_t window = (size < EndWindow) ? size : EndWindow;
		if(!stream->seek(size - window)) {
			Log::print(Log::Error, "ArchiveStreamZIP::open(): can't seek to the end of directory\n");
			return false;
		}
		Array<uint8_t> buffer((uint32_t)window);
		if(window < EndSize || stream->read(buffer.get(), window) != window) {
			Log::print(Log::Error, "ArchiveStreamZIP::open(): can't read end of directory\n");
			return false;
		}
		// the record whose comment runs exactly to the end wins; a signature
		// inside a comment does not; without one, the last plausible record
		size_t end = Maxu32;
		size_t fallback = Maxu32;
		for(size_t i = window - EndSize + 1; i-- > 0;) {
			const uint8_t *p = buffer.get() + i;
			if(get_u32(p) != EndMagic) continue;
			size_t comment = get_u16(p + 20);
			if(i + EndSize + comment == window) {
				end = i;
				break;
			}
			if(fallback == Maxu32 && i + EndSize + comment <= window) fallback = i;
		}
		if(end == Maxu32) end = fallback;
		if(end == Maxu32) {
			Log::print(Log::Error, "ArchiveStreamZIP::open(): can't find end of directory\n");
			return false;
		}
		const uint8_t *record = buffer.get() + end;
		size_t end_offset = size - window + end;
		uint32_t directory_disk = get_u16(record + 6);
		uint64_t disk_entries = get_u16(record + 8);
		uint64_t num_entries = get_u16(record + 10);
		uint64_t directory_size = get_u32(record + 12);
		uint64_t directory_offset = get_u32(record + 16);

		// ZIP64 end record through its locator
		if(end_offset >= Locator64Size) {
			uint8_t locator[Locator64Size];
			if(!stream->seek(end_offset - Locator64Size) || stream->read(locator, Locator64Size) != Locator64Size) {
				Log::print(Log::Error, "ArchiveStreamZIP::open(): can't read end of directory\n");
				return false;
			}
			if(get_u32(locator) == Locator64Magic) {
				uint64_t offset = get_u64(locator + 8);
				uint8_t record64[End64Size];
				if(offset > end_offset - Locator64Size || end_offset - Locator64Size - offset < End64Size || !stream->seek((size_t)offset) || stream->read(record64, End64Size) != End64Size) {
					Log::print(Log::Error, "ArchiveStreamZIP::open(): can't read end of directory\n");
					return false;
				}
				if(get_u32(record64) != End64Magic) {
					Log::print(Log::Error, "ArchiveStreamZIP::open(): can't find end of directory\n");
					return false;
				}
				directory_disk = get_u32(record64 + 20);
				disk_entries = get_u64(record64 + 24);
				num_entries = get_u64(record64 + 32);
				directory_size = get_u64(record64 + 40);
				directory_offset = get_u64(record64 + 48);
				end_offset = (size_t)offset;
			}
		}

		if(directory_disk != 0) {
			Log::print(Log::Error, "ArchiveStreamZIP::open(): invalid disk number\n");
			return false;
		}
		// every entry takes at least a fixed header in the directory
		if(disk_entries != num_entries || num_entries > directory_size / DirectorySize || num_entries > Maxu32 / 2) {
			Log::print(Log::Error, "ArchiveStreamZIP::open(): invalid entries number\n");
			return false;
		}
		if(directory_offset > end_offset || directory_size > end_offset - directory_offset || !stream->seek((size_t)directory_offset)) {
			Log::print(Log::Error, "ArchiveStreamZIP::open(): can't seek to the directory\n");
			return false;
		}
		if(num_entries == 0) return true;

		// the whole directory at once
		if(directory_size > 0x7fffffffu) {
			Log::print(Log::Error, "ArchiveStreamZIP::open(): can't read directory\n");
			return false;
		}
		Array<uint8_t> directory((uint32_t)directory_size);
		if(stream->read(directory.get(), (size_t)directory_size) != directory_size) {
			Log::print(Log::Error, "ArchiveStreamZIP::open(): can't read directory\n");
			return false;
		}
		files.reserve((uint32_t)num_entries);
		const uint8_t *p = directory.get();
		const uint8_t *directory_end = p + directory_size;
		for(uint32_t i = 0; i < num_entries; i++) {
			if((size_t)(directory_end - p) < DirectorySize) {
				Log::print(Log::Error, "ArchiveStreamZIP::open(): can't read directory\n");
				return false;
			}
			uint32_t magic = get_u32(p);
			if(magic != DirectoryMagic) {
				Log::printf(Log::Error, "ArchiveStreamZIP::open(): invalid %u directory magic 0x%08x\n", i, magic);
				return false;
			}
			uint16_t compression = get_u16(p + 10);
			uint16_t time = get_u16(p + 12);
			uint16_t date = get_u16(p + 14);
			uint32_t crc32 = get_u32(p + 16);
			uint64_t src_size = get_u32(p + 20);
			uint64_t file_size = get_u32(p + 24);
			size_t name_length = get_u16(p + 28);
			size_t extra_length = get_u16(p + 30);
			size_t comment_length = get_u16(p + 32);
			uint64_t offset = get_u32(p + 42);
			p += DirectorySize;
			if((size_t)(directory_end - p) < name_length) {
				Log::print(Log::Error, "ArchiveStreamZIP::open(): can't read file name\n");
				return false;
			}
			const char *name = (const char*)p;
			p += name_length;
			if((size_t)(directory_end - p) < extra_length + comment_length) {
				Log::print(Log::Error, "ArchiveStreamZIP::open(): can't seek directory\n");
				return false;
			}

			// ZIP64 extended information: the 64-bit values of the fields that hold 0xffffffff, in this order
			const uint8_t *extra = p;
			const uint8_t *extra_end = p + extra_length;
			while(extra_end - extra >= 4) {
				uint16_t id = get_u16(extra);
				size_t length = get_u16(extra + 2);
				extra += 4;
				if((size_t)(extra_end - extra) < length) {
					Log::print(Log::Error, "ArchiveStreamZIP::open(): invalid extra directory size\n");
					return false;
				}
				if(id == 1) {
					const uint8_t *field = extra;
					const uint8_t *field_end = extra + length;
					for(uint64_t *value : { &file_size, &src_size, &offset }) {
						if(*value != 0xffffffffu) continue;
						if(field_end - field < 8) {
							Log::print(Log::Error, "ArchiveStreamZIP::open(): can't read extra directory\n");
							return false;
						}
						*value = get_u64(field);
						field += 8;
					}
				}
				extra += length;
			}
			p += extra_length + comment_length;

			// directories are not listed
			if(name_length == 0 || name[name_length - 1] == '/') continue;
			if(file_size > SIZE_MAX / 2 || src_size > SIZE_MAX / 2 || offset > SIZE_MAX / 2) {
				Log::print(Log::Error, "ArchiveStreamZIP::open(): can't read extra directory\n");
				return false;
			}
			File &file = files.append();
			file.name = String(name, (uint32_t)name_length);
			file.size = (size_t)file_size;
			file.offset = (size_t)offset;
			file.src_size = (size_t)src_size;
			file.compression = compression;
			file.crc32 = crc32;
			file.mtime = get_mtime(time, date);
		}
		return true;
	}

	/*
	 */
	Stream *ArchiveStreamZIP::seek(const File &file, Stream *stream, bool is_source) {
		const char *name = file.name.get();
		size_t stream_size = stream->getSize();
		if(file.offset > stream_size || !stream->seek(file.offset)) {
			Log::printf(Log::Error, "ArchiveStreamZIP::seek(): can't seek to \"%s\" file\n", name);
			return nullptr;
		}
		uint8_t header[FileHeaderSize];
		size_t count = stream->read(header, FileHeaderSize);
		if(count < 4) {
			Log::printf(Log::Error, "ArchiveStreamZIP::seek(): can't read \"%s\" file magic\n", name);
			return nullptr;
		}
		uint32_t magic = get_u32(header);
		if(magic != FileMagic) {
			Log::printf(Log::Error, "ArchiveStreamZIP::seek(): invalid \"%s\" file magic 0x%08x\n", name, magic);
			return nullptr;
		}
		if(count != FileHeaderSize) {
			Log::printf(Log::Error, "ArchiveStreamZIP::seek(): can't read \"%s\" file parameters\n", name);
			return nullptr;
		}
		// a data descriptor leaves the local values zero, ZIP64 leaves the sizes 0xffffffff
		bool descriptor = ((get_u16(header + 6) & 8) != 0);
		uint32_t crc32 = get_u32(header + 14);
		uint32_t src_size = get_u32(header + 18);
		uint32_t size = get_u32(header + 22);
		bool valid = (crc32 == file.crc32 || (descriptor && crc32 == 0));
		valid = valid && (src_size == get_field(file.src_size) || (descriptor && src_size == 0) || src_size == 0xffffffffu);
		valid = valid && (size == get_field(file.size) || (descriptor && size == 0) || size == 0xffffffffu);
		valid = valid && (file.compression != 0 || file.src_size == file.size);
		if(!valid) {
			Log::printf(Log::Error, "ArchiveStreamZIP::seek(): invalid \"%s\" file parameters\n", name);
			return nullptr;
		}
		size_t data = file.offset + FileHeaderSize + get_u16(header + 26) + get_u16(header + 28);
		if(!stream->seek(data)) {
			Log::printf(Log::Error, "ArchiveStreamZIP::seek(): can't seek to \"%s\" file data\n", name);
			return nullptr;
		}
		if(data > stream_size || file.src_size > stream_size - data) {
			Log::printf(Log::Error, "ArchiveStreamZIP::seek(): can't read \"%s\" file\n", name);
			return nullptr;
		}

		if(file.compression == 0 && is_source && stream->getData()) {
			if((uint32_t)crc32_z(0, stream->getData() + data, file.size) != file.crc32) {
				Log::printf(Log::Error, "ArchiveStreamZIP::seek(): can't read \"%s\" file\n", name);
				return nullptr;
			}
			return stream;
		}
		if(file.compression != 0 && file.compression != 8) {
			Log::printf(Log::Error, "ArchiveStreamZIP::seek(): unsupported compression %d\n", (int32_t)file.compression);
			return nullptr;
		}

		Blob *blob = new Blob(name);
		bool status = true;
		// the declared size at once, capped by what the entry's data can give:
		// deflate expands at most 1032 times, a stored entry is its own size
		// (the compressed size was checked against the container above)
		blob->setCapacity((file.compression == 8 && file.size / 1032 > file.src_size) ? file.src_size * 1032 : file.size);
		if(file.compression == 8) {
			// reads stop at the end of the compressed data, output at the declared size
			RangeStream range(*stream, data, file.src_size);
			count = blob->decodeZip(range, file.src_size, &status, -15, file.size);
		} else if(file.size) {
			count = stream->readStream(*blob, file.size, &status);
		} else {
			count = 0;
		}
		if(!status || count != file.size || (uint32_t)crc32_z(0, blob->getData(), file.size) != file.crc32 || !blob->seek(0)) {
			Log::printf(Log::Error, "ArchiveStreamZIP::seek(): can't read \"%s\" file\n", name);
			delete blob;
			return nullptr;
		}
		return blob;
	}

	/*
	 */
	Stream *ArchiveStreamZIP::openFile(uint32_t index) {
		PELK_ASSERT(index < files.size(), "ArchiveStreamZIP::openFile(): invalid index");
		const File &file = files[index];
		// a deflated entry becomes a blob of its own: it is read from the
		// archive's mapping through a view with its own position, without the
		// lock and without mapping the file again
		if(file.compression != 0 && stream->isMapped() && stream->getData()) {
			Source view(stream->getData(), stream->getSize(), stream->getName().get());
			return seek(file, &view, false);
		}
		if(stream->isMapped() && !stream->getName().empty() && Source::isSource(stream->getName().get())) {
			Source source;
			if(source.open(stream->getName().get(), true, false)) {
				Stream *ret = seek(file, &source, true);
				if(ret != &source) return ret;
				// a sub-range of size 0 would reach to the end of the container
				if(file.size == 0) return new Blob(file.name.get());
				source.setName(file.name, source.tell(), file.size);
				return source.move();
			}
		}
		AtomicLock guard(lock);
		return seek(file, stream, false);
	}

} // namespace Pelk
