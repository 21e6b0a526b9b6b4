// The operations that the public Compute and Command share: handles become
// their objects (an empty handle gives null), lists are copied into fixed
// arrays of each kind's capacity and passed on with their length. Each
// recorder defines them from the list of PelkRecorderOperations.inc.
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

		/// One argument of a shared operation as the implementation recorder takes it.
		inline Pelk::Sampler *pelk(Sampler &sampler) { return SamplerImpl::get(sampler); }
		inline Pelk::Texture *pelk(Texture &texture) { return TextureImpl::get(texture); }
		inline Pelk::Buffer *pelk(Buffer &buffer) { return BufferImpl::get(buffer); }
		inline Pelk::Tracing *pelk(Tracing &tracing) { return TracingImpl::get(tracing); }
		inline Pelk::TextureTable *pelk(TextureTable &table) { return TextureTableImpl::get(table); }
		inline Pelk::BufferTable *pelk(BufferTable &table) { return BufferTableImpl::get(table); }
		inline Pelk::Query *pelk(Query &query) { return QueryImpl::get(query); }
		inline Pelk::Slice pelk(const Slice &slice) { return std::bit_cast<Pelk::Slice>(slice); }
		inline Pelk::Format pelk(Format format) { return (Pelk::Format)format; }
		template <class Type> Type pelk(Type value) { return value; }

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
// Definition of one shared operation of the public CLASS: the handles and
// records become the implementation's, the rest passes through.
#define NORVANE_RECORDER_OPERATION(CLASS, RET, OPERATION, PARAMS, ARGS) \
	RET CLASS::OPERATION PARAMS { return [this](auto &...values) { return CLASS##Impl::ref(*this).OPERATION(RecorderBindings::pelk(values)...); } ARGS; }
