// The OpenGL render destination: the GLX context that renders into it and
// the framebuffer, or the colour and depth textures, it renders to (all 0
// for a window's default framebuffer).
#pragma once

#include <platform/PelkOffscreen.h>
#include <platform/PelkSurface.h>

namespace Pelk {

	class GLSurface : public Surface {
	public:
		GLSurface() : Surface(Maxu32) {}
		virtual ~GLSurface() {}

		virtual Platform getPlatform() const override { return PlatformGL; }

		/// The factory of the platform seam: a surface on a created OpenGL
		/// off-screen context's context, or on none.
		static Surface *construct(Offscreen *context);

		void setContext(void *c) { context = c; }
		void *getContext() const { return context; }
		void setColorTextureID(uint32_t id) { color_texture_id = id; }
		uint32_t getColorTextureID() const { return color_texture_id; }
		void setDepthTextureID(uint32_t id) { depth_texture_id = id; }
		uint32_t getDepthTextureID() const { return depth_texture_id; }
		void setFramebufferID(uint32_t id) { framebuffer_id = id; }
		uint32_t getFramebufferID() const { return framebuffer_id; }

	private:
		void *context = nullptr;
		uint32_t color_texture_id = 0;
		uint32_t depth_texture_id = 0;
		uint32_t framebuffer_id = 0;
	};

} // namespace Pelk
