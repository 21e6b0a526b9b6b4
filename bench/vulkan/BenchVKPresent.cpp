// Presented frames of a 320 x 240 window on lavapipe under the X display of
// the environment: the Vulkan window with a surface target clearing each
// frame, against a plain swap-chain loop on a window of its own with the same
// image count, formats and present mode, clearing colour and depth in a
// render pass and presenting with three frames in flight. Neither loop runs
// the window's event loop (its pointer query is a round trip of its own).
// Skipped without a display.
#include <cstdlib>

#include <benchmark/benchmark.h>

#include <foundation/vulkan/PelkVKTarget.h>
#include <platform/vulkan/PelkVK.h>
#include <platform/vulkan/PelkVKAdapter.h>
#include <platform/vulkan/PelkVKWindow.h>

#include "BenchRatio.h"

// last: the X headers' macros stay away from the library's headers
#include <X11/Xlib.h>

#include "BenchVKOffscreen.h"

namespace {

	using Pelk::VKWindow;
	using Pelk::VKTarget;
	using Pelk::Maxu32;

	// Both present loops run on the same adapter and device. get_window creates the shared
	// VKWindow, and PlainSwapChain::create copies its queue, image count, formats and present
	// mode, so that window must exist before the plain side is built. After that, draw carries one
	// frame through fence wait, acquire, recording, submission and present, with per-frame objects
	// chosen by frame and per-image ones by the acquired index. release waits for the device and
	// then tears the plain objects down; the benchmark calls it after a failed create as well as
	// after the loop.
	constexpr uint32_t Width = 320;
	constexpr uint32_t Height = 240;
	// Sizes the command buffers, fences and acquire semaphores. It is independent of the number of
	// swap-chain images, which the driver decides.
	constexpr uint32_t NumFrames = 3;

	void set_environment() {
		BenchVK::setEnvironment();
	}

	// the window both benchmarks share: the peer copies its choices
	VKWindow *get_window() {
		static VKWindow *window = nullptr;
		// Kept apart from the pointer so that a failure is remembered: the second benchmark gets
		// null at once instead of trying to open the window again.
		static bool tried = false;
		if(tried) return window;
		tried = true;
		if(getenv("DISPLAY") == nullptr) return nullptr;
		// Has to come before the window is created, since the Vulkan loader reads the driver
		// variable when it starts.
		set_environment();
		window = new VKWindow(0);
		window->setSize(Width, Height);
		// The window must also be shown, as the plain side maps its own; failing either step
		// deletes it.
		if(!window->create("present") || !window->setHidden(false)) {
			delete window;
			window = nullptr;
		}
		return window;
	}

	void BM_VKWindowPresent(benchmark::State &state) {
		VKWindow *window = get_window();
		if(window == nullptr) {
			state.SkipWithError("no X display or Vulkan window");
			return;
		}
		VKTarget target(window->getSurface());
		// The same colour that PlainSwapChain::draw clears to; keep the two equal.
		target.setClearColor(0.2f, 0.4f, 0.6f, 1.0f);
		for(auto _ : state) {
			// render comes before begin, and the || skips begin when render has failed.
			if(!window->render() || !target.begin()) {
				state.SkipWithError("render failed");
				break;
			}
			target.end();
			if(!window->present()) {
				state.SkipWithError("present failed");
				break;
			}
		}
		// Reached after a break too, and it runs before target is destroyed on return.
		window->finish();
		state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
	}
	// Real time matters because the loop may spend much of a frame waiting, which costs this
	// thread little CPU time. It is also the time the fps rate divides by: 200 frames in 0.5 s
	// report 400.
	BENCHMARK(BM_VKWindowPresent)->Unit(benchmark::kMicrosecond)->UseRealTime();

	/// The plain program: its own X window, surface, swap chain, pass and framebuffers.
	struct PlainSwapChain {
		// The adapter, device, queue and display are borrowed from the library; release destroys
		// none of them.
		Pelk::VKAdapter *adapter = nullptr;
		VkDevice device = VK_NULL_HANDLE;
		VkQueue queue = VK_NULL_HANDLE;
		Display *display = nullptr;
		::Window window = 0;
		VkSurfaceKHR surface = VK_NULL_HANDLE;
		VkSwapchainKHR swap_chain = VK_NULL_HANDLE;
		VkRenderPass pass = VK_NULL_HANDLE;
		VkImage depth = VK_NULL_HANDLE;
		VkDeviceMemory depth_memory = VK_NULL_HANDLE;
		VkImageView depth_view = VK_NULL_HANDLE;
		VkCommandPool pool = VK_NULL_HANDLE;
		uint32_t num_images = 0;
		// This array and the two below are indexed by swap-chain image, and create returns false
		// when there are more than 8 images.
		VkImageView views[8] = {};
		VkFramebuffer framebuffers[8] = {};
		// One per image and not per frame: presentation may still be waiting on the semaphore
		// after the frame's fence has signalled, and acquiring the same image again shows that it
		// is free for reuse.
		VkSemaphore present_semaphores[8] = {};
		VkCommandBuffer commands[NumFrames] = {};
		VkFence fences[NumFrames] = {};
		// One per frame, since the image index is not known until the acquire that signals the
		// semaphore has returned.
		VkSemaphore acquire_semaphores[NumFrames] = {};
		uint32_t frame = 0;

		// Stops at the first failure and leaves the later members null. The caller is expected to
		// call release whatever the result.
		bool create(VKWindow *ours) {
			adapter = ours->getAdapter();
			device = adapter->getDevice();
			Pelk::vkGetDeviceQueue(device, adapter->getGraphicsFamily(), adapter->getGraphicsIndex(), &queue);
			display = static_cast<Display*>(Pelk::Window::getDisplay());
			window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, Width, Height, 0, 0, 0);
			XMapWindow(display, window);
			// Waits until the X server has handled the create and map requests, so the window
			// exists there before a surface is made from it.
			XSync(display, False);
			VkXlibSurfaceCreateInfoKHR surface_info = { VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR, nullptr, 0, display, window };
			if(Pelk::vkCreateXlibSurfaceKHR(Pelk::VK::getInstance(), &surface_info, nullptr, &surface) != VK_SUCCESS) return false;
			VkSurfaceCapabilitiesKHR capabilities = {};
			Pelk::vkGetPhysicalDeviceSurfaceCapabilitiesKHR(adapter->getAdapter(), surface, &capabilities);

			VkSwapchainCreateInfoKHR swap_chain_info = Pelk::VK::structure<VkSwapchainCreateInfoKHR>(VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR);
			swap_chain_info.surface = surface;
			// This is a minimum: the driver may create more images, so the real count is read back
			// below.
			swap_chain_info.minImageCount = ours->getNumImages();
			swap_chain_info.imageFormat = ours->getColorImageFormat();
			swap_chain_info.imageColorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
			swap_chain_info.imageExtent = { Width, Height };
			swap_chain_info.imageArrayLayers = 1;
			swap_chain_info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
			swap_chain_info.preTransform = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;
			swap_chain_info.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
			swap_chain_info.presentMode = ours->getPresentMode();
			swap_chain_info.clipped = VK_TRUE;
			if(Pelk::vkCreateSwapchainKHR(device, &swap_chain_info, nullptr, &swap_chain) != VK_SUCCESS) return false;
			VkImage images[8];
			// The usual two-step query: a null array returns the count, and the second call fills
			// in the handles.
			Pelk::vkGetSwapchainImagesKHR(device, swap_chain, &num_images, nullptr);
			if(num_images > 8) return false;
			Pelk::vkGetSwapchainImagesKHR(device, swap_chain, &num_images, images);

			// the window's depth image: the same format, cleared each frame
			VkImageCreateInfo image_info = Pelk::VK::structure<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
			image_info.imageType = VK_IMAGE_TYPE_2D;
			image_info.format = ours->getDepthImageFormat();
			image_info.extent = { Width, Height, 1 };
			image_info.mipLevels = 1;
			image_info.arrayLayers = 1;
			image_info.samples = VK_SAMPLE_COUNT_1_BIT;
			image_info.tiling = VK_IMAGE_TILING_OPTIMAL;
			image_info.usage = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
			if(Pelk::vkCreateImage(device, &image_info, nullptr, &depth) != VK_SUCCESS) return false;
			VkMemoryRequirements requirements = {};
			Pelk::vkGetImageMemoryRequirements(device, depth, &requirements);
			uint32_t type = adapter->getMemoryIndex(requirements.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, Maxu32);
			VkMemoryAllocateInfo memory_info = { VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, nullptr, requirements.size, type };
			// The memory type is tested first, so a failed lookup never reaches the allocation.
			if(type == Maxu32 || Pelk::vkAllocateMemory(device, &memory_info, nullptr, &depth_memory) != VK_SUCCESS) return false;
			// An image must be bound to memory before a view of it can be created.
			if(Pelk::vkBindImageMemory(device, depth, depth_memory, 0) != VK_SUCCESS) return false;
			VkImageViewCreateInfo depth_view_info = Pelk::VK::structure<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
			depth_view_info.image = depth;
			depth_view_info.viewType = VK_IMAGE_VIEW_TYPE_2D;
			depth_view_info.format = ours->getDepthImageFormat();
			// Naming both aspects requires the window's depth format to have a stencil part, as
			// does the stencil clear in the render pass.
			depth_view_info.subresourceRange = { VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, 0, 1, 0, 1 };
			if(Pelk::vkCreateImageView(device, &depth_view_info, nullptr, &depth_view) != VK_SUCCESS) return false;

			VkAttachmentDescription attachments[2] = {};
			attachments[0].format = ours->getColorImageFormat();
			attachments[0].samples = VK_SAMPLE_COUNT_1_BIT;
			attachments[0].loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
			attachments[0].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
			attachments[0].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
			attachments[0].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
			// The old contents are cleared anyway, so UNDEFINED works both for an image's first
			// use and for one that was presented earlier.
			attachments[0].initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
			// The render pass itself moves the image to the layout that presentation needs, so
			// draw records no barrier for it.
			attachments[0].finalLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
			attachments[1].format = ours->getDepthImageFormat();
			attachments[1].samples = VK_SAMPLE_COUNT_1_BIT;
			attachments[1].loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
			// Depth is cleared at the start of the next pass, so there is nothing to keep.
			attachments[1].storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
			attachments[1].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
			attachments[1].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
			attachments[1].initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
			attachments[1].finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
			// The numbers 0 and 1 index the attachments array; the framebuffer views and the clear
			// values in draw must keep the same order, colour then depth.
			VkAttachmentReference references[2] = { { 0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL }, { 1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL } };
			VkSubpassDescription subpass = {};
			subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
			subpass.colorAttachmentCount = 1;
			subpass.pColorAttachments = &references[0];
			subpass.pDepthStencilAttachment = &references[1];
			// The colour-output source stage matches the stage at which draw's submission waits
			// for the acquire semaphore. This makes the colour image's layout transition wait for
			// the acquire too, instead of running before the image is available.
			VkSubpassDependency dependency = { VK_SUBPASS_EXTERNAL, 0, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT, 0, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT, 0 };
			VkRenderPassCreateInfo pass_info = Pelk::VK::structure<VkRenderPassCreateInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO);
			pass_info.attachmentCount = 2;
			pass_info.pAttachments = attachments;
			pass_info.subpassCount = 1;
			pass_info.pSubpasses = &subpass;
			pass_info.dependencyCount = 1;
			pass_info.pDependencies = &dependency;
			if(Pelk::vkCreateRenderPass(device, &pass_info, nullptr, &pass) != VK_SUCCESS) return false;

			VkSemaphoreCreateInfo semaphore_info = Pelk::VK::structure<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO);
			for(uint32_t i = 0; i < num_images; i++) {
				VkImageViewCreateInfo view_info = Pelk::VK::structure<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
				view_info.image = images[i];
				view_info.viewType = VK_IMAGE_VIEW_TYPE_2D;
				view_info.format = ours->getColorImageFormat();
				view_info.subresourceRange = { VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1 };
				if(Pelk::vkCreateImageView(device, &view_info, nullptr, &views[i]) != VK_SUCCESS) return false;
				VkFramebufferCreateInfo framebuffer_info = Pelk::VK::structure<VkFramebufferCreateInfo>(VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO);
				framebuffer_info.renderPass = pass;
				// All framebuffers share the one depth view, while the colour view differs per
				// image.
				VkImageView attachments_views[2] = { views[i], depth_view };
				framebuffer_info.attachmentCount = 2;
				framebuffer_info.pAttachments = attachments_views;
				framebuffer_info.width = Width;
				framebuffer_info.height = Height;
				framebuffer_info.layers = 1;
				if(Pelk::vkCreateFramebuffer(device, &framebuffer_info, nullptr, &framebuffers[i]) != VK_SUCCESS) return false;
				if(Pelk::vkCreateSemaphore(device, &semaphore_info, nullptr, &present_semaphores[i]) != VK_SUCCESS) return false;
			}
			// The reset flag lets draw reset one command buffer without touching the others in the
			// pool, which may still be in flight.
			VkCommandPoolCreateInfo pool_info = { VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO, nullptr, VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT, adapter->getGraphicsFamily() };
			if(Pelk::vkCreateCommandPool(device, &pool_info, nullptr, &pool) != VK_SUCCESS) return false;
			VkCommandBufferAllocateInfo allocate_info = { VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO, nullptr, pool, VK_COMMAND_BUFFER_LEVEL_PRIMARY, NumFrames };
			if(Pelk::vkAllocateCommandBuffers(device, &allocate_info, commands) != VK_SUCCESS) return false;
			// Created signalled, because draw starts by waiting on the fence; the first pass over
			// the three frames would otherwise wait for submissions that were never made.
			VkFenceCreateInfo fence_info = { VK_STRUCTURE_TYPE_FENCE_CREATE_INFO, nullptr, VK_FENCE_CREATE_SIGNALED_BIT };
			for(uint32_t i = 0; i < NumFrames; i++) {
				if(Pelk::vkCreateFence(device, &fence_info, nullptr, &fences[i]) != VK_SUCCESS) return false;
				if(Pelk::vkCreateSemaphore(device, &semaphore_info, nullptr, &acquire_semaphores[i]) != VK_SUCCESS) return false;
			}
			return true;
		}

		bool draw() {
			// Limits the frames in flight: frames 0, 1 and 2 are submitted freely, then the fourth
			// call waits here until the first submission has completed. After that the frame's
			// command buffer and acquire semaphore can be reused.
			adapter->vkWaitForFences(device, 1, &fences[frame], VK_TRUE, UINT64_MAX);
			adapter->vkResetFences(device, 1, &fences[frame]);
			uint32_t image = 0;
			VkResult result = Pelk::vkAcquireNextImageKHR(device, swap_chain, UINT64_MAX, acquire_semaphores[frame], VK_NULL_HANDLE, &image);
			// A suboptimal result still delivers an image and signals the semaphore, so the frame
			// goes on. Any other result ends the run, as the swap chain is not rebuilt.
			if(result != VK_SUCCESS && result != VK_SUBOPTIMAL_KHR) return false;
			VkCommandBuffer command = commands[frame];
			adapter->vkResetCommandBuffer(command, 0);
			VkCommandBufferBeginInfo begin_info = { VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO, nullptr, VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT, nullptr };
			adapter->vkBeginCommandBuffer(command, &begin_info);
			VkClearValue clear[2] = {};
			clear[0].color = { { 0.2f, 0.4f, 0.6f, 1.0f } };
			// 1.0 is the far end of the depth range.
			clear[1].depthStencil = { 1.0f, 0 };
			VkRenderPassBeginInfo pass_begin = { VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO, nullptr, pass, framebuffers[image], { { 0, 0 }, { Width, Height } }, 2, clear };
			// Nothing is drawn between begin and end; the clears and layout changes come from the
			// pass itself.
			adapter->vkCmdBeginRenderPass(command, &pass_begin, VK_SUBPASS_CONTENTS_INLINE);
			adapter->vkCmdEndRenderPass(command);
			adapter->vkEndCommandBuffer(command);
			// Just the colour output has to wait for the acquired image; earlier stages may start
			// before it is available.
			VkPipelineStageFlags stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
			// Waits on the semaphore of the frame but signals the one of the image, and the fence
			// marks this frame's slot as free once the work is done.
			VkSubmitInfo submit = { VK_STRUCTURE_TYPE_SUBMIT_INFO, nullptr, 1, &acquire_semaphores[frame], &stage, 1, &command, 1, &present_semaphores[image] };
			if(adapter->vkQueueSubmit(queue, 1, &submit, fences[frame]) != VK_SUCCESS) return false;
			VkPresentInfoKHR present = { VK_STRUCTURE_TYPE_PRESENT_INFO_KHR, nullptr, 1, &present_semaphores[image], 1, &swap_chain, &image, nullptr };
			result = Pelk::vkQueuePresentKHR(queue, &present);
			if(result != VK_SUCCESS && result != VK_SUBOPTIMAL_KHR) return false;
			// Runs 0, 1, 2, 0 and advances after a successful present.
			frame = (frame + 1) % NumFrames;
			// Takes the pending events off the connection and drops them, so they do not pile up
			// while no event loop runs.
			while(XPending(display)) {
				XEvent event;
				XNextEvent(display, &event);
			}
			return true;
		}

		void release() {
			// A null device means that create has not run or that release has already been done,
			// so a second call does nothing.
			if(device == VK_NULL_HANDLE) return;
			// Up to three frames may still be executing, and their objects must not be destroyed
			// under them.
			Pelk::vkDeviceWaitIdle(device);
			for(uint32_t i = 0; i < NumFrames; i++) {
				// Vulkan's destroy calls ignore null handles, which is why the members start as
				// null: those that create did not reach pass through here without a test.
				Pelk::vkDestroyFence(device, fences[i], nullptr);
				Pelk::vkDestroySemaphore(device, acquire_semaphores[i], nullptr);
			}
			// Frees the command buffers allocated from the pool as well.
			Pelk::vkDestroyCommandPool(device, pool, nullptr);
			for(uint32_t i = 0; i < num_images; i++) {
				Pelk::vkDestroySemaphore(device, present_semaphores[i], nullptr);
				// The framebuffer goes before the views it was made from.
				Pelk::vkDestroyFramebuffer(device, framebuffers[i], nullptr);
				Pelk::vkDestroyImageView(device, views[i], nullptr);
			}
			Pelk::vkDestroyRenderPass(device, pass, nullptr);
			Pelk::vkDestroyImageView(device, depth_view, nullptr);
			Pelk::vkDestroyImage(device, depth, nullptr);
			// The memory is freed after the image bound to it is gone.
			Pelk::vkFreeMemory(device, depth_memory, nullptr);
			// Vulkan requires the swap chain to be destroyed before its surface; the X window
			// beneath the surface comes last.
			Pelk::vkDestroySwapchainKHR(device, swap_chain, nullptr);
			Pelk::vkDestroySurfaceKHR(Pelk::VK::getInstance(), surface, nullptr);
			if(window) XDestroyWindow(display, window);
			XSync(display, False);
			// Marks the object as released. The device itself stays alive for the shared window.
			device = VK_NULL_HANDLE;
		}
	};

	void BM_PlainSwapChainPresent(benchmark::State &state) {
		VKWindow *ours = get_window();
		if(ours == nullptr) {
			state.SkipWithError("no X display or Vulkan window");
			return;
		}
		PlainSwapChain plain;
		if(!plain.create(ours)) {
			// Cleans up whatever create made before it failed.
			plain.release();
			state.SkipWithError("can't create the swap chain");
			return;
		}
		for(auto _ : state) {
			if(!plain.draw()) {
				state.SkipWithError("present failed");
				// Leaves the loop without returning, so that release still runs.
				break;
			}
		}
		plain.release();
		state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
	}
	BENCHMARK(BM_PlainSwapChainPresent)->Unit(benchmark::kMicrosecond)->UseRealTime();
	NORVANE_BENCH_RATIO("BM_VKWindowPresent", "BM_PlainSwapChainPresent");

} // namespace
