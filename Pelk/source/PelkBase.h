// Base definitions of the implementation layer: the invariant check, the
// common limits and the small generic helpers every container uses.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>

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

	/// Brace-enclosed list of elements written at a call.
	template <class Type> using InitializerList = std::initializer_list<Type>;

	/// Exchanges two values through a temporary copy.
	template <class Type> inline void swap(Type &a, Type &b) {
		Type temp(a);
		a = b;
		b = temp;
	}

} // namespace Pelk
