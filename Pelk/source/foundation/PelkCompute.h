// The compute recorder every back end implements: a kernel or a traversal,
// the resources of its binding slots, then dispatches, transfers, barriers,
// conditional sections and queries recorded into the device's current frame.
// The virtual operations, in this order, are the slot layout of every back
// end's recorder; the non-virtual forms fill in default arguments and copy
// lists into fixed arrays of each kind's capacity.
#pragma once

#include <platform/PelkPlatform.h>

#include "PelkCapacities.h"
#include "PelkFormat.h"
#include "PelkTypes.h"

namespace Pelk {

	class Buffer;
	class BufferTable;
	class Image;
	class Kernel;
	class Query;
	class Sampler;
	class Texture;
	class TextureTable;
	class Tracing;
	class Traversal;

	class Compute : public PlatformBase {
	public:
		explicit Compute(uint32_t index) : PlatformBase(index) {}
		virtual ~Compute();

		virtual Platform getPlatform() const override = 0;

		/// Its binding counts bound every later binding index; null clears it.
		virtual void setKernel(Kernel *kernel) = 0;
		virtual const Kernel *getKernel() const = 0;
		/// dispatch then launches rays.
		virtual void setTraversal(Traversal *traversal) = 0;
		virtual const Traversal *getTraversal() const = 0;

		// bindings, shared with the command recorder in this order
		#define PELK_RECORDER_BINDING(ret, name, params, args) virtual ret name params = 0;
		#include "PelkRecorderOperations.inc"

		// indirect records of three u32 group counts at the current offset
		#define PELK_RECORDER_INDIRECT(ret, name, params, args) virtual ret name params = 0;
		#include "PelkRecorderOperations.inc"

		/// Counts invocations: ceil(count / group size) groups on each axis above 1.
		virtual void dispatch(uint32_t width, uint32_t height, uint32_t depth) = 0;
		virtual void dispatchIndirect() = 0;

		virtual bool setBuffer(Buffer *buffer, size_t offset, const void *src, size_t size) = 0;
		virtual bool copyBuffer(Buffer *buffer, size_t dest_offset, Buffer *src, size_t src_offset, size_t size) = 0;
		/// One value of format from src (null: zeros) over the range.
		virtual bool clearBuffer(Buffer *buffer, Format format, size_t offset, const void *src, size_t size) = 0;
		virtual bool setTexture(Texture *texture, const Origin &dest_origin, const Slice &dest_slice, const Image &image, const Slice &src_slice) = 0;
		virtual bool copyTexture(Texture *texture, const Origin &dest_origin, const Slice &dest_slice, Texture *src, const Region &src_region, const Slice &src_slice) = 0;
		virtual bool clearTexture(Texture *texture, const Region &region, const Slice &slice, const void *src) = 0;

		/// Earlier writes become visible to later work.
		virtual void barrier(Texture **textures, uint32_t num_textures) = 0;
		virtual void barrier(Buffer **buffers, uint32_t num_buffers) = 0;
		virtual void barrier(Texture *texture) = 0;
		virtual void barrier(Buffer *buffer) = 0;

		// conditional and query sections
		#define PELK_RECORDER_SECTION(ret, name, params, args) virtual ret name params = 0;
		#include "PelkRecorderOperations.inc"

		// Convenience forms: lists copied into arrays of the kind's capacity
		// (barrier lists hold 16 textures or 32 buffers), the whole buffer,
		// texture or image where a range is left out.

		#define PELK_RECORDER_LIST(ret, name, params, args, type, size) void name(uint32_t index, const InitializerList<type*> &objects);
		#define PELK_RECORDER_BUFFERS(ret, name, params, args, size) void name(uint32_t index, const InitializerList<Buffer*> &buffers); void name(uint32_t index, const InitializerList<Buffer*> &buffers, const InitializerList<size_t> &offsets);
		#include "PelkRecorderOperations.inc"
		void barrier(const InitializerList<Texture*> &textures);
		void barrier(const InitializerList<Buffer*> &buffers);

		/// Invocations over the base level of the texture.
		void dispatch(const Texture *texture);
		void dispatch(const Size &size);

		bool setBuffer(Buffer *buffer, const void *src, size_t size);
		bool setBuffer(Buffer *buffer, const void *src);
		bool copyBuffer(Buffer *buffer, size_t dest_offset, Buffer *src, size_t size);
		bool copyBuffer(Buffer *buffer, Buffer *src, size_t size);
		bool copyBuffer(Buffer *buffer, Buffer *src);
		bool clearBuffer(Buffer *buffer, Format format, const void *src, size_t size);
		bool clearBuffer(Buffer *buffer, Format format, const void *src);
		bool clearBuffer(Buffer *buffer);
		bool setTexture(Texture *texture, const Origin &dest_origin, const Image &image);
		bool setTexture(Texture *texture, const Slice &dest_slice, const Image &image);
		bool setTexture(Texture *texture, const Image &image);
		bool copyTexture(Texture *texture, const Origin &dest_origin, Texture *src, const Region &src_region);
		/// The source region is the mipmap src_slice.mipmap of src.
		bool copyTexture(Texture *texture, const Slice &dest_slice, Texture *src, const Slice &src_slice);
		bool copyTexture(Texture *texture, Texture *src);
		bool clearTexture(Texture *texture, const Region &region, const void *src);
		bool clearTexture(Texture *texture, const Slice &slice, const void *src);
		bool clearTexture(Texture *texture, const void *src);

	private:
		Compute(const Compute&) = delete;
		Compute &operator=(const Compute&) = delete;
	};

} // namespace Pelk
