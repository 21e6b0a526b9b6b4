// Public File: forwards to the implementation file of its own record.
#include "NorvaneFilePelk.h"
#include "NorvaneStringPelk.h"

namespace Norvane {

	NORVANE_HANDLE_DEFINE_DERIVED(File, Stream)

	bool File::open(const char *name, const char *mode) {
		return FileImpl::ref(*this).open(name, mode);
	}
	bool File::open(const String &name, const char *mode) {
		// The name is unwrapped to a plain pointer owned by the caller's string, which outlives
		// the call; mode is a plain pointer already.
		return FileImpl::ref(*this).open(StringImpl::PL(name).get(), mode);
	}
	bool File::open(int32_t fd, const char *name, const char *mode) {
		// The descriptor is passed on together with name and mode; nothing is opened by path at
		// this level.
		return FileImpl::ref(*this).open(fd, name, mode);
	}
	bool File::popen(const char *command, const char *mode) {
		return FileImpl::ref(*this).popen(command, mode);
	}
	bool File::popen(const String &command, const char *mode) {
		return FileImpl::ref(*this).popen(StringImpl::PL(command).get(), mode);
	}
	bool File::create(const char *name) {
		return FileImpl::ref(*this).create(name);
	}
	bool File::create(const String &name) {
		return FileImpl::ref(*this).create(StringImpl::PL(name).get());
	}
	bool File::commit() {
		return FileImpl::ref(*this).commit();
	}
	// The result comes straight from the implementation, so a caller who needs to know of a
	// failure has to test it.
	bool File::close() {
		return FileImpl::ref(*this).close();
	}

	bool File::isFile(const char *name) {
		// The static functions work on a path alone and leave any File object untouched.
		return Pelk::File::isFile(name);
	}
	bool File::isFile(const String &name) {
		return Pelk::File::isFile(StringImpl::PL(name).get());
	}
	uint64_t File::getMTime(const char *name) {
		return Pelk::File::getMTime(name);
	}
	size_t File::getSize(const char *name) {
		return Pelk::File::getSize(name);
	}
	bool File::remove(const char *name) {
		return Pelk::File::remove(name);
	}

} // namespace Norvane
