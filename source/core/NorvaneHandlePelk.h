// Library side of the public handles: the record of one class level, the
// converters between the layers and the definitions of the operations every
// handle class shares (see core/NorvaneHandle.h for the public side).
//
// The companion file of a class defines its record and its converters:
//
//     struct Date::DateImpl : HandleImpl<Date, Pelk::Date> {
//         static constexpr bool Copyable = true;
//     };
//     struct DateImpl : HandleWrapper<Date> { };
//
// and its source file, inside namespace Norvane, the shared operations with
// NORVANE_HANDLE_DEFINE(Date), or NORVANE_HANDLE_DEFINE_DERIVED(Blob, Stream)
// for a level of a polymorphic family (its record names the base class:
// HandleImpl<Blob, Pelk::Blob, Stream>). Class operations reach their object
// through DateImpl::ref(*this), the constant form from constant operations;
// the same spelling works from other classes through the converter struct.
// A class's own further constructors start the way the default one does:
// Blob::Blob(const char *name) : Stream(VoidImpl()) { HandleWrapper<Blob>::construct(*this); ... }
//
// Policies a record may redeclare:
//     Copyable       clonePtr and NR(const Type&) copy the object (else clonePtr is a programming error)
//     Allocate       the default constructor allocates the object at once, not yet created
//     constructor()  makes a new object; null for abstract or not default-constructible types
//     constructor(Public&)  the same from the handle's extra members
//     Extras         extra members of the class, kept in the reserved words
//                    right after the record (trivially copyable; defaults by
//                    member initialisers); shared and moved with the object
//
// Counter word, shared by every record of a group: OwnerBit (the last release
// deletes the object), AllocBit (allocated, not yet created), DestroyBit (the
// object was destroyed through one of the records) and the count of records.
#pragma once

#include <concepts>
#include <cstddef>
#include <new>
#include <type_traits>

#include <core/NorvaneHandle.h>
#include <core/PelkAtomic.h>

// Invariant check of the debug build naming the class of the handle.
#ifdef NDEBUG
	#define NORVANE_HANDLE_CHECK(CONDITION, FORMAT) ((void)0)
#else
	namespace Norvane {
		/// Reports a failed handle check through the C assertion report and
		/// aborts; format names the class as %1$s ("%1$sImpl::ref(): constant pointer").
		[[noreturn]] void handle_check_failed(const char *condition, const char *format, const char *name, const char *file, uint32_t line, const char *function);
	}
	#define NORVANE_HANDLE_CHECK(CONDITION, FORMAT) \
		((CONDITION) ? (void)0 : Norvane::handle_check_failed(#CONDITION, FORMAT, Public::getClassNamePtr(), __FILE__, __LINE__, __PRETTY_FUNCTION__))
#endif

namespace Norvane {

	/// Record flags and counter word bits.
	struct HandleBits {
		enum Flags : uint16_t {
			FlagNone = 0,
			FlagConst = 1,		// read-only access: every non-constant access is a programming error
			FlagCreate = 2,		// may create its object on demand
		};
		enum Bits : int32_t {
			OwnerBit = 0x10000000,
			AllocBit = 0x20000000,
			DestroyBit = 0x40000000,
			CounterMask = 0x0fffffff,
		};

		/// Plain load of a counter word: the bits it tests change only through
		/// atomic read-modify-writes.
		static int32_t load(const Pelk::Atomici32 *counter) {
			static_assert(sizeof(Pelk::Atomici32) == sizeof(int32_t) && std::is_standard_layout_v<Pelk::Atomici32>, "HandleBits: counter word is one integer");
			return __atomic_load_n(reinterpret_cast<const volatile int32_t*>(counter), __ATOMIC_ACQUIRE);
		}
	};

	template <class Base, class Public> constexpr size_t handle_record_start() {
		if constexpr(std::is_void_v<Base>) return (std::is_polymorphic_v<Public>) ? sizeof(void*) : 0;
		else return sizeof(Base);
	}

	/// Record of one class level: Public is the public class, Impl the
	/// implementation class, Base the public class of the next level down
	/// (void for the root). All fields of a record live here, so that the
	/// record stays a standard-layout block of three words.
	template <class Public, class Impl, class Base = void> struct HandleImpl : HandleBits {
		using Type = Impl;
		using BaseClass = Base;

		static constexpr bool Copyable = false;
		static constexpr bool Allocate = false;
		static Type *constructor() {
			if constexpr(std::is_abstract_v<Type> || !std::is_default_constructible_v<Type>) return nullptr;
			else return new Type();
		}

		Type *ptr;							// implementation object, null when none
		Pelk::Atomici32 *counter;			// shared counter word, null when no object
		uint16_t flags;						// Flags
		uint16_t offset;					// bytes from the start of the public object to this record

		/// The implementation object of a handle, for the class's own operations.
		static Type *get(Public *h) { return (h) ? record(*h).get() : nullptr; }
		static const Type *get(const Public *h) { return (h) ? record(*h).get() : nullptr; }
		static Type *get(Public &h) { return record(h).get(); }
		static const Type *get(const Public &h) { return record(h).get(); }
		static Type &ref(Public &h) { return record(h).ref(); }
		static const Type &ref(const Public &h) { return record(h).ref(); }

		bool isConst() const { return ((flags & FlagConst) != 0); }
		bool isCreate() const { return ((flags & FlagCreate) != 0); }
		bool isValid() const { return (ptr && counter && (load(counter) & (AllocBit | DestroyBit)) == 0); }
		bool isOwner() const {
			if(!counter) return false;
			int32_t word = load(counter);
			return ((word & OwnerBit) && !(word & DestroyBit));
		}
		uint32_t getCount() const { return (isValid()) ? (uint32_t)(load(counter) & CounterMask) : 0; }
		const void *getInternal() const { return (isValid()) ? ptr : nullptr; }

		/// The object, created first when the record may create it; null when there is none.
		Type *get() {
			NORVANE_HANDLE_CHECK(!isConst(), "%1$sImpl::get(): constant pointer");
			return object();
		}
		const Type *get() const { return object(); }
		Type &ref() {
			NORVANE_HANDLE_CHECK(!isConst(), "%1$sImpl::ref(): constant pointer");
			Type *p = object();
			NORVANE_HANDLE_CHECK(p != nullptr, "%1$sImpl::ref(): is not constructed");
			return *p;
		}
		const Type &ref() const {
			const Type *p = object();
			NORVANE_HANDLE_CHECK(p != nullptr, "%1$sImpl::ref(): is not constructed");
			return *p;
		}

		/// Makes the object: clears AllocBit of an allocated one, else constructs
		/// a new owned one. Constant, as the constant accessors create too.
		bool create() const {
			return const_cast<HandleImpl*>(this)->create_object();
		}

		/// Allocates an object that is created on the first access (derived streams).
		void alloc() {
			NORVANE_HANDLE_CHECK(ptr == nullptr, "%1$sImpl::alloc(): is already created");
			NORVANE_HANDLE_CHECK(isCreate(), "%1$sImpl::alloc(): can't be created");
			if(ptr || !isCreate()) return;
			Type *object = HandleWrapper<Public>::Record::constructor();
			NORVANE_HANDLE_CHECK(object != nullptr, "%1$sImpl::alloc(): can't create");
			if(!object) return;
			ptr = object;
			counter = new Pelk::Atomici32(OwnerBit | AllocBit | 1);
			update();
		}

		/// Drops this record's reference. The last one deletes an owned object
		/// that was not destroyed, frees the word and leaves the record inert;
		/// the others leave ptr, counter and flags for the caller to overwrite.
		void release() {
			if(!counter || (load(counter) & CounterMask) == 0) return;
			int32_t word = --(*counter);
			if(word & CounterMask) return;
			if((word & OwnerBit) && !(word & DestroyBit) && ptr) delete ptr;
			delete counter;
			ptr = nullptr;
			counter = nullptr;
			flags = FlagNone;
		}

		/// Ends the object's life for every record of the group. The destroy bit
		/// is set first, atomically: only the record that set it deletes, and
		/// only an owned object, so a concurrent release or destroy can never
		/// delete it a second time. The last release then frees the word alone.
		void destroy() {
			if(ptr && counter) {
				int32_t word = load(counter);
				while(!(word & DestroyBit)) {
					if(counter->cas(word, word | DestroyBit)) {
						if(word & OwnerBit) delete ptr;
						break;
					}
					word = load(counter);
				}
			}
			release();
			ptr = nullptr;
			counter = nullptr;
			flags = FlagCreate;
		}

		/// Empty and creatable again.
		void clear() {
			release();
			ptr = nullptr;
			counter = nullptr;
			flags = FlagCreate;
		}

		/// Joins the group of another record of this level.
		void set(const HandleImpl *other) {
			share(other->ptr, other->counter, other->flags);
			copy_extras(other);
		}
		void set(HandleImpl *other) {
			NORVANE_HANDLE_CHECK(!other->isConst(), "%1$sImpl::set(): constant pointer");
			share(other->ptr, other->counter, other->flags);
			copy_extras(other);
		}

		/// Joins the group of a record of another class over the same object
		/// (a per-platform class's record); the extra members stay.
		template <class OtherRecord> requires requires(const OtherRecord &o) { o.ptr; o.counter; o.flags; }
		void set(const OtherRecord &other) {
			share(static_cast<Type*>(other.ptr), other.counter, other.flags);
		}

		/// Takes over the reference of another record, which is left empty and
		/// unable to create.
		void move(HandleImpl *other) {
			if(other == this) return;
			if(other->ptr == ptr && !is_destroyed()) {
				flags &= other->flags;
				return;
			}
			release();
			ptr = other->ptr;
			counter = other->counter;
			flags = other->flags;
			copy_extras(other);
			other->ptr = nullptr;
			other->counter = nullptr;
			other->flags = FlagNone;
			other->reset_extras();
			if(ptr) update();
		}

		/// Wraps an implementation object in a new group that does not own it.
		void set(Type *p) { wrap(p, FlagNone); }
		void set(const Type *p) { wrap(const_cast<Type*>(p), FlagConst); }

		/// Joins the current object once more (a new word when there is none) with the given flags.
		void retain(uint16_t f) {
			if(!ptr) return;
			if(counter) ++(*counter);
			else counter = new Pelk::Atomici32(1);
			flags = f;
			update();
		}

		/// Sets or clears OwnerBit of the group.
		void setOwner(bool owner) {
			if(!ptr || !counter) return;
			if(owner) *counter |= OwnerBit;
			else *counter &= ~OwnerBit;
		}

		/// Shares an object and counter word; the base-class level of a derived
		/// record is brought up to date through this.
		void share(Type *p, Pelk::Atomici32 *c, uint16_t f) {
			// a record left on a destroyed word does not count as sharing its old address
			if(p == ptr && !is_destroyed()) {
				flags &= f;
				return;
			}
			release();
			ptr = p;
			counter = c;
			if(!ptr) return;
			if(counter) ++(*counter);
			else counter = new Pelk::Atomici32(1);
			flags = f;
			update();
		}

		/// The extra members of the class, after the record.
		template <class Extras> Extras &extraMembers() { return *std::launder(reinterpret_cast<Extras*>(reinterpret_cast<unsigned char*>(this) + sizeof(HandleImpl))); }
		template <class Extras> const Extras &extraMembers() const { return *std::launder(reinterpret_cast<const Extras*>(reinterpret_cast<const unsigned char*>(this) + sizeof(HandleImpl))); }

		/// The public handle this record lives in.
		Public &handle() const { return *reinterpret_cast<Public*>(reinterpret_cast<unsigned char*>(const_cast<HandleImpl*>(this)) - offset); }

	private:
		static auto &record(Public &h) { return HandleWrapper<Public>::record(h); }

		void copy_extras(const HandleImpl *other) {
			using Record = typename HandleWrapper<Public>::Record;
			if constexpr(requires { typename Record::Extras; }) {
				if(other != this) extraMembers<typename Record::Extras>() = other->template extraMembers<typename Record::Extras>();
			}
		}
		void reset_extras() {
			using Record = typename HandleWrapper<Public>::Record;
			if constexpr(requires { typename Record::Extras; }) extraMembers<typename Record::Extras>() = typename Record::Extras();
		}
		static auto &record(const Public &h) { return HandleWrapper<Public>::record(h); }

		bool is_destroyed() const { return (ptr && counter && (load(counter) & DestroyBit)); }

		Type *object() const {
			if(isValid()) return ptr;
			if(isCreate() && create()) return ptr;
			return nullptr;
		}

		bool create_object() {
			NORVANE_HANDLE_CHECK(isCreate(), "%1$sImpl::create(): can't be created");
			if(!isCreate()) return false;
			if(ptr && counter) {
				int32_t word = load(counter);
				if(word & DestroyBit) {
					// never hand out a destroyed object: leave its group and create anew
					release();
					ptr = nullptr;
					counter = nullptr;
				} else if(word & AllocBit) {
					*counter &= ~AllocBit;
					update();
					return true;
				} else {
					return true;
				}
			}
			using Record = typename HandleWrapper<Public>::Record;
			Type *object = nullptr;
			if constexpr(requires(Public &h) { Record::constructor(h); }) object = Record::constructor(handle());
			else object = Record::constructor();
			if(!object) {
				ptr = nullptr;
				return false;
			}
			ptr = object;
			counter = new Pelk::Atomici32(OwnerBit | 1);
			flags = FlagNone;
			update();
			return true;
		}

		void wrap(Type *p, uint16_t f) {
			if(p == ptr) return;
			release();
			ptr = p;
			counter = nullptr;
			flags = FlagCreate;
			if(p) retain(f);
		}

		/// The record of the next level down follows this one.
		void update() {
			if constexpr(!std::is_void_v<Base>) {
				using BaseType = typename HandleWrapper<Base>::Type;
				static_assert(std::has_virtual_destructor_v<BaseType>, "HandleImpl: the last release may delete through the base class");
				HandleWrapper<Base>::record(static_cast<Base&>(handle())).share(static_cast<BaseType*>(ptr), counter, flags);
			}
		}
	};

	/// Converters between the layers and the shared handle operations of one
	/// public class; a class's namespace-level XImpl struct derives from it.
	template <class Public> struct HandleWrapper : public Public {
		using Record = typename Public::Record;
		using Type = typename Record::Type;

		// layouts the handles rely on
		static_assert(std::is_standard_layout_v<Record>, "HandleWrapper: a record adds no fields");
		static_assert(sizeof(Record) == 3 * sizeof(void*), "HandleWrapper: a record is three words");
		static_assert(offsetof(Record, ptr) == 0 && offsetof(Record, counter) == sizeof(void*), "HandleWrapper: record pointers");
		static_assert(offsetof(Record, flags) == 2 * sizeof(void*) && offsetof(Record, offset) == 2 * sizeof(void*) + 2, "HandleWrapper: record flags and offset");
		static_assert(sizeof(Record) <= sizeof(Public::reserved) && alignof(Record) <= alignof(void*), "HandleWrapper: record fits its words");
		static_assert(sizeof(Public) == handle_record_start<typename Record::BaseClass, Public>() + sizeof(Public::reserved), "HandleWrapper: a handle holds nothing but its records");

		static Record &record(Public &h) { return *std::launder(reinterpret_cast<Record*>(h.reserved)); }
		static const Record &record(const Public &h) { return *std::launder(reinterpret_cast<const Record*>(h.reserved)); }

		/// Empty creatable record (constant for X::null).
		static void init(const Public &h, bool constant = false) {
			Record *r = new(h.reserved) Record;
			r->ptr = nullptr;
			r->counter = nullptr;
			r->flags = (constant) ? Record::FlagConst : Record::FlagCreate;
			r->offset = (uint16_t)(h.reserved - reinterpret_cast<const unsigned char*>(&h));
			if constexpr(requires { typename Record::Extras; }) {
				using Extras = typename Record::Extras;
				static_assert(std::is_trivially_copyable_v<Extras> && std::is_trivially_destructible_v<Extras>, "HandleWrapper: extra members are plain values");
				static_assert(sizeof(Record) + sizeof(Extras) <= sizeof(Public::reserved) && alignof(Extras) <= alignof(void*), "HandleWrapper: extra members fit the reserved words after the record");
				new(h.reserved + sizeof(Record)) Extras();
			}
		}
		static void construct(Public &h) {
			init(h);
			if constexpr(Record::Allocate) record(h).alloc();
		}
		static void copy(Public &h, const Public &other) {
			init(h);
			record(h).set(&record(other));
		}
		static void copy(Public &h, Public &other) {
			init(h);
			record(h).set(&record(other));
		}
		static void take(Public &h, Public &other) {
			init(h);
			record(h).move(&record(other));
		}
		static Public clone(const Public &h) {
			if constexpr(Record::Copyable) {
				return NR(record(h).ref());
			} else {
				NORVANE_HANDLE_CHECK(Record::Copyable, "%1$s::%1$s::clonePtr(): can't clone noncopy class");
				return Public();
			}
		}

		/// Empty creatable handle.
		static Public NR(std::nullptr_t) { return Public(VoidImpl()); }
		/// Handle over an object it does not own.
		static Public NR(Type *ptr) {
			Public h { VoidImpl() };
			record(h).set(ptr);
			return h;
		}
		/// Constant handle over an object it does not own.
		static Public NR(const Type *ptr) {
			Public h { VoidImpl() };
			record(h).set(ptr);
			return h;
		}
		/// Handle over an object, owning it when owner is true.
		static Public NR(Type *ptr, bool owner) {
			Public h = NR(ptr);
			if(owner) record(h).setOwner(true);
			return h;
		}
		/// Owning handle over a new copy of an object.
		static Public NR(const Type &object) requires (Record::Copyable) {
			return NR(new Type(object), true);
		}

		static Type *get(Public *h) { return Record::get(h); }
		static const Type *get(const Public *h) { return Record::get(h); }
		static Type *get(Public &h) { return Record::get(h); }
		static const Type *get(const Public &h) { return Record::get(h); }
		static Type &ref(Public &h) { return Record::ref(h); }
		static const Type &ref(const Public &h) { return Record::ref(h); }

		/// Attaches an object the handle does not own.
		static void set(Public *h, Type *ptr) { record(*h).set(ptr); }
		static void set(Public *h, const Type *ptr) { record(*h).set(ptr); }
		static void move(Public *h, Public &&other) { record(*h).move(&record(other)); }

		/// Object of an optional handle argument; never creates.
		static Type *PL(Public *h) { return (h && record(*h).isValid()) ? record(*h).ptr : nullptr; }
		static const Type *PL(const Public *h) { return (h && record(*h).isValid()) ? record(*h).ptr : nullptr; }
	};

	/// A public handle class.
	template <class Public> concept HandleClass = requires {
		{ Public::getClassNamePtr() } -> std::same_as<const char*>;
		Public::null;
	};

	/// Object of an optional handle argument: null for a null or not valid handle; never creates.
	template <class Public> requires HandleClass<std::remove_const_t<Public>>
	inline auto PL(Public *handle) {
		return HandleWrapper<std::remove_const_t<Public>>::PL(handle);
	}
	/// Object of a handle, created when the handle may create it.
	template <class Public> requires HandleClass<Public>
	inline auto PL(const Public &handle) {
		return HandleWrapper<Public>::get(handle);
	}
	template <class Public> requires HandleClass<Public>
	inline auto PL(Public &handle) {
		return HandleWrapper<Public>::get(handle);
	}
	/// The same, then hands the object over: no record of the group deletes it any more.
	template <class Public> requires HandleClass<Public>
	inline auto PL_UNACQUIRE(Public &handle, bool unacquire) {
		auto *ptr = HandleWrapper<Public>::get(handle);
		if(unacquire) {
			auto &record = HandleWrapper<Public>::record(handle);
			if(record.counter) *record.counter &= ~HandleBits::OwnerBit;
		}
		return ptr;
	}

} // namespace Norvane

// Definitions of the shared handle operations, in namespace Norvane.
#define NORVANE_HANDLE_W(CLASS) Norvane::HandleWrapper<CLASS>

#define NORVANE_HANDLE_DEFINE_OPERATIONS(CLASS, ...) \
	CLASS::CLASS() __VA_ARGS__ { NORVANE_HANDLE_W(CLASS)::construct(*this); } \
	CLASS::CLASS(const Norvane::VoidImpl &) __VA_ARGS__ { NORVANE_HANDLE_W(CLASS)::init(*this, (this == &null)); } \
	CLASS::CLASS(const CLASS &h) __VA_ARGS__ { NORVANE_HANDLE_W(CLASS)::copy(*this, h); } \
	CLASS::CLASS(CLASS &h) __VA_ARGS__ { NORVANE_HANDLE_W(CLASS)::copy(*this, h); } \
	CLASS::CLASS(CLASS &&h) __VA_ARGS__ { NORVANE_HANDLE_W(CLASS)::take(*this, h); } \
	CLASS::~CLASS() { NORVANE_HANDLE_W(CLASS)::record(*this).release(); } \
	CLASS &CLASS::operator=(const CLASS &h) { NORVANE_HANDLE_W(CLASS)::record(*this).set(&NORVANE_HANDLE_W(CLASS)::record(h)); return *this; } \
	CLASS &CLASS::operator=(CLASS &h) { NORVANE_HANDLE_W(CLASS)::record(*this).set(&NORVANE_HANDLE_W(CLASS)::record(h)); return *this; } \
	CLASS &CLASS::operator=(CLASS &&h) { NORVANE_HANDLE_W(CLASS)::record(*this).move(&NORVANE_HANDLE_W(CLASS)::record(h)); return *this; } \
	bool CLASS::operator==(const CLASS &h) const { return ((uintptr_t)NORVANE_HANDLE_W(CLASS)::record(*this).ptr == (uintptr_t)NORVANE_HANDLE_W(CLASS)::record(h).ptr); } \
	bool CLASS::operator!=(const CLASS &h) const { return ((uintptr_t)NORVANE_HANDLE_W(CLASS)::record(*this).ptr != (uintptr_t)NORVANE_HANDLE_W(CLASS)::record(h).ptr); } \
	bool CLASS::operator<(const CLASS &h) const { return ((uintptr_t)NORVANE_HANDLE_W(CLASS)::record(*this).ptr < (uintptr_t)NORVANE_HANDLE_W(CLASS)::record(h).ptr); } \
	bool CLASS::operator>(const CLASS &h) const { return ((uintptr_t)NORVANE_HANDLE_W(CLASS)::record(*this).ptr > (uintptr_t)NORVANE_HANDLE_W(CLASS)::record(h).ptr); } \
	bool CLASS::operator<=(const CLASS &h) const { return ((uintptr_t)NORVANE_HANDLE_W(CLASS)::record(*this).ptr <= (uintptr_t)NORVANE_HANDLE_W(CLASS)::record(h).ptr); } \
	bool CLASS::operator>=(const CLASS &h) const { return ((uintptr_t)NORVANE_HANDLE_W(CLASS)::record(*this).ptr >= (uintptr_t)NORVANE_HANDLE_W(CLASS)::record(h).ptr); } \
	CLASS::operator bool() const { return NORVANE_HANDLE_W(CLASS)::record(*this).isValid(); } \
	bool CLASS::isValidPtr() const { return (NORVANE_HANDLE_W(CLASS)::record(*this).isValid() || NORVANE_HANDLE_W(CLASS)::record(*this).isCreate()); } \
	bool CLASS::isOwnerPtr() const { return NORVANE_HANDLE_W(CLASS)::record(*this).isOwner(); } \
	bool CLASS::isConstPtr() const { return NORVANE_HANDLE_W(CLASS)::record(*this).isConst(); } \
	uint32_t CLASS::getCountPtr() const { return NORVANE_HANDLE_W(CLASS)::record(*this).getCount(); } \
	const void *CLASS::getInternalPtr() const { return NORVANE_HANDLE_W(CLASS)::record(*this).getInternal(); } \
	CLASS &CLASS::acquirePtr() { NORVANE_HANDLE_W(CLASS)::record(*this).setOwner(true); return *this; } \
	CLASS &CLASS::unacquirePtr() { NORVANE_HANDLE_W(CLASS)::record(*this).setOwner(false); return *this; } \
	void CLASS::clearPtr() { NORVANE_HANDLE_W(CLASS)::record(*this).clear(); } \
	void CLASS::destroyPtr() { NORVANE_HANDLE_W(CLASS)::record(*this).destroy(); } \
	CLASS CLASS::clonePtr() const { return NORVANE_HANDLE_W(CLASS)::clone(*this); } \
	const char *CLASS::getClassNamePtr() { return #CLASS; } \
	const char *CLASS::getClassName() const { return #CLASS; }
// the null handle alone, for classes whose null the format start-up defines in its order
#define NORVANE_HANDLE_DEFINE_NULL(CLASS) const CLASS CLASS::null { Norvane::VoidImpl() };
#define NORVANE_HANDLE_DEFINE_WITH(CLASS, ...) NORVANE_HANDLE_DEFINE_OPERATIONS(CLASS, __VA_ARGS__) NORVANE_HANDLE_DEFINE_NULL(CLASS)

#define NORVANE_HANDLE_DEFINE(CLASS) NORVANE_HANDLE_DEFINE_WITH(CLASS)
#define NORVANE_HANDLE_DEFINE_DERIVED(CLASS, BASE) NORVANE_HANDLE_DEFINE_WITH(CLASS, : BASE(Norvane::VoidImpl()))
