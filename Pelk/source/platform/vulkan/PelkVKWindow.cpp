// The Vulkan window.
#include <algorithm>

#include <core/PelkArray.h>
#include <core/PelkAtomic.h>
#include <core/PelkLog.h>
#include <foundation/vulkan/PelkVKTexture.h>

#include "PelkVK.h"
#include "PelkVKAdapter.h"
#include "PelkVKContext.h"
#include "PelkVKSurface.h"
#include "PelkVKWindow.h"

namespace Pelk {

	namespace VKWindowTables {

		// colour candidates in order, with the window flags each one answers
		struct ColorCandidate {
			Format format;
			VkFormat vk_format;
			// All three values must equal the window's flags, so a row answers one exact
			// combination.
			bool srgb;
			bool packed;
			bool half;
		};
		// The first row that matches the flags and is offered by the surface wins. With no colour
		// flag set, RGBA order is tried before BGRA. No row sets two of the values, so a window
		// that asks for sRGB and 10-bit colour together finds nothing.
		constexpr ColorCandidate color_candidates[] = {
			{ FormatRGBAu8n, VK_FORMAT_R8G8B8A8_UNORM, false, false, false },
			{ FormatRGBAu8ns, VK_FORMAT_R8G8B8A8_SRGB, true, false, false },
			{ FormatBGRAu8n, VK_FORMAT_B8G8R8A8_UNORM, false, false, false },
			{ FormatBGRAu8ns, VK_FORMAT_B8G8R8A8_SRGB, true, false, false },
			{ FormatRGBu10Au2n, VK_FORMAT_A2B10G10R10_UNORM_PACK32, false, true, false },
			{ FormatRGBAf16, VK_FORMAT_R16G16B16A16_SFLOAT, false, false, true },
		};

		struct DepthCandidate {
			Format format;
			VkFormat vk_format;
		};
		// Formats with stencil come first; within each half the order is 24-bit, 32-bit float,
		// 16-bit. A device that can't use D24S8 as an attachment thus gets D32S8 before any format
		// without stencil.
		constexpr DepthCandidate depth_candidates[] = {
			{ FormatDu24Su8, VK_FORMAT_D24_UNORM_S8_UINT },
			{ FormatDf32Su8, VK_FORMAT_D32_SFLOAT_S8_UINT },
			{ FormatDu16Su8, VK_FORMAT_D16_UNORM_S8_UINT },
			{ FormatDu24, VK_FORMAT_X8_D24_UNORM_PACK32 },
			{ FormatDf32, VK_FORMAT_D32_SFLOAT },
			{ FormatDu16, VK_FORMAT_D16_UNORM },
		};

		// whatever FlagVerticalSync says
		constexpr VkPresentModeKHR present_modes[] = {
			VK_PRESENT_MODE_IMMEDIATE_KHR,
			VK_PRESENT_MODE_MAILBOX_KHR,
			VK_PRESENT_MODE_FIFO_RELAXED_KHR,
			VK_PRESENT_MODE_FIFO_KHR,
		};

		// The first one the surface supports is used. Opaque leads, so the alpha the application
		// renders doesn't blend the window with the desktop where there is a choice.
		constexpr VkCompositeAlphaFlagBitsKHR composite_alphas[] = {
			VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR,
			VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR,
			VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR,
			VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR,
		};

	} // namespace VKWindowTables


	// State in three layers, built in this order and released in reverse: buffers on the swap
	// chain, the swap chain on the window surface and formats. The command context lies beneath
	// them and outlives release_context(), so that the window can be created again on it.
	struct VKWindow::VKWindowImpl {
		enum {
			// The number of frames of the command context. The swap chain may have another number
			// of images.
			NumFrames = 3,
			// How many resizes one render() tries while the swap chain is reported out of date.
			NumRetries = 255,
		};

		// One slot for each swap chain image; the slot number is the image index that Vulkan
		// returns.
		struct Frame {
			// The image belongs to the swap chain and is not destroyed here; the view is made by
			// create_view() and released with the buffers.
			VkImage swap_chain_image = VK_NULL_HANDLE;
			VkImageView swap_chain_image_view = VK_NULL_HANDLE;
			// Signalled by the acquisition that starts from this slot, which can return another
			// slot's image.
			VkSemaphore acquire_semaphore = VK_NULL_HANDLE;
			// Signalled by the submit that finishes this image and waited on by its presentation.
			VkSemaphore present_semaphore = VK_NULL_HANDLE;
			// the acquire semaphore of the acquisition that gave this image, not owned
			VkSemaphore wait_semaphore = VK_NULL_HANDLE;
			VkFramebuffer framebuffer = VK_NULL_HANDLE;
			// the image was presented before: until then its layout is undefined
			bool presented = false;
		};

		bool create_context();
		bool create_swap_chain();
		bool create_buffers();
		void create_surface();
		void update_surface();
		void release_buffers();
		void release_swap_chain();
		void release_presentation();
		bool create_image(VkFormat format, VkImageUsageFlags usage, VkImage &image, VK::MemoryPtr &memory, const char *image_error, const char *memory_error, const char *bind_error);
		bool create_view(VkImage image, VkFormat format, VkImageAspectFlags aspect, VkImageView &view);
		VkResult acquire();

		VkDevice get_device() const { return context->getDevice(); }
		VkImageAspectFlags get_depth_aspect() const {
			return (isStencilFormat(depth_format)) ? (VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT) : VK_IMAGE_ASPECT_DEPTH_BIT;
		}

		VKWindow *self = nullptr;
		bool open = false;
		// Handed to the base class by address, so release_context() has to detach it before this
		// object goes.
		VKSurface surface;
		VKAdapter *adapter = nullptr;
		VKContext *context = nullptr;

		// One connection shared by all windows, fetched by the first constructor that finds it
		// null.
		static Display *display;

		VkSurfaceKHR window_surface = VK_NULL_HANDLE;
		VkSurfaceFormatKHR surface_format = {};
		VkPresentModeKHR present_mode = (VkPresentModeKHR)0;
		VkSwapchainKHR swap_chain = VK_NULL_HANDLE;
		Array<Frame> frames;
		// Points into frames, and is set from render() to present(). It is cleared whenever the
		// slots are rebuilt, since the array may move.
		Frame *frame = nullptr;
		// The image acquired last, and at the same time the slot whose acquire semaphore the next
		// acquisition signals.
		uint32_t frame_index = NumFrames - 1;

		Format color_format = FormatUnknown;
		// Exists with multisampling alone. Render and present test it to choose between resolving
		// and drawing straight into the swap chain image.
		VkImage color_image = VK_NULL_HANDLE;
		VkImageView color_image_view = VK_NULL_HANDLE;
		VK::MemoryPtr color_image_memory;

		Format depth_format = FormatUnknown;
		VkImage depth_image = VK_NULL_HANDLE;
		VkImageView depth_image_view = VK_NULL_HANDLE;
		VkFormat depth_image_format = VK_FORMAT_UNDEFINED;
		VK::MemoryPtr depth_image_memory;

		VkRenderPass render_pass = VK_NULL_HANDLE;
	};

	Display *VKWindow::VKWindowImpl::display = nullptr;

	/*
	 */
	bool VKWindow::VKWindowImpl::create_context() {
		// Creates the surface, picks the formats and present mode and makes the render pass. A
		// surface left from an earlier creation would be overwritten, so release_presentation()
		// must have run.
		PELK_ASSERT(window_surface == VK_NULL_HANDLE, "window_surface == nullptr");
		if(!VK::checkExtension("VK_KHR_surface")) {
			Log::printf(Log::Error, "VKWindow::create_context(): %s extension is not supported\n", "VK_KHR_surface");
			return false;
		}
		// A context kept from an earlier creation is reused together with its adapter.
		if(context == nullptr) {
			uint32_t index = self->getIndex();
			adapter = VK::getAdapter(index);
			if(adapter == nullptr) {
				if(index == Maxu32) Log::print(Log::Error, "VKWindow::create_context(): can't get default adapter\n");
				else Log::printf(Log::Error, "VKWindow::create_context(): can't get %u adapter\n", index);
				return false;
			}
			context = new VKContext(adapter, adapter->getGraphicsFamily(), adapter->getGraphicsIndex());
			if(!context->create(VK_COMMAND_BUFFER_LEVEL_PRIMARY, NumFrames)) {
				Log::print(Log::Error, "VKWindow::create_context(): can't create command context\n");
				delete context;
				context = nullptr;
				adapter = nullptr;
				return false;
			}
		}

		// from here on the presentation objects are undone on failure
		auto failed = [&](const char *message) {
			Log::print(Log::Error, message);
			release_presentation();
			return false;
		};
		if(display == nullptr) return failed("VKWindow::create_context(): display is not opened\n");
		if(!VK::checkExtension("VK_KHR_xlib_surface")) {
			Log::printf(Log::Error, "VKWindow::create_context(): %s extension is not supported\n", "VK_KHR_xlib_surface");
			release_presentation();
			return false;
		}

		VkXlibSurfaceCreateInfoKHR surface_info = VK::structure<VkXlibSurfaceCreateInfoKHR>(VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR);
		surface_info.dpy = display;
		// The handle is the address of the X window id, not the id itself.
		surface_info.window = *static_cast<const XID*>(self->getHandle());
		if(VK::error(vkCreateXlibSurfaceKHR(VK::getInstance(), &surface_info, VK::getAllocator(), &window_surface))) {
			// Nulled so that release_presentation() doesn't destroy a handle that was never made.
			window_surface = VK_NULL_HANDLE;
			return failed("VKWindow::create_context(): can't create xlib surface\n");
		}

		VkPhysicalDevice physical = adapter->getAdapter();
		VkBool32 supported = VK_FALSE;
		// present() uses the queue of the context that also renders, so that queue's family must
		// be able to present to this surface.
		if(VK::error(vkGetPhysicalDeviceSurfaceSupportKHR(physical, context->getQueueFamily(), window_surface, &supported))) return failed("VKWindow::create_context(): can't get adapter surface support\n");
		if(!supported) return failed("VKWindow::create_context(): surface is not supported by adapter\n");

		uint32_t num_formats = 0;
		if(VK::error(vkGetPhysicalDeviceSurfaceFormatsKHR(physical, window_surface, &num_formats, nullptr))) return failed("VKWindow::create_context(): can't get surface formats count\n");
		Array<VkSurfaceFormatKHR> formats;
		formats.resize(num_formats);
		if(num_formats && VK::error(vkGetPhysicalDeviceSurfaceFormatsKHR(physical, window_surface, &num_formats, formats.get()))) return failed("VKWindow::create_context(): can't get surface formats\n");
		if(num_formats == 0) return failed("VKWindow::create_context(): surface format is not available\n");

		// colour: the first candidate of the flags the surface offers
		bool srgb = self->hasFlag(FlagColorRGBAu8ns);
		bool packed = self->hasFlag(FlagColorRGBu10Au2n);
		bool half = self->hasFlag(FlagColorRGBAf16);
		color_format = FormatUnknown;
		for(const VKWindowTables::ColorCandidate &candidate : VKWindowTables::color_candidates) {
			if(candidate.srgb != srgb || candidate.packed != packed || candidate.half != half) continue;
			for(uint32_t i = 0; i < num_formats; i++) {
				if(formats[i].format != candidate.vk_format) continue;
				color_format = candidate.format;
				// The whole entry is kept, as the swap chain needs its colour space too. If the
				// format is listed with several colour spaces, the first one listed is taken.
				surface_format = formats[i];
				break;
			}
			if(color_format != FormatUnknown) break;
		}
		if(color_format == FormatUnknown) {
			const char *name = (srgb) ? "RGBAu8ns" : (packed) ? "RGBu10Au2n" : (half) ? "RGBAf16" : "default";
			Log::printf(Log::Error, "VKWindow::create_context(): can't select %s color format\n", name);
			release_presentation();
			return false;
		}

		uint32_t samples = self->getMultisample();
		VkImageFormatProperties properties = {};
		if(VK::error(vkGetPhysicalDeviceImageFormatProperties(physical, surface_format.format, VK_IMAGE_TYPE_2D, VK_IMAGE_TILING_OPTIMAL, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, 0, &properties))) {
			return failed("VKWindow::create_context(): can't get surface format properties\n");
		}
		// Vulkan's sample count bits equal the counts, so the number is tested against the mask
		// directly: 4 samples is bit 4, and a mask of 1 | 4 = 5 accepts it while 2 samples fail.
		if(!(properties.sampleCounts & samples)) {
			Log::printf(Log::Error, "VKWindow::create_context(): %ux multisample is not supported\n", samples);
			release_presentation();
			return false;
		}

		uint32_t num_modes = 0;
		if(VK::error(vkGetPhysicalDeviceSurfacePresentModesKHR(physical, window_surface, &num_modes, nullptr))) return failed("VKWindow::create_context(): can't get surface present modes count\n");
		Array<VkPresentModeKHR> modes;
		modes.resize(num_modes);
		if(num_modes && VK::error(vkGetPhysicalDeviceSurfacePresentModesKHR(physical, window_surface, &num_modes, modes.get()))) return failed("VKWindow::create_context(): can't get surface present modes\n");
		// FIFO is the mode Vulkan requires of every surface, so it stands if nothing in the table
		// is found.
		present_mode = VK_PRESENT_MODE_FIFO_KHR;
		for(VkPresentModeKHR mode : VKWindowTables::present_modes) {
			if(std::find(modes.get(), modes.get() + num_modes, mode) != modes.get() + num_modes) {
				present_mode = mode;
				break;
			}
		}

		// the depth queries are compared directly: an unsupported format is no error
		depth_format = FormatUnknown;
		// The first usable format wins, and both the engine's and Vulkan's name for it are
		// recorded; buffers, views and render pass must agree on them.
		for(const VKWindowTables::DepthCandidate &candidate : VKWindowTables::depth_candidates) {
			if(vkGetPhysicalDeviceImageFormatProperties(physical, candidate.vk_format, VK_IMAGE_TYPE_2D, VK_IMAGE_TILING_OPTIMAL, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, 0, &properties) != VK_SUCCESS) continue;
			depth_format = candidate.format;
			depth_image_format = candidate.vk_format;
			break;
		}
		if(depth_format == FormatUnknown) return failed("VKWindow::create_context(): can't select depth format\n");

		// Attachment 0 is colour and 1 is depth; create_buffers() lists the framebuffer views in
		// the same order.
		VkAttachmentDescription attachments[2] = {};
		attachments[0].format = surface_format.format;
		attachments[0].samples = (VkSampleCountFlagBits)samples;
		attachments[0].loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
		// Colour is stored because present() still resolves or presents it. Depth and stencil are
		// cleared at the start of each pass and not needed after it, so they are not stored.
		attachments[0].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
		attachments[0].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
		attachments[0].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
		// Initial and final layouts are equal, so the pass itself makes no transition. The image
		// has to be in this layout already: render() brings it there and present() takes it out.
		attachments[0].initialLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
		attachments[0].finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
		attachments[1].format = depth_image_format;
		attachments[1].samples = (VkSampleCountFlagBits)samples;
		attachments[1].loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
		attachments[1].storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
		attachments[1].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
		attachments[1].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
		// create_buffers() moves the depth image into this layout once, and it stays there.
		attachments[1].initialLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
		attachments[1].finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
		VkAttachmentReference color_reference = { 0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL };
		VkAttachmentReference depth_reference = { 1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL };
		VkSubpassDescription subpass = {};
		subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
		subpass.colorAttachmentCount = 1;
		subpass.pColorAttachments = &color_reference;
		subpass.pDepthStencilAttachment = &depth_reference;
		VkRenderPassCreateInfo pass_info = VK::structure<VkRenderPassCreateInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO);
		pass_info.attachmentCount = 2;
		pass_info.pAttachments = attachments;
		pass_info.subpassCount = 1;
		pass_info.pSubpasses = &subpass;
		if(VK::error(vkCreateRenderPass(get_device(), &pass_info, VK::getAllocator(), &render_pass))) {
			render_pass = VK_NULL_HANDLE;
			return failed("VKWindow::create_context(): can't create render pass\n");
		}
		return true;
	}

	// One image more than the minimum, at least three, within the maximum if there is one (0 means
	// no limit). A minimum of 2 gives 3, a minimum of 3 gives 4, and a minimum of 2 with a maximum
	// of 2 gives 2.
	uint32_t VKWindow::getImageCount(const VkSurfaceCapabilitiesKHR &capabilities) {
		uint32_t ret = std::max<uint32_t>(capabilities.minImageCount + 1, 3);
		if(capabilities.maxImageCount != 0) ret = std::min(ret, capabilities.maxImageCount);
		return ret;
	}

	// Serves first creation and resize. On a resize release_buffers() must have run, because the
	// views and framebuffers belong to the old images.
	bool VKWindow::VKWindowImpl::create_swap_chain() {
		VkPhysicalDevice physical = adapter->getAdapter();
		VkSurfaceCapabilitiesKHR capabilities = {};
		if(VK::error(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical, window_surface, &capabilities))) {
			Log::print(Log::Error, "VKWindow::create_swap_chain(): can't get surface capabilities\n");
			return false;
		}
		VkCompositeAlphaFlagBitsKHR composite_alpha = (VkCompositeAlphaFlagBitsKHR)0;
		for(VkCompositeAlphaFlagBitsKHR alpha : VKWindowTables::composite_alphas) {
			if(capabilities.supportedCompositeAlpha & alpha) {
				composite_alpha = alpha;
				break;
			}
		}
		if(composite_alpha == 0) {
			Log::print(Log::Error, "VKWindow::create_swap_chain(): can't select composite alpha\n");
			return false;
		}
		uint32_t num_images = getImageCount(capabilities);

		VkExtent2D extent = capabilities.currentExtent;
		// The surface's own size wins and is written back to the window, so buffers made
		// afterwards match it. A width of Maxu32 means the surface takes its size from the swap
		// chain; then, or if a side is 0, the window's size is used.
		if(extent.width != 0 && extent.width != Maxu32 && extent.height != 0) self->setSize(extent.width, extent.height, false);
		else extent = { self->getWidth(), self->getHeight() };

		VkSurfaceTransformFlagBitsKHR transform = capabilities.currentTransform;
		// Identity where offered, so that rendering needs no rotation of its own; otherwise the
		// current transform is passed through.
		if(capabilities.supportedTransforms & VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR) transform = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;

		// transfer source as well where offered: the presented image can be read back
		VkImageUsageFlags usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
		// Colour attachment use serves direct rendering and transfer destination the multisample
		// resolve. The optional bit is masked with what the surface supports, as asking for more
		// would make the creation invalid.
		usage |= (capabilities.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_SRC_BIT);

		VkSwapchainCreateInfoKHR swap_chain_info = VK::structure<VkSwapchainCreateInfoKHR>(VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR);
		swap_chain_info.surface = window_surface;
		swap_chain_info.minImageCount = num_images;
		swap_chain_info.imageFormat = surface_format.format;
		swap_chain_info.imageColorSpace = surface_format.colorSpace;
		swap_chain_info.imageExtent = extent;
		swap_chain_info.imageArrayLayers = 1;
		swap_chain_info.imageUsage = usage;
		swap_chain_info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
		swap_chain_info.preTransform = transform;
		swap_chain_info.compositeAlpha = composite_alpha;
		swap_chain_info.presentMode = present_mode;
		swap_chain_info.clipped = VK_TRUE;
		// Null on first creation. On a resize Vulkan retires the old chain even if this call
		// fails; the member then still holds the old handle, and release_context() destroys it.
		swap_chain_info.oldSwapchain = swap_chain;
		VkSwapchainKHR new_swap_chain = VK_NULL_HANDLE;
		if(VK::error(vkCreateSwapchainKHR(get_device(), &swap_chain_info, VK::getAllocator(), &new_swap_chain))) {
			Log::print(Log::Error, "VKWindow::create_swap_chain(): can't create swap chain\n");
			return false;
		}
		if(swap_chain) vkDestroySwapchainKHR(get_device(), swap_chain, VK::getAllocator());
		swap_chain = new_swap_chain;

		// From here the new chain is already in the member, so a failure releases it together with
		// the slots.
		auto failed = [&](const char *message) {
			Log::print(Log::Error, message);
			release_swap_chain();
			return false;
		};
		uint32_t count = 0;
		if(VK::error(vkGetSwapchainImagesKHR(get_device(), swap_chain, &count, nullptr))) return failed("VKWindow::create_swap_chain(): can't get swap chain images count\n");
		Array<VkImage> images;
		images.resize(count);
		if(count && VK::error(vkGetSwapchainImagesKHR(get_device(), swap_chain, &count, images.get()))) return failed("VKWindow::create_swap_chain(): can't get swap chain images\n");

		// slots keep their semaphores over a resize
		uint32_t old_count = frames.size();
		// With fewer images than before, the surplus slots give up their semaphores before the
		// array drops them: going from 4 images to 3 destroys those of slot 3.
		for(uint32_t i = count; i < old_count; i++) {
			vkDestroySemaphore(get_device(), frames[i].acquire_semaphore, VK::getAllocator());
			vkDestroySemaphore(get_device(), frames[i].present_semaphore, VK::getAllocator());
		}
		frames.resize(count);
		// New slots start with null handles, which the loop below takes as the sign that
		// semaphores are to be made.
		for(uint32_t i = old_count; i < count; i++) frames[i] = Frame();
		VkSemaphoreCreateInfo semaphore_info = VK::structure<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO);
		for(uint32_t i = 0; i < count; i++) {
			Frame &slot = frames[i];
			PELK_ASSERT(slot.framebuffer == VK_NULL_HANDLE, "frame.framebuffer == nullptr");
			if(slot.acquire_semaphore == VK_NULL_HANDLE && VK::error(vkCreateSemaphore(get_device(), &semaphore_info, VK::getAllocator(), &slot.acquire_semaphore))) {
				slot.acquire_semaphore = VK_NULL_HANDLE;
				return failed("VKWindow::create_swap_chain(): can't create acquire semaphore\n");
			}
			if(slot.present_semaphore == VK_NULL_HANDLE && VK::error(vkCreateSemaphore(get_device(), &semaphore_info, VK::getAllocator(), &slot.present_semaphore))) {
				slot.present_semaphore = VK_NULL_HANDLE;
				return failed("VKWindow::create_swap_chain(): can't create present semaphore\n");
			}
			slot.swap_chain_image = images[i];
			// The new images were never acquired or presented, so the state of the old ones must
			// not carry over. A stale presented flag would make the first barrier name the wrong
			// old layout.
			slot.wait_semaphore = VK_NULL_HANDLE;
			slot.presented = false;
			if(!create_view(images[i], surface_format.format, VK_IMAGE_ASPECT_COLOR_BIT, slot.swap_chain_image_view)) return failed("VKWindow::create_swap_chain(): can't create swap chain image view\n");
		}
		frame = nullptr;
		// the first acquisition signals a slot that exists
		frame_index = std::min<uint32_t>(NumFrames - 1, count - 1);
		return true;
	}

	bool VKWindow::VKWindowImpl::create_view(VkImage image, VkFormat format, VkImageAspectFlags aspect, VkImageView &view) {
		VkImageViewCreateInfo view_info = VK::structure<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
		view_info.image = image;
		view_info.viewType = VK_IMAGE_VIEW_TYPE_2D;
		view_info.format = format;
		// One mip level and one layer, as the images here have no more.
		view_info.subresourceRange = { aspect, 0, 1, 0, 1 };
		if(VK::error(vkCreateImageView(get_device(), &view_info, VK::getAllocator(), &view))) {
			view = VK_NULL_HANDLE;
			return false;
		}
		return true;
	}

	// Makes a window-sized image and binds memory to it. On failure the image and memory already
	// made stay in the caller's variables, and create_buffers() frees them through
	// release_buffers(). The error is logged here, so the caller passes no message of its own.
	bool VKWindow::VKWindowImpl::create_image(VkFormat format, VkImageUsageFlags usage, VkImage &image, VK::MemoryPtr &memory, const char *image_error, const char *memory_error, const char *bind_error) {
		VkImageCreateInfo image_info = VK::structure<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
		image_info.imageType = VK_IMAGE_TYPE_2D;
		image_info.format = format;
		// The size was settled by create_swap_chain(), which is why the buffers come after it.
		image_info.extent = { self->getWidth(), self->getHeight(), 1 };
		image_info.mipLevels = 1;
		image_info.arrayLayers = 1;
		image_info.samples = (VkSampleCountFlagBits)self->getMultisample();
		image_info.tiling = VK_IMAGE_TILING_OPTIMAL;
		image_info.usage = usage;
		image_info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
		image_info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
		if(VK::error(vkCreateImage(get_device(), &image_info, VK::getAllocator(), &image))) {
			image = VK_NULL_HANDLE;
			Log::print(Log::Error, image_error);
			return false;
		}
		VkMemoryRequirements requirements = {};
		vkGetImageMemoryRequirements(get_device(), image, &requirements);
		memory = adapter->allocateMemory(requirements, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
		if(memory.memory == VK_NULL_HANDLE) {
			Log::print(Log::Error, memory_error);
			return false;
		}
		if(VK::error(vkBindImageMemory(get_device(), image, memory.memory, memory.offset))) {
			Log::print(Log::Error, bind_error);
			return false;
		}
		return true;
	}

	// Makes the images that all frames share, then one framebuffer for each slot. Images and views
	// must be null on entry, which release_buffers() ensures on a resize.
	bool VKWindow::VKWindowImpl::create_buffers() {
		PELK_ASSERT(color_image == VK_NULL_HANDLE, "color_image == nullptr");
		PELK_ASSERT(color_image_view == VK_NULL_HANDLE, "color_image_view == nullptr");
		PELK_ASSERT(depth_image == VK_NULL_HANDLE, "depth_image == nullptr");
		PELK_ASSERT(depth_image_view == VK_NULL_HANDLE, "depth_image_view == nullptr");
		auto failed = [&](const char *message) {
			if(message) Log::print(Log::Error, message);
			release_buffers();
			return false;
		};
		if(self->hasMultisample()) {
			if(!create_image(surface_format.format, VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, color_image, color_image_memory,
				"VKWindow::create_buffers(): can't create color image\n", "VKWindow::create_buffers(): can't allocate color image memory\n", "VKWindow::create_buffers(): can't bind color image memory\n")) return failed(nullptr);
			if(!create_view(color_image, surface_format.format, VK_IMAGE_ASPECT_COLOR_BIT, color_image_view)) return failed("VKWindow::create_buffers(): can't create color image view\n");
			// Starts in the transfer source layout, because render() expects to find it as
			// present() leaves it after a resolve.
			context->barrier(color_image, 0, VK_ACCESS_TRANSFER_READ_BIT, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
		}
		if(!create_image(depth_image_format, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, depth_image, depth_image_memory,
			"VKWindow::create_buffers(): can't create depth image\n", "VKWindow::create_buffers(): can't allocate depth image memory\n", "VKWindow::create_buffers(): can't bind depth image memory\n")) return failed(nullptr);
		if(!create_view(depth_image, depth_image_format, get_depth_aspect(), depth_image_view)) return failed("VKWindow::create_buffers(): can't create depth image view\n");
		// For a format with stencil the barrier has to cover both aspects, hence the computed
		// mask.
		context->barrier(depth_image, 0, VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, get_depth_aspect());

		for(Frame &slot : frames) {
			PELK_ASSERT(slot.framebuffer == VK_NULL_HANDLE, "frame.framebuffer == nullptr");
			// With multisampling all framebuffers share the one colour image and the swap chain
			// image is only a resolve target; otherwise each framebuffer draws into its own swap
			// chain image.
			VkImageView views[2] = { (color_image_view) ? color_image_view : slot.swap_chain_image_view, depth_image_view };
			VkFramebufferCreateInfo framebuffer_info = VK::structure<VkFramebufferCreateInfo>(VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO);
			framebuffer_info.renderPass = render_pass;
			framebuffer_info.attachmentCount = 2;
			framebuffer_info.pAttachments = views;
			framebuffer_info.width = self->getWidth();
			framebuffer_info.height = self->getHeight();
			framebuffer_info.layers = 1;
			if(VK::error(vkCreateFramebuffer(get_device(), &framebuffer_info, VK::getAllocator(), &slot.framebuffer))) {
				slot.framebuffer = VK_NULL_HANDLE;
				return failed("VKWindow::create_buffers(): can't create framebuffer\n");
			}
		}
		return true;
	}

	// Prepares the surface between frames: size, formats and render pass are known, but the image
	// handles stay null until an image has been acquired and update_surface() fills them in.
	void VKWindow::VKWindowImpl::create_surface() {
		surface.setSize(self->getWidth(), self->getHeight());
		surface.setMultisample(self->getMultisample());
		surface.setColorFormat(color_format);
		surface.setDepthFormat(depth_format);
		surface.setContext(adapter, context);
		surface.setRenderPass(render_pass);
		surface.setColorImage(VK_NULL_HANDLE);
		surface.setColorImageView(VK_NULL_HANDLE);
		surface.setDepthImage(VK_NULL_HANDLE);
		surface.setDepthImageView(VK_NULL_HANDLE);
		surface.setFramebuffer(VK_NULL_HANDLE);
		self->setSurface(&surface);
	}

	// Needs a current frame, as the colour getters and the framebuffer depend on it. render()
	// calls it once the slot is chosen.
	void VKWindow::VKWindowImpl::update_surface() {
		surface.setColorImage(self->getColorImage());
		surface.setColorImageView(self->getColorImageView());
		surface.setDepthImage(depth_image);
		surface.setDepthImageView(depth_image_view);
		surface.setFramebuffer(frame->framebuffer);
		self->setSurface(&surface);
	}

	// Views and framebuffers go back through the context and the image memory through the adapter.
	// Every handle is nulled, so running it again, or after a partial creation, is harmless.
	void VKWindow::VKWindowImpl::release_buffers() {
		if(context) {
			context->releaseImageView(color_image_view);
			context->releaseImage(color_image);
			context->releaseImageView(depth_image_view);
			context->releaseImage(depth_image);
		}
		if(color_image_memory.memory) adapter->freeMemory(color_image_memory);
		if(depth_image_memory.memory) adapter->freeMemory(depth_image_memory);
		color_image_memory = VK::MemoryPtr();
		depth_image_memory = VK::MemoryPtr();
		color_image = VK_NULL_HANDLE;
		color_image_view = VK_NULL_HANDLE;
		depth_image = VK_NULL_HANDLE;
		depth_image_view = VK_NULL_HANDLE;
		for(Frame &slot : frames) {
			if(context) {
				context->releaseImageView(slot.swap_chain_image_view);
				context->releaseFramebuffer(slot.framebuffer);
			}
			// The view was made by create_swap_chain() but is dropped here, as it must not outlive
			// the swap chain image on a resize. The semaphores stay in the slot.
			slot.swap_chain_image_view = VK_NULL_HANDLE;
			slot.framebuffer = VK_NULL_HANDLE;
		}
		frame = nullptr;
	}

	void VKWindow::VKWindowImpl::release_swap_chain() {
		// Without a context no slots or swap chain exist, so the null device is not used.
		VkDevice device = (context) ? get_device() : VK_NULL_HANDLE;
		for(Frame &slot : frames) {
			// views left by a failed creation
			if(slot.swap_chain_image_view && context) context->releaseImageView(slot.swap_chain_image_view);
			slot.swap_chain_image_view = VK_NULL_HANDLE;
			PELK_ASSERT(slot.framebuffer == VK_NULL_HANDLE, "frame.framebuffer == nullptr");
			if(slot.acquire_semaphore) vkDestroySemaphore(device, slot.acquire_semaphore, VK::getAllocator());
			if(slot.present_semaphore) vkDestroySemaphore(device, slot.present_semaphore, VK::getAllocator());
			// wait_semaphore is only cleared, as it is another name for some slot's acquire
			// semaphore.
			slot = Frame();
		}
		frames.clear();
		frame = nullptr;
		if(swap_chain) vkDestroySwapchainKHR(device, swap_chain, VK::getAllocator());
		swap_chain = VK_NULL_HANDLE;
	}

	// Needs the context for its device if a render pass exists. Formats go back to unknown, so the
	// getters don't report those of a surface that is gone.
	void VKWindow::VKWindowImpl::release_presentation() {
		if(render_pass) vkDestroyRenderPass(get_device(), render_pass, VK::getAllocator());
		if(window_surface) vkDestroySurfaceKHR(VK::getInstance(), window_surface, VK::getAllocator());
		render_pass = VK_NULL_HANDLE;
		window_surface = VK_NULL_HANDLE;
		color_format = FormatUnknown;
		depth_format = FormatUnknown;
		depth_image_format = VK_FORMAT_UNDEFINED;
		surface_format = {};
		present_mode = (VkPresentModeKHR)0;
	}

	// The image index is unknown until the call returns, so the semaphore is taken from the slot
	// acquired last and then noted in the slot that was given. With frame_index 2 and image 0
	// returned, slot 0 waits on slot 2's semaphore, frame_index becomes 0, and the next call
	// signals slot 0's own.
	VkResult VKWindow::VKWindowImpl::acquire() {
		uint32_t index = frame_index;
		VkResult result = vkAcquireNextImageKHR(get_device(), swap_chain, UINT64_MAX, frames[frame_index].acquire_semaphore, VK_NULL_HANDLE, &index);
		// A suboptimal result still delivers an image and signals the semaphore, so it counts as
		// acquired. On other results the index stays, and the same slot is used for the next try.
		if(result == VK_SUCCESS || result == VK_SUBOPTIMAL_KHR) {
			frames[index].wait_semaphore = frames[frame_index].acquire_semaphore;
			frame_index = index;
		}
		return result;
	}

	/*
	 */
	VKWindow::VKWindow(uint32_t index) : Window(index), vk(new VKWindowImpl()) {
		vk->self = this;
		vk->open = VK::retain();
		// If the display can't be opened the window still exists; create_context() fails later,
		// and the next window's constructor tries again.
		if(VKWindowImpl::display == nullptr) {
			VKWindowImpl::display = static_cast<Display*>(Window::getDisplay());
			if(VKWindowImpl::display == nullptr) Log::print(Log::Error, "VKWindow::VKWindow(): can't open display\n");
		}
	}

	VKWindow::~VKWindow() {
		release();
		// Tolerates objects that are already gone. It has to come before the context is dropped,
		// because it needs the context's device, and before Vulkan may be closed.
		release_context();
		// a device that borrows the context keeps it
		if(vk->context) vk->context->unref();
		vk->context = nullptr;
		if(VK::release()) VK::close();
		delete vk;
		vk = nullptr;
	}

	void *VKWindow::create_visual() {
		// No visual is chosen here; the colour format is settled later from what the surface
		// offers.
		return nullptr;
	}

	bool VKWindow::create_context() {
		if(vk->open) {
			// Cleared before the attempt: this window tries to open Vulkan once at most, and
			// afterwards relies on it being open.
			vk->open = false;
			if(!VK::isOpened() && !VK::open()) {
				Log::print(Log::Error, "VKWindow::create_context(): can't open Vulkan\n");
				return false;
			}
		}
		if(!VK::isOpened()) {
			Log::print(Log::Error, "VKWindow::create_context(): Vulkan is not opened\n");
			return false;
		}
		const char *message = nullptr;
		// Each step needs the one before: the chain needs the surface and its format, the buffers
		// need the chain's size and image views. The first failure stops the sequence and
		// everything is released.
		if(!vk->create_context()) message = "VKWindow::create_context(): can't create context\n";
		else if(!vk->create_swap_chain()) message = "VKWindow::create_context(): can't create swap chain\n";
		else if(!vk->create_buffers()) message = "VKWindow::create_context(): can't create buffers\n";
		if(message) {
			Log::print(Log::Error, message);
			release_context();
			return false;
		}
		// A window asking for the default adapter held Maxu32 until now.
		setIndex(vk->adapter->getIndex());
		vk->create_surface();
		return true;
	}

	// Rebuilds the swap chain and what depends on it; surface, formats and render pass stay. If a
	// step fails the whole presentation is released, so swap_chain is null and render() returns
	// false from then on.
	bool VKWindow::resize_context() {
		// Nothing to rebuild before creation, so this is no failure; create_context() will use the
		// size current at that time.
		if(vk->swap_chain == VK_NULL_HANDLE) return true;
		const char *message = nullptr;
		if(!vk->context->finish(true, true)) message = "VKWindow::resize_context(): can't finish context\n";
		if(message == nullptr) {
			// Submitted work has to be finished before this, since it may still use these images
			// and framebuffers.
			vk->release_buffers();
			if(!vk->create_swap_chain()) message = "VKWindow::resize_context(): can't create swap chain\n";
			else if(!vk->create_buffers()) message = "VKWindow::resize_context(): can't create buffers\n";
		}
		if(message) {
			Log::print(Log::Error, message);
			release_context();
			return false;
		}
		vk->create_surface();
		return true;
	}

	// Leaves the command context alive and can be called after a creation that stopped at any
	// step.
	void VKWindow::release_context() {
		if(vk == nullptr) return;
		if(vk->context) vk->context->finish(true, true);
		vk->release_buffers();
		vk->release_swap_chain();
		// The surface and render pass are made after the context, so without one there is nothing
		// to release.
		if(vk->context) vk->release_presentation();
		// A surface set by someone else is left in place.
		if(getSurface() == &vk->surface) setSurface(nullptr);
	}

	/*
	 */
	bool VKWindow::render() {
		if(vk->swap_chain == VK_NULL_HANDLE) return false;
		VkResult result = vk->acquire();
		// Out of date means the window changed, so the chain is rebuilt and the acquisition
		// repeated, at most 255 times. Other results end the loop at once.
		for(uint32_t i = 0; i < VKWindowImpl::NumRetries && result == VK_ERROR_OUT_OF_DATE_KHR; i++) {
			if(!resize_context()) {
				Log::print(Log::Error, "VKWindow::render(): can't resize context\n");
				return false;
			}
			result = vk->acquire();
		}
		if(result != VK_SUCCESS && result != VK_SUBOPTIMAL_KHR) {
			if(result != VK_ERROR_OUT_OF_DATE_KHR) VK::error(result);
			Log::print(Log::Error, "VKWindow::render(): can't acquire image\n");
			return false;
		}
		// Taken after the loop, because a resize rebuilds the slots and would leave an earlier
		// pointer dangling.
		VKWindowImpl::Frame *slot = &vk->frames[vk->frame_index];
		vk->frame = slot;
		// With multisampling the frame is drawn into the shared image, and the swap chain image
		// isn't touched until present().
		if(vk->color_image) {
			vk->context->barrier(vk->color_image, VK_ACCESS_TRANSFER_READ_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
		} else {
			// An image not yet presented has no defined layout to come from. Its content may be
			// lost either way, since the render pass clears it.
			VkImageLayout layout = (slot->presented) ? VK_IMAGE_LAYOUT_PRESENT_SRC_KHR : VK_IMAGE_LAYOUT_UNDEFINED;
			vk->context->barrier(slot->swap_chain_image, VK_ACCESS_MEMORY_READ_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, layout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
		}
		vk->update_surface();
		return true;
	}

	// Ends the frame begun by render(): brings the image to the present layout, submits, then
	// presents. Without a preceding render() it returns false, so each acquired image is presented
	// once.
	bool VKWindow::present() {
		if(vk->swap_chain == VK_NULL_HANDLE || vk->frame == nullptr) return false;
		VKWindowImpl::Frame *slot = vk->frame;
		VKContext *context = vk->context;
		VKAdapter *adapter = vk->adapter;
		VkCommandBuffer command = context->getCommand();
		// Read before presented is set below; it is used by the resolve path, where the swap chain
		// image has not been touched in this frame.
		VkImageLayout present_layout = (slot->presented) ? VK_IMAGE_LAYOUT_PRESENT_SRC_KHR : VK_IMAGE_LAYOUT_UNDEFINED;
		if(vk->color_image) {
			VkImageMemoryBarrier barriers[2];
			VK::barrier(barriers[0], vk->color_image, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
			VK::barrier(barriers[1], slot->swap_chain_image, VK_ACCESS_MEMORY_READ_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, present_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
			// Both transitions wait for colour output. For the multisampled image that is the
			// rendering itself; for the swap chain image it is a stage covered by the acquire
			// semaphore's wait, so its transition can't start before the image is available.
			adapter->vkCmdPipelineBarrier(command, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, 2, barriers);
			VkImageResolve region = {};
			region.srcSubresource = { VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1 };
			region.dstSubresource = { VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1 };
			// A resolve can't scale; both images have the window's size, set by
			// create_swap_chain().
			region.extent = { getWidth(), getHeight(), 1 };
			adapter->vkCmdResolveImage(command, vk->color_image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, slot->swap_chain_image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
			// The read access and present layout match the state from which the next use of this
			// image starts.
			context->barrier(slot->swap_chain_image, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_MEMORY_READ_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, VK_IMAGE_ASPECT_COLOR_BIT);
		} else {
			context->barrier(slot->swap_chain_image, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_MEMORY_READ_BIT, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, VK_IMAGE_ASPECT_COLOR_BIT);
		}
		// From the next frame on, barriers for this image start from the present layout.
		slot->presented = true;

		// The submitted work must not write to the image before the presentation engine has let go
		// of it.
		if(slot->wait_semaphore) context->addWaitSemaphore(slot->wait_semaphore, VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT);
		// One acquisition signals the semaphore once, so a second wait on it would never end.
		slot->wait_semaphore = VK_NULL_HANDLE;
		context->addSignalSemaphore(slot->present_semaphore);
		if(!context->submit(context->getQueue(), context->getFence())) {
			Log::print(Log::Error, "VKWindow::present(): can't submit context\n");
			return false;
		}
		// Runs after the frame's commands are submitted and before the image is queued for
		// presentation.
		if(getPresentCallback()) getPresentCallback()();

		VkPresentInfoKHR present_info = VK::structure<VkPresentInfoKHR>(VK_STRUCTURE_TYPE_PRESENT_INFO_KHR);
		present_info.waitSemaphoreCount = 1;
		// Holds the presentation back until the submitted commands, including the resolve, are
		// done.
		present_info.pWaitSemaphores = &slot->present_semaphore;
		present_info.swapchainCount = 1;
		present_info.pSwapchains = &vk->swap_chain;
		// acquire() stored the image index here, so nothing may acquire again between render() and
		// this call.
		present_info.pImageIndices = &vk->frame_index;
		VkResult result = VK_SUCCESS;
		{
			// Vulkan requires access to a queue to be serialised, and other contexts may use the
			// same family and index.
			AtomicLock guard(adapter->getQueueLock(context->getQueueFamily(), context->getQueueIndex()));
			result = vkQueuePresentKHR(context->getQueue(), &present_info);
		}
		// Cleared before the result is checked, so a failed presentation ends the frame as well.
		vk->frame = nullptr;
		// A chain that no longer fits the window is no error here: an out-of-date one is reported
		// again by the next acquisition, and render() then resizes.
		if(result != VK_SUCCESS && result != VK_ERROR_OUT_OF_DATE_KHR && result != VK_SUBOPTIMAL_KHR && result != VK_ERROR_FULL_SCREEN_EXCLUSIVE_MODE_LOST_EXT) {
			VK::error(result);
			Log::print(Log::Error, "VKWindow::present(): can't present image\n");
			return false;
		}
		// Moves the context on for the next frame. The first argument is false, unlike in
		// VKOffscreen::flush(), as the commands were submitted above.
		if(!context->flip(false, true)) {
			Log::print(Log::Error, "VKWindow::present(): can't flip context\n");
			return false;
		}
		return true;
	}

	bool VKWindow::finish() {
		if(vk->swap_chain == VK_NULL_HANDLE) return false;
		if(!vk->context->finish(true, true)) {
			Log::print(Log::Error, "VKWindow::finish(): can't finish context\n");
			return false;
		}
		return true;
	}

	/*
	 */
	Format VKWindow::getColorFormat() const { return vk->color_format; }
	// FormatUnknown before creation and after release.
	Format VKWindow::getDepthFormat() const { return vk->depth_format; }

	VKAdapter *VKWindow::getAdapter() const { return vk->adapter; }
	VKContext *VKWindow::getContext() const { return vk->context; }

	// Meant for use between render() and present(). With multisampling this is the shared image
	// and not the one that will be presented; getSwapChainImage() gives that one.
	VkImage VKWindow::getColorImage() const {
		PELK_ASSERT(vk->frame != nullptr, "VKWindow::getColorImage(): frame is null");
		if(vk->color_image) return vk->color_image;
		return (vk->frame) ? vk->frame->swap_chain_image : VK_NULL_HANDLE;
	}
	VkImageView VKWindow::getColorImageView() const {
		PELK_ASSERT(vk->frame != nullptr, "VKWindow::getColorImageView(): frame is null");
		if(vk->color_image_view) return vk->color_image_view;
		return (vk->frame) ? vk->frame->swap_chain_image_view : VK_NULL_HANDLE;
	}
	// Depth is shared by all frames, so unlike the colour getters this one needs no current frame.
	VkImage VKWindow::getDepthImage() const { return vk->depth_image; }
	VkImageView VKWindow::getDepthImageView() const { return vk->depth_image_view; }
	VkFormat VKWindow::getColorImageFormat() const { return vk->surface_format.format; }
	VkFormat VKWindow::getDepthImageFormat() const { return vk->depth_image_format; }
	VkRenderPass VKWindow::getRenderPass() const { return vk->render_pass; }
	// Changes with each acquired image, so it must not be kept from one frame to the next.
	VkFramebuffer VKWindow::getFramebuffer() const {
		PELK_ASSERT(vk->frame != nullptr, "VKWindow::getFramebuffer(): frame is null");
		return (vk->frame) ? vk->frame->framebuffer : VK_NULL_HANDLE;
	}

	// Null outside a frame, without an assertion, so it can also serve to ask whether a frame is
	// current.
	VkImage VKWindow::getSwapChainImage() const { return (vk->frame) ? vk->frame->swap_chain_image : VK_NULL_HANDLE; }
	VkSwapchainKHR VKWindow::getSwapChain() const { return vk->swap_chain; }
	// The count Vulkan actually gave, which may be more than getImageCount() asked for.
	uint32_t VKWindow::getNumImages() const { return vk->frames.size(); }
	VkPresentModeKHR VKWindow::getPresentMode() const { return vk->present_mode; }

} // namespace Pelk
