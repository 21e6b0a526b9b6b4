// Arrays and lists of handles and strings across the layer boundary.
//
// Towards the public layer, an implementation array of object pointers
// becomes an array of handles that refer to the objects without owning them
// (each with a counter word of its own; a null pointer gives an empty handle
// that creates an object on demand), and an array of implementation strings
// becomes an array of public strings holding copies of the texts.
//
// Towards the implementation layer, a public array of handles becomes an
// array of object pointers (taken through the non-constant access, so a
// creatable handle creates its object and a constant handle is refused), or
// fills a fixed array on the caller's stack (through the constant access).
// Ownership passes only with unacquire: the handles then stop owning their
// objects, which belong to the receiver from now on.
//
// The fixed-array forms return the count they wrote, which the caller passes
// on with the array. More elements than the array holds are a caller error:
// the debug build stops, other builds write the first Size and log an Error.
#pragma once

#include <initializer_list>
#include <type_traits>

#include <core/NorvaneArray.h>
#include <core/NorvaneHandlePelk.h>
#include <core/NorvaneStringPelk.h>
#include <core/PelkArray.h>
#include <PelkBase.h>

namespace Norvane {

	namespace Internal {

		// one implementation element as a public one
		template <class Type, class CType> inline Type to_public(const CType &value) {
			if constexpr(std::is_same_v<Type, String>) return String(value.get(), value.size());
			else return HandleWrapper<Type>::NR(value);
		}

		// one public element through the non-constant access
		template <class CType, class Type> inline CType to_pelk(const Type &value) {
			if constexpr(std::is_same_v<Type, String>) return CType(StringImpl::PL(value));
			else if constexpr(std::is_arithmetic_v<Type>) return (CType)value;
			else return HandleWrapper<Type>::get(const_cast<Type&>(value));
		}

		// one public element through the constant access
		template <class CType, class Type> inline CType to_pelk_const(const Type &value) {
			if constexpr(std::is_same_v<Type, String>) {
				if constexpr(std::is_pointer_v<CType>) return &StringImpl::PL(value);
				else return CType(StringImpl::PL(value));
			} else {
				static_assert(std::is_pointer_v<CType>, "copyArray(): handles become object pointers");
				using Target = std::remove_pointer_t<CType>;
				return const_cast<Target*>(static_cast<const Target*>(HandleWrapper<Type>::get(value)));
			}
		}

		// entries of a fixed array of size that a source of num elements may fill
		inline uint32_t fixed_count(size_t num, size_t size, const char *message) {
			if(num > size) {
				Pelk::log_array_overflow(message, num, size);
				num = size;
			}
			return (uint32_t)num;
		}

	} // namespace Internal

	/// Public array of handles (not owning) or of copied strings.
	template <class Type, class CType> inline Array<Type> copyArray(const Pelk::Array<CType> &array) {
		Array<Type> ret(array.size());
		for(uint32_t i = 0; i < array.size(); i++) {
			ret[i] = Internal::to_public<Type>(array[i]);
		}
		return ret;
	}
	/// The same, for getters that return a constant array.
	template <class Type, class CType> inline const Array<Type> copyConstArray(const Pelk::Array<CType> &array) {
		return copyArray<Type, CType>(array);
	}

	/// Implementation array of the objects of the handles, created on demand.
	template <class CType, class Type> inline Pelk::Array<CType> copyArray(const Array<Type> &array) {
		Pelk::Array<CType> ret(array.size());
		for(uint32_t i = 0; i < array.size(); i++) {
			ret[i] = Internal::to_pelk<CType>(array[i]);
		}
		return ret;
	}
	/// The same; with unacquire no handle that shares an object owns it any more.
	template <class CType, class Type> inline Pelk::Array<CType> copyArray(const Array<Type> &array, bool unacquire) {
		static_assert(HandleClass<Type>, "copyArray(): ownership passes for handles only");
		Pelk::Array<CType> ret(array.size());
		for(uint32_t i = 0; i < array.size(); i++) {
			// the object is taken first, so one created here is handed over too
			ret[i] = PL_UNACQUIRE(const_cast<Type&>(array[i]), unacquire);
		}
		return ret;
	}

	/// Fills the first entries of dest; returns the count written.
	template <class CType, class Type, size_t Size> inline uint32_t copyArray(CType (&dest)[Size], const Array<Type> &array) {
		PELK_ASSERT(array.size() <= Size, "copyArray(): invalid array size");
		uint32_t num = Internal::fixed_count(array.size(), Size, "copyArray(): invalid array size");
		for(uint32_t i = 0; i < num; i++) {
			dest[i] = Internal::to_pelk_const<CType>(array[i]);
		}
		return num;
	}
	// spelled without the alias: clang deduces no element type through it
	template <class CType, class Type, size_t Size> inline uint32_t copyList(CType (&dest)[Size], const std::initializer_list<Type> &list) {
		PELK_ASSERT(list.size() <= Size, "copyList(): invalid array size");
		uint32_t num = Internal::fixed_count(list.size(), Size, "copyList(): invalid array size");
		const Type *src = list.begin();
		for(uint32_t i = 0; i < num; i++) {
			dest[i] = Internal::to_pelk_const<CType>(src[i]);
		}
		return num;
	}

} // namespace Norvane
