// The deferred release a Vulkan device lends the objects it creates. An
// object deleted other than by the device's release calls (by its last
// public handle, or by a table slot that owned it) hands its Vulkan handles
// to the device's context from its destructor, as those calls do, so that
// the frames recorded with it may still run.
//
// A context the device borrows (from an off-screen context, a surface or a
// window) is retained by the record, so objects release into it after the
// device and the context's maker are gone; it is deleted, destroying what was
// released into it, with the last of them. A context the device owns ends
// with the device, and its objects destroy their handles at once from then
// on. The record keeps the loader, and with it the adapter's device, open
// until the last of them is deleted: the device, its context's maker and its
// objects may go in any order.
#pragma once

#include <core/PelkAtomic.h>

namespace Pelk {

	class VKContext;

	/// Shared by a device and its objects; the last of them deletes it.
	class VKDeviceRelease {
	public:
		/// A borrowed context is retained until the record is deleted.
		VKDeviceRelease(VKContext *c, bool borrowed);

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

		/// The device ends: an owned context is given out no more, and none is
		/// still in use. The device's reference stays until its unref.
		void close() {
			if(borrowed) return;
			__atomic_store_n(&context, (VKContext*)nullptr, __ATOMIC_SEQ_CST);
			while(users.get() != 0) { }
		}

	private:
		~VKDeviceRelease();
		VKDeviceRelease(const VKDeviceRelease&) = delete;
		VKDeviceRelease &operator=(const VKDeviceRelease&) = delete;

		VKContext *context;
		Atomici32 users;
		Atomici32 refs = 1;
		bool borrowed;
		// a loader reference to give back (none when the loader was opened outside the count)
		bool loader;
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
