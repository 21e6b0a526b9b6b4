// Library side of the public string: its record and the conversions between
// the layers (see core/NorvaneString.h for the public side).
//
// The record is the own storage, a StringStack<31> inside the public object,
// and the pointer to the string in use: the own storage, or an implementation
// string that the public string refers to without owning it. A null pointer
// reads as the empty string, so a zero-filled public string (a static one
// before its constructor ran) reads as empty too.
//
// Refer or copy: a public string made from an implementation string refers to
// it when it owns a heap buffer, which is where the long names and texts of
// library objects live, and copies any other text (empty, inline or borrowed)
// into its own storage, where up to 30 characters need no heap block.
#pragma once

#include <new>
#include <utility>

#include <core/NorvaneString.h>
#include <core/PelkString.h>

namespace Norvane {

	struct String::StringImpl {
		/// Characters the own storage holds without a heap block.
		static constexpr uint32_t InlineSize = 30;

		StringImpl() : ptr(&string) { }

		/// The string in use.
		const Pelk::String &ref() const { return (ptr) ? *ptr : Pelk::String::null; }
		/// The own storage, holding the text in use.
		Pelk::String &ref() {
			own();
			return string;
		}

		/// Copy on write: the text in use moves into the own storage.
		void own() {
			if(ptr == &string) return;
			const Pelk::String *src = ptr;
			ptr = &string;
			if(src) string.copy(*src);
			else string.clear();
		}
		/// The own storage is used from now on; its text is about to be replaced.
		Pelk::String &own_discard() {
			ptr = &string;
			return string;
		}

		/// Refers to s when it owns a heap buffer, else holds a copy of its text.
		void set(const Pelk::String *s) {
			ptr = &string;
			if(s == &string) return;
			if(s && s->allocator()) {
				string.clear();
				ptr = s;
			} else if(s) {
				string.copy(*s);
			} else {
				string.clear();
			}
		}
		void set(const Pelk::String &s) { set(&s); }

		/// Takes what other used: the string it referred to, or its own text
		/// (an inline text is copied, a heap buffer taken). other is left empty
		/// on its own inline storage.
		void move(StringImpl *other) {
			if(other == this) return;
			string.move(std::move(other->string));
			ptr = (other->ptr == &other->string) ? &string : other->ptr;
			other->ptr = &other->string;
			other->reset();
		}

		/// Empty on the inline array again, an owned buffer freed.
		void reset() {
			string.move(Pelk::StringStack<31>());
		}

		Pelk::StringStack<31> string;	// own storage
		const Pelk::String *ptr;		// string in use: &string, a referred string, or null
	};

	/// Conversions between the layers.
	struct StringImpl : public String {
		using Record = String::StringImpl;

		static Record &record(String &s) { return *std::launder(reinterpret_cast<Record*>(s.reserved)); }
		static const Record &record(const String &s) { return *std::launder(reinterpret_cast<const Record*>(s.reserved)); }

		/// New public string over s by the refer-or-copy rule; empty for null.
		static String NR(const Pelk::String *s) {
			String ret;
			record(ret).set(s);
			return ret;
		}
		static String NR(const Pelk::String &s) { return NR(&s); }

		/// The implementation string in use (the empty string when there is none).
		static const Pelk::String &PL(const String &s) { return record(s).ref(); }
		/// The own storage, holding the text, for an implementation operation to write.
		static Pelk::String &PL(String &s) { return record(s).ref(); }

		// layout the public object relies on
		static_assert(sizeof(Record) == sizeof(String::reserved) && alignof(Record) <= alignof(void*), "StringImpl: the record fills the reserved words");
		static_assert(sizeof(Pelk::StringStack<31>) == sizeof(Pelk::String) + 32, "StringImpl: 31 inline bytes and the terminator");
	};

	inline String NR(const Pelk::String &s) { return StringImpl::NR(s); }
	inline const Pelk::String &PL(const String &s) { return StringImpl::PL(s); }

	/// Results and arguments of bridged callables (core/NorvaneFunctionPelk.h).
	template <class To, class From> struct BridgeValue;
	/// The implementation string copied from the text a public string uses.
	template <> struct BridgeValue<Pelk::String, String> {
		static Pelk::String convert(const String &s) { return Pelk::String(StringImpl::PL(s)); }
	};
	/// A public string holding the whole text: the source is usually a temporary.
	template <> struct BridgeValue<String, Pelk::String> {
		static String convert(const Pelk::String &s) { return String(s.get(), Maxu32); }
	};

} // namespace Norvane
