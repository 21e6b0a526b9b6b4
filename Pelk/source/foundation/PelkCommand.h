// The draw recorder every back end with graphics implements: a pipeline,
// viewports and scissors, the resources of its binding slots, vertex, index
// and indirect data, then draws into one render target between its begin and
// end. The virtual operations, in this order, are the slot layout of every
// back end's recorder. Viewport and Scissor, the rectangles of rendering,
// have the same layout in the public layer.
#pragma once

#include <math/PelkColor.h>

#include "PelkCompute.h"

namespace Pelk {

	class Pipeline;

	/// Rectangle in target pixels with its depth range.
	struct Viewport {
		Viewport() = default;
		Viewport(float32_t width, float32_t height) : width(width), height(height) {}
		Viewport(float32_t x, float32_t y, float32_t width, float32_t height) : x(x), y(y), width(width), height(height) {}
		Viewport(float32_t x, float32_t y, float32_t width, float32_t height, float32_t znear, float32_t zfar) : x(x), y(y), width(width), height(height), znear(znear), zfar(zfar) {}

		float32_t getLeft() const { return x; }
		float32_t getBottom() const { return y; }
		float32_t getRight() const { return x + width; }
		float32_t getTop() const { return y + height; }

		float32_t x = 0.0f;
		float32_t y = 0.0f;
		float32_t width = 1.0f;
		float32_t height = 1.0f;
		float32_t znear = 0.0f;
		float32_t zfar = 1.0f;
	};

	/// Rectangle in target pixels; the default one bounds nothing.
	struct Scissor {
		Scissor() = default;
		Scissor(int32_t width, int32_t height) : width(width), height(height) {}
		Scissor(int32_t x, int32_t y, int32_t width, int32_t height) : x(x), y(y), width(width), height(height) {}

		int32_t getLeft() const { return x; }
		int32_t getBottom() const { return y; }
		int32_t getRight() const { return x + width; }
		int32_t getTop() const { return y + height; }

		int32_t x = 0;
		int32_t y = 0;
		int32_t width = 32767;
		int32_t height = 32767;
	};

	class Command : public PlatformBase {
	public:
		explicit Command(uint32_t index) : PlatformBase(index) {}
		virtual ~Command();

		virtual Platform getPlatform() const override = 0;

		/// Its declared counts bound every later binding, viewport and vertex index; null clears it.
		virtual void setPipeline(Pipeline *pipeline) = 0;
		virtual const Pipeline *getPipeline() const = 0;

		virtual void setViewport(uint32_t index, const Viewport &viewport) = 0;
		virtual void setViewports(const Viewport *viewports, uint32_t num_viewports) = 0;
		/// The pipeline must have its scissor test enabled.
		virtual void setScissor(uint32_t index, const Scissor &scissor) = 0;
		virtual void setScissors(const Scissor *scissors, uint32_t num_scissors) = 0;

		// bindings, shared with the compute recorder in this order
		#define PELK_RECORDER_BINDING(ret, name, params, args) virtual ret name params = 0;
		#include "PelkRecorderOperations.inc"

		virtual void *getVertexData(uint32_t index, size_t size) = 0;
		virtual void setVertexData(uint32_t index, const void *src, size_t size) = 0;
		virtual void setVertexBuffer(uint32_t index, Buffer *buffer, size_t offset) = 0;
		virtual void setVertexBuffers(uint32_t index, Buffer **buffers, uint32_t num_buffers, const size_t *offsets) = 0;
		virtual void setVertexOffset(uint32_t index, size_t offset, bool relative) = 0;

		/// FormatRu16 or FormatRu32; the index shift becomes 0.
		virtual void *getIndexData(Format format, size_t size) = 0;
		virtual void setIndexData(Format format, const void *src, size_t size) = 0;
		/// offset in bytes, applied as a first-index shift of offset / index size.
		virtual void setIndexBuffer(Format format, Buffer *buffer, size_t offset) = 0;
		virtual void setIndexOffset(size_t offset, bool relative) = 0;

		// indirect records of 4 u32 (arrays), 5 words (elements) or 3 group counts (mesh)
		#define PELK_RECORDER_INDIRECT(ret, name, params, args) virtual ret name params = 0;
		#include "PelkRecorderOperations.inc"

		virtual void setBlendColor(const Color &color) = 0;
		virtual void setStencilRef(uint32_t ref) = 0;

		virtual void drawArrays(uint32_t num_vertices, uint32_t base_vertex) = 0;
		virtual void drawArraysInstanced(uint32_t num_vertices, uint32_t base_vertex, uint32_t num_instances, uint32_t base_instance) = 0;
		virtual void drawArraysIndirect(uint32_t num_draws, size_t stride) = 0;
		/// The draw count is the u32 at offset in buffer, at most num_draws.
		virtual void drawArraysIndirect(Buffer *buffer, size_t offset, uint32_t num_draws, size_t stride) = 0;
		virtual void drawElements(uint32_t num_indices, uint32_t base_index, int32_t base_vertex) = 0;
		virtual void drawElementsInstanced(uint32_t num_indices, uint32_t base_index, uint32_t num_instances) = 0;
		virtual void drawElementsInstanced(uint32_t num_indices, uint32_t base_index, int32_t base_vertex, uint32_t num_instances, uint32_t base_instance) = 0;
		virtual void drawElementsIndirect(uint32_t num_draws, size_t stride) = 0;
		virtual void drawElementsIndirect(Buffer *buffer, size_t offset, uint32_t num_draws, size_t stride) = 0;
		virtual void drawMesh(uint32_t width, uint32_t height, uint32_t depth) = 0;
		virtual void drawMeshIndirect(uint32_t num_draws, size_t stride) = 0;
		virtual void drawMeshIndirect(Buffer *buffer, size_t offset, uint32_t num_draws, size_t stride) = 0;

		// conditional and query sections
		#define PELK_RECORDER_SECTION(ret, name, params, args) virtual ret name params = 0;
		#include "PelkRecorderOperations.inc"

		// Convenience forms: lists copied into arrays of the kind's capacity.

		#define PELK_RECORDER_LIST(ret, name, params, args, type, size) void name(uint32_t index, const InitializerList<type*> &objects);
		#define PELK_RECORDER_BUFFERS(ret, name, params, args, size) void name(uint32_t index, const InitializerList<Buffer*> &buffers); void name(uint32_t index, const InitializerList<Buffer*> &buffers, const InitializerList<size_t> &offsets);
		#include "PelkRecorderOperations.inc"
		void setVertexBuffers(uint32_t index, const InitializerList<Buffer*> &buffers);
		void setVertexBuffers(uint32_t index, const InitializerList<Buffer*> &buffers, const InitializerList<size_t> &offsets);

		void setBlendColor(float32_t r, float32_t g, float32_t b, float32_t a);

	private:
		Command(const Command&) = delete;
		Command &operator=(const Command&) = delete;
	};

} // namespace Pelk
