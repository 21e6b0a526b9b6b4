// Base definitions of the implementation layer: the invariant check, the
// common limits and the small generic helpers every container uses.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <type_traits>

#include <core/NorvaneBase.h>

// Invariant check of the debug configuration. The assertion report prints the
// condition followed by the message ("Class::operation(): message").
#define PELK_ASSERT(CONDITION, MESSAGE) assert((CONDITION) && MESSAGE)

#ifdef NDEBUG
	#define PELK_DEBUG 0
#else
	#define PELK_DEBUG 1
#endif

namespace Pelk {

	using Norvane::Maxu32;
	using Norvane::Maxi32;

	/// Brace-enclosed list of elements written at a call.
	template <class Type> using InitializerList = std::initializer_list<Type>;

	/// Exchanges two values through a temporary copy.
	template <class Type> inline void swap(Type &a, Type &b) {
		Type temp(a);
		a = b;
		b = temp;
	}

	/// Error line of a fixed-array copy given more elements than the array
	/// holds (builds without invariant checks); message names the operation.
	void log_array_overflow(const char *message, size_t size, size_t capacity);

	/// Copies the values of list into the first entries of dest, in order, and
	/// returns the count copied; the other entries stay untouched. A longer list
	/// is a caller error: the debug build stops, other builds copy the first Size.
	template <class Type, size_t Size> inline uint32_t copyList(Type (&dest)[Size], const InitializerList<std::type_identity_t<Type>> &list) {
		size_t num = list.size();
		PELK_ASSERT(num <= Size, "copyList(): invalid array size");
		if(num > Size) {
			log_array_overflow("copyList(): invalid array size", num, Size);
			num = Size;
		}
		const Type *src = list.begin();
		for(size_t i = 0; i < num; i++) dest[i] = src[i];
		return (uint32_t)num;
	}

} // namespace Pelk
