// A cache of native objects under hash keys. Each entry keeps the description
// its value was made from and a lookup compares it, so equal keys of other
// descriptions never share a value. One lock guards the lookup and the
// making; a counter holds the objects that use the cache, and the last of
// them to go empties it.
#pragma once

#include <core/PelkArray.h>
#include <core/PelkAtomic.h>
#include <core/PelkMap.h>

namespace Pelk {

	/// Description is what a value is made from; a lookup takes any Probe that
	/// compares with it (description == probe) and constructs it when kept.
	template <class Key, class Description, class Value> class KeyedCache {
	public:
		KeyedCache() = default;

		/// One more object uses the cache.
		void retain() { counter += 1; }
		/// One object less: the last one empties the cache, destroy(value) for
		/// each entry, unless another object came meanwhile; true when it did.
		template <class Destroy> bool release(Destroy &&destroy) {
			if((counter -= 1) != 0) return false;
			AtomicLock atomic(lock);
			if(counter.get() != 0) return false;
			for(auto it = map.begin(); it; ++it) {
				for(const Entry &entry : it->data) destroy(entry.value);
			}
			map.clear();
			return true;
		}

		/// The value of an equal description under the key; else make() is
		/// called under the lock, and a value other than Value() is kept.
		template <class Probe, class Make> Value get(const Key &key, const Probe &description, Make &&make) {
			AtomicLock atomic(lock);
			auto it = map.find(key);
			if(it) {
				for(const Entry &entry : it->data) {
					if(entry.description == description) return entry.value;
				}
			}
			Value value = make();
			if(value == Value()) return value;
			if(!it) it = map.append(key);
			it->data.append(Entry { Description(description), value });
			return value;
		}

		uint32_t getNumUsers() const { return (uint32_t)counter.get(); }
		uint32_t getNumEntries() const {
			AtomicLock atomic(lock);
			uint32_t ret = 0;
			for(auto it = map.begin(); it; ++it) ret += it->data.size();
			return ret;
		}

	private:
		KeyedCache(const KeyedCache&) = delete;
		KeyedCache &operator=(const KeyedCache&) = delete;

		struct Entry {
			Description description;
			Value value = Value();
		};

		mutable SpinLock lock;
		Atomici32 counter;
		Map<Key, Array<Entry>> map;
	};

} // namespace Pelk
