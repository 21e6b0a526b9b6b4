// Command: records draws into one render target between its begin and end:
// a pipeline, viewports and scissors, the resources of its binding slots,
// vertex, index and indirect data, then draws. Made by a Device. Viewport and
// Scissor are the rectangles of rendering, in target pixels.
#pragma once

#include <initializer_list>

#include <core/NorvaneArray.h>
#include <core/NorvaneHandle.h>
#include <format/NorvaneFormat.h>
#include <math/NorvaneColor.h>

#include "NorvaneBuffer.h"
#include "NorvanePipeline.h"
#include "NorvanePlatform.h"
#include "NorvaneQuery.h"
#include "NorvaneSampler.h"
#include "NorvaneTexture.h"
#include "NorvaneTracing.h"

namespace Norvane {

	/// Rectangle with its depth range; the default is the unit square over depth 0 to 1.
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

	/// Rectangle; the default one (32767 square at the origin) bounds nothing.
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

	class NORVANE_API Command {
		NORVANE_HANDLE_VIRTUAL(Command)

		Platform getPlatform() const;
		const char *getPlatformName() const;
		uint32_t getIndex() const;

		/// Its declared counts bound every later binding, viewport and vertex index.
		void setPipeline(Pipeline &pipeline);
		Pipeline getPipeline() const;

		void setViewport(uint32_t index, const Viewport &viewport);
		void setViewports(const Viewport *viewports, uint32_t num_viewports);
		/// The pipeline must have its scissor test enabled.
		void setScissor(uint32_t index, const Scissor &scissor);
		void setScissors(const Scissor *scissors, uint32_t num_scissors);

		// Bindings: an empty handle unbinds. Lists hold at most 16 samplers,
		// 32 textures, 16 surface textures, 16 uniform and 32 storage buffers,
		// 8 tracings, texel buffers and tables of each kind.

		void setSampler(uint32_t index, Sampler &sampler);
		void setSamplers(uint32_t index, const Array<Sampler> &samplers);
		void setSamplers(uint32_t index, const std::initializer_list<Sampler> &samplers);
		void setTexture(uint32_t index, Texture &texture);
		void setTexture(uint32_t index, Texture &texture, const Slice &slice);
		void setTextures(uint32_t index, const Array<Texture> &textures);
		void setTextures(uint32_t index, const std::initializer_list<Texture> &textures);
		void setSurfaceTexture(uint32_t index, Texture &texture);
		void setSurfaceTexture(uint32_t index, Texture &texture, const Slice &slice, Format format);
		void setSurfaceTextures(uint32_t index, const Array<Texture> &textures);
		void setSurfaceTextures(uint32_t index, const std::initializer_list<Texture> &textures);
		/// Transient memory of the frame, filled before the next draw; null when none is left.
		void *getUniformData(uint32_t index, size_t size);
		void setUniformData(uint32_t index, const void *src, size_t size);
		/// A size of 0 binds up to the buffer's end.
		void setUniformBuffer(uint32_t index, Buffer &buffer, size_t offset, size_t size);
		void setUniformBuffers(uint32_t index, const Array<Buffer> &buffers);
		void setUniformBuffers(uint32_t index, const Array<Buffer> &buffers, const Array<size_t> &offsets);
		void setUniformBuffers(uint32_t index, const std::initializer_list<Buffer> &buffers);
		void setUniformBuffers(uint32_t index, const std::initializer_list<Buffer> &buffers, const std::initializer_list<size_t> &offsets);
		void setUniformOffset(uint32_t index, size_t offset, bool relative = false);
		void *getStorageData(uint32_t index, size_t size);
		void setStorageData(uint32_t index, const void *src, size_t size);
		void setStorageBuffer(uint32_t index, Buffer &buffer, size_t offset, size_t size);
		void setStorageBuffers(uint32_t index, const Array<Buffer> &buffers);
		void setStorageBuffers(uint32_t index, const Array<Buffer> &buffers, const Array<size_t> &offsets);
		void setStorageBuffers(uint32_t index, const std::initializer_list<Buffer> &buffers);
		void setStorageBuffers(uint32_t index, const std::initializer_list<Buffer> &buffers, const std::initializer_list<size_t> &offsets);
		void setStorageOffset(uint32_t index, size_t offset, bool relative = false);
		void setTracing(uint32_t index, Tracing &tracing);
		void setTracings(uint32_t index, const Array<Tracing> &tracings);
		void setTracings(uint32_t index, const std::initializer_list<Tracing> &tracings);
		void setTexelBuffer(uint32_t index, Buffer &buffer);
		void setTexelBuffers(uint32_t index, const Array<Buffer> &buffers);
		void setTexelBuffers(uint32_t index, const std::initializer_list<Buffer> &buffers);
		void setTextureTable(uint32_t index, TextureTable &table);
		void setTextureTables(uint32_t index, const Array<TextureTable> &tables);
		void setTextureTables(uint32_t index, const std::initializer_list<TextureTable> &tables);
		void setStorageTable(uint32_t index, BufferTable &table);
		void setStorageTables(uint32_t index, const Array<BufferTable> &tables);
		void setStorageTables(uint32_t index, const std::initializer_list<BufferTable> &tables);

		/// Vertex buffer lists hold up to 16.
		void *getVertexData(uint32_t index, size_t size);
		void setVertexData(uint32_t index, const void *src, size_t size);
		void setVertexBuffer(uint32_t index, Buffer &buffer, size_t offset = 0);
		void setVertexBuffers(uint32_t index, const Array<Buffer> &buffers);
		void setVertexBuffers(uint32_t index, const Array<Buffer> &buffers, const Array<size_t> &offsets);
		void setVertexBuffers(uint32_t index, const std::initializer_list<Buffer> &buffers);
		void setVertexBuffers(uint32_t index, const std::initializer_list<Buffer> &buffers, const std::initializer_list<size_t> &offsets);
		void setVertexOffset(uint32_t index, size_t offset, bool relative = false);

		/// FormatRu16 or FormatRu32; a buffer's byte offset becomes a first-index shift.
		void *getIndexData(Format format, size_t size);
		void setIndexData(Format format, const void *src, size_t size);
		void setIndexBuffer(Format format, Buffer &buffer, size_t offset = 0);
		void setIndexOffset(size_t offset, bool relative = false);

		/// Records of 4 u32 (arrays), 5 words (elements) or 3 group counts (mesh).
		void *getIndirectData(size_t size);
		void setIndirectData(const void *src, size_t size);
		void setIndirectBuffer(Buffer &buffer, size_t offset);
		void setIndirectOffset(size_t offset, bool relative = false);

		void setBlendColor(const Color &color);
		void setBlendColor(float32_t r, float32_t g, float32_t b, float32_t a);
		void setStencilRef(uint32_t ref);

		void drawArrays(uint32_t num_vertices, uint32_t base_vertex = 0);
		void drawArraysInstanced(uint32_t num_vertices, uint32_t base_vertex, uint32_t num_instances, uint32_t base_instance = 0);
		void drawArraysIndirect(uint32_t num_draws, size_t stride);
		/// The draw count is the u32 at offset in buffer, at most num_draws.
		void drawArraysIndirect(Buffer &buffer, size_t offset, uint32_t num_draws, size_t stride);
		void drawElements(uint32_t num_indices, uint32_t base_index = 0, int32_t base_vertex = 0);
		void drawElementsInstanced(uint32_t num_indices, uint32_t base_index, uint32_t num_instances);
		void drawElementsInstanced(uint32_t num_indices, uint32_t base_index, int32_t base_vertex, uint32_t num_instances, uint32_t base_instance);
		void drawElementsIndirect(uint32_t num_draws, size_t stride);
		void drawElementsIndirect(Buffer &buffer, size_t offset, uint32_t num_draws, size_t stride);
		void drawMesh(uint32_t width, uint32_t height = 1, uint32_t depth = 1);
		void drawMeshIndirect(uint32_t num_draws, size_t stride);
		void drawMeshIndirect(Buffer &buffer, size_t offset, uint32_t num_draws, size_t stride);

		void beginConditional(Buffer &buffer, size_t offset = 0);
		void endConditional();

		bool beginQuery(Query &query);
		void endQuery(Query &query);
	};

} // namespace Norvane
