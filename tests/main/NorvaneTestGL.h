// EGL surfaceless contexts on the GL driver (llvmpipe in CI): one GL 4.5 core
// context and one GLES 3.2 context per process, each made on its first use on
// one display. get() makes the context current on the calling thread and is
// null when EGL finds no device (as under emulation) or the driver lacks the
// version. Entry points come from proc(); a test holds a DriverBlocks while
// it uses the driver, as its shader compiler keeps blocks it never frees.
// Available where NORVANE_TEST_EGL (tests) or NORVANE_BENCH_EGL (benchmarks) is defined.
#pragma once

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include "DriverBlocks.h"

namespace NorvaneTestGL {

	enum class API {
		GL,
		GLES,
	};

	class Context {
		public:
			static Context *get(API api = API::GL) {
				static Context gl(API::GL), gles(API::GLES);
				Context &context = (api == API::GL) ? gl : gles;
				if(context.context == EGL_NO_CONTEXT) return nullptr;
				if(!eglBindAPI((api == API::GL) ? EGL_OPENGL_API : EGL_OPENGL_ES_API)) return nullptr;
				if(!eglMakeCurrent(context.display.display, EGL_NO_SURFACE, EGL_NO_SURFACE, context.context)) return nullptr;
				return &context;
			}

			/// An entry point of the current context's API, null when the driver has none.
			template <class Function> bool proc(Function &function, const char *name) const {
				function = reinterpret_cast<Function>(eglGetProcAddress(name));
				return (function != nullptr);
			}

			API getAPI() const { return api; }

			Context(const Context&) = delete;
			Context &operator=(const Context&) = delete;

		private:
			// the display is shared by both contexts and terminated after them
			struct Display {
				Display() {
					auto get_display = (PFNEGLGETPLATFORMDISPLAYEXTPROC)eglGetProcAddress("eglGetPlatformDisplayEXT");
					if(get_display == nullptr) return;
					display = get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
					EGLint major = 0, minor = 0;
					if(display != EGL_NO_DISPLAY && !eglInitialize(display, &major, &minor)) display = EGL_NO_DISPLAY;
				}
				~Display() {
					if(display != EGL_NO_DISPLAY) eglTerminate(display);
				}
				EGLDisplay display = EGL_NO_DISPLAY;
			};

			static Display &getDisplay() {
				static Display display;
				return display;
			}

			explicit Context(API a) : api(a), display(getDisplay()) {
				if(display.display == EGL_NO_DISPLAY) return;
				[[maybe_unused]] NorvaneTest::DriverBlocks driver_blocks;
				if(!eglBindAPI((api == API::GL) ? EGL_OPENGL_API : EGL_OPENGL_ES_API)) return;
				const EGLint gl_attributes[] = {
					EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
					EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE,
				};
				const EGLint gles_attributes[] = {
					EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 2, EGL_NONE,
				};
				context = eglCreateContext(display.display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, (api == API::GL) ? gl_attributes : gles_attributes);
			}
			~Context() {
				if(context == EGL_NO_CONTEXT) return;
				eglMakeCurrent(display.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
				eglDestroyContext(display.display, context);
			}

			API api;
			Display &display;
			EGLContext context = EGL_NO_CONTEXT;
	};

} // namespace NorvaneTestGL

/// The context of the API current, or a skipped test without one.
#define NORVANE_TEST_GL_CONTEXT(API) \
	[[maybe_unused]] NorvaneTest::DriverBlocks driver_blocks; \
	NorvaneTestGL::Context *context = NorvaneTestGL::Context::get(API); \
	if(context == nullptr) GTEST_SKIP() << "no EGL device";
