// The deferred release a Vulkan device lends the objects it creates. An
// object deleted other than by the device's release calls (by its last
// public handle, or by a table slot that owned it) hands its Vulkan handles
// to the device's context from its destructor, as those calls do, so that
// the frames recorded with it may still run. Once the device is gone its
// objects destroy their handles at once.
#pragma once

#include <core/PelkAtomic.h>

namespace Pelk {

	class VKContext;

	/// Shared by a device and its objects; the last of them deletes it.
	class VKDeviceRelease {
	public:
		explicit VKDeviceRelease(VKContext *c) : context(c) {}

		void retain() { ++refs; }
		void unref() {
			if(--refs == 0) delete this;
		}

		/// The device's context while the device lives, else null; a context
		/// given out stays valid until the matching unacquire. Nests.
		VKContext *acquire() {
			++users;
			VKContext *c = __atomic_load_n(&context, __ATOMIC_SEQ_CST);
			if(c == nullptr) --users;
			return c;
		}
		void unacquire() { --users; }

		/// The device ends: no context from now on, and none still in use.
		void close() {
			__atomic_store_n(&context, (VKContext*)nullptr, __ATOMIC_SEQ_CST);
			while(users.get() != 0) { }
			unref();
		}

	private:
		~VKDeviceRelease() = default;
		VKDeviceRelease(const VKDeviceRelease&) = delete;
		VKDeviceRelease &operator=(const VKDeviceRelease&) = delete;

		VKContext *context;
		Atomici32 users;
		Atomici32 refs = 1;
	};

	/// An object's link to the release of the device that created it; empty
	/// for objects made without a device.
	class VKDeviceLink {
	public:
		VKDeviceLink() = default;
		~VKDeviceLink() { set(nullptr); }

		void set(VKDeviceRelease *r) {
			if(r == release) return;
			if(r) r->retain();
			if(release) release->unref();
			release = r;
		}

		/// The object's clear(context) with the device's context, else its clear().
		template <class Type> void clear(Type *object) {
			VKContext *context = (release) ? release->acquire() : nullptr;
			if(context == nullptr) {
				object->clear();
				return;
			}
			object->clear(context);
			release->unacquire();
		}

	private:
		VKDeviceLink(const VKDeviceLink&) = delete;
		VKDeviceLink &operator=(const VKDeviceLink&) = delete;

		VKDeviceRelease *release = nullptr;
	};

} // namespace Pelk
