// Process-wide registry filled by static constructors of other translation
// units (and of other binaries loaded later).
//
// A Registry<Type> is declared at namespace scope with constinit: it has no
// dynamic initialiser and no destructor, so it is usable from any static
// constructor whatever the order of initialisation, and plug-in objects may
// unregister from their destructors at exit in any order. The Type value
// (usually a Map from names to objects) is built in place on first use and
// never destroyed. Every access goes through the registry's spin lock:
//
//     constinit Registry<Map<String, Format*>> formats;
//     { Registry<...>::Holder names(formats); names->append(key, this); }
#pragma once

#include <cstdint>
#include <new>

#include "PelkAtomic.h"
#include "PelkLog.h"
#include "PelkMap.h"
#include "PelkStream.h"
#include "PelkString.h"

namespace Pelk {

	template <class Type> class Registry {
	public:
		constexpr Registry() {}

		/// Scoped access to the value under the registry's lock.
		class Holder {
		public:
			explicit Holder(Registry &r) : registry(r) { registry.lock.lock(); }
			~Holder() { registry.lock.unlock(); }

			Type &get() { return registry.value(); }
			Type *operator->() { return &registry.value(); }
			Type &operator*() { return registry.value(); }

		private:
			Holder(const Holder&) = delete;
			Holder &operator=(const Holder&) = delete;

			Registry &registry;
		};

	private:
		Registry(const Registry&) = delete;
		Registry &operator=(const Registry&) = delete;

		// called under the lock
		Type &value() {
			if(!built) {
				new(storage) Type();
				built = true;
			}
			return *std::launder(reinterpret_cast<Type*>(storage));
		}

		SpinLock lock;
		bool built = false;
		alignas(Type) unsigned char storage[sizeof(Type)] = {};
	};

	/// Registry of file format objects by name (an extension) and by magic.
	/// Type provides getFlags(); the registration lasts until remove().
	template <class Type> class FormatRegistry {
	public:
		constexpr FormatRegistry() {}

		void appendName(const char *name, Type *format) {
			if(name) typename Registry<Formats>::Holder(registry)->names.append(String(name), format);
		}
		void appendMagic(uint32_t magic, Type *format) {
			typename Registry<Formats>::Holder(registry)->magics.append(magic, format);
		}

		/// Drops every entry of the format (entries another format took over stay).
		void remove(Type *format) {
			typename Registry<Formats>::Holder formats(registry);
			for(auto it = formats->names.findData(format); it; it = formats->names.findData(format)) formats->names.remove(it);
			for(auto it = formats->magics.findData(format); it; it = formats->magics.findData(format)) formats->magics.remove(it);
		}

		/// The lookup key of a file name: its extension, or the whole name without one.
		static String getKey(const String &name) {
			String ret = name.extension();
			return (ret.empty()) ? name : ret;
		}

		/// The little-endian magic that starts a nameless stream, read and stepped
		/// back over (0 for a named stream, which is found by its name); one Error
		/// line of the owner's operation ("Image::load()") when that fails.
		static bool readMagic(Stream &stream, const char *owner, const char *op, uint32_t &magic) {
			magic = 0;
			if(!stream.getName().empty()) return true;
			bool status = true;
			magic = stream.readu32(&status);
			if(!status) {
				Log::printf(Log::Error, "%s::%s(): can't read magic\n", owner, op);
				return false;
			}
			if(!stream.seekCur(-4)) {
				Log::printf(Log::Error, "%s::%s(): can't seek 0x%08x stream\n", owner, op, magic);
				return false;
			}
			return true;
		}

		/// The format's call; an allocation failure it throws (the pooled
		/// allocators throw by design) is its failure, with one Error line of
		/// the owner's operation.
		template <class Func> static bool call(const char *owner, const char *op, const String &name, Func &&func) {
			try {
				return func();
			} catch(const std::bad_alloc&) {
				Log::printf(Log::Error, "%s::%s(): out of memory for \"%s\" stream\n", owner, op, name.get());
				return false;
			}
		}

		/// The format for a name (by its lower-case key) or else a magic; null when neither is registered.
		Type *find(const String &name, uint32_t magic) {
			if(!name.empty()) return find_key(getKey(name).lower());
			return find_magic(magic);
		}

		/// As find(), but tries the magic when the name fails and logs each miss
		/// as "<owner>::get(): can't find ... <kind> format".
		Type *get(const String &name, uint32_t magic, const char *owner, const char *kind) {
			String key = getKey(name);
			if(!name.empty()) {
				Type *format = find_key(key.lower());
				if(format) return format;
				Log::printf(Log::Error, "%s::get(): can't find \"%s\" %s format\n", owner, key.get(), kind);
			}
			if(magic) {
				Type *format = find_magic(magic);
				if(format) return format;
				Log::printf(Log::Error, "%s::get(): can't find 0x%08x %s format\n", owner, magic, kind);
			}
			return nullptr;
		}

		/// The registered names whose format has the flag, each after a '.'.
		String getNames(uint32_t flag) {
			String ret;
			typename Registry<Formats>::Holder formats(registry);
			for(auto it = formats->names.begin(); it; ++it) {
				if((it->data->getFlags() & flag) == 0) continue;
				ret += '.';
				ret += it->key;
			}
			return ret;
		}

	private:
		FormatRegistry(const FormatRegistry&) = delete;
		FormatRegistry &operator=(const FormatRegistry&) = delete;

		struct Formats {
			Map<String, Type*> names;
			Map<uint32_t, Type*> magics;
		};

		Type *find_key(const String &key) {
			typename Registry<Formats>::Holder formats(registry);
			auto it = formats->names.find(key);
			return (it) ? it->data : nullptr;
		}
		Type *find_magic(uint32_t magic) {
			if(magic == 0) return nullptr;
			typename Registry<Formats>::Holder formats(registry);
			auto it = formats->magics.find(magic);
			return (it) ? it->data : nullptr;
		}

		Registry<Formats> registry;
	};

} // namespace Pelk
