// Vulkan render targets: between begin and end a render pass instance is open
// in the context's current command buffer. A target draws into a surface (a
// window's swap chain or application images) or into the textures attached
// to it. Render passes come from a per-adapter cache keyed by the formats,
// operations and sample count; texture targets keep their framebuffer until
// an attachment changes; multisampled colour attachments are resolved at end.
#pragma once

#include <foundation/PelkTarget.h>
#include <platform/vulkan/PelkVKContext.h>

namespace Pelk {

	class Fence;
	class Surface;
	class VKFence;
	class VKSurface;

	namespace VKTargetPasses {
		struct Description;
	}

	class VKTarget : public Target {
	public:
		enum {
			/// colour views plus the depth view of partial slices
			NumImageViews = NumTargets + 1,
		};

		/// A texture target on the context.
		explicit VKTarget(VKContext *context);
		/// A surface target; a null context is the surface's.
		VKTarget(Surface *surface, VKContext *context = nullptr);
		virtual ~VKTarget();

		virtual Platform getPlatform() const override { return PlatformVK; }

		virtual bool begin(Fence *fence = nullptr) override;
		/// Opens the pass; false (nothing recorded, not enabled) when it can't.
		bool begin(VkSubpassContents contents, VKFence *fence);
		/// Begins the context's current (secondary) command buffer as a
		/// continuation of the pass of this target's last begin.
		bool begin(VKContext *context, VKFence *fence);
		virtual void end(Fence *fence = nullptr) override;

		/// Exchanges the render pass and framebuffer with the surface's.
		virtual void swap(Surface *surface) override;
		virtual bool isEnabled() const override { return is_enabled; }
		/// Surface targets: the recorders flip viewport and scissor y.
		virtual bool isFlipped() const override { return (render_surface != nullptr); }

		VKContext *getContext() const { return context; }
		VkRenderPass getRenderPass() const { return render_pass; }
		VkFramebuffer getFramebuffer() const { return framebuffer; }
		/// Render area of the last begin.
		uint32_t getRenderWidth() const { return width; }
		uint32_t getRenderHeight() const { return height; }
		/// Attachments of the open pass.
		uint32_t getNumAttachments() const { return num_attachments; }

		/// The cached render pass for the current formats, operations and
		/// sample count (made when missing); null after an Error.
		VkRenderPass get_render_pass();
		static VkAttachmentLoadOp get_load_operation(Operation op);
		static VkAttachmentStoreOp get_store_operation(Operation op);
		/// The depth attachment's layout for its operation.
		static VkImageLayout get_depth_layout(Operation op);

		/// Cached render passes of an adapter, live targets of an adapter.
		static uint32_t getNumRenderPasses(uint32_t index);
		static uint32_t getNumLiveTargets(uint32_t index);

	protected:
		virtual void clear_target() override;

	private:
		VkRenderPass make_render_pass(const VKTargetPasses::Description &description) const;
		bool begin_surface(VkCommandBuffer command);
		bool begin_texture(VkCommandBuffer command);
		void resolve_textures(VkCommandBuffer command);
		void release_framebuffer();

		VKSurface *render_surface = nullptr;
		VKContext *context = nullptr;
		uint32_t num_attachments = 0;
		uint32_t width = 0;
		uint32_t height = 0;
		bool is_enabled = false;
		VkRenderPass render_pass = VK_NULL_HANDLE;
		VkFramebuffer framebuffer = VK_NULL_HANDLE;
		// made by this target, not the surface's or a window's
		bool framebuffer_owned = false;
		VkImageView color_image_views[NumTargets] = {};
		VkImageView depth_image_view = VK_NULL_HANDLE;
		uint32_t num_image_views = 0;
		VkImageView image_views[NumImageViews] = {};
	};

} // namespace Pelk
