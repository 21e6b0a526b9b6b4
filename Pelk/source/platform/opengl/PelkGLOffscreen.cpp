// The OpenGL off-screen context.
#include <core/PelkLog.h>
#include <platform/PelkWindow.h>

#include "PelkGLOffscreen.h"
#include "PelkGLX.h"

namespace Pelk {

	// Gives OpenGL a context without a visible window. The constructor takes a counted reference
	// on the shared GL loader and opens one X connection for all objects; the library is opened
	// later, by the first create call of the object that has to do it. create() then makes or
	// adopts a context on a tiny window and initialises the loader if that has not happened yet.
	// The destructor gives the reference back, and the last user shuts the loader down before its
	// own context goes. An ownership mark decides whether a context is destroyed here or just
	// forgotten.
	struct GLOffscreen::GLOffscreenImpl {
		// opens the library for the first user
		bool open_library();
		bool create_context();
		void release_context();

		// this object took the first reference and still has to open the library
		bool open = false;
		// this object made the context (an adopted one is never destroyed)
		bool owned = false;
		// Share list for a context made here; it plays no part when a context is adopted.
		void *shared_context = nullptr;
		::Window window = 0;
		Colormap colormap = 0;
		XVisualInfo *visual = nullptr;
		GLXFBConfig config = nullptr;
		GLXContext context = nullptr;

		// one connection for all off-screen contexts, kept for the process
		static Display *display;
		static int32_t screen;
		static ::Window root;
	};

	Display *GLOffscreen::GLOffscreenImpl::display = nullptr;
	int32_t GLOffscreen::GLOffscreenImpl::screen = 0;
	::Window GLOffscreen::GLOffscreenImpl::root = 0;

	namespace {

		// Pairs closed by None. GLX_DOUBLEBUFFER False asks for single-buffered configs, as
		// nothing is swapped here.
		const int config_attributes[] = { GLX_X_RENDERABLE, True, GLX_DOUBLEBUFFER, False, None };

	} // namespace

	bool GLOffscreen::GLOffscreenImpl::open_library() {
		// The flag is cleared before the attempt, so this object tries GL::open() at most once,
		// and not at all if another user has opened the library since.
		if(open) {
			open = false;
			if(!GL::isOpened() && !GL::open()) {
				Log::print(Log::Error, "GLOffscreen::create(): can't open OpenGL\n");
				return false;
			}
		}
		if(!GL::isOpened()) {
			Log::print(Log::Error, "GLOffscreen::create(): OpenGL is not opened\n");
			return false;
		}
		return true;
	}

	bool GLOffscreen::GLOffscreenImpl::create_context() {
		if(display == nullptr) return false;
		if(GL::isInitialized()) {
			Log::print(Log::Error, "GLOffscreen::create_context(): OpenGL is already initialized\n");
			return false;
		}

		int32_t num_configs = 0;
		GLXFBConfig *configs = glXChooseFBConfig(display, screen, config_attributes, &num_configs);
		if(configs == nullptr || num_configs == 0) {
			if(configs) XFree(configs);
			Log::print(Log::Error, "GLOffscreen::create_context(): glXChooseFBConfig(): failed\n");
			return false;
		}
		// XFree() drops the list alone; the config handle taken from it stays valid.
		config = configs[0];
		XFree(configs);
		visual = glXGetVisualFromFBConfig(display, config);
		if(visual == nullptr) {
			Log::print(Log::Error, "GLOffscreen::create_context(): glXGetVisualFromFBConfig(): failed\n");
			config = nullptr;
			return false;
		}

		XSetWindowAttributes attributes = {};
		// A window needs a colormap of its own visual, and this visual may differ from the root
		// window's.
		colormap = XCreateColormap(display, root, visual->visual, AllocNone);
		attributes.background_pixel = 0;
		attributes.override_redirect = True;
		attributes.event_mask = 0;
		attributes.colormap = colormap;
		Window::hasErrors(display);
		window = XCreateWindow(display, root, -32768, -32768, 4, 4, 0, visual->depth, InputOutput, visual->visual, CWBackPixel | CWOverrideRedirect | CWEventMask | CWColormap, &attributes);
		if(window == 0 || Window::hasErrors(display)) {
			Log::print(Log::Error, "Window::create_context(): XCreateWindow(): failed\n");
			// Xlib hands out the id before the server answers, so a refused window can have a
			// nonzero id; zeroing it keeps release_context() from destroying a window that does
			// not exist.
			window = 0;
			release_context();
			return false;
		}

		// the thread's current context is adopted, else one is made
		context = glXGetCurrentContext();
		owned = (context == nullptr);
		if(owned) {
			Window::hasErrors(display);
			context = glXCreateContextAttribsARB(display, config, static_cast<GLXContext>(shared_context), True, GLX::context_attributes);
			// an unsatisfiable request is an X error, recorded rather than fatal
			if(Window::hasErrors(display) && context) {
				glXDestroyContext(display, context);
				context = nullptr;
			}
		}
		if(context == nullptr) {
			Log::print(Log::Error, "GLOffscreen::create_context(): glXCreateContextAttribsARB(): failed\n");
			release_context();
			return false;
		}
		if(!glXMakeCurrent(display, window, context)) {
			Log::print(Log::Error, "GLOffscreen::create_context(): glXMakeCurrent(): failed\n");
			release_context();
			return false;
		}
		if(!GL::isInitialized() && !GL::init(context)) {
			Log::print(Log::Error, "GLOffscreen::create_context(): can't init OpenGL\n");
			release_context();
			return false;
		}
		return true;
	}

	// Works on a half-built object as well: each handle is tested, then zeroed, so a repeated call
	// does nothing. The context goes before the window it was current on.
	void GLOffscreen::GLOffscreenImpl::release_context() {
		if(context && owned) {
			if(glXGetCurrentContext() == context) glXMakeCurrent(display, None, nullptr);
			glXDestroyContext(display, context);
		}
		context = nullptr;
		owned = false;
		if(window) XDestroyWindow(display, window);
		window = 0;
		if(colormap) XFreeColormap(display, colormap);
		colormap = 0;
		if(visual) XFree(visual);
		visual = nullptr;
		config = nullptr;
	}

	/*
	 */
	GLOffscreen::GLOffscreen(uint32_t index) : Offscreen(index) {
		impl = new GLOffscreenImpl();
		// Taken before the display is tried, so the destructor's GL::release() has its match even
		// after the early return below.
		impl->open = GL::retain();
		if(GLOffscreenImpl::display == nullptr) {
			Display *display = XOpenDisplay(nullptr);
			if(display == nullptr) {
				Log::print(Log::Error, "GLOffscreen::GLOffscreen(): can't open display\n");
				return;
			}
			Window::recordErrors(display, true);
			GLOffscreenImpl::display = display;
			GLOffscreenImpl::screen = DefaultScreen(display);
			GLOffscreenImpl::root = RootWindow(display, GLOffscreenImpl::screen);
		}
	}

	GLOffscreen::GLOffscreen(void *context) : GLOffscreen(Maxu32) {
		impl->shared_context = context;
	}

	GLOffscreen::~GLOffscreen() {
		// the last user shuts the loader down while its context is still alive
		if(GL::release()) {
			if(GL::isInitialized()) GL::shutdown();
			impl->release_context();
			// Last, because release_context() still calls GLX functions from the library.
			GL::close();
		} else {
			if(impl->context && impl->owned && impl->context == GL::getContext()) {
				// others still run on the loader's context: the loader destroys it in close
				GL::keepContext(GLOffscreenImpl::display, impl->context);
				impl->context = nullptr;
				impl->owned = false;
				// The ids are dropped without destroying anything: the kept context was made
				// current on this window. release_context() then has just the visual left to free.
				impl->window = 0;
				impl->colormap = 0;
			}
			impl->release_context();
		}
		delete impl;
	}

	/*
	 */
	bool GLOffscreen::isCreated() const {
		return (impl->context != nullptr);
	}

	bool GLOffscreen::create() {
		if(!impl->open_library()) return false;
		if(isCreated()) return true;
		if(!impl->create_context()) {
			Log::print(Log::Error, "GLOffscreen::create(): can't create context\n");
			return false;
		}
		return true;
	}

	bool GLOffscreen::create(void *context) {
		if(isCreated()) {
			Log::print(Log::Error, "GLOffscreen::create(): is already created\n");
			return false;
		}
		if(!impl->open_library()) return false;
		void *current = context;
		if(context) {
			impl->context = static_cast<GLXContext>(context);
			impl->owned = false;
		} else {
			current = glXGetCurrentContext();
		}
		// An initialised loader needs no context here. Otherwise GL::init() must get a non-null
		// one, and on failure the handle is forgotten, so isCreated() stays false.
		if(!GL::isInitialized() && (current == nullptr || !GL::init(current))) {
			Log::print(Log::Error, "GLOffscreen::create(): can't create context\n");
			impl->context = nullptr;
			return false;
		}
		return true;
	}

	bool GLOffscreen::flush() {
		if(!isCreated()) return false;
		glFlush();
		return true;
	}

	bool GLOffscreen::finish() {
		if(!isCreated()) return false;
		glFinish();
		return true;
	}

	void *GLOffscreen::getDisplay() const { return GLOffscreenImpl::display; }
	void *GLOffscreen::getVisual() const { return impl->visual; }
	void *GLOffscreen::getConfig() const { return impl->config; }
	// Points into this object: valid as long as it lives, and the id reads 0 while there is no
	// window.
	void *GLOffscreen::getSurface() const { return &impl->window; }
	void *GLOffscreen::getContext() const { return impl->context; }

} // namespace Pelk
