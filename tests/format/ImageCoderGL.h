// The GL driver as a peer of the block coders: on the shared GL 4.5 core
// context (NorvaneTestGL.h, llvmpipe in CI) blocks are uploaded with
// glCompressedTexImage2D and pixels read back with glGetTexImage. Context::get()
// is null when EGL finds no device, as under emulation.
#pragma once

#if NORVANE_TEST_EGL

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include <NorvaneTestGL.h>

namespace ImageCoderGL {

	using Bytes = std::vector<uint8_t>;

	// the few GL entry points, taken from the EGL loader
	typedef unsigned int GLenum;
	typedef unsigned int GLuint;
	typedef int GLint;
	typedef int GLsizei;
	constexpr GLenum GL_TEXTURE_2D = 0x0de1, GL_TEXTURE_MIN_FILTER = 0x2801, GL_NEAREST = 0x2600, GL_TEXTURE_MAX_LEVEL = 0x813d;
	constexpr GLenum GL_PACK_ALIGNMENT = 0x0d05, GL_UNPACK_ALIGNMENT = 0x0cf5;
	constexpr GLenum GL_RED = 0x1903, GL_RG = 0x8227, GL_RGB = 0x1907, GL_RGBA = 0x1908, GL_BYTE = 0x1400, GL_UNSIGNED_BYTE = 0x1401, GL_HALF_FLOAT = 0x140b;
	constexpr GLenum GL_TEXTURE_COMPRESSED_IMAGE_SIZE = 0x86a0;

	struct GL {
		void (*GenTextures)(GLsizei, GLuint*);
		void (*DeleteTextures)(GLsizei, const GLuint*);
		void (*BindTexture)(GLenum, GLuint);
		void (*TexParameteri)(GLenum, GLenum, GLint);
		void (*PixelStorei)(GLenum, GLint);
		void (*CompressedTexImage2D)(GLenum, GLint, GLenum, GLsizei, GLsizei, GLint, GLsizei, const void*);
		void (*TexImage2D)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);
		void (*GetTexImage)(GLenum, GLint, GLenum, GLenum, void*);
		void (*GetCompressedTexImage)(GLenum, GLint, void*);
		void (*GetTexLevelParameteriv)(GLenum, GLint, GLenum, GLint*);
		GLenum (*GetError)();
	};

	// the entry points of the shared context, loaded once; made current on every get
	class Context {
		public:
			static Context *get() {
				NorvaneTestGL::Context *shared = NorvaneTestGL::Context::get(NorvaneTestGL::API::GL);
				if(shared == nullptr) return nullptr;
				static Context context(*shared);
				return (context.ready) ? &context : nullptr;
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
			explicit Context(const NorvaneTestGL::Context &shared) {
				#define LOAD(NAME) if(!shared.proc(gl.NAME, "gl" #NAME)) return;
				LOAD(GenTextures) LOAD(DeleteTextures) LOAD(BindTexture) LOAD(TexParameteri) LOAD(PixelStorei)
				LOAD(CompressedTexImage2D) LOAD(TexImage2D) LOAD(GetTexImage) LOAD(GetCompressedTexImage)
				LOAD(GetTexLevelParameteriv) LOAD(GetError)
				#undef LOAD
				ready = true;
			}

			bool ready = false;
	};

	// the tests use both alignments of 1
	inline Context *getContext() {
		Context *ret = Context::get();
		if(ret) {
			ret->gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
			ret->gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
		}
		return ret;
	}

	using DriverBlocks = NorvaneTest::DriverBlocks;

} // namespace ImageCoderGL

#define IMAGE_CODER_GL_CONTEXT() \
	[[maybe_unused]] ImageCoderGL::DriverBlocks driver_blocks; \
	ImageCoderGL::Context *context = ImageCoderGL::getContext(); \
	if(context == nullptr) GTEST_SKIP() << "no EGL device";

#endif
