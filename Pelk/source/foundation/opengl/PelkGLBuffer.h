// OpenGL buffers: immutable storage through direct state access, optionally
// sparse, with a buffer texture for texel access, or an application's buffer
// object. Transfers go through sub-data updates, persistent mapping or the
// upload ring; fills run one compute program shared by every buffer of the
// process, which lives from the first fill until the last buffer is gone.
#pragma once

#include <core/PelkAtomic.h>
#include <foundation/PelkBuffer.h>
#include <platform/opengl/PelkGL.h>

namespace Pelk {

	class GLBuffer : public Buffer {
	public:

		GLBuffer();
		virtual ~GLBuffer();

		virtual Platform getPlatform() const { return PlatformGL; }

		virtual void clear();
		virtual bool isCreated() const { return (buffer_id != 0); }

		virtual bool create(Flags flags, size_t size, Format format = FormatUnknown);
		bool create(Flags flags, const void *src, size_t size, Format format = FormatUnknown);
		/// Wraps an application's buffer object; FlagExtern keeps it alive in clear.
		bool create(Flags flags, GLenum target, GLuint external);
		/// OpenGL buffers are not shared: false.
		virtual bool create(Buffer *shared);

		bool set(size_t offset, const void *src, size_t size);
		bool get(size_t offset, void *dest, size_t size);

		void *map(size_t offset, size_t size);
		bool unmap();

		bool copy(size_t dest_offset, GLBuffer *src, size_t src_offset, size_t size);
		/// Fills whole 32-bit words of the range: offset and size are truncated to multiples of 4.
		bool clear(Format format, size_t offset, const void *src, size_t size);

		/// Commits or releases the pages of the ranges of a sparse buffer.
		bool bind(const size_t *offsets, const size_t *sizes, uint32_t num_ranges, bool commit);

		/// glMemoryBarrier bits of the usage flags.
		GLbitfield getBufferBarriers() const;

		GLenum getTarget() const { return buffer_target; }
		GLuint getBufferID() const { return buffer_id; }
		GLuint getTextureID() const { return texture_id; }

		// the tables of creation
		static GLenum getBufferTarget(Flags flags);
		static GLbitfield getStorageFlags(Flags flags);
		/// The texel-buffer internal format; 0 outside the plain colour formats that have one.
		static GLenum getBufferFormat(Format format);

		/// The shared clear program, built on first use; 0 when it can't be.
		static GLuint getClearProgramID();
		static int32_t getNumBuffers() { return counter.get(); }

	private:

		GLenum buffer_target = 0;
		GLuint buffer_id = 0;
		GLuint texture_id = 0;

		static SpinLock lock;
		static Atomici32 counter;
		static GLuint clear_program_id;
	};

} // namespace Pelk
