// The Vulkan render destination the library does not own: the adapter and
// context to render with and the images, views, render pass and framebuffer
// of its colour and depth targets.
#pragma once

#include <platform/PelkOffscreen.h>
#include <platform/PelkSurface.h>

#include "PelkVKExt.h"

namespace Pelk {

	class VKAdapter;
	class VKContext;

	class VKSurface : public Surface {
	public:
		explicit VKSurface(uint32_t index = Maxu32) : Surface(index) {}
		virtual ~VKSurface() {}

		virtual Platform getPlatform() const override { return PlatformVK; }

		/// The factory of the platform seam: a surface on a created Vulkan
		/// off-screen context's adapter and context, or on none.
		static Surface *construct(Offscreen *context);

		/// Also takes the adapter's index when there is an adapter.
		void setContext(VKAdapter *adapter, VKContext *context);
		VKAdapter *getAdapter() const { return adapter; }
		VKContext *getContext() const { return context; }

		void setColorImage(VkImage image) { color_image = image; }
		VkImage getColorImage() const { return color_image; }
		void setDepthImage(VkImage image) { depth_image = image; }
		VkImage getDepthImage() const { return depth_image; }
		void setColorImageView(VkImageView image_view) { color_image_view = image_view; }
		VkImageView getColorImageView() const { return color_image_view; }
		void setDepthImageView(VkImageView image_view) { depth_image_view = image_view; }
		VkImageView getDepthImageView() const { return depth_image_view; }
		void setRenderPass(VkRenderPass pass) { render_pass = pass; }
		VkRenderPass getRenderPass() const { return render_pass; }
		void setFramebuffer(VkFramebuffer buffer) { framebuffer = buffer; }
		VkFramebuffer getFramebuffer() const { return framebuffer; }

	private:
		VKAdapter *adapter = nullptr;
		VKContext *context = nullptr;
		VkImage color_image = VK_NULL_HANDLE;
		VkImage depth_image = VK_NULL_HANDLE;
		VkImageView color_image_view = VK_NULL_HANDLE;
		VkImageView depth_image_view = VK_NULL_HANDLE;
		VkRenderPass render_pass = VK_NULL_HANDLE;
		VkFramebuffer framebuffer = VK_NULL_HANDLE;
	};

} // namespace Pelk
