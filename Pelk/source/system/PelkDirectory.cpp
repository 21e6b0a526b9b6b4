// Directory listings and the path operations on files and directories.
//
// A recursive listing appends every level straight into the top-level arrays,
// with names prefixed by the path below the listed directory, and sorts once
// at the end. Each level closes its directory stream before it descends, so
// the depth of a tree costs no descriptors. The (device, inode) pairs of the
// directories on the current path are kept: a subdirectory that is one of
// them (a link back up the tree) is reported and skipped.
//
// Recursive removal works on descriptors: every entry is examined with
// fstatat(AT_SYMLINK_NOFOLLOW) and removed with unlinkat relative to its
// directory, so a link is removed as a link and never followed.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/PelkFile.h>
#include <core/PelkLog.h>
#include <core/PelkSort.h>
#include <core/PelkSource.h>

#include "PelkDirectory.h"

namespace Pelk {

	// Two pairs of parallel arrays: files[i] belongs to file_names[i], directories[i] to
	// directory_names[i]. Whoever appends to one of a pair must append to the other, and sorting
	// has to move both together. A non-empty name marks the listing as opened.
	struct Directory::DirectoryImpl {
		struct File {
			Attributes attributes;
			uint64_t ctime;
			uint64_t atime;
			uint64_t mtime;
			size_t size;
		};
		// size counts the files found below the directory at any depth, not bytes. It stays 0 in a
		// listing made without children.
		struct Directory {
			Attributes attributes;
			uint64_t ctime;
			uint32_t size;
		};
		// Byte order, independent of locale and case sensitive. A string sorts before any longer
		// string that begins with it, so "a" comes before "a/b"; copyDirectory() relies on this.
		// Other names can fall in between: "a", "a-b", "a/b" is sorted, because '-' is a lower
		// byte than '/'.
		struct Compare {
			int32_t operator()(const String &s0, const String &s1) const {
				return strcmp(s0.get(), s1.get());
			}
		};

		String name;
		Array<File> files;
		Array<String> file_names;
		Array<Directory> directories;
		Array<String> directory_names;
	};

	using DirectoryImpl = Directory::DirectoryImpl;

	// identity of a directory on the path of a recursive listing
	struct NodeID {
		// An inode number is unique only within its device, so both are needed to tell two
		// directories apart.
		dev_t device;
		ino_t inode;
	};

	// Looks at the owner bits only, whoever the calling user is: mode 0640 gives read and write,
	// mode 0040 gives AttributeNone.
	static Directory::Attributes get_attributes(mode_t mode) {
		uint32_t ret = Directory::AttributeNone;
		if(mode & S_IRUSR) ret |= Directory::AttributeRead;
		if(mode & S_IWUSR) ret |= Directory::AttributeWrite;
		if(mode & S_IXUSR) ret |= Directory::AttributeExecute;
		return (Directory::Attributes)ret;
	}

	// Linear search; path holds one entry per level of the current descent, so it stays as short
	// as the tree is deep.
	static bool on_path(const Array<NodeID> &path, const struct stat &st) {
		for(const NodeID &id : path) {
			if(id.device == st.st_dev && id.inode == st.st_ino) return true;
		}
		return false;
	}

	// Slot for one more name. The array's own growth copies every string into
	// the new block; here they are exchanged into it instead.
	static String &append_name(Array<String> &names) {
		// Asks for room for 64, then 192, then 448 names and so on. The returned reference is good
		// only until the next append to the same array, since growing replaces the block.
		if(names.size() == names.capacity()) {
			Array<String> grown;
			grown.reserve(names.size() * 2 + 64);
			for(String &name : names) grown.append().swap(name);
			names.swap(grown);
		}
		return names.append();
	}

	// Lists the directory at path (names prefixed by prefix) into impl; with
	// children descends into the subdirectories found. ids holds the
	// identities of path and of its parents up to the listed directory.
	static bool list_directory(DirectoryImpl &impl, const String &path, const String &prefix, bool children, Array<NodeID> &ids) {
		DIR *dir = opendir(path.get());
		if(dir == nullptr) {
			Log::printef(Log::Error, "Directory::open(): can't open \"%s\" directory\n", path.get());
			return false;
		}
		// The descriptor belongs to dir and ends with closedir(), so it may be used only inside
		// the read loop.
		int fd = dirfd(dir);

		// subdirectories to descend into: index of their record and identity
		Array<uint32_t> indices;
		// nodes[i] goes with indices[i]. Both are local to this level, because the descent starts
		// only after the whole directory has been read.
		Array<NodeID> nodes;

		struct dirent *entry;
		while((entry = readdir(dir)) != nullptr) {
			const char *name = entry->d_name;
			// Skips exactly "." and "..". Other names with a leading dot, such as ".git" or "...",
			// are listed.
			if(name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
			struct stat st;
			// Flag 0 follows links, so a link to a file is listed with the attributes, times and
			// size of its target. An entry that vanished since it was read fails here and is left
			// out without a message.
			if(fstatat(fd, name, &st, 0) != 0) continue;
			if(S_ISREG(st.st_mode)) {
				impl.files.append({ get_attributes(st.st_mode), (uint64_t)st.st_ctime, (uint64_t)st.st_atime, (uint64_t)st.st_mtime, (size_t)st.st_size });
				String &file_name = append_name(impl.file_names);
				file_name.copy(prefix);
				file_name.append(name);
			} else if(S_ISDIR(st.st_mode)) {
				// Checked only when descending: without children a link back up is harmless and is
				// listed like any other directory. Siblings are not compared, so two links to one
				// directory are both listed with their contents.
				if(children && on_path(ids, st)) {
					Log::printf(Log::Error, "Directory::open(): \"%s/%s\" leads back to a parent directory, skipped\n", path.get(), name);
					continue;
				}
				if(children) {
					// Taken before the append below, so the current size is the index the new
					// record is about to get.
					indices.append(impl.directories.size());
					nodes.append({ st.st_dev, st.st_ino });
				}
				// Size starts at 0 and is filled in by the loop below once the subdirectory has
				// been listed.
				impl.directories.append({ get_attributes(st.st_mode), (uint64_t)st.st_ctime, 0 });
				String &directory_name = append_name(impl.directory_names);
				directory_name.copy(prefix);
				directory_name.append(name);
			}
			// pipes, devices, sockets and dangling links are not listed
		}
		closedir(dir);

		if(!children) return true;

		StringStack<1024> sub_path;
		StringStack<1024> sub_prefix;
		for(uint32_t i = 0; i < indices.size(); i++) {
			uint32_t index = indices[i];
			// This reference is valid only until the recursive call, which appends to
			// directory_names and may move its strings. Both paths are therefore built from it
			// beforehand, and afterwards the record is reached again through index.
			const String &relative = impl.directory_names[index];
			// relative already holds every level below the listed directory, so it is joined to
			// impl.name and not to path. With name "/d" and relative "a/b" the subdirectory is
			// opened as "/d/a/b" and its entries get the prefix "a/b/".
			sub_path.copy(impl.name);
			sub_path.append('/');
			sub_path.append(relative);
			sub_prefix.copy(relative);
			sub_prefix.append('/');
			uint32_t num_files = impl.files.size();
			// Pushed for the duration of the descent and popped whether or not it succeeds, so ids
			// again ends with the current directory when the next subdirectory is tried.
			ids.append(nodes[i]);
			// a subdirectory that can't be listed keeps its record, with size 0
			if(list_directory(impl, sub_path, sub_prefix, true, ids)) {
				// The recursion appends the files of all deeper levels to the same array, so the
				// growth is the count for the whole subtree. Going from 10 files to 17 gives a
				// size of 7, including files in nested subdirectories.
				impl.directories[index].size = impl.files.size() - num_files;
			}
			ids.removeBack();
		}
		return true;
	}

	/*****************************************************************************\
	 *
	 * listing
	 *
	\*****************************************************************************/

	Directory::Directory() : impl(new DirectoryImpl()) {
	}

	Directory::~Directory() {
		delete impl;
	}

	// Fails only when the listed directory itself can't be read; trouble in a subdirectory is
	// logged and the listing goes on. A null or empty name fails in stat(), so a successful open
	// always leaves impl->name non-empty, which isOpened() depends on.
	bool Directory::open(const char *name, bool children) {
		PELK_ASSERT(!isOpened(), "Directory::open(): is already opened");
		close();
		if(name == nullptr) name = "";

		struct stat st;
		bool found = (stat(name, &st) == 0);
		if(!found || !S_ISDIR(st.st_mode)) {
			// stat() succeeded here and left no error of its own, so the reason is set before the
			// message is logged.
			if(found) errno = ENOTDIR;
			Log::printef(Log::Error, "Directory::open(): can't open \"%s\" directory\n", name);
			return false;
		}

		impl->name = name;
		Array<NodeID> ids;
		// The listed directory is the first identity on the path, so a link leading back to it is
		// caught as well.
		ids.append({ st.st_dev, st.st_ino });
		if(!list_directory(*impl, impl->name, String::null, children, ids)) {
			// impl->name is already set at this point; without clearing it isOpened() would report
			// a listing that failed.
			close();
			return false;
		}

		DirectoryImpl::Compare compare;
		// Each record array is passed along with its names so that both are reordered in step.
		// Indices collected during the listing mean nothing after this. The files below one
		// directory share its prefix and so end up next to each other.
		quickSort(impl->file_names.get(), impl->files.get(), impl->file_names.size(), compare);
		quickSort(impl->directory_names.get(), impl->directories.get(), impl->directory_names.size(), compare);
		return true;
	}

	// Clearing the name is what turns isOpened() false. Does nothing on a listing that isn't
	// opened, so calling it twice is fine.
	void Directory::close() {
		if(!isOpened()) return;
		impl->name.clear();
		impl->files.clear();
		impl->file_names.clear();
		impl->directories.clear();
		impl->directory_names.clear();
	}

	bool Directory::isOpened() const {
		return !impl->name.empty();
	}

	const String &Directory::getName() const {
		return impl->name;
	}

	// The indexed getters below take an index under this count and pass it straight to the arrays.
	// The order is that of the sorted names, and it changes with the next open().
	uint32_t Directory::getNumFiles() const {
		return impl->files.size();
	}
	const String &Directory::getFileName(uint32_t index) const {
		return impl->file_names[index];
	}
	Directory::Attributes Directory::getFileAttributes(uint32_t index) const {
		return impl->files[index].attributes;
	}
	uint64_t Directory::getFileCTime(uint32_t index) const {
		return impl->files[index].ctime;
	}
	uint64_t Directory::getFileATime(uint32_t index) const {
		return impl->files[index].atime;
	}
	uint64_t Directory::getFileMTime(uint32_t index) const {
		return impl->files[index].mtime;
	}
	size_t Directory::getFileSize(uint32_t index) const {
		return impl->files[index].size;
	}
	const Array<String> &Directory::getFiles() const {
		return impl->file_names;
	}

	uint32_t Directory::getNumDirectories() const {
		return impl->directories.size();
	}
	const String &Directory::getDirectoryName(uint32_t index) const {
		return impl->directory_names[index];
	}
	Directory::Attributes Directory::getDirectoryAttributes(uint32_t index) const {
		return impl->directories[index].attributes;
	}
	uint64_t Directory::getDirectoryCTime(uint32_t index) const {
		return impl->directories[index].ctime;
	}
	// Number of files in the whole subtree of this directory. 0 can mean no files, a listing
	// without children or a subdirectory that couldn't be read.
	uint32_t Directory::getDirectorySize(uint32_t index) const {
		return impl->directories[index].size;
	}
	const Array<String> &Directory::getDirectories() const {
		return impl->directory_names;
	}

	/*****************************************************************************\
	 *
	 * files by path
	 *
	\*****************************************************************************/

	static const char *path_of(const char *name) {
		return (name) ? name : "";
	}

	// stat() follows links, so a link to a regular file counts as a file. Any failure, a missing
	// path included, gives false without a message.
	bool Directory::isFile(const char *name) {
		struct stat st;
		return (stat(path_of(name), &st) == 0 && S_ISREG(st.st_mode));
	}

	bool Directory::isDirectory(const char *name) {
		struct stat st;
		return (stat(path_of(name), &st) == 0 && S_ISDIR(st.st_mode));
	}

	// AttributeNone is returned on failure, but also for a file whose owner bits are all clear;
	// only the log tells them apart.
	Directory::Attributes Directory::getFileAttributes(const char *name) {
		struct stat st;
		if(stat(path_of(name), &st) != 0) {
			Log::printef(Log::Error, "Directory::getFileAttributes(): can't stat \"%s\" file\n", path_of(name));
			return AttributeNone;
		}
		return get_attributes(st.st_mode);
	}

	bool Directory::setFileAttributes(const char *name, uint32_t attributes) {
		name = path_of(name);
		struct stat st;
		if(stat(name, &st) != 0) {
			Log::printef(Log::Error, "Directory::setFileAttributes(): can't stat \"%s\" file\n", name);
			return false;
		}
		// Keeps the group, other and special bits and changes just the three owner bits. Mode 0644
		// with only AttributeRead becomes 0444; with all three attributes it becomes 0744.
		mode_t mode = st.st_mode & 07777;
		mode = (attributes & AttributeRead) ? (mode | S_IRUSR) : (mode & ~S_IRUSR);
		mode = (attributes & AttributeWrite) ? (mode | S_IWUSR) : (mode & ~S_IWUSR);
		mode = (attributes & AttributeExecute) ? (mode | S_IXUSR) : (mode & ~S_IXUSR);
		if(chmod(name, mode) != 0) {
			Log::printef(Log::Error, "Directory::setFileAttributes(): can't update \"%s\" file\n", name);
			return false;
		}
		return true;
	}

	// one of the times of a file, 0 with the operation's message when it has no status
	static uint64_t get_time(const char *name, const char *operation, int which) {
		struct stat st;
		if(stat(path_of(name), &st) != 0) {
			Log::printef(Log::Error, "Directory::%s(): can't stat \"%s\" file\n", operation, path_of(name));
			return 0;
		}
		if(which == 0) return (uint64_t)st.st_mtime;
		if(which == 1) return (uint64_t)st.st_atime;
		return (uint64_t)st.st_ctime;
	}

	uint64_t Directory::getFileMTime(const char *name) {
		return get_time(name, "getFileMTime", 0);
	}
	uint64_t Directory::getFileATime(const char *name) {
		return get_time(name, "getFileATime", 1);
	}
	uint64_t Directory::getFileCTime(const char *name) {
		return get_time(name, "getFileCTime", 2);
	}

	bool Directory::setFileMTime(const char *name, uint64_t time) {
		name = path_of(name);
		struct stat st;
		if(stat(name, &st) != 0) {
			Log::printef(Log::Error, "Directory::setFileMTime(): can't stat \"%s\" file\n", name);
			return false;
		}
		struct timespec times[2];
		// utimensat() sets both times at once, so the present access time is handed back with its
		// nanoseconds to keep it. The new modification time has whole seconds only.
		times[0] = st.st_atim;
		times[1].tv_sec = (time_t)time;
		times[1].tv_nsec = 0;
		if(utimensat(AT_FDCWD, name, times, 0) != 0) {
			Log::printef(Log::Error, "Directory::setFileMTime(): can't update \"%s\" file\n", name);
			return false;
		}
		return true;
	}

	// 0 stands for a failure as well as for an empty file.
	size_t Directory::getFileSize(const char *name) {
		struct stat st;
		if(stat(path_of(name), &st) != 0) {
			Log::printef(Log::Error, "Directory::getFileSize(): can't stat \"%s\" file\n", path_of(name));
			return 0;
		}
		return (size_t)st.st_size;
	}

	// The C library's remove() also takes an empty directory, and it removes a link rather than
	// its target.
	bool Directory::removeFile(const char *name) {
		if(::remove(path_of(name)) != 0) {
			Log::printef(Log::Error, "Directory::removeFile(): can't remove \"%s\" file\n", path_of(name));
			return false;
		}
		return true;
	}

	bool Directory::copyFile(const char *name, const char *new_name, bool attributes) {
		name = path_of(name);
		new_name = path_of(new_name);

		// creating the destination truncates it: never when it is the source itself
		struct stat src_st, dest_st;
		// Comparing device and inode also catches hard links, symbolic links and different
		// spellings of one path. When the destination doesn't exist yet, its stat() fails and the
		// copy proceeds.
		if(stat(name, &src_st) == 0 && stat(new_name, &dest_st) == 0 && src_st.st_dev == dest_st.st_dev && src_st.st_ino == dest_st.st_ino) {
			Log::printf(Log::Error, "Directory::copyFile(): can't copy \"%s\" file onto itself\n", name);
			return false;
		}

		Source source;
		if(!source.open(name)) {
			Log::printf(Log::Error, "Directory::copyFile(): can't open \"%s\" file\n", name);
			return false;
		}
		File file;
		if(!file.open(new_name, "wb")) {
			Log::printf(Log::Error, "Directory::copyFile(): can't create \"%s\" file\n", new_name);
			return false;
		}
		size_t size = source.getSize();
		// The size is taken once before copying; writing fewer bytes than that counts as a
		// failure.
		if(file.writeStream(source, size) != size) {
			Log::printf(Log::Error, "Directory::copyFile(): can't write \"%s\" file\n", new_name);
			return false;
		}
		// Buffered data may reach the file only on closing, so a failed close means a failed copy.
		if(!file.close()) {
			Log::printf(Log::Error, "Directory::copyFile(): can't write \"%s\" file\n", new_name);
			return false;
		}
		source.close();

		// Transfers the owner read, write and execute bits only; group and other bits and the
		// times are not carried over. Done last, once the data is written and the file closed.
		if(attributes && !setFileAttributes(new_name, getFileAttributes(name))) {
			Log::printf(Log::Error, "Directory::copyFile(): can't set \"%s\" file attributes\n", new_name);
			return false;
		}
		return true;
	}

	// The working directory belongs to the whole process, so this changes how relative paths
	// resolve in every thread.
	bool Directory::changeDirectory(const char *name) {
		if(chdir(path_of(name)) != 0) {
			Log::printef(Log::Error, "Directory::changeDirectory(): can't change \"%s\" directory\n", path_of(name));
			return false;
		}
		return true;
	}

	// An existing directory, or a link to one, counts as success. A regular file of that name
	// makes mkdir() fail and is reported. The mode 0755 is further reduced by the umask.
	static bool create_directory(const char *name) {
		if(Directory::isDirectory(name)) return true;
		if(mkdir(name, 0755) == 0) return true;
		int error = errno;
		// made by someone else in the meantime
		if(Directory::isDirectory(name)) return true;
		// The second isDirectory() may have changed errno, so the error of mkdir() is put back for
		// the message.
		errno = error;
		Log::printef(Log::Error, "Directory::createDirectory(): can't create \"%s\" directory\n", name);
		return false;
	}

	bool Directory::createDirectory(const char *name, bool children) {
		name = path_of(name);
		if(!children || name[0] == 0) return create_directory(name);
		// every prefix ending before a '/' and the whole path, from the top down
		StringStack<1024> prefix;
		for(uint32_t i = 0; name[i] != 0; i++) {
			// Stops at each '/' and at the last character. For "a/b" it creates "a" at i = 1 with
			// length 1, then "a/b" at i = 2 with length 3. A trailing or doubled '/' only repeats
			// a directory that already exists.
			if(name[i] != '/' && name[i + 1] != 0) continue;
			uint32_t length = (name[i] == '/') ? i : i + 1;
			// The '/' that starts an absolute path has an empty prefix, so there is nothing to
			// create for it.
			if(length == 0) continue;
			prefix.copy(name, length);
			if(!create_directory(prefix.get())) return false;
		}
		return true;
	}

	// Removes what the directory fd holds; path names it in messages. Takes
	// over fd.
	static void remove_contents(int fd, const String &path) {
		DIR *dir = fdopendir(fd);
		if(dir == nullptr) {
			Log::printef(Log::Error, "Directory::removeDirectory(): can't open \"%s\" directory\n", path.get());
			::close(fd);
			return;
		}
		// the names first: removing while reading may skip entries
		Array<String> names;
		struct dirent *entry;
		while((entry = readdir(dir)) != nullptr) {
			const char *name = entry->d_name;
			if(name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
			names.append(String(name));
		}
		// The stream owns the descriptor since fdopendir() and stays open until the end, because
		// fstatat(), openat() and unlinkat() below work relative to it. Each level of the
		// recursion therefore holds one descriptor.
		fd = dirfd(dir);

		StringStack<1024> sub_path;
		for(const String &name : names) {
			sub_path.copy(path);
			sub_path.append('/');
			sub_path.append(name);
			struct stat st;
			// When the status can't be read, the entry goes to the plain unlinkat() branch, which
			// reports the error.
			if(fstatat(fd, name.get(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
				// O_NOFOLLOW makes the open fail if the entry has become a link since the check
				// above, so the recursion can't wander into its target.
				int sub = openat(fd, name.get(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
				if(sub >= 0) remove_contents(sub, sub_path);
				else Log::printef(Log::Error, "Directory::removeDirectory(): can't open \"%s\" directory\n", sub_path.get());
				// Tried even if the subdirectory couldn't be opened: an empty one can still be
				// removed.
				if(unlinkat(fd, name.get(), AT_REMOVEDIR) != 0) {
					Log::printef(Log::Error, "Directory::removeDirectory(): can't remove \"%s\" directory\n", sub_path.get());
				}
			} else if(unlinkat(fd, name.get(), 0) != 0) {
				Log::printef(Log::Error, "Directory::removeFile(): can't remove \"%s\" file\n", sub_path.get());
			}
		}
		closedir(dir);
	}

	// Without children only an empty directory can be removed. With children the contents go
	// first, and the closing rmdir() decides the result.
	bool Directory::removeDirectory(const char *name, bool children) {
		name = path_of(name);
		if(children) {
			// a link given as the tree is not followed: rmdir then refuses it
			struct stat st;
			if(lstat(name, &st) == 0 && S_ISDIR(st.st_mode)) {
				int fd = ::open(name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
				// remove_contents() closes fd. If the open failed, rmdir() below still gets its
				// chance and reports the failure if it can't remove the directory.
				if(fd >= 0) remove_contents(fd, String(name));
			}
		}
		if(rmdir(name) != 0) {
			Log::printef(Log::Error, "Directory::removeDirectory(): can't remove \"%s\" directory\n", name);
			return false;
		}
		return true;
	}

	// Merges into an existing destination, since createDirectory() accepts directories that are
	// already there. Stops at the first failure and leaves what was copied so far. Links are
	// followed by the listing, so the copy holds the target's contents in their place.
	bool Directory::copyDirectory(const char *name, const char *new_name, bool attributes) {
		name = path_of(name);
		new_name = path_of(new_name);
		Directory directory;
		// The full listing is taken before the destination is made, so copying "a" to a new "a/b"
		// doesn't find "b" among the entries to copy.
		if(!directory.open(name, true)) {
			Log::printf(Log::Error, "Directory::copyDirectory(): can't open \"%s\" directory\n", name);
			return false;
		}
		if(!createDirectory(new_name)) {
			Log::printf(Log::Error, "Directory::copyDirectory(): can't create \"%s\" directory\n", new_name);
			return false;
		}
		String src(name);
		String dest(new_name);
		// The relative names carry no leading '/', so both roots must end with one; an existing
		// '/' isn't doubled.
		if(src.empty() || src.back() != '/') src.append('/');
		if(dest.empty() || dest.back() != '/') dest.append('/');

		// parents sort before their children
		StringStack<1024> path;
		for(const String &relative : directory.getDirectories()) {
			path.copy(dest);
			path.append(relative);
			if(!createDirectory(path.get())) {
				Log::printf(Log::Error, "Directory::copyDirectory(): can't create \"%s\" directory\n", relative.get());
				return false;
			}
		}
		StringStack<1024> src_path;
		// Runs after all directories exist, so the parent of each file is in place. Creating
		// directories from their own list also carries over the empty ones.
		for(const String &relative : directory.getFiles()) {
			src_path.copy(src);
			src_path.append(relative);
			path.copy(dest);
			path.append(relative);
			if(!copyFile(src_path.get(), path.get(), attributes)) {
				Log::printf(Log::Error, "Directory::copyDirectory(): can't copy \"%s\" file\n", relative.get());
				return false;
			}
		}
		return true;
	}

	// An existing file at new_name is replaced. The system call doesn't move between file systems;
	// such a rename fails and is logged.
	bool Directory::rename(const char *name, const char *new_name) {
		if(::rename(path_of(name), path_of(new_name)) != 0) {
			Log::printef(Log::Error, "Directory::rename(): can't rename \"%s\" to \"%s\"\n", path_of(name), path_of(new_name));
			return false;
		}
		return true;
	}

	/*****************************************************************************\
	 *
	 * well-known directories
	 *
	\*****************************************************************************/

	String Directory::getCurrentDirectory() {
		// The size includes the terminating zero. A longer path makes getcwd() fail, which gives
		// an empty string like any other failure.
		char buffer[4096];
		if(getcwd(buffer, sizeof(buffer)) == nullptr) {
			Log::printe(Log::Error, "Directory::getCurrentDirectory(): can't get current directory\n");
			return String();
		}
		return String(buffer);
	}

	String Directory::getHomeDirectory() {
		return String(getenv("HOME"));
	}

	String Directory::getTempDirectory() {
		return String("/tmp");
	}

	String Directory::getConfigDirectory() {
		return String(getenv("HOME"));
	}

	// Takes the first line the command prints. If it can't be started or prints nothing, the home
	// directory is returned instead.
	String Directory::getDocumentsDirectory() {
		String ret;
		File pipe;
		if(pipe.popen("xdg-user-dir DOCUMENTS", "r")) {
			pipe.readLine(ret, true);
			// the rest is not wanted, but the command must not block on a full pipe
			uint8_t buffer[1024];
			// A full buffer means there may be more; the first short read ends the loop.
			while(pipe.read(buffer, sizeof(buffer)) == sizeof(buffer)) { }
			pipe.close();
		}
		// "/home/u/Documents/" loses its trailing '/'. A bare "/" becomes empty and so falls back
		// to the home directory.
		if(!ret.empty() && ret.back() == '/') ret.removeBack();
		if(ret.empty()) return getHomeDirectory();
		return ret;
	}

	Array<String> Directory::getDriveNames() {
		Array<String> ret;
		ret.append(String("/"));
		return ret;
	}

} // namespace Pelk
