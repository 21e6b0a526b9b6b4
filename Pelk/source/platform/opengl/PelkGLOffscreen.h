// The OpenGL off-screen context: a 4.5 core context on a hidden 4 x 4
// override-redirect window, or an application's context adopted as it is.
// The first one made current initialises the loader; a context it adopted is
// forgotten, never destroyed.
#pragma once

#include <platform/PelkOffscreen.h>

namespace Pelk {

	class GLOffscreen : public Offscreen {
	public:
		/// The adapter index is kept; GL has no choice of adapter.
		explicit GLOffscreen(uint32_t index);
		/// Shares objects with an application's GLX context.
		explicit GLOffscreen(void *context);
		virtual ~GLOffscreen();

		virtual Platform getPlatform() const override { return PlatformGL; }

		virtual bool isCreated() const override;
		virtual bool create() override;
		virtual bool flush() override;
		virtual bool finish() override;

		/// Runs on an application's GLX context, or on the thread's current one for null.
		bool create(void *context);

		/// Display*, XVisualInfo*, GLXFBConfig, the address of the X window id and GLXContext.
		void *getDisplay() const;
		void *getVisual() const;
		void *getConfig() const;
		void *getSurface() const;
		void *getContext() const;

		/// The factory of the platform seam.
		static Offscreen *construct(uint32_t index) { return new GLOffscreen(index); }

		struct GLOffscreenImpl;

	private:
		GLOffscreenImpl *impl;
	};

} // namespace Pelk
