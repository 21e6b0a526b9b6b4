// Vulkan render targets.
#include <algorithm>

#include <core/PelkArray.h>
#include <core/PelkLog.h>
#include <foundation/PelkKeyedCache.h>
#include <platform/vulkan/PelkVKSurface.h>

#include "PelkVKFence.h"
#include "PelkVKTarget.h"
#include "PelkVKTexture.h"

namespace Pelk {

	namespace VKTargetPasses {

		enum : uint64_t {
			KeyBase = 131,
		};

		// what a render pass is made from: equal keys of other descriptions get a pass of their own
		struct Description {
			uint32_t num_colors = 0;
			Format color_formats[NumTargets] = {};
			// The bits of an Operation, cast back to the enum in make_render_pass(). They belong
			// to the description because load and store operations, and the depth layout, are
			// derived from them.
			uint32_t color_operations[NumTargets] = {};
			Format depth_format = FormatUnknown;
			uint32_t depth_operation = 0;
			uint32_t samples = 1;

			// Only the first num_colors slots are compared, the same ones that get_key() hashes
			// and make_render_pass() reads.
			bool operator==(const Description &other) const {
				if(num_colors != other.num_colors || depth_format != other.depth_format || depth_operation != other.depth_operation || samples != other.samples) return false;
				for(uint32_t i = 0; i < num_colors; i++) {
					if(color_formats[i] != other.color_formats[i] || color_operations[i] != other.color_operations[i]) return false;
				}
				return true;
			}
		};

		// one per adapter, counting its targets
		KeyedCache<uint64_t, Description, VkRenderPass> adapter_passes[VK::NumAdapters];

		// A polynomial hash that may wrap around, so different descriptions can share a key and
		// the comparison of descriptions has to tell them apart. With no colours, depth format
		// value 2, depth operation 3 and 1 sample, the key goes 0, then 2 * 131 + 3 = 265, then
		// 265 * 131 + 1 = 34716.
		uint64_t get_key(const Description &description) {
			uint64_t key = description.num_colors;
			for(uint32_t i = 0; i < description.num_colors; i++) {
				key = (key * KeyBase + (uint64_t)description.color_formats[i]) * KeyBase + description.color_operations[i];
			}
			key = (key * KeyBase + (uint64_t)description.depth_format) * KeyBase + description.depth_operation;
			return key * KeyBase + description.samples;
		}

		VkSampleCountFlagBits get_samples(uint32_t samples) {
			// Vulkan's sample count bits have the value of the count itself, 4 for
			// VK_SAMPLE_COUNT_4_BIT, so a cast is enough. Both 0 and 1 become one sample.
			return (samples > 1) ? (VkSampleCountFlagBits)samples : VK_SAMPLE_COUNT_1_BIT;
		}

		// Decides in begin_texture() whether the texture's own default view can be attached or a
		// view of the slice has to be made.
		bool is_whole(const Texture *texture, const Slice &slice) {
			Slice whole = texture->getSlice();
			return (slice.face == 0 && slice.faces == whole.faces && slice.layer == 0 && slice.layers == whole.layers && slice.mipmap == 0 && slice.mipmaps == whole.mipmaps);
		}

		VkImageAspectFlags get_depth_aspect(Format format) {
			VkImageAspectFlags ret = VK_IMAGE_ASPECT_DEPTH_BIT;
			if(isStencilFormat(format)) ret |= VK_IMAGE_ASPECT_STENCIL_BIT;
			return ret;
		}

	} // namespace VKTargetPasses


	/*
	 */
	// a target keeps its context: its framebuffer and views release into it
	VKTarget::VKTarget(VKContext *context) : Target(context->getAdapter()->getIndex()), context(context) {
		// Balanced by the unref() that ends the destructor.
		context->retain();
		// Counts this target as a user of its adapter's passes. The destructor gives the count
		// back, so each constructor has to take it exactly once.
		VKTargetPasses::adapter_passes[getIndex()].retain();
	}

	VKTarget::VKTarget(Surface *surface, VKContext *context) : Target(surface) {
		render_surface = cast<VKSurface*>(surface);
		PELK_ASSERT(render_surface != nullptr, "VKTarget::VKTarget(): surface is null");
		// Without a context of its own the target records into the surface's context.
		this->context = (context) ? context : render_surface->getContext();
		this->context->retain();
		// The index has to be set before getIndex() selects the adapter's pass cache below.
		setIndex(this->context->getAdapter()->getIndex());
		// These are the operations for which begin_surface() takes the window's own pass and
		// framebuffer. Changing either one moves the target to a framebuffer it makes itself.
		setColorTexture(0, nullptr, OpClearStore);
		setDepthTexture(nullptr, OpClearStore);
		VKTargetPasses::adapter_passes[getIndex()].retain();
	}

	VKTarget::~VKTarget() {
		PELK_ASSERT(!is_enabled, "VKTarget::~VKTarget(): is enabled");
		// For a surface target this returns at once, which is why the framebuffer is released
		// separately below.
		clear_target();
		// the last framebuffer of a surface target with its own operations
		release_framebuffer();
		// the last target's passes wait for the frame that may still begin them
		VKTargetPasses::adapter_passes[getIndex()].release([&](VkRenderPass pass) { context->releaseRenderPass(pass); });
		// Comes last because the framebuffer, the views and the passes above are all released
		// through the context.
		context->unref();
	}

	/*
	 */
	uint32_t VKTarget::getNumRenderPasses(uint32_t index) {
		if(index >= VK::NumAdapters) return 0;
		return VKTargetPasses::adapter_passes[index].getNumEntries();
	}

	uint32_t VKTarget::getNumLiveTargets(uint32_t index) {
		if(index >= VK::NumAdapters) return 0;
		return VKTargetPasses::adapter_passes[index].getNumUsers();
	}

	// Drops the framebuffer and the slice views it was built from, which makes the next
	// begin_texture() build them again. The render pass stays, since it belongs to the adapter's
	// cache and other targets may share it.
	void VKTarget::clear_target() {
		if(render_surface) return;
		release_framebuffer();
		for(uint32_t i = 0; i < num_image_views; i++) context->releaseImageView(image_views[i]);
		num_image_views = 0;
	}

	void VKTarget::release_framebuffer() {
		// A framebuffer borrowed from a surface is only forgotten here, never released. As the
		// handle is reset afterwards, a repeated call has nothing to release.
		if(framebuffer && framebuffer_owned) context->releaseFramebuffer(framebuffer);
		framebuffer = VK_NULL_HANDLE;
		framebuffer_owned = false;
	}

	/*
	 */
	VkAttachmentLoadOp VKTarget::get_load_operation(Operation op) {
		// The order decides when several bits are set: load wins over clear, and clear over
		// discard. With none of them the old contents are kept.
		if(op & BeginLoad) return VK_ATTACHMENT_LOAD_OP_LOAD;
		if(op & BeginClear) return VK_ATTACHMENT_LOAD_OP_CLEAR;
		if(op & BeginDiscard) return VK_ATTACHMENT_LOAD_OP_DONT_CARE;
		return VK_ATTACHMENT_LOAD_OP_LOAD;
	}

	VkAttachmentStoreOp VKTarget::get_store_operation(Operation op) {
		// Contents are discarded only when neither a store nor a resolve is asked for. A resolve
		// needs them stored because resolve_textures() reads the texture after the pass has ended.
		if((op & EndDiscard) && !(op & (EndStore | EndResolve))) return VK_ATTACHMENT_STORE_OP_DONT_CARE;
		return VK_ATTACHMENT_STORE_OP_STORE;
	}

	VkImageLayout VKTarget::get_depth_layout(Operation op) {
		// Depth is writable if it is cleared or stored. An operation with only BeginLoad and
		// EndDiscard gets the read-only layout. begin_texture() moves the texture to the layout
		// returned here, so pass and barrier agree.
		if(op & (BeginClear | EndStore)) return VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
		return VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL;
	}

	// Describes the target as it is set up now and looks the pass up in the adapter's cache, with
	// make_render_pass() supplying a new one. Targets with equal descriptions can thus share a
	// pass, so no target may destroy it on its own.
	VkRenderPass VKTarget::get_render_pass() {
		VKTargetPasses::Description description;
		description.num_colors = Target::num_targets;
		for(uint32_t i = 0; i < description.num_colors; i++) {
			description.color_formats[i] = getColorFormat(i);
			description.color_operations[i] = targets[i].operation;
		}
		description.depth_format = getDepthFormat();
		description.depth_operation = depth_operation;
		description.samples = getMultisample();
		VkRenderPass ret = VKTargetPasses::adapter_passes[getIndex()].get(VKTargetPasses::get_key(description), description, [&]() { return make_render_pass(description); });
		if(ret == VK_NULL_HANDLE) Log::print(Log::Error, "VKTarget::get_render_pass(): can't create render pass\n");
		return ret;
	}

	// Attachments are packed without gaps, colours in slot order and then depth. The views in
	// begin_texture() and the clear values in begin() are packed the same way, so a change of
	// order here has to be made there too.
	VkRenderPass VKTarget::make_render_pass(const VKTargetPasses::Description &description) const {
		// slots without a format take no attachment: their reference is unused
		VkAttachmentDescription attachments[NumTargets + 1] = {};
		VkAttachmentReference color_references[NumTargets] = {};
		uint32_t num_attachments = 0;
		for(uint32_t i = 0; i < description.num_colors; i++) {
			Operation op = (Operation)description.color_operations[i];
			VkFormat format = VKTexture::getPixelFormat(description.color_formats[i]);
			if(format == VK_FORMAT_UNDEFINED) {
				// The empty slot keeps its place among the references, so the shader's output
				// locations still match the slots. With formats in slots 0 and 2 only, the
				// references are attachment 0, unused, attachment 1.
				color_references[i] = { VK_ATTACHMENT_UNUSED, VK_IMAGE_LAYOUT_UNDEFINED };
				continue;
			}
			VkAttachmentDescription &attachment = attachments[num_attachments];
			attachment.format = format;
			attachment.samples = VKTargetPasses::get_samples(description.samples);
			attachment.loadOp = get_load_operation(op);
			attachment.storeOp = get_store_operation(op);
			attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
			attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
			// Equal initial and final layouts mean the pass makes no transition itself. The image
			// has to be in this layout already, which the barriers in begin_texture() see to for
			// textures.
			attachment.initialLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
			attachment.finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
			color_references[i] = { num_attachments++, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL };
		}
		VkAttachmentReference depth_reference = {};
		VkFormat depth_format = VKTexture::getPixelFormat(description.depth_format);
		if(depth_format != VK_FORMAT_UNDEFINED) {
			Operation op = (Operation)description.depth_operation;
			VkImageLayout layout = get_depth_layout(op);
			VkAttachmentDescription &attachment = attachments[num_attachments];
			attachment.format = depth_format;
			attachment.samples = VKTargetPasses::get_samples(description.samples);
			attachment.loadOp = get_load_operation(op);
			attachment.storeOp = get_store_operation(op);
			// Stencil follows the depth operation, since a target has one operation for both.
			attachment.stencilLoadOp = attachment.loadOp;
			attachment.stencilStoreOp = attachment.storeOp;
			attachment.initialLayout = layout;
			attachment.finalLayout = layout;
			depth_reference = { num_attachments++, layout };
		}

		VkSubpassDescription subpass = {};
		subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
		// Counts the slots, unused ones included, and can therefore be larger than the number of
		// colour attachments.
		subpass.colorAttachmentCount = description.num_colors;
		subpass.pColorAttachments = (description.num_colors) ? color_references : nullptr;
		if(depth_format != VK_FORMAT_UNDEFINED) subpass.pDepthStencilAttachment = &depth_reference;

		VkRenderPassCreateInfo pass_info = VK::structure<VkRenderPassCreateInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO);
		pass_info.attachmentCount = num_attachments;
		pass_info.pAttachments = attachments;
		pass_info.subpassCount = 1;
		pass_info.pSubpasses = &subpass;

		VkRenderPass pass = VK_NULL_HANDLE;
		if(VK::error(vkCreateRenderPass(VK::getDevice(getIndex()), &pass_info, VK::getAllocator(), &pass))) return VK_NULL_HANDLE;
		return pass;
	}

	/*
	 */
	bool VKTarget::begin(Fence *fence) {
		return begin(VK_SUBPASS_CONTENTS_INLINE, cast<VKFence*>(fence));
	}

	// The pass and framebuffer are prepared first, by surface or by texture, and only then is the
	// render pass begun. If the preparation fails, is_enabled stays false and end() must not be
	// called.
	bool VKTarget::begin(VkSubpassContents contents, VKFence *fence) {
		PELK_ASSERT(!is_enabled, "VKTarget::begin(): is already enabled");
		if(is_enabled) {
			Log::print(Log::Error, "VKTarget::begin(): is already enabled\n");
			return false;
		}
		// A failed wait is logged but does not stop the begin.
		if(fence && !fence->wait(context)) Log::print(Log::Error, "VKTarget::begin(): can't wait fence\n");
		VkCommandBuffer command = context->getCommand();

		bool ret = (render_surface) ? begin_surface(command) : begin_texture(command);
		if(!ret) return false;

		// clear values of the colour attachments, then the depth's
		VkClearValue clear_values[NumTargets + 1] = {};
		// Vulkan matches clear values to attachments by index, so slots without a texture must not
		// take one. Textures in slots 0 and 2 plus depth use values 0, 1 and 2.
		uint32_t num_clear_values = 0;
		// Gathers the bits of depth and colours, so that one test below tells whether anything is
		// cleared.
		uint32_t operations = depth_operation;
		uint32_t num_colors = (render_surface) ? 1 : Target::num_targets;
		for(uint32_t i = 0; i < num_colors; i++) {
			operations |= targets[i].operation;
			if(!render_surface && targets[i].texture == nullptr) continue;
			const Color &color = targets[i].clear_color;
			clear_values[num_clear_values++].color = { { color.r, color.g, color.b, color.a } };
		}
		if(getDepthFormat() != FormatUnknown) {
			clear_values[num_clear_values].depthStencil.depth = clear_depth;
			clear_values[num_clear_values++].depthStencil.stencil = clear_stencil;
			// A target with depth alone has no colour slots and would otherwise count 0
			// attachments.
			num_attachments = std::max(num_attachments, 1u);
		}

		VkRenderPassBeginInfo begin_info = VK::structure<VkRenderPassBeginInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO);
		begin_info.renderPass = render_pass;
		begin_info.framebuffer = framebuffer;
		begin_info.renderArea.extent = { width, height };
		// One clearing attachment is enough to pass the whole array, as Vulkan ignores the values
		// of attachments that don't clear.
		if((operations & BeginClear) && num_clear_values) {
			begin_info.clearValueCount = num_clear_values;
			begin_info.pClearValues = clear_values;
		}
		context->getAdapter()->vkCmdBeginRenderPass(command, &begin_info, contents);
		is_enabled = true;
		return true;
	}

	bool VKTarget::begin_surface(VkCommandBuffer command) {
		VKSurface *surface = render_surface;
		// The size is read again at each begin, so a target follows a window that was resized.
		width = surface->getWidth();
		height = surface->getHeight();
		num_attachments = 1;

		// the window's own pass and framebuffer serve the default operations
		if(targets[0].operation == OpClearStore && depth_operation == OpClearStore && surface->getFramebuffer()) {
			// A framebuffer left from an earlier begin with other operations is released before
			// its handle is overwritten by the surface's.
			if(framebuffer_owned) release_framebuffer();
			// Pass and framebuffer are borrowed here: framebuffer_owned stays false, so
			// release_framebuffer() won't hand the window's framebuffer to the context.
			render_pass = surface->getRenderPass();
			framebuffer = surface->getFramebuffer();
			return true;
		}

		VkRenderPass pass = get_render_pass();
		if(pass == VK_NULL_HANDLE) return false;
		render_pass = pass;
		// only a framebuffer this target made: a window's change with its images
		release_framebuffer();

		VkDevice device = context->getDevice();
		VkImageView views[2] = {};
		// The surface's own view is preferred. A view is made from the image only if the surface
		// has none, and a surface with neither fails the test further down.
		views[0] = surface->getColorImageView();
		if(views[0] == VK_NULL_HANDLE && surface->getColorImage()) {
			VkImageViewCreateInfo view_info = VK::structure<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
			view_info.image = surface->getColorImage();
			view_info.viewType = VK_IMAGE_VIEW_TYPE_2D;
			view_info.format = VKTexture::getPixelFormat(surface->getColorFormat());
			view_info.subresourceRange = { VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, surface->getColorLayer(), 1 };
			if(VK::error(vkCreateImageView(device, &view_info, VK::getAllocator(), &views[0]))) {
				Log::print(Log::Error, "VKTarget::begin(): can't create color image view\n");
				return false;
			}
			// The view is handed over for release as soon as it exists, though the framebuffer and
			// the recorded pass still use it. This depends on the context deferring its releases,
			// and it spares the later failure paths any cleanup.
			context->releaseImageView(views[0]);
		}
		views[1] = surface->getDepthImageView();
		if(views[1] == VK_NULL_HANDLE && surface->getDepthImage()) {
			VkImageViewCreateInfo view_info = VK::structure<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
			view_info.image = surface->getDepthImage();
			view_info.viewType = VK_IMAGE_VIEW_TYPE_2D;
			view_info.format = VKTexture::getPixelFormat(surface->getDepthFormat());
			view_info.subresourceRange = { VKTargetPasses::get_depth_aspect(surface->getDepthFormat()), 0, 1, surface->getDepthLayer(), 1 };
			if(VK::error(vkCreateImageView(device, &view_info, VK::getAllocator(), &views[1]))) {
				Log::print(Log::Error, "VKTarget::begin(): can't create depth image view\n");
				return false;
			}
			context->releaseImageView(views[1]);
		}
		// This path needs both a colour and a depth view, because the framebuffer below is made
		// with exactly two attachments.
		if(views[0] == VK_NULL_HANDLE || views[1] == VK_NULL_HANDLE) {
			num_attachments = 0;
			return false;
		}

		VkFramebufferCreateInfo framebuffer_info = VK::structure<VkFramebufferCreateInfo>(VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO);
		framebuffer_info.renderPass = render_pass;
		framebuffer_info.attachmentCount = 2;
		// Colour first, then depth, as in the attachments of make_render_pass().
		framebuffer_info.pAttachments = views;
		framebuffer_info.width = width;
		framebuffer_info.height = height;
		framebuffer_info.layers = 1;
		if(VK::error(vkCreateFramebuffer(device, &framebuffer_info, VK::getAllocator(), &framebuffer))) {
			Log::print(Log::Error, "VKTarget::begin(): can't create framebuffer\n");
			framebuffer = VK_NULL_HANDLE;
			return false;
		}
		framebuffer_owned = true;

		// the attachments keep their layouts: only the earlier writes are ordered
		VkImageMemoryBarrier barriers[2];
		VK::barrier(barriers[0], surface->getColorImage(), VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
		VK::barrier(barriers[1], surface->getDepthImage(), VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT, VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, VKTargetPasses::get_depth_aspect(surface->getDepthFormat()));
		VkAccessFlags access = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
		VkPipelineStageFlags stages = VK::getPipelineStageMask(access);
		// Recorded before begin() starts the render pass. The same stages stand on both sides, so
		// earlier attachment writes finish before those of this pass.
		context->getAdapter()->vkCmdPipelineBarrier(command, stages, stages, 0, 0, nullptr, 0, nullptr, 2, barriers);
		return true;
	}

	// Works in a fixed order: size, checks, render pass, views and framebuffer, then barriers. The
	// framebuffer is kept between begins and rebuilt only if the pass, a default view or the size
	// has changed.
	bool VKTarget::begin_texture(VkCommandBuffer command) {
		uint32_t num_colors = Target::num_targets;
		// Starting from the largest value lets each minimum take the first texture as it is, and a
		// value still there afterwards means that no texture is set. A 1024x512 colour with a
		// 512x512 depth renders to 512x512.
		uint32_t w = Maxu32, h = Maxu32, layers = Maxu32;
		for(uint32_t i = 0; i < num_colors; i++) {
			const ColorTarget &target = targets[i];
			if(target.texture == nullptr) continue;
			w = std::min(w, target.texture->getWidth(target.texture_slice.mipmap));
			h = std::min(h, target.texture->getHeight(target.texture_slice.mipmap));
			// Each face of each layer counts as one framebuffer layer: 6 faces and 2 layers give
			// 12.
			layers = std::min(layers, target.texture_slice.faces * target.texture_slice.layers);
		}
		if(depth_texture) {
			w = std::min(w, depth_texture->getWidth(depth_texture_slice.mipmap));
			h = std::min(h, depth_texture->getHeight(depth_texture_slice.mipmap));
			layers = std::min(layers, depth_texture_slice.faces * depth_texture_slice.layers);
		}
		PELK_ASSERT(w != Maxu32 && h != Maxu32 && layers != Maxu32, "VKTarget::begin(): empty target");
		if(w == Maxu32 || h == Maxu32 || layers == Maxu32) {
			Log::print(Log::Error, "VKTarget::begin(): empty target\n");
			return false;
		}
		for(uint32_t i = 0; i < num_colors; i++) {
			const Texture *texture = targets[i].texture;
			PELK_ASSERT(texture == nullptr || isColorFormat(texture->getFormat()), "VKTarget::begin(): invalid color texture");
			PELK_ASSERT(texture == nullptr || texture->check(targets[i].texture_slice), "VKTarget::begin(): invalid color texture slice");
			if(texture && (!isColorFormat(texture->getFormat()) || !texture->check(targets[i].texture_slice))) {
				Log::printf(Log::Error, "VKTarget::begin(): invalid color texture %u\n", i);
				return false;
			}
		}
		if(depth_texture) {
			PELK_ASSERT(isDepthFormat(depth_texture->getFormat()), "VKTarget::begin(): invalid depth texture");
			PELK_ASSERT(depth_texture->check(depth_texture_slice), "VKTarget::begin(): invalid depth texture slice");
			if(!isDepthFormat(depth_texture->getFormat()) || !depth_texture->check(depth_texture_slice)) {
				Log::print(Log::Error, "VKTarget::begin(): invalid depth texture\n");
				return false;
			}
		}

		// the pass first: without it nothing is recorded
		VkRenderPass pass = get_render_pass();
		if(pass == VK_NULL_HANDLE) return false;
		// The old framebuffer was made for another pass. Clearing it leaves a null handle, which
		// forces the rebuild below.
		if(pass != render_pass) clear_target();
		render_pass = pass;

		// a texture created again has a new default view: the framebuffer is rebuilt
		for(uint32_t i = 0; i < num_colors; i++) {
			const VKTexture *texture = static_cast<const VKTexture*>(targets[i].texture);
			// The default view serves as the mark of the texture's identity, even if the
			// framebuffer uses a view of a slice.
			if(texture == nullptr || texture->getTextureView() == color_image_views[i]) continue;
			color_image_views[i] = texture->getTextureView();
			clear_target();
		}
		VKTexture *depth = static_cast<VKTexture*>(depth_texture);
		if(depth && depth->getTextureView() != depth_image_view) {
			depth_image_view = depth->getTextureView();
			clear_target();
		}

		// width and height still hold the size of the last successful begin, so a change of the
		// smallest texture is noticed here.
		if(framebuffer == VK_NULL_HANDLE || w != width || h != height) {
			clear_target();
			VkImageView views[NumTargets + 1] = {};
			uint32_t num_views = 0;
			auto get_view = [&](VKTexture *texture, const Slice &slice) -> VkImageView {
				// This view belongs to the texture and is not entered in image_views, so
				// clear_target() won't release it.
				if(VKTargetPasses::is_whole(texture, slice)) return texture->getTextureView();
				VkImageView view = texture->getTextureView(slice, FormatUnknown);
				// A slice view is made for this target alone. It is entered in image_views so that
				// clear_target() can release it with the framebuffer.
				if(view) image_views[num_image_views++] = view;
				return view;
			};
			for(uint32_t i = 0; i < num_colors; i++) {
				VKTexture *texture = static_cast<VKTexture*>(targets[i].texture);
				if(texture) views[num_views++] = get_view(texture, targets[i].texture_slice);
			}
			if(depth) views[num_views++] = get_view(depth, depth_texture_slice);
			for(uint32_t i = 0; i < num_views; i++) {
				// One missing view gives up the whole framebuffer, and clear_target() releases the
				// slice views already made for it.
				if(views[i] == VK_NULL_HANDLE) {
					Log::print(Log::Error, "VKTarget::begin(): can't create image view\n");
					clear_target();
					return false;
				}
			}
			VkFramebufferCreateInfo framebuffer_info = VK::structure<VkFramebufferCreateInfo>(VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO);
			framebuffer_info.renderPass = render_pass;
			framebuffer_info.attachmentCount = num_views;
			framebuffer_info.pAttachments = views;
			framebuffer_info.width = w;
			framebuffer_info.height = h;
			framebuffer_info.layers = layers;
			if(VK::error(vkCreateFramebuffer(context->getDevice(), &framebuffer_info, VK::getAllocator(), &framebuffer))) {
				Log::print(Log::Error, "VKTarget::begin(): can't create framebuffer\n");
				framebuffer = VK_NULL_HANDLE;
				// The slice views were made before the framebuffer, so they have to be released
				// when it can't be created.
				clear_target();
				return false;
			}
			framebuffer_owned = true;
		}

		// the tracked layouts change only once nothing can fail any more
		VkImageMemoryBarrier barriers[NumTargets + 1];
		uint32_t num_barriers = 0;
		VkAccessFlags src_access = 0, dest_access = 0;
		for(uint32_t i = 0; i < num_colors; i++) {
			VKTexture *texture = static_cast<VKTexture*>(targets[i].texture);
			if(texture == nullptr) continue;
			VkImageMemoryBarrier &barrier = barriers[num_barriers];
			// The barrier counts only if the call returns true, otherwise the next texture reuses
			// its place in the array. The whole texture changes layout, not just the attached
			// slice.
			if(texture->setTextureLayout(barrier, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, texture->getSlice(), false)) {
				src_access |= barrier.srcAccessMask;
				dest_access |= barrier.dstAccessMask;
				num_barriers++;
			}
		}
		if(depth) {
			VkImageMemoryBarrier &barrier = barriers[num_barriers];
			// The layout comes from the same function as the depth attachment's initial layout,
			// because Vulkan requires the two to match when the pass begins.
			if(depth->setTextureLayout(barrier, get_depth_layout(depth_operation), depth->getSlice(), false)) {
				src_access |= barrier.srcAccessMask;
				dest_access |= barrier.dstAccessMask;
				num_barriers++;
			}
		}
		width = w;
		height = h;

		// after every check: a failed begin records nothing
		if(num_barriers) {
			// All the barriers go into one command, so its stages come from the access bits of all
			// of them together.
			context->getAdapter()->vkCmdPipelineBarrier(command, VK::getPipelineStageMask(src_access), VK::getPipelineStageMask(dest_access), 0, 0, nullptr, 0, nullptr, num_barriers, barriers);
		}
		// Counts colour slots, empty ones included. begin() raises it to 1 for a target with depth
		// alone.
		num_attachments = num_colors;
		return true;
	}

	// Opens the command buffer of a secondary context to record inside this target's pass. It
	// inherits render_pass and framebuffer as the target's own begin() left them, so that call has
	// to come first.
	bool VKTarget::begin(VKContext *secondary, VKFence *fence) {
		if(fence && !fence->wait(secondary)) Log::print(Log::Error, "VKTarget::begin(): can't wait fence\n");
		VkCommandBufferInheritanceInfo inheritance_info = VK::structure<VkCommandBufferInheritanceInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_INHERITANCE_INFO);
		inheritance_info.renderPass = render_pass;
		inheritance_info.subpass = 0;
		inheritance_info.framebuffer = framebuffer;
		VkCommandBufferBeginInfo begin_info = VK::structure<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
		// The continue flag declares that the buffer runs entirely inside the inherited render
		// pass. One-time submit means it has to be recorded again before another submission.
		begin_info.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT | VK_COMMAND_BUFFER_USAGE_RENDER_PASS_CONTINUE_BIT;
		begin_info.pInheritanceInfo = &inheritance_info;
		if(VK::error(secondary->getAdapter()->vkBeginCommandBuffer(secondary->getCommand(), &begin_info))) {
			Log::print(Log::Error, "VKTarget::begin(): can't begin command buffer\n");
			return false;
		}
		return true;
	}

	/*
	 */
	void VKTarget::end(Fence *fence) {
		PELK_ASSERT(is_enabled, "VKTarget::end(): is not enabled");
		if(!is_enabled) {
			Log::print(Log::Error, "VKTarget::end(): is not enabled\n");
			return;
		}
		VkCommandBuffer command = context->getCommand();
		context->getAdapter()->vkCmdEndRenderPass(command);
		// Resolving is a transfer, which Vulkan doesn't allow inside a render pass, so it follows
		// vkCmdEndRenderPass(). The fence is signalled after it, so that the signal covers the
		// resolved textures too.
		if(!render_surface) resolve_textures(command);
		VKFence *vk_fence = cast<VKFence*>(fence);
		// A failed signal is only logged, and the target is disabled all the same so that it can
		// begin again.
		if(vk_fence && !vk_fence->signal(context)) Log::print(Log::Error, "VKTarget::end(): can't signal fence\n");
		is_enabled = false;
	}

	void VKTarget::resolve_textures(VkCommandBuffer command) {
		VKAdapter *adapter = context->getAdapter();
		for(uint32_t i = 0; i < Target::num_targets; i++) {
			const ColorTarget &target = targets[i];
			// A slot takes part only if it has a texture, a resolve texture and the EndResolve
			// bit.
			if(target.texture == nullptr || target.resolve == nullptr || !(target.operation & EndResolve)) continue;
			VKTexture *texture = static_cast<VKTexture*>(target.texture);
			VKTexture *resolve = static_cast<VKTexture*>(target.resolve);
			PELK_ASSERT(texture->getFormat() == resolve->getFormat(), "VKTarget::end(): invalid color format");
			PELK_ASSERT(resolve->check(target.resolve_slice), "VKTarget::end(): invalid color resolve slice");
			// An invalid slot is logged and skipped, while the remaining slots are still resolved.
			if(texture->getFormat() != resolve->getFormat() || !resolve->check(target.resolve_slice)) {
				Log::printf(Log::Error, "VKTarget::end(): invalid color resolve %u\n", i);
				continue;
			}
			VkImageMemoryBarrier barriers[2];
			uint32_t num_barriers = 0;
			VkAccessFlags src_access = 0;
			// The colour texture is left in the transfer source layout afterwards, and the next
			// begin_texture() moves it back. If no barrier is needed, the index stays and the
			// resolve texture takes the first place.
			if(texture->setTextureLayout(barriers[num_barriers], VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, texture->getSlice(), false)) src_access |= barriers[num_barriers++].srcAccessMask;
			if(resolve->setTextureLayout(barriers[num_barriers], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, resolve->getSlice(), false)) src_access |= barriers[num_barriers++].srcAccessMask;
			if(num_barriers) adapter->vkCmdPipelineBarrier(command, VK::getPipelineStageMask(src_access), VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, num_barriers, barriers);

			// the region: the rendered area inside the resolve mipmap, the layers both have
			const Slice &src_slice = target.texture_slice;
			const Slice &dest_slice = target.resolve_slice;
			// Vulkan numbers the faces of all layers in one row, face + layer * faces. For a
			// texture of 6 faces and 4 layers, a slice at face 2 of layer 1 starts at 2 + 1 * 6 =
			// 8 and leaves 24 - 8 = 16 layers.
			uint32_t src_layers = texture->getFaces() * texture->getLayers() - (src_slice.face + src_slice.layer * texture->getFaces());
			uint32_t dest_layers = resolve->getFaces() * resolve->getLayers() - (dest_slice.face + dest_slice.layer * resolve->getFaces());
			VkImageResolve region = {};
			// Both sides must name the same number of layers, so the smaller remainder is used: 16
			// against 6 resolves 6.
			region.srcSubresource = { VK_IMAGE_ASPECT_COLOR_BIT, src_slice.mipmap, src_slice.face + src_slice.layer * texture->getFaces(), std::min(src_layers, dest_layers) };
			region.dstSubresource = { VK_IMAGE_ASPECT_COLOR_BIT, dest_slice.mipmap, dest_slice.face + dest_slice.layer * resolve->getFaces(), std::min(src_layers, dest_layers) };
			// vkCmdResolveImage() doesn't scale, so the region is cut to the smaller mipmap: 1024
			// wide into 512 resolves the left 512 texels.
			region.extent.width = std::min(texture->getWidth(src_slice.mipmap), resolve->getWidth(dest_slice.mipmap));
			region.extent.height = std::min(texture->getHeight(src_slice.mipmap), resolve->getHeight(dest_slice.mipmap));
			region.extent.depth = 1;
			adapter->vkCmdResolveImage(command, texture->getTexture(), texture->getTextureLayout(), resolve->getTexture(), resolve->getTextureLayout(), 1, &region);
		}
	}

	/*
	 */
	void VKTarget::swap(Surface *surface) {
		VKSurface *vk_surface = cast<VKSurface*>(surface);
		// A surface that isn't a Vulkan one leaves the target unchanged.
		if(vk_surface == nullptr) return;
		// The surface's handles are saved first, because the two setters below replace them with
		// the target's.
		VkRenderPass pass = vk_surface->getRenderPass();
		VkFramebuffer buffer = vk_surface->getFramebuffer();
		vk_surface->setRenderPass(render_pass);
		vk_surface->setFramebuffer(framebuffer);
		render_pass = pass;
		framebuffer = buffer;
		// the framebuffer handed over is the surface's now, the one taken stays the surface owner's
		framebuffer_owned = false;
	}

} // namespace Pelk
