// Operations of the public GPU classes on an empty handle (a failed create,
// a platform the library does not build): one Error line, then the operation
// fails with an empty value (false, null, 0 or an empty handle), in release
// as in debug.
#pragma once

#include <core/NorvaneHandlePelk.h>
#include <core/PelkLog.h>

namespace Norvane {

	/// The handle has an object (made first when the handle may make it: a
	/// failed build tries again and logs its reason), else logs
	/// "Class::operation(): handle is empty".
	template <class Public> bool handle_present(const Public &handle, const char *operation) {
		if(HandleWrapper<Public>::get(handle)) return true;
		Pelk::Log::printf(Pelk::Log::Error, "%s::%s(): handle is empty\n", Public::getClassNamePtr(), operation);
		return false;
	}

	/// What an operation returning a reference gives on an empty handle.
	template <class Type> const Type &handle_none() {
		static const Type none {};
		return none;
	}

} // namespace Norvane

// First statement of an operation on *this: returns its arguments (nothing
// in a void operation, {} for a value) when the handle has no object.
#define NORVANE_HANDLE_REQUIRE(...) if(!Norvane::handle_present(*this, __func__)) return __VA_ARGS__
