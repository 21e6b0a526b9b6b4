// Growable arrays of the implementation layer: Array on typed blocks of the
// counted allocator, and ArrayStack with its first slots inside the object.
// The array logic is the core shared with the public layer (NorvaneArrayCore.h).
#pragma once

#include <cstdlib>
#include <new>
#include <type_traits>

#include <core/NorvaneArrayCore.h>

#include "PelkAllocator.h"
#include "PelkLog.h"

namespace Pelk {

	/// While one lives on a thread, an array that can't grow there throws std::bad_alloc
	/// instead of ending the process: for the operations that report an allocation
	/// failure as their own error (a compile, a preprocess).
	struct ArrayFailureScope {
		ArrayFailureScope() { depth++; }
		~ArrayFailureScope() { depth--; }
		ArrayFailureScope(const ArrayFailureScope&) = delete;
		ArrayFailureScope &operator=(const ArrayFailureScope&) = delete;
		static constinit inline thread_local uint32_t depth = 0;
	};

	// blocks of an implementation array: typed blocks of the allocator
	template <class Type, class Allocator> struct ArrayBlocks {
		static Type *allocate(size_t size) { return Allocator::template allocate<Type>(size); }
		static void free(Type *data, size_t size) { Allocator::template freeArray<Type>(data, size); }
		[[noreturn]] static void fatal(const char *function, uint64_t size) {
			if(ArrayFailureScope::depth) throw std::bad_alloc();
			Log::printf(Log::Fatal, "%s(): can't allocate %llu elements of %zu bytes\n", function, (unsigned long long)size, sizeof(Type));
			// a log callback may take the message; the process ends all the same
			abort();
		}
	};

	template <class Type, uint32_t N, class Allocator> class ArrayStack;

	/// Growable array: capacity (31 bits and the owner bit), length, data.
	template <class Type, class Allocator = AllocatorImpl<16>> class Array : public Norvane::Internal::ArrayCore<Array<Type, Allocator>, Type, ArrayBlocks<Type, Allocator>> {
		using Core = Norvane::Internal::ArrayCore<Array<Type, Allocator>, Type, ArrayBlocks<Type, Allocator>>;

	public:
		using typename Core::Iterator;
		using typename Core::ConstIterator;

		Array() {}
		/// size elements, default-constructed (indeterminate for plain types).
		explicit Array(uint32_t size) : Core(size) {}
		Array(uint32_t size, const Type &value) : Core(size, value) {}
		Array(uint32_t size, const Type *array) : Core(size, array) {}
		Array(const InitializerList<Type> &list) : Core(list) {}
		/// The copy's block holds exactly the source's length.
		Array(const Array &array) : Core(array) {}
		Array(Array &&array) : Core(static_cast<Core&&>(array)) {}

		Array &operator=(const Array &array) { return Core::operator=(array); }
		Array &operator=(Array &&array) { return Core::operator=(static_cast<Core&&>(array)); }
		Array &operator=(const InitializerList<Type> &list) { return Core::operator=(list); }

		using Core::copy;
		using Core::append;
		using Core::insert;
		using Core::replace;
		using Core::swap;

		template <class A> void copy(const Array<Type, A> &array) { copy(array.get(), array.size()); }
		template <class A> Array &append(const Array<Type, A> &array) { return append(array.get(), array.size()); }
		template <class A> Array &insert(uint32_t pos, const Array<Type, A> &array) { return insert(pos, array.get(), array.size()); }
		template <class A> Array &replace(uint32_t pos, const Array<Type, A> &array) { return replace(pos, array.get(), array.size()); }

		/// Exchanges the contents with a stack array: the blocks change hands
		/// when the stack array is off its inline buffer, else the elements are copied.
		template <uint32_t C, class A> void swap(ArrayStack<Type, C, A> &array) {
			if constexpr(std::is_same<A, Allocator>::value) {
				if(!array.isInline()) {
					Core::swap(array);
					return;
				}
			}
			ArrayStack<Type, C, A> temp(array);
			array.copy(this->get(), this->size());
			copy(temp.get(), temp.size());
		}

		/// Moves an owned block to one of exactly the length; adopted storage stays.
		void shrink() {
			if(!this->allocator() || this->impl.length == this->impl.count()) return;
			if(this->impl.length == 0) this->impl.release();
			else this->impl.grow(this->impl.length, false, this->impl.length, "Array::shrink");
		}

		/// First element equal to value, or end.
		template <class T> Iterator find(const T &value) {
			uint32_t index = findIndex(value);
			return (index == Maxu32) ? this->end() : this->begin() + (int32_t)index;
		}
		template <class T> ConstIterator find(const T &value) const {
			uint32_t index = findIndex(value);
			return (index == Maxu32) ? this->end() : this->begin() + (int32_t)index;
		}
		/// Index of the first element equal to value, or Maxu32.
		template <class T> uint32_t findIndex(const T &value) const {
			const Type *data = this->get();
			for(uint32_t i = 0; i < this->size(); i++) {
				if(data[i] == value) return i;
			}
			return Maxu32;
		}

		// Searches of an ascending array with the >= test alone; an element equal
		// to value answers with its neighbour.

		/// Index of the first element greater than value, or Maxu32.
		template <class T> uint32_t nextIndex(const T &value) const {
			const Type *data = this->get();
			int32_t length = (int32_t)this->size();
			if(length == 0 || !(data[length - 1] >= value)) return Maxu32;
			int32_t l = 0, r = length - 1;
			while(l <= r) {
				int32_t m = l + ((r - l) >> 1);
				if(!(data[m] >= value)) l = m + 1;
				else if(value >= data[m]) return (m == length - 1) ? Maxu32 : (uint32_t)(m + 1);
				else r = m - 1;
			}
			return (uint32_t)(r + 1);
		}
		/// Index of the last element smaller than value, or Maxu32.
		template <class T> uint32_t prevIndex(const T &value) const {
			const Type *data = this->get();
			int32_t length = (int32_t)this->size();
			if(length == 0 || !(value >= data[0])) return Maxu32;
			int32_t l = 0, r = length - 1;
			while(l <= r) {
				int32_t m = l + ((r - l) >> 1);
				if(!(data[m] >= value)) l = m + 1;
				else if(value >= data[m]) return (m == 0) ? Maxu32 : (uint32_t)(m - 1);
				else r = m - 1;
			}
			return (uint32_t)(l - 1);
		}
	};

	static_assert(sizeof(Array<uint32_t>) == 8 + sizeof(void*), "Array: capacity, length, data");

	template <class Type, class Allocator> inline void swap(Array<Type, Allocator> &a0, Array<Type, Allocator> &a1) {
		a0.swap(a1);
	}

	/// Array whose first N slots are a member buffer, adopted at construction.
	/// Past N it moves to an owned block and never returns to the buffer. The
	/// buffer lives and dies with the object: it is never handed to another array.
	template <class Type, uint32_t N, class Allocator = AllocatorImpl<16>> class ArrayStack : public Array<Type, Allocator> {
		static_assert(N > 0, "ArrayStack: no inline slots");
		using Base = Array<Type, Allocator>;

	public:
		ArrayStack() { this->init(data, N, 0); }
		explicit ArrayStack(uint32_t size) { this->init(data, N, 0); this->resize(size, false, false); }
		ArrayStack(uint32_t size, const Type &value) { this->init(data, N, 0); this->resize(size, value, false); }
		ArrayStack(uint32_t size, const Type *array) { this->init(data, N, 0); this->copy(array, size); }
		ArrayStack(const InitializerList<Type> &list) { this->init(data, N, 0); this->copy(list); }
		ArrayStack(const Base &array) { this->init(data, N, 0); this->copy(array.get(), array.size()); }
		ArrayStack(const ArrayStack &array) : Base() { this->init(data, N, 0); this->copy(array.get(), array.size()); }
		ArrayStack(Base &&array) { this->init(data, N, 0); Base::move(static_cast<Base&&>(array)); }
		ArrayStack(ArrayStack &&array) : Base() { this->init(data, N, 0); Base::move(static_cast<Base&&>(array)); }

		ArrayStack &operator=(const ArrayStack &array) { Base::operator=(array); return *this; }
		ArrayStack &operator=(const Base &array) { Base::operator=(array); return *this; }
		Base &operator=(const InitializerList<Type> &list) { return Base::operator=(list); }
		ArrayStack &operator=(Base &&array) { Base::move(static_cast<Base&&>(array)); return *this; }
		ArrayStack &operator=(ArrayStack &&array) { Base::move(static_cast<Base&&>(array)); return *this; }

		void swap(Base &array) { array.swap(*this); }
		void swap(ArrayStack &array) {
			if(!isInline() && !array.isInline()) {
				Base::swap(static_cast<Base&>(array));
				return;
			}
			ArrayStack temp(array);
			array.copy(this->get(), this->size());
			this->copy(temp.get(), temp.size());
		}
		using Base::move;
		void move(ArrayStack &&array) { Base::move(static_cast<Base&&>(array)); }

	private:
		template <class, class> friend class Array;

		bool isInline() const { return (this->get() == data); }

		// constructed and destroyed with the object, whatever the array uses
		Type data[N];
	};

} // namespace Pelk
