// The GL driver's BPTC upload encoder, the peer of the BC6H and BC7 benchmarks:
// on the tests' shared EGL surfaceless GL 4.5 core context (NorvaneTestGL.h)
// an uncompressed image is uploaded into a BPTC texture and the blocks are
// read back. It runs on the calling thread; get() is null without a driver.
#pragma once

#include "../../tests/main/NorvaneTestGL.h"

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
				// the shared context is made current for the calling thread
				if(NorvaneTestGL::Context::get(NorvaneTestGL::API::GL) == nullptr) return nullptr;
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
				NorvaneTestGL::Context *context = NorvaneTestGL::Context::get(NorvaneTestGL::API::GL);
				if(context == nullptr) return;
				#define LOAD(NAME) if(!context->proc(NAME, "gl" #NAME)) return;
				LOAD(GenTextures) LOAD(DeleteTextures) LOAD(BindTexture) LOAD(TexParameteri) LOAD(PixelStorei)
				LOAD(TexImage2D) LOAD(GetCompressedTexImage) LOAD(GetTexLevelParameteriv) LOAD(GetError)
				#undef LOAD
				PixelStorei(0x0d05, 1);
				PixelStorei(0x0cf5, 1);
				ready = true;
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
