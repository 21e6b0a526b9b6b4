// Vulkan fences.
#include <unistd.h>

#include <core/PelkLog.h>

#include "PelkVKFence.h"

namespace Pelk {

	// Wraps one VkFence or one VkSemaphore behind a pair of 64-bit counters that are reached
	// through wait_ptr and signal_ptr. One create builds a new object and, with FlagShared, keeps
	// a file descriptor exported from it; the other imports a duplicate of such a descriptor and
	// points at the exporter's counters. A successful wait adds one to the wait counter and a
	// successful signal adds one to the signal counter. An unshared fence has to be signalled
	// before it is waited for, apart from the first wait after FlagSignaled. Because an import
	// borrows the counters, the exporter has to outlive it.
	VKFence::VKFence(uint32_t index) : Fence(index) {

	}

	VKFence::~VKFence() {
		clear();
	}

	// Can be called again and on a half-built object, because each handle and the descriptor is
	// reset once it is released. Both create methods begin here and come back here on failure.
	void VKFence::clear() {
		// Extern handles are not owned. Nulling them first makes the destruction below pass them
		// by, while the descriptor is still closed.
		if(hasFlag(FlagExtern)) {
			fence = VK_NULL_HANDLE;
			semaphore = VK_NULL_HANDLE;
		}
		wait_value = 0;
		signal_value = 0;
		wait_ptr = nullptr;
		signal_ptr = nullptr;
		// The empty value is -1, not 0, because 0 is a valid descriptor.
		if(shared_fd != -1) close(shared_fd);
		shared_fd = -1;
		// The device is looked up just when there is a handle to destroy, so clearing an empty
		// fence needs none.
		if(fence || semaphore) {
			VkDevice device = VK::getDevice(getIndex());
			if(fence) vkDestroyFence(device, fence, VK::getAllocator());
			if(semaphore) vkDestroySemaphore(device, semaphore, VK::getAllocator());
		}
		fence = VK_NULL_HANDLE;
		semaphore = VK_NULL_HANDLE;
		is_timeline = false;
		Fence::clear();
	}

	/*
	 */
	bool VKFence::check_create() const {
		// An unshared fence needs no external support, so it passes before the adapter is looked
		// up.
		if(!hasFlag(FlagShared)) return true;
		VKAdapter *adapter = VK::getAdapter(getIndex());
		if(adapter == nullptr) return false;
		bool exportable = false;
		bool importable = false;
		if(hasFlag(FlagSemaphore)) {
			if(!adapter->hasExternalSemaphore()) return false;
			VkPhysicalDeviceExternalSemaphoreInfo info = {};
			info.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTERNAL_SEMAPHORE_INFO;
			info.handleType = VK_EXTERNAL_SEMAPHORE_HANDLE_TYPE_OPAQUE_FD_BIT;
			VkExternalSemaphoreProperties properties = {};
			properties.sType = VK_STRUCTURE_TYPE_EXTERNAL_SEMAPHORE_PROPERTIES;
			vkGetPhysicalDeviceExternalSemaphoreProperties(adapter->getAdapter(), &info, &properties);
			// Both directions are required: a descriptor that could be exported but not imported
			// would be of no use to create(Fence*).
			exportable = (properties.externalSemaphoreFeatures & VK_EXTERNAL_SEMAPHORE_FEATURE_EXPORTABLE_BIT) != 0;
			importable = (properties.externalSemaphoreFeatures & VK_EXTERNAL_SEMAPHORE_FEATURE_IMPORTABLE_BIT) != 0;
		} else {
			if(!adapter->hasExternalFence()) return false;
			VkPhysicalDeviceExternalFenceInfo info = {};
			info.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTERNAL_FENCE_INFO;
			info.handleType = VK_EXTERNAL_FENCE_HANDLE_TYPE_OPAQUE_FD_BIT;
			VkExternalFenceProperties properties = {};
			properties.sType = VK_STRUCTURE_TYPE_EXTERNAL_FENCE_PROPERTIES;
			vkGetPhysicalDeviceExternalFenceProperties(adapter->getAdapter(), &info, &properties);
			exportable = (properties.externalFenceFeatures & VK_EXTERNAL_FENCE_FEATURE_EXPORTABLE_BIT) != 0;
			importable = (properties.externalFenceFeatures & VK_EXTERNAL_FENCE_FEATURE_IMPORTABLE_BIT) != 0;
		}
		if(!exportable) {
			Log::printf(Log::Error, "VKFence::create(): can't export %s fence\n", getDescription().get());
			return false;
		}
		if(!importable) {
			Log::printf(Log::Error, "VKFence::create(): can't import %s fence\n", getDescription().get());
			return false;
		}
		return true;
	}

	// Export takes precedence over timeline: with both set, the result is a binary semaphore and
	// is_timeline stays false. The import path passes false for both, so the two ends of a shared
	// semaphore are of the same type.
	bool VKFence::create_semaphore(VKAdapter *adapter, bool timeline, bool exported) {
		VkSemaphoreCreateInfo semaphore_info = {};
		semaphore_info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
		VkExportSemaphoreCreateInfo export_info = {};
		VkSemaphoreTypeCreateInfo type_info = {};
		if(exported) {
			export_info.sType = VK_STRUCTURE_TYPE_EXPORT_SEMAPHORE_CREATE_INFO;
			export_info.handleTypes = VK_EXTERNAL_SEMAPHORE_HANDLE_TYPE_OPAQUE_FD_BIT;
			semaphore_info.pNext = &export_info;
		} else if(timeline) {
			type_info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO;
			type_info.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
			// The counter starts at 0 and the first signal writes 1, so a wait for 1 is not met by
			// a new semaphore.
			type_info.initialValue = 0;
			semaphore_info.pNext = &type_info;
		}
		if(VK::error(vkCreateSemaphore(adapter->getDevice(), &semaphore_info, VK::getAllocator(), &semaphore))) {
			// Nulled so that a later clear doesn't try to destroy a handle that was not created.
			semaphore = VK_NULL_HANDLE;
			return false;
		}
		is_timeline = (timeline && !exported);
		return true;
	}

	bool VKFence::create_fence(VKAdapter *adapter, bool exported) {
		// a fence starts unsignalled: FlagSignaled acts through the counters
		VkFenceCreateInfo fence_info = {};
		fence_info.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
		VkExportFenceCreateInfo export_info = {};
		// Export has to be requested at creation, because vkGetFenceFdKHR accepts just the handle
		// types named here.
		if(exported) {
			export_info.sType = VK_STRUCTURE_TYPE_EXPORT_FENCE_CREATE_INFO;
			export_info.handleTypes = VK_EXTERNAL_FENCE_HANDLE_TYPE_OPAQUE_FD_BIT;
			fence_info.pNext = &export_info;
		}
		if(VK::error(vkCreateFence(adapter->getDevice(), &fence_info, VK::getAllocator(), &fence))) {
			fence = VK_NULL_HANDLE;
			return false;
		}
		return true;
	}

	bool VKFence::create(Flags flags) {
		clear();
		if(!Fence::init(flags)) {
			Log::print(Log::Error, "VKFence::create(): can't init fence\n");
			return false;
		}
		VKAdapter *adapter = VK::getAdapter(getIndex());
		if(adapter == nullptr) {
			Log::printf(Log::Error, "VKFence::create(): can't create %s fence\n", getDescription().get());
			clear();
			return false;
		}
		// Without FlagSignaled both counters start at 1: a wait now would see 1 >= 1 and be
		// refused, and after one signal it sees 1 and 2 and goes on. With FlagSignaled the wait
		// counter starts at 0, which the first wait turns into 1 without touching Vulkan.
		wait_value = hasFlag(FlagSignaled) ? 0 : 1;
		signal_value = 1;
		wait_ptr = &wait_value;
		signal_ptr = &signal_value;

		bool shared = hasFlag(FlagShared);
		if(!check_create()) {
			Log::printf(Log::Error, "VKFence::create(): can't create %s fence\n", getDescription().get());
			clear();
			return false;
		}
		if(hasFlag(FlagSemaphore)) {
			// The extension, the feature and the loaded function are each tested; if one is absent
			// the fence falls back to a binary semaphore.
			bool timeline = (adapter->hasTimelineSemaphore() && adapter->getTimelineSemaphoreFeatures().timelineSemaphore && adapter->vkSignalSemaphore);
			if(!create_semaphore(adapter, timeline, shared)) {
				Log::printf(Log::Error, "VKFence::create(): can't create %s fence\n", getDescription().get());
				clear();
				return false;
			}
			if(shared) {
				VkSemaphoreGetFdInfoKHR fd_info = {};
				fd_info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_GET_FD_INFO_KHR;
				fd_info.semaphore = semaphore;
				fd_info.handleType = VK_EXTERNAL_SEMAPHORE_HANDLE_TYPE_OPAQUE_FD_BIT;
				int fd = -1;
				// The export function comes from an extension and can be null, so the pointer is
				// tested before the call.
				if(vkGetSemaphoreFdKHR == nullptr || VK::error(vkGetSemaphoreFdKHR(adapter->getDevice(), &fd_info, &fd))) {
					Log::printf(Log::Error, "VKFence::create(): can't get %s handle\n", getDescription().get());
					clear();
					return false;
				}
				// The exported descriptor belongs to this object from here on, and clear closes
				// it.
				shared_fd = fd;
			}
		} else {
			if(!create_fence(adapter, shared)) {
				Log::printf(Log::Error, "VKFence::create(): can't create %s fence\n", getDescription().get());
				clear();
				return false;
			}
			if(shared) {
				VkFenceGetFdInfoKHR fd_info = {};
				fd_info.sType = VK_STRUCTURE_TYPE_FENCE_GET_FD_INFO_KHR;
				fd_info.fence = fence;
				fd_info.handleType = VK_EXTERNAL_FENCE_HANDLE_TYPE_OPAQUE_FD_BIT;
				int fd = -1;
				if(vkGetFenceFdKHR == nullptr || VK::error(vkGetFenceFdKHR(adapter->getDevice(), &fd_info, &fd))) {
					Log::printf(Log::Error, "VKFence::create(): can't get %s handle\n", getDescription().get());
					clear();
					return false;
				}
				shared_fd = fd;
			}
		}
		return true;
	}

	bool VKFence::create(Fence *shared) {
		clear();
		if(!Fence::init(shared)) {
			Log::print(Log::Error, "VKFence::create(): can't init fence\n");
			return false;
		}
		// The platform has to be tested before the static_cast below, which checks nothing itself.
		if(shared->getPlatform() != PlatformVK) {
			Log::printf(Log::Error, "VKFence::create(): can't import %s fence\n", getDescription().get());
			clear();
			return false;
		}
		VKFence *other = static_cast<VKFence*>(shared);
		VKAdapter *adapter = VK::getAdapter(getIndex());
		// A descriptor of -1 means that the other fence exported nothing, so there is nothing to
		// duplicate.
		if(adapter == nullptr || other->shared_fd == -1) {
			Log::printf(Log::Error, "VKFence::create(): can't import %s fence\n", getDescription().get());
			clear();
			return false;
		}
		// The counters are shared, not copied, so a signal through one object is seen by a wait
		// through the other. The local wait_value is then unused, which is how wait recognises an
		// import.
		wait_ptr = other->wait_ptr;
		signal_ptr = other->signal_ptr;

		// the import runs the adapter's checks on the exporter's kind
		fence_flags = (Flags)(fence_flags | FlagShared);
		// Without FlagShared the check would return true at once, so the flag is set around this
		// call and removed again before the result is used.
		bool supported = check_create();
		fence_flags = (Flags)(fence_flags & ~FlagShared);
		if(!supported) {
			Log::printf(Log::Error, "VKFence::create(): can't create %s fence\n", getDescription().get());
			clear();
			return false;
		}
		bool created = hasFlag(FlagSemaphore) ? create_semaphore(adapter, false, false) : create_fence(adapter, false);
		if(!created) {
			Log::printf(Log::Error, "VKFence::create(): can't create %s fence\n", getDescription().get());
			clear();
			return false;
		}
		// a successful import owns the duplicate
		int fd = dup(other->shared_fd);
		// Starting from an error lets a failed dup and a null import function share the failure
		// branch below with a failed import.
		VkResult result = VK_ERROR_INVALID_EXTERNAL_HANDLE;
		if(fd != -1) {
			if(hasFlag(FlagSemaphore)) {
				VkImportSemaphoreFdInfoKHR import_info = {};
				import_info.sType = VK_STRUCTURE_TYPE_IMPORT_SEMAPHORE_FD_INFO_KHR;
				import_info.semaphore = semaphore;
				import_info.handleType = VK_EXTERNAL_SEMAPHORE_HANDLE_TYPE_OPAQUE_FD_BIT;
				import_info.fd = fd;
				if(vkImportSemaphoreFdKHR) result = vkImportSemaphoreFdKHR(adapter->getDevice(), &import_info);
			} else {
				VkImportFenceFdInfoKHR import_info = {};
				import_info.sType = VK_STRUCTURE_TYPE_IMPORT_FENCE_FD_INFO_KHR;
				import_info.fence = fence;
				import_info.handleType = VK_EXTERNAL_FENCE_HANDLE_TYPE_OPAQUE_FD_BIT;
				import_info.fd = fd;
				if(vkImportFenceFdKHR) result = vkImportFenceFdKHR(adapter->getDevice(), &import_info);
			}
		}
		if(VK::error(result)) {
			// Vulkan takes the descriptor over just when the import succeeds; after a failure the
			// duplicate is still ours to close. The exporter's own descriptor is not affected.
			if(fd != -1) close(fd);
			Log::printf(Log::Error, "VKFence::create(): can't import %s handle\n", getDescription().get());
			clear();
			return false;
		}
		return true;
	}

	/*
	 */
	bool VKFence::wait(VKContext *context) {
		PELK_ASSERT(isCreated(), "VKFence::wait(): fence is not created");
		PELK_ASSERT(context != nullptr, "VKFence::wait(): context is null");
		// a fence created signalled: its first wait
		if(*wait_ptr == 0) {
			*wait_ptr = 1;
			return true;
		}
		// without a signal to match, a wait of the fence's own would never return
		if(*wait_ptr >= *signal_ptr && wait_ptr == &wait_value && !hasFlag(FlagShared)) {
			// Equal counters mean that each signal so far has had its wait. Shared and imported
			// fences skip this test, since their signal may still come through another object.
			Log::printf(Log::Error, "VKFence::wait(): %s fence is not signaled\n", getDescription().get());
			return false;
		}
		VKAdapter *adapter = context->getAdapter();
		VkDevice device = context->getDevice();
		if(semaphore && is_timeline) {
			uint64_t value = 0;
			if(VK::error(adapter->vkGetSemaphoreCounterValue(device, semaphore, &value))) {
				Log::print(Log::Error, "VKFence::wait(): can't get semaphore value\n");
				return false;
			}
			// The counter may already be ahead: after signals 1 and 2 it reads 2, so the waits for
			// 1 and for 2 both return here without blocking.
			if(value >= *wait_ptr) {
				*wait_ptr = *wait_ptr + 1;
				return true;
			}
			// Flushed before the thread blocks, so that work recorded in the context isn't held
			// back by the sleep.
			if(!context->flush(true)) {
				Log::print(Log::Error, "VKFence::wait(): can't flush context\n");
				return false;
			}
			VkSemaphoreWaitInfo wait_info = {};
			wait_info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO;
			wait_info.semaphoreCount = 1;
			wait_info.pSemaphores = &semaphore;
			// The counter is volatile and pValues takes a plain pointer, so the target is copied
			// to a local.
			uint64_t target = *wait_ptr;
			wait_info.pValues = &target;
			if(VK::error(adapter->vkWaitSemaphores(device, &wait_info, UINT64_MAX))) {
				Log::print(Log::Error, "VKFence::wait(): can't wait semaphore\n");
				return false;
			}
			*wait_ptr = *wait_ptr + 1;
			return true;
		}
		if(semaphore) {
			// Commands recorded so far are flushed first, so the semaphore added next holds back
			// just what follows them.
			if(!context->flush(true)) {
				Log::print(Log::Error, "VKFence::wait(): can't flush context\n");
				return false;
			}
			// every command of the next submission waits, not only its end
			context->addWaitSemaphore(semaphore, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
			*wait_ptr = *wait_ptr + 1;
			return true;
		}
		PELK_ASSERT(fence != VK_NULL_HANDLE, "VKFence::wait(): unknown fence type");
		// VK_SUCCESS goes straight to the reset, VK_NOT_READY blocks until the signal, and other
		// results are reported as errors.
		VkResult status = adapter->vkGetFenceStatus(device, fence);
		if(status == VK_NOT_READY && VK::error(adapter->vkWaitForFences(device, 1, &fence, VK_TRUE, UINT64_MAX))) {
			Log::printf(Log::Error, "VKFence::wait(): can't wait %s fence\n", getDescription().get());
			return false;
		}
		if(status != VK_NOT_READY && VK::error(status)) {
			Log::printf(Log::Error, "VKFence::wait(): can't wait %s fence\n", getDescription().get());
			return false;
		}
		// A VkFence stays signalled until it is reset, and a submission accepts just an
		// unsignalled one, so the next signal depends on this reset.
		if(VK::error(adapter->vkResetFences(device, 1, &fence))) {
			Log::printf(Log::Error, "VKFence::wait(): can't reset %s fence\n", getDescription().get());
			return false;
		}
		*wait_ptr = *wait_ptr + 1;
		return true;
	}

	bool VKFence::signal(VKContext *context) {
		PELK_ASSERT(isCreated(), "VKFence::signal(): fence is not created");
		PELK_ASSERT(context != nullptr, "VKFence::signal(): context is null");
		if(semaphore && is_timeline) {
			VkSemaphoreSignalInfo signal_info = {};
			signal_info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_SIGNAL_INFO;
			signal_info.semaphore = semaphore;
			// The value is the counter before its increase, so the first signal writes 1, the
			// value the first ordinary wait looks for. Timeline values have to grow with each
			// signal.
			signal_info.value = *signal_ptr;
			if(VK::error(context->getAdapter()->vkSignalSemaphore(context->getDevice(), &signal_info))) {
				Log::print(Log::Error, "VKFence::signal(): can't signal semaphore\n");
				return false;
			}
		} else {
			// Attached before the flush so that this flush's submission signals it. The fence
			// passed to the flush is null for a semaphore, and for a VkFence no semaphore is
			// added.
			if(semaphore) context->addSignalSemaphore(semaphore);
			if(!context->flush(true, fence)) {
				Log::print(Log::Error, "VKFence::signal(): can't flush context\n");
				return false;
			}
		}
		*signal_ptr = *signal_ptr + 1;
		return true;
	}

} // namespace Pelk
