// Public Directory: forwards to the implementation directory.
#include <base/NorvaneEnumPelk.h>
#include <base/NorvaneUtilsPelk.h>

#include "NorvaneDirectoryPelk.h"
#include "NorvaneStringPelk.h"

namespace Norvane {

	// the enumerations cast between the layers, value by value
	NORVANE_SAME_ENUM(Directory::Attributes, Pelk::Directory::Attributes, AttributeNone, AttributeRead, AttributeWrite, AttributeHidden, AttributeExecute, AttributeTemporary, NumAttributes);

	NORVANE_HANDLE_DEFINE(Directory)

	// the implementation's result may be a temporary: copy it into the public string
	static String copy_string(const Pelk::String &s) {
		// The length is passed along with the pointer, so the copy does not have to search for the
		// end of the text.
		return String(s.get(), s.size());
	}

	// The pointer belongs to s and is valid only while s lives unchanged. The callers below use it
	// inside a single call and do not keep it.
	static const char *text(const String &s) {
		return StringImpl::PL(s).get();
	}

	// listing

	bool Directory::open(const char *name, bool children) {
		return DirectoryImpl::ref(*this).open(name, children);
	}
	bool Directory::open(const String &name, bool children) {
		// The String overloads differ from the plain ones only in this unwrapping; both end in the
		// same implementation call.
		return DirectoryImpl::ref(*this).open(text(name), children);
	}
	void Directory::close() {
		DirectoryImpl::ref(*this).close();
	}

	bool Directory::isOpened() const {
		return DirectoryImpl::ref(*this).isOpened();
	}
	String Directory::getName() const {
		// The name comes from the directory object behind this handle, and NR() makes the public
		// string from it. The static getters at the end use copy_string() instead.
		return StringImpl::NR(DirectoryImpl::ref(*this).getName());
	}

	uint32_t Directory::getNumFiles() const {
		return DirectoryImpl::ref(*this).getNumFiles();
	}
	String Directory::getFileName(uint32_t index) const {
		// The index is not checked here. It has to be below getNumFiles(), so when that is 0 there
		// is no valid index.
		return StringImpl::NR(DirectoryImpl::ref(*this).getFileName(index));
	}
	Directory::Attributes Directory::getFileAttributes(uint32_t index) const {
		// The cast keeps its meaning because NORVANE_SAME_ENUM above compares the listed
		// enumerators. If AttributeHidden differed, for example, the build would stop with
		// FirstDifference<3>, as it stands at index 3 of the list. An enumerator added to both
		// layers has to be added to that list as well, or it is not compared.
		return (Attributes)DirectoryImpl::ref(*this).getFileAttributes(index);
	}
	uint64_t Directory::getFileCTime(uint32_t index) const {
		return DirectoryImpl::ref(*this).getFileCTime(index);
	}
	uint64_t Directory::getFileATime(uint32_t index) const {
		return DirectoryImpl::ref(*this).getFileATime(index);
	}
	uint64_t Directory::getFileMTime(uint32_t index) const {
		return DirectoryImpl::ref(*this).getFileMTime(index);
	}
	size_t Directory::getFileSize(uint32_t index) const {
		return DirectoryImpl::ref(*this).getFileSize(index);
	}
	// Builds a new array with a copy of each name on every call, so the result does not depend on
	// the listing staying open. In a loop, fetch it once or use getFileName() with an index.
	const Array<String> Directory::getFiles() const {
		return copyConstArray<String>(DirectoryImpl::ref(*this).getFiles());
	}

	uint32_t Directory::getNumDirectories() const {
		return DirectoryImpl::ref(*this).getNumDirectories();
	}
	String Directory::getDirectoryName(uint32_t index) const {
		// Directories are numbered apart from files: this index has to be below
		// getNumDirectories(), not getNumFiles().
		return StringImpl::NR(DirectoryImpl::ref(*this).getDirectoryName(index));
	}
	Directory::Attributes Directory::getDirectoryAttributes(uint32_t index) const {
		return (Attributes)DirectoryImpl::ref(*this).getDirectoryAttributes(index);
	}
	uint64_t Directory::getDirectoryCTime(uint32_t index) const {
		return DirectoryImpl::ref(*this).getDirectoryCTime(index);
	}
	// The result is 32 bits wide, unlike the size_t of getFileSize().
	uint32_t Directory::getDirectorySize(uint32_t index) const {
		return DirectoryImpl::ref(*this).getDirectorySize(index);
	}
	// Copies the names in the same way as getFiles(), with the same cost for each call.
	const Array<String> Directory::getDirectories() const {
		return copyConstArray<String>(DirectoryImpl::ref(*this).getDirectories());
	}

	// files by path

	bool Directory::isFile(const char *name) {
		// The functions from here on are given a path and call the implementation class directly,
		// so they need no opened directory.
		return Pelk::Directory::isFile(name);
	}
	bool Directory::isFile(const String &name) {
		return Pelk::Directory::isFile(text(name));
	}
	bool Directory::isDirectory(const char *name) {
		return Pelk::Directory::isDirectory(name);
	}
	bool Directory::isDirectory(const String &name) {
		return Pelk::Directory::isDirectory(text(name));
	}

	// Shares its name with the overload that takes an index. A literal 0 fits both the index and a
	// null pointer and does not compile as ambiguous; write 0u for the first file.
	Directory::Attributes Directory::getFileAttributes(const char *name) {
		return (Attributes)Pelk::Directory::getFileAttributes(name);
	}
	bool Directory::setFileAttributes(const char *name, uint32_t attributes) {
		// The attributes arrive as an integer, so several can be combined, and they are passed on
		// without a cast. This too relies on both layers giving the enumerators equal values.
		return Pelk::Directory::setFileAttributes(name, attributes);
	}

	uint64_t Directory::getFileMTime(const char *name) {
		return Pelk::Directory::getFileMTime(name);
	}
	uint64_t Directory::getFileATime(const char *name) {
		return Pelk::Directory::getFileATime(name);
	}
	uint64_t Directory::getFileCTime(const char *name) {
		return Pelk::Directory::getFileCTime(name);
	}
	// The modification time is the one of the three times that can be set through this class. The
	// value has the same type that getFileMTime() returns, so a time read from one file can be
	// given to another.
	bool Directory::setFileMTime(const char *name, uint64_t time) {
		return Pelk::Directory::setFileMTime(name, time);
	}

	size_t Directory::getFileSize(const char *name) {
		return Pelk::Directory::getFileSize(name);
	}
	size_t Directory::getFileSize(const String &name) {
		return Pelk::Directory::getFileSize(text(name));
	}

	bool Directory::removeFile(const char *name) {
		return Pelk::Directory::removeFile(name);
	}
	bool Directory::removeFile(const String &name) {
		return Pelk::Directory::removeFile(text(name));
	}
	bool Directory::copyFile(const char *name, const char *new_name, bool attributes) {
		return Pelk::Directory::copyFile(name, new_name, attributes);
	}
	bool Directory::copyFile(const String &name, const String &new_name, bool attributes) {
		// Each pointer comes from its own string argument, and both strings outlive the call, so
		// the two can be used side by side.
		return Pelk::Directory::copyFile(text(name), text(new_name), attributes);
	}

	// Works on the current directory, which belongs to the whole process: relative paths used
	// afterwards, by other threads too, are resolved from the new place.
	bool Directory::changeDirectory(const char *name) {
		return Pelk::Directory::changeDirectory(name);
	}
	bool Directory::changeDirectory(const String &name) {
		return Pelk::Directory::changeDirectory(text(name));
	}
	bool Directory::createDirectory(const char *name, bool children) {
		return Pelk::Directory::createDirectory(name, children);
	}
	bool Directory::createDirectory(const String &name, bool children) {
		return Pelk::Directory::createDirectory(text(name), children);
	}
	bool Directory::removeDirectory(const char *name, bool children) {
		return Pelk::Directory::removeDirectory(name, children);
	}
	// The children flag is passed on unchanged, as in the overload with a plain name.
	bool Directory::removeDirectory(const String &name, bool children) {
		return Pelk::Directory::removeDirectory(text(name), children);
	}
	bool Directory::copyDirectory(const char *name, const char *new_name, bool attributes) {
		return Pelk::Directory::copyDirectory(name, new_name, attributes);
	}
	bool Directory::copyDirectory(const String &name, const String &new_name, bool attributes) {
		return Pelk::Directory::copyDirectory(text(name), text(new_name), attributes);
	}
	// Both names are full arguments of their own: new_name is passed as given and is not joined to
	// the directory of name.
	bool Directory::rename(const char *name, const char *new_name) {
		return Pelk::Directory::rename(name, new_name);
	}
	bool Directory::rename(const String &name, const String &new_name) {
		return Pelk::Directory::rename(text(name), text(new_name));
	}

	// well-known directories

	String Directory::getCurrentDirectory() {
		// If the implementation returns a temporary, it lives until the end of this statement,
		// which is long enough for copy_string() to finish.
		return copy_string(Pelk::Directory::getCurrentDirectory());
	}
	String Directory::getHomeDirectory() {
		return copy_string(Pelk::Directory::getHomeDirectory());
	}
	String Directory::getTempDirectory() {
		return copy_string(Pelk::Directory::getTempDirectory());
	}
	String Directory::getConfigDirectory() {
		return copy_string(Pelk::Directory::getConfigDirectory());
	}
	String Directory::getDocumentsDirectory() {
		return copy_string(Pelk::Directory::getDocumentsDirectory());
	}
	Array<String> Directory::getDriveNames() {
		// The names are copied one by one into a new array that belongs to the caller, who may
		// change it freely.
		return copyArray<String>(Pelk::Directory::getDriveNames());
	}

} // namespace Norvane
