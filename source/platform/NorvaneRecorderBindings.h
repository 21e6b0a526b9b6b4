// The binding operations that the public Compute and Command share: handles
// become their objects (an empty handle gives null), lists are copied into
// fixed arrays of each kind's capacity and passed on with their length.
#pragma once

#include <bit>
#include <initializer_list>

#include <base/NorvaneUtilsPelk.h>
#include <foundation/PelkRecorderLists.h>

#include "NorvaneBufferPelk.h"
#include "NorvaneQueryPelk.h"
#include "NorvaneSamplerPelk.h"
#include "NorvaneTexturePelk.h"
#include "NorvaneTracingPelk.h"

namespace Norvane {

	namespace RecorderBindings {

		/// The objects of an array or a list of handles, at most Size.
		template <class CType, size_t Size> struct Objects {
			template <class Type> explicit Objects(const Array<Type> &array) : size(copyArray(values, array)) {}
			template <class Type> explicit Objects(const std::initializer_list<Type> &list) : size(copyList(values, list)) {}
			CType *values[Size];
			uint32_t size;
		};

		/// Offsets of the buffers of a two-list form. Lengths that differ are a
		/// caller error; other builds log it and bind the missing buffers from 0.
		template <size_t Size> struct Offsets {
			Offsets(const Array<size_t> &offsets, size_t num_buffers, const char *message) {
				values = offsets.get();
				if(!same(offsets.size(), num_buffers, message)) values = fill(offsets.get(), offsets.size());
			}
			Offsets(const std::initializer_list<size_t> &offsets, size_t num_buffers, const char *message) {
				same(offsets.size(), num_buffers, message);
				values = fill(offsets.begin(), offsets.size());
			}
			const size_t *values;

		private:
			static bool same(size_t num_offsets, size_t num_buffers, const char *message) {
				if(num_offsets == num_buffers) return true;
				Pelk::recorder_lists_differ(message);
				return false;
			}
			const size_t *fill(const size_t *src, size_t num) {
				for(size_t i = 0; i < Size; i++) copy[i] = (i < num) ? src[i] : 0;
				return copy;
			}
			size_t copy[Size];
		};

	} // namespace RecorderBindings

} // namespace Norvane

// Definitions of the shared binding operations of the public CLASS.
#define NORVANE_RECORDER_LIST(CLASS, OPERATION, TYPE, CTYPE, SIZE) \
	void CLASS::OPERATION(uint32_t index, const Array<TYPE> &objects) { \
		RecorderBindings::Objects<CTYPE, SIZE> list(objects); \
		CLASS##Impl::ref(*this).OPERATION(index, list.values, list.size); \
	} \
	void CLASS::OPERATION(uint32_t index, const std::initializer_list<TYPE> &objects) { \
		RecorderBindings::Objects<CTYPE, SIZE> list(objects); \
		CLASS##Impl::ref(*this).OPERATION(index, list.values, list.size); \
	}
#define NORVANE_RECORDER_BUFFERS(CLASS, OPERATION, SIZE) \
	void CLASS::OPERATION(uint32_t index, const Array<Buffer> &buffers) { \
		RecorderBindings::Objects<Pelk::Buffer, SIZE> list(buffers); \
		CLASS##Impl::ref(*this).OPERATION(index, list.values, list.size, nullptr); \
	} \
	void CLASS::OPERATION(uint32_t index, const Array<Buffer> &buffers, const Array<size_t> &offsets) { \
		RecorderBindings::Offsets<SIZE> values(offsets, buffers.size(), #CLASS "::" #OPERATION "(): different array size"); \
		RecorderBindings::Objects<Pelk::Buffer, SIZE> list(buffers); \
		CLASS##Impl::ref(*this).OPERATION(index, list.values, list.size, values.values); \
	} \
	void CLASS::OPERATION(uint32_t index, const std::initializer_list<Buffer> &buffers) { \
		RecorderBindings::Objects<Pelk::Buffer, SIZE> list(buffers); \
		CLASS##Impl::ref(*this).OPERATION(index, list.values, list.size, nullptr); \
	} \
	void CLASS::OPERATION(uint32_t index, const std::initializer_list<Buffer> &buffers, const std::initializer_list<size_t> &offsets) { \
		RecorderBindings::Offsets<SIZE> values(offsets, buffers.size(), #CLASS "::" #OPERATION "(): different list size"); \
		RecorderBindings::Objects<Pelk::Buffer, SIZE> list(buffers); \
		CLASS##Impl::ref(*this).OPERATION(index, list.values, list.size, values.values); \
	}
#define NORVANE_RECORDER_BINDINGS(CLASS) \
	void CLASS::setSampler(uint32_t index, Sampler &sampler) { CLASS##Impl::ref(*this).setSampler(index, SamplerImpl::get(sampler)); } \
	NORVANE_RECORDER_LIST(CLASS, setSamplers, Sampler, Pelk::Sampler, Pelk::NumSamplers) \
	void CLASS::setTexture(uint32_t index, Texture &texture) { CLASS##Impl::ref(*this).setTexture(index, TextureImpl::get(texture)); } \
	void CLASS::setTexture(uint32_t index, Texture &texture, const Slice &slice) { CLASS##Impl::ref(*this).setTexture(index, TextureImpl::get(texture), std::bit_cast<Pelk::Slice>(slice)); } \
	NORVANE_RECORDER_LIST(CLASS, setTextures, Texture, Pelk::Texture, Pelk::NumTextures) \
	void CLASS::setSurfaceTexture(uint32_t index, Texture &texture) { CLASS##Impl::ref(*this).setSurfaceTexture(index, TextureImpl::get(texture)); } \
	void CLASS::setSurfaceTexture(uint32_t index, Texture &texture, const Slice &slice, Format format) { CLASS##Impl::ref(*this).setSurfaceTexture(index, TextureImpl::get(texture), std::bit_cast<Pelk::Slice>(slice), (Pelk::Format)format); } \
	NORVANE_RECORDER_LIST(CLASS, setSurfaceTextures, Texture, Pelk::Texture, Pelk::NumSurfaces) \
	void *CLASS::getUniformData(uint32_t index, size_t size) { return CLASS##Impl::ref(*this).getUniformData(index, size); } \
	void CLASS::setUniformData(uint32_t index, const void *src, size_t size) { CLASS##Impl::ref(*this).setUniformData(index, src, size); } \
	void CLASS::setUniformBuffer(uint32_t index, Buffer &buffer, size_t offset, size_t size) { CLASS##Impl::ref(*this).setUniformBuffer(index, BufferImpl::get(buffer), offset, size); } \
	NORVANE_RECORDER_BUFFERS(CLASS, setUniformBuffers, Pelk::NumUniforms) \
	void CLASS::setUniformOffset(uint32_t index, size_t offset, bool relative) { CLASS##Impl::ref(*this).setUniformOffset(index, offset, relative); } \
	void *CLASS::getStorageData(uint32_t index, size_t size) { return CLASS##Impl::ref(*this).getStorageData(index, size); } \
	void CLASS::setStorageData(uint32_t index, const void *src, size_t size) { CLASS##Impl::ref(*this).setStorageData(index, src, size); } \
	void CLASS::setStorageBuffer(uint32_t index, Buffer &buffer, size_t offset, size_t size) { CLASS##Impl::ref(*this).setStorageBuffer(index, BufferImpl::get(buffer), offset, size); } \
	NORVANE_RECORDER_BUFFERS(CLASS, setStorageBuffers, Pelk::NumStorages) \
	void CLASS::setStorageOffset(uint32_t index, size_t offset, bool relative) { CLASS##Impl::ref(*this).setStorageOffset(index, offset, relative); } \
	void CLASS::setTracing(uint32_t index, Tracing &tracing) { CLASS##Impl::ref(*this).setTracing(index, TracingImpl::get(tracing)); } \
	NORVANE_RECORDER_LIST(CLASS, setTracings, Tracing, Pelk::Tracing, Pelk::NumTracings) \
	void CLASS::setTexelBuffer(uint32_t index, Buffer &buffer) { CLASS##Impl::ref(*this).setTexelBuffer(index, BufferImpl::get(buffer)); } \
	NORVANE_RECORDER_LIST(CLASS, setTexelBuffers, Buffer, Pelk::Buffer, Pelk::NumTexels) \
	void CLASS::setTextureTable(uint32_t index, TextureTable &table) { CLASS##Impl::ref(*this).setTextureTable(index, TextureTableImpl::get(table)); } \
	NORVANE_RECORDER_LIST(CLASS, setTextureTables, TextureTable, Pelk::TextureTable, Pelk::NumTables) \
	void CLASS::setStorageTable(uint32_t index, BufferTable &table) { CLASS##Impl::ref(*this).setStorageTable(index, BufferTableImpl::get(table)); } \
	NORVANE_RECORDER_LIST(CLASS, setStorageTables, BufferTable, Pelk::BufferTable, Pelk::NumTables) \
	void *CLASS::getIndirectData(size_t size) { return CLASS##Impl::ref(*this).getIndirectData(size); } \
	void CLASS::setIndirectData(const void *src, size_t size) { CLASS##Impl::ref(*this).setIndirectData(src, size); } \
	void CLASS::setIndirectBuffer(Buffer &buffer, size_t offset) { CLASS##Impl::ref(*this).setIndirectBuffer(BufferImpl::get(buffer), offset); } \
	void CLASS::setIndirectOffset(size_t offset, bool relative) { CLASS##Impl::ref(*this).setIndirectOffset(offset, relative); } \
	void CLASS::beginConditional(Buffer &buffer, size_t offset) { CLASS##Impl::ref(*this).beginConditional(BufferImpl::get(buffer), offset); } \
	void CLASS::endConditional() { CLASS##Impl::ref(*this).endConditional(); } \
	bool CLASS::beginQuery(Query &query) { return CLASS##Impl::ref(*this).beginQuery(QueryImpl::get(query)); } \
	void CLASS::endQuery(Query &query) { CLASS##Impl::ref(*this).endQuery(QueryImpl::get(query)); }
