// A raw 64x64 render target for the pipeline tests: colour and depth-stencil
// images, a render pass of the same attachments (cleared, stored), a
// framebuffer and read-backs of every aspect into host buffers, all made with
// plain Vulkan calls so that only the pipeline under test is the library's.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <platform/vulkan/PelkVKAdapter.h>

#include <NorvaneTest.h>

namespace NorvaneTestVK {

	/// Keeps the driver library of a driver file loaded to the end of the
	/// process. Debian's lavapipe (Mesa 22.3) keeps blocks that its draw path
	/// allocates on its queue thread, where DriverBlocks cannot reach, in its
	/// own globals; unloaded, they would be reported as leaks.
	inline void keepDriverLoaded(const std::string &driver_file) {
		// One handle for the process, not closed here. This extra reference keeps the library
		// mapped when others close theirs.
		static void *handle = nullptr;
		// The first library opened stays the only one. If dlopen fails, handle is still null and a
		// later call tries again.
		if(handle || driver_file.empty()) return;
		std::string text = NorvaneTest::readFileText(driver_file);
		// A plain text search instead of a JSON parser: it finds the key, then the colon after it,
		// then the quotes around the value. A missing key or quote carries npos on to the test of
		// end, which returns without loading.
		size_t key = text.find("\"library_path\"");
		size_t begin = (key == std::string::npos) ? key : text.find('"', text.find(':', key) + 1);
		size_t end = (begin == std::string::npos) ? begin : text.find('"', begin + 1);
		if(end == std::string::npos) return;
		std::string path = text.substr(begin + 1, end - begin - 1);
		// a relative path is relative to the driver file
		if(!path.empty() && path[0] != '/' && path.find('/') != std::string::npos) path = driver_file.substr(0, driver_file.rfind('/') + 1) + path;
		handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
	}

	/// Host-visible memory bound to a buffer of the usage.
	struct DrawBuffer {
		// Failures are reported with EXPECT, since gtest's ASSERT macros cannot be used in a
		// constructor, and the code goes on with the later steps.
		DrawBuffer(Pelk::VKAdapter *adapter, uint64_t size, VkBufferUsageFlags usage) : adapter(adapter), size(size) {
			VkBufferCreateInfo info = {};
			info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
			info.size = size;
			info.usage = usage;
			EXPECT_EQ(Pelk::vkCreateBuffer(adapter->getDevice(), &info, nullptr, &buffer), VK_SUCCESS);
			VkMemoryRequirements requirements = {};
			Pelk::vkGetBufferMemoryRequirements(adapter->getDevice(), buffer, &requirements);
			// Coherent memory lets the host write and read through memory.data without flush or
			// invalidate calls.
			memory = adapter->allocateMemory(requirements, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
			EXPECT_NE(memory.data, nullptr);
			EXPECT_EQ(Pelk::vkBindBufferMemory(adapter->getDevice(), buffer, memory.memory, memory.offset), VK_SUCCESS);
			// The zeros make unwritten parts predictable: the stencil buffer of a target without a
			// stencil aspect reads as 0.
			if(memory.data) memset(memory.data, 0, size);
		}
		~DrawBuffer() {
			// The buffer goes before the memory it is bound to. The device must have finished with
			// both.
			Pelk::vkDestroyBuffer(adapter->getDevice(), buffer, nullptr);
			adapter->freeMemory(memory);
		}
		DrawBuffer(const DrawBuffer&) = delete;
		DrawBuffer &operator=(const DrawBuffer&) = delete;

		void write(const void *src, size_t bytes) {
			// On failure ASSERT returns from write() before the copy, so nothing is written past
			// the end; the caller still continues.
			ASSERT_LE(bytes, size);
			if(memory.data) memcpy(memory.data, src, bytes);
		}

		Pelk::VKAdapter *adapter;
		uint64_t size;
		VkBuffer buffer = VK_NULL_HANDLE;
		Pelk::VK::MemoryPtr memory;
	};

	// A test calls begin(), records its draws, calls end(), submits, waits for the device to
	// finish, and then reads colors(), depths() or stencils(). A Calls object alive on the same
	// adapter also records the viewport that begin() sets and the barriers of end().
	class DrawTarget {
		public:
			enum {
				Size = 64,
			};

			/// VK_FORMAT_UNDEFINED: no attachment of that kind.
			DrawTarget(Pelk::VKAdapter *adapter, VkFormat color_format, VkFormat depth_format, VkSampleCountFlagBits samples = VK_SAMPLE_COUNT_1_BIT)
				: adapter(adapter), color_format(color_format), depth_format(depth_format),
				color_pixels(adapter, Size * Size * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT),
				depth_pixels(adapter, Size * Size * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT),
				stencil_pixels(adapter, Size * Size, VK_BUFFER_USAGE_TRANSFER_DST_BIT) {
				// Attachments, views and the clear values in begin() share one order, colour first
				// and then depth, because Vulkan matches them by index.
				VkDevice device = adapter->getDevice();
				std::vector<VkAttachmentDescription> attachments;
				VkAttachmentReference color_reference = { 0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL };
				VkAttachmentReference depth_reference = { 0, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL };
				std::vector<VkImageView> views;
				if(color_format != VK_FORMAT_UNDEFINED) {
					color = makeImage(color_format, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT, VK_IMAGE_ASPECT_COLOR_BIT, samples);
					attachments.push_back(attachment(color_format, samples, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL));
					views.push_back(color.view);
				}
				if(depth_format != VK_FORMAT_UNDEFINED) {
					depth_aspect = VK_IMAGE_ASPECT_DEPTH_BIT;
					// Combined formats need both aspects in the view and in the layout barrier.
					// The same flag tells end() whether there is a stencil plane to copy.
					if(depth_format == VK_FORMAT_D24_UNORM_S8_UINT || depth_format == VK_FORMAT_D32_SFLOAT_S8_UINT || depth_format == VK_FORMAT_D16_UNORM_S8_UINT) depth_aspect |= VK_IMAGE_ASPECT_STENCIL_BIT;
					depth = makeImage(depth_format, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT, depth_aspect, samples);
					// Index 1 behind a colour attachment, 0 when depth is the only one.
					depth_reference.attachment = (uint32_t)attachments.size();
					attachments.push_back(attachment(depth_format, samples, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL));
					views.push_back(depth.view);
				}
				VkSubpassDescription subpass = {};
				subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
				if(color_format != VK_FORMAT_UNDEFINED) {
					subpass.colorAttachmentCount = 1;
					subpass.pColorAttachments = &color_reference;
				}
				if(depth_format != VK_FORMAT_UNDEFINED) subpass.pDepthStencilAttachment = &depth_reference;
				VkRenderPassCreateInfo pass_info = {};
				pass_info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
				pass_info.attachmentCount = (uint32_t)attachments.size();
				pass_info.pAttachments = attachments.data();
				pass_info.subpassCount = 1;
				pass_info.pSubpasses = &subpass;
				EXPECT_EQ(Pelk::vkCreateRenderPass(device, &pass_info, nullptr, &pass), VK_SUCCESS);
				VkFramebufferCreateInfo framebuffer_info = {};
				framebuffer_info.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
				framebuffer_info.renderPass = pass;
				framebuffer_info.attachmentCount = (uint32_t)views.size();
				framebuffer_info.pAttachments = views.data();
				framebuffer_info.width = Size;
				framebuffer_info.height = Size;
				framebuffer_info.layers = 1;
				EXPECT_EQ(Pelk::vkCreateFramebuffer(device, &framebuffer_info, nullptr, &framebuffer), VK_SUCCESS);
			}
			~DrawTarget() {
				VkDevice device = adapter->getDevice();
				// The framebuffer refers to the views, so it goes before destroy() takes them. The
				// pixel buffers free themselves after this body, as members.
				Pelk::vkDestroyFramebuffer(device, framebuffer, nullptr);
				Pelk::vkDestroyRenderPass(device, pass, nullptr);
				destroy(color);
				destroy(depth);
			}
			DrawTarget(const DrawTarget&) = delete;
			DrawTarget &operator=(const DrawTarget&) = delete;

			/// Opens the pass with the clear values, the viewport over the whole target.
			void begin(VkCommandBuffer command, uint32_t clear_color, float clear_depth = 1.0f, uint32_t clear_stencil = 0) {
				VkClearValue values[2] = {};
				uint32_t num = 0;
				if(color_format != VK_FORMAT_UNDEFINED) {
					// The low byte is red and the high byte alpha: 0xff0000ff clears to 1, 0, 0,
					// 1.
					for(uint32_t i = 0; i < 4; i++) values[num].color.float32[i] = (float)((clear_color >> (i * 8)) & 0xff) / 255.0f;
					num++;
				}
				// num is the index of the depth attachment here, so without colour the depth clear
				// lands in values[0].
				if(depth_format != VK_FORMAT_UNDEFINED) values[num++].depthStencil = { clear_depth, clear_stencil };
				VkRenderPassBeginInfo begin_info = {};
				begin_info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
				begin_info.renderPass = pass;
				begin_info.framebuffer = framebuffer;
				begin_info.renderArea.extent = { Size, Size };
				begin_info.clearValueCount = num;
				begin_info.pClearValues = values;
				adapter->vkCmdBeginRenderPass(command, &begin_info, VK_SUBPASS_CONTENTS_INLINE);
				// The scissor is not set here, so a pipeline with a dynamic scissor needs it from
				// the caller.
				VkViewport viewport = { 0.0f, 0.0f, (float)Size, (float)Size, 0.0f, 1.0f };
				adapter->vkCmdSetViewport(command, 0, 1, &viewport);
			}

			/// Closes the pass and copies every aspect to the host buffers.
			void end(VkCommandBuffer command) {
				adapter->vkCmdEndRenderPass(command);
				// Buffer offset and row length stay 0, which means tightly packed rows: the pixel
				// at x 3, y 2 is element 2 * 64 + 3 = 131.
				VkBufferImageCopy region = {};
				region.imageExtent = { Size, Size, 1 };
				region.imageSubresource.layerCount = 1;
				if(color_format != VK_FORMAT_UNDEFINED) {
					transfer(command, color.image, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_IMAGE_ASPECT_COLOR_BIT);
					region.imageSubresource.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
					adapter->vkCmdCopyImageToBuffer(command, color.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, color_pixels.buffer, 1, &region);
				}
				if(depth_format != VK_FORMAT_UNDEFINED) {
					// Depth and stencil are written in the early and late fragment tests, so the
					// copy has to wait for both stages. One barrier moves both aspects.
					transfer(command, depth.image, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT, VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT, depth_aspect);
					region.imageSubresource.aspectMask = VK_IMAGE_ASPECT_DEPTH_BIT;
					adapter->vkCmdCopyImageToBuffer(command, depth.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, depth_pixels.buffer, 1, &region);
					if(depth_aspect & VK_IMAGE_ASPECT_STENCIL_BIT) {
						// A copy region may name just one of the depth and stencil aspects, so
						// stencil takes a second copy into its own buffer, one byte per pixel.
						region.imageSubresource.aspectMask = VK_IMAGE_ASPECT_STENCIL_BIT;
						adapter->vkCmdCopyImageToBuffer(command, depth.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, stencil_pixels.buffer, 1, &region);
					}
				}
				// Makes the copies visible to host reads, which coherent memory alone does not do
				// for device writes. The caller still has to wait for the submission to finish
				// before reading.
				VkMemoryBarrier barrier = {};
				barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
				barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
				barrier.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
				adapter->vkCmdPipelineBarrier(command, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &barrier, 0, nullptr, 0, nullptr);
			}

			/// RGBA8 words, row by row.
			std::vector<uint32_t> colors() const { return read<uint32_t>(color_pixels, Size * Size); }
			/// D32 values (24-bit depth formats: the unorm word).
			std::vector<float> depths() const { return read<float>(depth_pixels, Size * Size); }
			// One byte per pixel, row by row; all zero if the depth format has no stencil aspect.
			std::vector<uint8_t> stencils() const { return read<uint8_t>(stencil_pixels, Size * Size); }

			VkRenderPass getPass() const { return pass; }

		private:
			struct Image {
				VkImage image = VK_NULL_HANDLE;
				VkImageView view = VK_NULL_HANDLE;
				Pelk::VK::MemoryPtr memory;
			};

			// The subpass layout is also the final layout, so transfer() can name it as the old
			// layout after the pass. Both parts are cleared and stored; formats without stencil
			// ignore the stencil operations.
			static VkAttachmentDescription attachment(VkFormat format, VkSampleCountFlagBits samples, VkImageLayout layout) {
				VkAttachmentDescription ret = {};
				ret.format = format;
				ret.samples = samples;
				ret.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
				ret.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
				ret.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
				ret.stencilStoreOp = VK_ATTACHMENT_STORE_OP_STORE;
				// An undefined initial layout accepts the image in whatever layout it is, both new
				// and after end() left it as a transfer source. It discards the contents, which
				// the clear replaces anyway.
				ret.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
				ret.finalLayout = layout;
				return ret;
			}

			// Makes a single-level, single-layer image with its memory and view. The caller owns
			// the result and hands it to destroy().
			Image makeImage(VkFormat format, VkImageUsageFlags usage, VkImageAspectFlags aspect, VkSampleCountFlagBits samples) {
				VkDevice device = adapter->getDevice();
				Image ret;
				VkImageCreateInfo image_info = {};
				image_info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
				image_info.imageType = VK_IMAGE_TYPE_2D;
				image_info.format = format;
				image_info.extent = { Size, Size, 1 };
				image_info.mipLevels = 1;
				image_info.arrayLayers = 1;
				image_info.samples = samples;
				image_info.tiling = VK_IMAGE_TILING_OPTIMAL;
				image_info.usage = usage;
				EXPECT_EQ(Pelk::vkCreateImage(device, &image_info, nullptr, &ret.image), VK_SUCCESS);
				VkMemoryRequirements requirements = {};
				Pelk::vkGetImageMemoryRequirements(device, ret.image, &requirements);
				// Device-local memory with optimal tiling is not meant for reading by the host,
				// hence the copies in end().
				ret.memory = adapter->allocateMemory(requirements, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
				EXPECT_EQ(Pelk::vkBindImageMemory(device, ret.image, ret.memory.memory, ret.memory.offset), VK_SUCCESS);
				VkImageViewCreateInfo view_info = {};
				view_info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
				view_info.image = ret.image;
				view_info.viewType = VK_IMAGE_VIEW_TYPE_2D;
				view_info.format = format;
				view_info.subresourceRange = { aspect, 0, 1, 0, 1 };
				EXPECT_EQ(Pelk::vkCreateImageView(device, &view_info, nullptr, &ret.view), VK_SUCCESS);
				return ret;
			}

			// The handles of an attachment that was not requested are null and are skipped. The
			// order is view, image, memory, each before what it depends on.
			void destroy(Image &image) {
				VkDevice device = adapter->getDevice();
				if(image.view) Pelk::vkDestroyImageView(device, image.view, nullptr);
				if(image.image) Pelk::vkDestroyImage(device, image.image, nullptr);
				if(image.memory.memory) adapter->freeMemory(image.memory);
			}

			// Waits for the attachment writes of the given stages and moves the image to the
			// transfer source layout that the copies in end() name. The layout passed in must be
			// the one the render pass left.
			void transfer(VkCommandBuffer command, VkImage image, VkImageLayout layout, VkAccessFlags access, VkPipelineStageFlags stages, VkImageAspectFlags aspect) {
				VkImageMemoryBarrier barrier = {};
				barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
				barrier.srcAccessMask = access;
				barrier.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
				barrier.oldLayout = layout;
				barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
				// No change of queue family ownership, just the layout and the access.
				barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
				barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
				barrier.image = image;
				barrier.subresourceRange = { aspect, 0, 1, 0, 1 };
				adapter->vkCmdPipelineBarrier(command, stages, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, 1, &barrier);
			}

			// Copies the bytes as they are, with no format conversion, and num elements must fit
			// the buffer. If the memory has no host pointer the result is num zeros.
			template <class Type> static std::vector<Type> read(const DrawBuffer &buffer, uint32_t num) {
				std::vector<Type> ret(num);
				if(buffer.memory.data) memcpy(ret.data(), buffer.memory.data, sizeof(Type) * num);
				return ret;
			}

			Pelk::VKAdapter *adapter;
			VkFormat color_format;
			VkFormat depth_format;
			// Stays 0 without a depth format; the constructor sets it before makeImage() uses it.
			VkImageAspectFlags depth_aspect = 0;
			Image color;
			Image depth;
			VkRenderPass pass = VK_NULL_HANDLE;
			VkFramebuffer framebuffer = VK_NULL_HANDLE;
			// All three buffers are made for any pair of formats: 64 * 64 * 4 = 16384 bytes for
			// colour and for depth, 4096 for stencil. Those without a matching attachment keep
			// their zeros.
			DrawBuffer color_pixels;
			DrawBuffer depth_pixels;
			DrawBuffer stencil_pixels;
	};

} // namespace NorvaneTestVK
