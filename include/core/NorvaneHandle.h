// Public handles: the declaration helpers every public class is built with.
//
// A public class X is a small reference-counted handle over an
// implementation object. It holds no data of its own, only one record per
// class level in its reserved words: a pointer to the object, a pointer to
// the counter word shared by every record of the group, flags and the
// record's offset inside the handle. Copies share the object; a handle that
// can create its object does so on first use; the last owning reference
// deletes it. The records and all operations live on the library side
// (source/core/NorvaneHandlePelk.h).
//
// A public class declares itself with one of the macros below as the first
// thing in its body:
//
//     class NORVANE_API Date {
//         NORVANE_HANDLE(Date)
//     public:
//         uint32_t getYear() const;
//     };
//
// NORVANE_HANDLE            a class without virtual functions (3 words)
// NORVANE_HANDLE_VIRTUAL    the root of a polymorphic family; the table
//                           starts with the destructors and getClassName
// NORVANE_HANDLE_VIRTUAL_WORDS  the same with WORDS reserved words, for a
//                           record followed by its class's extra members
// NORVANE_HANDLE_DERIVED    a level of a polymorphic family, adding WORDS
//                           reserved words after its base class's
//
// The macros leave the access at public.
#pragma once

#include "NorvaneBase.h"

namespace Norvane {

	/// Tag of the constructor that builds an empty handle without allocating.
	struct VoidImpl { };

	/// Library-side access to the records of a handle class.
	template <class Public> struct HandleWrapper;

} // namespace Norvane

// Operations common to every handle class.
#define NORVANE_HANDLE_MEMBERS(CLASS, WORDS) \
	public: \
		CLASS(const CLASS &h); \
		CLASS(CLASS &h); \
		CLASS(CLASS &&h); \
		CLASS &operator=(const CLASS &h); \
		CLASS &operator=(CLASS &h); \
		CLASS &operator=(CLASS &&h); \
		/* order of the implementation objects, as addresses */ \
		bool operator==(const CLASS &h) const; \
		bool operator!=(const CLASS &h) const; \
		bool operator<(const CLASS &h) const; \
		bool operator>(const CLASS &h) const; \
		bool operator<=(const CLASS &h) const; \
		bool operator>=(const CLASS &h) const; \
		/* the handle reaches a live object */ \
		explicit operator bool() const; \
		/* valid, or still able to create its object */ \
		bool isValidPtr() const; \
		bool isOwnerPtr() const; \
		bool isConstPtr() const; \
		/* records sharing the object; 0 when not valid */ \
		uint32_t getCountPtr() const; \
		const void *getInternalPtr() const; \
		/* the group owns the object from now on: the last release deletes it */ \
		CLASS &acquirePtr(); \
		/* the object outlives the group */ \
		CLASS &unacquirePtr(); \
		/* empty; creates a new object on the next use */ \
		void clearPtr(); \
		/* deletes an owned object now, for every handle that shares it */ \
		void destroyPtr(); \
		/* new owning handle over a copy of the object (copyable classes) */ \
		CLASS clonePtr() const; \
		static const char *getClassNamePtr(); \
		/* constant empty handle */ \
		static const CLASS null; \
	protected: \
		explicit CLASS(const Norvane::VoidImpl &); \
		struct CLASS##Impl; \
		using Record = CLASS##Impl; \
	private: \
		template <class> friend struct Norvane::HandleWrapper; \
		alignas(void*) mutable unsigned char reserved[(WORDS) * sizeof(void*)]; \
	public:

#define NORVANE_HANDLE(CLASS) \
	public: \
		CLASS(); \
		~CLASS(); \
		const char *getClassName() const; \
	NORVANE_HANDLE_MEMBERS(CLASS, 3)

#define NORVANE_HANDLE_VIRTUAL_WORDS(CLASS, WORDS) \
	public: \
		CLASS(); \
		virtual ~CLASS(); \
		virtual const char *getClassName() const; \
	NORVANE_HANDLE_MEMBERS(CLASS, WORDS)

#define NORVANE_HANDLE_VIRTUAL(CLASS) NORVANE_HANDLE_VIRTUAL_WORDS(CLASS, 3)

#define NORVANE_HANDLE_DERIVED(CLASS, WORDS) \
	public: \
		CLASS(); \
		~CLASS() override; \
		const char *getClassName() const override; \
	NORVANE_HANDLE_MEMBERS(CLASS, WORDS)
