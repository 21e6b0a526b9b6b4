// The Vulkan off-screen context: the first one opens the loader; it runs a
// context of three frames on its adapter's graphics queue, or on a device and
// queue the application made.
#pragma once

#include <platform/PelkOffscreen.h>

#include "PelkVKExt.h"

namespace Pelk {

	class VKAdapter;
	class VKContext;

	class VKOffscreen : public Offscreen {
	public:
		/// Maxu32 asks for the default adapter.
		explicit VKOffscreen(uint32_t index);
		virtual ~VKOffscreen();

		virtual Platform getPlatform() const override { return PlatformVK; }

		virtual bool isCreated() const override;
		virtual bool create() override;
		virtual bool flush() override;
		virtual bool finish() override;

		/// Runs on the application's instance, device and queue, which it never destroys.
		bool create(VkInstance instance, PFN_vkGetInstanceProcAddr resolver, VkPhysicalDevice physical, VkDevice device, uint32_t family, uint32_t index);

		VKAdapter *getAdapter() const;
		VKContext *getContext() const;

		/// The factory of the platform seam.
		static Offscreen *construct(uint32_t index) { return new VKOffscreen(index); }

		struct VKOffscreenImpl;

	private:
		void set_index(uint32_t index) { setIndex(index); }

		VKOffscreenImpl *impl;
	};

} // namespace Pelk
