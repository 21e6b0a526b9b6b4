// OpenGL buffers: creation, wrapping, transfers, copies, fills by the shared
// clear program, sparse pages.
#include <algorithm>
#include <cstring>

#include <core/PelkBlob.h>
#include <core/PelkLog.h>

#include "PelkGLBuffer.h"

#include "PelkGLBuffer_blob_src.inc"

namespace Pelk {

	namespace GLBufferTables {

		// binding target and barrier of the usage flags, first match for the target
		struct Usage {
			uint32_t flag;
			GLenum target;
			GLbitfield barrier;
		};
		// The order decides the target only: a buffer with FlagUniform and FlagStorage gets
		// GL_UNIFORM_BUFFER from getBufferTarget(), yet getBufferBarriers() collects both barrier
		// bits. Moving a row changes the target of buffers with several usages.
		constexpr Usage usages[] = {
			{ Buffer::FlagUniform, GL_UNIFORM_BUFFER, GL_UNIFORM_BARRIER_BIT },
			{ Buffer::FlagStorage, GL_SHADER_STORAGE_BUFFER, GL_SHADER_STORAGE_BARRIER_BIT },
			{ Buffer::FlagIndirect, GL_DRAW_INDIRECT_BUFFER, GL_COMMAND_BARRIER_BIT },
			{ Buffer::FlagVertex, GL_ARRAY_BUFFER, GL_VERTEX_ATTRIB_ARRAY_BARRIER_BIT },
			{ Buffer::FlagIndex, GL_ELEMENT_ARRAY_BUFFER, GL_ELEMENT_ARRAY_BARRIER_BIT },
			{ Buffer::FlagTexel, GL_TEXTURE_BUFFER, GL_TEXTURE_FETCH_BARRIER_BIT },
		};

		// storage flags, first match
		struct Storage {
			uint32_t flag;
			GLbitfield storage;
		};
		// FlagDynamic stands before FlagWrite, so a buffer with both gets GL_DYNAMIC_STORAGE_BIT
		// alone. set() tests the flags in the same order and takes the sub-data route for it, not
		// the mapping; keep the two orders equal.
		constexpr Storage storages[] = {
			{ Buffer::FlagDynamic, GL_DYNAMIC_STORAGE_BIT },
			{ Buffer::FlagWrite, GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT | GL_DYNAMIC_STORAGE_BIT },
			{ Buffer::FlagRead, GL_MAP_READ_BIT },
		};

		// GL accepts a mapping only when its access bits were also given to the storage, so these
		// three must stay within the FlagWrite row above. Coherent mapping makes written bytes
		// visible to the GPU without an explicit flush.
		constexpr GLbitfield write_access = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;

		// texel-buffer internal formats of formats 0 to 58; 64-bit scalars as
		// pairs of 32-bit words; 0 where buffer textures take no format (the
		// normalised signed, sRGB and 8- and 16-bit three-component ones):
		// the driver would refuse it with an error nobody reads
		constexpr GLenum buffer_formats[] = {
			0,
			GL_R8I, GL_R8UI, 0, GL_R8,
			GL_RG8I, GL_RG8UI, 0, GL_RG8,
			0, 0, 0, 0, 0,
			GL_RGBA8I, GL_RGBA8UI, 0, GL_RGBA8, 0,
			GL_RGBA8, 0,
			GL_R16I, GL_R16UI, 0, GL_R16, GL_R16F,
			GL_RG16I, GL_RG16UI, 0, GL_RG16, GL_RG16F,
			0, 0, 0, 0, 0,
			GL_RGBA16I, GL_RGBA16UI, 0, GL_RGBA16, GL_RGBA16F,
			GL_R32I, GL_R32UI, GL_R32F,
			GL_RG32I, GL_RG32UI, GL_RG32F,
			GL_RGB32I, GL_RGB32UI, GL_RGB32F,
			GL_RGBA32I, GL_RGBA32UI, GL_RGBA32F,
			GL_RG32I, GL_RG32UI, GL_RG32F,
			GL_RGBA32I, GL_RGBA32UI, GL_RGBA32F,
		};
		// 59 entries, 0 to 58; getBufferFormat() indexes the table directly with the format value.
		static_assert(sizeof(buffer_formats) / sizeof(buffer_formats[0]) == FormatRGf64 + 1, "one entry per format up to RGf64");
		// The length alone would not notice rows that moved, so three positions are pinned as
		// well: entry 19 is GL_RGBA8, entry 21 GL_R16I and entry 53 GL_RG32I, the first of the
		// 64-bit pairs.
		static_assert(FormatBGRAu8n == 19 && FormatRi16 == 21 && FormatRi64 == 53, "texel table order");

	} // namespace GLBufferTables

	// Serialises the lazy build in getClearProgramID(), so that two threads filling for the first
	// time build one program.
	SpinLock GLBuffer::lock;
	// Counts live GLBuffer objects, not GL names: an object without storage counts too, and so
	// does the temporary read buffer of get().
	Atomici32 GLBuffer::counter;
	// 0 before the first build, after a failed one and after the last buffer is gone; in each case
	// the next fill tries to build it.
	GLuint GLBuffer::clear_program_id = 0;

	/*
	 */
	GLBuffer::GLBuffer() : Buffer(Maxu32) {
		counter++;
	}

	GLBuffer::~GLBuffer() {
		// The count falls to 0 only for the last object. Resetting the id lets a buffer made later
		// build the program again instead of using a deleted name.
		if(--counter == 0) {
			if(clear_program_id && glDeleteProgram) glDeleteProgram(clear_program_id);
			clear_program_id = 0;
		}
		clear();
	}

	/*
	 */
	void GLBuffer::clear() {
		// The name is deleted unless FlagExtern marks it as the application's. The zeroed ids
		// below make a second call harmless, which matters because create() clears first, clears
		// again on failure, and the destructor clears once more.
		if(!hasFlag(FlagExtern) && buffer_id) glDeleteBuffers(1, &buffer_id);
		// The texture is made only by the allocating create(), so it is owned here whatever
		// FlagExtern says.
		if(texture_id) glDeleteTextures(1, &texture_id);
		buffer_target = 0;
		buffer_id = 0;
		texture_id = 0;
		Buffer::clear();
	}

	/*
	 */
	GLenum GLBuffer::getBufferTarget(Flags flags) {
		for(const GLBufferTables::Usage &usage : GLBufferTables::usages) {
			if(flags & usage.flag) return usage.target;
		}
		// Reached without a usage flag, as for the read buffer of get(), which has FlagRead alone.
		// The direct state access calls take the name, so such a buffer still works for transfers.
		return GL_ARRAY_BUFFER;
	}

	GLbitfield GLBuffer::getStorageFlags(Flags flags) {
		GLbitfield ret = 0;
		for(const GLBufferTables::Storage &storage : GLBufferTables::storages) {
			if(flags & storage.flag) {
				ret = storage.storage;
				break;
			}
		}
		// Added on top of the matched row, so sparse combines with each of the access kinds. With
		// no flag matched the result is 0: storage that the CPU can neither map nor update, which
		// set() and get() reach by GPU copies.
		if(flags & FlagSparse) ret |= GL_SPARSE_STORAGE_BIT_ARB;
		return ret;
	}

	GLenum GLBuffer::getBufferFormat(Format format) {
		// The unsigned cast turns a negative value into a huge one, so one comparison rejects both
		// ends.
		if((uint32_t)format >= sizeof(GLBufferTables::buffer_formats) / sizeof(GLBufferTables::buffer_formats[0])) return 0;
		return GLBufferTables::buffer_formats[format];
	}

	GLbitfield GLBuffer::getBufferBarriers() const {
		GLbitfield ret = 0;
		// Unlike the target lookup this doesn't stop at the first match. It only gathers the bits;
		// issuing glMemoryBarrier is up to the caller.
		for(const GLBufferTables::Usage &usage : GLBufferTables::usages) {
			if(hasFlag((Flags)usage.flag)) ret |= usage.barrier;
		}
		return ret;
	}

	/*
	 */
	bool GLBuffer::create(Flags flags, size_t size, Format format) {
		// With a null source the storage is allocated but its contents are undefined until
		// written.
		return create(flags, (const void*)nullptr, size, format);
	}

	bool GLBuffer::create(Flags flags, const void *src, size_t size, Format format) {
		clear();
		// GL takes sizes as signed values
		if(size == 0 || size > (size_t)INT64_MAX || !init(flags, size, format)) {
			Log::print(Log::Error, "GLBuffer::create(): can't init buffer\n");
			clear();
			return false;
		}
		// Tested before any GL object exists, so a refused format leaves nothing to delete.
		if(hasFlag(FlagTexel) && getBufferFormat(format) == 0) {
			Log::printf(Log::Error, "GLBuffer::create(): can't create %s texel buffer\n", getFormatName());
			clear();
			return false;
		}
		buffer_target = getBufferTarget(flags);
		GLbitfield storage = getStorageFlags(flags);
		if(hasFlag(FlagSparse)) {
			if(!GL::hasSparseBufferARB()) {
				Log::print(Log::Error, "GLBuffer::create(): ARB_sparse_buffer is required\n");
				clear();
				return false;
			}
			buffer_page_size = GL::getSparseBufferPageSize();
		}
		glCreateBuffers(1, &buffer_id);
		// The storage is immutable: a different size or other access flags need another create(),
		// which makes a new buffer name.
		glNamedBufferStorage(buffer_id, (GLsizeiptr)buffer_size, src, storage);
		if(hasFlag(FlagTexel)) {
			// The buffer texture is a view of the same storage, not a copy, so later writes to the
			// buffer show through texture_id.
			glCreateTextures(GL_TEXTURE_BUFFER, 1, &texture_id);
			glTextureBuffer(texture_id, getBufferFormat(format), buffer_id);
		}
		return true;
	}

	bool GLBuffer::create(Flags flags, GLenum target, GLuint external) {
		clear();
		if(external == 0) {
			Log::print(Log::Error, "GLBuffer::create(): buffer is null\n");
			return false;
		}
		// 64 bits: the 32-bit query can't tell a 2 GiB buffer; a name without a
		// buffer object is asked nothing, so no GL error is left behind
		GLint64 size = 0;
		if(glIsBuffer(external)) glGetNamedBufferParameteri64v(external, GL_BUFFER_SIZE, &size);
		// the object is taken over only once the wrap succeeded: a refused one stays the caller's
		if(size <= 0 || !init(flags, (size_t)size, FormatUnknown)) {
			Log::print(Log::Error, "GLBuffer::create(): can't init buffer\n");
			clear();
			return false;
		}
		// The target is taken from the caller, not derived from the flags. No buffer texture is
		// made here, so texture_id stays 0 even with FlagTexel. Without FlagExtern the object now
		// belongs to this buffer and clear() deletes it.
		buffer_target = target;
		buffer_id = external;
		return true;
	}

	bool GLBuffer::create(Buffer *shared) {
		(void)shared;
		return false;
	}

	/*
	 */
	bool GLBuffer::set(size_t offset, const void *src, size_t size) {
		if(!check_set(offset, size)) {
			Log::print(Log::Error, "GLBuffer::set(): can't set buffer\n");
			return false;
		}
		// The route follows the storage bits: GL refuses glNamedBufferSubData on immutable storage
		// without GL_DYNAMIC_STORAGE_BIT, so a buffer with neither flag is filled from an upload
		// buffer by a GPU copy.
		if(hasFlag(FlagDynamic)) {
			glNamedBufferSubData(buffer_id, (GLintptr)offset, (GLsizeiptr)size, src);
			return true;
		}
		if(hasFlag(FlagWrite)) {
			void *dest = map(offset, size);
			if(dest == nullptr) return false;
			memcpy(dest, src, size);
			// glUnmapNamedBuffer can report that the contents were lost while mapped, so its
			// result decides whether the write counts.
			return unmap();
		}
		GL::BufferID upload = GL::getUploadBuffer(GL_COPY_READ_BUFFER, 32, size, src);
		if(upload.buffer_id == 0) {
			Log::print(Log::Error, "GLBuffer::set(): can't get upload buffer\n");
			return false;
		}
		glCopyNamedBufferSubData(upload.buffer_id, buffer_id, (GLintptr)upload.offset, (GLintptr)offset, (GLsizeiptr)size);
		return true;
	}

	bool GLBuffer::get(size_t offset, void *dest, size_t size) {
		if(!check_get(offset, size)) {
			Log::print(Log::Error, "GLBuffer::get(): can't get buffer\n");
			return false;
		}
		if(hasFlag(FlagRead)) {
			const void *src = map(offset, size);
			if(src == nullptr) return false;
			memcpy(dest, src, size);
			return unmap();
		}
		// Storage without FlagRead is read through a temporary buffer that is exactly the size of
		// the range. Offset 256 and size 64 copy bytes 256 to 319 to the start of it, hence offset
		// 0 in the final get(). That call takes the FlagRead branch above, so the recursion is one
		// level deep, and its mapping waits for the copy to finish.
		GLBuffer read_buffer;
		if(!read_buffer.create(FlagRead, size, FormatUnknown)) {
			Log::print(Log::Error, "GLBuffer::get(): can't create read buffer\n");
			return false;
		}
		if(!read_buffer.check_copy(0, this, offset, size)) {
			Log::print(Log::Error, "GLBuffer::get(): can't copy read buffer\n");
			return false;
		}
		glCopyNamedBufferSubData(buffer_id, read_buffer.buffer_id, (GLintptr)offset, 0, (GLsizeiptr)size);
		return read_buffer.get(0, dest, size);
	}

	/*
	 */
	void *GLBuffer::map(size_t offset, size_t size) {
		if(!check_map(offset, size)) {
			Log::print(Log::Error, "GLBuffer::map(): can't map buffer\n");
			return nullptr;
		}
		// A FlagWrite buffer is mapped without the read bit, so the returned pointer is for
		// writing only.
		GLbitfield access = (hasFlag(FlagWrite)) ? GLBufferTables::write_access : GL_MAP_READ_BIT;
		void *ret = glMapNamedBufferRange(buffer_id, (GLintptr)offset, (GLsizeiptr)size, access);
		if(ret == nullptr) {
			Log::printf(Log::Error, "GLBuffer::map(): can't map %s buffer\n", getDescription().get());
			GL::check();
			return nullptr;
		}
		buffer_mapped = true;
		return ret;
	}

	bool GLBuffer::unmap() {
		PELK_ASSERT(isCreated(), "GLBuffer::unmap(): buffer is not created");
		PELK_ASSERT(isMapped(), "GLBuffer::unmap(): buffer is not mapped");
		if(!glUnmapNamedBuffer(buffer_id)) {
			Log::printf(Log::Error, "GLBuffer::unmap(): can't unmap %s buffer\n", getDescription().get());
			GL::check();
			return false;
		}
		buffer_mapped = false;
		return true;
	}

	/*
	 */
	bool GLBuffer::copy(size_t dest_offset, GLBuffer *src, size_t src_offset, size_t size) {
		if(!check_copy(dest_offset, src, src_offset, size)) {
			Log::print(Log::Error, "GLBuffer::copy(): can't copy buffer\n");
			return false;
		}
		// GL wants the read buffer and its offset first, the reverse of this method's parameter
		// order.
		glCopyNamedBufferSubData(src->buffer_id, buffer_id, (GLintptr)src_offset, (GLintptr)dest_offset, (GLsizeiptr)size);
		return true;
	}

	/*
	 */
	bool GLBuffer::clear(Format format, size_t offset, const void *src, size_t size) {
		// the program indexes words with 32-bit integers
		bool accepted = check(offset, size) && (offset / 4 + size / 4) <= (size_t)Maxu32;
		// The program is asked for only when the range is accepted, so a bad range never triggers
		// a build; both failures share the message below.
		GLuint program = (accepted) ? getClearProgramID() : 0;
		if(program == 0) {
			Log::print(Log::Error, "GLBuffer::clear(): can't clear buffer\n");
			return false;
		}
		// dispatches of at most the 65535 groups every driver takes (a larger count
		// is an error that runs nothing), 128 words a group
		constexpr uint32_t chunk_words = 65535u * 128u;
		// Truncation works on offset and size separately: offset 6 and size 10 give first 1 and
		// words 2, so bytes 4 to 11 are filled. A size below 4 gives no words, and the call
		// succeeds without a dispatch.
		uint32_t first = (uint32_t)(offset / 4), words = (uint32_t)(size / 4), value = get_clear_value(format, src);
		// The current program and binding 0 of both the storage and uniform targets are left
		// changed; a caller relying on them must set them again.
		glUseProgram(program);
		// The whole buffer is bound and the start passed as a word index, so the offset needn't
		// meet the driver's storage-buffer alignment.
		glBindBufferRange(GL_SHADER_STORAGE_BUFFER, 0, buffer_id, 0, (GLsizeiptr)buffer_size);
		// 10,000,000 words take two passes: 8,388,480 words in 65535 groups, then the remaining
		// 1,611,520 in 12590.
		for(uint32_t done = 0; done < words;) {
			uint32_t parameters[3] = { first + done, std::min(words - done, chunk_words), value };
			GL::BufferID uniform = GL::getUniformBuffer(sizeof(parameters), parameters);
			if(uniform.buffer_id == 0) {
				Log::print(Log::Error, "GLBuffer::clear(): can't clear buffer\n");
				return false;
			}
			glBindBufferRange(GL_UNIFORM_BUFFER, 0, uniform.buffer_id, (GLintptr)uniform.offset, sizeof(parameters));
			// Rounded up to whole groups: 130 words need 2 groups, or 256 slots, which is why the
			// exact word count travels in the parameters.
			glDispatchCompute((parameters[1] + 127u) / 128u, 1, 1);
			done += parameters[1];
		}
		// One barrier after the loop is enough, since the passes write separate words. It covers
		// later shader storage access; getBufferBarriers() gives the bits for the other usages.
		glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
		return true;
	}

	GLuint GLBuffer::getClearProgramID() {
		// Held during the whole build, so a second thread waits and then finds the finished id.
		lock.lock();
		if(clear_program_id == 0) {
			Blob blob;
			if(blob.setData(PelkGLBuffer_blob_src)) {
				String src;
				src.resize((uint32_t)blob.getSize());
				memcpy(src.get(), blob.getData(), blob.getSize());
				clear_program_id = GL::createComputeProgramID(src.get());
			}
		}
		// Copied while the lock is held; still 0 if the blob or the program failed.
		GLuint ret = clear_program_id;
		lock.unlock();
		return ret;
	}

	/*
	 */
	bool GLBuffer::bind(const size_t *offsets, const size_t *sizes, uint32_t num_ranges, bool commit) {
		if(!check_bind(offsets, sizes, num_ranges) || glNamedBufferPageCommitmentEXT == nullptr) {
			Log::print(Log::Error, "GLBuffer::bind(): can't bind buffer\n");
			return false;
		}
		for(uint32_t i = 0; i < num_ranges; i++) {
			// Committing gives the pages memory with undefined contents, releasing discards what
			// they held. GL takes offsets in multiples of the sparse page size.
			glNamedBufferPageCommitmentEXT(buffer_id, (GLintptr)offsets[i], (GLsizeiptr)sizes[i], commit);
		}
		return true;
	}

} // namespace Pelk
