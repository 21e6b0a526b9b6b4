// Public Compute: forwarding to the implementation recorder.
#include <format/NorvaneImagePelk.h>

#include "NorvanePlatformHandle.h"
#include "NorvaneComputePelk.h"
#include "NorvaneKernelPelk.h"
#include "NorvaneRecorderBindings.h"
#include "NorvaneTraversalPelk.h"

namespace Norvane {

	NORVANE_HANDLE_DEFINE_OPERATIONS(Compute)

	namespace {

		// Copies the bits into the Pelk type of the same shape. Unequal sizes stop the build, but
		// a change in the order of the fields would not, so the fields of Origin, Region and Slice
		// must keep one order in both layers.
		Pelk::Origin compute_origin(const Origin &origin) { return std::bit_cast<Pelk::Origin>(origin); }
		Pelk::Region compute_region(const Region &region) { return std::bit_cast<Pelk::Region>(region); }
		Pelk::Slice compute_slice(const Slice &slice) { return std::bit_cast<Pelk::Slice>(slice); }

		// CType is named by the caller because it is the Pelk type and cannot be deduced from the
		// list of public handles; List is deduced, so one body serves both Array and
		// initializer_list.
		template <class CType, class List> void compute_barrier(Pelk::Compute &compute, const List &list) {
			// Turns the handles into object pointers held in this local, with NumBarriers as its
			// capacity. It has to stay alive until barrier() returns, since only a pointer to its
			// values is passed.
			RecorderBindings::Objects<CType, Pelk::NumBarriers> objects(list);
			compute.barrier(objects.values, objects.size);
		}

	} // namespace

	Platform Compute::getPlatform() const { NORVANE_HANDLE_REQUIRE({}); return (Platform)ComputeImpl::ref(*this).getPlatform(); }
	const char *Compute::getPlatformName() const { NORVANE_HANDLE_REQUIRE({}); return ComputeImpl::ref(*this).getPlatformName(); }
	uint32_t Compute::getIndex() const { NORVANE_HANDLE_REQUIRE({}); return ComputeImpl::ref(*this).getIndex(); }

	void Compute::setKernel(Kernel &kernel) { NORVANE_HANDLE_REQUIRE(); ComputeImpl::ref(*this).setKernel(KernelImpl::get(kernel)); }
	// The handle is made without the ownership argument that handles of newly created objects get,
	// because this only looks up a kernel set earlier.
	Kernel Compute::getKernel() const { NORVANE_HANDLE_REQUIRE({}); return KernelImpl::NR(ComputeImpl::ref(*this).getKernel()); }
	void Compute::setTraversal(Traversal &traversal) { NORVANE_HANDLE_REQUIRE(); ComputeImpl::ref(*this).setTraversal(TraversalImpl::get(traversal)); }
	Traversal Compute::getTraversal() const { NORVANE_HANDLE_REQUIRE({}); return TraversalImpl::NR(ComputeImpl::ref(*this).getTraversal()); }

	// the shared operations
	#define PELK_RECORDER_OPERATION(ret, name, params, args) NORVANE_RECORDER_OPERATION(Compute, ret, name, params, args)
	// Here the list operation becomes a Compute member; the same shared list gives Command its own
	// set, so an operation added there appears in both recorders and needs a declaration in both
	// public classes.
	#define PELK_RECORDER_LIST(ret, name, params, args, type, size) NORVANE_RECORDER_LIST(Compute, name, type, Pelk::type, Pelk::size)
	#define PELK_RECORDER_BUFFERS(ret, name, params, args, size) NORVANE_RECORDER_BUFFERS(Compute, name, Pelk::size)
	// Must be defined before the include below, like the other three macros, because the shared
	// list is expanded at that point.
	#define PELK_RECORDER_OBJECT(type) type &
	#include <foundation/PelkRecorderOperations.inc>

	void Compute::dispatch(uint32_t width, uint32_t height, uint32_t depth) { NORVANE_HANDLE_REQUIRE(); ComputeImpl::ref(*this).dispatch(width, height, depth); }
	// The texture goes on as a pointer and its dimensions are not read here; turning them into a
	// dispatch is the recorder's work.
	void Compute::dispatch(const Texture &texture) { NORVANE_HANDLE_REQUIRE(); ComputeImpl::ref(*this).dispatch(TextureImpl::get(texture)); }
	// Unpacks the record into the three-number form, so a Size of 64, 32, 1 gives dispatch(64, 32,
	// 1), exactly as if the numbers had been passed directly.
	void Compute::dispatch(const Size &size) { NORVANE_HANDLE_REQUIRE(); ComputeImpl::ref(*this).dispatch(size.width, size.height, size.depth); }
	void Compute::dispatchIndirect() { NORVANE_HANDLE_REQUIRE(); ComputeImpl::ref(*this).dispatchIndirect(); }

	// A transfer needs more than a live recorder: the buffer is named in the check too, so one
	// that is empty or not created is stopped before its pointer is used.
	bool Compute::setBuffer(Buffer &buffer, size_t offset, const void *src, size_t size) { NORVANE_HANDLE_REQUIRE_CREATED(buffer); return ComputeImpl::ref(*this).setBuffer(BufferImpl::get(buffer), offset, src, size); }
	bool Compute::setBuffer(Buffer &buffer, const void *src, size_t size) { NORVANE_HANDLE_REQUIRE_CREATED(buffer); return ComputeImpl::ref(*this).setBuffer(BufferImpl::get(buffer), src, size); }
	bool Compute::setBuffer(Buffer &buffer, const void *src) { NORVANE_HANDLE_REQUIRE_CREATED(buffer); return ComputeImpl::ref(*this).setBuffer(BufferImpl::get(buffer), src); }
	bool Compute::copyBuffer(Buffer &buffer, size_t dest_offset, Buffer &src, size_t src_offset, size_t size) { NORVANE_HANDLE_REQUIRE_CREATED(buffer, src); return ComputeImpl::ref(*this).copyBuffer(BufferImpl::get(buffer), dest_offset, BufferImpl::get(src), src_offset, size); }
	// The single offset belongs to the destination: copyBuffer(buffer, 256, src, 64) passes
	// dest_offset 256 and size 64, and no source offset.
	bool Compute::copyBuffer(Buffer &buffer, size_t dest_offset, Buffer &src, size_t size) { NORVANE_HANDLE_REQUIRE_CREATED(buffer, src); return ComputeImpl::ref(*this).copyBuffer(BufferImpl::get(buffer), dest_offset, BufferImpl::get(src), size); }
	// Here the number after src is a size and not an offset, so 64 means how much to copy, with
	// neither offset given.
	bool Compute::copyBuffer(Buffer &buffer, Buffer &src, size_t size) { NORVANE_HANDLE_REQUIRE_CREATED(buffer, src); return ComputeImpl::ref(*this).copyBuffer(BufferImpl::get(buffer), BufferImpl::get(src), size); }
	bool Compute::copyBuffer(Buffer &buffer, Buffer &src) { NORVANE_HANDLE_REQUIRE_CREATED(buffer, src); return ComputeImpl::ref(*this).copyBuffer(BufferImpl::get(buffer), BufferImpl::get(src)); }
	bool Compute::clearBuffer(Buffer &buffer, Format format, size_t offset, const void *src, size_t size) { NORVANE_HANDLE_REQUIRE_CREATED(buffer); return ComputeImpl::ref(*this).clearBuffer(BufferImpl::get(buffer), (Pelk::Format)format, offset, src, size); }
	bool Compute::clearBuffer(Buffer &buffer, Format format, const void *src, size_t size) { NORVANE_HANDLE_REQUIRE_CREATED(buffer); return ComputeImpl::ref(*this).clearBuffer(BufferImpl::get(buffer), (Pelk::Format)format, src, size); }
	bool Compute::clearBuffer(Buffer &buffer, Format format, const void *src) { NORVANE_HANDLE_REQUIRE_CREATED(buffer); return ComputeImpl::ref(*this).clearBuffer(BufferImpl::get(buffer), (Pelk::Format)format, src); }
	bool Compute::clearBuffer(Buffer &buffer) { NORVANE_HANDLE_REQUIRE_CREATED(buffer); return ComputeImpl::ref(*this).clearBuffer(BufferImpl::get(buffer)); }

	// Only the texture is checked for being created. The image is reached by reference through
	// ImageImpl::ref(), and the two slices stay in order: the first selects the place in the
	// texture, the second the part of the image.
	bool Compute::setTexture(Texture &texture, const Origin &dest_origin, const Slice &dest_slice, const Image &image, const Slice &src_slice) {
		NORVANE_HANDLE_REQUIRE_CREATED(texture);
		return ComputeImpl::ref(*this).setTexture(TextureImpl::get(texture), compute_origin(dest_origin), compute_slice(dest_slice), ImageImpl::ref(image), compute_slice(src_slice));
	}
	bool Compute::setTexture(Texture &texture, const Origin &dest_origin, const Image &image) { NORVANE_HANDLE_REQUIRE_CREATED(texture); return ComputeImpl::ref(*this).setTexture(TextureImpl::get(texture), compute_origin(dest_origin), ImageImpl::ref(image)); }
	bool Compute::setTexture(Texture &texture, const Slice &dest_slice, const Image &image) { NORVANE_HANDLE_REQUIRE_CREATED(texture); return ComputeImpl::ref(*this).setTexture(TextureImpl::get(texture), compute_slice(dest_slice), ImageImpl::ref(image)); }
	bool Compute::setTexture(Texture &texture, const Image &image) { NORVANE_HANDLE_REQUIRE_CREATED(texture); return ComputeImpl::ref(*this).setTexture(TextureImpl::get(texture), ImageImpl::ref(image)); }
	// The extent is given once, by the source region; the destination has only an origin. Both
	// textures are checked first, so a missing source stops the copy as surely as a missing
	// destination.
	bool Compute::copyTexture(Texture &texture, const Origin &dest_origin, const Slice &dest_slice, Texture &src, const Region &src_region, const Slice &src_slice) {
		NORVANE_HANDLE_REQUIRE_CREATED(texture, src);
		return ComputeImpl::ref(*this).copyTexture(TextureImpl::get(texture), compute_origin(dest_origin), compute_slice(dest_slice), TextureImpl::get(src), compute_region(src_region), compute_slice(src_slice));
	}
	bool Compute::copyTexture(Texture &texture, const Origin &dest_origin, Texture &src, const Region &src_region) { NORVANE_HANDLE_REQUIRE_CREATED(texture, src); return ComputeImpl::ref(*this).copyTexture(TextureImpl::get(texture), compute_origin(dest_origin), TextureImpl::get(src), compute_region(src_region)); }
	bool Compute::copyTexture(Texture &texture, const Slice &dest_slice, Texture &src, const Slice &src_slice) { NORVANE_HANDLE_REQUIRE_CREATED(texture, src); return ComputeImpl::ref(*this).copyTexture(TextureImpl::get(texture), compute_slice(dest_slice), TextureImpl::get(src), compute_slice(src_slice)); }
	bool Compute::copyTexture(Texture &texture, Texture &src) { NORVANE_HANDLE_REQUIRE_CREATED(texture, src); return ComputeImpl::ref(*this).copyTexture(TextureImpl::get(texture), TextureImpl::get(src)); }
	bool Compute::clearTexture(Texture &texture, const Region &region, const Slice &slice, const void *src) { NORVANE_HANDLE_REQUIRE_CREATED(texture); return ComputeImpl::ref(*this).clearTexture(TextureImpl::get(texture), compute_region(region), compute_slice(slice), src); }
	bool Compute::clearTexture(Texture &texture, const Region &region, const void *src) { NORVANE_HANDLE_REQUIRE_CREATED(texture); return ComputeImpl::ref(*this).clearTexture(TextureImpl::get(texture), compute_region(region), src); }
	// Region and Slice are distinct types, which is what tells this overload from the one above;
	// each needs its own conversion.
	bool Compute::clearTexture(Texture &texture, const Slice &slice, const void *src) { NORVANE_HANDLE_REQUIRE_CREATED(texture); return ComputeImpl::ref(*this).clearTexture(TextureImpl::get(texture), compute_slice(slice), src); }
	bool Compute::clearTexture(Texture &texture, const void *src) { NORVANE_HANDLE_REQUIRE_CREATED(texture); return ComputeImpl::ref(*this).clearTexture(TextureImpl::get(texture), src); }

	// the public lists take up to NumBarriers resources
	void Compute::barrier(const Array<Texture> &textures) { NORVANE_HANDLE_REQUIRE(); compute_barrier<Pelk::Texture>(ComputeImpl::ref(*this), textures); }
	void Compute::barrier(const std::initializer_list<Texture> &textures) { NORVANE_HANDLE_REQUIRE(); compute_barrier<Pelk::Texture>(ComputeImpl::ref(*this), textures); }
	void Compute::barrier(const Array<Buffer> &buffers) { NORVANE_HANDLE_REQUIRE(); compute_barrier<Pelk::Buffer>(ComputeImpl::ref(*this), buffers); }
	// A braced list such as { first, second } arrives here and becomes an array of two pointers
	// and a size of 2.
	void Compute::barrier(const std::initializer_list<Buffer> &buffers) { NORVANE_HANDLE_REQUIRE(); compute_barrier<Pelk::Buffer>(ComputeImpl::ref(*this), buffers); }
	// A single resource needs no temporary array, so its pointer goes straight on.
	void Compute::barrier(Texture &texture) { NORVANE_HANDLE_REQUIRE(); ComputeImpl::ref(*this).barrier(TextureImpl::get(texture)); }
	void Compute::barrier(Buffer &buffer) { NORVANE_HANDLE_REQUIRE(); ComputeImpl::ref(*this).barrier(BufferImpl::get(buffer)); }

} // namespace Norvane
