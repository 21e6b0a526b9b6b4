// Growable array of the public layer. Its blocks are raw blocks of the
// exported Allocator functions, in which the array constructs and destroys the
// elements itself; layout, growth and members are those of the library's
// implementation array, from the same core (NorvaneArrayCore.h).
#pragma once

#include <cstdlib>

#include "NorvaneAllocator.h"
#include "NorvaneArrayCore.h"
#include "NorvaneLog.h"

namespace Norvane {

	namespace Internal {

		// blocks of a public array: counted raw blocks, elements built in place
		template <class Type> struct PublicArrayBlocks {
			static Type *allocate(size_t size) { return Allocator::allocate<Type>(size); }
			static void free(Type *data, size_t size) { Allocator::freeArray<Type>(data, size); }
			[[noreturn]] static void fatal(const char *function, uint64_t size) {
				Log::printf(Log::Fatal, "%s(): can't allocate %llu elements of %zu bytes\n", function, (unsigned long long)size, sizeof(Type));
				// a log callback may take the message; the process ends all the same
				abort();
			}
		};

	} // namespace Internal

	/// Growable array: capacity (31 bits and the owner bit), length, data.
	template <class Type> class Array : public Internal::ArrayCore<Array<Type>, Type, Internal::PublicArrayBlocks<Type>> {
		using Core = Internal::ArrayCore<Array<Type>, Type, Internal::PublicArrayBlocks<Type>>;

	public:
		using typename Core::Iterator;
		using typename Core::ConstIterator;

		Array() {}
		/// size elements, default-constructed (indeterminate for plain types).
		explicit Array(uint32_t size) : Core(size) {}
		Array(uint32_t size, const Type &value) : Core(size, value) {}
		Array(uint32_t size, const Type *array) : Core(size, array) {}
		Array(const std::initializer_list<Type> &list) : Core(list) {}
		/// The copy's block holds exactly the source's length.
		Array(const Array &array) : Core(array) {}
		Array(Array &&array) : Core(static_cast<Core&&>(array)) {}

		Array &operator=(const Array &array) { return Core::operator=(array); }
		Array &operator=(Array &&array) { return Core::operator=(static_cast<Core&&>(array)); }
		Array &operator=(const std::initializer_list<Type> &list) { return Core::operator=(list); }
	};

	static_assert(sizeof(Array<uint32_t>) == 8 + sizeof(void*), "Array: capacity, length, data");

} // namespace Norvane
