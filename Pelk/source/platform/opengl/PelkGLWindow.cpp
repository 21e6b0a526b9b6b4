// The OpenGL window on GLX, and the OpenGL surface.
#include <core/PelkLog.h>

#include "PelkGLOffscreen.h"
#include "PelkGLSurface.h"
#include "PelkGLWindow.h"
#include "PelkGLX.h"

namespace Pelk {

	// Ties an X11 window to a GLX context and describes its default framebuffer by a GLSurface.
	// create_visual() opens the library if needed and picks the config and visual;
	// create_context() then needs that config and a window handle, makes the context current,
	// initialises the loader if needed and attaches the surface. From there each frame is
	// render(), drawing, present(). release_context() undoes this but leaves the loader's own
	// context in place, which the destructor destroys or hands over if the window made it.
	// GLSurface::construct() only copies the context handle of an off-screen object, or leaves it
	// null.
	Surface *GLSurface::construct(Offscreen *context) {
		GLSurface *surface = new GLSurface();
		if(context == nullptr) return surface;
		GLOffscreen *offscreen = surface->cast<GLOffscreen*>(context);
		surface->setContext(offscreen->getContext());
		return surface;
	}

	struct GLWindow::GLWindowImpl {
		GLWindow *self = nullptr;
		// this window took the first reference and still has to open the library
		bool open = false;
		// this window made the context (an adopted one is never destroyed)
		bool owned = false;
		// Held by value and lent out through setSurface(), so it must be detached before this
		// struct is deleted; release_context() does that.
		GLSurface surface;
		void *shared_context = nullptr;
		XVisualInfo *visual = nullptr;
		GLXFBConfig config = nullptr;
		GLXContext context = nullptr;

		// the generic windows' connection: the X window and its drawable on one connection
		static Display *display;
		static int32_t screen;
	};

	Display *GLWindow::GLWindowImpl::display = nullptr;
	int32_t GLWindow::GLWindowImpl::screen = 0;

	/*
	 */
	GLWindow::GLWindow(uint32_t index) : Window(index), gl(new GLWindowImpl()) {
		gl->self = this;
		gl->open = GL::retain();
		if(GLWindowImpl::display == nullptr) {
			// Borrowed from the generic Window, so it is not closed here.
			GLWindowImpl::display = static_cast<Display*>(Window::getDisplay());
			if(GLWindowImpl::display == nullptr) {
				Log::print(Log::Error, "GLWindow::GLWindow(): can't open display\n");
				return;
			}
			GLWindowImpl::screen = DefaultScreen(GLWindowImpl::display);
		}
	}

	GLWindow::GLWindow(void *context) : GLWindow(Maxu32) {
		gl->shared_context = context;
	}

	GLWindow::~GLWindow() {
		// Called here while the object is still a GLWindow: in the base destructor, virtual calls
		// no longer reach the overrides of this class.
		release();
		release_context();
		Display *display = GLWindowImpl::display;
		if(GL::release()) {
			// the last user shuts the loader down while its context is still alive
			if(GL::isInitialized()) GL::shutdown();
			// After release_context() just the loader's context can be left. It goes after
			// GL::shutdown() and before GL::close(), as the GLX calls need the library.
			if(gl->context && gl->owned) {
				if(glXGetCurrentContext() == gl->context) glXMakeCurrent(display, None, nullptr);
				glXDestroyContext(display, gl->context);
			}
			GL::close();
		} else if(gl->context && gl->owned) {
			// the loader's context, which other users still run on: the loader destroys it in close
			GL::keepContext(display, gl->context);
		}
		gl->context = nullptr;
		delete gl;
		gl = nullptr;
	}

	/*
	 */
	void *GLWindow::create_visual() {
		// A second visual would leak the first: release_context() has to run between two calls,
		// and it nulls both.
		PELK_ASSERT(gl->visual == nullptr, "impl->visual == nullptr");
		PELK_ASSERT(gl->config == nullptr, "impl->config == nullptr");
		Display *display = GLWindowImpl::display;
		if(display == nullptr) {
			Log::print(Log::Error, "GLWindow::create_visual(): display is not opened\n");
			return nullptr;
		}
		if(gl->open) {
			gl->open = false;
			if(!GL::isOpened() && !GL::open()) {
				Log::print(Log::Error, "GLWindow::create_visual(): can't open OpenGL\n");
				return nullptr;
			}
		}
		if(!GL::isOpened()) {
			Log::print(Log::Error, "GLWindow::create_visual(): OpenGL is not opened\n");
			return nullptr;
		}
		if(glXChooseFBConfig == nullptr) {
			Log::print(Log::Error, "GLWindow::create_visual(): glXChooseFBConfig is null\n");
			return nullptr;
		}

		// Room for the longest list: 16 base entries, 4 for multisampling, 2 for sRGB and the
		// closing None make 23 of 32.
		int attributes[32] = {
			GLX_X_RENDERABLE, True,
			GLX_DOUBLEBUFFER, True,
			GLX_RED_SIZE, 8,
			GLX_GREEN_SIZE, 8,
			GLX_BLUE_SIZE, 8,
			GLX_ALPHA_SIZE, 8,
			GLX_DEPTH_SIZE, 24,
			GLX_STENCIL_SIZE, 8,
		};
		uint32_t num_attributes = 16;
		if(hasFlag(FlagMultisample)) {
			attributes[num_attributes++] = GLX_SAMPLE_BUFFERS;
			attributes[num_attributes++] = 1;
			attributes[num_attributes++] = GLX_SAMPLES;
			attributes[num_attributes++] = (int)getMultisample();
		}
		if(hasFlag(FlagColorRGBAu8ns)) {
			attributes[num_attributes++] = GLX_FRAMEBUFFER_SRGB_CAPABLE_ARB;
			attributes[num_attributes++] = True;
		}
		attributes[num_attributes++] = None;
		// These two formats have no config here, so they fail before GLX is asked.
		if(hasFlag(FlagColorRGBu10Au2n)) {
			Log::print(Log::Error, "GLWindow::create_context(): can't choose RGBu10Au2n config\n");
			return nullptr;
		}
		if(hasFlag(FlagColorRGBAf16)) {
			Log::print(Log::Error, "GLWindow::create_visual(): can't choose RGBAf16 config\n");
			return nullptr;
		}

		int32_t num_configs = 0;
		GLXFBConfig *configs = glXChooseFBConfig(display, GLWindowImpl::screen, attributes, &num_configs);
		if(configs == nullptr || num_configs == 0) {
			if(configs) XFree(configs);
			if(hasFlag(FlagColorRGBAu8ns)) Log::print(Log::Error, "GLWindow::create_visual(): can't choose RGBAu8ns config\n");
			else Log::print(Log::Error, "GLWindow::create_visual(): glXChooseFBConfig(): failed\n");
			return nullptr;
		}
		// GLX sorts the matches, so the first is the best one.
		gl->config = configs[0];
		XFree(configs);
		gl->visual = glXGetVisualFromFBConfig(display, gl->config);
		if(gl->visual == nullptr) {
			Log::print(Log::Error, "GLWindow::create_visual(): glXGetVisualFromFBConfig(): failed\n");
			gl->config = nullptr;
			return nullptr;
		}
		// The caller gets a look at it, not ownership: release_context() frees it.
		return gl->visual;
	}

	bool GLWindow::create_context() {
		Display *display = GLWindowImpl::display;
		if(display == nullptr) {
			Log::print(Log::Error, "GLWindow::create_context(): display is not opened\n");
			return false;
		}
		if(!GL::isOpened()) {
			Log::print(Log::Error, "GLWindow::create_context(): OpenGL is not opened\n");
			return false;
		}
		if(glXCreateContextAttribsARB == nullptr) {
			Log::print(Log::Error, "GLWindow::create_context(): glXCreateContextAttribsARB is null\n");
			return false;
		}
		if(gl->config == nullptr) {
			Log::print(Log::Error, "GLWindow::create_context(): can't create GLX config\n");
			return false;
		}
		::Window window = *static_cast<::Window*>(getHandle());

		// kept from a former creation, else the thread's current one, else a new one
		if(gl->context == nullptr) {
			// An adopted context is marked as not owned, so release_context() and the destructor
			// leave it alive.
			gl->context = glXGetCurrentContext();
			gl->owned = (gl->context == nullptr);
		}
		if(gl->context == nullptr) {
			// The result is dropped: this call is there so that an older recorded error is not
			// taken for a failure of the creation below.
			Window::hasErrors(display);
			gl->context = glXCreateContextAttribsARB(display, gl->config, static_cast<GLXContext>(gl->shared_context), True, GLX::context_attributes);
			// an unsatisfiable request is an X error, recorded rather than fatal
			if(Window::hasErrors(display) && gl->context) {
				glXDestroyContext(display, gl->context);
				gl->context = nullptr;
			}
			if(gl->context == nullptr) {
				Log::print(Log::Error, "GLWindow::create_context(): glXCreateContextAttribsARB(): failed\n");
				gl->owned = false;
				return false;
			}
		}
		if(!glXMakeCurrent(display, window, gl->context)) {
			Log::print(Log::Error, "GLWindow::create_context(): glXMakeCurrent(): failed\n");
			release_context();
			return false;
		}

		int interval = hasFlag(FlagVerticalSync) ? 1 : 0;
		// The MESA call acts on the current context and takes no drawable, so it must follow
		// glXMakeCurrent().
		if(glXSwapIntervalMESA) glXSwapIntervalMESA((unsigned int)interval);
		else if(glXSwapIntervalEXT) glXSwapIntervalEXT(display, window, interval);

		if(!GL::isInitialized() && !GL::init(gl->context)) {
			Log::print(Log::Error, "GLWindow::create_context(): can't init OpenGL\n");
			release_context();
			return false;
		}

		gl->surface.setSize(getWidth(), getHeight());
		gl->surface.setMultisample(getMultisample());
		gl->surface.setColorFormat(getColorFormat());
		gl->surface.setDepthFormat(getDepthFormat());
		gl->surface.setContext(gl->context);
		gl->surface.setFramebufferID(0);
		// Attached last: render() and present() take this surface as the sign that creation went
		// through.
		setSurface(&gl->surface);
		return true;
	}

	// The default framebuffer follows the X window by itself, and render() reads the new size, so
	// there is nothing to rebuild.
	bool GLWindow::resize_context() {
		return true;
	}

	void GLWindow::release_context() {
		if(gl == nullptr) return;
		Display *display = GLWindowImpl::display;
		if(gl->visual) XFree(gl->visual);
		gl->visual = nullptr;
		gl->config = nullptr;
		// the loader's context stays with the window; others it made go, adopted ones are forgotten
		if(gl->context && gl->context != GL::getContext()) {
			if(gl->owned) {
				if(glXGetCurrentContext() == gl->context) glXMakeCurrent(display, None, nullptr);
				glXDestroyContext(display, gl->context);
			}
			gl->context = nullptr;
			gl->owned = false;
		}
		// Another surface set in the meantime is left alone.
		if(getSurface() == &gl->surface) setSurface(nullptr);
	}

	/*
	 */
	bool GLWindow::render() {
		if(gl->context == nullptr || getSurface() != &gl->surface) return false;
		::Window window = *static_cast<::Window*>(getHandle());
		// Done every frame, as another window or context may have become current on this thread
		// since.
		if(!glXMakeCurrent(GLWindowImpl::display, window, gl->context)) {
			Log::print(Log::Error, "GLWindow::render(): glXMakeCurrent(): failed\n");
			return false;
		}
		glBindFramebuffer(GL_FRAMEBUFFER, 0);
		// The switch is context state, which outlives the frame and may be shared by windows on
		// one adopted context, so it is set both ways.
		if(hasFlag(FlagColorRGBAu8ns)) glEnable(GL_FRAMEBUFFER_SRGB);
		else glDisable(GL_FRAMEBUFFER_SRGB);
		gl->surface.setSize(getWidth(), getHeight());
		setSurface(&gl->surface);
		return true;
	}

	bool GLWindow::present() {
		if(gl->context == nullptr || getSurface() != &gl->surface) return false;
		// Runs before the swap, while the finished frame is still in the back buffer; its contents
		// are undefined afterwards.
		if(getPresentCallback()) getPresentCallback()();
		glXSwapBuffers(GLWindowImpl::display, *static_cast<::Window*>(getHandle()));
		return true;
	}

	bool GLWindow::finish() {
		if(gl->context == nullptr) return false;
		// Blocks until the current context's commands are complete.
		glFinish();
		return true;
	}

	void *GLWindow::getContext() const {
		return gl->context;
	}

	uint32_t GLWindow::getFramebufferID() const {
		return 0;
	}

} // namespace Pelk
