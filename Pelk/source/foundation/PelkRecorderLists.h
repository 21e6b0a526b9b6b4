// List forms of the binding operations that the compute and the command
// recorders share: each list is copied into a fixed array of its kind's
// capacity and passed on with its length.
#pragma once

#include <cstring>

#include <PelkBase.h>

#include "PelkCapacities.h"

namespace Pelk {

	/// Lists of different lengths: the debug build stops with the message
	/// ("Compute::setUniformBuffers(): different list size"), others log it.
	void recorder_lists_differ(const char *message);

	namespace RecorderLists {

		/// The list in a fixed array of Size entries.
		template <class Type, uint32_t Size> struct Copy {
			explicit Copy(const InitializerList<Type> &list) : size(copyList(values, list)) {}
			Type values[Size];
			uint32_t size;
		};

		/// Offsets for the buffers of a two-list form: a list of another length is
		/// a caller error; other builds bind the missing buffers from 0.
		template <uint32_t Size> struct Offsets {
			Offsets(const InitializerList<size_t> &list, uint32_t num_buffers, const char *message) {
				if(list.size() != num_buffers) recorder_lists_differ(message);
				memset(values, 0, sizeof(values));
				copyList(values, list);
			}
			size_t values[Size];
		};

	} // namespace RecorderLists

} // namespace Pelk

// Definitions of the shared list forms for CLASS (Compute or Command).
#define PELK_RECORDER_BINDING_LISTS(CLASS) \
	void CLASS::setSamplers(uint32_t index, const InitializerList<Sampler*> &samplers) { \
		RecorderLists::Copy<Sampler*, NumSamplers> list(samplers); \
		setSamplers(index, list.values, list.size); \
	} \
	void CLASS::setTextures(uint32_t index, const InitializerList<Texture*> &textures) { \
		RecorderLists::Copy<Texture*, NumTextures> list(textures); \
		setTextures(index, list.values, list.size); \
	} \
	void CLASS::setSurfaceTextures(uint32_t index, const InitializerList<Texture*> &textures) { \
		RecorderLists::Copy<Texture*, NumSurfaces> list(textures); \
		setSurfaceTextures(index, list.values, list.size); \
	} \
	void CLASS::setUniformBuffers(uint32_t index, const InitializerList<Buffer*> &buffers) { \
		RecorderLists::Copy<Buffer*, NumUniforms> list(buffers); \
		setUniformBuffers(index, list.values, list.size, nullptr); \
	} \
	void CLASS::setUniformBuffers(uint32_t index, const InitializerList<Buffer*> &buffers, const InitializerList<size_t> &offsets) { \
		RecorderLists::Offsets<NumUniforms> values(offsets, (uint32_t)buffers.size(), #CLASS "::setUniformBuffers(): different list size"); \
		RecorderLists::Copy<Buffer*, NumUniforms> list(buffers); \
		setUniformBuffers(index, list.values, list.size, values.values); \
	} \
	void CLASS::setStorageBuffers(uint32_t index, const InitializerList<Buffer*> &buffers) { \
		RecorderLists::Copy<Buffer*, NumStorages> list(buffers); \
		setStorageBuffers(index, list.values, list.size, nullptr); \
	} \
	void CLASS::setStorageBuffers(uint32_t index, const InitializerList<Buffer*> &buffers, const InitializerList<size_t> &offsets) { \
		RecorderLists::Offsets<NumStorages> values(offsets, (uint32_t)buffers.size(), #CLASS "::setStorageBuffers(): different list size"); \
		RecorderLists::Copy<Buffer*, NumStorages> list(buffers); \
		setStorageBuffers(index, list.values, list.size, values.values); \
	} \
	void CLASS::setTracings(uint32_t index, const InitializerList<Tracing*> &tracings) { \
		RecorderLists::Copy<Tracing*, NumTracings> list(tracings); \
		setTracings(index, list.values, list.size); \
	} \
	void CLASS::setTexelBuffers(uint32_t index, const InitializerList<Buffer*> &buffers) { \
		RecorderLists::Copy<Buffer*, NumTexels> list(buffers); \
		setTexelBuffers(index, list.values, list.size); \
	} \
	void CLASS::setTextureTables(uint32_t index, const InitializerList<TextureTable*> &tables) { \
		RecorderLists::Copy<TextureTable*, NumTables> list(tables); \
		setTextureTables(index, list.values, list.size); \
	} \
	void CLASS::setStorageTables(uint32_t index, const InitializerList<BufferTable*> &tables) { \
		RecorderLists::Copy<BufferTable*, NumTables> list(tables); \
		setStorageTables(index, list.values, list.size); \
	}
