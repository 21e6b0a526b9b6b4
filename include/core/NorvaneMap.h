// Ordered map over one AVL tree of key and value records.
//
// Keys are unique: appending a present key assigns the new record over the
// stored one. Keys order with == and < between the stored key and the search
// key, so a String-keyed map is searched with String, StringStack or C
// strings; const char* keys order by their texts, not their addresses.
#pragma once

#include <cstring>
#include <type_traits>

#include <cassert>
#include <initializer_list>

#include "NorvaneTree.h"

namespace Norvane {

	/// Element of a map: the key and the value stored under it.
	template <class Key, class Type> struct MapData {
		MapData() : key(), data() {}
		MapData(const Key &k, const Type &d) : key(k), data(d) {}

		Type &operator*() { return data; }
		const Type &operator*() const { return data; }
		Type &get() { return data; }
		const Type &get() const { return data; }
		Type *operator->() { return &data; }
		const Type *operator->() const { return &data; }

		Key key;
		Type data;
	};

	/// Orders map elements by key: -1, 0 or 1.
	template <class Key, class Type> struct MapCompare {
		int32_t operator()(const MapData<Key, Type> &d0, const MapData<Key, Type> &d1) const {
			if(d0.key == d1.key) return 0;
			if(d0.key < d1.key) return -1;
			return 1;
		}
		template <class K> int32_t operator()(const MapData<Key, Type> &d, const K &key) const {
			if(d.key == key) return 0;
			if(d.key < key) return -1;
			return 1;
		}
	};

	/// Orders C-string keys by their texts (unsigned bytes, a proper prefix first).
	template <class Type> struct MapCompare<const char*, Type> {
		int32_t operator()(const MapData<const char*, Type> &d0, const MapData<const char*, Type> &d1) const {
			return strcmp(d0.key, d1.key);
		}
		template <class K> int32_t operator()(const MapData<const char*, Type> &d, const K &key) const {
			if constexpr(std::is_convertible_v<const K&, const char*>) {
				return strcmp(d.key, key);
			} else {
				// String keys: the String operators with the C string on the left
				if(d.key == key) return 0;
				if(d.key < key) return -1;
				return 1;
			}
		}
	};

	template <class Key, class Type, class Compare = MapCompare<Key, Type>> class Map {
	public:
		using Tree = Norvane::Tree<MapData<Key, Type>, Compare>;
		using Iterator = typename Tree::Iterator;
		using ConstIterator = typename Tree::ConstIterator;

		Map() {}
		Map(const Map &map) : tree(map.tree) {}
		Map(const std::initializer_list<MapData<Key, Type>> &list) { copy(list); }
		Map(Map &&map) : tree(static_cast<Tree&&>(map.tree)) {}
		~Map() {}

		void clear() { tree.clear(); }
		void swap(Map &map) { tree.swap(map.tree); }
		void copy(const Map &map) { tree.copy(map.tree); }
		/// A later element with an equal key replaces the earlier one.
		void copy(const std::initializer_list<MapData<Key, Type>> &list) {
			tree.clear();
			for(const MapData<Key, Type> &data : list) tree.append(data);
		}

		Map &operator=(const Map &map) {
			if(&map != this) copy(map);
			return *this;
		}
		Map &operator=(Map &&map) {
			tree = static_cast<Tree&&>(map.tree);
			return *this;
		}
		Map &operator=(const std::initializer_list<MapData<Key, Type>> &list) {
			copy(list);
			return *this;
		}

		/// Appends the key with a default value; a present key's value is reset.
		Iterator append(const Key &key) { return tree.append(MapData<Key, Type>(key, Type())); }
		Iterator append(const Key &key, const Type &data) { return tree.append(MapData<Key, Type>(key, data)); }
		/// Appends every element of another map; its values win on equal keys.
		template <class C> void append(const Map<Key, Type, C> &map) {
			for(auto it = map.begin(); it; ++it) tree.append(it.get());
		}

		bool remove(const Iterator &it) { return tree.remove(it); }
		bool remove(const ConstIterator &it) { return tree.remove(it); }
		template <class K> bool remove(const K &key) { return tree.remove(key); }

		template <class K> Iterator find(const K &key) { return tree.find(key); }
		template <class K> ConstIterator find(const K &key) const { return tree.find(key); }
		/// The element with the greatest key strictly below the given one.
		template <class K> Iterator prev(const K &key) { return tree.prev(key); }
		template <class K> ConstIterator prev(const K &key) const { return tree.prev(key); }
		/// The element with the least key strictly above the given one.
		template <class K> Iterator next(const K &key) { return tree.next(key); }
		template <class K> ConstIterator next(const K &key) const { return tree.next(key); }

		/// The value under a key that must be present; never inserts.
		template <class K> Type &operator[](const K &key) {
			Iterator it = tree.find(key);
			assert((it) && "Map::operator[](): invalid key");
			return it->data;
		}
		template <class K> const Type &operator[](const K &key) const {
			ConstIterator it = tree.find(key);
			assert((it) && "Map::operator[](): invalid key");
			return it->data;
		}

		/// The first element in key order whose value equals the given one.
		template <class T> Iterator findData(const T &value) {
			for(Iterator it = tree.begin(); it; ++it) {
				if(it->data == value) return it;
			}
			return tree.end();
		}

		bool empty() const { return tree.empty(); }
		explicit operator bool() const { return !tree.empty(); }
		uint32_t size() const { return tree.size(); }
		size_t memory() const { return tree.memory(); }

		Iterator root() { return tree.root(); }
		Iterator begin() { return tree.begin(); }
		Iterator back() { return tree.back(); }
		Iterator end() { return tree.end(); }
		ConstIterator root() const { return tree.root(); }
		ConstIterator begin() const { return tree.begin(); }
		ConstIterator back() const { return tree.back(); }
		ConstIterator end() const { return tree.end(); }

	private:
		Tree tree;
	};

} // namespace Norvane
