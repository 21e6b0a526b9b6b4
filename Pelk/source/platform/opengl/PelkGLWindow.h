// The OpenGL window: the X11 window of the generic Window with a GLX
// configuration of 8-bit colour, 24-bit depth and 8-bit stencil
// (multisampled and sRGB on request) and a 4.5 core context, kept across a
// release when the loader runs on it, adopted when the thread has one current.
// The first window's context initialises the loader. Its GLSurface describes
// the default framebuffer.
#pragma once

#include <platform/PelkWindow.h>

namespace Pelk {

	class GLWindow : public Window {
	public:
		/// The adapter index is kept; GL has no choice of adapter.
		explicit GLWindow(uint32_t index = Maxu32);
		/// Shares objects with an application's GLX context.
		explicit GLWindow(void *context);
		virtual ~GLWindow();

		virtual Platform getPlatform() const override { return PlatformGL; }

		/// Makes the context current on the window for a frame.
		virtual bool render() override;
		/// Runs the present callback and swaps the buffers.
		virtual bool present() override;
		virtual bool finish() override;

		/// GLXContext, null when none.
		void *getContext() const;
		/// Always 0: the default framebuffer.
		uint32_t getFramebufferID() const;

		/// The factory of the platform seam.
		static Window *construct(uint32_t index) { return new GLWindow(index); }

		struct GLWindowImpl;

	protected:
		virtual void *create_visual() override;
		virtual bool create_context() override;
		virtual bool resize_context() override;
		virtual void release_context() override;

	private:
		GLWindowImpl *gl = nullptr;
	};

} // namespace Pelk
