// The Vulkan window: the X11 window of the generic Window presented through
// an Xlib surface and a swap chain, with a depth image, a multisampled colour
// image resolved into the swap-chain image at present, a render pass, one
// framebuffer and two semaphores per image, and a context of three frames on
// the adapter's graphics queue. Each render acquires the next image and
// describes it in the window's VKSurface; present submits and presents it.
#pragma once

#include <platform/PelkWindow.h>

#include "PelkVKExt.h"

namespace Pelk {

	class VKAdapter;
	class VKContext;

	class VKWindow : public Window {
	public:
		/// Maxu32 asks for the default adapter.
		explicit VKWindow(uint32_t index = Maxu32);
		virtual ~VKWindow();

		virtual Platform getPlatform() const override { return PlatformVK; }

		/// Acquires the next image; false without a swap chain.
		virtual bool render() override;
		/// Submits the frame, presents the image and moves the ring on.
		virtual bool present() override;
		virtual bool finish() override;

		virtual Format getColorFormat() const override;
		virtual Format getDepthFormat() const override;

		VKAdapter *getAdapter() const;
		VKContext *getContext() const;
		/// The multisampled colour image (view) when there is one, else the
		/// acquired swap-chain image (view); only after a render.
		VkImage getColorImage() const;
		VkImage getDepthImage() const;
		VkImageView getColorImageView() const;
		VkImageView getDepthImageView() const;
		VkFormat getColorImageFormat() const;
		VkFormat getDepthImageFormat() const;
		VkRenderPass getRenderPass() const;
		/// The acquired image's framebuffer; only after a render.
		VkFramebuffer getFramebuffer() const;

		/// The acquired swap-chain image itself, null before a render.
		VkImage getSwapChainImage() const;
		VkSwapchainKHR getSwapChain() const;
		uint32_t getNumImages() const;
		VkPresentModeKHR getPresentMode() const;

		/// Images of a swap chain: max(minImageCount + 1, 3), at most a non-zero maxImageCount.
		static uint32_t getImageCount(const VkSurfaceCapabilitiesKHR &capabilities);

		/// The factory of the platform seam.
		static Window *construct(uint32_t index) { return new VKWindow(index); }

		struct VKWindowImpl;

	protected:
		virtual void *create_visual() override;
		virtual bool create_context() override;
		virtual bool resize_context() override;
		virtual void release_context() override;

	private:
		VKWindowImpl *vk = nullptr;
	};

} // namespace Pelk
