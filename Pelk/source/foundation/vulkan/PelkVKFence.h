// Vulkan fences: a timeline semaphore, a binary semaphore or a VkFence,
// optionally exported to or imported from a file descriptor. Each signal is
// matched by one wait: the signal and wait counters advance together, and
// fences imported from one another share the exporter's counters.
#pragma once

#include <foundation/PelkFence.h>
#include <platform/vulkan/PelkVKAdapter.h>
#include <platform/vulkan/PelkVKContext.h>

#include "PelkVKDeviceRelease.h"

namespace Pelk {

	class VKFence : public Fence {
	public:
		explicit VKFence(uint32_t index);
		~VKFence() override;
		/// Keeps the adapter of the device that made it until it is deleted.
		void setDeviceRelease(VKDeviceRelease *release) { device_link.set(release); }

		Platform getPlatform() const override { return PlatformVK; }

		/// Destroys the handles at once (Extern ones are forgotten).
		void clear() override;
		bool isCreated() const override { return (fence != VK_NULL_HANDLE || semaphore != VK_NULL_HANDLE); }

		bool create(Flags flags = DefaultFlags) override;
		/// Imports the handle of a created Shared fence.
		bool create(Fence *shared) override;

		bool wait(VKContext *context);
		bool signal(VKContext *context);

		/// The adapter can share the fence's kind; false without a message when it has no external support.
		bool check_create() const;

		/// A FlagSemaphore fence that is a timeline semaphore.
		bool isTimeline() const { return is_timeline; }

		VkFence getFence() const { return fence; }
		VkSemaphore getSemaphore() const { return semaphore; }
		int32_t getSharedFD() const { return shared_fd; }
		volatile uint64_t *getWaitPtr() const { return wait_ptr; }
		volatile uint64_t *getSignalPtr() const { return signal_ptr; }

	private:
		bool create_semaphore(VKAdapter *adapter, bool timeline, bool exported);
		bool create_fence(VKAdapter *adapter, bool exported);

		VkFence fence = VK_NULL_HANDLE;
		VkSemaphore semaphore = VK_NULL_HANDLE;
		int32_t shared_fd = -1;
		volatile uint64_t wait_value = 0;
		volatile uint64_t signal_value = 0;
		volatile uint64_t *wait_ptr = nullptr;
		volatile uint64_t *signal_ptr = nullptr;
		bool is_timeline = false;
		VKDeviceLink device_link;
	};

} // namespace Pelk
