// Operations of the public GPU classes on an empty handle (a failed create,
// a platform the library does not build): one Error line, then the operation
// fails with an empty value (false, null, 0 or an empty handle), in release
// as in debug.
#pragma once

#include <initializer_list>

#include <core/NorvaneArray.h>
#include <core/NorvaneHandlePelk.h>
#include <core/PelkLog.h>

namespace Pelk {
	class Device;
}

namespace Norvane {

	class Buffer;
	class BufferTable;
	class Device;
	class Fence;
	class Query;
	class Texture;
	class TextureTable;
	class Tracing;

	/// The handle has an object (made first when the handle may make it: a
	/// failed build tries again and logs its reason), else logs
	/// "Class::operation(): handle is empty".
	template <class Public> bool handle_present(const Public &handle, const char *operation) {
		if(HandleWrapper<Public>::get(handle)) return true;
		Pelk::Log::printf(Pelk::Log::Error, "%s::%s(): handle is empty\n", Public::getClassNamePtr(), operation);
		return false;
	}

	/// The object of each handle argument is created, else "Class::operation():
	/// <object> is not created" (an empty handle is not created either).
	namespace HandleArguments {
		inline const char *noun_of(const Buffer*) { return "buffer"; }
		inline const char *noun_of(const Texture*) { return "texture"; }
		inline const char *noun_of(const Tracing*) { return "tracing"; }
		inline const char *noun_of(const BufferTable*) { return "table"; }
		inline const char *noun_of(const TextureTable*) { return "table"; }
		inline const char *noun_of(const Query*) { return "query"; }
		inline const char *noun_of(const Fence*) { return "fence"; }
		inline const char *noun_of(const Device*) { return "device"; }
		template <class Type> bool is_created(const Type *object) { return (object && object->isCreated()); }
		inline bool is_created(const Pelk::Device *device) { return (device != nullptr); }
		template <class Public> const char *missing(const Public &handle) {
			return (is_created(HandleWrapper<Public>::get(handle))) ? nullptr : noun_of(&handle);
		}
		template <class Public> const char *missing(const Array<Public> &handles) {
			for(uint32_t i = 0; i < handles.size(); i++) if(missing(handles[i])) return noun_of(&handles[i]);
			return nullptr;
		}
		template <class Public> const char *missing(const std::initializer_list<Public> &handles) {
			for(const Public &handle : handles) if(missing(handle)) return noun_of(&handle);
			return nullptr;
		}
	} // namespace HandleArguments

	template <class Self, class... Handles> bool handles_created(const Self &, const char *operation, const Handles &...handles) {
		const char *noun = nullptr;
		((noun = (noun) ? noun : HandleArguments::missing(handles)), ...);
		if(noun) Pelk::Log::printf(Pelk::Log::Error, "%s::%s(): %s is not created\n", Self::getClassNamePtr(), operation, noun);
		return (noun == nullptr);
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
// The same, then the handle arguments of an operation returning a value.
#define NORVANE_HANDLE_REQUIRE_CREATED(...) NORVANE_HANDLE_REQUIRE({}); if(!Norvane::handles_created(*this, __func__, __VA_ARGS__)) return {}
