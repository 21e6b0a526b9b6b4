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

// Definitions of the list forms of a binding of CLASS (Compute or Command):
// a list of TYPE objects, and a list of buffers with or without offsets, at
// most SIZE each.
#define PELK_RECORDER_LIST_FORM(CLASS, OPERATION, TYPE, SIZE) \
	void CLASS::OPERATION(uint32_t index, const InitializerList<TYPE*> &objects) { \
		RecorderLists::Copy<TYPE*, SIZE> list(objects); \
		OPERATION(index, list.values, list.size); \
	}
#define PELK_RECORDER_BUFFERS_FORM(CLASS, OPERATION, SIZE) \
	void CLASS::OPERATION(uint32_t index, const InitializerList<Buffer*> &buffers) { \
		RecorderLists::Copy<Buffer*, SIZE> list(buffers); \
		OPERATION(index, list.values, list.size, nullptr); \
	} \
	void CLASS::OPERATION(uint32_t index, const InitializerList<Buffer*> &buffers, const InitializerList<size_t> &offsets) { \
		RecorderLists::Offsets<SIZE> values(offsets, (uint32_t)buffers.size(), #CLASS "::" #OPERATION "(): different list size"); \
		RecorderLists::Copy<Buffer*, SIZE> list(buffers); \
		OPERATION(index, list.values, list.size, values.values); \
	}
