// The GL driver as a peer of the block coders: an EGL surfaceless GL 4.5 core
// context (llvmpipe in CI) that uploads blocks with glCompressedTexImage2D and
// reads pixels back with glGetTexImage. Context::get() is null when EGL finds
// no device, as under emulation.
#pragma once

#if NORVANE_TEST_EGL

#include <cstdint>
#include <vector>

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <gtest/gtest.h>

#include <DriverBlocks.h>

namespace ImageCoderGL {

	using Bytes = std::vector<uint8_t>;

	// the few GL entry points, taken from the EGL loader
	typedef unsigned int GLenum;
	typedef unsigned int GLuint;
	typedef int GLint;
	typedef int GLsizei;
	constexpr GLenum GL_TEXTURE_2D = 0x0de1, GL_TEXTURE_MAX_LEVEL = 0x813d;
	constexpr GLenum GL_PACK_ALIGNMENT = 0x0d05, GL_UNPACK_ALIGNMENT = 0x0cf5;
	constexpr GLenum GL_RED = 0x1903, GL_RG = 0x8227, GL_RGB = 0x1907, GL_RGBA = 0x1908, GL_BYTE = 0x1400, GL_UNSIGNED_BYTE = 0x1401;

	struct GL {
		void (*GenTextures)(GLsizei, GLuint*);
		void (*DeleteTextures)(GLsizei, const GLuint*);
		void (*BindTexture)(GLenum, GLuint);
		void (*TexParameteri)(GLenum, GLenum, GLint);
		void (*PixelStorei)(GLenum, GLint);
		void (*CompressedTexImage2D)(GLenum, GLint, GLenum, GLsizei, GLsizei, GLint, GLsizei, const void*);
		void (*GetTexImage)(GLenum, GLint, GLenum, GLenum, void*);
		GLenum (*GetError)();
	};

	// one context for the whole run, made current on every get; null when there is no device
	class Context {
		public:
			static Context *get() {
				static Context context;
				if(!context.ready || !eglMakeCurrent(context.display, EGL_NO_SURFACE, EGL_NO_SURFACE, context.context)) return nullptr;
				return &context;
			}

			// the driver's pixels of blocks of the given internal format
			Bytes decode(GLenum internal, uint32_t width, uint32_t height, const uint8_t *data, size_t size, GLenum read, GLenum type, uint32_t components) {
				GLuint texture = 0;
				gl.GenTextures(1, &texture);
				gl.BindTexture(GL_TEXTURE_2D, texture);
				gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
				gl.CompressedTexImage2D(GL_TEXTURE_2D, 0, internal, (GLsizei)width, (GLsizei)height, 0, (GLsizei)size, data);
				Bytes ret((size_t)width * height * components);
				gl.GetTexImage(GL_TEXTURE_2D, 0, read, type, ret.data());
				EXPECT_EQ(gl.GetError(), 0u);
				gl.DeleteTextures(1, &texture);
				return ret;
			}

			GL gl;

		private:
			Context() {
				auto get_display = (PFNEGLGETPLATFORMDISPLAYEXTPROC)eglGetProcAddress("eglGetPlatformDisplayEXT");
				if(get_display == nullptr) return;
				display = get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
				EGLint major = 0, minor = 0;
				if(display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) return;
				if(!eglBindAPI(EGL_OPENGL_API)) return;
				const EGLint attributes[] = {
					EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
					EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE,
				};
				context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
				if(context == EGL_NO_CONTEXT || !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) return;
				#define LOAD(NAME) gl.NAME = (decltype(gl.NAME))eglGetProcAddress("gl" #NAME); if(gl.NAME == nullptr) return;
				LOAD(GenTextures) LOAD(DeleteTextures) LOAD(BindTexture) LOAD(TexParameteri) LOAD(PixelStorei)
				LOAD(CompressedTexImage2D) LOAD(GetTexImage) LOAD(GetError)
				#undef LOAD
				gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
				gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
				ready = true;
			}
			~Context() {
				if(context != EGL_NO_CONTEXT) {
					eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
					eglDestroyContext(display, context);
				}
				if(display != EGL_NO_DISPLAY) eglTerminate(display);
			}

			EGLDisplay display = EGL_NO_DISPLAY;
			EGLContext context = EGL_NO_CONTEXT;
			bool ready = false;
	};

} // namespace ImageCoderGL

namespace ImageCoderGL {
	using DriverBlocks = NorvaneTest::DriverBlocks;
}

#define IMAGE_CODER_GL_CONTEXT() \
	[[maybe_unused]] ImageCoderGL::DriverBlocks driver_blocks; \
	ImageCoderGL::Context *context = ImageCoderGL::Context::get(); \
	if(context == nullptr) GTEST_SKIP() << "no EGL device";

#endif
