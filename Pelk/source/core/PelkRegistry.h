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

#include <new>

#include "PelkAtomic.h"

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

} // namespace Pelk
