// The Vulkan off-screen context.
#include <core/PelkLog.h>

#include "PelkVK.h"
#include "PelkVKAdapter.h"
#include "PelkVKContext.h"
#include "PelkVKOffscreen.h"

namespace Pelk {

	struct VKOffscreen::VKOffscreenImpl {
		enum {
			// Passed to VKContext::create() as its frame count.
			NumFrames = 3,
		};

		// opens the loader for the first user, by the function given
		template <class Open> bool open_loader(const Open &open_function);
		bool create_context(uint32_t index);
		bool create_context(VkPhysicalDevice physical, VkDevice device, uint32_t family, uint32_t index);
		void release_context();

		VKOffscreen *self = nullptr;
		// this object took the first reference and still has to open the loader
		bool open = false;
		// the adapter was made around the application's device
		bool is_created = false;
		// Borrowed from VK when chosen by index; made by create_context() when the application
		// supplies the device.
		VKAdapter *adapter = nullptr;
		VKContext *context = nullptr;
	};

	template <class Open> bool VKOffscreen::VKOffscreenImpl::open_loader(const Open &open_function) {
		// The flag is cleared before the attempt, so this object tries to open the loader once at
		// most. If another user has opened it meanwhile, the given function is not called, and an
		// application's instance and resolver are then not used here. Later calls just check that
		// Vulkan is open.
		if(open) {
			open = false;
			if(!VK::isOpened() && !open_function()) {
				Log::print(Log::Error, "VKOffscreen::create(): can't open Vulkan\n");
				return false;
			}
		}
		if(!VK::isOpened()) {
			Log::print(Log::Error, "VKOffscreen::create(): Vulkan is not opened\n");
			return false;
		}
		return true;
	}

	bool VKOffscreen::VKOffscreenImpl::create_context(uint32_t index) {
		PELK_ASSERT(context == nullptr, "context == nullptr");
		// The adapter belongs to VK, so the failure path below drops the pointer without deleting
		// it.
		adapter = VK::getAdapter(index);
		if(adapter == nullptr) {
			if(index == Maxu32) Log::print(Log::Error, "VKOffscreen::create_context(): can't get default adapter\n");
			else Log::printf(Log::Error, "VKOffscreen::create_context(): can't get %u adapter\n", index);
			return false;
		}
		context = new VKContext(adapter, adapter->getGraphicsFamily(), adapter->getGraphicsIndex());
		if(!context->create(VK_COMMAND_BUFFER_LEVEL_PRIMARY, NumFrames)) {
			Log::print(Log::Error, "VKOffscreen::create_context(): can't create command context\n");
			delete context;
			context = nullptr;
			adapter = nullptr;
			return false;
		}
		return true;
	}

	bool VKOffscreen::VKOffscreenImpl::create_context(VkPhysicalDevice physical, VkDevice device, uint32_t family, uint32_t index) {
		PELK_ASSERT(context == nullptr, "context == nullptr");
		// Wraps the application's device. Until VK::addAdapter() the adapter is owned here and
		// deleted on failure; once registered, a failure only drops the pointer.
		adapter = new VKAdapter(&physical, 1);
		if(!adapter->create(device, family, index)) {
			Log::print(Log::Error, "VKOffscreen::create_context(): can't create adapter\n");
			delete adapter;
			adapter = nullptr;
			return false;
		}
		VK::addAdapter(adapter);
		context = new VKContext(adapter, family, index);
		if(!context->create(VK_COMMAND_BUFFER_LEVEL_PRIMARY, NumFrames)) {
			Log::print(Log::Error, "VKOffscreen::create_context(): can't create command context\n");
			delete context;
			context = nullptr;
			adapter = nullptr;
			return false;
		}
		// Set last, so that release_context() calls the adapter's release() only after a complete
		// creation.
		is_created = true;
		return true;
	}

	void VKOffscreen::VKOffscreenImpl::release_context() {
		// a device that borrows the context keeps it
		if(context) {
			// Finished before the reference is dropped, and before the adapter below is released,
			// since the context works on that adapter's device.
			context->finish(true, true);
			context->unref();
		}
		// An adapter chosen by index is shared and is left alone.
		if(is_created && adapter) adapter->release();
		is_created = false;
		context = nullptr;
		adapter = nullptr;
	}

	/*
	 */
	VKOffscreen::VKOffscreen(uint32_t index) : Offscreen(index), impl(new VKOffscreenImpl()) {
		impl->self = this;
		// The reference is taken here, but the loader opens in create(), because only then is it
		// known whether the application brings its own instance.
		impl->open = VK::retain();
	}

	VKOffscreen::~VKOffscreen() {
		// The context has to go before the reference, as the last release closes Vulkan.
		impl->release_context();
		if(VK::release()) VK::close();
		delete impl;
	}

	bool VKOffscreen::isCreated() const {
		return (impl->context != nullptr);
	}

	bool VKOffscreen::create() {
		// Calling this again on a created context succeeds and changes nothing, unlike the
		// overload below, which refuses.
		if(!impl->open_loader([] { return VK::open(); })) return false;
		if(isCreated()) return true;
		if(!impl->create_context(getIndex())) {
			Log::print(Log::Error, "VKOffscreen::create(): can't create context\n");
			return false;
		}
		// Replaces a request for the default adapter (Maxu32) with the index of the one chosen.
		set_index(impl->adapter->getIndex());
		return true;
	}

	bool VKOffscreen::create(VkInstance instance, PFN_vkGetInstanceProcAddr resolver, VkPhysicalDevice physical, VkDevice device, uint32_t family, uint32_t index) {
		if(isCreated()) {
			Log::print(Log::Error, "VKOffscreen::create(): is already created\n");
			return false;
		}
		if(!impl->open_loader([&] { return VK::open(instance, resolver); })) return false;
		if(!impl->create_context(physical, device, family, index)) {
			Log::print(Log::Error, "VKOffscreen::create(): can't create context\n");
			return false;
		}
		set_index(impl->adapter->getIndex());
		return true;
	}

	bool VKOffscreen::flush() {
		// Without a context both flush() and finish() return false and log nothing.
		if(!isCreated()) return false;
		if(!impl->context->flip(true, true)) {
			Log::print(Log::Error, "VKOffscreen::flush(): can't flush context\n");
			return false;
		}
		return true;
	}

	bool VKOffscreen::finish() {
		if(!isCreated()) return false;
		if(!impl->context->finish(true, true)) {
			Log::print(Log::Error, "VKOffscreen::finish(): can't finish context\n");
			return false;
		}
		return true;
	}

	// Null until create() succeeds; VKSurface::construct() passes it on as it is.
	VKAdapter *VKOffscreen::getAdapter() const {
		return impl->adapter;
	}

	VKContext *VKOffscreen::getContext() const {
		return impl->context;
	}

} // namespace Pelk
