// What the public document handles (Json, Xml) share: the moves of ownership
// between a handle and the tree, strings out of the nodes and arrays of
// strings across the layers.
#pragma once

#include <core/NorvaneArray.h>
#include <core/NorvaneHandlePelk.h>
#include <core/NorvaneStringPelk.h>
#include <core/PelkArray.h>

namespace Norvane {

	template <class Public> struct DocumentHandle {
		using Record = typename HandleWrapper<Public>::Record;
		using Type = typename Record::Type;

		static Record &record(Public &h) { return HandleWrapper<Public>::record(h); }

		/// The parent's node takes the child's node (made first for an empty
		/// creatable handle); a refused node stays with its handle.
		static uint32_t addChild(Public &parent, Public &child, bool check) {
			Type &node = HandleWrapper<Public>::ref(child);
			Type &self = HandleWrapper<Public>::ref(parent);
			record(child).setOwner(false);
			uint32_t ret = self.addChild(&node, check);
			if(node.getParent() == nullptr) record(child).setOwner(true);
			return ret;
		}

		/// The node moves under the parent's node, or stays free and owned.
		static uint32_t setParent(Public &self, Public &parent, bool check) {
			Type &node = HandleWrapper<Public>::ref(self);
			Type *other = HandleWrapper<Public>::get(parent);
			record(self).setOwner(false);
			uint32_t ret = node.setParent(other, check);
			if(node.getParent() == nullptr) record(self).setOwner(true);
			return ret;
		}

		/// The detached node belongs to the child's handle again.
		static bool removeChild(Public &parent, Public &child) {
			Type *node = HandleWrapper<Public>::PL(&child);
			if(node == nullptr || !HandleWrapper<Public>::ref(parent).removeChild(node)) return false;
			record(child).setOwner(true);
			return true;
		}

		/// Constant handles on the children, never owning.
		static Array<Public> constChildren(const Pelk::Array<Type*> &children) {
			Array<Public> ret(children.size());
			for(uint32_t i = 0; i < children.size(); i++) ret[i] = node(static_cast<const Type*>(children[i]));
			return ret;
		}

		/// Handle on a node of the tree, never owning; empty for null.
		static Public node(Type *ptr) { return HandleWrapper<Public>::NR(ptr); }
		static Public node(const Type *ptr) { return HandleWrapper<Public>::NR(ptr); }
	};

	/// A public string referring to s when s owns its storage, else a copy.
	inline String documentString(const Pelk::String &s) {
		return StringImpl::NR(s);
	}
	/// A public string holding a copy of s.
	inline String documentCopy(const Pelk::String &s) {
		return String(s.get(), s.size());
	}

	/// The texts of public strings as C texts for the implementation's array
	/// setters (1024 inline).
	struct DocumentTexts : Pelk::ArrayStack<const char*, 1024> {
		DocumentTexts(const String *values, uint32_t size) : Pelk::ArrayStack<const char*, 1024>(size) {
			for(uint32_t i = 0; i < size; i++) (*this)[i] = values[i].get();
		}
	};

	/// Reads up to size tokens with read(Pelk::String *strings) into values;
	/// null values only counts them.
	template <class Read> uint32_t documentTokens(String *values, uint32_t size, Read read) {
		if(values == nullptr) return read(nullptr);
		Pelk::ArrayStack<Pelk::String, 1024> strings(size);
		uint32_t num = read(strings.get());
		for(uint32_t i = 0; i < num; i++) values[i].copy(strings[i].get(), strings[i].size());
		return num;
	}

} // namespace Norvane
