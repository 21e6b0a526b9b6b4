// An application's own GLX context on a pbuffer, made through a libGL
// handle of its own (the suite links no GL library), for the tests of
// contexts handed to the back end.
#pragma once

#include <dlfcn.h>

#include <platform/opengl/PelkGLX.h>

namespace NorvaneGLTest {

	struct AppContext {
		// Each early return leaves context null, and the other methods test for that, so a machine
		// without libGL, a display or a matching config gets an object that answers false.
		AppContext() {
			// RTLD_LOCAL keeps these symbols out of the lookups of libraries loaded later.
			library = dlopen("libGL.so.1", RTLD_LAZY | RTLD_LOCAL);
			if(library == nullptr) return;
			load(choose_config, "glXChooseFBConfig");
			load(create_context, "glXCreateNewContext");
			load(create_pbuffer, "glXCreatePbuffer");
			load(destroy_pbuffer, "glXDestroyPbuffer");
			load(make_current, "glXMakeContextCurrent");
			load(destroy_context, "glXDestroyContext");
			load(get_proc, "glXGetProcAddress");
			load(get_current, "glXGetCurrentContext");
			display = XOpenDisplay(nullptr);
			if(display == nullptr || !choose_config || !create_context || !make_current) return;
			const int attributes[] = { GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT, None };
			int count = 0;
			// The first config serves both the pbuffer and the context, since the two have to be
			// compatible to be made current together.
			GLXFBConfig *configs = choose_config(display, DefaultScreen(display), attributes, &count);
			if(configs == nullptr) return;
			const int pbuffer_attributes[] = { GLX_PBUFFER_WIDTH, 4, GLX_PBUFFER_HEIGHT, 4, None };
			pbuffer = create_pbuffer(display, configs[0], pbuffer_attributes);
			context = create_context(display, configs[0], GLX_RGBA_TYPE, nullptr, True);
			// Frees only the returned array, so it has to wait until both calls above have used
			// configs[0].
			XFree(configs);
			get_string = reinterpret_cast<PFNGLGETSTRINGPROC>(get_proc(reinterpret_cast<const GLubyte*>("glGetString")));
		}
		// The order matters: the context is released before it is destroyed, because GLX puts off
		// destroying a current one. The library goes last, since the function pointers lead into
		// it. The thread is left with no current context.
		~AppContext() {
			if(context) {
				make_current(display, None, None, nullptr);
				destroy_context(display, context);
			}
			if(pbuffer) destroy_pbuffer(display, pbuffer);
			if(display) XCloseDisplay(display);
			if(library) dlclose(library);
		}
		bool makeCurrent() { return context && make_current(display, pbuffer, pbuffer, context); }
		// the context answers: it was not destroyed
		bool works() { return makeCurrent() && get_string && get_string(GL_VERSION) != nullptr; }

		// A name that isn't found leaves a null pointer, which is what the checks on the members
		// look for.
		template <class Function> void load(Function &function, const char *name) { function = reinterpret_cast<Function>(dlsym(library, name)); }

		void *library = nullptr;
		Display *display = nullptr;
		GLXPbuffer pbuffer = 0;
		GLXContext context = nullptr;
		PFNGLXCHOOSEFBCONFIGPROC choose_config = nullptr;
		PFNGLXCREATENEWCONTEXTPROC create_context = nullptr;
		PFNGLXCREATEPBUFFERPROC create_pbuffer = nullptr;
		PFNGLXDESTROYPBUFFERPROC destroy_pbuffer = nullptr;
		PFNGLXMAKECONTEXTCURRENTPROC make_current = nullptr;
		PFNGLXDESTROYCONTEXTPROC destroy_context = nullptr;
		PFNGLXGETPROCADDRESSPROC get_proc = nullptr;
		GLXContext (*get_current)() = nullptr;
		PFNGLGETSTRINGPROC get_string = nullptr;
	};

} // namespace NorvaneGLTest
