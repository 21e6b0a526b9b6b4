// Compute: records compute work into the device's current frame: a kernel or
// a traversal, the resources of its binding slots, then dispatches, transfers,
// barriers, conditional sections and queries. Made by a Device.
#pragma once

#include <initializer_list>

#include <core/NorvaneArray.h>
#include <core/NorvaneHandle.h>
#include <format/NorvaneFormat.h>
#include <format/NorvaneImage.h>

#include "NorvaneBuffer.h"
#include "NorvaneKernel.h"
#include "NorvanePlatform.h"
#include "NorvaneQuery.h"
#include "NorvaneSampler.h"
#include "NorvaneTexture.h"
#include "NorvaneTracing.h"
#include "NorvaneTraversal.h"

namespace Norvane {

	class NORVANE_API Compute {
		NORVANE_HANDLE_VIRTUAL(Compute)

		Platform getPlatform() const;
		const char *getPlatformName() const;
		uint32_t getIndex() const;

		/// Its binding counts bound every later binding index.
		void setKernel(Kernel &kernel);
		Kernel getKernel() const;
		/// dispatch then launches rays.
		void setTraversal(Traversal &traversal);
		Traversal getTraversal() const;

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
		/// Transient memory of the frame, filled before the next dispatch; null when none is left.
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

		/// Three u32 group counts at the current offset.
		void *getIndirectData(size_t size);
		void setIndirectData(const void *src, size_t size);
		void setIndirectBuffer(Buffer &buffer, size_t offset);
		void setIndirectOffset(size_t offset, bool relative = false);

		/// Counts invocations: ceil(count / group size) groups on each axis above 1.
		void dispatch(uint32_t width, uint32_t height = 1, uint32_t depth = 1);
		/// Invocations over the base level of the texture.
		void dispatch(const Texture &texture);
		void dispatch(const Size &size);
		void dispatchIndirect();

		// transfers ordered with the recorded work; short forms from offset 0 over the whole buffer, texture or image

		bool setBuffer(Buffer &buffer, size_t offset, const void *src, size_t size);
		bool setBuffer(Buffer &buffer, const void *src, size_t size);
		bool setBuffer(Buffer &buffer, const void *src);
		bool copyBuffer(Buffer &buffer, size_t dest_offset, Buffer &src, size_t src_offset, size_t size);
		bool copyBuffer(Buffer &buffer, size_t dest_offset, Buffer &src, size_t size);
		bool copyBuffer(Buffer &buffer, Buffer &src, size_t size);
		bool copyBuffer(Buffer &buffer, Buffer &src);
		/// One value of format from src (null: zeros) over the range.
		bool clearBuffer(Buffer &buffer, Format format, size_t offset, const void *src, size_t size);
		bool clearBuffer(Buffer &buffer, Format format, const void *src, size_t size);
		bool clearBuffer(Buffer &buffer, Format format, const void *src);
		bool clearBuffer(Buffer &buffer);
		bool setTexture(Texture &texture, const Origin &dest_origin, const Slice &dest_slice, const Image &image, const Slice &src_slice);
		bool setTexture(Texture &texture, const Origin &dest_origin, const Image &image);
		bool setTexture(Texture &texture, const Slice &dest_slice, const Image &image);
		bool setTexture(Texture &texture, const Image &image);
		bool copyTexture(Texture &texture, const Origin &dest_origin, const Slice &dest_slice, Texture &src, const Region &src_region, const Slice &src_slice);
		bool copyTexture(Texture &texture, const Origin &dest_origin, Texture &src, const Region &src_region);
		/// The source region is the mipmap src_slice.mipmap of src.
		bool copyTexture(Texture &texture, const Slice &dest_slice, Texture &src, const Slice &src_slice);
		bool copyTexture(Texture &texture, Texture &src);
		bool clearTexture(Texture &texture, const Region &region, const Slice &slice, const void *src);
		bool clearTexture(Texture &texture, const Region &region, const void *src);
		bool clearTexture(Texture &texture, const Slice &slice, const void *src);
		bool clearTexture(Texture &texture, const void *src);

		/// Earlier writes become visible to later work; lists hold up to 128.
		void barrier(const Array<Texture> &textures);
		void barrier(const std::initializer_list<Texture> &textures);
		void barrier(const Array<Buffer> &buffers);
		void barrier(const std::initializer_list<Buffer> &buffers);
		void barrier(Texture &texture);
		void barrier(Buffer &buffer);

		/// Work up to endConditional runs when the u32 at offset is not zero (where supported).
		void beginConditional(Buffer &buffer, size_t offset = 0);
		void endConditional();

		bool beginQuery(Query &query);
		void endQuery(Query &query);
	};

} // namespace Norvane
