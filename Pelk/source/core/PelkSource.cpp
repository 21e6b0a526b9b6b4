// Sources: the content behind the open callback, a private mapping or a
// caller's buffer, a FILE read through a 1024-byte cache, and the sub-range
// view over any of them.
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "PelkLog.h"
#include "PelkSource.h"

namespace Pelk {

	/// Content of an open source. offset and size are the sub-range, in
	/// bytes of the whole content; both 0 when the source is not narrowed.
	struct Source::SourceImpl {
		String name;			// sub-range name, empty for none
		size_t offset = 0;
		size_t size = 0;		// 0: up to the end of the content

		static OpenCallback *open_callback;
		static IsCallback *is_callback;
		static void *callback_data;

		virtual ~SourceImpl() { }

		// A false return may leave a descriptor or FILE open; Source::open() then deletes the
		// object, and its destructor closes it.
		virtual bool open(const char *name, bool write) = 0;
		virtual void close() = 0;

		virtual bool isMapped() const = 0;
		virtual bool isAvailable() const = 0;
		virtual size_t getSize() const = 0;
		virtual const String &getName() const = 0;

		virtual size_t tell() = 0;
		virtual bool seek(size_t offset) = 0;
		virtual bool seekBack(size_t offset) = 0;
		virtual bool seekCur(int64_t offset) = 0;

		virtual const uint8_t *getData() const = 0;

		virtual size_t read(uint8_t *dest, size_t size) = 0;
		virtual size_t write(const uint8_t *src, size_t size) = 0;
	};

	Source::OpenCallback *Source::SourceImpl::open_callback = nullptr;
	Source::IsCallback *Source::SourceImpl::is_callback = nullptr;
	void *Source::SourceImpl::callback_data = nullptr;

	namespace {

		// pos moved by o, clamped into [0, limit]; true when it stayed inside
		bool step_position(size_t pos, int64_t o, size_t limit, size_t &target) {
			if(o < 0) {
				// Adding 1 before negating keeps INT64_MIN from overflowing: for o = -5 this is
				// -(-4) + 1 = 5, and for INT64_MIN it gives 2^63.
				uint64_t back = (uint64_t)-(o + 1) + 1;
				if(back > pos) {
					target = 0;
					return false;
				}
				target = pos - (size_t)back;
				return true;
			}
			// Compares o with the room left instead of adding first, which could wrap. pos > limit
			// is tested first because limit - pos would wrap too. With pos 90 and limit 100, a
			// step of 20 exceeds the room of 10 and gives target 100 and false.
			if(pos > limit || (uint64_t)o > limit - pos) {
				target = limit;
				return false;
			}
			target = pos + (size_t)o;
			return true;
		}

		/*****************************************************************************\
		 *
		 * stream of the open callback
		 *
		\*****************************************************************************/

		struct SourceStreamImpl final : Source::SourceImpl {
			String stream_name;
			Stream *stream;		// owned

			// s must not be null, as its name is copied at once. Source::open() passes a stream
			// only after testing it.
			explicit SourceStreamImpl(Stream *s) : stream_name(s->getName()), stream(s) { }
			~SourceStreamImpl() override { delete stream; }

			// The stream arrives already opened and is released by the destructor, so open and
			// close have nothing to do.
			bool open(const char*, bool) override { return true; }
			void close() override { }

			bool isMapped() const override { return stream->isMapped(); }
			bool isAvailable() const override { return stream->isAvailable(); }
			size_t getSize() const override { return stream->getSize(); }
			const String &getName() const override { return stream_name; }

			size_t tell() override { return stream->tell(); }
			bool seek(size_t o) override { return stream->seek(o); }
			bool seekBack(size_t o) override { return stream->seekBack(o); }
			bool seekCur(int64_t o) override { return stream->seekCur(o); }

			const uint8_t *getData() const override { return stream->getData(); }

			size_t read(uint8_t *dest, size_t n) override { return stream->read(dest, n); }
			size_t write(const uint8_t *src, size_t n) override { return stream->write(src, n); }
		};

		/*****************************************************************************\
		 *
		 * mapped file or caller's memory
		 *
		\*****************************************************************************/

		struct SourceMappedImpl final : Source::SourceImpl {
			String file_name;
			bool is_write = false;
			// Also tells who owns data: close() unmaps only when a descriptor is held.
			int32_t fd = -1;				// -1 over a caller's memory
			size_t length = 0;
			uint8_t *data = nullptr;		// mapping or caller's memory; null when empty
			const uint8_t *ptr = nullptr;	// position, within [data, data + length]

			~SourceMappedImpl() override { close(); }

			bool open(const char *name, bool write) override {
				file_name = name;
				is_write = write;
				// directories, pipes and devices are left to the cached reader,
				// before opening: a pipe's writer may be gone once its reader closes
				struct stat info;
				if(stat(name, &info) == 0 && !S_ISREG(info.st_mode)) return false;
				// For writing, a file that can't be opened read-write fails here, and
				// Source::open() goes on to the cached reader, whose write() transfers nothing.
				fd = ::open(name, ((write) ? O_RDWR : O_RDONLY) | O_CLOEXEC);
				if(fd < 0) return false;
				// Asks the descriptor again, since the name may have come to mean another file
				// between stat() and open(); type and length must belong to the file that gets
				// mapped.
				if(fstat(fd, &info) != 0) {
					Log::printf(Log::Error, "Source::open(): can't stat \"%s\" file\n", name);
					return false;
				}
				if(!S_ISREG(info.st_mode)) return false;
				length = (size_t)info.st_size;
				// mmap() rejects a length of 0, so an empty file is an open source with null data
				// and nothing left to read.
				if(length == 0) return true;
				int prot = PROT_READ | ((write) ? PROT_WRITE : 0);
				void *mapping = mmap(nullptr, length, prot, MAP_PRIVATE | MAP_POPULATE, fd, 0);
				if(mapping == MAP_FAILED) {
					Log::printf(Log::Warning, "Source::open(): can't map \"%s\" file\n", name);
					length = 0;
					return false;
				}
				data = static_cast<uint8_t*>(mapping);
				ptr = data;
				return true;
			}

			// Leaves fd at -1, so close() does not unmap memory that belongs to the caller. A null
			// pointer or a size of 0 gives an empty source with null data.
			void wrap(const uint8_t *d, size_t size, const char *name) {
				file_name = name;
				length = (d) ? size : 0;
				data = (length) ? const_cast<uint8_t*>(d) : nullptr;
				ptr = data;
			}

			void close() override {
				if(fd >= 0) {
					// The length passed must still be the mapped one, so the fields are reset only
					// after this. A second close() finds fd at -1 and changes nothing.
					if(data) munmap(data, length);
					::close(fd);
				}
				fd = -1;
				length = 0;
				data = nullptr;
				ptr = nullptr;
			}

			size_t position() const { return (size_t)(ptr - data); }
			size_t left() const { return length - position(); }

			bool isMapped() const override { return true; }
			bool isAvailable() const override { return (left() != 0); }
			size_t getSize() const override { return length; }
			const String &getName() const override { return file_name; }

			size_t tell() override { return position(); }
			bool seek(size_t o) override {
				// The end itself is a valid position: with length 100, seek(100) returns true with
				// nothing left, and seek(150) also stops at 100 but returns false.
				ptr = data + ((o < length) ? o : length);
				return (o <= length);
			}
			bool seekBack(size_t o) override {
				ptr = data + ((o < length) ? length - o : 0);
				return (o <= length);
			}
			bool seekCur(int64_t o) override {
				size_t target = 0;
				bool ret = step_position(position(), o, length, target);
				ptr = data + target;
				return ret;
			}

			const uint8_t *getData() const override { return data; }

			size_t read(uint8_t *dest, size_t n) override {
				size_t size = left();
				if(n < size) size = n;
				// A single byte is copied by a plain assignment. Size 0 takes neither branch,
				// since ptr may be null for an empty source.
				if(size == 1) *dest = *ptr;
				else if(size) memcpy(dest, ptr, size);
				ptr += size;
				return size;
			}
			size_t write(const uint8_t *src, size_t n) override {
				// Without write the file is mapped with PROT_READ alone, and a store into it would
				// raise a signal.
				if(!is_write) return 0;
				size_t size = left();
				if(n < size) size = n;
				if(size) memcpy(const_cast<uint8_t*>(ptr), src, size);
				ptr += size;
				return size;
			}
		};

		/*****************************************************************************\
		 *
		 * FILE read through a cache
		 *
		\*****************************************************************************/

		struct SourceCachedImpl final : Source::SourceImpl {
			static constexpr uint32_t CacheSize = 1024;

			String file_name;
			size_t size = 0;				// from the file system at opening time
			FILE *file = nullptr;
			uint32_t length = 0;			// valid bytes in the cache
			uint8_t *data;					// start of the cache
			const uint8_t *ptr;				// next cached byte
			// The cache holds the content bytes from end - length up to end. tell() and move_to()
			// depend on this, so a read or seek of the FILE must update end and length together.
			size_t end = 0;					// position of the FILE: the end of the cached bytes
			uint8_t cache[CacheSize];

			SourceCachedImpl() : data(cache), ptr(cache) { }
			~SourceCachedImpl() override { close(); }

			bool open(const char *name, bool) override {
				file_name = name;
				file = fopen(name, "rb");
				if(file == nullptr) return false;
				struct stat info;
				if(fstat(fileno(file), &info) != 0) {
					Log::printf(Log::Error, "Source::open(): can't stat \"%s\" file\n", name);
					return false;
				}
				if(S_ISDIR(info.st_mode)) return false;
				size = (size_t)info.st_size;
				return true;
			}

			void close() override {
				if(file) fclose(file);
				file = nullptr;
				length = 0;
				ptr = data;
				end = 0;
			}

			size_t left() const { return (size_t)(data + length - ptr); }

			uint32_t refill() {
				// Overwrites the cache, so callers must have taken every cached byte first. 0
				// means the end of the file or a read error.
				length = (uint32_t)fread(cache, 1, CacheSize, file);
				ptr = data;
				end += length;
				return length;
			}

			// moves inside the cache when the target lies in it, else seeks the FILE
			bool move_to(size_t target) {
				// With end 3072 and length 1024 the cache covers 2048 to 3072, so target 2500 only
				// sets ptr to data + 452. Target 3072 is accepted too and leaves the cache drained
				// for the next refill.
				size_t start = end - length;
				if(target >= start && target <= end) {
					ptr = data + (target - start);
					return true;
				}
				// off_t is signed, so a larger target would turn negative. On failure the cache,
				// end and the position stay as they were.
				if(target > (size_t)INT64_MAX || fseeko(file, (off_t)target, SEEK_SET) != 0) return false;
				length = 0;
				ptr = data;
				end = target;
				return true;
			}

			bool isMapped() const override { return false; }
			// feof() is raised only once a read has run into the end, so this can be true right
			// after the last byte was delivered; the next read then returns 0.
			bool isAvailable() const override { return (left() != 0 || feof(file) == 0); }
			size_t getSize() const override { return size; }
			const String &getName() const override { return file_name; }

			size_t tell() override { return end - left(); }
			bool seek(size_t o) override {
				if(o > size) {
					move_to(size);
					return false;
				}
				return move_to(o);
			}
			bool seekBack(size_t o) override {
				if(o > size) {
					move_to(0);
					return false;
				}
				return move_to(size - o);
			}
			bool seekCur(int64_t o) override {
				// a file that grew since it was opened may be read past its stored size
				size_t pos = tell();
				size_t target = 0;
				// The limit is the larger of the two because step_position() would otherwise pull
				// a position past the stored size back to it: at 1500 with size 1000, a step of 10
				// stays at 1500 and returns false.
				bool ret = step_position(pos, o, (pos > size) ? pos : size, target);
				return (move_to(target) && ret);
			}

			const uint8_t *getData() const override { return nullptr; }

			size_t read(uint8_t *dest, size_t n) override {
				if(n == 0) return 0;
				if(n == 1) {
					if(ptr == data + length && refill() == 0) return 0;
					*dest = *ptr++;
					return 1;
				}
				// With 100 bytes cached, a request for 300 takes those 100 and then 200 from a
				// refill, while one for 5000 takes the 100 and reads the other 4900 straight into
				// dest.
				size_t cached = left();
				if(cached >= n) {
					memcpy(dest, ptr, n);
					ptr += n;
					return n;
				}
				if(cached) memcpy(dest, ptr, cached);
				ptr += cached;
				size_t rest = n - cached;
				if(rest >= CacheSize) {
					// the cache no longer holds the bytes before the FILE position
					length = 0;
					ptr = data;
					size_t count = fread(dest + cached, 1, rest, file);
					end += count;
					return cached + count;
				}
				// a short refill hands over what it brought: the caller sees the
				// short count and the bytes are not left behind in the cache
				size_t count = refill();
				// rest is below CacheSize, so one refill can satisfy it; what it brought beyond
				// rest stays cached.
				if(count > rest) count = rest;
				if(count) memcpy(dest + cached, ptr, count);
				ptr += count;
				return cached + count;
			}
			size_t write(const uint8_t*, size_t) override { return 0; }
		};

	} // namespace

	/*****************************************************************************\
	 *
	 * construction and ownership
	 *
	\*****************************************************************************/

	Source::Source() : impl(nullptr) {

	}

	Source::Source(const uint8_t *data, size_t size, const char *name) : impl(nullptr) {
		setData(data, size, name);
	}

	Source::Source(const Source &source) : Stream(), impl(nullptr) {
		Source &other = const_cast<Source&>(source);
		impl = other.impl;
		other.impl = nullptr;
	}

	Source::Source(Source &&source) : Stream(), impl(source.impl) {
		source.impl = nullptr;
	}

	Source::~Source() {
		delete impl;
	}

	Source &Source::operator=(const Source &source) {
		// Without this test a self-assignment would delete the content and leave the source
		// closed.
		if(&source == this) return *this;
		Source &other = const_cast<Source&>(source);
		delete impl;
		impl = other.impl;
		other.impl = nullptr;
		return *this;
	}

	Source &Source::operator=(Source &&source) {
		if(&source == this) return *this;
		delete impl;
		impl = source.impl;
		source.impl = nullptr;
		return *this;
	}

	// The new object goes through the copy constructor, so it takes the content and this source is
	// left closed. The caller owns the result.
	Stream *Source::move() {
		return new Source(*this);
	}

	/*****************************************************************************\
	 *
	 * opening and closing
	 *
	\*****************************************************************************/

	bool Source::setData(const uint8_t *data, size_t size, const char *name) {
		PELK_ASSERT(impl == nullptr, "Source::setData(): is already opened");
		if(impl) return false;
		SourceMappedImpl *mapped = new SourceMappedImpl();
		mapped->wrap(data, size, name);
		impl = mapped;
		return true;
	}

	bool Source::open(const char *name, bool callback, bool write) {
		PELK_ASSERT(impl == nullptr, "Source::open(): is already opened");
		if(impl) return false;
		if(name == nullptr) name = "";

		// a stream the callback gives is the source's from now on; a closed one counts as none
		if(callback && SourceImpl::open_callback) {
			Stream *stream = SourceImpl::open_callback(name, SourceImpl::callback_data);
			if(stream && stream->isOpened()) {
				impl = new SourceStreamImpl(stream);
				return true;
			}
			delete stream;
		}

		SourceMappedImpl *mapped = new SourceMappedImpl();
		if(mapped->open(name, write)) {
			impl = mapped;
			return true;
		}
		delete mapped;

		// Takes what the mapping refused: files that aren't regular, and regular ones that could
		// not be mapped.
		SourceCachedImpl *cached = new SourceCachedImpl();
		if(cached->open(name, write)) {
			impl = cached;
			return true;
		}
		delete cached;

		Log::printf(Log::Error, "Source::open(): can't open \"%s\" file\n", name);
		return false;
	}

	void Source::close() {
		// The sub-range and its name live in impl and go with it, so a reopened source starts out
		// whole.
		delete impl;
		impl = nullptr;
	}

	void Source::setName(const char *name, size_t offset, size_t size) {
		PELK_ASSERT(impl, "Source::setName(): is not opened");
		if(impl == nullptr) return;
		// The size of the whole content, not of the current sub-range: a second setName() replaces
		// the first range and isn't taken relative to it.
		size_t whole = impl->getSize();
		PELK_ASSERT(offset <= whole, "Source::setName(): invalid offset");
		PELK_ASSERT(size <= whole - ((offset < whole) ? offset : whole), "Source::setName(): invalid size");
		if(offset > whole) offset = whole;
		// With 1000 bytes, offset 900 and size 300 are cut to 900 and 100; offset 1200 becomes
		// 1000 with size 0, an empty range at the end.
		if(size > whole - offset) size = whole - offset;
		// The name passed in may be this very string, as when getName() is handed back, and must
		// not be assigned from its own buffer.
		if(name != impl->name.get()) impl->name = name;
		impl->offset = offset;
		impl->size = size;
		if(is_range()) {
			size_t position = impl->tell();
			if(position < offset || position > range_end()) impl->seek(offset);
		}
	}

	void Source::setName(const String &name, size_t offset, size_t size) {
		setName(name.get(), offset, size);
	}

	/*****************************************************************************\
	 *
	 * stream operations
	 *
	\*****************************************************************************/

	bool Source::is_range() const {
		return (impl->offset != 0 || impl->size != 0);
	}

	size_t Source::range_end() const {
		return (impl->size) ? impl->offset + impl->size : impl->getSize();
	}

	bool Source::isOpened() const {
		return (impl != nullptr);
	}

	bool Source::isMapped() const {
		PELK_ASSERT(impl, "Source::isMapped(): is not opened");
		return (impl && impl->isMapped());
	}

	bool Source::isAvailable() const {
		PELK_ASSERT(impl, "Source::isAvailable(): is not opened");
		if(impl == nullptr || !impl->isAvailable()) return false;
		if(!is_range()) return true;
		size_t position = impl->tell();
		return (position >= impl->offset && position < range_end());
	}

	size_t Source::getSize() const {
		PELK_ASSERT(impl, "Source::getSize(): is not opened");
		if(impl == nullptr) return 0;
		if(!is_range()) return impl->getSize();
		return range_end() - impl->offset;
	}

	const String &Source::getName() const {
		PELK_ASSERT(impl, "Source::getName(): is not opened");
		if(impl == nullptr) return String::null;
		return (impl->name) ? impl->name : impl->getName();
	}

	size_t Source::tell() {
		PELK_ASSERT(impl, "Source::tell(): is not opened");
		if(impl == nullptr) return 0;
		size_t position = impl->tell();
		// A range at 500 with the content at 620 reports 120; a position before the range reports
		// 0.
		return (position > impl->offset) ? position - impl->offset : 0;
	}

	bool Source::seek(size_t offset) {
		PELK_ASSERT(impl, "Source::seek(): is not opened");
		if(impl == nullptr) return false;
		if(!is_range()) return impl->seek(offset);
		// For a range of 200 bytes at 500, seek(50) goes to 550 of the content, and seek(250) to
		// the range's end at 700 with false.
		size_t size = getSize();
		if(offset > size) {
			impl->seek(impl->offset + size);
			return false;
		}
		return impl->seek(impl->offset + offset);
	}

	bool Source::seekBack(size_t offset) {
		PELK_ASSERT(impl, "Source::seekBack(): is not opened");
		if(impl == nullptr) return false;
		if(!is_range()) return impl->seekBack(offset);
		size_t size = getSize();
		if(offset > size) {
			impl->seek(impl->offset);
			return false;
		}
		return impl->seek(impl->offset + size - offset);
	}

	bool Source::seekCur(int64_t offset) {
		PELK_ASSERT(impl, "Source::seekCur(): is not opened");
		if(impl == nullptr) return false;
		if(offset == 0) return true;
		if(!is_range()) return impl->seekCur(offset);
		size_t target = 0;
		// Tests the step in sub-range positions first, since the content alone would let it leave
		// the range. A step that fits is the same distance in the content, so it can be passed on
		// unchanged.
		if(!step_position(tell(), offset, getSize(), target)) {
			impl->seek(impl->offset + target);
			return false;
		}
		return impl->seekCur(offset);
	}

	const uint8_t *Source::getData() const {
		PELK_ASSERT(impl, "Source::getData(): is not opened");
		if(impl == nullptr) return nullptr;
		const uint8_t *data = impl->getData();
		// Bytes after the range follow in memory, so a reader must stop at getSize().
		return (data) ? data + impl->offset : nullptr;
	}

	size_t Source::read(void *dest, size_t size) {
		PELK_ASSERT(impl, "Source::read(): is not opened");
		if(impl == nullptr || size == 0) return 0;
		if(is_range()) {
			size_t position = impl->tell();
			size_t end = range_end();
			if(position < impl->offset || position >= end) return 0;
			// In a range of 500 to 700, a read of 100 at position 650 is cut to 50, and the next
			// one returns 0 as at the end of a file.
			if(size > end - position) size = end - position;
		}
		return impl->read(static_cast<uint8_t*>(dest), size);
	}

	size_t Source::write(const void *src, size_t size) {
		PELK_ASSERT(impl, "Source::write(): is not opened");
		if(impl == nullptr || size == 0) return 0;
		// The same clipping as in read(), so bytes next to the sub-range can't be changed.
		if(is_range()) {
			size_t position = impl->tell();
			size_t end = range_end();
			if(position < impl->offset || position >= end) return 0;
			if(size > end - position) size = end - position;
		}
		return impl->write(static_cast<const uint8_t*>(src), size);
	}

	bool Source::flush() {
		PELK_ASSERT(impl, "Source::flush(): is not opened");
		return (impl != nullptr);
	}

	/*****************************************************************************\
	 *
	 * queries on names and callbacks
	 *
	\*****************************************************************************/

	bool Source::isSource(const char *name) {
		if(name == nullptr) return false;
		// The callback is asked first, so a name it knows counts even without a file behind it;
		// otherwise stat() decides, following symbolic links.
		if(SourceImpl::is_callback && SourceImpl::is_callback(name, SourceImpl::callback_data)) return true;
		struct stat info;
		return (stat(name, &info) == 0 && S_ISREG(info.st_mode));
	}

	uint64_t Source::getMTime(const char *name) {
		struct stat info;
		if(name == nullptr || stat(name, &info) != 0) return 0;
		return (uint64_t)info.st_mtime;
	}

	size_t Source::getSize(const char *name) {
		struct stat info;
		if(name == nullptr || stat(name, &info) != 0) return 0;
		return (size_t)info.st_size;
	}

	void Source::setCallback(OpenCallback *open_func, void *data) {
		SourceImpl::open_callback = open_func;
		// A leftover is-callback would be called with the new data, which was not meant for it.
		SourceImpl::is_callback = nullptr;
		SourceImpl::callback_data = data;
	}

	void Source::setCallback(OpenCallback *open_func, IsCallback *is_func, void *data) {
		SourceImpl::open_callback = open_func;
		SourceImpl::is_callback = is_func;
		SourceImpl::callback_data = data;
	}

	Source::OpenCallback *Source::getOpenCallback() {
		return SourceImpl::open_callback;
	}

	Source::IsCallback *Source::getIsCallback() {
		return SourceImpl::is_callback;
	}

	void *Source::getCallbackData() {
		return SourceImpl::callback_data;
	}

} // namespace Pelk
