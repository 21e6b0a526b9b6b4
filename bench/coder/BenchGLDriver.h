// The GL driver's BPTC upload encoder, the peer of the BC6H and BC7 benchmarks:
// an EGL surfaceless GL 4.5 core context in which an uncompressed image is
// uploaded into a BPTC texture and the blocks are read back. It runs on the
// calling thread; get() is null without a driver.
#pragma once

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <foundation/PelkImage.h>

namespace NorvaneBench {

	typedef unsigned int GLenum;
	typedef unsigned int GLuint;
	typedef int GLint;
	typedef int GLsizei;

	// the driver's BPTC upload encoder
	class GLDriver {
		public:
			static GLDriver *get() {
				static GLDriver driver;
				return (driver.ready) ? &driver : nullptr;
			}

			// blocks of a pixel image, false when the driver failed
			bool encode(const Pelk::Image &pixels, Pelk::Image &blocks, GLenum internal) {
				GLuint texture = 0;
				GenTextures(1, &texture);
				BindTexture(0x0de1, texture);
				TexParameteri(0x0de1, 0x813d, 0);
				GLenum layout = (pixels.getComponents() == 4) ? 0x1908 : 0x1907;
				GLenum type = (Pelk::isf16Format(pixels.getFormat())) ? 0x140b : 0x1401;
				TexImage2D(0x0de1, 0, (GLint)internal, pixels.getWidth(), pixels.getHeight(), 0, layout, type, pixels.getData());
				GLint size = 0;
				GetTexLevelParameteriv(0x0de1, 0, 0x86a0, &size);
				bool ret = ((size_t)size == blocks.getDataSize());
				if(ret) GetCompressedTexImage(0x0de1, 0, blocks.getData());
				DeleteTextures(1, &texture);
				return (ret && GetError() == 0);
			}

		private:
			GLDriver() {
				auto get_display = (PFNEGLGETPLATFORMDISPLAYEXTPROC)eglGetProcAddress("eglGetPlatformDisplayEXT");
				if(get_display == nullptr) return;
				display = get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
				EGLint major = 0, minor = 0;
				if(display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor) || !eglBindAPI(EGL_OPENGL_API)) return;
				const EGLint attributes[] = {
					EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
					EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE,
				};
				context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
				if(context == EGL_NO_CONTEXT || !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) return;
				#define LOAD(NAME) NAME = (decltype(NAME))eglGetProcAddress("gl" #NAME); if(NAME == nullptr) return;
				LOAD(GenTextures) LOAD(DeleteTextures) LOAD(BindTexture) LOAD(TexParameteri) LOAD(PixelStorei)
				LOAD(TexImage2D) LOAD(GetCompressedTexImage) LOAD(GetTexLevelParameteriv) LOAD(GetError)
				#undef LOAD
				PixelStorei(0x0d05, 1);
				PixelStorei(0x0cf5, 1);
				ready = true;
			}
			~GLDriver() {
				if(context != EGL_NO_CONTEXT) {
					eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
					eglDestroyContext(display, context);
				}
				if(display != EGL_NO_DISPLAY) eglTerminate(display);
			}

			void (*GenTextures)(GLsizei, GLuint*) = nullptr;
			void (*DeleteTextures)(GLsizei, const GLuint*) = nullptr;
			void (*BindTexture)(GLenum, GLuint) = nullptr;
			void (*TexParameteri)(GLenum, GLenum, GLint) = nullptr;
			void (*PixelStorei)(GLenum, GLint) = nullptr;
			void (*TexImage2D)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*) = nullptr;
			void (*GetCompressedTexImage)(GLenum, GLint, void*) = nullptr;
			void (*GetTexLevelParameteriv)(GLenum, GLint, GLenum, GLint*) = nullptr;
			GLenum (*GetError)() = nullptr;
			EGLDisplay display = EGL_NO_DISPLAY;
			EGLContext context = EGL_NO_CONTEXT;
			bool ready = false;
	};

	inline GLenum getBPTCInternal(Pelk::Format format) {
		switch(format) {
			case Pelk::FormatBC7RGBAu8n: return 0x8e8c;
			case Pelk::FormatBC6RGBf16s: return 0x8e8e;
			default: return 0x8e8f;
		}
	}


} // namespace NorvaneBench
