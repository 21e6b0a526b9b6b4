// The table slot of a virtual member function, read from its member pointer
// in the two forms of the Itanium ABI; the two destructor slots come first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace NorvaneTest {

	/// ~0u for a non-virtual function.
	template <class Func> uint32_t virtual_slot(Func func) {
		struct {
			uintptr_t ptr;
			ptrdiff_t adj;
		} word;
		static_assert(sizeof(Func) == sizeof(word), "a member function pointer is two words");
		memcpy(&word, &func, sizeof(word));
#if defined(__aarch64__) || defined(__arm__)
		// the ARM form marks a virtual function in the adjustment
		if(!(word.adj & 1)) return ~0u;
		return (uint32_t)(word.ptr / sizeof(void*));
#else
		if(!(word.ptr & 1)) return ~0u;
		return (uint32_t)((word.ptr - 1) / sizeof(void*));
#endif
	}

} // namespace NorvaneTest
