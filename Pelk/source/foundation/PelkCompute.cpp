// Convenience forms of the compute recorder.
#include <cstdio>
#include <cstdlib>

#include <core/PelkLog.h>

#include "PelkBuffer.h"
#include "PelkCompute.h"
#include "PelkImage.h"
#include "PelkRecorderLists.h"
#include "PelkTexture.h"

namespace Pelk {

	// Debug builds print the message and abort at the mismatch. Other builds log an error and
	// return, so a caller has to remain valid when execution continues past this call.
	void recorder_lists_differ(const char *message) {
		#if PELK_DEBUG
			fprintf(stderr, "%s\n", message);
			abort();
		#else
			Log::printf(Log::Error, "%s\n", message);
		#endif
	}

	Compute::~Compute() {}

	// the list forms of the shared bindings
	#define PELK_RECORDER_LIST(ret, name, params, args, type, size) PELK_RECORDER_LIST_FORM(Compute, name, type, size)
	// Both macros have to be defined ahead of the include below, which expands them into the
	// member definitions matching the header's list declarations.
	#define PELK_RECORDER_BUFFERS(ret, name, params, args, size) PELK_RECORDER_BUFFERS_FORM(Compute, name, size)
	#include "PelkRecorderOperations.inc"

	// barrier lists: the sampled and the storage capacities
	void Compute::barrier(const InitializerList<Texture*> &textures) {
		// The copy is a local array, so the pointers passed on are valid only until this call
		// returns; a back end that needs them later has to store them itself.
		RecorderLists::Copy<Texture*, NumSurfaces> list(textures);
		// Two arguments select the virtual pointer-and-count overload, so this does not recurse.
		barrier(list.values, list.size);
	}
	void Compute::barrier(const InitializerList<Buffer*> &buffers) {
		RecorderLists::Copy<Buffer*, NumStorages> list(buffers);
		barrier(list.values, list.size);
	}

	// The texture is dereferenced, so it can't be null. Its texel counts go in as invocations, not
	// groups: a width of 100 with a group size of 8 gives ceil(100 / 8) = 13 groups.
	void Compute::dispatch(const Texture *texture) { dispatch(texture->getWidth(), texture->getHeight(), texture->getDepth()); }
	void Compute::dispatch(const Size &size) { dispatch(size.width, size.height, size.depth); }

	bool Compute::setBuffer(Buffer *buffer, const void *src, size_t size) { return setBuffer(buffer, 0, src, size); }
	// The length comes from the destination, so src has to supply at least buffer->getSize()
	// bytes.
	bool Compute::setBuffer(Buffer *buffer, const void *src) { return setBuffer(buffer, 0, src, buffer->getSize()); }
	bool Compute::copyBuffer(Buffer *buffer, size_t dest_offset, Buffer *src, size_t size) { return copyBuffer(buffer, dest_offset, src, 0, size); }
	bool Compute::copyBuffer(Buffer *buffer, Buffer *src, size_t size) { return copyBuffer(buffer, 0, src, 0, size); }
	// Here the length comes from the source: copying 256 bytes into a 1024-byte buffer requests
	// only bytes 0 to 255, and a smaller destination would be given a range past its end.
	bool Compute::copyBuffer(Buffer *buffer, Buffer *src) { return copyBuffer(buffer, 0, src, 0, src->getSize()); }
	bool Compute::clearBuffer(Buffer *buffer, Format format, const void *src, size_t size) { return clearBuffer(buffer, format, 0, src, size); }
	bool Compute::clearBuffer(Buffer *buffer, Format format, const void *src) { return clearBuffer(buffer, format, 0, src, buffer->getSize()); }
	// With a null src the fill is zeros, so no real format is needed.
	bool Compute::clearBuffer(Buffer *buffer) { return clearBuffer(buffer, FormatUnknown, 0, nullptr, buffer->getSize()); }

	bool Compute::setTexture(Texture *texture, const Origin &dest_origin, const Image &image) { return setTexture(texture, dest_origin, texture->getSlice(), image, image.getSlice()); }
	bool Compute::setTexture(Texture *texture, const Slice &dest_slice, const Image &image) { return setTexture(texture, Origin(), dest_slice, image, image.getSlice()); }
	bool Compute::setTexture(Texture *texture, const Image &image) { return setTexture(texture, Origin(), texture->getSlice(), image, image.getSlice()); }
	bool Compute::copyTexture(Texture *texture, const Origin &dest_origin, Texture *src, const Region &src_region) { return copyTexture(texture, dest_origin, texture->getSlice(), src, src_region, src->getSlice()); }
	// The region has to follow the chosen mipmap: for a 256x256 source, mipmap 2 covers 64x64, and
	// the base region would reach outside it.
	bool Compute::copyTexture(Texture *texture, const Slice &dest_slice, Texture *src, const Slice &src_slice) { return copyTexture(texture, Origin(), dest_slice, src, src->getRegion(src_slice.mipmap), src_slice); }
	bool Compute::copyTexture(Texture *texture, Texture *src) { return copyTexture(texture, Origin(), texture->getSlice(), src, src->getRegion(), src->getSlice()); }
	bool Compute::clearTexture(Texture *texture, const Region &region, const void *src) { return clearTexture(texture, region, texture->getSlice(), src); }
	// The region is likewise taken from slice.mipmap, so the clear covers that level's extent
	// rather than the base level's.
	bool Compute::clearTexture(Texture *texture, const Slice &slice, const void *src) { return clearTexture(texture, texture->getRegion(slice.mipmap), slice, src); }
	bool Compute::clearTexture(Texture *texture, const void *src) { return clearTexture(texture, texture->getRegion(), texture->getSlice(), src); }

} // namespace Pelk
