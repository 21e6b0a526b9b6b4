// Public Device: construction by platform through the back-end seam, and
// forwarding in which every created object becomes an owning handle.
#include <bit>
#include <cstdarg>
#include <cstddef>
#include <cstring>

#include <base/NorvaneUtilsPelk.h>
#include <core/NorvaneAsyncPelk.h>
#include <core/NorvaneStreamPelk.h>
#include <core/NorvaneStringPelk.h>
#include <core/PelkLog.h>
#include <format/NorvaneImagePelk.h>
#include <foundation/PelkStageShaders.h>
#include <platform/PelkBackend.h>
#include <platform/PelkWindow.h>

#include "NorvanePlatformHandle.h"
#include "NorvaneBufferPelk.h"
#include "NorvaneCommandPelk.h"
#include "NorvaneComputePelk.h"
#include "NorvaneContextPelk.h"
#include "NorvaneDevicePelk.h"
#include "NorvaneFencePelk.h"
#include "NorvaneKernelPelk.h"
#include "NorvanePipelinePelk.h"
#include "NorvaneQueryPelk.h"
#include "NorvaneSamplerPelk.h"
#include "NorvaneShaderPelk.h"
#include "NorvaneSurfacePelk.h"
#include "NorvaneTargetPelk.h"
#include "NorvaneTexturePelk.h"
#include "NorvaneTracingPelk.h"
#include "NorvaneTraversalPelk.h"
#include "NorvaneWindowPelk.h"

namespace Norvane {

	// getFeatures hands out the implementation's record: both layers share its layout
	static_assert(sizeof(Device::Features) == sizeof(Pelk::Device::Features) && alignof(Device::Features) == alignof(Pelk::Device::Features), "Device::Features: the layers' records differ in size");
	// Run once per field of the shared field list. Equal size and alignment alone would let two
	// fields of the same width change places, so each field is also compared by offset and by
	// type; #NAME puts the field's name into the build error.
	#define NORVANE_DEVICE_FEATURE_OFFSET(TYPE, NAME) \
		static_assert(offsetof(Device::Features, NAME) == offsetof(Pelk::Device::Features, NAME) && std::is_same_v<TYPE, decltype(Pelk::Device::Features::NAME)>, "Device::Features: " #NAME " differs between the layers");
	// Expands the check for the fields in the list. A new feature has to be added to
	// NORVANE_DEVICE_FEATURES and, at the same place and with the same type, to the Pelk record,
	// or the build stops here.
	NORVANE_DEVICE_FEATURES(NORVANE_DEVICE_FEATURE_OFFSET)
	#undef NORVANE_DEVICE_FEATURE_OFFSET

	NORVANE_HANDLE_DEFINE_OPERATIONS(Device)

	namespace DevicePublic {

		/// Owning handle of a new object; empty for null.
		template <class Public, class Type> Public owned(Type *object) { return HandleWrapper<Public>::NR(object, true); }

		/// The objects of a list of handles in a fixed array of the device's list size.
		template <class CType> struct List {
			// copyList() fills values and returns the count that becomes size. values is declared
			// before size, so the array already exists when the count's initialiser writes into
			// it.
			template <class Type> explicit List(const std::initializer_list<Type> &list) : size(copyList(values, list)) {}
			// Room for MaxListSize pointers, kept inside the object so that a braced list needs no
			// heap allocation for them. The pointers are borrowed: the List deletes nothing.
			CType *values[Pelk::Device::MaxListSize];
			// Number of leading entries of values that hold objects. The entries from here on are
			// not initialised by this struct and must not be read.
			uint32_t size;
		};

		/// A table stores the objects: no handle of them owns them any more.
		template <class Public> void hand_over(Public &handle) { HandleWrapper<Public>::record(handle).setOwner(false); }
		// The list form clears the flag handle by handle and leaves the array itself alone. An
		// empty array does nothing.
		template <class Public> void hand_over(const Array<Public> &handles) {
			// The const_cast is needed because the single-handle form takes a plain reference.
			// What changes is the owner flag in the handle's record, and the handle goes on
			// pointing to its object.
			for(uint32_t i = 0; i < handles.size(); i++) hand_over(const_cast<Public&>(handles[i]));
		}

		/// The device deletes the object; every handle of it stops reaching it.
		template <class Public, class Type> void release(Pelk::Device &device, Public &handle, void (Pelk::Device::*operation)(Type*)) {
			Type *object = HandleWrapper<Public>::get(handle);
			auto &record = HandleWrapper<Public>::record(handle);
			// Cleared before anything is deleted, so that neither the device call nor
			// record.destroy() can find an owner and delete the object a second time.
			record.setOwner(false);
			// A null object is never passed to the device; only the record is dealt with then.
			if(object) (device.*operation)(object);
			record.destroy();
		}

		// Async is optional in the public calls. Null stays null and means no Async was given;
		// otherwise the handle is unwrapped to its object.
		Pelk::Async *async_of(Async *async) { return (async) ? AsyncImpl::get(*async) : nullptr; }
		// bit_cast lets the caller pass these small records by value to the Pelk device. The sizes
		// are checked at build time; the order of the fields is a rule to keep by hand in both
		// layers.
		Pelk::Origin origin_of(const Origin &origin) { return std::bit_cast<Pelk::Origin>(origin); }
		Pelk::Region region_of(const Region &region) { return std::bit_cast<Pelk::Region>(region); }
		Pelk::Slice slice_of(const Slice &slice) { return std::bit_cast<Pelk::Slice>(slice); }

	} // namespace DevicePublic

	// Runs when the device object is first asked for. Each public constructor fills one of the
	// three pointers in the extras, and the back end receives all three, with the two that were
	// not filled left as the extras start out.
	Pelk::Device *Device::DeviceImpl::constructor(Device &device) {
		const Extras &extras = DeviceImpl::extras(device);
		return Pelk::Backend::createDevice(extras.context, extras.surface, extras.window);
	}

	Device::Device(Context &context) {
		// The record has to exist before anything is stored in its extras, so construct() comes
		// first in each of the three constructors.
		HandleWrapper<Device>::construct(*this);
		PELK_ASSERT((bool)context, "Device::Device(): context is null");
		// Stored as a plain pointer for DeviceImpl::constructor() to read. It must be set before
		// the get() below, otherwise the device would be built with no context.
		DeviceImpl::extras(*this).context = ContextImpl::get(context);
		// The result is not used: the call is made to build the device now, inside the
		// constructor, and not at some later first use.
		DeviceImpl::get(*this);
	}

	Device::Device(Surface &surface) {
		HandleWrapper<Device>::construct(*this);
		PELK_ASSERT((bool)surface, "Device::Device(): surface is null");
		DeviceImpl::extras(*this).surface = SurfaceImpl::get(surface);
		DeviceImpl::get(*this);
	}

	Device::Device(Window &window) {
		HandleWrapper<Device>::construct(*this);
		PELK_ASSERT((bool)window, "Device::Device(): window is null");
		DeviceImpl::extras(*this).window = WindowImpl::get(window);
		DeviceImpl::get(*this);
	}

	Platform Device::getPlatform() const { NORVANE_HANDLE_REQUIRE({}); return (Platform)DeviceImpl::ref(*this).getPlatform(); }
	const char *Device::getPlatformName() const { NORVANE_HANDLE_REQUIRE({}); return DeviceImpl::ref(*this).getPlatformName(); }
	uint32_t Device::getIndex() const { NORVANE_HANDLE_REQUIRE({}); return DeviceImpl::ref(*this).getIndex(); }

	// the device's texts are temporaries: copied
	String Device::getName() const { NORVANE_HANDLE_REQUIRE({}); return BridgeValue<String, Pelk::String>::convert(DeviceImpl::ref(*this).getName()); }
	String Device::getVendor() const { NORVANE_HANDLE_REQUIRE({}); return BridgeValue<String, Pelk::String>::convert(DeviceImpl::ref(*this).getVendor()); }
	String Device::getVersion() const { NORVANE_HANDLE_REQUIRE({}); return BridgeValue<String, Pelk::String>::convert(DeviceImpl::ref(*this).getVersion()); }

	// Returns the implementation's own record without copying it, so the reference is good only
	// while the device object lives.
	const Device::Features &Device::getFeatures() const {
		// A reference cannot be returned from {}, since the temporary would be gone at once;
		// handle_none() supplies a Features object to refer to instead.
		NORVANE_HANDLE_REQUIRE(handle_none<Features>());
		// Valid only because of the size, offset and type checks at the top of the file; without
		// them the cast could hand out the wrong fields.
		return *reinterpret_cast<const Features*>(&DeviceImpl::ref(*this).getFeatures());
	}

	// Enumerations cross the layers by their number. Query::Type and Format, like the flags
	// further down, need the same values in both layers, since a cast cannot notice a difference.
	bool Device::hasQuery(Query::Type type) const { NORVANE_HANDLE_REQUIRE({}); return DeviceImpl::ref(*this).hasQuery((Pelk::QueryType::Type)type); }
	bool Device::hasTarget(Format format) const { NORVANE_HANDLE_REQUIRE({}); return DeviceImpl::ref(*this).hasTarget((Pelk::Format)format); }
	bool Device::hasTexture(Format format) const { NORVANE_HANDLE_REQUIRE({}); return DeviceImpl::ref(*this).hasTexture((Pelk::Format)format); }
	bool Device::hasSurface(Format format) const { NORVANE_HANDLE_REQUIRE({}); return DeviceImpl::ref(*this).hasSurface((Pelk::Format)format); }

	/*
	 */
	using DevicePublic::owned;


	// The new device gets a handle of its own that owns it, and this is how failure shows: a null
	// from the implementation comes back as an empty handle. The creating methods below follow the
	// same path.
	Device Device::createDevice(uint32_t index, uint32_t frames) { NORVANE_HANDLE_REQUIRE({}); return owned<Device>(DeviceImpl::ref(*this).createDevice(index, frames)); }
	Device Device::createCommandDevice(uint32_t frames) { NORVANE_HANDLE_REQUIRE({}); return owned<Device>(DeviceImpl::ref(*this).createCommandDevice(frames)); }
	Device Device::createComputeDevice(uint32_t frames) { NORVANE_HANDLE_REQUIRE({}); return owned<Device>(DeviceImpl::ref(*this).createComputeDevice(frames)); }
	Device Device::createCopyDevice(uint32_t frames) { NORVANE_HANDLE_REQUIRE({}); return owned<Device>(DeviceImpl::ref(*this).createCopyDevice(frames)); }

	Query Device::createQuery() { NORVANE_HANDLE_REQUIRE({}); return owned<Query>(DeviceImpl::ref(*this).createQuery()); }
	Query Device::createQuery(Query::Type type) { NORVANE_HANDLE_REQUIRE({}); return owned<Query>(DeviceImpl::ref(*this).createQuery((Pelk::QueryType::Type)type)); }
	Fence Device::createFence() { NORVANE_HANDLE_REQUIRE({}); return owned<Fence>(DeviceImpl::ref(*this).createFence()); }
	// The source fence is passed as a pointer and the ownership held by its handle is left
	// untouched; the returned handle owns only the new fence. createBuffer() and createTexture()
	// treat their shared argument the same way.
	Fence Device::createFence(Fence &shared) { NORVANE_HANDLE_REQUIRE({}); return owned<Fence>(DeviceImpl::ref(*this).createFence(FenceImpl::get(shared))); }
	Fence Device::createFence(Fence::Flags flags) { NORVANE_HANDLE_REQUIRE({}); return owned<Fence>(DeviceImpl::ref(*this).createFence((Pelk::FenceType::Flags)flags)); }

	Buffer Device::createBuffer() { NORVANE_HANDLE_REQUIRE({}); return owned<Buffer>(DeviceImpl::ref(*this).createBuffer()); }
	Buffer Device::createBuffer(Buffer &shared) { NORVANE_HANDLE_REQUIRE({}); return owned<Buffer>(DeviceImpl::ref(*this).createBuffer(BufferImpl::get(shared))); }
	Buffer Device::createBuffer(Buffer::Flags flags, size_t size, Format format) { NORVANE_HANDLE_REQUIRE({}); return owned<Buffer>(DeviceImpl::ref(*this).createBuffer((Pelk::BufferType::Flags)flags, size, (Pelk::Format)format)); }
	// The data pointer comes before the size, so the two overloads differ by their second
	// argument: a number creates a buffer of that size, a pointer supplies its contents as well.
	Buffer Device::createBuffer(Buffer::Flags flags, const void *src, size_t size, Format format) { NORVANE_HANDLE_REQUIRE({}); return owned<Buffer>(DeviceImpl::ref(*this).createBuffer((Pelk::BufferType::Flags)flags, src, size, (Pelk::Format)format)); }

	// The implementation is called with one pointer in both cases: null here, an existing sampler
	// in the overload below. Kernels, pipelines and traversals are created in the same two ways.
	Sampler Device::createSampler() { NORVANE_HANDLE_REQUIRE({}); return owned<Sampler>(DeviceImpl::ref(*this).createSampler(nullptr)); }
	Sampler Device::createSampler(const Sampler &sampler) { NORVANE_HANDLE_REQUIRE({}); return owned<Sampler>(DeviceImpl::ref(*this).createSampler(SamplerImpl::get(sampler))); }
	Sampler Device::createSampler(Sampler::Filter filter, Sampler::WrapMode mode, uint32_t anisotropy) { NORVANE_HANDLE_REQUIRE({}); return owned<Sampler>(DeviceImpl::ref(*this).createSampler((Pelk::SamplerType::Filter)filter, (Pelk::SamplerType::WrapMode)mode, anisotropy)); }

	Texture Device::createTexture() { NORVANE_HANDLE_REQUIRE({}); return owned<Texture>(DeviceImpl::ref(*this).createTexture()); }
	Texture Device::createTexture(Texture &shared) { NORVANE_HANDLE_REQUIRE({}); return owned<Texture>(DeviceImpl::ref(*this).createTexture(TextureImpl::get(shared))); }
	Texture Device::createTexture(Texture::Type type, Format format, const Size &size, uint32_t layers, Texture::Flags flags) {
		NORVANE_HANDLE_REQUIRE({});
		return owned<Texture>(DeviceImpl::ref(*this).createTexture((Pelk::TextureType::Type)type, (Pelk::Format)format, std::bit_cast<Pelk::Size>(size), layers, (Pelk::TextureType::Flags)flags));
	}
	// Without a layer count the implementation's own overload is called, so any default for the
	// layers is decided there and not here.
	Texture Device::createTexture(Texture::Type type, Format format, const Size &size, Texture::Flags flags) {
		NORVANE_HANDLE_REQUIRE({});
		return owned<Texture>(DeviceImpl::ref(*this).createTexture((Pelk::TextureType::Type)type, (Pelk::Format)format, std::bit_cast<Pelk::Size>(size), (Pelk::TextureType::Flags)flags));
	}
	Texture Device::createTexture(const Image &image, Texture::Flags flags, Async *async) { NORVANE_HANDLE_REQUIRE({}); return owned<Texture>(DeviceImpl::ref(*this).createTexture(ImageImpl::ref(image), (Pelk::TextureType::Flags)flags, DevicePublic::async_of(async))); }
	Texture Device::createTexture2D(Format format, uint32_t size, Texture::Flags flags) { NORVANE_HANDLE_REQUIRE({}); return owned<Texture>(DeviceImpl::ref(*this).createTexture2D((Pelk::Format)format, size, (Pelk::TextureType::Flags)flags)); }
	Texture Device::createTexture3D(Format format, uint32_t size, Texture::Flags flags) { NORVANE_HANDLE_REQUIRE({}); return owned<Texture>(DeviceImpl::ref(*this).createTexture3D((Pelk::Format)format, size, (Pelk::TextureType::Flags)flags)); }
	Texture Device::createTextureCube(Format format, uint32_t size, Texture::Flags flags) { NORVANE_HANDLE_REQUIRE({}); return owned<Texture>(DeviceImpl::ref(*this).createTextureCube((Pelk::Format)format, size, (Pelk::TextureType::Flags)flags)); }
	// Two sizes here against one in the form above: createTexture2D(format, 256, flags) passes
	// only the number 256, createTexture2D(format, 256, 128, flags) passes width 256 and height
	// 128.
	Texture Device::createTexture2D(Format format, uint32_t width, uint32_t height, Texture::Flags flags) { NORVANE_HANDLE_REQUIRE({}); return owned<Texture>(DeviceImpl::ref(*this).createTexture2D((Pelk::Format)format, width, height, (Pelk::TextureType::Flags)flags)); }
	Texture Device::createTexture3D(Format format, uint32_t width, uint32_t height, uint32_t depth, Texture::Flags flags) { NORVANE_HANDLE_REQUIRE({}); return owned<Texture>(DeviceImpl::ref(*this).createTexture3D((Pelk::Format)format, width, height, depth, (Pelk::TextureType::Flags)flags)); }
	// A third number is a layer count for a 2D texture but a depth for a 3D one.
	// createTexture2D(format, 64, 64, 6, flags) asks for 6 layers, createTexture3D(format, 64, 64,
	// 6, flags) for a depth of 6.
	Texture Device::createTexture2D(Format format, uint32_t width, uint32_t height, uint32_t layers, Texture::Flags flags) { NORVANE_HANDLE_REQUIRE({}); return owned<Texture>(DeviceImpl::ref(*this).createTexture2D((Pelk::Format)format, width, height, layers, (Pelk::TextureType::Flags)flags)); }
	Texture Device::createTextureCube(Format format, uint32_t size, uint32_t layers, Texture::Flags flags) { NORVANE_HANDLE_REQUIRE({}); return owned<Texture>(DeviceImpl::ref(*this).createTextureCube((Pelk::Format)format, size, layers, (Pelk::TextureType::Flags)flags)); }
	Texture Device::loadTexture(const char *name, Texture::Flags flags, Image::Flags image_flags, uint32_t offset, Async *async) {
		NORVANE_HANDLE_REQUIRE({});
		return owned<Texture>(DeviceImpl::ref(*this).loadTexture(name, (Pelk::TextureType::Flags)flags, (Pelk::Image::Flags)image_flags, offset, DevicePublic::async_of(async)));
	}
	// Has no handle check of its own because the overload it calls makes it. name is a reference
	// to the caller's String, so the pointer from get() stays good for the whole call.
	Texture Device::loadTexture(const String &name, Texture::Flags flags, Image::Flags image_flags, uint32_t offset, Async *async) { return loadTexture(name.get(), flags, image_flags, offset, async); }
	Texture Device::loadTexture(Stream &stream, Texture::Flags flags, Image::Flags image_flags, uint32_t offset, Async *async) {
		NORVANE_HANDLE_REQUIRE({});
		return owned<Texture>(DeviceImpl::ref(*this).loadTexture(StreamImpl::ref(stream), (Pelk::TextureType::Flags)flags, (Pelk::Image::Flags)image_flags, offset, DevicePublic::async_of(async)));
	}

	// The cast gives null a type, which selects the overload taking a Tracing pointer among the
	// several createTracing() forms.
	Tracing Device::createTracing() { NORVANE_HANDLE_REQUIRE({}); return owned<Tracing>(DeviceImpl::ref(*this).createTracing((const Pelk::Tracing*)nullptr)); }
	Tracing Device::createTracing(const Tracing &tracing) { NORVANE_HANDLE_REQUIRE({}); return owned<Tracing>(DeviceImpl::ref(*this).createTracing(TracingImpl::get(tracing))); }
	// The position of the buffer tells the overloads apart: second for instances, third for
	// bounds, and no buffer for vertices and indices. In this form the offset follows the buffer
	// it applies to.
	Tracing Device::createTracing(uint32_t num_instances, Buffer &instance_buffer, size_t instance_offset, Tracing::Flags flags) {
		NORVANE_HANDLE_REQUIRE({});
		return owned<Tracing>(DeviceImpl::ref(*this).createTracing(num_instances, BufferImpl::get(instance_buffer), instance_offset, (Pelk::TracingType::Flags)flags));
	}
	Tracing Device::createTracing(uint32_t num_vertices, Format vertex_format, size_t vertex_stride, uint32_t num_indices, Format index_format, Tracing::Flags flags) {
		NORVANE_HANDLE_REQUIRE({});
		return owned<Tracing>(DeviceImpl::ref(*this).createTracing(num_vertices, (Pelk::Format)vertex_format, vertex_stride, num_indices, (Pelk::Format)index_format, (Pelk::TracingType::Flags)flags));
	}
	Tracing Device::createTracing(uint32_t num_bounds, size_t bound_stride, Buffer &bound_buffer, size_t bound_offset, Tracing::Flags flags) {
		NORVANE_HANDLE_REQUIRE({});
		return owned<Tracing>(DeviceImpl::ref(*this).createTracing(num_bounds, bound_stride, BufferImpl::get(bound_buffer), bound_offset, (Pelk::TracingType::Flags)flags));
	}

	// a table made from handles owns their objects only once it exists
	BufferTable Device::createBufferTable() { NORVANE_HANDLE_REQUIRE({}); return owned<BufferTable>(DeviceImpl::ref(*this).createBufferTable()); }
	BufferTable Device::createBufferTable(uint32_t size) { NORVANE_HANDLE_REQUIRE({}); return owned<BufferTable>(DeviceImpl::ref(*this).createBufferTable(size)); }
	// For three handles and owner true, a successful call leaves three records without ownership;
	// a null table leaves all three as they were, so the objects are still deleted by their
	// handles. With owner false the handles keep what ownership they had, whatever the result.
	BufferTable Device::createBufferTable(const Array<Buffer> &buffers, bool owner) {
		NORVANE_HANDLE_REQUIRE({});
		// The device wants a plain array of pointers, so the handles are unwrapped into one. It is
		// a local that lasts until the table has been made.
		Pelk::Array<Pelk::Buffer*> objects = copyArray<Pelk::Buffer*>(buffers);
		Pelk::BufferTable *table = DeviceImpl::ref(*this).createBufferTable(objects.get(), objects.size(), owner);
		if(table && owner) DevicePublic::hand_over(buffers);
		return owned<BufferTable>(table);
	}
	TextureTable Device::createTextureTable() { NORVANE_HANDLE_REQUIRE({}); return owned<TextureTable>(DeviceImpl::ref(*this).createTextureTable()); }
	// A texture table is made for one texture type, which has to be given with the size; a buffer
	// table needs the size alone.
	TextureTable Device::createTextureTable(Texture::Type type, uint32_t size) { NORVANE_HANDLE_REQUIRE({}); return owned<TextureTable>(DeviceImpl::ref(*this).createTextureTable((Pelk::TextureType::Type)type, size)); }
	TextureTable Device::createTextureTable(const Array<Texture> &textures, bool owner) {
		NORVANE_HANDLE_REQUIRE({});
		Pelk::Array<Pelk::Texture*> objects = copyArray<Pelk::Texture*>(textures);
		Pelk::TextureTable *table = DeviceImpl::ref(*this).createTextureTable(objects.get(), objects.size(), owner);
		if(table && owner) DevicePublic::hand_over(textures);
		return owned<TextureTable>(table);
	}

	Kernel Device::createKernel() { NORVANE_HANDLE_REQUIRE({}); return owned<Kernel>(DeviceImpl::ref(*this).createKernel(nullptr)); }
	Kernel Device::createKernel(const Kernel &kernel) { NORVANE_HANDLE_REQUIRE({}); return owned<Kernel>(DeviceImpl::ref(*this).createKernel(KernelImpl::get(kernel))); }
	Pipeline Device::createPipeline() { NORVANE_HANDLE_REQUIRE({}); return owned<Pipeline>(DeviceImpl::ref(*this).createPipeline(nullptr)); }
	Pipeline Device::createPipeline(const Pipeline &pipeline) { NORVANE_HANDLE_REQUIRE({}); return owned<Pipeline>(DeviceImpl::ref(*this).createPipeline(PipelineImpl::get(pipeline))); }
	Traversal Device::createTraversal() { NORVANE_HANDLE_REQUIRE({}); return owned<Traversal>(DeviceImpl::ref(*this).createTraversal(nullptr)); }
	Traversal Device::createTraversal(const Traversal &traversal) { NORVANE_HANDLE_REQUIRE({}); return owned<Traversal>(DeviceImpl::ref(*this).createTraversal(TraversalImpl::get(traversal))); }

	Target Device::createTarget() { NORVANE_HANDLE_REQUIRE({}); return owned<Target>(DeviceImpl::ref(*this).createTarget()); }
	Target Device::createTarget(Surface &surface) { NORVANE_HANDLE_REQUIRE({}); return owned<Target>(DeviceImpl::ref(*this).createTarget(SurfaceImpl::get(surface))); }
	Target Device::createTarget(Window &window) {
		NORVANE_HANDLE_REQUIRE({});
		Pelk::Window *object = WindowImpl::get(window);
		PELK_ASSERT(object != nullptr, "Device::createTarget(): window is null");
		// The test stays beside the assertion so that a null window returns an empty target even
		// where the assertion does not stop the program.
		if(object == nullptr) return Target::null;
		return owned<Target>(DeviceImpl::ref(*this).createTarget(object));
	}
	Target Device::createTarget(const std::initializer_list<Texture> &textures, Target::Operation op) {
		NORVANE_HANDLE_REQUIRE({});
		// The list holds the textures' pointers on the stack while the target is created. Its
		// count goes with it, since entries past list.size are not part of the list.
		DevicePublic::List<Pelk::Texture> list(textures);
		return owned<Target>(DeviceImpl::ref(*this).createTarget(list.values, list.size, (Pelk::Target::Operation)op));
	}

	Compute Device::createCompute() { NORVANE_HANDLE_REQUIRE({}); return owned<Compute>(DeviceImpl::ref(*this).createCompute()); }
	Command Device::createCommand() { NORVANE_HANDLE_REQUIRE({}); return owned<Command>(DeviceImpl::ref(*this).createCommand()); }
	Command Device::createCommand(Target &target) { NORVANE_HANDLE_REQUIRE({}); return owned<Command>(DeviceImpl::ref(*this).createCommand(TargetImpl::get(target))); }

	/*
	 */
	using DevicePublic::origin_of;
	using DevicePublic::region_of;
	using DevicePublic::slice_of;

	// Besides this device the check names the buffer. An object whose handle exists but which has
	// not been created is stopped as well, unlike in the methods that use NORVANE_HANDLE_REQUIRE
	// alone.
	bool Device::setBuffer(Buffer &buffer, size_t offset, const void *src, size_t size) { NORVANE_HANDLE_REQUIRE_CREATED(buffer); return DeviceImpl::ref(*this).setBuffer(BufferImpl::get(buffer), offset, src, size); }
	bool Device::setBuffer(Buffer &buffer, const void *src, size_t size) { NORVANE_HANDLE_REQUIRE_CREATED(buffer); return DeviceImpl::ref(*this).setBuffer(BufferImpl::get(buffer), src, size); }
	bool Device::setBuffer(Buffer &buffer, const void *src) { NORVANE_HANDLE_REQUIRE_CREATED(buffer); return DeviceImpl::ref(*this).setBuffer(BufferImpl::get(buffer), src); }
	// The offset applies to the buffer and not to dest, which is the caller's memory and must have
	// room for everything that size asks for.
	bool Device::getBuffer(Buffer &buffer, size_t offset, void *dest, size_t size) { NORVANE_HANDLE_REQUIRE_CREATED(buffer); return DeviceImpl::ref(*this).getBuffer(BufferImpl::get(buffer), offset, dest, size); }
	bool Device::getBuffer(Buffer &buffer, void *dest, size_t size) { NORVANE_HANDLE_REQUIRE_CREATED(buffer); return DeviceImpl::ref(*this).getBuffer(BufferImpl::get(buffer), dest, size); }
	bool Device::getBuffer(Buffer &buffer, void *dest) { NORVANE_HANDLE_REQUIRE_CREATED(buffer); return DeviceImpl::ref(*this).getBuffer(BufferImpl::get(buffer), dest); }
	void *Device::mapBuffer(Buffer &buffer, size_t offset, size_t size) { NORVANE_HANDLE_REQUIRE_CREATED(buffer); return DeviceImpl::ref(*this).mapBuffer(BufferImpl::get(buffer), offset, size); }
	void *Device::mapBuffer(Buffer &buffer, size_t size) { NORVANE_HANDLE_REQUIRE_CREATED(buffer); return DeviceImpl::ref(*this).mapBuffer(BufferImpl::get(buffer), size); }
	void *Device::mapBuffer(Buffer &buffer) { NORVANE_HANDLE_REQUIRE_CREATED(buffer); return DeviceImpl::ref(*this).mapBuffer(BufferImpl::get(buffer)); }
	bool Device::unmapBuffer(Buffer &buffer) { NORVANE_HANDLE_REQUIRE_CREATED(buffer); return DeviceImpl::ref(*this).unmapBuffer(BufferImpl::get(buffer)); }
	// Destination values come first, source values second: copyBuffer(buffer, 0, src, 128, 64)
	// passes dest_offset 0, src_offset 128 and size 64. Both buffers must be created.
	bool Device::copyBuffer(Buffer &buffer, size_t dest_offset, Buffer &src, size_t src_offset, size_t size) { NORVANE_HANDLE_REQUIRE_CREATED(buffer, src); return DeviceImpl::ref(*this).copyBuffer(BufferImpl::get(buffer), dest_offset, BufferImpl::get(src), src_offset, size); }
	bool Device::copyBuffer(Buffer &buffer, size_t dest_offset, Buffer &src, size_t size) { NORVANE_HANDLE_REQUIRE_CREATED(buffer, src); return DeviceImpl::ref(*this).copyBuffer(BufferImpl::get(buffer), dest_offset, BufferImpl::get(src), size); }
	bool Device::copyBuffer(Buffer &buffer, Buffer &src, size_t size) { NORVANE_HANDLE_REQUIRE_CREATED(buffer, src); return DeviceImpl::ref(*this).copyBuffer(BufferImpl::get(buffer), BufferImpl::get(src), size); }
	bool Device::copyBuffer(Buffer &buffer, Buffer &src) { NORVANE_HANDLE_REQUIRE_CREATED(buffer, src); return DeviceImpl::ref(*this).copyBuffer(BufferImpl::get(buffer), BufferImpl::get(src)); }
	bool Device::clearBuffer(Buffer &buffer, Format format, size_t offset, const void *src, size_t size) { NORVANE_HANDLE_REQUIRE_CREATED(buffer); return DeviceImpl::ref(*this).clearBuffer(BufferImpl::get(buffer), (Pelk::Format)format, offset, src, size); }
	bool Device::clearBuffer(Buffer &buffer, Format format, const void *src, size_t size) { NORVANE_HANDLE_REQUIRE_CREATED(buffer); return DeviceImpl::ref(*this).clearBuffer(BufferImpl::get(buffer), (Pelk::Format)format, src, size); }
	bool Device::clearBuffer(Buffer &buffer, Format format, const void *src) { NORVANE_HANDLE_REQUIRE_CREATED(buffer); return DeviceImpl::ref(*this).clearBuffer(BufferImpl::get(buffer), (Pelk::Format)format, src); }
	bool Device::clearBuffer(Buffer &buffer) { NORVANE_HANDLE_REQUIRE_CREATED(buffer); return DeviceImpl::ref(*this).clearBuffer(BufferImpl::get(buffer)); }
	bool Device::flushBuffer(Buffer &buffer, Buffer::Flags flags) { NORVANE_HANDLE_REQUIRE_CREATED(buffer); return DeviceImpl::ref(*this).flushBuffer(BufferImpl::get(buffer), (Pelk::BufferType::Flags)flags); }
	bool Device::flushBuffers(const Array<Buffer> &buffers, Buffer::Flags flags) {
		NORVANE_HANDLE_REQUIRE_CREATED(buffers);
		Pelk::Array<Pelk::Buffer*> objects = copyArray<Pelk::Buffer*>(buffers);
		return DeviceImpl::ref(*this).flushBuffers(objects.get(), objects.size(), (Pelk::BufferType::Flags)flags);
	}
	// Same operation for a braced list. The pointers go into the fixed array of MaxListSize
	// entries here, while the Array form above builds a Pelk::Array for them.
	bool Device::flushBuffers(const std::initializer_list<Buffer> &buffers, Buffer::Flags flags) {
		NORVANE_HANDLE_REQUIRE_CREATED(buffers);
		DevicePublic::List<Pelk::Buffer> list(buffers);
		return DeviceImpl::ref(*this).flushBuffers(list.values, list.size, (Pelk::BufferType::Flags)flags);
	}

	bool Device::setTexture(Texture &texture, const Origin &dest_origin, const Slice &dest_slice, const Image &image, const Slice &src_slice) {
		NORVANE_HANDLE_REQUIRE_CREATED(texture);
		return DeviceImpl::ref(*this).setTexture(TextureImpl::get(texture), origin_of(dest_origin), slice_of(dest_slice), ImageImpl::ref(image), slice_of(src_slice));
	}
	bool Device::setTexture(Texture &texture, const Origin &dest_origin, const Image &image) { NORVANE_HANDLE_REQUIRE_CREATED(texture); return DeviceImpl::ref(*this).setTexture(TextureImpl::get(texture), origin_of(dest_origin), ImageImpl::ref(image)); }
	bool Device::setTexture(Texture &texture, const Slice &dest_slice, const Image &image) { NORVANE_HANDLE_REQUIRE_CREATED(texture); return DeviceImpl::ref(*this).setTexture(TextureImpl::get(texture), slice_of(dest_slice), ImageImpl::ref(image)); }
	bool Device::setTexture(Texture &texture, const Image &image) { NORVANE_HANDLE_REQUIRE_CREATED(texture); return DeviceImpl::ref(*this).setTexture(TextureImpl::get(texture), ImageImpl::ref(image)); }
	// The order is turned round from setTexture(): the texture is now the source. The image is
	// taken by non-const reference because it is written.
	bool Device::getTexture(Texture &texture, const Slice &src_slice, Image &image, const Slice &dest_slice) { NORVANE_HANDLE_REQUIRE_CREATED(texture); return DeviceImpl::ref(*this).getTexture(TextureImpl::get(texture), slice_of(src_slice), ImageImpl::ref(image), slice_of(dest_slice)); }
	// The one slice here belongs to the image, not to the texture; the source slice is left to the
	// implementation.
	bool Device::getTexture(Texture &texture, Image &image, const Slice &dest_slice) { NORVANE_HANDLE_REQUIRE_CREATED(texture); return DeviceImpl::ref(*this).getTexture(TextureImpl::get(texture), ImageImpl::ref(image), slice_of(dest_slice)); }
	bool Device::getTexture(Texture &texture, Image &image) { NORVANE_HANDLE_REQUIRE_CREATED(texture); return DeviceImpl::ref(*this).getTexture(TextureImpl::get(texture), ImageImpl::ref(image)); }
	bool Device::copyTexture(Texture &texture, const Origin &dest_origin, const Slice &dest_slice, Texture &src, const Region &src_region, const Slice &src_slice) {
		NORVANE_HANDLE_REQUIRE_CREATED(texture, src);
		return DeviceImpl::ref(*this).copyTexture(TextureImpl::get(texture), origin_of(dest_origin), slice_of(dest_slice), TextureImpl::get(src), region_of(src_region), slice_of(src_slice));
	}
	// The copied extent comes from src_region alone, as the destination gives an origin and no
	// size.
	bool Device::copyTexture(Texture &texture, const Origin &dest_origin, Texture &src, const Region &src_region) { NORVANE_HANDLE_REQUIRE_CREATED(texture, src); return DeviceImpl::ref(*this).copyTexture(TextureImpl::get(texture), origin_of(dest_origin), TextureImpl::get(src), region_of(src_region)); }
	bool Device::copyTexture(Texture &texture, const Slice &dest_slice, Texture &src, const Slice &src_slice) { NORVANE_HANDLE_REQUIRE_CREATED(texture, src); return DeviceImpl::ref(*this).copyTexture(TextureImpl::get(texture), slice_of(dest_slice), TextureImpl::get(src), slice_of(src_slice)); }
	bool Device::copyTexture(Texture &texture, Texture &src) { NORVANE_HANDLE_REQUIRE_CREATED(texture, src); return DeviceImpl::ref(*this).copyTexture(TextureImpl::get(texture), TextureImpl::get(src)); }
	bool Device::clearTexture(Texture &texture, const Region &region, const Slice &slice, const void *src) { NORVANE_HANDLE_REQUIRE_CREATED(texture); return DeviceImpl::ref(*this).clearTexture(TextureImpl::get(texture), region_of(region), slice_of(slice), src); }
	bool Device::clearTexture(Texture &texture, const Region &region, const void *src) { NORVANE_HANDLE_REQUIRE_CREATED(texture); return DeviceImpl::ref(*this).clearTexture(TextureImpl::get(texture), region_of(region), src); }
	bool Device::clearTexture(Texture &texture, const Slice &slice, const void *src) { NORVANE_HANDLE_REQUIRE_CREATED(texture); return DeviceImpl::ref(*this).clearTexture(TextureImpl::get(texture), slice_of(slice), src); }
	bool Device::clearTexture(Texture &texture, const void *src) { NORVANE_HANDLE_REQUIRE_CREATED(texture); return DeviceImpl::ref(*this).clearTexture(TextureImpl::get(texture), src); }
	// regions and slices are separate arrays with separate counts. They are read in place, so each
	// pointer must lead to as many records as its count says.
	bool Device::bindTexture(Texture &texture, const Region *regions, uint32_t num_regions, const Slice *slices, uint32_t num_slices, bool commit, Fence &fence) {
		NORVANE_HANDLE_REQUIRE_CREATED(texture, fence);
		// No element is copied: the public arrays are read as Pelk records. The bit_cast
		// conversions above fail to build if the sizes differ, and so guarantee that element 1
		// starts at the same place in both layers.
		return DeviceImpl::ref(*this).bindTexture(TextureImpl::get(texture), reinterpret_cast<const Pelk::Region*>(regions), num_regions, reinterpret_cast<const Pelk::Slice*>(slices), num_slices, commit, FenceImpl::get(fence));
	}
	bool Device::bindTexture(Texture &texture, const Region *regions, uint32_t num_regions, const Slice *slices, uint32_t num_slices, bool commit) {
		NORVANE_HANDLE_REQUIRE_CREATED(texture);
		// The implementation takes the fence as its last argument, with null for a call without
		// one; this form therefore checks only the texture.
		return DeviceImpl::ref(*this).bindTexture(TextureImpl::get(texture), reinterpret_cast<const Pelk::Region*>(regions), num_regions, reinterpret_cast<const Pelk::Slice*>(slices), num_slices, commit, nullptr);
	}
	bool Device::bindTexture(Texture &texture, const Region &region, const Slice &slice, bool commit) { NORVANE_HANDLE_REQUIRE_CREATED(texture); return DeviceImpl::ref(*this).bindTexture(TextureImpl::get(texture), region_of(region), slice_of(slice), commit, nullptr); }
	bool Device::createMipmaps(Texture &texture, const Slice &slice) { NORVANE_HANDLE_REQUIRE_CREATED(texture); return DeviceImpl::ref(*this).createMipmaps(TextureImpl::get(texture), slice_of(slice)); }
	bool Device::createMipmaps(Texture &texture) { NORVANE_HANDLE_REQUIRE_CREATED(texture); return DeviceImpl::ref(*this).createMipmaps(TextureImpl::get(texture)); }
	bool Device::flushTexture(Texture &texture, const Slice &slice, Texture::Flags flags) { NORVANE_HANDLE_REQUIRE_CREATED(texture); return DeviceImpl::ref(*this).flushTexture(TextureImpl::get(texture), slice_of(slice), (Pelk::TextureType::Flags)flags); }
	bool Device::flushTexture(Texture &texture, Texture::Flags flags) { NORVANE_HANDLE_REQUIRE_CREATED(texture); return DeviceImpl::ref(*this).flushTexture(TextureImpl::get(texture), (Pelk::TextureType::Flags)flags); }
	bool Device::flushTextures(const Array<Texture> &textures, Texture::Flags flags) {
		NORVANE_HANDLE_REQUIRE_CREATED(textures);
		Pelk::Array<Pelk::Texture*> objects = copyArray<Pelk::Texture*>(textures);
		return DeviceImpl::ref(*this).flushTextures(objects.get(), objects.size(), (Pelk::TextureType::Flags)flags);
	}
	bool Device::flushTextures(const std::initializer_list<Texture> &textures, Texture::Flags flags) {
		NORVANE_HANDLE_REQUIRE_CREATED(textures);
		DevicePublic::List<Pelk::Texture> list(textures);
		return DeviceImpl::ref(*this).flushTextures(list.values, list.size, (Pelk::TextureType::Flags)flags);
	}

	// The tracing field is a handle in the public record and an object pointer in the Pelk one,
	// yet both must take the same place, in records of equal size. The check covers layout only;
	// setTracing() still translates the field.
	static_assert(sizeof(Tracing::Instance) == sizeof(Pelk::TracingType::Instance) && offsetof(Tracing::Instance, tracing) == offsetof(Pelk::TracingType::Instance, tracing), "Tracing::Instance: the layers differ");

	// Fills an instance structure from public records. instances must point to num_instances
	// records; with a count of 0 the loop is skipped and the device is called with an empty set.
	bool Device::setTracing(Tracing &tracing, const Tracing::Instance *instances, uint32_t num_instances) {
		NORVANE_HANDLE_REQUIRE({});
		// the instances are written before the structure is built: only an empty handle is refused
		if(!TracingImpl::get(tracing)) return handles_created(*this, __func__, tracing);
		// the records with the structures of their handles
		Pelk::ArrayStack<Pelk::TracingType::Instance, Pelk::Device::MaxListSize> records(num_instances);
		// Copied field by field because a block copy of the record would carry the public handle
		// into a field where the device expects its own object pointer.
		for(uint32_t i = 0; i < num_instances; i++) {
			const Tracing::Instance &src = instances[i];
			Pelk::TracingType::Instance &dest = records[i];
			// The byte count is the destination's, so both transform arrays must have the same
			// layout.
			memcpy(dest.transform, src.transform, sizeof(dest.transform));
			dest.data = src.data;
			dest.mask = src.mask;
			dest.flags = src.flags;
			dest.offset = src.offset;
			// The step that makes the copy necessary: PL() gives the implementation object behind
			// the handle.
			dest.tracing = PL(src.tracing);
		}
		return DeviceImpl::ref(*this).setTracing(TracingImpl::get(tracing), records.get(), num_instances);
	}
	bool Device::buildTracing(Tracing &tracing, Buffer &buffer, size_t offset, Tracing::Flags flags) { NORVANE_HANDLE_REQUIRE_CREATED(tracing, buffer); return DeviceImpl::ref(*this).buildTracing(TracingImpl::get(tracing), BufferImpl::get(buffer), offset, (Pelk::TracingType::Flags)flags); }
	// The short form fixes the offset in the buffer at 0 and otherwise makes the same call.
	bool Device::buildTracing(Tracing &tracing, Buffer &buffer, Tracing::Flags flags) { NORVANE_HANDLE_REQUIRE_CREATED(tracing, buffer); return DeviceImpl::ref(*this).buildTracing(TracingImpl::get(tracing), BufferImpl::get(buffer), 0, (Pelk::TracingType::Flags)flags); }
	bool Device::buildTracings(const Array<Tracing> &tracings, Buffer &buffer, size_t offset, Tracing::Flags flags) {
		NORVANE_HANDLE_REQUIRE_CREATED(tracings, buffer);
		Pelk::Array<Pelk::Tracing*> objects = copyArray<Pelk::Tracing*>(tracings);
		return DeviceImpl::ref(*this).buildTracings(objects.get(), objects.size(), BufferImpl::get(buffer), offset, (Pelk::TracingType::Flags)flags);
	}
	// This form has no offset parameter and passes 0, so a batch that must start elsewhere in the
	// buffer has to use the Array form.
	bool Device::buildTracings(const std::initializer_list<Tracing> &tracings, Buffer &buffer, Tracing::Flags flags) {
		NORVANE_HANDLE_REQUIRE_CREATED(tracings, buffer);
		DevicePublic::List<Pelk::Tracing> list(tracings);
		return DeviceImpl::ref(*this).buildTracings(list.values, list.size, BufferImpl::get(buffer), 0, (Pelk::TracingType::Flags)flags);
	}
	bool Device::copyTracing(Tracing &tracing, Buffer &buffer, size_t offset) { NORVANE_HANDLE_REQUIRE_CREATED(tracing, buffer); return DeviceImpl::ref(*this).copyTracing(TracingImpl::get(tracing), BufferImpl::get(buffer), offset); }
	// The stride is passed on untouched: laying the results out in the buffer is left to the
	// implementation, and this layer only unwraps the handles.
	bool Device::copyTracings(const Array<Tracing> &tracings, Buffer &buffer, size_t offset, size_t stride) {
		NORVANE_HANDLE_REQUIRE_CREATED(tracings, buffer);
		Pelk::Array<Pelk::Tracing*> objects = copyArray<Pelk::Tracing*>(tracings);
		return DeviceImpl::ref(*this).copyTracings(objects.get(), objects.size(), BufferImpl::get(buffer), offset, stride);
	}
	bool Device::copyTracings(const std::initializer_list<Tracing> &tracings, Buffer &buffer, size_t offset, size_t stride) {
		NORVANE_HANDLE_REQUIRE_CREATED(tracings, buffer);
		DevicePublic::List<Pelk::Tracing> list(tracings);
		return DeviceImpl::ref(*this).copyTracings(list.values, list.size, BufferImpl::get(buffer), offset, stride);
	}
	bool Device::flushTracing(Tracing &tracing) { NORVANE_HANDLE_REQUIRE_CREATED(tracing); return DeviceImpl::ref(*this).flushTracing(TracingImpl::get(tracing)); }
	bool Device::flushTracings(const Array<Tracing> &tracings) {
		NORVANE_HANDLE_REQUIRE_CREATED(tracings);
		Pelk::Array<Pelk::Tracing*> objects = copyArray<Pelk::Tracing*>(tracings);
		return DeviceImpl::ref(*this).flushTracings(objects.get(), objects.size());
	}
	bool Device::flushTracings(const std::initializer_list<Tracing> &tracings) {
		NORVANE_HANDLE_REQUIRE_CREATED(tracings);
		DevicePublic::List<Pelk::Tracing> list(tracings);
		return DeviceImpl::ref(*this).flushTracings(list.values, list.size);
	}

	// ownership passes to the table only when it stores the objects
	bool Device::setBufferTable(BufferTable &table, uint32_t index, Buffer &buffer, bool owner) {
		// Only the table is checked for being created. The buffer is passed on as its handle has
		// it, and whether it could be stored is reported by the result.
		NORVANE_HANDLE_REQUIRE_CREATED(table);
		bool ret = DeviceImpl::ref(*this).setBufferTable(BufferTableImpl::get(table), index, BufferImpl::get(buffer), owner);
		// The implementation is told about ownership first and the handle gives up its own only on
		// success. A refused buffer therefore stays with its handle; an accepted one belongs to
		// the table.
		if(ret && owner) DevicePublic::hand_over(buffer);
		return ret;
	}
	bool Device::setBufferTable(BufferTable &table, uint32_t index, const Array<Buffer> &buffers, bool owner) {
		NORVANE_HANDLE_REQUIRE_CREATED(table);
		Pelk::Array<Pelk::Buffer*> objects = copyArray<Pelk::Buffer*>(buffers);
		// Success is one answer for the whole list: with four handles, either all four are handed
		// over or none is.
		bool ret = DeviceImpl::ref(*this).setBufferTable(BufferTableImpl::get(table), index, objects.get(), objects.size(), owner);
		if(ret && owner) DevicePublic::hand_over(buffers);
		return ret;
	}
	bool Device::setTextureTable(TextureTable &table, uint32_t index, Texture &texture, bool owner) {
		NORVANE_HANDLE_REQUIRE_CREATED(table);
		bool ret = DeviceImpl::ref(*this).setTextureTable(TextureTableImpl::get(table), index, TextureImpl::get(texture), owner);
		// Without this step both the table and the handle would consider themselves owner, and the
		// texture would be deleted twice.
		if(ret && owner) DevicePublic::hand_over(texture);
		return ret;
	}
	bool Device::setTextureTable(TextureTable &table, uint32_t index, const Array<Texture> &textures, bool owner) {
		NORVANE_HANDLE_REQUIRE_CREATED(table);
		Pelk::Array<Pelk::Texture*> objects = copyArray<Pelk::Texture*>(textures);
		bool ret = DeviceImpl::ref(*this).setTextureTable(TextureTableImpl::get(table), index, objects.get(), objects.size(), owner);
		if(ret && owner) DevicePublic::hand_over(textures);
		return ret;
	}

	bool Device::beginQuery(Query &query) { NORVANE_HANDLE_REQUIRE_CREATED(query); return DeviceImpl::ref(*this).beginQuery(QueryImpl::get(query)); }
	// A void method has no result to return from the combined check, so the two tests are made
	// separately: first this device, then the query. __func__ passes this method's name along with
	// the query.
	void Device::endQuery(Query &query) { NORVANE_HANDLE_REQUIRE(); if(!handles_created(*this, __func__, query)) return; DeviceImpl::ref(*this).endQuery(QueryImpl::get(query)); }
	bool Device::copyQuery(Query &query, Buffer &buffer, size_t offset) { NORVANE_HANDLE_REQUIRE_CREATED(query, buffer); return DeviceImpl::ref(*this).copyQuery(QueryImpl::get(query), BufferImpl::get(buffer), offset); }
	bool Device::copyQueries(const Array<Query> &queries, Buffer &buffer, size_t offset, size_t stride) {
		NORVANE_HANDLE_REQUIRE_CREATED(queries, buffer);
		Pelk::Array<Pelk::Query*> objects = copyArray<Pelk::Query*>(queries);
		return DeviceImpl::ref(*this).copyQueries(objects.get(), objects.size(), BufferImpl::get(buffer), offset, stride);
	}
	bool Device::copyQueries(const std::initializer_list<Query> &queries, Buffer &buffer, size_t offset, size_t stride) {
		NORVANE_HANDLE_REQUIRE_CREATED(queries, buffer);
		DevicePublic::List<Pelk::Query> list(queries);
		return DeviceImpl::ref(*this).copyQueries(list.values, list.size, BufferImpl::get(buffer), offset, stride);
	}

	bool Device::waitFence(Fence &fence) { NORVANE_HANDLE_REQUIRE_CREATED(fence); return DeviceImpl::ref(*this).waitFence(FenceImpl::get(fence)); }
	bool Device::signalFence(Fence &fence) { NORVANE_HANDLE_REQUIRE_CREATED(fence); return DeviceImpl::ref(*this).signalFence(FenceImpl::get(fence)); }

	// Two devices take part, the one called on and the argument, and the check covers both before
	// either is used.
	bool Device::execute(Device &device) { NORVANE_HANDLE_REQUIRE_CREATED(device); return DeviceImpl::ref(*this).execute(DeviceImpl::get(device)); }
	bool Device::flip(Fence &fence) { NORVANE_HANDLE_REQUIRE_CREATED(fence); return DeviceImpl::ref(*this).flip(FenceImpl::get(fence)); }
	// Null stands for no fence, so this form asks only for a live device, whereas the form above
	// also needs a created fence.
	bool Device::flip() { NORVANE_HANDLE_REQUIRE({}); return DeviceImpl::ref(*this).flip(nullptr); }
	bool Device::flush() { NORVANE_HANDLE_REQUIRE({}); return DeviceImpl::ref(*this).flush(); }
	bool Device::finish() { NORVANE_HANDLE_REQUIRE({}); return DeviceImpl::ref(*this).finish(); }
	bool Device::check() { NORVANE_HANDLE_REQUIRE({}); return DeviceImpl::ref(*this).check(); }

	// The member pointer fixes the object type that release() unwraps to, and carries the device
	// call that is made between giving up ownership and destroying the record.
	void Device::releaseKernel(Kernel &kernel) { NORVANE_HANDLE_REQUIRE(); DevicePublic::release(DeviceImpl::ref(*this), kernel, &Pelk::Device::releaseKernel); }
	void Device::releasePipeline(Pipeline &pipeline) { NORVANE_HANDLE_REQUIRE(); DevicePublic::release(DeviceImpl::ref(*this), pipeline, &Pelk::Device::releasePipeline); }
	void Device::releaseTraversal(Traversal &traversal) { NORVANE_HANDLE_REQUIRE(); DevicePublic::release(DeviceImpl::ref(*this), traversal, &Pelk::Device::releaseTraversal); }
	// Release does not look at the owner flag: the object is passed to the device even when a
	// table has taken ownership, so a buffer handed over to a table should be left to that table.
	void Device::releaseBuffer(Buffer &buffer) { NORVANE_HANDLE_REQUIRE(); DevicePublic::release(DeviceImpl::ref(*this), buffer, &Pelk::Device::releaseBuffer); }
	void Device::releaseSampler(Sampler &sampler) { NORVANE_HANDLE_REQUIRE(); DevicePublic::release(DeviceImpl::ref(*this), sampler, &Pelk::Device::releaseSampler); }
	void Device::releaseTexture(Texture &texture) { NORVANE_HANDLE_REQUIRE(); DevicePublic::release(DeviceImpl::ref(*this), texture, &Pelk::Device::releaseTexture); }
	void Device::releaseTracing(Tracing &tracing) { NORVANE_HANDLE_REQUIRE(); DevicePublic::release(DeviceImpl::ref(*this), tracing, &Pelk::Device::releaseTracing); }
	// What becomes of the buffers in the table is decided by the implementation; this layer only
	// clears the table's own handle.
	void Device::releaseBufferTable(BufferTable &table) { NORVANE_HANDLE_REQUIRE(); DevicePublic::release(DeviceImpl::ref(*this), table, &Pelk::Device::releaseBufferTable); }
	void Device::releaseTextureTable(TextureTable &table) { NORVANE_HANDLE_REQUIRE(); DevicePublic::release(DeviceImpl::ref(*this), table, &Pelk::Device::releaseTextureTable); }

	/*
	 * shaders
	 */
	namespace DevicePublic {

		// Shader stages share their numbers in both layers, so one cast does for the shader
		// methods below.
		Pelk::ShaderType::Type type_of(Shader::Type type) { return (Pelk::ShaderType::Type)type; }

	} // namespace DevicePublic

	bool Device::hasShader(Shader::Type type) const { return DeviceImpl::ref(*this).hasShader(DevicePublic::type_of(type)); }

	Shader Device::createShader() { return owned<Shader>(DeviceImpl::ref(*this).createShader()); }
	// PL() passes the macros as the Pelk string behind the handle, unformatted. A plain text
	// literal picks the variadic form further down, since a pointer matches it without a
	// conversion to String.
	Shader Device::loadShader(Shader::Type type, const char *name, const String &macros) { return owned<Shader>(DeviceImpl::ref(*this).loadShader(DevicePublic::type_of(type), name, StringImpl::PL(macros))); }
	Shader Device::loadShaderGLSL(Shader::Type type, const char *name, const String &macros) { return owned<Shader>(DeviceImpl::ref(*this).loadShaderGLSL(DevicePublic::type_of(type), name, StringImpl::PL(macros))); }
	Shader Device::createShader(Shader::Type type, const char *src, const String &macros) { return owned<Shader>(DeviceImpl::ref(*this).createShader(DevicePublic::type_of(type), src, StringImpl::PL(macros))); }
	Shader Device::createShaderGLSL(Shader::Type type, const char *src, const String &macros) { return owned<Shader>(DeviceImpl::ref(*this).createShaderGLSL(DevicePublic::type_of(type), src, StringImpl::PL(macros))); }
	// Formats its extra arguments into the macro text and then makes the same call as the String
	// form. format has to be the last named parameter, because va_start() finds the extra
	// arguments from it.
	Shader Device::loadShader(Shader::Type type, const char *name, const char *format, ...) {
		va_list args;
		va_start(args, format);
		// Formatting is finished before va_end(), and the result is a String of its own, so
		// nothing refers to the argument list afterwards.
		Pelk::String macros = Pelk::format_stage_macros(format, args);
		va_end(args);
		return owned<Shader>(DeviceImpl::ref(*this).loadShader(DevicePublic::type_of(type), name, macros));
	}
	// The argument list is opened here and not in a shared variadic method, because a function
	// cannot forward its own variable arguments to another; only a va_list can go on, as it does
	// to format_stage_macros().
	Shader Device::loadShaderGLSL(Shader::Type type, const char *name, const char *format, ...) {
		va_list args;
		va_start(args, format);
		Pelk::String macros = Pelk::format_stage_macros(format, args);
		va_end(args);
		return owned<Shader>(DeviceImpl::ref(*this).loadShaderGLSL(DevicePublic::type_of(type), name, macros));
	}
	// The extra arguments must match what format asks for: they arrive without their types, small
	// integers as int and float as double.
	Shader Device::createShader(Shader::Type type, const char *src, const char *format, ...) {
		va_list args;
		va_start(args, format);
		Pelk::String macros = Pelk::format_stage_macros(format, args);
		va_end(args);
		return owned<Shader>(DeviceImpl::ref(*this).createShader(DevicePublic::type_of(type), src, macros));
	}
	Shader Device::createShaderGLSL(Shader::Type type, const char *src, const char *format, ...) {
		va_list args;
		va_start(args, format);
		// args is used up by this call and may not be read again without a new va_start().
		Pelk::String macros = Pelk::format_stage_macros(format, args);
		va_end(args);
		return owned<Shader>(DeviceImpl::ref(*this).createShaderGLSL(DevicePublic::type_of(type), src, macros));
	}
	// SPIR-V is already compiled, so there is no macro argument and no text to preprocess.
	Shader Device::loadShaderSPIRV(Shader::Type type, const char *name) { return owned<Shader>(DeviceImpl::ref(*this).loadShaderSPIRV(DevicePublic::type_of(type), name)); }
	Shader Device::createShaderSPIRV(Shader::Type type, const Array<uint32_t> &data) {
		// The words are copied into a Pelk array, the type the device takes, so what the device is
		// given does not depend on the caller's array.
		Pelk::Array<uint32_t> words = copyArray<uint32_t>(data);
		return owned<Shader>(DeviceImpl::ref(*this).createShaderSPIRV(DevicePublic::type_of(type), words));
	}

} // namespace Norvane
