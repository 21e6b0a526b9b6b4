// Internal to the library's headers: the one growable array behind
// Norvane::Array (include/core/NorvaneArray.h) and Pelk::Array. Applications
// use Norvane::Array; nothing here is part of the public interface.
//
// The array core is parameterised by a block policy with three static members:
//   Type *allocate(size_t count)        count default-initialised slots, or null
//   void free(Type *data, size_t count) destroys count slots, releases the block
//   [[noreturn]] void fatal(const char *function, uint64_t count)
//                                       logs the failed growth and ends the process
//
// Slots: every slot of a block is a constructed element from the block's
// allocation to its release; length only counts the slots in use. Members
// assign into slots and never construct or destroy single elements.
#pragma once

#include <cassert>
#include <cstring>
#include <initializer_list>
#include <type_traits>

#include "NorvaneBase.h"

namespace Norvane {

	namespace Internal {

		/// Growth rule: (3 * size + 2) / 2 slots, in 64 bits, limited to 0x7fffffff.
		constexpr uint32_t array_growth(uint32_t size) {
			uint64_t ret = ((uint64_t)size * 3 + 2) / 2;
			return (ret < 0x7fffffffu) ? (uint32_t)ret : 0x7fffffffu;
		}

		template <class Derived, class Type, class Blocks> class ArrayCore {
		public:
			class ConstIterator;

			/// Position in the range the array had when the iterator was made;
			/// forward and backward steps stop at the ends of that range.
			class Iterator {
			public:
				Iterator() {}

				void clear() { begin = nullptr; end = nullptr; ptr = nullptr; }

				explicit operator bool() const { return (ptr != end); }
				bool operator==(const Iterator &it) const { return (begin == it.begin && end == it.end && ptr == it.ptr); }
				bool operator!=(const Iterator &it) const { return !(*this == it); }
				bool operator<(const Iterator &it) const { return (ptr < it.ptr); }
				bool operator>(const Iterator &it) const { return (ptr > it.ptr); }

				Iterator &operator++() { if(ptr < end) ptr++; return *this; }
				Iterator &operator--() { if(ptr > begin) ptr--; return *this; }
				Iterator operator++(int) { Iterator ret = *this; ++*this; return ret; }
				Iterator operator--(int) { Iterator ret = *this; --*this; return ret; }
				Iterator &operator+=(int32_t n) { ptr = step(n); return *this; }
				Iterator &operator-=(int32_t n) { ptr = step(-(int64_t)n); return *this; }
				Iterator operator+(int32_t n) const { return Iterator(begin, end, step(n)); }
				Iterator operator-(int32_t n) const { return Iterator(begin, end, step(-(int64_t)n)); }
				/// Distance in elements; 0 for iterators of different ranges.
				int32_t operator-(const Iterator &it) const { return (begin == it.begin && end == it.end) ? (int32_t)(ptr - it.ptr) : 0; }

				Type &operator*() const { return *ptr; }
				Type *operator->() const { return ptr; }
				Type *get() const { return ptr; }
				Type &operator[](uint32_t index) const {
					assert((uint64_t)index < (uint64_t)(end - ptr) && "Array::Iterator::operator[](): invalid index");
					return ptr[index];
				}
				Type &get(uint32_t index) const {
					assert((uint64_t)index < (uint64_t)(end - ptr) && "Array::Iterator::get(): invalid index");
					return ptr[index];
				}

			private:
				friend class ArrayCore;
				friend class ConstIterator;

				Iterator(Type *b, Type *e, Type *p) : begin(b), end(e), ptr(p) {}

				Type *step(int64_t n) const {
					if(n >= end - ptr) return end;
					if(n <= begin - ptr) return begin;
					return ptr + n;
				}

				Type *begin = nullptr;
				Type *end = nullptr;
				Type *ptr = nullptr;
			};

			/// Iterator over constant elements; made from an Iterator as well.
			class ConstIterator {
			public:
				ConstIterator() {}
				ConstIterator(const Iterator &it) : begin(it.begin), end(it.end), ptr(it.ptr) {}

				ConstIterator &operator=(const Iterator &it) { begin = it.begin; end = it.end; ptr = it.ptr; return *this; }

				void clear() { begin = nullptr; end = nullptr; ptr = nullptr; }

				explicit operator bool() const { return (ptr != end); }
				bool operator==(const ConstIterator &it) const { return (begin == it.begin && end == it.end && ptr == it.ptr); }
				bool operator!=(const ConstIterator &it) const { return !(*this == it); }
				bool operator<(const ConstIterator &it) const { return (ptr < it.ptr); }
				bool operator>(const ConstIterator &it) const { return (ptr > it.ptr); }

				ConstIterator &operator++() { if(ptr < end) ptr++; return *this; }
				ConstIterator &operator--() { if(ptr > begin) ptr--; return *this; }
				ConstIterator operator++(int) { ConstIterator ret = *this; ++*this; return ret; }
				ConstIterator operator--(int) { ConstIterator ret = *this; --*this; return ret; }
				ConstIterator &operator+=(int32_t n) { ptr = step(n); return *this; }
				ConstIterator &operator-=(int32_t n) { ptr = step(-(int64_t)n); return *this; }
				ConstIterator operator+(int32_t n) const { return ConstIterator(begin, end, step(n)); }
				ConstIterator operator-(int32_t n) const { return ConstIterator(begin, end, step(-(int64_t)n)); }
				int32_t operator-(const ConstIterator &it) const { return (begin == it.begin && end == it.end) ? (int32_t)(ptr - it.ptr) : 0; }

				const Type &operator*() const { return *ptr; }
				const Type *operator->() const { return ptr; }
				const Type *get() const { return ptr; }
				const Type &operator[](uint32_t index) const {
					assert((uint64_t)index < (uint64_t)(end - ptr) && "Array::ConstIterator::operator[](): invalid index");
					return ptr[index];
				}
				const Type &get(uint32_t index) const {
					assert((uint64_t)index < (uint64_t)(end - ptr) && "Array::ConstIterator::get(): invalid index");
					return ptr[index];
				}

			private:
				friend class ArrayCore;

				ConstIterator(const Type *b, const Type *e, const Type *p) : begin(b), end(e), ptr(p) {}

				const Type *step(int64_t n) const {
					if(n >= end - ptr) return end;
					if(n <= begin - ptr) return begin;
					return ptr + n;
				}

				const Type *begin = nullptr;
				const Type *end = nullptr;
				const Type *ptr = nullptr;
			};

			ArrayCore() {}
			explicit ArrayCore(uint32_t size) { impl.resize(size, false, false); }
			ArrayCore(uint32_t size, const Type &value) { impl.resize(size, false, true); fill(value); }
			ArrayCore(uint32_t size, const Type *array) { copy(array, size); }
			ArrayCore(const std::initializer_list<Type> &list) { copy(list); }
			ArrayCore(const ArrayCore &array) { impl.copy(array.impl); }
			ArrayCore(ArrayCore &&array) { impl.move(array.impl); }

			/// Adopts d with size slots, len of them in use; the array never frees d.
			void init(Type *d, size_t size, uint32_t len) { impl.init(d, size, len); }
			void reserve(uint32_t size, bool discard = false) { impl.reserve(size, discard); }
			void resize(uint32_t size, bool reserve = false, bool discard = false) { impl.resize(size, reserve, discard); }
			/// All size elements become value.
			void resize(uint32_t size, const Type &value, bool reserve = false) {
				if(size > impl.count() && impl.slot(&value) != Maxu32) {
					// the growth discards the block that holds the value
					Type temp;
					temp = value;
					impl.resize(size, reserve, true);
					fill(temp);
					return;
				}
				impl.resize(size, reserve, true);
				fill(value);
			}
			/// Hands the storage to the caller and leaves the array without storage;
			/// an owned block goes back through the block policy with the former capacity().
			Type *discard() { return impl.discard(); }
			void release() { impl.release(); }
			void clear() { impl.length = 0; }
			void swap(ArrayCore &array) { impl.swap(array.impl); }

			void copy(const std::initializer_list<Type> &list) { copy(list.begin(), (uint32_t)list.size()); }
			void copy(const Type *array, uint32_t size) { impl.assign(array, size); }
			void copy(const ArrayCore &array) { copy(array.impl.data, array.impl.length); }
			/// Takes over an owned block; the elements of adopted storage are copied.
			void move(ArrayCore &&array) { impl.move(array.impl); }

			Derived &operator=(const ArrayCore &array) {
				if(array.impl.data != impl.data) copy(array.impl.data, array.impl.length);
				return self();
			}
			Derived &operator=(ArrayCore &&array) { impl.move(array.impl); return self(); }
			Derived &operator=(const std::initializer_list<Type> &list) { copy(list); return self(); }

			/// One more element, not assigned: whatever its slot holds.
			Type &append() {
				if(impl.length == impl.count()) impl.grow((uint64_t)impl.length + 1, true, impl.length, "Array::reserve");
				return impl.data[impl.length++];
			}
			Derived &append(const Type &value) {
				if(impl.length == impl.count()) {
					if constexpr(std::is_trivially_copyable<Type>::value) {
						// read before the block that may hold it goes
						Type temp = value;
						impl.grow((uint64_t)impl.length + 1, true, impl.length, "Array::reserve");
						impl.data[impl.length] = temp;
						impl.length++;
						return self();
					}
					// an element of the array itself is carried into the new block and read there
					uint32_t index = impl.slot(&value);
					impl.grow((uint64_t)impl.length + 1, true, (index == Maxu32 || index < impl.length) ? impl.length : index + 1, "Array::reserve");
					if(index != Maxu32) {
						impl.data[impl.length] = impl.data[index];
						impl.length++;
						return self();
					}
				}
				// the store may alias the fields for plain types: length is read once
				uint32_t length = impl.length;
				impl.data[length] = value;
				impl.length = length + 1;
				return self();
			}
			/// Ascending, one element at a time: a source that overlaps the end of
			/// the contents repeats itself.
			Derived &append(const Type *array, uint32_t size) {
				uint64_t length = (uint64_t)impl.length + size;
				if(length > impl.count()) {
					// a source inside the block is carried along and read from the new block
					uint32_t index = impl.slot(array);
					uint32_t carry = impl.length;
					if(index != Maxu32 && (uint64_t)index + size > carry) {
						uint64_t end = (uint64_t)index + size;
						carry = (end < impl.count()) ? (uint32_t)end : impl.count();
					}
					impl.grow(length, true, carry, "Array::reserve");
					if(index != Maxu32) array = impl.data + index;
				}
				Type *dest = impl.data + impl.length;
				if constexpr(std::is_trivially_copyable<Type>::value) {
					uintptr_t src_begin = (uintptr_t)array, dest_begin = (uintptr_t)dest, bytes = sizeof(Type) * size;
					if(size && (src_begin + bytes <= dest_begin || dest_begin + bytes <= src_begin)) {
						memcpy((void*)dest, (const void*)array, sizeof(Type) * size);
						impl.length += size;
						return self();
					}
				}
				for(uint32_t i = 0; i < size; i++) {
					impl.length++;
					dest[i] = array[i];
				}
				return self();
			}
			Derived &append(const ArrayCore &array) { return append(array.impl.data, array.impl.length); }
			Derived &append(const std::initializer_list<Type> &list) { return append(list.begin(), (uint32_t)list.size()); }

			Derived &insert(uint32_t pos, const Type &value) {
				assert(pos <= impl.length && "Array::insert(): invalid position");
				if(impl.slot(&value) != Maxu32) {
					// the shift and the growth would overwrite or free the source
					Type temp;
					temp = value;
					return insert(pos, &temp, 1);
				}
				return insert(pos, &value, 1);
			}
			Derived &insert(uint32_t pos, const Type *array, uint32_t size) {
				assert(pos <= impl.length && "Array::insert(): invalid position");
				if(size == 0) return self();
				if(impl.slot(array) != Maxu32) {
					ArrayCore temp(size, array);
					return insert(pos, temp.impl.data, size);
				}
				uint32_t old_length = impl.length;
				uint64_t length = (uint64_t)old_length + size;
				if(length > impl.count()) impl.grow(length, true, old_length, "Array::resize");
				impl.length = (uint32_t)length;
				Type *data = impl.data;
				if constexpr(std::is_trivially_copyable<Type>::value) {
					if(pos < old_length) memmove((void*)(data + pos + size), (const void*)(data + pos), sizeof(Type) * (old_length - pos));
					memcpy((void*)(data + pos), (const void*)array, sizeof(Type) * size);
				} else {
					for(uint32_t i = impl.length; i-- > pos + size;) data[i] = data[i - size];
					for(uint32_t i = 0; i < size; i++) data[pos + i] = array[i];
				}
				return self();
			}
			Derived &insert(uint32_t pos, const ArrayCore &array) { return insert(pos, array.impl.data, array.impl.length); }
			Derived &insert(uint32_t pos, const std::initializer_list<Type> &list) { return insert(pos, list.begin(), (uint32_t)list.size()); }

			/// Elements pos to pos + size - 1 are assigned from array; never extends.
			Derived &replace(uint32_t pos, const Type *array, uint32_t size) {
				assert(pos <= impl.length && "Array::replace(): invalid position");
				assert((uint64_t)pos + size <= impl.length && "Array::replace(): invalid length");
				for(uint32_t i = 0; i < size; i++) impl.data[pos + i] = array[i];
				return self();
			}
			Derived &replace(uint32_t pos, const ArrayCore &array) { return replace(pos, array.impl.data, array.impl.length); }
			Derived &replace(uint32_t pos, const std::initializer_list<Type> &list) { return replace(pos, list.begin(), (uint32_t)list.size()); }

			Derived &removeBack(uint32_t len = 1) {
				assert(len <= impl.length && "Array::removeBack(): invalid length");
				impl.length -= len;
				return self();
			}
			/// The hole is filled with the last elements, in their order.
			Derived &removeFast(uint32_t pos, uint32_t len = 1) {
				assert(pos < impl.length && "Array::removeFast(): invalid position");
				if(len == Maxu32) len = impl.length - pos;
				assert((uint64_t)pos + len <= impl.length && "Array::removeFast(): invalid length");
				uint32_t tail = impl.length - pos - len;
				uint32_t num = (len < tail) ? len : tail;
				Type *src = impl.data + impl.length - num;
				for(uint32_t i = 0; i < num; i++) impl.data[pos + i] = src[i];
				impl.length -= len;
				return self();
			}
			/// Maxu32 as len removes everything from pos.
			Derived &remove(uint32_t pos, uint32_t len = 1) {
				assert(pos < impl.length && "Array::remove(): invalid position");
				if(len == Maxu32) len = impl.length - pos;
				assert((uint64_t)pos + len <= impl.length && "Array::remove(): invalid length");
				Type *data = impl.data;
				if constexpr(std::is_trivially_copyable<Type>::value) {
					uint32_t tail = impl.length - pos - len;
					if(len && tail) memmove((void*)(data + pos), (const void*)(data + pos + len), sizeof(Type) * tail);
				} else {
					for(uint32_t i = pos + len; i < impl.length; i++) data[i - len] = data[i];
				}
				impl.length -= len;
				return self();
			}
			Derived &remove(const Iterator &it) { return remove((uint32_t)(it.ptr - impl.data), 1); }
			Derived &remove(const ConstIterator &it) { return remove((uint32_t)(it.ptr - impl.data), 1); }
			/// Reverses elements pos to pos + len - 1; Maxu32 as len runs to the end.
			Derived &reverse(uint32_t pos = 0, uint32_t len = Maxu32) {
				if(impl.length == 0 && pos == 0) return self();
				assert(pos < impl.length && "Array::reverse(): invalid position");
				if(len == Maxu32) len = impl.length - pos;
				assert((uint64_t)pos + len <= impl.length && "Array::reverse(): invalid length");
				Type temp;
				for(uint32_t i = pos, j = pos + len; i + 1 < j; i++, j--) {
					temp = impl.data[i];
					impl.data[i] = impl.data[j - 1];
					impl.data[j - 1] = temp;
				}
				return self();
			}

			bool empty() const { return (impl.length == 0); }
			explicit operator bool() const { return (impl.length != 0); }
			size_t bytes() const { return sizeof(Type) * impl.length; }
			size_t memory() const { return sizeof(Type) * impl.count(); }
			bool allocator() const { return ((impl.capacity & ArrayImpl::AllocatorBit) != 0); }
			uint32_t capacity() const { return impl.count(); }
			uint32_t size() const { return impl.length; }

			Type *get() { return impl.data; }
			const Type *get() const { return impl.data; }
			Type &operator[](uint32_t index) {
				assert(index < impl.length && "Array::operator[](): invalid index");
				return impl.data[index];
			}
			const Type &operator[](uint32_t index) const {
				assert(index < impl.length && "Array::operator[](): invalid index");
				return impl.data[index];
			}
			Type &get(uint32_t index) {
				assert(index < impl.length && "Array::get(): invalid index");
				return impl.data[index];
			}
			const Type &get(uint32_t index) const {
				assert(index < impl.length && "Array::get(): invalid index");
				return impl.data[index];
			}
			Type &front(uint32_t index = 0) {
				assert(index < impl.length && "Array::front(): invalid index");
				return impl.data[index];
			}
			const Type &front(uint32_t index = 0) const {
				assert(index < impl.length && "Array::front(): invalid index");
				return impl.data[index];
			}
			/// Counted from the back: 0 is the last element.
			Type &back(uint32_t index = 0) {
				assert(index < impl.length && "Array::back(): invalid index");
				return impl.data[impl.length - 1 - index];
			}
			const Type &back(uint32_t index = 0) const {
				assert(index < impl.length && "Array::back(): invalid index");
				return impl.data[impl.length - 1 - index];
			}

			Iterator begin() { return Iterator(impl.data, impl.data + impl.length, impl.data); }
			Iterator end() { return Iterator(impl.data, impl.data + impl.length, impl.data + impl.length); }
			ConstIterator begin() const { return beginConst(); }
			ConstIterator end() const { return endConst(); }
			ConstIterator beginConst() const { return ConstIterator(impl.data, impl.data + impl.length, impl.data); }
			ConstIterator endConst() const { return ConstIterator(impl.data, impl.data + impl.length, impl.data + impl.length); }

		protected:
			/// The whole state of an array: its one data member.
			struct ArrayImpl {
				enum : uint32_t {
					AllocatorBit = 0x80000000u,	// data is an owned block
					CapacityMask = 0x7fffffffu,
				};

				uint32_t capacity = 0;	// slots at data, with AllocatorBit
				uint32_t length = 0;	// slots in use
				Type *data = nullptr;

				ArrayImpl() {}
				~ArrayImpl() { release(); }
				ArrayImpl(const ArrayImpl&) = delete;
				ArrayImpl &operator=(const ArrayImpl&) = delete;

				uint32_t count() const { return capacity & CapacityMask; }

				void swap(ArrayImpl &impl) {
					uint32_t c = capacity; capacity = impl.capacity; impl.capacity = c;
					uint32_t l = length; length = impl.length; impl.length = l;
					Type *d = data; data = impl.data; impl.data = d;
				}
				void copy(const ArrayImpl &impl) { assign(impl.data, impl.length); }
				// an adopted source keeps its storage, since it may be an inline buffer
				void move(ArrayImpl &impl) {
					if(&impl == this) return;
					if(impl.capacity & AllocatorBit) {
						if(capacity & AllocatorBit) Blocks::free(data, count());
						capacity = impl.capacity;
						length = impl.length;
						data = impl.data;
						impl.capacity = 0;
						impl.data = nullptr;
					} else {
						copy(impl);
					}
					impl.length = 0;
				}
				void init(Type *d, size_t size, uint32_t len) {
					if(data && (capacity & AllocatorBit)) Blocks::free(data, count());
					if(d == nullptr || size == 0) {
						capacity = 0;
						length = 0;
						data = nullptr;
						return;
					}
					assert((uint64_t)len <= (uint64_t)size && "Array::init(): invalid length");
					// bit 31 is the owner bit: a larger buffer is used up to the mask
					capacity = (size < CapacityMask) ? (uint32_t)size : (uint32_t)CapacityMask;
					length = len;
					data = d;
				}
				void reserve(uint32_t size, bool discard) {
					if(size <= count()) return;
					grow(size, true, (discard) ? 0 : length, "Array::reserve");
				}
				void resize(uint32_t size, bool reserve, bool discard) {
					if(size > count()) grow(size, reserve, (discard) ? 0 : length, "Array::resize");
					length = size;
				}
				Type *discard() {
					Type *ret = data;
					capacity = 0;
					length = 0;
					data = nullptr;
					return ret;
				}
				void release() {
					if((capacity & AllocatorBit) == 0) {
						length = 0;
						return;
					}
					if(data) Blocks::free(data, count());
					capacity = 0;
					length = 0;
					data = nullptr;
				}

				/// The contents become size elements of array. Forward: a source
				/// inside the own contents starts at or after data, and never grows.
				void assign(const Type *array, uint32_t size) {
					resize(size, false, true);
					if constexpr(std::is_trivially_copyable<Type>::value) {
						if(size) memmove((void*)data, (const void*)array, sizeof(Type) * size);
					} else {
						for(uint32_t i = 0; i < size; i++) data[i] = array[i];
					}
				}

				/// Index of the slot at p, or Maxu32 when p is outside the block.
				uint32_t slot(const Type *p) const {
					uintptr_t begin = (uintptr_t)data, ptr = (uintptr_t)p;
					if(data == nullptr || ptr < begin || ptr >= begin + sizeof(Type) * count()) return Maxu32;
					return (uint32_t)((ptr - begin) / sizeof(Type));
				}

				/// Moves to a new block for size elements (exactly, or by the growth
				/// rule), carrying the first carry elements. Growth that gets no
				/// memory ends the process: no array keeps a count its block lacks.
				void grow(uint64_t size, bool rule, uint32_t carry, const char *function) {
					if(size > CapacityMask) Blocks::fatal(function, size);
					uint32_t new_capacity = (rule) ? array_growth((uint32_t)size) : (uint32_t)size;
					// obtained before anything of the old block is touched
					Type *new_data = Blocks::allocate(new_capacity);
					if(new_data == nullptr) Blocks::fatal(function, new_capacity);
					if(data && carry) {
						BlockGuard guard = { new_data, new_capacity };
						if constexpr(std::is_trivially_copyable<Type>::value) {
							memcpy((void*)new_data, (const void*)data, sizeof(Type) * carry);
						} else {
							for(uint32_t i = 0; i < carry; i++) new_data[i] = data[i];
						}
						guard.data = nullptr;
					}
					if(data && (capacity & AllocatorBit)) Blocks::free(data, count());
					capacity = new_capacity | AllocatorBit;
					data = new_data;
				}

				// gives a new block back when an element assignment throws
				struct BlockGuard {
					Type *data;
					uint32_t count;
					~BlockGuard() { if(data) Blocks::free(data, count); }
				};
			};

			static_assert(offsetof(ArrayImpl, capacity) == 0 && offsetof(ArrayImpl, length) == 4 && offsetof(ArrayImpl, data) == 8, "ArrayImpl: field order");
			static_assert(sizeof(ArrayImpl) == 8 + sizeof(Type*), "ArrayImpl: size");

			Derived &self() { return static_cast<Derived&>(*this); }

			void fill(const Type &value) {
				for(uint32_t i = 0; i < impl.length; i++) impl.data[i] = value;
			}

			ArrayImpl impl;
		};

	} // namespace Internal

} // namespace Norvane
