// Files over the C standard library: stdio streams by name, adopted
// descriptors and command pipes.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "PelkFile.h"
#include "PelkLog.h"

namespace Pelk {

	// The record behind a File, handed from object to object by pointer. Deleting it closes the
	// stream without a message and removes an uncommitted temporary, so one record must never
	// belong to two files.
	struct File::FileImpl {
		String name;				// name given to open; empty for a pipe
		size_t size = 0;			// size from the file system at opening time
		FILE *file = nullptr;		// null while closed
		bool pipe = false;			// opened with popen: closed with pclose
		String temporary;			// written by create: the file that commit renames
		String target;				// the file it replaces

		~FileImpl() { close(false); }

		// with report, a failed write or close is logged and answered false
		bool close(bool report) {
			if(file == nullptr) return true;
			// The stream's error mark remembers earlier failed writes; it has to be read before
			// closing frees the FILE.
			bool ret = (ferror(file) == 0);
			// The closing call stands left of && so that it runs even after an error. Only -1 from
			// pclose() is a failure: a command that exits with status 1 still closes with true.
			if(pipe) ret = (::pclose(file) != -1) && ret;
			else ret = (fclose(file) == 0) && ret;
			if(!ret && report) Log::printef(Log::Error, "File::close(): can't close \"%s\" file\n", name.get());
			// an uncommitted temporary goes away
			if(!temporary.empty()) ::remove(temporary.get());
			name.clear();
			temporary.clear();
			target.clear();
			size = 0;
			file = nullptr;
			pipe = false;
			return ret;
		}
	};

	namespace {

		// Atomic, so threads creating files at the same time get different numbers; the process id
		// in the name keeps processes apart.
		std::atomic<uint32_t> file_temporary_counter { 0 };

		// the file a write to name ends in: a symbolic link's target
		String file_target(const char *name) {
			struct stat info;
			// lstat() looks at the link itself. When realpath() can't resolve it, as with a link
			// to a missing file, the name is used as given.
			if(lstat(name, &info) == 0 && S_ISLNK(info.st_mode)) {
				char *path = realpath(name, nullptr);
				if(path) {
					String ret = path;
					free(path);
					return ret;
				}
			}
			return String(name);
		}

	} // namespace

	/*****************************************************************************\
	 *
	 * construction and ownership
	 *
	\*****************************************************************************/

	File::File() : impl(new FileImpl()) {

	}

	File::File(const File &file) : Stream(), impl(nullptr) {
		// The const is cast away because a copy takes the record and leaves a new one behind;
		// sharing it would close the same FILE twice.
		File &other = const_cast<File&>(file);
		impl = other.impl;
		other.impl = new FileImpl();
	}

	File::File(File &&file) : Stream(), impl(file.impl) {
		file.impl = nullptr;
	}

	File::~File() {
		delete impl;
	}

	File &File::operator=(const File &file) {
		// Without this check, assigning a file to itself would delete the record it is about to
		// keep.
		if(&file == this) return *this;
		File &other = const_cast<File&>(file);
		// A file still open here is closed without a message, and its uncommitted temporary is
		// lost; call close() or commit() first when the result matters.
		delete impl;
		impl = other.impl;
		other.impl = new FileImpl();
		return *this;
	}

	File &File::operator=(File &&file) {
		if(&file == this) return *this;
		delete impl;
		impl = file.impl;
		file.impl = nullptr;
		return *this;
	}

	Stream *File::move() {
		// The copy constructor transfers, so this object stays usable but closed. The caller owns
		// the new one.
		return new File(*this);
	}

	/*****************************************************************************\
	 *
	 * opening and closing
	 *
	\*****************************************************************************/

	bool File::open(const char *name, const char *mode) {
		PELK_ASSERT(!isOpened(), "File::open(): is already opened");
		if(isOpened()) return false;
		if(impl == nullptr) impl = new FileImpl();
		// The pointer comparison skips assigning the record's own text to itself.
		if(name != impl->name.get()) impl->name = name;
		FILE *file = (name && mode) ? fopen(name, mode) : nullptr;
		if(file == nullptr) {
			Log::printf(Log::Error, "File::open(): can't open \"%s\" file\n", (name) ? name : "");
			impl->name.clear();
			return false;
		}
		struct stat info;
		// Asks the open descriptor and not the name, so size and type belong to the file really
		// opened even if the name has since been given to another.
		if(fstat(fileno(file), &info) != 0) {
			Log::printf(Log::Error, "File::open(): can't stat \"%s\" file\n", name);
			fclose(file);
			impl->name.clear();
			return false;
		}
		// reading a directory stream only ever fails: refuse it here
		if(S_ISDIR(info.st_mode)) {
			Log::printf(Log::Error, "File::open(): can't open \"%s\" file\n", name);
			fclose(file);
			impl->name.clear();
			// Set last, because fclose() may change errno.
			errno = EISDIR;
			return false;
		}
		impl->file = file;
		impl->size = (size_t)info.st_size;
		return true;
	}

	bool File::open(int32_t fd, const char *name, const char *mode) {
		PELK_ASSERT(!isOpened(), "File::open(): is already opened");
		if(isOpened()) return false;
		if(impl == nullptr) impl = new FileImpl();
		if(name != impl->name.get()) impl->name = name;
		// When fdopen() fails the descriptor is not closed and remains the caller's to close.
		FILE *file = (mode) ? fdopen(fd, mode) : nullptr;
		if(file == nullptr) {
			Log::printf(Log::Error, "File::open(): can't open \"%s\" file\n", (name) ? name : "");
			impl->name.clear();
			return false;
		}
		impl->file = file;
		impl->size = 0;
		return true;
	}

	bool File::popen(const char *command, const char *mode) {
		PELK_ASSERT(!isOpened(), "File::popen(): is already opened");
		if(isOpened()) return false;
		if(impl == nullptr) impl = new FileImpl();
		impl->name.clear();
		FILE *file = (command && mode) ? ::popen(command, mode) : nullptr;
		if(file == nullptr) {
			Log::printf(Log::Error, "File::popen(): can't run \"%s\" command\n", (command) ? command : "");
			return false;
		}
		impl->file = file;
		impl->size = 0;
		impl->pipe = true;
		return true;
	}

	// Readers of the target never see a half-written file: the data goes to a temporary, and the
	// target is untouched until commit(). The record is filled in only once the temporary is open.
	bool File::create(const char *name) {
		PELK_ASSERT(!isOpened(), "File::create(): is already opened");
		if(isOpened()) return false;
		if(name == nullptr) return open(name, "wb");
		String target = file_target(name);
		struct stat info;
		// devices and pipes are written in place
		if(stat(target.get(), &info) == 0 && !S_ISREG(info.st_mode)) return open(name, "wb");
		if(impl == nullptr) impl = new FileImpl();
		String directory = target.dirname();
		int fd = -1;
		String temporary;
		for(uint32_t i = 0; i < 64 && fd < 0; i++) {
			// For target a.bin, process 1234 and counter 0 the name ends in .a.bin.1234.0.tmp. It
			// lies beside the target because rename() can't cross file systems.
			temporary = String::format("%s.%s.%d.%u.tmp", directory.get(), target.basename().get(), (int)getpid(), file_temporary_counter++);
			fd = ::open(temporary.get(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
			// Only a name already taken is worth another number; other errors would just repeat.
			if(fd < 0 && errno != EEXIST) break;
		}
		FILE *file = (fd >= 0) ? fdopen(fd, "wb") : nullptr;
		if(file == nullptr) {
			Log::printf(Log::Error, "File::create(): can't create \"%s\" file\n", name);
			if(fd >= 0) {
				::close(fd);
				::remove(temporary.get());
			}
			return false;
		}
		impl->name = name;
		impl->file = file;
		impl->size = 0;
		// A set temporary marks the file as uncommitted: close() deletes it, commit() renames it.
		impl->temporary = temporary;
		impl->target = target;
		return true;
	}

	bool File::commit() {
		if(!isOpened()) return false;
		if(impl->temporary.empty()) return close();
		// Copied first, because close() clears all three strings in the record.
		String temporary = impl->temporary;
		String target = impl->target;
		String name = impl->name;
		// the temporary stays until it is in place
		impl->temporary.clear();
		bool ret = close();
		// The rename waits for a close without write errors. It replaces the target in one step,
		// so others find either the old file or the new one.
		if(ret && rename(temporary.get(), target.get()) != 0) {
			Log::printef(Log::Error, "File::commit(): can't rename \"%s\" file\n", name.get());
			ret = false;
		}
		if(!ret) ::remove(temporary.get());
		return ret;
	}

	bool File::close() {
		// Closing a file that is not open succeeds, so a second call does no harm.
		return (impl) ? impl->close(true) : true;
	}

	/*****************************************************************************\
	 *
	 * stream operations
	 *
	\*****************************************************************************/

	bool File::isOpened() const {
		return (impl && impl->file);
	}

	bool File::isMapped() const {
		PELK_ASSERT(isOpened(), "File::isMapped(): is not opened");
		return false;
	}

	bool File::isAvailable() const {
		PELK_ASSERT(isOpened(), "File::isAvailable(): is not opened");
		if(!isOpened()) return false;
		// The end mark is set by a read that runs into the end, not by reaching it: after reading
		// exactly the last byte this is still true.
		return (feof(impl->file) == 0);
	}

	size_t File::getSize() const {
		PELK_ASSERT(isOpened(), "File::getSize(): is not opened");
		if(!isOpened()) return 0;
		return impl->size;
	}

	const String &File::getName() const {
		PELK_ASSERT(isOpened(), "File::getName(): is not opened");
		if(!isOpened()) return String::null;
		// The reference is to the record's string, which close() empties; copy it to keep the name
		// longer.
		return impl->name;
	}

	size_t File::tell() {
		PELK_ASSERT(isOpened(), "File::tell(): is not opened");
		if(!isOpened()) return 0;
		// a pipe has no position
		off_t offset = ftello(impl->file);
		return (offset < 0) ? 0 : (size_t)offset;
	}

	bool File::seek(size_t offset) {
		PELK_ASSERT(isOpened(), "File::seek(): is not opened");
		// Larger offsets would turn negative in the cast to off_t.
		if(!isOpened() || offset > (size_t)INT64_MAX) return false;
		return (fseeko(impl->file, (off_t)offset, SEEK_SET) == 0);
	}

	bool File::seekBack(size_t offset) {
		PELK_ASSERT(isOpened(), "File::seekBack(): is not opened");
		if(!isOpened() || offset > (size_t)INT64_MAX) return false;
		// Counts back from the end: 4 in a 160-byte file gives position 156. The cast comes before
		// the minus so that the negation is signed.
		return (fseeko(impl->file, -(off_t)offset, SEEK_END) == 0);
	}

	bool File::seekCur(int64_t offset) {
		PELK_ASSERT(isOpened(), "File::seekCur(): is not opened");
		if(!isOpened()) return false;
		// Returns without touching the stream, so it succeeds on a pipe too and leaves the end
		// mark as it is.
		if(offset == 0) return true;
		return (fseeko(impl->file, (off_t)offset, SEEK_CUR) == 0);
	}

	const uint8_t *File::getData() const {
		PELK_ASSERT(isOpened(), "File::getData(): is not opened");
		return nullptr;
	}

	size_t File::read(void *dest, size_t size) {
		PELK_ASSERT(isOpened(), "File::read(): is not opened");
		if(!isOpened() || size == 0) return 0;
		// With an element size of 1 the result is a byte count; a short one means the end or an
		// error.
		return fread(dest, 1, size, impl->file);
	}

	size_t File::write(const void *src, size_t size) {
		PELK_ASSERT(isOpened(), "File::write(): is not opened");
		if(!isOpened() || size == 0) return 0;
		// Bytes may still sit in the stream's buffer, so a full disk can show up as late as
		// flush() or close().
		return fwrite(src, 1, size, impl->file);
	}

	bool File::flush() {
		PELK_ASSERT(isOpened(), "File::flush(): is not opened");
		if(!isOpened()) return false;
		return (fflush(impl->file) == 0);
	}

	/*****************************************************************************\
	 *
	 * queries on names
	 *
	\*****************************************************************************/

	bool File::isFile(const char *name) {
		struct stat info;
		// stat() follows links, so a link to a regular file counts as one.
		if(name == nullptr || stat(name, &info) != 0) return false;
		return S_ISREG(info.st_mode);
	}

	uint64_t File::getMTime(const char *name) {
		struct stat info;
		if(name == nullptr || stat(name, &info) != 0) return 0;
		return (uint64_t)info.st_mtime;
	}

	size_t File::getSize(const char *name) {
		struct stat info;
		if(name == nullptr || stat(name, &info) != 0) return 0;
		return (size_t)info.st_size;
	}

	bool File::remove(const char *name) {
		return (name && ::remove(name) == 0);
	}

	/*
	 */
	bool File::isPlainName(const char *name) {
		// Refusing a leading dot also rules out "." and "..".
		return (name && name[0] != '\0' && name[0] != '.' && strchr(name, '/') == nullptr);
	}

	int32_t File::openPlain(const char *name) {
		if(!isPlainName(name)) return -1;
		int directory = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
		if(directory < 0) return -1;
		// O_EXCL makes this succeed only for a new file; an existing name, a link included, fails
		// with EEXIST and goes to the stricter path below.
		int fd = openat(directory, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
		if(fd < 0 && errno == EEXIST) {
			// truncated only after fstat: a pipe must not block, a device or
			// another user's file is left alone
			fd = openat(directory, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
			struct stat info = {};
			// The order matters: ftruncate() stands last, so the content is cut only after type,
			// owner and link count have passed.
			if(fd >= 0 && (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid() || info.st_nlink != 1 || ftruncate(fd, 0) != 0)) {
				::close(fd);
				fd = -1;
			}
			// Non-blocking mode was needed just for the open; it is switched off so that the
			// caller's writes behave normally.
			if(fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
		}
		::close(directory);
		// The caller owns the descriptor and can hand it to open() to get a stream.
		return fd;
	}

} // namespace Pelk
