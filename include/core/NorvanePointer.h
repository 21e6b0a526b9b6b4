// Single-owner pointer.
//
// Copy construction and assignment take the object away from the source,
// which is left empty, so there is always exactly one owner. Arrays that carry
// their elements into a new block by assignment therefore move each object
// along with its slot and never destroy one twice.
#pragma once

#include <cassert>

namespace Norvane {

	/// Destruction policy: deletes the object with the global delete.
	template <class Type> struct DefaultDestructor {
		static void destructor(Type *ptr) {
			delete ptr;
		}
	};

	template <class Type, class Destructor = DefaultDestructor<Type>> class AutoPtr {
	public:
		AutoPtr() : ptr(nullptr) {}
		template <class T> AutoPtr(T *p) : ptr(p) {}
		/// Takes the object from the source, which must be a modifiable object.
		AutoPtr(const AutoPtr &p) : ptr(p.ptr) { const_cast<AutoPtr&>(p).ptr = nullptr; }
		~AutoPtr() { clear(); }

		/// Destroys the owned object, if any.
		void clear() {
			if(ptr) Destructor::destructor(ptr);
			ptr = nullptr;
		}
		/// Gives up ownership without destroying anything.
		Type *release() {
			Type *p = ptr;
			ptr = nullptr;
			return p;
		}
		/// Destroys the owned object and returns the empty slot to be filled.
		Type **create() {
			clear();
			return &ptr;
		}
		void swap(AutoPtr &p) {
			Type *temp = ptr;
			ptr = p.ptr;
			p.ptr = temp;
		}

		/// Destroys the owned object and takes the source's, leaving the source empty.
		AutoPtr &operator=(const AutoPtr &p) {
			if(ptr == p.ptr) return *this;
			clear();
			ptr = p.ptr;
			const_cast<AutoPtr&>(p).ptr = nullptr;
			return *this;
		}

		bool operator==(const Type *p) const { return (ptr == p); }
		bool operator!=(const Type *p) const { return (ptr != p); }
		bool operator==(const AutoPtr &p) const { return (ptr == p.ptr); }
		bool operator!=(const AutoPtr &p) const { return (ptr != p.ptr); }
		bool operator<(const AutoPtr &p) const { return (ptr < p.ptr); }
		bool operator>(const AutoPtr &p) const { return (ptr > p.ptr); }

		Type &operator*() const {
			assert((!empty()) && "AutoPtr::operator*(): pointer is null");
			return *ptr;
		}
		Type *operator->() const {
			assert((!empty()) && "AutoPtr::operator->(): pointer is null");
			return ptr;
		}

		bool empty() const { return (ptr == nullptr); }
		explicit operator bool() const { return (ptr != nullptr); }

		const Type &ref() const {
			assert((!empty()) && "AutoPtr::ref(): pointer is null");
			return *ptr;
		}
		Type &ref() {
			assert((!empty()) && "AutoPtr::ref(): pointer is null");
			return *ptr;
		}
		const Type *get() const { return ptr; }
		Type *get() { return ptr; }

	private:
		Type *ptr;
	};

} // namespace Norvane
