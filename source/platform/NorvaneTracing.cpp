// Public Tracing: forwarding to the implementation object.
#include <base/NorvaneEnumPelk.h>

#include "NorvanePlatformHandle.h"
#include "NorvaneBufferPelk.h"
#include "NorvaneTracingPelk.h"

namespace Norvane {

	// Gives callers the public Tracing handle over Pelk::Tracing, which describes instances,
	// triangles or bounds through buffers. A method applies the handle guard, turns Buffer handles
	// into implementation pointers and enumerations into their equal numbers, and makes one call
	// on the object behind the handle. Geometry is described by add calls that take the full
	// layout, then adjusted by index through the set calls; instances and the indirect buffer have
	// no index. Buffers come back as new public handles, and sizes, counts and offsets as plain
	// numbers. Nothing is remembered in this layer.
	NORVANE_HANDLE_DEFINE_OPERATIONS(Tracing)

	namespace {

		using Impl = Pelk::Tracing;

		// One message serves both enumerations, so a failure here means comparing the types as
		// well as the flags.
		static_assert((uint32_t)Tracing::NumTypes == (uint32_t)Impl::NumTypes && (uint32_t)Tracing::FlagFastTrace == (uint32_t)Impl::FlagFastTrace && (uint32_t)Tracing::NumFlags == (uint32_t)Impl::NumFlags, "Tracing: the layers differ");
		// No method below converts an Instance, so no cast would reveal a difference in layout.
		// The size and the position of the tracing member are therefore compared here; an edit to
		// the structure must be made in both layers.
		static_assert(sizeof(Tracing::Instance) == sizeof(Impl::Instance) && offsetof(Tracing::Instance, tracing) == offsetof(Impl::Instance, tracing), "Tracing::Instance: the layers differ");
		// the enumerations cast between the layers, value by value
		NORVANE_SAME_ENUM(Tracing::Type, Pelk::Tracing::Type, TypeUnknown, TypeInstance, TypeTriangle, TypeBound, NumTypes);
		// The implementation's flags are named through TracingType but cast through Impl::Flags
		// below. Combinations are cast whole, so FlagUpdate | FlagCompact keeps its meaning only
		// while the single values agree.
		NORVANE_SAME_ENUM(Tracing::Flags, Pelk::TracingType::Flags, FlagNone, FlagInfo, FlagUpdate, FlagCompact, FlagTransparent, FlagFastBuild, FlagFastTrace, DefaultFlags, NumFlags);

		// The anonymous namespace keeps this helper local to its source file, so a function of the
		// same name elsewhere does not clash at link time.
		String copy_string(const Pelk::String &s) { return String(s.get(), s.size()); }

	} // namespace

	Platform Tracing::getPlatform() const { NORVANE_HANDLE_REQUIRE({}); return (Platform)TracingImpl::ref(*this).getPlatform(); }
	String Tracing::getName() const { NORVANE_HANDLE_REQUIRE({}); return copy_string(TracingImpl::ref(*this).getName()); }
	String Tracing::getDescription() const { NORVANE_HANDLE_REQUIRE({}); return copy_string(TracingImpl::ref(*this).getDescription()); }
	// Takes only the type and flags. Vertices, indices, bounds and instances are supplied by
	// separate calls.
	bool Tracing::create(Type type, Flags flags) { NORVANE_HANDLE_REQUIRE({}); return TracingImpl::ref(*this).create((Impl::Type)type, (Impl::Flags)flags); }
	const char *Tracing::getTypeName() const { NORVANE_HANDLE_REQUIRE({}); return TracingImpl::ref(*this).getTypeName(); }
	// Needs no object, so it can name a type without a created Tracing and has no guard.
	const char *Tracing::getTypeName(Type type) { return Impl::getTypeName((Impl::Type)type); }
	// The guard tests the handle being changed, not the one being read; the source is passed as
	// the pointer that get returns for it.
	void Tracing::setParameters(const Tracing &tracing) { NORVANE_HANDLE_REQUIRE(); TracingImpl::ref(*this).setParameters(TracingImpl::get(tracing)); }
	const char *Tracing::getPlatformName() const { NORVANE_HANDLE_REQUIRE({}); return TracingImpl::ref(*this).getPlatformName(); }
	uint32_t Tracing::getIndex() const { NORVANE_HANDLE_REQUIRE({}); return TracingImpl::ref(*this).getIndex(); }
	void Tracing::clear() { NORVANE_HANDLE_REQUIRE(); TracingImpl::ref(*this).clear(); }
	bool Tracing::isCreated() const { NORVANE_HANDLE_REQUIRE({}); return TracingImpl::ref(*this).isCreated(); }
	bool Tracing::isBuilt() const { NORVANE_HANDLE_REQUIRE({}); return TracingImpl::ref(*this).isBuilt(); }
	void Tracing::setName(const char *name) { NORVANE_HANDLE_REQUIRE(); TracingImpl::ref(*this).setName(name); }
	Tracing::Type Tracing::getType() const { NORVANE_HANDLE_REQUIRE({}); return (Type)TracingImpl::ref(*this).getType(); }
	bool Tracing::isInstanceType() const { NORVANE_HANDLE_REQUIRE({}); return TracingImpl::ref(*this).isInstanceType(); }
	bool Tracing::isTriangleType() const { NORVANE_HANDLE_REQUIRE({}); return TracingImpl::ref(*this).isTriangleType(); }
	bool Tracing::isBoundType() const { NORVANE_HANDLE_REQUIRE({}); return TracingImpl::ref(*this).isBoundType(); }
	bool Tracing::isGeometryType() const { NORVANE_HANDLE_REQUIRE({}); return TracingImpl::ref(*this).isGeometryType(); }
	uint32_t Tracing::getNumGeometries() const { NORVANE_HANDLE_REQUIRE({}); return TracingImpl::ref(*this).getNumGeometries(); }
	// Sets count, buffer and offset in one call.
	void Tracing::setInstanceBuffer(uint32_t num_instances, Buffer & buffer, size_t offset) { NORVANE_HANDLE_REQUIRE(); TracingImpl::ref(*this).setInstanceBuffer(num_instances, BufferImpl::get(buffer), offset); }
	// Carries no count, so a caller whose number of instances changes with the buffer must use the
	// overload above or call setNumInstances too.
	void Tracing::setInstanceBuffer(Buffer & buffer, size_t offset) { NORVANE_HANDLE_REQUIRE(); TracingImpl::ref(*this).setInstanceBuffer(BufferImpl::get(buffer), offset); }
	void Tracing::setNumInstances(uint32_t num_instances) { NORVANE_HANDLE_REQUIRE(); TracingImpl::ref(*this).setNumInstances(num_instances); }
	uint32_t Tracing::getNumInstances() const { NORVANE_HANDLE_REQUIRE({}); return TracingImpl::ref(*this).getNumInstances(); }
	// The implementation's pointer is returned as a public Buffer by value; an empty Tracing
	// handle gives an empty Buffer.
	Buffer Tracing::getInstanceBuffer() const { NORVANE_HANDLE_REQUIRE({}); return BufferImpl::NR(TracingImpl::ref(*this).getInstanceBuffer()); }
	size_t Tracing::getInstanceOffset() const { NORVANE_HANDLE_REQUIRE({}); return TracingImpl::ref(*this).getInstanceOffset(); }
	void Tracing::setIndirectBuffer(Buffer & buffer, size_t offset) { NORVANE_HANDLE_REQUIRE(); TracingImpl::ref(*this).setIndirectBuffer(BufferImpl::get(buffer), offset); }
	Buffer Tracing::getIndirectBuffer() const { NORVANE_HANDLE_REQUIRE({}); return BufferImpl::NR(TracingImpl::ref(*this).getIndirectBuffer()); }
	size_t Tracing::getIndirectOffset() const { NORVANE_HANDLE_REQUIRE({}); return TracingImpl::ref(*this).getIndirectOffset(); }
	// The buffer is taken by value while setVertexBuffer takes a non-const reference. A temporary,
	// such as the result of getVertexBuffer(0), can therefore be passed here but not to
	// setVertexBuffer. The returned number comes from the implementation, or is 0 when the handle
	// is empty.
	uint32_t Tracing::addVertexBuffer(uint32_t num_vertices, Format format, size_t stride, Buffer buffer, size_t offset) { NORVANE_HANDLE_REQUIRE({}); return TracingImpl::ref(*this).addVertexBuffer(num_vertices, (Pelk::Format)format, stride, BufferImpl::get(buffer), offset); }
	// Format and stride are not parameters here, so the new buffer has to hold vertices in the
	// layout given to addVertexBuffer.
	void Tracing::setVertexBuffer(uint32_t index, uint32_t num_vertices, Buffer & buffer, size_t offset) { NORVANE_HANDLE_REQUIRE(); TracingImpl::ref(*this).setVertexBuffer(index, num_vertices, BufferImpl::get(buffer), offset); }
	// The number after the index is absent, so this call passes no new vertex count;
	// setNumVertices does that alone.
	void Tracing::setVertexBuffer(uint32_t index, Buffer & buffer, size_t offset) { NORVANE_HANDLE_REQUIRE(); TracingImpl::ref(*this).setVertexBuffer(index, BufferImpl::get(buffer), offset); }
	void Tracing::setNumVertices(uint32_t index, uint32_t num_vertices) { NORVANE_HANDLE_REQUIRE(); TracingImpl::ref(*this).setNumVertices(index, num_vertices); }
	uint32_t Tracing::getNumVertices(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return TracingImpl::ref(*this).getNumVertices(index); }
	Format Tracing::getVertexFormat(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return (Format)TracingImpl::ref(*this).getVertexFormat(index); }
	uint32_t Tracing::getVertexStride(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return TracingImpl::ref(*this).getVertexStride(index); }
	Buffer Tracing::getVertexBuffer(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return BufferImpl::NR(TracingImpl::ref(*this).getVertexBuffer(index)); }
	size_t Tracing::getVertexOffset(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return TracingImpl::ref(*this).getVertexOffset(index); }
	// Takes a format but no stride, unlike the vertex version: indices are described by their
	// format alone.
	uint32_t Tracing::addIndexBuffer(uint32_t num_indices, Format format, Buffer buffer, size_t offset) { NORVANE_HANDLE_REQUIRE({}); return TracingImpl::ref(*this).addIndexBuffer(num_indices, (Pelk::Format)format, BufferImpl::get(buffer), offset); }
	// The first number selects the index buffer and the second counts its indices:
	// setIndexBuffer(0, 36, buffer, 0) addresses entry 0 and gives it 36 indices. Both are
	// uint32_t, so the compiler will not notice if they are swapped.
	void Tracing::setIndexBuffer(uint32_t index, uint32_t num_indices, Buffer & buffer, size_t offset) { NORVANE_HANDLE_REQUIRE(); TracingImpl::ref(*this).setIndexBuffer(index, num_indices, BufferImpl::get(buffer), offset); }
	void Tracing::setIndexBuffer(uint32_t index, Buffer & buffer, size_t offset) { NORVANE_HANDLE_REQUIRE(); TracingImpl::ref(*this).setIndexBuffer(index, BufferImpl::get(buffer), offset); }
	void Tracing::setNumIndices(uint32_t index, uint32_t num_indices) { NORVANE_HANDLE_REQUIRE(); TracingImpl::ref(*this).setNumIndices(index, num_indices); }
	uint32_t Tracing::getNumIndices(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return TracingImpl::ref(*this).getNumIndices(index); }
	Format Tracing::getIndexFormat(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return (Format)TracingImpl::ref(*this).getIndexFormat(index); }
	Buffer Tracing::getIndexBuffer(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return BufferImpl::NR(TracingImpl::ref(*this).getIndexBuffer(index)); }
	size_t Tracing::getIndexOffset(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return TracingImpl::ref(*this).getIndexOffset(index); }
	// Bounds are described by a stride and no format, the reverse of index buffers.
	uint32_t Tracing::addBoundBuffer(uint32_t num_bounds, size_t stride, Buffer buffer, size_t offset) { NORVANE_HANDLE_REQUIRE({}); return TracingImpl::ref(*this).addBoundBuffer(num_bounds, stride, BufferImpl::get(buffer), offset); }
	// The stride is not passed again, so the replacement buffer must be spaced as it was when the
	// bounds were added.
	void Tracing::setBoundBuffer(uint32_t index, uint32_t num_bounds, Buffer & buffer, size_t offset) { NORVANE_HANDLE_REQUIRE(); TracingImpl::ref(*this).setBoundBuffer(index, num_bounds, BufferImpl::get(buffer), offset); }
	void Tracing::setBoundBuffer(uint32_t index, Buffer & buffer, size_t offset) { NORVANE_HANDLE_REQUIRE(); TracingImpl::ref(*this).setBoundBuffer(index, BufferImpl::get(buffer), offset); }
	void Tracing::setNumBounds(uint32_t index, uint32_t num_bounds) { NORVANE_HANDLE_REQUIRE(); TracingImpl::ref(*this).setNumBounds(index, num_bounds); }
	uint32_t Tracing::getNumBounds(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return TracingImpl::ref(*this).getNumBounds(index); }
	uint32_t Tracing::getBoundStride(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return TracingImpl::ref(*this).getBoundStride(index); }
	Buffer Tracing::getBoundBuffer(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return BufferImpl::NR(TracingImpl::ref(*this).getBoundBuffer(index)); }
	size_t Tracing::getBoundOffset(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return TracingImpl::ref(*this).getBoundOffset(index); }
	// An empty handle gives 0 here and in the size queries below, so test the handle where 0 must
	// be told apart from a real answer.
	uint64_t Tracing::getTracingAddress() const { NORVANE_HANDLE_REQUIRE({}); return TracingImpl::ref(*this).getTracingAddress(); }
	size_t Tracing::getBuildSize() const { NORVANE_HANDLE_REQUIRE({}); return TracingImpl::ref(*this).getBuildSize(); }
	size_t Tracing::getUpdateSize() const { NORVANE_HANDLE_REQUIRE({}); return TracingImpl::ref(*this).getUpdateSize(); }
	size_t Tracing::getMemory() const { NORVANE_HANDLE_REQUIRE({}); return TracingImpl::ref(*this).getMemory(); }

} // namespace Norvane
