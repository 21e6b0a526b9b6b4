// Ordered set over one AVL tree of values.
//
// Values are unique: appending an equal value assigns it over the stored one.
// Values order with == and < between the stored value and the search key;
// const char* values order by their texts.
#pragma once

#include <cstring>
#include <type_traits>

#include <initializer_list>

#include "NorvaneTree.h"

namespace Norvane {

	/// Orders set values: -1, 0 or 1.
	template <class Type> struct SetCompare {
		int32_t operator()(const Type &v0, const Type &v1) const {
			if(v0 == v1) return 0;
			if(v0 < v1) return -1;
			return 1;
		}
		template <class T> int32_t operator()(const Type &v, const T &key) const {
			if(v == key) return 0;
			if(v < key) return -1;
			return 1;
		}
	};

	/// Orders C strings by their texts (unsigned bytes, a proper prefix first).
	template <> struct SetCompare<const char*> {
		int32_t operator()(const char *s0, const char *s1) const {
			return strcmp(s0, s1);
		}
		template <class T> int32_t operator()(const char *s, const T &key) const {
			if constexpr(std::is_convertible_v<const T&, const char*>) {
				return strcmp(s, key);
			} else {
				// String keys: the String operators with the C string on the left
				if(s == key) return 0;
				if(s < key) return -1;
				return 1;
			}
		}
	};

	template <class Type, class Compare = SetCompare<Type>> class Set {
	public:
		using Tree = Norvane::Tree<Type, Compare>;
		using Iterator = typename Tree::Iterator;
		using ConstIterator = typename Tree::ConstIterator;

		Set() {}
		Set(const Set &set) : tree(set.tree) {}
		Set(const std::initializer_list<Type> &list) { copy(list); }
		Set(Set &&set) : tree(static_cast<Tree&&>(set.tree)) {}
		~Set() {}

		void clear() { tree.clear(); }
		void swap(Set &set) { tree.swap(set.tree); }
		void copy(const Set &set) { tree.copy(set.tree); }
		/// A later value equal to an earlier one is assigned over it.
		void copy(const std::initializer_list<Type> &list) {
			tree.clear();
			for(const Type &value : list) tree.append(value);
		}

		Set &operator=(const Set &set) {
			if(&set != this) copy(set);
			return *this;
		}
		Set &operator=(Set &&set) {
			tree = static_cast<Tree&&>(set.tree);
			return *this;
		}
		Set &operator=(const std::initializer_list<Type> &list) {
			copy(list);
			return *this;
		}

		Iterator append(const Type &value) { return tree.append(value); }

		bool remove(const Iterator &it) { return tree.remove(it); }
		bool remove(const ConstIterator &it) { return tree.remove(it); }
		template <class T> bool remove(const T &key) { return tree.remove(key); }

		template <class T> Iterator find(const T &key) { return tree.find(key); }
		template <class T> ConstIterator find(const T &key) const { return tree.find(key); }
		/// The least value strictly greater than the key.
		template <class T> Iterator next(const T &key) { return tree.next(key); }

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
