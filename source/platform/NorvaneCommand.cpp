// Public Command: forwarding to the implementation recorder.
#include <cstddef>

#include "NorvanePlatformHandle.h"
#include "NorvaneCommandPelk.h"
#include "NorvanePipelinePelk.h"
#include "NorvaneRecorderBindings.h"

namespace Norvane {

	NORVANE_HANDLE_DEFINE_OPERATIONS(Command)

	// the rectangles pass through unchanged
	static_assert(sizeof(Viewport) == sizeof(Pelk::Viewport) && offsetof(Viewport, znear) == offsetof(Pelk::Viewport, znear) && offsetof(Viewport, zfar) == offsetof(Pelk::Viewport, zfar), "Viewport: the layers differ");
	// setScissors() casts a whole array of these, so the sizes count as much as the offsets: with
	// a larger Pelk record, element 1 would be read from the wrong place. A field changed in one
	// layer has to be changed in the other.
	static_assert(sizeof(Scissor) == sizeof(Pelk::Scissor) && offsetof(Scissor, width) == offsetof(Pelk::Scissor, width) && offsetof(Scissor, height) == offsetof(Pelk::Scissor, height), "Scissor: the layers differ");

	// The cast carries the number over unchanged, so both Platform enumerations must give the same
	// platform the same value.
	Platform Command::getPlatform() const { NORVANE_HANDLE_REQUIRE({}); return (Platform)CommandImpl::ref(*this).getPlatform(); }
	const char *Command::getPlatformName() const { NORVANE_HANDLE_REQUIRE({}); return CommandImpl::ref(*this).getPlatformName(); }
	uint32_t Command::getIndex() const { NORVANE_HANDLE_REQUIRE({}); return CommandImpl::ref(*this).getIndex(); }

	void Command::setPipeline(Pipeline &pipeline) { NORVANE_HANDLE_REQUIRE(); CommandImpl::ref(*this).setPipeline(PipelineImpl::get(pipeline)); }
	// NR() wraps the recorder's pointer in a public handle. The handles of newly created objects
	// are made with true as a second argument, for ownership; this one only reports the pipeline
	// and is made without it.
	Pipeline Command::getPipeline() const { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::NR(CommandImpl::ref(*this).getPipeline()); }

	void Command::setViewport(uint32_t index, const Viewport &viewport) { NORVANE_HANDLE_REQUIRE(); CommandImpl::ref(*this).setViewport(index, reinterpret_cast<const Pelk::Viewport&>(viewport)); }
	// The caller's array is read in place, without a copy: viewports must point to num_viewports
	// records, and the matching record sizes make element i the same viewport in both layers.
	void Command::setViewports(const Viewport *viewports, uint32_t num_viewports) { NORVANE_HANDLE_REQUIRE(); CommandImpl::ref(*this).setViewports(reinterpret_cast<const Pelk::Viewport*>(viewports), num_viewports); }
	void Command::setScissor(uint32_t index, const Scissor &scissor) { NORVANE_HANDLE_REQUIRE(); CommandImpl::ref(*this).setScissor(index, reinterpret_cast<const Pelk::Scissor&>(scissor)); }
	void Command::setScissors(const Scissor *scissors, uint32_t num_scissors) { NORVANE_HANDLE_REQUIRE(); CommandImpl::ref(*this).setScissors(reinterpret_cast<const Pelk::Scissor*>(scissors), num_scissors); }

	// the shared operations
	#define PELK_RECORDER_OPERATION(ret, name, params, args) NORVANE_RECORDER_OPERATION(Command, ret, name, params, args)
	// The shared list expands this once per list operation. Only name, type and size are used: the
	// same type name gives the public parameter and, with Pelk:: in front, the object passed on.
	// The other parameters are there because the list supplies them.
	#define PELK_RECORDER_LIST(ret, name, params, args, type, size) NORVANE_RECORDER_LIST(Command, name, type, Pelk::type, Pelk::size)
	#define PELK_RECORDER_BUFFERS(ret, name, params, args, size) NORVANE_RECORDER_BUFFERS(Command, name, Pelk::size)
	// Objects are pointers below the handle but references in the public signatures, so the shared
	// list writes an object parameter through this macro.
	#define PELK_RECORDER_OBJECT(type) type &
	#include <foundation/PelkRecorderOperations.inc>

	void *Command::getVertexData(uint32_t index, size_t size) { NORVANE_HANDLE_REQUIRE({}); return CommandImpl::ref(*this).getVertexData(index, size); }
	void Command::setVertexData(uint32_t index, const void *src, size_t size) { NORVANE_HANDLE_REQUIRE(); CommandImpl::ref(*this).setVertexData(index, src, size); }
	void Command::setVertexBuffer(uint32_t index, Buffer &buffer, size_t offset) { NORVANE_HANDLE_REQUIRE(); CommandImpl::ref(*this).setVertexBuffer(index, BufferImpl::get(buffer), offset); }
	// Compute has no counterpart to this list operation, so it is written by hand, with the macro
	// the shared operations use and NumAttributes as its size.
	NORVANE_RECORDER_BUFFERS(Command, setVertexBuffers, Pelk::NumAttributes)
	void Command::setVertexOffset(uint32_t index, size_t offset, bool relative) { NORVANE_HANDLE_REQUIRE(); CommandImpl::ref(*this).setVertexOffset(index, offset, relative); }

	void *Command::getIndexData(Format format, size_t size) { NORVANE_HANDLE_REQUIRE({}); return CommandImpl::ref(*this).getIndexData((Pelk::Format)format, size); }
	void Command::setIndexData(Format format, const void *src, size_t size) { NORVANE_HANDLE_REQUIRE(); CommandImpl::ref(*this).setIndexData((Pelk::Format)format, src, size); }
	void Command::setIndexBuffer(Format format, Buffer &buffer, size_t offset) { NORVANE_HANDLE_REQUIRE(); CommandImpl::ref(*this).setIndexBuffer((Pelk::Format)format, BufferImpl::get(buffer), offset); }
	void Command::setIndexOffset(size_t offset, bool relative) { NORVANE_HANDLE_REQUIRE(); CommandImpl::ref(*this).setIndexOffset(offset, relative); }

	// bit_cast copies the colour by value and does not compile if the two Color types differ in
	// size, which makes a separate size assertion needless.
	void Command::setBlendColor(const Color &color) { NORVANE_HANDLE_REQUIRE(); CommandImpl::ref(*this).setBlendColor(std::bit_cast<Pelk::Color>(color)); }
	void Command::setBlendColor(float32_t r, float32_t g, float32_t b, float32_t a) { NORVANE_HANDLE_REQUIRE(); CommandImpl::ref(*this).setBlendColor(r, g, b, a); }
	void Command::setStencilRef(uint32_t ref) { NORVANE_HANDLE_REQUIRE(); CommandImpl::ref(*this).setStencilRef(ref); }

	void Command::drawArrays(uint32_t num_vertices, uint32_t base_vertex) { NORVANE_HANDLE_REQUIRE(); CommandImpl::ref(*this).drawArrays(num_vertices, base_vertex); }
	void Command::drawArraysInstanced(uint32_t num_vertices, uint32_t base_vertex, uint32_t num_instances, uint32_t base_instance) { NORVANE_HANDLE_REQUIRE(); CommandImpl::ref(*this).drawArraysInstanced(num_vertices, base_vertex, num_instances, base_instance); }
	void Command::drawArraysIndirect(uint32_t num_draws, size_t stride) { NORVANE_HANDLE_REQUIRE(); CommandImpl::ref(*this).drawArraysIndirect(num_draws, stride); }
	void Command::drawArraysIndirect(Buffer &buffer, size_t offset, uint32_t num_draws, size_t stride) { NORVANE_HANDLE_REQUIRE(); CommandImpl::ref(*this).drawArraysIndirect(BufferImpl::get(buffer), offset, num_draws, stride); }
	void Command::drawElements(uint32_t num_indices, uint32_t base_index, int32_t base_vertex) { NORVANE_HANDLE_REQUIRE(); CommandImpl::ref(*this).drawElements(num_indices, base_index, base_vertex); }
	void Command::drawElementsInstanced(uint32_t num_indices, uint32_t base_index, uint32_t num_instances) { NORVANE_HANDLE_REQUIRE(); CommandImpl::ref(*this).drawElementsInstanced(num_indices, base_index, num_instances); }
	// The third argument changes meaning between the two overloads. drawElementsInstanced(36, 0,
	// 4) passes 4 as num_instances, while drawElementsInstanced(36, 0, 4, 10, 0) passes 4 as
	// base_vertex and 10 as num_instances. base_vertex is signed here, so an index can be shifted
	// down as well as up.
	void Command::drawElementsInstanced(uint32_t num_indices, uint32_t base_index, int32_t base_vertex, uint32_t num_instances, uint32_t base_instance) { NORVANE_HANDLE_REQUIRE(); CommandImpl::ref(*this).drawElementsInstanced(num_indices, base_index, base_vertex, num_instances, base_instance); }
	void Command::drawElementsIndirect(uint32_t num_draws, size_t stride) { NORVANE_HANDLE_REQUIRE(); CommandImpl::ref(*this).drawElementsIndirect(num_draws, stride); }
	// Names the buffer and offset holding the draw records; the overload without them passes only
	// the count and stride and leaves the source of the records to the recorder.
	void Command::drawElementsIndirect(Buffer &buffer, size_t offset, uint32_t num_draws, size_t stride) { NORVANE_HANDLE_REQUIRE(); CommandImpl::ref(*this).drawElementsIndirect(BufferImpl::get(buffer), offset, num_draws, stride); }
	void Command::drawMesh(uint32_t width, uint32_t height, uint32_t depth) { NORVANE_HANDLE_REQUIRE(); CommandImpl::ref(*this).drawMesh(width, height, depth); }
	void Command::drawMeshIndirect(uint32_t num_draws, size_t stride) { NORVANE_HANDLE_REQUIRE(); CommandImpl::ref(*this).drawMeshIndirect(num_draws, stride); }
	void Command::drawMeshIndirect(Buffer &buffer, size_t offset, uint32_t num_draws, size_t stride) { NORVANE_HANDLE_REQUIRE(); CommandImpl::ref(*this).drawMeshIndirect(BufferImpl::get(buffer), offset, num_draws, stride); }

} // namespace Norvane
