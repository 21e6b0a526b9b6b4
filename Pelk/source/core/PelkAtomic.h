// Atomic words, the busy-waiting spin lock and its scoped holder.
//
// Every read-modify-write is sequentially consistent. A read is itself a
// read-modify-write that stores back what it loaded; set() and assignment are
// plain stores that order nothing.
#pragma once

#include <cstring>
#include <new>
#include <type_traits>

#include "PelkBase.h"

namespace Pelk {

	namespace AtomicDetail {
		template <class Type> inline Type read(const volatile Type *value) {
			// fetch-add of zero: an exclusive read and write-back of the word
			return __atomic_fetch_add(const_cast<volatile Type*>(value), Type(0), __ATOMIC_SEQ_CST);
		}
		template <class Type> inline bool cas(volatile Type *value, Type expected, Type desired) {
			return __atomic_compare_exchange_n(value, &expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
		}
	} // namespace AtomicDetail

	/// Atomic integer of 32 or 64 bits.
	template <class Type> class AtomicInteger {
	public:
		constexpr AtomicInteger() : value(0) {}
		constexpr AtomicInteger(Type v) : value(v) {}
		AtomicInteger(const AtomicInteger &other) : value(other.get()) {}

		AtomicInteger &operator=(Type v) { set(v); return *this; }
		AtomicInteger &operator=(const AtomicInteger &other) { set(other.get()); return *this; }

		Type operator++() { return __atomic_add_fetch(&value, Type(1), __ATOMIC_SEQ_CST); }
		Type operator--() { return __atomic_sub_fetch(&value, Type(1), __ATOMIC_SEQ_CST); }
		Type operator++(int32_t) { return __atomic_fetch_add(&value, Type(1), __ATOMIC_SEQ_CST); }
		Type operator--(int32_t) { return __atomic_fetch_sub(&value, Type(1), __ATOMIC_SEQ_CST); }

		// compound operations return the new value
		Type operator+=(Type v) { return __atomic_add_fetch(&value, v, __ATOMIC_SEQ_CST); }
		Type operator-=(Type v) { return __atomic_sub_fetch(&value, v, __ATOMIC_SEQ_CST); }
		Type operator&=(Type v) { return __atomic_and_fetch(&value, v, __ATOMIC_SEQ_CST); }
		Type operator|=(Type v) { return __atomic_or_fetch(&value, v, __ATOMIC_SEQ_CST); }

		void set(Type v) { __atomic_store_n(&value, v, __ATOMIC_RELAXED); }
		Type get() const { return AtomicDetail::read(&value); }
		bool cas(Type expected, Type desired) { return AtomicDetail::cas(&value, expected, desired); }

		operator Type() const { return get(); }

	private:
		friend class SpinLock;
		// plain load of the word: no write, no barrier (the spin lock's wait)
		Type load() const { return __atomic_load_n(&value, __ATOMIC_RELAXED); }

		volatile Type value;
	};

	using Atomici32 = AtomicInteger<int32_t>;
	using Atomici64 = AtomicInteger<int64_t>;

	/// Atomic pointer stepping by elements.
	template <class Type> class AtomicPtr {
	public:
		constexpr AtomicPtr() : ptr(nullptr) {}
		constexpr AtomicPtr(Type *p) : ptr(p) {}
		AtomicPtr(const AtomicPtr &other) : ptr(other.get()) {}

		AtomicPtr &operator=(Type *p) { set(p); return *this; }
		AtomicPtr &operator=(const AtomicPtr &other) { set(other.get()); return *this; }

		operator Type*() const { return get(); }
		explicit operator bool() const { return (get() != nullptr); }
		Type &operator[](int32_t index) const { return get()[index]; }
		Type &operator[](uint32_t index) const { return get()[index]; }

		Type *operator++() { return step(1) + 1; }
		Type *operator--() { return step(-1) - 1; }
		Type *operator++(int32_t) { return step(1); }
		Type *operator--(int32_t) { return step(-1); }
		Type *operator+=(size_t count) { return step((ptrdiff_t)count) + count; }
		Type *operator-=(size_t count) { return step(-(ptrdiff_t)count) - count; }

		void set(Type *p) { __atomic_store_n(&ptr, p, __ATOMIC_RELAXED); }
		Type *get() const { return read(); }
		bool cas(Type *expected, Type *desired) { return AtomicDetail::cas(&ptr, expected, desired); }

	private:
		Type *read() const {
			volatile uintptr_t *word = reinterpret_cast<volatile uintptr_t*>(const_cast<Type *volatile*>(&ptr));
			return reinterpret_cast<Type*>(__atomic_fetch_add(word, uintptr_t(0), __ATOMIC_SEQ_CST));
		}
		// returns the pointer before the step
		Type *step(ptrdiff_t count) {
			volatile uintptr_t *word = reinterpret_cast<volatile uintptr_t*>(&ptr);
			uintptr_t bytes = (uintptr_t)(count * (ptrdiff_t)sizeof(Type));
			return reinterpret_cast<Type*>(__atomic_fetch_add(word, bytes, __ATOMIC_SEQ_CST));
		}

		Type *volatile ptr;
	};

	/// Busy-waiting, non-recursive lock: 0 is free, 1 is held.
	class SpinLock {
	public:
		constexpr SpinLock() : atomic(0) {}

		// between attempts the word is only read (a plain load), so waiters
		// share its cache line until the holder writes it
		void lock() {
			while(!atomic.cas(0, 1)) {
				while(atomic.load() != 0) { }
			}
		}
		void unlock() {
			while(!atomic.cas(1, 0)) { }
		}
		void clear() { atomic.set(0); }
		int32_t get() const { return atomic.get(); }
		explicit operator bool() const { return (atomic.get() != 0); }

		// Non-blocking attempt to take the lock.
		bool check() { return atomic.cas(0, 1); }
		// Releases the lock when it is held.
		void signal() { atomic.cas(1, 0); }

	private:
		SpinLock(const SpinLock&) = delete;
		SpinLock &operator=(const SpinLock&) = delete;

		Atomici32 atomic;
	};

	/// Holds a spin lock for the lifetime of a block.
	class AtomicLock {
	public:
		explicit AtomicLock(SpinLock &l) : lock(l) { lock.lock(); }
		~AtomicLock() { lock.unlock(); }

	private:
		AtomicLock(const AtomicLock&) = delete;
		AtomicLock &operator=(const AtomicLock&) = delete;

		SpinLock &lock;
	};

	/// Growable array of trivially copyable elements whose fields are atomic
	/// words. Only each field access is atomic: reserve() frees the old storage
	/// before it publishes the new one and append() publishes the length before
	/// the element, so the owner makes every access that may overlap a change,
	/// reads included, under the spin lock that guards the changes.
	/// Storage comes from the global array new, not from the counted allocator.
	template <class Type> class AtomicArray {
	public:
		static_assert(std::is_trivially_copyable<Type>::value, "AtomicArray: elements are moved as bytes");

		AtomicArray() : capacity(0), length(0), data(nullptr) {}
		~AtomicArray() { release(); }

		/// Makes room for size elements; never shrinks.
		void reserve(uint32_t size);
		/// Frees the storage; the array is then as newly constructed.
		void release();
		/// Drops every element; storage and capacity stay.
		void clear() { length.set(0); }

		void append(const Type &value);
		/// Removes len elements from pos on (Maxu32: to the end); the rest keep their order.
		void remove(uint32_t pos, uint32_t len);

		uint32_t size() const { return (uint32_t)length.get(); }
		bool empty() const { return (length.get() == 0); }
		explicit operator bool() const { return (length.get() != 0); }
		size_t bytes() const { return (size_t)(uint32_t)length.get() * sizeof(Type); }
		size_t memory() const { return (size_t)(uint32_t)capacity.get() * sizeof(Type); }

		Type *get() const { return data.get(); }
		Type &operator[](uint32_t index) const {
			PELK_ASSERT(index < (uint32_t)length.get(), "AtomicArray::operator[](): invalid index");
			return data.get()[index];
		}

	private:
		AtomicArray(const AtomicArray&) = delete;
		AtomicArray &operator=(const AtomicArray&) = delete;

		Atomici32 capacity;
		Atomici32 length;
		AtomicPtr<Type> data;
	};

	template <class Type> void AtomicArray<Type>::reserve(uint32_t size) {
		if((uint32_t)capacity.get() >= size) return;
		// the growth rule in 64 bits: in 32 bits it wraps to a smaller block above 0x55555554
		if(size > 0x7fffffffu) throw std::bad_array_new_length();
		uint64_t count = ((uint64_t)size * 3 + 2) / 2;
		if(count > 0x7fffffffu) count = 0x7fffffffu;
		Type *storage = new Type[count];
		Type *old = data.get();
		uint32_t num = (uint32_t)length.get();
		if(num) memcpy((void*)storage, (const void*)old, num * sizeof(Type));
		if(old) delete [] old;
		capacity.set((int32_t)count);
		data.set(storage);
	}

	template <class Type> void AtomicArray<Type>::release() {
		Type *old = data.get();
		if(old == nullptr) return;
		delete [] old;
		capacity.set(0);
		length.set(0);
		data.set(nullptr);
	}

	template <class Type> void AtomicArray<Type>::append(const Type &value) {
		// value may be an element of this array, whose storage reserve() frees
		Type copy = value;
		reserve((uint32_t)length.get() + 1);
		uint32_t index = (uint32_t)length++;
		data.get()[index] = copy;
	}

	template <class Type> void AtomicArray<Type>::remove(uint32_t pos, uint32_t len) {
		PELK_ASSERT(pos < (uint32_t)length.get(), "AtomicArray::remove(): invalid position");
		if(len == Maxu32) len = (uint32_t)length.get() - pos;
		PELK_ASSERT((uint64_t)pos + len <= (uint32_t)length.get(), "AtomicArray::remove(): invalid length");
		Type *ptr = data.get();
		for(uint32_t i = pos + len; i < (uint32_t)length.get(); i++) {
			ptr[i - len] = ptr[i];
		}
		length -= (int32_t)len;
	}

} // namespace Pelk
