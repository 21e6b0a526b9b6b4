// The OpenGL back end's loader (GL). The library is opened at run time,
// never linked; every entry point is a function pointer at Pelk scope named
// as the OpenGL function (PelkGLFunctions.inc; the GLX ones are in
// PelkGLX.h). The first context made current initialises the loader: the
// remaining entry points, the driver's strings, vendor, flags and limits,
// and the context resources (the upload ring, two shared samplers).
//
// Only the user count is atomic; everything else belongs to the thread on
// which the loader's context is current.
#pragma once

#include <GL/glcorearb.h>

#include <core/PelkArray.h>
#include <core/PelkString.h>

namespace Pelk {

#define PELK_GL_LIBRARY(NAME, TYPE) extern TYPE NAME;
#define PELK_GL_FUNCTION(NAME, TYPE, REQUIRED) extern TYPE NAME;
#include "PelkGLFunctions.inc"
#undef PELK_GL_LIBRARY
#undef PELK_GL_FUNCTION

	namespace GL {

		enum {
			/// free buffers kept in reserve
			NumFrames = 3,
			/// a new ring buffer holds four times the request
			UploadMultiplier = 4,
			/// the smallest ring buffer
			UploadBufferSize = 16777216,
			/// ring buffers stay below 2 GiB, the largest size GL takes as a signed 32-bit size
			MaxUploadBufferSize = 0x7fffffff,
		};

		struct BufferID;

		/// One persistently mapped buffer of the upload ring.
		struct Buffer {
			Buffer() = default;
			~Buffer() { release(); }

			bool create(GLenum target, size_t size);
			/// Bump allocation; a fenced buffer refuses, a full one is fenced and refuses.
			bool allocate(GLenum target, uint32_t alignment, size_t size, const void *src, BufferID &id);
			/// True when the buffer takes allocations again: no fence, or a signalled one.
			bool reset();
			void release();

			GLenum buffer_target = 0;
			GLuint buffer_id = 0;
			GLsync buffer_sync = nullptr;
			/// next free byte and size, in 64 bits so that no request wraps them
			uint64_t buffer_offset = 0;
			uint64_t buffer_size = 0;
			uint8_t *buffer_ptr = nullptr;

			Buffer(const Buffer&) = delete;
			Buffer &operator=(const Buffer&) = delete;
		};

		/// One allocation of the ring; all zero on failure.
		struct BufferID {
			GLuint buffer_id = 0;
			uint32_t offset = 0;
			/// size of the whole buffer, not of the allocation
			uint32_t size = 0;
			uint8_t *data = nullptr;
		};

		/// The upload ring: buffers are filled one after another, fenced when
		/// full and reused in the order they were filled once their fences
		/// have signalled. The loader keeps one for its context.
		class UploadRing {
		public:
			UploadRing() = default;
			/// Frees only the arrays: the buffers may outlive the library (clear destroys them).
			~UploadRing() = default;

			/// Recycles, then makes sure that NumFrames free buffers of at least size bytes exist.
			bool reserve(size_t size);
			/// Space at a multiple of alignment (0 is 1), filled from src when it is not null.
			BufferID get(GLenum target, uint32_t alignment, size_t size, const void *src);
			/// Destroys the free buffers; those in use stay.
			void releaseFree();
			/// Destroys every buffer.
			void clear();

			const Buffer *getCurrent() const { return upload_buffer; }
			/// Filled since they were last free, oldest first.
			const Array<Buffer*> &getUsed() const { return upload_buffers; }
			const Array<Buffer*> &getFree() const { return free_buffers; }

			UploadRing(const UploadRing&) = delete;
			UploadRing &operator=(const UploadRing&) = delete;

		private:
			void recycle();
			void reserve_slots();

			Buffer *upload_buffer = nullptr;
			Array<Buffer*> upload_buffers;
			Array<Buffer*> free_buffers;
		};

		/// A user more: true when the library is not opened yet.
		bool retain();
		/// A user less: true when it was the last.
		bool release();
		int32_t getNumUsers();

		bool isOpened();
		/// Loads the library, the GLX and OpenGL 1.x functions and probes GLX.
		bool open();
		void close();

		/// Resolves the remaining entry points and reads the driver on the
		/// current GLX context c, then creates the context resources.
		bool init(void *c);
		bool isInitialized();
		/// Releases what init created and forgets the context.
		void shutdown();
		void *getContext();
		/// Hands a GLX context (with its Display*) to the loader, which destroys
		/// it in close: its maker goes away while other users still run on it.
		void keepContext(void *display, void *context);

		const String &getVendor();
		const String &getVersion();
		const String &getRenderer();
		const String &getLanguage();
		/// Extension names without "GL_", each followed by a blank.
		const String &getExtensions();

		/// The PCI vendor id found in the vendor and renderer texts, last match winning; 0 for none.
		uint32_t findVendorID(const char *vendor, const char *renderer);
		uint32_t getVendorID();
		inline bool isVendorAMD() { return (getVendorID() == 0x1002); }
		inline bool isVendorIntel() { return (getVendorID() == 0x8086); }
		inline bool isVendorNvidia() { return (getVendorID() == 0x10DE); }
		/// Bytes, 0 when no source reports it.
		uint64_t getVideoMemory();

		/// A substring test of the extension list, a leading "GL_" dropped.
		bool checkExtension(const char *name);

#define PELK_GL_FLAG(NAME, EXTENSION_0, EXTENSION_1) bool NAME();
#include "PelkGLFlags.inc"
#undef PELK_GL_FLAG

		uint32_t getShaderBinaryFormat();
		uint32_t getProgramBinaryFormat();
		uint32_t getSubGroupSize();
#define PELK_GL_LIMIT(NAME, QUERY, CONDITION) uint32_t NAME();
#define PELK_GL_LIMIT_INDEXED(NAME, QUERY) uint32_t NAME(uint32_t index);
#include "PelkGLLimits.inc"
#undef PELK_GL_LIMIT
#undef PELK_GL_LIMIT_INDEXED
		uint32_t getMaxClipCullCount();

		/// Any entry point by name: the loaded ones, then glXGetProcAddress; null with an Error.
		void *getProcAddress(const char *name);

		// context resources
		bool reserveUploadBuffers(size_t size);
		BufferID getUploadBuffer(GLenum target, uint32_t alignment, size_t size, const void *src = nullptr);
		BufferID getUniformBuffer(size_t size, const void *src = nullptr);
		void releaseUploadBuffers();
		const UploadRing &getUploadRing();

		GLuint createSamplerID(GLenum min_filter, GLenum mag_filter, GLenum wrap_mode);
		GLuint getPointSamplerID();
		GLuint getBipointSamplerID();

		/// A linked compute program from GLSL text starting at its "#version"; 0 on failure.
		GLuint createComputeProgramID(const char *src);

		/// False for GL_NO_ERROR, else logs the code and is true.
		bool error(GLenum error);
		/// Logs every pending error; true when there was none.
		bool check();

	} // namespace GL

} // namespace Pelk
