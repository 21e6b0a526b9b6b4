// The GLX declarations of the OpenGL back end: the X and GLX types over the
// GL types of PelkGL.h, the pointer types the GLX headers leave out, and the
// GLX entry points. Only the back end's window and context sources include
// it, so the Xlib macros stay there.
#pragma once

#include "PelkGL.h"

// the GL types come from the core profile header: the legacy one is skipped
#define __gl_h_
#define __GL_H__
#include <GL/glx.h>
#undef __gl_h_
#undef __GL_H__

// GLX 1.0 functions have no pointer types in the GLX headers
typedef GLXContext (*PFNGLXGETCURRENTCONTEXTPROC)(void);
typedef GLXDrawable (*PFNGLXGETCURRENTDRAWABLEPROC)(void);
typedef GLXContext (*PFNGLXCREATECONTEXTPROC)(Display *dpy, XVisualInfo *vis, GLXContext share_list, Bool direct);
typedef void (*PFNGLXDESTROYCONTEXTPROC)(Display *dpy, GLXContext ctx);
typedef Bool (*PFNGLXMAKECURRENTPROC)(Display *dpy, GLXDrawable drawable, GLXContext ctx);
typedef void (*PFNGLXSWAPBUFFERSPROC)(Display *dpy, GLXDrawable drawable);
typedef const char *(*PFNGLXQUERYEXTENSIONSSTRINGPROC)(Display *dpy, int screen);

namespace Pelk {

#define PELK_GLX_LIBRARY(NAME, TYPE) extern TYPE NAME;
#define PELK_GLX_EXTENSION(NAME, TYPE, EXTENSION) extern TYPE NAME;
#include "PelkGLXFunctions.inc"
#undef PELK_GLX_LIBRARY
#undef PELK_GLX_EXTENSION

	namespace GLX {

		/// The 4.5 core context every window and off-screen context asks for,
		/// with the debug flag only where assertions are on.
		inline constexpr int context_attributes[] = {
			GLX_CONTEXT_PROFILE_MASK_ARB, GLX_CONTEXT_CORE_PROFILE_BIT_ARB,
			GLX_CONTEXT_MAJOR_VERSION_ARB, 4,
			GLX_CONTEXT_MINOR_VERSION_ARB, 5,
#ifndef NDEBUG
			GLX_CONTEXT_FLAGS_ARB, GLX_CONTEXT_DEBUG_BIT_ARB,
#endif
			None,
		};

	} // namespace GLX

} // namespace Pelk
